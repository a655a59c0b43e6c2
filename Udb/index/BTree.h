// TNode / TBTree: one index of a table as a B+-tree of fixed-size nodes,
// stored as blocks of the table's index I/O interface.  Leaves hold one key
// per record (key layout: SearchKeys.h) and are chained both ways; internal
// nodes hold, per child, the child's first key, the number of records below
// the child and the child's address, so that the tree also answers record
// numbers.  Owned by TIndexItem (IndexManager.h), which also owns the Root
// and Depth values the tree updates; those live in the table header.
// Calls the block I/O interface, SearchKeys and UdbErrors only.
//
// Node block (NodeSize bytes, the index's IndexPageSize; little-endian):
//
//   offset  size           content
//   0       4              leaf flag: 1 = leaf, 0 = internal (low 7 bits)
//   4       4              bytes in use in the key area
//   8       4              leaves: address of the next leaf (0 = none)
//   12      4              leaves: address of the previous leaf (0 = none)
//   16      NodeSize - 16  key area: entries packed from 0, each a key of
//                          MaximumKeySize bytes; the rest is 0
//
// Leaf entry: the record's key, record address at entry offset 6, count 0.
// Internal entry: the child's first key, count (records below the child) at
// entry offset 2, child address at entry offset 6.
//
// Invariants (the code that relies on one names it):
//   B1  entries of a node ascend in key order (CompareKeys, all parts).
//   B2  an internal entry holds its child's current first key and the exact
//       record count of the child's subtree.
//   B3  every leaf lies at depth Depth; the root is a leaf iff Depth = 1.
//   B4  the root address never changes once created; the depth grows and
//       shrinks at the root.
//   B5  the leaf chain visits the leaves in key order, both ways.
//   B6  only the root may be empty (an empty index is one empty root leaf).
//
// Full: used + 16 + MaximumKeySize >= NodeSize (a full node splits at
// once).  Under-filled: used + 16 < NodeSize / 2.
//
// Searches.  A search positions on the lower bound (the first entry not
// smaller than the search key in the compared parts) or the upper bound
// (the first entry greater).  Internal nodes are descended to the last
// child whose first key is below the search key (lower bound) or not above
// it (upper bound), so a partial key that matches a run of many equal keys
// spread over many leaves always lands on the first (or past the last) of
// the run, never in its middle.  When the bound lies past the leaf reached,
// it is the first entry of the next leaf: the path steps there.
//
// The path (one node per level, root first) is always a real root-to-leaf
// path: stepping between leaves moves the path, not only the leaf.
//
// States: closed -> (Open) open, not positioned -> (Search, Find, First,
// Last, Insert, Delete) positioned -> (ResetNodes) not positioned.  A change
// that fails after it began to modify nodes leaves the tree failed: every
// operation raises 8581 until ResetNodes (after the rollback) or a reopen.
//
// Damage.  Node byte counts, key lengths, leaf flags, child addresses and
// the depth read from the file are checked when a node is read and raise
// 8451 before anything is written.  Every walk ends on any file: a step
// into another leaf must reach keys beyond the last one seen, and a search
// whose bound opens the next leaf must find that leaf's first key past the
// bound (8451 otherwise), so nodes that lead back to leaves already passed
// (a cycle, a child named twice) stop the walk.  Structural misuse raises
// 8581; our own broken invariants raise the assertion failure of unit
// UdbIndexUnit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "Udb/base/DatabaseFileFormat.h"
#include "Udb/index/SearchKeys.h"

class TBaseIOInterface;
class TReadAheadBuffer;

namespace udbnode {
constexpr int kLeafFlag = 0;
constexpr int kUsedBytes = 4;
constexpr int kNextLeaf = 8;
constexpr int kPriorLeaf = 12;
constexpr int kHeaderSize = 16;  // the key area starts here
constexpr int kDefaultNodeSize = 4096;
constexpr std::uint32_t kLeafFlagMask = 0x7F;
constexpr int kMaxDepth = 32;  // deeper trees cannot be built from 4 GB of nodes
static_assert(kUsedBytes == kLeafFlag + 4);
static_assert(kNextLeaf == kUsedBytes + 4);
static_assert(kPriorLeaf == kNextLeaf + 4);
static_assert(kHeaderSize == kPriorLeaf + 4);
}  // namespace udbnode

// One node held in memory.  The cursor is an entry number (0-based); the
// entry's byte offset in the key area is cursor * MaximumKeySize.
class TNode {
 public:
  TNode() = default;
  TNode(const TNode&) = delete;
  TNode& operator=(const TNode&) = delete;

