// The rollback journal: see UdbJournal.h.
#include "Udb/page/UdbJournal.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>

#include "Udb/cipher/Crc32.h"
#include "Udb/DBLogger.h"
#include "Udb/UdbErrors.h"
#include "platform/core/Files.h"

using namespace udbfmt;

AnsiString UdbSideFileName(const AnsiString& databaseFileName, const char* ext) {
  if (databaseFileName.LowerCase().Pos(".udb") > 0) return ChangeFileExt(databaseFileName, ext);
  // Only the file name's own first '.' becomes '_': a dot in a directory
  // name must not move the file into another directory.
  AnsiString name = ExtractFileName(databaseFileName);
  size_t dot = name.find('.');
  if (dot != AnsiString::npos) name[dot] = '_';
  name += ExtractFileExt(databaseFileName);
  return ChangeFileExt(ExtractFilePath(databaseFileName) + name, ext);
}

AnsiString JournalFileNameFor(const AnsiString& databaseFileName) {
  return UdbSideFileName(databaseFileName, ".jnl");
}

AnsiString JournalRefusalText(const AnsiString& databaseFileName, const AnsiString& journalName,
                              const AnsiString& why) {
  return "The database file " + databaseFileName + " must first be restored from the journal " + journalName +
         " left by a save that was cut short, and this connection cannot restore it (" + why +
         "): open the database once with a connection that may write it";
}

namespace {

std::uint32_t NewSalt() {
  static std::mt19937 generator{std::random_device{}()};
  return static_cast<std::uint32_t>(generator());
}

std::uint32_t RecordCrc(std::uint32_t salt, TUdbAddr address, const std::uint8_t* page, int pageSize) {
  std::uint8_t head[8];
  PutU32(head, salt);
  PutU32(head + 4, address);
  return Crc32Extend(Crc32(head, sizeof head), page, static_cast<size_t>(pageSize));
}

int SectorSize(int pageSize) { return std::min(pageSize, udbjnl::kSectorSize); }
int SectorsPerPage(int pageSize) { return pageSize / SectorSize(pageSize); }
// A seal: the page address, then one CRC per sector.
size_t SealSize(int pageSize) {
  return udbjnl::kSealSectorCrcs + 4 * static_cast<size_t>(SectorsPerPage(pageSize));
}

void PutSectorCrcs(std::uint8_t* out, const std::uint8_t* page, int pageSize) {
  const int sector = SectorSize(pageSize);
  for (int i = 0; i < SectorsPerPage(pageSize); ++i)
    PutU32(out + 4 * i, Crc32(page + static_cast<size_t>(i) * sector, static_cast<size_t>(sector)));
}

// A page (P bytes, zeros past the end of the file), or false on a read error.
bool ReadPage(TUdbFileIO& database, TUdbAddr page, std::uint8_t* out, int pageSize) {
  std::memset(out, 0, static_cast<size_t>(pageSize));
  return database.ReadAt(page, out, pageSize) >= 0;
}

[[noreturn]] void JournalFailure(const char* location, const AnsiString& what, const AnsiString& why) {
  UdbDatabaseError(udberr::kSystemFileIO, location, what + (why.empty() ? AnsiString() : ": " + why));
}

}  // namespace

bool UdbJournalIdentity(TUdbFileIO& database, std::uint32_t& identity) {
  using namespace udbjnl;
  // One read from the file's start to the security header's end (asked at
  // every commit); bytes past the end of a short file stay zero.
  std::uint8_t head[kIdentitySecurityOffset + kIdentitySecuritySize] = {};
  if (database.ReadAt(0, head, sizeof head) < 0) return false;
  std::uint8_t bytes[kIdentityHeader + kIdentitySecuritySize];
  std::memcpy(bytes, head, kIdentityHeader);
  std::memcpy(bytes + kIdentityHeader, head + kIdentitySecurityOffset, kIdentitySecuritySize);
  identity = Crc32(bytes, sizeof bytes);
  return true;
}

TUdbJournalWriter::~TUdbJournalWriter() { Abandon(); }

