// Grouping with aggregates and HAVING, and the TRANSFORM..PIVOT cross
// table.  See SqlExecInt.h.
//
// Aggregate rules (kept as the system has always counted):
//   - a null argument is not skipped: it is read as the column reads it,
//     0 for numbers; so COUNT(x) counts rows whose x is null, AVG divides
//     by every row of the group and MIN/MAX may see the 0;
//   - a GROUP BY over no rows gives no row at all; aggregates without
//     GROUP BY give their one row also then (COUNT 0, the others null);
//   - AVG of an empty count is 0, STDEV of fewer than two rows is 0;
//   - DISTINCT aggregates gather each argument value once per group (a null
//     counts as one value), independently of the other aggregates;
//   - sums are compensated (the running error of each addition is kept
//     beside the sum), and finished values reach their columns as doubles,
//     never through text, so large money sums keep every digit;
//   - groups come back in ascending order of the GROUP BY columns.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "platform/core/AnsiText.h"
#include "platform/core/Exceptions.h"
#include "platform/core/NumFormat.h"
#include "platform/core/ScopeGuards.h"
#include "platform/data/Dataset.h"
#include "sql/BookmarkHandles.h"
#include "sql/SqlExecInt.h"
#include "sql/SqlMessages.h"

namespace {

// A TRANSFORM statement has at most this many TRANSFORM columns.
constexpr int kMaxTransformColumns = 30;

// The typed bytes of a column's current value; nulls have a key of their own.
std::string DistinctKey(TsqField* f) {
  if (f->IsNull()) return std::string(1, 'N');
  std::string key(1, 'V');
  switch (f->DataType()) {
    case ttString: key += f->GetAsString(); break;
    case ttFloat: {
      double v = f->GetAsFloat();
      if (v == 0) v = 0;  // -0 and 0 are one value
      key.append(reinterpret_cast<const char*>(&v), sizeof v);
      break;
    }
    case ttInteger: {
      std::int32_t v = f->GetAsInteger();
      key.append(reinterpret_cast<const char*>(&v), sizeof v);
      break;
    }
    case ttBoolean: key += f->GetAsBoolean() ? 'T' : 'F'; break;
  }
  return key;
}

// The key a column gives a pivot comparer: a null is the empty key of its type.
std::string PivotKey(TsqField* f) {
  std::string key;
  const bool null = f->IsNull();
  switch (f->DataType()) {
    case ttString: key = null ? std::string() : std::string(f->GetAsString()); key += '\0'; break;
    case ttFloat: {
      double v = null ? 0.0 : f->GetAsFloat();
      key.append(reinterpret_cast<const char*>(&v), sizeof v);
      break;
    }
    case ttInteger: {
      std::int32_t v = null ? 0 : f->GetAsInteger();
      key.append(reinterpret_cast<const char*>(&v), sizeof v);
      break;
    }
    case ttBoolean: key += (!null && f->GetAsBoolean()) ? '\1' : '\0'; break;
  }
  return key;
}

}  // namespace

// A finished aggregate value of the group being written.
class TAggregateSlotExpr : public TExpression {
 public:
  explicit TAggregateSlotExpr(const double* slot) : slot_(slot) {}
  double AsFloat() override { return *slot_; }
  TExprType ExprType() override { return ttFloat; }

 private:
  const double* slot_;
};

TExpressionPtr AggregateSlotNode(TSqlRun* run, int n) {
  if (!run || n < 0 || n >= static_cast<int>(run->aggSlots.size())) return nullptr;
  return std::make_unique<TAggregateSlotExpr>(&run->aggSlots[static_cast<size_t>(n)]);
}

// Field references beside aggregates (HAVING dept <> '02') read the main
// table: it is put on the group's row first.
void TSqlRun::PositionSource() {
  TBookmark mark = BookmarkOfHandle(s.resultSet_->GetSourceBookmark());
  if (mark && s.MainDataSet->BookmarkValid(mark)) s.MainDataSet->GotoBookmark(mark);
}

