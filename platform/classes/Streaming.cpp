/*
 * Reads and writes the binary component stream. Its layout is a signature, then for each component
 * a header (class name and name), its properties as name and tagged-value pairs ended by vaNull,
 * and its children in the same form ended by vaNull. TStreamReader walks the bytes with a position
 * cursor and creates or reuses components through the class registry. It applies values through
 * the property tables, queues component references as fixups that are resolved once the whole tree
 * is read, and only then calls Loaded on the components it read, or queues them when a global load
 * is open. TStreamWriter walks the tree the same way and leaves out values equal to their
 * defaults. The global loading functions share a depth counter and a component list.
 */
#include "platform/classes/Streaming.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/classes/Published.h"
#include "platform/classes/ValueCodec.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Deeper nesting than any real form has; it keeps a hostile stream from exhausting the stack.
constexpr int MaxNesting = 200;

// A component reference read as a name and held until the whole tree exists, so it may name a
// component that appears later in the stream; Object and Prop say where the setter applies, and
// the two names restore the message context.
struct TFixup {
  std::string ComponentName, PropertyName;  // where the reference was read, for messages
  void* Object;
  const TPropInfo* Prop;
  std::string Target;
};

// One decoded value; only the member matching Type is filled: Int for integer tags, Real for
// floating ones, Text for strings, identifiers and binary data, Names for a set.
struct TStreamValue {
  TValueType Type = vaNull;
  int64_t Int = 0;
  double Real = 0;
  std::string Text;  // strings, identifiers, binary data
  std::vector<std::string> Names;
};

// Wording for what a property kind expects, used in WrongType's messages; the trailing return
// covers a value outside the enumerators.
const char* KindName(TPropKind Kind) {
  switch (Kind) {
    case TPropKind::Integer:
      return "an integer";
    case TPropKind::Float:
      return "a number";
    case TPropKind::Boolean:
      return "a boolean";
    case TPropKind::String:
      return "a string";
    case TPropKind::Enumeration:
      return "an identifier";
    case TPropKind::Set:
      return "a set";
    case TPropKind::Component:
      return "a component name";
    case TPropKind::Event:
      return "a handler name";
    case TPropKind::Object:
      return "nested properties";
    case TPropKind::Binary:
      return "binary data";
  }
  return "a value";
}

// ReadValue has already widened all four integer widths to int64_t, so Apply treats them alike.
bool IsInteger(TValueType t) {
  return t == vaInt8 || t == vaInt16 || t == vaInt32 || t == vaInt64;
}
bool IsString(TValueType t) {
  return t == vaString || t == vaLString || t == vaWString || t == vaUTF8String;
}
// vaCurrency and vaDate count as real because ReadValue turns both into a double.
bool IsReal(TValueType t) {
  return t == vaExtended || t == vaSingle || t == vaDouble || t == vaCurrency || t == vaDate;
}

class TStreamReader {
 public:
  explicit TStreamReader(std::string_view Data) : FData(Data) {}

  // With Root null, the root is created from the header's class with Owner; an existing root is
  // renamed only when it has no name. On any failure, each component read so far has its reading
  // and loading flags cleared, a root made here is deleted, and the error leaves as EReadError;
  // Loaded runs only once the stream and every fixup have succeeded.
  TComponent* Read(TComponent* Root, TComponent* Owner) {
    bool created = false;
    try {
      ReadSignature();
      std::string className, name;
      ReadHeader(className, name);
      // Kept so that references qualified with the stream's root name ("Form1.Button1") resolve
      // even when the existing root has another name.
      FStreamRootName = name;
      if (Root == nullptr) {
        const TClassInfo* info = FindClassInfo(className);
        if (info == nullptr || !info->Create) Fail("Class " + className + " not found");
        Root = info->Create(Owner);
        created = true;
        Root->SetName(name);
      } else if (Root->Name().empty()) {
        Root->SetName(name);
      }
      FRoot = Root;
      FRootInfo = ClassInfoOf(Root);
      if (FRootInfo == nullptr) Fail("Class " + className + " is not registered");
      // The root as its own registered class sees it; fields and handlers are looked up from this
      // address.
      FRootObject = FRootInfo->FromComponent(Root);
      ReadBody(Root);
      ResolveFixups();
    } catch (...) {
      for (TComponent* c : FRead) {
        c->SetReading(false);
        c->SetLoading(false);
      }
      if (created) delete Root;
      RethrowAsReadError();
    }
    // While a global load is open, Loaded is deferred to NotifyGlobalLoading.
    if (GlobalLoadingOpen()) {
      for (TComponent* c : FRead) AddToGlobalLoading(c);
    } else {
      for (TComponent* c : FRead) c->Loaded();
    }
    return Root;
  }

