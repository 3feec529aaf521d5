// Load driver for the service's TCP server: the whole headless service in
// this process on 127.0.0.1 (real card encoder library on the virtual
// encoder, "Client.db", the lock database through unixODBC), driven by
// blocking clients on threads of their own, next to two baselines measured
// in the same run:
//
// - a minimal peer server of the same model (a thread per connection, listen
//   queue 15, read to the NUL, fixed reply, close) for the TCP side: EraseCard
//   does no card work, so its throughput against the peer's shows what the
//   service spends around a request. The peer runs once with the system's
//   thread stacks, as a minimal server would, and once with the service's
//   smaller ones, which leaves only the service's work per request between
//   the two;
// - one durable commit (an insert committed alone on an SQLite file in the
//   service's folder, write-ahead log, synchronous=FULL: one flush of the log)
//   for the disk side: IssueCard's own cost, the request's time beyond the
//   card library call, counted in such commits.
//
// Every round measures each figure and its baseline one after the other
// (the peer and the service take turns going first), so the machine's load
// weighs on both alike; the end gives the median and range of each ratio
// over the rounds, absolute figures beside them.
//
//   server_load [rounds [erase-requests [issue-requests]]]   (7, 4000, 50)
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LoadClient.h"
#include "MinimalPeer.h"
#include "cardlib/tmex/vqtmexdll.h"
#include "platform/onewire/VirtualEncoder.h"
#include "platform/text/DateTime.h"
#include "platform/tmex/TmexTrace.h"
#include "service/core/HeadlessService.h"
#include "service/device/ServiceInstallation.h"
#include "service/server/DoorlockRequests.h"
#include "service/server/LoopbackClient.h"
#include "service/server/TcpServer.h"
#include "service/settings/OptionUnit.h"
#include "service/storage/DbManagerUnit.h"
#include "service/storage/DoorlockRecordManagerUnit.h"
#include "service/storage/LogFileUnit.h"

namespace {

using vqtm::bench::DriveLoad;
using vqtm::bench::SpreadOf;
using vqtm::bench::TLoadFigures;
using vqtm::test::LoopbackClient;

constexpr int kManyClients = 50;
constexpr int kGoalClients = 10;
constexpr double kResetMs = 0.96;  // one 1-Wire reset at standard speed
constexpr double kByteMs = 0.56;   // one byte (eight time slots)

const std::string kIssued = "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>";

std::string IssueRequestFor(int i) {
  static const std::vector<std::string> rooms{"1101", "1102", "1103", "1104", "1105"};
  vqtm::test::IssueFields fields;
  fields.room = rooms[i % rooms.size()];
  fields.registerId = "R" + std::to_string(i);
  return vqtm::test::IssueRequest(fields);
}

std::string EraseRequest(int) { return vqtm::test::kEraseCardRequest; }

long StatusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  }
  return -1;
}

std::string ProcessorModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown processor";
}

// One insert per transaction on an SQLite file of its own beside the
// service's files: the cost of one durable commit on that disk.
class TDurableCommit {
 public:
  explicit TDurableCommit(const std::filesystem::path& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("commit baseline: open");
    Exec("pragma journal_mode=wal; pragma synchronous=full; create table if not exists t(n integer, text text)");
    if (sqlite3_prepare_v2(db_, "insert into t values(?, 'one issue record of about this length')", -1, &insert_,
                           nullptr) != SQLITE_OK) {
      throw std::runtime_error("commit baseline: prepare");
    }
  }
  ~TDurableCommit() {
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }
  TDurableCommit(const TDurableCommit&) = delete;
  TDurableCommit& operator=(const TDurableCommit&) = delete;

  void Commit(int n) {
    sqlite3_bind_int(insert_, 1, n);
    if (sqlite3_step(insert_) != SQLITE_DONE) throw std::runtime_error("commit baseline: insert");
    sqlite3_reset(insert_);
  }

 private:
  void Exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sql);
  }
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

// One figure over the rounds: the ratio to its baseline, and the absolute
// value beside it.
struct TRatioSeries {
  std::string what;
  std::string unit;  // of the absolute figure
  std::vector<double> ratios{};
  std::vector<double> absolutes{};

