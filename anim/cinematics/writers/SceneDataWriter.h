#pragma once
// Writers of cinematic scene data (container 0x80037020: a header, entity
// descriptions and timed events per scene) and of the scene tables
// (container 0x80037050: the scene list and the start-location table).
#include "anim/scene/AnimEntity.h"
#include "files/writers/BundleWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace NISWriters {

using FileWriters::Bytes;

struct SceneEventSpec {
    uint32_t ownerKey;
    uint16_t a, b, c;
};

struct SceneSpec {
    std::string name;
    std::string trackPrefix; // at most 19 characters
    uint16_t type = 0;
    uint32_t drivesCars = 0;
    int32_t frames = 0;
    std::string overlay; // at most 15 characters
    std::vector<AnimEntityDescription> entities;
    std::vector<SceneEventSpec> events;
};

Bytes SceneHeaderBytes(const SceneSpec& scene);
// One container holding the scenes in order.
void AddSceneData(FileWriters::BundleWriter& bundle, const std::vector<SceneSpec>& scenes);

struct SceneListEntry {
    std::string name;
    uint8_t aCount, aFirst, bCount, bFirst;
    uint32_t flags;
};
struct StartLocation {
    std::string scene;
    int32_t markerKind; // -1: none
};
Bytes SceneListBytes(const std::vector<SceneListEntry>& scenes, const std::vector<std::string>& banks);
Bytes StartTableBytes(const std::vector<StartLocation>& starts);
void AddSceneTables(FileWriters::BundleWriter& bundle, const std::vector<SceneListEntry>& scenes,
                    const std::vector<std::string>& banks, const std::vector<StartLocation>& starts);

} // namespace NISWriters
