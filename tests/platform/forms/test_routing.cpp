// How the form routes the mouse, the keys and the focus to its controls.
#include "platform/forms/Buttons.h"
#include "platform/forms/ExtCtrls.h"
#include "tests/support/FormsFixture.h"

using Log = std::vector<std::string>;

// Each step moves the mouse to one point and lists only the crossings that move causes. When the
// mouse goes onto the graphic child, the windowed panel counts as left. When the mouse comes back
// to the panel's own area, the panel is entered again.
TEST_F(FormsTest, EnterAndLeaveOncePerCrossing) {
  Log log;
  auto* a = new TGraphicProbe(Form, log, "a", Form, Rect(10, 10, 50, 50));
  auto* panel = new TWindowedProbe(Form, log, "panel", Form, Rect(60, 10, 160, 100));
  // The child's bounds are in panel coordinates, so on the form it covers 70..100 x 20..50. That
  // puts 75,25 inside it and 150,90 outside it but still on the panel.
  new TGraphicProbe(Form, log, "child", panel, Rect(10, 10, 40, 40));
  (void)a;
  // A step is a point to move to and the log entries expected from that one move.
  struct Step {
    int x, y;
    Log expected;
  } steps[] = {
      {20, 20, {"a enter"}},
      {30, 30, {}},  // moving within a control crosses nothing
      {55, 30, {"a leave"}},
      {65, 15, {"panel enter"}},
      {75, 25, {"panel leave", "child enter"}},
      {80, 30, {}},
      {150, 90, {"child leave", "panel enter"}},
      {250, 90, {"panel leave"}},  // off the window
      {20, 20, {"a enter"}},
  };
  // The log is cleared before each move, so each expectation covers one move only.
  for (const Step& s : steps) {
    log.clear();
    Backend->MouseMove(*Form, s.x, s.y);
    // Move entries are dropped so that only the order of enters and leaves is compared. The match
    // needs the spaces around "move".
    std::erase_if(log, [](const std::string& e) { return e.find(" move ") != std::string::npos; });
    EXPECT_EQ(log, s.expected) << "at " << s.x << "," << s.y;
  }
  log.clear();
  // When the mouse leaves the window, the control last entered (a) gets a leave.
  Backend->MouseLeave(*Form);
  EXPECT_EQ(log, Log{"a leave"});
}

// Control coordinates in the log are local to the control. For example, form point 120,30 over a
// at 10,10 logs "a move 110,20".
TEST_F(FormsTest, CaptureKeepsMovesAndReleaseWithThePressedControl) {
  Log log;
  new TGraphicProbe(Form, log, "a", Form, Rect(10, 10, 50, 50));
  new TGraphicProbe(Form, log, "b", Form, Rect(100, 10, 150, 50));
  // The move comes before the press so that a is entered before the log is cleared.
  Backend->MouseMove(*Form, 20, 20);
  Backend->MouseDown(*Form, 20, 20);
  EXPECT_TRUE(Backend->Window(*Form).Captured);
  log.clear();
  // While a holds the capture, b is never entered. a hears its own leave and every move, in its
  // own coordinates.
  Backend->MouseMove(*Form, 120, 30);   // over b
  Backend->MouseMove(*Form, 30, 30);    // back over a
  Backend->MouseMove(*Form, 300, -20);  // outside the window
  // The release outside a ends the capture and gives no click. Form point 300,-20 is local
  // 290,-30.
  Backend->MouseUp(*Form, 300, -20);
  // Crossings of other controls go unheard while a holds the mouse; released outside: no click.
  EXPECT_EQ(log, (Log{"a leave", "a move 110,20", "a enter", "a move 20,20", "a leave",
                      "a move 290,-30", "a up 290,-30"}));
  EXPECT_FALSE(Backend->Window(*Form).Captured);

  log.clear();
  // b starts at 100,10, so the press at 120,30 is local 20,20.
  Backend->MouseMove(*Form, 120, 30);
  Backend->MouseDown(*Form, 120, 30);
  // The release lands 1 pixel off but still inside b. The click is logged before the up.
  Backend->MouseUp(*Form, 121, 31);
  EXPECT_EQ(log, (Log{"b enter", "b move 20,20", "b down 20,20", "b click", "b up 21,21"}));

  // A right press does not capture.
  log.clear();
  // A right press takes no capture. The next move therefore leaves b and enters a, and the release
  // goes to a with no click.
  Backend->MouseDown(*Form, 120, 30, mbRight);
  Backend->MouseMove(*Form, 20, 20);
  Backend->MouseUp(*Form, 20, 20, mbRight);
  EXPECT_EQ(log, (Log{"b down 20,20", "b leave", "a enter", "a move 10,10", "a up 10,10"}));
}

