// A car's lights: lamp, glass and window textures by the damage state, the
// light values and flare intensities, the light list from the body models'
// markers, the "Car Lights" records, the headlight pool's fade and the
// mip-map bias table.
#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "attrib/writers/VaultWriter.h"
#include "car/RideInfo.h"
#include "car/drawing/CarLights.h"
#include "car/drawing/CarPartDrawing.h"
#include "car/drawing/CarRenderInfo.h"
#include "core/FrameAllocator.h"
#include "core/Hash.h"
#include "render/device/TextureRecords.h"
#include "render/resources/Models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace CarLights;
namespace Name = CarTextureName;

// Fixture for the tests that need a whole car. SetUp builds a CarRenderInfo with known texture
// names, State sets the damage masks and refreshes the tables, and Light and Window read back the
// name chosen for an entry.
class Lights : public ::testing::Test {
protected:
    void SetUp() override {
        // Init runs only when the allocator has no memory yet. If it already has some, the &&
        // stops early, frameMemory stays false and TearDown leaves that memory alone.
        frameMemory = gFrameAllocator.GetSize() == 0 && gFrameAllocator.Init(0x40000, 0);
        InitCarPartModels();
        InitCarEmitterPositions();
        ride.Init(0, 3, false, nullptr);
        info = std::make_unique<CarRenderInfo>(&ride);
        // Headlight names become 0x100 to 0x105 and brakelight names 0x200 to 0x205. All twelve
        // differ, so a texture taken from the wrong set or state fails the comparison.
        for (int i = 0; i < 6; ++i) {
            names[i] = 0x100 + i;
            names[6 + i] = 0x200 + i;
            info->mTextureNames[Name::kHeadlightSet + i] = names[i];
            info->mTextureNames[Name::kBrakelightSet + i] = names[6 + i];
        }
    }
    void TearDown() override {
        // The car goes first, while the emitter positions and frame memory it was built on still
        // exist.
        info.reset();
        ShutdownCarEmitterPositions();
        if (frameMemory) gFrameAllocator.Shutdown();
    }
    uint32_t Light(int entry) const {
        return info->mTables[CarRenderInfo::TABLE_LIGHT].GetReplacementHash(entry);
    }
    uint32_t Window(int entry) const {
        return info->mTables[CarRenderInfo::TABLE_WINDOW].GetReplacementHash(entry);
    }
    // Sets all five masks at once, so none keeps a bit from an earlier call. The array order must
    // match the words of mLightMasks, since memcpy copies them blindly. The last two concern the
    // windows: shattered, then cracked. Both updates follow because the tables are read straight
    // afterwards.
    void State(uint32_t on, uint32_t broken, uint32_t cracked, uint32_t shattered = 0, uint32_t windows = 0) {
        const uint32_t masks[5] = {on, broken, cracked, shattered, windows};
        std::memcpy(info->mLightMasks, masks, sizeof masks);
        info->UpdateLightTextures();
        info->UpdateWindowTextures();
    }

    bool frameMemory = false;
    // Declared before info, which is given its address, so it is also destroyed after it.
    RideInfo ride;
    std::unique_ptr<CarRenderInfo> info;
    uint32_t names[12] = {};
};

// Entries 1-2 are headlamps and 3-4 their glass; among the brakes 8-9 are glass and the rest
// lamps. A broken lamp damages its glass too, even with no cracked bit. Brake glass uses name 3
// while unlit and 4 when lit. With the right glass cracked (0x10), entry 9 has index 5, so it
// expects names[11], which is 0x205.
TEST_F(Lights, LampAndGlassTexturesFollowTheLightAndDamageState) {
    // lamp [off, on, broken] = names 0..2, glass [-, intact, damaged] 3..5.
    struct Row {
        const char* what;
        uint32_t on, broken, cracked;
        int head[4];  // entries 1-4 as name indices
        int brake[6]; // entries 5-10 as name indices (+6)
    } rows[] = {
        {"all off: headlamps lit anyway", 0, 0, 0, {1, 1, 4, 4}, {0, 0, 0, 3, 3, 0}},
        {"both headlights broken", 0x3, 0x3, 0, {2, 2, 5, 5}, {0, 0, 0, 3, 3, 0}},
        {"left glass cracked", 0x1, 0, 0x1, {1, 1, 5, 4}, {0, 0, 0, 3, 3, 0}},
        {"brakes on", 0x38, 0, 0, {1, 1, 4, 4}, {1, 1, 1, 4, 4, 1}},
        {"brakes on, right glass cracked", 0x38, 0, 0x10, {1, 1, 4, 4}, {1, 1, 1, 4, 5, 1}},
        {"brakes broken", 0x38, 0x38, 0, {1, 1, 4, 4}, {2, 2, 2, 5, 5, 2}},
    };
    for (const Row& r : rows) {
        State(r.on, r.broken, r.cracked);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Light(1 + i), names[r.head[i]]) << r.what << " entry " << 1 + i;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(Light(5 + i), names[6 + r.brake[i]]) << r.what << " entry " << 5 + i;
    }
}

