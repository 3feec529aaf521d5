// libvqtmdll.so over the passive-adapter emulator on a pseudo-terminal, with
// an emulated DS1991 (or another button, or none) on the bus.
#include "cardlib/serial/vqtmdll.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/FileAccess.h"
#include "platform/serial/SerialPort.h"
#include "support/TempDir.h"
#include "support/adapter/ButtonOnAdapter.h"

namespace vqtm::serialcard {
namespace {

using onewire::ButtonImage;
using onewire::ButtonKind;
using test::BusEvent;
using test::ButtonOnAdapter;
using test::ScopedEnv;
using test::TempDir;
using ::testing::ElementsAre;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Eight digits, as the password loader needs. The writes put them on the card as the data subkey's
// password and send them before every subkey access.
const char kCardPassword[] = "31415926";  // this test's own installation
// The data subkey's id. Write Password must send it back twice and leave it unchanged on the card.
const onewire::SubkeyId kSubkeyId = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
// writekr(1, "FF1101", 1, 2, "2501311200", "2502021200") produces these 20 bytes, ending in the
// CRC 0x92.
const Bytes kGuestRecord = {0x01, 0x01, 0xFF, 0x11, 0x01, 0x01, 0x02, 0x00, 0x00, 0x25,
                            0x01, 0x31, 0x12, 0x00, 0x25, 0x02, 0x02, 0x12, 0x00, 0x92};

Bytes SettingRecord() {
  // The record writeset(port, "FF1101", 1, 2) produces: card type 0x0D at byte 1, 0x1F at byte 41,
  // zeros elsewhere after the id, and the CRC 0xBD at byte 47.
  Bytes record = {0x01, 0x0D, 0xFF, 0x11, 0x01, 0x01, 0x02};
  record.resize(41, 0x00);
  record.push_back(0x1F);
  record.resize(47, 0x00);
  record.push_back(0xBD);
  return record;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Repeat(uint8_t byte, std::size_t count) { return Bytes(count, byte); }
Bytes PasswordBytes() { return Bytes(kCardPassword, kCardPassword + 8); }
Bytes IdBytes() { return Bytes(kSubkeyId.begin(), kSubkeyId.end()); }

// What the master sends between two resets for each step of a call.
Bytes ReadRomStretch() { return Join({{0x33}, Repeat(0xFF, 8)}); }
// Four opening bytes and eight 0xFF slots whose answers are read back, then the subkey id twice
// and the new password.
Bytes WritePasswordStretch() {
  return Join({{0xCC, 0x5A, 0x00, 0xFF}, Repeat(0xFF, 8), IdBytes(), IdBytes(), PasswordBytes()});
}
// The record bytes follow this opening inside the same stretch, so the tests join the record onto
// it.
Bytes WriteSubKeyOpening() { return Join({{0xCC, 0x99, 0x10, 0xEF}, Repeat(0xFF, 8), PasswordBytes()}); }
Bytes ReadSubKeyStretch() {
  // The last 48 0xFF slots each read one byte of the data subkey.
  return Join({{0xCC, 0x66, 0x10, 0xEF}, Repeat(0xFF, 8), PasswordBytes(), Repeat(0xFF, 48)});
}

long MillisSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class VqtmdllTest : public ::testing::Test {
 protected:
  // Writes the install file with the password, moves into the temporary folder where readtm leaves
  // tmdata.dat, and puts on the bus a blank DS1991 whose data subkey carries kSubkeyId.
  void SetUp() override {
    WriteInstall(std::string("CardPassword=") + kCardPassword + "\n");
    previousDir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    ButtonImage blank = onewire::BlankButton(ButtonKind::Ds1991);
    blank.subkeys[0].id = kSubkeyId;
    card_.Put(blank);
  }
  // Restores the working directory, so later tests do not run inside this fixture's folder.
  void TearDown() override { std::filesystem::current_path(previousDir_); }

  // COM2 is the emulated adapter; the other ports name devices that do not
  // exist, so no test ever reaches a real serial port.
  // `start` comes before the first section (a Windows editor's byte-order mark).
  void WriteInstall(const std::string& cardLibrarySection, const std::string& start = "") {
    // Port number 2 maps to COM2, so only that number reaches the emulated adapter.
    std::string ports = "[Ports]\nCOM2=" + card_.DevicePath() + "\n";
    for (const char* other : {"COM1", "COM3", "COM4"}) {
      ports += std::string(other) + "=" + (dir_ / "absent-device").string() + "\n";
    }
    // The section header comes after `start`, so a byte-order mark can precede it.
    files::WriteWholeFile(dir_ / "Install.ini", start + "[SerialCardLibrary]\n" + cardLibrarySection + ports);
  }

  int32_t WriteGuestCard(int32_t portNo, int32_t cardType = 1) {
    return writekr(portNo, cardType, "FF1101", 1, 2, "2501311200", "2502021200");
  }

  std::vector<BusEvent> Resets() { return card_.adapter().Resets(); }

  Bytes DataSubkey() {
    auto data = card_.Image().subkeys[0].data;
    return Bytes(data.begin(), data.end());
  }

  std::optional<Bytes> ImageFile() {
    auto text = files::ReadWholeFile(dir_ / "tmdata.dat");
    if (!text) return std::nullopt;
    return Bytes(text->begin(), text->end());
  }

  TempDir dir_;
  // Declared after dir_ so the path exists to build from. Each call of the library then reads this
  // fixture's Install.ini.
  ScopedEnv install_{"VQTM_INSTALL", (dir_ / "Install.ini").string()};
  std::filesystem::path previousDir_;
  ButtonOnAdapter card_;
};

TEST_F(VqtmdllTest, WritekrSendsTheGuestRecordAfterPasswordAndSubkeyOpening) {
  ASSERT_EQ(WriteGuestCard(2), 1);
  // Three stretches between resets: Read ROM, Write Password, and Write SubKey carrying the
  // record.
  EXPECT_THAT(card_.adapter().SentBetweenResets(),
              ElementsAre(ReadRomStretch(), WritePasswordStretch(), Join({WriteSubKeyOpening(), kGuestRecord})));
  EXPECT_TRUE(card_.adapter().OnlyWholeSlots());
  auto resets = Resets();
  // Four resets bound the three stretches, one before each and one after the last.
  ASSERT_EQ(resets.size(), 4u);
  for (const BusEvent& reset : resets) {
    EXPECT_EQ(reset.sent, 0xF0);
    EXPECT_EQ(reset.rate, 10473u);
    EXPECT_TRUE(reset.presence);
  }
  // The card holds the record under the library's password, id unchanged.
  ButtonImage image = card_.Image();
  EXPECT_EQ(Bytes(image.subkeys[0].password.begin(), image.subkeys[0].password.end()), PasswordBytes());
  EXPECT_EQ(image.subkeys[0].id, kSubkeyId);
  // The 20 record bytes are followed by 28 zeros, filling the 48-byte data area that Write
  // Password cleared.
  EXPECT_EQ(DataSubkey(), Join({kGuestRecord, Repeat(0x00, 28)}));
}

TEST_F(VqtmdllTest, WritesetSendsTheDefaultSettingRecord) {
  ASSERT_EQ(writeset(2, "FF1101", 1, 2), 1);
  EXPECT_THAT(card_.adapter().SentBetweenResets(),
              ElementsAre(ReadRomStretch(), WritePasswordStretch(), Join({WriteSubKeyOpening(), SettingRecord()})));
  EXPECT_TRUE(card_.adapter().OnlyWholeSlots());
  EXPECT_EQ(DataSubkey(), SettingRecord());
}

TEST_F(VqtmdllTest, TextsAreReadForTheirLengthAndLeftAsTheyWere) {
  // The trailing # after each text must not be read, and the lower-case ff must survive the call
  // unchanged.
  char room[] = {'f', 'f', '1', '1', '0', '1', '#'};
  char start[] = {'2', '5', '0', '1', '3', '1', '1', '2', '0', '0', '#'};
  char end[] = {'2', '5', '0', '2', '0', '2', '1', '2', '0', '0', '#'};
  ASSERT_EQ(writekr(2, 1, room, 1, 2, start, end), 1);
  EXPECT_EQ(std::string(room, sizeof room), "ff1101#");
  EXPECT_EQ(std::string(start, sizeof start), "2501311200#");
  Bytes data = DataSubkey();
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 20), kGuestRecord);
  ASSERT_EQ(writeset(2, room, 1, 2), 1);
  EXPECT_EQ(std::string(room, sizeof room), "ff1101#");
}

TEST_F(VqtmdllTest, ReadtmOfAGuestCardLeavesItsTwentyBytes) {
  ASSERT_EQ(WriteGuestCard(2), 1);
  // Clears the transcript so only readtm's own traffic is compared.
  card_.adapter().ClearTranscript();
  ASSERT_EQ(readtm(2), 1);
  // Only the 20 guest bytes reach the file, not all 48 bytes of the subkey.
  EXPECT_EQ(ImageFile(), kGuestRecord);
  EXPECT_THAT(card_.adapter().SentBetweenResets(), ElementsAre(ReadRomStretch(), ReadSubKeyStretch()));
}

TEST_F(VqtmdllTest, ReadtmOfASettingCardLeavesItsFortyEightBytes) {
  ASSERT_EQ(writeset(2, "FF1101", 1, 2), 1);
  ASSERT_EQ(readtm(2), 1);
  // A setting record is kept whole, all 48 bytes.
  EXPECT_EQ(ImageFile(), SettingRecord());
}

TEST_F(VqtmdllTest, ReadtmReplacesAnOlderImage) {
  ASSERT_EQ(writeset(2, "FF1101", 1, 2), 1);
  ASSERT_EQ(readtm(2), 1);
  ASSERT_EQ(WriteGuestCard(2), 1);
  ASSERT_EQ(readtm(2), 1);
  // The later guest image replaces the 48-byte setting image completely; no tail of the older file
  // remains.
  EXPECT_EQ(ImageFile(), kGuestRecord);
}

// A DS1991 under the library's password whose data subkey starts with `head`.
ButtonImage CardHolding(const Bytes& head) {
  ButtonImage image = onewire::BlankButton(ButtonKind::Ds1991);
  image.subkeys[0].id = kSubkeyId;
  // The password is already on the card, so readtm can open the subkey without any write first.
  std::copy(kCardPassword, kCardPassword + 8, image.subkeys[0].password.begin());
  std::copy(head.begin(), head.end(), image.subkeys[0].data.begin());
  return image;
}

struct UnknownCase {
  const char* what;
  Bytes head;
};

class VqtmdllUnknownRecord : public VqtmdllTest, public ::testing::WithParamInterface<UnknownCase> {};

TEST_P(VqtmdllUnknownRecord, ReadtmAnswersMinusThreeAndKeepsTheOlderImage) {
  // A failed read must leave this older file exactly as it was.
  files::WriteWholeFile(dir_ / "tmdata.dat", "older");
  card_.Put(CardHolding(GetParam().head));
  EXPECT_EQ(readtm(2), -3) << GetParam().what;
  EXPECT_EQ(files::ReadWholeFile(dir_ / "tmdata.dat"), "older");
}

Bytes WithByte(Bytes bytes, std::size_t at, uint8_t value) {
  bytes[at] = value;
  return bytes;
}

// The Dallas CRC-8, worked out here apart from the library's own.
uint8_t Crc8(const Bytes& bytes, std::size_t count) {
  uint8_t crc = 0;
  for (std::size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0x8C) : crc >> 1;
  }
  return crc;
}

