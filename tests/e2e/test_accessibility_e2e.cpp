// The real program as a screen reader meets it: the window on the test display with the
// accessibility services of a private session (session bus, AT-SPI bus launcher, accessibility
// bus and registry), read and driven through AT-SPI (libatspi). The program runs under LANG=C,
// so its texts are the window definition's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/RecorderWindowTest.h"
#include "tests/support/AtSpi.h"
#include "tests/support/MixerTestEnv.h"

namespace {

using namespace recorder_e2e;

const TAlsaHome AlsaHome(PulseAsoundrc);

// One set of services for the whole run: libatspi connects to one accessibility bus per process.
TAccessibilityBus& Services() {
  static TAccessibilityBus bus;
  return bus;
}

class AccessibilityE2E : public TRecorderWindowTest {
 protected:
  AccessibilityE2E() { Program = RECORDER_PATH; }

  void SetUp() override {
    TRecorderWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    REQUIRE_SERVICE(Services().Ok(), Services().Problem());
    ASSERT_TRUE(ConnectAtSpi(Services())) << "libatspi did not connect";
  }

  // Starts the program with the accessibility bridge in the language of Lang and waits until
  // its window's controls are known to AT-SPI: until the record button, named RecordName, is.
  void StartAccessible(const std::string& Lang = "C", const std::string& RecordName = "录音") {
    AccessibilityBridge = true;
    std::vector<std::string> env = Services().Env();
    env.insert(env.end(), {"LANG=" + Lang, "LC_ALL=", "LC_MESSAGES=", "LANGUAGE="});
    ASSERT_NO_FATAL_FAILURE(Start({}, env));
    ASSERT_TRUE(WaitFor(
        [&] {
          App = FindApplication(Recorder->Pid());
          return App && FindObject(App.get(), "push button", RecordName) != nullptr;
        },
        30s))
        << "the program's controls never reached AT-SPI; it said: " << ReadText(Recorder->Log());
  }

  TAccessibleRef Object(const std::string& Role, const std::string& Name) {
    TAccessibleRef o = FindObject(App.get(), Role, Name);
    EXPECT_TRUE(o) << "no " << Role << " \"" << Name << "\"";
    return o;
  }

  // A state as the program tells it now (nothing kept from earlier answers).
  static bool StateNow(AtspiAccessible* A, AtspiStateType State) {
    atspi_accessible_clear_cache(A);
    return HasState(A, State);
  }

  TAccessibleRef App;
};

// A screen reader hears the window in the user's language: English under an English locale and
// under one without a catalog of its own, the window definition's Chinese under a Chinese locale.
// The program finds the build's catalogs beside it (it runs from the test's folder).
TEST_F(AccessibilityE2E, TheControlsAreNamedInTheUsersLanguage) {
  struct TCase {
    const char* Lang;
    std::vector<std::string> Names;  // the window's title, then exit, record, listen, the stops
  };
  const std::vector<std::string> english = {
      "Quorvin Pro MP3 Recorder", "Exit", "Record", "Listen", "Stop Recording", "Stop Listening"};
  const std::vector<TCase> cases = {
      {"en_US.UTF-8", english},
      {"de_DE.UTF-8", english},
      {"zh_CN.UTF-8", {"Quorvin专业MP3录制软件", "退出", "录音", "监听", "停止录音", "停止监听"}},
  };
  std::filesystem::create_directory_symlink(RECORDER_LOCALE_DIR, Folder + "/locale");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Lang);
    ASSERT_NO_FATAL_FAILURE(StartAccessible(c.Lang, c.Names[2]));
    TAccessibleRef frame = Object("frame", c.Names[0]);
    ASSERT_TRUE(frame);
    std::multiset<std::string> buttons;
    WalkTree(frame.get(), [&](AtspiAccessible* A, int) {
      if (RoleName(A) == "push button") buttons.insert(NameOf(A));
    });
    EXPECT_EQ(buttons, std::multiset<std::string>(c.Names.begin(), c.Names.end()));
    X.SendCloseRequest(Window);
    ASSERT_EQ(Recorder->WaitForExit(20s), 0) << ReadText(Recorder->Log());
  }
}

