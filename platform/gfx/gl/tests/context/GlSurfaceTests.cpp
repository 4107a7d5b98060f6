/*
 * Checks the colour targets, depth surfaces, copies, read-back, locks and multisampling of a GL
 * device whose interface follows Direct3D 9. The usual path is to open an 8 by 8 device, make a
 * surface, bind it, clear or draw, then fetch the texels into system memory and compare them with
 * 0xAARRGGBB values. Refused calls are checked by result code, and often by what they must leave
 * unchanged. Bound targets, viewports and render states carry over from step to step within a
 * test, so the order of calls matters. References are released by hand, and a reset succeeds only
 * once those on the device's own surfaces are gone.
 */
#include "platform/gfx/gl/tests/context/GlTestDraw.h"
#include "platform/gfx/gl/tests/context/GlTestWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::gfx::gl::test {
namespace {

// A colour target's texels, top row first, through read-back into memory.
std::vector<uint32_t> ReadTarget(GlDevice* d, ISurface* target) {
    // The copy takes its size and format from the target, because GetRenderTargetData refuses a
    // destination that differs in either.
    LevelDesc desc;
    target->GetDesc(&desc);
    ISurface* copy = nullptr;
    EXPECT_EQ(d->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, Pool::SystemMem, &copy),
              kOk);
    // Fatal assertions need a void function, so a failed creation is recorded above and the caller
    // gets an empty vector. Several callers assert the size before they index for this reason.
    if (!copy) return {};
    std::vector<uint32_t> out(size_t(desc.width) * desc.height);
    EXPECT_EQ(d->GetRenderTargetData(target, copy), kOk);
    LockedRect rect;
    EXPECT_EQ(copy->LockRect(&rect, kLockReadOnly), kOk);
    // Rows are copied one at a time because the pitch, the byte distance between rows, need not
    // equal width times 4. The fixed 4 bytes per texel limits this helper to 32-bit formats.
    for (uint32_t y = 0; y < desc.height; ++y)
        std::memcpy(&out[size_t(y) * desc.width], static_cast<uint8_t*>(rect.bits) + size_t(y) * rect.pitch,
                    size_t(desc.width) * 4);
    copy->UnlockRect();
    copy->Release();
    return out;
}

// Makes a single-sampled target that cannot be locked. The caller owns the reference and must
// release it. A failed creation is recorded without ending the test.
ISurface* MakeTarget(GlDevice* d, uint32_t w, uint32_t h, Format format = Format::A8R8G8B8) {
    ISurface* s = nullptr;
    EXPECT_EQ(d->CreateRenderTarget(w, h, format, MultiSampleType::None, 0, false, &s), kOk);
    return s;
}

// Four quadrants of distinct colours, cleared through viewports.
const uint32_t kQuadrants[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF}; // TL, TR, BL, BR
// Relies on Clear being confined to the viewport. It leaves the viewport on the bottom-right
// quadrant, so later draws and clears stay there until a viewport or target is set. A failed
// assertion here ends only this helper, not the calling test.
void ClearQuadrants(GlDevice* d, uint32_t w, uint32_t h) {
    for (uint32_t q = 0; q < 4; ++q) {
        // The products run left to right, so q = 3 on a 4 by 4 target gives x = 1 * 4 / 2 = 2 and
        // y = 1 * 4 / 2 = 2. Width and height must be even, or the last column or row is never
        // cleared.
        ASSERT_EQ(d->SetViewport(Viewport{q % 2 * w / 2, q / 2 * h / 2, w / 2, h / 2, 0, 1}), kOk);
        ASSERT_EQ(d->Clear(kClearTarget, kQuadrants[q], 1, 0), kOk);
    }
}
// Mirrors the order in ClearQuadrants: the right half adds 1 and the bottom half adds 2. On an 8
// by 8 surface, (5, 2) gives index 1, green, and (5, 6) gives index 3.
uint32_t QuadrantAt(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return kQuadrants[(x >= w / 2 ? 1 : 0) + (y >= h / 2 ? 2 : 0)];
}

// GL counts rows from the bottom, while this interface counts from the top. The diagonal picture
// is not symmetric from top to bottom, so it suits a check of both drawing into a texture and
// sampling from it.
TEST(GlSurfaces, ATargetDrawnThenSampledKeepsItsTopLeftAtTheTopLeft) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 8, 8);
    GlDevice* d = gl.device;
    Layout layout(d, kVertexLayout);
    // Only colour is cleared in this test, so a depth test would compare against whatever the
    // depth buffer happens to hold.
    d->SetRenderState(kRsZEnable, 0);
    ITexture* texture = nullptr;
    ASSERT_EQ(d->CreateTexture(8, 8, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default, &texture), kOk);
    ISurface* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), kOk);
    ISurface* back = nullptr;
    ASSERT_EQ(d->GetBackBuffer(&back), kOk);

    // Upper-left half red on blue, drawn into the texture.
    ASSERT_EQ(d->SetRenderTarget(0, level), kOk);
    ASSERT_EQ(d->Clear(kClearTarget, 0xFF0000FF, 1, 0), kOk);
    const Vertex tri[3] = {
        {-1, 1, 0.5f, 0xFFFF0000, 0, 0}, {1, 1, 0.5f, 0xFFFF0000, 0, 0}, {-1, -1, 0.5f, 0xFFFF0000, 0, 0}};
    ASSERT_EQ(d->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, tri, sizeof(Vertex)), kOk);
    const std::vector<uint32_t> drawn = ReadTarget(d, level);
    // Guards the indexing below, since a failed read-back gives an empty vector. 8 * 8 texels make
    // 64.
    ASSERT_EQ(drawn.size(), 64u);
    // The index is y * 8 + x. The centre of (1, 1) is 3 pixels from the top-left corner when x and
    // y are added, inside the triangle's limit of 8; the centre of (6, 6) is at 13, outside it.
    EXPECT_EQ(drawn[1 * 8 + 1], 0xFFFF0000u);
    EXPECT_EQ(drawn[6 * 8 + 6], 0xFF0000FFu);

    // Sampled onto the back buffer texel for texel: the same picture.
    ASSERT_EQ(d->SetRenderTarget(0, back), kOk);
    // Black appears nowhere in the drawn picture, so any pixel the quad misses fails the
    // comparison below.
    d->Clear(kClearTarget, 0xFF000000, 1, 0);
    PointSampling(d);
    d->SetTexture(0, texture);
    ASSERT_EQ(FullScreen(d, 8, 8), kOk);
    // The texture is taken off its slot before the releases, so the live count at the end is not
    // tied to a binding.
    d->SetTexture(0, nullptr);
    EXPECT_EQ(gl.Read(), drawn);
    // Locks of a drawn texture are refused: its texels live in GL only.
    LockedRect rect;
    EXPECT_EQ(texture->LockRect(0, &rect, 0), kInvalidCall);
    EXPECT_EQ(level->LockRect(&rect, 0), kInvalidCall);

    back->Release();
    level->Release();
    texture->Release();
    // The device is still open here, so a count of zero also means that its own back buffer is not
    // included.
    EXPECT_EQ(d->LiveCount(Pool::Default), 0u);
}

