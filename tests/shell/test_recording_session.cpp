// The recording session over a real chain (TAudioIn -> TMP3Out) whose sound card is ALSA's file
// plugin: capture reads in.raw as fast as it is pulled. What the session wrote is decoded and
// compared with the tone that went in.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/Files.h"
#include "shell/RecorderSettings.h"
#include "shell/RecordingFile.h"
#include "shell/RecordingSession.h"
#include "tests/support/Mp3Decode.h"
#include "tests/support/SoundTestEnv.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Wait.h"

namespace {

const TAlsaHome Home(FilePluginAsoundrc, {"in.raw"});  // before the first ALSA call

constexpr int Rate = 44100;

class RecordingSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeACSAudio();
    // Two seconds of a tone, 440 Hz left and 1000 Hz right; the plugin repeats its end after.
    WriteBytes(Home.Path("in.raw"), SinePcm(Rate, 2 * Rate, {440, 1000}, {0.25, 0.25}));
    In = new TAudioIn(&Owner);
    In->SetInBitsPerSample(16);
    In->SetInChannels(2);
    In->SetInSampleRate(Rate);
    In->SetRecTime(1);
    Out = new TMP3Out(&Owner);
    Out->SetInput(In);
    Session = std::make_unique<TRecordingSession>(*Out, *In);
  }
  void TearDown() override {
    Session->Stop();
    Session->WaitUntilFinished(RecordingFinishTimeout);
    Session.reset();
    Owner.DestroyComponents();
    std::filesystem::remove_all(FsPath(Folder));
  }
  TRecordingChoice Choice(TMP3BitRate BitRate = br128) const {
    return {DefaultInputName, BitRate, File, true};
  }

  const std::string Folder = MakeTempDir("recorder-session");
  const std::string File = Folder + "/take.mp3";
  TComponent Owner{nullptr};
  TAudioIn* In = nullptr;
  TMP3Out* Out = nullptr;
  std::unique_ptr<TRecordingSession> Session;
};

// A run that ends by itself (its recording time reached) is waited for, and its file holds the
// tone at the chosen bit rate; the bit rate of each start is the one that reaches the encoder.
TEST_F(RecordingSessionTest, ARunRecordsTheInputAtTheChosenBitRate) {
  EXPECT_TRUE(Session->Finished()) << "nothing started yet";
  for (TMP3BitRate rate : {br64, br192}) {
    SCOPED_TRACE(MP3BitRateKbps(rate));
    Session->Start(Choice(rate));
    EXPECT_FALSE(Session->InputFellBack());
    ASSERT_TRUE(Session->WaitUntilFinished(RecordingFinishTimeout));
    EXPECT_TRUE(Session->TakeErrors().empty());
    const TDecoded mp3 = DecodeMp3(File);
    ASSERT_EQ(mp3.Rate, Rate);
    ASSERT_EQ(mp3.Channels, 2);
    EXPECT_GE(mp3.Frames(), Rate * 9 / 10) << "a second of sound";
    ASSERT_FALSE(mp3.BitRates.empty());
    for (int kbps : mp3.BitRates) EXPECT_EQ(kbps, MP3BitRateKbps(rate));
    EXPECT_NEAR(StrongestFrequency(mp3.Channel(0)), 440, 10);
    EXPECT_NEAR(StrongestFrequency(mp3.Channel(1)), 1000, 10);
  }
}

