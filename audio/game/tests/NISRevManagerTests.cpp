/*
 * Checks how a cinematic's rev records are read from its scene file, handed out per actor, and
 * dropped when the scene ends. The fixture points the data folder at a test folder, subscribes two
 * free functions to the two message ports and installs SceneActors as the cinematic service before
 * it creates the manager. A test writes a scene's bytes, loads them through the manager or the
 * free functions that reach it, and reads the lists back. The message handlers share gHeard, which
 * SetUp clears, so its order is the order of sending.
 */
#include "audio/game/NISRevManager.h"
#include "audio/game/SoundServices.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/writers/RevDataWriter.h"
#include "core/Hash.h"
#include "files/bFile.h"
#include "files/tests/support/FileSysTestFolder.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> gHeard;

// Stores port name and message size together, so one vector comparison checks which messages came,
// how often and in what order.
void HeardRevOff(const Hermes::Message& m) {
    gHeard.push_back("RevOFF " + std::to_string(m.GetSize()));
}
void HeardQRev(const Hermes::Message& m) {
    gHeard.push_back("QRev " + std::to_string(m.GetSize()));
}

// A cinematic whose actors play the cars given by name.
struct SceneActors : AudioCinematicServices {
    bool playing = true;
    bool carActors = true;
    std::map<uint32_t, uint32_t> cars; // name hash -> world id
    bool Exists() override { return true; }
    bool IsPlaying() override { return playing; }
    bool HasCarActors() override { return carActors; }
    bool FindCarActor(uint32_t nameHash, uint32_t& worldId) override {
        const auto at = cars.find(nameHash);
        // An unknown name leaves worldId untouched, so a caller must go by the result and not by
        // the value.
        if (at == cars.end()) return false;
        worldId = at->second;
        return true;
    }
};

class RevManager : public ::testing::Test {
protected:
    void SetUp() override {
        bSetDataFolder(folder.Folder().c_str());
        gHeard.clear();
        subscriptions[0] =
            Hermes::SubscribeFunction(HeardRevOff, Hermes::Kinds::kMAIEngineRev, Hermes::Ports::kRevOff);
        subscriptions[1] =
            Hermes::SubscribeFunction(HeardQRev, Hermes::Kinds::kMAIEngineRev, Hermes::Ports::kQRev);
        // The service that was installed before is kept, because TearDown has to put it back for
        // later tests.
        previous = InstallAudioService<AudioCinematicServices>(&scene);
        manager.reset(new ("NISRevMan") NIS_RevManager());
    }
    void TearDown() override {
        // The manager goes first, while its service and the subscriptions still exist. After a
        // test that already reset it, this does nothing.
        manager.reset();
        InstallAudioService<AudioCinematicServices>(previous);
        for (uint32_t id : subscriptions)
            Hermes::Unsubscribe(id);
        bSetDataFolder("");
    }
    void WriteScene(const char* scene, const std::vector<uint8_t>& bytes) {
        folder.Write(std::string("sound/NISRevData/") + scene + ".bin", bytes);
    }

    xj::core::testing::FileSysTestFolder folder;
    uint32_t subscriptions[2] = {};
    SceneActors scene;
    AudioCinematicServices* previous = nullptr;
    std::unique_ptr<NIS_RevManager> manager;
};

TEST_F(RevManager, AFileIsReadIntoItsActorsListsAndAMissingOneKeepsThem) {
    EXPECT_EQ(NIS_RevManager::Get(), manager.get());
    char name[64];
    NIS_RevManager::FileName("intro", name, sizeof name);
    EXPECT_STREQ(name, "sound\\NISRevData\\intro.bin");

    // One list per actor: 0 to 29 are car1 to car30, 30 to 37 are cop1 to cop8.
    std::vector<std::vector<RevDataWriter::Record>> lists(38);
    lists[0] = {{1, 2, 3}, {4, 5, 6}};
    lists[1] = {{7, 8, 9}};
    lists[37] = {{10, 11, 12}};
    WriteScene("intro", RevDataWriter::Write(lists));
    LoadCinematicRevData("intro");
    ASSERT_TRUE(manager->IsLoaded());
    EXPECT_EQ(manager->List(0).count, 2);
    // A record is three 32-bit words, 12 bytes, so byte 12 is the first word of the second record,
    // 4. The copy avoids reading a word through a byte pointer that may not be aligned.
    uint32_t word = 0;
    std::memcpy(&word, manager->List(0).records + 12, 4);
    EXPECT_EQ(word, 4u);
    EXPECT_EQ(manager->List(1).count, 1);
    EXPECT_EQ(manager->List(2).count, 0);
    EXPECT_EQ(manager->List(2).records, nullptr);
    std::memcpy(&word, manager->List(37).records + 8, 4);
    EXPECT_EQ(word, 12u);

    // A scene without a file: not loaded, the lists as they were.
    manager->LoadScene("other");
    EXPECT_FALSE(manager->IsLoaded());
    EXPECT_EQ(manager->List(0).count, 2);

    // 38 zero counts: loaded, every list empty.
    WriteScene("empty", std::vector<uint8_t>(152, 0));
    // 152 bytes are 38 counts of 4 bytes with no records between them.
    manager->LoadScene("empty");
    EXPECT_TRUE(manager->IsLoaded());
    for (int a = 0; a < NIS_RevManager::kActors; ++a)
        EXPECT_EQ(manager->List(a).count, 0) << a;
}

