/*
 * Draws small pictures through a real GL device and compares the pixels read back, or the picture
 * presented, with values worked out on the CPU. A typical test opens a device of a few pixels a
 * side, sets a vertex layout and states, clears, draws and reads. Later tests cover presenting
 * through the gamma ramp, files written from a presented frame, textures used across threads, and
 * the way from a lost device through Reset. Tests that create resources unbind them before the
 * final release, and settings kept outside the device, such as the present interval, are put back
 * by the test that changes them.
 */
#include "platform/gfx/ShaderProgram.h"
#include "platform/gfx/gl/FrameReadBack.h"
#include "platform/gfx/gl/tests/context/GlTestDraw.h"
#include "platform/gfx/gl/tests/context/GlTestWindow.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace platform::gfx::gl::test {
namespace {

// --- block texel reference, from the block formats' definition ---

uint32_t Expand565(uint16_t c) {
    // The high bits are repeated in the low ones, so full scale stays full scale: red 31 gives 248
    // | 7 = 255, and 16 gives 128 | 4 = 132. Green has six bits, so it shifts by 2 and 4 instead.
    const int r = c >> 11, g = (c >> 5) & 63, b = c & 31;
    return Argb(255, (r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
}

// Weighs two colours channel by channel, alpha included, with wa + wb equal to total so that no
// channel can exceed 255. The division cuts down: 255 and 0 at 2 : 1 give 510 / 3 = 170. Callers
// allow for GPUs that round differently.
uint32_t Mix(uint32_t a, uint32_t b, int wa, int wb, int total) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int ca = int((a >> shift) & 0xFF), cb = int((b >> shift) & 0xFF);
        out |= uint32_t((ca * wa + cb * wb) / total) << shift;
    }
    return out;
}

// The 16 texels (row by row) of one block, as 0xAARRGGBB.
std::vector<uint32_t> DecodeBlock(Format format, const uint8_t* block) {
    // A DXT1 block is its 8 colour bytes alone; in DXT3 and DXT5 the first 8 bytes are alpha and
    // the colour half follows.
    const uint8_t* colourBlock = format == Format::Dxt1 ? block : block + 8;
    uint16_t c0, c1;
    uint32_t bits;
    // Copied rather than cast, as the block need not be aligned. The fields are little-endian, as
    // the host is taken to be: bytes 00 F8 read as 0xF800, pure red.
    std::memcpy(&c0, colourBlock, 2);
    std::memcpy(&c1, colourBlock + 2, 2);
    std::memcpy(&bits, colourBlock + 4, 4);
    uint32_t palette[4] = {Expand565(c0), Expand565(c1), 0, 0};
    // The order of the two raw 16-bit endpoints picks the DXT1 mode. The other two formats have
    // their own alpha and use four colours whatever the order.
    if (format != Format::Dxt1 || c0 > c1) {
        // Red and blue endpoints give 0xFFAA0055 here and 0xFF5500AA for the next entry.
        palette[2] = Mix(palette[0], palette[1], 2, 1, 3);
        palette[3] = Mix(palette[0], palette[1], 1, 2, 3);
    } else {
        // Blue and red endpoints meet at 0xFF7F007F: 255 / 2 is cut down to 127.
        palette[2] = Mix(palette[0], palette[1], 1, 1, 2);
        palette[3] = 0; // transparent black
    }
    // Two bits per texel, lowest first: byte 0xE4 is 11 10 01 00 in binary, so its row picks
    // palette entries 0, 1, 2, 3 from left to right.
    std::vector<uint32_t> texels(16);
    for (int i = 0; i < 16; ++i)
        texels[i] = palette[(bits >> (2 * i)) & 3];
    if (format == Format::Dxt3) {
        // Four bits per texel, lowest first. Multiplying by 17 spreads 0..15 over 0..255 exactly:
        // 1 becomes 17 and 15 becomes 255.
        uint64_t alpha;
        std::memcpy(&alpha, block, 8);
        for (int i = 0; i < 16; ++i)
            texels[i] = (texels[i] & 0xFFFFFF) | uint32_t(((alpha >> (4 * i)) & 15) * 17) << 24;
    } else if (format == Format::Dxt5) {
        // Two endpoint bytes, then sixteen 3-bit indices into a table of eight alphas. As with
        // DXT1 colours, the order of the endpoints picks how the table is filled.
        const int a0 = block[0], a1 = block[1];
        int alphas[8] = {a0, a1};
        // Six steps between the endpoints: 240 and 16 give (6 * 240 + 16) / 7 = 208 for entry 2,
        // down to 48 for entry 7.
        if (a0 > a1) {
            for (int i = 1; i < 7; ++i)
                alphas[i + 1] = ((7 - i) * a0 + i * a1) / 7;
        } else {
            // Four steps only, in entries 2 to 5: 16 and 240 give (4 * 16 + 240) / 5 = 60 for
            // entry 2. The last two entries are fixed at the ends of the range.
            for (int i = 1; i < 5; ++i)
                alphas[i + 1] = ((5 - i) * a0 + i * a1) / 5;
            alphas[6] = 0;
            alphas[7] = 255;
        }
        // Six bytes hold 16 * 3 = 48 bits. They fill the low part of the 64-bit value, and the
        // last texel reads bits 45 to 47.
        uint64_t indices = 0;
        std::memcpy(&indices, block + 2, 6);
        for (int i = 0; i < 16; ++i)
            texels[i] = (texels[i] & 0xFFFFFF) | uint32_t(alphas[(indices >> (3 * i)) & 7]) << 24;
    }
    return texels;
}

TEST(GlDevice, ClearIsExactAndATriangleKeepsTheTopLeftAtTheTop) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 16, 16);
    GlDevice* d = gl.device;
    EXPECT_EQ(d->Clear(kClearTarget | kClearZBuffer, 0xFF336699, 1.0f, 0), kOk);
    // ASSERT rather than EXPECT: a wrong clear stops at the first bad pixel instead of reporting
    // all 256.
    for (uint32_t p : gl.Read())
        ASSERT_EQ(p, 0xFF336699u);

    // Upper-left half of the target (y up in clip space).
    Layout layout(d, kVertexLayout);
    // Corners at the top left, top right and bottom left. In pixel numbers the long edge is x + y
    // = 16, so (14, 1) and (1, 14) are just inside at 15 and (14, 14) is well outside. A picture
    // stored upside down would swap the results at (1, 1) and (1, 14) with those of other corners.
    const Vertex tri[3] = {
        {-1, 1, 0.5f, 0xFFFF0000, 0, 0}, {1, 1, 0.5f, 0xFFFF0000, 0, 0}, {-1, -1, 0.5f, 0xFFFF0000, 0, 0}};
    ASSERT_EQ(d->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, tri, sizeof(Vertex)), kOk);
    EXPECT_EQ(gl.Pixel(1, 1), 0xFFFF0000u);
    EXPECT_EQ(gl.Pixel(14, 14), 0xFF336699u);
    EXPECT_EQ(gl.Pixel(14, 1), 0xFFFF0000u);
    EXPECT_EQ(gl.Pixel(1, 14), 0xFFFF0000u);
}

