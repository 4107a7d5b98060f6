#pragma once
// Upgrades and tuning: the parts fitted to a car and the player's tuning
// turned into the physics the car drives with. Fitted performance parts
// carry blending powers: the car's physics is its stock collection blended
// toward its high-end collection, attribute by attribute, by the accumulated
// power. Other parts point the car at nitrous, forced-induction or car-audio
// collections or change single values; tuning sliders then scale chosen
// attributes within the ranges the fitted parts unlock.
//
// Every result is a runtime collection (writable, without a vault) made on
// demand under a generated key; a collection loaded from a vault is never
// changed. Functions that produce a collection take the output instance
// first, start it as a copy of the input and return it. Each ends with a
// garbage collection of the attribute database. Bad part data (unresolvable
// references, kit numbers out of range, unsupported records) is reported on
// the diagnostic channel and skipped: the result is always usable.
#include "attrib/Instance.h"
#include "attrib/Types.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <cstdint>
#include <map>

namespace Physics {
namespace Upgrades {

// The classes and attributes of part data (keys of their names, or as the
// data names them).
inline constexpr uint32_t kCarPartClassKey = 0x201CBC7Eu;
inline constexpr uint32_t kCarKitClassKey = 0x837E2233u;
inline constexpr uint32_t kPartPhysicsClassKey = 0xC0EE4FD6u;
inline constexpr uint32_t kTuningSliderClassKey = 0xC36CD979u;
inline constexpr uint32_t kCurveRampSliderClassKey = 0x9F961BDCu;
inline constexpr uint32_t kPhysicsKey = 0x6B868DDFu; // "physics"
inline constexpr uint32_t kAudioKey = Attrib::StringToKey("audio");
inline constexpr uint32_t kUpgradeSetsKey = 0xF52C7E7Eu;
inline constexpr uint32_t kTuningPresetsKey = 0x8A0B91D0u;
inline constexpr uint32_t kTuningRangesKey = 0x6060C41Bu;
inline constexpr uint32_t kValueModificationsKey = 0x0589D2ECu;
inline constexpr uint32_t kForcedInductionPartKey = 0xEC088696u;
inline constexpr uint32_t kNosPartKey = 0x77790508u;
inline constexpr uint32_t kStatAmountsKey = 0xDE0DE826u;
inline constexpr uint32_t kUpgradeTargetsKey = 0x80CD3F38u;
inline constexpr uint32_t kTuningsKey = 0x56F72414u;
inline constexpr uint32_t kSingleElementKey = 0x39C8B0D9u;
inline constexpr uint32_t kElementIndexKey = 0x6AFD09E4u;
inline constexpr uint32_t kRampTargetKey = 0x5B24C6B1u;
inline constexpr uint32_t kRampDisabledKey = 0x3EB8017Du;
// The vehicle's references to its nitrous, forced-induction and audio.
inline constexpr uint32_t kNosRefKey = Attrib::StringToKey("NOS");
inline constexpr uint32_t kForcedInductionRefKey = Attrib::StringToKey("FORCED_INDUCTION");
inline constexpr uint32_t kCarAudioRefKey = Attrib::StringToKey("CARAUDIO");
inline constexpr uint32_t kForcedInductionClassKey = Attrib::StringToKey("forced_induction");
inline constexpr uint32_t kCarAudioClassKey = Attrib::StringToKey("caraudio");

// One attribute an upgrade blends; ordered as unsigned values field by field.
struct UpgradeTarget {
    uint32_t classKey;
    uint32_t attributeKey;
    uint8_t flag;
    uint8_t pad[3];
    int32_t component; // -1 every component of an axle pair, 0 front, 1 rear

