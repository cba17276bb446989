/*
 * Implements the label control. Its setters repaint only when a value really changes. Paint fills
 * the background when the label is opaque and then draws the caption aligned within the client
 * area. The registration publishes Alignment and Transparent, and Accessible reports the label
 * role with live text.
 */
#include "platform/forms/StdCtrls.h"

#include "platform/classes/Published.h"

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  // A new label starts at 65 by 17 at the origin.
  SetBounds(0, 0, 65, 17);
}

void TLabel::SetAlignment(TAlignment Value) {
  if (FAlignment == Value) return;
  FAlignment = Value;
  Invalidate();
}

void TLabel::SetTransparent(bool Value) {
  if (FTransparent == Value) return;
  FTransparent = Value;
  Invalidate();
}

void TLabel::Paint() {
  TCanvas& c = Canvas();
  const TRect r = ClientRect();
  if (!FTransparent) {
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(Color());
    c.FillRect(r);
  }
  // An opaque label with no caption still has its background filled.
  if (Caption().empty()) return;
  c.SetFont(Font());
  // A disabled label is drawn in the grey text colour instead of the font's own colour.
  if (!Enabled()) c.Font().SetColor(clGrayText);
  DrawAlignedText(c, r, FAlignment, Caption());
}

namespace {

const TClassRegistration<TLabel, TGraphicControl> LabelClass(
    "TLabel", [](TClassBuilder<TLabel>& c) {
      c.Enumeration("Alignment", {"taLeftJustify", "taRightJustify", "taCenter"},
                    &TLabel::Alignment, &TLabel::SetAlignment, taLeftJustify);
      c.Boolean("Transparent", &TLabel::Transparent, &TLabel::SetTransparent, true);
    });

}  // namespace

TAccessibleDescription TLabel::Accessible() const {
  TAccessibleDescription d = TGraphicControl::Accessible();
  d.Role = arLabel;
  d.LiveText = true;
  return d;
}
