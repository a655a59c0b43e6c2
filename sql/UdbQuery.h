// TUdbQuery: SQL over the database engine, as the dataset the application
// places on its forms.  sql/; calls Udb/ and platform/data.
//
// It does no SQL work itself.  An inner TSqlQuery parses and runs the
// statement over TUdbTable components that this query opens on its
// DataBase, one per table the statement names.  Around it:
//
//   - every table name of the statement (subqueries at any depth
//     included) is checked against the database before anything runs
//     (10024 "No such table" with the name as written);
//   - a SELECT result is copied into an in-memory engine table named
//     <Name>$<n> ("QUERY$<n>" for an unnamed component, n the first free
//     number), which this query then opens as an ordinary, read-only engine
//     table and drops when it closes (a result of texts, integers and
//     floats that fit their fields is stored through this query's own
//     cursor, opened on the empty table, instead of a cursor of its own);
//   - UPDATE, DELETE and INSERT run inside a transaction the query starts
//     and ends itself, unless the caller already holds one: all or nothing;
//   - CREATE TABLE, CREATE INDEX, DROP TABLE and DROP INDEX switch the
//     connection to exclusive use for the statement; the connection's other
//     datasets that were open are opened again afterwards;
//   - the part of a WHERE that the engine's filter selects a superset of
//     is pushed to the source table as its filter (FilterPushDownPart,
//     UdbFilterPushDown.h), and the query engine still evaluates WHERE on
//     the filtered rows: the rows never depend on the push-down.
//
//   TUdbQuery q;
//   q.SetDataBase(&db);
//   q.SQL()->SetText("select zgbh as 职工编号, xm from gzk where bm like '01%'");
//   q.Open();
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Udb/UdbBaseTable.h"
#include "platform/core/Strings.h"
#include "sql/SqlQuery.h"

class TUdbDataBase;
class TUdbTable;
class TRestructureIndexDefs;

class TUdbQuery : public TUdbBaseTable {
  PAYROLL_CLASS(TUdbQuery, TUdbBaseTable)
 public:
  explicit TUdbQuery(TComponent* owner = nullptr);
  ~TUdbQuery() override;

  TStrings* SQL() const { return sql_.get(); }
  // Assigns when the text differs at all (case included).
  void SetSQL(TStrings* value);
  TParams* Params() const { return inner_->Params(); }
  // A form keeps the inner query's parameters as "ParamData" when there are any.
  bool ParamDataStored() const { return inner_->ParamDataStored(); }
  bool ParamCheck() const { return inner_->ParamCheck(); }
  void SetParamCheck(bool v) { inner_->SetParamCheck(v); }
  int MaxRecords() const { return inner_->MaxRecords; }
  void SetMaxRecords(int v) { inner_->MaxRecords = v; }
  TDataSource* DataSource() const { return inner_->DataSource(); }
  void SetDataSource(TDataSource* value) { inner_->SetDataSource(value); }
  TDataSource* GetDataSource() override { return inner_->DataSource(); }
  // Rows changed by the last UPDATE, DELETE or INSERT.
  int RowsAffected() const { return inner_->RowsAffected; }
  TSqlQuery* InnerQuery() const { return inner_.get(); }
  int StatementKind() const { return statementKind_; }
  bool Prepared() const { return prepared_; }

  // Runs a statement that returns no rows.
  void ExecSQL();
  void Prepare();

  // The engine filter text of a condition whose one function call is an
  // SQLLIKE (turned into LIKE, its ESCAPE dropped); "" for one with NOT.
  // The query itself pushes down through FilterPushDownPart, which keeps
  // ESCAPE, text ranges and NOT with the WHERE.
  static AnsiString ConvertSQLLike(const AnsiString& filter);
  // Doubles an apostrophe that follows a single letter inside a quoted
  // literal (O'Brien).
  static AnsiString FixFilterQuotes(const AnsiString& text);

  void InternalOpen() override;
  void InternalClose() override;

  // Tests: off, a join level on one text key filters its right table per
  // left row instead of walking it by key (the two give the same rows).
  void SetJoinKeyWalksForTest(bool on) { joinKeyWalks_ = on; }

 protected:
  bool GetCanModify() override { return false; }
  void InternalRefresh() override;

