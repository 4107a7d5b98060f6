#pragma once
// Threads: created suspended, configured (name, priority, ideal processor),
// then resumed. A Thread is reference counted: the creator holds one
// reference and the running thread another, so dropping the creator's
// reference leaves the thread running.
#include "platform/sys/Wait.h"

#include <cstdint>

namespace platform::sys {

class Thread {
public:
    using Entry = uint32_t (*)(void* argument);

    static constexpr int kMaxNameLength = 63;
    static constexpr int kOsNameLength = 15;

    enum State { kNotStarted = 0, kRunning = 1, kEnded = 2 };

    // Creates a suspended thread that will run entry(argument) once resumed.
    // stackSize 0 takes the default; sizes below the system minimum are
    // raised to it. Returns a reference the caller must Release, or null.
    static Thread* Create(Entry entry, void* argument, uint32_t stackSize = 0);

    // The calling thread's own Thread, stable for its life and comparable;
    // threads not created here (the main thread) get one on first use. No
    // reference is added.
    static Thread* Current();

    void AddRef();
    void Release();

    // Lets a suspended thread run; false when it already runs or ran.
    bool Resume();

    // Keeps up to kMaxNameLength characters; the system is given the first
    // kOsNameLength, which debuggers and tools show.
    void SetName(const char* name);
    // Copies the kept name into out (size bytes, always terminated).
    void GetName(char* out, uint32_t size);

    // Priority on the scale -15 (idle), -2 … 2 (lowest … highest), 15 (time
    // critical). Best effort: raising it needs privileges, and a refusal is
    // ignored.
    void SetPriority(int priority);
    int GetPriority();

    // The ideal processor is a hint only: negative means none, values at or
    // above the processor count are taken modulo it. Returns the stored value.
    int SetIdealProcessor(int processor);
    int GetIdealProcessor();

    State GetState();
    // Waits until the thread has ended or the absolute TickCountMs() deadline
    // passes (kInfinite: for ever): 0 when ended, -2 on time-out.
    int WaitForEnd(uint32_t deadlineMs = kInfinite);
    // The entry's return value once the thread has ended.
    uint32_t GetExitCode();

private:
    struct Impl;
    explicit Thread(Impl* impl);
    ~Thread();
    static void* Run(void* self);
    void ApplySettings();
    Impl* impl_;
};

} // namespace platform::sys
