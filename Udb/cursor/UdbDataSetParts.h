// The parts of a table cursor (TUdbDataSet) that UdbDataSet.h only
// declares: the table definition, record manager, blob manager and blob
// interface, index manager, read-ahead buffer and filter hooks.  Included by
// the cursor's own sources and by the engine's code that works on a
// cursor's parts; the cursor holds them in one heap block (TParts) and
// reaches them through references bound when it is made.
#pragma once

#include "Udb/UdbDataSet.h"
#include "Udb/catalog/TableDef.h"
#include "Udb/cursor/UdbFilterHooks.h"
#include "Udb/index/IndexManager.h"
#include "Udb/record/BlobInterface.h"
#include "Udb/record/BlobMgr.h"
#include "Udb/record/InternalFields.h"
#include "Udb/record/ReadAheadBuffer.h"
#include "Udb/record/RecordMgr.h"

struct TUdbDataSet::TParts {
  TRecordMgr recordMgr;
  TIndexManager indexMgr;
  TBlobInterface blobInterface;
  TReadAheadBuffer readAhead;
};
