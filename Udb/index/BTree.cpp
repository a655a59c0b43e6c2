#include "Udb/index/BTree.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Udb/DBLogger.h"
#include "Udb/base/DatabaseFileFormat.h"
#include "Udb/record/IOInterface.h"
#include "Udb/record/ReadAheadBuffer.h"
#include "Udb/UdbErrors.h"
#include "Udb/base/UdbFormat.h"
#include "platform/core/Exceptions.h"

namespace {

// Our own broken invariants: the class library's assertion failure.
#define UDB_INDEX_CHECK(cond, text) \
  do { if (!(cond)) ::AssertionFailed((text), "UdbIndexUnit", __LINE__); } while (0)

AnsiString At(TUdbAddr address) { return " at " + std::to_string(address); }

// A leaf entry of a built key: its full length, no count below it, and the
// record it stands for.
void SealLeafEntry(std::uint8_t* entry, int keySize, TUdbAddr recordAddress) {
  udbfmt::PutU16(entry + udbkey::kLengthOffset, static_cast<std::uint16_t>(keySize));
  udbkey::SetKeyCount(entry, 0);
  udbkey::SetKeyAddress(entry, recordAddress);
}

}  // namespace

// ============================================================================
// TNode
// ============================================================================

void TNode::Init(TBaseIOInterface* io, int nodeSize, int maximumKeySize) {
  io_ = io;
  nodeSize_ = nodeSize;
  keySize_ = maximumKeySize > 0 ? maximumKeySize : 1;
  ForgetCounted();
  buffer_.assign(static_cast<size_t>(nodeSize), 0);
  address_ = 0;
  cursor_ = 0;
  stored_ = false;
  totalKnown_ = false;
  ForgetLanding();
}

void TNode::Aim(TBaseIOInterface* io, int nodeSize, int maximumKeySize) {
  if (buffer_.size() != static_cast<size_t>(nodeSize)) {
    Init(io, nodeSize, maximumKeySize);
    return;
  }
  std::vector<std::uint8_t> kept;
  kept.swap(buffer_);
  Init(io, 0, maximumKeySize);  // every member as a new node's, without the clearing
  buffer_.swap(kept);
  nodeSize_ = nodeSize;
}

void TNode::CheckOpen(const char* operation) const {
  if (buffer_.empty()) UdbDatabaseError(udberr::kInternal, operation, "Node Buffer not allocated");
}

void TNode::SetAddress(TUdbAddr address) {
  CheckOpen("TNode.CheckOpen");
  if (address == address_) return;
  const bool leaf = IsLeaf();
  ForgetCounted();
  std::fill(buffer_.begin(), buffer_.end(), 0);
  SetLeaf(leaf);
  address_ = address;
  cursor_ = 0;
  stored_ = false;
  totalKnown_ = false;
  ForgetLanding();
}

void TNode::Read(TUdbAddr address) {
  if (address != 0 && address == address_) {
    cursor_ = 0;
    return;
  }
  ReadFresh(address);
}

void TNode::ReadFresh(TUdbAddr address) {
  CheckOpen("TNode.CheckOpen");
  if (address == 0) UdbDatabaseError(udberr::kCorrupt, "TNode.Read", "Index node address is 0");
  address_ = 0;  // until the bytes are known good
  stored_ = false;
  totalKnown_ = false;
  ForgetLanding();
  ForgetCounted();
  const std::uint16_t checkMark = CheckMark();
  const std::uint16_t checkedAs = io_->ReadBlockChecked(address, nodeSize_, buffer_.data());
  cursor_ = 0;
  address_ = address;
  if (checkMark == 0 || checkedAs != checkMark) {
    try {
      Validate();
    } catch (...) {
      address_ = 0;  // never serve damaged bytes from the cache
      throw;
    }
    io_->MarkBlockChecked(address, nodeSize_, checkMark);
  }
  stored_ = true;
  ForgetChanges();
}

bool TNode::TakeOverStored(TNode& other, TUdbAddr address) {
  if (address == 0 || other.address_ != address || !other.stored_ || other.changedFrom_ < other.changedTo_ ||
      other.io_ != io_ || other.nodeSize_ != nodeSize_ || other.keySize_ != keySize_ ||
      other.buffer_.size() != buffer_.size())
    return false;
  buffer_.swap(other.buffer_);
  address_ = address;
  cursor_ = 0;
  stored_ = true;
  ForgetChanges();
  ForgetCounted();
  total_ = other.total_;
  totalKnown_ = other.totalKnown_;
  landingHint_ = other.landingHint_;
  lastThrough_ = other.lastThrough_;
  other.Forget();
  other.totalKnown_ = false;
  other.ForgetCounted();
  return true;
}

// The bytes just read must describe a node of this index: flag 0 or 1, a
// byte count that is a whole number of keys inside the key area, every key
// MaximumKeySize long, and (internal nodes) no child at address 0.
void TNode::Validate() const {
  const std::uint32_t flag = udbfmt::GetU32(buffer_.data() + udbnode::kLeafFlag) & udbnode::kLeafFlagMask;
  if (flag > 1)
    UdbDatabaseError(udberr::kCorrupt, "TNode.Read", "Invalid leaf flag " + std::to_string(flag) + At(address_));
  const std::uint32_t used = udbfmt::GetU32(buffer_.data() + udbnode::kUsedBytes);
  if (used > static_cast<std::uint32_t>(nodeSize_ - udbnode::kHeaderSize) ||
      used % static_cast<std::uint32_t>(keySize_) != 0)
    UdbDatabaseError(udberr::kCorrupt, "TNode.Read", "Node byte count out of range: " + std::to_string(used) + At(address_));
  // Every node read is checked: the keys are first run over without a
  // branch each, gathering any length but the key size and any child at
  // address 0; only a node with a fault is walked again, key by key, for
  // the first one to report.
  const std::uint8_t* const end = Area() + used;
  std::uint32_t otherLength = 0;
  std::uint32_t noChild = 0;
  if (flag == 0) {
    for (const std::uint8_t* key = Area(); key < end; key += keySize_) {
      otherLength |= udbkey::KeyLength(key) ^ static_cast<std::uint32_t>(keySize_);
      noChild |= udbkey::KeyAddress(key) == 0;
    }
  } else {
    for (const std::uint8_t* key = Area(); key < end; key += keySize_)
      otherLength |= udbkey::KeyLength(key) ^ static_cast<std::uint32_t>(keySize_);
  }
  if ((otherLength | noChild) == 0) return;
  const int n = static_cast<int>(used) / keySize_;
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* key = Area() + i * keySize_;
    if (udbkey::KeyLength(key) != keySize_)
      UdbDatabaseError(udberr::kCorrupt, "TNode.Read",
                       "Invalid key size in index node: " + std::to_string(udbkey::KeyLength(key)) + At(address_));
    if (flag == 0 && udbkey::KeyAddress(key) == 0)
      UdbDatabaseError(udberr::kCorrupt, "TNode.Read", "Index entry without a child" + At(address_));
  }
}

void TNode::Write() { Store(false); }

void TNode::WriteChecked() { Store(true); }

void TNode::Store(bool markChecked) {
  CheckOpen("TNode.CheckOpen");
  UDB_INDEX_CHECK(address_ != 0, "Node written without an address");
  // The block already holds every byte of the buffer (nothing changed since
  // the node was read or written): there is nothing to write.  A level that
  // was written while its pair was rebalanced is not written whole again.
  if (stored_ && partialWrites_ && changedFrom_ >= changedTo_) return;
  const bool part = stored_ && partialWrites_ && changedFrom_ < changedTo_;
  if (part && io_->Kind() == kIOKindDisk && io_->Mode() == kIOModePlain) {
    io_->WriteBlock(address_ + static_cast<TUdbAddr>(changedFrom_), changedTo_ - changedFrom_,
                    buffer_.data() + changedFrom_);
  } else if (part && io_->WriteBlockPart(address_, changedFrom_, changedTo_ - changedFrom_,
                                         buffer_.data() + changedFrom_)) {
    // a memory block, or an enciphered one whose pages the cache holds,
    // keeps its other bytes as they are
  } else {
    stored_ = false;  // until the write is done
    io_->WriteBlock(address_, nodeSize_, buffer_.data());
  }
  stored_ = true;
  ForgetChanges();
  // The block now holds exactly the buffer's bytes, and a node this code
  // built or read passes the read check: the next read of the block, while
  // it stays as written, is not checked again.  A load from the file or
  // another write takes the mark off.
  if (const std::uint16_t mark = markChecked ? CheckMark() : 0) io_->MarkBlockChecked(address_, nodeSize_, mark);
}

void TNode::Clear() {
  CheckOpen("TNode.CheckOpen");
  const bool leaf = IsLeaf();
  std::fill(buffer_.begin(), buffer_.end(), 0);
  SetLeaf(leaf);
  cursor_ = 0;
  ForgetLanding();
  TouchAll();
}

void TNode::CopyContentFrom(const TNode& other) {
  UDB_INDEX_CHECK(other.nodeSize_ == nodeSize_, "Node sizes differ");
  buffer_ = other.buffer_;
  TouchAll();
}

bool TNode::IsLeaf() const {
  return !buffer_.empty() && (udbfmt::GetU32(buffer_.data() + udbnode::kLeafFlag) & udbnode::kLeafFlagMask) == 1;
}
void TNode::SetLeaf(bool leaf) {
  udbfmt::PutU32(buffer_.data() + udbnode::kLeafFlag, leaf ? 1 : 0);
  ForgetCounted();  // the entries now mean other counts
  Touch(udbnode::kLeafFlag, udbnode::kLeafFlag + 4);
  totalKnown_ = false;
}
int TNode::Used() const { return static_cast<int>(udbfmt::GetU32(buffer_.data() + udbnode::kUsedBytes)); }
void TNode::SetUsed(int used) {
  udbfmt::PutU32(buffer_.data() + udbnode::kUsedBytes, static_cast<std::uint32_t>(used));
  Touch(udbnode::kUsedBytes, udbnode::kUsedBytes + 4);
}
TUdbAddr TNode::NextLeaf() const { return udbfmt::GetU32(buffer_.data() + udbnode::kNextLeaf); }
void TNode::SetNextLeaf(TUdbAddr address) {
  udbfmt::PutU32(buffer_.data() + udbnode::kNextLeaf, address);
  Touch(udbnode::kNextLeaf, udbnode::kNextLeaf + 4);
}
TUdbAddr TNode::PriorLeaf() const { return udbfmt::GetU32(buffer_.data() + udbnode::kPriorLeaf); }
void TNode::SetPriorLeaf(TUdbAddr address) {
  udbfmt::PutU32(buffer_.data() + udbnode::kPriorLeaf, address);
  Touch(udbnode::kPriorLeaf, udbnode::kPriorLeaf + 4);
}

bool TNode::Next() {
  if (cursor_ + 1 >= EntryCount()) return false;
  ++cursor_;
  return true;
}

bool TNode::Prior() {
  const int n = EntryCount();
  if (n == 0 || cursor_ <= 0) return false;
  cursor_ = std::min(cursor_, n) - 1;
  return true;
}

const std::uint8_t* TNode::KeyAt(int entry) const {
  CheckOpen("TNode.CheckOpen");
  if (entry < 0 || entry >= EntryCount())
    UdbDatabaseError(udberr::kInternal, "TNode.ReadKey", "ReadPos is out of range: " + std::to_string(entry * keySize_));
  return Area() + entry * keySize_;
}

const std::uint8_t* TNode::CurrentKey() const {
  if (!CursorValid()) UdbDatabaseError(udberr::kInternal, "TNode.CopyCurrentKey", "Cursor is out of range");
  return Area() + cursor_ * keySize_;
}

TUdbAddr TNode::RecordAddress() const {
  if (!CursorValid()) UdbDatabaseError(udberr::kInternal, "TNode.RecordAddress", "Node cursor out of range");
  return udbkey::KeyAddress(Area() + cursor_ * keySize_);
}

void TNode::ReadKey(int entry, std::uint8_t* buffer) const {
  std::memcpy(buffer, KeyAt(entry), static_cast<size_t>(keySize_));
}

void TNode::CopyCurrentKey(std::uint8_t* buffer) const {
  std::memcpy(buffer, CurrentKey(), static_cast<size_t>(keySize_));
}

