// The formula editor.  See FormulaEditor.h.
#include "app/FormulaEditor.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Udb/UdbTable.h"
#include "app/FrmData.h"
#include "app/GzCalc.h"
#include "app/GzSettings.h"
#include "app/StartupForms.h"
#include "app/StrCon.h"
#include "platform/core/NumFormat.h"
#include "platform/data/DataSource.h"
#include "platform/data/Dataset.h"
#include "platform/data/Fields.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

// While this is set, DsJsGskDataChange returns at once, so a reload during a save does not refill
// the editors.
bool FormulaSaving = false;

namespace {

// Captions of the eleven operator buttons, which are pasted as they stand; AND and OR carry their
// own blanks so the text around them stays apart.
const char* const kOperatorCaptions[11] = {" AND ", " OR ", "<", ">", "=", "+", "-", "*", "/", "(", ")"};

// Only CR LF pairs go; a lone CR or LF stays in the text.
AnsiString RemoveLineBreaks(const AnsiString& s) {
  AnsiString out;
  StrCon->ReplaceText("\r\n", "", out, s);
  return out;
}

// The descriptions are replaced one at a time in FldDescs order, skipping empty ones, so a
// description that contains an earlier one has already been altered when its turn comes.
AnsiString ReplaceAllDescriptions(const AnsiString& text, bool byCode, const AnsiString& trial) {
  AnsiString s = text;
  for (const TFldDesc& d : FldDescs) {
    if (d.second.empty()) continue;
    AnsiString out;
    StrCon->ReplaceText(d.second, byCode ? d.first : trial, out, s);
    s = out;
  }
  return s;
}

TSpeedButton* MakeButton(TFrameJSGs* frame, TWinControl* parent, const char* name, const AnsiString& caption,
                         int left, int top, int width, TNotifyEvent onClick) {
  auto* b = new TSpeedButton(frame);
  b->SetName(name);
  b->SetParent(parent);
  b->SetBounds(left, top, width, 22);
  b->SetCaption(caption);
  b->OnClick = std::move(onClick);
  return b;
}

int Answer(const AnsiString& text, unsigned flags) { return MessageBox(text, Application->Title(), flags); }

}  // namespace

