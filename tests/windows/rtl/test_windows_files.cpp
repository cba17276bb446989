// The rtl's Windows implementations: error texts, UTF-16 at the calls, the file stream's
// sharing rules, the save copy, and the file-system helpers the main window builds on.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "platform/rtl/FileStream.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SettingsFile.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/WideText.h"
#include "platform/rtl/WinApi.h"
#include "tests/windows/rtl/WinTestFolder.h"

namespace {

// "录音.mp3": a name that the ANSI code page cannot carry.
const std::string RecordingName = "\xe5\xbd\x95\xe9\x9f\xb3.mp3";

// Another program's writer: no sharing but reading, so neither writing nor renaming over it.
class TOtherWriter {
 public:
  explicit TOtherWriter(const std::string& Name)
      : FHandle(CreateFileW(WideText(Name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  TOtherWriter(const TOtherWriter&) = delete;
  TOtherWriter& operator=(const TOtherWriter&) = delete;
  ~TOtherWriter() {
    if (Holds()) CloseHandle(FHandle);
  }
  bool Holds() const { return FHandle != INVALID_HANDLE_VALUE; }

 private:
  HANDLE FHandle;
};

}  // namespace

TEST(WindowsText, ErrorTextsHaveNoLineBreakAndUnknownCodesAreNamed) {
  for (DWORD code : {ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND, ERROR_SHARING_VIOLATION}) {
    const std::string text = WinErrorMessage(code);
    ASSERT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), ' ') << text;
  }
  EXPECT_NE(WinErrorMessage(ERROR_ACCESS_DENIED), WinErrorMessage(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(WinErrorMessage(0x2badf00d), "Error 732819469");
}

TEST(WindowsText, Utf8AndUtf16RoundTrip) {
  const std::string utf8 = "a\xc3\xa9" + RecordingName + "\xf0\x9f\x8e\xb5";  // aé录音.mp3🎵
  const std::wstring wide = WideText(utf8);
  EXPECT_EQ(wide, L"a\u00e9\u5f55\u97f3.mp3\U0001F3B5");
  EXPECT_EQ(Utf8Text(wide), utf8);
  EXPECT_EQ(WideText(""), L"");
  EXPECT_EQ(Utf8Text(static_cast<const wchar_t*>(nullptr)), "");
}

TEST(WindowsPaths, FullNamesAndTheProgramsFolderAreUtf8) {
  TWinTestFolder dir;
  const std::string name = dir / RecordingName;
  // "." and ".." resolved and '/' made '\', the non-ASCII part kept.
  EXPECT_EQ(ExpandFileName(dir / "sub/../." + "/" + RecordingName), name);
  const std::string exe = ExeFolder();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.back(), '\\');
  EXPECT_NE(GetFileAttributesW(WideText(exe + "test_windows_rtl.exe").c_str()),
            INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(IsInSharedFolder(name));
}

TEST(WindowsFileStream, CreatesByUtf8NameAndLetsReadersInButNoSecondWriter) {
  TWinTestFolder dir;
  const std::string name = dir / RecordingName;
  TFileStream writer(name, fmCreate);
  writer.WriteBuffer("keep", 4);
  EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{RecordingName});

  // A reader may look at the file while it is written.
  TFileStream reader(name, fmOpenRead);
  char got[4] = {};
  EXPECT_EQ(reader.Read(got, 4), 4);
  EXPECT_EQ(std::string(got, 4), "keep");

  // A second writer is refused by the sharing rules before anything is emptied.
  try {
    TFileStream second(name, fmCreate);
    ADD_FAILURE() << "a second writer opened the file";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(),
              "Cannot create file \"" + name + "\". " + WinErrorMessage(ERROR_SHARING_VIOLATION));
  }
  EXPECT_EQ(ReadAll(name), "keep");
}

TEST(WindowsFileStream, CreateEmptiesAFileNobodyHoldsAndSeeks) {
  TWinTestFolder dir;
  const std::string name = dir / RecordingName;
  WriteAll(name, "a longer previous recording");
  TFileStream s(name, fmCreate);
  EXPECT_EQ(s.Size(), 0);
  s.WriteBuffer("0123456789", 10);
  EXPECT_EQ(s.Seek(4, soFromBeginning), 4);
  EXPECT_EQ(s.Seek(2, soFromCurrent), 6);
  char c = 0;
  EXPECT_EQ(s.Read(&c, 1), 1);
  EXPECT_EQ(c, '6');
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(s.Position(), 7);
}

TEST(WindowsFileStream, OpeningAMissingFileForReadingNamesTheReason) {
  TWinTestFolder dir;
  try {
    TFileStream s(dir / "missing.mp3", fmOpenRead);
    ADD_FAILURE() << "opened a missing file";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + dir / "missing.mp3" + "\". " +
                               WinErrorMessage(ERROR_FILE_NOT_FOUND));
  }
}

