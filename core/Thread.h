#pragma once
// Threads of the program: started through ThreadObject, which creates the
// thread suspended, names it, sets its priority and ideal processor and then
// lets it run through the installed run wrapper.
#include "platform/sys/Thread.h"
#include "platform/sys/Wait.h"

#include <cstdint>

// The handle word of a thread: stable for the thread's life and comparable.
using ThreadHandle = platform::sys::Thread*;
using ThreadFunction = uint32_t (*)(void* argument);
// Runs function(argument) on the new thread and returns its result.
using ThreadRunWrapper = uint32_t (*)(ThreadFunction function, void* argument);

struct ThreadParameters {
    ThreadParameters();

    uint32_t mStackSize; // 0: the default size
    int mPriority;       // 0: leave unchanged
    int mProcessor;      // ideal processor, -1: any
    const char* mName;   // "" or null: no name
};

class ThreadObject {
public:
    ThreadObject();
    // Drops this object's reference to the thread; the thread keeps running.
    ~ThreadObject();
    ThreadObject(const ThreadObject&) = delete;
    ThreadObject& operator=(const ThreadObject&) = delete;

    // Starts a thread that runs function(argument) through runWrapper (null:
    // called directly) with the given parameters (null: the defaults). The
    // thread is created suspended, named, given its priority and ideal
    // processor, and resumed. Returns its handle, or 0 on failure. A thread
    // this object held before is left running.
    ThreadHandle Begin(ThreadFunction function, void* argument, const ThreadParameters* parameters,
                       ThreadRunWrapper runWrapper);

    // Sets the ideal processor (negative = none, values at or above the
    // processor count taken modulo it); returns the value kept, or -1
    // without a thread.
    int SetProcessor(int processor);
    // Keeps up to 63 characters; debuggers and tools see the first 15.
    void SetName(const char* name);
    void SetPriority(int priority);
    // 0 before the thread starts, 1 while it runs, 2 once it has ended.
    int GetState();
    // Waits for the thread's end until the absolute tick-count deadline
    // (the all-ones value: no limit): 0 when ended, -2 on time-out, -1
    // without a thread.
    int WaitForEnd(uint32_t deadlineMs = platform::sys::kInfinite);
    ThreadHandle GetHandle() const { return mThread; }

private:
    platform::sys::Thread* mThread;
};
static_assert(sizeof(ThreadObject) == sizeof(void*), "a thread object is one handle");

// The globally installed run wrapper that ThreadObject::Begin takes; by
// default it calls the function and returns its result.
ThreadRunWrapper GetThreadRunWrapper();
// Installs a run wrapper (null restores the default).
void SetThreadRunWrapper(ThreadRunWrapper wrapper);

// The calling thread's own handle, created once per thread and cached.
ThreadHandle GetThreadHandle();

// Sleeps for the given milliseconds; 0 yields the rest of the time slice.
void ThreadSleep(uint32_t milliseconds);
// Gives up the thread for that long.
void SleepMs(uint32_t milliseconds);

// The number of processors online.
int GetProcessorCount();
