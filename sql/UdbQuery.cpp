#include "sql/UdbQuery.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Udb/DBLogger.h"
#include "Udb/RestructureDefs.h"
#include "Udb/UdbDataBase.h"
#include "Udb/UdbErrors.h"
#include "Udb/UdbTable.h"
#include "platform/core/AnsiText.h"
#include "platform/core/Exceptions.h"
#include "platform/core/NumFormat.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/ScopeGuards.h"
#include "platform/core/Streams.h"
#include "platform/data/DBErrors.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/Fields.h"
#include "sql/SqlLexer.h"
#include "sql/SqlMessages.h"
#include "sql/SqlParser.h"
#include "sql/UdbFilterPushDown.h"

namespace {

// The engine table behind a dataset, or null.  The tables a query opens
// are TUdbTable itself, told apart by their type, which costs less than
// the cast's walk of the class tree (a join asks once per left row).
TUdbBaseTable* AsBaseTable(TDataSet* ds) {
  return typeid(*ds) == typeid(TUdbTable) ? static_cast<TUdbBaseTable*>(static_cast<TUdbTable*>(ds))
                                          : dynamic_cast<TUdbBaseTable*>(ds);
}

// Records the main table of a SELECT fetches per read-ahead fill.  The scan
// walks it from first to last, so it pays the table lock, the header read
// and the index search once per fill instead of once per ten records (a
// fill stops at the end of the index leaf anyway).  The other tables keep
// the engine's default: a join reads them a few records at a time.
constexpr int kScanReadAhead = 256;

// The engine's longest field name, in bytes.
constexpr size_t kMaxFieldName = 40;

// text cut to at most `bytes` bytes without splitting a double-byte
// character.
AnsiString CutName(const AnsiString& text, size_t bytes) {
  size_t end = 0;
  while (end < text.size()) {
    const size_t step = IsDBCSLeadByte(static_cast<unsigned char>(text[end])) && end + 1 < text.size() ? 2 : 1;
    if (end + step > bytes) break;
    end += step;
  }
  return AnsiString(text.substr(0, end));
}

// A result column's name longer than the engine takes (an unaliased
// expression names its column by its text) is cut to fit, and numbered
// when the cut meets another column's name.
void FitFieldNames(TFieldDefs* defs) {
  auto taken = [defs](const AnsiString& name, int except) {
    for (int k = 0; k < defs->Count(); ++k)
      if (k != except && SameText(defs->Items(k)->Name(), name)) return true;
    return false;
  };
  for (int i = 0; i < defs->Count(); ++i) {
    TFieldDef* def = defs->Items(i);
    if (def->Name().size() <= kMaxFieldName) continue;
    AnsiString name = CutName(def->Name(), kMaxFieldName);
    for (int n = 1; taken(name, i); ++n) {
      const AnsiString suffix = "_" + IntToStr(n);
      name = CutName(def->Name(), kMaxFieldName - suffix.size()) + suffix;
    }
    def->SetName(name);
  }
}

// A result table's fields as the inner query gives them, but that an
// auto-increment becomes a plain integer (the result holds the values, it
// makes none) and long names are cut to fit.
bool ResultFieldsNeedFitting(TFieldDefs* defs) {
  for (int i = 0; i < defs->Count(); ++i)
    if (defs->Items(i)->DataType() == ftAutoInc || defs->Items(i)->Name().size() > kMaxFieldName) return true;
  return false;
}

void FitResultFields(TFieldDefs* defs) {
  for (int i = 0; i < defs->Count(); ++i)
    if (defs->Items(i)->DataType() == ftAutoInc) defs->Items(i)->SetDataType(ftInteger);
  FitFieldNames(defs);
}

// "[name]" loses its brackets; quotes stay.
AnsiString CleanTableName(const AnsiString& name) {
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
    return name.substr(1, name.size() - 2);
  return name;
}

bool Contains(const TStrings& list, const AnsiString& name) { return list.IndexOf(name) >= 0; }

// Field names as an index definition lists them: "A;B".
AnsiString JoinFieldNames(const std::vector<AnsiString>& names) {
  AnsiString joined;
  for (const AnsiString& n : names) joined += (joined.empty() ? "" : ";") + n;
  return joined;
}

// Every statement a text holds: the main one, its subqueries at any depth
// and the second half of a MERGE.
void CollectStatements(const TSqlAnalizer* statement, std::vector<const TSqlAnalizer*>& out) {
  out.push_back(statement);
  for (auto& sub : statement->SubQueryList) CollectStatements(sub.get(), out);
  if (statement->MergeAnalizer) CollectStatements(statement->MergeAnalizer.get(), out);
}

// A table walked in its current index, unfiltered and outside a master's
// range, keeps its rows in place when no changed field is a key field of
// that index.  Anything else (another kind of dataset, no index) is not
// known to.
bool ChangeKeepsOrder(TDataSet* ds, const std::vector<TField*>& changed) {
  auto* table = dynamic_cast<TUdbTable*>(ds);
  if (table == nullptr || table->Filtered() || table->MasterSource() != nullptr) return false;
  if (table->IndexDefs()->Count() == 0 || table->IndexDefs()->IndexOf(table->TUdbDataSet::IndexName()) < 0)
    return false;
  for (int i = 0;; ++i) {
    TField* key = table->GetIndexField(i);
    if (key == nullptr) return true;
    if (std::find(changed.begin(), changed.end(), key) != changed.end()) return false;
  }
}

// The result-set columns behind the source's fields, when every row can be
// copied from the result set's own rows instead of through the source's
// record buffers: the source is an unfiltered query result showing column
// i as its data field i, without calculated fields; every pair goes across
// as bytes (`raw`) and is a text, a 4-byte integer or a float that is not
// a date.  A row whose texts fit their target fields (the record buffer
// then hands them over whole) has the bytes the record buffer gives.
// Empty when any of that does not hold.
std::vector<TsqField*> StraightColumns(TDataSet* source, int targetFields, const std::vector<char>& raw) {
  auto* query = dynamic_cast<TCustomSqlQuery*>(source);
  TResultSet* rs = query ? query->ResultSet() : nullptr;
  const int count = static_cast<int>(raw.size());
  if (rs == nullptr || !query->DefaultFields() || query->Filtered() || query->OnFilterRecord() ||
      query->CalcFieldsSize() != 0 || rs->Fields().Count() != count || source->FieldCount() != count ||
      targetFields != count)
    return {};
  std::vector<TsqField*> columns(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    TField* from = source->Fields()->Fields(i);
    TsqField* c = rs->Fields().Items(i);
    if (!raw[static_cast<size_t>(i)] || from->FieldKind() != fkData || from->FieldNo() != i + 1) return {};
    TField* origin = c->SourceField();
    switch (from->DataType()) {
      case ftString:
        if (c->DataType() != ttString) return {};
        break;
      case ftInteger:
        // The record buffer holds 4 bytes only when no 1- or 2-byte
        // source field narrows the column.
        if (c->DataType() != ttInteger || (origin != nullptr && origin->DataSize() != 4)) return {};
        break;
      case ftFloat:
        if (c->DataType() != ttFloat || (origin != nullptr && (origin->DataType() == ftDate || origin->DataType() == ftTime ||
                                                          origin->DataType() == ftDateTime))) return {};
        break;
      default: return {};
    }
    columns[static_cast<size_t>(i)] = c;
  }
  return columns;
}

// A batch's records, each put into the table's record by `fill`.
template <class F>
class TFillBy final : public TUdbDataSet::TRecordFill {
 public:
  explicit TFillBy(F fill) : fill_(std::move(fill)) {}
  bool Fill() override { return fill_(); }

