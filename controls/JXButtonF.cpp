#include "controls/JXButtonF.h"

#include <exception>
#include <utility>

#include "platform/classes/Published.h"
#include "platform/graphics/ColorProperty.h"

namespace {

// Keeps an event from being delivered while the speed button's own handling runs, so that the
// button can deliver it once, after it has taken its new state.
template <typename Event>
class TWithheld {
 public:
  explicit TWithheld(Event& E) : FEvent(E), FSaved(std::exchange(E, nullptr)) {}
  TWithheld(const TWithheld&) = delete;
  TWithheld& operator=(const TWithheld&) = delete;
  ~TWithheld() {
    // A handler that assigned the event meanwhile keeps its assignment.
    if (!FEvent) FEvent = std::move(FSaved);
  }

 private:
  Event& FEvent;
  Event FSaved;
};

}  // namespace

TJXButton::TJXButton(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle({csCaptureMouse, csDoubleClicks});
  SetTabStop(true);
  SetBounds(0, 0, 23, 22);
  // The icon is always drawn transparent, however it was given (the setter, a stored form, a
  // change through the reference).
  FIconPicEx.OnChange = [this] {
    if (TGraphic* icon = FIconPicEx.Graphic()) icon->SetTransparent(true);
  };
}

TJXButton::~TJXButton() {
  FIconPicEx.OnChange = nullptr;
}

void TJXButton::SetIconPicEx(const TPicture* Value) {
  FIconPicEx.SetGraphic(Value != nullptr ? Value->Graphic() : nullptr);
  Repaint();
}

void TJXButton::SetImageList(TImageList* Value) {
  if (FImageList == Value) return;
  if (FImageList != nullptr) FImageList->RemoveFreeNotification(this);
  FImageList = Value;
  if (FImageList != nullptr) FImageList->FreeNotification(this);
}

void TJXButton::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent == FImageList) FImageList = nullptr;
  TCustomControl::Notification(AComponent, Operation);
}

void TJXButton::SetLineColor(TColor Value) {
  if (FLineColor == Value) return;
  FLineColor = Value;
  Invalidate();
}

void TJXButton::SetDisabled(bool Value) {
  if (FDisabled == Value) return;
  FDisabled = Value;
  AccessibleChanged(acStates);
  // At once, but through the form's paint: what lies under the transparent button is drawn
  // first, so translucent images do not pile up over their last paint.
  Repaint();
}

void TJXButton::Click() {
  if (FDisabled) return;
  TCustomControl::Click();
}

void TJXButton::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  const bool plain = !Shift.Contains(ssCtrl) && !Shift.Contains(ssAlt);
  if (plain && (Key == VK_SPACE || Key == VK_RETURN)) {
    Key = 0;
    Click();
  }
}

void TJXButton::FocusChanged(TWinControl* NewFocus) {
  const bool focused = NewFocus == this;
  if (focused != FShowsFocus) {
    FShowsFocus = focused;
    Invalidate();
  }
  TCustomControl::FocusChanged(NewFocus);
}

void TJXButton::MouseEnter() {
  FHover = true;
  Invalidate();
}

void TJXButton::MouseMove(TShiftState Shift, int X, int Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  // While captured the moves outside come here too; only a move over the button is hovering.
  if (ClientRect().Contains({X, Y})) FHover = true;
}

void TJXButton::MouseLeave() {
  FHover = false;
  Invalidate();
  if (OnMouseLeave) OnMouseLeave(this);
}

void TJXButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  {
    const TWithheld<TMouseEvent> withheld(OnMouseDown);
    TCustomControl::MouseDown(Button, Shift, X, Y);
  }
  if (Button == mbLeft && Enabled()) FDragging = true;
  FPressed = true;
  Invalidate();
  AccessibleChanged(acStates);
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TJXButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  {
    const TWithheld<TMouseEvent> withheld(OnMouseUp);
    TCustomControl::MouseUp(Button, Shift, X, Y);
    if (FDragging && Button == mbLeft) {
      FDragging = false;
      // With the pressed flag still set.
      if (ClientRect().Contains({X, Y})) Click();
    }
  }
  FPressed = false;
  FHover = false;
  Invalidate();
  AccessibleChanged(acStates);
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

void TJXButton::Paint() {
  TCanvas& c = Canvas();
  c.Pen().SetColor(FLineColor);
  c.Pen().SetStyle(psSolid);
  c.Pen().SetMode(pmCopy);
  c.Pen().SetWidth(1);
  c.Brush().SetStyle(bsClear);
  DrawState();
  DrawIcon();
  DrawCaption();
  DrawFocus();
}

