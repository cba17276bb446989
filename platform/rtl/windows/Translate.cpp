#include "platform/rtl/Translate.h"

// Windows has no gettext: the program shows its source texts.

const char* const TranslationDomain = "recorder";
const char* const InstalledLocaleFolder = "";

const char* Tr(const char* Text) {
  return Text;
}

const char* TrN(const char* Singular, const char* Plural, unsigned long N) {
  return N == 1 ? Singular : Plural;
}

std::string MessagesLocaleName() {
  return {};
}

std::string TranslationLanguages(const std::string&, const std::string&) {
  return "zh_CN";
}

std::string CatalogFolder(const std::string&, const std::string& Installed) {
  return Installed;
}

void InitializeTranslations(const std::string&) {}

void InitializeTranslations() {}
