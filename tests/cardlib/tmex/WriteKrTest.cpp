// writekr through the real libvqtmexdll.so, the real libtmex.so and a virtual
// encoder.
#include <gtest/gtest.h>

#include "CardTrace.h"
#include "VqtmexTestBase.h"
#include "support/FileReplacements.h"

namespace vqtm::test {
namespace {

using WriteKrTest = VqtmexTest;

// Writes the example card to a blank DS1991, then reads it back with readtm. The expected 24-byte
// image is one 0x02 byte followed by the 23-byte record.
TEST_F(WriteKrTest, GuestCardReadsBackAsTheTwentyFourByteImage) {
  PutDs1991();
  ASSERT_EQ(WriteExampleCard(), 1);
  ASSERT_EQ(readtm(Port()), 1);
  Bytes expected = {0x02};
  expected.insert(expected.end(), kExampleRecord.begin(), kExampleRecord.end());
  EXPECT_EQ(CardImage(), expected);
}

// After a write, subkey 0 holds the record under the card password. Subkey 1 holds the system
// marker at data offset 10 under the marker password. Both are read from the encoder's card image.
TEST_F(WriteKrTest, PreparesTheCardAndStoresTheRecordUnderTheCardPassword) {
  PutDs1991();
  ASSERT_EQ(WriteExampleCard(), 1);
  const onewire::ButtonImage card = Card();
  EXPECT_EQ(card.subkeys[0].password, CardPassword());
  EXPECT_EQ(SubkeyData(card, 0, 0, 23), kExampleRecord);
  EXPECT_EQ(card.subkeys[1].password, MarkerPassword());
  EXPECT_EQ(SubkeyData(card, 1, 10, 9), SystemMarker());
}

TEST_F(WriteKrTest, WritesAgainOverAPreparedCard) {
  PutDs1991();
  // The first write prepares the card and the second must overwrite it. Tracing the fields: room
  // "FF2202" lands at offsets 2 and 3. Card id 0x1234 is stored high byte first at offsets 5 and
  // 6. The byte arguments 3 and 4 go to offsets 7 and 8, and the text "654321" begins with 0x65 at
  // offset 20.
  ASSERT_EQ(WriteExampleCard(0x0102), 1);
  ASSERT_EQ(writekr(Port(), 1, "FF2202", 0x1234, 3, 4, "2503010800", "2503031200", "654321"), 1);
  const Bytes data = SubkeyData(Card(), 0, 0, 23);
  EXPECT_EQ(data[2], 0xFF);
  EXPECT_EQ(data[3], 0x22);
  EXPECT_EQ(data[5], 0x12);
  EXPECT_EQ(data[6], 0x34);
  EXPECT_EQ(data[7], 3);
  EXPECT_EQ(data[8], 4);
  EXPECT_EQ(data[20], 0x65);
}

// writekr resets the bus some thirty times in its one driver session.
TEST_F(WriteKrTest, SavesTheEncoderOnceAndAReadSavesNothing) {
  PutDs1991();
  // Take answers how often the encoder's state file was replaced since the previous Take, so the
  // second check counts only what the read did.
  FileReplacements saves(installation_.StateFile());
  ASSERT_EQ(WriteExampleCard(), 1);
  EXPECT_EQ(saves.Take(), 1) << "one save for the session that wrote the card";
  ASSERT_EQ(readtm(Port()), 1);
  EXPECT_EQ(saves.Take(), 0) << "reading the card changes nothing on it";
}

TEST_F(WriteKrTest, CardIdBeyondSixteenBitsCannotBeStored) {
  PutDs1991();
  // 70000 exceeds 65535, so the card id fails its range check before anything is stored. The same
  // -3 status also reports a read-back mismatch further down.
  EXPECT_EQ(WriteExampleCard(70000), -3);
}

TEST_F(WriteKrTest, ByteFieldBeyondEightBitsCannotBeStored) {
  PutDs1991();
  // The first numeric argument, 257, is one past the byte range and gives the same -3.
  EXPECT_EQ(writekr(Port(), 257, "FF1101", 1, 0, 0, "2501311200", "2502021200", "000123"), -3);
}

TEST_F(WriteKrTest, LeavesTheCallersTextsAsTheyWere) {
  PutDs1991();
  // Lowercase hex text is accepted. "ff1101" is stored as 0xFF 0x11 0x01 at offsets 2 to 4, and
  // the caller's string keeps its case.
  std::string room = "ff1101";
  std::string start = "2501311200";
  ASSERT_EQ(writekr(Port(), 1, room.c_str(), 0x0102, 0, 0, start.c_str(), "2502021200", "000123"), 1);
  EXPECT_EQ(room, "ff1101");
  EXPECT_EQ(SubkeyData(Card(), 0, 2, 3), (Bytes{0xFF, 0x11, 0x01}));
}

TEST_F(WriteKrTest, MarkerThatDoesNotReadBackFailsPreparationAndLeavesTheDataSubkey) {
  PutDs1991();
  // Subkey 1, data offset 10: the first marker byte.
  SetFaults(BadCell(0x40 + 0x10 + 10, 0x01));
  int16_t status = 0;
  const Trace trace = Traced([&] { status = WriteExampleCard(); });
  // -8 reports a marker that does not read back. The checks below show that preparation stops
  // before the data subkey or the card password is touched, so subkey 0 stays blank.
  EXPECT_EQ(status, -8);
  ExpectSessionClosed(trace);
  const auto script = BusScript(trace);
  EXPECT_EQ(FindRun(script, {0xCC, 0x99, 0x10, 0xEF}), -1) << "no Write SubKey on the data subkey";
  EXPECT_EQ(FindRun(script, {0xCC, 0x5A, 0x00, 0xFF}), -1) << "no card password set";
  EXPECT_EQ(Card().subkeys[0], onewire::Subkey{});
}

TEST_F(WriteKrTest, OneDifferingByteReadBackIsAMismatch) {
  PutDs1991();
  // A single cell that reads back with one differing bit is enough for the write to answer -3, and
  // the session is still closed.
  SetFaults(BadCell(0x10 + 5, 0x80));
  int16_t status = 0;
  const Trace trace = Traced([&] { status = WriteExampleCard(); });
  EXPECT_EQ(status, -3);
  ExpectSessionClosed(trace);
}

TEST_F(WriteKrTest, DriverErrorsDuringTheRecordWriteShowAsAMismatch) {
  PutDs1991();
  // Find how many bytes go out before the record, then let the driver fail
  // in the middle of it.
  const auto script = BusScript(Traced([&] { ASSERT_EQ(WriteExampleCard(), 1); }));
  const long recordWrite = FindRun(script, {0xCC, 0x99, 0x10, 0xEF});
  ASSERT_GE(recordWrite, 0);
  // Resets are left out of the count so that only the bytes sent before the record write are
  // counted.
  const long bytesBefore = std::count_if(script.begin(), script.begin() + recordWrite, [](int v) { return v != kReset; });
  // The first failing byte lies past the four-byte run found above and 26 bytes further on. The
  // driver therefore fails partway through the record write, not before it.
  SetFaults(ByteErrorsAfter(static_cast<int>(bytesBefore) + 4 + 8 + 8 + 10));
  int16_t status = 0;
  const Trace trace = Traced([&] { status = WriteExampleCard(); });
  EXPECT_EQ(status, -3);
  ExpectSessionClosed(trace);
}

TEST_F(WriteKrTest, TrialWriteAcceptedSetsNoMarkerPassword) {
  onewire::ButtonImage card = onewire::BlankButton(onewire::ButtonKind::Ds1991);
  // This card accepts the trial write to subkey 3, and subkey 1 already carries the marker under
  // the marker password. writekr must therefore store the record without rewriting the marker or
  // its password.
  card.acceptsSubkey3 = true;
  card.subkeys[3].password = MarkerPassword();
  card.subkeys[1].password = MarkerPassword();
  const Bytes marker = SystemMarker();
  std::copy(marker.begin(), marker.end(), card.subkeys[1].data.begin() + 10);
  encoder_.Put(card);
  int16_t status = 0;
  const auto script = BusScript(Traced([&] { status = WriteExampleCard(); }));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(FindRun(script, {0xCC, 0x5A, 0x40, 0xBF}), -1) << "Write Password sent to subkey 1";
  EXPECT_EQ(FindRun(script, {0xCC, 0x99, 0x5A, 0xA5}), -1) << "marker written again";
}

TEST_F(WriteKrTest, TrialWriteAcceptedStillNeedsTheMarkerToReadBack) {
  onewire::ButtonImage card = onewire::BlankButton(onewire::ButtonKind::Ds1991);
  card.acceptsSubkey3 = true;
  card.subkeys[3].password = MarkerPassword();
  encoder_.Put(card);  // subkey 1 carries no marker
  // Accepting the trial write is not enough: the marker must also read back from subkey 1. Without
  // it the call answers -8 and the data subkey stays blank.
  EXPECT_EQ(WriteExampleCard(), -8);
  EXPECT_EQ(Card().subkeys[0], onewire::Subkey{});
}

// Each failure answers its status and closes the session.
struct FailureCase {
  // name becomes the test name suffix through the generator at the end of the instantiation.
  // arrange sets up the encoder or the faults before the call.
  const char* name;
  std::function<void(VqtmexTest&)> arrange;
  int16_t expected;
};

class WriteKrFailureTest : public VqtmexTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WriteKrFailureTest, AnswersItsStatusAndClosesTheSession) {
  GetParam().arrange(*this);
  int16_t status = 0;
  const Trace trace = Traced([&] { status = WriteExampleCard(); });
  EXPECT_EQ(status, GetParam().expected);
  ExpectSessionClosed(trace);
  // Nothing beyond resets and Read ROM reached the bus.
  const auto script = BusScript(trace);
  // Every value in the bus script is checked on its own, and any value outside the allowed ones is
  // printed with the failure.
  for (int value : script) EXPECT_TRUE(value == kReset || value == 0x33 || value == 0xFF) << value;
}

// Gives a DS1991 image a ROM with another family byte, so the family check is tested apart from
// the button kind.
onewire::ButtonImage ButtonWithFamily(uint8_t family) {
  onewire::ButtonImage card = onewire::BlankButton(onewire::ButtonKind::Ds1991);
  card.rom = onewire::MakeRom(family, {1, 2, 3, 4, 5, 6});
  return card;
}

// An empty encoder, the DS1994 and DS1996 kinds and a DS1991 carrying family 0x82 all answer -2.
// Setup faults answer -1.
INSTANTIATE_TEST_SUITE_P(
    Statuses, WriteKrFailureTest,
    ::testing::Values(
        FailureCase{"EmptyEncoder", [](VqtmexTest&) {}, -2},
        FailureCase{"Ds1994", [](VqtmexTest& t) { t.encoder_.PutBlank(onewire::ButtonKind::Ds1994); }, -2},
        FailureCase{"Ds1996", [](VqtmexTest& t) { t.encoder_.PutBlank(onewire::ButtonKind::Ds1996); }, -2},
        FailureCase{"Family82", [](VqtmexTest& t) { t.encoder_.Put(ButtonWithFamily(0x82)); }, -2},
        FailureCase{"SetUpFails",
                    [](VqtmexTest& t) {
                      t.PutDs1991();
                      // kAlways makes every setup attempt fail, not only the first one.
                      t.SetFaults(VqtmexTest::SetupFailures(onewire::kAlways));
                    },
                    -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WriteKrTest, NoSessionOnAnUnconfiguredPort) {
  PutDs1991();
  const Trace trace = Traced([&] {
    EXPECT_EQ(writekr(kUnconfiguredPort, 1, "FF1101", 1, 0, 0, "2501311200", "2502021200", "000123"), -4);
  });
  // The refused session start is the only driver call, so -4 comes back with no session to close.
  ASSERT_EQ(trace.size(), 1u) << "only the refused session start";
  EXPECT_EQ(trace[0].call, TraceCall::StartSession);
  EXPECT_LE(trace[0].answer, 0);
  EXPECT_EQ(trace[0].argument, kUnconfiguredPort);
}

}  // namespace
}  // namespace vqtm::test
