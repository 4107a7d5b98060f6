// Where the game is heard from: the listeners and their view kinds, the car
// states' camera view and messages, the drive-bys of AI cars, props and
// track markers, and the 3-D position controllers' words.
#include "attrib/Key.h"
#include "audio/game/AudioListeners.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/StateManagers.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/controllers/PositionControllers.h"
#include "audio/game/tests/support/SoundTestRig.h"
#include "core/Hash.h"
#include "game/sim/Player.h"

#include <memory>
#include <vector>

namespace sound_test {
namespace {

struct TestPlayer : UCOM::Object, IPlayer {
    TestPlayer() : IPlayer(this, true) {}
    bool IsLocal() const override { return true; }
};

// The camera director's views as a test sets them.
struct Cameras : AudioCameraServices {
    int layout = 2;
    bool has[3] = {false, true, true};
    AudioCamera camera[3] = {};
    bool mover = false;
    int moverType = 1;
    int moverView = 0;
    int ViewLayoutMode() override { return layout; }
    bool GetCamera(int view, AudioCamera& out) override {
        if (view < 1 || view > 2 || !has[view]) return false;
        out = camera[view];
        return true;
    }
    bool GetFirstMover(int, int& type, int& view) override {
        if (!mover) return false;
        type = moverType;
        view = moverView;
        return true;
    }
};

// Props and markers near a point, as a test sets them.
struct World : AudioWorldServices {
    std::vector<AudioProp> props;
    std::vector<AudioMarker> markers;
    int propQueries = 0;
    int markerQueries = 0;
    int FindPropsNear(const float[3], float, AudioProp* out, int capacity) override {
        ++propQueries;
        int n = 0;
        for (const AudioProp& p : props)
            if (n < capacity) out[n++] = p;
        return n;
    }
    int FindTriggersNear(const float[3], AudioMarker* out, int capacity) override {
        ++markerQueries;
        int n = 0;
        for (const AudioMarker& m : markers)
            if (n < capacity) out[n++] = m;
        return n;
    }
};

class ListenerTest : public SoundSystemTest {
protected:
    void SetUp() override {
        SoundSystemTest::SetUp();
        InstallAudioService<AudioCameraServices>(&cameras);
        InstallAudioService<AudioWorldServices>(&world);
    }
    void TearDown() override {
        for (auto& c : cars)
            c.reset();
        SoundSystemTest::TearDown();
        InstallAudioService<AudioCameraServices>(nullptr);
        InstallAudioService<AudioWorldServices>(nullptr);
    }
    // A race with `players` player cars at the given x positions.
    void Race(std::vector<float> carX) {
        for (size_t i = 0; i < carX.size(); ++i) {
            players.push_back(std::make_unique<TestPlayer>());
            cars.emplace_back(QZX_CarState::Create(nullptr, 0, 0x7000 + uint32_t(i), 0, nullptr));
            cars.back()->transform.m[3][0] = carX[i];
        }
        Start();
        ReloadAudioAttributes();
        LoadTrack();
        StartRaceAudio();
        Frame(); // skipped after the start
        Frame();
    }
    QZXCar* State(int i) { return static_cast<QZXCar*>(QZXSound::Get()->GetPlayerCarState(i)); }

