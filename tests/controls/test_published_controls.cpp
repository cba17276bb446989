// The volume control and the skinned controls in stored forms: their published properties are
// read from a text form, written back by their stored rules, and their references and events are
// bound by name. On Linux ALSA's default PCM and mixer point at nothing, so the volume control
// finds no device of its own; on Windows it finds whatever devices the system has. Either way a
// machine's sound cards may show up: nothing here moves a slider that is bound to one.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/ALProgressBar.h"
#include "controls/JXButtonF.h"
#include "controls/PicPanel.h"
#include "controls/Volumes.h"
#include "controls/slider.h"
#include "platform/classes/FormText.h"
#include "platform/classes/Published.h"
#include "platform/classes/Streaming.h"
#include "tests/support/FormsFixture.h"
#ifndef _WIN32
#include "tests/support/SoundTestEnv.h"
#endif

namespace {

#ifndef _WIN32
// A namespace-scope object, built before any test runs and kept for the whole program. Its ALSA
// configuration text names devices that do not exist as the default PCM and control.
const TAlsaHome Home("pcm.!default \"no_such_pcm\"\nctl.!default \"no_such_ctl\"\n");
#endif

// The reader fills these fields by matching each object's name to a registered field. It binds On
// properties to the methods registered under the handler names.
class TControlsForm : public TForm {
 public:
  explicit TControlsForm(TComponent* AOwner) : TForm(AOwner) {}

  TVolumeControl* VolumeControl1 = nullptr;
  TSlider* Slider1 = nullptr;
  TSlider* Slider2 = nullptr;
  TALProgressBar* ALProgressBar1 = nullptr;
  TKPanelMvGrad* KPanelMvGrad1 = nullptr;
  TPicturePanel* PicturePanel1 = nullptr;
  TJXButton* JXButton1 = nullptr;
  TImageList* ImageList1 = nullptr;
  // Handlers append to Log in the order they fire, so a test can compare the whole sequence.
  std::vector<std::string> Log;

