// tmcard as a person runs it: the real program in its own process.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/files/FileAccess.h"
#include "platform/onewire/VirtualEncoder.h"
#include "platform/tmex/tmex.h"
#include "support/ShellCommand.h"
#include "support/TempDir.h"

namespace vqtm::tmcard {
namespace {

using onewire::ButtonKind;

// The exit code and both output streams of one run; -1 until a run fills it in.
struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Reads the whole file as text; Run uses it for err.txt, which the shell redirection writes.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class TmCardTest : public ::testing::Test {
 protected:
  // Ports 1 and 2 are virtual encoders backed by files in dir_, port 3 is a serial device, and no
  // other port is listed.
  TmCardTest() {
    std::ofstream(dir_ / "Install.ini") << "[Ports]\nTMEX1=virtual:port1.card\nTMEX2=virtual:port2.card\n"
                                        << "TMEX3=serial:/dev/ttyUSB0\n";
  }

  // stdout comes back from RunCommand and stderr through err.txt. args stay unquoted so the shell
  // splits them into words, as "put ds1991 ds1994" needs.
  Outcome Run(const std::string& args, const std::filesystem::path& program = files::ProgramDir() / "tmcard") {
    const test::CommandResult run = test::RunCommand(test::ShellQuote(program.string()) + " " + args + " 2>" +
                                                     test::ShellQuote((dir_ / "err.txt").string()));
    return {run.exitCode, run.output, Slurp(dir_ / "err.txt")};
  }

  // Opens the same state file that Install.ini names for that port.
  onewire::VirtualEncoder Encoder(int port) const {
    return onewire::VirtualEncoder(dir_ / ("port" + std::to_string(port) + ".card"));
  }

  test::TempDir dir_;
  // Declared after dir_ because it uses dir_'s path; the variable tells tmcard which Install.ini
  // to read.
  test::ScopedEnv env_{"VQTM_INSTALL", (dir_ / "Install.ini").string()};
};

// put without --port lands on port 1. The button gets a ROM with a valid CRC whose eight bytes are
// printed in hex, and port 2 stays empty.
TEST_F(TmCardTest, PutsABlankButtonOfEachKind) {
  for (ButtonKind kind : {ButtonKind::Ds1991, ButtonKind::Ds1994, ButtonKind::Ds1996}) {
    Outcome put = Run("put " + onewire::KindName(kind));
    ASSERT_EQ(put.exitCode, 0) << put.err;
    auto button = Encoder(1).Inspect();
    ASSERT_TRUE(button.has_value());
    EXPECT_EQ(button->kind, kind);
    EXPECT_TRUE(onewire::RomCrcValid(button->rom));
    EXPECT_NE(put.out.find(onewire::HexText(button->rom.data(), 8)), std::string::npos) << put.out;
  }
  EXPECT_FALSE(Encoder(2).Inspect().has_value());
}

// Data bytes 0 and 1 are 01 0D, 45 zero bytes follow, and byte 47 is BD, so the hex run 010D…BD
// must appear. Neither password may appear anywhere in the output.
TEST_F(TmCardTest, ShowsDs1991IdsAndDataButNeverAPassword) {
  auto button = onewire::BlankButton(ButtonKind::Ds1991);
  button.subkeys[1].id = {0x1D, 0x1D, 0x1D, 0x1D, 0x01, 0x02, 0x03, 0x04};
  button.subkeys[1].password = {0xC3, 0x5A, 0x7E, 0x91, 0xB2, 0x4D, 0xE8, 0x6F};
  button.subkeys[0].password = {0x3C, 0xA5, 0xE7, 0x19, 0x2B, 0xD4, 0x8E, 0xF6};
  button.subkeys[0].data[0] = 0x01;
  button.subkeys[0].data[1] = 0x0D;
  button.subkeys[0].data[47] = 0xBD;
  Encoder(2).Put(button);

  Outcome show = Run("--port 2 show");
  ASSERT_EQ(show.exitCode, 0) << show.err;
  EXPECT_NE(show.out.find("DS1991"), std::string::npos);
  EXPECT_NE(show.out.find("Family: 02"), std::string::npos);
  EXPECT_NE(show.out.find(onewire::HexText(button.rom.data(), 8)), std::string::npos);
  EXPECT_NE(show.out.find("1D1D1D1D01020304"), std::string::npos);
  EXPECT_NE(show.out.find("010D" + std::string(45 * 2, '0') + "BD"), std::string::npos);
  EXPECT_EQ(show.out.find("C35A7E91B24DE86F"), std::string::npos);
  EXPECT_EQ(show.out.find("3CA5E7192BD48EF6"), std::string::npos);
  EXPECT_EQ(show.out.find("Subkey 3"), std::string::npos);
}

TEST_F(TmCardTest, ShowsTheMemoryOfMemoryButtons) {
  struct Case {
    ButtonKind kind;
    std::size_t lines;
    std::string lastLine;
  };
  // A memory line is a four-digit hex address, ": " and 32 bytes as 64 hex digits, 70 characters
  // in all. Byte 0x21 is the second byte of the line at 0020, so 00AB00 shows there. 0x11 lines
  // hold 544 bytes and 0x100 lines hold 8192, so the last lines start at 0200 and 1FE0, each
  // ending in CD after 31 zero bytes.
  for (const Case& c : {Case{ButtonKind::Ds1994, 0x11, "0200: "}, Case{ButtonKind::Ds1996, 0x100, "1FE0: "}}) {
    auto button = onewire::BlankButton(c.kind);
    button.memory[0x21] = 0xAB;
    button.memory.back() = 0xCD;
    Encoder(1).Put(button);
    Outcome show = Run("show");
    ASSERT_EQ(show.exitCode, 0) << show.err;
    EXPECT_NE(show.out.find("Family: " + onewire::HexText(&button.rom[0], 1)), std::string::npos);
    EXPECT_NE(show.out.find("0020: 00AB00"), std::string::npos);
    EXPECT_NE(show.out.find(c.lastLine + std::string(31 * 2, '0') + "CD\n"), std::string::npos);
    std::size_t memoryLines = 0;
    std::istringstream lines(show.out);
    for (std::string line; std::getline(lines, line);) {
      // Counts only lines of that exact shape, so the header lines are left out.
      if (line.size() == 6 + 64 && line[4] == ':') ++memoryLines;
    }
    EXPECT_EQ(memoryLines, c.lines);
  }
}

// After remove, show still exits 0 and reports that there is no button.
TEST_F(TmCardTest, RemoveLeavesTheEncoderEmpty) {
  ASSERT_EQ(Run("put ds1996").exitCode, 0);
  Outcome remove = Run("remove");
  EXPECT_EQ(remove.exitCode, 0) << remove.err;
  EXPECT_FALSE(Encoder(1).Inspect().has_value());
  Outcome show = Run("show");
  EXPECT_EQ(show.exitCode, 0);
  EXPECT_NE(show.out.find("no button"), std::string::npos);
}

// An unlisted port is named in the error by its Install.ini key, and a listed non-virtual port is
// refused too; both exit 1.
TEST_F(TmCardTest, PortsWithoutAVirtualEncoderAreRefused) {
  Outcome unconfigured = Run("--port 5 show");
  EXPECT_EQ(unconfigured.exitCode, 1);
  EXPECT_NE(unconfigured.err.find("TMEX5"), std::string::npos) << unconfigured.err;
  Outcome serial = Run("--port 3 put ds1991");
  EXPECT_EQ(serial.exitCode, 1);
  EXPECT_NE(serial.err.find("not a virtual encoder"), std::string::npos) << serial.err;
}

// Every malformed command exits 2 with the usage on stderr and nothing on stdout, and none of them
// puts a button on port 1.
TEST_F(TmCardTest, BadArgumentsShowTheUsage) {
  for (const char* args : {"", "put", "put ds2000", "put ds1991 ds1994", "show now", "--port", "--port x show",
                           "--port 99999 show", "erase"}) {
    Outcome outcome = Run(args);
    EXPECT_EQ(outcome.exitCode, 2) << args;
    EXPECT_NE(outcome.err.find("Usage: tmcard"), std::string::npos) << args;
    EXPECT_TRUE(outcome.out.empty()) << args;
  }
  EXPECT_FALSE(Encoder(1).Inspect().has_value());
}

TEST_F(TmCardTest, AskedForHelpItShowsTheUsageAlone) {
  // Help goes to stdout with exit 0, even after other options; rfind(..., 0) == 0 checks that the
  // text starts with the usage line. A misspelled option counts as an unknown command and exits 2.
  for (const char* args : {"--help", "-h", "--port 2 --help"}) {
    Outcome outcome = Run(args);
    EXPECT_EQ(outcome.exitCode, 0) << args;
    EXPECT_EQ(outcome.out.rfind("Usage: tmcard [--port N] put ds1991|ds1994|ds1996\n", 0), 0u) << outcome.out;
    EXPECT_EQ(outcome.err, "") << args;
  }
  Outcome unknown = Run("--hepl");
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_EQ(unknown.err.rfind("tmcard: unknown command \"--hepl\"\nUsage: tmcard", 0), 0u) << unknown.err;
}

// "subkey 9" on the second line is rejected, and the error names that line.
TEST_F(TmCardTest, UnreadableStateFileIsReported) {
  std::ofstream(dir_ / "port1.card") << "button ds1991\nsubkey 9\n";
  Outcome show = Run("show");
  EXPECT_EQ(show.exitCode, 1);
  EXPECT_NE(show.err.find("encoder state line 2"), std::string::npos) << show.err;
}

// With VQTM_INSTALL empty, the copied program reads the Install.ini beside itself, and the
// relative beside.card resolves in that folder.
TEST_F(TmCardTest, InstallationFileBesideTheProgramWhenNoneIsNamed) {
  std::filesystem::create_directory(dir_ / "installed");
  std::filesystem::copy_file(files::ProgramDir() / "tmcard", dir_ / "installed" / "tmcard");
  std::ofstream(dir_ / "installed" / "Install.ini") << "[Ports]\nTMEX4=virtual:beside.card\n";
  test::ScopedEnv none("VQTM_INSTALL", "");
  Outcome put = Run("--port 4 put ds1994", dir_ / "installed" / "tmcard");
  EXPECT_EQ(put.exitCode, 0) << put.err;
  EXPECT_EQ(onewire::VirtualEncoder(dir_ / "installed" / "beside.card").Inspect().value().kind, ButtonKind::Ds1994);
}

// The driver of another process finds the button that tmcard put on.
TEST_F(TmCardTest, DriverSeesTheButtonTmcardPut) {
  // tmcard puts a ds1994 on port 1 and exits, and this test then opens port 1 through the driver
  // API.
  ASSERT_EQ(Run("put ds1994").exitCode, 0);
  auto rom = Encoder(1).Inspect().value().rom;
  int32_t handle = TMExtendedStartSession(1, 1, nullptr);
  ASSERT_GT(handle, 0);
  // The reset is expected to return 1. After the command byte, eight reads made by touching 0xFF
  // must return the ROM bytes in order.
  EXPECT_EQ(TMTouchReset(handle), 1);
  TMTouchByte(handle, 0x33);
  std::vector<uint8_t> seen;
  for (int i = 0; i < 8; ++i) seen.push_back(static_cast<uint8_t>(TMTouchByte(handle, 0xFF)));
  TMClose(handle);
  TMEndSession(handle);
  EXPECT_EQ(seen, std::vector<uint8_t>(rom.begin(), rom.end()));
}

}  // namespace
}  // namespace vqtm::tmcard
