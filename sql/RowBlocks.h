// TRowBlocks: fixed-size rows of a memory result or sort list, carved from
// large blocks.  sql/; standard library only.
//
// One allocation per row would cost more than filling the row.  A row
// taken is zeroed and stays where it is until Clear, which gives back every
// block at once (a row dropped before that keeps its room).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

class TRowBlocks {
 public:
  char* Take(std::size_t size) {
    if (blocks_.empty() || used_ + size > blockSize_) {
      blockSize_ = std::max<std::size_t>(size, kBlockSize);
      // Not cleared as a whole: each row is cleared as it is taken, so a
      // short list clears its rows only, not the whole block.
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockSize_));
      used_ = 0;
    }
    char* row = blocks_.back().get() + used_;
    std::memset(row, 0, size);
    used_ += size;
    return row;
  }
  void Clear() {
    blocks_.clear();
    used_ = blockSize_ = 0;
  }

 private:
  static constexpr std::size_t kBlockSize = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = 0;
  std::size_t blockSize_ = 0;
};
