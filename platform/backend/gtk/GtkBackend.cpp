#include "platform/backend/gtk/GtkBackend.h"

#include "platform/backend/gtk/GtkAccessible.h"

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>

#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"
#include "platform/rtl/Synchronize.h"
#include "platform/rtl/SysUtils.h"

#include <gtk/gtk.h>

// In GtkX11.cpp: Xlib's names clash with the forms' (Screen).
unsigned long X11WindowId(GdkWindow* Window);
// Whether the window manager (or compositor) moves the window on gtk_window_begin_move_drag.
bool WindowManagerMovesWindows(GdkWindow* Window);
// Copies Width x Height pixels at (X, Y) of an xRGB picture (Pixels: FullWidth x FullHeight
// words, Stride bytes a row) into Window's X11 window at (ToX, ToY) device pixels, now, without
// GDK's frame cycle. False, doing nothing, when Window is not an X11 window of a 24-bit xRGB
// visual.
bool X11PutPixels(GdkWindow* Window, const void* Pixels, int FullWidth, int FullHeight, int Stride,
                  int X, int Y, int Width, int Height, int ToX, int ToY);

namespace {

// The hook stays while any backend lives: installing a new backend makes it before the old
// one goes.
int gLiveBackends = 0;

gboolean ServeSynchronized(gpointer) {
  ServePostedWake();
  return G_SOURCE_REMOVE;
}

// Called on any thread, once per wake-up (Synchronize.h coalesces them). g_idle_add is
// thread-safe and wakes the main context, whichever loop (ours or a modal dialog's) is running
// it.
bool PostWake() {
  g_idle_add(ServeSynchronized, nullptr);
  return true;
}

// GDK's mouse buttons: the button's number in events and grabs, and its bit in a modifier state.
struct TGdkButton {
  TMouseButton Button;
  guint Number;
  guint Mask;
};
constexpr TGdkButton GdkButtons[] = {
    {mbLeft, 1, GDK_BUTTON1_MASK}, {mbMiddle, 2, GDK_BUTTON2_MASK}, {mbRight, 3, GDK_BUTTON3_MASK}};

TShiftState ShiftFromState(guint State) {
  TShiftState shift;
  if (State & GDK_SHIFT_MASK) shift.Include(ssShift);
  if (State & GDK_CONTROL_MASK) shift.Include(ssCtrl);
  if (State & GDK_MOD1_MASK) shift.Include(ssAlt);
  for (const TGdkButton& b : GdkButtons)
    if (State & b.Mask) shift.Include(ButtonShift(b.Button));
  return shift;
}

bool ButtonFromGdk(guint Button, TMouseButton& Out) {
  for (const TGdkButton& b : GdkButtons)
    if (b.Number == Button) {
      Out = b.Button;
      return true;
    }
  return false;
}

guint GdkButton(TMouseButton Button) {
  for (const TGdkButton& b : GdkButtons)
    if (b.Button == Button) return b.Number;
  return GdkButtons[0].Number;
}

// The event being handled, for grabs that must name it; freed on every way out.
struct TCurrentEvent {
  GdkEvent* Event = gtk_get_current_event();
  ~TCurrentEvent() {
    if (Event != nullptr) gdk_event_free(Event);
  }
};

// The virtual key code of a key, 0 for keys the forms do not know.
uint16_t VirtualKey(guint KeyVal) {
  KeyVal = gdk_keyval_to_upper(KeyVal);
  if ((KeyVal >= GDK_KEY_A && KeyVal <= GDK_KEY_Z) || (KeyVal >= GDK_KEY_0 && KeyVal <= GDK_KEY_9))
    return static_cast<uint16_t>(KeyVal);
  if (KeyVal >= GDK_KEY_F1 && KeyVal <= GDK_KEY_F24)
    return static_cast<uint16_t>(0x70 + (KeyVal - GDK_KEY_F1));
  if (KeyVal >= GDK_KEY_KP_0 && KeyVal <= GDK_KEY_KP_9)
    return static_cast<uint16_t>(0x60 + (KeyVal - GDK_KEY_KP_0));
  switch (KeyVal) {
    case GDK_KEY_BackSpace:
      return VK_BACK;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
      return VK_TAB;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      return VK_RETURN;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
      return VK_SHIFT;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
      return VK_CONTROL;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
      return VK_MENU;
    case GDK_KEY_Escape:
      return VK_ESCAPE;
    case GDK_KEY_space:
      return VK_SPACE;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
      return VK_PRIOR;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
      return VK_NEXT;
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
      return VK_END;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
      return VK_HOME;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      return VK_LEFT;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      return VK_UP;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      return VK_RIGHT;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      return VK_DOWN;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
      return VK_DELETE;
    case GDK_KEY_Insert:
    case GDK_KEY_KP_Insert:
      return 0x2D;
    case GDK_KEY_Menu:
      return VK_APPS;
    default:
      return 0;
  }
}

// The name a confirmed save dialog ends with (TSaveDialog::Execute adds the default extension
// to a name without one); the overwrite question must be about that file.
std::string WithDefaultExt(const std::string& Name, const std::string& DefaultExt) {
  if (DefaultExt.empty()) return Name;
  const size_t slash = Name.rfind('/');
  const size_t dot = Name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return Name + "." + DefaultExt;
  return Name;
}

bool FileExists(const std::string& Name) {
  struct stat st {};
  return ::stat(Name.c_str(), &st) == 0;
}

}  // namespace

