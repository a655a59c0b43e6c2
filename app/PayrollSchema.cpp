// PayrollSchema: the stored payroll tables.  See PayrollSchema.h.
#include "app/PayrollSchema.h"

#include <cstdio>

#include "Udb/UdbDataBase.h"
#include "Udb/UdbTable.h"
#include "app/OperatorPasswords.h"
#include "platform/data/FieldDefs.h"

namespace payroll {

// Formats n as "F" with at least two digits: 7 gives "F07" and 99 gives "F99"; the 8-byte buffer
// cuts off anything beyond seven characters.
AnsiString PayFieldCode(int n) {
  char code[8];
  std::snprintf(code, sizeof code, "F%02d", n);
  return code;
}

// The list is built on the first call only, and that same vector is returned to every caller.
const std::vector<AnsiString>& PayrollTableNames() {
  static const std::vector<AnsiString> names = {"regdw", "zgqk", "bm", "gzk", "JsGsk", "RptStru", "Userid",
                                                "rptPaper"};
  return names;
}

namespace {

// One stored field: its name, type and size, with size 0 for the float, integer, smallint and
// boolean fields below.
struct TFieldSpec {
  const char* name;
  TFieldType type;
  int size;
};
// One index: its name and the fields of its key, several of them separated by ';' as in
// "GNNAME;ID".
struct TIndexSpec {
  const char* name;
  const char* fields;
};

// The definitions are built on a temporary table bound to db: the named fields first, then
// payFields float fields from F01 upward, then the indexes with default options. The table is
// created from them, and with payFields 0 no pay field is added.
void CreateTable(TUdbDataBase& db, const char* name, const std::vector<TFieldSpec>& fields, int payFields,
                 const std::vector<TIndexSpec>& indexes) {
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName(name);
  for (const TFieldSpec& f : fields) t.FieldDefs()->Add(f.name, f.type, f.size);
  for (int n = 1; n <= payFields; ++n) t.FieldDefs()->Add(PayFieldCode(n), ftFloat, 0);
  for (const TIndexSpec& ix : indexes) t.IndexDefs()->Add(ix.name, ix.fields, TIndexOptions());
  // Names, pay and the operators' passwords are enciphered at the engine's
  // strong level with the file's master key: the file alone reveals none.
  t.SetEncryptionLevel(encStrong);
  t.CreateTable();
}

}  // namespace

// Creates the eight tables in the order PayrollTableNames lists them; only bm and gzk carry the
// kPayFieldCount pay fields.
void CreatePayrollTables(TUdbDataBase& db) {
  CreateTable(db, "regdw", {{"DwName", ftString, 60}}, 0, {});
  CreateTable(db, "zgqk", {{"xh", ftSmallint, 0}, {"Zgqk", ftString, 16}, {"CanKq", ftBoolean, 0}}, 0,
              {{"TblZgqKIndex1", "xh"}});
  CreateTable(db, "bm",
              {{"XH", ftFloat, 0}, {"BMBH", ftString, 8}, {"BMMC", ftString, 20}, {"RS", ftFloat, 0}},
              kPayFieldCount, {{"TblBmIndex1", "BMBH"}, {"byxh", "XH"}});
  CreateTable(db, "gzk",
              {{"YLBXH", ftString, 6},
               {"ZGBH", ftString, 15},
               {"XM", ftString, 8},
               {"GZZH", ftString, 20},
               {"DB_FLAG", ftBoolean, 0},
               {"ZGQK", ftString, 30},
               {"prix", ftFloat, 0}},
              kPayFieldCount, {{"TblGzkIndex1", "ZGBH"}});
  CreateTable(db, "JsGsk",
              {{"ID", ftInteger, 0},
               {"GNNAME", ftString, 20},
               {"GSRLTDESC", ftString, 50},
               {"GSSTRDESC", ftString, 254},
               {"GSRLT", ftString, 10},
               {"GSSTR", ftString, 254},
               {"TJDESC", ftString, 254},
               {"TJSTR", ftString, 254}},
              0, {{"TblJsGskIndex1", "GNNAME"}, {"byid", "ID"}, {"GI", "GNNAME;ID"}});
  CreateTable(db, "RptStru",
              {{"RptTitle", ftString, 50},
               {"RptField", ftString, 50},
               {"FldTitle", ftString, 50},
               {"RptLen", ftInteger, 0},
               {"RptDec", ftInteger, 0},
               {"RptFont", ftInteger, 0},
               {"RptNo", ftInteger, 0}},
              0, {{"RptNo", "RptTitle;RptNo"}});
  // The name and size of the hash field come from OperatorPasswords.h; the field sits beside
  // UserPass.
  CreateTable(db, "Userid", {{"UserDm", ftString, 12},
                             {"UserName", ftString, 20},
                             {"UserPass", ftString, 12},
                             {kUserHashField, ftString, kUserHashSize}},
              0, {});
  // Neither rptPaper nor regdw gets an index.
  CreateTable(db, "rptPaper",
              {{"rptName", ftString, 50},
               {"paperIdx", ftInteger, 0},
               {"paperWidth", ftInteger, 0},
               {"paperHeight", ftInteger, 0},
               {"paperType", ftInteger, 0},
               {"leftMarg", ftInteger, 0}},
              0, {});
}

}  // namespace payroll
