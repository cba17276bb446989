#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/rtl/FileStream.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Library.h"
#include "platform/rtl/SettingsFile.h"
#include "platform/rtl/Signals.h"
#include "platform/rtl/Synchronize.h"
#include "platform/rtl/SysUtils.h"
#include "tests/support/TestFiles.h"

#ifdef _WIN32
#include "platform/rtl/WinApi.h"
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr char Separator = '\\';
const char* const ThisProgram = "test_platform_core.exe";
// The reasons the system gives for a missing file and a missing folder.
const std::string NoSuchFile = WinErrorMessage(ERROR_FILE_NOT_FOUND);
const std::string NoSuchFolder = WinErrorMessage(ERROR_PATH_NOT_FOUND);
#else
constexpr char Separator = '/';
const char* const ThisProgram = "test_platform_core";
const std::string NoSuchFile = "No such file or directory";
const std::string NoSuchFolder = "No such file or directory";
#endif

// A new empty folder of its own under the system's temporary folder, removed with what it holds.
struct TempDir : TTempFolder {
  TempDir() : TTempFolder("rtl-test") {}
};

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(MulDiv, RoundsHalvesAwayFromZeroAndFlagsFailures) {
  struct Case {
    int a, b, c, expected;
  } cases[] = {
      {10, 3, 4, 8},      // 7.5 -> 8
      {-10, 3, 4, -8},    // -7.5 -> -8
      {10, -3, 4, -8},    // sign from b
      {10, 3, -4, -8},    // sign from c
      {-10, -3, -4, -8},  // three negatives
      {-10, -3, 4, 8},
      {7, 1, 3, 2},    // 2.33 -> 2
      {8, 1, 3, 3},    // 2.67 -> 3
      {5, 1, 2, 3},    // 2.5 -> 3
      {-5, 1, 2, -3},  // -2.5 -> -3
      {0, 5, 7, 0},
      {1, 1, 0, -1},                                 // division by zero
      {INT32_MAX, 2, 1, -1},                         // overflow
      {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},  // 64-bit intermediate
  };
  for (const Case& c : cases)
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(RoundHalfEven, TakesTheEvenNeighbourOfAHalfInAnyRoundingMode) {
  struct Case {
    double x, expected;
  } cases[] = {
      {2.5, 2},       {3.5, 4},   {-2.5, -2}, {-3.5, -4},
      {0.5, 0},       {-0.5, -0}, {2.4, 2},   {2.6, 3},
      {-2.6, -3},     {7, 7},     {0, 0},     {4503599627370495.5, 4503599627370496},
      {1e300, 1e300},
  };
  // The callers never set a mode; a library or a plug-in might have.
  for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    std::fesetround(mode);
    for (const Case& c : cases)
      EXPECT_EQ(RoundHalfEven(c.x), c.expected) << c.x << " mode " << mode;
  }
  std::fesetround(FE_TONEAREST);
  EXPECT_TRUE(std::isinf(RoundHalfEven(INFINITY)));
  EXPECT_TRUE(std::isnan(RoundHalfEven(NAN)));
}

TEST(Format, GivesTheC99ConversionsOnEverySystem) {
  // 64-bit and size conversions, and a long result (the old Windows runtime knows neither %lld
  // nor %zu in its own printf).
  EXPECT_EQ(Format("%lld|%zu|%5.2f|%s|%%", -9000000000LL, size_t{7}, 3.14159, "\xe5\xbd\x95"),
            "-9000000000|7| 3.14|\xe5\xbd\x95|%");
  EXPECT_EQ(Format("%s", std::string(5000, 'x').c_str()), std::string(5000, 'x'));
  EXPECT_EQ(Format("%s", ""), "");
}

TEST(ExpandFileName, MakesRelativePathsAbsolute) {
#ifdef _WIN32
  EXPECT_EQ(ExpandFileName("C:\\abs\\x.mp3"), "C:\\abs\\x.mp3");
#else
  EXPECT_EQ(ExpandFileName("/abs/x.mp3"), "/abs/x.mp3");
#endif
  const std::string expanded = ExpandFileName("x.mp3");
  EXPECT_EQ(expanded, fs::current_path().string() + Separator + "x.mp3");
}

