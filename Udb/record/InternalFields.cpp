// Field descriptions and the record layout (see InternalFields.h).
#include "Udb/record/InternalFields.h"

#include <random>
#include <typeinfo>

#include "Udb/UdbErrors.h"
#include "platform/core/AnsiText.h"

// Publishes the streamed properties of a field item; Extra, ExtraValue and AccessMask are not
// among them, so they travel only through Assign and not with the stream.
PAYROLL_PUBLISH(TInternalFieldItem) {
  p.Property("FieldName", &TInternalFieldItem::FieldName, &TInternalFieldItem::SetFieldName);
  p.Property("FieldNo", &TInternalFieldItem::FieldNo, &TInternalFieldItem::SetFieldNo);
  p.Property("FieldIndex", &TInternalFieldItem::FieldIndex, &TInternalFieldItem::SetFieldIndex);
  p.Property("DataType", &TInternalFieldItem::DataType, &TInternalFieldItem::SetDataType);
  p.Property("FieldSize", &TInternalFieldItem::FieldSize, &TInternalFieldItem::SetFieldSize);
  p.Property("NumDecimalPlaces", &TInternalFieldItem::NumDecimalPlaces, &TInternalFieldItem::SetNumDecimalPlaces)
      .Default(0);
  p.Property("Required", &TInternalFieldItem::Required, &TInternalFieldItem::SetRequired);
  p.Property("SizeMarkerOffset", &TInternalFieldItem::SizeMarkerOffset, &TInternalFieldItem::SetSizeMarkerOffset);
  p.Property("DataOffset", &TInternalFieldItem::DataOffset, &TInternalFieldItem::SetDataOffset);
  p.Property("NullFlagOffset", &TInternalFieldItem::NullFlagOffset, &TInternalFieldItem::SetNullFlagOffset);
  p.Property("IsVariable", &TInternalFieldItem::IsVariable, &TInternalFieldItem::SetIsVariable).Default(false);
  p.Property("FieldGeneratorID", &TInternalFieldItem::FieldGeneratorID, &TInternalFieldItem::SetFieldGeneratorID);
}

// These collections and the search item publish no properties of their own beyond what their bases
// give.
PAYROLL_PUBLISH(TInternalFields) {}
PAYROLL_PUBLISH(TSearchFieldItem) {}
PAYROLL_PUBLISH(TSearchFields) {}

namespace {

// One engine per process, seeded once from std::random_device on first use; the draw is uniform
// over 0..2147483646 inclusive.
int RandomGeneratorId() {
  static std::mt19937 engine{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, 2147483646)(engine);
}

}  // namespace

// Relies on the TFieldType enumeration order: three contiguous ranges are accepted, and any type
// between or outside them is refused.
bool IsStoredFieldType(TFieldType type) {
  return (type >= ftString && type <= ftCurrency) || (type >= ftDate && type <= ftDateTime) ||
         (type >= ftAutoInc && type <= ftFmtMemo);
}

// Strings answer 0 because each string field carries its own size; every blob type stores only a
// reference of kBlobRefSize bytes in the record.
int RecordDataSize(TFieldType type) {
  switch (type) {
    case ftString: return 0;
    case ftSmallint: case ftWord: return 2;
    case ftInteger: case ftAutoInc: return 4;
    case ftBoolean: return 1;
    case ftFloat: case ftCurrency: case ftDate: case ftTime: case ftDateTime: return 8;
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: return udbrec::kBlobRefSize;
    default: UdbDatabaseError(udberr::kInvalidFieldType, "TInternalFieldItem.SetDataType", FieldTypeName(type));
  }
}

// --- TInternalFieldItem -------------------------------------------------------------

void TInternalFieldItem::SetDataType(TFieldType v) {
  // The check comes before any member changes, so a refused type leaves the item as it was;
  // afterwards FieldSize is reset to the type's size, e.g. ftInteger gives 4 and ftString gives 0,
  // so a string's size must be set after its type.
  if (!IsStoredFieldType(v)) UdbDatabaseError(udberr::kInvalidFieldType, "TInternalFieldItem.SetDataType", FieldTypeName(v));
  dataType_ = v;
  fieldSize_ = RecordDataSize(v);
}

