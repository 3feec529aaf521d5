// Load driver for the service's TCP server: the whole headless service in
// this process on 127.0.0.1 (real card encoder library on the virtual
// encoder, "Client.db", the lock database through unixODBC), driven by
// blocking clients on threads of their own.
//
// It prints, for IssueCard and EraseCard, requests per second and the
// latency median and 99th percentile, the share of an IssueCard that the
// card library call itself takes, the cost of each store an IssueCard
// touches (to see what dominates), and the resident memory with 50
// connections open.
//
//   server_load [issue-requests [erase-requests]]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cardlib/tmex/vqtmexdll.h"
#include "platform/onewire/VirtualEncoder.h"
#include "platform/text/DateTime.h"
#include "platform/tmex/TmexTrace.h"
#include "service/core/HeadlessService.h"
#include "service/device/ServiceInstallation.h"
#include "service/server/DoorlockRequests.h"
#include "service/server/LoopbackClient.h"
#include "service/settings/OptionUnit.h"
#include "service/settings/SysOptionUnit.h"
#include "service/storage/DbManagerUnit.h"
#include "service/storage/DoorlockRecordManagerUnit.h"
#include "service/storage/LogFileUnit.h"

namespace {

using Clock = std::chrono::steady_clock;
using vqtm::test::LoopbackClient;

constexpr int kClients = 50;
constexpr double kResetMs = 0.96;  // one 1-Wire reset at standard speed
constexpr double kByteMs = 0.56;   // one byte (eight time slots)

double Milliseconds(Clock::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

struct Figures {
  std::size_t count = 0;
  std::size_t failures = 0;
  double seconds = 0;
  double median = 0;
  double p99 = 0;
};

Figures Summarise(std::vector<double> latencies, std::size_t failures, double seconds) {
  Figures f;
  f.count = latencies.size();
  f.failures = failures;
  f.seconds = seconds;
  if (latencies.empty()) return f;
  std::sort(latencies.begin(), latencies.end());
  f.median = latencies[latencies.size() / 2];
  f.p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  return f;
}

void Print(const char* what, const Figures& f) {
  std::printf("%-44s %7zu req  %9.1f req/s  median %8.3f ms  p99 %8.3f ms  failed %zu\n", what, f.count,
              f.count / f.seconds, f.median, f.p99, f.failures);
}

// `total` requests from `clients` threads, one connection per request; a
// reply that does not start as `expectedPrefix` counts as a failure.
Figures Drive(uint16_t port, int clients, int total, const std::function<std::string(int)>& request,
              const std::string& expectedPrefix) {
  std::atomic<int> next{0};
  std::vector<std::vector<double>> latencies(clients);
  std::atomic<std::size_t> failures{0};
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      for (int i = next++; i < total; i = next++) {
        const auto sent = Clock::now();
        const auto reply = LoopbackClient::Exchange(port, request(i));
        latencies[c].push_back(Milliseconds(Clock::now() - sent));
        if (!reply || reply->rfind(expectedPrefix, 0) != 0) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  return Summarise(all, failures, seconds);
}

// Runs `step` `count` times and summarises its duration.
Figures Time(int count, const std::function<void(int)>& step) {
  std::vector<double> latencies;
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    const auto before = Clock::now();
    step(i);
    latencies.push_back(Milliseconds(Clock::now() - before));
  }
  return Summarise(latencies, 0, std::chrono::duration<double>(Clock::now() - start).count());
}

long ResidentKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  }
  return -1;
}

std::string IssueRequestFor(int i) {
  static const std::vector<std::string> rooms{"1101", "1102", "1103", "1104", "1105"};
  vqtm::test::IssueFields fields;
  fields.room = rooms[i % rooms.size()];
  fields.registerId = "R" + std::to_string(i);
  return vqtm::test::IssueRequest(fields);
}

const std::string kIssued = "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>";

}  // namespace