  void Slider2Change(TComponent* Sender) { Log.push_back("change " + Sender->Name()); }
  void Slider2StopTracking(TComponent* Sender) { Log.push_back("stop " + Sender->Name()); }
  void JXButton1MouseLeave(TComponent* Sender) { Log.push_back("leave " + Sender->Name()); }
};

// The names given here must match the form text exactly. A handler name that is not registered
// fails the read with a message naming the method and TControlsForm.
const TClassRegistration<TControlsForm, TForm> ControlsFormClass(
    "TControlsForm", [](TClassBuilder<TControlsForm>& c) {
      c.Field("VolumeControl1", &TControlsForm::VolumeControl1);
      c.Field("Slider1", &TControlsForm::Slider1);
      c.Field("Slider2", &TControlsForm::Slider2);
      c.Field("ALProgressBar1", &TControlsForm::ALProgressBar1);
      c.Field("KPanelMvGrad1", &TControlsForm::KPanelMvGrad1);
      c.Field("PicturePanel1", &TControlsForm::PicturePanel1);
      c.Field("JXButton1", &TControlsForm::JXButton1);
      c.Field("ImageList1", &TControlsForm::ImageList1);
      c.Handler("Slider2Change", &TControlsForm::Slider2Change);
      c.Handler("Slider2StopTracking", &TControlsForm::Slider2StopTracking);
      c.Handler("JXButton1MouseLeave", &TControlsForm::JXButton1MouseLeave);
    });

// Binary property data in a text form is written as uppercase hex inside braces: each byte becomes
// two digits, high nibble first. The cast to uint8_t keeps bytes above 127 from shifting or
// indexing as negative values.
std::string Hex(const std::string& Bytes) {
  static const char* const Digits = "0123456789ABCDEF";
  std::string out;
  for (const char b : Bytes) {
    out += Digits[static_cast<uint8_t>(b) >> 4];
    out += Digits[static_cast<uint8_t>(b) & 15];
  }
  return out;
}

// A bitmap whose every pixel differs from its neighbours.
std::unique_ptr<TBitmap> Pattern(int W, int H, uint32_t Seed) {
  // Pixel i in row-major order gets Seed + i * 0x010203, kept to 24 bits, so every channel steps
  // on from one pixel to the next.
  auto bitmap = std::make_unique<TBitmap>(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      bitmap->ScanLine(y)[x] = (Seed + 0x010203u * (y * W + x)) & 0xFFFFFF;
  return bitmap;
}

std::string PictureData(const TBitmap& Bitmap) {
  TPicture picture;
  picture.SetGraphic(&Bitmap);
  return picture.Data();
}

void ExpectSamePixels(const TBitmap& Got, const TBitmap& Expected) {
  // Sizes are asserted first, so the pixel loop never reads outside either bitmap; the first pixel
  // that differs stops the check.
  ASSERT_EQ(Got.Width(), Expected.Width());
  ASSERT_EQ(Got.Height(), Expected.Height());
  for (int y = 0; y < Got.Height(); ++y)
    for (int x = 0; x < Got.Width(); ++x)
      ASSERT_EQ(Got.Pixel(x, y), Expected.Pixel(x, y)) << x << "," << y;
}

// Whether the stream holds a property of that name (a short string, then a value).
bool Stores(const std::string& Stream, const std::string& Property) {
  // Names are stored with a length byte in front, so searching for that byte plus the name keeps a
  // short name from matching inside a longer one. Value is searched as byte 5 then Value, which
  // MinValue does not contain, because there the byte before Value is n.
  return Stream.find(static_cast<char>(Property.size()) + Property) != std::string::npos;
}

// The pictures the form below holds.
const auto RulerPicture =
    Pattern(8, 30, 0x102030);  // a vertical ruler, long enough for EdgeSize 12
// These pictures are built at static initialisation and shared by the form text and the checks,
// which compare loaded pixels against them.
const auto Bar = Pattern(5, 4, 0x405060);
const auto Icon = Pattern(3, 2, 0x708090);
const auto Tile = Pattern(4, 4, 0xA0B0C0);

// FormText places this object before or after the panel, so its WaveTrackBar reference to Slider1
// is read either before Slider1 exists or after it.
const std::string VolumeControl1Text = R"(  object VolumeControl1: TVolumeControl
    Interval = 250
    WaveTrackBar = Slider1
  end
)";

// These objects sit inside PicturePanel1's block, so each becomes a child of the panel. Slider2's
// 200..300 range lies above the range a new slider starts with. Slider1's stored Value 30 is later
// replaced by the volume control that binds it.
std::string ControlsText() {
  return R"(    object Slider1: TSlider
      Left = 4
      Top = 4
      Width = 40
      Height = 150
      Orientation = soVertical
      Options = [soShowFocus, soShowPoints]
      ImageVRuler = {)" +
         Hex(BitmapData(*RulerPicture)) + R"(}
      EdgeSize = 12
      NumThumbStates = 1
      TabStop = False
      Value = 30
    end
    object Slider2: TSlider
      Left = 50
      Top = 4
      MinValue = 200
      MaxValue = 300
      Increment = 25
      Value = 250
      Options = []
      OnChange = Slider2Change
      OnStopTracking = Slider2StopTracking
    end
    object ALProgressBar1: TALProgressBar
      Left = 50
      Top = 60
      Min = 20
      Max = 120
      Position = 70
      Direction = pdBottomToTop
      BarColorStyle = cs2Colors
      BarColor1 = clNavy
      BarColor2 = $00112233
      BarColor3 = clBlack
      BackgroundColor = clWindow
      BarBitmap = {)" +
         Hex(BitmapData(*Bar)) + R"(}
      ShowBorder = False
      BorderColor1 = clRed
      BorderColor2 = clLime
      ShowPosText = False
      Percentage = True
      PosTextPrefix = 'L '
      PosTextSuffix = ' %'
    end
    object JXButton1: TJXButton
      Left = 50
      Top = 90
      Width = 80
      Height = 24
      Caption = 'Rec'
      IconPicEx.Data = {)" +
         Hex(PictureData(*Icon)) + R"(}
      ImageList = ImageList1
      NStyle = 0
      CCC = 1
      LineColor = clMaroon
      Px = 1
      Py = 2
      XX = 3
      YY = 4
      Disabled = True
      AutoSize = True
      Transparent = False
      OnMouseLeave = JXButton1MouseLeave
    end
    object KPanelMvGrad1: TKPanelMvGrad
      Left = 150
      Top = 10
      Width = 60
      Height = 40
      GradientStyle = gsElliptic
      BeginColor = clRed
      EndColor = $00123456
      ShowCaption = True
      MoveWho = mwParent
      BevelOuter = bvRaised
    end
)";
}

