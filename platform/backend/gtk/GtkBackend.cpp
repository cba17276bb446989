// The backend itself: opening the display once, serving the main thread's synchronised calls
// from the GLib main loop, and the windows it makes.
#include "platform/backend/gtk/GtkPrivate.h"

#include <cstdlib>

#include "platform/rtl/Synchronize.h"
#include "platform/rtl/SysUtils.h"

namespace {

// The hook stays while any backend lives: installing a new backend makes it before the old
// one goes.
int gLiveBackends = 0;

gboolean ServeSynchronized(gpointer) {
  ServePostedWake();
  return G_SOURCE_REMOVE;
}

// Called on any thread, once per wake-up (Synchronize.h coalesces them). g_idle_add is
// thread-safe and wakes the main context, whichever loop (ours or a modal dialog's) is running
// it.
bool PostWake() {
  g_idle_add(ServeSynchronized, nullptr);
  return true;
}

}  // namespace

TGtkBackend::TGtkBackend() : F(std::make_unique<TState>()) {
  if (!IsMainThread()) throw Exception("The window system must be opened on the main thread");
  static bool initialised = false;
  if (!initialised) {
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* display = std::getenv("DISPLAY");
      if (display == nullptr || *display == '\0')
        throw Exception("Cannot open a display: DISPLAY is not set");
      throw Exception(Format("Cannot open the display \"%s\"", display));
    }
    initialised = true;
  }
  ++gLiveBackends;
  SetWakeMainThreadHook(PostWake);
}

TGtkBackend::~TGtkBackend() {
  if (--gLiveBackends == 0) SetWakeMainThreadHook({});
  for (const auto& [id, timer] : F->Timers) g_source_remove(timer.Source);
  for (const auto& [name, cursor] : F->NamedCursors)
    if (cursor != nullptr) g_object_unref(cursor);
  for (const auto& [key, entry] : F->ImageCursors) g_object_unref(entry.second);
  F->DestroyMenu();
}

std::unique_ptr<TWindowPeer> TGtkBackend::CreateWindow(TForm& Form) {
  return std::make_unique<TGtkWindow>(*F, Form);
}

unsigned long TGtkBackend::NativeWindow(TForm& Form) const {
  auto* peer = dynamic_cast<TGtkWindow*>(Form.Peer());
  if (peer == nullptr) return 0;
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(peer->Window()));
  return window != nullptr ? X11WindowId(window) : 0;
}

TGtkBackend& InstallGtkBackend() {
  auto backend = std::make_unique<TGtkBackend>();
  TGtkBackend& result = *backend;
  SetBackend(std::move(backend));
  return result;
}

std::unique_ptr<TBackend> CreateDesktopBackend() {
  return std::make_unique<TGtkBackend>();
}
