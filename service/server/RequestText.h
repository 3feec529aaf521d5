// Turns the bytes of a request into the text the handlers read.
//
// Requests travel as UTF-8 and the service keeps text as UTF-8 inside, so the
// decoding is a check: broken UTF-8 does not reach a handler half-decoded, it
// becomes the empty text as a whole (the handler then logs an empty request
// and sends no reply). A UTF-8 byte-order mark in front only says that the
// text is UTF-8, which every request is: it is dropped, so that what follows
// is read, logged and answered as if it had come without one.
#pragma once

#include <string>
#include <string_view>

namespace vqtm::server {

// True for well-formed UTF-8: no sequence cut short, no byte missing its
// continuation, no stray continuation byte, no overlong form, no surrogate and
// nothing above U+10FFFF.
bool IsWellFormedUtf8(std::string_view bytes);

// The request text: the bytes themselves, less one leading byte-order mark,
// when they are well-formed UTF-8, otherwise the empty text.
std::string DecodeRequestText(std::string_view bytes);

}  // namespace vqtm::server
