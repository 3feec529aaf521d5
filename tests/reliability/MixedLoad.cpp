#include "reliability/MixedLoad.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "service/server/DoorlockRequests.h"
#include "service/server/FrameReader.h"

namespace vqtm::test {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kReplyHead = "<DoorResponse><RequestID></RequestID>";
const std::string kIssuedHead = kReplyHead + "<ResultCode>200</ResultCode><ResultMessage>发卡成功</ResultMessage><CardNo>";
const std::string kReadHead = kReplyHead + "<ResultCode>200</ResultCode><ResultMessage>读卡成功</ResultMessage><CardNo>";
const std::string kCardNoTail = std::string("</CardNo></DoorResponse>") + '\0';

// Out of every 20 connections: 6 IssueCard, 4 ReadCard, 4 EraseCard, 2 idle
// and 4 with bad input.
TLoadKind KindOf(int index) {
  const int slot = index % 20;
  if (slot < 6) return TLoadKind::IssueCard;
  if (slot < 10) return TLoadKind::ReadCard;
  if (slot < 14) return TLoadKind::EraseCard;
  if (slot < 16) return TLoadKind::Idle;
  return TLoadKind::BadInput;
}

// Bad input in turn: broken XML, a request past the length limit, broken
// UTF-8, an IssueCard that lacks its copy flag, a type in the wrong case.
std::string BadInput(int index) {
  switch (index % 5) {
    case 0:
      return WithNul(R"(<DoorRequest type="IssueCard"><Head>)");
    case 1:
      return std::string(server::kMaxRequestLength + 1, 'x');
    case 2:
      return WithNul("<DoorRequest type=\"ReadCard\">\xC3\x28</DoorRequest>");
    case 3: {
      IssueFields fields;
      fields.children = 10;
      return WithNul(IssueRequest(fields));
    }
    default:
      return WithNul(R"(<DoorRequest type="issuecard"/>)");
  }
}

// The card number of a reply that starts with `head`, or nothing.
std::optional<int64_t> CardNoOf(const std::string& reply, const std::string& head) {
  if (reply.rfind(head, 0) != 0 || !reply.ends_with(kCardNoTail)) return std::nullopt;
  const std::string digits = reply.substr(head.size(), reply.size() - head.size() - kCardNoTail.size());
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoll(digits);
}

class TLoadRun {
 public:
  TLoadRun(uint16_t port, const TLoadPlan& plan) : port_(port), plan_(plan) {}

  TLoadResult Run() {
    const auto start = Clock::now();
    lastProgress_ = start.time_since_epoch().count();
    std::vector<std::thread> clients;
    for (int c = 0; c < plan_.clients; ++c) clients.emplace_back([this] { Client(); });
    for (std::thread& client : clients) client.join();
    result_.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return std::move(result_);
  }

 private:
  void Client() {
    for (int index = next_++; index < plan_.connections; index = next_++) Serve(index);
  }

  void Serve(int index) {
    const TLoadKind kind = KindOf(index);
    const auto start = Clock::now();
    auto client = std::make_unique<LoopbackClient>(port_);
    std::string outcome;  // empty when the service kept its promise
    std::optional<std::string> reply;
    if (!client->Connected()) {
      outcome = "no connection";
    } else if (kind == TLoadKind::Idle) {
      if (!client->StaysOpenFor(plan_.idleSpan)) outcome = "idle connection was not left open";
    } else {
      client->Send(RequestFor(kind, index));  // a refused send shows in what comes back
      // Requests queue for the one card encoder, so a reply may take long on
      // a busy machine; only a service that answers nobody at all for the
      // guard's length counts as hung.
      reply = client->ReceiveUntilClosedWhile([this] { return !Stalled(); });
      outcome = Check(kind, reply);
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (reply) lastProgress_ = Clock::now().time_since_epoch().count();

    std::lock_guard lock(mutex_);
    TKindFigures& figures = result_.kinds[kind];
    ++figures.connections;
    figures.latenciesMs.push_back(ms);
    if (reply && reply->empty()) ++figures.closedUnanswered;
    if (reply && !reply->empty()) ++figures.answered;
    if (!outcome.empty()) {
      result_.faults.push_back(KindName(kind) + " #" + std::to_string(index) + ": " + outcome);
    }
    if (kind == TLoadKind::IssueCard && outcome.empty()) {
      if (!result_.serials.insert(*CardNoOf(*reply, kIssuedHead) % 1000000).second) ++result_.repeatedSerials;
    }
    if (kind == TLoadKind::Idle && client->Connected() &&
        static_cast<int>(result_.heldIdle.size()) < plan_.heldIdle) {
      result_.heldIdle.push_back(std::move(client));
    }
  }

  std::string RequestFor(TLoadKind kind, int index) const {
    switch (kind) {
      case TLoadKind::IssueCard: {
        IssueFields fields;
        fields.room = plan_.rooms[static_cast<std::size_t>(index) % plan_.rooms.size()];
        fields.registerId = "L" + std::to_string(index);
        return WithNul(IssueRequest(fields));
      }
      case TLoadKind::ReadCard:
        return WithNul(kReadCardRequest);
      case TLoadKind::EraseCard:
        return WithNul(kEraseCardRequest);
      default:
        return BadInput(index / 20);
    }
  }

  // True once the service has answered or closed no request for the guard's
  // length.
  bool Stalled() const {
    return Clock::now() - Clock::time_point(Clock::duration(lastProgress_.load())) > kNetworkWaitLimit;
  }

  static std::string Check(TLoadKind kind, const std::optional<std::string>& reply) {
    if (!reply) return "neither answered nor closed while the service answered nobody else either";
    switch (kind) {
      case TLoadKind::IssueCard:
        return CardNoOf(*reply, kIssuedHead) ? "" : "wrong reply: " + *reply;
      case TLoadKind::ReadCard:
        return CardNoOf(*reply, kReadHead) ? "" : "wrong reply: " + *reply;
      case TLoadKind::EraseCard:
        return *reply == DoorReply("200", "注销卡成功 ", 0) ? "" : "wrong reply: " + *reply;
      default:
        return reply->empty() ? "" : "bad input was answered: " + *reply;
    }
  }

  uint16_t port_;
  const TLoadPlan& plan_;
  std::atomic<int> next_{0};
  // When the service last answered or closed a request, as steady clock ticks.
  std::atomic<Clock::rep> lastProgress_{0};
  std::mutex mutex_;
  TLoadResult result_;
};

}  // namespace

std::string KindName(TLoadKind kind) {
  switch (kind) {
    case TLoadKind::IssueCard:
      return "IssueCard";
    case TLoadKind::ReadCard:
      return "ReadCard";
    case TLoadKind::EraseCard:
      return "EraseCard";
    case TLoadKind::Idle:
      return "idle";
    default:
      return "bad input";
  }
}

TLoadResult RunMixedLoad(uint16_t port, const TLoadPlan& plan) { return TLoadRun(port, plan).Run(); }

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

}  // namespace vqtm::test
