// The data sets of the test tool: a read-only query over an ODBC data source
// with one current row that the grid, the navigator and the listing share, the
// guest table component that is described but never opened, and the data
// source that tells the window when the query changes state.
//
// A data source name is what the operator configured in odbc.ini, so the tool
// reaches the lock database by name and never by a path of its own.
#pragma once

#include <QObject>
#include <QSqlQueryModel>
#include <QString>
#include <QVariantList>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/text/DateTime.h"

namespace vqtm::cardprobe {

enum class TDataSetState { Inactive, Browse, Edit, Insert };

// A failed connection or query, a missing field or a field value that does not
// convert to the type asked for.
class EDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TFieldType { Integer, String, DateTime };

struct TFieldDef {
  std::string Name;
  TFieldType DataType;
  int Size = 0;  // characters, for strings only
  bool Required = false;
};

// A table component on a data source with field definitions stored with the
// window. Nothing in the tool opens it, so it has no way to be opened.
class TTable : public QObject {
  Q_OBJECT
 public:
  TTable(QString databaseName, QString tableName, std::vector<TFieldDef> fieldDefs,
         QObject* parent = nullptr);

  const QString& DatabaseName() const { return databaseName_; }
  const QString& TableName() const { return tableName_; }
  const std::vector<TFieldDef>& FieldDefs() const { return fieldDefs_; }
  TDataSetState State() const { return TDataSetState::Inactive; }

 private:
  QString databaseName_;
  QString tableName_;
  std::vector<TFieldDef> fieldDefs_;
};

// A read-only SQL query with a current row. Bof and Eof follow the usual data
// set rules: Eof is true on an empty result and after Next on the last row.
class TQuery : public QObject {
  Q_OBJECT
 public:
  explicit TQuery(QString databaseName, QObject* parent = nullptr);
  ~TQuery() override;

  const QString& DatabaseName() const { return databaseName_; }

  // Replaces the statement and its bound values; closes an open query first.
  void SetSql(QString sql, QVariantList params = {});
  const QString& Sql() const { return sql_; }

  // Connects on first use and runs the statement; throws EDatabaseError.
  void Open();
  void Close();
  // Runs the statement again, staying on the same row number where it still exists.
  void Refresh();

  bool Active() const { return state_ != TDataSetState::Inactive; }
  TDataSetState State() const { return state_; }
  bool CanModify() const { return false; }

  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  // Zero-based current row; -1 when closed or empty.
  int RecNo() const { return row_; }

  void First();
  void Prior();
  void Next();
  void Last();
  // Makes `row` current if it exists (a click in the grid).
  void MoveTo(int row);

  // Values of the current row. Throw EDatabaseError for a missing field, an
  // empty value or one that does not convert.
  int32_t FieldAsInteger(const QString& name) const;
  text::TDateTime FieldAsDateTime(const QString& name) const;

  QSqlQueryModel* Model() { return &model_; }

 signals:
  void StateChanged();
  // The current row, Bof or Eof changed.
  void RecordMoved();

 private:
  QVariant FieldValue(const QString& name) const;
  bool FetchedRowExists(int row);
  void SetState(TDataSetState state);
  void SetPosition(int row, bool bof, bool eof);

  QString databaseName_;
  QString connectionName_;
  QString sql_;
  QVariantList params_;
  QSqlQueryModel model_;
  TDataSetState state_ = TDataSetState::Inactive;
  int row_ = -1;
  bool bof_ = true;
  bool eof_ = true;
};

// Links the query to the controls that show it and passes on its changes.
class TDataSource : public QObject {
  Q_OBJECT
 public:
  explicit TDataSource(TQuery* dataSet, QObject* parent = nullptr);
  TQuery* DataSet() const { return dataSet_; }

 signals:
  void StateChange();
  void DataChange();

 private:
  TQuery* dataSet_;
};

}  // namespace vqtm::cardprobe
