#pragma once
// The sun, the sky and the world's light flares: their resources made at
// the renderer start, the sun's occlusion queries made with the device and
// again after a reset, and the sun records of the sun-record chunk (one
// table known at a time), of which one is selected by name.
#include "core/Chunk.h"

#include <cstdint>

namespace render {

void CreateSunAndSky();
// The eleven occlusion queries the sun's visibility is measured with (on
// the render thread at once, else queued), and the textures the sun draws
// with ("SUNCOMBINED"; "DEFAULTTEXTURE", else the default texture).
void CreateSunQueries();
void ReleaseSunQueries();
constexpr int kSunQueries = 11;
// The side of the square the visibility is measured over, in pixels.
constexpr float kSunTestQuad = 32.0f;
void UpdateFlareTimers();
// The world flares' types as the time of day gives them, once per frame.
void UpdateWorldFlareTypes();

constexpr uint32_t kSunRecordChunk = 0x34202;
constexpr uint32_t kSunUsable = 2;

// A sprite layer of a sun record (36 bytes).
struct SunLayer {
    uint32_t disabled;
    uint32_t word;
    float intensity;
    float size;
    float offset[2];   // screen offset of the sprite
    uint8_t colour[3]; // low, middle and high colour byte
    uint8_t pad27;
    uint16_t rotation; // 16-bit angle units
    uint16_t pad30;
    float rotationSpeed;
};
static_assert(sizeof(SunLayer) == 36);

// A sun record (272 bytes).
struct SunRecord {
    uint32_t type;
    uint32_t nameHash;
    uint32_t reserved8[6];
    float values[3];
    uint32_t reserved44[3];
    SunLayer layers[4]; // the drawn sun uses the third
    uint8_t reserved200[72];
};
static_assert(sizeof(SunRecord) == 272);

// Chunk loader: the records from the first 16-byte boundary of the payload
// to the chunk's end replace the known table; unloading that chunk forgets it
// (and the selection).
int LoadSunRecords(ChunkHeader* chunk);
int UnloadSunRecords(ChunkHeader* chunk);
// The last record with the name hash; when it is usable its three values
// become the renderer's sun values, otherwise (or when there is none) the
// selection is cleared and the values are 0.
const SunRecord* eSelectSunRecord(uint32_t nameHash);
// "SUNSET" at time of day 1, else "MIDDAY"; when a track is loaded.
const SunRecord* eSelectSunForTimeOfDay();
const SunRecord* SelectedSunRecord();
const float* SunValues();
int SunRecordCount();

// Render thread, the "Sun" record's body: with flag 1, while racing and with
// both sun textures, the "E3DEMO" sun where the sky's sun projects in view
// 1: the last query's share of visible pixels averaged into the
// visibility, a new query of the test square behind the scene's depth, then
// the sun sprite of the third layer over everything.
void eDrawSun(uint8_t flag);
// 0 (hidden) to 1 (fully visible), smoothed over the frames.
float SunVisibility();
void SetSunVisibility(float visibility);
// The sprite of the third layer at a screen position (pixels) on a screen of
// the size, at a visibility and a sky blend factor: its centre, half
// extents, 16-bit rotation, colour bytes (0xAARRGGBB). False when the record
// has no third layer to draw.
struct SunSprite {
    float centre[2];
    float halfExtent[2];
    uint16_t rotation;
    uint32_t colour;
};
bool ComputeSunSprite(const SunRecord& record, float screenX, float screenY, float width, float height,
                      float visibility, float blend, SunSprite& out);
// Tests: queries gone, visibility 0, textures looked up again.
void ResetSunDrawing();

} // namespace render
