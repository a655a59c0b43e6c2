// Reading the float fields of the record shown from places found once
// (PrepareShownFloats / ReadShownFloats): the values are those the fields
// read, a null as 0 (a value cleared after it was stored among them), in
// the order the fields were asked for; fields it does not read so are
// refused at the preparing; places found in one opening are refused in a
// later opening and by another table.  Copying the text and float fields
// of the record shown into a row of the caller's (PrepareShownFieldCopies
// / CopyShownFields) likewise: each value as its field reads it, a text up
// to its first zero byte and zero-filled to its width.  A text field's
// ReadText reads as GetData does, in every state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Udb/UdbDataBase.h"
#include "Udb/UdbTable.h"
#include "platform/data/Fields.h"
#include "tests/core/ScratchDir.h"

namespace {

struct TPayDb {
  ScratchDir dir;
  TUdbDataBase db;
  TPayDb() {
    db.SetDirectory(AnsiString(dir.Native()));
    db.SetDataBaseName("GZ.udb");
    db.CreateDatabase();
    db.SetConnected(true);
    for (const char* name : {"pay", "other"}) {
      TUdbTable t;
      t.SetDataBase(&db);
      t.SetTableName(name);
      // Floats between fields of other kinds and sizes: places that are
      // not one float after another.
      t.FieldDefs()->Add("CODE", ftString, 10);
      t.FieldDefs()->Add("A", ftFloat);
      t.FieldDefs()->Add("N", ftInteger);
      t.FieldDefs()->Add("B", ftFloat);
      t.FieldDefs()->Add("NOTE", ftString, 30);
      t.FieldDefs()->Add("C", ftFloat);
      t.FieldDefs()->Add("D", ftDateTime);
      t.IndexDefs()->Add("ByCode", "CODE", TIndexOptions() << ixUnique);
      t.CreateTable();
    }
  }
  void Open(TUdbTable& t, const char* name = "pay") {
    t.SetDataBase(&db);
    t.SetTableName(name);
    t.SetIndexName("ByCode");
    t.Open();
  }
};

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ShownFloats, ReadWhatTheFieldsReadNullsAsZero) {
  TPayDb pay;
  TUdbTable t;
  pay.Open(t);
  // Appended out of code order.  Row 3 had B stored and cleared again;
  // row 4 never had B or C.
  const struct {
    const char* code;
    double a, b, c;
    bool clearB, leaveBC;
  } rows[] = {{"E05", 1234.56, -0.01, 1e300, false, false}, {"E01", 0.1, 0.2, 0.3, false, false},
              {"E03", 77.77, 5.5, -3.25, true, false},      {"E02", -0.0, 0, 42, false, false},
              {"E04", 9.99, 0, 0, false, true}};
  for (const auto& r : rows) {
    t.Append();
    t.FieldByName("CODE")->SetAsString(r.code);
    t.FieldByName("A")->SetAsFloat(r.a);
    t.FieldByName("N")->SetAsInteger(7);
    t.FieldByName("NOTE")->SetAsString("note");
    if (!r.leaveBC) {
      t.FieldByName("B")->SetAsFloat(r.b);
      t.FieldByName("C")->SetAsFloat(r.c);
    }
    t.Post();
    if (r.clearB) {
      t.Edit();
      t.FieldByName("B")->Clear();
      t.Post();
    }
  }
  // Asked in an order of their own, one field twice.
  const std::vector<TField*> fields = {t.FieldByName("C"), t.FieldByName("A"), t.FieldByName("B"),
                                       t.FieldByName("A")};
  TUdbBaseTable::TShownFloats places;
  ASSERT_TRUE(t.PrepareShownFloats(fields, places));
  int seen = 0;
  for (t.First(); !t.Eof(); t.Next(), ++seen) {
    std::vector<double> values(fields.size(), 12345.0);
    ASSERT_TRUE(t.ReadShownFloats(places, values.data()));
    for (size_t k = 0; k < fields.size(); ++k)
      EXPECT_TRUE(SameBits(values[k], fields[k]->AsFloat()))
          << t.FieldByName("CODE")->AsString() << " field " << k << ": " << values[k] << " / " << fields[k]->AsFloat();
  }
  EXPECT_EQ(seen, 5);
  ASSERT_TRUE(t.Locate("CODE", "E03", {}));
  double values[4];
  ASSERT_TRUE(t.ReadShownFloats(places, values));
  EXPECT_TRUE(t.FieldByName("B")->IsNull());
  EXPECT_TRUE(SameBits(values[2], 0.0));
}

