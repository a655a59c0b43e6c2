// The query dataset: a result presented as records (field names, types and
// stored forms, bookmarks, record numbers, filters, Locate/Lookup, the
// read-only rule) and SQL statements run over in-memory source datasets.
#include "sql/SqlQuery.h"

#include <gtest/gtest.h>

#include "platform/core/DateTime.h"
#include "platform/core/Streams.h"
#include "platform/core/TextForm.h"
#include "platform/data/DataSource.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/Fields.h"
#include "sql/SqlErrors.h"
#include "sql/SqlMessages.h"
#include "tests/data/MemDataSet.h"

namespace {

// A query over a hand-made result (what the executor hands a derived
// table).
struct TPrebuilt {
  // The query is built without an owner, and its result set starts empty, so each test adds its
  // columns and rows to rs before calling Open.
  TSqlQuery q{nullptr};
  std::unique_ptr<TMemResultSet> rs = std::make_unique<TMemResultSet>();
  // SetPrebuiltResult moves rs into the query and leaves rs empty. Every AddField and Insert on
  // p.rs must therefore come before this call, and Open can run only once per TPrebuilt.
  void Open() {
    q.SetPrebuiltResult(std::move(rs));
    q.Open();
  }
};

// Joins the field names in field order with commas, so a single string compare checks both the
// names and their order. A dataset with no fields yields an empty string.
AnsiString FieldNames(TDataSet& ds) {
  AnsiString out;
  for (int i = 0; i < ds.FieldCount(); ++i) out += (i ? "," : "") + ds.Fields()->Fields(i)->FieldName();
  return out;
}

// The test expects these naming rules: a repeated caption gets an _1 suffix, an empty caption
// becomes NULL, and a dotted caption keeps only the part after the dot.
TEST(SqlQueryResult, FieldsAreNamedByCaptionWithSuffixesForDuplicates) {
  TPrebuilt p;
  p.rs->AddField("ID", "", false, 0, 0, 0, nullptr, 0, ttInteger);
  p.rs->AddField("ID", "", false, 0, 0, 0, nullptr, 0, ttInteger);
  p.rs->AddField("", "", false, 0, 0, 0, nullptr, 4, ttString);
  p.rs->AddField("T.Name", "", false, 0, 0, 0, nullptr, 4, ttString);
  // A non-ASCII caption stays as the field name. The second argument, X, does not replace it.
  p.rs->AddField("工号", "X", false, 0, 0, 0, nullptr, 4, ttString);
  p.Open();
  EXPECT_EQ(FieldNames(p.q), "ID,ID_1,NULL,Name,工号");
}

TEST(SqlQueryResult, TypesAndValuesOfEveryColumnKind) {
  TPrebuilt p;
  TsqField* s = p.rs->AddField("S", "", false, 0, 0, 0, nullptr, 6, ttString);
  TsqField* f = p.rs->AddField("F", "", false, 0, 0, 0, nullptr, 0, ttFloat);
  TsqField* i = p.rs->AddField("I", "", false, 0, 0, 0, nullptr, 0, ttInteger);
  TsqField* b = p.rs->AddField("B", "", false, 0, 0, 0, nullptr, 0, ttBoolean);
  // Of the five columns, only this one has a nonzero fifth argument. The test expects it to
  // surface as ftDate even though it is stored as ttFloat.
  TsqField* d = p.rs->AddField("D", "", false, 0, 346, 0, nullptr, 0, ttFloat);  // CAST AS DATE
  // Each Insert starts a new row, and the setters after it fill that row. The first row gets all
  // five values; the second row gets only S.
  p.rs->Insert();
  s->SetAsString("张三丰");
  f->SetAsFloat(1234567890123.25);
  i->SetAsInteger(-7);
  b->SetAsBoolean(true);
  d->SetAsFloat(0);  // a cast date of 0 reads as that value, not null
  p.rs->Insert();
  s->SetAsString("abcdefg");  // cut to the declared width
  p.Open();
  EXPECT_EQ(p.q.FieldByName("S")->DataType(), ftString);
  // Size reports the width of 6 declared in AddField, not the length of any stored value.
  EXPECT_EQ(p.q.FieldByName("S")->Size(), 6);
  EXPECT_EQ(p.q.FieldByName("F")->DataType(), ftFloat);
  EXPECT_EQ(p.q.FieldByName("I")->DataType(), ftInteger);
  EXPECT_EQ(p.q.FieldByName("B")->DataType(), ftBoolean);
  EXPECT_EQ(p.q.FieldByName("D")->DataType(), ftDate);
  EXPECT_EQ(p.q.FieldByName("S")->AsString(), "张三丰");
  // Exact equality is sound here because 1234567890123.25 needs only 43 significant bits, so it is
  // held exactly in a double.
  EXPECT_EQ(p.q.FieldByName("F")->AsFloat(), 1234567890123.25);
  EXPECT_EQ(p.q.FieldByName("I")->AsInteger(), -7);
  EXPECT_TRUE(p.q.FieldByName("B")->AsBoolean());
  EXPECT_FALSE(p.q.FieldByName("D")->IsNull());
  p.q.Next();
  // The second row's seven-character text was cut to the 6-character width when it was stored.
  EXPECT_EQ(p.q.FieldByName("S")->AsString(), "abcdef");
}

// Columns backed by a source field take their type from that field. A stored 0 then reads as null,
// unlike the cast date D in the previous test.
TEST(SqlQueryResult, ADateFromASourceDateFieldIsNullOnlyWhenWhollyZero) {
  TMemDataSet src;
  src.AddColumn("HIRED", ftDate);
  src.AddColumn("AT", ftDateTime);
  src.Open();
  TPrebuilt p;
  // The seventh argument is the source field. It is what makes HIRED surface as ftDate, although
  // its stored type is ttFloat.
  TsqField* d = p.rs->AddField("HIRED", "", false, 0, 0, 0, src.FieldByName("HIRED"), 0, ttFloat);
  TsqField* t = p.rs->AddField("AT", "", false, 0, 0, 0, src.FieldByName("AT"), 0, ttFloat);
  p.rs->Insert();
  d->SetAsFloat(0);
  t->SetAsFloat(0);
  p.rs->Insert();
  d->SetAsFloat(EncodeDate(2026, 12, 10));
  // A date-time whose first four stored bytes are zero but not the rest.
  t->SetAsFloat(EncodeDate(2026, 12, 10) + 0.5);
  // Row one holds 0 in both source-backed columns. Row two holds nonzero values, including a
  // date-time whose half-day fraction leaves part of its stored form nonzero.
  p.Open();
  EXPECT_EQ(p.q.FieldByName("HIRED")->DataType(), ftDate);
  EXPECT_TRUE(p.q.FieldByName("HIRED")->IsNull());
  EXPECT_TRUE(p.q.FieldByName("AT")->IsNull());
  p.q.Next();
  EXPECT_EQ(p.q.FieldByName("HIRED")->AsDateTime(), EncodeDate(2026, 12, 10));
  EXPECT_EQ(p.q.FieldByName("AT")->AsDateTime(), EncodeDate(2026, 12, 10) + 0.5);
}

TEST(SqlQueryResult, PersistentFieldsReadTheirColumnsByName) {
  TPrebuilt p;
  TsqField* a = p.rs->AddField("A", "", false, 0, 0, 0, nullptr, 4, ttString);
  TsqField* b = p.rs->AddField("B", "", false, 0, 0, 0, nullptr, 0, ttFloat);
  p.rs->Insert();
  a->SetAsString("x1");
  b->SetAsFloat(2.5);
  // Declared in another order than the columns.
  auto* fb = new TFloatField(&p.q);
  // SetDataSet attaches the field to q before Open, so it is a persistent field. Open must bind it
  // to column B by name, even though it is the first field declared.
  fb->SetFieldName("B");
  fb->SetDataSet(&p.q);
  auto* fa = new TStringField(&p.q);
  fa->SetFieldName("A");
  // The size matches the width of 4 declared for column A.
  fa->SetSize(4);
  fa->SetDataSet(&p.q);
  p.Open();
  EXPECT_EQ(p.q.FieldByName("A")->AsString(), "x1");
  EXPECT_DOUBLE_EQ(p.q.FieldByName("B")->AsFloat(), 2.5);
}

// Four rows are stored in this order: A1/100, B2/200, a3/300, C4/400. PAY is 100 * (i + 1). The
// lower-case a3 serves the case-insensitive Locate.
class SqlQueryRows : public ::testing::Test {
 protected:
  void SetUp() override {
    TsqField* code = p.rs->AddField("CODE", "", false, 0, 0, 0, nullptr, 4, ttString);
    TsqField* pay = p.rs->AddField("PAY", "", false, 0, 0, 0, nullptr, 0, ttFloat);
    const char* codes[] = {"A1", "B2", "a3", "C4"};
    for (int i = 0; i < 4; ++i) {
      p.rs->Insert();
      code->SetAsString(codes[i]);
      pay->SetAsFloat(100.0 * (i + 1));
    }
    // The query is opened in SetUp, so every test starts on record 1 of an open, unfiltered
    // result.
    p.Open();
  }
  TPrebuilt p;
};

TEST_F(SqlQueryRows, RecordNumbersAndCounts) {
  // Record numbers are one-based: the first row is RecNo 1 and Last is RecNo 4.
  EXPECT_EQ(p.q.RecordCount(), 4);
  EXPECT_EQ(p.q.RecNo(), 1);
  p.q.Last();
  EXPECT_EQ(p.q.RecNo(), 4);
  p.q.SetRecNo(2);
  EXPECT_EQ(p.q.FieldByName("CODE")->AsString(), "B2");
  p.q.SetRecNo(0);  // out of range: nothing happens
  p.q.SetRecNo(5);
  // Neither 0 nor 5 is in the range 1..4, so the cursor stays on record 2, where the last valid
  // SetRecNo put it.
  EXPECT_EQ(p.q.RecNo(), 2);
}

TEST_F(SqlQueryRows, BookmarksCompareAndGoBack) {
  p.q.SetRecNo(3);
  TBookmark mark = p.q.GetBookmark();
  p.q.First();
  TBookmark first = p.q.GetBookmark();
  // Bookmarks compare by position: record 1 against record 3 gives -1, the reverse gives 1, and a
  // bookmark against itself gives 0.
  EXPECT_EQ(p.q.CompareBookmarks(first, mark), -1);
  EXPECT_EQ(p.q.CompareBookmarks(mark, first), 1);
  EXPECT_EQ(p.q.CompareBookmarks(mark, mark), 0);
  p.q.GotoBookmark(mark);
  EXPECT_EQ(p.q.FieldByName("CODE")->AsString(), "a3");
  // A pointer to a local integer is not a bookmark the query handed out, and BookmarkValid reports
  // false for it.
  std::int32_t bad = 9;
  EXPECT_FALSE(p.q.BookmarkValid(reinterpret_cast<TBookmark>(&bad)));
  // Each GetBookmark above is paired with exactly one FreeBookmark.
  TDataSet::FreeBookmark(mark);
  TDataSet::FreeBookmark(first);
}

TEST_F(SqlQueryRows, TheResultIsReadOnly) {
  EXPECT_FALSE(p.q.CanModify());
  EXPECT_THROW(p.q.Edit(), EDatabaseError);
  EXPECT_THROW(p.q.Append(), EDatabaseError);
  EXPECT_THROW(p.q.Delete(), EDatabaseError);
  // The count is still 4, so none of the refused calls added or removed a row.
  EXPECT_EQ(p.q.RecordCount(), 4);
}

TEST_F(SqlQueryRows, FilterExpressionAndRecordNumbersAmongPassingRows) {
  // With PAY > 150, the rows B2 (200), a3 (300) and C4 (400) pass. That gives a count of 3 and
  // puts B2 first.
  p.q.SetFilter("PAY > 150");
  p.q.SetFiltered(true);
  // While a filter is active the query reports itself as not sequenced, and record numbers count
  // only the rows that pass.
  EXPECT_FALSE(p.q.IsSequenced());
  EXPECT_EQ(p.q.RecordCount(), 3);
  EXPECT_EQ(p.q.FieldByName("CODE")->AsString(), "B2");
  p.q.Next();
  // a3 is the third stored row but the second passing row, so RecNo gives 2.
  EXPECT_EQ(p.q.RecNo(), 2);
  EXPECT_EQ(p.q.FieldByName("CODE")->AsString(), "a3");
  // Changing the text while Filtered stays true applies the new filter at once. Only A1 (100)
  // passes.
  p.q.SetFilter("PAY < 150");
  EXPECT_EQ(p.q.RecordCount(), 1);
  EXPECT_EQ(p.q.FieldByName("CODE")->AsString(), "A1");
  p.q.SetFiltered(false);
  EXPECT_EQ(p.q.RecordCount(), 4);
}

TEST_F(SqlQueryRows, OnFilterRecordAndAnUnparsableFilter) {
  // The handler decides each row by setting accept. Rejecting B2 leaves 3 of the 4 rows.
  p.q.SetOnFilterRecord([](TDataSet* ds, bool& accept) {
    accept = ds->FieldByName("CODE")->AsString() != "B2";
  });
  p.q.SetFiltered(true);
  EXPECT_EQ(p.q.RecordCount(), 3);
  // A filter text that does not parse throws as soon as it is set, here while Filtered is true.
  EXPECT_THROW(p.q.SetFilter("PAY >"), Exception);
}

TEST_F(SqlQueryRows, LocateFindsRowsTheFilterHidesAndLookupStays) {
  p.q.SetFilter("PAY < 150");
  p.q.SetFiltered(true);
  // Only a row the filter shows can become current.
  EXPECT_FALSE(p.q.Locate("CODE", Variant(AnsiString("C4")), TLocateOptions{}));
  // Lookup reaches C4 (PAY 400) even though the filter hides that row.
  EXPECT_EQ(p.q.Lookup("CODE", Variant(AnsiString("C4")), "PAY").AsDouble(), 400);
  p.q.SetFiltered(false);
  // The case-insensitive option lets A3 match the stored a3, whose PAY is 300.
  EXPECT_TRUE(p.q.Locate("CODE", Variant(AnsiString("A3")), TLocateOptions{loCaseInsensitive}));
  EXPECT_EQ(p.q.FieldByName("PAY")->AsFloat(), 300);
  // The partial-key option matches a prefix: B matches B2, which is record 2.
  EXPECT_TRUE(p.q.Locate("CODE", Variant(AnsiString("B")), TLocateOptions{loPartialKey}));
  EXPECT_EQ(p.q.RecNo(), 2);
  EXPECT_FALSE(p.q.Locate("CODE", Variant(AnsiString("Z")), TLocateOptions{}));
  EXPECT_EQ(p.q.Lookup("CODE", Variant(AnsiString("C4")), "PAY").AsDouble(), 400);
  // After a failed Locate and a successful Lookup, the cursor is still on record 2. Neither call
  // moved it.
  EXPECT_EQ(p.q.RecNo(), 2);
  // When no row matches, Lookup returns a null variant rather than throwing.
  EXPECT_TRUE(p.q.Lookup("CODE", Variant(AnsiString("Q")), "PAY").IsNull());
}

TEST(SqlQuery, StatementErrors) {
  TSqlQuery q(nullptr);
  // The inner try checks the message of the empty-statement error, then rethrows so that
  // EXPECT_THROW still sees the ESqlQueryError.
  EXPECT_THROW(
      {
        try {
          q.Open();
        } catch (const ESqlQueryError& e) {
          EXPECT_EQ(e.Message(), SqlMessage(kSqlEmptyStatement));
          throw;
        }
      },
      ESqlQueryError);
  q.SQL()->SetText("SELECT FROM WHERE");  // reported when it runs, not while typed
  EXPECT_THROW(q.Open(), ESqlQueryError);
  int line = -1, column = -1;
  // Once a handler is set, the same bad statement passes a line and column to it and then throws
  // EAbort instead of ESqlQueryError.
  q.OnSyntaxError = [&](TObject*, const AnsiString&, const AnsiString&, int l, int c, int) {
    line = l;
    column = c;
  };
  EXPECT_THROW(q.Open(), EAbort);
  EXPECT_EQ(line, 1);
  EXPECT_GE(column, 0);
}

TEST(SqlQuery, ParametersAreRebuiltKeepingValuesAndSqlIsComparedExactly) {
  TSqlQuery q(nullptr);
  // Setting the text parses the two named markers into two parameters.
  q.SQL()->SetText("SELECT * FROM emp WHERE dept = :dept AND pay > :pay");
  ASSERT_EQ(q.Params()->Count(), 2);
  q.Params()->ParamByName("dept")->SetAsString("01");
  // The parameter list is rebuilt from the new text. dept keeps the value '01' it had before the
  // rebuild.
  q.SQL()->SetText("SELECT * FROM emp WHERE dept = :dept");
  ASSERT_EQ(q.Params()->Count(), 1);
  EXPECT_EQ(q.Params()->ParamByName("dept")->AsString(), "01");
  TStringList other;
  // Only the case of the first keyword differs from the current text. The test expects the new
  // text to be taken, so the comparison is case-sensitive.
  other.SetText("select * FROM emp WHERE dept = :dept");
  q.SetSQL(&other);
  EXPECT_EQ(q.SQL()->Text(), other.Text());
}

TEST(SqlQuery, AliasesAndCircularSources) {
  TSqlQuery q(nullptr);
  TMemDataSet emp;
  emp.SetName("Emp");
  // An empty alias falls back to the dataset's Name, which is Emp.
  q.AddDataSet(&emp, "");
  EXPECT_EQ(q.DataSets().Items(0)->Alias(), "Emp");
  // Adding the same dataset again, under an alias that differs from Emp only in case, is refused.
  EXPECT_THROW(q.AddDataSet(&emp, "EMP"), ESqlQueryError);
  TDataSource self(nullptr);
  self.SetDataSet(&q);
  // This source's dataset is the query itself, so accepting it would make the query its own
  // master. SetDataSource refuses it.
  EXPECT_THROW(q.SetDataSource(&self), ESqlQueryError);
}

}  // namespace

