// Library loading on Windows: a library beside the program is found, one in the current folder
// alone never is; without lame_enc.dll the encoder binding reports it and the MP3 output refuses
// to start with the program's own message.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/ACS_LAME.h"
#include "platform/classes/Component.h"
#include "platform/rtl/Library.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/WideText.h"
#include "platform/rtl/WinApi.h"
#include "tests/support/AudioHarness.h"
#include "tests/windows/rtl/WinTestFolder.h"

namespace {

using TAnswer = int (*)();

struct TLibraryFree {
  void operator()(HINSTANCE__* Module) const { FreeLibrary(Module); }
};
using TLoaded = std::unique_ptr<HINSTANCE__, TLibraryFree>;

// Runs with another current folder, and puts the old one back.
class TCurrentFolder {
 public:
  explicit TCurrentFolder(const std::string& Folder) : FOld(std::filesystem::current_path()) {
    std::filesystem::current_path(WidePath(Folder));
  }
  ~TCurrentFolder() {
    std::error_code ignored;
    std::filesystem::current_path(FOld, ignored);
  }

 private:
  std::filesystem::path FOld;
};

int Answer(HMODULE Module) {
  const auto answer =
      reinterpret_cast<TAnswer>(reinterpret_cast<void*>(GetProcAddress(Module, "RtlTestAnswer")));
  return answer != nullptr ? answer() : -1;
}

}  // namespace

TEST(WindowsLibrary, ALibraryBesideTheProgramIsFoundFromAnyCurrentFolder) {
  TWinTestFolder elsewhere;
  TCurrentFolder cwd(elsewhere.Path());
  const TLoaded library(LoadLibrary("rtl_test_library.dll"));
  ASSERT_NE(library, nullptr) << LibraryError();
  EXPECT_EQ(Answer(library.get()), 42);
  EXPECT_EQ(GetProcAddress(library.get(), "NoSuchFunction"), nullptr);
}

TEST(WindowsLibrary, ALibraryInTheCurrentFolderAloneIsNeverLoaded) {
  TWinTestFolder planted;
  ASSERT_TRUE(CopyFileW(WideText(ExeFolder() + "rtl_test_library.dll").c_str(),
                        WideText(planted / "planted_library.dll").c_str(), TRUE));
  TCurrentFolder cwd(planted.Path());
  EXPECT_EQ(TLoaded(LoadLibrary("planted_library.dll")), nullptr);
  EXPECT_EQ(LibraryError(), WinErrorMessage(ERROR_MOD_NOT_FOUND));
  // The same file by its full name (a folder with a non-ASCII name) loads: it was only the
  // current folder that was refused.
  const TLoaded byPath(LoadLibrary(planted / "planted_library.dll"));
  ASSERT_NE(byPath, nullptr) << LibraryError();
  EXPECT_EQ(Answer(byPath.get()), 42);
}

TEST(WindowsLibrary, WithoutLameEncTheEncoderIsNotLoadedAndTheOutputRefusesToStart) {
  // No lame_enc.dll beside the test program; one in the current folder must not count either.
  ASSERT_EQ(GetFileAttributesW(WideText(ExeFolder() + "lame_enc.dll").c_str()),
            INVALID_FILE_ATTRIBUTES);
  TWinTestFolder planted;
  ASSERT_TRUE(CopyFileW(WideText(ExeFolder() + "rtl_test_library.dll").c_str(),
                        WideText(planted / "lame_enc.dll").c_str(), TRUE));
  TCurrentFolder cwd(planted.Path());

  LoadEncoderLibrary();
  EXPECT_FALSE(EncoderLibraryLoaded());
  EXPECT_EQ(EncoderLibraryHandle(), nullptr);
  UnloadEncoderLibrary();

  try {
    TMP3Out out(nullptr);
    ADD_FAILURE() << "an output was made without the encoder library";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "lame_enc.dll library could not be loaded.");
  }

  // An output on a designed form exists without the library, and its start raises.
  TComponent form(nullptr);
  form.SetDesigning(true);
  auto* designed = new TMP3Out(&form);  // owned by form
  TMemorySource source(nullptr, std::vector<uint8_t>(4096));
  designed->SetInput(&source);
  designed->SetFileName(planted / "take.mp3");
  std::string reported;
  designed->OnThreadException = [&](TComponent*, const Exception& e) { reported = e.Message(); };
  try {
    designed->Run();
    designed->Stop();
  } catch (const Exception& e) {
    reported = e.Message();
  }
  EXPECT_EQ(reported, "lame_enc.dll library could not be loaded.");
  EXPECT_EQ(GetFileAttributesW(WideText(planted / "take.mp3").c_str()), INVALID_FILE_ATTRIBUTES);
}
