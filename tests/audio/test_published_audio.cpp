// The audio components in stored forms: their published properties are read from a text form,
// written back by their stored rules, and their Input references and events are bound by name.
// Nothing here opens a sound device, but devices must exist to be named: on Linux ALSA's default
// PCM is the file plugin, on Windows the devices are those of a private sound server.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/ACS_Audio.h"
#include "audio/ACS_Indicator.h"
#include "audio/ACS_LAME.h"
#include "platform/classes/FormText.h"
#include "platform/classes/Published.h"
#include "platform/classes/Streaming.h"
#include "platform/rtl/Synchronize.h"
#ifdef _WIN32
#include "tests/support/Services.h"
#else
#include "tests/support/SoundTestEnv.h"
#endif

namespace {

#ifndef _WIN32
// As a namespace-scope object it is constructed during static initialisation, ahead of every test
// body in this file.
const TAlsaHome Home(FilePluginAsoundrc, {"in.raw"});  // before the first ALSA call
#endif

// A stored form's root, as the main window holds its audio components.
class TAudioForm : public TComponent {
 public:
  // The tests create roots with no owner, and Load keeps each one alive in Roots.
  explicit TAudioForm(TComponent* AOwner) : TComponent(AOwner) {}

  // Each field stays null until a stream read binds the component of the same name through the
  // registration below; ExpectRecordingChain asserts that all five are set before it uses them.
  TAudioIn* AudioIn1 = nullptr;
  TAudioIn* AudioIn2 = nullptr;
  TSoundIndicator* SoundIndicator1 = nullptr;
  TAudioOut* AudioOut1 = nullptr;
  TMP3Out* MP3Out1 = nullptr;
  // The handlers append here in call order, so a test can see which handler an event reached and
  // with which sender.
  std::vector<std::string> Log;

  void MP3Out1Done(TComponent* Sender) { Log.push_back("done " + Sender->Name()); }
  void MP3Out1Progress(TComponent* Sender) { Log.push_back("progress " + Sender->Name()); }
  void MP3Out1ThreadException(TComponent* Sender, const Exception& E) {
    Log.push_back("error " + Sender->Name() + ": " + E.Message());
  }
};

// The registration lets stored text name these fields and handlers. A handler name missing from it
// fails as "does not exist". A handler whose signature differs from the event's, such as the
// exception handler given to OnDone, fails as "does not fit".
const TClassRegistration<TAudioForm> AudioFormClass("TAudioForm", [](TClassBuilder<TAudioForm>& c) {
  c.Field("AudioIn1", &TAudioForm::AudioIn1);
  c.Field("AudioIn2", &TAudioForm::AudioIn2);
  c.Field("SoundIndicator1", &TAudioForm::SoundIndicator1);
  c.Field("AudioOut1", &TAudioForm::AudioOut1);
  c.Field("MP3Out1", &TAudioForm::MP3Out1);
  c.Handler("MP3Out1Done", &TAudioForm::MP3Out1Done);
  c.Handler("MP3Out1Progress", &TAudioForm::MP3Out1Progress);
  c.Handler("MP3Out1ThreadException", &TAudioForm::MP3Out1ThreadException);
});

// The recording chain AudioIn1 -> SoundIndicator1 -> MP3Out1 and the listening chain
// AudioIn2 -> AudioOut1, every value other than its creation value.
const char* const MP3Out1Text = R"(  object MP3Out1: TMP3Out
    Input = SoundIndicator1
    SuspendWhenIdle = False
    FileMode = foAppend
    FileName = 'take.mp3'
    BitRate = br192
    Id3TagTitle = 'Title'
    Id3TagArtist = 'Artist'
    Id3TagAlbum = 'Album'
    Id3TagYear = '2026'
    Id3TagTrack = '7'
    Id3TagComment = 'Comment'
    OnDone = MP3Out1Done
    OnProgress = MP3Out1Progress
    OnThreadException = MP3Out1ThreadException
  end
)";
const char* const SoundIndicator1Text = R"(  object SoundIndicator1: TSoundIndicator
    Input = AudioIn1
  end
)";
const char* const AudioIn1Text = R"(  object AudioIn1: TAudioIn
    BaseChannel = 0
    InBitsPerSample = 16
    InChannels = 2
    InSampleRate = 44100
    RecTime = -1
  end
)";
const char* const AudioIn2Text = R"(  object AudioIn2: TAudioIn
    BaseChannel = 0
    InBitsPerSample = 8
    InChannels = 1
    InSampleRate = 22050
    RecTime = 0
  end
)";
const char* const AudioOut1Text = R"(  object AudioOut1: TAudioOut
    Input = AudioIn2
    BaseChannel = 0
    Volume = 200
  end
)";

