/*
 * Checks the ROM number helpers and the text form of EncoderState. It covers the CRC over the
 * family and serial bytes and blank buttons of each kind. It also checks that FormatEncoderState
 * output parses back to an equal state, while malformed text makes ParseEncoderState throw
 * EncoderStateError.
 */
#include "platform/onewire/EncoderState.h"

#include <gtest/gtest.h>

namespace vqtm::onewire {
namespace {

TEST(RomCodeTest, CrcOfTheWellKnownExampleNumber) {
  // The worked example of the 1-Wire CRC application note.
  const uint8_t rom[] = {0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00};
  EXPECT_EQ(DallasCrc8(rom, sizeof rom), 0xA2);
  // MakeRom appends the CRC of the family byte and six serial bytes as byte 7, so the example
  // number gets 0xA2 there.
  EXPECT_TRUE(RomCrcValid(MakeRom(0x02, {0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00})));
  EXPECT_EQ(MakeRom(0x02, {0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00})[7], 0xA2);
}

TEST(RomCodeTest, BlankButtonsCarryTheirFamilyAndAValidRandomNumber) {
  for (ButtonKind kind : {ButtonKind::Ds1991, ButtonKind::Ds1994, ButtonKind::Ds1996}) {
    SCOPED_TRACE(KindName(kind));
    ButtonImage a = BlankButton(kind);
    ButtonImage b = BlankButton(kind);
    EXPECT_EQ(a.rom[0], FamilyCodeOf(kind));
    EXPECT_TRUE(RomCrcValid(a.rom));
    // Two blanks of one kind differ, so the serial part is chosen anew for each blank.
    EXPECT_NE(a.rom, b.rom);
    EXPECT_EQ(a.memory.size(), MemorySizeOf(kind));
  }
  EXPECT_EQ(MemorySizeOf(ButtonKind::Ds1994), 0x220u);
  EXPECT_EQ(MemorySizeOf(ButtonKind::Ds1996), 0x2000u);
}

// Moves every part of a DS1991 state away from what BlankButton gives, including a fourth subkey
// and each fault field, so any part the text drops fails the round trip.
EncoderState FullDs1991State() {
  EncoderState state;
  state.button = BlankButton(ButtonKind::Ds1991);
  state.button->rom[0] = 0x82;
  state.button->acceptsSubkey3 = true;
  for (std::size_t s = 0; s < 4; ++s) {
    state.button->subkeys[s].id.fill(static_cast<uint8_t>(s));
    state.button->subkeys[s].password.fill(static_cast<uint8_t>('0' + s));
    for (std::size_t i = 0; i < kSubkeyDataSize; ++i) {
      state.button->subkeys[s].data[i] = static_cast<uint8_t>(s * 64 + i);
    }
  }
  state.faults.missingPresences = kAlways;
  state.faults.setupFailures = 2;
  state.faults.byteErrorsAfter = 0;
  state.faults.badCell = CellFault{0x0155, 0x80};
  return state;
}

TEST(EncoderStateTest, TextKeepsEveryPartOfTheState) {
  EncoderState ds1996;
  ds1996.button = BlankButton(ButtonKind::Ds1996);
  for (std::size_t i = 0; i < ds1996.button->memory.size(); ++i) {
    ds1996.button->memory[i] = static_cast<uint8_t>(i * 7 + 3);
  }
  EncoderState faultsOnly;
  faultsOnly.faults.byteErrorsAfter = 12;
  // Round trips a full DS1991, a DS1996 whose whole memory is non-zero, faults with no button, and
  // the default state.
  for (const EncoderState& state : {FullDs1991State(), ds1996, faultsOnly, EncoderState{}}) {
    EXPECT_EQ(ParseEncoderState(FormatEncoderState(state)), state);
  }
}

TEST(EncoderStateTest, PlainDs1991KeepsNoFourthSubkey) {
  EncoderState state;
  state.button = BlankButton(ButtonKind::Ds1991);
  std::string text = FormatEncoderState(state);
  EXPECT_NE(text.find("subkey 2 "), std::string::npos);
  EXPECT_EQ(text.find("subkey 3 "), std::string::npos);
}

TEST(EncoderStateTest, TextNobodyWroteIsRefused) {
  // Each text is malformed in one way. For example, the memory line starts at 0x210 with 66 hex
  // digits (33 bytes), running to 0x231, past the 0x220 bytes of a DS1994.
  const std::string cases[] = {
      "button ds2000\n",
      "rom 0211223344556677\n",
      "button ds1991\nrom 02112233445566\n",
      "button ds1991\nrom 02112233445566ZZ\n",
      "button ds1991\nsubkey 4 id 0000000000000000 password 0000000000000000 data 00\n",
      "button ds1994\nmemory 0210 " + std::string(0x20 * 2 + 2, '0') + "\n",
      "bad-cell 0010 00\n",
      "setup-failures sometimes\n",
      "button ds1991 extra\n",
      "colour blue\n",
  };
  for (const std::string& text : cases) {
    EXPECT_THROW(ParseEncoderState(text), EncoderStateError) << text;
  }
}

TEST(EncoderStateTest, CommentsAndBlankLinesAreSkipped) {
  // A comment line, a blank line and a CRLF ending are all skipped; "always" reads as kAlways, and
  // no button line leaves button empty.
  EncoderState state = ParseEncoderState("# a note\n\nsetup-failures always\r\n");
  EXPECT_EQ(state.faults.setupFailures, kAlways);
  EXPECT_FALSE(state.button.has_value());
}

}  // namespace
}  // namespace vqtm::onewire
