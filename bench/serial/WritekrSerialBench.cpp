// One writekr of libvqtmdll.so over the passive-adapter emulator on a
// pseudo-terminal: the cost of the port handling and of one system call
// round trip per bit slot, which a real adapter adds to the time the UART
// frames themselves take ("uart_ms", worked out from the traffic).
#include <benchmark/benchmark.h>

#include <string>

#include "cardlib/serial/vqtmdll.h"
#include "platform/files/FileAccess.h"
#include "platform/serial/UartOneWire.h"
#include "support/TempDir.h"
#include "support/adapter/ButtonOnAdapter.h"

namespace {

using vqtm::test::BusEvent;

// 8N1: ten bit times per UART frame.
double FrameMillis(uint32_t rate) { return 10.0 * 1000.0 / rate; }

// The time the frames of one call take on a real line.
double UartMillis(const std::vector<BusEvent>& events) {
  double millis = 0;
  for (const BusEvent& e : events) {
    millis += e.kind == BusEvent::Kind::Reset ? FrameMillis(vqtm::serial::kResetRate)
                                              : e.bits * FrameMillis(vqtm::serial::kSlotRate);
  }
  return millis;
}

void BM_WritekrOverPtyAdapter(benchmark::State& state) {
  vqtm::test::TempDir dir;
  vqtm::test::ButtonOnAdapter card;
  vqtm::files::WriteWholeFile(dir / "Install.ini", "[SerialCardLibrary]\nCardPassword=27182818\n[Ports]\nCOM1=" +
                                                       card.DevicePath() + "\n");
  vqtm::test::ScopedEnv install("VQTM_INSTALL", (dir / "Install.ini").string());
  card.PutBlank(vqtm::onewire::ButtonKind::Ds1991);

  double uartMillis = 0;
  for (auto _ : state) {
    card.adapter().ClearTranscript();
    if (writekr(1, 1, "FF1101", 1, 2, "2501311200", "2502021200") != 1) {
      state.SkipWithError("writekr did not write the card");
      break;
    }
    uartMillis = UartMillis(card.adapter().Transcript());
  }
  state.counters["uart_ms"] = uartMillis;
}
BENCHMARK(BM_WritekrOverPtyAdapter)->Unit(benchmark::kMillisecond);

}  // namespace
