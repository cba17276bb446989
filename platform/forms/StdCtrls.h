// The label: one line of text drawn straight onto its parent.
#pragma once

#include "platform/forms/ExtCtrls.h"

// Shows Caption in Font on one line, vertically centred in its bounds and placed across them by
// Alignment. With Transparent (the default here) only the glyphs are drawn, over whatever its
// parent painted beneath; otherwise the bounds are first filled with Color. A caption change
// repaints the label only when the text really changes.
class TLabel : public TGraphicControl {
 public:
  explicit TLabel(TComponent* AOwner);

  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  // A label whose text (its caption, also its name) is read out as it changes.
  TAccessibleDescription Accessible() const override;

 protected:
  void Paint() override;

 private:
  TAlignment FAlignment = taLeftJustify;
  bool FTransparent = true;
};
