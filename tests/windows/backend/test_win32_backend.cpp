// The Windows backend on a real display (Wine and its X11 driver on the test display): what a
// form paints reaches the screen, real pointer and key input reaches the controls, timers and
// synchronised calls run from the message loop (a message box's and a dialog's too), message
// boxes and the save dialog answer as the user answers them, and at twice the density the window
// shows the form at twice its size. The screen is read back through GDI; input goes through
// SendInput, as the user's does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend/win32/Win32Backend.h"
#include "platform/forms/Buttons.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"
#include "platform/rtl/Synchronize.h"
#include "tests/support/Pump.h"
#include "tests/support/RateMenu.h"
#include "tests/support/Services.h"

// After the forms' headers, whose constants carry the values of its macros.
#include "platform/rtl/WinApi.h"

#include <commctrl.h>

namespace {

// Fills itself with one colour and records the mouse presses and clicks it gets.
class TSwatch : public TGraphicControl {
 public:
  TSwatch(TWinControl* Parent, TRect Bounds, TColor Fill, std::vector<std::string>& Log)
      : TGraphicControl(Parent), FFill(Fill) {
    SetParent(Parent);
    SetBoundsRect(Bounds);
    OnMouseDown = [&Log](TComponent*, TMouseButton b, TShiftState s, int x, int y) {
      Log.push_back(std::string(b == mbRight ? "rdown " : "down ") + std::to_string(x) + "," +
                    std::to_string(y) + (s.Contains(ssLeft) ? " left" : "") +
                    (s.Contains(ssRight) ? " right" : "") + (s.Contains(ssShift) ? " shift" : "") +
                    (s.Contains(ssDouble) ? " double" : ""));
    };
    OnMouseUp = [&Log](TComponent*, TMouseButton b, TShiftState, int x, int y) {
      Log.push_back(std::string(b == mbRight ? "rup " : "up ") + std::to_string(x) + "," +
                    std::to_string(y));
    };
    OnClick = [&Log](TComponent*) { Log.push_back("click"); };
  }

 protected:
  void Paint() override {
    Canvas().Brush().SetColor(FFill);
    Canvas().FillRect(ClientRect());
  }

 private:
  TColor FFill;
};

// ---- the screen and input, as a user would see and give them ----

struct TScreenDC {
  HDC DC = GetDC(nullptr);
  ~TScreenDC() { ReleaseDC(nullptr, DC); }
};
struct TMemoryDC {
  HDC DC;
  explicit TMemoryDC(HDC Like) : DC(CreateCompatibleDC(Like)) {}
  ~TMemoryDC() { DeleteDC(DC); }
};
struct TBitmapHandle {
  HBITMAP Bitmap;
  ~TBitmapHandle() { DeleteObject(Bitmap); }
};

// The screen's pixels in a rectangle (screen device pixels), as 0xRRGGBB, row by row.
std::vector<uint32_t> ReadScreen(int Left, int Top, int Width, int Height) {
  const TScreenDC screen;
  const TMemoryDC memory(screen.DC);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = Width;
  info.bmiHeader.biHeight = -Height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const TBitmapHandle bitmap{CreateDIBSection(memory.DC, &info, DIB_RGB_COLORS, &bits, nullptr, 0)};
  if (bitmap.Bitmap == nullptr) return {};
  const HGDIOBJ old = SelectObject(memory.DC, bitmap.Bitmap);
  const bool ok = BitBlt(memory.DC, 0, 0, Width, Height, screen.DC, Left, Top, SRCCOPY) != FALSE;
  GdiFlush();
  std::vector<uint32_t> pixels;
  if (ok) {
    const auto* p = static_cast<const uint32_t*>(bits);
    pixels.assign(p, p + static_cast<size_t>(Width) * Height);
    for (uint32_t& v : pixels) v &= 0xFFFFFF;
  }
  SelectObject(memory.DC, old);
  return pixels;
}

POINT ClientOrigin(HWND Window) {
  POINT p{0, 0};
  ClientToScreen(Window, &p);
  return p;
}

void SendMouse(DWORD Flags) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = Flags;
  SendInput(1, &input, sizeof(INPUT));
}

void SendKey(WORD Key, bool Up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = Key;
  input.ki.dwFlags = Up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &input, sizeof(INPUT));
}

// The pointer to a point of a window's client area (device pixels).
void PointAt(HWND Window, int X, int Y) {
  const POINT o = ClientOrigin(Window);
  SetCursorPos(o.x + X, o.y + Y);
}

std::wstring WindowText(HWND Window) {
  wchar_t text[256] = {};
  GetWindowTextW(Window, text, 256);
  return text;
}

BOOL CALLBACK AddVisibleDialog(HWND Window, LPARAM Found) {
  wchar_t name[16] = {};
  GetClassNameW(Window, name, 16);
  if (std::wstring(name) == L"#32770" && IsWindowVisible(Window))
    reinterpret_cast<std::vector<HWND>*>(Found)->push_back(Window);
  return TRUE;
}

