// The rank store's derived statistics: each creator kind's win percentage
// is worked out from its wins and races, ranked and read like a stored one.
#include "tools/localservice/Body.h"
#include "tools/localservice/Records.h"

#include "online/play/stats/OnlineStatTable.h"
#include "online/play/stats/StatKey.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using localservice::Body;
using localservice::Caller;

std::string KeyOf(uint32_t id) {
    char key[OnlineStats::kStatKeySize];
    OnlineStats::MakeStatKey(key, id, "");
    return key;
}

// Sets the owner's statistics (replaced, all time).
void Update(localservice::Records& records, uint64_t owner,
            const std::vector<std::pair<std::string, double>>& stats) {
    Body request, reply;
    request.Set("u.[]", int64_t(1)).Set("u.0.o", std::to_string(owner)).Set("u.0.ot", int64_t(1));
    request.Set("u.0.s.[]", int64_t(stats.size()));
    for (size_t i = 0; i < stats.size(); ++i) {
        const std::string p = "u.0.s." + std::to_string(i) + ".";
        request.Set(p + "ut", int64_t(0))
            .Set(p + "k", stats[i].first)
            .Set(p + "v", std::to_string(stats[i].second));
        request.Set(p + "pt", "0");
    }
    Caller caller;
    caller.id = owner;
    caller.ids = {owner};
    int error = 0;
    ASSERT_TRUE(records.ServeRanking("UpdateStats", request, caller, reply, error));
    ASSERT_EQ(error, 0);
}

TEST(RankStore, CreatorWinPercentagesAreWorkedOutRankedAndRead) {
    localservice::Records records;
    const std::string wins = KeyOf(OnlineStats::StatId(157)), races = KeyOf(OnlineStats::StatId(158));
    const std::string percentage = KeyOf(OnlineStats::DerivedStatId(178));
    Update(records, 11, {{wins, 3}, {races, 4}});
    Update(records, 12, {{wins, 1}, {races, 1}});
    Update(records, 13, {{races, 0}});
    Update(records, 14, {{wins, 5}}); // never raced: no percentage
    // A percentage written by a client is not the one the store works out.
    Update(records, 11, {{percentage, 1.0}});

    Body top, reply;
    top.Set("key", percentage).Set("minRank", int64_t(1)).Set("maxRank", int64_t(10));
    Caller caller;
    caller.id = 11;
    caller.ids = {11};
    int error = 0;
    ASSERT_TRUE(records.ServeRanking("GetTopN", top, caller, reply, error));
    ASSERT_EQ(reply.GetNumber("stats.[]", 0), 3);
    const struct {
        const char* owner;
        double value;
    } expected[] = {{"12", 100.0}, {"11", 75.0}, {"13", 0.0}};
    for (int i = 0; i < 3; ++i) {
        const std::string p = "stats." + std::to_string(i) + ".";
        EXPECT_EQ(reply.Get(p + "owner"), expected[i].owner) << i;
        EXPECT_DOUBLE_EQ(std::strtod(reply.Get(p + "value").c_str(), nullptr), expected[i].value) << i;
        EXPECT_EQ(reply.GetNumber(p + "rank", 0), i + 1) << i;
    }

    // Read for owners as a stored statistic is; an owner without races
    // reads the default.
    Body forOwners, answer;
    forOwners.Set("owners.[]", int64_t(2)).Set("owners.0.ownerId", "11").Set("owners.1.ownerId", "14");
    forOwners.Set("keys.[]", int64_t(1)).Set("keys.0", percentage);
    ASSERT_TRUE(records.ServeRanking("GetStatsForOwners", forOwners, caller, answer, error));
    EXPECT_DOUBLE_EQ(std::strtod(answer.Get("stats.0.stats.0.value").c_str(), nullptr), 75.0);
    EXPECT_DOUBLE_EQ(std::strtod(answer.Get("stats.1.stats.0.value").c_str(), nullptr), 0.0);
}

} // namespace
