// Tree view, list view, page control, progress bar and tool bar over Qt.
#include "platform/ui/ComCtrls.h"

#include <QHeaderView>
#include <QProgressBar>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/ui/ControlsInt.h"
#include "platform/ui/Frames3D.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/Menus.h"
#include "platform/ui/QtText.h"

namespace {

// Returns an empty icon when there is no image list or the index is outside 0..Count()-1, so -1
// means no image; otherwise the list's bitmap at that index is copied into a QPixmap.
QIcon IconOf(TCustomImageList* images, int index) {
  if (!images || index < 0 || index >= images->Count()) return QIcon();
  TBitmap bmp;
  images->GetBitmap(index, &bmp);
  return QIcon(QPixmap::fromImage(bmp.ToImage()));
}

}  // namespace

// --- TTreeNode --------------------------------------------------------------------

TTreeNode::~TTreeNode() {
  // Each node owns its children, so deleting one node frees its whole subtree. This path calls no
  // view hooks, unlike TTreeNodes::Delete.
  for (TTreeNode* c : children_) delete c;
}

// owner_ is the node collection. Once ~TTreeView clears the collection's owner_, this returns null
// and the setters below only store their value.
TTreeView* TTreeNode::TreeView() const { return owner_ ? owner_->Owner() : nullptr; }

void TTreeNode::SetText(const AnsiString& text) {
  text_ = text;
  // UpdateItem copies text, icon and expanded state onto the node's Qt item.
  if (TreeView()) TreeView()->UpdateItem(this);
}

void TTreeNode::SetImageIndex(int i) {
  imageIndex_ = i;
  if (TreeView()) TreeView()->UpdateItem(this);
}

void TTreeNode::SetSelectedIndex(int i) {
  selectedIndex_ = i;
  if (TreeView()) TreeView()->UpdateItem(this);
}

int TTreeNode::Level() const {
  // Counts ancestors: a root is level 0 and a child of a root is level 1.
  int l = 0;
  for (TTreeNode* p = parent_; p; p = p->parent_) ++l;
  return l;
}

TTreeNode* TTreeNode::Item(int index) const {
  // Bounds are checked against the direct children only, not against the whole subtree.
  if (index < 0 || index >= Count()) ListIndexError(index);
  return children_[static_cast<size_t>(index)];
}

int TTreeNode::Index() const {
  // Position among the node's own siblings, with roots_ as the sibling list of a top-level node.
  // The search is linear in the number of siblings.
  const auto& sibs = owner_->SiblingsOf(parent_);
  return static_cast<int>(std::find(sibs.begin(), sibs.end(), this) - sibs.begin());
}

int TTreeNode::AbsoluteIndex() const {
  // Walks the whole tree in pre-order from the first root. With roots A (children A1, A2) and B,
  // B's absolute index is 3, the same number TTreeNodes::Item accepts.
  int i = 0;
  for (TTreeNode* n = owner_->GetFirstNode(); n; n = n->GetNext(), ++i)
    if (n == this) return i;
  return -1;
}

void TTreeNode::SetExpanded(bool v) {
  // Returning on no change keeps the events from firing twice when the state is already set.
  if (v == expanded_) return;
  TTreeView* tv = TreeView();
  if (tv) {
    bool allow = true;
    // Handlers veto by clearing allow. On a veto the Qt item is reset from the unchanged
    // expanded_, which undoes a user's click on the expander.
    if (v && tv->OnExpanding) tv->OnExpanding(tv, this, allow);
    if (!v && tv->OnCollapsing) tv->OnCollapsing(tv, this, allow);
    if (!allow) {
      tv->UpdateItem(this);
      return;
    }
  }
  // The flag is stored even without a view, so nodes keep their expansion state when they have no
  // tree view.
  expanded_ = v;
  if (tv) {
    // The widget is updated before the after-events run, so OnExpanded and OnCollapsed handlers
    // see the item already in its new state.
    tv->UpdateItem(this);
    if (v && tv->OnExpanded) tv->OnExpanded(tv, this);
    if (!v && tv->OnCollapsed) tv->OnCollapsed(tv, this);
  }
}

void TTreeNode::Expand(bool recurse) {
  // A veto on this node does not stop the loop, so each descendant is still offered its own
  // OnExpanding or OnCollapsing.
  SetExpanded(true);
  if (recurse)
    for (TTreeNode* c : children_) c->Expand(true);
}

void TTreeNode::Collapse(bool recurse) {
  SetExpanded(false);
  if (recurse)
    for (TTreeNode* c : children_) c->Collapse(true);
}

// The view holds a single selected node, so this is a pointer comparison.
bool TTreeNode::Selected() const { return TreeView() && TreeView()->Selected() == this; }

void TTreeNode::SetSelected(bool v) {
  if (!TreeView()) return;
  // Passing false clears the view's selection only when this node is the one selected; otherwise
  // nothing changes.
  if (v)
    TreeView()->SetSelected(this);
  else if (Selected())
    TreeView()->SetSelected(nullptr);
}

TTreeNode* TTreeNode::GetNextSibling() const {
  const auto& sibs = owner_->SiblingsOf(parent_);
  auto it = std::find(sibs.begin(), sibs.end(), this);
  // Returns null both for the last sibling and when the node is missing from its sibling list.
  return it != sibs.end() && it + 1 != sibs.end() ? *(it + 1) : nullptr;
}

TTreeNode* TTreeNode::GetPrevSibling() const {
  const auto& sibs = owner_->SiblingsOf(parent_);
  auto it = std::find(sibs.begin(), sibs.end(), this);
  return it != sibs.end() && it != sibs.begin() ? *(it - 1) : nullptr;
}

TTreeNode* TTreeNode::GetNext() const {
  // Pre-order successor: the first child if there is one, else the next sibling of the nearest
  // node, this one or an ancestor, that has one. From A2, the last child of A, this gives B.
  if (!children_.empty()) return children_.front();
  for (const TTreeNode* n = this; n; n = n->parent_)
    if (TTreeNode* s = n->GetNextSibling()) return s;
  return nullptr;
}

