// TFakeFilterCursor: see FakeFilterCursor.h.
#include "FakeFilterCursor.h"

#include <algorithm>
#include <stdexcept>

// Addresses are 16 times the one-based row number: the first row gets 16 and the third gets 48.
// DeleteRow and RowAt turn an address back into a slot with address / 16 - 1. Rows are never
// erased from rows_, so an address keeps pointing at its own slot.
TRecAddr TFakeFilterCursor::AddRow(const std::vector<Variant>& values) {
  TRecAddr address = static_cast<TRecAddr>(16 * (rows_.size() + 1));
  rows_.push_back({address, values, true});
  return address;
}

void TFakeFilterCursor::DeleteRow(TRecAddr address) {
  // Deleting only clears the live flag, so the slot stays and later addresses do not shift. at()
  // throws std::out_of_range for an address past the last row.
  rows_.at(address / 16 - 1).live = false;
}

const std::vector<Variant>& TFakeFilterCursor::RowAt(TRecAddr address) const {
  const Stored& s = rows_.at(address / 16 - 1);
  // The address check rejects addresses that are not multiples of 16. For example, 40 maps to slot
  // 1, whose address is 32, so it throws; a deleted row throws too.
  if (!s.live || s.address != address) throw std::logic_error("no record at this address");
  return s.values;
}

int TFakeFilterCursor::CompareKeys(const Index& index, const Variant& a, const Variant& b) const {
  // A null sorts before every value, and two nulls compare equal.
  if (a.IsNull() || b.IsNull()) return a.IsNull() ? (b.IsNull() ? 0 : -1) : 1;
  if (Fields.Item(index.field).DataType == ftString) {
    AnsiString x = a.AsString(), y = b.AsString();
    int c = AnsiKeySort(x.data(), y.data(), static_cast<int>(x.size()), static_cast<int>(y.size()),
                        index.caseInsensitive, false);
    // AnsiKeySort's result is reduced to -1, 0 or 1 so that callers can compare it against zero.
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  TVariantRelationship r = VarCompareValue(a, b);
  // Any relationship other than less or greater counts as equal here.
  return r == vrLessThan ? -1 : r == vrGreaterThan ? 1 : 0;
}

std::vector<TRecAddr> TFakeFilterCursor::Ordered(int indexNo) const {
  std::vector<const Stored*> live;
  for (const Stored& s : rows_)
    if (s.live) live.push_back(&s);
  if (indexNo >= 0) {
    const Index& index = Indexes.at(static_cast<size_t>(indexNo));
    // The stable sort keeps rows with equal keys in address order, because the live rows were
    // gathered in address order.
    std::stable_sort(live.begin(), live.end(), [&](const Stored* a, const Stored* b) {
      return CompareKeys(index, a->values[static_cast<size_t>(index.field)],
                         b->values[static_cast<size_t>(index.field)]) < 0;
    });
  }
  std::vector<TRecAddr> out;
  for (const Stored* s : live) out.push_back(s->address);
  return out;
}

std::vector<TRecAddr> TFakeFilterCursor::ShownOrder() const {
  std::vector<TRecAddr> out;
  for (TRecAddr a : Ordered(CurrentIndex))
    if (!Range || Range(RowAt(a))) out.push_back(a);
  return out;
}

void TFakeFilterCursor::CollectMasterList(std::vector<TFilterEntry>& master) {
  ++MasterLists;
  master.clear();
  // The position counts every live row in the current order, including rows that Range hides. So
  // for rows A, B, C with B hidden, the entries are (A,1) and (C,3).
  std::uint32_t position = 0;
  for (TRecAddr a : Ordered(CurrentIndex)) {
    ++position;
    if (!Range || Range(RowAt(a))) master.push_back({a, position});
  }
}

bool TFakeFilterCursor::FindIndexForField(int fieldIndex, TFilterIndex& index) {
  // With UseIndexes false, every field reports no index, which forces the filter onto a plain
  // scan.
  if (!UseIndexes) return false;
  for (const Index& i : Indexes) {
    if (i.field == fieldIndex) {
      // The handle points into Indexes. CollectIndexRange casts it back and takes the index number
      // from its offset, so Indexes must not be resized between the two calls.
      index.Handle = &i;
      index.CaseInsensitive = i.caseInsensitive;
      return true;
    }
  }
  return false;
}

bool TFakeFilterCursor::Within(const Index& index, const Variant& key, const TFilterKeyBound& bound,
                               bool low) const {
  if (bound.Open) return true;
  if (bound.Prefix) {
    // The key's first length(prefix) bytes, padded with zero bytes.
    if (key.IsNull()) return false;
    AnsiString prefix = bound.Value.AsString();
    AnsiString head = key.AsString().substr(0, prefix.size());
    // A key shorter than the prefix is padded with zero bytes so both texts have the same length.
    // For example, prefix "Sm" against key "S" compares "Sm" with "S\0".
    head.resize(prefix.size(), '\0');
    return AnsiKeySort(prefix.data(), head.data(), static_cast<int>(prefix.size()),
                       static_cast<int>(head.size()), index.caseInsensitive, true) == 0;
  }
  int c = CompareKeys(index, key, bound.Value);
  // A key equal to the bound passes only when the bound is inclusive. Otherwise a low bound needs
  // a greater key and a high bound a smaller one, and a null key fails any closed low bound.
  if (c == 0) return bound.Inclusive;
  return low ? c > 0 : c < 0;
}

void TFakeFilterCursor::CollectIndexRange(const TFilterIndex& handle, const TFilterKeyBound& low,
                                          const TFilterKeyBound& high, std::vector<TRecAddr>& out) {
  const Index& index = *static_cast<const Index*>(handle.Handle);
  // Each call is recorded so tests can check which field and bounds the filter manager asked for.
  RangeCalls.push_back({index.field, low, high});
  int indexNo = static_cast<int>(&index - Indexes.data());
  // Matches are appended in the index's own order.
  for (TRecAddr a : Ordered(indexNo)) {
    const Variant& key = RowAt(a)[static_cast<size_t>(index.field)];
    if (Within(index, key, low, true) && Within(index, key, high, false)) out.push_back(a);
  }
}

void TFakeFilterCursor::ReadRecordAt(TRecAddr address) {
  // The row is copied so that EvalFieldValue can read it. A deleted row throws here.
  evalRow_ = RowAt(address);
  ++RecordsRead;
}
