/*
 * Drives a frame by walking the FrameStep values in order and passing one shared context through
 * them. The game clock step fills in the step count and times, which the simulation step and the
 * installed hooks then read, so it has to come first. A synchronous load uses a shorter list of
 * the same steps, with the context marked as a loading frame. Running totals of frames, steps and
 * simulated time are kept beside the context.
 */
#include "game/main/Frame.h"

#include "attrib/Database.h"
#include "files/CoreTimers.h"
#include "files/ResourceFile.h"
#include "game/events/EventSys.h"
#include "game/flow/GameFlowManager.h"
#include "game/flow/Pause.h"
#include "game/main/GameClock.h"
#include "game/main/RunSummary.h"
#include "game/recorder/Joylog.h"
#include "game/sim/SimClock.h"
#include "game/sim/SimSystem.h"

namespace {

constexpr int kStepCount = int(FrameStep::Count);

// Looked up by step number, so the order must match the FrameStep enum; a name out of place would
// mislabel the steps after it.
const char* const kNames[kStepCount] = {
    "GameClock",          "CoreTimers",    "Input",
    "Simulation",         "AttribService", "GameFlow",
    "TimedHandlers",      "Online",        "WorldRenderService",
    "WorldAndCinematics", "WorldEvents",   "FrontEnd",
    "GeneralEvents",      "Audio",         "ResourceLoading",
    "TrackStreamer",      "RenderHandOff", "ApplyPendingPauses",
    "RecorderSync",       "DeviceCheck",   "ReleaseTextures",
};

FrameHook gHooks[kStepCount] = {};
FrameContext gFrame;
uint32_t gFrameCount = 0;
uint32_t gStepsRun = 0;
double gSecondsStepped = 0.0;

// Divides by 1000 x 65536: a frame of 16 ms arrives as 1048576 and gives 0.016. This is the raw
// frame time, not the quantised one in frameSeconds.
float RealSeconds(const FrameContext& frame) {
    return float(double(frame.frameTimeMs16) / 65536000.0);
}

// The work this library does itself in a step, before the slot's function.
void RunOwnWork(FrameStep step, FrameContext& frame) {
    switch (step) {
    case FrameStep::GameClock: {
        GameClock& clock = TheGameClock();
        // A held (paused) simulation runs no steps: the race stands still.
        frame.steps = clock.Update(frame.frameTimeMs16, !frame.loadingFrame && !Sim::IsGamePaused());
        frame.frameSeconds = clock.FrameSeconds();
        frame.stepSeconds = GameClock::StepSeconds();
        gStepsRun += uint32_t(frame.steps);
        // Counts time by steps run, not by the frame's length: 3 steps of 1/60 s add 0.05 s.
        gSecondsStepped += double(frame.steps) * double(frame.stepSeconds);
        UpdateRealTimeCounters(RealSeconds(frame));
        break;
    }
    case FrameStep::CoreTimers:
        RunCoreTimers();
        break;
    case FrameStep::Simulation:
        // The frame-begin event goes to the simulation queue, which is pumped:
        // the ticks, their task events and the frame-end events run now.
        Sim::RunFrame(unsigned(frame.steps), frame.stepSeconds, RealSeconds(frame));
        // Comes after Sim::RunFrame so that the counters are updated once this frame's ticks have
        // run.
        UpdateSimTimeCounters();
        break;
    case FrameStep::GeneralEvents:
        EventSys::PumpGeneralQueue();
        break;
    case FrameStep::AttribService:
        Attrib::Database::Get().CollectGarbage();
        break;
    case FrameStep::GameFlow:
        TheGameFlowManager().Service();
        break;
    case FrameStep::ResourceLoading:
        ServiceResourceLoading();
        break;
    case FrameStep::ApplyPendingPauses:
        ApplyPendingPauses();
        break;
    case FrameStep::RecorderSync:
        Joylog::CheckFrameSync();
        break;
    default:
        break;
    }
}

void RunStep(FrameStep step, FrameContext& frame) {
    RunOwnWork(step, frame);
    // Only the installed hand-off function is skipped; the other steps and their hooks still run.
    if (step == FrameStep::RenderHandOff && GameClock::FastSimulation && !GameClock::KeepDrawing)
        return; // frames are skipped while fast-simulating
    if (FrameHook hook = gHooks[int(step)]) hook(frame);
}

} // namespace

const char* FrameStepName(FrameStep step) {
    const int i = int(step);
    return i >= 0 && i < kStepCount ? kNames[i] : "?";
}

FrameHook SetFrameHook(FrameStep step, FrameHook hook) {
    const int i = int(step);
    // Null is also the answer for a slot that was empty, so it does not tell a bad step from a
    // free one.
    if (i < 0 || i >= kStepCount) return nullptr;
    FrameHook old = gHooks[i];
    gHooks[i] = hook;
    return old;
}

void ClearFrameHooks() {
    for (FrameHook& h : gHooks)
        h = nullptr;
}

void RunFrame(uint32_t frameTimeMs16) {
    MarkFirstFrame();
    // Starts from a blank context so that no step count or time from the previous frame is seen
    // before the clock step writes new ones.
    gFrame = FrameContext{};
    gFrame.frameTimeMs16 = frameTimeMs16;
    for (int i = 0; i < kStepCount; ++i)
        RunStep(FrameStep(i), gFrame);
    // Counted after the last step, so hooks in the very first frame still read 0. Cut-down frames
    // are not counted.
    ++gFrameCount;
}

void RunCutDownFrame(uint32_t frameTimeMs16) {
    static constexpr FrameStep kLoadingSteps[] = {
        FrameStep::GameClock,     FrameStep::ResourceLoading, FrameStep::Input,         FrameStep::FrontEnd,
        FrameStep::TrackStreamer, FrameStep::Audio,           FrameStep::RenderHandOff,
    };
    gFrame = FrameContext{};
    gFrame.frameTimeMs16 = frameTimeMs16;
    // Must be set before the steps run: the clock step reads it and then lets no simulation steps
    // accrue.
    gFrame.loadingFrame = true;
    for (FrameStep s : kLoadingSteps)
        RunStep(s, gFrame);
}

const FrameContext& CurrentFrame() {
    // Refers to the live context, which the next full or cut-down frame overwrites; copy what has
    // to last longer.
    return gFrame;
}

uint32_t FrameCount() {
    return gFrameCount;
}

uint32_t SimulationStepsRun() {
    return gStepsRun;
}

double SimulatedSecondsRun() {
    return gSecondsStepped;
}