void TInternalFieldItem::Assign(TPersistent* source) {
  // The usual source is a plain item (a definition's fields are copied at
  // every open of a table): its exact type tells it without the class
  // search of a dynamic_cast.
  auto* s = source != nullptr && typeid(*source) == typeid(TInternalFieldItem)
                ? static_cast<TInternalFieldItem*>(source)
                : dynamic_cast<TInternalFieldItem*>(source);
  // Copies every member, the runtime AccessMask included; a source of another kind goes to
  // TCollectionItem::Assign instead.
  if (s != nullptr) {
    fieldName_ = s->fieldName_;
    fieldNo_ = s->fieldNo_;
    fieldIndex_ = s->fieldIndex_;
    dataType_ = s->dataType_;
    fieldSize_ = s->fieldSize_;
    numDecimalPlaces_ = s->numDecimalPlaces_;
    required_ = s->required_;
    sizeMarkerOffset_ = s->sizeMarkerOffset_;
    dataOffset_ = s->dataOffset_;
    nullFlagOffset_ = s->nullFlagOffset_;
    isVariable_ = s->isVariable_;
    fieldGeneratorID_ = s->fieldGeneratorID_;
    extra_ = s->extra_;
    extraValue_ = s->extraValue_;
    accessMask_ = s->accessMask_;
    return;
  }
  TCollectionItem::Assign(source);
}

// --- TInternalFields -----------------------------------------------------------------

TInternalFields::TInternalFields() : TCollection(ItemClassOf<TInternalFieldItem>()) { map_.fill(-1); }

TInternalFields::TInternalFields(TCollectionItemClass itemClass) : TCollection(itemClass) { map_.fill(-1); }

// Only this Add draws a generator id; TInternalFields::Assign adds through TCollection::Add, so
// copies keep their source's ids.
TInternalFieldItem* TInternalFields::Add() {
  auto* item = static_cast<TInternalFieldItem*>(TCollection::Add());
  item->SetFieldGeneratorID(RandomGeneratorId());
  return item;
}

// One null-flag byte per field sits at kNullFlags, then the data follows in collection order; e.g.
// a string of FieldSize 11 then an integer: marker at kNullFlags+2, string data after the marker,
// integer 11 bytes later, RecordSize = kNullFlags+2+kSizeMarkerSize+15.
void TInternalFields::SetDefaultOffsets() {
  const int n = Count();
  if (n > udbrec::kMaxFields)
    UdbDatabaseError(udberr::kFieldCountInvalid, "TInternalFields.SetDefaultOffsets", "A table holds at most 255 fields");
  int offset = udbrec::kNullFlags + n;
  for (int i = 0; i < n; ++i) {
    TInternalFieldItem* item = Items(i);
    int size;
    if (item->DataType() == ftString) {
      // The upper bound matches the size marker, which CheckRecord reads as a 16-bit value; a size
      // below 1 would leave the string no bytes.
      if (item->FieldSize() < 1 || item->FieldSize() > 0xFFFF)
        UdbDatabaseError(udberr::kInvalidFieldType, "TInternalFields.SetDefaultOffsets", "String field size out of range: " + item->FieldName());
      item->SetSizeMarkerOffset(offset);
      offset += udbrec::kSizeMarkerSize;
      size = item->FieldSize();
    } else {
      // Fixed-size fields have no marker, and their FieldSize is overwritten with the type's size,
      // whatever it held before.
      item->SetSizeMarkerOffset(0);
      size = RecordDataSize(item->DataType());
      item->SetFieldSize(size);
    }
    item->SetDataOffset(offset);
    item->SetNullFlagOffset(udbrec::kNullFlags + i);
    offset += size;
  }
  recordSize_ = offset;
}

void TInternalFields::BuildFieldIndex() {
  if (Count() > udbrec::kMaxFields)
    UdbDatabaseError(udberr::kFieldCountInvalid, "TInternalFields.BuildFieldIndex", "A table holds at most 255 fields");
  autoIncFieldIndex_ = -1;
  for (int i = 0; i < Count(); ++i) {
    if (Items(i)->IsBlob()) usesBlobs_ = true;
    if (Items(i)->DataType() == ftAutoInc) autoIncFieldIndex_ = Items(i)->FieldIndex();
  }
  // Maps FieldIndex to position, e.g. FieldIndex 2, 0, 1 at positions 0, 1, 2 give map 1, 2, 0
  // with -1 in every other entry; the asserts stop an index outside 0..Count-1 or one met twice.
  map_.fill(-1);
  for (int p = 0; p < Count(); ++p) {
    const int fi = Items(p)->FieldIndex();
    PAYROLL_ASSERT(fi >= 0 && fi < Count(), "Invalid field index");
    PAYROLL_ASSERT(map_[static_cast<size_t>(fi)] < 0, "Field indexes degenerate");
    map_[static_cast<size_t>(fi)] = static_cast<std::int16_t>(p);
  }
}