TEST(ShownFloats, FieldsNotReadSoAreRefused) {
  TPayDb pay;
  TUdbTable t, other;
  pay.Open(t);
  pay.Open(other, "other");
  const struct {
    const char* what;
    std::vector<TField*> fields;
  } cases[] = {{"an integer", {t.FieldByName("A"), t.FieldByName("N")}},
               {"a text", {t.FieldByName("NOTE")}},
               {"a date (stored in 8 bytes as well)", {t.FieldByName("D")}},
               {"another table's float", {t.FieldByName("A"), other.FieldByName("A")}}};
  for (const auto& c : cases) {
    TUdbBaseTable::TShownFloats places;
    EXPECT_FALSE(t.PrepareShownFloats(c.fields, places)) << c.what;
    EXPECT_EQ(places.Count(), 0u) << c.what;
  }
}

TEST(ShownFloats, PlacesHoldOnlyForTheOpeningAndTableTheyWereFoundIn) {
  TPayDb pay;
  for (const char* name : {"pay", "other"}) {
    TUdbTable t;
    pay.Open(t, name);
    t.Append();
    t.FieldByName("CODE")->SetAsString("E01");
    t.FieldByName("A")->SetAsFloat(1.5);
    t.Post();
  }
  TUdbTable t, other;
  pay.Open(t);
  pay.Open(other, "other");
  TUdbBaseTable::TShownFloats places;
  ASSERT_TRUE(t.PrepareShownFloats({t.FieldByName("A")}, places));
  double value = 0;
  EXPECT_TRUE(t.ReadShownFloats(places, &value));
  EXPECT_EQ(value, 1.5);
  EXPECT_FALSE(other.ReadShownFloats(places, &value)) << "another table";
  t.Close();
  EXPECT_FALSE(t.ReadShownFloats(places, &value)) << "closed";
  t.Open();
  t.First();
  EXPECT_FALSE(t.ReadShownFloats(places, &value)) << "opened again";
}

// The bytes a copy of `f` into `width` bytes must leave: what GetData
// reads, a text up to its first zero byte, then zeros.
std::string ExpectedCopy(TField* f, size_t width, bool& present) {
  std::string bytes(std::max(width, static_cast<size_t>(f->DataSize())), '\0');
  present = f->GetData(bytes.data());
  if (!present) return std::string(width, '\0');
  if (f->DataType() == ftString) bytes.resize(strnlen(bytes.data(), static_cast<size_t>(f->DataSize())));
  bytes.resize(width, '\0');
  return bytes;
}

TEST(ShownFieldCopies, CopyWhatTheFieldsReadZeroFilledToTheirWidths) {
  TPayDb pay;
  TUdbTable t;
  pay.Open(t);
  const struct {
    const char* code;
    const char* note;  // null: never stored
    double b;
    bool clearNote, clearB;
  } rows[] = {{"E05", "职工工资", 1.5, false, false},
              {"E01", "", -0.0, false, false},
              {"E03", "abcdefghijklmnopqrstuvwxyz0123", 2.25, true, true},  // 30 bytes, the full size
              {"E02", nullptr, 0, false, true},
              {"E04", "abcdefghijklmnopqrstuvwxyz0123", 1e300, false, false}};
  for (const auto& r : rows) {
    t.Append();
    t.FieldByName("CODE")->SetAsString(r.code);
    t.FieldByName("A")->SetAsFloat(7.75);
    if (r.note) t.FieldByName("NOTE")->SetAsString(r.note);
    t.FieldByName("B")->SetAsFloat(r.b);
    t.Post();
    if (r.clearNote || r.clearB) {
      t.Edit();
      if (r.clearNote) t.FieldByName("NOTE")->Clear();
      if (r.clearB) t.FieldByName("B")->Clear();
      t.Post();
    }
  }
  // Out of the table's order, one field twice, texts into their own
  // width and wider, gaps between the values.
  const std::vector<TUdbBaseTable::TFieldCopy> copies = {{t.FieldByName("NOTE"), 3, 31},
                                                         {t.FieldByName("B"), 40, 8},
                                                         {t.FieldByName("CODE"), 50, 20},
                                                         {t.FieldByName("A"), 72, 8},
                                                         {t.FieldByName("NOTE"), 82, 40}};
  TUdbBaseTable::TShownFieldCopies places;
  ASSERT_TRUE(t.PrepareShownFieldCopies(copies, places));
  int seen = 0;
  for (t.First(); !t.Eof(); t.Next(), ++seen) {
    const std::string code(t.FieldByName("CODE")->AsString());
    std::string row(130, '\x5a');
    std::uint64_t present = ~std::uint64_t{0};
    ASSERT_TRUE(t.CopyShownFields(places, row.data(), present)) << code;
    std::string expectedRow(130, '\x5a');
    std::uint64_t expectedPresent = 0;
    for (size_t k = 0; k < copies.size(); ++k) {
      bool has = false;
      const std::string value = ExpectedCopy(const_cast<TField*>(copies[k].field), copies[k].width, has);
      expectedRow.replace(copies[k].to, copies[k].width, value);
      if (has) expectedPresent |= std::uint64_t{1} << k;
    }
    EXPECT_EQ(row, expectedRow) << code;
    EXPECT_EQ(present, expectedPresent) << code;
  }
  EXPECT_EQ(seen, 5);
}