void TNode::InsertKey(int entry, const std::uint8_t* key) {
  CheckOpen("TNode.CheckOpen");
  const int n = EntryCount();
  UDB_INDEX_CHECK(entry >= 0 && entry <= n, "Insert position out of range");
  if (Used() + keySize_ > nodeSize_ - udbnode::kHeaderSize)
    UdbDatabaseError(udberr::kInternal, "TNode.InsertKey", "Node is overfull");
  std::uint8_t* at = Area() + entry * keySize_;
  std::memmove(at + keySize_, at, static_cast<size_t>((n - entry) * keySize_));
  std::memcpy(at, key, static_cast<size_t>(keySize_));
  total_ += udbkey::KeyCount(at);
  TouchEntries(entry, (n + 1) * keySize_);
  SetUsed(Used() + keySize_);
}

// The same as count inserts at the end, one after another.
void TNode::AppendKeys(const std::uint8_t* keys, int count) {
  CheckOpen("TNode.CheckOpen");
  if (count <= 0) return;
  const int n = EntryCount();
  const int bytes = count * keySize_;
  if (Used() + bytes > nodeSize_ - udbnode::kHeaderSize)
    UdbDatabaseError(udberr::kInternal, "TNode.InsertKey", "Node is overfull");
  std::uint8_t* at = Area() + n * keySize_;
  std::memcpy(at, keys, static_cast<size_t>(bytes));
  for (int k = 0; k < count; ++k) total_ += udbkey::KeyCount(at + k * keySize_);
  TouchEntries(n, (n + count) * keySize_);
  SetUsed(Used() + bytes);
}

void TNode::DeleteKey(int entry) {
  const std::uint8_t* key = KeyAt(entry);
  const int length = udbkey::KeyLength(key);
  if (length < 1 || length > keySize_)
    UdbDatabaseError(udberr::kInternal, "TNode.DeleteKey", "Invalid key size in Delete key: " + std::to_string(length));
  const int n = EntryCount();
  std::uint8_t* at = Area() + entry * keySize_;
  total_ -= udbkey::KeyCount(at);
  std::memmove(at, at + keySize_, static_cast<size_t>((n - entry - 1) * keySize_));
  std::memset(Area() + (n - 1) * keySize_, 0, static_cast<size_t>(keySize_));
  TouchEntries(entry, n * keySize_);
  SetUsed(Used() - keySize_);
  ForgetLanding();
}

void TNode::ReplaceKey(int entry, const std::uint8_t* key) {
  KeyAt(entry);  // range check
  // All entries of a node are MaximumKeySize long, so a replacement never
  // opens or closes a gap.
  if (udbkey::KeyLength(key) != keySize_)
    UdbDatabaseError(udberr::kInternal, "TNode.ReplaceKey", "Invalid key size: " + std::to_string(udbkey::KeyLength(key)));
  total_ += udbkey::KeyCount(key) - udbkey::KeyCount(Area() + entry * keySize_);
  std::memcpy(Area() + entry * keySize_, key, static_cast<size_t>(keySize_));
  TouchEntries(entry, (entry + 1) * keySize_);
}

void TNode::SetEntryCount(int entry, std::uint32_t count) {
  KeyAt(entry);
  udbkey::SetKeyCount(Area() + entry * keySize_, count);
  totalKnown_ = false;  // rare (an emptied child): counted again when asked
  TouchEntries(entry, (entry + 1) * keySize_);
}

std::uint32_t TNode::CountUpTo(int entry) const {
  const int n = EntryCount();
  const int last = (entry < 0 || entry >= n) ? n - 1 : entry;
  if (IsLeaf()) return static_cast<std::uint32_t>(last + 1);
  if (last < 0) return 0;
  if (last >= counted_) {
    // n fits the key area (checked when read), so the vector is sized once.
    if (prefix_.size() < static_cast<size_t>(n))
      prefix_.resize(static_cast<size_t>(std::max(n, (nodeSize_ - udbnode::kHeaderSize) / keySize_)));
    // Locals: a store through the sums would otherwise make the buffer's
    // address be loaded again for every entry.
    std::uint32_t* const sums = prefix_.data();
    const std::uint8_t* entry = Area() + counted_ * keySize_;
    const int keySize = keySize_;
    std::uint32_t total = counted_ > 0 ? sums[counted_ - 1] : 0;
    for (int i = counted_; i <= last; ++i, entry += keySize) {
      total += udbkey::KeyCount(entry);  // modular: exact
      sums[i] = total;
    }
    counted_ = last + 1;
  }
  return prefix_[static_cast<size_t>(last)];
}

std::uint32_t TNode::TotalCount() const {
  if (IsLeaf()) return CountUpTo(-1);
  if (!totalKnown_) {
    total_ = CountUpTo(-1);
    totalKnown_ = true;
  }
  return total_;
}

void TNode::SetLeafLink(TBaseIOInterface* io, TUdbAddr address, int linkOffset, TUdbAddr value) {
  std::uint8_t header[udbnode::kHeaderSize];
  io->ReadBlockHeader(address, udbnode::kHeaderSize, header);
  if ((udbfmt::GetU32(header + udbnode::kLeafFlag) & udbnode::kLeafFlagMask) != 1)
    UdbDatabaseError(udberr::kCorrupt, "TNode.SetLeafLink", "Leaf link leads to a node that is not a leaf" + At(address));
  udbfmt::PutU32(header + linkOffset, value);
  io->WriteBlockHeader(address, udbnode::kHeaderSize, header);
}

void TNode::SplitNode(TNode& target) {
  CheckOpen("TNode.CheckOpen");
  const int used = Used();
  if (used == 0) UdbDatabaseError(udberr::kInternal, "TNode.SplitNode", "Node is empty");
  if (used > nodeSize_ - udbnode::kHeaderSize) UdbDatabaseError(udberr::kInternal, "TNode.SplitNode", "Node is overfull");
  const int n = EntryCount();
  UDB_INDEX_CHECK(n >= 2, "Split of a node with one entry");
  int keep = (used / 2) / keySize_;  // the entry holding byte used / 2 starts the new node
  keep = std::clamp(keep, 1, n - 1);
  const int moved = n - keep;

  TouchAll();
  target.TouchAll();
  std::memcpy(target.buffer_.data(), buffer_.data(), udbnode::kHeaderSize);
  std::memset(target.Area(), 0, static_cast<size_t>(nodeSize_ - udbnode::kHeaderSize));
  std::memcpy(target.Area(), Area() + keep * keySize_, static_cast<size_t>(moved * keySize_));
  target.SetUsed(moved * keySize_);
  target.cursor_ = 0;
  std::memset(Area() + keep * keySize_, 0, static_cast<size_t>(moved * keySize_));
  SetUsed(keep * keySize_);

  if (IsLeaf()) {
    if (target.address_ == address_ || target.address_ == NextLeaf()) {
      UdbLogger().Log("BTree", "******ERROR in SPLIT NODE");
      UdbDatabaseError(udberr::kCorrupt, "TNode.SplitNode", "Split leaf linked to itself" + At(target.address_));
    }
    target.SetNextLeaf(NextLeaf());
    target.SetPriorLeaf(address_);
    if (NextLeaf() != 0) SetLeafLink(io_, NextLeaf(), udbnode::kPriorLeaf, target.address_);
    SetNextLeaf(target.address_);
  }
}

void TNode::MergeNodes(const TNode& sibling, bool siblingOnRight) {
  const int used = Used();
  const int other = sibling.Used();
  TouchAll();
  if (used + other + keySize_ > nodeSize_)
    ::AssertionFailed(UdbFormat("Invalid parameters for MergeNodes (size too large): size1 %d size2 %d key %d",
                                {used, other, keySize_}),
                      "UdbIndexUnit", __LINE__);
  if (siblingOnRight) {
    std::memcpy(Area() + used, sibling.Area(), static_cast<size_t>(other));
  } else {
    std::memmove(Area() + other, Area(), static_cast<size_t>(used));
    std::memcpy(Area(), sibling.Area(), static_cast<size_t>(other));
  }
  SetUsed(used + other);
  if (!IsLeaf()) return;
  if (siblingOnRight) {
    SetNextLeaf(sibling.NextLeaf());
    if (NextLeaf() != 0) SetLeafLink(io_, NextLeaf(), udbnode::kPriorLeaf, address_);
  } else {
    SetPriorLeaf(sibling.PriorLeaf());
    if (PriorLeaf() != 0) SetLeafLink(io_, PriorLeaf(), udbnode::kNextLeaf, address_);
  }
}

int TNode::RedistributedLeftUsed(int leftUsed, int rightUsed, int keySize) {
  const int total = (leftUsed + rightUsed) / keySize;
  return std::clamp(((leftUsed + rightUsed) / 2) / keySize, 1, std::max(1, total - 1)) * keySize;
}

void TNode::Redistribute(TNode& sibling, bool siblingOnRight) {
  TNode& left = siblingOnRight ? *this : sibling;
  TNode& right = siblingOnRight ? sibling : *this;
  const int leftUsed = left.Used();
  const int rightUsed = right.Used();
  UDB_INDEX_CHECK((leftUsed + rightUsed) / keySize_ >= 2, "Redistribution of fewer than two entries");
  const int leftNew = RedistributedLeftUsed(leftUsed, rightUsed, keySize_);
  // Only the entries that change sides move, and only the bytes that change
  // are marked for the write: the right node's entries shift, the left's
  // stay where they are.  Both areas end zero past their entries, as every
  // node's area does (the moved entries' old places are cleared).
  const int h = udbnode::kHeaderSize;
  if (leftNew > leftUsed) {  // the right node's first entries go to the left's end
    const int moved = leftNew - leftUsed;
    std::memcpy(left.Area() + leftUsed, right.Area(), static_cast<size_t>(moved));
    std::memmove(right.Area(), right.Area() + moved, static_cast<size_t>(rightUsed - moved));
    std::memset(right.Area() + rightUsed - moved, 0, static_cast<size_t>(moved));
    left.Touch(h + leftUsed, h + leftNew);
    right.Touch(h, h + rightUsed);
  } else if (leftNew < leftUsed) {  // the left node's last entries go to the right's front
    const int moved = leftUsed - leftNew;
    std::memmove(right.Area() + moved, right.Area(), static_cast<size_t>(rightUsed));
    std::memcpy(right.Area(), left.Area() + leftNew, static_cast<size_t>(moved));
    std::memset(left.Area() + leftNew, 0, static_cast<size_t>(moved));
    left.Touch(h + leftNew, h + leftUsed);
    right.Touch(h, h + rightUsed + moved);
  }
  left.SetUsed(leftNew);
  right.SetUsed(leftUsed + rightUsed - leftNew);
  left.totalKnown_ = right.totalKnown_ = false;
  left.cursor_ = right.cursor_ = 0;
}

// ============================================================================
// TBTree: set-up
// ============================================================================

// Node rooms a tree that went left behind, for the next tree of this
// thread that needs one: a statement's result table makes its index tree
// anew each time, and each new path node would otherwise be allocated and
// cleared (4 KB) only to be read over whole.  A room is handed out
// forgotten and aimed at its new tree (TNode::Aim), so, as with the spare
// rooms of one tree, its old bytes are never seen: a path node is read
// whole before use, and a node LoadSorted builds is cleared by its new
// address.  Rooms of a size no tree asks for are left to go when the
// store is full.  The flag outlives the store: a tree destroyed after the
// thread's store (a static object at exit) frees its rooms itself.
namespace {

constexpr size_t kKeptNodeRooms = 8;

thread_local bool tNodeRoomsGone = false;

struct TNodeRoomStore {
  std::vector<std::unique_ptr<TNode>> rooms;
  ~TNodeRoomStore() { tNodeRoomsGone = true; }
};

TNodeRoomStore* NodeRoomStore() {
  if (tNodeRoomsGone) return nullptr;
  thread_local TNodeRoomStore store;
  return &store;
}

}  // namespace

std::unique_ptr<TNode> TBTree::TakeKeptNodeRoom() {
  TNodeRoomStore* store = NodeRoomStore();
  if (store == nullptr) return nullptr;
  auto& rooms = store->rooms;
  for (size_t i = rooms.size(); i-- > 0;) {
    if (rooms[i]->NodeSize() != nodeSize_) continue;
    std::unique_ptr<TNode> room = std::move(rooms[i]);
    rooms.erase(rooms.begin() + static_cast<std::ptrdiff_t>(i));
    return room;
  }
  return nullptr;
}

