// Real sound paths for tests, without a sound card:
// - TAlsaHome: a temporary HOME whose .asoundrc the test writes. ALSA reads its configuration
//   once per process, so a test program creates one at start-up (a namespace-scope object),
//   before its first ALSA call, and keeps one configuration for all its tests.
// - TPulseServer: a private PulseAudio with two null sinks, in a folder of its own, which the
//   test may kill. PULSE_SERVER points at it while it lives.
// - TPlayers: the players a test starts into the server's sinks, stopped when it goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestFiles.h"

extern char** environ;

// Starts a program with the environment of this process and its output discarded; returns its
// pid.
inline pid_t Spawn(const std::vector<std::string>& Args) {
  std::vector<char*> argv;
  for (const auto& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) throw std::runtime_error("cannot start " + Args[0]);
  return pid;
}

// Runs a program to its end; returns its exit status (-1 when it did not exit normally).
inline int RunProgram(const std::vector<std::string>& Args) {
  int status = 0;
  waitpid(Spawn(Args), &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a shell command to its end; its standard output.
inline std::string RunForOutput(const std::string& Command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(Command.c_str(), "r"), pclose);
  std::string out;
  std::array<char, 256> chunk;
  while (pipe && fgets(chunk.data(), chunk.size(), pipe.get()) != nullptr) out += chunk.data();
  return out;
}

class TAlsaHome {
 public:
  // Asoundrc may use "$DIR" for the folder itself. The files named in EmptyFiles are created
  // empty (the file plugin refuses to open for capture without its input file).
  explicit TAlsaHome(const std::string& Asoundrc, const std::vector<std::string>& EmptyFiles = {})
      : FDir(MakeTempDir("recorder-alsa")) {
    for (const auto& f : EmptyFiles) WriteFile(FDir + "/" + f, "");
    std::string text = Asoundrc;
    for (size_t at; (at = text.find("$DIR")) != std::string::npos;) text.replace(at, 4, FDir);
    WriteFile(FDir + "/.asoundrc", text);
    // A client of a private server never starts a server of its own. Without shared memory the
    // sound goes through the socket: libpulse's shared-memory ring synchronises in ways that
    // ThreadSanitizer cannot see in an uninstrumented library, and reports as races.
    std::filesystem::create_directories(FDir + "/.config/pulse");
    WriteFile(FDir + "/.config/pulse/client.conf", "autospawn = no\nenable-shm = no\n");
    setenv("HOME", FDir.c_str(), 1);
    unsetenv("ALSA_CONFIG_PATH");
    // While a PulseAudio server is reachable, ALSA's pulse hook replaces the default PCM after
    // .asoundrc has set it: a configuration without PulseAudio hides every server.
    if (Asoundrc.find("pulse") == std::string::npos) {
      unsetenv("PULSE_SERVER");
      setenv("XDG_RUNTIME_DIR", FDir.c_str(), 1);
      setenv("PULSE_RUNTIME_PATH", FDir.c_str(), 1);
    }
  }
  ~TAlsaHome() {
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
  }
  TAlsaHome(const TAlsaHome&) = delete;
  TAlsaHome& operator=(const TAlsaHome&) = delete;

  const std::string& Dir() const { return FDir; }
  std::string Path(const std::string& Name) const { return FDir + "/" + Name; }

 private:
  std::string FDir;
};

// The default PCM is the file plugin: capture reads "in.raw" byte for byte, playback writes
// "out.raw". Both run as fast as they are read or written. At the end of its input the plugin
// does not stop: it repeats stale bytes, so tests capture no more than they wrote.
inline const char* FilePluginAsoundrc = R"(
pcm.!default {
  type asym
  playback.pcm { type file slave.pcm "null" file "$DIR/out.raw" format "raw" }
  capture.pcm { type file slave.pcm "null" file "/dev/null" infile "$DIR/in.raw" format "raw" }
}
)";

// The default PCM is PulseAudio's, with the server's default sink and source (TPulseServer
// sets them). The device names cannot go here: while a server runs, the pulse plugin's own
// configuration, read after this one, replaces the default PCM with its own.
inline const char* PulseAsoundrc = R"(
pcm.!default { type pulse }
ctl.!default { type pulse }
)";

// Players started with TPulseServer::Play: ended (SIGTERM) and waited for by Stop, or when this
// goes.
class TPlayers {
 public:
  TPlayers() = default;
  ~TPlayers() { Stop(); }
  TPlayers(const TPlayers&) = delete;
  TPlayers& operator=(const TPlayers&) = delete;

  void Add(pid_t Player) { FPids.push_back(Player); }
  void Stop() {
    for (pid_t p : FPids) {
      kill(p, SIGTERM);
      waitpid(p, nullptr, 0);
    }
    FPids.clear();
  }

