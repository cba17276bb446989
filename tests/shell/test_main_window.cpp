// The main window's handlers on the headless backend, with the real definition and components;
// the sound card is ALSA's file plugin (capture reads in.raw as fast as it is pulled).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "shell/CommandLine.h"
#include "shell/LevelBar.h"
#include "shell/MailUnit1.h"
#include "shell/RecordingFile.h"
#include "shell/SettingsMenu.h"
#include "shell/StoredDefinition.h"
#include "tests/support/Signals.h"
#include "tests/support/SoundTestEnv.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Wait.h"

namespace {

const TAlsaHome Home(FilePluginAsoundrc, {"in.raw"});  // before the first ALSA call

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application->Initialize();
    Backend = &InstallHeadlessBackend();
    InitializeStoredDefinition();
    // A second of a quiet tone for the capture; the plugin repeats its end after that.
    WriteBytes(Home.Path("in.raw"),
               SinePcm(44100, 44100, {440, 440}, {8000 / 32767.0, 8000 / 32767.0}));
    // The user's settings start out as none, in a folder of the test's own.
    ConfigFolder = MakeTempDir("recorder-config");
    setenv("XDG_CONFIG_HOME", ConfigFolder.c_str(), 1);
    Application->CreateForm(Form);
    // Each test records into a folder of its own: the tests of this program run side by side.
    DefaultTempFileName = Form->TempFileName();
    TempFolder = MakeTempDir("recorder-window");
    Form->SetTempFileName(TempFolder + "/TempMP3.MP3");
  }
  void TearDown() override {
    if (Form != nullptr && Form->MP3Out1 != nullptr) {
      Form->MP3Out1->Stop();
      Form->AudioOut1->Stop();
      WaitUntil([&] { return !Form->MP3Out1->Busy() && !Form->AudioOut1->Busy(); });
      std::filesystem::remove_all(TempFolder);
    }
    Application->DestroyComponents();
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(ConfigFolder);
  }

  void Record() {
    Form->JXButton2Click(Form->JXButton2);
    ASSERT_TRUE(WaitUntil([&] {
      struct stat st {};
      return stat(Form->TempFileName().c_str(), &st) == 0 && st.st_size > 4096;
    }));
  }

  THeadlessBackend* Backend = nullptr;
  TMainForm* Form = nullptr;
  std::string DefaultTempFileName;  // where the window put its recordings
  std::string TempFolder;
  std::string ConfigFolder;  // $XDG_CONFIG_HOME
};

TEST_F(MainWindowTest, TheDefinitionBuildsTheWindowAndItsChains) {
  EXPECT_EQ(Form->Caption(), "Quorvin专业MP3录制软件");
  EXPECT_EQ(DefaultTempFileName, ExeFolder() + "TempMP3.MP3");
  EXPECT_EQ(Form->MP3Out1->FileName(), Form->TempFileName());
  EXPECT_EQ(Form->MP3Out1->Input(), Form->SoundIndicator1);
  EXPECT_EQ(Form->SoundIndicator1->Input(), Form->AudioIn1);
  EXPECT_EQ(Form->AudioOut1->Input(), Form->AudioIn2);
  EXPECT_EQ(Form->VolumeControl1->WaveTrackBar(), Form->Slider1);
  EXPECT_TRUE(Form->Timer1->Enabled());
  EXPECT_FALSE(Form->Timer2->Enabled());
  EXPECT_EQ(Form->CloseCount(), 0);
  EXPECT_TRUE(Backend->MessageBoxes.empty());
}

// The window-less mode tags its recordings as the window does.
TEST_F(MainWindowTest, TheCommandLineTagsRecordingsAsTheWindowDoes) {
  const TMP3Out& out = *Form->MP3Out1;
  EXPECT_EQ(out.Id3TagTitle(), RecordingTags.Title);
  EXPECT_EQ(out.Id3TagArtist(), RecordingTags.Artist);
  EXPECT_EQ(out.Id3TagAlbum(), RecordingTags.Album);
  EXPECT_EQ(out.Id3TagYear(), RecordingTags.Year);
  EXPECT_EQ(out.Id3TagTrack(), RecordingTags.Track);
  EXPECT_EQ(out.Id3TagComment(), RecordingTags.Comment);
  EXPECT_EQ(out.BitRate(), br128);
}

TEST(RecordingReadoutText, GivesTheLengthAndTheSize) {
  const std::vector<std::tuple<int64_t, int64_t, std::string>> cases = {
      {0, 0, "00:00  0 KB"},
      {59, 1023, "00:59  0 KB"},
      {60, 1024, "01:00  1 KB"},
      {605, 1024 * 1024 - 1, "10:05  1023 KB"},
      {3599, 1024 * 1024, "59:59  1.0 MB"},
      // From an hour on: hours, minutes and seconds.
      {3600, 1024 * 1024 * 15 / 10 - 1, "1:00:00  1.4 MB"},
      {7322, 2345LL * 1024 * 1024, "2:02:02  2345.0 MB"},
      // Sizes around 2^31 and 2^32 bytes, and the lengths 44.1 kHz stereo has there.
      {12173, (1LL << 31) - 1, "3:22:53  2047.9 MB"},
      {12174, 1LL << 31, "3:22:54  2048.0 MB"},
      {24348, (1LL << 32) + 512 * 1024, "6:45:48  4096.5 MB"},
      // A day, and beyond.
      {86399, 86400LL * 176400, "23:59:59  14534.9 MB"},
      {86400, 1LL << 40, "24:00:00  1048576.0 MB"},
      {100 * 3600 + 61, 0, "100:01:01  0 KB"},
  };
  for (const auto& [seconds, bytes, text] : cases)
    EXPECT_EQ(RecordingReadoutText(seconds, bytes), text) << seconds << " " << bytes;
  // Overruns show once there are any.
  EXPECT_EQ(RecordingReadoutText(61, 2048, 0), "01:01  2 KB");
  EXPECT_EQ(RecordingReadoutText(61, 2048, 1), "01:01  2 KB  1 overrun");
  EXPECT_EQ(RecordingReadoutText(61, 2048, 7), "01:01  2 KB  7 overruns");
}

