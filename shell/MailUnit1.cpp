#include "shell/MailUnit1.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "platform/classes/NameSpace.h"
#include "platform/rtl/FileStream.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Synchronize.h"
#include "platform/rtl/Translate.h"
#include "platform/sound/SoundInputs.h"
#include "shell/SettingsMenu.h"
#include "shell/StoredDefinition.h"

const char* const RecorderTitle = N_("Quorvin专业MP3录制软件");
const char* const TempFileBaseName = "TempMP3.MP3";
// The maker's address is not known to us; a reserved name keeps the link from reaching a
// stranger's site.
const char* const MakerPage = "https://www.quorvin.example/";
const char* const InputFallbackMessage = N_("所选输入不可用，已使用默认输入。");

TMainForm* MainForm = nullptr;

std::string RecordingReadoutText(int64_t Seconds, int64_t Bytes, uint32_t Overruns) {
  char text[64];
  const long long minutes = Seconds / 60, seconds = Seconds % 60;
  const long long kb = Bytes / 1024;
  if (kb < 1024)
    std::snprintf(text, sizeof text, "%02lld:%02lld  %lld KB", minutes, seconds, kb);
  else
    std::snprintf(text, sizeof text, "%02lld:%02lld  %lld.%lld MB", minutes, seconds, kb / 1024,
                  kb % 1024 * 10 / 1024);
  if (Overruns == 0) return text;
  return std::string(text) + "  " + Format(TrN("%u overrun", "%u overruns", Overruns), Overruns);
}

int64_t RecordingRoomBytes(const std::string& File) {
  return RoomForFile(File);
}

int64_t RecordingRoomMinutes(int64_t RoomBytes, int32_t KbitPerSecond) {
  const int64_t bytesPerMinute = int64_t{KbitPerSecond} * 1000 / 8 * 60;
  return bytesPerMinute > 0 ? RoomBytes / bytesPerMinute : INT64_MAX;
}

bool HoldLevel(bool Measured, bool Recording, int& HeldTicks) {
  if (Measured || !Recording || HeldTicks >= LevelHoldTicks) {
    HeldTicks = 0;
    return false;
  }
  ++HeldTicks;
  return true;
}

namespace {

// What tells one recording from the next: the file's size and modification time.
std::string RecordingIdentity(const std::string& File) {
  const std::optional<TFileIdentity> id = FileIdentity(File);
  if (!id) return {};
  return std::to_string(id->Size) + " " + std::to_string(id->ModifiedSeconds) + "." +
         std::to_string(id->ModifiedNanoseconds) + "\n";
}

// The saved mark's text, or nothing when there is none (a mark is one short line).
std::string ReadMarker(const std::string& Marker) {
  try {
    TFileStream in(Marker, fmOpenRead);
    std::string text(256, '\0');
    text.resize(static_cast<size_t>(in.Read(text.data(), static_cast<int32_t>(text.size()))));
    return text;
  } catch (const Exception&) {
    return {};
  }
}

std::string SavedMarker(const std::string& File) {
  return File + ".saved";
}

}  // namespace

void MarkRecordingSaved(const std::string& File) {
  const std::string identity = RecordingIdentity(File);
  if (identity.empty()) return;
  // Through the file stream, which follows no link planted in a shared folder. The mark is a
  // courtesy: without it the next start merely offers a saved recording once more.
  try {
    TFileStream marker(SavedMarker(File), fmCreate);
    marker.WriteBuffer(identity.data(), static_cast<int32_t>(identity.size()));
  } catch (const Exception&) {
  }
}

bool RecordingUnsaved(const std::string& File) {
  if (FileSizeOf(File) <= 0) return false;  // missing or empty
  return ReadMarker(SavedMarker(File)) != RecordingIdentity(File);
}