TEST(WindowsCopy, ReplacesTheTargetByUtf8Name) {
  TWinTestFolder dir;
  WriteAll(dir / RecordingName, std::string(300000, 'r'));
  WriteAll(dir / "saved.mp3", "previous");
  CopyFileReplacing(dir / RecordingName, dir / "saved.mp3");
  EXPECT_EQ(ReadAll(dir / "saved.mp3"), std::string(300000, 'r'));
  // A new target too, in a folder with a non-ASCII name.
  CopyFileReplacing(dir / RecordingName, dir / ("\xe6\x96\xb0-" + RecordingName));
  EXPECT_EQ(ReadAll(dir / ("\xe6\x96\xb0-" + RecordingName)), std::string(300000, 'r'));
  EXPECT_EQ(NamesIn(dir.Path()).size(), 3u);
}

TEST(WindowsCopy, ATargetThatCannotBeReplacedStaysAsItWasWithNoTemporaryBehind) {
  TWinTestFolder dir;
  WriteAll(dir / "recording.mp3", "new recording");
  WriteAll(dir / "held.mp3", "held by another program");
  WriteAll(dir / "readonly.mp3", "read-only");
  ASSERT_TRUE(SetFileAttributesW(WideText(dir / "readonly.mp3").c_str(), FILE_ATTRIBUTE_READONLY));
  TOtherWriter other(dir / "held.mp3");
  ASSERT_TRUE(other.Holds());

  for (const char* target : {"held.mp3", "readonly.mp3"}) {
    SCOPED_TRACE(target);
    try {
      CopyFileReplacing(dir / "recording.mp3", dir / target);
      ADD_FAILURE() << "replaced";
    } catch (const EOSError& e) {
      const std::string prefix =
          "Cannot copy \"" + dir / "recording.mp3" + "\" to \"" + dir / target + "\". ";
      ASSERT_EQ(e.Message().substr(0, prefix.size()), prefix);
      const std::string reason = e.Message().substr(prefix.size());
      EXPECT_TRUE(reason == WinErrorMessage(ERROR_ACCESS_DENIED) ||
                  reason == WinErrorMessage(ERROR_SHARING_VIOLATION))
          << reason;
    }
  }
  EXPECT_EQ(ReadAll(dir / "held.mp3"), "held by another program");
  EXPECT_EQ(ReadAll(dir / "readonly.mp3"), "read-only");
  SetFileAttributesW(WideText(dir / "readonly.mp3").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(NamesIn(dir.Path()),
            (std::vector<std::string>{"held.mp3", "readonly.mp3", "recording.mp3"}));
}

TEST(WindowsCopy, AFailingCopyLeavesTheTargetAndNoTemporary) {
  TWinTestFolder dir;
  WriteAll(dir / "saved.mp3", "previous");
  CreateDirectoryW(WideText(dir / "folder").c_str(), nullptr);
  // A missing source, a folder as the source, a target in a missing folder.
  EXPECT_THROW(CopyFileReplacing(dir / "missing.mp3", dir / "saved.mp3"), EOSError);
  EXPECT_THROW(CopyFileReplacing(dir / "folder", dir / "saved.mp3"), EOSError);
  EXPECT_THROW(CopyFileReplacing(dir / "saved.mp3", dir / "no-folder\\saved.mp3"), EOSError);
  EXPECT_EQ(ReadAll(dir / "saved.mp3"), "previous");
  EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"folder", "saved.mp3"}));
}