TEST_F(Lights, WindowGlassCracksAndShattersByGroupButTheWindscreenOnlyCracks) {
    const uint32_t front = StringHash("WINDOW_FRONT"), alpha = 0xF90C215A, cracked = 0x0A155545,
                   shattered = 0x0A155546, defroster = 0xD195BE56;
    State(0, 0, 0, 0, 0);
    EXPECT_EQ(Window(1), front);
    EXPECT_EQ(Window(2), alpha);
    EXPECT_EQ(Window(5), defroster);
    // 0x3F sets the bits of windows 0 to 5. Window 0 has no shattered look, so entry 1 must keep
    // its whole texture here.
    State(0, 0, 0, 0x3F, 0);
    EXPECT_EQ(Window(1), front) << "window 0 ignores its shattered bit";
    EXPECT_EQ(Window(6), alpha);
    EXPECT_EQ(Window(7), shattered);
    EXPECT_EQ(Window(4), shattered);
    EXPECT_EQ(Window(5), shattered);
    // Now every window is cracked and window 1 is shattered as well. Entries 1 and 2 swap roles
    // for the windscreen: the first turns to alpha and the second shows the cracks. Entry 7 has
    // both bits set and shows which one wins.
    State(0, 0, 0, 0x02, 0x3F);
    EXPECT_EQ(Window(1), alpha);
    EXPECT_EQ(Window(2), cracked);
    EXPECT_EQ(Window(7), shattered) << "shattered wins over cracked";
    EXPECT_EQ(Window(13), cracked);
}

TEST(CarLightValues, IntensitiesByMarker) {
    // Everything but the marker is zero, so the marker hash alone tells these nodes apart.
    auto node = [](const char* name) {
        CarLightNode n{};
        n.marker = StringHash(name);
        return n;
    };
    const CarLightNode left = node("HEADLIGHT_LEFT"), right = node("HEADLIGHT_RIGHT");
    const CarLightNode brake = node("BRAKELIGHT_LEFT");
    // Tail glow when off, clamped to 1 by the drawing when on.
    EXPECT_EQ(NodeIntensity(brake, LightValues(0, 0, false), 0.0f, 0), 0.5f);
    EXPECT_EQ(NodeIntensity(brake, LightValues(kBrakeLeft, 0, false), 0.0f, 0), 16.5f);
    EXPECT_EQ(NodeIntensity(brake, LightValues(kBrakeLeft, kBrakeLeft, false), 0.0f, 0), 0.0f);
    // Broken headlights give none; in a cinematic unlit ones give none.
    const Values broken = LightValues(0x3, 0x3, false);
    EXPECT_EQ(NodeIntensity(left, broken, 0.0f, 0) + NodeIntensity(right, broken, 0.0f, 0), 0.0f);
    EXPECT_EQ(NodeIntensity(left, LightValues(0, 0, true), 0.0f, 0), 0.0f);
    // Alternating headlights at t = 0: left 1, right 0.
    const Values alternate = LightValues(kFlasherC, 0, false);
    EXPECT_NEAR(NodeIntensity(left, alternate, 0.0f, 0), 1.0f, 1e-6f);
    EXPECT_NEAR(NodeIntensity(right, alternate, 0.0f, 0), 0.0f, 1e-6f);
    // Reverse lights.
    CarLightNode reverse{}, reverse2{};
    reverse.marker = 0x5BB6BA05;
    reverse2.marker = 0xD2FCC238;
    EXPECT_EQ(NodeIntensity(reverse, LightValues(kReverse, 0, false), 0.0f, 0), 17.0f);
    EXPECT_EQ(NodeIntensity(reverse2, LightValues(kReverse | kReverse2, 0, false), 0.0f, 0), 17.0f);
    // The second reverse light depends on more than its own bit: kReverse2 is on and not broken,
    // yet with kReverse broken and not on the result is 0.
    EXPECT_EQ(NodeIntensity(reverse2, LightValues(kReverse2, kReverse, false), 0.0f, 0), 0.0f);
    // Flashers blink: group A at t = 0 is full, group B (half a cycle on) dark.
    CarLightNode a{}, b{};
    a.marker = 0x1E4150B4;
    b.marker = 0xE662C161;
    const Values flashing = LightValues(kFlasherA | kFlasherB, 0, false);
    EXPECT_NEAR(NodeIntensity(a, flashing, 0.0f, 0), 1.0f, 1e-6f);
    // An exact 0 rather than a near one: half a cycle on, a plain cosine would give -1, so the
    // value has to be held at zero.
    EXPECT_EQ(NodeIntensity(b, flashing, 0.0f, 0), 0.0f);
    EXPECT_NEAR(LightFlashPhase(0.0f, 0), 1.0f, 1e-6f);
    EXPECT_NEAR(LightFlashPhase(0.5f, 1), std::cos(24.0f), 1e-5f);
    EXPECT_EQ(MarkerType(0x28CD78F5), 12);
    EXPECT_EQ(MarkerType(0x12345678), -1);
}

