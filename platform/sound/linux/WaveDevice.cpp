// The wave device engine: the device base's requests and steps, and the opens on an ALSA PCM.
#include "platform/sound/linux/WaveDevice.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "platform/rtl/Synchronize.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sound/OpenErrors.h"

namespace sound_impl {

// Being thread_local, each thread keeps its own reason, so OpenAlsaPcm must copy the worker
// thread's value back to the caller's.
thread_local std::string LastOpenError;

// With EFD_NONBLOCK the counter starts at 0 and neither write nor read ever blocks; if eventfd
// fails FFd is -1, Valid is false and PollPcm falls back to WaitForPcm.
TWakeFd::TWakeFd() : FFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TWakeFd::~TWakeFd() {
  if (FFd >= 0) close(FFd);
}

// Adding 1 to the counter keeps the descriptor readable until Drain, so a Signal given before poll
// starts still ends it.
void TWakeFd::Signal() const {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(FFd, &one, sizeof one);  // full only when signalled
}

// Reading zeroes the counter, so several Signals make a single wake-up; with nothing to read the
// call fails at once instead of blocking.
void TWakeFd::Drain() const {
  uint64_t count;
  [[maybe_unused]] const ssize_t n = read(FFd, &count, sizeof count);
}

namespace {

// Falls back to 1024 frames when the parameters cannot be read or the period is 0, so FChunkFrames
// is never zero.
snd_pcm_uframes_t PeriodFrames(snd_pcm_t* Pcm) {
  snd_pcm_uframes_t buffer = 0, period = 0;
  return snd_pcm_get_params(Pcm, &buffer, &period) == 0 && period > 0 ? period : 1024;
}

// Same as PeriodFrames, with 4096 frames as the fallback.
snd_pcm_uframes_t BufferFrames(snd_pcm_t* Pcm) {
  snd_pcm_uframes_t buffer = 0, period = 0;
  return snd_pcm_get_params(Pcm, &buffer, &period) == 0 && buffer > 0 ? buffer : 4096;
}

}  // namespace

// FChunkFrames and FBufferFrames read FPcm after it is moved in, which relies on FPcm being
// declared before them; FFrameBytes is nBlockAlign, e.g. 4 for 16-bit stereo.
TWaveDevice::TWaveDevice(TPcm Pcm, const WAVEFORMATEX& Format, TWaveCallback Callback,
                         DWORD_PTR Instance, UINT OpenMessage, UINT CloseMessage)
    : FPcm(std::move(Pcm)),
      FFrameBytes(Format.nBlockAlign),
      FRate(Format.nSamplesPerSec),
      FChunkFrames(PeriodFrames(FPcm.get())),
      FBufferFrames(BufferFrames(FPcm.get())),
      FCallback(Callback),
      FInstance(Instance),
      FOpenMessage(OpenMessage),
      FCloseMessage(CloseMessage) {}

// The thread holds this, and Body may delete the device itself once Close has let it go.
void TWaveDevice::Start(const char* ThreadName) {
  FThread = std::thread([this] { Body(); });
  pthread_setname_np(FThread.native_handle(), ThreadName);
}

MMRESULT TWaveDevice::Queue(WAVEHDR* Header, UINT Size) {
  if (Header == nullptr || Size != sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (!(Header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (Header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  if (Header->lpData == nullptr && Header->dwBufferLength > 0) return MMSYSERR_INVALPARAM;
  // Flags are set before the header is pushed, so a second Queue of the same header is refused
  // with WAVERR_STILLPLAYING; dwBytesRecorded restarts at 0 for input.
  Header->dwFlags = (Header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  Header->dwBytesRecorded = 0;
  std::lock_guard lock(FLock);
  FQueue.push_back(Header);
  if (FWantsHeaders) WakeThread();
  return MMSYSERR_NOERROR;
}

bool TWaveDevice::Reset() {
  std::unique_lock lock(FLock);
  // Each call gets its own number, e.g. FEpoch 3 becomes 4, which differs from the thread's
  // FSeenEpoch 3 at its next ServeReset.
  const uint64_t epoch = ++FEpoch;
  OnResetRequest();
  WakeThread();
  // With nothing queued there is nothing to wait for: the thread stops the PCM when it sees
  // the new epoch.
  if (FQueue.empty() && FHandingBack == 0) {
    // Marking it served keeps ServeReset from handing back anything queued after this call.
    FServedEpoch = epoch;
    return true;
  }
  const bool served = FChanged.wait_for(lock, std::chrono::milliseconds(StuckDeviceMs),
                                        [&] { return FServedEpoch >= epoch; });
  std::vector<WAVEHDR*> left;
  // The thread did not answer in StuckDeviceMs: the caller takes the queue, and the raised
  // FServedEpoch stops the thread from handing the same headers back later.
  if (!served) {
    left = TakeQueue();
    FServedEpoch = epoch;
  }
  // A batch that the thread took off the queue before is handed back first.
  FChanged.wait(lock, [&] { return FHandingBack == 0; });
  // Callbacks are made without FLock, since FCallbackLock comes before it.
  lock.unlock();
  HandBack(left);
  return served;
}

bool TWaveDevice::Close() {
  // Reset first, so every queued header comes back before the thread is asked to end.
  const bool responsive = Reset();
  std::unique_lock lock(FLock);
  FClosing = true;
  WakeThread();
  if (responsive &&
      FChanged.wait_for(lock, std::chrono::milliseconds(StuckDeviceMs), [&] { return FEnded; })) {
    lock.unlock();
    FThread.join();
    return true;
  }
  {
    // Waits for a callback in progress; none comes after this.
    std::lock_guard callbacks(FCallbackLock);
    // FLock is still held here, so both Body (under FLock) and Send (under FCallbackLock) see the
    // flag; Send makes no callback after it.
    FOrphaned = true;
  }
  FThread.detach();
  return false;
}

std::string TWaveDevice::Failure() {
  std::lock_guard lock(FLock);
  return FFailure;
}

// The open message comes first; after Serve, leftover headers are handed back before the close
// message, so the client gets every done message before the close.
void TWaveDevice::Body() {
  Send(FOpenMessage, nullptr);
  Serve();
  std::vector<WAVEHDR*> left;
  {
    std::lock_guard lock(FLock);
    left = TakeQueue();
  }
  HandBack(left);
  Send(FCloseMessage, nullptr);
  snd_pcm_drop(FPcm.get());
  FPcm.reset();
  bool orphaned;
  {
    std::lock_guard lock(FLock);
    FEnded = true;
    FChanged.notify_all();
    // Copied under the lock: once FEnded is set, Close may join and delete the device, so this is
    // not read after the unlock.
    orphaned = FOrphaned;
  }
  // Close gave up on the thread, so no one else will free the device; this must stay the last
  // statement.
  if (orphaned) delete this;
}

bool TWaveDevice::ServeReset(std::unique_lock<std::mutex>& Lock) {
  // Several Resets between two looks merge into one: FSeenEpoch jumps to the latest.
  if (FSeenEpoch == FEpoch) return false;
  FSeenEpoch = FEpoch;
  OnReset();
  // Unless the caller of Reset has handed back already: what was queued since stays.
  if (FServedEpoch < FSeenEpoch) {
    HandBackLocked(Lock, TakeQueue());
    // std::max keeps the value from going back when, during the unlocked hand-back, a caller of
    // Reset set a later epoch served itself.
    FServedEpoch = std::max(FServedEpoch, FSeenEpoch);
    FChanged.notify_all();
  }
  // Preparing again lets the next loop start the PCM afresh.
  DropPcm(Lock, true);
  return true;
}

bool TWaveDevice::HandBackOnFailure(std::unique_lock<std::mutex>& Lock) {
  // Only after Recover has recorded a failure; headers queued during the hand-back are taken on a
  // later call.
  if (FFailure.empty() || FQueue.empty()) return false;
  std::vector<WAVEHDR*> all = TakeQueue();
  OnReset();
  HandBackLocked(Lock, all);
  return true;
}

void TWaveDevice::WaitForHeaders(std::unique_lock<std::mutex>& Lock) {
  FWantsHeaders = true;
  // Without a predicate any wake-up returns, and Serve's loop looks again.
  FWake.wait(Lock);
}

void TWaveDevice::WaitForPcm(std::unique_lock<std::mutex>& Lock, int Ms, uint64_t Epoch,
                             bool WantsHeaders) {
  if (Ms <= 0) return;
  FWantsHeaders = WantsHeaders;
  FWake.wait_for(Lock, std::chrono::milliseconds(Ms), [&] { return PcmWaitEnded(Epoch); });
  // Restored so that Queue wakes the thread in its other waits.
  FWantsHeaders = true;
}

bool TWaveDevice::PollPcm(std::unique_lock<std::mutex>& Lock, int Ms, uint64_t Epoch,
                          bool WantsHeaders) {
  if (Ms <= 0 || PcmWaitEnded(Epoch)) return false;
  if (!FWakeFd.Valid()) {
    WaitForPcm(Lock, Ms, Epoch, WantsHeaders);
    return false;
  }
  FWantsHeaders = WantsHeaders;
  // FPolling is set before the unlock, so a WakeThread made between the unlock and poll signals
  // the eventfd, whose count then ends poll at once.
  FPolling = true;
  Lock.unlock();
  snd_pcm_t* pcm = FPcm.get();
  // A negative count is treated as 0, leaving only the eventfd to poll.
  const int count = std::max(snd_pcm_poll_descriptors_count(pcm), 0);
  FPollFds.resize(size_t(count) + 1);
  const int got = std::max(snd_pcm_poll_descriptors(pcm, FPollFds.data(), unsigned(count)), 0);
  // The eventfd goes after the descriptors actually filled in, e.g. at index 1 for a PCM with one
  // descriptor.
  FPollFds[size_t(got)] = {FWakeFd.Get(), POLLIN, 0};
  bool woke = false;
  if (poll(FPollFds.data(), nfds_t(got) + 1, Ms) > 0) {
    // The PCM's descriptors woke the thread, whatever the PCM makes of it: a plugin may keep
    // its descriptor readable while it says it has nothing.
    woke = std::any_of(FPollFds.begin(), FPollFds.begin() + got,
                       [](const pollfd& P) { return P.revents != 0; });
    unsigned short revents = 0;  // unused, but ALSA asks for the call after each poll
    if (got > 0) snd_pcm_poll_descriptors_revents(pcm, FPollFds.data(), unsigned(got), &revents);
    // Drained so that the next poll does not return at once.
    if (FPollFds[size_t(got)].revents & POLLIN) FWakeFd.Drain();
  }
  Lock.lock();
  FPolling = false;
  FWantsHeaders = true;
  return woke;
}

// The eventfd is signalled only while in poll; a count left over would otherwise cut the next poll
// short.
void TWaveDevice::WakeThread() {
  FWake.notify_all();
  if (FPolling) FWakeFd.Signal();
}

// Handing back keeps the order in which headers were queued.
std::vector<WAVEHDR*> TWaveDevice::TakeQueue() {
  std::vector<WAVEHDR*> all(FQueue.begin(), FQueue.end());
  FQueue.clear();
  return all;
}

void TWaveDevice::HandBackLocked(std::unique_lock<std::mutex>& Lock,
                                 const std::vector<WAVEHDR*>& Headers) {
  if (Headers.empty()) return;
  // Counts batches that are off the queue but not yet back, so that Reset can wait for them before
  // returning.
  ++FHandingBack;
  Lock.unlock();
  HandBack(Headers);
  Lock.lock();
  --FHandingBack;
  FChanged.notify_all();
}

void TWaveDevice::DropPcm(std::unique_lock<std::mutex>& Lock, bool Prepare) {
  // PCM calls may block on a sound server that stopped answering, so FLock is released.
  Lock.unlock();
  snd_pcm_drop(FPcm.get());
  if (Prepare) snd_pcm_prepare(FPcm.get());
  Lock.lock();
}

std::optional<int> TWaveDevice::StartIfPrepared() {
  // The PCM is started only from the prepared state; otherwise the result is nullopt.
  if (snd_pcm_state(FPcm.get()) != SND_PCM_STATE_PREPARED) return std::nullopt;
  const int err = snd_pcm_start(FPcm.get());
  if (err < 0) Recover(err);
  return err;
}

void TWaveDevice::HandBack(const std::vector<WAVEHDR*>& Headers) {
  for (WAVEHDR* h : Headers) {
    // Flags change before the callback, so the callback sees WHDR_DONE and may unprepare the
    // header, which UnprepareHeader refuses while WHDR_INQUEUE is set.
    h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    Send(DoneMessage(), h);
  }
}

void TWaveDevice::Send(UINT Message, WAVEHDR* Header) {
  // Holding FCallbackLock lets Close wait for a callback in progress before it sets FOrphaned; a
  // null callback gets nothing.
  std::lock_guard callbacks(FCallbackLock);
  if (FCallback != nullptr && !FOrphaned)
    FCallback(this, Message, FInstance, reinterpret_cast<DWORD_PTR>(Header), 0);
}

void TWaveDevice::Recover(int Error) {
  // -EPIPE is an overrun or underrun, -ESTRPIPE a suspend; both count as xruns even when recovery
  // fails.
  if (Error == -EPIPE || Error == -ESTRPIPE) ++FXruns;
  if (snd_pcm_recover(FPcm.get(), Error, 1) == 0) return;
  std::lock_guard lock(FLock);
  // Only the first failure is kept; once set, HandBackOnFailure empties the queue.
  if (FFailure.empty()) FFailure = snd_strerror(Error);
}

bool FormatSupported(const WAVEFORMATEX* Format) {
  // nBlockAlign must match exactly, e.g. 4 for 16-bit stereo or 1 for 8-bit mono.
  return Format != nullptr && Format->wFormatTag == WAVE_FORMAT_PCM &&
         (Format->wBitsPerSample == 8 || Format->wBitsPerSample == 16) &&
         (Format->nChannels == 1 || Format->nChannels == 2) && Format->nSamplesPerSec > 0 &&
         Format->nBlockAlign == Format->nChannels * Format->wBitsPerSample / 8;
}

MMRESULT CheckOpenRequest(TDirection Direction, const std::string& Subject,
                          const WAVEFORMATEX* Format, DWORD Flags) {
  const DWORD callbackType = Flags & CALLBACK_TYPEMASK;
  // The callback type is checked before the format, so a bad flag is reported even with a bad
  // format.
  if (callbackType != CALLBACK_FUNCTION && callbackType != CALLBACK_NULL) {
    LastOpenError =
        OpenFailureText(DirectionName(Direction), Subject, "only function callbacks are supported");
    return MMSYSERR_INVALFLAG;
  }
  if (!FormatSupported(Format)) {
    LastOpenError = OpenFailureText(DirectionName(Direction), Subject,
                                    "the format is not 8- or 16-bit PCM with one or two channels");
    return WAVERR_BADFORMAT;
  }
  return MMSYSERR_NOERROR;
}

namespace {

// Opens the PCM on the calling thread, for as long as it takes.
MMRESULT OpenAlsaPcmNow(TDirection Direction, const std::string& Subject,
                        const std::string& PcmName, const WAVEFORMATEX* Format, TPcm& Pcm) {
  const auto fail = [&](int Error) {
    // Records the reason on the calling thread, which in OpenAlsaPcm is the worker thread.
    LastOpenError = OpenFailureText(DirectionName(Direction), Subject, snd_strerror(Error));
    return MMSYSERR_ERROR;
  };
  snd_pcm_t* raw = nullptr;
  // In non-blocking mode reads and writes return at once, and the device thread waits with PollPcm
  // or WaitForPcm instead.
  if (const int err = snd_pcm_open(&raw, PcmName.c_str(), StreamOf(Direction), SND_PCM_NONBLOCK);
      err < 0)
    return fail(err);
  // From here TPcm owns the PCM, covering the early returns below.
  TPcm pcm(raw);
  const snd_pcm_format_t sampleFormat =
      Format->wBitsPerSample == 16 ? SND_PCM_FORMAT_S16_LE : SND_PCM_FORMAT_U8;
  const unsigned latency = Direction == dirInput ? CaptureLatencyUs : PlaybackLatencyUs;
  if (const int err = snd_pcm_set_params(pcm.get(), sampleFormat, SND_PCM_ACCESS_RW_INTERLEAVED,
                                         Format->nChannels, Format->nSamplesPerSec, 1, latency);
      err < 0)
    return fail(err);
  if (const int err = snd_pcm_prepare(pcm.get()); err < 0) return fail(err);
  Pcm = std::move(pcm);
  return MMSYSERR_NOERROR;
}

// What an open made on a thread of its own came to.
struct TOpenAnswer {
  MMRESULT Result = MMSYSERR_ERROR;
  TPcm Pcm;
  std::string Error;
};

}  // namespace

MMRESULT OpenAlsaPcm(TDirection Direction, const std::string& Subject, const std::string& PcmName,
                     const WAVEFORMATEX* Format, TPcm& Pcm) {
  // Copies are captured because the worker may outlive this call when the wait gives up.
  TPendingAnswer<TOpenAnswer> open([Direction, Subject, PcmName, format = *Format] {
    TOpenAnswer answer;
    answer.Result = OpenAlsaPcmNow(Direction, Subject, PcmName, &format, answer.Pcm);
    // LastOpenError is thread_local, so the worker's reason is carried back in the answer.
    answer.Error = LastOpenError;
    return answer;
  });
  if (!open.WaitFor(OpenAnswerMs)) {
    LastOpenError =
        OpenFailureText(DirectionName(Direction), Subject, "the sound server did not answer");
    return MMSYSERR_ERROR;
  }
  TOpenAnswer answer = open.Take();
  LastOpenError = answer.Error;
  Pcm = std::move(answer.Pcm);
  return answer.Result;
}

MMRESULT FindDevice(TDirection Direction, UINT DeviceID, const WAVEFORMATEX* Format, DWORD Flags,
                    std::string& Subject, std::string& PcmName) {
  // Before the PCM name is known, the subject names the device by number only.
  if (const MMRESULT r = CheckOpenRequest(Direction, DeviceSubject(DeviceID), Format, Flags);
      r != MMSYSERR_NOERROR)
    return r;
  const TDeviceList& list = Devices(Direction);
  if (DeviceID >= list.Names.size()) {
    LastOpenError =
        OpenFailureText(DirectionName(Direction), DeviceSubject(DeviceID), NoSuchDeviceReason);
    // With no devices at all, the reason "default" failed is added.
    if (list.Names.empty())
      LastOpenError += ::Format(" (\"default\": %s)", list.DefaultFailure.c_str());
    return MMSYSERR_BADDEVICEID;
  }
  PcmName = list.Names[DeviceID];
  Subject = DeviceSubject(DeviceID, PcmName);
  return MMSYSERR_NOERROR;
}

MMRESULT PrepareHeader(void* Device, WAVEHDR* Header, UINT Size) {
  if (Device == nullptr) return MMSYSERR_INVALHANDLE;
  if (Header == nullptr || Size != sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  // Only the flag is set; no buffer work is done.
  Header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT UnprepareHeader(void* Device, WAVEHDR* Header, UINT Size) {
  if (Device == nullptr) return MMSYSERR_INVALHANDLE;
  if (Header == nullptr || Size != sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (Header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  Header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

}  // namespace sound_impl

std::string WaveOpenErrorText() {
  // A copy of the calling thread's last reason; it is empty after a successful open.
  return sound_impl::LastOpenError;
}

namespace {

// The open call recorded its reason on this thread; a result it did not record is named by
// number.
std::string OpenErrorText(const char* Direction, UINT DeviceID, MMRESULT Result) {
  // A success gives an empty text; a recorded reason is preferred over the bare number.
  if (Result == MMSYSERR_NOERROR) return {};
  if (!sound_impl::LastOpenError.empty()) return sound_impl::LastOpenError;
  return OpenFailureText(Direction, DeviceSubject(DeviceID), ErrorNumberReason(Result));
}

}  // namespace

std::string WaveInOpenErrorText(UINT uDeviceID, MMRESULT Result) {
  return OpenErrorText("input", uDeviceID, Result);
}

std::string WaveOutOpenErrorText(UINT uDeviceID, MMRESULT Result) {
  return OpenErrorText("output", uDeviceID, Result);
}