namespace payroll {

AnsiString DescriptionsToCodes(const AnsiString& text) { return ReplaceAllDescriptions(text, true, ""); }

// Two passes. The first puts kTrialValue in place of every description; there an error flag fails
// the formula, and an exception is ignored. The second gives each description its own value, so a
// formula fails only for a divisor that is zero whatever the fields hold, a non-finite result, an
// error or an exception.
bool FormulaTrialFails(const AnsiString& memoText) {
  const AnsiString t = RemoveLineBreaks(ReplaceAllDescriptions(memoText, false, kTrialValue));
  // A text that still holds a comma after substitution is not evaluated and counts as passing.
  if (t.find(',') != std::string::npos) return false;
  double value = 0;
  bool error = false;
  try {
    StrCon->EvaluateFormula(t, nullptr, value, error);
  } catch (const std::exception&) {
    // Every field is 0.11 here, so a divisor such as (岗位工资-津贴) is 0
    // for the trial alone: the division is tried again below.
  }
  if (error) return true;
  // A divisor that is zero whatever the fields hold ("/(岗位工资-岗位工资)",
  // "/0") is a fault of the formula: each field gets a value of its own
  // and the formula must still divide.
  AnsiString distinct = memoText;
  int n = 0;
  for (const TFldDesc& d : FldDescs) {
    if (d.second.empty()) continue;
    AnsiString out;
    // n counts only descriptions that are not empty, so the first of them gets 2.1011 and the
    // second 2.8322.
    StrCon->ReplaceText(d.second, FloatToStr(1.37 + 0.7311 * ++n), out, distinct);
    distinct = out;
  }
  try {
    bool again = false;
    StrCon->EvaluateFormula(RemoveLineBreaks(distinct), nullptr, value, again);
    return again || !std::isfinite(value);
  } catch (const std::exception&) {
    return true;
  }
}

namespace {

// One condition item's comparisons, as the evaluator reads them: "and",
// "or", "not" and the two-character operators become one character each,
// blanks go, and every piece between "&" and "|" (parentheses aside) must
// hold exactly one comparison operator with a value on each side - the
// evaluator itself takes ">>" or a missing side as false, without a word.
bool ComparisonsWellFormed(const AnsiString& item, TDataSet* row) {
  // Each word keeps its trailing blank in the pattern. ">=", "<=" and "<>" become single
  // characters so that one search finds any operator.
  static const char* const kRewrites[][2] = {{"not ", "!"}, {"and ", "&"}, {"or ", "|"},
                                             {">=", "@"},   {"<=", "$"},   {"<>", "#"}};
  AnsiString text = item;
  for (const auto& rw : kRewrites) {
    AnsiString out;
    StrCon->ReplaceAll(rw[0], rw[1], out, TCharSet(), false, false, text);
    text = out;
  }
  AnsiString piece;
  const auto check = [&]() {
    // A piece with "!" is not checked.
    if (piece.empty() || piece.find('!') != std::string::npos) return true;
    const size_t at = piece.find_first_of("<>=@$#");
    if (at == std::string::npos) return true;  // a boolean field: the evaluator looks it up
    // A second operator fails the piece: "a>>b" finds ">" at 1 and another at 2.
    if (piece.find_first_of("<>=@$#", at + 1) != std::string::npos) return false;
    const AnsiString left = piece.substr(0, at), right = piece.substr(at + 1);
    if (left.empty() || right.empty()) return false;
    for (const AnsiString& side : {left, right}) {
      // A quoted literal and a field of the row pass as they are; any other side must evaluate
      // without an error.
      if (side[0] == '\'') continue;
      if (row && row->FindField(side)) continue;
      double v = 0;
      bool error = false;
      StrCon->EvaluateFormula(side, row, v, error);
      if (error) return false;
    }
    return true;
  };
  for (char c : text) {
    // Blanks are dropped before the split, so "gz >= 100" is read as the piece "gz@100".
    if (c == ' ' || c == '(' || c == ')') continue;
    if (c == '&' || c == '|') {
      if (!check()) return false;
      piece.clear();
      continue;
    }
    piece += c;
  }
  return check();
}

}  // namespace

// When the condition splits on "=" into exactly two non-empty parts, the first part becomes a
// prefix for every later comma item. For "bm=01,02", item 1 is "bm=01" and item 2 becomes "bm=02".
// The scan ends at the first empty item, so an empty condition, or one such as "a,,b" from its
// empty middle on, passes.
bool ConditionTrialFails(const AnsiString& conditionText, TDataSet* row) {
  const AnsiString codes = RemoveLineBreaks(DescriptionsToCodes(conditionText));
  AnsiString first, second, third;
  StrCon->GetDelimitedField(codes, 1, first, '=');
  StrCon->GetDelimitedField(codes, 2, second, '=');
  StrCon->GetDelimitedField(codes, 3, third, '=');
  const AnsiString prefix = !first.empty() && !second.empty() && third.empty() ? first : AnsiString();
  TPayValues trial;
  // V is indexed from 1; field k gets 1.37 + 0.7311·k, so no two fields are equal.
  for (int k = 1; k <= kPayFieldCount; ++k) trial.V[k] = 1.37 + 0.7311 * k;
  // An inactive or empty row is replaced by nullptr, so the evaluator reads no fields from it.
  if (row && (!row->Active() || row->IsEmpty())) row = nullptr;
  for (int i = 1;; ++i) {
    AnsiString item;
    StrCon->GetDelimitedField(codes, i, item, ',');
    if (item.empty()) return false;
    if (!prefix.empty() && i > 1) item = prefix + "=" + item;
    // A single blank is how a save stores an empty condition.
    if (item == " ") continue;
    const AnsiString substituted = SubstituteFields(item, trial, false);
    bool value = false, error = false;
    try {
      StrCon->EvaluateCondition(substituted, row, value, error);
      if (!error && !ComparisonsWellFormed(substituted, row)) error = true;
    } catch (const std::exception&) {
      return true;
    }
    if (error) return true;
  }
}

// For each row, lists the ids of later rows whose result description appears in this row's formula
// description, that is, results the formula reads before they are computed. With formula 1
// "基本工资+津贴" and formula 2 giving 津贴, the report gets a line for formula 1 naming 2. The match is a
// substring match, so 津贴 also matches 津贴补助.
AnsiString FormulaOrderReport(const std::vector<TFormulaRowInfo>& rows) {
  AnsiString report;
  for (size_t i = 0; i < rows.size(); ++i) {
    AnsiString ids;
    for (size_t j = i + 1; j < rows.size(); ++j) {
      const AnsiString& desc = rows[j].ResultDesc;
      if (!desc.empty() && rows[i].FormulaDesc.find(desc) != std::string::npos)
        ids += std::to_string(rows[j].Id) + " ";
    }
    if (!ids.empty()) report += "公式" + std::to_string(rows[i].Id) + "引用了下面公式" + ids + "中的结果！\r\n";
  }
  return report;
}

void FillFieldPicker(TComponent* picker) {
  // A missing picker or a missing ListView1 leaves nothing to fill.
  auto* list = picker ? dynamic_cast<TListView*>(picker->FindComponent("ListView1")) : nullptr;
  if (!list) return;
  list->ClearItems();
  // Captions go through FitText, which is why PickField trims the caption it returns.
  for (const TFldDesc& d : FldDescs) list->AddItem()->SetCaption(StrCon->FitText(d.second, 20, ' '));
}

}  // namespace payroll

