// TUdbTableCursor (see UdbTableCursor.h).
#include "Udb/cursor/UdbTableCursor.h"

#include "Udb/UdbErrors.h"

namespace {
// Marked noreturn, so the stubs that must return a value can end in this call.
[[noreturn]] void NotValid() { UdbDatabaseError(udberr::kInvalidOperation, "TUdbTableCursor.GetRecord"); }
}  // namespace

TUdbTableCursor::~TUdbTableCursor() { Destroying(); }

// Every record operation of the class library raises through NotValid except two: freeing a
// buffer, which only clears the caller's pointer since none is ever allocated, and the record
// size.
TRecordBuffer TUdbTableCursor::AllocRecordBuffer() { NotValid(); }
void TUdbTableCursor::FreeRecordBuffer(TRecordBuffer& buffer) { buffer = nullptr; }
void TUdbTableCursor::GetBookmarkData(TRecordBuffer, void*) { NotValid(); }
TBookmarkFlag TUdbTableCursor::GetBookmarkFlag(TRecordBuffer) { NotValid(); }
// The size comes from the engine's record buffer rather than from class-library records.
int TUdbTableCursor::GetRecordSize() { return GetRecBufSize(); }
void TUdbTableCursor::InternalAddRecord(TRecordBuffer, bool) { NotValid(); }
void TUdbTableCursor::InternalDelete() { NotValid(); }
void TUdbTableCursor::InternalFirst() { NotValid(); }
void TUdbTableCursor::InternalGotoBookmark(void*) { NotValid(); }
void TUdbTableCursor::InternalInitRecord(TRecordBuffer) { NotValid(); }
void TUdbTableCursor::InternalLast() { NotValid(); }
void TUdbTableCursor::InternalPost() { NotValid(); }
void TUdbTableCursor::InternalSetToRecord(TRecordBuffer) { NotValid(); }
void TUdbTableCursor::SetBookmarkFlag(TRecordBuffer, TBookmarkFlag) { NotValid(); }
void TUdbTableCursor::SetBookmarkData(TRecordBuffer, const void*) { NotValid(); }
void TUdbTableCursor::SetFieldData(TField*, const void*) { NotValid(); }
