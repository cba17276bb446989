#include "controls/panelmovegradient.h"

#include "controls/GradientStep.h"
#include "platform/classes/Published.h"
#include "platform/graphics/ColorProperty.h"

namespace {

// The linear and rectangular gradients run in 256 steps, 0 to LastStep; the elliptic one in 156,
// 0 to LastEllipticStep.
constexpr int GradientSteps = 256, LastStep = GradientSteps - 1;
constexpr int EllipticSteps = 156, LastEllipticStep = EllipticSteps - 1;

}  // namespace

// A canvas over the area of a form's framebuffer that holds a drag target: drawing on it changes
// the pixels shown and nothing else (no control repaints over it), so an outline drawn twice by
// inversion leaves the pixels as they were.
class TKPanelMvGrad::TDragSurface final : public TCanvas {
 public:
  // Canvas (0, 0) at Origin of the framebuffer of Form, drawing limited to Clip.
  TDragSurface(TForm& Form, TPoint Origin, TRect Clip)
      : FForm(Form), FOrigin(Origin), FClip(Clip) {}

 protected:
  TSurface Surface() override {
    TBitmap& fb = FForm.Framebuffer();
    const int scale = FForm.Scale();
    return {&fb, FOrigin, IntersectRect(FClip, {0, 0, fb.Width() / scale, fb.Height() / scale}),
            scale};
  }
  void Changed(const TRect& Area) override {
    if (FForm.Peer()) FForm.Peer()->Present(Area);
  }

 private:
  TForm& FForm;
  TPoint FOrigin;
  TRect FClip;
};

TKPanelMvGrad::TKPanelMvGrad(TComponent* AOwner) : TPanel(AOwner) {
  SetBevelOuter(bvNone);
  SetCaption("");
  FBuffer.Canvas().Pen().SetStyle(psSolid);
  FBuffer.Canvas().Pen().SetMode(pmCopy);
}

TKPanelMvGrad::~TKPanelMvGrad() = default;

void TKPanelMvGrad::SetGradientStyle(TGradientStyle Value) {
  if (Value == FGradientStyle) return;
  FGradientStyle = Value;
  Invalidate();
}

void TKPanelMvGrad::SetBeginColor(TColor Value) {
  if (Value == FBeginColor) return;
  FBeginColor = Value;
  Invalidate();
}

void TKPanelMvGrad::SetEndColor(TColor Value) {
  if (Value == FEndColor) return;
  FEndColor = Value;
  Invalidate();
}

TColor TKPanelMvGrad::StepColor(TColor Begin, TColor End, int I, int N) {
  return GradientStep(Begin, End, I, N);
}

void TKPanelMvGrad::Paint() {
  const int w = Width();
  const int h = Height();
  FBuffer.SetSize(w, h);
  PaintGradient(w, h);
  if (FShowCaption) PaintCaption(w, h);
  PaintBevels(w, h);
  Canvas().Draw(0, 0, FBuffer);
}

