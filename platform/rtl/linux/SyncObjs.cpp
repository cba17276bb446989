/*
 * Blocks while an atomic flag keeps a value; wakes all waiters.
 */
#include "platform/rtl/SyncObjs.h"

void WaitWhileFlagIs(const std::atomic<bool>& Flag, bool Old) {
  Flag.wait(Old);
}

void WakeFlagWaiters(std::atomic<bool>& Flag) {
  Flag.notify_all();
}
