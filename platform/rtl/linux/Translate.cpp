#include "platform/rtl/Translate.h"

#include <libintl.h>
#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <vector>

#include "platform/rtl/SysUtils.h"

// The C library's count of catalog loads: raised, it makes gettext forget the translations it
// found for the language list before.
extern "C" int _nl_msg_cat_cntr;

const char* const TranslationDomain = "recorder";
const char* const InstalledLocaleFolder = RECORDER_LOCALEDIR;

const char* Tr(const char* Text) {
  if (Text == nullptr || *Text == '\0') return Text;  // "" is the catalog's header
  return dgettext(TranslationDomain, Text);
}

const char* TrN(const char* Singular, const char* Plural, unsigned long N) {
  return dngettext(TranslationDomain, Singular, Plural, N);
}

namespace {

bool IsCLocale(const std::string& Locale) {
  return Locale.empty() || Locale == "C" || Locale == "POSIX" || Locale.rfind("C.", 0) == 0;
}

bool IsFile(const std::string& Path) {
  struct stat st {};
  return stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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

}  // namespace

std::string MessagesLocaleName() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
  return {};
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
    if (!folder.empty() && IsFile(folder + english)) return folder;
  return Installed;
}

void InitializeTranslations(const std::string& LocaleFolder) {
  const std::string locale = MessagesLocaleName();
  const char* language = std::getenv("LANGUAGE");
  const std::string languages = TranslationLanguages(locale, language ? language : "");
  // gettext reads the LANGUAGE list only outside the C locale. A locale named by the
  // environment but not installed leaves the messages in the C locale: C.UTF-8, which the C
  // library always has, stands in for it; what it formats is the C locale's.
  const char* messages = std::setlocale(LC_MESSAGES, "");
  if (messages == nullptr || (IsCLocale(messages) && std::string(messages).rfind("C.", 0) != 0))
    std::setlocale(LC_MESSAGES, "C.UTF-8");
  setenv("LANGUAGE", languages.c_str(), 1);
  bindtextdomain(TranslationDomain, LocaleFolder.c_str());
  bind_textdomain_codeset(TranslationDomain, "UTF-8");
  ++_nl_msg_cat_cntr;
}

void InitializeTranslations() {
  InitializeTranslations(CatalogFolder(ExeFolder(), InstalledLocaleFolder));
}
