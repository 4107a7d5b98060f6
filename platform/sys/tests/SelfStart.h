#pragma once
// Whether this test program can start itself again. Death tests in the
// "threadsafe" style run the child as a fresh start of the program; where the
// kernel cannot run 32-bit programs (they run under qemu-i386) that start
// fails, and such checks are left out with a message instead.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::sys::testing {

inline bool CanStartItselfAgain() {
    static const bool can = [] {
        const pid_t pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            char arg0[] = "/proc/self/exe";
            char arg1[] = "--gtest_list_tests";
            char arg2[] = "--gtest_filter=-*";
            char* argv[] = {arg0, arg1, arg2, nullptr};
            execv(arg0, argv);
            _exit(127);
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0)
            if (errno != EINTR) return false;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return can;
}

// Whether a check that needs a fresh start of the program can run here; when
// it cannot, the test's output says that this check is left out (the rest of
// the test still runs).
inline bool FreshProcessAvailable() {
    if (CanStartItselfAgain()) return true;
    std::printf("note: this kernel cannot start the test program again (32-bit programs run under an "
                "emulator here): the check in a fresh process is left out\n");
    return false;
}

} // namespace platform::sys::testing
