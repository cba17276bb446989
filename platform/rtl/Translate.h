// The program's texts in the user's language, from the catalogs of po/ (po/README tells how they
// are made and what their source texts are), read the same way on Linux and Windows.
//
// The source texts are the texts as the program shows them without a catalog: the window's
// Chinese texts and the command line's English ones. Tr gives the text of the chosen language;
// N_ only marks a text for extraction (a constant translated where it is shown); TrN chooses the
// plural form for a count. xgettext extracts Tr, N_ and TrN (singular and plural).
//
// The catalogs are compiled .mo files read by our own reader (MessageCatalog.h). The program's
// own catalogs are compiled into it, so a copy of the program anywhere speaks the user's language;
// a catalog folder beside the program (CatalogFolder) can add languages it does not carry. A
// damaged catalog is passed over, never trusted.
//
// InitializeTranslations runs once on the main thread, before the first text is translated and
// before other threads start (on Linux it sets the process's LANGUAGE variable); Tr and TrN may
// then be called from any thread.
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

// The catalogs' name: a catalog folder holds <folder>/<language>/LC_MESSAGES/recorder.mo.
extern const char* const TranslationDomain;

// Chooses the language and its catalog (UseCatalogFor), with LocaleFolder as the folder of
// further catalogs.
// Linux: the desktop's choice: TranslationLanguages of MessagesLocaleName() and LANGUAGE, that is
// Chinese under a Chinese locale and under the C or POSIX locale (the program as it was first
// made), under any other locale its catalog when there is one, else English. The locale need not
// be installed: only its name is read. The list becomes the process's LANGUAGE and the messages
// locale is set, so that the window system's own texts (the dialogs' buttons) follow it.
// Windows: the user's interface language (MessagesLocaleName()), Chinese for any Chinese one,
// else its catalog when there is one, else English; a LANGUAGE variable, when set, is a list
// that comes first as on Linux.
void InitializeTranslations(const std::string& LocaleFolder);

// The same, with the catalogs of CatalogFolder(ExeFolder(), InstalledLocaleFolder).
void InitializeTranslations();

// The locale the user chose for messages. Linux: the one the environment names, LC_ALL, else
// LC_MESSAGES, else LANG; empty when none of them is set. Windows: the user's interface language
// (GetUserDefaultUILanguage) as a locale name ("zh_CN", "en_US"); "en" when it has none.
std::string MessagesLocaleName();

// The languages to try, in order (a LANGUAGE list, ':'-separated), for the messages locale
// Locale and the user's LANGUAGE variable Language (a list of its own, honoured as the desktop
// does only outside the C locale): "zh_CN" under the C or POSIX locale or none; else the
// user's list (Language, or Locale when Language is empty), each Chinese language followed by
// zh_CN (the one Chinese catalog), and "en" last.
std::string TranslationLanguages(const std::string& Locale, const std::string& Language);

// Makes the catalog of the first language of Languages (':'-separated) that has one the catalog
// of Tr and TrN, and returns the name it was found under; none gives the source texts and "".
// Each language is tried as gettext tries a locale name, most specific first ("zh_CN.UTF-8",
// "zh_CN", "zh"), each name first among the program's own catalogs, then in Folder; "C" or
// "POSIX" in the list stands for English.
std::string UseCatalogFor(const std::string& Languages, const std::string& Folder);

// The folder the program was installed with for its catalogs (CMAKE_INSTALL_FULL_LOCALEDIR);
// empty on Windows.
extern const char* const InstalledLocaleFolder;

// The catalogs' folder for a program in ExeFolder (with a trailing separator): the first of
// ExeFolder/locale (an unpacked copy with its catalogs beside it), ExeFolder/../locale (the build
// tree: <build>/locale beside <build>/shell), ExeFolder/../share/locale (an installed tree
// moved elsewhere) and Installed that holds the English catalog; Installed when none does.
std::string CatalogFolder(const std::string& ExeFolder, const std::string& Installed);
