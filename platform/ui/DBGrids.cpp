// The plain data-aware grid over a Qt table widget.
#include "platform/ui/DBGrids.h"

#include <QAbstractItemDelegate>
#include <QHeaderView>
#include <QGuiApplication>
#include <QTableWidget>
#include <algorithm>

#include "platform/core/ScopeGuards.h"
#include "platform/data/Fields.h"
#include "platform/ui/ControlsInt.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtText.h"

// --- columns -------------------------------------------------------------------

void TColumnTitle::SetCaption(const AnsiString& c) {
  caption_ = c;
  if (OnChange) OnChange();
}

// The title's OnChange is pointed at Changed(true), so a caption set through the title reaches the
// collection just as a column setter does.
TColumn::TColumn(TCollection* collection)
    : TCollectionItem(collection), title_(std::make_unique<TColumnTitle>()) {
  title_->OnChange = [this] { Changed(true); };
  // Only a TDBGridColumns collection tracks columns. Adding the column to ready_ as the
  // constructor's last step, after title_ exists, lets BuildColumns take it; BuildColumns skips
  // any item not in ready_.
  if (auto* cols = dynamic_cast<TDBGridColumns*>(collection)) {
    cols->ready_.push_back(this);
    Changed(true);
  }
}

// Each setter stores its value and then calls Changed(true), so the collection is told of every
// edit.
void TColumn::SetFieldName(const AnsiString& n) { fieldName_ = n; Changed(true); }
void TColumn::SetWidth(int w) { width_ = w; Changed(true); }
void TColumn::SetReadOnly(bool v) { readOnly_ = v; Changed(true); }
void TColumn::SetVisible(bool v) { visible_ = v; Changed(true); }
void TColumn::SetAlignment(TAlignment a) { alignment_ = a; Changed(true); }

// Looks the field up by name on every call. It returns nullptr when the collection is not a
// grid's, the grid has no data source or dataset, the name is unknown, or the dataset refuses to
// let the field be read.
TField* TColumn::Field() const {
  auto* cols = dynamic_cast<TDBGridColumns*>(Collection());
  if (!cols || !cols->Grid()->DataSource() || !cols->Grid()->DataSource()->DataSet()) return nullptr;
  TDataSet* ds = cols->Grid()->DataSource()->DataSet();
  TField* f = ds->FindField(fieldName_);
  return f && ds->FieldReadable(f) ? f : nullptr;
}

// Copies every setting from another TColumn. The caption goes through SetCaption, so its OnChange
// fires Changed(true) once; Changed(true) is then called again at the end. Any other kind of
// source falls through to the base Assign.
void TColumn::Assign(TPersistent* source) {
  if (auto* c = dynamic_cast<TColumn*>(source)) {
    fieldName_ = c->fieldName_;
    title_->SetCaption(c->title_->Caption());
    title_->SetAlignment(c->title_->Alignment());
    width_ = c->width_;
    readOnly_ = c->readOnly_;
    visible_ = c->visible_;
    alignment_ = c->alignment_;
    Changed(true);
    return;
  }
  TCollectionItem::Assign(source);
}

TDBGridColumns::TDBGridColumns(TDBGrid* grid) : TOwnedCollection(grid, ItemClassOf<TColumn>()), grid_(grid) {}

// A change to any column rebuilds the whole grid: LayoutChanged rebuilds shown_, resets the
// headers and then re-reads the rows.
void TDBGridColumns::Update(TCollectionItem*) { grid_->LayoutChanged(); }

// A linear search, whose cost grows with the number of columns.
bool TDBGridColumns::IsReady(const TCollectionItem* item) const {
  return std::find(ready_.begin(), ready_.end(), item) != ready_.end();
}

// Removes every copy of the item, so BuildColumns never reads a column that is being deleted.
void TDBGridColumns::Deleting(TCollectionItem* item) {
  ready_.erase(std::remove(ready_.begin(), ready_.end(), item), ready_.end());
}

// --- the data link ---------------------------------------------------------------

