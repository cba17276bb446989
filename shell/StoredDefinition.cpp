/*
 * Holds the main window's definition as scrambled bytes and turns a private copy of them back into
 * the plain stream. It then reads that stream into a form one class level at a time, ancestors
 * first, inside a global loading batch and the name-space lock. Initialisation must run before any
 * form is built from MainFormDefinition, and finalisation releases the copy afterwards. Stored
 * string texts can then be swapped for their translations.
 */
#include "shell/StoredDefinition.h"

#include <array>
#include <string_view>
#include <typeindex>

#include "platform/classes/NameSpace.h"
#include "platform/classes/Streaming.h"
#include "platform/forms/Dialogs.h"
#include "platform/rtl/Translate.h"

// The scrambled definition, generated at build time by the form compiler.
extern const unsigned char MainFormDefinitionStored[];
extern const std::size_t MainFormDefinitionStoredSize;

namespace {

// The build's key, 2 * ScrambleKeySize hex digits, as bytes; a key of another shape stops the
// build.
constexpr uint8_t HexDigit(char C) {
  // Both letter cases are accepted, so "Ab" and "aB" give the same nibble values.
  if (C >= '0' && C <= '9') return static_cast<uint8_t>(C - '0');
  if (C >= 'a' && C <= 'f') return static_cast<uint8_t>(C - 'a' + 10);
  if (C >= 'A' && C <= 'F') return static_cast<uint8_t>(C - 'A' + 10);
  // In a constant evaluation this throw cannot be completed, so a bad key becomes a compile error
  // instead of a run-time exception.
  throw "the form key holds a character that is not a hex digit";
}

constexpr std::array<uint8_t, ScrambleKeySize> KeyBytes(std::string_view Hex) {
  // A key of the wrong length is rejected before any digit is read.
  if (Hex.size() != 2 * ScrambleKeySize) throw "the form key is not 8 bytes of hex";
  std::array<uint8_t, ScrambleKeySize> bytes{};
  for (size_t i = 0; i < ScrambleKeySize; ++i)
    bytes[i] = static_cast<uint8_t>(HexDigit(Hex[2 * i]) << 4 | HexDigit(Hex[2 * i + 1]));
  return bytes;
}

}  // namespace

// constinit forces KeyBytes to run at compile time, and that is what turns its throws into build
// failures.
constinit const std::array<uint8_t, ScrambleKeySize> ScrambleKey = KeyBytes(RECORDER_FORM_KEY);

// This is a copy of the stored bytes, so descrambling it in place leaves the stored array
// unchanged for StoredMainFormDefinition.
std::string MainFormDefinition(reinterpret_cast<const char*>(MainFormDefinitionStored),
                               MainFormDefinitionStoredSize);

std::string_view StoredMainFormDefinition() {
  return {reinterpret_cast<const char*>(MainFormDefinitionStored), MainFormDefinitionStoredSize};
}

void DescrambleDefinition(std::string& Text) {
  for (size_t i = 0; i < Text.size(); ++i)
    Text[i] = static_cast<char>(static_cast<uint8_t>(Text[i]) ^ ScrambleKey[i % ScrambleKeySize]);
}

bool ReadComponentFromText(TComponent*& Instance, std::string_view Text) {
  Instance = ReadComponentStream(Text, Instance);
  return true;
}

