// The class registry and the published-property tables that the stream reader and writer use.
//
// Each class registers once, at static initialisation, with a TClassRegistration object placed in
// the .cpp that defines the class's methods (so the linker keeps it):
//
//   static const TClassRegistration<TSlider, TCustomControl> SliderClass(
//       "TSlider", [](TClassBuilder<TSlider>& c) {
//         c.Integer("Value", &TSlider::Value, &TSlider::SetValue, 0);
//         c.Enumeration("Orientation", {"soHorizontal", "soVertical"}, &TSlider::Orientation,
//                       &TSlider::SetOrientation, soHorizontal);
//         c.Object("Font", [](TSlider& s) -> TFont& { return s.Font(); });
//         c.Event("OnChange", &TSlider::OnChange);
//       });
//
// A root component (a form) also publishes the fields that the reader sets to the components of
// those names, and its handlers, which the reader binds to events by name:
//
//   c.Field("Slider1", &TMainForm::Slider1);
//   c.Handler("JXButton1Click", &TMainForm::JXButton1Click);
//
// Properties of a class are inherited by the classes registered below it; names of classes,
// properties, fields and handlers are matched without regard to case. Nested persistent objects
// (a font, a picture) register with a TClassRegistration too, with a parent of void when they
// have none; they get no factory unless they are components.
//
// Registration happens before main; lookups are made on the main thread.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "platform/classes/Component.h"
#include "platform/rtl/Sets.h"
#include "platform/rtl/SysUtils.h"

enum class TPropKind {
  Integer,
  Float,
  Boolean,
  String,       // bytes, UTF-8 text by convention
  Enumeration,  // ordinal; ElementNames gives the value names
  Set,          // bit mask by ordinal; ElementNames gives the element names
  Component,    // reference to a component, resolved by name after loading
  Event,        // bound to a handler of the root by name
  Object,       // nested persistent object whose own properties are written as "Font.Color"
  Binary,       // opaque bytes (picture data)
};

// A property value as the reader and writer pass it: Integer, Enumeration and Set use int64_t
// (a set as its bit mask), Float double, Boolean bool, String and Binary std::string, Component
// TComponent*, Object the nested object's address.
using TPropValue = std::variant<int64_t, double, bool, std::string, TComponent*, void*>;

struct TPropInfo {
  std::string Name;
  TPropKind Kind = TPropKind::Integer;
  std::vector<std::string> ElementNames;
  std::optional<std::type_index> ObjectType;  // Object: the nested object's class
  int64_t Min = 0, Max = 0;  // Integer: the values the reader takes (the type's range by default)
  // Integer: names for some values (colours), read from and written as identifiers.
  std::function<std::optional<int64_t>(const std::string&)> IdentToInt;
  std::function<std::optional<std::string>(int64_t)> IntToIdent;
  // The accessors take the object as a pointer to the class that registered the property.
  std::function<TPropValue(void*)> Get;  // Event: bool, whether the event is assigned
  std::function<void(void*, const TPropValue&)> Set;
  // Event: assigns a bound handler (a std::function of the event's own type inside the std::any);
  // returns false when the handler's type does not fit the event.
  std::function<bool(void*, const std::any&)> SetEvent;
  // The writer leaves out a property whose value equals Default, or for which Stored says no.
  std::optional<TPropValue> Default;
  std::function<bool(void*)> Stored;
};

struct TFieldInfo {
  std::string Name;
  // Points the field of Root at Component; false when the component's class does not fit.
  std::function<bool(void* Root, TComponent* Component)> Assign;
};

struct THandlerInfo {
  std::string Name;
  // Returns a std::function bound to the root, of the type the handler's signature gives.
  std::function<std::any(void* Root)> Bind;
};

struct TClassInfo {
  TClassInfo(std::string AName, std::type_index AType) : Name(std::move(AName)), Type(AType) {}

  std::string Name;
  std::type_index Type;
  std::optional<std::type_index> ParentType;
  std::function<TComponent*(TComponent* Owner)> Create;  // empty for abstract or plain classes
  std::function<void*(void*)> ToParent;                  // the same object seen as its parent
  std::function<void*(TComponent*)> FromComponent;       // empty for non-components
  std::vector<TPropInfo> Properties;
  std::vector<TFieldInfo> Fields;
  std::vector<THandlerInfo> Handlers;

  const TClassInfo* Parent() const;  // nullptr at the top, or when the parent is not registered
};

// Case-insensitive identifier comparison, as names in streams are matched.
bool SameName(const std::string& A, const std::string& B);

