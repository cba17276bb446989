// The program's languages: which catalogs the environment chooses, where they are found, and the
// main window (real definition, headless backend) with the real catalogs of the build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/rtl/Translate.h"
#include "shell/About.h"
#include "shell/CaptionFit.h"
#include "shell/CommandLine.h"
#include "shell/MailUnit1.h"
#include "shell/RecorderSettings.h"
#include "shell/RecordingFile.h"
#include "shell/SettingsMenu.h"
#include "shell/StoredDefinition.h"
#include "tests/support/TestFiles.h"

namespace {

// Whether Text holds a CJK ideograph (U+4E00 to U+9FFF: three UTF-8 bytes led by E4 to E9).
bool HasChinese(const std::string& Text) {
  for (unsigned char c : Text)
    if (c >= 0xE4 && c <= 0xE9) return true;
  return false;
}

TEST(TranslationLanguages, FollowTheLocaleWithChineseForCAndEnglishLast) {
  struct TCase {
    const char *Locale, *Language, *Expected;
  };
  const TCase cases[] = {
      {"", "", "zh_CN"},
      {"C", "", "zh_CN"},
      {"POSIX", "", "zh_CN"},
      {"C.UTF-8", "", "zh_CN"},
      {"C", "en", "zh_CN"},  // gettext reads no LANGUAGE under the C locale
      {"en_US.UTF-8", "", "en_US.UTF-8:en"},
      {"de_DE.UTF-8", "", "de_DE.UTF-8:en"},
      {"zh_CN.UTF-8", "", "zh_CN.UTF-8:zh_CN:en"},
      {"zh_TW.UTF-8", "", "zh_TW.UTF-8:zh_CN:en"},
      {"de_DE.UTF-8", "fr:zh_HK", "fr:zh_HK:zh_CN:en"},
      {"de_DE.UTF-8", "en:zh", "en:zh:zh_CN"},
      {"en_GB.UTF-8", "::", "en"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TranslationLanguages(c.Locale, c.Language), c.Expected)
        << c.Locale << " / " << c.Language;
}

TEST(CatalogFolder, TakesTheFirstFolderRelativeToTheProgramThatHoldsTheCatalogs) {
  const std::string root = MakeTempDir("recorder-catalogs");
  const std::string exe = root + "/prefix/bin/";
  std::filesystem::create_directories(exe);
  const auto addCatalog = [](const std::string& Folder) {
    std::filesystem::create_directories(Folder + "/en/LC_MESSAGES");
    std::ofstream(Folder + "/en/LC_MESSAGES/recorder.mo") << "mo";
  };
  EXPECT_EQ(CatalogFolder(exe, "/installed/locale"), "/installed/locale") << "none found";
  addCatalog(root + "/prefix/share/locale");
  EXPECT_EQ(CatalogFolder(exe, "/installed/locale"), exe + "../share/locale");
  addCatalog(root + "/prefix/locale");  // a build tree: <build>/locale beside <build>/shell
  EXPECT_EQ(CatalogFolder(exe, "/installed/locale"), exe + "../locale");
  addCatalog(exe + "locale");
  EXPECT_EQ(CatalogFolder(exe, "/installed/locale"), exe + "locale");
  // A folder without the English catalog is not a catalog folder.
  std::filesystem::remove_all(exe + "locale/en");
  std::filesystem::create_directories(exe + "locale/zh_CN/LC_MESSAGES");
  EXPECT_EQ(CatalogFolder(exe, "/installed/locale"), exe + "../locale");
  std::filesystem::remove_all(root);
}

// What the window shows in one language.
struct TLanguageCase {
  const char* Lang;
  const char* Title;
  const char* Record;
  const char* StopRecording;
  const char* SaveTitle;
  const char* Filter;
  const char* MenuAbout;
  const char* OneOverrun;
  const char* Help;  // how the command line's help begins
};

const TLanguageCase English = {
    "en_US.UTF-8",    "Quorvin Pro MP3 Recorder", "Record",
    "Stop Recording", "Save Recording",           "MP3 files (*.mp3)|*.mp3|All files (*)|*",
    "About",          "01:01  2 KB  1 overrun",   "Usage: recorder "};
const TLanguageCase Chinese = {"zh_CN.UTF-8",    "Quorvin专业MP3录制软件",
                               "录音",           "停止录音",
                               "保存录音",       "MP3 文件 (*.mp3)|*.mp3|所有文件 (*)|*",
                               "关于",           "01:01  2 KB  1 次溢出",
                               "用法: recorder "};

void PrintTo(const TLanguageCase& Case, std::ostream* Out) {
  *Out << Case.Lang;
}

TLanguageCase With(TLanguageCase Case, const char* Lang) {
  Case.Lang = Lang;
  return Case;
}

class WindowLanguageTest : public ::testing::TestWithParam<TLanguageCase> {
 protected:
  void SetUp() override {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) unsetenv(name);
    setenv("LANG", GetParam().Lang, 1);
    InitializeTranslations(RECORDER_LOCALE_DIR);
    Application->Initialize();
    Backend = &InstallHeadlessBackend();
    InitializeStoredDefinition();
    ConfigFolder = MakeTempDir("recorder-config");
    setenv("XDG_CONFIG_HOME", ConfigFolder.c_str(), 1);
    Application->CreateForm(Form);
  }
  void TearDown() override {
    Application->DestroyComponents();
    std::filesystem::remove_all(ConfigFolder);
  }

  THeadlessBackend* Backend = nullptr;
  TMainForm* Form = nullptr;
  std::string ConfigFolder;
};

// The captions are read from the controls here; the window's accessible names (the GTK
// backend's accessibility tree) are to carry the same texts, and the end-to-end test reads the
// title and the save dialog's title from the X display.
TEST_P(WindowLanguageTest, TheWindowTheMenuAndTheMessagesSpeakTheLanguage) {
  const TLanguageCase& c = GetParam();
  EXPECT_EQ(Form->Caption(), c.Title);
  EXPECT_EQ(Form->JXButton3->Caption(), c.Title);
  EXPECT_EQ(Form->JXButton2->Caption(), c.Record);
  EXPECT_EQ(Form->dxButton2->Caption(), c.StopRecording);
  EXPECT_EQ(Form->SaveDialog1->Title(), c.SaveTitle);
  EXPECT_EQ(Form->SaveDialog1->Filter(), c.Filter);
  EXPECT_EQ(Tr(AboutCaption), std::string(c.MenuAbout));
  EXPECT_EQ(RecordingReadoutText(61, 2048, 1), c.OneOverrun);
  // No control keeps a source text of the other language.
  const bool english = std::string(c.Title) == English.Title;
  for (TControl* control :
       {static_cast<TControl*>(Form->JXButton1), static_cast<TControl*>(Form->JXButton2),
        static_cast<TControl*>(Form->JXButton3), static_cast<TControl*>(Form->dxButton1),
        static_cast<TControl*>(Form->dxButton2), static_cast<TControl*>(Form->dxButton3),
        static_cast<TControl*>(Form->Slider1), static_cast<TControl*>(Form->PicturePanel1)}) {
    for (const std::string& text : {control->Caption(), control->Hint()}) {
      if (english) {
        EXPECT_FALSE(HasChinese(text)) << control->Name() << ": " << text;
      }
    }
    EXPECT_FALSE(control->Hint().empty()) << control->Name();
  }
  // The command line's help.
  std::ostringstream out, err;
  TCommandLine help;
  help.Action = TCommandLine::clHelp;
  EXPECT_EQ(RunCommandLine(help, out, err, ""), 0);
  EXPECT_EQ(out.str().rfind(c.Help, 0), 0u) << out.str();
}

// Every button's caption fits it in every language (the font made smaller where it must), and
// the Chinese captions keep the stored window's fonts.
TEST_P(WindowLanguageTest, EveryCaptionFitsItsButton) {
  for (TControl* button :
       {static_cast<TControl*>(Form->JXButton1), static_cast<TControl*>(Form->JXButton2),
        static_cast<TControl*>(Form->JXButton3), static_cast<TControl*>(Form->dxButton1),
        static_cast<TControl*>(Form->dxButton2), static_cast<TControl*>(Form->dxButton3)}) {
    EXPECT_LE(CaptionWidth(*button), CaptionRoom(*button))
        << button->Name() << ": " << button->Caption() << " at " << button->Font().Size();
    EXPECT_GE(button->Font().Size(), SmallestCaptionSize) << button->Name();
    if (std::string(GetParam().Title) == Chinese.Title) {
      EXPECT_TRUE(button->Font().Size() == 9 || button->Font().Size() == 10) << button->Name();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowLanguageTest,
                         ::testing::Values(English, Chinese, With(Chinese, "C"),
                                           With(Chinese, "zh_TW.UTF-8"),
                                           With(English, "de_DE.UTF-8")),
                         [](const ::testing::TestParamInfo<TLanguageCase>& Info) {
                           std::string name = Info.param.Lang;
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
