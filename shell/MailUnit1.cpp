#include "shell/MailUnit1.h"

#include <algorithm>
#include <chrono>
#include <iostream>

#include "platform/classes/NameSpace.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Synchronize.h"
#include "platform/rtl/Translate.h"
#include "shell/CaptionFit.h"
#include "shell/LevelBar.h"
#include "shell/RecordingFile.h"
#include "shell/SettingsMenu.h"
#include "shell/StoredDefinition.h"

const char* const RecorderTitle = N_("Quorvin专业MP3录制软件");
// The maker's address is not known to us; a reserved name keeps the link from reaching a
// stranger's site.
const char* const MakerPage = "https://www.quorvin.example/";
const char* const InputFallbackMessage = N_("所选输入不可用，已使用默认输入。");

TMainForm* MainForm = nullptr;

TMainForm::TMainForm(TComponent* AOwner) : TForm(AOwner) {
  TNameSpaceWriteHold hold;
  InitFormFromDefinition(*this, MainFormDefinition);
  TranslateStoredTexts(*this);
  for (TControl* button : {static_cast<TControl*>(JXButton1), static_cast<TControl*>(JXButton2),
                           static_cast<TControl*>(JXButton3), static_cast<TControl*>(dxButton1),
                           static_cast<TControl*>(dxButton2), static_cast<TControl*>(dxButton3)})
    if (button != nullptr) FitCaption(*button);
  FReadout = dynamic_cast<TLabel*>(FindComponent("Label1"));
}

void TMainForm::FormCreate(TComponent*) {
  FCloseCount = 0;
  FLevelTickMs = Timer1->Interval();
  SetTempFileName(RecordingFolder(ExeFolder()) + TempFileBaseName);
  FSettings = std::make_unique<TSettingsOwner>(RecorderSettingsFile());
  FSettings->OnWarning = [this](const TSettingsWarning& W) { SettingsWarning(W); };
  FSettings->AddListener([this](const TRecorderSettings& Before) { SettingsChanged(Before); });
  FSettings->Load();
  FSettingsMenu = new TSettingsMenu(this, *FSettings);
  SetPopupMenu(FSettingsMenu);
  FSession = std::make_unique<TRecordingSession>(*MP3Out1, *AudioIn1);
  // Listening reports a failed run here, on whichever thread met the error.
  AudioOut1->OnThreadException = [this](TComponent*, const Exception& E) {
    FListenErrors.Add(E.Message());
  };
}

void TMainForm::SetTempFileName(const std::string& Value) {
  FTempFileName = Value;
  MP3Out1->SetFileName(FTempFileName);
}

void TMainForm::FormCloseQuery(TComponent*, bool& CanClose) {
  FSession->Stop();
  AudioOut1->Stop();
  if (FCloseCount >= ClosingTicks) {
    CanClose = true;
  } else {
    CanClose = false;
    Timer2->SetEnabled(true);
  }
}

void TMainForm::FormClose(TComponent*, TCloseAction&) {}

void TMainForm::FormKeyDown(TComponent*, uint16_t& Key, TShiftState Shift) {
  if (!Shift.Contains(ssCtrl) || Shift.Contains(ssAlt)) return;
  const bool shift = Shift.Contains(ssShift);
  TControl* button = nullptr;
  switch (Key) {
    case 'R':
      button = shift ? static_cast<TControl*>(dxButton2) : JXButton2;
      break;
    case 'L':
      button = shift ? static_cast<TControl*>(dxButton1) : JXButton1;
      break;
    case 'Q':
      if (!shift) button = dxButton3;
      break;
    default:
      break;
  }
  if (button == nullptr) return;
  Key = 0;
  if (!button->EffectivelyEnabled()) return;
  if (auto* icon = dynamic_cast<TJXButton*>(button))
    icon->Click();
  else if (auto* push = dynamic_cast<TdxButton*>(button))
    push->Click();
}

void TMainForm::DisableStartButton(TJXButton* Start, TdxButton* Stop) {
  const bool focused = Start->Focused();
  Start->SetEnabled(false);  // which takes the focus from it
  if (focused && Stop->CanFocus()) Stop->SetFocus();
}