TTreeNode* TTreeNode::GetPrev() const {
  // The inverse of GetNext: the deepest last descendant of the previous sibling, else the parent.
  // From B this gives back A2.
  TTreeNode* p = GetPrevSibling();
  if (!p) return parent_;
  while (!p->children_.empty()) p = p->children_.back();
  return p;
}

// The node is freed inside this call, so the caller must not touch it afterwards.
void TTreeNode::Delete() { owner_->Delete(this); }

// Removing from the back means each erase in Delete shrinks the vector without shifting the
// remaining children.
void TTreeNode::DeleteChildren() {
  while (!children_.empty()) owner_->Delete(children_.back());
}

void TTreeNode::MakeVisible() {
  // Ancestors are expanded through SetExpanded, so their expanded_ flags and events stay in step
  // with the widget. A vetoed expand leaves that ancestor collapsed.
  for (TTreeNode* p = parent_; p; p = p->parent_) p->SetExpanded(true);
  if (item_ && item_->treeWidget()) item_->treeWidget()->scrollToItem(item_);
}

// --- TTreeNodes ----------------------------------------------------------------------

TTreeNodes::~TTreeNodes() {
  // Frees the roots directly, without NodeRemoving. When the collection belongs to a tree view,
  // the view's destructor has already cleared owner_.
  for (TTreeNode* n : roots_) delete n;
}

std::vector<TTreeNode*>& TTreeNodes::SiblingsOf(TTreeNode* parent) {
  // roots_ stands in for the child list of a null parent, so the insert, delete and search code
  // treats the top level like any other level. Callers insert into and erase from the returned
  // reference.
  return parent ? parent->children_ : roots_;
}

int TTreeNodes::Count() const {
  // Counts every node in the tree, not just the roots, by walking all of them on each call.
  int n = 0;
  for (TTreeNode* p = GetFirstNode(); p; p = p->GetNext()) ++n;
  return n;
}

TTreeNode* TTreeNodes::Item(int index) const {
  // The index-th node in pre-order, matching AbsoluteIndex. Walking off the end falls through to
  // ListIndexError.
  int i = 0;
  for (TTreeNode* p = GetFirstNode(); p; p = p->GetNext(), ++i)
    if (i == index) return p;
  ListIndexError(index);
}

TTreeNode* TTreeNodes::InsertNode(TTreeNode* parent, int index, const AnsiString& text, void* data) {
  auto* node = new TTreeNode(this);
  node->parent_ = parent;
  node->text_ = text;
  node->data_ = data;
  auto& sibs = SiblingsOf(parent);
  // Out-of-range indices are clamped instead of failing. With 3 siblings, index 7 becomes 3
  // (append) and -1 becomes 0 (front).
  index = std::clamp(index, 0, static_cast<int>(sibs.size()));
  // The node must be in its sibling list before NodeAdded runs, because NodeAdded computes the Qt
  // insert position from that list.
  sibs.insert(sibs.begin() + index, node);
  if (owner_) owner_->NodeAdded(node);
  return node;
}

TTreeNode* TTreeNodes::Add(TTreeNode* sibling, const AnsiString& text) { return AddObject(sibling, text, nullptr); }

TTreeNode* TTreeNodes::AddObject(TTreeNode* sibling, const AnsiString& text, void* data) {
  // Appends after the last sibling of the given node, under the same parent. A null sibling adds a
  // new root.
  TTreeNode* parent = sibling ? sibling->parent_ : nullptr;
  return InsertNode(parent, static_cast<int>(SiblingsOf(parent).size()), text, data);
}

TTreeNode* TTreeNodes::AddFirst(TTreeNode* sibling, const AnsiString& text) {
  // Puts the new node first among the given sibling's siblings, or first among the roots when the
  // sibling is null.
  return InsertNode(sibling ? sibling->parent_ : nullptr, 0, text, nullptr);
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* parent, const AnsiString& text) {
  return AddChildObject(parent, text, nullptr);
}

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* parent, const AnsiString& text, void* data) {
  return InsertNode(parent, static_cast<int>(SiblingsOf(parent).size()), text, data);
}

TTreeNode* TTreeNodes::AddChildFirst(TTreeNode* parent, const AnsiString& text) {
  return InsertNode(parent, 0, text, nullptr);
}

TTreeNode* TTreeNodes::Insert(TTreeNode* node, const AnsiString& text) {
  // The new node takes the given node's index, so that node and any later siblings move one place
  // to the right.
  if (!node) return Add(nullptr, text);
  return InsertNode(node->parent_, node->Index(), text, nullptr);
}

void TTreeNodes::Delete(TTreeNode* node) {
  if (!node) return;
  while (!node->children_.empty()) Delete(node->children_.back());
  // Clears the selection if needed, firing OnChange with null, and deletes the node's Qt item
  // while the node still exists.
  if (owner_) owner_->NodeRemoving(node);
  auto& sibs = SiblingsOf(node->parent_);
  sibs.erase(std::remove(sibs.begin(), sibs.end(), node), sibs.end());
  delete node;
}

// Deletes the last root each time until none remain, each with its whole subtree.
void TTreeNodes::Clear() {
  while (!roots_.empty()) Delete(roots_.back());
}

void TTreeNodes::BeginUpdate() {
  // Calls nest: only the outermost BeginUpdate and EndUpdate pair toggles repainting. After two
  // BeginUpdate calls and one EndUpdate, updates stay off.
  if (updateCount_++ == 0 && owner_ && owner_->tree_) owner_->tree_->setUpdatesEnabled(false);
}

void TTreeNodes::EndUpdate() {
  // An EndUpdate with no open BeginUpdate is ignored, because the count never goes below zero.
  if (updateCount_ > 0 && --updateCount_ == 0 && owner_ && owner_->tree_)
    owner_->tree_->setUpdatesEnabled(true);
}

