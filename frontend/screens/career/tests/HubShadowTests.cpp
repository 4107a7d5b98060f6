// The hub's shadow fetch: the ranking entry each practice item reads and
// the shadow id in its metadata, the download and its cancel, the notices
// and their results, the memory-card children, and which results keep the
// loaded shadows.
#include "frontend/screens/career/FEHubShadow.h"

#include "frontend/screens/career/tests/HeldRanks.h"

#include "frontend/screens/common/FEShellServices.h"
#include "frontend/screens/common/tests/FlowTestDoubles.h"
#include "frontend/screens/tests/ScreenTestValues.h"

#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "online/play/stats/OnlineRankingRequests.h"

#include "game/events/EventSys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using S = FEHubShadowStateManager;

// The login state is a plain switch, so a test can go offline between two flows.
class LoggedIn final : public FEShellServices {
public:
    bool IsOnlineLoggedIn() override { return online; }
    bool online = true;
};

using flowtest::HeldRanks;

// Accepts each download and only notes its id. No outcome is reported from here: the tests call
// Finished or Failed on the flow themselves, which lets them look at the downloading state first.
class Transfers final : public GhostTransfers {
public:
    uint32_t CurrentRaceNumber() override { return 0; }
    bool StartUpload(LoadableGhostCar&) override { return false; }
    bool StartDownload(LoadableGhostCar&, uint32_t id) override {
        downloads.push_back(id);
        return true;
    }
    void Cancel(LoadableGhostCar&) override { ++cancels; }
    std::vector<uint32_t> downloads;
    int cancels = 0;
};

// Every row gets rank 1, so the rank cannot tell rows apart, only their owner and their place in
// the list can. strncpy fills the rest of the field with zeros but adds no terminator to a text
// that fills it, so the texts must stay shorter than the field.
RVarRankRow Row(uint64_t owner, const char* text) {
    RVarRankRow row{};
    row.rank = 1;
    row.SetOwnerId(owner);
    std::strncpy(row.text, text, sizeof row.text);
    return row;
}

// Each fake is declared before the scope that installs it, and parent after all of them.
// Destruction runs backwards, so the parent goes while the services are still installed.
class HubShadow : public ::testing::Test {
protected:
    void SetUp() override {
        flowtest::CardModes().clear();
        // The shadow records are one shared object. The fixture creates them only when there are
        // none and remembers that, so that TearDown destroys only what was created here.
        ownRecords = ShadowCarRecords::Get() == nullptr;
        if (ownRecords) ShadowCarRecords::Create();
        ShadowCarRecords::Get()->ClearShadows();
        // 0xABC is what the ranking keys below carry as "_ABC_". With 14021 at 0 the race day
        // counts as a built-in one.
        data.values[14001] = 0xABC;
        data.values[14021] = 0;
        data.values[12005] = -5; // the player's online id, widened with its sign
    }
    void TearDown() override {
        // Whatever is still queued runs while the records exist, so the pump comes before the
        // destruction.
        EventSys::PumpGeneralQueue();
        if (ownRecords) ShadowCarRecords::Destroy();
    }
    S* Open(int entry, int item) {
        auto* flow = new S(&parent, entry, item, 2);
        parent.PushChild(flow, 1);
        return flow;
    }
    // The fake download loads nothing, so a count above zero means that the entry the flow made
    // for the shadow is still there.
    bool ShadowsKept() const { return ShadowCarRecords::Get()->GetShadowCount() > 0; }

    screentest::Values data;
    ScopedScreenDataAccess access{data};
    LoggedIn login;
    FEShellServicesService::Scoped loginInstalled{login};
    HeldRanks ranks;
    OnlineRankingRequestsService::Scoped ranksInstalled{ranks};
    Transfers transfers;
    GhostTransfersService::Scoped transfersInstalled{transfers};
    FEFlows::ScopedRow card{FEFlows::kMemcard, &flowtest::MakeCard};
    flowtest::Parent parent;
    bool ownRecords = false;
};

