/*
 * Keeps a car's body-shaping slider values and derives what depends on them: copies between linked
 * zones, target weights for sliders that split in two, and tuning values. The zone records belong
 * to the caller, while the two-sided flags, the hood switch and the highlight byte are shared
 * state. RebuildTwoSided has to run for a ride before split offsets or target counts are right for
 * it. Tuning values are stored by the slider's position in an attribute list, but the aerodynamic
 * one is recomputed from parts, zones and the response curve when a ride's value is read.
 */
#include "car/config/MorphZones.h"

#include "attrib/Instance.h"
#include "attrib/Types.h"
#include "car/CarPart.h"
#include "car/CarSlotID.h"
#include "car/PhysicsFromRideInfo.h"
#include "car/drawing/BodyMorph.h"
#include "frontend/dal/blueprint/FEBlueprint.h"
#include "render/device/RenderThread.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Morphsmith {

namespace {

constexpr int kZoneWheelFront = 4, kZoneWheelRear = 5, kZoneHood = 12, kZoneSpoiler = 13, kZoneRoofScoop = 14;

// The zones that feed each zone's two columns (kNoZone for none).
struct Link {
    uint8_t column[2];
};
// Zone 3 is fed by 2 in column 0 and by 0 in column 1; zones 1, 2 and 6 to 11 have a source in
// column 1 only. Zones not named here, such as 0 and 15, have none.
constexpr Link MakeLink(int zone) {
    if (zone == 3) return Link{{2, 0}};
    if (zone == 39) return Link{{1, 0}};
    if (zone == 40) return Link{{0, 0}};
    if (zone >= 17 && zone <= 26) return Link{{15, 15}};
    if (zone == 1 || zone == 2 || (zone >= 6 && zone <= 11)) return Link{{kNoZone, 0}};
    return Link{{kNoZone, kNoZone}};
}

// The repeated entry lets two neighbouring targets read one slider: targets 5 and 6 both take
// value 5, and later targets take value i - 1. Value 10 is unused in both tables.
constexpr int kSplitAtFive[kValues] = {0, 1, 2, 3, 4, 5, 5, 6, 7, 8, 9};
constexpr int kSplitAtThree[kValues] = {0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 9};

bool gTwoSided[kZones] = {};
uint8_t gHighlight = 0;
bool gHoodSplit = false;

bool ValidZone(int zone) {
    return zone >= 0 && zone < kZones;
}

// The slider values read from outside data: a non-finite one counts as 0.
float Finite(float x) {
    return std::isfinite(x) ? x : 0.0f;
}

// The remainder with the sign of the dividend.
int Remainder(int a, int b) {
    return a % b;
}

// The slider list's {class key, collection key} pairs.
Attrib::Attribute SliderList(Attrib::Instance& list) {
    const Attrib::Attribute sliders = list.Get(kTuningSlidersKey);
    if (!sliders.IsValid() || sliders.mNode->mDefinition->GetElementSize() < 8) return Attrib::Attribute{};
    return sliders;
}

// The zone a slot's physics response belongs to: the zones of the slots
// with wind-tunnel values, kNoZone for the others.
int AeroZoneOfSlot(int slot) {
    static constexpr int kAeroZones[] = {
        0, 1, 2, kZoneWheelFront, kZoneWheelRear, kZoneHood, kZoneSpoiler, kZoneRoofScoop, 15, 16};
    for (int z : kAeroZones)
        if (BodyMorph::ZoneSlot(z) == slot) return z;
    return kNoZone;
}

} // namespace

void Clear(MorphZone& zone) {
    std::memset(zone.mValues, 0, sizeof zone.mValues);
    zone.mChanged = 0;
}

void Copy(MorphZone& zone, const MorphZone& source) {
    std::memcpy(zone.mValues, source.mValues, sizeof zone.mValues);
    zone.mChanged = source.mChanged;
}

