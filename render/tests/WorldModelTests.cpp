// World models and space nodes: construction from loaded solids, the
// per-view model choice, the pass filter, attached and hierarchy models, and
// the deferred deletion of released nodes.
#include "render/world/WorldModel.h"

#include "core/Hash.h"
#include "game/main/Frame.h"
#include "render/frame/FrameBuild.h"
#include "render/handoff/FrameHandOff.h"
#include "render/handoff/RenderOptions.h"
#include "render/post/VisualTreatment.h"
#include "render/resources/Solids.h"
#include "render/tests/LoadedBundle.h"
#include "render/tests/RecordFixture.h"
#include "render/view/ViewPlatform.h"
#include "render/world/WorldRenderService.h"
#include "render/writers/SolidPackWriter.h"
#include "world/WorldRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace render {
namespace {

using FileWriters::BundleWriter;

// View 1's platform record as a view never set up (planes of zeros: every
// box lies inside), whatever earlier tests set it to; restored afterwards.
class FreshView {
public:
    explicit FreshView(int id) : record_(*eViewPlatform::Get(id)), saved_(record_) {
        std::memset(record_.planes, 0, sizeof record_.planes);
    }
    ~FreshView() { record_ = saved_; }
    FreshView(const FreshView&) = delete;
    FreshView& operator=(const FreshView&) = delete;

private:
    eViewPlatform& record_;
    eViewPlatform saved_;
};

Matrix4 At(float x, float y, float z) {
    Matrix4 m = Matrix4Identity();
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

TEST(SpaceNode, WorldMatricesFollowTheParentAndReleasedNodesWaitForDeletion) {
    const int live = LiveSpaceNodeCount();
    SpaceNode* root = SpaceNode::Create();
    SpaceNode* child = SpaceNode::Create();
    ASSERT_TRUE(root && child);
    root->AttachChild(child);
    EXPECT_EQ(root->refCount, 2); // its own and the child's
    root->SetLocalMatrix(At(10, 0, 0));
    child->SetLocalMatrix(At(0, 2, 0));
    child->localPivot[1] = 1.0f;
    root->localPivot[0] = 5.0f;
    EXPECT_EQ(child->WorldMatrix().m[3][0], 10.0f);
    EXPECT_EQ(child->world.m[3][1], 2.0f);
    EXPECT_EQ(child->worldPivot[0], 5.0f);
    EXPECT_EQ(child->worldPivot[1], 1.0f);
    // Moving the parent marks the child dirty again.
    root->SetLocalMatrix(At(20, 0, 0));
    EXPECT_EQ(child->dirty, 1);
    EXPECT_EQ(child->WorldMatrix().m[3][0], 20.0f);

    // The last reference of the child releases the parent's; both wait.
    root->Release();
    EXPECT_EQ(PendingSpaceNodeCount(), 0);
    child->Release();
    EXPECT_EQ(PendingSpaceNodeCount(), 2);
    EXPECT_EQ(LiveSpaceNodeCount(), live + 2);
    DeletePendingSpaceNodes();
    EXPECT_EQ(PendingSpaceNodeCount(), 0);
    EXPECT_EQ(LiveSpaceNodeCount(), live);

    // Detaching gives back the reference each child held.
    SpaceNode* parent = SpaceNode::Create();
    SpaceNode* a = SpaceNode::Create();
    SpaceNode* b = SpaceNode::Create();
    parent->AttachChild(a);
    parent->AttachChild(b);
    EXPECT_EQ(parent->refCount, 3);
    parent->DetachChildren();
    EXPECT_EQ(parent->refCount, 1);
    EXPECT_EQ(a->parent, nullptr);
    EXPECT_EQ(parent->childHead, nullptr);
    for (SpaceNode* n : {parent, a, b})
        n->Release();
    DeletePendingSpaceNodes();
    EXPECT_EQ(LiveSpaceNodeCount(), live);
}

// The game loop's world-render-service step runs the cinematic's frame
// service while released nodes still wait, then deletes them.
TEST(SpaceNode, TheWorldRenderServiceStepDeletesReleasedNodesEachFrame) {
    struct Cinematic final : CinematicsLink {
        bool IsPlaying() override { return false; }
        void ServiceFrame() override { pendingSeen.push_back(PendingSpaceNodeCount()); }
        std::vector<int> pendingSeen;
    } cinematic;
    CinematicsLinkService::Scoped installed(cinematic);
    const FrameHook before = SetFrameHook(FrameStep::WorldRenderService, nullptr);
    InstallWorldRenderService();
    const FrameHook step = SetFrameHook(FrameStep::WorldRenderService, before);
    ASSERT_NE(step, nullptr);
    const int live = LiveSpaceNodeCount();
    SpaceNode* node = SpaceNode::Create();
    ASSERT_NE(node, nullptr);
    node->Release();
    step(FrameContext{});
    EXPECT_EQ(LiveSpaceNodeCount(), live);
    step(FrameContext{});
    EXPECT_EQ(cinematic.pendingSeen, (std::vector<int>{1, 0}));
}

class WorldModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        SolidPackWriter pack("L");
        for (const char* name : {"HIGH", "MID", "LOW", "ALT"}) {
            SolidSpec spec{name, {}, {}, {}};
            for (int i = 0; i < 3; ++i)
                spec.boxMin[i] = -1.0f, spec.boxMax[i] = 1.0f;
            pack.Add(spec);
        }
        BundleWriter w;
        pack.WritePack(w);
        bundle = std::make_unique<LoadedBundle>(w.Finish());
        ASSERT_EQ(bundle->Load(), std::vector<int>{1});
        view.pixelScale = 100.0f;
        view.word28 = 4.0f; // the minimum pixel size
        RenderFrameCounter = 7;
    }
    void TearDown() override {
        DestroyAllWorldModels();
        DeletePendingSpaceNodes();
        bundle.reset();
        ShutdownSolids();
        ClearTrackPlacements();
        RenderPlatform::ResetOptionsState();
        RenderFrameCounter = 0;
    }
    // A model at distance x from the eye (the null cameras' eye is the
    // origin).
    WorldModel* FourLevels(float x) {
        const uint32_t hashes[4] = {StringHash("HIGH"), StringHash("MID"), StringHash("LOW"),
                                    StringHash("ALT")};
        SpaceNode* node = SpaceNode::Create();
        WorldModel* w = WorldModel::Create(node, hashes, false, 0);
        node->Release(); // the world model holds the node
        const Matrix4 m = At(x, 0, 0);
        w->SetMatrix(&m);
        return w;
    }
    FreshView fresh{1};
    std::unique_ptr<LoadedBundle> bundle;
    eView view{1, "EVIEW_PLAYER1"};
};