const TClassInfo* FindClassInfo(const std::string& Name);
const TClassInfo* FindClassInfo(std::type_index Type);
// The registered class of a component's dynamic type, or nullptr.
const TClassInfo* ClassInfoOf(const TComponent* Component);
// Creates a component of a registered class; raises EReadError "Class X not found" when the name
// is unknown or the class cannot be created.
TComponent* CreateComponent(const std::string& ClassName, TComponent* Owner);

// Member lookups along the class chain. Object is an address of the class Info describes; the
// result carries the address of the same object as the declaring class sees it.
template <typename T>
struct TFound {
  const T* Info = nullptr;
  void* Object = nullptr;
  explicit operator bool() const { return Info != nullptr; }
};
TFound<TPropInfo> FindProperty(const TClassInfo* Info, void* Object, const std::string& Name);
TFound<TFieldInfo> FindField(const TClassInfo* Info, void* Object, const std::string& Name);
TFound<THandlerInfo> FindHandler(const TClassInfo* Info, void* Object, const std::string& Name);

// Adds or replaces the registration of a class; used by TClassRegistration.
TClassInfo& RegisterClassInfo(TClassInfo Info);

template <typename C>
class TClassBuilder {
 public:
  explicit TClassBuilder(TClassInfo& Info) : FInfo(Info) {}

  // Get and Set are member function pointers or callables taking C&.
  template <typename G, typename S>
  TClassBuilder& Integer(const std::string& Name, G Get, S Set,
                         std::optional<int64_t> Default = int64_t{0}) {
    using T = std::decay_t<std::invoke_result_t<G, C&>>;
    static_assert(std::is_integral_v<T>);
    TPropInfo& p = Add(Name, TPropKind::Integer);
    p.Min = static_cast<int64_t>(std::numeric_limits<T>::min());
    p.Max = std::numeric_limits<T>::max() > std::numeric_limits<int64_t>::max()
                ? std::numeric_limits<int64_t>::max()
                : static_cast<int64_t>(std::numeric_limits<T>::max());
    p.Get = [Get](void* o) { return TPropValue(static_cast<int64_t>(std::invoke(Get, Self(o)))); };
    p.Set = [Set](void* o, const TPropValue& v) {
      std::invoke(Set, Self(o), static_cast<T>(std::get<int64_t>(v)));
    };
    // Defaults are made in place: GCC 12 takes a moved TPropValue for maybe uninitialized.
    if (Default) p.Default.emplace(*Default);
    return *this;
  }

  template <typename G, typename S>
  TClassBuilder& Float(const std::string& Name, G Get, S Set, std::optional<double> Default = 0.0) {
    TPropInfo& p = Add(Name, TPropKind::Float);
    p.Get = [Get](void* o) { return TPropValue(static_cast<double>(std::invoke(Get, Self(o)))); };
    p.Set = [Set](void* o, const TPropValue& v) { std::invoke(Set, Self(o), std::get<double>(v)); };
    if (Default) p.Default.emplace(*Default);
    return *this;
  }

  template <typename G, typename S>
  TClassBuilder& Boolean(const std::string& Name, G Get, S Set,
                         std::optional<bool> Default = false) {
    TPropInfo& p = Add(Name, TPropKind::Boolean);
    p.Get = [Get](void* o) { return TPropValue(static_cast<bool>(std::invoke(Get, Self(o)))); };
    p.Set = [Set](void* o, const TPropValue& v) { std::invoke(Set, Self(o), std::get<bool>(v)); };
    if (Default) p.Default.emplace(*Default);
    return *this;
  }

  template <typename G, typename S>
  TClassBuilder& String(const std::string& Name, G Get, S Set,
                        std::optional<std::string> Default = std::string()) {
    TPropInfo& p = Add(Name, TPropKind::String);
    p.Get = [Get](void* o) { return TPropValue(std::string(std::invoke(Get, Self(o)))); };
    p.Set = [Set](void* o, const TPropValue& v) {
      std::invoke(Set, Self(o), std::get<std::string>(v));
    };
    if (Default) p.Default.emplace(*Default);
    return *this;
  }

  // Names lists the enumeration's values in ordinal order.
  template <typename G, typename S>
  TClassBuilder& Enumeration(const std::string& Name, std::initializer_list<const char*> Names,
                             G Get, S Set, std::invoke_result_t<G, C&> Default) {
    using E = std::decay_t<std::invoke_result_t<G, C&>>;
    TPropInfo& p = Add(Name, TPropKind::Enumeration);
    p.ElementNames.assign(Names.begin(), Names.end());
    p.Get = [Get](void* o) { return TPropValue(static_cast<int64_t>(std::invoke(Get, Self(o)))); };
    p.Set = [Set](void* o, const TPropValue& v) {
      std::invoke(Set, Self(o), static_cast<E>(std::get<int64_t>(v)));
    };
    p.Default.emplace(static_cast<int64_t>(Default));
    return *this;
  }

