/*
 * Reads and writes the user's recording choices in a settings file under the group "recorder", and
 * turns a load or save that fails into a warning with its cause and a translated line instead of
 * an exception. A load starts from the defaults and keeps them when the file cannot be used; a
 * stored value that the menu could not have written falls back to its own default. TSettingsOwner
 * holds the choices and applies each change through Apply: it writes the whole file, then calls
 * every listener with the settings as they were before.
 */
#include "shell/RecorderSettings.h"

#include <iostream>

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

// The table holds exactly the rates of a 44.1 kHz stream, rising.
constexpr bool RecordingBitRatesAreThoseOfThe44kHzStream() {
  // Counts the 44.1 kHz rates matched so far; each one must be the next row of RecordingBitRates
  // with the same value, and the final count must equal the table's size, so the table has no
  // extra rows. Because this runs in a static_assert, a mismatch stops the build.
  size_t row = 0;
  for (const TMP3BitRateInfo& rate : MP3BitRates) {
    if (!rate.At44kHz) continue;
    if (row >= std::size(RecordingBitRates) || RecordingBitRates[row].Rate != rate.Value)
      return false;
    ++row;
  }
  return row == std::size(RecordingBitRates);
}
static_assert(RecordingBitRatesAreThoseOfThe44kHzStream());

// The menu's bit rate of Text (kbit/s), or Default.
TMP3BitRate MenuBitRateOf(const std::string& Text, TMP3BitRate Default) {
  // Text must equal the decimal kbit/s of a row marked InMenu. A row of the table that is not in
  // the menu, such as br112's, still gives Default.
  for (const TRecordingBitRate& rate : RecordingBitRates)
    if (rate.InMenu && Text == std::to_string(MP3BitRateKbps(rate.Rate))) return rate.Rate;
  return Default;
}

}  // namespace

std::optional<TMP3BitRate> RecordingBitRateOf(int32_t Kbps, bool MenuOnly) {
  // Without MenuOnly every row is accepted; the first row whose kbit/s equals Kbps wins.
  for (const TRecordingBitRate& rate : RecordingBitRates)
    if ((rate.InMenu || !MenuOnly) && MP3BitRateKbps(rate.Rate) == Kbps) return rate.Rate;
  return std::nullopt;
}

std::string RecorderSettingsFile() {
  return UserConfigFolder() + "settings.ini";
}

namespace {

// Why the file could not be used, in the user's language.
TSettingsWarning LoadWarning(TSettingsLoad Load, const std::string& File,
                             const std::string& Problem) {
  // Any result other than NotAFile or Unreadable counts as Damaged. Read never arrives here,
  // because the caller returns before it calls this.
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
  // Cleared first, so a warning the caller passes in from an earlier call is not reported again.
  Warning.reset();
  if (const TSettingsLoad load = file.Load(File, problem); load != TSettingsLoad::Read) {
    Warning = LoadWarning(load, File, problem);
    // A file that cannot be used gives the defaults as a whole; none of its values are read.
    return settings;
  }
  settings.Input = file.ReadString(Group, InputKey, settings.Input);
  if (settings.Input.empty()) settings.Input = DefaultInputName;
  // A missing key reads as "", which matches no rate, so the default br128 stays.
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
  // The file object starts empty and is never loaded, so the saved file holds exactly these four
  // keys and nothing else.
  file.WriteString(Group, InputKey, Settings.Input);
  file.WriteString(Group, BitRateKey, std::to_string(MP3BitRateKbps(Settings.BitRate)));
  file.WriteString(Group, SaveFolderKey, Settings.SaveFolder);
  file.WriteString(Group, LastFolderKey, Settings.LastFolder);
  Warning.reset();
  // Only Exception is turned into a warning; any other exception passes to the caller.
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

void TSettingsOwner::Load() {
  std::optional<TSettingsWarning> warning;
  FSettings = LoadRecorderSettings(FFile, warning);
  if (warning && OnWarning) OnWarning(*warning);
}

void TSettingsOwner::SetInput(const std::string& Value) {
  Apply(&TRecorderSettings::Input, Value);
}

void TSettingsOwner::SetBitRate(TMP3BitRate Value) {
  if (!RecordingBitRateOf(MP3BitRateKbps(Value), true))
    throw ERangeError(
        Format("%d kbit/s is not a bit rate of the menu", static_cast<int>(MP3BitRateKbps(Value))));
  Apply(&TRecorderSettings::BitRate, Value);
}

void TSettingsOwner::SetSaveFolder(const std::string& Value) {
  Apply(&TRecorderSettings::SaveFolder, Value);
}

void TSettingsOwner::SetLastFolder(const std::string& Value) {
  Apply(&TRecorderSettings::LastFolder, Value);
}

template <typename T>
void TSettingsOwner::Apply(T TRecorderSettings::*Field, const T& Value) {
  // An equal value neither writes the file nor calls any listener.
  if (FSettings.*Field == Value) return;
  // The copy is taken before the field changes, so listeners receive the old values.
  const TRecorderSettings before = FSettings;
  FSettings.*Field = Value;
  std::optional<TSettingsWarning> warning;
  // When the save fails, FSettings already holds the new value, so the change still applies in
  // memory.
  if (!SaveRecorderSettings(FSettings, FFile, warning)) {
    if (OnWarning)
      OnWarning(*warning);
    else
      std::cerr << "recorder: " << warning->Text << std::endl;
  }
  // A listener may add another: the list is walked by index.
  for (size_t i = 0; i < FListeners.size(); ++i) FListeners[i](before);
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
  // The stamp is 19 characters long, which fits in 32 bytes with its terminator.
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", &local);
  return Format(Tr("录音 %s.mp3"), stamp);
}
