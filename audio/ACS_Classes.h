// The audio pipeline: sources, converters and outputs, and the worker threads that drive outputs.
//
// A chain is pulled, never pushed. An output (TACSOutput) owns a worker thread that, cycle after
// cycle, pulls a block of PCM bytes from its Input and consumes it. A converter (TACSConverter) is
// a source that takes its bytes from its own Input and passes them on, reading or changing them in
// place. A source (TACSInput) hands out bytes on request.
//
// Sample blocks: PCM in the wave-device layout, interleaved frames with the left sample first;
// 8-bit samples unsigned, 16-bit samples signed little-endian. Every count between components is
// in bytes. The caller of GetData owns the buffer; a converter hands the same buffer and capacity
// on to its input and works in place. One chain has one format from end to end.
//
// Threads: Run, Stop, SetInput and destruction are called on the main thread. Prepare (with the
// Init of the chain) runs on the thread that calls Run. DoOutput, GetData, Done and Flush normally
// run on the worker. OnProgress and OnDone are delivered on the main thread (the worker waits);
// OnThreadException on the worker for errors in a cycle, on the caller of Run for errors in
// Prepare. Event handlers are assigned while the output is idle.
//
// Locks, in the only order they nest: the worker's cycle lock (held for a whole cycle), then the
// lock of the output's input slot (held for a whole pull), then, each briefly, the locks of the
// input slots of the converters along the chain and whatever locks the sources take. The main
// thread takes a slot's lock only to swap an Input, never while holding another. Every input lock
// is held by a scope guard inside TInputSlot, so a pull that raises lets go of them all. A stop or
// end request takes the worker's stop-wake lock, then the lock of the wait it wakes
// (TACSThread::TStopWake).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/classes/Component.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/FileStream.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/rtl/SysUtils.h"

// Every error the pipeline raises itself.
class EACSException : public Exception {
 public:
  using Exception::Exception;
};

using TOutputDoneEvent = std::function<void(TComponent* Sender)>;
using TOutputProgressEvent = std::function<void(TComponent* Sender)>;
// E stays owned by the code that raised it and is gone once the handler returns.
using TThreadExceptionEvent = std::function<void(TComponent* Sender, const Exception& E)>;

// A source of PCM bytes.
//
// Contract, kept by every source and converter:
// - Init starts a run: busy, Position 0, Size the bytes the run will deliver (-1: open length);
//   a source with a staging buffer empties it. Called from an output's Prepare.
// - Position and Size count bytes in 64 bits: a run of 44.1 kHz 16-bit stereo passes 2^31 bytes
//   after 3 h 22 min, and a day's take holds some 15 GB. One pull (GetData) stays below 2^31.
// - A concrete source's destructor calls Destroying() first, so that the outputs and converters
//   pulling from it let go of it (ending their runs) while it is still whole, and then releases
//   whatever a run still holds.
// - GetData is called only between Init and Flush, on the worker of the output at the end of the
//   chain. It copies at most BufferSize bytes into Buffer and returns how many; it may return
//   fewer than asked, and returns 0 only when the run has no more data. Position grows by the
//   count. Called while not busy, a source raises EACSException with its own message.
// - Flush ends the run: releases what Init took, clears busy. Reset calls Flush, swallows any
//   error and clears busy in any case.
// - The format queries answer bits per sample (8 or 16), channels (1 or 2) and frames per second.
// - A live source (EndsAtStop) ends its run's data by itself once a stop is asked for
//   (TACSThread::StopRequested): it hands out what it captured up to then, and then 0.
class TACSInput : public TComponent {
 public:
  explicit TACSInput(TComponent* AOwner) : TComponent(AOwner) {}

  virtual int32_t GetBitsPerSample() = 0;
  virtual int32_t GetChannels() = 0;
  virtual int32_t GetSampleRate() = 0;
  // Seconds; 0 unless the source knows the length of its run.
  virtual int32_t GetTotalTime() { return 0; }
  virtual int32_t GetData(void* Buffer, int32_t BufferSize) = 0;
  // Whether this is a live source, whose data ends by itself at a stop request: an output asked
  // to stop pulls it dry rather than drop what it holds, so that a stop keeps everything
  // captured up to it. False unless the source says otherwise; a converter answers for its input.
  // Called on the worker, under the output's input lock.
  virtual bool EndsAtStop() { return false; }
  virtual void Reset();
  virtual void Init() = 0;
  virtual void Flush() = 0;

  int64_t Position() const { return FPosition.load(); }
  int64_t Size() const { return FSize.load(); }
  bool Busy() const { return FBusy.load(); }

