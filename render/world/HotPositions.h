#pragma once
// Hot positions: up to five saved places of the player's car per track,
// kept in the text file "TRACKS\HotPosition<track>.HOT" (one
// "HOTPOSITION:" line each, in world axes: x = simulation z, y = -simulation
// x, z = simulation y). The file is outside data: a damaged one is refused
// and never written over.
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

} // namespace render
