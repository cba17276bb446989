/*
 * Implements the test widgets' setters and lifecycle hooks, and registers the published properties
 * of the four test classes by name for the streaming code. The shared Log is where setters and
 * Loaded overrides leave a trace in call order, so a test can check what ran while reading and
 * when loading finished. SetParentComponent and GetChildren together build a parent and kids tree
 * apart from ownership, and Notification removes a widget that is going away from buddy and kids.
 * The registrations are namespace-scope constants, so they are built during static initialisation,
 * before any test runs.
 */
#include "tests/platform/classes/StreamTestClasses.h"

#include <algorithm>
#include <new>

#include "platform/classes/Published.h"

namespace streamtest {

std::vector<std::string> Log;

void TWidget::SetWidth(int Value) {
  // Only writes made while csLoading is set are logged, so a widget named W1 read from a stream
  // logs "W1.Width set while loading", while a later SetWidth logs nothing.
  if (ComponentState().Contains(csLoading)) Log.push_back(Name() + ".Width set while loading");
  FWidth = Value;
}

void TWidget::SetCapacity(int Value) {
  if (Value < 0) throw ERangeError("A capacity cannot be negative");
  // The bound is inclusive: 1000000 is stored, 1000001 raises std::bad_alloc, -1 raises
  // ERangeError, and FCapacity is left unchanged in both failing cases.
  if (Value > 1000000) throw std::bad_alloc();
  FCapacity = Value;
}

void TWidget::SetBuddy(TWidget* Value) {
  FBuddy = Value;
  // FreeNotification makes Value report its removal to this widget, which is what lets
  // Notification clear FBuddy; setting nullptr registers nothing.
  if (Value != nullptr) FreeNotification(Value);
}

void TWidget::SetParentComponent(TComponent* Value) {
  auto* parent = dynamic_cast<TWidget*>(Value);
  // Returning early on the same parent keeps the widget from being appended to the parent's FKids
  // a second time; a value that is not a TWidget becomes nullptr.
  if (parent == FParent) return;
  FParent = parent;
  if (parent != nullptr) parent->FKids.push_back(this);
}

void TWidget::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  TComponent::GetChildren(Proc, Root);
  // Owned components are reported first, then kids in the order they were attached.
  for (TWidget* kid : FKids) Proc(kid);
}

void TWidget::Loaded() {
  TComponent::Loaded();
  // Runs after the base Loaded, so the logged buddy name shows whether the Buddy reference had
  // been resolved by then.
  Log.push_back(Name() + " loaded, buddy " + (FBuddy ? FBuddy->Name() : "none"));
}

void TWidget::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove) {
    if (AComponent == FBuddy) FBuddy = nullptr;
    // Erases every entry for the removed component from FKids and clears FBuddy when it matches,
    // before the base handling.
    FKids.erase(std::remove(FKids.begin(), FKids.end(), AComponent), FKids.end());
  }
  TComponent::Notification(AComponent, Operation);
}

void TTestForm::Loaded() {
  TComponent::Loaded();
  Log.push_back(Name() + " loaded");
}

namespace {

const TClassRegistration<TTestFont> FontClass("TTestFont", [](TClassBuilder<TTestFont>& c) {
  c.Integer("Color", &TTestFont::Color, &TTestFont::SetColor)
      .Identifiers({{"clBlack", 0}, {"clRed", 0xFF}, {"clWindow", -2147483643}});
  // The default "Sans" is the same as FName's initial value in TTestFont.
  c.String("Name", &TTestFont::Name, &TTestFont::SetName, "Sans");
});

const TClassRegistration<TWidget> WidgetClass("TWidget", [](TClassBuilder<TWidget>& c) {
  c.Integer("Width", &TWidget::Width, &TWidget::SetWidth);
  c.Integer("Tag", &TWidget::Tag, &TWidget::SetTag);
  c.Integer("Big", &TWidget::Big, &TWidget::SetBig);
  c.Float("Ratio", &TWidget::Ratio, &TWidget::SetRatio);
  c.Boolean("Visible", &TWidget::Visible, &TWidget::SetVisible, true);
  c.String("Caption", &TWidget::Caption, &TWidget::SetCaption);
  c.Enumeration("Shape", {"shCircle", "shSquare", "shTriangle"}, &TWidget::Shape,
                &TWidget::SetShape, shCircle);
  c.Set<TOption>("Options", {"opBold", "opWide", "opFramed"}, &TWidget::Options,
                 &TWidget::SetOptions);
  c.Component("Buddy", &TWidget::Buddy, &TWidget::SetBuddy);
  c.Component("Link", &TWidget::Link, &TWidget::SetLink);
  c.Object("Font", &TWidget::Font);
  c.Binary("Data", &TWidget::Data, &TWidget::SetData);
  c.Boolean("AutoSize", &TWidget::AutoSize, &TWidget::SetAutoSize);
  // Written whenever the widget does not size itself, even at 0.
  c.Integer("Height", &TWidget::Height, &TWidget::SetHeight).NoDefault().Stored([](TWidget& w) {
    // When AutoSize is true, Height is not written at all.
    return !w.AutoSize();
  });
  c.Integer("Capacity", &TWidget::Capacity, &TWidget::SetCapacity);
  c.Event("OnClick", &TWidget::OnClick);
  c.Event("OnQuery", &TWidget::OnQuery);
});

// TFancyWidget names TWidget as its base here and declares only Glow itself.
const TClassRegistration<TFancyWidget, TWidget> FancyClass("TFancyWidget",
                                                           [](TClassBuilder<TFancyWidget>& c) {
                                                             c.Integer("Glow", &TFancyWidget::Glow,
                                                                       &TFancyWidget::SetGlow);
                                                           });

const TClassRegistration<TTestForm> FormClass("TTestForm", [](TClassBuilder<TTestForm>& c) {
  c.String("Caption", &TTestForm::Caption, &TTestForm::SetCaption);
  // Field names the form's pointer members Button1 and Panel1; Handler names methods that event
  // properties can refer to.
  c.Field("Button1", &TTestForm::Button1);
  c.Field("Panel1", &TTestForm::Panel1);
  c.Handler("ButtonClick", &TTestForm::ButtonClick);
  c.Handler("QueryClose", &TTestForm::QueryClose);
});

}  // namespace

}  // namespace streamtest
