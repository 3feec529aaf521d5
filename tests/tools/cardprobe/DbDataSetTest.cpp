/*
 * Exercises TQuery, the data set that runs SQL on the ODBC data source "LocalServer" and walks the
 * rows it returns. Each fixture test rebuilds the SQLite lock database, adds guests, binds a room
 * through SetSql and Open, then moves with First, Next, Prior, Last and MoveTo while checking Bof,
 * Eof and RecNo. Field reads convert a cell to int32_t or TDateTime and throw EDatabaseError when
 * the value does not convert or fit. SetSql closes an open query, and state changes are signalled
 * through StateChanged.
 */
#include "tools/cardprobe/DbDataSet.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <filesystem>

#include "LockDatabase.h"
#include "TestEnvironment.h"

namespace vqtm::cardprobe {
namespace {

using test::AddGuests;
using test::CreateLockDatabase;
using test::NumberedGuests;

class QueryTest : public ::testing::Test {
 protected:
  // Recreating the database before each test keeps rows of earlier tests out.
  void SetUp() override { CreateLockDatabase(); }

  void OpenRoom(const QString& room) {
    // The room is a bound parameter, and ordering by card number fixes the row order the checks
    // expect.
    query_.SetSql("select * from tb_guest where f_krroomno=? order by f_krcardno", {room});
    query_.Open();
  }

  // Reads each row's card id from the current row until Eof, leaving the query past its last row.
  std::vector<int32_t> CardIdsFromHereToEof() {
    std::vector<int32_t> ids;
    while (!query_.Eof()) {
      ids.push_back(query_.FieldAsInteger("f_krcardid"));
      query_.Next();
    }
    return ids;
  }

