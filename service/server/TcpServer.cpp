#include "service/server/TcpServer.h"

#include <sys/socket.h>

#include <array>
#include <asio.hpp>
#include <chrono>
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

struct TTcpServer::TImpl {
  // One accepted connection and the thread that serves it. `closed` and
  // `finished` change under `mutex`; the descriptor is shut down by Stop only
  // while the connection thread has not closed it yet, so a number reused by
  // another open file is never touched.
  struct TEntry {
    int descriptor = -1;
    bool closed = false;
    bool finished = false;
    std::thread thread;
  };

  explicit TImpl(THandlerFactory factory) : handlerFactory(std::move(factory)) {}

  void Accept() {
    acceptor->async_accept([this](std::error_code error, asio::ip::tcp::socket socket) {
      if (error == asio::error::operation_aborted || !acceptor->is_open()) return;
      ReapFinished();
      if (!error) {
        Launch(std::move(socket));
        Accept();
        return;
      }
      retryTimer.expires_after(kAcceptRetryDelay);
      retryTimer.async_wait([this](std::error_code waitError) {
        if (!waitError && acceptor->is_open()) Accept();
      });
    });
  }

  void Launch(asio::ip::tcp::socket socket) {
    std::lock_guard lock(mutex);
    bool listed = false;
    try {
      TEntry& entry = entries.emplace_back();
      listed = true;
      entry.descriptor = socket.native_handle();
      entry.thread = std::thread(&TImpl::Serve, this, std::move(socket), &entry);
    } catch (...) {
      // No thread (or no memory) for this connection: it is closed
      // unanswered, and the listener goes on.
      if (listed) entries.pop_back();
    }
  }

  // The per-connection work; runs on the connection's own thread.
  void Serve(asio::ip::tcp::socket socket, TEntry* entry) {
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
    std::lock_guard lock(mutex);
    std::error_code ignored;
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
    entry->closed = true;
    entry->finished = true;
  }

  // Joins the threads of connections that are over; runs on the listener.
  void ReapFinished() {
    std::list<TEntry> over;
    {
      std::lock_guard lock(mutex);
      for (auto it = entries.begin(); it != entries.end();) {
        auto next = std::next(it);
        if (it->finished) over.splice(over.end(), entries, it);
        it = next;
      }
    }
    for (TEntry& entry : over) entry.thread.join();
  }

  void CloseOpenConnections() {
    std::lock_guard lock(mutex);
    for (TEntry& entry : entries) {
      if (!entry.closed) ::shutdown(entry.descriptor, SHUT_RDWR);
    }
  }

  THandlerFactory handlerFactory;
  asio::io_context io;
  std::optional<asio::ip::tcp::acceptor> acceptor;
  asio::steady_timer retryTimer{io};
  std::thread listener;
  uint16_t localPort = 0;
  std::mutex mutex;
  std::list<TEntry> entries;  // a list, so entries keep their address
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
  impl_->listener = std::thread([this] { impl_->io.run(); });
}

void TTcpServer::Stop() {
  if (!Active()) return;
  asio::post(impl_->io, [this] {
    std::error_code ignored;
    impl_->acceptor->close(ignored);
    impl_->retryTimer.cancel();
  });
  impl_->listener.join();
  impl_->CloseOpenConnections();
  // Every thread is waited for, however long it takes: the objects its
  // handler reaches are freed by the caller as soon as Stop returns.
  for (TImpl::TEntry& entry : impl_->entries) entry.thread.join();
  impl_->entries.clear();
  impl_->acceptor.reset();
  impl_->localPort = 0;
}

bool TTcpServer::Active() const { return impl_->listener.joinable(); }

uint16_t TTcpServer::LocalPort() const { return impl_->localPort; }

}  // namespace vqtm::server