double TSqlRun::FinishedValue(TAggregateItem* a, int g) {
  TAggSparseList& v = *a->Values;
  const int count = v.GetCount(g);
  switch (a->Kind) {
    case akSum: return v.GetValue(g) + v.GetSecondValue(g);
    case akAvg: return count < 1 ? 0.0 : (v.GetValue(g) + v.GetSecondValue(g)) / count;
    case akStdev: {
      if (count < 2) return 0.0;
      double sum = v.GetValue(g);
      double d = v.GetSecondValue(g) - sum * sum / count;
      if (d < 0) d = 0;
      return std::sqrt(d / (count - 1));
    }
    case akCount: return count;
    default: return v.GetValue(g);
  }
}

AnsiString TSqlRun::AggregateText(TColumnItem* column, int) {
  AnsiString text = column->ColumnExpr;
  for (int n = 0; n < column->AggregateList.Count(); ++n)
    text = ReplaceAll(text, "{Aggregate " + IntToStr(n) + "}", "[#AGG].[" + IntToStr(n) + "]");
  return text;
}

void TSqlRun::GroupRows() {
  TResultSet& rs = *s.resultSet_;
  const int rows = rs.GetRecordCount();
  if (s.GroupByList.Count() == 0 && !s.HasAggregates()) return;
  if (rows == 0) {
    if (s.GroupByList.Count() == 0) AggregateOverNoRows();
    return;
  }

  auto list = CreateSortList(false);
  std::vector<int> keyColumns;
  for (int i = 0; i < s.GroupByList.Count(); ++i) {
    TsqField* f = rs.Fields().Items(s.GroupByList[i]->ColIndex);
    list->AddField(f->DataType(), f->DataSize(), false);
    keyColumns.push_back(s.GroupByList[i]->ColIndex);
  }
  if (!streamed) {
    FillSortRows(*list, keyColumns);
    list->Sort();
  }

  std::vector<TAggregateItem*> aggregates;
  for (int c = 0; c < s.ColumnList.Count(); ++c)
    for (int a = 0; a < s.ColumnList[c]->AggregateList.Count(); ++a)
      aggregates.push_back(s.ColumnList[c]->AggregateList[a]);
  for (TAggregateItem* a : aggregates) a->Values->Clear();
  std::vector<std::set<std::pair<int, std::string>>> distinct(aggregates.size());

  // One sweep over the rows in group order; a group's values live at the
  // result row of its first member (its leader).  A group is accumulated in
  // locals, in the same order of operations, and stored when it ends.
  std::vector<TAggAccumulator> acc(aggregates.size());
  std::vector<TsqField*> valueFields;
  for (TAggregateItem* a : aggregates) valueFields.push_back(rs.Fields().Items(a->ValueColumnIndex));
  auto store = [&](int g) {
    for (size_t k = 0; k < aggregates.size(); ++k) {
      TAggAccumulator& t = acc[k];
      if (t.count > 0) {
        TAggSparseList& v = *aggregates[k]->Values;
        v.SetValue(g, t.value);
        v.SetSecondValue(g, t.second);
        v.SetCount(g, t.count);
      }
      t = TAggAccumulator();
    }
  };
  std::vector<int> leaders;
  if (streamed) {
    // The scan accumulated its groups already (StreamAggregateRow): each
    // result row leads one, in the order the groups were met.
    const size_t n = aggregates.size();
    PAYROLL_ASSERT(streamAcc.size() >= static_cast<size_t>(rows) * n, "A streamed group has no accumulators");
    for (int g = 1; g <= rows; ++g) {
      const auto from = streamAcc.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(g - 1) * n);
      std::copy(from, from + static_cast<std::ptrdiff_t>(n), acc.begin());
      store(g);
      leaders.push_back(g);
    }
  }
  int leaderIndex = 0;
  for (int r = 1; r <= rows && !streamed; ++r) {
    list->SetRecNo(r);
    const int source = list->GetSourceRecNo();
    if (r == 1 || !list->IsEqual(leaderIndex, r)) {
      if (!leaders.empty()) store(leaders.back());
      leaderIndex = r;
      leaders.push_back(source);
    }
    const int g = leaders.back();
    rs.SetRecNo(source);
    for (size_t k = 0; k < aggregates.size(); ++k) {
      TAggregateItem* a = aggregates[k];
      TsqField* value = valueFields[k];
      if (a->IsDistinct && !distinct[k].insert({g, DistinctKey(value)}).second) continue;
      acc[k].Add(a->Kind, a->Kind == akCount ? 0.0 : value->GetAsFloat());
    }
  }
  if (!leaders.empty() && !streamed) store(leaders.back());
  list.reset();

  // Finished values into the aggregate columns of each leader.
  for (int c = 0; c < s.ColumnList.Count(); ++c) {
    TColumnItem* col = s.ColumnList[c];
    if (c == s.HavingColumn || col->AggregateList.Count() == 0) continue;
    aggSlots.assign(static_cast<size_t>(col->AggregateList.Count()), 0.0);
    TMainExpr resolver(&s, s.MainDataSet);
    resolver.ParseExpression(AggregateText(col, 0));
    TsqField* field = rs.Fields().Items(c);
    const bool readsFields = resolver.FieldRefCount > 0;
    for (int g : leaders) {
      rs.SetRecNo(g);
      if (readsFields) PositionSource();
      for (int a = 0; a < col->AggregateList.Count(); ++a)
        aggSlots[static_cast<size_t>(a)] = FinishedValue(col->AggregateList[a], g);
      TExpression* e = resolver.Expression();
      if (!e->IsNull()) StoreValue(field, e);
    }
  }

  std::vector<char> keep(static_cast<size_t>(rows), 0);
  for (int g : leaders) keep[static_cast<size_t>(g - 1)] = 1;
  KeepRows(keep);

  if (s.HavingColumn >= 0 && s.HavingColumn < s.ColumnList.Count()) {
    TColumnItem* having = s.ColumnList[s.HavingColumn];
    aggSlots.assign(static_cast<size_t>(having->AggregateList.Count()), 0.0);
    TMainExpr resolver(&s, s.MainDataSet);
    resolver.ParseExpression(AggregateText(having, 0));
    if (!resolver.Expression() || resolver.Expression()->ExprType() != ttBoolean)
      SqlQueryError(kSqlNotBoolean);
    const int groups = rs.GetRecordCount();
    const bool readsFields = resolver.FieldRefCount > 0;
    std::vector<char> pass(static_cast<size_t>(groups), 1);
    for (int i = 1; i <= groups; ++i) {
      rs.SetRecNo(i);
      if (readsFields) PositionSource();
      for (int a = 0; a < having->AggregateList.Count(); ++a)
        aggSlots[static_cast<size_t>(a)] = FinishedValue(having->AggregateList[a], i);
      pass[static_cast<size_t>(i - 1)] = resolver.Expression()->AsBoolean() ? 1 : 0;
    }
    KeepRows(pass);
  }
  SortRows(s.GroupByList);
}

