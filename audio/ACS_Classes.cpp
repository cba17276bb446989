#include "audio/ACS_Classes.h"

#include <mutex>

#include "platform/classes/Published.h"
#include "platform/rtl/Synchronize.h"

// ---------------------------------------------------------------------------------------------
// Sources

void TACSInput::Reset() {
  try {
    Flush();
  } catch (...) {
  }
  FBusy = false;
}

// ---------------------------------------------------------------------------------------------
// Input slots

void TInputSlot::Store(TACSInput* Value) {
  const TFlagLockGuard lock(FLock);
  FInput = Value;
}

void TInputSlot::SwapRunning(TACSInput* Value) {
  Value->Init();
  TACSInput* old = FInput.load();
  Store(Value);
  if (old != nullptr) old->Flush();
}

TPull TInputSlot::Pull(void* Buffer, int32_t BufferSize) {
  return PullUnderLock(Buffer, BufferSize, false);
}

TPull TInputSlot::PullWithFormat(void* Buffer, int32_t BufferSize) {
  return PullUnderLock(Buffer, BufferSize, true);
}

TPull TInputSlot::PullUnderLock(void* Buffer, int32_t BufferSize, bool WithFormat) {
  TPull pull;
  const TFlagLockGuard lock(FLock);
  TACSInput* input = FInput.load();
  if (input == nullptr) return pull;
  pull.Count = input->GetData(Buffer, BufferSize);
  pull.FromInput = true;
  pull.Position = input->Position();
  if (WithFormat && pull.Count != 0) {
    pull.BitsPerSample = input->GetBitsPerSample();
    pull.Channels = input->GetChannels();
  }
  return pull;
}

bool TInputSlot::EndsAtStop() {
  const TFlagLockGuard lock(FLock);
  TACSInput* input = FInput.load();
  return input != nullptr && input->EndsAtStop();
}

// ---------------------------------------------------------------------------------------------
// Converters

void TACSConverter::SetInput(TACSInput* Value) {
  if (Value == this || Value == Input()) return;
  if (Busy() && Value != nullptr)
    FInputSlot.SwapRunning(Value);
  else
    FInputSlot.Store(Value);
  if (Value != nullptr) FreeNotification(Value);
}

bool TACSConverter::EndsAtStop() {
  return FInputSlot.EndsAtStop();
}

TPull TACSConverter::PullInput(void* Buffer, int32_t BufferSize) {
  const TPull pull = FInputSlot.Pull(Buffer, BufferSize);
  if (pull.FromInput) FPosition = pull.Position;
  return pull;
}

TPull TACSConverter::PullInputWithFormat(void* Buffer, int32_t BufferSize) {
  const TPull pull = FInputSlot.PullWithFormat(Buffer, BufferSize);
  if (pull.FromInput) FPosition = pull.Position;
  return pull;
}

void TACSConverter::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent != nullptr && AComponent == Input()) {
    // Waits for a pull in progress; the next pull finds no input and ends the run.
    FInputSlot.Store(nullptr);
  }
  TACSInput::Notification(AComponent, Operation);
}

// ---------------------------------------------------------------------------------------------
// Outputs

TACSOutput::TACSOutput(TComponent* AOwner)
    : TComponent(AOwner), Thread(std::make_unique<TACSThread>(this)) {}

TACSOutput::~TACSOutput() {
  EndWorker();
}

void TACSOutput::EndWorker() {
  if (Thread == nullptr) return;
  Thread->RequestEnd();
  // Wakes a worker suspended while idle, or starts one that never ran, so that it sees the end
  // request and returns.
  Thread->Resume();
  // Until the worker's last act on the output it may wait for a synchronised call; after it, it
  // only returns, and releasing the worker joins its thread.
  if (IsMainThread()) {
    ServeSynchronizeUntil([this] { return FWorkerEnded.load(); });
  } else {
    WaitForSignal(FWorkerEnded);
  }
  Thread.reset();
}

void TACSOutput::SetInput(TACSInput* Value) {
  if (Value == Input()) return;
  const bool busy = Busy();
  if (busy && Value != nullptr) {
    FInputSlot.SwapRunning(Value);
  } else {
    FInputSlot.Store(Value);
    // No input to swap in (the input is being removed): the run cannot go on. It ends at the
    // next cycle; the removed input releases what it holds itself.
    if (busy) Stop();
  }
  if (Value != nullptr) FreeNotification(Value);
}

