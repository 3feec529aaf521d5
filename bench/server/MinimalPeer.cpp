/*
 * Serves loopback TCP connections with one fixed reply. The constructor binds to port 0, reads the
 * chosen port back and starts Listen on a std::thread. Listen gives each accepted socket to a
 * detached pthread running Serve, which reads up to the NUL, sends the reply, closes and calls
 * Finished. running_, guarded by mutex_, counts the live connection threads. The destructor shuts
 * the listener down to end Listen, joins it, then waits on allDone_ until running_ is zero.
 */
#include "MinimalPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace vqtm::bench {
namespace {

constexpr int kListenQueue = 15;
constexpr std::size_t kMaxRequestLength = 16384;

struct TConnectionStart {
  TMinimalPeer* peer;
  int descriptor;
};

// Reads up to the first NUL; false when the client left or sent too much.
bool ReadToNul(int descriptor) {
  char buffer[4096];
  std::size_t total = 0;
  for (;;) {
    const ssize_t got = ::recv(descriptor, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    // Only the current chunk is searched; anything after the NUL is ignored. total counts the
    // chunks without a NUL, and the read fails once they exceed 16384 bytes.
    if (std::memchr(buffer, '\0', static_cast<std::size_t>(got)) != nullptr) return true;
    total += static_cast<std::size_t>(got);
    if (total > kMaxRequestLength) return false;
  }
}

void SendAll(int descriptor, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // With MSG_NOSIGNAL, a client that has gone makes send return an error instead of raising
    // SIGPIPE; the rest of the reply is then dropped.
    const ssize_t n = ::send(descriptor, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

TMinimalPeer::TMinimalPeer(std::string reply, std::size_t stackBytes)
    : reply_(std::move(reply)), stackBytes_(stackBytes) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  const int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, kListenQueue) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int error = errno;
    if (listener_ >= 0) ::close(listener_);
    throw std::system_error(error, std::generic_category(), "minimal peer");
  }
  // sin_port was left zero, so the kernel picked a free port; getsockname has written it back into
  // address.
  port_ = ntohs(address.sin_port);
  listenThread_ = std::thread(&TMinimalPeer::Listen, this);
}

TMinimalPeer::~TMinimalPeer() {
  // Wakes the blocked accept; the listener then ends.
  ::shutdown(listener_, SHUT_RDWR);
  listenThread_.join();
  ::close(listener_);
  std::unique_lock lock(mutex_);
  // The listener has ended by now, so no new thread can raise running_ while this waits.
  allDone_.wait(lock, [this] { return running_ == 0; });
}

void TMinimalPeer::Listen() {
  pthread_attr_t detached;
  pthread_attr_init(&detached);
  pthread_attr_setdetachstate(&detached, PTHREAD_CREATE_DETACHED);
  if (stackBytes_ != 0) pthread_attr_setstacksize(&detached, stackBytes_);
  for (;;) {
    const int descriptor = ::accept(listener_, nullptr, nullptr);
    if (descriptor < 0) {
      // These two errors are transient, so accept is retried; any other error ends the loop.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;  // shut down by the destructor
    }
    {
      std::lock_guard lock(mutex_);
      // running_ is raised before the thread is created, so the destructor cannot see zero while a
      // connection is still being started.
      ++running_;
    }
    pthread_t thread;
    // The start block is on the heap because the thread outlives this iteration. Serve copies and
    // deletes it; if creation fails, it is deleted here and Finished undoes the count.
    auto* start = new TConnectionStart{this, descriptor};
    if (pthread_create(&thread, &detached, &TMinimalPeer::Serve, start) != 0) {
      delete start;
      ::close(descriptor);
      Finished();
    }
  }
  pthread_attr_destroy(&detached);
}

void* TMinimalPeer::Serve(void* argument) {
  const TConnectionStart start = *static_cast<TConnectionStart*>(argument);
  delete static_cast<TConnectionStart*>(argument);
  if (ReadToNul(start.descriptor)) SendAll(start.descriptor, start.peer->reply_);
  ::close(start.descriptor);
  start.peer->Finished();
  return nullptr;
}

void TMinimalPeer::Finished() {
  // Notified under the lock: the destructor cannot return (and free the
  // condition variable) before this thread has let go of both.
  std::lock_guard lock(mutex_);
  --running_;
  allDone_.notify_all();
}

}  // namespace vqtm::bench
