// A line of text (TextLayout.h) laid out by Pango and drawn by cairo straight onto the target's
// pixels.
#include <cairo.h>
#include <pango/pangocairo.h>

#include "platform/graphics/TextLayout.h"

namespace {

struct GObjectUnref {
  void operator()(void* p) const { g_object_unref(p); }
};
struct CairoDestroy {
  void operator()(cairo_t* p) const { cairo_destroy(p); }
};
struct SurfaceDestroy {
  void operator()(cairo_surface_t* p) const { cairo_surface_destroy(p); }
};
struct FontDescriptionFree {
  void operator()(PangoFontDescription* p) const { pango_font_description_free(p); }
};
struct AttrListUnref {
  void operator()(PangoAttrList* p) const { pango_attr_list_unref(p); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectUnref>;

// One context for measuring and drawing, so both see the same metrics: 96 pixels per inch,
// grey antialiasing and whole-pixel metrics. Text is drawn on the main thread only.
PangoContext* SharedContext() {
  static std::unique_ptr<PangoContext, GObjectUnref> context = [] {
    PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
    pango_cairo_context_set_resolution(c, TFont::PixelsPerInch);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    pango_cairo_context_set_font_options(c, options);
    cairo_font_options_destroy(options);
    return std::unique_ptr<PangoContext, GObjectUnref>(c);
  }();
  return context.get();
}

LayoutPtr MakeLayout(const TFont& Font, const std::string& Text) {
  LayoutPtr layout(pango_layout_new(SharedContext()));
  std::unique_ptr<PangoFontDescription, FontDescriptionFree> desc(pango_font_description_new());
  pango_font_description_set_family(desc.get(), Font.Name().c_str());
  pango_font_description_set_absolute_size(desc.get(), -Font.Height() * PANGO_SCALE);
  pango_font_description_set_weight(
      desc.get(), Font.Style().Contains(fsBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(
      desc.get(), Font.Style().Contains(fsItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout.get(), desc.get());
  std::unique_ptr<PangoAttrList, AttrListUnref> attrs(pango_attr_list_new());
  if (Font.Style().Contains(fsUnderline))
    pango_attr_list_insert(attrs.get(), pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (Font.Style().Contains(fsStrikeOut))
    pango_attr_list_insert(attrs.get(), pango_attr_strikethrough_new(TRUE));
  pango_layout_set_attributes(layout.get(), attrs.get());
  pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
  pango_layout_set_text(layout.get(), Text.c_str(), static_cast<int>(Text.size()));
  return layout;
}

TSize Extent(PangoLayout* Layout) {
  PangoRectangle logical;
  pango_layout_get_pixel_extents(Layout, nullptr, &logical);
  return {logical.width, logical.height};
}

// Draws the layout with its top-left corner at Where, clipped to Clip (both in surface pixels,
// Scale x Scale pixels of the bitmap each). The layout keeps its metrics at every scale; the
// glyphs are drawn at the bitmap's resolution.
void Render(TBitmap& Target, int Scale, TPoint Where, const TRect& Clip, PangoLayout* Layout,
            TColor Color) {
  const TSize size = Extent(Layout);
  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(Target.PixelData()), CAIRO_FORMAT_RGB24, Target.Width(),
      Target.Height(), Target.Stride()));
  std::unique_ptr<cairo_t, CairoDestroy> cr(cairo_create(surface.get()));
  cairo_scale(cr.get(), Scale, Scale);
  cairo_rectangle(cr.get(), Clip.Left, Clip.Top, Clip.Width(), Clip.Height());
  cairo_clip(cr.get());
  const TColor c = ColorToRGB(Color);
  cairo_set_source_rgb(cr.get(), GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
  cairo_move_to(cr.get(), Where.X, Where.Y);
  pango_cairo_show_layout(cr.get(), Layout);
  cairo_surface_flush(surface.get());
  // cairo sets the unused byte of the pixels it wrote; the pixel words keep it zero.
  // Ink may reach a little past the logical box (italics, underline).
  const TRect written =
      IntersectRect(Clip, Bounds(Where.X, Where.Y, size.cx, size.cy).Inflate(size.cy, size.cy));
  for (int y = written.Top * Scale; y < written.Bottom * Scale; ++y) {
    uint32_t* row = Target.ScanLine(y);
    for (int x = written.Left * Scale; x < written.Right * Scale; ++x) row[x] &= 0xFFFFFF;
  }
}

}  // namespace

struct TTextLayout::TSystemLayout {
  LayoutPtr Layout;
};

TTextLayout::TTextLayout(const TFont& Font, const std::string& Text)
    : F(std::make_unique<TSystemLayout>(TSystemLayout{MakeLayout(Font, Text)})) {}
TTextLayout::~TTextLayout() = default;

TSize TTextLayout::Size() const {
  return Extent(F->Layout.get());
}

void TTextLayout::Render(TBitmap& Target, int Scale, TPoint Where, const TRect& Clip,
                         TColor Color) const {
  ::Render(Target, Scale, Where, Clip, F->Layout.get(), Color);
}