// The visible dialogs (class "#32770") of this thread.
std::vector<HWND> ThreadDialogs() {
  std::vector<HWND> found;
  EnumThreadWindows(GetCurrentThreadId(), AddVisibleDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

void Click(HWND Dialog, int ButtonId) {
  SendMessageW(GetDlgItem(Dialog, ButtonId), BM_CLICK, 0, 0);
}

std::string Utf8(const std::wstring& Text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, Text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(std::max(n, 1)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text.c_str(), -1, s.data(), n, nullptr, nullptr);
  s.pop_back();
  return s;
}

BOOL CALLBACK AddVisibleMenu(HWND Window, LPARAM Found) {
  wchar_t name[16] = {};
  GetClassNameW(Window, name, 16);
  if (std::wstring(name) == L"#32768" && IsWindowVisible(Window))
    reinterpret_cast<std::vector<HWND>*>(Found)->push_back(Window);
  return TRUE;
}

// The popup menus shown (class "#32768").
std::vector<HWND> VisibleMenus() {
  std::vector<HWND> found;
  EnumWindows(AddVisibleMenu, reinterpret_cast<LPARAM>(&found));
  return found;
}

class Win32BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_SERVICE(HaveDisplay(), NoDisplayReason);
    Application->Initialize();
    Backend = &InstallWin32Backend();
    Form = new TForm(Application);
    Form->SetBorderStyle(bsSingle);
    Form->SetBounds(40, 50, 200, 120);
    Form->SetColor(clWhite);
  }
  void TearDown() override { Application->DestroyComponents(); }

  HWND Window() const { return TWin32Backend::NativeWindow(*Form); }

  // The window's client pixels on the screen equal the form's framebuffer everywhere.
  bool ScreenShowsFramebuffer() {
    const TBitmap& fb = Form->Framebuffer();
    const POINT o = ClientOrigin(Window());
    const std::vector<uint32_t> screen = ReadScreen(o.x, o.y, fb.Width(), fb.Height());
    if (screen.empty()) return false;
    for (int y = 0; y < fb.Height(); ++y)
      for (int x = 0; x < fb.Width(); ++x)
        if (screen[static_cast<size_t>(y * fb.Width() + x)] != (fb.Pixel(x, y) & 0xFFFFFF))
          return false;
    return true;
  }

  uint32_t ScreenPixel(int X, int Y) {
    const POINT o = ClientOrigin(Window());
    const std::vector<uint32_t> p = ReadScreen(o.x + X, o.y + Y, 1, 1);
    return p.empty() ? ~0u : p[0];
  }

  void ShowAndWait() {
    Form->Show();
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(Window()) && ScreenShowsFramebuffer(); }));
  }

  TWin32Backend* Backend = nullptr;
  TForm* Form = nullptr;
  std::vector<std::string> Log;
};

TEST_F(Win32BackendTest, ShowsTheFramebufferAndRepaintsChanges) {
  auto* swatch = new TSwatch(Form, Rect(20, 30, 100, 70), clRed, Log);
  ShowAndWait();
  EXPECT_EQ(ScreenPixel(20, 30), 0xFF0000u);
  EXPECT_EQ(ScreenPixel(99, 69), 0xFF0000u);
  EXPECT_EQ(ScreenPixel(100, 69), 0xFFFFFFu);
  EXPECT_EQ(ScreenPixel(19, 30), 0xFFFFFFu);
  RECT client;
  GetClientRect(Window(), &client);
  EXPECT_EQ(client.right, 200);
  EXPECT_EQ(client.bottom, 120);
  EXPECT_EQ(ClientOrigin(Window()).x, 40);
  EXPECT_EQ(ClientOrigin(Window()).y, 50);

  // A change after the window is up reaches the screen too.
  swatch->SetLeft(120);
  ASSERT_TRUE(PumpUntil([&] { return ScreenPixel(20, 30) == 0xFFFFFFu; }));
  EXPECT_EQ(ScreenPixel(120, 30), 0xFF0000u);
  EXPECT_TRUE(ScreenShowsFramebuffer());
}

TEST_F(Win32BackendTest, RealClicksReachTheControlUnderThePointer) {
  new TSwatch(Form, Rect(20, 30, 100, 70), clRed, Log);
  new TSwatch(Form, Rect(110, 30, 190, 70), clBlue, Log);  // a neighbour that must not hear it
  ShowAndWait();
  PointAt(Window(), 60, 50);
  SendMouse(MOUSEEVENTF_LEFTDOWN);
  SendMouse(MOUSEEVENTF_LEFTUP);
  ASSERT_TRUE(PumpUntil([&] { return Log.size() >= 3; }));
  EXPECT_EQ(Log, (std::vector<std::string>{"down 40,20 left", "click", "up 40,20"}));

  // A second click at once is a double click: its press says so, a third one is plain again.
  Log.clear();
  for (int i = 0; i < 2; ++i) {
    SendMouse(MOUSEEVENTF_LEFTDOWN);
    SendMouse(MOUSEEVENTF_LEFTUP);
  }
  ASSERT_TRUE(PumpUntil([&] { return std::count(Log.begin(), Log.end(), "up 40,20") == 2; }));
  std::vector<std::string> downs;
  for (const std::string& entry : Log)
    if (entry.starts_with("down")) downs.push_back(entry);
  EXPECT_EQ(downs, (std::vector<std::string>{"down 40,20 left double", "down 40,20 left"}));

  // The right button, with Shift held.
  Log.clear();
  PointAt(Window(), 30, 40);
  SendKey(VK_SHIFT, false);
  SendMouse(MOUSEEVENTF_RIGHTDOWN);
  SendMouse(MOUSEEVENTF_RIGHTUP);
  SendKey(VK_SHIFT, true);
  ASSERT_TRUE(PumpUntil([&] { return Log.size() >= 2; })) << ::testing::PrintToString(Log);
  EXPECT_EQ(Log, (std::vector<std::string>{"rdown 10,10 right shift", "rup 10,10"}));

  // A press that the pointer takes out of the window still ends with its release, where it
  // happened, in the control's coordinates; released outside, it is no click.
  Log.clear();
  PointAt(Window(), 60, 50);
  SendMouse(MOUSEEVENTF_LEFTDOWN);
  // The pointer leaves once the press is handled (as a hand is slower than the queue).
  ASSERT_TRUE(PumpUntil([&] { return Log.size() >= 1; }));
  EXPECT_EQ(GetCapture(), Window());
  PointAt(Window(), 300, -20);
  SendMouse(MOUSEEVENTF_LEFTUP);
  ASSERT_TRUE(PumpUntil([&] { return Log.size() >= 2; })) << ::testing::PrintToString(Log);
  EXPECT_EQ(Log, (std::vector<std::string>{"down 40,20 left", "up 280,-50"}));
}