// A guest record of `cardType`, sealed by a correct CRC.
Bytes SealedGuestRecord(uint8_t cardType) {
  // Only the card type changes, and the CRC is resealed, so the type alone decides acceptance.
  Bytes record = WithByte(kGuestRecord, 1, cardType);
  record[19] = Crc8(record, 19);
  return record;
}

// Each case fails on one rule only: a blank card, a broken guest or setting CRC, a card type
// outside 1 to 6, or a type 13 record that passes only the guest CRC.
INSTANTIATE_TEST_SUITE_P(
    Records, VqtmdllUnknownRecord,
    ::testing::Values(UnknownCase{"blank card", {}},
                      UnknownCase{"guest record with a wrong CRC", WithByte(kGuestRecord, 19, 0x93)},
                      UnknownCase{"guest record of card type 0", SealedGuestRecord(0)},
                      UnknownCase{"guest record of card type 7", SealedGuestRecord(7)},
                      UnknownCase{"setting record with a wrong CRC", WithByte(SettingRecord(), 47, 0xBC)},
                      UnknownCase{"type 13 passing only the guest CRC", WithByte(Join({SealedGuestRecord(13), Repeat(0, 28)}), 47, 0x01)}));

TEST_F(VqtmdllTest, ReadtmTakesGuestCardTypesOneToSix) {
  // Every accepted guest type is written to tmdata.dat byte for byte.
  for (uint8_t type = 1; type <= 6; ++type) {
    card_.Put(CardHolding(SealedGuestRecord(type)));
    ASSERT_EQ(readtm(2), 1) << int(type);
    EXPECT_EQ(ImageFile(), SealedGuestRecord(type));
  }
}

