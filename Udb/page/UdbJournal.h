// The rollback journal of a commit: before a commit overwrites pages of the
// database file, their previous contents go to the journal file beside it
// (JournalFileNameFor), flushed; then the pages are written and the
// database flushed; then the journal is removed.  A journal that is still
// there (its writer died or failed half-way) is "hot": writing its pages
// back and cutting the file to its old size restores the last committed
// state.  The database file's own format is untouched.
//
// A journal belongs to one file and to one state of it.  It names the
// file by its identity (the database and security headers, written once at
// creation) and seals every page the commit is about to write with the
// checksums of the bytes it will write.  While the commit runs, each page it
// saved is in the file either as it was (the saved image) or as the commit
// wrote it (a sealed image; a spill may write a page more than once, each
// write sealed), sector by sector should the power fail during a write.  A
// journal whose identity is not the file's, or one of whose saved pages is
// neither, or that covers less of the file than the file holds, was not
// written against this file as it is (another database's journal, or this
// file's own from an earlier crash, put back after later commits): it is
// set aside - renamed with ".rejected" added and logged - and never applied.
//
// Journal layout (integers little-endian):
//   header, 64 bytes:
//     0  8  "UDBJNL02"
//     8  4  page size
//    12  4  the database file's size before the commit
//    16  4  number of records
//    20  4  salt (random per journal; guards the records against stale bytes)
//    24  4  identity: CRC-32 of the file's bytes 0-253 and 768-807
//    28  4  the file's size once every sealed write is done
//    32 28  zero
//    60  4  CRC-32 of bytes 0-59
//   then records of 8 + P bytes:
//     0  4  page address, or kSealMark for a seal record
//     4  4  CRC-32 of salt, the first field and the P bytes
//     8  P  a page record: the page as it was in the file (enciphered where
//           the page is); a seal record: a count n, then n seals of
//           (page address, CRC-32 of each sector of the image written)
// Records are appended (for the pages not saved yet, then the seals of the
// pages about to be written), then the header that counts them is written
// and the journal flushed, before the database write that needs them (at
// commit, or at each spill of a huge transaction).  A journal with a bad
// header never saw a database write: it is not hot and is removed only.
// A bad record (the disk lost it) was never relied on: the restore writes
// back the page records before it, then cuts the file to its old size.
// A journal of the first layout ("UDBJNL01") names no file: it is set aside.
//
// Flush policies (a property of the connection, TUdbFlushPolicy):
//   fpNone    nothing is flushed: a killed program still recovers, a power
//             cut may corrupt the file;
//   fpNormal  the journal (and its directory entry) is flushed before the
//             database is written, the database before the journal goes: a
//             power cut never corrupts, but may undo the last commit;
//   fpFull    (default) as fpNormal, and the journal's removal is flushed
//             too: a commit that returned survives a power cut.
// Calls platform/core, Crc32, UdbErrors and UdbFileIO.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <cstddef>
#include <vector>

#include "Udb/UdbFlushPolicy.h"
#include "Udb/base/DatabaseFileFormat.h"
#include "Udb/page/UdbFileIO.h"
#include "platform/core/AnsiString.h"

namespace udbjnl {
constexpr int kHeaderSize = 64;
constexpr int kRecordHead = 8;
constexpr char kMagic[9] = "UDBJNL02";
constexpr char kFirstLayoutMagic[9] = "UDBJNL01";
constexpr std::uint32_t kSealMark = 0xFFFFFFFF;
// Header fields, by byte offset (the layout above).
constexpr int kHdrMagic = 0;
constexpr int kHdrPageSize = 8;
constexpr int kHdrOldSize = 12;
constexpr int kHdrRecordCount = 16;
constexpr int kHdrSalt = 20;
constexpr int kHdrIdentity = 24;
constexpr int kHdrNewSize = 28;
constexpr int kHdrZero = 32;
constexpr int kHdrCrc = 60;  // CRC-32 of the bytes before it
static_assert(kHdrMagic + sizeof kMagic - 1 == kHdrPageSize);
static_assert(kHdrPageSize + 4 == kHdrOldSize && kHdrOldSize + 4 == kHdrRecordCount);
static_assert(kHdrRecordCount + 4 == kHdrSalt && kHdrSalt + 4 == kHdrIdentity);
static_assert(kHdrIdentity + 4 == kHdrNewSize && kHdrNewSize + 4 == kHdrZero);
static_assert(kHdrZero + 28 == kHdrCrc && kHdrCrc + 4 == kHeaderSize);
// Record head fields; the record's P bytes follow.
constexpr int kRecAddress = 0;  // page address, or kSealMark
constexpr int kRecCrc = 4;      // CRC-32 of salt, address and the P bytes
static_assert(kRecCrc + 4 == kRecordHead);
// A seal record's P bytes: the count, then the seals, each the page address
// and a CRC-32 per sector.
constexpr int kSealCount = 0;
constexpr int kSealList = 4;
constexpr int kSealAddress = 0;
constexpr int kSealSectorCrcs = 4;
// The first layout's header: its CRC-32 of the bytes before it at 28.
constexpr int kFirstLayoutCrc = 28;
constexpr int kFirstLayoutHeaderSize = 32;
static_assert(kFirstLayoutCrc + 4 == kFirstLayoutHeaderSize);
constexpr int kSectorSize = 512;
// The bytes of page 0 that name the file: database and security headers.
constexpr int kIdentityHeader = 254;
constexpr int kIdentitySecurityOffset = 768;
constexpr int kIdentitySecuritySize = 40;
}  // namespace udbjnl