  // Allocates and zeroes the buffer.
  void Init(TBaseIOInterface* io, int nodeSize, int maximumKeySize);
  // Init for a node whose bytes are read over whole before any use (a
  // counting read of a root): a buffer of the size already held is kept
  // as it is, not cleared.
  void Aim(TBaseIOInterface* io, int nodeSize, int maximumKeySize);
  bool Allocated() const { return !buffer_.empty(); }

  TUdbAddr Address() const { return address_; }
  // A new address clears the buffer, keeping the leaf flag.
  void SetAddress(TUdbAddr address);
  // Reads unless already at address (cursor 0).  The bytes are checked
  // (8451): leaf flag, byte count, key lengths, child addresses.
  void Read(TUdbAddr address);
  // Reads even when already at address.
  void ReadFresh(TUdbAddr address);
  // Takes over other's bytes when other holds the node at address as its
  // block stores it (read or written, unchanged since): this node is then
  // at address, cursor 0, and other is forgotten.  False, nothing taken,
  // for any other node.
  bool TakeOverStored(TNode& other, TUdbAddr address);
  // Forgets the cached address: the next Read goes to the file.
  void Forget() {
    address_ = 0;
    stored_ = false;
  }
  // Writes the node.  A node read from (or last written to) its block of a
  // plain disk table, of an enciphered one whose pages the cache holds or
  // of a memory table writes only the bytes changed since: the block holds
  // the rest already, so the stored bytes are those of a whole write.
  void Write();
  // Write, and the block's new bytes marked as passing the read check, so
  // that reading them back while unchanged checks nothing.  The mark is a
  // look-up of its own: it pays where the node is read back from its block
  // before it changes again, as a run of deletes reads the leaves it wrote
  // when it searches the other indexes and the siblings.
  void WriteChecked();
  // Test hook: false makes every Write write the whole node.
  static void SetPartialWrites(bool on) { partialWrites_ = on; }
  // Zeroes the buffer, keeps the leaf flag; cursor 0.
  void Clear();
  // Makes this node a byte copy of other (address and cursor kept).
  void CopyContentFrom(const TNode& other);

  bool IsLeaf() const;
  void SetLeaf(bool leaf);
  bool IsFull() const { return Used() + udbnode::kHeaderSize + keySize_ >= nodeSize_; }
  bool IsUnderfilled() const { return Used() + udbnode::kHeaderSize < nodeSize_ / 2; }
  bool IsEmpty() const { return Used() == 0; }
  int Used() const;
  int EntryCount() const { return Used() / keySize_; }
  TUdbAddr NextLeaf() const;
  void SetNextLeaf(TUdbAddr address);
  TUdbAddr PriorLeaf() const;
  void SetPriorLeaf(TUdbAddr address);
  int NodeSize() const { return nodeSize_; }
  int MaximumKeySize() const { return keySize_; }

  // --- cursor ---
  int Cursor() const { return cursor_; }
  void SetCursor(int entry) { cursor_ = entry; }
  void First() { cursor_ = 0; }
  void Last() { cursor_ = EntryCount() > 0 ? EntryCount() - 1 : 0; }
  bool Next();   // false at the last entry (cursor unchanged)
  bool Prior();  // false at the first entry
  bool CursorValid() const { return cursor_ >= 0 && cursor_ < EntryCount(); }

  // --- entries ---
  // The entry's bytes; 8581 "ReadPos is out of range" past the entries.
  const std::uint8_t* KeyAt(int entry) const;
  // The same for a search that probes only entries 0 .. EntryCount() - 1
  // of a node read in: no check per probe on the descent's hot path.
  const std::uint8_t* EntryAt(int entry) const { return Area() + entry * keySize_; }
  const std::uint8_t* CurrentKey() const;  // 8581 "Cursor is out of range"
  // Entry offset 6 of the current entry; 8581 "Node cursor out of range".
  TUdbAddr RecordAddress() const;
  void ReadKey(int entry, std::uint8_t* buffer) const;
  void CopyCurrentKey(std::uint8_t* buffer) const;
  // requires: room for one more entry (not full before the insert).
  void InsertKey(int entry, const std::uint8_t* key);
  void AppendKeys(const std::uint8_t* keys, int count);
  void DeleteKey(int entry);
  void ReplaceKey(int entry, const std::uint8_t* key);
  void SetEntryCount(int entry, std::uint32_t count);
  // Where the next search of this node is expected to land: in a leaf the
  // position just after the entry the last insert put there, in an internal
  // node the entry of the child the last two inserts went through (-1:
  // none).  Keys added in rising runs at a few places of the key order
  // (each department's codes, each one's record IDs) come back to the same
  // nodes and land there again; a node above several of those places (the
  // root) sees its inserts go through changing children and keeps no hint.
  // A search probes the entries on both sides of the hint first and takes
  // it only when they confirm it (B1), so any value is safe; the bytes read
  // in, and a delete, drop it.
  int LandingHint() const { return landingHint_; }
  void NoteInsertAt(int position) {  // a leaf
    landingHint_ = position + 1;
  }
  void NoteInsertThrough(int entry) {  // an internal node
    landingHint_ = entry == lastThrough_ ? entry : -1;
    lastThrough_ = entry;
  }
  // Records in the entries 0..entry: the counts in an internal node, one
  // per entry in a leaf; entry < 0 or past the end counts all.
  std::uint32_t CountUpTo(int entry) const;
  // Kept from one call to the next while only single entries change.
  std::uint32_t TotalCount() const;