  // As a member, each test gets a new, closed query on the same data source.
  TQuery query_{"LocalServer"};
};

// No row matches room 1101, so the open query has Bof and Eof at once and RecNo -1. There is no
// current row, so reading a field throws.
TEST_F(QueryTest, EmptyResultIsAtBothEnds) {
  AddGuests(NumberedGuests("1102", 2, 1));
  OpenRoom("1101");
  EXPECT_TRUE(query_.Active());
  EXPECT_TRUE(query_.Bof());
  EXPECT_TRUE(query_.Eof());
  EXPECT_EQ(query_.RecNo(), -1);
  EXPECT_THROW(query_.FieldAsInteger("f_krcardid"), EDatabaseError);
}

// Next past the last row sets Eof while RecNo stays 2. Prior clears Eof and lands on row 1; a
// second Prior reaches row 0 and a third only sets Bof. Last sets Eof with its row still readable,
// and MoveTo clears both flags.
TEST_F(QueryTest, WalksRowsForwardAndBackWithBofAndEof) {
  AddGuests(NumberedGuests("1101", 3, 10));
  OpenRoom("1101");
  EXPECT_TRUE(query_.Bof());
  EXPECT_EQ(CardIdsFromHereToEof(), (std::vector<int32_t>{10, 11, 12}));
  EXPECT_EQ(query_.RecNo(), 2);
  EXPECT_FALSE(query_.Bof());
  query_.Prior();
  EXPECT_FALSE(query_.Eof());
  EXPECT_EQ(query_.FieldAsInteger("f_krcardid"), 11);
  query_.Prior();
  query_.Prior();
  EXPECT_TRUE(query_.Bof());
  EXPECT_EQ(query_.FieldAsInteger("f_krcardid"), 10);
  query_.Last();
  EXPECT_TRUE(query_.Eof());
  EXPECT_EQ(query_.FieldAsInteger("f_krcardid"), 12);
  query_.MoveTo(1);
  EXPECT_FALSE(query_.Bof());
  EXPECT_FALSE(query_.Eof());
  EXPECT_EQ(query_.FieldAsInteger("f_krcardid"), 11);
}

// 600 rows, card ids 0 to 599. Last after First must still reach row 599 and read its values.
TEST_F(QueryTest, ReachesRowsBeyondTheFirstFetchedBatch) {
  AddGuests(NumberedGuests("1101", 600, 0));
  OpenRoom("1101");
  EXPECT_EQ(CardIdsFromHereToEof().size(), 600u);
  query_.First();
  query_.Last();
  EXPECT_EQ(query_.RecNo(), 599);
  EXPECT_EQ(query_.FieldAsInteger("f_krcardid"), 599);
}

// The third room holds a quote and SQL text. Bound as a value, it matches only its own row, and
// "1101" still finds only row 1.
TEST_F(QueryTest, RoomIsABoundValueNotPartOfTheStatement) {
  AddGuests({{"1101", "1", "2024-03-02 12:00:00", "1"},
             {"1102", "2", "2024-03-02 12:00:00", "2"},
             {"1101' or '1'='1", "3", "2024-03-02 12:00:00", "3"}});
  OpenRoom("1101' or '1'='1");
  EXPECT_EQ(CardIdsFromHereToEof(), (std::vector<int32_t>{3}));
  OpenRoom("1101");
  EXPECT_EQ(CardIdsFromHereToEof(), (std::vector<int32_t>{1}));
}

TEST_F(QueryTest, ConvertsFieldValuesOrRefuses) {
  AddGuests({{"1101", "70000", "2024-03-02 12:30:15", "-5"},
             {"1101", "abc", "2024-02-29", "twelve"},
             {"1101", "", "", std::nullopt},
             {"1101", std::nullopt, "2024-02-30 10:00:00", "12"},
             {"1101", "7", "not a time", "-2147483648"}});
  OpenRoom("1101");
  // SetSql replaces the room statement of OpenRoom, and ordering by rowid walks the rows in the
  // order they were added.
  query_.SetSql("select * from tb_guest order by rowid");
  query_.Open();

  // Field names match without regard to case, and 70000 reads back whole, with no 16-bit cut.
  EXPECT_EQ(query_.FieldAsInteger("f_krcardid"), 70000);
  EXPECT_EQ(query_.FieldAsInteger("F_KRCARDNO"), -5);
  EXPECT_DOUBLE_EQ(query_.FieldAsDateTime("f_endtime"), text::EncodeDateTime(2024, 3, 2, 12, 30, 15));
  EXPECT_THROW(query_.FieldAsInteger("f_nosuchfield"), EDatabaseError);

  // Text that is not a number is refused for integers, while a date alone reads as that day's
  // midnight.
  query_.Next();
  EXPECT_THROW(query_.FieldAsInteger("f_krcardid"), EDatabaseError);
  EXPECT_THROW(query_.FieldAsInteger("f_krcardno"), EDatabaseError);
  EXPECT_DOUBLE_EQ(query_.FieldAsDateTime("f_endtime"), text::EncodeDateTime(2024, 2, 29));

  // Empty text is refused for both integers and times, and SQL NULL is refused as well.
  query_.Next();
  EXPECT_THROW(query_.FieldAsInteger("f_krcardid"), EDatabaseError);
  EXPECT_THROW(query_.FieldAsDateTime("f_endtime"), EDatabaseError);
  EXPECT_THROW(query_.FieldAsInteger("f_krcardno"), EDatabaseError);

  // 2024-02-30 is not a real date, so it is refused rather than rolled into March.
  query_.Next();
  EXPECT_THROW(query_.FieldAsInteger("f_krcardid"), EDatabaseError);
  EXPECT_THROW(query_.FieldAsDateTime("f_endtime"), EDatabaseError);

  query_.Next();
  EXPECT_THROW(query_.FieldAsDateTime("f_endtime"), EDatabaseError);
  // The smallest int32_t is written as -2147483647 - 1 because the literal 2147483648 does not fit
  // in int.
  EXPECT_EQ(query_.FieldAsInteger("f_krcardno"), -2147483647 - 1);
}

// In a table of its own, the checks reach the int32_t bounds themselves: one past either end
// throws, and 2147483647 is read.
TEST_F(QueryTest, RefusesIntegersOutside32Bits) {
  test::ExecuteOnLockDatabase(
      "create table wide (n bigint); insert into wide values (2147483648), (-2147483649), (2147483647)");
  query_.SetSql("select n from wide order by rowid");
  query_.Open();
  EXPECT_THROW(query_.FieldAsInteger("n"), EDatabaseError);
  query_.Next();
  EXPECT_THROW(query_.FieldAsInteger("n"), EDatabaseError);
  query_.Next();
  EXPECT_EQ(query_.FieldAsInteger("n"), 2147483647);
}

// Open, SetSql and the second Open each send one signal. SetSql closes the query and empties its
// model.
TEST_F(QueryTest, SignalsEachStateChangeAndNewSqlClosesTheQuery) {
  AddGuests(NumberedGuests("1101", 2, 1));
  QSignalSpy changes(&query_, &TQuery::StateChanged);
  OpenRoom("1101");
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(query_.State(), TDataSetState::Browse);
  query_.SetSql("select * from tb_guest");
  EXPECT_EQ(changes.count(), 2);
  EXPECT_FALSE(query_.Active());
  EXPECT_EQ(query_.Model()->rowCount(), 0);
  query_.Open();
  EXPECT_EQ(changes.count(), 3);
  EXPECT_EQ(query_.Model()->rowCount(), 2);
}

// The new row's card number 0 sorts first, so after Refresh position 1 holds the row that used to
// be at 0. Refresh keeps the position, not the record, and Last now reaches RecNo 3.
TEST_F(QueryTest, RefreshShowsNewRowsAndKeepsTheRow) {
  AddGuests(NumberedGuests("1101", 3, 1));
  OpenRoom("1101");
  query_.Next();
  AddGuests({{"1101", "9", "2024-03-02 12:00:00", "0"}});
  query_.Refresh();
  EXPECT_EQ(query_.RecNo(), 1);
  EXPECT_EQ(query_.FieldAsInteger("f_krcardid"), 1);  // the new row sorts first
  query_.Last();
  EXPECT_EQ(query_.RecNo(), 3);
}

// With tb_guest dropped, Open throws before any state change, so no signal is sent.
TEST_F(QueryTest, FailedOpenThrowsAndLeavesTheQueryClosed) {
  test::ExecuteOnLockDatabase("drop table tb_guest");
  QSignalSpy changes(&query_, &TQuery::StateChanged);
  EXPECT_THROW(OpenRoom("1101"), EDatabaseError);
  EXPECT_FALSE(query_.Active());
  EXPECT_EQ(changes.count(), 0);
}

// Outside the fixture, with the database file removed, Open throws and must not leave a new file
// behind. An unknown data source name throws as well.
TEST(QueryConnection, MissingDatabaseOrDataSourceFailsToOpen) {
  std::filesystem::remove(test::LockDatabaseFile());
  TQuery query("LocalServer");
  query.SetSql("select * from tb_guest");
  EXPECT_THROW(query.Open(), EDatabaseError);
  EXPECT_FALSE(std::filesystem::exists(test::LockDatabaseFile()));

  TQuery unknown("NoSuchSource");
  unknown.SetSql("select 1");
  EXPECT_THROW(unknown.Open(), EDatabaseError);
}

}  // namespace
}  // namespace vqtm::cardprobe
