// World-animation trees: their assembly from the bundle's chunks, the
// controller's playing modes, the procedural animators and the pool.
#include "render/tests/LoadedBundle.h"
#include "render/world/SpaceNode.h"
#include "render/world/WorldModel.h"
#include "render/worldanim/WorldAnim.h"
#include "render/writers/WorldAnimWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace render {
namespace {

class WorldAnimTest : public ::testing::Test {
protected:
    void SetUp() override {
        WorldAnimTreePool::Clear();
        ResetWorldAnimLoader();
    }
    void TearDown() override {
        WorldAnimTreePool::Clear();
        ResetWorldAnimLoader();
        DeletePendingSpaceNodes();
    }
};

Matrix4 At(float x, float y, float z) {
    Matrix4 m = Matrix4Identity();
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

WorldAnimNodeSpec Keyframed(int frames, uint32_t playFlags) {
    WorldAnimNodeSpec n = MakeWorldAnimNode(kAnimNodeKeyframed, kAnimNoParent, 0, 0, 0);
    n.def.keyframeCount = uint32_t(frames);
    n.def.playFlags = playFlags;
    for (int i = 0; i < frames; ++i)
        n.keyframes.push_back(At(float(i), 0, 0));
    return n;
}

FileWriters::Bytes Set(uint32_t kind, const std::vector<std::vector<WorldAnimNodeSpec>>& trees) {
    FileWriters::BundleWriter w;
    WriteWorldAnimSet(w, kind, trees);
    return w.Finish();
}

TEST(WorldAnimRecords, RegisteredForEveryTreeSetChunk) {
    for (uint32_t id : {kWorldAnimSetChunk, kWorldAnimKeyframeChunk, kWorldAnimNodeChunk, kWorldAnimTreeChunk,
                        kWorldAnimSpareChunk}) {
        const ChunkLoader* l = FindChunkLoader(id);
        ASSERT_NE(l, nullptr) << std::hex << id;
        EXPECT_EQ(l->GetLoadFunction(), &LoadWorldAnimChunk);
    }
    EXPECT_FLOAT_EQ(WorldAnimSpeed(0x10), 1.0f);
    EXPECT_FLOAT_EQ(WorldAnimSpeed(0x2F), 3.0f);
}

TEST(WorldAnimController, PlayingModes) {
    // Ping-pong over 10 frames at speed 1: up to 10 in 2/3 s, back to 0 in
    // another 2/3 s, and on again.
    WorldAnimController c;
    c.state = 1;
    c.speed = 1.0f;
    c.length = 10.0f;
    c.flags = WorldAnimController::kPingPong;
    for (int i = 0; i < 40; ++i)
        c.Advance(1.0f / 60.0f);
    EXPECT_NEAR(c.time, 10.0f, 1e-3f);
    for (int i = 0; i < 40; ++i)
        c.Advance(1.0f / 60.0f);
    EXPECT_NEAR(c.time, 0.0f, 1e-3f);
    c.Advance(0.2f);
    EXPECT_EQ(c.phase, 0) << "ping-pong never stops by itself";
    EXPECT_NEAR(c.time, 3.0f, 1e-3f);

    // Forward without loop holds within one step of the end; with loop it
    // wraps by the length.
    WorldAnimController f = c;
    f.flags = WorldAnimController::kForward;
    f.time = 9.5f;
    f.Advance(0.1f); // 1.5 frames
    EXPECT_NEAR(f.time, 9.0f, 1e-4f);
    f.flags |= WorldAnimController::kLoop;
    f.time = 9.5f;
    f.Advance(0.1f);
    EXPECT_NEAR(f.time, 1.0f, 1e-4f);
    f.state = 2;
    f.Advance(1.0f);
    EXPECT_NEAR(f.time, 1.0f, 1e-4f) << "a stopped controller holds";
}

TEST(WorldAnimAnimators, RotateTruncatesEachUpdateAndKeepsAFullTurn) {
    const float rates[3] = {90.0f, 0.0f, 360.0f};
    ProcRotate r(rates);
    EXPECT_EQ(r.rates[0], 16384);
    EXPECT_EQ(r.rates[2], 65536) << "a turn a second is not 0";
    Matrix4 m = Matrix4Identity();
    for (int i = 0; i < 60; ++i) {
        m = Matrix4Identity();
        r.Update(m, 1.0f / 60.0f);
    }
    EXPECT_EQ(r.angles[0], 16380);
    EXPECT_EQ(r.angles[1], 0);
    // 16380 units about X (Z unrotated after a whole turn): Y goes nearly to Z.
    EXPECT_NEAR(m.m[1][2], 1.0f, 1e-3f);
    // Left turning at the fastest rate for 400 s, each angle stays within a
    // turn instead of running past the range of the angle.
    const float fast[3] = {0.0f, 0.0f, 29999.0f};
    ProcRotate spinner(fast);
    for (int i = 0; i < 24000; ++i) {
        m = Matrix4Identity();
        spinner.Update(m, 1.0f / 60.0f);
        ASSERT_LT(std::abs(spinner.angles[2]), 65536) << "update " << i;
    }
    const float bad[3] = {NAN, INFINITY, 0.0f};
    ProcRotate nanRates(bad);
    EXPECT_EQ(nanRates.rates[0], 0);
    EXPECT_EQ(nanRates.rates[1], 0);
}

TEST(WorldAnimAnimators, SwingAndBounceLimits) {
    AnimRandom random{1};
    const float axis[3] = {0.0f, 90.0f, 0.0f};
    ProcSwing still(axis, 0.0f, 0.0f, random);
    EXPECT_EQ(still.steps, 0) << "amplitude 0 has no steps";
    const Matrix4 rest = At(1, 2, 3);
    Matrix4 m = rest;
    still.Update(m, 0.5f);
    EXPECT_EQ(std::memcmp(&m, &rest, sizeof m), 0);

    // 45 degrees each way at 90 degrees a second: a swing of one second.
    ProcSwing swing(axis, 45.0f, 0.0f, random);
    EXPECT_EQ(swing.steps, 15);
    int32_t peak = 0;
    for (int i = 0; i < 120; ++i) {
        m = Matrix4Identity();
        swing.Update(m, 1.0f / 60.0f);
        peak = std::max(peak, std::abs(swing.angles[1]));
    }
    EXPECT_GT(peak, 16000);
    EXPECT_LE(peak, 16384);
    const float zeroAxis[3] = {0, 0, 0};
    ProcSwing noAxis(zeroAxis, 45.0f, 0.0f, random);
    EXPECT_EQ(noAxis.steps, 0) << "a zero axis never moves";

    // Bounce: start phase 0 starts at distance 0 at the rest translation;
    // a zero velocity never moves.
    const float up[3] = {0.0f, 0.0f, 2.0f};
    ProcBounce b(up, At(5, 0, 1), 1.0f, 0, 0.25f, random);
    EXPECT_FLOAT_EQ(b.distance, 0.0f);
    EXPECT_FLOAT_EQ(b.offset[2], 1.0f);
    b.direction = 1;
    m = Matrix4Identity();
    b.Update(m, 0.25f);
    EXPECT_FLOAT_EQ(m.m[3][2], 1.5f);
    EXPECT_FLOAT_EQ(m.m[3][0], 5.0f);
    b.Update(m, 0.25f); // reaches the limit: turns and waits
    EXPECT_EQ(b.direction, -1);
    EXPECT_FLOAT_EQ(b.wait, 0.25f);
    b.Update(m, 0.25f);
    EXPECT_FLOAT_EQ(m.m[3][2], 2.0f) << "waits the pause";
    b.Update(m, 0.25f);
    EXPECT_FLOAT_EQ(m.m[3][2], 1.5f);
    ProcBounce still2(zeroAxis, At(0, 0, 0), 1.0f, 100, 0.0f, random);
    m = Matrix4Identity();
    still2.Update(m, 1.0f);
    EXPECT_FLOAT_EQ(m.m[3][2], 0.0f);
}

TEST_F(WorldAnimTest, KeyframedTreePlaysThroughTheHookAndUnloadsByTreeId) {
    WorldAnimNodeSpec root = Keyframed(4, kAnimPlayLoop);
    WorldAnimNodeSpec fan = MakeWorldAnimNode(kAnimNodeRotate, 0, 0, 0, 1);
    fan.def.procVector[2] = 90.0f;
    LoadedBundle bundle(Set(1201, {{root, fan}}));
    bundle.Load();
    ASSERT_EQ(WorldAnimTreePool::Count(), 1);
    WorldAnim* a = WorldAnimTreePool::At(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->nodeCount, 2);
    EXPECT_EQ(a->controller.state, 1);
    EXPECT_EQ(a->controller.length, 4.0f);
    ASSERT_TRUE(a->nodes[0].spaceNode && a->nodes[1].spaceNode);
    EXPECT_EQ(a->nodes[1].spaceNode->parent, a->nodes[0].spaceNode);
    ASSERT_NE(a->nodes[1].model, nullptr);
    EXPECT_TRUE(a->nodes[1].model->IsVisible());

    // 1/10 s is 1.5 frames: keyframe 1 with half the way to keyframe 2.
    WorldAnimTreePool::UpdateAll(0.1f);
    EXPECT_NEAR(a->nodes[0].current.m[3][0], 1.5f, 1e-4f);
    EXPECT_EQ(a->nodes[1].animator ? 1 : 0, 1);
    // Frame 3.x is the last keyframe: no interpolation.
    WorldAnimTreePool::UpdateAll(0.12f);
    EXPECT_NEAR(a->controller.time, 3.3f, 1e-3f);
    EXPECT_FLOAT_EQ(a->nodes[0].current.m[3][0], 3.0f);
    // Looping wraps the frame back round.
    WorldAnimTreePool::UpdateAll(0.1f);
    EXPECT_NEAR(a->nodes[0].current.m[3][0], 0.8f, 1e-3f);

    // The interface stops the tree (hiding its models) and starts it again.
    WorldAnimNodeInterface* iface = a->nodes[1].iface.get();
    iface->SetState(1, 1);
    EXPECT_TRUE(iface->Query(1));
    EXPECT_FALSE(iface->Query(0));
    const float t = a->controller.time;
    WorldAnimTreePool::UpdateAll(0.1f);
    EXPECT_EQ(a->controller.time, t);
    iface->SetState(1, 0);
    iface->SetState(0, 1);
    EXPECT_FALSE(iface->Query(1));
    EXPECT_TRUE(iface->Query(0));
    Matrix4 world;
    float ca[3], cb[3];
    EXPECT_TRUE(iface->GetTransform(world, ca, cb));

    bundle.Unload();
    EXPECT_EQ(WorldAnimTreePool::Count(), 0);
}

TEST_F(WorldAnimTest, ATreeThatDoesNotLoopShowsItsLastKeyframeAtTheEnd) {
    // 10 keyframes at x = 0..9, a quarter frame a step: the time lands on
    // the end (10.0) exactly, which is past the last keyframe, not the first.
    struct Case {
        const char* what;
        uint32_t playFlags;
        int from, to; // steps whose pose is the last keyframe
    } cases[] = {{"forward, held at the end", 0, 37, 80},
                 {"ping-pong, at the turn", kAnimPlayPingPong, 37, 43}};
    for (const Case& c : cases) {
        WorldAnimTreePool::Clear();
        LoadedBundle bundle(Set(1202, {{Keyframed(10, c.playFlags)}}));
        bundle.Load();
        WorldAnim* a = WorldAnimTreePool::At(0);
        ASSERT_NE(a, nullptr) << c.what;
        for (int step = 1; step <= c.to; ++step) {
            WorldAnimTreePool::UpdateAll(1.0f / 60.0f);
            if (step >= c.from) {
                EXPECT_FLOAT_EQ(a->nodes[0].current.m[3][0], 9.0f) << c.what << ", step " << step;
            }
        }
        bundle.Unload();
    }
}

TEST_F(WorldAnimTest, ANodeWithAnAnimationKeyDrivesThePropOfThatKey) {
    constexpr uint32_t kKey = 0x5151u;
    Props::AnimatorLinkService::Scoped link(Props::TheAnimatorLink());
    WorldAnimNodeSpec node = MakeWorldAnimNode(kAnimNodeRotate, kAnimNoParent, 1, 2, 3);
    node.def.animationKey = kKey;
    LoadedBundle first(Set(1401, {{node}}));
    first.Load();
    Props::AnimHandle* h = Props::FindAnimHandle(kKey);
    ASSERT_NE(h, nullptr);
    WorldAnim* a = WorldAnimTreePool::At(0);
    ASSERT_EQ(h->GetAnimator(), a->nodes[0].iface.get());
    // The prop sees the node in simulation axes: render (1, 2, 3) is (-2, 3, 1).
    Matrix4 m;
    Vector3 cornerA, cornerB;
    ASSERT_TRUE(h->GetAnimator()->GetAnimatedTransform(m, cornerA, cornerB));
    EXPECT_FLOAT_EQ(m.m[3][0], -2.0f);
    EXPECT_FLOAT_EQ(m.m[3][1], 3.0f);
    EXPECT_FLOAT_EQ(m.m[3][2], 1.0f);
    EXPECT_TRUE(h->GetAnimator()->IsNodeShown());
    h->GetAnimator()->ShowNode(false);
    EXPECT_FALSE(a->nodes[0].model->IsVisible());

    // A second tree's node takes the key over; the trees then go in either
    // order without leaving the prop system a node that is gone.
    LoadedBundle second(Set(1402, {{node}}));
    second.Load();
    ASSERT_EQ(WorldAnimTreePool::Count(), 2);
    EXPECT_EQ(a->nodes[0].iface->Handle(), nullptr) << "the first node lost its handle";
    second.Unload();
    EXPECT_EQ(Props::FindAnimHandle(kKey), nullptr) << "a handle no prop holds goes with its node";
    first.Unload();
    EXPECT_EQ(Props::FindAnimHandle(kKey), nullptr);
}

TEST_F(WorldAnimTest, LibraryReferencesAndParentCopies) {
    // The library: a tree whose first node answers to key 0xAB and carries
    // a swing, with one child of its own.
    WorldAnimNodeSpec libRoot = MakeWorldAnimNode(kAnimNodeSwing, kAnimNoParent, 0, 0, 0);
    libRoot.def.animatorValue = 0xAB;
    libRoot.def.procVector[1] = 30.0f;
    libRoot.def.procAmount = 20.0f;
    WorldAnimNodeSpec libChild = MakeWorldAnimNode(kAnimNodeRotate, 0, 0, 1, 0);
    LoadedBundle library(Set(2400, {{libRoot, libChild}}));
    library.Load();
    EXPECT_EQ(WorldAnimLibraryTreeCount(), 1);
    EXPECT_EQ(WorldAnimTreePool::Count(), 0) << "library trees are not instantiated";

    WorldAnimNodeSpec ref = MakeWorldAnimNode(kAnimNodeSwing, kAnimNoParent, 0, 0, 0);
    ref.def.flags = kAnimNodeLibraryRef;
    ref.def.alternativeKey = 0xAB;
    WorldAnimNodeSpec copy = MakeWorldAnimNode(kAnimNodeSwing, 0, 0, 0, 0);
    copy.def.flags = kAnimNodeCopiesParent;
    copy.def.parentCopy = 1;
    copy.def.keyframeCount = 3; // shares the parent's: no chunk of its own
    LoadedBundle track(Set(1300, {{ref, copy}}));
    track.Load();
    ASSERT_EQ(WorldAnimTreePool::Count(), 1);
    WorldAnim* a = WorldAnimTreePool::At(0);
    ASSERT_EQ(a->nodeCount, 3) << "the library tree's child is appended";
    EXPECT_FLOAT_EQ(a->nodes[0].def.procVector[1], 30.0f);
    EXPECT_FLOAT_EQ(a->nodes[1].def.procAmount, 20.0f) << "copied from the resolved parent";
    EXPECT_EQ(a->nodes[2].def.parent, 0);
    EXPECT_EQ(a->nodes[2].spaceNode->parent, a->nodes[0].spaceNode);
    track.Unload();
    library.Unload();
    EXPECT_EQ(WorldAnimLibraryTreeCount(), 0);
}

TEST_F(WorldAnimTest, DamagedTreesAreRefused) {
    struct Case {
        const char* what;
        FileWriters::Bytes bytes;
    };
    std::vector<Case> cases;
    {
        std::vector<WorldAnimNodeSpec> nine(9, MakeWorldAnimNode(kAnimNodeRotate, kAnimNoParent, 0, 0, 0));
        cases.push_back({"more than 8 nodes", Set(1, {nine})});
    }
    {
        WorldAnimNodeSpec a = MakeWorldAnimNode(kAnimNodeRotate, 1, 0, 0, 0);
        cases.push_back({"parent not below its node", Set(1, {{a, a}})});
    }
    {
        WorldAnimNodeSpec k = Keyframed(3, 0);
        k.def.keyframeCount = 4; // one frame more than the chunk holds
        cases.push_back({"keyframes past their chunk", Set(1, {{k}})});
    }
    {
        FileWriters::BundleWriter w;
        w.Chunk(kWorldAnimSetChunk, FileWriters::Bytes(16, 0));
        w.Chunk(kWorldAnimTreeChunk, {1, 0, 0, 0});
        w.Chunk(kWorldAnimNodeChunk, FileWriters::Bytes(sizeof(WorldAnimNodeDef) - 4, 0));
        cases.push_back({"a short definition", w.Finish()});
    }
    for (Case& c : cases) {
        ResetWorldAnimLoader();
        LoadedBundle bundle(c.bytes);
        bundle.Load();
        EXPECT_EQ(WorldAnimTreePool::Count(), 0) << c.what;
        EXPECT_GE(WorldAnimRefusedTrees(), 1) << c.what;
    }
}

TEST_F(WorldAnimTest, The257thTreeIsRefused) {
    for (int i = 0; i < kWorldAnimPoolSize; ++i)
        ASSERT_NE(WorldAnimTreePool::Create(1), nullptr);
    EXPECT_EQ(WorldAnimTreePool::Create(1), nullptr);
    EXPECT_EQ(WorldAnimTreePool::Count(), 256);
    EXPECT_EQ(WorldAnimTreePool::Create(0), nullptr);
    WorldAnimTreePool::Clear();
    EXPECT_EQ(WorldAnimTreePool::Count(), 0);
    EXPECT_EQ(WorldAnimTreePool::Create(9), nullptr);
}

} // namespace
} // namespace render
