/*
 * Pins front-end message hashes to fixed numbers and checks that the engine's and the screens' own
 * constants agree with them, so a change on one side fails here. The movie lock must be one shared
 * object.
 */
#include "frontend/engine/framework/FENames.h"

#include "core/Mutex.h"
#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/framework/cFEng.h"

#include <gtest/gtest.h>

namespace {

TEST(FENames, UpperCaseHashesMatchTheEngineAndScreens) {
    EXPECT_EQ(FENames::kSetWidescreen, 0x62F3EB33u);
    EXPECT_EQ(FENames::kSetStandard, 0x87E7CB3Bu);
    EXPECT_EQ(FENames::kMouseLeftReleased, 0x7EABCA56u) << "the hash of MOUSE_LEFT_RELEASED";
    EXPECT_EQ(FENames::kMouseLeftReleased, FEMessages::kMouseLeftReleased) << "the engine's own message";
    EXPECT_EQ(FENames::kCarPositionMain, StringHash("CARPOSITION_MAIN")) << "case folded";
    EXPECT_EQ(FEScreenMessages::kSetWidescreen, FENames::kSetWidescreen);
    EXPECT_EQ(cFEngGameInterface::kOverrideColours[1], 0xFFFFAF41u);
}

TEST(FENames, TheMovieLockIsOneRecursiveLock) {
    Mutex& lock = FEMovieLock();
    EXPECT_EQ(&lock, &FEMovieLock());
    // Both calls return the nesting depth, and the test ends at 0 so the shared lock isn't left
    // held.
    EXPECT_EQ(lock.Lock(), 1);
    EXPECT_EQ(lock.Lock(), 2);
    EXPECT_EQ(lock.Unlock(), 1);
    EXPECT_EQ(lock.Unlock(), 0);
}

} // namespace
