// TWSEBufferedStream: a write-only stream that gathers small writes (one
// worksheet record, one CSV cell) into a buffer and hands the target
// stream whole blocks.  Nothing reaches the target until the buffer fills
// or Flush is called; the destructor does not flush, so a failed export
// writes nothing more.  export/; calls platform/core.
//
// The buffer is a plain block with a fill mark, so that a record of a few
// bytes costs one copy: a worksheet is about twenty bytes a cell, ten
// million cells for a 100,000-row pay sheet.
#pragma once

#include <cstring>
#include <memory>

#include "platform/core/Streams.h"

class TWSEBufferedStream : public TStream {
 public:
  explicit TWSEBufferedStream(TStream& target, int bufferSize = 64 * 1024)
      : target_(target),
        capacity_(static_cast<size_t>(bufferSize > 0 ? bufferSize : 1)),
        buffer_(std::make_unique<char[]>(capacity_)) {}

  int Read(void*, int) override { return 0; }
  int Write(const void* data, int count) override {
    if (count <= 0) return 0;
    Put(data, static_cast<size_t>(count));
    return count;
  }
  // Write without the virtual call, for the writers that know the stream.
  void Put(const void* data, size_t count) {
    if (used_ + count > capacity_) Flush();
    if (count >= capacity_) {
      target_.WriteBuffer(data, static_cast<int>(count));
      return;
    }
    std::memcpy(buffer_.get() + used_, data, count);
    used_ += count;
  }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    Flush();
    return target_.Seek(offset, origin);
  }
  // Writes the gathered bytes; raises EWriteError when the target cannot.
  void Flush() {
    if (used_ == 0) return;
    target_.WriteBuffer(buffer_.get(), static_cast<int>(used_));
    used_ = 0;
  }

 private:
  TStream& target_;
  size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
};
