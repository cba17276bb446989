#include "platform/rtl/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/rtl/SysUtils.h"

namespace {

int Descriptor(void* Handle) {
  return static_cast<int>(reinterpret_cast<intptr_t>(Handle));
}

}  // namespace

TFileLock::TFileLock(const std::string& File) {
  // Close-on-exec: a program started from here (the web browser) must not keep the lock after
  // this process has gone.
  const int fd = open(File.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    const int err = errno;
    throw Exception(
        Format("Cannot open the lock file \"%s\". %s", File.c_str(), SysErrorMessage(err).c_str()));
  }
  FHandle = reinterpret_cast<void*>(static_cast<intptr_t>(fd));
  int result;
  do result = flock(fd, LOCK_EX | LOCK_NB);
  while (result != 0 && errno == EINTR);
  if (result == 0) {
    FHeld = true;
    return;
  }
  const int err = errno;
  if (err == EWOULDBLOCK) return;
  close(fd);
  throw Exception(
      Format("Cannot lock the file \"%s\". %s", File.c_str(), SysErrorMessage(err).c_str()));
}

TFileLock::~TFileLock() {
  // Closing the last descriptor of the open file ends the lock.
  close(Descriptor(FHandle));
}