 private:
  std::vector<pid_t> FPids;
};

class TPulseServer {
 public:
  TPulseServer() : FDir(MakeTempDir("recorder-pulse")) {
    mkdir((FDir + "/runtime").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", (FDir + "/runtime").c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", (FDir + "/runtime").c_str(), 1);
    setenv("PULSE_STATE_PATH", FDir.c_str(), 1);
    setenv("PULSE_CONFIG_PATH", FDir.c_str(), 1);
    // Clients read their configuration from PULSE_CONFIG_PATH too; no shared memory either way
    // (see TAlsaHome).
    WriteFile(FDir + "/client.conf", "autospawn = no\nenable-shm = no\n");
    setenv("PULSE_SERVER", ("unix:" + Socket()).c_str(), 1);
    Start();
  }
  ~TPulseServer() {
    Thaw();
    Kill(SIGTERM);
    std::error_code ec;
    std::filesystem::remove_all(FDir, ec);
  }
  TPulseServer(const TPulseServer&) = delete;
  TPulseServer& operator=(const TPulseServer&) = delete;

  // Ends the server the way a crash would, and waits until it is gone.
  void Kill(int Signal = SIGKILL) {
    if (FPid <= 0) return;
    kill(FPid, Signal);
    waitpid(FPid, nullptr, 0);
    FPid = -1;
  }

  // Starts a new server on the same socket after Kill, with the sinks and defaults of the first.
  void Restart() {
    Kill();
    Start();
  }

  // Freezes the server the way a hung one would (SIGSTOP), and lets it go on again. The
  // destructor lets a frozen server go on before it ends it.
  void Freeze() {
    if (FPid > 0) kill(FPid, SIGSTOP);
  }
  void Thaw() {
    if (FPid > 0) kill(FPid, SIGCONT);
  }

  // Plays raw 16-bit stereo PCM at 44100 Hz into Sink ("recorder_test_sink" unless given);
  // returns at once with the player's pid (wait for it with waitpid).
  pid_t Play(const std::string& RawFile, const std::string& Sink = "recorder_test_sink") const {
    return Spawn({"pacat", "--playback", "--raw", "--format=s16le", "--rate=44100", "--channels=2",
                  "--device=" + Sink, RawFile});
  }

  // Loads one more null sink, Name, that describes itself as Description (no quotes in it);
  // returns the module's index for UnloadModule, -1 when the server refused it.
  int LoadNullSink(const std::string& Name, const std::string& Description) const {
    const std::string index =
        RunForOutput("pactl load-module module-null-sink sink_name=" + Name +
                     " \"sink_properties='device.description=\\\"" + Description + "\\\"'\"");
    return index.empty() ? -1 : std::atoi(index.c_str());
  }
  // Loads a null sink of a name that no other server of this process had, and returns its
  // monitor's name (empty when the server refused it): a client of the server that lists it is
  // connected to this server, not to one of a test before.
  std::string LoadMarkerSink() const {
    static int markers = 0;
    const std::string name = "recorder_marker_" + std::to_string(++markers);
    return LoadNullSink(name, "Marker") >= 0 ? name + ".monitor" : "";
  }
  void UnloadModule(int Index) const {
    RunProgram({"pactl", "unload-module", std::to_string(Index)});
  }

 private:
  static bool Ready() { return RunProgram({"pactl", "list", "short", "sinks"}) == 0; }

  std::string Socket() const { return FDir + "/pulse.sock"; }

  void Start() {
    // The socket of a server killed is left behind; the new one takes its place.
    std::error_code ec;
    std::filesystem::remove(Socket(), ec);
    FPid =
        Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
               "--use-pid-file=no", "--disable-shm=yes", "--log-target=file:" + FDir + "/pulse.log",
               "--load=module-native-protocol-unix auth-anonymous=1 socket=" + Socket(),
               "--load=module-null-sink sink_name=recorder_test_sink",
               "--load=module-null-sink sink_name=recorder_play_sink"});
    // Ready once it answers; sinks are loaded before the socket takes clients.
    for (int i = 0; i < 200 && !Ready(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!Ready()) {
      Kill(SIGKILL);
      throw std::runtime_error("the private PulseAudio did not start (see " + FDir + ")");
    }
    // Capture from the monitor of "recorder_test_sink", play into "recorder_play_sink": what is
    // played does not come back into the capture.
    RunProgram({"pactl", "set-default-sink", "recorder_play_sink"});
    RunProgram({"pactl", "set-default-source", "recorder_test_sink.monitor"});
  }

  std::string FDir;
  pid_t FPid = -1;
};
