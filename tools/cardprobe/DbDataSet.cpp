/*
 * Runs one read-only SQL statement over ODBC and keeps a current row in it that the controls and
 * the listing share. TQuery loads results into a QSqlQueryModel and fetches further rows only when
 * a move needs them. Its state and cursor change only through SetState and SetPosition, which emit
 * StateChanged and RecordMoved only when something differs. TDataSource passes both signals on.
 * Driver failures and failed field conversions surface as EDatabaseError.
 */
#include "tools/cardprobe/DbDataSet.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <limits>
#include <utility>

namespace vqtm::cardprobe {
namespace {

std::string Quoted(const QString& name) { return "'" + name.toStdString() + "'"; }

[[noreturn]] void ThrowSqlError(const QSqlError& error) {
  throw EDatabaseError(error.text().toStdString());
}

text::TDateTime FromDate(QDate date, QTime time) {
  return text::EncodeDateTime(date.year(), date.month(), date.day(), time.hour(), time.minute(),
                              time.second(), time.msec());
}

}  // namespace

TTable::TTable(QString databaseName, QString tableName, std::vector<TFieldDef> fieldDefs,
               QObject* parent)
    : QObject(parent),
      databaseName_(std::move(databaseName)),
      tableName_(std::move(tableName)),
      fieldDefs_(std::move(fieldDefs)) {}

TQuery::TQuery(QString databaseName, QObject* parent)
    : QObject(parent),
      databaseName_(std::move(databaseName)),
      connectionName_(QStringLiteral("cardprobe-query-%1").arg(reinterpret_cast<quintptr>(this), 0, 16)) {}

TQuery::~TQuery() {
  // The model is cleared first so its query no longer holds the connection when it is removed.
  // Passing false keeps database() from opening it.
  model_.clear();
  if (QSqlDatabase::contains(connectionName_)) {
    QSqlDatabase::database(connectionName_, false).close();
    QSqlDatabase::removeDatabase(connectionName_);
  }
}

void TQuery::SetSql(QString sql, QVariantList params) {
  Close();
  sql_ = std::move(sql);
  params_ = std::move(params);
}

void TQuery::Open() {
  if (Active()) return;
  {
    QSqlDatabase db = QSqlDatabase::contains(connectionName_)
                          ? QSqlDatabase::database(connectionName_, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QODBC"), connectionName_);
    // The ODBC driver takes a name without '=' as a data source name.
    db.setDatabaseName(databaseName_);
    // An open connection is reused. A failure throws before any state changes, so the query stays
    // Inactive.
    if (!db.isOpen() && !db.open()) ThrowSqlError(db.lastError());
    QSqlQuery query(db);
    if (!query.prepare(sql_)) ThrowSqlError(query.lastError());
    // Values bind to the ? marks by position, in list order.
    for (const QVariant& value : params_) query.addBindValue(value);
    if (!query.exec()) ThrowSqlError(query.lastError());
    model_.setQuery(std::move(query));
  }
  // The model may record an error while fetching the first rows. It is cleared so the query stays
  // closed.
  if (model_.lastError().isValid()) {
    const QSqlError error = model_.lastError();
    model_.clear();
    ThrowSqlError(error);
  }
  // The state must be Browse before First, since First does nothing on an inactive query. On an
  // empty result First leaves row -1 with Bof and Eof set.
  SetState(TDataSetState::Browse);
  First();
}

void TQuery::Close() {
  if (!Active()) return;
  model_.clear();
  SetState(TDataSetState::Inactive);
  SetPosition(-1, true, true);
}

void TQuery::Refresh() {
  if (!Active()) return;
  const int row = row_;
  Close();
  Open();
  // Example: a query on row 5 that reopens with three rows goes to row 2. Row 0 stays where Open
  // put it. An empty result gives -1, which MoveTo ignores. If Open throws, the query stays
  // closed.
  if (row > 0) MoveTo(FetchedRowExists(row) ? row : model_.rowCount() - 1);
}

void TQuery::First() {
  if (!Active()) return;
  if (FetchedRowExists(0)) {
    SetPosition(0, true, false);
  } else {
    SetPosition(-1, true, true);
  }
}

void TQuery::Prior() {
  if (!Active() || bof_) return;
  if (row_ > 0) {
    SetPosition(row_ - 1, false, false);
  } else {
    // Prior on row 0 only sets Bof, and the next Prior returns at once.
    SetPosition(row_, true, false);
  }
}

void TQuery::Next() {
  if (!Active() || eof_) return;
  if (FetchedRowExists(row_ + 1)) {
    SetPosition(row_ + 1, false, false);
  } else {
    // When there is no row after this one, the cursor stays where it is and Eof is set.
    SetPosition(row_, false, true);
  }
}

void TQuery::Last() {
  if (!Active()) return;
  while (model_.canFetchMore()) model_.fetchMore();
  const int last = model_.rowCount() - 1;
  if (last < 0) {
    SetPosition(-1, true, true);
  } else {
    SetPosition(last, false, true);
  }
}

void TQuery::MoveTo(int row) {
  if (!Active() || row == row_ || row < 0 || !FetchedRowExists(row)) return;
  // A move here clears both flags, even onto row 0 or the last row, so only First, Prior, Next and
  // Last set Bof or Eof.
  SetPosition(row, false, false);
}

QVariant TQuery::FieldValue(const QString& name) const {
  if (!Active() || row_ < 0) throw EDatabaseError("No current record for field " + Quoted(name));
  const QSqlRecord record = model_.record(row_);
  const int index = record.indexOf(name);
  if (index < 0) throw EDatabaseError("Field " + Quoted(name) + " not found");
  return record.value(index);
}

int32_t TQuery::FieldAsInteger(const QString& name) const {
  const QVariant value = FieldValue(name);
  bool ok = false;
  // A null value leaves ok false, so it is rejected rather than read as 0. A value such as
  // 3000000000 converts but fails the range check.
  const qlonglong number = value.isNull() ? 0 : value.toLongLong(&ok);
  if (!ok || number < std::numeric_limits<int32_t>::min() ||
      number > std::numeric_limits<int32_t>::max()) {
    throw EDatabaseError(Quoted(value.toString()) + " is not a valid integer value for field " +
                         Quoted(name));
  }
  return static_cast<int32_t>(number);
}

text::TDateTime TQuery::FieldAsDateTime(const QString& name) const {
  const QVariant value = FieldValue(name);
  if (!value.isNull()) {
    switch (value.typeId()) {
      case QMetaType::QDateTime:
        if (const QDateTime at = value.toDateTime(); at.isValid()) return FromDate(at.date(), at.time());
        break;
      case QMetaType::QDate:
        // A bare date is taken as midnight.
        if (const QDate day = value.toDate(); day.isValid()) return FromDate(day, QTime(0, 0));
        break;
      case QMetaType::QString:
        if (const auto parsed = text::TryStrToDateTime(value.toString().toStdString())) return *parsed;
        break;
      default:
        break;
    }
  }
  // Null values, other types, invalid dates and strings that do not parse all end here.
  throw EDatabaseError(Quoted(value.toString()) + " is not a valid date and time for field " +
                       Quoted(name));
}

bool TQuery::FetchedRowExists(int row) {
  while (row >= model_.rowCount() && model_.canFetchMore()) model_.fetchMore();
  return row < model_.rowCount();
}

void TQuery::SetState(TDataSetState state) {
  if (state == state_) return;
  state_ = state;
  emit StateChanged();
}

void TQuery::SetPosition(int row, bool bof, bool eof) {
  // Unchanged values emit nothing, so listeners run only on real moves.
  if (row == row_ && bof == bof_ && eof == eof_) return;
  row_ = row;
  bof_ = bof;
  eof_ = eof;
  emit RecordMoved();
}

TDataSource::TDataSource(TQuery* dataSet, QObject* parent) : QObject(parent), dataSet_(dataSet) {
  // Signal-to-signal connections: each query signal is emitted again by the data source.
  connect(dataSet_, &TQuery::StateChanged, this, &TDataSource::StateChange);
  connect(dataSet_, &TQuery::RecordMoved, this, &TDataSource::DataChange);
}

}  // namespace vqtm::cardprobe
