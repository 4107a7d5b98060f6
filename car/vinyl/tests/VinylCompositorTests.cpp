/*
 * Runs the vinyl compositor on small bitmaps and compares pixels, stage order and buffer bounds
 * with values worked out by hand. Many tests describe layers in memory and let VinylRig's Run draw
 * them to the end; others call Setup, bind scratch memory and then drive Step, the distance
 * transform or the blur themselves. Setup comes before the binding, since it fixes the mask and
 * map sizes that the memory has to hold. Masks carry two by two samples per pixel, so mask
 * coordinates are twice the pixel ones. Brush shapes and colour remapping are also tested on their
 * own.
 */
#include "car/vinyl/VinylCompositor.h"
#include "car/vinyl/tests/support/VinylRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

using namespace VinylTest;
using namespace VinylSystem;

constexpr uint32_t kFill = 0xFF2040C0u;
constexpr uint32_t kStrokeColour = 0xFF10E010u;
constexpr uint32_t kShadowColour = 0xFF000080u;

VinylPlacement Identity() {
    VinylPlacement p;
    p.SetIdentity();
    return p;
}

MemoryLayer FilledSquare(float u0, float v0, float u1, float v1) {
    MemoryLayer l;
    l.AddSquare(u0, v0, u1, v1);
    l.hasFill = true;
    l.fill.colour = kFill;
    return l;
}

TEST(VinylCompositor, SetupGivesMasksPaddedTo128BitsAndKeepsTheEffectMapData) {
    VinylCompositor c;
    float cell = 0.0f;
    c.effectMap.data = &cell;
    c.state = 7;
    // A row of w pixels needs 2w sample bits rounded up to 128: 65 pixels make 130 bits, hence 256
    // bits or 8 words, while 1 pixel still takes 4 words.
    for (const auto& [w, words] : {std::pair{64, 4}, std::pair{65, 8}, std::pair{1, 4}}) {
        c.Setup(w, 3);
        EXPECT_EQ(c.maskWidth, 2 * w);
        EXPECT_EQ(c.maskHeight, 6);
        for (const VinylMask* m : {&c.fillMask, &c.outlineMask, &c.strokeMask}) {
            EXPECT_EQ(m->wordsPerRow, words) << w;
            EXPECT_EQ(m->bits, nullptr);
        }
        EXPECT_EQ(c.effectMap.pitch, w);
        EXPECT_EQ(c.state, 0);
    }
    EXPECT_EQ(c.effectMap.data, &cell);
}

