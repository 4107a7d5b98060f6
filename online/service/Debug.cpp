/*
 * Sends formatted debug text and failed checks to one replaceable output. A single object is built
 * in allocator memory by Init, handed out by Get and taken apart by Shutdown, so the allocator
 * must exist before it and outlast it. Printing formats into one shared buffer under the lock and
 * calls the output before letting go of it. Assert and Verify also tell the instrumentation hook.
 * The default output writes to the console and remembers line starts to place the time.
 */
#include "online/service/Debug.h"

#include "core/Console.h"
#include "core/Format.h"
#include "online/service/Allocator.h"
#include "online/service/InstrumentationHook.h"
#include "platform/sys/Time.h"

#include <cstdarg>
#include <cstring>
#include <new>

namespace Zorv {

namespace {

Debug* gDebug = nullptr;
constexpr int32_t kInitialBuffer = 1024;

void IgnoreAssert(const char*, const char*, long) {}

// Whether the console's last text ended a line.
bool gConsoleAtLineStart = true;

} // namespace

Debug::Debug()
    : output_(ConsoleOutput), userData_(nullptr), assertHook_(IgnoreAssert), buffer_(nullptr),
      bufferSize_(0) {
    buffer_ = static_cast<char*>(Allocator::Alloc(kInitialBuffer));
    if (buffer_ == nullptr) FatalStop("Zorv::Debug: out of memory\n");
    std::memset(buffer_, 0, kInitialBuffer);
    bufferSize_ = kInitialBuffer;
    InitNetCriticalSection(&lock_, "CindraLoggingCrit");
}

void Debug::Init() {
    if (gDebug != nullptr) return;
    // The object and its format buffer both come from the allocator; with no debug object yet, the
    // message goes straight to the console.
    if (Allocator::Get() == nullptr) {
        ConsolePrintf("Cannot call Zorv::Debug::Init without first calling Zorv::Allocator::Init\n");
        return;
    }
    void* memory = Allocator::Alloc(sizeof(Debug));
    if (memory == nullptr) FatalStop("Zorv::Debug: out of memory\n");
    gDebug = new (memory) Debug();
}

Debug* Debug::Get() {
    return gDebug;
}

void Debug::Shutdown() {
    if (gDebug == nullptr) return;
    Debug* d = gDebug;
    // Cleared first, so that Get and DebugPrintf find no object while it is being taken apart.
    gDebug = nullptr;
    d->Destroy();
}

void Debug::Destroy() {
    Allocator::Free(buffer_);
    buffer_ = nullptr;
    bufferSize_ = 0;
    DestroyNetCriticalSection(&lock_);
    // The object was built with placement new, so its destructor is called by hand and the memory
    // goes back to the allocator that gave it.
    this->~Debug();
    Allocator::Free(this);
}

void Debug::SetOutput(void* userData, OutputFunction output) {
    EnterNetCriticalSection(&lock_);
    userData_ = userData;
    output_ = output;
    LeaveNetCriticalSection(&lock_);
}

void Debug::SetAssertHook(AssertHook hook) {
    assertHook_ = hook;
}

bool Debug::HasOutput() {
    return output_ != nullptr;
}

void Debug::Print(const char* text) {
    if (output_ == nullptr) return;
    EnterNetCriticalSection(&lock_);
    if (output_ != nullptr) output_(userData_, text);
    LeaveNetCriticalSection(&lock_);
}

void Debug::Printf(int32_t sizeHint, const char* format, ...) {
    va_list args;
    va_start(args, format);
    VPrintf(sizeHint, format, args);
    va_end(args);
}

void Debug::VPrintf(int32_t sizeHint, const char* format, va_list args) {
    if (output_ == nullptr) return;
    EnterNetCriticalSection(&lock_);
    if (sizeHint > bufferSize_) {
        // Rounding down loses at most 7 and 128 is added, so the size covers the hint: 1030 gives
        // 1024 + 128 = 1152. The old text is not carried over, since it is about to be
        // overwritten, and a failed allocation keeps the old buffer.
        const int32_t size = (sizeHint & ~7) + 128;
        char* bigger = static_cast<char*>(Allocator::Alloc(uint32_t(size)));
        if (bigger != nullptr) {
            Allocator::Free(buffer_);
            buffer_ = bigger;
            bufferSize_ = size;
        }
    }
    // Cut at the buffer's end rather than dropped, so long lines still show.
    VFormatStringN(buffer_, bufferSize_, format, args);
    // The text lives in the shared buffer, so an output that wants to keep it must copy it before
    // returning.
    if (output_ != nullptr) output_(userData_, buffer_);
    LeaveNetCriticalSection(&lock_);
}

void Debug::Report(const char* expression, const char* file, long line) {
    InstrumentationHook* hook = GetInstrumentationHook();
    if (hook->IsCategoryEnabled(6, 0, 0)) hook->ReportAssert(line, "", file, expression, expression);
}

// Report and the hook run even when no output is set, because only the printing depends on it.
int32_t Debug::Assert(const char* expression, const char* file, long line) {
    Printf(0, "assert '%.128s' at %.128s:%ld failed\n", expression, file, line);
    Report(expression, file, line);
    if (assertHook_ != nullptr) assertHook_(expression, file, line);
    return 0;
}

int32_t Debug::Verify(const char* expression, const char* file, long line) {
    Report(expression, file, line);
    Printf(0, "verify '%.128s' at %.128s:%ld failed\n", expression, file, line);
    return 0;
}

int32_t Debug::Error(int32_t code, const char* expression, const char* file, long line) {
    if (code != 0 && output_ != nullptr)
        Printf(0, "error %d from '%.128s' at %.128s:%ld\n", code, expression, file, line);
    return 0;
}

void Debug::ConsoleOutput(void*, const char* text) {
    if (text == nullptr) return;
    // Only text that begins a line gets the time: "a" and then "b" with a newline print one time
    // before "ab". Empty text leaves the flag as it was.
    if (gConsoleAtLineStart && text[0] != '\n' && text[0] != 0) {
        platform::sys::CalendarFields t{};
        platform::sys::LocalCalendarFields(platform::sys::CalendarTime(), &t);
        ConsolePrintf("%02d:%02d:%02d: %s", t.hour, t.minute, t.second, text);
    } else {
        ConsolePrintf("%s", text);
    }
    const size_t n = std::strlen(text);
    if (n > 0) gConsoleAtLineStart = text[n - 1] == '\n';
}

void DebugPrintf(int32_t sizeHint, const char* format, ...) {
    Debug* debug = Debug::Get();
    if (debug == nullptr) return;
    va_list args;
    va_start(args, format);
    debug->VPrintf(sizeHint, format, args);
    va_end(args);
}

} // namespace Zorv
