#include "platform/rtl/Translate.h"

#include <clocale>
#include <cstdlib>
#include <string>

#include "platform/rtl/SysUtils.h"

// The C library's count of catalog loads: raised, it makes gettext forget the translations it
// found for the language list before (the window system's own catalogs read through it).
extern "C" int _nl_msg_cat_cntr;

const char* const InstalledLocaleFolder = RECORDER_LOCALEDIR;

std::string MessagesLocaleName() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
  return {};
}

void InitializeTranslations(const std::string& LocaleFolder) {
  const char* language = std::getenv("LANGUAGE");
  const std::string languages =
      TranslationLanguages(MessagesLocaleName(), language ? language : "");
  // The window system translates its own texts with gettext, which reads the LANGUAGE list only
  // outside the C locale. A locale named by the environment but not installed leaves the
  // messages in the C locale: C.UTF-8, which the C library always has, stands in for it; what it
  // formats is the C locale's.
  const char* messages = std::setlocale(LC_MESSAGES, "");
  const std::string chosen = messages ? messages : "";
  if (chosen.empty() || chosen == "C" || chosen == "POSIX") std::setlocale(LC_MESSAGES, "C.UTF-8");
  setenv("LANGUAGE", languages.c_str(), 1);
  ++_nl_msg_cat_cntr;
  UseCatalogFor(languages, LocaleFolder);
}

void InitializeTranslations() {
  InitializeTranslations(CatalogFolder(ExeFolder(), InstalledLocaleFolder));
}
