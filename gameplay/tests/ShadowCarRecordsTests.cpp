/*
 * Exercises the store of ghost recordings: the current run, the best run kept from it, and the
 * shadows that are loaded or downloaded. Current, best and shadows draw on one limited pool of
 * buffers, so what one holds is missing for the others. KeepBest moves recordings from current to
 * best, and race conditions set by the test decide whether it may. Transfers are faked: the fake
 * only notes a request, then the test fills the buffer and calls OnTransferDone itself, which
 * triggers the check and tells the listener.
 */
#include "gameplay/ShadowCarRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Race conditions as plain fields, so a test can change the answers halfway through while the
// store is already running.
class Conditions final : public ShadowRaceConditions {
public:
    bool IsRecordingAllowed() override { return allowed; }
    bool IsPracticeRace() override { return practice; }
    bool allowed = true;
    bool practice = false;
};

class ShadowCarRecordsTest : public testing::Test {
protected:
    Conditions conditions;
    // Declared before records, so the conditions are in place when the store is created. The
    // destructor body runs before members are torn down, so the store is also destroyed while they
    // are still installed.
    ShadowRaceConditionsService::Scoped install{conditions};
    ShadowCarRecords& records = ShadowCarRecords::Create();
    ~ShadowCarRecordsTest() override { ShadowCarRecords::Destroy(); }

    // A current recording with a recognisable car key (no vehicles needed).
    void RecordCurrent(uint32_t key) {
        records.Prepare();
        ASSERT_NE(records.GetCurrent(), nullptr);
        records.GetCurrent()->StartRecording();
        ASSERT_NE(records.GetCurrent()->GetRecording(), nullptr);
        records.GetCurrent()->GetRecording()->carKey = key;
    }
};

TEST_F(ShadowCarRecordsTest, KeepBestNothingThenCopyThenSwap) {
    RecordCurrent(0xA);
    // A value of 0 is not kept: there is still no best, and -1 stands for having none.
    records.KeepBest(0);
    EXPECT_EQ(records.GetBest(), nullptr);
    EXPECT_EQ(records.GetBestValue(), -1);

    records.KeepBest(500); // first: a copy with its own buffer
    ASSERT_NE(records.GetBest(), nullptr);
    EXPECT_NE(records.GetBestData(), records.GetCurrent()->GetRecording());
    EXPECT_EQ(records.GetBestData()->carKey, 0xAu);
    EXPECT_EQ(records.GetBestValue(), 500);

    // The current run gets a new key, so after the swap 0xB in the best shows which recording
    // moved there.
    records.GetCurrent()->GetRecording()->carKey = 0xB;
    LoadableGhostCar* current = records.GetCurrent();
    LoadableGhostCar* best = records.GetBest();
    // With a best already present the two objects trade places and no data is copied; the old best
    // becomes the current one, ready to be recorded over.
    records.KeepBest(400); // second: swap
    EXPECT_EQ(records.GetBest(), current);
    EXPECT_EQ(records.GetCurrent(), best);
    EXPECT_EQ(records.GetBestData()->carKey, 0xBu);
    EXPECT_EQ(records.GetBestValue(), 400);

    // Recording is now forbidden, so 900 is ignored and 400 stays. ClearBest still works in this
    // state.
    conditions.allowed = false;
    records.KeepBest(900);
    EXPECT_EQ(records.GetBestValue(), 400);
    records.ClearBest();
    EXPECT_EQ(records.GetBestValue(), -1);
}

TEST_F(ShadowCarRecordsTest, LoadedShadowAndTheBufferLimit) {
    RecordCurrent(0xA);
    records.KeepBest(10);
    conditions.allowed = false;
    conditions.practice = true;
    records.ResizeShadows(1);
    ASSERT_EQ(records.GetShadowCount(), 1);

    std::vector<uint8_t> ghost(GhostRecording::kSize);
    const uint32_t count = 48;
    // The sample count sits at byte offset 4 of the raw recording; the rest stays zero.
    std::memcpy(&ghost[4], &count, 4);
    // One byte short is refused, and so is index 1 when there is a single shadow. The third call
    // has the right size and index.
    EXPECT_FALSE(records.SetShadowData(ghost.data(), ghost.size() - 1, 0));
    EXPECT_FALSE(records.SetShadowData(ghost.data(), ghost.size(), 1));
    EXPECT_TRUE(records.SetShadowData(ghost.data(), ghost.size(), 0));
    EXPECT_EQ(records.GetShadow(0)->GetRecording()->sampleCount, 48u);
    // Three buffers are taken: the current run, the copy made by the first KeepBest, and shadow 0.
    EXPECT_EQ(GhostRecordingPool::InUse(), 3);
    records.Prepare(); // a practice restart keeps the loaded ghost
    EXPECT_EQ(records.GetShadow(0)->GetRecording()->sampleCount, 48u);

    // A fourth recording gets no buffer.
    LoadableGhostCar extra;
    extra.StartRecording();
    EXPECT_EQ(extra.GetRecording(), nullptr);
    EXPECT_FALSE(extra.LoadRecording(ghost.data(), ghost.size()));

    EXPECT_TRUE(records.HasUsableCurrent());
    EXPECT_TRUE(records.CanUpload());
    // Gives back the three buffers and removes the shadow slots as well. The extra car never got a
    // buffer, so the pool count falls to 0 while it still exists.
    records.Clear();
    EXPECT_EQ(GhostRecordingPool::InUse(), 0);
    EXPECT_EQ(records.GetShadowCount(), 0);
    EXPECT_FALSE(records.HasUsableCurrent());
}