 private:
  F fill_;
};

// Copies the rows of rs from the first on into the target, each from the
// result set's own bytes (a text zero-filled after its end, as the record
// buffer hands it over), and stops at a row with a text longer than its
// field: that row and the ones after it go through the source's records,
// which cut the text.  Returns the number of the first row not copied
// (the row count + 1 when all were).
int CopyStraightRows(TResultSet& rs, const std::vector<TsqField*>& columns, TUdbBaseTable* target, bool fresh) {
  const size_t count = columns.size();
  std::vector<size_t> at(count + 1, 0);  // each value's place in `values`
  for (size_t k = 0; k < count; ++k) at[k + 1] = at[k] + static_cast<size_t>(columns[k]->DataSize()) + 1;
  std::vector<char> values(at.back());
  // Each value as the target takes it: a text staged in `values`, a number
  // in place in the result row.
  std::vector<const char*> from(count);
  std::vector<int> lengths(count, -1);  // a text's length when it is not staged
  std::vector<TField*> targets(count);
  for (size_t k = 0; k < count; ++k) targets[k] = target->Fields()->Fields(static_cast<int>(k));
  // In the append run of a fresh table each row is written straight into
  // the engine's record and stored from there: the same bytes as through
  // the dataset's insert buffer (a blank record, each field as
  // SetLoadFieldData stores it), without that buffer's copies in and out
  // and its re-initialisation per row.  A field with a default value
  // takes the buffer's way, which sets it.  A text then goes from the
  // result row itself with its measured length, not staged zero-filled.
  bool direct = fresh && target->InAppendRun();
  for (int i = 0; direct && i < target->FieldCount(); ++i)
    direct = target->Fields()->Fields(i)->DefaultExpression().empty();
  TUdbBaseTable::TLoadStores stores;
  if (direct) target->PrepareLoadStores(targets, stores);
  // Each column's place, width and kind, and each target's size, taken
  // once: they stand for the whole copy.
  struct TColumnPlace {
    size_t offset = 0, size = 0, room = 0;
    bool text = false;
  };
  std::vector<TColumnPlace> places(count);
  for (size_t k = 0; k < count; ++k) {
    places[k] = {static_cast<size_t>(columns[k]->Offset()), static_cast<size_t>(columns[k]->DataSize()),
                 static_cast<size_t>(targets[k]->Size()), columns[k]->DataType() == ttString};
  }
  const int rows = rs.GetRecordCount();
  // A memory result's rows are read straight from its list; the row number
  // is left where a walk by SetRecNo would leave it, on the last row read.
  auto* memory = dynamic_cast<TMemResultSet*>(&rs);
  int reached = 0;
  TScopeExit leaveRow([&rs, memory, &reached] {
    if (memory != nullptr && reached > 0) rs.SetRecNo(reached);
  });
  // Reads row `row`'s values into from/lengths (a text staged when not
  // direct); false when the row cannot go in this way.
  auto take = [&](int row) {
    // The row's bytes are read in place (ResultSet.h): a column's flag,
    // then its DataSize() value bytes.
    const char* bytes;
    if (memory != nullptr) {
      reached = row;
      bytes = memory->Rows()[static_cast<size_t>(row - 1)];
    } else {
      rs.SetRecNo(row);
      bytes = rs.CurrentRow();
    }
    if (bytes == nullptr) return false;
    for (size_t k = 0; k < count; ++k) {
      const TColumnPlace& place = places[k];
      const char* column = bytes + place.offset;
      std::uint16_t flag;
      std::memcpy(&flag, column, sizeof flag);
      if (flag == 0) {
        from[k] = nullptr;
        continue;
      }
      if (!place.text) {
        from[k] = column + kColumnFlagSize;
        continue;
      }
      const size_t used = ::strnlen(column + kColumnFlagSize, place.size);
      if (used > place.room) return false;
      if (direct) {
        from[k] = column + kColumnFlagSize;
        lengths[k] = static_cast<int>(used);
        continue;
      }
      char* value = values.data() + at[k];
      std::memcpy(value, column + kColumnFlagSize, used);
      std::memset(value + used, 0, at[k + 1] - at[k] - used);
      from[k] = value;
    }
    return true;
  };
  int row = 1;
  if (direct) {
    // The rows go into the table as one batch.
    TFillBy fill([&] {
      if (row > rows || !take(row)) return false;
      target->StoreLoadRow(stores, target->BlankRecBuf(), from.data(), lengths.data());
      ++row;
      return true;
    });
    target->AddRecordsToPrivateTable(fill);
    return row;
  }
  for (; row <= rows; ++row) {
    if (!take(row)) return row;
    for (size_t k = 0; k < count; ++k) target->SetLoadFieldData(targets[k], from[k]);
    target->PostAndAppendNext(fresh);
  }
  return rows + 1;
}

// A result row's fields copied straight from the record a table shows
// (TUdbBaseTable::CopyShownFields).
class TTableRowCopier final : public TSqlRowCopier {
 public:
  explicit TTableRowCopier(TUdbBaseTable* table) : table_(table) {}
  bool Prepare(const std::vector<TSqlFieldCopy>& fields) {
    std::vector<TUdbBaseTable::TFieldCopy> copies;
    copies.reserve(fields.size());
    for (const TSqlFieldCopy& f : fields) copies.push_back({f.field, f.to, f.width});
    return table_->PrepareShownFieldCopies(copies, places_);
  }
  bool Copy(char* row, std::uint64_t& present) override { return table_->CopyShownFields(places_, row, present); }

 private:
  TUdbBaseTable* table_;
  TUdbBaseTable::TShownFieldCopies places_;
};

}  // namespace

// The inner query: a self-join reads each FROM item through a cursor of its
// own, which the engine query opens on the same table.
class TUdbInnerQuery : public TSqlQuery {
 public:
  explicit TUdbInnerQuery(TUdbQuery* owner) : TSqlQuery(nullptr), owner_(owner) {}
  TDataSet* CreateCursorCopy(TDataSet* source) override { return owner_->OpenCursorCopy(source); }

 private:
  TUdbQuery* owner_;
};

PAYROLL_PUBLISH(TUdbQuery) {
  p.Property("SQL", &TUdbQuery::SQL);
  p.Property("ParamCheck", &TUdbQuery::ParamCheck, &TUdbQuery::SetParamCheck).Default(true);
  p.Property("MaxRecords", &TUdbQuery::MaxRecords, &TUdbQuery::SetMaxRecords).Default(0);
  p.Property("DataSource", &TUdbQuery::DataSource, &TUdbQuery::SetDataSource);
  p.Property("ParamData", &TUdbQuery::Params).Stored(&TUdbQuery::ParamDataStored);
}