TEST(VinylCompositor, StepsRunOneStageWithWorkPerCallThroughEveryLayer) {
    VinylRig rig(16, 16);
    std::vector<MemoryLayer> layers(2);
    layers[0] = FilledSquare(0.25f, 0.25f, 0.75f, 0.75f);
    layers[0].hasStroke = true;
    layers[0].stroke = {kStrokeColour, 0.05f, kStrokeInside};
    layers[1].AddSquare(0.1f, 0.1f, 0.4f, 0.4f);
    layers[1].hasShadow = true;
    layers[1].shadow = {kShadowColour, 0.0f, 0.0f, 0.0f};
    layers[1].hasGradient = true;
    layers[1].gradient = {0.0f, 0, 0xFF000000u, 0xFFFFFFFFu, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    ASSERT_TRUE(rig.Run(layers, Identity())); // binds everything
    VinylCompositor& c = rig.compositor;
    // Rewinds the compositor so that the layers Run left bound can be stepped through by hand.
    c.Setup(16, 16);
    void* memory[4] = {rig.fill.Data(), rig.outline.Data(), rig.stroke.Data(), rig.effect.Data()};
    const uint32_t sizes[4] = {1u << 20, 1u << 20, 1u << 20, 1u << 20};
    ASSERT_TRUE(c.BindScratchMemory(memory, sizes, true));
    std::vector<std::pair<int, int>> after;
    // A budget of 0 ends each call after one stage that did work; the call that returns true is
    // not recorded.
    while (!c.Step(0.0f))
        after.push_back({c.layerIndex, c.state});
    // Layer 0 runs stages 1, 2, 3, 7, 13, 14; layer 1 runs 2 to 6 and 8.
    const std::vector<std::pair<int, int>> expect = {{0, 2}, {0, 3}, {0, 4}, {0, 8}, {0, 14}, {1, 2},
                                                     {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7},  {1, 9}};
    // Layer 0 has no shadow, so stages 4 to 6 are passed over and state 4 is followed by 8. Layer
    // 1 is entered at state 2, not 1, as the first stage runs once for the whole vinyl.
    EXPECT_EQ(after, expect);
    EXPECT_EQ(c.state, VinylCompositor::kFinished);
    EXPECT_TRUE(c.Step(0.0f));
}

TEST(VinylCompositor, FillsTheShapeAndStopsThePixelBoxShortOfTheLastColumnAndRow) {
    VinylRig rig(16, 16);
    std::vector<MemoryLayer> layers = {FilledSquare(0.25f, 0.25f, 0.75f, 0.75f)};
    ASSERT_TRUE(rig.Run(layers, Identity()));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // The square's edges lie at 4 and 12; columns and rows 3, 4, 11 and 12 are left
            // unchecked because an edge pixel may be only partly covered.
            const bool inside = x >= 5 && x <= 10 && y >= 5 && y <= 10;
            const bool outside = x < 3 || x > 12 || y < 3 || y > 12;
            if (inside) {
                EXPECT_EQ(rig.Pixel(x, y), kFill) << x << "," << y;
            }
            if (outside) {
                EXPECT_EQ(rig.Pixel(x, y), 0u) << x << "," << y;
            }
        }

    // A square reaching the right and bottom edges: the box ends at
    // width - 1, so column 15 and row 15 stay empty.
    VinylRig edge(16, 16);
    std::vector<MemoryLayer> touching = {FilledSquare(0.5f, 0.5f, 1.0f, 1.0f)};
    ASSERT_TRUE(edge.Run(touching, Identity()));
    EXPECT_EQ(edge.compositor.pixelBox.x1, 15);
    EXPECT_EQ(edge.compositor.pixelBox.y1, 15);
    EXPECT_EQ(edge.Pixel(14, 14), kFill);
    for (int i = 8; i < 16; ++i) {
        EXPECT_EQ(edge.Pixel(15, i), 0u) << i;
        EXPECT_EQ(edge.Pixel(i, 15), 0u) << i;
    }
    EXPECT_TRUE(edge.GuardsIntact());
}

TEST(VinylCompositor, EvenOddFillClosesOpenPathsAndCancelsOverlaps) {
    VinylRig rig(16, 16);
    MemoryLayer two = FilledSquare(0.125f, 0.125f, 0.625f, 0.625f);
    two.AddSquare(0.375f, 0.375f, 0.875f, 0.875f);
    // One open cubic whose ends are joined by a straight edge.
    MemoryLayer open;
    open.hasFill = true;
    open.fill.colour = kFill;
    // The curve bulges right to u = 0.25 x 0.25 + 0.75 x 0.9 = 0.7375, about column 11.8, and the
    // closing edge runs down column 4, so pixel (7, 8) lies between them.
    for (auto [u, v] : {std::pair{0.25f, 0.25f}, {0.9f, 0.25f}, {0.9f, 0.75f}, {0.25f, 0.75f}})
        open.points.push_back({PointUnits(u), PointUnits(v)});
    open.paths.push_back({0, 1});
    std::vector<MemoryLayer> overlap = {two};
    ASSERT_TRUE(rig.Run(overlap, Identity()));
    // The squares span 2 to 10 and 6 to 14, so pixel (7, 7) lies in both and the even-odd count
    // there is 2.
    EXPECT_EQ(rig.Pixel(4, 4), kFill);   // first square only
    EXPECT_EQ(rig.Pixel(11, 11), kFill); // second square only
    EXPECT_EQ(rig.Pixel(7, 7), 0u);      // both: cancelled
    VinylRig closed(16, 16);
    std::vector<MemoryLayer> single = {open};
    ASSERT_TRUE(closed.Run(single, Identity()));
    EXPECT_EQ(closed.Pixel(7, 8), kFill);
    EXPECT_EQ(closed.Pixel(7, 2), 0u);
}

TEST(VinylCompositor, MirrorCopiesTheVinylOntoTheOtherSide) {
    VinylRig rig(16, 16);
    std::vector<MemoryLayer> layers = {FilledSquare(0.125f, 0.25f, 0.375f, 0.75f)};
    ASSERT_TRUE(rig.Run(layers, Identity(), false, true));
    // The width is even, so columns 0 to 7 pair with 15 to 8 and there is no middle column to
    // blend twice.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(rig.Pixel(x, y), rig.Pixel(15 - x, y)) << x << "," << y;
    // The symmetry above would also hold for an empty bitmap; the square's columns 2 to 5 mirror
    // to 13 to 10, which puts paint here.
    EXPECT_EQ(rig.Pixel(12, 8), kFill);
}