void TUdbJournalWriter::Begin(TUdbFileSystem& fs, const AnsiString& journalName, TUdbFileIO& database, int pageSize,
                              TUdbFlushPolicy policy) {
  const char* loc = "TUdbFile.WriteJournal";
  const bool early = early_ && fs_ == &fs && database_ == &database && pageSize_ == pageSize && name_ == journalName;
  if (!early) Abandon();
  const std::int64_t size = database.Size();
  if (size < 0) JournalFailure(loc, "Unable to read the file size", database.ErrorText());
  std::uint32_t identity = 0;
  if (!UdbJournalIdentity(database, identity))
    UdbDatabaseError(udberr::kReadFailure, loc, "Unable to read the file's headers for the journal: " + database.ErrorText());
  if (early && size == oldSize_) {
    // The pages saved early are the file's as it is: their records stand,
    // in the unnamed file and the batch kept, or in the batch alone (then
    // the journal is made now, as below).
    if (!journal_) {
      AnsiString error;
      std::unique_ptr<TUdbFileIO> journal = fs.CreateAsSpelled(journalName, error);
      if (!journal) JournalFailure(loc, "Unable to create the journal " + journalName, error);
      journal_ = std::move(journal);
    }
    policy_ = policy;
    identity_ = identity;
    early_ = false;
    return;
  }
  if (early) Abandon();  // not the file the pages were saved from
  AnsiString error;
  std::unique_ptr<TUdbFileIO> journal = fs.CreateAsSpelled(journalName, error);
  if (!journal) JournalFailure(loc, "Unable to create the journal " + journalName, error);
  StartRecords(fs, journalName, database, pageSize, policy, size);
  journal_ = std::move(journal);
  identity_ = identity;
}

void TUdbJournalWriter::StartRecords(TUdbFileSystem& fs, const AnsiString& journalName, TUdbFileIO& database,
                                     int pageSize, TUdbFlushPolicy policy, std::int64_t size) {
  fs_ = &fs;
  name_ = journalName;
  database_ = &database;
  pageSize_ = pageSize;
  policy_ = policy;
  oldSize_ = size;
  newSize_ = size;
  identity_ = 0;
  salt_ = NewSalt();
  count_ = 0;
  written_ = 0;
  buffered_ = 0;
  journalled_.clear();
  seals_.clear();
  created_ = false;
  unnamed_ = false;
}

bool TUdbJournalWriter::SaveEarly(TUdbFileSystem& fs, const AnsiString& journalName, TUdbFileIO& database,
                                  int pageSize, TUdbFlushPolicy policy, TUdbAddr page, const std::uint8_t* bytes) {
  if (!journal_ && !early_) {
    const std::int64_t size = database.Size();
    if (size < 0) return false;
    StartRecords(fs, journalName, database, pageSize, policy, size);  // the identity is taken by Begin
    early_ = true;
  }
  if (!early_) return false;
  if (std::int64_t(page) + pageSize_ > oldSize_ || Journalled(page)) return true;
  if (buffered_ >= kBatch) {
    // The batch is full: it goes to a file of its own, made now (a
    // transaction of a few pages never makes one before its commit).
    if (!journal_) {
      AnsiString error;
      std::unique_ptr<TUdbFileIO> file = fs_->CreateUnnamed(name_, error);
      if (!file) return false;  // the records kept stand; the commit saves the rest
      journal_ = std::move(file);
      unnamed_ = true;
    }
    WriteBuffered(false);
  }
  std::uint8_t* record = NewRecords(1);
  PutU32(record + udbjnl::kRecAddress, page);
  std::memcpy(record + udbjnl::kRecordHead, bytes, static_cast<size_t>(pageSize_));
  PutU32(record + udbjnl::kRecCrc, RecordCrc(salt_, page, record + udbjnl::kRecordHead, pageSize_));
  ++count_;
  if (journalled_.empty()) journalled_.resize(static_cast<std::size_t>((oldSize_ + pageSize_ - 1) / pageSize_));
  journalled_[page / static_cast<std::uint32_t>(pageSize_)] = true;
  return true;
}

