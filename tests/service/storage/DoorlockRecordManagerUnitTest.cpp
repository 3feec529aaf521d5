/*
 * Tests the door-lock record manager against a real SQLite file. Each fixture test builds the file
 * from the client SQL script in a private folder, points the manager at it, opens it, and then
 * calls its public methods. It reads the tables back through a separate read-only connection and
 * reads the log back without stamps, so each test can check both the rows and exactly which calls
 * logged. A separate test drives the unit's global manager when the file is absent, and a last one
 * checks the default file location.
 */
#include "service/storage/DoorlockRecordManagerUnit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>
#include <vector>

#include "platform/files/FileAccess.h"
#include "platform/odbc/OdbcTestSupport.h"
#include "platform/text/Cp936.h"
#include "service/storage/StorageTestSupport.h"
#include "support/TempDir.h"

namespace vqtm::storage {
namespace {

using text::EncodeDateTime;
using ::testing::HasSubstr;

// A row as the file holds it: every column as text, "NULL" for null, with its SQLite type.
using Row = std::vector<std::string>;

class RecordDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    // The schema must exist before Open. The missing-file test shows the manager never creates the
    // database itself.
    test::RunSqlite(database_, files::ReadWholeFile(VQTM_CLIENT_SQL).value());
    manager_.FileName = database_;
    manager_.Open();
  }

  void Run(const std::string& sql) { test::RunSqlite(database_, sql); }

  // A separate read-only connection sees only what the manager has committed. Every column comes
  // back as text, so a count reads as {{"2"}}.
  std::vector<Row> Rows(const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(database_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::vector<Row> rows;
    sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int count, char** values, char**) {
          Row row;
          // sqlite3_exec passes a null pointer for SQL NULL; turning it into "NULL" lets a null
          // column be compared like any other text.
          for (int i = 0; i < count; ++i) row.push_back(values[i] != nullptr ? values[i] : "NULL");
          static_cast<std::vector<Row>*>(out)->push_back(row);
          // Returning nonzero would make sqlite3_exec abort after the first row.
          return 0;
        },
        &rows, nullptr);
    sqlite3_close(db);
    return rows;
  }

  // Each message loses its 20-character stamp, so tests can compare exact text whatever the clock
  // says.
  std::vector<std::string> Logged() { return test::LoggedMessages(log_.FileName); }

  // Members are built in declaration order: dir_ must exist before the paths derived from it, and
  // log_ before manager_, which holds it. dir_ is also destroyed last, after everything inside it.
  test::TempDir dir_;
  std::filesystem::path database_ = dir_ / "Client.db";
  TLogFile log_{dir_ / "test.LOG"};
  TDoorlockRecordManager manager_{log_};
};

// The install step makes the file with a rollback journal; opening it switches
// the file for good, and commits go to the log.
TEST_F(RecordDatabase, OpeningSwitchesTheFileToAWriteAheadLog) {
  // Reading the mode through an unrelated connection shows it is stored in the file, not held by
  // the manager's connection.
  EXPECT_EQ(Rows("PRAGMA journal_mode"), (std::vector<Row>{{"wal"}}));
  manager_.AddRoom("101", EncodeDateTime(2026, 1, 1));
  // A non-empty -wal file after one insert shows the commit went to the write-ahead log.
  EXPECT_GT(std::filesystem::file_size(database_.string() + "-wal"), 0u);
  EXPECT_EQ(Rows("select RoomNo from T_Room"), (std::vector<Row>{{"101"}}));
}

TEST_F(RecordDatabase, LastCheckInTimeReadsTheFirstRowOrZero) {
  Run("insert into T_Room values('1-2-101', '2026-12-13 14:05:06');"
      "insert into T_Room values('1-2-102', '');"
      "insert into T_Room values('1-2-103', null);"
      "insert into T_Room values('1-2-104', '2026-01-02 03:04:05');"
      "insert into T_Room values('1-2-104', '2027-01-01 00:00:00');"
      "insert into T_Room values('O''Hara 5', '2025-07-08 09:10:11');");
  // Room 1-2-104 has two rows, and the first inserted one wins. The quoted keys show the key is
  // bound as data: spliced into SQL, the last one would match every row instead of reading 0.
  // Empty and null columns read 0 without logging.
  const std::pair<const char*, text::TDateTime> cases[] = {
      {"1-2-101", EncodeDateTime(2026, 12, 13, 14, 5, 6)},
      {"1-2-102", 0},  // empty column
      {"1-2-103", 0},  // null column
      {"1-2-999", 0},  // no row
      {"1-2-104", EncodeDateTime(2026, 1, 2, 3, 4, 5)},
      {"O'Hara 5", EncodeDateTime(2025, 7, 8, 9, 10, 11)},
      {"x' or '1'='1", 0},
  };
  for (auto [key, expected] : cases) EXPECT_EQ(manager_.GetLastCheckInTime(key), expected) << key;
  EXPECT_TRUE(Logged().empty());
}

