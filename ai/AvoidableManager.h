#pragma once
// The avoidable manager: the activity ("AvoidableManager") that runs the
// avoidance step four times a second of simulation time, so that every
// driver's neighbour list describes who is near it.
#include "game/sim/Activity.h"

class AvoidableManager : public Sim::Activity {
public:
    static constexpr unsigned kTaskList = 5;
    static constexpr float kRate = 0.25f;

    static Sim::IActivity* Construct(Sim::Param param);
    void OnTask(Sim::HSIMTASK task, float dt) override;
    Sim::HSIMTASK GetTask() const { return mTask; }

private:
    AvoidableManager();
    ~AvoidableManager() override;

    Sim::HSIMTASK mTask = nullptr;
};
