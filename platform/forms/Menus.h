// Menus: an item tree (TMenuItem) and the popup menu that shows it (TPopupMenu). The tree is the
// model; the backend builds the window system's own menu from it each time the menu is shown
// and calls Click on the item the user chose, after the menu has closed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/classes/Component.h"
#include "platform/forms/Controls.h"
#include "platform/graphics/Types.h"

class TForm;

// A pointer to a component that turns null when the component is freed: for whoever holds on to
// a menu or an item beyond the call that handed it over (a backend while its menu is open or a
// chosen item waits for its click).
class TComponentWatch : public TComponent {
 public:
  explicit TComponentWatch(TComponent* Target);
  TComponent* Target() const { return FTarget; }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TComponent* FTarget;
};

template <typename T>
class TComponentRef {
 public:
  TComponentRef() = default;
  explicit TComponentRef(T* Target)
      : FWatch(Target != nullptr ? std::make_unique<TComponentWatch>(Target) : nullptr) {}
  T* Get() const { return FWatch ? static_cast<T*>(FWatch->Target()) : nullptr; }

 private:
  std::unique_ptr<TComponentWatch> FWatch;
};

// One entry of a menu, and the sub-menu of its sub-items. Items added to an item belong to it
// and go with it.
class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* AOwner);
  ~TMenuItem() override;

  // The text; "-" makes a separator. An '&' marks the next letter as the item's access key
  // ("&&" is an '&' itself).
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value) { FCaption = Value; }
  bool IsSeparator() const { return FCaption == "-"; }
  bool Checked() const { return FChecked; }
  // Checking a radio item unchecks its siblings of the same group.
  void SetChecked(bool Value);
  // A radio item shows its check as a dot and is one of its group: the siblings of the same
  // GroupIndex that are radio items too.
  bool RadioItem() const { return FRadioItem; }
  void SetRadioItem(bool Value) { FRadioItem = Value; }
  int GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int Value) { FGroupIndex = Value; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value) { FEnabled = Value; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value) { FVisible = Value; }

  TNotifyEvent OnClick;

  // Appends Item as the last sub-item; Item then belongs to this item (taken from its former
  // parent item and owner). Adding an item to itself or to one of its own sub-items raises
  // Exception.
  void Add(TMenuItem* Item);
  // Takes Item out of the sub-items (it is not freed; it belongs to no one afterwards).
  void Remove(TMenuItem* Item);
  // Frees every sub-item.
  void Clear();
  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises ERangeError for an index out of range.
  TMenuItem* Items(int Index) const;
  TMenuItem* Parent() const { return FParent; }
  // A direct sub-item by caption (exact text), or null.
  TMenuItem* Find(const std::string& Caption) const;
  int IndexOf(const TMenuItem* Item) const;

  // What choosing the item does: a radio item becomes checked (its group's other items
  // unchecked), then OnClick. A disabled item does nothing.
  void Click();

 private:
  std::string FCaption;
  bool FChecked = false;
  bool FRadioItem = false;
  int FGroupIndex = 0;
  bool FEnabled = true;
  bool FVisible = true;
  std::vector<TMenuItem*> FItems;
  TMenuItem* FParent = nullptr;
};

// A menu that opens over a form (TForm::PopupMenu: by the right button or the menu key).
class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* AOwner);

  // The root item: its sub-items are the menu.
  TMenuItem* Items() const { return FItems; }

  // Runs before the menu is shown: the place to rebuild or update the items.
  TNotifyEvent OnPopup;

  // OnPopup, then shows the menu at ClientPos (form coordinates) of Form. The backend may
  // return at once or when the menu closes; a chosen item's Click runs afterwards from the
  // event loop. A menu with no visible item (separators aside) is not shown.
  void Popup(TForm& Form, TPoint ClientPos);
  // Whether any sub-item of the root but a separator would be shown.
  bool HasVisibleItems() const;

 private:
  TMenuItem* FItems;
};

// Runs Item's Click from the main loop once the event being handled (the choice in a menu) is
// over: never while a window system still walks its menu. Nothing happens when the item is
// freed meanwhile; an exception the click raises goes to the application's error report.
// Main thread only.
void ClickMenuItemLater(TMenuItem& Item);

// The text of a caption for a window system whose access-key marker is Marker ('_' on GTK):
// "&x" becomes Marker then x, "&&" becomes '&', and a Marker of the text is doubled.
std::string MenuCaptionWithMarker(const std::string& Caption, char Marker);

// The caption of an item that shows Text as it is, for texts that are data (a device's name):
// each '&' doubled, so that none marks an access key.
std::string MenuCaptionOfText(const std::string& Text);

// The text an item of Caption shows: access-key markers taken out, "&&" shown as '&'.
std::string MenuCaptionText(const std::string& Caption);
