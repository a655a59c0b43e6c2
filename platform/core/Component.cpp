/*
 * Implements the object model: class names read from run-time type information, the
 * Assign/AssignTo fallback that raises EConvertError, and TComponent's ownership tree with
 * free-notification links. Insert and Remove keep an owner's components_ and each component's
 * owner_ in step, while FreeNotification and RemoveFreeNotification keep freeNotifies_ links
 * paired. hearing_ counts owned components whose HearsNotification is true; every change to the
 * plain flag, owned list or links snapshots HearsNotification first and then calls HearingChanged,
 * so Notification can stop early. Destruction marks csDestroying down the tree, tells linked
 * components, deletes owned ones and then leaves the owner.
 */
#include "platform/core/Component.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>

AnsiString DemangledClassName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> d(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  // Falls back to the raw type name when demangling fails.
  std::string name = (status == 0 && d) ? d.get() : type.name();
  // Drop template arguments' namespaces is not needed; drop our namespaces.
  size_t cut = name.rfind("::", name.find('<'));
  if (cut != std::string::npos) name = name.substr(cut + 2);
  return name;
}

bool TObject::ClassNameIs(const AnsiString& name) const {
  return ClassName().UpperCase() == name.UpperCase();
}

void TPersistent::Assign(TPersistent* source) {
  if (source != nullptr)
    source->AssignTo(this);
  else
    AssignTo(this);  // assigning nil: a class that allows it overrides Assign
}

void TPersistent::AssignTo(TPersistent* dest) {
  AnsiString src = ClassName();
  if (dest == this) src = "nil";
  throw EConvertError("Cannot assign a " + src + " to a " + dest->ClassName());
}

AnsiString TPersistent::GetNamePath() const { return ClassName(); }

bool IsValidIdent(const AnsiString& name) {
  if (name.empty()) return false;
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  // The loop below rechecks the first character; this test only rules out a leading digit.
  if (!alpha(name[0])) return false;
  for (char c : name)
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

TComponent::TComponent(TComponent* owner) {
  if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  // Tell everyone who refers to us, then drop the links both ways.
  while (!freeNotifies_.empty()) {
    TComponent* c = freeNotifies_.back();
    const bool heard = HearsNotification(), cHeard = c->HearsNotification();
    freeNotifies_.pop_back();
    auto& back = c->freeNotifies_;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
    HearingChanged(heard);
    c->HearingChanged(cHeard);
    c->Notification(this, opRemove);
  }
  // Owned components go after the links are told; leaving the owner comes last, and it tells the
  // owner's hearing components of the removal.
  DestroyComponents();
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) ListIndexError(index);
  return components_[static_cast<size_t>(index)];
}