  // A TSet<E> property; Names lists E's values in ordinal order (at most 64).
  template <typename E, typename G, typename S>
  TClassBuilder& Set(const std::string& Name, std::initializer_list<const char*> Names, G Get,
                     S Set, TSet<E> Default = {}) {
    TPropInfo& p = Add(Name, TPropKind::Set);
    p.ElementNames.assign(Names.begin(), Names.end());
    const int count = static_cast<int>(Names.size());
    p.Get = [Get, count](void* o) { return TPropValue(Mask<E>(std::invoke(Get, Self(o)), count)); };
    p.Set = [Set, count](void* o, const TPropValue& v) {
      TSet<E> s;
      for (int i = 0; i < count; ++i) {
        if ((std::get<int64_t>(v) >> i) & 1) s.Include(static_cast<E>(i));
      }
      std::invoke(Set, Self(o), s);
    };
    p.Default.emplace(Mask<E>(Default, count));
    return *this;
  }

  // A reference to another component; Get returns and Set takes a pointer to a TComponent class.
  // The reader raises an error when the named component is not of that class.
  template <typename G, typename S>
  TClassBuilder& Component(const std::string& Name, G Get, S Set) {
    using P = std::decay_t<std::invoke_result_t<G, C&>>;
    using T = std::remove_pointer_t<P>;
    TPropInfo& p = Add(Name, TPropKind::Component);
    p.Get = [Get](void* o) {
      return TPropValue(static_cast<TComponent*>(std::invoke(Get, Self(o))));
    };
    p.Set = [Set](void* o, const TPropValue& v) {
      TComponent* c = std::get<TComponent*>(v);
      T* typed = dynamic_cast<T*>(c);
      if (c != nullptr && typed == nullptr) throw EReadError("Invalid property value");
      std::invoke(Set, Self(o), typed);
    };
    p.Default.emplace(static_cast<TComponent*>(nullptr));
    return *this;
  }

  // An event: a std::function data member of C or of one of its bases.
  template <typename F, typename B>
  TClassBuilder& Event(const std::string& Name, F B::*Member) {
    TPropInfo& p = Add(Name, TPropKind::Event);
    p.Get = [Member](void* o) { return TPropValue(static_cast<bool>(Self(o).*Member)); };
    p.SetEvent = [Member](void* o, const std::any& Handler) {
      const F* f = std::any_cast<F>(&Handler);
      if (f == nullptr) return false;
      Self(o).*Member = *f;
      return true;
    };
    return *this;
  }

  // A nested persistent object; Get returns a reference or pointer to it. Its class is registered
  // on its own; its properties are read and written as "Name.Property".
  template <typename G>
  TClassBuilder& Object(const std::string& Name, G Get) {
    using R = std::invoke_result_t<G, C&>;
    using T = std::remove_cvref_t<std::remove_pointer_t<std::remove_cvref_t<R>>>;
    TPropInfo& p = Add(Name, TPropKind::Object);
    p.ObjectType = std::type_index(typeid(T));
    p.Get = [Get](void* o) -> TPropValue {
      if constexpr (std::is_pointer_v<std::remove_cvref_t<R>>)
        return static_cast<void*>(std::invoke(Get, Self(o)));
      else
        return static_cast<void*>(&std::invoke(Get, Self(o)));
    };
    return *this;
  }

  // Opaque bytes: Get returns and Set takes a std::string.
  template <typename G, typename S>
  TClassBuilder& Binary(const std::string& Name, G Get, S Set) {
    TPropInfo& p = Add(Name, TPropKind::Binary);
    p.Get = [Get](void* o) { return TPropValue(std::string(std::invoke(Get, Self(o)))); };
    p.Set = [Set](void* o, const TPropValue& v) {
      std::invoke(Set, Self(o), std::get<std::string>(v));
    };
    p.Default.emplace(std::string());
    return *this;
  }

