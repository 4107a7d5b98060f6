#pragma once
// Points a vehicle's physics attributes at the collection that matches its
// ride: the "pvehicle" instance is made writable under a runtime collection,
// the ride's installed parts and tuning are gathered, and element 0 of its
// "vehicle" references becomes the collection derived from the variant's two
// sources by the upgrade steps.
#include "core/Hash.h"
#include "vehicle/performance/Upgrades.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <cstdint>

class RideInfo;
namespace Attrib {
class Instance;
}

using Physics::kPVehicleClassKey;
inline constexpr uint32_t kVehicleRefsKey = 0xCA832D18;
// The tuning sliders: collection 0x417A6827 of class 0x20C0A1F4, array
// attribute 0xC84AB41B of up to 32 {class key, collection key} references;
// slider i takes the ride's tuning value i.
inline constexpr uint32_t kTuningSliderClassKey = 0x20C0A1F4;
inline constexpr uint32_t kTuningSliderCollectionKey = 0x417A6827;
inline constexpr uint32_t kTuningSlidersKey = 0xC84AB41B;

// Variant pair (first and second source element) of a variant index.
void GetPhysicsVariantPair(int variantIndex, int* first, int* second);
// Upgrade bonus of a variant index: 1.08 for variant 2, else 0.0.
float GetPhysicsUpgradeBonus(int variantIndex);
// The ride's value of tuning slider i; 0 outside 0-31.
float GetRideTuningValue(const RideInfo& ride, int slider);

// True when the physics collection was derived or could be left alone (the
// variant's second source lies past the references); false when the
// instance lists no vehicle references, or cannot be made writable.
bool PhysicsFromRideInfo(const RideInfo& ride, Attrib::Instance* pvehicle, bool applyTuning);
// The tuning map of the garage's tuning screen: slider ranges from the
// installed parts, positions from the ride.
void GetTuningMap(const RideInfo& ride, Physics::Upgrades::TuningMap* out);