// The result-field combo box comes from the caller and is moved onto this panel. It may be null,
// and every use checks it.
TFrameJSGs::TFrameJSGs(TComponent* owner, TComboBox* resultFields, TUdbTable* jsgsk, TDataSource* source)
    : TPanel(owner), table_(jsgsk) {
  SetBevelOuter(bvNone);
  auto label = [this](const char* caption, int left, int top) {
    auto* l = new TLabel(this);
    l->SetParent(this);
    l->SetBounds(left, top, 70, 16);
    l->SetCaption(caption);
    return l;
  };
  label("功能名称:", 8, 12);
  CmbBoxGnMc = new TComboBox(this);
  CmbBoxGnMc->SetName("CmbBoxGnMc");
  CmbBoxGnMc->SetParent(this);
  CmbBoxGnMc->SetBounds(80, 8, 130, 21);
  for (const char* n : {"初始化", "考勤管理", "工资修改", "岗位绩效"}) CmbBoxGnMc->Items()->Add(n);
  CmbBoxGnMc->OnChange = [this](TObject* s) { CmbBoxGnMcChange(s); };
  label("结果字段:", 220, 12);
  CmBBoxJgZd = resultFields;
  if (CmBBoxJgZd) {
    CmBBoxJgZd->SetParent(this);
    CmBBoxJgZd->SetBounds(292, 8, 150, 21);
  }
  label("计算公式:", 8, 40);
  MemoJsGs = new TMemo(this);
  MemoJsGs->SetName("MemoJsGs");
  MemoJsGs->SetParent(this);
  MemoJsGs->SetBounds(80, 36, 360, 48);
  label("条件公式:", 8, 120);
  EditTjGs = new TEdit(this);
  EditTjGs->SetName("EditTjGs");
  EditTjGs->SetParent(this);
  EditTjGs->SetBounds(80, 116, 360, 21);

  SptBtnZD_GS = MakeButton(this, this, "SptBtnZD_GS", "字段", 446, 36, 40, [this](TObject* s) { SptBtnXzZd1Click(s); });
  SptBtnZD_TJ = MakeButton(this, this, "SptBtnZD_TJ", "字段", 446, 116, 40, [this](TObject* s) { SptBtnXzZd2Click(s); });
  // Both rows of operator buttons share one handler, which picks the target editor from the
  // button's name.
  for (int i = 0; i < 11; ++i) {
    const std::string n = std::to_string(i + 1);
    SptBtnJS_FH[i] = MakeButton(this, this, ("SptBtnJS_FH" + n).c_str(), kOperatorCaptions[i], 80 + i * 32, 88, 30,
                                [this](TObject* s) { SptBtnJS_FHClick(s); });
    SptBtnTJ_FH[i] = MakeButton(this, this, ("SptBtnTJ_FH" + n).c_str(), kOperatorCaptions[i], 80 + i * 32, 142, 30,
                                [this](TObject* s) { SptBtnJS_FHClick(s); });
  }
  int x = 8;
  // Returns the current x and then moves it on by 74, so the buttons sit at 8, 82, 156 and so on.
  auto next = [&x] { return (x += 74) - 74; };
  SptBtnTjGs = MakeButton(this, this, "SptBtnTjGs", "添加公式", next(), 170, 70, [this](TObject* s) { SptBtnTjGsClick(s); });
  SptBtnBcGs = MakeButton(this, this, "SptBtnBcGs", payroll::kSaveIdle, next(), 170, 70, [this](TObject* s) { SptBtnBcGsClick(s); });
  SptBtnUp = MakeButton(this, this, "SptBtnUp", "上移", next(), 170, 70, [this](TObject* s) { SptBtnUpClick(s); });
  SptBtnDn = MakeButton(this, this, "SptBtnDn", "下移", next(), 170, 70, [this](TObject* s) { SptBtnDnClick(s); });
  SptBtnDel = MakeButton(this, this, "SptBtnDel", "删除公式", next(), 170, 70, [this](TObject* s) { SptBtnDelClick(s); });
  SptBtnChk = MakeButton(this, this, "SptBtnChk", "检查公式", next(), 170, 70, [this](TObject* s) { SptBtnChkClick(s); });
  SpeedButton23 = MakeButton(this, this, "SpeedButton23", "自动编号", next(), 170, 70, [this](TObject* s) { SpeedButton23Click(s); });
  spdBtnSaveAll = MakeButton(this, this, "spdBtnSaveAll", "全部更新", next(), 170, 70, [this](TObject* s) { spdBtnSaveAllClick(s); });
  // Saving stays off until a row is loaded or 添加公式 is pressed.
  SptBtnBcGs->SetEnabled(false);

  PanelGsGrid = new TPanel(this);
  PanelGsGrid->SetName("PanelGsGrid");
  PanelGsGrid->SetParent(this);
  PanelGsGrid->SetBounds(8, 198, 590, 220);
  DBGridJsGs = new TDBGrid(this);
  DBGridJsGs->SetName("DBGridJsGs");
  DBGridJsGs->SetParent(PanelGsGrid);
  DBGridJsGs->SetAlign(alClient);
  const int widths[5] = {40, 80, 100, 220, 140};
  int column = 0;
  const char* const columns[5][2] = {
      {"ID", "序号"}, {"GNNAME", "功能名称"}, {"GSRLTDESC", "结果字段"}, {"GSSTRDESC", "计算公式描述"}, {"TJDESC", "条件公式描述"}};
  for (const auto& c : columns) {
    TColumn* col = DBGridJsGs->Columns()->Add();
    col->SetFieldName(c[0]);
    col->Title()->SetCaption(c[1]);
    col->SetWidth(widths[column++]);
  }
  DBGridJsGs->SetDataSource(source);
}