TUdbQuery::TUdbQuery(TComponent* owner)
    : TUdbBaseTable(owner),
      inner_(std::make_unique<TUdbInnerQuery>(this)),
      sql_(std::make_unique<TStringList>()) {
  inner_->SetDateFormat(DefaultFormatSettings().ShortDateFormat);
  inner_->ShowWaitCursor = false;
  // The statement's sources are this query's own cursors, disabled around
  // the run by RunInner itself: none is put back where it stood after the
  // statement (each run moves them before it reads), which would cost two
  // accesses per source - a bookmark checked, then gone to, a bracket each.
  inner_->AutoDisableControls = false;
  inner_->OnResolveDataset = [this](TObject*, const AnsiString& fileName, AnsiString&,
                                    TDataSet*& dataSet) { DoResolveDataset(fileName, dataSet); };
  inner_->OnSetFilter = [this](TObject*, TDataSet* ds, const AnsiString& filter, bool isJoining,
                               bool& handled) { DoSetFilter(ds, filter, isJoining, handled); };
  inner_->KeepsJoinFilters = true;  // DoSetFilter switches a filtered table
  // A right table the join filters ends its walk with the filter's list.
  inner_->OnJoinWalkEnds = [](TObject*, TDataSet* ds) {
    TUdbBaseTable* table = AsBaseTable(ds);
    return table != nullptr && table->AtFilteredWalkEnd();
  };
  // A join level on one text key walks its right table by the left row's
  // key under the bracket held across left rows, as a filter would be read.
  inner_->OnJoinKeyFirst = [this](TObject*, TDataSet* ds, TField* field, std::string_view key, bool null) {
    TUdbBaseTable* table = AsBaseTable(ds);
    if (table == nullptr || !joinKeyWalks_) return -1;
    HoldReads(table);
    return table->StartJoinKeys(field, key, null);
  };
  inner_->OnJoinKeyNext = [](TObject*, TDataSet* ds) { return AsBaseTable(ds)->NextJoinKey(); };
  inner_->OnJoinKeysEnd = [](TObject*, TDataSet* ds) {
    if (TUdbBaseTable* table = AsBaseTable(ds)) table->EndJoinKeyWalks();
  };
  inner_->OnYieldReads = [this](TObject*, bool all) { YieldReads(all); };
  // A filter goes when its scan or join level is over; the statement moves
  // the table before it reads it again, so no first row is read for nothing.
  // A table walked in place of its filter has no filter to take off
  // (switching one off would read its first records again).
  inner_->OnCancelFilter = [this](TObject*, TDataSet* ds, bool) {
    if (EndWalkForFilter(ds) && !ds->Filtered()) return;
    if (auto* table = dynamic_cast<TUdbBaseTable*>(ds)) {
      table->DropFilter();
      return;
    }
    ds->SetFiltered(false);
    ds->SetFilter(AnsiString());
  };
  inner_->OnChangeKeepsOrder = [](TObject*, TDataSet* ds, const std::vector<TField*>& changed) {
    return ChangeKeepsOrder(ds, changed);
  };
  // Aggregates over a table walk it in the order its records are stored,
  // which reads each page once (the result does not show the order).
  inner_->OnScanInAnyOrder = [](TObject*, TDataSet* ds, bool anyOrder) {
    if (auto* table = dynamic_cast<TUdbDataSet*>(ds)) table->SetStorageOrder(anyOrder);
  };
  // A whole table folded into float aggregates reads each value straight
  // from the stored records, batch by batch, with no step of the cursor.
  inner_->OnFoldFloats = [](TObject*, TDataSet* ds, const std::vector<TField*>& fields,
                            const std::function<void(const double*, size_t)>& fold) {
    auto* table = dynamic_cast<TUdbBaseTable*>(ds);
    return table != nullptr && table->FoldFloatsAfterCurrent(fields, fold);
  };
  // A result row whose every column is a field of one table is filled
  // from the stored record in one call, each field's place found once.
  inner_->OnPrepareRowCopy = [](TObject*, TDataSet* ds,
                                const std::vector<TSqlFieldCopy>& fields) -> std::unique_ptr<TSqlRowCopier> {
    auto* table = dynamic_cast<TUdbBaseTable*>(ds);
    if (table == nullptr) return nullptr;
    auto copier = std::make_unique<TTableRowCopier>(table);
    if (!copier->Prepare(fields)) return nullptr;
    return copier;
  };
  // An UPDATE that cannot show its order walks its table in storage order
  // too, each page changed once - only inside the statement's own
  // transaction, so a failure half-way undoes every row and never shows
  // which rows came first.
  inner_->OnChangeInAnyOrder = [this](TObject*, TDataSet* ds, bool anyOrder) {
    auto* table = dynamic_cast<TUdbDataSet*>(ds);
    if (table == nullptr || (anyOrder && !(transactional_ && !hadTransaction_))) return false;
    table->SetStorageOrder(anyOrder);
    return true;
  };
  inner_->OnCreateTable = [this](TObject*, TCreateTableItem* item) { ExecSQLCreateTable(item); };
  inner_->OnCreateIndex = [this](TObject*, bool unique, bool descending, const AnsiString& table,
                                 const AnsiString& index, const std::vector<AnsiString>& columns) {
    ExecSQLAddIndex(table, index, columns, unique, descending);
  };
  inner_->OnDropTable = [this](TObject*, const AnsiString& table) { ExecSQLDropTable(table); };
  inner_->OnDropIndex = [this](TObject*, const AnsiString& table, const AnsiString& index) {
    ExecSQLDropIndex(table, index);
  };
  sql_->OnChange = [this](TObject*) { SQLChanged(); };
}

TUdbQuery::~TUdbQuery() {
  Destroying();
  Close();
  FreeTables();
  inner_.reset();
}

TUdbDataBase* TUdbQuery::Db(const char* location) const {
  auto* db = dynamic_cast<TUdbDataBase*>(DataBase());
  if (db == nullptr) UdbDatabaseError(udberr::kNoConnection, location, AnsiString(), this);
  return db;
}

void TUdbQuery::SetSQL(TStrings* value) {
  if (value == nullptr || sql_->Text() == value->Text()) return;
  sql_->BeginUpdate();
  sql_->Assign(value);
  inner_->SQL()->Assign(value);
  sql_->EndUpdate();
}

void TUdbQuery::SQLChanged() {
  if (ComponentState().Contains(csLoading) || ComponentState().Contains(csReading)) {
    inner_->SQL()->Assign(sql_.get());
    return;
  }
  if (Active()) Close();
  if (prepared_) FreeTables();
  // The inner query follows the text exactly: a change of letter case is a
  // change of the statement.
  if (inner_->SQL()->Text() != sql_->Text()) {
    try {
      inner_->SQL()->Assign(sql_.get());
    } catch (const Exception&) {
      // A text that does not parse yet is reported when it runs.
    }
  }
  DataEvent(dePropertyChange, 0);
}

void TUdbQuery::Prepare() {
  inner_->Prepare();
  InternalPrepare();
}

