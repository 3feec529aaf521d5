// readrecord and EmptyRecord through the real libraries and a virtual encoder:
// the 1608-byte record card dump, the empty pattern written in page-sized
// scratchpad transfers and verified by one Read Memory.
#include <gtest/gtest.h>

#include <filesystem>

#include "CardExportsTestBase.h"
#include "CardTrace.h"

namespace vqtm::test {
namespace {

using RecordCardTest = CardExportsTest;

// A record card whose entry count field says 5, with bytes that differ from
// their neighbours all the way past the 200th entry.
onewire::ButtonImage RecordCardWithEntries() {
  // Starts from a blank DS1996 so that every cell the loop does not reach keeps the blank value.
  onewire::ButtonImage card = onewire::BlankButton(onewire::ButtonKind::Ds1996);
  // The a / 256 term shifts the pattern by one on each 256-byte page, so it does not repeat where
  // a * 7 wraps: address 0 holds 3, and address 256 holds 256 * 7 + 1 + 3 = 1796, which is 4 as a
  // byte.
  for (std::size_t a = 0; a < card.memory.size(); ++a) card.memory[a] = static_cast<uint8_t>(a * 7 + a / 256 + 3);
  // The count field at address 7 says 5 on purpose. The dump must still report 200 entries.
  card.memory[7] = 5;
  return card;
}

// 1608 bytes are the 8-byte header (00..07) plus 200 entries of 8 bytes each. The image copies the
// card except at byte 7, which always reads 200 whatever the card holds.
TEST_F(RecordCardTest, DumpsTheHeaderAndTwoHundredEntriesWithTheCountSetTo200) {
  const onewire::ButtonImage card = RecordCardWithEntries();
  encoder_.Put(card);
  // An earlier image is left in place, so the comparison below proves the successful read replaced
  // it.
  PutEarlierImage();
  int16_t status = 0;
  const Trace trace = Traced([&] { status = readrecord(Port()); });
  ASSERT_EQ(status, 1);
  ExpectSessionClosed(trace);
  Bytes expected(card.memory.begin(), card.memory.begin() + 1608);
  expected[7] = 200;
  EXPECT_EQ(CardImage(), expected);
  // The card is compared with the one put on, so a read that wrote back the count of 200 would
  // fail here.
  EXPECT_EQ(Card(), card) << "reading changed the card";
}

TEST_F(RecordCardTest, ReadsInOneReadMemoryFromAddressZero) {
  encoder_.Put(RecordCardWithEntries());
  const Trace trace = Traced([&] { ASSERT_EQ(readrecord(Port()), 1); });
  ScriptBuilder s;
  // The family check: Read ROM and its 8 ROM bytes, framed by resets.
  s.Resets(2).Send({0x33}).Reads(8).Resets(2);
  // Skip ROM, then Read Memory from address 0x0000. All 1608 bytes come in this single command,
  // with no re-addressing per page.
  s.Resets(1).Send({0xCC, 0xF0, 0x00, 0x00}).Reads(1608).Resets(1);
  EXPECT_EQ(BusScript(trace), s.Script());
}

// ByteErrorsAfter counts touched bytes: 1 + 8 for Read ROM, 4 for the Read Memory opening, then
// 100 data bytes, so the byte at address 100 is the first to fail.
TEST_F(RecordCardTest, DriverErrorsLeaveTheirLowEightBitsInTheDump) {
  encoder_.Put(RecordCardWithEntries());
  // Read ROM and its 8 bytes, the Read Memory opening, then 100 good bytes.
  SetFaults(ByteErrorsAfter(9 + 4 + 100));
  int16_t status = 0;
  const Trace trace = Traced([&] { status = readrecord(Port()); });
  // A driver error in the middle of the dump does not change the status: readrecord still answers
  // 1 and writes the image.
  ASSERT_EQ(status, 1);
  int16_t errorAnswer = 0;
  for (const TraceEntry& e : trace) {
    // Keeps the last negative answer, so bytes 100 and 1607 can be compared with its low byte.
    if (e.call == TraceCall::TouchByte && e.answer < 0) errorAnswer = static_cast<int16_t>(e.answer);
  }
  ASSERT_LT(errorAnswer, 0);
  const auto image = CardImage();
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->size(), 1608u);
  // The count override still applies when the data bytes after it are errors.
  EXPECT_EQ((*image)[7], 200);
  EXPECT_EQ((*image)[99], RecordCardWithEntries().memory[99]);
  EXPECT_EQ((*image)[100], static_cast<uint8_t>(errorAnswer & 0xFF));
  // The last byte carries the error too: the read is not abandoned after the first failure, and
  // every later byte keeps failing.
  EXPECT_EQ((*image)[1607], static_cast<uint8_t>(errorAnswer & 0xFF));
}

TEST_F(RecordCardTest, FailedReadLeavesTheEarlierImage) {
  Put(onewire::ButtonKind::Ds1994);
  PutEarlierImage();
  // A DS1994 is the wrong family and gives -1, and the earlier image stays.
  EXPECT_EQ(readrecord(Port()), -1);
  ExpectEarlierImage();
  Put(onewire::ButtonKind::Ds1996);
  // kAlways makes every adapter set-up fail, which gives -2, again with the earlier image
  // untouched.
  SetFaults(SetupFailures(onewire::kAlways));
  EXPECT_EQ(readrecord(Port()), -2);
  ExpectEarlierImage();
}

TEST_F(RecordCardTest, ImageThatCannotBeWrittenIsMinus4AfterTheSessionEnded) {
  encoder_.Put(RecordCardWithEntries());
  PutEarlierImage();
  namespace fs = std::filesystem;
  // Neither the folder nor the file itself may be written.
  fs::permissions(installation_.CardImageFile(), fs::perms::owner_read);
  // With write permission also removed from the folder, the image cannot be replaced by creating a
  // new file either.
  fs::permissions(installation_.Dir(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  int16_t status = 0;
  const Trace trace = Traced([&] { status = readrecord(Port()); });
  // Owner write on the folder is given back straight after the call, before the checks, so the
  // rest of the test and the fixture find it writable.
  fs::permissions(installation_.Dir(), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(status, -4);
  ExpectSessionClosed(trace);
  // 9 + 4 + 1608 = 1621 byte exchanges. The -4 comes only after the whole card was read and the
  // session closed.
  EXPECT_EQ(CountCalls(trace, TraceCall::TouchByte), 9 + 4 + 1608) << "the card was read whole";
  ExpectEarlierImage();
}

// The empty pattern is 64 bytes where byte k holds k, that is 0x00 to 0x3F.
Bytes EmptyPattern() {
  Bytes pattern(64);
  for (std::size_t k = 0; k < pattern.size(); ++k) pattern[k] = static_cast<uint8_t>(k);
  return pattern;
}

TEST_F(RecordCardTest, EmptyRecordWritesZeroToThreeFAndLeavesTheRestOfTheCard) {
  const onewire::ButtonImage before = RecordCardWithEntries();
  encoder_.Put(before);
  int16_t status = 0;
  const Trace trace = Traced([&] { status = EmptyRecord(Port()); });
  ASSERT_EQ(status, 1);
  ExpectSessionClosed(trace);
  EXPECT_EQ(Memory(0, 64), EmptyPattern());
  const onewire::ButtonImage after = Card();
  // Everything from address 64 to the end of the card must be exactly as before.
  EXPECT_TRUE(std::equal(after.memory.begin() + 64, after.memory.end(), before.memory.begin() + 64));
  // The emptied card reads as header 00..07 and entries 08..3F.
  ASSERT_EQ(readrecord(Port()), 1);
  const auto image = CardImage();
  ASSERT_TRUE(image.has_value());
  Bytes head(image->begin(), image->begin() + 64);
  Bytes expected = EmptyPattern();
  // Reading the emptied card gives the same pattern, except that byte 7 is again forced to 200
  // instead of the 0x07 written there.
  expected[7] = 200;
  EXPECT_EQ(head, expected);
}

TEST_F(RecordCardTest, EmptyRecordWritesTwoPagesThenReadsAllBack) {
  Put(onewire::ButtonKind::Ds1996);
  const Trace trace = Traced([&] { ASSERT_EQ(EmptyRecord(Port()), 1); });
  const Bytes pattern = EmptyPattern();
  const Bytes page0(pattern.begin(), pattern.begin() + 32);
  const Bytes page1(pattern.begin() + 32, pattern.end());
  ScriptBuilder s;
  // The family check is the same as readrecord's.
  s.Resets(2).Send({0x33}).Reads(8).Resets(2);
  // Each transfer begins with its own reset: two resets between transfers.
  s.Resets(1).Send({0xCC, 0x0F, 0x00, 0x00}).SendAll(page0);
  // Read Scratchpad answers 3 bytes (the target address and E/S) and then the 32 bytes it holds.
  s.Resets(1).Send({0xCC, 0xAA}).Reads(3).Reads(32);
  // Copy Scratchpad repeats address 0x0000 with E/S 0x1F, the ending offset 31 of a full page,
  // then ends with one reset.
  s.Resets(1).Send({0xCC, 0x55, 0x00, 0x00, 0x1F}).Resets(1);
  // Second page, at target address 0x0020 (32), with the same three steps.
  s.Resets(1).Send({0xCC, 0x0F, 0x20, 0x00}).SendAll(page1);
  s.Resets(1).Send({0xCC, 0xAA}).Reads(3).Reads(32);
  s.Resets(1).Send({0xCC, 0x55, 0x20, 0x00, 0x1F}).Resets(1);
  // The verifying Read Memory of all 64 bytes follows the last copy's closing reset with no reset
  // of its own.
  s.Send({0xCC, 0xF0, 0x00, 0x00}).Reads(64).Resets(1);
  EXPECT_EQ(BusScript(trace), s.Script());
}

class EmptyRecordBadCellTest : public CardExportsTest, public ::testing::WithParamInterface<uint16_t> {};

// A bad cell flips bit 0x40 at one address. The cases cover both ends of each 32-byte page (0, 31,
// 32, 63) and the count byte 7. Any of them makes the read-back differ and gives -1.
TEST_P(EmptyRecordBadCellTest, CardWithOneBadCellAnswersMinus1) {
  Put(onewire::ButtonKind::Ds1996);
  SetFaults(BadCell(GetParam(), 0x40));
  int16_t status = 0;
  const Trace trace = Traced([&] { status = EmptyRecord(Port()); });
  EXPECT_EQ(status, -1);
  ExpectSessionClosed(trace);
}

INSTANTIATE_TEST_SUITE_P(Cells, EmptyRecordBadCellTest, ::testing::Values(0, 7, 31, 32, 63),
                         [](const auto& info) { return "Address" + std::to_string(info.param); });

// Address 64 lies outside the 64 bytes that are written and read back, so a fault there is never
// seen.
TEST_F(RecordCardTest, EmptyRecordIgnoresABadCellBeyondItsBlock) {
  Put(onewire::ButtonKind::Ds1996);
  SetFaults(BadCell(64, 0x40));
  EXPECT_EQ(EmptyRecord(Port()), 1);
}

TEST_F(RecordCardTest, EmptyRecordWithADriverErrorInTheReadBackAnswersMinus1) {
  Put(onewire::ButtonKind::Ds1996);
  // Read ROM and 8 bytes, two transfers of 4 + 32 + 2 + 3 + 32 + 5 bytes,
  // the Read Memory opening, then 10 good bytes.
  SetFaults(ByteErrorsAfter(9 + 2 * 78 + 4 + 10));
  int16_t status = 0;
  const Trace trace = Traced([&] { status = EmptyRecord(Port()); });
  EXPECT_EQ(status, -1);
  ExpectSessionClosed(trace);
  // Both pages were copied before the failing read-back, so the card holds the full pattern even
  // though the status is -1.
  EXPECT_EQ(Memory(0, 64), EmptyPattern()) << "the pattern itself was written";
}

}  // namespace
}  // namespace vqtm::test
