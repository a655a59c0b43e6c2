// The bytes of whole worksheet files, cell for cell: a table of datasets
// (Chinese texts, integers of every width, amounts, values a number cell
// cannot take as they stand, nulls, dates, many columns) under the option
// sets that change how cells are typed, against files kept in data/ that
// earlier builds of the writer produced; and randomised values written by
// the cell loop's direct number path against the text path it replaces.
//
// PAYROLL_WRITE_XLS_GOLDEN=1 rewrites the kept files from the current
// writer (only after a change meant to alter the file format).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "../core/ScratchDir.h"
#include "ExportTestSupport.h"
#include "FakeDialogService.h"
#include "UiTestSupport.h"
#include "export/WSExportToXLS.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "platform/core/NumFormat.h"
#include "platform/core/Strings.h"
#include "platform/core/Variant.h"
#include "platform/data/Fields.h"

namespace {

using Rows = std::vector<std::vector<Variant>>;

struct TTableSpec {
  std::vector<std::tuple<std::string, TFieldType, int>> columns;
  Rows rows;
};

Variant Null() { return Variant::Null(); }

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Amounts as stored, and doubles whose general text does not read back as
// themselves (17 significant digits, subnormals, not-a-number, infinities).
const std::vector<double>& AwkwardDoubles() {
  static const std::vector<double> v = {
      0.0, -0.0, 2.5, -12.75, 1234.56, 0.1 + 0.2, 1.0 / 3, -2.0 / 3, 1e15, 1e15 - 1, 1e16,
      123456789012345.6, 999999999999999.9, 1e-5, 0.00123, 0.001, 0.0009999, 5e-324, 1e300,
      -99999.99, 0.005, 1.005, 4503599627370496.5, 9007199254740993.0, kNan, kInf, -kInf, 255, 256, -1};
  return v;
}

TTableSpec ChineseTexts() {
  std::string longText;
  for (int i = 0; i < 130; ++i) longText += i % 7 == 6 ? "a" : "工";  // 255 bytes end in a lead byte
  return {{{"ZGBH", ftString, 11}, {"XM", ftString, 40}, {"NOTE", ftString, 300}},
          {{Variant(AnsiString("01010000001")), Variant(AnsiString("张三")), Variant(AnsiString("在职"))},
           {Variant(AnsiString("0101")), Variant(AnsiString("")), Variant(AnsiString(longText))},
           {Null(), Variant(AnsiString("欧阳修文")), Null()},
           {Variant(AnsiString("12345")), Variant(AnsiString("Li 李")), Variant(AnsiString("0"))},
           {Variant(AnsiString("-1.5")), Variant(AnsiString("工资 2003年1月")), Variant(AnsiString(" "))}}};
}

TTableSpec Numbers() {
  TTableSpec t{{{"I", ftInteger, 0}, {"S", ftSmallint, 0}, {"W", ftWord, 0}, {"A", ftAutoInc, 0},
                {"F", ftFloat, 0}, {"C", ftCurrency, 0}},
               {}};
  const int ints[] = {0, 1, 255, 256, -1, 2147483647, -2147483647 - 1, 7, 65535, -32768};
  const std::vector<double>& d = AwkwardDoubles();
  for (size_t r = 0; r < d.size(); ++r) {
    const int i = ints[r % std::size(ints)];
    t.rows.push_back({Variant(i), Variant(static_cast<int>(static_cast<short>(i))),
                      Variant(static_cast<int>(static_cast<unsigned short>(i))), Variant(i % 1000 * 3),
                      Variant(d[r]), Variant(d[d.size() - 1 - r])});
  }
  return t;
}

TTableSpec Nulls() {
  TTableSpec t{{{"I", ftInteger, 0}, {"F", ftFloat, 0}, {"S", ftString, 8}, {"D", ftDate, 0},
                {"W", ftWord, 0}, {"C", ftCurrency, 0}},
               {}};
  for (int r = 0; r < 8; ++r) {
    std::vector<Variant> row;
    for (int c = 0; c < 6; ++c) {
      if ((r + c) % 3 == 0) {
        row.push_back(Null());
        continue;
      }
      switch (c) {
        case 0: case 4: row.push_back(Variant(r)); break;
        case 1: case 5: row.push_back(Variant(r * 0.25)); break;
        case 2: row.push_back(Variant(AnsiString(r ? "值" : ""))); break;
        default: row.push_back(Variant(EncodeDate(2003, 1 + r, 1))); break;
      }
    }
    t.rows.push_back(row);
  }
  t.rows.push_back(std::vector<Variant>(6, Null()));
  return t;
}

TTableSpec Dates() {
  return {{{"D", ftDate, 0}, {"T", ftTime, 0}, {"DT", ftDateTime, 0}},
          {{Variant(EncodeDate(2003, 1, 31)), Variant(EncodeTime(8, 30, 0, 0)),
            Variant(EncodeDateTime(2003, 2, 28, 17, 45, 10, 0))},
           {Variant(EncodeDate(1899, 12, 30)), Variant(EncodeTime(0, 0, 0, 0)), Variant(TDateTime(0))},
           {Null(), Null(), Null()},
           {Variant(EncodeDate(2026, 12, 12)), Variant(EncodeTime(23, 59, 59, 999)),
            Variant(EncodeDateTime(1999, 12, 31, 23, 59, 59, 0))}}};
}

// 150 columns: the code, then amounts, grades and notes in turn.
TTableSpec ManyColumns() {
  TTableSpec t;
  for (int c = 0; c < 150; ++c)
    t.columns.emplace_back("C" + std::to_string(c),
                           c == 0 ? ftString : c % 3 == 1 ? ftFloat : c % 3 == 2 ? ftInteger : ftString,
                           c % 3 == 0 ? 12 : 0);
  for (int r = 0; r < 5; ++r) {
    std::vector<Variant> row;
    for (int c = 0; c < 150; ++c) {
      if (c == 0) row.push_back(Variant(AnsiString("0101" + std::to_string(1000000 + r))));
      else if (c % 3 == 1) row.push_back(Variant((r * 7 + c * 13) % 100000 / 100.0));
      else if (c % 3 == 2) row.push_back(Variant((r * 31 + c) % 400 - 20));
      else row.push_back((r + c) % 5 == 0 ? Null() : Variant(AnsiString("项目" + std::to_string(c))));
    }
    t.rows.push_back(row);
  }
  return t;
}

void Fill(TMemDataSet& ds, const TTableSpec& t) {
  for (const auto& [name, type, size] : t.columns) ds.AddColumn(AnsiString(name), type, size);
  for (const auto& row : t.rows) ds.AddRow(row);
  ds.Open();
}

// The option sets that decide cell types: plain with titles, blank zeros,
// display texts only; and header, footer and a blank row after titles.
struct TOptionsCase {
  const char* name;
  std::function<void(TWSExportToXLS&)> set;
};

const std::vector<TOptionsCase>& OptionCases() {
  static const std::vector<TOptionsCase> cases = {
      {"plain", [](TWSExportToXLS& x) { x.SetAddTitle(true); }},
      {"blankzero", [](TWSExportToXLS& x) { x.SetBlankIfZero(true); }},
      {"fieldmask", [](TWSExportToXLS& x) { x.SetOptions({soFieldMask}); }},
      {"framed",
       [](TWSExportToXLS& x) {
         x.SetAddTitle(true);
         x.SetOptions({soBlankRowAfterCaptions});
         x.Header()->Add("工资表 2003");
         x.Footer()->Add("合计");
       }},
  };
  return cases;
}

struct TTableCase {
  const char* name;
  TTableSpec (*make)();
};

const TTableCase kTables[] = {{"chinese", ChineseTexts}, {"numbers", Numbers}, {"nulls", Nulls},
                              {"dates", Dates},          {"many", ManyColumns}};

class XlsCellBytes : public ::testing::Test {
 protected:
  void SetUp() override { EnsureUiApp(); }