void TJXButton::DrawFocus() {
  if (FShowsFocus) Canvas().DrawFocusRect(ClientRect().Inflate(-3, -3));
}

void TJXButton::DrawState() {
  const int W = Width();
  const int H = Height();
  const bool list = FImageList != nullptr;
  if (FDisabled || !Enabled()) {
    if (list) DrawImage(3);
  } else if (FPressed) {
    if (list)
      DrawImage(2);
    else if (FNStyle == 0)
      Canvas().Rectangle(1, 1, W - 1, H - 1);
  } else if (FHover) {
    if (list)
      DrawImage(1);
    else if (FNStyle == 0)
      Canvas().Rectangle(0, 0, W, H);
  } else if (list) {
    DrawImage(0);
  }
}

void TJXButton::DrawImage(int Index) {
  // A list short of a state's image leaves that state without one; the rest still paints.
  try {
    FImageList->Draw(Canvas(), 0, 0, Index);
  } catch (const std::exception&) {
  }
}

void TJXButton::DrawIcon() {
  const TGraphic* icon = FIconPicEx.Graphic();
  if (icon == nullptr) return;
  const int gw = icon->Width();
  const int gh = icon->Height();
  int x = 6;
  int y = 3;
  if (FCCC == 0 && gh < Height()) y = (Height() - gh) / 2;
  if (FCCC == 1 && gw < Width()) x = (Width() - gw) / 2;
  Canvas().Draw(x + FPx, y + FPy, *icon);
}

void TJXButton::DrawCaption() {
  TCanvas& c = Canvas();
  c.SetFont(Font());
  c.Brush().SetStyle(bsClear);
  int left = 0;
  int top = 0;
  if (const TGraphic* icon = FIconPicEx.Graphic()) {
    if (FCCC == 0 && icon->Width() > 0) left = icon->Width() + 6;
    if (FCCC == 1 && icon->Height() > 0) top = icon->Height() + 6;
  }
  if (FImageList == nullptr && FNStyle == 1) {
    TFontStyles style = c.Font().Style();
    if (FHover) {
      c.Font().SetColor(clBlue);
      style.Include(fsUnderline);
    }
    if (FPressed) {
      c.Font().SetColor(clRed);
      style.Include(fsUnderline);
    }
    c.Font().SetStyle(style);
  }
  c.DrawTextCentred(Rect(left + FXX, top + FYY, Width(), Height()), Caption());
}

// ---- assistive technology ----

TAccessibleDescription TJXButton::Accessible() const {
  TAccessibleStates states = AccessibleStates();
  if (FDisabled) states.Exclude(asEnabled);
  return PushButtonDescription(Caption(), Hint(), states, FPressed);
}

bool TJXButton::DoAccessibleAction(int Index) {
  if (Index != 0 || FDisabled || !EffectivelyEnabled()) return false;
  Click();
  return true;
}

// ---- published properties ----

namespace {

// The button's own values are always written, the icon when it holds a picture, the image list
// when one is set. It is transparent from its creation, so that is what a stored form leaves out.
const TClassRegistration<TJXButton, TCustomControl> IconButtonClass(
    "TJXButton", [](TClassBuilder<TJXButton>& c) {
      using B = TJXButton;
      c.Object("IconPicEx", &B::IconPicEx);
      c.Component("ImageList", &B::ImageList, &B::SetImageList);
      c.Integer("NStyle", &B::NStyle, &B::SetNStyle).NoDefault();
      c.Integer("CCC", &B::CCC, &B::SetCCC).NoDefault();
      PublishColor(c, "LineColor", &B::LineColor, &B::SetLineColor, std::nullopt);
      c.Integer("Px", &B::Px, &B::SetPx).NoDefault();
      c.Integer("Py", &B::Py, &B::SetPy).NoDefault();
      c.Integer("XX", &B::XX, &B::SetXX).NoDefault();
      c.Integer("YY", &B::YY, &B::SetYY).NoDefault();
      c.Boolean("Disabled", &B::Disabled, &B::SetDisabled).NoDefault();
      c.Boolean("AutoSize", &B::AutoSize, &B::SetAutoSize).NoDefault();
      c.Boolean("Transparent", &B::Transparent, &B::SetTransparent, true);
      c.Boolean("TabStop", &B::TabStop, &B::SetTabStop, true);
      c.Event("OnMouseLeave", &B::OnMouseLeave);
    });

}  // namespace
