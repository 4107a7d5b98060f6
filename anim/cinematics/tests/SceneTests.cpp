// Scene data containers, the scenes' set-up, clock, seek and skip rules, the
// player's play, stop and release rules, and the door ramps.
#include "SceneFixture.h"

#include "anim/scene/SceneCharacters.h"
#include "files/writers/BundleWriter.h"

#include <cmath>

using namespace NIS;
using namespace scenetest;

namespace {

class Scenes : public SceneTest {};

// The chunks are written one by one because AddSceneData puts a header before a scene's events, so
// it could not produce the stray event that comes first here.
TEST_F(Scenes, ContainerKeepsScenesEntitiesAndEventsSortedByB) {
    EXPECT_NE(FindChunkLoader(kSceneDataContainer), nullptr);
    FileWriters::BundleWriter w;
    w.Begin(kSceneDataContainer);
    // An event before any header is ignored.
    FileWriters::Bytes early(12, 0);
    // Byte 6 is the low byte of B, so this event would sort between the B of 0 and the B of 3 if
    // it were kept. The count of four below shows that it was dropped.
    early[6] = 1;
    w.Chunk(kSceneEventChunk, early);
    NISWriters::SceneSpec a = Scene("SceneA", 1, 60);
    a.overlay = "OVL";
    w.Chunk(kSceneHeaderChunk, NISWriters::SceneHeaderBytes(a));
    auto event = [](uint32_t owner, uint16_t b) {
        FileWriters::Bytes e(12, 0);
        std::memcpy(e.data(), &owner, 4);
        std::memcpy(e.data() + 6, &b, 2);
        return e;
    };
    w.Chunk(kSceneEventChunk, event(1, 5))
        .Chunk(kSceneEventChunk, event(2, 3))
        .Chunk(kSceneEventChunk, event(3, 5));
    // This one arrives last but has the lowest B, so it must move to the front: owners 1, 2, 3, 4
    // arrive with Bs 5, 3, 5, 0 and end up as 4, 2, 1, 3.
    w.Chunk(kSceneEventChunk, event(4, 0));
    w.Chunk(kSceneHeaderChunk, NISWriters::SceneHeaderBytes(Scene("SceneB", 5, 30)));
    w.End();
    data.push_back(std::make_unique<AlignedBytes>(w.Finish()));
    ChunkHeader* c = data.back()->Find(kSceneDataContainer);
    ASSERT_EQ(LoadSceneChunks(c), 1);
    CAnimSceneData* d = FindSceneData(StringHash("SceneA"));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->events.size(), 4u);
    const uint32_t order[] = {4, 2, 1, 3}; // by B, equal Bs in arrival order
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(d->events[i].ownerKey, order[i]) << i;
    EXPECT_STREQ(d->header->overlayName, "OVL");
    // The loader fills this field in. It is 32 bits wide, so on a 64-bit build only the low half
    // of the address is compared.
    EXPECT_EQ(d->header->selfPointer, uint32_t(reinterpret_cast<uintptr_t>(&d->header->tail)));
    EXPECT_NE(FindSceneData(StringHash("SceneB")), nullptr);
    EXPECT_EQ(FindSceneData(StringHash("SceneB"))->events.size(), 0u);
    // This is the id of the scene tables' container, which the scene data loader must turn down
    // with 0.
    ChunkHeader other{0x80037050u, 0};
    EXPECT_EQ(LoadSceneChunks(&other), 0);
    // Unloading still works on the chunk c, so the bytes behind it are freed only afterwards.
    EXPECT_EQ(UnloadSceneChunks(c), 1);
    EXPECT_EQ(FindSceneData(StringHash("SceneA")), nullptr);
    data.clear();
}

