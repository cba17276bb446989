// The application object: its message loop, timers, synchronised calls, error report, form
// life cycle, dialogs and the screen.
#include <atomic>
#include <thread>

#include "platform/forms/Dialogs.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/rtl/Synchronize.h"
#include "tests/support/FormsFixture.h"

TEST_F(FormsTest, TimersTickOnTheBackendClock) {
  auto* timer = new TTimer(Form);
  timer->SetInterval(400);
  std::vector<int64_t> ticks;
  timer->OnTimer = [&](TComponent* Sender) {
    EXPECT_EQ(Sender, timer);
    ticks.push_back(Backend->Now());
  };
  Backend->AdvanceTime(399);
  EXPECT_TRUE(ticks.empty());
  Backend->AdvanceTime(1001);
  // Advancing 1400 ms in total passes 400, 800 and 1200, so three ticks are stamped with backend
  // time.
  EXPECT_EQ(ticks, (std::vector<int64_t>{400, 800, 1200}));

  timer->SetEnabled(false);
  Backend->AdvanceTime(1000);
  EXPECT_EQ(ticks.size(), 3u);
  timer->SetEnabled(true);  // starts a full interval from now
  Backend->AdvanceTime(399);
  EXPECT_EQ(ticks.size(), 3u);
  Backend->AdvanceTime(1);
  EXPECT_EQ(ticks.size(), 4u);

  timer->SetInterval(0);  // a zero interval stops it
  EXPECT_EQ(Backend->TimerCount(), 0);
  timer->SetInterval(100);
  // The timer is deleted after being given a new interval, and its backend timer must still be
  // gone afterwards.
  delete timer;
  EXPECT_EQ(Backend->TimerCount(), 0);
}

TEST_F(FormsTest, ATimerMayStopOrDeleteItselfInItsTick) {
  auto* timer = new TTimer(Form);
  timer->SetInterval(10);
  int ticks = 0;
  timer->OnTimer = [&](TComponent*) {
    ++ticks;
    // Deleting itself inside its tick must stop later ticks. After 100 ms only one tick has run
    // and no backend timer remains.
    delete timer;
  };
  Backend->AdvanceTime(100);
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(Backend->TimerCount(), 0);
}

TEST_F(FormsTest, ErrorsInHandlersGoToTheApplicationsReport) {
  Application->SetTitle("Recorder");
  auto* timer = new TTimer(Form);
  timer->SetInterval(10);
  timer->OnTimer = [](TComponent*) { throw Exception("Component is Busy"); };
  Backend->AdvanceTime(10);
  Form->OnClick = [](TComponent*) { throw Exception("Input is not assigned."); };
  Backend->Click(*Form, 5, 5);
  ASSERT_EQ(Backend->MessageBoxes.size(), 2u);
  // The report adds a final period when the text has none and leaves one that is already there.
  EXPECT_EQ(Backend->MessageBoxes[0].Text, "Component is Busy.");
  EXPECT_EQ(Backend->MessageBoxes[0].Caption, "Recorder");
  EXPECT_EQ(Backend->MessageBoxes[0].Flags, MB_OK | MB_ICONSTOP);
  EXPECT_EQ(Backend->MessageBoxes[1].Text, "Input is not assigned.");

  std::string seen;
  Application->OnException = [&](TComponent*, const std::exception& E) { seen = E.what(); };
  Backend->Click(*Form, 5, 5);
  // An OnException handler takes the place of the message box, so no third box appears.
  EXPECT_EQ(seen, "Input is not assigned.");
  EXPECT_EQ(Backend->MessageBoxes.size(), 2u);
}

TEST_F(FormsTest, ProcessMessagesServesSynchronisedCalls) {
  std::atomic<bool> done{false};
  int ran_on_main = 0;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) Synchronize([&] { ran_on_main += IsMainThread() ? 1 : 0; });
    done = true;
    WakeMainThread();
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done && std::chrono::steady_clock::now() < deadline) Application->ProcessMessages();
  worker.join();
  EXPECT_EQ(ran_on_main, 3);
}

