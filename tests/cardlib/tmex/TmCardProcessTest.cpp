// A guest card written by the library shows up, byte for byte, when another
// process (the tmcard tool) looks at the same virtual encoder.
#include <gtest/gtest.h>

#include <string>

#include "VqtmexTestBase.h"
#include "platform/onewire/EncoderState.h"
#include "support/ShellCommand.h"

namespace vqtm::test {
namespace {

// Runs tmcard with the test installation (VQTM_INSTALL is inherited).
CommandResult RunTmCard(const std::string& arguments) {
  return RunCommand(std::string(VQTM_TMCARD_PROGRAM) + " " + arguments + " 2>&1");
}

using TmCardProcessTest = VqtmexTest;

TEST_F(TmCardProcessTest, CardWrittenForRoomFF1101ShowsUpInTmcard) {
  const CommandResult put = RunTmCard("put ds1991");
  ASSERT_EQ(put.exitCode, 0) << put.output;
  ASSERT_EQ(WriteExampleCard(), 1);

  const CommandResult shown = RunTmCard("show");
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
