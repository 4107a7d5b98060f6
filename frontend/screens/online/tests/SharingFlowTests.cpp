// The sharing flows: what each shows by sub-state (the filled texts and the
// error text by result code included), and the blueprint sender's steps: a
// blueprint not marked shareable, a lost login, the share handed over with
// its fields, the share number of the shared copy and its statistic.
#include "frontend/screens/common/tests/FlowTestDoubles.h"
#include "frontend/screens/common/tests/PlayerCarFixture.h"
#include "frontend/screens/common/tests/TestLanguageStrings.h"
#include "frontend/screens/online/FEOnlineSharing.h"

#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/screens/common/FEBlueprintSummary.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/tests/ScreenTestValues.h"
#include "game/events/EventSys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Stands in for the online service so that no test needs a connection. Actions are written to
// calls as text in the order they happen, which lets a test compare a whole sequence at once;
// questions are answered from the public fields, which a test sets before it drives a flow.
class FakeSharing final : public OnlineSharing {
public:
    bool IsLoggedIn() override { return loggedIn; }
    // Kept apart from calls, so a check on calls does not see a blueprint being sent; tests look
    // at the size and content of this list instead.
    void ShareBlueprint(const BlueprintShareFields& fields) override { shared.push_back(fields); }
    void Download(int index) override { calls.push_back("download " + std::to_string(index)); }
    void Remove(int index) override { calls.push_back("remove " + std::to_string(index)); }
    // The index is ignored, so one value set by the test answers for any share.
    int ItemType(int) override { return type; }
    void ShowRaceDayDetails(int index) override { calls.push_back("details " + std::to_string(index)); }
    // Nothing is reported back to the flow. It stays waiting until the test calls
    // OnStatisticRetrieved or OnStatisticFailed, or moves the sub-state itself.
    void RequestStatistic(int stat, FESharingFlow*) override {
        calls.push_back("request " + std::to_string(stat));
    }
    // Answers with the last used number whatever statistic is asked for, so a value of 4 makes the
    // next share number 5.
    float StatisticValue(int) override { return value; }
    void RaiseStatistic(int stat, int step, int mode) override {
        calls.push_back("raise " + std::to_string(stat) + " " + std::to_string(step) + " " +
                        std::to_string(mode));
    }
    void LogTelemetry(const char* category, int event) override {
        calls.push_back(std::string("telemetry ") + category + " " + std::to_string(event));
    }
    bool HasShareClient() override { return client; }
    void Listen(FESharingFlow* flow) override { listener = flow; }
    // Several flows can be pushed in one test. The comparison keeps an older flow that goes away
    // from detaching a newer one that has since registered.
    void Forget(FESharingFlow* flow) override {
        if (listener == flow) listener = nullptr;
    }
    // A key of 0 stands for a download without a car: the call returns false and leaves the
    // outputs as they were.
    bool DownloadedBlueprint(FEBlueprint& out, uint32_t& carKey, char* creator, size_t size) override {
        if (downloadedKey == 0) return false;
        out = downloaded;
        carKey = downloadedKey;
        std::snprintf(creator, size, "%s", "Bo");
        return true;
    }
    void CountSharedDownload(int kind) override { calls.push_back("count " + std::to_string(kind)); }
    // With raceDayValid off the outputs stay untouched. Otherwise the record's own GUID doubles as
    // the share's id.
    bool SharedRaceDay(int, Gameplay::GHubRecord& out, char* id, size_t size) override {
        if (!raceDayValid) return false;
        out = raceDay;
        std::snprintf(id, size, "%s", raceDay.GetGUID());
        return true;
    }
    bool DownloadedRaceDay(Gameplay::GHubRecord& out) override {
        out = raceDay;
        // The name differs on purpose from the one in SharedRaceDay, so a test can tell which of
        // the two the flow kept.
        out.SetRaceName("downloaded name");
        return true;
    }
    void RecordInInventory(const Gameplay::GHubRecord& r) override {
        calls.push_back(std::string("inventory ") + r.GetRaceName());
    }
    void MoveRaceDayEvent(int step) override { calls.push_back("move " + std::to_string(step)); }
    const char* PersonaName() override { return persona; }
    void ShareRaceDay(const Gameplay::GHubRecord& r, const uint32_t* to) override {
        // Only the first recipient word is written, so a sender made with 7 and 8 gives a text
        // ending in 7.
        calls.push_back(std::string("share ") + r.GetRaceName() + " " + std::to_string(to[0]));
    }

