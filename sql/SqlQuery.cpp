/*
 * A read-only dataset that runs SQL text over other datasets and shows the result rows through the
 * TDataSet record-buffer protocol. Opening calls RunStatement, which parses the text with TsqLexer
 * and TsqParser into a TSqlAnalizer, executes it into a TResultSet, and then lays out one data
 * slot per result column, or per persistent field when persistent fields exist. GetRecord and
 * FillBuffer copy one result row into a buffer laid out as the data area, 5 bytes of record info
 * (the 0-based row and the bookmark flag), one null flag per slot, and then the calculated fields.
 * A parse made when the text changes is kept and reused by the next run only while a key built
 * from the text, the date format and the parameter values stays the same. Filtering, record
 * numbers, Locate and Lookup walk result rows by index, and they test rows through a separate
 * filter buffer so the shown record is not disturbed.
 */
#include "sql/SqlQuery.h"

#include <cmath>
#include <cstring>

#include "platform/core/AnsiText.h"
#include "platform/core/DateTime.h"
#include "platform/core/Exceptions.h"
#include "platform/core/NumFormat.h"
#include "platform/core/Streams.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DBErrors.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/Fields.h"
#include "sql/BookmarkHandles.h"
#include "sql/FilterExpr.h"
#include "sql/SqlLexer.h"
#include "sql/SqlMessages.h"
#include "sql/SqlParser.h"

namespace {

// CAST target types as the grammar numbers them.
constexpr int kCastChar = 343;
constexpr int kCastInteger = 344;
constexpr int kCastBoolean = 345;
constexpr int kCastDate = 346;
constexpr int kCastTime = 347;
constexpr int kCastDateTime = 348;
constexpr int kCastFloat = 349;
constexpr int kCastMoney = 355;

// GUID source columns count as strings, so their field defs take ftString with the source field's
// size.
bool IsStringType(TFieldType t) {
  return t == ftString || t == ftFixedChar || t == ftWideString || t == ftGuid;
}

bool IsDateType(TFieldType t) { return t == ftDate || t == ftTime || t == ftDateTime; }

// Bytes a persistent field of that type takes in the data area.
int NativeSize(TFieldType type, int size) {
  switch (type) {
    // A string slot takes one byte past its size for the terminating zero, so an ftString of Size
    // 20 takes 21 bytes. Types not listed take 0 bytes, and FillBuffer then leaves them unfilled.
    case ftString: case ftFixedChar: case ftWideString: return size + 1;
    case ftSmallint: case ftWord: case ftBoolean: return 2;
    // Blob and byte kinds reserve 4 bytes, but FillBuffer and GetFieldData never copy data for
    // blob fields. Blob contents come through CreateBlobStream.
    case ftInteger: case ftBytes: case ftVarBytes: case ftAutoInc: case ftBlob: case ftMemo:
    case ftGraphic: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary:
      return 4;
    case ftFloat: case ftCurrency: case ftDate: case ftTime: case ftDateTime: case ftLargeint:
      return 8;
    // FillBuffer writes a BCD value as a double in the first 8 of these bytes. GetFieldData turns
    // that double into a scaled 64-bit integer.
    case ftBCD: return 34;
    default: return 0;
  }
}

// Bytes a result column takes in the data area.
int ColumnSize(TsqField* column) {
  switch (column->DataType()) {
    case ttString: return column->DataSize() + 1;
    case ttFloat: return 8;
    // An integer column takes the byte width of its source field when that width is 1, 2 or 4, so
    // a smallint source gives a 2-byte slot. Columns with no source field, or with any other
    // width, take 4 bytes.
    case ttInteger:
      if (column->SourceField() != nullptr) {
        int n = column->SourceField()->DataSize();
        if (n == 1 || n == 2 || n == 4) return n;
      }
      return 4;
    case ttBoolean: return 2;
  }
  return 0;
}

// The date kind a column holds: a source field's, or a CAST's; ftUnknown
// for none.
TFieldType ColumnDateKind(TsqField* column) {
  // A CAST decides the kind first. A source field's date type counts only when there is no CAST at
  // all, so a date field cast to a non-date type gives ftUnknown.
  if (column->CastType() == kCastDate) return ftDate;
  if (column->CastType() == kCastTime) return ftTime;
  if (column->CastType() == kCastDateTime) return ftDateTime;
  if (column->CastType() == 0 && column->SourceField() != nullptr &&
      IsDateType(column->SourceField()->DataType()))
    return column->SourceField()->DataType();
  return ftUnknown;
}

// A day number in the class library's native form of the kind.
void StoreDate(char* p, TFieldType kind, double value) {
  // The caller passes a zeroed slot, so an exact 0 leaves it all zero, and GetFieldData reads that
  // as null for columns from date fields. ftDate stores the 4-byte day count, ftTime stores the
  // 4-byte milliseconds of the day, and every other kind stores the whole stamp as an 8-byte
  // double of milliseconds.
  if (value == 0) return;  // an exact 0 is stored as 0
  TTimeStamp stamp = DateTimeToTimeStamp(TDateTime(value));
  switch (kind) {
    case ftDate: {
      std::int32_t days = stamp.Date;
      std::memcpy(p, &days, 4);
      break;
    }
    case ftTime: {
      std::int32_t ms = stamp.Time;
      std::memcpy(p, &ms, 4);
      break;
    }
    default: {
      double ms = TimeStampToMSecs(stamp);
      std::memcpy(p, &ms, 8);
      break;
    }
  }
}

// Escapes nothing: the query's own quoting of values is the parser's.
AnsiString JoinedSql(const TStrings* list) { return list->Text(); }

}  // namespace

// --- the blob stream of a result row -------------------------------------------------

// A result keeps no blob data: the stream reads the blob from the row's
// source record.
class TsqBlobStream : public TMemoryStream {
 public:
  // The active buffer's record info holds the 0-based row of the shown record, and the result set
  // counts rows from 1, hence row + 1. The stream stays empty when there is no current record, no
  // result, or the field maps to no column. The callback lets the OnBlobNeeded handler accept or
  // refuse the source dataset.
  TsqBlobStream(TCustomSqlQuery* query, TField* field) {
    TResultSet* rs = query->resultSet_.get();
    int column = query->ColumnOfField(field);
    if (query->RecNo() < 1 || rs == nullptr || column < 0 || query->ActiveBuffer() == nullptr) return;
    // The row of the record the fields show, not the cursor's.
    std::int32_t row;
    std::memcpy(&row, query->ActiveBuffer() + query->recInfoOffset_, 4);
    ReadResultBlob(*rs, row + 1, column, *this,
                   [query](TDataSet* source, bool& accept) {
                     if (query->OnBlobNeeded) query->OnBlobNeeded(query, source, accept);
                   });
  }
};

// --- the master link -------------------------------------------------------------------

TDataSet* TSqlQueryDataLink::GetDetailDataSet() { return query_; }

// Each change of the master's active state reopens an open query, so it re-reads the master's
// values.
void TSqlQueryDataLink::ActiveChanged() {
  if (query_->Active()) query_->RefreshFromMaster();
}

void TSqlQueryDataLink::CheckBrowseMode() {
  if (query_->Active()) query_->CheckBrowseMode();
}

