// Restructure definitions: assignment, change classification and key
// validation (see RestructureDefs.h).
#include "Udb/RestructureDefs.h"

#include <algorithm>

#include "Udb/index/KeyFields.h"
#include "platform/core/AnsiText.h"
#include "platform/core/NumFormat.h"
#include "platform/core/Strings.h"

namespace {

// Texts indexed by status ordinal, in severity order (Unchanged 0 up to Data Loss Possible 5), the
// same order that the std::max calls below use to keep the worst status seen.
const char* const kStatusTexts[] = {
    "Unchanged Item",  "Definition Only Changed",   "New Item",
    "Deleted Item",    "Data Requirements Changed", "Data Loss Possible",
};

// The blob kinds all count as one family: ConversionLosesData treats a change among them as safe
// and a change out of them as a loss.
bool IsBlobKind(TFieldType t) { return t == ftBlob || t == ftMemo || t == ftGraphic || t == ftFmtMemo; }
bool IsStringKind(TFieldType t) { return t == ftString || t == ftWideString; }

// Every validation failure in this file goes through here as an Exception carrying the message
// text.
[[noreturn]] void Raise(const AnsiString& message) { throw Exception(message); }

// The field or index definitions share these two: the item named `name`,
// and the marking of a list that has no source (every item is new).
template <class TDefs>
auto FindByName(const TDefs& defs, const AnsiString& name) -> decltype(defs.Items(0)) {
  // Linear scan by Name(); the first item with that name wins, and nullptr comes back when none
  // matches.
  for (int i = 0; i < defs.Count(); ++i)
    if (defs.Items(i)->Name() == name) return defs.Items(i);
  return nullptr;
}

// Log lines: itemLabel + name (quoted by quote) + " status: New Item" per
// item, then listLabel + ": Change status is - New Item".
template <class TDefs>
void MarkAllNew(TDefs& defs, const char* itemLabel, const char* quote, const char* listLabel) {
  // Logging is optional: with no log attached, the statuses are still set and nothing else
  // changes.
  TStrings* log = defs.Log();
  for (int i = 0; i < defs.Count(); ++i) {
    defs.Items(i)->SetStatus(rsNewItem);
    if (log) log->Add(itemLabel + (quote + defs.Items(i)->Name() + quote) + " status: " +
                      RestructureStatusText(rsNewItem));
  }
  // The list status is set only after every item, so the list ends as New Item even though it
  // started the call as rsUnchanged.
  defs.SetStatus(rsNewItem);
  if (log) log->Add(AnsiString(listLabel) + ": Change status is - " + RestructureStatusText(rsNewItem));
}

}  // namespace

// Any status past rsDataLossPossible yields an empty string rather than reading beyond
// kStatusTexts.
AnsiString RestructureStatusText(TRestructureStatus status) {
  return status <= rsDataLossPossible ? AnsiString(kStatusTexts[status]) : AnsiString();
}

// Two passes: first the new type's own rules (the switch), then two checks that hold for any type.
// For example, ftFloat to ftInteger is caught by the switch, and ftInteger to ftString by the
// string check. ftInteger to ftFloat passes both and is not a loss.
bool ConversionLosesData(TFieldType newType, TFieldType oldType) {
  auto oldIs = [&](std::initializer_list<TFieldType> types) {
    return std::find(types.begin(), types.end(), oldType) != types.end();
  };
  // Target types that the switch does not name (ftFloat, ftString, ftDateTime, and so on) leave
  // this false and depend only on the two checks after the switch.
  bool loses = false;
  switch (newType) {
    case ftSmallint: case ftWord:
      loses = !oldIs({ftSmallint, ftWord, ftBoolean});
      break;
    case ftInteger: case ftAutoInc:
      loses = oldIs({ftFloat, ftCurrency, ftBCD, ftTime, ftDateTime});
      break;
    case ftBoolean:
      loses = oldType != ftBoolean;
      break;
    case ftCurrency: case ftBCD:
      loses = oldIs({ftFloat, ftTime, ftDateTime});
      break;
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo:
      loses = !IsBlobKind(oldType);
      break;
    default:
      break;
  }
  // Leaving the blob family is always a loss. A change into or out of the string kinds is also a
  // loss, but ftString to ftWideString stays inside the string kinds and is not.
  if (loses) return true;
  if (IsBlobKind(oldType) && !IsBlobKind(newType)) return true;
  return IsStringKind(newType) != IsStringKind(oldType);
}

