// What the pieces of the form's accessible objects share (GtkAccessible.cpp makes the objects,
// GtkAccessibleInterfaces.cpp answers the ATK interfaces a control's object has). Main thread
// only.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/forms/Controls.h"
#include "platform/forms/Menus.h"

namespace atk_detail {

// What an object of a control keeps: the control (null once it is gone) and the strings ATK
// hands out without copying.
struct TControlLink {
  TComponentRef<TControl> Control;
  GtkWidget* Area = nullptr;  // weak: null once the area is gone
  std::string Name, Description, Text;
  std::vector<std::string> Actions;
  std::vector<AtkStateType> States;  // as last reported
};

struct TControlAccessible {
  AtkObject Parent;
  TControlLink* Link;
};

// The link of an object of a control, and its control (null once the control is gone).
TControlLink& LinkOf(gpointer Object);
TControl* ControlOf(gpointer Object);
// The nearest parent that is shown, or the form (whose area stands for it).
TControl* ExposedParent(const TControl& Control);
const gchar* ControlGetDescription(AtkObject* Object);

// The class and interface initialisers of the objects' types.
void ComponentInit(gpointer Iface, gpointer);
void ActionInit(gpointer Iface, gpointer);
void ValueInit(gpointer Iface, gpointer);
void TextInit(gpointer Iface, gpointer);

}  // namespace atk_detail