    bool loggedIn = true;
    bool client = true;
    bool raceDayValid = true;
    const char* persona = "Racer";
    Gameplay::GHubRecord raceDay;
    FESharingFlow* listener = nullptr;
    FEBlueprint downloaded;
    uint32_t downloadedKey = 0;
    int type = 0;
    float value = 0.0f;
    std::vector<BlueprintShareFields> shared;
    std::vector<std::string> calls;
};

using flowtest::Narrow;

// The dialog the flow shows in its sub-state: message and button count
// ("-" when it shows none).
std::string Shown(FESharingFlow& flow) {
    // Drops a dialog left by an earlier step, so the answer "-" really means that this ShowState
    // call made none.
    FEDialogConfig::SetPending(nullptr);
    flow.ShowState();
    return flowtest::TakePendingDialog();
}

// Gives each test one customizable car, the UI engine, and a fake service installed for the life
// of the fixture. The flows under test all hang from one parent, which is created by the first
// Push.
class SharingFlows : public ::testing::Test {
protected:
    void SetUp() override {
        EventSys::InitQueues();
        car = cartest::MakeCustomizableCar(0x00C0FFEE);
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs with a handle
        // of 0.
        ASSERT_NE(car, 0u);
        cFEng::CreateFEng();
    }
    void TearDown() override {
        FEDialogConfig::SetPending(nullptr);
        // Reset by hand because member destructors run only after TearDown, when the engine is
        // already destroyed. Here the parent goes while both the engine and the fake service still
        // exist.
        parent.reset();
        cFEng::DestroyFEng();
        EventSys::PumpGeneralQueue();
        EventSys::InitQueues();
    }
    // Hands back the same pointer with its concrete type, so a test can push a flow and then call
    // the methods special to it.
    template <class Flow> Flow* Push(Flow* flow) {
        if (parent == nullptr) parent = std::make_unique<flowtest::Parent>();
        parent->PushChild(flow, 0);
        return flow;
    }
    FEPlayerCarEntry* Car(uint32_t handle) { return GetPlayerCarDB()->FindCarByHandle(int32_t(handle)); }

    FakeSharing sharing;
    // Declared after sharing, so it is built later and destroyed earlier than the fake it refers
    // to.
    OnlineSharingService::Scoped sharingInstalled{sharing};
    std::unique_ptr<flowtest::Parent> parent;
    uint32_t car = 0;
};

