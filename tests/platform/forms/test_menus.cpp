// Menus: the item tree and its rules, the form opening its popup menu by the right button and
// the menu keys, choosing items, items rebuilt or freed between openings; the folder chooser and
// opening a folder as callers reach them.
#include "platform/forms/Dialogs.h"
#include "platform/forms/Menus.h"
#include "tests/support/FormsFixture.h"

using Log = std::vector<std::string>;

namespace {

TMenuItem* AddItem(TMenuItem* Parent, const std::string& Caption, Log* Clicks = nullptr) {
  auto* item = new TMenuItem(nullptr);
  item->SetCaption(Caption);
  if (Clicks != nullptr)
    item->OnClick = [Clicks, Caption](TComponent*) { Clicks->push_back(Caption); };
  Parent->Add(item);
  return item;
}

TMenuItem* AddRadio(TMenuItem* Parent, const std::string& Caption, int Group, Log* Clicks) {
  TMenuItem* item = AddItem(Parent, Caption, Clicks);
  item->SetRadioItem(true);
  item->SetGroupIndex(Group);
  return item;
}

}  // namespace

TEST(MenuItem, SubItemsBelongToTheirItem) {
  TMenuItem root(nullptr);
  TMenuItem* a = AddItem(&root, "a");
  TMenuItem* b = AddItem(&root, "b");
  TMenuItem* b1 = AddItem(b, "b1");
  EXPECT_EQ(root.Count(), 2);
  EXPECT_EQ(root.Items(1), b);
  EXPECT_EQ(b1->Parent(), b);
  EXPECT_EQ(b->Owner(), &root);
  EXPECT_EQ(root.Find("b"), b);
  EXPECT_EQ(root.Find("b1"), nullptr);  // direct sub-items only
  EXPECT_THROW(root.Items(2), ERangeError);
  EXPECT_THROW(root.Items(-1), ERangeError);
  EXPECT_THROW(b1->Add(&root), Exception);  // no cycles
  EXPECT_THROW(b->Add(b), Exception);

  // Moved to another item: it leaves the first one.
  b->Add(a);
  EXPECT_EQ(root.Count(), 1);
  EXPECT_EQ(b->Count(), 2);
  EXPECT_EQ(a->Parent(), b);

  // Freed on its own: its parent forgets it. Clear frees the rest, sub-items and all.
  const TComponentRef<TMenuItem> watch_b1(b1), watch_a(a);
  delete b1;
  EXPECT_EQ(b->Count(), 1);
  EXPECT_EQ(watch_b1.Get(), nullptr);
  root.Clear();
  EXPECT_EQ(root.Count(), 0);
  EXPECT_EQ(watch_a.Get(), nullptr);
}

// A radio item becomes checked when chosen and unchecks the radio items of its group among its
// siblings, no others; other items keep their check; a disabled item does nothing at all.
TEST(MenuItem, ClickFollowsTheRadioRuleAndSkipsDisabledItems) {
  Log clicks;
  TMenuItem root(nullptr);
  TMenuItem* a = AddRadio(&root, "a", 1, &clicks);
  TMenuItem* b = AddRadio(&root, "b", 1, &clicks);
  TMenuItem* c = AddRadio(&root, "c", 2, &clicks);
  TMenuItem* plain = AddItem(&root, "plain", &clicks);  // group 1 but no radio item
  plain->SetGroupIndex(1);
  plain->SetChecked(true);
  TMenuItem* sub = AddItem(&root, "sub");
  TMenuItem* nested = AddRadio(sub, "nested", 1, &clicks);  // another menu's group
  nested->SetChecked(true);
  a->SetChecked(true);
  c->SetChecked(true);

  b->Click();
  EXPECT_EQ(clicks, Log{"b"});
  EXPECT_FALSE(a->Checked());
  EXPECT_TRUE(b->Checked());
  EXPECT_TRUE(c->Checked());
  EXPECT_TRUE(plain->Checked());
  EXPECT_TRUE(nested->Checked());

  plain->Click();  // a plain item's check is its handler's business
  EXPECT_TRUE(plain->Checked());
  EXPECT_TRUE(b->Checked());

  a->SetEnabled(false);
  a->Click();
  EXPECT_EQ(clicks, (Log{"b", "plain"}));
  EXPECT_FALSE(a->Checked());
  EXPECT_TRUE(b->Checked());
}

