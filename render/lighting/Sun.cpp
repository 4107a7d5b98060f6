/*
 * Holds the sun records of one loaded chunk and draws the sun sprite, dimmed by how much of it the
 * scene hides. The chunk loader sets the table, and selection searches it by name hash. Each draw
 * projects the sky's sun position through the player 1 view, measures the cover with a ring of
 * occlusion queries and places the sprite that ComputeSunSprite works out. The table and the
 * selection point into the chunk's memory, so they last only until it is unloaded or replaced.
 */
#include "render/lighting/Sun.h"

#include "core/Angle16.h"
#include "core/Hash.h"
#include "game/flow/GameFlowManager.h"
#include "platform/gfx/GfxDevice.h"
#include "render/device/RenderDeviceContext.h"
#include "render/effects/EffectStateManager.h"
#include "render/frame/FrameBuild.h"
#include "render/handoff/DeferredCommands.h"
#include "render/handoff/RenderPlatform.h"
#include "render/handoff/ViewSetUp.h"
#include "render/lighting/LensFlare.h"
#include "render/lighting/LightFlares.h"
#include "render/resources/Textures.h"
#include "render/resources/Views.h"
#include "render/view/Poly.h"
#include "render/view/SkyParameters.h"
#include "world/surfaces/DynamicSurface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace render {
namespace {

const ChunkHeader* gTableChunk = nullptr;
const SunRecord* gTable = nullptr;
int gCount = 0;
// Points into gTable, so it must be cleared whenever the table changes; gValues is a copy and does
// not depend on the chunk's memory.
const SunRecord* gSelected = nullptr;
float gValues[3] = {};

} // namespace

namespace {

namespace gfx = platform::gfx;
constexpr uint32_t kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6;

gfx::IQuery* gQueries[kSunQueries] = {};
bool gIssued[kSunQueries] = {};
// The slot used next. It is read before it is issued again, so the GPU has had a full round of the
// ring to finish it.
int gNextQuery = 0;
float gVisibility = 0.0f;
TextureInfo* gSunTexture = nullptr;
TextureInfo* gTestTexture = nullptr;

void LookUpSunTextures() {
    gSunTexture = GetTextureInfo(StringHash("SUNCOMBINED"), 0);
    gTestTexture = GetTextureInfo(StringHash("DEFAULTTEXTURE"), 1);
}

// Scales by 256 and drops the fraction: 0.5 gives 128, and 1.0 gives 256, which is capped at 255.
// Negative values and NaN give 0. The range is settled first because casting an out-of-range float
// to uint8_t is undefined.
uint8_t AlphaByte(float value) {
    const float v = std::trunc(256.0f * value);
    return v >= 255.0f ? 255 : v <= 0.0f || !std::isfinite(v) ? 0 : uint8_t(v);
}

// A screen square (pixels) of one colour, turned about its centre.
ePoly ScreenQuad(float cx, float cy, float hx, float hy, uint16_t rotation, uint32_t argb) {
    ePoly poly;
    float s, c;
    SinCosAngle16(rotation, s, c);
    const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int k = 0; k < 4; ++k) {
        const float x = signs[k][0] * hx, y = signs[k][1] * hy;
        poly.corners[k][0] = cx + x * c - y * s;
        poly.corners[k][1] = cy + x * s + y * c;
        // Depth 1 is the far end of the range, so with the depth test on, nearer scene pixels hide
        // the square.
        poly.corners[k][2] = 1.0f;
        poly.colours[k][0] = uint8_t(argb >> 16);
        poly.colours[k][1] = uint8_t(argb >> 8);
        poly.colours[k][2] = uint8_t(argb);
        poly.colours[k][3] = uint8_t(argb >> 24);
    }
    return poly;
}

} // namespace

void CreateSunAndSky() {
    eInitFlares();
    RequestLensFlareReload();
    CreateSunQueries();
}

void CreateSunQueries() {
    for (int i = 0; i < kSunQueries; ++i) {
        gIssued[i] = false;
        // Only empty slots are filled, so a second call makes no duplicates. The slot's address is
        // passed because the creation may be queued; eDrawSun skips measuring while a slot is
        // null.
        if (gQueries[i] == nullptr) QueueCreateOcclusionQuery(&gQueries[i]);
    }
    gNextQuery = 0;
    LookUpSunTextures();
}