TEST_F(SharingFlows, EachFlowShowsItsSubStatesDialog) {
    // The key is read through the same kind of table lookup instead of being written out, and must
    // not be 0 or the entry for "code three" below would stand under no usable key.
    const uint32_t errorText = uint32_t(FEScreenInt(4015, 3, 0)); // result code 3's text
    ASSERT_NE(errorText, 0u);
    // Each language key gets its own short text, so a flow that picks the wrong key fails with
    // readable words. The {0:s} marks where the flow's argument must appear.
    flowtest::Strings strings(
        {{0x9929604Bu, "READY"},
         {0xC51D85B7u, "SENDING"},
         {0x6F26F96Eu, "COPY?"},
         {0x3004C458u, "SENT"},
         {0x206DBFEBu, "FAILED: {0:s}"},
         {errorText, "code three"},
         {0x54AEF5FDu, "NO DOWNLOAD: {0:s}"},
         {0x59DFE5F2u, "SEND {0:s}?"},
         {0xA3177965u,
          "{0:s}{0:s}{0:s}{0:s}{0:s}{0:s}{0:s}{0:s}{0:s}{0:s}{0:s}{0:s}{0:s}{0:s}{0:s}{0:s}{0:s}{0:s}"},
         {0x74C33D38u, "BLUEPRINT?"},
         {0x02075907u, "RACE DAY?"},
         {0x881F8EFAu, "ITEM?"}});
    auto* sender = Push(new FEOnlineShareBlueprintStateManager(nullptr, 7, 8, car, 0));
    auto* download = Push(new FEDownloadBlueprintStateManager(nullptr, 2, 0));
    auto* raceDay = Push(new FEOnlineShareRaceDayStateManager(nullptr, 7, 8, 1));
    auto* raceDownload = Push(new FEOnlineDownloadRaceDayStateManager(nullptr, 3, 1));
    // The first 31 characters are "Sunday Sprint Sunday Sprint Sun": two repeats of 14 make 28,
    // and "Sun" makes 31. The race-day case below expects exactly this text.
    raceDay->SetShareName("Sunday Sprint Sunday Sprint Sunday Sprint Sunday"); // cut to 31 characters
    // One row gives the flow, the three inputs that decide its dialog, and the expected text with
    // its button count. The type matters to the race-day downloader's sub-state 26, where 13, 14
    // and another value give three different questions.
    struct Case {
        FESharingFlow* flow;
        int subState, result, type;
        std::string shown;
    } cases[] = {
        {sender, 0, 0, 0, "READY /1"},
        {sender, 5, 0, 0, "SENDING /0"},
        {sender, 6, 0, 0, "COPY? /2"},
        {sender, 12, 0, 0, "SENT /1"}, // the chosen car itself went
        {sender, 13, 3, 0, "FAILED: code three /1"},
        {sender, 9, 0, 0, "-"}, // no dialog of its own
        {download, 8, 3, 0, "NO DOWNLOAD: code three /1"},
        {raceDay, 8, 0, 0, "SEND Sunday Sprint Sunday Sprint Sun? /2"},
        {raceDownload, 26, 0, 13, "BLUEPRINT? /2"},
        {raceDownload, 26, 0, 14, "RACE DAY? /2"},
        {raceDownload, 26, 0, 5, "ITEM? /2"},
    };
    // The rows reuse four flows, so all three inputs are set again each time and nothing carries
    // over. The sub-state comes last because setting it can already make a flow act.
    for (const Case& c : cases) {
        sharing.type = c.type;
        c.flow->SetResultCode(c.result);
        c.flow->SetSubState(c.subState);
        EXPECT_EQ(Shown(*c.flow), c.shown) << c.subState;
    }
    // A filled text stays within its 512 bytes.
    raceDay->SetSubState(9);
    FEDialogConfig::SetPending(nullptr);
    raceDay->ShowState();
    ASSERT_NE(FEDialogConfig::Pending(), nullptr);
    // 512 bytes less the terminator. With a name of 31 characters, 16 repeats give only 496, while
    // 17 give 527, so the template has to repeat its argument at least 17 times to reach the
    // limit.
    EXPECT_EQ(Narrow(FEDialogConfig::Pending()->body).size(), 511u);
}

TEST_F(SharingFlows, BlueprintNotMarkedShareableAsksToMakeACopyAndSendsNothing) {
    flowtest::Strings strings({{0x6F26F96Eu, "COPY?"}});
    auto* sender = Push(new FEOnlineShareBlueprintStateManager(nullptr, 7, 8, car, 0));
    FEDialogConfig::SetPending(nullptr);
    // Sub-state 3 is a check that moves on at once: the fixture's car lacks kCarFlagShared, so the
    // flow lands in 6. The pending dialog was cleared just before, so the one read below comes
    // from this step.
    sender->SetSubState(3);
    EXPECT_EQ(sender->GetSubState(), 6);
    ASSERT_NE(FEDialogConfig::Pending(), nullptr);
    EXPECT_EQ(Narrow(FEDialogConfig::Pending()->body), "COPY?");
    EXPECT_TRUE(sharing.shared.empty());
}

