// The world's resource root: made once, bound to the world's attributes, and
// answering the loaded track's collision tree only while one is loaded; and a
// cleared trigger record.
#include "world/collision/WorldRoot.h"

#include "attrib/tests/support/VaultWriter.h"
#include "game/main/GameMain.h"
#include "world/collision/WCollisionAssets.h"
#include "world/collision/WTrigger.h"
#include "world/collision/tests/support/CollisionFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

TEST(WorldRoot, BindsTheWorldsAttributesOnceAndAnswersTheLoadedTree) {
    constexpr uint32_t kWorldClass = Attrib::StringToKey("world");
    Attrib::Test::VaultWriter w("worldroot");
    w.AddClass(kWorldClass, 16);
    w.AddCollection(kWorldClass, Attrib::StringToKey("default"));
    // Loaded ahead of Create, so that a default collection of the class is there to bind.
    auto vault = std::make_unique<Attrib::Test::LoadedVault>("worldroot", w.Build());

    EXPECT_FALSE(WorldRoot::Exists());
    // With no root the accessor can still be called; it answers an instance that has no
    // collection.
    EXPECT_EQ(WorldRoot::GetAttributes().GetCollection(), nullptr);
    WorldRoot::Create();
    ASSERT_TRUE(WorldRoot::Exists());
    const Attrib::Collection* bound = WorldRoot::GetAttributes().GetCollection();
    ASSERT_NE(bound, nullptr);
    WorldRoot::Create(); // a second start-up keeps the root
    EXPECT_EQ(WorldRoot::GetAttributes().GetCollection(), bound);
    EXPECT_EQ(WorldRoot::GetTree(), nullptr);
    {
        // The track has its own scope because its destructor shuts the collision assets down,
        // which is why the tree is expected to be null again after the brace.
        WorldTest::Track track(WorldTest::GridSpec{}, {});
        ASSERT_TRUE(track.loaded);
        ASSERT_NE(GetLoadedWorldTree(), nullptr);
        EXPECT_EQ(WorldRoot::GetTree(), GetLoadedWorldTree());
    }
    EXPECT_EQ(WorldRoot::GetTree(), nullptr);
    WorldRoot::Destroy();
    EXPECT_FALSE(WorldRoot::Exists());
    EXPECT_EQ(WorldRoot::GetTree(), nullptr);
}

TEST(WTriggerRecord, ClearZeroesEveryWord) {
    WTriggerEvent record{7, 9};
    Matrix4 m = Matrix4Identity();
    // A translation beside the non-zero size, event and flags gives Clear something to wipe in
    // each part of the record.
    m.m[3][0] = 4.0f;
    WTrigger t(m, Vector3{1, 2, 3}, &record, (WTrigger::kArmed | WTrigger::kOneShot) >> 8);
    t.Clear();
    uint8_t zero[sizeof(WTrigger)] = {};
    EXPECT_EQ(std::memcmp(&t, zero, sizeof t), 0);
    EXPECT_FALSE(t.HasEvent(7, nullptr));
    EXPECT_EQ(t.GetShape(), 0u);
}

} // namespace

namespace {

// Kept at namespace scope so that the hook lambda can set it without a capture.
bool gEarlierStepRan = false;

TEST(WorldRoot, StartUpMakesItAfterTheGlobalBundlesStep) {
    ClearInitHooks();
    // The assignment's value is also the hook's result, so this earlier step reports success.
    SetInitHook(InitStep::GlobalBundles, [](GameStartup&) { return gEarlierStepRan = true; });
    WorldRoot::Install();
    // Setting a null hook hands back the one Install left. Running it by hand must call the
    // earlier hook as well as make the root, which shows that Install chained the two.
    const InitHook step = SetInitHook(InitStep::GlobalBundles, nullptr);
    ASSERT_NE(step, nullptr);
    GameStartup startup;
    EXPECT_TRUE(step(startup));
    EXPECT_TRUE(gEarlierStepRan);
    EXPECT_TRUE(WorldRoot::Exists());
    // Root and hooks outlive a test, so both are cleared for the next one.
    WorldRoot::Destroy();
    ClearInitHooks();
}

} // namespace
