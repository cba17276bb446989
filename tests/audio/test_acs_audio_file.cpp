// Capture and playback components on ALSA's file plugin: capture reads in.raw byte for byte,
// playback writes out.raw.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "audio/ACS_Audio.h"
#include "platform/rtl/Synchronize.h"
#include "tests/support/AudioHarness.h"
#include "tests/support/SoundTestEnv.h"
#include "tests/support/Wait.h"

namespace {

const TAlsaHome Home(FilePluginAsoundrc, {"in.raw"});  // before the first ALSA call

std::vector<uint8_t> Source(size_t Count) {
  auto v = Ramp(Count);
  WriteBytes(Home.Path("in.raw"), v);
  return v;
}

std::vector<uint8_t> Prefix(const std::vector<uint8_t>& V, size_t Count) {
  return {V.begin(), V.begin() + static_cast<std::ptrdiff_t>(Count)};
}

std::string MessageOf(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const EACSException& E) {
    return E.Message();
  }
  return "(nothing raised)";
}

class AudioFile : public ::testing::Test {
 protected:
  void SetUp() override { SetMainThread(); }
  TComponent Owner{nullptr};
};

// Runs Output until its OnDone; returns whether it finished in time and without an error.
bool RunToEnd(TACSOutput& Output) {
  TRunEvents events(Output);
  Output.Run();
  const bool finished = events.WaitForEnd(20000);
  EXPECT_EQ(events.Error(), "");
  return finished && events.Error().empty();
}

struct TCaptureCase {
  int32_t Bits, Channels, Rate, RecTime, Pull, Delivered;
};

// The limit is tested before each pull. Pull sizes that divide the buffer size and the limit end
// the data exactly at the limit; others may pass it by less than one pull.
TEST_F(AudioFile, CaptureDeliversTheSourceBytesUpToTheLimit) {
  const TCaptureCase cases[] = {
      {8, 1, 8000, 1, 64, 8000},
      {16, 1, 8000, 1, 128, 16000},
      {8, 2, 8000, 1, 128, 16000},
      {16, 2, 44100, 1, 16, 176400},
      {8, 1, 16384, 2, 20000, 32768},  // a pull above 8192 bytes gets one buffer's worth
      // 4000, 4000 and 192 bytes from each buffer; the pull that starts at 61344 ends at 65344.
      {16, 2, 8000, 2, 4000, 65344},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Bits << " bits, " << c.Channels << " channels, "
                                      << c.Rate << " Hz, pulls of " << c.Pull);
    const int32_t limit = c.Bits / 8 * c.Channels * c.Rate * c.RecTime;
    const auto source = Source(static_cast<size_t>(limit) + 70000);
    auto* in = new TAudioIn(&Owner);
    in->SetInBitsPerSample(c.Bits);
    in->SetInChannels(c.Channels);
    in->SetInSampleRate(c.Rate);
    in->SetRecTime(c.RecTime);
    auto* out = new TCollectingOutput(&Owner);
    out->BlockSize = c.Pull;
    out->SetInput(in);
    ASSERT_TRUE(RunToEnd(*out));
    EXPECT_EQ(in->Size(), limit);
    EXPECT_EQ(out->Collected(), Prefix(source, static_cast<size_t>(c.Delivered)));
    EXPECT_FALSE(in->Busy());
    delete out;
    delete in;
  }
}

TEST_F(AudioFile, GetDataHandsOutOneCapturedBufferAtMost) {
  const auto source = Source(200000);
  TAudioIn in(&Owner);
  in.SetRecTime(-1);
  in.Init();
  EXPECT_LT(in.Size(), 0);
  std::vector<uint8_t> got;
  std::vector<uint8_t> block(40000);
  // Each buffer of 8192 bytes serves requests of 4096 twice.
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(in.GetData(block.data(), 4096), 4096);
    got.insert(got.end(), block.begin(), block.begin() + 4096);
  }
  // Requests above 8192 get one buffer's worth; with no limit the data never ends.
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(in.GetData(block.data(), 40000), TAudioIn::BufferSize);
    got.insert(got.end(), block.begin(), block.begin() + TAudioIn::BufferSize);
  }
  EXPECT_EQ(got, Prefix(source, got.size()));
  EXPECT_EQ(in.Position(), static_cast<int32_t>(got.size()));
  in.Flush();
  EXPECT_FALSE(in.Busy());
  EXPECT_EQ(MessageOf([&] { in.GetData(block.data(), 10); }), "The Stream is not opened");
}

