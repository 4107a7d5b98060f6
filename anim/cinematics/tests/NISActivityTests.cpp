// The in-game cinematic activity: creation while none exists, the start,
// loading, playing and ending states with their messages, the hitch rule,
// hold, skipping, the moment scene's length, and the named cars.
#include "ai/AIVehicleHumanServices.h"
#include "anim/cinematics/CarReplay.h"
#include "anim/cinematics/NISActivity.h"
#include "anim/cinematics/NISSceneList.h"
#include "anim/cinematics/SceneMemory.h"
#include "anim/cinematics/tests/SceneFixture.h"
#include "anim/scene/CharacterClips.h"
#include "camera/CameraDirector.h"
#include "files/ResourceFile.h"
#include "frontend/dal/DALOptionsRecord.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/main/GameClock.h"
#include "game/sim/GarbageNode.h"
#include "game/sim/Player.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "gameplay/tests/TestVehicle.h"
#include "input/ActionQueue.h"
#include "render/cars/CarPresentation.h"
#include "render/post/VisualTreatment.h"
#include "render/world/Crowd.h"
#include "render/world/ViewOverlay.h"
#include "vehicle/behavior/INISCarControl.h"
#include "vehicle/chassis/ChassisSpline.h"
#include "world/streaming/Scenery.h"
#include "world/streaming/WorldMarkers.h"
#include "world/writers/TrackWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace NIS;
using namespace scenetest;

namespace {

struct FakeServices final : NISServices {
    uint32_t now = 1000;
    int playMode = 0;
    bool online = false;
    bool IsStreamerIdle() override { return true; }
    uint32_t NowMs() override { return now; }
    int RacePlayMode() override { return playMode; }
    IVehicle* player = nullptr;
    IVehicle* PlayerVehicle() override { return player; }
    bool IsOnline() override { return online; }
    void StartRevManager(const char* scene) override { revs.push_back(std::string("start ") + scene); }
    void StopRevManager() override { revs.push_back("stop"); }
    std::vector<std::string> revs;
    // The front end: its loaded packages, those unloaded and the messages
    // delivered one call at a time.
    std::vector<std::string> packages, unloaded;
    std::vector<int> serviced;
    int movieFlag = 0;
    bool IsFrontEndPackageLoaded(const char* name) override {
        return std::find(packages.begin(), packages.end(), name) != packages.end();
    }
    void UnloadFrontEndPackage(const char* name) override { unloaded.push_back(name); }
    void ServiceFrontEndMessages(int n) override { serviced.push_back(n); }
    void SetFrontEndMovieFlag(int v) override { movieFlag = v; }
    // The fixture's cars are tokens that only the scene-car services know:
    // they have no render connection to ask.
    bool AreCarsRenderReady(IVehicle* const*, int) override { return true; }
    bool CarRenderMatrix(IVehicle*, Matrix4&, bool) override { return false; }
};

struct Heard {
    int loaded = 0, complete = 0, completeType = -1, failed = 0;
};
Heard gHeard;

void OnLoaded(const Hermes::Message&) {
    ++gHeard.loaded;
}
void OnComplete(const Hermes::Message& m) {
    ++gHeard.complete;
    gHeard.completeType = static_cast<const Hermes::MNISComplete&>(m).SceneType;
}

class Cinematic : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        nis.reset(); // the activity is the cinematic here
        InstallNISServices(&services);
        gHeard = Heard();
        subs[0] = Hermes::SubscribeFunction<Hermes::MNISLoaded>(OnLoaded, Hermes::Ports::kGameplay);
        subs[1] = Hermes::SubscribeFunction<Hermes::MNISComplete>(OnComplete, Hermes::Ports::kGameplay);
        FileWriters::BundleWriter w;
        NISWriters::AddSceneTables(w,
                                   {{"Intro01", 0, 0, 0, 0, 0x100},
                                    {"Replay01", 0, 0, 0, 0, 0},
                                    {"Moment01", 0, 0, 0, 0, 0},
                                    {"Hub01", 0, 0, 0, 0, 0x100}},
                                   {"NIS_None"}, {{"Hub01", 5}, {"Moment01", 5}});
        tables = std::make_unique<AlignedBytes>(w.Finish());
        ASSERT_EQ(LoadSceneTables(tables->Find(kSceneTablesContainer)), 1);
        ASSERT_TRUE(LoadScenes({Scene("Intro01", 1, 30, 0), Scene("Replay01", 1, 30, 0)}));
    }
    void TearDown() override {
        if (NISActivity* a = NISActivity::Current()) {
            a->Release();
            Collect();
        }
        for (uint32_t id : subs)
            Hermes::Unsubscribe(id);
        UnloadSceneTables(tables->Find(kSceneTablesContainer));
        ResetSceneMemory();
        InstallNISServices(nullptr);
        EventSys::PumpGeneralQueue();
        SceneTest::TearDown();
    }
    static void Collect() {
        UTL::CollectorBase::RunAll();
        EventSys::PumpGeneralQueue();
    }
    NISActivity* Make() {
        Sim::IActivity* a = Sim::Activity::Create(UCrc32("NISActivity"), Sim::Param());
        return a != nullptr ? static_cast<NISActivity*>(a) : nullptr;
    }
    // One simulation step of dt with the wall clock moving the same.
    void Step(NISActivity* a, float dt, uint32_t realMs) {
        services.now += realMs;
        a->Service();
        a->OnTask(taskHandle(a), dt);
        while (HasPendingResourceLoads())
            ServiceResourceLoading();
        EventSys::PumpGeneralQueue();
    }
    static Sim::HSIMTASK taskHandle(NISActivity* a) { return a->TaskHandle(); }

    FakeServices services;
    uint32_t subs[2] = {};
    std::unique_ptr<AlignedBytes> tables;
};