TEST_F(SharingFlows, AShareableBlueprintGoesWithItsFieldsAndALostLoginShowsTheError) {
    // The flag is what separates this test from the one before: with it, sub-state 3 goes on to 5
    // and sends.
    Car(car)->mFlags |= kCarFlagShared;
    // Slot 1 is used rather than 0, so a sender that ignored its slot argument would be caught.
    FEBlueprint& stored = Car(car)->GetCustomization()->mBlueprints[1];
    stored.mCreatorId = 4242;
    std::strcpy(stored.mName, "Creator Name That Runs Past Its Thirty-One");
    auto* sender = Push(new FEOnlineShareBlueprintStateManager(nullptr, 7, 8, car, 1));
    sender->SetSubState(3);
    EXPECT_EQ(sender->GetSubState(), 5);
    ASSERT_EQ(sharing.shared.size(), 1u);
    const BlueprintShareFields& sent = sharing.shared[0];
    EXPECT_EQ(sent.car, car);
    EXPECT_EQ(sent.slot, 1);
    EXPECT_EQ(sent.shareKind, 13);
    EXPECT_EQ(sent.shareCategory, 12);
    // The pair 7 and 8 given to the constructor has to arrive in the same order.
    EXPECT_EQ(sent.recipient[0], 7u);
    EXPECT_EQ(sent.recipient[1], 8u);
    EXPECT_EQ(sent.ownerId, 4242);
    // The stored name has 42 characters and the field keeps 31, which leaves "Creator Name That
    // Runs Past Its".
    EXPECT_EQ(std::string(sent.ownerName),
              std::string("Creator Name That Runs Past Its Thirty-One").substr(0, 31));
    EXPECT_EQ(std::strlen(sent.key), 20u) << "the blueprint's GUID";

    sharing.loggedIn = false;
    // A second flow on the same flagged car, so the lost login is the only thing that differs from
    // the successful send.
    auto* offline = Push(new FEOnlineShareBlueprintStateManager(nullptr, 7, 8, car, 1));
    // Starts from 9 so that the 0 read afterwards proves that the flow reset the code, and is not
    // just the initial value.
    offline->SetResultCode(9);
    offline->SetSubState(3);
    EXPECT_EQ(offline->GetResultCode(), 0);
    EXPECT_EQ(sharing.shared.size(), 1u) << "nothing more is sent";
}

TEST_F(SharingFlows, TheSharedCopyCarriesTheNextShareNumberAndRaisesTheStatistic) {
    flowtest::Strings strings({{0x50230BFBu, "SENT AS {0:s}"}});
    FEFlows::ScopedRow card(FEFlows::kMemcard, &flowtest::MakeCard);
    // The list of card modes outlives a single test, so it is emptied before its exact content is
    // compared.
    flowtest::CardModes().clear();
    auto* sender = Push(new FEOnlineShareBlueprintStateManager(nullptr, 7, 8, car, 0));
    // The last number used is 4, so the copy must carry 5.
    sharing.value = 4.0f;
    // Sub-state 7 asks for the statistic and then waits in 14, because the next number is unknown
    // until the answer is there.
    sender->SetSubState(7);
    EXPECT_EQ(sender->GetSubState(), 14) << "waiting for the statistic";
    // Set by hand in place of the answer. The flow makes the copy, numbers it, raises the
    // statistic, opens the card flow and ends in 9, all within this call.
    sender->SetSubState(8);
    const uint32_t copy = sender->CarToShare();
    // CarToShare names a new car once the copy exists, so the player's own car is not the one that
    // gets the share number.
    ASSERT_NE(copy, car);
    EXPECT_EQ(Car(copy)->GetCustomization()->mBlueprints[0].mShareNumber, 5);
    // The order counts: the value is requested before it is raised, and it is raised by one, once.
    EXPECT_EQ(sharing.calls, (std::vector<std::string>{"request 82", "raise 82 1 3"}));
    EXPECT_EQ(flowtest::CardModes(), std::vector<int>{18});
    EXPECT_EQ(sender->GetSubState(), 9);

    sender->SetSubState(11);
    EXPECT_EQ(sharing.calls.back(), "telemetry BLUE 35");
    // The expected name is read from the copy itself, so the test does not depend on how copies
    // are named.
    DALVehicleCommands::GetBlueprintInfo info{int32_t(copy)};
    ASSERT_TRUE(info.Execute());
    sender->SetSubState(12);
    // Because a copy went, the text with a name is shown. The dialog test above expects the plain
    // "SENT" in the same sub-state when the chosen car itself went.
    EXPECT_EQ(Shown(*sender), "SENT AS " + std::string(info.mRows[0].mName) + " /1");
}