// The flag is only raised here, never lowered, so a change survives later calls that store the
// same value. A NaN compares unequal to itself and raises it each time.
void SetValue(MorphZone& zone, int i, float x) {
    if (i < 0 || i >= kValues) return;
    if (zone.mValues[i] != x) zone.mChanged = 1;
    zone.mValues[i] = x;
}

// Works through SetValue, so a zone that held non-zero values ends up flagged as changed, whereas
// Clear drops the flag.
void Reset(uint8_t& leading, MorphZone* zones) {
    leading = 0;
    if (zones == nullptr) return;
    for (int z = 0; z < kZones; ++z)
        for (int i = 0; i < kValues; ++i)
            SetValue(zones[z], i, 0.0f);
}

void CopyFrom(MorphZone* zones, const RideInfo* ride) {
    if (zones == nullptr || ride == nullptr) return;
    for (int z = 0; z < kZones; ++z)
        for (int i = 0; i < kValues; ++i)
            SetValue(zones[z], i, ride->mMorphZones[z].mValues[i]);
}

void SetFromArray(MorphZone* zones, const float values[kZones * kValues]) {
    if (zones == nullptr || values == nullptr) return;
    for (int z = 0; z < kZones; ++z)
        for (int i = 0; i < kValues; ++i)
            SetValue(zones[z], i, values[z * kValues + i]);
}

void GetAsArray(const MorphZone* zones, float out[kZones * kValues]) {
    if (zones == nullptr || out == nullptr) return;
    for (int z = 0; z < kZones; ++z)
        for (int i = 0; i < kValues; ++i)
            out[z * kValues + i] = zones[z].mValues[i];
}

int LinkedZone(int zone, int column) {
    if (!ValidZone(zone) || column < 0 || column > 1) return kNoZone;
    return MakeLink(zone).column[column];
}

void CopyToLinked(MorphZone* zones, int source, int column) {
    // The limit of 40 also keeps out kNoZone (41), which LinkedZone returns for unfed columns: it
    // would match those zones and copy from beyond the array.
    if (zones == nullptr || source < 0 || source > 40 || column < 0 || column > 1) return;
    for (int z = 0; z < kZones; ++z)
        if (z != source && LinkedZone(z, column) == source) Copy(zones[z], zones[source]);
}

void RebuildTwoSided(const RideInfo& ride) {
    for (int z = 0; z < kZones; ++z) {
        gTwoSided[z] = false;
        if (z != kZoneWheelFront && z != kZoneWheelRear && z != kZoneSpoiler && z != kZoneRoofScoop) continue;
        const int slot = BodyMorph::ZoneSlot(z);
        const CarPart* part = slot >= 0 ? ride.GetPart(slot) : nullptr;
        gTwoSided[z] = part != nullptr && part->IsPresent() && part->IsMorphTarget();
    }
    // Each rebuild turns the hood switch off, so SetHoodSplitSwitch has to come after this call.
    gHoodSplit = false;
}

bool IsTwoSided(int zone) {
    return ValidZone(zone) && gTwoSided[zone];
}

void SetHoodSplitSwitch(bool on) {
    gHoodSplit = on;
}

float GetZoneSplitOffset(int zone, int kind) {
    // The hood follows its switch alone: it is never two-sided.
    if (zone == kZoneHood) return kind == 0 && gHoodSplit ? 0.5f : 0.0f;
    if (!IsTwoSided(zone)) return 0.0f;
    if (zone == kZoneWheelFront || zone == kZoneWheelRear || zone == kZoneSpoiler)
        return kind == 5 ? 0.5f : 0.0f;
    if (zone == kZoneRoofScoop) return kind == 3 ? 0.5f : 0.0f;
    return 0.0f;
}

const int* SplitIndexTable(int zone) {
    return zone == kZoneRoofScoop ? kSplitAtThree : kSplitAtFive;
}

int SplitIndex(int zone) {
    return zone == kZoneRoofScoop ? 3 : 5;
}