// Turning a picture upside down also reverses the winding of its triangles. A device that flips
// some targets but not others must adjust its cull mode to match, so each case runs on the back
// buffer, a plain target and a texture level.
TEST(GlSurfaces, CullModesNameTheSameWindingOnTargetsAsOnTheWindow) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 8, 8);
    GlDevice* d = gl.device;
    Layout layout(d, kVertexLayout);
    d->SetRenderState(kRsZEnable, 0);
    ISurface* back = nullptr;
    ASSERT_EQ(d->GetBackBuffer(&back), kOk);
    ISurface* target = MakeTarget(d, 8, 8);
    ITexture* texture = nullptr;
    ASSERT_EQ(d->CreateTexture(8, 8, 1, kUsageRenderTarget, Format::X8R8G8B8, Pool::Default, &texture), kOk);
    ISurface* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), kOk);
    for (ISurface* surface : {back, target, level}) {
        ASSERT_EQ(d->SetRenderTarget(0, surface), kOk);
        for (const CullCase& c : kCullCases) {
            d->Clear(kClearTarget, 0xFF000000, 1, 0);
            d->SetRenderState(kRsCullMode, c.cull);
            ASSERT_EQ(d->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, c.tri, sizeof(Vertex)), kOk);
            // Alpha is masked off because the texture is X8R8G8B8, whose top byte carries no
            // alpha. Index 9 is pixel (1, 1): white if the triangle was kept, the black of the
            // clear if it was culled.
            EXPECT_EQ(ReadTarget(d, surface)[1 * 8 + 1] & 0xFFFFFF, c.drawn ? 0xFFFFFFu : 0u)
                << "target "
                << (surface == back     ? "back"
                    : surface == target ? "surface"
                                        : "texture")
                << " cull " << c.cull << (c.tri == kClockwise ? " cw" : " ccw");
        }
    }
    // The back buffer is bound again first, so neither the texture level nor the target is the
    // current output when released.
    ASSERT_EQ(d->SetRenderTarget(0, back), kOk);
    level->Release();
    texture->Release();
    target->Release();
    back->Release();
}

TEST(GlSurfaces, ViewportsClipDrawsAndClearsFromTheTopLeft) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 8, 8);
    GlDevice* d = gl.device;
    Layout layout(d, kVertexLayout);
    d->SetRenderState(kRsZEnable, 0);
    // The height differs from the window's 8, so a top-to-bottom conversion that used the wrong
    // surface's height would put the rectangles on the wrong rows.
    ISurface* target = MakeTarget(d, 8, 6);
    ASSERT_EQ(d->SetRenderTarget(0, target), kOk);
    // Binding a target sets the viewport to its whole area; no viewport has been set by hand yet.
    const Viewport whole = d->CurrentViewport();
    EXPECT_EQ(whole.width, 8u);
    EXPECT_EQ(whole.height, 6u);
    d->Clear(kClearTarget, 0xFF000000, 1, 0);

    // A full-screen quad fills the viewport and nothing else; a clear too.
    ASSERT_EQ(d->SetViewport(Viewport{1, 0, 4, 2, 0, 1}), kOk);
    ASSERT_EQ(FullScreen(d, 4, 2, 0xFFFFFFFF), kOk);
    // This rectangle covers columns 5 to 7 and rows 4 to 5, ending exactly at the bottom-right
    // corner. It shows that a viewport may touch the edge: 5 + 3 = 8 and 4 + 2 = 6.
    ASSERT_EQ(d->SetViewport(Viewport{5, 4, 3, 2, 0, 1}), kOk);
    ASSERT_EQ(d->Clear(kClearTarget, 0xFF00FF00, 1, 0), kOk);
    const std::vector<uint32_t> px = ReadTarget(d, target);
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            // The two rectangles do not overlap, so the order of these tests does not matter. All
            // other pixels must keep the black of the first clear, which ran with the whole-target
            // viewport.
            const uint32_t want = (x >= 1 && x < 5 && y < 2) ? 0xFFFFFFFFu
                                  : (x >= 5 && y >= 4)       ? 0xFF00FF00u
                                                             : 0xFF000000u;
            EXPECT_EQ(px[y * 8 + x], want) << x << "," << y;
        }

    // Viewports past the target are refused and change nothing; a new
    // target takes its whole area.
    const Viewport bad[] = {{0, 0, 9, 6, 0, 1},
                            {4, 5, 4, 2, 0, 1},
                            {0, 0, 8, 6, 0.5f, 0.25f},
                            {0, 0, 8, 6, 0, 2},
                            {0xFFFFFFFFu, 0, 2, 2, 0, 1}};
    // In turn: 9 columns on a width of 8, rows ending at 5 + 2 = 7 on a height of 6, a minimum
    // depth above the maximum, a maximum depth above 1, and an x that wraps to 1 if 2 is added in
    // 32 bits. The last one would pass a bounds check that let the sum overflow.
    for (const Viewport& v : bad)
        EXPECT_EQ(d->SetViewport(v), kInvalidCall) << v.x << " " << v.y << " " << v.width << " " << v.height;
    // 5 is the x of the last accepted viewport, so none of the refused ones was stored.
    EXPECT_EQ(d->CurrentViewport().x, 5u);
    ISurface* back = nullptr;
    ASSERT_EQ(d->GetBackBuffer(&back), kOk);
    ASSERT_EQ(d->SetRenderTarget(0, back), kOk);
    EXPECT_EQ(d->CurrentViewport().width, 8u);
    EXPECT_EQ(d->CurrentViewport().height, 8u);
    back->Release();
    target->Release();
}