void TMainForm::JXButton1Click(TComponent*) {
  const std::string input = AvailableInput(Settings().Input);
  FInputFellBack = input != Settings().Input;
  AudioIn2->SetInputName(input);
  AudioOut1->Run();
  PaceTimer1(false);
  DisableStartButton(JXButton1, dxButton1);
  ReportOutputErrors();
  ReportInputFallback();
}

void TMainForm::dxButton1Click(TComponent*) {
  AudioOut1->Stop();
  JXButton1->SetEnabled(true);
}

void TMainForm::JXButton2Click(TComponent*) {
  OfferUnsavedRecording();  // before the recording replaces it
  FRecordingStarted = std::time(nullptr);
  FReadoutShown = false;  // its readout is shown, and the room asked, at its first tick
  FSession->Start({Settings().Input, Settings().BitRate, FTempFileName});
  FInputFellBack = FSession->InputFellBack();
  PaceTimer1(false);
  DisableStartButton(JXButton2, dxButton2);
  ReportOutputErrors();
  ReportInputFallback();
  WarnWhenLowOnRoom();
}

void TMainForm::dxButton2Click(TComponent*) {
  FSession->Stop();
  SaveRecording();
  JXButton2->SetEnabled(true);
}

void TMainForm::JXButton3Click(TComponent*) {
  OpenURL(MakerPage);
}

void TMainForm::dxButton3Click(TComponent*) {
  FSession->Stop();
  AudioOut1->Stop();
  Timer2->SetEnabled(true);
}

void TMainForm::Timer1Timer(TComponent*) {
  FShown = true;
  ReportSettingsWarnings();
  OfferUnsavedRecording();  // once, with the window shown
  SoundIndicator1->GetValues(FLevelValues);
  const bool measured =
      std::any_of(FLevelValues.begin(), FLevelValues.end(), [](double V) { return V != 0; });
  if (!HoldLevel(measured, MP3Out1->Busy(), FLevelHeldTicks))
    ALProgressBar1->SetPosition(LevelPosition(FLevelValues[0]));
  ShowRecordingReadout();
  ReportOutputErrors();
  PaceTimer1(FUnsavedChecked && !measured && !FReadoutRunning && !MP3Out1->Busy() &&
             !AudioOut1->Busy());
}

void TMainForm::PaceTimer1(bool AtRest) {
  if (FLevelTickMs <= 0) return;  // a definition that keeps Timer1 still
  Timer1->SetInterval(AtRest ? std::max(FLevelTickMs, RestingTickMs) : FLevelTickMs);
}

void TMainForm::Timer2Timer(TComponent*) {
  ++FCloseCount;
  // Every tick asks; FormCloseQuery refuses until tick ClosingTicks.
  Close();
}

// ---- the settings ----

void TMainForm::ReportInputFallback() {
  if (!FInputFellBack) {
    FFallbackReported.clear();  // back again: a later loss is said again
    return;
  }
  if (FFallbackReported == Settings().Input) return;
  FFallbackReported = Settings().Input;
  MessageBox(this, Tr(InputFallbackMessage), Tr(RecorderTitle), MB_OK | MB_ICONWARNING);
}

void TMainForm::SettingsChanged(const TRecorderSettings& Before) {
  // A new choice of input is said anew when it is not there either.
  if (Before.Input != Settings().Input) FFallbackReported.clear();
}

void TMainForm::SettingsWarning(const TSettingsWarning& Warning) {
  std::cerr << "recorder: " << Warning.Text << std::endl;
  if (!FSettingsTroublesSaid.insert(Warning.Cause).second) return;
  FSettingsWarnings.push_back(Warning.Text);
  ReportSettingsWarnings();
}

void TMainForm::ReportSettingsWarnings() {
  // Not before the window is shown, and one box at a time: a box's loop runs the timers too.
  if (!FShown || FShowingSettingsWarnings) return;
  FShowingSettingsWarnings = true;
  while (!FSettingsWarnings.empty()) {
    const std::string text = FSettingsWarnings.front();
    FSettingsWarnings.erase(FSettingsWarnings.begin());
    MessageBox(this, text, Tr(RecorderTitle), MB_OK | MB_ICONWARNING);
  }
  FShowingSettingsWarnings = false;
}