// Aggregates without GROUP BY make one row, also over no rows: there each
// COUNT is 0 and every other aggregate null, and so is every column that
// reads one of them or a field (there is no row to read); a column reading
// neither (a constant, an expression of constants) keeps its value.
// (HAVING needs a GROUP BY.)
void TSqlRun::AggregateOverNoRows() {
  TResultSet& rs = *s.resultSet_;
  rs.Insert();
  auto countsOnly = [](TColumnItem* col) {
    for (int a = 0; a < col->AggregateList.Count(); ++a)
      if (col->AggregateList[a]->Kind != akCount) return false;
    return true;
  };
  for (int c = 0; c < s.ColumnList.Count(); ++c) {
    TColumnItem* col = s.ColumnList[c];
    if (col->AggregateList.Count() == 0) {
      if (col->Hidden || !col->SubQueryList.empty() || !col->Resolver) continue;
      TExpression* e = col->Resolver->Expression();
      if (col->Resolver->FieldRefCount == 0 && e && !e->IsNull()) StoreValue(rs.Fields().Items(c), e);
      continue;
    }
    if (!countsOnly(col)) continue;
    aggSlots.assign(static_cast<size_t>(col->AggregateList.Count()), 0.0);
    TMainExpr resolver(&s, s.MainDataSet);
    resolver.ParseExpression(AggregateText(col, 0));
    TExpression* e = resolver.Expression();
    if (resolver.FieldRefCount == 0 && e && !e->IsNull()) StoreValue(rs.Fields().Items(c), e);
  }
}

// ---- TRANSFORM..PIVOT ----------------------------------------------------------------

