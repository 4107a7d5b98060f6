#include "game/sim/GameplayActivity.h"

#include "game/hermes/ScriptMessages.h"
#include "game/hermes/Ports.h"
#include "game/sim/SimClock.h"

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
    mTask = AddTask(kTaskList, 1.0f);
    sCurrent = this;
}

GameplayActivity::~GameplayActivity() {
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
