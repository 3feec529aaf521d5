// Figures of the service under the load test's mixed load: 1000 connections
// from 50 clients at once on 127.0.0.1 (IssueCard, ReadCard and EraseCard
// among idle connections and bad input) against the headless service running
// as a process of its own, on a fresh installation each run.
//
// For every run: the connections per second, each kind's median and 99th
// percentile latency, the service's peak resident size and how long it takes
// to stop with idle connections open; then the median of the runs and their
// spread (lowest to highest).
//
//   mixed_load [runs]      (default 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "reliability/MixedLoad.h"
#include "reliability/ServiceFolder.h"
#include "reliability/ServiceProcess.h"
#include "service/server/DoorlockRequests.h"

namespace {

using vqtm::test::TLoadKind;

struct RunFigures {
  double connectionsPerSecond = 0;
  std::map<TLoadKind, double> medianMs;
  std::map<TLoadKind, double> p99Ms;
  double peakResidentMb = 0;
  double stopMs = 0;
  std::size_t faults = 0;
};

RunFigures OneRun() {
  vqtm::test::TServiceFolder folder({{"1101", 0}, {"1102", 0}, {"1103", 0}, {"1104", 0}, {"1105", 0}});
  vqtm::test::TServiceProcess service(folder.Dir());
  vqtm::test::LoopbackClient::Exchange(service.Port(), vqtm::test::IssueRequest({}));
  const vqtm::test::TLoadPlan plan;
  vqtm::test::TLoadResult result = vqtm::test::RunMixedLoad(service.Port(), plan);

  RunFigures figures;
  figures.connectionsPerSecond = plan.connections / result.seconds;
  for (const auto& [kind, kindFigures] : result.kinds) {
    figures.medianMs[kind] = vqtm::test::Percentile(kindFigures.latenciesMs, 0.5);
    figures.p99Ms[kind] = vqtm::test::Percentile(kindFigures.latenciesMs, 0.99);
  }
  figures.peakResidentMb = static_cast<double>(service.PeakResidentKb()) / 1024.0;
  figures.stopMs = static_cast<double>(service.Stop(std::chrono::seconds(30)).took.count());
  figures.faults = result.faults.size();
  return figures;
}

// "median (lowest - highest)" of one figure over the runs.
std::string Spread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  char text[96];
  std::snprintf(text, sizeof text, "%.1f (%.1f - %.1f)", values[values.size() / 2], values.front(), values.back());
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf("mixed_load: %d runs of 1000 connections from 50 clients, %u hardware threads\n", runs,
              std::thread::hardware_concurrency());
  std::vector<RunFigures> all;
  for (int run = 0; run < runs; ++run) {
    all.push_back(OneRun());
    const RunFigures& f = all.back();
    std::printf("run %d: %.0f connections/s, IssueCard median %.1f ms p99 %.1f ms, peak %.1f MB, stop %.0f ms%s\n",
                run + 1, f.connectionsPerSecond, f.medianMs.at(TLoadKind::IssueCard), f.p99Ms.at(TLoadKind::IssueCard),
                f.peakResidentMb, f.stopMs, f.faults == 0 ? "" : ", WITH FAULTS");
  }
  auto figure = [&](auto pick) {
    std::vector<double> values;
    for (const RunFigures& f : all) values.push_back(pick(f));
    return Spread(values);
  };
  std::printf("\nmedian (lowest - highest) over %d runs\n", runs);
  std::printf("%-28s %s\n", "connections per second", figure([](const RunFigures& f) { return f.connectionsPerSecond; }).c_str());
  for (const TLoadKind kind : {TLoadKind::IssueCard, TLoadKind::ReadCard, TLoadKind::EraseCard, TLoadKind::BadInput}) {
    const std::string name = vqtm::test::KindName(kind);
    std::printf("%-28s %s\n", (name + " median ms").c_str(),
                figure([kind](const RunFigures& f) { return f.medianMs.at(kind); }).c_str());
    std::printf("%-28s %s\n", (name + " p99 ms").c_str(),
                figure([kind](const RunFigures& f) { return f.p99Ms.at(kind); }).c_str());
  }
  std::printf("%-28s %s\n", "peak resident MB", figure([](const RunFigures& f) { return f.peakResidentMb; }).c_str());
  std::printf("%-28s %s\n", "stop ms (10 idle open)", figure([](const RunFigures& f) { return f.stopMs; }).c_str());
  for (const RunFigures& f : all) {
    if (f.faults != 0) return 1;
  }
  return 0;
}
