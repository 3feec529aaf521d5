// Test helpers for the service's stores: fresh databases made from the
// install step's schema files (VQTM_SCHEMA_DIR names their folder), plain
// queries on them, and the log file read back as its entries (stamps
// removed, UTF-8).
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/text/Cp936.h"

namespace vqtm::test {

using Rows = std::vector<std::vector<std::string>>;

// Runs `sql` on the database file and returns every row, NULL as "<null>".
inline Rows QueryRows(const std::filesystem::path& database, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + database.string());
  }
  Rows rows;
  auto collect = [](void* out, int columns, char** values, char**) {
    auto& result = *static_cast<Rows*>(out);
    result.emplace_back();
    for (int i = 0; i < columns; ++i) result.back().push_back(values[i] ? values[i] : "<null>");
    return 0;
  };
  char* error = nullptr;
  const int status = sqlite3_exec(db, sql.c_str(), collect, &rows, &error);
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (status != SQLITE_OK) throw std::runtime_error(message);
  return rows;
}

// Runs a schema file of the install step on a database file.
inline void RunSchema(const std::filesystem::path& database, const std::filesystem::path& schemaFile) {
  std::ifstream schema(schemaFile);
  std::stringstream text;
  text << schema.rdbuf();
  if (text.str().empty()) throw std::runtime_error("schema not found: " + schemaFile.string());
  QueryRows(database, text.str());
}

// "Client.db" with its tables, as the install step makes it.
inline void CreateClientDb(const std::filesystem::path& database) { RunSchema(database, VQTM_SCHEMA_DIR "/Client.sql"); }

// The stand-in lock database with its TB_room table.
inline void CreateLockDb(const std::filesystem::path& database) {
  RunSchema(database, VQTM_SCHEMA_DIR "/LockDatabase.sql");
}

// The log's entries in order, without their time stamps; a continuation line
// (no stamp) is joined to its entry with CR LF.
inline std::vector<std::string> ReadLogEntries(const std::filesystem::path& logFile) {
  std::ifstream in(logFile, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string content = text::Cp936ToUtf8(bytes.str());
  static const std::regex stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} )");
  std::vector<std::string> entries;
  std::size_t at = 0;
  while (at < content.size()) {
    std::size_t end = content.find("\r\n", at);
    if (end == std::string::npos) end = content.size();
    const std::string line = content.substr(at, end - at);
    if (std::regex_search(line, stamp)) {
      entries.push_back(line.substr(20));
    } else if (!entries.empty()) {
      entries.back() += "\r\n" + line;
    }
    at = end + 2;
  }
  return entries;
}

}  // namespace vqtm::test
