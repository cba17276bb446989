/*
 * Maps resource names, upper-cased, to pointer and size pairs under one lock. FindResource reports
 * a missing name as nullopt, and ResourceData turns that into EResNotFound. Only the pointer and
 * size are stored and returned; the bytes themselves are never copied.
 */
#include "platform/graphics/Resources.h"

#include <cctype>
#include <map>
#include <mutex>

namespace {

std::string Folded(std::string Name) {
  // Upper-casing makes "w95_htb" and "W95_HTB" the same key.
  for (char& c : Name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return Name;
}

// Filled by static initialisers before main, read afterwards: the lock only orders the two.
struct Table {
  std::mutex lock;
  std::map<std::string, TResource> entries;
};
// A function-local static, so registrations from any file's static initialisers find the table
// already built.
Table& Resources() {
  static Table t;
  return t;
}

}  // namespace

void RegisterResource(const std::string& Name, const uint8_t* Data, size_t Size) {
  std::lock_guard guard(Resources().lock);
  Resources().entries[Folded(Name)] = {Data, Size};
}

std::optional<TResource> FindResource(const std::string& Name) {
  std::lock_guard guard(Resources().lock);
  const auto it = Resources().entries.find(Folded(Name));
  if (it == Resources().entries.end()) return std::nullopt;
  return it->second;
}

TResource ResourceData(const std::string& Name) {
  const std::optional<TResource> r = FindResource(Name);
  if (!r) throw EResNotFound(Format("Resource %s not found", Name.c_str()));
  return *r;
}
