// Not compiled: the input of the layer check's own tests (CMakeLists.txt).
// Taken as a source of the page layer, both includes reach above it.
#pragma once

#include "Udb/UdbErrors.h"
#include "Udb/UdbTable.h"
#include "Udb/base/DatabaseFileFormat.h"
#include "Udb/disk/DiskMgr.h"
#include "Udb/page/CacheMgr.h"