TEST(GlDevice, TexturesOfEveryPlainFormatSampleAsStored) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 16, 16);
    GlDevice* d = gl.device;
    Layout layout(d, kVertexLayout);
    // Each pixel must show one stored texel; filtering would mix neighbours and hide an error in
    // the format.
    PointSampling(d);
    d->SetRenderState(kRsZEnable, 0);

    // 2 x 2 textures; the back buffer shows texel (x / 8, y / 8).
    const uint32_t argb[4] = {0x80FF0000, 0xFF00FF00, 0x400000FF, 0xFFFFFFFF};
    const uint8_t lum[4] = {0, 85, 170, 255};
    // R32F stores red only, and the expected colours have green, blue and alpha at one. 0.25 is
    // 63.75 of 255, hence 0x40 in 0xFF40FFFF; 0.5 falls between two bytes, which the tolerance of
    // 1 below covers.
    const float r32[4] = {0.0f, 0.25f, 0.5f, 1.0f};
    struct Case {
        Format format;
        const void* bytes;
        size_t size;
        uint32_t expect[4];
    } cases[] = {
        {Format::A8R8G8B8, argb, sizeof argb, {0x80FF0000, 0xFF00FF00, 0x400000FF, 0xFFFFFFFF}},
        {Format::X8R8G8B8, argb, sizeof argb, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}},
        {Format::L8, lum, sizeof lum, {0xFF000000, 0xFF555555, 0xFFAAAAAA, 0xFFFFFFFF}},
        {Format::R32F, r32, sizeof r32, {0xFF00FFFF, 0xFF40FFFF, 0xFF80FFFF, 0xFFFFFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(uint32_t(c.format));
        ITexture* t = MakeTexture(d, 2, 2, c.format, c.bytes, c.size);
        d->SetTexture(0, t);
        // Wipes the previous format's picture, so a draw that does nothing cannot pass on old
        // pixels.
        d->Clear(kClearTarget, 0, 1, 0);
        ASSERT_EQ(FullScreen(d, 16, 16), kOk);
        const std::vector<uint32_t> px = gl.Read();
        // Each texel covers 8 x 8 pixels: pixel (9, 3) compares with entry (3 / 8) * 2 + 9 / 8 =
        // 1.
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                ASSERT_LE(ColourDistance(px[y * 16 + x], c.expect[(y / 8) * 2 + x / 8]), 1) << x << "," << y;
        // Unbound before the release, so the next format starts with an empty texture slot.
        d->SetTexture(0, nullptr);
        t->Release();
    }
}

TEST(GlDevice, BlockTexturesDecodeAsTheirDefinitionSays) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 4, 4);
    GlDevice* d = gl.device;
    Layout layout(d, kVertexLayout);
    PointSampling(d);
    d->SetRenderState(kRsZEnable, 0);

    // Colour halves: red over blue (four colours), blue over red (DXT1's
    // three colours and transparent black), every index used.
    const uint8_t fourColours[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0x1B, 0x1B};
    // The same colours with the endpoints exchanged: 0x001F is below 0xF800, so DXT1 has three
    // colours and index 3 means transparent black.
    const uint8_t threeColours[8] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0x1B, 0x1B};
    // The DXT3 and DXT5 entries hold just the alpha half. The DXT3 bytes give texel i the alpha i
    // * 17, as 0x10 holds 0 in its low half and 1 in its high half.
    struct Case {
        Format format;
        std::vector<uint8_t> block;
    } cases[] = {
        {Format::Dxt1, {fourColours, fourColours + 8}},
        {Format::Dxt1, {threeColours, threeColours + 8}},
        {Format::Dxt3, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}},
        {Format::Dxt5, {0xF0, 0x10, 0x88, 0xC6, 0xFA, 0x05, 0x39, 0x77}}, // eight alphas
        {Format::Dxt5, {0x10, 0xF0, 0x88, 0xC6, 0xFA, 0x05, 0x39, 0x77}}, // six alphas with 0 and 255
    };
    for (Case& c : cases) {
        // Completes those blocks to 16 bytes. The colour half comes second, so it must be appended
        // and not put in front.
        if (c.format != Format::Dxt1) c.block.insert(c.block.end(), fourColours, fourColours + 8);
        SCOPED_TRACE(testing::Message() << uint32_t(c.format) << " block " << int(c.block[0]));
        ITexture* t = MakeTexture(d, 4, 4, c.format, c.block.data(), c.block.size());
        d->SetTexture(0, t);
        // A colour that none of the blocks contains. With transparent black expected as 0, a texel
        // that was skipped instead of written would still show this colour.
        d->Clear(kClearTarget, 0xFF123456, 1, 0);
        ASSERT_EQ(FullScreen(d, 4, 4), kOk);
        const std::vector<uint32_t> expect = DecodeBlock(c.format, c.block.data());
        const std::vector<uint32_t> px = gl.Read();
        // One block on a 4 x 4 target puts texel i at pixel i. The tolerance of 2 leaves room for
        // the rounding of the in-between colours and alphas, which differs between GPUs.
        for (int i = 0; i < 16; ++i)
            EXPECT_LE(ColourDistance(px[i], expect[i]), 2)
                << "texel " << i << std::hex << " got " << px[i] << " want " << expect[i];
        d->SetTexture(0, nullptr);
        t->Release();
    }
}

TEST(GlDevice, CubeFacesAreSampledByDirection) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 4, 4);
    GlDevice* d = gl.device;
    // 12 bytes of position, 4 of colour and 12 of direction; the offsets 0, 12 and 16 in the
    // layout below must follow any change here.
    struct CubeVertex {
        float x, y, z;
        uint32_t colour;
        float s, t, r;
    };
    const VertexElement layoutElements[] = {
        {0, 0, uint8_t(DeclType::Float3), 0, uint8_t(DeclUsage::Position), 0},
        {0, 12, uint8_t(DeclType::D3DColor), 0, uint8_t(DeclUsage::Color), 0},
        {0, 16, uint8_t(DeclType::Float3), 0, uint8_t(DeclUsage::TexCoord), 0},
        kVertexElementEnd};
    Layout layout(d, layoutElements);
    d->SetRenderState(kRsZEnable, 0);
    ICubeTexture* cube = nullptr;
    ASSERT_EQ(d->CreateCubeTexture(2, 1, 0, Format::A8R8G8B8, Pool::Managed, &cube), kOk);
    // Six different colours, so that two exchanged faces cannot go unnoticed.
    const uint32_t colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    for (uint32_t f = 0; f < 6; ++f) {
        LockedRect rect;
        ASSERT_EQ(cube->LockRect(CubeFace(f), 0, &rect, 0), kOk);
        // The 2 x 2 face is filled as one run of four texels, which relies on its rows lying 8
        // bytes apart.
        for (int i = 0; i < 4; ++i)
            static_cast<uint32_t*>(rect.bits)[i] = colours[f];
        cube->UnlockRect(CubeFace(f), 0);
    }
    d->SetTexture(0, cube);
    // In the order of the face numbers, +x, -x, +y, -y, +z, -z: entry f has to reach the face
    // filled with colours[f].
    const float dirs[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (uint32_t f = 0; f < 6; ++f) {
        const float* n = dirs[f];
        // The four corners share one direction, so the whole quad samples the centre of one face.
        // White vertices leave the texel's colour unchanged.
        const CubeVertex v[4] = {{-1, 1, 0.5f, 0xFFFFFFFF, n[0], n[1], n[2]},
                                 {1, 1, 0.5f, 0xFFFFFFFF, n[0], n[1], n[2]},
                                 {-1, -1, 0.5f, 0xFFFFFFFF, n[0], n[1], n[2]},
                                 {1, -1, 0.5f, 0xFFFFFFFF, n[0], n[1], n[2]}};
        ASSERT_EQ(d->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof v[0]), kOk);
        EXPECT_EQ(gl.Pixel(2, 2), colours[f]) << "face " << f;
    }
    d->SetTexture(0, nullptr);
    cube->Release();
}