void TUdbQuery::InternalPrepare() {
  static const char* const kLocation = "TUdbQuery.InternalPrepare";
  TUdbDataBase* db = Db(kLocation);
  const AnsiString text = sql_->Text();
  if (text.Trim().empty()) SqlQueryError(kSqlEmptyStatement);

  // The inner query keeps the parse of its text for the run that follows
  // (the two texts are the same but while a form is read).
  std::unique_ptr<TSqlAnalizer> own;
  const TSqlAnalizer* parsed = nullptr;
  // Nothing below changes either text before the inner query is given
  // this one at the end.
  const bool innerHasText = inner_->SQL()->Text() == text;
  if (innerHasText) {
    parsed = &inner_->KeptStatement();
  } else {
    own = std::make_unique<TSqlAnalizer>();
    TSqlQueryContext context;
    context.Params = inner_->Params();
    context.ParamsAsFields = &inner_->ParamsAsFields();
    ParseSql(text, *own, &context, inner_->DateFormat());
    parsed = own.get();
  }
  const TSqlAnalizer& statement = *parsed;
  statementKind_ = statement.StatementKind;

  TStringList known;
  db->GetTableNames(&known, false);
  for (int i = 0; i < known.Count(); ++i) known.SetStrings(i, AnsiUpperCase(known[i]));

  // Every name is checked before any table is opened.  The engine's own
  // tables ("$" names) are never listed; on a secured database whoever is
  // not an administrator is told they are not theirs (10624) rather than
  // that they do not exist.
  TStringList toOpen;
  auto check = [&](const AnsiString& written, const AnsiString& name) {
    if (!name.empty() && name[0] == '$') db->QueryPrivilege(name, static_cast<int>(udbcur::kPrivOpen));
    if (!Contains(known, name)) UdbDatabaseError(udberr::kNoSuchTable, kLocation, written, this);
  };
  std::vector<const TSqlAnalizer*> statements;
  CollectStatements(&statement, statements);
  for (const TSqlAnalizer* s : statements) {
    if (s->StatementKind > skMerge) continue;
    if (s->StatementKind == skInsert) {
      for (int i = 0; i < s->InsertList.Count(); ++i) {
        const AnsiString& written = s->InsertList[i]->TableName;
        AnsiString name = AnsiUpperCase(CleanTableName(written));
        check(written, name);
        if (!Contains(toOpen, name)) toOpen.Add(name);
      }
      continue;
    }
    for (int i = 0; i < s->TableList.Count(); ++i) {
      const AnsiString& written = s->TableList[i]->TableName;
      if (written.empty()) continue;  // a derived table (FROM (SELECT ...))
      AnsiString name = AnsiUpperCase(CleanTableName(written));
      check(written, name);
      if (!Contains(toOpen, name)) toOpen.Add(name);
    }
  }

  scanTable_.clear();
  if (statement.TableList.Count() > 0)
    scanTable_ = AnsiUpperCase(CleanTableName(statement.TableList[0]->TableName));
  inner_->DataSets().Clear();
  for (int i = 0; i < toOpen.Count(); ++i) OpenTables(toOpen[i]);
  if (!innerHasText) inner_->SQL()->Assign(sql_.get());
  inner_->UseAnsiSort = db->DefaultSortOrder() == soANSI;
  prepared_ = true;
}

void TUdbQuery::OpenTables(const AnsiString& name) {
  // The connection keeps the source tables its statements closed: one of
  // this name is taken over with its fields (still validated against the
  // definition the open reads), else a new one is made.  Whatever a
  // statement sets on a table is set here again, or was put back when it
  // was given back (GiveBackTable).
  const AnsiString tableName = CleanTableName(name);
  std::unique_ptr<TUdbTable> table;
  if (std::unique_ptr<TUdbDataSet> kept = Db("TUdbQuery.InternalPrepare")->TakeStatementTable(tableName)) {
    if (auto* reused = dynamic_cast<TUdbTable*>(kept.get())) {
      kept.release();
      table.reset(reused);
    }
  }
  if (table == nullptr) {
    table = std::make_unique<TUdbTable>(nullptr);
    table->SetDataBase(DataBase());
    table->SetTableName(tableName);
  }
  table->SetKeepFieldsClosed(true);
  table->SetReadOnly(statementKind_ == skSelect);
  // Opening would read the table's first record only to show it; a
  // SELECT moves every table before it reads it (a filter's first match,
  // a walk from First, a join's look-up), so its tables open reading
  // nothing.  Other statements' tables read that record, in a batch of one.
  const int walkAhead = statementKind_ == skSelect && name == scanTable_ ? kScanReadAhead
                                                                         : TUdbDataSet::kDefaultReadAheadSize;
  table->SetOpenUnread(statementKind_ == skSelect);
  table->SetReadAheadSize(1);
  table->Open();
  table->SetOpenUnread(false);
  table->SetReadAheadSize(walkAhead);
  inner_->AddDataSet(table.get(), table->TableName());
  tables_.push_back(table.release());
}

TDataSet* TUdbQuery::OpenCursorCopy(TDataSet* source) {
  auto* table = dynamic_cast<TUdbTable*>(source);
  if (table == nullptr) return nullptr;
  auto copy = std::make_unique<TUdbTable>(nullptr);
  copy->SetDataBase(DataBase());
  copy->SetTableName(table->TableName());
  copy->SetReadOnly(true);
  copy->Open();
  tables_.push_back(copy.get());
  return copy.release();
}

// A closed source table goes back to its connection for the next
// statement, its per-statement settings as a new table has them: no filter,
// the index order, no master.  One set otherwise (never by a statement) is
// not kept.
void TUdbQuery::GiveBackTable(std::unique_ptr<TUdbTable> table) {
  auto* db = dynamic_cast<TUdbDataBase*>(table->DataBase());
  if (db == nullptr || !db->Connected() || table->Active()) return;
  try {
    table->SetFiltered(false);
    table->SetFilter(AnsiString());
    table->SetStorageOrder(false);
  } catch (const Exception&) {
    return;
  }
  if (table->ControlsDisabled() || table->Memory() || !table->IndexName().empty() ||
      !table->IndexFieldNames().empty() || table->MasterSource() != nullptr || !table->MasterFields().empty() ||
      table->OnFilterRecord() || table->OnUpdateProgress || table->OnChangeStepForTest)
    return;
  db->KeepStatementTable(std::move(table));
}

void TUdbQuery::FreeTables() {
  inner_->UnPrepare();
  inner_->DataSets().Clear();
  // Owned here first: whatever is raised on the way, each table goes once.
  std::vector<std::unique_ptr<TUdbTable>> owned;
  owned.reserve(tables_.size());
  for (TUdbTable* t : tables_) owned.emplace_back(t);
  tables_.clear();
  for (std::unique_ptr<TUdbTable>& table : owned) {
    try {
      table->Close();
    } catch (const Exception&) {
      // Closing a read cursor fails only on a broken connection; the
      // table goes anyway.
      table.reset();
      continue;
    }
    GiveBackTable(std::move(table));
  }
  walkedForFilter_.clear();
  prepared_ = false;
}

void TUdbQuery::InternalConnect() {
  TUdbDataBase* db = Db("TUdbQuery.InternalConnect");
  savedConnected_ = db->Connected();
  savedExclusive_ = db->Exclusive();
  reopenAfterDefinition_.clear();
  if (statementKind_ >= skCreateTable && !savedExclusive_) {
    if (db->Connected()) {
      // Reconnecting closes every dataset of the connection; the ones that
      // were open come back afterwards.
      for (TUdbDataSet* ds : db->Clients())
        if (ds != this && ds->Active() &&
            std::find(tables_.begin(), tables_.end(), ds) == tables_.end())
          reopenAfterDefinition_.push_back(ds);
      db->SetConnected(false);
    }
    db->SetExclusive(true);
  }
  if (!db->Connected()) db->SetConnected(true);
  db->SetInQuery(true);
  succeeded_ = false;
  for (TUdbTable* t : tables_) t->SetActive(true);
  hadTransaction_ = db->InTransaction();
  if (transactional_ && !hadTransaction_) db->StartTransaction();
}