TEST(ShownFieldCopies, FieldsNotCopiedSoAreRefused) {
  TPayDb pay;
  TUdbTable t, other;
  pay.Open(t);
  pay.Open(other, "other");
  std::vector<TUdbBaseTable::TFieldCopy> many;
  for (size_t k = 0; k < 65; ++k) many.push_back({t.FieldByName("A"), 8 * k, 8});
  const struct {
    const char* what;
    std::vector<TUdbBaseTable::TFieldCopy> copies;
  } cases[] = {{"an integer", {{t.FieldByName("A"), 0, 8}, {t.FieldByName("N"), 8, 4}}},
               {"a date", {{t.FieldByName("D"), 0, 8}}},
               {"another table's text", {{t.FieldByName("NOTE"), 0, 31}, {other.FieldByName("NOTE"), 31, 31}}},
               {"a text narrower than its field's data", {{t.FieldByName("NOTE"), 0, 30}}},
               {"65 fields", many}};
  for (const auto& c : cases) {
    TUdbBaseTable::TShownFieldCopies places;
    EXPECT_FALSE(t.PrepareShownFieldCopies(c.copies, places)) << c.what;
    EXPECT_EQ(places.Count(), 0u) << c.what;
  }
  many.pop_back();
  TUdbBaseTable::TShownFieldCopies places;
  EXPECT_TRUE(t.PrepareShownFieldCopies(many, places)) << "64 fields";
}

TEST(ShownFieldCopies, NothingIsCopiedOutsideBrowsingOrTheOpeningTheyWereFoundIn) {
  TPayDb pay;
  TUdbTable t;
  pay.Open(t);
  const std::vector<TUdbBaseTable::TFieldCopy> copies = {{t.FieldByName("NOTE"), 0, 31}, {t.FieldByName("A"), 31, 8}};
  TUdbBaseTable::TShownFieldCopies places;
  ASSERT_TRUE(t.PrepareShownFieldCopies(copies, places));
  std::string row(39, 'x');
  std::uint64_t present = 0;
  EXPECT_FALSE(t.CopyShownFields(places, row.data(), present)) << "an empty table";
  t.Append();
  t.FieldByName("CODE")->SetAsString("E01");
  t.FieldByName("NOTE")->SetAsString("stored");
  t.FieldByName("A")->SetAsFloat(1.5);
  EXPECT_FALSE(t.CopyShownFields(places, row.data(), present)) << "inserting";
  t.Post();
  t.Edit();
  t.FieldByName("NOTE")->SetAsString("edited");
  EXPECT_FALSE(t.CopyShownFields(places, row.data(), present)) << "editing";
  t.Cancel();
  EXPECT_EQ(row, std::string(39, 'x'));
  ASSERT_TRUE(t.CopyShownFields(places, row.data(), present));
  EXPECT_EQ(row.substr(0, 7), std::string("stored\0", 7));
  EXPECT_EQ(present, 3u);
  t.Close();
  EXPECT_FALSE(t.CopyShownFields(places, row.data(), present)) << "closed";
  t.Open();
  t.First();
  EXPECT_FALSE(t.CopyShownFields(places, row.data(), present)) << "opened again";
}

// What a text field's ReadText gives: GetData's value up to its first zero
// byte, or a null.
std::string ExpectedText(TField* f, bool& present) {
  std::string bytes(static_cast<size_t>(f->DataSize()) + 1, '\0');
  present = f->GetData(bytes.data());
  if (!present) return std::string();
  bytes.resize(strnlen(bytes.data(), static_cast<size_t>(f->DataSize())));
  return bytes;
}

