// The window's settings menu, opened by a right click anywhere on the window, the menu key or
// Shift+F10:
//
//   输入 ▸           the system's default input, then every capture source there is when the
//                    menu opens, the chosen one checked
//   音质 ▸           the bit rates RecordingBitRates marks for the menu, the chosen one checked
//   保存到…          a folder chooser: the folder the save dialog opens in
//   打开录音文件夹    that folder, in the desktop's file manager
//   关于             the program's and the encoder library's versions, and the licences
//
// Each choice goes to the settings owner the menu was given, which writes the settings file and
// tells its listeners. What a choice changes applies from the next start of a recording or of
// listening. Everything runs on the main thread.
#pragma once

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
  // Settings must outlive the menu.
  TSettingsMenu(TForm* AOwner, TSettingsOwner& Settings);

 private:
  void MenuPopup(TComponent* Sender);
  void FillInputs(TMenuItem* Menu);
  void FillBitRates(TMenuItem* Menu);
  TMenuItem* AddItem(TMenuItem* Menu, const std::string& Caption, TNotifyEvent OnClick);
  void ChooseSaveFolder();
  void OpenRecordingsFolder();
  void ShowAbout();

  TForm* FForm;
  TSettingsOwner& FSettings;
};