    Cameras cameras;
    World world;
    std::vector<std::unique_ptr<TestPlayer>> players;
    std::vector<std::unique_ptr<QZX_CarState>> cars;
};

TEST_F(ListenerTest, OnePlayerIsHeardFromTheFirstViewAndTheSecondListenerStaysZero) {
    cameras.layout = 1;
    cameras.camera[1] = AudioCamera{{1, 2, 3}, {0, 2, 0}, {0, 0, 1}, {4, 5, 6}};
    Race({10.0f});
    EXPECT_EQ(AudioListenerCount, 1);
    const AudioListener& l = AudioListeners[0];
    EXPECT_EQ(l.carState, State(0));
    EXPECT_FLOAT_EQ(l.cameraPosition.z, 3.0f);
    EXPECT_FLOAT_EQ(l.cameraHeading[0][1], 1.0f); // normalised
    EXPECT_FLOAT_EQ(l.carPosition.x, 10.0f);
    EXPECT_FLOAT_EQ(l.carMinusCamera[0], 9.0f);
    EXPECT_FLOAT_EQ(l.cameraVelocity.y, 5.0f);
    const AudioListener& second = AudioListeners[1];
    EXPECT_EQ(second.carState, nullptr);
    EXPECT_EQ(second.cameraPosition.x, 0.0f);
    int index = -1;
    EXPECT_EQ(FindNearestListenerCar(Vector3{500, 0, 0}, false, &index), cars[0].get());
    EXPECT_EQ(index, 0);
}

TEST_F(ListenerTest, TheNearerPlayerIsTheListenerAndATieGoesToTheFirst) {
    cameras.camera[1].position[0] = -5.0f;
    cameras.camera[2].position[0] = 25.0f;
    Race({0.0f, 20.0f});
    ASSERT_EQ(AudioListenerCount, 2);
    int index = -1;
    EXPECT_EQ(FindNearestListenerCar(Vector3{10, 0, 0}, false, &index), cars[0].get());
    EXPECT_EQ(index, 0);
    EXPECT_EQ(FindNearestListenerCar(Vector3{11, 0, 0}, false, &index), cars[1].get());
    EXPECT_EQ(index, 1);
    // By camera positions 10 is nearer the first camera.
    EXPECT_EQ(FindNearestListenerCar(Vector3{12, 0, 0}, true, &index), cars[1].get());
    EXPECT_EQ(FindNearestListenerCar(Vector3{9, 0, 0}, true, &index), cars[0].get());
}

TEST_F(ListenerTest, ViewKindsFollowTheCameraActionAndKeepUntilItChanges) {
    Race({0.0f});
    QZXCar* state = State(0);
    struct Case {
        const char* action;
        int cameraView;
        int kind;
    } cases[] = {
        {"CDActionDrive", 0, 1}, {"CDActionTrackCar", 0, 3}, {"CDActionDrive", 1, 2},
        {"CDActionIce", 0, 4},   {"CDActionDrive", 5, 0},    {"CDActionSomethingElse", 0, 0},
    };
    for (const Case& c : cases) {
        state->mCameraView = c.cameraView;
        SetAudioCameraAction(Attrib::StringToKey(c.action), 7, 1);
        UpdateAudioListeners();
        EXPECT_EQ(AudioListeners[0].viewKind, c.kind) << c.action << " " << c.cameraView;
    }
    // The same action again: the kind stays whatever the camera view does.
    SetAudioCameraAction(Attrib::StringToKey("CDActionDrive"), 7, 1);
    state->mCameraView = 0;
    UpdateAudioListeners();
    EXPECT_EQ(AudioListeners[0].viewKind, 1);
    state->mCameraView = 1;
    UpdateAudioListeners();
    EXPECT_EQ(AudioListeners[0].viewKind, 1);
    EXPECT_EQ(AudioListeners[0].previousViewKind, 1);
    // A new action while a cinematic plays.
    cinematic.state = 13;
    SetAudioCameraAction(Attrib::StringToKey("CDActionOrbit"), 0, 1);
    UpdateAudioListeners();
    EXPECT_EQ(AudioListeners[0].viewKind, 6);
    cinematic.state = 0;
    // Views other than the two players' are ignored.
    SetAudioCameraAction(Attrib::StringToKey("CDActionIce"), 0, 3);
    EXPECT_EQ(AudioListeners[0].actionKey, Attrib::StringToKey("CDActionOrbit"));
}

TEST_F(ListenerTest, ThePlayersCarStateReadsItsDrivingCameraAndStoresMessages) {
    Race({0.0f});
    auto* tuner = static_cast<QZXTunerCar*>(State(0));
    ASSERT_STREQ(tuner->GetClassName(), "QZXTunerCar");
    EXPECT_EQ(tuner->mFirstUpdate, 0);
    EXPECT_EQ(tuner->mCameraView, 9); // no mover: the view is left as it was
    cameras.mover = true;
    cameras.moverView = 1;
    Frame();
    EXPECT_EQ(tuner->mDrivingCamera, 1);
    EXPECT_EQ(tuner->mCameraView, 1);
    cameras.mover = false;
    Frame();
    EXPECT_EQ(tuner->mDrivingCamera, 0);
    EXPECT_EQ(tuner->mCameraView, 1);
    cameras.mover = true;
    cameras.moverType = 4;
    Frame();
    EXPECT_EQ(tuner->mDrivingCamera, 0);
    EXPECT_EQ(tuner->mCameraView, 9);
    EXPECT_EQ(tuner->HandleMessage(5, 0x1234, 0), 0);
    EXPECT_EQ(tuner->mMessage5Value, 0x12);
    tuner->HandleMessage(6, 0x1234, 0);
    EXPECT_EQ(tuner->mMessage6Value, 0x1234);
    EXPECT_EQ(tuner->mMessage6Flag, 1);
    // The state's engine sets are those of its car.
    EXPECT_EQ(tuner->mCar, cars[0].get());
    EXPECT_EQ(tuner->mEngineBankA, cars[0]->engineBankA);
}

TEST_F(ListenerTest, AnAICarRushingPastThePlayerAsksForADriveBy) {
    Race({0.0f});
    CSTATEMGR_Base* driveBys = QZXSound::Get()->mManagers[kMgrDriveBy];
    CSTATEMGR_Base* ai = QZXSound::Get()->mManagers[kMgrAICar];
    ASSERT_NE(ai, nullptr);
    std::unique_ptr<QZX_CarState> other(QZX_CarState::Create(nullptr, 1, 0x7100, 0, nullptr));
    auto* state = static_cast<QZXAITunerCar*>(ai->GetFreeState(other.get()));
    ASSERT_NE(state, nullptr);
    state->Attach(other.get());
    struct Case {
        float distance, speed;
        bool driveBy;
    } cases[] = {{11.9f, 15.0f, true}, {11.9f, 14.9f, false}, {12.1f, 15.0f, false}, {11.0f, 30.0f, true}};
    for (const Case& c : cases) {
        for (CSTATE_Base* s = driveBys->mStates; s != nullptr; s = s->mNext)
            s->Detach();
        other->transform.m[3][0] = c.distance;
        other->velocity = Vector3{c.speed, 0, 0};
        state->Update(0.0f);
        CSTATE_Base* attached = driveBys->FindStateByIndex(0);
        const bool made = attached->mAttached != 0;
        EXPECT_EQ(made, c.driveBy) << c.distance << " " << c.speed;
        if (made) {
            const auto* d = static_cast<const CSTATE_DriveBy*>(attached);
            EXPECT_EQ(d->mData.kind, 8);
            EXPECT_EQ(d->mData.listenerCar, state);
            EXPECT_FLOAT_EQ(d->mData.speed, c.speed);
        }
    }
    EXPECT_FALSE(IsWithinReach(nullptr, Vector3{}, 12.0f));
    EXPECT_TRUE(IsWithinReach(cars[0].get(), Vector3{8, 8, 0}, 12.0f));
    EXPECT_FALSE(IsWithinReach(cars[0].get(), Vector3{9, 9, 0}, 12.0f)); // inside x and y, not in 3-D
    state->Detach();
}

TEST_F(ListenerTest, PropsAndMarkersPassedGiveDriveBysByTheirKinds) {
    EXPECT_EQ(StringHash("OVERPASS"), 0xF6D173D2u);
    struct Kind {
        uint32_t key;
        int kind;
    } kinds[] = {{0xF6D173D2u, 10}, {0x001D5D4Fu, 1},  {0x55E7408Au, 13}, {0xB6BD9C95u, 2}, {0xB69D246Eu, 14},
                 {0xB941CD50u, 16}, {0xD1919B0Cu, 17}, {0xF33920EAu, 15}, {0x12345678u, 2}};
    for (const Kind& k : kinds)
        EXPECT_EQ(DriveByKindOfMarker(k.key), k.kind) << std::hex << k.key;

    Race({0.0f});
    auto* driveBys = static_cast<CSTATEMGR_DriveBy*>(QZXSound::Get()->mManagers[kMgrDriveBy]);
    AudioListener& l = AudioListeners[0];
    auto attachedKinds = [&] {
        std::vector<int> out;
        for (CSTATE_Base* s = driveBys->mStates; s != nullptr; s = s->mNext)
            if (s->mAttached) out.push_back(static_cast<CSTATE_DriveBy*>(s)->mData.kind);
        for (CSTATE_Base* s = driveBys->mStates; s != nullptr; s = s->mNext)
            s->Detach();
        return out;
    };
    // An upright prop of the drive-by class 11 m from the camera, a fallen
    // one just ahead of it, and a marker.
    AudioProp upright{};
    upright.attributeClass = 0xCE70D7DBu;
    upright.driveBy = 1;
    upright.driveByKind = 5;
    upright.transform[1][1] = 1.0f;
    upright.transform[3][2] = 11.0f; // world z is the audio x
    upright.key = 1;
    AudioProp fallen = upright;
    fallen.transform[1][1] = 0.5f;
    fallen.transform[3][2] = 7.0f;
    fallen.key = 2;
    world.props = {upright, fallen};
    world.markers = {AudioMarker{0x10007u, 0xF6D173D2u, {3, 0, 0}}, AudioMarker{0x10001u, 0, {3, 3, 0}}};
    auto run = [&](float speed, float velocity) {
        l.carSpeed = speed;
        l.carVelocity = Vector3{velocity, 0, 0};
        l.cameraPosition = Vector3{0, 0, 0};
        l.cameraForward = Vector3{1, 0, 0};
        driveBys->Update(1.0f / 60.0f);
        return attachedKinds();
    };
    // (Each run's listener block is set after the frame's own refresh.)
    EXPECT_EQ(run(4.0f, 4.0f), (std::vector<int>{}));
    EXPECT_EQ(run(9.0f, 9.0f), (std::vector<int>{10})); // the marker only
    EXPECT_EQ(run(12.0f, 2.0f),
              (std::vector<int>{10}));     // too slow for the upright prop; the fallen one is too far
    world.props[1].transform[3][2] = 3.0f; // within 4 of the point 2 ahead
    EXPECT_EQ(run(12.0f, 3.0f), (std::vector<int>{5, 12, 10}));
    // Props of another class or without the drive-by flag are ignored.
    world.props[0].attributeClass = 1;
    world.props[1].driveBy = 0;
    EXPECT_EQ(run(12.0f, 3.0f), (std::vector<int>{10}));
}

// A position controller with a mixer connection of its own.
struct Positioned {
    explicit Positioned(const char* className = "SFXCTL_3DWooshPos") : node(FindSoundClassRecord(className)) {
        io.SetInputBlock(inputs);
        node.mMixIO = &io;
    }
    SFXCTL_3DObjPos node;
    Zandrel::DMixIO io;
    int32_t inputs[Zandrel::kMixInputs] = {};
};

TEST_F(ListenerTest, PositionWordsGiveDistanceAzimuthAndPassing) {
    RegisterSoundClasses();
    AudioListener& l = AudioListeners[0];
    l.hasCamera = true;
    l.cameraXY[0][0] = l.cameraXY[0][1] = 0.0f;
    l.cameraHeading[0][0] = 1.0f;
    l.cameraHeading[0][1] = 0.0f;
    l.carXY[0] = 0.0f;
    l.carXY[1] = 0.0f;
    l.carHeading[0] = 1.0f;
    l.carHeading[1] = 0.0f;
    Positioned p;
    float point[3] = {};
    p.node.SetSourcePosition(point);
    struct Case {
        float x, y;
        int azimuth;
    } cases[] = {{10, 0, 0}, {-10, 0, 0x8000}, {0, -10, 0x4000}, {0, 10, 0xBFFF}};
    for (const Case& c : cases) {
        point[0] = c.x;
        point[1] = c.y;
        p.node.Update(0.0f);
        EXPECT_EQ(p.inputs[3], c.azimuth) << c.x << " " << c.y;
        EXPECT_EQ(p.inputs[2], c.azimuth);
        EXPECT_EQ(p.inputs[1], 1000);
        EXPECT_EQ(p.inputs[15] & 1, 1);
    }
    // Without a second source, words 5, 6 and 10 read 0.
    p.inputs[5] = p.inputs[6] = p.inputs[10] = 7;
    p.node.Update(0.0f);
    EXPECT_EQ(p.inputs[5] | p.inputs[6] | p.inputs[10], 0);
    // Passing: the car comes at the listener and goes on; bit 31 is set in the
    // update in which the relative speed turns, and stays. The first update
    // knows no earlier distance and passes nothing.
    float velocity[3] = {-20.0f, 0, 0};
    p.node.SetVelocitySource(velocity);
    std::vector<int> bit;
    for (float x : {30.0f, 20.0f, 10.0f, -1.0f, -10.0f, -20.0f}) {
        point[0] = x;
        point[1] = 2.0f;
        p.node.Update(0.0f);
        bit.push_back((uint32_t(p.inputs[15]) >> 31) & 1);
    }
    EXPECT_EQ(bit, (std::vector<int>{0, 0, 0, 0, 1, 1}));
    EXPECT_GT(p.inputs[13], 0); // now moving away
    // Dropped sources give the no-position words.
    p.node.Detach();
    p.node.Update(0.0f);
    EXPECT_EQ(p.inputs[0], -1);
    EXPECT_EQ(p.inputs[1], -1);
    EXPECT_EQ(p.inputs[15] & 1, 0);
    EXPECT_NE(p.inputs[15] & int32_t(1u << 31), 0); // the other bits stay
    ClearSoundClassLists();
}

TEST_F(ListenerTest, WithTwoPlayersATieGoesToTheSecond) {
    Race({0.0f, 20.0f});
    QZXSound::Get()->mSplitScreen = 1;
    AudioListeners[0].carXY[0] = 0.0f;
    AudioListeners[1].carXY[0] = 20.0f;
    Positioned p;
    float point[3] = {10.0f, 0.0f, 0.0f};
    p.node.SetSourcePosition(point);
    p.node.Update(0.0f);
    EXPECT_EQ(p.node.mListener, 1);
    p.node.Update(0.0f);
    EXPECT_EQ(p.inputs[11], 1); // the previous update's choice
    point[0] = 9.0f;
    p.node.Update(0.0f);
    EXPECT_EQ(p.node.mListener, 0);
    // Without any camera: the no-position words.
    AudioListeners[0].hasCamera = AudioListeners[1].hasCamera = false;
    p.node.Update(0.0f);
    EXPECT_EQ(p.inputs[0], -1);
    EXPECT_EQ(p.inputs[3], 0);
}

} // namespace
} // namespace sound_test
