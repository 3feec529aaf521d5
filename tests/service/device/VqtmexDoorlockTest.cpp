/*
 * Tests the door-lock device that writes and reads guest cards through the card library on a
 * virtual encoder. It also raises each room's card id in the lock database and advances the card
 * serial stored in the options file. Each test builds a full installation in a temporary folder
 * and loads the options. It puts a blank guest card on the encoder, then checks the card image
 * byte by byte, the database row, the saved counter and the log lines. The card number the device
 * returns is the start date as yymmdd followed by the card serial as text.
 */
#include "service/device/vqtmex.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "cardlib/tmex/vqtmexdll.h"
#include "platform/ini/IniFile.h"
#include "platform/onewire/VirtualEncoder.h"
#include "platform/text/DateTime.h"
#include "service/device/ServiceInstallation.h"

namespace vqtm::device {
namespace {

using onewire::ButtonKind;
using text::EncodeDateTime;
using text::TDateTime;

// Both times appear on the card as five packed bytes, year to minute. 14:07 on 2024-03-05 becomes
// 24 03 05 14 07.
const TDateTime kStart = EncodeDateTime(2024, 3, 5, 14, 7);
const TDateTime kEnd = EncodeDateTime(2024, 3, 7, 12, 0);

// Reads the whole file in binary mode, so NUL bytes of a card image survive.
std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Writes each byte as two upper-case hex digits, high nibble first. For example, byte 0x1F becomes
// "1F".
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

class VqtmexDoorlockTest : public ::testing::Test {
 protected:
  // Loading reads the options file created by the installation, and the blank Ds1991 gives the
  // write a guest card to use.
  VqtmexDoorlockTest() {
    option_.Load();
    encoder_.PutBlank(ButtonKind::Ds1991);
  }

  bool Write(const std::string& room, bool copy, int64_t& cardNo, TDateTime start = kStart) {
    return device_.WriteCard("R1", "1", "2", room, "Guest", start, start, kEnd, kEnd, copy, cardNo);
  }

  // The guest card on the encoder as the library reads it back (24-byte image).
  std::string CardImage() {
    // The library reads the card back into the image file and returns 1 on success.
    EXPECT_EQ(readtm(install_.Port()), 1);
    return FileBytes(install_.CardImage());
  }

  std::vector<std::string> Log() { return test::ReadLogEntries(logFile_); }

