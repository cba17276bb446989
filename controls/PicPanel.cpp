/*
 * Paints a panel whose background is one of four things: a plain fill while designing; a tinted,
 * blurred and shadowed copy of what its parent shows behind it; the base panel's gradient; or a
 * plain fill. A tiled picture and two placed pictures go over that background, then an outline
 * when Ctl3D is off. The tinted background is cached. PrepareForPaint takes a new snapshot of the
 * parent when its geometry calls for one, and rebuilds FBackground only when the tuple from
 * BackgroundSource differs from the one last built, so Paint only copies it. The snapshot counter
 * is part of that tuple, so every new snapshot forces a rebuild.
 */
#include "controls/PicPanel.h"

#include "platform/classes/Published.h"
#include "platform/graphics/ColorProperty.h"

namespace {

// Channel shifts of a pixel word.
constexpr int ChannelShifts[] = {0, 8, 16};
// The shadow along the right and bottom edges: its width in pixels, and how far it darkens
// towards its black mask, in 256ths.
constexpr int ShadowSize = 8, ShadowStrength = 200;

// One 8-bit channel of a pixel word; only the three low bytes are ever read, so a pixel rebuilt
// from them has zero in its top byte.
uint32_t Channel(uint32_t Pixel, int Shift) {
  return (Pixel >> Shift) & 0xFF;
}

}  // namespace

// Replaces each pixel by the mean of its four diagonal neighbours, taken from the rows above and
// below; at an edge the missing row or column is the pixel's own, so on row 0 the row above is row
// 0 itself. Sums truncate: channels 10, 11, 11 and 11 give 43 / 4 = 10.
void BlurPass(TBitmap& Bitmap) {
  const int w = Bitmap.Width(), h = Bitmap.Height();
  for (int y = 0; y < h; ++y) {
    const uint32_t* above = Bitmap.ScanLine(y > 0 ? y - 1 : y);
    const uint32_t* below = Bitmap.ScanLine(y < h - 1 ? y + 1 : y);
    uint32_t* row = Bitmap.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      const int left = x > 0 ? x - 1 : x, right = x < w - 1 ? x + 1 : x;
      uint32_t result = 0;
      for (int shift : ChannelShifts) {
        const uint32_t sum = Channel(above[left], shift) + Channel(below[left], shift) +
                             Channel(above[right], shift) + Channel(below[right], shift);
        result |= (sum / 4) << shift;
      }
      row[x] = result;
    }
  }
}

TPicturePanel::TPicturePanel(TComponent* AOwner) : TKPanelMvGrad(AOwner) {
  // Any change to one of the three pictures schedules a repaint of the panel.
  for (TPicture* picture : {&FPic, &FLPic, &FRPic}) picture->OnChange = [this] { Invalidate(); };
}

TPicturePanel::~TPicturePanel() {
  // Unhooked first, so nothing the pictures do while they are destroyed calls back into the panel.
  for (TPicture* picture : {&FPic, &FLPic, &FRPic}) picture->OnChange = nullptr;
}

void TPicturePanel::SetLXX(int Value) {
  Change(FLXX, Value);
}
void TPicturePanel::SetLYY(int Value) {
  Change(FLYY, Value);
}
void TPicturePanel::SetRXX(int Value) {
  Change(FRXX, Value);
}
void TPicturePanel::SetRYY(int Value) {
  Change(FRYY, Value);
}
void TPicturePanel::SetGradiented(bool Value) {
  Change(FGradiented, Value);
}
void TPicturePanel::SetBlendColor(TColor Value) {
  Change(FBlendColor, Value);
}
void TPicturePanel::SetBlendAlpha(int Value) {
  Change(FBlendAlpha, Value);
}

void TPicturePanel::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TKPanelMvGrad::MouseUp(Button, Shift, X, Y);
  // Invalidated after every release, once the base class has handled it.
  Invalidate();
}

void TPicturePanel::Paint() {
  if (ComponentState().Contains(csDesigning))
    FillColor();
  else if (FShowBlend)
    PaintTinted();
  else if (FGradiented)
    TKPanelMvGrad::Paint();
  else
    FillColor();
  PaintPictures();
  if (!Ctl3D()) {
    TCanvas& c = Canvas();
    // With a shadow shown, the outline stops ShadowSize pixels short of the right and bottom
    // edges, leaving the darkened band outside it; the inset is the fixed 8, not ShadowValue.
    const int inset = FShadowValue > 0 && FShowBlend ? ShadowSize : 0;
    c.Brush().SetStyle(bsClear);
    c.Pen().SetStyle(psSolid);
    c.Pen().SetColor(FRecColor);
    c.Rectangle(0, 0, Width() - inset, Height() - inset);
    c.Brush().SetStyle(bsSolid);
  }
}

void TPicturePanel::FillColor() {
  TCanvas& c = Canvas();
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(Color());
  c.FillRect(ClientRect());
}

