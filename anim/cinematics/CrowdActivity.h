#pragma once
// The crowd's side in the simulation and the cinematics: the activity that
// advances the crowd characters' animation (task list 11, every frame), and
// the cinematic effects whose freeze channel holds the crowd still.
#include "camera/ICEUserChannels.h"
#include "game/sim/Activity.h"

namespace NIS {

constexpr unsigned kCrowdTaskList = 11;
constexpr float kCrowdTaskRate = 1.0f;

class CrowdAnimActivity final : public Sim::Activity {
public:
    explicit CrowdAnimActivity(const Sim::Param& param);
    ~CrowdAnimActivity() override;
    static Sim::IActivity* Construct(Sim::Param param);

    // Advances the running crowd's scene by dt unless it is frozen; a
    // foreign task is ignored.
    void OnTask(Sim::HSIMTASK task, float dt) override;

private:
    Sim::HSIMTASK mTask = nullptr;
};

// The cinematic camera's effects as far as the crowd goes: the freeze
// channel sets and clears the crowd's freeze flag; everything else does
// what the null effects do.
class CrowdCinematicEffects : public CinematicEffects {
public:
    void SetFreezeFrameFlag(bool on) override;
};

} // namespace NIS
