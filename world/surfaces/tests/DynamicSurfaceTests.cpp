/*
 * Checks pooled ground surfaces such as puddles from creation to removal, using data written in
 * memory and a fake renderer. SurfaceVault builds the collections, the fixture opens the pool and
 * loads them, and Make turns a key and a position into a live surface. The pool is shared through
 * static functions, so SetUp and TearDown must open and close it around a test. UpdateAll drives
 * age, radius, colour and list order, while DrawAll feeds the visibility that decides which
 * surface is evicted. Further tests scatter puddles over a small written track and read effect
 * trigger records from a bundle.
 */
#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "core/Hash.h"
#include "world/WorldRecords.h"
#include "world/WorldServices.h"
#include "world/surfaces/DynamicSurface.h"
#include "world/collision/tests/support/CollisionFixture.h"
#include "world/streaming/tests/support/TrackWriter.h"
#include "world/writers/WorldChunkWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kSurfaceClass = 0xFB111FEFu;
const uint32_t kPuddle = Attrib::StringToKey("puddle");
const uint32_t kShort = Attrib::StringToKey("short");
const uint32_t kDry = Attrib::StringToKey("dry");
const uint32_t kGrowing = Attrib::StringToKey("growing");
const uint32_t kInstant = Attrib::StringToKey("instant");
const uint32_t kWet = Attrib::StringToKey("wet");

// Fills a record whose start and end values are equal, so a surface made from it keeps its radius
// and colour, and its lifetime has no spread. A test that wants change overwrites the end values
// afterwards.
DynamicSurfaceLayout Layout(float radius, float lifetime, bool road) {
    DynamicSurfaceLayout a{};
    // Evenly spaced values from 0 to 1 make the curve a straight line: half way through a life it
    // yields 0.5.
    const float linear[4] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
    std::memcpy(a.radiusCurve, linear, sizeof linear);
    std::memcpy(a.colourCurve, linear, sizeof linear);
    // Without this the reference stays zeroed by the initialiser, and the lookups made for wheels
    // pass the surface over.
    if (road) a.roadSurface = Attrib::RefSpec(kSurfaceClass, kWet);
    a.textureKey = StringHash("PUDDLE");
    a.startRadius = a.endRadius = radius;
    a.minLifetime = a.maxLifetime = lifetime;
    a.startColour = a.endColour = 0x80402010u;
    return a;
}

// The dynamic-surface collections: a puddle of radius 2 for 10 s that wheels
// feel, a shorter one, a dry one without a road surface, one that grows from
// 1 to 3 and fades, and one without a lifetime; and the wet road surface.
std::unique_ptr<Attrib::Test::LoadedVault> SurfaceVault() {
    Attrib::Test::VaultWriter w("surfaces");
    w.AddClass(kDynamicSurfaceClass, sizeof(DynamicSurfaceLayout));
    w.AddClass(kSurfaceClass, 0);
    w.AddCollection(kSurfaceClass, kWet);
    auto add = [&](uint32_t key, const DynamicSurfaceLayout& a) {
        w.AddCollection(kDynamicSurfaceClass, key);
        w.SetLayoutBytes(kDynamicSurfaceClass, key, 0, &a, sizeof a);
    };
    add(kPuddle, Layout(2.0f, 10.0f, true));
    add(kShort, Layout(2.0f, 5.0f, true));
    add(kDry, Layout(2.0f, 10.0f, false));
    DynamicSurfaceLayout growing = Layout(1.0f, 4.0f, true);
    growing.endRadius = 3.0f;
    // Just the top byte differs from the start colour 0x80402010, so alpha fades from 0x80 to 0
    // while the other three bytes stay put.
    growing.endColour = 0x00402010u;
    add(kGrowing, growing);
    add(kInstant, Layout(1.0f, 0.0f, true));
    return std::make_unique<Attrib::Test::LoadedVault>("surfaces", w.Build());
}

