/*
 * Picks the languages for the program's messages from the user's Windows display language, named
 * with underscores as in "zh_CN" or "en_US", and from the LANGUAGE variable. It passes them to
 * UseCatalogFor with a catalog folder, by default the one CatalogFolder gives for the program's
 * own folder.
 */
#include "platform/rtl/Translate.h"

#include <windows.h>

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/WideText.h"

const char* const InstalledLocaleFolder = "";

namespace {

// The process's variable Name in UTF-8; empty when it is not set.
std::string EnvironmentVariable(const wchar_t* Name) {
  wchar_t value[1024];
  const DWORD length = GetEnvironmentVariableW(Name, value, ARRAYSIZE(value));
  // A value too long for the buffer returns the size it needs, 1024 or more, so it counts as
  // unset.
  return length > 0 && length < ARRAYSIZE(value) ? Utf8Text(std::wstring(value, length))
                                                 : std::string();
}

}  // namespace

std::string MessagesLocaleName() {
  const LANGID language = GetUserDefaultUILanguage();
  wchar_t name[LOCALE_NAME_MAX_LENGTH];
  // The count includes the terminating null, so 1 or less means no name came back.
  if (LCIDToLocaleName(MAKELCID(language, SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) <= 1)
    return PRIMARYLANGID(language) == LANG_CHINESE ? "zh_CN" : "en";
  // "zh-CN", "zh-Hans-SG", "en-US": the language first, as a locale name spells it.
  std::string locale = Utf8Text(name);
  for (char& c : locale)
    if (c == '-') c = '_';
  if (PRIMARYLANGID(language) == LANG_CHINESE && locale.rfind("zh", 0) != 0) locale = "zh_CN";
  return locale;
}

void InitializeTranslations(const std::string& LocaleFolder) {
  UseCatalogFor(TranslationLanguages(MessagesLocaleName(), EnvironmentVariable(L"LANGUAGE")),
                LocaleFolder);
}

void InitializeTranslations() {
  InitializeTranslations(CatalogFolder(ExeFolder(), InstalledLocaleFolder));
}