// a keeps its default style. b's style is replaced by a set without double clicks, so a double
// press reaches b as a plain down.
TEST_F(FormsTest, DoubleClickOnlyForControlsThatAskForIt) {
  Log log;
  auto* a = new TGraphicProbe(Form, log, "a", Form, Rect(10, 10, 50, 50));
  auto* b = new TGraphicProbe(Form, log, "b", Form, Rect(100, 10, 150, 50));
  // This style set leaves out the double-click flag, so b gets no dblclick event and its down
  // carries no "double".
  b->SetControlStyle({csCaptureMouse, csClickEvents});
  (void)a;
  Backend->MouseDown(*Form, 20, 20, mbLeft, {ssDouble});
  Backend->MouseUp(*Form, 20, 20);
  Backend->MouseDown(*Form, 120, 20, mbLeft, {ssDouble});
  // Enter entries are dropped, because presses arrive without a move first. The leave that the
  // move to b causes stays in the log.
  std::erase_if(log, [](const std::string& e) { return e.find("enter") != std::string::npos; });
  EXPECT_EQ(log, (Log{"a dblclick", "a down 10,10 double", "a click", "a up 10,10", "a leave",
                      "b down 20,10"}));
}

// The button covers 10..49 x 10..29. That makes 49,29 its last pixel inside and 50,20 already
// outside.
TEST_F(FormsTest, SpeedButtonClicksOnlyWhenReleasedInside) {
  auto* button = new TSpeedButton(Form);
  button->SetParent(Form);
  button->SetBounds(10, 10, 40, 20);
  Log log;
  button->OnClick = [&](TComponent*) { log.push_back("click"); };
  button->OnMouseUp = [&](TComponent*, TMouseButton, TShiftState, int, int) {
    log.push_back("up");
  };
  struct Case {
    std::vector<TPoint> path;  // press at the first point, release at the last
    Log expected;
  } cases[] = {
      {{{20, 20}, {25, 22}}, {"up", "click"}},
      {{{20, 20}, {80, 20}}, {"up"}},
      {{{20, 20}, {80, 20}, {49, 29}}, {"up", "click"}},
      {{{20, 20}, {50, 20}}, {"up"}},  // the right edge is outside
  };
  // In each case the state must follow the pointer: down while over the button, up once off it.
  // The click comes only if the release is inside.
  for (const Case& c : cases) {
    log.clear();
    // The first point is visited by a move, then pressed. The loop below visits it again.
    Backend->MouseMove(*Form, c.path.front().X, c.path.front().Y);
    Backend->MouseDown(*Form, c.path.front().X, c.path.front().Y);
    EXPECT_EQ(button->State(), bsDown);
    for (TPoint p : c.path) {
      Backend->MouseMove(*Form, p.X, p.Y);
      // Contains treats the right and bottom edges as outside, like the button's hit test.
      EXPECT_EQ(button->State(), button->BoundsRect().Contains(p) ? bsDown : bsUp);
    }
    Backend->MouseUp(*Form, c.path.back().X, c.path.back().Y);
    EXPECT_EQ(log, c.expected);
    EXPECT_EQ(button->State(), bsUp);
  }
  log.clear();
  // A right press and release give the mouse-up event but never a click.
  Backend->MouseDown(*Form, 20, 20, mbRight);
  Backend->MouseUp(*Form, 20, 20, mbRight);
  EXPECT_EQ(log, Log{"up"});
}