TEST_F(WorldModelTest, ConstructionBindsWhatIsLoadedAndKeepsTheList) {
    const Matrix4 m = At(0, 0, 0);
    WorldModel* missing = WorldModel::Create(StringHash("NONE"), &m, false, 0);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->modelCount, 0);
    EXPECT_EQ(missing->GetCurrentModel(), nullptr);

    const uint32_t hashes[4] = {0, StringHash("MID"), StringHash("NONE"), StringHash("ALT")};
    WorldModel* w = WorldModel::Create(nullptr, hashes, true, 1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->modelCount, 2);
    EXPECT_EQ(w->currentModel, 1);
    EXPECT_EQ(w->GetCurrentModelNameHash(), StringHash("MID"));
    EXPECT_EQ(w->models[3]->boundWord, 3u);
    w->SetModelContext(9); // the levels among the first modelCount, and models[3]
    EXPECT_EQ(w->models[1]->boundWord, 9u);
    EXPECT_EQ(w->models[3]->boundWord, 9u);
    float min[3], max[3];
    w->GetBoundingBox(min, max);
    EXPECT_EQ(min[0], -1.0f);
    EXPECT_EQ(max[2], 1.0f);
    missing->GetBoundingBox(min, max);
    EXPECT_EQ(max[2], 0.0f);
    // Half the box diagonal under the identity.
    EXPECT_FLOAT_EQ(w->radius, 0.5f * std::sqrt(12.0f));
    w->id = 42;
    EXPECT_EQ(FindWorldModelById(42), w);
    EXPECT_EQ(FirstWorldModel(), missing);
    EXPECT_EQ(missing->Next(), w);

    // A null matrix hides; a matrix shows again.
    w->SetMatrix(nullptr);
    EXPECT_FALSE(w->IsVisible());
    const Matrix4 there = At(1, 2, 3);
    w->SetMatrix(&there);
    EXPECT_TRUE(w->IsVisible());
    EXPECT_EQ(w->GetPosition()[2], 3.0f);

    WorldModel::Destroy(missing);
    EXPECT_EQ(FirstWorldModel(), w);
    EXPECT_EQ(WorldModelCount(), 1);
}

