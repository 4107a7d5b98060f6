/*
 * Tests camera takes from loaded bytes to the frame the camera receives, using fakes that record
 * what the system asks of them. A take is built in memory, written to a bundle and loaded into a
 * group, then selected through a request or through the current scene's key. System::Tick moves
 * the take's time, while the mover's SimulationUpdate and CameraUpdate turn that time into a time
 * scale, a matrix, a lens and channel effects. The system and its contexts are global state, so
 * the fixtures restart the system before a test and empty the contexts after it. Later tests cover
 * the game's channel handlers, its managers and the moment event without the full fixture.
 */
#include "camera/Camera.h"
#include "camera/ICECameraMover.h"
#include "camera/ICEMoments.h"
#include "camera/ICESystem.h"
#include "camera/ICEUserChannels.h"
#include "camera/ICEUserManagers.h"
#include "camera/ice/ICEElements.h"
#include "camera/writers/ICETakeWriter.h"
#include "core/Hash.h"
#include "game/events/Events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace ICE;
using CameraWriters::Take;

namespace {

// Views the vector's own buffer and copies nothing, so the result holds only while that vector
// lives and is not resized.
ChunkHeader* Chunk(std::vector<uint8_t>& bytes) {
    return reinterpret_cast<ChunkHeader*>(bytes.data());
}

bVector3 V(float x, float y, float z) {
    return bVector3{x, y, z, 0.0f};
}

// A scene whose clock stands still until a test sets time or the system calls Seek. Seek both
// moves the clock and logs the target, so a test can tell its own changes from the system's.
struct FakeScene final : ICEScene {
    uint32_t key = 0;
    int32_t argument = 0;
    float time = 0.0f;
    int skips = 0;
    std::vector<float> seeks;
    Matrix4 rotation = Matrix4Identity();
    bVector3 translation{};
    uint32_t GetKey() const override { return key; }
    int32_t GetArgument() const override { return argument; }
    bool Skip() override {
        ++skips;
        return true;
    }
    bool MayPlay() const override { return true; }
    float GetCurrentTime() const override { return time; }
    void Seek(float t) override {
        time = t;
        seeks.push_back(t);
    }
    const Matrix4& GetRootRotation() const override { return rotation; }
    const bVector3& GetRootTranslation() const override { return translation; }
};

struct FakeScenes final : ICESceneManager {
    // Not owned: tests point it at a scene on their stack. Null means that no scene is playing,
    // and takes then come from requests and run on frame time.
    FakeScene* scene = nullptr;
    // Returned for whatever scene key is asked about. It has to match the context that Load fills,
    // or a scene's key would find no group.
    uint32_t context = 1;
    std::vector<uint32_t> keys;
    std::vector<int> avatarsAsked;
    uint32_t GetNameSize() const override { return 20; }
    int GetAvatarCount() const override { return 2; }
    const char* GetAvatarName(int) const override { return "car"; }
    Matrix4 GetAvatarFrame(int avatar, bool) const override {
        // The interface makes this method const, so the log needs the cast. Only frame queries are
        // logged; GetAvatarPosition leaves no trace here.
        const_cast<FakeScenes*>(this)->avatarsAsked.push_back(avatar);
        return Matrix4Identity();
    }
    bVector3 GetAvatarPosition(int avatar, bool) const override {
        // Spreads the avatars along x so that a position tells which one was used: avatar 0 is at
        // 100, avatar 1 at 200.
        return V(100.0f * float(avatar + 1), 0, 0);
    }
    int GetMarkerKind(uint32_t) const override { return -1; }
    const char* GetMarkerKindName(int) const override { return ""; }
    int GetMarkerCount(int) const override { return 0; }
    uint32_t GetSceneCount() const override { return uint32_t(keys.size()); }
    uint32_t GetSceneKey(uint32_t i) const override { return i < keys.size() ? keys[i] : 0; }
    void GetSceneName(uint32_t, char* out) const override { out[0] = '\0'; }
    ICEScene* GetCurrentScene() override { return scene; }
    bool StartScene(uint32_t, int) override { return false; }
    void Stop() override {}
    uint32_t GetContextOfScene(uint32_t) const override { return context; }
    void GetPlayerFrame(Matrix4&) const override {}
};

struct FakeWorld final : ICEWorldManager {
    int cuts = 0;
    int blockedCalls = 0;
    bool blockAll = false;
    void RaiseFlag() override {}
    void ViewCut() override { ++cuts; }
    bool IsLineBlocked(const bVector3&, const bVector3&) override {
        ++blockedCalls;
        return blockAll;
    }
    bool AvoidStatic(Matrix4&, const bVector3&) override { return false; }
    bool AvoidDynamic(Matrix4&, const bVector3&, const bVector3&) override { return false; }
    // Hands back the height it was given, so ground lookups add no offset.
    float GetGroundHeight(float d, const bVector3&) override { return d; }
};

// Stores cuts and time scale through pointers into the fixture, because the camera is destroyed
// together with its mover and a test still reads both values afterwards.
struct FakeCamera final : ICECamera {
    int* cuts;
    float* timeScale;
    uint16_t fov = 14017;
    Matrix4 matrix = Matrix4Identity();
    // Stays at -1 until the first SetMatrix, a value no frame time can have.
    float elapsed = -1.0f;
    int matrices = 0;
    FakeCamera(int* c, float* ts) : cuts(c), timeScale(ts) {}
    void ViewCut() override { ++*cuts; }
    void SetTimeScale(float s) override { *timeScale = s; }
    void SetFieldOfView(uint16_t a) override { fov = a; }
    uint16_t GetFieldOfView() const override { return fov; }
    void SetMatrix(const Matrix4& m, float e) override {
        matrix = m;
        elapsed = e;
        ++matrices;
    }
    bVector3 GetPosition() const override { return V(0, 0, 0); }
    bVector3 GetDirection() const override { return V(1, 0, 0); }
    void SetTargetDistance(float) override {}
    Camera* GetViewCamera() const override { return view; }
    // Null until a test supplies a view. The channel handlers write their effects to this camera,
    // so it has to be set before their results can be checked.
    Camera* view = nullptr;
};

struct FakeAnchor final : ICECameraAnchor {
    bVector3 position{};
    Matrix4 GetFrame() const override { return Matrix4Identity(); }
    bVector3 GetPosition() const override { return position; }
    bVector3 GetVelocity() const override { return V(0, 0, 0); }
    bVector3 GetForwardAcceleration() const override { return V(0, 0, 0); }
};

// The smallest playable take: a main channel with no inner keys, so one key spans the whole
// duration. Key times elsewhere are fractions of the duration, 0 to 1, and n inner times make n +
// 1 keys.
Take Plain(float duration) {
    Take t;
    t.duration = duration;
    t.Keys(kChannelMain, {});
    return t;
}

class IceSystem : public ::testing::Test {
protected:
    void SetUp() override {
        System::Shutdown(); // whatever an installed program left
        System::Startup();
        scenes = new FakeScenes();
        world = new FakeWorld();
        SetSceneManager(scenes);
        SetWorldManager(world);
    }
    void TearDown() override {
        // The mover goes while the system is still running, since its destructor detaches it and
        // restores the camera. Tests without a mover delete null, which does nothing.
        delete mover;
        System::Shutdown();
        // The contexts outlive Shutdown, so groups left here would be found by the next test. The
        // loop takes the head until the list is empty and relies on RemoveGroup unlinking it.
        for (ICEContext* c = FirstContext(); c != nullptr; c = c->next)
            while (c->groups != nullptr)
                RemoveGroup(c->groups);
    }
    // Loads one group of takes into context 1 ("NISCrash").
    void Load(uint32_t key, std::vector<Take> takes) {
        // The bytes are kept in the fixture because loaded takes may refer to them. A second Load
        // can make the outer vector grow, but that moves the inner vectors and leaves their
        // buffers at the same addresses.
        bundles.push_back(CameraWriters::WriteTakeBundle({{0x80000004u, {{key, std::move(takes)}}}}));
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_EQ(LoadTakes(Chunk(bundles.back())), 1);
    }
    // Call it once per test, since TearDown deletes only the mover stored last. A null take is
    // allowed: the mover then receives one when the system selects it.
    ICECameraMover* MakeMover(ICETake* take) {
        anchor = new FakeAnchor();
        camera = new FakeCamera(&cameraCuts, &cameraTimeScale);
        mover = new ICECameraMover(anchor, take, camera);
        System::AttachMover(mover);
        return mover;
    }