TEST_F(Cinematic, IntroRunsThroughItsStatesAndReportsItsEnd) {
    NISActivity* a = Make();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(INIS::Get(), a);
    EXPECT_EQ(Make(), nullptr); // one at a time
    IVehicle* cars2[2] = {cars.Add(), cars.Add()};
    a->AddCars(cars2, 2);
    EXPECT_EQ(a->GetSceneCarCount(), 2);
    EXPECT_TRUE(cars[cars2[0]].animationDriven);
    EXPECT_TRUE(cars[cars2[0]].takenOver);
    a->SetStartLocation(Vector3{0, 0, 0}, 0.0f);
    a->Start(1, "Intro01", 0, 1);
    EXPECT_TRUE(a->IsNoSkip());
    std::vector<int> states{a->GetState()};
    auto note = [&] {
        if (states.back() != a->GetState()) states.push_back(a->GetState());
    };
    for (int i = 0; i < 200 && NISActivity::Current() == a && a->GetState() != kNISFinished; ++i) {
        if (a->GetState() == kNISMatchup) {
            Hermes::MNotifyHudLoaded hud;
            hud.Send(Hermes::Ports::kGameplay);
        }
        Step(a, 1.0f / 60.0f, 17);
        note();
        if (a->GetState() == kNISPlaying) {
            EXPECT_NE(a->GetCameraScene(), nullptr);
            EXPECT_EQ(render::RainAmount(), -1.0f); // no rain while it plays
            render::BloomScaleOverride = 3.0f;      // as a scene's effect sets it
        }
    }
    // The matchup ends with the HUD loaded; the scene then plays at once.
    EXPECT_EQ(states, (std::vector<int>{kNISWaiting, kNISLoading, kNISLoaded, kNISMatchup, kNISPlaying,
                                        kNISFinished}));
    EXPECT_EQ(gHeard.loaded, 1);
    EXPECT_EQ(gHeard.complete, 0);
    Collect();
    EXPECT_EQ(NISActivity::Current(), nullptr);
    EXPECT_EQ(INIS::Get(), nullptr);
    EXPECT_EQ(gHeard.complete, 1);
    EXPECT_EQ(gHeard.completeType, 1);
    // The engine-rev manager hears of the scene as it loads and stops as it ends.
    EXPECT_EQ(services.revs, (std::vector<std::string>{"start Intro01", "stop"}));
    EXPECT_FALSE(cars[cars2[0]].animationDriven); // released where they ended
    EXPECT_FALSE(cars[cars2[0]].takenOver);
    EXPECT_EQ(CAnimPlayer::Get().SceneCount(), 0);
    // The rain is back to none and the bloom scale the renderer had.
    EXPECT_EQ(render::RainAmount(), 0.0f);
    EXPECT_EQ(render::BloomScaleOverride, -1.0f);
}

TEST_F(Cinematic, CarsHandedToAPlayingSceneFillItsSlotsEmptyEntriesIncluded) {
    NISActivity* a = Make();
    ASSERT_NE(a, nullptr);
    IVehicle* first[2] = {cars.Add(), cars.Add()};
    a->AddCars(first, 2);
    a->SetStartLocation(Vector3{0, 0, 0}, 0.0f);
    a->Start(1, "Intro01", 0, 1);
    for (int i = 0; i < 200 && a->GetScene() == nullptr; ++i)
        Step(a, 1.0f / 60.0f, 17);
    ASSERT_NE(a->GetScene(), nullptr);
    IVehicle* later[2] = {nullptr, cars.Add()};
    a->AddCars(later, 2);
    EXPECT_EQ(SceneCarTable()[0].vehicle, nullptr) << "the empty entry empties its slot";
    EXPECT_EQ(SceneCarTable()[0].rideOffset, 0.0f);
    EXPECT_EQ(SceneCarTable()[1].vehicle, later[1]);
    EXPECT_EQ(a->GetCar(HashString32("car1")), first[0]) << "the car map keeps its car";
    EXPECT_EQ(a->GetCar(HashString32("car2")), later[1]);
}

// A crowd scene that takes one more frame to come up when asked to.
struct SlowCrowdScene final : render::Crowd::CrowdScene {
    int scene = 0;
    bool ready = false;
    void* StartScene(int) override { return ready ? &scene : nullptr; }
    bool Busy() override { return !ready; }
};

TEST_F(Cinematic, TheSceneWaitsForTheCrowdAndAStartUnfreezesIt) {
    render::Crowd::ResetCrowd();
    SlowCrowdScene crowd;
    render::Crowd::CrowdSceneService::Scoped installed(crowd);
    render::Crowd::SetFreezeFrameFlag();
    NISActivity* a = Make();
    ASSERT_NE(a, nullptr);
    a->Start(1, "Intro01", 0, 1);
    EXPECT_FALSE(render::Crowd::Frozen()) << "a starting cinematic clears the freeze";
    Step(a, 1.0f / 60.0f, 17);
    Step(a, 1.0f / 60.0f, 17);
    EXPECT_EQ(a->GetState(), kNISWaiting) << "the crowd is still loading";
    crowd.ready = true;
    Step(a, 1.0f / 60.0f, 17); // the crowd's bank is asked for
    Step(a, 1.0f / 60.0f, 17); // its scene starts: the crowd runs
    EXPECT_EQ(render::Crowd::State(), 2);
    EXPECT_NE(a->GetState(), kNISWaiting);
    render::Crowd::ReleaseCrowd();
    render::Crowd::ResetCrowd();
}

