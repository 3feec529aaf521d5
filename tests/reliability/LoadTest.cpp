// The service under load, run as a process of its own: 1000 connections from
// 50 clients at once on 127.0.0.1, valid requests among idle connections and
// bad input. Every valid request is answered, every bad one closed without a
// reply, memory stays bounded, and the service stops with idle connections
// still open.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "reliability/MixedLoad.h"
#include "reliability/ServiceFolder.h"
#include "reliability/ServiceProcess.h"
#include "service/server/DoorlockRequests.h"

namespace vqtm::test {
namespace {

using namespace std::chrono_literals;

// A guard: the stop closes the idle connections and waits for their threads,
// so a stop that waited for the clients instead would hang.
constexpr auto kStopLimit = 60000ms;

// Peak resident size the service may reach. Sanitizer builds carry shadow
// memory and quarantines of their own, so they get more room.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kPeakResidentLimitKb = 1024 * 1024;
#else
constexpr long kPeakResidentLimitKb = 256 * 1024;
#endif

TEST(ServiceLoad, ThousandMixedConnectionsFromFiftyClients) {
  TServiceFolder folder({{"1101", 0}, {"1102", 0}, {"1103", 0}, {"1104", 0}, {"1105", 0}});
  TServiceProcess service(folder.Dir());
  // A guest card on the encoder, so that every ReadCard finds one.
  const std::optional<std::string> first = LoopbackClient::Exchange(service.Port(), IssueRequest({}));
  ASSERT_TRUE(first && first->find("<ResultCode>200</ResultCode>") != std::string::npos) << first.value_or("");
  const long residentBeforeKb = service.ResidentKb();

  const TLoadPlan plan;
  TLoadResult result = RunMixedLoad(service.Port(), plan);
  for (const std::string& fault : result.faults) ADD_FAILURE() << fault;

  int total = 0;
  for (const auto& [kind, figures] : result.kinds) total += figures.connections;
  EXPECT_EQ(total, plan.connections);
  for (const TLoadKind kind : {TLoadKind::IssueCard, TLoadKind::ReadCard, TLoadKind::EraseCard}) {
    const TKindFigures& figures = result.kinds[kind];
    EXPECT_GT(figures.connections, 0);
    EXPECT_EQ(figures.answered, figures.connections) << KindName(kind);
  }
  const TKindFigures& bad = result.kinds[TLoadKind::BadInput];
  EXPECT_EQ(bad.closedUnanswered, bad.connections);
  EXPECT_EQ(result.repeatedSerials, 0);
  EXPECT_EQ(static_cast<int>(result.serials.size()), result.kinds[TLoadKind::IssueCard].connections);
  ASSERT_EQ(static_cast<int>(result.heldIdle.size()), plan.heldIdle);

  const long peakKb = service.PeakResidentKb();
  const long residentAfterKb = service.ResidentKb();
  const TStopResult stop = service.Stop(kStopLimit);
  std::printf("load: %d connections in %.1f s; resident %ld kB before, %ld kB after, peak %ld kB; stop %lld ms\n",
              total, result.seconds, residentBeforeKb, residentAfterKb, peakKb,
              static_cast<long long>(stop.took.count()));
  RecordProperty("peak_resident_kb", std::to_string(peakKb));
  RecordProperty("stop_ms", std::to_string(stop.took.count()));
  EXPECT_GT(peakKb, 0);
  EXPECT_LT(peakKb, kPeakResidentLimitKb);
  EXPECT_TRUE(stop.exited) << "the service did not stop within " << kStopLimit.count() << " ms";
  EXPECT_EQ(stop.exitStatus, 0);
  for (auto& idle : result.heldIdle) EXPECT_EQ(idle->ReceiveUntilClosed(), "") << "stop closes idle connections";

  EXPECT_EQ(folder.ClientDbIntegrity(), "ok");
  const Rows records = QueryRows(folder.Install().ClientDb(), "select count(*) from T_IssueCardRecord");
  EXPECT_EQ(records[0][0], std::to_string(1 + result.kinds[TLoadKind::IssueCard].connections));
}

}  // namespace
}  // namespace vqtm::test