TEST(GlSurfaces, StretchRectCopiesAndScalesWholeSurfaces) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 8, 8);
    GlDevice* d = gl.device;
    ISurface* source = MakeTarget(d, 4, 4);
    ASSERT_EQ(d->SetRenderTarget(0, source), kOk);
    ClearQuadrants(d, 4, 4);
    ISurface* back = nullptr;
    ASSERT_EQ(d->GetBackBuffer(&back), kOk);
    ASSERT_EQ(d->SetRenderTarget(0, back), kOk);

    // Point filtering copies texels exactly, up and down, into targets,
    // texture levels and the back buffer, X8 and A8 alike.
    ISurface* small = MakeTarget(d, 2, 2, Format::X8R8G8B8);
    ITexture* texture = nullptr;
    ASSERT_EQ(d->CreateTexture(8, 8, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default, &texture), kOk);
    ISurface* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), kOk);
    // The 4 by 4 source shrinks to 2 by 2 and grows to 8 by 8. Each quadrant is one flat colour,
    // so whichever texel point sampling picks within a block, the result is exact. The comparison
    // includes alpha: the bottom-right 0x80 is expected even in the X8 target.
    for (ISurface* to : {small, level, back}) {
        for (TextureFilter filter : {TextureFilter::None, TextureFilter::Point}) {
            ASSERT_EQ(d->StretchRect(source, to, filter), kOk);
            LevelDesc desc;
            to->GetDesc(&desc);
            // The back buffer is read through the window helper, the other surfaces through a
            // system-memory copy.
            const std::vector<uint32_t> px = to == back ? gl.Read() : ReadTarget(d, to);
            for (uint32_t y = 0; y < desc.height; ++y)
                for (uint32_t x = 0; x < desc.width; ++x)
                    ASSERT_EQ(px[y * desc.width + x], QuadrantAt(x, y, desc.width, desc.height))
                        << desc.width << "x" << desc.height << " at " << x << "," << y;
        }
    }
    // A multisampled request the driver cannot serve is refused (the
    // multisampled copies are shown where one can, below).
    uint32_t levels = 0;
    if (gl.system->CheckDeviceMultiSampleType(0, DeviceType::Hal, Format::A8R8G8B8, true,
                                              MultiSampleType::NonMaskable, &levels) != kOk) {
        ISurface* multi = nullptr;
        EXPECT_EQ(
            d->CreateRenderTarget(4, 4, Format::A8R8G8B8, MultiSampleType::NonMaskable, 0, false, &multi),
            kInvalidCall);
        EXPECT_EQ(multi, nullptr);
    }

    // Linear filtering blends across the quadrant edge.
    ASSERT_EQ(d->StretchRect(source, level, TextureFilter::Linear), kOk);
    // Column 4 is the first one right of the middle. Its centre maps to (4 + 0.5) * 4 / 8 = 2.25
    // in the source, between the red texel centre at 1.5 and the green one at 2.5, so the result
    // is a mix of both.
    const uint32_t edge = ReadTarget(d, level)[0 * 8 + 4];
    EXPECT_NE(edge, kQuadrants[0]);
    EXPECT_NE(edge, kQuadrants[1]);
    // The corner pixel lies beyond the first texel's centre, with no neighbour to blend with, so
    // it stays pure red.
    EXPECT_EQ(ReadTarget(d, level)[0], kQuadrants[0]);

    // Copies GL cannot make as asked are refused.
    ISurface* floats = MakeTarget(d, 4, 4, Format::R32F);
    ISurface* memory = nullptr;
    ASSERT_EQ(d->CreateOffscreenPlainSurface(4, 4, Format::A8R8G8B8, Pool::SystemMem, &memory), kOk);
    ISurface* depth = nullptr;
    ASSERT_EQ(d->CreateDepthStencilSurface(4, 4, Format::D24S8, MultiSampleType::None, 0, false, &depth),
              kOk);
    // The refused pairs are: colour into float, into system memory, out of system memory, colour
    // into depth, a surface onto itself, and a null source.
    EXPECT_EQ(d->StretchRect(source, floats, TextureFilter::Point), kInvalidCall);
    EXPECT_EQ(d->StretchRect(source, memory, TextureFilter::Point), kInvalidCall);
    EXPECT_EQ(d->StretchRect(memory, source, TextureFilter::Point), kInvalidCall);
    EXPECT_EQ(d->StretchRect(source, depth, TextureFilter::Point), kInvalidCall);
    EXPECT_EQ(d->StretchRect(source, source, TextureFilter::Point), kInvalidCall);
    EXPECT_EQ(d->StretchRect(nullptr, source, TextureFilter::Point), kInvalidCall);

    for (ISurface* s : {depth, memory, floats, level, small, back, source})
        s->Release();
    texture->Release();
    EXPECT_EQ(d->LiveCount(Pool::Default), 0u);
}

