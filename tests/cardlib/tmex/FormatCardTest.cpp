// formattm through the real libraries and a virtual encoder.
#include <gtest/gtest.h>

#include "CardExportsTestBase.h"
#include "CardTrace.h"

namespace vqtm::test {
namespace {

using FormatCardTest = CardExportsTest;

const onewire::Password kNewPassword = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};

TEST_F(FormatCardTest, SetsThePasswordsKeepsTheIdsAndWritesTheMarker) {
  const onewire::ButtonImage blank = PutDs1991();
  int16_t status = 0;
  const Trace trace = Traced([&] { status = formattm(Port(), kNewPassword.data()); });
  ASSERT_EQ(status, 1);
  ExpectSessionClosed(trace);
  const onewire::ButtonImage card = Card();
  EXPECT_EQ(card.subkeys[0].password, kNewPassword);
  EXPECT_EQ(card.subkeys[2].password, kNewPassword);
  EXPECT_EQ(card.subkeys[1].password, MarkerPassword());
  for (int subkey = 0; subkey < 3; ++subkey) {
    EXPECT_EQ(card.subkeys[static_cast<std::size_t>(subkey)].id, blank.subkeys[static_cast<std::size_t>(subkey)].id);
  }
  EXPECT_EQ(SubkeyData(card, 1, 10, 9), SystemMarker());
}

TEST_F(FormatCardTest, SendsTheThreePasswordsInOrderAndLeavesSubkey3Alone) {
  PutDs1991();
  const auto script = BusScript(Traced([&] { ASSERT_EQ(formattm(Port(), kNewPassword.data()), 1); }));
  const long subkey0 = FindRun(script, {0xCC, 0x5A, 0x00, 0xFF});
  const long subkey2 = FindRun(script, {0xCC, 0x5A, 0x80, 0x7F});
  const long subkey1 = FindRun(script, {0xCC, 0x5A, 0x40, 0xBF});
  const long marker = FindRun(script, {0xCC, 0x99, 0x5A, 0xA5});
  ASSERT_GE(subkey0, 0);
  EXPECT_LT(subkey0, subkey2);
  EXPECT_LT(subkey2, subkey1);
  EXPECT_LT(subkey1, marker);
  EXPECT_EQ(FindRun(script, {0xCC, 0x5A, 0xC0, 0x3F}), -1);
  EXPECT_EQ(FindRun(script, {0xCC, 0x99, 0xE4, 0x1B}), -1) << "no trial write: the card is not prepared";
}

TEST_F(FormatCardTest, MarkerThatDoesNotTakeStillAnswers1) {
  PutDs1991();
  SetFaults(BadCell(0x40 + 0x10 + 12, 0x01));
  EXPECT_EQ(formattm(Port(), kNewPassword.data()), 1);
  EXPECT_EQ(Card().subkeys[0].password, kNewPassword);
  EXPECT_EQ(Card().subkeys[1].password, MarkerPassword());
}

TEST_F(FormatCardTest, FormattedCardTakesAGuestCardAfterwards) {
  PutDs1991();
  ASSERT_EQ(WriteExampleCard(), 1);
  ASSERT_EQ(formattm(Port(), kNewPassword.data()), 1);
  // The data subkey no longer opens with the card password.
  ExpectNoRecordUnderAnotherPassword(kExampleRecord);
  ASSERT_EQ(WriteExampleCard(), 1);
  EXPECT_EQ(Card().subkeys[0].password, CardPassword());
  EXPECT_EQ(Card().subkeys[2].password, kNewPassword);
  EXPECT_EQ(readtm(Port()), 1);
}

TEST_F(FormatCardTest, LeavesTheCallersPasswordAsItWas) {
  PutDs1991();
  onewire::Password password = kNewPassword;
  ASSERT_EQ(formattm(Port(), password.data()), 1);
  EXPECT_EQ(password, kNewPassword);
}

}  // namespace
}  // namespace vqtm::test
