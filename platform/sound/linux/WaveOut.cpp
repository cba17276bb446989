// Wave output: the queued blocks played through an ALSA PCM.
#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/sound/linux/WaveDevice.h"

using namespace sound_impl;

// Writes the queued blocks in order and hands each back once the PCM has played its last frame.
struct TWaveOutDevice final : TWaveDevice {
  TWaveOutDevice(TPcm Pcm, const WAVEFORMATEX& Format, TWaveCallback Callback, DWORD_PTR Instance)
      : TWaveDevice(std::move(Pcm), Format, Callback, Instance, WOM_OPEN, WOM_CLOSE),
        FScratch(FChunkFrames * FFrameBytes) {}

 protected:
  UINT DoneMessage() const override { return WOM_DONE; }
  void OnReset() override {
    FPreparedAt = FWritten;
    FWriteIndex = 0;
    FWriteOffset = 0;
    FEnds.clear();
  }

  bool WaitEndsEarly() const override { return FWriteIndex < FQueue.size(); }

  // Writes the next chunk of the queued blocks (or, with all written, starts what is written),
  // hands back the blocks played, and waits for room, for the next block to be played or for a
  // header.
  void Serve() override {
    std::unique_lock lock(FLock);
    while (!FClosing) {
      if (ServeReset(lock) || HandBackOnFailure(lock)) continue;
      if (!FFailure.empty() || (FWriteIndex >= FQueue.size() && FEnds.empty())) {
        WaitForHeaders(lock);
        continue;
      }
      const uint64_t epoch = FEpoch;
      const std::optional<int> waitMs =
          FWriteIndex < FQueue.size() ? WriteNext(lock, epoch) : StartWritten(lock);
      if (!waitMs) continue;
      const int untilPlayed = HandBackPlayed(lock, epoch);
      WaitForPcm(lock, Sooner(*waitMs, untilPlayed), epoch, FWriteIndex >= FQueue.size());
    }
  }

 private:
  struct TWrite {
    snd_pcm_uframes_t Frames = 0;  // of FScratch written
    int WaitMs = 0;                // none written: how long to wait for room
  };

  // FLock held, FEpoch == Epoch, a block to write. Writes the next chunk of it (FLock released
  // meanwhile) and returns how long to wait for room when there was none; nothing when the thread
  // looks again at once: the block was written whole, or a reset came meanwhile.
  std::optional<int> WriteNext(std::unique_lock<std::mutex>& Lock, uint64_t Epoch) {
    WAVEHDR* header = FQueue[FWriteIndex];
    const snd_pcm_uframes_t frames = header->dwBufferLength / FFrameBytes;
    if (FWriteOffset >= frames) {
      FEnds.push_back(FWritten);
      ++FWriteIndex;
      FWriteOffset = 0;
      return std::nullopt;
    }
    const snd_pcm_uframes_t n = std::min(frames - FWriteOffset, FChunkFrames);
    std::memcpy(FScratch.data(), header->lpData + FWriteOffset * FFrameBytes, n * FFrameBytes);
    Lock.unlock();
    const TWrite write = Write(n);
    Lock.lock();
    if (Epoch != FEpoch) return std::nullopt;
    FWriteOffset += write.Frames;
    return write.WaitMs;
  }

  // FLock held, everything queued written. Nothing more to write for now: plays what is there
  // even if it does not fill the buffer up to ALSA's start threshold. Returns how long to wait.
  int StartWritten(std::unique_lock<std::mutex>& Lock) {
    Lock.unlock();
    StartIfPrepared();
    Lock.lock();
    return PcmWaitMs;
  }

  // The wait for room (WaitMs, 0 for none) cut short to when the next block is played
  // (UntilPlayed, 0 for none waiting).
  static int Sooner(int WaitMs, int UntilPlayed) {
    return UntilPlayed > 0 && (WaitMs == 0 || UntilPlayed < WaitMs) ? UntilPlayed : WaitMs;
  }