void TUdbJournalWriter::Name() {
  const char* loc = "TUdbFile.WriteJournal";
  if (!journal_->LinkAs(name_)) {
    // A file left under the name goes first, as Begin's create would
    // have emptied it.
    fs_->RemoveAsSpelled(name_);
    if (!journal_->LinkAs(name_)) {
      // A file system that cannot name the file: its bytes are copied to
      // a journal made under the name.
      AnsiString error;
      std::unique_ptr<TUdbFileIO> named = fs_->CreateAsSpelled(name_, error);
      if (!named) JournalFailure(loc, "Unable to create the journal " + name_, error);
      const std::int64_t bytes = udbjnl::kHeaderSize + std::int64_t(written_) * (udbjnl::kRecordHead + pageSize_);
      std::vector<std::uint8_t> chunk(static_cast<size_t>(std::min<std::int64_t>(bytes, std::int64_t(1) << 20)));
      for (std::int64_t at = 0; at < bytes;) {
        const std::int64_t n = std::min<std::int64_t>(bytes - at, static_cast<std::int64_t>(chunk.size()));
        if (journal_->ReadAt(at, chunk.data(), n) != n || named->WriteAt(at, chunk.data(), n) != n) {
          const AnsiString why = named->ErrorText();
          named->Close();
          fs_->RemoveAsSpelled(name_);
          JournalFailure(loc, "Unable to write the journal " + name_, why);
        }
        at += n;
      }
      journal_->Close();
      journal_ = std::move(named);
    }
  }
  unnamed_ = false;
}

std::uint8_t* TUdbJournalWriter::NewRecords(std::uint32_t count) {
  const size_t recordSize = udbjnl::kRecordHead + static_cast<size_t>(pageSize_);
  const size_t at = udbjnl::kHeaderSize + buffered_ * recordSize;
  if (buffer_.size() < at + count * recordSize) buffer_.resize(at + count * recordSize);
  buffered_ += count;
  return buffer_.data() + at;
}

void TUdbJournalWriter::WriteBuffered(bool withHeader) {
  const char* loc = "TUdbFile.WriteJournal";
  const std::int64_t recordSize = udbjnl::kRecordHead + pageSize_;
  const std::int64_t records = recordSize * buffered_;
  // Records that follow the header in the file go with it in one write.
  const bool together = withHeader && written_ == 0;
  const std::int64_t at = together ? 0 : udbjnl::kHeaderSize + std::int64_t(written_) * recordSize;
  const std::uint8_t* from = buffer_.data() + (together ? 0 : udbjnl::kHeaderSize);
  const std::int64_t size = records + (together ? udbjnl::kHeaderSize : 0);
  if (size > 0 && journal_->WriteAt(at, from, size) != size)
    JournalFailure(loc, "Unable to write the journal " + name_, journal_->ErrorText());
  // The disk starts on the records while the rest are prepared: Sync's
  // flush then waits for little more than the last of them.
  if (policy_ != fpNone && records > 0) journal_->StartWriteBack(at, size);
  written_ += buffered_;
  buffered_ = 0;
  if (withHeader && !together &&
      journal_->WriteAt(0, buffer_.data(), udbjnl::kHeaderSize) != udbjnl::kHeaderSize)
    JournalFailure(loc, "Unable to write the journal " + name_, journal_->ErrorText());
}

