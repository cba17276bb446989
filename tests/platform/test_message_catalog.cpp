// The catalog reader: .mo files in either byte order, contexts and plural forms, damaged files
// that give no catalog (and never a read outside them), and the choice of a catalog among the
// program's own and a folder's, on both systems.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/MessageCatalog.h"
#include "platform/rtl/Translate.h"
#include "tests/support/TestFiles.h"

namespace {

using namespace std::string_literals;

// The bytes of a .mo file holding Entries (original -> translation; a plural entry's original
// and translation have NULs inside), its words in the byte order asked for.
std::string MoBytes(const std::map<std::string, std::string>& Entries, bool BigEndian = false) {
  std::string out;
  const auto word = [&out, BigEndian](uint32_t Value) {
    for (int i = 0; i < 4; ++i) {
      const int shift = BigEndian ? 24 - 8 * i : 8 * i;
      out.push_back(static_cast<char>((Value >> shift) & 0xff));
    }
  };
  const auto count = static_cast<uint32_t>(Entries.size());
  const uint32_t originals = 28, translations = originals + 8 * count;
  uint32_t next = translations + 8 * count;
  word(0x950412de);
  word(0);
  word(count);
  word(originals);
  word(translations);
  word(0);  // no hash table
  word(next);
  std::string strings;
  std::vector<std::pair<uint32_t, uint32_t>> table[2];
  for (const auto& [original, translation] : Entries) {
    int side = 0;
    for (const std::string* text : {&original, &translation}) {
      table[side++].push_back({static_cast<uint32_t>(text->size()), next});
      strings += *text + '\0';
      next += static_cast<uint32_t>(text->size() + 1);
    }
  }
  for (const auto& side : table)
    for (const auto& [length, offset] : side) {
      word(length);
      word(offset);
    }
  return out + strings;
}

const std::string EnglishHeader =
    "Content-Type: text/plain; charset=UTF-8\nPlural-Forms: nplurals=2; plural=(n != 1);\n";

const std::map<std::string, std::string> SmallCatalog = {
    {"", EnglishHeader},
    {"录音", "Record"},
    {"menu\004打开", "Open (menu)"},
    {"%u overrun\0%u overruns"s, "%u overrun\0%u overruns"s},
    {"untranslated", ""},
};

TEST(MessageCatalog, FindsTextsContextsAndPluralFormsInEitherByteOrder) {
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    const auto catalog = TMessageCatalog::Read(MoBytes(SmallCatalog, bigEndian));
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->Count(), SmallCatalog.size());
    EXPECT_STREQ(catalog->Find("录音"), "Record");
    EXPECT_EQ(catalog->Find("录"), nullptr);
    EXPECT_EQ(catalog->Find("missing"), nullptr);
    EXPECT_EQ(catalog->Find(""), nullptr) << "the header is no translation";
    EXPECT_EQ(catalog->Find("untranslated"), nullptr) << "an empty translation is none";
    // A text in a context answers only in that context.
    EXPECT_EQ(catalog->Find("打开"), nullptr);
    EXPECT_STREQ(catalog->Find("menu\004打开"), "Open (menu)");
    // A plural entry is found by its singular.
    EXPECT_STREQ(catalog->FindPlural("%u overrun", 1), "%u overrun");
    EXPECT_STREQ(catalog->FindPlural("%u overrun", 0), "%u overruns");
    EXPECT_STREQ(catalog->FindPlural("%u overrun", 2), "%u overruns");
    EXPECT_STREQ(catalog->Find("%u overrun"), "%u overrun");
    EXPECT_EQ(catalog->FindPlural("%u overruns", 2), nullptr);
  }
}

TEST(MessageCatalog, PluralFormsFollowTheHeadersRule) {
  // Three forms (one, few, many) as Slavic languages count, and a rule that asks for a form the
  // entry lacks: that count finds nothing, so the caller shows its source text.
  const std::string header =
      "Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && "
      "(n%100<10 || n%100>=20) ? 1 : 2);\n";
  const auto catalog = TMessageCatalog::Read(MoBytes({{"", header},
                                                      {"%d file\0%d files"s, "one\0few\0many"s},
                                                      {"%d dir\0%d dirs"s, "one\0few"s}}));
  ASSERT_TRUE(catalog);
  EXPECT_EQ(catalog->PluralRule().Count(), 3u);
  const std::pair<unsigned long, const char*> cases[] = {
      {1, "one"},  {21, "one"}, {101, "one"}, {2, "few"},   {4, "few"},   {22, "few"},
      {0, "many"}, {5, "many"}, {11, "many"}, {12, "many"}, {14, "many"}, {111, "many"}};
  for (const auto& [n, form] : cases) EXPECT_STREQ(catalog->FindPlural("%d file", n), form) << n;
  EXPECT_STREQ(catalog->FindPlural("%d dir", 3), "few");
  EXPECT_EQ(catalog->FindPlural("%d dir", 5), nullptr);
}