TEST(GlDevice, HalfTexelCheckerComesBackTexelForTexel) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 8, 8);
    GlDevice* d = gl.device;
    Layout layout(d, kVertexLayout);
    d->SetRenderState(kRsZEnable, 0);
    // Linear filtering: a sample off a texel's centre would blend neighbours.
    d->SetSamplerState(0, kSsMagFilter, 2);
    d->SetSamplerState(0, kSsMinFilter, 2);
    uint32_t checker[64];
    // Squares where row plus column is odd are white. The dark ones carry i * 3 in blue, at most
    // 189, so each has its own value: texel 9 is 0xFF00001B. A picture shifted by two squares
    // would otherwise look right.
    for (int i = 0; i < 64; ++i)
        checker[i] = ((i / 8 + i % 8) & 1) ? 0xFFFFFFFF : 0xFF000000 | uint32_t(i * 3);
    ITexture* t = MakeTexture(d, 8, 8, Format::A8R8G8B8, checker, sizeof checker);
    d->SetTexture(0, t);
    // The renderer's full-screen quad: corners at the clip edges, a fan, uvs
    // shifted by half a texel.
    const float h = 0.5f / 8;
    // With these corners pixel 3 is expected at u = 3 / 8 + 1 / 16 = 0.4375, which is the centre
    // of texel 3. So the device must sample pixel i at i / 8 across the quad, not at (i + 0.5) /
    // 8; there the half texel would put samples on texel edges and blend them.
    const Vertex v[4] = {{-1, 1, 0, 0xFFFFFFFF, h, h},
                         {1, 1, 0, 0xFFFFFFFF, 1 + h, h},
                         {1, -1, 0, 0xFFFFFFFF, 1 + h, 1 + h},
                         {-1, -1, 0, 0xFFFFFFFF, h, 1 + h}};
    ASSERT_EQ(d->DrawPrimitiveUP(PrimitiveType::TriangleFan, 2, v, sizeof(Vertex)), kOk);
    const std::vector<uint32_t> px = gl.Read();
    for (int i = 0; i < 64; ++i)
        EXPECT_LE(ColourDistance(px[i], checker[i]), 2) << "texel " << i;
    d->SetTexture(0, nullptr);
    t->Release();
}

TEST(GlDevice, CullModesNameTheWindingSeenOnTheTarget) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 8, 8);
    GlDevice* d = gl.device;
    Layout layout(d, kVertexLayout);
    d->SetRenderState(kRsZEnable, 0);
    // The cases pair a cull mode with a triangle of known winding. The clear before each draw
    // makes a culled triangle read as black, not as the previous case's white.
    for (const CullCase& c : kCullCases) {
        d->Clear(kClearTarget, 0xFF000000, 1, 0);
        d->SetRenderState(kRsCullMode, c.cull);
        ASSERT_EQ(d->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, c.tri, sizeof(Vertex)), kOk);
        EXPECT_EQ(gl.Pixel(1, 1), c.drawn ? 0xFFFFFFFFu : 0xFF000000u)
            << "cull " << c.cull << (c.tri == kClockwise ? " cw" : " ccw");
    }
}

TEST(GlDevice, AlphaTestComparesTheWrittenAlphaWithTheReference) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 4, 4);
    GlDevice* d = gl.device;
    Layout layout(d, kVertexLayout);
    d->SetRenderState(kRsZEnable, 0);
    d->SetRenderState(kRsAlphaTestEnable, 1);
    // The alpha is the left operand: function 2 (LESS) with reference 128 draws 127 but not 128,
    // and function 5 (GREATER) draws 129 but not 128. Values on and beside the reference tell the
    // strict comparisons from those that include equality.
    struct Case {
        uint32_t func, ref, alpha;
        bool drawn;
    } cases[] = {{1, 0, 255, false},   {2, 128, 127, true},  {2, 128, 128, false}, {3, 128, 128, true},
                 {4, 128, 129, false}, {5, 128, 128, false}, {5, 128, 129, true},  {6, 128, 128, false},
                 {7, 128, 128, true},  {8, 255, 0, true}};
    for (const Case& c : cases) {
        d->Clear(kClearTarget, 0xFF000000, 1, 0);
        d->SetRenderState(kRsAlphaFunc, c.func);
        d->SetRenderState(kRsAlphaRef, c.ref);
        // The shift binds before the or: alpha 127 gives 0x7FFFFFFF. The colour stays white, so
        // the alpha alone decides.
        ASSERT_EQ(FullScreen(d, 4, 4, c.alpha << 24 | 0x00FFFFFF), kOk);
        // Alpha is masked out of the comparison, because a drawn pixel also stores its varying
        // alpha.
        EXPECT_EQ(gl.Pixel(2, 2) & 0xFFFFFF, c.drawn ? 0xFFFFFFu : 0u)
            << "func " << c.func << " ref " << c.ref << " alpha " << c.alpha;
    }
    // Off: everything passes.
    d->SetRenderState(kRsAlphaTestEnable, 0);
    // NEVER with the test switched off: the quad appears only if the enable state really governs
    // the function.
    d->SetRenderState(kRsAlphaFunc, 1);
    ASSERT_EQ(FullScreen(d, 4, 4, 0x00FFFFFF), kOk);
    EXPECT_EQ(gl.Pixel(2, 2) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(GlDevice, BlendingColourMaskDepthFunctionAndBias) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 4, 4);
    GlDevice* d = gl.device;
    Layout layout(d, kVertexLayout);

    // Separate alpha blend: colour SRCALPHA / INVSRCALPHA, alpha ONE / ZERO.
    d->SetRenderState(kRsZEnable, 0);
    // The low alpha of 0x20 makes the alpha result telling: under the colour factors it would be
    // about 40, under ONE and ZERO it is the source's 64.
    d->Clear(kClearTarget, 0x20FF0000, 1, 0);
    d->SetRenderState(kRsAlphaBlendEnable, 1);
    d->SetRenderState(kRsSrcBlend, 5);
    d->SetRenderState(kRsDestBlend, 6);
    d->SetRenderState(kRsSeparateAlphaBlendEnable, 1);
    d->SetRenderState(kRsSrcBlendAlpha, 2);
    d->SetRenderState(kRsDestBlendAlpha, 1);
    // Blue is 255 * 64 / 255 = 64, and the red below keeps 255 * (1 - 64 / 255) = 191.
    ASSERT_EQ(FullScreen(d, 4, 4, 0x400000FF), kOk);
    // 0x40 / 255 of blue over red; alpha is the source's.
    EXPECT_LE(ColourDistance(gl.Pixel(1, 1), Argb(0x40, 191, 0, 64)), 2) << std::hex << gl.Pixel(1, 1);
    // Off again, or the quads of the next steps would be mixed with what lies under them.
    d->SetRenderState(kRsAlphaBlendEnable, 0);

    // Colour mask: red and alpha only.
    d->Clear(kClearTarget, 0x11223344, 1, 0);
    // Bit 1 is red and bit 8 alpha. Green 0x33 and blue 0x44 stay from the clear while the other
    // two become 0xFF, giving 0xFFFF3344.
    d->SetRenderState(kRsColorWriteEnable, 0x1 | 0x8);
    ASSERT_EQ(FullScreen(d, 4, 4, 0xFFFFFFFF), kOk);
    EXPECT_EQ(gl.Pixel(1, 1), 0xFFFF3344u);
    // All four channels again, as the depth steps below compare whole colours.
    d->SetRenderState(kRsColorWriteEnable, 0xF);

    // Depth: an equal depth fails LESS, passes LESSEQUAL, and passes LESS
    // once biased towards the viewer.
    d->SetRenderState(kRsZEnable, 1);
    d->SetRenderState(kRsZWriteEnable, 1);
    d->SetRenderState(kRsZFunc, 4);
    // The far depth 1.0 lets the red quad pass, and its 0.5 becomes the stored depth the next
    // draws are tested against.
    d->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(FullScreen(d, 4, 4, 0xFFFF0000, 0.5f), kOk);
    d->SetRenderState(kRsZFunc, 2);
    ASSERT_EQ(FullScreen(d, 4, 4, 0xFF00FF00, 0.5f), kOk);
    EXPECT_EQ(gl.Pixel(1, 1), 0xFFFF0000u);
    // The state takes a 32-bit integer, so the float's bits are copied unchanged; a conversion
    // would turn -0.001 into 0. The biased quad lies at about 0.499, in front of the stored 0.5.
    float bias = -0.001f;
    uint32_t bits;
    std::memcpy(&bits, &bias, 4);
    d->SetRenderState(kRsDepthBias, bits);
    ASSERT_EQ(FullScreen(d, 4, 4, 0xFF00FF00, 0.5f), kOk);
    EXPECT_EQ(gl.Pixel(1, 1), 0xFF00FF00u);
    // Cleared so that the next quad is tested at its own depth: 0.6 is behind the 0.499 or so that
    // the green quad wrote.
    d->SetRenderState(kRsDepthBias, 0);
    d->SetRenderState(kRsZFunc, 4);
    ASSERT_EQ(FullScreen(d, 4, 4, 0xFF0000FF, 0.6f), kOk); // behind: fails LESSEQUAL
    EXPECT_EQ(gl.Pixel(1, 1), 0xFF00FF00u);
}

