// Speed of the quick race's frames as the program plays them: the whole
// program, wired by its own entry, on the headless backends and the sample
// data folder. A frame is the game thread's whole frame: the simulation, the
// racers' AI, the sound (the frame-locked output waits for the audio thread
// to mix what the frame plays), the front end and HUD, and the render
// hand-off with the render thread's frame build on the recording graphics
// device, which draws nothing (a GPU's own time is not in the figure). The
// frames go as fast as they can at the fixed 60 Hz step. Each run is a child
// process (the program runs once per process); its mean time per race frame
// is the figure. A frame's time is the processor time the child's threads
// took in it (all of them on one core, as bench.sh pins the program): the
// wall time on a quiet machine, and on a busy one without the time other
// programs take from the core.
//
// BM_QuickRaceFrame is the sample race as a player meets it: through the
// shell by the quick race's own key script (the one its end-to-end run
// plays, so the benchmark follows the shell's screens as they change) into
// the hub's race on the sample circuit with its three computer racers, the
// player driving the race line. BM_FrameCostPerRacer boots straight into
// the sample track (--race) twice per repetition, alone and with the three
// computer racers the boot options allow, the player's car standing on the
// grid, and reports what each computer racer adds to the frame.
//
// The program reads stored records (32-bit pointer slots): i386 only.
#define main TarmacProgramEntry
#include "game/program/ProgramEntry.cpp"
#undef main

#include "anim/cinematics/NISActivity.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/main/StartupOptions.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "platform/sys/Process.h"
#include "tools/mkdata/QuickRaceSample.h"
#include "tools/mkdata/SampleData.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The race's frames are measured from this long after every racer is in the
// racing state (the countdown over): in the quick race the player's drive
// starts 9 s after the countdown, once the computer racers are away.
constexpr int kSettleFrames = 600;
constexpr int kMeasuredFrames = 600; // ten seconds of racing
// A run whose race has not started by then reports why.
constexpr int kLastFrame = 6000;

// What a child run sends back.
struct Figures {
    enum Status : int32_t { kMeasured = 1, kNoRace = 2, kWrongField = 3 };
    int32_t status = kNoRace;
    int32_t racers = 0;    // racers of the race when it started (or at the end)
    int32_t flowState = 0; // the game flow's state at the end of a run without its race
    int32_t frames = 0;
    double seconds = 0.0; // the measured frames' time
    double longest = 0.0; // the longest of them
};

// The child's run.
int gReport = -1;
int gOpponents = -1; // the boot options' computer racers (-1: the quick race through the shell)
int gPasses = 0;
int gRacingFrom = -1;
int64_t gTicks = 0;
Figures gFigures;
double gLast = 0.0;

// Seconds of processor time the process's threads have taken.
double ProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void SendAndEnd() {
    [[maybe_unused]] const ssize_t n = write(gReport, &gFigures, sizeof gFigures);
    _exit(0);
}

// The race started: every racer of the field in the racing state.
bool Racing(const GRaceStatus* status, int racers) {
    if (GetGameFlowState() != kGameFlowState_Racing || status == nullptr || status->GetRacerCount() != racers)
        return false;
    for (int i = 0; i < racers; ++i)
        if (status->Slot(i).state != kRacerStateRacing) return false;
    return true;
}

