/*
 * Turns a ride's installed parts and tuning values into a derived physics collection. An adapter
 * shows the ride's slots to the upgrade steps, which gather them into a part map; the upgrade and
 * tuning maps both come from that map, and the ride's slider positions are laid over the tuning
 * map last. The full path then derives a car from two reference cars, alters and tunes it and
 * stores the result in the vehicle's references, while the garage path stops at the tuning map.
 */
#include "car/PhysicsFromRideInfo.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/Types.h"
#include "car/CarSlotID.h"
#include "car/RideInfo.h"
#include "vehicle/performance/PerformanceMetrics.h"

#include <cstring>
#include <vector>

namespace {

namespace Upgrades = Physics::Upgrades;

// The ride's filled slots as the upgrade steps read them.
class RideParts final : public Upgrades::UpgradeRide {
public:
    // Holds a reference, not a copy, so the adapter must not outlive the ride.
    explicit RideParts(const RideInfo& ride) : mRide(ride) {}
    Slot GetSlot(int slot) const override {
        const CarPart* part = mRide.GetPart(slot);
        if (part == nullptr) return Slot{};
        return Slot{true, part->mCollection, uint16_t(part->mKitNumber)};
    }
    const char* GetSlotName(int slot) const override { return GetCarSlotNameFromID(slot); }

private:
    const RideInfo& mRide;
};
// Slot numbers pass through unchanged, so both sides must count the same slots.
static_assert(Upgrades::UpgradeRide::kNumSlots == kNumCarSlots);

// The ride's tuning values as the positions of the listed sliders.
void SetSliderPositions(const RideInfo& ride, Upgrades::TuningMap& map) {
    Attrib::Instance list(kTuningSliderClassKey, kTuningSliderCollectionKey);
    const Attrib::Attribute sliders = list.Get(kTuningSlidersKey);
    // Each element must hold two 32-bit keys, 8 bytes in all, or the copy below would read past
    // it.
    if (!sliders.IsValid() || sliders.mNode->mDefinition->GetElementSize() < 8) return;
    // Stops at the shorter of the ride's values and the slider list, so 5 listed sliders read only
    // tuning values 0 to 4.
    for (uint32_t i = 0; i < RideInfo::kNumTuning && i < sliders.GetLength(); ++i) {
        uint32_t ref[2];
        std::memcpy(ref, sliders.GetElementPointer(i), sizeof(ref));
        // Only the preset is written here, over the entries the part step has made, so this runs
        // after that step.
        map[Attrib::RefSpec(ref[0], ref[1])].preset = GetRideTuningValue(ride, int(i));
    }
}

} // namespace

void GetPhysicsVariantPair(int variantIndex, int* first, int* second) {
    // The variants are the performance modes' reference cars.
    Physics::GetReferenceSlots(variantIndex, first, second);
}

float GetPhysicsUpgradeBonus(int variantIndex) {
    return variantIndex == 2 ? 1.08f : 0.0f;
}

float GetRideTuningValue(const RideInfo& ride, int slider) {
    return slider >= 0 && slider < RideInfo::kNumTuning ? ride.mTuning[slider].mValue : 0.0f;
}

void GetTuningMap(const RideInfo& ride, Physics::Upgrades::TuningMap* out) {
    if (out == nullptr) return;
    out->clear();
    Upgrades::UpgradePartMap parts;
    Upgrades::GetUpgradePartMap(RideParts(ride), parts);
    Upgrades::GetTuningMapFromUpgradeParts(parts, *out);
    SetSliderPositions(ride, *out);
}

bool PhysicsFromRideInfo(const RideInfo& ride, Attrib::Instance* pvehicle, bool applyTuning) {
    if (pvehicle == nullptr || !pvehicle->IsValid()) return false;
    if (!Upgrades::MakeWritable(*pvehicle, kPVehicleClassKey, "PhysicsFromRideInfo")) return false;
    const RideParts rideParts(ride);
    Upgrades::UpgradePartMap parts;
    Upgrades::GetUpgradePartMap(rideParts, parts);
    Upgrades::UpgradeMap upgrades;
    Upgrades::GetUpgradeMapFromUpgradeParts(parts, upgrades, GetPhysicsUpgradeBonus(ride.mVariantIndex));
    Upgrades::TuningMap tuning;
    Upgrades::GetTuningMapFromUpgradeParts(parts, tuning);
    SetSliderPositions(ride, tuning);

    const Attrib::Attribute refs = pvehicle->Get(kVehicleRefsKey);
    const uint32_t count = refs.GetLength();
    if (count == 0 || refs.mNode->mDefinition->GetElementSize() < sizeof(Attrib::RefSpec)) return false;
    int first, second;
    GetPhysicsVariantPair(ride.mVariantIndex, &first, &second);
    // The cast makes a negative index huge, so it also counts as past the end. With 3 references
    // and second 3 the call succeeds and element 0 stays as it was, though the instance is already
    // writable.
    if (uint32_t(second) >= count) return true;
    Attrib::RefSpec firstSource, secondSource;
    std::memcpy(&firstSource, refs.GetElementPointer(uint32_t(first)), sizeof(firstSource));
    std::memcpy(&secondSource, refs.GetElementPointer(uint32_t(second)), sizeof(secondSource));
    const Attrib::Instance stock(firstSource.GetClassKey(), firstSource.GetCollectionKey());
    const Attrib::Instance highEnd(secondSource.GetClassKey(), secondSource.GetCollectionKey());

    // Element 0 names the derived car; the pvehicle holds it while it lives.
    Attrib::Instance dynamic;
    Upgrades::DynamicCarFromUpgrading(dynamic, stock, highEnd, upgrades);
    if (dynamic.IsValid() && dynamic.IsWritable()) {
        Upgrades::SetReference(*pvehicle, kVehicleRefsKey, 0, dynamic);
        Attrib::Instance altered, accumulated, tuned;
        Upgrades::AlterFromParts(altered, dynamic, rideParts);
        Upgrades::ModifyFromParts(accumulated, altered, rideParts);
        if (applyTuning) {
            Upgrades::TuneFromMap(tuned, accumulated, tuning);
            // An invalid tuned result leaves element 0 on the derived car set above.
            if (tuned.IsValid()) Upgrades::SetReference(*pvehicle, kVehicleRefsKey, 0, tuned);
        }
    } else {
        // No derived car can be made: the physics reads the first source.
        Upgrades::SetReference(*pvehicle, kVehicleRefsKey, 0, firstSource);
    }
    Upgrades::CollectGarbage();
    return true;
}
