// What only the X11 (and Wayland) side of GDK knows. Kept apart: Xlib's names clash with the
// forms' (Screen).
#include <gtk/gtk.h>

#include <bit>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

unsigned long X11WindowId(GdkWindow* Window) {
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_WINDOW(Window)) return gdk_x11_window_get_xid(Window);
#endif
  (void)Window;
  return 0;
}

bool WindowManagerMovesWindows(GdkWindow* Window) {
#ifdef GDK_WINDOWING_WAYLAND
  // Only the compositor can move a window there.
  if (GDK_IS_WAYLAND_WINDOW(Window)) return true;
#endif
#ifdef GDK_WINDOWING_X11
  // A window manager that announces the move request; with none (or an older one) GDK would
  // fake the move with a grab of its own, which we rather do ourselves.
  if (GDK_IS_X11_WINDOW(Window))
    return gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(Window),
                                               gdk_atom_intern_static_string("_NET_WM_MOVERESIZE"));
#endif
  (void)Window;
  return false;
}

bool X11PutPixels(GdkWindow* Window, const void* Pixels, int FullWidth, int FullHeight, int Stride,
                  int X, int Y, int Width, int Height, int ToX, int ToY) {
#ifdef GDK_WINDOWING_X11
  if (!GDK_IS_X11_WINDOW(Window)) return false;
  GdkVisual* visual = gdk_window_get_visual(Window);
  guint32 red = 0, green = 0, blue = 0;
  gdk_visual_get_red_pixel_details(visual, &red, nullptr, nullptr);
  gdk_visual_get_green_pixel_details(visual, &green, nullptr, nullptr);
  gdk_visual_get_blue_pixel_details(visual, &blue, nullptr, nullptr);
  if (gdk_visual_get_depth(visual) != 24 || red != 0xff0000 || green != 0xff00 || blue != 0xff)
    return false;
  XImage image{};
  image.width = FullWidth;
  image.height = FullHeight;
  image.format = ZPixmap;
  image.data = static_cast<char*>(const_cast<void*>(Pixels));
  // Words in the host's order: Xlib swaps them for a server of the other order.
  image.byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  image.bitmap_unit = 32;
  image.bitmap_bit_order = image.byte_order;
  image.bitmap_pad = 32;
  image.depth = 24;
  image.bytes_per_line = Stride;
  image.bits_per_pixel = 32;
  image.red_mask = red;
  image.green_mask = green;
  image.blue_mask = blue;
  if (XInitImage(&image) == 0) return false;
  Display* display = GDK_WINDOW_XDISPLAY(Window);
  const ::Window xid = GDK_WINDOW_XID(Window);
  // The screen's default GC serves a window of the root's depth, and nothing here changes it;
  // a window of another depth gets a GC of its own for the call.
  const int screen = GDK_SCREEN_XNUMBER(gdk_window_get_screen(Window));
  const bool ownGc = DefaultDepth(display, screen) != 24;
  GC gc = ownGc ? XCreateGC(display, xid, 0, nullptr) : DefaultGC(display, screen);
  XPutImage(display, xid, gc, &image, X, Y, ToX, ToY, static_cast<unsigned>(Width),
            static_cast<unsigned>(Height));
  if (ownGc) XFreeGC(display, gc);
  XFlush(display);
  return true;
#else
  (void)Window, (void)Pixels, (void)FullWidth, (void)FullHeight, (void)Stride, (void)X, (void)Y,
      (void)Width, (void)Height, (void)ToX, (void)ToY;
  return false;
#endif
}
