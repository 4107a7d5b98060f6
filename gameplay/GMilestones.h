#pragma once
// The milestone challenges and speed traps of the gameplay data: two fixed
// tables built once from the collections whose ancestors include the
// "milestone" and "speedtrap" bases, reloaded when progress is reset. Their
// records are also the save block's form.
#include <cstdint>
#include <vector>

struct GMilestoneRecord {
    uint32_t key;        // the text attribute 0x704F72E8 as a key
    uint32_t collection; // the collection key
    uint8_t state;       // 1 loaded from data, 2 available
    uint8_t flags;       // bit 0: a larger progress value of the key is better
    uint16_t valueA;     // attribute 0x6CE23062
    float valueB;        // attribute 0x8445AF47
    uint32_t valueC;     // 0 when loaded
};
static_assert(sizeof(GMilestoneRecord) == 20);

struct GSpeedTrapRecord {
    uint16_t value;      // 0 when loaded
    uint16_t valueA;     // attribute 0x6CE23062
    uint32_t collection; // the collection key
    uint32_t valueB;     // attribute 0x52DC742C
    float speed;         // attribute 0xC3710777, km/h as m/s
    uint32_t valueC;     // 0 when loaded
};
static_assert(sizeof(GSpeedTrapRecord) == 20);

namespace GMilestones {

constexpr uint32_t kMilestoneBase = 0xA3D34781u; // "milestone"
constexpr uint32_t kSpeedTrapBase = 0xB05871D3u; // "speedtrap"

// Builds the tables from the gameplay collections (the milestones sorted by
// key, then by value B descending); a second build keeps the first tables.
void BuildMilestones();
void BuildSpeedTraps();
// Reads the collections again into the tables in gathering order (states
// stay 1); a table keeps its size.
void ReloadMilestones();
void ReloadSpeedTraps();
std::vector<GMilestoneRecord>& Milestones();
std::vector<GSpeedTrapRecord>& SpeedTraps();
// The milestones' order: keys as signed numbers, then value B descending by
// whole units.
bool MilestoneBefore(const GMilestoneRecord& a, const GMilestoneRecord& b);
// Forgets both tables (tests and a new data load).
void Clear();

} // namespace GMilestones
