// The ghost upload after a race: what it decides on its own (booted into a
// race, offline, an online race, an abnormal end), the stored online value
// against the race's, the question, the upload's end, failure and loss of
// the connection, and the texts the posted statistics carry.
#include "frontend/screens/race/FEUploadShadow.h"

#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "attrib/writers/VaultWriter.h"
#include "gameplay/GHub.h"
#include "gameplay/GameplayClass.h"

#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/race/DALPostRace.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/screens/common/FEShellServices.h"
#include "frontend/screens/common/tests/FlowTestDoubles.h"
#include "frontend/screens/tests/ScreenTestValues.h"

#include "game/events/EventSys.h"
#include "game/main/StartupOptions.h"
#include "online/play/stats/OnlineRankingRequests.h"

#include "gameplay/GKelmorathAchievments.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using U = UploadShadowStateManager;

// The player's racer, its finish, its car's slot and blueprint.
class RaceValues final : public screentest::Values {
public:
    // Each dynamic_cast picks out one command type that the flow sends. Anything else falls
    // through to the plain values, so numbered options such as 3036 still answer from data.values.
    bool ExecuteCommand(DLCommandObject* command) override {
        if (auto* r = dynamic_cast<DL_PR_GetLocalRacerResult*>(command)) {
            // False here stands for a race without a racer of the player, and the command is left
            // unfilled.
            if (!racer) return false;
            r->mKey = 0x51;
            r->mHasResult = true;
            r->mFinishReason = finishReason;
            return true;
        }
        if (auto* a = dynamic_cast<DALVehicleCommands::GetActiveBlueprintNumber*>(command)) {
            a->mSlot = 2;
            return true;
        }
        // Only slot 2 succeeds, the slot that GetActiveBlueprintNumber hands out just above, so a
        // name comes back only if that slot is passed on. The copy is bounded by the command's own
        // buffer, so a long test name can't overrun it.
        if (auto* i = dynamic_cast<DALVehicleCommands::GetBlueprintOnlineInfo*>(command)) {
            std::snprintf(i->mDisplayName, sizeof i->mDisplayName, "%s", blueprint.c_str());
            return i->mSlot == 2;
        }
        return screentest::Values::ExecuteCommand(command);
    }
    bool racer = true;
    // Any other value stands for an abnormal end in these tests; the case table uses 0x2A.
    uint32_t finishReason = 0x6; // crossed the line
    std::string blueprint = "NIGHT RIDER";
};

class Shell final : public FEShellServices {
public:
    // This is the login answer that the tests switch. Ranking::IsLoggedIn stays true throughout,
    // so the "not logged in" case rests on this one alone.
    bool IsOnlineLoggedIn() override { return online; }
    // The current car (0x77) sits in mode slots 1 and 3 of the second bank.
    int32_t HubModeCar(int player, int selector, int slot) override {
        // The car is put in two slots on purpose, so that the record text shows which match wins.
        // Every other bank, slot or player gets -1, which matches neither test car.
        return player == 0 && selector == 1 && (slot == 1 || slot == 3) ? 0x77 : -1;
    }
    // The slot number is built into the name, so the text tells where it was read: slot 1 gives
    // 0xC0DE0001, slot 3 gives 0xC0DE0003.
    uint32_t HubModeCarName(int, int, int slot) override { return 0xC0DE0000u + uint32_t(slot); }
    bool online = true;
};

// The logged-in user 7: retrievals held until answered, updates kept.
class Ranking final : public OnlineRankingRequests {
public:
    bool IsLoggedIn() override { return true; }
    Zorv::User CurrentUser() override {
        Zorv::User me;
        me.id = 7;
        return me;
    }
    uint32_t GetStatsForOwners(RVarRetriever&, const Zorv::Owner*, int, const char* const* k, int count, int,
                               uint32_t, int*) override {
        // Copies the key names and replaces those of an earlier request. Nothing is answered from
        // here; a test does that through the flow's retriever, and clears the keys itself before
        // it checks for a new request.
        keys.assign(k, k + count);
        return 5;
    }
    uint32_t UpdateStats(const OnlineStats::OwnerStatUpdateSet* sets, int count, uint32_t, OnlineStats::UpdateDone,
                         void*, int*) override {
        // Flattens the sets into one list in posting order and copies key and text, so tests can
        // read them after the call. A null text is kept as "", since a std::string can't be built
        // from null.
        for (int s = 0; s < count; ++s)
            for (int u = 0; u < sets[s].count; ++u)
                posted.push_back({sets[s].updates[u].key, sets[s].updates[u].value,
                                  sets[s].updates[u].text != nullptr ? sets[s].updates[u].text : ""});
        return 9;
    }
    struct Posted {
        std::string key;
        float value;
        std::string text;
    };
    std::vector<std::string> keys;
    std::vector<Posted> posted;
};

