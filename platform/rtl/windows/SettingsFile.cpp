// SettingsFile.h on Windows: the same text as GLib's key files, read and written here.
#include "platform/rtl/SettingsFile.h"

#include <utility>
#include <vector>

#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/WideText.h"
#include "platform/rtl/windows/FileHandle.h"

namespace {

using TKeys = std::vector<std::pair<std::string, std::string>>;
using TGroups = std::vector<std::pair<std::string, TKeys>>;

std::string Trimmed(const std::string& Text) {
  const size_t first = Text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return Text.substr(first, Text.find_last_not_of(" \t") - first + 1);
}

// A value's text as GLib takes it: the blanks after the '=' go, the ones at its end stay.
std::string WithoutLeadingBlanks(const std::string& Text) {
  const size_t first = Text.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : Text.substr(first);
}

// A value's escapes undone; false for an escape that is not one.
bool Unescape(const std::string& Text, std::string& Value) {
  Value.clear();
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '\\') {
      Value += Text[i];
      continue;
    }
    if (++i == Text.size()) return false;
    switch (Text[i]) {
      case 's':
        Value += ' ';
        break;
      case 'n':
        Value += '\n';
        break;
      case 't':
        Value += '\t';
        break;
      case 'r':
        Value += '\r';
        break;
      case '\\':
        Value += '\\';
        break;
      default:
        return false;
    }
  }
  return true;
}

std::string Escaped(const std::string& Value) {
  std::string text;
  for (size_t i = 0; i < Value.size(); ++i) {
    switch (Value[i]) {
      case '\\':
        text += "\\\\";
        break;
      case '\n':
        text += "\\n";
        break;
      case '\t':
        text += "\\t";
        break;
      case '\r':
        text += "\\r";
        break;
      case ' ':
        // A blank at either end is written as an escape, so that nothing that trims lines (a
        // reader, an editor) can take it: a device's name cut short may end with one.
        text += i == 0 || i + 1 == Value.size() ? "\\s" : " ";
        break;
      default:
        text += Value[i];
    }
  }
  return text;
}

bool ValidUtf8(const std::string& Text) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Text.data(),
                             static_cast<int>(Text.size()), nullptr, 0) > 0 ||
         Text.empty();
}

// The settings of Text, or false with Problem saying which line is not one.
bool Parse(const std::string& Text, TGroups& Groups, std::string& Problem) {
  if (!ValidUtf8(Text)) {
    Problem = "not UTF-8 text";
    return false;
  }
  // A byte-order mark, as an editor may put before the first line.
  size_t start = Text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  for (int number = 1; start < Text.size(); ++number) {
    size_t end = Text.find('\n', start);
    if (end == std::string::npos) end = Text.size();
    std::string line = Text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = Trimmed(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    const size_t equals = line.find('=');
    if (trimmed.front() == '[' && trimmed.back() == ']' && trimmed.size() > 2) {
      Groups.emplace_back(trimmed.substr(1, trimmed.size() - 2), TKeys{});
      continue;
    }
    std::string value;
    if (equals == std::string::npos || Groups.empty() || Trimmed(line.substr(0, equals)).empty() ||
        !Unescape(WithoutLeadingBlanks(line.substr(equals + 1)), value)) {
      Problem = Format("line %d is not a setting", number);
      return false;
    }
    Groups.back().second.emplace_back(Trimmed(line.substr(0, equals)), value);
  }
  return true;
}

void RaiseSaveError(const std::string& File, DWORD Error) {
  throw Exception(Format("Cannot write the settings file \"%s\": %s", File.c_str(),
                         SysErrorMessage(static_cast<int>(Error)).c_str()));
}

}  // namespace

struct TSettingsFile::TImpl {
  TGroups Groups;
};

TSettingsFile::TSettingsFile() : FImpl(std::make_unique<TImpl>()) {}
TSettingsFile::~TSettingsFile() = default;

TSettingsLoad TSettingsFile::Load(const std::string& File, std::string& Problem) {
  FImpl->Groups.clear();
  const std::wstring name = WideText(File);
  // A folder in the file's place is told from a file that cannot be opened.
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    Problem = "not a file";
    return TSettingsLoad::NotAFile;
  }
  TFileHandle in(CreateFileW(name.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in.Valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return TSettingsLoad::Read;
    Problem = SysErrorMessage(static_cast<int>(error));
    return TSettingsLoad::Unreadable;
  }
  // A device or a pipe by that name is not read: it might never end.
  if (GetFileType(in.Get()) != FILE_TYPE_DISK) {
    Problem = "not a file";
    return TSettingsLoad::NotAFile;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(in.Get(), &size) || size.QuadPart > MaxSettingsFileBytes) {
    Problem = "larger than a settings file can be";
    return TSettingsLoad::Damaged;
  }
  std::string text(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!text.empty() &&
      !ReadFile(in.Get(), text.data(), static_cast<DWORD>(text.size()), &read, nullptr)) {
    Problem = SysErrorMessage(static_cast<int>(GetLastError()));
    return TSettingsLoad::Unreadable;
  }
  text.resize(read);
  TGroups groups;
  if (!Parse(text, groups, Problem)) return TSettingsLoad::Damaged;
  FImpl->Groups = std::move(groups);
  return TSettingsLoad::Read;
}

std::string TSettingsFile::ReadString(const std::string& Group, const std::string& Key,
                                      const std::string& Default) const {
  // The last of a key's lines counts, as with GLib.
  std::string value = Default;
  for (const auto& [name, keys] : FImpl->Groups)
    if (name == Group)
      for (const auto& [key, text] : keys)
        if (key == Key) value = text;
  return value;
}

void TSettingsFile::WriteString(const std::string& Group, const std::string& Key,
                                const std::string& Value) {
  for (auto& [name, keys] : FImpl->Groups) {
    if (name != Group) continue;
    for (auto& [key, text] : keys)
      if (key == Key) {
        text = Value;
        return;
      }
    keys.emplace_back(Key, Value);
    return;
  }
  FImpl->Groups.emplace_back(Group, TKeys{{Key, Value}});
}

void TSettingsFile::Save(const std::string& File) const {
  std::string text;
  for (const auto& [name, keys] : FImpl->Groups) {
    if (!text.empty()) text += "\r\n";
    text += "[" + name + "]\r\n";
    for (const auto& [key, value] : keys) text += key + "=" + Escaped(value) + "\r\n";
  }
  const std::wstring target = WideText(File);
  const std::wstring folder = FolderOf(target);
  if (!folder.empty()) ForcePrivateDirectories(Utf8Text(folder));
  // Written whole to a name of its own beside the file, then moved over it.
  std::wstring temp;
  TFileHandle out =
      CreateUniqueFile(folder, target.substr(folder.size()), FILE_ATTRIBUTE_NORMAL, temp);
  if (!out.Valid()) RaiseSaveError(File, GetLastError());
  DWORD written = 0;
  const bool done =
      WriteFile(out.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
      written == text.size() && FlushFileBuffers(out.Get()) && out.Close() &&
      MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!done) {
    const DWORD error = GetLastError();
    out.Close();
    DeleteFileW(temp.c_str());
    RaiseSaveError(File, error);
  }
}
