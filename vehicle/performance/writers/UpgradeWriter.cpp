/*
 * Writes upgrade and tuning data into a vault that is being built. DefineClasses declares the
 * classes and has to come before the Add functions, which add one collection apiece and fill its
 * attributes. The collections refer to each other by class and key: car parts and kits to part
 * physics, part physics to upgrade sets and sliders, sliders to tuning targets. Nothing here
 * checks that a key referred to has been added.
 */
#include "vehicle/performance/writers/UpgradeWriter.h"

#include <cstring>

namespace UpgradeWriter {

using namespace Physics::Upgrades;

namespace {

uint32_t Type(const char* name) {
    return Attrib::StringToKey(name);
}

template <class T>
void Array(Attrib::VaultWriter& w, uint32_t cls, uint32_t key, uint32_t attribute,
           const std::vector<T>& elements) {
    // An empty list leaves the attribute out of the collection instead of writing an array of
    // length 0. Size and count go out as 16 bits, so a list may hold at most 65535 elements.
    if (!elements.empty())
        w.SetArray(cls, key, attribute, uint16_t(sizeof(T)), uint16_t(elements.size()), elements.data());
}

} // namespace

void DefineClasses(Attrib::VaultWriter& w) {
    const uint32_t ref = Type("Attrib::RefSpec");
    w.AddClass(kCarPartClassKey, 0);
    // The last argument marks an attribute as an array. Those attributes are filled through Array,
    // while the ones defined without it get a single value from Set.
    w.Define(kCarPartClassKey, kPhysicsKey, ref, 12, true);
    w.Define(kCarPartClassKey, kAudioKey, ref, 12, true);
    w.AddClass(kCarKitClassKey, 0);
    w.Define(kCarKitClassKey, kPhysicsKey, ref, 12, true);
    const uint32_t p = kPartPhysicsClassKey;
    w.AddClass(p, 0);
    w.Define(p, kUpgradeSetsKey, Type("UpgradeSetAmount"), sizeof(UpgradeSetElement), true);
    w.Define(p, kTuningPresetsKey, Type("TuningPreset"), sizeof(TuningPresetElement), true);
    w.Define(p, kTuningRangesKey, Type("TuningRange"), sizeof(TuningRangeElement), true);
    w.Define(p, kValueModificationsKey, Type("ValueModification"), sizeof(ValueModificationElement), true);
    w.Define(p, kForcedInductionPartKey, ref, 12);
    w.Define(p, kNosPartKey, ref, 12);
    w.Define(p, kStatAmountsKey, Type("StatAmount"), sizeof(StatAmountElement), true);
    w.AddClass(kUpgradeSetClassKey, 0);
    w.Define(kUpgradeSetClassKey, kUpgradeTargetsKey, Type("UpgradeTargetPower"),
             sizeof(UpgradeTargetElement), true);
    w.AddClass(kTuningSliderClassKey, 0);
    w.Define(kTuningSliderClassKey, kTuningsKey, Type("SliderTuning"), sizeof(SliderTuningElement), true);
    // The one class here with a fixed layout, which AddTuningTarget writes whole with SetLayout,
    // so the size has to be that of the struct. The two attributes after it are optional and kept
    // outside the layout.
    w.AddClass(kTuningTargetClassKey, sizeof(TuningTargetLayout));
    w.Define(kTuningTargetClassKey, kSingleElementKey, Type("QZ::Reflection::UInt8"), 1);
    w.Define(kTuningTargetClassKey, kElementIndexKey, Type("QZ::Reflection::UInt32"), 4);
    w.AddClass(kCurveRampSliderClassKey, 0);
    w.Define(kCurveRampSliderClassKey, kRampTargetKey, ref, 12);
    w.Define(kCurveRampSliderClassKey, kRampDisabledKey, Type("QZ::Reflection::UInt32"), 4);
}

void AddUpgradeSet(Attrib::VaultWriter& w, uint32_t key, const std::vector<Target>& targets) {
    w.AddCollection(kUpgradeSetClassKey, key);
    std::vector<UpgradeTargetElement> elements;
    for (const Target& t : targets) {
        // Zeroing the element first gives a defined value to fields that are not assigned below.
        UpgradeTargetElement e{};
        e.target.classKey = t.classKey;
        e.target.attributeKey = t.attributeKey;
        e.target.component = t.component;
        e.power = t.power;
        elements.push_back(e);
    }
    Array(w, kUpgradeSetClassKey, key, kUpgradeTargetsKey, elements);
}

void AddPartPhysics(Attrib::VaultWriter& w, uint32_t key, const PartPhysics& physics) {
    const uint32_t p = kPartPhysicsClassKey;
    w.AddCollection(p, key);
    std::vector<UpgradeSetElement> sets;
    // Callers give bare keys. The kind of list fixes the class, so the full reference is made
    // here.
    for (const SetAmount& s : physics.sets)
        sets.push_back(UpgradeSetElement{Attrib::RefSpec(kUpgradeSetClassKey, s.set), s.amount});
    Array(w, p, key, kUpgradeSetsKey, sets);
    std::vector<TuningPresetElement> presets;
    for (const Preset& s : physics.presets) {
        TuningPresetElement e{};
        e.slider = Attrib::RefSpec(kTuningSliderClassKey, s.slider);
        e.centred = s.centred ? 1 : 0;
        e.position = s.position;
        presets.push_back(e);
    }
    Array(w, p, key, kTuningPresetsKey, presets);
    std::vector<TuningRangeElement> ranges;
    for (const Range& r : physics.ranges)
        ranges.push_back(TuningRangeElement{Attrib::RefSpec(kTuningSliderClassKey, r.slider), r.range});
    Array(w, p, key, kTuningRangesKey, ranges);
    std::vector<ValueModificationElement> mods;
    for (const Modification& m : physics.modifications) {
        ValueModificationElement e{};
        e.classKey = m.classKey;
        e.attributeKey = m.attributeKey;
        e.byElement = m.byElement ? 1 : 0;
        e.operation = m.operation;
        e.value = m.value;
        mods.push_back(e);
    }
    Array(w, p, key, kValueModificationsKey, mods);
    // A key of 0 stands for none, and the attribute is then left out rather than written as a
    // reference to key 0.
    if (physics.forcedInduction != 0)
        w.Set(p, key, kForcedInductionPartKey,
              Attrib::RefSpec(kForcedInductionClassKey, physics.forcedInduction));
    if (physics.nos != 0) w.Set(p, key, kNosPartKey, Attrib::RefSpec(Physics::kNosClassKey, physics.nos));
    std::vector<StatAmountElement> stats;
    for (const Stat& s : physics.stats)
        stats.push_back(StatAmountElement{s.stat, s.amount});
    Array(w, p, key, kStatAmountsKey, stats);
}

// The order of physics matters: the kit number of a fitted part is an index into this list, so a
// part with two entries takes kits 0 and 1. Audio comes as full references, since the class is up
// to the caller.
void AddCarPart(Attrib::VaultWriter& w, uint32_t key, const std::vector<uint32_t>& physics,
                const std::vector<Attrib::RefSpec>& audio) {
    w.AddCollection(kCarPartClassKey, key);
    std::vector<Attrib::RefSpec> refs;
    for (uint32_t p : physics)
        refs.emplace_back(kPartPhysicsClassKey, p);
    Array(w, kCarPartClassKey, key, kPhysicsKey, refs);
    Array(w, kCarPartClassKey, key, kAudioKey, audio);
}

void AddCarKit(Attrib::VaultWriter& w, uint32_t key, const std::vector<uint32_t>& physics) {
    w.AddCollection(kCarKitClassKey, key);
    std::vector<Attrib::RefSpec> refs;
    for (uint32_t p : physics)
        refs.emplace_back(kPartPhysicsClassKey, p);
    Array(w, kCarKitClassKey, key, kPhysicsKey, refs);
}

void AddSlider(Attrib::VaultWriter& w, uint32_t key, const std::vector<SliderTarget>& targets) {
    w.AddCollection(kTuningSliderClassKey, key);
    std::vector<SliderTuningElement> elements;
    for (const SliderTarget& t : targets) {
        SliderTuningElement e{};
        e.target = Attrib::RefSpec(kTuningTargetClassKey, t.target);
        e.positive = t.positive ? 1 : 0;
        elements.push_back(e);
    }
    Array(w, kTuningSliderClassKey, key, kTuningsKey, elements);
}

void AddTuningTarget(Attrib::VaultWriter& w, uint32_t key, const TuningTargetLayout& layout, int element) {
    w.AddCollection(kTuningTargetClassKey, key);
    w.SetLayout(kTuningTargetClassKey, key, 0, layout);
    // A negative element leaves both attributes out, and the target is then the attribute without
    // a chosen element. With 1, the flag and index 1 are stored together, which limits the tuning
    // to the second element.
    if (element >= 0) {
        w.Set(kTuningTargetClassKey, key, kSingleElementKey, uint8_t(1));
        w.Set(kTuningTargetClassKey, key, kElementIndexKey, uint32_t(element));
    }
}

void AddRampSlider(Attrib::VaultWriter& w, uint32_t key, uint32_t target, bool disabled) {
    w.AddCollection(kCurveRampSliderClassKey, key);
    w.Set(kCurveRampSliderClassKey, key, kRampTargetKey, Attrib::RefSpec(kTuningTargetClassKey, target));
    // Written only for a disabled slider, so an enabled one has no such attribute at all.
    if (disabled) w.Set(kCurveRampSliderClassKey, key, kRampDisabledKey, uint32_t(1));
}

} // namespace UpgradeWriter
