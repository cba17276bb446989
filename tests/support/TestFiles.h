// Files in tests, on Linux and Windows: a temporary folder of the test's own (kept, or removed
// with what it holds by TTempFolder), whole files written and read, and the system's words for a
// path whose folder does not exist (what the program's file errors end with). Paths are UTF-8.
// Nothing here waits.
#pragma once

#ifdef _WIN32
#include "platform/rtl/WinApi.h"
#else
#include <signal.h>
#include <sys/resource.h>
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
#include <system_error>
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

// A folder of MakeTempDir's, removed with all it holds when this goes (a removal that fails is
// ignored: the folder is left behind in the temporary folder).
class TTempFolder {
 public:
  explicit TTempFolder(const char* Prefix) : FPath(MakeTempDir(Prefix)) {}
  ~TTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FsPath(FPath), ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::string& Path() const { return FPath; }
  // Name inside the folder, joined with the system's separator.
  std::string File(const std::string& Name) const {
#ifdef _WIN32
    return FPath + "\\" + Name;
#else
    return FPath + "/" + Name;
#endif
  }
  std::string operator/(const std::string& Name) const {
    return File(Name);
  }

 private:
  std::string FPath;
};

inline void WriteFile(const std::string& Path, const std::string& Text) {
  std::ofstream(FsPath(Path), std::ios::binary | std::ios::trunc) << Text;
}

inline void WriteBytes(const std::string& Path, const std::vector<uint8_t>& Bytes) {
  std::ofstream(FsPath(Path), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(Bytes.data()),
             static_cast<std::streamsize>(Bytes.size()));
}

// The whole file; empty when it cannot be read.
inline std::vector<uint8_t> ReadBytes(const std::string& Path) {
  std::ifstream in(FsPath(Path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The whole file as text (its bytes as they are); empty when it cannot be read.
inline std::string ReadText(const std::string& Path) {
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

#ifndef _WIN32
// While this lives, the files this process writes stop at Bytes: a write past the limit fails with
// EFBIG (SIGXFSZ is ignored meanwhile) as a full disk would.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t Bytes) {
    getrlimit(RLIMIT_FSIZE, &FOld);
    rlimit small = FOld;
    small.rlim_cur = Bytes;
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &FOld);
    signal(SIGXFSZ, SIG_DFL);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  rlimit FOld{};
};
#endif
