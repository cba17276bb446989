// Forms read from their stored text: controls, properties, bound handlers, and the way back.
#include <string>
#include <vector>

#include "platform/classes/FormText.h"
#include "platform/classes/Published.h"
#include "platform/classes/Streaming.h"
#include "platform/forms/Buttons.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ExtCtrls.h"
#include "tests/support/FormsFixture.h"

namespace {

// Test form whose registered fields the reader fills by component name and whose handlers the
// stored text binds by handler name. Each handler appends a line to Log so tests can tell which
// event reached which sender, and FormCloseQuery refuses every close so CloseQuery shows that the
// binding took effect.
class TRecorderTestForm : public TForm {
 public:
  explicit TRecorderTestForm(TComponent* AOwner) : TForm(AOwner) {}

  // Fields start as nullptr so a test can tell whether the reader bound each one (ASSERT_NE
  // below).
  TPanel* Panel1 = nullptr;
  TPanel* Panel2 = nullptr;
  TSpeedButton* SpeedButton1 = nullptr;
  TdxButton* Button1 = nullptr;
  TTimer* Timer1 = nullptr;
  TSaveDialog* SaveDialog1 = nullptr;
  // Handler calls appear in the order they ran; tests clear it between steps.
  std::vector<std::string> Log;

  void Button1Click(TComponent* Sender) { Log.push_back("click " + Sender->Name()); }
  void Timer1Timer(TComponent* Sender) { Log.push_back("tick " + Sender->Name()); }
  // X and Y are relative to the control that was pressed. A press at form point (21, 30) on
  // SpeedButton1 lands at (10, 10) inside Panel1, which sits at (8, 16), so it logs "3,4".
  void SpeedButton1MouseDown(TComponent* Sender, TMouseButton, TShiftState, int X, int Y) {
    Log.push_back("down " + Sender->Name() + " " + std::to_string(X) + "," + std::to_string(Y));
  }
  // Setting CanClose to false makes the form's CloseQuery return false, which the first test
  // checks.
  void FormCloseQuery(TComponent*, bool& CanClose) { CanClose = false; }
};

// A control with a picture, as image controls hold one.
class TPictureBox : public TGraphicControl {
 public:
  explicit TPictureBox(TComponent* AOwner) : TGraphicControl(AOwner) {}
  // Returns the member by reference, so the registered "Picture" object and its sub-property
  // Picture.Data read and write this box's own picture.
  TPicture& Picture() { return FPicture; }

