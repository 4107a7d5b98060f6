/*
 * Checks lighting from the data in a bundle to the context an object is lit with. Material and
 * light pack chunks are built in memory, loaded through the bundle loader and looked up by name
 * hash, by section or by position. The later tests choose a light set, add sun and pack lights to
 * it, and read back the directions, colours, eye and irradiance of the resulting eLightContext.
 * The last ones cover the frame update and the start of lighting. Registries, light sets and
 * time-of-day values are shared by the whole program, so tests unload their bundles or reset that
 * state.
 */
#include "core/Hash.h"
#include "game/events/Events.h"
#include "game/flow/GameFlowManager.h"
#include "render/handoff/DeferredCommands.h"
#include "render/lighting/LightContext.h"
#include "render/lighting/LightPacks.h"
#include "render/lighting/Lighting.h"
#include "render/lighting/LightingServices.h"
#include "render/post/VisualTreatment.h"
#include "render/tests/LoadedBundle.h"
#include "render/tests/RendererFixture.h"
#include "render/writers/LightPackWriter.h"
#include "world/streaming/SectionRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace render {
namespace {

using FileWriters::Bytes;

// Reads a float at a byte offset by copying, which works for a raw record whatever its alignment.
float F(const void* m, uint32_t offset) {
    float v;
    std::memcpy(&v, static_cast<const uint8_t*>(m) + offset, 4);
    return v;
}

// Wraps a payload as the single chunk of a finished bundle, so a load reports exactly one result.
Bytes OneChunk(uint32_t id, const Bytes& payload) {
    FileWriters::BundleWriter w;
    w.Chunk(id, payload);
    return w.Finish();
}

Matrix4 Identity() {
    return Matrix4Identity();
}

// Light materials --------------------------------------------------------

TEST(LightMaterials, OnlyWholeVersionThreeRecordsRegister) {
    // A record registers when its version is 3 and it holds at least 284 bytes: 300 bytes pass and
    // 283 do not. The loader still answers 1 for a refused record, so the lookup by hash is what
    // tells the two outcomes apart.
    struct Case {
        const char* name;
        uint32_t version;
        size_t size;
        bool registered;
    } cases[] = {
        {"PAINT_GLOSS", 3, 284, true}, {"PAINT_LONG", 3, 300, true},   {"PAINT_OLD", 2, 284, false},
        {"PAINT_NEW", 4, 284, false},  {"PAINT_SHORT", 3, 283, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes record = LightMaterialRecord(c.name, c.version);
        // Resizing either cuts the record or pads it with zeros, which leaves the name and version
        // at its start as they were.
        record.resize(c.size, 0);
        LoadedBundle bundle(OneChunk(kLightMaterialChunk, record));
        EXPECT_EQ(bundle.Load(), std::vector<int>{1});
        void* found = FindLightMaterial(StringHash(c.name));
        EXPECT_EQ(found != nullptr, c.registered);
        bundle.Unload();
        EXPECT_EQ(FindLightMaterial(StringHash(c.name)), nullptr);
    }
}

TEST(LightMaterials, DefaultFollowsTheMaterialNamedDefault) {
    InitBuiltInLightMaterial();
    EXPECT_EQ(FindLightMaterial(StringHash("NOPE"), true), BuiltInLightMaterial());
    EXPECT_EQ(FindLightMaterial(StringHash("NOPE"), false), nullptr);
    {
        // The chunk order matters: CHROME comes both before and after DEFAULT, so the lookup can
        // show which duplicate wins and which one takes over once the first is gone. The inner
        // scope ends the bundle's life before the checks that the built-in default is back.
        FileWriters::BundleWriter w;
        w.Chunk(kLightMaterialChunk, LightMaterialRecord("CHROME"));
        w.Chunk(kLightMaterialChunk, LightMaterialRecord("DEFAULT"));
        w.Chunk(kLightMaterialChunk, LightMaterialRecord("CHROME"));
        LoadedBundle bundle(w.Finish());
        bundle.Load();
        void* chrome = FindLightMaterial(StringHash("CHROME"));
        ASSERT_NE(chrome, nullptr);
        // The first of two equal names wins.
        EXPECT_EQ(chrome, bundle.Chunks()[0]->GetData());
        EXPECT_EQ(DefaultLightMaterial(), bundle.Chunks()[1]->GetData());
        EXPECT_EQ(FindLightMaterial(StringHash("NOPE"), true), DefaultLightMaterial());
        // Loading a chunk twice registers it once.
        eLoadLightMaterialChunk(bundle.Chunks()[0]);
        // A single unload has to undo both loads. Had the second load added another entry, chunk 0
        // would still be found here in place of chunk 2.
        eUnloadLightMaterialChunk(bundle.Chunks()[0]);
        EXPECT_EQ(FindLightMaterial(StringHash("CHROME")), bundle.Chunks()[2]->GetData());
    }
    EXPECT_EQ(DefaultLightMaterial(), BuiltInLightMaterial());
    EXPECT_EQ(FindLightMaterial(StringHash("CHROME")), nullptr);
}

// Plain floats mix linearly, so 1 and 3 give 2 at the midpoint. A colour group is mixed as colour
// times intensity and written back with an intensity of 1. Floats outside the blended set are
// either taken from the first material, as at 280, or left as the output had them, as at 20.
TEST(LightMaterials, BlendMixesColourTimesIntensity) {
    Bytes from = LightMaterialRecord("FROM"), to = LightMaterialRecord("TO");
    Bytes out = LightMaterialRecord("OUT", 3);
    PutLightMaterialFloat(from, 84, 1.0f);
    PutLightMaterialFloat(to, 84, 3.0f);
    PutLightMaterialFloat(from, 148, 10.0f);
    PutLightMaterialFloat(from, 276, 4.0f);
    // Colour group at 152: intensity 2 with red 1, against intensity 0.
    PutLightMaterialFloat(from, 152, 2.0f);
    // The red products are 2 x 1 = 2 and 0 x 0.5 = 0, whose mean is 1. Mixing colour and intensity
    // apart would give 0.75 and 1 instead.
    PutLightMaterialFloat(from, 156, 1.0f);
    PutLightMaterialFloat(to, 152, 0.0f);
    PutLightMaterialFloat(to, 156, 0.5f);
    PutLightMaterialFloat(from, 280, 7.0f);
    PutLightMaterialFloat(to, 280, 9.0f);
    PutLightMaterialFloat(from, 20, 5.0f); // not a blended float

    eBlendLightMaterials(out.data(), from.data(), to.data(), 0.5f);
    EXPECT_FLOAT_EQ(F(out.data(), 84), 2.0f);
    EXPECT_FLOAT_EQ(F(out.data(), 148), 5.0f);
    EXPECT_FLOAT_EQ(F(out.data(), 276), 2.0f);
    EXPECT_FLOAT_EQ(F(out.data(), 156), 1.0f); // mean of 2 x 1 and 0 x 0.5
    EXPECT_FLOAT_EQ(F(out.data(), 152), 1.0f);
    EXPECT_FLOAT_EQ(F(out.data(), 168), 1.0f); // every group's intensity
    EXPECT_FLOAT_EQ(F(out.data(), 280), 7.0f);
    EXPECT_FLOAT_EQ(F(out.data(), 20), 0.0f);
    // The name hash at offset 12 must remain the output's own, or a blended material would answer
    // to the name of one of its sources.
    uint32_t name;
    std::memcpy(&name, out.data() + 12, 4);
    EXPECT_EQ(name, StringHash("OUT"));

    // t is clamped.
    eBlendLightMaterials(out.data(), from.data(), to.data(), 4.0f);
    EXPECT_FLOAT_EQ(F(out.data(), 84), 3.0f);
    eBlendLightMaterials(out.data(), from.data(), to.data(), -1.0f);
    EXPECT_FLOAT_EQ(F(out.data(), 84), 1.0f);
}

// The reset hangs on the game flow reaching the front end, so the flow is serviced until it
// settles before the scale is read.
TEST(LightMaterials, SpecularScaleResetsWhenTheFrontEndLoads) {
    GameFlowManager flow;
    InstallSpecularScaleResets(flow);
    SetSpecularScale(0.3f);
    flow.LoadFrontEnd();
    while (!flow.IsSettled())
        flow.Service();
    EXPECT_EQ(SpecularScale(), 1.0f);
}

// Light packs ------------------------------------------------------------

LightSpec Point(float x, float outer, float inner, uint32_t colour = 0xFFFFFF) {
    // Sets only what the tests vary; the other fields, among them y, z, the type and the enabled
    // flag, keep the defaults of LightSpec.
    LightSpec l;
    l.position[0] = x;
    l.outerRadius = outer;
    l.innerRadius = inner;
    l.colour = colour;
    return l;
}

// Loading must link the pack in two places, the pack list and the record of section 12, and
// unloading must clear both. The two lights lie at x = -5 and x = 5 with an outer radius of 4, so
// their extents do not touch and the tree has to split between them.
TEST(LightPacks, LoadRegistersWithTheSectionAndUnloadClears) {
    FileWriters::BundleWriter w;
    WriteLightPack(w, 12, {Point(-5, 4, 1), Point(5, 4, 1)});
    LoadedBundle bundle(w.Finish());
    EXPECT_EQ(bundle.Load(), std::vector<int>{1});
    ASSERT_EQ(LightPackCount(), 1);
    eLightPackHeader* pack = FirstLightPack();
    EXPECT_EQ(pack->seen, 1);
    EXPECT_EQ(pack->section, 12u);
    ASSERT_NE(FindSectionRecord(12), nullptr);
    EXPECT_EQ(FindSectionRecord(12)->lightPack, pack);
    // The tree chunk's first word points at the tree.
    const uint8_t* treeChunk = pack->tree - 16;
    const uint8_t* first;
    std::memcpy(&first, treeChunk, sizeof first);
    EXPECT_EQ(first, pack->tree);
    // A point resolves through the split to the leaf holding its light.
    const uint8_t* leaf = SpatialTree::FindLeaf(pack->tree, 6, 0, 0);
    ASSERT_NE(leaf, nullptr);
    int16_t count;
    uint16_t index;
    std::memcpy(&count, leaf + 14, 2);
    std::memcpy(&index, leaf + 16, 2);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(SpatialTree::FindLeaf(pack->tree, 100, 0, 0), nullptr);
    bundle.Unload();
    EXPECT_EQ(LightPackCount(), 0);
    EXPECT_EQ(FindSectionRecord(12), nullptr);
}

// A pack of another version counts as handled, so the load answers 1 although nothing is
// registered. A damaged pack answers 0 instead.
TEST(LightPacks, OtherVersionsAreIgnored) {
    FileWriters::BundleWriter w;
    const std::vector<LightSpec> lights = {Point(0, 4, 1)};
    WriteLightPack(w, LightPackHeader(3, 3), LightTree(lights), LightArray(lights));
    LoadedBundle bundle(w.Finish());
    EXPECT_EQ(bundle.Load(), std::vector<int>{1});
    EXPECT_EQ(LightPackCount(), 0);
    EXPECT_EQ(FindSectionRecord(3), nullptr);
}

// Damaged packs are refused and never registered.
TEST(LightPacks, DamagedPacksAreRefused) {
    const std::vector<LightSpec> one = {Point(0, 4, 1)};
    const std::vector<LightSpec> two = {Point(-5, 4, 1), Point(5, 4, 1)};
    // Both helpers take the bytes by value and return the changed copy, so one intact tree serves
    // as the base for several cases.
    auto put16 = [](Bytes b, size_t at, int16_t v) {
        std::memcpy(b.data() + at, &v, 2);
        return b;
    };
    auto put32 = [](Bytes b, size_t at, uint32_t v) {
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    const Bytes tree1 = LightTree(one), tree2 = LightTree(two);
    // Each case breaks one thing in an otherwise whole pack. The first node sits at offset 48 of
    // the tree chunk. In a leaf, 14 bytes further lies the negated count and 16 bytes further the
    // first index; in a split node, the child offsets are at 4 and 8 and the axis at 12. A count
    // of -40 thus claims forty indices, and an axis of 3 is one past the last valid value of 2.
    struct Case {
        const char* what;
        Bytes header, tree, lights;
    } cases[] = {
        {"leaf index past the lights", LightPackHeader(1), put16(tree1, 48 + 16, 1), LightArray(one)},
        {"leaf count past the node area", LightPackHeader(1), put16(tree1, 48 + 14, -40), LightArray(one)},
        {"node area past the chunk", LightPackHeader(1), put32(tree1, 40, 4096), LightArray(one)},
        {"child pointing back", LightPackHeader(1), put32(tree2, 48 + 8, 0), LightArray(two)},
        {"child past the node area", LightPackHeader(1), put32(tree2, 48 + 4, 4000), LightArray(two)},
        {"misaligned child", LightPackHeader(1), put32(tree2, 48 + 4, 18), LightArray(two)},
        {"bad axis", LightPackHeader(1),
         [&] {
             Bytes b = tree2;
             b[48 + 12] = 3;
             return b;
         }(),
         LightArray(two)},
        {"positive count", LightPackHeader(1), put16(tree1, 48 + 14, 2), LightArray(one)},
        {"short tree", LightPackHeader(1), Bytes(40, 0), LightArray(one)},
        {"short header", Bytes(20, 0), tree1, LightArray(one)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileWriters::BundleWriter w;
        WriteLightPack(w, c.header, c.tree, c.lights);
        LoadedBundle bundle(w.Finish());
        // The refusal must come before anything is registered: neither the pack list nor the
        // section record may keep a trace of the damaged pack.
        EXPECT_EQ(bundle.Load(), std::vector<int>{0});
        EXPECT_EQ(LightPackCount(), 0);
        EXPECT_EQ(FindSectionRecord(1), nullptr);
    }
    // A missing part, and a container cut short.
    FileWriters::BundleWriter w;
    // The container is closed after the header and the tree, so the light array is absent.
    w.Begin(kLightPackChunk)
        .Chunk(kLightPackHeaderChunk, LightPackHeader(1))
        .Chunk(kLightTreeChunk, tree1)
        .End();
    LoadedBundle missing(w.Finish());
    EXPECT_EQ(missing.Load(), std::vector<int>{0});
    FileWriters::BundleWriter whole;
    WriteLightPack(whole, 1, one);
    LoadedBundle cut(whole.Finish());
    auto* container = reinterpret_cast<ChunkHeader*>(cut.data);
    // Only the size in the container's header shrinks, so the nested chunks no longer fit inside
    // it. The loader is called on the container directly and must notice this from the sizes
    // alone.
    container->size -= 60;
    EXPECT_EQ(eLoadLightPackChunk(container), 0);
    EXPECT_EQ(LightPackCount(), 0);
}

TEST(LightPacks, GatherWeighsByDistance) {
    LightSpec off = Point(0, 10, 0);
    off.enabled = 0;
    LightSpec zone = Point(0, 10, 0);
    zone.type = kLightColourZone;
    LightSpec spot = Point(0, 4, 0);
    spot.type = kLightSpot;
    FileWriters::BundleWriter w;
    // The order of the lights matters, since the results are read by index: the gathered lights
    // come out in pack order with the rejected ones left out.
    WriteLightPack(w, 2, {Point(3, 5, 3), Point(-4, 4, 0), Point(0, 10, 2), off, zone, spot});
    LoadedBundle bundle(w.Finish());
    bundle.Load();
    const float at[3] = {0, 0, 0};
    eGatheredLight found[kMaxGatheredLights];
    const int n = GatherPointLights(at, found);
    // At the origin: distance 3 inside inner 3 (weight 1); distance 4 at the
    // outer radius (nothing); distance 0 (weight 1); the disabled light and
    // the colour zone are not gathered; the spot is.
    ASSERT_EQ(n, 3);
    EXPECT_EQ(found[0].light->position[0], 3.0f);
    EXPECT_EQ(found[0].weight, 1.0f);
    EXPECT_EQ(found[1].light->outerRadius, 10.0f);
    EXPECT_EQ(found[2].light->type, kLightSpot);
    // Between the radii: 1 - (D - inner^2) / (outer^2 - inner^2).
    const eLightRecord& far = *found[1].light;
    // LightWeight takes the squared distance, so 36 stands for a distance of 6. With radii 2 and
    // 10 the weight is 1 - 32 / 96, about 0.67.
    EXPECT_FLOAT_EQ(LightWeight(far, 36.0f), 1.0f - (36.0f - 4.0f) / (100.0f - 4.0f));
}

TEST(LightPacks, GatherStopsAtTen) {
    std::vector<LightSpec> many;
    // The 14 lights sit within 0.13 of the origin and have an inner radius of 40, so each has full
    // weight and none drops out by distance. Two such packs offer 28 candidates, and the limit has
    // to hold across packs as well as within one.
    for (int i = 0; i < 14; ++i)
        many.push_back(Point(float(i) * 0.01f, 50, 40));
    FileWriters::BundleWriter w;
    WriteLightPack(w, 2, many);
    WriteLightPack(w, 3, many);
    LoadedBundle bundle(w.Finish());
    bundle.Load();
    ASSERT_EQ(LightPackCount(), 2);
    const float at[3] = {0, 0, 0};
    eGatheredLight found[kMaxGatheredLights];
    EXPECT_EQ(GatherPointLights(at, found), kMaxGatheredLights);
}

// Light sets and contexts ---------------------------------------------------

struct Lighting : ::testing::Test {
    // Light sets and time-of-day values are global and tests overwrite them, so they are put back
    // before each test.
    void SetUp() override {
        ResetLightingState();
        ResetTimeOfDayLighting();
    }
    void TearDown() override {
        ResetLightingState();
        // The query is a global function pointer; clearing it keeps one test's game state from
        // choosing the light set in a later one.
        EventSys::SetGameFlowStateQuery(nullptr);
    }
};

// Game flow state 3 selects the front end's set and state 6 the world's. The choice is made at the
// call, so replacing the query is enough to change the answer.
TEST_F(Lighting, SetChoiceFollowsTheFrontEnd) {
    EventSys::SetGameFlowStateQuery([] { return 3; });
    EXPECT_EQ(eGetLightSet(), &GetStaticLightSet(kFrontEndLightSet));
    EventSys::SetGameFlowStateQuery([] { return 6; });
    EXPECT_EQ(eGetLightSet(), &GetStaticLightSet(kWorldLightSet));
    EXPECT_FLOAT_EQ(eGetLightSet()->lights[1].heading, 300.0f);
    EXPECT_FLOAT_EQ(GetStaticLightSet(kWorldModelLightSet).lights[3].intensity, 10.0f);
}

TEST_F(Lighting, LightRigsOverwriteTheChosenSet) {
    // The selector picks the set: 3 writes to the world set, 1 and 7 to the world model set, and 2
    // to neither. The light number counts from 1 to 4, so light 2 lands in lights[1], while 0 and
    // 5 write nothing.
    struct Case {
        int selector, light;
        eLightSetId changed;
        bool any;
    } cases[] = {{3, 2, kWorldLightSet, true},      {1, 4, kWorldModelLightSet, true},
                 {7, 1, kWorldModelLightSet, true}, {2, 1, kWorldLightSet, false},
                 {3, 5, kWorldLightSet, false},     {3, 0, kWorldLightSet, false}};
    for (const Case& c : cases) {
        ResetLightSets();
        ApplyLightRig(c.selector, c.light, 1, 10, 20, 0.1f, 0.2f, 0.3f, 4);
        // The intensity of 4 serves as the mark to search for across the sets. The cases that
        // expect no write would fail if a default light already had that value.
        const eLight* written = nullptr;
        for (int s = 0; s < kLightSetCount; ++s)
            for (const eLight& l : GetStaticLightSet(eLightSetId(s)).lights)
                if (l.intensity == 4.0f) written = &l;
        EXPECT_EQ(written != nullptr, c.any) << c.selector << " " << c.light;
        if (written) {
            EXPECT_EQ(written, &GetStaticLightSet(c.changed).lights[c.light - 1]);
            EXPECT_EQ(written->type, 1u);
            EXPECT_FLOAT_EQ(written->blue, 0.3f);
        }
    }
}

TEST_F(Lighting, AnglesAndDirectionsRoundTrip) {
    float d[3];
    eDirectionFromAngles(d, 0.0f, 90.0f, 2.0f); // straight up
    EXPECT_NEAR(d[2], 2.0f, 1e-4f);
    eDirectionFromAngles(d, 0.0f, 0.0f, 1.0f); // heading 0: toward -y
    EXPECT_NEAR(d[1], -1.0f, 1e-4f);
    const float dirs[][3] = {{0.3f, -0.5f, 0.8f}, {-1, 0.2f, 0.1f}, {0, 0, -1}, {0.6f, 0.6f, 0}};
    for (const auto& v : dirs) {
        float h, p, r[3];
        eAnglesFromDirection(v, &h, &p);
        // The pitch that comes back from eAnglesFromDirection is 90 degrees lower than the one
        // eDirectionFromAngles takes, so 90 is added before converting back. The directions are
        // not of unit length, so the result is compared with the normalised input.
        eDirectionFromAngles(r, h, p + 90.0f, 1.0f);
        const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(r[i], v[i] / len, 2e-3f);
    }
}

TEST_F(Lighting, BuildNeedsContextSetAndMatrix) {
    eLightContext c;
    // Filling the context with 0x7F bytes makes each float a huge number, so a zero afterwards
    // proves that the failed build cleared it. Without an object matrix the build answers 0 but
    // still leaves a cleared context behind.
    std::memset(&c, 0x7F, sizeof c);
    const float viewer[3] = {0, 0, 0};
    const Matrix4 m = Identity();
    EXPECT_EQ(eBuildLightContext(&c, &GetStaticLightSet(kWorldLightSet), nullptr, nullptr, viewer, nullptr),
              0);
    EXPECT_EQ(c.colours[0][0], 0.0f); // cleared
    EXPECT_EQ(eBuildLightContext(nullptr, &GetStaticLightSet(kWorldLightSet), &m, nullptr, viewer, nullptr),
              0);
    EXPECT_EQ(eBuildLightContext(&c, nullptr, &m, nullptr, viewer, nullptr), 0);
}

// These lights are fixed to the camera, so their angles are turned into axes of the camera before
// they reach the object. Directions are stored by component first and light second, while colours
// are stored by light first.
TEST_F(Lighting, FrontEndSetGivesThreeCameraLights) {
    eLightContext c;
    Matrix4 object = Identity();
    object.m[3][0] = 2.0f;
    const Matrix4 camera = Identity();
    const float viewer[3] = {2, -10, 0};
    ASSERT_EQ(
        eBuildLightContext(&c, &GetStaticLightSet(kFrontEndLightSet), &object, &camera, viewer, nullptr), 1);
    const eLightSet& set = GetStaticLightSet(kFrontEndLightSet);
    for (int i = 0; i < 3; ++i) {
        float d[3];
        eDirectionFromAngles(d, set.lights[i].heading, set.lights[i].pitch, 1.0f);
        // The direction's parts change places on the way from camera axes: x becomes -d[1], y
        // becomes -d[2] and z becomes d[0]. With identity rotations in camera and object nothing
        // else alters them.
        const float expect[3] = {-d[1], -d[2], d[0]};
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(c.directions[k][i], expect[k], 1e-4f) << i << k;
        EXPECT_FLOAT_EQ(c.colours[i][0], set.lights[i].intensity);
    }
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(c.colours[3][k], 0.0f); // the fourth light is off
    // Eye: toward the viewer in object space, length 4, then 1.
    EXPECT_NEAR(c.eye[1], -4.0f, 1e-5f);
    EXPECT_EQ(c.eye[3], 1.0f);
    EXPECT_EQ(c.matrix[3][1], c.eye[1]);
    EXPECT_EQ(c.matrix[3][3], 0.0f);
    EXPECT_EQ(c.matrix[0][3], 0.0f);
    // The irradiance toward a light's direction is the sum of the lights'
    // cosine-weighted contributions, and luminance has length 0.8.
    float lum = 0.0f;
    for (const auto& e : c.irradiance)
        lum += e[3] * e[3];
    EXPECT_NEAR(std::sqrt(lum), 0.8f, 1e-5f);
    // Column 0 holds the direction of the first light. A surface facing that light must receive
    // more red than one facing the opposite way.
    const float up[3] = {c.directions[0][0], c.directions[1][0], c.directions[2][0]};
    const float down[3] = {-up[0], -up[1], -up[2]};
    EXPECT_GT(EvaluateIrradiance(c, up, 0), EvaluateIrradiance(c, down, 0));
}

TEST_F(Lighting, SunLightsFollowTheTimeOfDay) {
    TimeOfDayLighting& tod = *GetTimeOfDayLighting();
    const float sun[4] = {0.6f, 0.0f, 0.8f, 0}, sunColour[4] = {0.9f, 0.8f, 0.7f, 0},
                opposite[4] = {0.1f, 0.2f, 0.3f, 0};
    std::memcpy(tod.sunDirection, sun, sizeof sun);
    std::memcpy(tod.sunColour, sunColour, sizeof sunColour);
    std::memcpy(tod.ambientColour, opposite, sizeof opposite);
    eLightSet set{};
    // Type 2 takes its direction and colour from the sun; type 3 takes the opposite direction and
    // the ambient colour. The set's own intensity still scales the result, so blue in the second
    // light is 0.3 x 2 = 0.6.
    set.lights[0] = {2, 0, 0, 1, 1, 1, 1.0f};
    set.lights[1] = {3, 0, 0, 1, 1, 1, 2.0f};
    eLightContext c;
    const Matrix4 object = Identity();
    const float viewer[3] = {0, 0, 10};
    ASSERT_EQ(eBuildLightContext(&c, &set, &object, nullptr, viewer, nullptr), 1);
    EXPECT_NEAR(c.directions[0][0], 0.6f, 2e-3f);
    EXPECT_NEAR(c.directions[2][0], 0.8f, 2e-3f);
    EXPECT_NEAR(c.directions[0][1], -0.6f, 2e-3f);
    EXPECT_NEAR(c.directions[2][1], -0.8f, 2e-3f);
    EXPECT_FLOAT_EQ(c.colours[0][1], 0.8f);
    EXPECT_FLOAT_EQ(c.colours[1][2], 0.6f);
}

// Both spots hang 4 above the object, well inside their inner radius of 10, so distance takes
// nothing off and the cone alone decides. The colour's low byte is red, which makes 0x0000FF a red
// light. The spot facing away still takes up the third place, with a colour of zero.
TEST_F(Lighting, PointAndSpotLightsJoinAfterTheSetLights) {
    LightSpec towards = Point(0, 10, 10, 0x0000FF);
    towards.position[2] = 4.0f;
    LightSpec away = towards;
    towards.type = away.type = kLightSpot;
    towards.coneAngle = away.coneAngle = 1.0f;
    towards.direction[2] = -1.0f; // shines down onto the object
    away.direction[2] = 1.0f;     // shines up, away from it
    away.colour = 0x00FF00;
    FileWriters::BundleWriter w;
    WriteLightPack(w, 4, {towards, away});
    LoadedBundle bundle(w.Finish());
    bundle.Load();
    eLightSet set{};
    set.lights[0] = {0, 0, 90, 1, 1, 1, 1.0f};
    eLightContext c;
    const Matrix4 object = Identity();
    const float viewer[3] = {0, 0, 10};
    ASSERT_EQ(eBuildLightContext(&c, &set, &object, nullptr, viewer, nullptr), 1);
    // Set light first; the facing spot full on (red 255 x 0.75 / 255); the
    // spot facing away adds nothing.
    EXPECT_FLOAT_EQ(c.colours[0][0], 1.0f);
    EXPECT_FLOAT_EQ(c.colours[1][0], 0.75f);
    EXPECT_NEAR(c.directions[2][1], 1.0f, 1e-6f);
    EXPECT_EQ(c.colours[2][1], 0.0f);
}

TEST_F(Lighting, TransformReexpressesTheEnvironment) {
    eLightSet set{};
    set.lights[0] = {0, 30, 40, 1, 0.5f, 0.2f, 1.0f};
    set.lights[1] = {0, 200, -10, 0.2f, 0.9f, 0.4f, 1.5f};
    set.lights[2] = {0, 100, 70, 0.3f, 0.3f, 1.0f, 0.8f};
    eLightContext source, out;
    const Matrix4 object = Identity();
    const float viewer[3] = {0, 0, 10};
    ASSERT_EQ(eBuildLightContext(&source, &set, &object, nullptr, viewer, nullptr), 1);
    // The rotation combines two axes so that an error in either or in their order would show. The
    // shift of 5 along x must not affect normals or light directions.
    Matrix4 rotation;
    eMatrixRotateZ(rotation, Identity(), Angle16(0x2000));
    eMatrixRotateX(rotation, rotation, Angle16(0x1000));
    rotation.m[3][0] = 5.0f;
    eTransformLightContext(&out, &rotation, nullptr, viewer, &source);
    Matrix4 inv;
    ASSERT_TRUE(Matrix4InvertAffine(inv, rotation));
    const float normals[][3] = {{1, 0, 0}, {0, 0.6f, 0.8f}, {-0.48f, 0.6f, -0.64f}, {0, 0, -1}};
    for (const auto& n : normals) {
        float rn[3];
        // For a pure rotation the inverse is the transpose, so multiplying by the inverse this way
        // round turns the normal forward into the source's space. The moved context must give the
        // same irradiance for the object's normal as the source gives for the turned one.
        for (int i = 0; i < 3; ++i)
            rn[i] = n[0] * inv.m[i][0] + n[1] * inv.m[i][1] + n[2] * inv.m[i][2];
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_NEAR(EvaluateIrradiance(out, n, ch), EvaluateIrradiance(source, rn, ch), 1e-4f);
    }
    // Light 0's direction turns with the inverse; light 3 is copied.
    const float d[3] = {source.directions[0][0], source.directions[1][0], source.directions[2][0]};
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(out.directions[k][0], d[0] * inv.m[0][k] + d[1] * inv.m[1][k] + d[2] * inv.m[2][k],
                    1e-5f);
    EXPECT_EQ(out.directions[0][3], source.directions[0][3]);
    EXPECT_EQ(out.eye[3], 1.0f);
}

// The per-frame update ----------------------------------------------------

struct RecordingCars final : LightingCars {
    // The log is optional: tests that only count calls leave it null. Only player 0 has a followed
    // car, at (1, 2, 3) and facing +x, so other players' headlights have nothing to copy.
    std::vector<std::string>* log = nullptr;
    bool FollowedCarMatrix(int player, float position[3], float direction[3]) override {
        if (player != 0) return false;
        for (int i = 0; i < 3; ++i) {
            position[i] = float(i + 1);
            direction[i] = i == 0 ? 1.0f : 0.0f;
        }
        return true;
    }
    void UpdateMipMapBias() override { ++mipBias; }
    void StartCarRendering() override {
        if (log) log->push_back("car rendering");
    }
    int mipBias = 0;
};

// Each frame update copies the view counters to the last-frame set, derives the car effects scale
// from the third counter and then zeroes the live ones. That is why the loop fills them again for
// each case. The mip bias is updated once per frame, three times in all.
TEST_F(Lighting, FrameUpdateRefreshesHeadlightsCountersAndScale) {
    RecordingCars cars;
    LightingCarsService::Scoped scoped(cars);
    PlayerHeadlight(1).position[0] = 42.0f;
    struct Case {
        uint32_t third;
        float scale;
    } cases[] = {{0, 1.0f}, {2, 0.6f}, {9, 0.25f}};
    for (const Case& c : cases) {
        PlayerOneViewCounters()[0] = 5;
        PlayerOneViewCounters()[2] = c.third;
        eUpdateLightingForFrame();
        EXPECT_FLOAT_EQ(CarEffectsScale(), c.scale);
        EXPECT_EQ(LastPlayerOneViewCounters()[0], 5u);
        EXPECT_EQ(PlayerOneViewCounters()[0], 0u);
        EXPECT_EQ(PlayerOneViewCounters()[2], 0u);
    }
    EXPECT_EQ(PlayerHeadlight(0).position[2], 3.0f);
    EXPECT_EQ(PlayerHeadlight(0).direction[0], 1.0f);
    EXPECT_EQ(PlayerHeadlight(1).position[0], 42.0f); // no followed car: kept
    EXPECT_EQ(cars.mipBias, 3);
}

class LightingStart : public RendererTest {
protected:
    // Starting the lighting leaves a rig action, a treatment mode and a queued command behind.
    // These are undone before the base class takes the renderer down.
    void TearDown() override {
        ENISLightRigs::SetAction(nullptr);
        ResetLightingState();
        SetVisualTreatmentMode(0);
        DiscardDeferredCommands();
        RendererTest::TearDown();
    }
};

TEST_F(LightingStart, StartsTheRendererAndHearsLightRigs) {
    std::vector<std::string> log;
    RecordingCars cars;
    cars.log = &log;
    // The cars service must be in place before eStartLighting, which calls it to start car
    // rendering.
    LightingCarsService::Scoped scoped(cars);
    SetSpecularScale(0.5f);
    eStartLighting();
    EXPECT_EQ(TheDeferredBuffer.Written(), 1u); // the renderer start's ready record
    EXPECT_EQ(VisualTreatmentMode(), 2);
    EXPECT_EQ(SpecularScale(), 1.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"car rendering"}));
    EXPECT_EQ(GetTimeOfDayLighting()->collectionKey, kDefaultTimeOfDay);
    // The event has the same arguments as ApplyLightRig: selector 3 is the world set and light 1
    // its first entry. The set changes only if the start has connected the event to the light
    // sets.
    ENISLightRigs rig(3, 1, 1, 15, 25, 0.5f, 0.5f, 0.5f, 6);
    rig.Process();
    EXPECT_EQ(GetStaticLightSet(kWorldLightSet).lights[0].intensity, 6.0f);
    EXPECT_EQ(GetStaticLightSet(kWorldLightSet).lights[0].type, 1u);
}

} // namespace
} // namespace render