int CaptionRoom(TControl& Button) {
  auto* icon = dynamic_cast<TJXButton*>(&Button);
  const TGraphic* picture = icon != nullptr ? icon->IconPicEx().Graphic() : nullptr;
  if (picture == nullptr || icon->CCC() != 0 || picture->Width() <= 0)
    return Button.Width() - 2 * CaptionMargin;
  // The caption is centred between the icon's room and the right edge (DrawCaption), the icon
  // drawn at 6 + Px from the left (DrawIcon): the caption keeps clear of both.
  const int left = picture->Width() + 6 + icon->XX();
  const int centreTwice = left + Button.Width();
  const int iconRight = 6 + icon->Px() + picture->Width();
  return std::min(centreTwice - 2 * (iconRight + CaptionMargin),
                  2 * (Button.Width() - CaptionMargin) - centreTwice);
}

int CaptionWidth(const TControl& Button) {
  TBitmap scratch;
  scratch.Canvas().SetFont(Button.Font());
  return scratch.Canvas().TextWidth(Button.Caption());
}

void FitCaption(TControl& Button) {
  const int room = CaptionRoom(Button);
  while (Button.Font().Size() > SmallestCaptionSize && CaptionWidth(Button) > room)
    Button.Font().SetSize(Button.Font().Size() - 1);
}

int LevelPosition(double Level) {
  // The default rounding mode rounds ties to even; a level beyond int is out of any bar's range.
  const double rounded = std::nearbyint(Level);
  if (!(rounded >= INT_MIN && rounded <= INT_MAX)) return INT_MIN;
  return static_cast<int>(rounded);
}

const char* const InstalledProgramFolder = RECORDER_INSTALLED_PROGRAM_FOLDER;

std::string RecordingFolder(const std::string& ExeFolder, const std::string& InstalledFolder) {
  // Root may write anywhere, so whether the folder takes the file does not tell an installed
  // program from one run where it was built; where it lives does.
  const bool installed = !InstalledFolder.empty() && SameFolder(ExeFolder, InstalledFolder);
  // A temporary file that exists but cannot be rewritten sends the recording elsewhere too.
  if (!installed && CanRewriteFile(ExeFolder + TempFileBaseName) && CanCreateFileIn(ExeFolder))
    return ExeFolder;
  const std::string folder = UserDataFolder();
  ForceDirectories(folder);
  return folder;
}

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
  SetTempFileName(RecordingFolder(ExeFolder()) + TempFileBaseName);
  FSettingsFile = RecorderSettingsFile();
  FSettings = LoadRecorderSettings(FSettingsFile, std::cerr);
  MP3Out1->SetBitRate(FSettings.BitRate);
  FSettingsMenu = new TSettingsMenu(this, FSettings, FSettingsFile);
  FSettingsMenu->OnChange = [this](TComponent*) { SettingsChanged(); };
  SetPopupMenu(FSettingsMenu);
  // The outputs report a failed run here, on whichever thread met the error.
  for (TACSOutput* output :
       {static_cast<TACSOutput*>(MP3Out1), static_cast<TACSOutput*>(AudioOut1)})
    output->OnThreadException = [this](TComponent* Sender, const Exception& E) {
      QueueOutputError(Sender, E);
    };
}

void TMainForm::SetTempFileName(const std::string& Value) {
  FTempFileName = Value;
  MP3Out1->SetFileName(FTempFileName);
}