struct TGtkBackend::TState {
  struct Timer {
    guint Source;
    std::shared_ptr<std::function<void()>> Tick;
  };
  std::map<int, Timer> Timers;
  int NextTimerId = 1;
  std::map<std::string, GdkCursor*> NamedCursors;
  std::map<const TCursorImage*, std::pair<std::shared_ptr<const TCursorImage>, GdkCursor*>>
      ImageCursors;

  // The menu shown last (kept until the next one, or the backend, replaces it) and its items
  // that can be chosen, each watched in case it is freed while the menu is up.
  GtkWidget* Menu = nullptr;
  const void* MenuOwner = nullptr;  // the window it opened over: the menu goes with it
  std::vector<std::unique_ptr<TComponentRef<TMenuItem>>> MenuItems;

  GdkCursor* Cursor(const TCursorShape& Shape);
  int RunModal(GtkDialog* Dialog);
  void DestroyMenu();
  GtkWidget* BuildMenu(const TMenuItem& Parent);
};

namespace {

// The window of one form.
class TGtkWindow final : public TWindowPeer {
 public:
  TGtkWindow(TGtkBackend::TState& Owner, TForm& AForm);
  ~TGtkWindow() override;

  void SetBounds(const TRect& Bounds) override;
  void SetCaption(const std::string& Caption) override;
  void SetVisible(bool Visible) override;
  void BringToFront() override;
  void Present(const TRect& Area) override;
  bool DrawAtOnce(const TRect& Area);
  void SetCursor(const TCursorShape& Cursor) override;
  void SetMouseCapture(bool Capture) override;
  bool BeginMoveDrag(TMouseButton Button, TPoint ScreenPos) override;
  // Told to assistive technology through the area's accessible objects (GtkAccessible.h).
  void FocusChanged(TWinControl* Focused) override { FormAreaFocusChanged(FArea, Focused); }
  void AccessibleChanged(TControl& Control, TAccessibleChange Change) override {
    FormAreaControlChanged(FArea, Control, Change);
  }

  GtkWindow* Window() const { return GTK_WINDOW(FWindow); }
  GtkWidget* Area() const { return FArea; }

 private:
  static gboolean OnDraw(GtkWidget*, cairo_t* Cr, gpointer Self);
  static void OnRealize(GtkWidget*, gpointer Self);
  static void OnScaleChanged(GObject*, GParamSpec*, gpointer Self);
  static gboolean OnButtonPress(GtkWidget*, GdkEventButton* Event, gpointer Self);
  static gboolean OnButtonRelease(GtkWidget*, GdkEventButton* Event, gpointer Self);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* Event, gpointer Self);
  static gboolean OnLeave(GtkWidget*, GdkEventCrossing* Event, gpointer Self);
  static gboolean OnKey(GtkWidget*, GdkEventKey* Event, gpointer Self);
  static gboolean OnQueryTooltip(GtkWidget*, gint X, gint Y, gboolean Keyboard, GtkTooltip* Tooltip,
                                 gpointer Self);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer Self);
  static gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer Self);
  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* Event, gpointer Self);
  static void OnSizeAllocate(GtkWidget*, GdkRectangle* Allocation, gpointer Self);
  static gboolean OnGrabBroken(GtkWidget*, GdkEventGrabBroken*, gpointer Self);
  void ReleaseCapture();
  // A move of our own (no window manager to run it): follows the pointer to a screen point.
  void FollowPointer(double RootX, double RootY);
  void EndMove();

  TGtkBackend::TState& FOwner;
  TForm& FForm;
  GtkWidget* FWindow;
  GtkWidget* FArea;
  TRect FBounds;
  GdkCursor* FCursor = nullptr;  // owned by the backend's cache
  GdkSeat* FGrabSeat = nullptr;
  // The last press, to tell a double click the way the forms expect it: the second press
  // itself carries ssDouble (a third press is a plain one again).
  guint32 FLastPressTime = 0;
  guint FLastPressButton = 0;
  double FLastPressX = 0, FLastPressY = 0;
  bool FLastPressDouble = false;
  // A move run here, from BeginMoveDrag to the release of its button.
  struct TMove {
    GdkSeat* Seat = nullptr;  // grabbed while the move lasts; null when there is no move
    guint Button = 0;
    TPoint PointerStart;  // screen
    TPoint WindowStart;   // gtk_window_get_position's, for gtk_window_move
    TPoint FormStart;     // the form's Left and Top
  } FMove;
};

