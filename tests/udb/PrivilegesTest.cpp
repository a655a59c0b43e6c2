// Privilege numbering, rights bits and the rights of tables and databases.
#include <gtest/gtest.h>

#include "Udb/catalog/Privileges.h"

namespace {

// Ordinals 1 to 8 map to the bits in this table, and each bit maps back to its ordinal. Ordinal 0
// maps to 0, so only ordinals above 0 are checked in reverse.
TEST(Privileges, BitsAndTheirReverse) {
  const int objectBits[] = {0, 2, 4, 8, 16, 256, 1024, 2048, 4096};
  for (int o = 0; o < 9; ++o) {
    EXPECT_EQ(ObjectPrivilegeBit(o), objectBits[o]);
    if (o > 0) {
      EXPECT_EQ(ObjectPrivilegeOfBit(objectBits[o]), o);
    }
  }
  // Ordinal 9 lies past the table and gives no bit.
  EXPECT_EQ(ObjectPrivilegeBit(9), 0);
  // 133 masked to its low 7 bits is 5, and ordinal 5 is the fifth table entry, 256.
  EXPECT_EQ(ObjectPrivilegeBit(128 + 5), 256);  // low 7 bits
  // A value that is not one of the table's bits maps back to ordinal 0, which is also how the
  // system bits 5 and 4 below are answered.
  EXPECT_EQ(ObjectPrivilegeOfBit(3), 0);
  EXPECT_EQ(SystemPrivilegeBit(3), 8);
  EXPECT_EQ(SystemPrivilegeBit(5), 0);
  EXPECT_EQ(SystemPrivilegeOfBit(16), 4);
  EXPECT_EQ(SystemPrivilegeOfBit(4), 0);
  EXPECT_EQ(ObjectPrivilegeText(3), "Open object");
  EXPECT_EQ(SystemPrivilegeText(2), "Edit users");
}

// Rights ORs the privilege bits of the rows: 2048 | 4096 is 6144. The row added for another object
// contributes nothing, so its 2 is absent. The system rows give 1 | 8, which is 9.
TEST(Privileges, GroupRowsCombineIntoRights) {
  TInternalPrivileges privs;
  for (int bit : {2048, 4096}) {
    auto* row = privs.ObjPrivs().Add();
    row->ObjectID = 1;
    row->PrivilegeID = bit;
  }
  privs.ObjPrivs().Add()->PrivilegeID = 2;  // another object
  EXPECT_EQ(privs.ObjPrivs().Rights(), 6144);
  privs.SysPrivs().Add()->PrivilegeID = 1;
  privs.SysPrivs().Add()->PrivilegeID = 8;
  EXPECT_EQ(privs.SysPrivs().Rights(), 9);
  auto* row = privs.ObjPrivs().Items(0);
  // The comma-separated column list "F01,F02" becomes two field entries on the row.
  row->SetFieldsFromColumns(true, "", "F01,F02");
  EXPECT_EQ(row->Fields.Count(), 2);
  privs.Clear();
  EXPECT_EQ(privs.ObjPrivs().Count(), 0);
}

// Ordinals 7 and 8 give 2048 and 4096. "gzk" has its own row, so only that row's 2048 counts, and
// its field list is reported through limits. "bm" has no row, so both "ALL" rows apply: 2048 |
// 4096. Database rights for system ordinals 1 and 4 are expected to be 1 | 16.
TEST(Privileges, TableRightsFallBackToAllOnlyForUnnamedTables) {
  TObjectPrivileges p;
  auto add = [&](const char* object, int ordinal, const char* fields = "ALL") {
    auto* item = p.Add();
    item->ObjectName = object;
    item->Privilege = static_cast<std::uint8_t>(ordinal);
    item->Fields = fields;
  };
  add("ALL", 7);
  add("ALL", 8);
  add("gzk", 7, "F01,F02");
  std::vector<std::pair<int, AnsiString>> limits;
  EXPECT_EQ(TableRights(p, "gzk", &limits), 2048);  // named: "ALL" does not apply
  ASSERT_EQ(limits.size(), 1u);
  EXPECT_EQ(limits[0].second, "F01,F02");
  EXPECT_EQ(TableRights(p, "bm"), 2048 | 4096);
  // Names compare as the catalogue compares table names: "GZK" is gzk.
  EXPECT_EQ(TableRights(p, "GZK"), 2048);
  EXPECT_EQ(TableRights(p, "Gzk"), 2048);

  TSystemPrivileges s;
  s.Add()->Privilege = 1;
  s.Add()->Privilege = 4;
  EXPECT_EQ(DatabaseRights(s), 1 | 16);
}

}  // namespace