// Spreads the values over the targets through the table, then overwrites the pair at the split.
// out must not be the same array as values: with the split at 5, target 7 reads value 6, which an
// in-place pass would already have overwritten.
void ComputeZoneWeights(float out[kValues], const float values[kValues], int zone, const int table[kValues],
                        int split) {
    for (int i = 0; i < kValues; ++i) {
        const int k = table[i];
        out[i] = k >= 0 && k < kValues ? values[k] : 0.0f;
    }
    if (split < 0 || split + 1 >= kValues) return;
    const float v = Finite(out[split]);
    float p, q;
    // Both weights are 0 at 0.5 and only one rises on either side: v = 0.25 gives q = 0.5, v =
    // 0.75 gives p = 0.5. A value of 0 gives q = 1, so it is a full deflection and not the neutral
    // shape.
    if (v <= 0.5f) {
        p = 0.0f;
        q = 1.0f - std::clamp(2.0f * v, 0.0f, 1.0f);
    } else {
        p = std::clamp(2.0f * (v - 0.5f), 0.0f, 1.0f);
        q = 0.0f;
    }
    // The roof scoop holds its halves in the opposite order: v = 0.75 puts 0.5 on target 3, while
    // a zone split at 5 gets it on target 6.
    if (zone == kZoneRoofScoop) {
        out[split] = p;
        out[split + 1] = q;
    } else {
        out[split] = q;
        out[split + 1] = p;
    }
}

int CountZoneTargets(int zone, const uint32_t* hashes) {
    if (!ValidZone(zone) || hashes == nullptr) return 0;
    int n = 0;
    for (int k = 0; k < BodyMorph::kModelsPerZone; ++k)
        if (hashes[zone * BodyMorph::kModelsPerZone + k] != 0) ++n;
    // The two halves of a split slider are separate models but share one value, so 5 models count
    // as 4.
    if (IsTwoSided(zone)) --n;
    return n < 0 ? 0 : n;
}

void SetMorphHighlight(uint8_t on) {
    gHighlight = on;
    WaitForRenderThreadIdle();
}

uint8_t MorphHighlight() {
    return gHighlight;
}

// Averages two powers of sin(x * pi / 2) whose exponents, 0.25 to 5.25, depend on zone and target,
// so equal sliders respond differently. Zone 0, target 0 at x = 0.5 has d = 0 and g = 5/6, hence
// exponents 0.25 and about 3.14 and a result near 0.63.
float MorphResponse(float x, int zone, int i) {
    constexpr float kPi = 3.14159265358979f;
    float t = Finite(x) * (kPi / 2.0f);
    t = t * (1.0f / (2.0f * kPi));
    t = t * (2.0f * kPi);
    const float b = std::sin(t);
    const float d = float(Remainder(zone + i, 8)) / 7.0f;
    const float g = float(std::abs(Remainder(i - zone + 5, 7))) / 6.0f;
    return 0.5f * (std::pow(b, 5.0f * d * d * d + 0.25f) + std::pow(b, 5.0f * g * g * g + 0.25f));
}

// The position in this list is also the index into the tuning arrays of rides and blueprints, so
// reordering the list reassigns stored values. The first match wins.
int FindListedTuningSlider(uint32_t classKey, uint32_t collectionKey) {
    Attrib::Instance list(kTuningSliderClassKey, kTuningSliderCollectionKey);
    const Attrib::Attribute sliders = SliderList(list);
    if (!sliders.IsValid()) return -1;
    for (uint32_t i = 0; i < sliders.GetLength(); ++i) {
        uint32_t ref[2];
        std::memcpy(ref, sliders.GetElementPointer(i), sizeof ref);
        if (ref[0] == classKey && ref[1] == collectionKey) return int(i);
    }
    return -1;
}

int FindTuningSlider(uint32_t classKey, uint32_t collectionKey) {
    const int index = FindListedTuningSlider(classKey, collectionKey);
    return index < 0 ? 0 : index;
}

