// The statement executor: the run of a statement in its phases, the scan
// of the main table, joins, result rows, ordering, DISTINCT, SELECT .. INTO,
// MaxRecords and MERGE.  See SqlModel.h (TSqlAnalizer) and SqlExecInt.h.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>

#include "platform/core/AnsiText.h"
#include "platform/core/NumFormat.h"
#include "platform/core/ScopeGuards.h"
#include "platform/data/Dataset.h"
#include "platform/data/Fields.h"
#include "sql/BookmarkHandles.h"
#include "sql/SqlExecInt.h"
#include "sql/SqlMessages.h"

namespace {

// One sort key's result column and key field, and the key field as a text
// field when the column's text can go across as its stored bytes up to the
// first zero byte (what GetAsString reads), read once into the stack.  The
// same for every row: decided once per sort.
struct TKeyCopy {
  TKeyCopy(TsqField* from, TSrtField* to) : from(from), to(to) {
    // A text key one byte wider than its column (as the column's sort
    // fields are made) takes the column's bytes in place.
    text = from->DataType() == ttString && dynamic_cast<TSrtStringField*>(to) != nullptr && from->DataSize() >= 0 &&
           to->DataSize() == from->DataSize() + 1;
  }
  TsqField* from;
  TSrtField* to;
  bool text = false;
};

// Copies the current row's value of a result column into a sort key of
// the current sort row.  A text key holds the text up to its first zero
// byte and zeros after it, as SetText leaves it; a null leaves the key as
// the row was made.
void CopyKey(TsqSortList& list, const TKeyCopy& key) {
  TsqField* from = key.from;
  if (key.text) {
    char* bytes = list.BeginKeyFill(key.to);
    if (bytes == nullptr || !from->GetData(bytes)) return;
    const size_t size = static_cast<size_t>(from->DataSize());
    const size_t used = strnlen(bytes, size);
    std::memset(bytes + used, 0, size + 1 - used);
    list.EndKeyFill();
    return;
  }
  if (from->IsNull()) return;
  TSrtField* to = key.to;
  switch (from->DataType()) {
    case ttString: to->SetAsString(from->GetAsString()); break;
    case ttFloat: to->SetAsFloat(from->GetAsFloat()); break;
    case ttInteger: to->SetAsInteger(from->GetAsInteger()); break;
    case ttBoolean: to->SetAsBoolean(from->GetAsBoolean()); break;
  }
}

}  // namespace

void StoreValue(TsqField* field, TExpression* e) {
  // A column of another type than its expression (a CAST) converts as the
  // cast asks: a float is truncated toward zero, a text is read as a number.
  switch (field->DataType()) {
    case ttString: field->SetAsString(e->AsString()); break;
    case ttFloat:
      field->SetAsFloat(e->ExprType() == ttString ? StrToFloat(e->AsString()) : e->AsFloat());
      break;
    case ttInteger:
      switch (e->ExprType()) {
        case ttFloat: field->SetAsInteger(TruncToInt32(e->AsFloat())); break;
        case ttString: field->SetAsInteger(StrToInt(e->AsString())); break;
        default: field->SetAsInteger(e->AsInteger()); break;
      }
      break;
    case ttBoolean: field->SetAsBoolean(e->AsBoolean()); break;
  }
}

// ---- TSubqueryValueExpr ---------------------------------------------------------------

TSubqueryValueExpr::TSubqueryValueExpr(TResultSet* result, TQuantifier quantifier)
    : result_(result),
      type_(result && result->Fields().Count() > 0 ? result->Fields().Items(0)->DataType()
                                                   : ttString),
      quantifier_(quantifier) {}

int TSubqueryValueExpr::ValueCount() { return result_ ? result_->GetRecordCount() : 0; }

void TSubqueryValueExpr::SelectValue(int i) {
  if (result_) result_->SetRecNo(i + 1);
}

TsqField* TSubqueryValueExpr::Field() {
  if (!result_ || result_->Fields().Count() == 0 || result_->GetRecordCount() == 0) return nullptr;
  if (result_->RecNo() < 1) result_->SetRecNo(1);
  return result_->Fields().Items(0);
}

bool TSubqueryValueExpr::IsNull() {
  TsqField* f = Field();
  return !f || f->IsNull();
}

AnsiString TSubqueryValueExpr::AsString() {
  if (MaxWidthMode() && result_ && result_->Fields().Count() > 0)
    return AnsiString(std::string(static_cast<size_t>(result_->Fields().Items(0)->DataSize()), ' '));
  TsqField* f = Field();
  return f && !f->IsNull() ? f->GetAsString() : AnsiString();
}

double TSubqueryValueExpr::AsFloat() {
  if (type_ == ttString) return TExpression::AsFloat();
  TsqField* f = Field();
  if (!f || f->IsNull()) return 0;
  return type_ == ttFloat ? f->GetAsFloat() : TExpression::AsFloat();
}

int TSubqueryValueExpr::AsInteger() {
  if (type_ != ttInteger) return TExpression::AsInteger();
  TsqField* f = Field();
  return f && !f->IsNull() ? f->GetAsInteger() : 0;
}

bool TSubqueryValueExpr::AsBoolean() {
  if (type_ != ttBoolean) return TExpression::AsBoolean();
  TsqField* f = Field();
  return f && !f->IsNull() ? f->GetAsBoolean() : false;
}

// ---- TSqlAnalizer: execution entry points and scope ----------------------------------

TSqlAnalizer::TSqlAnalizer(TSqlAnalizer* parent) : ParentAnalizer(parent) {}

TSqlAnalizer::~TSqlAnalizer() = default;

void TSqlAnalizer::SetSqlQuery(TSqlQueryHost* query) { query_ = query; }

std::unique_ptr<TResultSet> TSqlAnalizer::TakeResultSet() { return std::move(resultSet_); }

void TSqlAnalizer::SetResultSet(std::unique_ptr<TResultSet> resultSet) {
  resultSet_ = std::move(resultSet);
}

bool TSqlAnalizer::HasAggregates() const {
  for (int c = 0; c < ColumnList.Count(); ++c)
    if (ColumnList[c]->AggregateList.Count() > 0) return true;
  return false;
}

bool TSqlAnalizer::HasDistinctAggregates() const {
  for (int c = 0; c < ColumnList.Count(); ++c)
    for (int a = 0; a < ColumnList[c]->AggregateList.Count(); ++a)
      if (ColumnList[c]->AggregateList[a]->IsDistinct) return true;
  return false;
}

TDataSet* TSqlAnalizer::FindDataSet(const AnsiString& name) {
  // Every field reference of every text asks: the names are compared as
  // views, a bracketed one without its brackets, and nothing is copied.
  auto strip = [](std::string_view v) {
    return v.size() >= 2 && v.front() == '[' && v.back() == ']' ? v.substr(1, v.size() - 2) : v;
  };
  const std::string_view n = strip(name);
  for (int i = 0; i < TableList.Count(); ++i)
    if (AnsiSameText(strip(TableList[i]->Alias), n)) return TableList[i]->DataSet;
  for (int i = 0; i < TableList.Count(); ++i)
    if (AnsiSameText(strip(TableList[i]->TableName), n)) return TableList[i]->DataSet;
  for (int i = 0; i < InsertList.Count(); ++i)
    if (AnsiSameText(InsertList[i]->TableName, n)) return InsertList[i]->DataSet;
  return nullptr;
}

TExpressionPtr TSqlAnalizer::ResultSetColumn(const AnsiString& name) {
  if (name.empty() || name[0] != '#') return nullptr;
  size_t dot = name.find('.');
  if (dot == std::string::npos) return nullptr;
  AnsiString group(name.substr(0, dot));
  int n = StrToIntDef(AnsiString(name.substr(dot + 1)), -1);
  TResultSet* result = nullptr;
  TQuantifier quantifier = qtNone;
  if (group == "#AGG") return AggregateSlotNode(run_, n);
  if (group == "#SUB") {
    if (n >= 0 && n < static_cast<int>(SubQueryList.size())) {
      result = SubQueryList[n]->ResultSet();
      const bool all = static_cast<size_t>(n) < SubQueryKinds.size() && SubQueryKinds[n] == 1;
      quantifier = all ? qtAll : qtAny;
    }
  } else if (group.compare(0, 4, "#COL") == 0) {
    int c = StrToIntDef(AnsiString(group.substr(4)), -1);
    if (c >= 0 && c < ColumnList.Count() && n >= 0 &&
        n < static_cast<int>(ColumnList[c]->SubQueryList.size()))
      result = ColumnList[c]->SubQueryList[n]->ResultSet();
  }
  if (!result) return nullptr;
  auto node = std::make_unique<TSubqueryValueExpr>(result, quantifier);
  if (run_ && run_->sizing) node->SetMaxWidthMode(true);
  return node;
}

// Asked for every field value read; only an outer join's row without a
// match has a table on its null side, so the list is nearly always empty.
bool TSqlAnalizer::IsNullDataSet(TDataSet* dataSet) {
  if (!query_ || query_->NullDataSets.empty()) return false;
  const auto& list = query_->NullDataSets;
  return std::find(list.begin(), list.end(), dataSet) != list.end();
}

bool TSqlAnalizer::FindExFunction(const AnsiString& name, TExprType& resultType, int& maxWidth) {
  if (!query_) return false;
  TExFunctions& functions = query_->ExFunctions();
  for (int i = 0; i < functions.Count(); ++i) {
    TExFunctionItem* f = functions.Items(i);
    if (AnsiSameText(f->Name(), name)) {
      resultType = f->ResultType();
      maxWidth = f->MaxWidth();
      return true;
    }
  }
  return false;
}

bool TSqlAnalizer::HasFunctionSolve() { return query_ && query_->OnFunctionSolve != nullptr; }