TEST_F(Cinematic, HitchHoldAndTheMovieMessage) {
    // The scene's event sequence runs while it plays.
    EventSequencer::InitKeywords();
    static const EventSequencer::HandlerDef kStart{EventSequencer::KeywordKey("START"), 0, nullptr};
    static const EventSequencer::Definition kSequence{HashString32("Replay01"), 1, &kStart};
    EventSequencer::RegisterDefinition(&kSequence);
    NISActivity* a = Make();
    ASSERT_NE(a, nullptr);
    a->Start(14, "Replay01", 0, 1);
    for (int i = 0; i < 60 && a->GetState() != kNISPlaying; ++i)
        Step(a, 1.0f / 60.0f, 17);
    ASSERT_EQ(a->GetState(), kNISPlaying);
    ASSERT_NE(a->GetSequencer(), nullptr);
    EXPECT_EQ(a->GetSequencer()->GetKey(), HashString32("Replay01"));
    const int engines = int(EventSequencer::CountEngines());
    const float e0 = a->GetElapsed();
    Step(a, 0.1f, 100);
    EXPECT_NEAR(a->GetElapsed() - e0, 0.1f, 1e-4f);
    Step(a, 0.1f, 351); // more than dt + 0.25 s: a hitch counts 0
    EXPECT_NEAR(a->GetElapsed() - e0, 0.1f, 1e-4f);
    a->Hold();
    Step(a, 0.1f, 100);
    EXPECT_NEAR(a->GetElapsed() - e0, 0.1f, 1e-4f);
    a->Unhold();
    Hermes::MNotifyMovieFinished done;
    done.Send(Hermes::Ports::kGameplay); // while playing: the end
    EXPECT_EQ(a->GetState(), kNISFinished);
    Collect();
    EXPECT_EQ(int(EventSequencer::CountEngines()), engines - 1);
    EXPECT_EQ(gHeard.completeType, 14);
}

// The first local player: its settings, its pad's port and a mapping that
// hears what the input handler asks for.
class Pad final : public UCOM::Object, public IPlayer {
public:
    Pad() : IPlayer(this, true) {}
    bool IsLocal() const override { return true; }
    PlayerSettings* GetSettings() const override { return &settings; }
    int GetControllerPort() const override { return 0; }
    mutable PlayerSettings settings{};
};
struct HeardMapping final : HumanDriverData {
    int context = -1;
    bool forcedDefault = false;
    bool GetOption(Option, const PlayerSettings&, int32_t&) override { return false; }
    uint32_t GetControlConfigKey(const PlayerSettings&, int c, bool forceDefault) override {
        context = c;
        forcedDefault = forceDefault;
        return 0;
    }
    void NextCameraView(PlayerSettings&) override {}
    bool UsesDefaultControls(const IPlayer&) override { return true; }
};

TEST_F(Cinematic, SkipActionAndPlayModeOne) {
    // A replay may be skipped: the action on the player's pad ends it at
    // once. The handler asks for the player's menu mapping (context 0),
    // the default one when the pad says so.
    Pad pad;
    HeardMapping mapping;
    HumanDriverDataService::Scoped mapped(mapping);
    NISActivity* a = Make();
    ASSERT_NE(a, nullptr);
    a->Start(14, "Replay01", 0, 1);
    EXPECT_FALSE(a->IsNoSkip());
    EXPECT_TRUE(TheCarReplay().IsPlaying()); // a replay scene plays the car recording
    for (int i = 0; i < 60 && a->GetState() != kNISPlaying; ++i)
        Step(a, 1.0f / 60.0f, 17);
    ASSERT_EQ(a->GetState(), kNISPlaying);
    // Other actions are drained without effect; the skip action ends it.
    EXPECT_EQ(a->GetActionQueue().GetDeviceIndex(), 0);
    EXPECT_EQ(mapping.context, 0);
    EXPECT_TRUE(mapping.forcedDefault);
    ASSERT_TRUE(a->GetActionQueue().Enqueue(QueuedAction{kSkipAction + 1, 0, 1.0f}, false));
    Step(a, 1.0f / 60.0f, 17);
    EXPECT_EQ(a->GetState(), kNISPlaying);
    EXPECT_TRUE(a->GetActionQueue().IsEmpty());
    ASSERT_TRUE(a->GetActionQueue().Enqueue(QueuedAction{kSkipAction, 0, 1.0f}, false));
    Step(a, 1.0f / 60.0f, 17);
    EXPECT_TRUE(a->WasSkipped());
    Collect();
    EXPECT_EQ(NISActivity::Current(), nullptr);

    // An intro is not skippable; in play mode 1 a skippable scene ends on its
    // first playing frame.
    a = Make();
    a->Start(1, "Intro01", 0, 1);
    EXPECT_FALSE(TheCarReplay().IsPlaying()); // an intro stops it
    EXPECT_FALSE(a->Skip());
    a->Release();
    Collect();
    services.playMode = 1;
    a = Make();
    a->Start(14, "Replay01", 0, 1);
    for (int i = 0; i < 60 && NISActivity::Current() == a && a->GetState() < kNISPlaying; ++i)
        Step(a, 1.0f / 60.0f, 17);
    EXPECT_EQ(a->GetState(), kNISFinished);
    EXPECT_EQ(gHeard.loaded, 2);
}

