// Popup menus: a system menu built from the item tree each time one is shown, tracked modally.
#include "platform/backend/win32/Win32Private.h"

#include <vector>

#include "platform/rtl/WideText.h"

namespace {

struct TMenuDestroyer {
  void operator()(HMENU Menu) const { DestroyMenu(Menu); }
};
// A menu and, once they are inserted into it, its sub-menus.
using TMenuHandle = std::unique_ptr<std::remove_pointer_t<HMENU>, TMenuDestroyer>;

// Appends Parent's visible sub-items to Menu. The items that can be chosen are numbered from 1
// in Items order, which is how TrackPopupMenuEx answers.
void AppendMenuItems(HMENU Menu, const TMenuItem& Parent,
                     std::vector<TComponentRef<TMenuItem>>& Items) {
  for (int i = 0; i < Parent.Count(); ++i) {
    TMenuItem* item = Parent.Items(i);
    if (!item->Visible()) continue;
    std::wstring text = WideText(item->Caption());
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    TMenuHandle sub;
    if (item->IsSeparator()) {
      info.fMask = MIIM_FTYPE;
      info.fType = MFT_SEPARATOR;
    } else {
      info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
      info.fType = MFT_STRING | (item->RadioItem() ? MFT_RADIOCHECK : 0);
      info.fState = (item->Checked() ? MFS_CHECKED : 0) | (item->Enabled() ? 0 : MFS_DISABLED);
      info.dwTypeData = text.data();
      if (item->Count() > 0) {
        sub.reset(CreatePopupMenu());
        if (!sub) continue;
        AppendMenuItems(sub.get(), *item, Items);
        info.fMask |= MIIM_SUBMENU;
        info.hSubMenu = sub.get();
      } else {
        Items.emplace_back(item);
        info.fMask |= MIIM_ID;
        info.wID = static_cast<UINT>(Items.size());
      }
    }
    if (InsertMenuItemW(Menu, static_cast<UINT>(GetMenuItemCount(Menu)), TRUE, &info))
      (void)sub.release();  // the menu destroys it now
  }
}

// The flag that one menu is open, for the time it is.
class TMenuOpenScope {
 public:
  explicit TMenuOpenScope(bool& Flag) : FFlag(Flag) { FFlag = true; }
  TMenuOpenScope(const TMenuOpenScope&) = delete;
  TMenuOpenScope& operator=(const TMenuOpenScope&) = delete;
  ~TMenuOpenScope() { FFlag = false; }

 private:
  bool& FFlag;
};

}  // namespace

void TWin32Backend::PopupMenu(TPopupMenu& Menu, TForm& Owner, TPoint ClientPos) {
  const HWND window = OwnerWindow(&Owner);
  // One menu at a time (a timer's handler may ask while one is open).
  if (window == nullptr || !IsWindowVisible(window) || F->MenuOpen) return;
  std::vector<TComponentRef<TMenuItem>> items;
  const TMenuHandle menu(CreatePopupMenu());
  if (!menu) throw Exception("Cannot create a menu: " + LastErrorText());
  AppendMenuItems(menu.get(), *Menu.Items(), items);
  POINT at{ClientPos.X * Owner.Scale(), ClientPos.Y * Owner.Scale()};
  ClientToScreen(window, &at);
  UINT chosen = 0;
  {
    const TMenuOpenScope open(F->MenuOpen);
    const TModalScope modal(*F);
    // The menu closes when the user clicks elsewhere only if its window is the foreground one.
    SetForegroundWindow(window);
    chosen = static_cast<UINT>(
        TrackPopupMenuEx(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN,
                         at.x, at.y, window, nullptr));
    PostMessageW(window, WM_NULL, 0, 0);
  }
  if (chosen == 0 || chosen > items.size()) return;
  if (TMenuItem* item = items[chosen - 1].Get()) ClickMenuItemLater(*item);
}