// parent covers the form at 0..100. graphic sits at 10..30 and windowed at 50..90 x 10..50. inner
// is at 0..20 within windowed, which is 50..70 x 10..30 on the form.
TEST_F(FormsTest, DisabledControlsGetNoInput) {
  Log log;
  auto* parent = new TWindowedProbe(Form, log, "parent", Form, Rect(0, 0, 100, 100));
  auto* graphic = new TGraphicProbe(Form, log, "graphic", parent, Rect(10, 10, 30, 30));
  auto* windowed = new TWindowedProbe(Form, log, "windowed", parent, Rect(50, 10, 90, 50));
  auto* inner = new TGraphicProbe(Form, log, "inner", windowed, Rect(0, 0, 20, 20));
  graphic->SetEnabled(false);
  windowed->SetEnabled(false);
  (void)inner;
  // The disabled graphic control is passed over, and the parent gets the whole click in its own
  // coordinates.
  Backend->Click(*Form, 15, 15);  // through the disabled graphic control to its parent
  // Over the disabled windowed control, neither it nor its enabled child inner gets anything. The
  // move onto it is what gives the parent its leave.
  Backend->Click(*Form, 55, 15);  // the disabled windowed control swallows it
  // A point inside windowed but outside inner is swallowed too.
  Backend->Click(*Form, 80, 40);
  EXPECT_EQ(log, (Log{"parent enter", "parent move 15,15", "parent down 15,15", "parent click",
                      "parent up 15,15", "parent leave"}));
  // Focusing a disabled control throws instead of being ignored.
  EXPECT_THROW(windowed->SetFocus(), EInvalidOperation);

  // Disabling the control that holds the capture ends the capture.
  windowed->SetEnabled(true);
  log.clear();
  // Form point 80,40 is local 30,30 in windowed, which takes the capture.
  Backend->MouseDown(*Form, 80, 40);
  windowed->SetEnabled(false);
  EXPECT_EQ(Form->CaptureControl(), nullptr);
  // After the capture has ended, the release reaches nobody.
  Backend->MouseUp(*Form, 80, 40);
  EXPECT_EQ(log, (Log{"windowed enter", "windowed down 30,30"}));
}

namespace {

// Reports dlgcWantArrows so that arrow keys come to it rather than to the form's navigation.
class TArrowTaker : public TWindowedProbe {
 public:
  using TWindowedProbe::TWindowedProbe;
  int DialogCode() const override { return dlgcWantArrows; }
  Log Keys;

 protected:
  // VK_LEFT is set to 0 before the base handler runs, so the OnKeyDown event sees 0 and not the
  // arrow.
  void KeyDown(uint16_t& Key, TShiftState Shift) override {
    if (Key == VK_LEFT) Key = 0;  // consumed before the event
    TWindowedProbe::KeyDown(Key, Shift);
  }
};

}  // namespace

TEST_F(FormsTest, FocusChangeReachesEveryControlOfTheForm) {
  Log log;
  auto* panel = new TWindowedProbe(Form, log, "panel", Form, Rect(0, 0, 100, 100));
  auto* graphic = new TGraphicProbe(Form, log, "graphic", panel, Rect(0, 0, 10, 10));
  auto* first = new TArrowTaker(Form, log, "first", panel, Rect(20, 20, 40, 40));
  auto* second = new TWindowedProbe(Form, log, "second", Form, Rect(120, 0, 150, 30));
  auto* hidden = new TWindowedProbe(Form, log, "hidden", Form, Rect(160, 0, 190, 30));
  for (TWinControl* w : {static_cast<TWinControl*>(first), static_cast<TWinControl*>(second),
                         static_cast<TWinControl*>(hidden)})
    w->SetTabStop(true);
  hidden->SetVisible(false);
  for (auto* c : {static_cast<TWinControl*>(first), static_cast<TWinControl*>(second)}) {
    // c is captured by value so that each handler names its own control after the loop has moved
    // on.
    c->OnEnter = [&log, c](TComponent*) { log.push_back(c->Name() + " onenter"); };
    c->OnExit = [&log, c](TComponent*) { log.push_back(c->Name() + " onexit"); };
  }

  first->SetFocus();
  EXPECT_TRUE(first->Focused());
  // Moving the focus runs the old control's exit before the new control's enter.
  second->SetFocus();
  EXPECT_EQ(log, (Log{"first onenter", "first onexit", "second onenter"}));
  // Two focus moves mean two notices to every control of the form. That includes the graphic one,
  // the container and the hidden one.
  EXPECT_EQ(panel->FocusChanges, 2);
  EXPECT_EQ(graphic->FocusChanges, 2);
  EXPECT_EQ(first->FocusChanges, 2);
  EXPECT_EQ(hidden->FocusChanges, 2);  // hidden controls hear of it too
  // The notice carries the newly focused control.
  EXPECT_EQ(graphic->LastFocus, second);

  // Tab goes round the focusable tab stops, skipping the hidden one.
  Backend->PressKey(*Form, VK_TAB);
  // From second, Tab wraps to first and passes over the hidden tab stop. Shift+Tab goes back.
  EXPECT_EQ(Form->ActiveControl(), first);
  Backend->PressKey(*Form, VK_TAB, {ssShift});
  EXPECT_EQ(Form->ActiveControl(), second);

  // Keys go to the focused control; a consumed key reaches the event as 0.
  first->SetFocus();
  first->OnKeyDown = [&](TComponent*, uint16_t& Key, TShiftState) {
    first->Keys.push_back(std::to_string(Key));
  };
  // VK_LEFT is consumed by TArrowTaker and reaches its event as 0. VK_HOME passes unchanged.
  Backend->KeyDown(*Form, VK_LEFT);
  Backend->KeyDown(*Form, VK_HOME);
  EXPECT_EQ(first->Keys, (Log{"0", std::to_string(VK_HOME)}));
  // A control that does not want the arrows loses them to the form's navigation.
  second->SetFocus();
  int second_keys = 0;
  second->OnKeyDown = [&](TComponent*, uint16_t&, TShiftState) { ++second_keys; };
  // second does not want arrows, so VK_RIGHT moves the focus away and second's OnKeyDown never
  // runs.
  Backend->KeyDown(*Form, VK_RIGHT);
  EXPECT_EQ(second_keys, 0);
  EXPECT_NE(Form->ActiveControl(), second);

  // Hiding the focused control takes the focus away and tells everyone.
  const int before = graphic->FocusChanges;
  // This hides whichever control the arrow moved the focus to. Afterwards nothing is focused, and
  // every control gets one more notice, carrying nullptr.
  Form->ActiveControl()->SetVisible(false);
  EXPECT_EQ(Form->ActiveControl(), nullptr);
  EXPECT_EQ(graphic->FocusChanges, before + 1);
  EXPECT_EQ(graphic->LastFocus, nullptr);
}

