#include "audio/ACS_Audio.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/classes/Published.h"

// ---------------------------------------------------------------------------------------------
// Unit state

namespace {

struct TAudioUnit {
  // Members are set up in this order: the locks, then the counts.
  TCriticalSection CaptureLock;
  TCriticalSection PlaybackLock;
  const int32_t OutputDeviceCount = static_cast<int32_t>(waveOutGetNumDevs());
  const int32_t InputDeviceCount = static_cast<int32_t>(waveInGetNumDevs());
};

TAudioUnit& Unit() {
  static TAudioUnit unit;
  return unit;
}

// The PCM format of the wave services; values they cannot take are made ones they refuse.
WAVEFORMATEX PcmFormat(int32_t Channels, int32_t SampleRate, int32_t BitsPerSample) {
  const bool usable = Channels > 0 && Channels <= 2 && SampleRate > 0 &&
                      (BitsPerSample == 8 || BitsPerSample == 16);
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = usable ? static_cast<WORD>(Channels) : 0;
  format.nSamplesPerSec = usable ? static_cast<DWORD>(SampleRate) : 0;
  format.wBitsPerSample = usable ? static_cast<WORD>(BitsPerSample) : 0;
  format.nBlockAlign = static_cast<WORD>(format.nChannels * format.wBitsPerSample / 8);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  return format;
}

constexpr DWORD OpenFlags = CALLBACK_FUNCTION | WAVE_MAPPED;

}  // namespace

void InitializeACSAudio() {
  Unit();
}
int32_t OutputDeviceCount() {
  return Unit().OutputDeviceCount;
}
int32_t InputDeviceCount() {
  return Unit().InputDeviceCount;
}
TCriticalSection& CaptureLock() {
  return Unit().CaptureLock;
}
TCriticalSection& PlaybackLock() {
  return Unit().PlaybackLock;
}

// ---------------------------------------------------------------------------------------------
// Capture

// One capture buffer: the header the device sees, the filled queue's link and the sound bytes.
struct TAudioIn::TBuffer {
  WAVEHDR Header;  // first, so that the header the device hands back is the buffer
  TBuffer* Next;
  char Bytes[TAudioIn::BufferSize];
};

TAudioIn::TAudioIn(TComponent* AOwner) : TACSInput(AOwner) {
  InitializeACSAudio();
  FSize = -1;
}

TAudioIn::~TAudioIn() {
  Destroying();
  CloseDevice();
}

void TAudioIn::SetBaseChannel(int32_t Value) {
  // The spelling is kept on purpose: the message is the program's own, as callers know it (the
  // output's says "busy").
  if (Busy()) throw EACSException("Component is buisy");
  if (Value >= InputDeviceCount())
    throw EACSException(Format("Channel %d is not available", Value));
  FDeviceNumber = Value;
}

std::string TAudioIn::InputName() const {
  std::lock_guard lock(FInputNameLock);
  return FInputName;
}

void TAudioIn::SetInputName(const std::string& Value) {
  if (Busy()) throw EACSException("Component is buisy");
  std::lock_guard lock(FInputNameLock);
  FInputName = Value;
}