  static void AddToGlobalLoading(TComponent* C);

 private:
  // The prefix depends on how far reading got: "Error reading Button1.Caption: ..." inside a
  // property, "Error reading Button1: ..." after a header, and the bare reason before the first
  // header (a bad signature, for instance).
  [[noreturn]] void Fail(const std::string& Why) const {
    if (!FPropertyName.empty())
      throw EReadError("Error reading " + FComponentName + "." + FPropertyName + ": " + Why);
    if (FHeaderRead) throw EReadError("Error reading " + FComponentName + ": " + Why);
    throw EReadError(Why);
  }

  // Whatever went wrong while reading (a setter's own error, memory running out) leaves as
  // EReadError naming what was being read.
  [[noreturn]] void RethrowAsReadError() const {
    // Must run inside a catch block: the bare throw re-raises the active exception, and an
    // EReadError passes through as it is so its message is not prefixed twice.
    try {
      throw;
    } catch (const EReadError&) {
      throw;
    } catch (const std::bad_alloc&) {
      Fail("Out of memory");
    } catch (const std::exception& e) {
      Fail(e.what());
    } catch (...) {
      Fail("Unexpected error");
    }
  }

  void Need(size_t Count) const {
    // Written as size minus position so it cannot overflow; FPos never passes FData.size(),
    // because every read checks here before advancing.
    if (FData.size() - FPos < Count) Fail("Unexpected end of stream");
  }
  uint8_t Byte() {
    Need(1);
    return static_cast<uint8_t>(FData[FPos++]);
  }
  uint8_t PeekByte() const {
    Need(1);
    return static_cast<uint8_t>(FData[FPos]);
  }
  // Little-endian: with Size 2, the bytes 0x34 0x12 give 0x1234.
  uint64_t UInt(int Size) {
    Need(static_cast<size_t>(Size));
    uint64_t v = 0;
    for (int i = 0; i < Size; ++i) v |= uint64_t{static_cast<uint8_t>(FData[FPos + i])} << (8 * i);
    FPos += static_cast<size_t>(Size);
    return v;
  }
  std::string Bytes(size_t Count) {
    Need(Count);
    std::string s(FData.substr(FPos, Count));
    FPos += Count;
    return s;
  }
  // One length byte, then that many bytes, so a short string holds at most 255 bytes.
  std::string ShortString() { return Bytes(Byte()); }
  size_t Length32() {
    // The length is a signed 32-bit value and a negative one is refused; Bytes still checks it
    // against the remaining data before allocating anything.
    const int32_t n = static_cast<int32_t>(UInt(4));
    if (n < 0) Fail("Invalid length " + std::to_string(n));
    return static_cast<size_t>(n);
  }

  void ReadSignature() {
    if (FData.size() < sizeof FilerSignature ||
        std::memcmp(FData.data(), FilerSignature, sizeof FilerSignature) != 0)
      Fail("Invalid stream format: the component stream signature is missing");
    FPos = sizeof FilerSignature;
  }

  void ReadHeader(std::string& ClassName, std::string& Name) {
    // Cleared so that a failure inside a header names only the component.
    FPropertyName.clear();
    const uint8_t first = PeekByte();
    // A first byte whose high four bits are all set is a flags byte rather than a class name's
    // length; flag 0x02 means a position value follows.
    if ((first & 0xF0) == 0xF0) {
      ++FPos;
      if (first & 0x02) {  // the child position, of no use here
        const TStreamValue pos = ReadValue();
        if (!IsInteger(pos.Type)) Fail("Invalid component position");
      }
    }
    ClassName = ShortString();
    Name = ShortString();
    // An unnamed component shows in messages as "<TClassName>".
    FComponentName = Name.empty() ? "<" + ClassName + ">" : Name;
    FHeaderRead = true;
  }

