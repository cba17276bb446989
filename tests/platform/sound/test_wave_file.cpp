// The wave services on ALSA's file plugin: capture reads in.raw byte for byte, playback writes
// out.raw.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sound/MMSystem.h"
#include "tests/support/SoundTestEnv.h"

namespace {

// Home.Path names the files the file plugin uses: each capture test writes in.raw before it opens
// the device, and the playback test reads out.raw back after the close.
const TAlsaHome Home(FilePluginAsoundrc, {"in.raw"});  // before the first ALSA call

// The i / 253 term makes bytes 256 apart always differ, by 1 or 2, so a block delivered twice or
// out of place cannot compare equal; with Seed 1, i = 0 gives 1 and i = 253 gives 3291 mod 256 =
// 219.
std::vector<uint8_t> Pattern(size_t Count, unsigned Seed) {
  std::vector<uint8_t> v(Count);
  for (size_t i = 0; i < Count; ++i) v[i] = static_cast<uint8_t>(i * 13 + Seed + i / 253);
  return v;
}

// Block alignment and byte rate follow from the three arguments: Pcm(2, 8000, 16) gives 4-byte
// frames and 32000 bytes a second.
WAVEFORMATEX Pcm(WORD Channels, DWORD Rate, WORD Bits) {
  return {WAVE_FORMAT_PCM,
          Channels,
          Rate,
          Rate * Channels * Bits / 8,
          static_cast<WORD>(Channels * Bits / 8),
          Bits,
          0};
}

// What the device callback saw, in order, with the thread it ran on.
struct TCallbackLog {
  struct TEntry {
    UINT Message;
    WAVEHDR* Header;
    DWORD Bytes;
    std::thread::id Thread;
  };
  std::mutex Lock;
  std::condition_variable Changed;
  std::vector<TEntry> Entries;