bool TSqlAnalizer::CheckFunction(const AnsiString& name, TParameterList* params) {
  bool accept = true;
  if (query_ && query_->OnFunctionCheck) query_->OnFunctionCheck(query_->Self(), name, params, accept);
  return accept;
}

Variant TSqlAnalizer::SolveFunction(const AnsiString& name, TParameterList* params) {
  Variant value = Variant::Null();
  if (query_ && query_->OnFunctionSolve) query_->OnFunctionSolve(query_->Self(), name, params, value);
  return value;
}

void TSqlAnalizer::ExecuteOpen() {
  if (!query_) SqlQueryError(kSqlNoQuery);
  if (StatementKind == skMerge && MergeAnalizer) {
    // Both halves run as SELECTs; the second's rows follow the first's.
    StatementKind = skSelect;
    MergeAnalizer->StatementKind = skSelect;
    MergeAnalizer->SetSqlQuery(query_);
    Execute();
    MergeAnalizer->Execute();
    MergeResults();
    return;
  }
  if (StatementKind != skSelect) SqlQueryError(kSqlCommandNeedsExec);
  Execute();
}

void TSqlAnalizer::ExecuteCommand() {
  if (!query_) SqlQueryError(kSqlNoQuery);
  TSqlQueryHost& q = *query_;
  TObject* sender = q.Self();
  switch (StatementKind) {
    case skSelect:
      SqlQueryError(kSqlSelectNeedsOpen);
    case skCreateTable:
      if (q.OnCreateTable)
        for (int i = 0; i < CreateTableList.Count(); ++i) q.OnCreateTable(sender, CreateTableList[i]);
      return;
    case skAlterTable:
      if (q.OnAlterTable)
        for (int i = 0; i < AlterTableList.Count(); ++i) q.OnAlterTable(sender, AlterTableList[i]);
      return;
    case skCreateIndex:
      if (q.OnCreateIndex)
        q.OnCreateIndex(sender, IndexUnique, IndexDescending, IndexTable, IndexName, IndexColumnNames);
      return;
    case skDropTable:
      if (q.OnDropTable) q.OnDropTable(sender, IndexTable);
      return;
    case skDropIndex:
      if (q.OnDropIndex) q.OnDropIndex(sender, IndexTable, IndexName);
      return;
    case skPackTable: q.PackTable(TableList); return;
    case skZapTable: q.ZapTable(TableList); return;
    case skReindexTable: q.ReindexTable(TableList); return;
    default:
      break;
  }
  // Numbers are read and written with explicit settings throughout, so the
  // process-wide separators are left alone.
  q.RowsAffected = 0;
  Execute();
}

namespace {

// Disables the controls of every active source dataset and keeps its
// position for the time of a statement.  Controls are enabled again and
// every bookmark is freed whatever happens; the positions are restored
// only after a statement that completed.
class TSourceGuard {
 public:
  explicit TSourceGuard(TSqlQueryHost& q) {
    if (!q.AutoDisableControls) return;
    TxDataSets& list = q.DataSets();
    for (int i = 0; i < list.Count(); ++i) {
      TDataSet* ds = list.Items(i)->DataSet();
      if (!ds || !ds->Active()) continue;
      Entry e{ds, ds->GetBookmark()};
      entries_.push_back(e);
      ds->DisableControls();
    }
  }
  void Completed() { completed_ = true; }
  ~TSourceGuard() {
    for (Entry& e : entries_) {
      try {
        if (completed_ && e.mark && e.ds->Active() && e.ds->BookmarkValid(e.mark))
          e.ds->GotoBookmark(e.mark);
      } catch (...) {
      }
      TDataSet::FreeBookmark(e.mark);
      try {
        e.ds->EnableControls();
      } catch (...) {
      }
    }
  }
  TSourceGuard(const TSourceGuard&) = delete;
  TSourceGuard& operator=(const TSourceGuard&) = delete;

 private:
  struct Entry {
    TDataSet* ds;
    TBookmark mark;
  };
  std::vector<Entry> entries_;
  bool completed_ = false;
};

}  // namespace

void TSqlAnalizer::Execute() {
  TSqlQueryHost& q = *query_;
  if (q.OnBeforeQuery) q.OnBeforeQuery(q.Self());
  struct AfterQuery {
    TSqlQueryHost& q;
    ~AfterQuery() noexcept(false) {
      if (!q.OnAfterQuery) return;
      if (std::uncaught_exceptions() > 0) {
        try {
          q.OnAfterQuery(q.Self());
        } catch (...) {
        }
      } else {
        q.OnAfterQuery(q.Self());
      }
    }
  } after{q};
  TSourceGuard sources(q);
  TSqlRun run(*this);
  run.DoExecute();
  run.CopyIntoTable();
  run.TrimToMaxRecords();
  sources.Completed();
}

// ---- TSqlRun: DoExecute -------------------------------------------------------------

TSqlRun::TSqlRun(TSqlAnalizer& statement) : s(statement), q(*statement.SqlQuery()) {
  previous_ = s.run_;
  s.run_ = this;
}

TSqlRun::~TSqlRun() { s.run_ = previous_; }

std::unique_ptr<TsqSortList> TSqlRun::CreateSortList(bool usesBookmarks) {
  std::unique_ptr<TsqSortList> list;
  if (q.InMemResultSet)
    list = std::make_unique<TMemSortList>(usesBookmarks);
  else
    list = std::make_unique<TFileSortList>(usesBookmarks, q.MapFileSize);
  list->SetUseAnsiSort(q.UseAnsiSort);
  return list;
}

void TSqlRun::DoExecute() {
  s.Cancelled = false;
  for (auto& sub : s.SubQueryList) {
    sub->SetSqlQuery(&q);
    TSqlRun run(*sub);
    run.DoExecute();
  }
  if (!PlanStatement()) return;

  // The end of the run proper (from the INSERT or the WHERE on), also
  // after an error: the progress end report, then the cursor.  An error
  // before it (a column that does not parse) reports no end to a progress
  // that never started.
  struct Finally {
    TSqlRun& r;
    bool waitCursor = false;
    bool begun = false;
    ~Finally() noexcept(false) {
      for (int i = 0; i < r.s.JoinList.Count(); ++i) r.s.JoinList[i]->Resolver.reset();
      r.whereResolver.reset();
      r.spareResolver.reset();
      r.q.NullDataSets.clear();
      TScopeExit cursor([this] {
        if (waitCursor) r.q.EndWaitCursor();
      });
      if (begun && r.q.OnProgress) {
        if (std::uncaught_exceptions() > 0) {
          try {
            r.q.OnProgress(r.q.Self(), psEnding, 0, 0, 0);
          } catch (...) {
          }
        } else {
          r.q.OnProgress(r.q.Self(), psEnding, 0, 0, 0);
        }
      }
    }
  } finally{*this};

  PrepareColumns();
  if (s.StatementKind == skUpdate && !updateFromSubquery) PrepareSetExpressions();
  if (s.StatementKind == skInsert) PrepareInsert();

  // The WHERE as a filter of the main table, when the query takes it.  The
  // WHERE is still evaluated on every row the filter lets through: the
  // engine's filter language differs in case, nulls and dates.
  if (q.WhereOptimizeMethod == omSetFilter && !filterText.empty() && q.OnSetFilter) {
    bool handled = false;
    q.OnSetFilter(q.Self(), s.MainDataSet, filterText, false, handled);
    filterHandled = handled;
    if (handled) s.WhereOptimizeList.Clear();
  }

  spareResolver = std::make_unique<TMainExpr>(&s, s.MainDataSet);
  if (q.InMemResultSet)
    s.resultSet_ = std::make_unique<TMemResultSet>();
  else
    s.resultSet_ = std::make_unique<TFileResultSet>(q.MapFileSize);
  s.resultSet_->SetSourceDataSet(s.MainDataSet);
  AddResultColumns();

  whereResolver = std::make_unique<TMainExpr>(&s, s.MainDataSet);
  if (q.ShowWaitCursor) {
    q.BeginWaitCursor();
    finally.waitCursor = true;
  }
  finally.begun = true;

  if (s.StatementKind == skInsert) {
    ExecuteInsert();
    return;
  }
  if (!s.WhereText.empty()) {
    whereResolver->ParseExpression(s.WhereText);
    if (whereResolver->Expression()->ExprType() != ttBoolean) SqlQueryError(kSqlNotBoolean);
  }
  if (updateFromSubquery) {
    UpdateFromSubquery();
    return;
  }

  // SET RANGE: the host sets it on the main table and cancels it after the
  // scan, each through its own event.
  userRangeGiven = !s.UserRange.StartValues.empty();
  if (userRangeGiven && q.OnSetUserRange)
    q.OnSetUserRange(q.Self(), s.MainDataSet, s.UserRange.UsingIndex, s.UserRange.ForFields,
                     s.UserRange.StartValues, s.UserRange.EndValues);

  ChooseRangeOrIndex();

  if (q.OnProgress) q.OnProgress(q.Self(), psStarting, 1, s.MainDataSet->RecordCount(), 1);
  ScanMainTable();
  if (s.StatementKind == skSelect && !cancelled) AddUnmatchedRightRows();

  DropPushedFilter();
  if (userRangeGiven && q.OnCancelUserRange) q.OnCancelUserRange(q.Self(), s.MainDataSet);
  if (cancelled) {
    s.Cancelled = true;
    return;
  }
  if (s.StatementKind != skSelect) return;
  if (s.PivotText.empty())
    GroupRows();
  else
    PrepareTransform();
  SortRows(s.OrderByList);
  if (s.IsDistinct) RemoveDuplicates();
  DeleteHiddenColumns();
  TransformPivot();
}

