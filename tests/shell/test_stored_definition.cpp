// The stored definition and the loader that builds forms from it, on the headless backend.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/classes/FormText.h"
#include "platform/classes/NameSpace.h"
#include "platform/classes/Streaming.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ExtCtrls.h"
#include "shell/StoredDefinition.h"

namespace {

// Forms one and two levels below the plain form. Each read of a definition that sets Mark adds
// an entry to the log, so the log counts the reads; the creation handler notes whether the
// definition's panel was already there.
class TLevelOneForm : public TForm {
 public:
  TLevelOneForm(TComponent* AOwner, std::string_view Text, bool Read = true) : TForm(AOwner) {
    TNameSpaceWriteHold hold;
    if (Read) InitFormFromDefinition(*this, Text);
  }
  int Mark() const { return 0; }
  void SetMark(int Value) { Log.push_back("read " + std::to_string(Value)); }
  void FormCreate(TComponent*) { Log.push_back(Panel1 != nullptr ? "create, panel" : "create"); }

  TPanel* Panel1 = nullptr;
  std::vector<std::string> Log;
};

class TLevelTwoForm : public TLevelOneForm {
 public:
  using TLevelOneForm::TLevelOneForm;
};

// Not registered: the loader finds no level to read.
class TUnregisteredForm : public TForm {
 public:
  TUnregisteredForm(TComponent* AOwner, std::string_view Text) : TForm(AOwner) {
    InitFormFromDefinition(*this, Text);
  }
};

const TClassRegistration<TLevelOneForm, TForm> LevelOneClass(
    "TLevelOneForm", [](TClassBuilder<TLevelOneForm>& c) {
      c.Integer("Mark", &TLevelOneForm::Mark, &TLevelOneForm::SetMark).NoDefault();
      c.Field("Panel1", &TLevelOneForm::Panel1);
      c.Handler("FormCreate", &TLevelOneForm::FormCreate);
    });
const TClassRegistration<TLevelTwoForm, TLevelOneForm> LevelTwoClass("TLevelTwoForm");

std::string Definition(const std::string& Class, bool OldCreateOrder = false,
                       const std::string& Extra = "") {
  return ObjectTextToBinary("object Form1: " + Class + "\n  Mark = 7\n  OldCreateOrder = " +
                            (OldCreateOrder ? "True" : "False") + "\n  OnCreate = FormCreate\n" +
                            Extra + "  object Panel1: TPanel\n    Left = 4\n  end\nend\n");
}

class StoredDefinitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application->Initialize();
    Backend = &InstallHeadlessBackend();
  }
  void TearDown() override { Application->DestroyComponents(); }

  // Nothing the loader takes is left held: the loading batch is closed and another thread can
  // take the name-space lock.
  static void ExpectLoaderReleased() {
    EXPECT_FALSE(GlobalLoadingOpen());
    std::atomic<bool> taken{false};
    std::thread([&] {
      if (!GlobalNameSpace().TryBeginWrite()) return;
      GlobalNameSpace().EndWrite();
      taken = true;
    }).join();
    EXPECT_TRUE(taken);
  }
  static void ExpectNothingHeld(TForm& Form) {
    EXPECT_FALSE(Form.FormState().Contains(fsCreating));
    ExpectLoaderReleased();
  }

  THeadlessBackend* Backend = nullptr;
};

TEST(DescrambleDefinition, XorsEachByteWithTheKeyByteOfItsPlaceModuloEight) {
  std::string text(17, '\0');
  DescrambleDefinition(text);
  for (size_t i = 0; i < text.size(); ++i)
    EXPECT_EQ(static_cast<uint8_t>(text[i]), ScrambleKey[i % 8]) << "byte " << i;
  EXPECT_EQ(text[0], text[8]);
  EXPECT_EQ(static_cast<uint8_t>(text[7]), ScrambleKey[7]);

  std::string empty;
  DescrambleDefinition(empty);
  EXPECT_TRUE(empty.empty());

  const std::string plain = "TPF0 any bytes \x01\xff";
  std::string twice = plain;
  DescrambleDefinition(twice);
  EXPECT_NE(twice, plain);
  DescrambleDefinition(twice);
  EXPECT_EQ(twice, plain);
}

// The build scrambles with the unit's key: after the unit's initialisation the definition is a
// component stream of the main window, while the stored bytes stay scrambled.
TEST(DescrambleDefinition, TheUnitTurnsTheStoredDefinitionIntoAStreamAndKeepsTheStoredBytes) {
  const std::string stored(StoredMainFormDefinition());
  InitializeStoredDefinition();
  InitializeStoredDefinition();  // runs once
  ASSERT_GT(MainFormDefinition.size(), 4u);
  EXPECT_EQ(MainFormDefinition.substr(0, 4), "TPF0");
  EXPECT_NE(MainFormDefinition.find("TMainForm"), std::string::npos);
  EXPECT_EQ(std::string(StoredMainFormDefinition()), stored);
  std::string again = stored;
  DescrambleDefinition(again);
  EXPECT_EQ(again, MainFormDefinition);
}