TEST(VinylCompositor, StrokeDiameterDependsOnTheStrokeType) {
    // Identity on 16 x 16: scale = |(16, 16)|; width 0.02 gives a centred
    // diameter of 0.9 (nothing drawn) and an inside diameter of 1.8.
    struct Row {
        int32_t type;
        bool drawn;
    } rows[] = {{kStrokeCentred, false}, {kStrokeInside, true}, {kStrokeOutside, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        VinylRig rig(16, 16);
        std::vector<MemoryLayer> layers(1);
        layers[0].AddSquare(0.25f, 0.25f, 0.75f, 0.75f);
        layers[0].hasStroke = true;
        layers[0].stroke = {kStrokeColour, 0.02f, r.type};
        ASSERT_TRUE(rig.Run(layers, Identity()));
        int stroked = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                stroked += rig.Pixel(x, y) != 0;
        // The layer has no fill, so a non-zero pixel can only come from the stroke. A diameter
        // below 1 gives a brush with no offsets, as the brush test shows for 0.9.
        EXPECT_EQ(stroked > 0, r.drawn);
        EXPECT_EQ(rig.compositor.strokeDiameter >= 1.0f, r.drawn);
    }
}

TEST(VinylCompositor, ShadowWithoutBlurIsHardCoverageMovedAgainstItsOffset) {
    VinylRig rig(16, 16);
    std::vector<MemoryLayer> layers(1);
    layers[0].AddSquare(0.5f, 0.25f, 0.75f, 0.75f);
    layers[0].hasShadow = true;
    layers[0].shadow = {kShadowColour, 0.25f, 0.0f, 0.0f}; // dx = trunc(0.25 x 22.6) = 5
    ASSERT_TRUE(rig.Run(layers, Identity()));
    // The square spans columns 8 to 12; moving it 5 against the offset puts the shadow at 3 to 7,
    // over column 4 but short of column 9. A move the other way would leave column 4 empty.
    EXPECT_EQ(rig.Pixel(4, 8), kShadowColour);
    EXPECT_EQ(rig.Pixel(9, 8), 0u); // the shape itself has no fill
    EXPECT_EQ(rig.Pixel(1, 8), 0u);
}

TEST(VinylCompositor, PlainModeFillsWithoutAntiAliasingUsingTheStrokeRule) {
    struct Row {
        bool stroke;
        int kind; // 1 min, 3 top-left sample
    } rows[] = {{false, 3}, {true, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.stroke);
        VinylRig rig(16, 16);
        // Edges at columns 3.68 and 11.36 and rows 4.96 and 10.56 fall inside pixels, where the
        // two sampling rules can differ.
        std::vector<MemoryLayer> layers = {FilledSquare(0.23f, 0.31f, 0.71f, 0.66f)};
        layers[0].hasStroke = r.stroke;
        layers[0].stroke = {kStrokeColour, 0.05f, kStrokeInside};
        ASSERT_TRUE(rig.Run(layers, Identity(), true));
        // One call with a large budget finishes the whole vinyl.
        EXPECT_EQ(rig.compositor.state, VinylCompositor::kFinished);
        // The expected image is made from the fill mask the run left behind, so the test compares
        // the sampling rule alone and not the rasteriser.
        GuardedWords expect(256);
        BitMap32 reference(expect.Data(), 16, 16, 16);
        Sampler4XAAMinFilter min(&rig.compositor.fillMask);
        Sampler4XAANoFilter none(&rig.compositor.fillMask);
        reference.FillSampled(r.kind == 1 ? static_cast<ISamplerFilter&>(min) : none, rig.plainColour,
                              rig.compositor.pixelBox, false);
        int filled = 0;
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(rig.pixels.Data()[i], expect.Data()[i]) << i;
            filled += expect.Data()[i] != 0;
        }
        // The square's area is about 7.7 x 5.6 = 43 pixels; two equal but nearly empty images
        // would fail here.
        EXPECT_GT(filled, 20);
    }
}

