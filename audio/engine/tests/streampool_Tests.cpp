/*
 * Exercises how a stream pool hands out entries, shares them, takes them away by priority, finds
 * pools by guid and frees them late. The fixture creates and acquires under the system lock,
 * setting the engine time by hand so that the age of each entry is known. When a pool takes an
 * entry back it calls Steal, which writes to the fixture's log through gLog. Releasing a pool only
 * queues work: later Process calls carry it out, so the tests run frames and watch
 * mPendingPoolReleases.
 */
#include "audio/engine/core/StreamPool.h"

#include "audio/engine/tests/core_TestPlugIns.h"
#include "files/Stream.h"
#include "files/tests/support/FileSysTestFolder.h"
#include "platform/sys/Time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace audio_test;
using xj::core::filesys::Stream;

constexpr uint32_t kGuid = MakeFourCC('S', 'F', 'X', ' ');

struct StealLog {
    std::vector<void*> users;
    std::vector<uint16_t> useCounts; // the entry's count when its user was told
    // While this is set, Steal releases this entry from inside the callback; null leaves the old
    // user's use in place.
    StreamPoolEntry* giveBack = nullptr;
};
// The callback receives nothing but the user pointer, so it reaches the running test's log through
// this global.
StealLog* gLog = nullptr;

void Steal(void* user) {
    gLog->users.push_back(user);
    if (gLog->giveBack) {
        // Read before the release below lowers it, so the log shows the count as the pool left it
        // for the callback.
        gLog->useCounts.push_back(gLog->giveBack->mUseCount);
        StreamPool::ReleaseStream(gLog->giveBack);
    }
}

