/*
 * Checks that clearing the trigger registry takes out the two triggers the test added, leaves the
 * assets' own count as it was, and neither frees nor alters the added objects. The assets are
 * created first, because the counts are read from their trigger set.
 */
#include "world/collision/WCollisionAssets.h"
#include "world/collision/WTrigger.h"

#include "core/Matrix.h"

#include <gtest/gtest.h>

namespace {

TEST(WTriggerManager, ClearTakesOutEveryAddedTriggerAndKeepsTheTracksOwn) {
    WCollisionAssets* assets = WCollisionAssets::Create(nullptr);
    ASSERT_NE(assets, nullptr);
    // Taken before anything is added, so the test holds whatever number a fresh world starts with.
    const size_t own = assets->GetTriggers().size();
    WTriggerEvent events[2] = {{1, 2}, {3, 4}};
    // Owned by their creator: the registry must not free them.
    WTrigger a(Matrix4Identity(), Vector3{1, 1, 1}, &events[0], WTrigger::kCreatorOwned >> 8);
    WTrigger b(Matrix4Identity(), Vector3{2, 2, 2}, &events[1], WTrigger::kCreatorOwned >> 8);
    WTriggerManager::Add(&a);
    WTriggerManager::Add(&b);
    EXPECT_EQ(assets->GetTriggers().size(), own + 2);
    WTriggerManager::Clear();
    EXPECT_EQ(assets->GetTriggers().size(), own);
    EXPECT_EQ(assets->GetTriggers().count(&a), 0u);
    EXPECT_EQ(a.event, &events[0]) << "a creator's trigger is left whole";
    WTriggerManager::Clear(); // nothing left to take
    WCollisionAssets::Shutdown();
    WTriggerManager::Clear(); // no world: nothing happens
}

} // namespace
