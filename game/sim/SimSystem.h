#pragma once
// The simulation system: exists from Sim::Init to Sim::Shutdown and steps the
// simulation at 60 Hz on the game thread.
//
// One frame of simulation (Sim::RunFrame, called by the frame loop after it
// has worked out the frame's steps from its game clock):
//   ESimFrameBegin   (simulation queue) with a real frame time above 0, runs
//                    the cinematic camera tick and the cinematic mover update
//                    with it; posts EAnimUpdate and the first tick;
//   ESimTick         one per step: runs the collectors (activities, models,
//                    entities, then any other), opens a scheduler tick,
//                    advances the simulation time by the step and posts the
//                    task events of lists 0..17, then the next tick or, after
//                    the last, the frame-end event;
//   ESimTask         runs the tasks of one list; the general event queue is
//                    drained after every task, so what a task posts is
//                    handled before the next task runs;
//   ESimFrameEnd     posts EWorldUpdate and ESoundUpdate (with the frame's
//                    simulation time), ERenderUpdate, ECameraUpdate and
//                    ECrowdUpdate (with the real frame time).
// A frame of zero steps (a held simulation, or less than a step of time)
// runs one tick of step 0 that only runs the collectors: the tasks keep their
// cadence. The ticks are chained (each posts the next after its task events)
// so that every tick's tasks run before the next tick advances the time.
//
// The work of higher parts of the game (world triggers, rigid-body passes,
// drafting, cameras, sound, crowd, cinematics) is reached through hooks those
// parts install at start-up; a hook not installed does nothing.
#include "core/Hash.h"
#include "game/sim/SimObject.h"

#include <cstdint>

class SimRandom;
struct Vector3;

namespace Sim {

constexpr float kStepTime = 1.0f / 60.0f;
// Task lists of the simulation's own tasks.
constexpr unsigned kWorldTaskList = 0;  // trigger scan, object trackers, drafters, targets
constexpr unsigned kBodyTaskList = 1;   // simple-body pass, then the collision pass
constexpr unsigned kPlayerTaskList = 12; // input of the players
constexpr unsigned kModelTaskList = 15;  // model updates

enum State : int {
    STATE_NONE = 0,
    STATE_LOADING = 1,
    STATE_RUNNING = 3,
    STATE_HELD = 4,
};

enum Hook : int {
    // Frame begin (real frame time).
    HOOK_CINEMATIC_CAMERA_TICK,
    HOOK_CINEMATIC_MOVER_UPDATE,
    // EAnimUpdate (real frame time): world animation, then props.
    HOOK_WORLD_ANIMATION,
    HOOK_PROP_ANIMATION,
    // The simulation's own tasks (step time).
    HOOK_TRIGGER_UPDATE,
    HOOK_OBJECT_TRACKERS,
    HOOK_DRAFTERS,
    HOOK_TARGETS,
    HOOK_SIMPLE_BODY_PASS,
    HOOK_COLLISION_PASS, // runs with IsCollisionPassRunning() true
    // Frame end.
    HOOK_WORLD_UPDATE,  // the frame's simulation time
    HOOK_SOUND_UPDATE,  // the frame's simulation time
    HOOK_RENDER_UPDATE, // real frame time
    HOOK_CAMERA_AI,     // real frame time, then
    HOOK_CAMERA_MOVERS, // real frame time
    HOOK_CROWD_UPDATE,  // real frame time
    NUM_HOOKS,
};
using HookFunction = void (*)(float seconds);
// Installs (or with null removes) a hook.
void SetHook(Hook hook, HookFunction function);

// A service started with the simulation and stopped at its end, registered by
// a static initialiser under a name ("World", "WRoadNetwork", "CameraAI").
class Service {
public:
    using Function = void (*)();
    Service(const char* name, Function start, Function stop);
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    static const Service* GetHead() { return sHead; }
    static const Service* Find(UCrc32 key);
    UCrc32 GetKey() const { return mKey; }
    const char* GetName() const { return mName; }
    Function GetStart() const { return mStart; }
    Function GetStop() const { return mStop; }
    const Service* GetNext() const { return mNext; }

private:
    UCrc32 mKey;
    const char* mName;
    Function mStart;
    Function mStop;
    const Service* mNext;
    static constinit inline const Service* sHead = nullptr;
};

// Builds the simulation system (state loading): resets the simulation's
// random generator, starts the services (the `numServices` ones named by
// key, or every registered service when `serviceKeys` is null), schedules the
// simulation's own tasks and, for a non-zero game key ("QuickGame",
// "CareerGame", "FESimActivity"), creates the game activity by name. False,
// leaving no simulation, when one exists already or the game activity could
// not be created.
bool Init(UCrc32 gameKey, const Param& param, const uint32_t* serviceKeys = nullptr, unsigned numServices = 0);
// Ends the simulation: releases the game activity, deletes every released
// object, unschedules the simulation's tasks, stops the started services in
// reverse order and resets the random generator. Nothing without a simulation.
void Shutdown();

bool Exists();
State GetState();
// Loading done: the simulation runs (state 3). False without a simulation.
bool Start();
// Holds (state 4) or releases (state 3) a running simulation.
bool Hold(bool held);
// True while the simulation is held and the game is not an online game
// (online games never pause).
bool IsGamePaused();
// The query that tells an online game; installed by the game's flow.
void SetOnlineGameQuery(bool (*query)());

// The paused byte; input queues are enabled only while a simulation exists
// and it is 0.
void SetPaused(bool paused);
bool IsPaused();
bool IsInputEnabled();
// The time added to the players' input clock, one step per tick.
float GetInputClock();

// The game activity made by Init, or null.
UCOM::Object* GetGameActivity();

// True while the collision pass hook runs.
bool IsCollisionPassRunning();

// The simulation's random generator: the input library installs its single
// instance with the function that resets it; Init and Shutdown reset it.
void InstallRandom(SimRandom* random, void (*reset)(SimRandom*));
SimRandom* GetRandom();

// Points world streaming at a position (blocking until loaded when asked);
// the world installs the function.
void SetStreamWorldAroundHook(void (*hook)(const Vector3& position, bool wait));
void StreamWorldAround(const Vector3& position, bool wait);

// The entry point of the frame loop: runs `steps` ticks of `stepTime`
// seconds, or one tick of step 0 when `steps` is 0 (see above), then the
// frame-end events, by posting ESimFrameBegin to the simulation queue and
// pumping it. `realFrameTime` is the frame's real time in seconds. Nothing
// without a simulation.
void RunFrame(unsigned steps, float stepTime, float realFrameTime);

} // namespace Sim
