/*
 * Keeps a tree of owned components and the notices that travel through it. Each component lists
 * the components it owns and deletes them when it goes, and any two components can link up to hear
 * of each other's removal. Destruction runs in two steps: Destroying marks the whole subtree and
 * sends every removal notice before anything is deleted, then deletion unlinks each component from
 * its owner. Notification fans out from an owner to every component it owns.
 */
#include "platform/classes/Component.h"

#include <algorithm>
#include <cctype>

namespace {

// Removes every copy of Item, so the lists can be pruned without first checking for duplicates.
void Erase(std::vector<TComponent*>& List, TComponent* Item) {
  List.erase(std::remove(List.begin(), List.end(), Item), List.end());
}

bool Has(const std::vector<TComponent*>& List, TComponent* Item) {
  return std::find(List.begin(), List.end(), Item) != List.end();
}

}  // namespace

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner != nullptr) AOwner->InsertComponent(this);
}

// Destroying comes first, so the notices go out while the children still exist. When this
// component finally leaves its owner, RemoveComponent sends no second opRemove because
// FRemovalSent is already set.
TComponent::~TComponent() {
  Destroying();
  DestroyComponents();
  if (FOwner != nullptr) FOwner->RemoveComponent(this);
}

void TComponent::Destroying() {
  // The guard makes repeated calls do nothing. That happens when the owner's DestroyComponents has
  // already called Destroying and the destructor calls it again.
  if (FComponentState.Contains(csDestroying)) return;
  FComponentState.Include(csDestroying);
  // Last first, the order in which they are then deleted.
  for (auto it = FComponents.rbegin(); it != FComponents.rend(); ++it) (*it)->Destroying();
  NotifyRemoval();
}

void TComponent::NotifyRemoval() {
  // This flag is kept apart from csDestroying because RemoveComponent checks it to avoid sending
  // the owner a second opRemove.
  if (FRemovalSent) return;
  FRemovalSent = true;
  // Those that asked to be told, then the owner, which passes it on to its components.
  while (!FFreeNotifies.empty()) {
    TComponent* other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    Erase(other->FFreeNotifies, this);
    other->Notification(this, opRemove);
  }
  // The owner's Notification passes the notice on to every component it owns, including this one.
  if (FOwner != nullptr) FOwner->Notification(this, opRemove);
}

TComponent* TComponent::FindComponent(const std::string& AName) const {
  // An empty name never matches, so unnamed components cannot be found by name.
  if (AName.empty()) return nullptr;
  for (TComponent* c : FComponents) {
    // The size check comes first, so std::equal never reads past c->FName. The comparison ignores
    // case, so "button1" finds "Button1".
    if (c->FName.size() == AName.size() &&
        std::equal(AName.begin(), AName.end(), c->FName.begin(),
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return c;
  }
  return nullptr;
}

void TComponent::SetDesigning(bool Value) {
  if (Value)
    FComponentState.Include(csDesigning);
  else
    FComponentState.Exclude(csDesigning);
  // Recurses through the whole owned subtree. SetLoading and SetReading change only this
  // component.
  for (TComponent* c : FComponents) c->SetDesigning(Value);
}

void TComponent::SetLoading(bool Value) {
  if (Value)
    FComponentState.Include(csLoading);
  else
    FComponentState.Exclude(csLoading);
}

void TComponent::SetReading(bool Value) {
  if (Value)
    FComponentState.Include(csReading);
  else
    FComponentState.Exclude(csReading);
}

void TComponent::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  // Only the root being written lists anything. Called with any other root, the base class lists
  // nothing.
  if (Root != this) return;
  for (TComponent* c : FComponents) {
    if (!c->HasParent()) Proc(c);
  }
}

std::string TComponent::BoundHandlerName(const std::string& Event) const {
  for (const auto& [event, handler] : FBoundHandlers) {
    if (event == Event) return handler;
  }
  return {};
}

// Updating in place keeps each event at most once, so BoundHandlerName's first match is the only
// one.
void TComponent::SetBoundHandlerName(const std::string& Event, const std::string& Handler) {
  for (auto& [event, handler] : FBoundHandlers) {
    if (event == Event) {
      handler = Handler;
      return;
    }
  }
  FBoundHandlers.emplace_back(Event, Handler);
}

void TComponent::FreeNotification(TComponent* AComponent) {
  // The link is symmetric: A.FreeNotification(B) puts B in A's list and A in B's list, so
  // whichever goes first tells the other.
  if (AComponent == nullptr || AComponent == this) return;
  if (!Has(FFreeNotifies, AComponent)) FFreeNotifies.push_back(AComponent);
  if (!Has(AComponent->FFreeNotifies, this)) AComponent->FFreeNotifies.push_back(this);
  FComponentState.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr) return;
  Erase(FFreeNotifies, AComponent);
  Erase(AComponent->FFreeNotifies, this);
}

void TComponent::InsertComponent(TComponent* AComponent) {
  // When a component is re-parented, its old owner gets opRemove before the new owner gets
  // opInsert.
  if (AComponent->FOwner != nullptr) AComponent->FOwner->RemoveComponent(AComponent);
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  // A component put on a designed component is designed too.
  if (FComponentState.Contains(csDesigning)) AComponent->SetDesigning(true);
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  // Components owned elsewhere are ignored.
  if (AComponent->FOwner != this) return;
  if (!AComponent->FRemovalSent) Notification(AComponent, opRemove);
  Erase(FComponents, AComponent);
  AComponent->FOwner = nullptr;
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TComponent* c = FComponents.back();
    c->Destroying();  // the others hear of it while it is still whole
    delete c;         // leaves this list through RemoveComponent
    // Pops the pointer if it is still at the back after the delete, so the loop always moves on.
    if (!FComponents.empty() && FComponents.back() == c) FComponents.pop_back();
  }
}

void TComponent::Loaded() {
  FComponentState.Exclude(csLoading);
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  // The free-notification link to the removed component is dropped before the notice is passed on.
  if (Operation == opRemove && AComponent != nullptr) RemoveFreeNotification(AComponent);
  // Copy: a notified component may remove itself or others from the list.
  const std::vector<TComponent*> components = FComponents;
  for (TComponent* c : components) {
    // The Has check skips components that an earlier notification in this loop has already
    // removed.
    if (Has(FComponents, c)) c->Notification(AComponent, Operation);
  }
}
