// Runs every input kept under tests/fuzz_corpus through a fuzz target, in the
// ordinary builds (normal, AddressSanitizer, ThreadSanitizer): inputs that once
// crashed or broke a promise stay fixed. A target aborts on a broken promise,
// which fails this test as a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> KeptInputs() {
  std::vector<std::filesystem::path> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(VQTM_FUZZ_CORPUS)) {
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

TEST(FuzzCorpus, EveryKeptInputRunsCleanly) {
  const std::vector<std::filesystem::path> inputs = KeptInputs();
  ASSERT_FALSE(inputs.empty()) << "no inputs in " << VQTM_FUZZ_CORPUS;
  for (const std::filesystem::path& input : inputs) {
    SCOPED_TRACE(input.filename().string());
    std::ifstream in(input, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  }
}

}  // namespace