// --- TTreeView --------------------------------------------------------------------------

TTreeView::TTreeView(TComponent* owner) : TWinControl(owner), items_(std::make_unique<TTreeNodes>(this)) {
  SetColor(clWindow);
  SetTabStop(true);
  SetBounds(0, 0, 121, 97);
  // The tree widget shows a single unlabelled column; each Qt item mirrors one TTreeNode.
  tree_ = new QTreeWidget;
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->setFocusPolicy(Qt::StrongFocus);
  SetWidget(tree_);
  BridgeInnerWidget(tree_->viewport());
  // Qt's current-item changes go through SelectFromWidget, which applies the same OnChanging veto
  // as programmatic selection.
  QObject::connect(tree_, &QTreeWidget::currentItemChanged, SignalContext(),
                   Guarded([this](QTreeWidgetItem*, QTreeWidgetItem*) { SelectFromWidget(); }));
  QObject::connect(tree_, &QTreeWidget::itemExpanded, SignalContext(), Guarded([this](QTreeWidgetItem* i) {
                     // syncing_ is set while the view itself changes Qt items, so only expands
                     // made by the user reach SetExpanded here, and the view's own updates do not
                     // loop back.
                     if (TTreeNode* n = NodeOf(i); n && !syncing_) n->SetExpanded(true);
                   }));
  QObject::connect(tree_, &QTreeWidget::itemCollapsed, SignalContext(), Guarded([this](QTreeWidgetItem* i) {
                     if (TTreeNode* n = NodeOf(i); n && !syncing_) n->SetExpanded(false);
                   }));
  QObject::connect(tree_, &QTreeWidget::itemClicked, SignalContext(),
                   Guarded([this](QTreeWidgetItem*, int) { Click(); }));
}

TTreeView::~TTreeView() {
  DetachSurface();  // no more signals while the nodes go
  // Both links are cut so that, when the node collection is destroyed after this destructor,
  // TreeView() returns null and no node calls back into the view.
  selected_ = nullptr;
  items_->owner_ = nullptr;
}

TTreeNode* TTreeView::NodeOf(QTreeWidgetItem* item) const {
  if (!item) return nullptr;
  // NodeAdded stores each node's pointer in column 0 under Qt::UserRole; an item without that data
  // yields null.
  return static_cast<TTreeNode*>(item->data(0, Qt::UserRole).value<void*>());
}

void TTreeView::NodeAdded(TTreeNode* node) {
  if (!tree_) return;
  // syncing_ covers the insertion so any Qt signals it causes are not taken as user actions.
  syncing_ = true;
  auto* item = new QTreeWidgetItem;
  item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(node)));
  node->item_ = item;
  auto& sibs = items_->SiblingsOf(node->parent_);
  // The node's position in its sibling list equals the Qt child index, because InsertNode and
  // Delete keep both lists in the same order.
  int index = static_cast<int>(std::find(sibs.begin(), sibs.end(), node) - sibs.begin());
  // If the parent has no Qt item, the new item is placed at the top level.
  if (node->parent_ && node->parent_->item_)
    node->parent_->item_->insertChild(index, item);
  else
    tree_->insertTopLevelItem(index, item);
  syncing_ = false;
  UpdateItem(node);
  // The parent is refreshed so its expanded_ flag is applied again to its Qt item now that the
  // item has a child.
  if (node->parent_) UpdateItem(node->parent_);
}

void TTreeView::NodeRemoving(TTreeNode* node) {
  // The selection is dropped before the node is freed, so selected_ never points at a deleted node
  // and OnChange reports null.
  if (selected_ == node) {
    selected_ = nullptr;
    if (OnChange) OnChange(this, nullptr);
  }
  if (!tree_ || !node->item_) return;
  syncing_ = true;
  // Deleting a QTreeWidgetItem also takes it out of its tree widget.
  delete node->item_;
  node->item_ = nullptr;
  syncing_ = false;
}

void TTreeView::UpdateItem(TTreeNode* node) {
  if (!tree_ || !node->item_) return;
  syncing_ = true;
  node->item_->setText(0, ToQString(node->text_));
  // The selected icon is used only for the selected node and only when selectedIndex_ is 0 or
  // more. A selected node with selectedIndex_ -1 shows imageIndex_.
  int image = node == selected_ && node->selectedIndex_ >= 0 ? node->selectedIndex_ : node->imageIndex_;
  node->item_->setIcon(0, IconOf(images_, image));
  node->item_->setExpanded(node->expanded_);
  syncing_ = false;
}

void TTreeView::SetSelected(TTreeNode* node) {
  // Programmatic selection runs the same OnChanging veto as the widget path. The Qt current item
  // is moved under syncing_, so SelectFromWidget ignores the echo.
  if (node == selected_) return;
  bool allow = true;
  if (OnChanging) OnChanging(this, node, allow);
  if (!allow) return;
  TTreeNode* old = selected_;
  selected_ = node;
  if (tree_) {
    syncing_ = true;
    tree_->setCurrentItem(node ? node->item_ : nullptr);
    syncing_ = false;
  }
  // The old and new nodes are both refreshed so they swap between their normal and selected icons.
  if (old) UpdateItem(old);
  if (node) UpdateItem(node);
  if (OnChange) OnChange(this, node);
}

void TTreeView::SelectFromWidget() {
  // Ignores current-item changes that the view made itself.
  if (syncing_) return;
  TTreeNode* node = NodeOf(tree_->currentItem());
  if (node == selected_) return;
  bool allow = true;
  if (OnChanging) OnChanging(this, node, allow);
  // On a veto, the Qt current item is moved back to the node that stays selected.
  if (!allow) {
    syncing_ = true;
    tree_->setCurrentItem(selected_ ? selected_->item_ : nullptr);
    syncing_ = false;
    return;
  }
  TTreeNode* old = selected_;
  selected_ = node;
  if (old) UpdateItem(old);
  if (node) UpdateItem(node);
  if (OnChange) OnChange(this, node);
}