  // The file the writer makes of ds under the option set.
  std::string Export(TMemDataSet& ds, const TOptionsCase& options, bool throughTextPath) {
    TWSExportToXLS x(nullptr);
    x.SetColumnSource(csDataSet);
    x.SetDataSet(&ds);
    x.SetAnimatedStatus(false);
    x.SetOptions({});
    const AnsiString file = dir / "out.XLS";
    x.SetFileName(file);
    options.set(x);
    // A handler that changes nothing still sends every cell through its
    // text, the path every cell took before numbers were written directly.
    if (throughTextPath) x.OnGetCellParams = [](TObject*, TField*, AnsiString&, TFont*, TAlignment&, TColor&) {};
    EXPECT_TRUE(x.Execute()) << x.LastError();
    return ReadWholeFile(file);
  }

  ScratchDir dir;
  TFakeDialogService dialogs;
};

TEST_F(XlsCellBytes, FilesMatchTheKeptFilesByteForByte) {
  const bool write = std::getenv("PAYROLL_WRITE_XLS_GOLDEN") != nullptr;
  for (const TTableCase& table : kTables) {
    for (const TOptionsCase& options : OptionCases()) {
      SCOPED_TRACE(std::string(table.name) + "-" + options.name);
      TMemDataSet ds;
      Fill(ds, table.make());
      const std::string bytes = Export(ds, options, false);
      const std::string kept = std::string(XLS_GOLDEN_DIR) + "/" + table.name + "-" + options.name + ".xls";
      if (write) {
        std::ofstream(kept, std::ios::binary) << bytes;
        continue;
      }
      const std::string expected = ReadWholeFile(AnsiString(kept));
      ASSERT_FALSE(expected.empty()) << "missing " << kept;
      EXPECT_EQ(bytes.size(), expected.size());
      // Record by record, so that a failure names the cell.
      const std::vector<XlsRecord> got = ReadXlsRecords(bytes), want = ReadXlsRecords(expected);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].opcode, want[i].opcode) << "record " << i;
        EXPECT_EQ(got[i].body, want[i].body) << "record " << i;
      }
    }
  }
}

