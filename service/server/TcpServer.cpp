#include "service/server/TcpServer.h"

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <asio.hpp>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "service/server/FrameReader.h"
#include "service/server/RequestText.h"

namespace vqtm::server {
namespace {

// A handler writes its reply through this; a failed write throws.
class TSocketConnection final : public TConnection {
 public:
  explicit TSocketConnection(int descriptor) : descriptor_(descriptor) {}
  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) throw std::system_error(errno, std::generic_category(), "send");
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }

 private:
  int descriptor_;
};

// The request's bytes, or nothing when the client went away, the read failed
// or the request grew past the limit before its NUL.
std::optional<std::string> ReadRequest(int descriptor) {
  TFrameReader reader;
  std::array<char, 4096> buffer{};
  while (reader.State() == TFrameReader::TState::NeedMore) {
    const ssize_t received = ::recv(descriptor, buffer.data(), buffer.size(), 0);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) return std::nullopt;
    reader.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(received)));
  }
  if (reader.State() != TFrameReader::TState::Complete) return std::nullopt;
  return reader.Request();
}

// Pause before accepting again after a failed accept (out of descriptors,
// for instance), so that the listener does not spin.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(50);

// An accept that failed only for this one connection or found none waiting.
bool AcceptMayGoOn(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED;
}

}  // namespace

// The listener accepts and starts a thread for every connection, as cheaply
// as a thread can be started. Joining the threads of connections that are
// over is left to the connection threads themselves: each one, once its own
// connection is closed, joins those that ended before it and then lists itself
// for the next one (or for Stop) to join. So no thread waits on the accept
// path, no helper thread has to be woken for every connection, and Stop still
// joins every thread. Connections are plain blocking descriptors that the
// listener's event loop never watches, so their traffic does not wake it.
struct TTcpServer::TImpl {
  // One accepted connection and the thread that serves it. `closed` and
  // `thread` change under `mutex`; Stop shuts the descriptor down only while
  // the connection thread has not closed it yet, so a number reused by
  // another open file is never touched.
  struct TEntry {
    TEntry(TImpl& owner, int accepted) : server(owner), descriptor(accepted) {}
    TImpl& server;
    int descriptor;
    bool closed = false;
    pthread_t thread{};
    std::list<TEntry>::iterator self;
  };
  using TEntries = std::list<TEntry>;  // a list, so entries keep their address

  explicit TImpl(THandlerFactory factory) : handlerFactory(std::move(factory)) {
    ::pthread_attr_init(&connectionThread);
    ::pthread_attr_setstacksize(&connectionThread, kConnectionStackBytes);
  }
  ~TImpl() { ::pthread_attr_destroy(&connectionThread); }
  TImpl(const TImpl&) = delete;
  TImpl& operator=(const TImpl&) = delete;

