#pragma once
// The upgrade steps a car's physics collection is derived through: the
// map of the installed parts' physics references, the upgrade map of
// blending powers, the tuning map of slider ranges and positions, and the
// collections built from them. Here the maps hold nothing yet: the derived
// car is a writable copy of the first variant, and each further step hands
// its input on unchanged.
#include "attrib/Instance.h"
#include "attrib/Types.h"

#include <cstdint>

namespace Physics {

// One installed part as the car configuration lists it.
struct UpgradePart {
    const Attrib::Collection* mPart;
    int mKitNumber;
    const char* mSlotName;
};

class UpgradePartMap {
public:
    void Clear() { mCount = 0; }
    int Count() const { return mCount; }

private:
    int mCount = 0;
};

class UpgradeMap {
public:
    void Clear() { mCount = 0; }
    int Count() const { return mCount; }

private:
    int mCount = 0;
};

// Per tuning slider a range and a position.
struct TuningSlider {
    uint32_t mClassKey;
    uint32_t mCollectionKey;
    float mMin;
    float mMax;
    float mValue;
};

class TuningMap {
public:
    static constexpr int kMaxSliders = 32;
    void Clear() { mCount = 0; }
    int Count() const { return mCount; }
    const TuningSlider* At(int i) const { return i >= 0 && i < mCount ? &mSliders[i] : nullptr; }
    // The slider's entry, inserted (range 0..1, position 0) when absent;
    // null when the map is full.
    TuningSlider* GetSlider(uint32_t classKey, uint32_t collectionKey);

private:
    TuningSlider mSliders[kMaxSliders] = {};
    int mCount = 0;
};

// The parts' physics references by kit number.
void GatherUpgradePartMap(UpgradePartMap& map, const UpgradePart* parts, int count);

namespace Upgrades {
void GetUpgradeMapFromUpgradeParts(const UpgradePartMap& parts, float bonus, UpgradeMap* out);
void GetTuningMapFromUpgradeParts(const UpgradePartMap& parts, TuningMap* out);
} // namespace Upgrades

// The runtime vehicle collection derived from the two variant sources: a
// writable copy of the first under a key made from "DynamicCarFromUpgrading".
// False when the first source is missing or cannot be copied.
bool BuildDynamicCarFromUpgrading(Attrib::Instance* out, const Attrib::RefSpec& first,
                                  const Attrib::RefSpec& second, const UpgradeMap& upgrades);
bool ApplyDirectPhysicsReferences(Attrib::Instance* out, const Attrib::Instance& in,
                                  const UpgradePartMap& parts);
bool AccumulateRideUpgrades(Attrib::Instance* out, const Attrib::Instance& in, const UpgradePartMap& parts);
bool ApplyTuningMap(Attrib::Instance* out, const Attrib::Instance& in, const TuningMap& tuning);

} // namespace Physics