TEST(GlSurfaces, ReadBackOfAClearedTargetIsExactAndBadCopiesAreRefused) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 8, 8);
    GlDevice* d = gl.device;
    // Width and height differ and are both odd, so a mix-up of the two, or a wrong row length,
    // would disturb the result. The clear colour has four different bytes, which exposes swapped
    // channels too.
    ISurface* target = MakeTarget(d, 5, 3);
    ASSERT_EQ(d->SetRenderTarget(0, target), kOk);
    ASSERT_EQ(d->Clear(kClearTarget, 0x80102030, 1, 0), kOk);
    for (uint32_t p : ReadTarget(d, target))
        ASSERT_EQ(p, 0x80102030u);
    // A cleared float target reads back its red channel.
    ISurface* floats = MakeTarget(d, 2, 2, Format::R32F);
    ASSERT_EQ(d->SetRenderTarget(0, floats), kOk);
    // Red 0xFF stands for full intensity, which an R32F target stores as 1.0.
    ASSERT_EQ(d->Clear(kClearTarget, 0xFFFF0000, 1, 0), kOk);
    ISurface* floatCopy = nullptr;
    ASSERT_EQ(d->CreateOffscreenPlainSurface(2, 2, Format::R32F, Pool::SystemMem, &floatCopy), kOk);
    ASSERT_EQ(d->GetRenderTargetData(floats, floatCopy), kOk);
    LockedRect rect;
    ASSERT_EQ(floatCopy->LockRect(&rect, 0), kOk);
    float texel = 0;
    std::memcpy(&texel, rect.bits, 4);
    EXPECT_EQ(texel, 1.0f);

    // The destination must be unlocked system memory of the target's size
    // and format; anything else is refused and the memory keeps its bytes.
    std::memset(rect.bits, 0x5A, 4);
    EXPECT_EQ(d->GetRenderTargetData(floats, floatCopy), kInvalidCall); // still locked
    floatCopy->UnlockRect();
    ISurface* wrongSize = nullptr;
    ISurface* wrongPool = nullptr;
    ASSERT_EQ(d->CreateOffscreenPlainSurface(5, 4, Format::A8R8G8B8, Pool::SystemMem, &wrongSize), kOk);
    ASSERT_EQ(d->CreateOffscreenPlainSurface(5, 3, Format::A8R8G8B8, Pool::Scratch, &wrongPool), kOk);
    // Each call breaks one rule or more: height 4 instead of 3, the scratch pool, a 2 by 2 float
    // surface for a 5 by 3 colour target, and last the two roles swapped.
    EXPECT_EQ(d->GetRenderTargetData(target, wrongSize), kInvalidCall);
    EXPECT_EQ(d->GetRenderTargetData(target, wrongPool), kInvalidCall);
    EXPECT_EQ(d->GetRenderTargetData(target, floatCopy), kInvalidCall);
    EXPECT_EQ(d->GetRenderTargetData(wrongSize, target), kInvalidCall);
    ASSERT_EQ(floatCopy->LockRect(&rect, 0), kOk);
    EXPECT_EQ(static_cast<uint8_t*>(rect.bits)[0], 0x5A);
    floatCopy->UnlockRect();
    // Render targets cannot be locked.
    EXPECT_EQ(target->LockRect(&rect, 0), kInvalidCall);

    // A released bound target leaves drawing on the back buffer.
    target->Release();
    // This is the target still bound at index 0, so its release is the case under test; the other
    // one was already unbound.
    floats->Release();
    ASSERT_EQ(d->Clear(kClearTarget, 0xFF112233, 1, 0), kOk);
    // The released target was only 2 by 2. Finding the colour at the far corner shows that both
    // the output and the viewport went back to the full 8 by 8 window.
    EXPECT_EQ(gl.Pixel(7, 7), 0xFF112233u);
    for (ISurface* s : {floatCopy, wrongSize, wrongPool})
        s->Release();
}

