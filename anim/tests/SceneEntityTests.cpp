// Scene entities: creation by kind, character set-up and play, placement on
// the ground and in car seats, the shadow quad, props and the capture model.
#include "AnimFixture.h"

#include "anim/AnimController.h"
#include "anim/scene/SceneCharacters.h"
#include "core/Hash.h"
#include "render/world/SpaceNode.h"
#include "render/world/WorldModel.h"

#include <cmath>
#include <memory>

using namespace AnimWriters;
using render::SpaceNode;

namespace {

// Runs scene entities through set-up, play, placement and release, with fakes for the services
// they call: a ground that counts queries, car seats, and a shadow queue that keeps what it is
// given. The fixture loads the sample skeleton and bank, creates the controller pool and a root
// node, and owns the characters. A test fills a description, has Character build the entity from
// it, moves it with Advance or SetPosition and checks the controller or the anchor node. TearDown
// drops the entities first, while the root and pool they use still exist.
struct CountingGround final : CharacterGround {
    int queries = 0;
    float height = 5.0f;
    bool FindHeight(const Vector3&, float* h) override {
        ++queries;
        *h = height;
        return true;
    }
};

struct FakeSeats final : CharacterSeats {
    int car = 0; // the connection of car n is &car when n == 2
    CBasicCharacterAnimEntity* driver = nullptr;
    CBasicCharacterAnimEntity* passenger = nullptr;
    bool FindCar(int n, void** connection, void** racer) override {
        // Only car 2 can be found; the address of the member serves as both connection and racer,
        // as the fake looks into neither.
        if (n != 2) return false;
        *connection = &car;
        *racer = &car;
        return true;
    }
    CBasicCharacterAnimEntity* Driver(void*) override { return driver; }
    void SetOccupants(void*, CBasicCharacterAnimEntity* d, CBasicCharacterAnimEntity* p) override {
        driver = d;
        passenger = p;
    }
};

struct RecordingShadows final : CharacterShadowQueue {
    int quads = 0;
    ShadowVertex last[4]{};
    void QueueQuad(const render::eView&, const ShadowVertex* c, TextureInfo*) override {
        ++quads;
        for (int i = 0; i < 4; ++i)
            last[i] = c[i];
    }
};

class SceneEntities : public animtest::AnimTest {
protected:
    void SetUp() override {
        AnimTest::SetUp();
        Load(kAnimSkeletonChunk, SampleSkeletonImage());
        Load(kAnimBankChunk, SampleBankImage());
        CreateAnimControllerPool();
        root = SpaceNode::Create();
        InstallCharacterGround(&ground);
        MarkSceneGroundDirty();
    }
    void TearDown() override {
        // Entities go before the root their nodes hang under and the pool their controllers come
        // from. Pending nodes are deleted after root's release so that root is dealt with too.
        entities.clear();
        root->Release();
        render::DeletePendingSpaceNodes();
        InstallCharacterGround(nullptr);
        InstallCharacterSeats(nullptr);
        InstallCharacterShadowQueue(nullptr);
        gCharacterShadowTexture = nullptr;
        DeleteAnimControllerPool();
        AnimTest::TearDown();
    }
    // placement picks where the entity goes: in these tests 99 leaves a character unrooted, 3 and
    // 0 are ground cache indices, and -2 asks for a seat in car 2.
    static AnimEntityDescription Description(uint32_t kind, uint32_t skeletonKey, int32_t placement) {
        AnimEntityDescription d{};
        d.kind = kind;
        d.ownerKey = 0x1234;
        const Matrix4 local = Matrix4Identity();
        std::memcpy(d.local, &local, sizeof d.local);
        d.local[12] = 1.0f; // one unit along x
        d.channelKeys[1] = StringHash("SampleWalk");
        d.skeletonKey = skeletonKey;
        d.placement = placement;
        return d;
    }
    // The fixture keeps ownership, and the returned pointer stays valid as entities grows because
    // each object sits behind its own unique_ptr. The cast holds only for a description of kind 1.
    CBasicCharacterAnimEntity* Character(const AnimEntityDescription& d) {
        entities.emplace_back(CreateAnimEntity(d.kind));
        EXPECT_TRUE(entities.back()->Init(d, root));
        return static_cast<CBasicCharacterAnimEntity*>(entities.back().get());
    }