// Loads the current row into the editors and switches the save button to saving a change.
void TFrameJSGs::DsJsGskDataChange() {
  if (FormulaSaving || !table_->Active() || table_->IsEmpty()) return;
  SptBtnTjGs->SetEnabled(false);
  SptBtnBcGs->SetEnabled(true);
  SptBtnZD_GS->SetEnabled(true);
  SptBtnZD_TJ->SetEnabled(true);
  SptBtnBcGs->SetCaption(payroll::kSaveChange);
  // The memo is cleared before the add, so the row's text replaces the old text instead of being
  // appended to it.
  MemoJsGs->Lines()->Clear();
  CmbBoxGnMc->SetText(table_->FieldByName("GnName")->AsString());
  if (CmBBoxJgZd) CmBBoxJgZd->SetText(table_->FieldByName("GSRltDeSc")->AsString());
  MemoJsGs->Lines()->Add(table_->FieldByName("GSStrDeSc")->AsString());
  EditTjGs->SetText(table_->FieldByName("TjDeSc")->AsString());
}

void TFrameJSGs::FilterFunction(const AnsiString& name) {
  // The table is closed before its filter changes and opened again after, so the grid shows only
  // this function's rows.
  table_->Close();
  table_->SetFilter("GnName=" + QuotedStr(name));
  table_->SetFiltered(true);
  table_->Open();
  // Opening shows the first row of the function in the editors.
  DsJsGskDataChange();
}

