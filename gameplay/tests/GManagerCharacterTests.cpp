/*
 * Drives one character through a running GManager, from a spawn that takes its vehicle out of the
 * cache to the despawn that Update carries out. A host and a flat world are installed as services
 * first; then the core data is loaded, the instance table sized and the manager published before
 * gameplay starts. Later steps change a field of the test vehicle and call Update to see the
 * character follow.
 */
#include "attrib/Key.h"
#include "game/hermes/Hermes.h"
#include "gameplay/GManager.h"
#include "gameplay/tests/RuntimeFixture.h"
#include "gameplay/tests/TestVehicle.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

using namespace RuntimeTest;

// Ground everywhere; no icons or effects.
class GroundWorld final : public GTriggerWorld {
public:
    WorldIcon* AddWorldIcon(int, const Vector3&, float, bool) override {
        icons.emplace_back();
        return &icons.back();
    }
    void* CreateEffectGroup(uint32_t, uint32_t, const Vector3&, GTrigger*) override { return nullptr; }
    void EnableEffectGroup(void*, bool) override {}
    void DestroyEffectGroup(void*) override {}
    int GetCareerValue(int) override { return 0; }
    uint32_t CurrentCheckpointTrigger() override { return 0; }
    // The height asked about is handed back, so a query at y = 2 finds ground at exactly 2.
    bool FindGround(const Vector3& p, float, float& height) override {
        height = p.y;
        return true;
    }
    // A deque keeps its elements in place when it grows at the end, so pointers returned by
    // AddWorldIcon stay valid.
    std::deque<WorldIcon> icons;
};

TEST(GManagerCharacters, UpdatesStepSpawningCharactersAndDespawnWhenTheyMayGo) {
    xj::core::testing::FileSysTestFolder folder;
    bSetDataFolder(folder.Folder().c_str());
    EventSys::InitQueues();
    Hermes::ResetPorts();
    RecordingHost host;
    GScriptHostService::Scoped hostScope(host);
    GroundWorld ground;
    GTriggerWorldService::Scoped groundScope(ground);
    TestVehicle car(0x5150); // outlives the manager's characters

    {
        // The manager dies at the end of this inner block, while the car and both scoped services
        // still exist.
        GManager m("x");
        m.Initialise();
        const std::vector<uint8_t> file = CoreDataFile();
        ASSERT_TRUE(m.LoadCoreFromImage(file, static_cast<uint32_t>(file.size())));
        m.SizeInstanceTable();
        PublishGameplayData(&m);
        InstallCharacterHost(&m);
        m.StartGameplay();
        GCharacter* character = GManager::FindCharacterByKey(kCharacter);
        ASSERT_NE(character, nullptr);

        // The character's vehicle waits in the cache, still loading.
        car.loading = true;
        // The cache is keyed by the hash of the car type; Spawn finds the vehicle because it was
        // filed under the character's own type.
        m.ReturnCachedVehicle(Attrib::StringToKey(character->GetCarType()), &car.simable);
        EXPECT_FALSE(m.AreCachedVehiclesReady()) << "a cached vehicle still loads";
        const Vector3 at{1, 2, 3}, facing{0, 0, 1};
        character->Spawn(at, facing, at, facing, 0.0f);
        EXPECT_EQ(character->GetState(), GCharacter::kAttached);
        EXPECT_EQ(m.CachedVehicleCount(), 0u) << "taken from the cache";
        EXPECT_EQ(m.LiveCharacters(), std::vector<GCharacter*>{character});

        m.Update(0.1f);
        EXPECT_EQ(character->GetState(), GCharacter::kAttached) << "still loading";
        car.loading = false;
        m.Update(0.1f);
        EXPECT_EQ(character->GetState(), GCharacter::kPlaced) << "stepped by the update";

        m.Update(0.1f);
        EXPECT_EQ(m.LiveCharacters().size(), 1u) << "seen: it stays";
        car.unseen = 0.5f;
        m.Update(0.1f);
        EXPECT_TRUE(m.LiveCharacters().empty()) << "unseen: the update despawns it";

        m.StopGameplay();
        InstallCharacterHost(nullptr);
        PublishGameplayData(nullptr);
    }
    EventSys::InitQueues();
    Attrib::Database::Get().CollectGarbage();
}

} // namespace