TEST_F(Win32BackendTest, KeysReachTheForm) {
  std::vector<uint16_t> keys;
  Form->OnKeyDown = [&](TComponent*, uint16_t& Key, TShiftState) { keys.push_back(Key); };
  ShowAndWait();
  SetForegroundWindow(Window());
  ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == Window(); }));
  for (WORD key : {WORD{VK_RETURN}, WORD{'A'}, WORD{VK_F5}}) {
    SendKey(key, false);
    SendKey(key, true);
  }
  ASSERT_TRUE(PumpUntil([&] { return keys.size() >= 3; }));
  EXPECT_EQ(keys, (std::vector<uint16_t>{VK_RETURN, 'A', VK_F5}));
}

// Without the pointer: Tab and Shift+Tab move the focus over the push buttons, Space presses
// the focused one, and the form previews a shortcut before the focused control hears of it.
TEST_F(Win32BackendTest, TheKeyboardMovesTheFocusAndPressesButtons) {
  std::vector<std::string> pressed;
  std::vector<TdxButton*> buttons;
  for (int i = 0; i < 3; ++i) {
    auto* b = new TdxButton(Form);
    b->SetName("Button" + std::to_string(i));
    b->SetParent(Form);
    b->SetBounds(10 + 60 * i, 10, 50, 24);
    b->OnClick = [&pressed, b](TComponent*) { pressed.push_back(b->Name()); };
    buttons.push_back(b);
  }
  buttons[1]->SetEnabled(false);
  Form->SetKeyPreview(true);
  Form->OnKeyDown = [&](TComponent*, uint16_t& Key, TShiftState Shift) {
    if (Key == 'R' && Shift.Contains(ssCtrl)) {
      pressed.push_back("ctrl+r");
      Key = 0;
    }
  };
  ShowAndWait();
  SetForegroundWindow(Window());
  ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == Window(); }));
  auto press = [](std::initializer_list<WORD> Keys) {
    for (WORD k : Keys) SendKey(k, false);
    for (auto k = std::rbegin(Keys); k != std::rend(Keys); ++k) SendKey(*k, true);
  };
  press({VK_TAB});
  ASSERT_TRUE(PumpUntil([&] { return Form->ActiveControl() == buttons[0]; }));
  press({VK_TAB});  // past the disabled one
  ASSERT_TRUE(PumpUntil([&] { return Form->ActiveControl() == buttons[2]; }));
  press({VK_SPACE});
  ASSERT_TRUE(PumpUntil([&] { return pressed.size() == 1; }));
  press({VK_SHIFT, VK_TAB});
  ASSERT_TRUE(PumpUntil([&] { return Form->ActiveControl() == buttons[0]; }));
  press({VK_RETURN});
  press({VK_CONTROL, 'R'});
  ASSERT_TRUE(PumpUntil([&] { return pressed.size() == 3; }));
  EXPECT_EQ(pressed, (std::vector<std::string>{"Button2", "Button0", "ctrl+r"}));
  // The focus ring shows on the screen as the framebuffer has it.
  EXPECT_TRUE(PumpUntil([&] { return ScreenShowsFramebuffer(); }));
}

BOOL CALLBACK AddTooltip(HWND Window, LPARAM Found) {
  wchar_t name[32] = {};
  GetClassNameW(Window, name, 32);
  if (std::wstring(name) == TOOLTIPS_CLASSW)
    reinterpret_cast<std::vector<HWND>*>(Found)->push_back(Window);
  return TRUE;
}

// The tooltip window that a form's window owns, or null.
HWND TooltipOf(HWND Owner) {
  std::vector<HWND> found;
  EnumWindows(AddTooltip, reinterpret_cast<LPARAM>(&found));
  for (HWND tip : found)
    if (GetWindow(tip, GW_OWNER) == Owner) return tip;
  return nullptr;
}

// The text of a tooltip's one tool.
std::string TooltipText(HWND Tip, HWND Owner) {
  wchar_t text[256] = {};
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = Owner;
  tool.uId = 1;
  tool.lpszText = text;
  SendMessageW(Tip, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool));
  return Utf8(text);
}

