/*
 * Runs the load client's timings. DriveLoad starts one blocking thread per client; the threads
 * share an atomic request counter, so together they send exactly `total` requests, and each thread
 * keeps its own latency list and its CPU time, merged after all are joined. ServerCpuMsPerRequest
 * and LatencyMs then read the merged figures. MedianMsByTurns interleaves its steps and reduces
 * each step's times with SpreadOf.
 */
#include "LoadClient.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "service/server/LoopbackClient.h"

namespace vqtm::bench {
namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double CpuSeconds(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

double TLoadFigures::ServerCpuMsPerRequest() const {
  if (latenciesMs.empty()) return 0;
  // Whatever CPU the process spent beyond the client threads is counted as the server's, so this
  // only means something when the server runs in this process. Example: 2.0 s of process CPU, 1.5
  // s in the clients and 1000 requests give 0.5 ms.
  return (processCpuSeconds - clientCpuSeconds) * 1000.0 / static_cast<double>(latenciesMs.size());
}

double TLoadFigures::LatencyMs(double share) const {
  if (latenciesMs.empty()) return 0;
  std::vector<double> sorted = latenciesMs;
  std::sort(sorted.begin(), sorted.end());
  // The index is truncated and then clamped to the last element. With 200 latencies, a share of
  // 0.99 gives index 198, and a share of 1.0 gives 200, clamped to 199.
  const auto at = static_cast<std::size_t>(share * static_cast<double>(sorted.size()));
  return sorted[std::min(sorted.size() - 1, at)];
}

TLoadFigures DriveLoad(uint16_t port, int clients, int total, const std::function<std::string(int)>& request,
                       const std::string& expectedPrefix) {
  std::atomic<int> next{0};
  std::atomic<std::size_t> failures{0};
  std::vector<std::vector<double>> latencies(clients);
  std::vector<double> clientCpu(clients, 0.0);
  const double processCpuBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      // Each fetch-and-increment hands out an index to exactly one thread; a thread stops once its
      // fetched index reaches `total`.
      for (int i = next++; i < total; i = next++) {
        const auto sent = Clock::now();
        const auto reply = test::LoopbackClient::Exchange(port, request(i));
        // Each thread pushes only to its own slot, so no lock is needed; the slots are merged
        // after the join.
        latencies[c].push_back(MillisecondsSince(sent));
        if (!reply || !reply->starts_with(expectedPrefix)) ++failures;
      }
      // The thread's CPU clock is read as its last act, so it covers all the thread's sending and
      // receiving.
      clientCpu[c] = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    });
  }
  for (auto& thread : threads) thread.join();
  TLoadFigures figures;
  figures.seconds = MillisecondsSince(start) / 1000.0;
  figures.processCpuSeconds = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processCpuBefore;
  for (double cpu : clientCpu) figures.clientCpuSeconds += cpu;
  figures.failures = failures;
  for (const auto& one : latencies) figures.latenciesMs.insert(figures.latenciesMs.end(), one.begin(), one.end());
  return figures;
}

std::vector<double> MedianMsByTurns(int count, const std::vector<std::function<void(int)>>& steps) {
  std::vector<std::vector<double>> times(steps.size());
  for (int i = 0; i < count; ++i) {
    for (std::size_t s = 0; s < steps.size(); ++s) {
      const auto before = Clock::now();
      steps[s](i);
      times[s].push_back(MillisecondsSince(before));
    }
  }
  std::vector<double> medians;
  for (const auto& one : times) medians.push_back(SpreadOf(one).median);
  return medians;
}

TSpread SpreadOf(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // An even count averages the middle two values: {1, 2, 3, 4} gives 2.5.
  const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

}  // namespace vqtm::bench
