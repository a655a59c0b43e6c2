#include "platform/core/Component.h"

#include <gtest/gtest.h>

namespace {

// Records the notifications it receives and reports its own deletion.
class TProbe : public TComponent {
 public:
  TProbe(TComponent* owner, int* deleted = nullptr) : TComponent(owner), deleted_(deleted) {}
  ~TProbe() override {
    if (deleted_) ++*deleted_;
  }
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    ++(op == opInsert ? inserts : removes);
    if (op == opRemove && c == watched) watched = nullptr;
  }
  TComponent* watched = nullptr;
  int inserts = 0;
  int removes = 0;

 private:
  int* deleted_;
};

// A component whose Notification is TComponent's own, as a field's is.
class TPlain : public TComponent {
 public:
  explicit TPlain(TComponent* owner) : TComponent(owner) { SetPlainNotification(); }
  void Notification(TComponent* c, TOperation op) final { TComponent::Notification(c, op); }
};

}  // namespace

TEST(TComponent, OwnerFreesWhatItOwns) {
  int deleted = 0;
  auto* owner = new TProbe(nullptr, &deleted);
  auto* a = new TProbe(owner, &deleted);
  new TProbe(a, &deleted);
  EXPECT_EQ(owner->ComponentCount(), 1);
  EXPECT_EQ(a->Owner(), owner);
  delete owner;
  EXPECT_EQ(deleted, 3);
}

TEST(TComponent, DeletingAChildRemovesItFromItsOwner) {
  TProbe owner(nullptr);
  auto* a = new TProbe(&owner);
  a->SetName("Edit1");
  EXPECT_EQ(owner.FindComponent("EDIT1"), a);
  delete a;
  EXPECT_EQ(owner.ComponentCount(), 0);
  EXPECT_EQ(owner.FindComponent("Edit1"), nullptr);
}

TEST(TComponent, FreeNotificationClearsReferences) {
  TProbe form(nullptr);
  auto* grid = new TProbe(&form);
  auto* source = new TProbe(nullptr);  // not owned by form
  grid->watched = source;
  source->FreeNotification(grid);
  delete source;
  EXPECT_EQ(grid->watched, nullptr);
}

// An owner that asked to hear of a component it owns holds the link on its
// side only (a component never refers back to its own owner).  When the
// component moves to another owner that link goes too: the old owner's end
// tells the component nothing.
TEST(TComponent, AnOwnersOneSidedLinkGoesWhenItsComponentLeaves) {
  auto* first = new TProbe(nullptr);
  TProbe second(nullptr);
  auto* moved = new TProbe(first);
  first->FreeNotification(moved);
  second.InsertComponent(moved);
  const int before = moved->removes;
  delete first;
  EXPECT_EQ(moved->removes, before);
}

TEST(TComponent, NamesAreUniqueAndValidPerOwner) {
  TProbe form(nullptr);
  auto* a = new TProbe(&form);
  auto* b = new TProbe(&form);
  a->SetName("Button1");
  EXPECT_THROW(b->SetName("button1"), EComponentError);
  EXPECT_THROW(b->SetName("1abc"), EComponentError);
  b->SetName("Button2");
  a->SetName("BUTTON1");  // renaming itself in another case is allowed
  EXPECT_EQ(a->Name(), "BUTTON1");
}

TEST(TPersistent, AssignWithoutSupportRaisesConvertError) {
  TProbe a(nullptr), b(nullptr);
  try {
    a.Assign(&b);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TProbe to a TProbe");
  }
}

// A form with a table's worth of plain components: whoever listens still
// hears of every component that comes and goes - a listener the form owns
// directly, and one owned by a plain component, which hears through it.
// Neither asked for free notification: they rely on their owners.
TEST(TComponent, ListenersAmongManyPlainComponentsHearOfEveryInsertAndRemoval) {
  TProbe form(nullptr);
  auto* listener = new TProbe(&form);
  for (int i = 0; i < 39; ++i) new TPlain(&form);
  auto* holder = new TPlain(&form);
  auto* held = new TProbe(holder);
  const int listenerInserts = listener->inserts;
  const int heldInserts = held->inserts;

  auto* doomed = new TProbe(&form);
  auto* plain = new TPlain(&form);
  EXPECT_EQ(listener->inserts, listenerInserts + 2);
  EXPECT_EQ(held->inserts, heldInserts + 2);

  listener->watched = doomed;
  held->watched = doomed;
  delete doomed;
  EXPECT_EQ(listener->watched, nullptr);
  EXPECT_EQ(held->watched, nullptr);
  const int listenerRemoves = listener->removes;
  delete plain;
  EXPECT_EQ(listener->removes, listenerRemoves + 1);
  EXPECT_EQ(form.ComponentCount(), 41);

  // The holder emptied is plain again: the form's removals no longer pass
  // through it, and what goes on is told to the listener all the same.
  delete held;
  delete holder;
  EXPECT_EQ(form.ComponentCount(), 40);
  EXPECT_EQ(listener->removes, listenerRemoves + 2);
}

// An owner of plain components only passes nothing on; a listener that
// joins below it - directly, inside a plain component, or moved in from
// another owner - hears from then on, and stops hearing when it leaves.
TEST(TComponent, AListenerHearsFromWhereverItJoinsAmongPlainComponents) {
  TProbe form(nullptr);
  for (int i = 0; i < 39; ++i) new TPlain(&form);
  auto* holder = new TPlain(&form);
  auto* inner = new TPlain(holder);  // a plain component inside a plain one
  TProbe elsewhere(nullptr);
  auto comeAndGo = [&form] { delete new TPlain(&form); };

  // Directly owned, after the plain ones.
  auto* direct = new TProbe(&form);
  const int directInserts = direct->inserts;
  comeAndGo();
  EXPECT_EQ(direct->inserts, directInserts + 1);
  EXPECT_EQ(direct->removes, 1);
  delete direct;

  // Two levels down, inside plain components that owned nothing that hears.
  auto* deep = new TProbe(inner);
  const int deepInserts = deep->inserts;
  auto* doomed = new TPlain(&form);
  EXPECT_EQ(deep->inserts, deepInserts + 1);
  deep->watched = doomed;
  delete doomed;
  EXPECT_EQ(deep->watched, nullptr);

  // Moved to another owner: it hears that owner's changes, not the form's.
  elsewhere.InsertComponent(deep);
  const int removes = deep->removes;
  comeAndGo();
  EXPECT_EQ(deep->removes, removes);
  delete new TPlain(&elsewhere);
  EXPECT_EQ(deep->removes, removes + 1);

  // Moved back into the plain holder.
  holder->InsertComponent(deep);
  doomed = new TPlain(&form);
  deep->watched = doomed;
  delete doomed;
  EXPECT_EQ(deep->watched, nullptr);

  // Gone again: the form's changes reach no one, and nothing breaks.
  delete deep;
  comeAndGo();
  EXPECT_EQ(form.ComponentCount(), 40);
  EXPECT_EQ(holder->ComponentCount(), 1);
}
