/*
 * Thin RAII wrappers over ODBC: an Environment owns the ODBC 3 environment, a Connection is
 * allocated from it, and a Statement from a Connection. Any call that does not succeed throws
 * OdbcError, carrying the driver's diagnostic records where there are any. Statement parameters
 * are stored in the object and bound only inside Execute, so they must be bound after Prepare and
 * before Execute.
 */
#include "platform/odbc/Odbc.h"

#include <algorithm>
#include <cstring>

namespace vqtm::odbc {

namespace {

void Check(SQLRETURN result, SQLSMALLINT handleType, SQLHANDLE handle, const char* what) {
  if (SQL_SUCCEEDED(result)) return;
  std::string text = DiagnosticText(handleType, handle);
  // With no diagnostic records, the message falls back to the call's name, as in "SQLPrepare
  // failed".
  throw OdbcError(text.empty() ? std::string(what) + " failed" : text);
}

SQLHANDLE Allocate(SQLSMALLINT handleType, SQLHANDLE parent, SQLSMALLINT parentType) {
  SQLHANDLE handle = SQL_NULL_HANDLE;
  SQLRETURN result = SQLAllocHandle(handleType, parent, &handle);
  if (!SQL_SUCCEEDED(result)) {
    // No handle exists when allocation fails, so the diagnostics come from the parent handle; the
    // environment has no parent and so gets the plain message.
    std::string text = parent != SQL_NULL_HANDLE ? DiagnosticText(parentType, parent) : std::string();
    throw OdbcError(text.empty() ? "Unable to allocate an ODBC handle" : text);
  }
  return handle;
}

SQLCHAR* AsSqlText(const std::string& text) {
  // ODBC takes text as non-const SQLCHAR*, so the const is cast away.
  return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str()));
}

}  // namespace

std::string DiagnosticText(SQLSMALLINT handleType, SQLHANDLE handle) {
  std::string joined;
  for (SQLSMALLINT record = 1;; ++record) {
    SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // The first call passes no buffer and only learns the message length. The loop ends when there
    // are no more records.
    if (!SQL_SUCCEEDED(SQLGetDiagRec(handleType, handle, record, state, &native, nullptr, 0, &length))) break;
    std::string message(static_cast<std::size_t>(length) + 1, '\0');
    SQLSMALLINT written = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(handleType, handle, record, state, &native,
                                     reinterpret_cast<SQLCHAR*>(message.data()),
                                     static_cast<SQLSMALLINT>(message.size()), &written))) {
      break;
    }
    // Keeps at most the buffer size minus the terminator, in case the second call reports more
    // than the first.
    message.resize(std::min<std::size_t>(static_cast<std::size_t>(written), message.size() - 1));
    if (!joined.empty()) joined += "; ";
    joined += message;
  }
  return joined;
}

Environment::Environment() {
  handle_ = Allocate(SQL_HANDLE_ENV, SQL_NULL_HANDLE, 0);
  // ODBC 3 must be selected before any connection is allocated from this environment.
  SQLRETURN result =
      SQLSetEnvAttr(handle_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(result)) {
    std::string text = DiagnosticText(SQL_HANDLE_ENV, handle_);
    // The constructor throws here, so the destructor will not run; the handle is freed at this
    // point instead.
    SQLFreeHandle(SQL_HANDLE_ENV, handle_);
    throw OdbcError(text.empty() ? "Unable to select ODBC 3" : text);
  }
}

Environment::~Environment() { SQLFreeHandle(SQL_HANDLE_ENV, handle_); }

Connection::Connection(Environment& environment)
    : handle_(Allocate(SQL_HANDLE_DBC, environment.Handle(), SQL_HANDLE_ENV)) {}

Connection::~Connection() {
  // A connected handle is disconnected before it is freed.
  if (open_) SQLDisconnect(handle_);
  SQLFreeHandle(SQL_HANDLE_DBC, handle_);
}

void Connection::Open(const std::string& connectionString) {
  if (open_) return;
  // The completed string that the driver hands back may hold credentials; it is not kept.
  SQLCHAR completed[1024];
  SQLSMALLINT completedLength = 0;
  SQLRETURN result = SQLDriverConnect(handle_, nullptr, AsSqlText(connectionString), SQL_NTS, completed,
                                      sizeof completed, &completedLength, SQL_DRIVER_NOPROMPT);
  // The completed string is wiped whether or not the connect succeeded.
  std::memset(completed, 0, sizeof completed);
  Check(result, SQL_HANDLE_DBC, handle_, "SQLDriverConnect");
  open_ = true;
}

void Connection::Close() {
  if (!open_) return;
  // Cleared first, so that after a failed disconnect throws, the destructor does not disconnect
  // again.
  open_ = false;
  Check(SQLDisconnect(handle_), SQL_HANDLE_DBC, handle_, "SQLDisconnect");
}

Statement::Statement(Connection& connection)
    : handle_(Allocate(SQL_HANDLE_STMT, connection.Handle(), SQL_HANDLE_DBC)) {}

