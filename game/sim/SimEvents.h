#pragma once
// The events of one frame of simulation (see SimSystem.h for their order).
// They are built in the simulation queue by the simulation itself.
#include "game/events/EventSys.h"

namespace Sim {

class ESimFrameBegin : public EventSys::Event {
public:
    ESimFrameBegin(unsigned steps, float stepTime, float realFrameTime)
        : mSteps(steps), mStepTime(stepTime), mRealFrameTime(realFrameTime) {}
    void Process() override;

private:
    unsigned mSteps;
    float mStepTime;
    float mRealFrameTime;
};

// Tick `index` (1-based) of `steps`; a frame of zero steps has one tick with
// index 1 that only collects released objects.
class ESimTick : public EventSys::Event {
public:
    ESimTick(unsigned index, unsigned steps, float stepTime, float realFrameTime)
        : mIndex(index), mSteps(steps), mStepTime(stepTime), mRealFrameTime(realFrameTime) {}
    void Process() override;

private:
    unsigned mIndex;
    unsigned mSteps;
    float mStepTime;
    float mRealFrameTime;
};

class ESimTask : public EventSys::Event {
public:
    ESimTask(unsigned list, float stepTime) : mList(list), mStepTime(stepTime) {}
    void Process() override;

private:
    unsigned mList;
    float mStepTime;
};

class ESimFrameEnd : public EventSys::Event {
public:
    ESimFrameEnd(float simTime, float realFrameTime) : mSimTime(simTime), mRealFrameTime(realFrameTime) {}
    void Process() override;

private:
    float mSimTime;
    float mRealFrameTime;
};

// The frame's update events; each carries one time in seconds.
#define SIM_UPDATE_EVENT(Name)                                                                                       \
    class Name : public EventSys::Event {                                                                            \
    public:                                                                                                          \
        explicit Name(float time) : mTime(time) {}                                                                   \
        void Process() override;                                                                                     \
        float GetTime() const { return mTime; }                                                                      \
                                                                                                                     \
    private:                                                                                                         \
        float mTime;                                                                                                 \
    };
SIM_UPDATE_EVENT(EWorldUpdate)
SIM_UPDATE_EVENT(ESoundUpdate)
SIM_UPDATE_EVENT(ERenderUpdate)
SIM_UPDATE_EVENT(ECameraUpdate)
SIM_UPDATE_EVENT(ECrowdUpdate)
#undef SIM_UPDATE_EVENT

class EAnimUpdate : public EventSys::Event {
public:
    explicit EAnimUpdate(float frameTime) : mFrameTime(frameTime) {}
    void Process() override;

private:
    float mFrameTime;
};

} // namespace Sim