void TUdbJournalWriter::Add(const std::vector<TUdbAddr>& pages) {
  const char* loc = "TUdbFile.WriteJournal";
  if (!journal_) UdbDatabaseError(udberr::kInternal, loc, "The journal is not open");
  std::vector<TUdbAddr>& save = save_;
  save.clear();
  for (TUdbAddr page : pages)
    if (std::int64_t(page) < oldSize_ && !Journalled(page)) save.push_back(page);  // else new space, or saved already
  std::sort(save.begin(), save.end());
  save.erase(std::unique(save.begin(), save.end()), save.end());
  // Records are kept in batches and written a batch at a time (the last
  // one with the header, at Sync); the pages of a batch that follow one
  // another in the file are read in one call.
  const size_t recordSize = udbjnl::kRecordHead + static_cast<size_t>(pageSize_);
  std::uint8_t* data[kBatch];
  for (size_t first = 0; first < save.size();) {
    if (buffered_ >= kBatch) WriteBuffered(false);
    const size_t n = std::min(kBatch - buffered_, save.size() - first);
    std::uint8_t* records = NewRecords(static_cast<std::uint32_t>(n));
    for (size_t i = 0; i < n; ++i) data[i] = records + i * recordSize + udbjnl::kRecordHead;
    for (size_t i = 0; i < n;) {
      const TUdbAddr page = save[first + i];
      if (std::int64_t(page) + pageSize_ > oldSize_) {
        // The file's last page, short: zeros past its end.
        std::memset(data[i], 0, static_cast<size_t>(pageSize_));
        const std::int64_t want = oldSize_ - page;
        if (database_->ReadAt(page, data[i], want) != want)
          UdbDatabaseError(udberr::kReadFailure, loc, "Unable to read a page for the journal: " + database_->ErrorText());
        ++i;
        continue;
      }
      size_t end = i + 1;
      while (end < n && save[first + end] == save[first + end - 1] + static_cast<TUdbAddr>(pageSize_) &&
             std::int64_t(save[first + end]) + pageSize_ <= oldSize_)
        ++end;
      const std::int64_t want = std::int64_t(end - i) * pageSize_;
      if (database_->ReadScattered(page, data + i, static_cast<int>(end - i), pageSize_) != want)
        UdbDatabaseError(udberr::kReadFailure, loc, "Unable to read a page for the journal: " + database_->ErrorText());
      i = end;
    }
    for (size_t i = 0; i < n; ++i) {
      const TUdbAddr page = save[first + i];
      std::uint8_t* record = records + i * recordSize;
      PutU32(record + udbjnl::kRecAddress, page);
      PutU32(record + udbjnl::kRecCrc, RecordCrc(salt_, page, data[i], pageSize_));
    }
    // One bit a page of the old size: no allocation per page saved.
    count_ += static_cast<std::uint32_t>(n);
    if (journalled_.empty()) journalled_.resize(static_cast<std::size_t>((oldSize_ + pageSize_ - 1) / pageSize_));
    for (size_t i = first; i < first + n; ++i) journalled_[save[i] / static_cast<std::uint32_t>(pageSize_)] = true;
    first += n;
  }
}

const std::uint8_t* TUdbJournalWriter::SavedImage(TUdbAddr page) const {
  const size_t recordSize = udbjnl::kRecordHead + static_cast<size_t>(pageSize_);
  for (std::uint32_t i = 0; i < buffered_; ++i) {
    const std::uint8_t* record = buffer_.data() + udbjnl::kHeaderSize + i * recordSize;
    if (GetU32(record + udbjnl::kRecAddress) == page) return record + udbjnl::kRecordHead;
  }
  return nullptr;
}

void TUdbJournalWriter::Seal(TUdbAddr page, const std::uint8_t* image) {
  const size_t at = seals_.size();
  seals_.resize(at + SealSize(pageSize_));
  PutU32(seals_.data() + at + udbjnl::kSealAddress, page);
  PutSectorCrcs(seals_.data() + at + udbjnl::kSealSectorCrcs, image, pageSize_);
  newSize_ = std::max<std::int64_t>(newSize_, std::int64_t(page) + pageSize_);
}

void TUdbJournalWriter::Sync() {
  const char* loc = "TUdbFile.WriteJournal";
  if (!journal_) UdbDatabaseError(udberr::kInternal, loc, "The journal is not open");
  // The batch's seals, as many to a record as fit.
  const size_t sealSize = SealSize(pageSize_);
  const size_t perRecord = (static_cast<size_t>(pageSize_) - udbjnl::kSealList) / sealSize;
  const size_t recordSize = udbjnl::kRecordHead + static_cast<size_t>(pageSize_);
  const size_t sealCount = seals_.size() / sealSize;
  const size_t recordCount = (sealCount + perRecord - 1) / perRecord;
  size_t done = 0;
  for (size_t r = 0; r < recordCount; ++r) {
    if (buffered_ >= kBatch) WriteBuffered(false);
    std::uint8_t* record = NewRecords(1);
    const size_t n = std::min(perRecord, (seals_.size() - done) / sealSize);
    std::uint8_t* data = record + udbjnl::kRecordHead;
    PutU32(data + udbjnl::kSealCount, static_cast<std::uint32_t>(n));
    std::memcpy(data + udbjnl::kSealList, seals_.data() + done, n * sealSize);
    std::memset(data + udbjnl::kSealList + n * sealSize, 0, recordSize - udbjnl::kRecordHead - udbjnl::kSealList - n * sealSize);
    PutU32(record + udbjnl::kRecAddress, udbjnl::kSealMark);
    PutU32(record + udbjnl::kRecCrc, RecordCrc(salt_, udbjnl::kSealMark, data, pageSize_));
    done += n * sealSize;
    ++count_;
  }
  seals_.clear();
  // One flush for records and header: a record the header counts but the
  // disk lost fails its CRC, and the restore stops before it - its page
  // was not written yet, since database writes wait for this flush.
  if (buffer_.size() < static_cast<size_t>(udbjnl::kHeaderSize)) buffer_.resize(udbjnl::kHeaderSize);
  std::uint8_t* header = buffer_.data();
  std::memset(header, 0, udbjnl::kHeaderSize);
  std::memcpy(header + udbjnl::kHdrMagic, udbjnl::kMagic, 8);
  PutU32(header + udbjnl::kHdrPageSize, static_cast<std::uint32_t>(pageSize_));
  PutU32(header + udbjnl::kHdrOldSize, static_cast<std::uint32_t>(oldSize_));
  PutU32(header + udbjnl::kHdrRecordCount, count_);
  PutU32(header + udbjnl::kHdrSalt, salt_);
  PutU32(header + udbjnl::kHdrIdentity, identity_);
  PutU32(header + udbjnl::kHdrNewSize, static_cast<std::uint32_t>(newSize_));
  PutU32(header + udbjnl::kHdrCrc, Crc32(header, udbjnl::kHdrCrc));
  WriteBuffered(true);
  if (unnamed_) Name();
  if (policy_ != fpNone) {
    if (!journal_->Flush()) JournalFailure(loc, "Unable to flush the journal " + name_, journal_->ErrorText());
    if (!created_ && !fs_->SyncDirectoryOf(name_))
      JournalFailure(loc, "Unable to flush the journal's directory", AnsiString());
  }
  created_ = true;
}