// Only whole-record changes, which come with a null field such as a scroll, reopen the query.
// Edits of a single master field do not.
void TSqlQueryDataLink::RecordChanged(TField* field) {
  if (field == nullptr && query_->Active()) query_->RefreshFromMaster();
}

// --- the query ------------------------------------------------------------------------

// The switches live in the host as plain members; a form stores them
// through these accessors.
#define PAYROLL_HOST_SWITCH(Type, Member)                                  \
  [](TCustomSqlQuery& q) { return q.Member; }, [](TCustomSqlQuery& q, Type v) { \
    q.Member = v;                                                          \
  }

// Registers the published properties and events. Each PAYROLL_HOST_SWITCH expands to a getter
// lambda and a setter lambda on a plain host member.
PAYROLL_PUBLISH(TCustomSqlQuery) {
  p.Property("DataSource", &TCustomSqlQuery::DataSource, &TCustomSqlQuery::SetDataSource);
  p.Property("SQL", &TCustomSqlQuery::SQL);
  p.Property("SQLScript", &TCustomSqlQuery::SQLScript);
  p.Property("ParamCheck", &TCustomSqlQuery::ParamCheck, &TCustomSqlQuery::SetParamCheck).Default(true);
  p.Property("ExFunctions", [](TCustomSqlQuery& q) { return &q.ExFunctions(); });
  p.Property("AutoDisableControls", PAYROLL_HOST_SWITCH(bool, AutoDisableControls)).Default(true);
  p.Property("UseDisplayLabel", PAYROLL_HOST_SWITCH(bool, UseDisplayLabel)).Default(false);
  p.Property("InMemResultSet", PAYROLL_HOST_SWITCH(bool, InMemResultSet)).Default(true);
  p.Property("DateFormat", &TCustomSqlQuery::DateFormat, &TCustomSqlQuery::SetDateFormat);
  p.Property("MaxRecords", PAYROLL_HOST_SWITCH(int, MaxRecords)).Default(0);
  p.Property("ParamsAsFields", [](TCustomSqlQuery& q) { return &q.ParamsAsFields(); });
  p.Property("ShowWaitCursor", PAYROLL_HOST_SWITCH(bool, ShowWaitCursor)).Default(true);
  p.Property("JoinOptimizeMethod", PAYROLL_HOST_SWITCH(TOptimizeMethod, JoinOptimizeMethod)).Default(omSetFilter);
  p.Property("WhereOptimizeMethod", PAYROLL_HOST_SWITCH(TOptimizeMethod, WhereOptimizeMethod))
      .Default(omSetFilter);
  p.Event("OnFunctionCheck", &TSqlQueryHost::OnFunctionCheck);
  p.Event("OnFunctionSolve", &TSqlQueryHost::OnFunctionSolve);
  p.Event("OnProgress", &TSqlQueryHost::OnProgress);
  p.Event("OnBeforeQuery", &TSqlQueryHost::OnBeforeQuery);
  p.Event("OnAfterQuery", &TSqlQueryHost::OnAfterQuery);
  p.Event("OnSyntaxError", &TCustomSqlQuery::OnSyntaxError);
  p.Event("OnCancelQuery", &TSqlQueryHost::OnCancelQuery);
  p.Event("OnResolveDataset", &TSqlQueryHost::OnResolveDataset);
  p.Event("OnScriptError", &TCustomSqlQuery::OnScriptError);
  p.Event("OnQueryFieldName", &TCustomSqlQuery::OnQueryFieldName);
  p.Event("OnSetUserRange", &TSqlQueryHost::OnSetUserRange);
  p.Event("OnCancelUserRange", &TSqlQueryHost::OnCancelUserRange);
  p.Property("ParamData", &TCustomSqlQuery::Params).Stored(&TCustomSqlQuery::ParamDataStored);
}

// TSqlQuery adds the list of source datasets, the map file size with its default, and the events
// for ranges, blobs, filters and DDL commands.
PAYROLL_PUBLISH(TSqlQuery) {
  p.Property("DataSets", [](TSqlQuery& q) { return &q.DataSets(); });
  p.Property("AllSequenced", [](TSqlQuery& q) { return q.AllSequenced; },
             [](TSqlQuery& q, bool v) { q.AllSequenced = v; })
      .NoDefault();
  p.Property("MapFileSize", [](TSqlQuery& q) { return q.MapFileSize; },
             [](TSqlQuery& q, std::int64_t v) { q.MapFileSize = v; })
      .Default(kDefaultMapFileSize);
  p.Event("OnIndexNeededFor", &TSqlQueryHost::OnIndexNeededFor);
  p.Event("OnSetRange", &TSqlQueryHost::OnSetRange);
  p.Event("OnCancelRange", &TSqlQueryHost::OnCancelRange);
  p.Event("OnBlobNeeded", &TCustomSqlQuery::OnBlobNeeded);
  p.Event("OnCreateTable", &TSqlQueryHost::OnCreateTable);
  p.Event("OnAlterTable", &TSqlQueryHost::OnAlterTable);
  p.Event("OnCreateIndex", &TSqlQueryHost::OnCreateIndex);
  p.Event("OnDropTable", &TSqlQueryHost::OnDropTable);
  p.Event("OnDropIndex", &TSqlQueryHost::OnDropIndex);
  p.Event("OnSetFilter", &TSqlQueryHost::OnSetFilter);
  p.Event("OnCancelFilter", &TSqlQueryHost::OnCancelFilter);
}
#undef PAYROLL_HOST_SWITCH

// The parameters are owned by this query. Any edit of the SQL list runs SQLChanged through
// OnChange.
TCustomSqlQuery::TCustomSqlQuery(TComponent* owner)
    : TDataSet(owner),
      TSqlQueryHost(this),
      sql_(std::make_unique<TStringList>()),
      sqlScript_(std::make_unique<TStringList>()),
      params_(std::make_unique<TParams>(this)),
      paramsAsFields_(this),
      dataLink_(std::make_unique<TSqlQueryDataLink>(this)),
      dateFormat_(SqlMessage(kSqlDefaultDateFormat)) {
  sql_->OnChange = [this](TObject*) { SQLChanged(); };
}

// Close runs InternalClose while the data link and the dataset list still exist. The data source
// is detached only afterwards, and owned datasets are freed last.
TCustomSqlQuery::~TCustomSqlQuery() {
  Destroying();
  Close();
  dataLink_->SetDataSource(nullptr);
  FreeOwnedDataSets();
}

void TCustomSqlQuery::SetSQL(TStrings* value) {
  if (value == nullptr) return;
  // Assigning the same text does nothing, so an open query stays open and its kept parse survives.
  if (JoinedSql(sql_.get()) == JoinedSql(value)) return;
  // Closing before the text changes means no result built from the old text stays open.
  Disconnect();
  sql_->Assign(value);  // OnChange rebuilds the parameters
}

void TCustomSqlQuery::SetSQLScript(TStrings* value) {
  if (value == nullptr || JoinedSql(sqlScript_.get()) == JoinedSql(value)) return;
  sqlScript_->Assign(value);
}

void TCustomSqlQuery::SetParams(TParams* value) {
  if (value != nullptr) params_->Assign(value);
}

