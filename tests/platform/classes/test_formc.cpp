// The form compiler as the build uses it: a form compiled into this test at build time, and the
// tool run on its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/classes/FormText.h"
#include "platform/classes/Streaming.h"
#include "tests/platform/classes/StreamTestClasses.h"
#include "tests/support/TestFiles.h"

extern const unsigned char CompiledFormStream[];
extern const std::size_t CompiledFormStreamSize;

using namespace streamtest;

namespace {

const unsigned char Key[8] = {0x5A, 0x01, 0xC3, 0x77, 0x00, 0xFF, 0x10, 0x8E};

// XORs each byte with Key, cycling through its eight bytes by position. Because XOR undoes itself,
// the same call both scrambles plain bytes and restores scrambled ones.
std::string Descrambled(const unsigned char* Data, size_t Size) {
  std::string s(reinterpret_cast<const char*>(Data), Size);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(s[i] ^ Key[i % 8]);
  return s;
}

// The bytes of the array that a generated source defines.
std::string ArrayBytes(const std::string& Source) {
  // Treats every " 0x" in the source as the start of one element and parses the two hex digits
  // after it. It relies on each array element being written in that form and on no other " 0x"
  // appearing in the source.
  std::string bytes;
  for (size_t at = Source.find(" 0x"); at != std::string::npos; at = Source.find(" 0x", at + 1))
    bytes += static_cast<char>(std::stoi(Source.substr(at + 3, 2), nullptr, 16));
  return bytes;
}

// Runs the tool through the shell with its error output discarded and returns its exit code, or -1
// when it did not exit normally. The tests expect 0 for success, 1 for an unreadable or malformed
// form, and 2 for bad arguments.
int RunFormc(const std::string& Arguments) {
  const int status =
      std::system((std::string(FORMC_PATH) + " " + Arguments + " 2>/dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The tool produced this array at build time with a key. Once that is undone, the stream must
// start with the TPF0 signature and load into a form, which binds the Button1 field and its
// OnClick handler by name.
TEST(FormCompiler, BuildCompiledFormReadsBackAfterDescrambling) {
  const std::string plain = Descrambled(CompiledFormStream, CompiledFormStreamSize);
  ASSERT_EQ(plain.substr(0, 4), "TPF0");
  // The scrambled bytes are not the plain ones (the key has no zero in the first byte).
  EXPECT_NE(static_cast<char>(CompiledFormStream[0]), 'T');

  TTestForm form(nullptr);
  ReadComponentStream(plain, &form);
  EXPECT_EQ(form.Caption(), "Quorvin专业");
  ASSERT_NE(form.Button1, nullptr);
  EXPECT_EQ(form.Button1->Width(), 64);
  form.Button1->OnClick(form.Button1);
  EXPECT_EQ(form.Clicks, std::vector<std::string>{"Button1"});
}

TEST(FormCompiler, WritesTheStreamAsAnArray) {
  TTempFolder dir("formc-test");
  const std::string text = "object F: TTestForm\n  Caption = 'x'\nend\n";
  WriteFile(dir.File("f.txt"), text);
  const std::string out = dir.File("f.cpp");

  ASSERT_EQ(RunFormc("Plain " + dir.File("f.txt") + " " + out), 0);
  const std::string source = ReadText(out);
  EXPECT_NE(source.find("const unsigned char Plain[]"), std::string::npos);
  EXPECT_NE(source.find("const std::size_t PlainSize"), std::string::npos);
  EXPECT_EQ(ArrayBytes(source), ObjectTextToBinary(text));

  // The key is given as sixteen hex digits matching Key, so descrambling the emitted array must
  // give back the converter's bytes.
  ASSERT_EQ(RunFormc("--key 5a01c37700ff108e Scrambled " + dir.File("f.txt") + " " + out), 0);
  const std::string scrambled = ArrayBytes(ReadText(out));
  EXPECT_EQ(Descrambled(reinterpret_cast<const unsigned char*>(scrambled.data()), scrambled.size()),
            ObjectTextToBinary(text));
}

TEST(FormCompiler, RefusesBadArgumentsAndMalformedForms) {
  TTempFolder dir("formc-test");
  WriteFile(dir.File("bad.txt"), "object F: TTestForm\n  Caption = \n");
  WriteFile(dir.File("good.txt"), "object F: TTestForm\nend\n");
  const std::string out = dir.File("out.cpp");
  EXPECT_EQ(RunFormc("S " + dir.File("bad.txt") + " " + out), 1);
  // A failed compile leaves no output file behind.
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(RunFormc("S " + dir.File("missing.txt") + " " + out), 1);
  // A key shorter than sixteen hex digits, a key with a non-hex digit, and a missing output path
  // are all argument errors with exit code 2.
  EXPECT_EQ(RunFormc("--key 0011 S " + dir.File("good.txt") + " " + out), 2);
  EXPECT_EQ(RunFormc("--key 00112233445566zz S " + dir.File("good.txt") + " " + out), 2);
  EXPECT_EQ(RunFormc("S " + dir.File("good.txt")), 2);
}
