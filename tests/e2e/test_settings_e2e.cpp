// The window's settings menu on the real program, end to end: the GTK menu opened with a real
// right click (or the menu key) under Xvfb and worked with real keys, the folder chooser and the
// save dialog answered as a user would, and the settings file read and written in a settings
// folder of the test's own. The private PulseAudio has a second output whose monitor is the
// other input: a 300 Hz tone plays into the default source's sink and a 1 kHz tone into the
// second output, so what a recording holds tells which input it came from.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/RecorderWindowTest.h"

namespace {

using namespace recorder_e2e;

// ALSA's default PCM is PulseAudio's, for this process and the programs it starts.
const TAlsaHome AlsaHome(PulseAsoundrc);

const char* const OtherSink = "recorder_other_sink";
const char* const OtherSinkDescription = "Second Output";
const std::string OtherMonitor = std::string(OtherSink) + ".monitor";
constexpr int OtherToneHz = 1000;

// A free part of the window (no control under it), where a right click opens the menu.
constexpr TPlace FreeSpot{290, 42};

// The items of the menu, in their order, and of its 音质 sub-menu.
enum { InputItem, QualityItem, SaveFolderItem, OpenFolderItem };
constexpr int MenuBitRates[] = {64, 96, 128, 160, 192, 256, 320};

const char* const RecorderTitle = "Quorvin专业MP3录制软件";
const char* const SaveDialogTitle = "保存录音";
const char* const FolderChooserTitle = "保存到…";

// The value of Key in a settings file's text; empty when it has none.
std::string SettingOf(const std::string& Text, const std::string& Key) {
  std::istringstream in(Text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(Key + "=", 0) == 0) return line.substr(Key.size() + 1);
  return {};
}

// How many lines of Text hold What.
int LinesSaying(const std::string& Text, const std::string& What) {
  std::istringstream in(Text);
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line.find(What) != std::string::npos;
  return n;
}

int Index(const int* Begin, const int* End, int Value) {
  return static_cast<int>(std::find(Begin, End, Value) - Begin);
}

class SettingsE2E : public TRecorderWindowTest {
 protected:
  void SetUp() override {
    Program = RECORDER_PATH;
    TRecorderWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    OtherModule = Server->LoadNullSink(OtherSink, OtherSinkDescription);
    ASSERT_GE(OtherModule, 0) << "the second output could not be loaded";
    PlayTone(120);  // 300 Hz into the default source's sink
    PlayToneInto(OtherSink, OtherToneHz, 120);
    // The program's own settings and music folders.
    Config = Folder + "/config";
    Music = Folder + "/Music";
    std::filesystem::create_directories(Config + "/recorder");
    std::filesystem::create_directories(Music);
    WriteFile(Config + "/user-dirs.dirs", "XDG_MUSIC_DIR=\"" + Music + "\"\n");
    Env = {"XDG_CONFIG_HOME=" + Config};
    // Under AddressSanitizer, stacks of allocations made inside GLib whole, not cut short where
    // GLib keeps no frame pointers: the suppression of a leak inside GTK's file chooser
    // (tests/sanitizers/lsan.supp) names a GLib function that only a whole stack shows.
    const char* asan = std::getenv("ASAN_OPTIONS");
    Env.push_back("ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") +
                  ":fast_unwind_on_malloc=0");
  }

  std::string SettingsFile() const { return Config + "/recorder/settings.ini"; }

  // Lets a frozen server go on; the record button then starts a recording, which is stopped and
  // not saved.
  void RecordOnceTheServerAnswers() {
    Server->Thaw();
    Click(RecordButton);
    EXPECT_TRUE(WaitFor([&] { return Pixel(RunningLamp) == LampRed; }, 20s))
        << "the recording does not run";
    Click(StopRecordButton);
    ASSERT_NO_FATAL_FAILURE(CancelSaveDialog());
  }
  std::string Settings() const { return ReadText(SettingsFile()); }

  // Where `recorder --list-inputs` puts Name: the place of its item in the 输入 sub-menu.
  int ListedIndex(const std::string& Name) {
    std::istringstream in(RunForOutput(std::string(RECORDER_PATH) + " --list-inputs"));
    int i = 0;
    for (std::string line; std::getline(in, line); ++i)
      if (line.rfind(Name + "\t", 0) == 0) return i;
    return -1;
  }

