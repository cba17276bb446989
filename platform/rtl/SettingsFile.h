// A file of the user's settings: groups of keys with text values, as a desktop keeps them
//
//   [Group]
//   Key=Value
//
// in UTF-8. Linux reads and writes it with GLib's key-file support; Windows with code of its own
// that keeps the same escapes (\\, \n, \t, \r, and \s for a space) and reads values as GLib
// does (the blanks after '=' dropped, those at the end kept), so every value comes back byte for
// byte; it writes a space at either end of a value as \s.
//
// Reading never fails the program: a missing file is an empty one; a file that cannot be read, is
// damaged (not text of this form, larger than MaxSettingsFileBytes) or is not a file at all (a
// folder, a named pipe or a device in its place) is taken as empty, and Load says which and why.
// Reading never waits: a named pipe in the file's place is not read. Saving writes the whole file
// anew beside the old one and renames it over it, so that a crash leaves either file whole, never
// half of one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// A settings file is small; anything larger is not one of ours.
constexpr int64_t MaxSettingsFileBytes = 64 * 1024;

// What Load made of a file.
enum class TSettingsLoad {
  Read,        // read, or missing (nothing held then)
  Damaged,     // not settings text, or too large for a settings file
  NotAFile,    // a folder, a named pipe, a device or a socket in the file's place
  Unreadable,  // the system refused it (no permission, a file where a folder should be, ...)
};

class TSettingsFile {
 public:
  TSettingsFile();
  ~TSettingsFile();
  TSettingsFile(const TSettingsFile&) = delete;
  TSettingsFile& operator=(const TSettingsFile&) = delete;

  // Replaces what is held with File's settings. Read when the file was read or is missing
  // (nothing is held then); otherwise nothing is held, and Problem says why in a few words.
  TSettingsLoad Load(const std::string& File, std::string& Problem);

  // The value of Key in Group, or Default when there is none.
  std::string ReadString(const std::string& Group, const std::string& Key,
                         const std::string& Default) const;
  void WriteString(const std::string& Group, const std::string& Key, const std::string& Value);

  // Writes everything held to File, creating its folder for this user alone when missing
  // (ForcePrivateDirectories of Files.h): a new file beside it, renamed over it. Raises Exception
  // saying why when it cannot.
  void Save(const std::string& File) const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};