namespace {

// Employees over departments, with a memo column.
class SqlQueryOverSources : public ::testing::Test {
 protected:
  // Only emp is registered with the query. dept serves solely as the master dataset in one test.
  // PAY is 1000, 1200 and 900 in row order.
  void SetUp() override {
    dept.AddColumn("DEPT", ftString, 4);
    dept.AddRow({Variant(AnsiString("01"))});
    dept.AddRow({Variant(AnsiString("02"))});
    dept.Open();
    emp.AddColumn("NAME", ftString, 10);
    emp.AddColumn("DEPT", ftString, 4);
    emp.AddColumn("PAY", ftFloat);
    emp.AddColumn("NOTE", ftMemo);
    emp.AddRow({Variant(AnsiString("张三")), Variant(AnsiString("01")), Variant(1000.0),
                Variant(AnsiString("备注一"))});
    // Variant() leaves NOTE null in the second and third rows.
    emp.AddRow({Variant(AnsiString("李四")), Variant(AnsiString("01")), Variant(1200.0), Variant()});
    emp.AddRow({Variant(AnsiString("王五")), Variant(AnsiString("02")), Variant(900.0), Variant()});
    emp.Open();
    q.AddDataSet(&emp, "emp");
  }
  // Walks from First to Eof and collects the first column as text. It leaves the cursor at Eof.
  std::vector<AnsiString> Names() {
    std::vector<AnsiString> out;
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields()->Fields(0)->AsString());
    return out;
  }
  TMemDataSet dept, emp;
  TSqlQuery q{nullptr};
};

