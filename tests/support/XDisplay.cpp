/*
 * Wraps one Xlib connection behind a void pointer, so callers see no X types; every method casts
 * it back through D. Input goes out as XTest fake events, each followed by XFlush so the server
 * gets them at once. Window searches pass a predicate to FindTopLevel, which tries the root's
 * viewable children and returns the first match or 0. Property reads free what Xlib hands back on
 * each path.
 */
#include "tests/support/XDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {
// Returning 0 lets Xlib carry on after an error, so a request on a vanished window fails through
// its return value instead of ending the process.
int IgnoreErrors(Display*, XErrorEvent*) {
  return 0;
}
Display* D(void* P) {
  return static_cast<Display*>(P);
}
}  // namespace

TXDisplay::TXDisplay() : FDisplay(XOpenDisplay(nullptr)) {
  // The handler is process-wide: it replaces the one for every Xlib connection in the process, not
  // only this one.
  XSetErrorHandler(IgnoreErrors);
}

TXDisplay::~TXDisplay() {
  if (FDisplay != nullptr) XCloseDisplay(D(FDisplay));
}

bool TXDisplay::Viewable(unsigned long Window) {
  XWindowAttributes a;
  // Window 0 is refused before any request; a window that is mapped but has an unmapped ancestor
  // is not IsViewable either.
  return Window != 0 && XGetWindowAttributes(D(FDisplay), Window, &a) && a.map_state == IsViewable;
}

std::vector<uint32_t> TXDisplay::Read(unsigned long Window, int Width, int Height) {
  std::vector<uint32_t> pixels;
  // XGetImage on a window that is not viewable raises BadMatch, so such a window yields an empty
  // vector instead.
  if (!Viewable(Window)) return pixels;
  XImage* image = XGetImage(D(FDisplay), Window, 0, 0, static_cast<unsigned>(Width),
                            static_cast<unsigned>(Height), AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  pixels.reserve(static_cast<size_t>(Width) * Height);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x)
      pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
  XDestroyImage(image);
  return pixels;
}

void TXDisplay::MovePointer(unsigned long Window, int X, int Y) {
  Display* d = D(FDisplay);
  int rx = 0, ry = 0;
  ::Window child;
  // XTestFakeMotionEvent takes screen coordinates, so the point is moved into root coordinates
  // first: a window at (100, 40) with X=10, Y=5 sends the pointer to (110, 45).
  XTranslateCoordinates(d, Window, DefaultRootWindow(d), X, Y, &rx, &ry, &child);
  XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, CurrentTime);
  XFlush(d);
}

void TXDisplay::MovePointerOnScreen(int X, int Y) {
  Display* d = D(FDisplay);
  XTestFakeMotionEvent(d, DefaultScreen(d), X, Y, CurrentTime);
  XFlush(d);
}

void TXDisplay::PressLeft() {
  // Button 1 is the left button; a press without its release leaves it held until ReleaseLeft, as
  // a drag needs.
  XTestFakeButtonEvent(D(FDisplay), 1, True, CurrentTime);
  XFlush(D(FDisplay));
}

void TXDisplay::ReleaseLeft() {
  XTestFakeButtonEvent(D(FDisplay), 1, False, CurrentTime);
  XFlush(D(FDisplay));
}

bool TXDisplay::ScreenPosition(unsigned long Window, int& X, int& Y) {
  Display* d = D(FDisplay);
  ::Window child;
  return Window != 0 &&
         XTranslateCoordinates(d, Window, DefaultRootWindow(d), 0, 0, &X, &Y, &child) != 0;
}

