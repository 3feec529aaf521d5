#include "service/storage/DoorlockRecordManagerUnit.h"

#include <optional>
#include <stdexcept>

#include "platform/files/FileAccess.h"

namespace vqtm::storage {

TDoorlockRecordManager* RecordManager = nullptr;

namespace {

constexpr const char* kDateTimeFormat = "yyyy-mm-dd hh:nn:ss";
// Another program (the install step, a backup) may hold the file for a moment.
constexpr int kBusyWaitMilliseconds = 2000;

class SqliteError : public std::runtime_error {
 public:
  explicit SqliteError(sqlite3* connection) : std::runtime_error(sqlite3_errmsg(connection)) {}
  using std::runtime_error::runtime_error;
};

// One statement with parameters bound by their ":Name".
class Query {
 public:
  Query(sqlite3* connection, const char* sql) : connection_(connection) {
    if (sqlite3_prepare_v2(connection_, sql, -1, &statement_, nullptr) != SQLITE_OK) {
      throw SqliteError(connection_);
    }
  }
  ~Query() { sqlite3_finalize(statement_); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  void Bind(const char* name, const std::string& value) {
    Check(sqlite3_bind_text(statement_, Index(name), value.data(), static_cast<int>(value.size()),
                            SQLITE_TRANSIENT));
  }
  void Bind(const char* name, int32_t value) { Check(sqlite3_bind_int(statement_, Index(name), value)); }
  void BindBoolean(const char* name, bool value) { Bind(name, value ? 1 : 0); }
  void BindDateTime(const char* name, text::TDateTime value) {
    Bind(name, text::FormatDateTime(kDateTimeFormat, value));
  }

  // True while a row is there to read.
  bool Step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    throw SqliteError(connection_);
  }

  // Runs a statement that returns no rows; answers the rows it changed.
  int Execute() {
    while (Step()) {
    }
    return sqlite3_changes(connection_);
  }

  std::optional<std::string> Text(int column) {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    if (text == nullptr) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
  }

 private:
  int Index(const char* name) {
    const int index = sqlite3_bind_parameter_index(statement_, name);
    if (index == 0) throw SqliteError(std::string("Parameter ") + name + " not found");
    return index;
  }
  void Check(int result) {
    if (result != SQLITE_OK) throw SqliteError(connection_);
  }

