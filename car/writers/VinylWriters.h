#pragma once
// Writers of vinyl shape sets and catalogues, shared by the tests, the fuzz
// corpora and tarmac-mkdata: they lay the records out as the loaders expect.
#include "car/vinyl/VinylShapeData.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace VinylWriters {

using Bytes = std::vector<uint8_t>;

// A layer as stored: colours in file byte order (red, green, blue, alpha).
struct LayerSpec {
    std::vector<VinylPath> paths;
    std::vector<VinylPoint> points;
    std::optional<VinylFill> fill;
    std::optional<VinylStroke> stroke;
    std::optional<VinylShadow> shadow;
    std::optional<VinylInnerBand> innerBand;
    std::optional<VinylOffsetBand> offsetBand;
    std::optional<VinylGradient> gradient;
};

struct ShapeSetSpec {
    uint32_t key = 0;
    float aspect = 1.0f;
    std::vector<LayerSpec> layers;
};

// A colour word from file bytes red, green, blue, alpha.
constexpr uint32_t FileColour(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

// Appends one chunk {id, size, data}.
void AppendChunk(Bytes& out, uint32_t id, const void* data, uint32_t size);
void AppendChunk(Bytes& out, uint32_t id, const Bytes& data);

// One layer container chunk (0x8003CE03 with its sub-chunks).
Bytes LayerChunk(const LayerSpec& layer);
// The payload of a shape-set container: header, layer table, layers.
Bytes ShapeSetPayload(const ShapeSetSpec& set);
// The whole container chunk.
Bytes ShapeSetChunk(const ShapeSetSpec& set);

// A closed square path of four straight cubic segments from (x0, y0) to
// (x1, y1) in point units (0 ... 65535), appended to a layer.
void AddSquare(LayerSpec& layer, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1);

// The payload of a catalogue chunk; tables B to G filled with zeros.
Bytes CataloguePayload(const std::vector<VinylCatalogueCar>& cars, uint32_t countB, uint32_t countC,
                       uint32_t countE, uint32_t countF);

// A catalogue with its group tables: B (groups of vinyl records), C (the
// records), E (second groups of pairs) and F (the pairs); D and G zeros.
struct CatalogueSpec {
    std::vector<VinylCatalogueCar> cars;
    std::vector<VinylCatalogue::Group> groups;
    std::vector<VinylCatalogue::Record> records;
    std::vector<VinylCatalogue::GroupB> groupsB;
    std::vector<VinylCatalogue::Pair> pairs;
};
Bytes CataloguePayload(const CatalogueSpec& spec);

} // namespace VinylWriters