void TBTree::KeepNodeRooms(std::vector<std::unique_ptr<TNode>>& rooms) noexcept {
  TNodeRoomStore* store = NodeRoomStore();
  if (store == nullptr) return;
  for (auto& room : rooms) {
    if (store->rooms.size() >= kKeptNodeRooms) break;
    if (room == nullptr || !room->Allocated()) continue;
    room->Forget();
    if (store->rooms.size() == store->rooms.capacity()) {
      try {
        store->rooms.reserve(kKeptNodeRooms);
      } catch (...) {
        return;  // the rooms are freed with their tree
      }
    }
    store->rooms.push_back(std::move(room));
  }
}

TBTree::TBTree() = default;
TBTree::~TBTree() {
  KeepNodeRooms(path_);
  KeepNodeRooms(spareRooms_);
}

void TBTree::Init(TBaseIOInterface* io, int nodeSize, std::uint32_t* root, std::uint32_t* depth) {
  io_ = io;
  nodeSize_ = nodeSize;
  root_ = root;
  depth_ = depth;
}

void TBTree::SetKeyFields(const TKeyFields& fields, int maximumKeySize) {
  keyPartCount_ = fields.Count();
  layoutError_ = nullptr;
  try {
    if (keyPartCount_ > 0) layout_ = TKeyLayout(fields);
  } catch (...) {
    layoutError_ = std::current_exception();
  }
  definedKeySize_ = maximumKeySize;
}

void TBTree::ClearKeyFields() {
  keyPartCount_ = 0;
  layoutError_ = nullptr;
  definedKeySize_ = 0;
}

void TBTree::CheckReady(const char* location) const {
  if (io_ == nullptr) UdbDatabaseError(udberr::kInternal, location, "IO Interface is unassigned");
  if (root_ == nullptr || depth_ == nullptr) UdbDatabaseError(udberr::kInternal, location, "Not initialized");
  if (!open_) UdbDatabaseError(udberr::kInternal, location, "Index is not open");
  if (failed_) UdbDatabaseError(udberr::kInternal, location, "An index change failed: the index must be read again");
}

void TBTree::Open() {
  static const char* const kWhere = "TBTree.Open";
  if (io_ == nullptr) UdbDatabaseError(udberr::kInternal, kWhere, "IO Interface is unassigned");
  if (root_ == nullptr || depth_ == nullptr) UdbDatabaseError(udberr::kInternal, kWhere, "Not initialized");
  if (sort_ == nullptr) UdbDatabaseError(udberr::kInternal, kWhere, "No sort order function assigned");
  if (keyPartCount_ == 0) UdbDatabaseError(udberr::kInternal, kWhere, "KeyBuffers invalid");
  if (layoutError_) std::rethrow_exception(layoutError_);
  layout_.SetSortFunction(sort_);
  const int keySize = layout_.MaximumKeySize();
  if (definedKeySize_ != 0 && definedKeySize_ != keySize)
    UdbDatabaseError(udberr::kInternal, kWhere,
                     "Key size " + std::to_string(definedKeySize_) + " does not match its key fields (" +
                         std::to_string(keySize) + ")");
  // Split and merge need room for at least four keys in a node.
  if (nodeSize_ < udbnode::kHeaderSize + 4 * keySize)
    UdbDatabaseError(udberr::kInternal, kWhere, "Index node size too small: " + std::to_string(nodeSize_));
  searchKey_.assign(static_cast<size_t>(keySize) + 1, 0);
  insertKey_.assign(static_cast<size_t>(keySize) + 1, 0);
  workKey_.assign(static_cast<size_t>(keySize) + 1, 0);
  // The work node takes its room when a change, a count or a walk first
  // needs it (WorkNode): a table opens all its indexes and a statement
  // changes none of them.  One still held from an earlier open is made
  // anew for this one.
  if (work_.Allocated()) work_.Init(io_, nodeSize_, keySize);
  SparePath();
  PoolClear();
  steppedFrom_.reset();
  memo_.valid = false;
  open_ = true;
  positioned_ = keyValid_ = false;
  // The path's nodes are made by the first descent (every walk and search
  // begins with ResizePath): a table opens all its indexes and a statement
  // often walks only one of them.  The depth is checked here all the same.
  if (*root_ != 0) CheckDepth();
}

void TBTree::Close() {
  SparePath();
  PoolClear();
  steppedFrom_.reset();
  memo_.valid = false;
  open_ = false;
  positioned_ = keyValid_ = false;
}

void TBTree::CreateRoot() {
  if (io_ == nullptr) UdbDatabaseError(udberr::kInternal, "TBTree.CreateRoot", "IO Interface is unassigned");
  if (root_ == nullptr || depth_ == nullptr) UdbDatabaseError(udberr::kInternal, "TBTree.CreateRoot", "Not initialized");
  std::vector<std::uint8_t> block(static_cast<size_t>(nodeSize_), 0);
  udbfmt::PutU32(block.data() + udbnode::kLeafFlag, 1);
  const TUdbAddr address = io_->AllocateNewAddress(nodeSize_, block.data());
  UDB_INDEX_CHECK(address != 0, "Root allocation returned address 0");
  io_->WriteBlock(address, nodeSize_, block.data());
  *root_ = address;
  *depth_ = 1;
  if (open_) {
    ResetNodes();
    ResizePath();
  }
}

void TBTree::ForgetNodes() {
  for (auto& node : path_) node->Forget();
  ForgetPool();
  work_.Forget();
  if (steppedFrom_) steppedFrom_->Forget();
  memo_.valid = false;
  positioned_ = keyValid_ = false;
}

void TBTree::ResetNodes() {
  ForgetNodes();
  failed_ = false;
}

// A change that fails after its first node changed in memory may have
// written part of its nodes: the cached nodes no longer match the file, so
// they are dropped and the tree refuses work until it is read again
// (ResetNodes after a rollback, or a reopen).
template <class Fn>
void TBTree::Changing(Fn&& change) {
  memo_.valid = false;
  try {
    change();
  } catch (...) {
    ForgetNodes();
    failed_ = true;
    throw;
  }
}

// ============================================================================
// TBTree: keys
// ============================================================================

void TBTree::SetSearchKeyFromRecord(const std::uint8_t* record, const TKeyModifiers* modifiers) {
  CheckReady("TBTree.SetSearchKeyFromRecord");
  layout_.BuildKey(record, searchKey_.data());
  PrepareSearchKey(modifiers);
}

void TBTree::SetSearchKeyFromKey(const std::uint8_t* key, const TKeyModifiers* modifiers) {
  CheckReady("TBTree.SetSearchKeyFromKey");
  CopyKey(key, searchKey_.data());
  PrepareSearchKey(modifiers);
}

void TBTree::PrepareSearchKey(const TKeyModifiers* modifiers) {
  hasModifiers_ = modifiers != nullptr;
  if (modifiers) modifiers_ = *modifiers; else modifiers_.clear();
  optimized_.BuildFromKey(layout_, modifiers, searchKey_.data());
}

void TBTree::BuildKey(const std::uint8_t* record, std::uint8_t* key) const { layout_.BuildKey(record, key); }

void TBTree::CopyKey(const std::uint8_t* source, std::uint8_t* target) const {
  if (source == nullptr) UdbDatabaseError(udberr::kInternal, "TBTree.CopyKey", "SrcBuf is unassigned");
  const int length = udbkey::KeyLength(source);
  const int keySize = layout_.MaximumKeySize();
  if (length < udbkey::kHeaderSize || length > keySize)
    UdbDatabaseError(udberr::kInternal, "TBTree.CopyKey", "Invalid key size: " + std::to_string(length));
  std::memcpy(target, source, static_cast<size_t>(length));
  std::memset(target + length, 0, static_cast<size_t>(keySize - length));
}

int TBTree::Compare(const std::uint8_t* keyA, const std::uint8_t* keyB, const TKeyModifiers* modifiers,
                    int partCount) const {
  return layout_.CompareKeys(partCount, modifiers, keyA, keyB);
}

int TBTree::PartCountFor(const TSearchModifier& modifier) const {
  if (!modifier.Active) return 0;
  if (modifier.FieldCount < 1) return layout_.UserPartCount() > 0 ? layout_.UserPartCount() : 0;
  return std::min(modifier.FieldCount, layout_.PartCount());
}

// ============================================================================
// TBTree: search phases
// ============================================================================

void TBTree::CheckDepth() const {
  if (*root_ == 0) UdbDatabaseError(udberr::kInternal, "TBTree.Search", "Not initialized");
  if (*depth_ < 1 || *depth_ > static_cast<std::uint32_t>(udbnode::kMaxDepth))
    UdbDatabaseError(udberr::kCorrupt, "TBTree.Search", "Index depth out of range: " + std::to_string(*depth_));
}

// Phase 1: one path node per level.
void TBTree::ResizePath() {
  memo_.valid = false;
  CheckDepth();
  const size_t depth = *depth_;
  while (path_.size() > depth) path_.pop_back();
  while (path_.size() < depth) path_.push_back(TakeNodeRoom());
}

// A spare room of this tree, else one a former tree of this thread left,
// each aimed here without clearing; else a new, cleared one.
std::unique_ptr<TNode> TBTree::TakeNodeRoom() {
  std::unique_ptr<TNode> node;
  if (!spareRooms_.empty()) {
    node = std::move(spareRooms_.back());
    spareRooms_.pop_back();
  } else {
    node = TakeKeptNodeRoom();
  }
  if (node != nullptr) {
    node->Aim(io_, nodeSize_, layout_.MaximumKeySize());
  } else {
    node = std::make_unique<TNode>();
    node->Init(io_, nodeSize_, layout_.MaximumKeySize());
  }
  return node;
}

void TBTree::SparePath() {
  for (auto& node : path_) {
    node->Forget();
    spareRooms_.push_back(std::move(node));
  }
  path_.clear();
}

std::vector<std::unique_ptr<TNode>> TBTree::TakeNodeRooms() {
  SparePath();
  memo_.valid = false;
  positioned_ = keyValid_ = false;
  std::vector<std::unique_ptr<TNode>> rooms;
  rooms.swap(spareRooms_);
  return rooms;
}

void TBTree::AdoptNodeRooms(std::vector<std::unique_ptr<TNode>> rooms) {
  for (auto& room : rooms) {
    room->Forget();
    spareRooms_.push_back(std::move(room));
  }
}

// The pool's place of the node at address (not 0), or the pool's size.
size_t TBTree::PoolIndexOf(TUdbAddr address) {
  // Addresses are distinct but for 0, and address is never 0 here: the
  // first match is the only one.
  const size_t count = poolAddress_.size();
  const TUdbAddr* addresses = poolAddress_.data();
  size_t match = count;
  size_t i = 0;
#if defined(__SSE2__)
  static_assert(sizeof(TUdbAddr) == 4, "four addresses a compare");
  const __m128i wanted = _mm_set1_epi32(static_cast<int>(address));
  for (; i + 4 <= count; i += 4) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(addresses + i));
    const int hits = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(four, wanted)));
    if (hits != 0) {
      match = i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
      break;
    }
  }
#endif
  for (; match == count && i < count; ++i)
    if (addresses[i] == address) match = i;
  if (match < count && pool_[match]->Address() != address) {
    // A pooled node read over behind the pool's back: learn the addresses
    // from the nodes again.
    match = count;
    for (size_t k = 0; k < count; ++k) {
      poolAddress_[k] = pool_[k]->Address();
      if (poolAddress_[k] == address) match = k;
    }
  }
  return match;
}