 private:
  friend class TUdbInnerQuery;
  // A second cursor on an opened table, for a table named twice in FROM.
  TDataSet* OpenCursorCopy(TDataSet* source);
  TUdbDataBase* Db(const char* location) const;
  void SQLChanged();
  void InternalPrepare();
  void OpenTables(const AnsiString& name);
  void FreeTables();
  void GiveBackTable(std::unique_ptr<TUdbTable> table);
  void InternalConnect();
  void InternalDisconnect();
  void RunInner(bool open);
  // Makes the empty result table <Name>$<n> from the inner query's fields
  // (this query's table name is set to it); the table object is not open.
  std::unique_ptr<TUdbTable> CreateResultTable();
  // The same table made through this query's own definition, for the
  // query's cursor to open and fill: no table object of its own.
  void CreateResultTableHere();
  // Chooses the result table's name, drops a table of this query's own
  // under it, and sets this query's table name to it.
  AnsiString NameResultTable(TUdbDataBase* db);
  // Copies the inner query's rows into the result table through target.
  void FillResultTable(std::unique_ptr<TUdbTable> target);
  bool ResultFillsInPlace();
  bool FillResultInPlace();
  // The in-memory table this query made for its result goes with Close.
  void DropResultTable();
  // fresh: target is the result table just created, which nobody else
  // sees and a failure drops; its rows go in under one write bracket.
  void CopyResultRows(TDataSet* source, TUdbTable* target, bool fresh = false);

  void DoResolveDataset(const AnsiString& fileName, TDataSet*& dataSet);
  void DoSetFilter(TDataSet* dataSet, const AnsiString& filter, bool isJoining, bool& handled);
  // FilterPushDownPart for a statement's table: a join asks for one text
  // per left row, mostly the same few texts again.  The answer depends on
  // the text and the table's fields only, which hold for one statement.
  const AnsiString& PushDownPart(const AnsiString& filter, TDataSet* dataSet);
  // A main table's filter that would read every record is not set: the
  // table walks in storage order until the filter is cancelled.  True
  // when it took that way (the filter is handled).  EndWalkForFilter: the
  // walk's end; false for a table that was not walked so.
  bool WalkForFilter(TDataSet* dataSet, const AnsiString& converted);
  bool EndWalkForFilter(TDataSet* dataSet);
  void ExecSQLCreateTable(TCreateTableItem* item);
  void ExecSQLAddIndex(const AnsiString& tableName, const AnsiString& indexName,
                       const std::vector<AnsiString>& columns, bool unique, bool descending);
  void ExecSQLDropIndex(const AnsiString& tableName, const AnsiString& indexName);
  void ExecSQLDropTable(const AnsiString& tableName);
  // Reads the table's definitions, lets change edit the index list and
  // restructures; a failed restructure raises failureCode.
  void RestructureIndexes(const AnsiString& tableName, const char* location, int failureCode,
                          const std::function<void(TRestructureIndexDefs&)>& change);

  std::unique_ptr<TSqlQuery> inner_;
  std::unique_ptr<TStringList> sql_;
  std::vector<TUdbTable*> tables_;  // components owned by this query
  std::vector<TUdbDataSet*> reopenAfterDefinition_;
  std::vector<TUdbDataSet*> walkedForFilter_;  // in storage order for WalkForFilter
  int statementKind_ = 0;
  AnsiString scanTable_;  // upper-case name of the table a SELECT scans
  AnsiString resultTable_;  // the result table this query made, until Close
  // The last name this query numbered for a result ("QUERY$0"): its table
  // went with Close, so another table may have taken the name since.
  AnsiString numberedTable_;
  // A result table that stayed when this query closed (another cursor
  // still held it): the next open drops it.
  AnsiString undroppedTable_;
  bool prepared_ = false;
  bool savedConnected_ = false;
  bool savedExclusive_ = false;
  bool transactional_ = false;
  bool hadTransaction_ = false;
  bool succeeded_ = false;
  bool inRefresh_ = false;
  // PushDownPart's answers of the running statement (emptied when it
  // starts, and when they hold many texts), one map per table: a join asks
  // once per left row, and the text alone is then the key, looked up as it
  // comes without a key built around it.  Found by the text's hash at any
  // size: the library searches a map of a few keys under its own hash by
  // comparing the key with each.
  struct TKeyHash {
    std::size_t operator()(const std::string& key) const noexcept { return std::hash<std::string_view>()(key); }
  };
  using TPushDownParts = std::unordered_map<std::string, AnsiString, TKeyHash>;
  std::vector<std::pair<const TDataSet*, TPushDownParts>> pushDownParts_;
  size_t pushDownCount_ = 0;
  // The join's right tables whose read brackets run on from one left row
  // to the next while a statement runs (each let go by YieldReads).
  std::vector<TUdbDataSet*> heldReads_;
  void HoldReads(TUdbDataSet* table);
  void YieldReads(bool all);
  // Join levels on one text key walk their right tables by key
  // (TUdbBaseTable::StartJoinKeys); off, they filter per left row.
  bool joinKeyWalks_ = true;
};
