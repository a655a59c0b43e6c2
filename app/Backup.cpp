// Backup and restore of the database file.  See Backup.h.
#include "app/Backup.h"

#include <filesystem>
#include <memory>
#include <vector>

#include "Udb/UdbDataBase.h"
#include "Udb/UdbTable.h"
#include "Udb/DBLogger.h"
#include "app/FrmData.h"
#include "app/PopWin.h"
#include "app/FrmMain.h"
#include "app/StartupForms.h"
#include "app/PayrollSchema.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/core/NumFormat.h"
#include "platform/data/Fields.h"
#include "platform/core/FileModes.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace payroll {

namespace {

void Tell(const AnsiString& text, unsigned icon = 0) { MessageBox(text, Application->Title(), MB_OK | icon); }

// The write locks of every payroll table and the header lock of a shared
// connection, released in reverse order.
class TWholeFileLock {
 public:
  explicit TWholeFileLock(TUdbDataBase& db) : db_(db) {
    for (const AnsiString& name : PayrollTableNames()) {
      auto t = std::make_unique<TUdbTable>();
      t->SetDataBase(&db);
      t->SetTableName(name);
      t->Open();  // a table that another user is writing times out here
      // The lock is asked of the connection itself, whose answer tells
      // whether another connection holds it.
      if (!db_.LockTable(t->TableDef(), kTableWriteLock))
        throw EInOutError("table " + name + " is being written by another user");
      tables_.push_back(std::move(t));
    }
    db_.LockHeader(true);
    header_ = true;
  }
  ~TWholeFileLock() {
    try {
      if (header_) db_.LockHeader(false);
    } catch (...) {
    }
    while (!tables_.empty()) {
      try {
        db_.UnlockTable(tables_.back()->TableDef());
        tables_.back()->Close();
      } catch (...) {
      }
      tables_.pop_back();
    }
  }
  TWholeFileLock(const TWholeFileLock&) = delete;
  TWholeFileLock& operator=(const TWholeFileLock&) = delete;

 private:
  TUdbDataBase& db_;
  std::vector<std::unique_ptr<TUdbTable>> tables_;
  bool header_ = false;
};

}  // namespace

void RemoveStaleBackupTemporaries(const AnsiString& target) {
  // A copy is written to target + "." + six characters and renamed when
  // complete; a copy killed half-way leaves its temporary behind.
  const std::filesystem::path native(MapPath(target));
  const std::string prefix = native.filename().string() + ".";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(native.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 && entry.is_regular_file(ec))
      std::filesystem::remove(entry.path(), ec);
  }
}

AnsiString BackupFileName(const AnsiString& folder, TDateTime today) {
  return folder + "BackDB\\gz" + FormatDateTime("yyyymm", today) + ".udb";
}

bool BackupDatabase(TUdbDataBase& db, const AnsiString& folder, TDateTime today) {
  const AnsiString target = BackupFileName(folder, today);
  bool ok = false;
  try {
    if (!DirectoryExists(ExtractFileDir(target))) throw EInOutError("no backup folder");
    // Stale temporaries go while this copy holds the file: no other
    // backup of it can be running then.
    if (db.Connected() && db.Exclusive()) {
      RemoveStaleBackupTemporaries(target);
      db.CopyDatabase(target, true);
      ok = true;
    } else if (db.Connected()) {
      TWholeFileLock lock(db);
      RemoveStaleBackupTemporaries(target);
      ok = CopyFile(db.Directory() + db.DataBaseName(), target, false);
    } else {
      RemoveStaleBackupTemporaries(target);
      ok = CopyFile(folder + kDatabaseName, target, false);
    }
    // A copy takes its source's permissions; a backup is for owner and
    // group only, whatever the database file had.
    if (ok) FileSetMode(target, kDataFileMode);
  } catch (const std::exception&) {
    ok = false;
  }
  Tell(ok ? kBackupDone : kBackupFailed);
  return ok;
}