void TKPanelMvGrad::PaintGradient(int W, int H) {
  TCanvas& c = FBuffer.Canvas();
  c.Brush().SetStyle(bsSolid);
  const auto fill = [&](int Step, int Scale, const TRect& R) {
    c.Brush().SetColor(StepColor(FBeginColor, FEndColor, Step, Scale));
    c.FillRect(R);
  };
  switch (FGradientStyle) {
    case gsHorizontal:
      for (int i = 0; i <= LastStep; ++i) {
        const int x0 = MulDiv(i, W, GradientSteps), x1 = MulDiv(i + 1, W, GradientSteps);
        if (x1 > x0) fill(i, LastStep, {x0, 0, x1, H});
      }
      break;
    case gsVertical:
      for (int i = 0; i <= LastStep; ++i) {
        const int y0 = MulDiv(i, H, GradientSteps), y1 = MulDiv(i + 1, H, GradientSteps);
        if (y1 > y0) fill(i, LastStep, {0, y0, W, y1});
      }
      break;
    case gsVerticalCenter: {
      const int half = H / 2;
      if (half == 0) break;  // no scale to step over
      for (int i = 0; i <= half; ++i) {
        fill(i, half, {0, i, W, i + 1});
        fill(i, half, {0, H - 1 - i, W, H - i});
      }
      break;
    }
    case gsHorizontalCenter: {
      const int half = W / 2;
      if (half == 0) break;
      for (int i = 0; i <= half; ++i) {
        fill(i, half, {i, 0, i + 1, H});
        fill(i, half, {W - 1 - i, 0, W - i, H});
      }
      break;
    }
    case gsElliptic: {
      double left = -W / 4.0, right = W + W / 4.0, top = -H / 4.0, bottom = H + H / 4.0;
      const double dx = (W / 4.0 + W / 2.0) / LastEllipticStep,
                   dy = (H / 4.0 + H / 2.0) / LastEllipticStep;
      c.Pen().SetStyle(psClear);
      for (int i = 0; i <= LastEllipticStep; ++i) {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
        c.Brush().SetColor(StepColor(FBeginColor, FEndColor, i, LastEllipticStep));
        c.Ellipse(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right),
                  static_cast<int>(bottom));
      }
      c.Pen().SetStyle(psSolid);
      break;
    }
    case gsRectangle: {
      // The edges move before the first fill, so the last column and row get no step: they
      // show the outer colour rather than whatever an earlier paint left in the buffer.
      fill(0, LastStep, {0, 0, W, H});
      double left = 0, right = W, top = 0, bottom = H;
      const double dx = W / 2.0 / LastStep, dy = H / 2.0 / LastStep;
      for (int i = 0; i <= LastStep; ++i) {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
        fill(i, LastStep,
             {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right),
              static_cast<int>(bottom)});
      }
      break;
    }
  }
}

void TKPanelMvGrad::PaintCaption(int W, int H) {
  TCanvas& c = FBuffer.Canvas();
  c.SetFont(Font());
  c.Brush().SetStyle(bsClear);
  int inset = 0;
  if (BevelInner() != bvNone) inset += BevelWidth();
  if (BevelOuter() != bvNone) inset += BevelWidth();
  const TSize text = c.TextExtent(Caption());
  const int y = (H - text.cy) / 2;
  int x = inset;
  if (Alignment() == taCenter) x = (W - text.cx) / 2;
  if (Alignment() == taRightJustify) x = W - text.cx - inset;
  c.TextOut(x, y, Caption());
  c.Brush().SetStyle(bsSolid);
}

void TKPanelMvGrad::PaintBevels(int W, int H) {
  TCanvas& c = FBuffer.Canvas();
  c.Pen().SetStyle(psSolid);
  c.Pen().SetWidth(1);
  const int bw = BevelWidth();
  const auto colours = [](TBevelCut Cut, TColor& Light, TColor& Dark) {
    Light = Cut == bvLowered ? clBtnShadow : clBtnHighlight;
    Dark = Cut == bvLowered ? clBtnHighlight : clBtnShadow;
  };
  // One bevel: bw rings, light along the top and left, dark along the right and bottom, the
  // outermost ring at Offset inside the box that ends at (Right, Bottom).
  auto bevel = [&](TBevelCut Kind, int Offset, int Right, int Bottom) {
    TColor light, dark;
    colours(Kind, light, dark);
    for (int k = 0; k < bw; ++k) {
      const int o = k + Offset;
      c.Pen().SetColor(light);
      c.MoveTo(o, Bottom - k);
      c.LineTo(o, o);
      c.LineTo(Right - k, o);
      c.Pen().SetColor(dark);
      c.LineTo(Right - k, Bottom - k);
      c.LineTo(o, Bottom - k);
    }
  };
  int r = W - 1, d = H - 1;
  const bool outer = BevelOuter() != bvNone;
  if (outer) bevel(BevelOuter(), 0, r, d);
  if (BevelInner() != bvNone) {
    if (outer) {
      r -= bw;
      d -= bw;
    }
    bevel(BevelInner(), outer ? bw : 0, r, d);
  }
}

// ---- dragging ----

