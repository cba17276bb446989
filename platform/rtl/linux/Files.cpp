// Files.h on Linux.
#include "platform/rtl/Files.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

// Folder is joined as is, so it must end with a separator: "/tmp/" gives
// "/tmp/.recorder-probe-XXXXXX". mkstemp makes the file exclusively, and it is removed at once, so
// only the right to create is tested.
bool CanCreateFileIn(const std::string& Folder) {
  std::string probe = Folder + ".recorder-probe-XXXXXX";
  const int fd = mkstemp(probe.data());
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

std::string UserDataFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // Only an absolute XDG_DATA_HOME counts; an empty or relative one falls back to HOME, and with
  // HOME unset the result starts at "/".
  if (data != nullptr && data[0] == '/') return std::string(data) + "/recorder/";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/share/recorder/";
}

std::string UserConfigFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // The same absolute-path rule as the data folder, with ".config" as the fallback under HOME.
  if (config != nullptr && config[0] == '/') return std::string(config) + "/recorder/";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config/recorder/";
}

std::string UserMusicFolder() {
  const std::string home = g_get_home_dir();
  // Read anew: the user may have moved the folder since the last look.
  g_reload_user_special_dirs_cache();
  const char* music = g_get_user_special_dir(G_USER_DIRECTORY_MUSIC);
  // A music folder that is the home folder itself, or that does not exist, falls back to the home
  // folder.
  if (music != nullptr && std::filesystem::path(music) != std::filesystem::path(home) &&
      DirectoryExists(music))
    return std::string(music) + "/";
  return home + "/";
}

bool CanRewriteFile(const std::string& File) {
  // A missing file counts as rewritable. Opening without O_TRUNC tests the write right without
  // touching the content.
  if (access(File.c_str(), F_OK) != 0) return true;
  const int fd = open(File.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool DirectoryExists(const std::string& Folder) {
  struct stat st {};
  return stat(Folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SameFolder(const std::string& A, const std::string& B) {
  struct stat a {};
  struct stat b {};
  // Same device and inode means the same folder, however differently the two names are spelled or
  // linked.
  return stat(A.c_str(), &a) == 0 && stat(B.c_str(), &b) == 0 && S_ISDIR(a.st_mode) &&
         S_ISDIR(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool ForceDirectories(const std::string& Folder) {
  std::error_code ignored;
  // Errors are ignored; only whether Folder is a directory afterwards decides, so an existing
  // folder succeeds.
  std::filesystem::create_directories(Folder, ignored);
  return std::filesystem::is_directory(Folder, ignored);
}

bool ForcePrivateDirectories(const std::string& Folder) {
  // From the top down: each missing folder made with the mode it keeps, never widened.
  std::filesystem::path made;
  // "/a/b/" yields "/", "a", "b" and ""; the root and the empty trailing part are skipped.
  for (const std::filesystem::path& part : std::filesystem::path(Folder)) {
    made /= part;
    if (part.empty() || part == "/") continue;
    // An existing folder keeps its mode. Any other failure stops the walk, and the final check
    // decides.
    if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) break;
  }
  return DirectoryExists(Folder);
}

int64_t FileSizeOf(const std::string& File) {
  struct stat st {};
  // -1 when the file cannot be examined.
  return stat(File.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

std::optional<TFileIdentity> FileIdentity(const std::string& File) {
  struct stat st {};
  if (stat(File.c_str(), &st) != 0) return std::nullopt;
  // Size plus modification time down to the nanosecond, so a rewrite of the same size still
  // changes it.
  return TFileIdentity{st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

int64_t RoomForFile(const std::string& File) {
  // A bare name has an empty parent, so the current folder is asked instead.
  const std::string folder = std::filesystem::path(File).parent_path().string();
  // No free-space figure leaves the room unlimited.
  int64_t room = INT64_MAX;
  struct statvfs fs {};
  if (statvfs(folder.empty() ? "." : folder.c_str(), &fs) == 0)
    room = static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
  // A limit on the size of the files this process writes holds the file as well.
  struct rlimit limit {};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    // The limit counts bytes from the start of the file, so an existing file's bytes are taken
    // off: a limit of 1000 and a file of 400 leave 600. A missing file counts as 0, and a file
    // past the limit leaves 0.
    const int64_t size = std::max<int64_t>(FileSizeOf(File), 0);
    room = std::min(room, std::max<int64_t>(0, static_cast<int64_t>(limit.rlim_cur) - size));
  }
  return room;
}
