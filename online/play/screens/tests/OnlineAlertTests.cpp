// Hub alerts: the base ranking and the one after a race, and the players
// overtaken in between, each told once; nothing while logged out or when
// the rank stayed.
#include "online/play/screens/OnlineAlert.h"

#include "gameplay/GHub.h"
#include "online/play/stats/OnlineRankingRequests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <string>
#include <vector>

namespace {

struct Ranking final : OnlineRankingRequests {
    bool loggedIn = true;
    std::vector<RVarRanker*> asked;
    bool IsLoggedIn() override { return loggedIn; }
    Zorv::User CurrentUser() override {
        Zorv::User u;
        u.id = 100;
        return u;
    }
    uint32_t RankOwnerList(RVarRanker& ranker, const char*, int, int*) override {
        asked.push_back(&ranker);
        return uint32_t(asked.size());
    }
};

std::vector<std::string> gSent;
bool Record(const char* player, int notice, const GHub*) {
    gSent.push_back(std::string(player) + " " + std::to_string(notice));
    return true;
}

// Rows (name, owner, rank) in rank order.
void Answer(RVarRanker* ranker, const std::vector<std::tuple<const char*, uint64_t, int>>& rows) {
    std::vector<RVarRankRow> out(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        std::memset(&out[i], 0, sizeof out[i]);
        std::strncpy(out[i].name, std::get<0>(rows[i]), sizeof out[i].name);
        out[i].SetOwnerId(std::get<1>(rows[i]));
        out[i].rank = std::get<2>(rows[i]);
    }
    ranker->OnAnswer(0, out.data(), int(out.size()));
}

class HubAlert : public ::testing::Test {
protected:
    void SetUp() override {
        gSent.clear();
        alert.SetSendHook(&Record);
    }
    Ranking ranking;
    OnlineRankingRequestsService::Scoped installed{ranking};
    OnlineAlert alert;
    GHub hub{0x1234u};
};

TEST_F(HubAlert, OvertakenPlayersAreToldOnce) {
    alert.WatchHubRanking(&hub);
    ASSERT_EQ(1u, ranking.asked.size());
    EXPECT_EQ(&alert.InitialRanker(), ranking.asked[0]);
    alert.WatchHubRanking(&hub); // the same hub: nothing
    EXPECT_EQ(1u, ranking.asked.size());
    alert.RefreshHubRanking(true); // no base yet
    EXPECT_EQ(1u, ranking.asked.size());
    Answer(ranking.asked[0], {{"bo", 2, 1}, {"cy", 3, 2}, {"me", 100, 3}, {"dee", 4, 4}});
    EXPECT_TRUE(alert.InitialRankingDone());

    alert.RefreshHubRanking(false);
    EXPECT_EQ(1u, ranking.asked.size());
    alert.RefreshHubRanking(true);
    ASSERT_EQ(2u, ranking.asked.size());
    RVarRanker* second = ranking.asked[1];
    // From third to first: bo and cy were passed, dee was behind already.
    Answer(second, {{"me", 100, 1}, {"bo", 2, 2}, {"cy", 3, 3}, {"dee", 4, 4}});
    EXPECT_EQ((std::vector<std::string>{"bo 2", "cy 2"}), gSent);
    // The new ranking is now the base.
    EXPECT_EQ(second, &alert.InitialRanker());

    // The same rank again: nothing, and the base stays.
    gSent.clear();
    alert.RefreshHubRanking(true);
    Answer(ranking.asked[2], {{"me", 100, 1}, {"bo", 2, 2}});
    EXPECT_TRUE(gSent.empty());
    EXPECT_EQ(second, &alert.InitialRanker());
}

TEST_F(HubAlert, ARankingWithoutThePlayerAndTheLoggedOutCase) {
    alert.WatchHubRanking(&hub);
    Answer(ranking.asked[0], {{"bo", 2, 1}});
    alert.RefreshHubRanking(true);
    // Now ranked second, ahead of bo; the player had no row before, so
    // every row after its own counts.
    Answer(ranking.asked[1], {{"cy", 3, 1}, {"me", 100, 2}, {"bo", 2, 3}});
    EXPECT_EQ((std::vector<std::string>{"bo 2"}), gSent);

    ranking.loggedIn = false;
    GHub other{0x99u};
    alert.WatchHubRanking(&other);
    alert.RefreshHubRanking(true);
    EXPECT_EQ(2u, ranking.asked.size());
    EXPECT_EQ(&hub, alert.WatchedHub());
    EXPECT_FALSE(OnlineAlert::SendHubAlert("bo", 0, nullptr));
}

} // namespace