// What the application's form creation does: construct, then AfterConstruction.
template <typename T>
T* Create(TComponent* Owner, const std::string& Text) {
  T* form = new T(Owner, Text);
  form->AfterConstruction();
  return form;
}

TEST_F(StoredDefinitionTest, AFormIsReadOnceAndItsCreationHandlerRunsAfterTheRead) {
  for (const bool oldCreateOrder : {false, true}) {
    SCOPED_TRACE(oldCreateOrder ? "old create order" : "creation after construction");
    auto* form = Create<TLevelOneForm>(Application, Definition("TLevelOneForm", oldCreateOrder));
    EXPECT_EQ(form->Log, (std::vector<std::string>{"read 7", "create, panel"}));
    EXPECT_EQ(form->Panel1->Left(), 4);
    ExpectNothingHeld(*form);
    EXPECT_TRUE(Backend->MessageBoxes.empty());
    delete form;
  }
}

// Every level between the instance's class and the root ancestor reads the same text into the
// same instance; reading again finds the components read before instead of making new ones.
TEST_F(StoredDefinitionTest, AClassTwoLevelsDownIsReadTwiceIntoTheSameInstance) {
  const TClassInfo* plainForm = FindClassInfo(std::type_index(typeid(TForm)));
  auto* form = new TLevelTwoForm(Application, "", /*Read=*/false);
  EXPECT_TRUE(InitComponentFromText(form, plainForm, Definition("TLevelTwoForm")));
  EXPECT_EQ(form->Log, (std::vector<std::string>{"read 7", "read 7"}));
  int panels = 0;
  for (int i = 0; i < form->ComponentCount(); ++i)
    panels += dynamic_cast<TPanel*>(form->Components(i)) != nullptr;
  EXPECT_EQ(panels, 1);
  ExpectLoaderReleased();

  // The walk stops at the root ancestor: from TLevelOneForm up, only TLevelTwoForm's level.
  form->Log.clear();
  EXPECT_TRUE(InitComponentFromText(form, FindClassInfo(std::type_index(typeid(TLevelOneForm))),
                                    Definition("TLevelTwoForm")));
  EXPECT_EQ(form->Log.size(), 1u);
  // A root ancestor at the instance's own class leaves nothing to read.
  EXPECT_FALSE(InitComponentFromText(form, FindClassInfo(std::type_index(typeid(TLevelTwoForm))),
                                     Definition("TLevelTwoForm")));
  delete form;
}

TEST_F(StoredDefinitionTest, NothingIsReadForAPlainFormOrWhileDesigning) {
  TComponent designer(nullptr);
  designer.SetDesigning(true);
  auto* designed = Create<TLevelOneForm>(&designer, Definition("TLevelOneForm"));
  EXPECT_TRUE(designed->ComponentState().Contains(csDesigning));
  EXPECT_TRUE(designed->Log.empty());
  EXPECT_EQ(designed->Panel1, nullptr);

  TForm plain(Application);
  InitFormFromDefinition(plain, Definition("TLevelOneForm"));
  EXPECT_EQ(plain.ComponentCount(), 0);
  EXPECT_TRUE(Backend->MessageBoxes.empty());
}

TEST_F(StoredDefinitionTest, AFormWithNoLevelToReadSaysInitializationFailureAndGoesOn) {
  auto* form = Create<TUnregisteredForm>(Application, Definition("TUnregisteredForm"));
  ASSERT_EQ(Backend->MessageBoxes.size(), 1u);
  const TMessageBoxCall& box = Backend->MessageBoxes[0];
  EXPECT_EQ(box.Text, "Initialization failure!");
  EXPECT_EQ(box.Caption, "Error");
  EXPECT_EQ(box.Flags, MB_OK | MB_ICONERROR);
  EXPECT_EQ(box.Owner, form);
  EXPECT_EQ(form->ComponentCount(), 0);
  ExpectNothingHeld(*form);
}

// A definition that cannot be read ends the construction with a read error that names what
// failed; nothing the loader took stays held and no component is left half-loaded.
TEST_F(StoredDefinitionTest, AMalformedDefinitionEndsConstructionWithAClearReadError) {
  const std::string good = Definition("TLevelOneForm");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"unknown property", Definition("TLevelOneForm", false, "  Colour = 5\n")},
      {"cut short", good.substr(0, good.size() / 2)},
      {"not a stream", "plain text"},
      {"unknown class", ObjectTextToBinary("object Form1: TLevelOneForm\n  object X: TNoSuchClass\n"
                                           "  end\nend\n")},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    try {
      Create<TLevelOneForm>(Application, text);
      ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
      EXPECT_FALSE(std::string(e.what()).empty());
      if (name == "unknown property") {
        EXPECT_NE(std::string(e.what()).find("Colour"), std::string::npos) << e.what();
      }
    }
    ExpectLoaderReleased();
    EXPECT_EQ(Screen->FormCount(), 0);
  }
}

}  // namespace
