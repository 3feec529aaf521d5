// What the fuzz targets share: a reader that takes the fuzzer's bytes apart
// into settings and payload, and the check that stops a run when a property
// the service promises does not hold.
//
// A failed check aborts, so libFuzzer keeps the input as a crash and the
// corpus replay test fails on it the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace vqtm::fuzz {

// Reads settings from the front of the input; once the bytes run out every
// read gives zero, so a short input is still a complete case.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

  int32_t Int32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | Byte();
    return static_cast<int32_t>(value);
  }

  // Up to `count` bytes; fewer when the input ends first.
  std::string_view Bytes(std::size_t count) {
    const std::size_t taken = count < size_ - at_ ? count : size_ - at_;
    const std::string_view bytes(reinterpret_cast<const char*>(data_ + at_), taken);
    at_ += taken;
    return bytes;
  }

  // Everything not read yet.
  std::string_view Rest() { return Bytes(size_ - at_); }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

[[noreturn]] inline void CheckFailed(const char* condition, const char* file, int line, std::string_view context) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  if (!context.empty()) std::fprintf(stderr, "  with: %.*s\n", static_cast<int>(context.size()), context.data());
  std::abort();
}

}  // namespace vqtm::fuzz

// Aborts with the condition and a piece of context (the reply, say) when the
// condition is false.
#define VQTM_FUZZ_CHECK(condition, context)                                            \
  do {                                                                                 \
    if (!(condition)) ::vqtm::fuzz::CheckFailed(#condition, __FILE__, __LINE__, (context)); \
  } while (false)
