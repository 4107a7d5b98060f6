#pragma once
// Writes the attribute classes that upgrades and tuning read (car parts,
// kits, part physics, upgrade sets, tuning sliders and their targets, curve
// ramps) and their records into a vault being built.
#include "attrib/writers/VaultWriter.h"
#include "vehicle/performance/Upgrades.h"

#include <cstdint>
#include <vector>

namespace UpgradeWriter {

// The classes the data names by key alone.
inline constexpr uint32_t kUpgradeSetClassKey = Attrib::StringToKey("physics_upgrade_set");
inline constexpr uint32_t kTuningTargetClassKey = Attrib::StringToKey("physics_tuning_target");

// Defines the classes (once per vault).
void DefineClasses(Attrib::VaultWriter& w);

struct Target {
    uint32_t classKey;
    uint32_t attributeKey;
    int32_t component = -1;
    float power = 1.0f;
};
void AddUpgradeSet(Attrib::VaultWriter& w, uint32_t key, const std::vector<Target>& targets);

struct SetAmount {
    uint32_t set;
    float amount;
};
struct Preset {
    uint32_t slider;
    bool centred;
    float position;
};
struct Range {
    uint32_t slider;
    float range;
};
struct Modification {
    uint32_t classKey, attributeKey;
    int32_t operation;
    float value;
    bool byElement = false;
};
struct Stat {
    uint32_t stat;
    float amount;
};
struct PartPhysics {
    std::vector<SetAmount> sets;
    std::vector<Preset> presets;
    std::vector<Range> ranges;
    std::vector<Modification> modifications;
    uint32_t forcedInduction = 0; // forced_induction collection, 0 none
    uint32_t nos = 0;             // nos collection, 0 none
    std::vector<Stat> stats;
};
void AddPartPhysics(Attrib::VaultWriter& w, uint32_t key, const PartPhysics& physics);

// A car part: its part physics by kit number, and its audio references.
void AddCarPart(Attrib::VaultWriter& w, uint32_t key, const std::vector<uint32_t>& physics,
                const std::vector<Attrib::RefSpec>& audio = {});
void AddCarKit(Attrib::VaultWriter& w, uint32_t key, const std::vector<uint32_t>& physics);

struct SliderTarget {
    uint32_t target; // a tuning-target collection
    bool positive;
};
void AddSlider(Attrib::VaultWriter& w, uint32_t key, const std::vector<SliderTarget>& targets);
// A tuning target; `element` >= 0 tunes that element alone.
void AddTuningTarget(Attrib::VaultWriter& w, uint32_t key,
                     const Physics::Upgrades::TuningTargetLayout& layout, int element = -1);
void AddRampSlider(Attrib::VaultWriter& w, uint32_t key, uint32_t target, bool disabled = false);

} // namespace UpgradeWriter
