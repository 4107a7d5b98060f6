// The king duel: the challenge screen's markers and race names by king
// kind on a loaded package, the background picture's wait and its release
// by whoever holds it last, the car selection and its way back, and the
// rewards variant ending with or without the all-kings movie.
#include "frontend/screens/career/FEShowdownKing.h"

#include "frontend/screens/career/FEHubMapCarSelect.h"
#include "frontend/screens/career/FEMapView.h"
#include "frontend/screens/common/tests/FlowTestDoubles.h"
#include "frontend/screens/tests/ScreenTestPackages.h"
#include "frontend/screens/tests/ScreenTestValues.h"

#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"

#include "core/Hash.h"
#include "game/events/EventSys.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace screentest;
using K = FEShowdownKingStateManager;

// Loads that finish only when the test says so.
class HeldLoads final : public FEMapTextureLoader {
public:
    // Keeps the callback and returns without calling it, so a flow that asked for a picture stays
    // waiting until FinishAll.
    void Load(uint32_t texture, Done done, void* argument) override {
        pending.push_back({texture, done, argument});
    }
    // Each release is noted in order and repeats are kept, which lets a test count how often one
    // texture was given back.
    void Release(uint32_t texture) override { released.push_back(texture); }
    // The list is moved out before the callbacks run. A callback that starts another load then
    // appends to the emptied list and not to the one being walked, and that new load waits for the
    // next call.
    void FinishAll() {
        auto loads = std::move(pending);
        pending.clear();
        for (auto& l : loads)
            l.done(l.argument);
    }
    struct Pending {
        uint32_t texture;
        Done done;
        void* argument;
    };
    std::vector<Pending> pending;
    std::vector<uint32_t> released;
};

// The creators are plain functions without access to the fixture, so they record into
// function-local statics. These outlive a single test, which is why SetUp clears them.
std::vector<int>& CarSelectHubs() {
    static std::vector<int> hubs;
    return hubs;
}
FEStateManager* MakeCarSelect(const FEFlowRequest& r) {
    CarSelectHubs().push_back(r.variant);
    return new flowtest::Child(r.parent);
}
std::vector<std::string>& Movies() {
    static std::vector<std::string> movies;
    return movies;
}
FEStateManager* MakeMovie(const FEFlowRequest& r) {
    // A null movie name is recorded as empty text, because a std::string must not be built from a
    // null pointer.
    Movies().push_back(r.movie != nullptr ? r.movie : "");
    return new flowtest::Child(r.parent);
}

// The king commands answered without a career: a king hub's picture is
// its key plus one; no reward car.
class KingValues final : public Values {
public:
    // With the default hub key 0xB1C976EF the picture comes out as 0xB1C976F0, so a test can work
    // out the expected texture from the key alone.
    bool ExecuteCommand(DLCommandObject* command) override {
        if (auto* king = dynamic_cast<DALHubCommands::GetKingHubData*>(command)) {
            king->mImage = king->mHubKey + 1;
            return true;
        }
        if (auto* reward = dynamic_cast<DALHubCommands::GetKingHubRewardData*>(command)) {
            reward->mProfileWords[0] = uint32_t(-1);
            return true;
        }
        return Values::ExecuteCommand(command);
    }
};

class ShowdownKing : public ::testing::Test {
protected:
    void SetUp() override {
        SetFEMapTextureLoader(&loads);
        CarSelectHubs().clear();
        Movies().clear();
    }
    // The loader is a member of the fixture, so the global pointer to it is cleared before the
    // member goes. The queue is pumped while the parent and the values still exist.
    void TearDown() override {
        SetFEMapTextureLoader(nullptr);
        EventSys::PumpGeneralQueue();
    }
    // Pushes the flow under the shared parent and returns a plain pointer to it. A test that opens
    // a second flow ends the first and pumps the queue before doing so.
    K* Open(int entry, uint32_t hub = 0xB1C976EFu) {
        auto* flow = new K(&parent, entry, hub);
        parent.PushChild(flow, 1);
        return flow;
    }
    HeldLoads loads;
    KingValues data;
    ScopedScreenDataAccess access{data};
    FEFlows::ScopedRow select{FEHubMapCarSelectStateManager::kFlowName, &MakeCarSelect};
    FEFlows::ScopedRow movies{FEFlows::kMovies, &MakeMovie};
    // Declared last and so destroyed first, while the loader, the values and the two flow rows are
    // still there.
    flowtest::Parent parent;
};

