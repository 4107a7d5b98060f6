#pragma once
// The process and its surroundings: operating-system version, running
// processes, the user's rights, ending the process, message boxes.
#include <cstdint>
#include <string>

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

// The running copies of the program exeName that share one settings file:
// the copies of this user whose settings are that file, which is what two
// windows of one person would both write. Each copy holds a mark beside the
// file ("<file>.<exeName>-<user id>.running", locked for as long as the
// process lives, so a copy that ends or crashes lets go of it at once);
// asking takes this process's mark when it is free. 1: this copy alone
// (also without a settings file, or when the mark cannot be made: nothing
// then tells of another copy); 2: another copy holds the mark.
int CountRunningCopies(const char* exeName, const std::string& settingsFile);
// Lets go of this process's mark (it goes with the process anyway).
void ReleaseRunningCopyMark();
// Test hook: non-null replaces the count; null restores the mark.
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