// Resting the pointer on a control with a hint shows the system's tooltip with that hint; on
// another control its hint; where no control has one, no tooltip.
TEST_F(Win32BackendTest, HintsShowAsTheSystemsTooltips) {
  auto* record = new TSwatch(Form, Rect(20, 30, 100, 70), clRed, Log);
  record->SetHint("开始录音 (Ctrl+R)");
  record->SetShowHint(true);
  auto* stop = new TSwatch(Form, Rect(110, 30, 190, 70), clBlue, Log);
  stop->SetHint("停止录音");
  stop->SetShowHint(true);
  ShowAndWait();
  const HWND tip = TooltipOf(Window());
  ASSERT_NE(tip, nullptr);
  // The pointer comes to rest there (a move of a pixel makes sure a move reaches the window);
  // the tooltip counts its delay from the last move.
  auto rest_at = [&](int X, int Y) {
    PointAt(Window(), X - 1, Y);
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = 1;
    input.mi.dwFlags = MOUSEEVENTF_MOVE;
    SendInput(1, &input, sizeof(INPUT));
  };
  auto shows = [&](const std::string& Text) {
    return PumpUntil([&] { return IsWindowVisible(tip) && TooltipText(tip, Window()) == Text; });
  };
  rest_at(60, 50);
  EXPECT_TRUE(shows("开始录音 (Ctrl+R)")) << TooltipText(tip, Window());
  rest_at(150, 50);
  EXPECT_TRUE(shows("停止录音")) << TooltipText(tip, Window());
  rest_at(10, 100);  // the form has no hint
  EXPECT_TRUE(
      PumpUntil([&] { return !IsWindowVisible(tip) && TooltipText(tip, Window()).empty(); }));
}

TEST_F(Win32BackendTest, TimersTickFromTheMessageLoop) {
  auto* timer = new TTimer(Form);
  int ticks = 0;
  timer->OnTimer = [&](TComponent*) {
    EXPECT_TRUE(IsMainThread());
    if (++ticks == 3) timer->SetEnabled(false);  // stopping itself inside its tick
  };
  timer->SetInterval(10);
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
  // Stopped: no tick follows, however long the loop runs.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  PumpUntil([&] { return std::chrono::steady_clock::now() > until; });
  EXPECT_EQ(ticks, 3);
}