TControl* TKPanelMvGrad::DragTarget() const {
  if (FMoveWho == mwSelf) return const_cast<TKPanelMvGrad*>(this);
  if (FMoveWho == mwParent) return Parent();
  return nullptr;
}

TRect TKPanelMvGrad::ShownOutline() const {
  return FDragRect.Offset(FDragLast.X - FDragStart.X, FDragLast.Y - FDragStart.Y);
}

void TKPanelMvGrad::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TPanel::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  TControl* target = DragTarget();
  TForm* form = target != nullptr ? target->ParentForm() : nullptr;
  // A window moves live with the pointer where the window system can do it; the press ends
  // there, so no release will come to end a drag here.
  if (form != nullptr && target == form && form->BeginMoveDrag(mbLeft, ClientToScreen({X, Y}))) {
    FDragging = false;
    return;
  }
  if (form != nullptr) {
    SetMouseCapture(true);
    if (target == form) {
      // A top-level target lies in screen coordinates: its own framebuffer stands in for the
      // screen, placed where the form shows.
      FDragSurface = std::make_unique<TDragSurface>(*form, TPoint{-form->Left(), -form->Top()},
                                                    TRect{0, 0, form->Width(), form->Height()});
    } else {
      const TWinControl* container = target->Parent();
      FDragSurface =
          std::make_unique<TDragSurface>(*form, container->FormOffset(), container->VisibleRect());
    }
    FDragTarget = target;
    FDragStart = FDragLast = {X, Y};
    FDragRect = target->BoundsRect();
    FDragSurface->DrawFocusRect(FDragRect);
  }
  FDragging = true;
}

void TKPanelMvGrad::MouseMove(TShiftState Shift, int X, int Y) {
  TPanel::MouseMove(Shift, X, Y);
  if (!FDragging || !FDragSurface) return;
  FDragSurface->DrawFocusRect(ShownOutline());
  FDragLast = {X, Y};
  FDragSurface->DrawFocusRect(ShownOutline());
}

void TKPanelMvGrad::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TPanel::MouseUp(Button, Shift, X, Y);
  if (!FDragging) return;
  FDragging = false;
  if (!FDragSurface) return;
  // Any release ends the drag with the outline gone; only the left button's moves the target.
  SetMouseCapture(false);
  FDragSurface->DrawFocusRect(ShownOutline());
  FDragSurface.reset();
  TControl* target = FDragTarget;
  FDragTarget = nullptr;
  if (Button != mbLeft) return;
  const int dx = X - FDragStart.X, dy = Y - FDragStart.Y;
  if (dx == 0 && dy == 0) return;
  target->Hide();
  target->SetBounds(target->Left() + dx, target->Top() + dy, target->Width(), target->Height());
  target->Show();
}

// ---- published properties ----

namespace {

// The panel's own properties are always written. Its outer bevel is none at creation, so that is
// what a stored form leaves out.
const TClassRegistration<TKPanelMvGrad, TPanel> GradientPanelClass(
    "TKPanelMvGrad", [](TClassBuilder<TKPanelMvGrad>& c) {
      using P = TKPanelMvGrad;
      c.Enumeration("GradientStyle",
                    {"gsHorizontal", "gsVertical", "gsVerticalCenter", "gsHorizontalCenter",
                     "gsElliptic", "gsRectangle"},
                    &P::GradientStyle, &P::SetGradientStyle, gsVertical)
          .NoDefault();
      PublishColor(c, "BeginColor", &P::BeginColor, &P::SetBeginColor, std::nullopt);
      PublishColor(c, "EndColor", &P::EndColor, &P::SetEndColor, std::nullopt);
      c.Boolean("ShowCaption", &P::ShowCaption, &P::SetShowCaption).NoDefault();
      c.Enumeration("MoveWho", {"mwNone", "mwSelf", "mwParent"}, &P::MoveWho, &P::SetMoveWho,
                    mwNone)
          .NoDefault();
      c.Enumeration("BevelOuter", {"bvNone", "bvLowered", "bvRaised", "bvSpace"}, &P::BevelOuter,
                    &P::SetBevelOuter, bvNone);
    });

}  // namespace