// The node at address onto the path level: from the pool when it is there
// (the level's node takes its place in the pool), else the level's node
// goes to the pool and the oldest pooled node comes to the level to be
// read over.
void TBTree::TakeFromPool(int level, TUdbAddr address) {
  std::unique_ptr<TNode>& slot = path_[static_cast<size_t>(level)];
  const size_t match = PoolIndexOf(address);
  if (match < pool_.size()) {
    std::swap(slot, pool_[match]);
    poolAddress_[match] = pool_[match]->Address();
    if (poolAddress_[match] != 0)
      PoolMakeNewest(match);
    else
      PoolMakeOldest(match);
    return;
  }
  if (slot->Address() == 0) return;  // nothing worth keeping: the level reads into it
  size_t victim = pool_.size();
  if (pool_.size() < kPoolNodes) {
    auto node = std::make_unique<TNode>();
    node->Init(io_, nodeSize_, layout_.MaximumKeySize());
    pool_.push_back(std::move(node));
    poolAddress_.push_back(0);
    // A new member of the ring, at once the newest.
    const auto i = static_cast<std::uint8_t>(victim);
    if (victim == 0) {
      poolPrev_.assign(1, i);
      poolNext_.assign(1, i);
    } else {
      const std::uint8_t oldest = poolPrev_[poolNewest_];
      poolPrev_.push_back(oldest);
      poolNext_.push_back(poolNewest_);
      poolNext_[oldest] = i;
      poolPrev_[poolNewest_] = i;
    }
    poolNewest_ = i;
  } else {
    victim = poolPrev_[poolNewest_];
    PoolMakeNewest(victim);
  }
  std::swap(slot, pool_[victim]);
  poolAddress_[victim] = pool_[victim]->Address();
  slot->Forget();
}

void TBTree::PoolMakeNewest(size_t i) {
  const auto node = static_cast<std::uint8_t>(i);
  if (node == poolNewest_) return;
  PoolMakeOldest(i);  // out of its place, in just before the newest
  poolNewest_ = node;
}

void TBTree::PoolMakeOldest(size_t i) {
  const auto node = static_cast<std::uint8_t>(i);
  const std::uint8_t oldest = poolPrev_[poolNewest_];
  if (node == oldest) return;
  if (node == poolNewest_) {  // the ring turns by one: the newest's neighbour becomes newest
    poolNewest_ = poolNext_[node];
    return;
  }
  // Out of its place...
  poolNext_[poolPrev_[node]] = poolNext_[node];
  poolPrev_[poolNext_[node]] = poolPrev_[node];
  // ... and in between the oldest and the newest.
  poolPrev_[node] = oldest;
  poolNext_[node] = poolNewest_;
  poolNext_[oldest] = node;
  poolPrev_[poolNewest_] = node;
}

void TBTree::PoolClear() {
  pool_.clear();
  poolAddress_.clear();
  poolPrev_.clear();
  poolNext_.clear();
  poolNewest_ = 0;
}

// The node at address into the work node, which is about to change it:
// the pooled node's bytes when the pool holds the node as stored (checked
// when they were read), else read and checked.  Either way the address
// leaves the pool.
TNode& TBTree::WorkNode() {
  if (!work_.Allocated()) work_.Init(io_, nodeSize_, layout_.MaximumKeySize());
  return work_;
}

void TBTree::ReadWorkNode(TUdbAddr address) {
  WorkNode();
  const size_t i = address != 0 ? PoolIndexOf(address) : pool_.size();
  if (i < pool_.size()) {
    if (work_.TakeOverStored(*pool_[i], address)) {
      poolAddress_[i] = 0;
      PoolMakeOldest(i);
      return;
    }
    DropPoolNode(i);
  }
  work_.ReadFresh(address);
}

void TBTree::DropFromPool(TUdbAddr address) {
  const size_t i = address != 0 ? PoolIndexOf(address) : pool_.size();
  if (i < pool_.size()) DropPoolNode(i);
}

void TBTree::DropPoolNode(size_t i) {
  pool_[i]->Forget();
  poolAddress_[i] = 0;
  PoolMakeOldest(i);
}

void TBTree::ForgetPool() {
  for (auto& node : pool_) node->Forget();
  std::fill(poolAddress_.begin(), poolAddress_.end(), 0);
}

// Reads the node of one path level and checks that it fits there (B3, B6).
void TBTree::ReadLevel(int level, TUdbAddr address) {
  if (address != 0 && path_[static_cast<size_t>(level)]->Address() != address) TakeFromPool(level, address);
  TNode& node = *path_[static_cast<size_t>(level)];
  node.Read(address);
  const bool mustBeLeaf = level == TreeDepth() - 1;
  if (node.IsLeaf() != mustBeLeaf) {
    node.Forget();
    UdbDatabaseError(udberr::kCorrupt, "TBTree.Search", "Index depth does not match its nodes" + At(address));
  }
  if (node.IsEmpty() && (level > 0 || !mustBeLeaf)) {
    node.Forget();
    UdbDatabaseError(udberr::kCorrupt, "TBTree.Search", "Empty index node below the root" + At(address));
  }
  // B2 on the way down: the parent's entry counts the records below it.  A
  // node that holds another number is an older or newer copy than its
  // parent (pages of one commit lost apart after a power cut): a walk
  // through it would show fewer or more rows than the index counts.
  if (level > 0 && parentCountCheck_) {
    const TNode& parent = *path_[static_cast<size_t>(level - 1)];
    if (parent.CursorValid() && udbkey::KeyAddress(parent.CurrentKey()) == address &&
        udbkey::KeyCount(parent.CurrentKey()) != node.TotalCount()) {
      const std::uint32_t counted = udbkey::KeyCount(parent.CurrentKey());
      const std::uint32_t held = node.TotalCount();
      node.Forget();
      UdbDatabaseError(udberr::kCorrupt, "TBTree.Search",
                       "Index node" + At(address) + " holds " + std::to_string(held) + " records where its parent counts " +
                           std::to_string(counted));
    }
  }
}

void TBTree::NarrowToHint(const TNode& node, int partCount, TBound bound, int expected, int& lo, int& hi,
                          int& landing) const {
  const auto passes = [&](int entry) {
    const int c = optimized_.CompareToOptimizedKey(layout_, partCount, node.EntryAt(entry));
    if (bound == TBound::Lower ? c > 0 : c >= 0) return true;
    landing = c;
    return false;
  };
  if (expected > lo && expected <= hi) {  // the entry before the answer passes
    if (passes(expected - 1))
      lo = expected;
    else
      hi = expected - 1;
  }
  if (expected >= lo && expected < hi) {  // the answer itself does not
    if (passes(expected))
      lo = expected + 1;
    else
      hi = expected;
  }
}

// Phase 2a: in an internal node, the last entry below the search key (lower
// bound) or not above it (upper bound); entry 0 when none.  A node without
// a landing hint (every node a look-up reads) searches without the hint's
// tests.
int TBTree::ChildFor(const TNode& node, int partCount, TBound bound, bool tryLast) const {
  return node.LandingHint() >= 0 ? ChildForIn<true>(node, partCount, bound, tryLast)
                                 : ChildForIn<false>(node, partCount, bound, tryLast);
}

template <bool kHinted>
int TBTree::ChildForIn(const TNode& node, int partCount, TBound bound, bool tryLast) const {
  int lo = 0;
  int hi = node.EntryCount() - 1;
  int found = 0;
  // The entries ascend, so "below the bound" holds for a first stretch of
  // them: when it holds for the last, the last is the one.
  if (tryLast && hi > 0) {
    const int c = optimized_.CompareToOptimizedKey(layout_, partCount, node.EntryAt(hi));
    if (bound == TBound::Lower ? c > 0 : c >= 0) return hi;
    --hi;
  }
  if constexpr (kHinted) {
    // The child is the entry before the first one the bound does not pass.
    int end = hi + 1;
    int unused = kNotCompared;
    NarrowToHint(node, partCount, bound, node.LandingHint() + 1, lo, end, unused);
    hi = end - 1;
    found = std::max(lo - 1, 0);
  }
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = optimized_.CompareToOptimizedKey(layout_, partCount, node.EntryAt(mid));
    if (bound == TBound::Lower ? c > 0 : c >= 0) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

// Phase 2b: in a leaf, the first entry not below the search key (lower
// bound) or above it (upper bound); EntryCount when none.
int TBTree::LeafPosition(const TNode& node, int partCount, TBound bound, bool tryLast, int& landing) const {
  return node.LandingHint() >= 0 ? LeafPositionIn<true>(node, partCount, bound, tryLast, landing)
                                 : LeafPositionIn<false>(node, partCount, bound, tryLast, landing);
}

template <bool kHinted>
int TBTree::LeafPositionIn(const TNode& node, int partCount, TBound bound, bool tryLast, int& landing) const {
  int lo = 0;
  int hi = node.EntryCount();
  landing = kNotCompared;  // the entry at hi, once hi is an entry the search compared
  if (tryLast && hi > 0) {
    const int c = optimized_.CompareToOptimizedKey(layout_, partCount, node.EntryAt(hi - 1));
    if (bound == TBound::Lower ? c > 0 : c >= 0) return hi;
    --hi;
    landing = c;
  }
  if constexpr (kHinted) NarrowToHint(node, partCount, bound, node.LandingHint(), lo, hi, landing);
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const int c = optimized_.CompareToOptimizedKey(layout_, partCount, node.EntryAt(mid));
    if (bound == TBound::Lower ? c > 0 : c >= 0) {
      lo = mid + 1;
    } else {
      hi = mid;
      landing = c;
    }
  }
  return lo;
}

// Phases 1-3: the path from the root to the bound.  Relies on B2: every key
// of a subtree is at or above its entry's key and below the next entry's,
// so a bound past the end of the leaf reached is the next leaf's first key.
// Returns the comparison with the landing entry (1 when there is none).
int TBTree::Descend(int partCount, TBound bound, bool stepToBound) {
  ResizePath();
  work_.Forget();
  const int depth = TreeDepth();
  ReadLevel(0, *root_);
  const bool tryLast = descentAtEnd_;
  bool atEnd = true;
  for (int level = 0; level < depth - 1; ++level) {
    TNode& node = *path_[static_cast<size_t>(level)];
    const int child = ChildFor(node, partCount, bound, tryLast);
    atEnd = atEnd && child == node.EntryCount() - 1;
    node.SetCursor(child);
    ReadLevel(level + 1, udbkey::KeyAddress(node.CurrentKey()));
  }
  TNode& leaf = Leaf();
  int landing = kNotCompared;
  const int position = LeafPosition(leaf, partCount, bound, tryLast, landing);
  descentAtEnd_ = atEnd && position >= leaf.EntryCount();
  leaf.SetCursor(position);
  // The landing is noted for an insert of the same key (TakeOverDescent);
  // Find makes the note valid.
  const bool note = partCount < 1 && bound == TBound::Lower;
  if (note) {
    memo_.addresses.resize(path_.size());
    memo_.cursors.resize(path_.size());
    for (size_t level = 0; level < path_.size(); ++level) {
      memo_.addresses[level] = path_[level]->Address();
      memo_.cursors[level] = path_[level]->Cursor();
    }
    memo_.stepped = false;
  }
  bool stepped = false;
  if (stepToBound && !leaf.CursorValid() && !leaf.IsEmpty()) {
    // the bound opens the next leaf; the leaf left stays whole for an insert
    if (note) {
      if (!steppedFrom_) {
        steppedFrom_ = std::make_unique<TNode>();
        steppedFrom_->Init(io_, nodeSize_, layout_.MaximumKeySize());
      }
      steppedFrom_->Forget();
      std::swap(path_.back(), steppedFrom_);
    }
    stepped = StepLeaf(+1);
    if (note) {
      if (stepped) {
        memo_.stepped = true;
      } else {
        std::swap(path_.back(), steppedFrom_);
        steppedFrom_->Forget();
      }
    }
  }
  MarkPositioned();
  if (!Leaf().CursorValid()) return 1;
  // The landing entry was compared on the way unless the path stepped on.
  const int c = !stepped && landing != kNotCompared
                    ? landing
                    : optimized_.CompareToOptimizedKey(layout_, partCount, Leaf().CurrentKey());
  // The next leaf starts at or past the bound (B1): one that starts before
  // it would send a walk by searches (each from the record it reached) back
  // to where it was.
  if (stepped && (bound == TBound::Lower ? c > 0 : c >= 0)) {
    const TUdbAddr address = Leaf().Address();
    ForgetNodes();
    UdbDatabaseError(udberr::kCorrupt, "TBTree.Search", "Index entries are out of order" + At(address));
  }
  return c;
}

