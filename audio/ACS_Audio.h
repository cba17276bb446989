// Sound card input and output: the capture source TAudioIn and the playback output TAudioOut,
// over the wave device services.
//
// Unit state, shared by every component of this unit: the device counts, read once, and the
// capture and playback locks. It is set up at the first use of the unit (InitializeACSAudio, or
// the first component created) and torn down after the last component, at the end of the
// process.
//
// Threads and locks. A device callback runs on the device's own thread; it only puts the header
// that came back into its component's queue of returned buffers (TReturnedBuffers), which lowers
// the outstanding count, under the unit's capture lock (TAudioIn) or playback lock (TAudioOut).
// Every other change to those queues and counts is made under the same lock, which is held only
// for such list and counter operations: never while waiting, copying or scaling sound, or calling
// a wave function. Neither lock is taken while the other is held, and no other lock is taken
// under them. The components' waits for the device block on a condition of the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "audio/ACS_Classes.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/sound/MMSystem.h"
#include "platform/sound/ReturnedBuffers.h"

// Sets the unit up if it is not yet: creates the capture lock, then the playback lock, then
// reads waveOutGetNumDevs and waveInGetNumDevs. Devices that appear later are not counted.
void InitializeACSAudio();
int32_t OutputDeviceCount();
int32_t InputDeviceCount();
TCriticalSection& CaptureLock();
TCriticalSection& PlaybackLock();

// Records from wave input device BaseChannel, or from the capture source InputName.
//
// Init opens the device, queues the first buffers and starts it: the recording begins at Init
// (EACSException naming the device or source and the reason when it cannot be opened). GetData
// keeps four buffers of 8192 bytes (46 ms of 44.1 kHz 16-bit stereo) queued with the device, as
// long as the filled queue has room for them too (MaxFilled buffers), so sound is recorded only
// while the chain pulls and the sound waiting in the component is bounded: the buffer being filled
// and at most MaxFilled filled ones, a quarter of a second at 44.1 kHz 16-bit stereo, besides what
// the device holds (platform/sound: a header's worth, less than the PCM's buffer). A reader slower
// than the device leaves the device without buffers: the device counts an overrun, drops the
// sound it could not keep and records on from the present. GetData hands out the bytes of the
// oldest filled buffer, never more than what is left of one buffer per call, waiting for the
// device when none is filled; it returns 0 once Position has reached RecTime seconds' worth of
// bytes (tested before the call). It is a live source (EndsAtStop): when the run is asked to stop
// (TACSThread::StopRequested, seen whenever GetData needs a buffer, and a wait for the device
// woken by the request itself), the device stops at the present and hands back what it
// recorded, the buffer it was filling included; GetData hands out all of it, the filled buffers
// that waited too, and then returns 0. A device that fails, or hands nothing back for
// SilenceLimitMs beyond the time a buffer takes to fill (time waited: not the time the process was
// stopped), raises EACSException "The sound input device N failed: <reason>" (with a source:
// "The sound input "<name>" failed: <reason>"). Flush resets the device at once, drops what was
// not pulled, and closes the device.
//
// Threads: Init on the caller of the output's Run; GetData and Flush on the output's worker; the
// property setters on the main thread, between runs (a format change takes effect at the next
// Init); Overruns on any thread.
class TAudioIn final : public TACSInput {
 public:
  static constexpr int32_t BufferSize = 8192;  // bytes per capture buffer
  static constexpr int32_t BufferCount = 4;    // buffers kept queued with the device
  static constexpr int32_t MaxFilled = 4;      // filled buffers waiting for the reader
  static constexpr int SilenceLimitMs = 3000;  // beyond one buffer's time, before a failure

  explicit TAudioIn(TComponent* AOwner);
  ~TAudioIn() override;

  int32_t BaseChannel() const { return FDeviceNumber; }
  // Raises "Component is buisy" during a run, "Channel N is not available" for N not below
  // InputDeviceCount. Negative values are taken.
  void SetBaseChannel(int32_t Value);
  // The capture source by name (ListSoundInputs, platform/sound/SoundInputs.h). "" or "default"
  // records from device BaseChannel; another name opens that source at Init, which then raises
  // EACSException naming it when it is no source. Raises "Component is buisy" during a run.
  std::string InputName() const;
  void SetInputName(const std::string& Value);
  int32_t InBitsPerSample() { return GetBitsPerSample(); }
  void SetInBitsPerSample(int32_t Value) { FBitsPerSample = Value; }
  int32_t InChannels() { return GetChannels(); }
  void SetInChannels(int32_t Value) { FChannels = Value; }
  int32_t InSampleRate() { return GetSampleRate(); }
  void SetInSampleRate(int32_t Value) { FSampleRate = Value; }
  // Seconds; 0 ends a run at once, a negative value never ends it. The run's byte limit (and
  // so Size) is 64-bit: every value of RecTime at a real format is kept exactly.
  int32_t RecTime() const { return FRecTime; }
  void SetRecTime(int32_t Value) { FRecTime = Value; }

  // How many times in the current or last run the device overran: sound was lost because the
  // reader fell behind.
  uint32_t Overruns() const { return FOverruns; }

