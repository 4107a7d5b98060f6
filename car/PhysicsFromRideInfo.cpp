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

// The collections element 0 of a writable pvehicle names are held here for
// as long as that pvehicle's runtime collection exists; the entry of one
// that has gone is dropped at the next derivation.
struct Derived {
    uint32_t mPVehicleKey;
    Attrib::Instance mVehicle;
};
std::vector<Derived>& DerivedCars() {
    static std::vector<Derived> cars;
    return cars;
}

void Keep(uint32_t pvehicleKey, const Attrib::Instance& vehicle) {
    std::vector<Derived>& cars = DerivedCars();
    for (size_t i = cars.size(); i-- > 0;) {
        if (cars[i].mPVehicleKey == pvehicleKey ||
            Attrib::FindCollection(kPVehicleClassKey, cars[i].mPVehicleKey) == nullptr)
            cars.erase(cars.begin() + std::ptrdiff_t(i));
    }
    cars.push_back(Derived{pvehicleKey, vehicle});
}

// The ride's filled slots with their parts' collections and kit numbers.
int ListParts(const RideInfo& ride, Physics::UpgradePart* out) {
    int n = 0;
    for (int slot = 0; slot < kNumCarSlots; ++slot) {
        const CarPart* part = ride.GetPart(slot);
        if (part != nullptr)
            out[n++] = Physics::UpgradePart{part->mCollection, part->mKitNumber, GetCarSlotNameFromID(slot)};
    }
    return n;
}

void GatherPartMap(const RideInfo& ride, Physics::UpgradePartMap& map) {
    Physics::UpgradePart parts[kNumCarSlots];
    Physics::GatherUpgradePartMap(map, parts, ListParts(ride, parts));
}

// The ride's tuning values as the positions of the listed sliders.
void SetSliderPositions(const RideInfo& ride, Physics::TuningMap& map) {
    Attrib::Instance list(kTuningSliderClassKey, kTuningSliderCollectionKey);
    const Attrib::Attribute sliders = list.Get(kTuningSlidersKey);
    if (!sliders.IsValid() || sliders.mNode->mDefinition->GetElementSize() < 8) return;
    for (uint32_t i = 0; i < RideInfo::kNumTuning && i < sliders.GetLength(); ++i) {
        uint32_t ref[2];
        std::memcpy(ref, sliders.GetElementPointer(i), sizeof(ref));
        if (Physics::TuningSlider* slider = map.GetSlider(ref[0], ref[1]))
            slider->mValue = GetRideTuningValue(ride, int(i));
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

void GetTuningMap(const RideInfo& ride, Physics::TuningMap* out) {
    if (out == nullptr) return;
    out->Clear();
    Physics::UpgradePartMap parts;
    GatherPartMap(ride, parts);
    Physics::Upgrades::GetTuningMapFromUpgradeParts(parts, out);
    SetSliderPositions(ride, *out);
}

bool PhysicsFromRideInfo(const RideInfo& ride, Attrib::Instance* pvehicle, bool applyTuning) {
    if (pvehicle == nullptr || !pvehicle->IsValid()) return false;
    if (!pvehicle->IsWritable()) {
        const uint32_t key = Attrib::GenerateUniqueCollectionKey(kPVehicleClassKey, "PhysicsFromRideInfo");
        if (!pvehicle->Modify(kPVehicleClassKey, key)) return false;
    }
    Physics::UpgradePartMap parts;
    GatherPartMap(ride, parts);
    const float bonus = GetPhysicsUpgradeBonus(ride.mVariantIndex);
    Physics::UpgradeMap upgrades;
    Physics::Upgrades::GetUpgradeMapFromUpgradeParts(parts, bonus, &upgrades);
    Physics::TuningMap tuning;
    Physics::Upgrades::GetTuningMapFromUpgradeParts(parts, &tuning);
    SetSliderPositions(ride, tuning);

    Attrib::Attribute refs = pvehicle->Get(kVehicleRefsKey);
    const uint32_t count = refs.GetLength();
    if (count == 0 || refs.mNode->mDefinition->GetElementSize() < sizeof(Attrib::RefSpec)) return false;
    int first, second;
    GetPhysicsVariantPair(ride.mVariantIndex, &first, &second);
    if (uint32_t(second) >= count) return true;

    // The references must live in the instance's own collection to change.
    if (!refs.IsMutable()) {
        Attrib::RefSpec copy[16];
        if (count > 16) return false;
        for (uint32_t i = 0; i < count; ++i)
            std::memcpy(&copy[i], refs.GetElementPointer(i), sizeof(Attrib::RefSpec));
        if (!pvehicle->AddAttribute(kVehicleRefsKey, count)) return false;
        refs = pvehicle->Get(kVehicleRefsKey);
        for (uint32_t i = 0; i < count; ++i)
            std::memcpy(refs.GetElementPointer(i), &copy[i], sizeof(Attrib::RefSpec));
    }
    Attrib::RefSpec firstSource, secondSource;
    std::memcpy(&firstSource, refs.GetElementPointer(uint32_t(first)), sizeof(firstSource));
    std::memcpy(&secondSource, refs.GetElementPointer(uint32_t(second)), sizeof(secondSource));
    auto setElementZero = [&](uint32_t classKey, uint32_t collectionKey) {
        const Attrib::RefSpec target(classKey, collectionKey);
        std::memcpy(refs.GetElementPointer(0), &target, sizeof(target));
    };

    Attrib::Instance dynamic;
    if (Physics::BuildDynamicCarFromUpgrading(&dynamic, firstSource, secondSource, upgrades)) {
        setElementZero(dynamic.GetClassKey(), dynamic.GetCollectionKey());
        Attrib::Instance direct, accumulated, tuned;
        Physics::ApplyDirectPhysicsReferences(&direct, dynamic, parts);
        Physics::AccumulateRideUpgrades(&accumulated, direct.IsValid() ? direct : dynamic, parts);
        const Attrib::Instance* named = &dynamic;
        if (applyTuning &&
            Physics::ApplyTuningMap(&tuned, accumulated.IsValid() ? accumulated : dynamic, tuning)) {
            setElementZero(tuned.GetClassKey(), tuned.GetCollectionKey());
            named = &tuned;
        }
        Keep(pvehicle->GetCollectionKey(), *named);
    } else {
        // No derived car can be made: the physics reads the first source.
        setElementZero(firstSource.GetClassKey(), firstSource.GetCollectionKey());
    }
    Attrib::Database::Get().CollectGarbage();
    return true;
}
