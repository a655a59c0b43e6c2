// TMemFileSystem: see MemFileSystem.h.
#include "MemFileSystem.h"

#include <algorithm>
#include <cstring>

namespace {

// A handle onto one TMemFileData shared with the file system's map: writes change current, Flush
// copies current into durable, and the open count and exclusive flag it keeps are what Open
// checks. After Close drops the shared data, every call reports "closed".
class TMemFileIO : public TUdbFileIO {
 public:
  TMemFileIO(TMemFileSystem& fs, std::shared_ptr<TMemFileData> data, bool write, bool exclusive)
      : fs_(fs), data_(std::move(data)), write_(write), exclusive_(exclusive) {
    ++data_->openCount;
    if (exclusive_) data_->exclusive = true;
  }
  ~TMemFileIO() override { Close(); }

  // A read at or past the end returns 0, and one crossing the end is cut short: with 10 bytes,
  // offset 8 and count 5, n is 2. Every read is counted, even one returning 0.
  std::int64_t ReadAt(std::int64_t offset, void* buffer, std::int64_t count) override {
    if (!data_) return Fail("closed");
    fs_.CountRead();
    const auto& bytes = data_->current;
    if (offset >= static_cast<std::int64_t>(bytes.size())) return 0;
    std::int64_t n = std::min<std::int64_t>(count, static_cast<std::int64_t>(bytes.size()) - offset);
    std::memcpy(buffer, bytes.data() + offset, static_cast<size_t>(n));
    return n;
  }

  // The injected-failure budget is charged before any byte changes, so a failed write leaves
  // current as it was. Writing past the end grows current with zeros: size 4, offset 10, count 2
  // gives size 12 with bytes 4 to 9 zero.
  std::int64_t WriteAt(std::int64_t offset, const void* buffer, std::int64_t count) override {
    if (!data_) return Fail("closed");
    if (!write_) return Fail("Bad file descriptor");
    if (!fs_.ConsumeWrite()) return Fail("Input/output error (injected)");
    auto& bytes = data_->current;
    if (static_cast<std::int64_t>(bytes.size()) < offset + count) bytes.resize(static_cast<size_t>(offset + count), 0);
    std::memcpy(bytes.data() + offset, buffer, static_cast<size_t>(count));
    return count;
  }

  std::int64_t Size() override {
    if (!data_) return Fail("closed");
    return static_cast<std::int64_t>(data_->current.size());
  }

  bool SetSize(std::int64_t size) override {
    // Fail returns -1, so comparing it with 0 gives false: the bool methods report failure and
    // still record the error text.
    if (!data_ || !write_) return Fail("Bad file descriptor") == 0;
    data_->current.resize(static_cast<size_t>(size), 0);
    return true;
  }

  bool Flush() override {
    if (!data_) return Fail("closed") == 0;
    if (!fs_.ConsumeFlush()) return Fail("Input/output error (injected flush)") == 0;
    // Only this copy makes bytes outlive Crash; later writes change current alone until the next
    // flush.
    data_->durable = data_->current;
    return true;
  }

  void StartWriteBack(std::int64_t offset, std::int64_t count) override {
    // Only records the range in order for the tests; no bytes move.
    if (data_) data_->writeBacks.emplace_back(offset, count);
  }

  void Close() override {
    // Closing twice is harmless, since data_ is null after the first close.
    if (!data_) return;
    --data_->openCount;
    if (exclusive_) data_->exclusive = false;
    data_.reset();
  }

  AnsiString ErrorText() const override { return error_; }

  bool LinkAs(const AnsiString& path) override {
    if (!data_) return Fail("closed") == 0;
    // The name then shares this same data, so writes through the handle show under it; a taken
    // name gives false with "File exists".
    return fs_.Link(path, data_) || Fail("File exists") == 0;
  }

 private:
  std::int64_t Fail(const char* why) {
    error_ = why;
    return -1;
  }

  TMemFileSystem& fs_;
  std::shared_ptr<TMemFileData> data_;
  bool write_;
  bool exclusive_;
  AnsiString error_;
};

}  // namespace

std::unique_ptr<TUdbFileIO> TMemFileSystem::Open(const AnsiString& path, const TUdbOpenMode& mode,
                                                 AnsiString& errorText) {
  auto it = files_.find(path);
  if (it == files_.end()) {
    errorText = "No such file or directory";
    return nullptr;
  }
  auto& data = it->second;
  if (mode.write && data->readOnly) {
    errorText = "Permission denied";
    return nullptr;
  }
  // A file held exclusively refuses every open, and an exclusive open is refused while any handle
  // is open.
  if (data->exclusive || (mode.exclusive && data->openCount > 0)) {
    errorText = "The file is in use by another connection";
    return nullptr;
  }
  return std::make_unique<TMemFileIO>(*this, data, mode.write, mode.exclusive);
}

std::unique_ptr<TUdbFileIO> TMemFileSystem::Create(const AnsiString& path, AnsiString& errorText) {
  // An existing path keeps its TMemFileData, so open handles see it emptied while durable stays,
  // and a Crash brings the flushed bytes back.
  auto& data = files_[path];
  if (!data) data = std::make_shared<TMemFileData>();
  data->current.clear();
  return std::make_unique<TMemFileIO>(*this, data, true, false);
}

std::unique_ptr<TUdbFileIO> TMemFileSystem::CreateUnnamed(const AnsiString& path, AnsiString& errorText) {
  (void)path;
  if (!unnamedFiles_) {
    errorText = "Operation not supported";
    return nullptr;
  }
  // The data sits in no map entry, so Crash never touches it and it vanishes with its last handle
  // unless LinkAs named it.
  return std::make_unique<TMemFileIO>(*this, std::make_shared<TMemFileData>(), true, false);
}

bool TMemFileSystem::Link(const AnsiString& path, const std::shared_ptr<TMemFileData>& data) {
  return files_.emplace(path, data).second;
}

bool TMemFileSystem::IsReadOnly(const AnsiString& path) {
  auto it = files_.find(path);
  return it != files_.end() && it->second->readOnly;
}

std::vector<std::uint8_t>& TMemFileSystem::Bytes(const AnsiString& path) { return Data(path)->current; }

std::shared_ptr<TMemFileData> TMemFileSystem::Data(const AnsiString& path) {
  auto& data = files_[path];
  if (!data) data = std::make_shared<TMemFileData>();
  return data;
}

void TMemFileSystem::Crash() {
  // Only files reachable by name are rolled back.
  for (auto& [path, data] : files_) data->current = data->durable;
}

// With writesLeft_ at n, n writes pass and the next fails once: n = 2 fails the third, then -1
// lets all later ones pass. The failed write is counted too.
bool TMemFileSystem::ConsumeWrite() {
  ++writes_;
  if (writesLeft_ < 0) return true;
  if (writesLeft_ == 0) {
    writesLeft_ = -1;  // one failure; a retry succeeds
    return false;
  }
  --writesLeft_;
  return true;
}

bool TMemFileSystem::ConsumeFlush() {
  ++flushes_;
  if (flushesLeft_ < 0) return true;
  if (flushesLeft_ == 0) {
    flushesLeft_ = -1;
    return false;
  }
  --flushesLeft_;
  return true;
}

bool TMemFileSystem::Rename(const AnsiString& from, const AnsiString& to) {
  auto it = files_.find(from);
  if (it == files_.end()) return false;
  std::shared_ptr<TMemFileData> data = it->second;
  files_.erase(it);
  // A file already named `to` is replaced; handles open on it keep its data, but no name reaches
  // it again.
  files_[to] = data;
  return true;
}