TEST_F(SharingFlows, RaceDayDownloaderShowsDownloadsAndRemovesOnActivation) {
    auto* flow = Push(new FEOnlineDownloadRaceDayStateManager(nullptr, 3, 1));
    // What activation does depends on the sub-state: 0 shows the details and moves to 2, 10
    // downloads and 17 removes.
    flow->SetSubState(0);
    flow->OnActivate();
    EXPECT_EQ(flow->GetSubState(), 2);
    flow->SetSubState(10);
    flow->OnActivate();
    flow->SetSubState(17);
    flow->OnActivate();
    // Sub-state 4 has no such action. The exact list below would show a fourth entry if it did.
    flow->SetSubState(4);
    flow->OnActivate();
    EXPECT_EQ(sharing.calls, (std::vector<std::string>{"details 3", "download 3", "remove 3"}));
}

// Cars marked as shared copies beside the fixture's car.
void AddSharedCars(int count) {
    for (int i = 0; i < count; ++i) {
        FEPlayerCarEntry* c = GetPlayerCarDB()->CreateCustomizableCar(0);
        // An ASSERT in a helper only leaves the helper, and the calling test runs on. That is why
        // the sender's test below counts the shared cars again.
        ASSERT_NE(c, nullptr);
        c->mFlags |= kCarFlagShared;
    }
}

TEST_F(SharingFlows, TheSendersQuestionMakesACopyOnlyBelowTenSharedCars) {
    // Button 1 agrees to a copy and button 0 declines. Nine shared cars still leave room for a
    // tenth, so the flow goes to 6; with ten it goes to 2 instead.
    struct Case {
        int sharedCars;
        uint32_t button;
        int subState; // -1: returned to the parent
    } cases[] = {{9, 1, 6}, {10, 1, 2}, {0, 0, -1}};
    for (const Case& c : cases) {
        // Has to come before AddSharedCars. The last case expects no shared cars right after a
        // case that added ten, so each round relies on this call to start without the earlier
        // ones.
        car = cartest::MakeCustomizableCar(0x00C0FFEE);
        AddSharedCars(c.sharedCars);
        DALVehicleCommands::GetSharedBlueprintCars shared(4);
        ASSERT_TRUE(shared.Execute());
        ASSERT_EQ(int(shared.mCars.size()), c.sharedCars);
        auto* sender = Push(new FEOnlineShareBlueprintStateManager(nullptr, 7, 8, car, 0));
        EXPECT_EQ(sender->GetSubState(), 1) << "not a shared car: the copy question";
        sender->OnButtonSelected(c.button);
        if (c.subState >= 0)
            EXPECT_EQ(sender->GetSubState(), c.subState) << c.sharedCars;
        else
            EXPECT_EQ(sender->GetActivity(), int(FEStateActivity_Leaving));
    }
    // A shared car goes as it is once the player agrees.
    car = cartest::MakeCustomizableCar(0x00C0FFEE);
    // Flagged before the flow is pushed, because the flow picks its first sub-state from the flag:
    // 0 for a shared car, 1 for one that is not.
    Car(car)->mFlags |= kCarFlagShared;
    auto* sender = Push(new FEOnlineShareBlueprintStateManager(nullptr, 7, 8, car, 0));
    EXPECT_EQ(sender->GetSubState(), 0);
    // The copy question is forced here, since a car already shared is not asked about by itself.
    sender->SetSubState(1);
    sender->OnButtonSelected(1);
    EXPECT_EQ(sender->GetSubState(), 5);
    ASSERT_EQ(sharing.shared.size(), 1u);
    // The handle sent is the original one, so no copy was made on the way.
    EXPECT_EQ(sharing.shared[0].car, car);
}

