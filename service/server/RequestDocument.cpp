#include "service/server/RequestDocument.h"

#include <cctype>
#include <charconv>
#include <stdexcept>

#include "platform/text/Cp936.h"

namespace vqtm::server {

namespace {

// Blanks and control characters, the characters a trimmed text loses.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::string Trim(std::string_view value) {
  while (!value.empty() && IsBlankOrControl(value.front())) value.remove_prefix(1);
  while (!value.empty() && IsBlankOrControl(value.back())) value.remove_suffix(1);
  return std::string(value);
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

pugi::xml_node ParseRequest(pugi::xml_document& document, const std::string& request) {
  const pugi::xml_parse_result parsed =
      document.load_buffer(request.data(), request.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) throw std::runtime_error(std::string("request is no XML: ") + parsed.description());
  const pugi::xml_node root = document.document_element();
  if (!root) throw std::runtime_error("request has no root element");
  return root;
}

std::string RequestType(const pugi::xml_node& root) {
  for (const pugi::xml_attribute attribute : root.attributes()) {
    if (SameTextIgnoringCase(attribute.name(), "type")) return Trim(attribute.value());
  }
  return {};
}

std::optional<std::string> OptionalChildText(const pugi::xml_node& root, int position) {
  int index = 0;
  for (const pugi::xml_node child : root.children()) {
    if (child.type() != pugi::node_element) continue;
    if (index++ == position) return std::string(child.text().get());
  }
  return std::nullopt;
}

std::string ChildText(const pugi::xml_node& root, int position) {
  std::optional<std::string> text = OptionalChildText(root, position);
  if (!text) throw std::out_of_range("request has no child at position " + std::to_string(position));
  return *text;
}

std::string InServiceCodePage(const std::string& utf8) { return text::Cp936ToUtf8(text::Utf8ToCp936(utf8)); }

std::optional<int32_t> IntegerValue(std::string_view text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace vqtm::server
