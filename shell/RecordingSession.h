// One recording, the same for the window's record button and the command line's --record.
//
// A session drives a recording chain it is handed: an MP3 output whose chain begins at a capture
// input (the window's AudioIn1 -> SoundIndicator1 -> MP3Out1 of its stored definition, the command
// line's TAudioIn -> TMP3Out). It takes over the output's OnThreadException and OnDone; the chain
// stays wired as it was given.
//
//   Start    the input, the bit rate and the file of TRecordingChoice go to the chain, which then
//            runs. A chosen input that is not there now gives way to the default input
//            (InputFellBack). The output opens the capture before it creates the file
//            (TMP3Out::Prepare): a start whose input cannot be opened leaves the file, and the
//            take it may hold, as it was. The bit rate reaches the encoder here and nowhere else.
//   Stop     asks the run to end; what the capture holds up to then still goes into the file.
//   WaitUntilFinished
//            serves the main thread's synchronised calls until the run has ended and every error
//            it met is in: bounded once the run was asked to stop.
//   TakeErrors
//            the errors the runs reported since the last call (a start that failed, a device that
//            went away, a file that could not be written), in the order they came.
//
// Threads: everything runs on the main thread, except the error handler, which runs on whichever
// thread met the error (the worker, or the caller of Start for a start that failed): it queues the
// error and wakes the main thread with an empty call it does not wait for. The queue and the run's
// end live in a state the handlers share, so that a handler that runs while the session goes away
// writes into live memory.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/ACS_Audio.h"
#include "audio/ACS_LAME.h"

// The errors that runs report, from whichever thread meets them, taken on the main thread.
class TRunErrors {
 public:
  void Add(const std::string& Message);
  // Every error added since the last call, oldest first.
  std::vector<std::string> Take();

 private:
  std::mutex FLock;
  std::vector<std::string> FMessages;  // guarded by FLock
};

// The input a run takes for the chosen one: Chosen when it is the default input or is there now,
// else the default input. WaitForSources: a program that has just started (the command line)
// waits for the sound server's first answer (ListSoundInputs) rather than let the open tell.
std::string AvailableInput(const std::string& Chosen, bool WaitForSources = false);

// What a run records: the user's choices for it.
struct TRecordingChoice {
  std::string Input;  // a source's name, or DefaultInputName
  TMP3BitRate BitRate = br128;
  std::string FileName;
  bool WaitForSources = false;  // as AvailableInput's
};

class TRecordingSession final {
 public:
  // Out's chain must begin at In; both must outlive the session's runs.
  TRecordingSession(TMP3Out& Out, TAudioIn& In);
  TRecordingSession(const TRecordingSession&) = delete;
  TRecordingSession& operator=(const TRecordingSession&) = delete;

  // Starts a run with Choice. Raises what TACSOutput::Run and the chain's setters raise before
  // anything runs (a run already going on); every other failure is an error of the run.
  void Start(const TRecordingChoice& Choice);
  // Whether the last start took the default input in place of the chosen one.
  bool InputFellBack() const { return FInputFellBack; }
  // The input the last start recorded from.
  const std::string& RunInput() const { return FRunInput; }

  // Asks the run to end and returns at once. The first stop of a run starts the time its finish
  // may take.
  void Stop();
  // The output is busy with a run.
  bool Running() const { return FOut.Busy(); }
  // The run has ended and its errors are in (also before the first start).
  bool Finished() const;

  // Serves the main thread's synchronised calls until Finished. A run that nobody asked to stop
  // is waited for as long as it goes on; StopWhen, looked at whenever the main thread wakes,
  // stops it. Once stopped (Stop or StopWhen), it has FinishTimeout to finish: false when it did
  // not. The thread sleeps between wakes: a call from another thread (the run's end, a run's
  // error, an empty call queued to wake it) wakes it, or WakeSliceMs at the longest.
  bool WaitUntilFinished(std::chrono::milliseconds FinishTimeout,
                         const std::function<bool()>& StopWhen = nullptr);
  static constexpr int WakeSliceMs = 1000;

  std::vector<std::string> TakeErrors() { return FState->Errors.Take(); }

 private:
  struct TState {
    TRunErrors Errors;
    std::atomic<bool> Ended{true};  // the run has ended (OnDone, or its error is in)
  };

  TMP3Out& FOut;
  TAudioIn& FIn;
  std::shared_ptr<TState> FState = std::make_shared<TState>();
  bool FInputFellBack = false;
  std::string FRunInput;
  std::optional<std::chrono::steady_clock::time_point> FStopped;  // of the current run
};