class StreamPools : public SystemFixture {
protected:
    void SetUp() override {
        SystemFixture::SetUp();
        system->SetSampleRate(48000.0f);
        gLog = &log;
    }
    void TearDown() override {
        // Every pool is released and given its frames to go.
        for (StreamPool* p : pools) {
            system->Lock();
            StreamPool::Release(p);
            system->Unlock();
        }
        // A non-empty pools vector forces the first pass, so the queued releases reach Process at
        // least once. After the clear only the pending count keeps the loop going, for at most
        // 2000 passes of a millisecond or more.
        for (int i = 0; i < 2000 && (system->mPendingPoolReleases || !pools.empty()); ++i) {
            pools.clear();
            system->Process();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(system->mPendingPoolReleases, 0u);
        // Cleared only after the frames above, because releasing a pool tells its users through
        // Steal, which dereferences gLog.
        gLog = nullptr;
        SystemFixture::TearDown();
    }
    StreamPool* Make(uint8_t count, uint32_t guid = kGuid) {
        system->Lock();
        StreamPool* p = StreamPool::Create(guid, count, 4096, 0, system, nullptr);
        system->Unlock();
        // A failed creation is not remembered, so TearDown never releases a null pool.
        if (p) pools.push_back(p);
        return p;
    }
    StreamPoolEntry* Acquire(StreamPool* p, float priority, void* user, double time) {
        // The pool stamps an entry from this clock: a request made with time 5.0 ends up with an
        // mAcquireTime of 5.0.
        system->mTime = time;
        system->Lock();
        StreamPoolEntry* e = StreamPool::AcquireStream(p, priority, Steal, user);
        system->Unlock();
        return e;
    }
    // Releases the pool now and runs frames until it has gone.
    void ReleaseNow(StreamPool* p) {
        // Taken out first, or TearDown would release the same pool a second time.
        std::erase(pools, p);
        system->Lock();
        ASSERT_TRUE(StreamPool::Release(p));
        system->Unlock();
        system->Process();
    }

    xj::core::testing::FileSysTestFolder folder;
    std::vector<StreamPool*> pools;
    StealLog log;
    // Only the addresses matter: they serve as distinct, non-null users.
    int users[8] = {};
};

TEST_F(StreamPools, AUserAskingTwiceSharesItsStream) {
    StreamPool* p = Make(2);
    ASSERT_NE(p, nullptr);
    StreamPoolEntry* a = Acquire(p, 50.0f, &users[0], 0.0);
    StreamPoolEntry* b = Acquire(p, 50.0f, &users[0], 1.0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->mUseCount, 2);
    // The count goes from 2 to 1 here, so the entry stays in use; the second release brings it to
    // 0 and frees it.
    StreamPool::ReleaseStream(a);
    EXPECT_TRUE(a->mInUse);
    StreamPool::ReleaseStream(a);
    EXPECT_FALSE(a->mInUse);
    EXPECT_EQ(a->mUseCount, 0);
    // A null user never shares.
    StreamPoolEntry* c = Acquire(p, 50.0f, nullptr, 2.0);
    StreamPoolEntry* d = Acquire(p, 50.0f, nullptr, 3.0);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(c, d);
}

TEST_F(StreamPools, StealsTheLowestOldestEntryBelowTheRequestAndBelow100) {
    StreamPool* p = Make(3);
    ASSERT_NE(p, nullptr);
    StreamPoolEntry* e10 = Acquire(p, 10.0f, &users[0], 1.0);
    StreamPoolEntry* e20old = Acquire(p, 20.0f, &users[1], 2.0);
    StreamPoolEntry* e20new = Acquire(p, 20.0f, &users[2], 3.0);
    ASSERT_TRUE(e10 && e20old && e20new);

    // All three entries are taken, and the comparison is strict: a request at 10 does not displace
    // an entry at 10.
    EXPECT_EQ(Acquire(p, 10.0f, &users[3], 4.0), nullptr) << "nothing below 10";
    EXPECT_TRUE(log.users.empty());

    // 25 takes the priority-10 entry: its user is told first, and the count
    // grows on from what the old user left.
    StreamPoolEntry* got = Acquire(p, 25.0f, &users[3], 5.0);
    EXPECT_EQ(got, e10);
    ASSERT_EQ(log.users.size(), 1u);
    EXPECT_EQ(log.users[0], &users[0]);
    EXPECT_EQ(got->mUserData, &users[3]);
    EXPECT_EQ(got->mPriority, 25.0f);
    EXPECT_EQ(got->mAcquireTime, 5.0);
    EXPECT_EQ(got->mUseCount, 2) << "a user that only marks itself leaves its use behind";

    // A user that gives its use back when told: the new user holds one.
    log.giveBack = e20old;
    // The entries now stand at 25, 20 and 20. The two at 20 tie for lowest, and the one acquired
    // at 2.0 goes before the one acquired at 3.0.
    got = Acquire(p, 30.0f, &users[4], 6.0);
    EXPECT_EQ(got, e20old) << "of the two at 20 the older goes";
    ASSERT_EQ(log.useCounts.size(), 1u);
    EXPECT_EQ(log.useCounts[0], 1);
    // The old user's release took the count from 1 to 0 before the new use was added.
    EXPECT_EQ(got->mUseCount, 1);
}

TEST_F(StreamPools, PriorityOf100OrMoreIsNeverStolen) {
    StreamPool* p = Make(2);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(Acquire(p, 100.0f, &users[0], 0.0), nullptr);
    ASSERT_NE(Acquire(p, 120.0f, &users[1], 0.0), nullptr);
    // 150 is above both entries, so comparing priorities alone would allow a steal; the refusal
    // comes from the limit at 100.
    EXPECT_EQ(Acquire(p, 150.0f, &users[2], 1.0), nullptr);
    EXPECT_TRUE(log.users.empty());
}

TEST_F(StreamPools, FindByGuidGivesTheNewestAndCreationFailsCleanly) {
    StreamPool* first = Make(1, kGuid);
    StreamPool* second = Make(1, kGuid);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(StreamPool::FindByGuid(kGuid), second);
    EXPECT_EQ(StreamPool::FindByGuid(MakeFourCC('N', 'o', 'n', 'e')), nullptr);
    EXPECT_EQ(first->GetEntry(0)->mStream != nullptr, true);

    // Every allocation is refused while this is set, so creation must return null and leave no
    // half-built pool to be found.
    allocator.failAll = true;
    EXPECT_EQ(Make(2, MakeFourCC('F', 'a', 'i', 'l')), nullptr);
    allocator.failAll = false;
    EXPECT_EQ(StreamPool::FindByGuid(MakeFourCC('F', 'a', 'i', 'l')), nullptr);

    // Removing the newest pool uncovers the older one with the same guid.
    ReleaseNow(second);
    EXPECT_EQ(StreamPool::FindByGuid(kGuid), first) << "a released pool leaves the list";
}

TEST_F(StreamPools, ReleaseTellsTheUsersAndWaitsForReadsInFlight) {
    folder.Write("music.bin", std::vector<uint8_t>(1000, 7));
    StreamPool* p = Make(2);
    ASSERT_NE(p, nullptr);
    StreamPoolEntry* reading = Acquire(p, 50.0f, &users[0], 0.0);
    ASSERT_NE(reading, nullptr);

    // The gate must exist before the stream is opened; otherwise a worker could finish the read
    // before the pool is released.
    auto gate = std::make_unique<xj::core::testing::WorkerGate>();
    ASSERT_NE(xj::core::filesys::OpenStream(reading->mStream, "music.bin", nullptr, 0, nullptr, nullptr), 0u);
    std::erase(pools, p);
    system->Lock();
    ASSERT_TRUE(StreamPool::Release(p));
    system->Unlock();

    system->Process(); // the command: the pool leaves the list, its user is told
    EXPECT_EQ(StreamPool::FindByGuid(kGuid), nullptr);
    ASSERT_EQ(log.users.size(), 1u);
    EXPECT_EQ(log.users[0], &users[0]);
    EXPECT_EQ(system->mPendingPoolReleases, 1u);
    EXPECT_STREQ(p->mTimer.mName, "StreamPool Release");
    EXPECT_EQ(p->mTimer.mStage, 1);
    for (int i = 0; i < 5; ++i)
        system->Process();
    EXPECT_EQ(system->mPendingPoolReleases, 1u) << "the read is still in flight";
    EXPECT_EQ(allocator.live.count(p), 1u);

    gate.reset();
    // Only the stream's state is polled, with no Process call, so the pool and its entry stay
    // valid until the read is seen to be done.
    for (int i = 0; i < 5000 && Stream::GetState(reading->mStream) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(Stream::GetState(reading->mStream), 0);
    system->Process();
    EXPECT_EQ(system->mPendingPoolReleases, 0u) << "freed in the first frame after the read completed";
    // The pointer serves only as a key here; the block behind it is gone.
    EXPECT_EQ(allocator.live.count(p), 0u) << "the pool block went back";
}

TEST_F(StreamPools, AReleaseWithoutATimerNodeIsRetriedNextFrame) {
    StreamPool* p = Make(1);
    ASSERT_NE(p, nullptr);
    std::erase(pools, p);
    // Only the allocation with this name fails, which leaves the release without a timer node
    // while the rest keeps working.
    allocator.failName = "xj::audio::core::Collection: NodeBlock";
    system->Lock();
    ASSERT_TRUE(StreamPool::Release(p));
    system->Unlock();
    system->Process();
    system->Process();
    EXPECT_EQ(system->mPendingPoolReleases, 1u) << "still waiting for a timer";
    EXPECT_EQ(system->mTimers[1].mActiveCount, 0u);
    allocator.failName = nullptr;
    system->Process();
    EXPECT_EQ(system->mPendingPoolReleases, 0u) << "the retried timer freed the idle pool";
    EXPECT_EQ(system->mFrameListeners, nullptr);
}

} // namespace
