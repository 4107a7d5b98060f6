#include "online/play/stats/OnlineSkillLevel.h"

#include "online/play/stats/OnlineRankingRequests.h"
#include "online/play/stats/OnlineStatUpdateList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class Ranking final : public OnlineRankingRequests {
public:
    bool IsLoggedIn() override { return true; }
    Zorv::User CurrentUser() override {
        Zorv::User u;
        u.id = 10;
        return u;
    }
    uint32_t GetStatsForOwners(RVarRetriever& r, const Zorv::Owner* owners, int, const char* const*, int, int,
                               uint32_t, int* error) override {
        asked.push_back({&r, owners[0].id});
        *error = 0;
        return uint32_t(asked.size());
    }
    uint32_t UpdateStats(const OnlineStats::OwnerStatUpdateSet* sets, int count, uint32_t,
                         OnlineStats::UpdateDone, void*, int* error) override {
        for (int i = 0; i < count; ++i)
            for (int k = 0; k < sets[i].count; ++k)
                sent.push_back(sets[i].updates[k].value);
        *error = 0;
        return 1;
    }
    struct Ask {
        RVarRetriever* retriever;
        uint64_t owner;
    };
    std::vector<Ask> asked;
    std::vector<float> sent;
};

class SkillLevel : public ::testing::Test {
protected:
    void SetUp() override {
        OnlineRankingRequestsService::Install(&ranking);
        TheOnlineStatUpdateList().Clear();
    }
    void TearDown() override {
        TheOnlineStatUpdateList().Clear();
        OnlineRankingRequestsService::Install(nullptr);
    }
    // Answers every fetch with its owner's level.
    void Answer(const std::vector<float>& levels) {
        const std::vector<Ranking::Ask> asked = ranking.asked;
        for (size_t i = 0; i < asked.size(); ++i) {
            const char* key = asked[i].retriever->GetKey(0);
            RVarAnswerEntry entry{asked[i].owner, key, levels[i], ""};
            asked[i].retriever->OnAnswer(0, &entry, 1);
        }
    }
    Ranking ranking;
};

TEST(SkillComputation, PairsMoveTheLevelsAndTheRangeIsKept) {
    const struct {
        const char* what;
        std::vector<float> skills;
        std::vector<int32_t> rankings;
        std::vector<float> expected;
    } cases[] = {
        // K = 50 / 2 - 1 = 24; equal levels: half of K each way.
        {"equal pair", {1500, 1500}, {1, 2}, {1512, 1488}},
        // The favourite winning as expected by 500 or more gains nothing.
        {"expected win", {2100, 1500}, {1, 2}, {2100, 1500}},
        // K = 50 / 3 - 1 in single precision.
        {"three",
         {1500, 1500, 1500},
         {2, 1, 3},
         {1500, 1500 + (50.0f / 3.0f - 1.0f), 1500 - (50.0f / 3.0f - 1.0f)}},
        // 3,195 is brought to 3,000 and its 195 shared by the other two
        // (K = 15.667: the pair at 1,500 moves by 7.833).
        {"over 3,000", {3195, 1500, 1500}, {1, 2, 3}, {3000, 1500 + 7.8333f + 97.5f, 1500 - 7.8333f + 97.5f}},
        // 1 loses to 100 and would fall to -8.624: it is kept at 0 and the
        // other gives up the 8.624 (109.624 - 8.624).
        {"below 0", {1, 100}, {2, 1}, {0, 101}},
        // With two players the other's level is handled after: a level over
        // the top then hands its excess back (in player order, as written).
        {"the excess comes back", {3195, 3000}, {1, 2}, {3195, 3000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> out(c.skills.size());
        OnlineSkillLevel::Compute(c.skills.data(), c.rankings.data(), int(c.skills.size()), out.data());
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], c.expected[i], 0.01f) << i;
    }
}

TEST_F(SkillLevel, TheLocalPlayersNewLevelIsSentOnceEveryLevelIsIn) {
    const OnlineSkillRacer racers[] = {
        {10, true, true, 1, 1},    // the player, finished first
        {20, true, true, 1, 2},    // a human
        {30, false, true, 1, 3},   // AI: left out
        {40, true, true, 0x0A, 4}, // knocked out and disconnected: left out
        {50, true, false, 1, 5},   // no online identity: left out
    };
    OnlineSkillLevel* skill = OnlineSkillLevel::Create(racers, 5);
    ASSERT_NE(skill, nullptr);
    EXPECT_EQ(skill->PlayerCount(), 2);
    ASSERT_EQ(ranking.asked.size(), 2u);
    EXPECT_EQ(ranking.asked[1].owner, 20u);
    Answer({1500, 1500});
    EXPECT_EQ(ranking.sent, std::vector<float>{1512.0f});
}

TEST_F(SkillLevel, AloneOrWithoutTheLocalPlayerNothingIsSent) {
    const OnlineSkillRacer alone[] = {{10, true, true, 1, 1}, {30, false, true, 1, 2}};
    EXPECT_EQ(OnlineSkillLevel::Create(alone, 2), nullptr);
    const OnlineSkillRacer others[] = {{20, true, true, 1, 1}, {30, true, true, 1, 2}};
    EXPECT_EQ(OnlineSkillLevel::Create(others, 2), nullptr);
    EXPECT_TRUE(ranking.asked.empty());
    EXPECT_TRUE(ranking.sent.empty());
}

TEST_F(SkillLevel, AFailedFetchEndsItWithoutAnUpdate) {
    const OnlineSkillRacer racers[] = {{10, true, true, 1, 1}, {20, true, true, 1, 2}};
    ASSERT_NE(OnlineSkillLevel::Create(racers, 2), nullptr);
    ranking.asked[0].retriever->OnAnswer(-102, nullptr, 0); // the object is gone
    EXPECT_TRUE(ranking.sent.empty());
}

} // namespace
