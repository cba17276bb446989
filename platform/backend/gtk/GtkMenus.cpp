// Popup menus: a GtkMenu built from the item tree each time one is shown.
#include "platform/backend/gtk/GtkPrivate.h"

namespace {

// The click runs from the main loop, once GTK has finished with the menu.
void OnMenuItemActivate(GtkMenuItem*, gpointer Data) {
  if (TMenuItem* item = static_cast<TComponentRef<TMenuItem>*>(Data)->Get())
    ClickMenuItemLater(*item);
}

}  // namespace

void TGtkBackend::TState::DestroyMenu() {
  if (Menu != nullptr) {
    gtk_widget_destroy(Menu);
    g_object_unref(Menu);
    Menu = nullptr;
  }
  MenuOwner = nullptr;
  MenuItems.clear();
}

// A GtkMenu of Parent's visible sub-items. Radio items are check items drawn as radio items: a
// GtkRadioMenuItem group always has one item active, where the items may have none checked,
// and the radio rule is the items' own (TMenuItem::Click). The active states are set before
// "activate" is connected: setting them emits it, and only the user's choice may click.
GtkWidget* TGtkBackend::TState::BuildMenu(const TMenuItem& Parent) {
  GtkWidget* menu = gtk_menu_new();
  for (int i = 0; i < Parent.Count(); ++i) {
    TMenuItem* item = Parent.Items(i);
    if (!item->Visible()) continue;
    GtkWidget* widget;
    const std::string label = MenuCaptionWithMarker(item->Caption(), '_');
    const bool leaf = item->Count() == 0;
    if (item->IsSeparator()) {
      widget = gtk_separator_menu_item_new();
    } else if (leaf && (item->RadioItem() || item->Checked())) {
      widget = gtk_check_menu_item_new_with_mnemonic(label.c_str());
      gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(widget), item->RadioItem());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item->Checked());
    } else {
      widget = gtk_menu_item_new_with_mnemonic(label.c_str());
    }
    if (!item->IsSeparator()) {
      gtk_widget_set_sensitive(widget, item->Enabled());
      if (!leaf) {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), BuildMenu(*item));
      } else {
        MenuItems.push_back(std::make_unique<TComponentRef<TMenuItem>>(item));
        g_signal_connect(widget, "activate", G_CALLBACK(OnMenuItemActivate),
                         MenuItems.back().get());
      }
    }
    gtk_widget_show(widget);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  return menu;
}

void TGtkBackend::PopupMenu(TPopupMenu& Menu, TForm& Owner, TPoint ClientPos) {
  auto* peer = dynamic_cast<TGtkWindow*>(Owner.Peer());
  GdkWindow* area = peer != nullptr ? gtk_widget_get_window(peer->Area()) : nullptr;
  if (area == nullptr || !gdk_window_is_viewable(area)) return;
  F->DestroyMenu();
  F->Menu = F->BuildMenu(*Menu.Items());
  g_object_ref_sink(F->Menu);
  F->MenuOwner = peer;
  gtk_menu_set_screen(GTK_MENU(F->Menu), gtk_widget_get_screen(peer->Area()));
  const GdkRectangle at{ClientPos.X, ClientPos.Y, 1, 1};
  // The event that opened it (a press, a key) lets the menu take the pointer and keyboard from
  // it; the release of the press that opened it does not choose an item.
  const TCurrentEvent current;
  gtk_menu_popup_at_rect(GTK_MENU(F->Menu), area, &at, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, current.Event);
  // Keyboard users start on the first item, as on a menu opened by the keyboard elsewhere.
  if (current.Event != nullptr && current.Event->type == GDK_KEY_PRESS)
    gtk_menu_shell_select_first(GTK_MENU_SHELL(F->Menu), FALSE);
}
