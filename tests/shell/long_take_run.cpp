// Records a take of more than 4 GiB of sound through the main window on the headless backend,
// for test_long_take: the window's own chain (capture, sound indicator, MP3 output) and its
// readout, with ALSA's null PCM as the sound card (silence, as fast as it is read) and whatever
// encoder library the library search finds (the test gives it a fast stand-in). Writes to
// standard output, one line each:
//   readout BEFORE AFTER CAPTION   once the capture's Position has passed each of the byte counts
//                                  given as arguments: Position before and after the readout's
//                                  tick, and the readout it showed
//   end POSITION CAPTION           once the take, stopped after the last mark, is finished
// Exits 1 when a mark is not reached in time or the run fails.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/backend/headless/HeadlessBackend.h"
#include "shell/MailUnit1.h"
#include "shell/RecorderSettings.h"
#include "shell/StoredDefinition.h"
#include "tests/support/SoundTestEnv.h"
#include "tests/support/Wait.h"

namespace {

const TAlsaHome Home("pcm.!default { type null }\n");  // before the first ALSA call

// A generous bound for each mark: 2 GiB of sound take some tens of seconds here.
constexpr int MarkTimeoutMs = 10 * 60 * 1000;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string take = argv[1];
  Application->Initialize();
  THeadlessBackend& backend = InstallHeadlessBackend();
  InitializeStoredDefinition();
  setenv("XDG_CONFIG_HOME", Home.Dir().c_str(), 1);
  // The lowest bit rate of the menu keeps the file small.
  TRecorderSettings settings;
  settings.BitRate = br64;
  if (!SaveRecorderSettings(settings, RecorderSettingsFile(), std::cerr)) return 1;
  TMainForm* form = nullptr;
  Application->CreateForm(form);
  form->SetTempFileName(take);
  const int tick = form->Timer1->Interval();
  form->JXButton2Click(form->JXButton2);
  TAudioIn& in = *form->AudioIn1;
  int status = 0;
  for (int i = 2; i < argc && status == 0; ++i) {
    const long long mark = std::atoll(argv[i]);
    if (!WaitUntil([&] { return in.Position() > mark || !form->MP3Out1->Busy(); }, MarkTimeoutMs) ||
        !form->MP3Out1->Busy()) {
      std::cerr << "the take did not reach " << mark << " bytes; it holds " << in.Position()
                << "\n";
      status = 1;
      break;
    }
    const long long before = in.Position();
    backend.AdvanceTime(tick);
    const long long after = in.Position();
    std::cout << "readout " << before << " " << after << " " << form->RecordingReadout()->Caption()
              << std::endl;
  }
  form->MP3Out1->Stop();
  if (!WaitUntil([&] { return !form->MP3Out1->Busy(); }, 60000)) return 1;
  backend.AdvanceTime(tick);  // the readout shows the finished file once more
  std::cout << "end " << in.Position() << " " << form->RecordingReadout()->Caption() << std::endl;
  for (const auto& box : backend.MessageBoxes) std::cerr << "message: " << box.Text << "\n";
  Application->DestroyComponents();
  return status;
}