TEST(GlDevice, EveryColourElementTypeLandsAsItsColour) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 4, 4);
    GlDevice* d = gl.device;
    d->SetRenderState(kRsZEnable, 0);
    // Colour (0.2, 0.4, 0.6, 1.0) = 0xFF336699 in each element type.
    struct Case {
        DeclType type;
        std::vector<uint8_t> bytes;
    };
    // Gives a value's bytes in memory order. The parameter is a reference, so an array keeps its
    // type and sizeof covers all its elements rather than a pointer.
    auto raw = [](const auto& value) {
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        return std::vector<uint8_t>(p, p + sizeof value);
    };
    const float f4[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    const uint8_t ub4n[4] = {0x33, 0x66, 0x99, 0xFF};
    // Each fraction of the type's largest value: 0.2 * 32767 is 6553 here and 0.2 * 65535 is 13107
    // in the unsigned row.
    const int16_t s4n[4] = {6553, 13107, 19660, 32767};
    const uint16_t us4n[4] = {13107, 26214, 39321, 65535};
    // Half floats: 0x3266 has exponent -3 and fraction 614 / 1024, so it is 1.5996 / 8, nearly
    // 0.2; 0x3C00 is exactly 1.
    const uint16_t h4[4] = {0x3266, 0x3666, 0x38CD, 0x3C00};
    // The packed colour lies in memory as 99 66 33 FF, blue first, while the four-byte type is
    // written red first. Both must end up as the same colour.
    const Case cases[] = {{DeclType::D3DColor, raw(uint32_t(0xFF336699))},
                          {DeclType::UByte4N, raw(ub4n)},
                          {DeclType::Float4, raw(f4)},
                          {DeclType::Short4N, raw(s4n)},
                          {DeclType::UShort4N, raw(us4n)},
                          {DeclType::Float16_4, raw(h4)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        // Room for the position and the largest type, four floats. Smaller types leave the rest of
        // the 16 bytes unread, so one stride serves all cases.
        const uint32_t stride = 12 + 16;
        const VertexElement elements[] = {
            {0, 0, uint8_t(DeclType::Float3), 0, uint8_t(DeclUsage::Position), 0},
            {0, 12, uint8_t(c.type), 0, uint8_t(DeclUsage::Color), 0},
            kVertexElementEnd};
        Layout layout(d, elements);
        std::vector<uint8_t> vertices(4 * stride);
        const float corners[4][3] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
        for (int i = 0; i < 4; ++i) {
            std::memcpy(&vertices[i * stride], corners[i], 12);
            // Copies 4, 8 or 16 bytes, depending on the type; a fixed 16 would read past the
            // shorter vectors.
            std::memcpy(&vertices[i * stride + 12], c.bytes.data(), c.bytes.size());
        }
        d->Clear(kClearTarget, 0, 1, 0);
        ASSERT_EQ(d->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, vertices.data(), stride), kOk);
        EXPECT_LE(ColourDistance(gl.Pixel(2, 2), 0xFF336699), 2) << std::hex << gl.Pixel(2, 2);
    }
}

TEST(GlDevice, CarLayoutPositionsAndUvsInNormalisedShorts) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 8, 8);
    GlDevice* d = gl.device;
    d->SetRenderState(kRsZEnable, 0);
    PointSampling(d);
    // SHORT4N position, packed colour, SHORT2N texture coordinates.
    struct CarVertex {
        // 16 bytes in all, with the colour at 8 and the texture coordinates at 12, as the elements
        // below state.
        int16_t pos[4];
        uint32_t colour;
        int16_t uv[2];
    };
    const VertexElement elements[] = {{0, 0, uint8_t(DeclType::Short4N), 0, uint8_t(DeclUsage::Position), 0},
                                      {0, 8, uint8_t(DeclType::D3DColor), 0, uint8_t(DeclUsage::Color), 0},
                                      {0, 12, uint8_t(DeclType::Short2N), 0, uint8_t(DeclUsage::TexCoord), 0},
                                      kVertexElementEnd};
    Layout layout(d, elements);
    const uint32_t quadrants[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
    ITexture* t = MakeTexture(d, 2, 2, Format::A8R8G8B8, quadrants, sizeof quadrants);
    d->SetTexture(0, t);
    // The largest short stands for 1.0, in positions and texture coordinates alike. It is also
    // each position's w; a w of 0 would leave no usable point after the divide.
    const int16_t one = 32767;
    const CarVertex v[4] = {{{-one, one, 0, one}, 0xFFFFFFFF, {0, 0}},
                            {{one, one, 0, one}, 0xFFFFFFFF, {one, 0}},
                            {{-one, -one, 0, one}, 0xFFFFFFFF, {0, one}},
                            {{one, -one, 0, one}, 0xFFFFFFFF, {one, one}}};
    ASSERT_EQ(d->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof v[0]), kOk);
    // Each texel covers a quarter of the target. Four different colours show an exchange of the
    // two axes as well as a flip of either.
    EXPECT_EQ(gl.Pixel(1, 1), quadrants[0]);
    EXPECT_EQ(gl.Pixel(6, 1), quadrants[1]);
    EXPECT_EQ(gl.Pixel(1, 6), quadrants[2]);
    EXPECT_EQ(gl.Pixel(6, 6), quadrants[3]);
    d->SetTexture(0, nullptr);
    t->Release();
}