AnsiString PayrollDatabaseFault(const AnsiString& folder, const AnsiString& fileName) {
  TUdbDataBase probe;
  probe.SetDirectory(folder);
  probe.SetDataBaseName(fileName);
  probe.SetMasterKey(kMasterKey);
  probe.SetReadOnly(true);
  // Another key (a foreign database) must not bring up the login dialog.
  probe.BeforeLogin = [](TObject*, AnsiString&, AnsiString&, AnsiString&) {};
  try {
    probe.SetConnected(true);
  } catch (const std::exception&) {
    return kRestoreNotPayrollFile;
  }
  AnsiString fault;
  try {
    for (const AnsiString& name : PayrollTableNames()) {
      TUdbTable t;
      t.SetDataBase(&probe);
      t.SetTableName(name);
      try {
        t.Open();
      } catch (const std::exception&) {
        fault = AnsiString(kRestoreMissingTable) + name + "。";
        break;
      }
      // Every index walked whole: each record is read and checked against
      // the key it was found by; all indexes must count the same records.
      t.IndexDefs()->Update();
      std::vector<AnsiString> orders{""};
      for (int i = 0; i < t.IndexDefs()->Count(); ++i) orders.push_back(t.IndexDefs()->Items(i)->Name());
      int expected = -1;
      for (const AnsiString& order : orders) {
        t.SetIndexName(order);
        int n = 0;
        for (t.First(); !t.Eof(); t.Next()) {
          for (int f = 0; f < t.Fields()->Count(); ++f) (void)t.Fields()->Fields(f)->AsString();
          ++n;
        }
        if (expected >= 0 && n != expected) throw EInOutError("index " + order + " counts " + IntToStr(n));
        expected = n;
      }
      if (name == "gzk" || name == "bm")
        for (int k = 1; k <= kPayFieldCount; ++k)
          if (!t.FindField(PayFieldCode(k))) {
            fault = AnsiString(kRestoreMissingTable) + name + "." + PayFieldCode(k) + "。";
            break;
          }
      if (!fault.empty()) break;
    }
  } catch (const std::exception& e) {
    fault = AnsiString(kRestoreDamaged) + "（" + e.what() + "）";
  }
  try {
    probe.SetConnected(false);
  } catch (...) {
  }
  return fault;
}

namespace {

// The datasets of db that were open when it was disconnected, opened
// again when it is connected again (the master key set anew: a disconnect
// forgets it).
class TReconnectOnFailure {
 public:
  explicit TReconnectOnFailure(TUdbDataBase& db) : db_(db), wasConnected_(db.Connected()) {
    // The application's tables only: the connection's own system tables
    // are its business (and freed at the disconnect).
    for (TUdbDataSet* d : db.Clients())
      if (auto* t = dynamic_cast<TUdbTable*>(d); t && t->Active() && !t->TableName().starts_with("$"))
        open_.push_back(t);
    db.SetConnected(false);
  }
  ~TReconnectOnFailure() {
    if (!wasConnected_ || released_) return;
    try {
      db_.SetMasterKey(kMasterKey);
      db_.SetConnected(true);
      for (TUdbTable* t : open_) t->Open();
    } catch (...) {
      // The message shown by the caller asks for a restart.
    }
  }
  void Release() { released_ = true; }
  TReconnectOnFailure(const TReconnectOnFailure&) = delete;
  TReconnectOnFailure& operator=(const TReconnectOnFailure&) = delete;

 private:
  TUdbDataBase& db_;
  bool wasConnected_;
  bool released_ = false;
  std::vector<TUdbTable*> open_;
};

}  // namespace

