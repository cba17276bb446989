#include "shell/RecorderSettings.h"

#include "platform/rtl/Files.h"
#include "platform/rtl/SettingsFile.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Translate.h"

const char* const DefaultInputName = "default";

namespace {

const char* const Group = "recorder";
const char* const InputKey = "input";
const char* const BitRateKey = "bitrate";
const char* const SaveFolderKey = "save-folder";
const char* const LastFolderKey = "last-folder";

// The menu's bit rate of Text (kbit/s), or Default.
TMP3BitRate MenuBitRateOf(const std::string& Text, TMP3BitRate Default) {
  for (TMP3BitRate rate : MenuBitRates)
    if (Text == std::to_string(MP3BitRateKbps(rate))) return rate;
  return Default;
}

}  // namespace

std::string RecorderSettingsFile() {
  return UserConfigFolder() + "settings.ini";
}

namespace {

// Why the file could not be used, in the user's language.
TSettingsWarning LoadWarning(TSettingsLoad Load, const std::string& File,
                             const std::string& Problem) {
  switch (Load) {
    case TSettingsLoad::NotAFile:
      return {TSettingsTrouble::NotAFile,
              Format(Tr("The settings file \"%s\" is not a file (a folder, a pipe or a device is "
                        "in its place); the default settings apply."),
                     File.c_str())};
    case TSettingsLoad::Unreadable:
      return {TSettingsTrouble::Unreadable,
              Format(Tr("The settings file \"%s\" cannot be read (%s); the default settings "
                        "apply."),
                     File.c_str(), Problem.c_str())};
    default:
      return {TSettingsTrouble::Damaged,
              Format(Tr("The settings file \"%s\" is damaged (%s); the default settings apply."),
                     File.c_str(), Problem.c_str())};
  }
}

void WriteWarning(const std::optional<TSettingsWarning>& Warning, std::ostream& Warnings) {
  if (Warning) Warnings << "recorder: " << Warning->Text << "\n";
}

}  // namespace

TRecorderSettings LoadRecorderSettings(const std::string& File,
                                       std::optional<TSettingsWarning>& Warning) {
  TSettingsFile file;
  std::string problem;
  TRecorderSettings settings;
  Warning.reset();
  if (const TSettingsLoad load = file.Load(File, problem); load != TSettingsLoad::Read) {
    Warning = LoadWarning(load, File, problem);
    return settings;
  }
  settings.Input = file.ReadString(Group, InputKey, settings.Input);
  if (settings.Input.empty()) settings.Input = DefaultInputName;
  settings.BitRate = MenuBitRateOf(file.ReadString(Group, BitRateKey, ""), settings.BitRate);
  settings.SaveFolder = file.ReadString(Group, SaveFolderKey, "");
  settings.LastFolder = file.ReadString(Group, LastFolderKey, "");
  return settings;
}

TRecorderSettings LoadRecorderSettings(const std::string& File, std::ostream& Warnings) {
  std::optional<TSettingsWarning> warning;
  TRecorderSettings settings = LoadRecorderSettings(File, warning);
  WriteWarning(warning, Warnings);
  return settings;
}

bool SaveRecorderSettings(const TRecorderSettings& Settings, const std::string& File,
                          std::optional<TSettingsWarning>& Warning) {
  TSettingsFile file;
  file.WriteString(Group, InputKey, Settings.Input);
  file.WriteString(Group, BitRateKey, std::to_string(MP3BitRateKbps(Settings.BitRate)));
  file.WriteString(Group, SaveFolderKey, Settings.SaveFolder);
  file.WriteString(Group, LastFolderKey, Settings.LastFolder);
  Warning.reset();
  try {
    file.Save(File);
    return true;
  } catch (const Exception& e) {
    Warning = TSettingsWarning{
        TSettingsTrouble::SaveFailed,
        Format(Tr("The settings could not be saved: %s. The choices apply until the program ends."),
               e.Message().c_str())};
    return false;
  }
}

bool SaveRecorderSettings(const TRecorderSettings& Settings, const std::string& File,
                          std::ostream& Warnings) {
  std::optional<TSettingsWarning> warning;
  const bool saved = SaveRecorderSettings(Settings, File, warning);
  WriteWarning(warning, Warnings);
  return saved;
}

std::string SaveDialogFolder(const TRecorderSettings& Settings) {
  // A folder that has gone since (a removed stick, a deleted folder) is passed over.
  for (const std::string& folder : {Settings.SaveFolder, Settings.LastFolder})
    if (!folder.empty() && DirectoryExists(folder)) return folder;
  return UserMusicFolder();
}

std::string RecordingFileName(std::time_t Started) {
  const std::tm local = LocalTime(Started);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", &local);
  return Format(Tr("录音 %s.mp3"), stamp);
}
