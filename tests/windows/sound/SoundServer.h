// The private PulseAudio that with-sound-server starts for each Windows sound test, as the test
// sees it: the folder for its files, the Unix programs that play into and listen to the server,
// and the test tones.
//
// Wine starts a Unix program given by its Unix path, with the program's environment (so
// PULSE_SERVER reaches it), but gives the caller no handle to it: a Unix program is run through
// /bin/sh, which writes the program's exit status to a file once the program ends, and the test
// waits for that file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/WinApi.h"
#include "tests/support/Mp3Decode.h"
#include "tests/support/Services.h"

namespace sound_test {

constexpr int Rate = 44100;
constexpr int BytesPerSecond = Rate * 4;  // 16-bit stereo

inline std::string Env(const char* Name) {
  const char* value = std::getenv(Name);
  return value != nullptr ? value : "";
}

// The run's folder, as a Unix path; empty without a server.
inline std::string UnixDir() {
  return Env("PULSE_SERVER").empty() ? std::string() : Env("RECORDER_SOUND_DIR");
}

inline const char* const NoServerReason =
    "No private PulseAudio (PULSE_SERVER and RECORDER_SOUND_DIR unset): run the test through "
    "ctest, which starts one with tests/windows/sound/with-sound-server";

// Wine shows the Unix root as drive Z:.
inline std::string WindowsPath(const std::string& UnixPath) {
  std::string path = "Z:" + UnixPath;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

inline std::wstring Wide(const std::string& Text) {
  std::wstring wide(Text.size(), L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()),
                                    wide.data(), static_cast<int>(wide.size()));
  wide.resize(static_cast<size_t>(std::max(0, n)));
  return wide;
}

inline std::vector<uint8_t> ReadUnixFile(const std::string& UnixPath) {
  std::ifstream in(WindowsPath(UnixPath), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteUnixFile(const std::string& UnixPath, const std::vector<uint8_t>& Bytes) {
  std::ofstream(WindowsPath(UnixPath), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(Bytes.data()),
             static_cast<std::streamsize>(Bytes.size()));
}

// A name of the run's folder used once: Name and a number.
inline std::string UniqueFile(const std::string& Name) {
  static std::atomic<int> counter{0};
  return UnixDir() + "/" + Name + "." + std::to_string(++counter);
}

// A Unix shell command running in the background. Its exit status goes to a file of the run's
// folder when it ends.
class TUnixCommand {
 public:
  TUnixCommand(const std::string& Name, const std::string& Script)
      : FStatusFile(UniqueFile(Name) + ".status") {
    // The shell's own argument holds no double quote, so Wine's splitting of the command line
    // hands it over whole.
    const std::string line = "/bin/sh -c \"" + Script + "; echo $? >" + FStatusFile + ".part; mv " +
                             FStatusFile + ".part " + FStatusFile + "\"";
    std::wstring command = Wide(line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    FStarted = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &info) != 0;
    // A Unix program comes with no handles; close any a future Wine might give.
    if (info.hThread != nullptr) CloseHandle(info.hThread);
    if (info.hProcess != nullptr) CloseHandle(info.hProcess);
  }
  TUnixCommand(const TUnixCommand&) = delete;
  TUnixCommand& operator=(const TUnixCommand&) = delete;

  bool Started() const { return FStarted; }

  // The command's exit status once it has ended, -1 when it has not within TimeoutMs.
  int Wait(int TimeoutMs) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
      const auto text = ReadUnixFile(FStatusFile);
      if (!text.empty()) return std::atoi(std::string(text.begin(), text.end()).c_str());
      if (!FStarted || std::chrono::steady_clock::now() > until) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  std::string FStatusFile;
  bool FStarted = false;
};

// Runs a Unix shell command to its end; its standard output, or "" when it failed or did not end
// within TimeoutMs.
inline std::string UnixOutput(const std::string& Name, const std::string& Script,
                              int TimeoutMs = 10000) {
  const std::string out = UniqueFile(Name) + ".out";
  TUnixCommand command(Name, Script + " >" + out);
  if (command.Wait(TimeoutMs) != 0) return "";
  const auto bytes = ReadUnixFile(out);
  return {bytes.begin(), bytes.end()};
}

// Seconds of a sine of Frequency Hz and Amplitude, the same in both channels, 16-bit stereo at
// 44100 Hz.
inline std::vector<uint8_t> Sine(double Seconds, double Frequency, int Amplitude) {
  const double level = Amplitude / 32767.0;
  return SinePcm(Rate, static_cast<int>(Seconds * Rate), {Frequency, Frequency}, {level, level});
}

// Plays Pcm (16-bit stereo, 44100 Hz) into "recorder_test_sink", whose monitor the program
// records; returns at once.
inline TUnixCommand PlayIntoCapture(const std::string& Name, const std::vector<uint8_t>& Pcm) {
  const std::string file = UnixDir() + "/" + Name + ".raw";
  WriteUnixFile(file, Pcm);
  return TUnixCommand(Name,
                      "pacat --playback --raw --format=s16le --rate=44100 --channels=2 "
                      "--device=recorder_test_sink " +
                          file);
}

}  // namespace sound_test