TEST(GlDevice, IndexedDrawsUseTheBaseVertexAndLockedBuffersDrawTheirLatestBytes) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 4, 4);
    GlDevice* d = gl.device;
    Layout layout(d, kVertexLayout);
    d->SetRenderState(kRsZEnable, 0);
    IVertexBuffer* vb = nullptr;
    IIndexBuffer* ib = nullptr;
    // Room for two quads of four vertices, the first red and the second green, so the colour tells
    // which one a draw read.
    ASSERT_EQ(
        d->CreateVertexBuffer(8 * sizeof(Vertex), kUsageDynamic | kUsageWriteOnly, 0, Pool::Default, &vb),
        kOk);
    ASSERT_EQ(d->CreateIndexBuffer(12, kUsageWriteOnly, Format::Index16, Pool::Managed, &ib), kOk);
    void* p = nullptr;
    // An offset and size of 0 lock the whole buffer; all eight vertices are written through this
    // pointer.
    ASSERT_EQ(vb->Lock(0, 0, &p, kLockDiscard), kOk);
    Quad(static_cast<Vertex*>(p), -1, -1, 1, 1, 0xFFFF0000);
    Quad(static_cast<Vertex*>(p) + 4, -1, -1, 1, 1, 0xFF00FF00);
    ASSERT_EQ(vb->Unlock(), kOk);
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), kOk);
    // The corners are in strip order, so the second triangle is 2, 1, 3, which keeps the winding
    // of 0, 1, 2.
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(p, indices, sizeof indices);
    ASSERT_EQ(ib->Unlock(), kOk);
    d->SetStreamSource(0, vb, 0, sizeof(Vertex));
    d->SetIndices(ib);
    // The base vertex 4 is added to each index, so indices 0 to 3 read vertices 4 to 7, the green
    // quad. Without it the pixel would be red.
    ASSERT_EQ(d->DrawIndexedPrimitive(PrimitiveType::TriangleList, 4, 0, 4, 0, 2), kOk);
    EXPECT_EQ(gl.Pixel(2, 2), 0xFF00FF00u);

    // A slot kept locked between draws: what is written before each draw
    // is what that draw shows.
    ASSERT_EQ(vb->Lock(0, 4 * sizeof(Vertex), &p, kLockNoOverwrite), kOk);
    // Written through the pointer of a lock that stays open, over the first quad; the second is
    // outside the locked range.
    Quad(static_cast<Vertex*>(p), -1, -1, 1, 1, 0xFF0000FF);
    ASSERT_EQ(d->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
    EXPECT_EQ(gl.Pixel(2, 2), 0xFF0000FFu);
    // The same bytes again, with no new lock in between, so the device has to pick up locked bytes
    // at each draw and not only at Unlock.
    Quad(static_cast<Vertex*>(p), -1, -1, 1, 1, 0xFFFFFFFF);
    ASSERT_EQ(d->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
    EXPECT_EQ(gl.Pixel(2, 2), 0xFFFFFFFFu);
    ASSERT_EQ(vb->Unlock(), kOk);

    // Unbound first, so the device no longer refers to either buffer when the test gives up its
    // references.
    d->SetStreamSource(0, nullptr, 0, 0);
    d->SetIndices(nullptr);
    vb->Release();
    ib->Release();
}

TEST(GlDevice, OcclusionQueryCountsTheDrawnPixels) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 8, 8);
    GlDevice* d = gl.device;
    Layout layout(d, kVertexLayout);
    d->SetRenderState(kRsZEnable, 0);
    IQuery* q = nullptr;
    ASSERT_EQ(d->CreateQuery(QueryType::Occlusion, &q), kOk);
    // Only draws between begin and end are counted, so the quad has to be issued before the end.
    q->Issue(kIssueBegin);
    Vertex v[4];
    Quad(v, -1, 0, 0, 1, 0xFFFFFFFF); // the top-left quarter: 16 pixels
    d->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(Vertex));
    q->Issue(kIssueEnd);
    uint32_t pixels = 0;
    Result r;
    // The count arrives when the GPU has finished, so this asks again while the answer is not
    // ready. Any other result ends the loop, which is why kOk is checked after it.
    while ((r = q->GetData(&pixels, 4, 0)) == kNotReady) {
    }
    EXPECT_EQ(r, kOk);
    EXPECT_EQ(pixels, 16u);
    q->Release();
}

// The present tests' ramp: red inverted, green as it is, blue off.
GammaRamp SplitRamp() {
    // Ramp entries are 16 bits wide. 257 is 65535 / 255, so level i maps to exactly i * 257 and
    // 255 reaches 65535 without overflow.
    GammaRamp ramp;
    for (int i = 0; i < 256; ++i) {
        ramp.red[i] = uint16_t((255 - i) * 257);
        ramp.green[i] = uint16_t(i * 257);
        ramp.blue[i] = 0;
    }
    return ramp;
}

TEST(GlDevice, PresentScalesToTheWindowThroughTheGammaRamp) {
    GlTestDevice gl;
    // An 8 x 8 back buffer in a 24 x 16 window: the two directions scale by different factors, 3
    // and 2.
    TM_OPEN_GL(gl, 8, 8, true, 24, 16);
    GlDevice* d = gl.device;
    // Asked for before Present, so that the picture put in the window is kept for LastPresented.
    d->CapturePresents(true);
    d->SetGammaRamp(SplitRamp());
    d->Clear(kClearTarget, 0xFF306090, 1, 0);
    ASSERT_EQ(d->Present(), kOk);
    ASSERT_EQ(d->LastPresentedWidth(), 24u);
    ASSERT_EQ(d->LastPresentedHeight(), 16u);
    // Red 0x30 becomes 255 - 48 = 207 = 0xCF, green 0x60 stays and blue goes to 0. The back buffer
    // has one colour, so scaling cannot blend anything. The top byte is not compared.
    for (uint32_t p : d->LastPresented())
        ASSERT_EQ(p & 0xFFFFFF, 0xCF6000u) << std::hex << p;
}

// A window the back buffer's size gets each pixel through the ramp, in its
// row and column: a back buffer of one colour with its top-left pixel and
// its bottom row in two others.
// At the back buffer's size every pixel lands in place, through a ramp that
// changes the levels and through the identity ramp (a plain copy of the
// picture); a second frame drawn after it lands the same way.
TEST(GlDevice, PresentAtTheBackBuffersSizeKeepsEveryPixelInPlace) {
    GammaRamp identity;
    for (int i = 0; i < 256; ++i)
        identity.red[i] = identity.green[i] = identity.blue[i] = uint16_t(i * 257);
    // Through the split ramp: red 255 - r, green g, no blue.
    const auto split = [](uint32_t c) { return ((255 - ((c >> 16) & 0xFF)) << 16) | (c & 0xFF00); };
    const auto same = [](uint32_t c) { return c & 0xFFFFFF; };
    struct Case {
        const char* name;
        GammaRamp ramp;
        // Lambdas without captures convert to this plain function pointer, so each case can carry
        // its own expected mapping.
        uint32_t (*through)(uint32_t);
    };
    const Case cases[] = {{"split ramp", SplitRamp(), split}, {"identity ramp", identity, same}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new device for each ramp, so nothing from the first ramp carries over to the second.
        GlTestDevice gl;
        TM_OPEN_GL(gl, 4, 4, true, 4, 4);
        GlDevice* d = gl.device;
        d->CapturePresents(true);
        d->SetGammaRamp(c.ramp);
        // The second frame differs from the first in its corner pixel, so showing the old frame
        // again would fail.
        for (const uint32_t corner : {0xFFF0A010u, 0xFF20C040u}) {
            // Clear fills only the viewport, which is how single pixels are painted here without a
            // draw. The full size must be set again in the second round, as the first one ends on
            // the bottom row.
            ASSERT_EQ(d->SetViewport(Viewport{0, 0, 4, 4, 0, 1}), kOk);
            d->Clear(kClearTarget, 0xFF306090, 1, 0);
            ASSERT_EQ(d->SetViewport(Viewport{0, 0, 1, 1, 0, 1}), kOk);
            d->Clear(kClearTarget, corner, 1, 0);
            ASSERT_EQ(d->SetViewport(Viewport{0, 3, 4, 1, 0, 1}), kOk);
            d->Clear(kClearTarget, 0xFF10F0FE, 1, 0);
            ASSERT_EQ(d->Present(), kOk);
            ASSERT_EQ(d->LastPresentedWidth(), 4u);
            ASSERT_EQ(d->LastPresentedHeight(), 4u);
            const std::vector<uint32_t>& shown = d->LastPresented();
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x) {
                    const uint32_t stored = x == 0 && y == 0 ? corner : y == 3 ? 0xFF10F0FE : 0xFF306090;
                    // Through the split ramp the corner 0xF0A010 becomes 0x0FA000: 255 - 240 = 15
                    // in red, and no blue.
                    EXPECT_EQ(shown[y * 4 + x] & 0xFFFFFF, c.through(stored)) << x << "," << y;
                }
        }
    }
}

