// TMapPageMgr: see MapPageMgr.h.
#include "Udb/disk/MapPageMgr.h"

#include <algorithm>
#include <cstring>

#include "Udb/disk/DiskMgr.h"
#include "Udb/disk/GlobalHdr.h"
#include "Udb/UdbErrors.h"

using namespace udbfmt;

namespace {
// Error locations for the map texts; kSearch and kFindInMap are shared by several methods.
constexpr const char* kSetFlags = "TMapPageMgr.SetMapEntryFlags";
constexpr const char* kSearch = "TMapPageMgr.SearchMapsForMapPage";
constexpr const char* kFindInMap = "TMapPageMgr.FindEmptyPagesInMap";
}  // namespace

// entries_ is the number of pages one map page describes, so map page m covers pages m*entries_ up
// to m*entries_+entries_-1.
TMapPageMgr::TMapPageMgr(TDiskMgr& disk, TGlobalHdr& header, int pageSize)
    : disk_(disk), header_(header), pageSize_(pageSize), entries_(MapEntriesPerPage(pageSize)),
      buffer_(static_cast<size_t>(pageSize), 0) {}

std::int64_t TMapPageMgr::FileSize() { return disk_.File().FileSize(); }

std::uint16_t TMapPageMgr::Entry(int offset) const { return GetU16(buffer_.data() + offset); }
void TMapPageMgr::SetEntry(int offset, std::uint16_t value) { PutU16(buffer_.data() + offset, value); }
TUdbAddr TMapPageMgr::NextMapPage() const { return GetU32(buffer_.data() + kMapNextPage); }

// Page number m*entries_+index times the page size: with 4 entries per map and 4096-byte pages,
// map 1 index 2 is page 6 at 24576. Addresses past kMaxFileSize raise instead of being cut down to
// TUdbAddr.
TUdbAddr TMapPageMgr::PageAddress(std::uint32_t m, int index) const {
  std::int64_t address = (std::int64_t(m) * entries_ + index) * pageSize_;
  if (address > kMaxFileSize) UdbDatabaseError(udberr::kCorrupt, "TMapPageMgr.PageAddress", "Map entry beyond the file size limit");
  return static_cast<TUdbAddr>(address);
}

// --- kept pages -------------------------------------------------------------------

bool TMapPageMgr::MayKeep() {
  // Without the write intent another connection may change the map, so every kept image is
  // dropped.
  if (disk_.HoldsWriteIntent()) return true;
  ForgetKeptPages();
  return false;
}

void TMapPageMgr::ForgetKeptPages() { kept_.clear(); }

const std::vector<std::uint8_t>* TMapPageMgr::Kept(TUdbAddr address, std::uint32_t number) const {
  // An image is used only while the current call keeps pages, and only when it was kept for this
  // same address.
  if (!keeping_ || number >= kept_.size()) return nullptr;
  const TKeptPage& k = kept_[number];
  return !k.bytes.empty() && k.address == address ? &k.bytes : nullptr;
}

const std::vector<std::uint8_t>* TMapPageMgr::KeptNumber(std::uint32_t number) const {
  // Takes the address stored with the image, so the lookup matches by number alone.
  return number < kept_.size() ? Kept(kept_[number].address, number) : nullptr;
}

void TMapPageMgr::KeepBuffer() {
  if (!keeping_) return;
  // Grows the table so that slot currentNo_ exists; lower slots never filled stay empty images,
  // which Kept treats as not kept.
  if (kept_.size() <= currentNo_) kept_.resize(size_t(currentNo_) + 1);
  kept_[currentNo_].address = current_;
  kept_[currentNo_].bytes = buffer_;
}

// A public call: decides whether pages may be kept during it; one that
// fails part-way leaves nothing kept (the buffer or the file may differ
// from the kept images).
template <class Fn>
auto TMapPageMgr::Guarded(Fn&& fn) -> decltype(fn()) {
  // Decided once per public call; the helpers read keeping_ instead of asking again.
  keeping_ = MayKeep();
  try {
    return fn();
  } catch (...) {
    ForgetKeptPages();
    throw;
  }
}

// --- map pages ----------------------------------------------------------------------