// While a recording runs, Timer1 shows its length and the file's size; the readout stops with
// the recording and shows the finished file's size.
TEST_F(MainWindowTest, TheReadoutFollowsTheRecordingAndStopsWithIt) {
  TLabel* readout = Form->RecordingReadout();
  ASSERT_NE(readout, nullptr);
  EXPECT_EQ(readout->Parent(), Form->PicturePanel1);
  EXPECT_TRUE(Form->ClientRect().Contains({readout->Left(), readout->Top()}));
  EXPECT_TRUE(Form->ClientRect().Contains(
      {readout->Left() + readout->Width() - 1, readout->Top() + readout->Height() - 1}));
  const int tick = Form->Timer1->Interval();
  Backend->AdvanceTime(tick);
  EXPECT_EQ(readout->Caption(), "") << "nothing recorded yet";
  // The window under the readout while it is empty (the panel sits at the window's origin).
  const TRect r = readout->BoundsRect();
  const auto pixels = [&] {
    Form->PaintDamaged();
    std::vector<uint32_t> p;
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) p.push_back(Form->Framebuffer().Pixel(x, y));
    return p;
  };
  const std::vector<uint32_t> empty = pixels();

  ASSERT_NO_FATAL_FAILURE(Record());
  Backend->AdvanceTime(tick);
  const std::string first = readout->Caption();
  int minutes = -1, seconds = -1, kb = -1;
  char unit[3] = {};
  EXPECT_EQ(std::sscanf(first.c_str(), "%2d:%2d  %d %2s", &minutes, &seconds, &kb, unit), 4)
      << first;
  EXPECT_EQ(first, RecordingReadoutText(minutes * 60 + seconds, int64_t{kb} * 1024)) << first;
  // The capture runs as fast as it is pulled here: the seconds soon move on. The readout moves
  // by whole seconds: within one, the size shown stays as it was, though the file grows.
  std::string previous = first, changedWithin;
  EXPECT_TRUE(WaitUntil([&] {
    Backend->AdvanceTime(tick);
    const std::string now = readout->Caption();
    if (now.substr(0, 5) == previous.substr(0, 5) && now != previous)
      changedWithin = previous + " / " + now;
    previous = now;
    return now.substr(0, 5) > first.substr(0, 5);
  })) << first
      << " / " << readout->Caption();
  EXPECT_EQ(changedWithin, "") << "the readout changed within a second";

  // Its glyphs are on the window, over the panel.
  const std::vector<uint32_t> shown = pixels();
  int ink = 0;
  for (size_t i = 0; i < shown.size(); ++i) ink += shown[i] != empty[i];
  EXPECT_GT(ink, 20);

  Form->MP3Out1->Stop();
  ASSERT_TRUE(WaitUntil([&] { return !Form->MP3Out1->Busy(); }));
  Backend->AdvanceTime(tick);
  const std::string last = readout->Caption();
  struct stat st {};
  ASSERT_EQ(stat(Form->TempFileName().c_str(), &st), 0);
  EXPECT_EQ(last.substr(last.find("  ") + 2), std::to_string(st.st_size / 1024) + " KB")
      << "the finished file's size";
  // Nothing changes any more, and nothing of the readout is painted again.
  Form->PaintDamaged();
  Backend->Window(*Form).Presented = TRect();
  for (int i = 0; i < 5; ++i) Backend->AdvanceTime(tick);
  Form->PaintDamaged();
  EXPECT_EQ(readout->Caption(), last);
  EXPECT_TRUE(IntersectRect(Backend->Window(*Form).Presented, r).IsEmpty());
}

// With nothing running and nothing left to show, Timer1 ticks slowly; a start brings back the
// level meter's pace, and the end of the run lets it rest again. The error of a run that a worker
// reports after the run has gone idle still reaches the user at the next, slow tick.
TEST_F(MainWindowTest, Timer1RestsWhileNothingRunsAndStillShowsALateError) {
  const int tick = Form->Timer1->Interval();
  ASSERT_LT(tick, TMainForm::RestingTickMs);
  Backend->AdvanceTime(tick);
  EXPECT_EQ(Form->Timer1->Interval(), TMainForm::RestingTickMs);

  ASSERT_NO_FATAL_FAILURE(Record());
  EXPECT_EQ(Form->Timer1->Interval(), tick);
  for (int i = 0; i < 3; ++i) Backend->AdvanceTime(tick);
  EXPECT_EQ(Form->Timer1->Interval(), tick) << "the meter keeps its pace while recording";
  Form->MP3Out1->Stop();
  ASSERT_TRUE(WaitUntil([&] { return !Form->MP3Out1->Busy(); }));
  // The final readout and the bar's fall take a tick or two at the meter's pace.
  for (int i = 0; i < 4 && Form->Timer1->Interval() == tick; ++i) Backend->AdvanceTime(tick);
  EXPECT_EQ(Form->Timer1->Interval(), TMainForm::RestingTickMs);
  EXPECT_TRUE(Backend->MessageBoxes.empty());

  std::thread worker(
      [&] { Form->MP3Out1->OnThreadException(Form->MP3Out1, Exception("the device is gone")); });
  worker.join();
  Backend->AdvanceTime(TMainForm::RestingTickMs);
  ASSERT_EQ(Backend->MessageBoxes.size(), 1u);
  EXPECT_EQ(Backend->MessageBoxes[0].Text, "Recording stopped: the device is gone");
}

