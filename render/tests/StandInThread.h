#pragma once
// A thread that stands for the render thread in a test: made suspended and
// never given work. When the test ends it is let run its empty body, so that
// the system thread and its stack go with it (a thread left suspended would
// keep them for the rest of the process).
#include "platform/sys/Thread.h"

class StandInThread {
public:
    StandInThread() : thread_(platform::sys::Thread::Create([](void*) -> uint32_t { return 0; }, nullptr)) {}
    ~StandInThread() {
        thread_->Resume();
        thread_->WaitForEnd();
        thread_->Release();
    }
    StandInThread(const StandInThread&) = delete;
    StandInThread& operator=(const StandInThread&) = delete;

    platform::sys::Thread* get() const { return thread_; }

private:
    platform::sys::Thread* thread_;
};
