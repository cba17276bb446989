#include "shell/CaptionFit.h"

#include <algorithm>

#include "controls/JXButtonF.h"
#include "platform/graphics/Graphics.h"

int CaptionRoom(TControl& Button) {
  auto* icon = dynamic_cast<TJXButton*>(&Button);
  const TGraphic* picture = icon != nullptr ? icon->IconPicEx().Graphic() : nullptr;
  if (picture == nullptr || icon->CCC() != 0 || picture->Width() <= 0)
    return Button.Width() - 2 * CaptionMargin;
  // The caption is centred between the icon's room and the right edge (DrawCaption), the icon
  // drawn at 6 + Px from the left (DrawIcon): the caption keeps clear of both.
  const int left = picture->Width() + 6 + icon->XX();
  const int centreTwice = left + Button.Width();
  const int iconRight = 6 + icon->Px() + picture->Width();
  return std::min(centreTwice - 2 * (iconRight + CaptionMargin),
                  2 * (Button.Width() - CaptionMargin) - centreTwice);
}

int CaptionWidth(const TControl& Button) {
  TBitmap scratch;
  scratch.Canvas().SetFont(Button.Font());
  return scratch.Canvas().TextWidth(Button.Caption());
}

void FitCaption(TControl& Button) {
  const int room = CaptionRoom(Button);
  while (Button.Font().Size() > SmallestCaptionSize && CaptionWidth(Button) > room)
    Button.Font().SetSize(Button.Font().Size() - 1);
}
