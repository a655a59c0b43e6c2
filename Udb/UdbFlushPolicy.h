// TUdbFlushPolicy: how far a commit is flushed to the disk, a property of
// the connection (TUdbDataBase::SetFlushPolicy) carried out by the page file
// and its journal (what each value guarantees: Udb/page/UdbJournal.h).
#pragma once

#include <cstdint>

enum TUdbFlushPolicy : std::uint8_t { fpNone = 0, fpNormal = 1, fpFull = 2 };