TEST_F(SharingFlows, TheSendersReportsFailedSavesAndALostConnection) {
    auto* sender = Push(new FEOnlineShareBlueprintStateManager(nullptr, 7, 8, car, 0));
    // The flow registers itself when it starts; the service could not reach it with results
    // otherwise.
    EXPECT_EQ(sharing.listener, sender);
    sender->SetSubState(7);
    EXPECT_EQ(sender->GetSubState(), 14);
    sender->OnStatisticFailed();
    EXPECT_EQ(sender->GetSubState(), 13);
    // Code 0 marks a failure that brought no code of its own, as with the lost login and the lost
    // connection.
    EXPECT_EQ(sender->GetResultCode(), 0);

    // Needed from here on, because making the copy pushes the card flow, and the test double takes
    // its place.
    FEFlows::ScopedRow card(FEFlows::kMemcard, &flowtest::MakeCard);
    sender->SetSubState(7);
    sender->OnStatisticRetrieved();
    EXPECT_EQ(sender->GetSubState(), 9) << "the copy made, the save pushed";
    // Kept now, so that the lookup after the failed save still asks for the removed copy.
    const int32_t copy = int32_t(sender->CarToShare());
    ASSERT_NE(uint32_t(copy), car);
    // A child result of 0 is a failed save; the taker's test passes 1 for a good one.
    sender->OnChildFinished(0);
    EXPECT_EQ(sender->GetSubState(), 10);
    EXPECT_EQ(GetPlayerCarDB()->FindCarByHandle(copy), nullptr) << "a failed save removes the copy";

    sender->SetSubState(5);
    sender->OnShareUploadFail(7);
    EXPECT_EQ(sender->GetSubState(), 13);
    EXPECT_EQ(sender->GetResultCode(), 7);
    // Each callback is tried from the sending sub-state, so the flow is put back into 5 before
    // every one of them.
    sender->SetSubState(5);
    sender->OnConnectionLost();
    // The 7 from the failed upload must not survive, or the dialog would explain a lost connection
    // with the wrong text.
    EXPECT_EQ(sender->GetResultCode(), 0);
    sender->SetSubState(5);
    sender->OnShareUploadDone();
    EXPECT_EQ(sharing.calls.back(), "telemetry BLUE 35");
}

TEST_F(SharingFlows, TheBlueprintTakerChecksFirstThenStoresAndRemovesTheShare) {
    // Screen data reads go to this object while access is in scope, which lets the test decide
    // what number 19003 answers.
    screentest::Values values;
    ScopedScreenDataAccess access{values};
    // Mode 0 needs a device and fewer than ten shared cars: without a device it stops in 18, with
    // ten cars in 1, and with nine it goes on to 5. Mode 1 reaches 5 despite ten cars and no
    // device, mode 2 starts in 12, and without a share client the flow returns at once.
    struct Case {
        int mode, sharedCars, device;
        bool client;
        int subState; // -1: returned
    } cases[] = {
        {0, 0, 0, true, 18}, {0, 10, 1, true, 1}, {0, 9, 1, true, 5},
        {1, 10, 0, true, 5}, {2, 0, 0, true, 12}, {0, 0, 1, false, -1},
    };
    for (const Case& c : cases) {
        car = cartest::MakeCustomizableCar(0x00C0FFEE);
        AddSharedCars(c.sharedCars);
        values.values[19003] = c.device;
        // Set before the push, because the flow has already made its choice when Push returns.
        sharing.client = c.client;

        auto* flow = Push(new FEDownloadBlueprintStateManager(nullptr, 2, c.mode));
        if (c.subState >= 0)
            EXPECT_EQ(flow->GetSubState(), c.subState) << c.mode << " " << c.sharedCars;
        else
            EXPECT_EQ(flow->GetActivity(), int(FEStateActivity_Leaving));
    }
    sharing.client = true;

    // Mode 0: downloaded, stored as a shared car, saved, the share removed.
    car = cartest::MakeCustomizableCar(0x00C0FFEE);
    values.values[19003] = 1;
    FEFlows::ScopedRow card(FEFlows::kMemcard, &flowtest::MakeCard);
    auto* flow = Push(new FEDownloadBlueprintStateManager(nullptr, 2, 0));
    ASSERT_EQ(flow->GetSubState(), 5);
    flow->OnActivate();
    flow->OnShareDownloadFail(3);
    EXPECT_EQ(flow->GetResultCode(), 3);
    // Going back to 5 by hand does not download again: the request is made in OnActivate, so the
    // list at the end holds "download 2" just once.
    flow->SetSubState(5);
    flow->OnShareDownloadDone();
    EXPECT_EQ(flow->GetSubState(), 3) << "a download without a car";
    sharing.downloaded = Car(car)->GetCustomization()->mBlueprints[0];
    // A key other than 0 makes the fake hand out the blueprint, so the same callback that led to 3
    // now stores a car.
    sharing.downloadedKey = 0x00C0FFEE;
    flow->SetSubState(5);
    flow->OnShareDownloadDone();
    EXPECT_EQ(flow->GetSubState(), 9);
    // StoredCar is -1 as long as nothing has been stored, so this has to hold before the handle is
    // looked up.
    ASSERT_NE(flow->StoredCar(), -1);
    EXPECT_NE(GetPlayerCarDB()->FindCarByHandle(flow->StoredCar())->mFlags & kCarFlagShared, 0u);
    // A good save leads to 10, which asks for the share to be removed. Saving first means the
    // share is not given up before the car is kept.
    flow->OnChildFinished(1);
    EXPECT_EQ(flow->GetSubState(), 10);
    flow->OnShareRemoveDone();
    EXPECT_EQ(flow->GetSubState(), 16);
    EXPECT_EQ(sharing.calls,
              (std::vector<std::string>{"download 2", "remove 2", "count 13", "telemetry BLUE 36"}));
    flow->SetSubState(10);
    flow->OnShareRemoveFail(0);
    // A failed removal ends in 17 instead of 16, so the player can be told apart from a complete
    // success.
    EXPECT_EQ(flow->GetSubState(), 17);
}