TEST(GlSurfaces, DepthSurfacesFollowTheTargetAndRefusalsLeaveTheOutputAlone) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 8, 8);
    GlDevice* d = gl.device;
    Layout layout(d, kVertexLayout);
    ISurface* target = MakeTarget(d, 4, 4);
    ISurface* depth = nullptr;
    ASSERT_EQ(d->CreateDepthStencilSurface(4, 4, Format::D16, MultiSampleType::None, 0, true, &depth), kOk);
    ASSERT_EQ(d->SetRenderTarget(0, target), kOk);

    // Without a depth surface a depth clear is refused; with one, a far
    // quad behind a near one is hidden.
    ASSERT_EQ(d->SetDepthStencilSurface(nullptr), kOk);
    EXPECT_EQ(d->Clear(kClearZBuffer, 0, 1, 0), kInvalidCall);
    ASSERT_EQ(d->SetDepthStencilSurface(depth), kOk);
    EXPECT_EQ(d->Clear(kClearStencil, 0, 1, 0), kInvalidCall); // D16 has no stencil
    ASSERT_EQ(d->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1, 0), kOk);
    d->SetRenderState(kRsZEnable, 1);
    // Both quads cover the whole target. The near one at 0.25 is drawn first, so only the depth
    // test can stop the later one at 0.75 from replacing it.
    ASSERT_EQ(FullScreen(d, 4, 4, 0xFFFF0000, 0.25f), kOk);
    ASSERT_EQ(FullScreen(d, 4, 4, 0xFF00FF00, 0.75f), kOk);
    EXPECT_EQ(ReadTarget(d, target)[5], 0xFFFF0000u);

    // Back on the device's own surfaces; holding them blocks a reset.
    ISurface* back = nullptr;
    ISurface* autoDepth = nullptr;
    ASSERT_EQ(d->GetBackBuffer(&back), kOk);
    ASSERT_EQ(d->GetDepthStencilSurface(&autoDepth), kOk);
    ASSERT_EQ(d->SetRenderTarget(0, back), kOk);
    ASSERT_EQ(d->SetDepthStencilSurface(autoDepth), kOk);
    ASSERT_EQ(d->Clear(kClearTarget | kClearZBuffer | kClearStencil, 0xFF000000, 1, 0), kOk);
    // Four bindings that must fail: a depth surface as colour output, a colour target at index 1,
    // no colour output at index 0, and a colour target as depth.
    EXPECT_EQ(d->SetRenderTarget(0, depth), kInvalidCall);
    EXPECT_EQ(d->SetRenderTarget(1, target), kInvalidCall);
    EXPECT_EQ(d->SetRenderTarget(0, nullptr), kInvalidCall);
    EXPECT_EQ(d->SetDepthStencilSurface(target), kInvalidCall);
    // These two go before the reset is tried, so that only the references to back and autoDepth
    // are left to block it.
    target->Release();
    depth->Release();
    PresentParameters params;
    params.windowed = true;
    params.backBufferWidth = params.backBufferHeight = 8;
    params.enableAutoDepthStencil = 1;
    params.autoDepthStencilFormat = Format::D24S8;
    EXPECT_EQ(d->Reset(&params), kInvalidCall);
    back->Release();
    autoDepth->Release();
    // The parameters are the same as in the refused call. Only the two releases lie between, so
    // the held references were the cause.
    EXPECT_EQ(d->Reset(&params), kOk);

    // Sizes past GL's limits and formats that are no target: refused, the
    // output as it was.
    Caps caps;
    d->GetDeviceCaps(&caps);
    // An address that is never dereferenced. Comparing with it afterwards shows that a refused
    // creation wrote nothing, not even null, to its output.
    auto* sentinel = reinterpret_cast<ISurface*>(uintptr_t(0x1234));
    ISurface* s = sentinel;
    // The smallest size beyond the reported limit, so the check is tested right at its edge.
    const uint32_t big = caps.maxTextureWidth + 1;
    EXPECT_EQ(d->CreateRenderTarget(big, 4, Format::A8R8G8B8, MultiSampleType::None, 0, false, &s),
              kInvalidCall);
    EXPECT_EQ(d->CreateRenderTarget(4, 0, Format::A8R8G8B8, MultiSampleType::None, 0, false, &s),
              kInvalidCall);
    EXPECT_EQ(d->CreateRenderTarget(4, 4, Format::Dxt1, MultiSampleType::None, 0, false, &s), kInvalidCall);
    EXPECT_EQ(d->CreateRenderTarget(4, 4, Format::D24S8, MultiSampleType::None, 0, false, &s), kInvalidCall);
    EXPECT_EQ(d->CreateDepthStencilSurface(4, big, Format::D24S8, MultiSampleType::None, 0, false, &s),
              kInvalidCall);
    EXPECT_EQ(d->CreateDepthStencilSurface(4, 4, Format::A8R8G8B8, MultiSampleType::None, 0, false, &s),
              kInvalidCall);
    EXPECT_EQ(d->CreateOffscreenPlainSurface(big, 4, Format::A8R8G8B8, Pool::SystemMem, &s), kInvalidCall);
    EXPECT_EQ(d->CreateOffscreenPlainSurface(4, 4, Format::Dxt5, Pool::SystemMem, &s), kInvalidCall);
    EXPECT_EQ(d->CreateOffscreenPlainSurface(4, 4, Format::A8R8G8B8, Pool::Managed, &s), kInvalidCall);
    EXPECT_EQ(s, sentinel);
    ITexture* t = nullptr;
    // A render-target texture is refused in the managed pool, and below in a block-compressed
    // format even in the default pool.
    EXPECT_EQ(d->CreateTexture(4, 4, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Managed, &t),
              kInvalidCall);
    EXPECT_EQ(d->CreateTexture(4, 4, 1, kUsageRenderTarget, Format::Dxt1, Pool::Default, &t), kInvalidCall);
    EXPECT_EQ(t, nullptr);

    EXPECT_STREQ(d->VertexShaderProfile(), "vs_3_0");
    EXPECT_STREQ(d->PixelShaderProfile(), "ps_3_0");
}