 protected:
  // Written by Init (caller of Run) and GetData (worker); read by Progress on either thread.
  std::atomic<int64_t> FPosition{0};
  std::atomic<int64_t> FSize{0};
  std::atomic<bool> FBusy{false};
  // The staging buffer's window, 1-based; BufStart > BufEnd means empty. Worker only.
  int32_t BufStart = 1;
  int32_t BufEnd = 0;
};

// What one pull through an input slot brought. Everything in it is read in the same hold of the
// slot's lock as the pull itself: once the lock is let go, the main thread may take the input out
// of the chain and release it.
struct TPull {
  int32_t Count = 0;       // bytes pulled; 0 when the slot was empty or the run's data ended
  bool FromInput = false;  // the slot held an input
  int64_t Position = 0;    // that input's Position after the pull
  // The input's format: set only by PullWithFormat, and only when Count is not 0.
  int32_t BitsPerSample = 0;
  int32_t Channels = 0;
};

// The input of a converter or an output: the source it pulls from (not owned) and the lock that
// the worker's pulls and the main thread's changes of the input take in turn. A pull in progress
// ends before a change of the input goes in; the input a pull found stays in the slot until the
// pull returns.
//
// Threads: Store and SwapRunning on the main thread; Pull, PullWithFormat and EndsAtStop on the
// worker; Get on any thread. The lock is the slot's own, held only within one of its calls
// (released also when the input raises) and never taken twice by one call.
class TInputSlot {
 public:
  TInputSlot() = default;
  TInputSlot(const TInputSlot&) = delete;
  TInputSlot& operator=(const TInputSlot&) = delete;

  TACSInput* Get() const { return FInput.load(); }
  // Puts Value in (null empties the slot): a pull in progress ends first, the next one finds
  // Value.
  void Store(TACSInput* Value);
  // Puts Value (not null) in as the input of a running chain, whose worker may be pulling. The
  // slow work stays outside the lock: Value is started (Init) before it goes in, and the input it
  // replaces is flushed once it is out.
  void SwapRunning(TACSInput* Value);
  // Pulls at most BufferSize bytes into Buffer from the input (GetData), and its Position after.
  // Raises whatever the input's GetData raises.
  TPull Pull(void* Buffer, int32_t BufferSize);
  // The same pull; when it brought bytes, also the input's bits per sample and channels.
  TPull PullWithFormat(void* Buffer, int32_t BufferSize);
  // The input's EndsAtStop, asked under the lock; false when the slot is empty.
  bool EndsAtStop();

 private:
  TPull PullUnderLock(void* Buffer, int32_t BufferSize, bool WithFormat);

  TFlagLock FLock;
  std::atomic<TACSInput*> FInput{nullptr};  // written under FLock
};

// A source that takes its bytes from another source, its Input (not owned).
//
// A concrete converter's Init sets its busy flag, calls its input's Init and copies the input's
// Size; its GetData pulls from Input with PullInput (or PullInputWithFormat), which copies the
// input's Position; its Flush flushes its input. Input may become empty during a run when the
// input component is removed: the pull then brings 0 bytes and GetData returns 0.
class TACSConverter : public TACSInput {
 public:
  explicit TACSConverter(TComponent* AOwner) : TACSInput(AOwner) {}

  TACSInput* Input() const { return FInputSlot.Get(); }
  // Changes Input, also during a run: the new input is started (Init) before it is swapped in
  // (TInputSlot::SwapRunning), the old one flushed after. A converter ignores itself as its
  // input.
  virtual void SetInput(TACSInput* Value);
  // Its input's answer, asked under the input slot's lock; false without an input.
  bool EndsAtStop() override;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // Pull from Input through the input slot and copy the input's Position into this converter's.
  TPull PullInput(void* Buffer, int32_t BufferSize);
  TPull PullInputWithFormat(void* Buffer, int32_t BufferSize);

 private:
  TInputSlot FInputSlot;
};

class TACSThread;

// What TACSOutput::Status answers.
enum TOutputStatus { osPlaying = 0, osPaused = 1, osIdle = 2 };