// Builds the panel object and nests ControlsText before its end line, which makes the panel the
// parent of every control in it.
std::string PicturePanelText() {
  return R"(  object PicturePanel1: TPicturePanel
    Left = 0
    Top = 0
    Width = 240
    Height = 180
    Pic.Data = {)" +
         Hex(PictureData(*Tile)) + R"(}
    LXX = 5
    LYY = 6
    RXX = 7
    RYY = 8
    Gradiented = True
    ShowBlend = False
    BlendColor = $00010203
    BlendAlpha = 99
    BlurAmout = 2
    ShadowValue = 12
    ShadowColor = clGray
    ShadowAlpha = 50
    RecColor = clBlue
    GradientStyle = gsRectangle
    MoveWho = mwSelf
)" + ControlsText() +
         "  end\n";
}

// The volume control ahead of the slider it binds, or behind it.
std::string FormText(bool VolumeControlFirst) {
  // ImageList1 comes after the panel, so JXButton1's ImageList reference names a component that
  // has not been read yet and must be resolved later.
  const std::string imageList =
      "  object ImageList1: TImageList\n    Width = 8\n    Height = 8\n  end\n";
  return "object ControlsForm: TControlsForm\n" + (VolumeControlFirst ? VolumeControl1Text : "") +
         PicturePanelText() + imageList + (VolumeControlFirst ? "" : VolumeControl1Text) + "end\n";
}

class PublishedControls : public FormsTest {
 protected:
  // The form is owned by Application and the tests do not delete it. ReadComponentStream takes the
  // binary stream, not the text form.
  TControlsForm* Load(const std::string& Data) {
    auto* form = new TControlsForm(Application);
    ReadComponentStream(Data, form);
    return form;
  }

