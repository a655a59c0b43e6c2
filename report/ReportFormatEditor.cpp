// TrbFmtForm (see ReportFormatEditor.h).
#include "report/ReportFormatEditor.h"

#include <memory>

#include "platform/core/NumFormat.h"
#include "platform/ui/Dialogs.h"
#include "report/ReportFormsInt.h"
#include "report/ReportFunctions.h"
#include "report/ReportWindowPos.h"

using namespace rbforms;

namespace {

// First string id of the category names: category c takes its name from this id plus c, for c from
// 0 to kCategories - 1.
constexpr int kCategoryNameId = 55130;
// First string id of the type names: type t of category c reads id kTypeNameId + 5 * c + t, so
// category 1, type 2 reads 55157; an empty name leaves that type out of the list.
constexpr int kTypeNameId = 55150;
constexpr int kCategories = 5;
// Only this category enables the decimals and separator edits and feeds them from Format.
constexpr int kNumberCategory = 1;
// Highest type index tried by FillTypes, and the only type whose free text from FormatEdit is kept
// in FormatStr.
constexpr int kCustomType = 4;

}  // namespace

TrbFmtForm::TrbFmtForm(TComponent* owner) : TForm(owner) {
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetCaption(rbLoadStr(53420));
  SetClientWidth(348);
  SetClientHeight(190);
  CatLB = Place<TListBox>(this, 8, 8, 110, 140);
  TypeLB = Place<TListBox>(this, 126, 8, 120, 140);
  DecLabel = Label(this, 256, 8, rbLoadStr(53422));
  DecEdit = Place<TEdit>(this, 256, 26, 84, 21);
  SplLabel = Label(this, 256, 54, rbLoadStr(53423));
  SplEdit = Place<TEdit>(this, 256, 72, 84, 21);
  SplEdit->SetMaxLength(1);
  FormatLabel = Label(this, 8, 160, rbLoadStr(53424));
  FormatEdit = Place<TEdit>(this, 60, 156, 186, 21);
  // mrNone keeps a click from closing the dialog by itself; the OnClick handler sets mrOk only
  // after the controls pass validation.
  OKBtn = Button(this, 260, 120, "确认", mrNone);
  OKBtn->SetDefault(true);
  CancelBtn = Button(this, 260, 152, "取消", mrCancel);
  CancelBtn->SetCancel(true);
  CatLB->OnClick = [this](TObject*) { CatLBClick(); };
  TypeLB->OnClick = [this](TObject*) { TypeLBClick(); };
  // Filled when shown, not at every activation: the message box of a
  // refused OK reactivates the dialog and must not undo the user's choices.
  OnShow = [this](TObject*) { FormActivate(); };
  // ControlsFormat throws EConvertError for decimals out of range, so Format and FormatStr change
  // only when it returns; on a throw the message is shown, focus goes back to the decimals edit
  // and the dialog stays open.
  OKBtn->OnClick = [this](TObject*) {
    try {
      int code = ControlsFormat();
      Format = code;
      // For any type but the custom one FormatStr keeps its previous value.
      if (FormatEdit->Enabled()) FormatStr = FormatEdit->Text();
      SetModalResult(mrOk);
    } catch (const EConvertError& e) {
      MessageBox(e.Message(), "错误", MB_OK | MB_ICONERROR);
      DecEdit->SetFocus();
    }
  };
}

// A category outside the list falls back to row 0; the type row is the one whose entry in types_
// equals the stored type, and row 0 if none does.
void TrbFmtForm::FormActivate() {
  CatLB->Items()->Clear();
  for (int c = 0; c < kCategories; ++c) CatLB->Items()->Add(rbLoadStr(kCategoryNameId + c));
  int category = rbFormatCategory(Format);
  if (category >= kCategories) category = 0;
  CatLB->SetItemIndex(category);
  FillTypes(category);
  int row = 0;
  // types_ holds each type index at most once, so at most one row can match.
  for (size_t i = 0; i < types_.size(); ++i)
    if (types_[i] == rbFormatType(Format)) row = static_cast<int>(i);
  TypeLB->SetItemIndex(row);
  UpdateEdits();
}