// Doubles of every kind a pay column can hold: amounts of 0..4 decimals,
// values near the 15-digit edge, thirds and sums that carry 17 digits, and
// arbitrary bit patterns (subnormals, not-a-number, infinities included).
double RandomDouble(std::mt19937_64& rng) {
  switch (rng() % 6) {
    case 0: {
      const double scale[] = {1, 10, 100, 1000, 10000};
      return static_cast<double>(static_cast<std::int64_t>(rng() % 2000000001) - 1000000000) /
             scale[rng() % 5];
    }
    case 1: return static_cast<double>(rng() % 1000000000000000ULL) / std::pow(10.0, rng() % 20);
    case 2: return static_cast<double>(rng() % 100000) / static_cast<double>(1 + rng() % 997);
    case 3: return (static_cast<double>(rng() % 1000) / 10 + static_cast<double>(rng() % 1000) / 100);
    case 4: {
      const std::uint64_t bits = rng();
      double v;
      std::memcpy(&v, &bits, sizeof v);
      return v;
    }
    default: return std::ldexp(static_cast<double>(rng() % (1ULL << 53)), static_cast<int>(rng() % 200) - 150);
  }
}

TEST_F(XlsCellBytes, RandomValuesAreWrittenAsTheirTextWouldHaveBeen) {
  std::mt19937_64 rng(20261212);
  for (int round = 0; round < 3; ++round) {
    TMemDataSet ds;
    ds.AddColumn("F", ftFloat);
    ds.AddColumn("C", ftCurrency);
    ds.AddColumn("I", ftInteger);
    ds.AddColumn("S", ftSmallint);
    ds.AddColumn("W", ftWord);
    for (int r = 0; r < 3000; ++r) {
      auto maybeNull = [&](Variant v) { return rng() % 10 == 0 ? Null() : v; };
      const auto i = static_cast<int>(static_cast<std::uint32_t>(rng()) >> (rng() % 32));
      ds.AddRow({maybeNull(Variant(RandomDouble(rng))), maybeNull(Variant(RandomDouble(rng))),
                 maybeNull(Variant(rng() % 2 ? i : -i)), maybeNull(Variant(static_cast<int>(static_cast<short>(i)))),
                 maybeNull(Variant(static_cast<int>(static_cast<unsigned short>(i))))});
    }
    ds.Open();
    for (const TOptionsCase& options : OptionCases()) {
      SCOPED_TRACE(std::string("round ") + std::to_string(round) + " " + options.name);
      const std::string direct = Export(ds, options, false), text = Export(ds, options, true);
      const std::vector<XlsRecord> got = ReadXlsRecords(direct), want = ReadXlsRecords(text);
      ASSERT_EQ(got.size(), want.size());
      for (size_t k = 0; k < got.size(); ++k)
        ASSERT_TRUE(got[k].opcode == want[k].opcode && got[k].body == want[k].body) << "record " << k;
    }
  }
}

}  // namespace