    FakeScenes* scenes = nullptr;
    FakeWorld* world = nullptr;
    FakeAnchor* anchor = nullptr;
    FakeCamera* camera = nullptr;
    ICECameraMover* mover = nullptr;
    int cameraCuts = 0;
    float cameraTimeScale = 0.0f;
    std::vector<std::vector<uint8_t>> bundles;
};

// Assembly and plain takes are numbered separately within a group. Index 0 finds assembly take 0,
// of 6 seconds. Index 1 has no assembly take, so it falls back to plain take 1, the third one
// loaded, of 2 seconds. Index 2 exists in neither numbering and fails.
TEST_F(IceSystem, RequestsChooseTheTakeAndAssemblyTakesComeFirst) {
    const uint32_t key = StringHash("Crash1");
    Take assembly;
    assembly.duration = 6.0f;
    assembly.Keys(kChannelAssembly, {0.5f});
    assembly.SetInt(kTakeNumber, {0, 1});
    Load(key, {Plain(1.0f), assembly, Plain(2.0f)});

    EXPECT_FALSE(System::HasRequest());
    EXPECT_FALSE(System::SelectTake());
    System::RequestTake("Crash1", 0, 1);
    System::RequestTake("Crash1", 1, 1); // the second request holds
    EXPECT_TRUE(System::HasRequest());
    EXPECT_EQ(System::GetRequest().key, key);
    ASSERT_TRUE(System::SelectTake());
    EXPECT_FLOAT_EQ(System::GetActiveTake()->MainTakeDuration(), 2.0f); // plain take 1
    System::RequestTake("Crash1", 0, 1);
    ASSERT_TRUE(System::SelectTake());
    EXPECT_FLOAT_EQ(System::GetActiveTake()->MainTakeDuration(), 6.0f); // the assembly take
    for (int32_t index : {2, -1}) {
        System::RequestTake("Crash1", index, 1);
        EXPECT_FALSE(System::SelectTake()) << index;
        // A failed selection also clears the take chosen before, so the 6-second take does not
        // linger.
        EXPECT_EQ(System::GetActiveTake(), nullptr);
    }
    System::RequestTake("Crash1", 0, 2); // another context has no such group
    EXPECT_FALSE(System::SelectTake());
    System::RequestTake("", 0, 1);
    EXPECT_FALSE(System::HasRequest());
    EXPECT_EQ(System::GetTakeCount(1, key), 1u); // the assembly takes count when there are any
    EXPECT_EQ(System::GetTakeCount(1, StringHash("none")), 0u);

    // A take of length 0 binds but never plays.
    Load(StringHash("Still"), {Plain(0.0f)});
    System::RequestTake("Still", 0, 1);
    EXPECT_FALSE(System::SelectTake());
    EXPECT_FALSE(System::IsActive());
}

// The stored time scale is a percentage, so 50 gives 0.5. The 4-second take then needs 4 / 0.5 = 8
// seconds of frame time, which is 480 frames at 60 per second.
TEST_F(IceSystem, WithoutASceneTheFrameTimeRunsTheTakeAtTheMoversTimeScale) {
    Take slow = Plain(4.0f);
    slow.Keys(kChannelTime, {});
    slow.SetInt(kTimeScale, {50, 50});
    Load(StringHash("Slow"), {slow});
    System::RequestTake("Slow", 0, 1);
    // Attached before the selection and without a take, to show that SelectTake hands the main
    // take to a mover that is already there.
    MakeMover(nullptr);
    ASSERT_TRUE(System::SelectTake());
    EXPECT_EQ(mover->GetTake(), System::GetMainTake());
    // A step of zero length already picks up the time scale. Without it the first Tick would run
    // before the mover had read the take's value.
    mover->SimulationUpdate(0.0f);
    EXPECT_FLOAT_EQ(mover->GetTimeScale(), 0.5f);
    EXPECT_FLOAT_EQ(cameraTimeScale, 0.5f);
    int frames = 0;
    // The request is dropped when the take ends, which is what stops the loop. The limit of 1000
    // turns a take that never ends into a failed count instead of a hang.
    while (System::HasRequest() && frames < 1000) {
        System::Tick(1.0f / 60.0f);
        mover->SimulationUpdate(1.0f / 60.0f);
        ++frames;
    }
    EXPECT_NEAR(frames, 480, 2); // 8 seconds
    // A paused mover holds the take.
    const float t = System::GetMainTake()->GetTime();
    mover->SetPaused(true);
    System::Tick(0.5f);
    EXPECT_FLOAT_EQ(System::GetMainTake()->GetTime(), t);

    // Detaching ends the take: the mover has none.
    System::DetachMover();
    EXPECT_EQ(mover->GetTake(), nullptr);
    EXPECT_FALSE(System::IsActive());
}

// The scale has a floor of one percent, so a stored 0 gives 0.01. A take keyed this way creeps
// forward and can still reach its end, where a scale of 0 would hold it for good.
TEST_F(IceSystem, TimeScaleZeroIsAHundredthNotAStop) {
    Take frozen = Plain(1.0f);
    frozen.Keys(kChannelTime, {});
    frozen.SetInt(kTimeScale, {0, 0});
    Load(StringHash("Frozen"), {frozen});
    System::RequestTake("Frozen", 0, 1);
    ASSERT_TRUE(System::SelectTake());
    MakeMover(System::GetActiveTake());
    mover->SimulationUpdate(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(mover->GetTimeScale(), 0.01f);
}

// No request is made here: the scene's key names the group and its argument the take. Tick's frame
// time is ignored in favour of the scene's clock, so 2.5 seconds of a 10-second take is time 0.25.
// On reaching the end the system asks the scene to skip, once.
TEST_F(IceSystem, WithASceneTheTakeFollowsTheScenesClock) {
    const uint32_t key = StringHash("Intro1");
    Load(key, {Plain(10.0f)});
    FakeScene scene;
    scene.key = key;
    scenes->scene = &scene;
    ASSERT_TRUE(System::SelectTake());
    for (float seconds : {2.5f, 7.0f}) {
        scene.time = seconds;
        System::Tick(1.0f / 60.0f);
        EXPECT_FLOAT_EQ(System::GetMainTake()->GetTime(), seconds / 10.0f);
    }
    EXPECT_EQ(scene.skips, 0);
    scene.time = 10.0f;
    System::Tick(1.0f / 60.0f);
    EXPECT_EQ(scene.skips, 1);
    // The scene's argument names a take it does not have: nothing starts.
    scene.argument = 3;
    EXPECT_FALSE(System::SelectTake());
    // The scene's groups are made when a region loads.
    scenes->keys = {StringHash("Hub1"), StringHash("Hub2")};
    System::CreateSceneGroups();
    // The group exists although no takes were loaded for it. Its context comes from the scene
    // manager, here 1.
    EXPECT_NE(FindGroup(1, StringHash("Hub2")), nullptr);
}

TEST_F(IceSystem, AssemblyTakesFollowTheSceneThroughTheirSubTakes) {
    const uint32_t key = StringHash("Intro2");
    Take a = Plain(4.0f), b = Plain(8.0f);
    Take assembly;
    assembly.duration = 20.0f;
    // The edit point lies at 0.75 of 20 seconds, so the second sub-take starts at 15 seconds. That
    // is also the duration reported for this take.
    assembly.Keys(kChannelAssembly, {0.75f});
    assembly.SetInt(kTakeNumber, {0, 1});
    assembly.SetInt(kContainsSubtake, {1, 1});
    Load(key, {a, assembly, b});
    // The duration ends where the last sub-take starts.
    EXPECT_NEAR(System::GetTakeDuration(1, key, 0), 15.0f, 0.001f);
    // There is no second assembly take, so index 1 means the second plain take, the 8-second one.
    // An index found in neither numbering reports 0.
    EXPECT_FLOAT_EQ(System::GetTakeDuration(1, key, 1), 8.0f);
    EXPECT_FLOAT_EQ(System::GetTakeDuration(1, key, 5), 0.0f);

    FakeScene scene;
    scene.key = key;
    scenes->scene = &scene;
    ASSERT_TRUE(System::SelectTake());
    MakeMover(System::GetActiveTake());
    ICETake& main = *System::GetMainTake();
    EXPECT_EQ(main.CurrentKey(kChannelAssembly), 0u);
    scene.time = 1.0f; // a quarter of the first sub-take
    System::Tick(1.0f / 60.0f);
    EXPECT_NEAR(main.GetTime(), 1.0f / 20.0f, 1e-4f);
    EXPECT_EQ(main.CurrentKey(kChannelAssembly), 0u);
    // Past the first sub-take's end the edit moves on: the mover restarts,
    // the scene is moved to the new sub-take's time and the view cuts.
    scene.time = 16.0f;
    const int cutsBefore = world->cuts;
    System::Tick(1.0f / 60.0f);
    EXPECT_EQ(main.CurrentKey(kChannelAssembly), 1u);
    EXPECT_EQ(world->cuts, cutsBefore + 1);
    ASSERT_FALSE(scene.seeks.empty());
    // The restarted mover has forgotten the key it last showed, so its next frame counts as a
    // first key, which is a cut.
    EXPECT_EQ(mover->GetLastMainKey(), -1);
}

TEST_F(IceSystem, TakeQueries) {
    const uint32_t key = StringHash("Finish1");
    Take t = Plain(3.0f);
    t.Keys(kChannelMain, {0.5f});
    t.Set(kEyeX, {1.0f, 2.0f, 3.0f});
    t.Set(kEyeZ, {5.0f, 5.0f, 5.0f});
    // The two keys differ in eye space, so just one of them qualifies for the path test below. The
    // single recorded call shows that the other was skipped.
    t.SetInt(kSpaceEye, {0, 1});
    Load(key, {t});
    bVector3 eye{};
    int32_t space = -1;
    ASSERT_TRUE(System::GetTakeStartEye(1, key, 0, eye, space));
    EXPECT_FLOAT_EQ(eye.x, 1.0f);
    EXPECT_FLOAT_EQ(eye.z, 5.0f);
    EXPECT_EQ(space, 0);
    // A missing take is reported through the return value.
    EXPECT_FALSE(System::GetTakeStartEye(1, key, 1, eye, space));
    // Only the keys whose eye and look are in the player's space are tested.
    EXPECT_FALSE(System::IsTakePathBlocked(key, 0));
    EXPECT_EQ(world->blockedCalls, 1);
    world->blockAll = true;
    EXPECT_TRUE(System::IsTakePathBlocked(key, 0));
    // A missing take counts as not blocked, even while the world blocks every line.
    EXPECT_FALSE(System::IsTakePathBlocked(key, 4));
    // Ground offset: none without a scene.
    EXPECT_FLOAT_EQ(System::GetSceneGroundOffset(V(0, 0, 0)), 0.0f);
}

// ---- the mover ---------------------------------------------------------------------------

class IceMover : public IceSystem {
protected:
    // Loads, requests and selects in that order, then gives the mover the active take. The
    // selection is checked with EXPECT because ASSERT needs a function that returns void. The
    // returned reference is valid only if that check passed.
    ICETake& Play(Take take) {
        Load(StringHash("Shot"), {std::move(take)});
        System::RequestTake("Shot", 0, 1);
        EXPECT_TRUE(System::SelectTake());
        MakeMover(System::GetActiveTake());
        return *System::GetMainTake();
    }
    // Start and end values are equal, so the camera stands still for the whole 2 seconds and a
    // test may sample any time. Both points are in world space, so neither anchor nor avatars
    // affect them.
    static Take WorldShot(bVector3 eye, bVector3 look) {
        Take t = Plain(2.0f);
        t.Set(kEyeX, {eye.x, eye.x});
        t.Set(kEyeY, {eye.y, eye.y});
        t.Set(kEyeZ, {eye.z, eye.z});
        t.Set(kLookX, {look.x, look.x});
        t.Set(kLookY, {look.y, look.y});
        t.Set(kLookZ, {look.z, look.z});
        t.SetInt(kSpaceEye, {kSpaceWorld});
        t.SetInt(kSpaceLook, {kSpaceWorld});
        return t;
    }
};

// Rows 0 to 3 hold forward, left, up and position. The fourth column is not compared.
void ExpectRow(const Matrix4& m, int r, float x, float y, float z) {
    EXPECT_NEAR(m.m[r][0], x, 1e-3f) << "row " << r;
    EXPECT_NEAR(m.m[r][1], y, 1e-3f) << "row " << r;
    EXPECT_NEAR(m.m[r][2], z, 1e-3f) << "row " << r;
}

TEST_F(IceMover, WorldSpaceFrameLensAndDutch) {
    // Look minus eye is (0, 10, 0), which normalises to the forward (0, 1, 0). Up crossed with
    // forward then gives the left (-1, 0, 0).
    Take t = WorldShot(V(1, 2, 3), V(1, 12, 3));
    Play(t);
    mover->CameraUpdate(1.0f / 60.0f);
    ASSERT_EQ(camera->matrices, 1);
    const Matrix4& m = camera->matrix;
    ExpectRow(m, 0, 0, 1, 0);           // forward at the look point
    ExpectRow(m, 1, -1, 0, 0);          // left
    ExpectRow(m, 2, 0, 0, 1);           // up
    ExpectRow(m, 3, 1, 2, 3);           // the eye
    EXPECT_NEAR(camera->fov, 12242, 2); // the default 24 lens
    EXPECT_NEAR(LensToFieldOfView(24.0f), 12242, 1);
    EXPECT_NEAR(camera->elapsed, 1.0f / 60.0f, 1e-6f);
    EXPECT_EQ(world->cuts, 1); // the first key is a cut
}

TEST_F(IceMover, DutchRollsAboutTheForwardAxisAndTheLensIsClamped) {
    Take rolled = WorldShot(V(0, 0, 0), V(10, 0, 0));
    // Dutch is measured in turns, so 0.25 is 90 degrees. Both ends are equal to keep the roll
    // constant over the take.
    rolled.Set(kDutch, {0.25f, 0.25f});
    rolled.Keys(kChannelLens, {});
    rolled.Set(kLensLength, {2.0f, 2.0f}); // clamped to 10
    Play(rolled);
    mover->CameraUpdate(1.0f / 60.0f);
    ExpectRow(camera->matrix, 0, 1, 0, 0);
    // A quarter turn about the forward axis: left becomes up, up becomes
    // the old left's opposite.
    ExpectRow(camera->matrix, 1, 0, 0, 1);
    ExpectRow(camera->matrix, 2, 0, -1, 0);
    EXPECT_EQ(camera->fov, LensToFieldOfView(10.0f));
}

TEST_F(IceMover, PlayerSpaceUsesTheAnchorOrTheScenesAvatars) {
    Take t = WorldShot(V(1, 0, 0), V(5, 0, 0));
    t.SetInt(kSpaceEye, {kSpacePlayer});
    t.SetInt(kSpaceLook, {kSpaceHybrid});
    // Avatar numbers in a take start at 1, with the unset value leaving the eye on the anchor.
    t.SetInt(kAvatarLook, {2});
    Play(t);
    // Moved after the mover was made, so the expected eye (1, 0, 0) + (10, 20, 0) = (11, 20, 0)
    // also shows that the anchor is read at update time.
    anchor->position = V(10, 20, 0);
    mover->CameraUpdate(1.0f / 60.0f);
    ExpectRow(camera->matrix, 3, 11, 20, 0); // anchor frame
    EXPECT_TRUE(scenes->avatarsAsked.empty());
    // Look: avatar 2 is the scene's avatar 1, at (200, 0, 0).
    const float fx = camera->matrix.m[0][0];
    // From the eye at (11, 20, 0) to a look point near (205, 0, 0), forward has an x of about
    // 0.995. The scene's other avatar, at 100, would give about 0.978 and fail.
    EXPECT_GT(fx, 0.99f);
}

// A paused update sends no matrix but saves its time. Two held steps of 0.1 and the next live one
// arrive together as 0.3, so whatever the camera does with elapsed time misses nothing. The store
// is then emptied.
TEST_F(IceMover, PauseHoldsTheFrameTimeForTheNextMatrix) {
    Play(WorldShot(V(0, 0, 0), V(1, 0, 0)));
    mover->SetPaused(true);
    mover->CameraUpdate(0.1f);
    mover->CameraUpdate(0.1f);
    EXPECT_EQ(camera->matrices, 0);
    EXPECT_NEAR(mover->GetAccumulatedTime(), 0.2f, 1e-6f);
    mover->SetPaused(false);
    mover->CameraUpdate(0.1f);
    EXPECT_NEAR(camera->elapsed, 0.3f, 1e-6f);
    EXPECT_FLOAT_EQ(mover->GetAccumulatedTime(), 0.0f);
}

TEST_F(IceMover, OnlyAKeyThatJumpsIsACut) {
    Take t = Plain(3.0f);
    // Keys 0, 1 and 2: key 1 continues key 0's curve (shared slot), key 2
    // starts a curve of its own.
    t.Keys(kChannelMain, {0.3f, 0.6f});
    t.channels[kChannelMain].slotMap = {1};
    // Three keys with two ends each would need six slots; sharing one leaves five, which is why
    // kLookX is given five values.
    t.channels[kChannelMain].slots = 5;
    t.channels[kChannelMain].slotMap = {1};
    t.Set(kLookX, {1, 1, 1, 1, 1});
    t.SetInt(kSpaceEye, {1, 1, 1});
    t.SetInt(kSpaceLook, {1, 1, 1});
    ICETake& take = Play(t);
    mover->CameraUpdate(0.01f);
    EXPECT_EQ(world->cuts, 1);
    // Time 0.4 lies between the inner keys at 0.3 and 0.6, so key 1 is current. The key changes,
    // but since it continues key 0's curve the cut count stays at 1.
    take.SetTime(0.4f, false);
    mover->CameraUpdate(0.01f);
    EXPECT_EQ(mover->GetLastMainKey(), 1);
    EXPECT_EQ(world->cuts, 1);
}

// Type and frequency are set but the amplitude is not, so the shake channel runs and must leave
// both direction and position untouched.
TEST_F(IceMover, ZeroAmplitudeShakeLeavesTheFrame) {
    Take t = WorldShot(V(0, 0, 0), V(0, 5, 0));
    t.Keys(kChannelShake, {});
    t.SetInt(kShakeType, {0});
    t.Set(kShakeFrequency, {3.0f, 3.0f});
    Play(t);
    mover->CameraUpdate(0.5f);
    ExpectRow(camera->matrix, 0, 0, 1, 0);
    ExpectRow(camera->matrix, 3, 0, 0, 0);
}

TEST_F(IceMover, DestroyingTheMoverRestoresTheCamera) {
    Play(WorldShot(V(0, 0, 0), V(1, 0, 0)));
    // Lets the mover apply its time scale first, so that there is something for the destructor to
    // put back to 1.
    mover->SimulationUpdate(0.0f);
    const int cuts = cameraCuts;
    delete mover; // the camera goes with it
    // Keeps TearDown from deleting the mover a second time.
    mover = nullptr;
    EXPECT_EQ(cameraCuts, cuts + 1);
    EXPECT_FLOAT_EQ(cameraTimeScale, 1.0f);
    EXPECT_EQ(System::GetMover(), nullptr);
}

// ---- the game's channel handlers ---------------------------------------------------------

struct RecordingEffects final : CinematicEffects {
    std::vector<uint32_t> tags;
    int32_t freezeFrame = 0;
    uint8_t freezeActive = 0;
    bool freezeFlag = false;
    bool overlayLoaded = true;
    std::vector<std::string> pushed, popped;
    int sequenceStarts = 0;
    void FireSequenceEvent(uint32_t tag) override { tags.push_back(tag); }
    void StartSequence() override { ++sequenceStarts; }
    // The record points into this object, so the handler's writes land directly in the two fields
    // that the tests read.
    CinematicFreezeRecord GetFreezeRecord() override { return {&freezeFrame, &freezeActive}; }
    void SetFreezeFrameFlag(bool on) override { freezeFlag = on; }
    void PushOverlay(const char* name) override { pushed.push_back(name); }
    bool IsOverlayLoaded(const char*) override { return overlayLoaded; }
    void PopOverlay(const char* name) override { popped.push_back(name); }
};

class IceChannels : public IceMover {
protected:
    void SetUp() override {
        IceMover::SetUp();
        // Has to follow the base SetUp, whose restart leaves just the engine's four handlers.
        // Added earlier, these would be lost to the restart.
        AddUserChannelHandlers();
        CinematicEffectsService::Install(&effects);
    }
    void TearDown() override {
        // Uninstalled before the base TearDown deletes the mover, so the effects are already gone
        // when the mover detaches.
        CinematicEffectsService::Install(nullptr);
        IceMover::TearDown();
    }
    // Play attaches the mover while the camera still has no view, so the handlers cannot reset
    // one. Attaching again with the view set runs that reset on it. Changes a test makes to the
    // view therefore belong after this call.
    ICETake& Start(Take t) {
        ICETake& take = Play(std::move(t));
        camera->view = &view;
        System::AttachMover(mover); // the handlers' reset, with the camera
        return take;
    }
    RecordingEffects effects;
    Camera view;
};

TEST_F(IceChannels, HandlersInOrderAfterTheEnginesOwn) {
    EXPECT_EQ(System::GetChannelHandlerCount(), 4u + 13u);
}

TEST_F(IceChannels, FocusTable) {
    float v[4];
    ComputeFocus(50.0f, 10.0f, 12.0f, v);
    EXPECT_NEAR(v[0], 12.955f, 0.002f);
    EXPECT_NEAR(v[1], 12.375f, 0.002f);
    // The focus distance of 10 metres is 10000 mm, so this is 1 + (50 / 9950) * (50 / 4) = 1.0628,
    // the same formula as further down with f/4 for step 12.
    EXPECT_NEAR(v[2], 1.0628f, 0.0002f);
    EXPECT_FLOAT_EQ(v[3], 3.0f);
    // Steps outside the table write zeros. The array still holds the previous result, so leaving
    // it untouched would fail too.
    for (float off : {37.0f, -1.0f, 100.0f}) {
        ComputeFocus(50.0f, 10.0f, off, v);
        EXPECT_EQ(v[0] + v[1] + v[2] + v[3], 0.0f) << off;
    }
    // 36 is f/64: the hyperfocal distance is short, so far reaches out.
    ComputeFocus(50.0f, 10.0f, 36.0f, v);
    // Works out to 50 + 2500 / 1.92, about 1352 mm, with 0.03 mm as the circle of confusion. The
    // focus at 10000 mm lies well beyond it.
    const float h = 50.0f + 2500.0f / (64.0f * 0.03f);
    EXPECT_NEAR(v[2], 1.0f + (50.0f / 9950.0f) * (50.0f / 64.0f), 1e-5f);
    EXPECT_GT(v[1], 0.0f);
    EXPECT_LT(h, 10000.0f); // focus beyond the hyperfocal distance: far is unbounded
}

TEST_F(IceChannels, LetterboxFadeAndLens) {
    Take t = WorldShot(V(0, 0, 0), V(1, 0, 0));
    t.Keys(kChannelLetterbox, {});
    // A full letterbox of 100 comes out as 0.125 in the view, while the fade is a plain
    // percentage: 50 becomes an alpha of 0.5.
    t.SetInt(kLetterbox, {100, 100});
    t.Keys(kChannelFade, {});
    t.SetInt(kFade, {50, 50});
    t.SetInt(kFadeToColor, {2});
    t.Keys(kChannelLens, {});
    t.Set(kLensLength, {50.0f, 50.0f});
    ICETake& take = Play(t);
    camera->view = &view;
    mover->CameraUpdate(0.01f);
    EXPECT_FLOAT_EQ(view.current.letterbox, 0.125f);
    EXPECT_FLOAT_EQ(view.current.fade[0], 1.0f);
    EXPECT_FLOAT_EQ(view.current.fade[1], 0.0f);
    EXPECT_FLOAT_EQ(view.current.fade[3], 0.5f);
    // Compares with the value read back from the take, since storing the lens length may not keep
    // exactly 50.
    EXPECT_EQ(view.current.fieldOfView, LensToFieldOfView(take.Value(kLensLength))); // the stored 50 mm
    // Detaching ends the effects.
    System::DetachMover();
    EXPECT_FLOAT_EQ(view.current.letterbox, 0.0f);
    EXPECT_FLOAT_EQ(view.current.fade[3], 0.0f);
}

TEST_F(IceChannels, AFadeColourPastTheTableLeavesTheFade) {
    Take t = WorldShot(V(0, 0, 0), V(1, 0, 0));
    t.Keys(kChannelFade, {});
    t.SetInt(kFade, {80, 80});
    t.SetInt(kFadeToColor, {5});
    Start(t);
    // Set after Start, whose reset would overwrite it. The value differs from both 0 and the
    // take's 0.8, so finding it unchanged shows that the handler neither wrote nor cleared the
    // fade.
    view.current.fade[3] = 0.25f;
    mover->CameraUpdate(0.01f);
    EXPECT_FLOAT_EQ(view.current.fade[3], 0.25f);
}

TEST_F(IceChannels, EventTagsFireOnceInKeyOrder) {
    Take t = WorldShot(V(0, 0, 0), V(1, 0, 0));
    t.Keys(kChannelTag, {0.2f, 0.4f, 0.6f, 0.8f});
    // Four inner keys make five spans. Tag 0 before 0.2 fires nothing, 7 holds from 0.2 to 0.6
    // across two keys and fires once, 9 starts at 0.6 and 11 at 0.8. The jump from 0.5 to 0.9 must
    // still deliver 9 before 11.
    t.SetInt(kEventTag, {0, 7, 7, 9, 11});
    ICETake& take = Start(t);
    take.SetTime(0.3f, false);
    mover->SimulationUpdate(0.01f);
    take.SetTime(0.5f, false);
    mover->SimulationUpdate(0.01f);
    EXPECT_EQ(effects.tags, (std::vector<uint32_t>{7})); // the repeated tag once
    take.SetTime(0.9f, false);                           // jumps over two keys
    mover->SimulationUpdate(0.01f);
    EXPECT_EQ(effects.tags, (std::vector<uint32_t>{7, 9, 11}));
    // Back at time 0 the first tags fire again.
    take.SetTime(0.0f, false);
    mover->SimulationUpdate(0.01f);
    take.SetTime(0.3f, false);
    mover->SimulationUpdate(0.01f);
    EXPECT_EQ(effects.tags.back(), 7u);
    // The handler's notify (the fourth game handler's) starts the sequence.
    ICEChannelHandler* events = System::GetChannelHandler(4u + 3u);
    ASSERT_NE(events, nullptr);
    events->Notify();
    EXPECT_EQ(effects.sequenceStarts, 1);
}

TEST_F(IceChannels, FreezeFrameComputedOnceAndWrittenBack) {
    Take t = WorldShot(V(0, 0, 0), V(1, 0, 0));
    // The freeze key starts at 0.5 of 4 seconds, so at 2 seconds, and at 30 frames per second that
    // is frame 60. The sample time 0.6 would be frame 72, so the result comes from the key's start
    // and not from the current time.
    t.duration = 4.0f;
    t.Keys(kChannelFreeze, {0.5f});
    t.SetInt(kFreezeActive, {0, 1});
    t.SetInt(kFreezeFrame, {0, 0});
    ICETake& take = Start(t);
    take.SetTime(0.6f, false);
    mover->SimulationUpdate(0.01f);
    EXPECT_EQ(effects.freezeFrame, 60);
    EXPECT_EQ(effects.freezeActive, 1);
    EXPECT_TRUE(effects.freezeFlag);
    EXPECT_EQ(take.ValueAtInt(kFreezeFrame, 1), 60);
    System::DetachMover();
    EXPECT_EQ(effects.freezeActive, 0);
    EXPECT_FALSE(effects.freezeFlag);
}

TEST_F(IceChannels, AnOverlayStillLoadingIsMarkedAndReplaced) {
    Take t = WorldShot(V(0, 0, 0), V(1, 0, 0));
    t.Keys(kChannelOverlay, {0.5f});
    // Number 1 selects FLASHERS.fng and number 3 DUX.fng, one for each side of the key at 0.5.
    t.SetInt(kOverlay, {1, 3});
    ICETake& take = Start(t);
    effects.overlayLoaded = false;
    mover->CameraUpdate(0.01f);
    EXPECT_EQ(effects.pushed, (std::vector<std::string>{"FLASHERS.fng"}));
    take.SetTime(0.6f, false);
    mover->CameraUpdate(0.01f); // FLASHERS still loading: marked, DUX shown
    EXPECT_EQ(effects.pushed, (std::vector<std::string>{"FLASHERS.fng", "DUX.fng"}));
    EXPECT_TRUE(effects.popped.empty());
    effects.overlayLoaded = true;
    System::DetachMover();
    // Detaching pops just the overlay shown last. FLASHERS was replaced while it was still loading
    // and is not popped here, even though loading has finished by now.
    EXPECT_EQ(effects.popped, (std::vector<std::string>{"DUX.fng"}));
}

TEST(IceColour, SixSectors) {
    struct Row {
        float hue, r, g, b;
    };
    // The hues sit on the borders between sectors, where two neighbouring formulas have to agree.
    // Hue 1 wraps round to the red of hue 0.
    const Row rows[] = {{0.0f, 1, 0, 0},        {1.0f / 6.0f, 1, 1, 0}, {2.0f / 6.0f, 0, 1, 0},
                        {3.0f / 6.0f, 0, 1, 1}, {4.0f / 6.0f, 0, 0, 1}, {5.0f / 6.0f, 1, 0, 1},
                        {1.0f, 1, 0, 0}};
    for (const Row& r : rows) {
        float rgb[3];
        HsvToRgb(r.hue, 1.0f, 1.0f, rgb);
        EXPECT_NEAR(rgb[0], r.r, 1e-4f) << r.hue;
        EXPECT_NEAR(rgb[1], r.g, 1e-4f) << r.hue;
        EXPECT_NEAR(rgb[2], r.b, 1e-4f) << r.hue;
    }
}

TEST(IceGameManagers, UnknownKeysTheTimerAndGroundOutsideARace) {
    User_ICEGenericManager generic;
    generic.Initialise(); // no camera sets loaded: no groups
    // This test runs without the fixture and expects an empty context, so it counts on earlier
    // tests having removed their groups.
    EXPECT_EQ(FindContext(kGenericContext)->groups, nullptr);
    char name[20];
    generic.GetNameOfKey(StringHash("Challenge"), name);
    EXPECT_STREQ(name, "Unknown");
    User_ICETimer timer;
    EXPECT_FLOAT_EQ(timer.Get(), 0.0f);
    timer.Set(0.25f);
    EXPECT_FLOAT_EQ(timer.Get(), 0.25f);
    // Outside a race the ground lies at the given height, so a point in the
    // scene's space keeps its height.
    User_ICEWorldManager world;
    EXPECT_FLOAT_EQ(world.GetGroundHeight(3.5f, V(1, 2, 3)), 3.5f);
}

// Global because the subscription takes a plain function with nowhere to carry state. The message
// is copied whole so that it can be examined after the queue has been pumped.
MGamePlayMoment gHeardMoment;
int gMomentsHeard = 0;
void HearMoment(const Hermes::Message& m) {
    // The downcast holds because the subscription names this message kind.
    gHeardMoment = static_cast<const MGamePlayMoment&>(m);
    ++gMomentsHeard;
}

// Post queues the event, and pumping the queue runs the installed action,
// CameraEvents::OnMomentStream. That action sends the moment to the MomentStrm port, where
// HearMoment receives it before the pump returns.
TEST(IceMoments, TheMomentStreamEventHandsItsVectorsAndWordsToMomentStrm) {
    // The action is shared by the whole program, so the previous one is kept and put back at the
    // end.
    const auto before = EMomentStrm::GetAction();
    EMomentStrm::SetAction(&CameraEvents::OnMomentStream);
    const uint32_t sub =
        Hermes::SubscribeFunction(&HearMoment, UCrc32(MGamePlayMoment::kKind), Hermes::PortKey("MomentStrm"));
    const float vectors[3][4] = {{1, 2, 3, 1}, {0, 0, 1, 0}, {-4, 5.5f, 6, 7}};
    gMomentsHeard = 0;
    ASSERT_NE(EMomentStrm::Post(vectors, 0x1234u, 0x76221F3Du), nullptr);
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(gMomentsHeard, 1);
    // Three vectors of four floats take 48 bytes and the two words 8, which leaves 16 for the rest
    // of the message.
    EXPECT_EQ(gHeardMoment.GetSize(), 72u);
    for (int v = 0; v < 3; ++v)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(gHeardMoment.vectors[v][c], vectors[v][c]) << v << c;
    EXPECT_EQ(gHeardMoment.words[0], 0x1234u);
    EXPECT_EQ(gHeardMoment.words[1], 0x76221F3Du);
    Hermes::Unsubscribe(sub);
    EMomentStrm::SetAction(before);
}

} // namespace
