#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "shell/RecorderSettings.h"
#include "tests/support/TestFiles.h"

namespace {

class RecorderSettingsTest : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove_all(FsPath(Dir)); }
  const std::string Dir = MakeTempDir("recorder-settings");
  const std::string File = Dir + "/config/settings.ini";
};

TEST_F(RecorderSettingsTest, WhatIsSavedIsWhatTheNextStartReads) {
  std::ostringstream warnings;
  EXPECT_EQ(LoadRecorderSettings(File, warnings), TRecorderSettings{});  // no file yet
  TRecorderSettings chosen;
  chosen.Input = "sink_b.monitor";
  chosen.BitRate = br320;
  chosen.SaveFolder = Dir + "/录音";
  chosen.LastFolder = Dir;
  ASSERT_TRUE(SaveRecorderSettings(chosen, File, warnings));
  EXPECT_EQ(LoadRecorderSettings(File, warnings), chosen);
  EXPECT_EQ(warnings.str(), "");
}

TEST_F(RecorderSettingsTest, ValuesTheMenuCannotHaveWrittenGiveTheirDefaults) {
  std::filesystem::create_directories(FsPath(Dir + "/config"));
  WriteFile(File, "[recorder]\ninput=\nbitrate=112\nlast-folder=/music\n");
  std::ostringstream warnings;
  const TRecorderSettings read = LoadRecorderSettings(File, warnings);
  EXPECT_EQ(read.Input, DefaultInputName);
  EXPECT_EQ(read.BitRate, br128);  // a rate of the encoder's, not of the menu's
  EXPECT_EQ(read.LastFolder, "/music");
  EXPECT_EQ(warnings.str(), "");
}

TEST_F(RecorderSettingsTest, ADamagedFileGivesTheDefaultsAndOneLineAndIsReplacedByTheNextSave) {
  std::filesystem::create_directories(FsPath(Dir + "/config"));
  WriteFile(File, std::string("\x7f"
                              "ELF\x02\x01\x01\0\0\0garbage",
                              16));
  std::ostringstream warnings;
  EXPECT_EQ(LoadRecorderSettings(File, warnings), TRecorderSettings{});
  const std::string line = warnings.str();
  EXPECT_NE(line.find(File), std::string::npos) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;

  TRecorderSettings chosen;
  chosen.BitRate = br64;
  ASSERT_TRUE(SaveRecorderSettings(chosen, File, warnings));
  std::ostringstream again;
  EXPECT_EQ(LoadRecorderSettings(File, again), chosen);
  EXPECT_EQ(again.str(), "");
}

TEST_F(RecorderSettingsTest, ASaveThatCannotBeMadeSaysSoInOneLine) {
  std::filesystem::create_directories(FsPath(File));  // a folder where the file goes
  std::ostringstream warnings;
  EXPECT_FALSE(SaveRecorderSettings(TRecorderSettings{}, File, warnings));
  EXPECT_NE(warnings.str().find(File), std::string::npos) << warnings.str();
  std::optional<TSettingsWarning> warning;
  EXPECT_FALSE(SaveRecorderSettings(TRecorderSettings{}, File, warning));
  ASSERT_TRUE(warning.has_value());
  EXPECT_EQ(warning->Cause, TSettingsTrouble::SaveFailed);
  EXPECT_NE(warning->Text.find("\"" + File + "\""), std::string::npos) << warning->Text;
  EXPECT_EQ(warning->Text.find('\n'), std::string::npos) << warning->Text;
}

// Each way a file can fail to be settings is a cause of its own, with a text of its own that
// names the file; none waits (a named pipe that no one writes is not read) and each gives the
// defaults.
TEST_F(RecorderSettingsTest, EachCauseOfAFileThatCannotBeUsedIsToldApart) {
  std::filesystem::create_directories(FsPath(Dir + "/config"));
  WriteFile(Dir + "/garbage.ini", std::string("\x7f"
                                              "ELF\x02\x01\x01\0\0\0garbage",
                                              16));
  std::filesystem::create_directories(FsPath(Dir + "/folder.ini"));
  ASSERT_EQ(mkfifo((Dir + "/pipe.ini").c_str(), 0600), 0);
  WriteFile(Dir + "/plain", "");
  const struct {
    std::string File;
    TSettingsTrouble Cause;
  } cases[] = {
      {Dir + "/garbage.ini", TSettingsTrouble::Damaged},
      {Dir + "/folder.ini", TSettingsTrouble::NotAFile},
      {Dir + "/pipe.ini", TSettingsTrouble::NotAFile},
      {"/dev/zero", TSettingsTrouble::NotAFile},
      // A file where its folder should be: unreadable whoever asks, root too.
      {Dir + "/plain/settings.ini", TSettingsTrouble::Unreadable},
  };
  std::set<std::string> texts;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    std::optional<TSettingsWarning> warning;
    EXPECT_EQ(LoadRecorderSettings(c.File, warning), TRecorderSettings{});
    ASSERT_TRUE(warning.has_value());
    EXPECT_EQ(warning->Cause, c.Cause);
    EXPECT_NE(warning->Text.find("\"" + c.File + "\""), std::string::npos) << warning->Text;
    EXPECT_EQ(warning->Text.find('\n'), std::string::npos) << warning->Text;
    texts.insert(warning->Text.substr(0, warning->Text.find('"')) +
                 warning->Text.substr(warning->Text.find("\" ") + 1, 12));
  }
  EXPECT_EQ(texts.size(), 3u) << "one text a cause";
  // Without the right to read it, where that holds (root reads anything).
  if (geteuid() != 0) {
    WriteFile(File, "[recorder]\nbitrate=64\n");
    ASSERT_EQ(chmod(File.c_str(), 0200), 0);
    std::optional<TSettingsWarning> warning;
    EXPECT_EQ(LoadRecorderSettings(File, warning), TRecorderSettings{});
    ASSERT_TRUE(warning.has_value());
    EXPECT_EQ(warning->Cause, TSettingsTrouble::Unreadable);
  }
}