// Loads the map page at address, which must be map page `number` (M2).
void TMapPageMgr::LoadMapPage(TUdbAddr address, std::uint32_t number) {
  // Zero, misaligned or past-end addresses raise before anything is read.
  if (address == 0 || address % pageSize_ != 0 || std::int64_t(address) + pageSize_ > FileSize())
    UdbDatabaseErrorFmt(udberr::kInternal, kSearch, "Map Page address invalid (%d)", nullptr, {std::int64_t(address)});
  // A kept image was validated when it was kept, so the read and the number and next checks are
  // skipped.
  if (const std::vector<std::uint8_t>* kept = Kept(address, number)) {  // checked when kept
    std::memcpy(buffer_.data(), kept->data(), buffer_.size());
    current_ = address;
    currentNo_ = number;
    return;
  }
  disk_.ReadPages(address, 1, buffer_.data(), 0, 0);
  current_ = address;
  currentNo_ = number;
  // M2: the stored number must equal the page's position along the chain.
  if (GetU32(buffer_.data() + kMapPageNumber) != number)
    UdbDatabaseErrorFmt(udberr::kCorrupt, kSearch, "Map page at %d carries number %d instead of %d", nullptr,
                        {std::int64_t(address), GetU32(buffer_.data() + kMapPageNumber), number});
  TUdbAddr next = NextMapPage();
  // A next link must lie further into the file and be page aligned, which keeps every walk down
  // the chain finite.
  if (next != 0 && (next <= address || next % pageSize_ != 0))
    UdbDatabaseErrorFmt(udberr::kInternal, kSearch, "Map Page address invalid (next of %d is %d)", nullptr,
                        {std::int64_t(address), std::int64_t(next)});
  KeepBuffer();
}

// Writes to the address of the page in the buffer, then keeps the written bytes as that page's
// image.
void TMapPageMgr::WriteMapPage() {
  disk_.WritePages(current_, 1, buffer_.data(), 0, 0);
  KeepBuffer();
}

void TMapPageMgr::CheckMapPageNumber(std::uint32_t m) const {
  if (m >= header_.GetItem(kItemMapPageCount)) UdbDatabaseError(udberr::kInternal, kSearch, "Map Page pageno invalid");
}

void TMapPageMgr::SearchMapsForMapPage(std::uint32_t m) {
  CheckMapPageNumber(m);
  // Uses the address stored with the kept image and skips the walk from the first map page.
  if (KeptNumber(m)) {  // the chain only grows (M2, M3)
    LoadMapPage(kept_[m].address, m);
    return;
  }
  TUdbAddr address = header_.GetItem(kItemFirstMapPage);
  // Walks from the first map page, loading (and keeping) each page on the way to m.
  for (std::uint32_t i = 0;; ++i) {
    if (address == 0) UdbDatabaseError(udberr::kInternal, kSearch, "Map Page address invalid");
    LoadMapPage(address, i);
    if (i == m) return;
    address = NextMapPage();
  }
}

// The free chain of the page in the buffer, checked (M1).
std::vector<int> TMapPageMgr::ReadChain(const char* location) {
  std::vector<int> chain;
  // Offsets of the first and last entry; every link must fall between them on an even offset.
  const int lowest = kMapEntries, highest = kMapEntries + 2 * (entries_ - 1);
  int offset = Entry(kMapFreeHead);
  while (offset != 0) {
    // A link not above the previous one would revisit entries, so it raises instead of looping.
    if (offset < lowest || offset > highest || offset % 2 != 0 ||
        (!chain.empty() && offset <= chain.back()))
      UdbDatabaseError(udberr::kInternal, location, "Empty segment found is invalid");
    std::uint16_t value = Entry(offset);
    if (!(value & kMapEntryFree)) UdbDatabaseError(udberr::kInternal, location, "Empty segment found is invalid");
    chain.push_back(offset);
    // The low bits of a free entry hold the offset of the next free entry; 0 ends the chain.
    offset = value & kMapLinkMask;
  }
  return chain;
}

// Links the offsets (ascending, unique) as the page's free chain.
void TMapPageMgr::WriteChain(const std::vector<int>& offsets) {
  SetEntry(kMapFreeHead, offsets.empty() ? 0 : static_cast<std::uint16_t>(offsets.front()));
  for (size_t i = 0; i < offsets.size(); ++i) {
    int next = i + 1 < offsets.size() ? offsets[i + 1] : 0;
    // Each listed entry becomes the free bit plus the next offset, and the last one gets link 0;
    // offsets not listed are left as they are.
    SetEntry(offsets[i], static_cast<std::uint16_t>(kMapEntryFree + next));
  }
}

