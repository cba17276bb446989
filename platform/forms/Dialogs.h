// The save dialog and message boxes.
#pragma once

#include <string>
#include <vector>

#include "platform/classes/Component.h"
#include "platform/rtl/Sets.h"

// Message box styles (one button set, one icon) and answers: on Windows the system's own (the
// same values).
#ifdef _WIN32
#include "platform/rtl/WinApi.h"
#else
constexpr int MB_OK = 0x00, MB_OKCANCEL = 0x01, MB_ABORTRETRYIGNORE = 0x02, MB_YESNOCANCEL = 0x03,
              MB_YESNO = 0x04, MB_RETRYCANCEL = 0x05;
constexpr int MB_ICONERROR = 0x10, MB_ICONSTOP = 0x10, MB_ICONQUESTION = 0x20,
              MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;
#endif

enum TOpenOption {
  ofReadOnly,
  ofOverwritePrompt,  // ask before a chosen file that exists is replaced
  ofHideReadOnly,
  ofNoChangeDir,
  ofShowHelp,
  ofNoValidate,
  ofAllowMultiSelect,
  ofExtensionDifferent,
  ofPathMustExist,
  ofFileMustExist,
  ofCreatePrompt,
  ofShareAware,
  ofNoReadOnlyReturn,
  ofNoTestFileCreate,
  ofEnableSizing,
};
using TOpenOptions = TSet<TOpenOption>;

// One entry of a dialog's filter: "MP3 files (*.mp3)|*.mp3;*.MP3" gives the name and patterns.
struct TFilterEntry {
  std::string Name;
  std::vector<std::string> Patterns;
};
std::vector<TFilterEntry> ParseFilter(const std::string& Filter);

// The modal "save as" dialog of the window system.
class TSaveDialog : public TComponent {
 public:
  explicit TSaveDialog(TComponent* AOwner) : TComponent(AOwner) {}

  // Shows the dialog and waits for the answer. True when the user confirmed a name: FileName
  // then holds it, with DefaultExt added when the name has no extension.
  bool Execute();

  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& Value) { FFileName = Value; }
  const std::string& Filter() const { return FFilter; }
  void SetFilter(const std::string& Value) { FFilter = Value; }
  int FilterIndex() const { return FFilterIndex; }  // from 1
  void SetFilterIndex(int Value) { FFilterIndex = Value; }
  const std::string& DefaultExt() const { return FDefaultExt; }  // without the dot
  void SetDefaultExt(const std::string& Value) { FDefaultExt = Value; }
  const std::string& InitialDir() const { return FInitialDir; }
  void SetInitialDir(const std::string& Value) { FInitialDir = Value; }
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& Value) { FTitle = Value; }
  TOpenOptions Options() const { return FOptions; }
  void SetOptions(TOpenOptions Value) { FOptions = Value; }

 private:
  std::string FFileName;
  std::string FFilter;
  int FFilterIndex = 1;
  std::string FDefaultExt;
  std::string FInitialDir;
  std::string FTitle;
  TOpenOptions FOptions{ofHideReadOnly, ofEnableSizing};
};

class TForm;

// A modal message box over Owner (or over no window for null); returns the ID of the button.
int MessageBox(TForm* Owner, const std::string& Text, const std::string& Caption, int Flags);

// A message box with the application's title and one OK button.
void ShowMessage(const std::string& Text);

// The folder chooser over Owner (or the active form): true with the chosen folder in Directory,
// which also names the folder it starts in; false, Directory unchanged, when cancelled.
bool SelectDirectory(const std::string& Caption, std::string& Directory, TForm* Owner = nullptr);

// Opens a folder in the desktop's file manager (no shell in between). False if it failed.
bool OpenFolder(const std::string& Path);