 private:
  TPicture FPicture;
};

// The strings here are the names the stream uses. An object name in the text is matched to a
// field, and an event value is matched to a handler. A value with no entry here, such as OnClick =
// NoSuchHandler, becomes a read error.
const TClassRegistration<TRecorderTestForm, TForm> TestFormClass(
    "TRecorderTestForm", [](TClassBuilder<TRecorderTestForm>& c) {
      c.Field("Panel1", &TRecorderTestForm::Panel1);
      c.Field("Panel2", &TRecorderTestForm::Panel2);
      c.Field("SpeedButton1", &TRecorderTestForm::SpeedButton1);
      c.Field("Button1", &TRecorderTestForm::Button1);
      c.Field("Timer1", &TRecorderTestForm::Timer1);
      c.Field("SaveDialog1", &TRecorderTestForm::SaveDialog1);
      c.Handler("Button1Click", &TRecorderTestForm::Button1Click);
      c.Handler("Timer1Timer", &TRecorderTestForm::Timer1Timer);
      c.Handler("SpeedButton1MouseDown", &TRecorderTestForm::SpeedButton1MouseDown);
      c.Handler("FormCloseQuery", &TRecorderTestForm::FormCloseQuery);
    });

// Registering Picture as an object lets the stream address it as "Picture.Data".
const TClassRegistration<TPictureBox, TGraphicControl> PictureBoxClass(
    "TPictureBox",
    [](TClassBuilder<TPictureBox>& c) { c.Object("Picture", &TPictureBox::Picture); });

// Nesting with object/end sets each control's parent. Panel2 gives no Color and takes the form's
// through ParentColor. SpeedButton1 gives no Font, so it takes Panel1's. Cursor 14000 is a plain
// number rather than a named cursor. The 250 ms interval yields four ticks per second.
const char* const TestFormText = R"(object RecorderForm: TRecorderTestForm
  Left = 10
  Top = 20
  Caption = 'Recorder'
  ClientWidth = 240
  ClientHeight = 160
  Color = clSilver
  Font.Color = clNavy
  Font.Style = [fsBold]
  OnCloseQuery = FormCloseQuery
  object Panel1: TPanel
    Left = 8
    Top = 16
    Width = 200
    Height = 100
    Color = clYellow
    BevelInner = bvLowered
    BevelWidth = 2
    Cursor = crHandPoint
    Font.Color = clRed
    Font.Style = [fsItalic, fsUnderline]
    TabOrder = 0
    object SpeedButton1: TSpeedButton
      Left = 10
      Top = 10
      Width = 23
      Height = 22
      Caption = 'Go'
      Flat = True
      Cursor = 14000
      OnMouseDown = SpeedButton1MouseDown
    end
    object Button1: TdxButton
      Left = 60
      Top = 50
      Width = 75
      Height = 25
      Caption = 'Record'
      TabOrder = 0
      OnClick = Button1Click
    end
  end
  object Panel2: TPanel
    Left = 8
    Top = 120
    Width = 50
    Height = 30
    ParentColor = True
    TabOrder = 1
  end
  object Timer1: TTimer
    Interval = 250
    OnTimer = Timer1Timer
  end
  object SaveDialog1: TSaveDialog
    DefaultExt = 'mp3'
    Filter = 'MP3 files (*.mp3)|*.mp3'
    Options = [ofOverwritePrompt, ofHideReadOnly, ofEnableSizing]
    Title = 'Save as'
  end
end
)";

class FormStreamingTest : public FormsTest {
 protected:
  // The stream is read into an instance that already exists, so the fields of this very object get
  // filled. The form is owned by Application.
  TRecorderTestForm* Load(const std::string& Data) {
    auto* form = new TRecorderTestForm(Application);
    ReadComponentStream(Data, form);
    return form;
  }
};

