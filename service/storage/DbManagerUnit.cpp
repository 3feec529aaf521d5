/*
 * Reaches the lock vendor's database through one ODBC connection shared by the connection threads,
 * with one call at a time under a mutex. The connection string is filled once, at construction,
 * from the installation's template, the installed password and the database file. GetCardId and
 * ModifyCardId open the connection, run one statement and close it again. Any failure is logged
 * with the password blanked out and closes the connection, so the next call connects afresh.
 */
#include "service/storage/DbManagerUnit.h"

#include "platform/install/InstallSettings.h"

namespace vqtm::storage {

TDbManager* DbManager = nullptr;

namespace {

constexpr const char* kBlankedSecret = "******";

bool NeedsBraces(const std::string& value) { return value.find_first_of(";{}") != std::string::npos; }

// A value holding ';', '{' or '}' is braced and its '}' doubled: "x}y" becomes "{x}}y}". Any other
// value is returned unchanged.
std::string AsConnectionValue(const std::string& value) {
  if (!NeedsBraces(value)) return value;
  std::string quoted = "{";
  for (char c : value) {
    quoted += c;
    if (c == '}') quoted += '}';
  }
  return quoted + "}";
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // is not replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string InstalledConnectionTemplate() {
  auto configured = install::Value("LockDatabase", "ConnectionString");
  // An empty configured template counts as none and gives the default.
  return configured && !configured->empty() ? *configured : kDefaultLockConnectionTemplate;
}

std::string InstalledPassword() { return install::Value("LockDatabase", "Password").value_or(""); }

}  // namespace

std::string FillConnectionTemplate(const std::string& connectionTemplate, const std::string& dataBaseFile,
                                   const std::string& password) {
  // One pass over the template, so that a value put in is never searched for marks again.
  const std::string fileMark = "{DataBaseFile}";
  const std::string passwordMark = "{Password}";
  std::string filled;
  // With the template "PWD={Password};" and the password "a;b", the result is "PWD={a;b};".
  for (std::size_t at = 0; at < connectionTemplate.size();) {
    if (connectionTemplate.compare(at, fileMark.size(), fileMark) == 0) {
      filled += AsConnectionValue(dataBaseFile);
      at += fileMark.size();
    } else if (connectionTemplate.compare(at, passwordMark.size(), passwordMark) == 0) {
      filled += AsConnectionValue(password);
      at += passwordMark.size();
    } else {
      filled += connectionTemplate[at++];
    }
  }
  return filled;
}

TDbManager::TDbManager(const std::string& dataBaseFile, TLogFile& log)
    : log_(log),
      connectionString_(FillConnectionTemplate(InstalledConnectionTemplate(), dataBaseFile, InstalledPassword())),
      password_(InstalledPassword()) {}

TDbManager::~TDbManager() = default;

std::string TDbManager::Blanked(const std::string& message) const {
  std::string blanked = message;
  // The braced form is replaced first: with the password "a;b", replacing the bare text first
  // would leave "{******}". A password with '}' appears only in its doubled form, which only this
  // first pass finds. An empty password is never searched for.
  ReplaceAll(blanked, AsConnectionValue(password_), kBlankedSecret);
  ReplaceAll(blanked, password_, kBlankedSecret);
  return blanked;
}

void TDbManager::LogFailure(const char* operation, const std::exception& error) {
  log_.WriteLog(operation + Blanked(error.what()));
  // A connection that failed once is not trusted again: the next call connects afresh.
  try {
    // Close may itself throw; that error is dropped so the caller still returns its fallback.
    connection_.Close();
  } catch (const std::exception&) {
  }
}

std::optional<std::string> TDbManager::Connect() {
  std::lock_guard lock(calls_);
  try {
    // Unlike the other calls, a successful connection here is left open.
    connection_.Open(connectionString_);
    return std::nullopt;
  } catch (const std::exception& error) {
    return Blanked(error.what());
  }
}

int32_t TDbManager::GetCardId(const std::string& room) {
  std::lock_guard lock(calls_);
  try {
    connection_.Open(connectionString_);
    int32_t cardId = 0;
    {
      odbc::Statement query(connection_);
      query.Prepare("select F_krcardid from TB_room where F_roomno = ?");
      query.BindText(1, room);
      query.Execute();
      // Only the first matching row is read; column numbers start at 1.
      if (query.Fetch()) cardId = query.GetInteger(1).value_or(0);
    }
    connection_.Close();
    return cardId;
  } catch (const std::exception& error) {
    LogFailure("GetCardId:", error);
    return 0;
  }
}

void TDbManager::ModifyCardId(const std::string& room, int32_t cardId) {
  std::lock_guard lock(calls_);
  try {
    connection_.Open(connectionString_);
    {
      odbc::Statement command(connection_);
      command.Prepare("update TB_room set F_krcardid = ? where F_roomno = ?");
      command.BindInteger(1, cardId);
      command.BindText(2, room);
      command.Execute();
    }
    connection_.Close();
  } catch (const std::exception& error) {
    LogFailure("ModifyCardId:", error);
  }
}

void TDbManager::Disconnect() {
  std::lock_guard lock(calls_);
  try {
    connection_.Close();
  } catch (const std::exception& error) {
    log_.WriteLog(Blanked(error.what()));
  }
}

std::optional<std::string> DbManagerUnitInitialization(const std::string& dataBaseFile, TLogFile& log) {
  std::optional<std::string> failure;
  try {
    DbManager = new TDbManager(dataBaseFile, log);
    failure = DbManager->Connect();
  } catch (const std::exception& error) {
    // A throw from construction leaves DbManager null, because the assignment never happens.
    failure = error.what();
  }
  if (!failure) return std::nullopt;
  // The fixed text and the message are joined directly, with no separator.
  return kLockDatabaseUnreachableText + *failure;
}

void DbManagerUnitFinalization() {
  // The null check lets shutdown run when start-up never created it; clearing the pointer makes a
  // second call do nothing.
  if (DbManager == nullptr) return;
  DbManager->Disconnect();
  delete DbManager;
  DbManager = nullptr;
}

}  // namespace vqtm::storage