// A ramp's 16-bit outputs reach the window as the nearest byte, not cut
// down: outputs half a level off, just under a level and just over one, on
// sixteen levels spread over the range.
TEST(GlDevice, PresentRoundsEachRampOutputToTheNearestByte) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 4, 4, true, 4, 4);
    GlDevice* d = gl.device;
    d->CapturePresents(true);
    GammaRamp ramp;
    for (int i = 0; i < 256; ++i) {
        // Level 3 gives 385, or 1.498 of a byte step, and must show as 1. Odd levels fall just
        // below the half after the integer division.
        ramp.red[i] = uint16_t(i * 257 / 2);
        // Level 1 gives 137, or 0.53 of a step: the nearest byte is 1 where cutting down would
        // give 0. Level 0 is set apart because -120 would wrap round to 65416.
        ramp.green[i] = uint16_t(i == 0 ? 0 : i * 257 - 120);
        // Limited at the top: level 255 would give 65655, which wraps to 119 in 16 bits.
        ramp.blue[i] = uint16_t(std::min(65535, i * 257 + 120));
    }
    d->SetGammaRamp(ramp);
    const int levels[16] = {0, 1, 2, 3, 17, 64, 99, 127, 128, 129, 180, 201, 230, 253, 254, 255};
    for (uint32_t p = 0; p < 16; ++p) {
        // A viewport of one pixel puts level p in column p % 4 and row p / 4, so the presented
        // picture can be read by p alone.
        ASSERT_EQ(d->SetViewport(Viewport{p % 4, p / 4, 1, 1, 0, 1}), kOk);
        const uint32_t v = uint32_t(levels[p]);
        d->Clear(kClearTarget, 0xFF000000u | v << 16 | v << 8 | v, 1, 0);
    }
    ASSERT_EQ(d->Present(), kOk);
    const auto near = [](uint16_t out) { return uint32_t(std::lround(out * 255.0 / 65535.0)); };
    const std::vector<uint32_t>& shown = d->LastPresented();
    // Checked with ASSERT, as the loop below indexes sixteen pixels.
    ASSERT_EQ(shown.size(), 16u);
    for (uint32_t p = 0; p < 16; ++p) {
        const int i = levels[p];
        const uint32_t expected = near(ramp.red[i]) << 16 | near(ramp.green[i]) << 8 | near(ramp.blue[i]);
        EXPECT_EQ(shown[p] & 0xFFFFFF, expected) << "level " << i;
    }
}

// A read-back asked for is what the next Present puts in the window, top row
// first, written once as a PPM; a file that cannot be written is reported.
TEST(GlDevice, AReadBackWritesTheNextPresentedPictureOnce) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 8, 8, true, 24, 16);
    GlDevice* d = gl.device;
    const std::string path = ::testing::TempDir() + "gl-read-back.ppm";
    // A file left by an earlier run would otherwise be taken for this one's.
    std::remove(path.c_str());
    // Reports are kept outside the device, so any left from before are taken and dropped here.
    TakeReadBackReports();
    RequestPresentReadBack(path);
    d->Clear(kClearTarget, 0xFF306090, 1, 0);
    ASSERT_EQ(d->SetViewport(Viewport{0, 0, 8, 4, 0, 1}), kOk);
    d->Clear(kClearTarget, 0xFFF0A010, 1, 0); // the upper half
    ASSERT_EQ(d->Present(), kOk);
    // The size is the window's, not the 8 x 8 back buffer's: the read-back comes after scaling.
    EXPECT_EQ(TakeReadBackReports(), std::vector<std::string>{"wrote " + path + " (24 x 16)"});

    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Zero-filled and longer than the 13 header bytes, so the text is terminated for the
    // comparison.
    char header[16] = {};
    ASSERT_EQ(std::fread(header, 1, 13, f), 13u);
    EXPECT_STREQ(header, "P6\n24 16\n255\n");
    // One byte more than the 24 * 16 * 3 = 1152 of the picture. A read that comes back exactly one
    // short shows that nothing follows the pixels.
    std::vector<uint8_t> rgb(24 * 16 * 3 + 1);
    EXPECT_EQ(std::fread(rgb.data(), 1, rgb.size(), f), rgb.size() - 1);
    std::fclose(f);
    // The first pixel has the upper half's colour and the last one the lower half's, so a file
    // written bottom row first fails both checks.
    EXPECT_EQ(std::vector<uint8_t>(rgb.begin(), rgb.begin() + 3), (std::vector<uint8_t>{0xF0, 0xA0, 0x10}));
    const size_t last = (24 * 16 - 1) * 3;
    EXPECT_EQ(std::vector<uint8_t>(rgb.begin() + last, rgb.begin() + last + 3),
              (std::vector<uint8_t>{0x30, 0x60, 0x90}));

    // Taken by that Present: the next one writes nothing.
    std::remove(path.c_str());
    // The file was removed just before, so it would exist again only if this Present wrote it a
    // second time.
    ASSERT_EQ(d->Present(), kOk);
    EXPECT_TRUE(TakeReadBackReports().empty());
    EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
    // Cancelling reports whether a request was waiting: none here, since Present took it, but one
    // after the request below.
    EXPECT_FALSE(CancelPresentReadBack());
    RequestPresentReadBack(path);
    EXPECT_TRUE(CancelPresentReadBack());
    ASSERT_EQ(d->Present(), kOk);
    EXPECT_TRUE(TakeReadBackReports().empty());

    const std::string nowhere = ::testing::TempDir() + "no-such-folder/frame.ppm";
    RequestPresentReadBack(nowhere);
    // Present itself still succeeds; a file that cannot be opened shows up only in the reports.
    ASSERT_EQ(d->Present(), kOk);
    EXPECT_EQ(TakeReadBackReports(),
              std::vector<std::string>{"cannot write " + nowhere + ": No such file or directory"});
}

// Showing every third picture: presents 0, 3 and 6 reach the window, and 4
// too because it takes a read-back, which holds frame 4's own picture; the
// frames between are drawn all the same (each is cleared to its own colour).
TEST(GlDevice, OnlyEveryNthPresentAndThoseReadBackReachTheWindow) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 4, 4, true, 4, 4);
    GlDevice* d = gl.device;
    const std::string path = ::testing::TempDir() + "gl-interval.ppm";
    std::remove(path.c_str());
    TakeReadBackReports();
    // Set through a free function and not on the device, so it is put back to 1 below before other
    // tests present.
    SetPresentInterval(3);
    std::vector<uint32_t> shown;
    for (uint32_t frame = 0; frame < 7; ++frame) {
        if (frame == 4) RequestPresentReadBack(path);
        // Present returns kOk for skipped frames too, so the count of window presents is what
        // tells whether this one was shown.
        const uint32_t before = d->WindowPresents();
        // Red is the frame number times 30, so frame 4 has 120 and its picture can be recognised
        // in the file.
        d->Clear(kClearTarget, 0xFF000000u | (frame * 30u) << 16 | 0x4080u, 1, 0);
        ASSERT_EQ(d->Present(), kOk);
        if (d->WindowPresents() != before) shown.push_back(frame);
    }
    SetPresentInterval(1);
    // Frame 6 follows frame 4 by two: the extra present for the read-back does not restart the
    // count of three.
    EXPECT_EQ(shown, (std::vector<uint32_t>{0, 3, 4, 6}));
    EXPECT_EQ(d->Presents(), 7u);
    EXPECT_EQ(TakeReadBackReports(), std::vector<std::string>{"wrote " + path + " (4 x 4)"});
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The header for a 4 x 4 picture takes 3 + 4 + 4 = 11 bytes; the first pixel's three follow.
    std::vector<uint8_t> bytes(11 + 3);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 11, bytes.end()), (std::vector<uint8_t>{120, 0x40, 0x80}));
    // Back to every one.
    const uint32_t before = d->WindowPresents();
    ASSERT_EQ(d->Present(), kOk);
    EXPECT_EQ(d->WindowPresents(), before + 1);
}