long TXDisplay::MotifDecorations(unsigned long Window) {
  Display* d = D(FDisplay);
  const Atom hints = XInternAtom(d, "_MOTIF_WM_HINTS", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long decorations = -1;
  // flags, functions, decorations, input mode, status; flag 2 says decorations are given.
  if (XGetWindowProperty(d, Window, hints, 0, 5, False, AnyPropertyType, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr && format == 32 && count >= 3) {
    const long* fields = reinterpret_cast<const long*>(data);
    if (fields[0] & 2) decorations = fields[2];
  }
  if (data != nullptr) XFree(data);
  return decorations;
}

void TXDisplay::ClickLeft() {
  XTestFakeButtonEvent(D(FDisplay), 1, True, CurrentTime);
  XTestFakeButtonEvent(D(FDisplay), 1, False, CurrentTime);
  XFlush(D(FDisplay));
}

void TXDisplay::ClickRight() {
  // Button 3 is the right button.
  XTestFakeButtonEvent(D(FDisplay), 3, True, CurrentTime);
  XTestFakeButtonEvent(D(FDisplay), 3, False, CurrentTime);
  XFlush(D(FDisplay));
}

void TXDisplay::PressKeys(const std::vector<std::string>& Names) {
  std::vector<KeyCode> codes;
  for (const std::string& name : Names)
    codes.push_back(XKeysymToKeycode(D(FDisplay), XStringToKeysym(name.c_str())));
  // For {"Shift_L", "F10"} the server sees Shift down, F10 down, F10 up, Shift up.
  for (KeyCode code : codes) XTestFakeKeyEvent(D(FDisplay), code, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it)
    XTestFakeKeyEvent(D(FDisplay), *it, False, CurrentTime);
  XFlush(D(FDisplay));
}

unsigned long TXDisplay::FindPopupAt(int X, int Y, int Bounds[4]) {
  Display* d = D(FDisplay);
  return FindTopLevel([&](unsigned long W) {
    XWindowAttributes a{};
    // Only override-redirect windows count, as the window manager does not frame them.
    if (!XGetWindowAttributes(d, W, &a) || !a.override_redirect) return false;
    // The root's children have root-relative, hence screen, coordinates; the test is half-open: a
    // popup at x=100 of width 50 covers X 100 to 149.
    if (X < a.x || Y < a.y || X >= a.x + a.width || Y >= a.y + a.height) return false;
    if (Bounds != nullptr) {
      Bounds[0] = a.x;
      Bounds[1] = a.y;
      Bounds[2] = a.width;
      Bounds[3] = a.height;
    }
    return true;
  });
}

void TXDisplay::PressKey(const std::string& Name) {
  const KeyCode code = XKeysymToKeycode(D(FDisplay), XStringToKeysym(Name.c_str()));
  XTestFakeKeyEvent(D(FDisplay), code, True, CurrentTime);
  XTestFakeKeyEvent(D(FDisplay), code, False, CurrentTime);
  XFlush(D(FDisplay));
}

void TXDisplay::SendCloseRequest(unsigned long Window) {
  Display* d = D(FDisplay);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = Window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask XSendEvent delivers to the client that created the window, as the
  // window manager's WM_DELETE_WINDOW message reaches it.
  XSendEvent(d, Window, False, NoEventMask, &e);
  XFlush(d);
}

unsigned long TXDisplay::FindTransient(unsigned long Owner, std::string* Title) {
  Display* d = D(FDisplay);
  // A tooltip over the window stands over it too, but has no title: it is no dialog.
  // The UTF-8 title (XFetchName gives nothing for one beyond Latin-1, a Chinese one), read once:
  // the search stops at the window it was read for.
  std::string title;
  const unsigned long found = FindTopLevel([&](unsigned long W) {
    ::Window owner = 0;
    if (!XGetTransientForHint(d, W, &owner) || owner != Owner) return false;
    title = this->Title(W);
    return !title.empty();
  });
  if (Title != nullptr) *Title = found != 0 ? title : std::string();
  return found;
}

unsigned long TXDisplay::FindTopLevel(const std::function<bool(unsigned long)>& Match) {
  Display* d = D(FDisplay);
  ::Window root, parent, *children = nullptr;
  unsigned count = 0;
  // XQueryTree lists children in stacking order, lowest first, so of two matches the lower one is
  // returned; the loop stops at the first.
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return 0;
  unsigned long found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i)
    if (Viewable(children[i]) && Match(children[i])) found = children[i];
  if (children != nullptr) XFree(children);
  return found;
}

int TXDisplay::ScreenWidth() {
  return DisplayWidth(D(FDisplay), DefaultScreen(D(FDisplay)));
}

int TXDisplay::ScreenHeight() {
  return DisplayHeight(D(FDisplay), DefaultScreen(D(FDisplay)));
}

unsigned long TXDisplay::FindProcessWindow(int Pid) {
  Display* d = D(FDisplay);
  const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
  return FindTopLevel([&](unsigned long W) {
    ::Window owner = 0;
    // A window with a transient-for hint is skipped, so a dialog of the process is not taken for
    // its main window.
    if (XGetTransientForHint(d, W, &owner)) return false;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, W, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) != Success ||
        data == nullptr)
      return false;
    const bool match =
        items == 1 && format == 32 && static_cast<int>(*reinterpret_cast<long*>(data)) == Pid;
    XFree(data);
    return match;
  });
}

std::string TXDisplay::Title(unsigned long Window) {
  Display* d = D(FDisplay);
  const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // Asks for up to 1024 32-bit units of _NET_WM_NAME; for format 8 count is in bytes, so the
  // string is taken by length, not by a terminator.
  if (XGetWindowProperty(d, Window, netName, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr && type == utf8 && format == 8)
    title.assign(reinterpret_cast<const char*>(data), count);
  if (data != nullptr) XFree(data);
  // An empty or absent UTF-8 name falls through to WM_NAME.
  if (!title.empty()) return title;
  char* name = nullptr;
  if (XFetchName(d, Window, &name) && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

bool TXDisplay::Size(unsigned long Window, int& Width, int& Height) {
  XWindowAttributes a{};
  if (Window == 0 || !XGetWindowAttributes(D(FDisplay), Window, &a)) return false;
  Width = a.width;
  Height = a.height;
  return true;
}

bool TXDisplay::HasFocus(unsigned long Window) {
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(D(FDisplay), &focus, &revert);
  // Up from the focus to the root (PointerRoot and None are no windows).
  while (focus > PointerRoot && focus != Window) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(D(FDisplay), focus, &root, &parent, &children, &count)) return false;
    if (children != nullptr) XFree(children);
    // A top-level window reached without meeting Window means the focus lies in some other window.
    if (parent == root) return false;
    focus = parent;
  }
  // Without the Window != 0 test, Window 0 with the focus on None would compare equal and answer
  // true.
  return Window != 0 && focus == Window;
}

void TXDisplay::ClearFocus() {
  XSetInputFocus(D(FDisplay), PointerRoot, RevertToPointerRoot, CurrentTime);
  // XSync waits until the server has handled the request, so the focus is already cleared when
  // this returns.
  XSync(D(FDisplay), False);
}
