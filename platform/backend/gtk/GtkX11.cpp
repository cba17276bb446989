// What only the X11 (and Wayland) side of GDK knows. Kept apart: Xlib's names clash with the
// forms' (Screen).
#include <gtk/gtk.h>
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