void TPicturePanel::PaintPictures() {
  TCanvas& c = Canvas();
  const int w = Width(), h = Height();
  // Pic is tiled from the top-left corner in whole steps of its own size; the last tiles are cut
  // off by the panel edge.
  if (const TGraphic* pic = FPic.Graphic(); pic != nullptr && !pic->Empty())
    for (int y = 0; y < h; y += pic->Height())
      for (int x = 0; x < w; x += pic->Width()) c.Draw(x, y, *pic);
  if (const TGraphic* pic = FLPic.Graphic(); pic != nullptr && !pic->Empty())
    c.Draw(FLXX, FLYY, *pic);
  // RPic sits RXX pixels in from the right edge: a width of 300, a picture 40 wide and RXX 10 put
  // it at x 250.
  if (const TGraphic* pic = FRPic.Graphic(); pic != nullptr && !pic->Empty())
    c.Draw(w - pic->Width() - FRXX, FRYY, *pic);
}

// ---- tinted background ----

void TPicturePanel::PrepareForPaint() {
  TWinControl* p = Parent();
  // Only a run-time tinted panel with a parent prepares anything; PaintTinted then just copies the
  // FBackground built here.
  if (!FShowBlend || p == nullptr || ComponentState().Contains(csDesigning)) return;
  if (SnapshotStale(*p)) TakeSnapshot(*p);
  const TBackgroundSource source = BackgroundSource();
  if (source == FBackgroundSource) return;
  FBackgroundSource = source;
  BuildBackground();
}

TPicturePanel::TBackgroundSource TPicturePanel::BackgroundSource() const {
  return {FSnapshotCount, Left(),      Top(),      Width(),     Height(),
          FBlendColor,    FBlendAlpha, FBlurAmout, FShadowValue};
}

void TPicturePanel::PaintTinted() {
  if (Parent() == nullptr) {  // nothing lies behind it
    FillColor();
    return;
  }
  Canvas().Draw(0, 0, FBackground);
}

// Records the parent's geometry on every call and says whether a new snapshot is needed. A change
// of height, or of width, marks one pending and notes whether the parent then reached past the
// screen. While that note holds, any move of the parent also calls for a snapshot, until the
// parent sits strictly inside the screen.
bool TPicturePanel::SnapshotStale(const TWinControl& P) {
  const int sw = Screen->Width(), sh = Screen->Height();
  if (P.Height() != FParentHeight || (!FSnapshotPending && P.Width() != FParentWidth)) {
    FSnapshotPending = true;
    if (P.Top() + P.Height() > sh || P.Left() + P.Width() > sw || P.Top() < 0 || P.Left() < 0)
      FOffScreen = true;
  }
  // A parent that reached past the screen showed only part of itself: once moved, take what
  // it shows now.
  bool stale = FSnapshotPending;
  if ((P.Left() != FParentLeft || P.Top() != FParentTop) && FOffScreen) {
    stale = true;
    // Strict bounds: a parent touching the screen's top or left edge stays marked.
    if (P.Top() + P.Height() < sh && P.Left() + P.Width() < sw && P.Top() > 0 && P.Left() > 0)
      FOffScreen = false;
  }
  FParentLeft = P.Left();
  FParentTop = P.Top();
  FParentWidth = P.Width();
  FParentHeight = P.Height();
  FSnapshotPending = false;
  return stale;
}

void TPicturePanel::TakeSnapshot(TWinControl& P) {
  // The new count makes BackgroundSource differ, so PrepareForPaint rebuilds the background even
  // if nothing else moved.
  ++FSnapshotCount;
  FParentSnapshot.SetSize(P.Width(), P.Height());
  TForm* form = P.ParentForm();
  // Without a form the snapshot keeps its new size but nothing is painted into it.
  if (form == nullptr) return;
  // The parent's other controls are painted off screen as they show without the panel; the
  // screen, the form's damage and the panel's own state stay as they are. The painting is at
  // the form's scale: the snapshot takes the first device pixel of each form pixel.
  TBitmap without;
  form->PaintWithout(*this, P.VisibleRect(), without);
  const int scale = form->Scale();
  const TPoint o = P.FormOffset();
  for (int y = 0; y < FParentSnapshot.Height(); ++y)
    for (int x = 0; x < FParentSnapshot.Width(); ++x) {
      // At scale 2 with the parent at form offset (10, 5), snapshot pixel (3, 0) comes from device
      // pixel (26, 10); pixels that fall outside the painting are left unwritten.
      const int fx = (o.X + x) * scale, fy = (o.Y + y) * scale;
      if (fx >= 0 && fy >= 0 && fx < without.Width() && fy < without.Height())
        FParentSnapshot.ScanLine(y)[x] = without.Pixel(fx, fy);
    }
}

