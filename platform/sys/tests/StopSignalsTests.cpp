#include "platform/sys/StopSignals.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int gPipe = -1;
void Announce() {
    const char byte = 'w';
    (void)!write(gPipe, &byte, 1);
}

// Whether a byte comes down the pipe within the time given.
bool Announced(int fd, int ms = 2000) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return false;
    char byte = 0;
    return read(fd, &byte, 1) == 1 && byte == 'w';
}

// In a child process (the watch blocks the signals in the thread that starts
// it, and takes them for the whole process): the listener hears the first
// stop signal on the watch's thread, and a listener set after one has come
// is called at once. The child reports by its exit status.
int ChildRun() {
    int fds[2];
    if (pipe(fds) != 0) return 10;
    gPipe = fds[1];
    if (!platform::sys::StartStopSignalWatch()) return 11;
    platform::sys::SetStopSignalListener(&Announce);
    if (Announced(fds[0], 100)) return 12; // nothing before a signal
    kill(getpid(), SIGTERM);
    if (!Announced(fds[0])) return 13;
    if (platform::sys::StopSignalReceived() != SIGTERM) return 14;
    kill(getpid(), SIGINT); // a later signal changes nothing and calls nobody
    if (Announced(fds[0], 100)) return 15;
    platform::sys::SetStopSignalListener(nullptr);
    platform::sys::SetStopSignalListener(&Announce); // one has come: at once
    if (!Announced(fds[0])) return 16;
    return 0;
}

} // namespace

TEST(StopSignals, TheListenerHearsTheFirstSignalOnlyAndALateListenerAtOnce) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(ChildRun());
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by a signal: " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "step that failed (see the test)";
}

// A write into a pipe nobody reads any more fails with EPIPE and the
// program goes on (by default SIGPIPE would end it).
TEST(StopSignals, AWriteToAClosedConnectionFailsInsteadOfEndingTheProgram) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fds[2];
        if (pipe(fds) != 0) _exit(10);
        close(fds[0]);
        platform::sys::IgnoreBrokenPipes();
        const char byte = 'x';
        const bool failed = write(fds[1], &byte, 1) == -1 && errno == EPIPE;
        _exit(failed ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by a signal: " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
