/*
 * Starts threads and forwards later requests on them to the platform layer. Begin packs the
 * function, its argument and the wrapper into a heap record, which StartThunk unpacks on the new
 * thread. The object holds one reference to its latest thread and drops it on destruction or on a
 * further successful Begin. The installed wrapper is separate state: Begin uses only the wrapper
 * passed to it.
 */
#include "core/Thread.h"

#include "platform/sys/Cpu.h"
#include "platform/sys/Time.h"

#include <atomic>
#include <new>

namespace {

uint32_t DefaultRunWrapper(ThreadFunction function, void* argument) {
    return function(argument);
}

// Never null, since SetThreadRunWrapper stores the default in place of null; the loaded pointer
// can be called unchecked.
std::atomic<ThreadRunWrapper> gRunWrapper{&DefaultRunWrapper};

// Handed to the new thread, which frees it.
struct StartRecord {
    ThreadFunction function;
    void* argument;
    ThreadRunWrapper wrapper;
};

uint32_t StartThunk(void* raw) {
    // Copied to the stack and freed before the call, so the record does not stay allocated while
    // the function runs.
    StartRecord record = *static_cast<StartRecord*>(raw);
    delete static_cast<StartRecord*>(raw);
    return record.wrapper ? record.wrapper(record.function, record.argument)
                          : record.function(record.argument);
}

} // namespace

ThreadParameters::ThreadParameters() : mStackSize(0), mPriority(0), mProcessor(-1), mName("") {}

ThreadObject::ThreadObject() : mThread(nullptr) {}

ThreadObject::~ThreadObject() {
    if (mThread) mThread->Release();
}

ThreadHandle ThreadObject::Begin(ThreadFunction function, void* argument, const ThreadParameters* parameters,
                                 ThreadRunWrapper runWrapper) {
    if (!function) return nullptr;
    const ThreadParameters defaults;
    const ThreadParameters& p = parameters ? *parameters : defaults;
    auto* record = new (std::nothrow) StartRecord{function, argument, runWrapper};
    if (!record) return nullptr;
    platform::sys::Thread* thread = platform::sys::Thread::Create(&StartThunk, record, p.mStackSize);
    if (!thread) {
        // StartThunk will not run, so the record is still owned here.
        delete record;
        return nullptr;
    }
    // Released only once the new thread exists; a failed Begin leaves the held thread in place.
    if (mThread) mThread->Release();
    mThread = thread;
    if (p.mName && p.mName[0]) thread->SetName(p.mName);
    if (p.mPriority != 0) thread->SetPriority(p.mPriority);
    thread->SetIdealProcessor(p.mProcessor);
    // Resumed last, so the function starts with the name, priority and processor already applied.
    thread->Resume();
    return thread;
}

int ThreadObject::SetProcessor(int processor) {
    return mThread ? mThread->SetIdealProcessor(processor) : -1;
}

void ThreadObject::SetName(const char* name) {
    if (mThread) mThread->SetName(name);
}

void ThreadObject::SetPriority(int priority) {
    if (mThread) mThread->SetPriority(priority);
}

int ThreadObject::GetState() {
    return mThread ? int(mThread->GetState()) : 0;
}

int ThreadObject::WaitForEnd(uint32_t deadlineMs) {
    return mThread ? mThread->WaitForEnd(deadlineMs) : -1;
}

ThreadRunWrapper GetThreadRunWrapper() {
    return gRunWrapper.load();
}

void SetThreadRunWrapper(ThreadRunWrapper wrapper) {
    gRunWrapper.store(wrapper ? wrapper : &DefaultRunWrapper);
}

ThreadHandle GetThreadHandle() {
    return platform::sys::Thread::Current();
}

void ThreadSleep(uint32_t milliseconds) {
    platform::sys::SleepMs(milliseconds);
}

void SleepMs(uint32_t milliseconds) {
    platform::sys::SleepMs(milliseconds);
}

int GetProcessorCount() {
    return platform::sys::ProcessorCount();
}