  // Returning void lets the ASSERT checks end it early at the first missing component.
  static void ExpectLoaded(TControlsForm* F) {
    for (TComponent* c :
         std::vector<TComponent*>{F->VolumeControl1, F->Slider1, F->Slider2, F->ALProgressBar1,
                                  F->KPanelMvGrad1, F->PicturePanel1, F->JXButton1, F->ImageList1})
      ASSERT_NE(c, nullptr);

    // The volume control binds the slider and gives it the level's range and value.
    const TVolumeControl* v = F->VolumeControl1;
    EXPECT_EQ(v->Interval(), 250);
    EXPECT_EQ(v->WaveTrackBar(), F->Slider1);
    EXPECT_EQ(v->CDTrackBar(), nullptr);
    // Slider1's range 0..255 and its value come from the bound volume control, not from the text.
    // The stored 30 gives way to WaveVolume, and OnChange is set by the binding although the text
    // names none.
    EXPECT_EQ(F->Slider1->MinValue(), 0);
    EXPECT_EQ(F->Slider1->MaxValue(), 255);
    EXPECT_EQ(F->Slider1->Value(), v->WaveVolume());
    EXPECT_TRUE(F->Slider1->OnChange);

    const TSlider* s1 = F->Slider1;
    EXPECT_EQ(s1->Parent(), F->PicturePanel1);
    EXPECT_EQ(s1->Orientation(), soVertical);
    EXPECT_EQ(s1->Options(), (TSliderOptions{soShowFocus, soShowPoints}));
    // UserImages holds one bit per image slot; only the vertical ruler was given.
    EXPECT_TRUE(s1->IsUserImage(TSlider::VRuler));
    EXPECT_EQ(s1->UserImages(), 1 << TSlider::VRuler);
    ExpectSamePixels(*s1->ImageVRuler(), *RulerPicture);
    EXPECT_EQ(s1->EdgeSize(), 12);  // taken for the stored ruler, too long for the default one
    // 150 - 12 = 138: the ruler is the slider's height less the edge size.
    EXPECT_EQ(s1->Ruler().Height(), 150 - 12);
    EXPECT_EQ(s1->NumThumbStates(), 1);
    EXPECT_FALSE(s1->TabStop());

    // A range above the creation range is read whole, and the value inside it.
    const TSlider* s2 = F->Slider2;
    EXPECT_EQ(s2->MinValue(), 200);
    EXPECT_EQ(s2->MaxValue(), 300);
    EXPECT_EQ(s2->Increment(), 25);
    EXPECT_EQ(s2->Value(), 250);
    EXPECT_EQ(s2->Options(), TSliderOptions{});
    EXPECT_EQ(s2->Thumb()->Left(), 6 + (128 - 11) / 2);  // the middle of the travel, tie to even

    const TALProgressBar* b = F->ALProgressBar1;
    EXPECT_EQ(b->Min(), 20);
    EXPECT_EQ(b->Max(), 120);
    EXPECT_EQ(b->Position(), 70);
    EXPECT_EQ(b->Direction(), pdBottomToTop);
    EXPECT_EQ(b->BarColorStyle(), cs2Colors);
    EXPECT_EQ(b->BarColor1(), clNavy);
    EXPECT_EQ(b->BarColor2(), 0x00112233u);
    EXPECT_EQ(b->BarColor3(), clBlack);
    EXPECT_EQ(b->BackgroundColor(), clWindow);
    ExpectSamePixels(b->BarBitmap(), *Bar);
    // There is no BackBitmap in the text, so it stays empty.
    EXPECT_EQ(b->BackBitmap().Width(), 0);
    EXPECT_FALSE(b->ShowBorder());
    EXPECT_EQ(b->BorderColor1(), clRed);
    EXPECT_EQ(b->BorderColor2(), clLime);
    EXPECT_FALSE(b->ShowPosText());
    EXPECT_TRUE(b->Percentage());
    EXPECT_EQ(b->PosTextPrefix(), "L ");
    EXPECT_EQ(b->PosTextSuffix(), " %");

    TJXButton* j = F->JXButton1;
    // The picture data carries the graphic's class, so the icon comes back as a TBitmap.
    ASSERT_NE(dynamic_cast<TBitmap*>(j->IconPicEx().Graphic()), nullptr);
    ExpectSamePixels(j->IconPicEx().Bitmap(), *Icon);
    EXPECT_EQ(j->ImageList(), F->ImageList1);
    EXPECT_EQ(F->ImageList1->Width(), 8);
    EXPECT_EQ(j->NStyle(), 0);
    EXPECT_EQ(j->CCC(), 1);
    EXPECT_EQ(j->LineColor(), clMaroon);
    EXPECT_EQ(j->Px(), 1);
    EXPECT_EQ(j->Py(), 2);
    EXPECT_EQ(j->XX(), 3);
    EXPECT_EQ(j->YY(), 4);
    EXPECT_TRUE(j->Disabled());
    EXPECT_TRUE(j->AutoSize());
    EXPECT_FALSE(j->Transparent());
    EXPECT_EQ(j->Caption(), "Rec");

    const TKPanelMvGrad* g = F->KPanelMvGrad1;
    EXPECT_EQ(g->GradientStyle(), gsElliptic);
    EXPECT_EQ(g->BeginColor(), clRed);
    EXPECT_EQ(g->EndColor(), 0x00123456u);
    EXPECT_TRUE(g->ShowCaption());
    EXPECT_EQ(g->MoveWho(), mwParent);
    EXPECT_EQ(g->BevelOuter(), bvRaised);

    TPicturePanel* p = F->PicturePanel1;
    ExpectSamePixels(p->Pic().Bitmap(), *Tile);
    EXPECT_EQ(p->LPic().Graphic(), nullptr);
    EXPECT_EQ(p->LXX(), 5);
    EXPECT_EQ(p->LYY(), 6);
    EXPECT_EQ(p->RXX(), 7);
    EXPECT_EQ(p->RYY(), 8);
    EXPECT_TRUE(p->Gradiented());
    EXPECT_FALSE(p->ShowBlend());
    EXPECT_EQ(p->BlendColor(), 0x00010203u);
    EXPECT_EQ(p->BlendAlpha(), 99);
    EXPECT_EQ(p->BlurAmout(), 2);
    EXPECT_EQ(p->ShadowValue(), 12);
    EXPECT_EQ(p->ShadowColor(), clGray);
    EXPECT_EQ(p->ShadowAlpha(), 50);
    EXPECT_EQ(p->RecColor(), clBlue);
    EXPECT_EQ(p->GradientStyle(), gsRectangle);
    EXPECT_EQ(p->MoveWho(), mwSelf);
    // BevelOuter is not in the panel's text, so it keeps its default, bvNone.
    EXPECT_EQ(p->BevelOuter(), bvNone);

    // Events call the form's handlers of those names.
    F->Log.clear();
    // A value change runs OnChange, which logs change Slider2 first; the other two events are
    // called directly.
    F->Slider2->SetValue(275);
    ASSERT_TRUE(F->Slider2->OnStopTracking && F->JXButton1->OnMouseLeave);
    F->Slider2->OnStopTracking(F->Slider2);
    F->JXButton1->OnMouseLeave(F->JXButton1);
    EXPECT_EQ(F->Log,
              (std::vector<std::string>{"change Slider2", "stop Slider2", "leave JXButton1"}));
    // Value goes back to 250, so a form written after this check still matches the stream it was
    // read from.
    F->Slider2->SetValue(250);
  }
};