TUdbAddr TMapPageMgr::AddMapPage() {
  // count is the current number of map pages, so the new page carries number count, one past the
  // last.
  std::uint32_t count = header_.GetItem(kItemMapPageCount);
  std::vector<std::uint8_t> page(static_cast<size_t>(pageSize_), 0);
  PutU32(page.data() + kMapPageNumber, count);
  TUdbAddr address = disk_.AppendPages(page.data(), 1, 0, 0);
  // Loads the current last map page, which must exist, and links it to the appended page before
  // the buffer switches to the new page. The caller raises the header count.
  SearchMapsForMapPage(count - 1);
  PutU32(buffer_.data() + kMapNextPage, address);
  WriteMapPage();
  buffer_ = page;
  current_ = address;
  currentNo_ = count;
  KeepBuffer();
  return address;
}

void TMapPageMgr::SetEntries(std::uint16_t value, TUdbAddr address, int count) {
  Guarded([&] {
    // Runs must be page aligned and nonempty.
    if (count <= 0 || address % pageSize_ != 0)
      UdbDatabaseError(udberr::kInternal, kSetFlags, "Error in setting map flags - mapping corrupted");
    while (count > 0) {
      std::int64_t n = address / pageSize_;
      // Splits runs at map page boundaries: with 4 entries per map, the address of page 6 and
      // count 5 give a run of 2 (pages 6-7) and then a run of 3 (pages 8-10).
      int inThisMap = static_cast<int>(std::min<std::int64_t>(count, entries_ - n % entries_));
      SetMapEntryFlags(value, address, inThisMap);
      address += static_cast<TUdbAddr>(inThisMap) * pageSize_;
      count -= inThisMap;
    }
  });
}

void TMapPageMgr::SetMapEntryFlags(std::uint16_t value, TUdbAddr address, int count) {
  const bool freeing = value == kMapEntryFree;
  // Only the exact free value may have bit 15 set; any other value with that bit raises.
  if (!freeing && (value & kMapEntryFree))
    UdbDatabaseError(udberr::kInternal, kSetFlags, "Error in setting map flags - invalid owner value");
  std::int64_t n = address / pageSize_;
  std::uint32_t m = static_cast<std::uint32_t>(n / entries_);
  // Byte offset of the run's first entry in map page m; each entry is 2 bytes.
  const int first = static_cast<int>(n % entries_) * 2 + kMapEntries;
  std::uint32_t mapCount = header_.GetItem(kItemMapPageCount);
  // Allocation may reach exactly one map page past the last (m == mapCount), which appends one;
  // freeing must stay within existing map pages.
  if ((!freeing && m > mapCount) || (freeing && m >= mapCount))
    UdbDatabaseError(udberr::kInternal, kSetFlags, "Error in setting map flags - mapping corrupted");
  TUdbAddr newMapPage = 0;
  if (m == mapCount) {
    newMapPage = AddMapPage();
    // The count is raised only after AddMapPage, which finds the previous last page through the
    // old count.
    header_.SetItem(kItemMapPageCount, mapCount + 1);
  } else {
    SearchMapsForMapPage(m);
  }
  std::vector<int> chain = ReadChain(kSetFlags);
  const int last = first + 2 * (count - 1);
  if (freeing) {
    // M3: the file's own pages are never freed.
    for (int o = first; o <= last; o += 2) {
      std::uint16_t v = Entry(o);
      if (v == kUsageStructure || v == kUsageMapPage)
        UdbDatabaseError(udberr::kInternal, kSetFlags, "Cannot free the file's own structure pages");
    }
    // The free bits and links for these offsets come from WriteChain; sort and unique keep the
    // chain ascending even when an entry was already free.
    for (int o = first; o <= last; o += 2) chain.push_back(o);
    std::sort(chain.begin(), chain.end());
    chain.erase(std::unique(chain.begin(), chain.end()), chain.end());
  } else {
    // Pages taken from the chain are no longer in it; anything still linked
    // inside the run is unlinked so that the chain reaches free entries only.
    chain.erase(std::remove_if(chain.begin(), chain.end(), [&](int o) { return o >= first && o <= last; }),
                chain.end());
    // SetEntry runs before WriteChain, which touches only the chain offsets, all now outside the
    // run, so the owner values stay.
    for (int o = first; o <= last; o += 2) SetEntry(o, value);
  }
  WriteChain(chain);
  // Written before the hint search, which may load other map pages into the buffer.
  WriteMapPage();
  // Hint: a map page with free entries.
  if (Entry(kMapFreeHead) == 0) {
    // This page has no free entry left, so the hint moves to the first map page that has one, or
    // to 0 when none does.
    header_.SetItem(kItemFreeMapPageHint, SearchMapsForFirstEmptyMapPage());
  } else if (header_.GetItem(kItemFreeMapPageHint) == 0) {
    header_.SetItem(kItemFreeMapPageHint, current_);
  }
  // The appended map page's own entry is marked as a map page last, after the header already
  // counts it.
  if (newMapPage != 0) SetMapEntryFlags(kUsageMapPage, newMapPage, 1);
}

