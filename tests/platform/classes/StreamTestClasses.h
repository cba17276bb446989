// Small component classes registered for the streaming tests: a form with fields and handlers,
// widgets with one property of every kind, a nested font, and a subclass.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/classes/Component.h"
#include "platform/rtl/Sets.h"

namespace streamtest {

// The enumerator order matches the identifier lists given for Shape and Options in the class
// registrations.
enum TShape { shCircle, shSquare, shTriangle };
enum TOption { opBold, opWide, opFramed };
using TOptions = TSet<TOption>;
using TNotifyEvent = std::function<void(TComponent*)>;
using TQueryEvent = std::function<void(TComponent*, bool&)>;

extern std::vector<std::string> Log;  // Loaded calls and setter observations, in order

// Not a component: TWidget holds it by value and hands it out through Font() so that it is
// streamed as a nested object.
class TTestFont {
 public:
  int Color() const { return FColor; }
  void SetColor(int Value) { FColor = Value; }
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }

 private:
  int FColor = 0;
  std::string FName = "Sans";
};

// A widget with one property of each kind, plus a parent and kids tree that is kept separate from
// ownership.
class TWidget : public TComponent {
 public:
  explicit TWidget(TComponent* AOwner) : TComponent(AOwner) {}

  int Width() const { return FWidth; }
  void SetWidth(int Value);
  short Tag() const { return FTag; }
  void SetTag(short Value) { FTag = Value; }
  int64_t Big() const { return FBig; }
  void SetBig(int64_t Value) { FBig = Value; }
  double Ratio() const { return FRatio; }
  void SetRatio(double Value) { FRatio = Value; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value) { FVisible = Value; }
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value) { FCaption = Value; }
  TShape Shape() const { return FShape; }
  void SetShape(TShape Value) { FShape = Value; }
  TOptions Options() const { return FOptions; }
  void SetOptions(TOptions Value) { FOptions = Value; }
  TWidget* Buddy() const { return FBuddy; }
  void SetBuddy(TWidget* Value);
  TComponent* Link() const { return FLink; }
  void SetLink(TComponent* Value) { FLink = Value; }
  TTestFont& Font() { return FFont; }
  const std::string& Data() const { return FData; }
  void SetData(const std::string& Value) { FData = Value; }
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value) { FAutoSize = Value; }
  int Height() const { return FHeight; }
  // Height is written whenever AutoSize is false, and AutoSize is false by default.
  void SetHeight(int Value) { FHeight = Value; }
  // Raises what setters may raise: ERangeError below 0, std::bad_alloc above 1000000 (an
  // allocation that fails).
  int Capacity() const { return FCapacity; }
  void SetCapacity(int Value);

  // Event slots: TTestForm::ButtonClick and QueryClose have the signatures these take, so they can
  // be assigned as handlers.
  TNotifyEvent OnClick;
  TQueryEvent OnQuery;

  // FParent is set only by SetParentComponent; the kids vector holds pointers it does not own,
  // each one appended by the child when that child takes this widget as its parent.
  TWidget* ParentWidget() const { return FParent; }
  const std::vector<TWidget*>& Kids() const { return FKids; }

  // True exactly when a TWidget parent has been set; any other component given as parent leaves
  // FParent null.
  bool HasParent() const override { return FParent != nullptr; }
  TComponent* GetParentComponent() const override { return FParent; }
  void SetParentComponent(TComponent* Value) override;
  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;
  void Loaded() override;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  int FWidth = 0;
  short FTag = 0;
  int64_t FBig = 0;
  double FRatio = 0;
  // Starts true, which matches the default of true given for Visible in the registration.
  bool FVisible = true;
  std::string FCaption;
  TShape FShape = shCircle;
  TOptions FOptions;
  // Cleared by Notification when the buddy is removed, because SetBuddy asked to be notified.
  TWidget* FBuddy = nullptr;
  TComponent* FLink = nullptr;
  TTestFont FFont;
  std::string FData;
  bool FAutoSize = false;
  int FHeight = 0;
  int FCapacity = 0;
  TWidget* FParent = nullptr;
  std::vector<TWidget*> FKids;
};

// Declared final; it takes TWidget's constructor and adds only Glow.
class TFancyWidget final : public TWidget {
 public:
  using TWidget::TWidget;
  int Glow() const { return FGlow; }
  void SetGlow(int Value) { FGlow = Value; }

 private:
  int FGlow = 0;
};

// A form whose fields and handlers are named in its registration, so a stream can refer to them by
// name.
class TTestForm : public TComponent {
 public:
  explicit TTestForm(TComponent* AOwner) : TComponent(AOwner) {}
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value) { FCaption = Value; }
  void Loaded() override;

  // Records the sender's name, so a test can see which handler ran for which component.
  void ButtonClick(TComponent* Sender) { Clicks.push_back(Sender->Name()); }
  // Always refuses, whatever CanClose held before the call.
  void QueryClose(TComponent*, bool& CanClose) { CanClose = false; }

  // Non-owning pointers, null until they are assigned.
  TWidget* Button1 = nullptr;  // published fields
  TWidget* Panel1 = nullptr;
  std::vector<std::string> Clicks;

 private:
  std::string FCaption;
};

}  // namespace streamtest