// Moves the path to the next (+1) or previous (-1) leaf: the deepest level
// that can step sideways steps, the levels below take their first (last)
// entry.  False, path unchanged, at either end of the index.
bool TBTree::StepLeaf(int direction) {
  memo_.valid = false;
  const int depth = TreeDepth();
  for (int level = depth - 2; level >= 0; --level) {
    TNode& node = *path_[static_cast<size_t>(level)];
    const int target = node.Cursor() + direction;
    if (target < 0 || target >= node.EntryCount()) continue;
    node.SetCursor(target);
    for (int below = level + 1; below < depth; ++below) {
      TNode& parent = *path_[static_cast<size_t>(below - 1)];
      ReadLevel(below, udbkey::KeyAddress(parent.CurrentKey()));
      TNode& child = *path_[static_cast<size_t>(below)];
      if (direction > 0) child.First(); else child.Last();
    }
    return true;
  }
  return false;
}

void TBTree::MarkPositioned() {
  positioned_ = true;
  keyValid_ = Leaf().CursorValid();
}

int TBTree::Search(int partCount, bool force) {
  CheckReady("TBTree.Search");
  const int r = Descend(partCount, TBound::Lower);
  if (force && !Leaf().CursorValid() && !Leaf().IsEmpty()) Leaf().Last();
  MarkPositioned();
  return r;
}

// Lower bound for modes 0, 2, 3, 5; upper bound for 1 and 4, so that
// "less-or-equal" and "greater" pass over the whole run of keys equal in
// the compared parts.
int TBTree::Find(int mode, const TSearchModifier& modifier) {
  CheckReady("TBTree.Find");
  if (mode < 0 || mode > 5) UdbDatabaseError(udberr::kInternal, "TBTree.Find", "Invalid search mode: " + std::to_string(mode));
  const int partCount = PartCountFor(modifier);
  const TBound bound = (mode == 1 || mode == 4) ? TBound::Upper : TBound::Lower;
  const int r = Descend(partCount, bound);
  if (partCount < 1 && bound == TBound::Lower && !hasModifiers_) {
    memo_.key.assign(searchKey_.begin(), searchKey_.begin() + layout_.MaximumKeySize());
    memo_.valid = true;
  }
  TNode& leaf = Leaf();
  if (leaf.IsEmpty()) return r;  // an empty index
  const bool found = leaf.CursorValid();
  if (!found) leaf.Last();  // every key lies below the bound
  MarkPositioned();
  switch (mode) {
    case 0:
    case 1:
      return !found ? 0 : (Prior() ? 0 : -1);
    case 2:
      return found ? r : (r != 0 ? r : 1);
    case 3:
      return found ? 0 : r;
    case 4:
      return found ? 0 : -1;
    default:
      // Nearest: when every key lies below, the last key itself, never the
      // one before it (stepping back from the last would skip the nearest).
      return 0;
  }
}

// A walk crosses into another leaf only towards keys beyond the last one
// seen (B1, B5): on a damaged file whose nodes lead back to a leaf already
// passed, the walk would go round for ever.  So every crossing compares the
// keys on both sides, and every walk ends: after at most as many steps as
// the index has distinct keys, or with 8451.
void TBTree::CheckCrossing(const std::uint8_t* before, int direction) {
  const int c = layout_.CompareKeys(0, nullptr, before, Leaf().CurrentKey());
  if (direction > 0 ? c < 0 : c > 0) return;
  const TUdbAddr address = Leaf().Address();
  ForgetNodes();
  UdbDatabaseError(udberr::kCorrupt, "TBTree.Next", "Index entries are out of order" + At(address));
}

bool TBTree::Next() {
  if (!positioned_ || !open_) return false;
  TNode& leaf = Leaf();
  if (leaf.CursorValid() && leaf.Next()) {
    MarkPositioned();
    return true;
  }
  if (!leaf.CursorValid()) return false;
  stepKey_.assign(leaf.CurrentKey(), leaf.CurrentKey() + layout_.MaximumKeySize());
  if (!StepLeaf(+1)) return false;
  MarkPositioned();
  CheckCrossing(stepKey_.data(), +1);
  return true;
}

bool TBTree::Prior() {
  if (!positioned_ || !open_) return false;
  if (Leaf().Prior()) {
    MarkPositioned();
    return true;
  }
  if (Leaf().IsEmpty()) return false;
  stepKey_.assign(Leaf().KeyAt(0), Leaf().KeyAt(0) + layout_.MaximumKeySize());
  if (!StepLeaf(-1)) return false;
  MarkPositioned();
  CheckCrossing(stepKey_.data(), -1);
  return true;
}

bool TBTree::First() {
  CheckReady("TBTree.First");
  ResizePath();
  ReadLevel(0, *root_);
  for (int level = 0; level < TreeDepth() - 1; ++level) {
    path_[static_cast<size_t>(level)]->First();
    ReadLevel(level + 1, udbkey::KeyAddress(path_[static_cast<size_t>(level)]->CurrentKey()));
  }
  Leaf().First();
  MarkPositioned();
  return keyValid_;
}

bool TBTree::Last() {
  CheckReady("TBTree.Last");
  ResizePath();
  ReadLevel(0, *root_);
  for (int level = 0; level < TreeDepth() - 1; ++level) {
    path_[static_cast<size_t>(level)]->Last();
    ReadLevel(level + 1, udbkey::KeyAddress(path_[static_cast<size_t>(level)]->CurrentKey()));
  }
  Leaf().Last();
  MarkPositioned();
  return keyValid_;
}

bool TBTree::RecordCollatesAsEntry(const std::uint8_t* record, const std::uint8_t* entryKey) {
  // An entry is its record's key as BuildKey made it, so a record that
  // carries its entry's key has the entry's very bytes from the presence
  // bitmap on, read off the record part by part (a walk's row costs no
  // key built; RecordMatchesEntry asks that first); only other bytes are
  // weighed here (a key that collates equal, or damage, which the
  // comparison reports).
  recordKey_.resize(static_cast<size_t>(layout_.MaximumKeySize()));
  layout_.BuildKey(record, recordKey_.data());
  return layout_.CompareKeys(0, nullptr, recordKey_.data(), entryKey) == 0;
}

bool TBTree::StandsOnEntry() const {
  return open_ && !failed_ && KeyValid() && !path_.empty() && Leaf().CursorValid();
}

int TBTree::CompareRecordToCurrent(const std::uint8_t* record) {
  layout_.BuildKey(record, workKey_.data());
  return layout_.CompareKeys(0, nullptr, workKey_.data(), Leaf().CurrentKey());
}

bool TBTree::StandsOnRecord(const std::uint8_t* record, TUdbAddr address) {
  return StandsOnEntry() && Leaf().RecordAddress() == address && CompareRecordToCurrent(record) == 0;
}

bool TBTree::StandsAfterRecord(const std::uint8_t* record) {
  return StandsOnEntry() && CompareRecordToCurrent(record) < 0;
}

const std::uint8_t* TBTree::CurrentKey() const {
  if (!KeyValid() || path_.empty() || !Leaf().CursorValid())
    UdbDatabaseError(udberr::kInternal, "TBTree.GetCurrentKeyBuf", "CurrentKeyCursor is invalid");
  return Leaf().CurrentKey();
}

TUdbAddr TBTree::CurrentRecordAddress() const {
  const std::uint8_t* key = CurrentKey();
  if (!Leaf().IsLeaf())
    UdbDatabaseError(udberr::kInternal, "TBTree.CurrentRecordAddress", "Attempt to read record address from non-leaf node");
  return udbkey::KeyAddress(key);
}

int TBTree::CompareCurrent(int partCount, const std::uint8_t* key) const {
  return layout_.CompareKeys(partCount, nullptr, key, CurrentKey());
}

// ============================================================================
// TBTree: insert
// ============================================================================

TUdbAddr TBTree::NewNodeAddress() {
  if (zeroNode_.size() != static_cast<size_t>(nodeSize_)) zeroNode_.assign(static_cast<size_t>(nodeSize_), 0);
  const TUdbAddr address = io_->AllocateNewAddress(nodeSize_, zeroNode_.data());
  UDB_INDEX_CHECK(address != 0, "Node allocation returned address 0");
  return address;
}

void TBTree::Insert(TUdbAddr recordAddress) {
  CheckReady("TBTree.Insert");
  const int keySize = layout_.MaximumKeySize();
  std::memcpy(insertKey_.data(), searchKey_.data(), static_cast<size_t>(keySize));
  SealLeafEntry(insertKey_.data(), keySize, recordAddress);
  const bool modified = hasModifiers_;
  hasModifiers_ = false;
  // A key above every key of the leaf reached (and below the next leaf's
  // first key) is appended to that leaf, never put in front of the next.
  // A descent taken over was made for the search key as it stands, without
  // modifiers: the decoded search key is that descent's and stays; only a
  // descent of the insert's own decodes the key to insert (and the search
  // key again after it).
  const bool descend = modified || !(TakeOverDescent() || StandsAtEndFor(insertKey_.data()));
  if (descend) {
    optimized_.BuildFromKey(layout_, nullptr, insertKey_.data());
    Descend(0, TBound::Lower, false);
  }
  memo_.valid = false;
  const int position = std::min(Leaf().Cursor(), Leaf().EntryCount());
  bool split = false;
  Changing([&] { split = InsertIntoLevels(insertKey_.data()); });
  if (split) {
    RepositionAfterChange(insertKey_.data(), true);
    return;
  }
  // No node split: the path still leads to the new entry.
  Leaf().SetCursor(position);
  if (descend) optimized_.BuildFromKey(layout_, nullptr, searchKey_.data());
  MarkPositioned();
}

// The check for a key before its insert (a unique index's, or the hidden
// part making a key unique) descends for the same key: the insert goes on
// from where that descent landed instead of descending again.  Nothing may
// have moved the path or changed a node since (every such operation drops
// the note); a descent that stepped on to the next leaf gets back the leaf
// it left and the nodes above it.
bool TBTree::TakeOverDescent() {
  const size_t depth = path_.size();
  if (!memo_.valid || memo_.addresses.size() != depth || depth != static_cast<size_t>(TreeDepth()) ||
      memo_.addresses[0] != *root_ ||
      std::memcmp(memo_.key.data(), searchKey_.data(), memo_.key.size()) != 0)
    return false;
  memo_.valid = false;
  if (memo_.stepped) {
    if (!steppedFrom_ || steppedFrom_->Address() != memo_.addresses.back()) return false;
    std::swap(path_.back(), steppedFrom_);
    steppedFrom_->Forget();
    DropFromPool(path_.back()->Address());  // a copy parked meanwhile would miss the insert
    for (size_t level = 0; level + 1 < depth; ++level)
      if (path_[level]->Address() != memo_.addresses[level]) ReadLevel(static_cast<int>(level), memo_.addresses[level]);
  }
  for (size_t level = 0; level < depth; ++level) {
    if (path_[level]->Address() != memo_.addresses[level]) return false;
    path_[level]->SetCursor(memo_.cursors[level]);
  }
  work_.Forget();
  return true;
}

// The path as the last insert or a search left it, standing on the last
// entry of the rightmost leaf, with every level above on its last entry
// leading to the node below: a lower-bound descent for a key above that
// entry takes the same nodes and lands past the leaf's last entry.  The
// nodes are the ones a descent would take from the path (TNode::Read keeps
// a node it holds), so nothing is trusted here that the descent would not.
bool TBTree::StandsAtEndFor(const std::uint8_t* key) {
  const size_t depth = path_.size();
  if (!positioned_ || !keyValid_ || depth == 0 || depth != static_cast<size_t>(TreeDepth()) ||
      path_[0]->Address() != *root_)
    return false;
  for (size_t level = 0; level + 1 < depth; ++level) {
    const TNode& node = *path_[level];
    if (node.IsLeaf() || node.EntryCount() == 0 || node.Cursor() != node.EntryCount() - 1 ||
        udbkey::KeyAddress(node.CurrentKey()) != path_[level + 1]->Address())
      return false;
  }
  TNode& leaf = Leaf();
  if (!leaf.IsLeaf() || leaf.NextLeaf() != 0 || leaf.EntryCount() == 0 || leaf.Cursor() != leaf.EntryCount() - 1)
    return false;
  if (layout_.CompareKeys(0, nullptr, key, leaf.CurrentKey()) <= 0) return false;
  memo_.valid = false;
  work_.Forget();
  leaf.SetCursor(leaf.EntryCount());
  return true;
}

