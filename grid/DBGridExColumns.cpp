/*
 * Implements the extended grid's column model: each column, its title, the collection that owns
 * the columns, and the grid-wide default values that unassigned settings fall back to. Most
 * properties pair a value slot with a bit in the column's assigned_ set. The getter returns the
 * slot only when the bit is set; otherwise it derives a default from the grid, the bound field or
 * the grid's default-value objects, so an unassigned setting follows later changes there. Columns
 * whose Stored() is false are default columns, and for these alignment, read-only, caption and
 * width are written into the bound TField. The field is bound lazily on the first Field() call,
 * and the cell operations (display text, checkbox state, stepping to the next value, edit
 * permission) all work through that field.
 */
#include "grid/DBGridExColumns.h"

#include <algorithm>

#include "grid/DBGridEx.h"
#include "grid/GridDataLinkEx.h"
#include "grid/SortIndexFont.h"
#include "platform/core/AnsiText.h"
#include "platform/core/NumFormat.h"
#include "platform/data/Dataset.h"
#include "platform/data/Fields.h"
#include "platform/ui/FontMetrics.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/Menus.h"

namespace {

// Whether text equals one of the ';'-separated items (case-insensitive).
bool MatchesItem(const AnsiString& items, const AnsiString& text) {
  // Walks the list one ';' at a time, and the last item runs to npos. For items "Y;Yes;1" and text
  // "yes" the second item matches and the result is true. An empty list still yields one empty
  // item to compare.
  size_t start = 0;
  while (true) {
    size_t end = items.find(';', start);
    AnsiString item(items.substr(start, end == AnsiString::npos ? AnsiString::npos : end - start));
    if (AnsiCompareText(item, text) == 0) return true;
    if (end == AnsiString::npos) return false;
    start = end + 1;
  }
}

// Text before the first ';', or the whole string when there is none. For "Y;Yes" this gives "Y",
// the value written when a checkbox is set.
AnsiString FirstItem(const AnsiString& items) {
  size_t end = items.find(';');
  return AnsiString(items.substr(0, end));
}

// A missing grid counts as not loading.
bool GridLoading(const TCustomDBGridEx* grid) {
  return grid && grid->ComponentState().Contains(csLoading);
}

}  // namespace

// ===========================================================================
// TColumnTitleEx

TColumnTitleEx::TColumnTitleEx(TColumnEx* column)
    : column_(column), font_(std::make_unique<TFont>()) {
  // The initial copy of the default font happens before OnChange is hooked, so it never reaches
  // FontChanged.
  RefreshDefaultFont();
  font_->OnChange = [this](TObject*) { FontChanged(); };
}

// Unhooks the lambda that captures this, so a font change during teardown cannot call back into
// the title.
TColumnTitleEx::~TColumnTitleEx() { font_->OnChange = nullptr; }

bool TColumnTitleEx::Assigned(TColumnExValue v) const { return column_->Assigned(v); }

// The title keeps no flag set of its own; its assigned bits live in the owning column's assigned_.
void TColumnTitleEx::MarkAssigned(TColumnExValue v) { column_->assigned_ << v; }

void TColumnTitleEx::Changed(bool allColumns) { column_->ColumnChanged(allColumns); }

void TColumnTitleEx::FontChanged() {
  // RefreshDefaultFont raises settingDefaultFont_ while it copies the default, so only outside
  // font changes mark the title font as assigned. Those changes are reported with true, for all
  // columns.
  if (settingDefaultFont_) return;
  MarkAssigned(cvTitleFont);
  Changed(true);
}

// Const because getters call it, so it writes its flag through const_cast. It does nothing when a
// font was assigned, when there is no default, when the default is this very font, or when the two
// already match, so repeated getter calls do not fire OnChange.
void TColumnTitleEx::RefreshDefaultFont() const {
  if (Assigned(cvTitleFont)) return;
  TFont* def = DefaultFont();
  if (def == nullptr || def == font_.get() || font_->SameAs(*def)) return;
  auto* self = const_cast<TColumnTitleEx*>(this);
  self->settingDefaultFont_ = true;
  font_->Assign(def);
  self->settingDefaultFont_ = false;
}

AnsiString TColumnTitleEx::DefaultCaption() const {
  // A bound field supplies its DisplayLabel, which SetCaption writes for default columns;
  // otherwise the raw field name is shown.
  if (TField* f = column_->Field()) return f->DisplayLabel();
  return column_->FieldName();
}

TAlignment TColumnTitleEx::DefaultAlignment() const {
  // The title defaults read the grid's ColumnDefValues title settings, with fixed fallbacks when
  // the column has no grid.
  TCustomDBGridEx* g = column_->Grid();
  return g ? g->ColumnDefValues()->Title()->Alignment() : taLeftJustify;
}

TColor TColumnTitleEx::DefaultColor() const {
  TCustomDBGridEx* g = column_->Grid();
  return g ? g->ColumnDefValues()->Title()->Color() : clBtnFace;
}

TFont* TColumnTitleEx::DefaultFont() const {
  if (TCustomDBGridEx* g = column_->Grid()) return g->TitleFont();
  // Outside a grid the title follows the column's own font, and only once that font object exists.
  return column_->font_ ? column_->Font() : nullptr;
}

bool TColumnTitleEx::DefaultEndEllipsis() const {
  TCustomDBGridEx* g = column_->Grid();
  return g && g->ColumnDefValues()->Title()->EndEllipsis();
}

bool TColumnTitleEx::DefaultTitleButton() const {
  TCustomDBGridEx* g = column_->Grid();
  return g && g->ColumnDefValues()->Title()->TitleButton();
}

bool TColumnTitleEx::DefaultToolTips() const {
  TCustomDBGridEx* g = column_->Grid();
  return g && g->ColumnDefValues()->Title()->ToolTips();
}

TTextOrientationEx TColumnTitleEx::DefaultOrientation() const {
  TCustomDBGridEx* g = column_->Grid();
  return g ? g->ColumnDefValues()->Title()->Orientation() : tohHorizontal;
}

AnsiString TColumnTitleEx::Caption() const {
  // Each title getter returns its slot only when the column's matching flag is set, else the
  // default. Setters skip an unchanged assigned value and report the change for this column only.
  return Assigned(cvTitleCaption) ? caption_ : DefaultCaption();
}

void TColumnTitleEx::SetCaption(const AnsiString& value) {
  // For a default column bound to an active field, the caption is stored in the field's
  // DisplayLabel and the flag stays clear, so Caption() keeps reading it through DefaultCaption.
  if (!column_->Stored() && column_->WriteThroughToField()) {
    column_->Field()->SetDisplayLabel(value);
    Changed(false);
    return;
  }
  if (Assigned(cvTitleCaption) && value == caption_) return;
  caption_ = value;
  MarkAssigned(cvTitleCaption);
  Changed(false);
}

bool TColumnTitleEx::IsCaptionStored() const {
  // An assigned caption equal to the default is not written out, so after reload it keeps
  // following the field label.
  return Assigned(cvTitleCaption) && caption_ != DefaultCaption();
}

bool TColumnTitleEx::IsFontStored() const { return Assigned(cvTitleFont); }

TAlignment TColumnTitleEx::Alignment() const {
  return Assigned(cvTitleAlignment) ? alignment_ : DefaultAlignment();
}