TEST(RecordingRoomMinutes, CountsWholeMinutesOfTheStream) {
  // 128 kbit/s is 960000 bytes a minute.
  EXPECT_EQ(RecordingRoomMinutes(0, 128), 0);
  EXPECT_EQ(RecordingRoomMinutes(960000 * 10 - 1, 128), 9);
  EXPECT_EQ(RecordingRoomMinutes(960000 * 10, 128), 10);
  EXPECT_EQ(RecordingRoomMinutes(2400000 * 3, 320), 3);
  EXPECT_GE(RecordingRoomBytes(MakeTempDir("recorder-room") + "/TempMP3.MP3"), 0);
}

// A file size limit leaves this process room for a few minutes: the start says so, the recording
// starts all the same and its readout shows the minutes left.
TEST_F(MainWindowTest, LittleRoomIsToldAtTheStartAndShownWhileRecording) {
  const TFileSizeLimit limit(9 * 960000 + 500000);  // nine minutes and a half at 128 kbit/s
  Form->JXButton2Click(Form->JXButton2);
  ASSERT_EQ(Backend->MessageBoxes.size(), 1u);
  EXPECT_EQ(Backend->MessageBoxes[0].Text,
            "Only about 9 minutes of recording fit on the disk. The recording goes on until it "
            "is full.");
  EXPECT_EQ(Backend->MessageBoxes[0].Flags, MB_OK | MB_ICONWARNING);
  EXPECT_TRUE(Form->MP3Out1->Busy()) << "the recording starts all the same";
  Backend->AdvanceTime(Form->Timer1->Interval());
  const std::string text = Form->RecordingReadout()->Caption();
  const size_t at = text.find(" min left");
  ASSERT_NE(at, std::string::npos) << text;
  const int minutes = std::atoi(text.substr(text.rfind("  ", at) + 2).c_str());
  EXPECT_GE(minutes, 8) << text;
  EXPECT_LE(minutes, 9) << text;
  Form->MP3Out1->Stop();
  EXPECT_TRUE(WaitUntil([&] { return !Form->MP3Out1->Busy(); }));
}

// A tick between two pulls keeps the bar while recording, but never for long, and never when
// nothing records.
TEST(HoldLevel, KeepsTheBarForAFewEmptyTicksWhileRecording) {
  int held = 0;
  EXPECT_FALSE(HoldLevel(true, true, held));
  for (int i = 0; i < LevelHoldTicks; ++i) EXPECT_TRUE(HoldLevel(false, true, held)) << i;
  EXPECT_FALSE(HoldLevel(false, true, held)) << "true silence empties the bar";
  EXPECT_TRUE(HoldLevel(false, true, held)) << "the count starts again";
  EXPECT_FALSE(HoldLevel(true, true, held));
  EXPECT_EQ(held, 0);
  EXPECT_FALSE(HoldLevel(false, false, held)) << "not recording: the bar follows at once";
}

// Whatever the thread's rounding mode.
TEST(LevelPosition, RoundsToTheNearestTiesToEven) {
  const std::vector<std::pair<double, int>> cases = {{37.5, 38}, {36.5, 36},  {0.4, 0}, {0.5, 0},
                                                     {1.5, 2},   {99.6, 100}, {-0.5, 0}};
  const int mode = std::fegetround();
  for (int rounding : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    std::fesetround(rounding);
    for (const auto& [level, position] : cases)
      EXPECT_EQ(LevelPosition(level), position) << level << " in mode " << rounding;
  }
  std::fesetround(mode);
}

// However it starts (the close box, the exit button, Ctrl+Q), the window closes on the third
// tick of Timer2, and a close request during the sequence does not advance it.
enum TCloseStart { csCloseBox, csExitButton, csCtrlQ };
class ClosingSequenceTest : public MainWindowTest,
                            public ::testing::WithParamInterface<TCloseStart> {};

TEST_P(ClosingSequenceTest, EndsOnTheThirdTickOfTimer2) {
  switch (GetParam()) {
    case csCloseBox:
      Backend->CloseWindow(*Form);
      break;
    case csExitButton:
      Form->dxButton3Click(Form->dxButton3);
      break;
    case csCtrlQ:
      Form->Slider1->SetFocus();  // from wherever the focus is
      Backend->PressKey(*Form, 'Q', {ssCtrl});
      break;
  }
  EXPECT_TRUE(Form->Timer2->Enabled());
  EXPECT_FALSE(Application->Terminated());
  const int interval = Form->Timer2->Interval();
  Backend->AdvanceTime(interval);
  Backend->CloseWindow(*Form);  // refused, and the count stays
  EXPECT_EQ(Form->CloseCount(), 1);
  Backend->AdvanceTime(interval);
  EXPECT_EQ(Form->CloseCount(), 2);
  EXPECT_FALSE(Application->Terminated());
  Backend->AdvanceTime(interval);
  EXPECT_EQ(Form->CloseCount(), 3);
  EXPECT_TRUE(Application->Terminated());
  // About a second and a half in all.
  EXPECT_GE(3 * interval, 1000);
  EXPECT_LE(3 * interval, 2000);
}

INSTANTIATE_TEST_SUITE_P(CloseBoxExitButtonAndKey, ClosingSequenceTest,
                         ::testing::Values(csCloseBox, csExitButton, csCtrlQ));

// ---- the keyboard ----

