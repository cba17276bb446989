#include "platform/rtl/SyncObjs.h"

#include "platform/rtl/WinApi.h"

static_assert(sizeof(std::atomic<bool>) == sizeof(bool), "the flag is its one byte");

void WaitWhileFlagIs(const std::atomic<bool>& Flag, bool Old) {
  // WaitOnAddress may also return without a change (a spurious wake): look again.
  while (Flag.load() == Old) {
    volatile void* address = const_cast<std::atomic<bool>*>(&Flag);
    WaitOnAddress(address, &Old, sizeof Old, INFINITE);
  }
}

void WakeFlagWaiters(std::atomic<bool>& Flag) {
  WakeByAddressAll(&Flag);
}