  // Properties, then children, of a component whose header has been read.
  void ReadBody(TComponent* C) {
    // Loading stays set until Loaded runs, while Reading covers only the property list; the
    // component goes into FRead first so that Read's catch clears its flags even if its body fails
    // halfway.
    C->SetLoading(true);
    C->SetReading(true);
    FRead.push_back(C);
    // Reading a child overwrites FComponentName, so it is restored after each child for later
    // messages about this component.
    const std::string componentName = FComponentName;
    while (PeekByte() != vaNull) ReadProperty(C);
    // Steps over the vaNull that ends the property list; the second one, after the children, is
    // skipped the same way.
    ++FPos;
    FPropertyName.clear();
    C->SetReading(false);
    while (PeekByte() != vaNull) {
      // Each nesting level recurses through ReadChild and ReadBody, so the depth is bounded before
      // recursing.
      if (++FDepth > MaxNesting) Fail("Components are nested too deeply");
      ReadChild(C);
      --FDepth;
      FComponentName = componentName;
      FPropertyName.clear();
    }
    ++FPos;
  }

  void ReadChild(TComponent* Parent) {
    std::string className, name;
    ReadHeader(className, name);
    const TClassInfo* info = FindClassInfo(className);
    if (info == nullptr) Fail("Class " + className + " not found");
    // A child named in the stream is first looked up among the root's components, so that reading
    // into an existing form updates it in place.
    TComponent* c = name.empty() ? nullptr : FRoot->FindComponent(name);
    // One read may reuse a component from an earlier read, never one it made itself.
    if (c != nullptr &&
        (ClassInfoOf(c) != info || std::find(FRead.begin(), FRead.end(), c) != FRead.end()))
      Fail("A component named " + name + " already exists");
    if (c == nullptr) {
      if (!info->Create) Fail("Class " + className + " cannot be created");
      c = info->Create(FRoot);
      c->SetName(name);
    }
    // A root field with the child's name is pointed at it. A missing field is not an error; a
    // field of a class that cannot hold the child is.
    if (!name.empty()) {
      const TFound<TFieldInfo> field = FindField(FRootInfo, FRootObject, name);
      if (field && !field.Info->Assign(field.Object, c))
        Fail("The field " + name + " of " + FRootInfo->Name + " cannot hold a " + className);
    }
    // The parent is set before the body, so property setters already run with it in place.
    c->SetParentComponent(Parent);
    ReadBody(c);
  }

  void ReadProperty(TComponent* C) {
    // A dotted name walks nested objects: for "Font.Color", Font must be an Object property, its
    // Get yields the font's address, the lookup moves to the font's registered class, and Color is
    // found there; the full name stays in FPropertyName for messages.
    FPropertyName = ShortString();
    const TClassInfo* info = ClassInfoOf(C);
    void* object = info->FromComponent(C);
    std::string_view path = FPropertyName;
    for (size_t dot; (dot = path.find('.')) != std::string_view::npos;
         path.remove_prefix(dot + 1)) {
      const TFound<TPropInfo> nested = FindProperty(info, object, std::string(path.substr(0, dot)));
      if (!nested || nested.Info->Kind != TPropKind::Object)
        Fail("Property " + FPropertyName + " does not exist");
      object = std::get<void*>(nested.Info->Get(nested.Object));
      info = FindClassInfo(*nested.Info->ObjectType);
      if (object == nullptr || info == nullptr)
        Fail("Property " + FPropertyName + " does not exist");
    }
    const TFound<TPropInfo> prop = FindProperty(info, object, std::string(path));
    if (!prop) Fail("Property " + FPropertyName + " does not exist");
    // prop.Object is the address as the declaring class sees it, which is what the accessors cast
    // from.
    Apply(C, *prop.Info, prop.Object, ReadValue());
  }