  // Members start in the order they are declared. The installation comes first because every later
  // member uses its paths, and the device comes last because it needs the options, database and
  // log.
  test::ServiceInstallation install_;
  std::filesystem::path logFile_ = install_.Dir() / "device.LOG";
  storage::TLogFile log_{logFile_};
  settings::TOption option_{install_.OptionIni()};
  storage::TDbManager db_{install_.LockDb().string(), log_};
  onewire::VirtualEncoder encoder_{install_.EncoderState()};
  TVqtmexDoorlock device_{option_, db_, log_};
};

// Only statuses 1, -1, -2, -3, -4 and -8 have their own text. Any other value, including 0 and
// -32768, gives the same fallback text.
TEST(VqtmexDoorlockTexts, ResultTextNamesEveryLibraryStatus) {
  const std::vector<std::pair<int32_t, std::string>> cases{
      {1, "写卡正确"},  {-1, "无卡或卡型错误"}, {-2, "读写设备不存在"}, {-3, "写卡错误"},
      {-4, "其他错误"}, {-8, "非本系统卡"},     {0, "未知错误"},       {-5, "未知错误"},
      {2, "未知错误"},  {-32768, "未知错误"}};
  for (const auto& [status, text] : cases) EXPECT_EQ(TVqtmexDoorlock::ResultText(status), text) << status;
}

TEST(VqtmexDoorlockTexts, PaddingAndPackedDigits) {
  // Empty text becomes "0", one character gets a leading zero, and longer text stays as it is.
  EXPECT_EQ(TVqtmexDoorlock::PadTwoDigits(""), "0");
  EXPECT_EQ(TVqtmexDoorlock::PadTwoDigits("7"), "07");
  EXPECT_EQ(TVqtmexDoorlock::PadTwoDigits("42"), "42");
  EXPECT_EQ(TVqtmexDoorlock::PadTwoDigits("165"), "165");
  // Each byte is read as high nibble times ten plus low nibble, with no check that the nibbles are
  // decimal digits. For example, 0xFF gives 15*10+15 = 165 and 0xA0 gives 100.
  const std::vector<std::pair<uint8_t, uint8_t>> bcd{{0x00, 0}, {0x09, 9}, {0x10, 10}, {0x42, 42},
                                                     {0x99, 99}, {0x0A, 10}, {0xFF, 165}, {0xA0, 100}};
  for (const auto& [packed, value] : bcd) EXPECT_EQ(TVqtmexDoorlock::BcdToByte(packed), value) << int(packed);
  // Room numbers are padded on the left with F to six characters. Longer ones are kept whole, and
  // serials are padded with zeros in the same way.
  EXPECT_EQ(CardRoomNoText("1101"), "FF1101");
  EXPECT_EQ(CardRoomNoText(""), "FFFFFF");
  EXPECT_EQ(CardRoomNoText("1234567"), "1234567");
  EXPECT_EQ(CardSerialText(42), "000042");
  EXPECT_EQ(CardSerialText(0), "000000");
  EXPECT_EQ(CardSerialText(1234567), "1234567");
  EXPECT_EQ(CardSerialText(16777213), "16777213");
}

TEST_F(VqtmexDoorlockTest, GuestCardCarriesTheRoomTheRaisedIdTheTimesAndTheNextSerial) {
  option_.CurrentCardNo = 41;
  int64_t cardNo = 0;
  ASSERT_TRUE(Write("1101", false, cardNo));
  // Counter 41 becomes serial 42. Prefixing the start date 240305 to "000042" gives 240305000042.
  EXPECT_EQ(cardNo, 240305000042);

  const std::string image = CardImage();
  ASSERT_EQ(image.size(), 24u);
  EXPECT_EQ(Hex(image.substr(3, 3)), "FF1101");
  EXPECT_EQ(Hex(image.substr(6, 2)), "0008");  // card id 7 raised to 8
  EXPECT_EQ(Hex(image.substr(10, 5)), "2403051407");
  EXPECT_EQ(Hex(image.substr(15, 5)), "2403071200");
  EXPECT_EQ(Hex(image.substr(21, 3)), "000042");

  // The raised id is stored back into TB_room, and the new counter is saved under DoorlockOption
  // in the options file.
  EXPECT_EQ(install_.CardIds().at("1101"), "8");
  EXPECT_EQ(option_.CurrentCardNo, 42);
  EXPECT_EQ(ini::ReadProfileString(install_.OptionIni(), "DoorlockOption", "CurrentCardNo", ""), "42");
  EXPECT_EQ(Log(), std::vector<std::string>{"发卡成功,卡号为:240305000042"});

  int64_t read = 0;
  ASSERT_TRUE(device_.ReadCard(read));
  EXPECT_EQ(read, cardNo);
  EXPECT_EQ(Log().back(), "读卡成功,卡号为:240305000042");
}

TEST_F(VqtmexDoorlockTest, CopyKeepsTheRoomsIdButAdvancesTheSerial) {
  option_.CurrentCardNo = 99;
  int64_t cardNo = 0;
  ASSERT_TRUE(Write("1101", true, cardNo));
  // A copy still advances the counter, from 99 to 100, but keeps the room's card id 7 both on the
  // card and in the database.
  EXPECT_EQ(cardNo, 240305000100);
  EXPECT_EQ(Hex(CardImage().substr(6, 2)), "0007");
  EXPECT_EQ(install_.CardIds().at("1101"), "7");
  EXPECT_EQ(option_.CurrentCardNo, 100);
}

TEST_F(VqtmexDoorlockTest, RoomTextsAndCardIdsAtTheirEdges) {
  struct Case {
    std::string room;
    std::string cardRoom;  // as the card holds it
    std::string cardId;    // on the card
    std::string stored;    // in TB_room afterwards ("" when the room has no row)
  };
  // Rows for an empty room number and a seven-character one, so both have ids to raise: 3 becomes
  // 4, and 10 becomes 11 (0x000B).
  install_.SetCardId("", 3);
  install_.SetCardId("1234567", 10);
  const std::vector<Case> cases{
      {"1102", "FF1102", "0000", "0"},       // 65535 wraps to 0
      {"", "FFFFFF", "0004", "4"},           // empty room number
      {"1234567", "123456", "000B", "11"},   // seven characters: the card holds the first six
      {"9999", "FF9999", "0001", ""},        // no row: id 1, nothing stored
  };
  for (const Case& c : cases) {
    int64_t cardNo = 0;
    ASSERT_TRUE(Write(c.room, false, cardNo)) << c.room;
    const std::string image = CardImage();
    EXPECT_EQ(Hex(image.substr(3, 3)), c.cardRoom) << c.room;
    EXPECT_EQ(Hex(image.substr(6, 2)), c.cardId) << c.room;
    const auto ids = install_.CardIds();
    // Room 9999 has no row, so the empty text stands for nothing stored.
    EXPECT_EQ(ids.count(c.room) ? ids.at(c.room) : "", c.stored) << c.room;
  }
}

TEST_F(VqtmexDoorlockTest, SerialEdges) {
  struct Case {
    int64_t before;
    TDateTime start;
    int64_t cardNo;
    std::string cardSerial;  // BCD bytes on the card
    int64_t readBack;
  };
  const std::vector<Case> cases{
      // A start in 2005 loses the year's leading zero in the number.
      {6, EncodeDateTime(2005, 12, 31, 8, 0), 51231000007, "000007", 51231000007},
      // From one million on the card keeps only six of the seven digits.
      {1234566, kStart, 2403051234567, "123456", 240305123456},
      // After the last value the counter starts again at zero.
      {16777213, kStart, 240305000000, "000000", 240305000000},
  };
  // Each case sets the counter again before it writes. The number is text joined to text, not a
  // sum, so serial 1234567 gives 2403051234567, while the card's six BCD digits read back as
  // 240305123456.
  for (const Case& c : cases) {
    option_.CurrentCardNo = c.before;
    int64_t cardNo = 0;
    ASSERT_TRUE(Write("1101", false, cardNo, c.start));
    EXPECT_EQ(cardNo, c.cardNo);
    EXPECT_EQ(Hex(CardImage().substr(21, 3)), c.cardSerial);
    int64_t read = 0;
    ASSERT_TRUE(device_.ReadCard(read));
    EXPECT_EQ(read, c.readBack);
  }
  // The last case advances from 16777213 to 0, and that value remains.
  EXPECT_EQ(option_.CurrentCardNo, 0);
}

TEST_F(VqtmexDoorlockTest, FailedWriteLeavesTheBareSerialAndKeepsTheRaisedCounters) {
  encoder_.Remove();
  option_.CurrentCardNo = 41;
  int64_t cardNo = 0;
  // With no card on the encoder, the returned number is the bare serial 42 with no date. The room
  // id and the counter were raised before the card write failed.
  EXPECT_FALSE(Write("1101", false, cardNo));
  EXPECT_EQ(cardNo, 42);
  EXPECT_EQ(install_.CardIds().at("1101"), "8");
  EXPECT_EQ(option_.CurrentCardNo, 42);
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].rfind("发卡失败", 0), 0u);
  EXPECT_NE(Log()[0], "发卡失败") << "the library's status text follows";
}