void TMainForm::FormCloseQuery(TComponent*, bool& CanClose) {
  MP3Out1->Stop();
  AudioOut1->Stop();
  if (FCloseCount > 2) {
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
  AudioIn2->SetInputName(InputForRun());
  AudioOut1->Run();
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
  AudioIn1->SetInputName(InputForRun());
  MP3Out1->SetBitRate(FSettings.BitRate);
  FRecordingStarted = std::time(nullptr);
  FReadoutShown = false;  // its readout is shown, and the room asked, at its first tick
  MP3Out1->Run();
  DisableStartButton(JXButton2, dxButton2);
  ReportOutputErrors();
  ReportInputFallback();
  WarnWhenLowOnRoom();
}

void TMainForm::dxButton2Click(TComponent*) {
  MP3Out1->Stop();
  SaveRecording();
  JXButton2->SetEnabled(true);
}

void TMainForm::JXButton3Click(TComponent*) {
  OpenURL(MakerPage);
}

void TMainForm::dxButton3Click(TComponent*) {
  MP3Out1->Stop();
  AudioOut1->Stop();
  Timer2->SetEnabled(true);
}

void TMainForm::Timer1Timer(TComponent*) {
  OfferUnsavedRecording();  // once, with the window shown
  SoundIndicator1->GetValues(FLevelValues);
  const bool measured =
      std::any_of(FLevelValues.begin(), FLevelValues.end(), [](double V) { return V != 0; });
  if (!HoldLevel(measured, MP3Out1->Busy(), FLevelHeldTicks))
    ALProgressBar1->SetPosition(LevelPosition(FLevelValues[0]));
  ShowRecordingReadout();
  ReportOutputErrors();
}

void TMainForm::Timer2Timer(TComponent*) {
  ++FCloseCount;
  if (FCloseCount > 0) Close();
}

// ---- the settings ----

std::string TMainForm::InputForRun() {
  FInputFellBack = false;
  if (FSettings.Input == DefaultInputName) return DefaultInputName;
  if (SoundInputExists(FSettings.Input)) {
    FFallbackReported.clear();  // back again: a later loss is said again
    return FSettings.Input;
  }
  FInputFellBack = true;
  return DefaultInputName;
}

void TMainForm::ReportInputFallback() {
  if (!FInputFellBack || FFallbackReported == FSettings.Input) return;
  FFallbackReported = FSettings.Input;
  MessageBox(this, Tr(InputFallbackMessage), Tr(RecorderTitle), MB_OK | MB_ICONWARNING);
}

void TMainForm::SettingsChanged() {
  if (!MP3Out1->Busy()) MP3Out1->SetBitRate(FSettings.BitRate);
  FFallbackReported.clear();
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

bool TMainForm::WaitForRecordingIdle(int TimeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (MP3Out1->Busy()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    CheckSynchronize(10);
  }
  return true;
}

void TMainForm::SaveRecording() {
  // The worker finishes the file (flush, tag, close) on its own; the copy waits for it.
  if (!WaitForRecordingIdle(10000)) {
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
  SaveDialog1->SetInitialDir(SaveDialogFolder(FSettings));
  SaveDialog1->SetFileName(RecordingFileName(started));
  if (!SaveDialog1->Execute()) return;
  try {
    CopyFileReplacing(FTempFileName, SaveDialog1->FileName());
    MarkRecordingSaved(FTempFileName);
    const std::string folder = ExtractFilePath(SaveDialog1->FileName());
    if (!folder.empty() && folder != FSettings.LastFolder) {
      FSettings.LastFolder = folder;
      SaveRecorderSettings(FSettings, FSettingsFile, std::cerr);
    }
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

void TMainForm::QueueOutputError(TComponent* Output, const Exception& E) {
  std::lock_guard<std::mutex> lock(FErrorsLock);
  FErrors.emplace_back(Output, E.Message());
}

void TMainForm::ReportOutputErrors() {
  if (FShowingErrors) return;  // a box is open: its loop runs the timers too
  std::vector<std::pair<TComponent*, std::string>> errors;
  {
    std::lock_guard<std::mutex> lock(FErrorsLock);
    errors.swap(FErrors);
  }
  if (errors.empty()) return;
  FShowingErrors = true;
  for (const auto& [output, message] : errors) {
    TJXButton* start = output == MP3Out1 ? JXButton2 : JXButton1;
    start->SetEnabled(true);
  }
  for (const auto& [output, message] : errors) {
    const char* what =
        output == MP3Out1 ? Tr("Recording stopped: %s") : Tr("Listening stopped: %s");
    MessageBox(this, Format(what, message.c_str()), Tr(RecorderTitle), MB_OK | MB_ICONERROR);
  }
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