TEST(ExeFolder, IsTheFolderOfThisTestProgram) {
  const std::string folder = ExeFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), Separator);
  EXPECT_TRUE(fs::exists(folder + ThisProgram));
}

TEST(FileStream, CreateEmptiesAnExistingFileAndWrites) {
  TempDir dir;
  WriteFile(dir / "a.bin", "old contents that are longer");
  {
    TFileStream s(dir / "a.bin", fmCreate);
    s.WriteBuffer("new", 3);
    EXPECT_EQ(s.Size(), 3);
  }
  EXPECT_EQ(ReadText(dir / "a.bin"), "new");
}

// Positions and sizes are 64-bit: a long take's file may pass 4 GiB. The file stays sparse
// below the position written.
TEST(FileStream, PositionsAndSizesGoPastFourGiB) {
  TempDir dir;
  const int64_t beyond = (int64_t{1} << 32) + 5;
  {
    TFileStream s(dir / "big.bin", fmCreate);
    EXPECT_EQ(s.Seek(beyond, soFromBeginning), beyond);
    s.WriteBuffer("end", 3);
    EXPECT_EQ(s.Position(), beyond + 3);
    EXPECT_EQ(s.Size(), beyond + 3);
  }
  EXPECT_EQ(FileSizeOf(dir / "big.bin"), beyond + 3);
  TFileStream in(dir / "big.bin", fmOpenRead);
  EXPECT_EQ(in.Seek(-3, soFromEnd), beyond);
  char tail[3] = {};
  in.ReadBuffer(tail, 3);
  EXPECT_EQ(std::string(tail, 3), "end");
}

TEST(FileStream, CreateErrorNamesTheFullPathAndTheReason) {
  TempDir dir;
  const std::string missing = dir / "no-such-folder" + Separator + "x.mp3";
  try {
    TFileStream s(missing, fmCreate);
    FAIL() << "created a file in a missing folder";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file \"" + missing + "\". " + NoSuchFolder);
  }
}

TEST(FileStream, AFileHeldByOneWriterIsNeitherOpenedNorEmptiedByAnother) {
  TempDir dir;
  const std::string name = dir / "held.bin";
  TFileStream first(name, fmCreate);
  first.WriteBuffer("keep", 4);
  EXPECT_THROW(TFileStream second(name, fmCreate), EFCreateError);
  EXPECT_EQ(ReadText(name), "keep");
}

#ifndef _WIN32
TEST(FileStream, ShortWriteRaisesAndRecordsTheReason) {
  TFileStream full("/dev/full", fmCreate);
  char block[64] = {};
  EXPECT_EQ(full.Write(block, sizeof block), 0);
  EXPECT_EQ(full.LastError(), ENOSPC);
  try {
    full.WriteBuffer(block, sizeof block);
    ADD_FAILURE() << "no error";
  } catch (const EWriteError& E) {
    EXPECT_EQ(E.Message(), "Cannot write to file \"/dev/full\". " + SysErrorMessage(ENOSPC));
  }
}

#endif

TEST(CopyFileReplacing, ReplacesTheTargetAndLeavesItWhenTheCopyFails) {
  TempDir dir;
  WriteFile(dir / "src", std::string(200000, 'x'));
  WriteFile(dir / "dst", "previous");
  CopyFileReplacing(dir / "src", dir / "dst");
  EXPECT_EQ(ReadText(dir / "dst"), std::string(200000, 'x'));

  WriteFile(dir / "dst", "previous");
  EXPECT_THROW(CopyFileReplacing(dir / "missing", dir / "dst"), EOSError);
  EXPECT_EQ(ReadText(dir / "dst"), "previous");
  EXPECT_THROW(CopyFileReplacing(dir / "src", dir / "no-folder" + Separator + "dst"), EOSError);
  try {
    CopyFileReplacing(dir / "missing", dir / "dst");
    ADD_FAILURE() << "no error";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message(),
              "Cannot copy \"" + dir / "missing" + "\" to \"" + dir / "dst" + "\". " + NoSuchFile);
  }
  // A copy that fails midway (a folder cannot be read) leaves no temporary file behind.
  fs::create_directory(dir / "folder");
  EXPECT_THROW(CopyFileReplacing(dir / "folder", dir / "dst"), EOSError);
  EXPECT_EQ(ReadText(dir / "dst"), "previous");
  EXPECT_EQ(Names(dir / ""), (std::vector<std::string>{"dst", "folder", "src"}));
}

