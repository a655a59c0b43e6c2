/*
 * Keeps one dataset's listeners as shared entries in order of addition, each tagged with an event
 * kind and a place. An event is delivered by running the matching before-listeners newest first,
 * then the handler member, then the after-listeners oldest first. Remove sets an entry's removed
 * flag before erasing it, so a delivery that already snapshotted the entry skips it.
 * TDataSetListenerGroup records each (dataset, id) pair it adds, so Clear can remove every
 * listener from its own dataset; Forget only drops the records.
 */
#include "platform/data/DatasetEvents.h"

#include <algorithm>

#include "platform/data/Dataset.h"

TDataSetListenerId TDataSetListeners::Add(TDataSetEventKind kind, TListenerPlace place,
                                          THandler handler) {
  // Held by shared_ptr so that a delivery's snapshot keeps the entry alive, and its removed flag
  // readable, after Remove erases it from entries_.
  auto e = std::make_shared<Entry>();
  // Ids start at 1 and only grow, so an id is never reused within one list.
  e->id = nextId_++;
  e->kind = kind;
  e->place = place;
  e->handler = std::move(handler);
  entries_.push_back(std::move(e));
  return entries_.back()->id;
}

void TDataSetListeners::Remove(TDataSetListenerId id) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [id](const std::shared_ptr<Entry>& e) { return e->id == id; });
  if (it == entries_.end()) return;
  (*it)->removed = true;  // a delivery in progress holds a copy of the list
  // This drops only the list's reference; the entry lives on while any snapshot still holds it.
  entries_.erase(it);
}

bool TDataSetListeners::Contains(TDataSetListenerId id) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [id](const std::shared_ptr<Entry>& e) { return e->id == id; });
}

int TDataSetListeners::Count(TDataSetEventKind kind) const {
  return static_cast<int>(std::count_if(entries_.begin(), entries_.end(),
                                        [kind](const std::shared_ptr<Entry>& e) {
                                          return e->kind == kind;
                                        }));
}

namespace {
// The delivery to listeners, apart: Fire's own frame stays that of a test
// and a call (see there).  Entries are a TDataSetListeners' list.
template <class TEntries>
[[gnu::noinline]] void FireEntries(const TEntries& entries, TDataSetEventKind kind, TDataSet* dataSet,
                                   const TDataSetListeners::THandler& handler) {
  // Snapshot: listeners added meanwhile wait for the next event; removed
  // ones are skipped through their flag.
  TEntries snapshot;
  for (const auto& e : entries)
    if (e->kind == kind) snapshot.push_back(e);
  // Reverse walk over addition order: with A added before B, the order is B, A, then the handler,
  // then the after-listeners A, B.
  for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it)
    if ((*it)->place == TListenerPlace::BeforeHandler && !(*it)->removed) (*it)->handler(dataSet);
  if (handler) handler(dataSet);
  for (const auto& e : snapshot)
    if (e->place == TListenerPlace::AfterHandler && !e->removed) e->handler(dataSet);
}
}  // namespace

void TDataSetListeners::FireListeners(TDataSetEventKind kind, TDataSet* dataSet,
                                      const THandler& handler) const {
  FireEntries(entries_, kind, dataSet, handler);
}

void TDataSetListenerGroup::Add(TDataSet* dataSet, TDataSetEventKind kind, TListenerPlace place,
                                TDataSetListeners::THandler handler) {
  // The dataset's own list issues the id; the pair is kept so that Clear can find that list again.
  hooks_.push_back({dataSet, dataSet->Listeners().Add(kind, place, std::move(handler))});
}

void TDataSetListenerGroup::Clear() {
  // Reaches into each recorded dataset, so every one of them must still exist here.
  for (const Hook& h : hooks_) h.dataSet->Listeners().Remove(h.id);
  hooks_.clear();
}

void TDataSetListenerGroup::Forget(TDataSet* dataSet) {
  // Drops the records without calling Remove, so a later Clear or the destructor never touches
  // that dataset.
  hooks_.erase(std::remove_if(hooks_.begin(), hooks_.end(),
                              [dataSet](const Hook& h) { return h.dataSet == dataSet; }),
               hooks_.end());
}