TEST_F(VqtmexDoorlockTest, UnconfiguredPortFailsWithTheLibrarysText) {
  option_.PortName = "COM10";
  int64_t cardNo = 0;
  EXPECT_FALSE(Write("1101", false, cardNo));
  // The failure line ends with the text for status -4.
  EXPECT_EQ(Log().back(), "发卡失败其他错误");
  EXPECT_FALSE(device_.ReadCard(cardNo));
  EXPECT_EQ(Log().back(), "读卡失败其他错误");
}

TEST_F(VqtmexDoorlockTest, ReadOnlyOptionsFileStopsTheWriteBeforeTheCard) {
  option_.CurrentCardNo = 41;
  option_.Save();
  // A read-only file makes saving the counter throw IniError. This happens after the id is raised
  // and the counter is advanced in memory, but before anything reaches the card.
  ASSERT_EQ(::chmod(install_.OptionIni().c_str(), 0444), 0);
  const std::string cardBefore = FileBytes(install_.EncoderState());
  int64_t cardNo = 0;
  EXPECT_THROW(Write("1101", false, cardNo), ini::IniError);
  EXPECT_EQ(install_.CardIds().at("1101"), "8") << "the raised id stays";
  EXPECT_EQ(option_.CurrentCardNo, 42) << "advanced in memory";
  EXPECT_EQ(ini::ReadProfileString(install_.OptionIni(), "DoorlockOption", "CurrentCardNo", ""), "41");
  EXPECT_EQ(FileBytes(install_.EncoderState()), cardBefore) << "no card written";
}