  // Moves the entries from the one holding byte Used() / 2 on into target
  // (a cleared node at its new address), copying the header; leaves are
  // relinked (target after this node; the old next leaf's prior link is
  // rewritten in the file).  8581 "Node is empty" / "Node is overfull".
  void SplitNode(TNode& target);
  // Takes all of sibling's entries: appended when sibling is on the right,
  // in front when on the left.  Leaves take over sibling's outer link and
  // the outer neighbour is pointed at this node in the file.
  void MergeNodes(const TNode& sibling, bool siblingOnRight);
  // Moves whole entries between this node and sibling so that the split
  // point is the entry holding byte (used + sibling used) / 2.
  void Redistribute(TNode& sibling, bool siblingOnRight);
  // The left node's used bytes after Redistribute of nodes holding leftUsed
  // and rightUsed bytes (equal to leftUsed: no entry moves).
  static int RedistributedLeftUsed(int leftUsed, int rightUsed, int keySize);

  // Rewrites one link of the leaf at address through its 16-byte header.
  static void SetLeafLink(TBaseIOInterface* io, TUdbAddr address, int linkOffset, TUdbAddr value);

 private:
  // The check of a node's bytes depends only on them and on the key size,
  // so the key size names it (0: too long to name, checked at every read).
  std::uint16_t CheckMark() const { return static_cast<std::uint16_t>(keySize_ <= 0xFFFF ? keySize_ : 0); }
  void Store(bool markChecked);
  // Every change of the key area is marked by Touch with the bytes it
  // changes (before any count is asked again): a partial write needs the
  // range, and the kept prefix sums of CountUpTo lose the entries from the
  // first one changed on.
  std::uint8_t* Area() { return buffer_.data() + udbnode::kHeaderSize; }
  void ForgetCounted() const { counted_ = 0; }
  const std::uint8_t* Area() const { return buffer_.data() + udbnode::kHeaderSize; }
  void SetUsed(int used);
  // Buffer bytes [from, to) change.  The sums of the entries wholly before
  // them stand: a count rewritten in an internal node (a delete or insert
  // below it) leaves its record numbers to be summed on from that entry,
  // not from entry 0.  A change of the header alone (the byte count, the
  // leaf links) changes no entry's bytes: the sums kept cover entries below
  // the count they were taken at, and every entry that joins or leaves
  // the area is touched itself.
  void Touch(int from, int to) {
    if (to > udbnode::kHeaderSize) {
      const int first = from <= udbnode::kHeaderSize ? 0 : (from - udbnode::kHeaderSize) / keySize_;
      if (counted_ > first) counted_ = first;
    }
    changedFrom_ = std::min(changedFrom_, from);
    changedTo_ = std::max(changedTo_, to);
  }
  void TouchAll() {
    Touch(0, nodeSize_);
    totalKnown_ = false;
  }
  void TouchEntries(int first, int endByte) { Touch(udbnode::kHeaderSize + first * keySize_, udbnode::kHeaderSize + endByte); }
  void ForgetChanges() {
    changedFrom_ = nodeSize_;
    changedTo_ = 0;
  }
  void CheckOpen(const char* operation) const;
  void Validate() const;

  TBaseIOInterface* io_ = nullptr;
  TUdbAddr address_ = 0;
  int nodeSize_ = 0;
  int keySize_ = 1;
  int cursor_ = 0;
  std::vector<std::uint8_t> buffer_;
  // The block at address_ holds the buffer but for bytes [changedFrom_,
  // changedTo_) (set by a read or a write of the node).
  bool stored_ = false;
  int changedFrom_ = 0;
  int changedTo_ = 0;
  static inline bool partialWrites_ = true;
  // An internal node's TotalCount while totalKnown_: single-entry changes
  // keep it, whole-buffer changes drop it.
  mutable std::uint32_t total_ = 0;
  mutable bool totalKnown_ = false;
  // An internal node's counts summed entry by entry: prefix_[i] is
  // CountUpTo(i) for the entries i below counted_ (0: nothing kept).  A
  // look-up asks the record number of the path it landed on and a walk asks
  // it at every step, while the internal nodes (the pooled ones above all)
  // stay unchanged for many of them: each answer is then one load.  The sum
  // goes on from where it stopped, never further than the entry asked, so
  // a node asked once costs what a sum from entry 0 costs.  A change of the
  // entries cuts it back to the first entry changed (Touch); a new content
  // (read, cleared, taken over, another address) forgets it.
  mutable std::vector<std::uint32_t> prefix_;
  mutable int counted_ = 0;
  int landingHint_ = -1;
  int lastThrough_ = -1;  // the child the last insert went through
  void ForgetLanding() { landingHint_ = lastThrough_ = -1; }
};

