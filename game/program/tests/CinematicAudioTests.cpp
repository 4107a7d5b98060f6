// The cinematic and the sound system as the program joins them: the
// engine-rev manager maps the running cinematic's car actors to the records
// of the cars that play them, and the cinematic's calls load a scene's rev
// data and end it with the two messages.
#include "anim/cinematics/INIS.h"
#include "anim/cinematics/NISActivity.h"
#include "audio/game/NISRevManager.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/writers/RevDataWriter.h"
#include "core/Hash.h"
#include "files/bFile.h"
#include "files/tests/support/FileSysTestFolder.h"
#include "frontend/engine/framework/cFEng.h"
#include "game/flow/GameMode.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/program/CinematicAudio.h"
#include "gameplay/tests/TestVehicle.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A running cinematic whose car actors are the vehicles given by name.
class Scene final : public INIS {
public:
    ~Scene() override { Unregister(); }
    void AddRaceCars(int, const char*) override {}
    void SetStartLocation(const Vector3&, float) override {}
    void SetStartLocationAngle(const bVector3&, Angle16) override {}
    void Start(int, const char*, int, int) override {}
    void End() override {}
    bool IsPlaying() const override { return playing; }
    ICE::ICEScene* GetCameraScene() override { return nullptr; }
    int GetNamedCarCount() const override { return 0; }
    const char* GetCarName(int) const override { return ""; }
    bool GetCarMatrix(int, Matrix4&, bool) const override { return false; }
    IVehicle* GetCar(uint32_t key) const override {
        const auto at = cars.find(key);
        return at != cars.end() ? at->second : nullptr;
    }
    int GetSceneCarCount() const override { return int(cars.size()); }

    bool playing = true;
    std::map<uint32_t, IVehicle*> cars;
};

std::vector<std::string> gHeard;

class CinematicAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        bSetDataFolder(folder.Folder().c_str());
        gHeard.clear();
        subscriptions[0] =
            Hermes::SubscribeFunction([](const Hermes::Message&) { gHeard.push_back("RevOFF"); },
                                      Hermes::Kinds::kMAIEngineRev, Hermes::Ports::kRevOff);
        subscriptions[1] = Hermes::SubscribeFunction([](const Hermes::Message&) { gHeard.push_back("QRev"); },
                                                     Hermes::Kinds::kMAIEngineRev, Hermes::Ports::kQRev);
        InstallCinematicAudio();
        manager.reset(new ("NISRevMan") NIS_RevManager());
    }
    void TearDown() override {
        manager.reset();
        InstallAudioService<AudioCinematicServices>(nullptr);
        NIS::InstallNISServices(nullptr);
        for (uint32_t id : subscriptions)
            Hermes::Unsubscribe(id);
        bSetDataFolder("");
    }
    xj::core::testing::FileSysTestFolder folder;
    uint32_t subscriptions[2] = {};
    std::unique_ptr<NIS_RevManager> manager;
};

TEST_F(CinematicAudioTest, TheCinematicsCarActorsAreMappedToTheirCarRecords) {
    TestVehicle second, other;
    std::unique_ptr<QZX_CarState> played(
        QZX_CarState::Create(nullptr, 0, second.simable.GetWorldID(), 0, nullptr));
    std::unique_ptr<QZX_CarState> watching(QZX_CarState::Create(nullptr, 0, 0x7777, 0, nullptr));
    AudioCinematicServices& audio = AudioService<AudioCinematicServices>();
    uint32_t worldId = 0;
    // No cinematic: nothing plays, no actor is found, the records keep their indices.
    EXPECT_FALSE(audio.Exists());
    EXPECT_FALSE(audio.IsPlaying());
    EXPECT_FALSE(audio.FindCarActor(HashString32("car2"), worldId));
    played->nisActor = 4;
    manager->MapActors(0.016f);
    EXPECT_EQ(played->nisActor, 4);

    Scene scene;
    scene.cars[HashString32("car2")] = &second.vehicle;
    EXPECT_TRUE(audio.Exists());
    EXPECT_TRUE(audio.IsPlaying());
    EXPECT_TRUE(audio.HasCarActors());
    ASSERT_TRUE(audio.FindCarActor(HashString32("car2"), worldId));
    EXPECT_EQ(worldId, second.simable.GetWorldID());
    EXPECT_FALSE(audio.FindCarActor(HashString32("car1"), worldId));
    watching->nisActor = 9;
    manager->MapActors(0.016f);
    EXPECT_EQ(played->nisActor, 1); // actor 1 is "car2"
    EXPECT_EQ(watching->nisActor, -1);
    // A scene that has stopped playing maps nothing.
    scene.playing = false;
    played->nisActor = 4;
    manager->MapActors(0.016f);
    EXPECT_EQ(played->nisActor, 4);
}

TEST_F(CinematicAudioTest, TheCinematicsCallsLoadTheScenesRevDataAndEndIt) {
    std::vector<std::vector<RevDataWriter::Record>> lists(RevDataWriter::kActors);
    lists[1] = {{1, 2, 3}, {4, 5, 6}};
    folder.Write("sound/NISRevData/Intro01.bin", RevDataWriter::Write(lists));
    NIS::Services().StartRevManager("Intro01");
    ASSERT_TRUE(manager->IsLoaded());
    EXPECT_EQ(manager->List(1).count, 2);
    EXPECT_TRUE(gHeard.empty());
    NIS::Services().StopRevManager();
    EXPECT_FALSE(manager->IsLoaded());
    EXPECT_EQ(gHeard, (std::vector<std::string>{"RevOFF", "QRev"}));
}

} // namespace

TEST(CinematicServices, TheOnlineQueryAndTheMovieFlagAreTheGames) {
    // The cinematic asks the game's online query (what the program sets
    // from the data layer) and sets the front end's movie flag as it ends.
    NIS::NISServices& calls = CinematicRevCalls();
    SetOnlineGameQuery([] { return true; });
    EXPECT_TRUE(calls.IsOnline());
    SetOnlineGameQuery(nullptr);
    EXPECT_FALSE(calls.IsOnline());
    FEMovieFlag = 0;
    calls.SetFrontEndMovieFlag(1);
    EXPECT_EQ(FEMovieFlag, 1);
    FEMovieFlag = 0;
    // Without a front end its packages read as not loaded and its queue is
    // left alone.
    EXPECT_FALSE(calls.IsFrontEndPackageLoaded("FESubtitler.fng"));
    calls.ServiceFrontEndMessages(1);
}