// Each look at the loop's clock finds one 60 Hz step passed (the fixed
// step, as fast as the frames go); the time between two looks is a frame.
int64_t BenchTicks() {
    const double now = ProcessSeconds();
    const int pass = gPasses++;
    if (pass == 0 && gOpponents >= 0) TheBootToRace.opponentCount = gOpponents;
    // The race booted into plays its intro, whose matchup waits for the
    // player: it is left at once, as the front end does when its screen is
    // accepted (the quick race's own keys leave it in the shell's race).
    if (gOpponents >= 0)
        if (NIS::NISActivity* nis = NIS::NISActivity::Current(); nis != nullptr && nis->IsInMatchup()) {
            Hermes::Message exit(Hermes::Kinds::kMNotifyExitMatchup, 16);
            exit.Post(Hermes::Ports::kGameplay);
        }
    const int racers = 1 + (gOpponents >= 0 ? gOpponents : SampleData::kQuickRaceOpponents);
    const GRaceStatus* status = GRaceStatus::Get();
    if (gRacingFrom < 0 && Racing(status, racers)) gRacingFrom = pass;
    if (gRacingFrom >= 0 && pass > gRacingFrom + kSettleFrames) {
        // Every frame measured is a frame of the whole field racing.
        if (!Racing(status, racers)) {
            gFigures.status = Figures::kWrongField;
            gFigures.racers = status != nullptr ? status->GetRacerCount() : 0;
            SendAndEnd();
        }
        const double frame = now - gLast;
        gFigures.seconds += frame;
        gFigures.longest = std::max(gFigures.longest, frame);
        if (++gFigures.frames == kMeasuredFrames) {
            gFigures.status = Figures::kMeasured;
            gFigures.racers = racers;
            SendAndEnd();
        }
    }
    if (pass == kLastFrame) {
        gFigures.racers = status != nullptr ? status->GetRacerCount() : 0;
        gFigures.flowState = GetGameFlowState();
        SendAndEnd();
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

// The sample data folder, written once per benchmark program.
const std::string& SampleFolder(std::string& error) {
    static const std::string folder = [&error] {
        const std::string f =
            (std::filesystem::temp_directory_path() / ("tarmac-bench-race-" + std::to_string(getpid())))
                .string();
        std::filesystem::remove_all(f);
        if (!SampleData::Write(f + "/sample", error)) return std::string();
        static const pid_t owner = getpid();
        std::atexit([] {
            // A child that ends the program the ordinary way runs this too.
            std::string ignored;
            if (getpid() == owner) std::filesystem::remove_all(SampleFolder(ignored));
        });
        return f;
    }();
    return folder;
}

// One run of the program in a child: the quick race through the shell
// (opponents < 0) or a race booted into with that many computer racers.
// An empty string when it measured its frames, else what went wrong.
std::string RunRace(const std::string& folder, int opponents, Figures& out) {
    int ends[2];
    if (pipe(ends) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        gReport = ends[1];
        gOpponents = opponents;
        setenv("TARMAC_BACKEND", "headless", 1);
        platform::sys::SetProcessCountOverride(&OneCopy);
        MainLoop::SetRunClock(&kBenchClock);
        std::vector<std::string> args{"tarmac", "--data", folder + "/sample", "--frames",
                                      std::to_string(kLastFrame + 10)};
        if (opponents < 0) {
            args.insert(args.end(), {"--keys", TM_QUICK_RACE_KEYS});
        } else {
            args.insert(args.end(), {"--race", "SAMPLE"});
        }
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
    if (report.size() != sizeof out)
        return "the program ended (status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
               ") before its race";
    std::memcpy(&out, report.data(), sizeof out);
    const int expected = 1 + (opponents >= 0 ? opponents : SampleData::kQuickRaceOpponents);
    if (out.status == Figures::kNoRace)
        return "no race with " + std::to_string(expected) + " racers by frame " + std::to_string(kLastFrame) +
               " (racers " + std::to_string(out.racers) + ", game flow state " +
               std::to_string(out.flowState) + ")";
    if (out.status == Figures::kWrongField)
        return "the race's field changed while it was measured (racers " + std::to_string(out.racers) + ")";
    return "";
}

bool Folder(benchmark::State& state, std::string& folder) {
    std::string error;
    folder = SampleFolder(error);
    if (!folder.empty()) return true;
    state.SkipWithError(("the sample data folder: " + error).c_str());
    return false;
}

void BM_QuickRaceFrame(benchmark::State& state) {
    std::string folder;
    if (!Folder(state, folder)) return;
    double longest = 0.0, mean = 0.0;
    for (auto _ : state) {
        Figures f;
        if (const std::string why = RunRace(folder, -1, f); !why.empty()) {
            state.SkipWithError(why.c_str());
            return;
        }
        mean = f.seconds / f.frames;
        state.SetIterationTime(mean);
        longest = std::max(longest, f.longest);
    }
    state.counters["longest_frame_ms"] = benchmark::Counter(longest * 1e3);
    // The share of a 60 Hz display's frame the mean frame takes.
    state.counters["share_of_60hz_frame"] = benchmark::Counter(mean * 60.0);
}
// One program run per iteration: the figure is its mean frame.
BENCHMARK(BM_QuickRaceFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The frame alone and with every grid place taken, run back to back three
// times over; each is the least of its three (what other programs add to a
// run only ever lengthens it), and the iteration's time is the frame with
// the computer racers.
void BM_FrameCostPerRacer(benchmark::State& state) {
    std::string folder;
    if (!Folder(state, folder)) return;
    constexpr int kPairs = 3;
    double alone = 0.0, full = 0.0;
    for (auto _ : state) {
        alone = full = 1e9;
        for (int pair = 0; pair < kPairs; ++pair) {
            Figures a, f;
            for (const auto& [opponents, figures] :
                 {std::pair{0, &a}, std::pair{SampleData::kQuickRaceOpponents, &f}}) {
                if (const std::string why = RunRace(folder, opponents, *figures); !why.empty()) {
                    state.SkipWithError(why.c_str());
                    return;
                }
            }
            alone = std::min(alone, a.seconds / a.frames);
            full = std::min(full, f.seconds / f.frames);
        }
        state.SetIterationTime(full);
    }
    state.counters["alone_ms"] = benchmark::Counter(alone * 1e3);
    state.counters["us_per_racer"] =
        benchmark::Counter((full - alone) / SampleData::kQuickRaceOpponents * 1e6);
}
BENCHMARK(BM_FrameCostPerRacer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
