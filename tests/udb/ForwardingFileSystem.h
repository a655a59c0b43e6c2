// TForwardingFileSystem: the POSIX file system with a hook on every file it
// opens or creates, for tests that put a faulty file layer (a full disk,
// failing writes) under a real database file.  Everything else is passed
// through unchanged.
#pragma once

#include <memory>

#include "Udb/page/UdbFileIO.h"

class TForwardingFileSystem : public TUdbFileSystem {
 public:
  std::unique_ptr<TUdbFileIO> Open(const AnsiString& path, const TUdbOpenMode& mode, AnsiString& error) override {
    return Wrap(path, base_.Open(path, mode, error));
  }
  std::unique_ptr<TUdbFileIO> Create(const AnsiString& path, AnsiString& error) override {
    return Wrap(path, base_.Create(path, error));
  }
  std::unique_ptr<TUdbFileIO> OpenAsSpelled(const AnsiString& path, const TUdbOpenMode& mode,
                                            AnsiString& error) override {
    return Wrap(path, base_.OpenAsSpelled(path, mode, error));
  }
  std::unique_ptr<TUdbFileIO> CreateAsSpelled(const AnsiString& path, AnsiString& error) override {
    return Wrap(path, base_.CreateAsSpelled(path, error));
  }
  bool Exists(const AnsiString& path) override { return base_.Exists(path); }
  AnsiString SpelledOnDisk(const AnsiString& path) override { return base_.SpelledOnDisk(path); }
  bool ExistsAsSpelled(const AnsiString& path) override { return base_.ExistsAsSpelled(path); }
  bool IsReadOnly(const AnsiString& path) override { return base_.IsReadOnly(path); }
  bool Remove(const AnsiString& path) override { return base_.Remove(path); }
  bool RemoveAsSpelled(const AnsiString& path) override { return base_.RemoveAsSpelled(path); }
  bool Rename(const AnsiString& from, const AnsiString& to) override { return base_.Rename(from, to); }
  bool SameFile(const AnsiString& a, const AnsiString& b) override { return base_.SameFile(a, b); }
  bool SyncDirectoryOf(const AnsiString& path) override { return base_.SyncDirectoryOf(path); }
  std::unique_ptr<TUdbFileIO> CreateUnnamed(const AnsiString& path, AnsiString& error) override {
    return Wrap(path, base_.CreateUnnamed(path, error));
  }

 protected:
  // The file as the database sees it; file may be null (the open failed).
  virtual std::unique_ptr<TUdbFileIO> Wrap(const AnsiString& path, std::unique_ptr<TUdbFileIO> file) = 0;

 private:
  TUdbFileSystem& base_ = PosixFileSystem();
};