    SpaceNode* root = nullptr;
    CountingGround ground;
    std::vector<std::unique_ptr<IAnimEntity>> entities;
};

TEST(AnimEntityKinds, CreateByKindAndInterfaceDefaults) {
    const struct {
        uint32_t kind;
        bool made;
    } cases[] = {{0, false}, {1, true}, {2, true}, {3, false}, {4, true}, {5, false}};
    for (const auto& c : cases) {
        std::unique_ptr<IAnimEntity> e(CreateAnimEntity(c.kind));
        EXPECT_EQ(e != nullptr, c.made) << c.kind;
        if (e) {
            EXPECT_EQ(e->GetKind(), static_cast<int32_t>(c.kind));
        }
    }
    CPropAnimEntity prop;
    IAnimEntity& e = prop;
    EXPECT_EQ(e.JumpToSecondClip(), -1.0f);
    EXPECT_EQ(e.GetController(), nullptr);
    EXPECT_FALSE(e.ClipsFinished());
}

TEST_F(SceneEntities, SetUpBindsTheControllerOrFails) {
    // "ROOT" by key 0: no own skeleton, rate 0 reads 1.0, play once, first delay.
    AnimEntityDescription d = Description(1, 0, 99);
    d.firstDelay = 0.5f;
    CBasicCharacterAnimEntity* c = Character(d);
    AnimController* ctl = c->GetController();
    ASSERT_NE(ctl, nullptr);
    EXPECT_EQ(ctl->rate, 1.0f);
    // The description asks for no play flags and names no skeleton: that gives 0x2, with 0x8 and
    // 0x80 added.
    EXPECT_EQ(ctl->flags, 0x2u | 0x8u | 0x80u);
    EXPECT_EQ(ctl->delay1, 0.5f);
    EXPECT_EQ(ctl->key, 0x1234u);
    EXPECT_FALSE(c->groundFollowing);
    EXPECT_EQ(c->characterType, -1);
    EXPECT_EQ(c->AnchorNode()->parent, root);
    EXPECT_NE(c->GetWorldModel(), nullptr);

    // An alternative channel on a named skeleton halves the rate.
    d = Description(1, StringHash("ROOT"), 99);
    d.rate = 3.0f;
    d.alternativeChannel0 = StringHash("SampleIdle");
    // 3.0 * 0.5 = 1.5, the same halving that CharacterRate(0, true) gives.
    EXPECT_EQ(Character(d)->GetController()->rate, 1.5f);

    // An unknown skeleton, an unknown channel and no channel at all each make Init return false.
    // Release is still called afterwards, so it has to cope with an entity whose set-up stopped
    // part way.
    const struct {
        uint32_t skeleton;
        uint32_t channel;
    } failing[] = {{StringHash("NoSuchSkel"), StringHash("SampleWalk")}, {0, StringHash("Missing")}, {0, 0}};
    for (const auto& f : failing) {
        AnimEntityDescription bad = Description(1, f.skeleton, 99);
        bad.channelKeys[1] = f.channel;
        std::unique_ptr<IAnimEntity> e(CreateAnimEntity(1));
        EXPECT_FALSE(e->Init(bad, root));
        e->Release();
    }
}

TEST_F(SceneEntities, UnrootedCharacterStartsEachAdvanceFromItsDescription) {
    CBasicCharacterAnimEntity* c = Character(Description(1, 0, 99));
    // Copied before the first Advance, because each frame's anchor must equal bone * local with
    // this same matrix. If the anchor's previous value were used instead, the unit offset along x
    // would add up from frame to frame.
    const Matrix4 local = c->local;
    for (int frame = 0; frame < 3; ++frame) {
        c->Advance(1.0f / 30);
        Matrix4 bone, expected;
        // 16 floats on is the second matrix of the pose, bone 1.
        std::memcpy(&bone, c->GetController()->pose.matrices + 16, sizeof bone);
        eMatrixMultiply(expected, bone, local);
        for (int i = 0; i < 16; ++i)
            ASSERT_NEAR((&c->AnchorNode()->local.m[0][0])[i], (&expected.m[0][0])[i], 1e-5f) << frame;
    }
    EXPECT_EQ(c->SkinningMatrices(), nullptr);
}

TEST_F(SceneEntities, SeekingPlaysTheCharactersClips) {
    CBasicCharacterAnimEntity* c = Character(Description(1, 0, 99));
    // One clip of the character {A 0, B 0, C 15 frames} and one of another owner.
    uint8_t events[2][kSceneClipBytes] = {};
    const uint32_t owners[2] = {0x1234, 0x99};
    const uint16_t clip[3] = {0, 0, 15};
    for (int i = 0; i < 2; ++i) {
        std::memcpy(events[i], &owners[i], 4);
        std::memcpy(events[i] + 4, clip, 6);
    }
    c->CollectClips(events[0], 2);
    ASSERT_EQ(c->clips.count, 1);
    IAnimEntity& e = *c;
    // The clip is 15 frames, half a second long, so 0.25 s gives 0.25 * 30 = 7.5, and 2.0 s is
    // held at its end, 15.
    e.SetPosition(0.25f);
    EXPECT_NEAR(c->GetController()->position, 7.5f, 1e-4f);
    EXPECT_FALSE(e.ClipsFinished());
    e.SetPosition(2.0f); // past the only clip
    EXPECT_TRUE(e.ClipsFinished());
    EXPECT_NEAR(c->GetController()->position, 15.0f, 1e-4f);
    EXPECT_EQ(e.JumpToSecondClip(), 0.0f); // one clip: clip 0, B / 30
}

TEST_F(SceneEntities, CharactersSharingACacheIndexQueryTheGroundOnce) {
    ground.height = 7.0f;
    CBasicCharacterAnimEntity* a = Character(Description(1, StringHash("ROOT"), 3));
    CBasicCharacterAnimEntity* b = Character(Description(1, StringHash("ROOT"), 3));
    // Setting up the characters may already have asked for the height, so the cache is marked
    // stale and the count cleared before the frame being measured.
    MarkSceneGroundDirty();
    ground.queries = 0;
    a->Advance(1.0f / 30);
    b->Advance(1.0f / 30);
    a->PostUpdate();
    b->PostUpdate();
    EXPECT_EQ(ground.queries, 1);
    // The ground height is a world value and the anchor's matrix is relative to root, so root's
    // own z is taken off.
    EXPECT_EQ(b->AnchorNode()->local.m[3][2], 7.0f - root->local.m[3][2]);
    EXPECT_EQ(b->SkinningMatrices(), b->GetController()->pose.matrices);
    // Index 0 asks every time.
    CBasicCharacterAnimEntity* z = Character(Description(1, StringHash("ROOT"), 0));
    ground.queries = 0;
    z->PostUpdate();
    z->PostUpdate();
    EXPECT_EQ(ground.queries, 2);
}

TEST_F(SceneEntities, SeatingDriverPassengerAndRelease) {
    FakeSeats seats;
    InstallCharacterSeats(&seats);
    CBasicCharacterAnimEntity* first = Character(Description(1, StringHash("ROOT"), -2));
    CBasicCharacterAnimEntity* second = Character(Description(1, StringHash("ROOT"), -2));
    CBasicCharacterAnimEntity* elsewhere = Character(Description(1, StringHash("ROOT"), -5));
    EXPECT_FALSE(first->groundFollowing);
    EXPECT_NE(first->AnchorNode()->parent, root); // under its own seat node
    std::vector<IAnimEntity*> list;
    for (auto& e : entities)
        list.push_back(e.get());
    // List order decides the seats: the first character asking for car 2 becomes driver and the
    // next passenger. The third asks for car 5, which FindCar refuses, and stays unseated.
    SeatCharactersInCars(list.data(), static_cast<int>(list.size()));
    EXPECT_EQ(seats.driver, first);
    EXPECT_EQ(seats.passenger, second);
    EXPECT_TRUE(first->Seated());
    EXPECT_FALSE(elsewhere->Seated()); // its car is not drawn

    Matrix4 seat = Matrix4Identity();
    seat.m[3][1] = 2.0f;
    first->SetSeatOffset(seat);
    EXPECT_EQ(first->AnchorNode()->local.m[3][0], 1.0f); // local x ...
    EXPECT_EQ(first->AnchorNode()->local.m[3][1], 2.0f); // ... then the seat

    // Releasing one occupant empties both seats, so the car keeps no pointer to a released
    // character.
    second->Release();
    EXPECT_EQ(seats.driver, nullptr);
    EXPECT_EQ(seats.passenger, nullptr);
    // seats is a local and is gone before TearDown, so the entities are destroyed while it still
    // exists.
    entities.clear();
}

TEST_F(SceneEntities, PassengerSkeletonSitsWithoutADriver) {
    {
        ImageWriter w;
        // Each bone's parent is the one before it, which gives -1 for the first. The skeleton's
        // name is what counts here: it marks the character as a passenger, who then leaves the
        // driver's seat empty.
        std::vector<BoneRecord> bones(kSampleBones);
        for (int i = 0; i < kSampleBones; ++i)
            bones[i].parent = i - 1;
        WriteSkeleton(w, "FGirl1Bskl", bones, {});
        Load(kAnimSkeletonChunk, w.Finish());
    }
    FakeSeats seats;
    InstallCharacterSeats(&seats);
    CBasicCharacterAnimEntity* c = Character(Description(1, StringHash("FGirl1Bskl"), -2));
    EXPECT_TRUE(c->passenger);
    IAnimEntity* list[] = {c};
    SeatCharactersInCars(list, 1);
    EXPECT_EQ(seats.driver, nullptr);
    EXPECT_EQ(seats.passenger, c);
    entities.clear(); // released while the seats are installed
}

TEST_F(SceneEntities, ShadowQuadBetweenBonesFourAndEight) {
    {
        ImageWriter w;
        // Nine bones in a chain, so that index 8, the far end of the shadow, exists and 9 does
        // not; each rests 0.25 from its parent.
        std::vector<BoneRecord> bones(9);
        for (int i = 0; i < 9; ++i) {
            bones[i].parent = i - 1;
            bones[i].restTranslation[0] = i == 0 ? 0.0f : 0.25f;
        }
        WriteSkeleton(w, "HUBSkel01", bones, {});
        Load(kAnimSkeletonChunk, w.Finish());
    }
    RecordingShadows shadows;
    InstallCharacterShadowQueue(&shadows);
    AnimEntityDescription d = Description(1, StringHash("HUBSkel01"), 99);
    d.channelKeys[1] = 0;
    d.channelKeys[0] = StringHash("SampleIdle");
    d.alternativeChannel0 = StringHash("SampleIdle");
    CBasicCharacterAnimEntity* c = Character(d);
    EXPECT_EQ(c->characterType, 2);
    c->Advance(0);
    // The recording queue looks at neither the view nor the texture, so raw storage and any
    // non-null address are enough for them.
    alignas(16) static unsigned char viewStorage[16];
    const render::eView& view = *reinterpret_cast<const render::eView*>(viewStorage);
    c->DrawShadow(view, 0); // no shadow texture yet
    EXPECT_EQ(shadows.quads, 0);
    TextureInfo* texture = reinterpret_cast<TextureInfo*>(&shadows);
    gCharacterShadowTexture = texture;
    c->DrawShadow(view, 1); // the flag skips it
    EXPECT_EQ(shadows.quads, 0);
    c->DrawShadow(view, 0);
    ASSERT_EQ(shadows.quads, 1);
    float p0[3], p1[3];
    ASSERT_TRUE(c->BoneWorldPosition(4, p0));
    ASSERT_TRUE(c->BoneWorldPosition(8, p1));
    float outside[3];
    EXPECT_FALSE(c->BoneWorldPosition(9, outside)); // past the pose
    // Corners 0 and 1 end the edge beyond bone 4, so their distance is the quad's width and their
    // midpoint lies on the line through both bones.
    const ShadowVertex* q = shadows.last;
    const float width = std::hypot(q[1].x - q[0].x, q[1].y - q[0].y);
    EXPECT_NEAR(width, 0.7f, 1e-4f);
    // Corners 0 and 1 lie a quarter unit beyond bone 4, 2 and 3 beyond bone 8.
    EXPECT_NEAR((q[0].x + q[1].x) / 2,
                p0[0] + (p0[0] - p1[0]) / std::hypot(p0[0] - p1[0], p0[1] - p1[1]) * 0.25f, 1e-4f);
    // The unit vector points from bone 8 to bone 4, so it is added at bone 4 and subtracted here,
    // lengthening the quad by 0.25 at each end.
    EXPECT_NEAR((q[2].y + q[3].y) / 2,
                p1[1] - (p0[1] - p1[1]) / std::hypot(p0[0] - p1[0], p0[1] - p1[1]) * 0.25f, 1e-4f);
    for (int i = 0; i < 4; ++i) {
        // The height comes from the anchor and not from the bones, so the quad is flat, 0.01 above
        // the anchor.
        EXPECT_NEAR(q[i].z, c->AnchorNode()->WorldMatrix().m[3][2] + 0.01f, 1e-5f);
        EXPECT_EQ(q[i].colour, kCharacterShadowColour);
    }
    EXPECT_EQ(q[1].u, 1.0f);
    EXPECT_EQ(q[2].v, 1.0f);
    EXPECT_EQ(q[3].u, 0.0f);

    // A skeleton outside the type table casts none.
    d = Description(1, StringHash("ROOT"), 99);
    d.alternativeChannel0 = StringHash("SampleIdle");
    Character(d)->DrawShadow(view, 0);
    EXPECT_EQ(shadows.quads, 1);
}

TEST_F(SceneEntities, PropSnapsToTheGround) {
    ground.height = 4.0f;
    std::unique_ptr<IAnimEntity> prop(CreateAnimEntity(2));
    AnimEntityDescription d = Description(2, 0, 0);
    ASSERT_TRUE(prop->Init(d, root));
    EXPECT_EQ(prop->Key(), 0x1234u);
    // Init alone places the prop: z becomes the ground's 4.0 and x keeps the description's 1.0.
    EXPECT_EQ(prop->AnchorNode()->WorldMatrix().m[3][2], 4.0f);
    EXPECT_EQ(prop->AnchorNode()->WorldMatrix().m[3][0], 1.0f);
    EXPECT_NE(prop->GetWorldModel(), nullptr);
    prop->Release();
    EXPECT_EQ(prop->AnchorNode(), nullptr);
}

TEST(UCapModelBinding, ModelReadsTheFrameBlockUntilRelease) {
    // Declared before the entity, so it is destroyed after the entity that is bound to it.
    UCapModel model;
    model.frameCount = 10;
    std::unique_ptr<IAnimEntity> e(CreateAnimEntity(4));
    AnimEntityDescription d{};
    d.kind = 4;
    d.ownerKey = 5;
    d.captureSequenceId = 77;
    ASSERT_TRUE(e->Init(d, nullptr));
    // A capture entity answers with its sequence id, 77, and not with ownerKey, 5.
    EXPECT_EQ(e->Key(), 77u);
    auto* capture = static_cast<CUCapAnimEntity*>(e.get());
    capture->BindModel(&model);
    e->SetPosition(12.0f / 30);
    ASSERT_NE(model.frameBlock, nullptr);
    EXPECT_EQ(model.frameBlock[0], 2); // 12 frames wrap to 2 of 10
    // Release takes the frame block away from the model, which would otherwise go on reading it,
    // and puts the shown frame back to 0.
    e->Release();
    EXPECT_EQ(model.frameBlock, nullptr);
    EXPECT_EQ(capture->shownFrame, 0);
}

} // namespace