  TStreamValue ReadValue() {
    TStreamValue v;
    // The first byte is the type tag. Integers are sign-extended through the signed type of the
    // same width, so vaInt8 followed by 0xFF reads as -1.
    const uint8_t type = Byte();
    v.Type = static_cast<TValueType>(type);
    switch (type) {
      case vaInt8:
        v.Int = static_cast<int8_t>(UInt(1));
        break;
      case vaInt16:
        v.Int = static_cast<int16_t>(UInt(2));
        break;
      case vaInt32:
        v.Int = static_cast<int32_t>(UInt(4));
        break;
      case vaInt64:
        v.Int = static_cast<int64_t>(UInt(8));
        break;
      case vaExtended:
        v.Real = ExtendedToDouble(Bytes(10));
        break;
      case vaSingle: {
        const uint32_t bits = static_cast<uint32_t>(UInt(4));
        float f;
        std::memcpy(&f, &bits, 4);
        v.Real = f;
        break;
      }
      case vaDouble:
      case vaDate: {
        const uint64_t bits = UInt(8);
        std::memcpy(&v.Real, &bits, 8);
        break;
      }
      case vaCurrency:
        // Currency is a 64-bit integer scaled by 10000, so 12345 reads as 1.2345.
        v.Real = static_cast<double>(static_cast<int64_t>(UInt(8))) / 10000;
        break;
      case vaString:
      case vaIdent:
        v.Text = ShortString();
        break;
      case vaLString:
      case vaUTF8String:
      case vaBinary:
        v.Text = Bytes(Length32());
        break;
      case vaWString: {
        // The length counts UTF-16 code units of two bytes each; the text is converted so that
        // String properties always receive UTF-8.
        const size_t units = Length32();
        v.Text = Utf16LeToUtf8(Bytes(units * 2));
        break;
      }
      case vaSet:
        // Names run until an empty one, which is the zero byte the writer ends a set with.
        for (std::string name = ShortString(); !name.empty(); name = ShortString())
          v.Names.push_back(name);
        break;
      case vaFalse:
      case vaTrue:
      // These tags carry no payload; the caller interprets the tag alone.
      case vaNil:
      case vaNull:
        break;
      case vaList:
        // Fail does not return, so no case falls through.
        Fail("Lists are not supported");
      case vaCollection:
        Fail("Collections are not supported");
      default:
        Fail("Invalid value type " + std::to_string(type));
    }
    return v;
  }

  [[noreturn]] void WrongType(const TPropInfo& Prop, const TStreamValue& V) const {
    Fail(std::string("Invalid property value: ") + KindName(Prop.Kind) + " expected, found " +
         ValueTypeName(V.Type));
  }

  // A setter that refuses the value (a device that does not exist, data that is not a picture)
  // is reported with the component and property being read.
  void Set(const TPropInfo& Prop, void* Object, const TPropValue& Value) {
    try {
      // Only Exception and its descendants are reworded here; anything else reaches Read's catch,
      // where RethrowAsReadError converts it.
      Prop.Set(Object, Value);
    } catch (const Exception& e) {
      Fail(e.Message());
    }
  }

  void Apply(TComponent* C, const TPropInfo& Prop, void* Object, TStreamValue V) {
    // Each kind accepts only certain tags. An Integer takes an identifier only when the property
    // has IdentToInt, and the range check follows the mapping, so an int16_t property refuses
    // 40000; a Float also takes integers.
    switch (Prop.Kind) {
      case TPropKind::Integer:
        if (V.Type == vaIdent && Prop.IdentToInt) {
          const std::optional<int64_t> value = Prop.IdentToInt(V.Text);
          if (!value) Fail("Invalid property value " + V.Text);
          V.Int = *value;
        } else if (!IsInteger(V.Type)) {
          WrongType(Prop, V);
        }
        if (V.Int < Prop.Min || V.Int > Prop.Max)
          Fail("Value " + std::to_string(V.Int) + " is out of range");
        return Set(Prop, Object, V.Int);
      case TPropKind::Float:
        if (IsInteger(V.Type)) return Set(Prop, Object, static_cast<double>(V.Int));
        if (!IsReal(V.Type)) WrongType(Prop, V);
        return Set(Prop, Object, V.Real);
      case TPropKind::Boolean:
        if (V.Type != vaFalse && V.Type != vaTrue) WrongType(Prop, V);
        return Set(Prop, Object, V.Type == vaTrue);
      case TPropKind::String:
        if (!IsString(V.Type)) WrongType(Prop, V);
        return Set(Prop, Object, std::move(V.Text));
      case TPropKind::Binary:
        if (V.Type != vaBinary) WrongType(Prop, V);
        return Set(Prop, Object, std::move(V.Text));
      case TPropKind::Enumeration:
        if (V.Type != vaIdent) WrongType(Prop, V);
        return Set(Prop, Object, ElementIndex(Prop, V.Text));
      case TPropKind::Set: {
        if (V.Type != vaSet) WrongType(Prop, V);
        int64_t mask = 0;
        // Each name's ordinal sets one bit: with the names a, b, c, the set [c, a] gives mask 5;
        // an unknown name fails in ElementIndex.
        for (const std::string& name : V.Names) mask |= int64_t{1} << ElementIndex(Prop, name);
        return Set(Prop, Object, mask);
      }
      case TPropKind::Component:
        // Nil is applied at once; a name becomes a fixup because its target may not have been read
        // yet.
        if (V.Type == vaNil) return Set(Prop, Object, static_cast<TComponent*>(nullptr));
        if (V.Type != vaIdent) WrongType(Prop, V);
        FFixups.push_back({FComponentName, FPropertyName, Object, &Prop, std::move(V.Text)});
        return;
      case TPropKind::Event:
        // Nil leaves the event as it was.
        if (V.Type == vaNil) return;
        if (V.Type != vaIdent) WrongType(Prop, V);
        return BindEvent(C, Prop, Object, V.Text);
      case TPropKind::Object:
        // An Object property is reached only as the prefix of a dotted name; a value given for it
        // directly is a type error.
        WrongType(Prop, V);
    }
  }

