// The card-encoder door-lock device: writes and reads guest cards through the
// card encoder library (libvqtmexdll.so: writekr, readtm) and keeps the two
// counters every guest card carries, the room's card id in the lock vendor's
// database and the card serial in "Option.ini".
//
// Card operations run one at a time in the whole process, from the first
// database call through the counter's save and the library call to the
// reading of the card image file: they share the encoder, the library's card
// image file in the current directory, the counter and the lock database
// connection.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "service/device/BaseDoorlockUnit.h"
#include "service/settings/OptionUnit.h"
#include "service/storage/DbManagerUnit.h"
#include "service/storage/LogFileUnit.h"

namespace vqtm::device {

// The counter starts again at 0 after its last value, one less than this.
inline constexpr int64_t kCardSerialModulus = 16777214;

// Where a card read leaves the card's image, in the current directory.
inline constexpr const char* kCardImageFileName = "zrtmcard.dat";

// The options dialog belongs to the windows, which install it at start-up;
// the core itself opens no window. An empty function removes it.
void InstallOptionsDialog(std::function<void()> showOptionsDialog);

class TVqtmexDoorlock final : public TBaseDoorlock {
 public:
  TVqtmexDoorlock(settings::TOption& option, storage::TDbManager& dbManager, storage::TLogFile& log);

  // Opens the options dialog the windows installed (nothing without one).
  void ShowOptions() override;
  // The library opens and closes the encoder on every call: nothing to do.
  bool OpenPort() override;
  void Beep() override;
  bool ClosePort() override;
  // Reads RoomNo, StartTime, EndTime and IsCopy only. Raises the room's card
  // id (not for a copy), advances and saves the card serial, then writes the
  // card. CardNo: "yymmdd" of StartTime followed by the serial after a good
  // write, the bare serial after a failed one. A failed save of the serial
  // throws ini::IniError before the card is written.
  bool WriteCard(const std::string& RegisterId, const std::string& RoomBuildingCode,
                 const std::string& RoomFloorCode, const std::string& RoomNo, const std::string& GuestName,
                 TDateTime StartTime, TDateTime StartTime2, TDateTime EndTime, TDateTime EndTime2, bool IsCopy,
                 int64_t& CardNo) override;
  // CardNo: the card's start date "yymmdd" followed by its serial.
  bool ReadCard(int64_t& CardNo) override;
  // The card is not touched: erasing is left to the card's end time.
  bool EraseCard() override;

  // The service's words for a card library status, for the log.
  static std::string ResultText(int32_t status);
  // Puts one "0" in front of a text shorter than two characters.
  static std::string PadTwoDigits(const std::string& text);
  // (b >> 4) * 10 + (b & 15): a packed BCD byte as a number from 0 to 165.
  static uint8_t BcdToByte(uint8_t b);

 private:
  // Advances CurrentCardNo and saves the options; the new value.
  int64_t NextCardNo();
  // The card number after a read, from the card image's bytes.
  static int64_t CardNoFromImage(const std::string& image);

  settings::TOption& option_;
  storage::TDbManager& dbManager_;
  storage::TLogFile& log_;
};

// "F" put in front of a room number (8-bit text) until it has six characters.
std::string CardRoomNoText(const std::string& roomNo);

// The card serial as the card holds it: at least six digits.
std::string CardSerialText(int64_t serial);

}  // namespace vqtm::device