// A linear scan; among names that differ only in case, the first in collection order wins.
TInternalFieldItem* TInternalFields::FindField(const AnsiString& name) const {
  for (int i = 0; i < Count(); ++i)
    if (AnsiSameText(Items(i)->FieldName(), name)) return Items(i);
  return nullptr;
}

// A string's marker is compared with UserFieldSize, FieldSize - 1: with FieldSize 11, a marker of
// 10 passes and 11 raises 8451.
void TInternalFields::CheckRecord(const std::uint8_t* record, const char* location) const {
  for (int i = 0; i < Count(); ++i) {
    const TInternalFieldItem* f = Items(i);
    const std::uint8_t flag = record[f->NullFlagOffset()];
    if (flag > 1)
      UdbDatabaseError(udberr::kCorrupt, location, "Record null flag is damaged: " + f->FieldName());
    if (f->DataType() == ftString && udbfmt::GetU16(record + f->SizeMarkerOffset()) > f->UserFieldSize())
      UdbDatabaseError(udberr::kCorrupt, location, "Record size marker is longer than its field: " + f->FieldName());
  }
}

void TInternalFields::Assign(TPersistent* source) {
  if (auto* s = dynamic_cast<TInternalFields*>(source)) {
    BeginUpdate();
    // A plain field item takes every member of its source in Assign, so an
    // item already here serves as a new one would: a table's definition is
    // copied over a list of the same fields at every open.  Items of a
    // derived kind keep members that a plain source does not set; they are
    // made anew.  The copy takes the source's generator ids: no new ones
    // are drawn.
    const int n = s->Count();
    // Counts the leading plain items up to the shorter of the two lists; e.g. 5 here and 3 in
    // source keep 3 and delete 2 from the end, while 2 here and 4 in source keep 2 and add 2.
    int kept = 0;
    while (kept < n && kept < Count() && typeid(*Items(kept)) == typeid(TInternalFieldItem)) ++kept;
    while (Count() > kept) delete Items(Count() - 1);
    for (int i = 0; i < kept; ++i) Items(i)->Assign(s->Items(i));
    if (kept == 0)
      TCollection::Assign(s);  // every item new: the list takes room for all of them at once
    else
      for (int i = kept; i < n; ++i) TCollection::Add()->Assign(s->Items(i));
    EndUpdate();
    // The copied list has no layout or map yet, so IndexStands answers false until
    // SetDefaultOffsets and BuildFieldIndex run again.
    recordSize_ = 0;
    usesBlobs_ = false;
    autoIncFieldIndex_ = -1;
    map_.fill(-1);
    return;
  }
  TCollection::Assign(source);
}

// Assign clears the derived state, so it has to run before the members below are copied over from
// source.
void TInternalFields::AssignWhole(const TInternalFields& source) {
  Assign(const_cast<TInternalFields*>(&source));
  recordSize_ = source.recordSize_;
  usesBlobs_ = source.usesBlobs_;
  autoIncFieldIndex_ = source.autoIncFieldIndex_;
  map_ = source.map_;
}

// An empty list never stands; each item's FieldIndex must lie in range and map back to its own
// position.
bool TInternalFields::IndexStands(int recordSize) const {
  if (recordSize_ != recordSize || Count() == 0) return false;
  for (int p = 0; p < Count(); ++p) {
    const int fi = Items(p)->FieldIndex();
    if (fi < 0 || fi >= Count() || map_[static_cast<size_t>(fi)] != p) return false;
  }
  return true;
}

// --- search fields ------------------------------------------------------------------

void TSearchFieldItem::Assign(TPersistent* source) {
  // The search members are copied only from a search item; a plain source leaves SearchFlag and
  // SearchByte as they were.
  TInternalFieldItem::Assign(source);
  if (auto* s = dynamic_cast<TSearchFieldItem*>(source)) {
    searchFlag_ = s->searchFlag_;
    searchByte_ = s->searchByte_;
  }
}

// Passes the search item class, so additions create TSearchFieldItem objects; the base constructor
// fills the map with -1.
TSearchFields::TSearchFields() : TInternalFields(ItemClassOf<TSearchFieldItem>()) {}