void TACSOutput::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent != nullptr && AComponent == Input()) SetInput(nullptr);
  TComponent::Notification(AComponent, Operation);
}

int32_t TACSOutput::PullInput(void* Buffer, int32_t BufferSize) {
  return FInputSlot.Pull(Buffer, BufferSize).Count;
}

TPull TACSOutput::PullInputWithFormat(void* Buffer, int32_t BufferSize) {
  return FInputSlot.PullWithFormat(Buffer, BufferSize);
}

bool TACSOutput::InputEndsAtStop() {
  return FInputSlot.EndsAtStop();
}

void TACSOutput::FlushInput() {
  if (TACSInput* input = Input()) input->Flush();
}

void TACSOutput::Run() {
  // Both messages are kept exactly, the capital B and the missing full stop too: they are the
  // program's own and differ on purpose from the sources' "Input is not assigned.".
  if (Busy()) throw EACSException("Component is Busy");
  if (Input() == nullptr) throw EACSException("Input is not assigned");
  try {
    Prepare();
    FBusy = true;
    Thread->ClearStopRequest();
    FActive = true;
    if (Thread->Suspended()) Thread->Resume();
  } catch (const Exception& E) {
    HandleThreadException(E);
  }
}

void TACSOutput::Stop() {
  Thread->RequestStop();
}

int TACSOutput::Status() const {
  if (!Busy()) return osIdle;
  return Thread->Suspended() ? osPaused : osPlaying;
}

int TACSOutput::Progress() const {
  const TACSInput* input = Input();
  if (input == nullptr) return 0;
  const int64_t size = input->Size();
  if (size == -1) return -1;
  if (size == 0) return 0;
  return static_cast<int>(
      RoundHalfEven(static_cast<double>(input->Position()) * 100.0 / static_cast<double>(size)));
}

void TACSOutput::SetDelay(int32_t Value) {
  if (Thread != nullptr && Value <= MaxDelay) Thread->SetDelay(Value);
}

int32_t TACSOutput::Delay() const {
  return Thread->Delay();
}

bool TACSOutput::SuspendWhenIdle() const {
  return Thread->SuspendWhenIdle();
}

void TACSOutput::SetSuspendWhenIdle(bool Value) {
  Thread->SetSuspendWhenIdle(Value);
}

void TACSOutput::Finish() {
  if (!Busy()) return;
  FActive = false;
  Done();
  FBusy = false;
}

void TACSOutput::HandleThreadException(const Exception& E) {
  if (Busy()) {
    try {
      Done();
    } catch (...) {
    }
  }
  FActive = false;
  FBusy = false;
  if (OnThreadException) OnThreadException(this, E);
}

// ---------------------------------------------------------------------------------------------
// Workers

TACSThread::TACSThread(TACSOutput* Output)
    : TThread(true),
      FOutput(Output),
      FErrorHandler([Output](const Exception& E) { Output->HandleThreadException(E); }) {}

namespace {
thread_local TACSThread* CurrentWorker = nullptr;
}

bool TACSThread::StopRequested() {
  return CurrentWorker != nullptr && (CurrentWorker->FStopRequest || CurrentWorker->FEndRequest);
}

TACSThread::TStopWake::TStopWake(std::function<void()> Wake) : FWorker(CurrentWorker) {
  if (FWorker == nullptr) return;
  std::lock_guard lock(FWorker->FStopWakeLock);
  FWorker->FStopWake = std::move(Wake);
}

TACSThread::TStopWake::~TStopWake() {
  if (FWorker == nullptr) return;
  std::lock_guard lock(FWorker->FStopWakeLock);
  FWorker->FStopWake = nullptr;
}

void TACSThread::WakeStopWait() {
  std::lock_guard lock(FStopWakeLock);
  if (FStopWake) FStopWake();
}