// Each component text carries its own indentation and trailing newline, so plain concatenation
// inside the AudioForm object gives well-formed nested text.
std::string FormText(const std::vector<const char*>& Components) {
  std::string text = "object AudioForm: TAudioForm\n";
  for (const char* c : Components) text += c;
  return text + "end\n";
}

// Whether the stream holds a property of that name (a short string, then a value).
bool Stores(const std::string& Stream, const std::string& Property) {
  // The search relies on the binary stream writing a name as a length byte followed by its
  // characters. Prefixing that byte keeps a name from matching the tail of a longer name with a
  // different length.
  return Stream.find(static_cast<char>(Property.size()) + Property) != std::string::npos;
}

class PublishedAudio : public ::testing::Test {
 protected:
  // SetMainThread comes before any component is made. The device counts are checked next because
  // reading a component can reject a BaseChannel no device offers, as the bad-value cases show.
  void SetUp() override {
    SetMainThread();
#ifdef _WIN32
    // The devices are the private sound server's (tests/windows/sound/with-sound-server).
    REQUIRE_SERVICE(InputDeviceCount() >= 1 && OutputDeviceCount() >= 1,
                    "No sound devices: the test's private PulseAudio did not start");
#else
    ASSERT_GE(InputDeviceCount(), 1);
    ASSERT_GE(OutputDeviceCount(), 1);
#endif
  }

  // Each root goes into Roots before the read, so it outlives this call. A second Load therefore
  // leaves earlier forms and their components intact, which lets a test compare two loaded forms.
  TAudioForm* Load(const std::string& Data) {
    Roots.push_back(std::make_unique<TAudioForm>(nullptr));
    ReadComponentStream(Data, Roots.back().get());
    return Roots.back().get();
  }

  static void ExpectRecordingChain(TAudioForm* F) {
    ASSERT_NE(F->MP3Out1, nullptr);
    ASSERT_NE(F->SoundIndicator1, nullptr);
    ASSERT_NE(F->AudioIn1, nullptr);
    ASSERT_NE(F->AudioIn2, nullptr);
    ASSERT_NE(F->AudioOut1, nullptr);
    // References must resolve to the very components of the same root, compared by pointer.
    EXPECT_EQ(F->MP3Out1->Input(), F->SoundIndicator1);
    EXPECT_EQ(F->SoundIndicator1->Input(), F->AudioIn1);
    EXPECT_EQ(F->AudioOut1->Input(), F->AudioIn2);

    EXPECT_FALSE(F->MP3Out1->SuspendWhenIdle());
    EXPECT_EQ(F->MP3Out1->FileMode(), foRewrite);  // a stored foAppend loads as foRewrite
    EXPECT_EQ(F->MP3Out1->FileName(), "take.mp3");
    EXPECT_EQ(F->MP3Out1->BitRate(), br192);
    EXPECT_EQ(F->MP3Out1->Id3TagTitle(), "Title");
    EXPECT_EQ(F->MP3Out1->Id3TagArtist(), "Artist");
    EXPECT_EQ(F->MP3Out1->Id3TagAlbum(), "Album");
    EXPECT_EQ(F->MP3Out1->Id3TagYear(), "2026");
    EXPECT_EQ(F->MP3Out1->Id3TagTrack(), "7");
    EXPECT_EQ(F->MP3Out1->Id3TagComment(), "Comment");

    EXPECT_EQ(F->AudioIn1->InBitsPerSample(), 16);
    EXPECT_EQ(F->AudioIn1->InChannels(), 2);
    EXPECT_EQ(F->AudioIn1->InSampleRate(), 44100);
    EXPECT_EQ(F->AudioIn1->RecTime(), -1);
    EXPECT_EQ(F->AudioIn2->InBitsPerSample(), 8);
    EXPECT_EQ(F->AudioIn2->InSampleRate(), 22050);
    EXPECT_EQ(F->AudioIn2->RecTime(), 0);
    EXPECT_EQ(F->AudioOut1->Volume(), 200);
    // SuspendWhenIdle is not in AudioOut1's text, so true here is its creation value, unlike
    // MP3Out1's stored False.
    EXPECT_TRUE(F->AudioOut1->SuspendWhenIdle());

    // The events call the root's handlers of those names.
    F->Log.clear();
    // This is checked first so that no empty event is called below.
    ASSERT_TRUE(F->MP3Out1->OnDone && F->MP3Out1->OnProgress && F->MP3Out1->OnThreadException);
    F->MP3Out1->OnDone(F->MP3Out1);
    F->MP3Out1->OnProgress(F->MP3Out1);
    F->MP3Out1->OnThreadException(F->MP3Out1, Exception("broken"));
    EXPECT_EQ(F->Log, (std::vector<std::string>{"done MP3Out1", "progress MP3Out1",
                                                "error MP3Out1: broken"}));
    // AudioOut1's text sets no OnDone, so the event stays empty after loading.
    EXPECT_FALSE(F->AudioOut1->OnDone);
  }