TEST(GlSurfaces, ALockableTargetReadsBackOnLockAndTakesTheBytesOnUnlock) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 8, 8);
    GlDevice* d = gl.device;
    ISurface* back = nullptr;
    ASSERT_EQ(d->GetBackBuffer(&back), kOk);
    ISurface* target = nullptr;
    // The true before the output pointer asks for a lockable target; MakeTarget passes false
    // there.
    ASSERT_EQ(d->CreateRenderTarget(4, 4, Format::A8R8G8B8, MultiSampleType::None, 0, true, &target), kOk);
    ASSERT_EQ(d->SetRenderTarget(0, target), kOk);
    ClearQuadrants(d, 4, 4);

    // The lock shows what GL drew, top row first; what is written reaches
    // the target at unlock, while it stays bound.
    LockedRect rect;
    ASSERT_EQ(target->LockRect(&rect, 0), kOk);
    // A second lock while the first is held is refused. It is given the same rect, which the texel
    // reads below still depend on, so the refusal has to leave its contents alone.
    EXPECT_EQ(target->LockRect(&rect, 0), kInvalidCall);
    // Captures rect by reference, so it follows each later LockRect. The reference it returns
    // points into locked memory and may be used only until the matching unlock.
    auto texel = [&](uint32_t x, uint32_t y) -> uint32_t& {
        return *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(rect.bits) + y * rect.pitch + x * 4);
    };
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            ASSERT_EQ(texel(x, y), QuadrantAt(x, y, 4, 4)) << x << "," << y;
    // Opposite corners get different values, one with alpha 0xFF and one with 0x00. An upload that
    // turned the rows round or forced alpha to full would be caught.
    texel(0, 0) = 0xFF123456;
    texel(3, 3) = 0x00ABCDEF;
    ASSERT_EQ(target->UnlockRect(), kOk);
    EXPECT_EQ(target->UnlockRect(), kInvalidCall);
    std::vector<uint32_t> px = ReadTarget(d, target);
    ASSERT_EQ(px.size(), 16u);
    EXPECT_EQ(px[0], 0xFF123456u);
    EXPECT_EQ(px[15], 0x00ABCDEFu);
    // Index 5 is texel (1, 1), which was not written. It must come through the lock and upload
    // with its old colour.
    EXPECT_EQ(px[5], QuadrantAt(1, 1, 4, 4));

    // A read-only lock sends nothing back; drawing after a lock still lands.
    ASSERT_EQ(target->LockRect(&rect, kLockReadOnly), kOk);
    EXPECT_EQ(texel(0, 0), 0xFF123456u);
    // Written under a read-only lock, so the change must be dropped: the read-back below still
    // expects the quadrant's red.
    texel(1, 1) = 0xFF000000;
    ASSERT_EQ(target->UnlockRect(), kOk);
    EXPECT_EQ(ReadTarget(d, target)[5], QuadrantAt(1, 1, 4, 4));
    // ClearQuadrants left the viewport on the bottom-right quarter and nothing has moved it since.
    // This clear therefore covers columns and rows 2 to 3 only, and texel (2, 3), checked below,
    // lies inside that area.
    ASSERT_EQ(d->Clear(kClearTarget, 0xFF445566, 1, 0), kOk);
    ASSERT_EQ(target->LockRect(&rect, kLockReadOnly), kOk);
    EXPECT_EQ(texel(2, 3), 0xFF445566u);
    target->UnlockRect();

    // Floating-point targets lock as floats.
    ISurface* floats = nullptr;
    ASSERT_EQ(d->CreateRenderTarget(2, 2, Format::R32F, MultiSampleType::None, 0, true, &floats), kOk);
    ASSERT_EQ(floats->LockRect(&rect, 0), kOk);
    // A negative value and one far above 1 would be lost if the data passed through a format
    // limited to 0 to 1. All four values are exact in 32-bit floats, so plain equality is enough.
    const float values[4] = {0.25f, -3.5f, 1e6f, 0.0f};
    // Spreads the four values over a 2 by 2 surface: i / 2 is the row and i % 2 the column, so i =
    // 3 lands in row 1 at byte offset 4.
    for (uint32_t i = 0; i < 4; ++i)
        std::memcpy(static_cast<uint8_t*>(rect.bits) + (i / 2) * rect.pitch + (i % 2) * 4, &values[i], 4);
    ASSERT_EQ(floats->UnlockRect(), kOk);
    ASSERT_EQ(floats->LockRect(&rect, kLockReadOnly), kOk);
    for (uint32_t i = 0; i < 4; ++i) {
        float f = 0;
        std::memcpy(&f, static_cast<uint8_t*>(rect.bits) + (i / 2) * rect.pitch + (i % 2) * 4, 4);
        EXPECT_EQ(f, values[i]) << i;
    }
    floats->UnlockRect();

    // A target made without the lockable flag, and a multisampled lockable
    // one, are refused.
    ISurface* plain = MakeTarget(d, 4, 4);
    EXPECT_EQ(plain->LockRect(&rect, 0), kInvalidCall);
    ISurface* multi = nullptr;
    // Expected on every driver: one without multisampling refuses the sample type, and one with it
    // refuses the lockable flag.
    EXPECT_EQ(d->CreateRenderTarget(4, 4, Format::A8R8G8B8, MultiSampleType::NonMaskable, 0, true, &multi),
              kInvalidCall);
    EXPECT_EQ(multi, nullptr);
    ASSERT_EQ(d->SetRenderTarget(0, back), kOk);
    plain->Release();
    floats->Release();
    target->Release();
    back->Release();
}

// Whether a 0xAARRGGBB pixel's red lies strictly between none and full.
bool PartlyRed(uint32_t argb) {
    const uint32_t r = argb >> 16 & 0xFF;
    // The margin of 8 at either end keeps slight rounding of pure black or pure red from counting
    // as a blend. A half-covered edge pixel has red near 128 and passes.
    return r > 8 && r < 247;
}

