// A thin owner of the ODBC handles (environment, connection, statement) that
// turns every failed call into an exception carrying the driver's own text.
//
// Values reach a statement only as bound parameters: callers prepare SQL with
// '?' markers and bind text or integers to them, so no statement text is ever
// put together from outside input. Objects are not shared between threads;
// callers that share a connection hold it apart themselves.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vqtm::odbc {

// A failed ODBC call; what() is the diagnostic text of the handle it failed on.
class OdbcError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The message texts of every diagnostic record left on a handle, joined by
// "; ". Empty when there are none.
std::string DiagnosticText(SQLSMALLINT handleType, SQLHANDLE handle);

// The process's link to the driver manager, asking for ODBC 3 behaviour.
class Environment {
 public:
  Environment();
  ~Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  SQLHENV Handle() const { return handle_; }

 private:
  SQLHENV handle_ = SQL_NULL_HENV;
};

// One connection, opened from a full connection string without any prompt.
class Connection {
 public:
  explicit Connection(Environment& environment);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Does nothing when already open.
  void Open(const std::string& connectionString);
  // Does nothing when already closed. Afterwards the connection counts as
  // closed even when the driver reported an error, which is then thrown.
  void Close();
  bool IsOpen() const { return open_; }

  SQLHDBC Handle() const { return handle_; }

 private:
  SQLHDBC handle_ = SQL_NULL_HDBC;
  bool open_ = false;
};

// One prepared statement with its bound parameters and its result.
class Statement {
 public:
  explicit Statement(Connection& connection);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void Prepare(const std::string& sql);

  // Parameters are numbered from 1 in the order of the '?' markers.
  void BindText(SQLUSMALLINT number, std::string value);
  void BindInteger(SQLUSMALLINT number, int32_t value);

  void Execute();

  // Moves to the next row of the result; false when there is none.
  bool Fetch();

  // Columns of the current row, numbered from 1; nothing for NULL.
  std::optional<int32_t> GetInteger(SQLUSMALLINT column);
  std::optional<std::string> GetText(SQLUSMALLINT column);

  // Rows changed by the last update, insert or delete.
  SQLLEN RowCount();

  // Ends the current result so that the statement can run again.
  void CloseCursor();

 private:
  struct Parameter {
    SQLSMALLINT cType = SQL_C_CHAR;
    SQLSMALLINT sqlType = SQL_VARCHAR;
    std::string text;
    SQLINTEGER integer = 0;
    SQLLEN indicator = 0;
  };
  Parameter& ParameterAt(SQLUSMALLINT number);
  void BindParameters();

  SQLHSTMT handle_ = SQL_NULL_HSTMT;
  // Buffers stay in place from binding until the statement has run.
  std::vector<Parameter> parameters_;
};

}  // namespace vqtm::odbc
