// TCacheBlockMgr: see CacheBlockMgr.h.
#include "Udb/page/CacheBlockMgr.h"

#include <algorithm>
#include <cstring>

#include "Udb/page/PageChunks.h"
#include "Udb/UdbErrors.h"

void TCacheBlockMgr::Start(int pageSize) {
  if (!OnReadFile) UdbDatabaseError(udberr::kInvalidProcedure, "TCacheBlockMgr.Open", "ReadIO");
  if (!OnWriteFile) UdbDatabaseError(udberr::kInvalidProcedure, "TCacheBlockMgr.Open", "WriteIO");
  if (pageSize <= 0) UdbDatabaseError(udberr::kInternal, "TCacheBlock.Open", "Object not initialized");
  blocks_.clear();
  pageSize_ = pageSize;
  inTransaction_ = true;
}

// The spare list is used first. Otherwise a node is built in a one-entry map and extracted from
// it, because a node handle can only come out of a map. The key of an extracted node may be
// changed since it belongs to no map.
TCacheBlockMgr::TBlocks::node_type TCacheBlockMgr::TakeNode(TUdbAddr page) {
  TBlocks::node_type node;
  if (!spare_.empty()) {
    node = std::move(spare_.back());
    spare_.pop_back();
    node.key() = page;
  } else {
    TBlocks one;
    one.emplace(page, TBlock{});
    node = one.extract(one.begin());
  }
  // The resize also fits a spare made under an earlier page size; a reused buffer keeps its old
  // bytes.
  node.mapped().data.resize(static_cast<size_t>(pageSize_));
  return node;
}

void TCacheBlockMgr::Release(TBlocks::iterator it) {
  if (spare_.size() < kSpareBlocks)
    spare_.push_back(blocks_.extract(it));
  else
    blocks_.erase(it);
}

// Any read count below zero counts as zero. Example: pageSize 4096, the file holds 1000 bytes of
// the page, so got = 1000, bytes 1000..4095 are zeroed and length = 1000.
TCacheBlockMgr::TBlock& TCacheBlockMgr::Load(TUdbAddr page) {
  auto it = blocks_.find(page);
  if (it != blocks_.end()) return it->second;
  TBlocks::node_type node = TakeNode(page);
  TBlock& block = node.mapped();
  // Past what the file holds the page reads as zeros, whatever the buffer
  // held before.
  std::int64_t got = std::max<std::int64_t>(OnReadFile(page, block.data.data(), pageSize_), 0);
  std::fill(block.data.begin() + got, block.data.end(), std::uint8_t{0});
  block.length = static_cast<int>(got);
  // The key was just found absent, so the insert succeeds and position points at the new block.
  return blocks_.insert(std::move(node)).position->second;
}

// A held page is read from its image, but only within its length, the bytes the file will have. A
// page that is not held is read straight from the file and is not added to the held images. A
// short read in either case calls OnReadBeyondEnd, then raises 9217 if that callback returned or
// is unset.
void TCacheBlockMgr::Read(TUdbAddr address, void* buffer, int length) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  ForEachPageChunk(address, length, pageSize_, [&](TUdbAddr page, int offset, int chunk, int done) {
    auto it = blocks_.find(page);
    if (it != blocks_.end()) {
      if (offset + chunk > it->second.length) {
        if (OnReadBeyondEnd) OnReadBeyondEnd(page + static_cast<TUdbAddr>(offset));
        UdbDatabaseError(udberr::kReadFailure, "TCacheBlockMgr.ReadBlock", "Unable to complete file read operation");
      }
      std::memcpy(out + done, it->second.data.data() + offset, static_cast<size_t>(chunk));
    } else if (OnReadFile(page + static_cast<TUdbAddr>(offset), out + done, chunk) != chunk) {
      if (OnReadBeyondEnd) OnReadBeyondEnd(page + static_cast<TUdbAddr>(offset));
      UdbDatabaseError(udberr::kReadFailure, "TUdbFile.InternalRead", "Unable to complete file read operation");
    }
  });
}

// Example: a held image of length 1000 takes 100 bytes at offset 2000, so length becomes 2100;
// bytes 1000..1999 stay the zeros Load wrote.
void TCacheBlockMgr::Write(TUdbAddr address, const void* buffer, int length) {
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  ForEachPageChunk(address, length, pageSize_, [&](TUdbAddr page, int offset, int chunk, int done) {
    TBlock& block = Load(page);
    std::memcpy(block.data.data() + offset, in + done, static_cast<size_t>(chunk));
    block.length = std::max(block.length, offset + chunk);
  });
}

void TCacheBlockMgr::PutPage(TUdbAddr page, const void* data) {
  auto it = blocks_.find(page);
  if (it == blocks_.end()) it = blocks_.insert(TakeNode(page)).position;
  TBlock& block = it->second;
  // A block put back by RestoreBlock holds whatever vector it was given, so its size is set again
  // before the copy.
  block.data.resize(static_cast<size_t>(pageSize_));
  std::memcpy(block.data.data(), data, static_cast<size_t>(pageSize_));
  block.length = pageSize_;
}

void TCacheBlockMgr::DropPage(TUdbAddr page) {
  auto it = blocks_.find(page);
  if (it != blocks_.end()) Release(it);
}

// Copies pageSize bytes, so the image must already be page-sized.
bool TCacheBlockMgr::CopyPage(TUdbAddr page, void* out) const {
  auto it = blocks_.find(page);
  if (it == blocks_.end()) return false;
  std::memcpy(out, it->second.data.data(), static_cast<size_t>(pageSize_));
  return true;
}

void TCacheBlockMgr::RestoreBlock(TUdbAddr page, std::vector<std::uint8_t> data, int length) {
  // The [] operator makes the entry when it is missing, outside the spare pool.
  TBlock& block = blocks_[page];
  block.data = std::move(data);
  block.length = length;
}

std::vector<TUdbAddr> TCacheBlockMgr::HeldPages() const {
  std::vector<TUdbAddr> pages;
  AppendHeldPages(pages);
  return pages;
}

void TCacheBlockMgr::AppendHeldPages(std::vector<TUdbAddr>& pages) const {
  pages.reserve(pages.size() + blocks_.size());
  for (const auto& [page, block] : blocks_) pages.push_back(page);
}

// Map order writes pages by ascending address. Each image is released only after its write
// returns, so a throwing OnWriteFile leaves that page and later ones held and inTransaction_ true.
// Only length bytes are written, so a short page stays short in the file.
void TCacheBlockMgr::Commit() {
  if (!inTransaction_) UdbDatabaseError(udberr::kNoTransaction, "TCacheBlockMgr.Commit");
  while (!blocks_.empty()) {
    auto it = blocks_.begin();
    OnWriteFile(it->first, it->second.data.data(), it->second.length);
    Release(it);
  }
  inTransaction_ = false;
}

void TCacheBlockMgr::WriteAll() {
  if (!inTransaction_) UdbDatabaseError(udberr::kNoTransaction, "TCacheBlockMgr.WriteAll");
  while (!blocks_.empty()) {
    auto it = blocks_.begin();
    OnWriteFile(it->first, it->second.data.data(), it->second.length);
    Release(it);
  }
}

void TCacheBlockMgr::Rollback() {
  if (!inTransaction_) UdbDatabaseError(udberr::kNoTransaction, "TCacheBlockMgr.Rollback");
  Clear();
}

// Unlike Rollback, Clear needs no open transaction, and the spare nodes survive it.
void TCacheBlockMgr::Clear() {
  blocks_.clear();
  inTransaction_ = false;
}