  int64_t ElementIndex(const TPropInfo& Prop, const std::string& Name) const {
    // Matched without regard to case; the index is the ordinal, following the order the names were
    // registered in.
    for (size_t i = 0; i < Prop.ElementNames.size(); ++i) {
      if (SameName(Prop.ElementNames[i], Name)) return static_cast<int64_t>(i);
    }
    Fail("Invalid property value " + Name);
  }

  void BindEvent(TComponent* C, const TPropInfo& Prop, void* Object, const std::string& Handler) {
    // The handler is found on the root and bound to it; SetEvent refuses it unless the
    // std::function type matches the event exactly. The name is recorded on the component under
    // the property name, which is how the writer writes it back.
    const TFound<THandlerInfo> h = FindHandler(FRootInfo, FRootObject, Handler);
    if (!h) Fail("The method " + Handler + " of " + FRootInfo->Name + " does not exist");
    if (!Prop.SetEvent(Object, h.Info->Bind(h.Object)))
      Fail("The method " + Handler + " does not fit the event");
    C->SetBoundHandlerName(FPropertyName, h.Info->Name);
  }

  // The root answers to its own name and to the one the stream gives it; the components it owns
  // to their names, alone or after the root's ("Form1.Button1").
  TComponent* FindReferenced(const std::string& Name) const {
    auto isRoot = [this](const std::string& n) {
      return SameName(n, FRoot->Name()) || SameName(n, FStreamRootName);
    };
    // A qualified name takes one qualifier only: "Form1.Button1" looks up "Button1", while
    // "Other.Button1" gives nullptr.
    if (isRoot(Name)) return FRoot;
    const size_t dot = Name.find('.');
    if (dot == std::string::npos) return FRoot->FindComponent(Name);
    return isRoot(Name.substr(0, dot)) ? FRoot->FindComponent(Name.substr(dot + 1)) : nullptr;
  }

  void ResolveFixups() {
    // Resolved in reading order, with each fixup's component and property restored so that a
    // failure names where the reference was read.
    for (const TFixup& f : FFixups) {
      FComponentName = f.ComponentName;
      FPropertyName = f.PropertyName;
      TComponent* target = FindReferenced(f.Target);
      if (target == nullptr) Fail("Component " + f.Target + " does not exist");
      Set(*f.Prop, f.Object, target);
    }
  }

  std::string_view FData;
  size_t FPos = 0;
  TComponent* FRoot = nullptr;
  const TClassInfo* FRootInfo = nullptr;
  void* FRootObject = nullptr;
  bool FHeaderRead = false;
  int FDepth = 0;
  std::string FStreamRootName;
  std::string FComponentName, FPropertyName;  // what is being read, for messages
  std::vector<TComponent*> FRead;             // in reading order, root first
  std::vector<TFixup> FFixups;
};

// Nesting count of Begin and End calls; the list lives in a function-local static.
int GlobalLoadingDepth = 0;
std::vector<TComponent*>& GlobalLoadingList() {
  static std::vector<TComponent*> list;
  return list;
}

void TStreamReader::AddToGlobalLoading(TComponent* C) {
  GlobalLoadingList().push_back(C);
}