// The name of a file kept beside the database, with extension ext (".jnl",
// ".lck"): "GZ.udb" -> "GZ<ext>"; "data.db" -> "data_db<ext>" (only the file
// name's own first '.' becomes '_'; the directory is untouched).
AnsiString UdbSideFileName(const AnsiString& databaseFileName, const char* ext);
// "GZ.udb" -> "GZ.jnl"; "data.db" -> "data_db.jnl", like the lock file.
AnsiString JournalFileNameFor(const AnsiString& databaseFileName);
// The refusal given to a connection that finds a journal no live writer
// owns and cannot restore it (why: the reason, e.g. "Read-only file
// system"): it names both files, and who must open the database first.
AnsiString JournalRefusalText(const AnsiString& databaseFileName, const AnsiString& journalName,
                              const AnsiString& why);

// Journal names are spelled as the file system spells them (the database's
// own spelling on disk, JournalFileNameFor): the journal is created, looked
// for and removed under that very name, never under one differing from it
// in letter case (another database's journal, in a folder holding both).
//
// A journal being written: Begin notes the database's size and identity
// and creates the file; Add saves the pages not saved yet (those below that
// size; the rest are new and are cut off on restore); Seal notes the image
// about to be written to a page; Sync appends the seals, then writes the
// header that counts every record and flushes.  A transaction that writes
// pages before its commit (a spill) adds, seals and syncs before each such
// write.
//
// A page's bytes may be saved before the commit, at the page's first
// change in the transaction, while they are in hand (SaveEarly): their
// records are kept in the batch, and past a batch go to a journal that has
// no name yet (TUdbFileSystem::CreateUnnamed), a batch at a time and
// unsynced, so the commit need not read them back.  Until Sync names it the file is no journal to anyone:
// another connection finds none, and it goes with the process.  Begin goes
// on with those records while the database has the size they were saved
// at; Sync writes the header and names the file before it flushes, so what
// a crash leaves after the commit started is a journal as Begin would have
// made it (the records of the pages saved early first, in the order saved).  Close keeps the file (it is removed by RemoveUdbJournal or
// restored); a writer destroyed or abandoned without Close removes it
// (nothing of the database was written yet).  Failures raise 8450 / 9217.
class TUdbJournalWriter {
 public:
  TUdbJournalWriter() = default;
  ~TUdbJournalWriter();
  TUdbJournalWriter(const TUdbJournalWriter&) = delete;
  TUdbJournalWriter& operator=(const TUdbJournalWriter&) = delete;