// The parent's entry for child := the child's first key, its record count
// and its address (B2).  The parent is written by its own level.
void TBTree::RewriteParentEntry(TNode& parent, int entry, const TNode& child) {
  if (child.IsEmpty()) {
    parent.SetEntryCount(entry, 0);
    return;
  }
  child.ReadKey(0, workKey_.data());
  udbkey::SetKeyCount(workKey_.data(), child.TotalCount());
  udbkey::SetKeyAddress(workKey_.data(), child.Address());
  parent.ReplaceKey(entry, workKey_.data());
}

// Splits node into itself and a new node written at once; entryForParent
// receives the new node's entry for the level above.
TUdbAddr TBTree::SplitOff(TNode& node, std::vector<std::uint8_t>& entryForParent) {
  const TUdbAddr address = NewNodeAddress();
  // The split rewrites the next leaf's link in the file, and the new node
  // may take the address of one freed before: pooled copies of either are
  // out of date.
  DropFromPool(address);
  if (node.IsLeaf()) DropFromPool(node.NextLeaf());
  WorkNode().Forget();
  work_.SetAddress(address);
  node.SplitNode(work_);
  work_.Write();
  entryForParent.assign(static_cast<size_t>(layout_.MaximumKeySize()), 0);
  work_.ReadKey(0, entryForParent.data());
  udbkey::SetKeyCount(entryForParent.data(), work_.TotalCount());
  udbkey::SetKeyAddress(entryForParent.data(), address);
  work_.Forget();
  return address;
}

// Walks the path from the leaf up: insert at the leaf, split every level
// that became full (its new sibling's entry goes into the parent after the
// path entry), refresh the parent entries (B2), write each node.  True when
// a node split (the path no longer leads to the new entry).
bool TBTree::InsertIntoLevels(const std::uint8_t* key) {
  const int depth = TreeDepth();
  bool split = false;
  std::vector<std::uint8_t>& pending = pendingEntry_;  // kept: a split takes no allocation
  pending.clear();
  for (int level = depth - 1; level >= 0; --level) {
    TNode& node = *path_[static_cast<size_t>(level)];
    if (level == depth - 1) {
      const int position = std::min(node.Cursor(), node.EntryCount());
      node.InsertKey(position, key);
      node.NoteInsertAt(position);
    } else if (!pending.empty()) {
      node.InsertKey(node.Cursor() + 1, pending.data());
      pending.clear();
    }
    if (level == 0) {
      if (node.IsFull()) {
        SplitRoot();
        return true;
      }
      node.Write();
      return split;
    }
    if (node.IsFull()) {
      SplitOff(node, pending);
      split = true;
    }
    node.Write();
    TNode& parent = *path_[static_cast<size_t>(level - 1)];
    RewriteParentEntry(parent, parent.Cursor(), node);
    parent.NoteInsertThrough(parent.Cursor());
  }
  return split;
}

// The root keeps its address (B4): its content moves to a new node, which
// splits like any other, and the root becomes an internal node over the two.
void TBTree::SplitRoot() {
  TNode& root = *path_[0];
  const int keySize = layout_.MaximumKeySize();
  // The split-off node's block is allocated first, then the block the
  // root's content moves to, as for any split followed by the move.
  TNode off;
  off.Init(io_, nodeSize_, keySize);
  off.SetAddress(NewNodeAddress());
  TNode moved;
  moved.Init(io_, nodeSize_, keySize);
  moved.SetAddress(NewNodeAddress());
  DropFromPool(off.Address());
  DropFromPool(moved.Address());
  moved.CopyContentFrom(root);
  moved.SplitNode(off);  // leaves: moved.next = off, off.prior = moved
  moved.Write();
  off.Write();

  root.Clear();
  root.SetLeaf(false);
  root.SetNextLeaf(0);
  root.SetPriorLeaf(0);
  root.InsertKey(0, insertKey_.data());  // placeholders, rewritten below
  root.InsertKey(1, insertKey_.data());
  RewriteParentEntry(root, 0, moved);
  RewriteParentEntry(root, 1, off);
  root.Write();
  *depth_ += 1;
  for (size_t i = 1; i < path_.size(); ++i) path_[i]->Forget();
}

void TBTree::MakeLeafEntry(const std::uint8_t* record, TUdbAddr address, std::uint8_t* entry) const {
  layout_.BuildKey(record, entry);
  SealLeafEntry(entry, layout_.MaximumKeySize(), address);
}

// Whether the entries strictly ascend as CompareKeys orders them, told
// without it for a key of one ascending integer part (the record ID of a
// table without an index): each entry of the full length, its part
// present, and the signed values rising.  False also when the key has
// another shape or an entry does not hold so: CompareKeys then judges.
bool TBTree::AscendingIntegers(const std::uint8_t* entries, size_t count) const {
  if (layout_.PartCount() != 1) return false;
  const TKeyLayout::Part& part = layout_.PartAt(0);
  if ((part.type != ftInteger && part.type != ftAutoInc) || part.descending) return false;
  const int keySize = layout_.MaximumKeySize();
  const int at = udbkey::kHeaderSize + layout_.KeyDataOffset();
  if (at + 4 > keySize) return false;
  const size_t key = static_cast<size_t>(keySize);
  std::int64_t last = std::numeric_limits<std::int64_t>::min();
  for (size_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = entries + i * key;
    if (udbkey::KeyLength(entry) != keySize || !udbkey::PartPresent(entry, 0)) return false;
    const std::int64_t value = static_cast<std::int32_t>(udbfmt::GetU32(entry + at));
    if (value <= last) return false;
    last = value;
  }
  return true;
}

bool TBTree::LoadSorted(const std::uint8_t* entries, size_t count) {
  static const char* const kWhere = "TBTree.LoadSorted";
  CheckReady(kWhere);
  CheckDepth();
  if (TreeDepth() != 1 || RecordCount() != 0) UdbDatabaseError(udberr::kInternal, kWhere, "The index is not empty");
  const int keySize = layout_.MaximumKeySize();
  const size_t key = static_cast<size_t>(keySize);
  // A node is full at used + header + one key >= NodeSize: it holds at
  // most this many entries and stays as it is.
  const int room = nodeSize_ - udbnode::kHeaderSize - keySize;
  const size_t most = room > 0 ? static_cast<size_t>((room - 1) / keySize) : 0;
  if (most < 2) return false;
  if (!AscendingIntegers(entries, count))
    for (size_t i = 1; i < count; ++i)
      if (layout_.CompareKeys(0, nullptr, entries + (i - 1) * key, entries + i * key) >= 0) return false;
  if (count == 0) return true;

  std::unique_ptr<TNode> builder;
  // One level at a time from the leaves up: the entries of a level are
  // spread evenly over as few nodes as hold them, and each node gives its
  // parent's level an entry of its first key, its record count and its
  // address (B2).  The level that fits one node is the root.
  Changing([&] {
    // The leaves take the caller's entries as they are; each level above
    // is gathered in turn.
    const std::uint8_t* levelEntries = entries;
    size_t n = count;
    std::vector<std::uint8_t> level;
    std::vector<std::uint8_t> above;
    bool leaves = true;
    int depth = 1;
    // Each node is cleared by its new address (or by Clear at the root's)
    // before its entries go in, so a room another tree left serves; it
    // becomes the path's first room afterwards.
    builder = TakeNodeRoom();
    TNode& node = *builder;
    for (;;) {
      const size_t nodes = (n + most - 1) / most;
      std::vector<TUdbAddr> addresses(nodes, *root_);
      if (nodes > 1)
        for (TUdbAddr& a : addresses) a = NewNodeAddress();
      above.clear();
      size_t from = 0;
      for (size_t k = 0; k < nodes; ++k) {
        const size_t take = n / nodes + (k < n % nodes ? 1 : 0);
        // A new address comes zero-filled, to be written whole.
        if (node.Address() == addresses[k])
          node.Clear();
        else
          node.SetAddress(addresses[k]);
        node.SetLeaf(leaves);
        node.SetNextLeaf(leaves && k + 1 < nodes ? addresses[k + 1] : 0);
        node.SetPriorLeaf(leaves && k > 0 ? addresses[k - 1] : 0);
        node.AppendKeys(levelEntries + from * key, static_cast<int>(take));
        node.Write();
        if (nodes > 1) {
          const size_t at = above.size();
          above.resize(at + key);
          node.ReadKey(0, above.data() + at);
          udbkey::SetKeyCount(above.data() + at, node.TotalCount());
          udbkey::SetKeyAddress(above.data() + at, addresses[k]);
        }
        from += take;
      }
      if (nodes == 1) break;
      level.swap(above);
      levelEntries = level.data();
      n = level.size() / key;
      leaves = false;
      ++depth;
    }
    *depth_ = static_cast<std::uint32_t>(depth);
  });
  ResetNodes();
  builder->Forget();
  spareRooms_.push_back(std::move(builder));
  ResizePath();
  return true;
}

// ============================================================================
// TBTree: delete
// ============================================================================

// Puts the path on the entry equal to key in all parts with key's address.
void TBTree::LocateEntry(const std::uint8_t* key) {
  optimized_.BuildFromKey(layout_, nullptr, key);
  hasModifiers_ = false;
  Descend(0, TBound::Lower);
  const TUdbAddr address = udbkey::KeyAddress(key);
  while (Leaf().CursorValid()) {
    const std::uint8_t* current = Leaf().CurrentKey();
    if (layout_.CompareKeys(0, nullptr, key, current) != 0) break;
    if (udbkey::KeyAddress(current) == address) return;
    if (!Next()) break;
  }
  UdbDatabaseError(udberr::kInternal, "TBTree.Delete", "Key to delete not found in the index");
}

TBTree::TLastPart TBTree::LastPart() const {
  TLastPart last;
  const int parts = layout_.PartCount();
  if (parts < 1) return last;
  const TKeyLayout::Part& part = layout_.PartAt(parts - 1);
  if (part.type == ftString || part.coreSize <= 0) return last;
  const std::uint8_t* key = searchKey_.data();
  int pos = udbkey::kHeaderSize + layout_.KeyDataOffset();
  for (int i = 0; i < parts - 1; ++i) {
    if (!udbkey::PartPresent(key, i)) continue;
    const TKeyLayout::Part& p = layout_.PartAt(i);
    pos += p.type == ftString ? 2 + udbfmt::GetU16(key + pos) : p.coreSize;
  }
  if (pos + part.coreSize > layout_.MaximumKeySize()) return last;
  last.offset = pos;
  last.type = part.type;
  last.descending = part.descending;
  last.present = udbkey::PartPresent(key, parts - 1);
  last.keySize = layout_.MaximumKeySize();
  last.prefix = static_cast<std::size_t>(pos - udbkey::kHeaderSize);
  last.integer = last.present && (part.type == ftInteger || part.type == ftAutoInc);
  if (last.integer) last.value = static_cast<std::int32_t>(udbfmt::GetU32(key + pos));
  return last;
}

int TBTree::CompareSearchKeyTo(const std::uint8_t* entry, const TLastPart& last) const {
  // The bytes from the presence bitmap to the last part decide every part
  // before it: the same bytes are the same values, and they place the last
  // part at the same offset.  A string compares equal to its own bytes
  // under every order an index can have.
  const std::uint8_t* key = searchKey_.data();
  if (last.offset > 0 && udbkey::KeyLength(entry) == last.keySize &&
      udbkey::SameBytes(entry + udbkey::kHeaderSize, key + udbkey::kHeaderSize, last.prefix)) {
    if (!last.present) return 0;  // null in both
    if (last.integer) {
      // The record id that orders equal keys of an index that is not unique.
      const auto y = static_cast<std::int32_t>(udbfmt::GetU32(entry + last.offset));
      const int r = (last.value > y) - (last.value < y);
      return last.descending ? -r : r;
    }
    int r = 0;
    if (udbkey::CompareFixedValues(last.type, key + last.offset, entry + last.offset, r))
      return last.descending ? -r : r;
  }
  return optimized_.CompareToOptimizedKey(layout_, 0, entry);
}