int main(int argc, char** argv) {
  const int issueRequests = argc > 1 ? std::atoi(argv[1]) : 300;
  const int eraseRequests = argc > 2 ? std::atoi(argv[2]) : 20000;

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
  const uint16_t port = service->Port();
  std::printf("server_load: service on 127.0.0.1:%u, files in %s, %u hardware threads\n\n", port,
              install.Dir().c_str(), std::thread::hardware_concurrency());

  // The card's own time on a real bus, from the driver trace of one guest card.
  vqtm::tmex::StartTrace();
  writekr(install.Port(), 1, "FF1101", 1, 0, 0, "2403051400", "2403071200", "000001");
  int resets = 0;
  int bytes = 0;
  for (const auto& entry : vqtm::tmex::StopTrace()) {
    resets += entry.call == vqtm::tmex::TraceCall::TouchReset;
    bytes += entry.call == vqtm::tmex::TraceCall::TouchByte;
  }
  std::printf("guest card on a real 1-Wire bus: %d resets, %d bytes = %.1f ms of bus time\n\n", resets, bytes,
              resets * kResetMs + bytes * kByteMs);

  const Figures issueOne = Drive(port, 1, issueRequests, IssueRequestFor, kIssued);
  Print("IssueCard, 1 client", issueOne);
  const Figures issueMany = Drive(port, kClients, issueRequests, IssueRequestFor, kIssued);
  Print("IssueCard, 50 concurrent clients", issueMany);
  const auto eraseRequest = [](int) { return vqtm::test::kEraseCardRequest; };
  Print("EraseCard, 1 client (connection, thread, XML)", Drive(port, 1, issueRequests, eraseRequest, kIssued));
  const Figures erase = Drive(port, kClients, eraseRequests, eraseRequest, kIssued);
  Print("EraseCard, 50 concurrent clients", erase);

  // What one IssueCard does, step by step, on the same objects and files.
  std::printf("\nparts of one IssueCard (run alone, %d times each):\n", issueRequests);
  auto& option = *vqtm::settings::Option;
  auto& db = *vqtm::storage::DbManager;
  auto& records = *vqtm::storage::RecordManager;
  auto& log = *vqtm::storage::LogFile;
  const auto now = vqtm::text::Now();
  const Figures library = Time(issueRequests, [&](int) {
    writekr(install.Port(), 1, "FF1101", 1, 0, 0, "2403051400", "2403071200", "000001");
  });
  Print("  writekr on the virtual encoder", library);
  Print("  Option.ini save (advance of the serial)", Time(issueRequests, [&](int) {
          auto hold = option.Lock();
          option.CurrentCardNo = (option.CurrentCardNo + 1) % 16777214;
          option.Save();
        }));
  Print("  lock database GetCardId + ModifyCardId", Time(issueRequests, [&](int i) {
          db.ModifyCardId("1101", db.GetCardId("1101") + i % 2);
        }));
  Print("  Client.db room update + issue record", Time(issueRequests, [&](int i) {
          records.UpdateLastCheckInTime("121101", now);
          records.AddIssueCardRecord("R", std::to_string(i), "121101", 1, now, now, now, false, "Guest", now);
        }));
  Print("  log: the five lines of a request", Time(issueRequests, [&](int) {
          for (int line = 0; line < 5; ++line) log.WriteLog("收到消息: load line");
        }));
  const double serviceCost = issueOne.median - library.median;
  std::printf("\nIssueCard median %.3f ms = card library call %.3f ms + service %.3f ms (target: service < 5 ms)\n",
              issueOne.median, library.median, serviceCost);
  std::printf("EraseCard %.0f req/s from 50 clients (target: >= 2000)\n", erase.count / erase.seconds);

  // Memory with 50 connections open at once.
  const long before = ResidentKilobytes("VmRSS:");
  std::vector<std::unique_ptr<LoopbackClient>> idle;
  for (int i = 0; i < kClients; ++i) idle.push_back(std::make_unique<LoopbackClient>(port));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long open = ResidentKilobytes("VmRSS:");
  std::printf("resident memory: %.1f MB before, %.1f MB with %d connections open, peak %.1f MB (target < 60 MB)\n",
              before / 1024.0, open / 1024.0, kClients, ResidentKilobytes("VmHWM:") / 1024.0);

  const auto stopping = Clock::now();
  service.reset();
  std::printf("stop with %d idle connections: %.1f ms\n", kClients, Milliseconds(Clock::now() - stopping));
  const bool ok = issueOne.failures + issueMany.failures + erase.failures == 0;
  return ok ? 0 : 1;
}