  void Add(double ratio, double absolute) {
    ratios.push_back(ratio);
    absolutes.push_back(absolute);
  }
  void Print() const {
    const auto r = SpreadOf(ratios);
    const auto a = SpreadOf(absolutes);
    std::printf("  %-58s %7.3f  (%.3f - %.3f)   %10.3f %s (%.3f - %.3f)\n", what.c_str(), r.median, r.lowest,
                r.highest, a.median, unit.c_str(), a.lowest, a.highest);
  }
};

struct TRun {
  uint16_t servicePort = 0;
  uint16_t peerPort = 0;
  uint16_t sameStackPeerPort = 0;
  int eraseRequests = 0;
  int issueRequests = 0;
  std::size_t failures = 0;
};

// EraseCard at `clients` against the peer and the service by turns, in
// slices of the requests, the two taking turns going first; throughput and
// the server's CPU per request as the service's share of the peer's.
constexpr int kSlices = 4;

struct TTotals {
  double requests = 0;
  double seconds = 0;
  double serverCpuSeconds = 0;
  void Add(const TLoadFigures& f) {
    requests += static_cast<double>(f.latenciesMs.size());
    seconds += f.seconds;
    serverCpuSeconds += f.processCpuSeconds - f.clientCpuSeconds;
  }
  double PerSecond() const { return requests / seconds; }
  double CpuMsPerRequest() const { return serverCpuSeconds * 1000.0 / requests; }
};

