#pragma once
// The process and its surroundings: operating-system version, running
// processes, the user's rights, ending the process, message boxes.
#include <cstdint>

namespace platform::sys {

struct OsVersion {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t platform = 0;
    uint32_t suiteMask = 0;
    uint32_t productType = 0;
};
// Fills *out and returns true when the version is known. This system has no
// such query: it reports failure with every field 0, unless a test injected
// an answer.
bool QueryOsVersion(OsVersion* out);
void SetOsVersionOverride(const OsVersion* version);

// The number of running processes whose executable's file name equals
// exeName (compared exactly).
int CountProcessesByName(const char* exeName);
// The same scan over another /proc-like folder (each numeric entry's "exe"
// link is read).
int CountProcessesByNameIn(const char* procRoot, const char* exeName);
// Test hook: non-null replaces the count; null restores the scan.
void SetProcessCountOverride(int (*count)(const char* exeName));

// True when the user has administrator rights (effective user id 0).
bool IsAdministrator();
// Test hook: -1 restores the real answer, 0 or 1 forces one.
void SetAdministratorOverride(int answer);

// Flushes the standard streams and ends the process at once with exitCode,
// running no static destructors or exit handlers.
[[noreturn]] void EndProcess(int exitCode);

// A message box with one OK button and no owner. This system writes it as
// one line on standard error ("title: text").
void ShowMessageBox(const char* title, const char* text);

} // namespace platform::sys
