// The service under faults, run as a process of its own: killed at random
// moments while cards are being issued, its lock database gone and back, its
// log not writable. After each fault the files it keeps must be whole and the
// card serial must never go back or repeat.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ini/IniFile.h"
#include "reliability/ServiceFolder.h"
#include "reliability/ServiceProcess.h"
#include "service/server/DoorlockRequests.h"
#include "service/server/LoopbackClient.h"
#include "service/settings/OptionUnit.h"

namespace vqtm::test {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kSerialDigits = 1000000;
const std::string kIssuedHead =
    "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>发卡成功</ResultMessage><CardNo>";

// The card number of a reply to a good IssueCard, or nothing.
std::optional<int64_t> IssuedCardNo(const std::optional<std::string>& reply) {
  if (!reply || reply->rfind(kIssuedHead, 0) != 0) return std::nullopt;
  return std::stoll(reply->substr(kIssuedHead.size()));
}

std::optional<std::string> Issue(uint16_t port, const std::string& room, bool copy = false) {
  IssueFields fields;
  fields.room = room;
  fields.copy = copy ? "1" : "0";
  return LoopbackClient::Exchange(port, IssueRequest(fields));
}

// The seed of the random kill moments: VQTM_FAULT_SEED repeats a run.
unsigned FaultSeed() {
  if (const char* given = std::getenv("VQTM_FAULT_SEED")) return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
  return std::random_device{}();
}

// Every key the door-lock options write, so a half-written file shows.
const std::vector<std::string> kDoorlockKeys = {"PortName",   "DataBaseFile", "Password",  "LockTypeName",
                                                "SystemCode", "HotelCode",    "AlwaysOpen", "OpenInner",
                                                "VersionName"};

// "Option.ini" as the service will read it at its next start: every key
// there, the counter a number. Answers the counter.
int64_t CheckOptionFile(const std::filesystem::path& file) {
  const ini::IniFile ini(file);
  for (const std::string& key : kDoorlockKeys) {
    EXPECT_TRUE(ini.ReadValue("DoorlockOption", key).has_value()) << key << " lost from " << file;
  }
  const std::optional<std::string> counter = ini.ReadValue("DoorLockOption", "CurrentCardNo");
  EXPECT_TRUE(counter && ini::ParseInteger(*counter).has_value()) << "CurrentCardNo: " << counter.value_or("none");
  settings::TOption option(file);
  option.Load();
  return option.CurrentCardNo;
}

// Clients that issue cards one after the other until told to stop; each
// keeps the serials of the cards it was told were written.
class TIssueStream {
 public:
  using Clock = std::chrono::steady_clock;

  TIssueStream(uint16_t port, const std::vector<std::string>& rooms) {
    for (const std::string& room : rooms) {
      threads_.emplace_back([this, port, room] {
        while (!stop_) {
          const std::optional<std::string> reply = Issue(port, room);
          std::lock_guard lock(mutex_);
          if (const std::optional<int64_t> cardNo = IssuedCardNo(reply)) {
            serials_.push_back(*cardNo % kSerialDigits);
            cardTimes_.push_back(Clock::now());
            cardIssued_.notify_all();
          } else if (reply && reply->empty()) {
            ++cut_;  // accepted, then ended by the kill
          } else if (reply) {
            ++refused_;
            cardIssued_.notify_all();  // a refusal fails the round: no more waiting
          }
        }
      });
    }
  }
  ~TIssueStream() { Finish(); }
  TIssueStream(const TIssueStream&) = delete;
  TIssueStream& operator=(const TIssueStream&) = delete;

  // Waits until the clients have been given `count` cards in all and answers
  // the mean span between two of them; nothing when a request was refused
  // first or the cards did not come within the guard.
  std::optional<Clock::duration> WaitForCards(std::size_t count) {
    std::unique_lock lock(mutex_);
    cardIssued_.wait_for(lock, kNetworkWaitLimit, [&] { return serials_.size() >= count || refused_ > 0; });
    if (serials_.size() < count || refused_ > 0) return std::nullopt;
    if (cardTimes_.size() < 2) return Clock::duration(0);
    return (cardTimes_.back() - cardTimes_.front()) / static_cast<int>(cardTimes_.size() - 1);
  }

  // Stops the clients and answers the serials they were given.
  std::vector<int64_t> Finish() {
    stop_ = true;
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
    return serials_;
  }
  // Requests that the kill ended, and requests answered with anything but a card.
  int Cut() const {
    std::lock_guard lock(mutex_);
    return cut_;
  }
  int Refused() const {
    std::lock_guard lock(mutex_);
    return refused_;
  }