TGtkWindow::TGtkWindow(TGtkBackend::TState& Owner, TForm& AForm) : FOwner(Owner), FForm(AForm) {
  FWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(FWindow);
  FArea = NewFormArea(FForm);
  gtk_widget_set_can_focus(FArea, TRUE);
  gtk_widget_add_events(FArea, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                   GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK);
  gtk_container_add(GTK_CONTAINER(FWindow), FArea);
  g_signal_connect(FArea, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(FArea, "realize", G_CALLBACK(OnRealize), this);
  g_signal_connect(FArea, "notify::scale-factor", G_CALLBACK(OnScaleChanged), this);
  g_signal_connect(FArea, "button-press-event", G_CALLBACK(OnButtonPress), this);
  g_signal_connect(FArea, "button-release-event", G_CALLBACK(OnButtonRelease), this);
  g_signal_connect(FArea, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(FArea, "leave-notify-event", G_CALLBACK(OnLeave), this);
  g_signal_connect(FArea, "size-allocate", G_CALLBACK(OnSizeAllocate), this);
  g_signal_connect(FArea, "grab-broken-event", G_CALLBACK(OnGrabBroken), this);
  // The controls' hints, as GTK's own tooltips.
  gtk_widget_set_has_tooltip(FArea, TRUE);
  g_signal_connect(FArea, "query-tooltip", G_CALLBACK(OnQueryTooltip), this);
  g_signal_connect(FWindow, "key-press-event", G_CALLBACK(OnKey), this);
  g_signal_connect(FWindow, "key-release-event", G_CALLBACK(OnKey), this);
  g_signal_connect(FWindow, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(FWindow, "focus-in-event", G_CALLBACK(OnFocusIn), this);
  g_signal_connect(FWindow, "configure-event", G_CALLBACK(OnConfigure), this);
  gtk_widget_show(FArea);
  // The form draws at the screen's density from the start (a window that moves to a screen of
  // another density hears of it through OnScaleChanged).
  FForm.SetScale(gtk_widget_get_scale_factor(FArea));
}

TGtkWindow::~TGtkWindow() {
  if (FOwner.MenuOwner == this) FOwner.DestroyMenu();
  EndMove();
  ReleaseCapture();
  FormAreaDetach(FArea);
  // Our handlers go first: destroying the widgets must not call back into the form.
  g_signal_handlers_disconnect_by_data(FArea, this);
  g_signal_handlers_disconnect_by_data(FWindow, this);
  gtk_widget_destroy(FWindow);
  g_object_unref(FWindow);
}

void TGtkWindow::SetBounds(const TRect& Bounds) {
  // The form reports back the places the window reached (OnConfigure): asking for them again
  // would pull a window that moves on (under the pointer) back to where it was.
  const bool moved = Bounds.Left != FBounds.Left || Bounds.Top != FBounds.Top;
  FBounds = Bounds;
  const int w = std::max(Bounds.Width(), 1), h = std::max(Bounds.Height(), 1);
  const bool sizeable = FForm.BorderStyle() == bsSizeable || FForm.BorderStyle() == bsSizeToolWin;
  // A borderless form draws its own frame and title strip: no decorations from the window
  // manager.
  gtk_window_set_decorated(Window(), FForm.BorderStyle() != bsNone);
  gtk_window_set_resizable(Window(), sizeable);
  // A fixed window is exactly its client area; a sizeable one may shrink below it.
  if (sizeable)
    gtk_widget_set_size_request(FArea, 1, 1);
  else
    gtk_widget_set_size_request(FArea, w, h);
  gtk_window_resize(Window(), w, h);
  if (moved) gtk_window_move(Window(), Bounds.Left, Bounds.Top);
}

void TGtkWindow::SetCaption(const std::string& Caption) {
  gtk_window_set_title(Window(), Caption.c_str());
}

void TGtkWindow::SetVisible(bool Visible) {
  if (Visible) {
    SetBounds(FBounds);  // the border style may have changed since
    gtk_widget_show(FWindow);
    gtk_window_move(Window(), FBounds.Left, FBounds.Top);
  } else {
    EndMove();
    ReleaseCapture();
    gtk_widget_hide(FWindow);
  }
}

void TGtkWindow::BringToFront() {
  gtk_window_present(Window());
}

void TGtkWindow::Present(const TRect& Area) {
  if (Area.IsEmpty()) return;
  if (DrawAtOnce(Area)) return;
  gtk_widget_queue_draw_area(FArea, Area.Left, Area.Top, Area.Width(), Area.Height());
}

// A level bar changes ten times a second. A frame of GTK's for it would cost a server-side
// double buffer, the frame clock's round of signals and, without a window manager, a round trip
// to the X server each time; an X11 window takes the changed pixels straight from the
// framebuffer instead. An expose still goes through OnDraw, from the same framebuffer.
bool TGtkWindow::DrawAtOnce(const TRect& Area) {
  GdkWindow* top = gtk_widget_get_window(FWindow);
  if (top == nullptr || !gtk_widget_get_mapped(FArea) || !gdk_window_is_viewable(top)) return false;
  int originX = 0, originY = 0;  // the area's origin in the top-level window
  if (!gtk_widget_translate_coordinates(FArea, FWindow, 0, 0, &originX, &originY)) return false;
  TBitmap& fb = FForm.Framebuffer();
  const int s = FForm.Scale();
  const TRect device =
      IntersectRect(Rect(Area.Left * s, Area.Top * s, Area.Right * s, Area.Bottom * s),
                    Rect(0, 0, fb.Width(), fb.Height()));
  if (device.IsEmpty()) return true;
  return X11PutPixels(top, fb.PixelData(), fb.Width(), fb.Height(), fb.Stride(), device.Left,
                      device.Top, device.Width(), device.Height(), originX * s + device.Left,
                      originY * s + device.Top);
}

void TGtkWindow::SetCursor(const TCursorShape& Cursor) {
  FCursor = FOwner.Cursor(Cursor);
  if (GdkWindow* w = gtk_widget_get_window(FArea)) gdk_window_set_cursor(w, FCursor);
}

void TGtkWindow::SetMouseCapture(bool Capture) {
  if (!Capture) {
    ReleaseCapture();
    return;
  }
  GdkWindow* w = gtk_widget_get_window(FArea);
  if (FGrabSeat != nullptr || w == nullptr || !gdk_window_is_viewable(w)) return;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(FArea));
  // Not owner events: every pointer event comes to this window, in its coordinates, wherever
  // the pointer is.
  const TCurrentEvent current;
  const GdkGrabStatus status = gdk_seat_grab(seat, w, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE,
                                             nullptr, current.Event, nullptr, nullptr);
  if (status == GDK_GRAB_SUCCESS) FGrabSeat = seat;
}

bool TGtkWindow::BeginMoveDrag(TMouseButton Button, TPoint ScreenPos) {
  GdkWindow* top = gtk_widget_get_window(FWindow);
  GdkWindow* area = gtk_widget_get_window(FArea);
  if (FMove.Seat != nullptr || top == nullptr || area == nullptr || !gdk_window_is_viewable(area))
    return false;
  ReleaseCapture();  // the window manager's grab, or our own below, takes the pointer
  const TCurrentEvent current;
  if (WindowManagerMovesWindows(top)) {
    gtk_window_begin_move_drag(Window(), static_cast<gint>(GdkButton(Button)), ScreenPos.X,
                               ScreenPos.Y, gdk_event_get_time(current.Event));
    return true;
  }
  // No one else moves it (no window manager): follow the pointer ourselves until the release.
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(FArea));
  if (gdk_seat_grab(seat, area, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, current.Event,
                    nullptr, nullptr) != GDK_GRAB_SUCCESS)
    return false;
  FMove.Seat = seat;
  FMove.Button = GdkButton(Button);
  FMove.PointerStart = ScreenPos;
  gtk_window_get_position(Window(), &FMove.WindowStart.X, &FMove.WindowStart.Y);
  FMove.FormStart = {FBounds.Left, FBounds.Top};
  return true;
}

void TGtkWindow::FollowPointer(double RootX, double RootY) {
  const int dx = static_cast<int>(std::floor(RootX)) - FMove.PointerStart.X;
  const int dy = static_cast<int>(std::floor(RootY)) - FMove.PointerStart.Y;
  const TPoint place{FMove.FormStart.X + dx, FMove.FormStart.Y + dy};
  if (place.X == FBounds.Left && place.Y == FBounds.Top) return;
  gtk_window_move(Window(), FMove.WindowStart.X + dx, FMove.WindowStart.Y + dy);
  FBounds = Bounds(place.X, place.Y, FBounds.Width(), FBounds.Height());
  FForm.WindowMoved(place.X, place.Y);
}

void TGtkWindow::EndMove() {
  if (FMove.Seat == nullptr) return;
  GdkSeat* seat = std::exchange(FMove.Seat, nullptr);
  gdk_seat_ungrab(seat);
}

gboolean TGtkWindow::OnGrabBroken(GtkWidget*, GdkEventGrabBroken* Event, gpointer Self) {
  auto* self = static_cast<TGtkWindow*>(Self);
  // The press's own implicit grab giving way to ours is no loss; another grab is: the move
  // ends where it is.
  if (Event->implicit || Event->grab_window == gtk_widget_get_window(self->FArea)) return FALSE;
  self->FMove.Seat = nullptr;
  return FALSE;
}

void TGtkWindow::ReleaseCapture() {
  if (FGrabSeat == nullptr) return;
  gdk_seat_ungrab(FGrabSeat);
  FGrabSeat = nullptr;
}

gboolean TGtkWindow::OnDraw(GtkWidget*, cairo_t* Cr, gpointer Self) {
  TBitmap& fb = static_cast<TGtkWindow*>(Self)->FForm.Framebuffer();
  if (fb.Width() <= 0 || fb.Height() <= 0) return TRUE;
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(fb.PixelData()),
                                          CAIRO_FORMAT_RGB24, fb.Width(), fb.Height(), fb.Stride());
  // The framebuffer holds device pixels: one of them per pixel of the window's surface.
  const int scale = static_cast<TGtkWindow*>(Self)->FForm.Scale();
  cairo_surface_set_device_scale(surface, scale, scale);
  cairo_set_operator(Cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(Cr, surface, 0, 0);
  cairo_paint(Cr);
  cairo_surface_destroy(surface);
  return TRUE;
}

void TGtkWindow::OnScaleChanged(GObject*, GParamSpec*, gpointer Self) {
  auto* self = static_cast<TGtkWindow*>(Self);
  self->FForm.SetScale(gtk_widget_get_scale_factor(self->FArea));
}

void TGtkWindow::OnRealize(GtkWidget* Widget, gpointer Self) {
  auto* self = static_cast<TGtkWindow*>(Self);
  if (self->FCursor != nullptr) gdk_window_set_cursor(gtk_widget_get_window(Widget), self->FCursor);
}

gboolean TGtkWindow::OnButtonPress(GtkWidget*, GdkEventButton* Event, gpointer Self) {
  auto* self = static_cast<TGtkWindow*>(Self);
  if (self->FMove.Seat != nullptr) return TRUE;  // the form hears nothing while it moves
  // GDK's own double- and triple-press events follow a press we have already reported.
  if (Event->type != GDK_BUTTON_PRESS) return TRUE;
  TMouseButton button;
  if (!ButtonFromGdk(Event->button, button)) return FALSE;
  gint time = 400, distance = 5;
  g_object_get(gtk_widget_get_settings(self->FArea), "gtk-double-click-time", &time,
               "gtk-double-click-distance", &distance, nullptr);
  const bool is_double = !self->FLastPressDouble && self->FLastPressButton == Event->button &&
                         Event->time - self->FLastPressTime <= static_cast<guint32>(time) &&
                         std::abs(Event->x - self->FLastPressX) <= distance &&
                         std::abs(Event->y - self->FLastPressY) <= distance;
  self->FLastPressTime = Event->time;
  self->FLastPressButton = Event->button;
  self->FLastPressX = Event->x;
  self->FLastPressY = Event->y;
  self->FLastPressDouble = is_double;
  TShiftState shift = ShiftFromState(Event->state);
  shift.Include(ButtonShift(button));
  if (is_double) shift.Include(ssDouble);
  gtk_widget_grab_focus(self->FArea);
  self->FForm.WindowMouseDown(button, shift, static_cast<int>(std::floor(Event->x)),
                              static_cast<int>(std::floor(Event->y)));
  return TRUE;
}

gboolean TGtkWindow::OnButtonRelease(GtkWidget*, GdkEventButton* Event, gpointer Self) {
  auto* self = static_cast<TGtkWindow*>(Self);
  if (self->FMove.Seat != nullptr) {
    if (Event->button == self->FMove.Button) {
      self->FollowPointer(Event->x_root, Event->y_root);
      self->EndMove();
    }
    return TRUE;
  }
  TMouseButton button;
  if (!ButtonFromGdk(Event->button, button)) return FALSE;
  TShiftState shift = ShiftFromState(Event->state);
  shift.Exclude(ButtonShift(button));  // the state before the release still holds it
  self->FForm.WindowMouseUp(button, shift, static_cast<int>(std::floor(Event->x)),
                            static_cast<int>(std::floor(Event->y)));
  return TRUE;
}

gboolean TGtkWindow::OnMotion(GtkWidget*, GdkEventMotion* Event, gpointer Self) {
  auto* self = static_cast<TGtkWindow*>(Self);
  if (self->FMove.Seat != nullptr) {
    self->FollowPointer(Event->x_root, Event->y_root);
    return TRUE;
  }
  self->FForm.WindowMouseMove(ShiftFromState(Event->state), static_cast<int>(std::floor(Event->x)),
                              static_cast<int>(std::floor(Event->y)));
  return TRUE;
}

gboolean TGtkWindow::OnLeave(GtkWidget*, GdkEventCrossing* Event, gpointer Self) {
  if (static_cast<TGtkWindow*>(Self)->FMove.Seat != nullptr) return FALSE;
  // Into a window of our own inside the area, or a grab starting with the pointer still here:
  // the pointer has not left.
  if (Event->detail == GDK_NOTIFY_INFERIOR || Event->mode == GDK_CROSSING_GRAB) return FALSE;
  static_cast<TGtkWindow*>(Self)->FForm.WindowMouseLeave();
  return FALSE;
}

gboolean TGtkWindow::OnKey(GtkWidget*, GdkEventKey* Event, gpointer Self) {
  const uint16_t key = VirtualKey(Event->keyval);
  if (key == 0) return FALSE;
  TForm& form = static_cast<TGtkWindow*>(Self)->FForm;
  const TShiftState shift = ShiftFromState(Event->state);
  if (Event->type == GDK_KEY_PRESS)
    form.WindowKeyDown(key, shift);
  else
    form.WindowKeyUp(key, shift);
  // Consumed: Tab and the arrows must not move GTK's own focus.
  return TRUE;
}

gboolean TGtkWindow::OnQueryTooltip(GtkWidget*, gint X, gint Y, gboolean Keyboard,
                                    GtkTooltip* Tooltip, gpointer Self) {
  const TForm& form = static_cast<TGtkWindow*>(Self)->FForm;
  const TControl* hinted = nullptr;
  if (Keyboard) {
    for (const TControl* c = form.ActiveControl(); c != nullptr && hinted == nullptr;
         c = c->Parent())
      if (c->ShowHint() && !c->Hint().empty()) hinted = c;
  } else {
    hinted = form.HintControlAt({X, Y});
  }
  if (hinted == nullptr) return FALSE;
  gtk_tooltip_set_text(Tooltip, hinted->Hint().c_str());
  // The tip stays while the pointer stays over the control, and is asked anew beyond it.
  const TRect r = hinted->VisibleRect();
  const GdkRectangle area{r.Left, r.Top, r.Width(), r.Height()};
  gtk_tooltip_set_tip_area(Tooltip, &area);
  return TRUE;
}

gboolean TGtkWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer Self) {
  // The form decides: its close query, then hide, release or end the application.
  static_cast<TGtkWindow*>(Self)->FForm.WindowCloseRequest();
  return TRUE;
}