// A text read from the record shown ends at its stored length, whatever
// bytes a longer text left behind it, and a cleared text reads as a null
// though its bytes stay; inserting and editing read the values entered.
TEST(FieldTextReads, ReadWhatGetDataReadsOfTheRecordOfEachState) {
  TPayDb pay;
  TUdbTable t;
  pay.Open(t);
  TField* note = t.FieldByName("NOTE");
  auto check = [&](const std::string& what) {
    for (TField* f : {note, t.FieldByName("CODE")}) {
      bool present = false;
      const std::string expected = ExpectedText(f, present);
      std::vector<char> buffer(static_cast<size_t>(f->DataSize()) + 1, '\x5a');
      size_t length = 999;
      const int read = f->ReadText(buffer.data(), length);
      ASSERT_EQ(read, present ? 1 : 0) << what << " " << f->FieldName();
      if (!present) continue;
      EXPECT_EQ(std::string(buffer.data(), length), expected) << what << " " << f->FieldName();
      EXPECT_EQ(buffer[length], '\0') << what << " " << f->FieldName();
    }
  };
  std::vector<char> buffer(static_cast<size_t>(note->DataSize()) + 1, 'x');
  size_t length = 0;
  EXPECT_EQ(note->ReadText(buffer.data(), length), 0) << "an empty table";
  EXPECT_EQ(std::string(buffer.data(), buffer.size()), std::string(buffer.size(), '\0')) << "an empty table";
  const struct {
    const char* code;
    const char* note;  // null: never stored
    const char* editedTo;  // null: not edited; "": cleared
  } rows[] = {{"E05", "职工工资", nullptr},
              {"E01", "", nullptr},
              {"E03", "abcdefghijklmnopqrstuvwxyz0123", "short"},  // the full size, then shorter
              {"E02", nullptr, nullptr},
              {"E04", "abcdefghijklmnopqrstuvwxyz0123", ""},
              {"E06", "abcdefghijklmnopqrstuvwxyz0123", nullptr}};
  for (const auto& r : rows) {
    t.Append();
    t.FieldByName("CODE")->SetAsString(r.code);
    if (r.note) note->SetAsString(r.note);
    check(std::string("inserting ") + r.code);
    t.Post();
    if (r.editedTo) {
      t.Edit();
      if (*r.editedTo)
        note->SetAsString(r.editedTo);
      else
        note->Clear();
      check(std::string("editing ") + r.code);
      t.Post();
    }
  }
  int seen = 0;
  for (t.First(); !t.Eof(); t.Next(), ++seen) check("browsing " + std::string(t.FieldByName("CODE")->AsString()));
  EXPECT_EQ(seen, 6);
  ASSERT_TRUE(t.FindKey({Variant("E03")}));
  EXPECT_EQ(note->ReadText(buffer.data(), length), 1);
  EXPECT_EQ(std::string(buffer.data(), length), "short");
  ASSERT_TRUE(t.FindKey({Variant("E04")}));
  EXPECT_EQ(note->ReadText(buffer.data(), length), 0);
}

// Bytes behind a text's stored length are not its text: a record whose
// text is followed by other bytes (a damaged file, a writer of another
// version) reads as GetData reads it, up to the length stored.
TEST(FieldTextReads, BytesBehindTheStoredLengthAreNotRead) {
  TPayDb pay;
  {
    TUdbTable t;
    pay.Open(t);
    t.Append();
    t.FieldByName("CODE")->SetAsString("E01");
    t.FieldByName("NOTE")->SetAsString("kept5");
    t.Post();
  }
  pay.db.SetConnected(false);
  const std::string path = pay.dir.Native() + "/GZ.udb";
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t at = bytes.find(std::string("kept5\0\0\0", 8));
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(bytes.find(std::string("kept5\0\0\0", 8), at + 1), std::string::npos);
  bytes.replace(at + 5, 3, "XYZ");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  pay.db.SetConnected(true);
  TUdbTable t;
  pay.Open(t);
  t.First();
  TField* note = t.FieldByName("NOTE");
  bool present = false;
  EXPECT_EQ(ExpectedText(note, present), "kept5");
  std::vector<char> buffer(static_cast<size_t>(note->DataSize()) + 1, '\x5a');
  size_t length = 0;
  ASSERT_EQ(note->ReadText(buffer.data(), length), 1);
  EXPECT_EQ(std::string(buffer.data(), length), "kept5");
}

}  // namespace