bool TMapPageMgr::FindEmptyPagesInMap(int count, int& index) {
  std::vector<int> chain = ReadChain(kFindInMap);
  size_t runStart = 0;
  for (size_t i = 0; i < chain.size(); ++i) {
    // A gap of more than one entry starts a new run: with offsets E, E+4, E+6, E+8 (E =
    // kMapEntries) and count 3, the run from E+4 is taken and index is 2.
    if (i > 0 && chain[i] != chain[i - 1] + 2) runStart = i;
    if (static_cast<int>(i - runStart + 1) == count) {
      index = (chain[runStart] - kMapEntries) / 2;
      // Link around the run: the entries before it stay reachable.
      chain.erase(chain.begin() + static_cast<long>(runStart), chain.begin() + static_cast<long>(i) + 1);
      // Only the buffer changes here; the taken entries keep the free bit until the caller marks
      // them.
      WriteChain(chain);
      return true;
    }
  }
  return false;
}

bool TMapPageMgr::SearchMapsForEmptyPages(int count, int& index) {
  std::uint32_t mapCount = header_.GetItem(kItemMapPageCount);
  TUdbAddr address = header_.GetItem(kItemFirstMapPage);
  // Tries every map page in order from the first; the first one holding a long enough run wins.
  for (std::uint32_t i = 0; i < mapCount; ++i) {
    if (address == 0) UdbDatabaseError(udberr::kInternal, "TMapPageMgr.SearchMapsForEmptyPages", "Illegal map page address");
    LoadMapPage(address, i);
    if (FindEmptyPagesInMap(count, index)) return true;
    address = NextMapPage();
  }
  return false;
}

TUdbAddr TMapPageMgr::SearchMapsForFirstEmptyMapPage() {
  std::uint32_t mapCount = header_.GetItem(kItemMapPageCount);
  TUdbAddr address = header_.GetItem(kItemFirstMapPage);
  for (std::uint32_t i = 0; i < mapCount; ++i) {
    if (address == 0)
      UdbDatabaseError(udberr::kInternal, "TMapPageMgr.SearchMapsForFirstEmptyMapPage", "Illegal map page address");
    // A kept image with an empty chain is passed through its stored next link without being
    // loaded.
    if (const std::vector<std::uint8_t>* kept = Kept(address, i)) {  // read nothing to pass it
      if (GetU16(kept->data() + kMapFreeHead) == 0) {
        address = GetU32(kept->data() + kMapNextPage);
        continue;
      }
    }
    LoadMapPage(address, i);
    if (Entry(kMapFreeHead) != 0) return address;
    address = NextMapPage();
  }
  return 0;
}

TUdbAddr TMapPageMgr::FindEmptyPages(int count) {
  return Guarded([&] { return FindEmptyPagesGuarded(count); });
}

TUdbAddr TMapPageMgr::FindEmptyPagesGuarded(int count) {
  // A run never spans map pages, so more than entries_ pages, or a count of 0 or less, gives 0.
  if (count <= 0 || count > entries_) return 0;
  TUdbAddr hint = header_.GetItem(kItemFreeMapPageHint);
  // A zero hint is taken to mean no map page has free entries, so nothing is searched.
  if (hint == 0) return 0;
  int index = -1;
  bool found = false;
  // The hinted page's number is its own; it must name a map page (M2).
  if (hint % pageSize_ == 0 && std::int64_t(hint) + pageSize_ <= FileSize()) {
    // The raw read only learns the page's number; LoadMapPage then validates the page against that
    // number, possibly from its kept image.
    disk_.ReadPages(hint, 1, buffer_.data(), 0, 0);
    std::uint32_t number = GetU32(buffer_.data() + kMapPageNumber);
    if (number < header_.GetItem(kItemMapPageCount)) {
      LoadMapPage(hint, number);
      found = FindEmptyPagesInMap(count, index);
    }
  }
  // Falls back to walking every map page when the hint is unusable or its page has no long enough
  // run.
  if (!found) found = SearchMapsForEmptyPages(count, index);
  if (!found) return 0;
  // currentNo_ is the map page that FindEmptyPagesInMap has just searched.
  TUdbAddr address = PageAddress(currentNo_, index);
  if (std::int64_t(address) + std::int64_t(count) * pageSize_ > FileSize())
    UdbDatabaseErrorFmt(udberr::kCorrupt, kFindInMap, "Free map entries describe pages beyond the end of the file (%d)",
                        nullptr, {std::int64_t(address)});
  // Stores the shortened chain; the hint is left as it is here.
  WriteMapPage();
  return address;
}