// Runs on a driver that multisamples (the test registration picks one);
// elsewhere every multisampled request is refused.
TEST(GlMultisample, TargetsDepthAndBackBufferResolveThroughCopies) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 8, 8);
    GlDevice* d = gl.device;
    uint32_t levels = 0;
    const Result offered = gl.system->CheckDeviceMultiSampleType(0, DeviceType::Hal, Format::A8R8G8B8, true,
                                                                 MultiSampleType::NonMaskable, &levels);
    // A system with no device yet asks a hidden window's context and gets
    // the same answer.
    {
        // Reference counted, so it is ended with Release rather than delete.
        auto* fresh = new GlSystem;
        uint32_t freshLevels = 0;
        EXPECT_EQ(fresh->CheckDeviceMultiSampleType(0, DeviceType::Hal, Format::A8R8G8B8, true,
                                                    MultiSampleType::NonMaskable, &freshLevels),
                  offered);
        EXPECT_EQ(freshLevels, levels);
        // Without multisampling there is always exactly one quality level, while a compressed
        // format cannot be multisampled at all.
        uint32_t none = 0;
        EXPECT_EQ(fresh->CheckDeviceMultiSampleType(0, DeviceType::Hal, Format::A8R8G8B8, true,
                                                    MultiSampleType::None, &none),
                  kOk);
        EXPECT_EQ(none, 1u);
        EXPECT_EQ(fresh->CheckDeviceMultiSampleType(0, DeviceType::Hal, Format::Dxt1, true,
                                                    MultiSampleType::NonMaskable, &none),
                  kNotAvailable);
        fresh->Release();
    }
    // Where the driver offers nothing, the query answers kNotAvailable, but creating a surface or
    // resetting with that type answers kInvalidCall.
    if (offered != kOk) {
        EXPECT_EQ(offered, kNotAvailable);
        ISurface* s = nullptr;
        EXPECT_EQ(d->CreateRenderTarget(8, 8, Format::A8R8G8B8, MultiSampleType::NonMaskable, 0, false, &s),
                  kInvalidCall);
        EXPECT_EQ(
            d->CreateDepthStencilSurface(8, 8, Format::D24S8, MultiSampleType::NonMaskable, 0, false, &s),
            kInvalidCall);
        PresentParameters pp;
        pp.backBufferWidth = pp.backBufferHeight = 8;
        pp.windowed = 1;
        pp.multiSampleType = MultiSampleType::NonMaskable;
        EXPECT_EQ(d->Reset(&pp), kInvalidCall);
        // Setting this variable to any non-empty text turns missing multisampling into a failure.
        // Otherwise a run meant to cover the rest of the test would pass quietly through the early
        // return.
        const char* expected = std::getenv("TM_EXPECT_MULTISAMPLE");
        EXPECT_TRUE(expected == nullptr || expected[0] == '\0')
            << d->RendererName() << " offers no multisampling";
        return;
    }
    ASSERT_GE(levels, 1u);
    uint32_t depthLevels = 0;
    EXPECT_EQ(gl.system->CheckDeviceMultiSampleType(0, DeviceType::Hal, Format::D24S8, true,
                                                    MultiSampleType::NonMaskable, &depthLevels),
              kOk);
    // Colour and depth must offer the same number of levels, so that a quality valid for one is
    // valid for the other when they are paired.
    EXPECT_EQ(depthLevels, levels);
    Layout layout(d, kVertexLayout);
    ISurface* back = nullptr;
    ASSERT_EQ(d->GetBackBuffer(&back), kOk);
    ISurface* autoDepth = nullptr;
    ASSERT_EQ(d->GetDepthStencilSurface(&autoDepth), kOk);
    ISurface* s = nullptr;
    // Levels is a count, so valid qualities run from 0 to levels - 1. Passing the count itself is
    // one too many.
    EXPECT_EQ(d->CreateRenderTarget(8, 8, Format::A8R8G8B8, MultiSampleType::NonMaskable, levels, false, &s),
              kInvalidCall);

    ISurface* multi = nullptr;
    ASSERT_EQ(d->CreateRenderTarget(8, 8, Format::A8R8G8B8, MultiSampleType::NonMaskable, 0, false, &multi),
              kOk);
    ISurface* multiDepth = nullptr;
    ASSERT_EQ(d->CreateDepthStencilSurface(8, 8, Format::D24S8, MultiSampleType::NonMaskable, 0, false,
                                           &multiDepth),
              kOk);
    ISurface* single = MakeTarget(d, 8, 8);
    ISurface* small = MakeTarget(d, 4, 4);
    Vertex tri[3];
    // Works on a copy, so the shared triangle keeps its colours. Red on black lets PartlyRed pick
    // out the blended edge pixels.
    std::memcpy(tri, kClockwise, sizeof tri);
    for (Vertex& v : tri)
        v.colour = 0xFFFF0000;

    // With its own depth surface and with the device's single-sampled one
    // (drawn against a matching depth buffer of the device's), the target
    // takes a depth-tested draw; the copy resolves it, its slanted edge
    // blended, the rest exact.
    for (ISurface* depth : {multiDepth, autoDepth}) {
        ASSERT_EQ(d->SetRenderTarget(0, multi), kOk);
        ASSERT_EQ(d->SetDepthStencilSurface(depth), kOk);
        d->SetRenderState(kRsZEnable, 1);
        d->SetRenderState(kRsZFunc, 4); // less-equal
        ASSERT_EQ(d->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1, 0), kOk);
        ASSERT_EQ(d->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, tri, sizeof(Vertex)), kOk);
        ASSERT_EQ(d->StretchRect(multi, single, TextureFilter::None), kOk);
        const std::vector<uint32_t> px = ReadTarget(d, single);
        ASSERT_EQ(px.size(), 64u);
        EXPECT_EQ(px[1 * 8 + 1], 0xFFFF0000u) << (depth == autoDepth ? "device depth" : "own depth");
        EXPECT_EQ(px[6 * 8 + 6], 0xFF000000u);
        EXPECT_TRUE(std::any_of(px.begin(), px.end(), PartlyRed)) << "no blended edge";
        // Read-back and a scaled copy resolve first too.
        EXPECT_EQ(ReadTarget(d, multi), px);
        // GL cannot resolve and scale a multisampled buffer in a single blit, so this copy needs a
        // resolved picture in between. The corners of the 4 by 4 result come from areas well
        // inside and well outside the triangle.
        ASSERT_EQ(d->StretchRect(multi, small, TextureFilter::Point), kOk);
        const std::vector<uint32_t> quarter = ReadTarget(d, small);
        EXPECT_EQ(quarter[0], 0xFFFF0000u);
        EXPECT_EQ(quarter[15], 0xFF000000u);
    }
    // Nothing is copied into a multisampled buffer, nor out of a
    // multisampled depth surface.
    EXPECT_EQ(d->StretchRect(single, multi, TextureFilter::None), kInvalidCall);
    ISurface* otherDepth = nullptr;
    // Same size and format as the source, so the sample count is the only difference that can
    // cause the refusal.
    ASSERT_EQ(d->CreateDepthStencilSurface(8, 8, Format::D24S8, MultiSampleType::None, 0, false, &otherDepth),
              kOk);
    EXPECT_EQ(d->StretchRect(multiDepth, otherDepth, TextureFilter::None), kInvalidCall);

    // Everything is unbound and released here, including back and autoDepth, because the resets
    // below are refused while such references are held.
    ASSERT_EQ(d->SetRenderTarget(0, back), kOk);
    ASSERT_EQ(d->SetDepthStencilSurface(autoDepth), kOk);
    for (ISurface* surface : {multi, multiDepth, single, small, otherDepth, back, autoDepth})
        surface->Release();

    // A multisampled back buffer (and its depth) through Reset: the picture
    // read back and presented is the resolved one.
    PresentParameters pp;
    pp.backBufferWidth = pp.backBufferHeight = 8;
    pp.windowed = 1;
    pp.enableAutoDepthStencil = 1;
    pp.multiSampleType = MultiSampleType::NonMaskable;
    pp.multiSampleQuality = levels;
    EXPECT_EQ(d->Reset(&pp), kInvalidCall);
    // The highest valid quality. That it succeeds also shows that the refused reset just before
    // left the device usable.
    pp.multiSampleQuality = levels - 1;
    ASSERT_EQ(d->Reset(&pp), kOk);
    // The declaration is bound again because the draw needs one and device state is not relied on
    // to last through a reset.
    d->SetVertexDeclaration(layout.declaration);
    ASSERT_EQ(d->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1, 0), kOk);
    ASSERT_EQ(d->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, tri, sizeof(Vertex)), kOk);
    const std::vector<uint32_t> px = gl.Read();
    ASSERT_EQ(px.size(), 64u);
    EXPECT_EQ(px[1 * 8 + 1], 0xFFFF0000u);
    EXPECT_EQ(px[6 * 8 + 6], 0xFF000000u);
    EXPECT_TRUE(std::any_of(px.begin(), px.end(), PartlyRed));
    // Capturing is switched on before Present. The check then compares the number of captured
    // pixels with the reported width times height.
    d->CapturePresents(true);
    ASSERT_EQ(d->Present(), kOk);
    EXPECT_EQ(d->LastPresented().size(), size_t(d->LastPresentedWidth()) * d->LastPresentedHeight());
    pp.multiSampleType = MultiSampleType::None;
    pp.multiSampleQuality = 0;
    // Going back to a single-sampled back buffer shows that the switch works in both directions.
    ASSERT_EQ(d->Reset(&pp), kOk);
}

