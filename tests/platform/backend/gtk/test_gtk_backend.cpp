// The GTK backend on a real display: what a form paints reaches the screen, real pointer and key
// input reaches the controls, timers and synchronised calls run from the main loop, and the
// close box asks the form. The screen is read back and input injected through X11.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend/gtk/GtkBackend.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"
#include "platform/rtl/Synchronize.h"
#include "tests/support/Pump.h"
#include "tests/support/RateMenu.h"
#include "tests/support/Services.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Wait.h"
#include "tests/support/XDisplay.h"

namespace {

// Fills itself with one colour and records the mouse presses and clicks it gets.
class TSwatch : public TGraphicControl {
 public:
  TSwatch(TWinControl* Parent, TRect Bounds, TColor Fill, std::vector<std::string>& Log)
      : TGraphicControl(Parent), FFill(Fill) {
    SetParent(Parent);
    SetBoundsRect(Bounds);
    OnMouseDown = [&Log](TComponent*, TMouseButton, TShiftState s, int x, int y) {
      Log.push_back("down " + std::to_string(x) + "," + std::to_string(y) +
                    (s.Contains(ssLeft) ? " left" : "") + (s.Contains(ssDouble) ? " double" : ""));
    };
    OnMouseUp = [&Log](TComponent*, TMouseButton, TShiftState, int x, int y) {
      Log.push_back("up " + std::to_string(x) + "," + std::to_string(y));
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

class GtkBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_SERVICE(HaveDisplay(), NoDisplayReason);
    setenv("GDK_BACKEND", "x11", 1);  // the tests read the screen through X11
    setenv("NO_AT_BRIDGE", "1", 1);   // no accessibility bus in the tests
    Application->Initialize();
    Backend = &InstallGtkBackend();
    X = std::make_unique<TXDisplay>();
    ASSERT_TRUE(X->Ok());
    Form = new TForm(Application);
    Form->SetBorderStyle(bsSingle);
    Form->SetBounds(40, 50, 200, 120);
    Form->SetColor(clWhite);
  }
  void TearDown() override { Application->DestroyComponents(); }

  unsigned long Xid() { return Backend->NativeWindow(*Form); }

  // The window's pixels equal the form's framebuffer everywhere.
  bool ScreenShowsFramebuffer() {
    const TBitmap& fb = Form->Framebuffer();
    const std::vector<uint32_t> screen = X->Read(Xid(), fb.Width(), fb.Height());
    if (screen.empty()) return false;
    for (int y = 0; y < fb.Height(); ++y)
      for (int x = 0; x < fb.Width(); ++x)
        if (screen[static_cast<size_t>(y * fb.Width() + x)] != (fb.Pixel(x, y) & 0xFFFFFF))
          return false;
    return true;
  }

  // One pixel of the window as 0xRRGGBB, or ~0 when unreadable.
  uint32_t ScreenPixel(int X0, int Y0) {
    const std::vector<uint32_t> screen = X->Read(Xid(), Form->Width(), Form->Height());
    return screen.empty() ? ~0u : screen[static_cast<size_t>(Y0 * Form->Width() + X0)];
  }

  // Shows the form and waits until the screen shows what it painted.
  void ShowAndWait() {
    Form->Show();
    ASSERT_TRUE(PumpUntil([&] { return ScreenShowsFramebuffer(); }));
  }

  TGtkBackend* Backend = nullptr;
  TForm* Form = nullptr;
  std::unique_ptr<TXDisplay> X;
  std::vector<std::string> Log;
};

TEST_F(GtkBackendTest, ShowsTheFramebufferAndRepaintsChanges) {
  auto* swatch = new TSwatch(Form, Rect(20, 30, 100, 70), clRed, Log);
  ShowAndWait();
  EXPECT_EQ(ScreenPixel(20, 30), 0xFF0000u);
  EXPECT_EQ(ScreenPixel(99, 69), 0xFF0000u);
  EXPECT_EQ(ScreenPixel(100, 69), 0xFFFFFFu);
  EXPECT_EQ(ScreenPixel(19, 30), 0xFFFFFFu);

  // A change after the window is up reaches the screen too.
  swatch->SetLeft(120);
  ASSERT_TRUE(PumpUntil([&] { return ScreenPixel(20, 30) == 0xFFFFFFu; }));
  EXPECT_EQ(ScreenPixel(120, 30), 0xFF0000u);
  EXPECT_TRUE(ScreenShowsFramebuffer());
}

// A level bar draws on its canvas from a timer, outside any paint, ten times a second: what it
// drew is on the screen without the main loop running again (no frame of GTK's to wait for).
TEST_F(GtkBackendTest, DrawingOutsideAPaintShowsWithoutTheMainLoop) {
  auto* swatch = new TSwatch(Form, Rect(20, 30, 100, 70), clRed, Log);
  ShowAndWait();
  swatch->Canvas().Brush().SetColor(clBlue);
  swatch->Canvas().FillRect(Rect(10, 5, 30, 25));
  EXPECT_TRUE(WaitFor([&] { return ScreenPixel(30, 35) == 0x0000FFu; }, std::chrono::seconds(10)));
  EXPECT_EQ(ScreenPixel(49, 54), 0x0000FFu);
  EXPECT_EQ(ScreenPixel(50, 54), 0xFF0000u);
  EXPECT_EQ(ScreenPixel(29, 35), 0xFF0000u);
  EXPECT_TRUE(ScreenShowsFramebuffer());
}

TEST_F(GtkBackendTest, RealClicksReachTheControlUnderThePointer) {
  new TSwatch(Form, Rect(20, 30, 100, 70), clRed, Log);
  new TSwatch(Form, Rect(110, 30, 190, 70), clBlue, Log);  // a neighbour that must not hear it
  ShowAndWait();
  X->MovePointer(Xid(), 60, 50);
  X->ClickLeft();
  ASSERT_TRUE(PumpUntil([&] { return Log.size() >= 3; }));
  EXPECT_EQ(Log, (std::vector<std::string>{"down 40,20 left", "click", "up 40,20"}));

  // A second click at once is a double click: its press says so, a third one is plain again.
  Log.clear();
  X->ClickLeft();
  X->ClickLeft();
  ASSERT_TRUE(PumpUntil([&] { return std::count(Log.begin(), Log.end(), "up 40,20") == 2; }));
  std::vector<std::string> downs;
  for (const std::string& entry : Log)
    if (entry.starts_with("down")) downs.push_back(entry);
  EXPECT_EQ(downs, (std::vector<std::string>{"down 40,20 left double", "down 40,20 left"}));
}

TEST_F(GtkBackendTest, KeysReachTheForm) {
  std::vector<uint16_t> keys;
  Form->OnKeyDown = [&](TComponent*, uint16_t& Key, TShiftState) { keys.push_back(Key); };
  ShowAndWait();
  X->MovePointer(Xid(), 10, 10);  // with no window manager, the keyboard follows the pointer
  for (const char* key : {"Return", "a", "F5"}) X->PressKey(key);
  ASSERT_TRUE(PumpUntil([&] { return keys.size() >= 3; }));
  EXPECT_EQ(keys, (std::vector<uint16_t>{VK_RETURN, 'A', 0x74}));
}

TEST_F(GtkBackendTest, TimersTickFromTheMainLoop) {
  auto* timer = new TTimer(Form);
  int ticks = 0;
  timer->OnTimer = [&](TComponent*) {
    EXPECT_TRUE(IsMainThread());
    if (++ticks == 3) timer->SetEnabled(false);  // stopping itself inside its tick
  };
  timer->SetInterval(10);
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
  EXPECT_EQ(ticks, 3);
}

// Timers of whole tenths of a second tick on one grid: a slower one ticks in the same round of
// the main loop as a faster one, so that together they wake the program no more often than the
// faster alone. No tick comes before its interval has passed.
TEST_F(GtkBackendTest, TimersOfWholeTenthsTickTogetherAndNeverEarly) {
  using Clock = std::chrono::steady_clock;
  std::vector<Clock::time_point> fast, slow;
  auto* fastTimer = new TTimer(Form);
  auto* slowTimer = new TTimer(Form);
  fastTimer->OnTimer = [&](TComponent*) { fast.push_back(Clock::now()); };
  slowTimer->OnTimer = [&](TComponent*) {
    slow.push_back(Clock::now());
    if (slow.size() == 3) slowTimer->SetEnabled(false);
  };
  const auto fastStart = Clock::now();
  fastTimer->SetInterval(100);
  std::this_thread::sleep_for(std::chrono::milliseconds(37));  // out of step with the grid
  const auto slowStart = Clock::now();
  slowTimer->SetInterval(300);
  ASSERT_TRUE(PumpUntil([&] { return slow.size() >= 3; }));
  fastTimer->SetEnabled(false);

  // The n-th tick comes n intervals after the start or later (a late one does not put off the
  // next).
  ASSERT_GE(fast.size(), 2u);
  for (size_t i = 0; i < fast.size(); ++i)
    EXPECT_GE(fast[i] - fastStart, std::chrono::milliseconds(100) * (i + 1)) << "tick " << i;
  for (size_t i = 0; i < slow.size(); ++i)
    EXPECT_GE(slow[i] - slowStart, std::chrono::milliseconds(300) * (i + 1)) << "tick " << i;
  for (const auto& tick : slow) {
    const auto nearest = std::min_element(fast.begin(), fast.end(), [&](auto A, auto B) {
      return std::chrono::abs(A - tick) < std::chrono::abs(B - tick);
    });
    EXPECT_LT(std::chrono::abs(*nearest - tick), std::chrono::milliseconds(5))
        << "a slow tick " << (tick - slowStart).count() / 1000000 << " ms in, alone";
  }
}

TEST_F(GtkBackendTest, SynchronizeIsServedWhileTheLoopWaits) {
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

TEST_F(GtkBackendTest, TheCloseBoxAsksTheForm) {
  bool allow = false;
  int queries = 0;
  Form->OnCloseQuery = [&](TComponent*, bool& CanClose) {
    ++queries;
    CanClose = allow;
  };
  ShowAndWait();
  const auto close_box = [&] { X->SendCloseRequest(Xid()); };
  close_box();
  ASSERT_TRUE(PumpUntil([&] { return queries == 1; }));
  EXPECT_TRUE(Form->Visible());
  EXPECT_TRUE(X->Viewable(Xid()));

  allow = true;
  close_box();
  ASSERT_TRUE(PumpUntil([&] { return queries == 2 && !X->Viewable(Xid()); }));
  EXPECT_FALSE(Form->Visible());
}

// While a message box waits for its answer, timers tick and synchronised calls are served.
// The box's close box gives the answer for a dismissed box, Return its first button.
TEST_F(GtkBackendTest, MessageBoxesKeepTheLoopRunningAndAnswer) {
  ShowAndWait();
  bool ran = false, started = false;
  std::thread worker;
  std::string title;
  auto* timer = new TTimer(Form);
  timer->SetInterval(20);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool press_return = false;
  timer->OnTimer = [&](TComponent*) {
    if (!started) worker = std::thread([&] { Synchronize([&] { ran = true; }); });
    started = true;
    const unsigned long box = X->FindTransient(Xid(), &title);
    if (box == 0) return;
    const bool late = std::chrono::steady_clock::now() > deadline;  // fail, but do not hang
    if (!ran && !late) return;
    if (press_return && !late) {
      X->MovePointer(box, 5, 5);  // with no window manager, the keyboard follows the pointer
      X->PressKey("Return");
    } else {
      X->SendCloseRequest(box);
    }
  };
  EXPECT_EQ(Backend->MessageBox(Form, "Replace it?", "Recording", MB_YESNO | MB_ICONQUESTION),
            IDNO);
  worker.join();
  EXPECT_TRUE(ran);
  EXPECT_EQ(title, "Recording");

  press_return = true;
  EXPECT_EQ(Backend->MessageBox(Form, "Replace it?", "Recording", MB_YESNO), IDYES);
}

// A borderless form asks the window manager for no decorations; the other border styles keep
// its default (all), also after a form changes its style between two showings.
TEST_F(GtkBackendTest, OnlyABorderlessFormIsUndecorated) {
  Form->SetBorderStyle(bsNone);
  ShowAndWait();
  EXPECT_EQ(X->MotifDecorations(Xid()), 0);

  for (TFormBorderStyle style : {bsSingle, bsSizeable, bsDialog, bsToolWindow}) {
    auto* framed = new TForm(Application);
    framed->SetBorderStyle(style);
    framed->SetBounds(60, 70, 120, 80);
    framed->Show();
    const auto id = [&] { return Backend->NativeWindow(*framed); };
    ASSERT_TRUE(PumpUntil([&] { return X->Viewable(id()); })) << style;
    const long decorations = X->MotifDecorations(id());
    EXPECT_TRUE(decorations == -1 || decorations == 1) << style << ": " << decorations;
    delete framed;
  }

  Form->Hide();
  Form->SetBorderStyle(bsSingle);
  Form->Show();
  ASSERT_TRUE(PumpUntil([&] { return X->Viewable(Xid()) && X->MotifDecorations(Xid()) == 1; }))
      << X->MotifDecorations(Xid());
  Form->Hide();
  Form->SetBorderStyle(bsNone);
  Form->Show();
  ASSERT_TRUE(PumpUntil([&] { return X->Viewable(Xid()) && X->MotifDecorations(Xid()) == 0; }));
}

// ---- menus ----

// The menu rebuilt at each opening: TRateMenu (Menu, Openings, Rate, Clicks).
class GtkMenuTest : public GtkBackendTest, protected TRateMenu {
 protected:
  void SetUp() override {
    GtkBackendTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Attach(Form);
  }

  // The menu's window, found under a screen point just inside its top left.
  unsigned long WaitForMenu(int ScreenX, int ScreenY, int Bounds[4]) {
    unsigned long popup = 0;
    PumpUntil([&] { return (popup = X->FindPopupAt(ScreenX + 3, ScreenY + 3, Bounds)) != 0; });
    return popup;
  }
};

// A real right click over a control opens a real menu at the pointer, once; the control still
// gets its press. Choosing with the pointer clicks the item, and only that item.
TEST_F(GtkMenuTest, ARightClickOpensTheMenuAndThePointerChooses) {
  new TSwatch(Form, Rect(20, 30, 100, 70), clRed, Log);
  ShowAndWait();
  X->MovePointer(Xid(), 60, 50);
  X->ClickRight();
  int sx = 0, sy = 0, bounds[4] = {};
  ASSERT_TRUE(X->ScreenPosition(Xid(), sx, sy));
  const unsigned long popup = WaitForMenu(sx + 60, sy + 50, bounds);
  ASSERT_NE(popup, 0u);
  EXPECT_EQ(Openings, 1);
  EXPECT_NEAR(bounds[0], sx + 60, 8);
  EXPECT_NEAR(bounds[1], sy + 50, 8);
  ASSERT_FALSE(Log.empty());
  EXPECT_EQ(Log.front(), "down 40,20");

  // The second of the two items, in the lower half of the menu.
  X->MovePointerOnScreen(bounds[0] + bounds[2] / 2, bounds[1] + bounds[3] * 3 / 4);
  ASSERT_TRUE(PumpUntil([&] { return X->FindPopupAt(bounds[0] + 3, bounds[1] + 3) == popup; }));
  X->ClickLeft();
  ASSERT_TRUE(PumpUntil([&] { return !Clicks.empty() && !X->Viewable(popup); }));
  EXPECT_EQ(Clicks, std::vector<std::string>{"192 kbit/s"});
  EXPECT_EQ(Openings, 1);

  // Opened again: the new items show the new state; Escape closes it without a click.
  X->MovePointer(Xid(), 150, 90);
  X->ClickRight();
  const unsigned long again = WaitForMenu(sx + 150, sy + 90, bounds);
  ASSERT_NE(again, 0u);
  EXPECT_EQ(Openings, 2);
  X->PressKey("Escape");
  ASSERT_TRUE(PumpUntil([&] { return !X->Viewable(again); }));
  PumpUntil([] { return false; }, 200);  // a click would have been queued by now
  EXPECT_EQ(Clicks, std::vector<std::string>{"192 kbit/s"});
}

// The keyboard chooses too (Down, Return), and the menu key and Shift+F10 open the menu.
TEST_F(GtkMenuTest, TheKeyboardOpensAndChooses) {
  ShowAndWait();
  int sx = 0, sy = 0, bounds[4] = {};
  ASSERT_TRUE(X->ScreenPosition(Xid(), sx, sy));
  X->MovePointer(Xid(), 30, 30);
  X->ClickRight();
  ASSERT_NE(WaitForMenu(sx + 30, sy + 30, bounds), 0u);
  X->PressKey("Down");
  X->PressKey("Down");
  X->PressKey("Return");
  ASSERT_TRUE(PumpUntil([&] { return !Clicks.empty(); }));
  EXPECT_EQ(Clicks, std::vector<std::string>{"192 kbit/s"});
  ASSERT_TRUE(PumpUntil([&] { return X->FindPopupAt(sx + 33, sy + 33) == 0; }));

  // With no window manager the keyboard follows the pointer: it stays over the form.
  X->MovePointer(Xid(), 190, 110);
  for (const std::vector<std::string>& keys :
       {std::vector<std::string>{"Menu"}, std::vector<std::string>{"Shift_L", "F10"}}) {
    const int before = Openings;
    X->PressKeys(keys);
    // At the form's top left, nothing having the focus; the first item is selected.
    const unsigned long popup = WaitForMenu(sx, sy, bounds);
    ASSERT_NE(popup, 0u) << keys.back();
    EXPECT_EQ(Openings, before + 1);
    X->PressKey("Return");
    ASSERT_TRUE(PumpUntil([&] { return !X->Viewable(popup) && Clicks.size() == 1u + before; }))
        << keys.back();
    EXPECT_EQ(Clicks.back(), "128 kbit/s");
  }
}

// The labels of the menu items GTK shows: their text and their access key (0 for none).
std::vector<std::pair<std::string, unsigned>> ShownMenuLabels() {
  std::vector<std::pair<std::string, unsigned>> labels;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
    if (child == nullptr || !GTK_IS_MENU(child) || !gtk_widget_get_mapped(child)) continue;
    GList* items = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* i = items; i != nullptr; i = i->next) {
      GtkWidget* label = gtk_bin_get_child(GTK_BIN(i->data));
      if (label == nullptr || !GTK_IS_LABEL(label)) continue;
      const unsigned key = gtk_label_get_mnemonic_keyval(GTK_LABEL(label));
      labels.emplace_back(gtk_label_get_text(GTK_LABEL(label)),
                          key == GDK_KEY_VoidSymbol ? 0 : key);
    }
    g_list_free(items);
  }
  g_list_free(windows);
  return labels;
}

// A caption that is data (a device's name) shows its '&' and '_' as they are, with no access
// key; a caption of the program's own keeps its access key.
TEST_F(GtkBackendTest, DataInACaptionIsShownAsItIs) {
  auto* menu = new TPopupMenu(Form);
  for (const std::string& caption : {MenuCaptionOfText("Mic & Line_1"), std::string("&Open")}) {
    auto* item = new TMenuItem(nullptr);
    item->SetCaption(caption);
    menu->Items()->Add(item);
  }
  Form->SetPopupMenu(menu);
  ShowAndWait();
  X->MovePointer(Xid(), 30, 30);
  X->ClickRight();
  std::vector<std::pair<std::string, unsigned>> labels;
  ASSERT_TRUE(PumpUntil([&] { return (labels = ShownMenuLabels()).size() == 2; }));
  EXPECT_EQ(labels[0], (std::pair<std::string, unsigned>{"Mic & Line_1", 0}));
  EXPECT_EQ(labels[1], (std::pair<std::string, unsigned>{"Open", GDK_KEY_o}));
  X->PressKey("Escape");
  ASSERT_TRUE(PumpUntil([&] { return ShownMenuLabels().empty(); }));
}

// The folder chooser starts in the folder given and answers with the one chosen; cancelled, it
// leaves the folder as it was.
TEST_F(GtkBackendTest, TheFolderChooserAnswers) {
  const std::string dir = MakeTempDir("folder-chooser");
  const std::string start = dir + "/录音";
  ASSERT_EQ(mkdir(start.c_str(), 0700), 0);
  ShowAndWait();
  std::string key = "Return", title;
  auto* timer = new TTimer(Form);
  timer->SetInterval(100);
  timer->OnTimer = [&](TComponent*) {
    const unsigned long box = X->FindTransient(Xid());
    if (box == 0) return;
    title = X->Title(box);
    X->MovePointer(box, 5, 5);  // with no window manager, the keyboard follows the pointer
    X->PressKey(key);
  };
  std::string folder = start;
  ASSERT_TRUE(Backend->SelectFolder(Form, "选择文件夹", folder));
  EXPECT_EQ(folder, start);
  EXPECT_EQ(title, "选择文件夹");

  key = "Escape";
  folder = start;
  EXPECT_FALSE(Backend->SelectFolder(Form, "选择文件夹", folder));
  EXPECT_EQ(folder, start);
  std::filesystem::remove_all(dir);
}

// A folder goes to the desktop's handler of folders: here a handler of the test's own, named
// the default for folders in a user configuration of the test's own, that writes down what it
// was given. Runs in a process of its own: GLib reads the user's folders once.
TEST(GtkOpenFolder, TheDesktopsHandlerGetsTheFolder) {
  REQUIRE_SERVICE(HaveDisplay(), NoDisplayReason);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string home = MakeTempDir("open-folder");
  const std::string folder = home + "/录音 folder";
  std::filesystem::create_directories(FsPath(folder));
  std::filesystem::create_directories(home + "/data/applications");
  std::filesystem::create_directories(home + "/config");
  const std::string handler = home + "/open-folder";
  WriteFile(handler,
            "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.out.tmp\" && mv \"$0.out.tmp\" \"$0.out\"\n");
  std::filesystem::permissions(handler, std::filesystem::perms::owner_all);
  WriteFile(home + "/data/applications/test-folder-handler.desktop",
            "[Desktop Entry]\nType=Application\nName=Folders\nExec=" + handler +
                " %f\nMimeType=inode/directory;\n");
  WriteFile(home + "/config/mimeapps.list",
            "[Default Applications]\ninode/directory=test-folder-handler.desktop\n");
  EXPECT_EXIT(
      {
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("GDK_BACKEND", "x11", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        Application->Initialize();
        TGtkBackend& backend = InstallGtkBackend();
        if (backend.OpenFolder(home + "/no such folder")) std::_Exit(4);
        if (!backend.OpenFolder(folder)) std::_Exit(5);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(handler + ".out") &&
               std::chrono::steady_clock::now() < deadline)
          backend.WaitForEvents(20);
        const std::vector<uint8_t> got = ReadBytes(handler + ".out");
        std::_Exit(std::string(got.begin(), got.end()) == folder ? 3 : 6);
      },
      ::testing::ExitedWithCode(3), "");
  std::filesystem::remove_all(home);
}

TEST_F(GtkBackendTest, ScreenSizeIsTheDisplays) {
  const TSize size = Backend->ScreenSize();
  EXPECT_EQ(size.cx, X->ScreenWidth());
  EXPECT_EQ(size.cy, X->ScreenHeight());
}

TEST(GtkBackendNoDisplay, InstallingFailsWithAClearError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: GTK initialises only once
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("GDK_BACKEND", "x11", 1);
        try {
          InstallGtkBackend();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "%s\n", e.what());
          std::_Exit(3);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3), "Cannot open a display: DISPLAY is not set");
}

TEST(GtkMessageBox, ButtonsAndTheAnswerWhenDismissed) {
  const struct {
    int Flags;
    std::vector<int> Buttons;
    int Dismissed;
  } cases[] = {
      {MB_OK | MB_ICONERROR, {IDOK}, IDOK},
      {MB_OKCANCEL, {IDOK, IDCANCEL}, IDCANCEL},
      {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, IDABORT},
      {MB_YESNOCANCEL | MB_ICONQUESTION, {IDYES, IDNO, IDCANCEL}, IDCANCEL},
      {MB_YESNO | MB_ICONWARNING, {IDYES, IDNO}, IDNO},
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDCANCEL},
  };
  for (const auto& c : cases) {
    const TMessageBoxButtons b = MessageBoxButtons(c.Flags);
    EXPECT_EQ(b.Buttons, c.Buttons) << c.Flags;
    EXPECT_EQ(b.Dismissed, c.Dismissed) << c.Flags;
  }
}

}  // namespace
