// What only the X11 side of GDK knows. Kept apart: Xlib's names clash with the forms' (Screen).
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

unsigned long X11WindowId(GdkWindow* Window) {
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_WINDOW(Window)) return gdk_x11_window_get_xid(Window);
#endif
  (void)Window;
  return 0;
}