// The SET expressions of an UPDATE whose values do not come from a
// subquery, each parsed against the main table; a failure leaves none.
void TSqlRun::PrepareSetExpressions() {
  try {
    for (int i = 0; i < s.UpdateList.Count(); ++i) {
      TUpdateItem* u = s.UpdateList[i];
      if (u->SetNull) continue;
      u->Resolver = std::make_unique<TMainExpr>(&s, s.MainDataSet);
      u->Resolver->ParseExpression(u->ColExpr);
    }
  } catch (...) {
    for (int i = 0; i < s.UpdateList.Count(); ++i) s.UpdateList[i]->Resolver.reset();
    throw;
  }
}

// Range decisions: a WHERE with range candidates decides alone (only a
// single-condition WHERE is ranged); only without candidates may the
// ORDER BY ask for an index.
void TSqlRun::ChooseRangeOrIndex() {
  if (q.WhereOptimizeMethod != omSetRange || s.JoinList.Count() != 0) return;
  if (s.StatementKind != skSelect && s.StatementKind != skUpdate) return;
  if (s.WhereOptimizeList.Count() > 0 && q.OnIndexNeededFor && q.OnSetRange) {
    if (s.WhereOptimizeList.Count() > 1) s.WhereOptimizeList.Clear();
    PlanRangeCandidates();
    TWhereOptimizeItem* w = s.WhereOptimizeList.Count() == 1 ? s.WhereOptimizeList[0] : nullptr;
    if (w && w->CanOptimize && w->StartValue.find("(subquery") == std::string::npos &&
        w->EndValue.find("(subquery") == std::string::npos) {
      bool accept = w->CanOptimize;
      q.OnIndexNeededFor(q.Self(), w->DataSet, w->FieldNames, false, false, accept);
      w->CanOptimize = accept;
      if (accept) rangeItem = w;
    }
  } else if (s.OrderByList.Count() > 0 && q.OnIndexNeededFor) {
    AnsiString names;
    bool ascending = true;
    for (int i = 0; i < s.OrderByList.Count(); ++i) {
      TOrderByItem* o = s.OrderByList[i];
      ascending = ascending && !o->Desc;
      names += (i ? ";" : "") + s.ColumnList[o->ColIndex]->ColumnName;
    }
    if (ascending) {
      bool accept = false;
      q.OnIndexNeededFor(q.Self(), s.MainDataSet, names, true, false, accept);
      if (accept) {
        s.WhereOptimizeList.Clear();
        s.OrderByList.Clear();
      }
    }
  }
}

// The scan of the main table with its joins, the host told when the rows
// may come in any order; kept join filters are released however it ends.
void TSqlRun::ScanMainTable() {
  rightMatched.assign(static_cast<size_t>(s.JoinList.Count()), {});
  joinFilterKept.assign(static_cast<size_t>(s.JoinList.Count()), 0);
  joinFilterTexts.assign(static_cast<size_t>(s.JoinList.Count()), AnsiString());
  joinFilterHeads.assign(static_cast<size_t>(s.JoinList.Count()), AnsiString());
  joinKeyFields.assign(static_cast<size_t>(s.JoinList.Count()), nullptr);
  joinKeyPlanned.assign(static_cast<size_t>(s.JoinList.Count()), 0);
  joinKeyWalked.assign(static_cast<size_t>(s.JoinList.Count()), 0);
  joinKeyCompared.assign(static_cast<size_t>(s.JoinList.Count()), 0);
  TScopeExit keyWalks([this] { EndJoinKeyWalks(); });
  TScopeExit heldReads([this] {
    if (q.OnYieldReads) q.OnYieldReads(q.Self(), true);
  });
  TScopeExit keptFilters([this] { ReleaseJoinFilters(); });
  struct AnyOrder {
    TSqlRun& r;
    bool told = false;
    bool toldChange = false;
    ~AnyOrder() noexcept(false) {
      if (told) r.q.OnScanInAnyOrder(r.q.Self(), r.s.MainDataSet, false);
      if (toldChange) r.q.OnChangeInAnyOrder(r.q.Self(), r.s.MainDataSet, false);
    }
  } anyOrder{*this};
  streamed = CanStreamAggregates();
  streamAcc.clear();
  streamInputs.clear();
  streamGroups.clear();
  streamKeyColumns.clear();
  if (q.OnScanInAnyOrder && ScanOrderUnseen()) {
    q.OnScanInAnyOrder(q.Self(), s.MainDataSet, true);
    anyOrder.told = true;
  } else if (q.OnChangeInAnyOrder && ChangeOrderUnseen()) {
    anyOrder.toldChange = q.OnChangeInAnyOrder(q.Self(), s.MainDataSet, true);
  }
  MainScan();
}

// ---- columns ------------------------------------------------------------------------

void TSqlRun::PrepareColumns() {
  const int count = s.ColumnList.Count();
  // Indexed as ColumnList: an aggregate's value column is added behind the
  // columns as written, so its text goes to its own index.
  auto keepText = [this](int column, const AnsiString& text) {
    if (parseTexts.size() <= static_cast<size_t>(column)) parseTexts.resize(static_cast<size_t>(column) + 1);
    parseTexts[static_cast<size_t>(column)] = text;
  };
  try {
    for (int c = 0; c < count; ++c) {
      TColumnItem* col = s.ColumnList[c];
      col->Resolver = std::make_unique<TMainExpr>(&s, s.MainDataSet);
      AnsiString text = col->ColumnExpr;
      if (!col->SubQueryList.empty()) {
        for (size_t n = 0; n < col->SubQueryList.size(); ++n) {
          TSqlAnalizer* sub = col->SubQueryList[n].get();
          sub->SetSqlQuery(&q);
          TSqlRun run(*sub);
          run.DoExecute();
          text = ReplaceAll(text, "{Subquery " + IntToStr(static_cast<int>(n)) + "}",
                            ColumnSubqueryRef(c, static_cast<int>(n)));
        }
      }
      if (col->AggregateList.Count() > 0) {
        for (int a = 0; a < col->AggregateList.Count(); ++a)
          text = ReplaceAll(text, "{Aggregate " + IntToStr(a) + "}", "1.0");
      }
      col->Resolver->ParseExpression(text);
      keepText(c, text);
      for (int a = 0; a < col->AggregateList.Count(); ++a) {
        TAggregateItem* agg = col->AggregateList[a];
        TColumnItem* value = s.ColumnList.Add();
        value->ColumnExpr = agg->AggregateStr;
        value->ColumnName = agg->AggregateStr;
        value->Hidden = s.PivotText.empty();
        value->CastLen = 1;
        value->Resolver = std::make_unique<TMainExpr>(&s, s.MainDataSet);
        value->Resolver->ParseExpression(agg->AggregateStr);
        agg->ValueColumnIndex = s.ColumnList.Count() - 1;
        keepText(agg->ValueColumnIndex, agg->AggregateStr);
      }
    }
  } catch (...) {
    for (int c = 0; c < s.ColumnList.Count(); ++c) s.ColumnList[c]->Resolver.reset();
    throw;
  }
}

void TSqlRun::AddResultColumns() {
  TResultSet& rs = *s.resultSet_;
  for (int c = 0; c < s.ColumnList.Count(); ++c) {
    TColumnItem* col = s.ColumnList[c];
    TExpression* e = col->Resolver ? col->Resolver->Expression() : nullptr;
    TExprType type = e ? e->ExprType() : ttString;
    const AnsiString& text = parseTexts[static_cast<size_t>(c)];
    TField* source = nullptr;
    std::uint8_t flag = 1;
    const bool hasAggregates = col->AggregateList.Count() > 0;
    if (!hasAggregates && col->CastType == 0 && col->SubQueryList.empty()) {
      for (int t = 0; t < s.TableList.Count() && !source; ++t) {
        try {
          // Over its own dataset the column's resolver has parsed this very
          // text already (PrepareColumns): what it found is what a probe
          // parsing it again would find.
          TDataSet* table = s.TableList[t]->DataSet;
          std::optional<TMainExpr> probe;
          const TMainExpr* found = col->Resolver.get();
          if (found == nullptr || found->DataSet() != table) {
            probe.emplace(&s, table);
            probe->CheckExpression(text);
            found = &*probe;
          }
          if (found->MainFieldCount == 1 && !found->ComplexExpression && found->FirstMainField) {
            TField* f = found->FirstMainField;
            if (!(type == ttBoolean && f->DataType() != ftBoolean)) {
              source = f;
              flag = t == 0 ? 0 : 1;
            }
          }
        } catch (const std::exception&) {
        }
      }
    }
    int size = 0;
    if (type == ttString && s.TableList.Count() > 0) {
      sizing = true;
      {
        TScopeExit endSizing([&] { sizing = false; });
        TDataSet* last = s.TableList[s.TableList.Count() - 1]->DataSet;
        // A column that is one field of that dataset: its resolver parsed
        // this very text over it to a single field node, which is all a
        // probe would build, so that node is read in max-width mode.
        TMainExpr* measured = col->Resolver.get();
        const bool reused = measured != nullptr && measured->DataSet() == last &&
                            dynamic_cast<TFieldExpr*>(measured->Expression()) != nullptr;
        std::optional<TMainExpr> probe;
        if (!reused) {
          probe.emplace(&s, last);
          probe->MaxWidthMode = true;
          probe->ParseExpression(text);
          measured = &*probe;
        }
        measured->MaxWidthMode = true;
        TScopeExit endWidest([&] {
          if (reused) measured->MaxWidthMode = false;
        });
        // An empty text (a parameter without a value) has no expression:
        // its column holds empty texts, one byte wide.
        TExpression* widest = measured->Expression();
        size = (widest ? static_cast<int>(widest->AsString().size()) : 0) + 1;
      }
    }
    rs.AddField(col->ColumnName, col->ColumnExpr, !col->IsAsExplicit && q.UseDisplayLabel,
                col->CastLen, col->CastType, flag, source, size, type);
  }
}

