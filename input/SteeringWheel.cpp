#include "input/SteeringWheel.h"

#include "input/InputServices.h"

namespace {
platform::wheel::ISteeringWheelKit* sBackend = nullptr;
platform::wheel::ISteeringWheelKit* sKit = nullptr;
} // namespace

void SetSteeringWheelKitBackend(platform::wheel::ISteeringWheelKit* kit) {
    sBackend = kit;
}

platform::wheel::ISteeringWheelKit* GetSteeringWheelKit() {
    return sKit;
}

void InitSteeringWheelKit() {
    if (sKit != nullptr || sBackend == nullptr) return;
    if (!sBackend->Create(InputWindowService::Get().NativeHandle())) return;
    sKit = sBackend;
    sKit->Update();
    for (int channel = 0; channel < 2; ++channel)
        if (sKit->IsConnected(channel)) sKit->PlaySpring(channel, 0, 180, 180);
}

void ShutdownSteeringWheelKit() {
    sKit = nullptr;
}

void UpdateSteeringWheelKit() {
    if (sKit != nullptr) sKit->Update();
}

bool SteeringWheelDevice::IsConnected() const {
    return sKit != nullptr && sKit->IsConnected(mChannel);
}
