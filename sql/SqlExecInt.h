// The working state of one statement run, shared by the executor's units
// (SqlExecute.cpp: phases, scan, result rows, ordering; SqlPlan.cpp:
// planning, qualifying, joins, subquery conditions; SqlGroup.cpp: grouping
// and TRANSFORM..PIVOT; SqlChange.cpp: UPDATE, DELETE, INSERT and the
// definition statements).  Internal to sql/.
//
// Texts.  The grammar leaves field references as markers \f"name"; the
// planner rewrites them into references ALIAS.FIELD of the expression
// language (a name that is no plain word is bracketed), always through the
// FROM item's alias, so that two FROM items over one table stay apart.
// Values from subqueries never enter a text: "(subquery n)" becomes the
// reference [#SUB].[n] and "{Subquery n}" of column c becomes [#COLc].[n],
// which the analizer's scope answers with nodes reading the subquery's
// current result row; likewise "{Aggregate n}" becomes [#AGG].[n], a node
// over the run's slot of the group's finished value.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/AnsiString.h"
#include "sql/MainExpr.h"
#include "sql/ResultSet.h"
#include "sql/SortList.h"
#include "sql/SqlModel.h"
#include "sql/SqlQueryHost.h"

// The running value of one aggregate over one group, in the order of
// operations of the rows added (compensated sums).
// Inline: a streamed aggregate adds every passing row.
struct TAggAccumulator {
  double value = 0, second = 0;
  int count = 0;
  void Add(TAggregateKind kind, double x) {
    switch (kind) {
      case akSum:
      case akAvg: AddCompensated(value, second, x); break;
      case akStdev:
        value += x;
        second += x * x;
        break;
      case akMin: value = count == 0 ? x : std::min(value, x); break;
      case akMax: value = count == 0 ? x : std::max(value, x); break;
      default: break;
    }
    ++count;
  }
  // Neumaier's compensated addition: value + second is the exact running
  // total rounded once at the end.
  static void AddCompensated(double& value, double& second, double x) {
    const double t = value + x;
    if (std::fabs(value) >= std::fabs(x))
      second += (value - t) + x;
    else
      second += (x - t) + value;
    value = t;
  }
  // Add(kind, values[r * stride]) for r in [0, rows), in that order; a sum
  // keeps its two parts in registers over the run.
  void AddRun(TAggregateKind kind, const double* values, size_t stride, size_t rows) {
    if (kind != akSum && kind != akAvg) {
      for (size_t r = 0; r < rows; ++r) Add(kind, values[r * stride]);
      return;
    }
    double v = value, s = second;
    for (size_t r = 0; r < rows; ++r) AddCompensated(v, s, values[r * stride]);
    value = v;
    second = s;
    count += static_cast<int>(rows);
  }
};

// Bookmarks of the rows a change will visit, freed with the list.
struct TBookmarkList {
  std::vector<TBookmark> list;
  TBookmarkList() = default;
  TBookmarkList(const TBookmarkList&) = delete;
  TBookmarkList& operator=(const TBookmarkList&) = delete;
  ~TBookmarkList() {
    for (TBookmark b : list) TDataSet::FreeBookmark(b);
  }
};

class TSqlRun {
 public:
  explicit TSqlRun(TSqlAnalizer& statement);
  ~TSqlRun();
  TSqlRun(const TSqlRun&) = delete;
  TSqlRun& operator=(const TSqlRun&) = delete;

  // The executor proper; also run for every sub-analizer.
  void DoExecute();

  TSqlAnalizer& s;
  TSqlQueryHost& q;

