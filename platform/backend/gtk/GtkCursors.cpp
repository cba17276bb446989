// Cursors (the theme's named ones and the program's pictures, each made once) and the screen's
// size.
#include "platform/backend/gtk/GtkPrivate.h"

#include <algorithm>
#include <cstdint>

GdkCursor* TGtkBackend::TState::Cursor(const TCursorShape& Shape) {
  GdkDisplay* display = gdk_display_get_default();
  if (Shape.Image && Shape.Image->Image.Width > 0 && Shape.Image->Image.Height > 0) {
    auto it = ImageCursors.find(Shape.Image.get());
    if (it != ImageCursors.end()) return it->second.second;
    const TArgbImage& image = Shape.Image->Image;
    // The pixels are already premultiplied ARGB words: a cairo ARGB32 surface as they are.
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, image.Width);
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.Width, image.Height);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < image.Height; ++y)
      std::copy_n(image.Pixels.data() + static_cast<size_t>(y) * image.Width, image.Width,
                  reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride));
    cairo_surface_mark_dirty(surface);
    GdkCursor* cursor =
        gdk_cursor_new_from_surface(display, surface, Shape.Image->HotX, Shape.Image->HotY);
    cairo_surface_destroy(surface);
    ImageCursors[Shape.Image.get()] = {Shape.Image, cursor};
    return cursor;
  }
  auto it = NamedCursors.find(Shape.Name);
  if (it != NamedCursors.end()) return it->second;
  // Null for "default" or a name the theme lacks: the window shows the default arrow.
  GdkCursor* cursor =
      Shape.Name == "default" ? nullptr : gdk_cursor_new_from_name(display, Shape.Name.c_str());
  NamedCursors[Shape.Name] = cursor;
  return cursor;
}

TSize TGtkBackend::ScreenSize() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return {0, 0};
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  return {area.width, area.height};
}