// Each container opens with a valid scene and follows it with one damaged piece. Finding neither a
// successful load nor the valid scene shows that nothing is kept from a container that fails part
// way.
TEST_F(Scenes, DamagedContainersAreRefusedWhole) {
    struct Case {
        const char* what;
        FileWriters::Bytes header;
        bool shortEntity;
        bool truncate;
    };
    FileWriters::Bytes good = NISWriters::SceneHeaderBytes(Scene("Bad", 1, 30));
    FileWriters::Bytes shortHeader(good.begin(), good.begin() + 40);
    FileWriters::Bytes prefix = good;
    // The prefix has 20 bytes, room for 19 characters and a zero. Filling all of them leaves no
    // terminator.
    std::memset(prefix.data() + 4, 'A', 20);
    FileWriters::Bytes overlay = good;
    // The fill runs from offset 44 to the end of the 64-byte header, so no zero follows the
    // overlay name anywhere in it.
    std::memset(overlay.data() + 44, 'B', 20);
    const Case cases[] = {
        {"a header too short", shortHeader, false, false},
        {"an unterminated track prefix", prefix, false, false},
        {"an unterminated overlay name", overlay, false, false},
        {"an entity description too short", good, true, false},
        {"a chunk running past the container", good, false, true},
    };
    for (const Case& k : cases) {
        FileWriters::BundleWriter w;
        w.Begin(kSceneDataContainer);
        w.Chunk(kSceneHeaderChunk, NISWriters::SceneHeaderBytes(Scene("Good", 1, 30)));
        w.Chunk(kSceneHeaderChunk, k.header);
        if (k.shortEntity) w.Chunk(kSceneEntityChunk, FileWriters::Bytes(20, 0));
        w.End();
        FileWriters::Bytes bytes = w.Finish();
        if (k.truncate) {
            // The last chunk claims more than its container holds.
            uint32_t size;
            // A chunk's size word lies in the four bytes before its payload. In this case the last
            // payload is the 64-byte header, so the word is 68 bytes from the end; it grows from
            // 64 to 128 while the container's own size stays as it was.
            std::memcpy(&size, bytes.data() + bytes.size() - good.size() - 4, 4);
            size += 64;
            std::memcpy(bytes.data() + bytes.size() - good.size() - 4, &size, 4);
        }
        AlignedBytes b(bytes);
        EXPECT_EQ(LoadSceneChunks(b.Find(kSceneDataContainer)), 0) << k.what;
        EXPECT_EQ(FindSceneData(StringHash("Good")), nullptr) << k.what;
        EXPECT_STRNE(LastSceneDataRefusal(), "") << k.what;
    }
}

// Handles are 16 bits wide and 0 means that no scene was made, so the counter has to step over 0
// when it wraps. The unknown key returns 0 and leaves the count at two.
TEST_F(Scenes, HandlesWrapToOneNeverZero) {
    ASSERT_TRUE(LoadScenes({Scene("S", 1, 30)}));
    CAnimPlayer& p = CAnimPlayer::Get();
    SetNextSceneHandle(65535);
    EXPECT_EQ(p.CreateSceneByKey(StringHash("S"), 0), 65535);
    EXPECT_EQ(p.CreateSceneByKey(StringHash("S"), 0), 1);
    EXPECT_EQ(p.CreateSceneByKey(StringHash("Missing"), 0), 0);
    EXPECT_EQ(p.SceneCount(), 2);
    EXPECT_NE(p.FindScene(65535), nullptr);
    EXPECT_EQ(p.FindScene(2), nullptr);
}

