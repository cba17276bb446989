#include "platform/rtl/FileStream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/rtl/SysUtils.h"

namespace {

const char* const PlantedLink =
    "The name is a link to another file, in a folder that other users can write to";

[[noreturn]] void RaiseCreateError(const std::string& FullName, int err) {
  throw EFCreateError(
      Format("Cannot create file \"%s\". %s", FullName.c_str(), SysErrorMessage(err).c_str()));
}

}  // namespace

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode, uint32_t Rights)
    : FFileName(FileName), FFullName(ExpandFileName(FileName)) {
  const std::string& full = FFullName;
  if (Mode != fmCreate) {
    FHandle = open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (FHandle < 0) {
      const int err = errno;
      throw EFCreateError(
          Format("Cannot open file \"%s\". %s", full.c_str(), SysErrorMessage(err).c_str()));
    }
    return;
  }
  // Rights of 0 mean "the system's default for a new file".
  const mode_t mode = Rights != 0 ? static_cast<mode_t>(Rights) : 0666;
  // In a folder where anyone may place names, a name planted as a link to another file must not
  // redirect the write: there the name itself is opened, never what a link points to.
  const bool shared = IsInSharedFolder(full);
  // Not O_TRUNC: a file that another writer holds must not be emptied under it.
  FHandle = open(FileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (shared ? O_NOFOLLOW : 0), mode);
  if (FHandle < 0 && shared && errno == ELOOP)
    throw EFCreateError(Format("Cannot create file \"%s\". %s", full.c_str(), PlantedLink));
  if (FHandle < 0) RaiseCreateError(full, errno);
  struct stat st {};
  const bool regular = fstat(FHandle, &st) == 0 && S_ISREG(st.st_mode);
  if (shared && regular && st.st_nlink > 1) {
    close(FHandle);
    FHandle = -1;
    throw EFCreateError(Format("Cannot create file \"%s\". %s", full.c_str(), PlantedLink));
  }
  if (flock(FHandle, LOCK_EX | LOCK_NB) != 0 || (regular && ftruncate(FHandle, 0) != 0)) {
    const int err = errno;
    close(FHandle);
    FHandle = -1;
    RaiseCreateError(full, err);
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) close(FHandle);  // closing drops the lock too
}

int32_t TFileStream::Read(void* Buffer, int32_t Count) {
  int32_t done = 0;
  while (done < Count) {
    const ssize_t n = read(FHandle, static_cast<char*>(Buffer) + done, Count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FLastError = errno;
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t TFileStream::Write(const void* Buffer, int32_t Count) {
  int32_t done = 0;
  while (done < Count) {
    const ssize_t n = write(FHandle, static_cast<const char*>(Buffer) + done, Count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      FLastError = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<int32_t>(n);
  }
  return done;
}

void TFileStream::WriteBuffer(const void* Buffer, int32_t Count) {
  if (Count != 0 && Write(Buffer, Count) != Count)
    throw EWriteError(Format("Cannot write to file \"%s\". %s", FFullName.c_str(),
                             SysErrorMessage(FLastError).c_str()));
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int whence = Origin == soFromBeginning ? SEEK_SET
                     : Origin == soFromCurrent ? SEEK_CUR
                                               : SEEK_END;
  return lseek(FHandle, Offset, whence);
}
