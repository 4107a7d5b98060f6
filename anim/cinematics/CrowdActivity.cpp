/*
 * Ties the crowd to the simulation and to the cinematic freeze: a factory-made activity feeds task
 * time to the crowd animation, and the effects class turns the freeze switch into the crowd's own
 * flag.
 */
#include "anim/cinematics/CrowdActivity.h"

#include "core/Hash.h"
#include "render/world/Crowd.h"

namespace NIS {

namespace {
Sim::ActivityFactory::Prototype sRegister(UCrc32("CrowdAnimActivity"), &CrowdAnimActivity::Construct);
} // namespace

Sim::IActivity* CrowdAnimActivity::Construct(Sim::Param param) {
    return new CrowdAnimActivity(param);
}

CrowdAnimActivity::CrowdAnimActivity(const Sim::Param&) : Sim::Activity(0) {
    mTask = AddTask(kCrowdTaskList, kCrowdTaskRate, 0.0f, Sim::TASK_MODE_ELAPSED);
}

CrowdAnimActivity::~CrowdAnimActivity() {
    // Ends the callbacks into this object before it goes.
    RemoveTask(mTask);
}

void CrowdAnimActivity::OnTask(Sim::HSIMTASK task, float dt) {
    if (task != mTask) return;
    render::Crowd::AdvanceCrowdAnimation(dt);
}

void CrowdCinematicEffects::SetFreezeFrameFlag(bool on) {
    if (on)
        render::Crowd::SetFreezeFrameFlag();
    else
        render::Crowd::ClearFreezeFrameFlag();
}

} // namespace NIS
