#pragma once
// The driver of a parked or passive vehicle: its AI step is the base step
// and nothing else.
#include "ai/AIVehicle.h"

class AIVehicleEmpty : public AIVehicle {
public:
    explicit AIVehicleEmpty(const BehaviorParams& params);

    static Behavior* Construct(const BehaviorParams& params);

    void Update(float dt) override { AIVehicle::Update(dt); }
};