void TSqlRun::PlanTransform() {
  if (s.TransformColumnList.Count() > kMaxTransformColumns)
    throw ESqlQueryError(Format("TRANSFORM allows at most %d columns, the statement has %d",
                                {kMaxTransformColumns, s.TransformColumnList.Count()}));
  if (s.ColumnList.Count() < s.GroupByList.Count()) SqlQueryError(kSqlGroupColumnCount);
  for (int i = 0; i < s.GroupByList.Count(); ++i)
    if (s.GroupByList[i]->ColIndex != i) SqlQueryError(kSqlGroupColumnOrder);
  if (s.OrderByList.Count() > 0) {
    if (s.ColumnList.Count() < s.OrderByList.Count()) SqlQueryError(kSqlOrderColumnCount);
    for (int i = 0; i < s.OrderByList.Count(); ++i)
      if (s.OrderByList[i]->ColIndex != i) SqlQueryError(kSqlOrderColumnOrder);
  }
  pivotColumnIndex = s.ColumnList.Count();
  selectColumnCount = pivotColumnIndex;
  pivotKeyCount = s.GroupByList.Count() + 1;
  const bool hadAggregates = s.HasAggregates();
  TColumnItem* pivot = s.ColumnList.Add();
  pivot->ColumnExpr = Qualify(Clean(s.PivotText), pivotColumnIndex);
  pivot->ColumnName = pivot->ColumnExpr;
  pivot->CastType = 0;
  pivot->CastLen = 1;
  if (!hadAggregates) {
    s.GroupByList.Add()->ColIndex = pivotColumnIndex;
    if (s.OrderByList.Count() > 0) s.OrderByList.Add()->ColIndex = pivotColumnIndex;
  }
  for (int i = 0; i < s.TransformColumnList.Count(); ++i) {
    TColumnItem* from = s.TransformColumnList[i];
    TColumnItem* to = s.ColumnList.Add();
    const int index = s.ColumnList.Count() - 1;
    to->ColumnExpr = Qualify(Clean(from->ColumnExpr), index);
    to->ColumnName = from->ColumnName.empty() ? to->ColumnExpr : from->ColumnName;
    to->IsAsExplicit = from->IsAsExplicit;
    to->Hidden = from->Hidden;
    to->CastType = from->CastType;
    to->CastLen = from->CastLen;
    to->AggregateList.Assign(from->AggregateList);
    for (int a = 0; a < to->AggregateList.Count(); ++a)
      to->AggregateList[a]->AggregateStr = Qualify(Clean(to->AggregateList[a]->AggregateStr), index);
  }
}

void TSqlRun::PrepareTransform() {
  TResultSet& scanned = *s.resultSet_;
  auto grouped = std::make_unique<TMemResultSet>();
  for (int c = 0; c < scanned.Fields().Count(); ++c) {
    TsqField* f = scanned.Fields().Items(c);
    grouped->AddField(f->FieldName(), f->FieldName(), f->UseDisplayLabel(), f->CastLength(),
                      f->CastType(), f->ColumnFlag(), f->SourceField(), f->DataSize(),
                      f->DataType());
  }
  // Values are copied in their own type, so that nothing is lost to text.
  for (int r = 1; r <= scanned.GetRecordCount(); ++r) {
    scanned.SetRecNo(r);
    grouped->Insert();
    for (int c = 0; c < scanned.Fields().Count(); ++c) {
      TsqField* f = scanned.Fields().Items(c);
      if (f->IsNull()) continue;
      TsqField* to = grouped->Fields().Items(c);
      switch (f->DataType()) {
        case ttString: to->SetAsString(f->GetAsString()); break;
        case ttFloat: to->SetAsFloat(f->GetAsFloat()); break;
        case ttInteger: to->SetAsInteger(f->GetAsInteger()); break;
        case ttBoolean: to->SetAsBoolean(f->GetAsBoolean()); break;
      }
    }
  }
  {
    std::unique_ptr<TResultSet> mine = std::move(s.resultSet_);
    s.resultSet_ = std::move(grouped);
    TScopeExit back([&] {
      pivotGroupedSet = std::move(s.resultSet_);
      s.resultSet_ = std::move(mine);
    });
    GroupRows();
    SortRows(s.OrderByList);
  }
  s.GroupByList.Add()->ColIndex = pivotColumnIndex;
  SortRows(s.GroupByList);
}

