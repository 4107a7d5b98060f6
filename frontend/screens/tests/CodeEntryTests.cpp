// Code entry: the typed code's check and its dialogs, the grant given once
// whether the code was typed or pressed as a sequence, the keyboard's accept
// and cancel, and the flow's result.
#include "frontend/screens/shell/FECodeEntry.h"
#include "frontend/screens/tests/ScreenTestValues.h"

#include "frontend/dal/DALManager.h"
#include "frontend/dal/EasterEggs.h"
#include "frontend/dal/FECareer.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/widgets/FEKeyboardInput.h"

#include "game/events/EventSys.h"

#include <gtest/gtest.h>

#include <new>

namespace {

// Drives the code entry flow and its screen against the real EasterEggs, career and car database
// singletons. SetUp clears what those hold and starts the flow under a manager; each test then
// builds its own screen and steps the flow through screen, keyboard and result by accept, back,
// buttons or messages. A typed code and a pressed sequence both end in EasterEggs, so the tests
// read the effect there, in the cash and in the flow's last dialog. The flow must be the manager's
// child before StartChild is called.
class CodeEntry : public ::testing::Test {
protected:
    void SetUp() override {
        DALManager::Get().Init();
        CreateUserProfiles();
        UserProfile* profile = GetUserProfile(0);
        // The profile is destroyed and built again in place, so the same address holds a freshly
        // constructed one and nothing from an earlier test is left in it.
        profile->~UserProfile();
        new (profile) UserProfile();
        DestroyFECareer();
        CreateFECareer();
        // A code left active by an earlier test would answer as already active here and grant no
        // cash.
        EasterEggs::Get().Reset();
        InstallCodeEntry();
        cFEng::CreateFEng();
        root = new FEManager;
        flow = new FECodeEntryStateManager(root);
        root->SetChild(flow);
        root->StartChild();
    }
    void TearDown() override {
        // The flow is detached and its posted events are handled while the manager and FEng still
        // exist; only then are those two torn down.
        root->SetChild(nullptr);
        EventSys::PumpGeneralQueue();
        delete root;
        cFEng::DestroyFEng();
        // Whatever the two steps above posted is taken here, so no event waits for the next test.
        EventSys::PumpGeneralQueue();
        EasterEggs::Get().Reset();
        DestroyFECareer();
    }
    static int Cash() {
        int cash = 0;
        DALManager::Get().GetInt(EasterEggs::kCashId, &cash, -1, -1, -1);
        return cash;
    }
    // The screen holds the text; the flow checks it on entering its result.
    uint32_t Check(FeCodeEntryScreen& screen, const char* typed) {
        // After an earlier check the flow still stands in the result, and the check hangs on
        // entering that state, so it goes back to the screen first.
        flow->SetSubState(FECodeEntryStateManager::kScreen);
        screen.SetTypedText(typed);
        screen.SetEntered(true);
        flow->SetSubState(FECodeEntryStateManager::kResult);
        // The flag was set just above; finding it clear shows that the check used it up, so one
        // entry is not checked twice.
        EXPECT_FALSE(screen.IsEntered());
        return flow->GetLastDialog();
    }
    screentest::Values data;
    ScopedScreenDataAccess access{data};
    FEManager* root = nullptr;
    FECodeEntryStateManager* flow = nullptr;
};

TEST_F(CodeEntry, TypedCodesActivateOnceAndEveryRefusalIsADialog) {
    EXPECT_NE(FEFlows::Find(FECodeEntryStateManager::kFlowName), nullptr);
    FeCodeEntryScreen screen({FECodeEntryStateManager::kPackage, nullptr, 0});
    EXPECT_STREQ(screen.GetTypedText(), FeCodeEntryScreen::kStartText);
    EXPECT_TRUE(EasterEggs::Get().IsWatching()) << "the screen watches for sequences";

    using F = FECodeEntryStateManager;
    EXPECT_EQ(Check(screen, ""), F::kUnknownText);
    EXPECT_EQ(Check(screen, FeCodeEntryScreen::kStartText), F::kUnknownText);
    EXPECT_EQ(Check(screen, "cash4000!"), F::kUnknownText);
    // None of the three refusals counts as an activation, which would change the result the flow
    // leaves with.
    EXPECT_FALSE(flow->CodeWasActivated());

    // The sum is compared with this one, so the test does not depend on what a new career starts
    // with.
    const int cash = Cash();
    EXPECT_EQ(Check(screen, "CASH4000"), F::kActivatedText);
    EXPECT_TRUE(EasterEggs::Get().IsCodeActive(8));
    EXPECT_EQ(Cash(), cash + 4000);
    // The lower-case spelling finds the same code as the capitals did, and a code already active
    // has its own dialog, apart from the unknown one.
    EXPECT_EQ(Check(screen, "cash4000"), F::kAlreadyActiveText);
    EXPECT_EQ(Cash(), cash + 4000) << "no second grant";

    // The codes that give a car need room in the garage.
    FEPlayerCarDB* db = GetPlayerCarDB();
    // Fills the garage to its limit: kMaxPurchasedCars entries from index 100 on, each with its
    // own index as its first value and flagged as a customizable car.
    for (int i = 0; i < FEPlayerCarDB::kMaxPurchasedCars; ++i)
        db->mEntries[100 + i] = {100 + i, 0,   0, 0, kCarFlagCustomizable | kCarFlagAllRaceModes,
                                 255,     255, 0, 0};
    EXPECT_EQ(Check(screen, EasterEggs::TypedCode(5)), F::kGarageFullText);
    // The refusal leaves the code inactive, so it is not used up without its car being given.
    EXPECT_FALSE(EasterEggs::Get().IsCodeActive(5));
    EXPECT_EQ(Check(screen, EasterEggs::TypedCode(14)), F::kActivatedText) << "other codes need no room";

    // The dialog's button goes back to the screen; back leaves with 1.
    flow->OnAccept();
    EXPECT_EQ(flow->GetSubState(), F::kScreen);
    flow->OnBack();
    // With the flow finished the manager has no active child, so the deepest active one is the
    // manager itself.
    EXPECT_EQ(root->GetDeepestActive(), root);
    EXPECT_EQ(flow->GetResult(), 1);
}

TEST_F(CodeEntry, APressedSequenceGrantsOnceAndTheFlowReturnsZeroWithoutOne) {
    FeCodeEntryScreen screen({FECodeEntryStateManager::kPackage, nullptr, 0});
    const int cash = Cash();
    // The characters go straight to EasterEggs, not through the flow. Two full rounds would add
    // 20000 if each paid; the cash rises by 10000 only.
    for (int round = 0; round < 2; ++round)
        for (const char* c = EasterEggs::SequenceText(2); *c != '\0'; ++c)
            EasterEggs::Get().PressAction(*c);
    EXPECT_TRUE(EasterEggs::Get().IsCodeActive(2));
    EXPECT_EQ(Cash(), cash + 10000) << "pressing it again grants nothing";
    EXPECT_TRUE(flow->CodeWasActivated());

    // Activation is counted for each flow: code 2 is still active in EasterEggs, yet a flow made
    // afterwards reports none of its own.
    FECodeEntryStateManager other(root);
    EXPECT_FALSE(other.CodeWasActivated());
}

TEST_F(CodeEntry, TheKeyboardAcceptsIntoTheCheckAndCancelsBackToTheScreen) {
    using F = FECodeEntryStateManager;
    FeCodeEntryScreen screen({F::kPackage, nullptr, 0});
    flow->OnAccept();
    EXPECT_EQ(flow->GetSubState(), F::kKeyboard);
    EXPECT_TRUE(screen.IsKeyboardOpen());
    // The cancel goes to the screen, which closes the keyboard; the flow's own step back is then
    // carried out by ProcessTransitions.
    screen.NotificationMessage(FEKeyboardInput::kCancelled, nullptr, 1, nullptr);
    EXPECT_FALSE(screen.IsKeyboardOpen());
    flow->ProcessTransitions();
    EXPECT_EQ(flow->GetSubState(), F::kScreen);

    flow->OnButtonSelected(0x1234u);
    EXPECT_EQ(flow->GetSubState(), F::kScreen) << "another button does nothing";
    flow->OnButtonSelected(FEHashUpper("BUTTON_1_SMALL"));
    EXPECT_EQ(flow->GetSubState(), F::kKeyboard);
    screen.NotificationMessage(FEKeyboardInput::kAccepted, nullptr, 1, nullptr);
    // The accepted message itself carries no text here; the screen takes it from the keyboard
    // singleton.
    EXPECT_STREQ(screen.GetTypedText(), FEKeyboardInput::Get().GetText());
    flow->ProcessTransitions();
    EXPECT_EQ(flow->GetSubState(), F::kResult);
    EXPECT_EQ(flow->GetLastDialog(), F::kUnknownText);
    flow->SetSubState(F::kScreen);
    flow->OnBack();
    // No code was activated during this flow, so back gives 0, where a flow with an activation
    // gives 1.
    EXPECT_EQ(flow->GetResult(), 0);
}

// The keyboard is drawn in the screen's own package: its accept (which
// reaches the flow before the keyboard's accepted message reaches the
// screen) checks the keyboard's text at once, and neither leaving it nor its
// cancel sends a transition that would close the screen's package.
TEST_F(CodeEntry, TheKeyboardsAcceptChecksItsTextAtOnceWithoutATransition) {
    using F = FECodeEntryStateManager;
    FeCodeEntryScreen screen({F::kPackage, nullptr, 0});
    const int cash = Cash();
    flow->OnAccept();
    ASSERT_EQ(flow->GetSubState(), F::kKeyboard);
    // The code is typed into the keyboard only, so the screen can have it afterwards just by way
    // of the accept.
    for (const char* c = EasterEggs::TypedCode(2); *c != '\0'; ++c)
        FEKeyboardInput::Get().OnChar(*c);
    // The order matters: the keyboard accepts first, then the flow gets the start.
    // ProcessTransitions is not called, so OnStart alone must reach the result.
    FEKeyboardInput::Get().Accept();
    flow->OnStart();
    EXPECT_FALSE(flow->IsSubStateChangePending());
    EXPECT_EQ(flow->GetSubState(), F::kResult);
    EXPECT_STREQ(screen.GetTypedText(), EasterEggs::TypedCode(2));
    EXPECT_EQ(flow->GetLastDialog(), F::kActivatedText);
    EXPECT_EQ(Cash(), cash + 10000);
    // The accepted message arriving afterwards checks nothing again.
    screen.NotificationMessage(FEKeyboardInput::kAccepted, nullptr, 1, nullptr);
    EXPECT_EQ(flow->GetSubState(), F::kResult);

    // The first accept closes the result's dialog and returns to the screen; the second opens the
    // keyboard again.
    flow->OnAccept();
    flow->OnAccept();
    ASSERT_EQ(flow->GetSubState(), F::kKeyboard);
    // With the keyboard open, back closes only the keyboard and does not leave the flow.
    flow->OnBack();
    EXPECT_FALSE(flow->IsSubStateChangePending());
    EXPECT_EQ(flow->GetSubState(), F::kScreen);
    EXPECT_FALSE(screen.IsKeyboardOpen());
}

} // namespace