void TUdbJournalWriter::Close() {
  if (journal_) journal_->Close();
  journal_.reset();
  unnamed_ = false;
  early_ = false;
  ReleaseLists();
}

void TUdbJournalWriter::CloseAndRemove(TUdbFileSystem& fs, const AnsiString& journalName, TUdbFlushPolicy policy) {
  const std::int64_t bytes = udbjnl::kHeaderSize + std::int64_t(written_) * (udbjnl::kRecordHead + pageSize_);
  std::unique_ptr<TUdbFileIO> file = std::move(journal_);
  ReleaseLists();
  // A small journal's close costs little: closed first, as always.
  const bool aside = file && bytes >= kRemovedAsideBytes;
  if (file && !aside) file->Close();
  try {
    RemoveUdbJournal(fs, journalName, policy);
  } catch (...) {
    if (aside) file->Close();
    throw;
  }
  if (aside) file->CloseRemoved();
}

void TUdbJournalWriter::ReleaseLists() noexcept {
  std::vector<TUdbAddr>().swap(save_);
}

void TUdbJournalWriter::Abandon() noexcept {
  if (!journal_ && !early_) return;
  if (journal_) {
    journal_->Close();
    journal_.reset();
    // An unnamed journal went with its close; a name may be another's now.
    if (!unnamed_) fs_->RemoveAsSpelled(name_);
  }
  ReleaseLists();
  unnamed_ = false;
  early_ = false;
  // Pages saved early are saved no more.
  journalled_.clear();
  count_ = written_ = buffered_ = 0;
}

void RemoveUdbJournal(TUdbFileSystem& fs, const AnsiString& journalName, TUdbFlushPolicy policy) {
  if (!fs.RemoveAsSpelled(journalName) && fs.ExistsAsSpelled(journalName))
    JournalFailure("TUdbFile.RemoveJournal", "Unable to remove the journal " + journalName, AnsiString());
  if (policy == fpFull && !fs.SyncDirectoryOf(journalName))
    UdbLogger().Log("UdbFile", "The journal's directory could not be flushed");
}

