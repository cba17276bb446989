// The gradient panel as the title strip of a borderless window on the GTK backend: a real drag
// on the strip moves the window live, and the form follows where it went. Real pointer input
// through XTest; the window's place read back from the X server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/panelmovegradient.h"
#include "platform/backend/gtk/GtkBackend.h"
#include "platform/forms/Forms.h"
#include "tests/support/Pump.h"
#include "tests/support/Services.h"
#include "tests/support/XDisplay.h"

namespace {

class PanelWindowMoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_SERVICE(HaveDisplay(), NoDisplayReason);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    Application->Initialize();
    Backend = &InstallGtkBackend();
    X = std::make_unique<TXDisplay>();
    ASSERT_TRUE(X->Ok());
    Form = new TForm(Application);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(40, 50, 200, 120);
    Strip = new TKPanelMvGrad(Form);
    Strip->SetParent(Form);
    Strip->SetBounds(0, 0, 200, 20);
    Strip->SetMoveWho(mwParent);
    Strip->OnMouseDown = [this](TComponent*, TMouseButton, TShiftState, int, int) { ++Presses; };
  }
  void TearDown() override { Application->DestroyComponents(); }

  unsigned long Xid() { return Backend->NativeWindow(*Form); }

  // The window's place on the screen as the X server has it, and the form's, are both Want.
  bool WindowAndFormAt(TPoint Want) {
    int x = 0, y = 0;
    return X->ScreenPosition(Xid(), x, y) && x == Want.X && y == Want.Y && Form->Left() == Want.X &&
           Form->Top() == Want.Y;
  }

  TGtkBackend* Backend = nullptr;
  std::unique_ptr<TXDisplay> X;
  TForm* Form = nullptr;
  TKPanelMvGrad* Strip = nullptr;
  int Presses = 0;
};

TEST_F(PanelWindowMoveTest, DraggingTheStripMovesTheWindowLive) {
  Form->Show();
  ASSERT_TRUE(PumpUntil([&] { return X->Viewable(Xid()); }));
  TPoint start;
  ASSERT_TRUE(X->ScreenPosition(Xid(), start.X, start.Y));
  ASSERT_TRUE(PumpUntil([&] { return WindowAndFormAt(start); }));

  X->MovePointer(Xid(), 30, 10);
  X->PressLeft();
  ASSERT_TRUE(PumpUntil([&] { return Presses == 1; }));
  // The window follows while the button is still held, step by step.
  const TPoint pointer{start.X + 30, start.Y + 10};
  X->MovePointerOnScreen(pointer.X + 25, pointer.Y + 15);
  EXPECT_TRUE(PumpUntil([&] {
    return WindowAndFormAt({start.X + 25, start.Y + 15});
  })) << Form->Left()
      << "," << Form->Top();
  X->MovePointerOnScreen(pointer.X + 60, pointer.Y + 35);
  EXPECT_TRUE(PumpUntil([&] {
    return WindowAndFormAt({start.X + 60, start.Y + 35});
  })) << Form->Left()
      << "," << Form->Top();
  X->ReleaseLeft();

  // The move has ended: the pointer moves alone, and the next press reaches the strip again
  // (a press and release in one place then moves nothing).
  const TPoint end{start.X + 60, start.Y + 35};
  X->MovePointerOnScreen(end.X + 100, end.Y + 50);
  X->MovePointer(Xid(), 50, 5);
  X->ClickLeft();
  ASSERT_TRUE(PumpUntil([&] { return Presses == 2; }));
  EXPECT_TRUE(WindowAndFormAt(end)) << Form->Left() << "," << Form->Top();
  EXPECT_TRUE(Form->Visible());
}

}  // namespace