TEST_F(RecordDatabase, TextThatIsNoDateTimeIsLoggedAndReadsZero) {
  Run("insert into T_Room values('101', 'not a time');");
  // Unlike an empty or null column, unparseable text is reported: one log line that carries the
  // raw value.
  EXPECT_EQ(manager_.GetLastCheckInTime("101"), 0);
  const auto logged = Logged();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_THAT(logged[0], HasSubstr("not a time"));
}

TEST_F(RecordDatabase, UpdateOfANewRoomInsertsOneRowAndLogsIt) {
  // The key mixes Chinese with a quote. The expected log line is converted to code page 936
  // because the log writes in that encoding.
  const std::string key = "1号楼'2层101";
  manager_.UpdateLastCheckInTime(key, EncodeDateTime(2026, 12, 13, 23, 59, 0));
  EXPECT_EQ(Rows("select RoomNo, LastCheckInTime from T_Room"),
            (std::vector<Row>{{key, "2026-12-13 23:59:00"}}));
  EXPECT_EQ(Logged(), std::vector<std::string>{text::Utf8ToCp936("新建房间" + key)});
  // The stored text "2026-12-13 23:59:00" reads back as the same time value.
  EXPECT_EQ(manager_.GetLastCheckInTime(key), EncodeDateTime(2026, 12, 13, 23, 59, 0));
}

// Every row whose room matches is changed, including the one with an empty time. Because a row
// existed, nothing is inserted and nothing is logged.
TEST_F(RecordDatabase, UpdateChangesEveryRowOfTheRoomAndInsertsNothing) {
  Run("insert into T_Room values('101', '2026-01-01 00:00:00');"
      "insert into T_Room values('101', '');"
      "insert into T_Room values('102', '2026-01-01 00:00:00');");
  manager_.UpdateLastCheckInTime("101", EncodeDateTime(2026, 12, 14, 0, 1, 0));
  EXPECT_EQ(Rows("select RoomNo, LastCheckInTime from T_Room order by rowid"),
            (std::vector<Row>{{"101", "2026-12-14 00:01:00"},
                              {"101", "2026-12-14 00:01:00"},
                              {"102", "2026-01-01 00:00:00"}}));
  EXPECT_TRUE(Logged().empty());
}

// AddRoom inserts without looking for an existing row, and it logs the same new-room line as the
// insert inside an update.
TEST_F(RecordDatabase, AddRoomInsertsEvenBesideAnExistingRow) {
  Run("insert into T_Room values('101', '2026-01-01 00:00:00');");
  manager_.AddRoom("101", EncodeDateTime(2026, 2, 3, 4, 5, 6));
  EXPECT_EQ(Rows("select count(*) from T_Room where RoomNo='101'"), (std::vector<Row>{{"2"}}));
  EXPECT_EQ(Logged(), std::vector<std::string>{text::Utf8ToCp936("新建房间101")});
}

// CardNo stays text, while CardType and IsCopy are stored as integers (true becomes 1). A zero
// time is written as 1899-12-30 00:00:00, day zero of the date-time count, and an empty RegisterId
// stays an empty string.
TEST_F(RecordDatabase, IssueRecordKeepsEachValueInItsKind) {
  manager_.AddIssueCardRecord("R-77", "70105000123", "1-2-101", 1, EncodeDateTime(2007, 1, 5, 12, 0, 0),
                              EncodeDateTime(2007, 1, 5, 12, 30, 0), EncodeDateTime(2007, 1, 7, 12, 0, 0),
                              true, "张三 O'Neil", EncodeDateTime(2007, 1, 5, 12, 31, 15));
  manager_.AddIssueCardRecord("", "260101000001", "1-2-102", 1, 0, 0, 0, false, "Test", 0);
  EXPECT_EQ(Rows("select RegisterId, typeof(CardNo), CardNo, RoomNo, typeof(CardType), CardType, "
                 "LastCheckInTime, CheckInTime, CheckOutTime, typeof(IsCopy), IsCopy, GuestName, "
                 "OpratingTime from T_IssueCardRecord order by Id"),
            (std::vector<Row>{{"R-77", "text", "70105000123", "1-2-101", "integer", "1", "2007-01-05 12:00:00",
                               "2007-01-05 12:30:00", "2007-01-07 12:00:00", "integer", "1", "张三 O'Neil",
                               "2007-01-05 12:31:15"},
                              {"", "text", "260101000001", "1-2-102", "integer", "1", "1899-12-30 00:00:00",
                               "1899-12-30 00:00:00", "1899-12-30 00:00:00", "integer", "0", "Test",
                               "1899-12-30 00:00:00"}}));
  EXPECT_TRUE(Logged().empty());
}

