// Speed of the quick race's frames as the program plays them: the whole
// program, wired by its own entry, on the headless backends and the sample
// data folder, through the shell by a key script into the sample circuit's
// race with three computer racers, the player holding the gas. A frame is
// the game thread's whole frame: the simulation, the racers' AI, the sound
// (the frame-locked output waits for the audio thread to mix what the frame
// plays), the front end and HUD, and the render hand-off with the render
// thread's frame build on the recording graphics device, which draws nothing
// (a GPU's own time is not in the figure). The frames go as fast as they can
// at the fixed 60 Hz step. Each run is a child process (the program runs
// once per process); its mean time per race frame is the figure.
//
// The program reads stored records (32-bit pointer slots): i386 only.
#define main TarmacProgramEntry
#include "game/program/ProgramEntry.cpp"
#undef main

#include "gameplay/GRaceStatus.h"
#include "platform/sys/Process.h"
#include "tools/mkdata/SampleData.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The shell's path into the hub's race (as the quick race's end-to-end run
// takes it): Enter on the splash, Enter on the hub; the race loads by frame
// 1010 and its racers go after the grid's three seconds. The measured frames
// begin once the racers are under way.
constexpr int kFirstMeasured = 1250;
constexpr int kMeasuredFrames = 600; // ten seconds of racing
constexpr const char* kKeys = "900 RETURN 5\n1000 RETURN 5\n1190 UP 1000\n";

struct Figures {
    double seconds = 0.0; // the measured frames' time
    double longest = 0.0; // the longest of them
    int frames = 0;
};

int gReport = -1;
int gPasses = 0;
int64_t gTicks = 0;
Figures gFigures;
std::chrono::steady_clock::time_point gLast;

// Each look at the loop's clock finds one 60 Hz step passed (the fixed
// step, as fast as the frames go); the time between two looks is a frame.
int64_t BenchTicks() {
    const auto now = std::chrono::steady_clock::now();
    const int pass = gPasses++;
    // The race must be running with its four racers, or the run reports
    // nothing.
    if (pass == kFirstMeasured) {
        const GRaceStatus* status = GRaceStatus::Get();
        if (GetGameFlowState() != kGameFlowState_Racing || status == nullptr ||
            status->GetRacerCount() != 4)
            gFigures.frames = kMeasuredFrames + 1;
    }
    if (pass > kFirstMeasured && gFigures.frames < kMeasuredFrames) {
        const double frame = std::chrono::duration<double>(now - gLast).count();
        gFigures.seconds += frame;
        gFigures.longest = std::max(gFigures.longest, frame);
        if (++gFigures.frames == kMeasuredFrames) {
            [[maybe_unused]] const ssize_t n = write(gReport, &gFigures, sizeof gFigures);
        }
    }
    gLast = now;
    gTicks += 1092267; // 1/60 s in 1/65536 ms
    return gTicks;
}
void NoSleep(uint32_t) {}
const LoopClock kBenchClock{BenchTicks, 65536000.0, NoSleep};

int OneCopy(const char*) {
    return 1; // other copies of the game on the machine do not count
}

// One run of the program in a child; false when it reported no figures.
bool RunRace(const std::string& folder, Figures& out) {
    int ends[2];
    if (pipe(ends) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        gReport = ends[1];
        setenv("TARMAC_BACKEND", "headless", 1);
        platform::sys::SetProcessCountOverride(&OneCopy);
        MainLoop::SetRunClock(&kBenchClock);
        const std::string frames = std::to_string(kFirstMeasured + kMeasuredFrames + 2);
        const std::string keys = folder + "/keys.txt";
        std::vector<std::string> args{"tarmac", "--data", folder + "/sample", "--frames", frames,
                                      "--keys", keys};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        TarmacProgramEntry(int(argv.size()) - 1, argv.data()); // ends the process
        _exit(99);
    }
    close(ends[1]);
    std::string report;
    char buffer[64];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, size_t(n));
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (report.size() != sizeof out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    std::memcpy(&out, report.data(), sizeof out);
    return true;
}

void BM_QuickRaceFrame(benchmark::State& state) {
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("tarmac-bench-race-" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(folder);
    std::string error;
    if (!SampleData::Write(folder + "/sample", error)) {
        state.SkipWithError(("the sample data folder: " + error).c_str());
        return;
    }
    std::ofstream(folder + "/keys.txt") << kKeys;
    double longest = 0.0, mean = 0.0;
    for (auto _ : state) {
        Figures f;
        if (!RunRace(folder, f)) {
            state.SkipWithError("the program ended before its measured frames");
            break;
        }
        mean = f.seconds / f.frames;
        state.SetIterationTime(mean);
        longest = std::max(longest, f.longest);
    }
    state.counters["longest_frame_ms"] = benchmark::Counter(longest * 1e3);
    // The share of a 60 Hz display's frame the mean frame takes.
    state.counters["share_of_60hz_frame"] = benchmark::Counter(mean * 60.0);
    std::filesystem::remove_all(folder);
}
// One program run per iteration: the figure is its mean frame.
BENCHMARK(BM_QuickRaceFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