  // Writes Frames frames of FScratch once the PCM has room for them.
  TWrite Write(snd_pcm_uframes_t Frames) {
    snd_pcm_t* pcm = FPcm.get();
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
    if (avail >= 0 && static_cast<snd_pcm_uframes_t>(avail) < Frames) {
      // The buffer is full. Not every plugin starts on its own when it fills up.
      if (StartIfPrepared()) return {};
      return {0,
              WaitMs(std::max(Frames - static_cast<snd_pcm_uframes_t>(avail), FChunkFrames / 4))};
    }
    const snd_pcm_sframes_t put = avail < 0 ? avail : snd_pcm_writei(pcm, FScratch.data(), Frames);
    if (put > 0) {
      FWritten += static_cast<uint64_t>(put);
      return {static_cast<snd_pcm_uframes_t>(put), 0};
    }
    if (put == 0 || put == -EAGAIN) return {0, WaitMs(Frames)};
    if (put == -EPIPE) FPreparedAt = FWritten;  // ran dry: all of it was played
    Recover(static_cast<int>(put));
    return {};
  }

  // FLock held. Hands back the written blocks whose last frame has left the PCM's delay; returns
  // how long until the next one has, or 0 when none is waiting.
  int HandBackPlayed(std::unique_lock<std::mutex>& Lock, uint64_t Epoch) {
    if (FEnds.empty()) return 0;
    Lock.unlock();
    const uint64_t played = PlayedFrames();
    Lock.lock();
    if (Epoch != FEpoch) return 0;
    std::vector<WAVEHDR*> done;
    while (!FEnds.empty() && FEnds.front() <= played) {
      done.push_back(FQueue.front());
      FQueue.pop_front();
      FEnds.pop_front();
      --FWriteIndex;
    }
    const int wait = FEnds.empty() ? 0 : WaitMs(FEnds.front() - played);
    HandBackLocked(Lock, done);
    return wait;
  }

  // Frames written since the open that the PCM has played. Some plugins cannot tell the delay
  // before they are started, and after an underrun the PCM has played all it had.
  uint64_t PlayedFrames() {
    snd_pcm_t* pcm = FPcm.get();
    switch (snd_pcm_state(pcm)) {
      case SND_PCM_STATE_PREPARED:
        return FPreparedAt;
      case SND_PCM_STATE_XRUN:
        return FWritten;
      default:
        break;
    }
    snd_pcm_sframes_t delay = 0;
    if (const int err = snd_pcm_delay(pcm, &delay); err == -EPIPE) {
      return FWritten;
    } else if (err < 0) {
      Recover(err);
      return FPreparedAt;
    }
    const uint64_t pending = delay > 0 ? static_cast<uint64_t>(delay) : 0;
    return FWritten > pending ? FWritten - pending : 0;
  }

  // Device thread only.
  std::vector<char> FScratch;  // one chunk of sound on its way
  uint64_t FPreparedAt = 0;    // FWritten when the PCM was last prepared
  uint64_t FWritten = 0;       // frames written since the open
  // Guarded by FLock (they index FQueue), changed by the device thread only.
  size_t FWriteIndex = 0;              // FQueue[0, FWriteIndex) are written whole
  snd_pcm_uframes_t FWriteOffset = 0;  // frames of FQueue[FWriteIndex] written
  std::deque<uint64_t> FEnds;          // FWritten after each whole-written block
};

UINT waveOutGetNumDevs() {
  return static_cast<UINT>(Devices(dirOutput).Names.size());
}

MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen) {
  return OpenDevice(dirOutput, phwo, uDeviceID, pwfx, dwCallback, dwInstance, fdwOpen);
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
  return PrepareHeader(hwo, pwh, cbwh);
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
  return UnprepareHeader(hwo, pwh, cbwh);
}

MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
  if (hwo == nullptr) return MMSYSERR_INVALHANDLE;
  if (pwh != nullptr && pwh->dwLoops != 0) return MMSYSERR_INVALPARAM;
  return hwo->Queue(pwh, cbwh);
}

MMRESULT waveOutClose(HWAVEOUT hwo) {
  if (hwo == nullptr) return MMSYSERR_INVALHANDLE;
  if (hwo->Close()) delete hwo;
  return MMSYSERR_NOERROR;
}

std::string WaveOutFailure(HWAVEOUT hwo) {
  return hwo != nullptr ? hwo->Failure() : std::string();
}
uint32_t WaveOutXrunCount(HWAVEOUT hwo) {
  return hwo != nullptr ? hwo->Xruns() : 0;
}