// a is focused and under the mouse, and its child b holds the capture. b's local 0..10 is form
// 10..20, so the press at 12,12 lands on b.
TEST_F(FormsTest, DeletingControlsUnderTheMouseOrWithFocusIsSafe) {
  Log log;
  auto* a = new TWindowedProbe(Form, log, "a", Form, Rect(10, 10, 50, 50));
  new TGraphicProbe(Form, log, "b", a, Rect(0, 0, 10, 10));
  a->SetFocus();
  Backend->MouseMove(*Form, 12, 12);
  Backend->MouseDown(*Form, 12, 12);
  // Deleting a must clear every form pointer to a or b. Otherwise the later release and move would
  // reach freed objects.
  delete a;  // takes its child along
  EXPECT_EQ(Form->ActiveControl(), nullptr);
  EXPECT_EQ(Form->CaptureControl(), nullptr);
  EXPECT_EQ(Form->MouseControl(), nullptr);
  Backend->MouseUp(*Form, 12, 12);
  Backend->MouseMove(*Form, 20, 20);
  // Both probes were owned by the form, and deleting them removed them from its components.
  EXPECT_EQ(Form->ComponentCount(), 0);
}

TEST_F(FormsTest, PushButtonClicksByMouseAndKey) {
  auto* button = new TdxButton(Form);
  button->SetParent(Form);
  button->SetBounds(10, 10, 75, 25);
  int clicks = 0;
  button->OnClick = [&](TComponent*) { ++clicks; };
  // A full click inside gives one OnClick.
  Backend->Click(*Form, 20, 20);
  EXPECT_EQ(clicks, 1);
  Backend->MouseDown(*Form, 20, 20);
  EXPECT_TRUE(button->Pressed());
  // Dragging off the button while pressed clears Pressed, and a release out there gives no click.
  Backend->MouseMove(*Form, 150, 20);
  EXPECT_FALSE(button->Pressed());
  Backend->MouseUp(*Form, 150, 20);
  EXPECT_EQ(clicks, 1);
  button->SetFocus();
  // Space on the focused button clicks it like the mouse does.
  Backend->PressKey(*Form, VK_SPACE);
  EXPECT_EQ(clicks, 2);
  button->SetEnabled(false);
  // A disabled button ignores a click.
  Backend->Click(*Form, 20, 20);
  EXPECT_EQ(clicks, 2);
}