TEST(PluralRule, ReadsTheExpressionsAndRefusesWhatIsNoRule) {
  struct TCase {
    const char* Forms;
    unsigned long Count;
    std::vector<unsigned long> FormsFor0To5;
  };
  const TCase cases[] = {
      {"nplurals=1; plural=0;", 1, {0, 0, 0, 0, 0, 0}},
      {"nplurals=2; plural=(n != 1);", 2, {1, 0, 1, 1, 1, 1}},
      {"nplurals= 2; plural= n>1 ;", 2, {0, 0, 1, 1, 1, 1}},
      {"nplurals=3; plural=n==0 ? 0 : n==1 ? 1 : 2;", 3, {0, 1, 2, 2, 2, 2}},
      {"nplurals=4; plural=(n*3+1)/2%4;", 4, {0, 2, 3, 1, 2, 0}},
      {"nplurals=2; plural=!(n<=2) || n-4==0 && 1;", 2, {0, 0, 0, 1, 1, 1}},
      // A form the rule does not have, and a division by zero, give the first.
      {"nplurals=2; plural=n;", 2, {0, 1, 0, 0, 0, 0}},
      {"nplurals=2; plural=1/(n-2)+1;", 2, {1, 1, 0, 0, 1, 1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Forms);
    const auto rule = TPluralRule::Parse(c.Forms);
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->Count(), c.Count);
    for (unsigned long n = 0; n < c.FormsFor0To5.size(); ++n)
      EXPECT_EQ(rule->FormFor(n), c.FormsFor0To5[n]) << n;
  }
  const std::string bad[] = {
      "",
      "plural=n;",
      "nplurals=2;",
      "nplurals=0; plural=0;",
      "nplurals=101; plural=n;",
      "nplurals=x; plural=n;",
      "nplurals=2; plural=n +;",
      "nplurals=2; plural=(n;",
      "nplurals=2; plural=n ? 1;",
      "nplurals=2; plural=m;",
      "nplurals=2; plural=n n;",
      "nplurals=2; plural=99999999999;",
      "nplurals=2; plural=" + std::string(200, '(') + "n" + std::string(200, ')') + ";",
      "nplurals=2; plural=" + std::string(200, '!') + "n;",
  };
  for (const std::string& forms : bad) EXPECT_FALSE(TPluralRule::Parse(forms)) << forms;
  std::string chain = "n";
  for (int i = 0; i < 5000; ++i) chain += "+n";
  EXPECT_FALSE(TPluralRule::Parse("nplurals=2; plural=" + chain + ";")) << "5001 terms";
}

// A catalog whose header cannot be read keeps the Germanic rule, as the header's absence does.
TEST(MessageCatalog, AnUnreadablePluralRuleLeavesTwoForms) {
  for (const std::string& header : {"Plural-Forms: nplurals=2; plural=n +;\n"s, ""s}) {
    const auto catalog = TMessageCatalog::Read(MoBytes({{"", header}, {"a\0b"s, "A\0B"s}}));
    ASSERT_TRUE(catalog);
    EXPECT_STREQ(catalog->FindPlural("a", 1), "A");
    EXPECT_STREQ(catalog->FindPlural("a", 7), "B");
  }
}

// Writes the 32-bit little-endian Value at Offset of Bytes.
std::string WithWord(std::string Bytes, size_t Offset, uint32_t Value) {
  for (int i = 0; i < 4; ++i) Bytes[Offset + i] = static_cast<char>((Value >> (8 * i)) & 0xff);
  return Bytes;
}

TEST(MessageCatalog, ADamagedCatalogIsNoCatalog) {
  const std::string good = MoBytes(SmallCatalog);
  ASSERT_TRUE(TMessageCatalog::Read(good));
  const uint32_t count = static_cast<uint32_t>(SmallCatalog.size());
  const size_t firstOriginal = 28, firstTranslation = 28 + 8 * count;
  const std::pair<const char*, std::string> damaged[] = {
      {"empty", ""},
      {"shorter than the header", good.substr(0, 27)},
      {"another magic number", WithWord(good, 0, 0x950412df)},
      {"major revision 2", WithWord(good, 4, 2u << 16)},
      {"more strings than the file holds", WithWord(good, 8, 0x10000000)},
      {"the most strings a word can count", WithWord(good, 8, 0xffffffff)},
      {"originals' table beyond the end", WithWord(good, 12, static_cast<uint32_t>(good.size()))},
      {"translations' table at the last word", WithWord(good, 16, 0xfffffffc)},
      {"an original running past the end", WithWord(good, firstOriginal, 0x7fffffff)},
      {"a length that wraps its offset", WithWord(good, firstOriginal, 0xffffffff)},
      {"a translation's offset beyond the end", WithWord(good, firstTranslation + 4, 0xfffffff0)},
      // The third translation, "Open (menu)", said one byte longer: its NUL is inside.
      {"a translation without its NUL", WithWord(good, firstTranslation + 2 * 8, 12)},
      {"another character set",
       MoBytes({{"", "Content-Type: text/plain; charset=ISO-8859-1\n"}, {"a", "b"}})},
  };
  for (const auto& [what, bytes] : damaged) EXPECT_FALSE(TMessageCatalog::Read(bytes)) << what;
  // Cut anywhere, the catalog loses the end of its last string.
  for (size_t size = 0; size < good.size(); ++size)
    EXPECT_FALSE(TMessageCatalog::Read(good.substr(0, size))) << "cut to " << size;
  // Bytes changed at random may happen to leave a catalog; none may be read outside its bytes
  // (the sanitizers watch every look-up).
  std::mt19937 random(20261214);
  for (int trial = 0; trial < 2000; ++trial) {
    std::string bytes = good;
    for (int flips = 1 + trial % 4; flips > 0; --flips)
      bytes[random() % bytes.size()] = static_cast<char>(random() & 0xff);
    if (const auto catalog = TMessageCatalog::Read(bytes)) {
      catalog->Find("录音");
      catalog->FindPlural("%u overrun", trial);
    }
  }
}

