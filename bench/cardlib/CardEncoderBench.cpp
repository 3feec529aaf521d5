// CPU time of the card exports against the time the same traffic takes on a
// real 1-Wire bus at standard speed. Each export's resets and byte exchanges
// are counted once from the driver trace; the bus time is then
// resets * 0.96 ms + bytes * 0.56 ms. The CPU figure covers the whole call
// through libtmex.so and the virtual encoder (emulator and state file), so it
// is an upper bound for the library's own share.
#include <benchmark/benchmark.h>
#include <time.h>

#include <functional>

#include "cardlib/tmex/vqtmexdll.h"
#include "platform/onewire/VirtualEncoder.h"
#include "platform/tmex/TmexTrace.h"
#include "support/CardLibraryFixture.h"

namespace {

constexpr double kResetMs = 0.96;
constexpr double kByteMs = 0.56;

struct BusCost {
  int resets = 0;
  int bytes = 0;
  double Milliseconds() const { return resets * kResetMs + bytes * kByteMs; }
};

BusCost CountBusTraffic(const std::function<void()>& call) {
  vqtm::tmex::StartTrace();
  call();
  BusCost cost;
  for (const auto& entry : vqtm::tmex::StopTrace()) {
    if (entry.call == vqtm::tmex::TraceCall::TouchReset) ++cost.resets;
    if (entry.call == vqtm::tmex::TraceCall::TouchByte) ++cost.bytes;
  }
  return cost;
}

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

int16_t WriteExampleCard(int port) {
  return writekr(port, 1, "FF1101", 0x0102, 0, 0, "2501311200", "2502021200", "000123");
}

void RunAgainstBusTime(benchmark::State& state, const std::function<int16_t()>& call) {
  const BusCost cost = CountBusTraffic([&] { call(); });
  double cpuMs = 0;
  for (auto _ : state) {
    const double before = ThreadCpuMs();
    const int16_t status = call();
    cpuMs += ThreadCpuMs() - before;
    if (status != 1) state.SkipWithError("the export failed");
  }
  const double perCall = cpuMs / static_cast<double>(state.iterations());
  state.counters["resets"] = cost.resets;
  state.counters["bytes"] = cost.bytes;
  state.counters["bus_ms"] = cost.Milliseconds();
  state.counters["cpu_ms"] = perCall;
  state.counters["cpu_share_of_bus_pct"] = 100.0 * perCall / cost.Milliseconds();
}

void BM_WriteKr(benchmark::State& state) {
  vqtm::test::CardLibraryFixture installation;
  vqtm::onewire::VirtualEncoder(installation.StateFile()).PutBlank(vqtm::onewire::ButtonKind::Ds1991);
  RunAgainstBusTime(state, [&] { return WriteExampleCard(installation.Port()); });
}
BENCHMARK(BM_WriteKr)->Unit(benchmark::kMillisecond);

void BM_ReadTm(benchmark::State& state) {
  vqtm::test::CardLibraryFixture installation;
  vqtm::onewire::VirtualEncoder(installation.StateFile()).PutBlank(vqtm::onewire::ButtonKind::Ds1991);
  if (WriteExampleCard(installation.Port()) != 1) {
    state.SkipWithError("could not write the card to read");
    return;
  }
  RunAgainstBusTime(state, [&] { return readtm(installation.Port()); });
}
BENCHMARK(BM_ReadTm)->Unit(benchmark::kMillisecond);

}  // namespace
