// Exceptions, small system helpers and the things every unit of the program leans on.
#pragma once

#include <cstdint>
#include <ctime>
#include <exception>
#include <string>

// Base of every error the platform and the program raise. Carries a message and nothing else.
class Exception : public std::exception {
 public:
  explicit Exception(std::string Message) : FMessage(std::move(Message)) {}
  const std::string& Message() const noexcept { return FMessage; }
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
};

// A value outside the range a property or index accepts.
class ERangeError : public Exception {
 public:
  using Exception::Exception;
};

// Stream errors: a malformed stream, a file that cannot be created or written.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// An operating system call failed; the message carries the system's reason.
class EOSError : public Exception {
 public:
  using Exception::Exception;
};

// The format check of a printf-style function with the C99 conversions: gcc (mingw-w64 above
// all, whose plain "printf" check is the old runtime's) names them gnu_printf; clang knows only
// printf, which checks the same conversions.
#if defined(__clang__)
#define RECORDER_PRINTF_FORMAT(Fmt, Args) __attribute__((format(printf, Fmt, Args)))
#else
#define RECORDER_PRINTF_FORMAT(Fmt, Args) __attribute__((format(gnu_printf, Fmt, Args)))
#endif

// printf-style formatting into a std::string, with the C99 conversions on every system (%lld,
// %zu; with mingw-w64 through its own printf rather than the old runtime's).
std::string Format(const char* Fmt, ...) RECORDER_PRINTF_FORMAT(1, 2);

// The C library's description of an errno value ("No such file or directory").
std::string SysErrorMessage(int ErrorCode);

#ifdef _WIN32
// Windows' description of a GetLastError code ("Access is denied."), as the system words it but
// without its line break; a code Windows has no text for gives "Error <code>".
std::string WinErrorMessage(uint32_t ErrorCode);
#endif

// Time as the user's clock shows it (the local time zone), taken in a way that is safe on any
// thread.
std::tm LocalTime(std::time_t Time);

// Sleeps the calling thread for the given number of milliseconds (0 yields).
void Sleep(int Milliseconds);

// a * b / c computed in 64 bits and rounded to the nearest integer, halves away from zero.
// Returns -1 when c is 0 or the result does not fit in 32 bits. On Windows this is the system's
// own MulDiv (declared here as <windows.h> declares it); elsewhere ours, with its rules.
#ifdef _WIN32
extern "C" __declspec(dllimport) int __stdcall MulDiv(int a, int b, int c);
#else
int32_t MulDiv(int32_t a, int32_t b, int32_t c);
#endif

// X rounded to the nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2),
// whatever the thread's floating-point rounding mode. Infinities and NaN come back as they are.
double RoundHalfEven(double X);

// The folder that holds the running executable, with a trailing separator ('/' on Linux, '\\' on
// Windows).
std::string ExeFolder();

// The folder part of FileName, up to and with its last separator ('/'; on Windows also '\\' and
// a drive's ':'); empty for a bare name.
std::string ExtractFilePath(const std::string& FileName);

// The absolute form of a path (relative paths are taken from the current folder). The path
// need not exist. On Linux "." and ".." components are not resolved; on Windows the system's
// full-path rules apply (GetFullPathNameW: "." and ".." resolved, '/' made '\\').
std::string ExpandFileName(const std::string& FileName);

// Copies Source to Target, replacing Target. The copy is written to a temporary file of a new,
// unique name created beside Target and then put in its place, so a failed copy leaves an
// existing Target as it was, leaves no temporary file behind, and no other file is opened or
// changed; Target itself is never opened for writing. Raises EOSError
// "Cannot copy "<Source>" to "<Target>". <system reason>" when it fails.
//
// Linux: the temporary is ".<name>.XXXXXX", renamed over Target; a link at Target is replaced,
// not followed; the copy has the rights of a new file. Windows: the temporary is
// "~<name>.<unique>.tmp", flushed to disk and moved over Target (write-through); a read-only
// Target is refused (access denied) for every user; the reason is Windows' text for the failure.
void CopyFileReplacing(const std::string& Source, const std::string& Target);

// Whether the folder that holds FileName is one that every user may write to and that keeps
// each user's names to that user (sticky and world-writable, like /tmp). A name there may
// have been planted by someone else. Windows has no such shared folders: always false there.
bool IsInSharedFolder(const std::string& FileName);
