/*
 * Builds, checks and compares the byte keys held in an index B-tree. TKeyLayout is made once from
 * a table's key fields and sort order and keeps each part's type, sizes, record offsets and
 * presence bit. BuildKey lays present parts after the key header and a presence bitmap,
 * KeyHasBytesOf checks a stored key against a record without building one, and CompareKeys orders
 * two stored keys. TOptimizedSearchKey unpacks one search key into per-part slots, so that
 * CompareParts reads only the node key's side on each comparison. Strings follow the layout's sort
 * function; other types follow CompareFixedValues.
 */
#include "Udb/index/SearchKeys.h"

#include <bit>
#include <cassert>
#include <cstring>

#include "Udb/UdbErrors.h"
#include "platform/core/AnsiText.h"
#include "platform/core/TypInfo.h"

namespace {

// Callers widen to long long before subtracting, so a difference of two 32-bit values cannot
// overflow before it is reduced to -1, 0 or 1.
int Sign(long long v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Bytes a present part occupies in a key (strings: from its stored length).
int StoredPartBytes(const TKeyLayout::Part& part, const std::uint8_t* at) {
  // A present string stores a two-byte length and then its characters, so a 5-character value
  // takes 7 bytes; other types take their fixed core size.
  if (part.type == ftString) return 2 + udbfmt::GetU16(at);
  return part.coreSize;
}

// Compares two present non-string values of one type.
// unknownTypeText prefixes the type's name when the type cannot be a part.
int CompareValues(TFieldType type, const std::uint8_t* a, const std::uint8_t* b,
                  const char* location, const char* unknownTypeText) {
  int result = 0;
  // Any type that CompareFixedValues does not handle is reported as an internal error under the
  // caller's location and text.
  if (!udbkey::CompareFixedValues(type, a, b, result))
    UdbDatabaseError(udberr::kInternal, location, AnsiString(unknownTypeText) + FieldTypeName(type));
  return result;
}

}  // namespace

// Returns false for a type it has no case for and leaves result untouched, so each caller chooses
// its own error text.
bool udbkey::CompareFixedValues(TFieldType type, const std::uint8_t* a, const std::uint8_t* b, int& result) {
  switch (type) {
    case ftSmallint:
      // The 16-bit values are read as signed before widening: 0xFFFF is -1, so against 1 the
      // difference is -2 and the result is -1.
      result = Sign(static_cast<long long>(static_cast<std::int16_t>(udbfmt::GetU16(a))) -
                    static_cast<std::int16_t>(udbfmt::GetU16(b)));
      return true;
    case ftWord:
      // Read unsigned: 0xFFFF is 65535 and sorts after 1.
      result = Sign(static_cast<long long>(udbfmt::GetU16(a)) - udbfmt::GetU16(b));
      return true;
    case ftBoolean:
      result = Sign(static_cast<long long>(a[0]) - b[0]);
      return true;
    case ftInteger:
    case ftAutoInc:
      // The same signed reading for 32 bits: 0xFFFFFFFF is -1 and sorts before 0.
      result = Sign(static_cast<long long>(static_cast<std::int32_t>(udbfmt::GetU32(a))) -
                    static_cast<std::int32_t>(udbfmt::GetU32(b)));
      return true;
    case ftFloat:
    case ftCurrency:
    case ftDate:
    case ftTime:
    case ftDateTime: {
      // The eight bytes are read as a native double; a NaN is neither less nor greater than
      // anything, so it compares as equal.
      double x, y;
      std::memcpy(&x, a, 8);
      std::memcpy(&y, b, 8);
      result = x < y ? -1 : x > y ? 1 : 0;
      return true;
    }
    default:
      return false;
  }
}

namespace udbkey {
void SetKeyCount(std::uint8_t* key, std::uint32_t count) { udbfmt::PutU32(key + kCountOffset, count); }
void SetKeyAddress(std::uint8_t* key, std::uint32_t address) {
  udbfmt::PutU32(key + kAddressOffset, address);
}
}  // namespace udbkey

// --- sort functions --------------------------------------------------------------

int AnsiKeySort(const char* search, const char* other, int searchLength, int otherLength,
                bool caseInsensitive, bool partial) {
  // Both sort functions share the TKeySortFunction signature so that a layout can hold either one;
  // Sign narrows the library result to -1, 0 or 1.
  return Sign(CompareAnsiKey(search, static_cast<size_t>(searchLength), other,
                             static_cast<size_t>(otherLength), caseInsensitive, partial));
}

int AsciiKeySort(const char* search, const char* other, int searchLength, int otherLength,
                 bool caseInsensitive, bool partial) {
  return Sign(CompareAsciiKey(search, static_cast<size_t>(searchLength), other,
                              static_cast<size_t>(otherLength), caseInsensitive, partial));
}

TKeySortFunction SortFunctionFor(TSortOrder order) {
  // Any order other than soASCII gets AnsiKeySort itself. TOptimizedSearchKey tests the layout's
  // pointer for equality with AnsiKeySort, so this must return that exact function.
  return order == soASCII ? AsciiKeySort : AnsiKeySort;
}

// --- TKeyLayout ---------------------------------------------------------------------

TKeyLayout::TKeyLayout(const TKeyFields& fields, TSortOrder order) : sort_(SortFunctionFor(order)) {
  int count = fields.Count();
  // userParts_ ends as the number of the first hidden part, or as the part count when no part is
  // hidden; -1 only means none has been found yet.
  userParts_ = -1;
  for (int i = 0; i < count; ++i) {
    const TKeyFieldItem* f = fields.Items(i);
    // Blob types are refused before CoreDataSize, with the same message text but as
    // EDatabaseError.
    if (IsBlobType(f->DataType()))
      throw EDatabaseError("Error in setting CoreDataSize - field type not found: " +
                           FieldTypeName(f->DataType()));
    Part p;
    p.coreSize = CoreDataSize(f->DataType());  // raises for a type that cannot be a part
    p.type = f->DataType();
    p.fieldSize = f->FieldSize();
    p.caseInsensitive = f->CaseInsensitive();
    p.descending = f->Descending();
    p.hidden = f->Hidden();
    p.recBufOffset = f->RecBufOffset();
    p.nullFlagOffset = f->NullFlagOffset();
    p.sizeMarkerOffset = f->SizeMarkerOffset();
    // Part i's bit lies in bitmap byte i / 8, most significant bit first. Example: part 10 uses
    // byte 1 with mask 0x80 >> 2 = 0x20.
    p.presenceByte = i >> 3;
    p.presenceMask = static_cast<std::uint8_t>(0x80u >> (i & 7));
    if (p.hidden && userParts_ < 0) userParts_ = i;
    parts_.push_back(p);
  }
  if (userParts_ < 0) userParts_ = count;
  keyDataOffset_ = udbkey::KeyDataOffsetFor(count);
  // This masks the unused bits after the last part in the final bitmap byte. Example: 3 parts give
  // (0x100 >> 3) - 1 = 0x1F, the bits below the three used ones; with 8 parts it is 0xFF, so
  // KeyHasBytesOf then needs that whole byte clear.
  bitmapTailMask_ = static_cast<std::uint8_t>((0x100u >> (count % 8)) - 1);
  // KeySize counts the header and every part at its largest; adding the bitmap bytes gives the
  // size of every buffer and built key of this layout.
  maximumKeySize_ = fields.KeySize() + keyDataOffset_;
  if (maximumKeySize_ > udbkey::kMaximumKeySizeLimit)
    UdbDatabaseError(udberr::kKeyTooLarge, "TKeyLayout.Create");
}

void TKeyLayout::BuildKey(const std::uint8_t* record, std::uint8_t* key) const {
  // Zeroing the whole buffer first leaves absent parts, unset bitmap bits and the tail after the
  // last present part all zero; KeyHasBytesOf depends on that zero tail.
  std::memset(key, 0, static_cast<size_t>(maximumKeySize_));
  int pos = udbkey::kHeaderSize + keyDataOffset_;
  for (int i = 0; i < PartCount(); ++i) {
    const Part& p = parts_[static_cast<size_t>(i)];
    // Only a null-flag byte of exactly 1 counts as present; any other value leaves the part out
    // and its bit clear.
    if (record[p.nullFlagOffset] != 1) continue;
    int length = p.fieldSize;
    if (p.type != ftString) length = p.coreSize;
    // A size marker, where the part has one, replaces the length, and a length above FieldSize is
    // reported as damage. Example: FieldSize 20 with marker 5 gives the length word 5 and then 5
    // characters.
    if (p.sizeMarkerOffset >= 1) {
      length = udbfmt::GetU16(record + p.sizeMarkerOffset);
      if (length > p.fieldSize)
        UdbDatabaseError(udberr::kCorrupt, "TBTree.BuildKey", "String size marker exceeds its field");
    }
    if (p.type == ftString) {
      udbfmt::PutU16(key + pos, static_cast<std::uint16_t>(length));
      pos += 2;
    }
    std::memcpy(key + pos, record + p.recBufOffset, static_cast<size_t>(length));
    pos += length;
    key[udbkey::kHeaderSize + i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
  }
  // The length word holds the layout's maximum size rather than the bytes used, so every built key
  // of a layout carries the same length, and KeyHasBytesOf requires exactly that.
  udbfmt::PutU16(key + udbkey::kLengthOffset, static_cast<std::uint16_t>(maximumKeySize_));
}

namespace {
// memcpy allows the eight-byte read at any alignment.
std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// Whether the n bytes before end are all 0, a word at a time.  The bytes
// before them, down to end - 8, belong to the same key (keyStart), so the
// last word is taken as one load ending at end, the bytes below the n
// shifted out, and no byte is taken alone.
bool ZeroTail(const std::uint8_t* keyStart, const std::uint8_t* end, size_t n) {
  static_assert(udbkey::kHeaderSize >= 8, "a key has at least eight bytes before its end");
  static_assert(std::endian::native == std::endian::little, "the shift keeps the bytes of the higher addresses");
  if (n == 0) return true;
  if (n < 8) {
    assert(end - keyStart >= 8);
    // Example n = 3: the shift is 64 - 24 = 40 bits and leaves only the three bytes nearest end.
    return (Load64(end - 8) >> (64 - 8 * n)) == 0;  // little-endian: the last n bytes are the high ones
  }
  // Example n = 20: the first load covers the last 8 bytes, and the loop loads end - 20 and end -
  // 12, so overlapping words cover all 20 bytes and none is read alone.
  const std::uint8_t* a = end - n;
  std::uint64_t any = Load64(end - 8);
  for (; n > 8; n -= 8, a += 8) any |= Load64(a);
  return any == 0;
}
}  // namespace

// This asks whether key is exactly what BuildKey would make from record: the same length, the same
// presence bits, the same length words and bytes, and a zero tail. It works part by part, with no
// buffer built.
bool TKeyLayout::KeyHasBytesOf(const std::uint8_t* record, const std::uint8_t* key) const {
  const int size = maximumKeySize_;
  if (udbkey::KeyLength(key) != size) return false;
  const std::uint8_t* const bitmap = key + udbkey::kHeaderSize;
  // BuildKey never sets the bits after the last part, so any of them set means the key differs.
  if ((bitmap[keyDataOffset_ - 1] & bitmapTailMask_) != 0) return false;
  const std::uint8_t* at = bitmap + keyDataOffset_;
  const std::uint8_t* const end = key + size;
  for (const Part& p : parts_) {
    const bool present = record[p.nullFlagOffset] == 1;
    if (present != ((bitmap[p.presenceByte] & p.presenceMask) != 0)) return false;
    if (!present) continue;
    // The part's length as BuildKey takes it.
    int length = p.type == ftString ? p.fieldSize : p.coreSize;
    if (p.sizeMarkerOffset >= 1) {
      length = udbfmt::GetU16(record + p.sizeMarkerOffset);
      if (length > p.fieldSize) return false;
    }
    if (p.type == ftString) {
      // Each read is checked against end first, so a key shorter than its parts need gives false
      // instead of reading past it.
      if (end - at < 2 || udbfmt::GetU16(at) != length) return false;
      at += 2;
    }
    if (end - at < length || !udbkey::SameBytes(at, record + p.recBufOffset, static_cast<size_t>(length))) return false;
    at += length;
  }
  // The bytes after the last present part must be zero, as BuildKey's memset left them.
  return ZeroTail(key, end, static_cast<size_t>(end - at));
}

std::vector<std::uint8_t> TKeyLayout::BuildKey(const std::uint8_t* record) const {
  std::vector<std::uint8_t> key(static_cast<size_t>(maximumKeySize_));
  BuildKey(record, key.data());
  return key;
}

int TKeyLayout::CompareKeys(int partCount, const TKeyModifiers* searchModifiers,
                            const std::uint8_t* search, const std::uint8_t* other,
                            const TKeyModifiers* otherModifiers) const {
  static const char* const kWhere = "TBTree.CompareKeys";
  const int searchLen = udbkey::KeyLength(search);
  const int otherLen = udbkey::KeyLength(other);
  if (searchLen > maximumKeySize_ || otherLen > maximumKeySize_)
    UdbDatabaseError(udberr::kInternal, kWhere, "KeySize out of range");
  // A partCount below 1 compares every part, and one above the part count is cut to it.
  int n = partCount >= 1 ? partCount : PartCount();
  if (n > PartCount()) n = PartCount();
  int sp = udbkey::kHeaderSize + keyDataOffset_;
  int op = sp;
  for (int i = 0; i < n; ++i) {
    const Part& p = parts_[static_cast<size_t>(i)];
    // For each part it covers, a search modifier decides before the values: its value minus the
    // other side's, which counts as 1 when missing, so a search modifier of 1 against none changes
    // nothing.
    if (searchModifiers && i < static_cast<int>(searchModifiers->size())) {
      int otherMod = (otherModifiers && i < static_cast<int>(otherModifiers->size()))
                         ? (*otherModifiers)[static_cast<size_t>(i)]
                         : 1;
      int r = static_cast<int>((*searchModifiers)[static_cast<size_t>(i)]) - otherMod;
      if (r != 0) return r < 0 ? -1 : 1;
    }
    bool sHas = udbkey::PartPresent(search, i);
    bool oHas = udbkey::PartPresent(other, i);
    // An absent part sorts before a present one: an absent search part against a present other
    // part gives 0 - 1 = -1. When both are absent the result is 0 and no offset moves, since
    // absent parts take no bytes.
    int r = static_cast<int>(sHas) - static_cast<int>(oHas);
    if (r == 0 && sHas) {
      // I2: a part never runs past its key's stored length.
      if (sp + 2 > searchLen || op + 2 > otherLen)
        UdbDatabaseError(udberr::kInternal, kWhere, "KeySize out of range");
      int sBytes = StoredPartBytes(p, search + sp);
      int oBytes = StoredPartBytes(p, other + op);
      if (sp + sBytes > searchLen || op + oBytes > otherLen)
        UdbDatabaseError(udberr::kInternal, kWhere, "KeySize out of range");
      if (p.type == ftString) {
        r = sort_(reinterpret_cast<const char*>(search + sp + 2),
                  reinterpret_cast<const char*>(other + op + 2), sBytes - 2, oBytes - 2,
                  p.caseInsensitive, false);
      } else {
        r = CompareValues(p.type, search + sp, other + op, kWhere, "Field type not found: ");
      }
      sp += sBytes;
      op += oBytes;
    }
    // The flip also reverses the absent-before-present order for a descending part, but not a
    // modifier's result, which has already returned.
    if (p.descending) r = -r;
    if (r != 0) return r;
  }
  return 0;
}

// --- TOptimizedSearchKey -------------------------------------------------------------

void TOptimizedSearchKey::Reset(const TKeyLayout& layout, const TKeyModifiers* modifiers) {
  // The slots are cleared in place: a key is prepared for every search and
  // insert, and the strings keep their storage from one to the next.
  leadText_ = false;
  parts_.resize(static_cast<size_t>(layout.PartCount()));
  for (int i = 0; i < layout.PartCount(); ++i) {
    Slot& s = parts_[static_cast<size_t>(i)];
    std::memset(s.number, 0, sizeof s.number);
    s.chars.clear();
    s.length = 0;
    s.present = false;
    // A modifier byte m becomes (m & 127) - 1: 1 gives 0 (no effect), 2 gives 1 and 0 gives -1,
    // with the high bit dropped. A part without a modifier gets 0.
    s.modifier = modifiers && i < static_cast<int>(modifiers->size())
                     ? ((*modifiers)[static_cast<size_t>(i)] & 127) - 1
                     : 0;
  }
}

void TOptimizedSearchKey::BuildFromRecord(const TKeyLayout& layout, const TKeyModifiers* modifiers,
                                          const std::uint8_t* record) {
  Reset(layout, modifiers);
  for (int i = 0; i < layout.PartCount(); ++i) {
    const TKeyLayout::Part& p = layout.PartAt(i);
    if (record[p.nullFlagOffset] != 1) continue;
    Slot& s = parts_[static_cast<size_t>(i)];
    int length = p.type == ftString ? p.fieldSize : p.coreSize;
    if (p.sizeMarkerOffset >= 1) length = udbfmt::GetU16(record + p.sizeMarkerOffset);
    // Strings are checked against FieldSize and other types against 8, the largest core size, even
    // when the part has no size marker.
    if (length > (p.type == ftString ? p.fieldSize : 8))
      UdbDatabaseError(udberr::kCorrupt, "TOptimizedSearchKey.BuildFromRecord",
                       "String size marker exceeds its field");
    s.length = length;
    if (p.type == ftString)
      s.chars.assign(reinterpret_cast<const char*>(record + p.recBufOffset), static_cast<size_t>(length));
    else
      std::memcpy(s.number, record + p.recBufOffset, static_cast<size_t>(length));
    s.present = true;
  }
  PrepareLead(layout);
}

void TOptimizedSearchKey::BuildFromKey(const TKeyLayout& layout, const TKeyModifiers* modifiers,
                                       const std::uint8_t* key) {
  Reset(layout, modifiers);
  // The key's own length word bounds every read below, and a length above the layout's maximum is
  // refused at once.
  const int keyLen = udbkey::KeyLength(key);
  if (keyLen > layout.MaximumKeySize())
    UdbDatabaseError(udberr::kInternal, "TOptimizedSearchKey.BuildFromKey",
                     "Invalid key size: " + std::to_string(keyLen));
  int pos = udbkey::kHeaderSize + layout.KeyDataOffset();
  for (int i = 0; i < layout.PartCount(); ++i) {
    if (!udbkey::PartPresent(key, i)) continue;
    const TKeyLayout::Part& p = layout.PartAt(i);
    Slot& s = parts_[static_cast<size_t>(i)];
    if (p.type == ftString) {
      // A string whose length word would lie past the key's end stops the unpacking, and the
      // remaining slots stay absent.
      if (pos + 2 > keyLen) break;
      s.length = udbfmt::GetU16(key + pos);
      pos += 2;
      if (pos + s.length > keyLen)
        UdbDatabaseError(udberr::kInternal, "TOptimizedSearchKey.BuildFromKey",
                         "Invalid key size: " + std::to_string(keyLen));
      s.chars.assign(reinterpret_cast<const char*>(key + pos), static_cast<size_t>(s.length));
    } else {
      s.length = p.coreSize;
      if (pos + s.length > keyLen)
        UdbDatabaseError(udberr::kInternal, "TOptimizedSearchKey.BuildFromKey",
                         "Invalid key size: " + std::to_string(keyLen));
      std::memcpy(s.number, key + pos, static_cast<size_t>(s.length));
    }
    pos += s.length;
    s.present = true;
  }
  PrepareLead(layout);
}

// Strings point into chars and other types into number; an empty string part also gets number,
// which Reset left zeroed.
const std::uint8_t* TOptimizedSearchKey::Value(int part) const {
  const Slot& s = parts_[static_cast<size_t>(part)];
  return s.chars.empty() ? s.number : reinterpret_cast<const std::uint8_t*>(s.chars.data());
}

void TOptimizedSearchKey::PrepareLead(const TKeyLayout& layout) {
  // leadText_ is cleared first, so a key rebuilt without a usable lead never keeps the previous
  // one. Only the ANSI order with a present, unmodified string as the first part prepares it;
  // leadAt_ is where that part's bytes start in a stored key.
  leadText_ = false;
  if (parts_.empty() || layout.SortFunction() != AnsiKeySort) return;
  const Slot& s = parts_[0];
  const TKeyLayout::Part& p = layout.PartAt(0);
  if (p.type != ftString || !s.present || s.modifier != 0) return;
  lead_.Assign(s.chars.data(), static_cast<size_t>(s.length), p.caseInsensitive);
  leadDescending_ = p.descending;
  leadAt_ = udbkey::kHeaderSize + layout.KeyDataOffset();
  leadText_ = true;
}

// Compares from part first, whose node-key bytes start at pos, so a caller that resumes after a
// compared prefix must pass the matching offset. A non-zero slot modifier returns at once, before
// presence is looked at.
int TOptimizedSearchKey::CompareParts(const TKeyLayout& layout, int partCount, const std::uint8_t* nodeKey,
                                      int first, int pos) const {
  static const char* const kWhere = "TBTree.CompareToOptimizedKey";
  const int keyLen = udbkey::KeyLength(nodeKey);
  if (keyLen > layout.MaximumKeySize())
    UdbDatabaseError(udberr::kInternal, kWhere, "Invalid key size: " + std::to_string(keyLen));
  int n = partCount >= 1 ? partCount : layout.PartCount();
  // The count is also cut to this key's own slot count, which can differ from the layout's when
  // Reset ran with another layout.
  if (n > PartCount()) n = PartCount();
  for (int i = first; i < n; ++i) {
    const Slot& s = parts_[static_cast<size_t>(i)];
    if (s.modifier != 0) return s.modifier;
    const TKeyLayout::Part& p = layout.PartAt(i);
    bool oHas = udbkey::PartPresent(nodeKey, i);
    int r = static_cast<int>(s.present) - static_cast<int>(oHas);
    if (r == 0 && s.present) {
      if (pos + 2 > keyLen)
        UdbDatabaseError(udberr::kInternal, kWhere, "Invalid key size: " + std::to_string(keyLen));
      int bytes = StoredPartBytes(p, nodeKey + pos);
      if (pos + bytes > keyLen)
        UdbDatabaseError(udberr::kInternal, kWhere, "Invalid key size: " + std::to_string(keyLen));
      if (p.type == ftString) {
        const char* other = reinterpret_cast<const char*>(nodeKey + pos + 2);
        // The ANSI order (nearly every index) without the call through the pointer.
        r = layout.SortFunction() == AnsiKeySort
                ? Sign(CompareAnsiKey(s.chars.data(), static_cast<size_t>(s.length), other,
                                      static_cast<size_t>(bytes - 2), p.caseInsensitive, false))
                : layout.SortFunction()(s.chars.data(), other, s.length, bytes - 2, p.caseInsensitive, false);
      } else {
        r = CompareValues(p.type, s.number, nodeKey + pos, kWhere,
                          "Field type not found in KeyBufCompare: ");
      }
      pos += bytes;
    } else if (oHas) {
      pos += StoredPartBytes(p, nodeKey + pos);
    }
    // As in CompareKeys, a descending part reverses its value order and its presence order; a
    // modifier has already returned.
    if (p.descending) r = -r;
    if (r != 0) return r;
  }
  return 0;
}
