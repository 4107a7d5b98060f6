#pragma once
// How the device's numbers (formats, blend factors, compare functions, cull
// modes, address modes, filters, vertex element types and usages) become
// OpenGL's. Pure tables: nothing here needs a context.
#include "platform/gfx/GfxTypes.h"

#include <cstdint>
#include <vector>

namespace platform::gfx::gl {

// A texture format as GL stores and uploads it. `swizzle` gives the source
// of red, green, blue and alpha (GL_RED ... GL_ALPHA, GL_ZERO, GL_ONE).
struct TextureFormat {
    uint32_t internalFormat = 0;
    uint32_t format = 0; // upload format (plain formats)
    uint32_t type = 0;   // upload type (plain formats)
    bool compressed = false;
    bool depth = false;
    uint32_t swizzle[4] = {};
};
// False for formats the device does not store.
bool LookupTextureFormat(Format format, TextureFormat* out);

// A vertex element type as an attribute pointer takes it.
struct AttributeFormat {
    int32_t size = 0; // components, or GL_BGRA for packed colours
    uint32_t type = 0;
    bool normalized = false;
    uint32_t bytes = 0; // bytes the element occupies in a vertex
};
bool LookupAttributeFormat(uint8_t declType, AttributeFormat* out);

// Every program reads its inputs at these locations; -1 for a usage no
// program reads (its element is accepted and ignored).
constexpr int32_t kAttributePosition = 0;
constexpr int32_t kAttributeBlendWeight = 1;
constexpr int32_t kAttributeBlendIndices = 2;
constexpr int32_t kAttributeNormal = 3;
constexpr int32_t kAttributeColour0 = 4;
constexpr int32_t kAttributeColour1 = 5;
constexpr int32_t kAttributeTexCoord0 = 6; // texture coordinates 0..7 follow
constexpr int32_t kAttributeTangent = 14;
constexpr int32_t kAttributeBinormal = 15;
constexpr int32_t kAttributeCount = 16;
int32_t AttributeLocation(uint8_t usage, uint8_t usageIndex);
// What a location reads when the bound declaration feeds it nothing: a
// position at the origin, a normal straight up (+z), white for the first
// colour, a tangent along +x, zero for the others (texture coordinates,
// blend weights and indices, the second colour), each w 1 but the normal's
// and the second colour's.
void ConstantAttribute(int32_t location, float out[4]);

// Blend factor (ZERO 1 ... INVDESTCOLOR 10, SRCALPHASAT 11); 0 when unknown.
uint32_t BlendFactor(uint32_t value);
// Compare function (NEVER 1 ... ALWAYS 8); 0 when unknown.
uint32_t CompareFunction(uint32_t value);

// Cull mode (NONE 1, CW 2, CCW 3) for a target drawn with its top row first:
// the vertex stage flips y, so the winding seen on screen is GL's reversed.
struct CullSetting {
    bool enabled = false;
    uint32_t face = 0; // GL_FRONT or GL_BACK, with glFrontFace(GL_CCW)
};
CullSetting CullFor(uint32_t mode);

// Address mode (WRAP 1, MIRROR 2, CLAMP 3, BORDER 4, MIRRORONCE 5); 0 when
// unknown.
uint32_t AddressMode(uint32_t value);
// Filters (NONE 0, POINT 1, LINEAR 2, ANISOTROPIC 3 and above as linear).
uint32_t MagFilter(uint32_t mag);
uint32_t MinFilter(uint32_t min, uint32_t mip, bool hasMips);

// The GL primitive of a primitive type; 0 when unknown.
uint32_t PrimitiveMode(PrimitiveType type);

// A D3D-style 0xAARRGGBB colour as four floats (red, green, blue, alpha).
void UnpackColour(uint32_t argb, float out[4]);

// The display modes the system offers, from the screen's own (SDL's list):
// those, then the common sizes that fit on the largest of them and that it
// lacks, at its refresh rate. A window takes any of those sizes, and a full
// screen in a size the screen cannot switch to shows the picture scaled over
// the screen. Without them a screen that reports only its own mode (a virtual
// or nested X server) would size every window and every target to the whole
// screen, whatever size the settings ask for.
std::vector<DisplayMode> OfferedModes(const std::vector<DisplayMode>& screen);

} // namespace platform::gfx::gl