void TTreeView::SetImages(TCustomImageList* images) {
  images_ = images;
  // FreeNotification lets Notification clear images_ when the list is destroyed. Every node is
  // then refreshed to pick up its icon.
  if (images) images->FreeNotification(this);
  for (TTreeNode* n = items_->GetFirstNode(); n; n = n->GetNext()) UpdateItem(n);
}

void TTreeView::Notification(TComponent* component, TOperation operation) {
  TWinControl::Notification(component, operation);
  if (operation == opRemove && component == images_) images_ = nullptr;
}

void TTreeView::SetShowRoot(bool v) {
  showRoot_ = v;
  // Turns the expand decorations on or off for top-level items.
  tree_->setRootIsDecorated(v);
}

void TTreeView::FullExpand() {
  // Only the roots are walked here; each Expand(true) or Collapse(true) covers that root's
  // subtree.
  for (TTreeNode* n = items_->GetFirstNode(); n; n = n->GetNextSibling()) n->Expand(true);
}

void TTreeView::FullCollapse() {
  for (TTreeNode* n = items_->GetFirstNode(); n; n = n->GetNextSibling()) n->Collapse(true);
}

TTreeNode* TTreeView::GetNodeAt(int x, int y) const {
  // x and y are in tree widget coordinates. itemAt expects viewport coordinates, so the point is
  // mapped first to allow for the frame.
  QPoint vp = tree_->viewport()->mapFrom(tree_, QPoint(x, y));
  return NodeOf(tree_->itemAt(vp));
}

// --- TListView ---------------------------------------------------------------------------

void TListColumn::SetCaption(const AnsiString& c) {
  caption_ = c;
  // Any column change rebuilds all headers and widths.
  if (view_) view_->RefreshColumns();
}

void TListColumn::SetWidth(int w) {
  width_ = w;
  if (view_) view_->RefreshColumns();
}

void TListItem::SetCaption(const AnsiString& c) {
  caption_ = c;
  // Index() is a linear search over the view's items, so each refresh costs time in proportion to
  // the item count.
  if (view_) view_->RefreshItem(Index());
}

void TListItem::SubItemsChanged() {
  if (view_) view_->RefreshItem(Index());
}

void TListItem::SetChecked(bool v) {
  checked_ = v;
  if (view_) view_->RefreshItem(Index());
}

int TListItem::Index() const {
  // Returns -1 when the item has no view or is not among its view's items.
  if (!view_) return -1;
  for (int i = 0; i < view_->ItemCount(); ++i)
    if (view_->Item(i) == this) return i;
  return -1;
}

bool TListItem::Selected() const { return view_ && view_->Selected() == this; }

void TListItem::SetSelected(bool v) {
  if (!view_) return;
  if (v) view_->SetSelected(this);
  else if (Selected()) view_->SetSelected(nullptr);
}

TListView::TListView(TComponent* owner) : TWinControl(owner) {
  SetColor(clWindow);
  SetTabStop(true);
  SetBounds(0, 0, 250, 150);
  view_ = new QTreeWidget;
  // No root decoration keeps the rows flush left, like a flat list.
  view_->setRootIsDecorated(false);
  // Captions alone (no columns yet) have no header row to title.
  view_->setHeaderHidden(true);
  view_->setFocusPolicy(Qt::StrongFocus);
  SetWidget(view_);
  BridgeInnerWidget(view_->viewport());
  QObject::connect(view_, &QTreeWidget::currentItemChanged, SignalContext(),
                   Guarded([this](QTreeWidgetItem* now, QTreeWidgetItem*) {
                     // Only user-driven changes reach OnSelectItem. It is called with true for the
                     // new current item and never reports a deselection.
                     if (syncing_ || !OnSelectItem) return;
                     // items_ and the Qt top-level items share indices, so the Qt row number
                     // indexes items_ directly.
                     int i = now ? view_->indexOfTopLevelItem(now) : -1;
                     if (i >= 0) OnSelectItem(this, items_[i].get(), true);
                   }));
  QObject::connect(view_, &QTreeWidget::itemChanged, SignalContext(),
                   Guarded([this](QTreeWidgetItem* it, int) {
                     // The check state flows back from Qt only for user changes while checkboxes
                     // are on. checked_ is written directly so no refresh is triggered.
                     if (syncing_ || !checkboxes_) return;
                     int i = view_->indexOfTopLevelItem(it);
                     if (i >= 0) items_[i]->checked_ = it->checkState(0) == Qt::Checked;
                   }));
  QObject::connect(view_, &QTreeWidget::itemClicked, SignalContext(),
                   Guarded([this](QTreeWidgetItem*, int) { Click(); }));
}

TListView::~TListView() { DetachSurface(); }

TListColumn* TListView::AddColumn() {
  auto c = std::make_unique<TListColumn>();
  c->view_ = this;
  // index_ records the column's position when it was added.
  c->index_ = ColumnCount();
  columns_.push_back(std::move(c));
  RefreshColumns();
  return columns_.back().get();
}

TListColumn* TListView::Column(int index) const {
  if (index < 0 || index >= ColumnCount()) ListIndexError(index);
  return columns_[static_cast<size_t>(index)].get();
}

void TListView::RefreshColumns() {
  syncing_ = true;
  QStringList labels;
  for (auto& c : columns_) labels << ToQString(c->caption_);
  // At least one Qt column is kept so item captions still show before any column is added.
  view_->setColumnCount(std::max(1, ColumnCount()));
  view_->setHeaderLabels(labels);
  // The header is shown only once a column exists.
  view_->setHeaderHidden(columns_.empty());
  for (int i = 0; i < ColumnCount(); ++i) view_->setColumnWidth(i, columns_[i]->width_);
  syncing_ = false;
}