void TSqlRun::DeleteHiddenColumns() {
  TResultSet& rs = *s.resultSet_;
  for (int c = s.ColumnList.Count() - 1; c >= 0; --c) {
    if (!s.ColumnList[c]->Hidden) continue;
    if (c < rs.Fields().Count()) rs.Fields().Delete(c);
    s.ColumnList.Delete(c);
  }
}

// ---- the scan -----------------------------------------------------------------------

// The result cannot show in which order the main table was walked: a
// SELECT of one table whose rows all collapse into groups (aggregates, or
// GROUP BY), where every column is an aggregate's value, a GROUP BY key or
// reads no field beside its aggregates.  A column that reads a field
// outside its aggregates, or a HAVING or ORDER BY that does, shows the
// group's first row, and which row is first depends on the walk; column
// subqueries are read by row position.
bool TSqlRun::ScanOrderUnseen() {
  if (s.StatementKind != skSelect || s.JoinList.Count() > 0 || s.TableList.Count() != 1) return false;
  if (!s.PivotText.empty() || !s.SubQueryList.empty()) return false;
  if (!s.HasAggregates() && s.GroupByList.Count() == 0) return false;
  std::set<int> free;
  for (int i = 0; i < s.GroupByList.Count(); ++i) free.insert(s.GroupByList[i]->ColIndex);
  for (int c = 0; c < s.ColumnList.Count(); ++c)
    for (int a = 0; a < s.ColumnList[c]->AggregateList.Count(); ++a)
      free.insert(s.ColumnList[c]->AggregateList[a]->ValueColumnIndex);
  for (int c = 0; c < s.ColumnList.Count(); ++c) {
    TColumnItem* col = s.ColumnList[c];
    if (!col->SubQueryList.empty()) return false;
    if (free.count(c) > 0) continue;
    if (!col->Resolver || col->Resolver->FieldRefCount > 0) return false;
  }
  return true;
}

// Rows changed in another order end the same when no row's change reads
// another row (a subquery may read rows already changed), nothing stops
// the walk half-way for the caller to see (a cancel handler), and no value
// set is a blob (whose place in the file would follow the order).
bool TSqlRun::ChangeOrderUnseen() {
  if (s.StatementKind != skUpdate || s.JoinList.Count() > 0 || s.TableList.Count() != 1) return false;
  if (!s.SubQueryList.empty() || !s.PivotText.empty() || q.OnCancelQuery) return false;
  for (int i = 0; i < s.UpdateList.Count(); ++i) {
    const TField* field = s.UpdateList[i]->Field;
    if (field == nullptr || field->IsBlob()) return false;
  }
  return !filterHandled && ChangesKeepOrder();
}

void TSqlRun::ReportProgress(int position) {
  // At most one report per 5 percent of the rows: a report comes when the
  // rows passed, as a rounded percentage of the row count less one, stand
  // more than 5 above those of the last report.  A table of one row or
  // none has nothing between its start and end reports.
  const int total = progressTotal;
  auto percent = [total](int p) { return MulDiv(p, 100, total); };
  if (total > 0 && percent(position) > percent(progressLast) + 5) {
    progressLast = position;
    if (q.OnYieldReads) q.OnYieldReads(q.Self(), true);
    q.OnProgress(q.Self(), psRunning, 0, 0, position);
  }
}

void TSqlRun::MainScan() {
  TDataSet* ds = s.MainDataSet;
  if (rangeItem) {
    bool accept = false;
    q.OnIndexNeededFor(q.Self(), rangeItem->DataSet, rangeItem->FieldNames, true, false, accept);
    if (accept) {
      q.OnSetRange(q.Self(), rangeItem->RelOperator, rangeItem->DataSet, rangeItem->FieldNames,
                   rangeItem->StartValue, rangeItem->EndValue, false);
      rangeApplied = true;
    }
  }
  struct RangeUndo {
    TSqlRun& r;
    ~RangeUndo() noexcept(false) {
      if (r.rangeApplied && r.q.OnCancelRange) {
        r.rangeApplied = false;
        r.q.OnCancelRange(r.q.Self(), r.rangeItem->DataSet, false);
      }
    }
  } rangeUndo{*this};

  progressTotal = ds->RecordCount() - 1;
  progressPosition = 0;
  progressLast = 0;
  auto step = [this]() -> bool {
    if (q.OnProgress) ReportProgress(++progressPosition);
    if (q.OnCancelQuery) {
      bool cancel = false;
      if (q.OnYieldReads) q.OnYieldReads(q.Self(), true);
      q.OnCancelQuery(q.Self(), cancel);
      if (cancel) {
        cancelled = true;
        return false;
      }
    }
    return true;
  };
  auto visit = [this]() {
    if (s.JoinList.Count() > 0) {
      if (whereFirst && !s.WhereText.empty()) {
        if (WhereMatches()) ExecuteJoins();
      } else {
        ExecuteJoins();
      }
      return false;
    }
    if (!WhereMatches()) return false;
    switch (s.StatementKind) {
      case skSelect:
        if (streamed)
          StreamAggregateRow();
        else
          AddResultRow();
        return false;
      case skUpdate: UpdateCurrentRow(); return false;
      case skDelete:
        s.MainDataSet->Delete();
        ++q.RowsAffected;
        return true;
      default: return false;
    }
  };

  ds->First();
  if (s.StatementKind == skUpdate && !filterHandled && ChangesKeepOrder()) {
    // No change moves a row or hides it: one walk from the last row to the
    // first (the order of the marks below, or the host's own order when it
    // took one) changes each row exactly once.
    for (ds->Last(); !ds->Bof(); ds->Prior()) {
      visit();
      if (!step()) break;
    }
    return;
  }
  if (s.StatementKind == skUpdate || s.StatementKind == skDelete) {
    // Rows are changed or deleted from the last to the first, each exactly
    // once, even when a change moves a row in the dataset's order or takes
    // it out of a filter: the walk goes by bookmarks taken beforehand and
    // never depends on where a change leaves the cursor.
    TBookmarkList marks;
    while (!ds->Eof()) {
      marks.list.push_back(ds->GetBookmark());
      ds->Next();
    }
    // The filter has chosen the rows; the changes go without it (the WHERE
    // is judged again on each row), so a change never makes the table
    // rebuild its filter's list.
    DropPushedFilter();
    while (!marks.list.empty()) {
      TBookmark b = marks.list.back();
      marks.list.pop_back();
      TScopeExit freeMark([b] { TDataSet::FreeBookmark(b); });
      ds->GotoBookmark(b);
      visit();
      if (!step()) break;
    }
    return;
  }
  // A streamed aggregate with nothing to judge per row may take every row
  // after the first from the host at once (the first, visited as usual,
  // makes the result row).
  if (streamed && s.StatementKind == skSelect && q.OnFoldFloats && !q.OnProgress && !q.OnCancelQuery && !ds->Eof()) {
    visit();
    if (FoldRemainingRows()) return;
    ds->Next();
    if (!step()) return;
  }
  while (!ds->Eof()) {
    bool deleted = visit();
    if (!deleted) ds->Next();
    if (!step()) break;
  }
}

bool TSqlRun::FoldRemainingRows() {
  if (s.GroupByList.Count() > 0 || s.JoinList.Count() > 0 || !s.SubQueryList.empty() || streamAcc.empty() ||
      (whereResolver && whereResolver->Expression()))
    return false;
  // Each input a count (no value read) or a float field of the main table
  // read as StreamAggregateRow reads it.
  const size_t n = streamInputs.size();
  if (streamAcc.size() != n) return false;
  std::vector<TField*> fields;
  std::vector<int> fieldOf(n, -1);
  for (size_t k = 0; k < n; ++k) {
    const TStreamInput& in = streamInputs[k];
    if (in.value == nullptr) continue;
    if (in.field == nullptr || in.integer) return false;
    TField* f = in.field->DataField();
    if (f == nullptr || f->DataSet() != s.MainDataSet || f->DataType() != ftFloat) return false;
    fieldOf[k] = static_cast<int>(fields.size());
    fields.push_back(f);
  }
  TAggAccumulator* acc = streamAcc.data();
  const TStreamInput* inputs = streamInputs.data();
  const int* of = fieldOf.data();
  const size_t width = fields.size();
  return q.OnFoldFloats(q.Self(), s.MainDataSet, fields, [acc, inputs, of, n, width](const double* values, size_t rows) {
    // A null comes as 0, as the row-by-row fold reads it.  Each
    // accumulator is apart from the others and takes its column's values
    // in row order, as StreamAggregateRow gives them row after row: one
    // column after another adds the same.
    static const double kZero = 0.0;
    for (size_t k = 0; k < n; ++k) {
      if (of[k] < 0)
        acc[k].AddRun(inputs[k].kind, &kZero, 0, rows);
      else
        acc[k].AddRun(inputs[k].kind, values + of[k], width, rows);
    }
  });
}

bool TSqlRun::ChangesKeepOrder() {
  if (!q.OnChangeKeepsOrder || s.MainDataSet == nullptr) return false;
  std::vector<TField*> changed;
  for (int i = 0; i < s.UpdateList.Count(); ++i) {
    if (s.UpdateList[i]->Field == nullptr) return false;
    changed.push_back(s.UpdateList[i]->Field);
  }
  return q.OnChangeKeepsOrder(q.Self(), s.MainDataSet, changed);
}