namespace {

// Reads Text once for Level and for each registered level above it up to (not including)
// RootAncestor, ancestors first.
bool ReadLevels(TComponent*& Instance, const TClassInfo* Level, const TClassInfo* RootAncestor,
                std::string_view Text) {
  static const std::type_index component(typeid(TComponent));
  // Recursion stops at a null parent, at RootAncestor or at TComponent. None of these levels is
  // read.
  if (Level == nullptr || Level == RootAncestor || Level->Type == component) return false;
  const bool parentRead = ReadLevels(Instance, Level->Parent(), RootAncestor, Text);
  // The parent call is made first, so ancestor levels are read before this one. Reading always
  // returns true, so the walk is true once any level was read. Example: a class whose parent is
  // RootAncestor reads Text once.
  return ReadComponentFromText(Instance, Text) || parentRead;
}

// Opens the global loading batch for the walk unless the instance is already being loaded;
// notifies the components read and closes the batch on the way out.
class TLoadingBatch {
 public:
  explicit TLoadingBatch(const TComponent& Instance)
      : FOwned(!Instance.ComponentState().Contains(csLoading)) {
    if (FOwned) BeginGlobalLoading();
  }
  ~TLoadingBatch() {
    if (FOwned) EndGlobalLoading();
  }
  TLoadingBatch(const TLoadingBatch&) = delete;
  TLoadingBatch& operator=(const TLoadingBatch&) = delete;

  void Notify() {
    if (FOwned) NotifyGlobalLoading();
  }

 private:
  bool FOwned;
};

}  // namespace

bool InitComponentFromText(TComponent* Instance, const TClassInfo* RootAncestor,
                           std::string_view Text) {
  // The hold is declared before the batch, so the batch closes before the name-space lock is
  // released.
  TNameSpaceWriteHold hold;
  TLoadingBatch batch(*Instance);
  const bool read = ReadLevels(Instance, ClassInfoOf(Instance), RootAncestor, Text);
  batch.Notify();
  return read;
}

void InitFormFromDefinition(TForm& Form, std::string_view Text) {
  const TClassInfo* plainForm = FindClassInfo(std::type_index(typeid(TForm)));
  const TClassInfo* own = ClassInfoOf(&Form);
  // A plain TForm has no levels below RootAncestor to read, and a form being designed is not
  // loaded from here.
  if (own == plainForm || Form.ComponentState().Contains(csDesigning)) return;

  struct TCreatingMark {
    TForm& F;
    explicit TCreatingMark(TForm& AForm) : F(AForm) { Set(true); }
    ~TCreatingMark() { Set(false); }
    void Set(bool On) {
      TFormState state = F.FormState();
      if (On)
        state.Include(fsCreating);
      else
        state.Exclude(fsCreating);
      F.SetFormState(state);
    }
  };
  {
    // The mark is an object, so fsCreating is cleared even if reading throws.
    TCreatingMark mark(Form);
    if (!InitComponentFromText(&Form, plainForm, Text))
      MessageBox(&Form, "Initialization failure!", "Error", MB_OK | MB_ICONERROR);
  }
  // DoCreate runs only after the creating mark has been cleared.
  if (Form.OldCreateOrder()) Form.DoCreate();
}

void TranslateStoredTexts(TComponent& Root) {
  const TClassInfo* info = ClassInfoOf(&Root);
  if (info != nullptr && info->FromComponent) {
    void* object = info->FromComponent(&Root);
    for (const char* name : {"Caption", "Hint", "Title", "Filter"}) {
      const TFound<TPropInfo> prop = FindProperty(info, object, name);
      // Missing properties and properties that are not strings are skipped.
      if (!prop || prop.Info->Kind != TPropKind::String) continue;
      const std::string text = std::get<std::string>(prop.Info->Get(prop.Object));
      const char* translated = Tr(text.c_str());
      // A property is written only when translation changed its text, which leaves untranslated
      // values alone.
      if (text != translated) prop.Info->Set(prop.Object, TPropValue(std::string(translated)));
    }
  }
  // The recursion follows Components, that is, every owned component at any depth.
  for (int i = 0; i < Root.ComponentCount(); ++i) TranslateStoredTexts(*Root.Components(i));
}

void InitializeStoredDefinition() {
  static bool done = false;
  // The guard matters: a second descramble would scramble the text again.
  if (done) return;
  done = true;
  DescrambleDefinition(MainFormDefinition);
}

void FinalizeStoredDefinition() {
  MainFormDefinition.clear();
  // clear alone keeps the buffer, and shrink_to_fit asks for it to be released.
  MainFormDefinition.shrink_to_fit();
}
