// The door-lock and police devices of the request fuzz target. They answer
// as they are told; the door-lock device on the way treats the card times as
// the card-encoder device does (the card time texts and, after a good write,
// the card number from the start date), so that every time a request can
// produce goes through the same formatting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "service/device/BaseDoorlockUnit.h"
#include "service/device/BasePoliceUnit.h"

namespace vqtm::fuzz {

using text::TDateTime;

class TTestDoorlock final : public device::TBaseDoorlock {
 public:
  TTestDoorlock(bool writeAnswer, bool readAnswer, bool eraseAnswer);

  bool WriteCard(const std::string& RegisterId, const std::string& RoomBuildingCode,
                 const std::string& RoomFloorCode, const std::string& RoomNo, const std::string& GuestName,
                 TDateTime StartTime, TDateTime StartTime2, TDateTime EndTime, TDateTime EndTime2, bool IsCopy,
                 int64_t& CardNo) override;
  bool ReadCard(int64_t& CardNo) override;
  bool EraseCard() override;

 private:
  bool writeAnswer_;
  bool readAnswer_;
  bool eraseAnswer_;
};

class TTestPolice final : public device::TBasePolice {
 public:
  explicit TTestPolice(std::optional<device::TGuestInfo> guest) : guest_(std::move(guest)) {}
  void ShowOptions() override {}
  std::optional<device::TGuestInfo> GetCurrentGuest() override { return guest_; }

 private:
  std::optional<device::TGuestInfo> guest_;
};

}  // namespace vqtm::fuzz
