// Not compiled: the input of the layer check's own tests (CMakeLists.txt).
// Taken as an entry point, it includes entry points only.
#pragma once

#include "Udb/UdbErrors.h"
#include "Udb/UdbTable.h"
