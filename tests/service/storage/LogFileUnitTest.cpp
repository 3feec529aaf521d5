/*
 * Tests the log file: the form of each line (stamp, code page 936 text, CR LF), appending, silent
 * failure, whole entries under concurrent writers, and how log files are named. The fixture's
 * ScopedClock pins every stamp to 2026-12-14 00:01:02, while its file is named for the 13th.
 * Concurrent tests parse the file back line by line and check each entry is whole and in order.
 */
#include "service/storage/LogFileUnit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/files/FileAccess.h"
#include "platform/text/DateTime.h"
#include "support/TempDir.h"

namespace vqtm::storage {
namespace {

using text::EncodeDateTime;

// A missing file reads as "<missing>", so a comparison fails with a readable value instead of
// throwing.
std::string Contents(const std::filesystem::path& path) {
  return files::ReadWholeFile(path).value_or("<missing>");
}

// Binary mode keeps CR LF exactly as given.
void Put(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class LogFileAt : public ::testing::Test {
 protected:
  test::TempDir dir_;
  text::ScopedClock clock_{[] { return EncodeDateTime(2026, 12, 14, 0, 1, 2); }};
  TLogFile log_{dir_ / "20261213.LOG"};
};

struct EntryCase {
  const char* name;
  std::string message;
  std::string expected;
};

TEST_F(LogFileAt, EachEntryIsStampCode936MessageAndCrLf) {
  const EntryCase cases[] = {
      {"plain", "Server started", "2026-12-14 00:01:02 Server started\r\n"},
      {"empty", "", "2026-12-14 00:01:02 \r\n"},
      {"embedded line breaks continue unstamped", "\r\n<Request>\r\n  <Room>101</Room>\r\n</Request>",
       "2026-12-14 00:01:02 \r\n<Request>\r\n  <Room>101</Room>\r\n</Request>\r\n"},
      {"Chinese in code page 936", "新建房间101", "2026-12-14 00:01:02 \xD0\xC2\xBD\xA8\xB7\xBF\xBC\xE4" "101\r\n"},
      {"character the code page lacks", "room \xF0\x9F\x94\x91", "2026-12-14 00:01:02 room ?\r\n"},
  };
  // The file is removed before each case, so its contents are that one entry alone.
  for (const auto& c : cases) {
    std::filesystem::remove(log_.FileName);
    log_.WriteLog(c.message);
    EXPECT_EQ(Contents(log_.FileName), c.expected) << c.name;
  }
}

// Earlier bytes are kept as they are; after a delete, the next write creates the file again.
TEST_F(LogFileAt, EntriesAppendToWhatIsThereAndADeletedFileStartsAgain) {
  Put(log_.FileName, "earlier run\r\n");
  log_.WriteLog("second run");
  EXPECT_EQ(Contents(log_.FileName), "earlier run\r\n2026-12-14 00:01:02 second run\r\n");

  std::filesystem::remove(log_.FileName);
  log_.WriteLog("after delete");
  EXPECT_EQ(Contents(log_.FileName), "2026-12-14 00:01:02 after delete\r\n");
}

TEST_F(LogFileAt, LinesAfterMidnightStayInTheStartDaysFile) {
  // Named on 13 December at 23:59, written at 00:01 on the 14th.
  TLogFile started(LogFileNameFor(dir_.path(), EncodeDateTime(2026, 12, 13, 23, 59, 0)));
  started.WriteLog("late request");
  EXPECT_EQ(started.FileName, dir_ / "20261213.LOG");
  EXPECT_EQ(Contents(dir_ / "20261213.LOG"), "2026-12-14 00:01:02 late request\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "20261214.LOG"));
}

TEST_F(LogFileAt, ReadOnlyFileLosesEntriesQuietly) {
  // Root ignores permission bits; the log must still leave such a file alone.
  Put(log_.FileName, "kept\r\n");
  std::filesystem::permissions(log_.FileName, std::filesystem::perms::owner_read |
                                                  std::filesystem::perms::group_read |
                                                  std::filesystem::perms::others_read);
  EXPECT_NO_THROW(log_.WriteLog("lost"));
  EXPECT_EQ(Contents(log_.FileName), "kept\r\n");
}

// A folder without write permission, a missing folder (not created) and a name that is a folder:
// each write returns quietly and leaves nothing behind.
TEST(LogFile, UnwritableFolderOrAFolderAsFileWritesNothing) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "readonly");
  std::filesystem::permissions(dir / "readonly", std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::owner_exec);
  TLogFile inReadOnly(dir / "readonly" / "20261213.LOG");
  EXPECT_NO_THROW(inReadOnly.WriteLog("lost"));
  EXPECT_FALSE(std::filesystem::exists(inReadOnly.FileName));

  TLogFile inMissing(dir / "missing" / "20261213.LOG");
  EXPECT_NO_THROW(inMissing.WriteLog("lost"));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

  std::filesystem::create_directory(dir / "folder.LOG");
  TLogFile onFolder(dir / "folder.LOG");
  EXPECT_NO_THROW(onFolder.WriteLog("lost"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "folder.LOG"));
}

TEST(LogFile, EntriesFromTwoThreadsAtOnceStayWhole) {
  test::TempDir dir;
  TLogFile log(dir / "20261213.LOG");
  constexpr int kEntries = 400;
  // Long entries, so that a writer split into pieces would show.
  auto writer = [&log](char mark) {
    for (int i = 0; i < kEntries; ++i) log.WriteLog(std::string(1, mark) + std::to_string(i) + std::string(3000, mark));
  };
  std::thread a(writer, 'a');
  std::thread b(writer, 'b');
  a.join();
  b.join();

  std::istringstream lines(Contents(log.FileName));
  std::set<std::string> seen;
  std::string line;
  while (std::getline(lines, line)) {
    // 21 is the 20-character stamp plus the '\r' that getline leaves when it splits on '\n'.
    ASSERT_GE(line.size(), 21u);
    ASSERT_EQ(line.back(), '\r');
    std::string message = line.substr(20, line.size() - 21);
    const char mark = message.front();
    // For "a17aaa…", the index is "17". Rebuilding the message from mark and index must give it
    // back exactly, or two entries were interleaved.
    const std::string index = message.substr(1, message.find_first_not_of("0123456789", 1) - 1);
    ASSERT_EQ(message, std::string(1, mark) + index + std::string(3000, mark)) << "torn entry";
    // Keys like "a17" are distinct for each entry, so 800 of them means none was lost or doubled.
    seen.insert(message.substr(0, 1 + index.size()));
  }
  EXPECT_EQ(seen.size(), 2u * kEntries);
}

// Each entry reads the clock once; a clock that moves a second at every
// reading shows an entry that was stamped before another but appended after
// it as a stamp going backwards.
TEST(LogFile, StampsInTheFileNeverGoBackwardsWhenThreadsLogAtOnce) {
  test::TempDir dir;
  TLogFile log(dir / "20261213.LOG");
  std::atomic<int> readings{0};
  const text::ScopedClock clock([&readings] {
    // Reading n gives n seconds past midnight; for example, 3725 becomes 01:02:05. 1200 readings
    // stay within the day.
    const int second = readings++;
    return EncodeDateTime(2026, 12, 13, second / 3600, second / 60 % 60, second % 60);
  });
  constexpr int kThreads = 4;
  constexpr int kEntries = 300;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&log] {
      for (int i = 0; i < kEntries; ++i) log.WriteLog("entry");
    });
  }
  for (std::thread& writer : writers) writer.join();

  std::istringstream lines(Contents(log.FileName));
  std::string line;
  std::string previous;
  int count = 0;
  while (std::getline(lines, line)) {
    const std::string stamp = line.substr(0, 19);
    // Fixed-width, zero-padded stamps order correctly as plain strings. They only stay ordered if
    // stamping and appending happen as one step.
    ASSERT_GE(stamp, previous) << "line " << count;
    previous = stamp;
    ++count;
  }
  EXPECT_EQ(count, kThreads * kEntries);
}

TEST(LogFileName, IsTheFolderAndTheDateAsYyyymmddDotLog) {
  // Only the date counts, zero-padded: 2007-01-05 becomes 20070105, whatever the time.
  EXPECT_EQ(LogFileNameFor("/opt/vqtm", EncodeDateTime(2026, 12, 13, 23, 59, 0)), "/opt/vqtm/20261213.LOG");
  EXPECT_EQ(LogFileNameFor("/opt/vqtm", EncodeDateTime(2007, 1, 5)), "/opt/vqtm/20070105.LOG");
}

TEST(LogFileName, StartUpNamesTheLogBesideTheProgramAndShutdownFreesIt) {
  text::ScopedClock clock([] { return EncodeDateTime(2026, 12, 13, 8, 0, 0); });
  // Initialization names the log by the clock's date and places it beside the program;
  // finalization resets the global to null.
  LogFileUnitInitialization();
  ASSERT_NE(LogFile, nullptr);
  EXPECT_EQ(LogFile->FileName, files::ProgramDir() / "20261213.LOG");
  LogFileUnitFinalization();
  EXPECT_EQ(LogFile, nullptr);
}

}  // namespace
}  // namespace vqtm::storage
