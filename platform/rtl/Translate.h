// The program's texts in the user's language, through gettext catalogs (po/README tells how the
// catalogs are made and what their source texts are).
//
// The source texts are the texts as the program shows them without a catalog: the window's
// Chinese texts and the command line's English ones. Tr gives the text of the chosen language;
// N_ only marks a text for extraction (a constant translated where it is shown); TrN chooses the
// plural form for a count. xgettext extracts Tr, N_ and TrN (singular and plural).
//
// On Linux the catalogs are the gettext domain "recorder", read by the C library's gettext. On
// Windows there is no gettext: Tr gives the source texts (the window shows its Chinese texts, as
// it always has).
//
// InitializeTranslations runs once on the main thread, before the first text is translated and
// before other threads start (it sets the process's LANGUAGE variable); Tr and TrN may then be
// called from any thread.
#pragma once

#include <string>

#define N_(Text) Text

// The translation of Text, or Text itself when the language has none (and for an empty Text).
// The result lives as long as the program.
const char* Tr(const char* Text) __attribute__((format_arg(1)));

// The form of a text for the count N in the chosen language; without a translation, Singular for
// N == 1 and Plural otherwise.
const char* TrN(const char* Singular, const char* Plural, unsigned long N)
    __attribute__((format_arg(1))) __attribute__((format_arg(2)));

// The gettext domain: the catalogs are <folder>/<language>/LC_MESSAGES/recorder.mo.
extern const char* const TranslationDomain;

// Chooses the language from the environment and reads the catalogs from LocaleFolder: Chinese
// under a Chinese locale and under the C or POSIX locale (the program as it was first made);
// under any other locale its catalog when there is one, else English. The locale need not be
// installed: only its name is read. Does nothing on Windows.
void InitializeTranslations(const std::string& LocaleFolder);

// The same, with the catalogs of CatalogFolder(ExeFolder(), InstalledLocaleFolder).
void InitializeTranslations();

// The locale the environment names for messages: LC_ALL, else LC_MESSAGES, else LANG; empty when
// none of them is set.
std::string MessagesLocaleName();

// The catalogs gettext tries, in order (its LANGUAGE list, ':'-separated), for the messages
// locale Locale and the user's LANGUAGE variable Language (a list of its own, which gettext
// honours only outside the C locale): "zh_CN" under the C or POSIX locale or none; else the
// user's list (Language, or Locale when Language is empty), each Chinese language followed by
// zh_CN (the one Chinese catalog), and "en" last.
std::string TranslationLanguages(const std::string& Locale, const std::string& Language);

// The folder the program was installed with for its catalogs (CMAKE_INSTALL_FULL_LOCALEDIR);
// empty on Windows.
extern const char* const InstalledLocaleFolder;

// The catalogs' folder for a program in ExeFolder (with a trailing separator): the first of
// ExeFolder/locale (an unpacked copy with its catalogs beside it), ExeFolder/../locale (the build
// tree: <build>/locale beside <build>/shell), ExeFolder/../share/locale (an installed tree
// moved elsewhere) and Installed that holds the English catalog; Installed when none does.
std::string CatalogFolder(const std::string& ExeFolder, const std::string& Installed);
