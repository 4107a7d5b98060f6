/*
 * Translates the renderer's Direct3D-style enumerations (texture formats, vertex declaration
 * types, render-state values, primitive types) into the OpenGL constants that mean the same. The
 * functions do not call each other, make no GL calls and keep no state beyond constant tables, so
 * they can be called in any order. Values without a translation come back as false, -1 or 0,
 * depending on the function, and the two format lookups leave the caller's output untouched in
 * that case. The last function is the exception in kind: it extends a screen's list of display
 * modes with common smaller sizes.
 */
#include "platform/gfx/gl/GlTables.h"

// Must come before the include: the header declares the GL entry points as functions only when
// this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif

namespace platform::gfx::gl {

// Builds the answer in a local and copies it out only on success; a null `out` just asks whether
// the format is supported. Cases set `depth` and `compressed` only to true, so the others rely on
// the struct's initial values.
bool LookupTextureFormat(Format format, TextureFormat* out) {
    TextureFormat f;
    // Identity swizzle to start with; the formats that lack channels override entries below.
    const uint32_t rgba[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    for (int i = 0; i < 4; ++i)
        f.swizzle[i] = rgba[i];
    switch (format) {
    case Format::A8R8G8B8:
        // 0xAARRGGBB little-endian is B, G, R, A in memory.
        f.internalFormat = GL_RGBA8;
        f.format = GL_BGRA;
        f.type = GL_UNSIGNED_INT_8_8_8_8_REV;
        break;
    case Format::X8R8G8B8:
        f.internalFormat = GL_RGBA8;
        f.format = GL_BGRA;
        f.type = GL_UNSIGNED_INT_8_8_8_8_REV;
        // The top byte carries no alpha, so sampling must return 1 whatever the memory holds.
        f.swizzle[3] = GL_ONE;
        break;
    case Format::A2R10G10B10:
        f.internalFormat = GL_RGB10_A2;
        f.format = GL_BGRA;
        f.type = GL_UNSIGNED_INT_2_10_10_10_REV;
        break;
    case Format::L8:
    case Format::P8: // palettes are expanded before they reach the device; kept as indices
        f.internalFormat = GL_R8;
        f.format = GL_RED;
        f.type = GL_UNSIGNED_BYTE;
        // GL has no luminance format in the core profile, so the one red channel is copied to
        // green and blue: a byte of 128 samples as about (0.502, 0.502, 0.502, 1).
        f.swizzle[1] = f.swizzle[2] = GL_RED;
        f.swizzle[3] = GL_ONE;
        break;
    case Format::R32F:
        f.internalFormat = GL_R32F;
        f.format = GL_RED;
        f.type = GL_FLOAT;
        // Only red is stored; the missing channels read 1, where GL by itself would give 0 for
        // green and blue.
        f.swizzle[1] = f.swizzle[2] = f.swizzle[3] = GL_ONE;
        break;
    case Format::D24S8:
        f.internalFormat = GL_DEPTH24_STENCIL8;
        f.format = GL_DEPTH_STENCIL;
        f.type = GL_UNSIGNED_INT_24_8;
        f.depth = true;
        break;
    case Format::D16:
        f.internalFormat = GL_DEPTH_COMPONENT16;
        f.format = GL_DEPTH_COMPONENT;
        f.type = GL_UNSIGNED_SHORT;
        f.depth = true;
        break;
    case Format::Dxt1:
        // The four-colour blocks' transparent mode needs the RGBA form.
        f.internalFormat = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
        f.compressed = true;
        break;
    case Format::Dxt3:
        f.internalFormat = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
        f.compressed = true;
        break;
    case Format::Dxt5:
        f.internalFormat = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        f.compressed = true;
        break;
    default:
        return false;
    }
    if (out) *out = f;
    return true;
}

bool LookupAttributeFormat(uint8_t declType, AttributeFormat* out) {
    AttributeFormat f;
    switch (DeclType(declType)) {
    case DeclType::Float1:
    case DeclType::Float2:
    case DeclType::Float3:
    case DeclType::Float4:
        // Relies on Float1 to Float4 being numbered 0 to 3: Float3 is 2, giving 3 components and
        // 12 bytes.
        f = {declType + 1, GL_FLOAT, false, uint32_t(4 * (declType + 1))};
        break;
    case DeclType::D3DColor:
        // GL_BGRA stands in for the component count and makes GL swap red and blue on fetch. GL
        // accepts it only with normalised data, so the flag must stay true.
        f = {GL_BGRA, GL_UNSIGNED_BYTE, true, 4};
        break;
    case DeclType::UByte4:
        f = {4, GL_UNSIGNED_BYTE, false, 4};
        break;
    case DeclType::UByte4N:
        f = {4, GL_UNSIGNED_BYTE, true, 4};
        break;
    case DeclType::Short2:
        f = {2, GL_SHORT, false, 4};
        break;
    case DeclType::Short4:
        f = {4, GL_SHORT, false, 8};
        break;
    case DeclType::Short2N:
        f = {2, GL_SHORT, true, 4};
        break;
    case DeclType::Short4N:
        f = {4, GL_SHORT, true, 8};
        break;
    case DeclType::UShort2N:
        f = {2, GL_UNSIGNED_SHORT, true, 4};
        break;
    case DeclType::UShort4N:
        f = {4, GL_UNSIGNED_SHORT, true, 8};
        break;
    case DeclType::UDec3:
        f = {4, GL_UNSIGNED_INT_2_10_10_10_REV, false, 4};
        break;
    case DeclType::Dec3N:
        f = {4, GL_INT_2_10_10_10_REV, true, 4};
        break;
    case DeclType::Float16_2:
        f = {2, GL_HALF_FLOAT, false, 4};
        break;
    case DeclType::Float16_4:
        f = {4, GL_HALF_FLOAT, false, 8};
        break;
    default:
        return false;
    }
    if (out) *out = f;
    return true;
}

// Only colours (two) and texture coordinates (eight) may have an index above 0, and they take
// consecutive locations: TexCoord 3 lands on kAttributeTexCoord0 + 3. Anything else gives -1.
int32_t AttributeLocation(uint8_t usage, uint8_t usageIndex) {
    switch (DeclUsage(usage)) {
    case DeclUsage::Position:
        return usageIndex == 0 ? kAttributePosition : -1;
    case DeclUsage::BlendWeight:
        return usageIndex == 0 ? kAttributeBlendWeight : -1;
    case DeclUsage::BlendIndices:
        return usageIndex == 0 ? kAttributeBlendIndices : -1;
    case DeclUsage::Normal:
        return usageIndex == 0 ? kAttributeNormal : -1;
    case DeclUsage::Color:
        return usageIndex < 2 ? kAttributeColour0 + usageIndex : -1;
    case DeclUsage::TexCoord:
        return usageIndex < 8 ? kAttributeTexCoord0 + usageIndex : -1;
    case DeclUsage::Tangent:
        return usageIndex == 0 ? kAttributeTangent : -1;
    case DeclUsage::Binormal:
        return usageIndex == 0 ? kAttributeBinormal : -1;
    default:
        return -1;
    }
}

// Starts from (0, 0, 0, 1), the value GL fills in for absent components, and changes only what a
// location needs. The first colour becomes opaque white, so multiplying by it changes nothing; the
// second becomes all zero, so adding it changes nothing.
void ConstantAttribute(int32_t location, float out[4]) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    switch (location) {
    case kAttributeNormal:
        out[2] = 1.0f;
        out[3] = 0.0f;
        break;
    case kAttributeColour0:
        out[0] = out[1] = out[2] = 1.0f;
        break;
    case kAttributeColour1:
        out[3] = 0.0f;
        break;
    case kAttributeTangent:
        out[0] = 1.0f;
        break;
    default:
        break;
    }
}

// Indexed directly by the render-state value, so the order of entries matters; slot 0 is a filler
// because values start at 1. GL_ZERO is itself 0, so a result of 0 does not tell value 1 from an
// unknown one.
uint32_t BlendFactor(uint32_t value) {
    static const uint32_t table[] = {0,
                                     GL_ZERO,
                                     GL_ONE,
                                     GL_SRC_COLOR,
                                     GL_ONE_MINUS_SRC_COLOR,
                                     GL_SRC_ALPHA,
                                     GL_ONE_MINUS_SRC_ALPHA,
                                     GL_DST_ALPHA,
                                     GL_ONE_MINUS_DST_ALPHA,
                                     GL_DST_COLOR,
                                     GL_ONE_MINUS_DST_COLOR,
                                     GL_SRC_ALPHA_SATURATE};
    return value < sizeof table / sizeof table[0] ? table[value] : 0;
}

uint32_t CompareFunction(uint32_t value) {
    static const uint32_t table[] = {0,          GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                     GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return value < sizeof table / sizeof table[0] ? table[value] : 0;
}

// The faces hold only while GL's front face is its default, counter-clockwise.
CullSetting CullFor(uint32_t mode) {
    // With y flipped, a triangle clockwise on the target is counter-clockwise
    // in GL's window space.
    if (mode == 2) return {true, GL_FRONT}; // cull clockwise
    if (mode == 3) return {true, GL_BACK};  // cull counter-clockwise
    return {false, GL_BACK};
}

uint32_t AddressMode(uint32_t value) {
    static const uint32_t table[] = {
        0,
        GL_REPEAT,
        GL_MIRRORED_REPEAT,
        GL_CLAMP_TO_EDGE,
        GL_CLAMP_TO_BORDER,
        GL_MIRRORED_REPEAT}; // mirror once: no core form, mirrored repeat within [-1, 2]
    return value < sizeof table / sizeof table[0] ? table[value] : 0;
}

uint32_t MagFilter(uint32_t mag) {
    return mag <= 1 ? GL_NEAREST : GL_LINEAR;
}

// Without mip levels a mipmap filter must not be chosen, since GL treats a texture with an
// incomplete chain as incomplete. Otherwise `min` picks the filter within a level and `mip` the
// one between levels: min 2 with mip 1 gives GL_LINEAR_MIPMAP_NEAREST.
uint32_t MinFilter(uint32_t min, uint32_t mip, bool hasMips) {
    const bool linear = min >= 2;
    if (!hasMips || mip == 0) return linear ? GL_LINEAR : GL_NEAREST;
    if (mip == 1) return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
}

uint32_t PrimitiveMode(PrimitiveType type) {
    switch (type) {
    case PrimitiveType::LineStrip:
        return GL_LINE_STRIP;
    case PrimitiveType::TriangleList:
        return GL_TRIANGLES;
    case PrimitiveType::TriangleStrip:
        return GL_TRIANGLE_STRIP;
    case PrimitiveType::TriangleFan:
        return GL_TRIANGLE_FAN;
    }
    // Reached only by a value outside the cases above; 0 is also the value of GL_POINTS.
    return 0;
}

// Reorders to red, green, blue, alpha: 0x80FF0000 becomes (1, 0, 0, 0.502).
void UnpackColour(uint32_t argb, float out[4]) {
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// Keeps the screen's own modes first and appends the common sizes that fit inside the largest one.
// A screen listing only 1920 x 1080 gains eight: 1600 x 1200 and 1920 x 1200 are too tall, and
// 1920 x 1080 is already there.
std::vector<DisplayMode> OfferedModes(const std::vector<DisplayMode>& screen) {
    static constexpr uint32_t kCommonSizes[][2] = {
        {640, 480},  {800, 600},   {1024, 768},  {1280, 720},  {1280, 800},  {1280, 1024},
        {1440, 900}, {1600, 1200}, {1680, 1050}, {1920, 1080}, {1920, 1200},
    };
    std::vector<DisplayMode> out = screen;
    const DisplayMode* largest = nullptr;
    for (const DisplayMode& m : screen)
        if (largest == nullptr || uint64_t(m.width) * m.height > uint64_t(largest->width) * largest->height)
            largest = &m;
    // An empty list stays empty: there is no size to fit within and no refresh rate or format to
    // borrow.
    if (largest == nullptr) return out;
    const DisplayMode biggest = *largest;
    for (const auto& size : kCommonSizes) {
        // Both sides are tested, not the area, so a size that is smaller overall but taller than
        // the screen is left out.
        if (size[0] > biggest.width || size[1] > biggest.height) continue;
        bool listed = false;
        for (const DisplayMode& m : screen)
            listed = listed || (m.width == size[0] && m.height == size[1]);
        // Added modes take the refresh rate and format of the largest mode.
        if (!listed) out.push_back(DisplayMode{size[0], size[1], biggest.refreshRate, biggest.format});
    }
    return out;
}

} // namespace platform::gfx::gl