// The failed update logs one line naming the table and does not go on to insert a room; otherwise
// a second, new-room line would appear.
TEST_F(RecordDatabase, AFailingUpdateAddsNoRoom) {
  Run("drop table T_Room;");
  manager_.UpdateLastCheckInTime("101", EncodeDateTime(2026, 1, 1));
  const auto logged = Logged();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_THAT(logged[0], HasSubstr("T_Room"));
}

TEST_F(RecordDatabase, ConcurrentFirstCardsOfOneRoomInsertItOnce) {
  // The update and the insert that may follow it are one turn; otherwise two
  // callers could both find no row and both insert one.
  std::vector<std::thread> callers;
  // Eight threads each touch room-0 to room-19, with a different time per thread and round. If the
  // check and the insert run as one step, the result is exactly 20 rows, 20 distinct rooms and 20
  // new-room lines.
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([this, i] {
      for (int round = 0; round < 20; ++round) {
        manager_.UpdateLastCheckInTime("room-" + std::to_string(round), EncodeDateTime(2026, 1, 1, 0, i, round));
      }
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(Rows("select count(*), count(distinct RoomNo) from T_Room"), (std::vector<Row>{{"20", "20"}}));
  EXPECT_EQ(Logged().size(), 20u);
}

TEST(RecordDatabaseMissing, EveryStepLogsOneLineAndNothingReachesTheCaller) {
  test::TempDir dir;
  TLogFile log(dir / "test.LOG");
  const auto missing = dir / "Client.db";
  // With the file absent, initialization logs one line naming the path and throws nothing.
  ASSERT_NO_THROW(DoorlockRecordManagerUnitInitialization(missing, log));
  ASSERT_NE(RecordManager, nullptr);
  EXPECT_EQ(RecordManager->FileName, missing);
  auto logged = test::LoggedMessages(log.FileName);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_THAT(logged[0], HasSubstr(missing.string()));

  EXPECT_NO_THROW({
    EXPECT_EQ(RecordManager->GetLastCheckInTime("101"), 0);
    RecordManager->UpdateLastCheckInTime("101", EncodeDateTime(2026, 1, 1));
    RecordManager->AddRoom("101", EncodeDateTime(2026, 1, 1));
    RecordManager->AddIssueCardRecord("", "1", "101", 1, 0, 0, 0, false, "Test", 0);
  });
  logged = test::LoggedMessages(log.FileName);
  // That is the initialization line plus one line for each of the four calls. None is a new-room
  // line, because no insert succeeded.
  EXPECT_EQ(logged.size(), 5u);
  for (const auto& line : logged) EXPECT_THAT(line, Not(HasSubstr("新建房间")));
  EXPECT_FALSE(std::filesystem::exists(missing)) << "the program must not create the database";

  // Once the install step has put the file in place, the next call uses it.
  test::RunSqlite(missing, files::ReadWholeFile(VQTM_CLIENT_SQL).value());
  RecordManager->UpdateLastCheckInTime("101", EncodeDateTime(2026, 1, 1));
  EXPECT_EQ(RecordManager->GetLastCheckInTime("101"), EncodeDateTime(2026, 1, 1));
  // Finalization resets the global to null, so later tests start without a manager.
  DoorlockRecordManagerUnitFinalization();
  EXPECT_EQ(RecordManager, nullptr);
}

TEST(RecordDatabaseFile, IsClientDbBesideTheProgram) {
  // The file name does not depend on the current directory.
  EXPECT_EQ(DefaultRecordFileName(), files::ProgramDir() / "Client.db");
}

}  // namespace
}  // namespace vqtm::storage