void TAudioIn::Init() {
  if (Busy()) throw EACSException("The component is busy");
  BufEnd = 0;
  BufStart = 1;
  FPosition = 0;
  // The product is taken in double, which 32-bit targets have where they lack a 128-bit
  // integer: it is exact up to 2^53, far beyond any limit of seconds that RecTime holds at a real
  // format (2^31 s of 192 kHz 32-bit stereo is 2^52 bytes). Properties set to absurd values make
  // a product beyond that, clamped to 2^62 bytes: the last pull, which starts below the limit
  // and passes it by less than a buffer, leaves Position far from wrapping round.
  constexpr double MaxByteLimit = 0x1p62;
  const double limit =
      double(GetBitsPerSample() / 8) * FRecTime.load() * GetChannels() * GetSampleRate();
  FByteLimit = static_cast<int64_t>(std::clamp(limit, -MaxByteLimit, MaxByteLimit));
  FBusy = true;
  if (FOpened == 0) {
    const WAVEFORMATEX format = PcmFormat(GetChannels(), GetSampleRate(), GetBitsPerSample());
    const auto device = static_cast<UINT>(FDeviceNumber.load());
    const std::string source = InputName();
    const bool byDevice = source.empty() || source == "default";
    FRunDevice = byDevice ? Format("device %d", FDeviceNumber.load()) : "\"" + source + "\"";
    const auto callback = reinterpret_cast<DWORD_PTR>(&WaveInProc);
    const auto instance = reinterpret_cast<DWORD_PTR>(this);
    if (const MMRESULT result =
            byDevice ? waveInOpen(&FDevice, device, &format, callback, instance, OpenFlags)
                     : waveInOpenSource(&FDevice, source, &format, callback, instance, OpenFlags);
        result != MMSYSERR_NOERROR) {
      FBusy = false;
      throw EACSException(byDevice ? WaveInOpenErrorText(device, result)
                                   : WaveInSourceOpenErrorText(source, result));
    }
    ++FOpened;
  }
  FFilled.Clear();
  FOverruns = 0;
  FStopped = false;
  // The buffers go to the device before it starts, so that the recording begins here and not at
  // the worker's first pull.
  try {
    QueueBuffers();
  } catch (...) {
    CloseDevice();
    FBusy = false;
    throw;
  }
  waveInStart(FDevice);
  FSize = FByteLimit;
}

int32_t TAudioIn::GetData(void* Buffer, int32_t BufferSize) {
  if (!Busy()) throw EACSException("The Stream is not opened");
  if (FByteLimit >= 0 && FPosition >= FByteLimit) return 0;
  if (!FStopped) QueueBuffers();
  while (BufStart > BufEnd) {
    if (!TakeFilledBuffer()) return 0;  // the run was asked to stop, and all it held is out
    // An empty buffer comes back only from a device that failed, or from the stop.
    if (BufEnd == 0 && !FStopped) CheckDevice();
  }
  const int32_t n = std::max(0, std::min(BufferSize, BufEnd - BufStart + 1));
  std::memcpy(Buffer, FStaging + BufStart - 1, static_cast<size_t>(n));
  BufStart += n;
  FPosition += n;
  return n;
}

void TAudioIn::QueueBuffers() {
  // The device hands a buffer back as soon as it is full, which for a device faster than real
  // time is at once: a buffer is queued only while there is room for it in the filled queue too.
  // A reader slower than the device thus leaves the device without buffers; the device counts
  // the sound it could not record as an overrun.
  while (FFilled.MaySend(BufferCount, BufferCount + MaxFilled)) QueueBuffer();
  FOverruns = WaveInXrunCount(FDevice);
}