// Text streamed in while reading or loading is ignored here. Outside the designer, a false
// ParamCheck skips rebuilding the parameters, but the kept parse is always dropped so that a stale
// statement is never run.
void TCustomSqlQuery::SQLChanged() {
  if (ComponentState().Contains(csReading) || ComponentState().Contains(csLoading)) return;
  keptStatement_.reset();
  Disconnect();
  if (paramCheck_ || ComponentState().Contains(csDesigning)) RebuildParams();
}

void TCustomSqlQuery::RebuildParams() {
  // Text that is empty or only whitespace has no parameters.
  if (JoinedSql(sql_.get()).Trim().empty()) {
    params_->Clear();
    return;
  }
  // A text being built line by line does not parse until it is whole: its
  // syntax errors are reported when it runs, and the parameters stay.
  AnsiString inputs;
  // The key is read from the current parameters before the parse. If any parameter value cannot be
  // read, keep is false and the parse is not kept for the run.
  const bool keep = ParseInputs(inputs);
  auto statement = std::make_unique<TSqlAnalizer>();
  // A failed parse is silent (report is false) and leaves the parameter list unchanged.
  if (!ParseStatement(*statement, false)) return;
  // The grammar collected the parameters it met; values of the same
  // names are kept.
  TParams fresh(this);
  // For example, old text with :ID = 5 changed to text using :ID and :NAME gives ID still 5 and
  // NAME with no value. Parameters the grammar no longer meets are dropped.
  fresh.Assign(&statement->Params);
  fresh.AssignValues(*params_);
  params_->Assign(&fresh);
  // The parse serves the first run as well while nothing it read changes
  // (a statement without parameters reads the same values after the
  // rebuild as before it).
  if (!keep) return;
  // keptForRun_ marks the parse as one TakeStatement may hand to the next Open or ExecSQL.
  keptStatement_ = std::move(statement);
  keptInputs_ = std::move(inputs);
  keptForRun_ = true;
}

TDataSource* TCustomSqlQuery::DataSource() const { return dataLink_->DataSource(); }

void TCustomSqlQuery::SetDataSource(TDataSource* value) {
  // A data source already linked to this query would form a loop, so it raises
  // kSqlCircularDataLink and the link is left unchanged.
  if (value != nullptr && IsLinkedTo(value)) SqlQueryError(kSqlCircularDataLink);
  dataLink_->SetDataSource(value);
}

void TCustomSqlQuery::Disconnect() {
  Close();
  UnPrepare();
}

void TCustomSqlQuery::AddDataSet(TDataSet* dataSet, const AnsiString& alias) {
  DataSets().AddDataSet(dataSet, alias);
}

void TCustomSqlQuery::SetPrebuiltResult(std::unique_ptr<TResultSet> result) {
  // With a non-null result, RunStatement uses it as is and InternalRefresh does nothing.
  // InternalClose clears both the result and the flag.
  resultSet_ = std::move(result);
  resultPrebuilt_ = resultSet_ != nullptr;
}

void TCustomSqlQuery::Notification(TComponent* component, TOperation operation) {
  TDataSet::Notification(component, operation);
  if (operation != opRemove) return;
  // The loop runs backwards so Delete does not skip the entry after a removed one.
  for (int i = DataSets().Count() - 1; i >= 0; --i)
    if (DataSets().Items(i)->DataSet() == component) DataSets().Delete(i);
}

void TCustomSqlQuery::FreeOwnedDataSets() {
  // A freed dataset may own further entries: repeat until none is left.
  bool again = true;
  while (again) {
    again = false;
    // After each delete the scan restarts from the end, because the list may have changed.
    for (int i = DataSets().Count() - 1; i >= 0; --i) {
      TxDataSetItem* item = DataSets().Items(i);
      if (!item->Owned) continue;
      TDataSet* ds = item->DataSet();
      DataSets().Delete(i);
      // A dataset that is also held in resultDataSets_ is freed by erasing its unique_ptr. ds is
      // then nulled so the delete below does nothing for it.
      for (auto it = resultDataSets_.begin(); it != resultDataSets_.end(); ++it)
        if (it->get() == ds) {
          resultDataSets_.erase(it);
          ds = nullptr;
          break;
        }
      delete ds;
      again = true;
      break;
    }
  }
  // Result datasets not listed as owned are freed here too.
  resultDataSets_.clear();
}

TDataSet* TCustomSqlQuery::CreateResultDataSet(std::unique_ptr<TResultSet> result,
                                               const AnsiString& name) {
  // The new query has no owner and runs no SQL: it opens on the given result. It lives in
  // resultDataSets_, so the returned pointer stays valid only until this query's next run, close
  // or ExecSQL, which call FreeOwnedDataSets.
  auto query = std::make_unique<TSqlQuery>(nullptr);
  query->SetName(name);
  query->SetPrebuiltResult(std::move(result));
  query->Open();
  resultDataSets_.push_back(std::move(query));
  return resultDataSets_.back().get();
}

// --- parsing and running --------------------------------------------------------------

namespace {

// What the parser asks of the query: its parameters.
class TQueryParseContext : public TSqlQueryContext {
 public:
  TQueryParseContext(TParams* params, TParamsAsFields* asFields) {
    Params = params;
    ParamsAsFields = asFields;
  }
};

}  // namespace

bool TCustomSqlQuery::ParseStatement(TSqlAnalizer& statement, bool report) {
  TQueryParseContext context(params_.get(), &paramsAsFields_);
  TStringStream input(JoinedSql(sql_.get()));
  TsqLexer lexer(&input);
  // Date literals in the text are read with the query's date format.
  lexer.DateFormat = dateFormat_;
  TsqParser parser(&statement, &context);
  parser.yylexer = &lexer;
  // yyparse returns 0 on success. Any other value is a syntax error.
  if (parser.yyparse() == 0) return true;
  if (!report) return false;
  if (OnSyntaxError) {
    // The start column is yycolno minus the token length minus 1. For example, a 4-character token
    // with yycolno 15 gives 10.
    const int length = static_cast<int>(lexer.yytext.size());
    OnSyntaxError(this, parser.yyerrormsg, lexer.yytext, lexer.yylineno,
                  lexer.yycolno - length - 1, length);
    // After the handler runs, Abort raises the silent abort, so the throw below is reached only
    // when there is no handler.
    Abort();
  }
  throw ESqlQueryError(SqlErrorText(parser, lexer));
}

bool TCustomSqlQuery::ParseInputs(AnsiString& inputs) {
  // Fields end with a NUL, which no SQL text, name or value holds.
  inputs = JoinedSql(sql_.get());
  inputs.push_back('\0');
  inputs += dateFormat_;
  inputs.push_back('\0');
  TQueryParseContext context(params_.get(), &paramsAsFields_);
  try {
    for (int i = 0; i < params_->Count(); ++i) {
      const AnsiString& name = params_->Items(i)->Name();
      AnsiString value;
      TFieldType type = ftUnknown;
      context.ParamValue(name, value, type);
      inputs += name;
      inputs.push_back('\0');
      inputs += IntToStr(static_cast<int>(type));
      inputs.push_back('\0');
      inputs += value;
      inputs.push_back('\0');
    }
  } catch (const std::exception&) {
    // A value that cannot be read makes the key unusable, so callers never trust a kept parse
    // against it.
    return false;
  }
  for (int i = 0; i < paramsAsFields_.Count(); ++i) {
    TParamsAsFieldsItem* item = paramsAsFields_.Items(i);
    inputs += item->Name();
    inputs.push_back('\0');
    inputs += item->Value;
    inputs.push_back('\0');
  }
  return true;
}