    bool operator<(const UpgradeTarget& o) const {
        if (classKey != o.classKey) return classKey < o.classKey;
        if (attributeKey != o.attributeKey) return attributeKey < o.attributeKey;
        if (flag != o.flag) return flag < o.flag;
        return uint32_t(component) < uint32_t(o.component);
    }
};
static_assert(sizeof(UpgradeTarget) == 16);

// Stored elements of the part data.
struct UpgradeSetElement {
    Attrib::RefSpec set;
    float amount;
};
struct UpgradeTargetElement {
    UpgradeTarget target;
    float power;
};
struct TuningPresetElement {
    Attrib::RefSpec slider;
    uint8_t centred;
    uint8_t pad[3];
    float position;
};
struct TuningRangeElement {
    Attrib::RefSpec slider;
    float range;
};
struct ValueModificationElement {
    uint32_t classKey;
    uint32_t attributeKey;
    uint8_t byElement;
    uint8_t pad0[3];
    uint32_t unused0;
    uint8_t byMember;
    uint8_t pad1[3];
    uint32_t unused1;
    int32_t operation; // 0 set, 1 add, 2 multiply
    float value;
};
struct StatAmountElement {
    uint32_t stat;
    float amount;
};
struct SliderTuningElement {
    Attrib::RefSpec target;
    uint8_t positive;
    uint8_t pad[3];
};
// The fixed layout of a tuning-target collection.
struct TuningTargetLayout {
    int32_t component; // 0 front, otherwise rear
    float lowPercent;
    int32_t singleComponent; // 1: only `component`
    float highPercent;
    uint32_t classKey;
    uint32_t attributeKey;
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(UpgradeSetElement) == 16);
static_assert(sizeof(UpgradeTargetElement) == 20);
static_assert(sizeof(TuningPresetElement) == 20);
static_assert(sizeof(TuningRangeElement) == 16);
static_assert(sizeof(ValueModificationElement) == 32);
static_assert(sizeof(StatAmountElement) == 8);
static_assert(sizeof(SliderTuningElement) == 16);
#endif
static_assert(sizeof(TuningTargetLayout) == 24);

struct TuningRange {
    float lower = 0.0f;
    float upper = 0.0f;
    float preset = 0.0f;
};

// Fitted part collection key (a car part or a kit) to its kit number.
using UpgradePartMap = std::map<uint32_t, uint16_t>;
using UpgradeMap = std::map<UpgradeTarget, float>;
using TuningMap = std::map<Attrib::RefSpec, TuningRange>;
// Slider collection key to slider position (-1..1).
using TuningSettings = std::map<uint32_t, float>;
using StatTotals = std::map<uint32_t, float>;

// The fitted parts of a car configuration, as the upgrades read them: 162
// slots, each empty or holding a part's attribute collection (a car part or
// a kit; null when the part has none) and its kit number.
class UpgradeRide {
public:
    static constexpr int kNumSlots = 162;
    struct Slot {
        bool filled = false;
        const Attrib::Collection* part = nullptr;
        uint16_t kit = 0;
    };
    virtual ~UpgradeRide() = default;
    virtual Slot GetSlot(int slot) const = 0;
    // The slot's name, for the messages.
    virtual const char* GetSlotName(int slot) const = 0;
};

void GetUpgradePartMap(const UpgradeRide& ride, UpgradePartMap& out);
// Powers p become p^(1 - p x shaping), limited to 0..1.
void GetUpgradeMapFromUpgradeParts(const UpgradePartMap& parts, UpgradeMap& out, float shaping);
void AccumulatePartUpgrade(UpgradeMap& map, uint32_t partPhysicsKey);
void GetTuningMapFromUpgradeParts(const UpgradePartMap& parts, TuningMap& out);
void AccumulatePartTuning(TuningMap& map, uint32_t partPhysicsKey);

// The stock collection with every upgrade target blended toward high-end.
Attrib::Instance& DynamicCarFromUpgrading(Attrib::Instance& out, const Attrib::Instance& stock,
                                          const Attrib::Instance& highEnd, const UpgradeMap& map);
// a blended toward b by x in every attribute but references (a at 0, b at 1).
Attrib::Instance& DynamicCollectionFromUpgrading(Attrib::Instance& out, const Attrib::Instance& a,
                                                 const Attrib::Instance& b, float x);
// Element i of `out`'s attribute `key` from a's and b's: the blend of both,
// or the one that has it.
void BlendElement(const Attrib::Attribute& a, const Attrib::Attribute& b, uint32_t i, int component, float x,
                  Attrib::Instance& out, uint32_t key);

// Points the vehicle at the forced induction and nitrous of a part's
// physics, or at a car-audio collection.
Attrib::Instance& Alter(Attrib::Instance& out, const Attrib::Instance& vehicle, uint32_t key);
Attrib::Instance& AlterFromParts(Attrib::Instance& out, const Attrib::Instance& vehicle,
                                 const UpgradeRide& ride);
Attrib::Instance& ModifyValues(Attrib::Instance& out, const Attrib::Instance& vehicle, uint32_t key);
Attrib::Instance& ModifyFromParts(Attrib::Instance& out, const Attrib::Instance& vehicle,
                                  const UpgradeRide& ride);
// The writable attribute a target names in `vehicle` (its own, or that of
// its forced induction or nitrous, made writable and pointed at); false for
// another class.
bool ResolveTarget(Attrib::Attribute& out, Attrib::Instance& vehicle, uint32_t classKey,
                   uint32_t attributeKey);
Attrib::Instance& Tune(Attrib::Instance& out, const Attrib::Instance& vehicle,
                       const TuningSettings& settings);
Attrib::Instance& TuneFromMap(Attrib::Instance& out, const Attrib::Instance& vehicle, const TuningMap& map);
// Totals s of each stat over the fitted parts, as 1 - e^-(s + s^2 + s^3).
void GetPartStatTotals(const UpgradeRide& ride, StatTotals& out);

// Gives a writable instance every reference attribute of another with the
// same references.
void CopyReferences(Attrib::Instance& out, const Attrib::Instance& from);
// Collects the attribute database's garbage and frees the curve data of the
// runtime collections that went with it.
void CollectGarbage();
// Makes an instance writable under a runtime collection of its class named
// from the prefix; false when that cannot be done.
bool MakeWritable(Attrib::Instance& instance, uint32_t classKey, const char* prefix);
// Points reference element `index` of attribute `key` of a writable instance
// at `target`, and keeps the target's collection alive while the instance's
// collection lives (a stored reference does not hold its collection).
bool SetReference(Attrib::Instance& instance, uint32_t key, uint32_t index, const Attrib::Instance& target);
// The same for a reference that holds nothing (its collection need not exist).
bool SetReference(Attrib::Instance& instance, uint32_t key, uint32_t index, const Attrib::RefSpec& target);

} // namespace Upgrades
} // namespace Physics