TEST_F(FormStreamingTest, TextFormBuildsTheControlTree) {
  // ObjectTextToBinary turns the text form into the binary stream that ReadComponentStream reads.
  TRecorderTestForm* f = Load(ObjectTextToBinary(TestFormText));
  ASSERT_NE(f->Panel1, nullptr);
  ASSERT_NE(f->SpeedButton1, nullptr);
  ASSERT_NE(f->Button1, nullptr);
  ASSERT_NE(f->Timer1, nullptr);
  ASSERT_NE(f->SaveDialog1, nullptr);
  EXPECT_EQ(f->Name(), "RecorderForm");

  // Parents and stacking order follow the text; every component belongs to the form.
  ASSERT_EQ(f->ControlCount(), 2);
  EXPECT_EQ(f->Controls(0), f->Panel1);
  EXPECT_EQ(f->Controls(1), f->Panel2);
  ASSERT_EQ(f->Panel1->ControlCount(), 2);
  EXPECT_EQ(f->Panel1->Controls(0), f->SpeedButton1);
  EXPECT_EQ(f->Panel1->Controls(1), f->Button1);
  for (TComponent* c :
       std::vector<TComponent*>{f->Panel1, f->SpeedButton1, f->Button1, f->Timer1, f->SaveDialog1})
    EXPECT_EQ(c->Owner(), f) << c->Name();

  EXPECT_EQ(f->Left(), 10);
  EXPECT_EQ(f->ClientWidth(), 240);
  EXPECT_EQ(f->ClientHeight(), 160);
  EXPECT_EQ(f->Caption(), "Recorder");
  // The framebuffer width matches the ClientWidth read from the stream.
  EXPECT_EQ(f->Framebuffer().Width(), 240);
  EXPECT_EQ(f->Font().Color(), clNavy);
  EXPECT_EQ(f->Font().Style(), TFontStyles{fsBold});
  EXPECT_TRUE(f->OnCloseQuery);
  // False only because OnCloseQuery is bound to FormCloseQuery.
  EXPECT_FALSE(f->CloseQuery());

  // Left, Top, Width and Height give (8, 16, 8+200, 16+100).
  EXPECT_EQ(f->Panel1->BoundsRect(), Rect(8, 16, 208, 116));
  EXPECT_EQ(f->Panel1->Color(), clYellow);
  EXPECT_EQ(f->Panel1->BevelInner(), bvLowered);
  EXPECT_EQ(f->Panel1->BevelOuter(), bvRaised);  // default kept
  EXPECT_EQ(f->Panel1->BevelWidth(), 2);
  EXPECT_EQ(f->Panel1->Cursor(), crHandPoint);
  // Panel1 sets Font properties of its own, so it no longer takes its parent's font.
  EXPECT_FALSE(f->Panel1->ParentFont());
  EXPECT_EQ(f->Panel1->Font().Color(), clRed);
  EXPECT_EQ(f->Panel1->Font().Style(), (TFontStyles{fsItalic, fsUnderline}));
  EXPECT_TRUE(f->Panel2->ParentColor());
  // clSilver is the form's Color, taken over through ParentColor.
  EXPECT_EQ(f->Panel2->Color(), clSilver);
  EXPECT_EQ(f->Panel2->TabOrder(), 1);

  // The speed button takes its font from the panel it was read into.
  EXPECT_TRUE(f->SpeedButton1->ParentFont());
  EXPECT_EQ(f->SpeedButton1->Font().Color(), clRed);
  EXPECT_TRUE(f->SpeedButton1->Flat());
  // A cursor number with no name is kept as it stands.
  EXPECT_EQ(f->SpeedButton1->Cursor(), 14000);
  EXPECT_EQ(f->SpeedButton1->Caption(), "Go");
  EXPECT_EQ(f->Button1->Caption(), "Record");
  // TabStop is not in the text, so this checks the value Button1 has when the text leaves it
  // unset.
  EXPECT_TRUE(f->Button1->TabStop());

  EXPECT_EQ(f->Timer1->Interval(), 250);
  // Enabled is not in the text either, so this checks the timer's value when left unset.
  EXPECT_TRUE(f->Timer1->Enabled());
  EXPECT_EQ(f->SaveDialog1->DefaultExt(), "mp3");
  EXPECT_EQ(f->SaveDialog1->Filter(), "MP3 files (*.mp3)|*.mp3");
  EXPECT_EQ(f->SaveDialog1->Options(),
            (TOpenOptions{ofOverwritePrompt, ofHideReadOnly, ofEnableSizing}));
  // FilterIndex is not stored, so 1 is the dialog's value when nothing sets it.
  EXPECT_EQ(f->SaveDialog1->FilterIndex(), 1);
  EXPECT_EQ(f->SaveDialog1->Title(), "Save as");
}

