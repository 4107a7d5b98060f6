#include "render/lighting/Sun.h"

#include "core/Hash.h"
#include "render/lighting/LightFlares.h"
#include "world/surfaces/DynamicSurface.h"

#include <cstring>

namespace render {
namespace {

const ChunkHeader* gTableChunk = nullptr;
const SunRecord* gTable = nullptr;
int gCount = 0;
const SunRecord* gSelected = nullptr;
float gValues[3] = {};

} // namespace

void CreateSunAndSky() {
    eInitFlares();
}

void CreateSunQueries() {}

void ReleaseSunQueries() {}

void UpdateWorldFlareTypes() {}

int LoadSunRecords(ChunkHeader* chunk) {
    if (chunk->id != kSunRecordChunk) return 0;
    uint8_t* data = nullptr;
    uint32_t bytes = 0;
    gTableChunk = chunk;
    gSelected = nullptr;
    if (!AlignedPayload(chunk, &data, &bytes)) {
        gTable = nullptr, gCount = 0;
        return 1;
    }
    gTable = reinterpret_cast<const SunRecord*>(data);
    gCount = int(bytes / sizeof(SunRecord));
    return 1;
}

int UnloadSunRecords(ChunkHeader* chunk) {
    if (chunk->id != kSunRecordChunk) return 0;
    if (chunk == gTableChunk) {
        gTableChunk = nullptr, gTable = nullptr, gCount = 0, gSelected = nullptr;
        gValues[0] = gValues[1] = gValues[2] = 0.0f;
    }
    return 1;
}

const SunRecord* eSelectSunRecord(uint32_t nameHash) {
    const SunRecord* found = nullptr;
    for (int i = 0; i < gCount; ++i)
        if (gTable[i].nameHash == nameHash) found = &gTable[i];
    if (found != nullptr && found->type == kSunUsable) {
        gSelected = found;
        std::memcpy(gValues, found->values, sizeof gValues);
    } else {
        gSelected = nullptr;
        gValues[0] = gValues[1] = gValues[2] = 0.0f;
    }
    return gSelected;
}

const SunRecord* eSelectSunForTimeOfDay() {
    return eSelectSunRecord(StringHash(GetTimeOfDay() == 1 ? "SUNSET" : "MIDDAY"));
}

const SunRecord* SelectedSunRecord() {
    return gSelected;
}

const float* SunValues() {
    return gValues;
}

int SunRecordCount() {
    return gCount;
}

namespace {
const ChunkLoader gSunRecordLoader(kSunRecordChunk, LoadSunRecords, UnloadSunRecords);
} // namespace

} // namespace render