// One record position found by ScanMatches.
struct TScanMatch {
  TUdbAddr Address = 0;
  int RecNo = 0;
};

class TBTree {
 public:
  TBTree();
  ~TBTree();
  TBTree(const TBTree&) = delete;
  TBTree& operator=(const TBTree&) = delete;

  // root and depth belong to the index item and outlive the tree's use.
  void Init(TBaseIOInterface* io, int nodeSize, std::uint32_t* root, std::uint32_t* depth);
  // The index's key parts and its maximum key size as defined (0: take
  // the key parts' size).  Before Open.  The parts are read here, into the
  // comparison layout, and not kept; a layout they cannot make (a blob
  // part, a key too large) raises at Open, as if made there.
  void SetKeyFields(const TKeyFields& fields, int maximumKeySize = 0);
  void ClearKeyFields();
  void SetSortFunction(TKeySortFunction sort) { sort_ = sort; }
  TKeySortFunction SortFunction() const { return sort_; }
  // 8581 without a sort function, with key parts whose size differs from
  // the defined maximum key size, or a node too small for four keys.
  void Open();
  void Close();
  bool IsOpen() const { return open_; }
  // The rooms of the path's nodes: Open and Close keep them, forgotten, and
  // the next descent takes them before it makes new ones.  A node is read
  // whole before any use (as after ForgetNodes), so its old bytes are never
  // seen.  TakeNodeRooms hands them over (and those of the path, which the
  // tree forgets); a new tree of the same index, taking them, descends
  // without clearing a new node's room first.
  std::vector<std::unique_ptr<TNode>> TakeNodeRooms();
  void AdoptNodeRooms(std::vector<std::unique_ptr<TNode>> rooms);
  bool HoldsNodeRooms() const { return !path_.empty() || !spareRooms_.empty(); }

  // Allocates one zeroed leaf; Root := its address, Depth := 1.
  void CreateRoot();

  const TKeyLayout& Layout() const { return layout_; }
  int MaximumKeySize() const { return layout_.MaximumKeySize(); }
  int NodeSize() const { return nodeSize_; }

  // --- keys ---
  // The search key (and the key to insert): built from a record or copied
  // from a key.  modifiers: one part modifier per part (0 low, 1 normal, 2
  // high) or null for all 1.
  void SetSearchKeyFromRecord(const std::uint8_t* record, const TKeyModifiers* modifiers = nullptr);
  void SetSearchKeyFromKey(const std::uint8_t* key, const TKeyModifiers* modifiers = nullptr);
  const std::uint8_t* SearchKey() const { return searchKey_.data(); }
  // MaximumKeySize bytes into key.
  void BuildKey(const std::uint8_t* record, std::uint8_t* key) const;
  // Copies a key (its length from its WORD, at most MaximumKeySize).
  void CopyKey(const std::uint8_t* source, std::uint8_t* target) const;
  int Compare(const std::uint8_t* keyA, const std::uint8_t* keyB,
              const TKeyModifiers* modifiers = nullptr, int partCount = 0) const;

