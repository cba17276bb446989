// Files and folders by their UTF-8 names: what the program asks of the file system besides
// reading and writing files (FileStream.h) and copying them (SysUtils.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Whether a new file can be created in Folder (a name ending with a separator), found out by
// creating a file of a new, unique name there and removing it again: permissions alone do not
// tell (root on a read-only file system, a folder's rights on Windows).
bool CanCreateFileIn(const std::string& Folder);

// The user's own folder for the program's data, with a trailing separator; it need not exist.
// Linux: $XDG_DATA_HOME/recorder/ when that is an absolute path, else ~/.local/share/recorder/.
// Windows: the user's local application data folder (FOLDERID_LocalAppData) + "recorder\".
std::string UserDataFolder();

// The user's own folder for the program's settings, with a trailing separator; it need not exist.
// Linux: $XDG_CONFIG_HOME/recorder/ when that is an absolute path, else ~/.config/recorder/.
// Windows: the user's roaming application data folder (FOLDERID_RoamingAppData) + "recorder\".
std::string UserConfigFolder();

// Where the user keeps music, with a trailing separator. Linux: the music folder of the user's
// folders (XDG_MUSIC_DIR of user-dirs.dirs) when it is set, is not the home folder itself, and
// exists; else the home folder. Windows: the Music known folder (FOLDERID_Music) when it exists,
// else the user's profile folder.
std::string UserMusicFolder();

// Whether File is missing or can be opened for writing; the file is not changed. On Windows a
// read-only file (FILE_ATTRIBUTE_READONLY) cannot, whoever asks.
bool CanRewriteFile(const std::string& File);

// Whether Folder names an existing folder (a link to one counts).
bool DirectoryExists(const std::string& Folder);

// Whether A and B name the same existing folder, however they are spelt: links followed,
// trailing separators and "." or ".." parts alike (the file system's own identity of the folder:
// device and inode on Linux, volume serial number and file index on Windows). False when either
// is missing or is not a folder.
bool SameFolder(const std::string& A, const std::string& B);

// Creates Folder and the folders above it that are missing. True when Folder exists afterwards.
bool ForceDirectories(const std::string& Folder);

// ForceDirectories for the program's own folders (its data and settings folders): the folders it
// creates are for this user alone (0700 on Linux, as the desktop's base folders ask; on Windows
// the rights the user's profile passes on). Folders that exist are left as they are.
bool ForcePrivateDirectories(const std::string& Folder);

// The size of File in bytes, or -1 when it is missing or cannot be examined.
int64_t FileSizeOf(const std::string& File);

// What tells one version of a file from the next.
struct TFileIdentity {
  int64_t Size = 0;
  int64_t ModifiedSeconds = 0;      // since 1970-01-01 UTC
  int64_t ModifiedNanoseconds = 0;  // within the second (Windows counts in steps of 100 ns)
  bool operator==(const TFileIdentity&) const = default;
};
// File's size and last modification time; nothing when it is missing.
std::optional<TFileIdentity> FileIdentity(const std::string& File);

// How many bytes File (existing or not) can still take: the free space the user may use on its
// folder's volume, and on Linux no more than the process's file size limit (RLIMIT_FSIZE) leaves
// above File's current size. INT64_MAX when nothing limits it or nothing can be found out.
int64_t RoomForFile(const std::string& File);