// Records what drawing asks of the renderer. The drawing test changes size, viewId and frame
// between draws to steer the size limit, the view check and the restart of visibility in a new
// frame; polys and last hold the outcome.
struct FakeRenderer : WorldRenderServices {
    int polys = 0;
    WorldPoly last{};
    float size = 20.0f;
    int viewId = 1;
    uint32_t frame = 1;
    const TextureInfo* GetTexture(uint32_t key) override {
        // The pointer is merely a non-null token for a known texture. No TextureInfo lies behind
        // it, so nothing may read through it.
        return key == StringHash("PUDDLE") ? reinterpret_cast<const TextureInfo*>(this) : nullptr;
    }
    bool GetViewInfo(const render::eView&, WorldViewInfo& out) override {
        out.id = viewId;
        return true;
    }
    float GetScreenSize(const render::eView&, const float*, const float*) override { return size; }
    void RenderPoly(const render::eView&, const WorldPoly& poly, const TextureInfo*) override {
        ++polys;
        last = poly;
    }
    uint32_t RenderFrameNumber() override { return frame; }
};

class DynamicSurfaces : public ::testing::Test {
protected:
    void SetUp() override {
        DynamicSurface::InitPool();
        mVault = SurfaceVault();
    }
    // The pool closes before the vault is dropped, so the surfaces are gone while the collections
    // they were made from are still loaded.
    void TearDown() override {
        DynamicSurface::ShutdownPool();
        mVault.reset();
    }
    // Yields null when the key names no collection or the position holds a NaN. The normal passed
    // on is straight up.
    static DynamicSurface* Make(uint32_t key, const Vector3& p) {
        const Attrib::Instance instance(kDynamicSurfaceClass, key);
        return DynamicSurface::Create(p, Vector3{0, 1, 0}, instance);
    }
    std::unique_ptr<Attrib::Test::LoadedVault> mVault;
};

TEST_F(DynamicSurfaces, TheSixtyFifthEvictsTheLeastVisibleAndOfThoseTheSoonestToExpire) {
    std::vector<DynamicSurface*> made;
    // 64 surfaces fill the pool without evicting one. Surface 10 gets the 5 s collection and the
    // others the 10 s one, which later breaks the tie.
    for (int i = 0; i < 64; ++i)
        made.push_back(Make(i == 10 ? kShort : kPuddle, Vector3{float(i) * 10.0f, 0, 0}));
    ASSERT_EQ(DynamicSurface::Count(), 64);
    for (DynamicSurface* s : made)
        s->SetVisibility(5);
    // Surfaces 3 and 10 now have visibility 1 against 5 for the rest. After the update of 0.1 s,
    // surface 10 has 4.9 s left and surface 3 has 9.9 s, so 10 heads the list and is the next to
    // go.
    made[3]->SetVisibility(1);
    made[10]->SetVisibility(1);
    DynamicSurface::UpdateAll(0.1f); // orders the list
    EXPECT_EQ(DynamicSurface::First(), made[10]) << "as visible as surface 3, with less time left";
    // The new surface takes the place of the list's head, so the count stays at 64 and surface 3
    // moves up without another update. From here made[10] no longer stands for the surface it was.
    Make(kPuddle, Vector3{0, 0, 1000});
    EXPECT_EQ(DynamicSurface::Count(), 64);
    EXPECT_EQ(DynamicSurface::First(), made[3]);
    // A missing collection creates nothing; nor does a position that is not
    // a number.
    EXPECT_EQ(Make(Attrib::StringToKey("none"), Vector3{0, 0, 0}), nullptr);
    EXPECT_EQ(Make(kPuddle, Vector3{std::nanf(""), 0, 0}), nullptr);
}

