// The stored field descriptions of a table: the record layout each type
// gets, the limits refused, and the field index map.
#include <gtest/gtest.h>

#include "FieldLayoutDefine.h"
#include "Udb/record/InternalFields.h"
#include "UdbTestSupport.h"

// Null flags run from offset 14, one per field (14, 15, 16), so data starts at 17: ID fills
// 17..20, NAME's size marker sits at 21, its data at 23 with 10 + 1 = 11 bytes, and OK's one byte
// at 34 ends the record at 35.
TEST(InternalFields, IntegerStringBooleanLayout) {
  TInternalFields fields;
  Define(fields, {{"ID", ftInteger, 0}, {"NAME", ftString, 10}, {"OK", ftBoolean, 0}});
  struct Expect { int nullFlag, sizeMarker, data, size; };
  const Expect expect[] = {{14, 0, 17, 4}, {15, 21, 23, 11}, {16, 0, 34, 1}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fields.Items(i)->NullFlagOffset(), expect[i].nullFlag);
    EXPECT_EQ(fields.Items(i)->SizeMarkerOffset(), expect[i].sizeMarker);
    EXPECT_EQ(fields.Items(i)->DataOffset(), expect[i].data);
    EXPECT_EQ(fields.Items(i)->FieldSize(), expect[i].size);
  }
  EXPECT_EQ(fields.Items(1)->UserFieldSize(), 10);
  EXPECT_EQ(fields.RecordSize(), 35);
}

TEST(InternalFields, EveryStoredTypeHasItsFixedSize) {
  const std::pair<TFieldType, int> sizes[] = {
      {ftSmallint, 2}, {ftInteger, 4}, {ftWord, 2}, {ftBoolean, 1}, {ftFloat, 8}, {ftCurrency, 8},
      {ftDate, 8},     {ftTime, 8},    {ftDateTime, 8}, {ftAutoInc, 4}, {ftBlob, 8}, {ftMemo, 8},
      {ftGraphic, 8},  {ftFmtMemo, 8}};
  // A one-field record is the 14 leading bytes, one null-flag byte and the data, e.g. ftFloat
  // gives 14 + 1 + 8 = 23.
  for (auto [type, size] : sizes) {
    TInternalFields fields;
    fields.Add()->SetDataType(type);
    fields.SetDefaultOffsets();
    EXPECT_EQ(fields.RecordSize(), 15 + size) << FieldTypeName(type);
  }
  // With no fields only the 14 leading bytes remain.
  TInternalFields none;
  none.SetDefaultOffsets();
  EXPECT_EQ(none.RecordSize(), 14);
}

TEST(InternalFields, UnsupportedTypesAreRefusedWith10000) {
  for (TFieldType type : {ftBCD, ftBytes, ftLargeint, ftWideString, ftUnknown, ftVarBytes}) {
    TInternalFields fields;
    // SetDataType itself refuses, with code 10000 and a message naming the type.
    TCaughtError e = CatchUdb([&] { fields.Add()->SetDataType(type); });
    EXPECT_EQ(e.code, 10000) << FieldTypeName(type);
    EXPECT_NE(e.message.find(FieldTypeName(type)), std::string::npos) << e.message;
  }
}

TEST(InternalFields, MoreThan255FieldsAreRefused) {
  TInternalFields fields;
  // 255 fields are accepted, and field 254 is still found by its index.
  for (int i = 0; i < 255; ++i) {
    auto* f = fields.Add();
    f->SetDataType(ftBoolean);
    f->SetFieldIndex(i);
  }
  fields.SetDefaultOffsets();
  fields.BuildFieldIndex();
  EXPECT_EQ(fields.GetField(254), fields.Items(254));
  // The 256th field makes both the layout and the index map refuse with 9492.
  fields.Add()->SetDataType(ftBoolean);
  EXPECT_UDB_ERROR(fields.SetDefaultOffsets(), 9492);
  EXPECT_UDB_ERROR(fields.BuildFieldIndex(), 9492);
}

TEST(InternalFields, FieldIndexMapFollowsFieldIndexNotPosition) {
  TInternalFields fields;
  const int order[] = {2, 0, 1};
  // Positions 0, 1, 2 get field indexes 2, 0, 1, so GetField(i) and Items(i) differ.
  for (int fi : order) {
    auto* f = fields.Add();
    f->SetDataType(fi == 1 ? ftAutoInc : ftMemo);
    f->SetFieldIndex(fi);
    f->SetFieldName(AnsiString("字段") + char('A' + fi));
  }
  fields.BuildFieldIndex();
  EXPECT_EQ(fields.GetField(0), fields.Items(1));
  EXPECT_EQ(fields.GetField(2), fields.Items(0));
  // AutoIncFieldIndex gives the ftAutoInc item's field index (1), not its position (2); the memo
  // items set UsesBlobs.
  EXPECT_EQ(fields.AutoIncFieldIndex(), 1);
  EXPECT_TRUE(fields.UsesBlobs());
  // The stored name is "字段B", so the lookup ignores the letter's case.
  EXPECT_EQ(fields.FindField("字段b"), fields.Items(2));
  EXPECT_EQ(fields.FindField("none"), nullptr);
  // An index past the map, like a repeated index below, fails an assertion instead of raising a
  // database error.
  EXPECT_THROW(fields.GetField(3), EAssertionFailed);

  fields.Items(2)->SetFieldIndex(0);  // two fields claim index 0
  EXPECT_THROW(fields.BuildFieldIndex(), EAssertionFailed);
}

