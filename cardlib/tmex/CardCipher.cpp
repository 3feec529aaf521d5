#include "cardlib/tmex/CardCipher.h"

#include <array>

#include "cardlib/HexRule.h"
#include "cardlib/tmex/CardSecrets.h"
#include "cardlib/tmex/CardSession.h"

namespace vqtm::tmex {

namespace {

constexpr int kValueBytes = 3;
constexpr uint32_t kValueMask = 0xFFFFFF;
// The KeeLoq nonlinear function as a truth table of its five inputs.
constexpr uint32_t kNonlinearTable = 0x3A5C742E;

// Without the key nothing can be enciphered; the output is left empty rather
// than holding a value that only looks like an answer.
constexpr int16_t kNoKey = kStatusNoSession;

struct CipherState {
  uint32_t value;  // bit n is bit (n mod 8) of byte n div 8 of the text
  uint64_t key;
};

uint32_t Bit(uint32_t value, int n) { return (value >> n) & 1U; }
uint32_t Bit(uint64_t value, int n) { return static_cast<uint32_t>((value >> n) & 1U); }

uint32_t ciphernlf(uint32_t x0, uint32_t x1, uint32_t x2, uint32_t x3, uint32_t x4) {
  return Bit(kNonlinearTable, static_cast<int>(16 * x4 + 8 * x3 + 4 * x2 + 2 * x1 + x0));
}

void EncipherRound(CipherState& s) {
  const uint32_t v = s.value;
  const uint32_t feedback =
      ciphernlf(Bit(v, 0), Bit(v, 5), Bit(v, 11), Bit(v, 17), Bit(v, 22)) ^ Bit(v, 13) ^ Bit(v, 23) ^ Bit(s.key, 15);
  s.value = ((v << 1) & kValueMask) | feedback;
  s.key = (s.key << 1) | (s.key >> 63);
}

void DecipherRound(CipherState& s) {
  const uint32_t v = s.value;
  const uint32_t feedback =
      ciphernlf(Bit(v, 1), Bit(v, 6), Bit(v, 12), Bit(v, 18), Bit(v, 23)) ^ Bit(v, 0) ^ Bit(v, 14) ^ Bit(s.key, 0);
  s.value = (v >> 1) | (feedback << 23);
  s.key = (s.key >> 1) | (s.key << 63);
}

uint32_t ReadValue(const char* hexIn) {
  std::array<cardlib::Cell, kValueBytes> bytes{};
  cardlib::PackHexPairs(hexIn, kValueBytes, bytes.data());
  uint32_t value = 0;
  for (int i = kValueBytes - 1; i >= 0; --i) value = (value << 8) | cardlib::LowByte(bytes[static_cast<std::size_t>(i)]);
  return value;
}

void WriteValue(uint32_t value, char* hexOut) {
  for (int i = 0; i < kValueBytes; ++i) {
    char scratch[3];
    cardlib::bytetohex(static_cast<int32_t>((value >> (8 * i)) & 0xFF), scratch);
    hexOut[2 * i] = scratch[0];
    hexOut[2 * i + 1] = scratch[1];
  }
  hexOut[2 * kValueBytes] = '\0';
}

// Only the low 16 bits count, as a signed number; 0 or less runs no round.
int RoundCount(int32_t rounds) { return static_cast<int16_t>(static_cast<uint16_t>(rounds & 0xFFFF)); }

template <typename Round>
int16_t Run(const char* hexIn, char* hexOut, int32_t rounds, Round round) {
  const auto key = LoadCipherKey();
  if (!key) {
    hexOut[0] = '\0';
    return kNoKey;
  }
  CipherState state{ReadValue(hexIn), *key};
  for (int i = 0; i < RoundCount(rounds); ++i) round(state);
  WriteValue(state.value, hexOut);
  return kStatusOk;
}

}  // namespace

int16_t Encipher(const char* hexIn, char* hexOut, int32_t rounds) { return Run(hexIn, hexOut, rounds, EncipherRound); }

int16_t Decipher(const char* hexIn, char* hexOut, int32_t rounds) { return Run(hexIn, hexOut, rounds, DecipherRound); }

}  // namespace vqtm::tmex