void TColumnTitleEx::SetAlignment(TAlignment value) {
  if (Assigned(cvTitleAlignment) && value == alignment_) return;
  alignment_ = value;
  MarkAssigned(cvTitleAlignment);
  Changed(false);
}

TColor TColumnTitleEx::Color() const { return Assigned(cvTitleColor) ? color_ : DefaultColor(); }

void TColumnTitleEx::SetColor(TColor value) {
  if (Assigned(cvTitleColor) && value == color_) return;
  color_ = value;
  MarkAssigned(cvTitleColor);
  Changed(false);
}

TFont* TColumnTitleEx::Font() const {
  // Refreshes before returning, so an unassigned title font tracks the grid's TitleFont on each
  // read.
  RefreshDefaultFont();
  return font_.get();
}

bool TColumnTitleEx::EndEllipsis() const {
  return Assigned(cvTitleEndEllipsis) ? endEllipsis_ : DefaultEndEllipsis();
}

void TColumnTitleEx::SetEndEllipsis(bool value) {
  if (Assigned(cvTitleEndEllipsis) && value == endEllipsis_) return;
  endEllipsis_ = value;
  MarkAssigned(cvTitleEndEllipsis);
  Changed(false);
}

bool TColumnTitleEx::TitleButton() const {
  return Assigned(cvTitleButton) ? titleButton_ : DefaultTitleButton();
}

void TColumnTitleEx::SetTitleButton(bool value) {
  if (Assigned(cvTitleButton) && value == titleButton_) return;
  titleButton_ = value;
  MarkAssigned(cvTitleButton);
  Changed(false);
}

bool TColumnTitleEx::ToolTips() const {
  return Assigned(cvTitleToolTips) ? toolTips_ : DefaultToolTips();
}

void TColumnTitleEx::SetToolTips(bool value) {
  toolTips_ = value;
  MarkAssigned(cvTitleToolTips);
}

TTextOrientationEx TColumnTitleEx::Orientation() const {
  return Assigned(cvTitleOrientation) ? orientation_ : DefaultOrientation();
}

void TColumnTitleEx::SetOrientation(TTextOrientationEx value) {
  if (Assigned(cvTitleOrientation) && value == orientation_) return;
  orientation_ = value;
  MarkAssigned(cvTitleOrientation);
  Changed(false);
}

void TColumnTitleEx::SetImageIndex(int value) {
  // The image index has no assigned flag and triggers a full grid layout instead of Changed.
  if (value == imageIndex_) return;
  imageIndex_ = value;
  if (TCustomDBGridEx* g = column_->Grid()) g->LayoutChanged();
}

void TColumnTitleEx::RestoreDefaults() {
  // Read before the flags are cleared. The change is reported to all columns only if an assigned
  // font was in effect, since only then can the font shown change.
  bool fontAssigned = Assigned(cvTitleFont);
  for (TColumnExValue v : {cvTitleColor, cvTitleCaption, cvTitleAlignment, cvTitleFont,
                           cvTitleButton, cvTitleEndEllipsis, cvTitleToolTips, cvTitleOrientation})
    column_->assigned_ >> v;
  caption_.clear();
  // With the title flags cleared, this copies the default font back in.
  RefreshDefaultFont();
  Changed(fontAssigned);
}

