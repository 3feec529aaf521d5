#include "service/server/TcpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "service/server/FrameReader.h"
#include "service/server/LoopbackClient.h"

namespace vqtm::server {
namespace {

using test::LoopbackClient;
using namespace std::chrono_literals;

// What the handlers of one server saw; shared by every connection thread.
struct Observed {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> requests;
  int created = 0;
  int destroyed = 0;

  void Record(const std::string& request) {
    std::lock_guard lock(mutex);
    requests.push_back(request);
    changed.notify_all();
  }
  std::vector<std::string> Requests() {
    std::lock_guard lock(mutex);
    return requests;
  }
};

// Answers "re:" + the request + NUL, or throws for the request "throw".
class EchoHandler : public TMessageHandler {
 public:
  explicit EchoHandler(Observed& observed) : observed_(observed) {
    std::lock_guard lock(observed_.mutex);
    ++observed_.created;
  }
  ~EchoHandler() override {
    std::lock_guard lock(observed_.mutex);
    ++observed_.destroyed;
  }
  void HandleMessage(TConnection& connection, const std::string& request) override {
    observed_.Record(request);
    if (request == "throw") throw std::runtime_error("bad request");
    connection.Write("re:" + request + std::string(1, '\0'));
  }

 private:
  Observed& observed_;
};

class TcpServerTest : public ::testing::Test {
 protected:
  void StartEcho() {
    server_ = std::make_unique<TTcpServer>([this] { return std::make_unique<EchoHandler>(observed_); });
    server_->Start(0, "127.0.0.1");
    ASSERT_TRUE(server_->Active());
    port_ = server_->LocalPort();
    ASSERT_NE(port_, 0);
  }