  // Opens the menu with a right click on a free part of the window; its screen bounds.
  unsigned long OpenMenu(int Bounds[4]) {
    X.MovePointer(Window, FreeSpot.X, FreeSpot.Y);
    X.ClickRight();
    int sx = 0, sy = 0;
    X.ScreenPosition(Window, sx, sy);
    unsigned long popup = 0;
    WaitFor(
        [&] {
          return (popup = X.FindPopupAt(sx + FreeSpot.X + 3, sy + FreeSpot.Y + 3, Bounds)) != 0;
        },
        20s);
    return popup;
  }

  // A popup other than Menu beside it (a sub-menu opened from it).
  unsigned long WaitForSubmenu(unsigned long Menu, const int Bounds[4]) {
    unsigned long sub = 0;
    WaitFor(
        [&] {
          for (int y = Bounds[1] + 2; y < Bounds[1] + Bounds[3]; y += 4)
            for (int x : {Bounds[0] + Bounds[2] + 6, Bounds[0] - 6})
              if (const unsigned long p = X.FindPopupAt(x, y); p != 0 && p != Menu) {
                sub = p;
                return true;
              }
          return false;
        },
        20s);
    return sub;
  }

  // Chooses item Item of the sub-menu of item Menu with the keyboard, in a menu opened with the
  // pointer (no item selected) or, ByKey, with the menu key (the first item selected).
  void ChooseInSubmenu(int Menu, int Item, bool ByKey = false) {
    int bounds[4] = {};
    unsigned long menu = 0;
    if (ByKey) {
      X.MovePointer(Window, FreeSpot.X, FreeSpot.Y);  // the keyboard follows the pointer
      X.PressKey("Menu");
      int sx = 0, sy = 0;
      X.ScreenPosition(Window, sx, sy);
      WaitFor([&] { return (menu = X.FindPopupAt(sx + 3, sy + 3, bounds)) != 0; }, 20s);
    } else {
      menu = OpenMenu(bounds);
    }
    ASSERT_NE(menu, 0u) << "the menu did not open";
    for (int i = ByKey ? 1 : 0; i <= Menu; ++i) X.PressKey("Down");
    X.PressKey("Right");
    const unsigned long sub = WaitForSubmenu(menu, bounds);
    ASSERT_NE(sub, 0u) << "the sub-menu did not open";
    for (int i = 0; i < Item; ++i) X.PressKey("Down");
    X.PressKey("Return");
    ASSERT_TRUE(WaitFor([&] { return !X.Viewable(menu) && !X.Viewable(sub); }, 20s))
        << "the menu stays open";
  }

  void ChooseInput(const std::string& Name) {
    const int index = ListedIndex(Name);
    ASSERT_GT(index, 0) << Name << " is not listed";
    ASSERT_NO_FATAL_FAILURE(ChooseInSubmenu(InputItem, index));
    ASSERT_TRUE(WaitFor([&] { return SettingOf(Settings(), "input") == Name; }, 20s))
        << "the choice was not kept: " << Settings();
  }

  void ChooseBitRate(int Kbps, bool ByKey = false) {
    const int index = Index(std::begin(MenuBitRates), std::end(MenuBitRates), Kbps);
    ASSERT_NO_FATAL_FAILURE(ChooseInSubmenu(QualityItem, index, ByKey));
    ASSERT_TRUE(
        WaitFor([&] { return SettingOf(Settings(), "bitrate") == std::to_string(Kbps); }, 20s))
        << "the choice was not kept: " << Settings();
  }

  // Records for about Seconds from when the record button shows the run; the time of the click
  // on the record button.
  std::time_t Record(std::chrono::seconds Seconds) {
    const std::time_t clicked = std::time(nullptr);
    Click(RecordButton);
    EXPECT_TRUE(WaitFor([&] { return Pixel(RunningLamp) == LampRed; }, 20s))
        << "the recording does not run: " << ReadText(Recorder->Log());
    std::this_thread::sleep_for(Seconds);  // the length of the recording
    Click(StopRecordButton);
    return clicked;
  }