TEST_F(RevManager, AFileShorterThanItsCountsEndsTheWalkAtTheFirstListThatDoesNotFit) {
    std::vector<std::vector<RevDataWriter::Record>> lists(38);
    lists[0] = {{1, 2, 3}};
    lists[1] = {{4, 5, 6}, {7, 8, 9}};
    lists[2] = {{1, 1, 1}};
    std::vector<uint8_t> bytes = RevDataWriter::Write(lists);
    // The 32 bytes left hold count 1, one record, count 2 and one record. List 1 needs 24 bytes
    // but finds 12, so it stays empty instead of being half filled, and the lists after it stay
    // empty too.
    bytes.resize(4 + 12 + 4 + 12); // list 1 claims two records, holds one
    WriteScene("cut", bytes);
    manager->LoadScene("cut");
    EXPECT_TRUE(manager->IsLoaded());
    EXPECT_EQ(manager->List(0).count, 1);
    for (int a = 1; a < NIS_RevManager::kActors; ++a)
        EXPECT_EQ(manager->List(a).count, 0) << a;
    // A huge count cannot wrap the bound.
    std::vector<uint8_t> huge = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    // After the count only 4 bytes remain. Multiplied by 12 in 32 bits, 0xFFFFFFFF becomes
    // 0xFFFFFFF4, which read as signed is -12 and would pass for a size that fits.
    WriteScene("huge", huge);
    manager->LoadScene("huge");
    EXPECT_TRUE(manager->IsLoaded());
    EXPECT_EQ(manager->List(0).count, 0);
}

TEST_F(RevManager, EndingASceneSendsRevOffThenQRevAndDropsTheLists) {
    std::vector<std::vector<RevDataWriter::Record>> lists(38);
    lists[3] = {{1, 2, 3}};
    WriteScene("intro", RevDataWriter::Write(lists));
    manager->LoadScene("intro");
    EndCinematicRevs();
    EXPECT_EQ(gHeard, (std::vector<std::string>{"RevOFF 28", "QRev 28"}));
    EXPECT_FALSE(manager->IsLoaded());
    EXPECT_EQ(manager->List(3).count, 0);
    EXPECT_EQ(manager->List(3).records, nullptr);
    gHeard.clear();
    // With nothing loaded RevsOff still sends its message, and only that one, so QRev belongs to
    // ending a scene.
    manager->RevsOff();
    EXPECT_EQ(gHeard, (std::vector<std::string>{"RevOFF 28"}));
}

TEST_F(RevManager, CarActorsAreMappedToTheirCarsRecordsEachFrame) {
    char name[16];
    NIS_RevManager::ActorName(0, name);
    EXPECT_STREQ(name, "car1");
    NIS_RevManager::ActorName(29, name);
    EXPECT_STREQ(name, "car30");
    NIS_RevManager::ActorName(30, name);
    EXPECT_STREQ(name, "cop1");
    NIS_RevManager::ActorName(37, name);
    EXPECT_STREQ(name, "cop8");

    std::unique_ptr<QZX_CarState> a(QZX_CarState::Create(nullptr, 0, 0x701, 0, nullptr));
    std::unique_ptr<QZX_CarState> b(QZX_CarState::Create(nullptr, 0, 0x702, 0, nullptr));
    std::unique_ptr<QZX_CarState> c(QZX_CarState::Create(nullptr, 0, 0x703, 0, nullptr));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->nisActor, -1);
    // The cinematic is asked by name hash, so the keys must be hashes of exactly the names
    // ActorName builds. The values match the third argument given to Create.
    scene.cars[HashString32("car30")] = 0x701;
    scene.cars[HashString32("cop1")] = 0x702;
    c->nisActor = 5;
    manager->MapActors(0.016f);
    EXPECT_EQ(a->nisActor, 29);
    EXPECT_EQ(b->nisActor, 30);
    EXPECT_EQ(c->nisActor, -1); // plays no actor now

    // No cinematic playing, or none with car actors: the indices stay.
    scene.cars.clear();
    // The map is empty now, so a mapping pass would set -1. An index that stays at 29 shows that
    // the pass was skipped.
    scene.playing = false;
    manager->MapActors(0.016f);
    EXPECT_EQ(a->nisActor, 29);
    scene.playing = true;
    scene.carActors = false;
    manager->MapActors(0.016f);
    EXPECT_EQ(b->nisActor, 30);
    scene.carActors = true;
    manager->MapActors(0.016f);
    EXPECT_EQ(a->nisActor, -1);
}

TEST_F(RevManager, TheLivePointerGoesWithItsManager) {
    // Destroying the manager clears the pointer that Get returns, and the free functions then do
    // nothing, so they may be called at any time.
    manager.reset();
    EXPECT_EQ(NIS_RevManager::Get(), nullptr);
    LoadCinematicRevData("intro"); // nothing to do, and no crash
    EndCinematicRevs();
    EXPECT_TRUE(gHeard.empty());
}

} // namespace
