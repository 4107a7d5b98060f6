#pragma once
// Drawing helpers shared by the tests that read back what the device drew.
#include "platform/gfx/gl/GlDevice.h"

#include <gtest/gtest.h>

#include <cstring>

namespace platform::gfx::gl::test {

// Position, colour, one 2D texture coordinate.
struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
inline const VertexElement kVertexLayout[] = {
    {0, 0, uint8_t(DeclType::Float3), 0, uint8_t(DeclUsage::Position), 0},
    {0, 12, uint8_t(DeclType::D3DColor), 0, uint8_t(DeclUsage::Color), 0},
    {0, 16, uint8_t(DeclType::Float2), 0, uint8_t(DeclUsage::TexCoord), 0},
    kVertexElementEnd};

// Holds a declaration bound on the device for the life of a test.
struct Layout {
    Layout(GlDevice* device, const VertexElement* elements) {
        EXPECT_EQ(device->CreateVertexDeclaration(elements, &declaration), kOk);
        device->SetVertexDeclaration(declaration);
    }
    ~Layout() {
        if (declaration) declaration->Release();
    }
    IVertexDeclaration* declaration = nullptr;
};

// A strip covering the clip rectangle [x0, x1] x [y0, y1] (y up) with uvs
// from (u0, v0) at the top left to (u1, v1) at the bottom right.
inline void Quad(Vertex out[4], float x0, float y0, float x1, float y1, uint32_t colour, float z = 0.5f,
                 float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
    out[0] = {x0, y1, z, colour, u0, v0};
    out[1] = {x1, y1, z, colour, u1, v0};
    out[2] = {x0, y0, z, colour, u0, v1};
    out[3] = {x1, y0, z, colour, u1, v1};
}

// The whole target, uvs shifted by half a pixel so that pixel x samples at
// (x + 0.5) / width.
inline Result FullScreen(GlDevice* device, uint32_t width, uint32_t height, uint32_t colour = 0xFFFFFFFF,
                         float z = 0.5f) {
    Vertex v[4];
    const float du = 0.5f / float(width), dv = 0.5f / float(height);
    Quad(v, -1, -1, 1, 1, colour, z, du, dv, 1 + du, 1 + dv);
    return device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(Vertex));
}

inline ITexture* MakeTexture(GlDevice* device, uint32_t w, uint32_t h, Format format, const void* bytes,
                             size_t size, Pool pool = Pool::Managed) {
    ITexture* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(w, h, 1, 0, format, pool, &texture), kOk);
    if (!texture) return nullptr;
    LockedRect rect;
    EXPECT_EQ(texture->LockRect(0, &rect, 0), kOk);
    std::memcpy(rect.bits, bytes, size);
    EXPECT_EQ(texture->UnlockRect(0), kOk);
    return texture;
}

inline void PointSampling(GlDevice* device, uint32_t stage = 0) {
    device->SetSamplerState(stage, kSsMagFilter, 1);
    device->SetSamplerState(stage, kSsMinFilter, 1);
    device->SetSamplerState(stage, kSsMipFilter, 0);
    device->SetSamplerState(stage, kSsAddressU, 3);
    device->SetSamplerState(stage, kSsAddressV, 3);
}

// A white triangle over the top-left half, clockwise and counter-clockwise
// as seen on the target, and whether each cull mode lets it draw.
inline const Vertex kClockwise[3] = {
    {-1, 1, 0, 0xFFFFFFFF, 0, 0}, {1, 1, 0, 0xFFFFFFFF, 0, 0}, {-1, -1, 0, 0xFFFFFFFF, 0, 0}};
inline const Vertex kCounterClockwise[3] = {kClockwise[0], kClockwise[2], kClockwise[1]};
struct CullCase {
    uint32_t cull;
    const Vertex* tri;
    bool drawn;
};
inline const CullCase kCullCases[] = {{1, kClockwise, true},  {1, kCounterClockwise, true},
                                      {2, kClockwise, false}, {2, kCounterClockwise, true},
                                      {3, kClockwise, true},  {3, kCounterClockwise, false}};

inline uint32_t Argb(int a, int r, int g, int b) {
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

} // namespace platform::gfx::gl::test