  // A box over the window whose title is Title (in UTF-8, which WM_NAME does not carry).
  unsigned long WaitForBoxTitled(const std::string& Title) {
    unsigned long box = 0;
    std::string title;
    EXPECT_TRUE(WaitFor(
        [&] { return (box = X.FindTransient(Window)) != 0 && (title = X.Title(box)) == Title; },
        20s))
        << "\"" << title << "\" in place of \"" << Title << "\"";
    return title == Title ? box : 0;
  }

  // Focuses the dialog and presses Keys in it.
  void PressInBox(unsigned long Box, const std::vector<std::string>& Keys) {
    X.MovePointer(Box, 40, 40);
    Type(Box, {"windowfocus", "--sync", std::to_string(Box)});
    for (const std::string& key : Keys) X.PressKey(key);
  }

  // Answers the save dialog with its proposal; the file it saved, once whole (the temporary
  // file's copy).
  std::string SaveAsProposed(const std::string& Folder) {
    const unsigned long dialog = WaitForBoxTitled(SaveDialogTitle);
    EXPECT_NE(dialog, 0u) << "no save dialog";
    if (dialog == 0) return {};
    PressInBox(dialog, {"Return"});
    EXPECT_TRUE(WaitFor([&] { return X.FindTransient(Window) == 0; }, 20s)) << "dialog open";
    RestPointer();
    std::string saved;
    const auto size = std::filesystem::file_size(Recorder->TempFile());
    EXPECT_TRUE(WaitFor(
        [&] {
          std::error_code ec;
          for (const auto& e : std::filesystem::directory_iterator(Folder, ec))
            if (e.path().extension() == ".mp3" && e.path().filename().string() != "other.mp3" &&
                std::filesystem::file_size(e.path(), ec) == size) {
              saved = e.path().string();
              return true;
            }
          return false;
        },
        20s))
        << "nothing saved in " << Folder;
    return saved;
  }

  // Decodes Path: past its first half second, the tone of Hz, not the one of OtherHz; every
  // frame at Kbps.
  void ExpectRecordingOf(const std::string& Path, int Hz, int OtherHz, int Kbps,
                         double MinSeconds) {
    SCOPED_TRACE(Path);
    TDecoded d;
    ASSERT_NO_THROW(d = DecodeMp3(Path));
    EXPECT_EQ(d.Rate, 44100);
    ASSERT_EQ(d.Channels, 2);
    EXPECT_GE(d.Frames() / 44100.0, MinSeconds);
    const std::vector<int16_t> left = d.Channel(0);
    ASSERT_GT(left.size(), 44100u);
    const std::vector<int16_t> tail(left.begin() + 22050, left.end());
    EXPECT_GT(ToneShare(tail, Hz, 44100), 0.8);
    EXPECT_LT(ToneShare(tail, OtherHz, 44100), 0.1);
    EXPECT_GT(Rms(tail, 0, tail.size()), ToneAmplitude / std::sqrt(2.0) * 0.6);
    ASSERT_FALSE(d.BitRates.empty());
    EXPECT_EQ(std::count(d.BitRates.begin(), d.BitRates.end(), Kbps),
              static_cast<long>(d.BitRates.size()))
        << "first frame: " << d.BitRates.front() << " kbit/s";
  }

  void Exit() {
    Click(ExitButton);
    EXPECT_EQ(Recorder->WaitForExit(30s), 0) << ReadText(Recorder->Log());
  }

  int OtherModule = -1;
  std::string Config, Music;
  std::vector<std::string> Env;
};

