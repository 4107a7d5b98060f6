#include "core/Console.h"

#include "core/Format.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
std::atomic<bool> gConsoleEnabled{false};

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

void ConsolePrintf(const char* format, ...) {
    if (!IsConsolePrintEnabled()) return;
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
    _exit(3);
}