TEST(VinylCompositor, ColourRemapReplacesKeysOnly) {
    VinylCompositor c;
    const uint32_t keys[5] = {1, 2, 3, 4, 5}, colours[5] = {10, 20, 30, 40, 50};
    c.SetColourRemap(keys, colours, 5);
    // A fifth pair is offered but the table holds four, so key 5 is dropped and its colour comes
    // back unchanged.
    EXPECT_EQ(c.remapCount, 4);
    EXPECT_EQ(c.RemapColour(2), 20u);
    EXPECT_EQ(c.RemapColour(5), 5u); // beyond the four entries
    EXPECT_EQ(c.RemapColour(0xFF123456u), 0xFF123456u);

    VinylRig rig(16, 16);
    std::vector<MemoryLayer> layers = {FilledSquare(0.25f, 0.25f, 0.75f, 0.75f)};
    const uint32_t key = kFill, chosen = 0xFF0A0B0Cu;
    layers[0].fill.colour = key;
    rig.compositor.SetColourRemap(&key, &chosen, 1);
    // Run() resets the compositor, so remap through a fresh one by hand.
    ASSERT_TRUE(rig.Run(layers, Identity()));
    EXPECT_EQ(rig.Pixel(8, 8), key);
    rig.compositor.SetColourRemap(&key, &chosen, 1);
    // Only the stage and layer are rewound; what Run bound is used again, and the opaque fill
    // covers the first run's colour.
    rig.compositor.state = 0, rig.compositor.layerIndex = 0;
    while (!rig.compositor.Step(0.0f)) {
    }
    EXPECT_EQ(rig.Pixel(8, 8), chosen);
}

TEST(VinylBrush, DiametersTwoAndThree) {
    struct Row {
        float diameter;
        std::vector<std::pair<int, int>> offsets;
        int minX, maxX;
    } rows[] = {
        {2.0f, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, 0, 1},
        // Corners lie at distance sqrt(2), inside the radius 1.5.
        {3.0f, {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 0}, {0, 1}, {1, -1}, {1, 0}, {1, 1}}, -1, 1},
        {4.0f, {}, -1, 2}, // checked by count below
        {0.9f, {}, 127, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.diameter);
        VinylBrush b(r.diameter);
        std::vector<std::pair<int, int>> got;
        for (int i = 0; i < b.count; ++i)
            got.push_back({b.offsets[i].dx, b.offsets[i].dy});
        // Measured from (0.5, 0.5), the corners lie 1.5 x sqrt(2) = 2.12 away, beyond the radius
        // 2, which leaves 16 - 4 offsets.
        if (r.diameter == 4.0f)
            EXPECT_EQ(b.count, 12); // the 4 x 4 square without its corners
        else
            EXPECT_EQ(got, r.offsets);
        EXPECT_EQ(b.minX, r.minX);
        EXPECT_EQ(b.maxX, r.maxX);
    }
    VinylBrush huge(1e9f); // limited to what byte offsets hold
    EXPECT_LE(huge.maxX, 127);
    EXPECT_GE(huge.minX, -127);
}

TEST(VinylCompositor, DistanceTransformAndBlurOverTheEffectMap) {
    VinylRig rig(16, 16);
    VinylCompositor& c = rig.compositor;
    c.Setup(16, 16);
    void* memory[4] = {rig.fill.Data(), rig.outline.Data(), rig.stroke.Data(), rig.effect.Data()};
    const uint32_t sizes[4] = {1u << 20, 1u << 20, 1u << 20, 1u << 20};
    ASSERT_TRUE(c.BindScratchMemory(memory, sizes, true));
    c.outlineMask.Set(11, 10); // pixel (5, 5)
    c.DistanceTransform({0, 0, 16, 16});
    float* m = reinterpret_cast<float*>(rig.effect.Data());
    // One set sample gives its pixel distance 0, and the others hold the straight-line distance to
    // it: (8, 9) is 3 across and 4 down, so 5, and (0, 0) is sqrt(25 + 25).
    EXPECT_FLOAT_EQ(m[5 * 16 + 5], 0.0f);
    EXPECT_FLOAT_EQ(m[5 * 16 + 8], 3.0f);
    EXPECT_FLOAT_EQ(m[9 * 16 + 8], 5.0f);
    EXPECT_FLOAT_EQ(m[0], std::sqrt(50.0f));

    // A flat map stays flat inside; an impulse spreads evenly both ways.
    for (int i = 0; i < 256; ++i)
        m[i] = 1.0f;
    c.GaussianBlur({0, 0, 16, 16}, 3.0f);
    EXPECT_NEAR(m[8 * 16 + 8], 1.0f, 1e-3f);
    for (int i = 0; i < 256; ++i)
        m[i] = 0.0f;
    // A single 1 among zeros shows how the blur spreads: the centre must stay above its neighbour,
    // and neighbours on opposite sides must match within 0.002.
    m[8 * 16 + 8] = 1.0f;
    c.GaussianBlur({0, 0, 16, 16}, 1.0f);
    EXPECT_GT(m[8 * 16 + 8], m[8 * 16 + 9]);
    EXPECT_NEAR(m[8 * 16 + 7], m[8 * 16 + 9], 2e-3f);
    EXPECT_NEAR(m[7 * 16 + 8], m[9 * 16 + 8], 2e-3f);
    EXPECT_TRUE(rig.GuardsIntact());
}