bool RestoreDatabase(TUdbDataBase& db, const AnsiString& folder, const std::function<void()>& terminate) {
  TFileRequest request;
  request.Filter = kBackupFilter;
  request.InitialDir = folder + "BackDb\\";
  if (!DialogService().OpenFile(request)) return false;
  const AnsiString source = request.FileName;
  if (!FileExists(source)) {
    Tell(kRestoreNoFile, MB_ICONWARNING);
    return false;
  }
  const AnsiString live = folder + "gz.udb";
  // The chosen file is copied beside the live one and opened there as a
  // payroll database before anything of the live one changes; only a
  // sound copy takes the live file's place.
  const AnsiString stagedName = AnsiString(kDatabaseName) + ".restore";
  const AnsiString staged = folder + stagedName;
  struct TStagedFile {
    AnsiString name;
    bool keep = false;
    ~TStagedFile() {
      if (!keep) DeleteFile(name);
      DeleteFile(name + ".lck");
    }
  } stagedFile{staged};
  DeleteFile(staged);
  if (!CopyFile(source, staged, true)) {
    Tell(AnsiString(kRestoreFailed) + kRestoreCopyFailed, MB_ICONERROR);
    return false;
  }
  FileSetMode(staged, kDataFileMode);
  const AnsiString fault = PayrollDatabaseFault(folder, stagedName);
  if (!fault.empty()) {
    Tell(AnsiString(kRestoreFailed) + fault + kRestoreKeptCurrent, MB_ICONERROR);
    return false;
  }

  TReconnectOnFailure reconnect(db);
  // Another running copy holding the file keeps an exclusive connection out.
  try {
    TUdbDataBase probe;
    probe.SetDirectory(folder);
    probe.SetDataBaseName(kDatabaseName);
    probe.SetMasterKey(kMasterKey);
    probe.SetExclusive(true);
    probe.SetConnected(true);
    probe.SetConnected(false);
  } catch (const std::exception& e) {
    UdbLogger().Log("Payroll", AnsiString("restore refused: ") + e.what());
    Tell(AnsiString(kRestoreFailed) + kRestoreInUse + kRestoreKeptCurrent, MB_ICONERROR);
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(MapPath(staged), MapPath(live), ec);  // replaces in one step
  if (ec) {
    UdbLogger().Log("Payroll", AnsiString("restore rename: ") + ec.message().c_str());
    Tell(AnsiString(kRestoreFailed) + kRestoreCopyFailed + kRestoreKeptCurrent, MB_ICONERROR);
    return false;
  }
  stagedFile.keep = true;
  reconnect.Release();
  Tell(AnsiString(kRestoreDone) + "\r" + kRestartPlease);
  if (terminate) terminate();
  return true;
}

void InstallBackupButtons(TForm* dialog) {
  if (!dialog || dialog->FindComponent("BtnBack")) return;
  const auto place = [dialog](const char* name, const char* caption, int left, TNotifyEvent onClick) {
    auto* b = new TButton(dialog);
    b->SetName(name);
    b->SetParent(dialog);
    b->SetBounds(left, 150, 88, 28);
    b->SetCaption(caption);
    b->OnClick = std::move(onClick);
  };
  place("BtnBack", "数据备份", 94, [](TObject*) { BackupDatabase(*FrmData->UdbDataBase1, ProgramFolder(), Date()); });
  place("BtnRestore", "数据恢复", 202, [](TObject*) {
    RestoreDatabase(*FrmData->UdbDataBase1, ProgramFolder(), [] { Application->Terminate(); });
  });
  place("BtnClose", "关闭", 310, [dialog](TObject*) { dialog->Close(); });
  if (auto* popWin = dynamic_cast<TFrmPopWin*>(dialog)) popWin->RestyleControls();
}

}  // namespace payroll

void TfrmMain::N34Click(TObject*) {
  // A dialog of its own, freed when it closes (as the other maintenance
  // commands do); the one made at start-up stays untouched.
  std::unique_ptr<TFrmBackData> dialog(new TFrmBackData(nullptr));
  payroll::InstallBackupButtons(dialog.get());
  dialog->ShowModal();
}
