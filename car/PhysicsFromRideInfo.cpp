#include "car/PhysicsFromRideInfo.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/Types.h"
#include "car/RideInfo.h"
#include "vehicle/performance/PerformanceMetrics.h"

#include <cstring>

void GetPhysicsVariantPair(int variantIndex, int* first, int* second) {
    // The variants are the performance modes' reference cars.
    Physics::GetReferenceSlots(variantIndex, first, second);
}

float GetPhysicsUpgradeBonus(int variantIndex) {
    return variantIndex == 2 ? 1.08f : 0.0f;
}

bool PhysicsFromRideInfo(const RideInfo& ride, Attrib::Instance* pvehicle, bool applyTuning) {
    (void)applyTuning; // tuning blends through the handling upgrades, which start from this collection
    if (pvehicle == nullptr || !pvehicle->IsValid()) return false;
    if (!pvehicle->IsWritable()) {
        const uint32_t key = Attrib::GenerateUniqueCollectionKey(kPVehicleClassKey, "PhysicsFromRideInfo");
        if (!pvehicle->Modify(kPVehicleClassKey, key)) return false;
    }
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
        const uint32_t n = count;
        for (uint32_t i = 0; i < n; ++i)
            std::memcpy(&copy[i], refs.GetElementPointer(i), sizeof(Attrib::RefSpec));
        if (!pvehicle->AddAttribute(kVehicleRefsKey, n)) return false;
        refs = pvehicle->Get(kVehicleRefsKey);
        for (uint32_t i = 0; i < n; ++i)
            std::memcpy(refs.GetElementPointer(i), &copy[i], sizeof(Attrib::RefSpec));
    }
    Attrib::RefSpec source;
    std::memcpy(&source, refs.GetElementPointer(uint32_t(first)), sizeof(source));
    Attrib::RefSpec target(source.GetClassKey(), source.GetCollectionKey());
    std::memcpy(refs.GetElementPointer(0), &target, sizeof(target));
    Attrib::Database::Get().CollectGarbage();
    return true;
}