TEST_F(SqlQueryOverSources, FloatParametersOfEveryMagnitudeAreValues) {
  struct {
    double limit;
    size_t below;  // employees paid less
  } cases[] = {{1e15, 3}, {0.00001, 0}, {12345678901234567.0, 3}, {-2.5e20, 0}, {1000.5, 2}, {1e-300, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    // The query is closed on every round so that the new text and parameter value take effect on
    // the following Open.
    q.Close();
    q.SQL()->SetText("SELECT name FROM emp WHERE pay < :limit");
    q.Params()->ParamByName("limit")->SetAsFloat(c.limit);
    q.Open();
    EXPECT_EQ(Names().size(), c.below);
  }
}

TEST_F(SqlQueryOverSources, ParametersTakeTheMastersFieldsAndFollowIt) {
  TDataSource master(nullptr);
  master.SetDataSet(&dept);
  // The parameter DEPT shares its name with the master's DEPT field.
  q.SQL()->SetText("SELECT NAME FROM emp WHERE DEPT = :DEPT ORDER BY NAME");
  q.SetDataSource(&master);
  // With the master on its first row (01), the parameter takes 01, and two employees are returned
  // sorted by NAME.
  q.Open();
  EXPECT_EQ(Names(), (std::vector<AnsiString>{"李四", "张三"}));
  // Moving the master to 02 changes the result without an explicit Open, and Names then sees only
  // the single 02 row.
  dept.Next();
  EXPECT_EQ(Names(), (std::vector<AnsiString>{"王五"}));
  // master is a local that goes out of scope at the end of the test, while q, a fixture member,
  // lives on. It is detached here first.
  q.SetDataSource(nullptr);
}

TEST_F(SqlQueryOverSources, ADerivedTableIsAQueryOfItsOwn) {
  q.SQL()->SetText(
      "SELECT t.DEPT, t.TOTAL FROM (SELECT DEPT, SUM(PAY) AS TOTAL FROM emp GROUP BY DEPT) t "
      "WHERE t.TOTAL > 1000");
  q.Open();
  // Grouped totals are 01 = 1000 + 1200 = 2200 and 02 = 900. Only 2200 passes the outer WHERE.
  ASSERT_EQ(q.RecordCount(), 1);
  EXPECT_EQ(q.FieldByName("DEPT")->AsString(), "01");
  EXPECT_DOUBLE_EQ(q.FieldByName("TOTAL")->AsFloat(), 2200);
  // Open registered the derived table as a source, and Close removes it again, leaving only emp.
  q.Close();
  EXPECT_EQ(q.DataSets().Count(), 1);  // the derived table went with the result
}

TEST_F(SqlQueryOverSources, ADerivedTableOfAnUnsetParameterHoldsEmptyTexts) {
  q.SQL()->SetText("SELECT X FROM (SELECT :P AS X FROM emp) t");
  q.Open();
  // Each of the three emp rows yields one X, and the unset parameter gives an empty text rather
  // than null.
  EXPECT_EQ(Names(), (std::vector<AnsiString>{"", "", ""}));
}

TEST_F(SqlQueryOverSources, BlobsAreReadFromTheSourceRow) {
  // Ordered by PAY the rows are 900, 1000 and 1200. Last is the 1200 row, which has no note, and
  // Prior is the 1000 row, which has one.
  q.SQL()->SetText("SELECT NAME, NOTE, PAY FROM emp ORDER BY PAY");
  q.Open();
  q.Last();  // 李四, no note
  // A blob stream over a null memo is empty. The unique_ptr releases the stream when the test
  // ends.
  std::unique_ptr<TStream> none(q.CreateBlobStream(q.FieldByName("NOTE"), bmRead));
  EXPECT_EQ(none->Size(), 0);
  q.Prior();  // 张三
  EXPECT_EQ(q.FieldByName("NAME")->AsString(), "张三");
  EXPECT_EQ(q.FieldByName("NOTE")->AsString(), "备注一");
  // The result is read-only, so opening a blob stream for writing throws.
  EXPECT_THROW(q.CreateBlobStream(q.FieldByName("NOTE"), bmWrite), EDatabaseError);
}

TEST_F(SqlQueryOverSources, RefreshRunsTheStatementAgain) {
  // PAY > 950 keeps the 1000 and 1200 rows.
  q.SQL()->SetText("SELECT NAME, PAY FROM emp WHERE PAY > 950 ORDER BY PAY");
  q.Open();
  q.Last();
  EXPECT_EQ(q.RecordCount(), 2);
  // A 5000 row is added to the source after the query was opened.
  emp.AddRow({Variant(AnsiString("赵六")), Variant(AnsiString("02")), Variant(5000.0), Variant()});
  // Refresh runs the statement again, giving 1000, 1200 and 5000. Record 2 is both the former
  // position and where the former current row, 1200, now sorts.
  q.Refresh();
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_EQ(q.RecNo(), 2);
}

TEST_F(SqlQueryOverSources, OpenAndExecSqlRefuseTheOthersStatements) {
  q.SQL()->SetText("UPDATE emp SET PAY = 1");
  try {
    q.Open();
    ADD_FAILURE();
  } catch (const ESqlQueryError& e) {
    EXPECT_EQ(e.Message(), "You must use UPDATE, DELETE, INSERT or CREATE TABLE only with ExecSQL method !");
  }
  q.SQL()->SetText("SELECT NAME FROM emp");
  try {
    q.ExecSQL();
    ADD_FAILURE();
  } catch (const ESqlQueryError& e) {
    EXPECT_EQ(e.Message(), "You must use SELECT only with Open method or Active property!");
  }
  q.SQL()->SetText("UPDATE emp SET PAY = PAY + 1 WHERE DEPT = '01'");
  q.ExecSQL();
  // DEPT 01 has two employees, so two rows are affected.
  EXPECT_EQ(q.RowsAffected, 2);
}

}  // namespace

