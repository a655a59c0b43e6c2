// Internals shared by the table dataset's source files (UdbDataSet*.cpp):
// the definition limits and the guard of access brackets.  Not for
// other units.
#pragma once

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "Udb/UdbErrors.h"
#include "Udb/cursor/UdbDataSetParts.h"

namespace udbcur {
constexpr int kMaxNameLength = 40;
constexpr int kMaxIndexCount = 32;
constexpr int kMaxStringSize = 255;
constexpr char kLogicalRecNo[] = "_LogicalRecNo";

inline std::uint32_t Get32(const std::uint8_t* p) { return udbfmt::GetU32(p); }
inline void Put32(std::uint8_t* p, std::uint32_t v) { udbfmt::PutU32(p, v); }
}  // namespace udbcur

class TBaseIOInterface;
class TIndexItem;

// 8581 for a value the field cannot take (DataSetSetFieldDataToRecBuf's
// checks); out of line, away from the stores.
[[noreturn]] void RefuseFieldData(const char* why);

// A value of length bytes (negative: a fixed field's whole size) into its
// field f of the record buffer buf: size marker, null flag 1, the data area
// zero-filled behind a shorter value, the bytes.  A blob field or a value
// longer than the field holds is refused before anything is written.
inline void StoreFieldValue(const TUdbDataSet::TFieldStore& f, int length, std::uint8_t* buf, const void* data) {
  if (f.blob) RefuseFieldData("Unable to use this method to access blob fields");
  if (length < 0) {
    PAYROLL_ASSERT(!f.variable, "Invalid data length in set field");
    length = f.fieldSize;
  }
  if (length > f.longest) RefuseFieldData("Field data length is out of range");
  std::uint8_t* dest = buf + f.dataOffset;
  if (f.variable) udbfmt::PutU16(buf + f.sizeMarkerOffset, static_cast<std::uint16_t>(length));
  buf[f.nullFlagOffset] = udbcur::kFlagValue;
  if (length < f.fieldSize) std::memset(dest, 0, static_cast<size_t>(f.fieldSize));
  if (length == 8)
    std::memcpy(dest, data, 8);  // a float, date or currency: one move, not a call
  else if (length > 0)
    std::memcpy(dest, data, static_cast<size_t>(length));
}

// The modifier of an equal search over a search buffer with these bound
// marks (TUdbDataSet::BoundMarks; null: no marks).
TSearchModifier EqualModifier(const TKeyModifiers* marks);

// Every node of an index's tree, root first; each node is read and checked
// (8451 for a node met twice).  Used to free a tree and by the space check
// of the tests.
std::vector<TUdbAddr> TreeNodes(TIndexItem& index, TBaseIOInterface* io);

// Begins a read or write bracket unless one of that kind is held, and ends
// the bracket it began when it goes out of scope.
// A join level's key walk (TUdbDataSet::StartJoinKeyWalk): the candidate
// lists of the keys met, valid while the header's write counter is `stamp`
// (0: none kept), and where the walk stands in the current key's list.
struct TUdbDataSet::TJoinKeyWalk {
  AnsiString fieldName;
  TIndexItem* index = nullptr;  // its first key part is the field
  std::uint32_t stamp = 0;
  // A key's candidates, and the records read of them (their bytes at
  // position * record size where `read` is set): under an unchanged
  // counter a record read and checked once is the same bytes.
  struct TList {
    std::vector<TUdbAddr> addresses;
    std::vector<std::uint8_t> records;
    std::vector<char> read;
  };
  std::unordered_map<std::string, TList> lists;
  TList none;  // a null key's: never filled
  size_t keptBytes = 0;  // records' room in the lists, up to kMaxKeptBytes
  static constexpr size_t kMaxKeptBytes = 4u << 20;
  std::string key;
  bool null = false;
  TList* list = nullptr;
  size_t next = 0;    // position in list of the next candidate
  TUdbAddr shown = 0; // the candidate read last (0: none yet)
};

class TAccessBracket {
 public:
  TAccessBracket(TUdbDataSet& ds, bool write) : ds_(ds) {
    if (write ? ds.WriteLocked() : ds.ReadLocked()) {
      if (ds.KeptBracket()) resumedUnchanged_ = ds.ResumeKeptBracket();
      if (ds.readHeld_) {
        ++ds.readHeldUses_;
        inHeld_ = true;
      }
      return;
    }
    write ? ds.BeginWrite() : ds.BeginRead();
    began_ = true;
  }
  ~TAccessBracket() {
    if (inHeld_ && ds_.readHeldUses_ > 0) --ds_.readHeldUses_;
    if (began_) ds_.EndAccess();
  }
  bool Began() const { return began_; }
  // It goes on under the cursor's bracket kept inside the connection's
  // transaction, with nothing changed on the table since (ResumeKeptBracket).
  bool ResumedUnchanged() const { return resumedUnchanged_; }
  TAccessBracket(const TAccessBracket&) = delete;
  TAccessBracket& operator=(const TAccessBracket&) = delete;

 private:
  TUdbDataSet& ds_;
  bool began_ = false;
  bool resumedUnchanged_ = false;
  bool inHeld_ = false;
};