// The kept parse changes owner here, so it serves only one run. A later run parses again unless
// RebuildParams keeps a new one. When the key differs, the fresh parse reports errors: it raises,
// or it calls OnSyntaxError and then aborts.
std::unique_ptr<TSqlAnalizer> TCustomSqlQuery::TakeStatement() {
  AnsiString inputs;
  if (keptStatement_ && keptForRun_ && ParseInputs(inputs) && inputs == keptInputs_)
    return std::move(keptStatement_);
  keptStatement_.reset();
  auto statement = std::make_unique<TSqlAnalizer>();
  ParseStatement(*statement);
  return statement;
}

// Returns a parse that stays owned by the query, reusing the kept one when the key matches.
// Otherwise it parses again with ParseSql and keeps the result. keptForRun_ follows whether the
// key could be read, so TakeStatement can reuse this parse only when it could. The reference is
// valid until the next TakeStatement or SQLChanged drops it.
const TSqlAnalizer& TCustomSqlQuery::KeptStatement() {
  AnsiString inputs;
  const bool readable = ParseInputs(inputs);
  if (keptStatement_ && keptForRun_ && readable && inputs == keptInputs_) return *keptStatement_;
  keptStatement_.reset();
  auto statement = std::make_unique<TSqlAnalizer>();
  TQueryParseContext context(params_.get(), &paramsAsFields_);
  ParseSql(JoinedSql(sql_.get()), *statement, &context, dateFormat_);
  keptStatement_ = std::move(statement);
  keptInputs_ = std::move(inputs);
  keptForRun_ = readable;
  return *keptStatement_;
}

void TCustomSqlQuery::RefreshParamsFromMaster() {
  TDataSource* source = dataLink_->DataSource();
  if (source == nullptr || source->DataSet() == nullptr) return;
  TDataSet* master = source->DataSet();
  for (int i = 0; i < params_->Count(); ++i) {
    TParam* p = params_->Items(i);
    // Bound parameters keep their own values. Only unbound ones take the master field of the same
    // name, and names the master lacks are skipped.
    if (p->Bound()) continue;
    TField* f = master->FindField(p->Name());
    if (f == nullptr) continue;
    p->AssignField(f);
    // AssignField marks the parameter bound, so this resets it and the next master record can
    // supply a new value.
    p->SetBound(false);  // the next record of the master gives the next value
  }
}

void TCustomSqlQuery::RefreshFromMaster() {
  // Data controls stay disabled while the query reopens, and re-enable when the guard leaves
  // scope.
  TControlsDisabler disabler(this);
  TDataSource* source = dataLink_->DataSource();
  if (source == nullptr || source->DataSet() == nullptr || !source->DataSet()->Active()) return;
  TDataSetState st = source->DataSet()->State();
  // A master record being inserted or keyed in has no values to read yet, so the query keeps its
  // current rows.
  if (st == dsInsert || st == dsSetKey) return;
  Close();
  Open();
}

void TCustomSqlQuery::RunStatement() {
  FreeOwnedDataSets();
  RowsAffected = 0;
  // A prebuilt result is kept as is, with no parse and no run.
  if (resultPrebuilt_ && resultSet_) return;
  if (JoinedSql(sql_.get()).Trim().empty()) SqlQueryError(kSqlEmptyStatement);
  resultSet_.reset();
  // The parser writes parameter values into the statement: the master's
  // values go in first.
  if (dataLink_->DataSource() != nullptr) RefreshParamsFromMaster();
  const std::unique_ptr<TSqlAnalizer> parsed = TakeStatement();
  TSqlAnalizer& statement = *parsed;
  statement.SetSqlQuery(this);
  // A merge runs its two parts as plain selects, each with its own ExecuteOpen, and MergeResults
  // then joins their rows into the first part's result.
  if (statement.StatementKind == skMerge && statement.MergeAnalizer) {
    statement.StatementKind = skSelect;
    statement.MergeAnalizer->StatementKind = skSelect;
    statement.MergeAnalizer->SetSqlQuery(this);
    statement.ExecuteOpen();
    statement.MergeAnalizer->ExecuteOpen();
    statement.MergeResults();
  } else {
    statement.ExecuteOpen();
  }
  resultSet_ = statement.TakeResultSet();
  // A statement that gives no result set, for example a command opened instead of run with
  // ExecSQL, raises kSqlNoQuery.
  if (!resultSet_) SqlQueryError(kSqlNoQuery);
}

void TCustomSqlQuery::InternalOpen() {
  RunStatement();

  // The data area: each column after the previous one.
  TsqFields& cols = resultSet_->Fields();
  // For example, a string(10) column, a smallint-sourced integer column and a float column get
  // sizes 11, 2 and 8 at offsets 0, 11 and 13.
  columns_.assign(static_cast<size_t>(cols.Count()), Column{});
  int offset = 0;
  for (int i = 0; i < cols.Count(); ++i) {
    columns_[static_cast<size_t>(i)].offset = offset;
    columns_[static_cast<size_t>(i)].size = ColumnSize(cols.Items(i));
    offset += columns_[static_cast<size_t>(i)].size;
  }

  // This runs after columns_ is filled, because the default layout sums its data size from
  // columns_.
  InternalInitFieldDefs();
  if (DefaultFields()) CreateFields();
  for (int i = 0; i < cols.Count() && DefaultFields(); ++i) {
    TsqField* c = cols.Items(i);
    // With UseDisplayLabel on a column, a default field takes the source field's display label.
    // Persistent fields keep their own.
    if (c->SourceField() != nullptr && c->UseDisplayLabel() && i < Fields()->Count())
      Fields()->Fields(i)->SetDisplayLabel(c->SourceField()->DisplayLabel());
  }
  BindFields(true);

  recordCount_ = resultSet_->GetRecordCount();
  currentRow_ = -1;
  // Record buffer: the data area, the record information (row number and
  // bookmark flag, 5 bytes), one null flag per data field, the calculated
  // fields.
  recInfoOffset_ = dataSize_;
  nullOffset_ = dataSize_ + 5;
  // There is one null flag per persistent data field when fields are mapped, and otherwise one per
  // result column.
  nullCount_ = fieldColumns_.empty() ? cols.Count() : static_cast<int>(fieldColumns_.size());
  calcOffset_ = nullOffset_ + nullCount_;
  bufferSize_ = calcOffset_ + CalcFieldsSize();
  // A bookmark is the 4-byte 0-based row number from the record info.
  SetBookmarkSize(4);
  filterBuffer_ = AllocRecordBuffer();
  filterRow_ = -1;
  filterExpr_.reset();
  // The filter expression is parsed again on each open. Empty filter text leaves OnFilterRecord as
  // the only test.
  if (Filtered() && !Filter().empty()) BuildFilter();
  isOpen_ = true;
}