void ReleaseSunQueries() {
    for (int i = 0; i < kSunQueries; ++i) {
        if (gQueries[i] != nullptr) QueueReleaseResource(gQueries[i]);
        gQueries[i] = nullptr;
        gIssued[i] = false;
    }
}

float SunVisibility() {
    return gVisibility;
}

void SetSunVisibility(float visibility) {
    gVisibility = visibility;
}

bool ComputeSunSprite(const SunRecord& record, float screenX, float screenY, float width, float height,
                      float visibility, float blend, SunSprite& out) {
    const SunLayer& layer = record.layers[2];
    if (layer.disabled != 0 || !std::isfinite(layer.size) || !std::isfinite(layer.intensity)) return false;
    // The largest size among the enabled layers that shine; the drawn
    // layer's counts whenever it is enabled.
    float largest = 0.0f;
    for (int i = 0; i < 4; ++i) {
        const SunLayer& l = record.layers[i];
        if (l.disabled == 0 && (l.intensity > 0.0f || i == 2)) largest = std::max(largest, l.size);
    }
    out.centre[0] = screenX + layer.offset[0];
    out.centre[1] = screenY + layer.offset[1];
    // Sizes are meant for a 1280 x 720 screen and scaled per axis: size 256 at 640 x 480 gives
    // half extents of 64 and about 85.3.
    out.halfExtent[0] = layer.size * 0.5f * (width / 1280.0f);
    out.halfExtent[1] = layer.size * 0.5f * (height / 720.0f);
    // The sprite rolls as it crosses the screen: the fraction runs from 0 at screenX = -largest to
    // 1 at width + largest. With largest 64, width 1280 and screenX 640 it is 704 / 1408 = 0.5, so
    // a rotationSpeed of 1 adds 32768 units, half a turn.
    const float turn = (largest + screenX) / (2.0f * largest + width) * layer.rotationSpeed * 65536.0f;
    out.rotation = uint16_t(layer.rotation + Angle16FromUnits(turn));
    // A negative intensity gives a fixed alpha of its magnitude, untouched by visibility and sky
    // blend. Otherwise the blend factor never falls below 0.2: intensity 1, visibility 0.5 and
    // blend 0.9 give 0.5 x 0.2 = 0.1, which is alpha 25.
    const uint8_t alpha =
        layer.intensity < 0.0f
            ? AlphaByte(-layer.intensity)
            : AlphaByte(layer.intensity * visibility * std::min(1.0f, std::max(0.2f, 1.0f - blend)));
    out.colour = uint32_t(alpha) << 24 | uint32_t(layer.colour[2]) << 16 | uint32_t(layer.colour[1]) << 8 |
                 layer.colour[0];
    return true;
}