void TColumnTitleEx::Assign(TPersistent* source) {
  auto* s = dynamic_cast<TColumnTitleEx*>(source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  // Only values the source assigned are copied, so its derived defaults are not frozen into this
  // title. The remaining properties are copied regardless, and those with flags become assigned.
  if (s->Assigned(cvTitleAlignment)) SetAlignment(s->Alignment());
  if (s->Assigned(cvTitleColor)) SetColor(s->Color());
  if (s->Assigned(cvTitleCaption)) SetCaption(s->Caption());
  if (s->Assigned(cvTitleFont)) SetFont(s->Font());
  SetTitleButton(s->TitleButton());
  SetSortMarker(s->SortMarker());
  SetEndEllipsis(s->EndEllipsis());
  SetToolTips(s->ToolTips());
  SetOrientation(s->Orientation());
}

// --- sort markers -------------------------------------------------------------

void TColumnTitleEx::SetSortMarker(TSortMarkerEx value) {
  // Besides the marker, this keeps sortIndex_ and the grid's MarkedColumns list in step. While the
  // grid loads, or when the title has no grid, only the marker changes and sortIndex_ stays as
  // streamed.
  if (value == sortMarker_) return;
  sortMarker_ = value;
  TCustomDBGridEx* grid = column_->Grid();
  if (grid && !GridLoading(grid)) {
    TColumnsExList& marked = grid->MarkedColumns();
    // Single-sort mode: at most one column carries a marker, with index 1.
    if (!grid->OptionsEx().Contains(dghMultiSortMarking)) {
      if (value != smNoneEx) {
        // Iterates a copy because each nested SetSortMarker(smNoneEx) clears marked. After those
        // calls this column becomes the list's only entry.
        TColumnsExList others = marked;
        for (TColumnEx* c : others)
          if (c != column_) c->Title()->SetSortMarker(smNoneEx);
        sortIndex_ = 1;
        marked.assign(1, column_);
      } else {
        sortIndex_ = 0;
        marked.clear();
      }
    } else if (value != smNoneEx) {
      // Multi-sort: a newly marked column is appended with the next free index, so with indices 1
      // and 2 in use it gets 3. A column that already has an index keeps it when only its
      // direction flips.
      if (sortIndex_ == 0) {
        int indexed = 0;
        TDBGridColumnsEx* columns = grid->Columns();
        for (int i = 0; i < columns->Count(); ++i)
          if (columns->Items(i)->Title()->SortIndex() != 0) ++indexed;
        sortIndex_ = indexed + 1;
        marked.push_back(column_);
      }
    } else if (sortIndex_ != 0) {
      // Unmarking in multi-sort closes the gap. With indices 1, 2 and 3 and this column at 1, the
      // others become 1 and 2. This column's own index is not greater than itself, so the loop
      // leaves it to be zeroed below.
      TDBGridColumnsEx* columns = grid->Columns();
      for (int i = 0; i < columns->Count(); ++i) {
        TColumnTitleEx* t = columns->Items(i)->Title();
        if (t->sortIndex_ > sortIndex_) --t->sortIndex_;
      }
      marked.erase(std::remove(marked.begin(), marked.end(), column_), marked.end());
      sortIndex_ = 0;
    }
  }
  // Reported in every case, including loading and no grid.
  Changed(false);
}

void TColumnTitleEx::SetSortIndex(int value) {
  // Reorders multi-sort priority by swapping with whichever other column holds the requested
  // index. Negative input clamps to 0. Without a grid, or while loading, the value is taken as
  // given so streamed indices survive. A request for 0, from an unmarked column, or for an index
  // no other column holds is ignored.
  if (value < 0) value = 0;
  if (value == sortIndex_) return;
  TCustomDBGridEx* grid = column_->Grid();
  if (grid == nullptr || GridLoading(grid)) {
    sortIndex_ = value;
    return;
  }
  if (sortMarker_ == smNoneEx || value == 0) return;
  TDBGridColumnsEx* columns = grid->Columns();
  TColumnEx* other = nullptr;
  for (int i = 0; i < columns->Count() && other == nullptr; ++i)
    if (columns->Items(i) != column_ && columns->Items(i)->Title()->SortIndex() == value)
      other = columns->Items(i);
  if (other == nullptr) return;
  other->Title()->sortIndex_ = sortIndex_;
  sortIndex_ = value;
  TColumnsExList& marked = grid->MarkedColumns();
  auto a = std::find(marked.begin(), marked.end(), column_);
  auto b = std::find(marked.begin(), marked.end(), other);
  // The two list entries trade places as their indices do, so list order keeps matching the
  // indices.
  if (a != marked.end() && b != marked.end()) std::iter_swap(a, b);
  Changed(false);
}

void TColumnTitleEx::ToggleSortMarker(bool multi) {
  // Click cycle. Single mode first clears every other marker, then cycles none, down, up, down,
  // never returning to none. Multi mode cycles none, down, up, none, so a column can leave the
  // sort.
  if (!multi)
    if (TCustomDBGridEx* grid = column_->Grid()) {
      TDBGridColumnsEx* columns = grid->Columns();
      for (int i = 0; i < columns->Count(); ++i)
        if (columns->Items(i) != column_) columns->Items(i)->Title()->SetSortMarker(smNoneEx);
    }
  switch (sortMarker_) {
    case smNoneEx:
      SetSortMarker(smDownEx);
      break;
    case smDownEx:
      SetSortMarker(smUpEx);
      break;
    case smUpEx:
      SetSortMarker(multi ? smNoneEx : smDownEx);
      break;
  }
}

int TColumnTitleEx::SortMarkerWidth() const {
  // Pixels the marker needs in the title: 16 plus the index digits, which count only when two or
  // more columns are marked. If that exceeds the column width less 4, 14 is dropped, then the
  // digits and 2 more. Width 20 with 7-pixel digits: 23 exceeds 16 and becomes 9, which fits. At
  // width 10 the room is 6, so 9 becomes 0.
  if (sortMarker_ == smNoneEx) return 0;
  int digits = 0;
  TCustomDBGridEx* grid = column_->Grid();
  if (grid && grid->MarkedColumns().size() >= 2)
    digits = FontMetrics().TextWidth(*SortIndexFont(), IntToStr(sortIndex_));
  int width = 16 + digits;
  int room = column_->Width() - 4;
  if (width > room) width -= 14;
  if (width > room) width -= digits + 2;
  return width;
}

// ===========================================================================
// TColumnEx

TColumnEx::TColumnEx(TCollection* collection) : TCollectionItem(collection) {
  auto* columns = dynamic_cast<TDBGridColumnsEx*>(collection);
  TCustomDBGridEx* grid = columns ? columns->Grid() : nullptr;
  // Layout is held for the whole construction, so the font hook, title and footers are all in
  // place before the grid lays out again.
  if (grid) grid->BeginLayout();
  font_ = std::make_unique<TFont>();
  font_->OnChange = [this](TObject*) { FontChanged(); };
  title_.reset(CreateTitle());
  footer_ = std::make_unique<TColumnFooterEx>(this);
  footers_ = std::make_unique<TColumnFootersEx>(this);
  if (columns) columns->ItemConstructed();
  RefreshDefaultFont();
  // The width at creation becomes the base that SetAutoFitColWidth restores. It is taken after the
  // font sync, so a computed default width uses the grid font.
  autoFitBaseWidth_ = Width();
  if (grid) grid->EndLayout();
}

TColumnEx::~TColumnEx() {
  // The OnChange hook is removed first so teardown cannot reach FontChanged, and the grid is told
  // last, after the title and footers are released.
  font_->OnChange = nullptr;
  footers_.reset();
  footer_.reset();
  title_.reset();
  if (TCustomDBGridEx* grid = Grid()) grid->ColumnRemoved(this);
}

TCustomDBGridEx* TColumnEx::Grid() const {
  auto* columns = dynamic_cast<TDBGridColumnsEx*>(Collection());
  return columns ? columns->Grid() : nullptr;
}

AnsiString TColumnEx::DisplayName() const {
  return fieldName_.empty() ? TCollectionItem::DisplayName() : fieldName_;
}

void TColumnEx::SetIndex(int index) {
  TCustomDBGridEx* grid = Grid();
  // A default column with an active link moves its field too: the field takes the dataset position
  // of the field now shown at the target slot, so field order follows column order. The collection
  // index moves either way.
  if (!stored_ && grid && grid->DataLink()->Active() && index >= 0 &&
      index < grid->Columns()->Count()) {
    TField* shown = grid->Columns()->Items(index)->Field();
    TField* mine = Field();
    if (shown && mine) mine->SetIndex(shown->Index());
  }
  TCollectionItem::SetIndex(index);
}

void TColumnEx::FontChanged() {
  if (settingDefaultFont_) return;
  assigned_ << cvFont;
  Changed(true);
}

void TColumnEx::RefreshDefaultFont() const {
  if (Assigned(cvFont)) return;
  TFont* def = DefaultFont();
  // DefaultFont falls back to this column's own font, which the identity check then skips.
  if (def == font_.get() || font_->SameAs(*def)) return;
  auto* self = const_cast<TColumnEx*>(this);
  self->settingDefaultFont_ = true;
  font_->Assign(def);
  self->settingDefaultFont_ = false;
}

// --- the field ------------------------------------------------------------------

TField* TColumnEx::Field() const {
  // Binds lazily by name and caches the pointer in field_. The lookup runs only when the dataset
  // is open or has persistent fields; otherwise a later call tries again.
  if (field_ == nullptr && !fieldName_.empty()) {
    TCustomDBGridEx* grid = Grid();
    TDataSet* ds = grid ? grid->DataLink()->DataSet() : nullptr;
    if (ds && (ds->Active() || !ds->DefaultFields())) {
      // A field the dataset refuses its user is bound as none: the column
      // stays empty.
      if (TField* f = ds->FindField(fieldName_); f && ds->FieldReadable(f)) {
        auto* self = const_cast<TColumnEx*>(this);
        self->field_ = f;
        // FreeNotification lets the grid hear when the field is destroyed. fieldName_ takes the
        // field's own spelling, and the footer sums are re-synced for the new field.
        f->FreeNotification(grid);
        self->fieldName_ = f->FieldName();
        self->UpdateFooterSums();
      }
    }
  }
  return field_;
}

const TComponent* TColumnEx::CachedField() const { return field_; }

void TColumnEx::SetField(TField* field) {
  // For a stored column only the binding changes. A default column resets all its settings so they
  // follow the new field, clears its name when unbound, and takes a new base width.
  if (field == field_) return;
  field_ = field;
  if (field) {
    fieldName_ = field->FieldName();
    if (TCustomDBGridEx* grid = Grid()) field->FreeNotification(grid);
  }
  if (!stored_) {
    if (field == nullptr) fieldName_.clear();
    RestoreDefaults();
    autoFitBaseWidth_ = Width();
  }
  UpdateFooterSums();
  Changed(false);
}

void TColumnEx::SetFieldName(const AnsiString& value) {
  TField* field = nullptr;
  TCustomDBGridEx* grid = Grid();
  TDataSet* ds = grid ? grid->DataLink()->DataSet() : nullptr;
  // No lookup while loading or for an empty name, and a field the dataset will not let be read
  // counts as absent; Field() binds it later.
  if (ds && !GridLoading(grid) && !value.empty()) field = ds->FindField(value);
  if (field && !ds->FieldReadable(field)) field = nullptr;
  fieldName_ = value;
  // Clearing field_ first makes SetField(nullptr) return at once, so the name just set survives
  // even on a default column.
  if (field == nullptr) field_ = nullptr;
  SetField(field);
  autoFitBaseWidth_ = Width();
  UpdateFooterSums();
  Changed(false);
}

TColumnKind TColumnEx::ColumnKind() const {
  // Precedence: checkboxes, then lookup fields, then a non-empty pick list with no keys, then keys
  // with an image list, then keys with a pick list object, even an empty one, else common. Keys
  // with neither list give ckCommon.
  if (Checkboxes()) return ckCheckboxes;
  TField* f = Field();
  if (f && f->FieldKind() == fkLookup) return ckLookup;
  bool keys = keyList_ && keyList_->Count() > 0;
  if (pickList_ && pickList_->Count() > 0 && !keys) return ckPickList;
  if (keys && imageList_) return ckKeyImageList;
  if (keys && pickList_) return ckKeyPickList;
  return ckCommon;
}

bool TColumnEx::WriteThroughToField() const {
  // Setters use this to decide whether a default column stores a value in its field.
  TCustomDBGridEx* grid = Grid();
  return grid && grid->DataLink()->Active() && Field() != nullptr;
}

// --- defaults ----------------------------------------------------------------------

TAlignment TColumnEx::DefaultAlignment() const {
  TField* f = Field();
  return f ? f->Alignment() : taLeftJustify;
}

TColor TColumnEx::DefaultColor() const {
  TCustomDBGridEx* g = Grid();
  return g ? g->Color() : clWindow;
}

TFont* TColumnEx::DefaultFont() const {
  TCustomDBGridEx* g = Grid();
  return g ? g->Font() : font_.get();
}

bool TColumnEx::DefaultReadOnly() const {
  TCustomDBGridEx* g = Grid();
  if (g && g->ReadOnly()) return true;
  TField* f = Field();
  return f && f->ReadOnly();
}

int TColumnEx::DefaultWidth() const {
  // Converts the field's DisplayWidth in characters to pixels using the width of '0'. A '0' width
  // of 7, overhang 0 and DisplayWidth 10 give 7*10+0+4 = 74. Without a grid 64 is used, and
  // without a field the grid's DefaultColWidth.
  TCustomDBGridEx* g = Grid();
  if (g == nullptr) return 64;
  TField* f = Field();
  if (f == nullptr) return g->DefaultColWidth();
  TFont* font = Font();
  TTextMetric tm = FontMetrics().Metrics(*font);
  int zero = FontMetrics().TextWidth(*font, "0");
  return (zero - tm.Overhang) * f->DisplayWidth() + tm.Overhang + 4;
}

TImeMode TColumnEx::DefaultImeMode() const {
  TCustomDBGridEx* g = Grid();
  return g ? g->ImeMode() : imeMode_;
}

TImeName TColumnEx::DefaultImeName() const {
  TCustomDBGridEx* g = Grid();
  return g ? g->ImeName() : imeName_;
}

bool TColumnEx::DefaultWordWrap() const {
  // Word wrap defaults on only for string and memo fields of a column inside a grid.
  if (Grid() == nullptr) return false;
  TField* f = Field();
  if (f == nullptr) return false;
  TFieldType t = f->DataType();
  return t == ftString || t == ftMemo || t == ftFmtMemo;
}

AnsiString TColumnEx::DefaultLookupDisplayFields() const {
  TField* f = Field();
  return f ? f->LookupResultField() : AnsiString();
}

bool TColumnEx::DefaultCheckboxes() const {
  TField* f = Field();
  return f && f->DataType() == ftBoolean;
}

// Each expansion defines a Default getter that is false outside a grid and otherwise reads the
// flag of the same name from the grid's ColumnDefValues.
#define PAYROLL_COLUMN_DEFAULT(Name)          \
  bool TColumnEx::Default##Name() const {     \
    TCustomDBGridEx* g = Grid();              \
    return g && g->ColumnDefValues()->Name(); \
  }