  std::vector<std::unique_ptr<TAudioForm>> Roots;
};

// Each order is turned from text to binary and then read. Passing with references ahead shows that
// names are resolved once the whole stream is read, not as each property is met.
TEST_F(PublishedAudio, ChainsAndValuesLoadWhateverTheOrderOfTheComponents) {
  const std::vector<std::vector<const char*>> orders = {
      {MP3Out1Text, SoundIndicator1Text, AudioOut1Text, AudioIn1Text,
       AudioIn2Text},  // references ahead
      {AudioIn1Text, AudioIn2Text, SoundIndicator1Text, AudioOut1Text,
       MP3Out1Text},  // references behind
  };
  for (const auto& order : orders) {
    // The first component's text labels any failure with the order it came from.
    SCOPED_TRACE(order.front());
    ExpectRecordingChain(Load(ObjectTextToBinary(FormText(order))));
  }
}

TEST_F(PublishedAudio, WrittenFormReadsBackIntoAFreshRoot) {
  TAudioForm* first = Load(ObjectTextToBinary(
      FormText({MP3Out1Text, SoundIndicator1Text, AudioOut1Text, AudioIn1Text, AudioIn2Text})));
  // Writing follows the stored rules, so writing the reloaded copy again must give the same bytes.
  const std::string written = WriteComponentStream(first);
  TAudioForm* second = Load(written);
  ExpectRecordingChain(second);
  // The second form has its own components, not the first form's.
  EXPECT_NE(second->MP3Out1, first->MP3Out1);
  EXPECT_EQ(WriteComponentStream(second), written);
  // Enumeration values and handlers by name.
  for (const char* ident : {"br192", "foRewrite", "MP3Out1ThreadException", "SoundIndicator1"})
    EXPECT_NE(written.find(ident), std::string::npos) << ident;
}

// Every bit rate is stored by its name, "br" and its kbit/s, and reads back as that rate.
TEST_F(PublishedAudio, EveryBitRateIsStoredAsBrAndItsKbps) {
  // The eighteen names run from br8 to br320, and each one replaces br192 in the text.
  for (int kbps : {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320}) {
    SCOPED_TRACE(kbps);
    std::string text =
        FormText({MP3Out1Text, SoundIndicator1Text, AudioOut1Text, AudioIn1Text, AudioIn2Text});
    const std::string stored = "BitRate = br192";
    text.replace(text.find(stored), stored.size(), "BitRate = br" + std::to_string(kbps));
    TAudioForm* form = Load(ObjectTextToBinary(text));
    ASSERT_NE(form->MP3Out1, nullptr);
    // MP3BitRateKbps turns the loaded enumeration value back into its kbit/s, so a name that
    // loaded as the wrong rate fails here.
    EXPECT_EQ(MP3BitRateKbps(form->MP3Out1->BitRate()), kbps);
    const std::string written = WriteComponentStream(form);
    EXPECT_NE(written.find("br" + std::to_string(kbps)), std::string::npos);
  }
}

// Each case makes one component on a fresh, named root with nothing set but its name. The names in
// Written must be stored even at their creation values. The names in Left (references, strings and
// events left empty) must not be stored.
TEST_F(PublishedAudio, ValuesWithoutAStoredDefaultAreAlwaysWrittenAndEmptyOnesAreNot) {
  struct Case {
    std::function<TComponent*(TComponent*)> Create;
    std::vector<const char*> Written, Left;
  } cases[] = {
      {[](TComponent* O) { return new TAudioIn(O); },
       {"BaseChannel", "InBitsPerSample", "InChannels", "InSampleRate", "RecTime"},
       {}},
      {[](TComponent* O) { return new TAudioOut(O); },
       {"BaseChannel", "Volume", "SuspendWhenIdle"},
       {"Input", "OnDone"}},
      {[](TComponent* O) { return new TSoundIndicator(O); }, {}, {"Input"}},
      {[](TComponent* O) { return new TMP3Out(O); },
       {"BitRate", "FileMode", "SuspendWhenIdle"},
       {"Input", "FileName", "Id3TagTitle", "Id3TagArtist", "Id3TagAlbum", "Id3TagYear",
        "Id3TagTrack", "Id3TagComment", "OnDone", "OnProgress", "OnThreadException"}},
  };
  for (const Case& c : cases) {
    TAudioForm root(nullptr);
    root.SetName("AudioForm");
    // Created with root as its owner, it is part of what WriteComponentStream(&root) writes.
    TComponent* component = c.Create(&root);
    component->SetName("Component1");
    const std::string written = WriteComponentStream(&root);
    for (const char* name : c.Written) EXPECT_TRUE(Stores(written, name)) << name;
    for (const char* name : c.Left) EXPECT_FALSE(Stores(written, name)) << name;
    // What was written is enough to make the same component again.
    TAudioForm copy(nullptr);
    ReadComponentStream(written, &copy);
    // Reading the minimal stream into a fresh root and writing it again must reproduce it exactly.
    EXPECT_EQ(WriteComponentStream(&copy), written);
  }
}

