#pragma once
// The constant description of the renderer's 32 shader effects: name, id,
// vertex layout in this system's element codes, and the source path that
// names the effect's embedded resource.
#include "platform/gfx/GfxTypes.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t kEffectCount = 32;

// Effect ids: the effect table is indexed by them.
enum EffectId : uint32_t {
    EEFFECT_STANDARD = 0,
    EEFFECT_TREELEAVES = 1,
    EEFFECT_WORLD = 2,
    EEFFECT_WORLDBONE = 3,
    EEFFECT_WORLDNORMALMAP = 4,
    EEFFECT_CARNORMALMAP = 5,
    EEFFECT_CARVINYL = 6,
    EEFFECT_CAR = 7,
    EEFFECT_VISUAL_TREATMENT = 8,
    EEFFECT_PARTICLES = 9,
    EEFFECT_SKY = 10,
    EEFFECT_GRASSCARD = 11,
    EEFFECT_GRASSTERRAIN = 12,
    EEFFECT_WorldDepthShader = 13,
    EEFFECT_ScreenEffectShader = 14,
    EEFFECT_UCAP = 15,
    EEFFECT_WATER = 16,
    EEFFECT_GHOSTCAR = 17,
    EEFFECT_ROAD = 18,
    EEFFECT_ROADLIGHTMAP = 19,
    EEFFECT_WORLDCONSTANT = 20,
    EEFFECT_TERRAIN = 21,
    EEFFECT_WORLDBAKEDLIGHTING = 22,
    EEFFECT_SHADOWMAPMESH = 23,
    EEFFECT_DEBUGPOLY = 24,
    EEFFECT_CROWD = 25,
    EEFFECT_WORLDDECAL = 26,
    EEFFECT_SMOKE = 27,
    EEFFECT_FLAG = 28,
    EEFFECT_TUNNEL = 29,
    EEFFECT_WORLDENVIROMAP = 30,
    EEFFECT_ALWAYSFACING = 31,
};

// Vertex element type codes (0..12; 13 ends a layout) and usage codes (0..16;
// 17 ends a layout). Usage codes 3, 4 and 9..16 all declare TEXCOORD but stay
// distinct for GetVertexElementOffset.
constexpr int32_t kVertexTypeEnd = 13;
constexpr int32_t kVertexUsageEnd = 17;
constexpr uint32_t kMaxEffectVertexElements = 16;

struct EffectVertexElement {
    int32_t stream;
    int32_t type;
    int32_t usage;
    int32_t usageIndex;
};
static_assert(sizeof(EffectVertexElement) == 16);

struct EffectDescriptor {
    const char* name;
    uint32_t id;
    EffectVertexElement vertexLayout[kMaxEffectVertexElements + 1];
    const char* resourcePath;
};

// The descriptor table in its stored row order.
const EffectDescriptor* EffectDescriptorTable();
// The row whose name equals name ignoring case, searched in table order; null
// when none does.
const EffectDescriptor* FindEffectDescriptor(const char* name);

// The device declaration type and its size for a type code; false for codes
// outside 0..12.
bool TranslateVertexType(int32_t code, platform::gfx::DeclType* type, uint32_t* size);
// The device declaration usage for a usage code; false outside 0..16.
bool TranslateVertexUsage(int32_t code, platform::gfx::DeclUsage* usage);

// The embedded resource name of an effect path: "IDI_", the file name
// without folders and without its last extension, upper-cased, "_FX"
// ("fx\standard.efx" gives "IDI_STANDARD_FX"). False, with out empty, when
// the name does not fit in size bytes.
bool MakeEffectResourceName(const char* resourcePath, char* out, size_t size);
