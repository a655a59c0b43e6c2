// The engine's small shared types: what the entry points (the connection,
// the table cursor and the table datasets) name in their declarations and
// the layers beneath them use as well.  The layer headers that once
// declared them include this one.
#pragma once

#include <cstdint>

#include "platform/core/TypInfo.h"

// Byte offset of a page or block in a database file (files stay below
// 2 GB; every address is stored as a little-endian DWORD).
using TUdbAddr = std::uint32_t;

// String order of a table's indexes.  soANSI: the locale's ANSI order;
// soASCII: byte order.  Stored by name in table definitions and as the low
// byte of the database header's sort-order DWORD.
enum TSortOrder { soANSI, soASCII };
PAYROLL_ENUM_NAMES(TSortOrder, soANSI, soASCII)

// Cipher of a table's records and blobs (stored by name in its definition).
enum TEncryptionLevel { encNone, encWeak, encStrong };
PAYROLL_ENUM_NAMES(TEncryptionLevel, encNone, encWeak, encStrong)

// Blob block size of a table whose definition gives none.
constexpr int kDefaultBlobSize = 512;
