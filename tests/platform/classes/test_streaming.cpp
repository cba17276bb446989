/*
 * Checks the form-text converter and the binary component stream from both ends.
 * ObjectTextToBinary turns object text into a TPF0 stream, and ReadComponentStream fills an
 * existing root or makes a new one from it, creating or reusing children by name. It then resolves
 * references and calls Loaded. WriteComponentStream writes a tree back, leaving out defaults. The
 * Streaming fixture clears the shared Log before each test and reads text into a fresh form, so
 * the Log order and load states can be checked. Error cases check that each failure surfaces as
 * EReadError or EWriteError whose message names the line or component.property.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "platform/classes/FormText.h"
#include "platform/classes/Published.h"
#include "platform/classes/Streaming.h"
#include "tests/platform/classes/StreamTestClasses.h"

using namespace streamtest;

namespace {

std::string Bytes(std::initializer_list<int> Values) {
  std::string s;
  for (int v : Values) s += static_cast<char>(v);
  return s;
}

// The bytes of one property value as the converter writes it.
std::string ValueBytes(const std::string& ValueText) {
  // Wraps the value as property P of a one-property object, so the stream is the signature,
  // length-prefixed class T, name A and property P, then the value, then two zero bytes. The first
  // zero ends A's property list and the second ends its child list. Both wrappers are checked and
  // cut off, leaving only the value's bytes.
  const std::string stream = ObjectTextToBinary("object A: T\n  P = " + ValueText + "\nend\n");
  const std::string head = std::string("TPF0") +
                           "\x01T\x01"
                           "A\x01P";
  EXPECT_EQ(stream.substr(0, head.size()), head);
  EXPECT_EQ(stream.substr(stream.size() - 2), std::string(2, '\0'));
  return stream.substr(head.size(), stream.size() - head.size() - 2);
}

// Lists only non-default values in registration order, so the writer's output can be compared byte
// for byte with the converter's. Buddy = Panel1 refers forward to a component read later.
const char* const SampleForm = R"(object Form1: TTestForm
  Caption = 'Main'
  object Button1: TWidget
    Width = 300
    Tag = -2
    Big = 5000000000
    Ratio = 1.25
    Visible = False
    Caption = 'It''s '#13#10'中文'
    Shape = shTriangle
    Options = [opBold, opFramed]
    Buddy = Panel1
    Font.Color = clRed
    Font.Name = 'Mono'
    Data = {
      00FF10
      20}
    Height = 0
    OnClick = ButtonClick
    OnQuery = QueryClose
  end
  object Panel1: TFancyWidget
    Height = 0
    Glow = 7
    object Inner: TWidget
      Buddy = Button1
      AutoSize = True
      OnClick = ButtonClick
    end
  end
end
)";

class Streaming : public ::testing::Test {
 protected:
  void SetUp() override { Log.clear(); }
  // Converts and then reads into the same fixture form each time, so a second call updates the
  // components already there instead of starting over.
  TTestForm* Read(const std::string& Text) {
    ReadComponentStream(ObjectTextToBinary(Text), form.get());
    return form.get();
  }
  std::unique_ptr<TTestForm> form = std::make_unique<TTestForm>(nullptr);
};

}  // namespace

TEST(FormText, ValuesAreEncodedInTheClassicLayout) {
  const struct {
    const char* Text;
    std::string Expected;
  } cases[] = {
      {"-1", Bytes({vaInt8, 0xFF})},
      {"127", Bytes({vaInt8, 0x7F})},
      {"-129", Bytes({vaInt16, 0x7F, 0xFF})},
      {"300", Bytes({vaInt16, 0x2C, 0x01})},
      {"100000", Bytes({vaInt32, 0xA0, 0x86, 0x01, 0x00})},
      {"$FF0000", Bytes({vaInt32, 0x00, 0x00, 0xFF, 0x00})},
      {"$FFFFFFFF", Bytes({vaInt8, 0xFF})},  // the 32-bit pattern, as colours are written
      {"5000000000", Bytes({vaInt64, 0x00, 0xF2, 0x05, 0x2A, 0x01, 0, 0, 0})},
      {"1.5", Bytes({vaExtended, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F})},
      {"-2.0", Bytes({vaExtended, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xC0})},
      {"True", Bytes({vaTrue})},
      {"false", Bytes({vaFalse})},
      {"nil", Bytes({vaNil})},
      {"clRed", Bytes({vaIdent, 5, 'c', 'l', 'R', 'e', 'd'})},
      {"'it''s'#13", Bytes({vaString, 5, 'i', 't', '\'', 's', 13})},
      {"'a' +\n 'b' + #$41", Bytes({vaString, 3, 'a', 'b', 'A'})},
      {"''", Bytes({vaString, 0})},
      {"'中'", Bytes({vaUTF8String, 3, 0, 0, 0, 0xE4, 0xB8, 0xAD})},
      {"#$4E2D", Bytes({vaUTF8String, 3, 0, 0, 0, 0xE4, 0xB8, 0xAD})},
      {"[a, bb]", Bytes({vaSet, 1, 'a', 2, 'b', 'b', 0})},
      {"[]", Bytes({vaSet, 0})},
      {"{ 0A0b\n ff }", Bytes({vaBinary, 3, 0, 0, 0, 0x0A, 0x0B, 0xFF})},
      {"(1 'x')", Bytes({vaList, vaInt8, 1, vaString, 1, 'x', vaNull})},
  };
  // The integers are little-endian in the smallest type that holds them. For example, 300 is
  // 0x012C, written as 2C 01 after vaInt16. 100000 is 0x186A0, written as A0 86 01 00. 5000000000
  // is 0x12A05F200 and needs vaInt64. $FFFFFFFF is taken as the 32-bit pattern -1, so it fits
  // vaInt8. Text with a character beyond one byte becomes vaUTF8String with a four-byte length.
  for (const auto& c : cases) EXPECT_EQ(ValueBytes(c.Text), c.Expected) << c.Text;

  // Builds a quoted run of 254 x's, then a doubled quote, then x. The doubled quote is one quote
  // character, so the content is 254 + 1 + 1 = 256 characters. That is too long for a one-byte
  // length, so vaLString follows with 256 as 00 01 00 00.
  EXPECT_EQ(ValueBytes(std::string(256, '\'').replace(1, 254, std::string(254, 'x')) + "'x'")
                .substr(0, 5),
            Bytes({vaLString, 0x00, 0x01, 0, 0}));  // 255 + 1 characters: a long string
}

TEST(FormText, ComponentsNestWithPropertiesBeforeChildren) {
  const std::string stream =
      ObjectTextToBinary("inherited F: TF\n object C: TC\n end\n X = 1\n object TD\n end\nend");
  // Although the child C comes first in the text, the converter writes property X before it. The
  // unnamed TD gets a zero-length name followed by its two end markers, and a final zero ends F's
  // children.
  EXPECT_EQ(stream, std::string("TPF0") +
                        "\xF1\x02TF\x01"
                        "F" +  // inherited flag
                        "\x01X" +
                        Bytes({vaInt8, 1, vaNull}) +  // properties first
                        "\x02TC\x01"
                        "C" +
                        Bytes({0, 0}) +                // a child
                        "\x02TD" + Bytes({0, 0, 0}) +  // an unnamed child
                        Bytes({0}));
}

TEST(FormText, MalformedTextNamesTheLine) {
  const struct {
    const char* Text;
    const char* Message;
  } cases[] = {
      {"", "Line 1: object expected"},
      {"object A: T\n  P = 'open\nend", "Line 2: Unterminated string"},
      {"object A: T\n  P = ", "Line 2: Property value expected"},
      {"object A: T\n  P 1\nend", "Line 2: '=' expected"},
      {"object A: T\n  P = { 0A0 }\nend", "Line 2: Odd number of hex digits in binary data"},
      {"object A: T\n  P = { 0G }\nend", "Line 2: Invalid binary data"},
      {"object A: T\n  P = [a b]\nend", "Line 2: ',' expected"},
      {"object A: T\n  P = 99999999999999999999\nend", "Line 2: Invalid integer"},
      {"object A: T\n  P = 'a' +\nend", "Line 3: A string is expected after +"},
      {"object A: T\n  P = #1114112\nend", "Line 2: Invalid character code"},
      {"object A: T\n  P = <>\nend", "Line 2: Collections are not supported"},
      {"object A: T\n  P = 1\n", "Line 3: end expected"},
      {"object A: T\nend\nend", "Line 3: Text after the last end"},
  };
  for (const auto& c : cases) {
    try {
      ObjectTextToBinary(c.Text);
      ADD_FAILURE() << "no error for: " << c.Text;
    } catch (const EReadError& e) {
      EXPECT_NE(e.Message().find(c.Message), std::string::npos) << e.Message();
    }
  }
}

TEST_F(Streaming, ReadsEveryKindOfProperty) {
  Read(SampleForm);
  ASSERT_NE(form->Button1, nullptr);
  ASSERT_NE(form->Panel1, nullptr);
  TWidget& b = *form->Button1;
  EXPECT_EQ(form->Caption(), "Main");
  EXPECT_EQ(form->Name(), "Form1");
  EXPECT_EQ(b.Owner(), form.get());
  EXPECT_EQ(b.Width(), 300);
  EXPECT_EQ(b.Tag(), -2);
  EXPECT_EQ(b.Big(), 5000000000);
  EXPECT_DOUBLE_EQ(b.Ratio(), 1.25);
  EXPECT_FALSE(b.Visible());
  EXPECT_EQ(b.Caption(), "It's \r\n中文");
  EXPECT_EQ(b.Shape(), shTriangle);
  EXPECT_EQ(b.Options(), (TOptions{opBold, opFramed}));
  // The forward reference can only be filled in after the whole stream is read, when Panel1
  // exists.
  EXPECT_EQ(b.Buddy(), form->Panel1);  // a reference forward to a later component
  EXPECT_EQ(b.Font().Color(), 255);
  EXPECT_EQ(b.Font().Name(), "Mono");
  EXPECT_EQ(b.Data(), Bytes({0x00, 0xFF, 0x10, 0x20}));

  // The subclass has its own property and the inherited ones; a child sits in its parent.
  auto* panel = dynamic_cast<TFancyWidget*>(form->Panel1);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->Glow(), 7);
  ASSERT_EQ(panel->Kids().size(), 1u);
  TWidget* inner = panel->Kids()[0];
  EXPECT_EQ(inner->Name(), "Inner");
  EXPECT_EQ(inner->Owner(), form.get());
  EXPECT_EQ(inner->Buddy(), &b);
  // Inner is owned by the form but parented by the panel, while Button1 has no parent widget.
  EXPECT_EQ(b.ParentWidget(), nullptr);
}

TEST_F(Streaming, EventsCallTheRootsHandlersBoundByName) {
  Read(SampleForm);
  TWidget* inner = form->Panel1->Kids()[0];
  ASSERT_TRUE(form->Button1->OnClick);
  form->Button1->OnClick(form->Button1);
  inner->OnClick(inner);
  // Each OnClick reaches the root's handler with its own sender, so the handler records the
  // sender's name.
  EXPECT_EQ(form->Clicks, (std::vector<std::string>{"Button1", "Inner"}));
  bool canClose = true;
  // QueryClose is bound to OnQuery and sets the by-reference flag to false.
  form->Button1->OnQuery(form->Button1, canClose);
  EXPECT_FALSE(canClose);
  EXPECT_FALSE(inner->OnQuery);
  EXPECT_EQ(form->Button1->BoundHandlerName("OnClick"), "ButtonClick");
}

TEST_F(Streaming, LoadedFollowsTheWholeReadInReadingOrder) {
  Read(SampleForm);
  // Setters ran while loading; Loaded came after every reference was resolved.
  EXPECT_EQ(Log,
            (std::vector<std::string>{"Button1.Width set while loading", "Form1 loaded",
                                      "Button1 loaded, buddy Panel1", "Panel1 loaded, buddy none",
                                      "Inner loaded, buddy Button1"}));
  for (int i = 0; i < form->ComponentCount(); ++i) {
    EXPECT_FALSE(form->Components(i)->ComponentState().Contains(csLoading));
    EXPECT_FALSE(form->Components(i)->ComponentState().Contains(csReading));
  }
}

TEST_F(Streaming, GlobalLoadingBatchDefersLoaded) {
  // While the global batch is open, ReadComponentStream leaves the components in csLoading and
  // calls no Loaded. NotifyGlobalLoading delivers the deferred Loaded calls in the same order, and
  // EndGlobalLoading closes the batch.
  BeginGlobalLoading();
  Read("object Form1: TTestForm\n object W: TWidget\n end\nend");
  EXPECT_TRUE(Log.empty());
  EXPECT_TRUE(form->ComponentState().Contains(csLoading));
  NotifyGlobalLoading();
  EndGlobalLoading();
  EXPECT_EQ(Log, (std::vector<std::string>{"Form1 loaded", "W loaded, buddy none"}));
  EXPECT_FALSE(GlobalLoadingOpen());
}

TEST_F(Streaming, ReadingAgainReusesTheComponentsOfTheSameName) {
  Read(SampleForm);
  const int count = form->ComponentCount();
  TWidget* button = form->Button1;
  // Button1 is found by name and reused, so only Width changes. The caption from the first read
  // stays because the second stream does not mention it.
  Read("object Form1: TTestForm\n object Button1: TWidget\n Width = 5\n end\nend");
  EXPECT_EQ(form->ComponentCount(), count);
  EXPECT_EQ(form->Button1, button);
  EXPECT_EQ(button->Width(), 5);
  EXPECT_EQ(button->Caption(), "It's \r\n中文");
}

TEST(StreamingRoot, ANewRootIsMadeWithTheOwnerGiven) {
  TTestForm owner(nullptr);
  // A null root makes the reader create the stream's class itself, under the owner passed as the
  // third argument.
  TComponent* root = ReadComponentStream(
      ObjectTextToBinary("object Made: TWidget\n Width = 3\nend"), nullptr, &owner);
  ASSERT_NE(dynamic_cast<TWidget*>(root), nullptr);
  EXPECT_EQ(root->Owner(), &owner);
  EXPECT_EQ(root->Name(), "Made");
  EXPECT_EQ(static_cast<TWidget*>(root)->Width(), 3);
}

TEST_F(Streaming, WriterRoundTripsAndLeavesOutDefaults) {
  // The sample lists exactly the non-default values in registration order, so writing what was
  // read gives back the converter's bytes.
  const std::string stream = ObjectTextToBinary(SampleForm);
  ReadComponentStream(stream, form.get());
  EXPECT_EQ(WriteComponentStream(form.get()), stream);

  TTestForm copy(nullptr);
  ReadComponentStream(WriteComponentStream(form.get()), &copy);
  EXPECT_EQ(copy.Button1->Caption(), "It's \r\n中文");
  EXPECT_EQ(copy.Button1->Buddy(), copy.Panel1);
}

TEST(StreamWriter, StoredRulesAndDefaultsDecideWhatIsWritten) {
  TTestForm form(nullptr);
  form.SetName("F");
  auto* w = new TWidget(&form);
  w->SetName("W");
  w->SetRatio(-0.1);
  w->Font().SetName("Sans");  // the default: left out
  // Height has no default: written even at 0 while AutoSize is off, never while it is on.
  const std::string head = std::string("TPF0") +
                           "\x09TTestForm\x01"
                           "F" +
                           Bytes({0}) + "\x07TWidget\x01W";
  const std::string ratio = std::string("\x05Ratio") + Bytes({vaExtended});
  std::string written = WriteComponentStream(&form);
  EXPECT_EQ(written.substr(0, head.size()), head);
  EXPECT_EQ(written.substr(head.size(), ratio.size()), ratio);
  // The offset of 10 skips Ratio's ten-byte extended value. Height then has value 0, followed by
  // zeros ending W's properties, W's children and the form's children. Font.Name is absent because
  // "Sans" is its default.
  EXPECT_EQ(written.substr(head.size() + ratio.size() + 10),
            std::string("\x06Height") + Bytes({vaInt8, 0, 0, 0, 0}));

  w->SetAutoSize(true);
  written = WriteComponentStream(&form);
  // With AutoSize on, Height's stored rule drops it and AutoSize takes its place.
  EXPECT_EQ(written.substr(head.size() + ratio.size() + 10), std::string("\x08"
                                                                         "AutoSize") +
                                                                 Bytes({vaTrue, 0, 0, 0}));

  TTestForm back(nullptr);
  ReadComponentStream(written, &back);
  ASSERT_NE(back.FindComponent("W"), nullptr);
  EXPECT_DOUBLE_EQ(static_cast<TWidget*>(back.FindComponent("W"))->Ratio(), -0.1);
}

TEST(StreamWriter, UnregisteredClassIsAWriteError) {
  struct TStranger : TComponent {
    using TComponent::TComponent;
  };
  TTestForm form(nullptr);
  (new TStranger(&form))->SetName("S");
  // A component whose class was never registered cannot have its class name written, so the whole
  // write fails.
  EXPECT_THROW(WriteComponentStream(&form), EWriteError);
}

TEST(StreamReader, ReadsWideAndUtf8Strings) {
  auto stream = [](const std::string& value) {
    return std::string("TPF0") +
           "\x07TWidget\x01W\x07"
           "Caption" +
           value + Bytes({0, 0});
  };
  const struct {
    std::string Value;
    std::string Expected;
  } cases[] = {
      // 中, a, U+1F600 as a surrogate pair, a lone surrogate
      {Bytes({vaWString, 5, 0, 0, 0, 0x2D, 0x4E, 'a', 0, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0xD8}),
       "中a\xF0\x9F\x98\x80\xEF\xBF\xBD"},
      {Bytes({vaUTF8String, 3, 0, 0, 0, 0xE4, 0xB8, 0xAD}), "中"},
      {Bytes({vaLString, 2, 0, 0, 0, 'h', 'i'}), "hi"},
  };
  for (const auto& c : cases) {
    TWidget w(nullptr);
    ReadComponentStream(stream(c.Value), &w);
    EXPECT_EQ(w.Caption(), c.Expected);
  }
}

TEST_F(Streaming, MalformedDefinitionsNameTheComponentAndProperty) {
  auto form_with = [](const std::string& body) {
    return "object Form1: TTestForm\n" + body + "\nend";
  };
  const struct {
    std::string Text;
    const char* Message;
  } cases[] = {
      {form_with(" object W: TNope\n end"), "Error reading W: Class TNope not found"},
      {form_with(" object W: TWidget\n Nope = 1\n end"),
       "Error reading W.Nope: Property Nope does not exist"},
      {form_with(" object W: TWidget\n Font.Nope = 1\n end"),
       "Error reading W.Font.Nope: Property Font.Nope does not exist"},
      {form_with(" object W: TWidget\n Width.X = 1\n end"),
       "Error reading W.Width.X: Property Width.X does not exist"},
      {form_with(" object W: TWidget\n Width = 'wide'\n end"),
       "Error reading W.Width: Invalid property value: an integer expected, found vaString"},
      {form_with(" object W: TWidget\n Visible = 1\n end"),
       "Error reading W.Visible: Invalid property value: a boolean expected, found vaInt8"},
      {form_with(" object W: TWidget\n Font = 1\n end"), "Error reading W.Font: Invalid"},
      {form_with(" object W: TWidget\n Tag = 40000\n end"),
       "Error reading W.Tag: Value 40000 is out of range"},
      {form_with(" object W: TWidget\n Shape = shOval\n end"),
       "Error reading W.Shape: Invalid property value shOval"},
      {form_with(" object W: TWidget\n Font.Color = clPink\n end"),
       "Error reading W.Font.Color: Invalid property value clPink"},
      {form_with(" object W: TWidget\n Width = clRed\n end"),
       "Error reading W.Width: Invalid property value: an integer expected, found vaIdent"},
      {form_with(" object W: TWidget\n Options = [opBold, opTall]\n end"),
       "Error reading W.Options: Invalid property value opTall"},
      {form_with(" object W: TWidget\n Buddy = Ghost\n end"),
       "Error reading W.Buddy: Component Ghost does not exist"},
      {form_with(" object W: TWidget\n Buddy = Form1\n end"),
       "Error reading W.Buddy: Invalid property value"},
      {form_with(" object W: TWidget\n OnClick = Nothing\n end"),
       "Error reading W.OnClick: The method Nothing of TTestForm does not exist"},
      {form_with(" object W: TWidget\n OnClick = QueryClose\n end"),
       "Error reading W.OnClick: The method QueryClose does not fit the event"},
      {form_with(" object Button1: TTestForm\n end"),
       "Error reading Button1: The field Button1 of TTestForm cannot hold a TTestForm"},
      {form_with(" object W: TWidget\n end\n object W: TFancyWidget\n end"),
       "Error reading W: A component named W already exists"},
      {form_with(" object W: TWidget\n end\n object W: TWidget\n end"),
       "Error reading W: A component named W already exists"},
      {form_with(" object W: TWidget\n Width = (1)\n end"),
       "Error reading W.Width: Lists are not supported"},
      // A setter's own error, and memory running out, come out as read errors too.
      {form_with(" object W: TWidget\n Capacity = -1\n end"),
       "Error reading W.Capacity: A capacity cannot be negative"},
      {form_with(" object W: TWidget\n Capacity = 2000000000\n end"),
       "Error reading W.Capacity: Out of memory"},
  };
  for (const auto& c : cases) {
    // A fresh form for each case keeps one failed read from leaving components that change the
    // next case.
    auto target = std::make_unique<TTestForm>(nullptr);
    try {
      ReadComponentStream(ObjectTextToBinary(c.Text), target.get());
      ADD_FAILURE() << "no error for: " << c.Text;
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message().substr(0, std::string(c.Message).size()), c.Message);
    }
    // Nothing is left half-loaded.
    EXPECT_FALSE(target->ComponentState().Contains(csLoading)) << c.Text;
    for (int i = 0; i < target->ComponentCount(); ++i)
      EXPECT_FALSE(target->Components(i)->ComponentState().Contains(csLoading)) << c.Text;
  }
  // This holds across all cases, because any Loaded call would have added to the shared Log.
  EXPECT_TRUE(Log.empty());  // no Loaded for a failed read
}

TEST(StreamReader, MalformedBytesRaiseReadErrors) {
  const std::string good = ObjectTextToBinary("object W: TWidget\n Width = 1\nend");
  const std::string prefix = std::string("TPF0") + "\x07TWidget\x01W";
  const struct {
    std::string Stream;
    const char* Message;
  } cases[] = {
      {"", "Invalid stream format"},
      {"TPF1" + good.substr(4), "Invalid stream format"},
      {good.substr(0, good.size() - 1), "Error reading W: Unexpected end of stream"},
      {prefix + "\x05Width" + Bytes({0x30, 0, 0}), "Error reading W.Width: Invalid value type 48"},
      {prefix +
           "\x07"
           "Caption" +
           Bytes({vaLString, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}),
       "Error reading W.Caption: Invalid length -1"},
      {prefix +
           "\x07"
           "Caption" +
           Bytes({vaLString, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0}),
       "Error reading W.Caption: Unexpected end of stream"},
      {std::string("TPF0\x07TNobody\x01X") + Bytes({0, 0}),
       "Error reading X: Class TNobody not found"},
  };
  for (const auto& c : cases) {
    try {
      ReadComponentStream(c.Stream, nullptr);
      ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message().substr(0, std::string(c.Message).size()), c.Message);
    }
  }
}

TEST(StreamReader, TruncatedOrScrambledStreamsNeverCrash) {
  const std::string good = ObjectTextToBinary(SampleForm);
  // Every proper prefix of a valid stream must fail with EReadError, from the empty stream up to
  // one byte short.
  for (size_t n = 0; n < good.size(); ++n) {
    TTestForm form(nullptr);
    EXPECT_THROW(ReadComponentStream(good.substr(0, n), &form), EReadError) << n;
  }
  // The fixed seed makes the mutations repeat from run to run. A mutated stream may load or fail,
  // but any exception other than EReadError, or a crash, fails the test.
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string bad = good;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < changes; ++i) bad[random() % bad.size()] = static_cast<char>(random());
    TTestForm form(nullptr);
    try {
      ReadComponentStream(bad, &form);
    } catch (const EReadError&) {
    }
  }
  for (int round = 0; round < 500; ++round) {
    std::string noise = "TPF0";
    for (size_t i = random() % 64; i > 0; --i) noise += static_cast<char>(random());
    try {
      // With a null root, a successful read returns a new component, which is deleted here.
      delete ReadComponentStream(noise, nullptr);
    } catch (const EReadError&) {
    }
  }
}

TEST(StreamReader, DeepNestingIsAReadErrorNotAStackOverflow) {
  std::string stream =
      "TPF0\x09TTestForm\x01"
      "F";
  stream += '\0';
  // Each entry is the class, an empty name and the end of its properties. The next entry therefore
  // becomes its child, giving nesting 100000 deep with no end markers. The reader must stop with
  // its own error instead of recursing that far.
  for (int i = 0; i < 100000; ++i) stream += std::string("\x07TWidget") + '\0' + '\0';
  TTestForm form(nullptr);
  try {
    ReadComponentStream(stream, &form);
    FAIL() << "no error";
  } catch (const EReadError& e) {
    EXPECT_NE(e.Message().find("nested too deeply"), std::string::npos) << e.Message();
  }

  std::string text;
  for (int i = 0; i < 100000; ++i) text += "object A: T\n";
  // The text form nests the same way, with 100000 objects opened and none closed.
  EXPECT_THROW(ObjectTextToBinary(text), EReadError);
}

TEST(StreamReader, ReferencesToTheRootUseEitherName) {
  // The stream calls its root Form1; the instance read into is already named Main.
  TTestForm form(nullptr);
  form.SetName("Main");
  ReadComponentStream(ObjectTextToBinary("object Form1: TTestForm\n"
                                         " object P: TFancyWidget\n Link = Main\n end\n"
                                         " object W: TWidget\n Buddy = Form1.P\n"
                                         "  Link = form1\n end\nend"),
                      &form);
  // Reading does not rename an already-named root to the stream's Form1.
  EXPECT_EQ(form.Name(), "Main");
  auto* p = static_cast<TWidget*>(form.FindComponent("P"));
  auto* w = static_cast<TWidget*>(form.FindComponent("W"));
  EXPECT_EQ(p->Link(), &form);
  // Lowercase form1 still resolves to the root.
  EXPECT_EQ(w->Link(), &form);
  EXPECT_EQ(w->Buddy(), p);  // a name qualified by the root's
}

TEST(StreamWriter, NamedIntegersAreWrittenByNameOthersAsNumbers) {
  const struct {
    int Color;
    std::string Expected;
  } cases[] = {
      {0xFF, Bytes({vaIdent, 5, 'c', 'l', 'R', 'e', 'd'})},
      {-2147483643, std::string(1, vaIdent) + "\x08"
                                              "clWindow"},
      {0x123, Bytes({vaInt16, 0x23, 0x01})},
  };
  for (const auto& c : cases) {
    TWidget w(nullptr);
    w.SetName("W");
    w.Font().SetColor(c.Color);
    const std::string stream = WriteComponentStream(&w);
    const std::string head = std::string("TPF0\x07TWidget\x01W\x0A") + "Font.Color";
    // Height has no default, so it is written at 0, followed by the zeros ending W's properties
    // and children.
    const std::string tail = std::string("\x06Height") + Bytes({vaInt8, 0, 0, 0});
    EXPECT_EQ(stream, head + c.Expected + tail);
    TWidget back(nullptr);
    ReadComponentStream(stream, &back);
    EXPECT_EQ(back.Font().Color(), c.Color);
  }
}

TEST(StreamReader, HeaderFlagsAndChildPositionArePassedOver) {
  const std::string stream = std::string("TPF0\x09TTestForm\x01") + "F" + Bytes({0}) +
                             Bytes({0xF3, vaInt16, 0x01, 0x02}) + "\x07TWidget\x01W" + "\x05Width" +
                             Bytes({vaInt8, 9, 0, 0, 0});
  TTestForm form(nullptr);
  ReadComponentStream(stream, &form);
  ASSERT_NE(form.FindComponent("W"), nullptr);
  EXPECT_EQ(static_cast<TWidget*>(form.FindComponent("W"))->Width(), 9);

  std::string bad = stream;
  // Offset 18 follows from the signature (4), the class length and TTestForm (10), the name length
  // and F (2), the end of properties (1) and the flags byte (1).
  ASSERT_EQ(bad[18], vaInt16);
  bad[18] = static_cast<char>(vaFalse);  // the position must be an integer
  TTestForm other(nullptr);
  try {
    ReadComponentStream(bad, &other);
    FAIL() << "no error";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Error reading F: Invalid component position");
  }
}
