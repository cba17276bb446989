// The Windows program's language: the user's interface language, or a LANGUAGE list that comes
// first, served from the catalogs compiled into the program (no catalog folder is needed).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <windows.h>

#include <string>

#include "platform/rtl/Translate.h"

namespace {

// Sets the process's LANGUAGE for as long as this lives (empty: not set).
class TLanguageVariable {
 public:
  explicit TLanguageVariable(const char* Value) { _putenv_s("LANGUAGE", Value); }
  ~TLanguageVariable() { _putenv_s("LANGUAGE", ""); }
  TLanguageVariable(const TLanguageVariable&) = delete;
  TLanguageVariable& operator=(const TLanguageVariable&) = delete;
};

TEST(WindowsTranslations, ALanguageListChoosesTheCatalogCompiledIntoTheProgram) {
  struct TCase {
    const char* Language;
    const char* Record;  // 录音
    const char* GivenTwice;
  };
  const TCase cases[] = {
      {"zh_CN", "录音", "%s 给了两次"},
      {"en", "Record", "%s is given twice"},
      {"zh_TW", "录音", "%s 给了两次"},
      {"de:en", "Record", "%s is given twice"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Language);
    const TLanguageVariable language(c.Language);
    InitializeTranslations();
    EXPECT_STREQ(Tr("录音"), c.Record);
    EXPECT_STREQ(Tr("%s is given twice"), c.GivenTwice);
  }
  const TLanguageVariable english("en");
  InitializeTranslations();
  EXPECT_STREQ(TrN("%u overrun", "%u overruns", 1), "%u overrun");
  EXPECT_STREQ(TrN("%u overrun", "%u overruns", 3), "%u overruns");
}

// Without LANGUAGE the user's interface language decides: Chinese for any Chinese one, English
// for the others (the program carries no other catalog).
TEST(WindowsTranslations, WithoutALanguageListTheInterfaceLanguageChooses) {
  const TLanguageVariable none("");
  const std::string locale = MessagesLocaleName();
  ASSERT_FALSE(locale.empty());
  EXPECT_EQ(locale.find('-'), std::string::npos) << locale;
  const bool chinese = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE;
  EXPECT_EQ(locale.rfind("zh", 0) == 0, chinese) << locale;
  InitializeTranslations();
  EXPECT_STREQ(Tr("录音"), chinese ? "录音" : "Record") << locale;
}

}  // namespace