void TPicturePanel::BuildBackground() {
  ++FBackgroundCount;
  const int w = Width(), h = Height();
  TBitmap under(w, h);  // what lies under the panel, untinted
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Panel coordinates plus Left and Top give parent coordinates, which index the snapshot;
      // parts beyond the snapshot are black.
      const int sx = Left() + x, sy = Top() + y;
      const bool inside =
          sx >= 0 && sy >= 0 && sx < FParentSnapshot.Width() && sy < FParentSnapshot.Height();
      under.ScanLine(y)[x] = inside ? FParentSnapshot.Pixel(sx, sy) : 0;
    }

  // Only the low byte of BlendAlpha counts, so 256 acts as 0. Each channel is (tint * a + under *
  // (255 - a)) / 255, truncated: a 128, tint 255 and under 0 give 32640 / 255 = 128.
  const uint32_t a = FBlendAlpha & 0xFF;
  const uint32_t tint = (uint32_t{GetRValue(FBlendColor)} << 16) |
                        (uint32_t{GetGValue(FBlendColor)} << 8) | GetBValue(FBlendColor);
  FBackground.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = under.Pixel(x, y);
      uint32_t result = 0;
      for (int shift : ChannelShifts)
        result |= ((Channel(tint, shift) * a + Channel(c, shift) * (255 - a)) / 255) << shift;
      FBackground.ScanLine(y)[x] = result;
    }
  // BlurAmout passes, none when it is zero or below.
  for (int pass = 0; pass < FBlurAmout; ++pass) BlurPass(FBackground);

  // The bands along the right and bottom edges stay as they are under the panel.
  const int sv = FShadowValue;
  // A ShadowValue of zero or below restores no band.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (y >= h - sv || x >= w - sv) FBackground.ScanLine(y)[x] = under.Pixel(x, y);
  if (sv > 0) ApplyShadow();
}

void TPicturePanel::ApplyShadow() {
  const int w = Width(), h = Height();
  TBitmap mask(w + ShadowSize, h + ShadowSize);  // white
  mask.Canvas().Brush().SetStyle(bsSolid);
  mask.Canvas().Brush().SetColor(clBlack);
  // The black core starts ShadowSize in from the top-left and ends ShadowSize short of the panel's
  // width and height. The mask is therefore white over the panel's last 8 rows and columns, except
  // where the blur carries grey into them.
  mask.Canvas().FillRect({ShadowSize, ShadowSize, w - ShadowSize, h - ShadowSize});
  for (int pass = 0; pass < 3; ++pass) BlurPass(mask);

  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Only the last ShadowSize rows and columns are touched, whatever ShadowValue is.
      if (y < h - ShadowSize && x < w - ShadowSize) continue;
      uint32_t& pixel = FBackground.ScanLine(y)[x];
      uint32_t result = pixel;
      for (int shift : ChannelShifts) {
        const int t = static_cast<int>(Channel(pixel, shift));
        const int m = static_cast<int>(Channel(mask.Pixel(x, y), shift));
        // Rounded down, also below zero: shifting a negative value floors it.
        const int v = t + (((m - t) * ShadowStrength) >> 8);
        // A channel only ever darkens: t 200 towards m 0 gives 200 + (-40000 >> 8) = 200 - 157 =
        // 43, while an m above t leaves the channel as it was.
        if (v < t) result = (result & ~(0xFFu << shift)) | (static_cast<uint32_t>(v) << shift);
      }
      pixel = result;
    }
}

// ---- published properties ----

namespace {

// The pictures are written as their data when they hold one; every other property of the panel's
// own is always written.
const TClassRegistration<TPicturePanel, TKPanelMvGrad> PicturePanelClass(
    "TPicturePanel", [](TClassBuilder<TPicturePanel>& c) {
      using P = TPicturePanel;
      c.Object("Pic", &P::Pic);
      c.Object("LPic", &P::LPic);
      c.Object("RPic", &P::RPic);
      c.Integer("LXX", &P::LXX, &P::SetLXX).NoDefault();
      c.Integer("LYY", &P::LYY, &P::SetLYY).NoDefault();
      c.Integer("RXX", &P::RXX, &P::SetRXX).NoDefault();
      c.Integer("RYY", &P::RYY, &P::SetRYY).NoDefault();
      c.Boolean("Gradiented", &P::Gradiented, &P::SetGradiented).NoDefault();
      c.Boolean("ShowBlend", &P::ShowBlend, &P::SetShowBlend).NoDefault();
      PublishColor(c, "BlendColor", &P::BlendColor, &P::SetBlendColor, std::nullopt);
      c.Integer("BlendAlpha", &P::BlendAlpha, &P::SetBlendAlpha).NoDefault();
      c.Integer("BlurAmout", &P::BlurAmout, &P::SetBlurAmout).NoDefault();
      c.Integer("ShadowValue", &P::ShadowValue, &P::SetShadowValue).NoDefault();
      PublishColor(c, "ShadowColor", &P::ShadowColor, &P::SetShadowColor, std::nullopt);
      c.Integer("ShadowAlpha", &P::ShadowAlpha, &P::SetShadowAlpha).NoDefault();
      PublishColor(c, "RecColor", &P::RecColor, &P::SetRecColor, std::nullopt);
    });

}  // namespace
