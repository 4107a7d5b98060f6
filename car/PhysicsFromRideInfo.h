#pragma once
// Points a vehicle's physics attributes at the collection that matches its
// ride: the "pvehicle" instance is made writable under a runtime collection,
// and element 0 of its "vehicle" references becomes the variant's source.
#include "core/Hash.h"

#include <cstdint>

class RideInfo;
namespace Attrib {
class Instance;
}

inline constexpr uint32_t kPVehicleClassKey = Attrib::StringToKey("pvehicle");
inline constexpr uint32_t kVehicleRefsKey = 0xCA832D18;

// Variant pair (first and second source element) of a variant index.
void GetPhysicsVariantPair(int variantIndex, int* first, int* second);
// Upgrade bonus of a variant index: 1.08 for variant 2, else 0.0.
float GetPhysicsUpgradeBonus(int variantIndex);

// True when the physics collection was set or could be left alone; false
// when the instance lists no vehicle references, or cannot be made writable.
bool PhysicsFromRideInfo(const RideInfo& ride, Attrib::Instance* pvehicle, bool applyTuning);