TEST_F(ShowdownKing, TheChallengeShowsTheMarkersAndRacesOfItsKingOnly) {
    const char* P = FEShowdownKing::kPackage;
    PackageBuilder package(P);
    package.Image(FEShowdownKing::kBackground)
        .Text(FEShowdownKing::kName)
        .Text(FEShowdownKing::kText)
        .Image(FEShowdownKing::kFirstShowdownMark, {"SHOW", "FADE"})
        .Image(FEShowdownKing::kSecondShowdownMark, {"SHOW", "FADE"})
        .Image(FEShowdownKing::kKingMark, {"SHOW"});
    // The names are padded to two digits, EVENT_01 to EVENT_15, and must match the names hashed
    // into the king's labels below.
    for (int n = 1; n <= 15; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "EVENT_%02d", n);
        package.Text(std::string(name));
    }
    fetest::ImageRecords records;
    records.images[P] = package.Build();
    FEPackageRecordsService::Scoped installed{records};
    // Each row gives the king's kind, the number of its first race text and the scripts expected
    // on the three markers. A marker without a script is expected to be left alone and still
    // report INIT.
    struct Case {
        int kind, firstEvent;
        const char* first;
        const char* second;
        const char* king;
        bool named;
    } cases[] = {
        {0, 1, "SHOW", "FADE", "", true},
        {1, 6, "FADE", "SHOW", "", true},
        {3, 11, "", "", "SHOW", true},
        {-1, 11, "", "", "", false}, // no king hub: no markers, no races
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Each case gets its own engine and package, so scripts and texts set for one king cannot
        // pass as the result of the next.
        cFEng::CreateFEng();
        cFEng::Get()->PushPackage(P, 0);
        cFEng::Get()->UpdateEngineNow();
        std::unique_ptr<FEShowdownKing> screen(
            new FEShowdownKing(ScreenConstructorData{P, cFEng::Get()->FindPackage(P), 0}));
        DALHubCommands::GetKingHubData king(0x1234);
        king.mKind = c.kind;
        king.mImage = 0xABCD;
        king.mLabels[0] = 0x11;
        king.mLabels[1] = 0x22;
        king.mRaceCount = 2;
        for (int i = 0; i < 2; ++i) {
            char name[32];
            // For kind 1 the two passes give EVENT_06 and EVENT_07, with the race names 0x100 and
            // 0x101.
            std::snprintf(name, sizeof name, "EVENT_%02d", c.firstEvent + i);
            king.mEventLabels[i] = StringHash(name);
            king.mRaceNames[i] = 0x100 + i;
        }
        ASSERT_EQ(FEShowdownKing::Get(), screen.get());
        screen->Show(king);
        auto find = [&](uint32_t hash) { return FEngFindObject(P, hash); };
        EXPECT_EQ(ScriptOf(find(FEShowdownKing::kFirstShowdownMark)), c.first[0] ? c.first : "INIT");
        EXPECT_EQ(ScriptOf(find(FEShowdownKing::kSecondShowdownMark)), c.second[0] ? c.second : "INIT");
        EXPECT_EQ(ScriptOf(find(FEShowdownKing::kKingMark)), c.king[0] ? c.king : "INIT");
        for (int i = 0; i < 2; ++i) {
            const auto* text = static_cast<const FEString*>(find(king.mEventLabels[i]));
            ASSERT_NE(text, nullptr);
            // For kind -1 the labels do name existing texts, yet their language hash must remain
            // 0xFFFFFFFF, which shows that Show left them alone.
            EXPECT_EQ(text->languageHash, c.named ? 0x100u + i : 0xFFFFFFFFu) << i;
        }
        // The king's name is set from the first label in all four cases, even when no races are
        // named.
        EXPECT_EQ(static_cast<const FEString*>(find(FEShowdownKing::kName))->languageHash, 0x11u);
        // The screen is destroyed before the engine whose package it was built on, and its
        // destruction also clears the pointer behind Get.
        screen.reset();
        EXPECT_EQ(FEShowdownKing::Get(), nullptr);
        cFEng::DestroyFEng();
    }
}

