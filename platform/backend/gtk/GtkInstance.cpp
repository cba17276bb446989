// The running instance on GTK: the application id's name on the session bus (a plain
// GApplication, registered and never run: its "activate" comes from the main loop that the
// backend runs anyway), then the lock beside the working files.
#include <gio/gio.h>

#include "platform/backend/gtk/GtkBackend.h"
#include "platform/rtl/FileLock.h"

namespace {

struct TUnrefApplication {
  void operator()(GApplication* Application) const { g_object_unref(Application); }
};
using TApplicationRef = std::unique_ptr<GApplication, TUnrefApplication>;

class TGtkInstanceClaim final : public TInstanceClaim {
 public:
  TGtkInstanceClaim(TApplicationRef Application, std::unique_ptr<TFileLock> Lock,
                    std::function<void()> OnActivate)
      : FApplication(std::move(Application)),
        FLock(std::move(Lock)),
        FOnActivate(std::move(OnActivate)) {
    if (FApplication)
      FActivateHandler = g_signal_connect(FApplication.get(), "activate",
                                          G_CALLBACK(&TGtkInstanceClaim::Activated), this);
  }
  ~TGtkInstanceClaim() override {
    if (FActivateHandler != 0) g_signal_handler_disconnect(FApplication.get(), FActivateHandler);
  }

 private:
  static void Activated(GApplication*, gpointer Self) {
    auto* self = static_cast<TGtkInstanceClaim*>(Self);
    if (self->FOnActivate) self->FOnActivate();
  }

  TApplicationRef FApplication;  // null without a session bus
  std::unique_ptr<TFileLock> FLock;
  std::function<void()> FOnActivate;
  gulong FActivateHandler = 0;
};

// The session bus is only looked for where the session names it: without
// DBUS_SESSION_BUS_ADDRESS, GLib would try to start a bus of its own (autolaunch).
bool HaveSessionBus() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  return address != nullptr && *address != '\0';
}

// The application registered on the session bus: the primary instance's, or a remote one that
// speaks for the primary (g_application_get_is_remote). Null when there is no bus to register
// on; the lock then decides alone.
TApplicationRef RegisterOnSessionBus(const std::string& ApplicationId) {
  if (!HaveSessionBus() || !g_application_id_is_valid(ApplicationId.c_str())) return nullptr;
  TApplicationRef application(
      g_application_new(ApplicationId.c_str(), static_cast<GApplicationFlags>(0)));
  // A bus that refuses the name leaves the lock to decide, as no bus does.
  GError* error = nullptr;
  if (!g_application_register(application.get(), nullptr, &error)) {
    g_error_free(error);
    return nullptr;
  }
  GDBusConnection* bus = g_application_get_dbus_connection(application.get());
  // GLib went on without the bus (it could not reach it): not unique there.
  if (bus == nullptr) return nullptr;
  // A bus that goes away later must not end the program with its recording.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  return application;
}

}  // namespace

std::unique_ptr<TInstanceClaim> TGtkBackend::ClaimInstance(const TInstanceName& Name,
                                                           std::function<void()> OnActivate) {
  TApplicationRef application = RegisterOnSessionBus(Name.ApplicationId);
  if (application && g_application_get_is_remote(application.get())) {
    // The call goes out asynchronously: sent before this process may end.
    g_application_activate(application.get());
    g_dbus_connection_flush_sync(g_application_get_dbus_connection(application.get()), nullptr,
                                 nullptr);
    return nullptr;
  }
  auto lock = std::make_unique<TFileLock>(Name.LockFile);
  if (!lock->Held()) return nullptr;
  return std::make_unique<TGtkInstanceClaim>(std::move(application), std::move(lock),
                                             std::move(OnActivate));
}
