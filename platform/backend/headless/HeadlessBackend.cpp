/*
 * A backend with no screen, for running forms without a display. Windows record what the forms
 * tell them: focus changes, accessibility changes and presented areas. Dialogs, message boxes,
 * URLs and folders are logged and answered by optional handlers. Time is a virtual clock, FNow,
 * which ProcessEvents, WaitForEvents and AdvanceTime move forward through RunTimersUntil. Claims
 * of an instance are kept by application id, and a second claim of a held id queues an activation
 * for the next turn of the loop. Input helpers pass mouse and key events straight to a form's
 * Window methods.
 */
#include "platform/backend/headless/HeadlessBackend.h"

#include <chrono>
#include <climits>

#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "platform/rtl/FileLock.h"
#include "platform/rtl/Synchronize.h"

// Registers itself in FClaims under its id for as long as it lives, and holds the file lock until
// destroyed. ClaimInstance creates one only for an id not yet present, so the entry never
// overwrites another claim.
class THeadlessBackend::TClaim final : public TInstanceClaim {
 public:
  TClaim(THeadlessBackend& Owner, std::string Id, std::unique_ptr<TFileLock> Lock,
         std::function<void()> OnActivate)
      : Activate(std::move(OnActivate)), FOwner(Owner), FId(std::move(Id)), FLock(std::move(Lock)) {
    FOwner.FClaims[FId] = this;
  }
  ~TClaim() override { FOwner.FClaims.erase(FId); }

  // Run by RunActivations when the same id is claimed again in this process; it may be empty.
  const std::function<void()> Activate;

 private:
  THeadlessBackend& FOwner;
  const std::string FId;
  const std::unique_ptr<TFileLock> FLock;
};

// The FWindows entry lets Window(Form) find this window; the destructor removes it again.
THeadlessWindow::THeadlessWindow(THeadlessBackend& Owner, TForm& AForm)
    : Form(AForm), FOwner(Owner) {
  FOwner.FWindows[&Form] = this;
}

THeadlessWindow::~THeadlessWindow() {
  FOwner.FWindows.erase(&Form);
}

void THeadlessWindow::FocusChanged(TWinControl* Focused) {
  FocusReports.push_back(Focused != nullptr ? Focused->Name() : std::string());
}

// For acChildRemoved the report carries an empty description rather than the control's own.
void THeadlessWindow::AccessibleChanged(TControl& Control, TAccessibleChange Change) {
  AccessibleReports.push_back(
      {Control.Name(), Change,
       Change == acChildRemoved ? TAccessibleDescription{} : Control.Accessible()});
}

// Nothing here resets Presented: it grows to the union of every area presented so far.
void THeadlessWindow::Present(const TRect& Area) {
  ++PresentCount;
  Presented = UnionRect(Presented, Area);
}

std::unique_ptr<TWindowPeer> THeadlessBackend::CreateWindow(TForm& Form) {
  return std::make_unique<THeadlessWindow>(*this, Form);
}

THeadlessWindow& THeadlessBackend::Window(TForm& Form) {
  const auto it = FWindows.find(&Form);
  if (it == FWindows.end()) throw Exception("The form has no headless window");
  return *it->second;
}

// Runs only timers already due at FNow; the clock does not move here.
void THeadlessBackend::ProcessEvents() {
  RunActivations();
  RunTimersUntil(FNow);
}

// Waits real time, at most the timeout (INT_MAX ms when negative) or the earliest timer's
// remaining time, then advances the clock by the time actually waited. Example: FNow 100, a timer
// due at 130, TimeoutMs 50: wait is 30.
void THeadlessBackend::WaitForEvents(int TimeoutMs) {
  if (!FPendingActivations.empty()) {
    RunActivations();
    return;
  }
  int64_t wait = TimeoutMs < 0 ? INT_MAX : TimeoutMs;
  for (const auto& [id, t] : FTimers) wait = std::min(wait, std::max<int64_t>(t.Due - FNow, 0));
  const auto start = std::chrono::steady_clock::now();
  CheckSynchronize(static_cast<int>(wait));
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  AdvanceTime(static_cast<int>(waited.count()));
}