Statement::~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, handle_); }

void Statement::Prepare(const std::string& sql) {
  // Prepare drops the parameters of the earlier statement, so parameters must be bound again after
  // it.
  parameters_.clear();
  Check(SQLPrepare(handle_, AsSqlText(sql), SQL_NTS), SQL_HANDLE_STMT, handle_, "SQLPrepare");
}

Statement::Parameter& Statement::ParameterAt(SQLUSMALLINT number) {
  if (number == 0) throw OdbcError("ODBC parameters are numbered from 1");
  // Binding number 3 first grows the list to three entries; entries 1 and 2 hold default-built
  // parameters until they are bound.
  if (parameters_.size() < number) parameters_.resize(number);
  return parameters_[number - 1];
}

void Statement::BindText(SQLUSMALLINT number, std::string value) {
  Parameter& parameter = ParameterAt(number);
  parameter.cType = SQL_C_CHAR;
  parameter.sqlType = SQL_VARCHAR;
  parameter.text = std::move(value);
  // The indicator carries the length, so the text needs no terminator; empty text gives 0.
  parameter.indicator = static_cast<SQLLEN>(parameter.text.size());
}

void Statement::BindInteger(SQLUSMALLINT number, int32_t value) {
  Parameter& parameter = ParameterAt(number);
  parameter.cType = SQL_C_SLONG;
  parameter.sqlType = SQL_INTEGER;
  parameter.integer = value;
  parameter.indicator = 0;
}

void Statement::BindParameters() {
  for (std::size_t i = 0; i < parameters_.size(); ++i) {
    Parameter& parameter = parameters_[i];
    const bool isText = parameter.cType == SQL_C_CHAR;
    // The buffers are addresses inside parameters_. They are bound only here, right before
    // SQLExecute, so earlier growth of the vector cannot leave a stale address.
    SQLPOINTER buffer = isText ? static_cast<SQLPOINTER>(parameter.text.data())
                               : static_cast<SQLPOINTER>(&parameter.integer);
    // Empty text still declares a column size of 1.
    SQLULEN columnSize = isText ? std::max<SQLULEN>(parameter.text.size(), 1) : 0;
    SQLLEN bufferLength = isText ? static_cast<SQLLEN>(parameter.text.size()) : 0;
    Check(SQLBindParameter(handle_, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, parameter.cType,
                           parameter.sqlType, columnSize, 0, buffer, bufferLength, &parameter.indicator),
          SQL_HANDLE_STMT, handle_, "SQLBindParameter");
  }
}

void Statement::Execute() {
  BindParameters();
  SQLRETURN result = SQLExecute(handle_);
  // An update or delete that matches no row answers SQL_NO_DATA; that is no error.
  if (result == SQL_NO_DATA) return;
  Check(result, SQL_HANDLE_STMT, handle_, "SQLExecute");
}

bool Statement::Fetch() {
  SQLRETURN result = SQLFetch(handle_);
  // False once every row has been read.
  if (result == SQL_NO_DATA) return false;
  Check(result, SQL_HANDLE_STMT, handle_, "SQLFetch");
  return true;
}

std::optional<int32_t> Statement::GetInteger(SQLUSMALLINT column) {
  SQLINTEGER value = 0;
  SQLLEN indicator = 0;
  Check(SQLGetData(handle_, column, SQL_C_SLONG, &value, 0, &indicator), SQL_HANDLE_STMT, handle_,
        "SQLGetData");
  if (indicator == SQL_NULL_DATA) return std::nullopt;
  return value;
}

// Reads in 256-byte chunks; each holds at most 255 characters plus the terminator. A 600-character
// value gives indicators 600, 345 and 90, and so appends 255, 255 and 90 characters.
std::optional<std::string> Statement::GetText(SQLUSMALLINT column) {
  std::string text;
  char chunk[256];
  for (;;) {
    SQLLEN indicator = 0;
    SQLRETURN result = SQLGetData(handle_, column, SQL_C_CHAR, chunk, sizeof chunk, &indicator);
    // SQL_NO_DATA means nothing is left to read, and the text gathered so far is returned.
    if (result == SQL_NO_DATA) break;
    Check(result, SQL_HANDLE_STMT, handle_, "SQLGetData");
    if (indicator == SQL_NULL_DATA) return std::nullopt;
    // A chunk that did not hold the rest is full but for its terminator.
    const bool truncated =
        indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof chunk);
    text.append(chunk, truncated ? sizeof chunk - 1 : static_cast<std::size_t>(indicator));
    if (!truncated) break;
  }
  return text;
}

SQLLEN Statement::RowCount() {
  SQLLEN count = 0;
  Check(SQLRowCount(handle_, &count), SQL_HANDLE_STMT, handle_, "SQLRowCount");
  return count;
}

// Closes the open result set so the statement can be executed again. The result of SQLFreeStmt is
// ignored.
void Statement::CloseCursor() { SQLFreeStmt(handle_, SQL_CLOSE); }

}  // namespace vqtm::odbc
