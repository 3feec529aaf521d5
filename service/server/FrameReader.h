// Collects the bytes of one request, up to the NUL byte that ends it.
//
// The hotel system sends one request per connection and marks its end with a
// single 0x00 byte. Anything longer than the server's line limit is refused
// before the NUL arrives, so a client cannot make the service hold an endless
// request in memory. No socket code lives here: the server, the tests and the
// fuzz target all feed it chunks of bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vqtm::server {

// Most bytes a request may hold before its NUL.
inline constexpr std::size_t kMaxRequestLength = 16384;

class TFrameReader {
 public:
  enum class TState { NeedMore, Complete, TooLong };

  // Takes the next bytes received. Bytes after the NUL are ignored, as are any
  // bytes fed once the state is no longer NeedMore.
  TState Feed(std::string_view chunk);

  TState State() const { return state_; }

  // The bytes before the NUL (complete only in state Complete).
  const std::string& Request() const { return request_; }

 private:
  std::string request_;
  TState state_ = TState::NeedMore;
};

}  // namespace vqtm::server