PAYROLL_COLUMN_DEFAULT(AlwaysShowEditButton)
PAYROLL_COLUMN_DEFAULT(EndEllipsis)
PAYROLL_COLUMN_DEFAULT(AutoDropDown)
PAYROLL_COLUMN_DEFAULT(DblClickNextVal)
PAYROLL_COLUMN_DEFAULT(ToolTips)
PAYROLL_COLUMN_DEFAULT(DropDownSizing)
PAYROLL_COLUMN_DEFAULT(DropDownShowTitles)
#undef PAYROLL_COLUMN_DEFAULT

// --- properties with an assigned flag ----------------------------------------------

void TColumnEx::SetFlagged(bool& slot, TColumnExValue flag, bool value, bool notify) {
  // Shared body of the flagged boolean setters: it skips when the flag is already assigned with
  // the same value, otherwise stores and marks it. With notify false, Changed is not called.
  if (Assigned(flag) && slot == value) return;
  slot = value;
  assigned_ << flag;
  if (notify) Changed(false);
}

TAlignment TColumnEx::Alignment() const {
  return Assigned(cvAlignment) ? alignment_ : DefaultAlignment();
}

void TColumnEx::SetAlignment(TAlignment value) {
  // For a default column the alignment is stored in the field, and cvAlignment stays clear so
  // DefaultAlignment reads it back.
  if (!stored_ && WriteThroughToField()) {
    Field()->SetAlignment(value);
    Changed(false);
    return;
  }
  if (Assigned(cvAlignment) && value == alignment_) return;
  alignment_ = value;
  assigned_ << cvAlignment;
  Changed(false);
}

TColor TColumnEx::Color() const { return Assigned(cvColor) ? color_ : DefaultColor(); }

void TColumnEx::SetColor(TColor value) {
  if (Assigned(cvColor) && value == color_) return;
  color_ = value;
  assigned_ << cvColor;
  Changed(false);
}

TFont* TColumnEx::Font() const {
  RefreshDefaultFont();
  return font_.get();
}

bool TColumnEx::ReadOnly() const { return Assigned(cvReadOnly) ? readOnly_ : DefaultReadOnly(); }

void TColumnEx::SetReadOnly(bool value) {
  if (!stored_ && WriteThroughToField()) {
    Field()->SetReadOnly(value);
    Changed(false);
    return;
  }
  SetFlagged(readOnly_, cvReadOnly, value, true);
}

int TColumnEx::Width() const { return Assigned(cvWidth) ? width_ : DefaultWidth(); }