TEST(MenuItem, CaptionsForAWindowSystemsAccessKeyMarker) {
  const struct {
    const char* Caption;
    const char* Gtk;
  } cases[] = {
      {"&Open", "_Open"},         {"Save &As", "Save _As"},
      {"A && B", "A & B"},        {"snake_case", "snake__case"},
      {"trailing&", "trailing&"}, {"选择文件夹", "选择文件夹"},
  };
  for (const auto& c : cases) EXPECT_EQ(MenuCaptionWithMarker(c.Caption, '_'), c.Gtk) << c.Caption;
}

// A text that is data (a device's name) becomes a caption that shows it as it is, on every
// backend: GTK's label (with its own marker), Win32's ("&&" is '&') and the headless one.
TEST(MenuItem, ACaptionOfDataShowsItsTextWithNoAccessKey) {
  for (const std::string text : {"Mic & Line", "&&", "a&b&", "snake_case & 录音", "&", ""}) {
    const std::string caption = MenuCaptionOfText(text);
    EXPECT_EQ(MenuCaptionText(caption), text) << caption;
    std::string gtk = text;  // GTK doubles its own marker, and no '_' is left single
    for (size_t i = gtk.find('_'); i != std::string::npos; i = gtk.find('_', i + 2))
      gtk.insert(i, 1, '_');
    EXPECT_EQ(MenuCaptionWithMarker(caption, '_'), gtk) << caption;
  }
  EXPECT_EQ(MenuCaptionText("&Open"), "Open");
  EXPECT_EQ(MenuCaptionText("A && B"), "A & B");
}

class MenuFormTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    Menu = new TPopupMenu(Form);
    Menu->OnPopup = [this](TComponent*) { Events.push_back("popup"); };
    AddItem(Menu->Items(), "关于", &Events);
    Form->SetPopupMenu(Menu);
  }

  TPopupMenu* Menu = nullptr;
  Log Events;
};

// A right press anywhere on the form, over a child control too, opens the form's menu at the
// pointer, once; the control still gets its press. Left clicks open nothing.
TEST_F(MenuFormTest, TheRightButtonOpensTheMenuAtThePointer) {
  auto* panel = new TWindowedProbe(Form, Events, "panel", Form, Rect(60, 10, 160, 100));
  new TGraphicProbe(Form, Events, "child", panel, Rect(10, 10, 40, 40));
  Backend->MouseMove(*Form, 75, 25);
  Events.clear();

  Backend->Click(*Form, 75, 25);
  EXPECT_EQ(Backend->MenuPopupCount, 0);

  Events.clear();
  Backend->MouseDown(*Form, 75, 25, mbRight);
  EXPECT_EQ(Events, (Log{"child down 5,5", "popup"}));
  EXPECT_EQ(Backend->OpenMenu(), Menu);
  EXPECT_EQ(Backend->OpenMenuForm(), Form);
  EXPECT_EQ(Backend->OpenMenuPos, (TPoint{75, 25}));
  Backend->MouseUp(*Form, 75, 25, mbRight);
  EXPECT_EQ(Backend->MenuPopupCount, 1);

  // On the form itself, away from the controls.
  Backend->CloseMenu();
  Backend->MouseDown(*Form, 5, 110, mbRight);
  EXPECT_EQ(Backend->OpenMenuPos, (TPoint{5, 110}));
  EXPECT_EQ(Backend->MenuPopupCount, 2);

  Events.clear();
  Backend->ChooseMenuItem({"关于"});
  EXPECT_EQ(Events, Log{"关于"});
  EXPECT_EQ(Backend->OpenMenu(), nullptr);
}

// Where the window system opens context menus on the release, the press opens nothing and the
// release opens it once; a release outside the form opens nothing.
TEST_F(MenuFormTest, OnTheReleaseWhereTheWindowSystemSaysSo) {
  Backend->MenusOpenOnRelease = true;
  auto* probe = new TGraphicProbe(Form, Events, "a", Form, Rect(10, 10, 50, 50));
  (void)probe;
  Backend->MouseMove(*Form, 20, 20);
  Events.clear();
  Backend->MouseDown(*Form, 20, 20, mbRight);
  EXPECT_EQ(Backend->MenuPopupCount, 0);
  Backend->MouseUp(*Form, 21, 22, mbRight);
  EXPECT_EQ(Events, (Log{"a down 10,10", "a up 11,12", "popup"}));
  EXPECT_EQ(Backend->MenuPopupCount, 1);
  EXPECT_EQ(Backend->OpenMenuPos, (TPoint{21, 22}));

  Backend->MouseDown(*Form, 20, 20, mbRight);
  Backend->MouseUp(*Form, 300, 20, mbRight);
  EXPECT_EQ(Backend->MenuPopupCount, 1);
}