  // ---- planning (SqlPlan.cpp) ---------------------------------------------------
  bool PlanStatement();
  // Its steps, in order.
  void PlanDerivedTable();
  void BindTables();
  void QualifyColumns();
  void ExpandStars();
  void CheckSubqueries();
  void PlanWhere();
  void PlanWherePushDown();
  void PlanRangeCandidates();
  // Rewrites the markers of text into qualified references; raises 65105
  // for a name no FROM table has.  selfColumn: the column whose text this
  // is (its own alias is not expanded).
  AnsiString Qualify(const AnsiString& text, int selfColumn = -1, int depth = 0);
  // The FROM item a qualifier names (alias first, then table name), or -1.
  int FindTableItem(const AnsiString& qualifier) const;
  // The FROM item and field a marker's name resolves to; -1 when none.
  int ResolveName(const AnsiString& name, AnsiString& field) const;
  AnsiString Clean(const AnsiString& text);
  // Raises when a subquery's qualified name reads a table of a statement
  // around it (no alias of the subquery's own FROM).
  void RefuseOuterReference(const AnsiString& name) const;
  void PlanImplicitJoins();
  void PlanExplicitJoins();
  void ResolveOrderItems(TOrderByList& list, bool groupBy);
  void PlanTransform();

  // ---- scanning (SqlExecute.cpp) -------------------------------------------------
  void PrepareColumns();
  void AddResultColumns();
  // True when the result cannot show the order of the main table's walk.
  bool ScanOrderUnseen();
  // An UPDATE that cannot show the order in which it reaches its rows.
  bool ChangeOrderUnseen();
  void MainScan();
  void PrepareSetExpressions();
  void ChooseRangeOrIndex();
  void ScanMainTable();
  // An UPDATE's changes leave every row in place in the main walk (the
  // host says so, OnChangeKeepsOrder).
  bool ChangesKeepOrder();
  void AddResultRow();
  // Aggregates over one table, each a number: the scan keeps only the
  // first row that passes of each group as a result row and accumulates
  // every row's aggregate values into its group at once (`streamed`), in
  // scan order.  Without GROUP BY every row is of the one group; with it a
  // row's group is found by its key bytes (GroupKeyOf), the bytes the sort
  // list would compare, so the groups are those sorting would make.
  bool CanStreamAggregates();
  void StreamAggregateRow();
  void PrepareStreamInputs();
  // After the first row of a streamed aggregate without groups or WHERE:
  // the rest of the rows folded at once through the host (OnFoldFloats).
  // True when they were (the scan is over).
  bool FoldRemainingRows();
  // The WHERE's verdict on the current row combination (subqueries
  // included); True without a WHERE.
  bool WhereMatches();
  // The filter handed to the main table has chosen the rows: it goes, so
  // the changes that follow never make the table rebuild its list.
  void DropPushedFilter();
  void ExecuteJoins();
  int JoinLevel(int level);
  // Cancels the filters the join levels kept for their next left row.
  void ReleaseJoinFilters();
  // RIGHT and FULL joins, after the scan: one row per right row that met
  // no left row, every other table read as NULL.
  void AddUnmatchedRightRows();
  TDataSet* FindDataSetOf(const AnsiString& table);
  void CopyIntoTable();
  void TrimToMaxRecords();
  void ReportProgress(int position);
  std::unique_ptr<TsqSortList> CreateSortList(bool usesBookmarks);
  // Keys of `columns` (result column indexes) for every result row.
  void FillSortRows(TsqSortList& list, const std::vector<int>& columns);
  bool SortRowsInPlace(TsqSortList& list, const std::vector<int>& columns);
  void SortRows(TOrderByList& list);
  void RemoveDuplicates();
  // Keeps the rows whose entry is true, in their order; the aggregate value
  // lists follow.  Linear: no row is removed from the middle.
  void KeepRows(const std::vector<char>& keep);
  void DeleteHiddenColumns();

  // ---- grouping (SqlGroup.cpp) ---------------------------------------------------
  void GroupRows();
  void AggregateOverNoRows();
  // The column's text with its aggregates' finished values of group g.
  AnsiString AggregateText(TColumnItem* column, int g);
  double FinishedValue(TAggregateItem* a, int g);
  void PositionSource();
  void TransformPivot();
  std::vector<AnsiString> PivotValues();
  void PrepareTransform();