TEST(GlDevice, ManagedTexturesWrittenOnAnotherThreadReachTheNextDraw) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 4, 4);
    GlDevice* d = gl.device;
    Layout layout(d, kVertexLayout);
    d->SetRenderState(kRsZEnable, 0);
    ITexture* t = nullptr;
    // A failed ASSERT inside the lambda leaves only the lambda, so the test checks t for null
    // again after the join.
    std::thread game([&] {
        ASSERT_EQ(d->CreateTexture(1, 1, 1, 0, Format::L8, Pool::Managed, &t), kOk);
        LockedRect rect;
        ASSERT_EQ(t->LockRect(0, &rect, 0), kOk);
        *static_cast<uint8_t*>(rect.bits) = 0x80;
        ASSERT_EQ(t->UnlockRect(0), kOk);
    });
    // Joined before t is read: the thread writes it through the captured reference.
    game.join();
    ASSERT_NE(t, nullptr);
    d->SetTexture(0, t);
    ASSERT_EQ(FullScreen(d, 4, 4), kOk);
    EXPECT_EQ(gl.Pixel(1, 1), 0xFF808080u);

    // While another thread holds the lock, draws show the last unlocked
    // bytes; the new ones arrive after the unlock.
    LockedRect rect;
    ASSERT_EQ(t->LockRect(0, &rect, 0), kOk);
    *static_cast<uint8_t*>(rect.bits) = 0x20;
    // The lock is still held here, so the byte 0x20 already in memory must not show.
    ASSERT_EQ(FullScreen(d, 4, 4), kOk);
    EXPECT_EQ(gl.Pixel(1, 1), 0xFF808080u);
    ASSERT_EQ(t->UnlockRect(0), kOk);
    ASSERT_EQ(FullScreen(d, 4, 4), kOk);
    EXPECT_EQ(gl.Pixel(1, 1), 0xFF202020u);

    // Released on the other thread while still bound: it stays drawable
    // until the next frame boundary, which unbinds and destroys it.
    std::thread([t] { t->Release(); }).join();
    // The test's reference is gone but the slot still holds the texture, so it counts as live
    // until BeginScene.
    EXPECT_EQ(FullScreen(d, 4, 4), kOk);
    EXPECT_EQ(d->LiveCount(Pool::Managed), 1u);
    ASSERT_EQ(d->BeginScene(), kOk);
    EXPECT_EQ(d->LiveCount(Pool::Managed), 0u);
    // With the slot emptied the vertex colour comes out unchanged; the old texel of 0x20 would
    // have darkened the blue.
    EXPECT_EQ(FullScreen(d, 4, 4, 0xFF0000FF), kOk);
    EXPECT_EQ(gl.Pixel(1, 1), 0xFF0000FFu) << "drawn untextured";
    d->EndScene();
}

TEST(GlDevice, FullScreenMinimiseLosesTheDeviceUntilReset) {
    GlTestDevice gl;
    // Opened full screen (false for windowed), the mode in which minimising costs the device.
    TM_OPEN_GL(gl, 8, 8, false);
    GlDevice* d = gl.device;
    Layout layout(d, kVertexLayout);
    ITexture* managed = nullptr;
    const uint32_t texel = 0xFF20C040;
    managed = MakeTexture(d, 1, 1, Format::A8R8G8B8, &texel, 4);
    IVertexBuffer* vb = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer(4 * sizeof(Vertex), kUsageDynamic, 0, Pool::Default, &vb), kOk);

    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_MINIMIZED;
    // Events are handed to the device directly, so the window need not really be minimised and no
    // event loop has to run.
    d->OnWindowEvent(e);
    EXPECT_EQ(d->TestCooperativeLevel(), kDeviceLost);
    EXPECT_EQ(d->Present(), kDeviceLost);
    PresentParameters pp;
    pp.backBufferWidth = pp.backBufferHeight = 8;
    pp.enableAutoDepthStencil = 1;
    // While minimised, Reset answers lost as well; the restore event has to come first.
    EXPECT_EQ(d->Reset(&pp), kDeviceLost);
    e.window.event = SDL_WINDOWEVENT_RESTORED;
    d->OnWindowEvent(e);
    // Back, but not usable yet: this state tells the caller that a Reset may now be tried.
    EXPECT_EQ(d->TestCooperativeLevel(), kDeviceNotReset);
    // A DEFAULT buffer still alive makes the reset fail.
    EXPECT_EQ(d->Reset(&pp), kInvalidCall);
    // The DEFAULT pool has to be empty before Reset. The managed texture may stay alive through
    // it.
    vb->Release();
    ASSERT_EQ(d->Reset(&pp), kOk);
    EXPECT_EQ(d->TestCooperativeLevel(), kOk);

    // The managed texture survived; a refilled DEFAULT buffer draws.
    ASSERT_EQ(d->CreateVertexBuffer(4 * sizeof(Vertex), kUsageDynamic, 0, Pool::Default, &vb), kOk);
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, kLockDiscard), kOk);
    Quad(static_cast<Vertex*>(p), -1, -1, 1, 1, 0xFFFFFFFF);
    vb->Unlock();
    // Layout, depth state and stream are set again here, so the draw does not count on them
    // outlasting the Reset.
    d->SetVertexDeclaration(layout.declaration);
    d->SetRenderState(kRsZEnable, 0);
    d->SetStreamSource(0, vb, 0, sizeof(Vertex));
    d->SetTexture(0, managed);
    ASSERT_EQ(d->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
    EXPECT_EQ(gl.Pixel(4, 4), texel);
    EXPECT_EQ(d->Present(), kOk);
    d->SetTexture(0, nullptr);
    d->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
    managed->Release();
}

