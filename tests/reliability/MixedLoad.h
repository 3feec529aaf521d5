// A mixed load on the door-lock service over 127.0.0.1: many clients at once,
// one connection per request, IssueCard, ReadCard and EraseCard requests
// among idle connections and bad input. The load test asserts on what comes
// back; the load benchmark prints the same figures.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "service/server/LoopbackClient.h"

namespace vqtm::test {

enum class TLoadKind { IssueCard, ReadCard, EraseCard, Idle, BadInput };

std::string KindName(TLoadKind kind);

struct TLoadPlan {
  int connections = 1000;  // in total
  int clients = 50;        // at once
  // Idle connections that stay open after the load, for the stop to close.
  int heldIdle = 10;
  // How long an idle connection stays silent before its client leaves.
  std::chrono::milliseconds idleSpan{200};
  // Rooms the IssueCard requests take in turn.
  std::vector<std::string> rooms{"1101", "1102", "1103", "1104", "1105"};
};

struct TKindFigures {
  int connections = 0;
  int answered = 0;           // a whole reply followed by the close
  int closedUnanswered = 0;   // closed by the server without a byte
  std::vector<double> latenciesMs;
};

struct TLoadResult {
  std::map<TLoadKind, TKindFigures> kinds;
  // One line for each connection that did not get what the service promises.
  std::vector<std::string> faults;
  // Card serials of the issued cards, and how many came more than once.
  std::set<int64_t> serials;
  int repeatedSerials = 0;
  double seconds = 0;
  // The held idle connections, still open.
  std::vector<std::unique_ptr<LoopbackClient>> heldIdle;
};

// Runs the plan against the service on `port`. A ReadCard is expected to
// find a guest card on the encoder: write one before.
TLoadResult RunMixedLoad(uint16_t port, const TLoadPlan& plan);

// The median and the 99th percentile of a list of latencies (0 for none).
double Percentile(std::vector<double> values, double share);

}  // namespace vqtm::test
