/*
 * Parses dialog filter strings, finishes a save dialog's answer, and forwards message boxes,
 * folder choosers and folder opening to the installed window backend. TSaveDialog::Execute leaves
 * the choice itself to the backend and then adds DefaultExt to the chosen name when that name has
 * no extension. ShowMessage goes through the application, so its box uses the application's title
 * and sits over the active form. The registration at the end publishes the dialog's properties
 * with their stored defaults.
 */
#include "platform/forms/Dialogs.h"

#include "platform/classes/Published.h"

#include "platform/forms/Forms.h"

namespace {

// Always returns at least one part. An empty text gives one empty part, "a||b" gives "a", "" and
// "b", and a trailing separator gives a trailing empty part.
std::vector<std::string> Split(const std::string& Text, char Separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = Text.find(Separator, start);
    // When end is npos, the length npos - start makes substr take the rest of the text.
    parts.push_back(Text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

std::vector<TFilterEntry> ParseFilter(const std::string& Filter) {
  std::vector<TFilterEntry> entries;
  // An empty filter gives no entries, where splitting it would give one lone part.
  if (Filter.empty()) return entries;
  const std::vector<std::string> parts = Split(Filter, '|');
  // Parts are taken in name/patterns pairs. A last name without patterns is dropped, so "A|*.a|B"
  // gives one entry.
  for (size_t i = 0; i + 1 < parts.size(); i += 2)
    entries.push_back({parts[i], Split(parts[i + 1], ';')});
  return entries;
}

bool TSaveDialog::Execute() {
  // The owner may be null when no form is active.
  TForm* owner = Screen->ActiveForm();
  if (!Backend().ExecuteSaveDialog(*this, owner)) return false;
  if (!FDefaultExt.empty()) {
    const size_t slash = FFileName.rfind('/');
    const size_t dot = FFileName.rfind('.');
    // The name counts as having an extension only when its last dot comes after its last slash.
    // "dir.v2/song" becomes "dir.v2/song.mp3", "song.mp3" stays as it is, and a name such as
    // ".bashrc" is also left alone.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
      FFileName += "." + FDefaultExt;
  }
  return true;
}

int MessageBox(TForm* Owner, const std::string& Text, const std::string& Caption, int Flags) {
  return Backend().MessageBox(Owner, Text, Caption, Flags);
}

bool SelectDirectory(const std::string& Caption, std::string& Directory, TForm* Owner) {
  // Without an owner, the chooser sits over the active form, which may itself be null.
  return Backend().SelectFolder(Owner != nullptr ? Owner : Screen->ActiveForm(), Caption,
                                Directory);
}

bool OpenFolder(const std::string& Path) {
  return Backend().OpenFolder(Path);
}

void ShowMessage(const std::string& Text) {
  Application->MessageBox(Text, Application->Title(), MB_OK);
}

namespace {

// The defaults named here (FilterIndex 1, and ofHideReadOnly with ofEnableSizing) match the member
// initialisers in the header.
const TClassRegistration<TSaveDialog> SaveDialogClass(
    "TSaveDialog", [](TClassBuilder<TSaveDialog>& c) {
      c.String("DefaultExt", &TSaveDialog::DefaultExt, &TSaveDialog::SetDefaultExt);
      c.String("FileName", &TSaveDialog::FileName, &TSaveDialog::SetFileName);
      c.String("Filter", &TSaveDialog::Filter, &TSaveDialog::SetFilter);
      c.Integer("FilterIndex", &TSaveDialog::FilterIndex, &TSaveDialog::SetFilterIndex, 1);
      c.String("InitialDir", &TSaveDialog::InitialDir, &TSaveDialog::SetInitialDir);
      // The option names are listed in the same order as TOpenOption's enumerators; keep the two
      // in step.
      c.Set<TOpenOption>(
          "Options",
          {"ofReadOnly", "ofOverwritePrompt", "ofHideReadOnly", "ofNoChangeDir", "ofShowHelp",
           "ofNoValidate", "ofAllowMultiSelect", "ofExtensionDifferent", "ofPathMustExist",
           "ofFileMustExist", "ofCreatePrompt", "ofShareAware", "ofNoReadOnlyReturn",
           "ofNoTestFileCreate", "ofEnableSizing"},
          &TSaveDialog::Options, &TSaveDialog::SetOptions,
          TOpenOptions{ofHideReadOnly, ofEnableSizing});
      c.String("Title", &TSaveDialog::Title, &TSaveDialog::SetTitle);
    });

}  // namespace