  // --- searching and stepping ---
  // Positions the path on the lower bound of the search key over partCount
  // parts (below 1: all).  force: when every key is smaller, the cursor
  // goes to the last key.  The comparison of the search key with the key
  // landed on (0 equal, < 0 the key is greater, > 0 every key is smaller).
  int Search(int partCount, bool force);
  // Modes: 0 less-than, 1 less-or-equal, 2 equal, 3 greater-or-equal, 4
  // greater-than, 5 nearest.  0 when positioned as asked, else non-zero.
  int Find(int mode, const TSearchModifier& modifier = TSearchModifier());
  bool Next();
  bool Prior();
  // Both true when they moved the cursor onto a key.
  bool First();
  bool Last();
  bool KeyValid() const { return positioned_ && keyValid_; }
  // The current leaf entry; 8581 "CurrentKeyCursor is invalid".
  const std::uint8_t* CurrentKey() const;
  TUdbAddr CurrentRecordAddress() const;
  // The record (a record buffer) carries the entry key's values, all parts
  // compared: an entry that names a record of another key is damage (a
  // walk that goes on from the record's key would go round for ever).
  // A sound entry holds its record's very bytes (KeyHasBytesOf), asked
  // inline: a walk's batch asks it for every record it reads.
  bool RecordMatchesEntry(const std::uint8_t* record, const std::uint8_t* entryKey) {
    return layout_.KeyHasBytesOf(record, entryKey) || RecordCollatesAsEntry(record, entryKey);
  }
  // The cursor stands on the entry of this record (all key parts equal,
  // the record address equal) on a path no change has left: where a search
  // for the record's key would land, since that search would take the same
  // nodes.
  bool StandsOnRecord(const std::uint8_t* record, TUdbAddr address);
  // The cursor stands on a key after the record's key (all parts), on a
  // path no change has left: where a search for the first key at or above
  // the record's key would land once the record's own key is gone.
  bool StandsAfterRecord(const std::uint8_t* record);
  // Puts the cursor on the entry of the record at address, every key part
  // as the record gives it: the entry Find(kEqual) lands on after
  // SetSearchKeyFromRecord(record), through the same nodes (the search
  // key is set as that call sets it).  False when the entry found is not
  // this record's, or none is; the path then stands where the search
  // ended.  For the delete of a record: most entries a descent meets share
  // every part but the last with the record's key, and those are told
  // apart by the last part alone.
  bool LocateRecordEntry(const std::uint8_t* record, TUdbAddr address);
  // The key against the current key over partCount parts: < 0 when key
  // sorts before it.
  int CompareCurrent(int partCount, const std::uint8_t* key) const;

  // --- changes (both keep Root; they update Depth) ---
  // Inserts the search key with the record address; the cursor ends on it.
  void Insert(TUdbAddr recordAddress);
  // Deletes the current key; the cursor ends on the key after it (or the
  // last key).
  void Delete();
  // Delete without finding the entry again: for a caller whose search of
  // this tree has just put the cursor on the entry, with no change to the
  // index since (by this tree or any other).  Not positioned on a key, it
  // is Delete.  reposition false: the cursor is left unpositioned (no
  // search for the key after it), for a caller that searches this tree
  // again before it walks it.  reposition true: where Delete leaves it; a
  // delete that left every node but the path's entries as they were keeps
  // the path (no search).
  void DeleteAtCursor(bool reposition = true);
  // The leaf entry of record at address: its key with the key length,
  // count 0 and the address, as Insert stores it (MaximumKeySize bytes).
  void MakeLeafEntry(const std::uint8_t* record, TUdbAddr address, std::uint8_t* entry) const;
  // Fills an empty tree (Depth 1, an empty root leaf) with count leaf
  // entries (MakeLeafEntry), each MaximumKeySize bytes, ascending (B1) in
  // one pass: leaves as full as a node may stand without splitting, the
  // entries spread evenly over the nodes of each level, the top level at
  // the root's address (B4).  Other nodes than inserts one by one would
  // make (those split leaves in half), with every invariant B1..B6; the
  // tree ends unpositioned.  False, with nothing written, when the entries
  // do not ascend or a node would hold fewer than two entries.  8581 when
  // the tree is not empty.
  bool LoadSorted(const std::uint8_t* entries, size_t count);
  bool AscendingIntegers(const std::uint8_t* entries, size_t count) const;

  // --- record numbers (1-based, in key order) ---
  std::uint32_t RecordCount();
  int CurrentRecNo() const;
  // The address of record n; the cursor does not move.  8581 outside
  // 1..RecordCount.
  TUdbAddr AddressOfRecNo(int n);

  // From the current key: forwards for modes 2..5, backwards for 0 and 1.
  // Mode 2 collects while the keys equal key in partCount parts; the others
  // collect up to and including the record at stopAddress (0: to the end).
  // Record numbers count from the current one; reverse reverses the list.
  // Follows the leaf chain; the cursor does not move.
  void ScanMatches(int partCount, const std::uint8_t* key, int mode, bool reverse,
                   TUdbAddr stopAddress, std::vector<TScanMatch>& list);
  // From the current entry, forwards or backwards along the leaf chain:
  // visit(entry) for each entry (its key, the record address in its last
  // four bytes) until visit returns false or the chain ends.  Each leaf is
  // read once and its link back checked (8451 "Leaf chain is broken"); no
  // path node is read.  The cursor does not move.
  void WalkEntries(bool forward, const std::function<bool(const std::uint8_t*)>& visit);
  // WalkEntries forwards, for a caller whose search of this tree has just
  // put the cursor where the walk starts, with no change to the index
  // since (by this tree or any other): the leaf that search read is walked
  // where the path holds it, not read again, and visit is called inline (a
  // filter's key range visits a few dozen entries of one leaf).  The leaves
  // after it are read and checked as WalkEntries reads them.  Before the
  // leaf after the search's own is read, ahead(key) is asked of that
  // leaf's first key as the path's internal nodes hold it (B2): false ends
  // the walk there, with that leaf unread (a range that ends with its leaf
  // reads no other).  ahead must answer as visit would, without its effect.
  // The later leaves are held in a node the thread shares among its trees:
  // neither callback may walk another tree.
  template <class Visit>
  void WalkFoundEntries(Visit&& visit) {
    WalkFoundEntries(visit, [](const std::uint8_t*) { return true; });
  }
  template <class Visit, class Ahead>
  void WalkFoundEntries(Visit&& visit, Ahead&& ahead);
  // The entries of the cursor's leaf and the cursor among them (both 0
  // when the cursor is on no key): how many a walk from it meets in that leaf.
  struct TLeafPlace {
    int entries = 0;
    int cursor = 0;
  };
  TLeafPlace FoundLeafPlace() const {
    return KeyValid() ? TLeafPlace{Leaf().EntryCount(), Leaf().Cursor()} : TLeafPlace{};
  }
  // Up to count entries into buffer, in key order: direction 1 ending at
  // the cursor, 3 centred on it (both inside the current leaf), otherwise
  // starting at it; direction 2 goes on into the leaves after the current
  // one.  Each item gets the key, the record address and its number.  The
  // cursor does not move.
  void ReadAhead(int direction, int count, TReadAheadBuffer& buffer);