TEST_F(FormsTest, CursorFollowsTheControlUnderTheMouse) {
  // Index 14000 is registered with a cursor loaded from a resource. The expected size and hot spot
  // below are that image's.
  Screen->SetCursors(14000, LoadCursorResource("AD_HAND"));
  auto* panel = new TPanel(Form);
  panel->SetParent(Form);
  panel->SetBounds(0, 0, 100, 100);
  panel->SetCursor(14000);
  auto* inner = new TSpeedButton(Form);
  inner->SetParent(panel);
  // inner keeps crDefault, so over it the shown cursor is the panel's 14000.
  inner->SetBounds(10, 10, 20, 20);  // crDefault: takes its parent's cursor
  auto* pointer = new TSpeedButton(Form);
  pointer->SetParent(Form);
  pointer->SetBounds(150, 10, 20, 20);
  pointer->SetCursor(crHandPoint);

  Backend->MouseMove(*Form, 15, 15);
  const TCursorShape& shown = Backend->Window(*Form).Cursor;
  ASSERT_TRUE(shown.Image);
  EXPECT_EQ(shown.Image->Image.Width, 32);
  EXPECT_EQ(shown.Image->HotX, 6);
  EXPECT_EQ(shown.Image->HotY, 0);
  Backend->MouseMove(*Form, 155, 15);
  // crHandPoint maps to the named "pointer" shape, which has no image of its own.
  EXPECT_EQ(Backend->Window(*Form).Cursor.Name, "pointer");
  EXPECT_FALSE(Backend->Window(*Form).Cursor.Image);
  // 190,110 lies over the form alone, which has the default cursor.
  Backend->MouseMove(*Form, 190, 110);
  EXPECT_EQ(Backend->Window(*Form).Cursor.Name, "default");
  // Asking for an index that was never registered gives the default shape.
  EXPECT_EQ(Screen->Cursors(12345).Name, "default");
}

namespace {

// Deletes itself from the handler named in When.
class TSelfDeleting : public TGraphicControl {
 public:
  // Each handler calls Maybe with its own event name, so only the event named in When deletes the
  // control.
  TSelfDeleting(TComponent* Owner, TWinControl* Parent, const std::string& When, bool& Deleted)
      : TGraphicControl(Owner), FWhen(When), FDeleted(Deleted) {
    SetParent(Parent);
    SetBounds(10, 10, 40, 40);
    OnClick = [this](TComponent*) { Maybe("click"); };
    OnDblClick = [this](TComponent*) { Maybe("dblclick"); };
    OnMouseDown = [this](TComponent*, TMouseButton, TShiftState, int, int) { Maybe("down"); };
  }
  // The flag is set through a reference, so the test can still read it after the object is gone.
  ~TSelfDeleting() override { FDeleted = true; }

 protected:
  void MouseEnter() override { Maybe("enter"); }
  void MouseLeave() override { Maybe("leave"); }

 private:
  void Maybe(const char* Event) {
    // After delete this, Maybe returns at once, and no member is read.
    if (FWhen == Event) delete this;
  }
  std::string FWhen;
  bool& FDeleted;
};

}  // namespace

TEST_F(FormsTest, AControlMayDeleteItselfInItsOwnHandlers) {
  // Each case drives the mouse over the control; the handler named deletes it and nothing
  // reaches it afterwards (AddressSanitizer reports any use after the deletion).
  for (const std::string when : {"enter", "down", "dblclick", "click", "leave"}) {
    bool deleted = false;
    new TSelfDeleting(Form, Form, when, deleted);
    Backend->MouseMove(*Form, 20, 20);
    // One double press raises both dblclick and down. The release then gives the click, and the
    // move away gives the leave.
    Backend->MouseDown(*Form, 20, 20, mbLeft, {ssDouble});
    Backend->MouseUp(*Form, 20, 20);
    Backend->MouseMove(*Form, 150, 100);
    EXPECT_TRUE(deleted) << when;
    // With the control gone, the mouse must end up on the form, and no capture may be left
    // pointing at the freed control.
    EXPECT_EQ(Form->MouseControl(), Form) << when;
    EXPECT_EQ(Form->CaptureControl(), nullptr) << when;
    // Work queued during the case runs now, before the next control is created at the same place.
    Application->ProcessMessages();
  }
}