 private:
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::condition_variable cardIssued_;
  std::vector<int64_t> serials_;
  std::vector<Clock::time_point> cardTimes_;
  int cut_ = 0;
  int refused_ = 0;
  std::vector<std::thread> threads_;
};

TEST(ServiceFaults, KilledWhileIssuingCardsLosesNothingAndNeverRepeatsASerial) {
  constexpr int kRounds = 12;
  const unsigned seed = FaultSeed();
  RecordProperty("VQTM_FAULT_SEED", std::to_string(seed));
  SCOPED_TRACE("VQTM_FAULT_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> furtherCards(1, 8);
  std::uniform_real_distribution<double> killWithin(0.0, 1.0);  // of the span between two cards

  TServiceFolder folder({{"1101", 0}, {"1102", 0}, {"1103", 0}, {"1104", 0}});
  std::set<int64_t> issued;
  int64_t counter = 1;
  int cut = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<int64_t> serials;
    {
      TServiceProcess service(folder.Dir());
      TIssueStream stream(service.Port(), {"1101", "1102", "1103", "1104"});
      // Until its first card the service has not saved "Option.ini": the
      // file is still the one this test wrote, with fewer keys. The kill
      // comes after some cards, at a random moment within the span of one
      // more.
      const std::optional<TIssueStream::Clock::duration> span = stream.WaitForCards(1 + furtherCards(random));
      ASSERT_TRUE(span.has_value()) << "too few cards; " << stream.Refused() << " requests were refused";
      const auto moment = TIssueStream::Clock::now() +
                          std::chrono::duration_cast<TIssueStream::Clock::duration>(*span * killWithin(random));
      while (TIssueStream::Clock::now() < moment) {
      }
      service.Kill();
      serials = stream.Finish();
      cut += stream.Cut();
      EXPECT_EQ(stream.Refused(), 0) << "a running service answers every IssueCard with a card";
    }
    const int64_t saved = CheckOptionFile(folder.Install().OptionIni());
    EXPECT_GE(saved, counter) << "the card serial went back";
    for (const int64_t serial : serials) {
      EXPECT_TRUE(issued.insert(serial).second) << "serial " << serial << " issued twice";
      EXPECT_LE(serial, saved) << "a card carries a serial the options never saved";
    }
    counter = saved;
    ASSERT_EQ(folder.ClientDbIntegrity(), "ok");
    EXPECT_NO_THROW(folder.Encoder().Load()) << "the encoder's state file must stay whole";
  }
  EXPECT_GT(issued.size(), 0u) << "no card was issued at all";
  EXPECT_GT(cut, 0) << "no kill hit a request in progress";
  RecordProperty("cards", static_cast<int>(issued.size()));
  RecordProperty("requests_cut", cut);
  std::printf("kills: %d rounds, %zu cards issued, %d requests cut by a kill (VQTM_FAULT_SEED=%u)\n", kRounds,
              issued.size(), cut, seed);

  // After all that, the service starts as usual and goes on from the saved serial.
  TServiceProcess service(folder.Dir());
  const std::optional<int64_t> next = IssuedCardNo(Issue(service.Port(), "1101"));
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(*next % kSerialDigits, counter + 1);
  const TStopResult stop = service.Stop(10s);
  EXPECT_TRUE(stop.exited && stop.exitStatus == 0);

  // Every issue record the database kept names a serial of its own.
  std::set<int64_t> recorded;
  for (const auto& row : QueryRows(folder.Install().ClientDb(), "select CardNo from T_IssueCardRecord")) {
    EXPECT_TRUE(recorded.insert(std::stoll(row.at(0)) % kSerialDigits).second) << "record of " << row.at(0);
  }
  EXPECT_EQ(folder.ClientDbIntegrity(), "ok");
}

// The card id a guest card on the encoder carries (bytes 5 and 6 of its record).
int CardIdOnEncoder(const TServiceFolder& folder) {
  const auto button = folder.Encoder().Inspect();
  if (!button) return -1;
  const auto& data = button->subkeys[0].data;
  return data[5] * 256 + data[6];
}

int Count(const std::vector<std::string>& entries, const std::string& prefix) {
  return static_cast<int>(std::count_if(entries.begin(), entries.end(),
                                        [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
}

TEST(ServiceFaults, LockDatabaseGoneAndBackCardsGoOnWithTheFallbacksAndTheLogSaysSo) {
  TServiceFolder folder({{"1101", 7}});
  ServiceInstallation& install = folder.Install();
  TServiceProcess service(folder.Dir());

  ASSERT_TRUE(IssuedCardNo(Issue(service.Port(), "1101")));
  EXPECT_EQ(CardIdOnEncoder(folder), 8);

  const std::filesystem::path away = install.LockDb().string() + ".away";
  std::filesystem::rename(install.LockDb(), away);
  ASSERT_TRUE(IssuedCardNo(Issue(service.Port(), "1101"))) << "a new card is written without the database";
  EXPECT_EQ(CardIdOnEncoder(folder), 1);
  ASSERT_TRUE(IssuedCardNo(Issue(service.Port(), "1101", true))) << "so is a copy";
  EXPECT_EQ(CardIdOnEncoder(folder), 0);
  const std::vector<std::string> duringOutage = folder.LogEntries();
  EXPECT_EQ(Count(duringOutage, "GetCardId:"), 2);
  EXPECT_EQ(Count(duringOutage, "ModifyCardId:"), 1) << "a copy leaves the card id alone";

  std::filesystem::rename(away, install.LockDb());
  ASSERT_TRUE(IssuedCardNo(Issue(service.Port(), "1101")));
  EXPECT_EQ(CardIdOnEncoder(folder), 9) << "back on the stored card id";
  EXPECT_EQ(install.CardIds().at("1101"), "9");
  const std::vector<std::string> after = folder.LogEntries();
  EXPECT_EQ(Count(after, "GetCardId:"), 2) << "no failure once the database is back";
  EXPECT_EQ(Count(after, "ModifyCardId:"), 1);
  EXPECT_EQ(service.Stop(10s).exitStatus, 0);
}

const std::string kReadHead =
    "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>读卡成功</ResultMessage>";

TEST(ServiceFaults, ReadOnlyLogFileLeavesEveryRequestServed) {
  TServiceFolder folder({{"1101", 0}});
  TServiceProcess service(folder.Dir());
  ASSERT_TRUE(IssuedCardNo(Issue(service.Port(), "1101")));
  ASSERT_EQ(folder.LogFiles().size(), 1u);
  const std::filesystem::path log = folder.LogFiles()[0];
  std::filesystem::permissions(log, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                        std::filesystem::perms::others_read);
  const auto size = std::filesystem::file_size(log);

  EXPECT_TRUE(IssuedCardNo(Issue(service.Port(), "1101")));
  const std::optional<std::string> read = LoopbackClient::Exchange(service.Port(), kReadCardRequest);
  EXPECT_EQ(read.value_or("").rfind(kReadHead, 0), 0u) << read.value_or("no reply");
  EXPECT_EQ(LoopbackClient::Exchange(service.Port(), kEraseCardRequest), DoorReply("200", "注销卡成功 ", 0));
  EXPECT_EQ(std::filesystem::file_size(log), size) << "nothing may reach a read-only log";
  EXPECT_EQ(QueryRows(folder.Install().ClientDb(), "select count(*) from T_IssueCardRecord")[0][0], "2");
  EXPECT_EQ(service.Stop(10s).exitStatus, 0);
}

// The log lives in the program folder beside "Option.ini" and the card image.
// With that folder read-only from the start the log takes nothing, an
// IssueCard cannot save its serial and ends unanswered, a ReadCard cannot
// leave its image and fails, an EraseCard is served; once the folder is
// writable again the service serves everything, from a serial that was
// never handed out.
TEST(ServiceFaults, ReadOnlyLogFolderKeepsTheServiceServingAndItRecovers) {
  TServiceFolder folder({{"1101", 0}});
  const auto writable = std::filesystem::status(folder.Dir()).permissions();
  std::filesystem::permissions(folder.Dir(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  TServiceProcess service(folder.Dir());

  EXPECT_EQ(LoopbackClient::Exchange(service.Port(), kEraseCardRequest), DoorReply("200", "注销卡成功 ", 0));
  EXPECT_EQ(LoopbackClient::Exchange(service.Port(), kReadCardRequest), DoorReply("500", "读卡失败", 0));
  EXPECT_EQ(Issue(service.Port(), "1101"), "") << "no serial can be saved: the connection ends unanswered";
  EXPECT_TRUE(folder.LogFiles().empty()) << "nothing may reach a log in a read-only folder";

  std::filesystem::permissions(folder.Dir(), writable);
  const std::optional<int64_t> next = IssuedCardNo(Issue(service.Port(), "1101"));
  ASSERT_TRUE(next);
  EXPECT_EQ(*next % kSerialDigits, 3) << "serial 2 went to the request that could not save it";
  const std::optional<std::string> read = LoopbackClient::Exchange(service.Port(), kReadCardRequest);
  EXPECT_EQ(read.value_or("").rfind(kReadHead, 0), 0u) << read.value_or("no reply");
  EXPECT_EQ(folder.LogFiles().size(), 1u) << "the log takes entries again";
  EXPECT_EQ(service.Stop(10s).exitStatus, 0);
}

}  // namespace
}  // namespace vqtm::test