TEST_F(Cinematic, FailuresEndAtOnce) {
    struct Case {
        int type;
        const char* name;
        bool online;
    };
    const Case cases[] = {{1, "Unknown", false}, {12, "Intro01", true}, {14, "Replay01", true}};
    for (const Case& k : cases) {
        services.online = k.online;
        NISActivity* a = Make();
        ASSERT_NE(a, nullptr);
        a->Start(k.type, k.name, 0, 1);
        EXPECT_EQ(a->GetState(), kNISFinished) << k.name;
        Step(a, 1.0f / 60.0f, 17);
        Collect();
        EXPECT_EQ(gHeard.completeType, k.type) << k.name;
    }
}

TEST_F(Cinematic, NamedCarsAndTheirMatrices) {
    NISActivity* a = Make();
    ASSERT_NE(a, nullptr);
    const char* names[] = {"PLAYER", "RIVAL", "POLE", "CAR1", "CAR12"};
    const int idx[] = {0, 1, 2, 3, 14};
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(a->GetCarName(idx[i]), names[i]);
    EXPECT_EQ(a->GetCarName(3), a->GetCarName(4)); // one shared buffer
    IVehicle* one[1] = {cars.Add()};
    a->AddCars(one, 1);
    EXPECT_EQ(a->GetNamedCarCount(), 4);
    Matrix4 m = Matrix4Identity();
    m.m[3][0] = 42;
    EXPECT_FALSE(a->GetCarMatrix(3 + 1, m, false)); // past the cars: nothing written
    EXPECT_EQ(m.m[3][0], 42.0f);
    // Replacing a registered car keeps its one attachment.
    IVehicle* other[1] = {cars.Add()};
    a->AddCars(other, 1);
    EXPECT_EQ(a->GetSceneCarCount(), 1);
    EXPECT_EQ(a->GetCar(HashString32("car1")), other[0]);
    EXPECT_FALSE(cars[other[0]].attached);
}

TEST_F(Cinematic, TheSceneMakesTheCarsItsDescriptionListsBeyondTheRaceCars) {
    SceneCarList list;
    list.presets = {0x11u, kNoSceneCarKey, 0u, 0x22u, 0x33u};
    list.scripted = 2;
    list.careerPresets = {"", "", "", "CAREER_RIDE"};
    cars.lists[HashString32("intro01")] = list;
    cars.lists[HashString32("replay01")] = list;
    // A scene whose list entry does not make its own cars makes none.
    NISActivity* a = Make();
    ASSERT_NE(a, nullptr);
    a->Start(14, "Replay01", 0, 1);
    EXPECT_TRUE(cars.made.empty());
    a->Release();
    Collect();
    // The intro makes its own: car 1 is the race's, "default" and 0 make
    // nothing, the rest are made and owned; the career preset applies in
    // career play only.
    services.playMode = 3;
    a = Make();
    ASSERT_NE(a, nullptr);
    IVehicle* race[1] = {cars.Add()};
    a->AddCars(race, 1);
    a->Start(1, "Intro01", 0, 1);
    ASSERT_EQ(cars.made.size(), 2u);
    EXPECT_EQ(cars.made[0].preset, 0x22u);
    EXPECT_EQ(cars.made[0].career, "CAREER_RIDE");
    EXPECT_EQ(cars.made[1].preset, 0x33u);
    EXPECT_EQ(cars.made[1].career, "");
    EXPECT_EQ(a->GetCar(HashString32("car1")), race[0]);
    EXPECT_EQ(a->GetCar(HashString32("car4")), cars.made[0].car);
    EXPECT_EQ(a->GetCar(HashString32("car5")), cars.made[1].car);
    EXPECT_EQ(a->GetCar(HashString32("car2")), nullptr);
    a->Release();
    Collect();
    EXPECT_TRUE(cars[cars.made[0].car].dismissed);
    EXPECT_FALSE(cars[race[0]].dismissed);
}

TEST_F(Cinematic, AHubSceneFillsItsSlotsFromCareerCharactersEachOnce) {
    // Two scripted cars and a character's slot: car 3 (the listed
    // character slot) and car 4 (past the list) each take a car of a
    // character; with the characters used up a slot stays empty.
    SceneCarList list;
    list.presets = {0x11u, 0x22u, kCharacterSceneCarKey};
    list.scripted = 2;
    cars.lists[HashString32("hub01")] = list;
    const struct {
        std::vector<std::vector<std::string>> characters;
        size_t made; // after the two scripted cars
    } cases[] = {
        {{{"CharA1", "CharA2"}, {"CharB1"}}, 2},
        {{{"CharA1"}}, 1},
        {{}, 0},
    };
    for (const auto& c : cases) {
        cars.made.clear();
        cars.characters = c.characters;
        NISActivity* a = Make();
        ASSERT_NE(a, nullptr);
        a->Start(13, "Hub01", 0, 1);
        ASSERT_EQ(cars.made.size(), 2 + c.made) << c.characters.size();
        EXPECT_EQ(cars.made[0].preset, 0x11u);
        EXPECT_EQ(cars.made[1].preset, 0x22u);
        // Every character's car appears at most once, and only its own names.
        std::vector<int> used(c.characters.size(), 0);
        for (size_t m = 2; m < cars.made.size(); ++m) {
            bool found = false;
            for (size_t k = 0; k < c.characters.size(); ++k)
                for (const std::string& name : c.characters[k])
                    if (cars.made[m].preset == Attrib::StringToKey(name.c_str())) {
                        ++used[k];
                        found = true;
                    }
            EXPECT_TRUE(found) << m;
            EXPECT_EQ(a->GetCar(HashString32(("car" + std::to_string(m + 1)).c_str())), cars.made[m].car);
        }
        for (int u : used)
            EXPECT_LE(u, 1);
        a->Release();
        Collect();
    }
}

