// The main window: the recorder's only window. It owns every component of the recorder, built
// from the stored definition (StoredDefinition.h), and wires the buttons to the audio pipeline:
//
//   AudioIn1 -> SoundIndicator1 -> MP3Out1   record: JXButton2 starts, dxButton2 stops and saves
//   AudioIn2 -> AudioOut1                    listen: JXButton1 starts, dxButton1 stops
//
// Timer1 moves the level bar from the indicator and, while a recording runs, shows its length
// (mm:ss of sound captured) and the temporary file's size in Label1, a label of the definition
// that is not a published field: its caption changes only when its text does. With nothing
// running and everything shown, it ticks at RestingTickMs instead, which is still soon enough for
// the error of a run that ended as it looked (a worker reports it just after the run goes idle);
// a start brings back the definition's interval. With fewer than
// ten minutes of room left beside the temporary file, a start warns and the readout shows the
// minutes left. JXButton3 opens the maker's web page; the exit button and the close box start the
// closing sequence: both outputs are asked to stop and the window closes on the third tick of
// Timer2 (ClosingTicks), which gives the workers time to finish the file and close the devices.
//
// Without a pointer: Tab and Shift+Tab move the focus over the buttons and the slider in their
// TabOrder (the reading order), Space or Enter presses the focused button, the keys of the
// slider move it, and the shortcuts of FormKeyDown press the buttons from anywhere. Each control
// has a hint that says what it does and its keys.
//
// A recording is a session (RecordingSession.h) over AudioIn1 -> SoundIndicator1 -> MP3Out1: the
// record button starts it with the user's choices, the stop button stops it and waits for its
// file before the save.
//
// The settings menu (SettingsMenu.h) chooses the input that recording and listening take, the
// bit rate of the next recording and the folder the save dialog opens in; the choices are held by
// the window's settings owner (TSettingsOwner, RecorderSettings.h), read from the settings file
// when the window is created and written at each change. A chosen input that is
// not there when a run starts (unplugged) gives way to the default input, and the window says so
// once; the choice is kept for when the input returns. The save dialog proposes a name with the
// time the recording started. A settings file that cannot be used (damaged, not a file,
// unreadable) or a choice that cannot be saved is said on the standard error at once and in a
// message box once for each cause, as soon as the window is shown.
//
// Every recording goes to TempFileName first ("TempMP3.MP3" in the program's folder, or in the
// user's data folder when the program's folder cannot take it); saving copies it.
//
// A run that fails (a device that cannot be opened or vanishes, a file that cannot be written) is
// shown in a message box with its reason, and its start button is enabled again.
//
// Everything here runs on the main thread, except the outputs' error handlers, which only queue
// the error for the main thread (the session's queue for recording, FListenErrors for listening).
#pragma once

#include <array>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "audio/ACS_Audio.h"
#include "audio/ACS_Indicator.h"
#include "audio/ACS_LAME.h"
#include "controls/ALProgressBar.h"
#include "controls/JXButtonF.h"
#include "controls/PicPanel.h"
#include "controls/Volumes.h"
#include "controls/slider.h"
#include "platform/forms/Buttons.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"
#include "shell/RecorderSettings.h"
#include "shell/RecordingSession.h"

// The application title.
extern const char* const RecorderTitle;
// The maker's web page.
extern const char* const MakerPage;
// Said once when a run takes the default input in place of a chosen one that is not there.
extern const char* const InputFallbackMessage;

class TSettingsMenu;

class TMainForm : public TForm {
 public:
  // Builds the window from MainFormDefinition.
  explicit TMainForm(TComponent* AOwner);

  // Set by the stored definition.
  TPicturePanel* PicturePanel1 = nullptr;
  TALProgressBar* ALProgressBar1 = nullptr;
  TVolumeControl* VolumeControl1 = nullptr;
  TMP3Out* MP3Out1 = nullptr;
  TSoundIndicator* SoundIndicator1 = nullptr;
  TTimer* Timer1 = nullptr;
  TSlider* Slider1 = nullptr;
  TJXButton* JXButton1 = nullptr;
  TJXButton* JXButton2 = nullptr;
  TTimer* Timer2 = nullptr;
  TdxButton* dxButton1 = nullptr;
  TdxButton* dxButton2 = nullptr;
  TdxButton* dxButton3 = nullptr;
  TSaveDialog* SaveDialog1 = nullptr;
  TAudioIn* AudioIn1 = nullptr;
  TAudioOut* AudioOut1 = nullptr;
  TAudioIn* AudioIn2 = nullptr;
  TJXButton* JXButton3 = nullptr;

