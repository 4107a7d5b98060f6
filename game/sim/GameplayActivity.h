#pragma once
// The gameplay activity: one race or hub visit. It is made by name
// ("GameplayActivity") as a child of the quick or career game, runs the race
// runtime's simulation task in the game activities' list, and tears the race
// runtime down when it ends.
//
// The race runtime belongs to gameplay and the scripts, which sit above this
// library; they reach the activity through two services, installed by the
// program entry:
//  - GameplayRaceRuntime: the gameplay manager, the race database, the event
//    being raced, the race status and the opponents;
//  - GameplayScriptRuntime: the script runtime and everything built on it.
// Until installed they do nothing.
#include "core/Service.h"
#include "game/sim/Activity.h"
#include "game/sim/Scheduler.h"

#include <cstdint>
#include <string>

class GameplayRaceRuntime {
public:
    virtual ~GameplayRaceRuntime() = default;
    virtual void TakePendingRace() {}
    virtual void CreateEvent() {}
    virtual void CreateRaceStatus() {}
    virtual void StartGameplay() {}
    // Whether the race's scripts load; false names the gameplay file and the
    // collection whose chunk does not (one line, in `message`).
    virtual bool RaceScriptsLoad(std::string& /*message*/) { return true; }
    virtual void Update(float /*dt*/) {}
    virtual void PurgeCustomRaces() {}
    virtual void DestroyEvent() {}
    virtual void StopGameplay() {}
    virtual void DestroyRaceStatus() {}
    virtual void DestroyOpponents() {}
};
using GameplayRaceRuntimeService = Service<GameplayRaceRuntime, GameplayRaceRuntime>;

class GameplayScriptRuntime {
public:
    virtual ~GameplayScriptRuntime() = default;
    // The runtime with its heap, the post office, the placeholder object,
    // the attribute converters, the script library and userdata types, and
    // the heap image.
    virtual void Start(uint32_t /*heapSize*/) {}
    // The converters, the placeholder, the post office and the runtime go.
    virtual void Stop() {}
};
using GameplayScriptRuntimeService = Service<GameplayScriptRuntime, GameplayScriptRuntime>;

class GameplayActivity : public Sim::Activity {
public:
    static constexpr uint32_t kScriptHeapSize = 102400;
    static constexpr unsigned kTaskList = 11; // the game activities' list

    explicit GameplayActivity(const Sim::Param& param);
    ~GameplayActivity() override;
    static Sim::IActivity* Construct(Sim::Param param);

    // Posts MNotifySimTick on the gameplay port, then updates gameplay.
    void OnTask(Sim::HSIMTASK task, float dt) override;

    // The live activity, null when none.
    static GameplayActivity* Current() { return sCurrent; }
    Sim::HSIMTASK GetTask() const { return mTask; }

private:
    Sim::HSIMTASK mTask = nullptr;
    static inline GameplayActivity* sCurrent = nullptr;
};