gboolean TGtkWindow::OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer Self) {
  static_cast<TGtkWindow*>(Self)->FForm.WindowActivated();
  return FALSE;
}

gboolean TGtkWindow::OnConfigure(GtkWidget*, GdkEventConfigure* Event, gpointer Self) {
  auto* self = static_cast<TGtkWindow*>(Self);
  if (Event->x != self->FBounds.Left || Event->y != self->FBounds.Top) {
    self->FBounds = Bounds(Event->x, Event->y, self->FBounds.Width(), self->FBounds.Height());
    self->FForm.WindowMoved(Event->x, Event->y);
  }
  return FALSE;
}

void TGtkWindow::OnSizeAllocate(GtkWidget*, GdkRectangle* Allocation, gpointer Self) {
  auto* self = static_cast<TGtkWindow*>(Self);
  // Only the user resizes a sizeable window; a fixed one keeps the form's size.
  if (!gtk_window_get_resizable(self->Window())) return;
  if (Allocation->width == self->FForm.Width() && Allocation->height == self->FForm.Height())
    return;
  self->FBounds =
      Bounds(self->FBounds.Left, self->FBounds.Top, Allocation->width, Allocation->height);
  self->FForm.WindowResized(Allocation->width, Allocation->height);
}

GtkWindow* OwnerWindow(TForm* Owner) {
  if (Owner == nullptr) return nullptr;
  auto* w = dynamic_cast<TGtkWindow*>(Owner->Peer());
  return w != nullptr ? w->Window() : nullptr;
}