TEST(WindowsFiles, CreatingInAFolderIsProbedForRealAndLeavesNothing) {
  TWinTestFolder dir;
  EXPECT_TRUE(CanCreateFileIn(dir.Path()));
  EXPECT_TRUE(NamesIn(dir.Path()).empty());
  EXPECT_FALSE(CanCreateFileIn(dir / "missing\\"));
  // A name that is a file, not a folder.
  WriteAll(dir / "file", "x");
  EXPECT_FALSE(CanCreateFileIn(dir / "file\\"));
}

TEST(WindowsFiles, RewritingIsRefusedForReadOnlyFilesFoldersAndHeldFiles) {
  TWinTestFolder dir;
  EXPECT_TRUE(CanRewriteFile(dir / "missing.mp3"));
  WriteAll(dir / "plain.mp3", "plain");
  EXPECT_TRUE(CanRewriteFile(dir / "plain.mp3"));
  EXPECT_EQ(ReadAll(dir / "plain.mp3"), "plain");
  WriteAll(dir / "readonly.mp3", "ro");
  ASSERT_TRUE(SetFileAttributesW(WideText(dir / "readonly.mp3").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(CanRewriteFile(dir / "readonly.mp3"));
  SetFileAttributesW(WideText(dir / "readonly.mp3").c_str(), FILE_ATTRIBUTE_NORMAL);
  CreateDirectoryW(WideText(dir / "TempMP3.MP3").c_str(), nullptr);
  EXPECT_FALSE(CanRewriteFile(dir / "TempMP3.MP3"));
  // A recording that another program writes without sharing it.
  WriteAll(dir / "held.mp3", "held");
  TOtherWriter other(dir / "held.mp3");
  ASSERT_TRUE(other.Holds());
  EXPECT_FALSE(CanRewriteFile(dir / "held.mp3"));
}

TEST(WindowsFiles, SizesAndIdentitiesFollowTheFile) {
  TWinTestFolder dir;
  const std::string name = dir / RecordingName;
  EXPECT_EQ(FileSizeOf(name), -1);
  EXPECT_FALSE(FileIdentity(name).has_value());
  WriteAll(name, std::string(5000, 'x'));
  EXPECT_EQ(FileSizeOf(name), 5000);
  const auto first = FileIdentity(name);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->Size, 5000);
  // The modification time is the system's clock, counted from 1970.
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const int64_t nowSeconds =
      static_cast<int64_t>((uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime) / 10000000) -
      11644473600;
  EXPECT_LE(std::abs(first->ModifiedSeconds - nowSeconds), 60);
  EXPECT_GE(first->ModifiedNanoseconds, 0);
  EXPECT_LT(first->ModifiedNanoseconds, 1000000000);
  EXPECT_EQ(FileIdentity(name), first);

  // A new version of the same size is told apart by its time.
  ULARGE_INTEGER steps{};
  steps.LowPart = now.dwLowDateTime;
  steps.HighPart = now.dwHighDateTime;
  steps.QuadPart += 30 * 10000000ull;
  FILETIME later{steps.LowPart, steps.HighPart};
  WriteAll(name, std::string(5000, 'y'));
  {
    HANDLE h = CreateFileW(WideText(name).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetFileTime(h, nullptr, nullptr, &later);
    CloseHandle(h);
  }
  EXPECT_NE(FileIdentity(name), first);
  EXPECT_EQ(FileIdentity(name)->Size, 5000);
}

TEST(WindowsFiles, RoomIsTheFreeSpaceOfTheFilesVolume) {
  TWinTestFolder dir;
  ULARGE_INTEGER available{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(WideText(dir.Path()).c_str(), &available, nullptr, nullptr));
  const int64_t room = RoomForFile(dir / RecordingName);
  EXPECT_GT(room, 0);
  EXPECT_LT(room, INT64_MAX);
  // Other tests write meanwhile: near, not equal.
  EXPECT_LE(std::abs(room - static_cast<int64_t>(available.QuadPart)), int64_t{1} << 30);
  EXPECT_EQ(RoomForFile(dir / "missing-folder\\x.mp3"), INT64_MAX);
}

TEST(WindowsFiles, TheUsersDataFolderIsUnderLocalAppData) {
  wchar_t local[MAX_PATH] = {};
  ASSERT_GT(GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH), 0u);
  std::string expected = Utf8Text(local);
  if (expected.back() != '\\') expected += '\\';
  EXPECT_EQ(UserDataFolder(), expected + "recorder\\");
}

TEST(WindowsFiles, ForceDirectoriesMakesEveryMissingLevel) {
  TWinTestFolder dir;
  const std::string deep = dir / ("a\\" + RecordingName + "\\c\\");
  EXPECT_TRUE(ForceDirectories(deep));
  EXPECT_TRUE(ForceDirectories(deep));  // again: it exists
  const DWORD attributes = GetFileAttributesW(WideText(deep).c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
  WriteAll(dir / "file", "x");
  EXPECT_FALSE(ForceDirectories(dir / "file\\sub\\"));
}

TEST(WindowsFiles, SameFolderKnowsAFolderHoweverItIsSpelt) {
  TWinTestFolder dir;
  const std::string sub = dir / RecordingName;
  ASSERT_TRUE(ForceDirectories(sub + "\\"));
  EXPECT_TRUE(SameFolder(sub, sub + "\\"));
  std::string slashes = sub;
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  EXPECT_TRUE(SameFolder(sub, slashes));
  EXPECT_TRUE(SameFolder(sub, dir / (RecordingName + "\\..\\" + RecordingName)));
  EXPECT_FALSE(SameFolder(sub, dir.Path()));
  EXPECT_FALSE(SameFolder(sub, dir / "missing"));
  WriteAll(dir / "file", "x");
  EXPECT_FALSE(SameFolder(dir / "file", dir / "file"));  // a file, not a folder
}

namespace {

// A device's name as the system cuts it (31 characters) ends in a blank: it comes back byte for
// byte, written as GLib's key files write it (a blank at an end escaped as \s), so that the file
// reads the same on both systems.
TEST(WindowsSettingsFile, KeepsBlanksAtTheEndsAndWritesThemAsEscapes) {
  TWinTestFolder dir;
  const std::string file = dir / "settings.ini";
  const std::string cut = "Microphone Array (Intel\xc2\xae Smart ";
  {
    TSettingsFile settings;
    settings.WriteString("recorder", "input", cut);
    settings.WriteString("recorder", "save-folder", "  C:\\Music\\ two  ");
    settings.Save(file);
  }
  EXPECT_EQ(ReadAll(file),
            "[recorder]\r\ninput=Microphone Array (Intel\xc2\xae Smart\\s\r\n"
            "save-folder=\\s C:\\\\Music\\\\ two \\s\r\n");
  TSettingsFile settings;
  std::string problem;
  ASSERT_EQ(settings.Load(file, problem), TSettingsLoad::Read) << problem;
  EXPECT_EQ(settings.ReadString("recorder", "input", ""), cut);
  EXPECT_EQ(settings.ReadString("recorder", "save-folder", ""), "  C:\\Music\\ two  ");
}

// A file of the earlier writer (the blank at the end written as it is) and one an editor saved
// with a byte-order mark are read as GLib reads them: blanks after '=' dropped, those at the end
// kept.
TEST(WindowsSettingsFile, ReadsFilesOfEarlierWritersAndEditors) {
  TWinTestFolder dir;
  const std::string file = dir / "settings.ini";
  WriteAll(file,
           "\xef\xbb\xbf[recorder]\r\ninput = Microphone Array (Intel\xc2\xae Smart \r\n"
           "bitrate=64\r\n");
  TSettingsFile settings;
  std::string problem;
  ASSERT_EQ(settings.Load(file, problem), TSettingsLoad::Read) << problem;
  EXPECT_EQ(settings.ReadString("recorder", "input", ""), "Microphone Array (Intel\xc2\xae Smart ");
  EXPECT_EQ(settings.ReadString("recorder", "bitrate", ""), "64");
}

}  // namespace