void TACSThread::Execute() {
  CurrentWorker = this;
  while (!FEndRequest) {
    std::lock_guard cycle(FCycleLock);
    const int32_t delay = FDelay;
    if (delay > TACSOutput::NoSleepDelay) Sleep(delay);
    try {
      Cycle();
    } catch (const Exception& E) {
      HandleError(E);
    } catch (const std::exception& E) {
      // Any other error is reported the same way: a worker that died here would leave its
      // output busy for good.
      HandleError(Exception(E.what()));
    } catch (...) {
      HandleError(Exception("Unknown error in the output's worker"));
    }
  }
  FEndRequest = false;
  // The last touch of the output: from here on EndWorker joins this thread.
  SignalMainThread(FOutput->FWorkerEnded);
}

void TACSThread::HandleError(const Exception& E) {
  FStopRequest = false;
  try {
    FErrorHandler(E);
  } catch (...) {
    // An OnThreadException handler that raises does not take the worker down with it.
  }
  if (FSuspendWhenIdle) SuspendWhileIdle();
}

void TACSThread::Cycle() {
  const int progress = FOutput->Progress();
  if (progress != FOutput->FReportedProgress) {
    FOutput->FReportedProgress = progress;
    const TOutputProgressEvent handler = FOutput->OnProgress;
    if (handler) Synchronize([&] { handler(FOutput); });
  }
  const bool stop = FStopRequest;
  bool more = FOutput->DoOutput(stop);
  // A stop asked for during the call: the output ends the run its way, not this cycle for it.
  if (more && !stop && FStopRequest) more = FOutput->DoOutput(true);
  if (FStopRequest || !more) {
    FStopRequest = false;
    FOutput->Finish();
    DeliverDone();
    if (FSuspendWhenIdle) SuspendWhileIdle();
  }
}

void TACSThread::DeliverDone() {
  auto carrier = std::make_unique<TVerySmallThread>();
  carrier->FOnDone = FOutput->OnDone;
  carrier->FSender = FOutput;
  carrier->ExecuteHere();  // released when it returns or raises
}

void TACSThread::SuspendWhileIdle() {
  // A Run made while OnDone was being delivered, or an end request, keeps the worker awake.
  SuspendSelf([this] { return FOutput->Busy() || FEndRequest; });
}

void TVerySmallThread::Execute() {
  if (FOnDone) Synchronize([this] { FOnDone(FSender); });
}

// ---------------------------------------------------------------------------------------------
// File outputs

void TACSFileOut::SetFileMode(TFileOutputMode) {
  FFileMode = foRewrite;
}

void TACSFileOut::CreateFileStream() {
  FStream = std::make_unique<TFileStream>(FFileName, fmCreate, FAccessMask);
}

// ---------------------------------------------------------------------------------------------
// Published properties

namespace {

const TClassRegistration<TACSInput> InputClass("TACSInput");

// Input is a reference, resolved once the whole stored form is read.
const TClassRegistration<TACSConverter, TACSInput> ConverterClass(
    "TACSConverter", [](TClassBuilder<TACSConverter>& c) {
      c.Component("Input", &TACSConverter::Input, &TACSConverter::SetInput);
    });

const TClassRegistration<TACSOutput> OutputClass("TACSOutput", [](TClassBuilder<TACSOutput>& c) {
  c.Component("Input", &TACSOutput::Input, &TACSOutput::SetInput);
  c.Boolean("SuspendWhenIdle", &TACSOutput::SuspendWhenIdle, &TACSOutput::SetSuspendWhenIdle)
      .NoDefault();
  c.Event("OnDone", &TACSOutput::OnDone);
  c.Event("OnProgress", &TACSOutput::OnProgress);
  c.Event("OnThreadException", &TACSOutput::OnThreadException);
});

const TClassRegistration<TACSStreamedOutput, TACSOutput> StreamedOutputClass("TACSStreamedOutput");

// A stored foAppend loads as foRewrite: the setter keeps every file output rewriting.
const TClassRegistration<TACSFileOut, TACSStreamedOutput> FileOutClass(
    "TACSFileOut", [](TClassBuilder<TACSFileOut>& c) {
      c.Enumeration("FileMode", {"foRewrite", "foAppend"}, &TACSFileOut::FileMode,
                    &TACSFileOut::SetFileMode, foRewrite)
          .NoDefault();
      c.String("FileName", &TACSFileOut::FileName, &TACSFileOut::SetFileName);
    });

}  // namespace