TEST_F(Cinematic, AnIntroSwitchesOnTheDefaultCrowdGroup) {
    FileWriters::BundleWriter w;
    w.Chunk(SceneryChunks::kGroups, TrackWriters::SceneryGroups({{kDefaultCrowdGroup, 5, 0, 0, {}}}));
    AlignedBytes groups(w.Finish());
    ChunkHeader* chunk = groups.Find(SceneryChunks::kGroups);
    ASSERT_NE(chunk, nullptr);
    ASSERT_EQ(SceneryLoaders::LoadGroups(chunk), 1);
    NISActivity* a = Make();
    ASSERT_NE(a, nullptr);
    a->Start(14, "Replay01", 0, 1); // no intro: the group stays off
    EXPECT_EQ(SceneryGroup::State(5), 0);
    a->Start(1, "Intro01", 0, 1);
    EXPECT_EQ(SceneryGroup::State(5) & 1, 1);
    SceneryGroup::Disable(StringHash(kDefaultCrowdGroup));
    SceneryLoaders::UnloadGroups(chunk);
}

TEST_F(Cinematic, AStoppedSequenceHandsTheCarsToRemoteControlAndTheEndLetsThemGo) {
    NISActivity* a = Make();
    ASSERT_NE(a, nullptr);
    IVehicle* raced = cars.Add();
    IVehicle* made = cars.Add();
    a->AddCar(HashString32("car1"), raced, false);
    a->AddCar(HashString32("car2"), made, true);
    a->StopSequence(); // no sequence: the cars still go to remote control
    for (IVehicle* car : {raced, made}) {
        EXPECT_TRUE(cars[car].remote);
        EXPECT_TRUE(cars[car].animationDriven);
        EXPECT_TRUE(cars[car].takenOver);
    }
    a->Release();
    Collect();
    // Only the car the cinematic made goes; both are handed back, put on
    // the ground where they stand and no longer animation-driven.
    EXPECT_FALSE(cars[raced].dismissed);
    EXPECT_TRUE(cars[made].dismissed);
    for (IVehicle* car : {raced, made}) {
        EXPECT_FALSE(cars[car].takenOver);
        EXPECT_FALSE(cars[car].animationDriven);
        EXPECT_EQ(cars[car].placed, 1);
        EXPECT_EQ(cars[car].driverShown, 1);
        EXPECT_EQ(cars[car].introResets, 0); // not one of the first intros
    }

    // After one of the first intros the cars that are not the player's are
    // reset where they stand.
    IVehicle* mine = cars.Add();
    IVehicle* rival = cars.Add();
    services.player = mine;
    a = Make();
    ASSERT_NE(a, nullptr);
    a->Start(1, "Intro03SD", 0, 1); // unknown here: it fails, and still ends as that intro
    ASSERT_TRUE(a->IsFirstIntro());
    a->AddCar(HashString32("car1"), mine, false);
    a->AddCar(HashString32("car2"), rival, false);
    a->Release();
    Collect();
    EXPECT_EQ(cars[mine].introResets, 0);
    EXPECT_EQ(cars[rival].introResets, 1);
    EXPECT_EQ(cars[mine].driverShown, 1);
    EXPECT_EQ(cars[rival].driverShown, 1);
}

TEST_F(Cinematic, RaceCarsComeFromTheRaceStatusInSlotOrder) {
    GRaceStatus* race = GRaceStatus::CreateInstance();
    ASSERT_NE(race, nullptr);
    RaceCar first, ghost, behind, second;
    ghost.driverClass = DRIVER_GHOST;
    for (RaceCar* car : {&first, &ghost, &behind, &second})
        ASSERT_NE(race->AddRacer(car->simable.GetInstanceHandle()), nullptr);
    race->Slot(2).group = -2; // below the player's group less one
    NISActivity* a = Make();
    ASSERT_NE(a, nullptr);
    a->AddRaceCars(1, "Intro01");
    // Numbered over the registered cars only: the ghost and the racer
    // behind are left out.
    EXPECT_EQ(a->GetSceneCarCount(), 2);
    EXPECT_EQ(a->GetCar(HashString32("car1")), &first.vehicle);
    EXPECT_EQ(a->GetCar(HashString32("car2")), &second.vehicle);
    // Hub and career scenes take no race cars.
    a->Release();
    Collect();
    a = Make();
    ASSERT_NE(a, nullptr);
    a->AddRaceCars(13, "Hub01");
    a->AddRaceCars(10, "Career01");
    EXPECT_EQ(a->GetSceneCarCount(), 0);
    a->Release();
    Collect();
    GRaceStatus::DestroyInstance();
}

} // namespace

#include "anim/cinematics/NISListener.h"
#include "camera/Camera.h"

namespace {

int gFlagGirlStarts = 0;
void OnFlagGirl(const Hermes::Message&) {
    ++gFlagGirlStarts;
}

TEST(NISListener, OneAtATimeAndTheFreezeMessage) {
    Sim::IActivity* a = Sim::Activity::Create(UCrc32("NISListenerActivity"), Sim::Param());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Sim::Activity::Create(UCrc32("NISListenerActivity"), Sim::Param()), nullptr);
    Hermes::MFreezeCamera freeze;
    freeze.IsFrozen = 1;
    freeze.Send(Hermes::Ports::kCameraMessagePort);
    EXPECT_TRUE(IsCameraFrozen());
    freeze.IsFrozen = 0;
    freeze.Send(Hermes::Ports::kCameraMessagePort);
    EXPECT_FALSE(IsCameraFrozen());
    // A racer that is not the first local player's changes nothing.
    const uint32_t sub =
        Hermes::SubscribeFunction<Hermes::MNISFlagGirlStart>(OnFlagGirl, Hermes::Ports::kGameplay);
    Hermes::MNotifyRacerReady ready;
    ready.Send(Hermes::Ports::kGameplay);
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(gFlagGirlStarts, 0);
    Hermes::Unsubscribe(sub);
    a->Release();
    UTL::CollectorBase::RunAll();
    EXPECT_EQ(NISListenerActivity::Current(), nullptr);
    EXPECT_NE(a = Sim::Activity::Create(UCrc32("NISListenerActivity"), Sim::Param()), nullptr);
    a->Release();
    UTL::CollectorBase::RunAll();
}

} // namespace