  sqlite3* connection_;
  sqlite3_stmt* statement_ = nullptr;
};

// Write-ahead logging: a commit appends its pages to "Client.db-wal" instead
// of journaling and rewriting them, and with synchronous NORMAL it flushes
// nothing by itself (the rollback journal flushed four times per commit).
// Every commit survives the process dying at any moment, and the file never
// breaks; an operating-system crash or power cut may lose the last commits.
// What must never go back (the card serial, the card id) is flushed before a
// card is written, elsewhere. Checkpoints flush the log into the database.
// When no log can be had (a read-only folder, another program holding the
// file), the database keeps its journal and the full flushes it needs.
bool SwitchToWriteAheadLog(sqlite3* connection) {
  Query mode(connection, "PRAGMA journal_mode=WAL");
  return mode.Step() && mode.Text(0) == std::optional<std::string>("wal");
}

void UseWriteAheadLog(sqlite3* connection) {
  try {
    if (SwitchToWriteAheadLog(connection)) Query(connection, "PRAGMA synchronous=NORMAL").Execute();
  } catch (const SqliteError&) {
  }
}

// An empty or missing value is the zero date-time; other text must be a date-time.
text::TDateTime DateTimeColumn(const std::optional<std::string>& value) {
  if (!value || value->empty()) return 0;
  return text::StrToDateTime(*value);
}

}  // namespace

TDoorlockRecordManager::TDoorlockRecordManager(TLogFile& log) : log_(log) {}

TDoorlockRecordManager::~TDoorlockRecordManager() { sqlite3_close_v2(connection_); }

void TDoorlockRecordManager::Open() {
  std::lock_guard lock(operations_);
  OpenLocked();
}

void TDoorlockRecordManager::OpenLocked() {
  if (connection_ != nullptr) return;
  sqlite3* opened = nullptr;
  // No SQLITE_OPEN_CREATE: a missing file must fail rather than become an empty database.
  if (sqlite3_open_v2(FileName.c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    const std::string reason = opened != nullptr ? sqlite3_errmsg(opened) : "out of memory";
    sqlite3_close_v2(opened);
    throw SqliteError(reason + ": " + FileName.string());
  }
  sqlite3_busy_timeout(opened, kBusyWaitMilliseconds);
  UseWriteAheadLog(opened);
  connection_ = opened;
}

template <typename Operation>
void TDoorlockRecordManager::Guarded(Operation&& operation) {
  std::lock_guard lock(operations_);
  try {
    OpenLocked();
    operation();
  } catch (const std::exception& error) {
    log_.WriteLog(error.what());
  }
}

text::TDateTime TDoorlockRecordManager::GetLastCheckInTime(const std::string& roomKey) {
  text::TDateTime lastCheckInTime = 0;
  Guarded([&] {
    Query query(connection_, "select LastCheckInTime from T_Room where RoomNo=:RoomNo");
    query.Bind(":RoomNo", roomKey);
    if (query.Step()) lastCheckInTime = DateTimeColumn(query.Text(0));
  });
  return lastCheckInTime;
}

void TDoorlockRecordManager::UpdateLastCheckInTime(const std::string& roomKey, text::TDateTime lastCheckInTime) {
  Guarded([&] {
    int changed = 0;
    {
      Query query(connection_, "update T_Room set LastCheckInTime=:LastCheckInTime where RoomNo=:RoomNo");
      query.BindDateTime(":LastCheckInTime", lastCheckInTime);
      query.Bind(":RoomNo", roomKey);
      changed = query.Execute();
    }
    if (changed == 0) InsertRoom(roomKey, lastCheckInTime);
  });
}

void TDoorlockRecordManager::AddRoom(const std::string& roomKey, text::TDateTime lastCheckInTime) {
  Guarded([&] { InsertRoom(roomKey, lastCheckInTime); });
}

void TDoorlockRecordManager::InsertRoom(const std::string& roomKey, text::TDateTime lastCheckInTime) {
  Query query(connection_, "insert into T_Room(RoomNo, LastCheckInTime) Values(:RoomNo, :LastCheckInTime)");
  query.Bind(":RoomNo", roomKey);
  query.BindDateTime(":LastCheckInTime", lastCheckInTime);
  query.Execute();
  log_.WriteLog("新建房间" + roomKey);
}

void TDoorlockRecordManager::AddIssueCardRecord(const std::string& registerId, const std::string& cardNo,
                                                const std::string& roomNo, int32_t cardType,
                                                text::TDateTime lastCheckInTime, text::TDateTime checkInTime,
                                                text::TDateTime checkOutTime, bool isCopy,
                                                const std::string& guestName, text::TDateTime opratingTime) {
  Guarded([&] {
    Query query(connection_,
                "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, "
                "CheckInTime, CheckOutTime, IsCopy, GuestName, OpratingTime)"
                " Values(:RegisterId, :CardNo, :RoomNo, :CardType, :LastCheckInTime, :CheckInTime, "
                ":CheckOutTime, :IsCopy, :GuestName, :OpratingTime)");
    query.Bind(":RegisterId", registerId);
    query.Bind(":CardNo", cardNo);
    query.Bind(":RoomNo", roomNo);
    query.Bind(":CardType", cardType);
    query.BindDateTime(":LastCheckInTime", lastCheckInTime);
    query.BindDateTime(":CheckInTime", checkInTime);
    query.BindDateTime(":CheckOutTime", checkOutTime);
    query.BindBoolean(":IsCopy", isCopy);
    query.Bind(":GuestName", guestName);
    query.BindDateTime(":OpratingTime", opratingTime);
    query.Execute();
  });
}

std::filesystem::path DefaultRecordFileName() { return files::ProgramDir() / "Client.db"; }

void DoorlockRecordManagerUnitInitialization(const std::filesystem::path& fileName, TLogFile& log) {
  try {
    RecordManager = new TDoorlockRecordManager(log);
    RecordManager->FileName = fileName;
    RecordManager->Open();
  } catch (const std::exception& error) {
    log.WriteLog(error.what());
  }
}

void DoorlockRecordManagerUnitFinalization() {
  delete RecordManager;
  RecordManager = nullptr;
}

}  // namespace vqtm::storage
