#include "ai/AIInput.h"

#include "vehicle/behavior/IVehicle.h"

void AIInput::ClearInput() {
    mControls = ControlRecord{};
}

void AIInput::SetNitrous(bool on) {
    // A staged car waits at the line: its nitrous stays off.
    IVehicle* vehicle = nullptr;
    QueryInterface(&vehicle);
    mControls.nitrous = on && !(vehicle != nullptr && vehicle->IsStaged());
}