// Tab goes over the buttons and the slider in reading order (top to bottom, left to right) and
// round again; Shift+Tab goes back; a start button that is not enabled (its run goes on) is
// passed over.
TEST_F(MainWindowTest, TabGoesOverTheControlsInReadingOrder) {
  auto tabs = [&](int Count, TShiftState Shift = {}) {
    std::vector<std::string> seen;
    for (int i = 0; i < Count; ++i) {
      Backend->PressKey(*Form, VK_TAB, Shift);
      seen.push_back(Form->ActiveControl() != nullptr ? Form->ActiveControl()->Name() : "");
    }
    return seen;
  };
  const std::vector<std::string> order = {"JXButton3", "dxButton3", "JXButton2", "JXButton1",
                                          "Slider1",   "dxButton2", "dxButton1"};
  std::vector<std::string> round = order;
  round.push_back(order.front());
  EXPECT_EQ(tabs(8), round);
  EXPECT_EQ(tabs(2, {ssShift}), (std::vector<std::string>{"dxButton1", "dxButton2"}));
  // Reading order is the order of the places.
  std::vector<TControl*> controls;
  for (const std::string& name : order)
    controls.push_back(dynamic_cast<TControl*>(Form->FindComponent(name)));
  for (size_t i = 1; i < controls.size(); ++i) {
    const TPoint a = controls[i - 1]->FormOffset(), b = controls[i]->FormOffset();
    EXPECT_TRUE(a.Y < b.Y || (a.Y == b.Y && a.X < b.X)) << order[i];
  }

  Form->JXButton2->SetEnabled(false);
  Form->SetActiveControl(Form->dxButton3);
  EXPECT_EQ(tabs(1), std::vector<std::string>{"JXButton1"});
  EXPECT_EQ(tabs(1, {ssShift}), std::vector<std::string>{"dxButton3"});
}

// The focus ring shows on every control the keyboard reaches: each pixel of it, by the rule of
// the dotted focus rectangle, is the inverse of what the control shows without the focus, and
// on the skin most of those pixels change clearly.
TEST_F(MainWindowTest, TheFocusRingShowsOnEverySkinnedControl) {
  Form->Show();
  Application->ProcessMessages();
  for (TWinControl* c :
       {static_cast<TWinControl*>(Form->JXButton3), static_cast<TWinControl*>(Form->dxButton3),
        static_cast<TWinControl*>(Form->JXButton2), static_cast<TWinControl*>(Form->JXButton1),
        static_cast<TWinControl*>(Form->Slider1), static_cast<TWinControl*>(Form->dxButton2),
        static_cast<TWinControl*>(Form->dxButton1)}) {
    SCOPED_TRACE(c->Name());
    Form->SetActiveControl(nullptr);
    Application->ProcessMessages();
    TBitmap before;
    before.Assign(Form->Framebuffer());
    c->SetFocus();
    Application->ProcessMessages();
    const TBitmap& after = Form->Framebuffer();
    // The buttons draw the ring 3 pixels in, the slider 2 pixels in (around track and thumb).
    const TRect ring =
        c->ClientRect().Inflate(c == Form->Slider1 ? -2 : -3, c == Form->Slider1 ? -2 : -3);
    const TPoint o = c->FormOffset();
    int dots = 0, clear = 0;
    for (int y = 0; y < c->Height(); ++y)
      for (int x = 0; x < c->Width(); ++x) {
        const bool on_ring = ring.Contains({x, y}) && (x == ring.Left || x == ring.Right - 1 ||
                                                       y == ring.Top || y == ring.Bottom - 1);
        const uint32_t was = before.Pixel(o.X + x, o.Y + y) & 0xFFFFFF;
        const uint32_t is = after.Pixel(o.X + x, o.Y + y) & 0xFFFFFF;
        if (!on_ring || (x + y) % 2 != 0) {
          ASSERT_EQ(is, was) << x << "," << y;
          continue;
        }
        ASSERT_EQ(is, ~was & 0xFFFFFF) << x << "," << y;
        ++dots;
        int most = 0;
        for (int shift : {0, 8, 16})
          most = std::max(most, std::abs(int((is >> shift) & 0xFF) - int((was >> shift) & 0xFF)));
        if (most >= 96) ++clear;
      }
    EXPECT_GT(dots, 0);
    EXPECT_GE(clear * 4, dots * 3) << clear << " of " << dots << " dots stand out";
  }
}

