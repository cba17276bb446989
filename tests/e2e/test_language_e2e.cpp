// The real program's languages under the test display (Xvfb): the window's title and the save
// dialog's title, read from the X display, in the language the environment chooses, with the
// build's own catalogs beside the program. The names of the controls inside the window, which the
// program paints itself, are read through the accessibility tree in test_accessibility_e2e.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/RecorderWindowTest.h"
#include "tests/support/TonePlayer.h"

namespace {

using namespace recorder_e2e;

struct TWindowLanguage {
  const char* Lang;
  const char* Title;
  const char* SaveTitle;
};

void PrintTo(const TWindowLanguage& Case, std::ostream* Out) {
  *Out << Case.Lang;
}

class LanguageE2E : public TRecorderWindowTest,
                    public ::testing::WithParamInterface<TWindowLanguage> {
 protected:
  LanguageE2E() { Program = RECORDER_PATH; }

  // Starts the program in the language of the case, its catalogs in a folder beside it (the
  // program runs from a copy in the test's folder).
  void StartInLanguage() {
    std::filesystem::create_directory_symlink(RECORDER_LOCALE_DIR, Folder + "/locale");
    Start({}, {std::string("LANG=") + GetParam().Lang, "LC_ALL=", "LC_MESSAGES=", "LANGUAGE="});
  }
};

TEST_P(LanguageE2E, TheTitleAndTheSaveDialogSpeakTheLanguage) {
  const TTonePlayer steady;
  PlayTone();
  ASSERT_NO_FATAL_FAILURE(StartInLanguage());
  EXPECT_EQ(X.Title(Window), GetParam().Title);

  Click(RecordButton);
  ASSERT_GT(WatchReadout(1, 20s), 0) << "the recording never showed its readout";
  Click(StopRecordButton);
  const unsigned long dialog = WaitForBox();
  ASSERT_NE(dialog, 0u) << "no save dialog";
  // Its _NET_WM_NAME: a title beyond Latin-1 has no plain WM_NAME.
  EXPECT_EQ(X.Title(dialog), GetParam().SaveTitle);
  ASSERT_NO_FATAL_FAILURE(CancelSaveDialog());
}

INSTANTIATE_TEST_SUITE_P(
    Languages, LanguageE2E,
    ::testing::Values(TWindowLanguage{"en_US.UTF-8", "Quorvin Pro MP3 Recorder", "Save Recording"},
                      TWindowLanguage{"zh_CN.UTF-8", "Quorvin专业MP3录制软件", "保存录音"},
                      TWindowLanguage{"C", "Quorvin专业MP3录制软件", "保存录音"},
                      TWindowLanguage{"de_DE.UTF-8", "Quorvin Pro MP3 Recorder", "Save Recording"}),
    [](const ::testing::TestParamInfo<TWindowLanguage>& Info) {
      std::string name = Info.param.Lang;
      for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

}  // namespace
