// Bank-card files over a test database, compared byte by byte with files
// written out by hand: field widths in bytes, amounts right-aligned and
// never cut, rows without an account left out, any number of lines, the
// refusals and the fault message.
#include <gtest/gtest.h>

#include <string>

#include "AppTestSupport.h"
#include "FakeDialogService.h"
#include "UiTestSupport.h"
#include "Udb/UdbTable.h"
#include "app/BankCards.h"
#include "app/FrmData.h"
#include "app/FrmLogin.h"
#include "app/FrmMain.h"
#include "app/PayrollProgram.h"
#include "app/StartupForms.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "app/GzSettings.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/data/Fields.h"
#include "tests/common/FailingFileCalls.h"

using namespace payroll;

namespace {

// Widths count bytes: 张三 takes 4 bytes of the 8-byte name field and 欧阳修 6. Over-long names such as
// 一二三四五 stay whole.
TEST(BankCardLines, WidthsAreBytesAndNothingIsCut) {
  const TDateTime day = EncodeDate(2026, 3, 7);
  // The header is the name, the count unpadded, the total right-aligned in 11 characters, then
  // yymmdd. For 2026-03-07 that gives 260307. 123456789.50 takes 12 characters and is not cut.
  EXPECT_EQ(CardHeaderLine("单位", 0, 0, day), "单位    0       0.00260307");
  EXPECT_EQ(CardHeaderLine("单位", 12, 123456789.5, day), "单位    12123456789.50260307");
  const auto blanks = [](int n) { return std::string(static_cast<size_t>(n), ' '); };
  // The line takes ZGBH from its sixth character, at most five characters ("0101999" gives "99",
  // "01019" nothing). Then the name padded to 8 bytes and the account in 19 characters (23
  // characters cut to 19). Last comes the amount right-aligned in 7; 12345.67 takes 8 and is not
  // cut.
  struct Case {
    const char *zgbh, *xm, *gzzh;
    double amount;
    std::string line;
  } cases[] = {
      {"01020300015", "欧阳修", "62220000111155556666777", 234.5, "30001欧阳修" + blanks(2) + "6222000011115555666 234.50"},
      {"0102030001", "张三", "1", 1234.5, "30001张三" + blanks(4) + "1" + blanks(18) + "1234.50"},
      {"0101999", "Tom", "12", 12345.67, "99Tom" + blanks(5) + "12" + blanks(17) + "12345.67"},
      {"01019", "", "9", 0, blanks(8) + "9" + blanks(18) + "   0.00"},
      {"0101000001", "一二三四五", "9", -1, "00001一二三四五9" + blanks(18) + "  -1.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(CardDetailLine(c.zgbh, c.xm, c.gzzh, c.amount), c.line) << c.line;
}

class BankCardFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureUiApp();
    // FldDescs is global and the card code reads it. It is replaced for each test and restored in
    // TearDown.
    saved = FldDescs;
    FldDescs = {{"F02", "实发工资"}, {"F01", "岗位绩效工资"}, {"zgbh", "职工编号"}, {"ylbxh", "养老保险号"},
                {"xm", "姓名"},      {"gzzh", "工资帐号"},     {"db_flag", "独保"},   {"zgqk", "职工情况"}};
    gzk = db.OpenTable("gzk", "TblGzkIndex1");
    // 张三 01010001 F02 250.5; 李四 01010002; 王五 01990001 without account.
    Edit("01010002", [](TUdbTable* t) {
      // 李四 gets a wage of 12345.67 and prix 88; the bonus file below shows 88 for 李四.
      t->FieldByName("F02")->SetAsFloat(12345.67);
      t->FieldByName("prix")->SetAsFloat(88);
    });
    // 王五 loses the account, so 王五 is left out of every file.
    Edit("01990001", [](TUdbTable* t) { t->FieldByName("GZZH")->SetAsString(""); });
    // 欧阳修 has a 22-character account; the wage line shows its first 19.
    gzk->Append();
    gzk->FieldByName("ZGBH")->SetAsString("01020300015");
    gzk->FieldByName("XM")->SetAsString("欧阳修");
    gzk->FieldByName("GZZH")->SetAsString("6222000011115555666677");
    gzk->FieldByName("F02")->SetAsFloat(1234.5);
    gzk->Post();
    folder = db.Folder() + "dept";
    ASSERT_TRUE(ForceDirectories(folder));
  }
  void TearDown() override { FldDescs = saved; }
  template <class F>
  void Edit(const char* zgbh, F change) {
    for (gzk->First(); !gzk->Eof(); gzk->Next())
      if (gzk->FieldByName("ZGBH")->AsString() == zgbh) {
        gzk->Edit();
        change(gzk);
        gzk->Post();
        return;
      }
    FAIL() << zgbh;
  }
  // The file name is the folder's last part plus the kind: 工资 gives dept.mdk, 奖金 deptjj.mdk, 绩效工资
  // deptjx.mdk.
  TCardOutcome Run(const char* kind) { return WriteBankCardFile(gzk, kind, folder + "\\", "测试单位", day); }
  std::string File(const char* name) { return ReadWholeFile(folder + "\\" + name); }

  TTestPayrollDb db;
  TFakeDialogService dialogs;
  std::vector<TFldDesc> saved;
  TUdbTable* gzk = nullptr;
  AnsiString folder;
  TDateTime day = EncodeDate(2026, 12, 11);
};

TEST_F(BankCardFileTest, WageFileIsByteExact) {
  EXPECT_EQ(Run("工资"), TCardOutcome::Written);
  // The total is 250.50 + 12345.67 + 1234.50 = 13830.67 over 3 rows. 261211 is 2026-12-11.
  const std::string expected =
      "测试单位    3   13830.67261211\r\n"
      "001张三    6222000011112222    250.50\r\n"
      "002李四    6222000011113333   12345.67\r\n"
      "30001欧阳修  62220000111155556661234.50\r\n";
  EXPECT_EQ(File("dept.mdk"), expected);
  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  EXPECT_EQ(dialogs.Boxes[0].Text, kCardFileDone);
}

TEST_F(BankCardFileTest, BonusAndPerformanceFilesFollowTheFilter) {
  // Only 张三 and 李四 pass this filter; 欧阳修's 0102 code does not.
  gzk->SetFilter("ZGBH like '0101%'");
  gzk->SetFiltered(true);
  EXPECT_EQ(Run("奖金"), TCardOutcome::Written);
  EXPECT_EQ(File("deptjj.mdk"),
            "测试单位    2      88.00261211\r\n"
            "001张三    6222000011112222      0.00\r\n"
            "002李四    6222000011113333     88.00\r\n");
  // These amounts come from the field that FldDescs names 岗位绩效工资 (F01): 1000 + 1200 = 2200.
  EXPECT_EQ(Run("绩效工资"), TCardOutcome::Written);
  EXPECT_EQ(File("deptjx.mdk"),
            "测试单位    2    2200.00261211\r\n"
            "001张三    6222000011112222   1000.00\r\n"
            "002李四    6222000011113333   1200.00\r\n");
}

// Department "1_" beside department "12": the card file of "1_" takes its
// own people only ('_' in a code is no wildcard), and a code that is a
// prefix of other codes keeps its children.
TEST_F(BankCardFileTest, ADepartmentsCardFileTakesOnlyCodesBeginningWithItsOwn) {
  for (const char* zgbh : {"1_00001", "1200002", "1%00003"}) {
    gzk->Append();
    gzk->FieldByName("ZGBH")->SetAsString(zgbh);
    // Names X_, X2 and X%: the second code character, so each line shows which row it came from.
    gzk->FieldByName("XM")->SetAsString(AnsiString("X") + zgbh[1]);
    gzk->FieldByName("GZZH")->SetAsString(AnsiString("6222") + zgbh);
    gzk->FieldByName("F02")->SetAsFloat(10);
    gzk->Post();
  }
  FilterCardEmployees(gzk, "1_");
  EXPECT_EQ(Run("工资"), TCardOutcome::Written);
  // 1_00001 yields "01"; the 11-character account gets 8 blanks to reach 19, then "  10.00".
  EXPECT_EQ(File("dept.mdk"),
            "测试单位    1      10.00261211\r\n"
            "01X_      62221_00001          10.00\r\n");
  // A new filter replaces the old one: 250.50 + 12345.67 = 12596.17.
  FilterCardEmployees(gzk, "0101");
  EXPECT_EQ(Run("工资"), TCardOutcome::Written);
  EXPECT_EQ(File("dept.mdk"),
            "测试单位    2   12596.17261211\r\n"
            "001张三    6222000011112222    250.50\r\n"
            "002李四    6222000011113333   12345.67\r\n");
}

TEST_F(BankCardFileTest, NoAccountsGiveTheHeaderAlone) {
  for (gzk->First(); !gzk->Eof(); gzk->Next()) {
    gzk->Edit();
    gzk->FieldByName("GZZH")->SetAsString("");
    gzk->Post();
  }
  EXPECT_EQ(Run("工资"), TCardOutcome::Written);
  // With no account anywhere, the count is 0, the total is 0.00 and there are no detail lines.
  EXPECT_EQ(File("dept.mdk"), "测试单位    0       0.00261211\r\n");
}

TEST_F(BankCardFileTest, HoldsMoreThanFiveHundredLines) {
  for (int i = 0; i < 620; ++i) {
    gzk->Append();
    gzk->FieldByName("ZGBH")->SetAsString("0201" + std::to_string(1000000 + i));
    gzk->FieldByName("XM")->SetAsString("某");
    gzk->FieldByName("GZZH")->SetAsString("1");
    gzk->FieldByName("F02")->SetAsFloat(1);
    gzk->Post();
  }
  EXPECT_EQ(Run("工资"), TCardOutcome::Written);
  const std::string text = File("dept.mdk");
  size_t lines = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
  // 3 rows with accounts plus 620 new rows make 623 detail lines; with the header, 624 line ends.
  EXPECT_EQ(lines, 624u);
  // 13830.67 + 620 × 1 = 14450.67.
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "测试单位    623   14450.67261211");
  // The last row is 02011000619: its characters 6 to 10 are "00061". 某 then gets 6 blanks.
  const std::string last = "00061某" + std::string(6, ' ') + "1" + std::string(18, ' ') + "   1.00\r\n";
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

TEST_F(BankCardFileTest, RefusalsWriteNoFile) {
  // An empty kind is the only refusal here that shows a box.
  EXPECT_EQ(Run(""), TCardOutcome::NoKind);
  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  EXPECT_EQ(dialogs.Boxes[0].Text, kCardChooseKind);
  FldDescs.erase(FldDescs.begin());  // no "实发工资" any more
  // With 实发工资 gone the wage kind has no field. An unknown kind such as 现金 gets the same result,
  // and both refuse without a box.
  EXPECT_EQ(Run("工资"), TCardOutcome::NoField);
  EXPECT_EQ(Run("现金"), TCardOutcome::NoField);
  EXPECT_EQ(dialogs.Boxes.size(), 1u);
  EXPECT_FALSE(FileExists(folder + "\\dept.mdk"));
}

// A failure half-way leaves the bank the file written before, whole.
TEST_F(BankCardFileTest, AFaultWhileWritingIsReportedAndAMissingFolderRaises) {
  EXPECT_EQ(Run("绩效工资"), TCardOutcome::Written);
  const std::string before = File("deptjx.mdk");
  ASSERT_FALSE(before.empty());
  dialogs.Boxes.clear();
  // The performance kind now names a field gzk lacks, so writing fails partway.
  FldDescs[1].first = "F9X";  // no such field in gzk
  EXPECT_EQ(Run("绩效工资"), TCardOutcome::Failed);
  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  EXPECT_EQ(dialogs.Boxes[0].Text, kCardFileFault);
  // The file written before stays exactly as it was.
  EXPECT_EQ(File("deptjx.mdk"), before);
  // A folder that does not exist raises EInOutError instead of returning Failed.
  EXPECT_THROW(WriteBankCardFile(gzk, "工资", db.Folder() + "none\\", "测试单位", day), EInOutError);
}

// A failure at any step of writing the card file (its creation, any write,
// the flush, the rename over the old file) is reported with the fault
// message, never as done, and leaves the bank the previous file whole and
// nothing else in the folder.
TEST_F(BankCardFileTest, AFailureAtAnyStepOfWritingLeavesThePreviousFileAndIsReported) {
  const std::string previous = "测试单位    1     100.00261210\r\n001张三    6222000011112222    100.00\r\n";
  TFailingFileCalls calls;
  calls.chunk = 32;  // a card file of a few lines takes several writes
  // Count runs one good write and returns how many file calls it made; each loop turn then fails
  // call k.
  const int n = calls.Count([&] { EXPECT_EQ(Run("工资"), TCardOutcome::Written); });
  const std::string written = File("dept.mdk");
  // With writes of 32 bytes the file takes several calls, so at least 8 steps are tried.
  ASSERT_GE(n, 8);
  for (int k = 1; k <= n; ++k) {
    SCOPED_TRACE(calls.Kind(k) + " (call " + std::to_string(k) + ")");
    WriteFileAtomically(folder + "\\dept.mdk", previous);  // nothing fails here (failAt is 0)
    calls.failAt = k;
    calls.made.clear();
    dialogs.Boxes.clear();
    EXPECT_EQ(Run("工资"), TCardOutcome::Failed);
    ASSERT_EQ(dialogs.Boxes.size(), 1u);
    EXPECT_EQ(dialogs.Boxes[0].Text, kCardFileFault);
    calls.failAt = 0;
    EXPECT_EQ(File("dept.mdk"), previous);
    // Nothing but dept.mdk may remain, so no partly written file is left behind.
    EXPECT_EQ(FolderNames(std::string(folder)), std::vector<std::string>{"dept.mdk"});
  }
  EXPECT_EQ(Run("工资"), TCardOutcome::Written);
  // After all the failures, a clean run writes the same bytes as the first one.
  EXPECT_EQ(File("dept.mdk"), written);
}

// The card page's button over the main window: the default folder, the
// kind from the combo box and the progress bar hidden afterwards.
TEST(BankCardPage, ButtonWritesTheChosenKindIntoTheDefaultFolder) {
  EnsureUiApp();
  TTestPayrollDb db;
  TFakeDialogService dialogs;
  const AnsiString oldDir = GetCurrentDir();
  SetCurrentDir(db.Folder());
  payroll::CreatePayrollForms();
  ASSERT_NE(frmMain, nullptr);
  ASSERT_NE(frmMain->SptBtnGzdc, nullptr);
  ASSERT_TRUE(ForceDirectories(db.Folder() + "dept"));
  // An empty kind must give kCardChooseKind before anything is written.
  frmMain->ComboBoxGZJJ->SetText("");
  frmMain->SptBtnGzdc->Click();
  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  EXPECT_EQ(dialogs.Boxes[0].Text, kCardChooseKind);
  // No prix was set in this database, so all three rows get 0.00 bonus and 王五 keeps an account.
  frmMain->ComboBoxGZJJ->SetItemIndex(1);  // 奖金
  frmMain->SptBtnGzdc->Click();
  EXPECT_EQ(frmMain->LblSelDir->Caption(), db.Folder() + "dept");  // the platform's form
  // The progress bar is hidden again after writing.
  EXPECT_FALSE(frmMain->PrgBarGzdc->Visible());
  ASSERT_EQ(dialogs.Boxes.size(), 2u);
  EXPECT_EQ(dialogs.Boxes[1].Text, kCardFileDone);
  // b + b is 3 blanks padding the 16-character account to 19, plus 3 more in front of "0.00" to
  // fill 7.
  const std::string b(3, ' ');
  EXPECT_EQ(ReadWholeFile(db.Folder() + "dept/deptjj.mdk"),
            "测试单位    3       0.00" + std::string(FormatDateTime("yymmdd", Date())) + "\r\n" +
                "001张三    6222000011112222" + b + b + "0.00\r\n" + "002李四    6222000011113333" + b + b +
                "0.00\r\n" + "001王五    6222000011114444" + b + b + "0.00\r\n");
  FreeStartupForms();
  SetCurrentDir(oldDir);
}

}  // namespace
