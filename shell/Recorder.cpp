// The program entry: the units' initialisations in their order, the application with its main
// window and message loop, then the finalisations in reverse order. The main window and every
// device it holds are gone before the sound unit's locks are released at exit.
//
// A user has one window of the program: a start while one runs brings that one forward and ends
// with status 0, before any unit is set up.
//
// With arguments, where the program has a terminal (HasTerminal: on Windows the console of the
// command prompt it was started from, or redirected output), it runs without its window
// (CommandLine.h): no backend, no form, and it runs beside a window. Started from Explorer, the
// Windows program is the window.
#include <cstdio>
#include <memory>

#include "audio/ACS_Audio.h"
#include "controls/slider.h"
#include "platform/backend/DesktopBackend.h"
#include "platform/rtl/Signals.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Translate.h"
#include "platform/sound/SoundInputs.h"
#include "shell/CommandLine.h"
#include "shell/MailUnit1.h"
#include "shell/RecordingFile.h"
#include "shell/StoredDefinition.h"

namespace {

void InitializeUnits() {
  RegisterSliderCursor();  // the hand cursor, screen cursor 14000
  // PNG pictures are registered with the picture class when the program is loaded.
  InitializeACSAudio();
  InitializeStoredDefinition();
}

// The program's application id, as its desktop metadata names it.
const char* const RecorderApplicationId = "example.quorvin.recorder";

// Makes this process the user's one window of the program: two windows would record into the
// same take file, and each would rewrite the other's settings. Null when a window runs already
// (it has been brought forward where the desktop lets us). When the desktop cannot tell, the
// program runs as the only window, after saying why.
std::unique_ptr<TInstanceClaim> ClaimTheWindow(bool& AnotherRuns) {
  AnotherRuns = false;
  try {
    const std::string takeFile = RecordingFolder(ExeFolder()) + TempFileBaseName;
    std::unique_ptr<TInstanceClaim> claim =
        Backend().ClaimInstance({RecorderApplicationId, RecordingLockFile(takeFile)}, [] {
          if (MainForm != nullptr) MainForm->BringToFront();
        });
    AnotherRuns = claim == nullptr;
    return claim;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "recorder: %s\n", e.what());
    return nullptr;
  }
}

void FinalizeUnits() {
  FinalizeStoredDefinition();
  // The sound unit releases its locks when the process ends, after this.
}

}  // namespace

int main(int argc, char** argv) {
  CatchFileSizeLimit();
  if (WantsCommandLine(argc) && HasTerminal()) {
    InitializeTranslations();
    return CommandLineMain(argc, argv);
  }
  try {
    SetBackend(CreateDesktopBackend());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "recorder: %s\n", e.what());
    return 1;
  }
  bool anotherRuns = false;
  std::unique_ptr<TInstanceClaim> claim = ClaimTheWindow(anotherRuns);
  if (anotherRuns) {
    SetBackend(nullptr);
    return 0;
  }
  // The sources' directory gets its first answer while the window is built: the window reads
  // it and never waits for the sound server.
  StartSoundInputs();
  // After the backend, which sets the locale up for the window system.
  InitializeTranslations();
  InitializeUnits();
  int status = 0;
  Application->Initialize();
  Application->SetTitle(Tr(RecorderTitle));
  try {
    Application->CreateForm(MainForm);
    Application->Run();
  } catch (const std::exception& e) {
    // An error while the main window is built ends start-up, after it has been shown.
    std::fprintf(stderr, "recorder: %s\n", e.what());
    Application->ShowException(e);
    status = 1;
  }
  // The main window and its components (devices, workers, the encoder library) go first.
  Application->DestroyComponents();
  MainForm = nullptr;
  FinalizeUnits();
  claim.reset();
  SetBackend(nullptr);
  return status;
}