// ---- the recording's readout ----

void TMainForm::ShowRecordingReadout() {
  if (FReadout == nullptr) return;
  const bool running = MP3Out1->Busy();
  if (!running && !FReadoutRunning) return;  // the last recording's readout stays
  if (running) {
    const int64_t bytesPerSecond = int64_t{AudioIn1->InSampleRate()} * AudioIn1->InChannels() *
                                   (AudioIn1->InBitsPerSample() / 8);
    const int64_t seconds = bytesPerSecond > 0 ? AudioIn1->Position() / bytesPerSecond : 0;
    const uint32_t overruns = AudioIn1->Overruns();
    // The readout moves on by whole seconds (or when the capture overran): between them only the
    // level bar changes, and the window is not laid out and painted anew for the size alone.
    if (FReadoutShown && seconds == FReadoutSeconds && overruns == FReadoutOverruns) return;
    FReadoutShown = true;
    FReadoutSeconds = seconds;
    FReadoutOverruns = overruns;
  }
  // Once the run has ended, the file is finished: its final size is shown once more.
  FReadoutRunning = running;
  const int64_t size = std::max<int64_t>(FileSizeOf(FTempFileName), 0);
  std::string text = RecordingReadoutText(FReadoutSeconds, size, FReadoutOverruns);
  if (running) {
    // The room changes by minutes: it is asked with each second of the readout.
    const int64_t room = RoomMinutes();
    if (room < LowRoomMinutes)
      text += "  " + Format(Tr("%lld min left"), static_cast<long long>(room));
  }
  FReadout->SetCaption(text);
}

int64_t TMainForm::RoomMinutes() const {
  return RecordingRoomMinutes(RecordingRoomBytes(FTempFileName),
                              MP3BitRateKbps(MP3Out1->BitRate()));
}

void TMainForm::WarnWhenLowOnRoom() {
  if (!MP3Out1->Busy()) return;  // the start failed
  const int64_t minutes = RoomMinutes();
  if (minutes >= LowRoomMinutes) return;
  MessageBox(this,
             Format(TrN("Only about %lld minute of recording fits on the disk. The recording goes "
                        "on until it is full.",
                        "Only about %lld minutes of recording fit on the disk. The recording goes "
                        "on until it is full.",
                        static_cast<unsigned long>(std::max<int64_t>(minutes, 0))),
                    static_cast<long long>(minutes)),
             Tr(RecorderTitle), MB_OK | MB_ICONWARNING);
}

// ---- saving ----

void TMainForm::SaveRecording() {
  // The worker finishes the file (flush, tag, close) on its own; the copy waits for it.
  if (!FSession->WaitUntilFinished(RecordingFinishTimeout)) {
    MessageBox(this, Tr("The recording is still being finished. Please save it again in a moment."),
               Tr(RecorderTitle), MB_OK | MB_ICONWARNING);
    return;
  }
  ReportOutputErrors();
  if (FileSizeOf(FTempFileName) <= 0) {  // missing or empty
    MessageBox(this, Tr("Nothing has been recorded yet."), Tr(RecorderTitle),
               MB_OK | MB_ICONINFORMATION);
    return;
  }
  SaveWithDialog();
}

void TMainForm::SaveWithDialog() {
  // A recording of an earlier run is named for the time it was last written.
  std::time_t started = FRecordingStarted;
  if (started == 0)
    if (const std::optional<TFileIdentity> id = FileIdentity(FTempFileName))
      started = static_cast<std::time_t>(id->ModifiedSeconds);
  SaveDialog1->SetInitialDir(SaveDialogFolder(Settings()));
  SaveDialog1->SetFileName(RecordingFileName(started));
  if (!SaveDialog1->Execute()) return;
  try {
    CopyFileReplacing(FTempFileName, SaveDialog1->FileName());
    MarkRecordingSaved(FTempFileName);
    const std::string folder = ExtractFilePath(SaveDialog1->FileName());
    if (!folder.empty()) FSettings->SetLastFolder(folder);
  } catch (const Exception& e) {
    MessageBox(this, Format(Tr("The recording could not be saved: %s"), e.Message().c_str()),
               Tr(RecorderTitle), MB_OK | MB_ICONERROR);
  }
}