// Type 5 follows type 4 on purpose of the table's order: it expects slots 0 and 30 empty right
// after a scene that filled both, so car slots must not carry over from one scene to the next.
TEST_F(Scenes, PlacementCarSlotsAndPropertiesByType) {
    struct Case {
        const char* name;
        uint16_t type;
        bool placed;
        bool slotsCars;
        bool cops;
        // The expected value of kPropertyReleaseAtEnd, which is set for types 0 and 3 only.
        bool property2;
    };
    const Case cases[] = {
        {"T0", 0, true, true, false, true},
        {"T1", 1, false, true, true, false},
        {"T2", 2, true, true, true, false},
        {"T3", 3, true, true, false, true},
        {"T4", 4, false, true, true, false},
        {"T5", 5, true, false, false, false},
        {"TracksideCharHD", 0, false, true, false, true},
    };
    IVehicle* car1 = Racer(1);
    IVehicle* cop = cars.Add();
    // Cop cars are found through the cinematic's racer map by the hash of their name. The car
    // called cop1 is expected in slot 30, well apart from racer 1 in slot 0.
    nis->racers[HashString32("cop1")] = cop;
    for (const Case& k : cases) {
        ASSERT_TRUE(LoadScenes({Scene(k.name, k.type, 30, 1)}));
        // The counter is shared by all cases, so it is cleared before each creation to count that
        // scene's placement alone. TracksideCharHD has type 0 like T0 but expects no placement, so
        // the name matters as well as the type.
        sPlacements = 0;
        const uint16_t h = CAnimPlayer::Get().CreateSceneByKey(StringHash(k.name), 7);
        CAnimScene* s = CAnimPlayer::Get().FindScene(h);
        ASSERT_NE(s, nullptr) << k.name;
        EXPECT_EQ(sPlacements, k.placed ? 1 : 0) << k.name;
        EXPECT_EQ(SceneCarTable()[0].index, k.slotsCars ? 0 : -1) << k.name;
        if (k.slotsCars) {
            EXPECT_EQ(SceneCarTable()[0].vehicle, car1) << k.name;
        }
        EXPECT_EQ(SceneCarTable()[30].index, k.cops ? 30 : -1) << k.name;
        EXPECT_EQ(s->GetProperty(kPropertyReleaseAtEnd), k.property2) << k.name;
        EXPECT_EQ(s->GetArgument(), 7);
        EXPECT_TRUE(s->IsRunning());
        // 30 frames last one second.
        EXPECT_FLOAT_EQ(s->GetLength(), 1.0f);
        CAnimPlayer::Get().DestroyScene(h);
    }
}

// The order matters: turning (1, 0, 0) by a quarter gives (0, 1, 0), and moving it gives (10, 21,
// 3). Moving first and turning afterwards would give about (-20, 11, 3).
TEST_F(Scenes, RootIsRotationThenTranslation) {
    sRotation = Matrix4Identity();
    // Angles count 65536 to the full turn, so 16384 is a quarter.
    eMatrixRotateZ(sRotation, Angle16(16384));
    sTranslation = Matrix4Identity();
    sTranslation.m[3][0] = 10;
    sTranslation.m[3][1] = 20;
    sTranslation.m[3][2] = 3;
    // The matrices are set before the scene is created, because creation is where the scene takes
    // its root from them.
    ASSERT_TRUE(LoadScenes({Scene("S", 0, 30)}));
    CAnimScene* s = CAnimPlayer::Get().FindScene(CAnimPlayer::Get().CreateSceneByKey(StringHash("S"), 0));
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->rootHeight, 3.0f);
    EXPECT_FLOAT_EQ(s->GetRootTranslation().x, 10.0f);
    EXPECT_FLOAT_EQ(s->GetRootTranslation().z, 3.0f);
    // A point one unit along x turns to y, then moves.
    Vector3 p{1, 0, 0}, out{};
    Vector3TransformPoint(p, s->rootTransform, out);
    EXPECT_NEAR(out.x, 10.0f, 1e-5f);
    EXPECT_NEAR(out.y, 21.0f, 1e-5f);
    ASSERT_NE(s->anchor, nullptr);
    EXPECT_NEAR(s->anchor->WorldMatrix().m[3][1], 20.0f, 1e-5f);
}