// The local time of a name "录音 YYYY-MM-DD HH-MM-SS.mp3", or -1.
std::time_t TimeOfRecordingName(const std::string& Name) {
  const std::string prefix = "录音 ";
  if (Name.rfind(prefix, 0) != 0 || Name.size() != prefix.size() + 23) return -1;
  std::tm t{};
  int end = 0;
  if (std::sscanf(Name.c_str() + prefix.size(), "%4d-%2d-%2d %2d-%2d-%2d.mp3%n", &t.tm_year,
                  &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min, &t.tm_sec, &end) != 6 ||
      end != 23)
    return -1;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// An input chosen in the menu is what the next recording and listening take; the save dialog
// opens in the music folder and proposes the recording's start time as its name.
TEST_F(SettingsE2E, TheInputChosenInTheMenuIsRecordedAndListenedTo) {
  ASSERT_NO_FATAL_FAILURE(Start({}, Env));
  ASSERT_NO_FATAL_FAILURE(ChooseInput(OtherMonitor));

  const std::time_t clicked = Record(4s);
  const std::string saved = SaveAsProposed(Music);
  ASSERT_FALSE(saved.empty());
  const std::string name = std::filesystem::path(saved).filename().string();
  const std::time_t named = TimeOfRecordingName(name);
  ASSERT_NE(named, -1) << name;
  EXPECT_GE(named, clicked - 1) << name;
  EXPECT_LE(named, clicked + 5) << name;
  ExpectRecordingOf(saved, OtherToneHz, ToneHz, 128, 1.0);
  EXPECT_EQ(SettingOf(Settings(), "last-folder"), Music + "/");

  // Listening takes the chosen input too, and plays it on the default output.
  std::vector<int16_t> left;
  ASSERT_NO_FATAL_FAILURE(HearListening(left));
  const std::vector<int16_t> heard = StrongestHalfSecond(left, OtherToneHz);
  ASSERT_FALSE(heard.empty()) << "less than a second was heard";
  EXPECT_GT(ToneShare(heard, OtherToneHz, 44100), 0.6);
  EXPECT_LT(ToneShare(heard, ToneHz, 44100), 0.1);
  EXPECT_GT(Rms(heard, 0, heard.size()), ToneAmplitude / std::sqrt(2.0) * 0.5);
  Exit();
}

// The bit rate and the save folder chosen in the menu apply to the next recording, and they and
// the input survive a restart.
TEST_F(SettingsE2E, TheBitRateAndSaveFolderApplyAndSurviveARestart) {
  const std::string chosen = Folder + "/chosen folder";
  std::filesystem::create_directories(chosen);
  ASSERT_NO_FATAL_FAILURE(Start({}, Env));
  ASSERT_NO_FATAL_FAILURE(ChooseInput(OtherMonitor));
  ASSERT_NO_FATAL_FAILURE(ChooseBitRate(64, true));

  // 保存到…: the folder typed into the folder chooser.
  int bounds[4] = {};
  const unsigned long menu = OpenMenu(bounds);
  ASSERT_NE(menu, 0u);
  for (int i = 0; i <= SaveFolderItem; ++i) X.PressKey("Down");
  X.PressKey("Return");
  ASSERT_TRUE(WaitFor([&] { return !X.Viewable(menu); }, 20s)) << "the menu stays open";
  const unsigned long chooser = WaitForBoxTitled(FolderChooserTitle);
  ASSERT_NE(chooser, 0u) << "no folder chooser";
  PressInBox(chooser, {});
  X.PressKeys({"Control_L", "l"});
  Type(chooser, {"type", "--delay", "15", chosen});
  // The location's completion may add a slash, which opens the folder in place of choosing it:
  // Return then chooses the folder shown.
  ASSERT_TRUE(WaitFor(
      [&] {
        if (X.FindTransient(Window) == 0) return true;
        X.PressKey("Return");
        return WaitFor([&] { return X.FindTransient(Window) == 0; }, 2s);
      },
      30s))
      << "the folder chooser stays open";
  RestPointer();
  ASSERT_TRUE(WaitFor([&] { return SettingOf(Settings(), "save-folder") == chosen; }, 20s))
      << Settings();

  Record(4s);
  std::string saved = SaveAsProposed(chosen);
  ASSERT_FALSE(saved.empty());
  ExpectRecordingOf(saved, OtherToneHz, ToneHz, 64, 1.0);
  std::filesystem::remove(saved);
  Exit();

  // A new run keeps all three.
  ASSERT_NO_FATAL_FAILURE(Start({}, Env));
  Record(4s);
  saved = SaveAsProposed(chosen);
  ASSERT_FALSE(saved.empty());
  ExpectRecordingOf(saved, OtherToneHz, ToneHz, 64, 1.0);
  Exit();
  const std::string settings = Settings();
  EXPECT_EQ(SettingOf(settings, "input"), OtherMonitor) << settings;
  EXPECT_EQ(SettingOf(settings, "bitrate"), "64") << settings;
  EXPECT_EQ(SettingOf(settings, "save-folder"), chosen) << settings;
  EXPECT_EQ(ReadText(Recorder->Log()).find("settings"), std::string::npos)
      << ReadText(Recorder->Log());
}

// A settings file that cannot be used gives the defaults and says so: in a box over the window
// once it is shown, and in one line on the standard error; the file is replaced by the next
// choice. A folder in its place stays: the first choice that cannot be saved says so in a box,
// the next ones only on the standard error, and the program goes on with the choice it holds.
TEST_F(SettingsE2E, ASettingsFileThatCannotBeUsedGivesTheDefaultsAndSaysSo) {
  // An ordinary user, for whom an unreadable file is unreadable (root reads anything).
  const passwd* nobody = geteuid() == 0 ? getpwnam("nobody") : nullptr;
  enum TKind { Garbage, FolderInPlace, Pipe, Device, Unreadable };
  const struct {
    const char* Name;
    TKind Kind;
  } cases[] = {{"binary garbage", Garbage},
               {"a folder in its place", FolderInPlace},
               {"a named pipe no one writes", Pipe},
               {"a device (a link to /dev/zero)", Device},
               {"a file without read permission", Unreadable}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = SettingsFile();
    std::filesystem::remove_all(file);
    std::vector<std::string> prefix, env = Env;
    switch (c.Kind) {
      case Garbage: {
        std::vector<uint8_t> garbage(3000);
        for (size_t i = 0; i < garbage.size(); ++i)
          garbage[i] = static_cast<uint8_t>(i * 7919 >> 3);
        WriteBytes(file, garbage);
        break;
      }
      case FolderInPlace:
        std::filesystem::create_directories(file + "/input=x");
        break;
      case Pipe:
        ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        break;
      case Device:
        std::filesystem::create_symlink("/dev/zero", file);
        break;
      case Unreadable:
        WriteFile(file, "[recorder]\ninput=" + OtherMonitor + "\nbitrate=64\n");
        ASSERT_EQ(chmod(file.c_str(), 0200), 0);
        if (nobody != nullptr) {
          // The program runs as nobody, who may write the settings folder but not read the
          // file; it reaches the sound server and its own configuration through folders opened
          // to it.
          const std::string data = Folder + "/data";
          std::filesystem::create_directories(data);
          for (const std::string& dir : {Config, Config + "/recorder", data})
            ASSERT_EQ(chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
          for (const std::string& dir :
               {Folder, AlsaHome.Dir(), AlsaHome.Dir() + "/.config",
                AlsaHome.Dir() + "/.config/pulse", std::string(std::getenv("PULSE_RUNTIME_PATH")),
                std::filesystem::path(std::getenv("PULSE_RUNTIME_PATH")).parent_path().string()})
            ASSERT_EQ(chmod(dir.c_str(), 0755), 0) << dir;
          prefix = {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                    "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"};
          env.push_back("XDG_DATA_HOME=" + data);
        }
        break;
    }
    // The window comes up (a pipe in the file's place does not hold it up), then the box.
    ASSERT_NO_FATAL_FAILURE(Start(prefix, env));
    const unsigned long box = WaitForBoxTitled(RecorderTitle);
    ASSERT_NE(box, 0u) << "nothing said in the window: " << ReadText(Recorder->Log());
    const std::string log = ReadText(Recorder->Log());
    EXPECT_EQ(LinesSaying(log, "\"" + file + "\""), 1) << log;
    ASSERT_NO_FATAL_FAILURE(Dismiss(box));

    // The default input at the default bit rate.
    Record(4s);
    const std::string take = Folder + "/data/take.mp3";
    std::filesystem::create_directories(Folder + "/data");
    std::filesystem::remove(take);
    ASSERT_NO_FATAL_FAILURE(SaveAs(take));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(take); }, 20s));
    ExpectRecordingOf(take, ToneHz, OtherToneHz, 128, 1.0);

    // The next choice is written in place of the file; a folder stays a folder, and the program
    // goes on with the choice it holds.
    if (c.Kind == FolderInPlace) {
      // The save of the folder saved into could not be kept: said in a box, once.
      const unsigned long failed = WaitForBoxTitled(RecorderTitle);
      ASSERT_NE(failed, 0u) << "the failed save is not said: " << ReadText(Recorder->Log());
      ASSERT_NO_FATAL_FAILURE(Dismiss(failed));
      const auto saidOnStderr = [&] {
        return LinesSaying(ReadText(Recorder->Log()), "\"" + file + "\"");
      };
      const int said = saidOnStderr();
      EXPECT_EQ(said, 2) << ReadText(Recorder->Log());
      ASSERT_NO_FATAL_FAILURE(ChooseInSubmenu(QualityItem, 1));
      EXPECT_TRUE(WaitFor([&] { return saidOnStderr() == said + 1; }, 20s))
          << ReadText(Recorder->Log());
      EXPECT_FALSE(WaitFor([&] { return X.FindTransient(Window) != 0; }, 3s))
          << "the same cause is said in a box again";
      EXPECT_TRUE(std::filesystem::is_directory(file));
    } else {
      ASSERT_NO_FATAL_FAILURE(ChooseBitRate(96));
      EXPECT_EQ(SettingOf(Settings(), "input"), "default") << Settings();
    }
    Exit();
  }
}