class TDBGrid::TGridLink : public TDataLink {
 public:
  explicit TGridLink(TDBGrid* grid) : grid_(grid) {}
  // ReadRows sets this while it scrolls the dataset itself. Every notification except the clearing
  // of marks is then ignored, so First/Next do not re-enter the grid.
  bool reading = false;

 protected:
  void ActiveChanged() override {
    // The marks are cleared even while reading, so no bookmark survives a change of active state.
    grid_->selectedRows_->Clear();  // bookmarks of another opening mean nothing
    if (!reading) grid_->LayoutChanged();
  }
  void LayoutChanged() override { if (!reading) grid_->LayoutChanged(); }
  void DataSetChanged() override { if (!reading) grid_->DataChanged(); }
  void DataSetScrolled(int) override { if (!reading) grid_->CursorMoved(); }
  void RecordChanged(TField*) override { if (!reading) grid_->RecordChanged(); }
  // Called before a post: any cell editor still open has its text written to the field first.
  void UpdateData() override { if (!reading) grid_->CommitEditor(); }

 private:
  TDBGrid* grid_;
};

// --- TDBGrid -----------------------------------------------------------------------

TDBGrid::TDBGrid(TComponent* owner)
    : TCustomControl(owner, new QTableWidget), link_(std::make_unique<TGridLink>(this)),
      columns_(std::make_unique<TDBGridColumns>(this)),
      selectedRows_(std::make_unique<TBookmarkList>(this)) {
  table_ = static_cast<QTableWidget*>(Surface());
  SetColor(clWindow);
  SetBounds(0, 0, 320, 120);
  table_->setFocusPolicy(Qt::StrongFocus);
  // Qt's selection holds only one cell or row. Rows marked under dgMultiSelect are shown by
  // MarkRow's colours, not by Qt.
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  BridgeInnerWidget(table_->viewport());
  // syncing_ filters out moves made by the grid itself. A row change made by the user moves the
  // dataset cursor through RowChosen, and a column change fires OnColEnter.
  QObject::connect(table_, &QTableWidget::currentCellChanged, SignalContext(),
                   Guarded([this](int row, int column, int oldRow, int oldColumn) {
                     if (syncing_) return;
                     if (row != oldRow && row >= 0) RowChosen(row);
                     if (column != oldColumn && OnColEnter) OnColEnter(this);
                   }));
  // itemChanged also fires when FillRow or MarkRow set items. syncing_ is true at those times, so
  // only edits made by the user reach CellEdited.
  QObject::connect(table_, &QTableWidget::itemChanged, SignalContext(), Guarded([this](QTableWidgetItem* item) {
                     if (!syncing_) CellEdited(item->row(), item->column());
                   }));
  QObject::connect(table_, &QTableWidget::cellClicked, SignalContext(), Guarded([this](int row, int column) {
                     // Ctrl+click on the current row toggles its mark when dgMultiSelect is set.
                     // OnCellClick receives the column's field, or nullptr for a column past
                     // shown_.
                     if (options_.Contains(dgMultiSelect) && row == CurrentRow() &&
                         (QGuiApplication::keyboardModifiers() & Qt::ControlModifier))
                       selectedRows_->SetCurrentRowSelected(!selectedRows_->CurrentRowSelected());
                     if (OnCellClick) OnCellClick(this, column < static_cast<int>(shown_.size()) ? shown_[column].field : nullptr);
                   }));
  // Applies the default options to the table now that table_ exists.
  SetOptions(options_);
}

TDBGrid::~TDBGrid() {
  // Setting table_ to null makes the calls that follow skip all Qt work: ActiveChanged's Clear and
  // LayoutChanged both check for a table.
  DetachSurface();
  table_ = nullptr;
  link_->SetDataSource(nullptr);
  // Frees the bookmarks taken by ReadRows.
  FreeBookmarks();
}

TDataSource* TDBGrid::DataSource() const { return link_->DataSource(); }

void TDBGrid::SetDataSource(TDataSource* source) {
  link_->SetDataSource(source);
  // FreeNotification asks for a Notification call when the source is destroyed; Notification then
  // drops the link.
  if (source) source->FreeNotification(this);
  LayoutChanged();
}

