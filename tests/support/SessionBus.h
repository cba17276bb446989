// A session bus private to a test: a dbus-daemon --session of its own, listening in a folder of
// the caller's, which programs reach through Env() (DBUS_SESSION_BUS_ADDRESS). Ended when this
// goes. Linux only.
#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/RecorderProcess.h"
#include "tests/support/Wait.h"

class TSessionBus {
 public:
  // Starts the bus in Folder (its socket and its log go there); Ok() tells whether it runs.
  explicit TSessionBus(const std::string& Folder) {
    const std::string socket = Folder + "/session-bus";
    FAddress = "unix:path=" + socket;
    FDaemon = std::make_unique<TChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--address=" + FAddress},
        std::vector<std::string>{}, std::vector<std::string>{}, Folder + "/session-bus.log",
        Folder + "/session-bus.log");
    FOk = WaitFor([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(10));
  }
  ~TSessionBus() {
    if (FDaemon->Pid() <= 0) return;
    kill(FDaemon->Pid(), SIGTERM);
    FDaemon->WaitForExit(std::chrono::seconds(10));
  }
  TSessionBus(const TSessionBus&) = delete;
  TSessionBus& operator=(const TSessionBus&) = delete;

  bool Ok() const { return FOk; }
  const std::string& Address() const { return FAddress; }
  // What a program needs to reach the bus.
  std::string Env() const { return "DBUS_SESSION_BUS_ADDRESS=" + FAddress; }

 private:
  std::string FAddress;
  std::unique_ptr<TChildProcess> FDaemon;
  bool FOk = false;
};