TEST_F(Win32BackendTest, SynchronizeIsServedWhileTheLoopWaits) {
  bool ran = false, on_main = false;
  std::thread worker([&] {
    Synchronize([&] {
      on_main = IsMainThread();
      ran = true;
    });
  });
  // Each wait is far longer than the test may take: only the wake-up can end it in time.
  const auto start = std::chrono::steady_clock::now();
  while (!ran && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
    Backend->WaitForEvents(60000);
  worker.join();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(on_main);
}

TEST_F(Win32BackendTest, TheCloseBoxAsksTheForm) {
  bool allow = false;
  int queries = 0;
  Form->OnCloseQuery = [&](TComponent*, bool& CanClose) {
    ++queries;
    CanClose = allow;
  };
  ShowAndWait();
  PostMessageW(Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
  ASSERT_TRUE(PumpUntil([&] { return queries == 1; }));
  EXPECT_TRUE(Form->Visible());
  EXPECT_TRUE(IsWindowVisible(Window()));

  allow = true;
  PostMessageW(Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
  ASSERT_TRUE(PumpUntil([&] { return queries == 2 && !IsWindowVisible(Window()); }));
  EXPECT_FALSE(Form->Visible());
}

// While a message box waits for its answer, timers tick, synchronised calls are served and the
// form repaints; the box is the form's, with its text and caption, and answers with the button
// pressed.
TEST_F(Win32BackendTest, MessageBoxesKeepTheLoopRunningAndAnswer) {
  auto* swatch = new TSwatch(Form, Rect(20, 30, 100, 70), clRed, Log);
  ShowAndWait();
  bool ran = false, started = false, repainted = false;
  std::thread worker;
  std::wstring caption, text;
  HWND owner = nullptr;
  int button = IDNO;
  auto* timer = new TTimer(Form);
  timer->SetInterval(20);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  timer->OnTimer = [&](TComponent*) {
    if (!started) {
      worker = std::thread([&] { Synchronize([&] { ran = true; }); });
      swatch->SetLeft(120);
    }
    started = true;
    repainted = repainted || ScreenPixel(20, 30) == 0xFFFFFFu;
    const std::vector<HWND> boxes = ThreadDialogs();
    if (boxes.empty()) return;
    const bool late = std::chrono::steady_clock::now() > deadline;  // fail, but do not hang
    if ((!ran || !repainted) && !late) return;
    caption = WindowText(boxes.front());
    owner = GetWindow(boxes.front(), GW_OWNER);
    text = WindowText(GetDlgItem(boxes.front(), 0xFFFF));  // the box's static text
    Click(boxes.front(), button);
  };
  EXPECT_EQ(Backend->MessageBox(Form, "替换它吗?", "录音", MB_YESNO | MB_ICONQUESTION), IDNO);
  worker.join();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(repainted);
  EXPECT_EQ(Utf8(caption), "录音");
  EXPECT_EQ(owner, Window());

  button = IDYES;
  EXPECT_EQ(Backend->MessageBox(Form, "Replace it?", "Recording", MB_YESNO), IDYES);
  EXPECT_EQ(Utf8(caption), "Recording");
  button = IDCANCEL;
  EXPECT_EQ(Backend->MessageBox(nullptr, "Go on?", "Recording", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(owner, nullptr);
}

// The save dialog: its title, the proposed name in the proposed folder, the name the user
// confirms (the default extension added by the dialog) back in UTF-8, and the question before an
// existing file is replaced.
TEST_F(Win32BackendTest, TheSaveDialogReturnsTheConfirmedName) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / L"录音 test";
  fs::create_directories(folder);
  std::ofstream(folder / L"旧.mp3") << "x";
  ShowAndWait();

  auto* dialog = new TSaveDialog(Form);
  dialog->SetTitle("保存录音");
  dialog->SetFilter("MP3 files (*.mp3)|*.mp3|All files (*.*)|*.*");
  dialog->SetDefaultExt("mp3");
  dialog->SetInitialDir(Utf8(folder.wstring()));
  dialog->SetFileName("take");
  dialog->SetOptions({ofOverwritePrompt, ofHideReadOnly, ofEnableSizing});

  // What the user types into the name field, and how they answer the question that may follow.
  std::wstring typed = L"新";
  bool cancel = false, asked = false, answered = false;
  std::wstring proposed, title;
  auto* timer = new TTimer(Form);
  timer->SetInterval(50);
  timer->OnTimer = [&](TComponent*) {
    HWND top = nullptr;
    for (const HWND d : ThreadDialogs()) {
      if (GetDlgItem(d, IDYES) != nullptr) {  // the overwrite question
        asked = true;
        Click(d, IDYES);
        return;
      }
      top = d;
    }
    if (top == nullptr) return;
    if (answered) return;
    title = WindowText(top);
    // The name field: the edit box of a combo box, or an edit box, per the dialog's layout.
    HWND name = GetDlgItem(top, 0x47C /* cmb13 */);
    if (name == nullptr) name = GetDlgItem(top, 0x480 /* edt1 */);
    if (name == nullptr) return;
    proposed = WindowText(name);
    SetWindowTextW(name, typed.c_str());
    answered = true;
    PostMessageW(top, WM_COMMAND, cancel ? IDCANCEL : IDOK, 0);
  };
  ASSERT_TRUE(Backend->ExecuteSaveDialog(*dialog, Form));
  EXPECT_EQ(Utf8(title), "保存录音");
  EXPECT_EQ(Utf8(proposed), "take");
  EXPECT_FALSE(asked);
  EXPECT_EQ(dialog->FileName(), Utf8((folder / L"新.mp3").wstring()));

  // An existing file: the question comes first, and Yes confirms the name.
  typed = L"旧";
  answered = false;
  ASSERT_TRUE(Backend->ExecuteSaveDialog(*dialog, Form));
  EXPECT_TRUE(asked);
  EXPECT_EQ(dialog->FileName(), Utf8((folder / L"旧.mp3").wstring()));

  // Cancelled: false, the name as it was.
  cancel = true;
  answered = false;
  EXPECT_FALSE(Backend->ExecuteSaveDialog(*dialog, Form));
  EXPECT_EQ(dialog->FileName(), Utf8((folder / L"旧.mp3").wstring()));
  fs::remove_all(folder);
}

// A press that starts a move: the window follows the pointer until the release, the form hears
// its new place and nothing of the press's end.
TEST_F(Win32BackendTest, AMoveByThePointerFollowsItUntilTheRelease) {
  auto* swatch = new TSwatch(Form, Rect(20, 30, 100, 70), clRed, Log);
  swatch->OnMouseDown = [&](TComponent*, TMouseButton, TShiftState, int X, int Y) {
    Log.push_back("down");
    EXPECT_TRUE(Form->BeginMoveDrag(mbLeft, {Form->Left() + 20 + X, Form->Top() + 30 + Y}));
  };
  ShowAndWait();
  PointAt(Window(), 60, 50);
  SendMouse(MOUSEEVENTF_LEFTDOWN);
  ASSERT_TRUE(PumpUntil([&] { return !Log.empty(); }));
  PointAt(Window(), 90, 70);
  ASSERT_TRUE(PumpUntil([&] { return Form->Left() == 70 && Form->Top() == 70; }))
      << Form->Left() << "," << Form->Top();
  EXPECT_EQ(ClientOrigin(Window()).x, 70);
  EXPECT_EQ(ClientOrigin(Window()).y, 70);
  SendMouse(MOUSEEVENTF_LEFTUP);
  ASSERT_TRUE(PumpUntil([&] { return GetCapture() == nullptr; }));
  // Released: the window stays where it is when the pointer moves on.
  PointAt(Window(), 150, 100);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  PumpUntil([&] { return std::chrono::steady_clock::now() > until; });
  EXPECT_EQ(Form->Left(), 70);
  EXPECT_EQ(Log, (std::vector<std::string>{"down"}));
}

// The pointer's shape over a control: a standard one, and one of the program's own pictures
// with its hot spot.
TEST_F(Win32BackendTest, ThePointerTakesTheControlsCursor) {
  auto* hand = new TSwatch(Form, Rect(0, 0, 100, 120), clRed, Log);
  auto* own = new TSwatch(Form, Rect(100, 0, 200, 120), clBlue, Log);
  auto image = std::make_shared<TCursorImage>();
  image->Image.Width = 16;
  image->Image.Height = 16;
  image->Image.Pixels.assign(256, 0xFF000000u);
  image->HotX = 3;
  image->HotY = 4;
  Screen->SetCursors(1, image);
  hand->SetCursor(crHandPoint);
  own->SetCursor(1);
  ShowAndWait();
  PointAt(Window(), 50, 60);
  ASSERT_TRUE(PumpUntil([&] { return GetCursor() == LoadCursorW(nullptr, IDC_HAND); }));
  PointAt(Window(), 150, 60);
  ICONINFO info{};
  ASSERT_TRUE(PumpUntil([&] {
    const HCURSOR c = GetCursor();
    return c != nullptr && c != LoadCursorW(nullptr, IDC_HAND) && GetIconInfo(c, &info);
  }));
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  EXPECT_EQ(info.xHotspot, 3u);
  EXPECT_EQ(info.yHotspot, 4u);
  Screen->SetCursors(1, nullptr);
}

// A borderless form is a bare popup, the others have a title bar; the client area is the form's
// size whatever the frame, also after a form changes its style between two showings.
TEST_F(Win32BackendTest, TheBorderStyleChoosesTheFrame) {
  const struct {
    TFormBorderStyle Style;
    bool Caption;
  } cases[] = {{bsNone, false},      {bsSingle, true},      {bsSizeable, true}, {bsDialog, true},
               {bsToolWindow, true}, {bsSizeToolWin, true}, {bsNone, false}};
  for (const auto& c : cases) {
    Form->Hide();
    Form->SetBorderStyle(c.Style);
    Form->Show();
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(Window()) != FALSE; }));
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(Window(), GWL_STYLE));
    EXPECT_EQ((style & WS_CAPTION) == WS_CAPTION, c.Caption) << c.Style;
    EXPECT_EQ((style & WS_POPUP) != 0, !c.Caption) << c.Style;
    RECT client;
    GetClientRect(Window(), &client);
    EXPECT_EQ(client.right, 200) << c.Style;
    EXPECT_EQ(client.bottom, 120) << c.Style;
    EXPECT_EQ(ClientOrigin(Window()).x, 40) << c.Style;
    EXPECT_EQ(ClientOrigin(Window()).y, 50) << c.Style;
  }
}