// The process's catalog is chosen here; each test leaves the English one.
class CatalogChoice : public ::testing::Test {
 protected:
  void TearDown() override { UseCatalogFor("en", ""); }

  // A catalog of Language in the folder, translating 录音 into Text.
  void AddCatalog(const std::string& Language, const std::string& Bytes) {
    const std::string folder = Folder.Path() + "/" + Language + "/LC_MESSAGES";
    std::filesystem::create_directories(FsPath(folder));
    WriteFile(folder + "/recorder.mo", Bytes);
  }

  TTempFolder Folder{"recorder-catalog"};
};

TEST_F(CatalogChoice, TheProgramsOwnCatalogsServeTheFirstLanguageThatHasOne) {
  struct TCase {
    const char* Languages;
    const char* Chosen;
    const char* Record;  // 录音
  };
  const TCase cases[] = {
      {"zh_CN", "zh_CN", "录音"},
      {"zh_CN.UTF-8:zh_CN:en", "zh_CN", "录音"},
      {"de_DE.UTF-8:en", "en", "Record"},
      {"en_GB.UTF-8@euro:zh_CN", "en", "Record"},
      {"fr:zh_HK:zh_CN:en", "zh_CN", "录音"},
      {"C:zh_CN", "en", "Record"},
      {"POSIX", "en", "Record"},
      {"fr:de", "", "录音"},  // no catalog: the source texts
      {"", "", "录音"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Languages);
    EXPECT_EQ(UseCatalogFor(c.Languages, Folder.Path()), c.Chosen);
    EXPECT_STREQ(Tr("录音"), c.Record);
  }
}

TEST_F(CatalogChoice, TrAndTrNSpeakTheChosenLanguage) {
  ASSERT_EQ(UseCatalogFor("zh_CN", ""), "zh_CN");
  EXPECT_STREQ(Tr("%s is given twice"), "%s 给了两次");
  EXPECT_STREQ(TrN("%u overrun", "%u overruns", 1), TrN("%u overrun", "%u overruns", 5))
      << "Chinese has one form";
  EXPECT_STRNE(TrN("%u overrun", "%u overruns", 5), "%u overruns");
  EXPECT_STREQ(Tr("no such text"), "no such text");
  EXPECT_EQ(Tr(""), std::string()) << "the header is not a text";

  ASSERT_EQ(UseCatalogFor("en", ""), "en");
  EXPECT_STREQ(Tr("%s is given twice"), "%s is given twice");
  EXPECT_STREQ(TrN("%u overrun", "%u overruns", 1), "%u overrun");
  EXPECT_STREQ(TrN("%u overrun", "%u overruns", 0), "%u overruns");

  ASSERT_EQ(UseCatalogFor("fr", ""), "");
  EXPECT_STREQ(TrN("only one", "many", 1), "only one");
  EXPECT_STREQ(TrN("only one", "many", 2), "many");
}

TEST_F(CatalogChoice, AFolderAddsLanguagesButNeverReplacesTheProgramsOwn) {
  AddCatalog("fr", MoBytes({{"", EnglishHeader}, {"录音", "Enregistrer"}}));
  AddCatalog("en", MoBytes({{"", EnglishHeader}, {"录音", "an old English catalog"}}));
  AddCatalog("de", MoBytes({{"", EnglishHeader}, {"录音", "Aufnehmen"}}).substr(0, 60));
  EXPECT_EQ(UseCatalogFor("fr_FR.UTF-8:en", Folder.Path()), "fr");
  const char* french = Tr("录音");
  EXPECT_STREQ(french, "Enregistrer");
  EXPECT_EQ(UseCatalogFor("en", Folder.Path()), "en");
  EXPECT_STREQ(Tr("录音"), "Record");
  // A damaged catalog is passed over for the next language.
  EXPECT_EQ(UseCatalogFor("de:zh_CN", Folder.Path()), "zh_CN");
  // A text handed out before stays as it was when the language changes, and the file is gone.
  std::filesystem::remove_all(FsPath(Folder.Path() + "/fr"));
  EXPECT_STREQ(french, "Enregistrer");
}

}  // namespace
