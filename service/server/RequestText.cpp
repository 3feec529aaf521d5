#include "service/server/RequestText.h"

#include <cstdint>

namespace vqtm::server {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the sequence a lead byte starts, with the range its second byte
// must fall in to rule out overlong forms, surrogates and code points above
// U+10FFFF (the table of well-formed byte sequences of the Unicode standard).
struct LeadRule {
  int length;
  unsigned char secondLow;
  unsigned char secondHigh;
};

LeadRule RuleFor(unsigned char lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

bool IsWellFormedUtf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const LeadRule rule = RuleFor(lead);
    if (rule.length == 0) return false;
    if (rule.length > 1) {
      if (at + rule.length > bytes.size()) return false;
      const auto second = static_cast<unsigned char>(bytes[at + 1]);
      if (second < rule.secondLow || second > rule.secondHigh) return false;
      for (int i = 2; i < rule.length; ++i) {
        if (!IsContinuation(static_cast<unsigned char>(bytes[at + i]))) return false;
      }
    }
    at += rule.length;
  }
  return true;
}

std::string DecodeRequestText(std::string_view bytes) {
  if (!IsWellFormedUtf8(bytes)) return {};
  // XML writers of several platforms put the mark in front by default. Left
  // in, it would not survive the service's 8-bit code page and would stand as
  // text before the document. A mark anywhere else is a character like any.
  if (bytes.starts_with(kUtf8ByteOrderMark)) bytes.remove_prefix(kUtf8ByteOrderMark.size());
  return std::string(bytes);
}

}  // namespace vqtm::server
