// Where the Windows program records: beside itself while its folder takes the temporary file,
// else in the user's data folder (%LOCALAPPDATA%\recorder\), as an installed program under
// Program Files must.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/rtl/Files.h"
#include "platform/rtl/WideText.h"
#include "platform/rtl/WinApi.h"
#include "shell/RecordingFile.h"
#include "tests/windows/rtl/WinTestFolder.h"

namespace {

TEST(WindowsRecordingFolder, BesideTheProgramElseInTheUsersDataFolder) {
  const TWinTestFolder program;
  // A folder that takes the file: the recording goes beside the program.
  EXPECT_EQ(RecordingFolder(program.Path()), program.Path());

  // A temporary file there that cannot be rewritten (read-only, as under Program Files for a
  // user) sends it to the user's data folder, which is made when missing.
  const std::string temp = program / TempFileBaseName;
  const HANDLE file = CreateFileW(WideText(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_READONLY, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  const std::string data = UserDataFolder();
  EXPECT_EQ(data.substr(data.size() - 9), "recorder\\");
  EXPECT_EQ(RecordingFolder(program.Path()), data);
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(WideText(data))));
  SetFileAttributesW(WideText(temp).c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
