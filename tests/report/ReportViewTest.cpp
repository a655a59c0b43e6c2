// Report objects: creation by code and add-in class name, ids, the property
// lists and methods by name (as scripts reach them), unique names, and
// "object.property" lookup across pages.
#include "report/ReportObject.h"

#include <gtest/gtest.h>

#include <memory>

#include "ReportTestSupport.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Variant.h"
#include "report/ReportPage.h"
#include "report/ReportStream.h"
#include "report/ReportView.h"
#include "report/ReportViews.h"

namespace {

// Code 7 yields no object and uses no id, while consecutive creations take consecutive ids. An
// add-in is found only by its exact registered class name; a miss throws EClassNotFound and sets
// rbErrorFlag and rbErrorText, which are cleared first so the check sees only this failure.
TEST(ReportObjects, CreationCodesAndIds) {
  int before = rbObjectIdCounter();
  EXPECT_EQ(rbCreateObject(7, ""), nullptr);
  EXPECT_EQ(rbObjectIdCounter(), before);
  std::unique_ptr<TrbView> a(rbCreateObject(gtMemo, "")), b(rbCreateObject(gtBand, ""));
  EXPECT_EQ(b->ID, a->ID + 1);
  rbRegisterAddIn("TrbTestControl", [] { return new TrbView; });
  std::unique_ptr<TrbView> c(rbCreateObject(gtAddIn, "TrbTestControl"));
  EXPECT_EQ(c->Typ, gtAddIn);
  rbErrorFlag = false;
  rbErrorText.clear();
  EXPECT_THROW(rbCreateObject(gtAddIn, "TRBTESTCONTROL"), EClassNotFound);  // case counts
  EXPECT_TRUE(rbErrorFlag);
  EXPECT_EQ(rbErrorText, "\rTRBTESTCONTROL");
}

TEST(ReportObjects, PropertiesByName) {
  TrbMemoView memo;
  // Property names match without regard to case, and DataField reads the first memo line, which is
  // empty while there is none.
  EXPECT_EQ(VarToStr(memo.GetPropValue("datafield")), "");
  memo.Memo.Add("a");
  memo.Memo.Add("b");
  EXPECT_EQ(memo.GetPropValue("memo.count").AsInteger(), 2);
  EXPECT_EQ(VarToStr(memo.GetPropValue("DataField")), "a");
  // Each boolean property clears only its own bit: 0x43 becomes 0x42 after Stretched, then 0x40
  // after WordWrap.
  memo.Flags = 0x43;
  memo.SetPropValue("Stretched", false);
  EXPECT_EQ(memo.Flags, 0x42);
  memo.SetPropValue("WordWrap", false);
  EXPECT_EQ(memo.Flags, 0x40);
  memo.SetPropValue("FrameWidth", 0.5);
  EXPECT_FLOAT_EQ(memo.FrameWidth, 0.5f);
  EXPECT_TRUE(memo.GetPropValue("nosuch").IsNull());
  // The first argument is evaluated as an expression, so 'c' + 'd' appends the line cd as the
  // third entry.
  memo.DoMethod("LINES.ADD", "'c' + 'd'", "", "");
  EXPECT_EQ(memo.Memo[2], "cd");
  memo.DoMethod("HIDE", "", "", "");
  EXPECT_FALSE(memo.Visible);
  // FindProperty is consulted after rbEnsureProperties has filled the list, and the lookup ignores
  // case.
  rbEnsureProperties(&memo);
  EXPECT_NE(memo.FindProperty("framewidth"), nullptr);
  EXPECT_EQ(memo.FindProperty("FrameWidth")->Type, rbpFloat | rbpUnits);

  TrbBandView band;
  // 130 reads back as 2, so BandType does not return the raw value that was set.
  band.SetBandType(130);
  EXPECT_EQ(band.BandType(), 2);
  band.DefineProperties();
  EXPECT_NE(band.FindProperty("OnFirstPage"), nullptr);
  EXPECT_EQ(band.FindProperty("Condition"), nullptr);
}

// Unique names count across every page of the current pages, so a memo on Page2 still becomes
// Memo2. Page and object names in lookups ignore case, and an unknown first part gives null.
TEST(ReportObjects, PageAndObjectNames) {
  TrbPages pages;
  rbSetCurrentPages(&pages);
  TrbPage* p1 = pages.Add();
  p1->Name = "Page1";
  TrbPage* p2 = pages.Add();
  p2->Name = "Page2";
  auto* m = static_cast<TrbMemoView*>(p1->Add(rbCreateObject(gtMemo, "")));
  m->CreateUniqueName();
  EXPECT_EQ(m->Name, "Memo1");
  auto* m2 = static_cast<TrbMemoView*>(p2->Add(rbCreateObject(gtMemo, "")));
  m2->CreateUniqueName();
  EXPECT_EQ(m2->Name, "Memo2");
  AnsiString prop;
  EXPECT_EQ(rbGetObjectProperty("PAGE2.Visible", prop), p2);
  EXPECT_EQ(prop, "Visible");
  EXPECT_EQ(rbGetObjectProperty("PAGEX.Visible", prop), nullptr);
  EXPECT_EQ(rbGetObjectProperty("memo2.Lines", prop), m2);
  // A first part that names no object falls back to the view passed in, and prop keeps the whole
  // text.
  EXPECT_EQ(rbGetObjectProperty("Font.Size", prop, m), m);  // a property of the current view
  EXPECT_EQ(prop, "Font.Size");
  // The current pages are reset because pages is local and would otherwise stay pointed at after
  // this test.
  rbSetCurrentPages(nullptr);
}

// Orientation 1 swaps the A4 sizes, StretchToPrintable turns margins off, and Type 1 makes Width
// writable; the Position enum has two names.
TEST(ReportObjects, PagePropertiesForScripts) {
  TrbPage page;  // A4 portrait
  EXPECT_EQ(page.GetPropValue("Width").AsInteger(), 756);
  EXPECT_EQ(page.GetPropValue("height").AsInteger(), 1069);
  page.SetPropValue("Orientation", 1);
  EXPECT_EQ(page.GetPropValue("WIDTH").AsInteger(), 1069);
  page.SetPropValue("StretchToPrintable", true);
  EXPECT_FALSE(page.UseMargins);
  page.SetPropValue("Type", 1);
  page.SetPropValue("Width", 500);
  EXPECT_EQ(page.GetPropValue("Width").AsInteger(), 500);  // a dialog page: its form
  rbEnsureProperties(&page);
  ASSERT_NE(page.FindProperty("Position"), nullptr);
  EXPECT_EQ(page.FindProperty("Position")->EnumNames.size(), 2u);
}

}  // namespace