// While a modal dialog runs its own loop, the forms behind it still repaint what changed.
gboolean PaintForms(gpointer) {
  Application->PaintDamagedForms();
  return G_SOURCE_CONTINUE;
}

// A dialog button's label in the program's language: GTK's own translation of it (its catalog
// "gtk30"), which follows the language list the program chose (platform/rtl/Translate.h).
const char* GtkOwnLabel(const char* Label) {
  return g_dgettext("gtk30", Label);
}

const char* ButtonLabel(int Id) {
  switch (Id) {
    case IDOK:
      return GtkOwnLabel("_OK");
    case IDCANCEL:
      return GtkOwnLabel("_Cancel");
    case IDABORT:
      return GtkOwnLabel("_Abort");
    case IDRETRY:
      return GtkOwnLabel("_Retry");
    case IDIGNORE:
      return GtkOwnLabel("_Ignore");
    case IDYES:
      return GtkOwnLabel("_Yes");
    default:
      return GtkOwnLabel("_No");
  }
}

}  // namespace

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

int TGtkBackend::TState::RunModal(GtkDialog* Dialog) {
  const guint painter = g_timeout_add(30, PaintForms, nullptr);
  const int response = gtk_dialog_run(Dialog);
  g_source_remove(painter);
  return response;
}

TGtkBackend::TGtkBackend() : F(std::make_unique<TState>()) {
  if (!IsMainThread()) throw Exception("The window system must be opened on the main thread");
  static bool initialised = false;
  if (!initialised) {
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* display = std::getenv("DISPLAY");
      if (display == nullptr || *display == '\0')
        throw Exception("Cannot open a display: DISPLAY is not set");
      throw Exception(Format("Cannot open the display \"%s\"", display));
    }
    initialised = true;
  }
  ++gLiveBackends;
  SetWakeMainThreadHook(PostWake);
}

