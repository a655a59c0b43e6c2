// Search keys: the one key format of the engine's indexes (over the key
// field descriptions of KeyFields.h), search modifiers, the prepared
// search key (TOptimizedSearchKey) and the comparison rules that order an
// index.  Used by the B-tree, the index manager, table definitions, the
// table dataset and the filters.  Calls platform/core and platform/data.
//
// Key layout (little-endian; every key of an index is MaximumKeySize long,
// the bytes after the parts are 0):
//
//   offset  size  content
//   0       2     key length in bytes, header included (= MaximumKeySize)
//   2       4     count: records below the child (internal node entries);
//                 0 in keys built from records and in leaf entries
//   6       4     address: the record's block address (leaf) or the child
//                 node's address (internal node)
//   10      b     presence bitmap, b = KeyDataOffset = parts / 8 + 1; bit
//                 0x80 >> (i % 8) of byte i / 8 is set when part i holds a
//                 value
//   10 + b  ...   the parts that hold a value, in key field order; a null
//                 part takes no bytes
//
// Part encodings: ftString: WORD length + that many bytes; ftSmallint,
// ftWord: 2 bytes; ftInteger, ftAutoInc: 4; ftBoolean: 1; ftFloat,
// ftCurrency, ftDate, ftTime, ftDateTime: 8 (IEEE double).
//
// Order (CompareKeys): part by part; a null part sorts before a value
// (I1: nulls first ascending, last descending); values compare by type;
// a Descending part reverses its result; a search modifier (0 lower than
// everything from this part on, 1 normal, 2 higher) decides before the
// values and is not reversed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Udb/base/DatabaseFileFormat.h"
#include "Udb/index/KeyFields.h"
#include "platform/core/AnsiKeyProbe.h"
#include "platform/data/DBTypes.h"

namespace udbkey {
constexpr int kLengthOffset = 0;
constexpr int kCountOffset = 2;
constexpr int kAddressOffset = 6;
constexpr int kHeaderSize = 10;  // the presence bitmap starts here
constexpr int kMaximumKeySizeLimit = 500;  // larger indexes are refused (9602)
static_assert(kHeaderSize == kAddressOffset + 4);

inline std::uint16_t KeyLength(const std::uint8_t* key) { return udbfmt::GetU16(key + kLengthOffset); }
inline std::uint32_t KeyCount(const std::uint8_t* key) { return udbfmt::GetU32(key + kCountOffset); }
inline std::uint32_t KeyAddress(const std::uint8_t* key) { return udbfmt::GetU32(key + kAddressOffset); }
void SetKeyCount(std::uint8_t* key, std::uint32_t count);
void SetKeyAddress(std::uint8_t* key, std::uint32_t address);
inline bool PartPresent(const std::uint8_t* key, int part) {
  return (key[kHeaderSize + part / 8] & (0x80 >> (part % 8))) != 0;
}
// Bitmap bytes for a key of partCount parts.
inline int KeyDataOffsetFor(int partCount) { return partCount / 8 + 1; }

// Whether the n bytes at a and b are the same, a word at a time: key parts
// are a few to a few dozen bytes, where a call of memcmp costs more than
// the comparison.  The last word is taken where it ends at the last byte,
// over bytes already compared.
inline bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  const auto load64 = [](const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  const auto load32 = [](const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  if (n >= 8) {
    for (; n > 8; n -= 8, a += 8, b += 8)
      if (load64(a) != load64(b)) return false;
    return load64(a + n - 8) == load64(b + n - 8);
  }
  if (n >= 4) return load32(a) == load32(b) && load32(a + n - 4) == load32(b + n - 4);
  for (; n > 0; --n)
    if (*a++ != *b++) return false;
  return true;
}
// Compares two present values of one fixed-size type as a record and a key
// store them (little-endian integers; doubles for float, currency and the
// date and time types): result -1, 0 or 1.  False for any other type.
bool CompareFixedValues(TFieldType type, const std::uint8_t* a, const std::uint8_t* b, int& result);
}  // namespace udbkey

// Search modifier: compare only the first FieldCount parts (below 1: all
// parts before the first hidden one).
struct TSearchModifier {
  int FieldCount = 0;
  bool Active = false;
};

// Part modifiers of a search: 0 lower than every key from this part on, 1
// compare normally, 2 higher than every key from this part on.
using TKeyModifiers = std::vector<std::uint8_t>;

// The string comparison of an index: (search, other, lengths,
// caseInsensitive, partial) -> <0, 0, >0.
using TKeySortFunction = int (*)(const char* search, const char* other, int searchLength,
                                 int otherLength, bool caseInsensitive, bool partial);
int AnsiKeySort(const char* search, const char* other, int searchLength, int otherLength,
                bool caseInsensitive, bool partial);
int AsciiKeySort(const char* search, const char* other, int searchLength, int otherLength,
                 bool caseInsensitive, bool partial);
TKeySortFunction SortFunctionFor(TSortOrder order);

// The comparison view of one index's key fields: the parts' descriptions
// copied out of the collection so that comparisons touch no properties.
class TKeyLayout {
 public:
  struct Part {
    TFieldType type = ftUnknown;
    int fieldSize = 0;
    bool caseInsensitive = false;
    bool descending = false;
    bool hidden = false;
    int recBufOffset = 0;
    int nullFlagOffset = 0;
    int sizeMarkerOffset = 0;
    int coreSize = 0;  // CoreDataSize(type), kept for the comparisons
    // The part's bit in the key's presence bitmap: its byte and mask.
    int presenceByte = 0;
    std::uint8_t presenceMask = 0x80;
  };