// ---- menus ----

// The menu rebuilt at each opening: TRateMenu (Menu, Openings, Rate, Clicks).
class Win32MenuTest : public Win32BackendTest, protected TRateMenu {
 protected:
  void SetUp() override {
    Win32BackendTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Attach(Form, /*WithDisabledItem=*/true);
    // While the menu runs its own loop, the timer answers it as a user would, once per
    // opening.
    Answer = new TTimer(Form);
    Answer->SetInterval(50);
    Answer->OnTimer = [this](TComponent*) {
      const std::vector<HWND> menus = VisibleMenus();
      if (menus.empty() || Answered == Openings) return;
      Answered = Openings;
      MenusSeen = static_cast<int>(menus.size());
      GetWindowRect(menus.front(), &MenuRect);
      for (WORD key : Keys) {
        SendKey(key, false);
        SendKey(key, true);
      }
    };
  }

  TTimer* Answer = nullptr;
  int Answered = 0, MenusSeen = 0;
  RECT MenuRect{};
  std::vector<WORD> Keys;
};

// A right click over a control: the control gets the press and the release, then the menu opens
// at the pointer, once; the keyboard chooses the second item and its Click runs after the menu
// has closed.
TEST_F(Win32MenuTest, ARightClickOpensTheMenuAndTheKeyboardChooses) {
  new TSwatch(Form, Rect(20, 30, 100, 70), clRed, Log);
  ShowAndWait();
  Keys = {VK_DOWN, VK_DOWN, VK_RETURN};
  PointAt(Window(), 60, 50);
  SendMouse(MOUSEEVENTF_RIGHTDOWN);
  SendMouse(MOUSEEVENTF_RIGHTUP);
  ASSERT_TRUE(PumpUntil([&] { return !Clicks.empty(); })) << Openings;
  EXPECT_EQ(Clicks, std::vector<std::string>{"192 kbit/s"});
  EXPECT_EQ(Openings, 1);
  EXPECT_EQ(MenusSeen, 1);
  const POINT o = ClientOrigin(Window());
  EXPECT_NEAR(MenuRect.left, o.x + 60, 4);
  EXPECT_NEAR(MenuRect.top, o.y + 50, 4);
  EXPECT_EQ(Log, (std::vector<std::string>{"rdown 40,20 right", "rup 40,20"}));
  EXPECT_TRUE(VisibleMenus().empty());
  // No second opening follows from the same click.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  PumpUntil([&] { return std::chrono::steady_clock::now() > until; });
  EXPECT_EQ(Openings, 1);

  // The disabled item (the last, which Up reaches first) cannot be chosen.
  Keys = {VK_UP, VK_RETURN, VK_ESCAPE};
  SendMouse(MOUSEEVENTF_RIGHTDOWN);
  SendMouse(MOUSEEVENTF_RIGHTUP);
  ASSERT_TRUE(PumpUntil([&] { return Answered == 2 && VisibleMenus().empty(); })) << Openings;
  const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  PumpUntil([&] { return std::chrono::steady_clock::now() > later; });
  EXPECT_EQ(Clicks, std::vector<std::string>{"192 kbit/s"});
  EXPECT_EQ(Openings, 2);
}