// A sink. Owns a worker thread (TACSThread) that drives its runs.
//
// What a concrete output implements:
// - Prepare: on the caller of Run. Calls Init of Input, reads the input's format and opens what
//   it writes to. Any error it raises is reported through OnThreadException and the output stays
//   idle; Done is not called for it.
// - DoOutput(Abort): on the worker, once per cycle. Returns true to be called again, false when
//   the run is over. While the output is not Active it does nothing and returns true. During a
//   run, Abort makes it return false: at once without pulling, or, from a live input
//   (EndsAtStop), once it has taken in what the input still hands out. It pulls with PullInput
//   (or PullInputWithFormat, when it needs the format of the bytes it got); 0 ends the run.
// - Done: closes what Prepare opened and flushes Input (which may be empty if the input component
//   was removed during the run). Runs on the worker, or on whichever thread handles an error.
// - Its destructor calls EndWorker() first, so the worker is gone before the output's own parts.
//   A run still going then is not finished; the destructor releases what the run held.
class TACSOutput : public TComponent {
 public:
  explicit TACSOutput(TComponent* AOwner);
  ~TACSOutput() override;

  TACSInput* Input() const { return FInputSlot.Get(); }
  // Changes Input, also during a run (as TACSConverter::SetInput).
  virtual void SetInput(TACSInput* Value);

  // Starts a run. Raises EACSException "Component is Busy" or "Input is not assigned" before
  // anything changes; every other error is reported through OnThreadException.
  void Run();
  // Asks the worker to end the run at its next cycle and returns at once.
  void Stop();
  // One of TOutputStatus: playing (busy, worker running), paused (busy, worker suspended), idle.
  int Status() const;
  // Position * 100 / Size of Input rounded half to even; 0 without input or Size 0, -1 for an
  // open-length run.
  int Progress() const;
  // Milliseconds the worker sleeps at the start of each cycle; values above MaxDelay are
  // ignored, NoSleepDelay or less means no sleep.
  static constexpr int32_t MaxDelay = 100, NoSleepDelay = 5;
  void SetDelay(int32_t Value);
  int32_t Delay() const;
  bool SuspendWhenIdle() const;
  void SetSuspendWhenIdle(bool Value);

  // If busy: clears Active, calls Done, clears busy. Called by the worker when a run ends.
  void Finish();
  // The error handler of the worker and of Run: closes the output if it was busy (errors
  // swallowed), makes it idle and fires OnThreadException on this thread. The input locks are
  // clear by then: their guards let go of them as the error left the pull.
  void HandleThreadException(const Exception& E);

  bool Active() const { return FActive.load(); }
  bool Busy() const { return FBusy.load(); }

  TOutputDoneEvent OnDone;
  TOutputProgressEvent OnProgress;
  TThreadExceptionEvent OnThreadException;

 protected:
  virtual bool DoOutput(bool Abort) = 0;
  virtual void Done() = 0;
  virtual void Prepare() = 0;

  void Notification(TComponent* AComponent, TOperation Operation) override;

  // Pulls at most BufferSize bytes from Input through the input slot; 0 at the end of the run or
  // when Input was removed.
  int32_t PullInput(void* Buffer, int32_t BufferSize);
  // The same pull, with the format of the bytes it got (TInputSlot::PullWithFormat).
  TPull PullInputWithFormat(void* Buffer, int32_t BufferSize);
  // Input's EndsAtStop, asked under the input slot's lock; false without an input.
  bool InputEndsAtStop();
  // Flushes Input if there is one.
  void FlushInput();
  // Ends the worker and waits until its thread has ended, as the system counts threads: a
  // thread still ending when the program exits is cut off in the middle of its exit, which can
  // hold up or kill the exit of the process. Serves the worker's synchronised calls meanwhile
  // when called on the main thread. Safe to call more than once.
  void EndWorker();

  std::atomic<bool> FActive{false};  // written by Run, Finish and the error handler
  std::atomic<bool> FBusy{false};    // likewise; read on any thread

 private:
  friend class TACSThread;
  TInputSlot FInputSlot;
  // Made by the constructor, released (its thread joined) by EndWorker; main thread only.
  std::unique_ptr<TACSThread> Thread;
  int32_t FReportedProgress = 0;          // worker only
  std::atomic<bool> FWorkerEnded{false};  // set by the worker as its last act on the output
};

// The worker of an output. Each cycle, under its cycle lock: sleep for the delay if it exceeds
// 5 ms, refresh the output's progress (OnProgress on the main thread when it changed), call
// DoOutput with the stop request as the abort flag, and once more with the flag set when the stop
// was asked for during that call (so that the output ends the run its own way, keeping what a
// live input captured up to the stop); when the run is over, clear the stop request,
// Finish, deliver OnDone on the main thread and, with SuspendWhenIdle, suspend until the next Run.
// An error in a cycle goes to the output's HandleThreadException on this thread (errors that are
// not an Exception as an Exception with their text); the worker only ends on the end request
// that the output's destruction makes. The worker
// checks for a new run (or an end request) before it suspends, so such a wake-up is never lost.
class TACSThread final : public TThread {
 public:
  explicit TACSThread(TACSOutput* Output);