namespace {

// A journal read whole: its header fields and its records up to the first
// one that is not whole.
struct TJournalImage {
  bool hot = false;
  bool firstLayout = false;
  std::uint32_t oldSize = 0;
  std::uint32_t newSize = 0;
  std::uint32_t identity = 0;
  std::vector<const std::uint8_t*> pages;               // page records
  std::multimap<TUdbAddr, const std::uint8_t*> seals;   // sector CRCs by page
  std::vector<std::uint8_t> records;
};

void ReadJournal(TUdbFileIO& journal, int pageSize, TJournalImage& image) {
  std::uint8_t header[udbjnl::kHeaderSize] = {};
  const std::int64_t got = journal.ReadAt(0, header, udbjnl::kHeaderSize);
  if (got >= udbjnl::kFirstLayoutHeaderSize && std::memcmp(header, udbjnl::kFirstLayoutMagic, 8) == 0 &&
      GetU32(header + udbjnl::kFirstLayoutCrc) == Crc32(header, udbjnl::kFirstLayoutCrc)) {
    image.firstLayout = true;
    return;
  }
  if (got != udbjnl::kHeaderSize || std::memcmp(header + udbjnl::kHdrMagic, udbjnl::kMagic, 8) != 0 ||
      GetU32(header + udbjnl::kHdrCrc) != Crc32(header, udbjnl::kHdrCrc) ||
      GetU32(header + udbjnl::kHdrPageSize) != static_cast<std::uint32_t>(pageSize))
    return;
  image.oldSize = GetU32(header + udbjnl::kHdrOldSize);
  std::uint32_t count = GetU32(header + udbjnl::kHdrRecordCount);
  const std::uint32_t salt = GetU32(header + udbjnl::kHdrSalt);
  image.identity = GetU32(header + udbjnl::kHdrIdentity);
  image.newSize = GetU32(header + udbjnl::kHdrNewSize);
  const std::uint32_t page = static_cast<std::uint32_t>(pageSize);
  if (image.oldSize % page != 0 || std::int64_t(image.oldSize) > kMaxFileSize || image.newSize < image.oldSize ||
      std::int64_t(image.newSize) > kMaxFileSize + page || count > kMaxFileSize / pageSize)
    return;
  // A short journal holds fewer records: the rest count as not whole.
  const size_t recordSize = udbjnl::kRecordHead + static_cast<size_t>(pageSize);
  const std::int64_t journalSize = journal.Size();
  const std::int64_t present = journalSize > udbjnl::kHeaderSize
                                   ? (journalSize - udbjnl::kHeaderSize) / static_cast<std::int64_t>(recordSize)
                                   : 0;
  if (std::int64_t(count) > present) count = static_cast<std::uint32_t>(present);
  image.records.assign(recordSize * count, 0);
  if (count > 0 &&
      journal.ReadAt(udbjnl::kHeaderSize, image.records.data(), static_cast<std::int64_t>(image.records.size())) < 0)
    return;
  image.hot = true;
  // The records up to the first one that is not whole: those were synced
  // before any page they save was overwritten.
  const size_t sealSize = SealSize(pageSize);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* r = image.records.data() + i * recordSize;
    const std::uint32_t address = GetU32(r + udbjnl::kRecAddress);
    const std::uint8_t* data = r + udbjnl::kRecordHead;
    if (GetU32(r + udbjnl::kRecCrc) != RecordCrc(salt, address, data, pageSize)) break;
    if (address == udbjnl::kSealMark) {
      const std::uint32_t n = GetU32(data + udbjnl::kSealCount);
      if (n > (page - udbjnl::kSealList) / sealSize) break;
      for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint8_t* seal = data + udbjnl::kSealList + k * sealSize;
        image.seals.emplace(GetU32(seal + udbjnl::kSealAddress), seal + udbjnl::kSealSectorCrcs);
      }
      continue;
    }
    if (address % page != 0 || address >= image.oldSize) break;
    image.pages.push_back(r);
  }
}

// A saved page in the file now: every sector as saved (0), some as a sealed
// write left them (1), or a sector that is neither (-1).
int PageState(TUdbFileIO& database, const TJournalImage& image, const std::uint8_t* record, int pageSize) {
  const TUdbAddr page = GetU32(record + udbjnl::kRecAddress);
  std::vector<std::uint8_t> current(static_cast<size_t>(pageSize));
  if (!ReadPage(database, page, current.data(), pageSize)) return -1;
  const int sector = SectorSize(pageSize);
  const auto sealed = image.seals.equal_range(page);
  int state = 0;
  for (int i = 0; i < SectorsPerPage(pageSize); ++i) {
    const size_t at = static_cast<size_t>(i) * sector;
    if (std::memcmp(current.data() + at, record + udbjnl::kRecordHead + at, static_cast<size_t>(sector)) == 0) continue;
    const std::uint32_t crc = Crc32(current.data() + at, static_cast<size_t>(sector));
    bool written = false;
    for (auto it = sealed.first; it != sealed.second && !written; ++it) written = GetU32(it->second + 4 * i) == crc;
    if (!written) return -1;
    state = 1;
  }
  return state;
}