void TDBGrid::Notification(TComponent* component, TOperation operation) {
  TCustomControl::Notification(component, operation);
  // The link loses a data source that is being destroyed, so the grid holds no pointer to a freed
  // object.
  if (operation == opRemove && link_ && component == link_->DataSource()) {
    link_->SetDataSource(nullptr);
    LayoutChanged();
  }
}

void TDBGrid::Loaded() {
  TWinControl::Loaded();
  // LayoutChanged does nothing while csLoading is set; this is the single layout pass after
  // streaming.
  LayoutChanged();
}

void TDBGrid::SetOptions(const TDBGridOptions& o) {
  options_ = o;
  // Row select excludes editing. For example, {dgRowSelect, dgEditing, dgTitles} becomes
  // {dgRowSelect, dgTitles}.
  if (options_.Contains(dgRowSelect)) options_ >> dgEditing >> dgAlwaysShowEditor;
  // The options are stored even before a table exists; the constructor applies them later.
  if (!table_) return;
  table_->horizontalHeader()->setVisible(options_.Contains(dgTitles));
  table_->verticalHeader()->setVisible(options_.Contains(dgIndicator));
  // Qt has one grid-line switch, so either line option shows both kinds of line.
  table_->setShowGrid(options_.Contains(dgColLines) || options_.Contains(dgRowLines));
  table_->setSelectionBehavior(options_.Contains(dgRowSelect) ? QAbstractItemView::SelectRows
                                                              : QAbstractItemView::SelectItems);
  table_->horizontalHeader()->setSectionResizeMode(
      options_.Contains(dgColumnResize) ? QHeaderView::Interactive : QHeaderView::Fixed);
  table_->setTabKeyNavigation(options_.Contains(dgTabs));
  // Reapplies the edit triggers, because dgEditing may have just changed.
  SetReadOnly(readOnly_);
}

void TDBGrid::SetReadOnly(bool v) {
  readOnly_ = v;
  if (!table_) return;
  // Typing opens an editor only if the grid allows editing. FillRow's item flags still decide
  // which cells can be edited.
  bool editing = options_.Contains(dgEditing) && !readOnly_;
  table_->setEditTriggers(editing ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                        QAbstractItemView::AnyKeyPressed
                                  : QAbstractItemView::NoEditTriggers);
}

bool TDBGrid::WantsKey(std::uint16_t vk, TShiftState) const {
  // The grid takes Tab only when dgTabs is set; every other key is left to the form.
  return vk == VK_TAB && options_.Contains(dgTabs);
}

TDataSet* TDBGrid::GridDataSet() const { return link_->Active() ? link_->DataSet() : nullptr; }

// ---- marked records ----

size_t TBookmarkList::Find(const TBookmarkStr& bookmark, bool& found) const {
  // Binary search over list_, which is kept sorted by the dataset's CompareBookmarks. It returns
  // the insertion point, and found is true on an equal entry. Example: list [b1, b3] searched for
  // b2 gives index 1 with found false. The caller must make sure ds is non-null.
  TDataSet* ds = grid_->GridDataSet();
  auto less = [ds](const TBookmarkStr& a, const TBookmarkStr& b) {
    return ds->CompareBookmarks(const_cast<char*>(a.data()), const_cast<char*>(b.data())) < 0;
  };
  auto at = std::lower_bound(list_.begin(), list_.end(), bookmark, less);
  found = at != list_.end() && !less(bookmark, *at);
  return static_cast<size_t>(at - list_.begin());
}

bool TBookmarkList::Contains(const TBookmarkStr& bookmark) const {
  bool found = false;
  // Find dereferences the dataset, so it runs only when there is one and something is marked.
  if (!list_.empty() && grid_->GridDataSet()) Find(bookmark, found);
  return found;
}

bool TBookmarkList::CurrentRowSelected() const {
  TDataSet* ds = grid_->GridDataSet();
  if (!ds || ds->IsEmpty() || list_.empty()) return false;
  bool found = false;
  Find(ds->Bookmark(), found);
  return found;
}

