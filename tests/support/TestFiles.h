// Files in tests, on Linux and Windows: a temporary folder of the test's own, whole files written
// and read, and the system's words for a path whose folder does not exist (what the program's
// file errors end with). Paths are UTF-8.
#pragma once

#ifdef _WIN32
#include "platform/rtl/WinApi.h"
#else
#include <unistd.h>

#include <cerrno>
#endif

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"

inline std::filesystem::path FsPath(const std::string& Utf8) {
  return std::filesystem::path(std::u8string(Utf8.begin(), Utf8.end()));
}

// A new, empty folder named Prefix.<something unique>: in /tmp on Linux, in the user's
// temporary folder on Windows (with '\\' separators).
inline std::string MakeTempDir(const char* Prefix) {
#ifdef _WIN32
  const std::u8string base = std::filesystem::temp_directory_path().u8string();
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    const std::string name = std::string(base.begin(), base.end()) + Prefix + "." +
                             std::to_string(GetCurrentProcessId()) + "." +
                             std::to_string(GetTickCount64() % 100000) + "." +
                             std::to_string(attempt);
    if (CreateDirectoryW(FsPath(name).c_str(), nullptr)) return name;
  }
  throw std::runtime_error("cannot create a temporary folder");
#else
  std::string pattern = std::string("/tmp/") + Prefix + ".XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
#endif
}

inline void WriteFile(const std::string& Path, const std::string& Text) {
  std::ofstream(FsPath(Path), std::ios::binary | std::ios::trunc) << Text;
}

inline void WriteBytes(const std::string& Path, const std::vector<uint8_t>& Bytes) {
  std::ofstream(FsPath(Path), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(Bytes.data()),
             static_cast<std::streamsize>(Bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::string& Path) {
  std::ifstream in(FsPath(Path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The reason a file error gives when the file's folder does not exist.
inline std::string NoSuchFolderReason() {
#ifdef _WIN32
  return WinErrorMessage(ERROR_PATH_NOT_FOUND);
#else
  return SysErrorMessage(ENOENT);
#endif
}

// "Cannot create file "<full path>". <reason>", as the program's file stream words it.
inline std::string CannotCreateMessage(const std::string& Path, const std::string& Reason) {
  return "Cannot create file \"" + ExpandFileName(Path) + "\". " + Reason;
}
