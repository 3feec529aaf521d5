#include "service/server/TcpServer.h"

#include <sys/socket.h>

#include <array>
#include <asio.hpp>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "service/server/FrameReader.h"
#include "service/server/RequestText.h"

namespace vqtm::server {
namespace {

// A handler writes its reply through this; a failed write throws.
class TSocketConnection final : public TConnection {
 public:
  explicit TSocketConnection(asio::ip::tcp::socket& socket) : socket_(socket) {}
  void Write(std::string_view bytes) override { asio::write(socket_, asio::buffer(bytes.data(), bytes.size())); }

 private:
  asio::ip::tcp::socket& socket_;
};

// The request's bytes, or nothing when the client went away, the read failed
// or the request grew past the limit before its NUL.
std::optional<std::string> ReadRequest(asio::ip::tcp::socket& socket) {
  TFrameReader reader;
  std::array<char, 4096> buffer{};
  while (reader.State() == TFrameReader::TState::NeedMore) {
    std::error_code error;
    const std::size_t received = socket.read_some(asio::buffer(buffer), error);
    if (error) return std::nullopt;
    reader.Feed(std::string_view(buffer.data(), received));
  }
  if (reader.State() != TFrameReader::TState::Complete) return std::nullopt;
  return reader.Request();
}

// Pause before accepting again after a failed accept (out of descriptors,
// for instance), so that the listener does not spin.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(50);

}  // namespace

// Three kinds of thread share the work, so that accepting never waits for a
// thread to be created or joined: the listener only accepts and hands each
// socket over; the supervisor starts a thread for every handed socket and
// joins the threads of connections that are over; the connection threads
// serve one request each.
struct TTcpServer::TImpl {
  // One accepted connection and the thread that serves it. `closed` changes
  // under `mutex`; Stop shuts the descriptor down only while the connection
  // thread has not closed it yet, so a number reused by another open file is
  // never touched.
  struct TEntry {
    explicit TEntry(asio::ip::tcp::socket accepted)
        : socket(std::move(accepted)), descriptor(socket.native_handle()) {}
    asio::ip::tcp::socket socket;
    int descriptor;
    bool closed = false;
    std::thread thread;
  };
  using TEntries = std::list<TEntry>;  // a list, so entries keep their address

  explicit TImpl(THandlerFactory factory) : handlerFactory(std::move(factory)) {}

  // Listener thread.
  void Accept() {
    acceptor->async_accept([this](std::error_code error, asio::ip::tcp::socket socket) {
      if (error == asio::error::operation_aborted || !acceptor->is_open()) return;
      if (!error) {
        HandOver(std::move(socket));
        Accept();
        return;
      }
      retryTimer.expires_after(kAcceptRetryDelay);
      retryTimer.async_wait([this](std::error_code waitError) {
        if (!waitError && acceptor->is_open()) Accept();
      });
    });
  }

  void HandOver(asio::ip::tcp::socket socket) {
    {
      std::lock_guard lock(mutex);
      accepted.push_back(std::move(socket));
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
      std::vector<asio::ip::tcp::socket> toServe = std::move(accepted);
      accepted.clear();
      TEntries over;
      over.splice(over.end(), finished);
      lock.unlock();
      // New connections first: a join may wait for the last steps of a thread.
      for (asio::ip::tcp::socket& socket : toServe) Launch(std::move(socket));
      toServe.clear();
      for (TEntry& entry : over) entry.thread.join();
      over.clear();
      lock.lock();
      if (stopping && accepted.empty() && running.empty() && finished.empty()) return;
    }
  }

  void Launch(asio::ip::tcp::socket socket) {
    TEntries::iterator entry;
    {
      std::lock_guard lock(mutex);
      // Stop has already closed the connections it knows of: this one is
      // closed unanswered.
      if (stopping) return;
      entry = running.emplace(running.end(), std::move(socket));
    }
    std::thread thread;
    try {
      thread = std::thread(&TImpl::Serve, this, entry);
    } catch (...) {
      // No thread for this connection: it is closed unanswered, and the
      // server goes on. Closed under the lock, so that Stop never shuts down
      // the number once it is free.
      std::lock_guard lock(mutex);
      running.erase(entry);
      return;
    }
    // The thread may be over already; it is joined only by this supervisor,
    // after this.
    std::lock_guard lock(mutex);
    entry->thread = std::move(thread);
  }

  // Connection thread: the per-connection work.
  void Serve(TEntries::iterator entry) {
    asio::ip::tcp::socket& socket = entry->socket;
    try {
      std::unique_ptr<TMessageHandler> handler = handlerFactory ? handlerFactory() : nullptr;
      if (std::optional<std::string> bytes = ReadRequest(socket)) {
        const std::string text = DecodeRequestText(*bytes);
        TSocketConnection connection(socket);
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
    // From here on only this thread reaches the socket; the supervisor joins
    // the thread, so the server outlives this tail.
    std::error_code ignored;
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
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
  asio::io_context io;
  std::optional<asio::ip::tcp::acceptor> acceptor;
  asio::steady_timer retryTimer{io};
  std::thread listener;
  std::thread supervisor;
  uint16_t localPort = 0;

  std::mutex mutex;
  std::condition_variable supervisorWake;
  bool stopping = false;
  std::vector<asio::ip::tcp::socket> accepted;  // handed over, no thread yet
  TEntries running;                             // served by their thread
  TEntries finished;                            // over, thread not joined yet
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
