/*
 * Tests TDbManager, which reads and updates card ids in a lock database's TB_room table over ODBC.
 * The fixture writes an Install.ini with a connection template and password, points VQTM_INSTALL
 * at it, and builds lock.db from the lock SQL script through the SQLite ODBC driver. It logs to
 * test.LOG. The tests cover room numbers bound as text, a fresh connection for each call, failures
 * reported without the password, calls from two threads, and how FillConnectionTemplate quotes
 * values.
 */
#include "service/storage/DbManagerUnit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/odbc/OdbcTestSupport.h"
#include "service/storage/StorageTestSupport.h"
#include "support/TempDir.h"

namespace vqtm::storage {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A password with characters that mean something in connection strings and SQL.
const std::string kPassword = "Lk9;x'}pw";

class LockDatabase : public ::testing::Test {
 protected:
  // FillConnectionTemplate fills in {DataBaseFile} and {Password}. The missing-file test relies on
  // the driver not creating a database file.
  void SetUp() override {
    WriteInstallIni(std::string("Driver=") + test::kSqliteOdbcDriver +
                    ";Database={DataBaseFile};NoCreat=1;PWD={Password}");
    CreateRooms(database_);
  }

  void WriteInstallIni(const std::string& connectionTemplate, const std::string& password = kPassword) {
    std::ofstream(dir_ / "Install.ini") << "[LockDatabase]\nPassword=" << password
                                        << "\nConnectionString=" << connectionTemplate << "\n";
  }

  // The rows give a NULL card id, a duplicate room "103" and a room containing a quote (doubled in
  // the SQL).
  static void CreateRooms(const std::filesystem::path& file) {
    test::RunSqlite(file, files::ReadWholeFile(VQTM_LOCK_SQL).value());
    test::RunSqlite(file,
                    "insert into TB_room values('101', 5);"
                    "insert into TB_room values('102', null);"
                    "insert into TB_room values('103', 7);"
                    "insert into TB_room values('103', 9);"
                    "insert into TB_room values('O''Neil', 11);");
  }

  // Reads the rows back through a separate connection, in insertion order, so a NULL card id shows
  // as nullopt.
  std::vector<std::pair<std::string, std::optional<int>>> Rows() {
    odbc::Environment environment;
    odbc::Connection connection(environment);
    connection.Open(test::SqliteConnectionString(database_));
    odbc::Statement select(connection);
    select.Prepare("select F_roomno, F_krcardid from TB_room order by rowid");
    select.Execute();
    std::vector<std::pair<std::string, std::optional<int>>> rows;
    while (select.Fetch()) rows.emplace_back(*select.GetText(1), select.GetInteger(2));
    return rows;
  }

  std::vector<std::string> Logged() { return test::LoggedMessages(log_.FileName); }

