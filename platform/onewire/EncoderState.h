// What a virtual card encoder holds: at most one button (its ROM and memory
// contents) and the faults that tests inject into the next driver sessions.
// The state is kept as readable text so that a person can look at a card.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/onewire/RomCode.h"

namespace vqtm::onewire {

enum class ButtonKind { Ds1991, Ds1994, Ds1996 };

inline constexpr uint8_t kFamilyDs1991 = 0x02;
inline constexpr uint8_t kFamilyDs1994 = 0x04;
inline constexpr uint8_t kFamilyDs1996 = 0x0C;

// DS1994: 512 bytes of memory and its register page 0x200-0x21F (clock).
inline constexpr std::size_t kDs1994MemorySize = 0x220;
inline constexpr std::size_t kDs1996MemorySize = 0x2000;

inline constexpr std::size_t kSubkeyIdSize = 8;
inline constexpr std::size_t kPasswordSize = 8;
inline constexpr std::size_t kSubkeyDataSize = 48;

uint8_t FamilyCodeOf(ButtonKind kind);
// Memory of the DS1994/DS1996 (0 for the DS1991, which has subkeys instead).
std::size_t MemorySizeOf(ButtonKind kind);
// "ds1991", "ds1994", "ds1996".
std::string KindName(ButtonKind kind);
std::optional<ButtonKind> KindFromName(const std::string& name);

using SubkeyId = std::array<uint8_t, kSubkeyIdSize>;
using Password = std::array<uint8_t, kPasswordSize>;

struct Subkey {
  SubkeyId id{};
  Password password{};
  std::array<uint8_t, kSubkeyDataSize> data{};
  bool operator==(const Subkey&) const = default;
};

struct ButtonImage {
  ButtonKind kind = ButtonKind::Ds1991;
  // Byte 0 is normally the family code of `kind`; tests may put another
  // value there (a DS1991 answering 0x82, say).
  RomCode rom{};
  // DS1991: subkeys 0-2. Subkey 3 exists only on a button that accepts it.
  std::array<Subkey, 4> subkeys{};
  bool acceptsSubkey3 = false;
  // DS1994/DS1996 memory, MemorySizeOf(kind) bytes.
  std::vector<uint8_t> memory;
  bool operator==(const ButtonImage&) const = default;
};

// A new button: random ROM with a valid CRC, all subkeys and memory zero.
ButtonImage BlankButton(ButtonKind kind);

// A count of faults that never runs out.
inline constexpr int kAlways = std::numeric_limits<int>::max();

// A memory cell that stores (value XOR xorMask) instead of the value. The
// address is the memory address of a DS1994/DS1996 or, on a DS1991, the
// subkey address 0x40 * subkey + offset (data offset o at 0x10 + o).
struct CellFault {
  uint16_t address = 0;
  uint8_t xorMask = 0x01;
  bool operator==(const CellFault&) const = default;
};

// Faults the encoder shows in every driver session until they are cleared;
// the counts start afresh in each session.
struct EncoderFaults {
  // Resets that get no presence pulse before the button answers again.
  int missingPresences = 0;
  // Adapter set-up calls that fail before one succeeds.
  int setupFailures = 0;
  // Byte exchanges that succeed before every further one answers a driver
  // error; none when empty.
  std::optional<int> byteErrorsAfter;
  std::optional<CellFault> badCell;
  bool operator==(const EncoderFaults&) const = default;
};

struct EncoderState {
  std::optional<ButtonImage> button;
  EncoderFaults faults;
  bool operator==(const EncoderState&) const = default;
};

// A state file that cannot be understood.
class EncoderStateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string FormatEncoderState(const EncoderState& state);
// Throws EncoderStateError for text that FormatEncoderState did not write.
EncoderState ParseEncoderState(const std::string& text);

// Bytes as upper-case hex digits without separators.
std::string HexText(const uint8_t* bytes, std::size_t count);

}  // namespace vqtm::onewire
