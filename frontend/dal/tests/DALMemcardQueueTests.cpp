#include <gtest/gtest.h>

#include <vector>

#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALSubLayers.h"

namespace {

bool gCardReady = true;
bool CardReady() {
    return gCardReady;
}

int gLiveTasks = 0;
std::vector<int> gStarted;
DALManager* gManager = nullptr;

// A memory-card task. With finishInline it reports the end of its step from
// inside Execute, as the interface does when no memory-card screen is there,
// and then still writes to itself the way a step's tail would.
class Task : public DLCommandObject {
public:
    Task(int id, bool finishInline = false) : mId(id), mFinishInline(finishInline) { ++gLiveTasks; }
    ~Task() override { --gLiveTasks; }
    bool Execute() override {
        SetState(kStateRunning);
        gStarted.push_back(mId);
        if (mFinishInline) {
            gManager->FinishCommand(nullptr, DALManager::kMemcardTaskQueueId);
            mSteps++;
        }
        return true;
    }

private:
    int mId;
    bool mFinishInline;
    int mSteps = 0;
};

class DALMemcardQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        mSavedHook = DALMemcardTaskInterface::GetReadyHook();
        DALMemcardTaskInterface::SetReadyHook(CardReady);
        gCardReady = true;
        gLiveTasks = 0;
        gStarted.clear();
        mManager.Init();
        gManager = &mManager;
        mQueue = static_cast<DALMemcardTaskInterface*>(mManager.GetSubLayer(20));
    }
    void TearDown() override {
        while (!mQueue->Queue().empty()) {
            Finish();
        }
        EXPECT_EQ(gLiveTasks, 0);
        gManager = nullptr;
        DALMemcardTaskInterface::SetReadyHook(mSavedHook);
    }
    void Hand(DLCommandObject* task) { mManager.ExecuteCommand(task, DALManager::kMemcardTaskQueueId); }
    void Finish() { mManager.FinishCommand(nullptr, DALManager::kMemcardTaskQueueId); }

    DALMemcardReadyHook mSavedHook = nullptr;
    DALManager mManager;
    DALMemcardTaskInterface* mQueue = nullptr;
};

TEST_F(DALMemcardQueueTest, RunsOneTaskAtATimeInOrder) {
    Hand(new Task(1));
    Hand(new Task(2));
    Hand(new Task(3));
    EXPECT_EQ(gStarted, (std::vector<int>{1}));
    EXPECT_EQ(mQueue->Queue().size(), 3u);

    Hand(nullptr); // a nudge does not restart the running head
    EXPECT_EQ(gStarted, (std::vector<int>{1}));

    Finish();
    EXPECT_EQ(gStarted, (std::vector<int>{1, 2}));
    EXPECT_EQ(gLiveTasks, 2);
    Finish();
    Finish();
    EXPECT_EQ(gStarted, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(gLiveTasks, 0);
    Finish(); // empty queue: nothing happens
    EXPECT_TRUE(mQueue->Queue().empty());
}

TEST_F(DALMemcardQueueTest, TaskHandedWhileNotReadyIsFreedAndNothingRuns) {
    gCardReady = false;
    Hand(new Task(1));
    EXPECT_TRUE(mQueue->Queue().empty());
    EXPECT_TRUE(gStarted.empty());
    EXPECT_EQ(gLiveTasks, 0);

    DALMemcardTaskInterface::SetReadyHook(nullptr); // no save subsystem: never ready
    Hand(new Task(2));
    EXPECT_TRUE(gStarted.empty());
    EXPECT_EQ(gLiveTasks, 0);
}

TEST_F(DALMemcardQueueTest, QueuedTasksWaitWhileTheCardIsNotReady) {
    Hand(new Task(1));
    Hand(new Task(2));
    gCardReady = false;
    Finish(); // head removed, next not started
    EXPECT_EQ(gStarted, (std::vector<int>{1}));
    gCardReady = true;
    Hand(nullptr);
    EXPECT_EQ(gStarted, (std::vector<int>{1, 2}));
}

TEST_F(DALMemcardQueueTest, TasksFinishingInsideExecuteAreDeletedOnceAfterward) {
    Hand(new Task(1)); // stays running
    Hand(new Task(2, true));
    Hand(new Task(3, true));
    Hand(new Task(4));
    EXPECT_EQ(gStarted, (std::vector<int>{1}));

    Finish(); // 2 and 3 end inside Execute; 4 starts and stays running
    EXPECT_EQ(gStarted, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(gLiveTasks, 1);
    EXPECT_EQ(mQueue->Queue().size(), 1u);

    Finish();
    Hand(new Task(5, true)); // empty queue: runs and ends at once
    EXPECT_EQ(gStarted, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(gLiveTasks, 0);
    EXPECT_TRUE(mQueue->Queue().empty());
}

} // namespace