// Each change is held, written at once and then told, with what the settings were before; a
// value already held is not written again and tells nobody.
TEST_F(RecorderSettingsTest, TheOwnerWritesEachChangeThenTellsItsListeners) {
  TSettingsOwner owner(File);
  std::vector<std::string> told;  // what the file held when a listener was told, and Before
  owner.AddListener([&](const TRecorderSettings& Before) {
    std::ostringstream none;
    const TRecorderSettings read = LoadRecorderSettings(File, none);
    EXPECT_EQ(read, owner.Settings()) << "written before anyone is told";
    told.push_back(std::to_string(MP3BitRateKbps(Before.BitRate)) + " " + Before.Input + " " +
                   Before.SaveFolder + " " + Before.LastFolder);
  });
  owner.Load();
  EXPECT_EQ(owner.Settings(), TRecorderSettings{});
  owner.SetBitRate(br320);
  owner.SetInput("sink_b.monitor");
  owner.SetSaveFolder(Dir + "/a");
  owner.SetLastFolder(Dir + "/b");
  owner.SetBitRate(br320);           // held already
  owner.SetInput("sink_b.monitor");  // likewise
  EXPECT_EQ(told,
            (std::vector<std::string>{"128 default  ", "320 default  ", "320 sink_b.monitor  ",
                                      "320 sink_b.monitor " + Dir + "/a "}));
  EXPECT_EQ(owner.BitRate(), br320);
  EXPECT_EQ(owner.Input(), "sink_b.monitor");
  EXPECT_EQ(owner.SaveFolder(), Dir + "/a");
  EXPECT_EQ(owner.LastFolder(), Dir + "/b");

  TSettingsOwner next(File);  // the next start reads what was chosen
  next.Load();
  EXPECT_EQ(next.Settings(), owner.Settings());
}

// The owner takes only the menu's bit rates: the table marks them among the recording's rates,
// and the settings file keeps no other.
TEST_F(RecorderSettingsTest, TheOwnerAndTheFileTakeTheMenusBitRates) {
  TSettingsOwner owner(File);
  for (const TMP3BitRateInfo& info : MP3BitRates) {
    SCOPED_TRACE(info.Kbps);
    const std::optional<TMP3BitRate> menu = RecordingBitRateOf(info.Kbps, true);
    EXPECT_EQ(RecordingBitRateOf(info.Kbps).has_value(), info.At44kHz);
    if (!menu) {
      EXPECT_THROW(owner.SetBitRate(info.Value), ERangeError);
      EXPECT_NE(owner.BitRate(), info.Value);
      continue;
    }
    owner.SetBitRate(*menu);
    TSettingsOwner read(File);
    read.Load();
    EXPECT_EQ(read.BitRate(), info.Value);
  }
}

// A change that cannot be written goes to OnWarning and still holds; the listeners are told.
TEST_F(RecorderSettingsTest, AChangeThatCannotBeWrittenIsWarnedAndHeld) {
  std::filesystem::create_directories(FsPath(File));  // a folder where the file goes
  TSettingsOwner owner(File);
  std::vector<TSettingsWarning> warnings;
  int told = 0;
  owner.OnWarning = [&](const TSettingsWarning& W) { warnings.push_back(W); };
  owner.AddListener([&](const TRecorderSettings&) { ++told; });
  owner.Load();
  ASSERT_EQ(warnings.size(), 1u) << "the load's";
  EXPECT_EQ(warnings[0].Cause, TSettingsTrouble::NotAFile);
  owner.SetBitRate(br64);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[1].Cause, TSettingsTrouble::SaveFailed);
  EXPECT_EQ(owner.BitRate(), br64);
  EXPECT_EQ(told, 1);
}

TEST_F(RecorderSettingsTest, TheSaveDialogOpensInTheChosenThenTheLastFolderThatStillExists) {
  TRecorderSettings settings;
  settings.SaveFolder = Dir + "/chosen";
  settings.LastFolder = Dir + "/last";
  const std::string music = SaveDialogFolder(TRecorderSettings{});
  EXPECT_EQ(SaveDialogFolder(settings), music);  // neither exists
  std::filesystem::create_directories(FsPath(settings.LastFolder));
  EXPECT_EQ(SaveDialogFolder(settings), settings.LastFolder);
  std::filesystem::create_directories(FsPath(settings.SaveFolder));
  EXPECT_EQ(SaveDialogFolder(settings), settings.SaveFolder);
}

TEST(RecordingFileName, IsTheLocalTimeTheRecordingStarted) {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 2;
  local.tm_hour = 3;
  local.tm_min = 4;
  local.tm_sec = 5;
  local.tm_isdst = -1;
  EXPECT_EQ(RecordingFileName(std::mktime(&local)), "录音 2026-01-02 03-04-05.mp3");
}

}  // namespace