TListItem* TListView::AddItem() {
  auto it = std::make_unique<TListItem>();
  it->view_ = this;
  items_.push_back(std::move(it));
  syncing_ = true;
  // A Qt row is added alongside each TListItem so their indices stay aligned; RefreshItem then
  // fills it.
  view_->addTopLevelItem(new QTreeWidgetItem);
  syncing_ = false;
  RefreshItem(ItemCount() - 1);
  return items_.back().get();
}

TListItem* TListView::Item(int index) const {
  if (index < 0 || index >= ItemCount()) ListIndexError(index);
  return items_[static_cast<size_t>(index)].get();
}

void TListView::DeleteItem(int index) {
  // Called only to check the index; the returned item is not used.
  Item(index);
  syncing_ = true;
  // The Qt row is taken out and deleted before the matching entry is erased from items_, so both
  // lists shrink together.
  delete view_->takeTopLevelItem(index);
  syncing_ = false;
  items_.erase(items_.begin() + index);
}

void TListView::ClearItems() {
  syncing_ = true;
  // clear deletes every Qt item; syncing_ keeps the resulting signals from reaching OnSelectItem.
  view_->clear();
  syncing_ = false;
  items_.clear();
}

void TListView::RefreshItem(int index) {
  if (index < 0 || index >= ItemCount()) return;
  QTreeWidgetItem* q = view_->topLevelItem(index);
  TListItem* it = items_[index].get();
  syncing_ = true;
  q->setText(0, ToQString(it->caption_));
  // Sub-items go into columns 1 onward, after the caption in column 0.
  for (size_t i = 0; i < it->subItems_.size(); ++i) q->setText(static_cast<int>(i) + 1, ToQString(it->subItems_[i]));
  // The check state is written only while checkboxes are enabled.
  if (checkboxes_) q->setCheckState(0, it->checked_ ? Qt::Checked : Qt::Unchecked);
  syncing_ = false;
}

TListItem* TListView::Selected() const {
  // The selection is Qt's current item; no separate field is kept.
  int i = ItemIndex();
  return i >= 0 ? items_[i].get() : nullptr;
}

void TListView::SetSelected(TListItem* item) { SetItemIndex(item ? item->Index() : -1); }

int TListView::ItemIndex() const {
  QTreeWidgetItem* c = view_->currentItem();
  return c ? view_->indexOfTopLevelItem(c) : -1;
}

void TListView::SetItemIndex(int index) {
  // The move is made under syncing_, so OnSelectItem does not fire for programmatic selection. An
  // out-of-range index clears the current item.
  syncing_ = true;
  view_->setCurrentItem(index >= 0 && index < ItemCount() ? view_->topLevelItem(index) : nullptr);
  syncing_ = false;
}

void TListView::SetCheckboxes(bool v) {
  checkboxes_ = v;
  // Every row is refreshed so check boxes appear at once.
  for (int i = 0; i < ItemCount(); ++i) RefreshItem(i);
}

// --- TTabSheet / TPageControl --------------------------------------------------------------

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner) {
  // A sheet is a plain container that stays hidden until its page control makes it the active
  // page.
  auto* w = new QWidget;
  w->setFocusPolicy(Qt::NoFocus);
  SetWidget(w);
  SetVisible(false);
}

TTabSheet::~TTabSheet() {
  // Unregisters so the page control keeps no pointer to a destroyed sheet.
  if (pageControl_) pageControl_->RemovePage(this);
}

void TTabSheet::SetPageControl(TPageControl* pc) {
  if (pc == pageControl_) return;
  // RemovePage clears pageControl_ and InsertPage sets it, so a sheet belongs to at most one page
  // control.
  if (pageControl_) pageControl_->RemovePage(this);
  if (pc) pc->InsertPage(this);
}

void TTabSheet::SetParentComponent(TComponent* parent) {
  // A parent that is not a TPageControl is ignored.
  if (auto* pc = dynamic_cast<TPageControl*>(parent)) SetPageControl(pc);
}

int TTabSheet::PageIndex() const {
  if (!pageControl_) return -1;
  auto& v = pageControl_->pages_;
  // The position in pages_, where pages with hidden tabs are counted too.
  return static_cast<int>(std::find(v.begin(), v.end(), this) - v.begin());
}

void TTabSheet::SetTabVisible(bool v) {
  tabVisible_ = v;
  // Hiding or showing a tab shifts the Qt tab indices, so the tab bar is rebuilt.
  if (pageControl_) pageControl_->RebuildTabs();
}

void TTabSheet::TextChanged() {
  if (pageControl_) pageControl_->RebuildTabs();
}

TPageControl::TPageControl(TComponent* owner) : TWinControl(owner) {
  SetTabStop(true);
  SetBounds(0, 0, 289, 193);
  auto* w = new QWidget;
  w->setFocusPolicy(Qt::StrongFocus);
  // The tab bar is a child of the container and is placed by LayoutSheets; the sheets fill the
  // area below it.
  tabs_ = new QTabBar(w);
  tabs_->setDrawBase(true);
  tabs_->setFocusPolicy(Qt::NoFocus);
  SetWidget(w);
  QObject::connect(tabs_, &QTabBar::currentChanged, SignalContext(), Guarded([this](int tab) {
                     // Qt's tab index counts only visible tabs, so it is mapped back to a page by
                     // counting the pages with tabVisible_ set. With pages A, B (hidden) and C,
                     // tab 1 is C.
                     if (syncing_ || tab < 0) return;
                     TTabSheet* target = nullptr;
                     int visibleIndex = -1;
                     for (TTabSheet* p : pages_)
                       if (p->tabVisible_ && ++visibleIndex == tab) target = p;
                     bool allow = true;
                     if (OnChanging) OnChanging(this, allow);
                     if (!allow) {
                       // A veto rebuilds the tabs, which selects the active page's tab again under
                       // syncing_.
                       RebuildTabs();
                       return;
                     }
                     // SetActivePage fires no OnChange itself, so it is raised here after the
                     // switch.
                     SetActivePage(target);
                     if (OnChange) OnChange(this);
                   }));
}