  // Forgets every cached node: the next access reads from the file.  Also
  // ends the refusal after a failed change (call it after the rollback).
  void ResetNodes();
  // A change failed part-way; every operation raises 8581 until ResetNodes.
  bool Failed() const { return failed_; }

  // Walks the whole tree and checks B1..B6; 8451 on the first fault.
  void CheckStructureForTest();
  // Benchmark hook: false leaves out the check of every node read on a
  // path against its parent's count (on by default).
  static void SetParentCountCheck(bool on) { parentCountCheck_ = on; }
  // Test hook: false makes every rebalancing of a leaf read its sibling,
  // even where the parent's count shows that nothing would move.
  static void SetSiblingSizeFromParent(bool on) { siblingSizeFromParent_ = on; }

 private:
  enum class TBound { Lower, Upper };
  // The cursor stands on an entry of a path no change has left.
  bool StandsOnEntry() const;
  // The record's key (all parts) against the entry the cursor stands on.
  int CompareRecordToCurrent(const std::uint8_t* record);
  struct TEntryRef {
    TUdbAddr address = 0;
  };

  std::uint32_t RootAddress() const { return *root_; }
  int TreeDepth() const { return static_cast<int>(*depth_); }
  void CheckReady(const char* location) const;
  void CheckDepth() const;
  int PartCountFor(const TSearchModifier& modifier) const;
  void PrepareSearchKey(const TKeyModifiers* modifiers);

  // -- search phases --
  void ResizePath();
  void ReadLevel(int level, TUdbAddr address);
  // Narrows [lo, hi), where the answer lies (the first entry that the bound
  // does not pass: B1 puts the entries it passes first), by the answer a
  // node's landing hint expects: the entries on both sides of it are probed,
  // each probe narrowing the range as a step of the bisection would, so a
  // right hint leaves the answer alone in the range and a wrong one costs
  // those two probes at most.  landing := the comparison with an entry
  // probed that the bound does not pass (the range's new end).
  void NarrowToHint(const TNode& node, int partCount, TBound bound, int expected, int& lo, int& hi, int& landing) const;
  // tryLast: the last entry is compared first, and decides alone when the
  // bound lies beyond it (a run of keys added in ascending order).
  int ChildFor(const TNode& node, int partCount, TBound bound, bool tryLast = false) const;
  template <bool kHinted>
  int ChildForIn(const TNode& node, int partCount, TBound bound, bool tryLast) const;
  // landing := the search key's comparison with the entry at the position
  // returned when the search compared them, else kNotCompared.
  static constexpr int kNotCompared = 2;
  int LeafPosition(const TNode& node, int partCount, TBound bound, bool tryLast, int& landing) const;
  template <bool kHinted>
  int LeafPositionIn(const TNode& node, int partCount, TBound bound, bool tryLast, int& landing) const;
  // stepToBound: when the bound lies past the leaf reached, move the path
  // to the next leaf's first entry (searches); false leaves the cursor past
  // the leaf's last entry (where an insert appends).
  int Descend(int partCount, TBound bound, bool stepToBound = true);
  bool StepLeaf(int direction);
  // A walk crossed from the leaf it left at key before (8451 when the
  // leaf reached does not lie beyond it in direction).
  void CheckCrossing(const std::uint8_t* before, int direction);
  // The pool of checked nodes (see pool_).
  size_t PoolIndexOf(TUdbAddr address);
  void TakeFromPool(int level, TUdbAddr address);
  void ReadWorkNode(TUdbAddr address);
  void DropFromPool(TUdbAddr address);
  void DropPoolNode(size_t i);  // the pooled node at i is forgotten
  void ForgetPool();
  void ForgetNodes();
  template <class Fn>
  void Changing(Fn&& change);
  TNode& Leaf() { return *path_.back(); }
  const TNode& Leaf() const { return *path_.back(); }
  void MarkPositioned();

