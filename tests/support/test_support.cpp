// The shared test helpers themselves, where a fault would make the tests that use them pass
// wrongly: the sine generator and the measures, the temporary folder, the waits and the run
// events of the chain harness.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <thread>

#include "tests/support/AudioHarness.h"
#include "tests/support/Signals.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Wait.h"

namespace {

int16_t SampleAt(const std::vector<uint8_t>& Pcm, size_t Index) {
  return static_cast<int16_t>(Pcm[2 * Index] | Pcm[2 * Index + 1] << 8);
}

TEST(Signals, SinePcmGivesEachChannelItsToneAndLevel) {
  const std::vector<uint8_t> pcm = SinePcm(8000, 400, {500, 1000}, {0.5, 0.25});
  ASSERT_EQ(pcm.size(), 400u * 2 * 2);
  for (size_t frame : {1u, 3u, 7u, 250u})
    for (size_t c = 0; c < 2; ++c) {
      const double hz = c == 0 ? 500 : 1000, level = c == 0 ? 0.5 : 0.25;
      const double want = 32767 * level * std::sin(2 * std::numbers::pi * hz * frame / 8000);
      EXPECT_NEAR(SampleAt(pcm, 2 * frame + c), want, 0.5)
          << "frame " << frame << ", channel " << c;
    }
  // A phase shifts the sine; the sample is rounded to the nearest value.
  EXPECT_EQ(SineSample(1, 4, 1000, 0, std::numbers::pi / 2), 1000);
  EXPECT_EQ(SineSample(1, 4, 1000.6, 1), 1001);
}

TEST(Signals, TheMeasuresFindTheToneThatIsThere) {
  const std::vector<uint8_t> pcm = SinePcm(44100, 44100, {440, 440}, {0.3, 0.3});
  std::vector<int16_t> left;
  for (size_t i = 0; i < 44100; ++i) left.push_back(SampleAt(pcm, 2 * i));
  EXPECT_NEAR(ToneShare(left, 440, 44100), 1.0, 0.02);
  EXPECT_LT(ToneShare(left, 1000, 44100), 0.05);
  EXPECT_EQ(ToneShare(std::vector<int16_t>(1000, 0), 440, 44100), 0);
  EXPECT_EQ(StrongestFrequency(left), 440);
  EXPECT_NEAR(Rms(left, 0, left.size()), 0.3 * 32767 / std::sqrt(2.0), 20);
  // 440 Hz crosses zero 440 times in half a second.
  const TSignal half = Measure(pcm, 0, 0.5);
  EXPECT_NEAR(half.ZeroCrossings, 440, 2);
  EXPECT_NEAR(half.Peak, 0.3 * 32767, 2);
}

TEST(TestFiles, ATemporaryFolderGoesWithWhatItHolds) {
  std::string path;
  {
    const TTempFolder folder("support-test");
    path = folder.Path();
    ASSERT_TRUE(std::filesystem::is_directory(FsPath(path)));
    std::filesystem::create_directory(FsPath(folder.File("inner")));
    WriteFile(folder.File("inner") + "/a.txt", "text\n");
    WriteBytes(folder / "b.bin", {0, 1, 2, 255});
    EXPECT_EQ(ReadText(folder.File("inner") + "/a.txt"), "text\n");
    EXPECT_EQ(ReadBytes(folder.File("b.bin")), (std::vector<uint8_t>{0, 1, 2, 255}));
    EXPECT_EQ(ReadText(folder.File("missing")), "");
  }
  EXPECT_FALSE(std::filesystem::exists(FsPath(path)));
}

TEST(Wait, TheWaitsEndWhenTheConditionHoldsAndNotBefore) {
  SetMainThread();
  std::atomic<bool> flag{false};
  std::thread setter([&] { flag = true; });
  EXPECT_TRUE(WaitUntil([&] { return flag.load(); }, 20000));
  setter.join();
  int checks = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitFor([&] { return ++checks < 0; }, std::chrono::milliseconds(100)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_GT(checks, 1);
  // A condition that holds when the time is up counts.
  int calls = 0;
  EXPECT_TRUE(PollUntil([&] { return ++calls == 2; }, std::chrono::milliseconds(0), [] {}));
  EXPECT_EQ(calls, 2);
}

// The run events of the chain harness: a run to its end, a run that fails, and an output that
// runs again after the events it reported to are gone.
TEST(RunEvents, RecordWhatTheRunReportedAndMayGoBeforeTheOutput) {
  SetMainThread();
  TComponent owner(nullptr);
  auto* source = new TMemorySource(&owner, Ramp(40000));
  auto* output = new TCollectingOutput(&owner);
  output->SetInput(source);
  {
    const TRunEvents events(*output);
    output->Run();
    ASSERT_TRUE(WaitUntil([&] { return events.Ended() && output->Status() == 2; }, 20000));
    EXPECT_EQ(events.Dones(), 1);
    EXPECT_EQ(events.Errors(), 0);
    EXPECT_TRUE(events.DoneOnMain());
    EXPECT_FALSE(events.ForeignSender());
    EXPECT_EQ(output->Collected(), Ramp(40000));
  }
  {
    TRunEvents events(*output);
    source->FailAt = 0;
    output->Run();
    ASSERT_TRUE(events.WaitForEnd(20000));
    EXPECT_TRUE(WaitUntil([&] { return output->Status() == 2; }, 20000));
    EXPECT_EQ(events.Errors(), 1);
    EXPECT_EQ(events.Error(), "source failed");
    EXPECT_EQ(events.ErrorSender(), output);
  }
  // The handlers left on the output outlive the events object.
  source->FailAt = -1;
  output->Run();
  EXPECT_TRUE(WaitUntil(
      [&] { return output->Collected().size() == 2 * 40000u && output->Status() == 2; }, 20000));
}

// The converter holds the worker inside a pull until it is released.
TEST(PassConverter, HoldsTheWorkerInAPullUntilReleased) {
  SetMainThread();
  TComponent owner(nullptr);
  auto* source = new TMemorySource(&owner, Ramp(100000));
  source->Chunk = 1000;
  auto* converter = new TPassConverter(&owner);
  converter->SetInput(source);
  auto* output = new TCollectingOutput(&owner);
  output->BlockSize = 1000;
  output->SetInput(converter);
  const TRunEvents events(*output);
  converter->HoldNextPull();
  output->Run();
  ASSERT_TRUE(converter->WaitUntilHolding());
  EXPECT_TRUE(output->Collected().empty()) << "the held pull returned";
  EXPECT_EQ(events.Dones(), 0);
  converter->Release();
  ASSERT_TRUE(WaitUntil([&] { return events.Ended() && output->Status() == 2; }, 20000));
  EXPECT_EQ(output->Collected(), Ramp(100000));
}

}  // namespace
