// A folder of its own for a Windows test, under the system's temporary folder, by a UTF-8 name
// with a non-ASCII part (so every call under test meets a name that only UTF-16 carries).
#pragma once

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/rtl/WideText.h"
#include "platform/rtl/WinApi.h"

class TWinTestFolder {
 public:
  TWinTestFolder() {
    static std::atomic<unsigned> count{0};
    for (;;) {
      FPath = Utf8Text(std::filesystem::temp_directory_path().wstring()) +
              "rtl-\xe5\xbd\x95\xe9\x9f\xb3-" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(count++);
      if (CreateDirectoryW(WideText(FPath).c_str(), nullptr)) break;
    }
  }
  TWinTestFolder(const TWinTestFolder&) = delete;
  TWinTestFolder& operator=(const TWinTestFolder&) = delete;
  ~TWinTestFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(WideText(FPath)), ignored);
  }

  // The folder with its trailing separator.
  std::string Path() const { return FPath + "\\"; }
  std::string operator/(const std::string& Name) const { return FPath + "\\" + Name; }

 private:
  std::string FPath;
};

inline std::filesystem::path WidePath(const std::string& Utf8) {
  return std::filesystem::path(WideText(Utf8));
}

inline std::string ReadAll(const std::string& Utf8) {
  std::ifstream in(WidePath(Utf8), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteAll(const std::string& Utf8, const std::string& Data) {
  std::ofstream(WidePath(Utf8), std::ios::binary) << Data;
}

// The names in a folder (UTF-8), sorted.
inline std::vector<std::string> NamesIn(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(WidePath(Folder)))
    names.push_back(Utf8Text(entry.path().filename().wstring()));
  std::sort(names.begin(), names.end());
  return names;
}
