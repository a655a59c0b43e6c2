/*
 * Publishes the stored index definition's properties for streaming, copies one definition into
 * another, and finds a definition by name. Every published property reads and writes the shared
 * field block through the TIndexDefProperties accessors. So Assign between two definitions copies
 * that whole block at once, and any other source goes to the base collection item's Assign.
 */
#include "Udb/index/InternalIndexDefs.h"

#include "platform/core/AnsiText.h"

PAYROLL_PUBLISH(TInternalIndexDef) {
  p.Property("IndexSequence", &TInternalIndexDef::IndexSequence, &TInternalIndexDef::SetIndexSequence);
  p.Property("IndexName", &TInternalIndexDef::IndexName, &TInternalIndexDef::SetIndexName);
  p.Property("Unique", &TInternalIndexDef::Unique, &TInternalIndexDef::SetUnique).Default(false);
  p.Property("Primary", &TInternalIndexDef::Primary, &TInternalIndexDef::SetPrimary).Default(false);
  p.Property("Hidden", &TInternalIndexDef::Hidden, &TInternalIndexDef::SetHidden).Default(false);
  p.Property("Maintained", &TInternalIndexDef::Maintained, &TInternalIndexDef::SetMaintained);
  p.Property("Memory", &TInternalIndexDef::Memory, &TInternalIndexDef::SetMemory).Default(false);
  p.Property("MaximumKeySize", &TInternalIndexDef::MaximumKeySize, &TInternalIndexDef::SetMaximumKeySize);
  p.Property("KeyDataOffset", &TInternalIndexDef::KeyDataOffset, &TInternalIndexDef::SetKeyDataOffset);
  p.Property("IndexPageSize", &TInternalIndexDef::IndexPageSize, &TInternalIndexDef::SetIndexPageSize);
  p.Property("IndexKeyType", &TInternalIndexDef::IndexKeyType, &TInternalIndexDef::SetIndexKeyType);
}

void TInternalIndexDef::Assign(TPersistent* source) {
  if (auto* src = dynamic_cast<TInternalIndexDef*>(source)) {
    def_ = src->def_;
    return;
  }
  TCollectionItem::Assign(source);
}

PAYROLL_PUBLISH(TInternalIndexDefs) {}

// The scan runs in collection order with AnsiSameText, so when two names differ only in case, the
// earlier definition is returned.
TInternalIndexDef* TInternalIndexDefs::FindIndexDef(const AnsiString& name) const {
  for (int i = 0; i < Count(); ++i)
    if (AnsiSameText(Items(i)->IndexName(), name)) return Items(i);
  return nullptr;
}