namespace {

// A form that stores a query with its sources, user functions and switches.
const char* const kQueryForm =
    "object FrmQuery: TComponent\n"
    "  object Emp: TMemDataSet\n"
    "  end\n"
    "  object Q1: TSqlQuery\n"
    "    SQL.Strings = (\n"
    "      'SELECT BONUS(ID) FROM EMP WHERE ID > :LOW')\n"
    "    ExFunctions = <\n"
    "      item\n"
    "        Name = 'BONUS'\n"
    "        ResultType = ttInteger\n"
    "      end\n"
    "      item\n"
    "        Name = 'TITLE'\n"
    "        ResultType = ttString\n"
    "        MaxWidth = 25\n"
    "      end>\n"
    "    AutoDisableControls = False\n"
    "    InMemResultSet = False\n"
    "    DateFormat = 'yyyy-mm-dd'\n"
    "    MaxRecords = 7\n"
    "    ParamsAsFields = <\n"
    "      item\n"
    "        Name = 'dept'\n"
    "        Value = 'DEPTNO'\n"
    "      end>\n"
    "    WhereOptimizeMethod = omNone\n"
    "    DataSets = <\n"
    "      item\n"
    "        DataSet = Emp\n"
    "        Alias = 'EMP'\n"
    "      end>\n"
    "    AllSequenced = True\n"
    "    MapFileSize = 4096\n"
    "    ParamData = <\n"
    "      item\n"
    "        DataType = ftInteger\n"
    "        Name = 'LOW'\n"
    "        ParamType = ptInput\n"
    "      end>\n"
    "  end\n"
    "end\n";

}  // namespace