namespace {

// One output row's cells of one pivot value: an aggregate per transform
// column over the scanned rows of that value.  A cell with a null value
// among its rows stays null.
class TPivotCells {
 public:
  struct TCell {
    TAggregateKind kind;
    int valueColumn;  // in the scanned rows
  };
  explicit TPivotCells(std::vector<TCell> cells)
      : cells_(std::move(cells)),
        sum_(cells_.size()),
        squares_(cells_.size()),
        mins_(cells_.size()),
        maxs_(cells_.size()),
        counts_(cells_.size()),
        nulls_(cells_.size()) {}
  const TCell& Cell(size_t j) const { return cells_[j]; }

  // Starts the cells of another pivot value; firstField: the result field
  // of its first cell, or -1 for a value that has no result columns.
  void Start(int firstField) {
    firstField_ = firstField;
    std::fill(sum_.begin(), sum_.end(), 0.0);
    std::fill(squares_.begin(), squares_.end(), 0.0);
    std::fill(counts_.begin(), counts_.end(), 0);
    std::fill(nulls_.begin(), nulls_.end(), 0);
  }
  // Adds the scanned row the result set stands on.
  void Accumulate(TResultSet& scanned) {
    for (size_t u = 0; u < cells_.size(); ++u) {
      const TCell& c = cells_[u];
      if (c.kind == akCount) {
        sum_[u] += 1;
        continue;
      }
      TsqField* v = scanned.Fields().Items(c.valueColumn);
      if (v->IsNull()) nulls_[u] = 1;
      const double x = v->GetAsFloat();
      sum_[u] += x;
      squares_[u] += x * x;
      mins_[u] = counts_[u] == 0 ? x : std::min(mins_[u], x);
      maxs_[u] = counts_[u] == 0 ? x : std::max(maxs_[u], x);
      ++counts_[u];
    }
  }
  // Writes the finished values into the cross row being built.
  void Finish(TResultSet& cross) const {
    if (firstField_ < 0) return;
    for (size_t u = 0; u < cells_.size(); ++u) {
      if (nulls_[u]) continue;
      double value = 0;
      switch (cells_[u].kind) {
        case akSum: case akCount: value = sum_[u]; break;
        case akAvg: value = counts_[u] < 1 ? 0 : sum_[u] / counts_[u]; break;
        case akStdev: {
          if (counts_[u] < 2) break;
          double d = squares_[u] - sum_[u] * sum_[u] / counts_[u];
          value = std::sqrt((d < 0 ? 0 : d) / (counts_[u] - 1));
          break;
        }
        case akMin: value = mins_[u]; break;
        case akMax: value = maxs_[u]; break;
      }
      cross.Fields().Items(firstField_ + static_cast<int>(u))->SetAsFloat(value);
    }
  }

 private:
  std::vector<TCell> cells_;
  std::vector<double> sum_, squares_, mins_, maxs_;
  std::vector<int> counts_;
  std::vector<char> nulls_;
  int firstField_ = -1;
};

}  // namespace

// Pivot values: from the IN subquery, derived from the rows (sorted,
// without case), or the IN list.
std::vector<AnsiString> TSqlRun::PivotValues() {
  std::vector<AnsiString> values;
  if (s.IsSubqueryInSet && !s.SubQueryList.empty()) {
    TResultSet* sub = s.SubQueryList.back()->ResultSet();
    for (int r = 1; sub && r <= sub->GetRecordCount(); ++r) {
      sub->SetRecNo(r);
      values.push_back(sub->Fields().Items(0)->IsNull() ? AnsiString()
                                                          : sub->Fields().Items(0)->GetAsString());
    }
  } else if (s.PivotInList.empty()) {
    TResultSet& scanned = *s.resultSet_;
    TsqField* p = scanned.Fields().Items(pivotColumnIndex);
    for (int r = 1; r <= scanned.GetRecordCount(); ++r) {
      scanned.SetRecNo(r);
      AnsiString v = p->IsNull() ? AnsiString() : p->GetAsString();
      bool known = false;
      for (const AnsiString& x : values) known = known || AnsiSameText(x, v);
      if (!known) values.push_back(v);
    }
    std::sort(values.begin(), values.end(),
              [](const AnsiString& a, const AnsiString& b) { return AnsiCompareText(a, b) < 0; });
  } else {
    values = s.PivotInList;
  }
  return values;
}

