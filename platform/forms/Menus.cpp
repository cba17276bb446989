/*
 * Builds menus as a tree of items, and defers what menus do until it is safe to do it. Each item
 * keeps its sub-items in a list, and each sub-item keeps a parent pointer back. An item also
 * registers its sub-items as its components, and on destruction it frees them and then unlinks
 * itself. TComponentWatch and TComponentRef use free notification to learn when a menu, form or
 * item has been freed. Popup and ClickMenuItemLater use them to stop when a handler has freed what
 * they were working on. The caption helpers convert the '&' access-key notation to and from the
 * text shown.
 */
#include "platform/forms/Menus.h"

#include <algorithm>
#include <memory>

#include "platform/forms/Forms.h"
#include "platform/rtl/Synchronize.h"
#include "platform/rtl/SysUtils.h"

// ---- watch ----

TComponentWatch::TComponentWatch(TComponent* Target) : TComponent(nullptr), FTarget(Target) {
  // Asks Target to notify this watch when it is freed.
  FreeNotification(Target);
}

void TComponentWatch::Notification(TComponent* AComponent, TOperation Operation) {
  // Only the removal of the watched component clears the pointer.
  if (Operation == opRemove && AComponent == FTarget) FTarget = nullptr;
  TComponent::Notification(AComponent, Operation);
}

// ---- item ----

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

TMenuItem::~TMenuItem() {
  // Whoever watches the item hears of it while the item is still whole.
  Destroying();
  Clear();
  // Unlinking removes the pointer from the parent's list, so the parent is not left holding a
  // freed item.
  if (FParent != nullptr) FParent->Remove(this);
}

void TMenuItem::SetChecked(bool Value) {
  FChecked = Value;
  // Unchecking, a non-radio item or an item with no parent affects no sibling. For example, with
  // radio siblings A and B in group 1 and C in group 2, checking A unchecks only B. The fields are
  // written directly, so siblings run no checking of their own.
  if (!Value || !FRadioItem || FParent == nullptr) return;
  for (TMenuItem* sibling : FParent->FItems)
    if (sibling != this && sibling->FRadioItem && sibling->FGroupIndex == FGroupIndex)
      sibling->FChecked = false;
}

void TMenuItem::Add(TMenuItem* Item) {
  if (Item == nullptr) return;
  // Walks from this item up through its parents; finding Item there means the tree would become a
  // cycle. For example, if A holds B, then B->Add(A) raises.
  for (const TMenuItem* p = this; p != nullptr; p = p->FParent)
    if (p == Item) throw Exception("A menu item cannot be added to itself or to its own sub-item");
  // Detaching first keeps an item in at most one sub-item list.
  if (Item->FParent != nullptr) Item->FParent->Remove(Item);
  FItems.push_back(Item);
  Item->FParent = this;
  InsertComponent(Item);
}

void TMenuItem::Remove(TMenuItem* Item) {
  const auto it = std::find(FItems.begin(), FItems.end(), Item);
  if (it == FItems.end()) return;
  FItems.erase(it);
  Item->FParent = nullptr;
  RemoveComponent(Item);
}

void TMenuItem::Clear() {
  // Last first; each leaves the list as it goes.
  while (!FItems.empty()) {
    TMenuItem* item = FItems.back();
    // The destructor removes the item from this list, so the vector shrinks by one each time and
    // the loop ends.
    delete item;
  }
}

TMenuItem* TMenuItem::Items(int Index) const {
  if (Index < 0 || Index >= Count())
    throw ERangeError(Format("Menu index out of bounds (%d)", Index));
  return FItems[static_cast<size_t>(Index)];
}

TMenuItem* TMenuItem::Find(const std::string& Caption) const {
  // With duplicate captions, the first in order wins.
  for (TMenuItem* item : FItems)
    if (item->FCaption == Caption) return item;
  return nullptr;
}

int TMenuItem::IndexOf(const TMenuItem* Item) const {
  const auto it = std::find(FItems.begin(), FItems.end(), Item);
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TMenuItem::Click() {
  if (!FEnabled) return;
  // The check happens before OnClick, so the handler already sees the new state.
  if (FRadioItem) SetChecked(true);
  if (OnClick) OnClick(this);
}

// ---- popup menu ----

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner), FItems(new TMenuItem(this)) {}

bool TPopupMenu::HasVisibleItems() const {
  // Only direct sub-items of the root count; invisible items and "-" separators are skipped.
  for (int i = 0; i < FItems->Count(); ++i)
    if (FItems->Items(i)->Visible() && !FItems->Items(i)->IsSeparator()) return true;
  return false;
}

void TPopupMenu::Popup(TForm& Form, TPoint ClientPos) {
  // The handler may free the menu (or the form): hold on to both through watches.
  const TComponentRef<TPopupMenu> self(this);
  const TComponentRef<TForm> form(&Form);
  if (OnPopup) OnPopup(this);
  // Checked after OnPopup, because the handler may free the menu or form or rebuild the items.
  if (self.Get() == nullptr || form.Get() == nullptr || !HasVisibleItems()) return;
  Backend().PopupMenu(*this, Form, ClientPos);
}

// With Marker '_', "Save_&As" gives "Save___As": the literal '_' is doubled, and "&A" becomes
// "_A". A '&' at the very end is copied as it is.
std::string MenuCaptionWithMarker(const std::string& Caption, char Marker) {
  std::string text;
  for (size_t i = 0; i < Caption.size(); ++i) {
    const char c = Caption[i];
    if (c == '&' && i + 1 < Caption.size()) {
      ++i;
      if (Caption[i] == '&') {
        text += '&';
      } else {
        text += Marker;
        if (Caption[i] == Marker) text += Marker;
        text += Caption[i];
      }
    } else if (c == Marker && Marker != '&') {
      text += Marker;
      text += Marker;
    } else {
      text += c;
    }
  }
  return text;
}

// For example, "R&B" becomes "R&&B", which MenuCaptionText turns back into "R&B".
std::string MenuCaptionOfText(const std::string& Text) {
  std::string caption;
  for (const char c : Text) {
    if (c == '&') caption += '&';
    caption += c;
  }
  return caption;
}

std::string MenuCaptionText(const std::string& Caption) {
  std::string text;
  for (size_t i = 0; i < Caption.size(); ++i) {
    // "&File" gives "File" and "A&&B" gives "A&B"; a trailing '&' is kept.
    if (Caption[i] == '&' && i + 1 < Caption.size()) ++i;
    text += Caption[i];
  }
  return text;
}

void ClickMenuItemLater(TMenuItem& Item) {
  // Shared: a queued call is copied, the watch is not.
  auto chosen = std::make_shared<TComponentRef<TMenuItem>>(&Item);
  QueueOnMainThread([chosen] {
    // The item may have been freed before the queued call runs, and the watch then yields null.
    TMenuItem* item = chosen->Get();
    if (item == nullptr) return;
    try {
      item->Click();
    } catch (const std::exception& e) {
      // Errors are reported instead of escaping the queued call.
      Application->HandleException(e);
    }
  });
}
