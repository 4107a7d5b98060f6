// The boards' online side: the popup of a row's player and the hub lists
// without a career.
#include "online/play/screens/OnlineLeaderboard.h"

#include "frontend/dal/DALHub.h"
#include "frontend/dal/tests/DALCareerData.h"
#include "frontend/dal/tests/DALRaceDayData.h"
#include "gameplay/GRaceDayRecord.h"
#include "online/play/screens/FeOnlineUserPopup.h"
#include "online/play/screens/tests/MessengerRig.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class Parent final : public FEStateManager {
public:
    Parent() : FEStateManager(nullptr) {}
    void Start() override {}
};

TEST(OnlineLeaderboard, ARowsPlayerGetsThePopupOnlyWithAMessenger) {
    GameLeaderboard board;
    Parent parent;
    ASSERT_EQ(GameMessenger::Get(), nullptr);
    EXPECT_FALSE(board.HasMessenger());
    EXPECT_EQ(board.MakeUserPopup(&parent, "pal", 7), nullptr);

    MessengerRig rig;
    EXPECT_TRUE(board.HasMessenger());
    EXPECT_EQ(board.MakeUserPopup(&parent, "", 7), nullptr) << "a row without a name";
    // A player the messenger does not know: the row's name and id.
    std::unique_ptr<FEStateManager> made(board.MakeUserPopup(&parent, "stranger", 0x1234567890ull));
    auto* popup = dynamic_cast<GameUserPopupFlow*>(made.get());
    ASSERT_NE(popup, nullptr);
    EXPECT_STREQ(popup->User().name, "stranger");
    EXPECT_EQ(popup->User().userId, 0x1234567890ull);
    EXPECT_EQ(popup->User().actions, MessengerActions::kHasPlayed);
    EXPECT_EQ(popup->GetEntryValue(), 3);
}

TEST(OnlineLeaderboard, NoCareerGameHasNoHubs) {
    GameLeaderboard board;
    std::vector<LBRaceDay> days{{1, {{2}}, {3}}};
    board.Build(days, true);
    EXPECT_TRUE(days.empty());
    EXPECT_FALSE(board.EventPasses(LBRaceDay{1, {{2}}, {0}}, 0)) << "not on the map";
    EXPECT_TRUE(board.EventPasses(LBRaceDay{1, {{2}}, {5}}, 0));
    EXPECT_FALSE(board.EventPasses(LBRaceDay{1, {{2}}, {5}}, 1));
    EXPECT_EQ(board.EventTitle(LBRaceDay{1, {{2}}, {5}}, 0), 0u);
    EXPECT_STREQ(board.OwnName(), "") << "logged out";
}

// With a career the map's tiers are the race days, each hub an entry with
// its key, its events' race keys and its name as the title.
TEST(OnlineLeaderboard, TheCareerMapsTiersAndHubsAreTheBoardsLists) {
    DALTest::CareerData career;
    GameLeaderboard board;
    std::vector<LBRaceDay> days;
    board.Build(days, true);
    const LBRaceDay* start = nullptr;
    int at = -1;
    for (const LBRaceDay& day : days)
        for (size_t e = 0; e < day.hubs.size(); ++e)
            if (day.hubs[e] == DALTest::kCareerHubA) start = &day, at = int(e);
    ASSERT_NE(start, nullptr) << "the first tier's career hub";
    ASSERT_EQ(start->events.size(), start->hubs.size());
    EXPECT_FALSE(start->events[size_t(at)].empty()) << "its races";
    EXPECT_TRUE(board.EventPasses(*start, at));
    const GHub* hub = career.game->FindHub(DALTest::kCareerHubA);
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(board.EventTitle(*start, at), hub->GetNameHash());
    // A career hub's header names its organisation; a custom race day's its
    // own name.
    const LeaderboardRaceDays::Header header = board.EventHeader(*start, at);
    EXPECT_FALSE(header.custom);
    DALHubCommands::GetHubOrgName organisation(DALTest::kCareerHubA);
    ASSERT_TRUE(organisation.Execute());
    EXPECT_EQ(header.organisation, organisation.mText);
}

TEST(OnlineLeaderboard, ACustomRaceDaysHeaderIsItsOwnName) {
    DALTest::RaceDayData data;
    ASSERT_TRUE(data.loaded);
    GHub& custom = data.Slot(0);
    Gameplay::GHubRecord record;
    custom.GetHubRecord(record);
    record.SetRaceName("Night Run");
    custom.SetHubRecord(record);
    GameLeaderboard board;
    const LBRaceDay day{0, {{}}, {custom.GetCollectionKey()}};
    const LeaderboardRaceDays::Header header = board.EventHeader(day, 0);
    EXPECT_TRUE(header.custom);
    EXPECT_EQ(header.name, "Night Run");
    EXPECT_FALSE(board.EventHeader(day, 1).custom) << "no such entry";
}

} // namespace