void TUdbQuery::InternalDisconnect() {
  TUdbDataBase* db = Db("TUdbQuery.InternalDisconnect");
  db->SetInQuery(false);
  if (succeeded_) {
    if (transactional_ && !hadTransaction_) db->Commit();
  } else {
    if (transactional_ && !hadTransaction_) db->Rollback();
    try {
      if (Active()) Close();
    } catch (const Exception&) {
    }
  }
  if (statementKind_ >= skCreateTable && !savedExclusive_) {
    db->SetConnected(false);
    db->SetExclusive(false);
  }
  if (db->Connected() != savedConnected_) db->SetConnected(savedConnected_);
  std::vector<TUdbDataSet*> reopen;
  reopen.swap(reopenAfterDefinition_);
  if (db->Connected()) {
    for (TUdbDataSet* ds : reopen) {
      const auto& clients = db->Clients();
      if (std::find(clients.begin(), clients.end(), ds) == clients.end()) continue;
      ds->Open();
    }
  }
}

void TUdbQuery::RunInner(bool open) {
  TUdbDataBase* db = Db("TUdbQuery.ExecSQL");
  if (!db->Connected()) db->SetConnected(true);
  if (!prepared_) Prepare();
  transactional_ = statementKind_ >= skUpdate && statementKind_ <= skInsert;
  pushDownParts_.clear();
  pushDownCount_ = 0;
  InternalConnect();
  {
    TScopeExit disconnect([&] { InternalDisconnect(); });
    TScopeExit heldReads([&] { YieldReads(true); });
    // No move of a source sends its events while the statement runs.
    std::vector<TUdbTable*> quiet;
    TScopeExit enable([&quiet] {
      for (TUdbTable* t : quiet) t->EnableControls();
    });
    for (TUdbTable* t : tables_) {
      t->DisableControls();
      quiet.push_back(t);
    }
    if (open) {
      inner_->Close();
      inner_->Open();
    } else {
      inner_->ExecSQL();
    }
    succeeded_ = true;
  }
}

void TUdbQuery::ExecSQL() {
  Db("TUdbQuery.ExecSQL");
  if (Active()) Close();
  RunInner(false);
}

void TUdbQuery::InternalOpen() {
  SetMemory(true);
  RunInner(true);
  if (!ResultFillsInPlace()) {
    FillResultTable(CreateResultTable());
    TUdbBaseTable::InternalOpen();
    return;
  }
  CreateResultTableHere();
  TUdbBaseTable::InternalOpen();
  bool filled = false;
  try {
    filled = FillResultInPlace();
  } catch (const Exception&) {
    // As through a table of its own: a failed result leaves nothing behind.
    try {
      TUdbBaseTable::InternalClose();
      DropResultTable();
    } catch (const Exception&) {
    }
    DatabaseError("Internal Error. The result set could not be formatted for review", this);
  }
  if (filled) return;
  // The cursor could not take every row itself: the table is made again
  // (the rows it took go with it) and filled through a table of its own,
  // and the cursor opens again on it.
  TUdbBaseTable::InternalClose();
  FillResultTable(CreateResultTable());
  TUdbBaseTable::InternalOpen();
}

void TUdbQuery::InternalClose() {
  inner_->Close();
  FreeTables();
  TUdbBaseTable::InternalClose();
  DropResultTable();
}

void TUdbQuery::DropResultTable() {
  if (resultTable_.empty()) return;
  const AnsiString name = resultTable_;
  resultTable_.clear();
  auto* db = dynamic_cast<TUdbDataBase*>(DataBase());
  if (db == nullptr || !db->Connected()) return;
  // Closing never fails for the table's sake: a table another cursor
  // still holds stays until the connection ends, or until this query
  // opens again.
  try {
    db->DeleteTable(name, true);
  } catch (const Exception&) {
    undroppedTable_ = name;
  }
}

void TUdbQuery::InternalRefresh() {
  // The statement runs again and its rows replace the result table's; the
  // dataset then stands on the same record number.
  std::int64_t recNo = RecNo();
  TUdbDataBase* db = Db("TUdbQuery.ExecSQL");
  RunInner(true);
  TUdbTable target;
  target.SetDataBase(db);
  target.SetTableName(TableName());
  target.SetMemory(true);
  target.Open();
  target.EmptyTable();
  CopyResultRows(inner_.get(), &target);
  target.Close();
  TUdbBaseTable::InternalRefresh();
  if (recNo > 0) DataSetSetRecNo(static_cast<int>(recNo));
}

AnsiString TUdbQuery::NameResultTable(TUdbDataBase* db) {
  TStringList memoryTables;
  db->GetTableNames(&memoryTables, true);
  auto inMemory = [&](const AnsiString& name) {
    for (int i = 0; i < memoryTables.Count(); ++i)
      if (SameText(memoryTables[i], name)) return true;
    return false;
  };
  AnsiString name = TableName();
  // A name this query numbered for an earlier result, whose table it
  // dropped, is free for anyone: a table found under it now is another's
  // (another query's open result, a memory table of the application) and
  // stays; this result takes a number again.  The table this open made
  // itself, and one its last close could not drop, are its own.
  const bool own = !SameText(name, numberedTable_) || SameText(name, resultTable_) ||
                   SameText(name, undroppedTable_);
  if (!name.empty() && own && inMemory(name)) {
    db->DeleteTable(name, true);
  } else {
    // The first free number: a closed query drops its table, so numbers
    // come free again, and there is no last one.
    AnsiString base = (Name().empty() ? AnsiString("QUERY") : Name()) + "$";
    name.clear();
    for (int n = 0; name.empty(); ++n)
      if (!inMemory(base + IntToStr(n))) name = base + IntToStr(n);
    numberedTable_ = name;
  }
  undroppedTable_.clear();
  SetTableName(name);
  return name;
}

std::unique_ptr<TUdbTable> TUdbQuery::CreateResultTable() {
  TUdbDataBase* db = Db("TUdbQuery.ExecSQL");
  const AnsiString name = NameResultTable(db);
  auto target = std::make_unique<TUdbTable>(nullptr);
  target->SetDataBase(db);
  target->SetTableName(name);
  target->FieldDefs()->Assign(inner_->FieldDefs());
  FitResultFields(target->FieldDefs());
  target->IndexDefs()->Clear();
  target->SetMemory(true);
  target->CreateTable();
  resultTable_ = name;
  return target;
}

