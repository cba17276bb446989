// Mouse cursors: the numbers controls carry, and the shapes the screen's table maps them to.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Png.h"

using TCursor = int;

constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeNWSE = -8;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crUpArrow = -10;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crDrag = -12;
constexpr TCursor crNoDrop = -13;
constexpr TCursor crHSplit = -14;
constexpr TCursor crVSplit = -15;
constexpr TCursor crMultiDrag = -16;
constexpr TCursor crSQLWait = -17;
constexpr TCursor crNo = -18;
constexpr TCursor crAppStart = -19;
constexpr TCursor crHelp = -20;
constexpr TCursor crHandPoint = -21;
constexpr TCursor crSizeAll = -22;

// The names of the built-in cursors (crDefault..crSizeAll), as stored forms write them; the
// lookup ignores case. Other numbers (the program's own cursors) have no name.
std::optional<TCursor> IdentToCursor(const std::string& Ident);
std::optional<std::string> CursorToIdent(TCursor Cursor);

// A cursor picture with its hot spot.
struct TCursorImage {
  TArgbImage Image;
  int HotX = 0;
  int HotY = 0;
};

// What a window shows: a picture of the program's own, or else a standard shape by its name
// ("default", "pointer", "text", "wait", "crosshair", "none", ...).
struct TCursorShape {
  std::string Name = "default";
  std::shared_ptr<const TCursorImage> Image;
};

// A cursor file compiled into the program: the cursor-file layout with one PNG-coded picture.
// Raises EResNotFound or EInvalidGraphic.
std::shared_ptr<const TCursorImage> LoadCursorResource(const std::string& Name);