// What follows is about links, rights and shared folders, which are Linux's own.
#ifndef _WIN32
TEST(CopyFileReplacing, TouchesNoOtherFileAndGivesTheCopyTheRightsOfANewFile) {
  TempDir dir, elsewhere;
  WriteFile(dir / "src", "recording");
  WriteFile(elsewhere / "victim", "precious");
  // Names a copy could once be redirected through, and a file of the user's own.
  WriteFile(dir / "dst.part", "someone else's");
  fs::create_symlink(elsewhere / "victim", dir / ".dst.part");
  fs::create_symlink(elsewhere / "victim", dir / "dst.tmp");
  const mode_t old_mask = umask(027);
  CopyFileReplacing(dir / "src", dir / "dst");
  umask(old_mask);
  EXPECT_EQ(ReadText(dir / "dst"), "recording");
  EXPECT_EQ(fs::status(dir / "dst").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(ReadText(dir / "dst.part"), "someone else's");
  EXPECT_EQ(ReadText(elsewhere / "victim"), "precious");
  EXPECT_EQ(Names(dir / ""),
            (std::vector<std::string>{".dst.part", "dst", "dst.part", "dst.tmp", "src"}));

  // A link at the target itself is replaced by the copy; the file it pointed to stays.
  fs::create_symlink(elsewhere / "victim", dir / "linked");
  CopyFileReplacing(dir / "src", dir / "linked");
  EXPECT_FALSE(fs::is_symlink(dir / "linked"));
  EXPECT_EQ(ReadText(dir / "linked"), "recording");
  EXPECT_EQ(ReadText(elsewhere / "victim"), "precious");
}

TEST(FileStream, ALinkPlantedInASharedFolderIsRefused) {
  TempDir shared, elsewhere;
  ASSERT_EQ(chmod((shared / "").c_str(), 01777), 0);
  ASSERT_TRUE(IsInSharedFolder(shared / "x.mp3"));
  ASSERT_FALSE(IsInSharedFolder(elsewhere / "x.mp3"));
  WriteFile(elsewhere / "victim", "precious");
  fs::create_symlink(elsewhere / "victim", shared / "TempMP3.MP3");
  fs::create_hard_link(elsewhere / "victim", shared / "hard.MP3");
  for (const char* name : {"TempMP3.MP3", "hard.MP3"}) {
    SCOPED_TRACE(name);
    try {
      TFileStream s(shared / name, fmCreate);
      s.WriteBuffer("overwritten", 11);
      ADD_FAILURE() << "wrote through a planted link";
    } catch (const EFCreateError& e) {
      EXPECT_EQ(e.Message(), "Cannot create file \"" + shared / name +
                                 "\". The name is a link to another file, in a folder that "
                                 "other users can write to");
    }
    EXPECT_EQ(ReadText(elsewhere / "victim"), "precious");
  }
  // A plain file there is created and replaced as anywhere else.
  for (int run = 0; run < 2; ++run) {
    TFileStream s(shared / "own.MP3", fmCreate);
    s.WriteBuffer("run", 3);
  }
  EXPECT_EQ(ReadText(shared / "own.MP3"), "run");
}

TEST(FileStream, ALinkTheUserMadeElsewhereIsFollowed) {
  TempDir dir, elsewhere;
  WriteFile(elsewhere / "target.mp3", "old");
  fs::create_symlink(elsewhere / "target.mp3", dir / "link.mp3");
  {
    TFileStream s(dir / "link.mp3", fmCreate);
    s.WriteBuffer("new", 3);
  }
  EXPECT_TRUE(fs::is_symlink(dir / "link.mp3"));
  EXPECT_EQ(ReadText(elsewhere / "target.mp3"), "new");
}
#endif

#ifndef _WIN32
// The program's own folders are for its user alone; a folder that was there keeps its mode.
TEST(PrivateFolders, AreMadeForTheUserAloneAndLeaveExistingOnesAsTheyAre) {
  TempDir dir;
  const auto mode = [](const std::string& Path) {
    struct stat st {};
    return stat(Path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  };
  const std::string shared = dir / "shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0755), 0);  // whatever the umask took
  const mode_t old = umask(022);              // a common one, which would give 0755
  const bool made = ForcePrivateDirectories(shared + "/config/recorder/");
  umask(old);
  ASSERT_TRUE(made);
  EXPECT_EQ(mode(shared), 0755);
  EXPECT_EQ(mode(shared + "/config"), 0700);
  EXPECT_EQ(mode(shared + "/config/recorder"), 0700);
  EXPECT_TRUE(ForcePrivateDirectories(shared + "/config/recorder"));  // again: it exists
  WriteFile(dir / "file", "");
  EXPECT_FALSE(ForcePrivateDirectories(dir / "file/sub"));

  // Through the settings file's save, which makes its folder.
  TSettingsFile settings;
  settings.WriteString("recorder", "input", "mic");
  settings.Save(dir / "new/recorder/settings.ini");
  EXPECT_EQ(mode(dir / "new"), 0700);
  EXPECT_EQ(mode(dir / "new/recorder"), 0700);
}
#endif

TEST(SettingsFile, KeepsEveryValueThroughASaveAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string file = dir / "config" + std::string(1, Separator) + "settings.ini";
  // Texts that a naive file of lines would bend: escapes, a leading space, an equals sign, a
  // Windows path, another script, a line break.
  // A device's name cut short may end in a blank ("Microphone Array (Intel\u00ae Smart "); blanks
  // at both ends, escapes written out, tabs, a comment sign and a group's brackets come back as
  // they went.
  const std::vector<std::string> values = {"C:\\Users\\me\\Music\\",
                                           " leading space",
                                           "a=b",
                                           "\u5f55\u97f3 2026",
                                           "two\nlines",
                                           "",
                                           "Microphone Array (Intel\u00ae Smart ",
                                           "  both ends  ",
                                           " ",
                                           "\ttabs\t",
                                           "a \\s b\\",
                                           "#not a comment",
                                           "[not a group]",
                                           "line\r"};
  {
    TSettingsFile settings;
    for (size_t i = 0; i < values.size(); ++i)
      settings.WriteString("recorder", "key" + std::to_string(i), values[i]);
    settings.WriteString("recorder", "key0", values[0]);  // written twice, kept once
    settings.Save(file);
  }
  TSettingsFile settings;
  std::string problem;
  ASSERT_EQ(settings.Load(file, problem), TSettingsLoad::Read) << problem;
  for (size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(settings.ReadString("recorder", "key" + std::to_string(i), "unset"), values[i])
        << "key" << i;
  EXPECT_EQ(settings.ReadString("recorder", "missing", "unset"), "unset");
  EXPECT_EQ(settings.ReadString("other", "key0", "unset"), "unset");
  EXPECT_EQ(Names(dir / "config"), std::vector<std::string>{"settings.ini"});
}

TEST(SettingsFile, AMissingFileIsEmptyAndOneThatCannotBeUsedIsEmptyWithItsReason) {
  TempDir dir;
  TSettingsFile settings;
  std::string problem;
  EXPECT_EQ(settings.Load(dir / "missing.ini", problem), TSettingsLoad::Read);
  EXPECT_EQ(problem, "");

  const char garbage[] = "\x89PNG\r\n\x1a\n\0\xff\xfe binary";
  WriteFile(dir / "garbage.ini", std::string(garbage, sizeof garbage - 1));
  fs::create_directory(dir / "folder.ini");
  WriteFile(dir / "large.ini", "[recorder]\n" + std::string(MaxSettingsFileBytes, '#') + "\n");
  struct TCase {
    std::string File;
    TSettingsLoad Expected;
  };
  std::vector<TCase> cases = {
      {dir / "garbage.ini", TSettingsLoad::Damaged},
      {dir / "folder.ini", TSettingsLoad::NotAFile},
      {dir / "large.ini", TSettingsLoad::Damaged},
#ifdef _WIN32
      {"NUL", TSettingsLoad::NotAFile},  // a device
#else
      {"/dev/zero", TSettingsLoad::NotAFile},  // a device without end
      {dir / "pipe.ini", TSettingsLoad::NotAFile},
      // A file where a folder should be: no such file can be there.
      {dir / "garbage.ini/settings.ini", TSettingsLoad::Unreadable},
#endif
  };
#ifndef _WIN32
  // A named pipe that no one writes: reading it would wait for ever.
  ASSERT_EQ(mkfifo((dir / "pipe.ini").c_str(), 0600), 0);
#endif
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    settings.WriteString("recorder", "input", "kept from before");
    problem.clear();
    EXPECT_EQ(settings.Load(c.File, problem), c.Expected);
    EXPECT_NE(problem, "");
    EXPECT_EQ(settings.ReadString("recorder", "input", "default"), "default");
  }

  // A damaged file is replaced whole by the next save; a folder in its place cannot be.
  settings.WriteString("recorder", "input", "mic");
  settings.Save(dir / "garbage.ini");
  ASSERT_EQ(settings.Load(dir / "garbage.ini", problem), TSettingsLoad::Read);
  EXPECT_EQ(settings.ReadString("recorder", "input", "default"), "mic");
  try {
    settings.Save(dir / "folder.ini");
    ADD_FAILURE() << "saved over a folder";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find(dir / "folder.ini"), std::string::npos) << e.Message();
  }
  EXPECT_TRUE(fs::is_directory(dir / "folder.ini"));
}

TEST(LoadLibrary, TakesTheFirstOfThisSystemsNamesThatLoadsAndSaysWhyNoneDid) {
  const TLibraryFileNames names = {{"no-such-library.dll", "kernel32.dll"},
                                   {"libno-such-library.so.0", "libm.so.6"}};
#ifdef _WIN32
  const char* const symbol = "GetTickCount";
#else
  const char* const symbol = "cos";
#endif
  HMODULE module = LoadLibrary(names);
  ASSERT_NE(module, nullptr) << LibraryError();
  EXPECT_NE(reinterpret_cast<void*>(GetProcAddress(module, symbol)), nullptr);
  FreeLibrary(module);

  EXPECT_EQ(LoadLibrary(TLibraryFileNames{{"no-such-library.dll"}, {"libno-such-library.so.0"}}),
            nullptr);
  EXPECT_FALSE(LibraryError().empty());
}

#ifndef _WIN32
// A request to stop is seen at once and wakes the main thread through its queue of calls, and
// the handling that was there before comes back when the watch ends.
TEST(StopSignals, ARequestIsSeenAndWakesTheMainThreadAndTheOldHandlingComesBack) {
  struct sigaction beforeInt {};
  struct sigaction beforeTerm {};
  sigaction(SIGINT, nullptr, &beforeInt);
  sigaction(SIGTERM, nullptr, &beforeTerm);
  for (int signal : {SIGINT, SIGTERM}) {
    TStopSignals signals;
    EXPECT_FALSE(signals.Requested());
    raise(signal);
    EXPECT_TRUE(signals.Requested());
    EXPECT_TRUE(CheckSynchronize(20000)) << "the main thread was not woken";
  }
  struct sigaction afterInt {};
  struct sigaction afterTerm {};
  sigaction(SIGINT, nullptr, &afterInt);
  sigaction(SIGTERM, nullptr, &afterTerm);
  EXPECT_EQ(afterInt.sa_handler, beforeInt.sa_handler);
  EXPECT_EQ(afterTerm.sa_handler, beforeTerm.sa_handler);
}
#endif