// Builds the whole stream in FOut; the headers it writes never carry the flags byte.
class TStreamWriter {
 public:
  explicit TStreamWriter(TComponent* Root) : FRoot(Root) {}

  std::string Write() {
    FOut.append(FilerSignature, sizeof FilerSignature);
    WriteComponent(FRoot);
    // FOut is moved out, so each writer serves a single Write.
    return std::move(FOut);
  }

 private:
  void Byte(uint8_t b) { FOut.push_back(static_cast<char>(b)); }
  void UInt(uint64_t v, int Size) {
    for (int i = 0; i < Size; ++i) Byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  void ShortString(const std::string& s) {
    // The length must fit in one byte; the message shows at most 40 characters of the name.
    if (s.size() > 255) throw EWriteError("The name " + s.substr(0, 40) + "... is too long");
    Byte(static_cast<uint8_t>(s.size()));
    FOut += s;
  }

  void WriteComponent(TComponent* C) {
    const TClassInfo* info = ClassInfoOf(C);
    if (info == nullptr)
      throw EWriteError("The class of component " + C->Name() + " is not registered");
    ShortString(info->Name);
    ShortString(C->Name());
    WriteProperties(C, info, info->FromComponent(C), "");
    Byte(vaNull);
    // Children come from GetChildren with FRoot as the second argument, each written recursively;
    // the vaNull after them ends the list.
    C->GetChildren([this](TComponent* child) { WriteComponent(child); }, FRoot);
    Byte(vaNull);
  }

  // Ancestors' properties first; a property that a descendant registers again is written once.
  void WriteProperties(TComponent* C, const TClassInfo* Info, void* Object,
                       const std::string& Prefix) {
    // Pairs each class from Info upward with the object's address as that class sees it, stopping
    // at a class without ToParent. Writing then starts at the top class, and a property is written
    // only at the level whose registration FindProperty returns from the most derived class.
    std::vector<std::pair<const TClassInfo*, void*>> chain;
    for (const TClassInfo* c = Info; c != nullptr; c = c->Parent()) {
      chain.emplace_back(c, Object);
      if (!c->ToParent) break;
      Object = c->ToParent(Object);
    }
    for (auto level = chain.rbegin(); level != chain.rend(); ++level) {
      for (const TPropInfo& prop : level->first->Properties) {
        if (FindProperty(Info, chain.front().second, prop.Name).Info != &prop) continue;
        WriteProperty(C, prop, level->second, Prefix);
      }
    }
  }

  void WriteProperty(TComponent* C, const TPropInfo& Prop, void* Object,
                     const std::string& Prefix) {
    // The prefix makes "Font." plus "Color" into "Font.Color", the dotted path the reader walks.
    const std::string name = Prefix + Prop.Name;
    if (Prop.Kind == TPropKind::Object) {
      // A nested object that Stored refuses contributes none of its properties, and a null one
      // writes nothing.
      if (Prop.Stored && !Prop.Stored(Object)) return;
      void* nested = std::get<void*>(Prop.Get(Object));
      const TClassInfo* info = FindClassInfo(*Prop.ObjectType);
      if (info == nullptr) throw EWriteError("The class of " + name + " is not registered");
      if (nested != nullptr) WriteProperties(C, info, nested, name + ".");
      return;
    }
    if (Prop.Kind == TPropKind::Event) {
      const std::string handler = C->BoundHandlerName(name);
      // Written only when a handler name was recorded and the event is assigned, so a handler
      // assigned in code without a recorded name is not written.
      if (handler.empty() || !std::get<bool>(Prop.Get(Object))) return;
      ShortString(name);
      Byte(vaIdent);
      ShortString(handler);
      return;
    }
    if (Prop.Stored && !Prop.Stored(Object)) return;
    const TPropValue value = Prop.Get(Object);
    // Variant equality needs the same alternative and an equal value; after NoDefault, only Stored
    // decides.
    if (Prop.Default && value == *Prop.Default) return;
    ShortString(name);
    WriteValue(Prop, value);
  }

  void WriteValue(const TPropInfo& Prop, const TPropValue& Value) {
    switch (Prop.Kind) {
      case TPropKind::Integer: {
        const int64_t v = std::get<int64_t>(Value);
        // A value with a name (a colour, for instance) is written as an identifier; any other
        // value as a number.
        if (const auto ident = Prop.IntToIdent ? Prop.IntToIdent(v) : std::nullopt) {
          Byte(vaIdent);
          return ShortString(*ident);
        }
        return WriteInteger(v);
      }
      case TPropKind::Float:
        // Every float is written as a 10-byte extended, whatever type its getter returns.
        Byte(vaExtended);
        FOut += DoubleToExtended(std::get<double>(Value));
        return;
      case TPropKind::Boolean:
        return Byte(std::get<bool>(Value) ? vaTrue : vaFalse);
      case TPropKind::String:
        return WriteString(std::get<std::string>(Value));
      case TPropKind::Binary: {
        const std::string& data = std::get<std::string>(Value);
        Byte(vaBinary);
        UInt(data.size(), 4);
        FOut += data;
        return;
      }
      case TPropKind::Enumeration: {
        const int64_t i = std::get<int64_t>(Value);
        // An ordinal without a registered name throws rather than writing a number.
        if (i < 0 || i >= static_cast<int64_t>(Prop.ElementNames.size()))
          throw EWriteError("The value of " + Prop.Name + " is out of range");
        Byte(vaIdent);
        return ShortString(Prop.ElementNames[static_cast<size_t>(i)]);
      }
      case TPropKind::Set:
        Byte(vaSet);
        for (size_t i = 0; i < Prop.ElementNames.size(); ++i) {
          // Bits beyond the registered names are ignored; the final zero byte is the empty name at
          // which the reader stops.
          if ((std::get<int64_t>(Value) >> i) & 1) ShortString(Prop.ElementNames[i]);
        }
        return Byte(0);
      case TPropKind::Component: {
        TComponent* c = std::get<TComponent*>(Value);
        if (c == nullptr) return Byte(vaNil);
        // The reference is written as the target's own unqualified name, which FindReferenced
        // resolves against the root's components.
        if (c->Name().empty())
          throw EWriteError("The component that " + Prop.Name + " refers to has no name");
        Byte(vaIdent);
        return ShortString(c->Name());
      }
      case TPropKind::Event:
      case TPropKind::Object:
        return;
    }
  }

  void WriteInteger(int64_t v) {
    // Uses the smallest tag that holds the value: 100 becomes vaInt8, 300 vaInt16, 70000 vaInt32.
    if (v >= INT8_MIN && v <= INT8_MAX) {
      Byte(vaInt8);
      UInt(static_cast<uint64_t>(v), 1);
    } else if (v >= INT16_MIN && v <= INT16_MAX) {
      Byte(vaInt16);
      UInt(static_cast<uint64_t>(v), 2);
    } else if (v >= INT32_MIN && v <= INT32_MAX) {
      Byte(vaInt32);
      UInt(static_cast<uint64_t>(v), 4);
    } else {
      Byte(vaInt64);
      UInt(static_cast<uint64_t>(v), 8);
    }
  }

  void WriteString(const std::string& s) {
    // ASCII text of up to 255 bytes gets vaString with a one-byte length; longer ASCII gets
    // vaLString, and any byte with the high bit set gets vaUTF8String, both with a four-byte
    // length.
    const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii && s.size() <= 255) {
      Byte(vaString);
      Byte(static_cast<uint8_t>(s.size()));
    } else {
      Byte(ascii ? vaLString : vaUTF8String);
      UInt(s.size(), 4);
    }
    FOut += s;
  }

  TComponent* FRoot;
  std::string FOut;
};

}  // namespace

TComponent* ReadComponentStream(std::string_view Data, TComponent* Root, TComponent* Owner) {
  return TStreamReader(Data).Read(Root, Owner);
}

std::string WriteComponentStream(TComponent* Root) {
  return TStreamWriter(Root).Write();
}

void BeginGlobalLoading() {
  ++GlobalLoadingDepth;
}

void NotifyGlobalLoading() {
  // The list is swapped out before Loaded runs, so components queued during those calls wait for
  // the next notification.
  std::vector<TComponent*> list;
  list.swap(GlobalLoadingList());
  for (TComponent* c : list) c->Loaded();
}

void EndGlobalLoading() {
  // Components still queued are dropped only when the outermost level closes; an End without a
  // matching Begin is ignored.
  if (GlobalLoadingDepth > 0 && --GlobalLoadingDepth == 0) GlobalLoadingList().clear();
}

bool GlobalLoadingOpen() {
  return GlobalLoadingDepth > 0;
}
