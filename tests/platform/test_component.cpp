/*
 * Tests TComponent ownership through TLogged, which writes each removal it hears of, and its own
 * deletion, into a shared log. Deleting an owner announces each child's removal to the owner and
 * the siblings, newest child first, before any child is destroyed; the expected log pins that
 * order down. FreeNotification lets a component under another owner hear of a target's deletion.
 * The last test checks FindComponent and the designing and loading states on one form.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/classes/Component.h"

namespace {

// Logs what it is told and whether the removed component was still whole then.
class TLogged : public TComponent {
 public:
  TLogged(TComponent* owner, const std::string& name, std::vector<std::string>* log)
      : TComponent(owner), log_(log) {
    SetName(name);
  }
  ~TLogged() override {
    Destroying();
    // whole_ turns false only here, so " whole" in the log proves the heard component's destructor
    // had not yet run when it was announced.
    whole_ = false;
    log_->push_back("delete " + Name());
  }
  bool whole_ = true;
  TComponent* watched = nullptr;

 protected:
  void Notification(TComponent* c, TOperation op) override {
    // c != this skips the component's own removal, so each log line names another component.
    if (op == opRemove && c != this) {
      auto* other = dynamic_cast<TLogged*>(c);
      log_->push_back(Name() + " hears " + c->Name() + (other && other->whole_ ? " whole" : ""));
      // Dropping the pointer on removal is what the free-notification test checks, since watched
      // would otherwise dangle after delete target.
      if (c == watched) watched = nullptr;
    }
    // Passed on for every operation so the base class still does its own handling.
    TComponent::Notification(c, op);
  }

 private:
  std::vector<std::string>* log_;
};

}  // namespace

TEST(Component, OwnerReleasesChildrenLastFirstAndOthersHearWhileTheyAreWhole) {
  std::vector<std::string> log;
  auto* form = new TLogged(nullptr, "Form", &log);
  new TLogged(form, "A", &log);
  new TLogged(form, "B", &log);
  EXPECT_EQ(form->ComponentCount(), 2);
  delete form;
  // Every child, while all of them are still whole, is announced to its siblings and to the
  // owner, last first; then the children are deleted in the same order.
  const std::vector<std::string> expected = {"Form hears B whole",
                                             "A hears B whole",
                                             "Form hears A whole",
                                             "B hears A whole",
                                             "delete Form",
                                             "delete B",
                                             "delete A"};
  EXPECT_EQ(log, expected);
}

TEST(Component, FreeNotificationReachesAComponentOfAnotherOwner) {
  std::vector<std::string> log;
  TLogged owner1(nullptr, "Owner1", &log), owner2(nullptr, "Owner2", &log);
  auto* watcher = new TLogged(&owner1, "Watcher", &log);
  auto* target = new TLogged(&owner2, "Target", &log);
  watcher->watched = target;
  // Watcher and target have different owners, so only this link makes target's deletion reach
  // watcher's Notification.
  watcher->FreeNotification(target);
  delete target;
  EXPECT_EQ(watcher->watched, nullptr);
  EXPECT_EQ(owner2.ComponentCount(), 0);
}

TEST(Component, FindComponentIgnoresCaseAndDesigningReachesChildren) {
  std::vector<std::string> log;
  TLogged form(nullptr, "Form", &log);
  auto* child = new TLogged(&form, "MP3Out1", &log);
  // The lookup succeeds although the case differs: "mp3out1" against "MP3Out1".
  EXPECT_EQ(form.FindComponent("mp3out1"), child);
  EXPECT_EQ(form.FindComponent("Other"), nullptr);
  form.SetDesigning(true);
  EXPECT_TRUE(child->ComponentState().Contains(csDesigning));
  auto* later = new TLogged(&form, "Later", &log);  // put on the form while it is designed
  EXPECT_TRUE(later->ComponentState().Contains(csDesigning));
  form.SetLoading(true);
  EXPECT_TRUE(form.ComponentState().Contains(csLoading));
  // Loaded is what clears the csLoading that SetLoading(true) set.
  form.Loaded();
  EXPECT_FALSE(form.ComponentState().Contains(csLoading));
}