TEST(InternalFields, AssignCopiesItemsAndResetsTheLayoutSummary) {
  TInternalFields a;
  Define(a, {{"X", ftAutoInc, 0}, {"M", ftMemo, 0}});
  a.BuildFieldIndex();
  a.Items(0)->SetExtra("carried");
  TInternalFields b;
  // Assign copies each item's members, offsets included, but not the list's summary: RecordSize,
  // UsesBlobs and AutoIncFieldIndex read as never computed.
  b.Assign(&a);
  ASSERT_EQ(b.Count(), 2);
  EXPECT_EQ(b.Items(1)->DataOffset(), a.Items(1)->DataOffset());
  EXPECT_EQ(b.Items(0)->FieldGeneratorID(), a.Items(0)->FieldGeneratorID());
  EXPECT_EQ(b.Items(0)->Extra(), "carried");
  EXPECT_EQ(b.RecordSize(), 0);
  EXPECT_FALSE(b.UsesBlobs());
  EXPECT_EQ(b.AutoIncFieldIndex(), -1);
}

// Every member of a field item, in one text for comparison.
static std::string Describe(const TInternalFieldItem& f) {
  // Joining every member with "|" lets one string comparison check them all and print the one that
  // differs.
  return std::string(f.FieldName()) + "|" + std::to_string(f.FieldNo()) + "|" + std::to_string(f.FieldIndex()) + "|" +
         std::to_string(f.DataType()) + "|" + std::to_string(f.FieldSize()) + "|" +
         std::to_string(f.NumDecimalPlaces()) + "|" + std::to_string(f.Required()) + "|" +
         std::to_string(f.SizeMarkerOffset()) + "|" + std::to_string(f.DataOffset()) + "|" +
         std::to_string(f.NullFlagOffset()) + "|" + std::to_string(f.IsVariable()) + "|" +
         std::to_string(f.FieldGeneratorID()) + "|" + std::string(f.Extra()) + "|" + std::to_string(f.ExtraValue()) +
         "|" + std::to_string(f.AccessMask());
}

// A definition is copied over the field list of an earlier open: whatever
// the list held, it ends with the source's fields alone, member for member,
// and search items take no search flag from a plain source.
TEST(InternalFields, AssignOverAnyEarlierListLeavesExactlyTheSourcesFields) {
  TInternalFields source;
  Define(source, {{"ID", ftInteger, 0}, {"NAME", ftString, 12}, {"PAY", ftFloat, 0}});
  source.Items(1)->SetExtra("name");
  source.Items(1)->SetRequired(true);
  source.Items(2)->SetAccessMask(5);
  source.Items(2)->SetNumDecimalPlaces(2);
  // Earlier lists shorter than, equal to and longer than the source's three fields, so Assign must
  // both add and drop items.
  const int earlierCounts[] = {0, 1, 3, 5};
  for (int earlier : earlierCounts) {
    SCOPED_TRACE(earlier);
    TInternalFields plain;
    TSearchFields search;
    for (int i = 0; i < earlier; ++i) {
      // Every stale member differs from the source's, so any that survives Assign shows up in
      // Describe.
      for (TInternalFieldItem* f : {plain.Add(), static_cast<TInternalFieldItem*>(search.Add())}) {
        f->SetFieldName("OLD" + std::to_string(i));
        f->SetDataType(ftBoolean);
        f->SetExtra("old");
        f->SetExtraValue(9);
        f->SetAccessMask(1);
        f->SetIsVariable(true);
      }
      // Search items also carry a set flag and byte, which must be cleared because the plain
      // source has none.
      search.Items(i)->SetSearchFlag(true);
      search.Items(i)->SetSearchByte(7);
    }
    plain.Assign(&source);
    search.Assign(&source);
    ASSERT_EQ(plain.Count(), 3);
    ASSERT_EQ(search.Count(), 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Describe(*plain.Items(i)), Describe(*source.Items(i))) << i;
      EXPECT_EQ(Describe(*search.Items(i)), Describe(*source.Items(i))) << i;
      EXPECT_FALSE(search.Items(i)->SearchFlag()) << i;
      EXPECT_EQ(search.Items(i)->SearchByte(), 0) << i;
    }
    // The copied list can build its field index map at once.
    plain.BuildFieldIndex();
    EXPECT_EQ(plain.GetField(1), plain.Items(1));
  }
}
