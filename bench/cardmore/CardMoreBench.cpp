// Cost of the card data cipher per call (key read from Install.ini included)
// by round count and with several threads calling at once, and of the record
// card exports, the largest transfers of the library, on the virtual encoder.
#include <benchmark/benchmark.h>

#include <memory>

#include "cardlib/tmex/vqtmexdll.h"
#include "platform/onewire/VirtualEncoder.h"
#include "support/CardLibraryFixture.h"

namespace {

// One installation for every thread of a benchmark: the process has one
// current directory and one VQTM_INSTALL.
std::unique_ptr<vqtm::test::CardLibraryFixture> installation;

void SetUpCipherInstallation(const benchmark::State&) {
  installation = std::make_unique<vqtm::test::CardLibraryFixture>();
  installation->SetCardLibraryValue("CipherKey", "0123456789ABCDEF");
}

void TearDownInstallation(const benchmark::State&) { installation.reset(); }

template <int16_t (*Cipher)(const char*, char*, int32_t)>
void BM_Cipher(benchmark::State& state) {
  const auto rounds = static_cast<int32_t>(state.range(0));
  char out[7];
  for (auto _ : state) {
    if (Cipher("A1B2C3", out, rounds) != 1) state.SkipWithError("no cipher key");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK_TEMPLATE(BM_Cipher, JiaMi_wqn3)
    ->Setup(SetUpCipherInstallation)
    ->Teardown(TearDownInstallation)
    ->Arg(16)
    ->Arg(144)
    ->Arg(32767)
    ->Threads(1)
    ->Threads(4);
BENCHMARK_TEMPLATE(BM_Cipher, JieMi_wqn3)->Setup(SetUpCipherInstallation)->Teardown(TearDownInstallation)->Arg(16)->Arg(144);

template <int16_t (*Export)(int32_t)>
void BM_RecordCard(benchmark::State& state) {
  vqtm::test::CardLibraryFixture fixture;
  vqtm::onewire::VirtualEncoder(fixture.StateFile()).PutBlank(vqtm::onewire::ButtonKind::Ds1996);
  for (auto _ : state) {
    if (Export(fixture.Port()) != 1) state.SkipWithError("the export failed");
  }
}
BENCHMARK_TEMPLATE(BM_RecordCard, readrecord)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_RecordCard, EmptyRecord)->Unit(benchmark::kMillisecond);

}  // namespace