TEST_F(VqtmdllTest, CardTypeZeroIsWrittenButNotReadBack) {
  // writekr accepts card type 0, but readtm refuses it with -3 and writes no image.
  ASSERT_EQ(WriteGuestCard(2, 0), 1);
  EXPECT_EQ(DataSubkey()[1], 0x00);
  EXPECT_EQ(readtm(2), -3);
  EXPECT_FALSE(ImageFile());
}

TEST_F(VqtmdllTest, CardTypeSevenStopsAfterThePasswordHasBeenWritten) {
  card_.Put(CardHolding(kGuestRecord));
  card_.adapter().ClearTranscript();
  // Type 7 is refused only after Write Password has run and the subkey has been opened, with no
  // record byte sent, and the call still answers -3.
  EXPECT_EQ(WriteGuestCard(2, 7), -3);
  EXPECT_THAT(card_.adapter().SentBetweenResets(),
              ElementsAre(ReadRomStretch(), WritePasswordStretch(), WriteSubKeyOpening()));
  // Write Password ran and emptied the data area; no record byte followed.
  EXPECT_EQ(DataSubkey(), Repeat(0x00, 48));
  // The fourth reset closes the opening stretch even though the call failed.
  EXPECT_EQ(Resets().size(), 4u);
}

TEST_F(VqtmdllTest, PortsOutsideOneToFourOpenNothing) {
  // Ports 0, 5 and -1 are refused with -1 before any byte reaches the line.
  for (int32_t port : {0, 5, -1}) {
    EXPECT_EQ(WriteGuestCard(port), -1) << port;
    EXPECT_EQ(writeset(port, "FF1101", 1, 2), -1) << port;
    EXPECT_EQ(readtm(port), -1) << port;
  }
  EXPECT_TRUE(card_.adapter().Transcript().empty());
}

