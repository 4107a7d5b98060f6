/*
 * Turns a route into parallel polylines and writes them out as raw floats and structs in the
 * machine's own byte order. FromRoute builds a Line, which FileBytes and TableEntry each read. The
 * file carries no counts of its own, so its entry must come from the same Line for the floats to
 * be split up again.
 */
#include "ai/writers/RaceLineWriter.h"

#include "core/Chunk.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace RaceLineWriter {

Line FromRoute(uint32_t key, const std::vector<Vector3>& route, float halfWidth, bool closed) {
    Line line;
    line.key = key;
    const size_t n = route.size();
    for (size_t i = 0; i < n; ++i) {
        // The heading at a point: from the one before to the one after.
        const size_t prev = i > 0 ? i - 1 : (closed ? n - 1 : i);
        // At either end of an open route the missing neighbour is the point itself, so the heading
        // comes from a single segment.
        const size_t next = i + 1 < n ? i + 1 : (closed ? 0 : i);
        float fx = route[next].x - route[prev].x, fz = route[next].z - route[prev].z;
        const float length = std::hypot(fx, fz);
        // Coinciding neighbours leave a zero heading, which puts both edges on the route point
        // instead of dividing by zero.
        if (length > 0.0f) fx /= length, fz /= length;
        const Vector3 lateral{fz, 0.0f, -fx};
        const Vector3& p = route[i];
        // Heading +z gives lateral (1, 0, 0), so a half width of 1.5 puts the low edge at x - 1.5
        // and the high edge at x + 1.5.
        line.polylines[0].push_back(Vector3{p.x - lateral.x * halfWidth, p.y, p.z - lateral.z * halfWidth});
        line.polylines[1].push_back(Vector3{p.x + lateral.x * halfWidth, p.y, p.z + lateral.z * halfWidth});
        line.polylines[2].push_back(p);
    }
    return line;
}

std::vector<uint8_t> FileBytes(const Line& line) {
    std::vector<float> f;
    for (const auto& polyline : line.polylines)
        for (const Vector3& p : polyline) {
            f.push_back(p.x);
            f.push_back(p.z);
        }
    for (const auto& polyline : line.polylines)
        for (const Vector3& p : polyline)
            f.push_back(p.y);
    std::vector<uint8_t> out(f.size() * sizeof(float));
    // An empty vector's data may be null, which memcpy must not be given even for zero bytes.
    if (!out.empty()) std::memcpy(out.data(), f.data(), out.size());
    return out;
}

WRaceLineTable::Entry TableEntry(const Line& line) {
    WRaceLineTable::Entry e{line.key, {}};
    for (int i = 0; i < 3; ++i)
        e.counts[i] = uint32_t(line.polylines[i].size());
    return e;
}

std::vector<uint8_t> TablePayload(const std::vector<WRaceLineTable::Entry>& entries) {
    std::vector<uint8_t> out(entries.size() * sizeof(WRaceLineTable::Entry));
    if (!out.empty()) std::memcpy(out.data(), entries.data(), out.size());
    return out;
}

std::vector<uint8_t> TableChunk(const std::vector<WRaceLineTable::Entry>& entries) {
    const std::vector<uint8_t> payload = TablePayload(entries);
    std::vector<uint8_t> out(sizeof(ChunkHeader) + payload.size());
    const ChunkHeader h{ChunkIdFromName(WRaceLineTable::kChunkName), uint32_t(payload.size())};
    std::memcpy(out.data(), &h, sizeof h);
    if (!payload.empty()) std::memcpy(out.data() + sizeof h, payload.data(), payload.size());
    return out;
}

std::string FilePath(const char* region, uint32_t key) {
    char name[WRaceLineTable::kNameSize] = {};
    // snprintf returns the length it needed, so a result at or above the buffer size means the
    // name was cut.
    const int n = std::snprintf(name, sizeof name, "AIRaceLines/R-%s-%x.rcl", region, key);
    return n > 0 && n < int(sizeof name) ? std::string(name) : std::string();
}

} // namespace RaceLineWriter