namespace {

TEST_F(Cinematic, DoorEventsRunTheirRamps) {
    InstallCinematicActivity();
    ENISCopCarDoors::Post(2, 0.0f, 1.0f, 1.0f);
    EventSys::PumpGeneralQueue();
    UpdateNISRamps(0.5f);
    EXPECT_FLOAT_EQ(gNISRampValues[2], 0.5f);
    // Without a cinematic the car events do nothing.
    ENISReattach::Post(nullptr);
    ENISHideCharacter::Post("Nobody", true);
    EventSys::PumpGeneralQueue();
    // The capture events drive the scene's performance-capture entity; a
    // frame past the capture's end wraps instead of reaching past its data.
    {
        CUCapAnimEntity capture;
        capture.BindCapture(10);
        ENISUCapPause::Post(13, 0, 0.0f);
        EventSys::PumpGeneralQueue();
        EXPECT_EQ(capture.paused, 1);
        EXPECT_EQ(capture.shownFrame, 3);
        ENISUCapSelect::Post(4, 0, 0.0f);
        EventSys::PumpGeneralQueue();
        EXPECT_EQ(capture.paused, 0);
        capture.SetPosition(0.0f);
        EXPECT_EQ(capture.shownFrame, 4);
        ENISUCapBlend::Post(-5, 0, 0.5f);
        EventSys::PumpGeneralQueue();
        capture.SetPosition(0.1f);
        EXPECT_NEAR(capture.blendWeight, 0.2f, 1e-4f);
        EXPECT_EQ(capture.blendSourceFrame, 8); // -5 + 3 frames, wrapped
    }
    ENISUCapSelect::SetAction(nullptr);
    ENISUCapBlend::SetAction(nullptr);
    ENISUCapPause::SetAction(nullptr);
    ENISCopCarDoors::SetAction(nullptr);
    ENISReattach::SetAction(nullptr);
    ENISHideCharacter::SetAction(nullptr);
    ENISReleaseCarControl::SetAction(nullptr);
    EPlayRaceNIS::SetAction(nullptr);
}

// What the car events asked of a car's cinematic control.
class RecordedControl final : public INISCarControl {
public:
    explicit RecordedControl(UCOM::Object* owner) : INISCarControl(owner) {}
    float GetBurnout() const override { return spin; }
    void SetBurnout(float s) override { spin = s; }
    void SetBrakeLock(bool f, bool r) override { front = f, rear = r; }
    void SetMaxTilt(float degrees) override { tilt = degrees; }
    void SetSteering(float turns, float w) override { steer = turns, weight = w; }
    bool SetTransform(const Matrix4&, bool, float) override { return true; }
    void ResetControl() override {}
    void SetAnimationMode(int m) override { mode = m; }
    bool IsFullyAnimated() const override { return mode == kFullyAnimated; }
    void StartPitch(float h, float d) override { pitch[0] = h, pitch[1] = d; }
    void StartRoll(float h, float d) override { roll[0] = h, roll[1] = d; }
    void StartShake(float h, float p, float r, float d) override {
        shake[0] = h, shake[1] = p, shake[2] = r, shake[3] = d;
    }
    float GetPitch() const override { return 0; }
    float GetRoll() const override { return 0; }
    float GetShake() const override { return 0; }

