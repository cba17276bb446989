// Assistive technology's side, for end-to-end tests: the accessibility services of a desktop
// session, private to the test (a session bus, the AT-SPI bus launcher on it, the accessibility
// bus it starts and the registry that bus starts on demand), and a small AT-SPI client (libatspi)
// that reads the tree of a program and acts on it as a screen reader does.
#pragma once

#include <atspi/atspi.h>
#include <gio/gio.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/RecorderProcess.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestFiles.h"

// ---- the services ----

class TAccessibilityBus {
 public:
  // Starts the services; Ok() tells whether they run, Problem() why not.
  TAccessibilityBus()
      : FFolder(MakeTempDir("recorder-a11y")),
        FSession(std::make_unique<TSessionBus>(FFolder)),
        FSessionAddress(FSession->Address()) {
    if (!FSession->Ok()) {
      FProblem = "the session bus (dbus-daemon --session) did not start";
      return;
    }
    FLauncher = std::make_unique<TChildProcess>(
        std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
        // The accessibility bus's socket goes into the runtime folder: ours.
        std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + FSessionAddress,
                                 "XDG_RUNTIME_DIR=" + FFolder},
        std::vector<std::string>{"AT_SPI_BUS_ADDRESS"}, FFolder + "/launcher.log",
        FFolder + "/launcher.log");
    // The launcher answers once it has the accessibility bus running.
    WaitFor([&] { return !(FA11yAddress = AskA11yAddress()).empty(); }, std::chrono::seconds(20));
    if (FA11yAddress.empty())
      FProblem = "the AT-SPI bus launcher (at-spi2-core) gave no accessibility bus";
  }
  ~TAccessibilityBus() {
    // The launcher ends its accessibility bus (and the registry with it) as it goes; the
    // session bus after it.
    if (FLauncher && FLauncher->Pid() > 0) {
      kill(FLauncher->Pid(), SIGTERM);
      FLauncher->WaitForExit(std::chrono::seconds(10));
    }
    FLauncher.reset();
    FSession.reset();
    std::error_code ec;
    std::filesystem::remove_all(FFolder, ec);
  }
  TAccessibilityBus(const TAccessibilityBus&) = delete;
  TAccessibilityBus& operator=(const TAccessibilityBus&) = delete;

  bool Ok() const { return FProblem.empty(); }
  const std::string& Problem() const { return FProblem; }
  // What a program needs to reach the services.
  std::vector<std::string> Env() const {
    return {"DBUS_SESSION_BUS_ADDRESS=" + FSessionAddress, "AT_SPI_BUS_ADDRESS=" + FA11yAddress};
  }

 private:
  // org.a11y.Bus.GetAddress on the session bus; empty until the launcher answers.
  std::string AskA11yAddress() const {
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        FSessionAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus == nullptr) {
      g_clear_error(&error);
      return {};
    }
    std::string address;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &error);
    if (reply != nullptr) {
      const gchar* a = nullptr;
      g_variant_get(reply, "(&s)", &a);
      address = a;
      g_variant_unref(reply);
    }
    g_clear_error(&error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return address;
  }

  std::string FFolder;
  std::unique_ptr<TSessionBus> FSession;
  std::string FSessionAddress, FA11yAddress;
  std::string FProblem;
  std::unique_ptr<TChildProcess> FLauncher;
};

// ---- the client ----

struct TUnrefObject {
  void operator()(gpointer P) const {
    if (P != nullptr) g_object_unref(P);
  }
};
using TAccessibleRef = std::unique_ptr<AtspiAccessible, TUnrefObject>;

// libatspi, connected once per process to the accessibility bus of Bus.
inline bool ConnectAtSpi(const TAccessibilityBus& Bus) {
  static bool connected = false;
  if (connected) return true;
  for (const std::string& e : Bus.Env()) {
    const size_t eq = e.find('=');
    setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
  const int result = atspi_init();
  connected = result == 0 || result == 1;
  return connected;
}

// What a screen reader hears of one object.
struct TAccessibleInfo {
  std::string Role;  // AT-SPI's role name: "push button", "slider", ...
  std::string Name;
  std::string Description;
  AtspiStateSet* States = nullptr;
};

inline std::string TakeString(gchar* S) {
  std::string out = S != nullptr ? S : "";
  g_free(S);
  return out;
}

inline std::string RoleName(AtspiAccessible* A) {
  return TakeString(atspi_accessible_get_role_name(A, nullptr));
}
inline std::string NameOf(AtspiAccessible* A) {
  return TakeString(atspi_accessible_get_name(A, nullptr));
}
inline std::string DescriptionOf(AtspiAccessible* A) {
  return TakeString(atspi_accessible_get_description(A, nullptr));
}
inline bool HasState(AtspiAccessible* A, AtspiStateType State) {
  AtspiStateSet* set = atspi_accessible_get_state_set(A);
  const bool has = set != nullptr && atspi_state_set_contains(set, State);
  if (set != nullptr) g_object_unref(set);
  return has;
}

// The application object of the program with process id Pid; null until it has registered.
inline TAccessibleRef FindApplication(pid_t Pid) {
  TAccessibleRef desktop(atspi_get_desktop(0));
  if (!desktop) return nullptr;
  const gint n = atspi_accessible_get_child_count(desktop.get(), nullptr);
  for (gint i = 0; i < n; ++i) {
    TAccessibleRef app(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
    if (app && static_cast<pid_t>(atspi_accessible_get_process_id(app.get(), nullptr)) == Pid)
      return app;
  }
  return nullptr;
}

// Every object under Root (Root first, then depth first), with its depth.
inline void WalkTree(AtspiAccessible* Root,
                     const std::function<void(AtspiAccessible*, int Depth)>& Visit, int Depth = 0) {
  Visit(Root, Depth);
  const gint n = atspi_accessible_get_child_count(Root, nullptr);
  for (gint i = 0; i < n && Depth < 32; ++i) {
    TAccessibleRef child(atspi_accessible_get_child_at_index(Root, i, nullptr));
    if (child) WalkTree(child.get(), Visit, Depth + 1);
  }
}

// The first object under Root with that role and name; null when there is none.
inline TAccessibleRef FindObject(AtspiAccessible* Root, const std::string& Role,
                                 const std::string& Name) {
  TAccessibleRef found;
  WalkTree(Root, [&](AtspiAccessible* A, int) {
    if (!found && RoleName(A) == Role && NameOf(A) == Name)
      found.reset(static_cast<AtspiAccessible*>(g_object_ref(A)));
  });
  return found;
}
