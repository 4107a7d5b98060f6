#pragma once
// Hot positions: up to five saved places of the player's car per track,
// kept in the text file "TRACKS\HotPosition<track>.HOT" (one
// "HOTPOSITION:" line each, in world axes: x = simulation z, y = -simulation
// x, z = simulation y). The file is outside data: a damaged one is refused
// and never written over.
#include "core/Service.h"
#include "core/Vector.h"

#include <cstdint>
#include <string>

namespace render {

constexpr int kMaxHotPositions = 5;

struct HotPosition {
    float position[3];
    uint16_t heading; // 65536 to a full turn
    float speed;
};

// The track's file name; empty for a name that is empty or could leave the
// tracks folder (a separator or "..").
std::string HotPositionFileName(const char* track);
// Zero-fills the n records and reads at most n; the count read. 0 for a
// missing file; -1 for a damaged one (a line with too few values or a value
// that is not a number), with the records zero.
int ReadHotPositions(const char* fileName, HotPosition* records, int n);
// The header and one line per record; false when the file cannot be written.
bool WriteHotPositions(const char* fileName, const HotPosition* records, int n);
// Stores the record as slot `slot` (1 to 5; above 5 counts as 5) of the
// track's file, raising the count to the slot (records between stay zero).
// False for a track without a file name, a slot below 1, a damaged file (left
// as it was) or a failed write.
bool SaveHotPosition(const char* track, int slot, const HotPosition& record);
// Record `slot` (from 1) of the track's file; false when it holds fewer.
bool LoadHotPosition(const char* track, int slot, HotPosition& out);

// The first local player vehicle, which the hot-position requests save and
// move; simulation axes. The null answers that there is none, so the
// requests do nothing.
class HotPositionVehicle {
public:
    virtual ~HotPositionVehicle() = default;
    // Its position, forward direction and speed; false when there is none.
    virtual bool Current(Vector3& position, Vector3& forward, float& speed) = 0;
    // Puts it on the ground at the position facing the direction, streams
    // the world around the position (waiting for it) and sets its speed.
    virtual void Place(const Vector3& position, const Vector3& forward, float speed) = 0;
};
class NullHotPositionVehicle final : public HotPositionVehicle {
public:
    bool Current(Vector3&, Vector3&, float&) override { return false; }
    void Place(const Vector3&, const Vector3&, float) override {}
};
using HotPositionVehicleService = Service<HotPositionVehicle, NullHotPositionVehicle>;

// The debug world: an enabled byte, the vehicle-cycling request byte and the
// two hot-position request words (a slot from 1; 0 for none). Nothing in the
// program sets the requests; a debugger or a test does.
struct DebugWorld {
    uint8_t enabled = 0;
    uint8_t cycleVehicle = 0;
    int32_t saveSlot = 0;
    int32_t loadSlot = 0;
};
// Made once at start-up, with its enabled byte set; null before.
DebugWorld* CreateDebugWorld();
DebugWorld* TheDebugWorld();

// The debug world's hot-position requests for the track's file, each only
// when its word is not 0 and there is a player vehicle: a save stores the
// vehicle's place as record n (n limited to 5, the word lowered with it) and
// writes the file back; a load, when the file holds record n, puts the
// vehicle there. Each clears its word once run.
void ServiceHotPositions(DebugWorld& debug, const char* track);

} // namespace render
