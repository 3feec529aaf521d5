/*
 * Runs the scratchpad protocol of the DS1994 and DS1996 emulations through ButtonDriver. Write
 * Scratchpad takes a target address and bytes, and Read Scratchpad answers TA1, TA2, the E/S byte
 * and the data. Copy Scratchpad moves the bytes into memory only when those three bytes are sent
 * back. Each test builds a fresh button over image_ for the parameter kind. As the tests show, E/S
 * holds the ending offset in its low five bits, with flag 0x80 after a copy, 0x40 on overflow and
 * 0x20 after a partial byte.
 */
#include "platform/onewire/MemoryButton.h"

#include <gtest/gtest.h>

#include "ButtonDriver.h"

namespace vqtm::onewire::test {
namespace {

constexpr uint8_t kWriteScratchpad = 0x0F;
constexpr uint8_t kReadScratchpad = 0xAA;
constexpr uint8_t kCopyScratchpad = 0x55;
constexpr uint8_t kReadMemory = 0xF0;

// One Read Scratchpad reply; TA1 and TA2 are the low and high bytes of the target address.
struct Scratchpad {
  uint8_t ta1 = 0, ta2 = 0, es = 0;
  Bytes data;
};

class MemoryButtonTest : public ::testing::TestWithParam<ButtonKind> {
 protected:
  void MakeButton(ButtonKind kind, std::optional<CellFault> badCell = std::nullopt) {
    image_ = BlankButton(kind);
    button_ = std::make_unique<MemoryButton>(image_, badCell);
    bus_ = std::make_unique<ButtonDriver>(*button_);
  }

  void WriteScratchpad(uint16_t address, const Bytes& data) {
    bus_->Command(Concat({{kWriteScratchpad, Low(address), High(address)}, data}));
  }

  Scratchpad ReadScratchpad(std::size_t count) {
    bus_->Command({kReadScratchpad});
    Bytes head = bus_->Read(3);
    return Scratchpad{head[0], head[1], head[2], bus_->Read(count)};
  }

  // Copy Scratchpad; answers the line after the authorisation bytes.
  Bytes Copy(uint8_t ta1, uint8_t ta2, uint8_t es) {
    // The two bytes read afterwards are 0x00 after a copy and 0xFF when it is refused.
    bus_->Command({kCopyScratchpad, ta1, ta2, es});
    return bus_->Read(2);
  }

  // The whole transfer that the card library makes for one page.
  void Transfer(uint16_t address, const Bytes& data) {
    WriteScratchpad(address, data);
    Scratchpad pad = ReadScratchpad(data.size());
    // Copy needs the values just read, so the scratchpad is read back with exactly data.size()
    // data bytes first.
    Copy(pad.ta1, pad.ta2, pad.es);
  }

  Bytes ReadMemory(uint16_t address, std::size_t count) {
    bus_->Command({kReadMemory, Low(address), High(address)});
    return bus_->Read(count);
  }

  // Reads image_ without the button to see what memory really holds.
  Bytes MemoryAt(std::size_t address, std::size_t count) const {
    auto from = image_.memory.begin() + static_cast<long>(address);
    return Bytes(from, from + static_cast<long>(count));
  }

  static uint8_t Low(uint16_t address) { return static_cast<uint8_t>(address & 0xFF); }
  static uint8_t High(uint16_t address) { return static_cast<uint8_t>(address >> 8); }

