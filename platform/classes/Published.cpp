/*
 * Keeps a registry of class descriptions, found by C++ type or by name with case ignored, and
 * creates components by class name. Member lookups walk from a class to its registered parents.
 * Each step uses ToParent to turn the object pointer into the parent's view, so a found member
 * comes back with the matching object pointer.
 */
#include "platform/classes/Published.h"

#include <cctype>
#include <memory>
#include <stdexcept>

namespace {

// Pointers stay valid: entries are never removed and are held by unique_ptr.
std::vector<std::unique_ptr<TClassInfo>>& Registry() {
  static std::vector<std::unique_ptr<TClassInfo>> registry;
  return registry;
}

// Returns the first match found going from the most derived class up. The walk stops at a class
// without ToParent even if that class has a parent, because the object pointer could not be
// adjusted.
template <typename T>
TFound<T> FindMember(const TClassInfo* Info, void* Object, const std::string& Name,
                     std::vector<T> TClassInfo::*List) {
  for (const TClassInfo* c = Info; c != nullptr; c = c->Parent()) {
    for (const T& item : c->*List) {
      if (SameName(item.Name, Name)) return {&item, Object};
    }
    if (!c->ToParent) break;
    Object = c->ToParent(Object);
  }
  return {};
}

}  // namespace

// Case is folded per byte with tolower, so only single-byte letters compare without case.
bool SameName(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(A[i])) !=
        std::tolower(static_cast<unsigned char>(B[i])))
      return false;
  }
  return true;
}

// The parent is looked up by type on each call, and the result is null while the parent class is
// unregistered.
const TClassInfo* TClassInfo::Parent() const {
  return ParentType ? FindClassInfo(*ParentType) : nullptr;
}

// Registering the same type again replaces the entry in place, so earlier pointers to it stay
// valid. A different type under a name already taken, with case ignored, throws logic_error.
TClassInfo& RegisterClassInfo(TClassInfo Info) {
  for (auto& existing : Registry()) {
    if (existing->Type == Info.Type) {
      *existing = std::move(Info);
      return *existing;
    }
    if (SameName(existing->Name, Info.Name))
      throw std::logic_error("Two classes registered as " + Info.Name);
  }
  Registry().push_back(std::make_unique<TClassInfo>(std::move(Info)));
  return *Registry().back();
}

const TClassInfo* FindClassInfo(const std::string& Name) {
  for (const auto& c : Registry()) {
    if (SameName(c->Name, Name)) return c.get();
  }
  return nullptr;
}

const TClassInfo* FindClassInfo(std::type_index Type) {
  for (const auto& c : Registry()) {
    if (c->Type == Type) return c.get();
  }
  return nullptr;
}

const TClassInfo* ClassInfoOf(const TComponent* Component) {
  return Component ? FindClassInfo(std::type_index(typeid(*Component))) : nullptr;
}

TComponent* CreateComponent(const std::string& ClassName, TComponent* Owner) {
  const TClassInfo* info = FindClassInfo(ClassName);
  // A registered class without a factory counts as not found too.
  if (info == nullptr || !info->Create) throw EReadError("Class " + ClassName + " not found");
  return info->Create(Owner);
}

TFound<TPropInfo> FindProperty(const TClassInfo* Info, void* Object, const std::string& Name) {
  return FindMember(Info, Object, Name, &TClassInfo::Properties);
}

TFound<TFieldInfo> FindField(const TClassInfo* Info, void* Object, const std::string& Name) {
  return FindMember(Info, Object, Name, &TClassInfo::Fields);
}

TFound<THandlerInfo> FindHandler(const TClassInfo* Info, void* Object, const std::string& Name) {
  return FindMember(Info, Object, Name, &TClassInfo::Handlers);
}