TEST_F(FormStreamingTest, BoundHandlersRunAndTheFormRendersItsControls) {
  TRecorderTestForm* f = Load(ObjectTextToBinary(TestFormText));
  // Button1 at (60, 50) inside the panel at (8, 16).
  Backend->Click(*f, 8 + 60 + 5, 16 + 50 + 5);
  // A press and release on SpeedButton1; only the press has a handler, so only "down" is logged.
  Backend->MouseDown(*f, 8 + 10 + 3, 16 + 10 + 4);
  Backend->MouseUp(*f, 8 + 10 + 3, 16 + 10 + 4);
  EXPECT_EQ(f->Log, (std::vector<std::string>{"click Button1", "down SpeedButton1 3,4"}));

  f->Log.clear();
  // 1000 ms at a 250 ms interval gives 4 ticks.
  Backend->AdvanceTime(1000);
  EXPECT_EQ(f->Log, std::vector<std::string>(4, "tick Timer1"));

  // Painting fills the framebuffer before the pixel checks below.
  f->PaintDamaged();
  auto at = [f](int X, int Y) { return f->Framebuffer().Pixel(X, Y); };
  // Panel at (8, 16): a raised outer bevel 2 wide, a lowered inner one 2 wide, then the face.
  EXPECT_EQ(at(8, 16), ColorToPixel(clBtnHighlight));
  // Two pixels in from the corner, past the 2-wide outer bevel, the lowered inner bevel starts
  // with its shadow edge.
  EXPECT_EQ(at(8 + 2, 16 + 2), ColorToPixel(clBtnShadow));
  // Five pixels in, past 4 pixels of bevels, lies the panel's face colour.
  EXPECT_EQ(at(8 + 5, 16 + 90), ColorToPixel(clYellow));
  // (207, 115) is Panel1's bottom-right pixel, the shadow side of the raised outer bevel.
  EXPECT_EQ(at(8 + 199, 16 + 99), ColorToPixel(clBtnShadow));
  // Panel2 takes the form's colour; the form's own background lies around it.
  EXPECT_EQ(at(8 + 25, 120 + 15), ColorToPixel(clSilver));
  EXPECT_EQ(at(230, 5), ColorToPixel(clSilver));
}

