// What the user chose through the window's menu, kept between runs in the settings file
// ("settings.ini" in the user's settings folder, UserConfigFolder of Files.h): the input to
// record from, the bit rate, the folder the save dialog opens in, and the folder last saved into.
// The window reads the file at its start and writes it at each change; the command line reads it
// for what its options leave open.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "audio/ACS_LAME.h"

// The input that stands for the system's default capture source.
extern const char* const DefaultInputName;

struct TRecorderSettings {
  std::string Input = DefaultInputName;  // a source's name, as the source list gives it
  TMP3BitRate BitRate = br128;           // one the menu offers (RecordingBitRates)
  std::string SaveFolder;                // chosen through the menu; empty: none chosen
  std::string LastFolder;                // the folder of the last save; empty: none yet
  bool operator==(const TRecorderSettings&) const = default;
};

// The bit rates of a recording, the one table the menu, the command line's --bitrate and the
// settings file take them from: every rate at which a 44.1 kHz stream keeps its sample rate, in
// rising order, and whether the menu offers it. The command line takes them all; the menu offers,
// and the settings file keeps, the ones marked.
struct TRecordingBitRate {
  TMP3BitRate Rate;
  bool InMenu;
};
inline constexpr TRecordingBitRate RecordingBitRates[] = {
    {br32, false}, {br40, false},  {br48, false},  {br56, false}, {br64, true},
    {br80, false}, {br96, true},   {br112, false}, {br128, true}, {br160, true},
    {br192, true}, {br224, false}, {br256, true},  {br320, true}};

// The recording's bit rate of Kbps, or none; with MenuOnly, only one the menu offers.
std::optional<TMP3BitRate> RecordingBitRateOf(int32_t Kbps, bool MenuOnly = false);

// The settings file of this user.
std::string RecorderSettingsFile();

// What kept the settings file from being used or written: each a cause of its own, which the
// window says once.
enum class TSettingsTrouble { Damaged, NotAFile, Unreadable, SaveFailed };

struct TSettingsWarning {
  TSettingsTrouble Cause;
  std::string Text;  // one line in the user's language, naming the file and the reason
};

// The settings in File. A missing file gives the defaults. A file that is damaged, is not a file
// (a folder, a named pipe or a device in its place; never waited on) or cannot be read gives the
// defaults and Warning; a value that is not one the menu could have written (an unknown bit
// rate, an empty input) gives that value's default.
TRecorderSettings LoadRecorderSettings(const std::string& File,
                                       std::optional<TSettingsWarning>& Warning);
// The same, with the warning as one line on Warnings ("recorder: " and its text).
TRecorderSettings LoadRecorderSettings(const std::string& File, std::ostream& Warnings);

// Writes Settings to File whole (a new file renamed over the old). False, with Warning, when it
// cannot; the program goes on with the settings it holds.
bool SaveRecorderSettings(const TRecorderSettings& Settings, const std::string& File,
                          std::optional<TSettingsWarning>& Warning);
// The same, with the warning as one line on Warnings.
bool SaveRecorderSettings(const TRecorderSettings& Settings, const std::string& File,
                          std::ostream& Warnings);

// The one holder of the user's choices while the window runs: it reads them from its settings file,
// hands them out, and applies a change in one step: the new value is held, the file is written at
// once (a write that fails goes to OnWarning, or to the standard error without one: the program
// goes on with what it holds) and then every listener is told, with the settings as they were
// before. A value equal to the one held changes nothing, writes nothing and tells nobody. Main
// thread only.
class TSettingsOwner {
 public:
  using TListener = std::function<void(const TRecorderSettings& Before)>;

  explicit TSettingsOwner(std::string File) : FFile(std::move(File)) {}
  TSettingsOwner(const TSettingsOwner&) = delete;
  TSettingsOwner& operator=(const TSettingsOwner&) = delete;

  // Reads the file (LoadRecorderSettings): its warning goes to OnWarning. Tells no listener.
  void Load();

  const std::string& File() const { return FFile; }
  const TRecorderSettings& Settings() const { return FSettings; }
  const std::string& Input() const { return FSettings.Input; }
  TMP3BitRate BitRate() const { return FSettings.BitRate; }
  const std::string& SaveFolder() const { return FSettings.SaveFolder; }
  const std::string& LastFolder() const { return FSettings.LastFolder; }

  void SetInput(const std::string& Value);
  // Raises ERangeError for a rate the menu does not offer.
  void SetBitRate(TMP3BitRate Value);
  void SetSaveFolder(const std::string& Value);
  void SetLastFolder(const std::string& Value);

  // Listeners are told in the order they were added.
  void AddListener(TListener Listener) { FListeners.push_back(std::move(Listener)); }
  std::function<void(const TSettingsWarning&)> OnWarning;

 private:
  template <typename T>
  void Apply(T TRecorderSettings::*Field, const T& Value);

  std::string FFile;
  TRecorderSettings FSettings;
  std::vector<TListener> FListeners;
};

// The folder the save dialog opens in: the chosen one; else the last folder saved into; else
// the user's music folder (UserMusicFolder). A folder that no longer exists is passed over.
std::string SaveDialogFolder(const TRecorderSettings& Settings);

// The name the save dialog proposes for a recording started at Started (local time):
// "录音 YYYY-MM-DD HH-MM-SS.mp3".
std::string RecordingFileName(std::time_t Started);