  // -- insert phases --
  // Puts the path where Descend(0, Lower, false) would for the search key
  // when the last descent was that one for the same key bytes (a check for
  // the key just before, say) and nothing moved the path since; false when
  // it cannot.
  bool TakeOverDescent();
  // True (the path set where a descent for key would land) when the path
  // stands on the index's very last entry and key sorts above it: keys
  // given in rising order (record IDs) go after it without a descent.
  bool StandsAtEndFor(const std::uint8_t* key);
  bool InsertIntoLevels(const std::uint8_t* key);
  TUdbAddr SplitOff(TNode& node, std::vector<std::uint8_t>& entryForParent);
  void SplitRoot();
  void RewriteParentEntry(TNode& parent, int entry, const TNode& child);

  // -- delete phases --
  void LocateEntry(const std::uint8_t* key);
  // The search key's last part, read once for a search that compares it
  // with many entries.  offset: where it starts (every part before it
  // present or not as the key says), or 0 when it is not of a fixed size
  // (a string): then no entry is told apart by it alone.
  struct TLastPart {
    int offset = 0;
    TFieldType type = ftUnknown;
    bool descending = false;
    bool present = false;  // the search key holds a value there
    // Read once with the rest: the entries' full length, the bytes before
    // the part (from the presence bitmap on), and for a present integer
    // part (a record id) the search key's value.
    int keySize = 0;
    std::size_t prefix = 0;
    bool integer = false;
    std::int32_t value = 0;
  };
  TLastPart LastPart() const;
  // <0, 0, >0 as the search key sorts before, with or after entry over
  // every part, as optimized_.CompareToOptimizedKey(layout_, 0, entry)
  // gives it: an entry whose bytes up to the last part are the search
  // key's is compared on the last part alone.
  int CompareSearchKeyTo(const std::uint8_t* entry, const TLastPart& last) const;
  void DeleteFromLevels();
  void RebalanceLevel(int level);
  // After the path's leaf merged with or traded entries with its sibling
  // (onRight: the sibling follows it): its cursor, which stood at entry
  // cursor of entries, goes where that entry (or the end) now is, or the
  // tree counts as reshaped when that entry went to the sibling.
  void FollowLeafCursor(TNode& leaf, bool onRight, int entries, int cursor);
  void RemoveEmptyNode(int level);
  void CollapseRoot();
  void RepositionAfterChange(const std::uint8_t* key, bool exactEntry);

  TUdbAddr NewNodeAddress();
  void CheckStructure(TUdbAddr address, int level, const std::uint8_t* expectedFirst,
                      std::uint32_t expectedCount, std::vector<TUdbAddr>& leaves);
  // RecordMatchesEntry's other way: the record's key built and compared.
  bool RecordCollatesAsEntry(const std::uint8_t* record, const std::uint8_t* entryKey);

  TBaseIOInterface* io_ = nullptr;
  int nodeSize_ = udbnode::kDefaultNodeSize;
  std::uint32_t* root_ = nullptr;
  std::uint32_t* depth_ = nullptr;
  int keyPartCount_ = 0;  // of the last SetKeyFields
  std::exception_ptr layoutError_;  // what making the layout raised
  int definedKeySize_ = 0;
  TKeyLayout layout_;
  TKeySortFunction sort_ = nullptr;
  bool open_ = false;