TEST_F(SharingFlows, TheRaceDayTakerPreviewsOrLooksForASlotAndRemovesTheShare) {
    screentest::Values values;
    ScopedScreenDataAccess access{values};
    sharing.raceDay.SetRaceName("Sunday");
    sharing.raceDay.SetGUID("00010002000300040005");
    struct Case {
        int mode, device;
        bool valid;
        int subState; // -1: returned
    } cases[] = {
        {1, 0, true, 6},   // no save device
        {1, 1, true, 4},   // no empty race-day slot
        {0, 0, true, 10},  // the preview downloads first
        {0, 0, false, -1}, // a share with no usable race day
        {3, 0, true, -1},
    };
    for (const Case& c : cases) {
        // Both inputs are set before the push, as the flow checks the device and the race day
        // while it starts.
        values.values[19003] = c.device;
        sharing.raceDayValid = c.valid;
        auto* flow = Push(new FEOnlineDownloadRaceDayStateManager(nullptr, 3, c.mode));
        if (c.subState >= 0)
            EXPECT_EQ(flow->GetSubState(), c.subState) << c.mode << " " << c.device;
        else
            EXPECT_EQ(flow->GetActivity(), int(FEStateActivity_Leaving)) << c.mode;
    }
    sharing.raceDayValid = true;

    // The preview: downloaded (the share's name kept), shown, the triggers
    // move its event, back leaves.
    auto* flow = Push(new FEOnlineDownloadRaceDayStateManager(nullptr, 3, 0));
    flow->OnActivate();
    flow->OnShareDownloadDone();
    // The fake's record arrives as "downloaded name", so reading "Sunday" shows that the flow put
    // the share's name back.
    EXPECT_STREQ(flow->Received().GetRaceName(), "Sunday");
    flow->ProcessTransitions();
    flow->SetSubState(0);
    flow->OnActivate();
    EXPECT_EQ(flow->GetSubState(), 2);
    // The right trigger steps the event by 1 and the left one by -1; the list below checks both
    // signs and their order.
    flow->OnRightTriggerPressed();
    flow->OnLeftTriggerPressed();
    EXPECT_EQ(sharing.calls, (std::vector<std::string>{"download 3", "details 3", "move 1", "move -1"}));
    flow->OnBack();
    EXPECT_EQ(flow->GetActivity(), int(FEStateActivity_Leaving));

    // A failed download shows its code's text; a removal after storing counts
    // the download, records the race day and logs it.
    flow = Push(new FEOnlineDownloadRaceDayStateManager(nullptr, 3, 0));
    flow->OnShareDownloadFail(2);
    EXPECT_EQ(flow->GetResultCode(), 2);
    EXPECT_EQ(flow->GetSubState(), 13);
    // Emptied so that the next comparison starts with the removal.
    sharing.calls.clear();
    // Entering 16 asks for the removal at once, without an activation. The count, the inventory
    // entry and the log line follow only when it is reported done.
    flow->SetSubState(16);
    flow->OnShareRemoveDone();
    EXPECT_EQ(sharing.calls,
              (std::vector<std::string>{"remove 3", "count 14", "inventory Sunday", "telemetry CRDY 36"}));
    flow = Push(new FEOnlineDownloadRaceDayStateManager(nullptr, 3, 0));
    flow->SetSubState(16);
    flow->OnShareRemoveFail(0);
    EXPECT_EQ(flow->GetActivity(), int(FEStateActivity_Leaving)) << "18 leaves";

    // Storing needs a custom race-day slot; without the career's hubs it
    // leaves without touching anything.
    flow = Push(new FEOnlineDownloadRaceDayStateManager(nullptr, 3, 1));
    flow->SetSubState(27);
    EXPECT_EQ(flow->GetActivity(), int(FEStateActivity_Leaving));
}

