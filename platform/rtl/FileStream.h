// Streams: the file stream that outputs write their product to.
#pragma once

#include <cstdint>
#include <string>

enum TSeekOrigin { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

class TStream {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  // Read and Write move at most Count bytes and return how many moved.
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

  // Move exactly Count bytes or raise EReadError / EWriteError.
  void ReadBuffer(void* Buffer, int32_t Count);
  virtual void WriteBuffer(const void* Buffer, int32_t Count);

  int64_t Position() { return Seek(0, soFromCurrent); }
  int64_t Size();
};

// File open modes.
constexpr uint16_t fmCreate = 0xFFFF;  // create anew or empty, read/write, shared with nobody
constexpr uint16_t fmOpenRead = 0x0000;

// A file on disk.
//
// fmCreate creates the file, or empties an existing one, opens it for reading and writing and
// holds it exclusively (an advisory lock: a second writer that asks for the lock is refused;
// a file held that way is not emptied). It raises EFCreateError
// "Cannot create file "<full path>". <system reason>" when that fails. fmOpenRead opens an existing
// file for reading and raises EFCreateError "Cannot open file "<full path>". <reason>".
//
// In a shared folder (IsInSharedFolder: sticky and world-writable, like /tmp) fmCreate never
// writes through a link: a symbolic link, or a hard link to a file that has other names, at the
// file's name is refused with EFCreateError "Cannot create file "<full path>". The name is a
// link to another file, in a folder that other users can write to". Elsewhere a link is
// followed as usual.
//
// Write returns what the system took; WriteBuffer raises EWriteError
// "Cannot write to file "<full path>". <system reason>" on a short write (a full disk).
//
// Windows: names are UTF-8, opened through CreateFileW. fmCreate opens or creates the file, lets
// others read it (and delete or rename it) but refuses any other writer, and only then empties
// it: a file another writer holds fails with a sharing violation before anything is truncated.
// The system reasons are Windows' texts (WinErrorMessage). Windows has no shared folders in the
// sense above, so no name is refused for being a link.
class TFileStream final : public TStream {
 public:
  TFileStream(const std::string& FileName, uint16_t Mode, uint32_t Rights = 0);
  ~TFileStream() override;

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void WriteBuffer(const void* Buffer, int32_t Count) override;

  const std::string& FileName() const { return FFileName; }
  // The reason the last failed Read or Write failed, 0 if none failed: errno on Linux, the
  // GetLastError code on Windows.
  int LastError() const { return FLastError; }

 private:
  std::string FFileName;
  std::string FFullName;  // as it was when the file was opened
#ifdef _WIN32
  void* FHandle = nullptr;  // the file's HANDLE
#else
  int FHandle = -1;
#endif
  int FLastError = 0;
};