// The tree lists every control of the window with its role, name, description and states, under
// the window, which is named by its title.
TEST_F(AccessibilityE2E, TheTreeListsEveryControlWithItsRoleNameAndState) {
  ASSERT_NO_FATAL_FAILURE(StartAccessible());
  const std::string title = "Quorvin专业MP3录制软件";
  TAccessibleRef frame = Object("frame", title);
  ASSERT_TRUE(frame);

  std::multiset<std::pair<std::string, std::string>> found;
  WalkTree(frame.get(), [&](AtspiAccessible* A, int) { found.insert({RoleName(A), NameOf(A)}); });
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"push button", title},
      {"push button", "退出"},
      {"push button", "录音"},
      {"push button", "监听"},
      {"slider", "调节音量 (方向键、Page Up/Page Down、Home/End)"},
      {"push button", "停止录音"},
      {"push button", "停止监听"},
      {"level bar", "输入电平"},
      {"label", ""},
  };
  for (const auto& e : expected)
    EXPECT_EQ(found.count(e), 1u) << e.first << " \"" << e.second << "\"";
  // The slider's thumb is part of the slider, not a control of its own.
  EXPECT_EQ(found.count({"unknown", ""}), 0u);

  TAccessibleRef record = Object("push button", "录音");
  ASSERT_TRUE(record);
  EXPECT_EQ(DescriptionOf(record.get()), "开始录音 (Ctrl+R)");
  for (AtspiStateType s :
       {ATSPI_STATE_ENABLED, ATSPI_STATE_SENSITIVE, ATSPI_STATE_SHOWING, ATSPI_STATE_FOCUSABLE})
    EXPECT_TRUE(HasState(record.get(), s)) << "state " << s;
  EXPECT_FALSE(HasState(record.get(), ATSPI_STATE_PRESSED));
  AtspiAction* action = atspi_accessible_get_action_iface(record.get());
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(atspi_action_get_n_actions(action, nullptr), 1);
  EXPECT_EQ(TakeString(atspi_action_get_action_name(action, 0, nullptr)), "click");
  g_object_unref(action);

  // Where the record button is on the screen: where the window shows it.
  AtspiComponent* component = atspi_accessible_get_component_iface(record.get());
  ASSERT_NE(component, nullptr);
  AtspiRect* r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_WINDOW, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::vector<int>({r->x, r->y, r->width, r->height}),
            std::vector<int>({14, 46, 84, 76}));
  g_free(r);
  g_object_unref(component);

  TAccessibleRef bar = Object("level bar", "输入电平");
  ASSERT_TRUE(bar);
  AtspiValue* value = atspi_accessible_get_value_iface(bar.get());
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(atspi_value_get_minimum_value(value, nullptr), 0);
  EXPECT_EQ(atspi_value_get_maximum_value(value, nullptr), 100);
  EXPECT_EQ(atspi_value_get_current_value(value, nullptr), 0) << "the bar rests";
  g_object_unref(value);
}

// The record button's action starts a recording: the readout's text changes, and the button,
// not enabled while its recording runs, says so.
TEST_F(AccessibilityE2E, TheRecordButtonsActionStartsARecording) {
  ASSERT_NO_FATAL_FAILURE(StartAccessible());
  TAccessibleRef record = Object("push button", "录音");
  TAccessibleRef readout = Object("label", "");
  ASSERT_TRUE(record && readout);
  AtspiText* text = atspi_accessible_get_text_iface(readout.get());
  ASSERT_NE(text, nullptr);
  auto readout_text = [&] { return TakeString(atspi_text_get_text(text, 0, -1, nullptr)); };
  EXPECT_EQ(readout_text(), "");

  AtspiAction* action = atspi_accessible_get_action_iface(record.get());
  ASSERT_NE(action, nullptr);
  EXPECT_TRUE(atspi_action_do_action(action, 0, nullptr));
  g_object_unref(action);
  // The readout shows the recording's length and size ("00:01  16 KB"), and moves on.
  EXPECT_TRUE(WaitFor([&] { return readout_text().find(':') != std::string::npos; }, 10s))
      << "the readout says \"" << readout_text() << "\"";
  const std::string first = readout_text();
  EXPECT_TRUE(WaitFor([&] { return readout_text() != first; }, 10s)) << first;
  atspi_accessible_clear_cache(readout.get());
  EXPECT_EQ(NameOf(readout.get()), readout_text()) << "the label is named by its text";
  EXPECT_TRUE(WaitFor([&] { return Pixel(RunningLamp) == LampRed; }, 5s)) << "not recording";
  EXPECT_TRUE(WaitFor([&] { return !StateNow(record.get(), ATSPI_STATE_ENABLED); }, 5s))
      << "the record button is still enabled while it records";
  g_object_unref(text);
}