  // Passed as the CALLBACK_FUNCTION with Instance set to the log, so every message lands here. The
  // byte count is copied at callback time because a header queued again later, as in the reset
  // test, would show its newer count. Messages without a header are logged with 0 bytes.
  static void Proc(void*, UINT Msg, DWORD_PTR Instance, DWORD_PTR P1, DWORD_PTR) {
    auto* self = reinterpret_cast<TCallbackLog*>(Instance);
    auto* h = reinterpret_cast<WAVEHDR*>(P1);
    std::lock_guard lock(self->Lock);
    self->Entries.push_back(
        {Msg, h, h != nullptr ? h->dwBytesRecorded : 0, std::this_thread::get_id()});
    self->Changed.notify_all();
  }
  // Gives up after ten seconds and returns whatever matched, so callers check the size instead of
  // hanging.
  std::vector<TEntry> WaitFor(UINT Message, size_t Count) {
    std::unique_lock lock(Lock);
    Changed.wait_for(lock, std::chrono::seconds(10), [&] { return Of(Message).size() >= Count; });
    return Of(Message);
  }
  // Takes no lock itself; callers hold Lock, as WaitFor does and as the reset test does
  // explicitly.
  std::vector<TEntry> Of(UINT Message) {
    std::vector<TEntry> r;
    std::copy_if(Entries.begin(), Entries.end(), std::back_inserter(r),
                 [&](const TEntry& e) { return e.Message == Message; });
    return r;
  }
};

// Headers start zeroed, so they are unprepared and have no flags set; each points into its own
// byte vector, whose storage must not move while the header is queued.
struct TBuffers {
  TBuffers(size_t Count, DWORD Length) : Bytes(Count, std::vector<char>(Length)), Headers(Count) {
    for (size_t i = 0; i < Count; ++i) {
      Headers[i] = WAVEHDR{};
      Headers[i].lpData = Bytes[i].data();
      Headers[i].dwBufferLength = Length;
    }
  }
  std::vector<std::vector<char>> Bytes;
  std::vector<WAVEHDR> Headers;
};

TEST(WaveFile, DefaultDeviceIsCountedInBothDirections) {
  EXPECT_GE(waveInGetNumDevs(), 1u);
  EXPECT_GE(waveOutGetNumDevs(), 1u);
}

TEST(WaveFile, CaptureFillsQueuedBuffersInOrderOnTheDeviceThread) {
  const auto source = Pattern(20000, 1);
  WriteBytes(Home.Path("in.raw"), source);
  TCallbackLog log;
  HWAVEIN in = nullptr;
  const WAVEFORMATEX format = Pcm(2, 8000, 16);
  ASSERT_EQ(waveInOpen(&in, 0, &format, reinterpret_cast<DWORD_PTR>(&TCallbackLog::Proc),
                       reinterpret_cast<DWORD_PTR>(&log), CALLBACK_FUNCTION | WAVE_MAPPED),
            MMSYSERR_NOERROR)
      << WaveOpenErrorText();
  // Buffers larger than ALSA's period; 6002 bytes is not a whole number of 4-byte frames: only
  // 6000 are recorded into it.
  TBuffers buffers(3, 6000);
  buffers.Headers[2].dwBufferLength = 6002;
  // Resizing may move the vector's storage, so lpData is set again afterwards.
  buffers.Bytes[2].resize(6002);
  buffers.Headers[2].lpData = buffers.Bytes[2].data();
  for (auto& h : buffers.Headers) {
    // Queuing before preparing is refused with WAVERR_UNPREPARED, and the header stays usable for
    // the prepare that follows.
    ASSERT_EQ(waveInAddBuffer(in, &h, sizeof(WAVEHDR)), WAVERR_UNPREPARED);
    ASSERT_EQ(waveInPrepareHeader(in, &h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(in, &h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  // A header that is still queued cannot be unprepared.
  EXPECT_EQ(waveInUnprepareHeader(in, &buffers.Headers[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);

  const auto data = log.WaitFor(WIM_DATA, 3);
  ASSERT_EQ(data.size(), 3u);
  std::vector<uint8_t> captured;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(data[i].Header, &buffers.Headers[i]);
    EXPECT_EQ(data[i].Bytes, 6000u);
    EXPECT_NE(data[i].Thread, std::this_thread::get_id());
    // A header handed back has WHDR_DONE set and WHDR_INQUEUE cleared.
    EXPECT_EQ(buffers.Headers[i].dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    captured.insert(captured.end(), buffers.Bytes[i].begin(), buffers.Bytes[i].begin() + 6000);
  }
  // The three buffers hold 3 × 6000 = 18000 bytes, consecutive from the start of in.raw; nothing
  // is lost at the third buffer's 2-byte remainder.
  EXPECT_TRUE(captured == std::vector<uint8_t>(source.begin(), source.begin() + 18000));
  for (auto& h : buffers.Headers)
    EXPECT_EQ(waveInUnprepareHeader(in, &h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  // An empty text means the device recorded no failure.
  EXPECT_EQ(WaveInFailure(in), "");
  EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
  EXPECT_EQ(log.Of(WIM_OPEN).size(), 1u);
  EXPECT_EQ(log.Of(WIM_CLOSE).size(), 1u);
}

TEST(WaveFile, ResetHandsBackEveryQueuedBufferBeforeItReturns) {
  WriteBytes(Home.Path("in.raw"), Pattern(100, 2));
  TCallbackLog log;
  HWAVEIN in = nullptr;
  const WAVEFORMATEX format = Pcm(1, 8000, 8);
  ASSERT_EQ(waveInOpen(&in, 0, &format, reinterpret_cast<DWORD_PTR>(&TCallbackLog::Proc),
                       reinterpret_cast<DWORD_PTR>(&log), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  TBuffers buffers(3, 512);
  for (auto& h : buffers.Headers) {
    waveInPrepareHeader(in, &h, sizeof(WAVEHDR));
    waveInAddBuffer(in, &h, sizeof(WAVEHDR));
  }
  // Not started: nothing is recorded, and the reset hands all three back empty.
  ASSERT_EQ(waveInReset(in), MMSYSERR_NOERROR);
  {
    // Of needs Lock held. No wait is used because the reset has already returned, so all three
    // callbacks must have run by now.
    std::lock_guard lock(log.Lock);
    const auto data = log.Of(WIM_DATA);
    ASSERT_EQ(data.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(data[i].Header, &buffers.Headers[i]);
      EXPECT_EQ(data[i].Bytes, 0u);
    }
  }
  // Usable again after the reset.
  waveInAddBuffer(in, &buffers.Headers[0], sizeof(WAVEHDR));
  waveInStart(in);
  // Four WIM_DATA messages: three from the reset plus the first header queued again.
  EXPECT_EQ(log.WaitFor(WIM_DATA, 4).size(), 4u);
  EXPECT_EQ(buffers.Headers[0].dwBytesRecorded, 512u);
  waveInClose(in);
}

TEST(WaveFile, PlaybackWritesTheBlocksInOrderAndHandsEachBack) {
  TCallbackLog log;
  HWAVEOUT out = nullptr;
  const WAVEFORMATEX format = Pcm(2, 44100, 16);
  ASSERT_EQ(waveOutOpen(&out, 0, &format, reinterpret_cast<DWORD_PTR>(&TCallbackLog::Proc),
                        reinterpret_cast<DWORD_PTR>(&log), CALLBACK_FUNCTION | WAVE_MAPPED),
            MMSYSERR_NOERROR)
      << WaveOpenErrorText();
  TBuffers blocks(3, 4000);
  std::vector<uint8_t> expected;
  for (size_t i = 0; i < 3; ++i) {
    const auto bytes = Pattern(4000, static_cast<unsigned>(i) * 7);
    std::memcpy(blocks.Bytes[i].data(), bytes.data(), bytes.size());
    expected.insert(expected.end(), bytes.begin(), bytes.end());
  }
  // 2002 bytes is 500 four-byte frames plus 2 bytes, so only 2000 are written.
  blocks.Headers[1].dwBufferLength = 2002;  // a partial frame at the end is not played
  // Drops block 1's unplayed last 2000 bytes, positions 6000 to 7999 of the joined blocks, which
  // leaves 10000 expected bytes.
  expected.erase(expected.begin() + 4000 + 2000, expected.begin() + 8000);
  for (auto& h : blocks.Headers) {
    waveOutPrepareHeader(out, &h, sizeof(WAVEHDR));
    ASSERT_EQ(waveOutWrite(out, &h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  const auto done = log.WaitFor(WOM_DONE, 3);
  ASSERT_EQ(done.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(done[i].Header, &blocks.Headers[i]);
    EXPECT_NE(done[i].Thread, std::this_thread::get_id());
  }
  EXPECT_EQ(WaveOutFailure(out), "");
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  EXPECT_EQ(ReadBytes(Home.Path("out.raw")), expected);
}

TEST(WaveFile, RefusedOpensSayWhy) {
  const WAVEFORMATEX good = Pcm(1, 8000, 8);
  const WAVEFORMATEX twelveBits = Pcm(1, 8000, 12);
  // A non-null starting value shows that the refused open sets the handle to nullptr.
  HWAVEIN in = reinterpret_cast<HWAVEIN>(1);
  // The device count is one past the highest valid id.
  EXPECT_EQ(waveInOpen(&in, waveInGetNumDevs(), &good, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(in, nullptr);
  EXPECT_NE(WaveOpenErrorText().find("input device " + std::to_string(waveInGetNumDevs())),
            std::string::npos)
      << WaveOpenErrorText();
  HWAVEOUT out = nullptr;
  // Twelve bits is refused as a format, and the error text names the device.
  EXPECT_EQ(waveOutOpen(&out, 0, &twelveBits, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
  EXPECT_NE(WaveOpenErrorText().find("output device 0"), std::string::npos);
  EXPECT_EQ(waveOutOpen(&out, 0, &good, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  // A successful open clears the previous error text.
  EXPECT_EQ(WaveOpenErrorText(), "");
  waveOutClose(out);
}

}  // namespace