TPageControl::~TPageControl() {
  // Each sheet is detached so that, when sheets are destroyed later, their destructors do not call
  // RemovePage on this control.
  auto pages = pages_;
  for (TTabSheet* p : pages) p->pageControl_ = nullptr;
  pages_.clear();
}

TTabSheet* TPageControl::Pages(int index) const {
  if (index < 0 || index >= PageCount()) ListIndexError(index);
  return pages_[static_cast<size_t>(index)];
}

void TPageControl::InsertPage(TTabSheet* page) {
  pages_.push_back(page);
  page->pageControl_ = this;
  // The sheet is parented here and given alNone so that LayoutSheets alone sets its bounds.
  page->SetParent(this);
  page->SetAlign(alNone);
  RebuildTabs();
  // The first page inserted becomes the active one.
  if (!active_) SetActivePage(page);
  LayoutSheets();
}

void TPageControl::RemovePage(TTabSheet* page) {
  pages_.erase(std::remove(pages_.begin(), pages_.end(), page), pages_.end());
  page->pageControl_ = nullptr;
  if (active_ == page) {
    active_ = nullptr;
    // Removing the active page activates the first remaining page, whether or not its tab is
    // visible.
    if (!pages_.empty()) SetActivePage(pages_.front());
  }
  RebuildTabs();
}

void TPageControl::RebuildTabs() {
  syncing_ = true;
  while (tabs_->count() > 0) tabs_->removeTab(0);
  int current = -1, i = 0;
  for (TTabSheet* p : pages_) {
    if (!p->tabVisible_) continue;
    tabs_->addTab(ToQString(p->Caption()));
    // current becomes the active page's index among visible tabs; it stays -1 if there is no
    // active page or its tab is hidden.
    if (p == active_) current = i;
    ++i;
  }
  tabs_->setCurrentIndex(current);
  syncing_ = false;
  LayoutSheets();
}

// With no pages the tab strip takes no height.
int TPageControl::TabHeight() const { return pages_.empty() ? 0 : tabs_->sizeHint().height(); }

void TPageControl::AdjustClientRect(TRect& rect) const {
  rect.Top += TabHeight();
  // Below the tab strip, 2 pixels are trimmed from each side. In a 289x193 client with a 20-pixel
  // tab strip, the sheets get 285x169 at (2,22).
  InflateRect(rect, -2, -2);
}

void TPageControl::LayoutSheets() {
  // The constructor calls SetBounds before tabs_ is created, so this guard covers a layout request
  // that arrives before then.
  if (!tabs_) return;
  tabs_->setGeometry(0, 0, Width(), TabHeight());
  TRect r = ClientRect();
  AdjustClientRect(r);
  // Every sheet gets the same bounds; only the active one is visible.
  for (TTabSheet* p : pages_) p->SetBounds(r.Left, r.Top, r.Width(), r.Height());
}

void TPageControl::Resize() {
  LayoutSheets();
  TWinControl::Resize();
}

void TPageControl::SetActivePage(TTabSheet* page) {
  // A page that belongs to another control is ignored.
  if (page && page->pageControl_ != this) return;
  if (page == active_) return;
  TTabSheet* old = active_;
  active_ = page;
  // The old sheet is hidden and its OnHide runs before the new sheet is shown and its OnShow runs.
  if (old) {
    old->SetVisible(false);
    if (old->OnHide) old->OnHide(old);
  }
  if (page) {
    page->SetVisible(true);
    page->BringToFront();
    if (page->OnShow) page->OnShow(page);
  }
  syncing_ = true;
  // The tab index is recomputed by counting visible tabs, as in RebuildTabs, under syncing_ so
  // currentChanged does not re-enter.
  int visibleIndex = -1, current = -1;
  for (TTabSheet* p : pages_)
    if (p->tabVisible_) {
      ++visibleIndex;
      if (p == page) current = visibleIndex;
    }
  tabs_->setCurrentIndex(current);
  syncing_ = false;
}

int TPageControl::ActivePageIndex() const { return active_ ? active_->PageIndex() : -1; }

void TPageControl::SetActivePageIndex(int index) {
  SetActivePage(index >= 0 && index < PageCount() ? pages_[index] : nullptr);
}

void TPageControl::SelectNextPage(bool goForward) {
  if (pages_.empty()) return;
  int n = PageCount(), i = ActivePageIndex();
  for (int step = 0; step < n; ++step) {
    // The index wraps around. With 4 pages, going forward from 3 gives 0 and going back from 0
    // gives 3. At most n pages are tried, and hidden tabs are skipped; if every tab is hidden
    // nothing changes. OnChanging is not fired on this path.
    i = goForward ? (i + 1) % n : (i + n - 1) % n;
    if (pages_[i]->tabVisible_) {
      SetActivePage(pages_[i]);
      if (OnChange) OnChange(this);
      return;
    }
  }
}

void TPageControl::GetChildren(const std::function<void(TComponent*)>& proc, TComponent*) {
  // Reports the sheets as the control's children, in page order.
  for (TTabSheet* p : pages_) proc(p);
}

void TPageControl::Loaded() {
  TWinControl::Loaded();
  // The sheets and bounds are set during loading, so the layout is redone afterwards.
  LayoutSheets();
}

// --- TProgressBar --------------------------------------------------------------------------

TProgressBar::TProgressBar(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 150, 16);
  bar_ = new QProgressBar;
  bar_->setTextVisible(false);
  bar_->setFocusPolicy(Qt::NoFocus);
  SetWidget(bar_);
  Apply();
}

TProgressBar::~TProgressBar() { DetachSurface(); }