void TCustomSqlQuery::InternalInitFieldDefs() {
  dataSize_ = 0;
  FieldDefs()->Clear();
  fieldColumns_.clear();
  fieldOffsets_.clear();
  if (!resultSet_) return;
  TsqFields& cols = resultSet_->Fields();
  // With persistent fields, each data field gets a def and a slot of its NativeSize in field
  // order, with offsets kept in fieldOffsets_. This layout does not depend on columns_.
  if (!DefaultFields() && Fields()->Count() > 0) {
    for (int i = 0; i < Fields()->Count(); ++i) {
      TField* f = Fields()->Fields(i);
      if (f->FieldKind() != fkData) continue;
      TFieldDef* def = FieldDefs()->Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
      int column = -1;
      for (int c = 0; c < cols.Count() && column < 0; ++c) {
        const AnsiString& name = cols.Items(c)->FieldName();
        // A column matches by its name after the first dot, or by its alias, ignoring case. For
        // example, column "C.NAME" matches field "Name".
        AnsiString tail = name.Pos(".") > 0 ? name.SubString(name.Pos(".") + 1, name.size()) : name;
        if (SameText(tail, f->FieldName()) || SameText(cols.Items(c)->Alias(), f->FieldName()))
          column = c;
      }
      // An unmatched field takes the column at its own position among data fields while such a
      // column exists, and otherwise -1, which leaves it unfilled.
      if (column < 0 && static_cast<int>(fieldColumns_.size()) < cols.Count())
        column = static_cast<int>(fieldColumns_.size());
      // A BCD field's def takes the source field's size.
      if (f->DataType() == ftBCD && column >= 0 && cols.Items(column)->SourceField() != nullptr) {
        def->SetSize(cols.Items(column)->SourceField()->Size());
      }
      fieldColumns_.push_back(column);
      fieldOffsets_.push_back(dataSize_);
      dataSize_ += NativeSize(f->DataType(), f->Size());
    }
    return;
  }
  for (int i = 0; i < cols.Count(); ++i) {
    TsqField* c = cols.Items(i);
    // The column's caption (its alias, or the name the executor gave it).
    AnsiString caption = c->FieldName();
    // A column with no name is captioned "NULL", and OnQueryFieldName may then rename any caption.
    if (caption.empty()) caption = "NULL";
    if (OnQueryFieldName) OnQueryFieldName(this, i, caption);
    auto afterDot = [](const AnsiString& s) {
      int p = s.Pos(".");
      return p > 0 ? s.SubString(p + 1, s.size()) : s;
    };
    AnsiString name = afterDot(caption);
    // Repeated names get a counter suffix: a second "ID" becomes "ID_1" and a third "ID_2". The
    // part before the dot is stripped again after the suffix is added.
    for (int n = 1; FieldDefs()->IndexOf(name) >= 0; ++n)
      name = afterDot(caption + "_" + IntToStr(n));

    TFieldType type = ftString;
    int size = 0;
    switch (c->DataType()) {
      case ttString: type = ftString; size = c->DataSize(); break;
      case ttFloat: type = ftFloat; break;
      case ttInteger: type = ftInteger; break;
      case ttBoolean: type = ftBoolean; break;
    }
    TField* src = c->SourceField();
    // A CAST fixes the type outright. Without one, the source field refines the column type:
    // currency floats and BCD become ftCurrency, strings keep the source size (at least 1), and
    // other known types, blobs included, keep the source type.
    if (c->CastType() != 0) {
      switch (c->CastType()) {
        case kCastChar: type = ftString; size = c->CastLength(); break;
        case kCastInteger: type = ftInteger; size = 0; break;
        case kCastBoolean: type = ftBoolean; size = 0; break;
        case kCastDate: type = ftDate; size = 0; break;
        case kCastTime: type = ftTime; size = 0; break;
        case kCastDateTime: type = ftDateTime; size = 0; break;
        case kCastFloat: type = ftFloat; size = 0; break;
        case kCastMoney: type = ftCurrency; size = 0; break;
        default: break;
      }
    } else if (src != nullptr) {
      TFieldType st = src->DataType();
      auto* floatSource = dynamic_cast<TFloatField*>(src);
      if ((st == ftFloat && floatSource != nullptr && floatSource->Currency()) ||
          st == ftBCD) {
        type = ftCurrency;
        size = 0;
      } else if (IsStringType(st)) {
        type = ftString;
        size = std::max(1, src->Size());
      } else if (st == ftAutoInc) {
        type = ftAutoInc;
        size = 0;
      } else if (st != ftUnknown && !IsBlobType(st)) {
        type = st;
        size = 0;
      } else if (IsBlobType(st)) {
        type = st;
        size = 0;
      }
    }
    // A string column must hold the field's whole text.
    if (type == ftString && size > c->DataSize()) size = c->DataSize();
    if (type == ftString && size < 1) size = 1;
    FieldDefs()->Add(name, type, size, false);
    // The default layout's data size is the sum of the column slot sizes, which matches the
    // offsets in columns_.
    dataSize_ += columns_.empty() ? 0 : columns_[static_cast<size_t>(i)].size;
  }
}

void TCustomSqlQuery::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  resultSet_.reset();
  resultPrebuilt_ = false;
  filterExpr_.reset();
  // FreeRecordBuffer nulls filterBuffer_, so a later close does not free it twice.
  if (filterBuffer_ != nullptr) FreeRecordBuffer(filterBuffer_);
  QueryClosing();
  FreeOwnedDataSets();
  isOpen_ = false;
}

void TCustomSqlQuery::ExecSQL() {
  FreeOwnedDataSets();
  // An empty text raises before an open query is closed.
  if (JoinedSql(sql_.get()).Trim().empty()) SqlQueryError(kSqlEmptyStatement);
  if (Active()) Close();
  resultSet_.reset();
  RowsAffected = 0;
  if (dataLink_->DataSource() != nullptr) RefreshParamsFromMaster();
  // The command runs against the parse, and no result set is kept, so the dataset stays closed.
  const std::unique_ptr<TSqlAnalizer> statement = TakeStatement();
  statement->SetSqlQuery(this);
  statement->ExecuteCommand();
}

void TCustomSqlQuery::InternalRefresh() {
  // The statement runs again; its fields stay (the text is the same, so are
  // the columns) and the dataset keeps its row number.
  if (resultPrebuilt_) return;
  // The fields stay as they are.
  RunStatement();
  recordCount_ = resultSet_->GetRecordCount();
  // For example, row 9 with only 5 rows left becomes 5. GetRecord reads that as EOF in current
  // mode.
  if (currentRow_ > recordCount_) currentRow_ = recordCount_;
}

// --- buffers and records ---------------------------------------------------------------

TRecordBuffer TCustomSqlQuery::AllocRecordBuffer() {
  auto* b = new char[static_cast<size_t>(bufferSize_)];
  // New buffers start at zero, so the null flags and the calculated-field flags start clear.
  std::memset(b, 0, static_cast<size_t>(bufferSize_));
  return b;
}

void TCustomSqlQuery::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

void TCustomSqlQuery::InternalInitRecord(TRecordBuffer buffer) {
  std::memset(buffer, 0, static_cast<size_t>(bufferSize_));
}

