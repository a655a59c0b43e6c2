// TBlobMgr (see BlobMgr.h).
#include "Udb/record/BlobMgr.h"

// First blob whose field index matches, searched linearly in field order; nullptr when none
// matches.
TBlob* TBlobMgr::FindByField(int fieldIndex) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->FieldIndex() == fieldIndex) return Items(i);
  return nullptr;
}

void TBlobMgr::MarkEachNotLoaded() {
  for (int i = 0; i < Count(); ++i) {
    Items(i)->SetState(bsNotLoaded);
    Items(i)->Stream().Clear();
  }
}
