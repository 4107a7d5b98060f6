/*
 * Checks sparks from the queued request to the streak quads they are drawn as. An update turns
 * each request into sparks through the definitions its collection names; sparks then move, bounce
 * or die by a time step, and the survivors are written into the main quad batch. Sparks, requests
 * and the world test are global state, so the fixture resets them around each test. An impact is
 * predicted before a hand-made spark is added, and the move that reaches it carries out the
 * bounce.
 */
#include "render/frame/Sparks.h"

#include "attrib/Key.h"
#include "attrib/Types.h"
#include "attrib/tests/support/VaultWriter.h"
#include "render/effects/Batches.h"
#include "render/frame/QuadRing.h"
#include "render/frame/ScreenPolygons.h"
#include "render/handoff/DeferredCommands.h"
#include "render/handoff/RenderOptions.h"
#include "render/particles/EmitterCollections.h"
#include "render/particles/EmitterSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace render {
namespace {

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr float kStill[4] = {0, 0, 0, 0};

// A floor at height 0 facing up.
bool Floor(const float from[3], const float to[3], float hit[3], float normal[3]) {
    // The segment has to start at or above 0 and end strictly below it, so the divisor is above
    // zero and f stays below 1. From z 1 to z -3, f is 1 / 4.
    if (!(from[2] >= 0 && to[2] < 0)) return false;
    const float f = from[2] / (from[2] - to[2]);
    for (int i = 0; i < 3; ++i)
        hit[i] = from[i] + (to[i] - from[i]) * f;
    normal[0] = normal[1] = 0, normal[2] = 1;
    return true;
}

struct SparkTest : ::testing::Test {
    void SetUp() override {
        ResetSparks();
        InitSparks();
        SetSparkWorldTest(Floor);
    }
    void TearDown() override { ResetSparks(); }
    static SparkDefinition Definition(float count, float alpha = 0.8f) {
        SparkDefinition d{};
        d.countBase = count;
        d.colour[0] = 1, d.colour[1] = 0.5f, d.colour[2] = 0.25f, d.colour[3] = alpha;
        d.lifetime = 1;
        d.streakBase = 40;
        d.width = 20;
        d.elasticity = 128;
        return d;
    }
    static SparkRequest Request() {
        SparkRequest r{};
        std::memcpy(r.matrix, kIdentity, sizeof r.matrix);
        r.intensity = 1;
        return r;
    }
    // A spark going straight down. Duration starts equal to life; a predicted impact replaces the
    // duration with the time of the hit.
    static Spark Falling(float z, float speed, float life) {
        Spark s{};
        s.position[2] = z;
        s.velocity[2] = -speed;
        s.life = s.duration = life;
        s.elasticity = 128;
        return s;
    }
};

// Intensity sets the alpha (unless it is 1) and scales the count from 1 up.
TEST_F(SparkTest, IntensityScalesTheCountAndCapsTheAlpha) {
    // At intensity 1 the alpha is 0.8 * 255 = 204. Otherwise it follows the intensity up to a cap:
    // the 21 at one half is half the 42 at 2. The count of 4 doubles at 2 but is not reduced at
    // 0.5, and at 0 or below nothing is emitted.
    struct Case {
        float intensity;
        int count;
        uint32_t alpha;
    } cases[] = {{1, 4, 204}, {0.5f, 4, 21}, {2, 8, 42}, {0, 0, 0}, {-1, 0, 0}};
    for (const Case& c : cases) {
        ResetSparks();
        EmitSparks(Definition(4), Request(), 1.0f / 30, c.intensity, false);
        ASSERT_EQ(SparkCount(), c.count) << c.intensity;
        if (c.count > 0) {
            EXPECT_EQ(SparkAt(0)->colour >> 24, c.alpha) << c.intensity;
            // Channels are truncated, not rounded: 0.5 * 255 = 127.5 gives 0x7F and 0.25 * 255 =
            // 63.75 gives 0x3F.
            EXPECT_EQ(SparkAt(0)->colour & 0xFFFFFF, 0xFF7F3Fu);
        }
    }
}

// The sparks of one request are spread over the step: each later one starts
// further along its path.
TEST_F(SparkTest, SparksOfAStepStartSpacedAlongIt) {
    SparkDefinition d = Definition(2);
    d.baseVelocity[0] = 1;
    SparkRequest r = Request();
    r.velocity[0] = 3;
    r.matrix[12] = 5; // the group's position
    // Two sparks share a step of 0.1, so they are 0.05 apart and the second starts at 5 + 3 * 0.05
    // = 5.15. The speed is the request's 3, not the sum of 4 with the base velocity.
    EmitSparks(d, r, 0.1f, 1, false);
    ASSERT_EQ(SparkCount(), 2);
    EXPECT_FLOAT_EQ(SparkAt(0)->time, 0);
    EXPECT_FLOAT_EQ(SparkAt(0)->position[0], 5);
    EXPECT_FLOAT_EQ(SparkAt(0)->velocity[0], 3);
    EXPECT_FLOAT_EQ(SparkAt(1)->time, 0.05f);
    EXPECT_FLOAT_EQ(SparkAt(1)->position[0], 5 + 3 * 0.05f);
    EXPECT_NE(SparkRandomState(), kSparkRandomStart);
}

TEST_F(SparkTest, AStepOfZeroEmitsAndMovesNothing) {
    ASSERT_TRUE(AddSpark(Falling(5, 1, 1)));
    const Spark before = *SparkAt(0);
    EmitSparks(Definition(4), Request(), 0, 1, false);
    MoveSparks(0);
    ASSERT_EQ(SparkCount(), 1);
    EXPECT_EQ(std::memcmp(SparkAt(0), &before, sizeof before), 0);
}

TEST_F(SparkTest, AFallingSparkBouncesOffTheFloorWithItsElasticity) {
    Spark s = Falling(1, 10, 5);
    // The prediction raises the start by 0.15 to 1.15, so at speed 10 the floor is reached after
    // 1.15 / 10 = 0.115 s, and that becomes the duration in place of 5.
    PredictSparkImpact(s);
    ASSERT_TRUE(s.flags & kSparkImpact);
    EXPECT_FLOAT_EQ(s.position[2], 1.15f);
    EXPECT_NEAR(s.duration, 0.115f, 1e-6f);
    ASSERT_TRUE(AddSpark(s));
    // The step runs past the impact at 0.115. The spark leaves the impact point with its speed
    // times 128 / 255, so 10 becomes 5.0196, and the 0.085 s left over are not flown: its time
    // restarts at 0. The whole step still counts against the life, which leaves 4.8.
    MoveSparks(0.2f);
    ASSERT_EQ(SparkCount(), 1);
    const Spark& b = *SparkAt(0);
    EXPECT_EQ(b.flags & (kSparkBounced | kSparkImpact), kSparkBounced) << "flies on without a floor below";
    EXPECT_NEAR(b.velocity[2], 5.0196f, 1e-4f);
    EXPECT_NEAR(b.position[2], 0.15f, 1e-5f) << "the impact point, raised for the next prediction";
    EXPECT_FLOAT_EQ(b.time, 0);
    EXPECT_NEAR(b.duration, 5 - 0.2f, 1e-5f);
}

// A hit far below (a barrier's foot), reached long after the life.
bool DeepHit(const float from[3], const float[3], float hit[3], float normal[3]) {
    hit[0] = from[0], hit[1] = from[1], hit[2] = -100;
    normal[0] = normal[1] = 0, normal[2] = 1;
    return true;
}

TEST_F(SparkTest, AnImpactAfterTheLifeEndsTheSparkUnbounced) {
    SetSparkWorldTest(DeepHit);
    // At speed 1 the hit is some 110 s away while the life is 0.1, so the life has to win although
    // the impact flag is set. The two steps take the time to 0.05 and then 0.11.
    Spark s = Falling(10, 1, 0.1f);
    PredictSparkImpact(s);
    ASSERT_TRUE(s.flags & kSparkImpact);
    ASSERT_TRUE(AddSpark(s));
    MoveSparks(0.05f);
    EXPECT_EQ(SparkCount(), 1);
    MoveSparks(0.06f);
    EXPECT_EQ(SparkCount(), 0);
}

// Survivors keep their order when the dead are packed out.
TEST_F(SparkTest, DeadSparksArePackedOut) {
    // Speed 0 at height 100 leaves age as the only end. The width serves as a tag: 50, 1 and 70,
    // of which the middle one dies in the step.
    for (float life : {0.5f, 0.01f, 0.7f}) {
        Spark s = Falling(100, 0, life);
        s.width = uint8_t(life * 100);
        AddSpark(s);
    }
    MoveSparks(0.1f);
    ASSERT_EQ(SparkCount(), 2);
    EXPECT_EQ(SparkAt(0)->width, 50);
    EXPECT_EQ(SparkAt(1)->width, 70);
}

TEST_F(SparkTest, RequestsAndSparksBeyondTheirCapacitiesAreDropped) {
    for (int i = 0; i < kMaxSparkRequests + 1; ++i)
        QueueSparkRequest(1, kStill, kIdentity, nullptr, nullptr);
    EXPECT_EQ(SparkRequestCount(), kMaxSparkRequests);
    for (int i = 0; i < kMaxSparks; ++i)
        ASSERT_TRUE(AddSpark(Falling(100, 0, 10)));
    EXPECT_FALSE(AddSpark(Falling(100, 0, 10)));
    EmitSparks(Definition(4), Request(), 0.1f, 1, false);
    EXPECT_EQ(SparkCount(), kMaxSparks);
}

TEST_F(SparkTest, EachSparkWritesOneStreakQuadIntoTheMainBatch) {
    CreateMainQuadBatch();
    Spark s{};
    s.position[0] = 1;
    s.velocity[0] = 2;
    s.time = 0.5f;
    s.life = s.duration = 1;
    s.width = 204;
    s.streak = 102; // 0.0498 s
    s.colour = 0x80FF0000u;
    s.rect[0] = 0, s.rect[1] = 51, s.rect[2] = 255, s.rect[3] = 102;
    AddSpark(s);
    const uint32_t slot = SparkBatchSlot();
    WriteSparkQuads();
    QuadBatch& batch = MainQuadBatch();
    ASSERT_EQ(batch.quadCount, 1u);
    const auto* v = reinterpret_cast<const QuadVertex*>(batch.staging);
    // Width and streak are stored in units of 1 / 2048. The streak starts at 1 + 2 * 0.5 = 2,
    // where the spark is now, and ends where it will be 102 / 2048 s later; the width goes along
    // z. Texture coordinates are rect bytes over 255: 51 gives 0.2 and 102 gives 0.4.
    const float w = 204 / 2048.0f, end = 1 + 2 * (0.5f + 102 / 2048.0f);
    const float expected[4][5] = {{2, 0, 0, 0.2f}, {2, w, 1, 0.2f}, {end, w, 1, 0.4f}, {end, 0, 0, 0.4f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].z, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(v[i].u, expected[i][2]) << i;
        EXPECT_FLOAT_EQ(v[i].v, expected[i][3]) << i;
        EXPECT_EQ(v[i].colour, 0x80FF0000u);
    }
    EXPECT_EQ(SparkBatchSlot(), (slot + 1) % kQuadBatchSlots);
    // Once the sparks are gone the batch draws nothing.
    ResetSparks();
    InitSparks();
    UpdateSparks(0.1f);
    EXPECT_EQ(batch.quadCount, 0u);
    ReleaseMainQuadBatch();
    RunDeferredCommandsNow();
}

// The whole path: an emitter whose spark list names a spark collection
// queues a request while option 12 is on; the update emits every definition
// of the collection's list, a reference that does not resolve taking the
// class's "default".
struct SparkVault : SparkTest {
    static constexpr uint32_t kEmitterClass = Attrib::StringToKey("emitterdata");
    static constexpr uint32_t kListClass = Attrib::StringToKey("sparklist");
    static constexpr uint32_t kSparkClass = Attrib::StringToKey("sparkdata");
    void SetUp() override {
        SparkTest::SetUp();
        using Attrib::Test::VaultWriter;
        const uint32_t refType = Attrib::StringToKey("Attrib::RefSpec");
        VaultWriter w("sparks");
        w.AddClass(kSparkClass, kSparkLayoutSize);
        for (const auto& [name, count] : {std::pair{"default", 2.0f}, std::pair{"grind", 3.0f}}) {
            w.AddCollection(kSparkClass, Attrib::StringToKey(name));
            SparkDefinition d = Definition(count);
            // The definition is copied as raw bytes, so its fields must match the collection
            // layout and it must be at least kSparkLayoutSize bytes long.
            w.SetLayoutBytes(kSparkClass, Attrib::StringToKey(name), 0, &d, kSparkLayoutSize);
        }
        w.AddClass(kListClass, 4);
        w.Define(kListClass, kSparkListKey, refType, 12, true);
        w.AddCollection(kListClass, Attrib::StringToKey("grinding"));
        // A reference is three 32-bit words, starting with the class key and the collection key,
        // hence the element size of 12. No "nosuch" collection is added, so the second one falls
        // back to "default" and its 2 sparks.
        const uint32_t refs[2][3] = {{kSparkClass, Attrib::StringToKey("grind"), 0},
                                     {kSparkClass, Attrib::StringToKey("nosuch"), 0}};
        w.SetArray(kListClass, Attrib::StringToKey("grinding"), kSparkListKey, 12, 2, refs);
        w.AddClass(kEmitterClass, kEmitterLayoutSize);
        w.Define(kEmitterClass, kEmitterSparksKey, refType, 12, true);
        w.AddCollection(kEmitterClass, Attrib::StringToKey("sparky"));
        w.SetLayout(kEmitterClass, Attrib::StringToKey("sparky"), 236, 1.0f);
        w.SetLayout(kEmitterClass, Attrib::StringToKey("sparky"), 216, 30.0f);
        const uint32_t list[1][3] = {{kListClass, Attrib::StringToKey("grinding"), 0}};
        w.SetArray(kEmitterClass, Attrib::StringToKey("sparky"), kEmitterSparksKey, 12, 1, list);
        vault = std::make_unique<Attrib::Test::LoadedVault>("sparks", w.Build());
    }
    void TearDown() override {
        // Emitter data read from the vault is cleared while the vault is still loaded.
        EmitterSystem::ClearEmitterCollections();
        vault.reset();
        SparkTest::TearDown();
    }
    std::unique_ptr<Attrib::Test::LoadedVault> vault;
};

TEST_F(SparkVault, AnEmitterSparkListFeedsTheUpdate) {
    const EmitterData* data = EmitterSystem::GetEmitterData(kEmitterClass, Attrib::StringToKey("sparky"));
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->sparkRefCount, 1);
    const Attrib::Collection* list = Attrib::FindCollection(kListClass, Attrib::StringToKey("grinding"));
    ASSERT_NE(list, nullptr);
    QueueSparkRequest(1, kStill, kIdentity, list, nullptr);
    UpdateSparks(1.0f / 30);
    EXPECT_EQ(SparkCount(), 3 + 2);
    EXPECT_EQ(SparkRequestCount(), 0);
    UpdateSparks(1.0f / 30);
    EXPECT_EQ(SparkCount(), 5) << "a request is used once";

    // Through an emitter: option 12 gates the request.
    const int32_t option = RenderPlatform::GetOption(12);
    Emitter e{};
    e.data = data;
    e.intensityMin = 0, e.intensityMax = 1;
    float motion[7] = {};
    // Off goes first: no update uses up requests between the rounds, so one queued with the option
    // on would still be counted afterwards.
    for (int on : {0, 1}) {
        RenderPlatform::SetOption(12, on);
        e.cloud = nullptr;
        EmitterSystem::Init();
        e.Spawn(1.0f / 30, 1, kIdentity, motion);
        EXPECT_EQ(SparkRequestCount(), on) << on;
        e.DropCloud();
        EmitterSystem::Shutdown();
    }
    RenderPlatform::SetOption(12, option);
}

} // namespace
} // namespace render
