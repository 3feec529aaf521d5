// The member-card device as the service knows it: the reader and writer of
// the hotel's member cards, for the hotel's own card and the alliance card.
//
// The service holds no member-card device of its own; a run that serves
// member-card mode stores one in MemberDevice. Request threads and the test
// window call it at the same time, so a device must accept calls from any
// thread.
#pragma once

#include <cstdint>
#include <string>

namespace vqtm::device {

// The channel of the hotel's own member card; every other card kind is the
// alliance card's channel.
inline constexpr int32_t kHotelMemberChannel = -1;
inline constexpr int32_t kAllianceChannel = 11;

class TBaseMember {
 public:
  virtual ~TBaseMember() = default;

  // Shows the device's own options (after the administrator password was accepted).
  virtual void ShowOptions() = 0;
  // The service does not look at the answers of OpenPort and ClosePort.
  virtual bool OpenPort() = 0;
  virtual bool ClosePort() = 0;
  virtual void Beep() = 0;
  // Writes a member card on the given channel; true when it was written. What
  // the three texts after the card number mean is the device's own affair.
  // Texts are UTF-8.
  virtual bool WriteCard(const std::string& CardNo, const std::string& SecondText, const std::string& ThirdText,
                         const std::string& FourthText, int32_t Channel) = 0;
  // Reads the member card on the given channel; true when it was read. The
  // caller hands in empty texts; one the device leaves alone stays empty.
  virtual bool ReadCard(bool Flag, std::string& CardNo, std::string& Password, std::string& ExpireDate,
                        std::string& GuestName, std::string& Score, int32_t Channel) = 0;
};

// The process-wide member-card device: empty unless a run serving member-card
// mode stores one. It does not own the device. Written on the main thread
// before the server starts and only read while it runs.
extern TBaseMember* MemberDevice;

}  // namespace vqtm::device
