// A guest card written by the library shows up, byte for byte, when another
// process (the tmcard tool) looks at the same virtual encoder.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <array>
#include <string>

#include "VqtmexTestBase.h"
#include "platform/onewire/EncoderState.h"

namespace vqtm::test {
namespace {

struct ProcessResult {
  int exitCode = -1;
  std::string output;
};

// Runs tmcard with the test installation (VQTM_INSTALL is inherited).
ProcessResult RunTmCard(const std::string& arguments) {
  const std::string command = std::string(VQTM_TMCARD_PROGRAM) + " " + arguments + " 2>&1";
  ProcessResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

using TmCardProcessTest = VqtmexTest;

TEST_F(TmCardProcessTest, CardWrittenForRoomFF1101ShowsUpInTmcard) {
  const ProcessResult put = RunTmCard("put ds1991");
  ASSERT_EQ(put.exitCode, 0) << put.output;
  ASSERT_EQ(WriteExampleCard(), 1);

  const ProcessResult shown = RunTmCard("show");
  ASSERT_EQ(shown.exitCode, 0) << shown.output;
  Bytes data = kExampleRecord;
  data.resize(48, 0x00);
  const std::string expectedLine = "Subkey 0 data: " + onewire::HexText(data.data(), data.size()) + "\n";
  EXPECT_NE(shown.output.find(expectedLine), std::string::npos) << shown.output;
  const auto marker = SystemMarker();
  EXPECT_NE(shown.output.find(onewire::HexText(marker.data(), marker.size())), std::string::npos) << shown.output;
  // The card password is set on the card but never shown.
  const auto password = CardPassword();
  EXPECT_EQ(shown.output.find(onewire::HexText(password.data(), password.size())), std::string::npos);
}

TEST_F(TmCardProcessTest, CardPutOnByTmcardIsReadByTheLibrary) {
  ASSERT_EQ(RunTmCard("put ds1996").exitCode, 0);
  ASSERT_EQ(readtm(Port()), 1);
  EXPECT_EQ(CardImage(), Bytes{0x0C});
  ASSERT_EQ(RunTmCard("remove").exitCode, 0);
  EXPECT_EQ(readtm(Port()), -1);
}

}  // namespace
}  // namespace vqtm::test