// The cross table: the grouped rows' header columns, then per pivot value
// one column per transform column.  The scanned rows come sorted by the
// row keys and the pivot column; each run of one pivot value fills the
// cells of that value in the row of its row key.
void TSqlRun::TransformPivot() {
  if (s.PivotText.empty() || !s.resultSet_ || s.resultSet_->GetRecordCount() == 0) return;
  TResultSet& scanned = *s.resultSet_;
  TResultSet& grouped = *pivotGroupedSet;
  const int headers = selectColumnCount;
  const int k = s.TransformColumnList.Count();

  auto cross = std::make_unique<TMemResultSet>();
  for (int c = 0; c < headers; ++c) {
    TsqField* f = grouped.Fields().Items(c);
    cross->AddField(f->FieldName(), f->FieldName(), f->UseDisplayLabel(), f->CastLength(),
                    f->CastType(), f->ColumnFlag(), f->SourceField(), f->DataSize(), f->DataType());
  }
  const std::vector<AnsiString> values = PivotValues();
  std::vector<TPivotCells::TCell> cellList;
  for (int j = 0; j < k; ++j) {
    TColumnItem* col = s.ColumnList[pivotColumnIndex + 1 + j];
    if (col->AggregateList.Count() == 0)
      throw EListError(Format("List index out of bounds (%d)", {0}));
    cellList.push_back({col->AggregateList[0]->Kind, col->AggregateList[0]->ValueColumnIndex});
  }
  TPivotCells cells(std::move(cellList));
  for (const AnsiString& v : values)
    for (int j = 0; j < k; ++j) {
      TColumnItem* col = s.ColumnList[pivotColumnIndex + 1 + j];
      cross->AddField(v, v, false, col->CastLen, col->CastType, 1, nullptr, 0,
                      cells.Cell(static_cast<size_t>(j)).kind == akCount ? ttInteger : ttFloat);
    }

  auto key = [&](int count) {
    std::string text;
    for (int c = 0; c < count; ++c) text += PivotKey(scanned.Fields().Items(c));
    return text;
  };
  auto pivotText = [&]() {
    TsqField* p = scanned.Fields().Items(pivotColumnIndex);
    return p->IsNull() ? AnsiString() : p->GetAsString();
  };
  int counter = 0;
  auto newRow = [&]() {
    grouped.SetRecNo(counter + 1);
    ++counter;
    cross->Insert();
    for (int c = 0; c < headers; ++c) {
      TsqField* f = grouped.Fields().Items(c);
      if (!f->IsNull()) cross->Fields().Items(c)->SetAsString(f->GetAsString());
    }
  };
  auto startCell = [&](const AnsiString& t) {
    int p = -1;
    for (size_t i = 0; i < values.size() && p < 0; ++i)
      if (AnsiSameText(values[i], t)) p = static_cast<int>(i);
    cells.Start(p < 0 ? -1 : headers + p * k);
    cells.Accumulate(scanned);
  };

  scanned.SetRecNo(1);
  std::string cellKey = key(pivotKeyCount), rowKey = key(pivotKeyCount - 1);
  AnsiString current = pivotText();
  newRow();
  startCell(current);
  for (int r = 2; r <= scanned.GetRecordCount(); ++r) {
    scanned.SetRecNo(r);
    std::string nextCell = key(pivotKeyCount);
    if (nextCell != cellKey) {
      cells.Finish(*cross);
      std::string nextRow = key(pivotKeyCount - 1);
      if (nextRow == rowKey)
        ++counter;
      else
        newRow();
      cellKey = nextCell;
      rowKey = nextRow;
      current = pivotText();
      startCell(current);
      continue;
    }
    AnsiString t = pivotText();
    if (t == current) {
      cells.Accumulate(scanned);
    } else {
      cells.Finish(*cross);
      current = t;
      startCell(current);
    }
  }
  cells.Finish(*cross);
  s.resultSet_ = std::move(cross);
  pivotGroupedSet.reset();
}