TEST_F(PublishedControls, EveryPropertyLoadsAndTheSliderIsBoundWhateverTheOrder) {
  for (const bool volumeControlFirst : {true, false}) {
    SCOPED_TRACE(volumeControlFirst ? "volume control first" : "volume control last");
    // The text form is first turned into the binary stream that the reader takes.
    ExpectLoaded(Load(ObjectTextToBinary(FormText(volumeControlFirst))));
  }
}

TEST_F(PublishedControls, WrittenFormReadsBackIntoAFreshForm) {
  TControlsForm* first = Load(ObjectTextToBinary(FormText(true)));
  // Reading the written form into a second form must give the same properties on new objects, and
  // the same bytes when that form is written in turn.
  const std::string written = WriteComponentStream(first);
  TControlsForm* second = Load(written);
  ExpectLoaded(second);
  EXPECT_NE(second->Slider1, first->Slider1);
  EXPECT_EQ(WriteComponentStream(second), written);
  // Named colours and enumeration values by name, other colours as numbers.
  for (const char* ident : {"clNavy", "clMaroon", "clGray", "soVertical", "soShowPoints",
                            "pdBottomToTop", "gsElliptic", "mwParent", "bvRaised"})
    EXPECT_NE(written.find(ident), std::string::npos) << ident;
  // The volumes are live views of the devices and never stored.
  EXPECT_FALSE(Stores(written, "WaveVolume"));
}