  void Begin(TUdbFileSystem& fs, const AnsiString& journalName, TUdbFileIO& database, int pageSize,
             TUdbFlushPolicy policy);
  // Saves page's bytes as the database file holds them now (bytes: P of
  // them), unless saved already or past the file's end: kept in the batch,
  // and once a batch is full written to the unnamed journal, made then.
  // The caller holds what keeps every other writer off the file until its
  // commit.  false: no more is saved early (a journal begun already, or no
  // unnamed file here: what was saved stands); raises 8450 when a batch
  // cannot be written (Abandon then drops what was saved).
  bool SaveEarly(TUdbFileSystem& fs, const AnsiString& journalName, TUdbFileIO& database, int pageSize,
                 TUdbFlushPolicy policy, TUdbAddr page, const std::uint8_t* bytes);
  // Pages were saved early and Begin has not taken them up yet.
  bool SavedEarly() const { return early_; }
  void Add(const std::vector<TUdbAddr>& pages);
  // image: the page's P bytes as they will be in the file.
  void Seal(TUdbAddr page, const std::uint8_t* image);
  void Sync();
  void Close();
  // The commit point: closes the journal and removes it, as Close and then
  // RemoveUdbJournal (fs, name and policy as given there) would.  A journal
  // of kRemovedAsideBytes or more is removed while still open and its last
  // close, which frees its blocks, is left to the file (CloseRemoved).
  void CloseAndRemove(TUdbFileSystem& fs, const AnsiString& journalName, TUdbFlushPolicy policy);
  static constexpr std::int64_t kRemovedAsideBytes = std::int64_t(1) << 20;
  void Abandon() noexcept;
  bool IsOpen() const { return journal_ != nullptr; }
  bool Journalled(TUdbAddr page) const {
    const std::size_t n = page / static_cast<std::uint32_t>(pageSize_);
    return n < journalled_.size() && journalled_[n];
  }
  // The bytes the last Add read from the file for page, while they wait to
  // be written (until the next Sync at most); nullptr when it has none.
  const std::uint8_t* SavedImage(TUdbAddr page) const;

 private:
  static constexpr size_t kBatch = 64;  // records kept before a write
  // Room for count more records after those kept; they count as kept.
  std::uint8_t* NewRecords(std::uint32_t count);
  // Writes the kept records after those written; withHeader: the header
  // kept at the buffer's start too (in the same write while no record
  // has been written yet).
  void WriteBuffered(bool withHeader);

  TUdbFileSystem* fs_ = nullptr;
  AnsiString name_;
  TUdbFileIO* database_ = nullptr;
  std::unique_ptr<TUdbFileIO> journal_;
  int pageSize_ = 0;
  TUdbFlushPolicy policy_ = fpFull;
  std::int64_t oldSize_ = 0;
  std::int64_t newSize_ = 0;
  std::uint32_t identity_ = 0;
  std::uint32_t salt_ = 0;
  std::uint32_t count_ = 0;    // records, written or kept
  std::uint32_t written_ = 0;  // records in the file
  std::uint32_t buffered_ = 0;  // records kept in buffer_
  // The header (64 bytes), then the records kept, at most kBatch; reused
  // from commit to commit.
  std::vector<std::uint8_t> buffer_;
  // Add's pages to save, kept from one spill to the next until Close.
  std::vector<TUdbAddr> save_;
  std::vector<bool> journalled_;  // by page number, pages of the old size only
  std::vector<std::uint8_t> seals_;  // of the batch not synced yet: address, sector CRCs
  void ReleaseLists() noexcept;
  // A new set of records over database of size bytes, none written yet
  // (Begin, and SaveEarly's first page).
  void StartRecords(TUdbFileSystem& fs, const AnsiString& journalName, TUdbFileIO& database, int pageSize,
                    TUdbFlushPolicy policy, std::int64_t size);
  // Names an unnamed journal (Sync, before its flush).
  void Name();
  bool created_ = false;
  bool unnamed_ = false;  // journal_ has no name yet (SaveEarly)
  bool early_ = false;    // records saved by SaveEarly wait for Begin
};

// The identity of the database file (see above); false when page 0 cannot
// be read.
bool UdbJournalIdentity(TUdbFileIO& database, std::uint32_t& identity);

// Removes the journal: the commit point.  Raises 8450 when it stays.
void RemoveUdbJournal(TUdbFileSystem& fs, const AnsiString& journalName, TUdbFlushPolicy policy);
// Restores a hot journal into the database (pages written back, size cut,
// database flushed) and removes it; a journal that is not hot is removed
// only, one that is not this file's as it is now is set aside (see above).
// Returns true when pages were restored.  The caller holds what keeps every
// other writer out.  Raises 8450/9218 when the database cannot be written
// (the journal then stays for the next try).  restoredPages (when given)
// receives the addresses written back and those cut off.
bool RestoreUdbJournal(TUdbFileSystem& fs, const AnsiString& journalName, TUdbFileIO& database,
                       int pageSize, TUdbFlushPolicy policy, std::vector<TUdbAddr>* restoredPages = nullptr);