int TComponent::ComponentIndex() const {
  if (owner_ == nullptr) return -1;
  auto& v = owner_->components_;
  auto it = std::find(v.begin(), v.end(), this);
  return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

TComponent* TComponent::FindComponent(const AnsiString& name) const {
  // An empty name never matches, so unnamed components cannot be found.
  if (name.empty()) return nullptr;
  AnsiString up = name.UpperCase();
  for (TComponent* c : components_)
    if (c->name_.UpperCase() == up) return c;
  return nullptr;
}

void TComponent::ValidateRename(TComponent* component, const AnsiString& curName,
                                const AnsiString& newName) {
  // A change of letter case only is allowed even though FindComponent would find the component
  // itself; a nullptr component skips the check.
  if (component != nullptr && curName.UpperCase() != newName.UpperCase() &&
      FindComponent(newName) != nullptr)
    throw EComponentError("A component named " + newName + " already exists");
}

void TComponent::SetName(const AnsiString& name) {
  // Only an exact match returns early, so a case-only rename still goes through validation.
  if (name == name_) return;
  if (!name.empty() && !IsValidIdent(name))
    throw EComponentError("''" + name + "'' is not a valid component name");
  if (owner_ != nullptr)
    owner_->ValidateRename(this, name_, name);
  else
    ValidateRename(nullptr, name_, name);
  // Assigned only after validation, so a throw leaves the old name.
  name_ = name;
}

void TComponent::InsertComponent(TComponent* component) {
  // Leaving a previous owner notifies that owner first.
  if (component->owner_ != nullptr) component->owner_->RemoveComponent(component);
  if (!component->name_.empty()) ValidateRename(component, AnsiString(), component->name_);
  Insert(component);
  // Sent after Insert, so a newcomer that hears also receives opInsert about itself.
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  // Sent before Remove, so the leaving component still hears its own removal.
  Notification(component, opRemove);
  Remove(component);
}

void TComponent::Insert(TComponent* c) {
  const bool heard = HearsNotification();
  // An owner takes its components by the dozen (a dataset its fields, a
  // form its controls): room for sixteen at first, so that the list is not
  // moved at the second, third and fifth.
  if (components_.capacity() == 0) components_.reserve(16);
  components_.push_back(c);
  c->owner_ = this;
  if (c->HearsNotification()) ++hearing_;
  HearingChanged(heard);
}

void TComponent::Remove(TComponent* c) {
  // From the back: components mostly go in the reverse order of coming.
  auto it = std::find(components_.rbegin(), components_.rend(), c);
  if (it != components_.rend()) {
    const bool heard = HearsNotification();
    // std::next(it).base() is the forward iterator to the element that the reverse iterator it
    // points at.
    components_.erase(std::next(it).base());
    if (c->HearsNotification()) --hearing_;
    HearingChanged(heard);
  }
  // Cleared even when c was not in the list.
  c->owner_ = nullptr;
}

void TComponent::SetPlainNotification() {
  const bool heard = HearsNotification();
  plainNotification_ = true;
  HearingChanged(heard);
}

void TComponent::HearingChanged(bool before) {
  if (owner_ == nullptr) return;
  const bool now = HearsNotification();
  // A plain component that loses its last owned child goes from hearing to not, so its owner's
  // hearing_ drops by one.
  if (now != before) owner_->hearing_ += now ? 1 : -1;
}

void TComponent::DestroyComponents() {
  // Components free themselves from our list in their destructor.
  while (!components_.empty()) {
    TComponent* c = components_.back();
    Remove(c);
    delete c;
  }
}

void TComponent::SetComponentStateFlag(TComponentStateFlag f, bool on) {
  if (on)
    state_ << f;
  else
    state_ >> f;
}

void TComponent::Destroying() {
  // Stops a second pass; each call marks the whole owned subtree.
  if (state_.Contains(csDestroying)) return;
  state_ << csDestroying;
  for (TComponent* c : components_) c->Destroying();
}

void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  // An owner already hears of its components through RemoveComponent, so no link is made.
  if (owner_ != nullptr && component == owner_) return;
  state_ << csFreeNotification;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end()) {
    const bool heard = HearsNotification();
    freeNotifies_.push_back(component);
    HearingChanged(heard);
    component->FreeNotification(this);
  }
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  auto drop = [](std::vector<TComponent*>& v, TComponent* c) {
    v.erase(std::remove(v.begin(), v.end(), c), v.end());
  };
  // Neither refers to the other (an owner hears of each of its fields
  // going, and the fields refer to nobody): nothing to drop.
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end() &&
      std::find(component->freeNotifies_.begin(), component->freeNotifies_.end(), this) ==
          component->freeNotifies_.end())
    return;
  const bool heard = HearsNotification(), componentHeard = component->HearsNotification();
  drop(freeNotifies_, component);
  drop(component->freeNotifies_, this);
  HearingChanged(heard);
  // Skipped for component == this, which would otherwise adjust the owner's count twice.
  if (component != this) component->HearingChanged(componentHeard);
}

void TComponent::Loaded() { state_ >> csLoading; }

void TComponent::GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) {
  if (root != this) return;
  // Copy: a writer's callback must not see the list change under it.
  std::vector<TComponent*> owned = components_;
  for (TComponent* c : owned)
    if (!c->HasParent()) proc(c);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component != nullptr) RemoveFreeNotification(component);
  if (hearing_ == 0) return;
  // Goes backward and rechecks the size, since a component's Notification can shrink this list.
  for (size_t i = components_.size(); i-- > 0;) {
    if (i < components_.size() && components_[i]->HearsNotification())
      components_[i]->Notification(component, operation);
  }
}
