/*
 * Measures a car's ride and turns the result into the figures the garage shows. A ride comes from
 * the caller or is built from a car's blueprint; its physics are written into a runtime pvehicle
 * collection, a CorrectedPerformance is built from that, and the commands copy out the values or
 * ratings they need. The runtime collection's key is shared by every build, so each one must let
 * go of its instance before garbage is collected. GetSliderStats measures twice, at construction
 * and again in Execute, to show what changed in between. The detuning and nitrous commands skip
 * all this and read the customisation record or the live engine.
 */
#include "frontend/dal/DALPerformance.h"

#include "attrib/Database.h"
#include "attrib/Key.h"
#include "car/CarPart.h"
#include "car/CarSlotID.h"
#include "car/PhysicsFromRideInfo.h"
#include "car/RideInfo.h"
#include "core/Allocator.h"
#include "frontend/dal/DALCommon.h"
#include "frontend/dal/FECarDataSource.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "game/sim/Simable.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "vehicle/performance/Upgrades.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

namespace Upgrades = Physics::Upgrades;

constexpr const char* kRuntimeCollectionName = "DynamicPhysicsForFE";
constexpr const char* kSliderRideLabel = "GetSliderStats RideInfo";

// The key of the front end's runtime physics collection: made once, and the
// collection made again under it for each car (the previous one is gone
// once its last holder let it go).
uint32_t gRuntimeKey = 0;

// Constructs the ride in a block from the core allocator, so it must be released through
// FreeSliderRide and not with delete. Null when the allocation fails.
RideInfo* NewSliderRide() {
    void* block = QZ::Allocator::GetDefaultCoreAllocator()->Alloc(sizeof(RideInfo), kSliderRideLabel, 0);
    return block != nullptr ? new (block) RideInfo() : nullptr;
}

void FreeSliderRide(RideInfo* ride) {
    if (ride == nullptr) return;
    // Placement new needs the destructor called by hand, before the block goes back with the size
    // it was allocated with.
    ride->~RideInfo();
    QZ::Allocator::GetDefaultCoreAllocator()->Free(ride, sizeof(RideInfo));
}

// The ride of a car's blueprint slot (3: the active one, or the car's stock
// or preset ride).
bool BuildCarRide(const FEPlayerCarEntry& car, int slot, RideInfo& ride) {
    FEBlueprint bp;
    // The blueprint is only scratch space between the two steps; BuildRide runs only if
    // FillRideInfo succeeded in filling it.
    return car.FillRideInfo(&bp, slot) && GetFECarDataSource().BuildRide(&ride, car.GetCarTypeKey(), bp, 0);
}

// A handle of -1 stands for no car and is not looked up.
FEPlayerCarEntry* Car(int32_t handle) {
    FEPlayerCarDB* db = GetPlayerCarDB();
    return db != nullptr && handle != -1 ? db->FindCarByHandle(handle) : nullptr;
}

// Null covers both an unknown car and a car without a customisation record, so callers need one
// test.
FECustomizationRecord* Record(int32_t handle) {
    FEPlayerCarEntry* car = Car(handle);
    return car != nullptr ? car->GetCustomization() : nullptr;
}

const float* Values(const Physics::Info::CorrectedPerformance& p) {
    return p.values;
}

} // namespace

bool DALApplyRidePhysics(const RideInfo& ride, uint32_t vehicleKey, Attrib::Instance& pvehicle) {
    pvehicle.ChangeCollection(Attrib::FindCollection(Physics::kPVehicleClassKey, vehicleKey));
    // Without the vehicle's own record there is nothing to base the runtime copy on, so this stops
    // before a key is made or used.
    if (!pvehicle.IsValid()) return false;
    if (gRuntimeKey == 0)
        gRuntimeKey = Attrib::GenerateUniqueCollectionKey(Physics::kPVehicleClassKey, kRuntimeCollectionName);
    // A collection still held under the key takes a fresh one.
    bool writable = pvehicle.Modify(Physics::kPVehicleClassKey, gRuntimeKey);
    if (!writable) {
        // The new key replaces the shared one, so later calls start with it. There is one retry;
        // if that fails too, the physics are not written.
        gRuntimeKey = Attrib::GenerateUniqueCollectionKey(Physics::kPVehicleClassKey, kRuntimeCollectionName);
        writable = pvehicle.Modify(Physics::kPVehicleClassKey, gRuntimeKey);
    }
    return writable && PhysicsFromRideInfo(ride, &pvehicle, true);
}