void TColumnEx::SetWidth(int value) {
  TCustomDBGridEx* grid = Grid();
  // For a default column whose grid has a window handle, the pixel width is turned back into field
  // characters, the inverse of DefaultWidth. AveCharWidth 6, value 74, overhang 0 and a '0' width
  // of 7 give (3+74-0-3)/7 = 10. max(1) keeps the divisor nonzero.
  if (!stored_ && value != -1 && grid && grid->HandleAllocated() && WriteThroughToField()) {
    // A default column keeps its width in the field, in characters.
    TFont* font = Font();
    TTextMetric tm = FontMetrics().Metrics(*font);
    int zero = std::max(1, FontMetrics().TextWidth(*font, "0"));
    Field()->SetDisplayWidth((tm.AveCharWidth / 2 + value - tm.Overhang - 3) / zero);
    // When the layout comes from the data link and no width was assigned, the field alone holds
    // the width.
    if (grid->LayoutFromDataLink() && !Assigned(cvWidth)) {
      Changed(false);
      return;
    }
  }
  // Setting an unassigned column to its default width leaves the flag clear, so the column keeps
  // tracking the field.
  if (!Assigned(cvWidth) && value == DefaultWidth()) {
    Changed(false);
    return;
  }
  // -1 stores nothing but still reports a change. The maximum is applied before the minimum, so a
  // minimum above the maximum wins.
  if (value != -1) {
    width_ = value;
    assigned_ << cvWidth;
    if (maxWidth_ >= 1 && maxWidth_ < width_) width_ = maxWidth_;
    if (minWidth_ > width_) width_ = minWidth_;
  }
  Changed(false);
}

TImeMode TColumnEx::ImeMode() const { return Assigned(cvImeMode) ? imeMode_ : DefaultImeMode(); }

void TColumnEx::SetImeMode(TImeMode value) {
  // As with width, choosing the default while unassigned leaves the setting following the grid.
  if (!Assigned(cvImeMode) && value == DefaultImeMode()) {
    Changed(false);
    return;
  }
  if (Assigned(cvImeMode) && value == imeMode_) return;
  imeMode_ = value;
  assigned_ << cvImeMode;
  Changed(false);
}

TImeName TColumnEx::ImeName() const { return Assigned(cvImeName) ? imeName_ : DefaultImeName(); }

void TColumnEx::SetImeName(const TImeName& value) {
  if (!Assigned(cvImeName) && value == DefaultImeName()) {
    Changed(false);
    return;
  }
  if (Assigned(cvImeName) && value == imeName_) return;
  imeName_ = value;
  assigned_ << cvImeName;
  Changed(false);
}

bool TColumnEx::WordWrap() const { return Assigned(cvWordWrap) ? wordWrap_ : DefaultWordWrap(); }

void TColumnEx::SetWordWrap(bool value) {
  // While loading, the flag is set even for the default value, so a streamed setting stays
  // assigned.
  if (!Assigned(cvWordWrap) && value == DefaultWordWrap() && !GridLoading(Grid())) {
    Changed(false);
    return;
  }
  SetFlagged(wordWrap_, cvWordWrap, value, true);
}

AnsiString TColumnEx::LookupDisplayFields() const {
  return Assigned(cvLookupDisplayFields) ? lookupDisplayFields_ : DefaultLookupDisplayFields();
}

void TColumnEx::SetLookupDisplayFields(const AnsiString& value) {
  if (!Assigned(cvLookupDisplayFields) && value == DefaultLookupDisplayFields()) {
    Changed(false);
    return;
  }
  if (Assigned(cvLookupDisplayFields) && value == lookupDisplayFields_) return;
  lookupDisplayFields_ = value;
  assigned_ << cvLookupDisplayFields;
  Changed(false);
}

bool TColumnEx::Checkboxes() const {
  return Assigned(cvCheckboxes) ? checkboxes_ : DefaultCheckboxes();
}
void TColumnEx::SetCheckboxes(bool value) { SetFlagged(checkboxes_, cvCheckboxes, value, true); }

bool TColumnEx::AlwaysShowEditButton() const {
  return Assigned(cvAlwaysShowEditButton) ? alwaysShowEditButton_ : DefaultAlwaysShowEditButton();
}
void TColumnEx::SetAlwaysShowEditButton(bool value) {
  SetFlagged(alwaysShowEditButton_, cvAlwaysShowEditButton, value, true);
}

bool TColumnEx::EndEllipsis() const {
  return Assigned(cvEndEllipsis) ? endEllipsis_ : DefaultEndEllipsis();
}
void TColumnEx::SetEndEllipsis(bool value) { SetFlagged(endEllipsis_, cvEndEllipsis, value, true); }

bool TColumnEx::AutoDropDown() const {
  return Assigned(cvAutoDropDown) ? autoDropDown_ : DefaultAutoDropDown();
}
void TColumnEx::SetAutoDropDown(bool value) {
  SetFlagged(autoDropDown_, cvAutoDropDown, value, false);
}

bool TColumnEx::DblClickNextVal() const {
  return Assigned(cvDblClickNextVal) ? dblClickNextVal_ : DefaultDblClickNextVal();
}
void TColumnEx::SetDblClickNextVal(bool value) {
  SetFlagged(dblClickNextVal_, cvDblClickNextVal, value, false);
}

bool TColumnEx::ToolTips() const { return Assigned(cvToolTips) ? toolTips_ : DefaultToolTips(); }
void TColumnEx::SetToolTips(bool value) { SetFlagged(toolTips_, cvToolTips, value, false); }

bool TColumnEx::DropDownSizing() const {
  return Assigned(cvDropDownSizing) ? dropDownSizing_ : DefaultDropDownSizing();
}
void TColumnEx::SetDropDownSizing(bool value) {
  SetFlagged(dropDownSizing_, cvDropDownSizing, value, false);
}

bool TColumnEx::DropDownShowTitles() const {
  return Assigned(cvDropDownShowTitles) ? dropDownShowTitles_ : DefaultDropDownShowTitles();
}
void TColumnEx::SetDropDownShowTitles(bool value) {
  SetFlagged(dropDownShowTitles_, cvDropDownShowTitles, value, false);
}

// --- plain properties --------------------------------------------------------------

void TColumnEx::SetButtonStyle(TColumnButtonStyleEx value) {
  buttonStyle_ = value;
  Changed(false);
}

void TColumnEx::SetDropDownWidth(int value) {
  dropDownWidth_ = value;
  Changed(false);
}

void TColumnEx::SetAutoFitColWidth(bool value) {
  autoFitColWidth_ = value;
  TCustomDBGridEx* grid = Grid();
  // Resets the width to the base taken at creation or binding, but only at run time, on a loaded
  // grid that auto-fits.
  if (grid && grid->AutoFitColWidths() && !GridLoading(grid) && !grid->IsDesigning())
    SetWidth(autoFitBaseWidth_);
}

void TColumnEx::SetMaxWidth(int value) {
  maxWidth_ = value;
  // A positive new maximum pulls a wider column down at once.
  if (value > 0 && Width() > value) SetWidth(value);
}

void TColumnEx::SetMinWidth(int value) {
  minWidth_ = value;
  if (value > 0 && Width() < value) SetWidth(value);
}

int TColumnEx::ClampWidth(int w) const {
  // The minimum is checked first, so it wins over a smaller maximum; limits of 0 or less are off.
  // With min 50 and max 200: 30 gives 50, 250 gives 200, and 120 is unchanged.
  if (minWidth_ > 0 && minWidth_ > w) return minWidth_;
  if (maxWidth_ > 0 && maxWidth_ < w) return maxWidth_;
  return w;
}

void TColumnEx::SetNotInKeyListIndex(int value) {
  if (value == notInKeyListIndex_) return;
  notInKeyListIndex_ = value;
  if (TCustomDBGridEx* g = Grid()) g->Invalidate();
}