// The menu key and Shift+F10 open the menu at the focused control's centre, or at the form's top
// left when nothing has the focus; the key is the menu's, not the control's. Other
// combinations are plain keys.
TEST_F(MenuFormTest, TheMenuKeysOpenItAtTheFocus) {
  Log keys;
  Form->OnKeyDown = [&](TComponent*, uint16_t& Key, TShiftState) {
    keys.push_back(std::to_string(Key));
  };
  Backend->PressKey(*Form, VK_APPS);
  EXPECT_EQ(Backend->MenuPopupCount, 1);
  EXPECT_EQ(Backend->OpenMenuPos, (TPoint{0, 0}));

  auto* edit = new TWindowedProbe(Form, Events, "edit", Form, Rect(20, 30, 120, 50));
  edit->SetTabStop(true);
  Form->SetActiveControl(edit);
  Backend->PressKey(*Form, VK_F10, {ssShift});
  EXPECT_EQ(Backend->MenuPopupCount, 2);
  EXPECT_EQ(Backend->OpenMenuPos, (TPoint{70, 40}));

  Form->SetActiveControl(nullptr);
  for (const TShiftState shift : {TShiftState{}, TShiftState{ssShift, ssCtrl}, TShiftState{ssAlt}})
    Backend->PressKey(*Form, VK_F10, shift);
  Backend->PressKey(*Form, VK_APPS, {ssCtrl});
  EXPECT_EQ(Backend->MenuPopupCount, 2);
  EXPECT_EQ(keys, (Log{"121", "121", "121", "93"}));

  // Without a menu the keys are plain keys.
  Form->SetPopupMenu(nullptr);
  keys.clear();
  Backend->PressKey(*Form, VK_APPS);
  Backend->MouseDown(*Form, 5, 5, mbRight);
  EXPECT_EQ(keys, Log{"93"});
  EXPECT_EQ(Backend->MenuPopupCount, 2);
}

// The headless user chooses by what the items show, as a user reads them.
TEST_F(MenuFormTest, TheHeadlessUserChoosesByTheTextShown) {
  Menu->OnPopup = [&](TComponent*) {
    Menu->Items()->Clear();
    AddItem(Menu->Items(), MenuCaptionOfText("Mic & Line"), &Events);
    AddItem(Menu->Items(), "&Open", &Events);
  };
  Backend->MouseDown(*Form, 10, 10, mbRight);
  Backend->ChooseMenuItem({"Mic & Line"});
  Backend->MouseDown(*Form, 10, 10, mbRight);
  Backend->ChooseMenuItem({"Open"});
  Backend->MouseDown(*Form, 10, 10, mbRight);
  EXPECT_THROW(Backend->ChooseMenuItem({"Mic && Line"}), Exception);
  EXPECT_EQ(Events, (Log{"Mic && Line", "&Open"}));
}

// OnPopup rebuilds the items at each opening: the last opening's items are the ones shown and
// chosen, the ones it freed are gone for good. A menu with nothing visible is not shown.
TEST_F(MenuFormTest, ItemsRebuiltInOnPopup) {
  int openings = 0;
  Menu->OnPopup = [&](TComponent*) {
    ++openings;
    Menu->Items()->Clear();
    TMenuItem* rates = AddItem(Menu->Items(), "比特率");
    for (const char* rate : {"128", "192"}) {
      TMenuItem* item = AddRadio(rates, rate, 0, &Events);
      item->SetChecked(rate == std::string(openings == 1 ? "128" : "192"));
    }
    AddItem(Menu->Items(), "-");
    AddItem(Menu->Items(), "hidden", &Events)->SetVisible(false);
  };
  Backend->MouseDown(*Form, 10, 10, mbRight);
  const TComponentRef<TMenuItem> first_build(Backend->OpenMenu()->Items()->Find("比特率"));
  Backend->MouseDown(*Form, 10, 10, mbRight);  // opened again: rebuilt
  EXPECT_EQ(first_build.Get(), nullptr);
  TMenuItem* rates = Backend->OpenMenu()->Items()->Find("比特率");
  EXPECT_TRUE(rates->Find("192")->Checked());
  Backend->ChooseMenuItem({"比特率", "128"});
  EXPECT_EQ(Events, Log{"128"});
  EXPECT_TRUE(rates->Find("128")->Checked());
  EXPECT_FALSE(rates->Find("192")->Checked());

  Backend->MouseDown(*Form, 10, 10, mbRight);
  EXPECT_THROW(Backend->ChooseMenuItem({"比特率"}), Exception);  // a sub-menu
  EXPECT_THROW(Backend->ChooseMenuItem({"hidden"}), Exception);
  EXPECT_THROW(Backend->ChooseMenuItem({"-"}), Exception);
  EXPECT_THROW(Backend->ChooseMenuItem({"比特率", "320"}), Exception);
  EXPECT_EQ(Events, Log{"128"});

  const int shown = Backend->MenuPopupCount;
  Menu->OnPopup = [&](TComponent*) { Menu->Items()->Items(0)->SetVisible(false); };
  Backend->MouseDown(*Form, 10, 10, mbRight);
  EXPECT_EQ(Backend->MenuPopupCount, shown);
}