  std::vector<std::unique_ptr<TNode>> path_;
  std::vector<std::unique_ptr<TNode>> spareRooms_;  // see TakeNodeRooms
  // A node room for this tree (its own spare, one a former tree of this
  // thread left, or a new one), at no address; its bytes are to be read
  // over or cleared before use.
  std::unique_ptr<TNode> TakeNodeRoom();
  // The thread's store of rooms a destroyed tree left (a few).
  std::unique_ptr<TNode> TakeKeptNodeRoom();
  static void KeepNodeRooms(std::vector<std::unique_ptr<TNode>>& rooms) noexcept;
  // The path's nodes go to the spare rooms, forgotten.
  void SparePath();
  // Nodes a descent left, read and checked before, for the descents that
  // come back to them (appends in several places of the key order, a look
  // at the last key between them): a level that needs one of them takes it
  // instead of reading and checking its bytes again.  Pool and path never
  // hold the same address; every pooled node holds the bytes the file will
  // have, since a node changes only on the path, where it is written at
  // once.  A node written by other means (a leaf link rewritten in place,
  // a new node at an address freed before) leaves the pool, a delete
  // empties it, and so does everything that forgets the path (another
  // connection's or cursor's change, a failed change, a rollback).
  static constexpr size_t kPoolNodes = 64;
  std::vector<std::unique_ptr<TNode>> pool_;
  // The address of each pooled node (0: forgotten), beside the nodes: a
  // level's search for its node reads one short array, not every node.
  std::vector<TUdbAddr> poolAddress_;
  // The pooled nodes in the order of their last use, as a ring of their
  // indexes: from poolNewest_, the last used, poolNext_ leads to ever
  // older ones and from the oldest back to the newest, so the oldest, which
  // leaves first, is poolPrev_[poolNewest_].  A forgotten node moves there
  // at once.  Each use moves one node, so a miss finds the node to give up
  // without looking at the others.
  std::vector<std::uint8_t> poolPrev_, poolNext_;
  std::uint8_t poolNewest_ = 0;
  static_assert(kPoolNodes <= 256, "pool indexes are bytes");
  // Node i becomes the last used (newest) or the first to leave (oldest).
  void PoolMakeNewest(size_t i);
  void PoolMakeOldest(size_t i);
  void PoolClear();
  TNode work_;  // made by its first use, WorkNode()
  TNode& WorkNode();
  // The leaf after from along the chain, read into the thread's walk node
  // and checked as WalkEntries checks it (8451), after visited entries;
  // null at the chain's end.
  const TNode* NextWalkLeaf(const TNode& from, std::uint32_t visited);
  // The first key of the leaf after the path's leaf, as the deepest
  // internal node of the path with an entry after its cursor holds it
  // (B2: that entry's child starts with that leaf); null when none has one.
  const std::uint8_t* NextLeafFirstKey() const;
  // The landing of the last descent on all parts of an unmodified search
  // key, lower bound, before any step to the next leaf: key bytes, node
  // address and cursor per level.  A step keeps the leaf it left in
  // steppedFrom_.  Valid until anything moves the path or changes a node.
  struct TDescentMemo {
    bool valid = false;
    bool stepped = false;
    std::vector<std::uint8_t> key;
    std::vector<TUdbAddr> addresses;
    std::vector<int> cursors;
  } memo_;
  std::unique_ptr<TNode> steppedFrom_;
  // The last descent went down the right edge to the end of the last leaf:
  // the next one tries the last entries first (see ChildFor).  A hint only.
  bool descentAtEnd_ = false;
  std::vector<std::uint8_t> stepKey_;  // the key a walk leaves a leaf from
  std::vector<std::uint8_t> recordKey_;
  std::vector<std::uint8_t> searchKey_;
  std::vector<std::uint8_t> insertKey_;
  std::vector<std::uint8_t> workKey_;
  // The key a delete took its entry from, for the placing after it: kept
  // from one delete to the next, so a run of deletes allocates nothing.
  std::vector<std::uint8_t> deletedKey_;
  // A new node's first bytes (all zero), kept: a split takes no allocation.
  std::vector<std::uint8_t> zeroNode_;
  std::vector<std::uint8_t> pendingEntry_;  // a split node's entry for the level above
  TKeyModifiers modifiers_;
  bool hasModifiers_ = false;
  TOptimizedSearchKey optimized_;
  bool positioned_ = false;
  bool keyValid_ = false;
  bool failed_ = false;
  // The last DeleteFromLevels changed more than the path's entries in a way
  // the path's cursors do not follow: a merge or a move between siblings
  // above the leaves, a leaf's next key moved into its sibling, a node
  // removed, the root collapsed.  A leaf that merged or traded entries with
  // its sibling keeps its cursor on the key after the deleted one
  // (FollowLeafCursor), and the path stands.
  bool reshaped_ = false;
  static inline bool parentCountCheck_ = true;
  static inline bool siblingSizeFromParent_ = true;
};

template <class Visit, class Ahead>
void TBTree::WalkFoundEntries(Visit&& visit, Ahead&& ahead) {
  CheckReady("TBTree.WalkEntries");
  if (!KeyValid()) return;
  const TNode* node = &Leaf();
  int pos = node->Cursor();
  std::uint32_t visited = 0;
  for (;;) {
    // pos lies within the entries: the search's cursor (KeyValid) or 0 of
    // a leaf checked not empty.
    const int count = node->EntryCount();
    for (; pos < count; ++pos) {
      ++visited;
      if (!visit(node->EntryAt(pos))) return;
    }
    if (node == &Leaf()) {
      const std::uint8_t* first = NextLeafFirstKey();
      if (first != nullptr && !ahead(first)) return;
    }
    node = NextWalkLeaf(*node, visited);
    if (node == nullptr) return;
    pos = 0;
  }
}