// Splits on ';' with no trimming. "A;B" gives {"A","B"}, "A;" gives {"A",""}, and an empty string
// gives an empty vector, so the index checks below see zero fields.
std::vector<AnsiString> SplitFieldList(const AnsiString& fields) {
  std::vector<AnsiString> names;
  if (fields.empty()) return names;
  size_t start = 0;
  for (;;) {
    size_t semi = fields.find(';', start);
    names.emplace_back(fields.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return names;
}

// --- TRestructureFieldDef -------------------------------------------------------

void TRestructureFieldDef::Assign(TPersistent* source) {
  // A plain field def becomes this item's source: sourceName_ takes its name, which is how
  // MarkChanges later finds the original field. status_ is left as it is.
  if (auto* fd = dynamic_cast<TFieldDef*>(source)) {
    name_ = fd->Name();
    dataType_ = fd->DataType();
    size_ = fd->Size();
    precision_ = fd->Precision();
    required_ = fd->Required();
    sourceName_ = fd->Name();
    return;
  }
  if (auto* rd = dynamic_cast<TRestructureFieldDef*>(source)) {
    // Copying from another restructure def carries status_ and the source link, unlike the
    // TFieldDef branch.
    status_ = rd->status_;
    required_ = rd->required_;
    size_ = rd->size_;
    name_ = rd->name_;
    dataType_ = rd->dataType_;
    precision_ = rd->precision_;
    sourceName_ = rd->sourceName_;
    return;
  }
  TCollectionItem::Assign(source);
}

void TRestructureFieldDef::AssignTo(TPersistent* dest) {
  // Only the definition columns are written back; status_ and sourceName_ have no counterpart on
  // TFieldDef.
  if (auto* fd = dynamic_cast<TFieldDef*>(dest)) {
    fd->SetName(name_);
    fd->SetDataType(dataType_);
    fd->SetSize(size_);
    fd->SetPrecision(precision_);
    fd->SetRequired(required_);
    return;
  }
  TCollectionItem::AssignTo(dest);
}

// --- TRestructureFieldDefs ------------------------------------------------------

TRestructureFieldDefs::TRestructureFieldDefs() : TCollection(ItemClassOf<TRestructureFieldDef>()) {}

TRestructureFieldDef* TRestructureFieldDefs::Items(int index) const {
  return static_cast<TRestructureFieldDef*>(TCollection::Items(index));
}

TRestructureFieldDef* TRestructureFieldDefs::AddFieldDef(const AnsiString& name, TFieldType dataType,
                                                         int size) {
  // Sets no source name, so MarkChanges treats the def as new unless a source name is given to it
  // separately.
  TRestructureFieldDef* def = Add();
  def->SetName(name);
  def->SetDataType(dataType);
  def->SetSize(size);
  return def;
}

TRestructureFieldDef* TRestructureFieldDefs::Find(const AnsiString& name) const {
  return FindByName(*this, name);
}

// Answers "which current def came from the source field with this name". The deleted-field pass in
// MarkChanges relies on this.
TRestructureFieldDef* TRestructureFieldDefs::FindBySourceName(const AnsiString& sourceName) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->SourceName() == sourceName) return Items(i);
  return nullptr;
}

void TRestructureFieldDefs::Assign(TPersistent* source) {
  if (auto* defs = dynamic_cast<TFieldDefs*>(source)) {
    // Rebuilds from the table's field defs. Each item's Assign links it to its source field, so
    // right after this every def's SourceName equals its Name.
    BeginUpdate();
    Clear();
    for (int i = 0; i < defs->Count(); ++i) Add()->Assign(defs->Items(i));
    EndUpdate();
    return;
  }
  TCollection::Assign(source);
}

void TRestructureFieldDefs::AssignTo(TPersistent* dest) {
  if (auto* defs = dynamic_cast<TFieldDefs*>(dest)) {
    defs->Clear();
    // The target list is emptied first, so its old defs are replaced and not merged.
    for (int i = 0; i < Count(); ++i) defs->AddFieldDef()->Assign(Items(i));
    return;
  }
  TCollection::AssignTo(dest);
}

void TRestructureFieldDefs::AddLog(const AnsiString& line) {
  if (log_) log_->Add(line);
}

