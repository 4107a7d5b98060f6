// The whole program, wired by its own entry, on the headless backends and the
// sample data folder, with its frames paced as a display would pace them:
// between frames, once the render thread has finished the last one, no
// thread of the program may keep a processor busy.
#include "game/main/MainLoop.h"
#include "platform/sys/Process.h"
#include "render/device/RenderThread.h"
#include "tools/mkdata/SampleData.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

// The program's entry, built into this test under this name.
int TarmacProgramEntry(int argc, char** argv);

namespace {

constexpr int kWarmUpFrames = 30; // start-up work that trails the first frames
constexpr int kMeasuredFrames = 240;
constexpr auto kGap = std::chrono::microseconds(16667); // one 60 Hz refresh

// What the paced child measured over its gaps between frames.
struct Gaps {
    double cpuSeconds = 0.0;  // the whole process's processor time
    double wallSeconds = 0.0; // the time that passed
    int count = 0;
};

int gReport = -1; // the child's end of the pipe
Gaps gGaps;
int gPasses = 0;
int64_t gTicks = 0;

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Every look at the clock finds one 60 Hz step passed, as the fixed-step clock
// does, but only after a refresh's gap in real time: the last frame is first
// finished on the render thread, then the gap is measured.
int64_t PacedTicks() {
    if (gPasses++ > 0) {
        WaitForRenderThreadIdle();
        const bool measured = gPasses > kWarmUpFrames && gGaps.count < kMeasuredFrames;
        const double cpu = ProcessCpuSeconds();
        const auto wall = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kGap);
        if (measured) {
            gGaps.cpuSeconds += ProcessCpuSeconds() - cpu;
            gGaps.wallSeconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
            if (++gGaps.count == kMeasuredFrames) {
                [[maybe_unused]] const ssize_t n = write(gReport, &gGaps, sizeof gGaps);
            }
        }
    }
    gTicks += 1092267; // 1/60 s in 1/65536 ms
    return gTicks;
}
void NoSleep(uint32_t) {}
const LoopClock kPacedClock{PacedTicks, 65536000.0, NoSleep};

int OneCopy(const char*) {
    return 1; // copies of the game outside this test do not count
}

TEST(IdleProgram, NoThreadKeepsAProcessorBusyBetweenPacedFrames) {
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("tarmac-idle-" + std::to_string(getpid()))).string();
    std::string error;
    ASSERT_TRUE(SampleData::Write(folder, error)) << error;
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeEnds[0]);
        gReport = pipeEnds[1];
        setenv("TARMAC_BACKEND", "headless", 1);
        platform::sys::SetProcessCountOverride(&OneCopy);
        MainLoop::SetRunClock(&kPacedClock);
        const std::string frames = std::to_string(kWarmUpFrames + kMeasuredFrames + 2);
        char* argv[] = {const_cast<char*>("tarmac"),       const_cast<char*>("--data"),
                        const_cast<char*>(folder.c_str()), const_cast<char*>("--frames"),
                        const_cast<char*>(frames.c_str()), nullptr};
        TarmacProgramEntry(5, argv); // ends the process
        _exit(99);
    }
    close(pipeEnds[1]);
    Gaps gaps;
    const ssize_t got = read(pipeEnds[0], &gaps, sizeof gaps);
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(WIFEXITED(status)) << "the program ended with signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(got, ssize_t(sizeof gaps)) << "the program ended before its measured frames";
    ASSERT_EQ(gaps.count, kMeasuredFrames);
    // At most 5 % of one processor while the program waits for its next
    // frame. Under an emulator that figure is no verdict (the audio output's
    // mixing alone costs several times its native time there); a thread that
    // spins still shows as most of a processor.
    const double limit = std::getenv("TARMAC_EMULATED") != nullptr ? 0.5 : 0.05;
    EXPECT_LE(gaps.cpuSeconds, limit * gaps.wallSeconds)
        << gaps.cpuSeconds << " s of processor time in " << gaps.wallSeconds << " s between frames";
}

} // namespace