TGtkBackend::~TGtkBackend() {
  if (--gLiveBackends == 0) SetWakeMainThreadHook({});
  for (const auto& [id, timer] : F->Timers) g_source_remove(timer.Source);
  for (const auto& [name, cursor] : F->NamedCursors)
    if (cursor != nullptr) g_object_unref(cursor);
  for (const auto& [key, entry] : F->ImageCursors) g_object_unref(entry.second);
  F->DestroyMenu();
}

std::unique_ptr<TWindowPeer> TGtkBackend::CreateWindow(TForm& Form) {
  return std::make_unique<TGtkWindow>(*F, Form);
}

void TGtkBackend::ProcessEvents() {
  // Bounded: a source that is always ready must not keep the application from its paints.
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

void TGtkBackend::WaitForEvents(int TimeoutMs) {
  if (TimeoutMs <= 0) {
    g_main_context_iteration(nullptr, TimeoutMs < 0);
    return;
  }
  bool expired = false;
  const guint timeout = g_timeout_add(
      static_cast<guint>(TimeoutMs),
      [](gpointer Expired) -> gboolean {
        *static_cast<bool*>(Expired) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(timeout);
}

namespace {

// Timers whose interval is a whole number of grid steps tick on one grid shared by the program:
// a 500 ms and a 100 ms timer then tick in the same wake-up of the main loop instead of in two.
// A grid timer's first tick comes at the first grid point a full interval after its start, and
// each next one an interval after the last one was due (or at the next grid point, when the
// loop fell behind by a whole interval): never early, late by less than a step.
constexpr gint64 GridStepUs = 100000;

struct TGridTimer {
  GSource Source;  // first: GLib allocates the struct and hands it around as a GSource
  gint64 IntervalUs;
};

// The first grid point at or after Us.
gint64 GridPointFrom(gint64 Us) {
  static const gint64 origin = g_get_monotonic_time();
  const gint64 steps = Us <= origin ? 0 : (Us - origin + GridStepUs - 1) / GridStepUs;
  return origin + steps * GridStepUs;
}

gboolean DispatchGridTimer(GSource* Source, GSourceFunc Callback, gpointer Data) {
  const auto* timer = reinterpret_cast<const TGridTimer*>(Source);
  gint64 next = g_source_get_ready_time(Source) + timer->IntervalUs;
  if (const gint64 now = g_source_get_time(Source); next <= now) next = GridPointFrom(now + 1);
  g_source_set_ready_time(Source, next);
  return Callback(Data);
}

GSourceFuncs GridTimerFuncs = {nullptr, nullptr, DispatchGridTimer, nullptr, nullptr, nullptr};

// A timeout source for IntervalMs, on the grid when the interval allows.
GSource* NewTimerSource(int IntervalMs) {
  const gint64 intervalUs = gint64{std::max(IntervalMs, 1)} * 1000;
  if (intervalUs % GridStepUs != 0) return g_timeout_source_new(static_cast<guint>(IntervalMs));
  GSource* source = g_source_new(&GridTimerFuncs, sizeof(TGridTimer));
  reinterpret_cast<TGridTimer*>(source)->IntervalUs = intervalUs;
  g_source_set_ready_time(source, GridPointFrom(g_get_monotonic_time() + intervalUs));
  return source;
}

}  // namespace

int TGtkBackend::StartTimer(int IntervalMs, std::function<void()> Tick) {
  const int id = F->NextTimerId++;
  auto tick = std::make_shared<std::function<void()>>(std::move(Tick));
  auto* data = new std::shared_ptr<std::function<void()>>(tick);
  GSource* timer = NewTimerSource(IntervalMs);
  g_source_set_callback(
      timer,
      [](gpointer Data) -> gboolean {
        // A copy: the tick may stop its own timer, which releases Data.
        const auto tick = *static_cast<std::shared_ptr<std::function<void()>>*>(Data);
        (*tick)();
        return G_SOURCE_CONTINUE;
      },
      data,
      [](gpointer Data) { delete static_cast<std::shared_ptr<std::function<void()>>*>(Data); });
  const guint source = g_source_attach(timer, nullptr);
  g_source_unref(timer);
  F->Timers[id] = {source, tick};
  return id;
}

void TGtkBackend::StopTimer(int Id) {
  const auto it = F->Timers.find(Id);
  if (it == F->Timers.end()) return;
  g_source_remove(it->second.Source);
  F->Timers.erase(it);
}

TMessageBoxButtons MessageBoxButtons(int Flags) {
  switch (Flags & 0x0F) {
    case MB_OKCANCEL:
      return {{IDOK, IDCANCEL}, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
      return {{IDABORT, IDRETRY, IDIGNORE}, IDABORT};
    case MB_YESNOCANCEL:
      return {{IDYES, IDNO, IDCANCEL}, IDCANCEL};
    case MB_YESNO:
      return {{IDYES, IDNO}, IDNO};
    case MB_RETRYCANCEL:
      return {{IDRETRY, IDCANCEL}, IDCANCEL};
    default:
      return {{IDOK}, IDOK};
  }
}

int TGtkBackend::MessageBox(TForm* Owner, const std::string& Text, const std::string& Caption,
                            int Flags) {
  GtkMessageType type = GTK_MESSAGE_OTHER;
  switch (Flags & 0xF0) {
    case MB_ICONERROR:
      type = GTK_MESSAGE_ERROR;
      break;
    case MB_ICONQUESTION:
      type = GTK_MESSAGE_QUESTION;
      break;
    case MB_ICONWARNING:
      type = GTK_MESSAGE_WARNING;
      break;
    case MB_ICONINFORMATION:
      type = GTK_MESSAGE_INFO;
      break;
    default:
      break;
  }
  GtkWidget* dialog = gtk_message_dialog_new(OwnerWindow(Owner), GTK_DIALOG_MODAL, type,
                                             GTK_BUTTONS_NONE, "%s", Text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), Caption.c_str());
  const TMessageBoxButtons buttons = MessageBoxButtons(Flags);
  for (int id : buttons.Buttons) gtk_dialog_add_button(GTK_DIALOG(dialog), ButtonLabel(id), id);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons.Buttons.front());
  const int response = F->RunModal(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  for (int id : buttons.Buttons)
    if (id == response) return id;
  return buttons.Dismissed;
}

bool TGtkBackend::ExecuteSaveDialog(TSaveDialog& Dialog, TForm* Owner) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      Dialog.Title().empty() ? "Save As" : Dialog.Title().c_str(), OwnerWindow(Owner),
      GTK_FILE_CHOOSER_ACTION_SAVE, GtkOwnLabel("_Cancel"), GTK_RESPONSE_CANCEL,
      GtkOwnLabel("_Save"), GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);

  std::vector<GtkFileFilter*> filters;
  for (const TFilterEntry& entry : ParseFilter(Dialog.Filter())) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, entry.Name.c_str());
    for (const std::string& pattern : entry.Patterns)
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    filters.push_back(filter);
  }
  const int index = Dialog.FilterIndex() - 1;
  if (index >= 0 && index < static_cast<int>(filters.size()))
    gtk_file_chooser_set_filter(chooser, filters[static_cast<size_t>(index)]);

  const std::string& name = Dialog.FileName();
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) {
    gtk_file_chooser_set_current_folder(chooser, name.substr(0, slash + 1).c_str());
    gtk_file_chooser_set_current_name(chooser, name.substr(slash + 1).c_str());
  } else {
    if (!Dialog.InitialDir().empty())
      gtk_file_chooser_set_current_folder(chooser, Dialog.InitialDir().c_str());
    gtk_file_chooser_set_current_name(chooser, name.c_str());
  }

  // The overwrite question is ours, not the chooser's: it must be about the name with the
  // default extension added, which is the file that will be written.
  bool confirmed = false;
  while (F->RunModal(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    gchar* chosen = gtk_file_chooser_get_filename(chooser);
    if (chosen == nullptr) continue;
    const std::string file = chosen;
    g_free(chosen);
    const std::string target = WithDefaultExt(file, Dialog.DefaultExt());
    if (Dialog.Options().Contains(ofOverwritePrompt) && FileExists(target) &&
        MessageBox(Owner, target + " already exists.\nDo you want to replace it?",
                   Dialog.Title().empty() ? "Save As" : Dialog.Title(),
                   MB_YESNO | MB_ICONWARNING) != IDYES)
      continue;
    Dialog.SetFileName(file);
    GtkFileFilter* chosen_filter = gtk_file_chooser_get_filter(chooser);
    for (size_t i = 0; i < filters.size(); ++i)
      if (filters[i] == chosen_filter) Dialog.SetFilterIndex(static_cast<int>(i) + 1);
    confirmed = true;
    break;
  }
  gtk_widget_destroy(dialog);
  return confirmed;
}