// Ids count up from 1 and are not reused. An interval below 1 becomes 1, so a repeating timer
// never stays due at the same time. The first tick is one interval from now.
int THeadlessBackend::StartTimer(int IntervalMs, std::function<void()> Tick) {
  const int id = FNextTimerId++;
  IntervalMs = std::max(IntervalMs, 1);
  FTimers[id] = {IntervalMs, FNow + IntervalMs,
                 std::make_shared<std::function<void()>>(std::move(Tick))};
  return id;
}

void THeadlessBackend::StopTimer(int Id) {
  FTimers.erase(Id);
}

// Each round rescans for the earliest timer due by Time, since a tick may start or stop timers; on
// a tie the lowest id wins. Due moves on before the tick runs. Example: interval 10, due 10, Time
// 35: ticks at 10, 20 and 30, Due ends at 40, FNow at 35.
void THeadlessBackend::RunTimersUntil(int64_t Time) {
  for (;;) {
    auto next = FTimers.end();
    for (auto it = FTimers.begin(); it != FTimers.end(); ++it)
      if (it->second.Due <= Time && (next == FTimers.end() || it->second.Due < next->second.Due))
        next = it;
    if (next == FTimers.end()) break;
    FNow = std::max(FNow, next->second.Due);
    next->second.Due += next->second.Interval;
    // Keep the callback alive even if the tick stops its own timer.
    const std::shared_ptr<std::function<void()>> tick = next->second.Tick;
    (*tick)();
  }
  FNow = std::max(FNow, Time);
}

void THeadlessBackend::AdvanceTime(int Milliseconds) {
  RunTimersUntil(FNow + Milliseconds);
}

// A claim already held in this process queues an activation for it and returns null. Otherwise a
// file lock that is not held also gives null.
std::unique_ptr<TInstanceClaim> THeadlessBackend::ClaimInstance(const TInstanceName& Name,
                                                                std::function<void()> OnActivate) {
  if (FClaims.count(Name.ApplicationId) != 0) {
    FPendingActivations.push_back(Name.ApplicationId);
    return nullptr;
  }
  auto lock = std::make_unique<TFileLock>(Name.LockFile);
  if (!lock->Held()) return nullptr;
  return std::make_unique<TClaim>(*this, Name.ApplicationId, std::move(lock),
                                  std::move(OnActivate));
}

void THeadlessBackend::RunActivations() {
  // Taken first: an activation may claim or release.
  std::vector<std::string> ids;
  ids.swap(FPendingActivations);
  for (const std::string& id : ids) {
    const auto it = FClaims.find(id);
    // A claim released since it was asked has nothing to bring forward.
    if (it == FClaims.end() || !it->second->Activate) continue;
    // A copy: the activation may release its own claim.
    const std::function<void()> activate = it->second->Activate;
    activate();
  }
}

// Without OnSaveDialog the dialog counts as cancelled.
bool THeadlessBackend::ExecuteSaveDialog(TSaveDialog& Dialog, TForm*) {
  ++SaveDialogCount;
  return OnSaveDialog ? OnSaveDialog(Dialog) : false;
}

// Without OnMessageBox every box is answered IDOK.
int THeadlessBackend::MessageBox(TForm* Owner, const std::string& Text, const std::string& Caption,
                                 int Flags) {
  MessageBoxes.push_back({Owner, Text, Caption, Flags});
  return OnMessageBox ? OnMessageBox(MessageBoxes.back()) : IDOK;
}

bool THeadlessBackend::OpenURL(const std::string& Url) {
  OpenedURLs.push_back(Url);
  return true;
}

// Only records the menu, its form and the position; ChooseMenuItem and CloseMenu act on them.
void THeadlessBackend::PopupMenu(TPopupMenu& Menu, TForm& Owner, TPoint ClientPos) {
  ++MenuPopupCount;
  FOpenMenu = TComponentRef<TPopupMenu>(&Menu);
  FOpenMenuForm = TComponentRef<TForm>(&Owner);
  OpenMenuPos = ClientPos;
}