// A result of -1 means no pool, while 0 is still a valid alpha. Between 90 and 110 the alpha falls
// linearly: at 100 it is 255 * 10 / 20 = 127.5, cut to 127. Up to 50 the side of the plane does
// not matter, as the first line shows with -1.
TEST(CarLightValues, HeadlightPoolFadesFrom90AndIsGonePast110) {
    EXPECT_EQ(PoolAlpha(20.0f, -1.0f), 255);
    EXPECT_EQ(PoolAlpha(60.0f, 0.0f), 255);
    EXPECT_EQ(PoolAlpha(60.0f, -0.5f), -1) << "beyond 50 only from above the car's plane";
    EXPECT_EQ(PoolAlpha(100.0f, 1.0f), 127);
    EXPECT_EQ(PoolAlpha(110.0f, 1.0f), 0);
    EXPECT_EQ(PoolAlpha(110.5f, 1.0f), -1);
    // NaN fails every ordered comparison, so a lone "greater than 110" test would let it through.
    EXPECT_EQ(PoolAlpha(NAN, 1.0f), -1);
}

TEST_F(Lights, TheLightListWalksTheSlotsDownAndTakesEachReverseGroupOnce) {
    auto marker = [](uint32_t hash, float x) {
        render::eMarker m{};
        m.nameHash = hash;
        for (int i = 0; i < 4; ++i)
            m.matrix[i][i] = 1.0f;
        // The x offset serves as the marker's identity when the finished list is read back.
        m.matrix[3][0] = x;
        return m;
    };
    std::vector<render::eMarker> high = {marker(StringHash("HEADLIGHT_LEFT"), 1), marker(0x5BB6BA05, 2),
                                         marker(0x99, 3)};
    std::vector<render::eMarker> low = {marker(0x5BB6BA05, 4), marker(0xD2FCC238, 5), marker(0x1E4150B4, 6)};
    eSolid solids[2]{};
    render::eModel models[2];
    // The solids point into the vectors' storage, so the vectors must not grow or go away while
    // the models are in use.
    solids[0].markerTable = high.data();
    solids[0].markerCount = int(high.size());
    solids[1].markerTable = low.data();
    solids[1].markerCount = int(low.size());
    models[0].solid = &solids[0];
    models[1].solid = &solids[1];
    info->SetPartModel(60, info->mMinLod, &models[0]);
    info->SetPartModel(20, info->mMinLod, &models[1]);
    info->mBodyModelHash = 0x1234;
    info->BuildLightList();
    std::vector<float> xs;
    std::vector<int> classes;
    for (const CarLightNode* n = info->mLightList; n != nullptr; n = n->next) {
        xs.push_back(n->position[0]);
        classes.push_back(n->sizeClass);
    }
    // Slot 60 comes before slot 20. It gives 1 and 2, and 3 is dropped because 0x99 is no light
    // marker. In slot 20, 4 repeats the reverse marker already taken at 2, while 5 and 6 are new.
    EXPECT_EQ(xs, (std::vector<float>{1, 2, 5, 6}));
    EXPECT_EQ(classes, (std::vector<int>{4, 4, 4, 2}));
    ASSERT_NE(info->mLightListTail, nullptr);
    // Checks the backward links too: the tail is the light at 6, so the one before it is at 5.
    EXPECT_EQ(info->mLightListTail->prev->position[0], 5.0f);
    // The models live on this test's stack but the car lasts until TearDown, so the slots are
    // emptied before the models disappear.
    info->SetPartModel(60, info->mMinLod, nullptr);
    info->SetPartModel(20, info->mMinLod, nullptr);
    info->ClearLightList();
    EXPECT_EQ(info->mLightList, nullptr);
}