  // Applies to the property added last (a nested object too: then none of its properties are
  // written unless Pred says so): the writer writes it only when Pred says so (and its value
  // differs from the default). Without a default, as NoDefault makes it, only Pred decides.
  template <typename P>
  TClassBuilder& Stored(P Pred) {
    FInfo.Properties.back().Stored = [Pred](void* o) { return std::invoke(Pred, Self(o)); };
    return *this;
  }
  // Applies to the Integer property added last: these values are written by name, and the reader
  // takes the names as well as numbers.
  TClassBuilder& Identifiers(std::vector<std::pair<std::string, int64_t>> Names) {
    auto names =
        std::make_shared<const std::vector<std::pair<std::string, int64_t>>>(std::move(Names));
    return Identifiers(
        [names](const std::string& Ident) -> std::optional<int64_t> {
          for (const auto& [name, value] : *names) {
            if (SameName(name, Ident)) return value;
          }
          return std::nullopt;
        },
        [names](int64_t Value) -> std::optional<std::string> {
          for (const auto& [name, value] : *names) {
            if (value == Value) return name;
          }
          return std::nullopt;
        });
  }
  TClassBuilder& Identifiers(std::function<std::optional<int64_t>(const std::string&)> IdentToInt,
                             std::function<std::optional<std::string>(int64_t)> IntToIdent) {
    FInfo.Properties.back().IdentToInt = std::move(IdentToInt);
    FInfo.Properties.back().IntToIdent = std::move(IntToIdent);
    return *this;
  }

  // Applies to the Integer property added last: the reader refuses a value outside Min..Max
  // (a size that would make a control allocate without bound, for instance).
  TClassBuilder& Range(int64_t Min, int64_t Max) {
    FInfo.Properties.back().Min = Min;
    FInfo.Properties.back().Max = Max;
    return *this;
  }

  TClassBuilder& NoDefault() {
    FInfo.Properties.back().Default.reset();
    return *this;
  }

  // A published field: a pointer member that the reader sets to the component of that name.
  template <typename T, typename B>
  TClassBuilder& Field(const std::string& Name, T* B::*Member) {
    FInfo.Fields.push_back({Name, [Member](void* root, TComponent* c) {
                              T* typed = dynamic_cast<T*>(c);
                              if (typed == nullptr) return false;
                              Self(root).*Member = typed;
                              return true;
                            }});
    return *this;
  }

  // A published handler: a member function that the reader binds to an event by name. The event
  // must be a std::function with the handler's own signature.
  template <typename R, typename B, typename... A>
  TClassBuilder& Handler(const std::string& Name, R (B::*Method)(A...)) {
    FInfo.Handlers.push_back({Name, [Method](void* root) {
                                C* self = &Self(root);
                                return std::any(
                                    std::function<R(A...)>([self, Method](A... args) -> R {
                                      return (self->*Method)(std::forward<A>(args)...);
                                    }));
                              }});
    return *this;
  }

 private:
  static C& Self(void* o) { return *static_cast<C*>(o); }

  template <typename E>
  static int64_t Mask(const TSet<E>& s, int count) {
    int64_t m = 0;
    for (int i = 0; i < count; ++i) {
      if (s.Contains(static_cast<E>(i))) m |= int64_t{1} << i;
    }
    return m;
  }

  TPropInfo& Add(const std::string& Name, TPropKind Kind) {
    TPropInfo& p = FInfo.Properties.emplace_back();
    p.Name = Name;
    p.Kind = Kind;
    return p;
  }

  TClassInfo& FInfo;
};

// Registers class C under Name, below Parent: its nearest registered ancestor, or void. Components
// that can be made with an owner (C(TComponent*)) get a factory. Place the registration object in
// the .cpp that defines C's methods, so that the linker keeps it with them.
template <typename C, typename Parent = void>
class TClassRegistration {
 public:
  TClassRegistration(const std::string& Name,
                     const std::function<void(TClassBuilder<C>&)>& Build = {}) {
    TClassInfo info(Name, std::type_index(typeid(C)));
    if constexpr (!std::is_void_v<Parent>) {
      static_assert(std::is_base_of_v<Parent, C>);
      info.ParentType = std::type_index(typeid(Parent));
      info.ToParent = [](void* o) -> void* { return static_cast<Parent*>(static_cast<C*>(o)); };
    }
    if constexpr (std::is_base_of_v<TComponent, C>) {
      info.FromComponent = [](TComponent* c) -> void* { return dynamic_cast<C*>(c); };
      if constexpr (std::is_constructible_v<C, TComponent*> && !std::is_abstract_v<C>)
        info.Create = [](TComponent* Owner) -> TComponent* { return new C(Owner); };
    }
    TClassInfo& registered = RegisterClassInfo(std::move(info));
    TClassBuilder<C> builder(registered);
    if (Build) Build(builder);
  }
};