TEST_F(AudioFile, CaptureRunStatesAndLimits) {
  Source(100000);
  TAudioIn in(&Owner);
  char byte;
  EXPECT_EQ(MessageOf([&] { in.GetData(&byte, 1); }), "The Stream is not opened");
  EXPECT_EQ(in.Size(), -1);
  EXPECT_EQ(in.GetTotalTime(), 600);

  // The creation defaults: 8000 Hz, 8 bits, mono, 600 s.
  in.Init();
  EXPECT_EQ(in.Size(), 4800000);
  EXPECT_EQ(MessageOf([&] { in.Init(); }), "The component is busy");
  EXPECT_EQ(MessageOf([&] { in.SetBaseChannel(0); }), "Component is buisy");
  in.Flush();  // before any GetData: nothing is outstanding, it closes at once

  in.SetRecTime(0);
  in.Init();
  EXPECT_EQ(in.GetData(&byte, 1), 0);
  in.Flush();

  // Limits beyond 32 bits are kept whole: the longest RecTime at 44.1 kHz 16-bit stereo.
  in.SetRecTime(INT32_MAX);
  in.SetInBitsPerSample(16);
  in.SetInChannels(2);
  in.SetInSampleRate(44100);
  in.Init();
  EXPECT_EQ(in.Size(), int64_t{INT32_MAX} * 44100 * 4);
  in.Flush();
}

TEST_F(AudioFile, BaseChannelAcceptsOnlyCountedDevices) {
  TAudioIn in(&Owner);
  const int32_t count = InputDeviceCount();
  ASSERT_GE(count, 1);
  in.SetBaseChannel(count - 1);
  EXPECT_EQ(in.BaseChannel(), count - 1);
  EXPECT_EQ(MessageOf([&] { in.SetBaseChannel(count); }),
            "Channel " + std::to_string(count) + " is not available");
  EXPECT_EQ(in.BaseChannel(), count - 1);
  in.SetBaseChannel(-3);
  EXPECT_EQ(in.BaseChannel(), -3);

  TAudioOut out(&Owner);
  const int32_t outputs = OutputDeviceCount();
  ASSERT_GE(outputs, 1);
  EXPECT_EQ(MessageOf([&] { out.SetBaseChannel(outputs); }),
            "Channel " + std::to_string(outputs) + " is not available");
  EXPECT_EQ(out.BaseChannel(), 0);
  EXPECT_EQ(out.Delay(), 6);
  EXPECT_EQ(out.Volume(), 255);
}

TEST_F(AudioFile, TwoCapturesRunAtOnceWithTheirOwnQueuesAndLimits) {
  const auto source = Source(100000);
  auto* in1 = new TAudioIn(&Owner);
  in1->SetInSampleRate(8192);
  in1->SetRecTime(4);  // 32768 bytes
  auto* in2 = new TAudioIn(&Owner);
  in2->SetInBitsPerSample(16);
  in2->SetInChannels(2);
  in2->SetRecTime(2);  // 64000 bytes
  auto* out1 = new TCollectingOutput(&Owner);
  out1->BlockSize = 1024;
  out1->SetInput(in1);
  auto* out2 = new TCollectingOutput(&Owner);
  out2->BlockSize = 128;
  out2->SetInput(in2);
  std::atomic<int> done{0};
  out1->OnDone = out2->OnDone = [&](TComponent*) { ++done; };
  out1->Run();
  out2->Run();
  ASSERT_TRUE(WaitUntil([&] { return done == 2; }, 20000));
  EXPECT_EQ(out1->Collected(), Prefix(source, 32768));
  EXPECT_EQ(out2->Collected(), Prefix(source, 64000));
}

