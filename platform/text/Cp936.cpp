#include "platform/text/Cp936.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace vqtm::text {
namespace {

// One conversion descriptor per thread and direction: iconv_t keeps shift
// state and must not be shared, and opening one per call costs more than the
// conversion of a log line.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(Open(to, from)) {}
  ~Converter() { ::iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts `in`; `skipBad` tells how many input bytes make up the
  // character that could not be converted, which is replaced by one '?'.
  template <typename SkipBad>
  std::string Convert(std::string_view in, SkipBad skipBad) {
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.reserve(in.size() * 2 + 4);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buffer[1024];
    while (srcLeft > 0) {
      char* dst = buffer;
      size_t dstLeft = sizeof buffer;
      const size_t rc = ::iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      const int error = errno;
      out.append(buffer, static_cast<size_t>(dst - buffer));
      if (rc != static_cast<size_t>(-1)) break;
      if (error == E2BIG) continue;
      // EILSEQ (not convertible or malformed) or EINVAL (cut short at the end).
      const size_t bad = std::min(srcLeft, std::max<size_t>(1, skipBad(std::string_view(src, srcLeft))));
      out.push_back('?');
      src += bad;
      srcLeft -= bad;
    }
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    ::iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    return out;
  }

 private:
  static iconv_t Open(const char* to, const char* from) {
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("no conversion from ") + from + " to " + to);
    }
    return cd;
  }

  iconv_t cd_;
};

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the UTF-8 character at the start of `text`, or 1 for a byte
// that cannot start one, so that each stray byte gives its own '?'.
size_t Utf8CharLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  size_t length = 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  size_t valid = 1;
  while (valid < length && valid < text.size() && IsContinuation(static_cast<unsigned char>(text[valid]))) {
    ++valid;
  }
  return valid;
}

// A code page 936 lead byte (0x81..0xFE) swallows the byte after it unless
// that byte cannot be a trail byte; anything else is a single bad byte.
size_t Cp936CharLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead >= 0x81 && lead <= 0xFE && text.size() > 1) {
    const auto trail = static_cast<unsigned char>(text[1]);
    if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) return 2;
  }
  return 1;
}

}  // namespace

std::string Utf8ToCp936(std::string_view utf8) {
  thread_local Converter converter("CP936", "UTF-8");
  return converter.Convert(utf8, Utf8CharLength);
}

std::string Cp936ToUtf8(std::string_view bytes) {
  thread_local Converter converter("UTF-8", "CP936");
  return converter.Convert(bytes, Cp936CharLength);
}

}  // namespace vqtm::text
