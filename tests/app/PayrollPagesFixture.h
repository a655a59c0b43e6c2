// The fixture of the main window's page tests (PayrollPagesTest,
// FormulaEditorTest): the main window over the test database, its pay
// table and formula table, and the formula page's frame.
#pragma once

#include <vector>

#include "AppTestSupport.h"
#include "Udb/UdbTable.h"
#include "app/FormulaEditor.h"
#include "app/FrmData.h"
#include "app/FrmMain.h"
#include "platform/data/Fields.h"

// Builds on the main-form fixture and keeps the pay table, the formula table and the formula
// page's frame, so the helpers below can reach them directly.
class Pages : public TMainFormTest {
 protected:
  // Stops at once if the base setup failed fatally, so the three pointers stay null and the test
  // body is not reached.
  void SetUp() override {
    TMainFormTest::SetUp();
    if (HasFatalFailure()) return;
    gzk = FrmData->TblGzk;
    js = FrmData->TblJsGsk;
    frame = frmMain->FrameJSGs1;
    ASSERT_NE(frame, nullptr);
  }
  // Finds the employee by ZGBH and reads the field as a float. The bookmark keeper puts gzk back
  // on the row it was on, so a check never moves the current row. A failed Locate is reported, and
  // the value is then read from whatever row is current.
  double Pay(const char* code, const char* field) {
    TBookmarkKeeper back(gzk);
    EXPECT_TRUE(gzk->Locate("ZGBH", code, {}));
    return gzk->FieldByName(field)->AsFloat();
  }
  // Lifts the filter before appending. Empty descriptions fall back to the result and formula
  // text, and TJDESC always copies the condition.
  void AddFormula(int id, const char* gn, const char* rlt, const char* gs, const char* tj = " ",
                  const char* rdesc = nullptr, const char* sdesc = nullptr) {
    js->SetFiltered(false);
    js->Append();
    js->FieldByName("ID")->SetAsInteger(id);
    js->FieldByName("GNNAME")->SetAsString(gn);
    js->FieldByName("GSRLT")->SetAsString(rlt);
    js->FieldByName("GSSTR")->SetAsString(gs);
    js->FieldByName("TJSTR")->SetAsString(tj);
    js->FieldByName("GSRLTDESC")->SetAsString(rdesc ? rdesc : rlt);
    js->FieldByName("GSSTRDESC")->SetAsString(sdesc ? sdesc : gs);
    js->FieldByName("TJDESC")->SetAsString(tj);
    js->Post();
  }
  // Walks js from First to Eof under its current filter with the controls quieted, and leaves js
  // at Eof.
  std::vector<int> IdsInView() {
    std::vector<int> ids;
    TControlsDisabler quiet(js);
    for (js->First(); !js->Eof(); js->Next()) ids.push_back(js->FieldByName("ID")->AsInteger());
    return ids;
  }

  TUdbTable *gzk = nullptr, *js = nullptr;
  TFrameJSGs* frame = nullptr;
};