TEST_F(Scenes, SeekSkipAndTheRunningFlag) {
    ASSERT_TRUE(LoadScenes({Scene("S", 0, 60)}));
    CAnimPlayer& p = CAnimPlayer::Get();
    const uint16_t h = p.CreateSceneByKey(StringHash("S"), 0);
    CAnimScene* s = p.FindScene(h);
    ASSERT_NE(s, nullptr);
    // Seeking to a non-zero current time changes nothing; to 0 it resets.
    s->Seek(0.5f);
    // A marker value: a seek that really resets the scene overwrites it, and a seek that does
    // nothing leaves it at 0.25.
    s->lastFrameTime = 0.25f;
    s->Seek(0.5f);
    EXPECT_EQ(s->lastFrameTime, 0.25f);
    s->Seek(0.0f);
    s->lastFrameTime = 0.25f;
    s->Seek(0.0f);
    EXPECT_EQ(s->lastFrameTime, 0.0f);
    // Without start-line characters a skip seeks past the end by a frame.
    EXPECT_TRUE(s->Skip());
    // 60 frames are two seconds, and the extra frame puts the time clearly past the end. The end
    // is reached by seeking, so no end request is left behind.
    EXPECT_FLOAT_EQ(s->GetCurrentTime(), 2.0f + kSceneFrame);
    EXPECT_FALSE(s->endRequested);
    // A type-0 scene stops running once past its length, but not while the
    // cinematic is a hub scene.
    s->Seek(0.0f);
    nis->sceneType = kHubSceneType;
    // 2.5 seconds is past the length of 2, so only the hub type keeps the flag up. The flag is
    // judged again on each update, which is why the short step after the type changes is enough to
    // clear it.
    s->Update(2.5f);
    EXPECT_TRUE(s->IsRunning());
    EXPECT_FALSE(s->MayPlay());
    nis->sceneType = 1;
    s->Update(0.1f);
    EXPECT_FALSE(s->IsRunning());
    EXPECT_TRUE(s->MayPlay());
    // Rewind at the end: back to 0, still playing.
    s->rewindAtEnd = 1;
    s->Seek(1.9f);
    // 1.9 + 0.2 passes the length of 2. The scene restarts at exactly 0 and the 0.1 left over is
    // not carried into the next round.
    s->Update(0.2f);
    EXPECT_EQ(s->GetCurrentTime(), 0.0f);
    // Fixed-frame mode: the position is the frame.
    s->fixedFrame = 1;
    s->frameNumber = 45;
    s->rewindAtEnd = 0;
    // The 0.1 passed in has no effect on the position here, which comes from frame 45 alone, and
    // the entities get a step of 0.
    s->Update(0.1f);
    EXPECT_FLOAT_EQ(s->position, 45 * kSceneFrame);
    EXPECT_EQ(s->entityStep, 0.0f);
}

TEST_F(Scenes, PlayPauseStopAndDestroy) {
    NISWriters::SceneSpec spec = Scene("S", 1, 30);
    spec.overlay = "OVL";
    ASSERT_TRUE(LoadScenes({spec}));
    CAnimPlayer& p = CAnimPlayer::Get();
    // No scene has this handle, so there is nothing to play.
    EXPECT_FALSE(p.Play(99));
    const uint16_t h = p.CreateAndPlay(StringHash("S"), 0);
    CAnimScene* s = p.FindScene(h);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(sOverlays, std::vector<std::string>{"OVL"});
    EXPECT_TRUE(s->IsPlaying());
    s->Pause();
    EXPECT_TRUE(s->IsPaused());
    EXPECT_FALSE(s->IsPlaying());
    EXPECT_TRUE(p.Play(h));
    EXPECT_TRUE(s->IsPlaying());
    s->Update(0.5f);
    // Without release, stopping rewinds the scene to 0 and keeps it findable; with release, the
    // second call below destroys it.
    p.Stop(h, false);
    EXPECT_EQ(s->state, kSceneStopped);
    EXPECT_EQ(s->GetCurrentTime(), 0.0f);
    p.Stop(h, true);
    EXPECT_EQ(p.FindScene(h), nullptr);
    // The log holds one overlay and one removal. Pausing, playing again and the first stop added
    // nothing, so the overlay stays until the scene is destroyed.
    EXPECT_EQ((std::vector<std::string>{"OVL", "(removed)"}), sOverlays);
}

bool Online() {
    return true;
}

