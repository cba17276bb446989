// Files.h on Windows.
#include "platform/rtl/Files.h"

// clang-format off
#include "platform/rtl/WinApi.h"
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <climits>
#include <filesystem>
#include <memory>

#include "platform/rtl/WideText.h"
#include "platform/rtl/windows/FileHandle.h"

namespace {

struct TTaskMemFree {
  void operator()(wchar_t* Text) const { CoTaskMemFree(Text); }
};

std::optional<WIN32_FILE_ATTRIBUTE_DATA> Attributes(const std::string& File) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(WideText(File).c_str(), GetFileExInfoStandard, &data))
    return std::nullopt;
  return data;
}

int64_t SizeOf(const WIN32_FILE_ATTRIBUTE_DATA& Data) {
  return static_cast<int64_t>((static_cast<uint64_t>(Data.nFileSizeHigh) << 32) |
                              Data.nFileSizeLow);
}

}  // namespace

bool CanCreateFileIn(const std::string& Folder) {
  // Removed by the system as the handle closes.
  std::wstring probe;
  return CreateUniqueFile(WideText(Folder), L"recorder-probe",
                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, probe)
      .Valid();
}

namespace {

// A known folder of the user's, else the folder in the environment variable Fallback; with a
// trailing separator, or empty when neither is known.
std::wstring KnownFolder(REFKNOWNFOLDERID Id, const wchar_t* Fallback) {
  wchar_t* path = nullptr;
  const HRESULT found = SHGetKnownFolderPath(Id, 0, nullptr, &path);
  const std::unique_ptr<wchar_t, TTaskMemFree> owned(path);
  std::wstring folder;
  if (SUCCEEDED(found) && path != nullptr) {
    folder = path;
  } else {
    wchar_t buf[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(Fallback, buf, MAX_PATH);
    if (n > 0 && n < MAX_PATH) folder.assign(buf, n);
  }
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  return folder;
}

}  // namespace

std::string UserDataFolder() {
  return Utf8Text(KnownFolder(FOLDERID_LocalAppData, L"LOCALAPPDATA")) + "recorder\\";
}

std::string UserConfigFolder() {
  return Utf8Text(KnownFolder(FOLDERID_RoamingAppData, L"APPDATA")) + "recorder\\";
}

bool DirectoryExists(const std::string& Folder) {
  const DWORD attributes = GetFileAttributesW(WideText(Folder).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

// The identity of an existing folder, through a handle that follows links; none when it is
// missing or not a folder.
std::optional<BY_HANDLE_FILE_INFORMATION> FolderIdentity(const std::string& Folder) {
  // A folder is opened only with FILE_FLAG_BACKUP_SEMANTICS; no access is asked for.
  const TFileHandle folder(CreateFileW(
      WideText(Folder).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!folder.Valid() || !GetFileInformationByHandle(folder.Get(), &info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::nullopt;
  return info;
}

}  // namespace

bool SameFolder(const std::string& A, const std::string& B) {
  const std::optional<BY_HANDLE_FILE_INFORMATION> a = FolderIdentity(A), b = FolderIdentity(B);
  return a && b && a->dwVolumeSerialNumber == b->dwVolumeSerialNumber &&
         a->nFileIndexHigh == b->nFileIndexHigh && a->nFileIndexLow == b->nFileIndexLow;
}

std::string UserMusicFolder() {
  const std::wstring music = KnownFolder(FOLDERID_Music, L"USERPROFILE");
  if (!music.empty() && DirectoryExists(Utf8Text(music))) return Utf8Text(music);
  return Utf8Text(KnownFolder(FOLDERID_Profile, L"USERPROFILE"));
}

bool CanRewriteFile(const std::string& File) {
  const std::wstring name = WideText(File);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  // A read-only file is not for writing, whoever could still open it.
  if (attributes & FILE_ATTRIBUTE_READONLY) return false;
  TFileHandle file(CreateFileW(name.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.Valid();
}

bool ForceDirectories(const std::string& Folder) {
  std::wstring folder = WideText(Folder);
  while (folder.size() > 1 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(folder), ignored);
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ForcePrivateDirectories(const std::string& Folder) {
  // The user's application data folders are the user's own: a folder made there inherits
  // their rights.
  return ForceDirectories(Folder);
}

int64_t FileSizeOf(const std::string& File) {
  const auto data = Attributes(File);
  return data ? SizeOf(*data) : -1;
}

std::optional<TFileIdentity> FileIdentity(const std::string& File) {
  const auto data = Attributes(File);
  if (!data) return std::nullopt;
  // FILETIME counts 100 ns steps since 1601-01-01 UTC.
  constexpr int64_t StepsTo1970 = 116444736000000000;
  const int64_t steps =
      static_cast<int64_t>((static_cast<uint64_t>(data->ftLastWriteTime.dwHighDateTime) << 32) |
                           data->ftLastWriteTime.dwLowDateTime);
  const int64_t since1970 = steps - StepsTo1970;
  return TFileIdentity{SizeOf(*data), since1970 / 10000000, since1970 % 10000000 * 100};
}

int64_t RoomForFile(const std::string& File) {
  const std::wstring folder = FolderOf(WideText(File));
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(folder.empty() ? nullptr : folder.c_str(), &available, nullptr, nullptr))
    return INT64_MAX;
  return available.QuadPart > static_cast<uint64_t>(INT64_MAX)
             ? INT64_MAX
             : static_cast<int64_t>(available.QuadPart);
}