// The definition CreateResultTable's table object would make, made in this
// query's own (closed) cursor: the same fields (an auto-increment made an
// integer, long names cut), the hidden index alone, and the settings of a
// table object just connected - the connection's sort order, the default
// blob size, no cipher - whatever this query was given; its open then
// reads them from the table as it did.  The inner query's field list is
// read as it stands when no field needs a change.
void TUdbQuery::CreateResultTableHere() {
  TUdbDataBase* db = Db("TUdbQuery.ExecSQL");
  const AnsiString name = NameResultTable(db);
  TFieldDefs* defs = inner_->FieldDefs();
  std::unique_ptr<TFieldDefs> changed;
  if (ResultFieldsNeedFitting(defs)) {
    changed = std::make_unique<TFieldDefs>(nullptr);
    changed->Assign(defs);
    FitResultFields(changed.get());
    defs = changed.get();
  }
  const TSortOrder order = SortOrder();
  const int blobSize = DefaultBlobSize();
  const TEncryptionLevel level = EncryptionLevel();
  TScopeExit restore([&] {
    SetSortOrder(order);
    SetDefaultBlobSize(blobSize);
    SetEncryptionLevel(level);
  });
  SetSortOrder(db->DefaultSortOrder());
  SetDefaultBlobSize(kDefaultBlobSize);
  SetEncryptionLevel(encNone);
  SetTableDef(defs, nullptr);
  PrepareCreateTable(true);
  resultTable_ = name;
}

void TUdbQuery::FillResultTable(std::unique_ptr<TUdbTable> target) {
  target->SetReadOnly(false);
  try {
    target->Open();
    CopyResultRows(inner_.get(), target.get(), true);
  } catch (const Exception&) {
    // The half-copied table goes: a failed result leaves nothing behind.
    try {
      target->Close();
      target.reset();
      Db("TUdbQuery.ExecSQL")->DeleteTable(TableName(), true);
    } catch (const Exception&) {
    }
    DatabaseError("Internal Error. The result set could not be formatted for review", this);
  }
  target->Close();
}

// Whether the result is to be filled through this query's own cursor, told
// from the inner query's fields as the result table's fields will be (the
// same types and sizes, an auto-increment made an integer): every pair a
// text, an integer or a float of one size on both sides, so that every row
// can go across as bytes, and no text column cast narrower than its values.
// This query shows the table through its default fields, unfiltered, and
// may write it.  FillResultInPlace checks again on the opened fields and
// on each row.
bool TUdbQuery::ResultFillsInPlace() {
  if (!DefaultFields() || Filtered() || OnFilterRecord() || ReadOnly()) return false;
  TFieldDefs* defs = inner_->FieldDefs();
  const int count = inner_->FieldCount();
  if (defs->Count() != count) return false;
  std::vector<char> raw(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const TField* from = inner_->Fields()->Fields(i);
    const TFieldDef* def = defs->Items(i);
    const TFieldType type = def->DataType();
    raw[static_cast<size_t>(i)] = from->DataType() == type && (type == ftInteger || type == ftFloat ||
                                                               (type == ftString && from->Size() == def->Size()));
  }
  const std::vector<TsqField*> straight = StraightColumns(inner_.get(), count, raw);
  if (straight.empty()) return false;
  // A column cast to a narrower text is bound to meet a value its field
  // cuts (one as wide as its source, with the terminator's byte, is not).
  for (int i = 0; i < count; ++i)
    if (straight[static_cast<size_t>(i)]->DataType() == ttString &&
        straight[static_cast<size_t>(i)]->DataSize() > defs->Items(i)->Size() + 1)
      return false;
  return true;
}

// The result table, fresh and empty, is filled through this query's own
// cursor, just opened on it: the rows go in as CopyResultRows puts them
// into a table of their own (the same bytes, in the same order, under one
// write bracket, the hidden index built in one pass at its end), without
// that table's open and close.  The cursor then stands before the first
// row, as one opened on the filled table does.  False when a row could not
// go in that way (a text longer than its field, which the field's setter
// cuts): the rows before it may have been stored.
bool TUdbQuery::FillResultInPlace() {
  const int count = FieldCount();
  std::vector<char> raw(static_cast<size_t>(count));
  for (int i = 0; i < count && i < inner_->FieldCount(); ++i) {
    const TField* from = inner_->Fields()->Fields(i);
    const TField* to = Fields()->Fields(i);
    const TFieldType type = to->DataType();
    raw[static_cast<size_t>(i)] = from->DataType() == type && from->DataSize() == to->DataSize() &&
                                  (type == ftString || type == ftInteger || type == ftFloat);
  }
  const std::vector<TsqField*> straight = StraightColumns(inner_.get(), count, raw);
  if (straight.empty()) return false;
  for (int i = 0; i < count; ++i)
    if (!Fields()->Fields(i)->DefaultExpression().empty()) return false;
  TResultSet& rs = *inner_->ResultSet();
  inner_->First();
  if (inner_->Eof()) return true;
  bool bracketed = true;
  BeginWrite();
  TScopeExit bracket([this, &bracketed] {
    if (!bracketed) return;
    try {
      EndAccess();
    } catch (const Exception&) {
    }
  });
  BeginAppendRun();
  if (!InAppendRun()) {
    bracketed = false;
    EndAccess();
    return false;
  }
  const bool whole = CopyStraightRows(rs, straight, this, true) > rs.GetRecordCount();
  bracketed = false;
  EndAccess();
  if (!whole) return false;
  // The source ends where a walk of it would.
  inner_->Last();
  inner_->Next();
  return true;
}

void TUdbQuery::CopyResultRows(TDataSet* source, TUdbTable* target, bool fresh) {
  source->First();
  if (source->Eof()) return;
  // A fresh table takes its rows under one write bracket, not one per row
  // (the header is read and written once), and by the engine's append for
  // such tables.  Should a row fail, the bracket ends with the exception
  // and the caller drops the table.
  TUdbTable* bracketed = nullptr;
  TScopeExit bracket([&bracketed] {
    if (bracketed == nullptr) return;
    try {
      bracketed->EndAccess();
    } catch (const Exception&) {
    }
  });
  if (fresh) {
    target->BeginWrite();
    bracketed = target;
    // The rows come in the order of the hidden index's record numbers:
    // its entries go in at the bracket's end in one pass.
    target->BeginAppendRun();
  }
  // One append for the whole copy: each row is stored and the next begun
  // in the same buffer, without the window's re-reads of Post and Append.
  target->Append();
  // Pairs of one type and size whose native bytes mean the same on both
  // sides go across as bytes: what the typed getter and setter would store,
  // without a value made on the way (a string longer than the target's
  // size, cut by the setter, takes the typed way).
  const int count = std::min(target->FieldCount(), source->FieldCount());
  std::vector<char> raw(count);
  int widest = 0;
  for (int i = 0; i < count; ++i) {
    TField* from = source->Fields()->Fields(i);
    TField* to = target->Fields()->Fields(i);
    const TFieldType type = to->DataType();
    raw[static_cast<size_t>(i)] = from->DataType() == type && from->DataSize() == to->DataSize() &&
                                  (type == ftString || type == ftSmallint || type == ftInteger || type == ftFloat);
    widest = std::max(widest, to->DataSize());
  }
  std::vector<char> bytes(static_cast<size_t>(widest) + 1);
  const std::vector<TsqField*> straight = StraightColumns(source, target->FieldCount(), raw);
  if (!straight.empty()) {
    TResultSet& rs = *static_cast<TCustomSqlQuery*>(source)->ResultSet();
    const int next = CopyStraightRows(rs, straight, target, fresh);
    if (next <= rs.GetRecordCount()) {
      source->SetRecNo(next);
    } else {
      // The source ends where a walk of it would.
      source->Last();
      source->Next();
    }
  }
  while (!source->Eof()) {
    for (int i = 0; i < count; ++i) {
      TField* from = source->Fields()->Fields(i);
      TField* to = target->Fields()->Fields(i);
      if (raw[static_cast<size_t>(i)]) {
        std::memset(bytes.data(), 0, bytes.size());
        if (!from->GetData(bytes.data())) {
          to->Clear();
          continue;
        }
        if (to->DataType() != ftString ||
            ::strnlen(bytes.data(), static_cast<size_t>(to->DataSize())) <= static_cast<size_t>(to->Size())) {
          to->SetData(bytes.data());
          continue;
        }
      }
      if (from->IsNull()) {
        to->Clear();
        continue;
      }
      switch (to->DataType()) {
        case ftString: to->SetAsString(from->AsString()); break;
        case ftSmallint: case ftInteger: to->SetAsInteger(from->AsInteger()); break;
        case ftBoolean: to->SetAsBoolean(from->AsBoolean()); break;
        case ftFloat: case ftCurrency: to->SetAsFloat(from->AsFloat()); break;
        case ftDate: case ftTime: case ftDateTime: to->SetAsDateTime(from->AsDateTime()); break;
        case ftGraphic: {
          TMemoryStream stream;
          static_cast<TBlobField*>(from)->SaveToStream(&stream);
          stream.SetPosition(0);
          static_cast<TBlobField*>(to)->LoadFromStream(&stream);
          break;
        }
        default: to->Assign(from); break;
      }
    }
    target->PostAndAppendNext(fresh);
    source->Next();
  }
  if (fresh) {
    bracketed = nullptr;
    target->EndAccess();
  }
  target->Cancel();
}