// Each shortcut that a hint shows ("Ctrl+R", "Ctrl+Shift+L" ...) presses that hint's button and
// no other, wherever the focus is, and does nothing while the button is not enabled. Every
// control the keyboard reaches has a hint.
TEST_F(MainWindowTest, TheShortcutsInTheHintsPressTheirButtons) {
  std::vector<std::string> pressed;
  std::vector<std::pair<TControl*, std::pair<uint16_t, TShiftState>>> shortcuts;
  for (TControl* c :
       {static_cast<TControl*>(Form->JXButton3), static_cast<TControl*>(Form->dxButton3),
        static_cast<TControl*>(Form->JXButton2), static_cast<TControl*>(Form->JXButton1),
        static_cast<TControl*>(Form->Slider1), static_cast<TControl*>(Form->dxButton2),
        static_cast<TControl*>(Form->dxButton1)}) {
    EXPECT_TRUE(c->ShowHint()) << c->Name();
    EXPECT_FALSE(c->Hint().empty()) << c->Name();
    EXPECT_EQ(Form->HintControlAt({c->FormOffset().X + c->Width() / 2, c->FormOffset().Y + 4}), c)
        << c->Name();
    c->OnClick = [&pressed, c](TComponent*) { pressed.push_back(c->Name()); };
    const size_t at = c->Hint().find("Ctrl+");
    if (at == std::string::npos) continue;
    TShiftState shift{ssCtrl};
    std::string rest = c->Hint().substr(at + 5);
    if (rest.starts_with("Shift+")) {
      shift.Include(ssShift);
      rest = rest.substr(6);
    }
    ASSERT_FALSE(rest.empty());
    shortcuts.push_back({c, {static_cast<uint16_t>(rest[0]), shift}});
  }
  ASSERT_EQ(shortcuts.size(), 5u);  // record, stop, listen, stop listening, exit
  Form->Slider1->SetFocus();
  for (const auto& [control, key] : shortcuts) {
    pressed.clear();
    Backend->PressKey(*Form, key.first, key.second);
    EXPECT_EQ(pressed, std::vector<std::string>{control->Name()});
    EXPECT_EQ(Form->ActiveControl(), Form->Slider1);
    control->SetEnabled(false);
    Backend->PressKey(*Form, key.first, key.second);
    EXPECT_EQ(pressed.size(), 1u) << control->Name() << " pressed while not enabled";
    control->SetEnabled(true);
  }
  // Alt with them is no shortcut; nor is a plain letter.
  pressed.clear();
  Backend->PressKey(*Form, 'R', {ssCtrl, ssAlt});
  Backend->PressKey(*Form, 'R');
  EXPECT_TRUE(pressed.empty());
}

// Space and Enter on the focused start and stop buttons run and stop a recording and
// listening; a start button that its press disables hands the focus to its stop button.
TEST_F(MainWindowTest, TheFocusedButtonsRecordAndStopFromTheKeys) {
  Form->JXButton1->SetFocus();
  Backend->PressKey(*Form, VK_RETURN);
  EXPECT_TRUE(Form->AudioOut1->Busy());
  EXPECT_EQ(Form->ActiveControl(), Form->dxButton1);
  Backend->PressKey(*Form, VK_SPACE);
  EXPECT_TRUE(Form->JXButton1->Enabled());
  EXPECT_TRUE(WaitUntil([&] { return !Form->AudioOut1->Busy(); }));

  Backend->OnSaveDialog = [](TSaveDialog&) { return false; };
  Form->JXButton2->SetFocus();
  Backend->PressKey(*Form, VK_SPACE);
  EXPECT_TRUE(Form->MP3Out1->Busy());
  EXPECT_FALSE(Form->JXButton2->Enabled());
  EXPECT_EQ(Form->ActiveControl(), Form->dxButton2);
  Backend->PressKey(*Form, VK_RETURN);
  EXPECT_FALSE(Form->MP3Out1->Busy());
  EXPECT_TRUE(Form->JXButton2->Enabled());
  EXPECT_EQ(Backend->SaveDialogCount, 1);
}

TEST_F(MainWindowTest, StartButtonsAreDisabledFromTheirClickUntilTheirStopButton) {
  Form->JXButton1Click(Form->JXButton1);
  EXPECT_FALSE(Form->JXButton1->Enabled());
  EXPECT_TRUE(Form->AudioOut1->Busy());
  Form->dxButton1Click(Form->dxButton1);
  EXPECT_TRUE(Form->JXButton1->Enabled());

  Record();
  EXPECT_FALSE(Form->JXButton2->Enabled());
  Backend->OnSaveDialog = [](TSaveDialog&) { return false; };
  Form->dxButton2Click(Form->dxButton2);
  EXPECT_TRUE(Form->JXButton2->Enabled());
  EXPECT_FALSE(Form->MP3Out1->Busy()) << "saving waits for the recording to be finished";
  EXPECT_TRUE(std::filesystem::exists(Form->TempFileName())) << "cancelling keeps the recording";
  EXPECT_EQ(Backend->SaveDialogCount, 1);
}

TEST_F(MainWindowTest, SavingCopiesTheFinishedRecordingOverAnExistingFile) {
  const std::string folder = MakeTempDir("recorder-save");
  const std::string target = folder + "/take.mp3";
  WriteFile(target, "an older file");
  Record();
  Backend->OnSaveDialog = [&](TSaveDialog& Dialog) {
    Dialog.SetFileName(target);
    return true;
  };
  Form->dxButton2Click(Form->dxButton2);
  EXPECT_EQ(ReadBytes(target), ReadBytes(Form->TempFileName()));
  const std::vector<uint8_t> bytes = ReadBytes(target);
  ASSERT_GT(bytes.size(), 128u);
  EXPECT_EQ(std::string(bytes.end() - 128, bytes.end() - 125), "TAG") << "a finished, tagged file";
  EXPECT_TRUE(Backend->MessageBoxes.empty());
  std::filesystem::remove_all(folder);
}

TEST_F(MainWindowTest, SavingSaysWhenNothingWasRecordedOrTheCopyFails) {
  // Nothing recorded: no dialog, a word instead.
  Form->dxButton2Click(Form->dxButton2);
  EXPECT_EQ(Backend->SaveDialogCount, 0);
  ASSERT_EQ(Backend->MessageBoxes.size(), 1u);
  EXPECT_EQ(Backend->MessageBoxes[0].Text, "Nothing has been recorded yet.");
  EXPECT_TRUE(Form->JXButton2->Enabled());

  // A target that cannot be written: the reason is shown.
  Record();
  Backend->OnSaveDialog = [&](TSaveDialog& Dialog) {
    Dialog.SetFileName("/nonexistent-folder/take.mp3");
    return true;
  };
  Form->dxButton2Click(Form->dxButton2);
  ASSERT_EQ(Backend->MessageBoxes.size(), 2u);
  EXPECT_EQ(Backend->MessageBoxes[1].Text.rfind("The recording could not be saved: ", 0), 0u)
      << Backend->MessageBoxes[1].Text;
  EXPECT_NE(Backend->MessageBoxes[1].Text.find("No such file or directory"), std::string::npos)
      << Backend->MessageBoxes[1].Text;
  EXPECT_TRUE(Form->JXButton2->Enabled());
}

