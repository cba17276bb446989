// The ATK interfaces of a control's object: where it shows (AtkComponent), what a click does
// (AtkAction), a slider's or a level bar's value (AtkValue) and a label's text (AtkText).
#include "platform/backend/gtk/GtkAccessibleObjects.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/forms/Forms.h"
#include "platform/rtl/Synchronize.h"

namespace atk_detail {

// ---- AtkComponent: where the control shows ----

TRect ExtentsIn(const TControl& Control, GtkWidget* Area, AtkCoordType Coords) {
  // In screen coordinates the area window's origin is added, and in window coordinates the area's
  // offset in its toplevel. In parent coordinates the nearest exposed non-form parent's top-left
  // is subtracted: a button at (40,30) in a panel at (10,10) gives (30,20).
  const TRect r = Control.VisibleRect();  // in the form's client area, the area's own pixels
  int x = 0, y = 0;
  if (Coords == ATK_XY_SCREEN) {
    if (GdkWindow* w = gtk_widget_get_window(Area)) gdk_window_get_origin(w, &x, &y);
  } else if (Coords == ATK_XY_WINDOW) {
    gtk_widget_translate_coordinates(Area, gtk_widget_get_toplevel(Area), 0, 0, &x, &y);
  } else if (const TControl* parent = ExposedParent(Control);
             parent != nullptr && dynamic_cast<const TForm*>(parent) == nullptr) {
    const TRect p = parent->VisibleRect();
    x = -p.Left;
    y = -p.Top;
  }
  return r.Offset(x, y);
}

void ComponentGetExtents(AtkComponent* Component, gint* X, gint* Y, gint* Width, gint* Height,
                         AtkCoordType Coords) {
  *X = *Y = *Width = *Height = 0;
  const TControl* c = ControlOf(Component);
  GtkWidget* area = LinkOf(Component).Area;
  if (c == nullptr || area == nullptr) return;
  const TRect r = ExtentsIn(*c, area, Coords);
  *X = r.Left;
  *Y = r.Top;
  *Width = r.Width();
  *Height = r.Height();
}

gboolean ComponentGrabFocus(AtkComponent* Component) {
  auto* w = dynamic_cast<TWinControl*>(ControlOf(Component));
  // Only a windowed control that can take focus and has a tab stop takes it.
  if (w == nullptr || !w->CanFocus() || !w->TabStop()) return FALSE;
  // GTK focus moves to the area before the control takes focus inside the form.
  if (GtkWidget* area = LinkOf(Component).Area) gtk_widget_grab_focus(area);
  try {
    w->SetFocus();
  } catch (const std::exception& e) {
    // The exception goes to the application's handler instead of passing through the C callback,
    // and the grab fails.
    Application->HandleException(e);
    return FALSE;
  }
  return TRUE;
}

void ComponentInit(gpointer Iface, gpointer) {
  auto* iface = static_cast<AtkComponentIface*>(Iface);
  iface->get_extents = ComponentGetExtents;
  iface->grab_focus = ComponentGrabFocus;
}

// ---- AtkAction: what a click does ----

gint ActionGetN(AtkAction* Action) {
  const TControl* c = ControlOf(Action);
  return c != nullptr ? static_cast<gint>(c->Accessible().Actions.size()) : 0;
}

const gchar* ActionGetName(AtkAction* Action, gint Index) {
  const TControl* c = ControlOf(Action);
  if (c == nullptr) return nullptr;
  TControlLink& link = LinkOf(Action);
  // Copied into the link so that the returned pointer stays valid after return, until the next
  // call.
  link.Actions = c->Accessible().Actions;
  if (Index < 0 || Index >= static_cast<gint>(link.Actions.size())) return nullptr;
  return link.Actions[static_cast<size_t>(Index)].c_str();
}

const gchar* ActionGetDescription(AtkAction* Action, gint Index) {
  if (ActionGetName(Action, Index) == nullptr) return nullptr;
  // Each action gives the control's own description.
  return ControlGetDescription(ATK_OBJECT(Action));
}

gboolean ActionDo(AtkAction* Action, gint Index) {
  TControl* c = ControlOf(Action);
  if (c == nullptr) return FALSE;
  const TAccessibleDescription d = c->Accessible();
  // An index out of range or a disabled control refuses the action.
  if (Index < 0 || Index >= static_cast<gint>(d.Actions.size()) || !d.States.Contains(asEnabled))
    return FALSE;
  // It runs from the main loop once the request has been answered: what it does (a dialog's
  // own loop) must not hold up the caller.
  auto control = std::make_shared<TComponentRef<TControl>>(c);
  // The queued call holds a component reference, so it does nothing if the control is destroyed
  // before it runs.
  QueueOnMainThread([control, Index] {
    if (TControl* target = control->Get()) {
      try {
        target->DoAccessibleAction(Index);
      } catch (const std::exception& e) {
        Application->HandleException(e);
      }
    }
  });
  return TRUE;
}

void ActionInit(gpointer Iface, gpointer) {
  auto* iface = static_cast<AtkActionIface*>(Iface);
  iface->get_n_actions = ActionGetN;
  iface->get_name = ActionGetName;
  // The localized name is the same string.
  iface->get_localized_name = ActionGetName;
  iface->get_description = ActionGetDescription;
  iface->do_action = ActionDo;
}

// ---- AtkValue: a slider's or a level bar's value ----

TAccessibleDescription ValueOf(AtkValue* Value) {
  const TControl* c = ControlOf(Value);
  // A gone control reads as a default description.
  return c != nullptr ? c->Accessible() : TAccessibleDescription{};
}

void ValueGetValueAndText(AtkValue* Value, gdouble* Current, gchar** Text) {
  const TAccessibleDescription d = ValueOf(Value);
  if (Current != nullptr) *Current = d.Value;
  // The caller owns Text and frees it.
  if (Text != nullptr) *Text = g_strdup_printf("%g", d.Value);
}

AtkRange* ValueGetRange(AtkValue* Value) {
  const TAccessibleDescription d = ValueOf(Value);
  // The range has no description text.
  return atk_range_new(d.Min, d.Max, nullptr);
}

gdouble ValueGetIncrement(AtkValue* Value) {
  return ValueOf(Value).Step;
}

bool SetControlValue(AtkValue* Value, double New) {
  TControl* c = ControlOf(Value);
  // Only a settable value is set; SetAccessibleValue's result tells whether it took.
  if (c == nullptr || !c->Accessible().ValueSettable) return false;
  try {
    return c->SetAccessibleValue(New);
  } catch (const std::exception& e) {
    Application->HandleException(e);
    return false;
  }
}

void ValueSetValue(AtkValue* Value, const gdouble New) {
  // set_value returns nothing, so a refusal is not reported.
  SetControlValue(Value, New);
}

// The interface's first form, which some readers still use.
void PutDouble(GValue* Out, double V) {
  g_value_init(Out, G_TYPE_DOUBLE);
  g_value_set_double(Out, V);
}
void ValueGetCurrent(AtkValue* Value, GValue* Out) {
  PutDouble(Out, ValueOf(Value).Value);
}
void ValueGetMinimum(AtkValue* Value, GValue* Out) {
  PutDouble(Out, ValueOf(Value).Min);
}
void ValueGetMaximum(AtkValue* Value, GValue* Out) {
  PutDouble(Out, ValueOf(Value).Max);
}
void ValueGetMinimumIncrement(AtkValue* Value, GValue* Out) {
  PutDouble(Out, ValueOf(Value).Step);
}
gboolean ValueSetCurrent(AtkValue* Value, const GValue* New) {
  GValue d = G_VALUE_INIT;
  g_value_init(&d, G_TYPE_DOUBLE);
  // g_value_transform converts a numeric GValue such as an int to double; a type it cannot convert
  // gives FALSE.
  if (!g_value_transform(New, &d)) return FALSE;
  return SetControlValue(Value, g_value_get_double(&d)) ? TRUE : FALSE;
}

void ValueInit(gpointer Iface, gpointer) {
  auto* iface = static_cast<AtkValueIface*>(Iface);
  iface->get_value_and_text = ValueGetValueAndText;
  iface->get_range = ValueGetRange;
  iface->get_increment = ValueGetIncrement;
  iface->set_value = ValueSetValue;
  iface->get_current_value = ValueGetCurrent;
  iface->get_minimum_value = ValueGetMinimum;
  iface->get_maximum_value = ValueGetMaximum;
  iface->get_minimum_increment = ValueGetMinimumIncrement;
  iface->set_current_value = ValueSetCurrent;
}

// ---- AtkText: a label's text ----

std::string TextOf(AtkText* Text) {
  const TControl* c = ControlOf(Text);
  // The text is the description's Name.
  return c != nullptr ? c->Accessible().Name : std::string();
}

gchar* TextGetText(AtkText* Text, gint Start, gint End) {
  const std::string s = TextOf(Text);
  const glong count = g_utf8_strlen(s.c_str(), -1);
  // Offsets count characters. An End below zero or past the end means the end: "Hello" with (1,-1)
  // gives "ello".
  if (End < 0 || End > count) End = static_cast<gint>(count);
  // Start is clamped into [0, End], so a start past the end gives empty text.
  Start = std::clamp<gint>(Start, 0, End);
  return g_utf8_substring(s.c_str(), Start, End);
}

gint TextGetCharacterCount(AtkText* Text) {
  return static_cast<gint>(g_utf8_strlen(TextOf(Text).c_str(), -1));
}

gunichar TextGetCharacterAtOffset(AtkText* Text, gint Offset) {
  const std::string s = TextOf(Text);
  // An offset outside the text gives 0.
  if (Offset < 0 || Offset >= g_utf8_strlen(s.c_str(), -1)) return 0;
  return g_utf8_get_char(g_utf8_offset_to_pointer(s.c_str(), Offset));
}

gint TextGetCaretOffset(AtkText*) {
  return -1;  // the text cannot be edited or selected
}

void TextInit(gpointer Iface, gpointer) {
  auto* iface = static_cast<AtkTextIface*>(Iface);
  iface->get_text = TextGetText;
  iface->get_character_count = TextGetCharacterCount;
  iface->get_character_at_offset = TextGetCharacterAtOffset;
  iface->get_caret_offset = TextGetCaretOffset;
}

}  // namespace atk_detail
