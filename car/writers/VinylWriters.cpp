/*
 * Serialises vinyl layers, shape sets and catalogues into byte vectors. Layers and sets are nested
 * chunks built from the inside out: a body is filled first and then wrapped, so its size is known
 * when the header is written. Catalogue payloads are flat instead, a 24-byte header, the cars and
 * zeroed tables, which the spec overload then fills in place.
 */
#include "car/writers/VinylWriters.h"

#include <cstring>

namespace VinylWriters {

// The size word counts the data alone, without the eight header bytes. The data must not lie
// inside out, because the first insert may move its storage.
void AppendChunk(Bytes& out, uint32_t id, const void* data, uint32_t size) {
    const uint32_t header[2] = {id, size};
    const auto* h = reinterpret_cast<const uint8_t*>(header);
    out.insert(out.end(), h, h + 8);
    const auto* d = static_cast<const uint8_t*>(data);
    if (size) out.insert(out.end(), d, d + size);
}

void AppendChunk(Bytes& out, uint32_t id, const Bytes& data) {
    AppendChunk(out, id, data.data(), uint32_t(data.size()));
}

namespace {
// An absent record leaves no chunk at all, not an empty one.
template <class T> void AppendRecord(Bytes& out, uint32_t id, const std::optional<T>& record) {
    if (record) AppendChunk(out, id, &*record, sizeof(T));
}
} // namespace

Bytes LayerChunk(const LayerSpec& layer) {
    Bytes body;
    // The record counts elements while the chunks below carry four bytes for each: one AddSquare
    // gives 1 path and 13 points, hence 4 and 52 data bytes.
    const uint32_t record[10] = {
        uint32_t(layer.paths.size()), 0, uint32_t(layer.points.size()), 0, 0, 0, 0, 0, 0, 0};
    AppendChunk(body, kVinylLayerRecordChunk, record, sizeof record);
    if (!layer.paths.empty())
        AppendChunk(body, kVinylPathsChunk, layer.paths.data(), uint32_t(layer.paths.size() * 4));
    if (!layer.points.empty())
        AppendChunk(body, kVinylPointsChunk, layer.points.data(), uint32_t(layer.points.size() * 4));
    AppendRecord(body, kVinylFillChunk, layer.fill);
    AppendRecord(body, kVinylStrokeChunk, layer.stroke);
    AppendRecord(body, kVinylShadowChunk, layer.shadow);
    AppendRecord(body, kVinylInnerBandChunk, layer.innerBand);
    AppendRecord(body, kVinylOffsetBandChunk, layer.offsetBand);
    AppendRecord(body, kVinylGradientChunk, layer.gradient);
    Bytes out;
    AppendChunk(out, kVinylLayerChunk, body);
    return out;
}

Bytes ShapeSetPayload(const ShapeSetSpec& set) {
    Bytes out;
    uint32_t header[8] = {0, 0, uint32_t(set.layers.size()), 0, set.key, 0, 0, 0};
    // Copies the float's bits; plain assignment would convert the value, turning 1.5 into 1.
    std::memcpy(&header[7], &set.aspect, 4);
    AppendChunk(out, kVinylShapeHeaderChunk, header, sizeof header);
    const Bytes table(set.layers.size() * 4, 0);
    AppendChunk(out, kVinylLayerTableChunk, table);
    for (const LayerSpec& l : set.layers) {
        const Bytes layer = LayerChunk(l);
        out.insert(out.end(), layer.begin(), layer.end());
    }
    return out;
}

Bytes ShapeSetChunk(const ShapeSetSpec& set) {
    Bytes out;
    AppendChunk(out, kVinylShapeSetChunk, ShapeSetPayload(set));
    return out;
}

void AddSquare(LayerSpec& layer, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
    // Taken before the pushes, so a second square starts at point 13: each adds its start and
    // three points per segment. The index has only 16 bits.
    const auto first = uint16_t(layer.points.size());
    const VinylPoint corners[5] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    layer.points.push_back(corners[0]);
    for (int s = 0; s < 4; ++s) {
        const VinylPoint a = corners[s], b = corners[s + 1];
        // Control points a third and two thirds along: a straight cubic.
        layer.points.push_back({uint16_t(a.x + (b.x - a.x) / 3), uint16_t(a.y + (b.y - a.y) / 3)});
        // The differences are int, so a falling edge works: from 300 to 0 the control points are
        // 200 and 100.
        layer.points.push_back({uint16_t(a.x + 2 * (b.x - a.x) / 3), uint16_t(a.y + 2 * (b.y - a.y) / 3)});
        layer.points.push_back(b);
    }
    layer.paths.push_back({first, 4});
}

Bytes CataloguePayload(const std::vector<VinylCatalogueCar>& cars, uint32_t countB, uint32_t countC,
                       uint32_t countE, uint32_t countF) {
    const uint32_t header[6] = {kVinylCatalogueMagic, uint32_t(cars.size()), countB, countC, countE, countF};
    Bytes out(reinterpret_cast<const uint8_t*>(header), reinterpret_cast<const uint8_t*>(header) + 24);
    const auto* a = reinterpret_cast<const uint8_t*>(cars.data());
    out.insert(out.end(), a, a + cars.size() * sizeof(VinylCatalogueCar));
    out.resize(out.size() + 12u * countB + 28u * countC + 20u * countE + 12u * countF, 0);
    return out;
}

namespace {
template <class T> void Put(Bytes& out, size_t at, const std::vector<T>& items) {
    if (!items.empty()) std::memcpy(out.data() + at, items.data(), items.size() * sizeof(T));
}
} // namespace

Bytes CataloguePayload(const CatalogueSpec& spec) {
    const auto nB = uint32_t(spec.groups.size()), nC = uint32_t(spec.records.size());
    const auto nE = uint32_t(spec.groupsB.size()), nF = uint32_t(spec.pairs.size());
    Bytes out = CataloguePayload(spec.cars, nB, nC, nE, nF);
    // The offsets must match the order and record sizes of the overload above, since Put never
    // grows the buffer: one car and two groups put the records at 76.
    size_t at = 24 + 28 * spec.cars.size();
    Put(out, at, spec.groups);
    at += 12u * nB;
    Put(out, at, spec.records);
    at += 28u * nC;
    Put(out, at, spec.groupsB);
    at += 20u * nE;
    Put(out, at, spec.pairs);
    return out;
}

} // namespace VinylWriters
