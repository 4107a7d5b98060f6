/*
 * Lays out light records as raw bytes at fixed offsets and hands them to a bundle as chunks. The
 * tree's leaves refer to lights by their position in the vector, so the tree and the light array
 * of one pack must be built from the same lights in the same order. The overload that takes a
 * section and specs does this by building all three parts from one vector.
 */
#include "render/writers/LightPackWriter.h"

#include "core/Hash.h"

#include <algorithm>
#include <cstring>

namespace render {

using FileWriters::Bytes;

namespace {

// Grows the buffer when the value runs past its end, so passing out.size() as the offset appends.
// The copy goes through memcpy because an offset need not suit T's alignment.
template <class T> void Put(Bytes& out, size_t at, T value) {
    if (out.size() < at + sizeof value) out.resize(at + sizeof value);
    std::memcpy(out.data() + at, &value, sizeof value);
}

// A leaf is 16 bytes, then 16-bit indices, then zeros up to a multiple of 4, so that a leaf after
// it starts aligned. Three indices take 16 + 6 = 22 bytes, padded to 24.
void Leaf(Bytes& out, const std::vector<uint16_t>& indices) {
    const size_t at = out.size();
    out.resize(at + 16, 0);
    // The count is stored negated: three lights give -3. A split node leaves these two bytes zero.
    Put<int16_t>(out, at + 14, int16_t(-int(indices.size())));
    for (uint16_t i : indices)
        Put<uint16_t>(out, out.size(), i);
    out.resize((out.size() + 3) & ~size_t(3), 0);
}

} // namespace

Bytes LightMaterialRecord(const std::string& name, uint32_t version) {
    Bytes out(284, 0);
    Put<uint32_t>(out, 12, StringHash(name.c_str()));
    Put<uint32_t>(out, 16, version);
    return out;
}

// The offset counts bytes from the record's start. Up to 280 the record keeps its 284 bytes; past
// that, Put would lengthen it.
void PutLightMaterialFloat(Bytes& material, uint32_t offset, float value) {
    Put<float>(material, offset, value);
}

Bytes LightPackHeader(uint32_t section, uint16_t version) {
    Bytes out(32, 0);
    Put<uint16_t>(out, 8, version);
    Put<uint32_t>(out, 12, section);
    return out;
}

Bytes LightArray(const std::vector<LightSpec>& lights) {
    Bytes out;
    for (const LightSpec& l : lights) {
        const size_t at = out.size();
        out.resize(at + 96, 0);
        out[at + 4] = l.type;
        out[at + 5] = l.falloff;
        out[at + 7] = l.enabled;
        Put<uint32_t>(out, at + 12, l.colour);
        // Each vector fills three floats of a 16-byte row, and the fourth holds a scalar:
        // outerRadius after position, intensity after direction.
        for (int i = 0; i < 3; ++i) {
            Put<float>(out, at + 16 + i * 4, l.position[i]);
            Put<float>(out, at + 32 + i * 4, l.direction[i]);
        }
        Put<float>(out, at + 28, l.outerRadius);
        Put<float>(out, at + 44, l.intensity);
        Put<float>(out, at + 48, l.innerRadius);
        Put<float>(out, at + 52, l.coneAngle);
    }
    return out;
}

Bytes LightTree(const std::vector<LightSpec>& lights) {
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (size_t n = 0; n < lights.size(); ++n) {
        for (int i = 0; i < 3; ++i) {
            const float a = lights[n].position[i] - lights[n].outerRadius;
            const float b = lights[n].position[i] + lights[n].outerRadius;
            // The first light sets the box outright, so the zeros that lo and hi start with don't
            // pull the origin into it.
            lo[i] = n == 0 ? a : std::min(lo[i], a);
            hi[i] = n == 0 ? b : std::max(hi[i], b);
        }
    }
    Bytes nodes;
    if (lights.size() < 2) {
        std::vector<uint16_t> all;
        for (size_t n = 0; n < lights.size(); ++n)
            all.push_back(uint16_t(n));
        Leaf(nodes, all);
    } else {
        const float split = (lo[0] + hi[0]) * 0.5f;
        std::vector<uint16_t> low, high;
        for (size_t n = 0; n < lights.size(); ++n) {
            // A sphere across the split goes into both leaves. Lights at x 0 and 30 with radius 10
            // give a box from -10 to 40 and a split at 15, so each lands in one leaf; a third at x
            // 15 would be in both.
            if (lights[n].position[0] - lights[n].outerRadius < split) low.push_back(uint16_t(n));
            if (lights[n].position[0] + lights[n].outerRadius >= split) high.push_back(uint16_t(n));
        }
        nodes.resize(16, 0);
        Put<float>(nodes, 0, split);
        Put<uint32_t>(nodes, 4, 16);
        Leaf(nodes, low);
        // The high leaf's offset is known only once the low leaf is written. With one low light it
        // is 16 + 18, padded to 36.
        Put<uint32_t>(nodes, 8, uint32_t(nodes.size()));
        Leaf(nodes, high);
    }
    Bytes out(16, 0);
    for (int i = 0; i < 3; ++i) {
        Put<float>(out, 16 + i * 4, lo[i]);
        Put<float>(out, 28 + i * 4, hi[i]);
    }
    // Without lights the size is 0 and the empty leaf built above is dropped, leaving just the 48
    // bytes before the nodes.
    Put<uint32_t>(out, 40, uint32_t(lights.empty() ? 0 : nodes.size()));
    Put<uint32_t>(out, 44, 0);
    if (!lights.empty()) out.insert(out.end(), nodes.begin(), nodes.end());
    return out;
}

void WriteLightPack(FileWriters::BundleWriter& bundle, const Bytes& header, const Bytes& tree,
                    const Bytes& lights) {
    bundle.Begin(0x80135000).Chunk(0x135001, header).Chunk(0x135002, tree).Chunk(0x135003, lights).End();
}

void WriteLightPack(FileWriters::BundleWriter& bundle, uint32_t section,
                    const std::vector<LightSpec>& lights) {
    WriteLightPack(bundle, LightPackHeader(section), LightTree(lights), LightArray(lights));
}

} // namespace render
