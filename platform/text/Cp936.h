// Conversion between the UTF-8 text the service keeps inside and the 8-bit
// code page 936 of the files and requests that the Chinese installations use.
//
// The losses are those of the Windows conversion the service always relied on:
// a character that code page 936 cannot hold becomes one '?', and so does a
// byte sequence that is not valid in the source encoding. Both functions may
// be called from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vqtm::text {

std::string Utf8ToCp936(std::string_view utf8);
std::string Cp936ToUtf8(std::string_view bytes);

}  // namespace vqtm::text