// The menu key and Shift+F10 open the menu, once each; Escape closes it without a click.
TEST_F(Win32MenuTest, TheMenuKeysOpenIt) {
  ShowAndWait();
  SetForegroundWindow(Window());
  ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == Window(); }));
  Keys = {VK_ESCAPE};
  SendKey(VK_APPS, false);
  SendKey(VK_APPS, true);
  ASSERT_TRUE(PumpUntil([&] { return Answered == 1 && VisibleMenus().empty(); }));
  const POINT o = ClientOrigin(Window());
  EXPECT_NEAR(MenuRect.left, o.x, 4);  // nothing has the focus: at the form's top left
  EXPECT_NEAR(MenuRect.top, o.y, 4);

  Keys = {VK_DOWN, VK_RETURN};
  SendKey(VK_SHIFT, false);
  SendKey(VK_F10, false);
  SendKey(VK_F10, true);
  SendKey(VK_SHIFT, true);
  ASSERT_TRUE(PumpUntil([&] { return !Clicks.empty(); }));
  EXPECT_EQ(Clicks, std::vector<std::string>{"128 kbit/s"});
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  PumpUntil([&] { return std::chrono::steady_clock::now() > until; });
  EXPECT_EQ(Openings, 2);
  EXPECT_TRUE(VisibleMenus().empty());
}

// The folder chooser: its title, the folder it starts in, that folder back on OK; cancelled, the
// folder as it was.
TEST_F(Win32BackendTest, TheFolderChooserAnswers) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / L"录音 folder";
  fs::create_directories(folder);
  ShowAndWait();
  int button = IDOK;
  std::wstring title;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto* timer = new TTimer(Form);
  timer->SetInterval(100);
  timer->OnTimer = [&](TComponent*) {
    const std::vector<HWND> dialogs = ThreadDialogs();
    if (dialogs.empty()) return;
    title = WindowText(dialogs.front());
    // The folder typed into the name field (edt1... of the dialog's layout), as a user may.
    if (button == IDOK)
      SetWindowTextW(GetDlgItem(dialogs.front(), 0x480), folder.wstring().c_str());
    const bool late = std::chrono::steady_clock::now() > deadline;  // fail, but do not hang
    PostMessageW(dialogs.front(), WM_COMMAND, static_cast<WPARAM>(late ? IDCANCEL : button), 0);
  };
  std::string chosen = Utf8(folder.wstring());
  ASSERT_TRUE(Backend->SelectFolder(Form, "选择文件夹", chosen));
  EXPECT_EQ(Utf8(title), "选择文件夹");
  EXPECT_EQ(fs::path(std::u8string(chosen.begin(), chosen.end())), folder);

  button = IDCANCEL;
  chosen = "C:\\\\nowhere";
  EXPECT_FALSE(Backend->SelectFolder(Form, "选择文件夹", chosen));
  EXPECT_EQ(chosen, "C:\\\\nowhere");
  fs::remove_all(folder);
}

TEST_F(Win32BackendTest, OpeningAFolderThatIsNoneFails) {
  EXPECT_FALSE(Backend->OpenFolder("C:\\\\no such folder"));
  const std::filesystem::path file = std::filesystem::temp_directory_path() / L"录音.txt";
  std::ofstream(file) << "x";
  EXPECT_FALSE(Backend->OpenFolder(Utf8(file.wstring())));
  std::filesystem::remove(file);
}

// A later start of the program (a second claim of the same id) finds the running instance by
// its mutex, whatever folder its files are in, and asks it to come forward: the running one
// brings its form back from the taskbar and to the front from its message loop, not inside the
// later claim. Another id with the same lock file is refused by the lock. Once released, the
// next claim is the running instance.
TEST_F(Win32BackendTest, ALaterStartBringsTheRunningInstanceForward) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / L"录音 instance";
  fs::create_directories(folder);
  const std::string lock = Utf8((folder / L"work.lock").wstring());
  const std::string otherLock = Utf8((folder / L"other.lock").wstring());
  const std::string id = "example.org.Program-" + std::to_string(GetCurrentProcessId());
  ShowAndWait();
  int asked = 0;
  std::unique_ptr<TInstanceClaim> running = Backend->ClaimInstance({id, lock}, [&] {
    ++asked;
    Form->BringToFront();
  });
  ASSERT_NE(running, nullptr);
  ShowWindow(Window(), SW_MINIMIZE);
  ASSERT_TRUE(PumpUntil([&] { return IsIconic(Window()) != 0; }));

  EXPECT_EQ(Backend->ClaimInstance({id, otherLock}, nullptr), nullptr);
  EXPECT_EQ(asked, 0) << "asked inside the later claim";
  EXPECT_TRUE(PumpUntil([&] { return asked == 1 && !IsIconic(Window()); }))
      << "asked " << asked << " times";
  EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == Window(); }));

  EXPECT_EQ(Backend->ClaimInstance({id + ".Other", lock}, nullptr), nullptr);
  running.reset();
  EXPECT_NE(Backend->ClaimInstance({id, lock}, nullptr), nullptr);
  fs::remove_all(folder);
}