void TRestructureFieldDefs::MarkChanges(TFieldDefs* source) {
  // The source list is remembered from the first call that has one. Later calls compare against
  // that same list and ignore their argument.
  status_ = rsUnchanged;
  if (source == nullptr && source_ == nullptr) {
    MarkAllNew(*this, "Field Def: ", "", "FieldDefs");
    return;
  }
  // source_ is set only while it is still null.
  if (source_ == nullptr) source_ = source;
  TFieldDefs* src = source_;
  // The count comparison gives a starting status. The per-item std::max below can only raise it.
  if (Count() > src->Count())
    status_ = rsNewItem;
  else if (Count() < src->Count())
    status_ = rsDeletedItem;

  for (int i = 0; i < Count(); ++i) {
    TRestructureFieldDef* item = Items(i);
    TRestructureStatus st;
    // An empty SourceName means the def was added and not loaded from the table, so it has no old
    // field to compare with.
    if (item->SourceName().empty()) {
      st = rsNewItem;
    } else {
      // The source field is found by the name it had in the table, not by the def's current name,
      // so a renamed field still matches.
      int at = src->IndexOf(item->SourceName());
      if (at < 0) Raise("Source Def not found");
      TFieldDef* old = src->Items(at);
      // Checked in order, and the first match wins. A String(20) shrunk to String(10) is a loss.
      // The same type and size with a new name, a new position (i != at) or a changed Required
      // flag is definition only. Any other change, such as a larger size or ftSmallint to
      // ftInteger, needs the data copied.
      if (ConversionLosesData(item->DataType(), old->DataType()))
        st = rsDataLossPossible;
      else if (item->DataType() == old->DataType() && item->Size() < old->Size())
        st = rsDataLossPossible;
      else if (item->DataType() == old->DataType() && item->Size() == old->Size())
        st = (item->Name() == old->Name() && i == at && item->Required() == old->Required())
                 ? rsUnchanged
                 : rsDefinitionOnly;
      else
        st = rsDataRequirementsChanged;
    }
    // The list status is the worst item status seen so far.
    item->SetStatus(st);
    status_ = std::max(status_, st);
    AddLog("Field Def: " + item->Name() + " status: " + RestructureStatusText(st));
  }
  // A deleted field needs a data copy; it must not lower a status that an
  // earlier change raised to "Data Loss Possible" (R1).
  for (int i = 0; i < src->Count(); ++i) {
    // A source field that no current def points back to has been dropped. Because
    // rsDataRequirementsChanged ranks above rsDeletedItem, dropping a field forces a copy.
    if (FindBySourceName(src->Items(i)->Name()) != nullptr) continue;
    status_ = std::max<TRestructureStatus>(status_, rsDataRequirementsChanged);
    AddLog("Prior Field Def: " + src->Items(i)->Name() + " status: " + RestructureStatusText(rsDeletedItem));
  }
  // The list status is logged once, after both passes.
  AddLog("FieldDefs: Change status is - " + RestructureStatusText(status_));
}

// --- TRestructureIndexDef -------------------------------------------------------

void TRestructureIndexDef::Assign(TPersistent* source) {
  if (auto* id = dynamic_cast<TIndexDef*>(source)) {
    options_ = id->Options();
    fields_ = id->Fields();
    caseInsFields_ = id->CaseInsFields();
    descFields_ = id->DescFields();
    name_ = id->Name();
    sourceDef_ = id;
    return;
  }
  if (auto* rd = dynamic_cast<TRestructureIndexDef*>(source)) {
    sourceDef_ = rd->sourceDef_;
    status_ = rd->status_;
    caseInsFields_ = rd->caseInsFields_;
    name_ = rd->name_;
    fields_ = rd->fields_;
    descFields_ = rd->descFields_;
    options_ = rd->options_;
    return;
  }
  TCollectionItem::Assign(source);
}

void TRestructureIndexDef::AssignTo(TPersistent* dest) {
  if (auto* id = dynamic_cast<TIndexDef*>(dest)) {
    id->SetName(name_);
    id->SetOptions(options_);
    id->SetFields(fields_);
    id->SetCaseInsFields(caseInsFields_);
    id->SetDescFields(descFields_);
    return;
  }
  TCollectionItem::AssignTo(dest);
}