bool TGtkBackend::OpenURL(const std::string& Url) {
  GError* error = nullptr;
  // Hands the address to the desktop's handler for its scheme; no shell parses it.
  const gboolean ok = g_app_info_launch_default_for_uri(Url.c_str(), nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return ok != FALSE;
}

// ---- menus ----

namespace {

// The click runs from the main loop, once GTK has finished with the menu.
void OnMenuItemActivate(GtkMenuItem*, gpointer Data) {
  if (TMenuItem* item = static_cast<TComponentRef<TMenuItem>*>(Data)->Get())
    ClickMenuItemLater(*item);
}

}  // namespace

void TGtkBackend::TState::DestroyMenu() {
  if (Menu != nullptr) {
    gtk_widget_destroy(Menu);
    g_object_unref(Menu);
    Menu = nullptr;
  }
  MenuOwner = nullptr;
  MenuItems.clear();
}

// A GtkMenu of Parent's visible sub-items. Radio items are check items drawn as radio items: a
// GtkRadioMenuItem group always has one item active, where the items may have none checked,
// and the radio rule is the items' own (TMenuItem::Click). The active states are set before
// "activate" is connected: setting them emits it, and only the user's choice may click.
GtkWidget* TGtkBackend::TState::BuildMenu(const TMenuItem& Parent) {
  GtkWidget* menu = gtk_menu_new();
  for (int i = 0; i < Parent.Count(); ++i) {
    TMenuItem* item = Parent.Items(i);
    if (!item->Visible()) continue;
    GtkWidget* widget;
    const std::string label = MenuCaptionWithMarker(item->Caption(), '_');
    const bool leaf = item->Count() == 0;
    if (item->IsSeparator()) {
      widget = gtk_separator_menu_item_new();
    } else if (leaf && (item->RadioItem() || item->Checked())) {
      widget = gtk_check_menu_item_new_with_mnemonic(label.c_str());
      gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(widget), item->RadioItem());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item->Checked());
    } else {
      widget = gtk_menu_item_new_with_mnemonic(label.c_str());
    }
    if (!item->IsSeparator()) {
      gtk_widget_set_sensitive(widget, item->Enabled());
      if (!leaf) {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), BuildMenu(*item));
      } else {
        MenuItems.push_back(std::make_unique<TComponentRef<TMenuItem>>(item));
        g_signal_connect(widget, "activate", G_CALLBACK(OnMenuItemActivate),
                         MenuItems.back().get());
      }
    }
    gtk_widget_show(widget);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  return menu;
}

