// A connection that keeps what a handler writes to it, and can refuse like a
// client that went away. Used where a handler is driven without a socket.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "service/server/MessageHandler.h"

namespace vqtm::test {

class CapturedConnection : public server::TConnection {
 public:
  void Write(std::string_view bytes) override {
    ++writes;
    if (refuse) throw std::runtime_error("Connection reset by peer");
    written.append(bytes);
  }
  std::string written;
  int writes = 0;
  bool refuse = false;
};

}  // namespace vqtm::test