  Observed observed_;
  std::unique_ptr<TTcpServer> server_;
  uint16_t port_ = 0;
};

TEST_F(TcpServerTest, AnswersOneRequestAndClosesTheConnection) {
  StartEcho();
  LoopbackClient client(port_);
  ASSERT_TRUE(client.Connected());
  // A second request on the same connection is never read.
  ASSERT_TRUE(client.Send(std::string("<first/>\0<second/>\0", 20)));
  EXPECT_EQ(client.ReceiveUntilClosed(), std::string("re:<first/>\0", 12));
  EXPECT_EQ(observed_.Requests(), std::vector<std::string>{"<first/>"});
}

TEST_F(TcpServerTest, AcceptsTheLongestRequestAndRefusesOneByteMore) {
  StartEcho();
  const std::string longest(kMaxRequestLength, 'a');
  EXPECT_EQ(LoopbackClient::Exchange(port_, longest), "re:" + longest + std::string(1, '\0'));
  EXPECT_EQ(LoopbackClient::Exchange(port_, longest + "a"), "");
  EXPECT_EQ(observed_.Requests(), std::vector<std::string>{longest});
}

TEST_F(TcpServerTest, BrokenUtf8ReachesTheHandlerAsEmptyText) {
  StartEcho();
  EXPECT_EQ(LoopbackClient::Exchange(port_, "<a>\xE5" "A</a>"), std::string("re:\0", 4));
  EXPECT_EQ(LoopbackClient::Exchange(port_, "<a>\xE5\xBC\xA0</a>"), std::string("re:<a>\xE5\xBC\xA0</a>\0", 14));
  EXPECT_EQ(observed_.Requests(), (std::vector<std::string>{"", "<a>张</a>"}));
}

TEST_F(TcpServerTest, ClientLeavingBeforeTheNulReachesNoHandler) {
  StartEcho();
  {
    LoopbackClient client(port_);
    ASSERT_TRUE(client.Send("<no end"));
  }
  // The next request is served, and only it reached a handler.
  EXPECT_EQ(LoopbackClient::Exchange(port_, "next"), std::string("re:next\0", 8));
  EXPECT_EQ(observed_.Requests(), std::vector<std::string>{"next"});
}

TEST_F(TcpServerTest, FailingHandlerEndsItsConnectionWithoutReplyAndServingGoesOn) {
  StartEcho();
  EXPECT_EQ(LoopbackClient::Exchange(port_, "throw"), "");
  EXPECT_EQ(LoopbackClient::Exchange(port_, "after"), std::string("re:after\0", 9));
  server_->Stop();
  std::lock_guard lock(observed_.mutex);
  EXPECT_EQ(observed_.created, 2);
  EXPECT_EQ(observed_.destroyed, 2);
}

TEST_F(TcpServerTest, ModeWithoutHandlerClosesConnectionsUnanswered) {
  TTcpServer server([] { return std::unique_ptr<TMessageHandler>(); });
  server.Start(0, "127.0.0.1");
  EXPECT_EQ(LoopbackClient::Exchange(server.LocalPort(), "<a/>"), "");
}

TEST_F(TcpServerTest, SilentClientKeepsItsConnectionOpen) {
  StartEcho();
  LoopbackClient silent(port_);
  ASSERT_TRUE(silent.Connected());
  // No read time-out applies; the span only gives one the time to show.
  EXPECT_TRUE(silent.StaysOpenFor(300ms));
  // Other clients are served meanwhile.
  EXPECT_EQ(LoopbackClient::Exchange(port_, "x"), std::string("re:x\0", 5));
}

// Every handler waits until all of them have their request: only possible when
// each connection runs on a thread of its own.
TEST_F(TcpServerTest, ServesConnectionsOnThreadsOfTheirOwn) {
  constexpr int kClients = 20;
  std::mutex mutex;
  std::condition_variable allHere;
  int arrived = 0;
  class GatheringHandler : public TMessageHandler {
   public:
    GatheringHandler(std::mutex& m, std::condition_variable& cv, int& n) : m_(m), cv_(cv), n_(n) {}
    void HandleMessage(TConnection& connection, const std::string& request) override {
      std::unique_lock lock(m_);
      ++n_;
      cv_.notify_all();
      // The limit only turns a server that serves one at a time into a failure.
      const bool all = cv_.wait_for(lock, test::kNetworkWaitLimit, [&] { return n_ >= kClients; });
      connection.Write((all ? "all:" : "alone:") + request + std::string(1, '\0'));
    }

   private:
    std::mutex& m_;
    std::condition_variable& cv_;
    int& n_;
  };
  TTcpServer server([&] { return std::make_unique<GatheringHandler>(mutex, allHere, arrived); });
  server.Start(0, "127.0.0.1");
  std::vector<std::future<std::optional<std::string>>> replies;
  for (int i = 0; i < kClients; ++i) {
    replies.push_back(std::async(std::launch::async, [&, i] {
      return LoopbackClient::Exchange(server.LocalPort(), std::to_string(i));
    }));
  }
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(replies[i].get(), "all:" + std::to_string(i) + std::string(1, '\0'));
  }
}

TEST_F(TcpServerTest, StopWithIdleConnectionsClosesThemAndReturns) {
  StartEcho();
  std::vector<std::unique_ptr<LoopbackClient>> idle;
  for (int i = 0; i < 10; ++i) {
    idle.push_back(std::make_unique<LoopbackClient>(port_));
    ASSERT_TRUE(idle.back()->Connected());
  }
  idle[3]->Send("half a request");
  // Make sure every connection has been accepted before stopping.
  EXPECT_EQ(LoopbackClient::Exchange(port_, "ready"), std::string("re:ready\0", 9));

  auto stopped = std::async(std::launch::async, [this] { server_->Stop(); });
  ASSERT_EQ(stopped.wait_for(test::kNetworkWaitLimit), std::future_status::ready) << "Stop hung";
  EXPECT_FALSE(server_->Active());
  for (auto& client : idle) EXPECT_EQ(client->ReceiveUntilClosed(), "");
  EXPECT_FALSE(LoopbackClient(port_).Connected());
  EXPECT_EQ(observed_.Requests(), std::vector<std::string>{"ready"});
}

// A request still being handled keeps Stop waiting: the handler's objects must
// outlive it.
TEST_F(TcpServerTest, StopWaitsForARequestInProgress) {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> handlerDone{false};
  class BusyHandler : public TMessageHandler {
   public:
    BusyHandler(std::promise<void>& e, std::shared_future<void> r, std::atomic<bool>& d)
        : entered_(e), released_(std::move(r)), done_(d) {}
    void HandleMessage(TConnection& connection, const std::string&) override {
      entered_.set_value();
      released_.wait();
      try {
        connection.Write(std::string("late\0", 5));
      } catch (const std::system_error&) {
        // The server closed the connection while we worked.
      }
      done_ = true;
    }

   private:
    std::promise<void>& entered_;
    std::shared_future<void> released_;
    std::atomic<bool>& done_;
  };
  TTcpServer server([&] { return std::make_unique<BusyHandler>(entered, released, handlerDone); });
  server.Start(0, "127.0.0.1");
  LoopbackClient client(server.LocalPort());
  ASSERT_TRUE(client.Send(std::string("work\0", 5)));
  entered.get_future().wait();

  auto stopped = std::async(std::launch::async, [&] { server.Stop(); });
  // The stop closes the connection first; the handler, still held, has
  // written nothing yet, so the client gets nothing before the close, and
  // the reply the handler writes later can no longer reach it.
  EXPECT_EQ(client.ReceiveUntilClosed(), "");
  EXPECT_EQ(stopped.wait_for(0s), std::future_status::timeout);
  EXPECT_FALSE(handlerDone);
  release.set_value();
  ASSERT_EQ(stopped.wait_for(test::kNetworkWaitLimit), std::future_status::ready) << "Stop hung";
  EXPECT_TRUE(handlerDone);
}

// Counts the threads that took a connection and those that have ended. A
// thread's last act (its thread-local objects going away) comes after its
// connection is closed, so only a join of every thread makes Stop wait for
// the end of all of them; that last act is drawn out here, so that a stop
// that does not join would return before it.
struct ThreadMarks {
  static inline std::atomic<int> started{0};
  static inline std::atomic<int> ended{0};
  struct Mark {
    Mark() { ++started; }
    ~Mark() {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ++ended;
    }
  };
  static void MarkThisThread() { thread_local Mark mark; }
};

TEST_F(TcpServerTest, NoConnectionThreadOutlivesAStopWhileManyAreFinishing) {
  const int startedBefore = ThreadMarks::started;
  const int endedBefore = ThreadMarks::ended;
  TTcpServer server([this] {
    ThreadMarks::MarkThisThread();
    return std::make_unique<EchoHandler>(observed_);
  });
  server.Start(0, "127.0.0.1");
  const uint16_t port = server.LocalPort();
  constexpr int kClients = 16;
  constexpr std::size_t kServedBeforeTheStop = 200;
  std::atomic<bool> clientsDone{false};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      while (!clientsDone) LoopbackClient::Exchange(port, "x");
    });
  }
  {
    std::unique_lock lock(observed_.mutex);
    ASSERT_TRUE(observed_.changed.wait_for(lock, test::kNetworkWaitLimit,
                                           [&] { return observed_.requests.size() >= kServedBeforeTheStop; }));
  }
  // Connections keep arriving and ending while the server stops.
  server.Stop();
  const int started = ThreadMarks::started - startedBefore;
  const int ended = ThreadMarks::ended - endedBefore;
  {
    std::lock_guard lock(observed_.mutex);
    EXPECT_EQ(observed_.created, observed_.destroyed);
    EXPECT_EQ(started, observed_.created);
  }
  EXPECT_EQ(ended, started);
  clientsDone = true;
  for (auto& client : clients) client.join();
}

