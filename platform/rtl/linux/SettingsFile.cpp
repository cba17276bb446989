// SettingsFile.h on Linux: GLib's key files.
#include "platform/rtl/SettingsFile.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"

namespace {

struct TKeyFileFree {
  void operator()(GKeyFile* File) const { g_key_file_free(File); }
};
using TKeyFile = std::unique_ptr<GKeyFile, TKeyFileFree>;

struct TErrorFree {
  void operator()(GError* Error) const { g_error_free(Error); }
};
using TError = std::unique_ptr<GError, TErrorFree>;

struct TTextFree {
  void operator()(gchar* Text) const { g_free(Text); }
};
using TText = std::unique_ptr<gchar, TTextFree>;

TKeyFile NewKeyFile() {
  return TKeyFile(g_key_file_new());
}

class TDescriptor {
 public:
  explicit TDescriptor(int Fd) : FFd(Fd) {}
  ~TDescriptor() {
    if (FFd >= 0) close(FFd);
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Get() const { return FFd; }

 private:
  int FFd;
};

// At most MaxSettingsFileBytes + 1 bytes of Fd: one more than a settings file may hold tells a
// file that is too large. False, with errno, when a read fails.
bool ReadBounded(int Fd, std::string& Text) {
  Text.assign(static_cast<size_t>(MaxSettingsFileBytes) + 1, '\0');
  size_t have = 0;
  while (have < Text.size()) {
    const ssize_t n = read(Fd, Text.data() + have, Text.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  Text.resize(have);
  return true;
}

const char* const NotAFileProblem = "not a file";

}  // namespace

struct TSettingsFile::TImpl {
  TKeyFile Keys = NewKeyFile();
};

TSettingsFile::TSettingsFile() : FImpl(std::make_unique<TImpl>()) {}
TSettingsFile::~TSettingsFile() = default;

TSettingsLoad TSettingsFile::Load(const std::string& File, std::string& Problem) {
  FImpl->Keys = NewKeyFile();
  // Looked at before it is opened: a device is not opened, and a named pipe not waited on.
  struct stat st {};
  if (stat(File.c_str(), &st) != 0) {
    if (errno == ENOENT) return TSettingsLoad::Read;
    Problem = SysErrorMessage(errno);
    return TSettingsLoad::Unreadable;
  }
  if (!S_ISREG(st.st_mode)) {
    Problem = NotAFileProblem;
    return TSettingsLoad::NotAFile;
  }
  // Without waiting all the same, should something else have taken the file's place since.
  const TDescriptor fd(open(File.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.Get() < 0) {
    if (errno == ENOENT) return TSettingsLoad::Read;  // gone between the two looks
    Problem = SysErrorMessage(errno);
    return TSettingsLoad::Unreadable;
  }
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Problem = NotAFileProblem;
    return TSettingsLoad::NotAFile;
  }
  std::string text;
  if (!ReadBounded(fd.Get(), text)) {
    Problem = SysErrorMessage(errno);
    return TSettingsLoad::Unreadable;
  }
  if (static_cast<int64_t>(text.size()) > MaxSettingsFileBytes) {
    Problem = "larger than a settings file can be";
    return TSettingsLoad::Damaged;
  }
  GError* raw = nullptr;
  TKeyFile keys = NewKeyFile();
  if (!g_key_file_load_from_data(keys.get(), text.data(), text.size(), G_KEY_FILE_KEEP_COMMENTS,
                                 &raw)) {
    const TError error(raw);
    Problem = error->message;
    return TSettingsLoad::Damaged;
  }
  FImpl->Keys = std::move(keys);
  return TSettingsLoad::Read;
}

std::string TSettingsFile::ReadString(const std::string& Group, const std::string& Key,
                                      const std::string& Default) const {
  const TText value(g_key_file_get_string(FImpl->Keys.get(), Group.c_str(), Key.c_str(), nullptr));
  return value ? std::string(value.get()) : Default;
}

void TSettingsFile::WriteString(const std::string& Group, const std::string& Key,
                                const std::string& Value) {
  g_key_file_set_string(FImpl->Keys.get(), Group.c_str(), Key.c_str(), Value.c_str());
}

void TSettingsFile::Save(const std::string& File) const {
  const size_t slash = File.rfind('/');
  if (slash != std::string::npos && slash > 0) ForcePrivateDirectories(File.substr(0, slash));
  gsize length = 0;
  const TText data(g_key_file_to_data(FImpl->Keys.get(), &length, nullptr));
  GError* raw = nullptr;
  // A temporary file beside File, flushed, then renamed over it.
  if (!g_file_set_contents(File.c_str(), data.get(), static_cast<gssize>(length), &raw)) {
    const TError error(raw);
    throw Exception(
        Format("Cannot write the settings file \"%s\": %s", File.c_str(), error->message));
  }
}