  // Members are built in this order, so install_ and database_ can use dir_.
  test::TempDir dir_;
  test::ScopedEnv install_{"VQTM_INSTALL", (dir_ / "Install.ini").string()};
  std::filesystem::path database_ = dir_ / "lock.db";
  TLogFile log_{dir_ / "test.LOG"};
};

TEST_F(LockDatabase, GetCardIdMatchesTheRoomAsBoundText) {
  TDbManager db(database_.string(), log_);
  const std::pair<const char*, int32_t> cases[] = {
      {"101", 5},           // a plain row
      {"102", 0},           // null card id
      {"999", 0},           // no row at all
      {"103", 7},           // duplicates: the first row returned
      {"O'Neil", 11},       // an apostrophe is data
      {"x' or '1'='1", 0},  // and so is a whole condition
      {"10", 0},            // no partial match
  };
  // A card id of 0 stands for both a NULL id and a missing room. Text that looks like a condition
  // only matches a room with that exact name.
  for (auto [room, expected] : cases) EXPECT_EQ(db.GetCardId(room), expected) << room;
  EXPECT_TRUE(Logged().empty());
}

// Both "103" rows change. The unknown room and the injection text match no row and add none.
TEST_F(LockDatabase, ModifyCardIdSetsEveryRowOfTheRoomAndAddsNone) {
  TDbManager db(database_.string(), log_);
  db.ModifyCardId("103", 65535);
  db.ModifyCardId("O'Neil", 12);
  db.ModifyCardId("999", 1);
  db.ModifyCardId("x' or '1'='1", 40000);
  const std::vector<std::pair<std::string, std::optional<int>>> expected = {
      {"101", 5}, {"102", std::nullopt}, {"103", 65535}, {"103", 65535}, {"O'Neil", 12}};
  EXPECT_EQ(Rows(), expected);
  EXPECT_TRUE(Logged().empty());
}

// Here Connect returning nullopt is the success case. Reads after the rename see 77, and the
// update writes 78 to the replacing file. After that file is removed and rebuilt, the value is 5
// again.
TEST_F(LockDatabase, EveryCallConnectsAfreshAndLeavesNoConnection) {
  TDbManager db(database_.string(), log_);
  ASSERT_EQ(db.Connect(), std::nullopt);
  EXPECT_EQ(db.GetCardId("101"), 5);

  // A connection kept open would still read the replaced file.
  const auto replacement = dir_ / "replacement.db";
  test::RunSqlite(replacement, files::ReadWholeFile(VQTM_LOCK_SQL).value());
  test::RunSqlite(replacement, "insert into TB_room values('101', 77);");
  std::filesystem::rename(replacement, database_);
  EXPECT_EQ(db.GetCardId("101"), 77);
  db.ModifyCardId("101", 78);
  std::filesystem::remove(database_);
  CreateRooms(database_);
  EXPECT_EQ(db.GetCardId("101"), 5);
}

TEST_F(LockDatabase, MissingDatabaseFileIsReportedAndLoggedWithoutThePassword) {
  const auto missing = dir_ / "missing.db";
  // Initialization returns message-box text that begins with the unreachable notice and adds the
  // driver's detail. It still sets the global DbManager and logs nothing.
  auto box = DbManagerUnitInitialization(missing.string(), log_);
  ASSERT_TRUE(box.has_value());
  EXPECT_THAT(*box, StartsWith(kLockDatabaseUnreachableText));
  EXPECT_GT(box->size(), std::string(kLockDatabaseUnreachableText).size()) << "no driver message";
  ASSERT_NE(DbManager, nullptr);
  EXPECT_TRUE(Logged().empty()) << "start-up reports by message box only";

  // Each failed call logs one line prefixed with its method name. GetCardId gives 0 on failure.
  EXPECT_EQ(DbManager->GetCardId("101"), 0);
  DbManager->ModifyCardId("101", 6);
  const auto logged = Logged();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_THAT(logged[0], StartsWith("GetCardId:"));
  EXPECT_GT(logged[0].size(), std::string("GetCardId:").size());
  EXPECT_THAT(logged[1], StartsWith("ModifyCardId:"));
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_THAT(*box, Not(HasSubstr("Lk9")));
  EXPECT_THAT(files::ReadWholeFile(log_.FileName).value_or(""), Not(HasSubstr("Lk9")));

  // The file appears later: the next call connects.
  std::filesystem::copy_file(database_, missing);
  // The next call connects without a fresh initialization. Finalization clears DbManager and logs
  // nothing more.
  EXPECT_EQ(DbManager->GetCardId("101"), 5);
  DbManagerUnitFinalization();
  EXPECT_EQ(DbManager, nullptr);
  EXPECT_EQ(Logged().size(), 2u);
}

TEST_F(LockDatabase, ThePasswordIsBlankedInEveryMessage) {
  // A driver path that carries the password makes the driver manager's
  // message quote it.
  WriteInstallIni("Driver=/nonexistent/{Password}/libdriver.so;Database={DataBaseFile}", "Lk9-secret");
  // The password inside the failing driver path comes back as "******" in the message box and in
  // each log line.
  auto box = DbManagerUnitInitialization(database_.string(), log_);
  ASSERT_TRUE(box.has_value());
  EXPECT_THAT(*box, HasSubstr("libdriver.so"));
  EXPECT_THAT(*box, HasSubstr("******"));
  EXPECT_THAT(*box, Not(HasSubstr("Lk9")));

  EXPECT_EQ(DbManager->GetCardId("101"), 0);
  DbManager->ModifyCardId("101", 6);
  DbManagerUnitFinalization();
  const std::string logBytes = files::ReadWholeFile(log_.FileName).value_or("");
  EXPECT_THAT(logBytes, HasSubstr("GetCardId:"));
  EXPECT_THAT(logBytes, HasSubstr("ModifyCardId:"));
  EXPECT_THAT(logBytes, Not(HasSubstr("Lk9")));
}

// One TDbManager is shared by both threads. The reader must always get 5 and nothing may be
// logged, and the last write leaves 150.
TEST_F(LockDatabase, CallsFromTwoThreadsTakeTurns) {
  TDbManager db(database_.string(), log_);
  constexpr int kRounds = 150;
  std::thread reader([&db] {
    for (int i = 0; i < kRounds; ++i) EXPECT_EQ(db.GetCardId("101"), 5);
  });
  std::thread writer([&db] {
    for (int i = 1; i <= kRounds; ++i) db.ModifyCardId("103", i);
  });
  reader.join();
  writer.join();
  EXPECT_EQ(db.GetCardId("103"), kRounds);
  EXPECT_TRUE(Logged().empty()) << Logged().front();
}

TEST(LockConnectionTemplate, TakesTheFileAndThePasswordAsData) {
  struct Case {
    const char* name;
    std::string file;
    std::string password;
    std::string expected;
  };
  // A plain value goes in as it is. A value holding ";", "{" or "}" is wrapped in braces with each
  // "}" doubled. Each {Password} is replaced, and placeholder marks inside a value are not filled
  // again.
  const std::string tmpl = "DatabaseFile={DataBaseFile};PWD={Password};UID=dba;Again={Password}";
  const Case cases[] = {
      {"plain", "C:\\", "pw", "DatabaseFile=C:\\;PWD=pw;UID=dba;Again=pw"},
      {"empty values", "", "", "DatabaseFile=;PWD=;UID=dba;Again="},
      {"a ';' cannot add an item", "/srv/a;UID=x", "p;w",
       "DatabaseFile={/srv/a;UID=x};PWD={p;w};UID=dba;Again={p;w}"},
      {"closing braces are doubled", "/srv/a}b", "p}", "DatabaseFile={/srv/a}}b};PWD={p}}};UID=dba;Again={p}}}"},
      {"marks inside a value stay text", "/srv/{Password}.db", "pw",
       "DatabaseFile={/srv/{Password}}.db};PWD=pw;UID=dba;Again=pw"},
  };
  for (const auto& c : cases) EXPECT_EQ(FillConnectionTemplate(tmpl, c.file, c.password), c.expected) << c.name;
}

// Only DatabaseFile and PWD are filled. The other driver items stay as written.
TEST(LockConnectionTemplate, DefaultNamesTheLockVendorsDriverItems) {
  EXPECT_EQ(FillConnectionTemplate(kDefaultLockConnectionTemplate, "C:\\", "pw"),
            "DSN=zrtmlock;UID=dba;PWD=pw;Start=dbeng50.exe -d -Q;DatabaseFile=C:\\;AutoStop=Yes;"
            "Integrated=No;Driver={Adaptive Server Anywhere 6.0}");
}

}  // namespace
}  // namespace vqtm::storage