std::vector<uint8_t> Samples16(const std::vector<int16_t>& Values) {
  std::vector<uint8_t> bytes;
  for (int16_t v : Values) {
    bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  return bytes;
}

std::vector<uint8_t> Repeat(const std::vector<uint8_t>& Unit, size_t Times) {
  std::vector<uint8_t> v;
  for (size_t i = 0; i < Times; ++i) v.insert(v.end(), Unit.begin(), Unit.end());
  return v;
}

struct TPlaybackCase {
  const char* Name;
  int Bits;
  uint8_t Volume;
  std::vector<uint8_t> In, Out;
};

TEST_F(AudioFile, PlaybackWritesWhatTheChainDeliveredScaledByVolume) {
  const auto ramp = Ramp(30000);
  const TPlaybackCase cases[] = {
      {"255 leaves 16-bit samples untouched", 16, 255, ramp, ramp},
      {"128 halves 16-bit samples", 16, 128,
       Repeat(Samples16({1000, -1000, 32767, -32768, 1}), 3000),
       Repeat(Samples16({502, -502, 16448, -16448, 1}), 3000)},
      {"0 silences 16-bit samples", 16, 0, Repeat(Samples16({1000, -1000, 7}), 3000),
       Repeat(Samples16({0, 0, 0}), 3000)},
      {"128 scales 8-bit byte values", 8, 128, Repeat({200, 128, 0, 255}, 5000),
       Repeat({100, 64, 0, 128}, 5000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* source = new TMemorySource(&Owner, c.In, c.Bits, 2, 44100);
    source->Chunk = 5000;  // shorter than a block: each pull gives a shorter block
    auto* out = new TAudioOut(&Owner);
    out->SetVolume(c.Volume);
    out->SetInput(source);
    ASSERT_TRUE(RunToEnd(*out));
    EXPECT_EQ(source->Flushes, 1);
    EXPECT_TRUE(ReadBytes(Home.Path("out.raw")) == c.Out);
    delete out;
    delete source;
  }
}

struct TPartialFrameCase {
  int Bits, Channels, Chunk;
};

// Pulls that end inside a frame: the rest of the frame is played with the next pull, so every
// byte reaches the device in order and no channel is shifted.
TEST_F(AudioFile, PartialFramesFromASourceReachTheDeviceInOrder) {
  const TPartialFrameCase cases[] = {{16, 2, 1001}, {16, 2, 8191}, {16, 1, 999}, {8, 2, 777}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.Bits << " bits, " << c.Channels << " channels, pulls of " << c.Chunk);
    const auto data = Ramp(100000);
    auto* source = new TMemorySource(&Owner, data, c.Bits, c.Channels, 44100);
    source->Chunk = c.Chunk;
    auto* out = new TAudioOut(&Owner);
    out->SetInput(source);
    ASSERT_TRUE(RunToEnd(*out));
    const size_t frame = static_cast<size_t>(c.Bits / 8 * c.Channels);
    EXPECT_TRUE(ReadBytes(Home.Path("out.raw")) == Prefix(data, data.size() / frame * frame));
    delete out;
    delete source;
  }
}

// The main thread turns Volume between 255 and 128 all through a run. Each block is played as
// the volume stood for it: untouched or halved as 16-bit samples, never scaled byte by byte.
TEST_F(AudioFile, VolumeChangesDuringARunNeverMisScaleABlock) {
  constexpr int16_t Sample = 4660, Halved = 2339;  // 4660 * 128 / 255, rounded
  constexpr size_t Blocks = 2000;
  const auto data = Repeat(Samples16({Sample}), Blocks * TAudioOut::BlockSize / 2);
  auto* source = new TMemorySource(&Owner, data, 16, 2, 44100);
  source->Chunk = TAudioOut::BlockSize;
  TAudioOut out(&Owner);
  out.SetInput(source);
  std::atomic<bool> done{false};
  out.OnDone = [&](TComponent*) { done = true; };
  out.Run();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int turn = 0; !done && std::chrono::steady_clock::now() < deadline; ++turn) {
    out.SetVolume(turn % 2 == 0 ? 128 : 255);
    WaitUntil([&] { return done.load(); }, 1);
  }
  ASSERT_TRUE(done);
  const auto played = ReadBytes(Home.Path("out.raw"));
  ASSERT_EQ(played.size(), data.size());
  size_t untouched = 0, halved = 0;
  for (size_t at = 0; at < played.size(); at += TAudioOut::BlockSize) {
    const auto block = std::vector<uint8_t>(
        played.begin() + static_cast<std::ptrdiff_t>(at),
        played.begin() + static_cast<std::ptrdiff_t>(at) + TAudioOut::BlockSize);
    if (block == Repeat(Samples16({Sample}), TAudioOut::BlockSize / 2)) {
      ++untouched;
    } else {
      ASSERT_TRUE(block == Repeat(Samples16({Halved}), TAudioOut::BlockSize / 2))
          << "block " << at / TAudioOut::BlockSize << " starts " << int(block[0]) << ", "
          << int(block[1]);
      ++halved;
    }
  }
  EXPECT_GT(untouched, 0u);
  EXPECT_GT(halved, 0u);
}

TEST_F(AudioFile, PlaybackOfAnEmptyInputEndsAtOnce) {
  auto* source = new TMemorySource(&Owner, {}, 16, 2, 44100);
  TAudioOut out(&Owner);
  out.SetInput(source);
  ASSERT_TRUE(RunToEnd(out));
  EXPECT_EQ(out.Status(), 2);
  EXPECT_TRUE(ReadBytes(Home.Path("out.raw")).empty());
}

// Serves 16-bit blocks; the first time the worker asks its format, it holds there for a while
// and notes whether the main thread meanwhile managed to take it out of the chain.
class TRemovableSource final : public TACSInput {
 public:
  using TACSInput::TACSInput;
  ~TRemovableSource() override { Destroying(); }
  int32_t GetBitsPerSample() override {
    if (!IsMainThread() && !FAsked.exchange(true)) {
      std::unique_lock lock(FLock);
      Inside = true;
      FChanged.notify_all();
      FChanged.wait_for(lock, std::chrono::milliseconds(500), [&] { return Removed; });
      RemovedWhileAsked = Removed;
      Inside = false;
    }
    return 16;
  }
  int32_t GetChannels() override { return 2; }
  int32_t GetSampleRate() override { return 44100; }
  int32_t GetData(void* Buffer, int32_t BufferSize) override {
    std::memset(Buffer, 1, static_cast<size_t>(BufferSize));
    return BufferSize;
  }
  void Init() override { FBusy = true; }
  void Flush() override { FBusy = false; }
  void SetRemoved() {
    std::lock_guard lock(FLock);
    Removed = true;
    FChanged.notify_all();
  }
  bool IsInside() {
    std::lock_guard lock(FLock);
    return Inside;
  }
  bool RemovedWhileAsked = false;

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  bool Inside = false, Removed = false;
  std::atomic<bool> FAsked{false};
};

// Once the main thread has taken an input out of the chain, it may free it: scaling a block asks
// the input's format while the input cannot be taken out.
TEST_F(AudioFile, PlaybackAsksTheFormatOfAnInputThatCannotBeRemovedMeanwhile) {
  auto* source = new TRemovableSource(&Owner);
  TAudioOut out(&Owner);
  out.SetVolume(100);
  out.SetInput(source);
  std::atomic<bool> done{false};
  out.OnDone = [&](TComponent*) { done = true; };
  out.Run();
  ASSERT_TRUE(WaitUntil([&] { return source->IsInside(); }));
  out.SetInput(nullptr);
  source->SetRemoved();
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
  EXPECT_FALSE(source->RemovedWhileAsked);
  delete source;
}

TEST_F(AudioFile, CaptureToPlaybackCopiesTheSource) {
  const auto source = Source(200000);
  auto* in = new TAudioIn(&Owner);
  in->SetInBitsPerSample(16);
  in->SetInChannels(2);
  in->SetInSampleRate(8192);
  in->SetRecTime(4);  // 131072 bytes: 16 blocks of 8192
  TAudioOut out(&Owner);
  out.SetInput(in);
  ASSERT_TRUE(RunToEnd(out));
  EXPECT_EQ(ReadBytes(Home.Path("out.raw")), Prefix(source, 131072));
}

}  // namespace
