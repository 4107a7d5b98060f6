#pragma once
// The garage's performance figures of a car: its rating per race mode, the
// engine and acceleration figures, the wind-tunnel bars, the three stat
// sliders that move while parts are previewed, the detuning percentage, and
// the nitrous of a car in the race. Each figure comes from the performance
// record built for the ride's physics, written into the front end's
// runtime collection "DynamicPhysicsForFE" of the vehicle's pvehicle.
#include "frontend/dal/DALInterface.h"
#include "vehicle/performance/PerformanceMetrics.h"

#include <cstdint>

class RideInfo;
class IVehicle;
struct FEPlayerCarEntry;

namespace Attrib {
class Instance;
}

// The ride's physics written over the vehicle's pvehicle collection into
// the front end's runtime collection, which the instance then holds; false
// when the vehicle has no pvehicle record or the physics cannot be written.
// The caller collects the garbage once the instance has gone.
bool DALApplyRidePhysics(const RideInfo& ride, uint32_t vehicleKey, Attrib::Instance& pvehicle);
// The performance record of a mode built from that physics.
bool DALBuildPerformance(const RideInfo& ride, uint32_t vehicleKey, int mode,
                         Physics::Info::CorrectedPerformance& out);
// The fraction (0-1) of each rating metric's upgrade that the ride's parts
// give, by metric 36-46 (0 elsewhere): the parts' stat totals under the
// attribute key of the metric's name.
void DALGetUpgradeFractions(const RideInfo& ride, float out[Physics::kNumMetrics]);

// One slider's display: the value kept in 0.0 .. just below 0.99, its
// quarter (0-3) and the fraction within it (at least 0.005).
struct DALSliderPosition {
    int segment = 0;
    float fraction = 0.005f;
};
DALSliderPosition DALSliderFromValue(float value);
// The detuning as a whole percentage: the smallest whole number not below
// -100 x the detuning.
int DALDetuningPercent(float detuning);
// The wind tunnel's three bars from the downforce (kept in 0-1) and the
// car's corrected 60 mph lateral grip.
void DALWindTunnelBars(float downforce, float maxGs60, float bars[3]);

namespace DALVehicleCommands {

class GetVehiclePerformance : public DLCommandObject {
public:
    GetVehiclePerformance(RideInfo* ride, uint32_t vehicleKey, int mode, bool ownsRide = false)
        : mRide(ride), mVehicleKey(vehicleKey), mMode(mode), mOwnsRide(ownsRide) {}
    ~GetVehiclePerformance() override;
    bool Execute() override;
    RideInfo* mRide;
    uint32_t mVehicleKey;
    int mMode;
    bool mOwnsRide;
    float mValue = 0.0f;
};

class GetCarStats : public DLCommandObject {
public:
    explicit GetCarStats(int32_t handle) : mHandle(handle) {}
    bool Execute() override;
    int32_t mHandle;
    float mHorsepower = 0.0f, mHorsepowerRpm = 0.0f, mPeakTorque = 0.0f, mPeakTorqueRpm = 0.0f;
    float mTopSpeedMph = 0.0f, mTopSpeedKmh = 0.0f, mTime0To60 = 0.0f, mTime0To100 = 0.0f;
};

class GetWindTunnelCarStats : public DLCommandObject {
public:
    // The downforce slider of the tuning sliders.
    static constexpr uint32_t kDownforceSliderClass = 0xC36CD979;
    static constexpr uint32_t kDownforceSlider = 0xBBADA6D1;
    GetWindTunnelCarStats(const RideInfo* ride, uint32_t vehicleKey) : mRide(ride), mVehicleKey(vehicleKey) {}
    bool Execute() override;
    const RideInfo* mRide;
    uint32_t mVehicleKey;
    float mBars[3] = {};
    float mTopSpeedMph = 0.0f, mHorsepower = 0.0f, mBraking60To0 = 0.0f, mTopSpeedKmh = 0.0f;
};

class GetSliderStats : public DLCommandObject {
public:
    struct Slider {
        int metric = 0;
        uint32_t label = 0;
        DALSliderPosition position;
    };
    // From a customisable car's blueprint slot, a car's ride by handle, or a
    // given ride; the base record is computed at construction.
    GetSliderStats(const FEPlayerCarEntry* car, int slot);
    GetSliderStats(int32_t handle, int mode);
    GetSliderStats(const RideInfo* ride, uint32_t vehicleKey, int mode);
    ~GetSliderStats() override;
    GetSliderStats(const GetSliderStats&) = delete;
    GetSliderStats& operator=(const GetSliderStats&) = delete;
    bool Execute() override;

    // The ride measured: the private one, or the one given (the garage
    // changes it while previewing parts).
    const RideInfo* Ride() const { return mRide; }
    RideInfo* OwnRide() { return mOwnRide; }

    int mMode = 4;
    uint32_t mVehicleKey = 0;
    bool mHasBase = false;
    Physics::Info::CorrectedPerformance mBase;
    Slider mSliders[3];

private:
    void InitFromBlueprint(const FEPlayerCarEntry* car, int slot);
    RideInfo* mOwnRide = nullptr;
    const RideInfo* mRide = nullptr;
};

class GetPerformanceDetuning : public DLCommandObject {
public:
    GetPerformanceDetuning(int32_t handle, int slot) : mHandle(handle), mSlot(slot) {}
    bool Execute() override;
    int32_t mHandle;
    int mSlot;
    int mPercent = 0;
};

class ResetPerformanceDetuning : public DLCommandObject {
public:
    ResetPerformanceDetuning(int32_t handle, int slot) : mHandle(handle), mSlot(slot) {}
    bool Execute() override;
    int32_t mHandle;
    int mSlot;
};

// The nitrous of a car in the race.
class GetIngameNos : public DLCommandObject {
public:
    explicit GetIngameNos(IVehicle* vehicle) : mVehicle(vehicle) {}
    bool Execute() override;
    IVehicle* mVehicle;
    int mCount = 0;
    float mLevel = 0.0f;
    bool mEmpty = false;
};

} // namespace DALVehicleCommands
