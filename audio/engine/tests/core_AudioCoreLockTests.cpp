#include "audio/engine/core/AudioCoreLock.h"

#include "audio/engine/core/System.h"
#include "audio/engine/tests/core_TestPlugIns.h"
#include "core/Mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace xj::audio::core;

namespace {

int gLocks = 0;
int gUnlocks = 0;
int CountLock() {
    return ++gLocks;
}
int CountUnlock() {
    return ++gUnlocks;
}

TEST(AudioCoreLock, TakesTheEngineLockAndNothingWithoutAnEngine) {
    gLocks = 0;
    gUnlocks = 0;
    ASSERT_EQ(GetAudioSystem(), nullptr);
    // Without an engine nothing is taken: another thread goes through while
    // this one "holds" the lock.
    LockAudioCoreSystem();
    auto other = std::async(std::launch::async, [] {
        LockAudioCoreSystem();
        UnlockAudioCoreSystem();
    });
    EXPECT_EQ(other.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    UnlockAudioCoreSystem();
    other.wait();

    audio_test::CountingAllocator allocator;
    System* system = System::CreateInstance(&allocator, 0x20000);
    ASSERT_NE(system, nullptr);
    system->SetLockCallbacks(&CountLock, &CountUnlock);
    LockAudioCoreSystem();
    LockAudioCoreSystem();
    EXPECT_EQ(gLocks, 2) << "re-entrant: the engine lock is taken each time";
    EXPECT_EQ(gUnlocks, 0);
    UnlockAudioCoreSystem();
    UnlockAudioCoreSystem();
    EXPECT_EQ(gLocks, 2);
    EXPECT_EQ(gUnlocks, 2);

    // With the engine's own mutex: held until the matching unlock.
    system->SetLockCallbacks(nullptr, nullptr);
    LockAudioCoreSystem();
    LockAudioCoreSystem();
    EXPECT_EQ(system->mSystemMutex->GetLockCount(), 2);
    UnlockAudioCoreSystem();
    UnlockAudioCoreSystem();
    EXPECT_EQ(system->mSystemMutex->GetLockCount(), 0);

    // Once the engine is gone the calls reach nothing: not its callbacks.
    system->SetLockCallbacks(&CountLock, &CountUnlock);
    System::DestroyInstance();
    ASSERT_EQ(GetAudioSystem(), nullptr);
    const int locks = gLocks;
    const int unlocks = gUnlocks;
    LockAudioCoreSystem();
    UnlockAudioCoreSystem();
    EXPECT_EQ(gLocks, locks);
    EXPECT_EQ(gUnlocks, unlocks);
    EXPECT_EQ(allocator.Live(), 0u);
}

} // namespace
