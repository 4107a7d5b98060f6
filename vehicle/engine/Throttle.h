#pragma once
// Throttle models: the driver's gas turned into the engine's throttle, one
// model per driving mode.
#include "core/Average.h"

#include <cstdint>
#include <memory>

namespace Physics {
namespace Core {

struct ThrottleInput {
    uint8_t nitrous = 0;
    float gas = 0.0f;
    int32_t gear = 1;
    float speed = 0.0f; // forward, m/s
    float sinceDownshift = 0.0f;
    float traction = 0.0f; // mean over the four wheels
};

// Evenly spaced response values between a lowest and a highest input.
struct ThrottleTable {
    int count = 0;
    float lowest = 0.0f;
    float highest = 0.0f;
    const float* values = nullptr;
    float Lookup(float x) const;
};

struct ThrottleTables {
    ThrottleTable dragDrift;    // drag and drift, every gear
    ThrottleTable racingFirst;  // grip racing, first gear
    ThrottleTable racingSecond; // grip racing, second gear
};

class Throttle {
public:
    explicit Throttle(const ThrottleTables& tables) : mTables(tables), mTracker(5, 5, 30.0f) {}
    virtual ~Throttle() = default;
    virtual float Shape(const ThrottleInput& in, float dt, bool record) = 0;

protected:
    ThrottleTables mTables;
    RateTracker mTracker;
};

class ThrottleDrag : public Throttle {
public:
    using Throttle::Throttle;
    float Shape(const ThrottleInput& in, float dt, bool record) override;
};

class ThrottleDrift : public Throttle {
public:
    using Throttle::Throttle;
    float Shape(const ThrottleInput& in, float dt, bool record) override;
};

class ThrottleRacing : public Throttle {
public:
    using Throttle::Throttle;
    float Shape(const ThrottleInput& in, float dt, bool record) override;

private:
    uint8_t mLatched = 0;
    float mLatchedSpeed = 0.0f;
};

// The model of a driving mode: drag, drift, none for -1, racing otherwise.
std::unique_ptr<Throttle> CreateThrottle(int drivingMode, const ThrottleTables& tables);

// A quick throttle after a downshift so the revs meet the lower gear.
float DownshiftBlip(const ThrottleInput& in, float throttle);

} // namespace Core
} // namespace Physics
