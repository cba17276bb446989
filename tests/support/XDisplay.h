// A connection of the test's own to the X display: reads windows back and injects real input
// through the XTest extension. No X types here: Xlib's names clash with the forms' (Screen).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TXDisplay {
 public:
  // Opens DISPLAY; Ok() tells whether it worked. X errors (a window gone) are ignored.
  TXDisplay();
  ~TXDisplay();
  TXDisplay(const TXDisplay&) = delete;
  TXDisplay& operator=(const TXDisplay&) = delete;
  bool Ok() const { return FDisplay != nullptr; }

  bool Viewable(unsigned long Window);
  // The window's pixels from (0, 0) as 0xRRGGBB words, Width per row; empty when unreadable.
  std::vector<uint32_t> Read(unsigned long Window, int Width, int Height);
  // Moves the pointer to a point of the window, or of the screen.
  void MovePointer(unsigned long Window, int X, int Y);
  void MovePointerOnScreen(int X, int Y);
  void ClickLeft();
  void ClickRight();
  void PressLeft();
  void ReleaseLeft();
  // Where the window's (0, 0) lies on the screen; false when the window is unknown.
  bool ScreenPosition(unsigned long Window, int& X, int& Y);
  // The decorations that the window's _MOTIF_WM_HINTS ask of the window manager (0: none), or
  // -1 when the window asks nothing about them (the window manager's default: all).
  long MotifDecorations(unsigned long Window);
  // Presses and releases the key of an X key name ("Return", "a", "F5").
  void PressKey(const std::string& Name);
  // Presses the keys in order and releases them in reverse: a chord ({"Shift_L", "F10"}).
  void PressKeys(const std::vector<std::string>& Names);
  // A shown override-redirect top-level window (a popup menu) over the screen point, or 0; its
  // place and size on the screen in Bounds (left, top, width, height).
  unsigned long FindPopupAt(int X, int Y, int Bounds[4] = nullptr);
  // What a window manager sends when the window's close box is clicked.
  void SendCloseRequest(unsigned long Window);
  // A shown top-level window that stands over Owner (a dialog), or 0; its title in Title.
  unsigned long FindTransient(unsigned long Owner, std::string* Title = nullptr);
  int ScreenWidth();
  int ScreenHeight();
  // A shown top-level window of process Pid (_NET_WM_PID) that stands over no other window, or 0.
  unsigned long FindProcessWindow(int Pid);
  // The window's title (_NET_WM_NAME in UTF-8, else WM_NAME); empty when it has none.
  std::string Title(unsigned long Window);
  // The window's size; false when the window is unknown.
  bool Size(unsigned long Window, int& Width, int& Height);
  // Whether the keyboard focus is on the window or inside it.
  bool HasFocus(unsigned long Window);
  // Takes the keyboard focus from every window (it follows the pointer over the root again).
  void ClearFocus();

 private:
  // The first shown top-level window for which Match holds, or 0.
  unsigned long FindTopLevel(const std::function<bool(unsigned long)>& Match);

  void* FDisplay;
};
