/*
 * Builds, runs and takes down the one simulation. Init starts the services, schedules the built-in
 * tasks and creates the game activity; Shutdown undoes these in reverse order. RunFrame posts a
 * begin event and pumps the simulation queue, and the events post what follows them: animation,
 * the ticks with their task lists, then the closing updates. Other code takes part through hooks,
 * and an unset hook is skipped.
 */
#include "game/sim/SimSystem.h"

#include "core/Console.h"
#include "core/FixedVector.h"
#include "game/events/EventSys.h"
#include "game/sim/Activity.h"
#include "game/sim/GarbageNode.h"
#include "game/sim/Model.h"
#include "game/sim/Player.h"
#include "game/sim/Scheduler.h"
#include "game/sim/SimClock.h"
#include "game/sim/SimEvents.h"

namespace Sim {
namespace {

// Bounds both the start order and the started list, so whatever fits the first in Init also fits
// the second.
constexpr unsigned kMaxServices = 32;

HookFunction sHooks[NUM_HOOKS] = {};
SimRandom* sRandom = nullptr;
void (*sResetRandom)(SimRandom*) = nullptr;
bool (*sOnlineGameQuery)() = nullptr;
void (*sStreamWorldAround)(const Vector3&, bool) = nullptr;

void RunHook(Hook hook, float seconds) {
    if (sHooks[hook] != nullptr) sHooks[hook](seconds);
}

// Run by both Init and Shutdown; does nothing until InstallRandom has supplied both pointers.
void ResetRandom() {
    if (sRandom != nullptr && sResetRandom != nullptr) sResetRandom(sRandom);
}

// The simulation's own tasks.
class SystemTasks : public ITaskable {
public:
    // One object serves four scheduled tasks and tells them apart by comparing the handle with
    // those stored below.
    void OnTask(HSIMTASK task, float dt) override;
    HSIMTASK world = nullptr;
    HSIMTASK bodies = nullptr;
    HSIMTASK players = nullptr;
    HSIMTASK models = nullptr;
};

// Lives from Init to Shutdown; a null sSystem is how the functions here know that there is no
// simulation.
struct System {
    State state = STATE_NONE;
    bool paused = false;
    bool collisionPass = false;
    float inputClock = 0.0f;
    SystemTasks tasks;
    IActivity* game = nullptr;
    UTL::FixedVector<const Service*, kMaxServices> started;
};

System* sSystem = nullptr;

void SystemTasks::OnTask(HSIMTASK task, float dt) {
    if (sSystem == nullptr) return;
    if (task == world) {
        RunHook(HOOK_TRIGGER_UPDATE, dt);
        RunHook(HOOK_OBJECT_TRACKERS, dt);
        RunHook(HOOK_DRAFTERS, dt);
        RunHook(HOOK_TARGETS, dt);
    } else if (task == bodies) {
        RunHook(HOOK_SIMPLE_BODY_PASS, dt);
        // Raised around this one hook, so IsCollisionPassRunning is true just for code that runs
        // inside it.
        sSystem->collisionPass = true;
        RunHook(HOOK_COLLISION_PASS, dt);
        sSystem->collisionPass = false;
    } else if (task == players) {
        // Advanced before the players fetch, so input read in this tick sees the new clock value.
        sSystem->inputClock += dt;
        for (unsigned i = 0; i < IInputPlayer::Listable::Count(); ++i)
            if (IInputPlayer* p = IInputPlayer::Listable::Get(i)) p->FetchInput();
    } else if (task == models) {
        Model::UpdateAll(dt);
    }
}

void DrainGeneralQueue() {
    EventSys::PumpGeneralQueue();
}

// Builds the event in the simulation queue, or when the queue has no room
// runs it at once, so that no step loses its work.
template <class E, class... Args> void PostSim(Args... args) {
    if (EventSys::Post<E>(EventSys::kSimulationQueue, args...) != nullptr) return;
    ConsolePrintf("Sim: the simulation queue is full, an event runs at once\n");
    E event(args...);
    event.Process();
}

} // namespace

void SetHook(Hook hook, HookFunction function) {
    if (hook >= 0 && hook < NUM_HOOKS) sHooks[hook] = function;
}

Service::Service(const char* name, Function start, Function stop)
    : mKey(name), mName(name), mStart(start), mStop(stop), mNext(sHead) {
    // The old head was saved in mNext first, so the list runs from newest to oldest, and Find
    // returns the newest of two services with equal keys.
    sHead = this;
}

const Service* Service::Find(UCrc32 key) {
    for (const Service* s = sHead; s != nullptr; s = s->mNext)
        if (s->mKey == key) return s;
    return nullptr;
}

bool Init(UCrc32 gameKey, const Param& param, const uint32_t* serviceKeys, unsigned numServices) {
    if (sSystem != nullptr) {
        ConsolePrintf("Sim::Init: a simulation exists already\n");
        return false;
    }
    sSystem = new System;
    sSystem->state = STATE_LOADING;
    sSystem->inputClock = 0.0f;
    SetTimeScale(1.0f);
    ResetRandom();

    // Registrations are listed last first; start them in registration order.
    UTL::FixedVector<const Service*, kMaxServices> order;
    // Inserting at the front turns the list round: C, B, A becomes A, B, C. A null key array
    // selects every service, while a non-null one with a count of 0 selects none.
    for (const Service* s = Service::GetHead(); s != nullptr; s = s->GetNext()) {
        bool wanted = serviceKeys == nullptr;
        for (unsigned i = 0; !wanted && i < numServices; ++i)
            wanted = s->GetKey() == UCrc32(serviceKeys[i]);
        if (wanted && !order.Insert(0, s)) ConsolePrintf("Sim::Init: too many services, %s left out\n", s->GetName());
    }
    for (const Service* s : order) {
        if (s->GetStart() != nullptr) s->GetStart()();
        // Recorded even without a start function, so that its stop function still runs at
        // shutdown.
        sSystem->started.PushBack(s);
    }

    SystemTasks& t = sSystem->tasks;
    // Scheduled after the services start and before the game exists, so within a shared list these
    // run behind the services' tasks and ahead of the game's.
    t.world = ScheduleTask(&t, kWorldTaskList, 1.0f);
    t.bodies = ScheduleTask(&t, kBodyTaskList, 1.0f);
    t.players = ScheduleTask(&t, kPlayerTaskList, 1.0f);
    t.models = ScheduleTask(&t, kModelTaskList, 1.0f, 0.0f, TASK_MODE_ELAPSED);

    // A null key gives a simulation without a game activity, which counts as success.
    if (!gameKey.IsNull()) {
        sSystem->game = Activity::Create(gameKey, param);
        if (sSystem->game == nullptr) {
            ConsolePrintf("Sim::Init: no game activity under 0x%08X\n", gameKey.GetValue());
            // Stops the services and tasks begun above, so a failed Init leaves no simulation
            // behind.
            Shutdown();
            return false;
        }
    }
    return true;
}

void Shutdown() {
    if (sSystem == nullptr) return;
    if (sSystem->game != nullptr) {
        sSystem->game->Release();
        sSystem->game = nullptr;
    }
    // Done while sSystem and the services are still up, since code run from here may call on them.
    FlushDeferredReleases();
    SystemTasks& t = sSystem->tasks;
    UnscheduleTask(t.world);
    UnscheduleTask(t.bodies);
    UnscheduleTask(t.players);
    UnscheduleTask(t.models);
    // Last started is stopped first; the test comes before the decrement, so an empty list runs
    // nothing.
    for (unsigned i = sSystem->started.Size(); i-- > 0;)
        if (sSystem->started[i]->GetStop() != nullptr) sSystem->started[i]->GetStop()();
    delete sSystem;
    sSystem = nullptr;
    ResetRandom();
}

bool Exists() {
    return sSystem != nullptr;
}

State GetState() {
    return sSystem != nullptr ? sSystem->state : STATE_NONE;
}

bool Start() {
    if (sSystem == nullptr) return false;
    sSystem->state = STATE_RUNNING;
    return true;
}

bool Hold(bool held) {
    // Refused while loading, which leaves Start as the only way out of that state.
    if (sSystem == nullptr || sSystem->state == STATE_LOADING) return false;
    sSystem->state = held ? STATE_HELD : STATE_RUNNING;
    return true;
}

bool IsGamePaused() {
    // Looks at the held state, not at the separate flag of SetPaused, and a query that reports an
    // online game makes the answer false.
    if (GetState() != STATE_HELD) return false;
    return sOnlineGameQuery == nullptr || !sOnlineGameQuery();
}

void SetOnlineGameQuery(bool (*query)()) {
    sOnlineGameQuery = query;
}

void SetPaused(bool paused) {
    if (sSystem != nullptr) sSystem->paused = paused;
}

bool IsPaused() {
    return sSystem != nullptr && sSystem->paused;
}

bool IsInputEnabled() {
    return sSystem != nullptr && !sSystem->paused;
}

float GetInputClock() {
    return sSystem != nullptr ? sSystem->inputClock : 0.0f;
}

UCOM::Object* GetGameActivity() {
    return sSystem != nullptr && sSystem->game != nullptr ? sSystem->game->GetOwner() : nullptr;
}

bool IsCollisionPassRunning() {
    return sSystem != nullptr && sSystem->collisionPass;
}

void InstallRandom(SimRandom* random, void (*reset)(SimRandom*)) {
    sRandom = random;
    sResetRandom = reset;
}

SimRandom* GetRandom() {
    return sRandom;
}

void SetStreamWorldAroundHook(void (*hook)(const Vector3&, bool)) {
    sStreamWorldAround = hook;
}

void StreamWorldAround(const Vector3& position, bool wait) {
    if (sStreamWorldAround != nullptr) sStreamWorldAround(position, wait);
}

void RunFrame(unsigned steps, float stepTime, float realFrameTime) {
    if (sSystem == nullptr) return;
    if (!(stepTime >= 0.0f)) stepTime = 0.0f; // NaN and negative steps run as zero steps
    if (!(realFrameTime >= 0.0f)) realFrameTime = 0.0f;
    // Steps without length would run tasks with a dt of 0, so they become a frame of zero steps,
    // which still posts its begin, tick and end events.
    if (stepTime == 0.0f) steps = 0;
    PostSim<ESimFrameBegin>(steps, stepTime, realFrameTime);
    EventSys::PumpSimulationQueue();
}

// ---- the frame's events -------------------------------------------------------

void ESimFrameBegin::Process() {
    if (mRealFrameTime > 0.0f) {
        RunHook(HOOK_CINEMATIC_CAMERA_TICK, mRealFrameTime);
        RunHook(HOOK_CINEMATIC_MOVER_UPDATE, mRealFrameTime);
    }
    // Posted ahead of the first tick and given real time, so it also gets its time in a frame of
    // zero steps.
    PostSim<EAnimUpdate>(mRealFrameTime);
    PostSim<ESimTick>(1u, mSteps, mStepTime, mRealFrameTime);
}

void EAnimUpdate::Process() {
    RunHook(HOOK_WORLD_ANIMATION, mFrameTime);
    RunHook(HOOK_PROP_ANIMATION, mFrameTime);
}

void ESimTick::Process() {
    // Deletion of released objects first, also on a zero step.
    UTL::CollectorBase::RunAll();
    if (mSteps > 0) {
        BeginTaskTick();
        // Time moves before the task events are posted, so a task that reads GetTime sees the end
        // of its own step.
        AdvanceTime(mStepTime);
        for (unsigned list = 0; list < kNumTaskLists; ++list)
            PostSim<ESimTask>(list, mStepTime);
    }
    // With three steps of 1/60 s, ticks 1 and 2 each post the next one, and tick 3 posts the frame
    // end with 0.05 s.
    if (mIndex < mSteps)
        PostSim<ESimTick>(mIndex + 1, mSteps, mStepTime, mRealFrameTime);
    else
        PostSim<ESimFrameEnd>(mStepTime * static_cast<float>(mSteps), mRealFrameTime);
}

void ESimTask::Process() {
    // The general queue is pumped after each task that ran, so events a task posted there are
    // handled before the next task.
    RunTaskList(mList, mStepTime, &DrainGeneralQueue);
}

void ESimFrameEnd::Process() {
    // World and sound get simulated time, 0 in a frame of zero steps; the other three get real
    // time and so go on while the simulation stands still.
    PostSim<EWorldUpdate>(mSimTime);
    PostSim<ESoundUpdate>(mSimTime);
    PostSim<ERenderUpdate>(mRealFrameTime);
    PostSim<ECameraUpdate>(mRealFrameTime);
    PostSim<ECrowdUpdate>(mRealFrameTime);
}

void EWorldUpdate::Process() {
    RunHook(HOOK_WORLD_UPDATE, mTime);
}

void ESoundUpdate::Process() {
    RunHook(HOOK_SOUND_UPDATE, mTime);
}

void ERenderUpdate::Process() {
    RunHook(HOOK_RENDER_UPDATE, mTime);
}

void ECameraUpdate::Process() {
    RunHook(HOOK_CAMERA_AI, mTime);
    RunHook(HOOK_CAMERA_MOVERS, mTime);
}

void ECrowdUpdate::Process() {
    RunHook(HOOK_CROWD_UPDATE, mTime);
}

} // namespace Sim