TEST(VinylCompositor, HostilePlacementsAndShapesStayInsideEveryBuffer) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const VinylPlacement placements[] = {
        {1, 0, 0, 1, 0, 0},       {1e6f, 0, 0, 1e6f, -5e5f, -5e5f},
        {nan, 0, 0, 1, 0, 0},     {inf, inf, inf, inf, 0, 0},
        {-3, 0, 0, -3, 2, 2},     {40, 0, 0, 40, -20, -20},
        {0, 0, 0, 0, 0.5f, 0.5f}, {1, 1, -1, 1, -0.9f, 0.3f},
    };
    // The layer puts together a full square, one with its left and right swapped, points at the
    // 16-bit extremes, and effect values that are huge, negative, infinite or NaN. No pixel is
    // compared; each run has to finish and leave the guards intact.
    MemoryLayer everything = FilledSquare(0.0f, 0.0f, 1.0f, 1.0f);
    everything.AddSquare(0.9f, 0.1f, 0.1f, 0.9f);
    everything.points.push_back({65535, 0});
    everything.points.push_back({0, 65535});
    everything.points.push_back({65535, 65535});
    everything.paths.push_back({0, 7});
    everything.hasStroke = everything.hasShadow = everything.hasInner = everything.hasOffset = true;
    everything.hasGradient = true;
    everything.stroke = {kStrokeColour, 50.0f, kStrokeCentred};
    everything.shadow = {kShadowColour, -3.0f, 7.0f, 40.0f};
    everything.innerBand = {0xFFFFFFFFu, 1, {}, 1e9f, -4.0f};
    everything.offsetBand = {0x80FFFFFFu, 9.0f, -9.0f, nan, 2.0f};
    everything.gradient = {nan, 0, 0xFF000000u, 0xFFFFFFFFu, 1.0f, 1.0f, inf, -inf, 1e9f, -1e9f};
    int i = 0;
    for (const VinylPlacement& p : placements) {
        for (bool plain : {false, true}) {
            SCOPED_TRACE(testing::Message() << "placement " << i << (plain ? " plain" : ""));
            VinylRig rig(10, 6);
            std::vector<MemoryLayer> layers = {everything, everything};
            layers[1].stroke.type = kStrokeOutside;
            layers[1].stroke.width = 0.05f;
            EXPECT_TRUE(rig.Run(layers, p, plain, true));
            EXPECT_TRUE(rig.GuardsIntact());
        }
        ++i;
    }
}

TEST(VinylCompositor, ScratchMemoryMustBeAlignedAndLargeEnough) {
    VinylCompositor c;
    c.Setup(16, 16);
    alignas(16) static uint32_t block[4][1024];
    void* good[4] = {block[0], block[1], block[2], block[3]};
    const uint32_t enough[4] = {4096, 4096, 4096, 4096};
    EXPECT_TRUE(c.BindScratchMemory(good, enough, true));
    // Moved by one word, 4 bytes, the second block loses its 16-byte alignment, and the binding is
    // refused even when no effect map is wanted.
    void* shifted[4] = {block[0], block[1] + 1, block[2], block[3]};
    EXPECT_FALSE(c.BindScratchMemory(shifted, enough, false));
    // The effect map needs 16 x 16 floats, 1,024 bytes, so this last size is one float short.
    const uint32_t small[4] = {4096, 4096, 4096, 16 * 16 * 4 - 4};
    EXPECT_FALSE(c.BindScratchMemory(good, small, true));
    EXPECT_TRUE(c.BindScratchMemory(good, small, false)); // no effect map wanted
    // No scratch textures are loaded here.
    EXPECT_FALSE(c.BindScratchTextures(false));
}

} // namespace