// An item freed while its menu is open is never clicked; a freed menu is forgotten by the form
// and by the backend.
TEST_F(MenuFormTest, FreedItemsAndMenusAreForgotten) {
  Backend->MouseDown(*Form, 10, 10, mbRight);
  delete Menu->Items()->Find("关于");
  Events.clear();
  EXPECT_THROW(Backend->ChooseMenuItem({"关于"}), Exception);
  EXPECT_TRUE(Events.empty());

  delete Menu;
  EXPECT_EQ(Form->PopupMenu(), nullptr);
  EXPECT_EQ(Backend->OpenMenu(), nullptr);
  EXPECT_THROW(Backend->ChooseMenuItem({"关于"}), Exception);
  Backend->MouseDown(*Form, 10, 10, mbRight);
  Backend->PressKey(*Form, VK_APPS);
  EXPECT_EQ(Backend->MenuPopupCount, 1);

  // A handler that frees the menu it belongs to.
  Menu = new TPopupMenu(Application);
  Form->SetPopupMenu(Menu);
  AddItem(Menu->Items(), "close")->OnClick = [&](TComponent*) { delete Menu; };
  Backend->MouseDown(*Form, 10, 10, mbRight);
  Backend->ChooseMenuItem({"close"});
  EXPECT_EQ(Form->PopupMenu(), nullptr);
}

// An exception in a chosen item's handler goes to the application's error report.
TEST_F(MenuFormTest, AHandlersErrorIsReported) {
  std::string reported;
  Application->OnException = [&](TComponent*, const std::exception& E) { reported = E.what(); };
  Menu->Items()->Items(0)->OnClick = [](TComponent*) { throw Exception("No folder"); };
  Backend->PressKey(*Form, VK_APPS);
  Backend->ChooseMenuItem({"关于"});
  EXPECT_EQ(reported, "No folder");
}

// A chosen item clicks from the main loop, after the call that chose it has returned, and in
// the order the items were chosen; an item freed before the loop comes to it is not clicked.
TEST_F(MenuFormTest, AChosenItemClicksFromTheLoopOnlyWhileItLives) {
  TMenuItem* first = Menu->Items()->Items(0);
  TMenuItem* second = AddItem(Menu->Items(), "second", &Events);
  TMenuItem* freed = AddItem(Menu->Items(), "freed", &Events);
  ClickMenuItemLater(*second);
  ClickMenuItemLater(*freed);
  ClickMenuItemLater(*first);
  EXPECT_TRUE(Events.empty());
  delete freed;
  Application->ProcessMessages();
  EXPECT_EQ(Events, (Log{"second", "关于"}));
  Application->ProcessMessages();
  EXPECT_EQ(Events.size(), 2u);
}

TEST_F(FormsTest, SelectDirectoryAndOpenFolderReachTheBackend) {
  Screen->SetActiveForm(Form);
  std::string folder = "/music";
  EXPECT_FALSE(SelectDirectory("选择文件夹", folder));  // cancelled: unchanged
  EXPECT_EQ(folder, "/music");
  Backend->OnSelectFolder = [](std::string& Folder) {
    Folder += "/录音";
    return true;
  };
  auto* other = new TForm(Application);
  EXPECT_TRUE(SelectDirectory("选择文件夹", folder, other));
  EXPECT_EQ(folder, "/music/录音");
  ASSERT_EQ(Backend->SelectFolderCalls.size(), 2u);
  EXPECT_EQ(Backend->SelectFolderCalls[0].Owner, Form);
  EXPECT_EQ(Backend->SelectFolderCalls[1].Owner, other);
  EXPECT_EQ(Backend->SelectFolderCalls[1].Title, "选择文件夹");
  EXPECT_EQ(Backend->SelectFolderCalls[1].Folder, "/music");

  EXPECT_TRUE(OpenFolder("/music/录音"));
  Backend->OpenFolderResult = false;
  EXPECT_FALSE(OpenFolder("/gone"));
  EXPECT_EQ(Backend->OpenedFolders, (Log{"/music/录音", "/gone"}));
}
