// The hub map's marker shop driven through its handlers without the
// package (every addition priced against the whole basket, the 25-marker
// cap, leaving with and without a basket, the purchase with its career
// save) and the career overview's figures.
#include "frontend/screens/career/FECareerOverview.h"
#include "frontend/screens/career/FEMarkerManagement.h"

#include "frontend/dal/DALInterface.h"
#include "frontend/dal/FECareer.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/screens/tests/ScreenTestValues.h"

#include "game/events/EventSys.h"

#include "frontend/screens/common/tests/FlowTestDoubles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using M = FEMarkerManagementStateManager;

using flowtest::Child;
using flowtest::MakeCard;
using flowtest::Parent;

// Fixture around one shop at a time. The marker manager outlives a test, so it is emptied both
// before and after. The order of the members matters: data is declared before access, which is
// built on it, and parent comes last, so it is destroyed while the data access and the memory-card
// row still stand.
class MarkerShop : public ::testing::Test {
protected:
    void SetUp() override {
        flowtest::CardModes().clear();
        markers = GetFEMarkerManager();
        // No manager means no career yet, and creating the career brings the manager. Nothing here
        // destroys it, so later tests take the branch that finds it.
        if (markers == nullptr) {
            CreateFECareer();
            markers = GetFEMarkerManager();
        }
        markers->Clear();
    }
    void TearDown() override {
        markers->Clear();
        FEDialogConfig::SetPending(nullptr);
        EventSys::PumpGeneralQueue();
    }
    // Value 6005 is the player's cash and has to be set before the shop opens. OnActivate is
    // called by hand, since no screen is there to do it.
    M* Open(int cash) {
        data.values[6005] = cash;
        auto* shop = new M(&parent, 0);
        parent.PushChild(shop, 3);
        shop->OnActivate();
        return shop;
    }
    screentest::Values data;
    ScopedScreenDataAccess access{data};
    FEFlows::ScopedRow card{FEFlows::kMemcard, &MakeCard};
    FEMarkerManager* markers = nullptr;
    Parent parent;
};

TEST_F(MarkerShop, AdditionsArePricedAgainstTheWholeBasketAndCapped) {
    // The wanted counts follow from 5,000 for a repair marker, 10,000 for a total-repair marker
    // and the cap of 25. With 24 owned, the first of three presses makes 25 and the other two are
    // refused, although the cash would pay for them.
    struct Case {
        const char* what;
        int cash, ownedRepair;
        int row, presses;
        uint32_t wantRepair, wantTotal;
    } cases[] = {
        {"4,999 buys nothing", 4999, 0, 1, 3, 0, 0},
        {"5,000 buys one repair marker", 5000, 0, 1, 3, 1, 0},
        {"5,000 buys no total-repair marker", 5000, 0, 2, 3, 0, 0},
        {"owning 25 blocks more", 1000000, 25, 1, 3, 0, 0},
        {"owning 24 allows one", 1000000, 24, 1, 3, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The markers of the case before would count towards this one's cap.
        markers->Clear();
        for (int i = 0; i < c.ownedRepair; ++i)
            markers->AddMarker(M::kRepairType);
        M* shop = Open(c.cash);
        EXPECT_EQ(shop->GetSubState(), M::kRepairRow);
        shop->SetSubState(c.row);
        for (int i = 0; i < c.presses; ++i)
            shop->OnUp();
        EXPECT_EQ(shop->GetBuyRepair(), c.wantRepair);
        EXPECT_EQ(shop->GetBuyTotalRepair(), c.wantTotal);
        // No case has more than one marker in the basket, so the second press meets an empty row
        // and must not take the unsigned count below zero.
        shop->OnDown();
        shop->OnDown();
        EXPECT_EQ(shop->BasketCost(), 0u) << "down empties the basket and stops at 0";
        // The basket is empty again, so this leaves without a dialog. The pump then runs what is
        // still queued before the next shop opens.
        shop->OnBack();
        EventSys::PumpGeneralQueue();
    }
    // 15,000: one of each fits, a second repair marker does not.
    M* shop = Open(15000);
    // Traced: the repair marker costs 5,000, the total-repair marker brings the basket to 15,000,
    // and another repair marker would make 20,000. Priced alone it would fit, so only a check of
    // the whole basket refuses it.
    shop->OnUp();
    shop->OnRight(0);
    EXPECT_EQ(shop->GetSubState(), M::kTotalRow);
    shop->OnUp();
    shop->OnLeft(0);
    shop->OnUp();
    EXPECT_EQ(shop->GetBuyRepair(), 1u);
    EXPECT_EQ(shop->GetBuyTotalRepair(), 1u);
    EXPECT_EQ(shop->BasketCost(), 15000u);
}

TEST_F(MarkerShop, LeavingAsksOnlyWithABasketAndAPurchasePaysAndSaves) {
    M* shop = Open(30000);
    shop->OnBack();
    EXPECT_EQ(parent.results.size(), 1u) << "an empty basket leaves at once";
    EventSys::PumpGeneralQueue();

    markers->AddMarker(M::kRepairType);
    markers->AddMarker(M::kCarType);
    shop = Open(30000);
    EXPECT_EQ(shop->GetOwned(M::kCarType), 1);
    shop->OnUp();
    shop->OnUp();
    // Two repair markers and one total-repair marker come to 2 x 5,000 + 10,000 = 20,000, which
    // leaves 10,000 of the 30,000.
    shop->SetSubState(M::kTotalRow);
    shop->OnUp();
    shop->OnBack();
    EXPECT_EQ(shop->GetSubState(), M::kDiscard);
    shop->OnButtonSelected(FEDialogScreen::kNormalSet[0]);
    // The button only requests the way back, and the row is focused again once the transitions
    // have run.
    shop->ProcessTransitions();
    EXPECT_EQ(shop->GetSubState(), M::kTotalRow) << "the first button keeps the basket";
    shop->OnAccept();
    EXPECT_EQ(shop->GetSubState(), M::kPurchase);
    shop->OnButtonSelected(FEDialogScreen::kNormalSet[1]);
    EXPECT_EQ(data.values[6005], 10000) << "the cash drops by exactly the basket";
    // One owned before and two bought make three.
    EXPECT_EQ(markers->CountMarkersOfType(M::kRepairType), 3);
    EXPECT_EQ(markers->CountMarkersOfType(M::kTotalRepairType), 1);
    EXPECT_EQ(shop->BasketCost(), 0u);
    EXPECT_EQ(flowtest::CardModes(), std::vector<int>{18});
    EXPECT_EQ(shop->GetSubState(), M::kSaving);
    // Any result of the save ends the flow. The second entry in results is this shop's, the first
    // came from the shop left with an empty basket.
    shop->GetChild()->ExitWithResult(2, false);
    EXPECT_EQ(parent.results.size(), 2u) << "the flow leaves whatever the save's result";
}

} // namespace

