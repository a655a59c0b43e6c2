// UdbFormat: the small printf-like formatter of the engine's error texts
// and log lines, below both, so that the raiser can log and the log can
// format without either needing the other.
// Calls only platform/core.
#pragma once

#include <initializer_list>

#include "platform/core/AnsiString.h"
#include "platform/core/NumFormat.h"

// %[-][width](d|u|x|X|s) and %%.  Missing arguments format as empty.
AnsiString UdbFormat(const AnsiString& format, std::initializer_list<TVarRec> args);
