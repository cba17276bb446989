// What both systems share of the translations: the catalog reader behind Tr and TrN, the
// language list and where catalogs are found. The systems' files choose the user's language.
#include "platform/rtl/Translate.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <vector>

#include "platform/rtl/EmbeddedCatalogs.h"
#include "platform/rtl/FileStream.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/MessageCatalog.h"

const char* const TranslationDomain = "recorder";

namespace {

// A catalog file larger than this is not read: the program's own are a few kilobytes.
constexpr int64_t LargestCatalogFile = 16 << 20;

// The catalog Tr reads; none gives the source texts.
std::atomic<const TMessageCatalog*> CurrentCatalog{nullptr};

// Every catalog read stays for the program's life: the texts Tr has handed out point into it.
// A catalog read again with the same bytes is the one kept before.
std::mutex KeptCatalogsLock;
std::list<TMessageCatalog> KeptCatalogs;  // guarded by KeptCatalogsLock

const TMessageCatalog* Keep(std::string_view Bytes) {
  const std::lock_guard<std::mutex> lock(KeptCatalogsLock);
  for (const TMessageCatalog& kept : KeptCatalogs)
    if (kept.Bytes() == Bytes) return &kept;
  std::optional<TMessageCatalog> catalog = TMessageCatalog::Read(Bytes);
  if (!catalog) return nullptr;
  return &KeptCatalogs.emplace_back(std::move(*catalog));
}

bool IsCLocale(const std::string& Locale) {
  return Locale.empty() || Locale == "C" || Locale == "POSIX" || Locale.rfind("C.", 0) == 0;
}

std::vector<std::string> SplitList(const std::string& List) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= List.size()) {
    const size_t end = std::min(List.find(':', start), List.size());
    if (end > start) items.push_back(List.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

// The names a catalog of the locale name Item may have, most specific first, as gettext tries
// them for language[_territory][.codeset][@modifier]: "zh_CN.UTF-8" -> zh_CN.UTF-8, zh_CN, zh.
std::vector<std::string> CatalogNames(const std::string& Item) {
  const size_t at = Item.find('@');
  const std::string modifier = at == std::string::npos ? "" : Item.substr(at);
  const std::string base = Item.substr(0, at);
  const std::string withTerritory = base.substr(0, base.find('.'));
  const std::string language = withTerritory.substr(0, withTerritory.find('_'));
  std::vector<std::string> names;
  for (const std::string& name :
       {Item, withTerritory + modifier, withTerritory, language + modifier, language})
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(name);
  return names;
}

const TMessageCatalog* EmbeddedCatalog(const std::string& Name) {
  for (const TEmbeddedCatalog& embedded : EmbeddedCatalogs())
    if (Name == embedded.Language)
      return Keep({reinterpret_cast<const char*>(embedded.Bytes), embedded.Size});
  return nullptr;
}

// The catalog of Name in Folder (<Folder>/<Name>/LC_MESSAGES/recorder.mo), if it is one.
const TMessageCatalog* CatalogFile(const std::string& Folder, const std::string& Name) {
  if (Folder.empty()) return nullptr;
  const std::string file = Folder + "/" + Name + "/LC_MESSAGES/" + TranslationDomain + ".mo";
  const int64_t size = FileSizeOf(file);
  if (size <= 0 || size > LargestCatalogFile || DirectoryExists(file)) return nullptr;
  try {
    TFileStream stream(file, fmOpenRead);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (stream.Read(bytes.data(), static_cast<int32_t>(size)) != size) return nullptr;
    return Keep(bytes);
  } catch (const std::exception&) {
    return nullptr;  // unreadable: the next name is tried
  }
}

}  // namespace

const char* Tr(const char* Text) {
  if (Text == nullptr || *Text == '\0') return Text;  // "" is the catalog's header
  const TMessageCatalog* catalog = CurrentCatalog.load(std::memory_order_acquire);
  const char* translation = catalog ? catalog->Find(Text) : nullptr;
  return translation ? translation : Text;
}

const char* TrN(const char* Singular, const char* Plural, unsigned long N) {
  const TMessageCatalog* catalog = CurrentCatalog.load(std::memory_order_acquire);
  const char* translation = catalog ? catalog->FindPlural(Singular, N) : nullptr;
  return translation ? translation : N == 1 ? Singular : Plural;
}

std::string TranslationLanguages(const std::string& Locale, const std::string& Language) {
  if (IsCLocale(Locale)) return "zh_CN";
  std::vector<std::string> list;
  const auto add = [&list](const std::string& Item) {
    if (std::find(list.begin(), list.end(), Item) == list.end()) list.push_back(Item);
  };
  for (const std::string& item : SplitList(Language.empty() ? Locale : Language)) {
    add(item);
    if (item.rfind("zh", 0) == 0) add("zh_CN");
  }
  add("en");
  std::string joined;
  for (const std::string& item : list) joined += (joined.empty() ? "" : ":") + item;
  return joined;
}

std::string CatalogFolder(const std::string& ExeFolder, const std::string& Installed) {
  const std::string english = std::string("/en/LC_MESSAGES/") + TranslationDomain + ".mo";
  for (const std::string& folder :
       {ExeFolder + "locale", ExeFolder + "../locale", ExeFolder + "../share/locale", Installed})
    if (!folder.empty() && FileSizeOf(folder + english) >= 0 && !DirectoryExists(folder + english))
      return folder;
  return Installed;
}

std::string UseCatalogFor(const std::string& Languages, const std::string& Folder) {
  for (const std::string& item : SplitList(Languages)) {
    // The C locale in a list stands for the program's English, never for its mixed source texts.
    const std::string wanted = IsCLocale(item) ? "en" : item;
    for (const std::string& name : CatalogNames(wanted)) {
      const TMessageCatalog* catalog = EmbeddedCatalog(name);
      if (catalog == nullptr) catalog = CatalogFile(Folder, name);
      if (catalog != nullptr) {
        CurrentCatalog.store(catalog, std::memory_order_release);
        return name;
      }
    }
  }
  CurrentCatalog.store(nullptr, std::memory_order_release);
  return {};
}