// A stop ends an open-ended run, asked directly or by the wait's condition; the file is finished.
TEST_F(RecordingSessionTest, AStopEndsTheRunAndTheFileIsFinished) {
  In->SetRecTime(-1);
  for (bool byCondition : {false, true}) {
    SCOPED_TRACE(byCondition ? "stopped by the wait's condition" : "stopped by Stop");
    Session->Start(Choice());
    ASSERT_TRUE(Session->Running());
    bool asked = false;
    if (byCondition) {
      ASSERT_TRUE(Session->WaitUntilFinished(RecordingFinishTimeout, [&] {
        asked = true;
        return FileSizeOf(File) > 8192;
      }));
      EXPECT_TRUE(asked);
    } else {
      ASSERT_TRUE(WaitFor([&] { return FileSizeOf(File) > 8192; }, std::chrono::seconds(10)));
      Session->Stop();
      ASSERT_TRUE(Session->WaitUntilFinished(RecordingFinishTimeout));
    }
    EXPECT_FALSE(Session->Running());
    EXPECT_TRUE(Session->TakeErrors().empty());
    const TDecoded mp3 = DecodeMp3(File);
    EXPECT_GT(mp3.Frames(), 0);
    EXPECT_NEAR(StrongestFrequency(mp3.Channel(0)), 440, 10);
  }
}

// An input that cannot be opened fails the start before the file is touched: a take already in
// the file stays as it was, and the reason is the run's error.
TEST_F(RecordingSessionTest, AFailedStartLeavesTheFileAsItWas) {
  const std::vector<uint8_t> earlier = {'a', 'n', ' ', 'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  WriteBytes(File, earlier);
  std::filesystem::remove(FsPath(Home.Path("in.raw")));  // the file plugin cannot open it
  Session->Start(Choice());
  EXPECT_TRUE(Session->WaitUntilFinished(RecordingFinishTimeout));
  const std::vector<std::string> errors = Session->TakeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Cannot open the sound input"), std::string::npos) << errors[0];
  EXPECT_EQ(ReadBytes(File), earlier);
  EXPECT_TRUE(Session->TakeErrors().empty()) << "taken once";
}

// A run that fails on its worker is idle a moment before its error is told: the wait returns
// only once the error is in. A file size limit makes the write fail.
TEST_F(RecordingSessionTest, TheWaitEndsWithTheErrorOfARunThatFailed) {
  In->SetRecTime(-1);
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    const TFileSizeLimit limit(6000);
    Session->Start(Choice(br320));
    ASSERT_TRUE(Session->WaitUntilFinished(RecordingFinishTimeout));
    const std::vector<std::string> errors = Session->TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(File), std::string::npos) << errors[0];
  }
}

// A chosen input that is not there gives way to the default input, which records.
TEST_F(RecordingSessionTest, AMissingInputGivesWayToTheDefault) {
  TRecordingChoice choice = Choice();
  choice.Input = "no-such-source-anywhere";
  Session->Start(choice);
  EXPECT_TRUE(Session->InputFellBack());
  EXPECT_EQ(Session->RunInput(), DefaultInputName);
  EXPECT_EQ(In->InputName(), DefaultInputName);
  ASSERT_TRUE(Session->WaitUntilFinished(RecordingFinishTimeout));
  EXPECT_TRUE(Session->TakeErrors().empty());
  EXPECT_NEAR(StrongestFrequency(DecodeMp3(File).Channel(0)), 440, 10);
  // The next start with the default input says nothing.
  Session->Start(Choice());
  EXPECT_FALSE(Session->InputFellBack());
}

// Errors come in from any thread and are taken whole, oldest first.
TEST(RunErrors, TakesWhatEveryThreadAdded) {
  TRunErrors errors;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&errors, t] {
      for (int i = 0; i < 100; ++i) errors.Add(std::to_string(t) + ":" + std::to_string(i));
    });
  for (std::thread& t : threads) t.join();
  const std::vector<std::string> taken = errors.Take();
  EXPECT_EQ(taken.size(), 400u);
  for (int t = 0; t < 4; ++t) {  // each thread's own in its order
    int next = 0;
    for (const std::string& e : taken)
      if (e.rfind(std::to_string(t) + ":", 0) == 0) {
        EXPECT_EQ(e, std::to_string(t) + ":" + std::to_string(next++));
      }
    EXPECT_EQ(next, 100);
  }
  EXPECT_TRUE(errors.Take().empty());
}

}  // namespace
