/*
 * Looks up tuning sliders by class and collection key, empties the upgrade and tuning maps it is
 * given, and hands vehicle attributes on to an output instance. The functions filling an instance
 * return false for a null output or an invalid source and leave the output as it was.
 */
#include "vehicle/performance/RideUpgrades.h"

#include "attrib/Database.h"

namespace Physics {

TuningSlider* TuningMap::GetSlider(uint32_t classKey, uint32_t collectionKey) {
    for (int i = 0; i < mCount; ++i) {
        if (mSliders[i].mClassKey == classKey && mSliders[i].mCollectionKey == collectionKey)
            return &mSliders[i];
    }
    // An unknown key pair is added as a new slider, so asking also changes the map. A full map
    // returns null, which callers must check.
    if (mCount == kMaxSliders) return nullptr;
    mSliders[mCount] = TuningSlider{classKey, collectionKey, 0.0f, 1.0f, 0.0f};
    return &mSliders[mCount++];
}

void GatherUpgradePartMap(UpgradePartMap& map, const UpgradePart*, int) {
    map.Clear();
}

namespace Upgrades {

void GetUpgradeMapFromUpgradeParts(const UpgradePartMap&, float, UpgradeMap* out) {
    if (out != nullptr) out->Clear();
}

void GetTuningMapFromUpgradeParts(const UpgradePartMap&, TuningMap* out) {
    if (out != nullptr) out->Clear();
}

} // namespace Upgrades

bool BuildDynamicCarFromUpgrading(Attrib::Instance* out, const Attrib::RefSpec& first, const Attrib::RefSpec&,
                                  const UpgradeMap&) {
    if (out == nullptr) return false;
    Attrib::Instance source(first);
    if (!source.IsValid()) return false;
    const uint32_t classKey = source.GetClassKey();
    const uint32_t key = Attrib::GenerateUniqueCollectionKey(classKey, "DynamicCarFromUpgrading");
    // The output is assigned only after the new key and Modify have both succeeded, so a failure
    // here does not touch it.
    if (key == 0 || !source.Modify(classKey, key)) return false;
    *out = source;
    return true;
}

bool ApplyDirectPhysicsReferences(Attrib::Instance* out, const Attrib::Instance& in, const UpgradePartMap&) {
    if (out == nullptr || !in.IsValid()) return false;
    *out = in;
    return true;
}

bool AccumulateRideUpgrades(Attrib::Instance* out, const Attrib::Instance& in, const UpgradePartMap&) {
    if (out == nullptr || !in.IsValid()) return false;
    *out = in;
    return true;
}

bool ApplyTuningMap(Attrib::Instance* out, const Attrib::Instance& in, const TuningMap&) {
    if (out == nullptr || !in.IsValid()) return false;
    *out = in;
    return true;
}

} // namespace Physics