namespace {

// The bar is 200 wide and starts at -100, so 25 percent gives a width of 50 and a marker at -100 +
// 50 = -50. Percentages outside 0 to 100 are held to the nearer end, and NaN counts as 0.
TEST(CareerOverview, TheBarAndItsMarkerFollowThePercentWithinTheBar) {
    using FECareerOverviewFigures::ProgressBar;
    const struct {
        float percent, width, marker;
    } cases[] = {{0, 0, -100},    {100, 200, 100}, {25, 50, -50},
                 {150, 200, 100}, {-5, 0, -100},   {NAN, 0, -100}};
    for (const auto& c : cases) {
        const auto bar = ProgressBar(c.percent, -100, 100, 200);
        EXPECT_FLOAT_EQ(bar.width, c.width) << c.percent;
        EXPECT_FLOAT_EQ(bar.markerX, c.marker) << c.percent;
    }
}

// The first four kings are capped at 4 and the last at 5, so 6 and 9 become 4 and 200 becomes 5.
// The closing message needs every count at its cap, and in the second set the 0 and the 1 withhold
// it.
TEST(CareerOverview, KingCountsAreCappedAndEveryKingBeatenAddsTheLastMessage) {
    using FECareerOverviewFigures::KingMessages;
    const uint8_t all[5] = {4, 4, 4, 4, 5};
    EXPECT_EQ(KingMessages(all),
              (std::vector<std::string>{"SPEED_DEFEATED_4", "DRIFT_DEFEATED_4", "GRIP_DEFEATED_4",
                                        "DRAG_DEFEATED_4", "SHOWDOWN_DEFEATED_5", "ALL_KINGS_DEFEAT"}));
    const uint8_t over[5] = {0, 6, 1, 9, 200};
    EXPECT_EQ(KingMessages(over),
              (std::vector<std::string>{"SPEED_DEFEATED_0", "DRIFT_DEFEATED_4", "GRIP_DEFEATED_1",
                                        "DRAG_DEFEATED_4", "SHOWDOWN_DEFEATED_5"}));
}

} // namespace
