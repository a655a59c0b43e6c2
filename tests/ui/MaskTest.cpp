// The mask edit: every position shown, the value stored, double-byte
// characters and the case rules of letters.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include "MoreControlsForm.h"
#include "platform/ui/Mask.h"

namespace {

TEST_F(MoreControlsTest, AMaskEditShowsEveryPositionAndStoresItsValue) {
  auto* e = Get<TMaskEdit>("EditDate");
  // '/' in a mask is the date separator of the settings ('-' here).
  EXPECT_EQ(e->EditText(), AnsiString("2026-_1-15"));
  EXPECT_EQ(e->Text(), AnsiString("2026- 1-15"));
  e->SetText("");
  EXPECT_EQ(e->EditText(), AnsiString("____-__-__"));
  e->SetSelStart(0);
  TypeBytes(e, "2x0a27-");  // letters refused, the literal skipped by typing
  EXPECT_EQ(e->EditText(), AnsiString("2027-__-__"));
  EXPECT_EQ(e->SelStart(), 5);
  TypeBytes(e, "1");
  EXPECT_THROW(e->ValidateEdit(), EDBEditError) << "the month's second digit is required";
  EXPECT_EQ(e->SelStart(), 6) << "the cursor goes to the position in error";
  TypeBytes(e, "231");
  EXPECT_EQ(e->EditText(), AnsiString("2027-12-31"));
  EXPECT_NO_THROW(e->ValidateEdit());
  EXPECT_TRUE(e->Modified());
  e->Perform(WM_CHAR, VK_BACK);
  EXPECT_EQ(e->EditText(), AnsiString("2027-12-3_"));
}

TEST(MaskEdit, LettersTakeDoubleByteCharactersAndCaseRules) {
  EnsureUiApp();
  TForm f(nullptr);
  auto* e = new TMaskEdit(&f);
  e->SetParent(&f);
  e->SetEditMask(">LLLL-00;0; ");
  e->SetSelStart(0);
  TypeBytes(e, "张ab12");
  EXPECT_EQ(e->EditText(), AnsiString("张AB-12"));
  EXPECT_EQ(e->Text(), AnsiString("张AB12")) << "literals are not stored with ;0";
  e->SetEditMask("");
  EXPECT_FALSE(e->IsMasked());
  EXPECT_EQ(e->Text(), AnsiString("张AB12"));
}

// --- up-down ---------------------------------------------------------------------

}  // namespace