// The slider's value set through AT-SPI moves it and sets the device's volume (the sink's, read
// back from the sound server), as the keys do.
TEST_F(AccessibilityE2E, TheSlidersValueSetThroughAtSpiSetsTheDeviceVolume) {
  ASSERT_NO_FATAL_FAILURE(StartAccessible());
  TAccessibleRef slider = Object("slider", "调节音量 (方向键、Page Up/Page Down、Home/End)");
  ASSERT_TRUE(slider);
  AtspiValue* value = atspi_accessible_get_value_iface(slider.get());
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(atspi_value_get_minimum_value(value, nullptr), 0);
  EXPECT_EQ(atspi_value_get_maximum_value(value, nullptr), 255);
  EXPECT_EQ(atspi_value_get_minimum_increment(value, nullptr), 16);

  auto sink_volume = [&] { return ServerVolume("sink", "recorder_play_sink").first; };
  const std::vector<std::pair<double, std::function<bool(long)>>> cases = {
      {0, [](long v) { return v == 0; }},
      {255, [](long v) { return v >= 65000; }},
      {127.6, [](long v) { return v > 30000 && v < 35000; }},  // 128 of 255
      {1000, [](long v) { return v >= 65000; }},               // clamped to the range
  };
  for (const auto& [set, expect] : cases) {
    SCOPED_TRACE(set);
    EXPECT_TRUE(atspi_value_set_current_value(value, set, nullptr));
    EXPECT_TRUE(WaitFor([&] { return expect(sink_volume()); }, 10s)) << sink_volume();
    EXPECT_EQ(atspi_value_get_current_value(value, nullptr),
              std::clamp(std::round(set), 0.0, 255.0));
  }
  g_object_unref(value);
}

// Focus moves are reported: a screen reader hears "focused" on the control that takes the focus
// (through AT-SPI or by Tab) and its loss on the one that had it.
TEST_F(AccessibilityE2E, FocusMovesAreReported) {
  ASSERT_NO_FATAL_FAILURE(StartAccessible());
  TAccessibleRef slider = Object("slider", "调节音量 (方向键、Page Up/Page Down、Home/End)");
  TAccessibleRef stop = Object("push button", "停止录音");
  ASSERT_TRUE(slider && stop);

  struct TEvents {
    std::vector<std::pair<std::string, int>> Focus;  // name, gained (1) or lost (0)
  } events;
  AtspiEventListener* listener = atspi_event_listener_new(
      [](AtspiEvent* Event, void* Data) {
        static_cast<TEvents*>(Data)->Focus.push_back({NameOf(Event->source), Event->detail1});
        g_boxed_free(ATSPI_TYPE_EVENT, Event);
      },
      &events, nullptr);
  ASSERT_TRUE(atspi_event_listener_register(listener, "object:state-changed:focused", nullptr));
  auto heard = [&](const std::string& Name, int Gained) {
    return WaitFor(
        [&] {
          while (g_main_context_iteration(nullptr, FALSE)) {
          }
          return std::find(events.Focus.begin(), events.Focus.end(),
                           std::make_pair(Name, Gained)) != events.Focus.end();
        },
        10s);
  };

  FocusWindow(Window);
  constexpr TPlace SliderRingCorner{234 + 2, 94 + 2};  // a dot of the slider's focus ring
  const uint32_t unfocused = Pixel(SliderRingCorner);
  AtspiComponent* component = atspi_accessible_get_component_iface(slider.get());
  ASSERT_NE(component, nullptr);
  EXPECT_TRUE(atspi_component_grab_focus(component, nullptr));
  g_object_unref(component);
  const std::string slider_name = NameOf(slider.get());
  EXPECT_TRUE(heard(slider_name, 1)) << "no focus event for the slider";
  EXPECT_TRUE(StateNow(slider.get(), ATSPI_STATE_FOCUSED));
  // Its focus ring shows: the window's focus is where AT-SPI put it.
  EXPECT_TRUE(WaitFor([&] { return Pixel(SliderRingCorner) == (~unfocused & 0xFFFFFF); }, 10s))
      << "no focus ring on the slider";
  X.PressKey("Tab");  // to the stop button, the next in the tab order
  EXPECT_TRUE(heard(slider_name, 0)) << "no loss of focus reported for the slider";
  EXPECT_TRUE(heard("停止录音", 1)) << "no focus event for the stop button";
  EXPECT_TRUE(StateNow(stop.get(), ATSPI_STATE_FOCUSED));
  EXPECT_FALSE(StateNow(slider.get(), ATSPI_STATE_FOCUSED));
  EXPECT_TRUE(WaitFor([&] { return Pixel(SliderRingCorner) == unfocused; }, 10s))
      << "the slider's focus ring stayed";

  atspi_event_listener_deregister(listener, "object:state-changed:focused", nullptr);
  g_object_unref(listener);
}

}  // namespace