// A chosen input that is gone when a recording starts gives way to the default input, said once;
// the choice is kept for when the input returns.
TEST_F(SettingsE2E, AChosenInputThatIsGoneGivesWayToTheDefaultInput) {
  ASSERT_NO_FATAL_FAILURE(Start({}, Env));
  ASSERT_NO_FATAL_FAILURE(ChooseInput(OtherMonitor));
  Server->UnloadModule(OtherModule);
  ASSERT_TRUE(WaitFor([&] { return ListedIndex(OtherMonitor) < 0; }, 20s));

  Click(RecordButton);
  // The text is drawn in the box; its title is what X tells.
  const unsigned long box = WaitForBoxTitled(RecorderTitle);
  ASSERT_NE(box, 0u) << "the fallback is not said";
  ASSERT_NO_FATAL_FAILURE(Dismiss(box));
  EXPECT_TRUE(WaitFor([&] { return Pixel(RunningLamp) == LampRed; }, 20s))
      << "the recording does not run";
  std::this_thread::sleep_for(3s);  // the length of the recording
  Click(StopRecordButton);
  const std::string take = Folder + "/take.mp3";
  ASSERT_NO_FATAL_FAILURE(SaveAs(take));
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(take); }, 20s));
  ExpectRecordingOf(take, ToneHz, OtherToneHz, 128, 1.0);
  EXPECT_EQ(SettingOf(Settings(), "input"), OtherMonitor) << Settings();

  // Said once: the next start takes the default input without a word.
  Click(RecordButton);
  EXPECT_TRUE(WaitFor([&] { return Pixel(RunningLamp) == LampRed; }, 20s));
  EXPECT_FALSE(WaitFor([&] { return X.FindTransient(Window) != 0; }, 3s))
      << "the fallback is said again";
  Click(StopRecordButton);
  ASSERT_NO_FATAL_FAILURE(CancelSaveDialog());
  Exit();
  EXPECT_EQ(SettingOf(Settings(), "input"), OtherMonitor) << Settings();
}