TEST_F(FormsTest, RunShowsTheMainFormAndEndsWhenItCloses) {
  TForm* main = nullptr;
  Application->CreateForm(main);
  ASSERT_EQ(Application->MainForm(), main);
  int closes = 0;
  // The first two close requests are refused. The timer requests a close every 20 ms, and the
  // third is allowed, which ends Run.
  main->OnCloseQuery = [&](TComponent*, bool& CanClose) { CanClose = ++closes >= 3; };
  auto* timer = new TTimer(main);
  timer->SetInterval(20);
  timer->OnTimer = [&](TComponent*) { main->Close(); };
  std::thread worker([] { Synchronize([] {}); });  // served by the loop meanwhile
  Application->Run();                              // the clock moves by the time the loop waits
  worker.join();
  EXPECT_EQ(closes, 3);
  EXPECT_TRUE(Backend->Window(*main).Visible);
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(FormsTest, CreationAndClosingOfSecondaryForms) {
  struct TProbeForm : TForm {
    explicit TProbeForm(TComponent* Owner) : TForm(Owner) {
      OnCreate = [this](TComponent*) { Created = true; };
    }
    bool Created = false;
  };
  TProbeForm* first = nullptr;
  TProbeForm* second = nullptr;
  // The fixture's Form was not made by CreateForm, so first becomes the main form.
  Application->CreateForm(first);  // Form from the fixture was not made by CreateForm
  Application->CreateForm(second);
  EXPECT_TRUE(first->Created);
  EXPECT_EQ(Application->MainForm(), static_cast<TForm*>(first));

  second->Show();
  EXPECT_EQ(Screen->ActiveForm(), second);
  second->SetCaption("Second");
  EXPECT_EQ(Backend->Window(*second).Caption, "Second");
  Backend->CloseWindow(*second);  // caHide for a secondary form
  EXPECT_FALSE(second->Visible());
  EXPECT_FALSE(Application->Terminated());
  second->OnClose = [](TComponent*, TCloseAction& Action) { Action = caFree; };
  second->Close();
  const int forms = Screen->FormCount();
  // caFree does not delete the form at once. The form disappears from Screen only when messages
  // are next processed.
  Application->ProcessMessages();
  EXPECT_EQ(Screen->FormCount(), forms - 1);

  // Closing the main form terminates the application, unlike closing a secondary form.
  Backend->CloseWindow(*first);
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(FormsTest, SaveDialogAnswers) {
  auto* dialog = new TSaveDialog(Form);
  dialog->SetDefaultExt("mp3");
  EXPECT_FALSE(dialog->Execute());  // no answer: cancelled
  struct Case {
    std::string chosen, result;
  } cases[] = {{"/tmp/take", "/tmp/take.mp3"},
               {"/tmp/take.wav", "/tmp/take.wav"},
               {"/tmp/a.b/take", "/tmp/a.b/take.mp3"}};
  for (const Case& c : cases) {
    Backend->OnSaveDialog = [&](TSaveDialog& D) {
      D.SetFileName(c.chosen);
      return true;
    };
    EXPECT_TRUE(dialog->Execute());
    // The default extension is added only when the file part has none. In /tmp/a.b/take, the dot
    // belongs to a directory, so .mp3 is still appended.
    EXPECT_EQ(dialog->FileName(), c.result);
  }
  // The count includes the first, unanswered Execute, plus the three answered ones.
  EXPECT_EQ(Backend->SaveDialogCount, 4);

  // The | character alternates names and pattern lists, and ; separates patterns within one list.
  const std::vector<TFilterEntry> filter = ParseFilter("MP3 (*.mp3)|*.mp3;*.MP3|All|*.*");
  ASSERT_EQ(filter.size(), 2u);
  EXPECT_EQ(filter[0].Name, "MP3 (*.mp3)");
  EXPECT_EQ(filter[0].Patterns, (std::vector<std::string>{"*.mp3", "*.MP3"}));
  EXPECT_EQ(filter[1].Patterns, std::vector<std::string>{"*.*"});
}

TEST_F(FormsTest, MessageBoxesUrlsAndTheScreen) {
  Backend->OnMessageBox = [](const TMessageBoxCall& Call) {
    return Call.Flags & MB_YESNO ? IDNO : IDOK;
  };
  Form->Show();
  EXPECT_EQ(Application->MessageBox("Save?", "Question", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(Backend->MessageBoxes.back().Owner, Form);
  Application->SetTitle("Quorvin专业MP3录制软件");
  ShowMessage("Done");
  EXPECT_EQ(Backend->MessageBoxes.back().Caption, "Quorvin专业MP3录制软件");
  EXPECT_EQ(Backend->MessageBoxes.back().Flags, MB_OK);

  EXPECT_EQ(MessageBox(Form, "Initialization failure!", "Error", MB_ICONERROR), IDOK);
  EXPECT_EQ(Backend->MessageBoxes.back().Owner, Form);
  EXPECT_EQ(Backend->MessageBoxes.back().Flags, MB_ICONERROR);

  EXPECT_TRUE(OpenURL("https://example.org/"));
  EXPECT_EQ(Backend->OpenedURLs, std::vector<std::string>{"https://example.org/"});

  Backend->SetScreenSize({1024, 768});
  EXPECT_EQ(Screen->Width(), 1024);
  EXPECT_EQ(Screen->Height(), 768);
  Application->ProcessMessages();
  const int paints = Backend->Window(*Form).PresentCount;
  Form->SetBounds(30, 40, 200, 120);
  // The Rect holds left, top, right and bottom, so width 200 and height 120 at (30, 40) give right
  // 230 and bottom 160.
  EXPECT_EQ(Backend->Window(*Form).Bounds, Rect(30, 40, 230, 160));
  Application->ProcessMessages();
  EXPECT_EQ(Backend->Window(*Form).PresentCount, paints);  // moving repaints nothing
  auto* child = new TPanel(Form);
  child->SetParent(Form);
  child->SetBounds(5, 6, 10, 10);
  // The child is at (5, 6) inside the form at (30, 40), so client point (1, 1) maps to (30+5+1,
  // 40+6+1) = (36, 47). ScreenToClient reverses this.
  EXPECT_EQ(child->ClientToScreen({1, 1}), (TPoint{36, 47}));
  EXPECT_EQ(child->ScreenToClient({36, 47}), (TPoint{1, 1}));
}