  TKeyLayout() = default;
  // Raises 9602 when the index's maximum key size exceeds 500, and the
  // internal error for a type that cannot be a key part.
  explicit TKeyLayout(const TKeyFields& fields, TSortOrder order = soANSI);

  int PartCount() const { return static_cast<int>(parts_.size()); }
  // Parts before the first hidden one.
  int UserPartCount() const { return userParts_; }
  int KeyDataOffset() const { return keyDataOffset_; }
  int MaximumKeySize() const { return maximumKeySize_; }
  const Part& PartAt(int i) const { return parts_[static_cast<size_t>(i)]; }
  TKeySortFunction SortFunction() const { return sort_; }
  void SetSortFunction(TKeySortFunction f) { sort_ = f; }

  // Builds the key of a record into key (MaximumKeySize bytes).  A string
  // whose size marker exceeds its field raises 8451 (a corrupt record).
  void BuildKey(const std::uint8_t* record, std::uint8_t* key) const;
  std::vector<std::uint8_t> BuildKey(const std::uint8_t* record) const;
  // Whether key holds, from its presence bitmap to its end, the very bytes
  // BuildKey makes of the record (as every entry of a sound index does),
  // found by reading the two side by side, without building the key.
  // False for any other key, also one that would collate equal, and for a
  // record BuildKey refuses.
  bool KeyHasBytesOf(const std::uint8_t* record, const std::uint8_t* key) const;

  // <0, 0, >0 as search sorts before, with or after other, over partCount
  // parts (below 1: all).  Modifier lists may be null; a list shorter than
  // the parts covers only its length.  Key lengths above MaximumKeySize and
  // parts running past a key's length raise 8581.
  int CompareKeys(int partCount, const TKeyModifiers* searchModifiers,
                  const std::uint8_t* search, const std::uint8_t* other,
                  const TKeyModifiers* otherModifiers = nullptr) const;

 private:
  std::vector<Part> parts_;
  int userParts_ = 0;
  int keyDataOffset_ = 1;
  // The bits of the bitmap's last byte past the last part (0 in a built key).
  std::uint8_t bitmapTailMask_ = 0xFF;
  int maximumKeySize_ = udbkey::kHeaderSize + 1;
  TKeySortFunction sort_ = AnsiKeySort;
};

// A search key prepared once and compared against many node keys.  Sized
// to the index (no fixed limit of parts).
class TOptimizedSearchKey {
 public:
  TOptimizedSearchKey() = default;
  // Not copied: the prepared first part points into the key's own parts.
  TOptimizedSearchKey(const TOptimizedSearchKey&) = delete;
  TOptimizedSearchKey& operator=(const TOptimizedSearchKey&) = delete;
  void BuildFromRecord(const TKeyLayout& layout, const TKeyModifiers* modifiers,
                       const std::uint8_t* record);
  void BuildFromKey(const TKeyLayout& layout, const TKeyModifiers* modifiers,
                    const std::uint8_t* key);
  int PartCount() const { return static_cast<int>(parts_.size()); }
  bool Present(int part) const { return parts_[static_cast<size_t>(part)].present; }
  int Modifier(int part) const { return parts_[static_cast<size_t>(part)].modifier; }
  int Length(int part) const { return parts_[static_cast<size_t>(part)].length; }
  // The part's bytes: the number's 8-byte slot or the string's characters.
  const std::uint8_t* Value(int part) const;

  // As CompareKeys with this key on the search side; a part's non-zero
  // modifier (-1 or +1) is returned at once.
  int CompareToOptimizedKey(const TKeyLayout& layout, int partCount, const std::uint8_t* nodeKey) const {
    // A descent's probes are nearly all decided by a first part of text
    // present on both sides (a code, a name) in the ANSI order: that part
    // is compared here with the text prepared once for the key, the parts
    // after it (and every other case) by the whole routine.
    if (leadText_) {
      const int keyLength = udbkey::KeyLength(nodeKey);
      if (keyLength <= layout.MaximumKeySize() && udbkey::PartPresent(nodeKey, 0) && leadAt_ + 2 <= keyLength) {
        const int end = leadAt_ + 2 + udbfmt::GetU16(nodeKey + leadAt_);
        if (end <= keyLength) {
          const int r = lead_.Compare(reinterpret_cast<const char*>(nodeKey + leadAt_ + 2),
                                      static_cast<size_t>(end - leadAt_ - 2));
          if (r != 0) return leadDescending_ ? -r : r;
          return CompareParts(layout, partCount, nodeKey, 1, end);
        }
      }
    }
    return CompareParts(layout, partCount, nodeKey, 0, udbkey::kHeaderSize + layout.KeyDataOffset());
  }

 private:
  struct Slot {
    std::uint8_t number[8] = {};
    std::string chars;  // strings: a copy, so the source may go away
    int length = 0;
    int modifier = 0;  // -1, 0, +1
    bool present = false;
  };
  void Reset(const TKeyLayout& layout, const TKeyModifiers* modifiers);
  // Prepares the first part for CompareToOptimizedKey once the parts are set.
  void PrepareLead(const TKeyLayout& layout);
  // CompareToOptimizedKey from part first on, whose bytes start at pos of
  // nodeKey (the parts before it equal).
  int CompareParts(const TKeyLayout& layout, int partCount, const std::uint8_t* nodeKey, int first, int pos) const;
  std::vector<Slot> parts_;
  // The first part is a text present in this key, with no modifier, in an
  // index of the ANSI order: lead_ probes with its characters (parts_[0]'s),
  // and it starts at leadAt_ (its length word) in every key.
  bool leadText_ = false;
  bool leadDescending_ = false;
  int leadAt_ = 0;
  TAnsiKeyProbe lead_;
};
