/*
 * Formats diagnostics and sends them to a bounded in-memory capture, to both standard streams, or
 * to neither, as two independent flags decide. The capture is one string shared by all threads and
 * guarded by a lock, while the flags are atomics read without it. The fatal path ignores both
 * flags and ends the process.
 */
#include "core/Console.h"

#include "core/Format.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace {
std::atomic<bool> gConsoleEnabled{false};
std::atomic<bool> gCapturing{false};
std::mutex gCaptureLock;
std::string gCaptured;

// Takes no lock itself: ConsolePrintf already holds gCaptureLock around the whole formatting call,
// and the mutex is not recursive.
void Capture(void*, const char* text, int length) {
    gCaptured.append(text, size_t(length));
}

// The console and the debugger output both receive every piece.
void WriteConsoleAndDebugger(void*, const char* text, int length) {
    std::fwrite(text, 1, size_t(length), stdout);
    std::fwrite(text, 1, size_t(length), stderr);
}

void WriteStream(void* stream, const char* text, int length) {
    std::fwrite(text, 1, size_t(length), static_cast<std::FILE*>(stream));
}
} // namespace

void SetConsolePrintEnabled(bool enabled) {
    gConsoleEnabled.store(enabled, std::memory_order_relaxed);
}
bool IsConsolePrintEnabled() {
    return gConsoleEnabled.load(std::memory_order_relaxed);
}

void SetConsoleCapture(bool on) {
    gCapturing.store(on);
}

void ClearConsoleCapture() {
    std::lock_guard<std::mutex> lock(gCaptureLock);
    gCaptured.clear();
}

std::string ConsoleCaptured() {
    std::lock_guard<std::mutex> lock(gCaptureLock);
    return gCaptured;
}

void ConsolePrintf(const char* format, ...) {
    if (gCapturing.load()) {
        va_list args;
        va_start(args, format);
        std::lock_guard<std::mutex> lock(gCaptureLock);
        VFormatStringToWriter(Capture, nullptr, format, args);
        va_end(args);
        // Trims the oldest bytes after the append: 16000 held plus a 1000-byte message drops the
        // first 616.
        if (gCaptured.size() > kConsoleCaptureLimit)
            gCaptured.erase(0, gCaptured.size() - kConsoleCaptureLimit);
    }
    if (!IsConsolePrintEnabled()) return;
    // The capture pass used up its own argument list, so printing starts a fresh one.
    va_list args;
    va_start(args, format);
    VFormatStringToWriter(WriteConsoleAndDebugger, nullptr, format, args);
    va_end(args);
    std::fflush(stdout);
}

void FatalStop(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VFormatStringToWriter(WriteStream, stderr, format, args);
    va_end(args);
    std::fflush(stdout);
    std::fflush(stderr);
    // Skips exit handlers and static destructors, and flushes nothing itself, hence the explicit
    // flushes before it.
    _exit(3);
}
