/*
 * Checks the online statistics commands against a Ranking object that records requests instead of
 * answering them. Execute sends a request, the test compares the recorded keys, then plays the
 * server by calling OnAnswer on the command's retriever or ranker. Answers are matched by owner
 * and key, so expected keys are built with the same BuildStatKey function. Completion is counted
 * through the Count callback.
 */
#include "frontend/dal/DALOnlineStats.h"
#include "frontend/dal/tests/DALCareerData.h"
#include "frontend/dal/tests/DALWorld.h"
#include "online/play/stats/OnlineStatUpdateList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace DALTest;
using namespace DALOnlineStats;

// The context is the address of the fixture's completions counter, passed when the command is
// built.
void Count(void* context, StatsCommand*) {
    ++*static_cast<int*>(context);
}

// Builds the expected key text; unused arguments stay null, and derived chooses the separate id
// type for computed statistics.
std::string Key(int stat, const char* qualifier, OnlineStats::StatKeyArg a = nullptr,
                OnlineStats::StatKeyArg b = nullptr, bool derived = false) {
    char key[OnlineStats::kStatKeySize];
    const OnlineStats::StatKeyArg args[2] = {a, b};
    OnlineStats::BuildStatKey(key, derived ? OnlineStats::DerivedStatId(stat) : OnlineStats::StatId(stat),
                              qualifier, args, 2);
    return key;
}

class OnlineStatsCommands : public World {
protected:
    Ranking online;
    // Declared after online because it refers to it: members are built in this order and destroyed
    // in reverse, so the service is removed while online still exists.
    OnlineRankingRequestsService::Scoped installed{online};
    int completions = 0;
};

TEST_F(OnlineStatsCommands, UserStatisticsAreAskedInOrderAndClampedAtZero) {
    GetUserStatsCommand user(55, 0, &Count, &completions);
    EXPECT_TRUE(user.Execute());
    EXPECT_TRUE(user.Execute()) << "already running: not sent again";
    ASSERT_EQ(online.retrievals.size(), 1u);
    // The order matters, because mValues uses the same positions: the derived 164 is third here
    // and is read as mValues[2] below.
    EXPECT_EQ(online.retrievals[0],
              (std::vector<std::string>{Key(100, ""), Key(146, ""), Key(164, "", nullptr, nullptr, true),
                                        Key(147, ""), Key(172, "", nullptr, nullptr, true), Key(145, ""),
                                        Key(173, "", nullptr, nullptr, true), Key(124, "")}));
    EXPECT_EQ(online.lastOwner, 55u);
    // The answer entries keep only character pointers, so these strings must live until OnAnswer
    // has run.
    const std::string disconnects = Key(164, "", nullptr, nullptr, true), best = Key(100, "");
    const RVarAnswerEntry answer[] = {{55, disconnects.c_str(), -12.5f, ""}, {55, best.c_str(), 87.0f, ""}};
    // The retriever is handed out as const; the cast lets the test deliver the answer itself.
    const_cast<RVarRetriever*>(user.GetRetriever())->OnAnswer(0, answer, 2);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(user.mValues[2], 0.0f) << "a negative disconnect percentage reads 0";
    EXPECT_EQ(user.mValues[0], 87.0f);

    // Offline the retrieval fails at once: the command fails and completes.
    online.loggedIn = false;
    GetBlueprintStatsCommand blueprint("ABC%n", &Count, &completions);
    EXPECT_FALSE(blueprint.Execute());
    EXPECT_EQ(blueprint.GetState(), kStateFailed);
    EXPECT_EQ(completions, 2);
    // A cancelled command stays cancelled when its request fails later.
    online.loggedIn = true;
    GetBlueprintStatsCommand cancelled("G");
    cancelled.Execute();
    cancelled.Cancel();
    // Error -5 would normally fail the command, but the earlier Cancel wins.
    const_cast<RVarRetriever*>(cancelled.GetRetriever())->OnAnswer(-5, nullptr, 0);
    EXPECT_EQ(cancelled.GetState(), DLCommandObject::kStateCancelled);
}

TEST_F(OnlineStatsCommands, BlueprintStatisticsPutTheRecordSpeedFirst) {
    GetBlueprintStatsCommand blueprint("BP7");
    blueprint.Execute();
    ASSERT_EQ(online.retrievals.size(), 1u);
    // The blueprint id goes into the key through the %s qualifier.
    EXPECT_EQ(online.retrievals[0].front(), Key(128, "%s", "BP7"));
    // Blueprint statistics are asked for under one fixed owner, not under a player.
    EXPECT_EQ(online.lastOwner, kBlueprintOwner);
    const std::string top = Key(140, "%s", "BP7"), record = Key(141, "%s", "BP7");
    // The answer lists the top speed before the record, yet the record lands in slot 12 and the
    // top speed in 13: the key decides the slot, not the arrival order. The text travels with its
    // value.
    const RVarAnswerEntry answer[] = {{kBlueprintOwner, top.c_str(), 300.0f, "t"},
                                      {kBlueprintOwner, record.c_str(), 310.0f, "r"}};
    const_cast<RVarRetriever*>(blueprint.GetRetriever())->OnAnswer(0, answer, 2);
    EXPECT_EQ(blueprint.mValues[12], 310.0f);
    EXPECT_EQ(blueprint.mValues[13], 300.0f);
    EXPECT_STREQ(blueprint.mTexts[12], "r");
}