TEST_F(VqtmdllTest, PortWithoutDeviceAnswersMinusOne) {
  // COM3 and COM1 name an absent device, so opening fails with -1 and nothing is sent.
  EXPECT_EQ(WriteGuestCard(3), -1);
  EXPECT_EQ(readtm(1), -1);
  EXPECT_TRUE(card_.adapter().Transcript().empty());
}

TEST_F(VqtmdllTest, PortInUseAnswersMinusOne) {
  serial::SerialPort holder;
  // The holder keeps the device open, so the library's own open fails with -1; once it closes, the
  // write succeeds.
  ASSERT_TRUE(holder.Open(card_.DevicePath()));
  EXPECT_EQ(WriteGuestCard(2), -1);
  EXPECT_EQ(readtm(2), -1);
  EXPECT_TRUE(card_.adapter().Transcript().empty());
  holder.Close();
  EXPECT_EQ(WriteGuestCard(2), 1);
}

// Each call sends one reset pulse, waits out its echo and gives up: one byte
// on the line per call, nothing after it.
TEST_F(VqtmdllTest, NoAdapterTimesOutOnTheFirstReset) {
  // With no adapter, no reset pulse echoes back. Each call must wait at least a second and then
  // answer -1.
  card_.adapter().SetAdapterPresent(false);
  ButtonImage before = card_.Image();
  for (int call = 0; call < 3; ++call) {
    auto start = Clock::now();
    // The three calls run in turn, one per loop pass.
    int32_t status = call == 0 ? WriteGuestCard(2) : call == 1 ? writeset(2, "FF1101", 1, 2) : readtm(2);
    long waited = MillisSince(start);
    EXPECT_EQ(status, -1) << call;
    EXPECT_GE(waited, 1000) << call;
    // One reset byte per call, so after each call the line holds exactly call + 1 bytes.
    EXPECT_EQ(card_.adapter().WaitForLineBytes(call + 1), static_cast<std::size_t>(call + 1)) << call;
  }
  EXPECT_EQ(card_.Image(), before);
  EXPECT_FALSE(ImageFile());
}