void CompareWithPeer(TRun& run, uint16_t peerPort, int clients, int requests, TRatioSeries& throughput,
                     TRatioSeries* cpu) {
  TTotals peer;
  TTotals service;
  auto drive = [&](uint16_t port, TTotals& totals) {
    const TLoadFigures f = DriveLoad(port, clients, requests / kSlices, EraseRequest, kIssued);
    run.failures += f.failures;
    totals.Add(f);
  };
  for (int slice = 0; slice < kSlices; ++slice) {
    if (slice % 2 == 0) {
      drive(peerPort, peer);
      drive(run.servicePort, service);
    } else {
      drive(run.servicePort, service);
      drive(peerPort, peer);
    }
  }
  throughput.Add(service.PerSecond() / peer.PerSecond(), service.PerSecond());
  if (cpu != nullptr) cpu->Add(service.CpuMsPerRequest() / peer.CpuMsPerRequest(), service.CpuMsPerRequest());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  TRun run;
  run.eraseRequests = argc > 2 ? std::atoi(argv[2]) : 4000;
  run.issueRequests = argc > 3 ? std::atoi(argv[3]) : 50;

  vqtm::test::ServiceInstallation install({{"1101", 0}, {"1102", 0}, {"1103", 0}, {"1104", 0}, {"1105", 0}});
  std::ofstream(install.OptionIni(), std::ios::binary)
      << "[DoorlockOption]\r\nPortName=COM1\r\nDataBaseFile=" << install.LockDb().string()
      << "\r\nUseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n";
  const vqtm::onewire::VirtualEncoder encoder(install.EncoderState());
  encoder.PutBlank(vqtm::onewire::ButtonKind::Ds1991);

  vqtm::core::THeadlessSettings settings;
  settings.programDir = install.Dir();
  settings.port = 0;
  settings.bindAddress = "127.0.0.1";
  auto service = std::make_unique<vqtm::core::THeadlessService>(settings);
  run.servicePort = service->Port();
  // The peer answers with the service's own EraseCard reply, so the clients
  // do the same work against both.
  const auto eraseReply = LoopbackClient::Exchange(run.servicePort, vqtm::test::kEraseCardRequest);
  if (!eraseReply || !eraseReply->starts_with(kIssued)) {
    std::fprintf(stderr, "server_load: the service does not answer EraseCard\n");
    return 1;
  }
  vqtm::bench::TMinimalPeer peer(*eraseReply);
  run.peerPort = peer.Port();
  vqtm::bench::TMinimalPeer sameStackPeer(*eraseReply, vqtm::server::kConnectionStackBytes);
  run.sameStackPeerPort = sameStackPeer.Port();
  TDurableCommit durable(install.Dir() / "commit-baseline.db");

  double loadBefore[3] = {0, 0, 0};
  ::getloadavg(loadBefore, 3);
  std::printf("server_load: %d rounds; service on 127.0.0.1:%u, peer on :%u, files in %s\n", rounds, run.servicePort,
              run.peerPort, install.Dir().c_str());
  std::printf("machine: %s, %u hardware threads, load average %.2f %.2f %.2f at the start\n\n",
              ProcessorModel().c_str(), std::thread::hardware_concurrency(), loadBefore[0], loadBefore[1],
              loadBefore[2]);

  // The card's own time on a real bus, from the driver trace of one guest card.
  vqtm::tmex::StartTrace();
  writekr(install.Port(), 1, "FF1101", 1, 0, 0, "2403051400", "2403071200", "000001");
  int resets = 0;
  int bytes = 0;
  for (const auto& entry : vqtm::tmex::StopTrace()) {
    resets += entry.call == vqtm::tmex::TraceCall::TouchReset;
    bytes += entry.call == vqtm::tmex::TraceCall::TouchByte;
  }
  const double busMs = resets * kResetMs + bytes * kByteMs;

  auto& option = *vqtm::settings::Option;
  auto& db = *vqtm::storage::DbManager;
  auto& records = *vqtm::storage::RecordManager;
  auto& log = *vqtm::storage::LogFile;
  const auto now = vqtm::text::Now();
  const int k = run.issueRequests;

  TRatioSeries erase10{"EraseCard, 10 clients: service / peer throughput", "req/s"};
  TRatioSeries cpu10{"EraseCard, 10 clients: service / peer server CPU per request", "ms"};
  TRatioSeries erase10Same{"EraseCard, 10 clients: service / peer on the service's stacks", "req/s"};
  TRatioSeries cpu10Same{"  server CPU per request: service / peer on its stacks", "ms"};
  TRatioSeries erase1{"EraseCard, 1 client: service / peer throughput", "req/s"};
  TRatioSeries erase50{"EraseCard, 50 clients: service / peer throughput", "req/s"};
  TRatioSeries issueOwn{"IssueCard's own cost (request - writekr) / durable commit", "ms"};
  TRatioSeries issueRequest{"IssueCard request, 1 client / durable commit", "ms"};
  TRatioSeries library{"  writekr on the virtual encoder / durable commit", "ms"};
  TRatioSeries issue50{"IssueCard, 50 clients / 1 client throughput", "req/s"};
  TRatioSeries optionSave{"  Option.ini save (advance of the serial) / commit", "ms"};
  TRatioSeries lockDb{"  lock database GetCardId + ModifyCardId / commit", "ms"};
  TRatioSeries clientDb{"  Client.db room update + issue record / commit", "ms"};
  TRatioSeries logLines{"  log: the five lines of a request / commit", "ms"};
  std::vector<double> commitMsByRound;

  const auto commit = [&](int i) { durable.Commit(i); };
  const auto issueOnce = [&](int i) {
    const auto reply = LoopbackClient::Exchange(run.servicePort, IssueRequestFor(i));
    if (!reply || !reply->starts_with(kIssued)) ++run.failures;
  };
  const auto cardAlone = [&](int) {
    writekr(install.Port(), 1, "FF1101", 1, 0, 0, "2403051400", "2403071200", "000001");
  };

  for (int round = 0; round < rounds; ++round) {
    CompareWithPeer(run, run.peerPort, kGoalClients, run.eraseRequests, erase10, &cpu10);
    CompareWithPeer(run, run.sameStackPeerPort, kGoalClients, run.eraseRequests, erase10Same, &cpu10Same);
    CompareWithPeer(run, run.peerPort, 1, run.eraseRequests / 4, erase1, nullptr);
    CompareWithPeer(run, run.peerPort, kManyClients, run.eraseRequests, erase50, nullptr);

    // A commit, an IssueCard request and the card library call alone, by turns.
    const std::vector<double> ms = vqtm::bench::MedianMsByTurns(k, {commit, issueOnce, cardAlone});
    const double commitMs = ms[0];
    const double issueMs = ms[1];
    const double libraryMs = ms[2];
    commitMsByRound.push_back(commitMs);
    issueOwn.Add((issueMs - libraryMs) / commitMs, issueMs - libraryMs);
    issueRequest.Add(issueMs / commitMs, issueMs);
    library.Add(libraryMs / commitMs, libraryMs);

    const TLoadFigures issueOne = DriveLoad(run.servicePort, 1, k, IssueRequestFor, kIssued);
    const TLoadFigures issueMany = DriveLoad(run.servicePort, kManyClients, k, IssueRequestFor, kIssued);
    run.failures += issueOne.failures + issueMany.failures;
    issue50.Add(issueMany.RequestsPerSecond() / issueOne.RequestsPerSecond(), issueMany.RequestsPerSecond());

    // What one IssueCard does, step by step, on the same objects and files,
    // each by turns with a commit.
    auto part = [&](TRatioSeries& series, const std::function<void(int)>& step) {
      const std::vector<double> partMs = vqtm::bench::MedianMsByTurns(k, {commit, step});
      series.Add(partMs[1] / partMs[0], partMs[1]);
    };
    part(optionSave, [&](int) {
      auto hold = option.Lock();
      option.CurrentCardNo = (option.CurrentCardNo + 1) % 16777214;
      option.Save();
    });
    part(lockDb, [&](int i) { db.ModifyCardId("1101", db.GetCardId("1101") + i % 2); });
    part(clientDb, [&](int i) {
      records.UpdateLastCheckInTime("121101", now);
      records.AddIssueCardRecord("R", std::to_string(i), "121101", 1, now, now, now, false, "Guest", now);
    });
    part(logLines, [&](int) {
      for (int line = 0; line < 5; ++line) log.WriteLog("收到消息: load line");
    });
    std::printf("round %d: EraseCard/peer at 10 clients %.3f, IssueCard's own cost %.2f commits (%.3f ms / %.3f ms)\n",
                round + 1, erase10.ratios.back(), issueOwn.ratios.back(), issueMs - libraryMs, commitMs);
  }

  std::printf("\nmedian (lowest - highest) over %d rounds:%*sratio%*sabsolute\n", rounds, 22, "", 20, "");
  for (const TRatioSeries* series : {&erase10, &cpu10, &erase10Same, &cpu10Same, &erase1, &erase50, &issueOwn, &issueRequest, &library,
                                     &issue50, &optionSave, &lockDb, &clientDb, &logLines}) {
    series->Print();
  }
  const auto commitMs = SpreadOf(commitMsByRound);
  std::printf("  %-58s %10.3f ms (%.3f - %.3f)\n", "one durable commit", commitMs.median, commitMs.lowest,
              commitMs.highest);
  std::printf("\nguest card on a real 1-Wire bus: %d resets, %d bytes = %.1f ms of bus time = %.0f durable commits\n",
              resets, bytes, busMs, busMs / commitMs.median);
  std::printf("goals: EraseCard at 10 clients >= 0.8 of the peer: %.3f\n", SpreadOf(erase10.ratios).median);

  // Memory with 50 connections open at once: each one is accepted once the
  // server has answered a request sent after them.
  const long before = StatusKilobytes("VmRSS:");
  std::vector<std::unique_ptr<LoopbackClient>> idle;
  for (int i = 0; i < kManyClients; ++i) idle.push_back(std::make_unique<LoopbackClient>(run.servicePort));
  LoopbackClient::Exchange(run.servicePort, vqtm::test::kEraseCardRequest);
  const long open = StatusKilobytes("VmRSS:");
  std::printf("resident memory: %.1f MB before, %.1f MB with %d connections open, peak %.1f MB\n", before / 1024.0,
              open / 1024.0, kManyClients, StatusKilobytes("VmHWM:") / 1024.0);

  const auto stopping = std::chrono::steady_clock::now();
  service.reset();
  std::printf("stop with %d idle connections: %.1f ms\n", kManyClients,
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopping).count());
  double loadAfter[3] = {0, 0, 0};
  ::getloadavg(loadAfter, 3);
  std::printf("load average at the end %.2f %.2f %.2f; failed requests %zu\n", loadAfter[0], loadAfter[1],
              loadAfter[2], run.failures);
  return run.failures == 0 ? 0 : 1;
}
