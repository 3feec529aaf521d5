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
#include <vector>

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

// Three kinds of thread share the work, so that accepting never waits for a
// thread to be created or joined: the listener only accepts and hands each
// connection over; the supervisor starts a thread for every connection handed
// over and joins the threads of connections that are over; the connection
// threads serve one request each. Connections are plain blocking descriptors
// that the listener's event loop never watches, so their traffic does not
// wake it.
struct TTcpServer::TImpl {
  // One accepted connection and the thread that serves it. `closed` changes
  // under `mutex`; Stop shuts the descriptor down only while the connection
  // thread has not closed it yet, so a number reused by another open file is
  // never touched.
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
          HandOver(descriptor);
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

  void HandOver(int descriptor) {
    {
      std::lock_guard lock(mutex);
      accepted.push_back(descriptor);
    }
    supervisorWake.notify_one();
  }

  // Supervisor thread: runs from Start until Stop has closed every
  // connection and every connection thread has been joined.
  void Supervise() {
    std::unique_lock lock(mutex);
    for (;;) {
      supervisorWake.wait(lock, [this] {
        return !accepted.empty() || !finished.empty() || (stopping && running.empty());
      });
      std::vector<int> toServe;
      toServe.swap(accepted);
      TEntries over;
      over.splice(over.end(), finished);
      lock.unlock();
      // New connections first: a join may wait for the last steps of a thread.
      for (int descriptor : toServe) Launch(descriptor);
      for (TEntry& entry : over) ::pthread_join(entry.thread, nullptr);
      over.clear();
      lock.lock();
      if (stopping && accepted.empty() && running.empty() && finished.empty()) return;
    }
  }

  void Launch(int descriptor) {
    TEntries::iterator entry;
    {
      std::lock_guard lock(mutex);
      if (stopping) {
        // Stop has already closed the connections it knows of: this one is
        // closed unanswered.
        ::close(descriptor);
        return;
      }
      entry = running.emplace(running.end(), *this, descriptor);
      entry->self = entry;
    }
    pthread_t thread;
    if (::pthread_create(&thread, &connectionThread, &TImpl::ConnectionThread, &*entry) != 0) {
      // No thread for this connection: it is closed unanswered, and the
      // server goes on. Closed under the lock, so that Stop never shuts down
      // the number once it is free.
      std::lock_guard lock(mutex);
      ::close(descriptor);
      running.erase(entry);
      return;
    }
    // The thread may be over already; it is joined only by this supervisor,
    // after this.
    std::lock_guard lock(mutex);
    entry->thread = thread;
  }

  static void* ConnectionThread(void* entry) {
    TEntry& mine = *static_cast<TEntry*>(entry);
    mine.server.Serve(mine.self);
    return nullptr;
  }

  // Connection thread: the per-connection work.
  void Serve(TEntries::iterator entry) {
    const int descriptor = entry->descriptor;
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
    {
      std::lock_guard lock(mutex);
      entry->closed = true;
      finished.splice(finished.end(), running, entry);
    }
    // From here on only this thread reaches the descriptor; the supervisor
    // joins the thread, so the server outlives this tail.
    ::shutdown(descriptor, SHUT_WR);
    ::close(descriptor);
    supervisorWake.notify_one();
  }

  // Closes every connection the server serves and lets the supervisor end
  // once their threads are over.
  void BeginStop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
      for (TEntry& entry : running) {
        if (!entry.closed) ::shutdown(entry.descriptor, SHUT_RDWR);
      }
    }
    supervisorWake.notify_one();
  }

  THandlerFactory handlerFactory;
  pthread_attr_t connectionThread;
  asio::io_context io;
  std::optional<asio::ip::tcp::acceptor> acceptor;
  asio::steady_timer retryTimer{io};
  std::thread listener;
  std::thread supervisor;
  uint16_t localPort = 0;

  std::mutex mutex;
  std::condition_variable supervisorWake;
  bool stopping = false;
  std::vector<int> accepted;  // handed over, no thread yet
  TEntries running;           // served by their thread
  TEntries finished;          // over, thread not joined yet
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
  impl_->stopping = false;
  try {
    impl_->supervisor = std::thread([this] { impl_->Supervise(); });
    impl_->io.restart();
    impl_->Accept();
    impl_->listener = std::thread([this] { impl_->io.run(); });
  } catch (...) {
    // No thread for the supervisor or the listener: the server stays inactive.
    if (impl_->supervisor.joinable()) {
      impl_->BeginStop();
      impl_->supervisor.join();
    }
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
  impl_->BeginStop();
  // Every thread is waited for, however long it takes: the objects its
  // handler reaches are freed by the caller as soon as Stop returns.
  impl_->supervisor.join();
  impl_->acceptor.reset();
  impl_->localPort = 0;
}

bool TTcpServer::Active() const { return impl_->listener.joinable(); }

uint16_t TTcpServer::LocalPort() const { return impl_->localPort; }

}  // namespace vqtm::server