void TBookmarkList::SetCurrentRowSelected(bool value) {
  TDataSet* ds = grid_->GridDataSet();
  // Nothing is marked in an empty dataset or during an insert, because the new record has no
  // bookmark yet.
  if (!ds || ds->IsEmpty() || ds->State() == dsInsert) return;
  const TBookmarkStr current = ds->Bookmark();
  bool found = false;
  size_t at = Find(current, found);
  // A request that is already met does nothing, so the sorted list never holds duplicates.
  if (found == value) return;
  if (value)
    list_.insert(list_.begin() + static_cast<std::ptrdiff_t>(at), current);
  else
    list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(at));
  // Recolours the table's current row, which SelectCurrentRow keeps on the cursor's record.
  grid_->MarkRow(grid_->CurrentRow(), value);
}

void TBookmarkList::Clear() {
  if (list_.empty()) return;
  list_.clear();
  // Unmarks every row that has a table; without one, only the list is emptied.
  if (grid_->table_)
    for (int r = 0; r < grid_->table_->rowCount(); ++r) grid_->MarkRow(r, false);
}

// A marked row shows in the selection colours, whichever row is current.
void TDBGrid::MarkRow(int row, bool marked) {
  if (!table_ || row < 0 || row >= table_->rowCount()) return;
  // Colouring an item is a change of it: not one the user made.
  const bool wasSyncing = syncing_;
  // FillRow calls this while syncing_ is already true. Restoring the old value, even on an
  // exception, keeps the caller's guard in place.
  syncing_ = true;
  TScopeExit done([&] { syncing_ = wasSyncing; });
  const QPalette& palette = table_->palette();
  for (int c = 0; c < table_->columnCount(); ++c) {
    QTableWidgetItem* item = table_->item(row, c);
    if (!item) continue;
    // An empty QBrush returns the item to the view's default colours.
    item->setBackground(marked ? palette.highlight() : QBrush());
    item->setForeground(marked ? palette.highlightedText() : QBrush());
  }
}

void TDBGrid::FreeBookmarks() {
  for (TBookmark b : bookmarks_) TDataSet::FreeBookmark(b);
  bookmarks_.clear();
}

// The columns shown: the Columns items, or every visible field.
void TDBGrid::BuildColumns() {
  shown_.clear();
  TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
  // A non-empty Columns collection fully decides what is shown; fields it does not name are left
  // out.
  if (columns_->Count() > 0) {
    for (int i = 0; i < columns_->Count(); ++i) {
      if (!columns_->IsReady(columns_->TCollection::Items(i))) continue;
      TColumn* c = columns_->Items(i);
      if (!c->Visible()) continue;
      TField* f = ds ? ds->FindField(c->FieldName()) : nullptr;
      // A name that is unknown or unreadable leaves a column with no field: its cells are blank
      // and cannot be edited.
      if (f && !ds->FieldReadable(f)) f = nullptr;  // refused to this user: an empty column
      AnsiString title = c->Title()->Caption();
      // The title is taken from the column's caption, else the field's label, else the bare field
      // name.
      if (title.IsEmpty()) title = f ? f->DisplayLabel() : c->FieldName();
      shown_.push_back({f, title, c->Width(), c->ReadOnly(), c->Alignment()});
    }
  } else if (ds) {
    for (int i = 0; i < ds->FieldCount(); ++i) {
      TField* f = ds->Fields()->Fields(i);
      // Without Columns, every visible field is shown at width 64, left-aligned, and editable when
      // the field allows it.
      if (f->Visible()) shown_.push_back({f, f->DisplayLabel(), 64, false, taLeftJustify});
    }
  }
}

void TDBGrid::LayoutChanged() {
  if (!table_ || ComponentState().Contains(csLoading)) return;
  BuildColumns();
  // Guards the column and header changes from the signal handlers; DataChanged then fills the rows
  // for the new columns.
  syncing_ = true;
  table_->setColumnCount(static_cast<int>(shown_.size()));
  QStringList titles;
  for (size_t i = 0; i < shown_.size(); ++i) {
    titles << ToQString(shown_[i].title);
    table_->setColumnWidth(static_cast<int>(i), shown_[i].width);
  }
  table_->setHorizontalHeaderLabels(titles);
  syncing_ = false;
  DataChanged();
}

