// What the skinned controls tell assistive technology, and the changes they report to the form's
// window, on the headless backend (which records the reports).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlsFixture.h"
#include "controls/ALProgressBar.h"
#include "controls/JXButtonF.h"
#include "controls/slider.h"
#include "platform/forms/Buttons.h"
#include "platform/forms/StdCtrls.h"

namespace {

class AccessibilityTest : public ControlsTest {
 protected:
  // The control is owned and parented by the form, so it is drawn on the form and freed with it.
  // Its Name is what Reports filters on.
  template <typename T>
  T* Make(const std::string& Name, const std::string& Caption, const std::string& Hint) {
    auto* c = new T(Form);
    c->SetName(Name);
    c->SetParent(Form);
    c->SetCaption(Caption);
    c->SetHint(Hint);
    return c;
  }
  // This is the headless backend's record of the form's window, which holds the reports the
  // controls send.
  THeadlessWindow& Window() { return Backend->Window(*Form); }
  // The reports of Control since the test last cleared them.
  std::vector<THeadlessWindow::TAccessibleReport> Reports(const std::string& Control) {
    std::vector<THeadlessWindow::TAccessibleReport> r;
    for (const auto& report : Window().AccessibleReports)
      if (report.Control == Control) r.push_back(report);
    return r;
  }
};

// The accessible name is the caption, or the hint when the caption is empty, as for Pictured,
// Volume and Level. The description is always the hint, and only push buttons offer the single
// action "click".
TEST_F(AccessibilityTest, ControlsDescribeTheirRoleNameAndValue) {
  auto* record = Make<TJXButton>("Record", "录音", "开始录音 (Ctrl+R)");
  auto* pictured = Make<TJXButton>("Pictured", "", "打开厂商网站");
  auto* stop = Make<TdxButton>("Stop", "停止录音", "");
  auto* slider = Make<TSlider>("Volume", "", "调节音量");
  auto* bar = Make<TALProgressBar>("Level", "", "输入电平");
  auto* readout = Make<TLabel>("Readout", "00:01", "");
  slider->SetMaxValue(255);
  slider->SetIncrement(16);
  slider->SetValue(40);
  bar->SetPosition(30);

  struct TCase {
    TControl* Control;
    TAccessibleRole Role;
    std::string Name;
  };
  for (const TCase& c : std::vector<TCase>{{record, arPushButton, "录音"},
                                           {pictured, arPushButton, "打开厂商网站"},
                                           {stop, arPushButton, "停止录音"},
                                           {slider, arSlider, "调节音量"},
                                           {bar, arLevelBar, "输入电平"},
                                           {readout, arLabel, "00:01"},
                                           {slider->Thumb(), arNone, ""}}) {
    SCOPED_TRACE(c.Control->Name());
    // The slider's thumb describes itself with role arNone and an empty name.
    const TAccessibleDescription d = c.Control->Accessible();
    EXPECT_EQ(d.Role, c.Role) << AccessibleRoleName(d.Role);
    EXPECT_EQ(d.Name, c.Name);
    EXPECT_EQ(d.Description, c.Control->Hint());
    EXPECT_EQ(d.Actions, c.Role == arPushButton ? std::vector<std::string>{"click"}
                                                : std::vector<std::string>{});
  }
  const TAccessibleDescription s = slider->Accessible();
  EXPECT_TRUE(s.HasValue && s.ValueSettable);
  // The slider reports Increment as Step, and 0 as its minimum although no minimum was set.
  EXPECT_EQ(std::vector<double>({s.Value, s.Min, s.Max, s.Step}),
            std::vector<double>({40, 0, 255, 16}));
  const TAccessibleDescription b = bar->Accessible();
  EXPECT_TRUE(b.HasValue);
  EXPECT_FALSE(b.ValueSettable);
  // The bar was given no maximum, so 100 is its default; its value can be read but not set.
  EXPECT_EQ(std::vector<double>({b.Value, b.Min, b.Max}), std::vector<double>({30, 0, 100}));
  EXPECT_TRUE(readout->Accessible().LiveText);
}

// The click action does what a click does, and nothing while the button is not enabled.
TEST_F(AccessibilityTest, TheClickActionClicksAnEnabledButtonOnly) {
  auto* jx = Make<TJXButton>("Jx", "录音", "");
  auto* dx = Make<TdxButton>("Dx", "停止", "");
  for (TCustomControl* button : std::vector<TCustomControl*>{jx, dx}) {
    SCOPED_TRACE(button->Name());
    int clicks = 0;
    button->OnClick = [&](TComponent*) { ++clicks; };
    // Index 0 is the click; index 1 is past the single action and is refused without clicking.
    EXPECT_TRUE(button->DoAccessibleAction(0));
    EXPECT_FALSE(button->DoAccessibleAction(1));
    EXPECT_EQ(clicks, 1);
    button->SetEnabled(false);
    EXPECT_FALSE(button->Accessible().States.Contains(asEnabled));
    EXPECT_FALSE(button->DoAccessibleAction(0));
    EXPECT_EQ(clicks, 1);
  }
  jx->SetEnabled(true);
  // SetDisabled is a switch separate from SetEnabled: with Enabled true it still removes asEnabled
  // and blocks the action.
  jx->SetDisabled(true);
  EXPECT_FALSE(jx->Accessible().States.Contains(asEnabled));
  EXPECT_FALSE(jx->DoAccessibleAction(0));
}

// A value set through assistive technology is rounded and clamped, moves the thumb and is
// delivered as the user's change.
TEST_F(AccessibilityTest, TheSlidersValueIsSetAsTheUsersChange) {
  auto* slider = Make<TSlider>("Volume", "", "");
  slider->SetMaxValue(255);
  int changes = 0;
  slider->OnChange = [&](TComponent*) { ++changes; };
  const int rest = slider->Thumb()->Left();
  // 127.6 rounds to 128, -5 clamps to 0, and 1e9 clamps to 255, the maximum set above.
  for (const auto& [set, expected] :
       std::vector<std::pair<double, int>>{{127.6, 128}, {-5, 0}, {1e9, 255}}) {
    SCOPED_TRACE(set);
    EXPECT_TRUE(slider->SetAccessibleValue(set));
    EXPECT_EQ(slider->Value(), expected);
  }
  // Each of the three sets counts as a change, including those that were clamped.
  EXPECT_EQ(changes, 3);
  // The thumb's resting Left is read before any change; at 255 of 255 the thumb must lie further
  // right.
  EXPECT_GT(slider->Thumb()->Left(), rest);
  slider->SetEnabled(false);
  // A disabled slider refuses the value and keeps 255.
  EXPECT_FALSE(slider->SetAccessibleValue(3));
  EXPECT_EQ(slider->Value(), 255);
}

// Changes reach the form's window: a caption (the label's text), the states (enabled, pressed),
// a value, the focus, a child coming and going.
TEST_F(AccessibilityTest, ChangesAreReportedToTheWindow) {
  auto* readout = Make<TLabel>("Readout", "", "");
  auto* button = Make<TJXButton>("Record", "录音", "");
  auto* bar = Make<TALProgressBar>("Level", "", "");
  // Clearing here drops the reports made while the controls were created.
  Window().AccessibleReports.clear();

  readout->SetCaption("00:02");
  ASSERT_EQ(Reports("Readout").size(), 1u);
  EXPECT_EQ(Reports("Readout")[0].Change, acName);
  EXPECT_EQ(Reports("Readout")[0].Description.Name, "00:02");
  readout->SetCaption("00:02");  // no change, no report
  EXPECT_EQ(Reports("Readout").size(), 1u);

  // The press is two pixels in from the button's corner, in form coordinates, so it lands on the
  // button.
  Backend->MouseDown(*Form, button->Left() + 2, button->Top() + 2);
  ASSERT_FALSE(Reports("Record").empty());
  EXPECT_EQ(Reports("Record").back().Change, acStates);
  EXPECT_TRUE(Reports("Record").back().Description.States.Contains(asPressed));
  Backend->MouseUp(*Form, button->Left() + 2, button->Top() + 2);
  EXPECT_FALSE(Reports("Record").back().Description.States.Contains(asPressed));
  // Disabling sends a new states report without asEnabled, which becomes the latest report.
  button->SetEnabled(false);
  EXPECT_FALSE(Reports("Record").back().Description.States.Contains(asEnabled));

  bar->SetPosition(42);
  ASSERT_FALSE(Reports("Level").empty());
  EXPECT_EQ(Reports("Level").back().Change, acValue);
  EXPECT_EQ(Reports("Level").back().Description.Value, 42);

  button->SetEnabled(true);
  // Focus changes are kept in their own list, which is cleared so that only this SetFocus counts.
  Window().FocusReports.clear();
  button->SetFocus();
  EXPECT_EQ(Window().FocusReports, std::vector<std::string>{"Record"});
  EXPECT_TRUE(button->Accessible().States.Contains(asFocused));

  Window().AccessibleReports.clear();
  // Deleting a control reports its removal once, under its name.
  delete bar;
  ASSERT_EQ(Reports("Level").size(), 1u);
  EXPECT_EQ(Reports("Level")[0].Change, acChildRemoved);
  // Making a control on the form reports it as added.
  auto* added = Make<TdxButton>("Added", "", "");
  ASSERT_FALSE(Reports("Added").empty());
  EXPECT_EQ(Reports("Added")[0].Change, acChildAdded);
  (void)added;
}

}  // namespace