TEST(GlDevice, AContextResetLosesTheDeviceAndResetMakesEverythingAgain) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 8, 8);
    GlDevice* d = gl.device;
    ITexture* managed = nullptr;
    // Four equal texels, so the result does not depend on where the texture is sampled.
    const uint32_t texels[4] = {0xFF20C040, 0xFF20C040, 0xFF20C040, 0xFF20C040};
    managed = MakeTexture(d, 2, 2, Format::A8R8G8B8, texels, sizeof texels);
    // A managed index buffer and a named program, both built before the reset.
    IIndexBuffer* ib = nullptr;
    ASSERT_EQ(d->CreateIndexBuffer(12, 0, Format::Index16, Pool::Managed, &ib), kOk);
    void* p = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), kOk);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(p, indices, sizeof indices);
    ib->Unlock();
    IVertexShader* vs = VertexShaderNamed("screen_passthru");
    IPixelShader* ps = PixelShaderNamed("screen_passthru");
    {
        // The inner scope ends this layout before the context goes; another one is made after the
        // reset.
        Layout layout(d, kVertexLayout);
        d->SetRenderState(kRsZEnable, 0);
        d->SetVertexShader(vs);
        d->SetPixelShader(ps);
        d->SetTexture(0, managed);
        ASSERT_EQ(FullScreen(d, 8, 8), kOk);
        EXPECT_EQ(gl.Pixel(3, 3), texels[0]);
        d->SetTexture(0, nullptr);
    }
    GammaRamp dim;
    // Half of each level, so the ramp's effect on the presented picture cannot be mistaken for the
    // identity.
    for (int i = 0; i < 256; ++i)
        dim.red[i] = dim.green[i] = dim.blue[i] = uint16_t(i * 257 / 2);
    d->SetGammaRamp(dim);
    IVertexBuffer* vb = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer(4 * sizeof(Vertex), kUsageDynamic, 0, Pool::Default, &vb), kOk);

    // The driver reports a reset: lost at the next check, then not reset
    // once its reset is over; a live DEFAULT buffer still blocks Reset.
    const uint32_t generation = d->ContextGeneration();
    d->SimulateContextReset();
    // The order of these two checks matters: the first call after the reset finds the device lost,
    // and the next finds the reset over.
    EXPECT_EQ(d->Present(), kDeviceLost);
    EXPECT_EQ(d->TestCooperativeLevel(), kDeviceNotReset);
    PresentParameters pp;
    pp.backBufferWidth = pp.backBufferHeight = 8;
    pp.windowed = 1;
    pp.enableAutoDepthStencil = 1;
    EXPECT_EQ(d->Reset(&pp), kInvalidCall);
    vb->Release();
    ASSERT_EQ(d->Reset(&pp), kOk);
    // Exactly one new context: the Reset refused above for the live buffer must not have made one.
    EXPECT_EQ(d->ContextGeneration(), generation + 1);
    EXPECT_EQ(d->TestCooperativeLevel(), kOk);

    // In the new context: the managed texture and index buffer come back
    // from their memory copies, a refilled DEFAULT buffer and the named
    // program draw, and Present keeps the ramp set before the reset.
    Layout layout(d, kVertexLayout);
    d->SetRenderState(kRsZEnable, 0);
    ASSERT_EQ(d->CreateVertexBuffer(4 * sizeof(Vertex), kUsageDynamic, 0, Pool::Default, &vb), kOk);
    ASSERT_EQ(vb->Lock(0, 0, &p, kLockDiscard), kOk);
    Quad(static_cast<Vertex*>(p), -1, -1, 1, 1, 0xFFFFFFFF, 0.5f, 0.125f, 0.125f, 1.125f, 1.125f);
    vb->Unlock();
    d->Clear(kClearTarget, 0xFF000000, 1, 0);
    d->SetStreamSource(0, vb, 0, sizeof(Vertex));
    d->SetIndices(ib);
    d->SetTexture(0, managed);
    d->SetVertexShader(vs);
    d->SetPixelShader(ps);
    // A single draw that needs the vertex buffer, the index buffer, the texture and both shaders,
    // so any of them missing from the new context spoils the pixel.
    ASSERT_EQ(d->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2), kOk);
    EXPECT_EQ(gl.Pixel(4, 4), texels[0]);
    EXPECT_TRUE(d->ProgramFailures().empty());
    d->CapturePresents(true);
    ASSERT_EQ(d->Present(), kOk);
    ASSERT_FALSE(d->LastPresented().empty());
    // The dimming ramp is not set again after the reset, yet 0x20, 0xC0 and 0x40 must come out
    // halved as 0x10, 0x60 and 0x20.
    EXPECT_LE(ColourDistance(d->LastPresented()[0], 0xFF106020), 2);
    d->SetTexture(0, nullptr);
    d->SetStreamSource(0, nullptr, 0, 0);
    d->SetIndices(nullptr);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    vb->Release();
    ib->Release();
    managed->Release();
}

TEST(GlDevice, BadRequestsAreRefusedAndChangeNothing) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 4, 4);
    GlDevice* d = gl.device;
    Layout layout(d, kVertexLayout);
    d->SetRenderState(kRsZEnable, 0);
    Caps caps;
    // Read from the device, so that the width tried below is one past this machine's own limit.
    d->GetDeviceCaps(&caps);

    // Sizes past GL's limits, unknown formats: refused, output untouched.
    auto* sentinel = reinterpret_cast<ITexture*>(uintptr_t(0x1234));
    // A recognisable pointer that is compared but never followed. It shows that a refused call
    // leaves the output alone, not even setting it to null.
    ITexture* t = sentinel;
    EXPECT_EQ(d->CreateTexture(caps.maxTextureWidth + 1, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &t),
              kInvalidCall);
    EXPECT_EQ(d->CreateTexture(4, 4, 1, 0, Format(12345), Pool::Managed, &t), kInvalidCall);
    EXPECT_EQ(t, sentinel);

    // Unknown element types and streams past the second: refused.
    IVertexDeclaration* decl = nullptr;
    // 17 is no known element type; the second layout names stream 2, where only 0 and 1 are
    // accepted.
    const VertexElement badType[] = {{0, 0, 17, 0, 0, 0}, kVertexElementEnd};
    const VertexElement badStream[] = {{2, 0, uint8_t(DeclType::Float3), 0, 0, 0}, kVertexElementEnd};
    EXPECT_EQ(d->CreateVertexDeclaration(badType, &decl), kInvalidCall);
    EXPECT_EQ(d->CreateVertexDeclaration(badStream, &decl), kInvalidCall);
    EXPECT_EQ(decl, nullptr);

    // Locks outside the object.
    IVertexBuffer* vb = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer(4 * sizeof(Vertex), 0, 0, Pool::Managed, &vb), kOk);
    void* p = nullptr;
    // One byte past the end as the offset, then a size that fits only from offset 0: both ends of
    // the range are checked.
    EXPECT_EQ(vb->Lock(4 * sizeof(Vertex) + 1, 0, &p, 0), kInvalidCall);
    EXPECT_EQ(vb->Lock(8, 4 * sizeof(Vertex), &p, 0), kInvalidCall);
    ITexture* small = nullptr;
    ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &small), kOk);
    LockedRect rect;
    // The texture has one level, so level 1 does not exist.
    EXPECT_EQ(small->LockRect(1, &rect, 0), kInvalidCall);
    small->Release();

    // Draws past the bound buffers never reach GL.
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), kOk);
    Quad(static_cast<Vertex*>(p), -1, -1, 1, 1, 0xFFFFFFFF);
    vb->Unlock();
    IIndexBuffer* ib = nullptr;
    ASSERT_EQ(d->CreateIndexBuffer(12, 0, Format::Index16, Pool::Managed, &ib), kOk);
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), kOk);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 4}; // index 4 is past the four vertices
    std::memcpy(p, indices, sizeof indices);
    ib->Unlock();
    // A known picture before the refused draws; the loop after them checks that it is untouched.
    d->Clear(kClearTarget, 0xFF000000, 1, 0);
    d->SetStreamSource(0, vb, 0, sizeof(Vertex));
    d->SetIndices(ib);
    // Two strip triangles from vertex 1 need vertices 1 to 4, and two list triangles need six; the
    // buffer has 0 to 3.
    EXPECT_EQ(d->DrawPrimitive(PrimitiveType::TriangleStrip, 1, 2), kInvalidCall);
    EXPECT_EQ(d->DrawPrimitive(PrimitiveType::TriangleList, 0, 2), kInvalidCall);
    // In turn: index 4 has no vertex, base vertex -1 sends index 0 in front of the buffer, and a
    // triangle from index 4 needs indices 4 to 6 where the last is 5.
    EXPECT_EQ(d->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2), kInvalidCall);
    EXPECT_EQ(d->DrawIndexedPrimitive(PrimitiveType::TriangleList, -1, 0, 4, 0, 1), kInvalidCall);
    EXPECT_EQ(d->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 4, 1), kInvalidCall);
    EXPECT_EQ(d->DrawPrimitive(PrimitiveType(99), 0, 1), kInvalidCall);
    d->SetStreamSource(0, vb, 8, sizeof(Vertex)); // an offset pushes the last vertex out
    EXPECT_EQ(d->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kInvalidCall);
    for (uint32_t px : gl.Read())
        ASSERT_EQ(px, 0xFF000000u);
    // The in-range part still draws.
    d->SetStreamSource(0, vb, 0, sizeof(Vertex));
    // Index 4 is still in the buffer, but this draw uses only 0, 1 and 2. The check covers the
    // indices drawn, not all of them.
    EXPECT_EQ(d->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 1), kOk);
    d->SetStreamSource(0, nullptr, 0, 0);
    d->SetIndices(nullptr);
    ib->Release();
    vb->Release();
}

} // namespace
} // namespace platform::gfx::gl::test
