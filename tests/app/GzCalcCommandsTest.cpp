// The initialisation commands while another running copy writes: a second
// program (a child process on the same folder) holds an open transaction
// that has written, as a month initialisation of its own does at every
// row; this copy's month initialisation waits for it as the data module's
// shared mode says (10 tries, 200 ms apart) and completes every row.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "AppTestSupport.h"
#include "FakeDialogService.h"
#include "Udb/UdbDataBase.h"
#include "Udb/UdbTable.h"
#include "app/FrmData.h"
#include "app/FrmMain.h"
#include "app/GzCalcCommands.h"
#include "platform/data/Fields.h"

namespace {

class InitialisationBesideAnotherCopy : public TMainFormTest {};

// The other copy: connects, writes a department row inside a transaction
// (so it holds the intent to write), says so through the pipe, keeps the
// transaction open for holdMs and commits.  Engine calls only.
[[noreturn]] void OtherCopy(const AnsiString& folder, int signal, int holdMs) {
  int rc = 1;
  try {
    TUdbDataBase db;
    db.SetDirectory(folder);
    db.SetDataBaseName("GZ.udb");
    db.SetMasterKey("marblequay");
    db.SetConnected(true);
    TUdbTable bm;
    bm.SetDataBase(&db);
    bm.SetTableName("bm");
    bm.Open();
    db.StartTransaction();
    bm.First();
    bm.Edit();
    bm.FieldByName("F01")->SetAsFloat(bm.FieldByName("F01")->AsFloat() + 1);
    bm.Post();
    const char held = 'h';
    if (::write(signal, &held, 1) != 1) ::_exit(2);
    ::usleep(static_cast<useconds_t>(holdMs) * 1000);
    db.Commit();
    rc = 0;
  } catch (...) {
  }
  ::_exit(rc);
}

TEST_F(InitialisationBesideAnotherCopy, WaitsForTheOtherWriterAndCompletesEveryRow) {
  TUdbTable* js = FrmData->TblJsGsk;
  js->SetFiltered(false);
  js->Append();
  js->FieldByName("ID")->SetAsInteger(99);
  js->FieldByName("GNNAME")->SetAsString("初始化");
  js->FieldByName("GSRLT")->SetAsString("F05");
  js->FieldByName("GSSTR")->SetAsString("F01+1");
  js->FieldByName("TJSTR")->SetAsString(" ");
  js->FieldByName("GSRLTDESC")->SetAsString("F05");
  js->FieldByName("GSSTRDESC")->SetAsString("F01+1");
  js->FieldByName("TJDESC")->SetAsString(" ");
  js->Post();

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) OtherCopy(db->Folder(), fds[1], 600);
  ::close(fds[1]);
  char held = 0;
  ASSERT_EQ(::read(fds[0], &held, 1), 1);
  ::close(fds[0]);

  dialogs.Answers = {IDYES};
  frmMain->N14Click(nullptr);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  ASSERT_EQ(dialogs.Boxes.size(), 2u);
  EXPECT_EQ(dialogs.Boxes[1].Text, "\r工资考勤月初始化工作完成！");
  TUdbTable* gzk = FrmData->TblGzk;
  for (gzk->First(); !gzk->Eof(); gzk->Next()) {
    SCOPED_TRACE(gzk->FieldByName("ZGBH")->AsString());
    EXPECT_DOUBLE_EQ(gzk->FieldByName("F05")->AsFloat(), gzk->FieldByName("F01")->AsFloat() + 1);
  }
}

}  // namespace
