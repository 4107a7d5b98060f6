// The boards' online side: the popup of a row's player and the hub lists
// without a career.
#include "online/play/screens/OnlineLeaderboard.h"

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

} // namespace