void TAudioIn::QueueBuffer() {
  auto buffer = std::make_unique<TBuffer>();
  buffer->Header = WAVEHDR{};
  buffer->Header.lpData = buffer->Bytes;
  buffer->Header.dwBufferLength = BufferSize;
  waveInPrepareHeader(FDevice, &buffer->Header, sizeof(WAVEHDR));
  // Counted before it is queued: a fast device may hand it back before waveInAddBuffer returns.
  FFilled.Sending();
  if (waveInAddBuffer(FDevice, &buffer->Header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
    FFilled.Refused();
    throw EACSException("The sound input device refused a buffer");
  }
  buffer.release();  // the device's until it hands the header back
}

void TAudioIn::StopAtPresent() {
  FStopped = true;
  // The buffer being filled comes back with what was recorded up to now, then the rest; none
  // goes out again in this run.
  waveInStop(FDevice);
  waveInReset(FDevice);
  // Windows hands the buffers back through callbacks that may come after the calls return.
  FFilled.WaitUntilAllBack(std::chrono::milliseconds(StoppedDeviceMs));
}

bool TAudioIn::TakeFilledBuffer() {
  BufStart = 1;
  BufEnd = 0;
  // How long the device may go without handing a buffer back: the time one takes to fill, and
  // then some.
  const auto bytesPerSecond = std::max<int64_t>(
      1, int64_t(GetBitsPerSample() / 8) * std::max(1, GetChannels()) * GetSampleRate());
  const auto silenceLimit = std::chrono::milliseconds(SilenceLimitMs) +
                            std::chrono::milliseconds(int64_t(BufferSize) * 1000 / bytesPerSecond);
  // The silence is the time waited, slice by slice, each counting for no more than its own
  // length: a process that was stopped meanwhile (Ctrl-Z, SIGSTOP) did not wait for the device
  // all the time it stood still.
  const auto slice = std::chrono::milliseconds(WaitSliceMs);
  std::chrono::steady_clock::duration waited{};
  TBuffer* buffer = nullptr;
  // A stop asked for meanwhile ends the wait at once.
  const TACSThread::TStopWake stopWake([this] { FFilled.Wake(); });
  for (;;) {
    if (!FStopped && TACSThread::StopRequested()) StopAtPresent();
    if (FStopped) {
      // Only what the device handed back: the run ends when that is all taken.
      if ((buffer = FFilled.TakeOldest(std::chrono::milliseconds(0))) == nullptr) return false;
      break;
    }
    const auto sliceStart = std::chrono::steady_clock::now();
    if ((buffer = FFilled.TakeOldest(slice, &TACSThread::StopRequested)) != nullptr) break;
    if (TACSThread::StopRequested()) continue;
    CheckDevice();
    waited += std::min<std::chrono::steady_clock::duration>(
        std::chrono::steady_clock::now() - sliceStart, slice);
    if (waited > silenceLimit)
      throw EACSException(Format("The sound input %s failed: it delivered no sound for %d seconds",
                                 FRunDevice.c_str(), SilenceLimitMs / 1000));
  }
  const std::unique_ptr<TBuffer> owned(buffer);
  BufEnd = static_cast<int32_t>(buffer->Header.dwBytesRecorded);
  std::memcpy(FStaging, buffer->Bytes, static_cast<size_t>(BufEnd));
  waveInUnprepareHeader(FDevice, &buffer->Header, sizeof(WAVEHDR));
  return true;
}

void TAudioIn::CheckDevice() {
  if (const std::string failure = WaveInFailure(FDevice); !failure.empty())
    throw EACSException(
        Format("The sound input %s failed: %s", FRunDevice.c_str(), failure.c_str()));
}

void CALLBACK TAudioIn::WaveInProc(void*, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                                   DWORD_PTR) {
  if (uMsg != WIM_DATA) return;
  reinterpret_cast<TAudioIn*>(dwInstance)->FFilled.Returned(reinterpret_cast<TBuffer*>(dwParam1));
}

void TAudioIn::Flush() {
  // What the queued buffers would still record is dropped anyway: the device is reset at once
  // rather than waited for, which a stopped sound server would make wait for ever.
  CloseDevice();
  FBusy = false;
}

void TAudioIn::CloseDevice() {
  // The reset hands back whatever is still queued (only when a run is cut short), and returns
  // once the callbacks for it have run.
  if (FDevice != nullptr) waveInReset(FDevice);
  TBuffer* filled = FFilled.TakeAll();
  while (filled != nullptr) {
    const std::unique_ptr<TBuffer> owned(filled);
    filled = filled->Next;
    waveInUnprepareHeader(FDevice, &owned->Header, sizeof(WAVEHDR));
  }
  if (FOpened == 1) {
    waveInClose(FDevice);
    FDevice = nullptr;
  }
  if (FOpened > 0) --FOpened;
}

// ---------------------------------------------------------------------------------------------
// Playback

// One playback block: the header the device sees, the played queue's link and the sound bytes.
struct TAudioOut::TBlock {
  WAVEHDR Header;  // first, so that the header the device hands back is the block
  TBlock* Next;
  char Bytes[TAudioOut::BlockSize];
};

TAudioOut::TAudioOut(TComponent* AOwner) : TACSOutput(AOwner) {
  InitializeACSAudio();
  SetDelay(6);
}

TAudioOut::~TAudioOut() {
  EndWorker();
  CloseDevice();
}

void TAudioOut::SetBaseChannel(int32_t Value) {
  if (Busy()) throw EACSException("Component is busy");
  if (OutputDeviceCount() == 0) {
    FDeviceNumber = 0;
  } else if (Value < OutputDeviceCount()) {
    FDeviceNumber = Value;
  } else {
    throw EACSException(Format("Channel %d is not available", Value));
  }
}

void TAudioOut::Prepare() {
  TACSInput* input = Input();
  input->Init();
  const WAVEFORMATEX format =
      PcmFormat(input->GetChannels(), input->GetSampleRate(), input->GetBitsPerSample());
  HWAVEOUT device = nullptr;
  const auto number = static_cast<UINT>(FDeviceNumber.load());
  if (const MMRESULT result =
          waveOutOpen(&device, number, &format, reinterpret_cast<DWORD_PTR>(&WaveOutProc),
                      reinterpret_cast<DWORD_PTR>(this), OpenFlags);
      result != MMSYSERR_NOERROR) {
    const std::string reason = WaveOutOpenErrorText(number, result);
    // The run will not happen, and Done is not called for it: the input started for it stops.
    input->Reset();
    throw EACSException(reason);
  }
  FDevice = device;
  FBytesPerSecond = static_cast<int32_t>(format.nAvgBytesPerSec);
  FCarryCount = 0;
  FPlayed.Clear();
  FUnderruns = 0;
}

bool TAudioOut::DoOutput(bool Abort) {
  if (!Busy()) return true;
  if (Abort || !Active()) return false;
  FreePlayedBlocks();
  FUnderruns = WaveOutXrunCount(FDevice);
  CheckDevice();
  if (FPlayed.Outstanding() > FBufferLimit) return true;
  for (int32_t i = FBufferLimit - FPlayed.Outstanding() + 1; i > 0; --i) {
    // Also between pulls: with an input slower than the sound, a cycle's pulls take long.
    CheckDevice();
    auto block = std::make_unique<TBlock>();
    // The partial frame that ended the last pull starts this block.
    std::memcpy(block->Bytes, FCarry, static_cast<size_t>(FCarryCount));
    // Read once: the block is scaled as the volume stood when it was pulled.
    const uint8_t volume = FVolume;
    const TPull pull = PullInputWithFormat(block->Bytes + FCarryCount, BlockSize - FCarryCount);
    const int32_t count = pull.Count, bits = pull.BitsPerSample;
    if (count <= 0) return false;
    int32_t frameBytes = pull.Channels * bits / 8;
    // Formats the device cannot play never start a run; should the input change to one, its
    // bytes pass as they come.
    if (frameBytes < 1 || frameBytes > static_cast<int32_t>(sizeof FCarry)) frameBytes = 1;
    const int32_t total = FCarryCount + count;
    const int32_t whole = total - total % frameBytes;
    FCarryCount = total - whole;
    std::memcpy(FCarry, block->Bytes + whole, static_cast<size_t>(FCarryCount));
    if (whole == 0) continue;
    if (volume < FullVolume) ScaleBlock(block->Bytes, whole, bits, volume);
    block->Header = WAVEHDR{};
    block->Header.lpData = block->Bytes;
    block->Header.dwBufferLength = static_cast<DWORD>(whole);
    FPlayed.Sending();
    waveOutPrepareHeader(FDevice, &block->Header, sizeof(WAVEHDR));
    if (waveOutWrite(FDevice, &block->Header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
      FPlayed.Refused();
      throw EACSException("The sound output device refused a block");
    }
    block.release();  // the device's until it hands the header back
  }
  return true;
}

void TAudioOut::CheckDevice() {
  if (const std::string failure = WaveOutFailure(FDevice); !failure.empty())
    throw EACSException(
        Format("The sound output device %d failed: %s", FDeviceNumber.load(), failure.c_str()));
}

void TAudioOut::ScaleBlock(char* Data, int32_t Count, int32_t BitsPerSample, int32_t Volume) {
  const int32_t volume = Volume;
  auto* bytes = reinterpret_cast<uint8_t*>(Data);
  // v / 255 rounded to the nearest whole number; v is never halfway between two.
  const auto scale = [volume](int32_t Sample) {
    const int32_t v = Sample * volume;
    return v >= 0 ? (v + 127) / 255 : (v - 127) / 255;
  };
  if (BitsPerSample == 16) {
    for (int32_t i = 0; i + 1 < Count; i += 2) {
      const auto sample = static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8));
      const auto scaled = static_cast<uint16_t>(scale(sample));
      bytes[i] = static_cast<uint8_t>(scaled & 0xFF);
      bytes[i + 1] = static_cast<uint8_t>(scaled >> 8);
    }
  } else {
    // The byte value itself is scaled, not its distance from the midpoint.
    for (int32_t i = 0; i < Count; ++i) bytes[i] = static_cast<uint8_t>(scale(bytes[i]));
  }
}

