// The service's TCP server: one listening socket, one thread per connection,
// one request per connection.
//
// Each connection thread reads up to the request's NUL (at most
// kMaxRequestLength bytes before it), decodes the text, hands it to a fresh
// handler from the factory and closes the connection, whatever happened; a
// failure on one connection is neither shown nor logged and leaves the others
// alone. No time-out applies to a read: a silent client keeps its thread until
// it goes away or the server stops.
//
// Stop closes the listening socket and every open connection and then waits
// for every connection thread to end, so nothing that those threads use (the
// handler factory and whatever the handlers reach) may be freed before Stop
// has returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "service/server/MessageHandler.h"

namespace vqtm::server {

// Listen on every local IPv4 address.
inline constexpr const char* kAllAddresses = "0.0.0.0";

// Length of the queue of connections not yet accepted.
inline constexpr int kListenQueue = 15;

// Stack of every connection thread. The C library keeps the stacks of ended
// threads for new ones only up to 40 MiB in all: with the usual 8 MiB stacks
// that is five, so under load nearly every connection maps a fresh stack and
// unmaps an old one, and each unmapping stops every processor that runs one
// of the server's threads. A request needs a small part of a megabyte, even
// in a sanitizer build, and 40 such stacks stay ready for reuse.
inline constexpr std::size_t kConnectionStackBytes = std::size_t{1} << 20;

class TTcpServer {
 public:
  explicit TTcpServer(THandlerFactory handlerFactory);
  ~TTcpServer();  // stops the server
  TTcpServer(const TTcpServer&) = delete;
  TTcpServer& operator=(const TTcpServer&) = delete;

  // Starts listening; port 0 takes a free port (see LocalPort). Throws
  // std::system_error, its message naming the address and the port, when the
  // address cannot be bound or listened on, or std::system_error when the
  // server's own threads cannot be started; either leaves the server inactive.
  // Does nothing while the server is active.
  void Start(uint16_t port, const std::string& bindAddress = kAllAddresses);

  // Stops listening, closes every open connection and waits for every
  // connection thread to end. Does nothing when the server is not active.
  void Stop();

  bool Active() const;

  // The port the server listens on (0 while inactive).
  uint16_t LocalPort() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace vqtm::server