// The pixels of the window's area around Place (a button), 60 by 40.
std::vector<uint32_t> AreaAround(const std::vector<uint32_t>& Window, TPlace Place) {
  std::vector<uint32_t> area;
  if (Window.empty()) return area;
  for (int y = Place.Y - 20; y < Place.Y + 20; ++y)
    for (int x = Place.X - 30; x < Place.X + 30; ++x)
      area.push_back(Window[static_cast<size_t>(y * WindowWidth + x)]);
  return area;
}

// A sound server that stops answering (SIGSTOP) does not stop the window: the settings menu and
// its inputs open at once, and while a record click waits for the server, the window goes on
// painting (a button shows the pointer over it); the start then fails after the open's bound,
// with its reason in a box, and the record button can be used again.
TEST_F(SettingsE2E, AFrozenSoundServerLeavesTheWindowPainting) {
  ASSERT_NO_FATAL_FAILURE(Start({}, Env));
  // The listen button at rest, and with the pointer over it: what a paint changes. Taken before
  // any menu has stood over the window.
  const auto listenArea = [&] {
    return AreaAround(X.Read(Window, WindowWidth, WindowHeight), ListenButton);
  };
  const std::vector<uint32_t> rest = listenArea();
  X.MovePointer(Window, ListenButton.X, ListenButton.Y);
  ASSERT_TRUE(WaitFor([&] { return listenArea() != rest; }, 20s)) << "no hover shows";
  const std::vector<uint32_t> hover = listenArea();
  RestPointer();
  ASSERT_TRUE(WaitFor([&] { return listenArea() == rest; }, 20s));
  ASSERT_NO_FATAL_FAILURE(ChooseInput(OtherMonitor));
  ASSERT_TRUE(WaitFor([&] { return listenArea() == rest; }, 20s));

  Server->Freeze();
  // The menu and its inputs open without a word from the server. A menu takes a few hundred
  // milliseconds at most to show on a busy machine; a wait for the server took two seconds.
  int bounds[4] = {};
  auto clicked = std::chrono::steady_clock::now();
  const unsigned long menu = OpenMenu(bounds);
  ASSERT_NE(menu, 0u) << "the menu did not open";
  EXPECT_LT(std::chrono::steady_clock::now() - clicked, 1500ms) << "the menu waited";
  X.PressKey("Down");  // the first item: the inputs
  X.PressKey("Right");
  clicked = std::chrono::steady_clock::now();
  const unsigned long sub = WaitForSubmenu(menu, bounds);
  ASSERT_NE(sub, 0u) << "the sub-menu did not open";
  EXPECT_LT(std::chrono::steady_clock::now() - clicked, 1500ms) << "the sub-menu waited";
  X.PressKey("Escape");
  X.PressKey("Escape");
  ASSERT_TRUE(WaitFor([&] { return !X.Viewable(menu) && !X.Viewable(sub); }, 20s));
  RestPointer();
  ASSERT_TRUE(WaitFor([&] { return listenArea() == rest; }, 20s));

  // While the start waits for the server, the window paints the pointer's moves over it.
  Click(RecordButton);
  clicked = std::chrono::steady_clock::now();
  X.MovePointer(Window, ListenButton.X, ListenButton.Y);
  EXPECT_TRUE(WaitFor([&] { return listenArea() == hover; }, 1500ms))
      << "the window does not paint while the start waits";
  RestPointer();
  EXPECT_TRUE(WaitFor([&] { return listenArea() == rest; }, 1500ms))
      << "the window does not paint while the start waits";
  // Then the start gives up, after the open's three seconds, and says why.
  const unsigned long box = WaitForBoxTitled(RecorderTitle);
  ASSERT_NE(box, 0u) << "the failed start is not said";
  const auto said = std::chrono::steady_clock::now() - clicked;
  EXPECT_GE(said, 2500ms);
  EXPECT_LT(said, 15s);
  ASSERT_NO_FATAL_FAILURE(Dismiss(box));
  EXPECT_NE(Pixel(RunningLamp), LampRed);

  ASSERT_NO_FATAL_FAILURE(RecordOnceTheServerAnswers());
  Exit();
}

// A sound server that is already frozen when the program starts holds the window back for the
// bounded waits of the device lists, not for the half minute its client library would give it;
// the record click then says why it cannot start, and once the server answers again a recording
// runs.
TEST_F(SettingsE2E, AFrozenSoundServerAtStartHoldsTheWindowBackBriefly) {
  Server->Freeze();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(Start({}, Env));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << "the start waited for the server";

  Click(RecordButton);
  const unsigned long box = WaitForBoxTitled(RecorderTitle);
  ASSERT_NE(box, 0u) << "the failed start is not said";
  ASSERT_NO_FATAL_FAILURE(Dismiss(box));
  EXPECT_NE(Pixel(RunningLamp), LampRed);

  ASSERT_NO_FATAL_FAILURE(RecordOnceTheServerAnswers());
  Exit();
}

}  // namespace
