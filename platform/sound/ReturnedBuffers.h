// The buffers a wave device has handed back to the client that queued them, oldest first, and
// how many the device still holds: what a capture or playback client keeps between the device's
// callback and its own thread.
//
// The client counts a buffer out before it queues it with the device (Sending: a fast device may
// hand it back before the queuing call returns); the device's callback puts it back (Returned);
// the client takes what came back (TakeOldest, TakeAll) or waits for the device to hand
// everything back (WaitUntilAllBack).
//
// Every call holds Lock, a lock of the client's, only for this list and counter work, never
// while calling the device; the waits block on a condition of that lock. TItem links through a
// member `TItem* Next`, which belongs to this queue while the item is in it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/rtl/SyncObjs.h"

template <class TItem>
class TReturnedBuffers {
 public:
  explicit TReturnedBuffers(TCriticalSection& Lock) : FLock(Lock) {}
  TReturnedBuffers(const TReturnedBuffers&) = delete;
  TReturnedBuffers& operator=(const TReturnedBuffers&) = delete;

  // A new run: the device holds none and none waits (what came back before has been taken).
  void Clear() {
    std::lock_guard lock(FLock);
    FHead = FTail = nullptr;
    FCount = 0;
    FOutstanding = 0;
  }

  // Counts a buffer out to the device, before it is queued.
  void Sending() {
    std::lock_guard lock(FLock);
    ++FOutstanding;
  }
  // The device refused the buffer that Sending counted out.
  void Refused() {
    std::lock_guard lock(FLock);
    --FOutstanding;
  }

  // The device's callback: Item has come back.
  // A taker is woken once Lock is free, so that it does not wake only to wait for the lock. The
  // last buffer out wakes under the lock: WaitUntilAllBack may return on it, and the client may
  // then let this queue go.
  void Returned(TItem* Item) {
    std::unique_lock lock(FLock);
    Item->Next = nullptr;
    if (FTail != nullptr)
      FTail->Next = Item;
    else
      FHead = Item;
    FTail = Item;
    ++FCount;
    if (--FOutstanding > 0) lock.unlock();
    FReturned.notify_all();
  }

  // Takes the oldest buffer that came back, waiting up to Timeout for one, or until GiveUp
  // (checked under Lock, at the start and at each Wake) says so; null when none came.
  template <class TGiveUp>
  TItem* TakeOldest(std::chrono::milliseconds Timeout, TGiveUp GiveUp) {
    std::unique_lock lock(FLock);
    if (!FReturned.wait_for(lock, Timeout, [&] { return FHead != nullptr || GiveUp(); }) ||
        FHead == nullptr)
      return nullptr;
    TItem* item = FHead;
    FHead = item->Next;
    if (FHead == nullptr) FTail = nullptr;
    --FCount;
    return item;
  }

  TItem* TakeOldest(std::chrono::milliseconds Timeout) {
    return TakeOldest(Timeout, [] { return false; });
  }
  // Has a TakeOldest in progress look at its GiveUp again.
  void Wake() {
    { std::lock_guard lock(FLock); }
    FReturned.notify_all();
  }
  // Takes every buffer that came back, oldest first, linked through Next.
  TItem* TakeAll() {
    std::lock_guard lock(FLock);
    TItem* all = FHead;
    FHead = FTail = nullptr;
    FCount = 0;
    return all;
  }

  // Whether another buffer may go out: the device holds fewer than MaxHeld, and fewer than
  // MaxOut are out of the client's hands (held by the device or come back and not yet taken).
  bool MaySend(int32_t MaxHeld, int32_t MaxOut) {
    std::lock_guard lock(FLock);
    return FOutstanding < MaxHeld && FOutstanding + FCount < MaxOut;
  }

  // Waits until the device holds none, as long as it hands one back within Stalled each time.
  void WaitUntilAllBack(std::chrono::milliseconds Stalled) {
    std::unique_lock lock(FLock);
    int32_t outstanding = FOutstanding;
    while (outstanding > 0 &&
           FReturned.wait_for(lock, Stalled, [&] { return FOutstanding < outstanding; }))
      outstanding = FOutstanding;
  }

  // How many buffers the device holds. Any thread, without the lock.
  int32_t Outstanding() const { return FOutstanding; }

 private:
  TCriticalSection& FLock;
  std::condition_variable_any FReturned;  // waited on with FLock: a buffer came back
  TItem* FHead = nullptr;                 // guarded by FLock
  TItem* FTail = nullptr;                 // guarded by FLock
  int32_t FCount = 0;                     // guarded by FLock: the buffers from FHead to FTail
  std::atomic<int32_t> FOutstanding{0};   // changed under FLock, read by any thread
};