// A start that fails shows the reason and gives the start button back.
TEST_F(MainWindowTest, AFailedStartIsShownAndEnablesItsButtonAgain) {
  Form->SetTempFileName("/nonexistent-folder/TempMP3.MP3");
  Form->JXButton2Click(Form->JXButton2);
  EXPECT_TRUE(Form->JXButton2->Enabled());
  ASSERT_EQ(Backend->MessageBoxes.size(), 1u);
  EXPECT_NE(Backend->MessageBoxes[0].Text.find("Cannot create file"), std::string::npos)
      << Backend->MessageBoxes[0].Text;
  EXPECT_EQ(Backend->MessageBoxes[0].Caption, "Quorvin专业MP3录制软件");
}

TEST(RecordingFolder, AFolderThatCannotTakeTheFileGivesTheUsersDataFolder) {
  const std::string data = MakeTempDir("recorder-data");
  setenv("XDG_DATA_HOME", (data + "/share").c_str(), 1);
  const std::string writable = MakeTempDir("recorder-exe") + "/";
  EXPECT_EQ(RecordingFolder(writable), writable);
  EXPECT_EQ(RecordingFolder("/proc/"), data + "/share/recorder/");
  // Made for the user alone, the missing folder above it too.
  for (const std::string& folder : {data + "/share", data + "/share/recorder"}) {
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  unsetenv("XDG_DATA_HOME");
  std::filesystem::remove_all(data);
  std::filesystem::remove_all(writable);
}

// An installed program records into the user's data folder even where its own folder would take
// the file (root running it from /usr/bin); the program's folder is told by what it is, not by
// how it is spelt. A program anywhere else still records beside itself.
TEST(RecordingFolder, AnInstalledProgramNeverRecordsBesideItself) {
  const std::string data = MakeTempDir("recorder-data");
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  const std::string bin = MakeTempDir("recorder-bin"), other = MakeTempDir("recorder-other");
  std::filesystem::create_directory_symlink(bin, other + "/link");
  const std::string exe = bin + "/", inData = data + "/recorder/";
  ASSERT_TRUE(CanCreateFileIn(exe));
  const struct {
    std::string Installed, Expected;
  } cases[] = {
      {exe, inData},                                                    // the installed program
      {bin, inData},                                                    // no trailing separator
      {other + "/link/", inData},                                       // through a link to it
      {other + "/../" + bin.substr(bin.rfind('/') + 1) + "/", inData},  // with ".."
      {other + "/", exe},        // another folder: a program run where it was built
      {bin + "-missing/", exe},  // a prefix it was never installed under
      {"", exe},                 // a build that installs nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RecordingFolder(exe, c.Installed), c.Expected) << "installed in " << c.Installed;
    EXPECT_TRUE(std::filesystem::is_empty(bin)) << "written beside the program";
  }
  // The program built for the tests runs from the build tree, not from the install prefix.
  EXPECT_FALSE(SameFolder(ExeFolder(), InstalledProgramFolder)) << InstalledProgramFolder;
  unsetenv("XDG_DATA_HOME");
  for (const std::string& folder : {data, bin, other}) std::filesystem::remove_all(folder);
}

}  // namespace