void SetTuningValue(RideInfo& ride, uint32_t classKey, uint32_t collectionKey, float value) {
    if (collectionKey == kAeroCollectionKey) return;
    const int index = FindListedTuningSlider(classKey, collectionKey);
    if (index < 0 || index >= RideInfo::kNumTuning) return;
    ride.mTuning[index].mValue = value;
}

// Each part leads to a response record through its physics references, and the record's weights
// scale the curve of the matching slider. Weights 0.2 and 0.3 with sliders at 1 and 0 add 0.2. A
// null hash table makes the target counts 0, and so the result.
float AerodynamicValue(const RideInfo& ride, const uint32_t* highlightHashes) {
    float sum = 0.0f;
    for (int slot = 0; slot < kNumCarSlots; ++slot) {
        const CarPart* part = ride.GetPart(slot);
        if (part == nullptr || !part->IsPresent() || part->mCollection == nullptr) continue;
        const Attrib::Instance partInstance(part->mCollection);
        const Attrib::Attribute physics = partInstance.Get(kPhysicsRefsKey);
        if (!physics.IsValid() || physics.mNode->mDefinition->GetElementSize() < sizeof(Attrib::RefSpec))
            continue;
        if (part->mKitNumber >= physics.GetLength()) continue;
        Attrib::RefSpec ref;
        std::memcpy(static_cast<void*>(&ref), physics.GetElementPointer(part->mKitNumber), sizeof ref);
        const Attrib::Instance bound(Attrib::RefSpec(ref.GetClassKey(), ref.GetCollectionKey()));
        if (!bound.IsValid()) continue;
        const Attrib::Attribute response = bound.Get(kAeroResponseKey);
        if (!response.IsValid() || response.mNode->mDefinition->GetElementSize() < sizeof(float)) continue;
        const int zone = AeroZoneOfSlot(slot);
        if (zone == kNoZone) continue;
        const int targets = CountZoneTargets(zone, highlightHashes);
        // A zone can list 12 models but holds 11 values, and the weight array may be shorter than
        // either, so all three limits are needed.
        for (int i = 0; i < targets && i < kValues && uint32_t(i) < response.GetLength(); ++i) {
            float weight;
            std::memcpy(&weight, response.GetElementPointer(uint32_t(i)), sizeof weight);
            sum += Finite(weight) * MorphResponse(ride.mMorphZones[zone].mValues[i], zone, i);
        }
    }
    // A negative slider value such as -0.5 makes pow return NaN, which carries into the sum; the
    // result is then 0.
    return std::isfinite(sum) ? std::clamp(sum, 0.0f, 1.0f) : 0.0f;
}

RideTuning GetTuningValue(RideInfo& ride, uint32_t classKey, uint32_t collectionKey,
                          const uint32_t* highlightHashes) {
    const int index = FindTuningSlider(classKey, collectionKey);
    if (index >= RideInfo::kNumTuning) return RideTuning{};
    if (collectionKey == kAeroCollectionKey)
        ride.mTuning[index].mValue = AerodynamicValue(ride, highlightHashes);
    return ride.mTuning[index];
}

// Unlike SetTuningValue it accepts the aerodynamic key as well: GetBlueprintTuningValue computes
// nothing and returns what was stored.
void SetBlueprintTuningValue(FEBlueprint& blueprint, uint32_t classKey, uint32_t collectionKey, float value) {
    const int index = FindListedTuningSlider(classKey, collectionKey);
    if (index < 0 || index >= FEBlueprint::kNumTuningValues) return;
    blueprint.mTuning[index] = value;
}

float GetBlueprintTuningValue(const FEBlueprint& blueprint, uint32_t classKey, uint32_t collectionKey) {
    const int index = FindTuningSlider(classKey, collectionKey);
    return index < FEBlueprint::kNumTuningValues ? blueprint.mTuning[index] : 0.0f;
}

} // namespace Morphsmith
