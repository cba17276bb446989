// SettingsFile.h on Linux: GLib's key files.
#include "platform/rtl/SettingsFile.h"

#include <glib.h>
#include <sys/stat.h>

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

}  // namespace

struct TSettingsFile::TImpl {
  TKeyFile Keys = NewKeyFile();
};

TSettingsFile::TSettingsFile() : FImpl(std::make_unique<TImpl>()) {}
TSettingsFile::~TSettingsFile() = default;

bool TSettingsFile::Load(const std::string& File, std::string& Problem) {
  FImpl->Keys = NewKeyFile();
  struct stat st {};
  if (stat(File.c_str(), &st) != 0 && errno == ENOENT) return true;
  // Bounded before it is read: a stray large file is not read into memory.
  if (S_ISREG(st.st_mode) && st.st_size > MaxSettingsFileBytes) {
    Problem = "larger than a settings file can be";
    return false;
  }
  GError* raw = nullptr;
  TKeyFile keys = NewKeyFile();
  if (!g_key_file_load_from_file(keys.get(), File.c_str(), G_KEY_FILE_KEEP_COMMENTS, &raw)) {
    const TError error(raw);
    // Gone between the two looks: a missing file all the same.
    if (error->domain == G_FILE_ERROR && error->code == G_FILE_ERROR_NOENT) return true;
    Problem = error->message;
    return false;
  }
  FImpl->Keys = std::move(keys);
  return true;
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
  if (slash != std::string::npos && slash > 0) ForceDirectories(File.substr(0, slash));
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
