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

TRecorderSettings LoadRecorderSettings(const std::string& File, std::ostream& Warnings) {
  TSettingsFile file;
  std::string problem;
  TRecorderSettings settings;
  if (!file.Load(File, problem)) {
    Warnings << "recorder: "
             << Format(Tr("the settings file \"%s\" cannot be used (%s); the defaults apply."),
                       File.c_str(), problem.c_str())
             << "\n";
    return settings;
  }
  settings.Input = file.ReadString(Group, InputKey, settings.Input);
  if (settings.Input.empty()) settings.Input = DefaultInputName;
  settings.BitRate = MenuBitRateOf(file.ReadString(Group, BitRateKey, ""), settings.BitRate);
  settings.SaveFolder = file.ReadString(Group, SaveFolderKey, "");
  settings.LastFolder = file.ReadString(Group, LastFolderKey, "");
  return settings;
}

bool SaveRecorderSettings(const TRecorderSettings& Settings, const std::string& File,
                          std::ostream& Warnings) {
  TSettingsFile file;
  file.WriteString(Group, InputKey, Settings.Input);
  file.WriteString(Group, BitRateKey, std::to_string(MP3BitRateKbps(Settings.BitRate)));
  file.WriteString(Group, SaveFolderKey, Settings.SaveFolder);
  file.WriteString(Group, LastFolderKey, Settings.LastFolder);
  try {
    file.Save(File);
    return true;
  } catch (const Exception& e) {
    Warnings << "recorder: " << e.Message() << "\n";
    return false;
  }
}

std::string SaveDialogFolder(const TRecorderSettings& Settings) {
  // A folder that has gone since (a removed stick, a deleted folder) is passed over.
  for (const std::string& folder : {Settings.SaveFolder, Settings.LastFolder})
    if (!folder.empty() && DirectoryExists(folder)) return folder;
  return UserMusicFolder();
}

std::string RecordingFileName(std::time_t Started) {
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &Started);
#else
  localtime_r(&Started, &local);
#endif
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", &local);
  return Format(Tr("录音 %s.mp3"), stamp);
}