bool TSqlRun::CanStreamAggregates() {
  if (s.StatementKind != skSelect || !s.HasAggregates()) return false;
  if (s.JoinList.Count() > 0 || s.TableList.Count() != 1 || !s.PivotText.empty()) return false;
  if (!s.SubQueryList.empty()) return false;
  const bool grouped = s.GroupByList.Count() > 0;
  // HAVING needs its groups; a cancel handler is shown the rows scanned so
  // far, so it sees every row as grouping would.
  if (!grouped && s.HavingColumn >= 0) return false;
  if (grouped && q.OnCancelQuery) return false;
  TResultSet& rs = *s.resultSet_;
  for (int c = 0; c < s.ColumnList.Count(); ++c) {
    TColumnItem* col = s.ColumnList[c];
    if (!col->SubQueryList.empty()) return false;
    for (int a = 0; a < col->AggregateList.Count(); ++a) {
      TAggregateItem* agg = col->AggregateList[a];
      if (agg->IsDistinct || agg->ValueColumnIndex < 0 || agg->ValueColumnIndex >= rs.Fields().Count()) return false;
      TsqField* value = rs.Fields().Items(agg->ValueColumnIndex);
      if (value->DataType() != ttFloat && value->DataType() != ttInteger) return false;
      if (value->SourceField() && value->SourceField()->IsBlob()) return false;
    }
  }
  // A key is a plain value of its column: no aggregate, no blob reference,
  // and the column's type its expression's (no cast converts it).
  for (int i = 0; i < s.GroupByList.Count(); ++i) {
    const int c = s.GroupByList[i]->ColIndex;
    if (c < 0 || c >= s.ColumnList.Count() || c >= rs.Fields().Count()) return false;
    TColumnItem* col = s.ColumnList[c];
    TsqField* field = rs.Fields().Items(c);
    if (col->AggregateList.Count() > 0 || !col->Resolver || !col->Resolver->Expression()) return false;
    if (field->SourceField() && field->SourceField()->IsBlob()) return false;
    if (col->Resolver->Expression()->ExprType() != field->DataType()) return false;
  }
  return true;
}

namespace {

// Appends the bytes a sort list's key of this column holds for the value
// (CopyKey over the stored result value): a text cut to the column's size
// and at its first zero byte, a float with -0 as 0, an integer, a boolean;
// a null as the empty key of its type ("" , 0, false).  Keys of one column
// list have fixed types, so the concatenation of a row's keys is unique.
void AppendGroupKey(TsqField* field, TExpression* e, std::string& key) {
  if (field->DataType() == ttString) {
    // A text that hands over its bytes (a text field, a COPY of one) is
    // read once, into the stack; a null one keys as "" does.
    char text[512];
    size_t length = 0;
    const int read = e->ReadText(text, sizeof text, length);
    if (read >= 0) {
      if (read > 0) {
        const size_t room = std::min(length, static_cast<size_t>(std::max(field->DataSize(), 0)));
        key.append(text, strnlen(text, room));
      }
      key += '\0';
      return;
    }
  }
  const bool null = e->IsNull();
  switch (field->DataType()) {
    case ttString: {
      if (!null) {
        const AnsiString v = e->AsString();
        const size_t room = std::min(v.size(), static_cast<size_t>(std::max(field->DataSize(), 0)));
        key.append(v.data(), strnlen(v.data(), room));
      }
      key += '\0';
      break;
    }
    case ttFloat: {
      double v = null ? 0.0 : e->AsFloat();
      if (v == 0) v = 0;
      key.append(reinterpret_cast<const char*>(&v), sizeof v);
      break;
    }
    case ttInteger: {
      const std::int32_t v = null ? 0 : e->AsInteger();
      key.append(reinterpret_cast<const char*>(&v), sizeof v);
      break;
    }
    case ttBoolean: key += (!null && e->AsBoolean()) ? '\1' : '\0'; break;
  }
}

}  // namespace

// What each aggregate reads per row, in column order.
void TSqlRun::PrepareStreamInputs() {
  streamInputs.clear();
  for (int c = 0; c < s.ColumnList.Count(); ++c) {
    TColumnItem* col = s.ColumnList[c];
    for (int a = 0; a < col->AggregateList.Count(); ++a) {
      TAggregateItem* agg = col->AggregateList[a];
      TStreamInput in{agg->Kind, nullptr, nullptr, false};
      if (agg->Kind != akCount) {
        in.value = s.ColumnList[agg->ValueColumnIndex]->Resolver->Expression();
        in.field = dynamic_cast<TFieldExpr*>(in.value);
        in.integer = s.resultSet_->Fields().Items(agg->ValueColumnIndex)->DataType() == ttInteger;
      }
      streamInputs.push_back(in);
    }
  }
  streamKeyColumns.clear();
  for (int i = 0; i < s.GroupByList.Count(); ++i) streamKeyColumns.push_back(s.GroupByList[i]->ColIndex);
}

// A passing row of a streamed aggregate: the first of its group becomes
// the group's result row (and leads it); each adds its values as the
// result row would hold them (a null as 0, an integer through its integer
// value).
void TSqlRun::StreamAggregateRow() {
  TResultSet& rs = *s.resultSet_;
  // A streamed statement has an aggregate, so its accumulators are empty
  // exactly until its first result row.
  if (streamAcc.empty()) PrepareStreamInputs();
  const size_t n = streamInputs.size();
  size_t group = 0;
  if (!streamKeyColumns.empty()) {
    streamKey.clear();
    for (int c : streamKeyColumns)
      AppendGroupKey(rs.Fields().Items(c), s.ColumnList[c]->Resolver->Expression(), streamKey);
    const auto found = streamGroups.try_emplace(streamKey, static_cast<int>(streamGroups.size()));
    group = static_cast<size_t>(found.first->second);
    if (found.second) {
      AddResultRow();
      streamAcc.resize(streamAcc.size() + n);
    }
  } else if (streamAcc.empty()) {
    AddResultRow();
    streamAcc.resize(n);
  }
  TAggAccumulator* acc = streamAcc.data() + group * n;
  for (size_t k = 0; k < n; ++k) {
    const TStreamInput& in = streamInputs[k];
    double x = 0;
    if (in.value == nullptr) {
    } else if (in.integer) {
      if (!in.value->IsNull()) x = in.value->AsInteger();
    } else if (in.field) {
      double v;
      if (in.field->FloatValue(v)) x = v;
    } else if (!in.value->IsNull()) {
      x = in.value->AsFloat();
    }
    acc[k].Add(in.kind, x);
  }
}

void TSqlRun::DropPushedFilter() {
  if (!filterHandled || !q.OnCancelFilter) return;
  filterHandled = false;
  q.OnCancelFilter(q.Self(), s.MainDataSet, false);
}

bool TSqlRun::WhereMatches() {
  // A comparison with a subquery walks that subquery's rows itself
  // (TRelationalOp over a quantified TSubqueryValueExpr).
  if (!whereResolver->Expression()) return true;
  return whereResolver->Expression()->AsBoolean();
}

void TSqlRun::AddResultRow() {
  TResultSet& rs = *s.resultSet_;
  rs.Insert();
  const TBookmarkHandle ref = AcquireBookmarkHandle(*s.MainDataSet);
  // The new row is filled in place: its reference and each column that
  // takes a field's data go straight into its bytes (a new row is all
  // zero, so there is no reference to release, R3).  The row is stored
  // before a column that goes through the column's own setters, which
  // read and store the row themselves, and taken up again after it.
  char* row = rs.BeginRowFill();
  if (row != nullptr)
    std::memcpy(row, &ref, sizeof ref);
  else
    rs.SetSourceBookmark(ref);
  if (rowCopy != TRowCopy::None) {
    if (rowCopy == TRowCopy::Unplanned) PlanRowCopy();
    if (row != nullptr && rowCopy == TRowCopy::Host && CopyRowByHost(row)) {
      rs.EndRowFill();
      return;
    }
  }
  auto store = [&rs, &row] {
    if (row == nullptr) return;
    row = nullptr;
    rs.EndRowFill();
  };
  const int rowNo = rs.RecNo();
  const size_t columns = static_cast<size_t>(std::min(rs.Fields().Count(), s.ColumnList.Count()));
  if (columnCopies.size() < columns) columnCopies.resize(columns);
  for (int c = 0; c < rs.Fields().Count() && c < s.ColumnList.Count(); ++c) {
    TColumnItem* col = s.ColumnList[c];
    if (col->AggregateList.Count() > 0) continue;
    // A subquery's rows are a result set of its own: this row stays open.
    for (auto& sub : col->SubQueryList) {
      TResultSet* subRows = sub->ResultSet();
      int count = subRows ? subRows->GetRecordCount() : 0;
      if (count > 0) subRows->SetRecNo(std::min(rowNo, count));
    }
    TsqField* field = rs.Fields().Items(c);
    TField* source = field->SourceField();
    if (source && source->IsBlob()) {
      if (!source->IsNull() && !s.IsNullDataSet(source->DataSet())) {
        store();
        field->SetAsInteger(source->DataSet()->RecNo());
      }
      continue;
    }
    TExpression* e = col->Resolver->Expression();
    if (!e) continue;
    TColumnCopyPlan& plan = columnCopies[static_cast<size_t>(c)];
    if (plan.expression != e) plan = PlanColumnCopy(field, e);
    if (plan.kind != TColumnCopy::Value) {
      if (row == nullptr) row = rs.BeginRowFill();
      if (row != nullptr && FillFieldData(plan, field, row)) continue;
    }
    store();
    if (plan.kind != TColumnCopy::Value && CopyFieldData(plan, field)) continue;
    if (e->IsNull()) continue;
    StoreValue(field, e);
  }
  store();
}

