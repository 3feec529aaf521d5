// Every card export of libvqtmexdll.so that drives the 1-Wire bus, its CPU
// time against the time its traffic takes on a real bus at standard speed.
//
// The traffic of one call is counted once from the driver trace (resets and
// byte exchanges); its bus time is resets * 0.96 ms + bytes * 0.56 ms (a
// reset with its presence window; eight 70 us time slots). The CPU time is
// the benchmark thread's, and covers the whole call through libtmex.so and
// the virtual encoder (button emulator, state file), so it bounds the
// library's own share from above. The counter cpu_per_bus_pct is the CPU
// time per call as a percentage of the bus time per call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cardlib/tmex/vqtmexdll.h"
#include "platform/onewire/VirtualEncoder.h"
#include "platform/tmex/TmexTrace.h"
#include "support/CardLibraryFixture.h"

namespace {

using vqtm::onewire::ButtonKind;
using vqtm::tmex::TraceCall;

constexpr double kResetMs = 0.96;
constexpr double kByteMs = 0.56;

const std::array<uint8_t, 8> kNewPassword{'8', '6', '4', '2', '1', '3', '5', '7'};
const std::array<uint8_t, 30> kSettingPairs{};

struct TExport {
  const char* name;
  ButtonKind button;
  // Writes a guest card before the measurement, for the exports that read one.
  bool needsGuestCard;
  std::function<int16_t(int32_t port)> call;
};

int16_t WriteGuestCard(int32_t port) {
  return writekr(port, 1, "FF1101", 0x0102, 0, 0, "2501311200", "2502021200", "000123");
}

const std::vector<TExport>& Exports() {
  static const std::vector<TExport> exports = {
      {"writekr", ButtonKind::Ds1991, false, WriteGuestCard},
      {"writeroomcard", ButtonKind::Ds1991, false,
       [](int32_t port) { return writeroomcard(port, 9, "FF1101", 5, 0, 0, "2501311200", "2502021200", "000123"); }},
      {"writekrset", ButtonKind::Ds1991, false, [](int32_t port) { return writekrset(port, "FF1101", 258); }},
      {"writesetcard", ButtonKind::Ds1991, false,
       [](int32_t port) {
         return writesetcard(port, "FF1101", 258, kSettingPairs.data(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x1234);
       }},
      {"formattm", ButtonKind::Ds1991, false, [](int32_t port) { return formattm(port, kNewPassword.data()); }},
      {"Write1991Data", ButtonKind::Ds1991, false,
       [](int32_t port) { return Write1991Data(port, 2, "0102030405060708", 9); }},
      {"writeclock", ButtonKind::Ds1994, false, [](int32_t port) { return writeclock(port, "250131120000"); }},
      {"readtm", ButtonKind::Ds1991, true, [](int32_t port) { return readtm(port); }},
      {"readfulltm", ButtonKind::Ds1991, true, [](int32_t port) { return readfulltm(port); }},
      {"readrecord", ButtonKind::Ds1996, false, [](int32_t port) { return readrecord(port); }},
      {"EmptyRecord", ButtonKind::Ds1996, false, [](int32_t port) { return EmptyRecord(port); }},
  };
  return exports;
}

// Bus time of one call, from the resets and bytes the driver saw.
double BusMilliseconds(const std::function<void()>& call, double& resets, double& bytes) {
  vqtm::tmex::StartTrace();
  call();
  const std::vector<vqtm::tmex::TraceEntry> trace = vqtm::tmex::StopTrace();
  auto count = [&](TraceCall kind) {
    return static_cast<double>(
        std::count_if(trace.begin(), trace.end(), [kind](const auto& entry) { return entry.call == kind; }));
  };
  resets = count(TraceCall::TouchReset);
  bytes = count(TraceCall::TouchByte);
  return resets * kResetMs + bytes * kByteMs;
}

void MeasureExport(benchmark::State& state, const TExport& item) {
  vqtm::test::CardLibraryFixture installation;
  installation.SetCardLibraryValue("SubkeyPassword", "27182818");
  vqtm::onewire::VirtualEncoder(installation.StateFile()).PutBlank(item.button);
  const int32_t port = installation.Port();
  if (item.needsGuestCard && WriteGuestCard(port) != 1) {
    state.SkipWithError("could not write the card to read");
    return;
  }
  double resets = 0;
  double bytes = 0;
  const double busMs = BusMilliseconds([&] { item.call(port); }, resets, bytes);
  for (auto _ : state) {
    if (item.call(port) != 1) {
      state.SkipWithError("the export failed");
      return;
    }
  }
  state.counters["resets"] = resets;
  state.counters["bytes"] = bytes;
  state.counters["bus_ms"] = busMs;
  // An inverted rate is CPU seconds / (iterations * value); with the bus
  // time in units of 10^5 ms it comes out as 100 * CPU ms per call / bus ms.
  state.counters["cpu_per_bus_pct"] = benchmark::Counter(
      busMs / 1e5, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
  for (const TExport& item : Exports()) {
    benchmark::RegisterBenchmark(item.name, MeasureExport, item)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