TEST_F(FormsTest, AButtonDisabledByItsClickStillGetsTheRelease) {
  Log log;
  auto* a = new TGraphicProbe(Form, log, "a", Form, Rect(10, 10, 50, 50));
  // The click handler disables a. The release that follows must still reach a, after the click.
  a->OnClick = [&](TComponent*) {
    log.push_back("click");
    a->SetEnabled(false);
  };
  Backend->Click(*Form, 20, 20);
  EXPECT_EQ(log, (Log{"a enter", "a move 10,10", "a down 10,10", "click", "a up 10,10"}));
}

// Tab follows TabOrder, not the order of creation or of the places; a disabled control, a
// control in a disabled parent and one without TabStop are passed over. Every move of the focus
// reaches the window (for the accessibility services) and the screen's event.
TEST_F(FormsTest, TabFollowsTabOrderPastDisabledControlsAndEachMoveIsReported) {
  // c, a and b share the panel but are created and placed in an order unlike their TabOrder. d
  // sits on the form. off has no TabStop.
  Log log;
  auto* panel = new TWindowedProbe(Form, log, "panel", Form, Rect(0, 0, 200, 60));
  auto* c = new TWindowedProbe(Form, log, "c", panel, Rect(0, 0, 10, 10));
  auto* a = new TWindowedProbe(Form, log, "a", panel, Rect(100, 30, 110, 40));
  auto* b = new TWindowedProbe(Form, log, "b", panel, Rect(50, 0, 60, 10));
  auto* d = new TWindowedProbe(Form, log, "d", Form, Rect(0, 70, 10, 80));
  auto* off = new TWindowedProbe(Form, log, "off", Form, Rect(20, 70, 30, 80));
  for (TWinControl* w : {static_cast<TWinControl*>(a), static_cast<TWinControl*>(b),
                         static_cast<TWinControl*>(c), static_cast<TWinControl*>(d)})
    w->SetTabStop(true);
  // Within the panel, the tab order is a, b, c. d, on the form, comes after the whole panel.
  a->SetTabOrder(0);
  b->SetTabOrder(1);
  c->SetTabOrder(2);
  Form->Show();
  THeadlessWindow& window = Backend->Window(*Form);
  int screen_events = 0;
  Screen->OnActiveControlChange = [&](TComponent* Sender) {
    EXPECT_EQ(Sender, Form);
    ++screen_events;
  };

  // Presses Tab Count times and records the name of the focused control after each press. An empty
  // name means no control is focused.
  auto tabs = [&](int Count, TShiftState Shift) {
    Log seen;
    for (int i = 0; i < Count; ++i) {
      Backend->PressKey(*Form, VK_TAB, Shift);
      seen.push_back(Form->ActiveControl() != nullptr ? Form->ActiveControl()->Name() : "");
    }
    return seen;
  };
  // Forward, Tab wraps from d to a. Backward from a, it goes to d and then to c.
  EXPECT_EQ(tabs(5, {}), (Log{"a", "b", "c", "d", "a"}));
  EXPECT_EQ(tabs(2, {ssShift}), (Log{"d", "c"}));
  // Each of the seven moves is reported to the window once, and raised once through the screen's
  // event.
  EXPECT_EQ(window.FocusReports, (Log{"a", "b", "c", "d", "a", "d", "c"}));
  EXPECT_EQ(screen_events, 7);

  b->SetEnabled(false);
  // From c, Tab goes to d, then to a and then to c, passing over the disabled b.
  EXPECT_EQ(tabs(3, {}), (Log{"d", "a", "c"}));
  b->SetEnabled(true);
  panel->SetEnabled(false);  // takes its children with it
  // With the panel disabled, its children are passed over too. d is the only stop left, so Tab
  // stays on d.
  EXPECT_EQ(tabs(2, {}), (Log{"d", "d"}));
  // off is never focused, yet it hears every focus change, as many as the window was told of.
  EXPECT_EQ(off->FocusChanges, static_cast<int>(window.FocusReports.size()));
  // The handler captures locals by reference, so it is cleared before they go out of scope.
  Screen->OnActiveControlChange = nullptr;
}