void TSqlRun::PlanRowCopy() {
  rowCopy = TRowCopy::None;
  if (!q.OnPrepareRowCopy) return;
  TResultSet& rs = *s.resultSet_;
  const int columns = std::min(rs.Fields().Count(), s.ColumnList.Count());
  std::vector<TSqlFieldCopy> copies;
  std::vector<TFieldExpr*> fields;
  std::vector<size_t> flags;
  TDataSet* source = nullptr;
  for (int c = 0; c < columns; ++c) {
    TColumnItem* col = s.ColumnList[c];
    if (col->AggregateList.Count() > 0 || !col->SubQueryList.empty()) return;
    TsqField* field = rs.Fields().Items(c);
    TField* sourceField = field->SourceField();
    if (sourceField && sourceField->IsBlob()) return;
    TExpression* e = col->Resolver->Expression();
    if (!e) return;
    const TColumnCopyPlan plan = PlanColumnCopy(field, e);
    if (plan.kind == TColumnCopy::Value) return;
    TField* from = plan.field->Field();
    if (source == nullptr) source = from->DataSet();
    if (source == nullptr || from->DataSet() != source) return;
    const size_t flag = static_cast<size_t>(field->Offset());
    copies.push_back({from, flag + kColumnFlagSize, static_cast<size_t>(field->DataSize())});
    fields.push_back(plan.field);
    flags.push_back(flag);
  }
  if (copies.empty()) return;
  rowCopier = q.OnPrepareRowCopy(q.Self(), source, copies);
  if (!rowCopier) return;
  rowCopyFields = std::move(fields);
  rowCopyFlags = std::move(flags);
  rowCopySource = source;
  rowCopy = TRowCopy::Host;
}

// The columns as FillFieldData leaves them, checked per row as it checks
// them: each column's expression still the planned one, reading data (no
// width measured, the source not on the null side of an outer join).
bool TSqlRun::CopyRowByHost(char* row) {
  const size_t columns = rowCopyFields.size();
  for (size_t c = 0; c < columns; ++c) {
    TFieldExpr* fx = rowCopyFields[c];
    if (s.ColumnList[static_cast<int>(c)]->Resolver->Expression() != fx || fx->MeasuringWidths()) return false;
  }
  if (s.IsNullDataSet(rowCopySource)) return false;
  std::uint64_t present = 0;
  if (!rowCopier->Copy(row, present)) return false;
  for (size_t c = 0; c < columns; ++c) {
    const std::uint16_t flag = (present >> c) & 1 ? kColumnHasValue : 0;
    std::memcpy(row + rowCopyFlags[c], &flag, kColumnFlagSize);
  }
  return true;
}

TSqlRun::TColumnCopyPlan TSqlRun::PlanColumnCopy(TsqField* column, TExpression* e) const {
  TColumnCopyPlan plan;
  plan.expression = e;
  auto* fx = dynamic_cast<TFieldExpr*>(e);
  if (fx == nullptr || column->DataType() != fx->ExprType()) return plan;
  const TFieldType type = fx->Field()->DataType();
  if (column->DataType() == ttString && (type == ftString || type == ftFixedChar) &&
      dynamic_cast<TStringField*>(fx->Field()) != nullptr) {
    plan.kind = TColumnCopy::Text;
  } else if (column->DataType() == ttFloat) {
    plan.kind = TColumnCopy::Float;
  } else {
    return plan;
  }
  plan.field = fx;
  return plan;
}

// The column ends as StoreValue would leave it: a null field leaves it
// null; a text is the field's text up to its first zero byte, cut to the
// column's size and zero-filled; a number is AsFloat's value.
bool TSqlRun::CopyFieldData(const TColumnCopyPlan& plan, TsqField* column) {
  if (plan.kind == TColumnCopy::Float) {
    double v;
    if (!plan.field->FloatValue(v)) return true;
    TResultSet& rs = *column->ResultSet();
    char* value = rs.BeginFieldFill(column);
    if (value == nullptr) return true;
    std::memcpy(value, &v, sizeof v);
    rs.EndFieldFill(value, true);
    return true;
  }
  TField* from = plan.field->DataField();
  if (from == nullptr) return false;
  const size_t size = static_cast<size_t>(from->DataSize());
  const size_t width = static_cast<size_t>(column->DataSize());
  if (width >= size) {
    // The field's bytes (DataSize() of them) go straight into the row's
    // column, which holds as many at least.
    TResultSet& rs = *column->ResultSet();
    char* value = rs.BeginFieldFill(column);
    if (value == nullptr) return true;
    const bool present = from->GetData(value);
    const size_t used = present ? strnlen(value, size) : 0;
    std::memset(value + used, 0, width - used);
    rs.EndFieldFill(value, present);
    return true;
  }
  // A column narrower than the field: the text staged, cut by SetData.
  const size_t room = size + 1;
  if (copyBuffer.size() < room) copyBuffer.resize(room);
  char* bytes = copyBuffer.data();
  std::memset(bytes, 0, room);
  if (!from->GetData(bytes)) return true;
  const size_t used = strnlen(bytes, size);
  std::memset(bytes + used, 0, room - used);
  column->SetData(bytes);
  return true;
}

// CopyFieldData into the bytes of a row being filled (BeginRowFill): the
// column ends as CopyFieldData leaves it, its flag set with its value.
// False, with the row untouched, where CopyFieldData would not write in
// place: a text column narrower than its field, or a field read as no
// data (the null side of an outer join, the width pass).
bool TSqlRun::FillFieldData(const TColumnCopyPlan& plan, TsqField* column, char* row) {
  char* value = row + column->Offset() + kColumnFlagSize;
  bool present = false;
  if (plan.kind == TColumnCopy::Float) {
    double v;
    present = plan.field->FloatValue(v);
    if (present) std::memcpy(value, &v, sizeof v);
  } else {
    TField* from = plan.field->DataField();
    if (from == nullptr) return false;
    const size_t size = static_cast<size_t>(from->DataSize());
    const size_t width = static_cast<size_t>(column->DataSize());
    if (width < size) return false;
    present = from->GetData(value);
    const size_t used = present ? strnlen(value, size) : 0;
    std::memset(value + used, 0, width - used);
  }
  const std::uint16_t flag = present ? kColumnHasValue : 0;
  std::memcpy(value - kColumnFlagSize, &flag, kColumnFlagSize);
  return true;
}

// ---- joins --------------------------------------------------------------------------

// The value of a plain text field (what AsString reads: its bytes up to
// the first zero) appended to a filter text as a quoted literal, its
// quotes doubled, or NULL for a null field, read straight into a buffer on
// the stack.  False, with nothing appended, for a field wider than that
// buffer: its value takes the general way.
bool TSqlRun::IsPlainTextField(TField* f) {
  return f != nullptr && (f->DataType() == ftString || f->DataType() == ftFixedChar) &&
         dynamic_cast<TStringField*>(f) != nullptr;
}

bool TSqlRun::AppendTextLiteral(TField* f, AnsiString& out) {
  char bytes[520];
  const size_t size = static_cast<size_t>(std::max(f->DataSize(), 0));
  if (size + 1 > sizeof bytes) return false;
  std::memset(bytes, 0, size + 1);
  if (!f->GetData(bytes)) {
    out += "NULL";
    return true;
  }
  AppendQuotedLiteral(out, std::string_view(bytes, strnlen(bytes, size)));
  return true;
}

void TSqlRun::ExecuteJoins() { JoinLevel(0); }

// The left outer part of a join (TJoinKind) happens per left row here; the
// right outer part after the scan, from the right rows this level never
// matched.

