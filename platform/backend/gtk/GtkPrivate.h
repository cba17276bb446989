// What the pieces of the GTK backend share: the backend's state, the window of a form, and the
// helpers more than one piece calls. Main thread only, as the whole backend.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend/gtk/GtkAccessible.h"
#include "platform/backend/gtk/GtkBackend.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"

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

// The event being handled, for grabs and menus that must name it; freed on every way out.
struct TCurrentEvent {
  GdkEvent* Event = gtk_get_current_event();
  TCurrentEvent() = default;
  TCurrentEvent(const TCurrentEvent&) = delete;
  TCurrentEvent& operator=(const TCurrentEvent&) = delete;
  ~TCurrentEvent() {
    if (Event != nullptr) gdk_event_free(Event);
  }
};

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

// The top-level window of Owner's form, for dialogs that belong to it; null for none.
GtkWindow* OwnerWindow(TForm* Owner);
