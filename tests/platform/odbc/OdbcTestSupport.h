// Shared by the tests that reach SQLite files through the ODBC driver manager:
// a private ODBC configuration for the test process and SQLite files made to order.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/TempDir.h"

namespace vqtm::test {

inline constexpr const char* kSqliteOdbcDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

// The connection string that opens an existing SQLite file and never creates one.
inline std::string SqliteConnectionString(const std::filesystem::path& database) {
  return std::string("Driver=") + kSqliteOdbcDriver + ";Database=" + database.string() + ";NoCreat=1";
}

// The driver manager reads its ini files once per process, so they are pointed
// at empty files of our own before any test makes its first ODBC call.
class PrivateOdbcConfig : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    std::ofstream(dir_->path() / "odbcinst.ini").flush();
    std::ofstream(dir_->path() / "odbc.ini").flush();
    sysIni_ = std::make_unique<ScopedEnv>("ODBCSYSINI", dir_->path().string());
    userIni_ = std::make_unique<ScopedEnv>("ODBCINI", (dir_->path() / "odbc.ini").string());
  }
  void TearDown() override {
    userIni_.reset();
    sysIni_.reset();
    dir_.reset();
  }

 private:
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<ScopedEnv> sysIni_;
  std::unique_ptr<ScopedEnv> userIni_;
};

inline ::testing::Environment* const kPrivateOdbcConfig =
    ::testing::AddGlobalTestEnvironment(new PrivateOdbcConfig);

// Creates (or extends) a SQLite file by running `sql` on it.
inline void RunSqlite(const std::filesystem::path& database, const std::string& sql) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  char* error = nullptr;
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  std::string message = error != nullptr ? error : sqlite3_errmsg(db);
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

}  // namespace vqtm::test