// types_ runs parallel to the list rows, and rows skip types without a name, so a row number is
// not a type number: with names only for types 0, 2 and 4, types_ is {0, 2, 4} and row 2 means
// type 4.
void TrbFmtForm::FillTypes(int category) {
  TypeLB->Items()->Clear();
  types_.clear();
  for (int t = 0; t <= kCustomType; ++t) {
    AnsiString name = rbLoadStr(kTypeNameId + 5 * category + t);
    if (name.empty()) continue;
    TypeLB->Items()->Add(name);
    types_.push_back(t);
  }
}

void TrbFmtForm::CatLBClick() {
  // ItemIndex is -1 when nothing is selected; it is clamped to category 0.
  FillTypes(std::max(0, CatLB->ItemIndex()));
  TypeLB->SetItemIndex(0);
  UpdateEdits();
}

void TrbFmtForm::TypeLBClick() { UpdateEdits(); }

// Translates the selected row through types_; no selection or a row beyond types_ gives type 0.
int TrbFmtForm::SelectedType() const {
  int row = TypeLB->ItemIndex();
  return row >= 0 && row < static_cast<int>(types_.size()) ? types_[static_cast<size_t>(row)] : 0;
}

// Decimals and separator belong to numbers, the custom text to type 4.
void TrbFmtForm::UpdateEdits() {
  // The edits are refilled from the stored Format, not from what was typed, so changing category
  // or type discards decimals and separator entered so far.
  bool number = CatLB->ItemIndex() == kNumberCategory;
  for (TControl* c : {static_cast<TControl*>(DecEdit), static_cast<TControl*>(SplEdit),
                      static_cast<TControl*>(DecLabel), static_cast<TControl*>(SplLabel)})
    c->SetEnabled(number);
  if (number) {
    DecEdit->SetText(IntToStr(rbFormatDecimals(Format)));
    int sep = rbFormatSeparator(Format);
    // A separator of 0 shows as an empty edit.
    SplEdit->SetText(sep ? AnsiString(1, static_cast<char>(sep)) : AnsiString());
  } else {
    DecEdit->SetText("");
    SplEdit->SetText("");
  }
  bool custom = SelectedType() == kCustomType;
  FormatEdit->SetEnabled(custom);
  FormatLabel->SetEnabled(custom);
  FormatEdit->SetText(custom ? FormatStr : AnsiString());
}

// Packs category << 24, type << 16, decimals << 8 and the separator byte: category 1, type 2, 2
// decimals and ',' (44) give 16777216 + 131072 + 512 + 44 = 16908844.
int TrbFmtForm::ControlsFormat() const {
  int category = std::max(0, CatLB->ItemIndex());
  // Decimals that are not a number count as 0; a number outside 0..255
  // would spill into the type and category bits, so it is refused.
  AnsiString text = DecEdit->Text().Trim();
  // Index of the first digit, past an optional leading sign.
  size_t digits = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
  // At least one digit must follow the sign and nothing but digits may: "-3" counts as a number
  // and is then refused by the range check, while "", "abc" or "1.5" count as no number and become
  // 0.
  bool number = text.size() > digits && text.find_first_not_of("0123456789", digits) == AnsiString::npos;
  std::int64_t decimals = 0;
  // TryStrToInt64 also fails on digit strings too long for 64 bits, so those are refused as well.
  if (number && (!TryStrToInt64(text, decimals) || decimals < 0 || decimals > 255))
    throw EConvertError("小数位数必须在 0 到 255 之间: " + text);
  if (!number) decimals = 0;
  AnsiString sep = SplEdit->Text();
  // An empty separator defaults to ','; the unsigned char cast keeps a byte above 127 in 0..255
  // instead of turning negative.
  int separator = sep.empty() ? ',' : static_cast<unsigned char>(sep[0]);
  return (category << 24) + (SelectedType() << 16) + (static_cast<int>(decimals) << 8) + separator;
}

// format and formatStr are read in and written back only when the dialog closes with OK; the
// unique_ptr frees the form on every path.
bool rbEditFormat(int& format, AnsiString& formatStr) {
  auto form = std::make_unique<TrbFmtForm>(nullptr);
  form->Format = format;
  form->FormatStr = formatStr;
  if (form->ShowModal() != mrOk) return false;
  format = form->Format;
  formatStr = form->FormatStr;
  return true;
}
