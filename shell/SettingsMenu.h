// The window's settings menu, opened by a right click anywhere on the window, the menu key or
// Shift+F10:
//
//   输入 ▸           the system's default input, then every capture source there is when the
//                    menu opens, the chosen one checked
//   音质 ▸           the bit rates of MenuBitRates, the chosen one checked
//   保存到…          a folder chooser: the folder the save dialog opens in
//   打开录音文件夹    that folder, in the desktop's file manager
//   关于             the program's and the encoder library's versions, and the licences
//
// Each choice changes the settings the menu was given, writes the settings file at once (a write
// that fails goes to OnWarning, or to the standard error without one) and then runs OnChange. What
// a choice changes applies from the next start of a recording or of listening. Everything runs on
// the main thread.
#pragma once

#include <functional>
#include <string>

#include "platform/forms/Menus.h"
#include "platform/sound/SoundInputs.h"
#include "shell/RecorderSettings.h"

class TForm;

extern const char* const InputMenuCaption;      // "输入"
extern const char* const QualityMenuCaption;    // "音质"
extern const char* const SaveFolderCaption;     // "保存到…"
extern const char* const OpenFolderCaption;     // "打开录音文件夹"
extern const char* const AboutCaption;          // "关于"
extern const char* const DefaultInputCaption;   // the system default's item
extern const char* const MonitorCaptionPrefix;  // before the output a monitor records
extern const char* const MissingInputSuffix;    // after a chosen input that is not there now

// The menu's item of an input: the default's caption, "电脑播放的声音: <output>" for a monitor,
// else the source's own description (its name when it has none). In the menu, inputs whose
// captions are alike get their names after them, in brackets.
std::string InputCaption(const TSoundInput& Input);
// The menu's item of a bit rate: "128 kbit/s".
std::string BitRateCaption(TMP3BitRate Rate);

class TSettingsMenu final : public TPopupMenu {
 public:
  // Settings must outlive the menu; SettingsFile is where each change is written.
  TSettingsMenu(TForm* AOwner, TRecorderSettings& Settings, std::string SettingsFile);

  // After a choice has changed the settings.
  TNotifyEvent OnChange;
  // When a choice could not be written to the settings file (before OnChange).
  std::function<void(const TSettingsWarning&)> OnWarning;

 private:
  void MenuPopup(TComponent* Sender);
  void FillInputs(TMenuItem* Menu);
  void FillBitRates(TMenuItem* Menu);
  TMenuItem* AddItem(TMenuItem* Menu, const std::string& Caption, TNotifyEvent OnClick);
  void Changed();
  void ChooseSaveFolder();
  void OpenRecordingsFolder();
  void ShowAbout();

  TForm* FForm;
  TRecorderSettings& FSettings;
  std::string FSettingsFile;
};