// Creates fresh items from the field values of the record the cursor is on, so the caller must
// have the dataset on the record that belongs to this row.
void TDBGrid::FillRow(int row) {
  if (row < 0 || row >= table_->rowCount()) return;
  syncing_ = true;
  for (size_t c = 0; c < shown_.size(); ++c) {
    TField* f = shown_[c].field;
    auto* item = new QTableWidgetItem(f ? ToQString(f->DisplayText()) : QString());
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // A cell is editable only if it has a field, its column is not read-only and the field can be
    // modified.
    if (f && !shown_[c].readOnly && f->CanModify()) flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    Qt::Alignment align = shown_[c].alignment == taRightJustify ? Qt::AlignRight
                          : shown_[c].alignment == taCenter    ? Qt::AlignHCenter
                                                               : Qt::AlignLeft;
    item->setTextAlignment(align | Qt::AlignVCenter);
    table_->setItem(row, static_cast<int>(c), item);
  }
  // bookmarks_ runs in step with the table rows. A row for a new record being inserted holds
  // nullptr, so it is never shown as marked.
  const TBookmark mark = row < static_cast<int>(bookmarks_.size()) ? bookmarks_[row] : nullptr;
  if (mark && selectedRows_->Count() > 0)
    MarkRow(row, selectedRows_->Contains(TBookmarkStr(mark, static_cast<size_t>(link_->DataSet()->BookmarkSize()))));
  syncing_ = false;
}

// Reads every record, keeping the cursor where it was.
void TDBGrid::ReadRows() {
  FreeBookmarks();
  TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
  syncing_ = true;
  table_->setRowCount(0);
  syncing_ = false;
  if (!ds) return;
  link_->reading = true;
  // Clears both flags on leaving, including when the dataset throws partway through.
  TScopeExit readingDone([this] {
    link_->reading = false;
    syncing_ = false;
  });
  TControlsDisabler disabled(ds);
  TBookmarkKeeper position(ds);
  int row = 0;
  // The table grows one row per record, and the bookmark is pushed before FillRow, so
  // bookmarks_[row] always matches row.
  for (ds->First(); !ds->Eof(); ds->Next(), ++row) {
    syncing_ = true;
    table_->setRowCount(row + 1);
    syncing_ = false;
    bookmarks_.push_back(ds->GetBookmark());
    FillRow(row);
  }
}

void TDBGrid::DataChanged() {
  if (!table_) return;
  TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
  // During an insert or an edit only the affected row is refreshed; in any other state every row
  // is re-read and the cursor's row is selected.
  if (ds && ds->State() == dsInsert) {
    // The new record is not in the table yet: it gets a row of its own
    // before the current one (at the end for an append).
    if (CurrentRow() < 0 || bookmarks_.empty() || bookmarks_[CurrentRow()] != nullptr) {
      int at = CurrentRow() < 0 ? table_->rowCount() : CurrentRow();
      if (ds->Eof()) at = table_->rowCount();
      syncing_ = true;
      table_->insertRow(at);
      bookmarks_.insert(bookmarks_.begin() + at, nullptr);
      // The new row becomes current, keeping the column (0 when there is none). syncing_ stops
      // RowChosen from firing.
      table_->setCurrentCell(at, std::max(table_->currentColumn(), 0));
      syncing_ = false;
      FillRow(at);
    } else {
      FillRow(CurrentRow());
    }
    return;
  }
  if (ds && ds->State() == dsEdit) {
    FillRow(CurrentRow());
    return;
  }
  ReadRows();
  SelectCurrentRow();
}

