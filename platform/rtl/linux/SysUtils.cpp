#include "platform/rtl/SysUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

std::string SysErrorMessage(int ErrorCode) {
  char buf[256];
  // GNU strerror_r returns the message, which may or may not be in buf.
  return strerror_r(ErrorCode, buf, sizeof buf);
}

std::string ExeFolder() {
  std::vector<char> buf(4096);
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "./";
  std::string path(buf.data(), static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

std::string ExpandFileName(const std::string& FileName) {
  if (!FileName.empty() && FileName[0] == '/') return FileName;
  std::vector<char> buf(4096);
  if (getcwd(buf.data(), buf.size()) == nullptr) return FileName;
  std::string cwd(buf.data());
  if (cwd.empty() || cwd.back() != '/') cwd += '/';
  return cwd + FileName;
}

namespace {

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

[[noreturn]] void RaiseCopyError(const std::string& Source, const std::string& Target, int err) {
  throw EOSError(Format("Cannot copy \"%s\" to \"%s\". %s", Source.c_str(), Target.c_str(),
                        SysErrorMessage(err).c_str()));
}

mode_t FileCreationMask() {
  // Read rather than set and restored: another thread may be creating a file meanwhile.
  FILE* status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) return 022;
  unsigned mask = 022;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
  std::fclose(status);
  return static_cast<mode_t>(mask);
}

}  // namespace

bool IsInSharedFolder(const std::string& FileName) {
  const std::string full = ExpandFileName(FileName);
  const std::string folder = full.substr(0, full.rfind('/') + 1);
  struct stat st {};
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
         (st.st_mode & S_IWOTH);
}

void CopyFileReplacing(const std::string& Source, const std::string& Target) {
  Fd in(open(Source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) RaiseCopyError(Source, Target, errno);
  struct stat st {};
  if (fstat(in.fd, &st) != 0) RaiseCopyError(Source, Target, errno);

  // A name of its own beside the target, made exclusively: no existing file is opened or
  // emptied, and nothing planted under a name known in advance can redirect the copy.
  const size_t slash = Target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : Target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? Target : Target.substr(slash + 1);
  std::string temp = folder + "." + base + ".XXXXXX";
  Fd out(mkostemp(temp.data(), O_CLOEXEC));
  if (out.fd < 0) RaiseCopyError(Source, Target, errno);
  auto fail = [&](int err) {
    unlink(temp.c_str());
    RaiseCopyError(Source, Target, err);
  };
  // The copy gets the rights of any new file, not the private ones of a temporary file.
  if (fchmod(out.fd, 0666 & ~FileCreationMask()) != 0) fail(errno);

  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t n = read(in.fd, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out.fd, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) fail(w < 0 ? errno : ENOSPC);
      done += w;
    }
  }
  const bool synced = fsync(out.fd) == 0;
  const int sync_err = errno;
  const bool closed = close(out.fd) == 0;
  const int close_err = errno;
  out.fd = -1;
  if (!synced || !closed) fail(synced ? close_err : sync_err);
  if (rename(temp.c_str(), Target.c_str()) != 0) fail(errno);
}

std::tm LocalTime(std::time_t Time) {
  std::tm local{};
  localtime_r(&Time, &local);
  return local;
}
