/*
 * Checks the numbers behind the sun sprite and the lens flare. The sprite tests feed hand-made sun
 * records to one function and compare colour, place, size and turn. The flare tests load a small
 * texture pack and a vault of flare elements, update the elements for a given sun position, and
 * read back either the elements or the quads they queue. Flares and the quad ring are shared
 * state, so loading comes first, then an update, then a draw, and the fixture resets both around
 * each test.
 */
#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "core/Hash.h"
#include "render/frame/QuadRing.h"
#include "render/lighting/LensFlare.h"
#include "render/lighting/Sun.h"
#include "render/resources/Textures.h"
#include "render/tests/LoadedBundle.h"
#include "render/writers/TexturePackWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace render {
namespace {

// The sun sprite ---------------------------------------------------------

SunRecord SunWith(float intensity, float size) {
    SunRecord r{};
    r.type = kSunUsable;
    // With the other layers disabled, only layer 2 counts towards the largest size that the turn
    // is measured against. A test that wants another layer to count has to enable it itself.
    for (SunLayer& l : r.layers)
        l.disabled = 1;
    SunLayer& l = r.layers[2];
    l = SunLayer{};
    l.intensity = intensity;
    l.size = size;
    // The offset is added to the screen position: a sun at (100, 50) is expected at (103, 48).
    l.offset[0] = 3.0f, l.offset[1] = -2.0f;
    l.colour[0] = 0x11, l.colour[1] = 0x22, l.colour[2] = 0x33;
    return r;
}

TEST(SunSprite, AlphaSizeColourAndTurn) {
    const struct {
        float intensity, visibility, blend;
        uint32_t alpha;
    } alphas[] = {
        {1.0f, 1.0f, 0.0f, 255},  // 256 x 1 saturates instead of wrapping to 0
        {0.5f, 1.0f, 0.0f, 128},  // trunc(256 x 0.5)
        {0.5f, 0.5f, 0.0f, 64},   // the visibility scales it
        {1.0f, 1.0f, 0.9f, 51},   // the blend keeps at least 0.2: trunc(51.2)
        {1.0f, 0.0f, 0.0f, 0},    // hidden
        {-0.25f, 0.0f, 0.0f, 64}, // a negative intensity ignores visibility and blend
        {-2.0f, 0.0f, 0.0f, 255}, // ... and saturates too
    };
    for (const auto& c : alphas) {
        SunSprite s;
        ASSERT_TRUE(
            ComputeSunSprite(SunWith(c.intensity, 64.0f), 100, 50, 640, 480, c.visibility, c.blend, s));
        EXPECT_EQ(s.colour >> 24, c.alpha) << c.intensity << " " << c.visibility << " " << c.blend;
        EXPECT_EQ(s.colour & 0xFFFFFFu, 0x332211u) << "bytes 24, 25, 26 are the low, middle and high byte";
    }
    SunSprite s;
    ASSERT_TRUE(ComputeSunSprite(SunWith(1, 64.0f), 100, 50, 640, 480, 1, 0, s));
    EXPECT_FLOAT_EQ(s.centre[0], 103.0f);
    EXPECT_FLOAT_EQ(s.centre[1], 48.0f);
    // Half of the size 64 is scaled from a 1280 x 720 screen to the real one: 32 x 640 / 1280 = 16
    // across and 32 x 480 / 720 = 21.33 down.
    EXPECT_FLOAT_EQ(s.halfExtent[0], 32.0f * 640.0f / 1280.0f);
    EXPECT_FLOAT_EQ(s.halfExtent[1], 32.0f * 480.0f / 720.0f);

    // The turn follows the screen position over the largest shining layer:
    // layer 0 (size 192, shining) counts, layer 1 (not shining) does not.
    SunRecord r = SunWith(1, 64.0f);
    r.layers[2].rotation = 100;
    r.layers[2].rotationSpeed = 0.5f;
    r.layers[0].disabled = 0, r.layers[0].intensity = 0.3f, r.layers[0].size = 192.0f;
    r.layers[1].disabled = 0, r.layers[1].intensity = 0.0f, r.layers[1].size = 1000.0f;
    ASSERT_TRUE(ComputeSunSprite(r, 64, 0, 640, 480, 1, 0, s));
    // 256 / 1024 = 0.25 of the way across, times the speed 0.5 and 65536 gives 8192, and the base
    // rotation 100 makes 8292. Had layer 1 counted, its size 1000 would have changed the fraction.
    EXPECT_EQ(s.rotation, 100 + int((192.0f + 64.0f) / (384.0f + 640.0f) * 0.5f * 65536.0f));
    r.layers[0].disabled = 1;
    ASSERT_TRUE(ComputeSunSprite(r, 64, 0, 640, 480, 1, 0, s));
    // Without layer 0 the largest size is layer 2's own 64: 128 / 768 x 0.5 x 65536 truncates to
    // 5461, so the result is 5561.
    EXPECT_EQ(s.rotation, 100 + int((64.0f + 64.0f) / (128.0f + 640.0f) * 0.5f * 65536.0f));

    r.layers[2].disabled = 1;
    EXPECT_FALSE(ComputeSunSprite(r, 64, 0, 640, 480, 1, 0, s)) << "a disabled third layer draws nothing";
    r = SunWith(std::numeric_limits<float>::quiet_NaN(), 64.0f);
    EXPECT_FALSE(ComputeSunSprite(r, 64, 0, 640, 480, 1, 0, s));
}

// The lens flare ---------------------------------------------------------

LensFlareLayout Element(float halfSize, float factor, float centreAlpha, int texture = 0) {
    LensFlareLayout l{};
    l.enabled = 1;
    l.halfWidth = l.halfHeight = halfSize;
    l.factorX = l.factorY = factor;
    l.sizeBase = 0.2f, l.sizeExponent = 1.0f;
    l.intensityBase = 1.0f, l.intensityExponent = 0.0f; // 0 reads as 1
    l.rotation = 90.0f;
    // White at the centre and black at the edge make the expected colour 1 minus the sun's
    // distance, such as 0.5 half way out.
    for (int c = 0; c < 3; ++c)
        l.centreColour[c] = 1.0f, l.edgeColour[c] = 0.0f;
    // Equal alphas at centre and edge take the distance out of the alpha, so the tests see only
    // the visibility and the blend act on it.
    l.centreAlpha = centreAlpha, l.edgeAlpha = centreAlpha;
    l.textureIndex = texture;
    return l;
}

// Holds the textures and the vault that the flares are read from. A test calls LoadFlares itself,
// because SetUp prepares only the textures and the ring.
struct LensFlareTest : ::testing::Test {
    void SetUp() override {
        ResetLensFlares();
        DestroyQuadRing();
        CreateQuadRing(64, 16);
        TexturePackWriter pack("LENS", "", 0);
        for (const char* name : {"LF_A", "LF_RING", "MYFLARE"}) {
            TextureSpec t;
            t.name = name;
            t.image.assign(4 * 4 * 4, 0xFF);
            pack.Add(t);
        }
        FileWriters::BundleWriter bundle;
        pack.WritePack(bundle);
        textures = std::make_unique<LoadedBundle>(bundle.Finish());
        textures->Load();
    }
    void TearDown() override {
        // Dropping both here, rather than in the fixture's destructor, unloads them before the
        // shared flare state is reset.
        vault.reset();
        textures.reset();
        DestroyQuadRing();
        ResetLensFlares();
    }
    // Flare 0: element 0 plain; element 1 with its own texture name and the
    // fixed rotation; element 2 damaged (not finite); element 3 with a
    // texture index past the nine; element 5 faint (alpha 0.005).
    void LoadFlares() {
        using Attrib::Test::VaultWriter;
        VaultWriter w("lensflare");
        w.AddClass(kLensFlareClass, kLensFlareLayoutSize);
        w.Define(kLensFlareClass, kLensFlareTextureNameKey, Attrib::StringToKey("QZ::Reflection::Text"), 4);
        w.Define(kLensFlareClass, kLensFlareRotationModeKey, Attrib::StringToKey("QZ::Reflection::Int32"), 4);
        // Stores one element as a collection of its own and returns its key, so that optional
        // attributes can be added, as is done for element 1.
        auto add = [&](int element, const LensFlareLayout& l) {
            const uint32_t key = LensFlareElementKey(0, element);
            w.AddCollection(kLensFlareClass, key);
            w.SetLayoutBytes(kLensFlareClass, key, 0, &l, sizeof l);
            return key;
        };
        add(0, Element(0.1f, 1.0f, 0.8f));
        // Index 7 is given as well as a name, so the test can tell which of the two decides the
        // texture.
        const uint32_t second = add(1, Element(0.05f, -0.5f, 0.6f, 7));
        w.SetText(kLensFlareClass, second, kLensFlareTextureNameKey, "MYFLARE");
        w.Set(kLensFlareClass, second, kLensFlareRotationModeKey, int32_t(1));
        LensFlareLayout bad = Element(0.1f, 1, 1);
        bad.rotation = std::numeric_limits<float>::infinity();
        add(2, bad);
        // Valid indices run from 0 to 8, so 9 is the first one refused.
        add(3, Element(0.1f, 1, 1, 9));
        // Number 4 is never added, so loading has to carry on past a gap to reach this element.
        add(5, Element(0.1f, 2.0f, 0.005f));
        vault = std::make_unique<Attrib::Test::LoadedVault>("lensflare", w.Build());
        // The vault must be loaded before this call, which takes the elements from it.
        eLoadLensFlares();
    }
    std::unique_ptr<LoadedBundle> textures;
    std::unique_ptr<Attrib::Test::LoadedVault> vault;
    // With this matrix the projected sun is simply x / w and y / w of the position passed in.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

TEST_F(LensFlareTest, ElementsAreReadByTheirNamesAndCheckedBeforeUse) {
    EXPECT_EQ(LensFlareElementKey(3, 12), Attrib::StringToKey("s03elem12"));
    EXPECT_EQ(LensFlareElementKey(0, 5), Attrib::StringToKey("s00elem05"));
    LoadFlares();
    const LensFlare* f = GetLensFlare(0);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->elementCount, 3) << "the damaged element and the bad texture index are left out";
    const LensFlareElement& plain = f->elements[0];
    EXPECT_EQ(plain.flags, 0x3Fu) << "every loaded element has all six flags";
    EXPECT_EQ(plain.textureHash, StringHash("LF_A"));
    EXPECT_EQ(plain.intensityExponent, 1.0f);
    EXPECT_EQ(plain.rotationMode, 0);
    EXPECT_EQ(f->elements[1].textureHash, StringHash("MYFLARE")) << "the texture name wins over the index";
    EXPECT_EQ(f->elements[1].rotationMode, 1);
    // Accepted elements are packed without holes: numbers 0, 1 and 5 take places 0, 1 and 2.
    EXPECT_EQ(f->elements[2].centreAlpha, 0.005f);
    // A flare without elements still exists and is empty, while an index equal to the flare count
    // gives null.
    EXPECT_EQ(GetLensFlare(1)->elementCount, 0);
    EXPECT_EQ(GetLensFlare(kLensFlares), nullptr);
}

TEST_F(LensFlareTest, ElementsFollowTheSunsDistanceFromTheCentre) {
    LoadFlares();
    // The sun projects at (0.6, 0.8): rho 1.
    const float sun[4] = {0.6f, 0.8f, 0.0f, 1.0f};
    eUpdateLensFlare(identity, sun, 0, 0.5f);
    ASSERT_FALSE(LensFlareSunBehind());
    // A reference into the stored flare, so the later updates show through it without another
    // look-up.
    const LensFlareElement& e = GetLensFlare(0)->elements[0];
    EXPECT_NEAR(e.size, 0.2f, 1e-6f);
    EXPECT_NEAR(e.intensity, 1.0f, 1e-6f);
    EXPECT_NEAR(e.rotationResult, 90.0f, 1e-4f);
    EXPECT_NEAR(e.colour[0], 0.0f, 1e-6f) << "at the edge";
    EXPECT_NEAR(e.alpha, 0.4f, 1e-6f) << "0.8 x the sun's visibility 0.5";
    // A factor of 1 puts the element opposite the sun, mirrored through the centre of the screen.
    EXPECT_NEAR(e.screen[0], -0.6f, 1e-6f);
    EXPECT_NEAR(e.screen[1], -0.8f, 1e-6f);
    // Turned a quarter: (0.2, 0) becomes (0, 0.2); x components x 0.525.
    EXPECT_NEAR(e.corner1[0], 0.0f, 1e-6f);
    EXPECT_NEAR(e.corner1[1], 0.2f, 1e-6f);
    EXPECT_NEAR(e.corner2[0], -0.2f * 0.525f, 1e-6f);
    EXPECT_NEAR(e.corner2[1], 0.0f, 1e-6f);

    // Half way out the colour is half way; the fixed rotation stays.
    const float half[4] = {0.3f, 0.4f, 0.0f, 1.0f};
    SetLensFlareScales(2.0f, 0.5f);
    eUpdateLensFlare(identity, half, 0, 1.0f);
    EXPECT_NEAR(e.colour[1], 0.5f, 1e-6f);
    EXPECT_NEAR(e.intensity, 1.0f, 1e-6f) << "(1 x 0.5) x the scale 2";
    EXPECT_NEAR(e.alpha, 0.4f, 1e-6f) << "0.8 x the blend 0.5";
    EXPECT_NEAR(GetLensFlare(0)->elements[1].rotationResult, 90.0f, 1e-4f);
    // Without the fixed mode the rotation is scaled by the distance: 90 x 0.5 = 45.
    EXPECT_NEAR(e.rotationResult, 45.0f, 1e-4f);

    // A sun almost on the camera plane projects millions of units out: the
    // rotation that follows it turns many times over, and the corners stay
    // those of its angle within one turn.
    const float edge[4] = {0.6f, 0.8f, 0.0f, 1e-9f};
    eUpdateLensFlare(identity, edge, 0, 1.0f);
    ASSERT_GT(e.rotationResult, 1e9f);
    // Reducing to one turn before the change to radians keeps the sine's argument small. The
    // distance is about 1e9, so the raw angle is about 9e10 degrees.
    const float turned = std::fmod(e.rotationResult, 360.0f) * 3.14159265f / 180.0f;
    const float grow = 1.0f + e.intensity;
    // The tolerance grows with the corner, since a fixed one would be far below float precision at
    // this size.
    EXPECT_NEAR(e.corner1[1], 0.1f * grow * std::sin(turned), 1e-3f * grow);
    EXPECT_TRUE(std::isfinite(e.corner2[0]) && std::isfinite(e.corner2[1]));
}

TEST_F(LensFlareTest, FaintElementsAndASunBehindTheCameraDrawNothing) {
    LoadFlares();
    const float sun[4] = {0.3f, 0.4f, 0.0f, 1.0f};
    eUpdateLensFlare(identity, sun, 0, 1.0f);
    const uint32_t slot = QuadRingWriteSlot();
    eDrawLensFlare(0);
    ASSERT_EQ(QuadRingCommandCount(slot), 2u) << "the element of alpha 0.005 is not drawn";
    const QuadCommand* second = QuadRingCommand(slot, 1);
    EXPECT_EQ(second->texture, GetTextureInfo(StringHash("MYFLARE"), 0));
    // Colour bytes x 127, alpha x 255: half way out, colour 0.5, alpha 0.6.
    const uint32_t colour = QuadRingVertices(slot)[second->firstIndex].colour;
    // 0.6 x 255 gives 153 and 0.5 x 127 truncates to 63, so the packed value is 0x993F3F3F.
    EXPECT_EQ(colour, uint32_t(int(0.6f * 255.0f)) << 24 | 63u << 16 | 63u << 8 | 63u);

    const float behind[4] = {0.3f, 0.4f, 0.0f, -1.0f};
    eUpdateLensFlare(identity, behind, 0, 1.0f);
    EXPECT_TRUE(LensFlareSunBehind());
    eDrawLensFlare(0);
    // The two commands are those of the first draw; the second call added none.
    EXPECT_EQ(QuadRingCommandCount(slot), 2u);
}

} // namespace
} // namespace render
