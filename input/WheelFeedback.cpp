#include "input/WheelFeedback.h"

#include "input/InputDevice.h"
#include "input/InputSystem.h"
#include "input/SteeringWheel.h"

#include <cmath>

namespace {
float sStrength = 1.0f;
} // namespace

void SetForceFeedbackStrength(float strength) {
    // The options never go below 0.3; a value that is not a number keeps the
    // last one.
    if (std::isfinite(strength)) sStrength = strength;
}

float GetForceFeedbackStrength() {
    return sStrength;
}

float ForceScale(float x) {
    return x * 39.215687f * 0.9f * sStrength;
}

void UpdatePlayerWheelForces() {
    const int port = WheelFeedbackService::Get().GetPlayerPort();
    if (port < 0) return;
    InputDevice* device = InputSystem::Get().GetDevice(port);
    if (SteeringWheelDevice* wheel = device != nullptr ? device->GetSteeringWheel() : nullptr)
        wheel->UpdateForces();
}