TEST_F(Win32BackendTest, ScreenSizeIsThePrimaryMonitors) {
  const TSize size = Backend->ScreenSize();
  EXPECT_EQ(size.cx, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(size.cy, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_GT(size.cx, 0);
}

// ---- twice the density ----

// The prefix's screen density (Wine reads it when a process starts), set for as long as this
// lives and then put back as it was.
class TScreenDensity {
 public:
  explicit TScreenDensity(DWORD Dpi) {
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                    KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &FKey, nullptr);
    DWORD size = sizeof(FOld);
    FHadOld = RegQueryValueExW(FKey, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&FOld),
                               &size) == ERROR_SUCCESS;
    RegSetValueExW(FKey, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&Dpi),
                   sizeof(Dpi));
  }
  TScreenDensity(const TScreenDensity&) = delete;
  TScreenDensity& operator=(const TScreenDensity&) = delete;
  ~TScreenDensity() {
    if (FHadOld)
      RegSetValueExW(FKey, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&FOld),
                     sizeof(FOld));
    else
      RegDeleteValueW(FKey, L"LogPixels");
    RegCloseKey(FKey);
  }

 private:
  HKEY FKey = nullptr;
  DWORD FOld = 0;
  bool FHadOld = false;
};

struct TProcess {
  PROCESS_INFORMATION Info{};
  ~TProcess() {
    if (Info.hProcess != nullptr) CloseHandle(Info.hProcess);
    if (Info.hThread != nullptr) CloseHandle(Info.hThread);
  }
};

constexpr char DensityChild[] = "RECORDER_DENSITY_CHILD";

// Runs in a process of its own that starts at 192 dots per inch (see the test below).
class Win32BackendAtTwiceTheDensity : public Win32BackendTest {
 public:
  void TestBody() override {
    ASSERT_EQ(Form->Scale(), 2);
    auto* swatch = new TSwatch(Form, Rect(20, 30, 100, 70), clRed, Log);
    ShowAndWait();
    // The window is twice the form's size, at twice its place; the framebuffer is shown at
    // device pixels (ShowAndWait compared all of them).
    RECT client;
    GetClientRect(Window(), &client);
    EXPECT_EQ(client.right, 400);
    EXPECT_EQ(client.bottom, 240);
    EXPECT_EQ(ClientOrigin(Window()).x, 80);
    EXPECT_EQ(ClientOrigin(Window()).y, 100);
    EXPECT_EQ(ScreenPixel(40, 60), 0xFF0000u);
    EXPECT_EQ(ScreenPixel(199, 139), 0xFF0000u);
    EXPECT_EQ(ScreenPixel(200, 139), 0xFFFFFFu);
    // The screen in form pixels.
    EXPECT_EQ(Backend->ScreenSize().cx, GetSystemMetrics(SM_CXSCREEN) / 2);
    EXPECT_EQ(Backend->ScreenSize().cy, GetSystemMetrics(SM_CYSCREEN) / 2);

    // Input in form pixels: device pixel (121, 81) is form pixel (60, 40).
    PointAt(Window(), 121, 81);
    SendMouse(MOUSEEVENTF_LEFTDOWN);
    SendMouse(MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(PumpUntil([&] { return Log.size() >= 3; }));
    EXPECT_EQ(Log, (std::vector<std::string>{"down 40,10 left", "click", "up 40,10"}));

    // A move reports the place in form pixels.
    SetWindowPos(Window(), nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    const POINT o = ClientOrigin(Window());
    EXPECT_EQ(Form->Left(), o.x / 2);
    EXPECT_EQ(Form->Top(), o.y / 2);
    (void)swatch;
  }
};

TEST(Win32BackendDensity, AtTwiceTheDensityTheFormIsShownAtTwiceItsSize) {
  REQUIRE_SERVICE(HaveDisplay(), NoDisplayReason);
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(exe) + L"\"";
  SetEnvironmentVariableA(DensityChild, "1");
  int exit_code = -1;
  {
    const TScreenDensity density(192);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    TProcess child;
    ASSERT_TRUE(CreateProcessW(exe, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &child.Info));
    ASSERT_EQ(WaitForSingleObject(child.Info.hProcess, 120000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(child.Info.hProcess, &code);
    exit_code = static_cast<int>(code);
  }
  SetEnvironmentVariableA(DensityChild, nullptr);
  EXPECT_EQ(exit_code, 0) << "the test at twice the density failed (its output is above)";
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The child of the density test runs only the test at twice the density.
  if (std::getenv(DensityChild) != nullptr) {
    ::testing::RegisterTest(
        "Win32BackendAtTwiceTheDensity", "InItsOwnProcess", nullptr, nullptr, __FILE__, __LINE__,
        []() -> Win32BackendTest* { return new Win32BackendAtTwiceTheDensity; });
    GTEST_FLAG_SET(filter, "Win32BackendAtTwiceTheDensity.*");
  }
  return RUN_ALL_TESTS();
}
