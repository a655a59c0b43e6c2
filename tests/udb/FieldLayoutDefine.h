#pragma once
// Defines a table's stored fields from a short list of name, type and
// declared string length, numbered in the order given, with the default
// record offsets: the record layout tests and the record manager's tests
// start from it.
#include <initializer_list>

#include "Udb/record/InternalFields.h"

struct FieldSpec {
  const char* name;
  TFieldType type;
  int declaredSize;
};

inline void Define(TInternalFields& fields, std::initializer_list<FieldSpec> specs) {
  int i = 0;
  for (const FieldSpec& s : specs) {
    TInternalFieldItem* f = fields.Add();
    f->SetFieldName(s.name);
    f->SetDataType(s.type);
    if (s.type == ftString) f->SetFieldSize(s.declaredSize + 1);
    f->SetFieldIndex(i);
    f->SetFieldNo(++i);
  }
  fields.SetDefaultOffsets();
}
