// TKeyFields: published form (see KeyFields.h).
#include "Udb/index/KeyFields.h"

#include "Udb/UdbErrors.h"
#include "platform/core/AnsiText.h"
#include "platform/core/Exceptions.h"

// Strings and wide strings count only their two-byte length word here; PartSize adds a string's
// characters. Example: ftInteger gives 4 and ftString gives 2. IsKeyPartType lists exactly these
// thirteen types, so callers can test a type without reaching the throw.
int CoreDataSize(TFieldType type) {
  switch (type) {
    case ftSmallint: case ftWord: case ftString: case ftWideString:
      return 2;
    case ftInteger: case ftAutoInc:
      return 4;
    case ftBoolean:
      return 1;
    case ftFloat: case ftCurrency: case ftBCD: case ftDate: case ftTime: case ftDateTime:
      return 8;
    default:
      throw Exception("Error in setting CoreDataSize - field type not found: " + FieldTypeName(type));
  }
}

bool IsKeyPartType(TFieldType type) {
  switch (type) {
    case ftSmallint: case ftWord: case ftString: case ftWideString: case ftInteger: case ftAutoInc:
    case ftBoolean: case ftFloat: case ftCurrency: case ftBCD: case ftDate: case ftTime: case ftDateTime:
      return true;
    default:
      return false;
  }
}

PAYROLL_PUBLISH(TKeyFieldItem) {
  p.Property("FieldName", &TKeyFieldItem::FieldName, &TKeyFieldItem::SetFieldName);
  p.Property("DataType", &TKeyFieldItem::DataType, &TKeyFieldItem::SetDataType);
  p.Property("FieldSize", &TKeyFieldItem::FieldSize, &TKeyFieldItem::SetFieldSize);
  p.Property("CaseInsensitive", &TKeyFieldItem::CaseInsensitive, &TKeyFieldItem::SetCaseInsensitive).Default(false);
  p.Property("Descending", &TKeyFieldItem::Descending, &TKeyFieldItem::SetDescending).Default(false);
  p.Property("IsVariable", &TKeyFieldItem::IsVariable, &TKeyFieldItem::SetIsVariable).Default(false);
  p.Property("RecBufOffset", &TKeyFieldItem::RecBufOffset, &TKeyFieldItem::SetRecBufOffset);
  p.Property("NullFlagOffset", &TKeyFieldItem::NullFlagOffset, &TKeyFieldItem::SetNullFlagOffset);
  p.Property("SizeMarkerOffset", &TKeyFieldItem::SizeMarkerOffset, &TKeyFieldItem::SetSizeMarkerOffset);
  p.Property("PhysicalFieldNo", &TKeyFieldItem::PhysicalFieldNo, &TKeyFieldItem::SetPhysicalFieldNo);
  p.Property("IndexName", &TKeyFieldItem::IndexName, &TKeyFieldItem::SetIndexName);
  p.Property("Hidden", &TKeyFieldItem::Hidden, &TKeyFieldItem::SetHidden);
  p.Property("KeyIndex", &TKeyFieldItem::KeyIndex, &TKeyFieldItem::SetKeyIndex);
}

PAYROLL_PUBLISH(TKeyFields) {}

void TKeyFieldItem::Assign(TPersistent* source) {
  if (auto* s = dynamic_cast<TKeyFieldItem*>(source)) {
    // Definitions come from the file: damage is the file's, not ours.
    if (s->dataType_ == ftString && s->sizeMarkerOffset_ == 0)
      UdbDatabaseError(udberr::kCorrupt, "TKeyFieldItem.Assign", "Internal status error in assign KeyField");
    // The fields are copied one by one, and SameAs compares exactly this set, so a field added to
    // one must be added to the other.
    fieldName_ = s->fieldName_;
    dataType_ = s->dataType_;
    fieldSize_ = s->fieldSize_;
    caseInsensitive_ = s->caseInsensitive_;
    descending_ = s->descending_;
    isVariable_ = s->isVariable_;
    recBufOffset_ = s->recBufOffset_;
    nullFlagOffset_ = s->nullFlagOffset_;
    sizeMarkerOffset_ = s->sizeMarkerOffset_;
    physicalFieldNo_ = s->physicalFieldNo_;
    indexName_ = s->indexName_;
    hidden_ = s->hidden_;
    keyIndex_ = s->keyIndex_;
    return;
  }
  TCollectionItem::Assign(source);
}

bool TKeyFieldItem::SameAs(const TKeyFieldItem& o) const {
  return fieldName_ == o.fieldName_ && dataType_ == o.dataType_ && fieldSize_ == o.fieldSize_ &&
         caseInsensitive_ == o.caseInsensitive_ && descending_ == o.descending_ && isVariable_ == o.isVariable_ &&
         recBufOffset_ == o.recBufOffset_ && nullFlagOffset_ == o.nullFlagOffset_ &&
         sizeMarkerOffset_ == o.sizeMarkerOffset_ && physicalFieldNo_ == o.physicalFieldNo_ &&
         indexName_ == o.indexName_ && hidden_ == o.hidden_ && keyIndex_ == o.keyIndex_;
}

// Example: an ftString part with FieldSize 30 gives 2 + 30 = 32 bytes, while an ftFloat part gives
// 8 whatever its FieldSize.
int TKeyFieldItem::PartSize() const {
  int size = CoreDataSize(dataType_);
  if (dataType_ == ftString) size += fieldSize_;
  return size;
}

// The base collection copy handles the items; keyDataOffset_ belongs to no item and is taken only
// when the source is another TKeyFields, otherwise it keeps its value.
void TKeyFields::Assign(TPersistent* source) {
  TCollection::Assign(source);
  if (auto* src = dynamic_cast<TKeyFields*>(source)) keyDataOffset_ = src->keyDataOffset_;
}

// Example: an ftInteger part and an ftString part of size 20 give 10 + 4 + 22 = 36; an empty
// collection gives 10.
int TKeyFields::KeySize() const {
  int size = 10;  // length, count and address of the key header
  for (int i = 0; i < Count(); ++i) size += Items(i)->PartSize();
  return size;
}

// Integer division leaves at least one bitmap byte and room for Count() bits: 2 parts give 2 / 8 +
// 1 = 1, 8 parts give 2. With the 36-byte KeySize above and its 2 parts, the result is 37.
int TKeyFields::MaximumKeySize() const { return KeySize() + Count() / 8 + 1; }

// The first match in collection order wins, so when several indexes' parts share a field name, the
// earliest part is returned whatever its IndexName.
TKeyFieldItem* TKeyFields::FindKeyField(const AnsiString& name) const {
  for (int i = 0; i < Count(); ++i)
    if (AnsiSameText(Items(i)->FieldName(), name)) return Items(i);
  return nullptr;
}

// Zero when no item names the index; names are compared without case, as in FindKeyField.
int TKeyFields::CountForIndex(const AnsiString& indexName) const {
  int n = 0;
  for (int i = 0; i < Count(); ++i)
    if (AnsiSameText(Items(i)->IndexName(), indexName)) ++n;
  return n;
}