// ---- a recording left unsaved by an earlier run ----

void TMainForm::OfferUnsavedRecording() {
  if (FUnsavedChecked) return;
  FUnsavedChecked = true;
  if (MP3Out1->Busy() || !RecordingUnsaved(FTempFileName)) return;
  if (MessageBox(this,
                 Tr("The last recording was never saved. Save it now? It is replaced by the next "
                    "recording."),
                 Tr(RecorderTitle), MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  SaveWithDialog();
}

// ---- errors of the runs ----

void TMainForm::ReportOutputErrors() {
  if (FShowingErrors) return;  // a box is open: its loop runs the timers too
  const std::vector<std::string> recording = FSession->TakeErrors();
  const std::vector<std::string> listening = FListenErrors.Take();
  if (recording.empty() && listening.empty()) return;
  FShowingErrors = true;
  if (!recording.empty()) JXButton2->SetEnabled(true);
  if (!listening.empty()) JXButton1->SetEnabled(true);
  for (const std::string& message : recording)
    MessageBox(this, Format(Tr("Recording stopped: %s"), message.c_str()), Tr(RecorderTitle),
               MB_OK | MB_ICONERROR);
  for (const std::string& message : listening)
    MessageBox(this, Format(Tr("Listening stopped: %s"), message.c_str()), Tr(RecorderTitle),
               MB_OK | MB_ICONERROR);
  FShowingErrors = false;
}

namespace {

const TClassRegistration<TMainForm, TForm> MainFormClass(
    "TMainForm", [](TClassBuilder<TMainForm>& c) {
      c.Field("PicturePanel1", &TMainForm::PicturePanel1);
      c.Field("ALProgressBar1", &TMainForm::ALProgressBar1);
      c.Field("VolumeControl1", &TMainForm::VolumeControl1);
      c.Field("MP3Out1", &TMainForm::MP3Out1);
      c.Field("SoundIndicator1", &TMainForm::SoundIndicator1);
      c.Field("Timer1", &TMainForm::Timer1);
      c.Field("Slider1", &TMainForm::Slider1);
      c.Field("JXButton1", &TMainForm::JXButton1);
      c.Field("JXButton2", &TMainForm::JXButton2);
      c.Field("Timer2", &TMainForm::Timer2);
      c.Field("dxButton1", &TMainForm::dxButton1);
      c.Field("dxButton2", &TMainForm::dxButton2);
      c.Field("dxButton3", &TMainForm::dxButton3);
      c.Field("SaveDialog1", &TMainForm::SaveDialog1);
      c.Field("AudioIn1", &TMainForm::AudioIn1);
      c.Field("AudioOut1", &TMainForm::AudioOut1);
      c.Field("AudioIn2", &TMainForm::AudioIn2);
      c.Field("JXButton3", &TMainForm::JXButton3);
      c.Handler("FormCreate", &TMainForm::FormCreate);
      c.Handler("FormCloseQuery", &TMainForm::FormCloseQuery);
      c.Handler("FormClose", &TMainForm::FormClose);
      c.Handler("FormKeyDown", &TMainForm::FormKeyDown);
      c.Handler("JXButton1Click", &TMainForm::JXButton1Click);
      c.Handler("dxButton1Click", &TMainForm::dxButton1Click);
      c.Handler("JXButton2Click", &TMainForm::JXButton2Click);
      c.Handler("dxButton2Click", &TMainForm::dxButton2Click);
      c.Handler("JXButton3Click", &TMainForm::JXButton3Click);
      c.Handler("dxButton3Click", &TMainForm::dxButton3Click);
      c.Handler("Timer1Timer", &TMainForm::Timer1Timer);
      c.Handler("Timer2Timer", &TMainForm::Timer2Timer);
    });

}  // namespace