// --- the inner query's events ---------------------------------------------------------------

void TUdbQuery::DoResolveDataset(const AnsiString& fileName, TDataSet*& dataSet) {
  auto* db = dynamic_cast<TUdbDataBase*>(DataBase());
  if (db == nullptr || !db->Connected()) return;
  auto table = std::make_unique<TUdbTable>(nullptr);
  table->SetDataBase(db);
  table->SetTableName(fileName);
  table->Open();
  tables_.push_back(table.get());
  dataSet = table.release();
}

namespace {

// True when the text holds the word NOT outside quotes.
bool HasNotWord(const AnsiString& text) {
  char quote = 0;
  auto isWordChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 128;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    if ((i == 0 || !isWordChar(text[i - 1])) && i + 3 <= text.size() && AnsiSameText(text.substr(i, 3), "NOT") &&
        (i + 3 == text.size() || !isWordChar(text[i + 3])))
      return true;
  }
  return false;
}

}  // namespace

AnsiString TUdbQuery::ConvertSQLLike(const AnsiString& filter) {
  // A condition under NOT stays with the query engine: the engine's filter
  // takes a comparison with a null field as unknown and NOT keeps it
  // unknown, so the filter would drop rows that the WHERE keeps (here NOT
  // of a false comparison is true).
  if (HasNotWord(filter)) return AnsiString();
  AnsiString result = filter.TrimLeft();
  int p = filter.Pos("SQLLIKE");
  if (p == 0) {
    if (!result.empty() && (result[0] == '<' || result[0] == '=' || result[0] == '>'))
      result.clear();
    return result;
  }
  AnsiString prefix = filter.SubString(1, p - 1);
  AnsiString rest = filter.SubString(p, filter.size());
  int q = rest.Pos(")");
  if (q == 0) return AnsiString();  // no call to convert: leave it to the query engine
  AnsiString tail = rest.SubString(q, rest.size());
  AnsiString call = rest.SubString(1, q);
  int a = call.Pos("(") + 1;
  int c = 0;
  for (int i = a; i <= static_cast<int>(call.size()); ++i)
    if (call[static_cast<size_t>(i - 1)] == ',') {
      c = i;
      break;
    }
  if (a <= 1 || c == 0) return AnsiString();
  AnsiString arg1 = call.SubString(a, c - a);
  int e = static_cast<int>(call.size()) - 2;
  while (e > c + 1 && call[static_cast<size_t>(e - 1)] != ',') --e;
  AnsiString arg2 = call.SubString(c + 1, e - (c + 1));
  return prefix + "(" + arg1 + " LIKE " + arg2 + tail;
}

AnsiString TUdbQuery::FixFilterQuotes(const AnsiString& s) {
  const int length = static_cast<int>(s.size());
  int p = s.Pos(" '");
  auto at = [&](int i) { return s[static_cast<size_t>(i - 1)]; };  // 1-based
  if (p > 0 && p <= length - 5) {
    char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(at(p + 4))));
    if (at(p + 3) == '\'' && upper >= 'A' && upper <= 'Z')
      return s.SubString(1, p + 3) + "'" + s.SubString(p + 4, length);
    return s;
  }
  if (length > 5 && at(1) == '\'' && at(3) == '\'' && at(4) != ' ')
    return s.SubString(1, 3) + "'" + s.SubString(4, length);
  return s;
}

const AnsiString& TUdbQuery::PushDownPart(const AnsiString& filter, TDataSet* dataSet) {
  constexpr size_t kMaxParts = 256;
  auto table = std::find_if(pushDownParts_.begin(), pushDownParts_.end(),
                            [dataSet](const auto& entry) { return entry.first == dataSet; });
  if (table != pushDownParts_.end()) {
    auto found = table->second.find(filter);
    if (found != table->second.end()) return found->second;
  }
  AnsiString part = FilterPushDownPart(filter, dataSet);
  if (pushDownCount_ >= kMaxParts) {
    pushDownParts_.clear();
    pushDownCount_ = 0;
    table = pushDownParts_.end();
  }
  if (table == pushDownParts_.end()) {
    pushDownParts_.emplace_back(dataSet, TPushDownParts());
    table = pushDownParts_.end() - 1;
  }
  ++pushDownCount_;
  return table->second.emplace(filter, std::move(part)).first->second;
}

void TUdbQuery::DoSetFilter(TDataSet* dataSet, const AnsiString& filter, bool isJoining, bool& handled) {
  handled = false;
  AnsiString converted;
  try {
    // Only what the engine's filter passes a superset of goes down; the
    // WHERE judges every row the filter lets through.
    converted = PushDownPart(filter, dataSet);
    if (converted.empty()) {
      if (dataSet->Filtered()) dataSet->SetFiltered(false);
      return;
    }
    if (!isJoining && WalkForFilter(dataSet, converted)) {
      handled = true;
      return;
    }
    try {
      // A table still filtered (a join level's last filter) takes the new
      // text in one step: switched off first, it would read its first rows
      // unfiltered for nothing.  Inside a query the walk trusts the list,
      // so the same text is checked against the table: built again when
      // another connection has changed it since.
      // A join level walks its right table from First right after this,
      // so the switch reads no row of the new text itself.
      TUdbBaseTable* table = AsBaseTable(dataSet);
      // A join's right table is read under one bracket for the left rows
      // of about a millisecond (TUdbDataSet::HoldReadBracket) instead of a
      // bracket per left row: its filter's list and rows stay current, for
      // no other connection writes the table while the bracket is held.
      if (isJoining && table != nullptr) HoldReads(table);
      if (table != nullptr && dataSet->Filtered() && dataSet->Filter() == converted)
        table->RecheckFilter();
      if (isJoining && table != nullptr && dataSet->Filtered())
        table->SwitchFilterText(converted);
      else
        dataSet->SetFilter(converted);
      // The main table's scan goes to First before it reads: a table
      // opened reading nothing takes the filter without reading its first
      // match for that move to read again.
      if (!dataSet->Filtered()) {
        if (!isJoining && table != nullptr)
          table->SwitchFilterOn();
        else
          dataSet->SetFiltered(true);
      }
    } catch (const Exception& e) {
      converted = FixFilterQuotes(converted);
      UdbLogger().Log(Name(), "Filter Exc. Now attempting conversion: Req Filter=" + filter +
                                  " Converted Calc Filter=" + converted +
                                  " Exc msg = " + e.Message());
      dataSet->SetFilter(converted);
      dataSet->SetFiltered(true);
    }
    handled = true;
  } catch (const Exception& e) {
    UdbLogger().Log(Name(), "Filter Exc: Req Filter=" + filter + " Calc Filter=" + converted +
                                " Exc msg = " + e.Message());
    handled = false;
    try {
      dataSet->SetFiltered(false);
    } catch (const Exception&) {
    }
  }
}