void eDrawSun(uint8_t flag) {
    if (flag != 1 || GetGameFlowState() != kGameFlowState_Racing) return;
    if (gSunTexture == nullptr || gTestTexture == nullptr) LookUpSunTextures();
    const SkyParameters* sky = GetSkyParameters();
    gfx::IGfxDevice* device = RenderDevice();
    if (gSunTexture == nullptr || gTestTexture == nullptr || sky == nullptr || device == nullptr) return;
    const SunRecord* record = eSelectSunRecord(StringHash("E3DEMO"));
    if (record == nullptr) return;
    const float* m = GetViewRenderState(kPlayer1View).viewProjection;
    const float* p = sky->SunFarPosition();
    float clip[4];
    for (int c = 0; c < 4; ++c)
        clip[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + p[3] * m[12 + c];
    // A w of 0 or less puts the sun level with or behind the camera, where the divide would give a
    // false position. Written this way, the test also rejects NaN.
    if (!(clip[3] > 0.0f)) return;
    float width = float(RenderPlatform::ScreenWidth()), height = float(RenderPlatform::ScreenHeight());
    if (width <= 0.0f || height <= 0.0f) width = 640.0f, height = 480.0f;
    const float screenX = std::clamp((clip[0] / clip[3] + 1.0f) / 2.0f * width, -10000.0f, 10000.0f);
    const float screenY = std::clamp((clip[1] / clip[3] - 1.0f) / -2.0f * height, -10000.0f, 10000.0f);

    // The visibility: what the query issued kSunQueries frames ago saw,
    // read without waiting; then this frame's query of the test square.
    gfx::IQuery* query = gQueries[gNextQuery];
    if (query != nullptr) {
        uint32_t pixels = 0;
        if (gIssued[gNextQuery] && query->GetData(&pixels, sizeof pixels, 0) == gfx::kOk) {
            // The test square covers 32 x 32 = 1024 pixels, so 512 visible ones make 0.5, and a
            // visibility of 1 then drops to 0.75. A result that is not ready leaves the visibility
            // unchanged.
            const float seen = std::min(1.0f, float(pixels) / (kSunTestQuad * kSunTestQuad));
            gVisibility = gVisibility * 0.5f + seen * 0.5f;
        }
        // Colour writes off, culling off, depth test on, writing no depth.
        const RenderStateValue states[] = {{gfx::kRsColorWriteEnable, 0},
                                           {gfx::kRsCullMode, 1},
                                           {gfx::kRsZEnable, 1},
                                           {gfx::kRsZWriteEnable, 0},
                                           {gfx::kRsAlphaTestEnable, 0}};
        query->Issue(gfx::kIssueBegin);
        const float half = kSunTestQuad * 0.5f;
        eDrawPolyScreen(ScreenQuad(screenX, screenY, half, half, 0, 0xFFFFFFFFu), gTestTexture, nullptr,
                        states, int(sizeof states / sizeof states[0]));
        query->Issue(gfx::kIssueEnd);
        gIssued[gNextQuery] = true;
        // The sprite's state list does not name colour writes, so they are turned on again here.
        SetRenderStateCached(device, gfx::kRsColorWriteEnable, 0xF);
    }
    gNextQuery = (gNextQuery + 1) % kSunQueries;

    SunSprite sprite;
    if (ComputeSunSprite(*record, screenX, screenY, width, height, gVisibility, sky->BlendFactor(), sprite)) {
        // Over everything, blended by its alpha.
        const RenderStateValue states[] = {{gfx::kRsZEnable, 0},
                                           {gfx::kRsZWriteEnable, 0},
                                           {gfx::kRsAlphaBlendEnable, 1},
                                           {gfx::kRsSrcBlend, kBlendSrcAlpha},
                                           {gfx::kRsDestBlend, kBlendInvSrcAlpha}};
        eDrawPolyScreen(ScreenQuad(sprite.centre[0], sprite.centre[1], sprite.halfExtent[0],
                                   sprite.halfExtent[1], sprite.rotation, sprite.colour),
                        gSunTexture, nullptr, states, int(sizeof states / sizeof states[0]));
        SetRenderStateCached(device, gfx::kRsAlphaBlendEnable, 0);
    }
    // Done whether or not the sprite was drawn, because the test square turns depth writes off as
    // well.
    SetRenderStateCached(device, gfx::kRsZEnable, 1);
    SetRenderStateCached(device, gfx::kRsZWriteEnable, 1);
}

void ResetSunDrawing() {
    for (int i = 0; i < kSunQueries; ++i)
        gIssued[i] = false;
    gNextQuery = 0;
    gVisibility = 0.0f;
    gSunTexture = gTestTexture = nullptr;
}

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
    // A partial record at the end is left out: 600 bytes hold two records, and the last 56 bytes
    // are ignored.
    gCount = int(bytes / sizeof(SunRecord));
    return 1;
}

int UnloadSunRecords(ChunkHeader* chunk) {
    if (chunk->id != kSunRecordChunk) return 0;
    // When a later chunk has replaced the table, unloading the earlier one changes nothing.
    if (chunk == gTableChunk) {
        gTableChunk = nullptr, gTable = nullptr, gCount = 0, gSelected = nullptr;
        gValues[0] = gValues[1] = gValues[2] = 0.0f;
    }
    return 1;
}

// The whole table is searched and the type is checked only afterwards, so an unusable last
// duplicate clears the selection even when an earlier record with the same hash is usable.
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