void TFrameJSGs::CmbBoxGnMcChange(TObject*) {
  SptBtnChk->SetEnabled(true);
  SptBtnUp->SetEnabled(true);
  SptBtnDn->SetEnabled(true);
  // While a new formula is being added, picking a function only names it; filtering would load the
  // first row into the editors and lose what was typed.
  if (SptBtnBcGs->Caption() == payroll::kSaveAdd) return;
  FilterFunction(CmbBoxGnMc->Text());
  SptBtnBcGs->SetEnabled(false);
  SptBtnTjGs->SetEnabled(true);
  PanelGsGrid->SetEnabled(true);
}

void TFrameJSGs::SptBtnTjGsClick(TObject*) {
  SptBtnTjGs->SetEnabled(false);
  SptBtnBcGs->SetEnabled(true);
  SptBtnZD_GS->SetEnabled(true);
  SptBtnZD_TJ->SetEnabled(true);
  SptBtnBcGs->SetCaption(payroll::kSaveAdd);
  // The grid stays off while a new formula is typed, so the operator cannot move to another row.
  PanelGsGrid->SetEnabled(false);
  MemoJsGs->Lines()->Clear();
  CmbBoxGnMc->SetText("");
  if (CmBBoxJgZd) CmBBoxJgZd->SetText("");
  EditTjGs->SetText("");
}

