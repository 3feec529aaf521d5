// Reading a request document the way every interface mode reads it: the
// root element of UTF-8 XML, its attribute `type`, and the texts of its child
// elements taken by position (names are never looked at).
#pragma once

#include <cstdint>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace vqtm::server {

// `value` without the blanks and control characters around it.
std::string Trim(std::string_view value);

// Equal texts when ASCII letters are compared without regard to case.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

// The parsed request's root element; throws for text that is not one
// well-formed XML document: no XML, no root element, or text or a second
// element beside the root (the connection then ends without a reply). A
// declaration at the start, a document type, comments, processing
// instructions and white space around the root are part of a document.
pugi::xml_node ParseRequest(pugi::xml_document& document, const std::string& request);

// The operation a request names: its root's attribute `type` (name matched
// without regard to case), without surrounding blanks and control characters.
// Empty when the attribute is missing.
std::string RequestType(const pugi::xml_node& root);

// The text of the root's child element at `position` (counting from 0,
// comments and other non-element nodes skipped); nothing when there are fewer.
std::optional<std::string> OptionalChildText(const pugi::xml_node& root, int position);

// As OptionalChildText, but a missing child throws.
std::string ChildText(const pugi::xml_node& root, int position);

// The text as the service's 8-bit code page holds it: characters that code
// page 936 lacks become '?'.
std::string InServiceCodePage(const std::string& utf8);

// A whole 32-bit decimal integer: an optional minus sign and digits only,
// nothing else around them.
std::optional<int32_t> IntegerValue(std::string_view text);

}  // namespace vqtm::server
