// Small needs of the tests that run the service: a free TCP port, a port
// held without a listener, a port taken by someone else, and a file's bytes.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vqtm::test {

inline std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A port of the loopback address bound here and never listened on: a client
// is refused at once, and no other program can take the port while the
// object lives.
class BoundLoopbackPort {
 public:
  BoundLoopbackPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~BoundLoopbackPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  BoundLoopbackPort(const BoundLoopbackPort&) = delete;
  BoundLoopbackPort& operator=(const BoundLoopbackPort&) = delete;

  // 0 when no port could be bound.
  uint16_t Port() const { return port_; }

 private:
  int fd_;
  uint16_t port_ = 0;
};

// A TCP port on which nothing listens right now.
inline uint16_t FreePort() { return BoundLoopbackPort().Port(); }

// Another program listening on a port of the loopback address, for as long
// as the object lives: the service cannot listen on that port.
class LoopbackListener {
 public:
  explicit LoopbackListener(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 1) == 0;
  }
  ~LoopbackListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  bool Listening() const { return listening_; }

 private:
  int fd_;
  bool listening_ = false;
};

}  // namespace vqtm::test
