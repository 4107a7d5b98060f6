#pragma once
// The driver of an ambient car: started with a speed, it drives with the
// simple controller toward one point. Successive traffic drivers spread
// their AI steps over the task period.
#include "ai/AIVehicle.h"
#include "ai/IVehicleCompanions.h"

class AIVehicleTraffic : public AIVehicle, public ITrafficAI {
public:
    // The task period of the traffic drivers (s) and the step between the
    // start offsets of successive drivers.
    static constexpr float kRate = 0.1f;
    static constexpr float kPhaseStep = 0.1f;

    explicit AIVehicleTraffic(const BehaviorParams& params);
    ~AIVehicleTraffic() override = default;

    static Behavior* Construct(const BehaviorParams& params);
    // The start offset the next traffic driver takes.
    static float NextPhase();
    static void ResetPhase();

    void Update(float dt) override;

    // ---- ITrafficAI
    void StartTraffic(float speed) override;
};