TEST(SqlQueryForm, PublishedPropertiesAreReadAndWrittenBack) {
  TComponent root(nullptr);
  // Components are created under root. The DataSets item names Emp, which is resolved to the
  // sibling component of that name.
  ObjectTextToComponent(kQueryForm, &root);
  auto* q = dynamic_cast<TSqlQuery*>(root.FindComponent("Q1"));
  ASSERT_NE(q, nullptr);
  // The single SQL.Strings line comes back with a CRLF line end.
  EXPECT_EQ(q->SQL()->Text(), "SELECT BONUS(ID) FROM EMP WHERE ID > :LOW\r\n");
  ASSERT_EQ(q->Params()->Count(), 1);
  EXPECT_EQ(q->Params()->Items(0)->Name(), "LOW");
  EXPECT_EQ(q->Params()->Items(0)->DataType(), ftInteger);
  EXPECT_EQ(q->Params()->Items(0)->ParamType(), ptInput);
  ASSERT_EQ(q->ExFunctions().Count(), 2);
  EXPECT_EQ(q->ExFunctions().Items(0)->ResultType(), ttInteger);
  // The first item gives no MaxWidth, so it reads 0.
  EXPECT_EQ(q->ExFunctions().Items(0)->MaxWidth(), 0);
  EXPECT_EQ(q->ExFunctions().Items(1)->ResultType(), ttString);
  EXPECT_EQ(q->ExFunctions().Items(1)->MaxWidth(), 25);
  EXPECT_FALSE(q->AutoDisableControls);
  EXPECT_FALSE(q->InMemResultSet);
  // ShowWaitCursor and JoinOptimizeMethod are absent from the text, so they read their defaults:
  // true and omSetFilter.
  EXPECT_TRUE(q->ShowWaitCursor);
  EXPECT_EQ(q->DateFormat(), "yyyy-mm-dd");
  EXPECT_EQ(q->MaxRecords, 7);
  ASSERT_EQ(q->ParamsAsFields().Count(), 1);
  EXPECT_EQ(q->ParamsAsFields().FindItem("dept")->Value, "DEPTNO");
  EXPECT_EQ(q->WhereOptimizeMethod, omNone);
  EXPECT_EQ(q->JoinOptimizeMethod, omSetFilter);
  ASSERT_EQ(q->DataSets().Count(), 1);
  EXPECT_EQ(q->DataSets().Items(0)->DataSet(), root.FindComponent("Emp"));
  EXPECT_EQ(q->DataSets().Items(0)->Alias(), "EMP");
  EXPECT_TRUE(q->AllSequenced);
  EXPECT_EQ(q->MapFileSize, 4096);

  // Written back, the text reads the same; defaults are left out.
  const AnsiString text = ComponentToObjectText(&root);
  // Properties set to non-default values are written back. ShowWaitCursor and JoinOptimizeMethod
  // hold their defaults and are left out.
  EXPECT_NE(text.find("ResultType = ttInteger"), std::string::npos) << text;
  EXPECT_EQ(text.find("ShowWaitCursor"), std::string::npos) << text;
  EXPECT_EQ(text.find("JoinOptimizeMethod"), std::string::npos) << text;
  TComponent again(nullptr);
  ObjectTextToComponent(text, &again);
  // Reading the written text and writing it again gives identical text, so the round trip is
  // stable.
  EXPECT_EQ(ComponentToObjectText(&again), text);
}