int TSqlRun::JoinLevel(int level) {
  TJoinOnItem* item = s.JoinList[level];
  TDataSet* right = item->RightDataSet;
  const bool last = level == s.JoinList.Count() - 1;
  bool rangeSet = false, filterSet = false;

  // The current left values, handed on as literal values: texts quoted
  // (quotes doubled), dates as their text, numbers with a decimal point
  // whatever the process's settings say.
  const size_t lv = static_cast<size_t>(level);
  if (joinLeftFields.size() <= lv) joinLeftFields.resize(lv + 1);
  std::vector<TJoinLeftField>& leftFields = joinLeftFields[lv];
  if (leftFields.size() != item->LeftRefFields.size()) {
    leftFields.clear();
    for (size_t i = 0; i < item->LeftRefFields.size(); ++i) {
      TDataSet* left = FindDataSetOf(item->LeftRefTables[i]);
      TField* f = left ? left->FindField(item->LeftRefFields[i]) : nullptr;
      leftFields.push_back({f, IsPlainTextField(f)});
    }
  }
  auto leftValue = [&](size_t i, bool& isString) -> AnsiString {
    TField* f = leftFields[i].field;
    if (!f || f->IsNull()) return AnsiString();
    switch (f->DataType()) {
      case ftDate: case ftTime: case ftDateTime:
        isString = true;
        return f->AsString();
      default:
        break;
    }
    switch (FieldExprType(f->DataType())) {
      case ttString: isString = true; return f->AsString();
      case ttInteger: return IntToStr(f->AsInteger());
      case ttBoolean: return f->AsBoolean() ? "True" : "False";
      case ttFloat: {
        char buffer[64];
        auto r = std::to_chars(buffer, buffer + sizeof buffer, f->AsFloat());
        return AnsiString(std::string(buffer, r.ptr));
      }
    }
    return AnsiString();
  };
  const bool simple = !item->LeftRefFields.empty() &&
                      item->LeftRefFields.size() == item->RightRefFields.size() &&
                      std::all_of(item->AndOr.begin(), item->AndOr.end(), [](int v) { return v == 0; });
  // A level the host walks by key: the left row's key bytes go to it
  // as they lie, no filter text is made or switched.
  TField* keyField = JoinKeyField(level);
  int keyWalk = -1;
  char bytes[520];
  std::string_view key;
  bool compareKey = false;
  if (keyField != nullptr) {
    TField* left = leftFields[0].field;
    const size_t size = static_cast<size_t>(std::max(left->DataSize(), 0));
    std::memset(bytes, 0, size + 1);
    const bool null = !left->GetData(bytes);
    key = std::string_view(bytes, null ? 0 : strnlen(bytes, size));
    keyWalk = q.OnJoinKeyFirst(q.Self(), right, keyField, key, null);
    if (keyWalk >= 0) joinKeyWalked[lv] = 1;
    compareKey = keyWalk >= 0 && joinKeyCompared[lv];
  }
  // The ON's verdict on a candidate, read as CompareText reads it: the
  // right field's bytes up to its first zero, a null never equal.
  char rightBytes[520];
  auto keyMatches = [&] {
    const size_t size = static_cast<size_t>(std::max(keyField->DataSize(), 0));
    if (size + 1 > sizeof rightBytes) return item->Resolver->Expression()->AsBoolean();
    std::memset(rightBytes, 0, size + 1);
    if (!keyField->GetData(rightBytes)) return false;
    return strnlen(rightBytes, size) == key.size() && std::memcmp(rightBytes, key.data(), key.size()) == 0;
  };
  if (keyWalk >= 0) {
    // walked below
  } else if (simple && q.JoinOptimizeMethod == omSetRange && q.OnIndexNeededFor && q.OnSetRange &&
      q.OnCancelRange) {
    AnsiString names, values;
    for (size_t i = 0; i < item->RightRefFields.size(); ++i) {
      bool isString = false;
      names += (i ? ";" : "") + item->RightRefFields[i];
      values += (i ? ";" : "") + leftValue(i, isString);
    }
    bool accept = false;
    q.OnIndexNeededFor(q.Self(), right, names, true, true, accept);
    if (accept) {
      q.OnSetRange(q.Self(), item->RelOperators.empty() ? 0 : item->RelOperators[0], right, names,
                   values, values, true);
      rangeSet = true;
    }
  } else if (simple && q.JoinOptimizeMethod == omSetFilter && q.OnSetFilter) {
    static const char* const kOps[] = {"=", ">", ">=", "<", "<=", "<>"};
    // Built once per left row into the level's own text (a deeper level
    // has its own, so the recursion below never touches this one).
    AnsiString& filter = joinFilterTexts[lv];
    auto appendHead = [&](size_t i, AnsiString& out) {
      int op = i < item->RelOperators.size() ? item->RelOperators[i] : 0;
      if (op < 0 || op > 5) op = 0;
      out += item->RightRefFields[i];
      out += ' ';
      out += kOps[op];
      out += ' ';
    };
    AnsiString& head = joinFilterHeads[lv];
    if (head.empty()) appendHead(0, head);
    filter = head;
    for (size_t i = 0; i < item->RightRefFields.size(); ++i) {
      if (i) {
        filter += " AND ";
        appendHead(i, filter);
      }
      if (leftFields[i].plainText && AppendTextLiteral(leftFields[i].field, filter)) continue;
      bool isString = false;
      AnsiString v = leftValue(i, isString);
      filter += isString ? QuotedLiteral(v) : (v.empty() ? AnsiString("NULL") : v);
    }
    bool handled = false;
    q.OnSetFilter(q.Self(), right, filter, true, handled);
    filterSet = handled;
    // Handled or not, the host has left the table as this left row wants it.
    if (q.KeepsJoinFilters && s.StatementKind == skSelect && lv < joinFilterKept.size())
      joinFilterKept[lv] = handled ? 1 : 0;
  }
  struct Undo {
    TSqlRun& r;
    TDataSet* ds;
    int level;
    bool& range;
    bool& filter;
    ~Undo() noexcept(false) {
      if (range && r.q.OnCancelRange) r.q.OnCancelRange(r.q.Self(), ds, true);
      const size_t lv = static_cast<size_t>(level);
      const bool kept = lv < r.joinFilterKept.size() && r.joinFilterKept[lv];
      if (filter && !kept && r.q.OnCancelFilter) r.q.OnCancelFilter(r.q.Self(), ds, true);
    }
  } undo{*this, right, level, rangeSet, filterSet};

  int matched = 0;
  const bool markMatches = IsRightOuterJoin(item->JoinKind);
  // A read the host holds across left rows goes once past its bound, also
  // while one left row walks many partners.
  int sinceYield = 0;
  TScopeExit yieldAfterRow([this] {
    if (q.OnYieldReads) q.OnYieldReads(q.Self(), false);
  });
  // A step past the right table's last row would only find its end.
  const auto& walkEnds = q.OnJoinWalkEnds;
  if (keyWalk < 0) right->First();
  while (keyWalk < 0 ? !right->Eof() : keyWalk > 0) {
    if (++sinceYield == 256) {
      sinceYield = 0;
      if (q.OnYieldReads) q.OnYieldReads(q.Self(), false);
    }
    if (compareKey ? keyMatches() : item->Resolver->Expression()->AsBoolean()) {
      if (markMatches) {
        TBookmark b = right->GetBookmark();
        rightMatched[static_cast<size_t>(level)].insert(std::string(b ? b : "", b ? right->BookmarkSize() : 0));
        TDataSet::FreeBookmark(b);
      }
      if (last) {
        ++matched;
        if (whereFirst || WhereMatches()) AddResultRow();
      } else {
        TBookmarkKeeper keep(right);
        matched += JoinLevel(level + 1);
      }
    }
    if (keyWalk >= 0) {
      keyWalk = q.OnJoinKeyNext(q.Self(), right) ? 1 : 0;
      continue;
    }
    if (walkEnds && walkEnds(q.Self(), right)) break;
    right->Next();
  }
  if (IsLeftOuterJoin(item->JoinKind) && matched == 0) {
    // No partner: one row with the right table, and every table joined
    // after it, read as NULL.
    std::vector<TDataSet*>& nulls = q.NullDataSets;
    const size_t before = nulls.size();
    for (int l = level; l < s.JoinList.Count(); ++l) {
      TDataSet* d = s.JoinList[l]->RightDataSet;
      if (std::find(nulls.begin(), nulls.end(), d) == nulls.end()) nulls.push_back(d);
    }
    TScopeExit restore([&nulls, before] { nulls.resize(before); });
    if (whereFirst || WhereMatches()) AddResultRow();
    matched = 1;
  }
  return matched;
}

void TSqlRun::AddUnmatchedRightRows() {
  for (int level = 0; level < s.JoinList.Count(); ++level) {
    TJoinOnItem* item = s.JoinList[level];
    if (!IsRightOuterJoin(item->JoinKind)) continue;
    TDataSet* right = item->RightDataSet;
    std::vector<TDataSet*>& nulls = q.NullDataSets;
    const size_t before = nulls.size();
    TScopeExit restore([&nulls, before] { nulls.resize(before); });
    for (int t = 0; t < s.TableList.Count(); ++t) {
      TDataSet* d = s.TableList[t]->DataSet;
      if (d != right && std::find(nulls.begin(), nulls.end(), d) == nulls.end()) nulls.push_back(d);
    }
    const std::set<std::string>& matched = rightMatched[static_cast<size_t>(level)];
    for (right->First(); !right->Eof(); right->Next()) {
      TBookmark b = right->GetBookmark();
      const bool met = matched.count(std::string(b ? b : "", b ? right->BookmarkSize() : 0)) > 0;
      TDataSet::FreeBookmark(b);
      if (!met && WhereMatches()) AddResultRow();
    }
  }
}

// A level is walked by key when its ON is a single equality of two text
// fields, left and right, read as their bytes (AppendTextLiteral's field,
// whose value the filter would quote), on a SELECT whose host keeps join
// filters; a RIGHT or FULL join, which marks its right rows, filters.
// The ON still judges every candidate, so the rows are the filter's.
TField* TSqlRun::JoinKeyField(int level) {
  const size_t lv = static_cast<size_t>(level);
  if (lv >= joinKeyPlanned.size()) return nullptr;
  if (joinKeyPlanned[lv]) return joinKeyFields[lv];
  joinKeyPlanned[lv] = 1;
  TJoinOnItem* item = s.JoinList[level];
  if (!q.OnJoinKeyFirst || !q.OnJoinKeyNext || !q.KeepsJoinFilters || s.StatementKind != skSelect ||
      q.JoinOptimizeMethod != omSetFilter || !q.OnSetFilter || IsRightOuterJoin(item->JoinKind))
    return nullptr;
  if (item->LeftRefFields.size() != 1 || item->RightRefFields.size() != 1 || !item->AndOr.empty() ||
      item->RelOperators.size() != 1 || item->RelOperators[0] != roEq || item->RightRefTables.size() != 1)
    return nullptr;
  const std::vector<TJoinLeftField>& leftFields = joinLeftFields[lv];
  if (leftFields.size() != 1 || !leftFields[0].plainText) return nullptr;
  TField* left = leftFields[0].field;
  if (left->DataSet() == item->RightDataSet || left->DataSize() + 1 > 520) return nullptr;
  if (FindDataSetOf(item->RightRefTables[0]) != item->RightDataSet) return nullptr;
  TField* right = item->RightDataSet->FindField(item->RightRefFields[0]);
  if (!IsPlainTextField(right)) return nullptr;
  joinKeyFields[lv] = right;
  auto* on = item->Resolver ? dynamic_cast<TRelationalOp*>(item->Resolver->Expression()) : nullptr;
  if (on != nullptr && on->Op() == opEq && on->ComparesPlainTexts()) {
    auto* a = dynamic_cast<TFieldExpr*>(on->Left());
    auto* b = dynamic_cast<TFieldExpr*>(on->Right());
    if (a != nullptr && b != nullptr && !item->Resolver->MaxWidthMode &&
        ((a->Field() == left && b->Field() == right) || (a->Field() == right && b->Field() == left)))
      joinKeyCompared[lv] = 1;
  }
  return right;
}