void TProgressBar::Apply() {
  // A max below min is treated as min, so the Qt range is never inverted. Min 10 and max 5 give
  // the range 10..10.
  bar_->setRange(min_, std::max(min_, max_));
  bar_->setValue(position_);
}

void TProgressBar::SetMin(int v) {
  min_ = v;
  // Raising the minimum pulls the position up with it.
  position_ = std::max(position_, min_);
  Apply();
}

void TProgressBar::SetMax(int v) {
  max_ = v;
  // Lowering the maximum pulls the position down, but not below min.
  position_ = std::min(position_, std::max(min_, max_));
  Apply();
}

void TProgressBar::SetPosition(int v) {
  // The upper bound is taken as max(min, max) so that std::clamp always gets lo <= hi.
  position_ = std::clamp(v, min_, std::max(min_, max_));
  Apply();
}

// StepIt wraps to Min past Max, as the common control does.
void TProgressBar::StepIt() {
  // With min 0, max 100 and step 10, a position of 95 gives 105, which is past max, so the
  // position becomes 0.
  int next = position_ + step_;
  if (next > max_) next = min_;
  position_ = next;
  Apply();
}

// Unlike StepIt, StepBy stops at the ends instead of wrapping.
void TProgressBar::StepBy(int delta) { SetPosition(position_ + delta); }

// --- TToolButton / TToolBar -------------------------------------------------------------------

TToolButton::TToolButton(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 23, 22); }

// The button's toolbar is its parent control; this is null when the parent is not a TToolBar.
TToolBar* TToolButton::ToolBar() const { return dynamic_cast<TToolBar*>(Parent()); }

void TToolButton::SetStyle(TToolButtonStyle s) {
  // Separators and dividers keep their own width in ArrangeButtons; all other styles get the
  // toolbar's button width.
  bool gap = s == tbsSeparator || s == tbsDivider;
  bool wasGap = style_ == tbsSeparator || style_ == tbsDivider;
  // A separator is 8 pixels wide unless given its own width.
  if (gap && !wasGap) SetWidth(8);
  style_ = s;
  // Changing style can change the width ArrangeButtons uses, so the toolbar repacks.
  if (TToolBar* tb = ToolBar()) tb->ArrangeButtons();
  Invalidate();
}

void TToolButton::SetImageIndex(int i) { imageIndex_ = i; Invalidate(); }

void TToolButton::SetIndeterminate(bool v) {
  if (v == indeterminate_) return;
  indeterminate_ = v;
  Invalidate();
}

void TToolButton::TextChanged() {
  // A caption change repacks the toolbar and repaints the button.
  if (TToolBar* tb = ToolBar()) tb->ArrangeButtons();
  Invalidate();
}

void TToolButton::SetDown(bool v) {
  // Returning on no change skips the group update and the repaint.
  if (v == down_) return;
  down_ = v;
  // Grouped check buttons next to each other are exclusive.
  if (v && grouped_ && style_ == tbsCheck)
    if (TToolBar* tb = ToolBar())
      for (int i = 0; i < tb->ButtonCount(); ++i)
        if (TToolButton* b = tb->Buttons(i); b != this && b->grouped_ && b->style_ == tbsCheck)
          b->down_ = false, b->Invalidate();
  // The other buttons in the group are released by writing down_ directly, so their SetDown is not
  // called for them.
  Invalidate();
}

void TToolButton::Click() {
  // Separators, dividers and disabled buttons swallow the click, and OnClick does not run.
  if (style_ == tbsSeparator || style_ == tbsDivider || !Enabled()) return;
  // A grouped check button always goes down on click and cannot be released by clicking it; an
  // ungrouped one toggles.
  if (style_ == tbsCheck) SetDown(grouped_ ? true : !down_);
  TGraphicControl::Click();
}

void TToolButton::MouseDown(TMouseButton b, TShiftState s, int x, int y) {
  if (b == mbLeft && Enabled()) {
    // pressed_ draws the button sunken while the left mouse button is held.
    pressed_ = true;
    Invalidate();
  }
  TGraphicControl::MouseDown(b, s, x, y);
}

void TToolButton::MouseUp(TMouseButton b, TShiftState s, int x, int y) {
  pressed_ = false;
  Invalidate();
  TGraphicControl::MouseUp(b, s, x, y);
  // The drop-down menu opens after the base mouse-up handling, at the button's bottom-left corner
  // in screen coordinates. PopupComponent tells the menu which button opened it.
  if (b == mbLeft && style_ == tbsDropDown && dropdownMenu_ && Enabled()) {
    TPoint p = ClientToScreen({0, Height()});
    dropdownMenu_->PopupComponent = this;
    dropdownMenu_->Popup(p.x, p.y);
  }
}

void TToolButton::WndProc(TMessage& m) {
  if (m.Msg == CM_MOUSEENTER || m.Msg == CM_MOUSELEAVE) {
    // Hover counts only while the button is enabled; a mouse-leave always clears it.
    bool in = m.Msg == CM_MOUSEENTER && Enabled();
    if (in != mouseIn_) {
      mouseIn_ = in;
      Invalidate();
    }
  }
  TGraphicControl::WndProc(m);
}