bool DALBuildPerformance(const RideInfo& ride, uint32_t vehicleKey, int mode,
                         Physics::Info::CorrectedPerformance& out) {
    bool built = false;
    {
        // The inner block exists to destroy the instance before CollectGarbage runs; while it
        // lives, it still holds the runtime collection.
        Attrib::Instance pvehicle;
        if (DALApplyRidePhysics(ride, vehicleKey, pvehicle)) {
            out.Build(pvehicle, mode);
            built = true;
        }
    }
    // Runs after a failed build too, since a failure may come after the runtime collection was
    // made.
    Upgrades::CollectGarbage();
    return built;
}

void DALGetUpgradeFractions(const RideInfo& ride, float out[Physics::kNumMetrics]) {
    std::fill(out, out + Physics::kNumMetrics, 0.0f);
    Upgrades::StatTotals totals;
    Upgrades::GetPartStatTotals(RideUpgradeSlots(ride), totals);
    for (int m = Physics::kFirstCompositeMetric; m < Physics::kNumMetrics; ++m) {
        auto it = totals.find(Attrib::StringToKey(Physics::GetMetricName(m)));
        // A metric without a total keeps the 0 from the fill, and a total above 1 counts as 1.
        if (it != totals.end()) out[m] = std::clamp(it->second, 0.0f, 1.0f);
    }
}

// A value of 0.6 gives 0.6 x 4 = 2.4, so segment 2 and fraction 0.6 - 0.5 = 0.1. A value of 1.2 is
// first cut to 0.99 and gives segment 3 and fraction 0.24.
DALSliderPosition DALSliderFromValue(float v) {
    // NaN counts as nothing; the top stays just short of full.
    if (!(v >= 0.0f)) v = 0.0f;
    if (v >= 0.99f) v = 0.99f;
    DALSliderPosition p;
    p.segment = std::clamp(int(std::floor(v * 4.0f)), 0, 3);
    // A value right on a quarter would leave a fraction of 0; 0.5 therefore gives segment 2 with
    // the minimum 0.005.
    p.fraction = std::max(v - float(p.segment) * 0.25f, 0.005f);
    return p;
}

int DALDetuningPercent(float detuning) {
    const float d = detuning * -100.0f;
    // Rounds up before the conversion to int: a detuning of -0.256 becomes 25.6 and then 26.
    return DALTruncate(std::ceil(d));
}

void DALWindTunnelBars(float downforce, float maxGs60, float bars[3]) {
    // NaN is tested separately because std::clamp would pass it through unchanged.
    const float d = std::isnan(downforce) ? 0.0f : std::clamp(downforce, 0.0f, 1.0f);
    // The first bar rises from 0.2 to 0.9 with downforce while the second falls from 0.8 to 0.3;
    // at 0.5 both are 0.55. The third depends on grip alone and is not clamped.
    bars[0] = 0.7f * d + 0.2f;
    bars[1] = 0.8f * (1.0f - d) + 0.3f * d;
    bars[2] = 0.305f * maxGs60 + 0.75f;
}