TEST_F(Scenes, PlayerUpdatesItsCurrentSceneAndLetsItGoOnline) {
    ASSERT_TRUE(LoadScenes({Scene("S", 1, 30)}));
    CAnimPlayer& p = CAnimPlayer::Get();
    p.Update(0.1f); // no current scene: nothing
    const uint16_t h = p.CreateAndPlay(StringHash("S"), 0);
    p.SetCurrentScene(p.FindScene(h));
    p.Update(0.25f);
    // The scene is looked up by handle each time instead of through a kept pointer, because an
    // update may destroy it.
    EXPECT_FLOAT_EQ(p.FindScene(h)->GetCurrentTime(), 0.25f);
    InstallOnlineGameQuery(Online);
    // This step would only bring the scene to 0.5 of its 1 second, so it is the online answer and
    // not the length that makes the player drop it.
    p.Update(0.25f);
    EXPECT_EQ(p.GetCurrentScene(), nullptr);
    EXPECT_EQ(p.FindScene(h), nullptr);
    EXPECT_FALSE(IsPIPLoaded());
}

// Seats every character in the one drawn car, whose racer has an input.
struct PIPSeats final : CharacterSeats {
    // Any number finds the car, and the number is noted so that the test can check which one was
    // asked for. The two addresses serve only as identities.
    bool FindCar(int number, void** connection, void** racer) override {
        asked = number;
        *connection = &car;
        *racer = &racerObject;
        return true;
    }
    CBasicCharacterAnimEntity* Driver(void*) override { return driver; }
    void SetOccupants(void*, CBasicCharacterAnimEntity* d, CBasicCharacterAnimEntity*) override {
        driver = d;
    }
    // An input comes back only for the racer that FindCar handed out, so a recorded input shows
    // that the racer was passed through correctly.
    IInput* RacerInput(void* racer) override { return racer == &racerObject ? input : nullptr; }
    int car = 0, racerObject = 0, asked = 0;
    CBasicCharacterAnimEntity* driver = nullptr;
    // A non-null value to compare against. No IInput lives at this address, so nothing may be
    // called through it.
    IInput* input = reinterpret_cast<IInput*>(&car);
};

// The picture-in-picture scene: made once its data has loaded, its seated
// characters recorded with their racer's input, left paused at the start,
// then let go with its data on the next update.
TEST_F(Scenes, PictureInPictureSeatsItsDriversWithTheirInputThenGoes) {
    // The bank must be there before the scene is made, since the driver's channel names a clip
    // from it and the record's half length comes from that clip.
    LoadBank(AnimWriters::SampleBankImage(), kAnimBankChunk);
    NISWriters::SceneSpec spec = Scene("PIP", 1, 30);
    AnimEntityDescription d{};
    d.kind = 1;
    d.ownerKey = StringHash("Driver");
    const Matrix4 local = Matrix4Identity();
    std::memcpy(d.local, &local, sizeof d.local);
    d.channelKeys[0] = StringHash("SampleIdle");
    d.placement = -3; // in race car 3
    spec.entities.push_back(d);
    ASSERT_TRUE(LoadScenes({spec}));
    PIPSeats seats;
    InstallCharacterSeats(&seats);
    CAnimPlayer& p = CAnimPlayer::Get();
    p.pipSceneKey = StringHash("PIP");
    // Setting the key and state 1 by hand makes the request. Each update then moves one step: 1 to
    // 2 once the data is loaded, 2 to 3 when the scene is made and paused, 3 to 0 when it is let
    // go.
    p.pipState = 1;
    p.Update(0.1f);
    EXPECT_EQ(p.pipState, 2);
    EXPECT_TRUE(IsPIPLoaded());
    p.Update(0.1f);
    EXPECT_EQ(p.pipState, 3);
    CAnimScene* s = p.FindPIPScene();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->IsPaused());
    EXPECT_EQ(s->GetCurrentTime(), 0.0f);
    EXPECT_EQ(s->running, 0);
    // The placement of -3 reaches the seats as car number 3.
    EXPECT_EQ(seats.asked, 3);
    ASSERT_EQ(PIPDriverAnims().size(), 1u);
    const DriverAnimRecord& r = PIPDriverAnims()[0];
    EXPECT_EQ(r.scene, s);
    EXPECT_EQ(r.character, s->entities[0]);
    EXPECT_EQ(seats.driver, s->entities[0]);
    EXPECT_EQ(r.input, seats.input);
    EXPECT_FLOAT_EQ(r.halfLength, s->entities[0]->GetController()->length * 0.5f);
    p.Update(0.1f);
    EXPECT_EQ(p.pipState, 0);
    // The records point at the scene and its character, so they have to go when those are
    // destroyed.
    EXPECT_TRUE(PIPDriverAnims().empty());
    EXPECT_EQ(p.FindPIPScene(), nullptr);
    EXPECT_EQ(p.SceneCount(), 0);
    EXPECT_EQ(seats.driver, nullptr); // released from its seat
    // The seats object is local to this test, so its installed pointer is withdrawn before it goes
    // out of scope.
    InstallCharacterSeats(nullptr);
}

