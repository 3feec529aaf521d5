// The yardstick for the service's TCP server: the least a server of the same
// model can do. A thread for every accepted connection, a listen queue of 15,
// a read up to the NUL, one fixed reply, close; no parsing, no log, no
// handler. Whatever the service spends beyond this is its own.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace vqtm::bench {

class TMinimalPeer {
 public:
  // Listens on 127.0.0.1 at a free port and answers every request with
  // `reply`; connection threads get `stackBytes` of stack, the system's
  // default when 0.
  explicit TMinimalPeer(std::string reply, std::size_t stackBytes = 0);
  // Stops listening and waits for every connection thread to end.
  ~TMinimalPeer();
  TMinimalPeer(const TMinimalPeer&) = delete;
  TMinimalPeer& operator=(const TMinimalPeer&) = delete;

  uint16_t Port() const { return port_; }

 private:
  void Listen();
  static void* Serve(void* self_and_descriptor);
  void Finished();

  std::string reply_;
  std::size_t stackBytes_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread listenThread_;
  std::mutex mutex_;
  std::condition_variable allDone_;
  int running_ = 0;
};

}  // namespace vqtm::bench