  // On a worker: whether its output was asked to stop the run or the worker to end. A source
  // that waits for a device checks it, so that a stop is not held up by a device that delivers
  // nothing: a live one (EndsAtStop) then stops its device at the present, hands out what it
  // captured and returns 0, ending the run. False on any other thread.
  static bool StopRequested();

  // On a worker, around a wait for a device: a stop or end request calls Wake (on the
  // requesting thread) while the guard lives, so that the wait need not look for one every so
  // often. Wake must not call back into the worker's thread object. Does nothing elsewhere.
  class TStopWake {
   public:
    explicit TStopWake(std::function<void()> Wake);
    ~TStopWake();
    TStopWake(const TStopWake&) = delete;
    TStopWake& operator=(const TStopWake&) = delete;

   private:
    TACSThread* const FWorker;
  };

  // Set by the output on the main thread, read by the worker.
  void RequestStop() {
    FStopRequest = true;
    WakeStopWait();
  }
  void ClearStopRequest() { FStopRequest = false; }
  void RequestEnd() {
    FEndRequest = true;
    WakeStopWait();
  }
  int32_t Delay() const { return FDelay; }
  void SetDelay(int32_t Value) { FDelay = Value; }
  bool SuspendWhenIdle() const { return FSuspendWhenIdle; }
  void SetSuspendWhenIdle(bool Value) { FSuspendWhenIdle = Value; }

 protected:
  void Execute() override;

 private:
  void Cycle();
  void WakeStopWait();
  void HandleError(const Exception& E);
  void DeliverDone();
  void SuspendWhileIdle();

  TACSOutput* const FOutput;
  const std::function<void(const Exception&)> FErrorHandler;  // set by the constructor
  // Held by the worker for a whole cycle. Kept on purpose though nothing else takes it now: it is
  // the outermost lock of the order at the top of this file, the one to take to wait out a
  // cycle.
  TCriticalSection FCycleLock;
  // Written by the output (main thread) and by the worker; read by the worker.
  std::atomic<bool> FSuspendWhenIdle{true};
  std::atomic<bool> FEndRequest{false};
  std::atomic<bool> FStopRequest{false};
  std::mutex FStopWakeLock;         // taken before the locks of the waits it wakes
  std::function<void()> FStopWake;  // guarded by FStopWakeLock: the worker's wait's

  std::atomic<int32_t> FDelay{0};
};

// Carries the synchronised OnDone call of a worker; its own thread is never started.
class TVerySmallThread final : public TThread {
 public:
  TVerySmallThread() : TThread(true) {}
  // Set by the worker before ExecuteHere; read in the synchronised call while the worker waits.
  TOutputDoneEvent FOnDone;
  TComponent* FSender = nullptr;

 protected:
  void Execute() override;
};

// An output whose product goes to a stream.
class TACSStreamedOutput : public TACSOutput {
 public:
  using TACSOutput::TACSOutput;

 protected:
  // Created by the output at the start of a run (Prepare, on the caller of Run) and released at
  // its end (the worker), unless the user of the component supplied it (FStreamAssigned).
  std::unique_ptr<TStream> FStream;
  // Kept on purpose, though nothing in the program sets it: the outputs honour a supplied
  // stream, and dropping the flag would drop that path from them.
  bool FStreamAssigned = false;
};

enum TFileOutputMode { foRewrite = 0, foAppend = 1 };

// A streamed output whose stream is the file FileName.
//
// In Prepare the concrete output refuses an empty FileName with its own message, starts its
// input and only then creates the file with CreateFileStream, so that a start whose input fails
// leaves the file as it was (a file that cannot be created flushes the input again); it writes in
// DoOutput and releases the stream in Done. FileName is read in Prepare, so a change takes effect
// at the next run.
class TACSFileOut : public TACSStreamedOutput {
 public:
  using TACSStreamedOutput::TACSStreamedOutput;

  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& Value) { FFileName = Value; }
  TFileOutputMode FileMode() const { return FFileMode; }
  // Every run creates its file anew: the mode is always foRewrite, whatever it is given.
  virtual void SetFileMode(TFileOutputMode Value);

 protected:
  // Creates (or empties) FileName, held exclusively until the stream is released. Raises
  // EFCreateError "Cannot create file "<full path>". <reason>".
  void CreateFileStream();

  // Set on the main thread between runs, read by Prepare.
  std::string FFileName;
  TFileOutputMode FFileMode = foRewrite;
  // The rights a new file is created with. Kept on purpose, though always 0 (the system's
  // default): it is the one place to change them.
  uint32_t FAccessMask = 0;
};
