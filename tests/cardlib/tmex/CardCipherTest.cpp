// JiaMi_wqn3 and JieMi_wqn3 through the real library: round trips for a
// table of keys and round counts, agreement with a bit-by-bit model of the
// register, the rounds that count, the key from the installation, and calls
// on several threads at once.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CardExportsTestBase.h"
#include "CardTrace.h"

namespace vqtm::test {
namespace {

using CardCipherTest = CardExportsTest;

// Each key is 16 hex digits, which CipherModel parses into one 64-bit number whose bit n is key
// bit n.
const char* const kKeys[] = {"0123456789ABCDEF", "0000000000000000", "FFFFFFFFFFFFFFFF", "8000000000000001",
                             "DEADBEEFCAFEF00D", "0000000000008000", "5A5A5A5AA5A5A5A5"};

// Each value is three bytes, which fill the 24-bit register.
const char* const kValues[] = {"000000", "FFFFFF", "A1B2C3", "123456", "800001", "0F0F0F", "FEDCBA"};

std::string Encipher(const std::string& hexIn, int32_t rounds) {
  // Six hex characters plus the NUL. The buffer starts zeroed, so the returned string is defined
  // even if the call writes nothing.
  char out[7] = {};
  EXPECT_EQ(JiaMi_wqn3(hexIn.c_str(), out, rounds), 1);
  return out;
}

std::string Decipher(const std::string& hexIn, int32_t rounds) {
  char out[7] = {};
  EXPECT_EQ(JieMi_wqn3(hexIn.c_str(), out, rounds), 1);
  return out;
}

// The register as 24 separate bits, the key bit of each round picked from the
// starting key by its round number: the same cipher, written another way.
class CipherModel {
 public:
  // Hex pair b fills bits 8b to 8b+7, low bit first. For example, the 0x80 of the third pair in
  // "000080" is bit 23, and the 0x20 of the second pair in "002000" is bit 13.
  CipherModel(const std::string& hex, const std::string& keyHex) : key_(std::stoull(keyHex, nullptr, 16)) {
    for (int byte = 0; byte < 3; ++byte) {
      const int value = std::stoi(hex.substr(static_cast<std::size_t>(2 * byte), 2), nullptr, 16);
      for (int bit = 0; bit < 8; ++bit) bits_[static_cast<std::size_t>(8 * byte + bit)] = (value >> bit) & 1;
    }
  }

  // In round i every bit moves up one and bit 23 drops out. Bit 0 then gets the nonlinear function
  // of five taps, XORed with taps 13 and 23 and key bit 15-i.
  std::string Encipher(int rounds) {
    for (int i = 0; i < rounds; ++i) {
      const int fed = Nlf(B(0), B(5), B(11), B(17), B(22)) ^ B(13) ^ B(23) ^ KeyBit(15 - i);
      for (int n = 23; n > 0; --n) Set(n, B(n - 1));
      Set(0, fed);
    }
    return Hex();
  }

  // Each round is the inverse move: bits move down and the fed bit enters at 23, with every tap
  // one higher so it sees what an encipher round read. Encipher round i uses key bit 15-i and
  // decipher round j uses key bit j. So r decipher rounds undo r encipher rounds only when 16-r is
  // a multiple of 64, as with 16, 80 and 144.
  std::string Decipher(int rounds) {
    for (int j = 0; j < rounds; ++j) {
      const int fed = Nlf(B(1), B(6), B(12), B(18), B(23)) ^ B(0) ^ B(14) ^ KeyBit(j);
      for (int n = 0; n < 23; ++n) Set(n, B(n + 1));
      Set(23, fed);
    }
    return Hex();
  }

 private:
  // The five bits form an index from 0 to 31 into the constant, which is read as a 32-entry table
  // of output bits.
  static int Nlf(int x0, int x1, int x2, int x3, int x4) {
    return static_cast<int>((0x3A5C742EU >> (x0 + 2 * x1 + 4 * x2 + 8 * x3 + 16 * x4)) & 1U);
  }
  int B(int n) const { return bits_[static_cast<std::size_t>(n)]; }
  void Set(int n, int value) { bits_[static_cast<std::size_t>(n)] = value; }
  // The index wraps into 0..63, so negative indexes from rounds past 15 work: round 16 of Encipher
  // asks for bit -1 and gets bit 63.
  int KeyBit(int n) const { return static_cast<int>((key_ >> (((n % 64) + 64) % 64)) & 1U); }

  // Each byte is rebuilt low bit first, the reverse of the constructor, and printed as two
  // uppercase digits.
  std::string Hex() const {
    std::string text;
    for (int byte = 0; byte < 3; ++byte) {
      int value = 0;
      for (int bit = 0; bit < 8; ++bit) value |= B(8 * byte + bit) << bit;
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02X", value);
      text += pair;
    }
    return text;
  }

