/*
 * Builds one race when the activity is created by name and runs it from a single task until
 * destruction. The constructor asks whether the race's scripts load only after the script runtime
 * has started. Each step posts the tick message before the race runtime updates with the same dt.
 */
#include "game/sim/GameplayActivity.h"

#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/SimClock.h"

#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

Sim::ActivityFactory::Prototype sRegister(UCrc32("GameplayActivity"), &GameplayActivity::Construct);

} // namespace

GameplayActivity::GameplayActivity(const Sim::Param& /*param*/) : Sim::Activity(1) {
    GameplayRaceRuntime& race = GameplayRaceRuntimeService::Get();
    race.TakePendingRace();
    race.CreateEvent();
    race.CreateRaceStatus();
    GameplayScriptRuntimeService::Get().Start(kScriptHeapSize);
    race.StartGameplay();
    // A race whose flow cannot load is not played: it is refused in one line
    // and the process ends with status 1, as a script's run-time error ends it.
    if (std::string message; !race.RaceScriptsLoad(message)) {
        // _exit flushes no stdio buffers and runs no destructors, so both streams are flushed by
        // hand or their pending text could be lost.
        std::fflush(stdout);
        std::fprintf(stderr, "tarmac: %s\n", message.c_str());
        std::fflush(stderr);
        _exit(1);
    }
    mTask = AddTask(kTaskList, 1.0f);
    sCurrent = this;
}

GameplayActivity::~GameplayActivity() {
    // A later activity's constructor overwrites the pointer, so it is cleared only while it still
    // names this one.
    if (sCurrent == this) sCurrent = nullptr;
    GameplayRaceRuntime& race = GameplayRaceRuntimeService::Get();
    race.PurgeCustomRaces();
    race.DestroyEvent();
    race.StopGameplay();
    GameplayScriptRuntimeService::Get().Stop();
    race.DestroyRaceStatus();
    race.DestroyOpponents();
    RemoveTask(mTask);
}

Sim::IActivity* GameplayActivity::Construct(Sim::Param param) {
    return new GameplayActivity(param);
}

void GameplayActivity::OnTask(Sim::HSIMTASK /*task*/, float dt) {
    Hermes::MNotifySimTick tick(Sim::GetTime(), dt);
    tick.Post(Hermes::Ports::kGameplay);
    GameplayRaceRuntimeService::Get().Update(dt);
}
