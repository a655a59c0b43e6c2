/*
 * Implements the lists of field and index definitions. TFieldDefs keeps a lazily built vector of
 * name hashes by position and an age_ counter that grows on every add, removal, move or rename;
 * Notify, NameChanged and SetIndex either keep the hashes in step or drop them, and IndexOf
 * rebuilds them on a size mismatch. Both lists' Update runs the dataset's refill with filling_
 * set, so item changes made during the refill do not reach DefChanged. MakeField builds a field of
 * the definition's type and copies its settings onto it.
 */
#include "platform/data/FieldDefs.h"

#include <algorithm>
#include <typeinfo>

#include "platform/core/AnsiText.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DBErrors.h"
#include "platform/data/Dataset.h"
#include "platform/data/Fields.h"

using namespace dbconsts;

// ---------------------------------------------------------------------------
// TFieldDef

namespace {

// The list of definitions c is, if it is one.  A definition is named at
// every open of its dataset: the list is nearly always exactly a
// TFieldDefs, which one comparison of types tells without the search of a
// dynamic_cast.
TFieldDefs* DefsOf(TCollection* c) {
  if (c == nullptr) return nullptr;
  // Exact type match only; a subclass of TFieldDefs falls through to dynamic_cast.
  if (typeid(*c) == typeid(TFieldDefs)) return static_cast<TFieldDefs*>(c);
  return dynamic_cast<TFieldDefs*>(c);
}

}  // namespace

void TFieldDef::SetRequired(bool v) {
  if (v)
    attributes_ << faRequired;
  else
    attributes_ >> faRequired;
}

// A fieldNo_ of zero or less means the position: the third item reports 3.
int TFieldDef::FieldNo() const { return fieldNo_ > 0 ? fieldNo_ : Index() + 1; }

void TFieldDef::SetName(const AnsiString& v) {
  name_ = v;
  // Lets the list update the single hash at this definition's position.
  if (TFieldDefs* defs = DefsOf(Collection())) defs->NameChanged(this);
}

void TFieldDef::SetIndex(int index) {
  TCollectionItem::SetIndex(index);
  // A move shifts positions, so hashes kept by position are stale and all are dropped.
  if (TFieldDefs* defs = DefsOf(Collection())) defs->ForgetNameHashes();
}


TField* TFieldDef::CreateField(TComponent* owner) {
  TFieldDefs* defs = DefsOf(Collection());
  // Without a list the field is made with no dataset.
  return MakeField(owner, defs != nullptr ? defs->DataSet() : nullptr, false);
}

TField* TFieldDef::MakeField(TComponent* owner, TDataSet* dataSet, bool nameFree) {
  TField* f = CreateFieldOfType(dataType_, owner);
  if (f == nullptr) DatabaseErrorFmt(SUnknownFieldType, {name_});
  try {
    f->SetFieldName(name_);
    // Only these types copy size_ onto the field; for any other type the definition's size is
    // ignored.
    if (dataType_ == ftString || dataType_ == ftFixedChar || dataType_ == ftWideString ||
        IsBlobType(dataType_))
      f->SetSize(size_);
    f->SetRequired(Required());
    if (attributes_.Contains(faReadonly)) f->SetReadOnly(true);
    // Applies only when positive and only to TFloatField or a subclass of it.
    if (precision_ > 0)
      if (auto* ff = dynamic_cast<TFloatField*>(f)) ff->SetPrecision(precision_);
    if (internalCalcField_) f->SetFieldKind(fkInternalCalc);
    f->JoinDataSet(dataSet, nameFree);
  } catch (...) {
    // Any failing setter or JoinDataSet deletes the half-made field before rethrowing, so the
    // caller never receives it.
    delete f;
    throw;
  }
  return f;
}

void TFieldDef::Assign(TPersistent* source) {
  if (auto* s = dynamic_cast<TFieldDef*>(source)) {
    // Goes through SetName so the list's hash for this position is updated; the other members are
    // copied directly.
    SetName(s->name_);
    dataType_ = s->dataType_;
    size_ = s->size_;
    precision_ = s->precision_;
    attributes_ = s->attributes_;
    internalCalcField_ = s->internalCalcField_;
    return;
  }
  TPersistent::Assign(source);
}

// ---------------------------------------------------------------------------
// TFieldDefs

TFieldDefs::TFieldDefs(TDataSet* dataSet)
    : TOwnedCollection(dataSet, ItemClassOf<TFieldDef>()), dataSet_(dataSet) {}

TFieldDef* TFieldDefs::Add(const AnsiString& name, TFieldType dataType, int size,
                           bool required) {
  if (name.empty()) DatabaseError(SFieldNameMissing, dataSet_);
  // Add itself refuses a case-insensitive duplicate, e.g. "id" when "ID" exists.
  if (IndexOf(name) >= 0) DatabaseErrorFmt(SDuplicateFieldName, {name}, dataSet_);
  // The item arrives unnamed, so Notify may append an empty-name hash; SetName then replaces it
  // through NameChanged.
  TFieldDef* d = AddFieldDef();
  d->SetName(name);
  d->SetDataType(dataType);
  d->SetSize(size);
  d->SetRequired(required);
  return d;
}

int TFieldDefs::IndexOf(const AnsiString& name) const {
  const int count = Count();
  // A size mismatch is how dropped hashes are detected: empty with five items rebuilds all five.
  // An empty list needs no rebuild.
  if (nameHashes_.size() != static_cast<size_t>(count)) {
    nameHashes_.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) nameHashes_[static_cast<size_t>(i)] = AnsiTextHash(Items(i)->Name());
  }
  const size_t hash = AnsiTextHash(name);
  for (int i = 0; i < count; ++i)
    if (nameHashes_[static_cast<size_t>(i)] == hash && AnsiCompareText(Items(i)->Name(), name) == 0) return i;
  return -1;
}