  uint64_t key_;
  std::array<int, 24> bits_{};
};

class CipherKeyTest : public CardExportsTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // This replaces the key set by the CardExportsTest constructor before any test body runs.
  void SetUp() override { installation_.SetCardLibraryValue("CipherKey", GetParam()); }
};

// These counts are the only ones, 16 more than a multiple of 64, for which deciphering undoes
// enciphering with the same count.
TEST_P(CipherKeyTest, SixteenEightyAndOneHundredFortyFourRoundsRoundTrip) {
  for (int32_t rounds : {16, 80, 144}) {
    for (const char* value : kValues) {
      const std::string enciphered = Encipher(value, rounds);
      EXPECT_EQ(Decipher(enciphered, rounds), value) << rounds << " rounds of " << value;
    }
  }
}

TEST_P(CipherKeyTest, AgreesWithTheBitModelForEveryRoundCount) {
  // Counts around 16 and 64 drive the key index below zero and past 63.
  for (int32_t rounds : {1, 2, 15, 16, 17, 24, 63, 64, 65, 80, 144, 200}) {
    for (const char* value : kValues) {
      EXPECT_EQ(Encipher(value, rounds), CipherModel(value, GetParam()).Encipher(rounds))
          << "encipher " << rounds << " rounds of " << value;
      EXPECT_EQ(Decipher(value, rounds), CipherModel(value, GetParam()).Decipher(rounds))
          << "decipher " << rounds << " rounds of " << value;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, CipherKeyTest, ::testing::ValuesIn(kKeys),
                         [](const auto& info) { return std::string("Key") + info.param; });

struct SingleRoundCase {
  const char* key;
  bool encipher;
  const char* in;
  const char* out;
};

class SingleRoundTest : public CardExportsTest, public ::testing::WithParamInterface<SingleRoundCase> {};

// Worked by hand: with a zero register every input of the nonlinear function
// is 0 and its output bit 0 of 0x3A5C742E is 0, so only the linear taps and
// the key bit decide the bit fed in.
TEST_P(SingleRoundTest, OneRoundFeedsTheBitWorkedOutByHand) {
  installation_.SetCardLibraryValue("CipherKey", GetParam().key);
  EXPECT_EQ(GetParam().encipher ? Encipher(GetParam().in, 1) : Decipher(GetParam().in, 1), GetParam().out);
}

// Worked for the last case: deciphering "004000" reads bit 14 as 1, so the fed bit is 1. The bits
// then move down, putting that 1 at bit 13 (0x20 of the second pair) and the fed bit at 23 (0x80
// of the third), which gives "002080".
INSTANTIATE_TEST_SUITE_P(
    HandWorked, SingleRoundTest,
    ::testing::Values(SingleRoundCase{"0000000000008000", true, "000000", "010000"},   // key bit 15
                      SingleRoundCase{"0000000000000000", true, "000000", "000000"},
                      SingleRoundCase{"0000000000000000", true, "000080", "010000"},   // bit 23 out, fed back
                      SingleRoundCase{"0000000000000000", true, "002000", "014000"},   // bit 13 tap
                      SingleRoundCase{"0000000000000001", false, "000000", "000080"},  // key bit 0
                      SingleRoundCase{"0000000000000000", false, "010000", "000080"},  // bit 0 tap
                      SingleRoundCase{"0000000000000001", false, "010000", "000000"},
                      SingleRoundCase{"0000000000000000", false, "004000", "002080"}), // bit 14 tap
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Enciphering uses key bit 15, which is 1 here, and puts a 1 at bit 0. Deciphering uses key bit 0,
// which is 0, so bit 0 as a tap feeds a 1 into bit 23, giving "000080" and not the starting value.
TEST_F(CardCipherTest, OneRoundDoesNotUndoOneRoundWhenKeyBits15And0Differ) {
  installation_.SetCardLibraryValue("CipherKey", "0000000000008000");
  EXPECT_EQ(Encipher("000000", 1), "010000");
  EXPECT_EQ(Decipher("010000", 1), "000080");
}

class NoRoundTest : public CardExportsTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(NoRoundTest, CopiesTheInputInUpperCase) {
  EXPECT_EQ(Encipher("a1b2c3", GetParam()), "A1B2C3");
  EXPECT_EQ(Decipher("a1b2c3", GetParam()), "A1B2C3");
  EXPECT_EQ(Encipher("0F0e0d", GetParam()), "0F0E0D");
}

// In each value the low 16 bits are either 0 or negative as a signed 16-bit number (0x8000,
// 0xFFFF, 0x18000), like -1 and -100, and each must give no round at all.
INSTANTIATE_TEST_SUITE_P(Rounds, NoRoundTest,
                         ::testing::Values(0, -1, -100, 0x8000, 0xFFFF, 0x10000, 0x18000, 0x7FFF0000),
                         [](const auto& info) { return "Rounds" + std::to_string(info.index); });

TEST_F(CardCipherTest, OnlyTheLowSixteenBitsOfTheRoundsCount) {
  // Each value has low 16 bits of 0x0010, so each must act as 16 rounds.
  for (int32_t rounds : {0x10010, 0x7FFF0010, static_cast<int32_t>(0x80000010)}) {
    EXPECT_EQ(Encipher("A1B2C3", rounds), Encipher("A1B2C3", 16)) << std::hex << rounds;
    EXPECT_EQ(Decipher("A1B2C3", rounds), Decipher("A1B2C3", 16)) << std::hex << rounds;
  }
  // This check keeps the loop above from passing when 16 rounds is a plain copy.
  EXPECT_NE(Encipher("A1B2C3", 16), "A1B2C3");
}

TEST_F(CardCipherTest, OtherCharactersPassThroughTheHexRuleAndTheInputStays) {
  const std::string in = "G1g1zz";
  // G and g count 16, pushed out of the byte; Z counts 35.
  EXPECT_EQ(Encipher(in, 0), "010153");
  EXPECT_EQ(in, "G1g1zz");
}

TEST_F(CardCipherTest, OutputIsSixUpperCaseHexCharactersAndANul) {
  for (int32_t rounds : {0, 1, 16, 37, 144}) {
    for (const char* value : kValues) {
      char out[16];
      // The 'x' fill shows exactly which bytes the call wrote: six characters and the NUL.
      std::memset(out, 'x', sizeof out);
      ASSERT_EQ(JiaMi_wqn3(value, out, rounds), 1);
      EXPECT_EQ(out[6], '\0');
      EXPECT_EQ(out[7], 'x') << "wrote past the seventh byte";
      for (int i = 0; i < 6; ++i) EXPECT_TRUE(std::strchr("0123456789ABCDEF", out[i]) != nullptr) << out;
    }
  }
}

TEST_F(CardCipherTest, KeyComesFromTheInstallationOnEveryCall) {
  installation_.SetCardLibraryValue("CipherKey", "0123456789ABCDEF");
  const std::string first = Encipher("A1B2C3", 16);
  // This key differs from the first only in key bit 0 and in letter case. With 16 rounds the last
  // encipher round uses bit 0, so the change must reach the output.
  installation_.SetCardLibraryValue("CipherKey", "0123456789abcdee");
  const std::string second = Encipher("A1B2C3", 16);
  EXPECT_NE(first, second);
  EXPECT_EQ(second, CipherModel("A1B2C3", "0123456789ABCDEE").Encipher(16));
}

struct BadKeyCase {
  const char* name;
  std::optional<std::string> value;
};

class BadCipherKeyTest : public CardExportsTest, public ::testing::WithParamInterface<BadKeyCase> {};

TEST_P(BadCipherKeyTest, AnswersMinus4WithAnEmptyOutput) {
  installation_.SetCardLibraryValue("CipherKey", GetParam().value);
  char out[7];
  // The 'x' fill shows that the call itself cleared out to an empty string.
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(JiaMi_wqn3("A1B2C3", out, 16), -4);
  EXPECT_EQ(out[0], '\0');
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(JieMi_wqn3("A1B2C3", out, 16), -4);
  EXPECT_EQ(out[0], '\0');
}

INSTANTIATE_TEST_SUITE_P(Settings, BadCipherKeyTest,
                         ::testing::Values(BadKeyCase{"Missing", std::nullopt}, BadKeyCase{"Empty", ""},
                                           BadKeyCase{"FifteenDigits", "0123456789ABCDE"},
                                           BadKeyCase{"SeventeenDigits", "0123456789ABCDEF0"},
                                           BadKeyCase{"NotHex", "0123456789ABCDEG"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CardCipherTest, TouchesNoDriver) {
  const Trace trace = Traced([&] {
    Encipher("A1B2C3", 16);
    Decipher("A1B2C3", 16);
  });
  EXPECT_TRUE(trace.empty());
}

TEST_F(CardCipherTest, CallsOnSeveralThreadsAtOnceEachGetTheirOwnAnswer) {
  constexpr int kThreads = 8;
  constexpr int kCallsPerThread = 40;
  // Inputs differ per thread and call: thread 1, call 2 gives 0x10101 + 2·0x3F1 = 0x108E3, printed
  // as "0108E3".
  const auto input = [](int thread, int call) {
    char text[7];
    std::snprintf(text, sizeof text, "%06X", (thread * 0x10101 + call * 0x3F1) & 0xFFFFFF);
    return std::string(text);
  };
  std::vector<std::vector<std::string>> expected(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    for (int c = 0; c < kCallsPerThread; ++c) {
      // Expected answers come from the model with the key the base fixture installs, and they are
      // all computed before any thread starts.
      expected[static_cast<std::size_t>(t)].push_back(CipherModel(input(t, c), kCipherKey).Encipher(80));
    }
  }
  std::vector<std::vector<std::string>> got(kThreads);
  std::vector<int> statusErrors(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread writes only its own slot of got and statusErrors. Both outer vectors are sized
    // beforehand and never resized, so no two threads touch the same element.
    threads.emplace_back([&, t] {
      for (int c = 0; c < kCallsPerThread; ++c) {
        char out[7] = {};
        if (JiaMi_wqn3(input(t, c).c_str(), out, 80) != 1) ++statusErrors[static_cast<std::size_t>(t)];
        got[static_cast<std::size_t>(t)].push_back(out);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(statusErrors[static_cast<std::size_t>(t)], 0);
    EXPECT_EQ(got[static_cast<std::size_t>(t)], expected[static_cast<std::size_t>(t)]) << "thread " << t;
  }
}

}  // namespace
}  // namespace vqtm::test