// --- TRestructureIndexDefs ------------------------------------------------------

TRestructureIndexDefs::TRestructureIndexDefs() : TCollection(ItemClassOf<TRestructureIndexDef>()) {}

TRestructureIndexDef* TRestructureIndexDefs::Items(int index) const {
  return static_cast<TRestructureIndexDef*>(TCollection::Items(index));
}

TRestructureIndexDef* TRestructureIndexDefs::AddIndexDef(const AnsiString& name, const AnsiString& fields,
                                                         const TIndexOptions& options) {
  TRestructureIndexDef* def = Add();
  def->SetName(name);
  def->SetFields(fields);
  def->SetOptions(options);
  if (options.Contains(ixCaseInsensitive)) def->SetCaseInsFields(fields);
  if (options.Contains(ixDescending)) def->SetDescFields(fields);
  return def;
}

TRestructureIndexDef* TRestructureIndexDefs::Find(const AnsiString& name) const {
  return FindByName(*this, name);
}

void TRestructureIndexDefs::Assign(TPersistent* source) {
  if (auto* defs = dynamic_cast<TIndexDefs*>(source)) {
    BeginUpdate();
    Clear();
    for (int i = 0; i < defs->Count(); ++i) Add()->Assign(defs->Items(i));
    EndUpdate();
    return;
  }
  TCollection::Assign(source);
}

void TRestructureIndexDefs::AssignTo(TPersistent* dest) {
  if (auto* defs = dynamic_cast<TIndexDefs*>(dest)) {
    defs->Clear();
    for (int i = 0; i < Count(); ++i) defs->AddIndexDef()->Assign(Items(i));
    return;
  }
  TCollection::AssignTo(dest);
}

void TRestructureIndexDefs::AddLog(const AnsiString& line) {
  if (log_) log_->Add(line);
}

// Each index's plain, case-insensitive and descending field lists are checked on their own. Every
// name must exist in fieldDefs, and each list's key size and field count must stay within
// maxKeySize_ and maxKeyFieldCount_. The first failure raises, naming the index and the list.
void TRestructureIndexDefs::ValidateIndexDefs(TRestructureFieldDefs* fieldDefs) {
  for (int i = 0; i < Count(); ++i) {
    TRestructureIndexDef* item = Items(i);
    for (const AnsiString* list : {&item->Fields(), &item->CaseInsFields(), &item->DescFields()}) {
      std::vector<AnsiString> names = SplitFieldList(*list);
      int keySize = 0;
      for (const AnsiString& name : names) {
        // With no fieldDefs, every named field counts as missing. An empty list still passes, with
        // size 0 and count 0.
        TRestructureFieldDef* fd = fieldDefs ? fieldDefs->Find(name) : nullptr;
        if (fd == nullptr)
          Raise(Format("The field '%s' in index '%s' was not found in the table field definitions.",
                       {name, item->Name()}));
        // The key size is the core size of each field's type plus its characters: Size() for
        // ftString and twice Size() for ftWideString.
        keySize += CoreDataSize(fd->DataType());
        if (fd->DataType() == ftString) keySize += fd->Size();
        if (fd->DataType() == ftWideString) keySize += 2 * fd->Size();
      }
      if (keySize > maxKeySize_)
        Raise(Format("The Index '%s' with fields '%s' has exceeded the maximum key size of %d",
                     {item->Name(), *list, maxKeySize_}));
      if (static_cast<int>(names.size()) > maxKeyFieldCount_)
        Raise(Format("The Index '%s' with fields '%s' has exceeded the maximum key field count of %d",
                     {item->Name(), *list, maxKeyFieldCount_}));
    }
    // MarkChanges resets status_ right after calling this, so there only the checks have an
    // effect.
    status_ = std::max(status_, item->Status());
  }
  AddLog("IndexDefs: Validation OK");
}