// A SELECT's WHERE that no index narrows would have its filter read every
// record to list those passing, and the scan read them again: the table is
// walked once instead, in the order of the record addresses (the order
// such a list has inside a query, so rows come as they did), and the WHERE
// judges every record as it does every record a filter lets through.
bool TUdbQuery::WalkForFilter(TDataSet* dataSet, const AnsiString& converted) {
  auto* table = dynamic_cast<TUdbDataSet*>(dataSet);
  if (statementKind_ != 0 || table == nullptr || dataSet->Filtered()) return false;
  try {
    if (!table->FilterReadsEveryRecord(converted, dataSet->FilterOptions())) return false;
  } catch (const Exception&) {
    return false;  // the filter's own way reports the text
  }
  table->SetStorageOrder(true);
  if (std::find(walkedForFilter_.begin(), walkedForFilter_.end(), table) == walkedForFilter_.end())
    walkedForFilter_.push_back(table);
  return true;
}

bool TUdbQuery::EndWalkForFilter(TDataSet* dataSet) {
  const auto found = std::find(walkedForFilter_.begin(), walkedForFilter_.end(), dataSet);
  if (found == walkedForFilter_.end()) return false;
  (*found)->SetStorageOrder(false);
  walkedForFilter_.erase(found);
  return true;
}

void TUdbQuery::HoldReads(TUdbDataSet* table) {
  table->HoldReadBracket();
  if (table->ReadHeld() && std::find(heldReads_.begin(), heldReads_.end(), table) == heldReads_.end())
    heldReads_.push_back(table);
}

void TUdbQuery::YieldReads(bool all) {
  for (TUdbDataSet* table : heldReads_) table->YieldReadHold(!all);
  if (all) heldReads_.clear();
}

void TUdbQuery::ExecSQLCreateTable(TCreateTableItem* item) {
  static const char* const kLocation = "TUdbQuery.ExecSQLCreateTable";
  // The result of this query is not affected: a definition statement never
  // leaves it open.
  TUdbDataBase* db = Db(kLocation);
  TUdbTable table;
  table.FieldDefs()->Clear();
  for (int i = 0; i < item->Fields.Count(); ++i) {
    TCreateField* f = item->Fields.Items(i);
    TFieldType type = ftString;
    int size = 0;
    switch (f->FieldType) {
      case stChar: type = ftString; size = f->Size; break;
      case stInteger: case stAutoInc: type = ftInteger; break;
      case stSmallInt: type = ftSmallint; break;
      case stBoolean: type = ftBoolean; break;
      case stDate: type = ftDate; break;
      case stTime: type = ftTime; break;
      case stDateTime: type = ftDateTime; break;
      case stFloat: type = ftFloat; break;
      case stMoney: type = ftCurrency; break;
      case stBlob:
        switch (f->BlobType) {
          case 1: type = ftMemo; break;
          case 2: type = ftFmtMemo; break;
          case 5: type = ftGraphic; break;
          default: type = ftBlob; break;
        }
        break;
      default: break;
    }
    TFieldDef* def = table.FieldDefs()->AddFieldDef();
    def->SetName(f->FieldName);
    def->SetDataType(type);
    if (type == ftString && size > 0) def->SetSize(size);
  }
  table.SetTableName(item->TableName);
  table.SetDataBase(db);
  // The primary index only when the statement names its key: an index
  // without key fields makes a table the engine cannot open.
  const AnsiString keys = JoinFieldNames(item->PrimaryKey);
  if (!keys.empty()) {
    TIndexDef* index = table.IndexDefs()->AddIndexDef();
    index->SetName(AnsiString());
    index->SetFields(keys);
    index->SetOptions(TIndexOptions{ixPrimary, ixCaseInsensitive});
  }
  table.CreateTable();
}

void TUdbQuery::RestructureIndexes(const AnsiString& tableName, const char* location,
                                   int failureCode,
                                   const std::function<void(TRestructureIndexDefs&)>& change) {
  TUdbDataBase* db = Db(location);
  TUdbTable table;
  table.SetDataBase(db);
  table.SetTableName(tableName);
  table.Open();
  TRestructureFieldDefs fields;
  TRestructureIndexDefs indexes;
  fields.Assign(table.GetRestructureFieldDefs());
  indexes.Assign(table.GetRestructureIndexDefs());
  table.Close();
  change(indexes);
  indexes.MarkChanges(table.IndexDefs(), &fields);
  table.GetRestructureFieldDefs()->Assign(&fields);
  table.GetRestructureIndexDefs()->Assign(&indexes);
  if (table.RestructureTable() > 0) UdbDatabaseError(failureCode, location, AnsiString(), this);
}

void TUdbQuery::ExecSQLAddIndex(const AnsiString& tableName, const AnsiString& indexName,
                                const std::vector<AnsiString>& columns, bool unique,
                                bool descending) {
  const AnsiString joined = JoinFieldNames(columns);
  RestructureIndexes(tableName, "TUdbQuery.ExecSQLAddIndex", udberr::kAlterFailed,
                     [&](TRestructureIndexDefs& indexes) {
                       TIndexOptions options{ixCaseInsensitive};
                       if (unique) options << ixUnique;
                       TRestructureIndexDef* def = indexes.AddIndexDef(indexName, joined, options);
                       if (descending) def->SetDescFields(joined);
                     });
}

void TUdbQuery::ExecSQLDropIndex(const AnsiString& tableName, const AnsiString& indexName) {
  // 10114 has no row in the error table: its text is "Error code unknown".
  static const char* const kLocation = "TUdbQuery.ExecSQLDropIndex";
  RestructureIndexes(tableName, kLocation, 10114, [&](TRestructureIndexDefs& indexes) {
    TRestructureIndexDef* def = indexes.Find(indexName);
    if (def == nullptr) UdbDatabaseError(udberr::kIndexMissing, kLocation, indexName, this);
    delete def;
  });
}

void TUdbQuery::ExecSQLDropTable(const AnsiString& tableName) {
  TUdbDataBase* db = Db("TUdbQuery.ExecSQLDropTable");
  db->DeleteTable(tableName, false);
}