  int32_t GetBitsPerSample() override { return FBitsPerSample; }
  int32_t GetChannels() override { return FChannels; }
  int32_t GetSampleRate() override { return FSampleRate; }
  int32_t GetTotalTime() override { return FRecTime; }
  int32_t GetData(void* Buffer, int32_t BufferSize) override;
  bool EndsAtStop() override { return true; }
  void Init() override;
  void Flush() override;

 private:
  struct TBuffer;
  static void CALLBACK WaveInProc(void* hwi, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                                  DWORD_PTR dwParam2);
  static constexpr int WaitSliceMs = 250;  // between looks at the device
  // How long a stopped device may take to hand back each of its buffers.
  static constexpr int StoppedDeviceMs = 500;
  void QueueBuffers();
  void QueueBuffer();
  // Takes the oldest filled buffer into the staging buffer; false when the run was asked to
  // stop meanwhile. Raises when the device failed or went silent.
  bool TakeFilledBuffer();
  // The stop of a run: the device stops at the present and hands back what it recorded.
  void StopAtPresent();
  void CheckDevice();
  // Stops the device, frees what it handed back and closes it. Worker or destructor.
  void CloseDevice();

  TReturnedBuffers<TBuffer> FFilled{CaptureLock()};  // the filled buffers; under CaptureLock()
  // The properties: set on the main thread between runs, read by Init and the worker.
  std::atomic<int32_t> FDeviceNumber{0};
  std::atomic<int32_t> FBitsPerSample{8}, FChannels{1}, FSampleRate{8000};
  std::atomic<int32_t> FRecTime{600};
  mutable std::mutex FInputNameLock;
  std::string FInputName;  // guarded by FInputNameLock
  // One run's state: set up by Init on the caller of Run before the input is busy, then touched
  // only by the worker (and by the destructor once the worker has let go).
  HWAVEIN FDevice = nullptr;
  std::string FRunDevice;  // the device or source as errors name it: device 0, "<name>"
  char FStaging[BufferSize];
  int32_t FOpened = 0;
  int64_t FByteLimit = 0;              // negative: no limit
  bool FStopped = false;               // the run was asked to stop and the device has stopped
  std::atomic<uint32_t> FOverruns{0};  // written by Init and the worker, read on any thread
};

// Plays its input through wave output device BaseChannel.
//
// Each worker cycle (after the 6 ms delay) frees the blocks the device has played, then, unless
// more than eight are still queued, pulls blocks of up to 8192 bytes until nine are queued,
// scaling each by Volume (read once per block). A pull that ends inside a frame keeps that
// partial frame for the start of the next block, so the device always gets whole frames in
// order. When the input runs dry or a stop is asked for, Done lets every queued block play to
// its end (unless the device stops handing blocks back), closes the device and flushes the
// input. Prepare raises EACSException naming the device and the reason when the device cannot be
// opened (the input is flushed again); a device that fails during the run ends it with
// EACSException before the next pull.
//
// Threads: Prepare on the caller of Run; DoOutput and Done on the worker; the property setters
// on the main thread (Volume may change during a run and applies from the next block).
class TAudioOut final : public TACSOutput {
 public:
  static constexpr int32_t BlockSize = 8192;  // bytes per playback block

  explicit TAudioOut(TComponent* AOwner);
  ~TAudioOut() override;

  int32_t BaseChannel() const { return FDeviceNumber; }
  // Raises "Component is busy" during a run; with no output device at all stores 0; otherwise
  // raises "Channel N is not available" for N not below OutputDeviceCount. Negative values are
  // taken.
  void SetBaseChannel(int32_t Value);
  // FullVolume plays the samples as they are; less scales every sample by Volume / 255.
  static constexpr uint8_t FullVolume = 255;
  uint8_t Volume() const { return FVolume; }
  void SetVolume(uint8_t Value) { FVolume = Value; }

  // How many underruns the device recovered from in the current or last run.
  uint32_t Underruns() const { return FUnderruns; }

 protected:
  bool DoOutput(bool Abort) override;
  void Done() override;
  void Prepare() override;

 private:
  struct TBlock;
  static void CALLBACK WaveOutProc(void* hwo, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                                   DWORD_PTR dwParam2);
  void FreePlayedBlocks();
  // Raises EACSException naming the device and the reason once the device has failed.
  void CheckDevice();
  static void ScaleBlock(char* Data, int32_t Count, int32_t BitsPerSample, int32_t Volume);
  void CloseDevice();

  TReturnedBuffers<TBlock> FPlayed{PlaybackLock()};  // the played blocks; under PlaybackLock()
  // Set on the main thread (BaseChannel between runs, Volume at any time), read by the worker.
  std::atomic<int32_t> FDeviceNumber{0};
  std::atomic<uint8_t> FVolume{FullVolume};
  HWAVEOUT FDevice = nullptr;  // null while closed; Prepare, then the worker
  int32_t FBufferLimit = 8;    // blocks queued beyond which a cycle pulls nothing; never changed
  std::atomic<uint32_t> FUnderruns{0};  // written by Prepare and the worker, read on any thread
  static constexpr int StalledPlaybackMs = 200;
  int32_t FBytesPerSecond = 0;  // of the run; Prepare, then the worker
  char FCarry[4];               // worker only: a partial frame left by the last pull
  int32_t FCarryCount = 0;
};