// With KeyPreview the form's OnKeyDown has each key first: a key it consumes goes neither to
// the focused control nor to the navigation; the others go on as before.
TEST_F(FormsTest, KeyPreviewGivesTheFormTheKeysFirst) {
  // Without KeyPreview, the form's OnKeyDown never runs. The focused control gets even Ctrl+Tab,
  // and the focus stays where it was.
  Log log;
  auto* first = new TArrowTaker(Form, log, "first", Form, Rect(0, 0, 10, 10));
  auto* second = new TWindowedProbe(Form, log, "second", Form, Rect(20, 0, 30, 10));
  first->SetTabStop(true);
  second->SetTabStop(true);
  first->OnKeyDown = [&](TComponent*, uint16_t& Key, TShiftState) {
    log.push_back("first " + std::to_string(Key));
  };
  Form->OnKeyDown = [&](TComponent*, uint16_t& Key, TShiftState Shift) {
    log.push_back("form " + std::to_string(Key));
    // Ctrl keys are consumed by setting Key to 0. All other keys pass on.
    if (Shift.Contains(ssCtrl)) Key = 0;
  };
  first->SetFocus();
  Backend->KeyDown(*Form, 'R', {ssCtrl});
  Backend->KeyDown(*Form, VK_TAB, {ssCtrl});
  EXPECT_EQ(log, (Log{"first " + std::to_string('R'), "first " + std::to_string(VK_TAB)}));
  EXPECT_EQ(Form->ActiveControl(), first);

  log.clear();
  Form->SetKeyPreview(true);
  // The form consumes Ctrl+R, so first never sees it. VK_HOME goes through the form and then to
  // first.
  Backend->KeyDown(*Form, 'R', {ssCtrl});
  Backend->KeyDown(*Form, VK_HOME);
  EXPECT_EQ(log, (Log{"form " + std::to_string('R'), "form " + std::to_string(VK_HOME),
                      "first " + std::to_string(VK_HOME)}));
  log.clear();
  // first does not log Tab, because the navigation takes it once the form has passed it on.
  Backend->KeyDown(*Form, VK_TAB);  // previewed, not consumed: the focus moves on
  EXPECT_EQ(log, (Log{"form " + std::to_string(VK_TAB)}));
  EXPECT_EQ(Form->ActiveControl(), second);
  // Without a focused control the form gets each key once.
  Form->SetActiveControl(nullptr);
  log.clear();
  Backend->KeyDown(*Form, 'Q', {ssCtrl});
  EXPECT_EQ(log, (Log{"form " + std::to_string('Q')}));
}

// The hint at a point is the one of the topmost control there, or of its nearest parent with
// one; a hint shows only with ShowHint, and an empty one is no hint.
TEST_F(FormsTest, TheHintAtAPointIsTheNearestShownOne) {
  // The panel covers 0..150 x 0..100. Of its children, only hinted has both a hint and ShowHint.
  // quiet has no ShowHint, and empty has an empty hint.
  Log log;
  auto* panel = new TWindowedProbe(Form, log, "panel", Form, Rect(0, 0, 150, 100));
  auto* hinted = new TGraphicProbe(Form, log, "hinted", panel, Rect(10, 10, 40, 40));
  new TWindowedProbe(Form, log, "plain", panel, Rect(50, 10, 80, 40));
  auto* quiet = new TGraphicProbe(Form, log, "quiet", panel, Rect(90, 10, 120, 40));
  auto* empty = new TWindowedProbe(Form, log, "empty", panel, Rect(10, 50, 40, 80));
  panel->SetHint("panel hint");
  panel->SetShowHint(true);
  hinted->SetHint("own hint");
  hinted->SetShowHint(true);
  quiet->SetHint("not shown");
  empty->SetShowHint(true);
  // 170,20 is on the form beyond the panel, and the form has no hint yet. -1,20 is off the form.
  const struct {
    TPoint At;
    TControl* Expected;
  } cases[] = {
      {{20, 20}, hinted}, {{60, 20}, panel},    {{100, 20}, panel},
      {{20, 60}, panel},  {{170, 20}, nullptr}, {{-1, 20}, nullptr},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Form->HintControlAt(c.At), c.Expected) << c.At.X << "," << c.At.Y;
  // Without the panel's ShowHint, plain falls back to nothing. hinted still shows its own hint.
  panel->SetShowHint(false);
  EXPECT_EQ(Form->HintControlAt({60, 20}), nullptr);
  EXPECT_EQ(Form->HintControlAt({20, 20}), hinted);
  // Now the form itself is the nearest parent with a shown hint.
  Form->SetHint("form hint");
  Form->SetShowHint(true);
  EXPECT_EQ(Form->HintControlAt({60, 20}), Form);
}
