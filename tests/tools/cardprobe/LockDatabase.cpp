/*
 * Test helpers that build and fill the SQLite file behind the data source "LocalServer". Each call
 * opens its own Connection, which closes the handle when it goes out of scope. Any SQLite failure
 * becomes a std::runtime_error carrying the statement and SQLite's message. Values go in as bound
 * text or NULL, so the columns' declared types decide what the file stores.
 */
#include "LockDatabase.h"

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>

#include "TestEnvironment.h"

namespace vqtm::cardprobe::test {
namespace {

// Owns one sqlite3 handle; copying is deleted so that only one object closes it.
class Connection {
 public:
  Connection() {
    if (sqlite3_open(LockDatabaseFile().c_str(), &db_) != SQLITE_OK) Fail("open");
  }
  ~Connection() { sqlite3_close(db_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Execute(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
  }

  void Insert(const GuestRow& row) {
    // A statement is prepared for each row and finalized before the result is checked, so a failed
    // step still releases it.
    sqlite3_stmt* statement = nullptr;
    const char* sql =
        "insert into tb_guest (f_krroomno, f_krcardid, f_endtime, f_krcardno, f_guestname) "
        "values (?, ?, ?, ?, 'guest')";
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) Fail(sql);
    // SQLITE_TRANSIENT has SQLite take its own copy of the text during the call.
    sqlite3_bind_text(statement, 1, row.room.c_str(), -1, SQLITE_TRANSIENT);
    BindCell(statement, 2, row.cardId);
    BindCell(statement, 3, row.endTime);
    BindCell(statement, 4, row.cardNo);
    const int done = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (done != SQLITE_DONE) Fail(sql);
  }

 private:
  // An empty optional binds NULL. Any string, even "", binds as text and is left to the column's
  // affinity, so text that does not read as a number stays text.
  static void BindCell(sqlite3_stmt* statement, int index, const Cell& cell) {
    if (cell) {
      sqlite3_bind_text(statement, index, cell->c_str(), -1, SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_null(statement, index);
    }
  }

  [[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("lock database: " + what + ": " + sqlite3_errmsg(db_));
  }

  sqlite3* db_ = nullptr;
};

}  // namespace

void CreateLockDatabase() {
  // Removing the file first makes sqlite3_open create it empty, so no rows from an earlier test
  // remain.
  std::filesystem::remove(LockDatabaseFile());
  Connection connection;
  // Declared types as the lock database has them, so the ODBC driver reports
  // an integer, a date-time and an integer for the columns the tool reads.
  connection.Execute(
      "create table tb_guest (f_krroomno varchar(10), f_krcardid integer, f_endtime timestamp, "
      "f_krcardno integer, f_guestname varchar(20))");
}

void AddGuests(const std::vector<GuestRow>& rows) {
  Connection connection;
  // One transaction wraps all the inserts; a failing insert throws before the commit runs.
  connection.Execute("begin");
  for (const GuestRow& row : rows) connection.Insert(row);
  connection.Execute("commit");
}

void ExecuteOnLockDatabase(const std::string& sql) { Connection().Execute(sql); }

std::vector<GuestRow> NumberedGuests(const std::string& room, int count, int64_t firstCardId) {
  std::vector<GuestRow> rows;
  for (int i = 0; i < count; ++i) {
    // Card numbers run from 1000 and the end time is fixed, so every row converts when read back.
    rows.push_back({room, std::to_string(firstCardId + i), "2024-03-02 12:00:00", std::to_string(1000 + i)});
  }
  return rows;
}

}  // namespace vqtm::cardprobe::test