TEST_F(WorldModelTest, ThePoolThatRunsOutMakesNoModel) {
    const Matrix4 m = At(0, 0, 0);
    int made = 0;
    while (WorldModel::Create(0u, &m, false, 0))
        ++made;
    EXPECT_EQ(made, 256);
    EXPECT_EQ(WorldModelCount(), 256);
}

TEST_F(WorldModelTest, TheModelForAViewFollowsItsSizeOnScreen) {
    struct Case {
        float distance;
        const char* model; // null: nothing drawn
    };
    // radius = sqrt(12)/2 + 6 = 7.732; s = radius x 100 / (distance - radius).
    const Case cases[] = {
        {1000.0f, nullptr}, // s = 0.78: at most 1 and below the minimum
        {400.0f, "LOW"},    // s = 1.97: below the minimum but above 1
        {100.0f, "LOW"},    // s = 8.4: under 18
        {40.0f, "HIGH"},    // s = 24
    };
    for (const Case& c : cases) {
        WorldModel* w = FourLevels(c.distance);
        const eModel* chosen = w->GetModelForView(view);
        EXPECT_EQ(chosen ? chosen->nameHash : 0u, c.model ? StringHash(c.model) : 0u) << c.distance;
        WorldModel::Destroy(w);
    }
    // The mirror always takes the low-detail model.
    WorldModel* w = FourLevels(40.0f);
    eView mirror{3, "EVIEW_PLAYER1_RVM"};
    EXPECT_EQ(w->GetModelForView(mirror), w->models[2]);
}

TEST_F(WorldModelTest, PassFlagsFilterByDrawFlags) {
    WorldModel* w = FourLevels(40.0f);
    struct Case {
        uint32_t drawFlags, passFlags;
        bool drawn;
    };
    const Case cases[] = {
        {0, 0, true},
        {0x1, 0x1, false},  // an excluding bit the model carries
        {0x1, 0x20, true},  // ...not in this pass
        {0, 0x40, false},   // an admitting bit the model lacks
        {0x40, 0x40, true}, // ...and has
        {0x80, 0, true},    // bit 7 alone: no admitting bit in the pass
        {0x80, 0x8000000, true},
        {0x80, 0x80, true},
        {0x80, 0x40, false}, // bit 6 is not bit 7 or 27
        {0x80, 0x4, true},   // bit 7 carries no excluding bit
        {0x8000000, 0x80, true},
    };
    for (const Case& c : cases) {
        w->SetDrawFlags(c.drawFlags);
        w->lastDrawnFrame = 0;
        w->Render(view, c.passFlags);
        EXPECT_EQ(w->lastDrawnFrame == RenderFrameCounter, c.drawn)
            << std::hex << c.drawFlags << " " << c.passFlags;
    }
    // Shadow-map views and shadow passes skip models that cast none.
    w->SetDrawFlags(0);
    w->castsShadows = 0;
    eView shadow{27, "EVIEW_SHADOWMAP1"};
    for (auto [v, pass] : {std::pair{&shadow, 0u}, std::pair{&view, kPassShadowCasters}}) {
        w->lastDrawnFrame = 0;
        w->Render(*v, pass);
        EXPECT_EQ(w->lastDrawnFrame, 0u);
    }
}

TEST_F(WorldModelTest, AttachedModelsDrawOnlyWithTheOptionOn) {
    WorldModel* w = FourLevels(40.0f);
    SpaceNodeAttachment attachment{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 5}};
    w->spaceNode->attachment = &attachment;
    EXPECT_TRUE(w->IsAttached());
    EXPECT_EQ(w->GetModelForView(view), w->GetCurrentModel());
    RenderPlatform::SetOption(16, 0);
    w->Render(view, 0);
    EXPECT_EQ(w->lastDrawnFrame, 0u);
    RenderPlatform::SetOption(16, 1);
    w->Render(view, 0);
    EXPECT_EQ(w->lastDrawnFrame, RenderFrameCounter);
    // The box moved back after the submission.
    EXPECT_EQ(w->GetCurrentModel()->solid->boxMax[2], 1.0f);
    w->spaceNode->attachment = nullptr;
}

