// The main thread's queue of synchronised calls.
//
// A thread hands a call to the main thread with Synchronize and blocks until the main thread has
// run it; an exception the call raises is passed back and rethrown on the calling thread. Called
// on the main thread itself, the call runs at once.
//
// The main thread serves the queue from its message loop (the application's ProcessMessages,
// the window system's loop) through CheckSynchronize. Whatever drives the main loop installs a
// wake-up hook so that a queued call does not wait for the next unrelated event; wake-ups are
// coalesced here, so the loop holds at most one posted wake-up at a time.
#pragma once

#include <atomic>
#include <functional>

// Makes the calling thread the main thread. Until this is called, the main thread is the one that
// ran the program's static initialisation (the thread of main()).
void SetMainThread();
bool IsMainThread();

// Runs Call on the main thread and waits for it. Rethrows what the call raised.
void Synchronize(const std::function<void()>& Call);

// On any thread: queues Call to run on the main thread from its loop, after the calls queued
// before it, and returns at once (also on the main thread, where it never runs Call inside this
// call). Call reports its own errors: an exception that escapes it is dropped.
void QueueOnMainThread(std::function<void()> Call);

// On the main thread: runs every queued call. Waits up to TimeoutMs for the first one when the
// queue is empty (0: does not wait). Returns true when at least one call ran.
bool CheckSynchronize(int TimeoutMs = 0);

// On the main thread: serves queued calls until Done() returns true. Done is checked whenever a
// call has run and whenever WakeMainThread or SignalMainThread is called, so the thread that
// makes Done true does it through SignalMainThread or calls WakeMainThread afterwards.
void ServeSynchronizeUntil(const std::function<bool()>& Done);

// Sets Flag and wakes the main thread in one step under the queue's lock, so that a waiter
// cannot miss it. The caller touches nothing but this queue afterwards: once a waiter has seen
// the flag it may release whatever held it.
void SignalMainThread(std::atomic<bool>& Flag);

// On any thread: waits until Flag, set through SignalMainThread, is true. Serves no calls.
void WaitForSignal(const std::atomic<bool>& Flag);

// Wakes the main thread out of CheckSynchronize/ServeSynchronizeUntil and posts a wake-up to the
// main loop through the hook.
void WakeMainThread();

// Installed by the main loop's driver: Post asks the loop, from any thread, to call
// ServePostedWake on the main thread soon (an idle source, a message to a window), and returns
// false when it could not. It is called whenever a call is queued or the main thread is woken,
// but only when no posted wake-up is pending: wake-ups until the loop serves the pending one
// coalesce into it. Installing a hook forgets any wake-up pending for the one before and posts
// one, for calls queued before it was in place. An empty function removes the hook.
void SetWakeMainThreadHook(std::function<bool()> Post);

// On the main thread, from the loop, for a wake-up the hook posted: the next wake-up posts again,
// then every queued call runs (one queued meanwhile is served here or by the next wake-up).
void ServePostedWake();

// A wait of the main thread for work of another thread that may take seconds (an open that a sound
// server keeps waiting). Whatever drives the main loop installs a hook that serves the loop
// meanwhile (paints, timers, synchronised calls: no input reaches the forms), until Done() holds
// or TimeoutMs has passed. The thread that makes Done true calls WakeMainThread afterwards. An
// empty function removes the hook.
using TMainLoopWait = std::function<void(const std::function<bool()>& Done, int TimeoutMs)>;
void SetMainLoopWaitHook(TMainLoopWait Hook);
// On the main thread with a hook installed: serves the loop through it until Done or TimeoutMs,
// and returns true. Elsewhere returns false at once: the caller waits in its own way.
bool WaitServingMainLoop(const std::function<bool()>& Done, int TimeoutMs);