TEST_F(DynamicSurfaces, QueriesTakeTheSquareInclusivelyTheCircleStrictlyAndAHeightBand) {
    Make(kPuddle, Vector3{10, 5, 10});
    Make(kDry, Vector3{30, 5, 30});
    // The puddle at x 10 with radius 2 spans x 8 to 12. The corner point is 1.9 off on both axes,
    // so it is inside the square, but its distance of about 2.69 puts it outside the circle. In
    // height a point counts above 4.5 and below 7.5, with both ends excluded.
    struct Row {
        const char* what;
        Vector3 point;
        bool found;
    } rows[] = {
        {"the centre", {10, 5, 10}, true},
        {"just inside the circle", {11.99f, 5, 10}, true},
        {"on the square's edge, on the circle", {12, 5, 10}, false},
        {"in the square's corner, outside the circle", {11.9f, 5, 11.9f}, false},
        {"past the square", {12.01f, 5, 10}, false},
        {"0.5 below the surface", {10, 4.5f, 10}, false},
        {"just above that", {10, 4.51f, 10}, true},
        {"2.5 above", {10, 7.5f, 10}, false},
        {"just below that", {10, 7.49f, 10}, true},
        {"a surface without a road surface", {30, 5, 30}, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(DynamicSurface::FindAt(r.point) != nullptr, r.found) << r.what;
    // FindAt gives the surface itself, GetSurfaceAt the road surface it refers to, here the wet
    // one. The dry puddle exists at its spot but has no reference to give.
    Attrib::Instance wheel;
    EXPECT_TRUE(DynamicSurface::GetSurfaceAt(Vector3{10, 5, 10}, wheel));
    EXPECT_EQ(wheel.GetCollectionKey(), kWet);
    EXPECT_FALSE(DynamicSurface::GetSurfaceAt(Vector3{30, 5, 30}, wheel));
}

TEST_F(DynamicSurfaces, RadiusAndColourFollowTheirCurvesOverTheLife) {
    DynamicSurface* fixed = Make(kPuddle, Vector3{0, 0, 0});
    DynamicSurface* growing = Make(kGrowing, Vector3{50, 0, 0});
    Make(kInstant, Vector3{100, 0, 0});
    EXPECT_EQ(fixed->GetFlags() & (DynamicSurface::kRadiusChanges | DynamicSurface::kColourChanges), 0u);
    // Before the first update the radius is the start value, while the maximum already takes in
    // the end value.
    EXPECT_EQ(growing->GetRadius(), 1.0f);
    EXPECT_EQ(growing->GetMaxRadius(), 3.0f);
    // The growing surface lives 4 s, so 2 s is its midpoint: radius 1 + (3 - 1) * 0.5 = 2, and
    // alpha falls from 0x80 to 0x40.
    DynamicSurface::UpdateAll(2.0f);
    EXPECT_EQ(DynamicSurface::Count(), 2) << "a surface without a lifetime goes at its first update";
    EXPECT_EQ(fixed->GetRadius(), 2.0f);
    EXPECT_NEAR(growing->GetRadius(), 2.0f, 1e-5f) << "half way along a linear curve";
    EXPECT_EQ(growing->GetColour() >> 24, 0x40u);
    EXPECT_EQ(growing->GetColour() & 0xFFFFFFu, 0x402010u);
    EXPECT_EQ(DynamicSurface::Curve(std::array<float, 4>{2, 2, 2, 2}.data(), 0.5f), 1.0f) << "clamped";
    // 4 s in total end the growing surface, so its pointer is dead after this call; the 10 s
    // puddle stays.
    DynamicSurface::UpdateAll(2.0f);
    EXPECT_EQ(DynamicSurface::Count(), 1);
    DynamicSurface::RemoveAll();
    EXPECT_EQ(DynamicSurface::Count(), 0);
}

TEST_F(DynamicSurfaces, DrawingQueuesVisibleQuadsAndCountsThePlayerViews) {
    FakeRenderer renderer;
    // Declared after the renderer and so destroyed before it: the fake outlives its installation.
    ScopedWorldServices<WorldRenderServices> install(&renderer);
    DynamicSurface::RemoveAll();
    DynamicSurface* s = Make(kPuddle, Vector3{1, 2, 3});
    // Raw storage takes the place of a view. The fake ignores the view it is handed and answers
    // from its own fields.
    alignas(16) static char viewBytes[256];
    const auto& view = reinterpret_cast<const render::eView&>(viewBytes);
    DynamicSurface::DrawAll(view);
    ASSERT_EQ(renderer.polys, 1);
    // The corners lie 0.05 above the ground in render space (z up), around
    // the surface's render position (3, -1, 2), on the upward-facing ground.
    for (const auto& c : renderer.last.corners) {
        EXPECT_NEAR(c[2], 2.05f, 1e-5f);
        // The radius of 2 is half the quad's side, so a corner lies 2 * sqrt(2), about 2.83, from
        // the centre.
        EXPECT_NEAR(std::hypot(c[0] - 3.0f, c[1] + 1.0f), 2.0f * std::sqrt(2.0f), 1e-4f);
    }
    EXPECT_EQ(renderer.last.colours[0], 0x80402010u);
    EXPECT_EQ(s->GetVisibility(), 20);
    renderer.size = 5.0f;
    renderer.viewId = 7;
    DynamicSurface::DrawAll(view);
    EXPECT_EQ(renderer.polys, 1) << "too small to draw";
    EXPECT_EQ(s->GetVisibility(), 20) << "kept within the frame";
    renderer.frame = 2;
    DynamicSurface::DrawAll(view);
    EXPECT_EQ(s->GetVisibility(), 0) << "a new frame starts again, and view 7 does not count";
}

TEST_F(DynamicSurfaces, PuddlesAreScatteredOnlyOntoGroundThatFacesUp) {
    using namespace WorldTest;
    PackSpec flat;
    InstanceSpec ground;
    ground.position = Vector3{50, 0, 50};
    ground.half = Vector3{50, 10, 50};
    // Covers the box's half diagonal, sqrt(50 * 50 + 10 * 10 + 50 * 50), about 71.4.
    ground.radius = 72;
    flat.instances.push_back(ground);
    ArticleSpec a;
    a.strips.push_back(FlatQuad(50, 0.0f));
    flat.articles[0] = a;
    GridSpec g;
    Track track(g, {flat});
    ASSERT_TRUE(track.loaded);
    // With 0 as third argument all 8 drops stay; with 1 they are all removed. The fourth bounds
    // how far from the centre a drop lands. The centre is at height 1, yet the puddles must lie on
    // the ground at 0.
    ScatterPuddles(kPuddle, 8, 0.0f, 3.0f, Vector3{50, 1, 50});
    EXPECT_EQ(DynamicSurface::Count(), 8);
    for (DynamicSurface* s = DynamicSurface::First(); s != nullptr; s = s->Next()) {
        EXPECT_NEAR(s->GetPosition().y, 0.0f, 1e-4f);
        EXPECT_LE(std::fabs(s->GetPosition().x - 50.0f), 3.0f);
    }
    DynamicSurface::RemoveAll();
    ScatterPuddles(kPuddle, 8, 1.0f, 3.0f, Vector3{50, 1, 50});
    EXPECT_EQ(DynamicSurface::Count(), 0) << "every drop removed";
    // The ground reaches from 0 to 100 in x and z, so 500 is far outside it.
    ScatterPuddles(kPuddle, 8, 0.0f, 3.0f, Vector3{500, 1, 500});
    EXPECT_EQ(DynamicSurface::Count(), 0) << "no ground there";
}

TEST(SurfaceEffectTriggers, RecordsFeedTheListAndRecordsThatAreNotNumbersAreRefused) {
    using namespace TrackTest;
    {
        // The enclosing block limits the bundle's life: once it is destroyed at the closing brace,
        // the trigger list must be empty again.
        ChunkBuilder b;
        WriteSurfaceZones(b, {{0xAB, {1, 2, 3}, {4, 5, 6}}, {0xCD, {0, 0, 0}, {1, 1, 1}}});
        LoadedBundle bundle(b.Finish());
        ASSERT_TRUE(bundle.IsLoaded());
        ASSERT_EQ(GetSurfaceEffectTriggerCount(), 2u);
        EXPECT_EQ(GetSurfaceEffectTrigger(0)->key, 0xABu);
        EXPECT_EQ(GetSurfaceEffectTrigger(1)->half[2], 1.0f);
    }
    EXPECT_EQ(GetSurfaceEffectTriggerCount(), 0u);
    ChunkBuilder b;
    // A single NaN in a position makes the whole load fail and leaves no record behind.
    WriteSurfaceZones(b, {{0xAB, {std::nanf(""), 2, 3}, {4, 5, 6}}});
    LoadedBundle bundle(b.Finish());
    EXPECT_FALSE(bundle.IsLoaded());
    EXPECT_EQ(GetSurfaceEffectTriggerCount(), 0u);
    EXPECT_EQ(GetTimeOfDay(), 0);
}

} // namespace