void THeadlessBackend::CloseMenu() {
  FOpenMenu = {};
  FOpenMenuForm = {};
}

// Walks CaptionPath level by level from the open menu's root, matching each item's caption text. A
// missing, hidden or separator item throws, naming the path up to that step. Example: {"Edit",
// "Copy"} fails at "Edit > Copy" if Copy is hidden. An empty path or an item with sub-items is
// refused.
void THeadlessBackend::ChooseMenuItem(const std::vector<std::string>& CaptionPath) {
  TPopupMenu* menu = OpenMenu();
  if (menu == nullptr) throw Exception("No menu is open");
  TMenuItem* item = menu->Items();
  std::string path;
  for (const std::string& caption : CaptionPath) {
    path += (path.empty() ? "" : " > ") + caption;
    TMenuItem* found = nullptr;
    for (int i = 0; i < item->Count() && found == nullptr; ++i)
      if (MenuCaptionText(item->Items(i)->Caption()) == caption) found = item->Items(i);
    item = found;
    if (item == nullptr || !item->Visible() || item->IsSeparator())
      throw Exception("The open menu shows no item \"" + path + "\"");
  }
  if (item == menu->Items() || item->Count() > 0)
    throw Exception("\"" + path + "\" opens a sub-menu: it is not an item to choose");
  ClickMenuItemLater(*item);
  CloseMenu();
  // The loop's turn that follows the menu's closing.
  CheckSynchronize(0);
}

// The handler edits a copy, so Folder changes only when it answers true. The call is logged with
// the folder as given.
bool THeadlessBackend::SelectFolder(TForm* Owner, const std::string& Title, std::string& Folder) {
  SelectFolderCalls.push_back({Owner, Title, Folder});
  std::string chosen = Folder;
  if (!OnSelectFolder || !OnSelectFolder(chosen)) return false;
  Folder = chosen;
  return true;
}

bool THeadlessBackend::OpenFolder(const std::string& Path) {
  OpenedFolders.push_back(Path);
  return OpenFolderResult;
}

void THeadlessBackend::MouseMove(TForm& Form, int X, int Y, TShiftState Shift) {
  Form.WindowMouseMove(Shift, X, Y);
}
void THeadlessBackend::MouseDown(TForm& Form, int X, int Y, TMouseButton Button,
                                 TShiftState Shift) {
  Form.WindowMouseDown(Button, Shift, X, Y);
}
void THeadlessBackend::MouseUp(TForm& Form, int X, int Y, TMouseButton Button, TShiftState Shift) {
  Form.WindowMouseUp(Button, Shift, X, Y);
}
// Move, press and release at one point, with the default button and shift.
void THeadlessBackend::Click(TForm& Form, int X, int Y) {
  MouseMove(Form, X, Y);
  MouseDown(Form, X, Y);
  MouseUp(Form, X, Y);
}
void THeadlessBackend::MouseLeave(TForm& Form) {
  Form.WindowMouseLeave();
}
void THeadlessBackend::KeyDown(TForm& Form, uint16_t Key, TShiftState Shift) {
  Form.WindowKeyDown(Key, Shift);
}
void THeadlessBackend::KeyUp(TForm& Form, uint16_t Key, TShiftState Shift) {
  Form.WindowKeyUp(Key, Shift);
}
void THeadlessBackend::PressKey(TForm& Form, uint16_t Key, TShiftState Shift) {
  KeyDown(Form, Key, Shift);
  KeyUp(Form, Key, Shift);
}
void THeadlessBackend::CloseWindow(TForm& Form) {
  Form.WindowCloseRequest();
}

// The backend goes to SetBackend; the reference stays valid while it is installed there.
THeadlessBackend& InstallHeadlessBackend() {
  auto backend = std::make_unique<THeadlessBackend>();
  THeadlessBackend& result = *backend;
  SetBackend(std::move(backend));
  return result;
}
