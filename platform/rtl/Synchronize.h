// The main thread's queue of synchronised calls.
//
// A thread hands a call to the main thread with Synchronize and blocks until the main thread has
// run it; an exception the call raises is passed back and rethrown on the calling thread. Called
// on the main thread itself, the call runs at once.
//
// The main thread serves the queue from its message loop (the application's ProcessMessages,
// the GTK main loop) through CheckSynchronize. Whatever drives the main loop installs a wake-up
// hook so that a queued call does not wait for the next unrelated event.
#pragma once

#include <functional>

// Makes the calling thread the main thread. Until this is called, the main thread is the one that
// ran the program's static initialisation (the thread of main()).
void SetMainThread();
bool IsMainThread();

// Runs Call on the main thread and waits for it. Rethrows what the call raised.
void Synchronize(const std::function<void()>& Call);

// On the main thread: runs every queued call. Waits up to TimeoutMs for the first one when the
// queue is empty (0: does not wait). Returns true when at least one call ran.
bool CheckSynchronize(int TimeoutMs = 0);

// On the main thread: serves queued calls until Done() returns true. Done is checked whenever a
// call has run, whenever WakeMainThread is called, and at least every 10 ms, so a thread that
// makes Done true need not touch the queue afterwards (it may wake the main thread before).
void ServeSynchronizeUntil(const std::function<bool()>& Done);

// Wakes the main thread out of CheckSynchronize/ServeSynchronizeUntil and calls the wake-up hook.
void WakeMainThread();

// Installed by the main loop's driver; called (on any thread) whenever a call is queued.
// An empty function removes the hook.
void SetWakeMainThreadHook(std::function<void()> Hook);