// A null sender means a call from spdBtnSaveAll, which gets no confirmation and no saved message.
// TAfter clears FormulaSaving and resets the grid and the field buttons on every way out,
// including the early returns.
void TFrameJSGs::SptBtnBcGsClick(TObject* sender) {
  struct TAfter {
    TFrameJSGs* f;
    ~TAfter() {
      FormulaSaving = false;
      f->PanelGsGrid->SetEnabled(true);
      f->SptBtnZD_GS->SetEnabled(false);
      f->SptBtnZD_TJ->SetEnabled(false);
    }
  } after{this};
  if (sender && Answer("\r是否保存公式？", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  const AnsiString memo = MemoJsGs->Text();
  // Both trials run before anything is written; a failing formula or condition leaves the table as
  // it was.
  if (payroll::FormulaTrialFails(memo) || payroll::ConditionTrialFails(EditTjGs->Text(), FrmData->TblGzk)) {
    Answer("\r公式中存在逻辑错误，请修改!", MB_OK | MB_ICONINFORMATION);
    return;
  }
  // Add or change mode is read from the caption before any control changes.
  const bool adding = SptBtnBcGs->Caption() == payroll::kSaveAdd;
  const AnsiString gn = CmbBoxGnMc->Text();
  SptBtnBcGs->SetEnabled(false);
  SptBtnTjGs->SetEnabled(true);
  MemoJsGs->Lines()->Clear();
  FormulaSaving = true;
  {
    // The data source stays quiet; the saving flag covers the reload
    // that re-enabling the controls brings.
    TControlsDisabler quiet(table_);
    if (adding) {
      // A new row's ID is one more than the last row in the filtered view; an empty view starts at
      // 2.
      int id = 2;
      if (!table_->IsEmpty()) {
        table_->Last();
        id = table_->FieldByName("ID")->AsInteger() + 1;
      }
      table_->Append();
      table_->FieldByName("ID")->SetAsInteger(id);
      table_->FieldByName("gnname")->SetAsString(gn);
      table_->Post();
    }
    const AnsiString d = RemoveLineBreaks(memo);
    const AnsiString r = CmBBoxJgZd ? CmBBoxJgZd->Text() : AnsiString();
    // An empty condition is stored as one blank, which ConditionTrialFails skips.
    const AnsiString c = EditTjGs->Text().empty() ? AnsiString(" ") : EditTjGs->Text();
    table_->Edit();
    table_->FieldByName("GsRltDesc")->SetAsString(r);
    table_->FieldByName("GsStrDesc")->SetAsString(d);
    table_->FieldByName("TjDesc")->SetAsString(c);
    // Both forms are stored: the descriptions as shown, and the same texts with the descriptions
    // turned into field codes.
    table_->FieldByName("GsRlt")->SetAsString(payroll::DescriptionsToCodes(r));
    table_->FieldByName("GsStr")->SetAsString(payroll::DescriptionsToCodes(d));
    table_->FieldByName("TjStr")->SetAsString(payroll::DescriptionsToCodes(c));
    table_->Post();
  }
  // This runs after the disabler's scope ends, so the reload that brings is already covered by the
  // flag.
  FormulaSaving = false;
  if (sender) Answer("\r公式已保存!", MB_OK | MB_ICONINFORMATION);
}

namespace {
// Shows the field picker; its chosen caption (trimmed), or "" when cancelled.
AnsiString PickField() {
  // The list is filled only when it is empty.
  TCustomForm* picker = FrmXzZd;
  if (!picker) return "";
  auto* list = dynamic_cast<TListView*>(picker->FindComponent("ListView1"));
  if (list && list->ItemCount() == 0) payroll::FillFieldPicker(picker);
  // OK and cancel of the picker's resource-less lower edge.
  const std::pair<const char*, TModalResult> buttons[] = {{"确定", mrOk}, {"取消", mrCancel}};
  // The OK and Cancel buttons are added only once: FindComponent finds them on later calls.
  for (int i = 0; i < 2; ++i) {
    const AnsiString name = i == 0 ? "BtnOk" : "BtnCancel";
    if (picker->FindComponent(name)) continue;
    auto* b = new TButton(picker);
    b->SetName(name);
    b->SetParent(picker);
    b->SetBounds(50 + i * 90, 328, 75, 25);
    b->SetCaption(buttons[i].first);
    b->SetModalResult(buttons[i].second);
  }
  if (picker->ShowModal() != mrOk) return "";
  if (!list || !list->Selected()) return "";
  // A cancel, no list or no selection gives "".
  return list->Selected()->Caption().Trim();
}

// The text goes to the clipboard and replaces the selection at the caret,
// as pasting it would.
void PasteInto(TCustomEdit* edit, const AnsiString& text) {
  // Whatever was on the clipboard is replaced as a side effect.
  Clipboard()->SetAsText(text);
  edit->SetSelText(text);
}
}  // namespace

void TFrameJSGs::SptBtnXzZd1Click(TObject*) {
  const AnsiString picked = PickField();
  if (!picked.empty()) PasteInto(MemoJsGs, picked);
  // The grid goes off even when the pick was cancelled.
  PanelGsGrid->SetEnabled(false);
}

void TFrameJSGs::SptBtnXzZd2Click(TObject*) {
  const AnsiString picked = PickField();
  if (!picked.empty()) PasteInto(EditTjGs, picked);
  PanelGsGrid->SetEnabled(false);
}

void TFrameJSGs::SptBtnJS_FHClick(TObject* sender) {
  auto* button = dynamic_cast<TSpeedButton*>(sender);
  if (!button) return;
  PanelGsGrid->SetEnabled(false);
  const AnsiString name = button->Name();
  // "SptBtn" is six characters long, so characters 6 and 7 tell SptBtnJS_FH… (the formula memo)
  // from SptBtnTJ_FH… (the condition edit).
  if (name.size() >= 8 && name.substr(6, 2) == "JS")
    PasteInto(MemoJsGs, button->Caption());
  else
    PasteInto(EditTjGs, button->Caption());
}

// Swaps the ID with the neighbouring row in view order. For rows 3 and 4, moving 4 up writes 4
// into the row above and then 3 into this row. At either end nothing changes, and the bookmark is
// freed on both paths.
void TFrameJSGs::MoveRow(bool up) {
  if (table_->IsEmpty()) return;
  TControlsDisabler quiet(table_);
  TBookmark here = table_->GetBookmark();
  const int id = table_->FieldByName("ID")->AsInteger();
  if (up) table_->Prior(); else table_->Next();
  // Prior on the first row sets Bof, and Next on the last row sets Eof, so there is no neighbour
  // to swap with.
  if (up ? table_->Bof() : table_->Eof()) {
    table_->GotoBookmark(here);
    TDataSet::FreeBookmark(here);
    return;
  }
  const int otherId = table_->FieldByName("ID")->AsInteger();
  table_->Edit();
  table_->FieldByName("ID")->SetAsInteger(id);
  table_->Post();
  table_->GotoBookmark(here);
  TDataSet::FreeBookmark(here);
  table_->Edit();
  table_->FieldByName("ID")->SetAsInteger(otherId);
  table_->Post();
}

void TFrameJSGs::SptBtnUpClick(TObject*) { MoveRow(true); }
void TFrameJSGs::SptBtnDnClick(TObject*) { MoveRow(false); }

// Rows outside the current filter keep their IDs; the rows in view get 1, 2, … in order.
void TFrameJSGs::RenumberInView() {
  // Each new ID moves the row within the "GI" order; the rows' order is
  // taken first, then each row is numbered through its bookmark.
  TControlsDisabler quiet(table_);
  std::vector<TBookmark> marks;
  for (table_->First(); !table_->Eof(); table_->Next()) marks.push_back(table_->GetBookmark());
  int id = 0;
  for (TBookmark m : marks) {
    table_->GotoBookmark(m);
    table_->Edit();
    table_->FieldByName("ID")->SetAsInteger(++id);
    table_->Post();
  }
  for (TBookmark m : marks) TDataSet::FreeBookmark(m);
}

void TFrameJSGs::SptBtnDelClick(TObject*) {
  // The confirmation comes before the empty check, so it is asked even with no row.
  if (Answer("\r该公式将被删除，无法恢复，\r请确认", MB_YESNO | MB_ICONWARNING) != IDYES) return;
  if (table_->IsEmpty()) return;
  table_->Delete();
  SptBtnBcGs->SetEnabled(false);
  SptBtnTjGs->SetEnabled(true);
  SptBtnBcGs->SetCaption(payroll::kSaveIdle);
  PanelGsGrid->SetEnabled(true);
  // After a delete the remaining IDs close up to 1..n.
  RenumberInView();
  table_->First();
}

void TFrameJSGs::SpeedButton23Click(TObject*) {
  // Reopening re-reads the table before the count. The bookmarks are taken only to count the rows
  // and are freed at once.
  table_->Close();
  table_->Open();
  int count = 0;
  {
    TControlsDisabler quiet(table_);
    std::vector<TBookmark> marks;
    for (table_->First(); !table_->Eof(); table_->Next()) marks.push_back(table_->GetBookmark());
    count = static_cast<int>(marks.size());
    for (TBookmark m : marks) TDataSet::FreeBookmark(m);
  }
  RenumberInView();
  Answer("\r自动编号完成！\r共编号  " + std::to_string(count) + "个", MB_OK | MB_ICONINFORMATION);
}

// Each row is loaded into the editors and saved again with a null sender, so its codes are rebuilt
// from its descriptions. TAfter clears FormulaSaving after every row, so the next load is not
// skipped. A row that fails its trial shows the error and stays as it was.
void TFrameJSGs::spdBtnSaveAllClick(TObject*) {
  TControlsDisabler quiet(table_);
  std::vector<TBookmark> marks;
  for (table_->First(); !table_->Eof(); table_->Next()) marks.push_back(table_->GetBookmark());
  for (TBookmark m : marks) {
    // The row loader fills the editors from the row.
    table_->GotoBookmark(m);
    DsJsGskDataChange();
    SptBtnBcGsClick(nullptr);
  }
  for (TBookmark m : marks) TDataSet::FreeBookmark(m);
}

void TFrameJSGs::SptBtnChkClick(TObject*) {
  if (CmbBoxGnMc->Text().empty()) {
    Answer("\r请选择待检查功能名称！", MB_OK | MB_ICONERROR);
    return;
  }
  std::vector<payroll::TFormulaRowInfo> rows;
  {
    TControlsDisabler quiet(table_);
    // TBookmarkKeeper puts the cursor back where it was once the rows have been read.
    TBookmarkKeeper back(table_);
    for (table_->First(); !table_->Eof(); table_->Next())
      rows.push_back({table_->FieldByName("GsRltDesc")->AsString(), table_->FieldByName("GsStrDesc")->AsString(),
                      table_->FieldByName("id")->AsInteger()});
  }
  const AnsiString report = payroll::FormulaOrderReport(rows);
  if (!report.empty())
    Answer("\r" + report + "可能会引起逻辑错误，\r请修改或调整公式顺序！", MB_OK | MB_ICONWARNING);
  else
    Answer("\r公式中无逻辑错误！", MB_OK | MB_ICONINFORMATION);
}

PAYROLL_PUBLISH(TFrameJSGs) {}