  ButtonImage image_;
  std::unique_ptr<MemoryButton> button_;
  std::unique_ptr<ButtonDriver> bus_;
};

TEST_P(MemoryButtonTest, ReadRomAnswersTheFamilyOfTheButton) {
  MakeButton(GetParam());
  ASSERT_TRUE(bus_->Reset());
  bus_->Send({0x33});
  Bytes rom = bus_->Read(8);
  EXPECT_EQ(rom[0], FamilyCodeOf(GetParam()));
  EXPECT_EQ(rom, ToBytes(image_.rom));
}

TEST_P(MemoryButtonTest, ScratchpadAnswersTargetEndingOffsetAndData) {
  MakeButton(GetParam());
  WriteScratchpad(0x0025, {0xA1, 0xA2, 0xA3});
  // 0x25 is scratchpad offset 5; three bytes end at offset 7, so E/S is 0x07. 27 bytes from offset
  // 5 reach offset 31, and the 28th reads 0xFF.
  Scratchpad pad = ReadScratchpad(27 + 1);
  EXPECT_EQ(pad.ta1, 0x25);
  EXPECT_EQ(pad.ta2, 0x00);
  EXPECT_EQ(pad.es, 0x07);  // last byte at offset 7, no flags
  EXPECT_EQ(Bytes(pad.data.begin(), pad.data.begin() + 3), Bytes({0xA1, 0xA2, 0xA3}));
  EXPECT_EQ(pad.data.back(), 0xFF);  // past the end of the scratchpad
  EXPECT_EQ(MemoryAt(0x25, 3), Bytes(3, 0x00));  // nothing in memory before a copy
}

TEST_P(MemoryButtonTest, CopyWithTheValuesReadStoresTheBytesAndSetsCopyDone) {
  MakeButton(GetParam());
  WriteScratchpad(0x0040, {0x11, 0x22, 0x33, 0x44});
  Scratchpad pad = ReadScratchpad(4);
  EXPECT_EQ(Copy(pad.ta1, pad.ta2, pad.es), Bytes(2, 0x00));
  EXPECT_EQ(MemoryAt(0x40, 5), Bytes({0x11, 0x22, 0x33, 0x44, 0x00}));
  // E/S becomes 0x80 | 0x03: the copy flag plus the ending offset of the four bytes written at
  // 0x40.
  EXPECT_EQ(ReadScratchpad(0).es, 0x83);
  EXPECT_EQ(ReadMemory(0x0040, 4), Bytes({0x11, 0x22, 0x33, 0x44}));
}

TEST_P(MemoryButtonTest, CopyWithOtherAuthorisationCopiesNothing) {
  struct Case {
    const char* what;
    uint8_t ta1, ta2, es;
  };
  // Each case differs in one byte from what the scratchpad holds, which is TA1 0x40, TA2 0x00 and
  // E/S 0x03.
  for (const Case& c : {Case{"other TA1", 0x41, 0x00, 0x03}, Case{"other TA2", 0x40, 0x01, 0x03},
                        Case{"other E/S", 0x40, 0x00, 0x02}}) {
    SCOPED_TRACE(c.what);
    MakeButton(GetParam());
    WriteScratchpad(0x0040, {0x11, 0x22, 0x33, 0x44});
    EXPECT_EQ(Copy(c.ta1, c.ta2, c.es), Bytes(2, 0xFF));
    EXPECT_EQ(MemoryAt(0x40, 4), Bytes(4, 0x00));
    EXPECT_EQ(ReadScratchpad(0).es & 0x80, 0);
  }
}

TEST_P(MemoryButtonTest, WholePagesGoThroughTheScratchpad) {
  MakeButton(GetParam());
  Bytes pattern(64);
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i);
  // Each 32-byte half fills one whole scratchpad, one at 0x0000 and one at 0x0020.
  Transfer(0x0000, Bytes(pattern.begin(), pattern.begin() + 32));
  Transfer(0x0020, Bytes(pattern.begin() + 32, pattern.end()));
  EXPECT_EQ(ReadMemory(0x0000, 64), pattern);
}

TEST_P(MemoryButtonTest, WritingPastTheScratchpadSetsOverflow) {
  MakeButton(GetParam());
  // Offsets 30 and 31 take the first two bytes and the third is dropped, so E/S is 0x40 with
  // ending offset 0x1F and only two data bytes remain.
  WriteScratchpad(0x001E, {0x01, 0x02, 0x03});
  Scratchpad pad = ReadScratchpad(2);
  EXPECT_EQ(pad.es, 0x40 | 0x1F);
  EXPECT_EQ(pad.data, Bytes({0x01, 0x02}));
}

TEST_P(MemoryButtonTest, ResetInsideADataByteSetsPartialByte) {
  MakeButton(GetParam());
  WriteScratchpad(0x0000, {0x01, 0x02});
  // Two bits of a third byte before the reset that starts the next Command; E/S shows 0x20 with
  // ending offset 1 from the two whole bytes.
  button_->TouchBit(true);
  button_->TouchBit(false);
  Scratchpad pad = ReadScratchpad(2);
  EXPECT_EQ(pad.es, 0x20 | 0x01);
}

TEST_P(MemoryButtonTest, ReadMemoryPastTheEndGivesAllOnes) {
  MakeButton(GetParam());
  // The last byte is set in image_ after MakeButton and is read through the button; reads at or
  // past the memory size answer 0xFF.
  uint16_t last = static_cast<uint16_t>(MemorySizeOf(GetParam()) - 1);
  image_.memory[last] = 0x5A;
  EXPECT_EQ(ReadMemory(last, 3), Bytes({0x5A, 0xFF, 0xFF}));
  EXPECT_EQ(ReadMemory(static_cast<uint16_t>(last + 1), 2), Bytes(2, 0xFF));
}

TEST_P(MemoryButtonTest, BadCellStoresAWrongValue) {
  // Mask 0x04 at 0x0021 turns the 0x10 copied there into 0x14, while the bytes on either side stay
  // 0x10.
  MakeButton(GetParam(), CellFault{0x0021, 0x04});
  Transfer(0x0020, {0x10, 0x10, 0x10});
  EXPECT_EQ(ReadMemory(0x0020, 3), Bytes({0x10, 0x14, 0x10}));
}

// The kind's KindName becomes part of each test name.
INSTANTIATE_TEST_SUITE_P(Families, MemoryButtonTest, ::testing::Values(ButtonKind::Ds1994, ButtonKind::Ds1996),
                         [](const auto& info) { return KindName(info.param); });

// Reuses the helpers of the parameterised fixture for tests that run on a DS1994 only.
class Ds1994Test : public MemoryButtonTest {};

// The clock registers follow the 512 bytes of memory: control at 0x201, the
// sub-second byte, then the seconds counter, least significant byte first.
TEST_F(Ds1994Test, ClockRegistersKeepTheSecondsWritten) {
  MakeButton(ButtonKind::Ds1994);
  Bytes block{0x10, 0xFF, 0x80, 0x43, 0x6D, 0x38};  // 946684800: 2000-01-01 00:00:00
  Transfer(0x0201, block);
  EXPECT_EQ(MemoryAt(0x201, 6), block);
  EXPECT_EQ(ReadMemory(0x0203, 4), Bytes({0x80, 0x43, 0x6D, 0x38}));
  // 0x21F is the last of the DS1994's 0x220 bytes and stays zero; the next byte is past the end.
  EXPECT_EQ(ReadMemory(0x021F, 2), Bytes({0x00, 0xFF}));  // end of the register page
}

}  // namespace
}  // namespace vqtm::onewire::test
