/*
 * Flattens zones into variable-length records, a fixed header followed by the corner list, and can
 * wrap them in two nested chunk headers. Container builds the records first because both chunk
 * sizes depend on their byte count. Fields are copied in host byte order, and the order of the Put
 * calls is the layout.
 */
#include "audio/game/writers/SoundZoneWriter.h"

#include <algorithm>
#include <cstring>

namespace SoundZoneWriter {

namespace {

constexpr uint32_t kZoneContainer = 0x80034147u;
constexpr uint32_t kZones = 0x3414Au;
constexpr uint32_t kRecordHeader = 68;

template <class T> void Put(std::vector<uint8_t>& out, T v) {
    uint8_t b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    out.insert(out.end(), b, b + sizeof v);
}

} // namespace

std::vector<Corner> Rect(float x0, float y0, float x1, float y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

std::vector<uint8_t> Records(const std::vector<Zone>& zones) {
    std::vector<uint8_t> out;
    for (const Zone& z : zones) {
        Put(out, z.type);
        Put(out, z.worldReverbKey);
        Put(out, z.minimumDistance);
        Put(out, z.maximumDistance);
        Put(out, z.positionedPreset);
        Put(out, z.height);
        out.insert(out.end(), 4, 0); // byte 24, cache index, mark
        Put(out, z.sideFlag);
        out.insert(out.end(), 2, 0);
        // A zone without corners keeps this all-zero bounding box.
        float lo[2] = {0.0f, 0.0f}, hi[2] = {0.0f, 0.0f};
        for (size_t i = 0; i < z.corners.size(); ++i) {
            const float c[2] = {z.corners[i].x, z.corners[i].y};
            for (int k = 0; k < 2; ++k) {
                // The first corner seeds both limits; starting from zero would stretch the box to
                // the origin.
                lo[k] = i == 0 ? c[k] : std::min(lo[k], c[k]);
                hi[k] = i == 0 ? c[k] : std::max(hi[k], c[k]);
            }
        }
        Put(out, lo[0]);
        Put(out, lo[1]);
        Put(out, hi[0]);
        Put(out, hi[1]);
        out.insert(out.end(), 16, 0); // streaming sections: none
        Put(out, int16_t(z.corners.size()));
        // Size of the whole record: four corners give 68 + 8 * 4 = 100. It is a signed 16-bit
        // value, so 4087 corners is the limit.
        Put(out, int16_t(kRecordHeader + 8 * z.corners.size()));
        for (const Corner& c : z.corners) {
            Put(out, c.x);
            Put(out, c.y);
        }
    }
    return out;
}

std::vector<uint8_t> Container(const std::vector<Zone>& zones) {
    const std::vector<uint8_t> records = Records(zones);
    std::vector<uint8_t> out;
    Put(out, kZoneContainer);
    // Counts the inner chunk's 8-byte header but not its own: one rectangle gives 108 here and 100
    // below.
    Put(out, uint32_t(records.size() + 8));
    Put(out, kZones);
    Put(out, uint32_t(records.size()));
    out.insert(out.end(), records.begin(), records.end());
    return out;
}

} // namespace SoundZoneWriter