TEST_F(VqtmdllTest, AdapterWithoutButtonReadsAnEmptyBus) {
  // The adapter answers each reset without a presence pulse. Each call reads an empty ROM and
  // answers -2 after its Read ROM stretch.
  card_.Remove();
  EXPECT_EQ(WriteGuestCard(2), -2);
  EXPECT_EQ(writeset(2, "FF1101", 1, 2), -2);
  EXPECT_EQ(readtm(2), -2);
  for (const BusEvent& reset : Resets()) EXPECT_FALSE(reset.presence);
  // Each call stops after Read ROM and its reset.
  EXPECT_THAT(card_.adapter().SentBetweenResets(),
              ElementsAre(ReadRomStretch(), ReadRomStretch(), ReadRomStretch()));
}

class VqtmdllOtherButton : public VqtmdllTest, public ::testing::WithParamInterface<ButtonImage> {};

TEST_P(VqtmdllOtherButton, AnswersMinusTwoAndLeavesTheButtonAlone) {
  card_.Put(GetParam());
  EXPECT_EQ(WriteGuestCard(2), -2);
  EXPECT_EQ(writeset(2, "FF1101", 1, 2), -2);
  EXPECT_EQ(readtm(2), -2);
  EXPECT_EQ(card_.Image(), GetParam());
}

ButtonImage Ds1991WithFamily(uint8_t family) {
  ButtonImage image = onewire::BlankButton(ButtonKind::Ds1991);
  // Only the family byte differs from the blank DS1991, so the family byte alone must make the
  // library refuse the button.
  image.rom[0] = family;
  return image;
}

INSTANTIATE_TEST_SUITE_P(Families, VqtmdllOtherButton,
                         ::testing::Values(onewire::BlankButton(ButtonKind::Ds1994),
                                           onewire::BlankButton(ButtonKind::Ds1996),
                                           Ds1991WithFamily(0x82)));

struct PasswordCase {
  const char* setting;
};

class VqtmdllWithoutPassword : public VqtmdllTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(VqtmdllWithoutPassword, FailsBeforeTouchingThePort) {
  // Replaces the fixture's section with this case's password setting, or with none.
  WriteInstall(GetParam().setting);
  ButtonImage before = card_.Image();
  EXPECT_EQ(WriteGuestCard(2), -1);
  EXPECT_EQ(writeset(2, "FF1101", 1, 2), -1);
  EXPECT_EQ(readtm(2), -1);
  EXPECT_TRUE(card_.adapter().Transcript().empty());
  EXPECT_EQ(card_.Image(), before);
}