TStrings* TColumnEx::PickList() const {
  // Created on demand, so a non-null pickList_ means a list object exists even if it is empty,
  // which ColumnKind counts.
  if (!pickList_) pickList_ = std::make_unique<TStringList>();
  return pickList_.get();
}

void TColumnEx::SetPickList(TStrings* value) {
  // nullptr drops the list; any other list has its contents copied in.
  if (value == nullptr) {
    pickList_.reset();
    return;
  }
  PickList()->Assign(value);
}

TStrings* TColumnEx::KeyList() const {
  if (!keyList_) keyList_ = std::make_unique<TStringList>();
  return keyList_.get();
}

void TColumnEx::SetKeyList(TStrings* value) {
  if (value == nullptr)
    keyList_.reset();
  else
    KeyList()->Assign(value);
  if (TCustomDBGridEx* g = Grid()) g->Invalidate();
}

void TColumnEx::SetImageList(TCustomImageList* value) {
  if (value == imageList_) return;
  imageList_ = value;
  if (TCustomDBGridEx* g = Grid()) {
    // The grid is registered to hear when the image list is destroyed.
    if (value) value->FreeNotification(g);
    g->Invalidate();
  }
}

void TColumnEx::SetPopupMenu(TPopupMenu* value) {
  popupMenu_ = value;
  if (TCustomDBGridEx* g = Grid())
    if (value) value->FreeNotification(g);
}

void TColumnEx::SetVisible(bool value) {
  if (value == visible_) return;
  visible_ = value;
  Changed(true);
}

void TColumnEx::SetOnGetCellParams(const TGetColCellParamsEventEx& value) {
  onGetCellParams_ = value;
  if (TCustomDBGridEx* g = Grid()) g->Invalidate();
}

TColumnFooterEx* TColumnEx::UsedFooter(int row) const {
  // A row within the footers collection selects that footer; any other row, such as -1, falls back
  // to the single footer_.
  if (row >= 0 && row < footers_->Count()) return footers_->Items(row);
  return footer_.get();
}

// --- whole-column operations ------------------------------------------------------------

void TColumnEx::RestoreDefaults() {
  // Clears every assigned bit, the title's included, drops both lists and resets the button style.
  // The font is re-synced before the change is reported.
  bool fontAssigned = Assigned(cvFont);
  title_->RestoreDefaults();
  assigned_.Clear();
  RefreshDefaultFont();
  pickList_.reset();
  keyList_.reset();
  buttonStyle_ = cbsAuto;
  Changed(fontAssigned);
}

void TColumnEx::Assign(TPersistent* source) {
  // Resets first, then copies only what the source assigned, so unassigned source settings stay
  // derived here too.
  auto* s = dynamic_cast<TColumnEx*>(source);
  if (s == nullptr) {
    TCollectionItem::Assign(source);
    return;
  }
  TCollection* collection = Collection();
  if (collection) collection->BeginUpdate();
  // EndUpdate runs on every exit from Assign, including an exception thrown by a setter.
  struct End {
    TCollection* c;
    ~End() {
      if (c) c->EndUpdate();
    }
  } end{collection};
  RestoreDefaults();
  // The field name is set first, since defaults and write-through depend on the bound field.
  SetFieldName(s->FieldName());
  if (s->Assigned(cvColor)) SetColor(s->Color());
  if (s->Assigned(cvWidth)) SetWidth(s->Width());
  if (s->Assigned(cvFont)) SetFont(s->Font());
  if (s->Assigned(cvImeMode)) SetImeMode(s->ImeMode());
  if (s->Assigned(cvImeName)) SetImeName(s->ImeName());
  if (s->Assigned(cvAlignment)) SetAlignment(s->Alignment());
  if (s->Assigned(cvReadOnly)) SetReadOnly(s->ReadOnly());
  if (s->Assigned(cvWordWrap)) SetWordWrap(s->WordWrap());
  if (s->Assigned(cvLookupDisplayFields)) SetLookupDisplayFields(s->LookupDisplayFields());
  if (s->Assigned(cvCheckboxes)) SetCheckboxes(s->Checkboxes());
  title_->Assign(s->Title());
  dropDownRows_ = s->dropDownRows_;
  SetButtonStyle(s->ButtonStyle());
  SetPickList(s->pickList_.get());
  SetPopupMenu(s->PopupMenu());
  autoFitBaseWidth_ = s->autoFitBaseWidth_;
  autoFitColWidth_ = s->autoFitColWidth_;
  if (s->Assigned(cvEndEllipsis)) SetEndEllipsis(s->EndEllipsis());
  SetDropDownWidth(s->DropDownWidth());
  if (s->Assigned(cvAutoDropDown)) SetAutoDropDown(s->AutoDropDown());
  if (s->Assigned(cvAlwaysShowEditButton)) SetAlwaysShowEditButton(s->AlwaysShowEditButton());
  footer_->Assign(s->Footer());
  SetKeyList(s->keyList_.get());
  increment_ = s->increment_;
  if (s->Assigned(cvToolTips)) SetToolTips(s->ToolTips());
  footers_->Assign(s->Footers());
  tag_ = s->tag_;
  SetVisible(s->Visible());
  SetImageList(s->ImageList());
  SetNotInKeyListIndex(s->NotInKeyListIndex());
  minWidth_ = s->minWidth_;
  maxWidth_ = s->maxWidth_;
  if (s->Assigned(cvDblClickNextVal)) SetDblClickNextVal(s->DblClickNextVal());
  if (s->Assigned(cvDropDownSizing)) SetDropDownSizing(s->DropDownSizing());
  if (s->Assigned(cvDropDownShowTitles)) SetDropDownShowTitles(s->DropDownShowTitles());
  OnEditButtonClick = s->OnEditButtonClick;
  OnEditButtonDown = s->OnEditButtonDown;
  onGetCellParams_ = s->onGetCellParams_;
  OnNotInList = s->OnNotInList;
  OnUpdateData = s->OnUpdateData;
  // The footers were replaced, so their sums are re-synced with the field.
  UpdateFooterSums();
}

void TColumnEx::UpdateFooterSums() {
  if (footer_) footer_->SyncFooterSum();
  if (footers_)
    for (int i = 0; i < footers_->Count(); ++i) footers_->Items(i)->SyncFooterSum();
}

// --- cell operations -------------------------------------------------------------------

TField* TColumnEx::ModifiableTarget(bool& ok) const {
  // Returns the field an edit would write and sets ok when editing is allowed: grid, link and
  // column not read-only, and link active. A lookup field writes through its key fields, so all of
  // them must be modifiable and the first is returned; with no key fields the result is nullptr. A
  // blob field without an OnSetText handler is editable only as drawn memo text. The grid's
  // AllowedUpdate decides last.
  ok = false;
  TField* f = Field();
  if (f == nullptr) return nullptr;
  TCustomDBGridEx* grid = Grid();
  bool result = true;
  if (grid) {
    TGridDataLinkEx* link = grid->DataLink();
    result = !grid->ReadOnly() && link->Active() && !link->ReadOnly();
  }
  result = result && !ReadOnly();
  TField* target = f;
  if (result && f->Lookup()) {
    std::vector<TField*> keys;
    if (f->KeyFields().empty()) return nullptr;
    f->DataSet()->GetFieldList(keys, f->KeyFields());
    for (TField* k : keys) result = result && k->CanModify();
    if (keys.empty()) return nullptr;
    target = keys.front();
  }
  result = result && target->CanModify();
  if (result && target->IsBlob() && !target->OnSetText) {
    bool memoText = grid && grid->DrawMemoText() && target->DataType() == ftMemo;
    result = memoText;
  }
  if (result && grid) result = grid->AllowedUpdate();
  ok = result;
  return target;
}

