// A writer killed at any moment leaves "Option.ini" whole, with a card serial
// no older than one it had already saved.
//
// The writer is a child process that tells the test, through a pipe, when it
// starts each save and when the save has finished. The test lets at least
// one save finish, then a random number more, and kills the child at a random
// moment after it announced the next save: inside that save in most rounds,
// now and then just after it. Whatever the moment, the file must be whole
// and hold the last serial reported saved or the one being saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <regex>
#include <string>

#include "service/settings/OptionFixture.h"
#include "service/settings/OptionUnit.h"
#include "support/ChildProcess.h"

namespace vqtm::settings {
namespace {

using Clock = std::chrono::steady_clock;
using vqtm::test::LinePipe;
using OptionSaveCrashTest = test::OptionFixture;

// Saves, each with the next serial, until killed; each save is announced
// before it starts ("saving N") and after it has finished ("saved N").
[[noreturn]] void SaveUntilKilled(const std::filesystem::path& path, int events) {
  try {
    TOption option(path);
    option.Load();
    for (;;) {
      ++option.CurrentCardNo;
      const std::string serial = std::to_string(option.CurrentCardNo);
      if (!LinePipe::Tell(events, "saving " + serial)) ::_exit(3);
      option.Save();
      if (!LinePipe::Tell(events, "saved " + serial)) ::_exit(3);
    }
  } catch (...) {
    ::_exit(2);
  }
}

// Keys of another owner of the file, plenty of them: every save rewrites
// them too, so a save spends most of its time writing, and a kill inside it
// finds the half-written file if there is one.
std::string OtherOwnersKeys() {
  std::string section = "[SysOption]\r\n";
  for (int i = 0; i < 1000; ++i) section += "Memo" + std::to_string(i) + "=" + std::string(80, 'a' + i % 26) + "\r\n";
  return section;
}

// What the test has heard from the writer of one round.
struct TWriterNews {
  int64_t lastStarted = 0;  // highest serial announced as being saved
  int64_t lastSaved = 0;    // highest serial reported saved
  Clock::time_point startHeard;
  Clock::duration spans{0};  // start to end of the saves heard whole
  int wholeSaves = 0;

  // Takes one line; answers whether it reported a finished save.
  bool Take(const std::string& line) {
    if (line.rfind("saving ", 0) == 0) {
      lastStarted = std::stoll(line.substr(7));
      startHeard = Clock::now();
      return false;
    }
    if (line.rfind("saved ", 0) == 0) {
      lastSaved = std::stoll(line.substr(6));
      spans += Clock::now() - startHeard;
      ++wholeSaves;
      return true;
    }
    ADD_FAILURE() << "unexpected line from the writer: " << line;
    return false;
  }
  Clock::duration MeanSaveSpan() const { return wholeSaves > 0 ? spans / wholeSaves : Clock::duration(0); }
};

// Reads lines until one of `kind` ("saving " or "saved "); false when the
// pipe ended first.
bool ReadUntil(LinePipe& events, TWriterNews& news, const std::string& kind) {
  while (const std::optional<std::string> line = events.NextLine()) {
    news.Take(*line);
    if (line->rfind(kind, 0) == 0) return true;
  }
  return false;
}

// Temporary files a killed save left beside the file.
int LeftoverDrafts(const std::filesystem::path& folder) {
  int drafts = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(".Option.ini.", 0) == 0) ++drafts;
  }
  return drafts;
}

TEST_F(OptionSaveCrashTest, KilledWriterLeavesAWholeFileAndNoOlderSerial) {
  const std::string otherKeys = OtherOwnersKeys();
  WriteOptions(otherKeys);
  {
    TOption option(OptionPath());
    option.Load();
    option.PortName = "COM7";
    option.Save();
  }
  const std::regex doorlockSection(
      "\\[DoorlockOption\\]\r\nPortName=COM7\r\nDataBaseFile=C:\\\\\r\nPassword=31415926\r\nLockTypeName=IC\r\n"
      "SystemCode=\r\nHotelCode=\r\nAlwaysOpen=0\r\nOpenInner=0\r\nVersionName=\r\nCurrentCardNo=([0-9]+)\r\n");
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> furtherSaves(0, 2);
  std::uniform_real_distribution<double> killAt(0.0, 1.5);  // of a save's length after its start
  constexpr int kRounds = 25;
  int64_t lastSeen = 1;
  int insideASave = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    LinePipe events;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) SaveUntilKilled(OptionPath(), events.WriteEnd());
    events.CloseWriteEnd();

    TWriterNews news;
    bool heard = ReadUntil(events, news, "saved ");
    for (int more = furtherSaves(random); heard && more > 0; --more) heard = ReadUntil(events, news, "saved ");
    heard = heard && ReadUntil(events, news, "saving ");
    const Clock::time_point moment =
        news.startHeard +
        std::chrono::duration_cast<Clock::duration>(news.MeanSaveSpan() * killAt(random));
    while (heard && Clock::now() < moment) {
    }
    ::kill(child, SIGKILL);
    const std::optional<int> status = vqtm::test::WaitForExit(child);
    ASSERT_TRUE(status.has_value()) << "the killed writer did not end";
    ASSERT_TRUE(heard) << "the writer stopped before saving; status " << *status;
    ASSERT_TRUE(WIFSIGNALED(*status)) << "writer ended on its own, status " << *status;
    // Saves that finished before the kill but were not read yet.
    while (const std::optional<std::string> line = events.NextLine()) news.Take(*line);
    if (news.lastStarted > news.lastSaved) ++insideASave;

    const std::string text = OptionText();
    ASSERT_TRUE(text.starts_with(otherKeys)) << "the other owner's keys were damaged: " << text.size() << " bytes";
    const std::string doorlockText = text.substr(otherKeys.size());
    std::smatch match;
    ASSERT_TRUE(std::regex_match(doorlockText, match, doorlockSection)) << doorlockText;
    const int64_t serial = std::stoll(match[1]);
    EXPECT_GE(serial, news.lastSaved) << "older than a serial reported saved";
    EXPECT_LE(serial, news.lastStarted) << "a serial whose save never began";
    EXPECT_GE(serial, lastSeen);
    lastSeen = serial;
  }
  RecordProperty("kills_inside_a_save", insideASave);
  std::printf("%d of %d kills inside a save, %d left a temporary file\n", insideASave, kRounds,
              LeftoverDrafts(OptionPath().parent_path()));

  // What a killed writer left beside the file carries the password: the next
  // save takes it away.
  TOption option(OptionPath());
  option.Load();
  option.Save();
  EXPECT_EQ(LeftoverDrafts(OptionPath().parent_path()), 0);
}

}  // namespace
}  // namespace vqtm::settings