void CALLBACK TAudioOut::WaveOutProc(void*, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                                     DWORD_PTR) {
  if (uMsg != WOM_DONE) return;
  reinterpret_cast<TAudioOut*>(dwInstance)->FPlayed.Returned(reinterpret_cast<TBlock*>(dwParam1));
}

void TAudioOut::FreePlayedBlocks() {
  TBlock* played = FPlayed.TakeAll();
  while (played != nullptr) {
    const std::unique_ptr<TBlock> owned(played);
    played = played->Next;
    waveOutUnprepareHeader(FDevice, &owned->Header, sizeof(WAVEHDR));
  }
}

void TAudioOut::Done() {
  if (FDevice != nullptr) {
    // Every queued block plays to its end, as long as the device keeps handing blocks back:
    // one that has handed none back for a block's time and then some has stopped playing.
    const int32_t bytesPerSecond = std::max(1, FBytesPerSecond);
    const auto stalled =
        std::chrono::milliseconds(int64_t(BlockSize) * 1000 / bytesPerSecond + StalledPlaybackMs);
    FPlayed.WaitUntilAllBack(stalled);
    CloseDevice();
  }
  FCarryCount = 0;
  FlushInput();
}

void TAudioOut::CloseDevice() {
  if (FDevice == nullptr) return;
  // Hands back, unplayed, what is still queued (only when a run is cut short).
  waveOutClose(FDevice);
  FDevice = nullptr;
  FreePlayedBlocks();
}