TEST_F(WorldModelTest, HiddenWhenTheEyeIsInsideAndNotInLayout3UnlessShown) {
    WorldModel* w = FourLevels(0.5f); // the eye (origin) lies inside its box
    w->hideWhenCameraInside = 1;
    DrawWorldModels(view, 0, true, true);
    EXPECT_EQ(w->lastDrawnFrame, 0u);
    const Matrix4 away = At(40, 0, 0);
    w->SetMatrix(&away);
    SetViewLayoutMode(3);
    w->SetShownInCameraLayout3(0);
    DrawWorldModels(view, 0, true, true);
    EXPECT_EQ(w->lastDrawnFrame, 0u);
    SetViewLayoutMode(0);
    DrawWorldModels(view, 0, false, true); // category 0 drawn
    EXPECT_EQ(w->lastDrawnFrame, RenderFrameCounter);
    w->lastDrawnFrame = 0;
    DrawWorldModels(view, 0, true, false);
    EXPECT_EQ(w->lastDrawnFrame, 0u);
}

// The scene shadows come after the view's models, with the models' pass
// flags; without one installed the drawing goes on alone.
TEST_F(WorldModelTest, SceneShadowsFollowTheModelsWithTheirPassFlags) {
    struct Recording final : SceneShadows {
        void DrawForView(const eView& v, uint32_t flags) override {
            seen = &v;
            passFlags = flags;
            modelDrawn = model->lastDrawnFrame == RenderFrameCounter;
        }
        WorldModel* model = nullptr;
        const eView* seen = nullptr;
        uint32_t passFlags = 0;
        bool modelDrawn = false;
    } shadows;
    const Matrix4 away = At(40, 0, 0);
    shadows.model = FourLevels(0.5f);
    shadows.model->SetMatrix(&away);
    {
        SceneShadowsService::Scoped installed(shadows);
        DrawWorldModels(view, 0x400, true, true);
    }
    EXPECT_EQ(shadows.seen, &view);
    EXPECT_EQ(shadows.passFlags, 0x400u);
    EXPECT_TRUE(shadows.modelDrawn);
    DrawWorldModels(view, 0, true, true);
    EXPECT_EQ(shadows.passFlags, 0x400u);
}

TEST_F(WorldModelTest, PlacementValuesComeFromTheTrackRecord) {
    uint8_t record[96] = {};
    const int16_t values[4] = {3, -7, 11, 0};
    const int offsets[4] = {76, 78, 92, 94};
    for (int i = 0; i < 4; ++i)
        std::memcpy(record + offsets[i], &values[i], 2);
    RegisterTrackPlacement(2, 5, 900, record);
    const Matrix4 m = At(0, 0, 0);
    WorldModel* w = WorldModel::Create(StringHash("HIGH"), &m, false, 0);
    EXPECT_FALSE(w->LookUpPlacement()); // id 0 and no keys
    EXPECT_EQ(w->placement[0], -1);
    w->id = 900;
    EXPECT_TRUE(w->LookUpPlacement());
    EXPECT_EQ(w->placement[1], -7);
    w->id = 0;
    w->placementSection = 2;
    w->placementIndex = 5;
    EXPECT_TRUE(w->LookUpPlacement());
    EXPECT_EQ(w->placement[2], 11);
}

// A hierarchy drawn through the render records: the entry, then its
// children that are not hidden and whose bit is set in the child mask.
class WorldModelRecordTest : public testing::RecordFixture {
protected:
    FreshView fresh{1};
};

TEST_F(WorldModelRecordTest, HierarchyEntriesBecomeRecords) {
    ModelHierarchyNode root{3, 1};
    struct {
        uint32_t word, count;
        ModelHierarchyEntry entries[4];
    } h{0,
        4,
        {{&root, 0, &solid.model, 0},
         {nullptr, 0, &solid.model, 0},
         {nullptr, 0, &solid.model, 1},
         {nullptr, 0, &solid.model, 0}}};
    auto* hierarchy = reinterpret_cast<ModelHierarchy*>(&h);
    WorldModel* w = WorldModel::Create(hierarchy, 0, false, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->childMask, 0xFFFFFFu);
    eView view{1, "EVIEW_PLAYER1"};
    view.pixelScale = 100.0f;
    const Matrix4 m = At(40, 0, 0);
    w->SetMatrix(&m);
    w->childMask = ~4u; // leaves out child 2 (entry 3); entry 2 is hidden
    w->Render(view, 0);
    // Entries 0 and 1, two meshes each.
    ASSERT_EQ(RenderRecordCount(), 4);
    EXPECT_EQ(GetRenderRecord(0).flags, kWorldModelRenderFlag);
    EXPECT_EQ(GetRenderRecord(0).worldMatrix[12], 40.0f);
    WorldModel::Destroy(w);
    DeletePendingSpaceNodes();
}

} // namespace
} // namespace render
