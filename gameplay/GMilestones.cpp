/*
 * Builds and serves two tables, milestones and speed traps, from the gameplay attribute
 * collections derived from a base key. Each build runs once and then does nothing until Clear
 * resets both tables and their built marks. The reloads refresh existing rows in place and need a
 * table that was built before.
 */
#include "gameplay/GMilestones.h"

#include "attrib/Key.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GManager.h"
#include "gameplay/GRuntimeInstance.h"
#include "gameplay/GameplayClass.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kMilestoneName = 0x704F72E8u;
constexpr uint32_t kValueA = 0x6CE23062u;
constexpr uint32_t kMilestoneValueB = 0x8445AF47u;
constexpr uint32_t kTrapValueB = 0x52DC742Cu;
constexpr uint32_t kTrapSpeed = 0xC3710777u;
constexpr float kKmhToMs = 0.27778f;

bool milestonesBuilt = false;
bool speedTrapsBuilt = false;

GMilestoneRecord ReadMilestone(uint32_t key) {
    const Attrib::Instance c(kGameplayClassKey, key);
    GMilestoneRecord r{};
    const char* name = GameplayAttrib::ReadText(&c, kMilestoneName);
    // A missing or empty name gives key 0, so no text is hashed.
    r.key = name != nullptr && name[0] != '\0' ? Attrib::StringToKey(name) : 0u;
    r.collection = key;
    r.state = 1;
    // Keeps the low 16 bits only: 70000 would be stored as 4464.
    r.valueA = uint16_t(GameplayAttrib::Read<int32_t>(&c, kValueA));
    const float b = GameplayAttrib::Read<float>(&c, kMilestoneValueB);
    // A NaN or infinity would upset the sort, so it is replaced by 0.
    r.valueB = std::isfinite(b) ? b : 0.0f;
    // Without a manager or a matching progress value, flags stay 0 from the initialiser.
    if (const GManager* manager = TheGManager())
        if (const GManager::ProgressValue* p = manager->FindProgressValueByKey(r.key))
            r.flags = uint8_t(p->flags & 1u);
    return r;
}

GSpeedTrapRecord ReadSpeedTrap(uint32_t key) {
    const Attrib::Instance c(kGameplayClassKey, key);
    GSpeedTrapRecord r{};
    r.valueA = uint16_t(GameplayAttrib::Read<int32_t>(&c, kValueA));
    r.collection = key;
    r.valueB = GameplayAttrib::Read<uint32_t>(&c, kTrapValueB);
    const float kmh = GameplayAttrib::Read<float>(&c, kTrapSpeed);
    // Converts to metres per second: 100 becomes about 27.78.
    r.speed = std::isfinite(kmh) ? kmh * kKmhToMs : 0.0f;
    return r;
}

} // namespace

namespace GMilestones {

std::vector<GMilestoneRecord>& Milestones() {
    static std::vector<GMilestoneRecord> table;
    return table;
}

std::vector<GSpeedTrapRecord>& SpeedTraps() {
    static std::vector<GSpeedTrapRecord> table;
    return table;
}

bool MilestoneBefore(const GMilestoneRecord& a, const GMilestoneRecord& b) {
    // Keys compare as signed numbers, so 0x80000000 sorts before 1.
    if (a.key != b.key) return int32_t(a.key) < int32_t(b.key);
    // Within one key the larger value comes first: 250 against 200 gives d = -50, so 250 leads. A
    // lead smaller than 1 does not count.
    const float d = b.valueB - a.valueB;
    return std::isfinite(d) && d <= -1.0f;
}

void BuildMilestones() {
    if (milestonesBuilt) return;
    milestonesBuilt = true;
    std::vector<GMilestoneRecord>& table = Milestones();
    table.clear();
    for (uint32_t key : GRuntimeInstance::DerivedCollections(kMilestoneBase)) {
        GMilestoneRecord r = ReadMilestone(key);
        // Overrides the state 1 that ReadMilestone sets.
        r.state = 2;
        table.push_back(r);
    }
    // Stable, so records that compare as equal keep their collection order.
    std::stable_sort(table.begin(), table.end(), MilestoneBefore);
}

void BuildSpeedTraps() {
    if (speedTrapsBuilt) return;
    speedTrapsBuilt = true;
    std::vector<GSpeedTrapRecord>& table = SpeedTraps();
    table.clear();
    for (uint32_t key : GRuntimeInstance::DerivedCollections(kSpeedTrapBase))
        table.push_back(ReadSpeedTrap(key));
}

// Rewrites rows by position in collection order, without sorting, and leaves them in state 1. The
// table neither grows nor shrinks, so an empty one stays empty.
void ReloadMilestones() {
    std::vector<GMilestoneRecord>& table = Milestones();
    const std::vector<uint32_t> keys = GRuntimeInstance::DerivedCollections(kMilestoneBase);
    for (size_t i = 0; i < table.size() && i < keys.size(); ++i)
        table[i] = ReadMilestone(keys[i]);
}

// Speed traps are not sorted when built, so position i means the same collection here as long as
// the derived list is unchanged.
void ReloadSpeedTraps() {
    std::vector<GSpeedTrapRecord>& table = SpeedTraps();
    const std::vector<uint32_t> keys = GRuntimeInstance::DerivedCollections(kSpeedTrapBase);
    for (size_t i = 0; i < table.size() && i < keys.size(); ++i)
        table[i] = ReadSpeedTrap(keys[i]);
}

void Clear() {
    Milestones().clear();
    SpeedTraps().clear();
    // Without this reset the next build would return early and leave the tables empty.
    milestonesBuilt = speedTrapsBuilt = false;
}

} // namespace GMilestones
