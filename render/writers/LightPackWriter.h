#pragma once
// Writes light materials (284-byte records) and light packs: a container
// with the header, the spatial tree over the lights and the light array.
#include "files/writers/BundleWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace render {

// A 284-byte light material of zeros but its name hash and version.
FileWriters::Bytes LightMaterialRecord(const std::string& name, uint32_t version = 3);
void PutLightMaterialFloat(FileWriters::Bytes& material, uint32_t offset, float value);

struct LightSpec {
    uint8_t type = 2;
    uint8_t falloff = 0;
    uint8_t enabled = 1;
    uint32_t colour = 0xFFFFFF; // red, green, blue bytes from the lowest
    float position[3] = {0, 0, 0};
    float outerRadius = 10.0f;
    float innerRadius = 0.0f;
    float direction[3] = {0, 0, -1};
    float intensity = 1.0f;
    float coneAngle = 0.0f;
};

// The pack's parts as stored.
FileWriters::Bytes LightPackHeader(uint32_t section, uint16_t version = 4);
FileWriters::Bytes LightArray(const std::vector<LightSpec>& lights);
// A tree over the lights' spheres: a single leaf for fewer than two lights,
// else one split on x at the middle of the box with a leaf on each side
// holding the lights whose spheres reach it.
FileWriters::Bytes LightTree(const std::vector<LightSpec>& lights);
// The container with the three parts in order.
void WriteLightPack(FileWriters::BundleWriter& bundle, const FileWriters::Bytes& header,
                    const FileWriters::Bytes& tree, const FileWriters::Bytes& lights);
void WriteLightPack(FileWriters::BundleWriter& bundle, uint32_t section,
                    const std::vector<LightSpec>& lights);

} // namespace render