bool TMapPageMgr::Matches(std::uint16_t value, std::uint16_t tableId, int usage, bool byUsage) const {
  // Unused (0) and free entries never match. For table 3 and usage 5, byUsage matches only value
  // 53, while matching by table takes any value from 48 to 63.
  if (value == 0 || (value & kMapEntryFree)) return false;
  return byUsage ? value == static_cast<std::uint16_t>(tableId * 16 + usage) : value / 16 == tableId;
}

void TMapPageMgr::FreeEntries(std::uint16_t tableId, int usage, std::vector<TUdbAddr>& list, bool byUsage) {
  Guarded([&] { FreeEntriesGuarded(tableId, usage, list, byUsage); });
}

void TMapPageMgr::FreeEntriesGuarded(std::uint16_t tableId, int usage, std::vector<TUdbAddr>& list, bool byUsage) {
  // M3: the file's own pages belong to table 0 with usages 1 and 2.
  if (tableId == 0 && (!byUsage || usage == kUsageStructure || usage == kUsageMapPage))
    UdbDatabaseError(udberr::kInternal, "TMapPageMgr.FreeEntries", "Cannot free the file's own structure pages");
  std::uint32_t mapCount = header_.GetItem(kItemMapPageCount);
  TUdbAddr address = header_.GetItem(kItemFirstMapPage);
  TUdbAddr firstWithFree = 0;
  for (std::uint32_t i = 0; i < mapCount; ++i) {
    if (address == 0) UdbDatabaseError(udberr::kInternal, "TMapPageMgr.FreeEntries", "Illegal map page address");
    LoadMapPage(address, i);
    std::vector<int> chain = ReadChain("TMapPageMgr.FreeEntries");
    bool changed = false;
    for (int k = 0; k < entries_; ++k) {
      int offset = kMapEntries + 2 * k;
      if (!Matches(Entry(offset), tableId, usage, byUsage)) continue;
      // Matching entries are in use, so none of them is in the chain yet and no duplicates arise.
      chain.push_back(offset);
      list.push_back(PageAddress(i, k));
      changed = true;
    }
    if (changed) {
      // Sorted again because the added offsets may lie below links already in the chain.
      std::sort(chain.begin(), chain.end());
      WriteChain(chain);
      WriteMapPage();
    }
    // Chains that were already nonempty count too; the hint stays as it was when no map page has a
    // free entry.
    if (firstWithFree == 0 && !chain.empty()) firstWithFree = address;
    address = NextMapPage();
  }
  if (firstWithFree != 0) header_.SetItem(kItemFreeMapPageHint, firstWithFree);
}

void TMapPageMgr::ListEntries(std::uint16_t tableId, int usage, std::vector<TUdbAddr>& list, bool byUsage) {
  Guarded([&] { ListEntriesGuarded(tableId, usage, list, byUsage); });
}

void TMapPageMgr::ListEntriesGuarded(std::uint16_t tableId, int usage, std::vector<TUdbAddr>& list, bool byUsage) {
  std::uint32_t mapCount = header_.GetItem(kItemMapPageCount);
  TUdbAddr address = header_.GetItem(kItemFirstMapPage);
  for (std::uint32_t i = 0; i < mapCount; ++i) {
    if (address == 0) UdbDatabaseError(udberr::kInternal, "TMapPageMgr.ListEntries", "Illegal map page address");
    LoadMapPage(address, i);
    for (int k = 0; k < entries_; ++k)
      if (Matches(Entry(kMapEntries + 2 * k), tableId, usage, byUsage)) list.push_back(PageAddress(i, k));
    address = NextMapPage();
  }
}

// Asked for page after page while a transaction's record locks are joined:
// a map page kept under the intent is read where it is kept, not copied
// into the buffer first (the buffer is loaded again before every other use).
std::uint16_t TMapPageMgr::EntryOf(TUdbAddr address) {
  return Guarded([&] {
    const std::int64_t n = address / pageSize_;
    const auto m = static_cast<std::uint32_t>(n / entries_);
    // Same entry arithmetic as SetMapEntryFlags: page number n, map page n / entries_, and the
    // 2-byte entry at n % entries_.
    const int offset = kMapEntries + static_cast<int>(n % entries_) * 2;
    CheckMapPageNumber(m);
    // The kept image is read in place, and buffer_ is left untouched.
    if (const std::vector<std::uint8_t>* kept = KeptNumber(m)) return GetU16(kept->data() + offset);
    SearchMapsForMapPage(m);
    return Entry(offset);
  });
}