  // Bound by the stored definition.
  void FormCreate(TComponent* Sender);
  void FormCloseQuery(TComponent* Sender, bool& CanClose);
  void FormClose(TComponent* Sender, TCloseAction& Action);
  // The window's shortcuts (the form previews the keys): Ctrl+R record, Ctrl+Shift+R stop
  // recording, Ctrl+L listen, Ctrl+Shift+L stop listening, Ctrl+Q exit. Each presses its button
  // as a click does, and does nothing while the button is not enabled.
  void FormKeyDown(TComponent* Sender, uint16_t& Key, TShiftState Shift);
  void JXButton1Click(TComponent* Sender);
  void dxButton1Click(TComponent* Sender);
  void JXButton2Click(TComponent* Sender);
  void dxButton2Click(TComponent* Sender);
  void JXButton3Click(TComponent* Sender);
  void dxButton3Click(TComponent* Sender);
  void Timer1Timer(TComponent* Sender);
  void Timer2Timer(TComponent* Sender);

  // The tick of Timer2 on which the closing sequence closes the window: each tick asks to close,
  // and FormCloseQuery refuses until this one.
  static constexpr int32_t ClosingTicks = 3;
  // Timer1's interval while nothing runs and the window shows all there is.
  static constexpr int RestingTickMs = 1000;
  // The ticks of Timer2 so far.
  int CloseCount() const { return FCloseCount; }
  const std::string& TempFileName() const { return FTempFileName; }
  // Sends the recordings (and the saves) to another temporary file; between runs.
  void SetTempFileName(const std::string& Value);
  const std::array<double, TSoundIndicator::BandCount>& LevelValues() const { return FLevelValues; }

  // The recording's readout, Label1 of the definition (null when the definition has none).
  TLabel* RecordingReadout() const { return FReadout; }

  // Shows the errors the outputs reported since the last call, each in a message box, and
  // enables the start button of each output that failed.
  void ReportOutputErrors();

  // The user's choices, as read at the start and changed through the menu since.
  const TRecorderSettings& Settings() const { return FSettings->Settings(); }
  // The recording session over AudioIn1 -> SoundIndicator1 -> MP3Out1.
  TRecordingSession& Session() const { return *FSession; }
  TSettingsMenu* SettingsMenu() const { return FSettingsMenu; }

 private:
  // After a start that took the default input in place of the chosen one: says so, once for
  // that input.
  void ReportInputFallback();
  void SettingsChanged(const TRecorderSettings& Before);
  // A settings file that could not be used or written: said on the standard error now, and in a
  // message box by ReportSettingsWarnings when its cause has not been shown yet.
  void SettingsWarning(const TSettingsWarning& Warning);
  // Shows the settings warnings waiting, once the window is shown.
  void ReportSettingsWarnings();
  // A start button is not enabled while its run goes on; the keyboard's focus on it goes to
  // its stop button.
  void DisableStartButton(TJXButton* Start, TdxButton* Stop);
  void SaveRecording();
  // The save dialog and the copy; a copy made marks the recording saved.
  void SaveWithDialog();
  // Once per run, before the first recording and with the window shown: a recording that an
  // earlier run left unsaved is offered for saving (a question, then the save dialog).
  void OfferUnsavedRecording();
  // Timer1: the readout follows a running recording, and shows its final size once it ends.
  void ShowRecordingReadout();
  // Timer1 at the definition's interval while a run goes on or the window has something left to
  // show (AtRest false); at RestingTickMs otherwise.
  void PaceTimer1(bool AtRest);
  // The minutes of recording that still fit beside the temporary file.
  int64_t RoomMinutes() const;
  // After a start: a warning when fewer than LowRoomMinutes fit. The recording goes on.
  void WarnWhenLowOnRoom();

  int32_t FCloseCount = 0;
  std::string FTempFileName;
  std::array<double, TSoundIndicator::BandCount> FLevelValues{};
  bool FUnsavedChecked = false;  // OfferUnsavedRecording has run
  int FLevelHeldTicks = 0;       // ticks in a row that kept the bar (HoldLevel)
  int FLevelTickMs = 0;          // Timer1's interval in the definition

  TLabel* FReadout = nullptr;
  bool FReadoutRunning = false;   // the readout follows a recording
  int64_t FReadoutSeconds = 0;    // of the recording it follows
  uint32_t FReadoutOverruns = 0;  // the capture's overruns in that recording
  bool FReadoutShown = false;     // the readout has shown this recording

  std::unique_ptr<TSettingsOwner> FSettings;    // made by FormCreate
  std::unique_ptr<TRecordingSession> FSession;  // likewise
  TSettingsMenu* FSettingsMenu = nullptr;
  std::time_t FRecordingStarted = 0;           // of the recording in the temporary file; 0: unknown
  bool FInputFellBack = false;                 // the last start took the default input in its place
  std::string FFallbackReported;               // the missing input whose fallback was said
  bool FShown = false;                         // Timer1 has ticked: the window is on the screen
  std::vector<std::string> FSettingsWarnings;  // to be shown in message boxes
  std::set<TSettingsTrouble> FSettingsTroublesSaid;
  bool FShowingSettingsWarnings = false;  // a message box of ReportSettingsWarnings is open

  TRunErrors FListenErrors;     // of AudioOut1; the recording's are the session's
  bool FShowingErrors = false;  // a message box of ReportOutputErrors is open
};

extern TMainForm* MainForm;