void TGtkBackend::PopupMenu(TPopupMenu& Menu, TForm& Owner, TPoint ClientPos) {
  auto* peer = dynamic_cast<TGtkWindow*>(Owner.Peer());
  GdkWindow* area = peer != nullptr ? gtk_widget_get_window(peer->Area()) : nullptr;
  if (area == nullptr || !gdk_window_is_viewable(area)) return;
  F->DestroyMenu();
  F->Menu = F->BuildMenu(*Menu.Items());
  g_object_ref_sink(F->Menu);
  F->MenuOwner = peer;
  gtk_menu_set_screen(GTK_MENU(F->Menu), gtk_widget_get_screen(peer->Area()));
  const GdkRectangle at{ClientPos.X, ClientPos.Y, 1, 1};
  // The event that opened it (a press, a key) lets the menu take the pointer and keyboard from
  // it; the release of the press that opened it does not choose an item.
  const TCurrentEvent current;
  gtk_menu_popup_at_rect(GTK_MENU(F->Menu), area, &at, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, current.Event);
  // Keyboard users start on the first item, as on a menu opened by the keyboard elsewhere.
  if (current.Event != nullptr && current.Event->type == GDK_KEY_PRESS)
    gtk_menu_shell_select_first(GTK_MENU_SHELL(F->Menu), FALSE);
}

bool TGtkBackend::SelectFolder(TForm* Owner, const std::string& Title, std::string& Folder) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      Title.empty() ? "Select Folder" : Title.c_str(), OwnerWindow(Owner),
      GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, GtkOwnLabel("_Cancel"), GTK_RESPONSE_CANCEL,
      GtkOwnLabel("_Select"), GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (!Folder.empty()) gtk_file_chooser_set_current_folder(chooser, Folder.c_str());
  bool chosen = false;
  if (F->RunModal(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // A folder selected in the list, else the folder being shown.
    gchar* name = gtk_file_chooser_get_filename(chooser);
    if (name == nullptr) name = gtk_file_chooser_get_current_folder(chooser);
    if (name != nullptr) {
      Folder = name;
      g_free(name);
      chosen = true;
    }
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

bool TGtkBackend::OpenFolder(const std::string& Path) {
  if (!g_file_test(Path.c_str(), G_FILE_TEST_IS_DIR)) return false;
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(Path.c_str(), nullptr, &error);
  if (uri == nullptr) {
    if (error != nullptr) g_error_free(error);
    return false;
  }
  // The desktop's handler of folders (its file manager) gets the URI; no shell parses it.
  const gboolean ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  g_free(uri);
  return ok != FALSE;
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

unsigned long TGtkBackend::NativeWindow(TForm& Form) const {
  auto* peer = dynamic_cast<TGtkWindow*>(Form.Peer());
  if (peer == nullptr) return 0;
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(peer->Window()));
  return window != nullptr ? X11WindowId(window) : 0;
}

TGtkBackend& InstallGtkBackend() {
  auto backend = std::make_unique<TGtkBackend>();
  TGtkBackend& result = *backend;
  SetBackend(std::move(backend));
  return result;
}

std::unique_ptr<TBackend> CreateDesktopBackend() {
  return std::make_unique<TGtkBackend>();
}