bool TColumnEx::CanModify(bool tryEdit) {
  // With tryEdit, a permitted edit also puts the link into edit mode, and the result is false if
  // the dataset did not enter editing.
  bool ok;
  ModifiableTarget(ok);
  if (ok && tryEdit)
    if (TCustomDBGridEx* grid = Grid()) {
      TGridDataLinkEx* link = grid->DataLink();
      link->Edit();
      ok = link->Editing();
      if (ok) link->MarkModified();
    }
  return ok;
}

void TColumnEx::UpdateDataValues(const AnsiString& text, const Variant& value, bool useText) {
  // OnUpdateData gets copies of the inputs and may change them or set handled to skip the write.
  // Text goes through SetText, except drawn memo text, which is set raw with SetAsString. A lookup
  // value goes to the key fields, and anything else to the field value.
  AnsiString t = text;
  Variant v = value;
  bool ut = useText;
  bool handled = false;
  TCustomDBGridEx* grid = Grid();
  if (grid && OnUpdateData) OnUpdateData(this, t, v, ut, handled);
  if (handled) return;
  TField* f = Field();
  if (f == nullptr) return;
  if (ut) {
    if (grid && grid->DrawMemoText() && f->DataType() == ftMemo)
      f->SetAsString(t);
    else
      f->SetText(t);
  } else if (f->Lookup() && !f->KeyFields().empty()) {
    f->DataSet()->SetFieldValues(f->KeyFields(), v);
  } else {
    f->SetValue(v);
  }
}

TCheckBoxState TColumnEx::GetCheckboxState() const {
  TField* f = Field();
  if (f == nullptr) return cbUnchecked;
  if (f->IsNull()) return cbGrayed;
  if (f->DataType() == ftBoolean) return f->AsBoolean() ? cbChecked : cbUnchecked;
  AnsiString text = f->Text();
  int lines = keyList_ ? keyList_->Count() : 0;
  if (lines >= 1 && MatchesItem(keyList_->Strings(0), text)) return cbChecked;
  if (lines < 2) return cbGrayed;
  if (MatchesItem(keyList_->Strings(1), text)) return cbUnchecked;
  return cbGrayed;
}

void TColumnEx::SetCheckboxState(TCheckBoxState state) {
  TField* f = Field();
  if (f == nullptr) return;
  // Grayed writes null. Non-boolean fields get the first value of the matching line, or empty text
  // when there are too few lines.
  if (state == cbGrayed) {
    UpdateDataValues(AnsiString(), Variant::Null(), false);
  } else if (f->DataType() == ftBoolean) {
    UpdateDataValues(AnsiString(), Variant(state == cbChecked), false);
  } else {
    int lines = keyList_ ? keyList_->Count() : 0;
    AnsiString text;
    if (state == cbChecked && lines >= 1) text = FirstItem(keyList_->Strings(0));
    if (state == cbUnchecked && lines >= 2) text = FirstItem(keyList_->Strings(1));
    UpdateDataValues(text, Variant::Null(), true);
  }
}

void TColumnEx::SetNextFieldValue(double increment) {
  // Steps the cell to its next value, after first requiring edit permission and putting the
  // dataset into edit. Numeric common fields add the increment, with null becoming 0 rather than
  // the increment: 5 with -1 gives 4. Other types are left unchanged.
  if (Grid() == nullptr || !CanModify(true)) return;
  TField* f = Field();
  switch (ColumnKind()) {
    case ckCheckboxes:
      SetCheckboxState(GetCheckboxState() == cbChecked ? cbUnchecked : cbChecked);
      break;
    case ckKeyPickList:
    case ckKeyImageList:
      StepKeyList(KeyList(), increment, false);
      break;
    case ckPickList:
      StepKeyList(PickList(), increment, true);
      break;
    case ckLookup:
      StepLookup(increment);
      break;
    case ckCommon:
      switch (f->DataType()) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
          UpdateDataValues(AnsiString(), Variant(f->IsNull() ? 0.0 : f->AsFloat() + increment),
                           false);
          break;
        default:
          break;
      }
      break;
  }
}

void TColumnEx::StepKeyList(TStrings* list, double increment, bool asText) {
  // Moves to the next or previous entry from the field text's position, wrapping at both ends.
  // Only an increment of exactly 1 counts as forward. With 3 entries, forward from 2 or from text
  // not in the list goes to 0, and backward from 0 or not found goes to 2.
  int count = list->Count();
  if (count == 0) return;
  TField* f = Field();
  int i = list->IndexOf(f->Text());
  bool forward = increment == 1;
  bool wrapped;
  int next;
  if (forward) {
    wrapped = i < 0 || i == count - 1;
    next = wrapped ? 0 : i + 1;
  } else {
    wrapped = i <= 0;
    next = wrapped ? count - 1 : i - 1;
  }
  // Key lists write the entry as a value; pick lists write it as text.
  if (!asText)
    UpdateDataValues(AnsiString(), Variant(list->Strings(next)), false);
  else if (wrapped)
    f->SetText(list->Strings(next));
  else
    UpdateDataValues(list->Strings(next), Variant::Null(), true);
}

void TColumnEx::StepLookup(double increment) {
  // Steps a lookup field through its lookup dataset. The current key is located and the cursor
  // moves one record, wrapping at either end; a null or unknown key starts at the first record.
  // The new record's key values go into the key fields, and the result field's text is set on the
  // lookup field.
  TField* f = Field();
  TDataSet* lookup = f->LookupDataSet();
  if (lookup == nullptr) return;
  TDataSet* ds = f->DataSet();
  Variant key = ds->FieldValues(f->KeyFields());
  bool isNull = key.IsNull() || key.IsEmpty();
  if (isNull) {
    lookup->First();
  } else if (lookup->Locate(f->LookupKeyFields(), key, TLocateOptions())) {
    if (increment == 1) {
      lookup->Next();
      if (lookup->Eof()) lookup->First();
    } else {
      lookup->Prior();
      if (lookup->Bof()) lookup->Last();
    }
  } else {
    lookup->First();
  }
  ds->SetFieldValues(f->KeyFields(), lookup->FieldValues(f->LookupKeyFields()));
  f->SetText(lookup->FieldByName(f->LookupResultField())->Text());
}

AnsiString TColumnEx::GetDisplayText() const {
  // With a key list, the field text is mapped by position to the pick list: keys "A","B" and picks
  // "Alpha","Beta" show "Beta" for "B". Unknown text shows the NotInKeyListIndex pick if it is in
  // range, else nothing. Image-list columns show no text.
  TField* f = Field();
  if (f == nullptr || ColumnKind() == ckKeyImageList) return AnsiString();
  if (keyList_ && keyList_->Count() > 0) {
    int i = keyList_->IndexOf(f->Text());
    int picks = pickList_ ? pickList_->Count() : 0;
    if (i >= 0 && picks > i) return pickList_->Strings(i);
    if (notInKeyListIndex_ >= 0 && notInKeyListIndex_ < picks)
      return pickList_->Strings(notInKeyListIndex_);
    return AnsiString();
  }
  TCustomDBGridEx* grid = Grid();
  if (grid && grid->DrawMemoText() && f->DataType() == ftMemo) return f->AsString();
  return f->DisplayText();
}

