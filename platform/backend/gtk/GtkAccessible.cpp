/*
 * Builds ATK objects for a form's painted controls. A GtkDrawingArea subtype carries a TAreaState,
 * and its accessible object lists the form's exposed controls as children. Each control's
 * AtkObject belongs to a GType picked by the interfaces its description needs, and points back to
 * the control through a TControlLink that holds a component reference and a weak pointer to the
 * area. AccessibleOf makes objects only when asked and keeps one reference each in the area state;
 * a removed control or a detached form turns them defunct. The exported functions pass focus and
 * control changes on as ATK notifications, but only once assistive technology has asked for the
 * area's object.
 */
#include "platform/backend/gtk/GtkAccessible.h"

#include "platform/backend/gtk/GtkAccessibleObjects.h"

#include <gtk/gtk-a11y.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"

namespace atk_detail {

// ---- the controls that are shown ----

bool Exposed(const TControl& Control) {
  // A control is exposed when its role is anything but arNone; an unexposed windowed control can
  // still pass its children up.
  return Control.Accessible().Role != arNone;
}

// The controls shown as Parent's children: its visible children that are shown themselves, and
// in the place of each one that is not, its own such children.
void ExposedChildren(const TWinControl& Parent, std::vector<TControl*>& Out) {
  // A hidden control is skipped with all its children. A visible arNone panel holding two buttons
  // adds both buttons in its own place, in Controls(i) order.
  for (int i = 0; i < Parent.ControlCount(); ++i) {
    TControl* c = Parent.Controls(i);
    if (!c->Visible()) continue;
    if (Exposed(*c)) {
      Out.push_back(c);
    } else if (const auto* w = dynamic_cast<const TWinControl*>(c)) {
      ExposedChildren(*w, Out);
    }
  }
}

std::vector<TControl*> ExposedChildrenOf(const TControl* Control) {
  std::vector<TControl*> out;
  // A null or non-windowed control gives an empty list, since dynamic_cast of null yields null.
  if (const auto* w = dynamic_cast<const TWinControl*>(Control)) ExposedChildren(*w, out);
  return out;
}

// The nearest parent that is shown, or the form (whose area stands for it).
TControl* ExposedParent(const TControl& Control) {
  TControl* p = Control.Parent();
  while (p != nullptr && dynamic_cast<TForm*>(p) == nullptr && !Exposed(*p)) p = p->Parent();
  return p;
}

AtkRole RoleOf(TAccessibleRole Role) {
  switch (Role) {
    case arPanel:
      return ATK_ROLE_PANEL;
    case arPushButton:
      return ATK_ROLE_PUSH_BUTTON;
    case arSlider:
      return ATK_ROLE_SLIDER;
    case arLevelBar:
      return ATK_ROLE_LEVEL_BAR;
    case arLabel:
      return ATK_ROLE_LABEL;
    case arNone:
      break;
  }
  // arNone maps to ATK_ROLE_UNKNOWN.
  return ATK_ROLE_UNKNOWN;
}

// The ATK states of a description.
std::vector<AtkStateType> AtkStates(const TControl& Control, const TAccessibleDescription& D) {
  std::vector<AtkStateType> s;
  // Enabled gives both ENABLED and SENSITIVE.
  if (D.States.Contains(asEnabled)) {
    s.push_back(ATK_STATE_ENABLED);
    s.push_back(ATK_STATE_SENSITIVE);
  }
  // VISIBLE comes from the control's own Visible, not from the description's states.
  if (Control.Visible()) s.push_back(ATK_STATE_VISIBLE);
  if (D.States.Contains(asShowing)) s.push_back(ATK_STATE_SHOWING);
  if (D.States.Contains(asFocusable)) s.push_back(ATK_STATE_FOCUSABLE);
  if (D.States.Contains(asFocused)) s.push_back(ATK_STATE_FOCUSED);
  if (D.States.Contains(asPressed)) s.push_back(ATK_STATE_PRESSED);
  // Sliders and level bars are reported horizontal, and labels single-line.
  if (D.Role == arSlider || D.Role == arLevelBar) s.push_back(ATK_STATE_HORIZONTAL);
  if (D.Role == arLabel) s.push_back(ATK_STATE_SINGLE_LINE);
  return s;
}

// ---- the objects of the controls ----

struct TControlAccessibleClass {
  AtkObjectClass Parent;
};

// Set in ControlAccessibleClassInit, so that finalize can chain up to the ATK object class.
gpointer gControlAccessibleParentClass = nullptr;

TControlLink& LinkOf(gpointer Object) {
  // Precondition: Object is a TControlAccessible instance whose Link was made in
  // ControlAccessibleInit.
  return *reinterpret_cast<TControlAccessible*>(Object)->Link;
}
TControl* ControlOf(gpointer Object) {
  // Null once the control is destroyed or the link is cleared. Every accessor treats null as a
  // control that is gone.
  return LinkOf(Object).Control.Get();
}

void ControlAccessibleInit(GTypeInstance* Instance, gpointer) {
  // Each instance owns its link, which ControlAccessibleFinalize deletes.
  reinterpret_cast<TControlAccessible*>(Instance)->Link = new TControlLink;
}

void ControlAccessibleFinalize(GObject* Object) {
  TControlLink* link = reinterpret_cast<TControlAccessible*>(Object)->Link;
  // The weak pointer resets Area to null if the drawing area goes first. While it is still set it
  // must be removed, or GLib would later write into the deleted link.
  if (link->Area != nullptr)
    g_object_remove_weak_pointer(G_OBJECT(link->Area), reinterpret_cast<gpointer*>(&link->Area));
  delete link;
  G_OBJECT_CLASS(gControlAccessibleParentClass)->finalize(Object);
}

const gchar* ControlGetName(AtkObject* Object) {
  const TControl* c = ControlOf(Object);
  if (c == nullptr) return nullptr;
  // Kept in the link so the returned pointer stays valid after return, until the next call on this
  // object.
  LinkOf(Object).Name = c->Accessible().Name;
  return LinkOf(Object).Name.c_str();
}

const gchar* ControlGetDescription(AtkObject* Object) {
  const TControl* c = ControlOf(Object);
  if (c == nullptr) return nullptr;
  LinkOf(Object).Description = c->Accessible().Description;
  return LinkOf(Object).Description.c_str();
}

AtkRole ControlGetRole(AtkObject* Object) {
  const TControl* c = ControlOf(Object);
  return c != nullptr ? RoleOf(c->Accessible().Role) : ATK_ROLE_UNKNOWN;
}

AtkObject* AccessibleOf(TControl& Control, GtkWidget* Area);

gint ControlGetNChildren(AtkObject* Object) {
  // A gone control gives an empty list, so zero children.
  return static_cast<gint>(ExposedChildrenOf(ControlOf(Object)).size());
}

AtkObject* ControlRefChild(AtkObject* Object, gint Index) {
  const std::vector<TControl*> children = ExposedChildrenOf(ControlOf(Object));
  if (Index < 0 || Index >= static_cast<gint>(children.size())) return nullptr;
  // Children are made on demand with this object's area. The result carries a new reference, as
  // ref_child requires.
  AtkObject* child = AccessibleOf(*children[static_cast<size_t>(Index)], LinkOf(Object).Area);
  return child != nullptr ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

gint ControlGetIndexInParent(AtkObject* Object) {
  TControl* c = ControlOf(Object);
  if (c == nullptr) return -1;
  // Siblings are the exposed children of the nearest exposed parent or the form, so this index
  // matches what that parent's ref_child returns.
  TControl* parent = ExposedParent(*c);
  const std::vector<TControl*> siblings = ExposedChildrenOf(parent);
  const auto it = std::find(siblings.begin(), siblings.end(), c);
  return it == siblings.end() ? -1 : static_cast<gint>(it - siblings.begin());
}

AtkStateSet* ControlRefStateSet(AtkObject* Object) {
  AtkStateSet* set = atk_state_set_new();
  const TControl* c = ControlOf(Object);
  if (c == nullptr) {
    // An object whose control is gone reports only DEFUNCT.
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  for (AtkStateType s : AtkStates(*c, c->Accessible())) atk_state_set_add_state(set, s);
  return set;
}

AtkAttributeSet* AddAttribute(AtkAttributeSet* Set, const char* Name, const char* Value) {
  // Name and value are GLib copies, so the caller can free the whole set with
  // atk_attribute_set_free.
  auto* a = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  a->name = g_strdup(Name);
  a->value = g_strdup(Value);
  return g_slist_append(Set, a);
}

AtkAttributeSet* ControlGetAttributes(AtkObject* Object) {
  AtkAttributeSet* set = nullptr;
  const TControl* c = ControlOf(Object);
  // A live region: screen readers read out the text as it changes.
  if (c != nullptr && c->Accessible().LiveText) {
    set = AddAttribute(set, "live", "polite");
    set = AddAttribute(set, "container-live", "polite");
    set = AddAttribute(set, "atomic", "true");
  }
  return set;
}

void ControlAccessibleClassInit(gpointer Class, gpointer) {
  gControlAccessibleParentClass = g_type_class_peek_parent(Class);
  G_OBJECT_CLASS(Class)->finalize = ControlAccessibleFinalize;
  AtkObjectClass* atk = ATK_OBJECT_CLASS(Class);
  atk->get_name = ControlGetName;
  atk->get_description = ControlGetDescription;
  atk->get_role = ControlGetRole;
  atk->get_n_children = ControlGetNChildren;
  atk->ref_child = ControlRefChild;
  atk->get_index_in_parent = ControlGetIndexInParent;
  atk->ref_state_set = ControlRefStateSet;
  atk->get_attributes = ControlGetAttributes;
}

// ---- the object types ----

GTypeInfo TypeInfo(size_t ClassSize, GClassInitFunc ClassInit, size_t InstanceSize,
                   GInstanceInitFunc InstanceInit) {
  GTypeInfo info{};
  // GTypeInfo holds both sizes as guint16, hence the narrowing.
  info.class_size = static_cast<guint16>(ClassSize);
  info.class_init = ClassInit;
  info.instance_size = static_cast<guint16>(InstanceSize);
  info.instance_init = InstanceInit;
  return info;
}

GType ControlAccessibleBaseType() {
  // Registered once. It is abstract, so only the subtypes from ControlAccessibleType are
  // instantiated, and each of them inherits AtkComponent.
  static GType type = [] {
    const GTypeInfo info = TypeInfo(sizeof(TControlAccessibleClass), ControlAccessibleClassInit,
                                    sizeof(TControlAccessible), ControlAccessibleInit);
    const GType t = g_type_register_static(ATK_TYPE_OBJECT, "RecorderControlAccessible", &info,
                                           G_TYPE_FLAG_ABSTRACT);
    const GInterfaceInfo component{ComponentInit, nullptr, nullptr};
    g_type_add_interface_static(t, ATK_TYPE_COMPONENT, &component);
    return t;
  }();
  return type;
}

// One type for each set of the interfaces a description asks for: an action, a value, a text.
GType ControlAccessibleType(const TAccessibleDescription& D) {
  // Example: a description with actions and a value but no live text gives key 1|2 = 3, the type
  // "RecorderControlAccessible3", with AtkAction and AtkValue.
  const int key = (!D.Actions.empty() ? 1 : 0) | (D.HasValue ? 2 : 0) | (D.LiveText ? 4 : 0);
  // Cached per key for the life of the program; 0 means not registered yet.
  static GType types[8] = {};
  if (types[key] != 0) return types[key];
  const GTypeInfo info =
      TypeInfo(sizeof(TControlAccessibleClass), nullptr, sizeof(TControlAccessible), nullptr);
  const std::string name = "RecorderControlAccessible" + std::to_string(key);
  const GType t = g_type_register_static(ControlAccessibleBaseType(), name.c_str(), &info,
                                         static_cast<GTypeFlags>(0));
  if (key & 1) {
    const GInterfaceInfo i{ActionInit, nullptr, nullptr};
    g_type_add_interface_static(t, ATK_TYPE_ACTION, &i);
  }
  if (key & 2) {
    const GInterfaceInfo i{ValueInit, nullptr, nullptr};
    g_type_add_interface_static(t, ATK_TYPE_VALUE, &i);
  }
  if (key & 4) {
    const GInterfaceInfo i{TextInit, nullptr, nullptr};
    g_type_add_interface_static(t, ATK_TYPE_TEXT, &i);
  }
  types[key] = t;
  return t;
}

// ---- the area ----

// What the area of a form keeps for its accessible objects.
struct TAreaState {
  TForm* Form;
  bool AccessibleMade = false;  // assistive technology asked for the area's object
  // The objects made, one reference each. An entry whose control is gone is made anew.
  std::map<TControl*, AtkObject*> Objects;
  // The last focused control, held by component reference so that it reads null once destroyed.
  TComponentRef<TControl> Focused;

  ~TAreaState() { Detach(); }
  void Detach() {
    Form = nullptr;
    for (auto& [control, object] : Objects) {
      // The control is cleared first, so an object a screen reader still holds answers as defunct.
      LinkOf(object).Control = TComponentRef<TControl>();
      atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
      // Drops the state's reference; an object still referenced elsewhere lives on, defunct.
      g_object_unref(object);
    }
    Objects.clear();
  }
  AtkObject* Find(TControl& Control) const {
    const auto it = Objects.find(&Control);
    // An entry whose link no longer names this control, for example because that control was
    // destroyed, counts as missing.
    return it != Objects.end() && ControlOf(it->second) == &Control ? it->second : nullptr;
  }
};

struct TFormArea {
  // The GObject parent struct comes first, so the widget pointer can be cast to TFormArea.
  GtkDrawingArea Parent;
  // Owned: made in FormAreaInit and deleted in FormAreaFinalize.
  TAreaState* State;
};
struct TFormAreaClass {
  GtkDrawingAreaClass Parent;
};

gpointer gFormAreaParentClass = nullptr;
gpointer gAreaAccessibleParentClass = nullptr;

TAreaState* StateOf(GtkWidget* Area) {
  // Precondition: a non-null Area is a RecorderFormArea instance.
  return Area != nullptr ? reinterpret_cast<TFormArea*>(Area)->State : nullptr;
}

AtkObject* AreaAccessible(GtkWidget* Area) {
  // On the first call GTK makes the area's object, of AreaAccessibleType, whose initialize sets
  // AccessibleMade.
  return gtk_widget_get_accessible(Area);
}

// The object of a control of the area's form, made when there is none yet.
AtkObject* AccessibleOf(TControl& Control, GtkWidget* Area) {
  TAreaState* state = StateOf(Area);
  // After Detach sets Form to null, no objects are made.
  if (state == nullptr || state->Form == nullptr) return nullptr;
  if (AtkObject* found = state->Find(Control)) return found;
  // A stale entry at the same address is released before a new object replaces it, so the map
  // keeps one reference per control.
  if (const auto old = state->Objects.find(&Control); old != state->Objects.end()) {
    g_object_unref(old->second);
    state->Objects.erase(old);
  }
  const TAccessibleDescription d = Control.Accessible();
  auto* object = ATK_OBJECT(g_object_new(ControlAccessibleType(d), nullptr));
  TControlLink& link = LinkOf(object);
  link.Control = TComponentRef<TControl>(&Control);
  link.Area = Area;
  // If the area is destroyed first, GLib resets link.Area to null. ControlAccessibleFinalize
  // removes this pointer.
  g_object_add_weak_pointer(G_OBJECT(Area), reinterpret_cast<gpointer*>(&link.Area));
  // Text is the baseline ReportName compares against, and States the one ReportStates compares
  // against.
  link.Text = d.Name;
  link.States = AtkStates(Control, d);
  // Ancestors are made first, recursively. The ATK parent is the nearest exposed ancestor's
  // object, or the area's own object when that ancestor is the form or there is none.
  TControl* parent = ExposedParent(Control);
  AtkObject* parent_object = parent == nullptr || dynamic_cast<TForm*>(parent) != nullptr
                                 ? AreaAccessible(Area)
                                 : AccessibleOf(*parent, Area);
  atk_object_set_parent(object, parent_object);
  // The map keeps the reference from g_object_new; the returned pointer is borrowed.
  state->Objects[&Control] = object;
  return object;
}

const TForm* FormOf(AtkObject* AreaObject) {
  TAreaState* state = StateOf(gtk_accessible_get_widget(GTK_ACCESSIBLE(AreaObject)));
  return state != nullptr ? state->Form : nullptr;
}

gint AreaGetNChildren(AtkObject* Object) {
  // A detached area has a null form and so no children.
  return static_cast<gint>(ExposedChildrenOf(FormOf(Object)).size());
}

AtkObject* AreaRefChild(AtkObject* Object, gint Index) {
  const std::vector<TControl*> children = ExposedChildrenOf(FormOf(Object));
  if (Index < 0 || Index >= static_cast<gint>(children.size())) return nullptr;
  AtkObject* child = AccessibleOf(*children[static_cast<size_t>(Index)],
                                  gtk_accessible_get_widget(GTK_ACCESSIBLE(Object)));
  return child != nullptr ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

void AreaAccessibleInitialize(AtkObject* Object, gpointer Data) {
  // Chains up first, so the widget accessible is set up before the role is overridden.
  ATK_OBJECT_CLASS(gAreaAccessibleParentClass)->initialize(Object, Data);
  atk_object_set_role(Object, ATK_ROLE_PANEL);
  // Data is the widget the object stands for. From here on, focus and control changes are
  // reported.
  if (TAreaState* state = StateOf(GTK_WIDGET(Data))) state->AccessibleMade = true;
}

void AreaAccessibleClassInit(gpointer Class, gpointer) {
  gAreaAccessibleParentClass = g_type_class_peek_parent(Class);
  AtkObjectClass* atk = ATK_OBJECT_CLASS(Class);
  atk->initialize = AreaAccessibleInitialize;
  atk->get_n_children = AreaGetNChildren;
  atk->ref_child = AreaRefChild;
}

GType AreaAccessibleType() {
  static GType type = [] {
    GTypeQuery parent;
    // The subtype adds no fields, so it reuses the parent's class and instance sizes.
    g_type_query(GTK_TYPE_WIDGET_ACCESSIBLE, &parent);
    const GTypeInfo info =
        TypeInfo(parent.class_size, AreaAccessibleClassInit, parent.instance_size, nullptr);
    return g_type_register_static(GTK_TYPE_WIDGET_ACCESSIBLE, "RecorderFormAreaAccessible", &info,
                                  static_cast<GTypeFlags>(0));
  }();
  return type;
}

void FormAreaInit(GTypeInstance* Instance, gpointer) {
  // Value-initialized, so Form stays null until NewFormArea sets it.
  reinterpret_cast<TFormArea*>(Instance)->State = new TAreaState{};
}

void FormAreaFinalize(GObject* Object) {
  // Deleting the state runs Detach, which turns any objects still held defunct.
  delete reinterpret_cast<TFormArea*>(Object)->State;
  G_OBJECT_CLASS(gFormAreaParentClass)->finalize(Object);
}

void FormAreaClassInit(gpointer Class, gpointer) {
  gFormAreaParentClass = g_type_class_peek_parent(Class);
  G_OBJECT_CLASS(Class)->finalize = FormAreaFinalize;
  // Makes gtk_widget_get_accessible create a RecorderFormAreaAccessible for each area.
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(Class), AreaAccessibleType());
}

GType FormAreaType() {
  static GType type = [] {
    const GTypeInfo info =
        TypeInfo(sizeof(TFormAreaClass), FormAreaClassInit, sizeof(TFormArea), FormAreaInit);
    return g_type_register_static(GTK_TYPE_DRAWING_AREA, "RecorderFormArea", &info,
                                  static_cast<GTypeFlags>(0));
  }();
  return type;
}

// Tells what changed in the object's states since they were last told.
void ReportStates(AtkObject* Object) {
  TControl* c = ControlOf(Object);
  if (c == nullptr) return;
  TControlLink& link = LinkOf(Object);
  const std::vector<AtkStateType> now = AtkStates(*c, c->Accessible());
  // The old list is moved out and the new one stored, so the next call compares against these
  // states.
  const std::vector<AtkStateType> before = std::move(link.States);
  link.States = now;
  auto in = [](const std::vector<AtkStateType>& V, AtkStateType S) {
    return std::find(V.begin(), V.end(), S) != V.end();
  };
  // Lost states are reported FALSE first, then gained states TRUE. Example: focus leaving gives
  // one FOCUSED FALSE.
  for (AtkStateType s : before)
    if (!in(now, s)) atk_object_notify_state_change(Object, s, FALSE);
  for (AtkStateType s : now)
    if (!in(before, s)) atk_object_notify_state_change(Object, s, TRUE);
}

void ReportName(AtkObject* Object) {
  TControl* c = ControlOf(Object);
  if (c == nullptr) return;
  const TAccessibleDescription d = c->Accessible();
  TControlLink& link = LinkOf(Object);
  g_object_notify(G_OBJECT(Object), "accessible-name");
  // For live text only, the whole old text is removed and the new text inserted at offset 0, with
  // lengths in characters. "Saving" replaced by "Done" gives text-remove 0,6 and then text-insert
  // 0,4.
  if (d.LiveText && d.Name != link.Text) {
    const std::string before = std::exchange(link.Text, d.Name);
    if (!before.empty())
      g_signal_emit_by_name(Object, "text-remove", 0,
                            static_cast<gint>(g_utf8_strlen(before.c_str(), -1)), before.c_str());
    if (!d.Name.empty())
      g_signal_emit_by_name(Object, "text-insert", 0,
                            static_cast<gint>(g_utf8_strlen(d.Name.c_str(), -1)), d.Name.c_str());
  }
  g_signal_emit_by_name(Object, "visible-data-changed");
}

void ReportValue(AtkObject* Object) {
  TControl* c = ControlOf(Object);
  // Only objects of types with AtkValue (key bit 2) report values.
  if (c == nullptr || !ATK_IS_VALUE(Object)) return;
  const TAccessibleDescription d = c->Accessible();
  // %g prints 0.5 as "0.5" and a million as "1e+06".
  gchar* text = g_strdup_printf("%g", d.Value);
  g_signal_emit_by_name(Object, "value-changed", d.Value, text);
  g_free(text);
  g_object_notify(G_OBJECT(Object), "accessible-value");
}

}  // namespace atk_detail

using namespace atk_detail;

GtkWidget* NewFormArea(TForm& Form) {
  GtkWidget* area = GTK_WIDGET(g_object_new(FormAreaType(), nullptr));
  // Form is set before anything can ask the area for its accessible object.
  StateOf(area)->Form = &Form;
  return area;
}

void FormAreaDetach(GtkWidget* Area) {
  if (TAreaState* state = StateOf(Area)) state->Detach();
}

void FormAreaFocusChanged(GtkWidget* Area, TWinControl* Focused) {
  TAreaState* state = StateOf(Area);
  // Nothing is reported before the area's object exists or after detach.
  if (state == nullptr || state->Form == nullptr || !state->AccessibleMade) return;
  TControl* old = state->Focused.Get();
  // The old control's object, if it was made, re-reads its states first and loses FOCUSED. The new
  // one is made if needed and gains FOCUSED.
  state->Focused = TComponentRef<TControl>(Focused);
  if (old != nullptr)
    if (AtkObject* o = state->Find(*old)) ReportStates(o);
  if (Focused != nullptr && Exposed(*Focused))
    if (AtkObject* o = AccessibleOf(*Focused, Area)) ReportStates(o);
}

void FormAreaControlChanged(GtkWidget* Area, TControl& Control, TAccessibleChange Change) {
  TAreaState* state = StateOf(Area);
  // Changes that arrive while the form is being destroyed are dropped.
  if (state == nullptr || state->Form == nullptr || !state->AccessibleMade ||
      state->Form->ComponentState().Contains(csDestroying))
    return;
  switch (Change) {
    case acName:
      // Name, state and value changes reach only objects that were already made.
      if (AtkObject* o = state->Find(Control)) ReportName(o);
      break;
    case acStates:
      if (AtkObject* o = state->Find(Control)) ReportStates(o);
      break;
    case acValue:
      if (AtkObject* o = state->Find(Control)) ReportValue(o);
      break;
    case acChildAdded:
      // The signal carries the new child's index among its exposed siblings.
      if (Control.Visible() && Exposed(Control))
        if (AtkObject* o = AccessibleOf(Control, Area))
          g_signal_emit_by_name(atk_object_get_parent(o), "children-changed::add",
                                atk_object_get_index_in_parent(o), o);
      break;
    case acChildRemoved:
      // The control may be on its way out: only what was kept of it is used.
      if (AtkObject* o = state->Find(Control)) {
        // The index is given as -1: computing it would read the control, which may be going.
        g_signal_emit_by_name(atk_object_get_parent(o), "children-changed::remove", -1, o);
        LinkOf(o).Control = TComponentRef<TControl>();
        atk_object_notify_state_change(o, ATK_STATE_DEFUNCT, TRUE);
        // Erased before the unref, since the unref can free o.
        state->Objects.erase(&Control);
        g_object_unref(o);
      }
      break;
  }
}
