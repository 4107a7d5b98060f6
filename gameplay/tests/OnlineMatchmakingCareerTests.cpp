// What online matchmaking reads of the career: the hubs a quick match may
// name and the first races of a hub, from the career's own hubs and races.
#include "gameplay/GOnlineMatchmakingCareer.h"

#include "gameplay/GCareer.h"
#include "gameplay/GHub.h"
#include "gameplay/tests/CareerFixture.h"

#include <gtest/gtest.h>

namespace {

class MatchmakingCareer : public CareerTest::CareerData {};

TEST_F(MatchmakingCareer, HubsAndTheirFirstRacesComeFromTheCareer) {
    GOnlineMatchmakingCareer reads;
    EXPECT_EQ(0, reads.MatchHubCount()) << "no career";
    OnlineHubRaces races;
    reads.GetHubRaces(int32_t(CareerTest::kHubOneAtATime), races);
    EXPECT_EQ(0u, races.count);

    GHub career(CareerTest::kHubOneAtATime), custom(CareerTest::kHubCustom),
        plain(CareerTest::kHubNoAttributes), points(CareerTest::kHubPoints);
    GCareer game({&career, &custom, &plain, &points}, {});
    // Career-flagged (6) and custom hubs are not offered.
    ASSERT_EQ(1, reads.MatchHubCount());
    EXPECT_EQ(CareerTest::kHubNoAttributes, reads.MatchHubKey(0));
    EXPECT_EQ(0u, reads.MatchHubKey(1));
    EXPECT_EQ(0u, reads.MatchHubKey(-1));

    // The one-at-a-time hub's races in list order, each with its laps and
    // lap rule, whichever of them is next.
    reads.GetHubRaces(int32_t(CareerTest::kHubOneAtATime), races);
    ASSERT_EQ(3u, races.count);
    EXPECT_EQ(3u, races.laps[0]);
    EXPECT_EQ(4u, races.laps[2]);
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 3}), std::vector<uint32_t>(races.attribute, races.attribute + 3));
    EXPECT_EQ(0u, races.lighting) << "no lighting reader";
    reads.SetLightingWord([]() -> uint32_t { return 0x4C000002u; });
    reads.GetHubRaces(int32_t(CareerTest::kHubOneAtATime), races);
    EXPECT_EQ(0x4C000002u, races.lighting);
    // A hub the career does not hold has no races.
    reads.GetHubRaces(0x7100FFFF, races);
    EXPECT_EQ(0u, races.count);
    // No game, no custom race day.
    OnlineCustomRaceDay day;
    uint32_t lighting = 7;
    EXPECT_FALSE(reads.GetCustomRaceDay(0, day, lighting));
}

} // namespace