void TCustomSqlQuery::ClearCalcFields(TRecordBuffer buffer) {
  // Each calculated field's flag byte returns to 0, which GetFieldData reads as no value.
  std::memset(buffer + calcOffset_, 0, static_cast<size_t>(CalcFieldsSize()));
}

void TCustomSqlQuery::GetBookmarkData(TRecordBuffer buffer, void* data) {
  // The first 4 bytes of the record info are the row number, and byte 4 is the bookmark flag.
  std::memcpy(data, buffer + recInfoOffset_, 4);
}

void TCustomSqlQuery::SetBookmarkData(TRecordBuffer buffer, const void* data) {
  std::memcpy(buffer + recInfoOffset_, data, 4);
}

TBookmarkFlag TCustomSqlQuery::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[recInfoOffset_ + 4]);
}

void TCustomSqlQuery::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) {
  buffer[recInfoOffset_ + 4] = static_cast<char>(value);
}

void TCustomSqlQuery::FillBuffer(TRecordBuffer buffer, int row) {
  // Only the data area and the null flags are cleared. The row number is written at the end.
  std::memset(buffer, 0, static_cast<size_t>(dataSize_));
  std::memset(buffer + nullOffset_, 0, static_cast<size_t>(nullCount_));
  // Result set rows count from 1, and buffer rows count from 0.
  resultSet_->SetRecNo(row + 1);
  TsqFields& cols = resultSet_->Fields();
  auto fill = [&](TsqField* c, char* p, int size, TFieldType fieldType) {
    // A date field type decides the date storage. Otherwise the column's own date kind decides it,
    // and a float goes to StoreDate whenever it has a kind.
    TFieldType dateKind = IsDateType(fieldType) ? fieldType : ColumnDateKind(c);
    switch (c->DataType()) {
      case ttString: {
        AnsiString s = c->GetAsString();
        // At most size - 1 characters are copied, so the last byte of the slot stays zero as the
        // terminator.
        size_t n = std::min(s.size(), static_cast<size_t>(std::max(0, size - 1)));
        std::memcpy(p, s.data(), n);
        break;
      }
      case ttFloat: {
        double d = c->GetAsFloat();
        if (dateKind != ftUnknown) {
          StoreDate(p, dateKind, d);
        } else if (size >= 8) {
          std::memcpy(p, &d, 8);
        } else {
          std::int32_t v = FieldRoundToInt32(d);
          std::memcpy(p, &v, static_cast<size_t>(std::min(size, 4)));
        }
        break;
      }
      case ttInteger: {
        std::int32_t v = c->GetAsInteger();
        // An integer goes into an 8-byte slot as a double. 2-byte and 1-byte slots get it
        // truncated, and other slots get all 4 bytes.
        if (size == 8) {
          double d = v;
          std::memcpy(p, &d, 8);
        } else if (size == 2) {
          auto w = static_cast<std::int16_t>(v);
          std::memcpy(p, &w, 2);
        } else if (size == 1) {
          p[0] = static_cast<char>(v);
        } else {
          std::memcpy(p, &v, 4);
        }
        break;
      }
      case ttBoolean: {
        // True is stored as -1 and false as 0, in 2 bytes.
        std::int16_t w = c->GetAsBoolean() ? -1 : 0;
        std::memcpy(p, &w, 2);
        break;
      }
    }
  };
  if (!fieldColumns_.empty()) {
    // off repeats the NativeSize running sum that InternalInitFieldDefs stored in fieldOffsets_,
    // and k counts data fields only, so both line up with the null flags.
    int off = 0;
    int k = 0;
    for (int i = 0; i < Fields()->Count(); ++i) {
      TField* f = Fields()->Fields(i);
      if (f->FieldKind() != fkData) continue;
      int size = NativeSize(f->DataType(), f->Size());
      const int flag = k;
      int column = fieldColumns_[static_cast<size_t>(k++)];
      // Unmapped, zero-size and blob fields keep zeroed data and a clear null flag.
      if (column >= 0 && column < cols.Count() && size > 0 && !f->IsBlob()) {
        TsqField* c = cols.Items(column);
        buffer[nullOffset_ + flag] = c->IsNull() ? 1 : 0;
        if (f->DataType() == ftBCD) {
          // A BCD slot gets the value as a double. GetFieldData scales it on read.
          double d = c->DataType() == ttInteger ? c->GetAsInteger() : c->GetAsFloat();
          std::memcpy(buffer + off, &d, 8);
        } else {
          fill(c, buffer + off, size, f->DataType());
        }
      }
      off += size;
    }
  } else {
    for (int i = 0; i < cols.Count(); ++i) {
      const Column& col = columns_[static_cast<size_t>(i)];
      TFieldType ft = i < FieldDefs()->Count() ? FieldDefs()->Items(i)->DataType() : ftUnknown;
      // Without persistent fields, slot i is column i at the offset computed in InternalOpen.
      buffer[nullOffset_ + i] = cols.Items(i)->IsNull() ? 1 : 0;
      fill(cols.Items(i), buffer + col.offset, col.size, ft);
    }
  }
  std::int32_t rec = row;
  std::memcpy(buffer + recInfoOffset_, &rec, 4);
  SetBookmarkFlag(buffer, bfCurrent);
}

bool TCustomSqlQuery::RowPasses(int row) {
  // An unfiltered dataset shows every row without filling any buffer.
  if (!Filtered()) return true;
  FillBuffer(filterBuffer_, row);
  ClearCalcFields(filterBuffer_);
  filterRow_ = row;
  // The dsFilter state makes field reads in OnFilterRecord and in the expression use filterBuffer_
  // through BufferForState. The expression is tested only on rows the handler accepted.
  TTempStateGuard guard(this, dsFilter);
  bool accept = true;
  if (OnFilterRecord()) OnFilterRecord()(this, accept);
  if (accept && filterExpr_ && filterExpr_->Expression() != nullptr)
    accept = filterExpr_->Expression()->AsBoolean();
  return accept;
}

TGetResult TCustomSqlQuery::GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) {
  // Next and prior moves repeat in the same direction until a row passes, so with 3 rows where row
  // 1 fails, a next from row 0 returns row 2. The buffer is filled even for rows that fail.
  for (;;) {
    TGetResult result = grOK;
    switch (getMode) {
      case gmCurrent:
        // currentRow_ is -1 before the first row and recordCount_ after the last, which gives BOF
        // and EOF in current mode.
        if (currentRow_ >= recordCount_) result = grEOF;
        else if (currentRow_ < 0) result = grBOF;
        break;
      case gmNext:
        if (currentRow_ < recordCount_ - 1) ++currentRow_;
        else result = grEOF;
        break;
      case gmPrior:
        if (currentRow_ >= 1) --currentRow_;
        else result = grBOF;
        break;
    }
    if (result != grOK) return result;
    bool passes = RowPasses(currentRow_);
    FillBuffer(buffer, currentRow_);
    ClearCalcFields(buffer);
    GetCalcFields(buffer);
    if (passes) return grOK;
    // A current row that fails the filter cannot be shown. It raises when doCheck is set, and
    // otherwise gives grError.
    if (getMode == gmCurrent) {
      if (doCheck) SqlQueryError(kSqlInvalidRecord);
      return grError;
    }
  }
}

