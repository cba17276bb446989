#include "shell/RecordingSession.h"

#include <algorithm>
#include <utility>

#include "platform/rtl/Synchronize.h"
#include "platform/sound/SoundInputs.h"
#include "shell/RecorderSettings.h"

void TRunErrors::Add(const std::string& Message) {
  std::lock_guard lock(FLock);
  FMessages.push_back(Message);
}

std::vector<std::string> TRunErrors::Take() {
  std::lock_guard lock(FLock);
  return std::exchange(FMessages, {});
}

std::string AvailableInput(const std::string& Chosen, bool WaitForSources) {
  if (Chosen == DefaultInputName) return Chosen;
  bool there = false;
  if (WaitForSources) {
    const std::vector<TSoundInput> inputs = ListSoundInputs(true);
    there = std::any_of(inputs.begin(), inputs.end(),
                        [&](const TSoundInput& Input) { return Input.Name == Chosen; });
  } else {
    there = SoundInputExists(Chosen);
  }
  return there ? Chosen : DefaultInputName;
}

TRecordingSession::TRecordingSession(TMP3Out& Out, TAudioIn& In) : FOut(Out), FIn(In) {
  FOut.OnThreadException = [State = FState](TComponent*, const Exception& E) {
    State->Errors.Add(E.Message());
    State->Ended = true;
    // Wakes a wait of the main thread without waiting for it (the main thread may be waiting for
    // this thread just now): a queued call, unlike a flag, cannot be missed.
    QueueOnMainThread([] {});
  };
  // Delivered on the main thread, which it wakes.
  FOut.OnDone = [State = FState](TComponent*) { State->Ended = true; };
}

void TRecordingSession::Start(const TRecordingChoice& Choice) {
  FRunInput = AvailableInput(Choice.Input, Choice.WaitForSources);
  FInputFellBack = FRunInput != Choice.Input;
  FIn.SetInputName(FRunInput);
  FOut.SetBitRate(Choice.BitRate);
  FOut.SetFileName(Choice.FileName);
  FStopped.reset();
  FState->Ended = false;
  try {
    FOut.Run();
  } catch (...) {
    FState->Ended = !FOut.Busy();
    throw;
  }
}

void TRecordingSession::Stop() {
  if (!FStopped && !Finished()) FStopped = std::chrono::steady_clock::now();
  FOut.Stop();
}

bool TRecordingSession::Finished() const {
  // A run that ends on an error is idle just before its error is in; one that ends by itself is
  // idle before its OnDone comes. Both are waited for.
  return FState->Ended && !FOut.Busy();
}

bool TRecordingSession::WaitUntilFinished(std::chrono::milliseconds FinishTimeout,
                                          const std::function<bool()>& StopWhen) {
  using namespace std::chrono;
  while (!Finished()) {
    if (!FStopped && StopWhen && StopWhen()) Stop();
    int sliceMs = WakeSliceMs;
    if (FStopped) {
      const auto left =
          duration_cast<milliseconds>(*FStopped + FinishTimeout - steady_clock::now());
      if (left.count() < 0) return Finished();
      sliceMs = std::clamp(static_cast<int>(left.count()), 1, sliceMs);
    }
    CheckSynchronize(sliceMs);
  }
  return true;
}