TEST_F(Lights, CarLightsContextHoldsTheHeadlightAndTaillight) {
    info->InitLights();
    EXPECT_STREQ(info->mLightContext.name, "Car Lights");
    // The count is 1 although two records are chained; the taillight is reached through the
    // headlight's next pointer.
    EXPECT_EQ(info->mLightContext.count, 1u);
    ASSERT_EQ(info->mLightContext.head, &info->mLightRecords[0]);
    const CarRenderInfo::CarLightRecord& head = info->mLightRecords[0];
    const CarRenderInfo::CarLightRecord& tail = *head.next;
    EXPECT_EQ(head.type, 5);
    EXPECT_EQ(tail.type, 3);
    EXPECT_EQ(head.range, 90.0f);
    EXPECT_EQ(tail.range, 10.0f);
    EXPECT_EQ(head.cone, 12288.0f);
    EXPECT_EQ(tail.cone, 16384.0f);
    EXPECT_EQ(tail.colour, 0x90u);
    EXPECT_NE(std::strstr(head.name, ":HEADLIGHT"), nullptr);
    EXPECT_NE(std::strstr(tail.name, ":TAILLIGHT"), nullptr);
}

TEST(CarLightValues, MipMapBiasTakesTheDefaultCollectionsWordsInItsOrder) {
    const uint32_t cls = 0x63519000;
    Attrib::VaultWriter w("mipmap_bias");
    w.AddClass(cls, 32);
    w.AddCollection(cls, Attrib::HashString("default"));
    // Each word holds its own index plus a half, so a value read back names the word it came from.
    // Eight floats of 4 bytes fill the 32-byte layout.
    for (int i = 0; i < 8; ++i)
        w.SetLayout(cls, Attrib::HashString("default"), uint32_t(4 * i), float(i) + 0.5f);
    {
        Attrib::Test::LoadedVault vault("mipmap_bias", w.Build());
        UpdateMipMapBias();
        const float* table = GetMipMapBiasTable();
        // The word behind each bias: bias 0 comes from word 5 and so reads 5.5, bias 7 from word 2
        // and reads 2.5. Index 8 lies past the table and gives 0.
        const int words[8] = {5, 7, 6, 4, 3, 1, 0, 2};
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(GetMipMapBias(table, i), float(words[i]) + 0.5f) << i;
        EXPECT_EQ(GetMipMapBias(table, 8), 0.0f);
    }
    // The vault went out of scope with the block above, so this update finds no collection and
    // must replace the earlier values with zeros.
    UpdateMipMapBias();
    EXPECT_EQ(GetMipMapBias(GetMipMapBiasTable(), 0), 0.0f) << "without the collection every entry is 0";
}

TEST(CarLightValues, TheMaterialPoolIsMadeOnce) {
    InitCustomizationLightMaterials();
    void* pool = CustomizationLightMaterialPool();
    ASSERT_NE(pool, nullptr);
    InitCustomizationLightMaterials();
    EXPECT_EQ(CustomizationLightMaterialPool(), pool);
    // One shutdown is enough after two inits, so the calls are not counted in pairs.
    ShutdownCustomizationLightMaterials();
    EXPECT_EQ(CustomizationLightMaterialPool(), nullptr);
}

} // namespace
