/*
 * Reads a cursor that is compiled into the program as a resource, and maps the built-in cursor
 * numbers to and from their names. LoadCursorResource checks the cursor-file header and reads only
 * the first entry. That entry gives the hot spot and the place of one PNG picture, which the PNG
 * decoder turns into an image. IdentToCursor and CursorToIdent both scan the same name table, one
 * matching by name and the other by number.
 */
#include "platform/forms/Cursors.h"

#include "platform/classes/Published.h"
#include "platform/graphics/Resources.h"

namespace {

// Reads bytes least significant first: the bytes 01 00 00 00 give 1.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

std::shared_ptr<const TCursorImage> LoadCursorResource(const std::string& Name) {
  const TResource r = ResourceData(Name);
  auto invalid = [&](const char* why) {
    return EInvalidGraphic(Format("Cursor resource %s is not valid: %s", Name.c_str(), why));
  };
  // Header (reserved, type 2 for cursors, count), then 16-byte entries with the hot spot.
  if (r.Size < 6 + 16 || Le16(r.Data) != 0 || Le16(r.Data + 2) != 2 || Le16(r.Data + 4) == 0)
    throw invalid("no cursor header");
  // Only the first entry is used, even when the header's count is larger. In that entry, bytes 4
  // and 6 hold the hot spot, and bytes 8 and 12 hold the picture's size and its offset from the
  // start of the resource.
  const uint8_t* entry = r.Data + 6;
  const uint32_t size = Le32(entry + 8), offset = Le32(entry + 12);
  // The bounds test is written as a subtraction so that offset + size cannot wrap. With offset
  // 100, size 0xFFFFFFF0 and Size 200, the remainder is 100, which is less than size, so the
  // resource is rejected.
  if (offset > r.Size || r.Size - offset < size) throw invalid("the picture is cut short");
  auto cursor = std::make_shared<TCursorImage>();
  try {
    cursor->Image = DecodePng(r.Data + offset, size);
  } catch (const EInvalidGraphic& e) {
    throw invalid(e.what());
  }
  cursor->HotX = Le16(entry + 4);
  cursor->HotY = Le16(entry + 6);
  return cursor;
}

namespace {

struct TCursorName {
  const char* Name;
  TCursor Cursor;
};
// Each number appears once, so the order of the rows decides nothing for either lookup.
constexpr TCursorName CursorNames[] = {
    {"crDefault", crDefault},     {"crNone", crNone},           {"crArrow", crArrow},
    {"crCross", crCross},         {"crIBeam", crIBeam},         {"crSizeNESW", crSizeNESW},
    {"crSizeNS", crSizeNS},       {"crSizeNWSE", crSizeNWSE},   {"crSizeWE", crSizeWE},
    {"crUpArrow", crUpArrow},     {"crHourGlass", crHourGlass}, {"crDrag", crDrag},
    {"crNoDrop", crNoDrop},       {"crHSplit", crHSplit},       {"crVSplit", crVSplit},
    {"crMultiDrag", crMultiDrag}, {"crSQLWait", crSQLWait},     {"crNo", crNo},
    {"crAppStart", crAppStart},   {"crHelp", crHelp},           {"crHandPoint", crHandPoint},
    {"crSizeAll", crSizeAll},
};

}  // namespace

std::optional<TCursor> IdentToCursor(const std::string& Ident) {
  for (const TCursorName& n : CursorNames) {
    // The first matching row wins; SameName decides whether a row matches.
    if (SameName(n.Name, Ident)) return n.Cursor;
  }
  return std::nullopt;
}

std::optional<std::string> CursorToIdent(TCursor Cursor) {
  for (const TCursorName& n : CursorNames) {
    // Numbers that are not in the table, such as the program's own cursors, give nullopt.
    if (n.Cursor == Cursor) return std::string(n.Name);
  }
  return std::nullopt;
}