// Each component is made fresh, so every property is at its starting value. Names in Written have
// no default and are stored anyway; names in Left equal their default or are unset and must be
// absent.
TEST_F(PublishedControls, DefaultsAreLeftOutAndValuesWithoutOneAreWritten) {
  struct Case {
    std::function<TComponent*(TComponent*)> Create;
    std::vector<const char*> Written, Left;
  } cases[] = {
      {[](TComponent* O) { return new TSlider(O); },
       {"Options", "MinValue", "MaxValue", "Increment", "Value", "NumThumbStates"},
       {"Orientation", "EdgeSize", "ImageHThumb", "ImageHRuler", "ImageVThumb", "ImageVRuler",
        "UserImages", "TabStop", "OnChange"}},
      {[](TComponent* O) { return new TVolumeControl(O); },
       {},
       {"Interval", "CDVolume", "WaveVolume", "MidiVolume", "CDTrackBar", "WaveTrackBar",
        "MidiTrackBar"}},
      {[](TComponent* O) { return new TALProgressBar(O); },
       {"Width", "Height"},
       {"Min", "Max", "Position", "Direction", "BarColorStyle", "BarColor1", "BarColor2",
        "BarColor3", "BackgroundColor", "BarBitmap", "BackBitmap", "ShowBorder", "BorderColor1",
        "BorderColor2", "ShowPosText", "Percentage", "PosTextPrefix", "PosTextSuffix"}},
      {[](TComponent* O) { return new TKPanelMvGrad(O); },
       {"GradientStyle", "BeginColor", "EndColor", "ShowCaption", "MoveWho"},
       {"BevelOuter", "Caption"}},
      {[](TComponent* O) { return new TPicturePanel(O); },
       {"LXX", "LYY", "RXX", "RYY", "Gradiented", "ShowBlend", "BlendColor", "BlendAlpha",
        "BlurAmout", "ShadowValue", "ShadowColor", "ShadowAlpha", "RecColor", "GradientStyle"},
       {"Pic.Data", "LPic.Data", "RPic.Data", "BevelOuter"}},
      {[](TComponent* O) { return new TJXButton(O); },
       {"NStyle", "CCC", "LineColor", "Px", "Py", "XX", "YY", "Disabled", "AutoSize"},
       {"IconPicEx.Data", "ImageList", "Transparent", "OnMouseLeave"}},
  };
  for (const Case& c : cases) {
    auto* form = new TControlsForm(Application);
    form->SetName("ControlsForm");
    TComponent* component = c.Create(form);
    component->SetName("Component1");
    // Only controls get a parent; components that are not TControl, such as the volume control,
    // only have an owner.
    if (auto* control = dynamic_cast<TControl*>(component)) control->SetParent(form);
    const std::string written = WriteComponentStream(form);
    SCOPED_TRACE(ClassInfoOf(component)->Name);
    for (const char* name : c.Written) EXPECT_TRUE(Stores(written, name)) << name;
    for (const char* name : c.Left) EXPECT_FALSE(Stores(written, name)) << name;
    // What was written is enough to make the same component again.
    EXPECT_EQ(WriteComponentStream(Load(written)), written);
  }
}