TEST_F(FormStreamingTest, WrittenFormReadsBackTheSame) {
  TRecorderTestForm* first = Load(ObjectTextToBinary(TestFormText));
  // Reading what was written and writing it again must give the same bytes, so nothing is lost or
  // added on the way back.
  const std::string written = WriteComponentStream(first);
  TRecorderTestForm* second = Load(written);
  EXPECT_EQ(WriteComponentStream(second), written);

  // Taken-over colour and font stay taken over rather than copied.
  EXPECT_TRUE(second->SpeedButton1->ParentFont());
  EXPECT_TRUE(second->Panel2->ParentColor());
  EXPECT_EQ(second->Panel1->Parent(), second);
  EXPECT_EQ(second->Button1->Parent(), second->Panel1);
  EXPECT_EQ(second->Panel1->Color(), clYellow);
  EXPECT_EQ(second->SpeedButton1->Cursor(), 14000);
  EXPECT_EQ(second->Panel1->Cursor(), crHandPoint);
  EXPECT_EQ(second->Panel1->Font().Style(), (TFontStyles{fsItalic, fsUnderline}));
  EXPECT_EQ(second->SaveDialog1->Options(), first->SaveDialog1->Options());
  EXPECT_EQ(second->Timer1->Interval(), 250);

  // Only the form and Panel1 have fonts of their own; the controls that take theirs from the
  // parent store none.
  auto count = [&written](const std::string& What) {
    int n = 0;
    for (size_t at = written.find(What); at != std::string::npos; at = written.find(What, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("Font.Color"), 2);
  // SpeedButton1's ParentFont is true but not written, so a value left as the control has it when
  // unset is not stored.
  EXPECT_EQ(count("ParentFont"), 1);  // Panel1's
  // Only Panel2's ParentColor is stored.
  EXPECT_EQ(count("ParentColor"), 1);

  // Names, not values, for named colours and cursors; numbers for the rest.
  for (const char* ident : {"clYellow", "clSilver", "crHandPoint", "fsUnderline", "Button1Click"})
    EXPECT_NE(written.find(ident), std::string::npos) << ident;

  // The second form's events are bound to its own handlers.
  Backend->Click(*second, 8 + 60 + 5, 16 + 50 + 5);
  EXPECT_EQ(second->Log, std::vector<std::string>{"click Button1"});
  EXPECT_TRUE(first->Log.empty());
}

TEST_F(FormStreamingTest, MalformedPropertiesNameTheComponentAndProperty) {
  struct Case {
    const char* Line;
    const char* Expected;
  } cases[] = {
      {"Bogus = 1", "Error reading Panel1.Bogus"},
      {"Color = clPink", "Error reading Panel1.Color: Invalid property value clPink"},
      {"Color = 'red'", "Error reading Panel1.Color"},
      {"BevelOuter = bvDeep", "Error reading Panel1.BevelOuter"},
      {"Font.Style = [fsHuge]", "Error reading Panel1.Font.Style"},
      {"OnClick = NoSuchHandler", "Error reading Panel1.OnClick"},
  };
  // Each line is placed alone inside Panel1 of a minimal form, so every error must name Panel1 and
  // the property.
  for (const Case& c : cases) {
    const std::string text =
        std::string("object F: TRecorderTestForm\n  object Panel1: TPanel\n    ") + c.Line +
        "\n  end\nend\n";
    auto* f = new TRecorderTestForm(Application);
    try {
      ReadComponentStream(ObjectTextToBinary(text), f);
      ADD_FAILURE() << c.Line << " was accepted";
    } catch (const EReadError& e) {
      // find rather than equality: the message may carry more text than the expected part.
      EXPECT_NE(e.Message().find(c.Expected), std::string::npos) << e.Message();
    }
    delete f;
  }
}

TEST_F(FormStreamingTest, OversizedFormsAndControlsAreReadErrors) {
  // 53 bytes that ask for a form of 100000 by 100000 pixels.
  const std::string huge = std::string(
                               "TPF0\x05TForm\x05"
                               "Form1") +
                           "\x0B"
                           "ClientWidth" +
                           std::string("\x04\xA0\x86\x01\x00", 5) +
                           "\x0C"
                           "ClientHeight" +
                           std::string("\x04\xA0\x86\x01\x00", 5) + std::string(2, '\0');
  // Fixes the hand-built stream's length so its layout is exactly as intended.
  ASSERT_EQ(huge.size(), 53u);
  try {
    // With nullptr in place of an instance, the read makes the root itself from the stream's class
    // name.
    ReadComponentStream(huge, nullptr, Application);
    ADD_FAILURE() << "a form of 100000 by 100000 was accepted";
  } catch (const EReadError& e) {
    // ClientWidth is read before ClientHeight, so its error is the one reported.
    EXPECT_EQ(e.Message(), "Error reading Form1.ClientWidth: Value 100000 is out of range");
  }

  // ClientHeight 16384 is accepted further down, so 16385 is the first refused value.
  struct Case {
    const char* Line;
    const char* Expected;
  } cases[] = {
      {"ClientHeight = 16385", "Error reading F.ClientHeight: Value 16385 is out of range"},
      {"Width = -1", "Error reading F.Width: Value -1 is out of range"},
      {"object P: TPanel\n Width = 20000\n end", "Error reading P.Width: Value 20000"},
      {"object P: TPanel\n Height = 100000\n end", "Error reading P.Height: Value 100000"},
      // Positions far enough out to overflow when added up along the parents.
      {"object P: TPanel\n Left = 2147483647\n end", "Error reading P.Left: Value 2147483647"},
      {"object P: TPanel\n Top = -2147483648\n end", "Error reading P.Top: Value -2147483648"},
  };
  for (const Case& c : cases) {
    // Each line becomes the body of a TForm named F, so a nested P is the component named in the
    // error.
    const std::string text = std::string("object F: TForm\n") + c.Line + "\nend\n";
    try {
      ReadComponentStream(ObjectTextToBinary(text), nullptr, Application);
      ADD_FAILURE() << c.Line << " was accepted";
    } catch (const EReadError& e) {
      // A prefix comparison, so messages that go on past the expected text still pass.
      EXPECT_EQ(e.Message().substr(0, std::string(c.Expected).size()), c.Expected);
    }
  }

  // The largest sizes are taken; pixels are made only when the form is drawn.
  auto* f = static_cast<TForm*>(ReadComponentStream(
      ObjectTextToBinary("object F: TForm\n ClientWidth = 16384\n ClientHeight = 16384\n"
                         " object P: TPanel\n Left = -16384\n Width = 16384\n end\nend\n"),
      nullptr, Application));
  // 16384 by 16384 is taken, and so is a panel at Left -16384.
  EXPECT_EQ(f->ClientWidth(), 16384);
  EXPECT_EQ(f->ClientHeight(), 16384);
  // After the form is resized, the framebuffer follows the new size rather than the stored 16384.
  f->SetBounds(0, 0, 30, 20);
  EXPECT_EQ(f->Framebuffer().Width(), 30);
  EXPECT_EQ(f->Framebuffer().Height(), 20);
  delete f;
}

TEST_F(FormStreamingTest, PictureDataRoundTripsAndBadDataIsRefused) {
  // A 3 by 2 bitmap with two pixels set; the remaining pixels are compared as they are.
  TBitmap bitmap(3, 2);
  bitmap.Canvas().SetPixel(0, 0, clRed);
  bitmap.Canvas().SetPixel(2, 1, clBlue);
  // Box1 is owned and parented by the fixture's Form, so writing the form writes the box as its
  // child.
  auto* box = new TPictureBox(Form);
  box->SetName("Box1");
  box->SetParent(Form);
  box->Picture().SetGraphic(&bitmap);
  Form->SetName("Holder");
  const std::string written = WriteComponentStream(Form);
  // The class name as a short string leads the data.
  EXPECT_NE(written.find("Picture.Data"), std::string::npos);
  EXPECT_NE(written.find("\x07TBitmap"), std::string::npos);

  // The copy is a new form made by the read; FindComponent finds the box by its stored name.
  auto* copy = static_cast<TForm*>(ReadComponentStream(written, nullptr, Application));
  auto* read = dynamic_cast<TPictureBox*>(copy->FindComponent("Box1"));
  ASSERT_NE(read, nullptr);
  auto* graphic = dynamic_cast<TBitmap*>(read->Picture().Graphic());
  ASSERT_NE(graphic, nullptr);
  ASSERT_EQ(graphic->Width(), 3);
  ASSERT_EQ(graphic->Height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(graphic->Pixel(x, y), bitmap.Pixel(x, y)) << x << "," << y;

  // Each Data entry is written in braces as the property's binary data; Expected is sought in the
  // error message alongside the component and property name.
  struct Case {
    const char* Data;
    const char* Expected;
  } cases[] = {
      {"07 54 42 69 74 6D 61 70 FF 00 00 00 42 4D", "cut short"},     // length beyond the data
      {"07 54 42 69 74 6D 61 70 02 00 00 00 58 58", "Picture.Data"},  // not a BMP
      {"04 54 46 6F 6F 00", "Unknown picture class TFoo"},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("object F: TForm\n  object Box1: TPictureBox\n") +
                             "    Picture.Data = {" + c.Data + "}\n  end\nend\n";
    try {
      ReadComponentStream(ObjectTextToBinary(text), nullptr, Application);
      ADD_FAILURE() << c.Data << " was accepted";
    } catch (const EReadError& e) {
      // The message must name both the property and, below, the specific reason.
      EXPECT_NE(e.Message().find("Error reading Box1.Picture.Data"), std::string::npos)
          << e.Message();
      EXPECT_NE(e.Message().find(c.Expected), std::string::npos) << e.Message();
    }
  }
}

TEST_F(FormStreamingTest, ScreenCentredFormIsPlacedWhenShown) {
  // A 1000 by 800 screen; the form is 200 by 100.
  Backend->SetScreenSize({1000, 800});
  TForm* f = static_cast<TForm*>(ReadComponentStream(
      ObjectTextToBinary("object F: TForm\n  ClientWidth = 200\n  ClientHeight = 100\n"
                         "  Position = poScreenCenter\nend\n"),
      nullptr, Application));
  EXPECT_EQ(f->Position(), poScreenCenter);
  // Placement happens when the form is shown; reading only stores Position.
  f->Show();
  // Centred: (1000 - 200) / 2 = 400 and (800 - 100) / 2 = 350.
  EXPECT_EQ(f->BoundsRect(), Rect(400, 350, 600, 450));
}

}  // namespace