TRestructureStatus TRestructureIndexDefs::CompareIndexDef(TRestructureIndexDef* item,
                                                          TRestructureFieldDefs* fieldDefs) {
  // The result is one status. A new index, a change of options or position, or a changed field
  // ends the comparison early. A rename alone gives definition only.
  TIndexDef* src = item->SourceDef();
  if (src == nullptr) {
    AddLog("New Index Def: " + item->Name());
    return rsNewItem;
  }
  // Position is compared as the collection index, so moving an index def in the list forces a
  // rebuild just as new options do.
  if (item->Options() != src->Options() || item->Index() != src->Index()) {
    AddLog("Index Def: " + item->Name() + " - Options or position changed");
    return rsDataRequirementsChanged;
  }
  TRestructureStatus st = rsUnchanged;
  // The rename test ignores letter case, so "ByName" becoming "BYNAME" stays unchanged.
  if (!SameText(item->Name(), src->Name())) {
    st = rsDefinitionOnly;
    AddLog("Index Def: " + item->Name() + " - Name changed");
  }
  auto fieldDef = [&](const AnsiString& name) {
    TRestructureFieldDef* fd = fieldDefs ? fieldDefs->Find(name) : nullptr;
    return fd;
  };
  // Only the main field list is checked here. A key field that is new, deleted, retyped or at risk
  // of loss forces a rebuild. A field that was only renamed passes and is handled by the
  // translated comparison below.
  for (const AnsiString& name : SplitFieldList(item->Fields())) {
    TRestructureFieldDef* fd = fieldDef(name);
    if (fd == nullptr)
      Raise(Format("The field '%s' in index '%s' was not found in the table field definitions - %s",
                   {name, item->Name(), item->Fields()}));
    if (fd->Status() >= rsNewItem) {
      AddLog("Index Def: " + item->Name() + " - Changed field: " + name);
      return rsDataRequirementsChanged;
    }
  }
  // Field lists compared by the names the fields had in the source table.
  auto translate = [&](const AnsiString& list) {
    AnsiString out;
    for (const AnsiString& name : SplitFieldList(list)) {
      TRestructureFieldDef* fd = fieldDef(name);
      if (fd == nullptr) Raise("The field definition cannot be found " + name);
      if (!out.empty()) out += ';';
      out += fd->SourceName();
    }
    return out;
  };
  struct ListPair {
    const char* what;
    AnsiString mine, theirs;
  };
  const ListPair lists[] = {
      {"Index Def fields changed: ", item->Fields(), src->Fields()},
      {"Index Def case insensitive fields changed: ", item->CaseInsFields(), src->CaseInsFields()},
      {"Index Def descending fields changed: ", item->DescFields(), src->DescFields()},
  };
  // The three lists are compared in order, ignoring letter case, and the first difference returns.
  for (const ListPair& l : lists) {
    if (!SameText(translate(l.mine), l.theirs)) {
      AddLog(l.what + item->Name() + " from " + l.theirs + " to " + l.mine);
      return rsDataRequirementsChanged;
    }
  }
  return st;
}

void TRestructureIndexDefs::MarkChanges(TIndexDefs* source, TRestructureFieldDefs* fieldDefs) {
  // Validation runs first, so an unknown field or an oversized key raises before any status is
  // marked.
  ValidateIndexDefs(fieldDefs);
  status_ = rsUnchanged;
  // Unlike the field defs, no source is remembered here, so a null source always marks every index
  // def as new.
  if (source == nullptr) {
    MarkAllNew(*this, "Index Def: ", "'", "IndexDefs");
    return;
  }
  if (Count() > source->Count())
    status_ = rsNewItem;
  else if (Count() < source->Count())
    status_ = rsDeletedItem;
  for (int i = 0; i < Count(); ++i) {
    TRestructureIndexDef* item = Items(i);
    TRestructureStatus st = CompareIndexDef(item, fieldDefs);
    item->SetStatus(st);
    status_ = std::max(status_, st);
    AddLog("Index Def: '" + item->Name() + "' status: " + RestructureStatusText(st));
  }
  for (int i = 0; i < source->Count(); ++i) {
    TIndexDef* old = source->Items(i);
    bool referred = false;
    // A source index counts as kept only if some item's SourceDef is that same object. Matching is
    // by pointer, not by name.
    for (int j = 0; j < Count() && !referred; ++j) referred = Items(j)->SourceDef() == old;
    if (referred) continue;
    // A dropped index raises the list status to at least data requirements changed.
    status_ = std::max<TRestructureStatus>(status_, rsDataRequirementsChanged);  // R1
    AddLog("Prior Index Def: " + old->Name() + " status: " + RestructureStatusText(rsDeletedItem));
  }
  AddLog("IndexDefs: Change status is - " + RestructureStatusText(status_));
}