void TSqlRun::EndJoinKeyWalks() {
  for (size_t lv = 0; lv < joinKeyWalked.size(); ++lv) {
    if (!joinKeyWalked[lv]) continue;
    joinKeyWalked[lv] = 0;
    if (q.OnJoinKeysEnd && lv < static_cast<size_t>(s.JoinList.Count()))
      q.OnJoinKeysEnd(q.Self(), s.JoinList[static_cast<int>(lv)]->RightDataSet);
  }
}

void TSqlRun::ReleaseJoinFilters() {
  for (size_t lv = 0; lv < joinFilterKept.size(); ++lv) {
    if (!joinFilterKept[lv]) continue;
    joinFilterKept[lv] = 0;
    if (q.OnCancelFilter && lv < static_cast<size_t>(s.JoinList.Count()))
      q.OnCancelFilter(q.Self(), s.JoinList[static_cast<int>(lv)]->RightDataSet, true);
  }
}

TDataSet* TSqlRun::FindDataSetOf(const AnsiString& table) {
  int t = FindTableItem(table);
  return t >= 0 ? s.TableList[t]->DataSet : nullptr;
}

// ---- ordering, DISTINCT, INTO, MaxRecords, MERGE --------------------------------------

void TSqlRun::FillSortRows(TsqSortList& list, const std::vector<int>& columns) {
  TResultSet& rs = *s.resultSet_;
  std::vector<TKeyCopy> keys;
  keys.reserve(columns.size());
  for (size_t k = 0; k < columns.size(); ++k)
    keys.emplace_back(rs.Fields().Items(columns[k]), list.Fields().Items(static_cast<int>(k)));
  std::vector<const TKeyCopy*> texts, others;
  for (const TKeyCopy& key : keys) (key.text ? texts : others).push_back(&key);
  for (int r = 1; r <= rs.GetRecordCount(); ++r) {
    rs.SetRecNo(r);
    list.Insert();
    // The row's source number and its text keys go in together, straight
    // from the result row's bytes: a present column's value up to its first
    // zero byte, then zeros to the key's end (CopyKey's bytes); a null
    // column leaves its key as the new row has it, all zero.
    const char* from = rs.CurrentRow();
    char* row = list.GetActiveBuffer();
    if (from == nullptr || row == nullptr) {
      list.SetSourceRecNo(r);
      for (const TKeyCopy& key : keys) CopyKey(list, key);
      continue;
    }
    const std::int32_t source = r;
    std::memcpy(row, &source, sizeof source);
    for (const TKeyCopy* key : texts) {
      const char* column = from + key->from->Offset();
      std::uint16_t flag;
      std::memcpy(&flag, column, sizeof flag);
      if (flag == 0) continue;
      char* bytes = row + key->to->Offset();
      const size_t size = static_cast<size_t>(key->from->DataSize());
      std::memcpy(bytes, column + kColumnFlagSize, size);
      const size_t used = strnlen(bytes, size);
      std::memset(bytes + used, 0, size + 1 - used);
    }
    list.EndKeyFill();
    for (const TKeyCopy* key : others) CopyKey(list, *key);
  }
}

void TSqlRun::SortRows(TOrderByList& order) {
  TResultSet& rs = *s.resultSet_;
  if (rs.GetRecordCount() == 0 || order.Count() == 0) return;
  auto list = CreateSortList(false);
  std::vector<int> columns;
  for (int i = 0; i < order.Count(); ++i) {
    TsqField* f = rs.Fields().Items(order[i]->ColIndex);
    list->AddField(f->DataType(), f->DataSize(), order[i]->Desc);
    columns.push_back(order[i]->ColIndex);
  }
  if (SortRowsInPlace(*list, columns)) return;
  FillSortRows(*list, columns);
  list->Sort();
  rs.SortWithList(*list);
  s.ColumnList.SortAggregateValues(*list);
}

// A memory result without aggregates, sorted in the ANSI order, is
// ordered by its rows' own column bytes, which the sort list reads where
// they are (TsqSortList::OrderOfRows) instead of taking a copy of each
// key: the same comparisons, in the same order, so the same rows in the
// same places as FillSortRows and Sort give, ties included.  A column's
// value bytes are what its key holds once filled (a text up to its first
// zero byte, a number as it is), so long as a null column's bytes are
// zero, as the list leaves a null's key: a row is made all zero and a
// null is never stored over a value, but a row that shows otherwise
// sends the sort the list's way.  The result then stands on its last
// row, as FillSortRows leaves it.
bool TSqlRun::SortRowsInPlace(TsqSortList& list, const std::vector<int>& columns) {
  auto* rs = dynamic_cast<TMemResultSet*>(s.resultSet_.get());
  if (rs == nullptr || !list.UseAnsiSort() || s.HasAggregates() || rs->GetRecordCount() < 2) return false;
  const std::vector<char*>& rows = rs->Rows();
  std::vector<int> offsets;
  for (int c : columns) offsets.push_back(rs->Fields().Items(c)->Offset() + kColumnFlagSize);
  for (int c : columns) {
    const TsqField* f = rs->Fields().Items(c);
    const size_t size = static_cast<size_t>(f->DataSize());
    for (const char* row : rows) {
      const char* column = row + f->Offset();
      if (column[0] != 0 || column[1] != 0) continue;
      for (size_t b = 0; b < size; ++b)
        if (column[kColumnFlagSize + b] != 0) return false;
    }
  }
  const std::vector<std::uint32_t> order = list.OrderOfRows(std::vector<const char*>(rows.begin(), rows.end()), offsets);
  if (order.empty()) return false;
  rs->Reorder(order);
  rs->SetRecNo(rs->GetRecordCount());
  return true;
}

void TSqlRun::KeepRows(const std::vector<char>& keep) {
  TResultSet& rs = *s.resultSet_;
  const int rows = rs.GetRecordCount();
  int kept = 0;
  for (int r = 0; r < rows; ++r) kept += keep[static_cast<size_t>(r)] ? 1 : 0;
  if (kept == rows) return;
  // Aggregate index i belongs to result row i, before and after.
  if (s.HasAggregates()) s.ColumnList.KeepAggregateRows(keep);
  rs.KeepRows(keep);
}

void TSqlRun::RemoveDuplicates() {
  TResultSet& rs = *s.resultSet_;
  const int rows = rs.GetRecordCount();
  if (rows < 2) return;
  auto list = CreateSortList(false);
  std::vector<int> columns;
  for (int c = 0; c < rs.Fields().Count(); ++c) {
    TsqField* f = rs.Fields().Items(c);
    list->AddField(f->DataType(), f->DataSize(), false);
    columns.push_back(c);
  }
  FillSortRows(*list, columns);
  list->Sort();
  std::vector<char> keep(static_cast<size_t>(rows), 1);
  for (int i = list->GetRecordCount(); i >= 2; --i) {
    if (!list->IsEqual(i, i - 1)) continue;
    list->SetRecNo(i);
    keep[static_cast<size_t>(list->GetSourceRecNo() - 1)] = 0;
  }
  KeepRows(keep);
}

void TSqlRun::CopyIntoTable() {
  if (s.IntoTableName.empty() || !s.resultSet_) return;
  TxDataSets& sets = q.DataSets();
  int index = sets.IndexOfAlias(s.IntoTableName);
  TDataSet* target = index >= 0 ? sets.Items(index)->DataSet() : nullptr;
  if (!target) SqlQueryError(kSqlIntoTableMissing);
  TResultSet& rs = *s.resultSet_;
  TDataSet* source = nullptr;
  for (int c = 0; c < rs.Fields().Count() && !source; ++c)
    if (TField* f = rs.Fields().Items(c)->SourceField()) source = f->DataSet();
  if (!source) return;
  if (!target->Active()) target->Open();
  for (int r = 1; r <= rs.GetRecordCount(); ++r) {
    rs.SetRecNo(r);
    TBookmark mark = BookmarkOfHandle(rs.GetSourceBookmark());
    if (mark) source->GotoBookmark(mark);
    target->Insert();
    try {
      for (int c = 0; c < rs.Fields().Count(); ++c) {
        TField* from = rs.Fields().Items(c)->SourceField();
        if (!from) continue;
        if (TField* to = target->FindField(from->FieldName())) to->Assign(from);
      }
      target->Post();
    } catch (...) {
      target->Cancel();
      throw;
    }
  }
}

void TSqlRun::TrimToMaxRecords() {
  if (!s.resultSet_ || q.MaxRecords <= 0) return;
  TResultSet& rs = *s.resultSet_;
  for (int r = rs.GetRecordCount(); r > q.MaxRecords; --r) {
    rs.SetRecNo(r);
    rs.Delete();
  }
}

void TSqlAnalizer::MergeResults() {
  if (!MergeAnalizer || !resultSet_ || !MergeAnalizer->resultSet_) return;
  TResultSet& to = *resultSet_;
  TResultSet& from = *MergeAnalizer->resultSet_;
  const int n = std::min(to.Fields().Count(), from.Fields().Count());
  TDataSet* fromSource = from.SourceDataSet();
  for (int r = 1; r <= from.GetRecordCount(); ++r) {
    from.SetRecNo(r);
    to.Insert();
    // The row keeps the second statement's source record.
    TBookmark mark = BookmarkOfHandle(from.GetSourceBookmark());
    if (mark && fromSource) {
      fromSource->GotoBookmark(mark);
      to.SetSourceBookmark(AcquireBookmarkHandle(*fromSource));
    }
    for (int c = 0; c < n; ++c) {
      TsqField* src = from.Fields().Items(c);
      if (src->IsNull()) continue;
      to.Fields().Items(c)->SetAsString(src->GetAsString());
    }
  }
}
