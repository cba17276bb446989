// A headless backend and one 200 by 120 form for each test; everything is released afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/forms/Forms.h"

// Each test gets a fresh form owned by Application, which SetUp sizes to 200 by 120, and TearDown
// has Application destroy its components so nothing outlives the test.
class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application->Initialize();
    Backend = &InstallHeadlessBackend();
    Form = new TForm(Application);
    Form->SetBounds(0, 0, 200, 120);
  }
  void TearDown() override {
    Application->DestroyComponents();
    // Clears any exception handler a test installed, so it cannot catch errors in the next test.
    Application->OnException = nullptr;
  }

  THeadlessBackend* Backend = nullptr;
  TForm* Form = nullptr;
};

// Records what reaches it, by name.
template <typename Base>
class TProbe : public Base {
 public:
  // Log is held by reference, so the vector must outlive the probe.
  TProbe(TComponent* Owner, std::vector<std::string>& Log, const std::string& Name,
         TWinControl* Parent, TRect Bounds)
      : Base(Owner), FLog(Log) {
    this->SetName(Name);
    this->SetParent(Parent);
    this->SetBoundsRect(Bounds);
    // Only mouse-down passes its shift state on, e.g. control "a" pressed at 5,7 with ssDouble
    // logs "a down 5,7 double".
    this->OnMouseDown = [this](TComponent*, TMouseButton, TShiftState s, int x, int y) {
      Add("down", x, y, s);
    };
    this->OnMouseMove = [this](TComponent*, TShiftState, int x, int y) { Add("move", x, y); };
    this->OnMouseUp = [this](TComponent*, TMouseButton, TShiftState, int x, int y) {
      Add("up", x, y);
    };
    this->OnClick = [this](TComponent*) { FLog.push_back(this->Name() + " click"); };
    this->OnDblClick = [this](TComponent*) { FLog.push_back(this->Name() + " dblclick"); };
  }
  TWinControl* LastFocus = nullptr;
  int FocusChanges = 0;

 protected:
  void MouseEnter() override { FLog.push_back(this->Name() + " enter"); }
  void MouseLeave() override { FLog.push_back(this->Name() + " leave"); }
  // Keeps the latest focus target and counts every change, so a test can check both.
  void FocusChanged(TWinControl* NewFocus) override {
    LastFocus = NewFocus;
    ++FocusChanges;
  }

 private:
  // Shift defaults to empty, so move and up entries never end in " double".
  void Add(const char* What, int X, int Y, TShiftState Shift = {}) {
    FLog.push_back(this->Name() + " " + What + " " + std::to_string(X) + "," + std::to_string(Y) +
                   (Shift.Contains(ssDouble) ? " double" : ""));
  }
  std::vector<std::string>& FLog;
};

using TGraphicProbe = TProbe<TGraphicControl>;
using TWindowedProbe = TProbe<TCustomControl>;
