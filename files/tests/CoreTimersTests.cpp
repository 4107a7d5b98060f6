/*
 * Checks the core timers against a manual clock, so due times depend on the milliseconds a test
 * adds and not on real time. Each callback appends its timer's name to a shared list; a helper
 * moves the clock, empties the list, runs one pass and returns the names in the order they ran.
 */
#include "files/CoreTimers.h"

#include "platform/sys/Clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> gRuns;
int gRemoveOnRun = -1;

void Named(void* argument) {
    gRuns.push_back(static_cast<const char*>(argument));
    // The removal is armed for one run: resetting the id to -1 keeps later callbacks from removing
    // anything.
    if (gRemoveOnRun >= 0) {
        RemoveCoreTimer(gRemoveOnRun);
        gRemoveOnRun = -1;
    }
}

class CoreTimersTest : public ::testing::Test {
protected:
    void SetUp() override {
        mOld = platform::sys::SetClock(&mClock);
        gRuns.clear();
    }
    void TearDown() override {
        for (int id : mIds)
            RemoveCoreTimer(id);
        platform::sys::SetClock(mOld);
    }
    int Add(const char* name, uint32_t period) {
        const int id = AddCoreTimer(&Named, const_cast<char*>(name), period);
        mIds.push_back(id);
        return id;
    }
    std::vector<std::string> RunAfter(uint32_t ms) {
        mClock.AdvanceMs(ms);
        gRuns.clear();
        RunCoreTimers();
        return gRuns;
    }

    platform::sys::ManualClock mClock;
    platform::sys::Clock* mOld = nullptr;
    std::vector<int> mIds;
};

using Runs = std::vector<std::string>;

TEST_F(CoreTimersTest, DueTimersRunOncePerPass) {
    Add("every", 0);
    Add("ten", 10);
    const int thirty = Add("thirty", 30);
    EXPECT_EQ(RunAfter(0), (Runs{"every"}));
    EXPECT_EQ(RunAfter(9), (Runs{"every"}));
    EXPECT_EQ(RunAfter(1), (Runs{"every", "ten"}));
    // At 35 ms "ten" is past 20 and 30 but runs once. Its next run counts from this pass, at 45
    // rather than 40, so the pass at 44 gives only "every".
    EXPECT_EQ(RunAfter(25), (Runs{"every", "ten", "thirty"})); // 25 ms late: still once
    EXPECT_EQ(RunAfter(9), (Runs{"every"}));
    EXPECT_EQ(RunAfter(1), (Runs{"every", "ten"}));
    RemoveCoreTimer(thirty);
    EXPECT_EQ(RunAfter(100), (Runs{"every", "ten"}));
}

TEST_F(CoreTimersTest, ATimerMayRemoveAnotherFromItsCallback) {
    Add("first", 5);
    gRemoveOnRun = Add("second", 5);
    EXPECT_EQ(RunAfter(5), (Runs{"first"}));
    EXPECT_EQ(AddCoreTimer(nullptr, nullptr, 1), -1);
}

} // namespace
