#pragma once
// Builds a track layout's race line for the world data: the three polylines
// (the corridor's low and high edges, then the line itself) from a line
// along the route, the bytes of its race-line file ("AIRaceLines\R-<region>-
// <key>.rcl": every polyline's points as x, z floats, then every polyline's
// heights) and the table chunk that gives each layout's counts.
#include "ai/roadnav/WRaceLineTable.h"
#include "core/Vector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace RaceLineWriter {

struct Line {
    uint32_t key = 0;                  // the layout's collection key
    std::vector<Vector3> polylines[3]; // low edge, high edge, the line
};

// The line along `route` (points in driving order) with its corridor's
// edges `halfWidth` to each side: low against the route's lateral axis
// (forward (fx, fz) gives the lateral (fz, -fx)), high along it. A closed
// route's last point joins its first.
Line FromRoute(uint32_t key, const std::vector<Vector3>& route, float halfWidth = 1.5f, bool closed = false);

// The file's bytes.
std::vector<uint8_t> FileBytes(const Line& line);
// The table's entry of a line.
WRaceLineTable::Entry TableEntry(const Line& line);
// The table chunk's payload (16 bytes per entry), for a chunk named
// WRaceLineTable::kChunkName.
std::vector<uint8_t> TablePayload(const std::vector<WRaceLineTable::Entry>& entries);
// The whole chunk, header first.
std::vector<uint8_t> TableChunk(const std::vector<WRaceLineTable::Entry>& entries);
// The file's name in the data folder ("R" prefix, the name the table
// loader forms), with '/' separators; empty when it does not fit.
std::string FilePath(const char* region, uint32_t key);

} // namespace RaceLineWriter