// Why the journal is not this file's as it is now; empty when it is.
AnsiString Mismatch(TUdbFileIO& database, const TJournalImage& image, int pageSize) {
  std::uint32_t identity = 0;
  if (!UdbJournalIdentity(database, identity)) return "the file's headers cannot be read";
  if (identity != image.identity) {
    // Only the commit itself may have rewritten the headers: page 0 as it
    // sealed it.
    auto zero = std::find_if(image.pages.begin(), image.pages.end(), [](const std::uint8_t* r) { return GetU32(r + udbjnl::kRecAddress) == 0; });
    if (zero == image.pages.end() || PageState(database, image, *zero, pageSize) != 1)
      return "it belongs to another database file";
  }
  const std::int64_t size = database.Size();
  if (size < 0) return "the file's size cannot be read";
  if (size < std::int64_t(image.oldSize) || size > std::int64_t(image.newSize))
    return "it was taken from the file at another size";
  for (const std::uint8_t* r : image.pages)
    if (PageState(database, image, r, pageSize) < 0) return "the file holds changes made after it";
  return AnsiString();
}

void SetAside(TUdbFileSystem& fs, const AnsiString& journalName, const AnsiString& why, TUdbFlushPolicy policy) {
  const AnsiString aside = journalName + ".rejected";
  fs.RemoveAsSpelled(aside);
  if (fs.Rename(journalName, aside)) {
    UdbLogger().Log("UdbFile", "The journal " + journalName + " was not applied (" + why + "): kept as " + aside);
  } else {
    UdbLogger().Log("UdbFile", "The journal " + journalName + " was not applied (" + why + ") and is removed");
    RemoveUdbJournal(fs, journalName, policy);
  }
}

}  // namespace

bool RestoreUdbJournal(TUdbFileSystem& fs, const AnsiString& journalName, TUdbFileIO& database,
                       int pageSize, TUdbFlushPolicy policy, std::vector<TUdbAddr>* restoredPages) {
  const char* loc = "TUdbFile.RestoreJournal";
  TUdbOpenMode mode;
  mode.write = false;
  AnsiString error;
  std::unique_ptr<TUdbFileIO> journal = fs.OpenAsSpelled(journalName, mode, error);
  if (!journal) {
    if (!fs.ExistsAsSpelled(journalName)) return false;  // removed meanwhile
    JournalFailure(loc, "Unable to open the journal " + journalName, error);
  }
  TJournalImage image;
  ReadJournal(*journal, pageSize, image);
  journal->Close();
  if (image.firstLayout) {
    SetAside(fs, journalName, "a journal of the first layout names no file", policy);
    return false;
  }
  if (!image.hot) {
    RemoveUdbJournal(fs, journalName, policy);  // it never saw a database write
    return false;
  }
  const AnsiString mismatch = Mismatch(database, image, pageSize);
  if (!mismatch.empty()) {
    SetAside(fs, journalName, mismatch, policy);
    return false;
  }
  for (const std::uint8_t* r : image.pages) {
    const TUdbAddr page = GetU32(r + udbjnl::kRecAddress);
    const std::int64_t want = std::min<std::int64_t>(pageSize, std::int64_t(image.oldSize) - page);
    if (database.WriteAt(page, r + udbjnl::kRecordHead, want) != want)
      UdbDatabaseError(udberr::kWriteFailure, loc,
                       "Unable to restore a page from the journal " + journalName + ": " + database.ErrorText());
    if (restoredPages) restoredPages->push_back(page);
  }
  const std::int64_t size = database.Size();
  if (restoredPages)
    for (std::int64_t page = image.oldSize; page < size; page += pageSize)
      restoredPages->push_back(static_cast<TUdbAddr>(page));
  if (size > std::int64_t(image.oldSize) && !database.SetSize(image.oldSize))
    UdbDatabaseError(udberr::kWriteFailure, loc, "Unable to cut the database back to its size (journal " + journalName + "): " + database.ErrorText());
  if (policy != fpNone && !database.Flush())
    UdbDatabaseError(udberr::kWriteFailure, loc, "Unable to flush the database restored from the journal " + journalName + ": " + database.ErrorText());
  UdbLogger().Log("UdbFile", "Restored the last committed state from the journal " + journalName);
  RemoveUdbJournal(fs, journalName, policy);
  return true;
}