void TFieldDefs::Notify(TCollectionItem* item, TCollectionNotification action) {
  TOwnedCollection::Notify(item, action);
  ++age_;
  // An item is added at the end: a new definition still unnamed (it is
  // not even a definition yet while its base is made), or one moved over
  // from another list with its name.  Any other change of the list is rare.
  if (action == cnAdded && !nameHashes_.empty() && nameHashes_.size() + 1 == static_cast<size_t>(Count())) {
    auto* def = dynamic_cast<TFieldDef*>(item);
    // While the base is being constructed the cast yields null, and the empty name is hashed in
    // its place.
    nameHashes_.push_back(AnsiTextHash(def != nullptr ? std::string_view(def->Name()) : std::string_view()));
  } else {
    ForgetNameHashes();
  }
}

void TFieldDefs::NameChanged(TFieldDef* def) {
  ++age_;
  // No hashes made yet: nothing to keep up to date (a list being filled
  // names each new definition; finding its position would walk the list).
  if (nameHashes_.empty()) return;
  const int position = def->Index();
  // Updates in place only when the position is in range and the hashes cover the whole list;
  // otherwise they are rebuilt at the next search.
  if (position >= 0 && static_cast<size_t>(position) < nameHashes_.size() &&
      nameHashes_.size() == static_cast<size_t>(Count()))
    nameHashes_[static_cast<size_t>(position)] = AnsiTextHash(Items(position)->Name());
  else
    ForgetNameHashes();
}

TFieldDef* TFieldDefs::Find(const AnsiString& name) const {
  int i = IndexOf(name);
  if (i < 0) DatabaseErrorFmt(SFieldNotFound, {name}, dataSet_);
  return Items(i);
}

void TFieldDefs::Update() {
  // Refills at most once until updated_ is cleared.
  if (updated_ || dataSet_ == nullptr) return;
  filling_ = true;
  try {
    dataSet_->InternalInitFieldDefs();
  } catch (...) {
    // Reset on failure so that later item changes reach DefChanged again; updated_ stays false, so
    // the next Update retries.
    filling_ = false;
    throw;
  }
  filling_ = false;
  updated_ = true;
}

void TFieldDefs::Update(TCollectionItem*) {
  if (dataSet_ != nullptr && !filling_) dataSet_->DefChanged(this);
}

// ---------------------------------------------------------------------------
// TIndexDef

void TIndexDef::Assign(TPersistent* source) {
  if (auto* s = dynamic_cast<TIndexDef*>(source)) {
    name_ = s->name_;
    fields_ = s->fields_;
    descFields_ = s->descFields_;
    caseInsFields_ = s->caseInsFields_;
    expression_ = s->expression_;
    source_ = s->source_;
    options_ = s->options_;
    return;
  }
  TPersistent::Assign(source);
}

// ---------------------------------------------------------------------------
// TIndexDefs

TIndexDefs::TIndexDefs(TDataSet* dataSet)
    : TOwnedCollection(dataSet, ItemClassOf<TIndexDef>()), dataSet_(dataSet) {}

TIndexDef* TIndexDefs::Add(const AnsiString& name, const AnsiString& fields,
                           const TIndexOptions& options) {
  TIndexDef* d = AddIndexDef();
  d->SetName(name);
  // With ixExpression the text is stored as the expression and the key fields stay empty.
  if (options.Contains(ixExpression))
    d->SetExpression(fields);
  else
    d->SetFields(fields);
  d->SetOptions(options);
  return d;
}

int TIndexDefs::IndexOf(const AnsiString& name) const {
  // Linear case-insensitive search with no hashes; the first match wins.
  for (int i = 0; i < Count(); ++i)
    if (AnsiCompareText(Items(i)->Name(), name) == 0) return i;
  return -1;
}

TIndexDef* TIndexDefs::Find(const AnsiString& name) const {
  int i = IndexOf(name);
  if (i < 0) DatabaseErrorFmt(SIndexNotFound, {name}, dataSet_);
  return Items(i);
}

TIndexDef* TIndexDefs::GetIndexForFields(const AnsiString& fieldNames,
                                         bool caseInsensitive) const {
  std::vector<AnsiString> wanted = SplitFieldNames(fieldNames);
  if (wanted.empty()) return nullptr;
  for (int n = 0; n < Count(); ++n) {
    TIndexDef* d = Items(n);
    if (d->Options().Contains(ixExpression)) continue;
    std::vector<AnsiString> keys = SplitFieldNames(d->Fields());
    // Extra trailing keys are allowed: "A;B" matches an index on "a;b;c", but not one on "a"
    // alone.
    if (keys.size() < wanted.size()) continue;
    bool match = true;
    for (size_t i = 0; i < wanted.size() && match; ++i) {
      match = AnsiCompareText(keys[i], wanted[i]) == 0;
    }
    // Without caseInsensitive, indexes of either kind qualify.
    if (match && caseInsensitive) match = d->Options().Contains(ixCaseInsensitive);
    if (match) return d;
  }
  return nullptr;
}

void TIndexDefs::Update() {
  if (updated_ || dataSet_ == nullptr) return;
  filling_ = true;
  try {
    dataSet_->UpdateIndexDefs();
  } catch (...) {
    // Same as TFieldDefs::Update: filling_ is cleared and updated_ stays false, so the next Update
    // calls UpdateIndexDefs again.
    filling_ = false;
    throw;
  }
  filling_ = false;
  updated_ = true;
}

void TIndexDefs::Update(TCollectionItem*) {
  if (dataSet_ != nullptr && !filling_) dataSet_->DefChanged(this);
}
