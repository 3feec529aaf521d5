#include "service/server/RequestDocument.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

#include "platform/text/Cp936.h"

namespace vqtm::server {

namespace {

// Blanks and control characters, the characters a trimmed text loses.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The reader keeps what stands beside the root element (text, comments,
// processing instructions, a declaration, a document type), so that the
// document level can be checked; white space there it drops.
constexpr unsigned kRequestParsing = pugi::parse_default | pugi::parse_fragment | pugi::parse_declaration |
                                     pugi::parse_doctype | pugi::parse_pi | pugi::parse_comments;

[[noreturn]] void NotADocument(const std::string& reason) {
  throw std::runtime_error("request is no XML document: " + reason);
}

// An XML declaration is one only at the start of the text, named "xml" in
// lower case and giving the version first; anywhere else the reserved name
// makes the text no document. A byte-order mark and white space before it are
// let pass, as hotel systems have always been answered with them.
void CheckDeclaration(const pugi::xml_node& declaration, bool first, std::string_view request) {
  if (request.starts_with("\xEF\xBB\xBF")) request.remove_prefix(3);
  request.remove_prefix(std::min(request.size(), request.find_first_not_of(" \t\r\n")));
  if (!first || !request.starts_with("<?xml") || std::string_view(declaration.name()) != "xml" ||
      std::string_view(declaration.first_attribute().name()) != "version") {
    NotADocument("misplaced or malformed XML declaration");
  }
}

// A well-formed document has exactly one element at its top level; beside it
// only the declaration (first), one document type (before the element),
// comments and processing instructions. Text or character data there, a
// second element or none make the text no document.
void CheckDocumentLevel(const pugi::xml_document& document, std::string_view request) {
  int elements = 0;
  bool doctype = false;
  bool first = true;
  for (const pugi::xml_node node : document.children()) {
    switch (node.type()) {
      case pugi::node_element:
        if (++elements > 1) NotADocument("more than one element at the top level");
        break;
      case pugi::node_declaration:
        CheckDeclaration(node, first, request);
        break;
      case pugi::node_doctype:
        if (doctype || elements > 0) NotADocument("misplaced document type");
        doctype = true;
        break;
      case pugi::node_comment:
      case pugi::node_pi:
        break;
      default:
        NotADocument("text beside the root element");
    }
    first = false;
  }
  if (elements == 0) throw std::runtime_error("request has no root element");
}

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
      document.load_buffer(request.data(), request.size(), kRequestParsing, pugi::encoding_utf8);
  if (!parsed) throw std::runtime_error(std::string("request is no XML: ") + parsed.description());
  CheckDocumentLevel(document, request);
  return document.document_element();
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
