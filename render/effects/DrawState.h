#pragma once
// Per-draw effect state: the draw-state words the passes set, the caches that
// skip redundant uploads, the device-state operations and the world
// brightness, and the hooks through which loaded data reaches the effect
// system. Render thread unless said otherwise.
#include "platform/gfx/GfxDevice.h"

#include <cstdint>

struct ChunkHeader;
class eEffect;

// The pass being drawn: 1 shadows, 2 scene, depth and smoke, 3 environment
// faces.
extern int32_t EffectPassMode;
extern int32_t CullingEnabled;
// The world pass's alpha reference (0: none).
extern uint32_t WorldAlphaReference;

namespace render {

struct PlatformMeshPart;
struct MeshExtension;

constexpr int32_t kPassShadows = 1;
constexpr int32_t kPassScene = 2;
constexpr int32_t kPassEnvironment = 3;

// Model loading: each part a part-effect chunk names, in order, and the
// mesh's extension record; before the effect system has installed its
// model-loading hooks they are left as they are. A material's effect id
// becomes the effect of that id and each texture slot (an index into the
// chunk's usage names) the effect's handle of "<usage>_TEXTURE", or null
// when the effect has no such parameter or the name is longer than 55.
void BindMeshMaterialEffect(PlatformMeshPart* part, ChunkHeader* chunk);
// False when the chunk's usage names run past it, the part has more than
// five texture slots, or a slot names no usage.
bool CheckMaterialUsageNames(const PlatformMeshPart& part, ChunkHeader* chunk);
constexpr uint32_t kMaxUsageNameLength = 55;
void MapPcaWeightKinds(MeshExtension* extension, ChunkHeader* chunk);
// PCA weight records (12 bytes: kind code in the first byte, parameter
// number in the last word): kinds 0-5 map to the colour and position weight
// parameters, 6-8 to the normal weights; other kinds keep their number.
void MapPcaWeightKinds(uint8_t* records, uint32_t count);

// A texture record (with its texture settings) bound to an effect's texture
// parameter.
void SetEffectTextureRecord(eEffect& effect, uint32_t parameter, const void* texture);

// The texture coordinates of a screen quad over the texture: half-texel
// offsets (du, dv) from its level-0 size, and the top and bottom v, which
// a flip exchanges.
struct QuadTexCoords {
    float u0, u1, vTop, vBottom;
};
QuadTexCoords ScreenQuadTexCoords(platform::gfx::IBaseTexture* texture, bool flip);

bool IsCarEffect(const eEffect* effect);
void SetAlphaBlend(bool enable, uint32_t source, uint32_t destination);
void SetSeparateAlphaBlend(bool enable, uint32_t source, uint32_t destination);
void SetColourWriteEnable(uint32_t mask);
void SetEffectPassMode(int32_t mode);
int32_t GetEffectPassMode();
// World brightness (game or render thread): uploads WORLD's
// cvVertexPowerBrightness when x changes.
void SetVertexBrightness(float x);
float VertexBrightness();
// The vector the brightness x gives in the current game-flow state.
void VertexBrightnessVector(float x, float out[4]);

// The time texture scrolling is drawn at (seconds), set by the frame begin.
void SetRenderTime(float seconds);
float RenderTime();
// The mip-map bias table read in race when the world detail option is on
// (null: none; entries are chosen by a texture's signed byte at offset 60).
void SetMipMapBiasTable(const float* table, int32_t count);

// The shadow biases for cvShadowParams1 by effect, draw flags and culling.
void ShadowBias(const eEffect* effect, uint32_t drawFlags, bool culled, float out[2]);

// Forgets every per-draw cache (a new frame, a device reset, tests).
void ResetDrawCaches();

} // namespace render