TEST_F(PublishedControls, AnImageSetToNoneIsTheDefaultAgainAndIsNotStored) {
  auto* slider = new TSlider(Form);
  slider->SetName("Slider1");
  slider->SetParent(Form);
  Form->SetName("ControlsForm");
  // A copy of the built-in thumb, taken before any change, to compare with once the image is
  // cleared.
  const std::unique_ptr<TBitmap> original = std::make_unique<TBitmap>();
  original->Assign(*slider->ImageHThumb());
  const auto thumb = Pattern(30, 20, 0x123456);

  slider->SetImageHThumb(thumb.get());
  std::string written = WriteComponentStream(Form);
  EXPECT_TRUE(Stores(written, "ImageHThumb"));
  EXPECT_TRUE(Stores(written, "UserImages"));
  // With no root passed, the reader makes the form from the stream itself, owned by Application,
  // and the slider is found in it by name.
  auto* copy =
      dynamic_cast<TSlider*>(static_cast<TForm*>(ReadComponentStream(written, nullptr, Application))
                                 ->FindComponent("Slider1"));
  ASSERT_NE(copy, nullptr);
  ExpectSamePixels(*copy->ImageHThumb(), *thumb);
  EXPECT_EQ(copy->Thumb()->Width(), 15);  // the stored thumb is shown, half of it per state

  // nullptr brings back the built-in thumb and clears its bit in UserImages, so neither property
  // is written.
  slider->SetImageHThumb(nullptr);
  ExpectSamePixels(*slider->ImageHThumb(), *original);
  written = WriteComponentStream(Form);
  EXPECT_FALSE(Stores(written, "ImageHThumb"));
  EXPECT_FALSE(Stores(written, "UserImages"));
}

// Each faulty object is wrapped in a TControlsForm and read. Every failure must be an EReadError
// whose message names Component.Property and the cause.
TEST_F(PublishedControls, BadValuesNameTheComponentAndProperty) {
  struct Case {
    std::string Components;
    const char* Expected;
  } cases[] = {
      {"  object Slider1: TSlider\n    Bogus = 1\n  end\n",
       "Error reading Slider1.Bogus: Property Bogus does not exist"},
      {"  object Slider1: TSlider\n    Orientation = soDiagonal\n  end\n",
       "Error reading Slider1.Orientation: Invalid property value soDiagonal"},
      {"  object Slider1: TSlider\n    Options = [soHuge]\n  end\n",
       "Error reading Slider1.Options: Invalid property value soHuge"},
      {"  object Slider1: TSlider\n    ImageHThumb = {FF000000424D}\n  end\n",
       "Error reading Slider1.ImageHThumb: Picture data is cut short"},
      {"  object Slider1: TSlider\n    UserImages = {0102}\n  end\n",
       "Error reading Slider1.UserImages: UserImages is one byte"},
      {"  object ALProgressBar1: TALProgressBar\n    BarColor1 = clPink\n  end\n",
       "Error reading ALProgressBar1.BarColor1: Invalid property value clPink"},
      {"  object ALProgressBar1: TALProgressBar\n  end\n"
       "  object VolumeControl1: TVolumeControl\n    WaveTrackBar = ALProgressBar1\n  end\n",
       "Error reading VolumeControl1.WaveTrackBar: Invalid property value"},
      {"  object VolumeControl1: TVolumeControl\n    MidiTrackBar = Slider9\n  end\n",
       "Error reading VolumeControl1.MidiTrackBar: Component Slider9 does not exist"},
      {"  object KPanelMvGrad1: TKPanelMvGrad\n    GradientStyle = gsRound\n  end\n",
       "Error reading KPanelMvGrad1.GradientStyle: Invalid property value gsRound"},
      {"  object JXButton1: TJXButton\n    IconPicEx.Data = {0454466F6F00}\n  end\n",
       "Error reading JXButton1.IconPicEx.Data: Unknown picture class TFoo"},
      {"  object Slider1: TSlider\n    OnChange = Slider9Change\n  end\n",
       "Error reading Slider1.OnChange: The method Slider9Change of TControlsForm does not exist"},
  };
  for (const Case& c : cases) {
    const std::string text = "object F: TControlsForm\n" + c.Components + "end\n";
    auto* form = new TControlsForm(Application);
    try {
      // Only a substring is matched, so the message may carry more text around it.
      ReadComponentStream(ObjectTextToBinary(text), form);
      ADD_FAILURE() << c.Components << " was accepted";
    } catch (const EReadError& e) {
      EXPECT_NE(e.Message().find(c.Expected), std::string::npos) << e.Message();
    }
    // The form is deleted after each case, along with whatever was read into it before the error.
    delete form;
  }
}

}  // namespace