TEST_F(VqtmexDoorlockTest, UnreachableLockDatabaseGivesIdOneAndLogsBothCalls) {
  // Without a lock database, looking up the id yields 0. A new card raises that to 1, and a copy
  // keeps 0. Both writes log the failed lookup, but only the new card logs the failed update.
  std::filesystem::remove(install_.LockDb());
  storage::TDbManager missing((install_.Dir() / "missing.db").string(), log_);
  TVqtmexDoorlock device(option_, missing, log_);
  int64_t cardNo = 0;
  ASSERT_TRUE(device.WriteCard("", "", "", "1101", "", kStart, kStart, kEnd, kEnd, false, cardNo));
  EXPECT_EQ(Hex(CardImage().substr(6, 2)), "0001");
  ASSERT_TRUE(device.WriteCard("", "", "", "1101", "", kStart, kStart, kEnd, kEnd, true, cardNo));
  EXPECT_EQ(Hex(CardImage().substr(6, 2)), "0000");
  const std::vector<std::string> log = Log();
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto& l) { return l.rfind("GetCardId:", 0) == 0; }), 2);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto& l) { return l.rfind("ModifyCardId:", 0) == 0; }), 1);
  // No log line may contain the database password from the connection string.
  for (const std::string& line : log) EXPECT_EQ(line.find(test::ServiceInstallation::kLockPassword), std::string::npos);
}

TEST_F(VqtmexDoorlockTest, ReadCardFailuresLeaveTheCardNumberAlone) {
  int64_t cardNo = 777;
  encoder_.Remove();
  EXPECT_FALSE(device_.ReadCard(cardNo));
  EXPECT_EQ(Log().back(), "读卡失败无卡或卡型错误");

  // A clock card leaves a one-byte image: too short to be a guest card.
  encoder_.PutBlank(ButtonKind::Ds1994);
  EXPECT_FALSE(device_.ReadCard(cardNo));
  EXPECT_EQ(Log().back(), "Read beyond end of file");
  EXPECT_EQ(cardNo, 777);
}

// These three calls return true without touching the encoder or the log.
TEST_F(VqtmexDoorlockTest, EraseOpenAndCloseAnswerTrueWhateverIsOnTheEncoder) {
  encoder_.Remove();
  EXPECT_TRUE(device_.EraseCard());
  EXPECT_TRUE(device_.OpenPort());
  EXPECT_TRUE(device_.ClosePort());
  EXPECT_TRUE(Log().empty());
}

TEST_F(VqtmexDoorlockTest, ShowOptionsOpensTheInstalledDialog) {
  int shown = 0;
  device_.ShowOptions();
  // Only the call made while a dialog is installed counts, and installing an empty function
  // removes it again.
  InstallOptionsDialog([&] { ++shown; });
  device_.ShowOptions();
  InstallOptionsDialog({});
  device_.ShowOptions();
  EXPECT_EQ(shown, 1);
}

// Card operations from many threads never overlap: every write gets its own
// serial, every new card raises its room's id once, and the file ends with
// the last serial.
TEST_F(VqtmexDoorlockTest, ParallelWritesAndReadsStayApart) {
  option_.CurrentCardNo = 0;
  constexpr int kThreads = 8;
  constexpr int kWritesEach = 3;
  std::vector<std::future<std::vector<int64_t>>> workers;
  for (int t = 0; t < kThreads; ++t) {
    // Every thread writes to room 1101 and reads back after each write, so the card operations of
    // eight threads interleave on one device.
    workers.push_back(std::async(std::launch::async, [this] {
      std::vector<int64_t> numbers;
      for (int i = 0; i < kWritesEach; ++i) {
        int64_t cardNo = 0;
        if (Write("1101", false, cardNo)) numbers.push_back(cardNo);
        int64_t read = 0;
        device_.ReadCard(read);
      }
      return numbers;
    }));
  }
  std::set<int64_t> numbers;
  for (auto& worker : workers) {
    for (int64_t n : worker.get()) numbers.insert(n);
  }
  // 8 threads times 3 writes make 24 distinct numbers, and room 1101's id rises from 7 to 31.
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kThreads * kWritesEach));
  EXPECT_EQ(install_.CardIds().at("1101"), std::to_string(7 + kThreads * kWritesEach));
  EXPECT_EQ(ini::ReadProfileString(install_.OptionIni(), "DoorlockOption", "CurrentCardNo", ""),
            std::to_string(kThreads * kWritesEach));
}

}  // namespace
}  // namespace vqtm::device
