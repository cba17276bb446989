// The main loop: handling events, waiting for them, and the program's timers on GLib sources.
#include "platform/backend/gtk/GtkPrivate.h"

#include <algorithm>

void TGtkBackend::ProcessEvents() {
  // Bounded: a source that is always ready must not keep the application from its paints.
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

void TGtkBackend::WaitForEvents(int TimeoutMs) {
  if (TimeoutMs <= 0) {
    g_main_context_iteration(nullptr, TimeoutMs < 0);
    return;
  }
  bool expired = false;
  const guint timeout = g_timeout_add(
      static_cast<guint>(TimeoutMs),
      [](gpointer Expired) -> gboolean {
        *static_cast<bool*>(Expired) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(timeout);
}

namespace {

// Timers whose interval is a whole number of grid steps tick on one grid shared by the program:
// a 500 ms and a 100 ms timer then tick in the same wake-up of the main loop instead of in two.
// A grid timer's first tick comes at the first grid point a full interval after its start, and
// each next one an interval after the last one was due (or at the next grid point, when the
// loop fell behind by a whole interval): never early, late by less than a step.
constexpr gint64 GridStepUs = 100000;

struct TGridTimer {
  GSource Source;  // first: GLib allocates the struct and hands it around as a GSource
  gint64 IntervalUs;
};

// The first grid point at or after Us.
gint64 GridPointFrom(gint64 Us) {
  static const gint64 origin = g_get_monotonic_time();
  const gint64 steps = Us <= origin ? 0 : (Us - origin + GridStepUs - 1) / GridStepUs;
  return origin + steps * GridStepUs;
}

gboolean DispatchGridTimer(GSource* Source, GSourceFunc Callback, gpointer Data) {
  const auto* timer = reinterpret_cast<const TGridTimer*>(Source);
  gint64 next = g_source_get_ready_time(Source) + timer->IntervalUs;
  if (const gint64 now = g_source_get_time(Source); next <= now) next = GridPointFrom(now + 1);
  g_source_set_ready_time(Source, next);
  return Callback(Data);
}

GSourceFuncs GridTimerFuncs = {nullptr, nullptr, DispatchGridTimer, nullptr, nullptr, nullptr};

// A timeout source for IntervalMs, on the grid when the interval allows.
GSource* NewTimerSource(int IntervalMs) {
  const gint64 intervalUs = gint64{std::max(IntervalMs, 1)} * 1000;
  if (intervalUs % GridStepUs != 0) return g_timeout_source_new(static_cast<guint>(IntervalMs));
  GSource* source = g_source_new(&GridTimerFuncs, sizeof(TGridTimer));
  reinterpret_cast<TGridTimer*>(source)->IntervalUs = intervalUs;
  g_source_set_ready_time(source, GridPointFrom(g_get_monotonic_time() + intervalUs));
  return source;
}

}  // namespace

int TGtkBackend::StartTimer(int IntervalMs, std::function<void()> Tick) {
  const int id = F->NextTimerId++;
  auto tick = std::make_shared<std::function<void()>>(std::move(Tick));
  auto* data = new std::shared_ptr<std::function<void()>>(tick);
  GSource* timer = NewTimerSource(IntervalMs);
  g_source_set_callback(
      timer,
      [](gpointer Data) -> gboolean {
        // A copy: the tick may stop its own timer, which releases Data.
        const auto tick = *static_cast<std::shared_ptr<std::function<void()>>*>(Data);
        (*tick)();
        return G_SOURCE_CONTINUE;
      },
      data,
      [](gpointer Data) { delete static_cast<std::shared_ptr<std::function<void()>>*>(Data); });
  const guint source = g_source_attach(timer, nullptr);
  g_source_unref(timer);
  F->Timers[id] = {source, tick};
  return id;
}

void TGtkBackend::StopTimer(int Id) {
  const auto it = F->Timers.find(Id);
  if (it == F->Timers.end()) return;
  g_source_remove(it->second.Source);
  F->Timers.erase(it);
}