TRecordBuffer TCustomSqlQuery::BufferForState() const {
  switch (State()) {
    // Browsing an empty dataset gives no buffer, so GetFieldData reports no value.
    case dsBrowse: case dsBlockRead: return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit: case dsInsert: return ActiveBuffer();
    case dsCalcFields: return CalcBuffer();
    case dsFilter: return filterBuffer_;
    default: return nullptr;
  }
}

int TCustomSqlQuery::ColumnOfField(TField* field) const {
  // FieldNo counts from 1. Calculated and lookup fields have none and map to -1.
  if (field == nullptr || field->FieldNo() < 1) return -1;
  int index = field->FieldNo() - 1;
  if (!fieldColumns_.empty()) {
    if (index >= static_cast<int>(fieldColumns_.size())) return -1;
    return fieldColumns_[static_cast<size_t>(index)];
  }
  return index < static_cast<int>(columns_.size()) ? index : -1;
}

bool TCustomSqlQuery::IsDateColumn(int column) const {
  // Only columns taken from a source date field count here. A CAST to a date type does not.
  if (!resultSet_ || column < 0 || column >= resultSet_->Fields().Count()) return false;
  TField* src = resultSet_->Fields().Items(column)->SourceField();
  return src != nullptr && IsDateType(src->DataType());
}

bool TCustomSqlQuery::GetFieldData(TField* field, void* buffer) {
  TRecordBuffer rec = BufferForState();
  if (rec == nullptr) return false;
  // The slot of a calculated or lookup field holds a flag byte and then the value. A zero flag
  // means null.
  if (field->FieldNo() < 1) {  // calculated or lookup: flag byte, then the value
    const char* p = rec + calcOffset_ + field->Offset();
    if (p[0] == 0) return false;
    if (buffer != nullptr) std::memcpy(buffer, p + 1, static_cast<size_t>(field->DataSize()));
    return true;
  }
  // Blob fields report a value without copying data. Their contents come only through
  // CreateBlobStream.
  if (field->IsBlob()) return true;
  int offset = 0;
  int size = field->DataSize();
  int flag = 0;
  if (!fieldColumns_.empty()) {
    const size_t index = static_cast<size_t>(field->FieldNo() - 1);
    if (index >= fieldOffsets_.size()) return false;
    offset = fieldOffsets_[index];
    size = NativeSize(field->DataType(), field->Size());
    flag = static_cast<int>(index);
  } else {
    int column = ColumnOfField(field);
    if (column < 0) return false;
    offset = columns_[static_cast<size_t>(column)].offset;
    size = std::min(size, columns_[static_cast<size_t>(column)].size);
    flag = column;
  }
  // A null value (an outer join's missing side, an empty cell, a null
  // field read as it is) reads as null.
  if (flag < nullCount_ && rec[nullOffset_ + flag] != 0) return false;
  const char* p = rec + offset;
  // A date from a source date field that is wholly zero is null.
  if (IsDateType(field->DataType()) && IsDateColumn(ColumnOfField(field))) {
    bool zero = true;
    for (int i = 0; i < size && zero; ++i) zero = p[i] == 0;
    if (zero) return false;
  }
  if (buffer == nullptr) return true;
  if (field->DataType() == ftBCD) {
    double d;
    std::memcpy(&d, p, 8);
    // A BCD value is scaled by 10000 into a 64-bit integer, so 12.345 reads as 123450.
    std::int64_t scaled = std::llround(d * 10000.0);
    std::memcpy(buffer, &scaled, 8);
    return true;
  }
  // The caller's buffer is zeroed first, so a slot shorter than the field's DataSize leaves the
  // rest zero.
  std::memset(buffer, 0, static_cast<size_t>(field->DataSize()));
  std::memcpy(buffer, p, static_cast<size_t>(std::min(size, field->DataSize())));
  return true;
}

void TCustomSqlQuery::SetFieldData(TField* field, const void* buffer) {
  if (!Active()) return;
  TDataSetState st = State();
  TRecordBuffer rec = BufferForState();
  if (rec == nullptr) return;
  // Only calculated and lookup slots are written. A null buffer clears the flag, which marks the
  // value null. Field-change events are not sent while calculated fields are being computed.
  if (field->FieldNo() < 1) {
    char* p = rec + calcOffset_ + field->Offset();
    std::memset(p + 1, 0, static_cast<size_t>(field->DataSize()));
    p[0] = buffer != nullptr ? 1 : 0;
    if (buffer != nullptr) std::memcpy(p + 1, buffer, static_cast<size_t>(field->DataSize()));
    if (st != dsCalcFields) DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
    return;
  }
  // The result is read-only: data fields are never written.
  DatabaseErrorFmt(dbconsts::SFieldReadOnly, {field->DisplayName()}, this);
}

// Edit moves the cursor to the row of the shown record. Deleting always raises, because the result
// is read-only.
void TCustomSqlQuery::InternalEdit() { InternalSetToRecord(ActiveBuffer()); }

void TCustomSqlQuery::InternalDelete() { DatabaseError(dbconsts::SDataSetReadOnly, this); }

// --- positions --------------------------------------------------------------------------

void TCustomSqlQuery::InternalGotoBookmark(void* bookmark) {
  std::int32_t row;
  std::memcpy(&row, bookmark, 4);
  // A row outside 0 to recordCount_ - 1 raises kSqlBookmarkNotFound with that row.
  if (row < 0 || row >= recordCount_) SqlQueryError(kSqlBookmarkNotFound, {row});
  currentRow_ = row;
}

void TCustomSqlQuery::InternalSetToRecord(TRecordBuffer buffer) {
  std::int32_t row;
  std::memcpy(&row, buffer + recInfoOffset_, 4);
  currentRow_ = row;
}

bool TCustomSqlQuery::BookmarkValid(TBookmark bookmark) {
  if (bookmark == nullptr) return false;
  std::int32_t row;
  std::memcpy(&row, bookmark, 4);
  // A bookmark is valid only for rows 0 to recordCount_ - 1 of the current result.
  return row >= 0 && row <= recordCount_ - 1;
}

int TCustomSqlQuery::CompareBookmarks(TBookmark a, TBookmark b) {
  // A null bookmark compares as row 0. The result is -1, 0 or 1 by row order.
  std::int32_t ra = 0, rb = 0;
  if (a != nullptr) std::memcpy(&ra, a, 4);
  if (b != nullptr) std::memcpy(&rb, b, 4);
  if (ra == rb) return 0;
  return rb < ra ? 1 : -1;
}

int TCustomSqlQuery::GetRecordCount() {
  CheckActive();
  if (!Filtered()) return recordCount_;
  // A filtered count tests every row with RowPasses, so it costs one full scan and overwrites
  // filterBuffer_.
  int count = 0;
  for (int row = 0; row < recordCount_; ++row)
    if (RowPasses(row)) ++count;
  return count;
}

