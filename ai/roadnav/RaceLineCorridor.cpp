// The race line's corridor lines, apart from the path ring: they read the
// world's loaded race line, which the solver's native build does not link.
#include "ai/roadnav/PathRing.h"
#include "world/WorldRaceLine.h"

bool RaceLineCorridorLines(PathPolyline& low, PathPolyline& high) {
    low = PathPolyline{};
    high = PathPolyline{};
    const WorldRaceLine& line = WorldRaceLine::Get();
    if (!line.IsLoaded()) return false;
    low = PathPolyline{line.GetPoints(0).data(), int(line.GetPoints(0).size())};
    high = PathPolyline{line.GetPoints(1).data(), int(line.GetPoints(1).size())};
    return true;
}
