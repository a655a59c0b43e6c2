// The part of a WHERE that the engine's filter may take.  sql/; reads the
// table's fields through platform/data only.
//
// The query engine hands a WHERE to the table as a filter and still judges
// every row the filter lets through, so a pushed condition is sound only
// when the filter lets through every row the WHERE keeps (a superset).  The
// engine's filter differs from the expression language: it orders text
// case-blind in the locale's order, a null field passes <, <= and <>, and
// its LIKE has no ESCAPE.  So only these conditions go down:
//   - a number field compared with a number (an integer field with a whole
//     number), any of = <> < > <= >=;
//   - a text field = a text (a case-blind equality keeps every byte-equal
//     row);
//   - a text field LIKE a pattern without ESCAPE (the same wildcards, byte
//     for byte);
//   - an OR whose every side goes down, an AND of the sides that do (the
//     others stay with the WHERE).
// Anything else (NOT, text ranges, functions, arithmetic, dates, other
// fields) stays with the WHERE alone.
//
//   FilterPushDownPart("(A >= 'B') AND (N > 5)", table)  // "(N > 5)"
#pragma once

#include "platform/core/AnsiString.h"

class TDataSet;

// where: an unqualified condition of the expression language over table's
// fields, as the planner hands it to the host.  Returns the engine filter
// text (LIKE in the filter's own form), or "" when nothing goes down.
AnsiString FilterPushDownPart(const AnsiString& where, TDataSet* table);