// The arguments are door, start value, duration and end value. Door 0 runs from 1 to 3 in 2
// seconds: 0.5 s gives 1 + 2 x 0.25 = 1.5 and 1.5 s gives 2.5. At 2.5 s the ramp is over its time
// and holds exactly 3 instead of running on to 3.5.
TEST(NISRamps, RampsRunFromToAndStop) {
    StartNISRamp(0, 1.0f, 2.0f, 3.0f);
    StartNISRamp(1, 5.0f, 0.0f, 9.0f); // no duration: the start value, stopped
    StartNISRamp(4, 5.0f, 1.0f, 9.0f); // past the four doors: ignored
    EXPECT_EQ(gNISRampValues[0], 1.0f);
    UpdateNISRamps(0.5f);
    EXPECT_FLOAT_EQ(gNISRampValues[0], 1.5f);
    EXPECT_EQ(gNISRampValues[1], 5.0f);
    UpdateNISRamps(1.0f);
    EXPECT_FLOAT_EQ(gNISRampValues[0], 2.5f);
    UpdateNISRamps(1.0f);
    EXPECT_EQ(gNISRampValues[0], 3.0f);
    // A ramp still running would overwrite this value on the next update, so a 0 that survives
    // shows that it has stopped.
    gNISRampValues[0] = 0.0f;
    UpdateNISRamps(1.0f); // stopped: left alone
    EXPECT_EQ(gNISRampValues[0], 0.0f);
}

} // namespace

namespace {

// Bodies around one point, as the car side reports the held racers.
Vector3 gBoxAt{0, 0, 0};
// Works as a switch: any value but 0 makes Boxes report its single body.
int gBoxes = 0;
int Boxes(HeldVehicleBox* out, int capacity) {
    if (gBoxes == 0 || capacity < 1) return 0;
    // The two corners are offsets from gBoxAt, giving a box that reaches half a unit to each side.
    out[0] = HeldVehicleBox{gBoxAt, Vector3{-0.5f, -0.5f, -0.5f}, Vector3{0.5f, 0.5f, 0.5f}};
    return 1;
}

// A scene of type 0 with one start-line character (a flag girl's skeleton
// with an alternative first channel) whose one clip lasts a second, in a
// scene of two.
class StartLine : public SceneTest {
protected:
    // The clip and skeleton banks are loaded before the scene that names them by key. The scene
    // lasts two seconds and the clip one, so tests can tell the end of the clip from the end of
    // the scene.
    void SetUp() override {
        SceneTest::SetUp();
        LoadBank(AnimWriters::SampleBankImage(), kAnimBankChunk);
        AnimWriters::ImageWriter w;
        // One more than kContactBone, so that the bone used in the contact check exists. Each bone
        // hangs from the one before it, and bone 0 gets parent -1 as the root.
        std::vector<AnimWriters::BoneRecord> bones(kContactBone + 1);
        for (int i = 0; i < kContactBone + 1; ++i)
            bones[i].parent = i - 1;
        AnimWriters::WriteSkeleton(w, "FGirl1Askl", bones, {});
        LoadBank(w.Finish(), kAnimSkeletonChunk);
        NISWriters::SceneSpec s = Scene("Line", 0, 60);
        AnimEntityDescription d{};
        d.kind = 1;
        d.ownerKey = StringHash("Girl");
        const Matrix4 local = Matrix4Identity();
        std::memcpy(d.local, &local, sizeof d.local);
        d.skeletonKey = StringHash("FGirl1Askl");
        d.channelKeys[0] = StringHash("SampleIdle");
        // Both channels name the same clip, so the length is the same whichever one is played.
        d.alternativeChannel0 = StringHash("SampleIdle");
        d.placement = 99;
        s.entities.push_back(d);
        s.events.push_back({d.ownerKey, 0, 0, 30});
        ASSERT_TRUE(LoadScenes({s}));
        InstallHeldVehicleBoxes(Boxes);
        // The count is a global and would otherwise keep the value an earlier test left.
        gBoxes = 0;
    }
    void TearDown() override {
        InstallHeldVehicleBoxes(nullptr);
        SceneTest::TearDown();
    }
};

// With an active start-line character, Skip leaves the clock alone and only raises the request.
// The next update clears the running flag although just 0.6 of the 2 seconds have passed.
TEST_F(StartLine, SkippingOnlyRequestsTheEndAndTheRunningFlagFollows) {
    CAnimPlayer& p = CAnimPlayer::Get();
    CAnimScene* s = p.FindScene(p.CreateAndPlay(StringHash("Line"), 0));
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->HasActiveCharacter());
    s->Update(0.5f);
    EXPECT_TRUE(s->Skip());
    EXPECT_TRUE(s->endRequested);
    EXPECT_FLOAT_EQ(s->GetCurrentTime(), 0.5f); // no seek
    EXPECT_TRUE(s->IsRunning());
    s->Update(0.1f);
    EXPECT_FALSE(s->IsRunning());
}