TEST(GlSurfaces, CubeFacesOfATargetCubeAreDrawnSeparately) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 8, 8);
    GlDevice* d = gl.device;
    ICubeTexture* cube = nullptr;
    ASSERT_EQ(d->CreateCubeTexture(4, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default, &cube), kOk);
    ISurface* faces[6] = {};
    for (uint32_t f = 0; f < 6; ++f) {
        ASSERT_EQ(cube->GetCubeMapSurface(CubeFace(f), 0, &faces[f]), kOk);
        ASSERT_EQ(d->SetRenderTarget(0, faces[f]), kOk);
        // Each face gets its own grey, from 0x101010 for face 0 to 0x606060 for face 5. None is
        // black, so an untouched face cannot be mistaken for a cleared one.
        ASSERT_EQ(d->Clear(kClearTarget, 0xFF000000 | (f + 1) * 0x101010, 1, 0), kOk);
    }
    ISurface* none = nullptr;
    // One past the last face, and below, one past the only mip level the cube was made with.
    EXPECT_EQ(cube->GetCubeMapSurface(CubeFace(6), 0, &none), kInvalidCall);
    EXPECT_EQ(cube->GetCubeMapSurface(CubeFace::PositiveX, 1, &none), kInvalidCall);
    ISurface* back = nullptr;
    ASSERT_EQ(d->GetBackBuffer(&back), kOk);
    ASSERT_EQ(d->SetRenderTarget(0, back), kOk);
    // Reading starts only after all six faces have been cleared. If two faces shared storage, the
    // later clear would have overwritten the earlier one and the comparison would fail.
    for (uint32_t f = 0; f < 6; ++f) {
        EXPECT_EQ(ReadTarget(d, faces[f])[3], 0xFF000000 | (f + 1) * 0x101010) << "face " << f;
        faces[f]->Release();
    }
    back->Release();
    cube->Release();
}

} // namespace
} // namespace platform::gfx::gl::test