// The abstract bases are registered, so their classes and properties can be found, but they have
// no Create; only the four concrete components have one.
TEST_F(PublishedAudio, OnlyConcreteComponentsCanBeCreated) {
  for (const char* name :
       {"TACSInput", "TACSConverter", "TACSOutput", "TACSStreamedOutput", "TACSFileOut"}) {
    const TClassInfo* info = FindClassInfo(name);
    ASSERT_NE(info, nullptr) << name;
    EXPECT_FALSE(info->Create) << name;
  }
  for (const char* name : {"TAudioIn", "TAudioOut", "TSoundIndicator", "TMP3Out"}) {
    const TClassInfo* info = FindClassInfo(name);
    ASSERT_NE(info, nullptr) << name;
    EXPECT_TRUE(info->Create) << name;
  }
  // The outputs share the output's and the file output's properties.
  const TClassInfo* mp3 = FindClassInfo("TMP3Out");
  for (const char* name : {"Input", "SuspendWhenIdle", "OnThreadException", "FileName"})
    EXPECT_TRUE(FindProperty(mp3, nullptr, name)) << name;
}

// Each case must fail with an EReadError whose message names component.property and the cause;
// matching a substring allows the message to carry more text.
TEST_F(PublishedAudio, BadValuesNameTheComponentAndProperty) {
  struct Case {
    const char* Components;
    const char* Expected;
  } cases[] = {
      {"  object AudioIn1: TAudioIn\n    Bogus = 1\n  end\n",
       "Error reading AudioIn1.Bogus: Property Bogus does not exist"},
      {"  object AudioIn1: TAudioIn\n    BaseChannel = 99\n  end\n",
       "Error reading AudioIn1.BaseChannel: Channel 99 is not available"},
      {"  object AudioOut1: TAudioOut\n    Volume = 256\n  end\n",
       "Error reading AudioOut1.Volume: Value 256 is out of range"},
      {"  object MP3Out1: TMP3Out\n    BitRate = br999\n  end\n",
       "Error reading MP3Out1.BitRate: Invalid property value br999"},
      {"  object MP3Out1: TMP3Out\n    Input = Nowhere\n  end\n",
       "Error reading MP3Out1.Input: Component Nowhere does not exist"},
      {"  object MP3Out1: TMP3Out\n    Input = AudioOut1\n  end\n"
       "  object AudioOut1: TAudioOut\n  end\n",
       "Error reading MP3Out1.Input: Invalid property value"},
      {"  object MP3Out1: TMP3Out\n    OnDone = Nowhere\n  end\n",
       "Error reading MP3Out1.OnDone: The method Nowhere of TAudioForm does not exist"},
      {"  object MP3Out1: TMP3Out\n    OnDone = MP3Out1ThreadException\n  end\n",
       "Error reading MP3Out1.OnDone: The method MP3Out1ThreadException does not fit"},
      {"  object Output1: TACSOutput\n  end\n",
       "Error reading Output1: Class TACSOutput cannot be created"},
  };
  // Volume 256 is rejected while the stored 200 loads. Input = AudioOut1 names an existing
  // component that is still refused as an input.
  for (const Case& c : cases) {
    TAudioForm root(nullptr);
    try {
      ReadComponentStream(ObjectTextToBinary(FormText({c.Components})), &root);
      // This is reached only when the read did not throw.
      ADD_FAILURE() << c.Components << " was accepted";
    } catch (const EReadError& e) {
      EXPECT_NE(e.Message().find(c.Expected), std::string::npos) << e.Message();
    }
  }
}

}  // namespace
