// What the TCP server needs of a request handler, and what a handler needs of
// the connection it answers on.
//
// The server runs one handler per connection, on the connection's own thread:
// it creates the handler of the current interface mode, reads the request up
// to its NUL, gives the decoded text to HandleMessage, frees the handler and
// closes the connection. A handler that throws ends the connection without a
// reply. Tests and fuzzers drive handlers through a connection of their own
// that keeps the bytes written to it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vqtm::server {

class TConnection {
 public:
  virtual ~TConnection() = default;
  // Sends the bytes as one block; throws when the peer is gone.
  virtual void Write(std::string_view bytes) = 0;
};

class TMessageHandler {
 public:
  virtual ~TMessageHandler() = default;
  // Runs the whole request; the reply, if any, goes to `connection`.
  virtual void HandleMessage(TConnection& connection, const std::string& request) = 0;
};

// Makes the handler for one connection; may answer nothing when the mode has
// no handler, in which case the connection is closed unanswered.
using THandlerFactory = std::function<std::unique_ptr<TMessageHandler>()>;

}  // namespace vqtm::server