int TCustomSqlQuery::GetRecNo() {
  CheckActive();
  int row = currentRow_;
  // The number comes from the row of the shown record, which may differ from the cursor row after
  // reads ahead.
  if (!IsEmpty() && ActiveBuffer() != nullptr) {
    std::int32_t r;
    std::memcpy(&r, ActiveBuffer() + recInfoOffset_, 4);
    row = r;
  }
  if (!Filtered()) return row + 1;
  // Filtered, it counts the passing rows up to and including that row. For example, when rows 0
  // and 2 pass, row 2 gives 2.
  int n = 0;
  for (int i = 0; i <= row && i < recordCount_; ++i)
    if (RowPasses(i)) ++n;
  return n;
}

void TCustomSqlQuery::SetRecNo(int value) {
  CheckBrowseMode();
  if (!Filtered()) {
    // A number out of range is ignored, with no error and no scroll.
    if (value < 1 || value > recordCount_) return;
    DoBeforeScroll();
    currentRow_ = value - 1;
    Resync(TResyncMode{});
    DoAfterScroll();
    return;
  }
  // Filtered, the value counts passing rows. If fewer rows pass, the dataset does not move.
  int n = 0;
  for (int row = 0; row < recordCount_; ++row) {
    if (RowPasses(row) && ++n == value) {
      DoBeforeScroll();
      currentRow_ = row;
      Resync(TResyncMode{});
      DoAfterScroll();
      return;
    }
  }
}

void TCustomSqlQuery::SetBlockReadSize(int value) {
  // Zero or a negative value ends block reading. The cursor position is then reset and the buffers
  // resynced.
  if (value <= 0) {
    TDataSet::SetBlockReadSize(0);
    CursorPosChanged();
    Resync(TResyncMode{});
    return;
  }
  TDataSet::SetBlockReadSize(value);
}

// --- filtering ---------------------------------------------------------------------------

void TCustomSqlQuery::BuildFilter() {
  // A parse error propagates before filterExpr_ is replaced.
  auto expr = std::make_unique<TFilterExpr>(this);
  expr->ParseExpression(Filter());
  filterExpr_ = std::move(expr);
}

void TCustomSqlQuery::SetFilterText(const AnsiString& value) {
  // While active and filtered, new text takes effect at once and the dataset moves to its first
  // passing row. Otherwise the text is only stored, and InternalOpen or SetFiltered builds the
  // expression.
  if (Active() && Filtered()) {
    CheckBrowseMode();
    filterExpr_.reset();
    TDataSet::SetFilterText(value);
    if (!value.empty()) BuildFilter();
    First();
    return;
  }
  TDataSet::SetFilterText(value);
}

void TCustomSqlQuery::SetFiltered(bool value) {
  // Turning the filter on or off while active rebuilds the expression and goes to the first
  // passing row. Setting the current value again does nothing.
  if (Active()) {
    CheckBrowseMode();
    if (Filtered() == value) return;
    filterExpr_.reset();
    TDataSet::SetFiltered(value);
    if (value && !Filter().empty()) BuildFilter();
    First();
    return;
  }
  TDataSet::SetFiltered(value);
}

// --- searching ---------------------------------------------------------------------------

bool TCustomSqlQuery::RowMatches(int row, const std::vector<TField*>& fields,
                                 const std::vector<Variant>& keys, TLocateOptions options) {
  // This moves the result set to the row and compares each key field's column. A null or empty key
  // matches only a null column, floats must be exactly equal, and a field with no column fails the
  // match.
  resultSet_->SetRecNo(row + 1);
  for (size_t k = 0; k < fields.size(); ++k) {
    int column = ColumnOfField(fields[k]);
    if (column < 0) return false;
    TsqField* c = resultSet_->Fields().Items(column);
    const Variant& key = keys[k];
    if (key.IsNull() || key.IsEmpty()) {
      if (!c->IsNull()) return false;
      continue;
    }
    switch (c->DataType()) {
      case ttString: {
        AnsiString value = c->GetAsString();
        AnsiString wanted = key.AsString();
        // With a partial key, the value is cut to the key's length, so "Smi" matches "Smith".
        if (options.Contains(loPartialKey) && value.size() > wanted.size())
          value = value.substr(0, wanted.size());
        int cmp = options.Contains(loCaseInsensitive) ? AnsiCompareText(value, wanted)
                                                      : AnsiCompareStr(value, wanted);
        if (cmp != 0) return false;
        break;
      }
      case ttFloat:
        if (c->GetAsFloat() != key.AsDouble()) return false;
        break;
      case ttInteger:
        if (c->GetAsInteger() != key.AsInteger()) return false;
        break;
      case ttBoolean:
        if (c->GetAsBoolean() != key.AsBoolean()) return false;
        break;
    }
  }
  return true;
}

namespace {

// For one key field, a one-element array is unwrapped and any other value is used as it is. For
// several fields, array elements are taken in order, and missing elements or a non-array value
// give empty keys, which match only nulls.
std::vector<Variant> KeyList(const Variant& values, size_t count) {
  std::vector<Variant> keys;
  if (count == 1) {
    keys.push_back(values.IsArray() && values.ArrayHighBound() == values.ArrayLowBound()
                       ? values[values.ArrayLowBound()]
                       : values);
  } else {
    for (size_t i = 0; i < count; ++i) {
      int index = values.IsArray() ? values.ArrayLowBound() + static_cast<int>(i) : 0;
      keys.push_back(values.IsArray() && index <= values.ArrayHighBound() ? values[index]
                                                                          : Variant());
    }
  }
  return keys;
}

}  // namespace

bool TCustomSqlQuery::Locate(const AnsiString& keyFields, const Variant& keyValues,
                             TLocateOptions options) {
  // Rows are scanned from the first, and the first match that also passes the filter becomes
  // current, centered in the buffers.
  CheckBrowseMode();
  std::vector<TField*> fields;
  GetFieldList(fields, keyFields);
  std::vector<Variant> keys = KeyList(keyValues, fields.size());
  for (int row = 0; row < recordCount_; ++row) {
    if (!RowMatches(row, fields, keys, options)) continue;
    // The dataset can stand only on a row its filter shows.
    if (Filtered() && !RowPasses(row)) continue;
    DoBeforeScroll();
    currentRow_ = row;
    Resync(TResyncMode{rmExact, rmCenter});
    DoAfterScroll();
    return true;
  }
  return false;
}

Variant TCustomSqlQuery::Lookup(const AnsiString& keyFields, const Variant& keyValues,
                                const AnsiString& resultFields) {
  CheckBrowseMode();
  std::vector<TField*> fields;
  GetFieldList(fields, keyFields);
  std::vector<Variant> keys = KeyList(keyValues, fields.size());
  for (int row = 0; row < recordCount_; ++row) {
    // The filter is not consulted here, and the locate options are empty, so matching is exact and
    // case-sensitive.
    if (!RowMatches(row, fields, keys, TLocateOptions{})) continue;
    // The found row is read in the filter buffer: the cursor stays.
    FillBuffer(filterBuffer_, row);
    ClearCalcFields(filterBuffer_);
    TTempStateGuard guard(this, dsFilter);
    return FieldValues(resultFields);
  }
  return Variant::Null();
}

TStream* TCustomSqlQuery::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  // Any mode other than reading raises the read-only error. The caller owns the returned stream.
  if (mode != bmRead) DatabaseErrorFmt(dbconsts::SFieldReadOnly, {field->DisplayName()}, this);
  return new TsqBlobStream(this, field);
}