namespace {

// A recording an earlier run left unsaved is offered once the window shows; a saved one is not.
TEST_F(MainWindowTest, ARecordingLeftUnsavedIsOfferedForSavingAtStart) {
  WriteFile(Form->TempFileName(), "an earlier recording");
  ASSERT_TRUE(RecordingUnsaved(Form->TempFileName()));
  const std::string target = TempFolder + "/rescued.mp3";
  Backend->OnMessageBox = [](const TMessageBoxCall&) { return IDYES; };
  Backend->OnSaveDialog = [&](TSaveDialog& Dialog) {
    Dialog.SetFileName(target);
    return true;
  };
  Backend->AdvanceTime(Form->Timer1->Interval());
  ASSERT_EQ(Backend->MessageBoxes.size(), 1u);
  EXPECT_NE(Backend->MessageBoxes[0].Text.find("never saved"), std::string::npos);
  EXPECT_EQ(Backend->MessageBoxes[0].Flags, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(ReadBytes(target), ReadBytes(Form->TempFileName()));
  EXPECT_FALSE(RecordingUnsaved(Form->TempFileName())) << "the copy marks it saved";
  Backend->AdvanceTime(5 * Form->Timer1->Interval());
  EXPECT_EQ(Backend->MessageBoxes.size(), 1u) << "asked once";
}

TEST_F(MainWindowTest, DecliningTheOfferKeepsTheRecordingAndRecordingAgainAsksFirst) {
  WriteFile(Form->TempFileName(), "an earlier recording");
  Backend->OnMessageBox = [](const TMessageBoxCall&) { return IDNO; };
  // The record button asks before the new recording replaces the old one.
  Record();
  ASSERT_EQ(Backend->MessageBoxes.size(), 1u);
  EXPECT_EQ(Backend->SaveDialogCount, 0);
  // The new recording is unsaved until it is saved.
  Backend->OnSaveDialog = [&](TSaveDialog& Dialog) {
    Dialog.SetFileName(TempFolder + "/take.mp3");
    return true;
  };
  Form->dxButton2Click(Form->dxButton2);
  EXPECT_FALSE(RecordingUnsaved(Form->TempFileName()));
  WriteFile(Form->TempFileName(), "a newer recording");
  EXPECT_TRUE(RecordingUnsaved(Form->TempFileName())) << "a new recording is not the saved one";
}

TEST(RecordingUnsaved, FollowsTheSavedMarker) {
  const std::string folder = MakeTempDir("recorder-unsaved");
  const std::string file = folder + "/TempMP3.MP3";
  EXPECT_FALSE(RecordingUnsaved(file)) << "no recording";
  WriteFile(file, "");
  EXPECT_FALSE(RecordingUnsaved(file)) << "an empty file holds nothing";
  WriteFile(file, "sound");
  EXPECT_TRUE(RecordingUnsaved(file));
  MarkRecordingSaved(file);
  EXPECT_FALSE(RecordingUnsaved(file));
  std::filesystem::remove_all(folder);
}

}  // namespace

// ---- the settings menu ----

namespace {

class SettingsMenuTest : public MainWindowTest {
 protected:
  std::string SettingsText() { return ReadText(ConfigFolder + "/recorder/settings.ini"); }
  // A right click on an empty place of the window.
  TPopupMenu* OpenMenu() {
    Backend->MouseDown(*Form, 300, 110, mbRight);
    Backend->MouseUp(*Form, 300, 110, mbRight);
    return Backend->OpenMenu();
  }
  static std::vector<std::string> Captions(const TMenuItem* Menu) {
    std::vector<std::string> c;
    for (int i = 0; i < Menu->Count(); ++i) c.push_back(Menu->Items(i)->Caption());
    return c;
  }
  // The kbit/s of the layer III frames of File: the rate most of its first frames have (the
  // first frame may be the encoder's information frame, of a rate of its own). The encoder may
  // choose a lower sample rate, and so an MPEG-2 or 2.5 stream, for a low bit rate.
  static int FramesKbps(const std::string& File) {
    const std::vector<uint8_t> b = ReadBytes(File);
    static const int mpeg1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int mpeg2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int rates[3][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}};
    static const int mpeg1Rates[3] = {44100, 48000, 32000};
    const auto header = [&](size_t i) {  // sync, layer III, a bit rate and a sample rate
      return i + 3 < b.size() && b[i] == 0xFF && (b[i + 1] & 0xE6) == 0xE2 &&
             ((b[i + 1] >> 3) & 3) != 1 && (b[i + 2] >> 4) != 0 && (b[i + 2] >> 4) != 15 &&
             ((b[i + 2] >> 2) & 3) != 3;
    };
    std::map<int, int> seen;
    size_t i = 0;
    while (i < b.size() && !header(i)) ++i;
    for (int frame = 0; frame < 10 && header(i); ++frame) {
      const int version = (b[i + 1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
      const int index = b[i + 2] >> 4, rateIndex = (b[i + 2] >> 2) & 3;
      const int kbps = version == 3 ? mpeg1[index] : mpeg2[index];
      const int rate = version == 3 ? mpeg1Rates[rateIndex] : rates[version][rateIndex];
      ++seen[kbps];
      i += static_cast<size_t>((version == 3 ? 144000 : 72000) * kbps / rate +
                               ((b[i + 2] >> 1) & 1));
    }
    int best = -1, count = 0;
    for (const auto& [kbps, n] : seen)
      if (n > count) best = kbps, count = n;
    return best;
  }
  // Stops the recording and answers the save dialog with Answer (or cancels), recording what
  // the dialog proposed.
  void StopAndSave(const std::string& Answer) {
    Backend->OnSaveDialog = [&](TSaveDialog& Dialog) {
      ProposedFolder = Dialog.InitialDir();
      ProposedName = Dialog.FileName();
      if (Answer.empty()) return false;
      Dialog.SetFileName(Answer);
      return true;
    };
    Form->dxButton2Click(Form->dxButton2);
  }
  std::string ProposedFolder, ProposedName;
};

TEST_F(SettingsMenuTest, ARightClickOpensTheMenuWithTheInputsAndBitRatesChecked) {
  TPopupMenu* menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Captions(menu->Items()),
            (std::vector<std::string>{InputMenuCaption, QualityMenuCaption, SaveFolderCaption,
                                      OpenFolderCaption, "-", AboutCaption}));
  const TMenuItem* inputs = menu->Items()->Find(InputMenuCaption);
  ASSERT_GE(inputs->Count(), 1);
  EXPECT_EQ(inputs->Items(0)->Caption(), DefaultInputCaption);
  EXPECT_TRUE(inputs->Items(0)->Checked());
  const std::vector<TSoundInput> sources = ListSoundInputs();
  ASSERT_EQ(inputs->Count(), static_cast<int>(sources.size())) << "one item a source";
  // Each source by its caption, shown as it is (no access key); sources alike (the test server's
  // sinks are all "Null Output") by their names too, so that no two items read the same.
  std::set<std::string> seen;
  for (size_t i = 0; i < sources.size(); ++i) {
    const std::string caption = MenuCaptionText(inputs->Items(static_cast<int>(i))->Caption());
    const std::string own = InputCaption(sources[i]);
    EXPECT_TRUE(caption == own || caption == own + " (" + sources[i].Name + ")") << caption;
    EXPECT_TRUE(seen.insert(caption).second) << caption << " twice";
  }
  const TMenuItem* rates = menu->Items()->Find(QualityMenuCaption);
  ASSERT_EQ(rates->Count(), 7);
  for (int i = 0; i < rates->Count(); ++i) {
    EXPECT_TRUE(rates->Items(i)->RadioItem());
    EXPECT_EQ(rates->Items(i)->Checked(), rates->Items(i)->Caption() == "128 kbit/s");
  }
  EXPECT_EQ(SettingsText(), "") << "nothing written before a choice";
}

TEST_F(SettingsMenuTest, AChosenBitRateIsKeptAndMakesTheNextRecording) {
  ASSERT_NE(OpenMenu(), nullptr);
  Backend->ChooseMenuItem({QualityMenuCaption, "64 kbit/s"});
  EXPECT_EQ(Form->Settings().BitRate, br64);
  EXPECT_NE(SettingsText().find("bitrate=64"), std::string::npos) << SettingsText();
  Record();
  StopAndSave("");
  EXPECT_EQ(FramesKbps(Form->TempFileName()), 64);
  // The next opening shows the choice.
  TPopupMenu* menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->Items()->Find(QualityMenuCaption)->Find("64 kbit/s")->Checked());
  EXPECT_FALSE(menu->Items()->Find(QualityMenuCaption)->Find("128 kbit/s")->Checked());
}

TEST_F(SettingsMenuTest, TheSaveDialogOpensInTheChosenFolderWithTheRecordingsStartTime) {
  const std::string chosen = TempFolder + "/chosen";
  std::filesystem::create_directories(chosen);
  Backend->OnSelectFolder = [&](std::string& Folder) {
    Folder = chosen;
    return true;
  };
  ASSERT_NE(OpenMenu(), nullptr);
  Backend->ChooseMenuItem({SaveFolderCaption});
  ASSERT_EQ(Backend->SelectFolderCalls.size(), 1u);
  EXPECT_EQ(Form->Settings().SaveFolder, chosen);

  const std::time_t before = std::time(nullptr);
  Record();
  const std::time_t after = std::time(nullptr);
  StopAndSave(TempFolder + "/elsewhere.mp3");
  EXPECT_EQ(ProposedFolder, chosen);
  bool named = false;
  for (std::time_t t = before; t <= after; ++t) named |= ProposedName == RecordingFileName(t);
  EXPECT_TRUE(named) << ProposedName;
  // Saved elsewhere: that folder is the last one, but the chosen folder still comes first.
  EXPECT_EQ(Form->Settings().LastFolder, TempFolder + "/");
  EXPECT_EQ(SaveDialogFolder(Form->Settings()), chosen);

  ASSERT_NE(OpenMenu(), nullptr);
  Backend->ChooseMenuItem({OpenFolderCaption});
  EXPECT_EQ(Backend->OpenedFolders, std::vector<std::string>{chosen});
}

TEST_F(SettingsMenuTest, TheChoicesSurviveANewWindow) {
  Backend->OnSelectFolder = [&](std::string& Folder) {
    Folder = TempFolder;
    return true;
  };
  ASSERT_NE(OpenMenu(), nullptr);
  Backend->ChooseMenuItem({QualityMenuCaption, "320 kbit/s"});
  ASSERT_NE(OpenMenu(), nullptr);
  Backend->ChooseMenuItem({SaveFolderCaption});
  const TRecorderSettings chosen = Form->Settings();

  Application->DestroyComponents();
  Application->CreateForm(Form);
  Form->SetTempFileName(TempFolder + "/TempMP3.MP3");
  EXPECT_EQ(Form->Settings(), chosen);
  // The bit rate reaches the encoder when a recording starts: the next one is at the kept rate.
  Record();
  StopAndSave("");
  EXPECT_EQ(FramesKbps(Form->TempFileName()), 320);
}

TEST_F(SettingsMenuTest, AnInputThatIsGoneGivesWayToTheDefaultSaidOnceAndStaysChosen) {
  std::filesystem::create_directories(ConfigFolder + "/recorder");
  WriteFile(ConfigFolder + "/recorder/settings.ini", "[recorder]\ninput=unplugged-mic\n");
  Application->DestroyComponents();
  Application->CreateForm(Form);
  Form->SetTempFileName(TempFolder + "/TempMP3.MP3");
  ASSERT_EQ(Form->Settings().Input, "unplugged-mic");

  // Shown as chosen but not there.
  TPopupMenu* menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  const TMenuItem* gone = menu->Items()
                              ->Find(InputMenuCaption)
                              ->Find(std::string("unplugged-mic") + MissingInputSuffix);
  ASSERT_NE(gone, nullptr);
  EXPECT_TRUE(gone->Checked());
  EXPECT_FALSE(gone->Enabled());
  Backend->CloseMenu();

  for (int run = 0; run < 2; ++run) {
    Record();
    StopAndSave("");
  }
  ASSERT_EQ(Backend->MessageBoxes.size(), 1u) << "said once";
  EXPECT_EQ(Backend->MessageBoxes[0].Text, InputFallbackMessage);
  EXPECT_GT(FileSizeOf(Form->TempFileName()), 4096) << "recorded from the default input";
  EXPECT_EQ(Form->Settings().Input, "unplugged-mic") << "kept for when it returns";
}

TEST_F(SettingsMenuTest, AboutTellsTheVersionsAndTheLicence) {
  ASSERT_NE(OpenMenu(), nullptr);
  Backend->ChooseMenuItem({AboutCaption});
  ASSERT_EQ(Backend->MessageBoxes.size(), 1u);
  const std::string& text = Backend->MessageBoxes[0].Text;
  EXPECT_NE(text.find(RecorderVersion), std::string::npos) << text;
  EXPECT_NE(text.find("LAME " + EncoderLibraryVersion()), std::string::npos) << text;
  EXPECT_FALSE(EncoderLibraryVersion().empty()) << "the window holds the encoder library";
  EXPECT_NE(text.find("LGPL"), std::string::npos) << text;
}

}  // namespace
