#pragma once
// The cinematic listener: a small activity that passes the camera freeze
// message on to the cameras and, when the first player's racer is ready at
// the start line, stirs the crowd, starts the start-line characters of a
// kept scene and tells the race the flag girl starts. At most one exists.
#include "game/sim/Activity.h"

namespace Hermes {
class Message;
}

namespace NIS {

constexpr unsigned kListenerTaskList = 14;
constexpr float kListenerTaskRate = 0.5f;
constexpr float kStartStimulusRadius = 10000.0f;

class NISListenerActivity final : public Sim::Activity {
public:
    explicit NISListenerActivity(const Sim::Param& param);
    ~NISListenerActivity() override;
    // Null while a listener exists.
    static Sim::IActivity* Construct(Sim::Param param);
    static NISListenerActivity* Current() { return sCurrent; }

    void OnTask(Sim::HSIMTASK, float) override {}
    void OnFreezeCamera(const Hermes::Message& message);
    void OnRacerReady(const Hermes::Message& message);

private:
    uint32_t mSubscriptions[2] = {};
    Sim::HSIMTASK mTask = nullptr;
    static inline NISListenerActivity* sCurrent = nullptr;
};

} // namespace NIS