TEST_F(ShadowCarRecordsTest, GhostSourceChoices) {
    // Pairs of menu choice and expected source. Subtracting 16 is not enough: 20 gives 5 and 21
    // gives 4. Choices outside 16 to 21, here 22 and -1, fall back to 0.
    const int choices[][2] = {{16, 0}, {17, 1}, {18, 2}, {19, 3}, {20, 5}, {21, 4}, {22, 0}, {-1, 0}};
    for (const auto& c : choices) {
        records.SetGhostSourceChoice(c[0]);
        EXPECT_EQ(records.GetGhostSource(), c[1]) << c[0];
    }
}

} // namespace

namespace {

// Accepts each transfer without carrying it out. The noted car pointers and ids let a test finish
// the transfer later, at a moment of its choosing.
class Transfers final : public GhostTransfers {
public:
    uint32_t CurrentRaceNumber() override { return number; }
    // The comma expression notes the car first and then yields true as the result.
    bool StartUpload(LoadableGhostCar& g) override { return uploads.push_back(&g), true; }
    bool StartDownload(LoadableGhostCar& g, uint32_t id) override {
        return downloads.push_back(&g), ids.push_back(id), true;
    }
    void Cancel(LoadableGhostCar&) override { ++cancels; }
    uint32_t number = 0;
    std::vector<LoadableGhostCar*> uploads, downloads;
    std::vector<uint32_t> ids;
    int cancels = 0;
};

// Puts both outcomes into one list, with failures shifted by 1000, so comparing the list checks
// the kind of outcome, its code and the number of calls together.
class Listener final : public LoadableGhostCar::Listener {
public:
    void Finished(int r) override { results.push_back(r); }
    void Failed(int c) override { results.push_back(1000 + c); }
    uint32_t ContentId() override { return 0x55; }
    std::vector<int> results;
};

TEST_F(ShadowCarRecordsTest, UploadNamesAndOneCompletion) {
    Transfers transfers;
    GhostTransfersService::Scoped installTransfers(transfers);
    RecordCurrent(0xA);
    records.KeepBest(7);
    LoadableGhostCar* best = records.GetBest();
    // Set before UploadBest because the name and title are built from it, as eight hex digits:
    // 0x2B becomes 0000002B.
    transfers.number = 0x2B;
    Listener listener;
    ASSERT_TRUE(records.UploadBest(&listener));
    ASSERT_EQ(transfers.uploads.size(), 1u);
    EXPECT_EQ(transfers.uploads[0], best); // the best is swapped in first
    EXPECT_STREQ(best->GetUploadName(), "GHOST_0000002B");
    EXPECT_STREQ(best->GetUploadTitle(), "Ghost Car - 0000002B");
    EXPECT_EQ(best->GetData(), best->GetRecording());
    best->OnTransferDone(true, 3);
    best->OnTransferDone(false, 4); // the listener is forgotten after one
    EXPECT_EQ(listener.results, std::vector<int>{3});
}

TEST_F(ShadowCarRecordsTest, DownloadedGhostIsCheckedBeforeUse) {
    Transfers transfers;
    GhostTransfersService::Scoped installTransfers(transfers);
    conditions.allowed = false;
    records.ResizeShadows(1);
    const int cases[][2] = {
        // sample count written by the transfer, listener result (1000 + code on failure)
        {48, 9},
        {50, 1000 + LoadableGhostCar::kBadRecording},
    };
    // A new listener for each case keeps the results of the case before out of the comparison.
    for (const auto& c : cases) {
        Listener listener;
        ASSERT_TRUE(records.DownloadShadow(&listener, 0));
        LoadableGhostCar* shadow = records.GetShadow(0);
        // The id passed to the transfer is the one the listener gave as its ContentId.
        EXPECT_EQ(transfers.ids.back(), 0x55u);
        auto* buffer = static_cast<GhostRecording*>(shadow->GetDownloadBuffer());
        ASSERT_NE(buffer, nullptr);
        // The test plays the part of the transfer by writing straight into the download buffer
        // before reporting success.
        buffer->sampleCount = uint32_t(c[0]);
        shadow->OnTransferDone(true, 9);
        EXPECT_EQ(listener.results, std::vector<int>{c[1]}) << c[0];
        // The refused download leaves a recording with 0 samples: neither the bad 50 nor the 48
        // from the case before can be played.
        EXPECT_EQ(shadow->GetRecording()->sampleCount, c[1] == 9 ? 48u : 0u);
    }
    records.CancelShadowDownloads();
    EXPECT_EQ(transfers.cancels, 1);
    // Shadows let go, by a resize or a clear, have their transfers
    // cancelled before they are freed (a transfer still out would write
    // into a freed ghost).
    records.ClearShadows();
    // The count rises again although the transfers of this shadow have finished and were cancelled
    // once before: letting a shadow go sends a cancel regardless.
    EXPECT_EQ(transfers.cancels, 2);
    records.ResizeShadows(1);
    Listener listener;
    ASSERT_TRUE(records.DownloadShadow(&listener, 0));
    records.ResizeShadows(0);
    EXPECT_EQ(transfers.cancels, 3);
}

} // namespace