  // ---- changes (SqlChange.cpp) ---------------------------------------------------
  void PrepareInsert();
  void UpdateCurrentRow();
  void UpdateFromSubquery();
  void ExecuteInsert();
  // An UPDATE's new value of one SET item for the row being changed.
  struct TUpdateValue {
    bool assign = false, toNull = false;
    AnsiString text;
    std::int32_t integer = 0;
    bool boolean = false;
    double number = 0;
  };
  // Per SET item, kept from row to row of the statement.
  std::vector<TUpdateValue> updateValues;

  // Run state.
  TSqlRun* previous_ = nullptr;  // the run this one interrupts (subqueries)
  bool sizing = false;           // string columns are being measured
  std::vector<AnsiString> parseTexts;  // per column: the text its resolver parsed
  // Finished aggregate values of the group being written, read by the
  // references [#AGG].[n] of an aggregate column's text.
  std::vector<double> aggSlots;
  std::unique_ptr<TMainExpr> whereResolver;
  std::unique_ptr<TMainExpr> spareResolver;
  bool hasJoinExpression = false;  // never set: every join is planned into levels
  AnsiString joinExpressionText;
  bool implicitJoins = false;
  // UPDATE t SET ... = (SELECT ...): every row takes the subquery row of
  // its position (a subquery of the WHERE leaves the scan to the WHERE).
  bool updateFromSubquery = false;
  bool whereFirst = true;
  // Per join level of a RIGHT or FULL join: the bookmarks (as bytes) of
  // the right rows that met a left row.
  std::vector<std::set<std::string>> rightMatched;
  // Per join level of a SELECT, when the host keeps join filters: whether
  // its right table still holds the filter of the last left row (the next
  // row's filter replaces it).  Cancelled after the scan, before anything
  // walks a right table whole.
  std::vector<char> joinFilterKept;
  AnsiString filterText;
  bool filterHandled = false;
  TWhereOptimizeItem* rangeItem = nullptr;
  bool rangeApplied = false;
  bool userRangeGiven = false;  // the statement has SET RANGE
  int whereSubqueries = 0;  // statement-level subqueries that the WHERE uses
  bool cancelled = false;
  int progressPosition = 0;
  int progressLast = 0;
  int progressTotal = 1;
  bool streamed = false;
  // Per group (in the order of their result rows), per aggregate in column
  // order: group g's aggregate k is streamAcc[g * streamInputs.size() + k].
  std::vector<TAggAccumulator> streamAcc;
  // Streamed GROUP BY: the key bytes of each group met so far -> its index,
  // the GROUP BY columns (result column indexes), and the key being built.
  std::unordered_map<std::string, int> streamGroups;
  std::vector<int> streamKeyColumns;
  std::string streamKey;
  // What each streamed aggregate reads per row, taken at the first row.
  struct TStreamInput {
    TAggregateKind kind;
    TExpression* value;      // null for COUNT(*) or an empty expression
    TFieldExpr* field;       // the value when it is a bare field, else null
    bool integer;            // the result column holds integers
  };
  std::vector<TStreamInput> streamInputs;
  // How AddResultRow fills each column, worked out once per expression:
  // a bare text or number field goes across as its data (read once, no
  // value made on the way); anything else through StoreValue.
  enum class TColumnCopy { Value, Text, Float };
  struct TColumnCopyPlan {
    TExpression* expression = nullptr;  // the plan's expression
    TFieldExpr* field = nullptr;        // set for Text and Float
    TColumnCopy kind = TColumnCopy::Value;
  };
  std::vector<TColumnCopyPlan> columnCopies;
  std::vector<char> copyBuffer;  // a text column's bytes on their way
  TColumnCopyPlan PlanColumnCopy(TsqField* column, TExpression* e) const;
  // False when the row's value must go through StoreValue after all.
  bool CopyFieldData(const TColumnCopyPlan& plan, TsqField* column);
  // The same into the bytes of the row being filled (BeginRowFill); false
  // where the column must go through CopyFieldData.
  bool FillFieldData(const TColumnCopyPlan& plan, TsqField* column, char* row);
  // A row whose every column is a bare text or float field of one dataset
  // (a Text or Float plan each, nothing else in the column) is filled by
  // the host in one call (OnPrepareRowCopy), planned at the first row.
  enum class TRowCopy { Unplanned, Host, None };
  TRowCopy rowCopy = TRowCopy::Unplanned;
  std::unique_ptr<TSqlRowCopier> rowCopier;
  std::vector<TFieldExpr*> rowCopyFields;  // per column, its expression
  std::vector<size_t> rowCopyFlags;        // per column, its flag's offset in the row
  TDataSet* rowCopySource = nullptr;
  void PlanRowCopy();
  // The row's columns filled by the host; false, with the row untouched,
  // when they must go one by one.
  bool CopyRowByHost(char* row);
  // Per join level: the left fields whose values the right table's filter
  // takes, found once for the statement.
  struct TJoinLeftField {
    TField* field;
    bool plainText;  // its value goes to a filter by AppendTextLiteral
  };
  std::vector<std::vector<TJoinLeftField>> joinLeftFields;
  // Per join level: the right field the host walks its table by, one
  // left row's key at a time (OnJoinKeyFirst), or null where the level
  // filters; whether it was worked out; whether the host walked that way
  // (told OnJoinKeysEnd after the scan).
  std::vector<TField*> joinKeyFields;
  std::vector<char> joinKeyPlanned;
  std::vector<char> joinKeyWalked;
  // Per such level: its ON is that equality alone, its operands the two
  // fields themselves, so a candidate's right bytes equal to the key are
  // the ON's verdict (TRelationalOp::CompareText) without evaluating it.
  std::vector<char> joinKeyCompared;
  TField* JoinKeyField(int level);
  void EndJoinKeyWalks();
  // Per join level: the text of the right table's filter for the current
  // left row, its room kept from row to row.
  std::vector<AnsiString> joinFilterTexts;
  // Per join level: what that text holds before its first value (the first
  // right field and its operator), made once for the statement.
  std::vector<AnsiString> joinFilterHeads;
  static bool IsPlainTextField(TField* f);
  static bool AppendTextLiteral(TField* f, AnsiString& out);
  // Transform state.
  int pivotColumnIndex = -1;
  int pivotKeyCount = 0;
  int selectColumnCount = 0;
  std::vector<AnsiString> pivotValues;
  std::unique_ptr<TResultSet> pivotGroupedSet;
};