TEST_F(OnlineStatsCommands, LeaderboardRowsReadTheirStatisticsAndMetadata) {
    CareerData data;
    KeyTexts texts;
    DALTextsService::Scoped textsInstalled(texts);
    // Loading takes two stages: the ranking is asked first, and its rows then cause one retrieval
    // each for the two statistics of that row.
    GetHubLeaderboardDataCommand board(kCareerHubA, 2, 4, 2, 1, &Count, &completions);
    EXPECT_TRUE(board.Execute());
    ASSERT_EQ(online.rankings.size(), 1u);
    EXPECT_EQ(online.rankings[0], "around:" + Key(74, "%X_%X", kCareerHubA, 2));
    EXPECT_EQ(online.lastPeriod, 4);
    // Zeroed, so Bob's row has no metadata text and later shows the fallback for both car and
    // title.
    RVarRankRow rows[2] = {};
    std::strcpy(rows[0].name, "Ann");
    rows[0].SetOwnerId(11);
    // The metadata holds the car key after c: in hex and a quoted title after t:.
    std::strcpy(rows[0].text, "c: 0x1234 t: \"Red\"");
    std::strcpy(rows[1].name, "Bob");
    rows[1].SetOwnerId(12);
    board.GetBoard()->GetRanker().OnAnswer(0, rows, 2);
    ASSERT_EQ(online.retrievals.size(), 2u);
    EXPECT_EQ(online.retrievals[0],
              (std::vector<std::string>{Key(77, "%X_%X", kCareerHubA, 2), Key(78, "%X_%X", kCareerHubA, 2)}));
    const std::string raced = Key(77, "%X_%X", kCareerHubA, 2), won = Key(78, "%X_%X", kCareerHubA, 2);
    const RVarAnswerEntry ann[] = {{11, raced.c_str(), 4.0f, ""}, {11, won.c_str(), 1.0f, ""}};
    board.GetBoard()->GetRetriever(0)->OnAnswer(0, ann, 2);
    // The second row gets an empty answer, which still counts as its answer: only after it has the
    // command completed, once for the whole board.
    board.GetBoard()->GetRetriever(1)->OnAnswer(0, nullptr, 0);
    EXPECT_EQ(completions, 1);
    ASSERT_EQ(board.GetRowCount(), 2);
    // 1 won of 4 raced is 25 percent; the second row has 0 races and must give 0 instead of
    // dividing by it.
    EXPECT_EQ(board.GetWinPercent(0), 25.0f);
    EXPECT_EQ(board.GetWinPercent(1), 0.0f) << "a row of 0 races";
    char text[32];
    EXPECT_TRUE(board.GetCarText(0, text, sizeof(text)));
    EXPECT_STREQ(text, "K00001234");
    EXPECT_TRUE(board.GetCarText(1, text, sizeof(text)));
    EXPECT_STREQ(text, "KB33CC978") << "no car: the fallback";
    EXPECT_TRUE(board.GetRowText(0, text, sizeof(text)));
    EXPECT_STREQ(text, "Red");
    EXPECT_TRUE(board.GetRowText(1, text, sizeof(text)));
    EXPECT_STREQ(text, "KB33CC978");
    EXPECT_EQ(board.GetNumberedValue(0, 1), 0) << "only on the whole-hub board";
    // There are 2 rows, so index 5 is refused.
    EXPECT_FALSE(board.GetCarText(5, text, sizeof(text)));

    // Creator boards rank by the derived percentage of their type.
    GetHubLeaderboardDataCommand creators(3, 1, 2);
    creators.Execute();
    // This key carries no hub or type arguments, unlike the hub board's key, which holds both.
    EXPECT_EQ(online.rankings.back(), "around:" + Key(175, "", nullptr, nullptr, true));
}

TEST_F(OnlineStatsCommands, CareerWinningsGoToThePlayersOwnStatistic) {
    SendRVarCareerWinnings winnings(1200);
    winnings.Execute();
    // The recorded pair holds the key and 4242, not the amount of 1200, so this checks where the
    // winnings go and not how much is sent.
    EXPECT_EQ(online.sent, (std::vector<std::pair<std::string, uint64_t>>{{Key(103, ""), 4242}}));
    // Nothing may stay behind in the shared update list once Execute has sent it.
    EXPECT_EQ(TheOnlineStatUpdateList().Count(), 0);
}

} // namespace