INSTANTIATE_TEST_SUITE_P(Settings, VqtmdllWithoutPassword,
                         ::testing::Values(PasswordCase{""}, PasswordCase{"CardPassword=\n"},
                                           PasswordCase{"CardPassword=3141592\n"},
                                           PasswordCase{"CardPassword=3141592A\n"}));

TEST_F(VqtmdllTest, CardPasswordAfterAByteOrderMarkIsFound) {
  // The install file now begins with the UTF-8 byte-order mark before [SerialCardLibrary]. The
  // password must still be found.
  WriteInstall(std::string("CardPassword=") + kCardPassword + "\n", "\xEF\xBB\xBF");
  EXPECT_EQ(WriteGuestCard(2), 1);
  EXPECT_EQ(readtm(2), 1);
  EXPECT_EQ(ImageFile(), kGuestRecord);
}

// "tmdata.dat" is replaced where the current directory takes a new file and
// written in place where only the file itself may be written.
struct TmdataCase {
  const char* name;
  bool folderWritable;
  std::optional<std::filesystem::perms> earlier;  // nothing: no earlier file
  bool written;
};

class VqtmdllImageFile : public VqtmdllTest, public ::testing::WithParamInterface<TmdataCase> {};

TEST_P(VqtmdllImageFile, IsWrittenWhereverTheFileOrTheFolderAllows) {
  namespace fs = std::filesystem;
  const TmdataCase& c = GetParam();
  const fs::path image = dir_ / "tmdata.dat";
  ASSERT_EQ(WriteGuestCard(2), 1);
  // Takes the earlier file's mode after its permissions are set, so the check after readtm can see
  // that they are kept.
  struct stat before {};
  if (c.earlier) {
    ASSERT_TRUE(files::WriteWholeFile(image, "an earlier, longer image of the card"));
    fs::permissions(image, *c.earlier);
    ::stat(image.c_str(), &before);
  }
  // Without write bits on the folder, no entry can be created or renamed there. Only writing the
  // existing file in place can then succeed.
  if (!c.folderWritable) {
    fs::permissions(dir_.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }

  const int32_t status = readtm(2);
  // Gives the owner write bit back at once, before any check can fail and end the test early with
  // an unwritable folder.
  fs::permissions(dir_.path(), fs::perms::owner_write, fs::perm_options::add);

  EXPECT_EQ(status, c.written ? 1 : -3);
  if (c.written) {
    EXPECT_EQ(ImageFile(), kGuestRecord);
  } else if (c.earlier) {
    EXPECT_EQ(files::ReadWholeFile(image), "an earlier, longer image of the card");
  } else {
    EXPECT_FALSE(fs::exists(image));
  }
  struct stat after {};
  // A read-only folder leaves the same inode, which shows the file was written in place rather
  // than replaced.
  if (c.earlier && ::stat(image.c_str(), &after) == 0) {
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (!c.folderWritable) {
      EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
    }
  }
}

// A read-only earlier file blocks writing even in a writable folder. A missing file in a read-only
// folder cannot be created.
INSTANTIATE_TEST_SUITE_P(
    Cases, VqtmdllImageFile,
    ::testing::Values(TmdataCase{"WritableFolderNoFile", true, std::nullopt, true},
                      TmdataCase{"WritableFolderWritableFile", true, std::filesystem::perms(0644), true},
                      TmdataCase{"WritableFolderReadOnlyFile", true, std::filesystem::perms(0444), false},
                      TmdataCase{"ReadOnlyFolderWritableFile", false, std::filesystem::perms(0644), true},
                      TmdataCase{"ReadOnlyFolderReadOnlyFile", false, std::filesystem::perms(0444), false},
                      TmdataCase{"ReadOnlyFolderNoFile", false, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VqtmdllTest, ImageThatCannotBeWrittenIsNotReportedAsRead) {
  ASSERT_EQ(WriteGuestCard(2), 1);
  // With the folder unwritable and no earlier file, readtm must report -3 and leave no file
  // behind.
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                                std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  EXPECT_EQ(readtm(2), -3);
  EXPECT_FALSE(ImageFile());
}

}  // namespace
}  // namespace vqtm::serialcard