int TColumnEx::GetImageIndex() const {
  // Non-image-list columns return -1. Otherwise the image follows the field text's position in the
  // key list, and unknown text uses NotInKeyListIndex.
  TField* f = Field();
  if (f == nullptr || ColumnKind() != ckKeyImageList) return -1;
  int i = keyList_->IndexOf(f->Text());
  return i >= 0 ? i : notInKeyListIndex_;
}

void TColumnEx::FillColCellParams(TColCellParamsEx* params) const {
  // Col, Row and State are reset, and the rest comes from the column's resolved values. A
  // caller-supplied font receives a copy; otherwise the pointer is set to the column's own font
  // object.
  params->Col = -1;
  params->Row = -1;
  params->State = 0;
  if (params->Font)
    params->Font->Assign(Font());
  else
    params->Font = Font();
  params->Background = Color();
  params->Alignment = Alignment();
  params->ImageIndex = GetImageIndex();
  params->Text = GetDisplayText();
  params->CheckboxState = GetCheckboxState();
  params->ReadOnly = ReadOnly();
}

void TColumnEx::GetColCellParams(bool editMode, TColCellParamsEx* params) {
  if (onGetCellParams_) onGetCellParams_(this, editMode, params);
}

// ===========================================================================
// TDBGridColumnsEx

TDBGridColumnsEx::TDBGridColumnsEx(TCustomDBGridEx* grid)
    : TOwnedCollection(grid, ItemClassOf<TColumnEx>()), grid_(grid) {}

TColumnEx* TDBGridColumnsEx::AddDefaultColumn() {
  // Marking the column not stored makes it a default column and keeps State() at csDefault.
  TColumnEx* c = Add();
  c->SetStored(false);
  return c;
}

TDBGridColumnsState TDBGridColumnsEx::State() const {
  // Only the first column is checked, so the collection counts as all default or all customized.
  return Count() > 0 && Items(0)->Stored() ? csCustomized : csDefault;
}

void TDBGridColumnsEx::Notify(TCollectionItem* item, TCollectionNotification action) {
  TOwnedCollection::Notify(item, action);
  // A column being destroyed has told the grid already and is no
  // TColumnEx any more here; one moved to another collection still is.
  if (action == cnExtracting && grid_)
    if (auto* column = dynamic_cast<TColumnEx*>(item)) grid_->ColumnRemoved(column);
}

void TDBGridColumnsEx::Update(TCollectionItem* item) {
  // Does nothing while constructing, loading or destroying. An item repaints its column and
  // re-syncs its width; a null item relays out the whole grid.
  if (constructing_ || grid_ == nullptr) return;
  if (grid_->ComponentState().Contains(csLoading) || grid_->ComponentState().Contains(csDestroying))
    return;
  if (item) {
    grid_->InvalidateColumn(grid_->ColumnToGridIndex(item->Index()));
    grid_->SyncColumnWidth(item->Index());
  } else
    grid_->LayoutChanged();
}

// ===========================================================================
// TColumnDefValuesEx, TColumnTitleDefValuesEx

TColumnDefValuesEx::TColumnDefValuesEx(TCustomDBGridEx* grid)
    : grid_(grid), title_(std::make_unique<TColumnTitleDefValuesEx>(this)) {}

TColumnDefValuesEx::~TColumnDefValuesEx() = default;

void TColumnDefValuesEx::Assign(TPersistent* source) {
  auto* s = dynamic_cast<TColumnDefValuesEx*>(source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  // The two values that have setters go through them and invalidate the grid on change. The rest
  // are copied directly, then the title defaults, which relay out the grid.
  SetAlwaysShowEditButton(s->alwaysShowEditButton_);
  autoDropDown_ = s->autoDropDown_;
  dblClickNextVal_ = s->dblClickNextVal_;
  dropDownShowTitles_ = s->dropDownShowTitles_;
  dropDownSizing_ = s->dropDownSizing_;
  SetEndEllipsis(s->endEllipsis_);
  toolTips_ = s->toolTips_;
  title_->Assign(s->title_.get());
}

void TColumnDefValuesEx::SetAlwaysShowEditButton(bool value) {
  if (value == alwaysShowEditButton_) return;
  alwaysShowEditButton_ = value;
  if (grid_) grid_->Invalidate();
}

void TColumnDefValuesEx::SetEndEllipsis(bool value) {
  if (value == endEllipsis_) return;
  endEllipsis_ = value;
  if (grid_) grid_->Invalidate();
}

// Reaches the grid through the owning default-values object.
TCustomDBGridEx* TColumnTitleDefValuesEx::Grid() const { return owner_ ? owner_->Grid() : nullptr; }

void TColumnTitleDefValuesEx::Assign(TPersistent* source) {
  auto* s = dynamic_cast<TColumnTitleDefValuesEx*>(source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  alignment_ = s->alignment_;
  alignmentAssigned_ = s->alignmentAssigned_;
  color_ = s->color_;
  colorAssigned_ = s->colorAssigned_;
  endEllipsis_ = s->endEllipsis_;
  orientation_ = s->orientation_;
  titleButton_ = s->titleButton_;
  toolTips_ = s->toolTips_;
  if (TCustomDBGridEx* g = Grid()) g->LayoutChanged();
}

TAlignment TColumnTitleDefValuesEx::Alignment() const {
  // An unassigned title alignment is centered when the grid uses multi-line titles and
  // left-justified otherwise.
  if (alignmentAssigned_) return alignment_;
  TCustomDBGridEx* g = Grid();
  return g && g->UseMultiTitle() ? taCenter : taLeftJustify;
}

void TColumnTitleDefValuesEx::SetAlignment(TAlignment value) {
  if (alignmentAssigned_ && value == alignment_) return;
  alignment_ = value;
  alignmentAssigned_ = true;
  if (TCustomDBGridEx* g = Grid()) g->LayoutChanged();
}

TColor TColumnTitleDefValuesEx::Color() const {
  // An unassigned title color follows the grid's FixedColor, or clBtnFace without a grid.
  if (colorAssigned_) return color_;
  TCustomDBGridEx* g = Grid();
  return g ? g->FixedColor() : clBtnFace;
}

void TColumnTitleDefValuesEx::SetColor(TColor value) {
  if (colorAssigned_ && value == color_) return;
  color_ = value;
  colorAssigned_ = true;
  if (TCustomDBGridEx* g = Grid()) g->Invalidate();
}

void TColumnTitleDefValuesEx::SetEndEllipsis(bool value) {
  if (value == endEllipsis_) return;
  endEllipsis_ = value;
  if (TCustomDBGridEx* g = Grid()) g->Invalidate();
}

void TColumnTitleDefValuesEx::SetOrientation(TTextOrientationEx value) {
  if (value == orientation_) return;
  orientation_ = value;
  if (TCustomDBGridEx* g = Grid()) g->LayoutChanged();
}
