#pragma once
// Turns a driver's wishes into its control record: a controller holds the
// single controls (steering, throttle, reverse) and runs those the driver
// requested this step. Created by name through the controller family with
// the driver it serves.
#include "core/Hash.h"

class AIVehicleController {
public:
    virtual ~AIVehicleController() = default;
    // The key of the controller's class name.
    virtual UCrc32 GetKey() const = 0;
    // Resets every control, then the links they use.
    virtual void Reset() {}
    // Fetches the driver's vehicle interfaces again.
    virtual void RefreshLinks() {}
    // Runs the controls whose request bits are set in `requests`.
    virtual void Update(float dt, unsigned requests) {
        (void)dt;
        (void)requests;
    }
};
