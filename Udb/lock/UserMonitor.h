// TDBUserMonitor: the connection's entry in the lock file of connected
// users, which is also the file all table and record locks are taken in.
// Owned by TUdbDiskLocks.  Calls platform/core only.
//
// Lock file layout (4096-byte slots):
//
//   offset      size  content
//   0           4096  slot 0: zeros; its first byte is the file's mutex lock
//   4096 * k    4096  slot k >= 1: zero-terminated entry text, zero-padded;
//                     a first byte of 0 marks an empty slot
//
// Entry text: the comma text of (computer name, user name).  A connection
// holds one byte of its slot's presence range, kPresenceBase + slot offset
// + i (0 <= i < 4096), as long as it is connected; a slot whose presence
// range can be locked whole has nobody behind it.  The file stays below
// kPresenceBase (1023 user slots), so presence ranges end below the table
// locks at 0x800000.
//
// Byte locks:   lock file  0                 mutex over the slot table
//               lock file  kPresenceBase + …  presence of one connection
//               database   8192              parent lock: serialises
//                                            creating, opening and deleting
//                                            the lock file
//
// Life of the file: created (under the parent lock) by the first
// connection, deleted (under the parent lock) by the last.  A lock file can
// be unlinked by a closing process just after another opened it, so an
// opener checks, after taking the mutex, that the path still names the
// file it opened, and starts again otherwise.
//
// A read-only connection that may read the lock file but not write it
// (a file another user made, read-only media) still works in it through a
// read-only descriptor: every lock it takes is then shared (the kernel's
// read locks need only read access), which is all a reader needs - its
// table read locks and its presence still keep every writer out.  It
// writes no slot: its presence is held (shared) in the range of its own
// user's slot, or of slot 1, so a closing writer counts it and leaves the
// file; and it never clears slots nor deletes the file when it leaves.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/AnsiString.h"
#include "platform/core/Component.h"
#include "platform/core/FileLocks.h"

inline constexpr std::int64_t kLockFileSlotSize = 4096;
inline constexpr std::int64_t kPresenceBase = 0x400000;
inline constexpr std::int64_t kParentLockOffset = 8192;

class TDBUserMonitor : public TObject {
 public:
  // databaseFile: a handle on the database file for the parent lock (not
  // owned); lockFileName: the ".lck" file beside it.
  // readOnly: the connection never writes the database, so a lock file it
  // may only read is opened for reading (see above).
  TDBUserMonitor(TFileHandle* databaseFile, const AnsiString& lockFileName, bool readOnly = false);
  ~TDBUserMonitor() override;  // Close(), never throws

  // Registers the connection.  10249 (text 65141) when the mutex or the
  // parent lock stays held; 9486 when the lock file has grown to 4 MB.
  void Open(const AnsiString& userName, const AnsiString& computerName);
  // Leaves the slot, clears slots of crashed connections and deletes the
  // lock file when nobody else is connected.  Never throws.
  void Close() noexcept;

  bool IsOpen() const { return lockFile_.IsOpen(); }
  // The lock file is open for reading only: every lock taken in it is a
  // shared one, so no write lock can be had.
  bool ReadsOnly() const { return IsOpen() && readsOnly_; }
  // The lock file this connection opened is still the one the folder
  // names: not removed, not replaced by another.
  bool LockFileCurrent() const { return IsOpen() && OpenedFileIsCurrent(); }
  // Asked under the parent lock right after this connection made a new
  // lock file: true when another connection still has the database open.
  // That one works under a lock file removed since, and a second set of
  // locks on one database would let two writers change it at once: the
  // new file goes again and Open raises 8450.
  std::function<bool()> DatabaseInUse;
  // The lock file's handle, on which the lock managers take their locks.
  TFileHandle* LockFileHandle() { return &lockFile_; }
  std::int64_t PresenceAddress() const { return presenceAddress_; }
  std::int64_t SlotOffset() const { return slotOffset_; }
  const AnsiString& EntryText() const { return entryText_; }
  const AnsiString& LockFileName() const { return lockFileName_; }

 private:
  void InternalSetLock();
  void InternalReleaseLock() noexcept;
  void InternalSetParentLock();
  void InternalReleaseParentLock() noexcept;
  bool OpenedFileIsCurrent() const;
  void ForgetCurrentFile() const;
  // Offset of the slot holding the entry text, or -1.
  std::int64_t FindUserSlot();
  std::int64_t FindEmptySlot();
  void WriteSlot(std::int64_t offset, const AnsiString& text);
  void ClearSlot(std::int64_t offset) noexcept;
  int CountActiveUsers() noexcept;

  TFileHandle* databaseFile_;
  AnsiString lockFileName_;
  AnsiString entryText_;
  TFileHandle lockFile_;
  std::int64_t presenceAddress_ = 0;
  std::int64_t slotOffset_ = -1;
  bool readOnly_ = false;
  bool readsOnly_ = false;
  // The lock file as last found current: its name on disk and identity.
  // While that name still leads to this very file, the file is current
  // (asked at every intent to write and every commit: one stat, no name
  // resolution).  Forgotten whenever another file is opened.
  mutable std::string currentPath_;
  mutable dev_t currentDevice_ = 0;
  mutable ino_t currentInode_ = 0;
};