bool TBTree::LocateRecordEntry(const std::uint8_t* record, TUdbAddr address) {
  SetSearchKeyFromRecord(record);
  CheckReady("TBTree.Find");
  const TLastPart lastPart = LastPart();
  // Descend(0, Lower) with the comparison above: in an internal node the
  // last entry below the key (entry 0 when none), in the leaf the first
  // entry not below it, past the leaf's end the next leaf's first entry.
  ResizePath();
  work_.Forget();
  const int depth = TreeDepth();
  ReadLevel(0, *root_);
  for (int level = 0; level < depth - 1; ++level) {
    TNode& node = *path_[static_cast<size_t>(level)];
    int lo = 0, hi = node.EntryCount() - 1, child = 0;
    while (lo <= hi) {
      const int mid = (lo + hi) / 2;
      if (CompareSearchKeyTo(node.EntryAt(mid), lastPart) > 0) {
        child = mid;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    node.SetCursor(child);
    ReadLevel(level + 1, udbkey::KeyAddress(node.CurrentKey()));
  }
  TNode& leaf = Leaf();
  int lo = 0, hi = leaf.EntryCount();
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (CompareSearchKeyTo(leaf.EntryAt(mid), lastPart) > 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  leaf.SetCursor(lo);
  const bool stepped = !leaf.CursorValid() && !leaf.IsEmpty() && StepLeaf(+1);
  memo_.valid = false;  // no note for an insert: the entry is about to go
  MarkPositioned();
  if (!Leaf().CursorValid()) return false;
  const int c = CompareSearchKeyTo(Leaf().CurrentKey(), lastPart);
  // The next leaf starts at or past the key (B1), as a search checks.
  if (stepped && c > 0) {
    const TUdbAddr at = Leaf().Address();
    ForgetNodes();
    UdbDatabaseError(udberr::kCorrupt, "TBTree.Search", "Index entries are out of order" + At(at));
  }
  return c == 0 && Leaf().RecordAddress() == address;
}

void TBTree::Delete() {
  CheckReady("TBTree.Delete");
  deletedKey_.assign(CurrentKey(), CurrentKey() + layout_.MaximumKeySize());
  LocateEntry(deletedKey_.data());
  ForgetPool();  // merges and moves between siblings change nodes off the path
  Changing([&] { DeleteFromLevels(); });
  RepositionAfterChange(deletedKey_.data(), false);
}

void TBTree::DeleteAtCursor(bool reposition) {
  CheckReady("TBTree.Delete");
  if (!positioned_ || !keyValid_ || !Leaf().CursorValid()) {
    Delete();
    return;
  }
  // The pool keeps its nodes: DeleteFromLevels drops each node off the
  // path that it changes or releases, so the next search of a run of
  // deletes reads only those again.
  // The search key stays and loses its modifiers.  DeleteFromLevels never
  // descends, so the decoded search key stands as it is unless it was
  // decoded with modifiers.
  const bool modified = hasModifiers_;
  hasModifiers_ = false;
  if (!reposition) {
    // No copy of the key: nothing searches for it afterwards.
    Changing([&] { DeleteFromLevels(); });
    if (modified) optimized_.BuildFromKey(layout_, nullptr, searchKey_.data());
    positioned_ = keyValid_ = false;
    return;
  }
  deletedKey_.assign(CurrentKey(), CurrentKey() + layout_.MaximumKeySize());
  Changing([&] { DeleteFromLevels(); });
  if (!reshaped_) {
    // Every level above the leaf kept its entries but the one deleted or
    // merged away (B2 rewrote counts and first keys in place), and the leaf
    // kept the key after the deleted one: the path stands, and the leaf's
    // cursor is on that key, or past the leaf's last entry, where the key
    // after it opens the next leaf.
    if (!Leaf().CursorValid() && !Leaf().IsEmpty() && !StepLeaf(+1)) Leaf().Last();
    if (modified) optimized_.BuildFromKey(layout_, nullptr, searchKey_.data());
    MarkPositioned();
    return;
  }
  RepositionAfterChange(deletedKey_.data(), false);
}

// Walks the path from the leaf up: delete the entry, remove or rebalance
// every level that became empty or under-filled, refresh the parent entries
// (B2), write each node; then collapse the root.  Every node off the path
// that changes (a sibling, a leaf whose link is set) or is released leaves
// the pool.
void TBTree::DeleteFromLevels() {
  const int depth = TreeDepth();
  reshaped_ = false;
  Leaf().DeleteKey(Leaf().Cursor());
  for (int level = depth - 1; level >= 1; --level) {
    TNode& node = *path_[static_cast<size_t>(level)];
    TNode& parent = *path_[static_cast<size_t>(level - 1)];
    if (node.IsEmpty() && parent.EntryCount() == 1) {
      reshaped_ = true;
      RemoveEmptyNode(level);  // B6; the parent is empty now and goes next
      continue;
    }
    if (parent.EntryCount() > 1 && node.IsUnderfilled()) RebalanceLevel(level);
    node.WriteChecked();
    RewriteParentEntry(parent, parent.Cursor(), node);
  }
  path_[0]->WriteChecked();
  const std::uint32_t depthBefore = *depth_;
  CollapseRoot();
  reshaped_ = reshaped_ || *depth_ != depthBefore;
}

// An under-filled node takes a sibling through its parent (the previous one
// when it holds fewer records than the next, else the next): both merge
// into the node when they fill at most a third of a node, otherwise whole
// entries move so that both hold about half (a pair whose split point
// would not move is left as it is: neither is written).  A merge deletes the sibling's
// parent entry and releases its block after the node is written.
void TBTree::RebalanceLevel(int level) {
  TNode& node = *path_[static_cast<size_t>(level)];
  TNode& parent = *path_[static_cast<size_t>(level - 1)];
  const int pos = parent.Cursor();
  const int n = parent.EntryCount();
  const int keySize = layout_.MaximumKeySize();
  int sib;
  if (pos == 0) {
    sib = 1;
  } else if (pos == n - 1) {
    sib = pos - 1;
  } else {
    sib = udbkey::KeyCount(parent.KeyAt(pos - 1)) < udbkey::KeyCount(parent.KeyAt(pos + 1)) ? pos - 1 : pos + 1;
  }
  const bool onRight = sib > pos;
  const int entries = node.EntryCount();
  const int cursor = node.Cursor();
  const TUdbAddr sibAddress = udbkey::KeyAddress(parent.KeyAt(sib));
  // Whether a pair that does not merge moves any entry: sizes that differ
  // can still leave the split point where it is (one entry apart).
  auto moves = [&](int sibUsed) {
    const int leftUsed = onRight ? node.Used() : sibUsed;
    const int rightUsed = onRight ? sibUsed : node.Used();
    return leftUsed != rightUsed && TNode::RedistributedLeftUsed(leftUsed, rightUsed, keySize) != leftUsed;
  };
  // A leaf holds one entry per record, so its parent entry's count gives
  // its size (B2): when the pair would neither merge nor move an entry, the
  // sibling is not read.  Under a run of deletes many under-filled leaves
  // end here, their pair already balanced to within an entry.
  if (node.IsLeaf() && siblingSizeFromParent_) {
    const std::uint32_t count = udbkey::KeyCount(parent.KeyAt(sib));
    const int maxEntries = (nodeSize_ - udbnode::kHeaderSize) / keySize;
    if (count >= 1 && count <= static_cast<std::uint32_t>(maxEntries)) {
      const int sibUsed = static_cast<int>(count) * keySize;
      if (nodeSize_ / 3 < node.Used() + sibUsed && !moves(sibUsed)) return;
    }
  }
  ReadWorkNode(sibAddress);
  if (work_.IsLeaf() != node.IsLeaf() || work_.IsEmpty()) {
    work_.Forget();
    UdbDatabaseError(udberr::kCorrupt, "TBTree.Delete", "Index sibling does not match its level" + At(sibAddress));
  }
  if (nodeSize_ / 3 >= node.Used() + work_.Used()) {
    node.MergeNodes(work_, onRight);
    FollowLeafCursor(node, onRight, entries, cursor);
    if (node.IsLeaf()) DropFromPool(onRight ? node.NextLeaf() : node.PriorLeaf());  // its link was set
    node.WriteChecked();
    const TUdbAddr released = work_.Address();
    work_.Forget();
    parent.DeleteKey(sib);
    if (!onRight) parent.SetCursor(pos - 1);
    io_->ReleaseBlock(released, nodeSize_);
  } else if (moves(work_.Used())) {  // nothing moves: neither node changes
    node.Redistribute(work_, onRight);
    FollowLeafCursor(node, onRight, entries, cursor);
    work_.WriteChecked();
    node.WriteChecked();
    RewriteParentEntry(parent, sib, work_);
    work_.Forget();
  }
}

// A merge or a move keeps the leaf's own entries in their order: a sibling
// on the right adds entries after them or takes their tail, one on the left
// adds entries before them or takes their head.  So the entry the cursor
// stood on (the key after the deleted one, or the leaf's end, where that key
// opens the next leaf) stays in the leaf, shifted by the entries that came
// or went in front, unless a sibling on the right took it.
void TBTree::FollowLeafCursor(TNode& leaf, bool onRight, int entries, int cursor) {
  const int now = leaf.EntryCount();
  const int shifted = onRight ? cursor : cursor + (now - entries);
  if (!leaf.IsLeaf() || shifted < 0 || (onRight && now < entries && cursor >= now)) {
    reshaped_ = true;
    return;
  }
  leaf.SetCursor(shifted);
}

// A node left empty under a parent with no other entry would stay in the
// tree forever (nothing merges it): it is unlinked from the leaf chain, its
// block released and its parent entry deleted.
void TBTree::RemoveEmptyNode(int level) {
  TNode& node = *path_[static_cast<size_t>(level)];
  TNode& parent = *path_[static_cast<size_t>(level - 1)];
  if (node.IsLeaf()) {
    DropFromPool(node.PriorLeaf());
    DropFromPool(node.NextLeaf());
    if (node.PriorLeaf() != 0) TNode::SetLeafLink(io_, node.PriorLeaf(), udbnode::kNextLeaf, node.NextLeaf());
    if (node.NextLeaf() != 0) TNode::SetLeafLink(io_, node.NextLeaf(), udbnode::kPriorLeaf, node.PriorLeaf());
  }
  const TUdbAddr released = node.Address();
  DropFromPool(released);
  node.Forget();
  parent.DeleteKey(parent.Cursor());
  parent.SetCursor(0);
  io_->ReleaseBlock(released, nodeSize_);
}

// While the root has a single child, the child's content moves into the
// root block (B4) and the child's block is released.
void TBTree::CollapseRoot() {
  TNode& root = *path_[0];
  if (*depth_ > 1 && root.EntryCount() == 0) {  // every node below was removed
    root.Clear();
    root.SetLeaf(true);
    root.SetNextLeaf(0);
    root.SetPriorLeaf(0);
    root.Write();
    *depth_ = 1;
  }
  while (*depth_ > 1 && root.EntryCount() == 1) {
    const TUdbAddr child = udbkey::KeyAddress(root.KeyAt(0));
    ReadWorkNode(child);
    root.CopyContentFrom(work_);
    if (root.IsLeaf()) {  // the only leaf (B5)
      root.SetNextLeaf(0);
      root.SetPriorLeaf(0);
    }
    root.Write();
    work_.Forget();
    *depth_ -= 1;
    for (size_t i = 1; i < path_.size(); ++i) path_[i]->Forget();
    io_->ReleaseBlock(child, nodeSize_);
  }
  ResizePath();
}

// After a change: the path on key (exactEntry: on the entry with key's
// address), or on the key after it, or on the last key.
void TBTree::RepositionAfterChange(const std::uint8_t* key, bool exactEntry) {
  if (exactEntry) {
    LocateEntry(key);
  } else {
    optimized_.BuildFromKey(layout_, nullptr, key);
    Descend(0, TBound::Lower);
    if (!Leaf().CursorValid() && !Leaf().IsEmpty()) Leaf().Last();
  }
  optimized_.BuildFromKey(layout_, hasModifiers_ ? &modifiers_ : nullptr, searchKey_.data());
  MarkPositioned();
}

// ============================================================================
// TBTree: record numbers, scans, read-ahead
// ============================================================================

std::uint32_t TBTree::RecordCount() {
  CheckReady("TBTree.RecordCount");
  CheckDepth();
  if (!path_.empty() && path_[0]->Address() == *root_) return path_[0]->TotalCount();
  // A root no descent has read yet (a table's open counts every index, and
  // a statement searches one of them) is read into a node the thread keeps
  // for counting, whose room serves every tree: this tree's path and work
  // node are not made for it.  Its bytes are read over whole before use.
  thread_local TNode counter;
  counter.Aim(io_, nodeSize_, layout_.MaximumKeySize());
  counter.ReadFresh(*root_);
  const std::uint32_t total = counter.TotalCount();
  counter.Forget();
  return total;
}

int TBTree::CurrentRecNo() const {
  if (!KeyValid() || path_.empty()) return 0;
  std::uint32_t before = 0;
  for (size_t level = 0; level + 1 < path_.size(); ++level) {
    const TNode& node = *path_[level];
    if (node.Cursor() > 0) before += node.CountUpTo(node.Cursor() - 1);
  }
  return static_cast<int>(before) + Leaf().Cursor() + 1;
}

TUdbAddr TBTree::AddressOfRecNo(int n) {
  const std::uint32_t total = RecordCount();
  if (n < 1 || static_cast<std::uint32_t>(n) > total)
    UdbDatabaseError(udberr::kInternal, "TBTree.AddressOfRecNo", "Record number out of range: " + std::to_string(n));
  std::uint32_t remaining = static_cast<std::uint32_t>(n);
  TUdbAddr address = *root_;
  const int depth = TreeDepth();
  WorkNode();
  for (int level = 0; level < depth; ++level) {
    work_.ReadFresh(address);
    if (work_.IsLeaf() != (level == depth - 1)) {
      work_.Forget();
      UdbDatabaseError(udberr::kCorrupt, "TBTree.AddressOfRecNo", "Index depth does not match its nodes" + At(address));
    }
    if (work_.IsLeaf()) break;
    bool found = false;
    for (int i = 0; i < work_.EntryCount(); ++i) {
      const std::uint32_t count = udbkey::KeyCount(work_.KeyAt(i));
      if (remaining <= count) {
        address = udbkey::KeyAddress(work_.KeyAt(i));
        found = true;
        break;
      }
      remaining -= count;
    }
    if (!found) {
      work_.Forget();
      UdbDatabaseError(udberr::kCorrupt, "TBTree.AddressOfRecNo", "Record counts of the index do not add up" + At(address));
    }
  }
  if (remaining < 1 || static_cast<int>(remaining) > work_.EntryCount()) {
    work_.Forget();
    UdbDatabaseError(udberr::kCorrupt, "TBTree.AddressOfRecNo", "Record counts of the index do not add up" + At(address));
  }
  const TUdbAddr result = udbkey::KeyAddress(work_.KeyAt(static_cast<int>(remaining) - 1));
  work_.Forget();
  UDB_INDEX_CHECK(result != 0, "invalid address returned from searchbyrecno");
  return result;
}

void TBTree::ScanMatches(int partCount, const std::uint8_t* key, int mode, bool reverse, TUdbAddr stopAddress,
                         std::vector<TScanMatch>& list) {
  CheckReady("TBTree.ScanMatches");
  list.clear();
  if (!KeyValid()) return;
  const int step = mode >= 2 ? 1 : -1;
  int recNo = CurrentRecNo();
  WalkEntries(mode >= 2, [&](const std::uint8_t* entry) {
    if (mode == 2 && layout_.CompareKeys(partCount, nullptr, key, entry) != 0) return false;
    const TUdbAddr address = udbkey::KeyAddress(entry);
    list.push_back({address, recNo});
    recNo += step;
    return mode == 2 || stopAddress == 0 || address != stopAddress;
  });
  if (reverse) std::reverse(list.begin(), list.end());
}

void TBTree::WalkEntries(bool forward, const std::function<bool(const std::uint8_t*)>& visit) {
  CheckReady("TBTree.WalkEntries");
  if (!KeyValid()) return;
  const int step = forward ? 1 : -1;
  const std::uint32_t limit = RecordCount();
  std::uint32_t visited = 0;
  WorkNode().ReadFresh(Leaf().Address());
  int pos = Leaf().Cursor();
  for (;;) {
    for (; pos >= 0 && pos < work_.EntryCount(); pos += step) {
      ++visited;
      if (!visit(work_.KeyAt(pos))) {
        work_.Forget();
        return;
      }
    }
    const TUdbAddr next = forward ? work_.NextLeaf() : work_.PriorLeaf();
    if (next == 0) break;
    // B5: the next leaf must link back; a chain longer than the index is a loop.
    const TUdbAddr from = work_.Address();
    work_.ReadFresh(next);
    const TUdbAddr back = forward ? work_.PriorLeaf() : work_.NextLeaf();
    if (!work_.IsLeaf() || work_.IsEmpty() || back != from || visited > limit) {
      work_.Forget();
      UdbDatabaseError(udberr::kCorrupt, "TBTree.ScanMatches", "Leaf chain is broken" + At(next));
    }
    pos = forward ? 0 : work_.EntryCount() - 1;
  }
  work_.Forget();
}

const TNode* TBTree::NextWalkLeaf(const TNode& from, std::uint32_t visited) {
  const TUdbAddr next = from.NextLeaf();
  if (next == 0) return nullptr;
  // The leaves after the search's own are read into a node the thread
  // keeps for walks, whose room serves every tree (a statement's tables
  // are opened for it: their work nodes are not made for a walk of a few
  // leaves).  Its bytes are read over whole before use.  from may be that
  // node itself: its address is taken before the read.
  thread_local TNode walker;
  const TUdbAddr address = from.Address();
  TNode& node = walker;
  node.Aim(io_, nodeSize_, layout_.MaximumKeySize());
  node.ReadFresh(next);
  // B5: the next leaf must link back; a chain longer than the index is a loop.
  if (!node.IsLeaf() || node.IsEmpty() || node.PriorLeaf() != address || visited > RecordCount()) {
    node.Forget();
    UdbDatabaseError(udberr::kCorrupt, "TBTree.ScanMatches", "Leaf chain is broken" + At(next));
  }
  return &node;
}

const std::uint8_t* TBTree::NextLeafFirstKey() const {
  if (path_.size() < 2) return nullptr;
  for (size_t level = path_.size() - 1; level-- > 0;) {
    const TNode& node = *path_[level];
    if (node.Cursor() + 1 < node.EntryCount()) return node.EntryAt(node.Cursor() + 1);
  }
  return nullptr;
}

void TBTree::ReadAhead(int direction, int count, TReadAheadBuffer& buffer) {
  CheckReady("TBTree.ReadAhead");
  buffer.Reset();
  if (!KeyValid() || count < 1) return;
  const int keySize = layout_.MaximumKeySize();
  if (buffer.KeySize() < keySize)
    UdbDatabaseError(udberr::kInternal, "TBTree.ReadAhead", "Read ahead key buffer too small");
  const TNode& leaf = Leaf();
  const int n = leaf.EntryCount();
  const int cursor = leaf.Cursor();
  UDB_INDEX_CHECK(cursor >= 0 && cursor < n, "CursorPos invalid");
  int start;
  if (direction == 1)
    start = std::max(0, cursor - count + 1);
  else if (direction == 3)
    start = std::max(0, cursor - count / 2);
  else
    start = cursor;
  const int end = direction == 1 ? cursor : std::min(n - 1, start + count - 1);
  const int firstRecNo = CurrentRecNo() - (cursor - start);
  int recNo = firstRecNo;
  const auto add = [&](const TNode& node, int from, int to) {
    // from .. to lie within the node's entries (the cursor's leaf, checked
    // above, or a following leaf's first `take`).  The number and the size
    // in locals: the key copy would otherwise send both back to memory.
    const size_t keyBytes = static_cast<size_t>(keySize);
    int no = recNo;
    for (int i = from; i <= to; ++i) {
      TReadAheadBufferItem* item = buffer.Add();
      const std::uint8_t* key = node.EntryAt(i);
      std::memcpy(item->KeyBuffer, key, keyBytes);
      item->RecordAddress = udbkey::KeyAddress(key);
      item->RecordNumber = no++;
    }
    recNo = no;
  };
  add(leaf, start, end);
  buffer.SetPosition(firstRecNo);
  // Forward, a batch goes on into the leaves that follow (the cursor stays
  // where it is), so a long walk's batches are as long as it asks, not cut
  // at every leaf's end.  A leaf that does not link back, is empty or starts
  // below the key before it ends the batch there: the walk's own step meets
  // the damage and reports it.
  if (direction != 2 || end != n - 1) return;
  int left = count - (end - start + 1);
  TUdbAddr from = leaf.Address();
  TUdbAddr next = leaf.NextLeaf();
  const std::uint8_t* lastKey = buffer.Last() != nullptr ? buffer.Last()->KeyBuffer : nullptr;
  if (left > 0 && next != 0 && lastKey != nullptr) WorkNode();
  while (left > 0 && next != 0 && lastKey != nullptr) {
    work_.ReadFresh(next);
    if (!work_.IsLeaf() || work_.IsEmpty() || work_.PriorLeaf() != from ||
        layout_.CompareKeys(0, nullptr, lastKey, work_.KeyAt(0)) >= 0)
      break;
    const int take = std::min(left, work_.EntryCount());
    add(work_, 0, take - 1);
    left -= take;
    lastKey = buffer.Last()->KeyBuffer;
    from = next;
    next = work_.NextLeaf();
  }
  work_.Forget();
}

// ============================================================================
// TBTree: structure check
// ============================================================================

void TBTree::CheckStructure(TUdbAddr address, int level, const std::uint8_t* expectedFirst,
                            std::uint32_t expectedCount, std::vector<TUdbAddr>& leaves) {
  static const char* const kWhere = "TBTree.CheckStructure";
  TNode node;
  node.Init(io_, nodeSize_, layout_.MaximumKeySize());
  node.ReadFresh(address);
  const bool mustBeLeaf = level == TreeDepth() - 1;
  if (node.IsLeaf() != mustBeLeaf) UdbDatabaseError(udberr::kCorrupt, kWhere, "B3: leaf at the wrong depth" + At(address));
  if (level > 0 && node.IsEmpty()) UdbDatabaseError(udberr::kCorrupt, kWhere, "B6: empty node below the root" + At(address));
  for (int i = 1; i < node.EntryCount(); ++i)
    if (layout_.CompareKeys(0, nullptr, node.KeyAt(i - 1), node.KeyAt(i)) > 0)
      UdbDatabaseError(udberr::kCorrupt, kWhere, "B1: entries out of order" + At(address));
  if (expectedFirst != nullptr) {
    if (node.IsEmpty() || layout_.CompareKeys(0, nullptr, expectedFirst, node.KeyAt(0)) != 0)
      UdbDatabaseError(udberr::kCorrupt, kWhere, "B2: parent entry is not the first key" + At(address));
    if (node.TotalCount() != expectedCount)
      UdbDatabaseError(udberr::kCorrupt, kWhere, "B2: parent count differs" + At(address));
  }
  if (node.IsLeaf()) {
    leaves.push_back(address);
    return;
  }
  for (int i = 0; i < node.EntryCount(); ++i) {
    std::vector<std::uint8_t> entry(node.KeyAt(i), node.KeyAt(i) + layout_.MaximumKeySize());
    CheckStructure(udbkey::KeyAddress(entry.data()), level + 1, entry.data(), udbkey::KeyCount(entry.data()), leaves);
  }
}

void TBTree::CheckStructureForTest() {
  CheckReady("TBTree.CheckStructure");
  CheckDepth();
  std::vector<TUdbAddr> leaves;
  CheckStructure(*root_, 0, nullptr, 0, leaves);
  TNode node;
  node.Init(io_, nodeSize_, layout_.MaximumKeySize());
  std::vector<std::uint8_t> lastKey;
  for (size_t i = 0; i < leaves.size(); ++i) {
    node.ReadFresh(leaves[i]);
    const TUdbAddr prior = i == 0 ? 0 : leaves[i - 1];
    const TUdbAddr next = i + 1 == leaves.size() ? 0 : leaves[i + 1];
    if (node.PriorLeaf() != prior || node.NextLeaf() != next)
      UdbDatabaseError(udberr::kCorrupt, "TBTree.CheckStructure", "B5: leaf chain differs from key order" + At(leaves[i]));
    if (!lastKey.empty() && !node.IsEmpty() &&
        layout_.CompareKeys(0, nullptr, lastKey.data(), node.KeyAt(0)) > 0)
      UdbDatabaseError(udberr::kCorrupt, "TBTree.CheckStructure", "B1: leaves out of order" + At(leaves[i]));
    if (!node.IsEmpty()) lastKey.assign(node.KeyAt(node.EntryCount() - 1), node.KeyAt(node.EntryCount() - 1) + layout_.MaximumKeySize());
  }
}