void TToolButton::Paint() {
  TToolBar* tb = ToolBar();
  if (tb && tb->OnCustomDrawButton) {
    bool defaultDraw = true;
    // The handler can set defaultDraw to false to skip the built-in painting.
    tb->OnCustomDrawButton(tb, this, defaultDraw);
    if (!defaultDraw) return;
  }
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  if (style_ == tbsSeparator) return;
  // A divider is two vertical lines, shadow and then highlight one pixel to the right, giving an
  // etched look. An 8-pixel divider draws at x 3 and 4.
  if (style_ == tbsDivider) {
    c->Pen()->SetColor(clBtnShadow);
    c->MoveTo(r.Width() / 2 - 1, 2);
    c->LineTo(r.Width() / 2 - 1, r.Height() - 2);
    c->Pen()->SetColor(clBtnHighlight);
    c->MoveTo(r.Width() / 2, 2);
    c->LineTo(r.Width() / 2, r.Height() - 2);
    return;
  }
  bool sunken = pressed_ || down_;
  // The edge is drawn while the button is pressed or down, and always on a toolbar that is not
  // flat.
  if (sunken || !(tb && tb->Flat())) {
    TRect e = r;
    DrawEdge(c, e, sunken ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
  }
  // The image is centred horizontally and moved 1 pixel right and down when sunken. A 23-pixel
  // button with 16-pixel images gives x 3, or 4 when sunken.
  int x = (r.Width() - (tb && tb->Images() ? tb->Images()->Width() : 0)) / 2 + (sunken ? 1 : 0);
  int y = 3 + (sunken ? 1 : 0);
  if (tb && tb->Images() && imageIndex_ >= 0 && imageIndex_ < tb->Images()->Count()) {
    tb->Images()->Draw(c, x, y, imageIndex_, Enabled());
    // The caption area starts one pixel below the image.
    y += tb->Images()->Height() + 1;
  }
  // The caption is centred on one line between y and the bottom edge.
  if (tb && tb->ShowCaptions() && !Caption().IsEmpty()) {
    c->Font()->Assign(Font());
    c->Brush()->SetStyle(bsClear);
    TRect tr(0, y, r.Width(), r.Height());
    c->DrawText(Caption(), tr, DT_CENTER | DT_SINGLELINE);
  }
}

TToolBar::TToolBar(TComponent* owner) : TCustomControl(owner) {
  SetTabStop(false);
  // The toolbar takes no focus and is aligned to the top of its parent.
  Surface()->setFocusPolicy(Qt::NoFocus);
  SetBounds(0, 0, 150, 29);
  SetAlign(alTop);
}

void TToolBar::SetButtonWidth(int w) { buttonWidth_ = w; ArrangeButtons(); }
void TToolBar::SetButtonHeight(int h) { buttonHeight_ = h; ArrangeButtons(); }
// The flat setting decides whether buttons draw an edge, so every button is repainted.
void TToolBar::SetFlat(bool v) { flat_ = v; Invalidate(); for (int i = 0; i < ButtonCount(); ++i) Buttons(i)->Invalidate(); }
void TToolBar::SetShowCaptions(bool v) { showCaptions_ = v; ArrangeButtons(); }

void TToolBar::SetImages(TCustomImageList* images) {
  images_ = images;
  // FreeNotification lets Notification clear this pointer when the image list is destroyed.
  if (images) images->FreeNotification(this);
  ArrangeButtons();
}

// Repaints the bar and each button, for settings that change painting but not layout.
void TToolBar::InvalidateButtons() {
  Invalidate();
  for (int i = 0; i < ButtonCount(); ++i) Buttons(i)->Invalidate();
}

void TToolBar::SetHotImages(TCustomImageList* images) {
  hotImages_ = images;
  if (images) images->FreeNotification(this);
  InvalidateButtons();
}

void TToolBar::SetDisabledImages(TCustomImageList* images) {
  disabledImages_ = images;
  if (images) images->FreeNotification(this);
  InvalidateButtons();
}

void TToolBar::SetTransparent(bool v) {
  transparent_ = v;
  InvalidateButtons();
}

void TToolBar::SetList(bool v) {
  list_ = v;
  InvalidateButtons();
}

void TToolBar::Notification(TComponent* component, TOperation operation) {
  TCustomControl::Notification(component, operation);
  // Each image list pointer that refers to the component being destroyed is cleared.
  if (operation != opRemove) return;
  if (component == images_) images_ = nullptr;
  if (component == hotImages_) hotImages_ = nullptr;
  if (component == disabledImages_) disabledImages_ = nullptr;
}

int TToolBar::ButtonCount() const {
  // Only TToolButton children are counted, so Buttons(i) indices can differ from Controls(i)
  // indices.
  int n = 0;
  for (int i = 0; i < ControlCount(); ++i)
    if (dynamic_cast<TToolButton*>(Controls(i))) ++n;
  return n;
}

TToolButton* TToolBar::Buttons(int index) const {
  int n = 0;
  for (int i = 0; i < ControlCount(); ++i)
    if (auto* b = dynamic_cast<TToolButton*>(Controls(i)))
      if (n++ == index) return b;
  // An index past the last button reaches ListIndexError.
  ListIndexError(index);
}

void TToolBar::AlignControls(TControl* control, TRect& rect) {
  // After the base alignment the buttons are repacked, so any realignment restores the packed
  // layout.
  TCustomControl::AlignControls(control, rect);
  ArrangeButtons();
}

// Buttons in their Left order, packed from the left edge.
void TToolBar::ArrangeButtons() {
  std::vector<TToolButton*> buttons;
  for (int i = 0; i < ControlCount(); ++i)
    if (auto* b = dynamic_cast<TToolButton*>(Controls(i)); b && b->Visible()) buttons.push_back(b);
  // The stable sort keeps buttons with equal Left values in their Controls order.
  std::stable_sort(buttons.begin(), buttons.end(), [](TToolButton* a, TToolButton* b) { return a->Left() < b->Left(); });
  int x = 0;
  for (TToolButton* b : buttons) {
    bool gap = b->Style() == tbsSeparator || b->Style() == tbsDivider;
    int w = gap ? b->Width() : buttonWidth_;
    // Each button is placed 2 pixels from the top at the bar's button height. With a button width
    // of 23 and an 8-pixel separator second, the buttons land at 0, 23 and 46, and the next one at
    // 54.
    b->SetBounds(x, 2, w, buttonHeight_);
    x += w;
  }
}

void TToolBar::Paint() {
  // Fills the whole client area with the toolbar's colour.
  Canvas()->Brush()->SetColor(Color());
  Canvas()->FillRect(ClientRect());
}