TEST_F(StartLine, ThePlayerLetsItsSceneGoAtItsLengthOnceTheClipsAreDone) {
    CAnimPlayer& p = CAnimPlayer::Get();
    const uint16_t h = p.CreateAndPlay(StringHash("Line"), 0);
    p.SetCurrentScene(p.FindScene(h));
    // The clip is over after a second; the scene goes only at its length.
    for (int i = 0; i < 5; ++i)
        p.Update(0.3f);
    ASSERT_NE(p.GetCurrentScene(), nullptr);
    EXPECT_TRUE(p.GetCurrentScene()->CharacterFinished());
    p.Update(0.45f); // 1.95 s
    ASSERT_NE(p.GetCurrentScene(), nullptr);
    p.Update(0.1f); // 2.05 s: past the length
    // Adds no time. It gives the player one more pass, so the checks do not depend on which of the
    // last two updates lets the scene go.
    p.Update(0.0f);
    EXPECT_EQ(p.GetCurrentScene(), nullptr);
    EXPECT_EQ(p.FindScene(h), nullptr);
}

TEST_F(StartLine, ACarTouchingTheCharacterEndsTheSceneAndTheLoopWordIsSet) {
    CAnimPlayer& p = CAnimPlayer::Get();
    const uint16_t h = p.CreateAndPlay(StringHash("Line"), 0);
    CAnimScene* s = p.FindScene(h);
    p.SetCurrentScene(s);
    p.LoopCurrentSceneCharacters();
    EXPECT_EQ(p.GetCurrentWord(), 1);
    float at[3];
    // The bodies are placed relative to where the bone really is, so the test needs no knowledge
    // of the pose.
    ASSERT_TRUE(static_cast<CBasicCharacterAnimEntity*>(s->entities[0])->BoneWorldPosition(kContactBone, at));
    // A body 2 units off misses; one whose box holds the bone ends it.
    gBoxes = 1;
    // The box spans 1.5 to 2.5 units from the bone along x, far beyond the margin.
    gBoxAt = Vector3{at[0] + 2.0f, at[1], at[2]};
    p.Update(0.1f);
    ASSERT_EQ(p.GetCurrentScene(), s);
    // The box now starts at 0.55 - 0.5 = 0.05 from the bone, so the bone is just outside it but
    // within the 0.1 margin. Only 0.2 seconds have passed by the next update, so neither clip nor
    // length can be what ends the scene.
    gBoxAt = Vector3{at[0] + 0.55f, at[1], at[2]}; // inside the 0.1 margin
    p.Update(0.1f);
    EXPECT_EQ(p.GetCurrentScene(), nullptr);
    EXPECT_EQ(p.FindScene(h), nullptr);
}

} // namespace