class Transfers final : public GhostTransfers {
public:
    uint32_t CurrentRaceNumber() override { return 0; }
    bool StartUpload(LoadableGhostCar& ghost) override {
        // The ghost is remembered so that a test can end the transfer itself with OnTransferDone;
        // until then the flow stays in kUploading.
        uploading = &ghost;
        return accept;
    }
    bool StartDownload(LoadableGhostCar&, uint32_t) override { return false; }
    void Cancel(LoadableGhostCar&) override { ++cancels; }
    LoadableGhostCar* uploading = nullptr;
    bool accept = true;
    int cancels = 0;
};

class Conditions final : public ShadowRaceConditions {
public:
    bool IsRecordingAllowed() override { return true; }
    bool IsPracticeRace() override { return false; }
};

class UploadShadow : public ::testing::Test {
protected:
    // The records have to exist with a best run kept before a flow opens. Of the values, 18002 and
    // 14004 come back as the first and second posted statistic (1500 and 9000), and 6002 names the
    // car 0x77 that Shell finds in its slots.
    void SetUp() override {
        ShadowCarRecords& records = ShadowCarRecords::Create();
        records.Prepare();
        records.KeepBest(5);
        data.values = {{3025, 1}, {3036, 0}, {3045, 1}, {18002, 1500}, {14004, 9000}, {6002, 0x77}};
    }
    void TearDown() override {
        EventSys::PumpGeneralQueue();
        ShadowCarRecords::Destroy();
        // The boot flag is global and would otherwise carry over into the next test.
        TheBootToRace.active = false;
    }
    // Results and posts are cleared before the push, because a flow can decide and end inside
    // PushChild. The retrieved keys are left alone, so callers clear those themselves.
    U* Open() {
        parent.results.clear();
        ranking.posted.clear();
        auto* flow = new U(&parent);
        parent.PushChild(flow, 1);
        return flow;
    }
    // The retrieval answered with the player's stored value for the key.
    void Answer(U* flow, float stored) {
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_EQ(ranking.keys.size(), 1u);
        // The entry carries id 7, the same as Ranking::CurrentUser. Its key points into
        // ranking.keys, which must stay unchanged during the call.
        const RVarAnswerEntry entry{7, ranking.keys[0].c_str(), stored, ""};
        const_cast<RVarRetriever*>(flow->GetRetriever())->OnAnswer(0, &entry, 1);
    }
    std::vector<int> Results() const { return parent.results; }

    // The order matters: members are destroyed in reverse, so the parent goes first while the
    // services are still installed, and each Scoped goes before the object it refers to.
    RaceValues data;
    ScopedScreenDataAccess access{data};
    Shell shell;
    FEShellServicesService::Scoped shellInstalled{shell};
    Ranking ranking;
    OnlineRankingRequestsService::Scoped rankingInstalled{ranking};
    Transfers transfers;
    GhostTransfersService::Scoped transfersInstalled{transfers};
    Conditions conditions;
    ShadowRaceConditionsService::Scoped conditionsInstalled{conditions};
    flowtest::Parent parent;
};

