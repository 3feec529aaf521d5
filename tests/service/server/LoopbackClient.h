// A plain blocking TCP client on 127.0.0.1 for the server tests: send bytes,
// read until the server closes. Every wait has a generous limit so that a
// fault shows as a failed test, not as a hung one.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vqtm::test {

inline constexpr auto kNetworkWaitLimit = std::chrono::seconds(60);

class LoopbackClient {
 public:
  explicit LoopbackClient(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // A server that accepts nothing more leaves connect waiting in the
    // kernel's retries; the limit turns that into a failed connection.
    const timeval limit{std::chrono::duration_cast<std::chrono::seconds>(kNetworkWaitLimit).count(), 0};
    if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~LoopbackClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  bool Connected() const { return connected_; }

  // Sends every byte; false when the connection refused some.
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // Tells the server that nothing more will come (a half close).
  void CloseSending() { ::shutdown(fd_, SHUT_WR); }

  // Everything the server sends until it closes the connection; nothing when
  // it neither closes nor sends within the limit.
  std::optional<std::string> ReceiveUntilClosed(std::chrono::milliseconds limit = kNetworkWaitLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    return ReceiveUntilClosedWhile([deadline] { return std::chrono::steady_clock::now() < deadline; });
  }

  // The same with a guard of the caller's: `keepWaiting` is asked at the
  // start and again whenever a second passes without a byte; the wait ends
  // with nothing once it answers false.
  std::optional<std::string> ReceiveUntilClosedWhile(const std::function<bool()>& keepWaiting) {
    std::string received;
    for (;;) {
      if (!keepWaiting()) return std::nullopt;
      pollfd waiting{fd_, POLLIN, 0};
      const int ready = ::poll(&waiting, 1, 1000);
      if (ready < 0 && errno != EINTR) return std::nullopt;
      if (ready <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return received;  // closed (or reset) by the server
      received.append(buffer, static_cast<std::size_t>(got));
    }
  }

  // True when nothing arrives and the connection stays open for `span`.
  bool StaysOpenFor(std::chrono::milliseconds span) {
    pollfd waiting{fd_, POLLIN, 0};
    return ::poll(&waiting, 1, static_cast<int>(span.count())) == 0;
  }

  // Sends a request with its NUL and returns what came back before the close.
  static std::optional<std::string> Exchange(uint16_t port, std::string_view request) {
    LoopbackClient client(port);
    if (!client.Connected()) return std::nullopt;
    std::string framed(request);
    framed.push_back('\0');
    if (!client.Send(framed)) return std::nullopt;
    return client.ReceiveUntilClosed();
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

}  // namespace vqtm::test