// ---------------------------------------------------------------------------------------------
// Published properties

namespace {

// None of these has a stored default: a stored form always holds every one of them. The
// BaseChannel setters refuse a device that does not exist, so a stored form names one.
const TClassRegistration<TAudioIn, TACSInput> AudioInClass(
    "TAudioIn", [](TClassBuilder<TAudioIn>& c) {
      c.Integer("BaseChannel", &TAudioIn::BaseChannel, &TAudioIn::SetBaseChannel).NoDefault();
      c.Integer("InBitsPerSample", &TAudioIn::InBitsPerSample, &TAudioIn::SetInBitsPerSample)
          .NoDefault();
      c.Integer("InChannels", &TAudioIn::InChannels, &TAudioIn::SetInChannels).NoDefault();
      c.Integer("InSampleRate", &TAudioIn::InSampleRate, &TAudioIn::SetInSampleRate).NoDefault();
      c.Integer("RecTime", &TAudioIn::RecTime, &TAudioIn::SetRecTime).NoDefault();
    });

const TClassRegistration<TAudioOut, TACSOutput> AudioOutClass(
    "TAudioOut", [](TClassBuilder<TAudioOut>& c) {
      c.Integer("BaseChannel", &TAudioOut::BaseChannel, &TAudioOut::SetBaseChannel).NoDefault();
      c.Integer("Volume", &TAudioOut::Volume, &TAudioOut::SetVolume).NoDefault();
    });

}  // namespace
