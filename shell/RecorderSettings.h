// What the user chose through the window's menu, kept between runs in the settings file
// ("settings.ini" in the user's settings folder, UserConfigFolder of Files.h): the input to
// record from, the bit rate, the folder the save dialog opens in, and the folder last saved into.
// The window reads the file at its start and writes it at each change; the command line reads it
// for what its options leave open.
#pragma once

#include <array>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>

#include "audio/ACS_LAME.h"

// The input that stands for the system's default capture source.
extern const char* const DefaultInputName;

struct TRecorderSettings {
  std::string Input = DefaultInputName;  // a source's name, as the source list gives it
  TMP3BitRate BitRate = br128;           // one of MenuBitRates
  std::string SaveFolder;                // chosen through the menu; empty: none chosen
  std::string LastFolder;                // the folder of the last save; empty: none yet
  bool operator==(const TRecorderSettings&) const = default;
};

// The bit rates the menu offers, in its order: its own choice among MP3BitRates.
constexpr std::array<TMP3BitRate, 7> MenuBitRates = {br64, br96, br128, br160, br192, br256, br320};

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

// The folder the save dialog opens in: the chosen one; else the last folder saved into; else
// the user's music folder (UserMusicFolder). A folder that no longer exists is passed over.
std::string SaveDialogFolder(const TRecorderSettings& Settings);

// The name the save dialog proposes for a recording started at Started (local time):
// "录音 YYYY-MM-DD HH-MM-SS.mp3".
std::string RecordingFileName(std::time_t Started);