    float spin = 0, tilt = 0, steer = 0, weight = 0;
    bool front = false, rear = false;
    int mode = -1;
    float pitch[2] = {}, roll[2] = {}, shake[4] = {};
};

// The scene's car events reach the named car's cinematic control (steering
// given in degrees arrives in turns); the aerodynamics event sets the value
// the cinematic chassis reads; a car without the control is left alone.
TEST_F(Cinematic, CarEventsDriveTheNamedCarsCinematicControl) {
    InstallCinematicActivity();
    RaceCar car;
    RecordedControl control(&car);
    RaceCar plain;
    const HSIMABLE h = car.simable.GetInstanceHandle();
    ENISBurnout::Post(h, 12.0f);
    ENISBrakelock::Post(h, true, false);
    ENISConstraint::Post(h, 30.0f);
    ENISSteering::Post(h, 90.0f, 0.5f);
    ENISCarFullyAnimated::Post(h, INISCarControl::kReplace);
    ENISCarPitch::Post(h, 0.2f, 1.5f);
    ENISCarRoll::Post(h, -0.1f, 2.0f);
    ENISCarShake::Post(h, 0.05f, 0.25f, 0.5f, 3.0f);
    ENISBurnout::Post(plain.simable.GetInstanceHandle(), 5.0f);
    ENISSteering::Post(nullptr, 10.0f, 1.0f);
    ENISAeroDynamics::Post(0.0f);
    EventSys::PumpGeneralQueue();
    EXPECT_FLOAT_EQ(control.spin, 12.0f);
    EXPECT_TRUE(control.front);
    EXPECT_FALSE(control.rear);
    EXPECT_FLOAT_EQ(control.tilt, 30.0f);
    EXPECT_FLOAT_EQ(control.steer, 0.25f);
    EXPECT_FLOAT_EQ(control.weight, 0.5f);
    EXPECT_EQ(control.mode, INISCarControl::kReplace);
    EXPECT_FLOAT_EQ(control.pitch[0], 0.2f);
    EXPECT_FLOAT_EQ(control.pitch[1], 1.5f);
    EXPECT_FLOAT_EQ(control.roll[0], -0.1f);
    EXPECT_FLOAT_EQ(control.roll[1], 2.0f);
    const float shake[4] = {0.05f, 0.25f, 0.5f, 3.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(control.shake[i], shake[i]) << i;
    EXPECT_FLOAT_EQ(ChassisSpline::GetCinematicAero(), 0.0f);
    ENISAeroDynamics::Post(1.0f);
    EventSys::PumpGeneralQueue();
    EXPECT_FLOAT_EQ(ChassisSpline::GetCinematicAero(), 1.0f);
}

} // namespace

namespace {

std::vector<int> gFlashers;

// Steps a started intro through its matchup until it plays (or ends).
void PlayThrough(NISActivity* a, const std::function<void(NISActivity*)>& step) {
    for (int i = 0; i < 200 && NISActivity::Current() == a && a->GetState() != kNISPlaying &&
                    a->GetState() != kNISFinished;
         ++i) {
        if (a->GetState() == kNISMatchup) {
            Hermes::MNotifyHudLoaded hud;
            hud.Send(Hermes::Ports::kGameplay);
        }
        step(a);
    }
}

// While a scene plays a long frame may run up to 15 simulation steps; the
// limit the clock had comes back when the cinematic ends, and a cinematic
// that never played leaves it alone. The intro's card is asked for only in
// a race that is neither practice nor flagged 0x8CB01ABF.
TEST_F(Cinematic, PlayingRaisesTheFrameStepLimitAndTheIntroCardFollowsTheRace) {
    ENISFlasherOn::SetAction([](ENISFlasherOn& e) { gFlashers.push_back(e.mCode); });
    const uint32_t before = GameClock::FrameStepLimit;
    auto step = [this](NISActivity* a) { Step(a, 1.0f / 60.0f, 17); };

    NISActivity* failed = Make();
    ASSERT_NE(failed, nullptr);
    failed->Start(1, "Unknown", 0, 1);
    step(failed);
    Collect();
    EXPECT_EQ(GameClock::FrameStepLimit, before);

    GRaceStatus* race = GRaceStatus::CreateInstance();
    ASSERT_NE(race, nullptr);
    const struct {
        bool withRace;
        uint32_t flags;
        bool card;
    } cases[] = {
        {false, 0u, false},         // no race: no card
        {true, 0u, true},           // a plain race
        {true, 0x00100000u, false}, // practice
        {true, 0x00000010u, false}, // flagged 0x8CB01ABF
    };
    for (const auto& c : cases) {
        RaceRecord record{};
        GRaceParameters parameters(0u, &record); // packs the record from its (empty) collection
        record.flags = c.flags;
        race->SetRaceParameters(c.withRace ? &parameters : nullptr);
        gFlashers.clear();
        NISActivity* a = Make();
        ASSERT_NE(a, nullptr);
        a->Start(1, "Intro01", 0, 1);
        PlayThrough(a, step);
        ASSERT_EQ(a->GetState(), kNISPlaying) << c.flags;
        EXPECT_EQ(GameClock::FrameStepLimit, kCinematicFrameStepLimit);
        EventSys::PumpGeneralQueue();
        EXPECT_EQ(gFlashers, c.card ? std::vector<int>{1} : std::vector<int>{})
            << c.withRace << " " << c.flags;
        a->Release();
        Collect();
        EXPECT_EQ(GameClock::FrameStepLimit, before);
        race->SetRaceParameters(nullptr);
    }
    GRaceStatus::DestroyInstance();
    ENISFlasherOn::SetAction(nullptr);
}

} // namespace

namespace {

// The first local player driving a race car.
class CarDriver final : public UCOM::Object, public IPlayer {
public:
    CarDriver() : IPlayer(this, true) {}
    bool IsLocal() const override { return true; }
    ISimable* GetSimable() const override { return &car.simable; }
    mutable RaceCar car;
};

// What the cinematic reads of the game by default: the race status's play
// mode, the first local player's vehicle and the number of local players.
TEST(NISServicesDefaults, ReadTheRaceStatusAndTheFirstLocalPlayer) {
    NISServices defaults;
    EXPECT_EQ(defaults.RacePlayMode(), 0);
    EXPECT_EQ(defaults.PlayerVehicle(), nullptr);
    EXPECT_EQ(defaults.LocalPlayerCount(), 0);
    EXPECT_FALSE(defaults.IsOnline());
    GRaceStatus* race = GRaceStatus::CreateInstance();
    ASSERT_NE(race, nullptr);
    race->SetPlayMode(3);
    EXPECT_EQ(defaults.RacePlayMode(), 3);
    {
        CarDriver player;
        EXPECT_EQ(defaults.PlayerVehicle(), &player.car.vehicle);
        EXPECT_EQ(defaults.LocalPlayerCount(), 1);
        // A car that no render connection draws has no drawn frame, and
        // holds nothing up.
        IVehicle* car = &player.car.vehicle;
        Matrix4 m = Matrix4Identity();
        EXPECT_FALSE(defaults.CarRenderMatrix(car, m, true));
        EXPECT_FALSE(defaults.CarRenderMatrix(nullptr, m, false));
        EXPECT_TRUE(defaults.AreCarsRenderReady(&car, 1));
    }
    GRaceStatus::DestroyInstance();
}

} // namespace

namespace {

bool GroundAtSeven(const bVector3&, float* height) {
    *height = 7.0f;
    return true;
}

// A hub scene starts at its best start marker, facing the marker's heading
// and standing on the ground below it; a moment plays at a marker that
// scores below 75 and fails at one that scores more.
TEST_F(Cinematic, MarkedScenesStartAtTheirMarker) {
    alignas(16) static uint8_t markers[16 + sizeof(WorldMarker)];
    std::memset(markers, 0, sizeof markers);
    WorldMarker m{};
    m.nameKey = StringHash("ScaffoldingMoment"); // kind 5
    m.position[0] = 30.0f;
    m.position[2] = 2.0f;
    m.values[12] = 0x00;
    m.values[13] = 0x20; // heading 0x2000
    std::memcpy(markers + 16, &m, sizeof m);
    auto* chunk = reinterpret_cast<ChunkHeader*>(markers + 8);
    chunk->id = kWorldMarkerChunk;
    chunk->size = sizeof(WorldMarker);
    ASSERT_EQ(LoadWorldMarkers(chunk), 1);
    InstallSceneGround(GroundAtSeven);

    NISActivity* a = Make();
    ASSERT_NE(a, nullptr);
    a->SetStartLocation(Vector3{0, 0, 0}, 0.0f);
    a->Start(13, "Hub01", 0, 1);
    bVector3 at{};
    Angle16 heading = 0;
    GetNISStartLocation(&at, &heading, true);
    EXPECT_EQ(at.x, 30.0f);
    EXPECT_EQ(at.z, 7.0f); // on the ground, not at the marker's 2
    EXPECT_EQ(heading, 0x2000);
    a->Release();
    Collect();

    const struct {
        float startX; // render space; the marker is at 30
        int state;
    } moments[] = {{0.0f, kNISPlaying}, {-100.0f, kNISFinished}};
    for (const auto& c : moments) {
        a = Make();
        ASSERT_NE(a, nullptr);
        a->SetStartLocationAngle(bVector3{c.startX, 0, 0, 0}, 0);
        a->Start(5, "Moment01", 0, 1);
        EXPECT_EQ(a->GetState(), c.state) << c.startX;
        a->Release();
        Collect();
    }
    InstallSceneGround(nullptr);
    UnloadWorldMarkers(chunk);
}

} // namespace

// A player shown in view 1.
class ViewPlayer final : public UCOM::Object, public IPlayer {
public:
    ViewPlayer() : IPlayer(this, true) {}
    bool IsLocal() const override { return true; }
    int GetViewIndex() const override { return 1; }
};

TEST_F(Cinematic, TheEndHandsTheFrontEndItsMessagesAndThePresentationWordComesBack) {
    // An intro clears the car renderer's presentation word while it plays,
    // a scene of type 3 keeps it; the end delivers one queued front-end
    // message unless the flashers are up, and unloads the subtitles.
    struct Case {
        int type;
        bool flashersUp;
        uint32_t wordWhilePlaying;
        std::vector<int> serviced;
    };
    const Case cases[] = {{1, false, 0u, {1}}, {3, true, 7u, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        services.packages = {"FESubtitler.fng"};
        if (c.flashersUp) services.packages.push_back("HUD_NISFlashers.fng");
        services.unloaded.clear();
        services.serviced.clear();
        render::CarPresentationWord = 7;
        ViewPlayer player;
        NISActivity* a = Make();
        ASSERT_NE(a, nullptr);
        a->Start(c.type, "Intro01", 0, 1);
        bool played = false;
        for (int i = 0; i < 200 && NISActivity::Current() == a && a->GetState() != kNISFinished; ++i) {
            if (a->GetState() == kNISMatchup) {
                Hermes::MNotifyHudLoaded hud;
                hud.Send(Hermes::Ports::kGameplay);
            }
            Step(a, 1.0f / 60.0f, 17);
            if (a->GetState() == kNISPlaying && !played) {
                played = true;
                EXPECT_EQ(render::CarPresentationWord, c.wordWhilePlaying);
                // The views were told at once: the player's view has its director.
                EXPECT_NE(CameraAI::FindDirectorForView(1), nullptr);
            }
        }
        EXPECT_TRUE(played);
        EXPECT_EQ(services.serviced, c.serviced);
        EXPECT_EQ(services.unloaded, (std::vector<std::string>{"FESubtitler.fng"}));
        Collect();
        EXPECT_EQ(NISActivity::Current(), nullptr);
        EXPECT_EQ(render::CarPresentationWord, 7u);
    }
    CameraAI::Update(0.0f); // no player now: the director goes
    EXPECT_EQ(CameraAI::FindDirectorForView(1), nullptr);
    render::CarPresentationWord = 0;
}

TEST_F(Cinematic, AFailedSceneSetsTheFrontEndsMovieFlagAsItEnds) {
    NISActivity* a = Make();
    ASSERT_NE(a, nullptr);
    a->Start(1, "NoSuchScene", 0, 1);
    ASSERT_EQ(a->GetState(), kNISFinished);
    EXPECT_EQ(services.movieFlag, 0);
    a->OnTask(a->TaskHandle(), 1.0f / 60.0f);
    EXPECT_EQ(services.movieFlag, 1);
    Collect();
    EXPECT_EQ(NISActivity::Current(), nullptr);
}
