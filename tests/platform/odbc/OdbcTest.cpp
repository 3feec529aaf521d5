/*
 * Runs the ODBC wrapper against an SQLite database through the driver manager. A Connection is
 * built on an Environment and opened from a connection string. Each Statement is prepared, bound,
 * executed and fetched on one connection, with parameters and columns numbered from 1. Getters
 * answer an optional that is empty for SQL NULL, and failures throw OdbcError carrying the
 * driver's text.
 */
#include "platform/odbc/Odbc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/odbc/OdbcTestSupport.h"
#include "support/TempDir.h"

namespace vqtm::odbc {
namespace {

class OdbcOnSqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    // The database file is created before Open because opening a missing file fails, as a test
    // below shows.
    test::RunSqlite(database_, "create table T(Name text, Num integer);");
    connection_.Open(test::SqliteConnectionString(database_));
  }

  void Insert(const std::string& name, std::optional<int32_t> num) {
    Statement insert(connection_);
    if (num) {
      insert.Prepare("insert into T(Name, Num) values(?, ?)");
      insert.BindText(1, name);
      insert.BindInteger(2, *num);
    } else {
      // Without a number the Num column is left out of the insert, so it stays NULL.
      insert.Prepare("insert into T(Name) values(?)");
      insert.BindText(1, name);
    }
    insert.Execute();
  }

  test::TempDir dir_;
  std::filesystem::path database_ = dir_ / "t.db";
  // environment_ is declared before connection_, so it is constructed first, destroyed last, and
  // already exists when connection_ is built from it.
  Environment environment_;
  Connection connection_{environment_};
};

TEST_F(OdbcOnSqlite, BoundTextIsMatchedLiterallyAndReadBackWhole) {
  // Quotes, SQL comment marks and multi-byte text must travel as data, and
  // texts around the fetch chunk size must come back without a byte lost.
  const std::vector<std::string> names = {
      "O'Brien", "1' or '1'='1", "x'); drop table T; --", "房间一〇一", "",
      std::string(254, 'a'), std::string(255, 'b'), std::string(256, 'c'), std::string(1000, 'd')};
  for (std::size_t i = 0; i < names.size(); ++i) Insert(names[i], static_cast<int32_t>(i));

  for (std::size_t i = 0; i < names.size(); ++i) {
    Statement select(connection_);
    select.Prepare("select Name, Num from T where Name = ?");
    select.BindText(1, names[i]);
    select.Execute();
    ASSERT_TRUE(select.Fetch()) << names[i];
    // The empty name comes back as "", not as nothing, so empty text and NULL stay distinct.
    EXPECT_EQ(select.GetText(1), names[i]);
    EXPECT_EQ(select.GetInteger(2), static_cast<int32_t>(i));
    // Every name is unique, so a second Fetch finds no row.
    EXPECT_FALSE(select.Fetch());
  }
}

TEST_F(OdbcOnSqlite, NullColumnsReadAsNothing) {
  Insert("room", std::nullopt);
  Statement select(connection_);
  select.Prepare("select Num, null from T");
  select.Execute();
  ASSERT_TRUE(select.Fetch());
  // An integer column holding NULL and a NULL text column both read as an empty optional.
  EXPECT_EQ(select.GetInteger(1), std::nullopt);
  EXPECT_EQ(select.GetText(2), std::nullopt);
}

TEST_F(OdbcOnSqlite, IntegersKeepTheirSignedRange) {
  for (int32_t value : {INT32_MIN, -1, 0, 65535, INT32_MAX}) {
    Insert("v", value);
    Statement select(connection_);
    select.Prepare("select Num from T where Name = ?");
    select.BindText(1, "v");
    select.Execute();
    ASSERT_TRUE(select.Fetch());
    EXPECT_EQ(select.GetInteger(1), value);
    Statement remove(connection_);
    // Each value is deleted after its check, so the next select finds exactly one row named "v".
    remove.Prepare("delete from T");
    remove.Execute();
  }
}

TEST_F(OdbcOnSqlite, UpdateCountsTheRowsItChangedAndNoneIsNoError) {
  Insert("twice", 1);
  Insert("twice", 2);
  Statement update(connection_);
  update.Prepare("update T set Num = ? where Name = ?");
  update.BindInteger(1, 7);
  update.BindText(2, "twice");
  update.Execute();
  EXPECT_EQ(update.RowCount(), 2);

  // Only the second parameter is rebound, and the first keeps its 7. An update that matches no row
  // reports 0 and throws nothing.
  update.BindText(2, "nobody");
  update.Execute();
  EXPECT_EQ(update.RowCount(), 0);
}

TEST_F(OdbcOnSqlite, AStatementRunsAgainAfterItsCursorIsClosed) {
  Insert("a", 1);
  Insert("b", 2);
  Statement select(connection_);
  select.Prepare("select Num from T where Name = ?");
  for (auto [name, num] : {std::pair{"a", 1}, std::pair{"b", 2}}) {
    select.BindText(1, name);
    select.Execute();
    ASSERT_TRUE(select.Fetch());
    EXPECT_EQ(select.GetInteger(1), num);
    // The cursor is closed before the same prepared statement is executed again with a new
    // binding.
    select.CloseCursor();
  }
}

TEST_F(OdbcOnSqlite, FailingStatementsThrowTheDriverText) {
  Statement bad(connection_);
  try {
    bad.Prepare("select Missing from NoSuchTable");
    bad.Execute();
    FAIL() << "no error for a missing table";
  } catch (const OdbcError& e) {
    // The error text from the driver names the missing table.
    EXPECT_NE(std::string(e.what()).find("NoSuchTable"), std::string::npos) << e.what();
  }
}

TEST_F(OdbcOnSqlite, ClosedConnectionOpensAgain) {
  connection_.Close();
  EXPECT_FALSE(connection_.IsOpen());
  // A second Close on an already closed connection is accepted.
  connection_.Close();
  connection_.Open(test::SqliteConnectionString(database_));
  EXPECT_TRUE(connection_.IsOpen());
  Insert("again", 3);
}

TEST(OdbcConnection, MissingDatabaseFileIsAnErrorAndNotANewFile) {
  test::TempDir dir;
  Environment environment;
  Connection connection(environment);
  const auto missing = dir / "missing.db";
  try {
    connection.Open(test::SqliteConnectionString(missing));
    FAIL() << "connected to a missing file";
  } catch (const OdbcError& e) {
    EXPECT_STRNE(e.what(), "");
  }
  EXPECT_FALSE(connection.IsOpen());
  // The failed open leaves no file behind, so a wrong path does not create an empty database.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(OdbcConnection, UnknownDriverNamesTheDriverManagersComplaint) {
  Environment environment;
  Connection connection(environment);
  try {
    connection.Open("Driver=/nonexistent/libnodriver.so;Database=x");
    FAIL() << "connected through a driver that does not exist";
  } catch (const OdbcError& e) {
    // The message includes the driver path that the driver manager could not load.
    EXPECT_NE(std::string(e.what()).find("libnodriver.so"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace vqtm::odbc