TEST_F(HubShadow, EachItemReadsItsRankingEntrysShadowIdAndDownloadsIt) {
    // Sign extension makes this 0xFFFFFFFFFFFFFFFB. The row owned by uint32_t(-5) holds
    // 0x00000000FFFFFFFB instead and must not be taken for the player's.
    const uint64_t me = uint64_t(int64_t(-5));
    // The two rows with ids 42 and 7 show which one an item reads: the top item takes 42 from the
    // first row, the player's own item takes 7 from the second. "0x2A" is 42 as well, written in
    // hexadecimal.
    struct Case {
        const char* what;
        int item;
        std::vector<RVarRankRow> rows;
        uint32_t download; // 0: notice 1 instead
    } cases[] = {
        {"the top's decimal id", S::kTopOnline, {Row(9, "S: 42"), Row(me, "S: 7")}, 42},
        {"around the player: the first entry, hexadecimal", S::kAroundOnline, {Row(9, "S: 0x2A")}, 0x2A},
        {"the player's own row by owner id", S::kOwnOnline, {Row(9, "S: 42"), Row(me, "S: 7")}, 7},
        {"the player absent from the rows", S::kOwnOnline, {Row(9, "S: 42"), Row(uint32_t(-5), "S: 7")}, 0},
        {"no S", S::kTopOnline, {Row(9, "t: \"name\"")}, 0},
        {"an S of 0", S::kTopOnline, {Row(9, "S: 0")}, 0},
        {"no rows", S::kTopOnline, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The lists are compared whole, so each case has to start with them empty.
        parent.results.clear();
        transfers.downloads.clear();
        ranks.keys.clear();
        S* flow = Open(S::kEntryMenu, c.item);
        ASSERT_EQ(flow->GetSubState(), S::kRanking);
        ASSERT_EQ(ranks.keys.size(), 1u);
        const std::string& key = ranks.keys[0];
        // The key ends in the race day's id in hexadecimal and a 2, six characters in all. A
        // shorter key would make the subtraction wrap and substr throw.
        EXPECT_EQ(key.substr(key.size() - 6), "_ABC_2") << key;
        // The ranking request stays open until the test answers it here. For the case without rows
        // the count is 0 and the pointer must not be read.
        flow->GetRanker().OnAnswer(0, c.rows.data(), int(c.rows.size()));
        // A missing S, an id of 0, no rows and no row of the player all end in the same notice,
        // before any transfer is started.
        if (c.download == 0) {
            EXPECT_EQ(flow->GetSubState(), S::kNoShadowId);
            EXPECT_TRUE(transfers.downloads.empty());
            flow->OnBack();
            EXPECT_EQ(parent.results, std::vector<int>{S::kResultNone});
        } else {
            EXPECT_EQ(flow->GetSubState(), S::kDownloading);
            EXPECT_EQ(transfers.downloads, std::vector<uint32_t>{c.download});
            // Stands in for the transfer's report of success, which ends the flow at once with the
            // ready result.
            flow->Finished(0);
            EXPECT_EQ(parent.results, std::vector<int>{S::kResultReady});
            EXPECT_TRUE(ShadowsKept()) << "a ready shadow is kept";
        }
        EventSys::PumpGeneralQueue();
        // A ready flow leaves its shadow loaded, and the next case must not find it.
        ShadowCarRecords::Get()->ClearShadows();
    }
}

TEST_F(HubShadow, ARaceDayRanksByItsIdAndCancelsAndNoticesEndAsTheySay) {
    // A user-made race day's key: its id text and the event.
    data.values[14021] = 1;
    // With 14021 set the key is built another way, so the hexadecimal id must not appear in it.
    S* flow = Open(S::kEntryMenu, S::kTopOnline);
    ASSERT_EQ(ranks.keys.size(), 1u);
    EXPECT_EQ(ranks.keys[0].find("_ABC_"), std::string::npos) << ranks.keys[0];
    // Cancelling the ranking request leaves with 2.
    flow->OnBack();
    EXPECT_EQ(parent.results, std::vector<int>{S::kResultCancelled});
    EventSys::PumpGeneralQueue();
    // The flows below need the built-in race day's key again.
    data.values[14021] = 0;

    // Cancelling the download stops it and clears the shadows, result 2.
    const RVarRankRow top[1] = {Row(9, "S: 5")};
    flow = Open(S::kEntryMenu, S::kTopOnline);
    flow->GetRanker().OnAnswer(0, top, 1);
    ASSERT_EQ(flow->GetSubState(), S::kDownloading);
    flow->OnBack();
    // The count covers the whole test, so 1 also shows that cancelling the ranking request above
    // did not reach the transfers.
    EXPECT_EQ(transfers.cancels, 1);
    EXPECT_FALSE(ShadowsKept());
    EXPECT_EQ(parent.results.back(), S::kResultCancelled);
    EventSys::PumpGeneralQueue();

    // A lost connection during the download: notice 3, then result 1 and
    // the shadows cleared; a failed download: notice 0.
    flow = Open(S::kEntryMenu, S::kTopOnline);
    flow->GetRanker().OnAnswer(0, top, 1);
    // The loss is sent in through the parent and reaches the flow as the deepest child. Only the
    // answer to the notice ends the flow.
    parent.SendConnectionLostToDeepestChild();
    EXPECT_EQ(flow->GetSubState(), S::kConnectionLost);
    flow->OnButtonSelected(0);
    EXPECT_EQ(parent.results.back(), S::kResultNone);
    EXPECT_FALSE(ShadowsKept());
    EventSys::PumpGeneralQueue();
    flow = Open(S::kEntryMenu, S::kTopOnline);
    flow->GetRanker().OnAnswer(0, top, 1);
    // Unlike a lost connection, a failure is reported to the flow directly, and it gets its own
    // notice.
    flow->Failed(-1);
    EXPECT_EQ(flow->GetSubState(), S::kDownloadFailed);
    flow->OnBack();
    EXPECT_EQ(parent.results.back(), S::kResultNone);
    EventSys::PumpGeneralQueue();

    // Not logged in: an online item shows notice 2 and asks nothing.
    login.online = false;
    // Keys of the flows above are still listed, and the check below is that this flow adds none.
    ranks.keys.clear();
    flow = Open(S::kEntryMenu, S::kAroundOnline);
    EXPECT_EQ(flow->GetSubState(), S::kNotLoggedIn);
    EXPECT_TRUE(ranks.keys.empty());
    flow->OnBack();
    EXPECT_EQ(parent.results.back(), S::kResultNone);
}

TEST_F(HubShadow, ThePlayersOwnShadowComesFromTheMemoryCard) {
    // The entry decides the card's mode, 11 from the menu and 5 from the own-shadow button, and
    // also the state in which the flow waits. The card's result 1 means a shadow was loaded, while
    // 2 ends the flow with no shadow.
    struct Case {
        int entry, mode, subState, childResult, result;
    } cases[] = {
        {S::kEntryMenu, 11, S::kCardLoad, 1, S::kResultReady},
        {S::kEntryMenu, 11, S::kCardLoad, 2, S::kResultNone},
        {S::kEntryOwnShadowButton, 5, S::kCardOwn, 1, S::kResultReady},
    };
    for (const Case& c : cases) {
        flowtest::CardModes().clear();
        parent.results.clear();
        S* flow = Open(c.entry, S::kOwnShadow);
        EXPECT_EQ(flowtest::CardModes(), std::vector<int>{c.mode});
        EXPECT_EQ(flow->GetSubState(), c.subState);
        // The source is already set while the card's child is running, before its result is known.
        EXPECT_EQ(ShadowCarRecords::Get()->GetGhostSource(), 1);
        flow->GetChild()->ExitWithResult(c.childResult, false);
        EXPECT_EQ(parent.results, std::vector<int>{c.result}) << c.entry << " " << c.childResult;
        EventSys::PumpGeneralQueue();
    }
}

} // namespace