TEST(RaceDayShareName, ThePersonaIsCutSoTheNumberFits) {
    // Room for 31 characters and the terminator. The persona has 31 letters and " - 12" takes 5,
    // so 26 letters remain, A to Z; a short persona such as "Bo" is left whole.
    char name[32];
    FEOnlineShareRaceDayStateManager::ShareName("ABCDEFGHIJKLMNOPQRSTUVWXYZabcde", 12, name, sizeof name);
    EXPECT_STREQ("ABCDEFGHIJKLMNOPQRSTUVWXYZ - 12", name);
    FEOnlineShareRaceDayStateManager::ShareName("Bo", 1, name, sizeof name);
    EXPECT_STREQ("Bo - 1", name);
}

TEST_F(SharingFlows, TheRaceDaySenderNamesSavesAndSendsTheCopy) {
    FEFlows::ScopedRow card(FEFlows::kMemcard, &flowtest::MakeCard);
    flowtest::CardModes().clear();
    auto* sender = Push(new FEOnlineShareRaceDayStateManager(nullptr, 7, 8, 1));
    EXPECT_EQ(sender->GetSubState(), 13);
    sender->OnButtonSelected(1);
    EXPECT_EQ(sender->GetSubState(), 7);
    sender->OnActivate();
    // The last number used is 11, so the copy becomes "Racer - 12".
    sharing.value = 11.0f;
    sender->OnStatisticRetrieved();
    EXPECT_EQ(sender->GetSubState(), 8) << "the question with the copy's name";
    EXPECT_STREQ(sender->Working().GetRaceName(), "Racer - 12");
    // The working copy is marked as shared before the player answers the question about its name.
    EXPECT_EQ(sender->Working().GetIsShared(), 1u);
    sender->OnButtonSelected(1);
    EXPECT_EQ(sender->GetSubState(), 14);
    EXPECT_EQ(flowtest::CardModes(), std::vector<int>{18});
    // The upload starts only after a good save, in the activation that follows in sub-state 10.
    sender->OnChildFinished(1);
    EXPECT_EQ(sender->GetSubState(), 10);
    sender->OnActivate();
    sender->OnShareUploadDone();
    EXPECT_EQ(sender->GetSubState(), 11);
    EXPECT_EQ(sharing.calls, (std::vector<std::string>{"request 81", "raise 81 1 3", "share Racer - 12 7",
                                                       "inventory Racer - 12", "telemetry CRDY 35"}));

    // A failed upload after the save saves the old record again, then shows
    // the failure; a failed statistic or a declined name shows it at once.
    sender->SetSubState(10);
    // The save made earlier has to be undone first, so the flow passes through 15. The code 5 must
    // last through that second save, because 12 shows it afterwards.
    sender->OnShareUploadFail(5);
    EXPECT_EQ(sender->GetSubState(), 15);
    sender->OnChildFinished(1);
    EXPECT_EQ(sender->GetSubState(), 12);
    EXPECT_EQ(sender->GetResultCode(), 5);
    auto* declined = Push(new FEOnlineShareRaceDayStateManager(nullptr, 7, 8, 1));
    declined->SetSubState(7);
    declined->OnStatisticFailed();
    EXPECT_EQ(declined->GetSubState(), 12);
    EXPECT_EQ(declined->GetResultCode(), 0);
    declined->SetSubState(8);
    declined->OnButtonSelected(0);
    // Declining gives -1, which keeps the player's own choice apart from the 0 of a failed
    // statistic.
    EXPECT_EQ(declined->GetResultCode(), -1);
    declined->SetSubState(10);
    declined->OnConnectionLost();
    EXPECT_EQ(declined->GetSubState(), 12) << "not saved yet: straight to the failure";
    EXPECT_EQ(declined->GetResultCode(), 0);
}

} // namespace