namespace DALVehicleCommands {

GetVehiclePerformance::~GetVehiclePerformance() {
    // A ride handed over with mOwnsRide must have been created with new.
    if (mOwnsRide) delete mRide;
}

bool GetVehiclePerformance::Execute() {
    // Cleared first, so a failed run does not leave the value of an earlier one.
    mValue = 0.0f;
    Physics::Info::CorrectedPerformance performance;
    if (mRide == nullptr || !DALBuildPerformance(*mRide, mVehicleKey, mMode, performance)) return false;
    mValue = performance.ratings[Physics::GetRatingMetricForMode(mMode)];
    return true;
}

bool GetCarStats::Execute() {
    const FEPlayerCarEntry* car = Car(mHandle);
    if (car == nullptr) return false;
    RideInfo ride;
    Physics::Info::CorrectedPerformance p;
    // Uses the ride of slot 3 and mode 0. On failure the figures keep what they held before.
    if (!BuildCarRide(*car, 3, ride) || !DALBuildPerformance(ride, car->mVehicleKey, 0, p)) return false;
    const float* v = Values(p);
    mHorsepower = v[Physics::HORSEPOWER];
    mHorsepowerRpm = v[Physics::HORSEPOWERRPM];
    mPeakTorque = v[Physics::PEAKTORQUE];
    mPeakTorqueRpm = v[Physics::PEAKTORQUERPM];
    mTopSpeedMph = v[Physics::TOPSPEED];
    // Goes through metres per second: 100 mph x 0.44703 x 3.6 is about 160.9 km/h.
    mTopSpeedKmh = v[Physics::TOPSPEED] * 0.44703f * 3.6f;
    mTime0To60 = v[Physics::TIME_0_TO_60_MPH];
    mTime0To100 = v[Physics::TIME_0_TO_100_MPH];
    return true;
}

bool GetWindTunnelCarStats::Execute() {
    Physics::Info::CorrectedPerformance p;
    if (mRide == nullptr || !DALBuildPerformance(*mRide, mVehicleKey, 0, p)) return false;
    // The downforce is the ride's position of the downforce slider among the
    // sliders its parts unlock.
    Upgrades::TuningMap tuning;
    GetTuningMap(*mRide, &tuning);
    const auto it = tuning.find(Attrib::RefSpec(kDownforceSliderClass, kDownforceSlider));
    // If the ride's parts do not unlock the slider, downforce counts as 0, which puts the first
    // two bars at 0.2 and 0.8.
    const float downforce = it != tuning.end() ? it->second.preset : 0.0f;
    const float* v = Values(p);
    DALWindTunnelBars(downforce, v[Physics::MAX_GS_60_MPH], mBars);
    mTopSpeedMph = v[Physics::TOPSPEED];
    mHorsepower = v[Physics::HORSEPOWER];
    mBraking60To0 = v[Physics::DISTANCE_60_TO_0_MPH];
    mTopSpeedKmh = v[Physics::TOPSPEED] * 1609.34f / 1000.0f;
    return true;
}

GetSliderStats::GetSliderStats(const FEPlayerCarEntry* car, int slot) {
    InitFromBlueprint(car, slot);
}

GetSliderStats::GetSliderStats(int32_t handle, int mode) {
    const FEPlayerCarEntry* car = Car(handle);
    // A car without a customisation record falls back to mode 4 but is still measured below; only
    // a missing car leaves the command without a ride.
    if (car == nullptr || car->GetCustomization() == nullptr) {
        mMode = 4;
        if (car == nullptr) return;
    } else {
        mMode = mode;
    }
    mOwnRide = NewSliderRide();
    // mRide is set only after the build succeeds. A ride that failed to build stays in mOwnRide,
    // where the destructor frees it, and Execute sees no ride.
    if (mOwnRide == nullptr || !BuildCarRide(*car, 3, *mOwnRide)) return;
    mRide = mOwnRide;
    mVehicleKey = car->mVehicleKey;
    mHasBase = DALBuildPerformance(*mRide, mVehicleKey, mMode, mBase);
}

GetSliderStats::GetSliderStats(const RideInfo* ride, uint32_t vehicleKey, int mode)
    : mMode(mode), mVehicleKey(vehicleKey), mRide(ride) {
    // The given ride is not copied or owned: it must outlive this command, and changes made to it
    // show up in the next Execute.
    if (mRide != nullptr) mHasBase = DALBuildPerformance(*mRide, mVehicleKey, mMode, mBase);
}

void GetSliderStats::InitFromBlueprint(const FEPlayerCarEntry* car, int slot) {
    const FECustomizationRecord* record = car != nullptr ? car->GetCustomization() : nullptr;
    if (record == nullptr || !FECustomizationRecord::ValidSlot(slot)) {
        // Without a customisation record: the default mode and no ride.
        mMode = 4;
        return;
    }
    // The race mode comes from the blueprint's own type, unlike the other constructors, which are
    // given it.
    mMode = int(record->mBlueprints[slot].mBlueprintType);
    mOwnRide = NewSliderRide();
    if (mOwnRide == nullptr || !BuildCarRide(*car, slot, *mOwnRide)) return;
    mRide = mOwnRide;
    mVehicleKey = car->mVehicleKey;
    mHasBase = DALBuildPerformance(*mRide, mVehicleKey, mMode, mBase);
}

GetSliderStats::~GetSliderStats() {
    // Frees only the private ride; for a given ride mOwnRide is null and nothing happens.
    FreeSliderRide(mOwnRide);
}

bool GetSliderStats::Execute() {
    // Handling is the second slider for every mode other than 1, 2 and 3, including the fallback
    // mode 4.
    int second = Physics::HANDLING;
    uint32_t secondLabel = 0xBDD79F54;
    switch (mMode) {
    case 1:
        second = Physics::CONTROL;
        secondLabel = 0xD4D2A8B9;
        break;
    case 2:
        second = Physics::TRACTION;
        secondLabel = 0xE6EFE83C;
        break;
    case 3:
        second = Physics::STABILITY;
        secondLabel = 0x25D97F0D;
        break;
    default:
        break;
    }
    // Metrics, labels and empty positions are set before the checks below, so a failed run still
    // leaves three named sliders at their lowest position.
    mSliders[0].metric = Physics::POWER;
    mSliders[0].label = 0x4F6559A5;
    mSliders[1].metric = second;
    mSliders[1].label = secondLabel;
    mSliders[2].metric = Physics::AERO;
    mSliders[2].label = 0x75DD0DE2;
    for (Slider& s : mSliders)
        s.position = DALSliderPosition();
    if (mRide == nullptr || !mHasBase) return false;
    Physics::Info::CorrectedPerformance fresh;
    // Measures the ride as it is now; it may have changed since mBase was taken at construction.
    if (!DALBuildPerformance(*mRide, mVehicleKey, mMode, fresh)) return false;
    float fractions[Physics::kNumMetrics];
    DALGetUpgradeFractions(*mRide, fractions);
    for (Slider& s : mSliders) {
        const int m = s.metric;
        const float delta = fresh.ratings[m] - mBase.ratings[m];
        const float lower = fresh.stockTrue.rating[m], upper = fresh.highEndTrue.rating[m];
        // Places the upgrade fraction between the stock and high-end ratings, then adds the change
        // since construction. With 0.4, 0.8, a fraction of 0.5 and a change of 0.05 this is 0.65,
        // so segment 2 and fraction 0.15.
        s.position = DALSliderFromValue(lower + (upper - lower) * fractions[m] + delta);
    }
    return true;
}

bool GetPerformanceDetuning::Execute() {
    mPercent = 0;
    const FECustomizationRecord* record = Record(mHandle);
    if (record == nullptr || !FECustomizationRecord::ValidSlot(mSlot)) return false;
    mPercent = DALDetuningPercent(record->mDetuning[mSlot]);
    return true;
}

bool ResetPerformanceDetuning::Execute() {
    FECustomizationRecord* record = Record(mHandle);
    if (record == nullptr || !FECustomizationRecord::ValidSlot(mSlot)) return false;
    // Written straight into the car's record, so GetPerformanceDetuning reads 0 for this slot
    // afterwards.
    record->mDetuning[mSlot] = 0.0f;
    return true;
}

bool GetIngameNos::Execute() {
    mCount = 0;
    mLevel = 0.0f;
    mEmpty = false;
    ISimable* simable = mVehicle != nullptr ? mVehicle->GetSimable() : nullptr;
    IEngine* engine = nullptr;
    if (simable != nullptr) static_cast<const UCOM::IUnknown*>(simable)->QueryInterface(&engine);
    // Covers a missing vehicle, one without an engine interface and an engine without nitrous; all
    // report the cleared figures.
    if (engine == nullptr || !engine->HasNOS()) return false;
    const bool inUse = engine->IsNOSEngaged();
    mCount = engine->GetNOSBottles();
    // The level has two sources: the charge while nitrous is engaged, and the engine's nitrous
    // value otherwise.
    mLevel = inUse ? engine->GetNOSCharge() : engine->GetNOSValue();
    // With no bottles left but nitrous still engaged, the last one is being used up, so it is not
    // reported empty yet.
    if (mCount == 0) mEmpty = !inUse;
    return true;
}

} // namespace DALVehicleCommands
