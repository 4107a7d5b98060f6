#include "core/Console.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
std::atomic<bool> gConsoleEnabled{false};
}

void SetConsolePrintEnabled(bool enabled) { gConsoleEnabled.store(enabled, std::memory_order_relaxed); }
bool IsConsolePrintEnabled() { return gConsoleEnabled.load(std::memory_order_relaxed); }

void ConsolePrintf(const char* format, ...) {
    if (!IsConsolePrintEnabled()) return;
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fputs(text, stdout);
    std::fflush(stdout);
    std::fputs(text, stderr);
}

void FatalStop(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fputs(text, stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(3);
}