// The writable mappings of exactly one connection thread's stack: every
// thread that has ended but was not joined keeps its stack mapped. (The
// address space as a whole is no measure: under contention the allocator
// reserves 64 MiB per new arena.)
long ConnectionStacksMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  long stacks = 0;
  while (std::getline(maps, line)) {
    unsigned long from = 0;
    unsigned long to = 0;
    char permissions[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, permissions) == 3 && permissions[0] == 'r' &&
        permissions[1] == 'w' && to - from == kConnectionStackBytes) {
      ++stacks;
    }
  }
  return stacks;
}

TEST_F(TcpServerTest, ThreadsOfFinishedConnectionsAreJoinedWhileTheServerRuns) {
  StartEcho();
  constexpr int kConnections = 1000;
  // Warm up: the thread library keeps freed stacks for reuse.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(LoopbackClient::Exchange(port_, "w"), std::string("re:w\0", 5));
  const long before = ConnectionStacksMapped();
  for (int i = 0; i < kConnections; ++i) ASSERT_EQ(LoopbackClient::Exchange(port_, "x"), std::string("re:x\0", 5));
  const long grown = ConnectionStacksMapped() - before;
  // Unjoined, the threads would keep kConnections stacks; joined, only a
  // handful stay mapped, with those the thread library keeps for reuse.
  EXPECT_LT(grown, kConnections / 10) << grown << " more stacks mapped after " << kConnections << " connections";
}

TEST_F(TcpServerTest, PortInUseFailsToStartAndLeavesTheServerInactive) {
  StartEcho();
  TTcpServer second([] { return std::unique_ptr<TMessageHandler>(); });
  try {
    second.Start(port_, "127.0.0.1");
    ADD_FAILURE() << "the port in use was bound";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), EADDRINUSE);
    // The message names the port that could not be had.
    EXPECT_NE(std::string(error.what()).find("127.0.0.1:" + std::to_string(port_)), std::string::npos)
        << error.what();
  }
  EXPECT_FALSE(second.Active());
  EXPECT_EQ(second.LocalPort(), 0);
  second.Stop();
  // The first server is not disturbed.
  EXPECT_EQ(LoopbackClient::Exchange(port_, "still"), std::string("re:still\0", 9));
}

TEST_F(TcpServerTest, StartsAgainAfterAStop) {
  StartEcho();
  server_->Stop();
  server_->Start(0, "127.0.0.1");
  ASSERT_TRUE(server_->Active());
  EXPECT_EQ(LoopbackClient::Exchange(server_->LocalPort(), "again"), std::string("re:again\0", 9));
}

}  // namespace
}  // namespace vqtm::server
