// The recorder without its window, for scripts and machines without a display:
//
//   recorder --record FILE.mp3 [--seconds N] [--bitrate KBPS] [--input NAME]
//   recorder --list-inputs
//
// records a sound input (NAME, a name as --list-inputs prints it; without --input, the input chosen
// in the window's settings, or the default input when that one is gone) through the window's
// recording session (RecordingSession.h) over a chain of its own (TAudioIn -> TMP3Out,
// 16-bit 44.1 kHz stereo, the window's tag texts) straight into FILE.mp3, until N seconds of sound
// are recorded or SIGINT/SIGTERM arrives, then finishes the file (the encoder flushed, the tag
// written, the file closed) and exits 0. Without --bitrate the bit rate of the window's settings
// applies. An input NAME that is not there now is a bad command line: status 2, with the list of
// the inputs there are. `--help` and `--version` print to standard output. Errors go to standard
// error with their reason: 2 for a command line that cannot be used, 1 for a recording that could
// not be made or finished (the file keeps what was written). The sound input is opened before FILE
// is created: a start that fails leaves no FILE behind, and a FILE that was there keeps what it
// held. A file size limit (RLIMIT_FSIZE) reached while recording is a write error like a full disk
// (main() catches SIGXFSZ).
//
// Nothing here touches the window system: no backend is installed and no form is created.
// Everything runs on the main thread, which serves the output's synchronised calls while it
// waits; the signal handlers only set an atomic flag that the main thread polls.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "audio/ACS_LAME.h"
#include "shell/About.h"

// The tag texts of every recording, the same as the window's MP3Out1 gives its recordings.
struct TRecordingTags {
  const char* Title;
  const char* Artist;
  const char* Album;
  const char* Year;
  const char* Track;
  const char* Comment;
};
extern const TRecordingTags RecordingTags;

// The longest --seconds: what the capture's RecTime holds (its bytes are counted in 64 bits).
extern const int32_t MaxRecordSeconds;

struct TCommandLine {
  enum TAction { clWindow, clHelp, clVersion, clRecord, clListInputs };
  TAction Action = clWindow;
  std::string FileName;
  int32_t Seconds = -1;                // -1: until a signal
  std::optional<TMP3BitRate> BitRate;  // none: the settings' bit rate
  std::optional<std::string> Input;    // none: the settings' input
};

// A command line that cannot be used; the message says why.
class ECommandLineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the arguments after the program's name. No arguments: clWindow. Raises
// ECommandLineError for an unknown option, a missing or bad value, or a repeated option.
TCommandLine ParseCommandLine(int argc, const char* const* argv);

// Runs a command line that is not clWindow; returns the process's exit status. SettingsFile is
// the settings file whose choices apply where the line leaves them open.
int RunCommandLine(const TCommandLine& Line, std::ostream& Out, std::ostream& Err,
                   const std::string& SettingsFile);

// Text from outside (a sound server's names and descriptions) made safe to print on a terminal:
// tab, line feed and carriage return as \t, \n and \r, every other control character (C0, DEL
// and the C1 controls) as \xNN of its bytes, and each byte that is not part of valid UTF-8 as
// \xNN. Everything else, backslashes too, is kept as it is.
std::string PrintableText(const std::string& Text);

// Whether the arguments ask for the command-line mode (any argument at all).
inline bool WantsCommandLine(int argc) {
  return argc > 1;
}

// The whole mode for main(): parses, reports a bad command line, runs. Returns the exit status.
int CommandLineMain(int argc, const char* const* argv);
