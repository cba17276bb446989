// The window of one form and the input it hands to the form.
#include "platform/backend/gtk/GtkPrivate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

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

}  // namespace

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