TEST_F(ShowdownKing, TheChallengeWaitsForItsPictureThenRacesOrGoesBack) {
    K* flow = Open(K::kEntryChallenge);
    ASSERT_EQ(loads.pending.size(), 1u);
    EXPECT_EQ(loads.pending[0].texture, 0xB1C976EFu + 1);
    EXPECT_EQ(flow->GetSubState(), K::kWaitingForPicture);
    // Both inputs are tried while the load is pending: neither may open the car selection or end
    // the flow.
    flow->OnAccept();
    flow->OnBack();
    EXPECT_TRUE(CarSelectHubs().empty());
    EXPECT_TRUE(parent.results.empty()) << "accept and back wait for the picture";
    loads.FinishAll();
    EXPECT_EQ(flow->GetSubState(), K::kChallenge);
    EXPECT_EQ(flow->GetPackageName(), std::string(FEShowdownKing::kPackage));

    // Backing out of the car selection returns to the challenge; a started
    // race ends the flow with 0.
    flow->OnAccept();
    EXPECT_EQ(CarSelectHubs(), std::vector<int>{int(0xB1C976EFu)});
    EXPECT_EQ(flow->GetSubState(), K::kCarSelect);
    // The test plays the part of the finished child: it deletes the child, clears the pointer to
    // it so that nothing refers to a deleted object, and then reports the result itself. Result 0
    // means backing out and leads to the challenge again, while 1 means a started race.
    delete flow->GetReturnTarget();
    flow->SetReturnTarget(nullptr);
    flow->OnChildFinished(0);
    EXPECT_EQ(flow->GetSubState(), K::kChallenge);
    EXPECT_TRUE(parent.results.empty());
    flow->OnAccept();
    delete flow->GetReturnTarget();
    flow->SetReturnTarget(nullptr);
    flow->OnChildFinished(1);
    EXPECT_EQ(parent.results, std::vector<int>{K::kResultRaceStarts});
    EventSys::PumpGeneralQueue();

    // A second flow on the same king takes the other way out, back from the challenge, and has to
    // wait for its own load first.
    flow = Open(K::kEntryChallenge);
    loads.FinishAll();
    flow->OnBack();
    EXPECT_EQ(parent.results.back(), K::kResultDone);
    EventSys::PumpGeneralQueue();
    // Both flows used the same texture, so the list must hold 0xB1C976F0 twice, one release for
    // each flow.
    EXPECT_EQ(loads.released, std::vector<uint32_t>(2, 0xB1C976EFu + 1))
        << "each flow's end releases the picture it held";
}

// The flow ends while its load is pending, so nothing may be released yet. The callback still runs
// later without the flow, and only then does 0x258D62FD appear in the list, once.
TEST_F(ShowdownKing, AFlowGoneWhileItsPictureLoadsLeavesTheReleaseToTheLoad) {
    K* flow = Open(K::kEntryChallenge, 0x258D62FCu);
    flow->ExitWithResult(1, false);
    EventSys::PumpGeneralQueue();
    EXPECT_TRUE(loads.released.empty());
    loads.FinishAll();
    EXPECT_EQ(loads.released, std::vector<uint32_t>{0x258D62FCu + 1});
}

TEST_F(ShowdownKing, RewardsEndWithTheAllKingsMovieOnlyWhenEveryKingIsBeaten) {
    for (int everyKing : {0, 1}) {
        SCOPED_TRACE(everyKing);
        // The parent and the movie list serve both passes, so what the first one recorded is
        // removed before the second.
        parent.results.clear();
        Movies().clear();
        data.values[6029] = everyKing;
        K* flow = Open(K::kEntryRewards);
        EXPECT_EQ(flow->GetSubState(), K::kRewards);
        // Unlike the challenge, this entry asks for no picture and is on its sub-state at once.
        EXPECT_TRUE(loads.pending.empty());
        flow->OnBack();
        EXPECT_TRUE(parent.results.empty()) << "back does nothing on the rewards";
        flow->OnAccept();
        if (everyKing == 1) {
            EXPECT_EQ(Movies(), std::vector<std::string>{K::kAllKingsMovie});
            EXPECT_EQ(flow->GetSubState(), K::kMovie);
            // The movie's own result is 0, yet the flow reports the all-kings result, so the
            // outcome does not come from the child.
            flow->OnChildFinished(0);
            EXPECT_EQ(parent.results, std::vector<int>{K::kResultAllKings});
        } else {
            EXPECT_TRUE(Movies().empty());
            EXPECT_EQ(parent.results, std::vector<int>{K::kResultDone});
        }
        EventSys::PumpGeneralQueue();
    }
}

} // namespace
