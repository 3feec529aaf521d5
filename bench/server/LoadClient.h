// The load client of the server benchmarks: blocking clients on threads of
// their own, one connection per request (connect, send up to the NUL, read
// until the server closes), as the hotel system talks to the service.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vqtm::bench {

struct TLoadFigures {
  std::size_t failures = 0;  // replies that did not start as expected
  double seconds = 0;        // wall time of the whole load
  // CPU time of the whole process during the load, and the clients' share of
  // it: the rest is the server's when it runs in the same process.
  double processCpuSeconds = 0;
  double clientCpuSeconds = 0;
  std::vector<double> latenciesMs;

  double RequestsPerSecond() const { return seconds > 0 ? latenciesMs.size() / seconds : 0; }
  double ServerCpuMsPerRequest() const;
  // The latency at `share` (0.5 the median) of the sorted latencies; 0 for none.
  double LatencyMs(double share) const;
};

// `total` requests from `clients` threads at once; request `i` is
// `request(i)` without its NUL. A reply that does not start with
// `expectedPrefix` counts as a failure.
TLoadFigures DriveLoad(uint16_t port, int clients, int total, const std::function<std::string(int)>& request,
                       const std::string& expectedPrefix);

// Runs the steps by turns, `count` times each (step 0, 1, ..., then again
// from 0), so that a change in the machine's load weighs on all of them
// alike; the median time of each step in milliseconds.
std::vector<double> MedianMsByTurns(int count, const std::vector<std::function<void(int)>>& steps);

// The median and range of a list of figures.
struct TSpread {
  double median = 0;
  double lowest = 0;
  double highest = 0;
};
TSpread SpreadOf(std::vector<double> values);

}  // namespace vqtm::bench