// A subquery's current result value: the first column of the row its
// result set stands on (null without rows).  In a WHERE it is quantified
// (ANY for IN, ALL for NOT IN and ALL): a comparison with it walks the
// subquery's rows, computed once for the statement.
class TSubqueryValueExpr : public TQuantifiedOperand {
 public:
  explicit TSubqueryValueExpr(TResultSet* result, TQuantifier quantifier = qtNone);
  TQuantifier Quantifier() const override { return quantifier_; }
  int ValueCount() override;
  void SelectValue(int i) override;
  AnsiString AsString() override;
  double AsFloat() override;
  int AsInteger() override;
  bool AsBoolean() override;
  TExprType ExprType() override { return type_; }
  bool IsNull() override;

 private:
  TsqField* Field();
  TResultSet* result_;
  TExprType type_;
  TQuantifier quantifier_;
};

// The node of [#AGG].[n]: slot n of the run's aggregate values.
TExpressionPtr AggregateSlotNode(TSqlRun* run, int n);

// Statement-level subquery n of the WHERE, and subquery n of column c, as
// expression references.
AnsiString SubqueryRef(int n);
AnsiString ColumnSubqueryRef(int column, int n);
// Stores an expression's value through the column's setter of its type.
void StoreValue(TsqField* field, TExpression* e);
// A string literal of the expression language (quotes doubled).
AnsiString QuotedLiteral(const AnsiString& value);
// The same, appended to out.
void AppendQuotedLiteral(AnsiString& out, std::string_view value);
// Replaces every occurrence of `from` in text by `to` (ExprNames.cpp).
AnsiString ReplaceAll(const AnsiString& text, const AnsiString& from, const AnsiString& to);