// Each of these cases is settled within Open, so the result is read straight after it with no
// answer or button in between.
TEST_F(UploadShadow, WhatTheFlowDecidesOnItsOwn) {
    struct Case {
        const char* what;
        bool boot, online, onlineRace, racer;
        uint32_t finishReason;
        int result;
        size_t posted;
    } cases[] = {
        {"booted straight into the race", true, true, false, true, 0x6, U::kResultNotPossible, 0},
        {"not logged in", false, false, false, true, 0x6, U::kResultNotPossible, 0},
        {"an online race posts without asking", false, true, true, true, 0x6, U::kResultDone, 2},
        {"an abnormal end posts nothing", false, true, false, true, 0x2A, U::kResultDone, 0},
        {"no racer of the player", false, true, false, false, 0x6, U::kResultDone, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TheBootToRace.active = c.boot;
        shell.online = c.online;
        data.values[3036] = c.onlineRace ? 1 : 0;
        data.racer = c.racer;
        data.finishReason = c.finishReason;
        ranking.keys.clear();
        Open();
        EXPECT_EQ(Results(), std::vector<int>{c.result});
        EXPECT_EQ(ranking.posted.size(), c.posted);
        EXPECT_TRUE(ranking.keys.empty()) << "nothing retrieved";
        TheBootToRace.active = false;
        EventSys::PumpGeneralQueue();
    }
}

TEST_F(UploadShadow, AStoredValueAboveTheRacesPostsWithoutAskingAndOneNotAboveAsks) {
    // The race's value is 1500. 1501 is above it and posts at once; 1500 is the boundary, where an
    // equal value still asks; 12 is far below and asks too.
    for (float stored : {1501.0f, 1500.0f, 12.0f}) {
        SCOPED_TRACE(stored);
        ranking.keys.clear();
        U* flow = Open();
        ASSERT_EQ(flow->GetSubState(), U::kRetrieving);
        EXPECT_EQ(ranking.keys, std::vector<std::string>{ranking.keys[0]});
        Answer(flow, stored);
        if (stored > 1500.0f) {
            EXPECT_EQ(Results(), std::vector<int>{U::kResultDone});
            ASSERT_EQ(ranking.posted.size(), 2u);
            EXPECT_FLOAT_EQ(ranking.posted[0].value, 1500.0f);
            EXPECT_FLOAT_EQ(ranking.posted[1].value, 9000.0f);
        } else {
            EXPECT_EQ(flow->GetSubState(), U::kAsk);
            EXPECT_TRUE(Results().empty());
            EXPECT_TRUE(ranking.posted.empty());
        }
        EventSys::PumpGeneralQueue();
    }
    // A failed retrieval ends with 1 and posts nothing.
    ranking.keys.clear();
    U* flow = Open();
    // Called directly because Answer reports success with one entry; here the code is negative and
    // there are no entries.
    const_cast<RVarRetriever*>(flow->GetRetriever())->OnAnswer(-3, nullptr, 0);
    EXPECT_EQ(Results(), std::vector<int>{U::kResultDeclined});
    EXPECT_TRUE(ranking.posted.empty());
}

TEST_F(UploadShadow, TheQuestionsAnswersAndTheUploadsEnds) {
    const uint32_t no = FEDialogScreen::kNormalSet[0], yes = FEDialogScreen::kNormalSet[1];
    // A stored 0 is below the race's 1500, so each call gives a fresh flow waiting at the
    // question.
    auto ask = [&]() {
        ranking.keys.clear();
        U* flow = Open();
        Answer(flow, 0.0f);
        return flow;
    };
    // Declined: posted without a ghost id, result 1.
    U* flow = ask();
    flow->OnButtonSelected(no);
    EXPECT_EQ(Results(), std::vector<int>{U::kResultDeclined});
    ASSERT_EQ(ranking.posted.size(), 2u);
    // The eight characters run into the next line's "c", which proves that the id is exactly 0x0
    // and that the car's line follows it.
    EXPECT_EQ(ranking.posted[0].text.substr(0, 8), "S:\t0x0\nc");
    EventSys::PumpGeneralQueue();

    // Uploaded: posted with the id, the achievement checks told, then the
    // notice's button ends with 2.
    struct Uploads final : OnlineAchievements {
        void ShadowUploaded() override { ++told; }
        int told = 0;
    } achievements;
    OnlineAchievementsService::Scoped achievementsInstalled{achievements};
    flow = ask();
    flow->OnButtonSelected(yes);
    EXPECT_EQ(flow->GetSubState(), U::kUploading);
    ASSERT_NE(transfers.uploading, nullptr);
    EXPECT_EQ(achievements.told, 0);
    // The id given here must reappear in the posted text below. Before this call nothing has been
    // told to the achievements, so starting an upload isn't enough.
    transfers.uploading->OnTransferDone(true, 0x1234);
    EXPECT_EQ(flow->GetSubState(), U::kUploaded);
    EXPECT_EQ(achievements.told, 1);
    ASSERT_EQ(ranking.posted.size(), 2u);
    EXPECT_EQ(ranking.posted[0].text.substr(0, 11), "S:\t0x1234\nc");
    flow->OnAccept(); // no button focused: the notice's one button
    EXPECT_EQ(Results(), std::vector<int>{U::kResultDone});
    EventSys::PumpGeneralQueue();

    // A failed upload: its notice, nothing posted, result 3.
    flow = ask();
    flow->OnButtonSelected(yes);
    transfers.uploading->OnTransferDone(false, -1);
    EXPECT_EQ(flow->GetSubState(), U::kUploadFailed);
    // Open emptied the list, so this shows that neither the question nor the failure posted
    // anything.
    EXPECT_TRUE(ranking.posted.empty());
    flow->OnBack();
    EXPECT_EQ(Results(), std::vector<int>{U::kResultNotPossible});
    EventSys::PumpGeneralQueue();

    // The connection lost while asking, and while uploading: its notice,
    // then 3.
    flow = ask();
    flow->OnConnectionLost();
    EXPECT_EQ(flow->GetSubState(), U::kConnectionLostNotice);
    flow->OnButtonSelected(0);
    EXPECT_EQ(Results(), std::vector<int>{U::kResultNotPossible});
    EventSys::PumpGeneralQueue();
    flow = ask();
    flow->OnButtonSelected(yes);
    flow->OnConnectionLost();
    EXPECT_EQ(flow->GetSubState(), U::kConnectionLostNotice);
    EventSys::PumpGeneralQueue();

    // Cancelled while uploading: the upload is cancelled, result 1.
    flow = ask();
    flow->OnButtonSelected(yes);
    // The counter runs on through the whole test, so only the difference across the button press
    // counts.
    const int cancels = transfers.cancels;
    // The same 0 closed the connection notice earlier; in kUploading it cancels the transfer
    // instead.
    flow->OnButtonSelected(0);
    EXPECT_EQ(transfers.cancels, cancels + 1);
    EXPECT_EQ(Results(), std::vector<int>{U::kResultDeclined});
}

TEST_F(UploadShadow, TheRaceRecordTextByteForByte) {
    // The car is in slots 1 and 3: the last match's stored value.
    EXPECT_EQ(U::RaceRecordText(0xBEEF), "S:\t0xBEEF\nc:\t0xC0DE0003\nt:\t\"NIGHT RIDER\"\n");
    // A car in no slot and no blueprint name: the ghost id alone.
    data.values[6002] = 0x12;
    // With no matching slot the "c" line is left out, and with an empty name the "t" line, rather
    // than being written empty.
    data.blueprint.clear();
    EXPECT_EQ(U::RaceRecordText(0), "S:\t0x0\n");
    // A long blueprint name is cut at 32 characters; the text stays within
    // 127.
    data.values[6002] = 0x77;
    data.blueprint = std::string(60, 'N');
    // The widest id, with all eight hex digits, makes the longest text here: 14 characters for the
    // id line, 14 for the car and 38 for the quoted name, 66 in all.
    const std::string text = U::RaceRecordText(0xFFFFFFFFu);
    EXPECT_NE(text.find("\"" + std::string(32, 'N') + "\"\n"), std::string::npos);
    EXPECT_LE(text.size(), U::kTextMax);
    EXPECT_EQ(U::HubRecordText(nullptr), "");
}

// A hub of the gameplay data: one line per race, its event's best record
// (0 for a race not yet run), listed races before the hub's own events.
TEST(UploadShadowHub, TheHubTextListsEachRacesBestRecordByteForByte) {
    // Builds a small vault in memory: a hub with two listed races and one event of its own, each
    // with an event id text.
    constexpr uint32_t C = kGameplayClassKey, kHub = 0x6A000001u;
    const uint32_t races[] = {0x6A000011u, 0x6A000012u}, events[] = {0x6A000013u};
    const char* const ids[] = {"sf.1.1", "sf.1.2", "sf.1.3"};
    Attrib::VaultWriter w("uploadhub");
    w.AddClass(C, 0);
    w.Define(C, GHub::kRaceList, Attrib::StringToKey("GCollectionKey"), 4, true);
    w.Define(C, GHub::kEvents, Attrib::StringToKey("GCollectionKey"), 4, true);
    w.Define(C, GHub::kEventIDAttribute, Attrib::StringToKey("QZ::Reflection::Text"), 4);
    w.AddCollection(C, kHub);
    w.SetArray(C, kHub, GHub::kRaceList, 4, 2, races);
    w.SetArray(C, kHub, GHub::kEvents, 4, 1, events);
    const uint32_t all[] = {races[0], races[1], events[0]};
    for (int i = 0; i < 3; ++i) {
        w.AddCollection(C, all[i]);
        w.SetText(C, all[i], GHub::kEventIDAttribute, ids[i]);
    }
    // The hub is looked up by key, so the vault has to be loaded before the GHub is made.
    const Attrib::Test::LoadedVault vault("uploadhub", w.Build());
    ASSERT_NE(vault.Get(), nullptr);
    GHub hub(kHub);
    ASSERT_EQ(hub.GetRaceCount(true), 3u);
    EXPECT_EQ(UploadShadowStateManager::HubRecordText(&hub), "e0:\t0x0\ne1:\t0x0\ne2:\t0x0\n");
    // Results are recorded under the key of the event id text, not the race's collection key. The
    // second argument is what the text shows in hex; the third doesn't appear. "sf.1.2" gets no
    // result, so e1 stays 0x0 between its neighbours.
    hub.RecordEventResult(Attrib::StringToKey("sf.1.1"), 0x1F4, 2);
    hub.RecordEventResult(Attrib::StringToKey("sf.1.3"), 7, 1);
    EXPECT_EQ(UploadShadowStateManager::HubRecordText(&hub), "e0:\t0x1F4\ne1:\t0x0\ne2:\t0x7\n");
}

} // namespace