  // Listener thread: takes every connection that waits, then waits again.
  void Accept() {
    acceptor->async_wait(asio::ip::tcp::acceptor::wait_read, [this](std::error_code error) {
      if (error == asio::error::operation_aborted || !acceptor->is_open()) return;
      int failure = 0;
      if (!error) {
        for (;;) {
          const int descriptor = ::accept4(acceptor->native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
          if (descriptor < 0) {
            failure = errno;
            break;
          }
          Launch(descriptor);
        }
      }
      if (!error && AcceptMayGoOn(failure)) {
        Accept();
        return;
      }
      retryTimer.expires_after(kAcceptRetryDelay);
      retryTimer.async_wait([this](std::error_code waitError) {
        if (!waitError && acceptor->is_open()) Accept();
      });
    });
  }

  void Launch(int descriptor) {
    TEntry* entry = nullptr;
    {
      std::lock_guard lock(mutex);
      entry = &running.emplace_back(*this, descriptor);
      entry->self = std::prev(running.end());
    }
    pthread_t thread;
    if (::pthread_create(&thread, &connectionThread, &TImpl::ConnectionThread, entry) != 0) {
      // No thread for this connection: it is closed unanswered, and the
      // server goes on. Closed under the lock, so that Stop never shuts down
      // the number once it is free.
      std::lock_guard lock(mutex);
      ::close(descriptor);
      running.erase(entry->self);
    }
  }

  static void* ConnectionThread(void* entry) {
    TEntry& mine = *static_cast<TEntry*>(entry);
    mine.server.Serve(mine);
    return nullptr;
  }

  // Connection thread: the per-connection work.
  void Serve(TEntry& entry) {
    {
      // Set before the entry can be listed as over, the only place where
      // another thread reads it.
      std::lock_guard lock(mutex);
      entry.thread = ::pthread_self();
    }
    const int descriptor = entry.descriptor;
    try {
      std::unique_ptr<TMessageHandler> handler = handlerFactory ? handlerFactory() : nullptr;
      if (std::optional<std::string> bytes = ReadRequest(descriptor)) {
        const std::string text = DecodeRequestText(*bytes);
        TSocketConnection connection(descriptor);
        if (handler) handler->HandleMessage(connection, text);
      }
    } catch (...) {
      // The connection ends without a reply; the server goes on.
    }
    TEntries earlier;
    bool lastAtStop = false;
    {
      std::lock_guard lock(mutex);
      entry.closed = true;
      // Those over before this one; this one goes after them, so no thread
      // ever waits for a thread that waits for it.
      earlier.splice(earlier.end(), finished);
      finished.splice(finished.end(), running, entry.self);
      lastAtStop = stopping && running.empty();
    }
    // From here on only this thread reaches the descriptor; whoever joins
    // this thread keeps the server alive until this tail is over.
    ::shutdown(descriptor, SHUT_WR);
    ::close(descriptor);
    for (TEntry& over : earlier) ::pthread_join(over.thread, nullptr);
    if (lastAtStop) allOver.notify_all();
  }

  // Closes every connection, waits until every connection thread is over
  // and joins those that nobody has joined yet.
  void StopConnections() {
    TEntries over;
    {
      std::unique_lock lock(mutex);
      for (TEntry& entry : running) {
        if (!entry.closed) ::shutdown(entry.descriptor, SHUT_RDWR);
      }
      stopping = true;
      allOver.wait(lock, [this] { return running.empty(); });
      stopping = false;
      over.splice(over.end(), finished);
    }
    for (TEntry& entry : over) ::pthread_join(entry.thread, nullptr);
  }

  THandlerFactory handlerFactory;
  pthread_attr_t connectionThread;
  asio::io_context io;
  std::optional<asio::ip::tcp::acceptor> acceptor;
  asio::steady_timer retryTimer{io};
  std::thread listener;
  uint16_t localPort = 0;

  std::mutex mutex;
  std::condition_variable allOver;
  bool stopping = false;
  TEntries running;   // served by their thread
  TEntries finished;  // over, thread not joined yet
};

TTcpServer::TTcpServer(THandlerFactory handlerFactory)
    : impl_(std::make_unique<TImpl>(std::move(handlerFactory))) {}

TTcpServer::~TTcpServer() { Stop(); }

void TTcpServer::Start(uint16_t port, const std::string& bindAddress) {
  if (Active()) return;
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(bindAddress), port);
  asio::ip::tcp::acceptor& acceptor = impl_->acceptor.emplace(impl_->io);
  try {
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(kListenQueue);
    // The listener takes connections until none waits.
    acceptor.non_blocking(true);
  } catch (const std::system_error& error) {
    impl_->acceptor.reset();
    // Whoever reads the message has to know which port could not be had.
    throw std::system_error(error.code(),
                            "Could not listen on " + bindAddress + ":" + std::to_string(port));
  } catch (...) {
    impl_->acceptor.reset();
    throw;
  }
  impl_->localPort = acceptor.local_endpoint().port();
  impl_->io.restart();
  impl_->Accept();
  try {
    impl_->listener = std::thread([this] { impl_->io.run(); });
  } catch (...) {
    // No thread for the listener: the server stays inactive.
    impl_->acceptor.reset();
    impl_->localPort = 0;
    throw;
  }
}

void TTcpServer::Stop() {
  if (!Active()) return;
  asio::post(impl_->io, [this] {
    std::error_code ignored;
    impl_->acceptor->close(ignored);
    impl_->retryTimer.cancel();
  });
  impl_->listener.join();
  // Every thread is waited for, however long it takes: the objects its
  // handler reaches are freed by the caller as soon as Stop returns.
  impl_->StopConnections();
  impl_->acceptor.reset();
  impl_->localPort = 0;
}

bool TTcpServer::Active() const { return impl_->listener.joinable(); }

uint16_t TTcpServer::LocalPort() const { return impl_->localPort; }

}  // namespace vqtm::server
