/*
 * Builds the window's popup settings menu from scratch each time it opens, so the input list
 * always reflects the sources present at that moment. Each item's click handler writes its choice
 * straight to the settings owner. Radio groups keep the input items and the bit-rate items checked
 * separately. The folder and About items open dialogs or message boxes parented to the form.
 */
#include "shell/SettingsMenu.h"

#include <algorithm>
#include <utility>

#include "audio/ACS_LAME.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "platform/rtl/Translate.h"
#include "shell/About.h"
#include "shell/MailUnit1.h"

const char* const InputMenuCaption = N_("输入");
const char* const QualityMenuCaption = N_("音质");
const char* const SaveFolderCaption = N_("保存到…");
const char* const OpenFolderCaption = N_("打开录音文件夹");
const char* const AboutCaption = N_("关于");
const char* const DefaultInputCaption = N_("系统默认输入");
const char* const MonitorCaptionPrefix = N_("电脑播放的声音: ");
const char* const MissingInputSuffix = N_("（不可用）");

namespace {

// The radio group of each sub-menu's items.
constexpr int InputGroup = 1, BitRateGroup = 2;

}  // namespace

// The default input is tested before anything else, so it always gets its fixed caption even if it
// has a description. A monitor source with description "Speakers" reads as the monitor prefix
// followed by "Speakers".
std::string InputCaption(const TSoundInput& Input) {
  if (Input.Name == DefaultInputName) return Tr(DefaultInputCaption);
  const std::string& what = Input.Description.empty() ? Input.Name : Input.Description;
  return Input.Monitor ? Tr(MonitorCaptionPrefix) + what : what;
}

// The number comes from MP3BitRateKbps, so br128 gives "128 kbit/s".
std::string BitRateCaption(TMP3BitRate Rate) {
  return std::to_string(MP3BitRateKbps(Rate)) + " kbit/s";
}

TSettingsMenu::TSettingsMenu(TForm* AOwner, TSettingsOwner& Settings)
    : TPopupMenu(AOwner), FForm(AOwner), FSettings(Settings) {
  // Registering MenuPopup here is what makes the menu rebuild on every opening, not just once at
  // construction.
  OnPopup = [this](TComponent* Sender) { MenuPopup(Sender); };
}

// The menu is passed as the owner of each item. A null OnClick suits the two sub-menu headers and
// the "-" separator, which carry no action.
TMenuItem* TSettingsMenu::AddItem(TMenuItem* Menu, const std::string& Caption,
                                  TNotifyEvent OnClick) {
  auto* item = new TMenuItem(this);
  item->SetCaption(Caption);
  item->OnClick = std::move(OnClick);
  Menu->Add(item);
  return item;
}

// Built anew at each opening: the sources are the ones there are now.
void TSettingsMenu::MenuPopup(TComponent*) {
  TMenuItem* root = Items();
  root->Clear();
  // The header item is added first and then filled, so the sub-menu's entries hang below it.
  FillInputs(AddItem(root, Tr(InputMenuCaption), nullptr));
  FillBitRates(AddItem(root, Tr(QualityMenuCaption), nullptr));
  AddItem(root, Tr(SaveFolderCaption), [this](TComponent*) { ChooseSaveFolder(); });
  AddItem(root, Tr(OpenFolderCaption), [this](TComponent*) { OpenRecordingsFolder(); });
  AddItem(root, "-", nullptr);
  AddItem(root, Tr(AboutCaption), [this](TComponent*) { ShowAbout(); });
}

void TSettingsMenu::FillInputs(TMenuItem* Menu) {
  // Whether the chosen input is listed is decided once, before the loop, so the placeholder below
  // is added at most once.
  std::vector<TSoundInput> inputs = ListSoundInputs();
  const bool present = std::any_of(inputs.begin(), inputs.end(), [&](const TSoundInput& Input) {
    return Input.Name == FSettings.Input();
  });
  std::vector<std::string> captions;
  for (const TSoundInput& input : inputs) captions.push_back(InputCaption(input));
  for (size_t i = 0; i < inputs.size(); ++i) {
    const TSoundInput& input = inputs[i];
    // Two sources that describe themselves alike are told apart by their names.
    std::string caption = captions[i];
    // Counting is done against the unsuffixed captions. If two sources both read "USB Audio",
    // count is 2 for each, so both get their names appended, not just the second one.
    if (std::count(captions.begin(), captions.end(), caption) > 1)
      caption += " (" + input.Name + ")";
    // A source's description is its own: an '&' in it is shown, never an access key.
    TMenuItem* item = AddItem(Menu, MenuCaptionOfText(caption),
                              [this, name = input.Name](TComponent*) { FSettings.SetInput(name); });
    item->SetRadioItem(true);
    item->SetGroupIndex(InputGroup);
    item->SetChecked(input.Name == FSettings.Input());
  }
  // A chosen input that is not there now (unplugged) stays chosen, for when it returns.
  if (!present) {
    // The placeholder has no click handler and is disabled but still checked. That keeps the
    // missing choice visible as the current one without letting it be chosen again.
    TMenuItem* item =
        AddItem(Menu, MenuCaptionOfText(FSettings.Input() + Tr(MissingInputSuffix)), nullptr);
    item->SetRadioItem(true);
    item->SetGroupIndex(InputGroup);
    item->SetChecked(true);
    item->SetEnabled(false);
  }
}

void TSettingsMenu::FillBitRates(TMenuItem* Menu) {
  // Rows not marked InMenu are skipped. If the saved bit rate is one of those, no quality item is
  // checked.
  for (const TRecordingBitRate& row : RecordingBitRates) {
    if (!row.InMenu) continue;
    const TMP3BitRate rate = row.Rate;
    TMenuItem* item = AddItem(Menu, BitRateCaption(rate),
                              [this, rate](TComponent*) { FSettings.SetBitRate(rate); });
    item->SetRadioItem(true);
    item->SetGroupIndex(BitRateGroup);
    item->SetChecked(rate == FSettings.BitRate());
  }
}

void TSettingsMenu::ChooseSaveFolder() {
  std::string folder = SaveDialogFolder(FSettings.Settings());
  // A cancelled chooser returns here and leaves the saved folder untouched.
  if (!SelectDirectory(Tr(SaveFolderCaption), folder, FForm)) return;
  FSettings.SetSaveFolder(folder);
}

void TSettingsMenu::OpenRecordingsFolder() {
  const std::string folder = SaveDialogFolder(FSettings.Settings());
  // When the folder cannot be opened, the error box names the folder path, so the user sees which
  // path failed.
  if (!OpenFolder(folder))
    MessageBox(FForm, Format(Tr("无法打开文件夹: %s"), folder.c_str()), Tr(RecorderTitle),
               MB_OK | MB_ICONERROR);
}

void TSettingsMenu::ShowAbout() {
  MessageBox(FForm, AboutText(Tr(RecorderTitle), EncoderLibraryVersion()), Tr(AboutCaption),
             MB_OK | MB_ICONINFORMATION);
}
