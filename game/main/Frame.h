#pragma once
// One frame of the game thread, as an ordered table of named steps. Steps
// this library owns run their own work; every step is also a slot where the
// library that owns the work installs a function at start-up (input, audio,
// front end, renderer, world, online, ...). A slot with nothing installed
// does nothing.
#include <cstdint>

enum class FrameStep : int {
    GameClock,          // frame time quantised, recorded or replayed; steps counted (online clock first)
    CoreTimers,         // the core package's due timer callbacks
    Input,              // devices polled, actions queued
    Simulation,         // the 1/60 s steps: frame-begin event posted to the simulation queue and pumped
    AttribService,      // attribute-database service
    GameFlow,           // the game-flow manager
    TimedHandlers,      // timed handler lists
    Online,             // the online update
    WorldRenderService, // the world's render service (after the online update)
    WorldAndCinematics, // world and cinematic service
    WorldEvents,        // the world's event dispatch
    FrontEnd,           // front-end tick through the root screen manager
    GeneralEvents,      // the general event queue pumped
    Audio,              // audio update with the frame time
    ResourceLoading,    // deferred callbacks and resource-file completions
    TrackStreamer,      // track-streamer service and its loading screen
    RenderHandOff,      // the frame handed to the render thread (unless frames are skipped)
    ApplyPendingPauses, // pause requests made this frame take effect
    RecorderSync,       // the recorder's frame synchronisation check
    DeviceCheck,        // device-lost check and device reset
    ReleaseTextures,    // textures released this frame
    Count
};

// What a frame step is told.
struct FrameContext {
    uint32_t frameTimeMs16 = 0; // the frame's time, ms in 16.16 fixed point (at most 32,000 ms)
    float frameSeconds = 0.0f;  // the quantised frame time in seconds
    int steps = 0;              // simulation steps this frame
    float stepSeconds = 0.0f;   // simulated time per step
    bool loadingFrame = false;  // the cut-down frame of a synchronous load
};

using FrameHook = void (*)(const FrameContext& frame);

// The step's name, for diagnostics and tests.
const char* FrameStepName(FrameStep step);
// Installs (or with null removes) the function of a slot; returns the one it
// replaces.
FrameHook SetFrameHook(FrameStep step, FrameHook hook);
void ClearFrameHooks();

// Runs one full frame of frameTimeMs16 in table order.
void RunFrame(uint32_t frameTimeMs16);
// Runs the cut-down frame of a synchronous load: game clock, resource
// loading, input, front end, track streamer, audio and render hand-off.
void RunCutDownFrame(uint32_t frameTimeMs16);

// The frame being run (or the last one run).
const FrameContext& CurrentFrame();
// Frames run since start-up.
uint32_t FrameCount();
// Simulation steps the frames have run since start-up, and the simulated
// time they stand for (seconds).
uint32_t SimulationStepsRun();
double SimulatedSecondsRun();
