// CPU cost of the card encodings: the CRC-8 (its table is filled on every
// call) and the building of a guest card record.
#include <benchmark/benchmark.h>

#include <array>

#include "cardlib/Crc8.h"
#include "cardlib/GuestCardRecord.h"

namespace {

using vqtm::cardlib::Cell;

void BM_Crc8(benchmark::State& state) {
  std::array<Cell, 48> cells{};
  for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<Cell>(i * 37 % 256);
  const auto count = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(cells.data());
    benchmark::DoNotOptimize(vqtm::cardlib::crc8(cells.data(), count));
  }
  state.SetBytesProcessed(state.iterations() * count);
}
BENCHMARK(BM_Crc8)->Arg(19)->Arg(47);

void BM_BuildGuestCardRecord(benchmark::State& state) {
  const vqtm::cardlib::GuestCardFields fields{1,    "FF1101",       0x01, 0x02, 0, 0, "2501311200",
                                              "2502021200", "000123"};
  for (auto _ : state) {
    auto record = vqtm::cardlib::BuildGuestCardRecord(fields);
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_BuildGuestCardRecord);

}  // namespace