void TDBGrid::SelectCurrentRow() {
  TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
  if (!ds || ds->IsEmpty()) return;
  int found = -1;
  {
    // Scans the rows for the bookmark equal to the cursor's, skipping placeholder entries. If none
    // matches, the current cell stays where it is.
    TBookmarkKeeper here(ds);
    here.KeepPosition();
    for (size_t i = 0; i < bookmarks_.size() && found < 0; ++i)
      if (bookmarks_[i] && ds->CompareBookmarks(bookmarks_[i], here.Bookmark()) == 0)
        found = static_cast<int>(i);
  }
  syncing_ = true;
  if (found >= 0) table_->setCurrentCell(found, std::max(table_->currentColumn(), 0));
  syncing_ = false;
}

void TDBGrid::CursorMoved() {
  TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
  if (!ds) return;
  int before = CurrentRow();
  SelectCurrentRow();
  // If the highlight stays on an insert placeholder, no row matched the cursor. DataChanged then
  // refills that row or re-reads everything, depending on the dataset's state.
  if (CurrentRow() == before && before >= 0 && bookmarks_[before] == nullptr) DataChanged();
}

void TDBGrid::RecordChanged() { FillRow(CurrentRow()); }

// The record is about to be posted: a cell editor still open (the operator
// typed and then clicked something that takes no focus) hands its text to
// the item, which writes the field (CellEdited), and closes.
void TDBGrid::CommitEditor() {
  // Skipped while the grid itself is changing the table.
  if (!table_ || syncing_) return;
  const QModelIndex at = table_->currentIndex();
  QWidget* editor = at.isValid() ? table_->indexWidget(at) : nullptr;
  if (!editor) return;
  QAbstractItemDelegate* delegate = table_->itemDelegateForIndex(at);
  // commitData writes the editor's text into the item. The resulting itemChanged runs CellEdited,
  // since syncing_ is false here, and only after that is the editor closed.
  emit delegate->commitData(editor);
  emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// Without a table there is no current row (-1) and the row count is 0.
int TDBGrid::CurrentRow() const { return table_ ? table_->currentRow() : -1; }
int TDBGrid::RowCount() const { return table_ ? table_->rowCount() : 0; }

AnsiString TDBGrid::CellText(int row, int column) const {
  QTableWidgetItem* item = table_ ? table_->item(row, column) : nullptr;
  return item ? FromQString(item->text()) : AnsiString();
}

TField* TDBGrid::SelectedField() const {
  int c = SelectedIndex();
  return c >= 0 && c < static_cast<int>(shown_.size()) ? shown_[c].field : nullptr;
}

int TDBGrid::SelectedIndex() const { return table_ ? table_->currentColumn() : -1; }

void TDBGrid::SetSelectedIndex(int column) {
  // Moves to the column on the current row, or on row 0 when there is none.
  if (table_ && column >= 0 && column < table_->columnCount())
    table_->setCurrentCell(std::max(table_->currentRow(), 0), column);
}

// The user chose another row: the cursor follows (posting the record it
// leaves; a refused post keeps the highlight on that record).
void TDBGrid::RowChosen(int row) {
  TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
  if (!ds || row < 0 || row >= static_cast<int>(bookmarks_.size())) return;
  try {
    // Post the record being left first: posting re-reads the rows (and
    // their bookmarks), so the target is looked up afterwards.
    if (ds->State() == dsEdit || ds->State() == dsInsert) ds->CheckBrowseMode();
    // Checked again because posting may re-read the rows. An insert placeholder has no bookmark to
    // go to.
    if (row >= static_cast<int>(bookmarks_.size()) || !bookmarks_[row]) return;
    ds->GotoBookmark(bookmarks_[row]);
  } catch (...) {
    // When the post or the move fails, the table is brought back into line with the dataset and
    // the error is passed on.
    DataChanged();
    SelectCurrentRow();
    throw;
  }
}

void TDBGrid::CellEdited(int row, int column) {
  TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
  if (!ds || column < 0 || column >= static_cast<int>(shown_.size())) return;
  TField* f = shown_[column].field;
  if (!f) return;
  // An edit on another row first moves the dataset cursor to that row.
  if (row != CurrentRow()) RowChosen(row);
  // The text is read before Edit, since a change to dsEdit can make DataChanged refill the row
  // from the field.
  AnsiString text = CellText(row, column);
  if (!link_->Edit()) {
    // A refused edit puts the field's own value back in the cell.
    FillRow(row);  // the dataset refused editing: the cell shows the field
    return;
  }
  try {
    f->SetText(text);
  } catch (...) {
    // When the field rejects the text, the cell shows the field again and the error is passed on.
    FillRow(row);
    throw;
  }
}

void TDBGrid::EditCell(int column, const AnsiString& text) {
  int row = CurrentRow();
  if (!table_ || row < 0 || column < 0 || column >= table_->columnCount()) return;
  QTableWidgetItem* item = table_->item(row, column);
  // Applies only where the user could type. setText raises itemChanged, so the text goes through
  // CellEdited.
  if (!item || !(item->flags() & Qt::ItemIsEditable) || !options_.Contains(dgEditing) || readOnly_) return;
  item->setText(ToQString(text));
}

void TDBGrid::KeyDown(std::uint16_t& key, TShiftState shift) {
  TWinControl::KeyDown(key, shift);
  TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
  // A key of 0 was already handled by the base class. Handling a key here also sets it to 0.
  if (!ds || key == 0) return;
  bool canEdit = options_.Contains(dgEditing) && !readOnly_ && ds->CanModify();
  switch (key) {
    case VK_INSERT:
      if (canEdit && shift.Empty()) {
        ds->Insert();
        key = 0;
      }
      break;
    case VK_DELETE:
      // Ctrl+Delete deletes the current record, asking first when dgConfirmDelete is set. The key
      // is consumed even if the user declines.
      if (canEdit && shift == TShiftState{ssCtrl} && !ds->IsEmpty()) {
        if (!options_.Contains(dgConfirmDelete) ||
            MessageDlg("删除记录吗?", mtConfirmation, mbOKCancel, 0) == mrOk)
          ds->Delete();
        key = 0;
      }
      break;
    case VK_ESCAPE:
      // Esc abandons an edit or insert even when the grid cannot edit.
      if (ds->State() == dsEdit || ds->State() == dsInsert) {
        ds->Cancel();
        key = 0;
      }
      break;
    default:
      break;
  }
}

PAYROLL_PUBLISH(TColumnTitle) {
  p.Property("Alignment", &TColumnTitle::Alignment, &TColumnTitle::SetAlignment).Default(taLeftJustify);
  p.Property("Caption", &TColumnTitle::Caption, &TColumnTitle::SetCaption);
}

PAYROLL_PUBLISH(TColumn) {
  p.Property("Alignment", &TColumn::Alignment, &TColumn::SetAlignment).Default(taLeftJustify);
  p.Property("FieldName", &TColumn::FieldName, &TColumn::SetFieldName);
  p.Property("ReadOnly", &TColumn::ReadOnly, &TColumn::SetReadOnly).Default(false);
  // Title has a getter only; its own properties are published with TColumnTitle.
  p.Property("Title", &TColumn::Title);
  p.Property("Visible", &TColumn::Visible, &TColumn::SetVisible).Default(true);
  p.Property("Width", &TColumn::Width, &TColumn::SetWidth);
}

PAYROLL_PUBLISH(TDBGridColumns) {}

PAYROLL_PUBLISH(TDBGrid) {
  p.Property("Columns", &TDBGrid::Columns);
  p.Property("DataSource", &TDBGrid::DataSource, &TDBGrid::SetDataSource);
  // The default set leaves out dgRowSelect and dgMultiSelect.
  p.Property("Options", &TDBGrid::Options, &TDBGrid::SetOptions)
      .Default(TDBGridOptions{dgEditing, dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines,
                              dgTabs, dgConfirmDelete, dgCancelOnExit});
  p.Property("ReadOnly", &TDBGrid::ReadOnly, &TDBGrid::SetReadOnly).Default(false);
  p.Event("OnColEnter", &TDBGrid::OnColEnter);
  p.Event("OnCellClick", &TDBGrid::OnCellClick);
}
