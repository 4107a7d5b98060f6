/*
 * Runs the flows that follow a race, as state managers that each open one package and react to
 * input, the clock or a message until they leave. Start runs the base Start and then switches to a
 * package together with a sub-state. OnActivate later fills the screen for the sub-state that is
 * current, and the input handlers test that same mSubState, so a handler does nothing when its own
 * screen is not the current one. Every way out goes through LeaveWithState with an exit code. The
 * flows are created by name through the rows that RegisterPostRaceFlows adds.
 */
#include "frontend/screens/race/FEPostRaceFlows.h"

#include "frontend/dal/DALServices.h"
#include "frontend/dal/race/DALPostRace.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/race/FEPostRaceScreens.h"

#include "core/TickTime.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"

namespace {

using namespace FEPostRaceStates;

constexpr DALDataId kDalOnline = 3036;
constexpr uint32_t kAcceptSound = 0xAFEF797Du;
constexpr uint32_t kBackSound = 0x16E42CABu;

// Only the value 1 counts as online. SeriesPostRaceStateManager::OnAccept tests for 0 instead, so
// with a third value neither accept nor the timeout would leave the standings.
bool Online() {
    return FEScreenInt(kDalOnline) == 1;
}

} // namespace

// --- the series standings ----------------------------------------------------

SeriesPostRaceStateManager::SeriesPostRaceStateManager(FEStateManager* parent)
    : FEPostRaceStateManager(parent) {
    // Subscribed from construction, not from Start, so an exit message is heard even before the
    // standings are up. The handler is bound to this object, which is why the id is kept for the
    // destructor.
    mExitHeatSubscription = Hermes::Handler::Subscribe(
        Hermes::Handler::ForMember<SeriesPostRaceStateManager, &SeriesPostRaceStateManager::HearExitHeat>(
            this, Hermes::MNotifyExitHeat::kKind),
        Hermes::Ports::kFrontend);
}

SeriesPostRaceStateManager::~SeriesPostRaceStateManager() {
    // Without this the port would go on calling a member of a destroyed object. An id of 0 means
    // that there is no subscription to give back.
    if (mExitHeatSubscription != 0) Hermes::Handler::Unsubscribe(mExitHeatSubscription);
}

// Has no sub-state or online test, unlike the other ways out of this flow, so the message ends it
// in any state.
void SeriesPostRaceStateManager::HearExitHeat(const Hermes::Message&) {
    LeaveWithState(kExitLeaveHeat);
}

void SeriesPostRaceStateManager::Start() {
    FEPostRaceStateManager::Start();
    mCountdown = kCountdownTicks;
    SwitchToPackage(kPackage, kSeriesStandings);
}

// The screen counts as ready before the PlayerList test, so a missing screen skips only the
// drawing. The timer group is hidden first and shown again only online, after its caption is set;
// offline it stays hidden.
void SeriesPostRaceStateManager::OnActivate() {
    if (mSubState != kSeriesStandings) return;
    mScreenReady = true;
    if (PlayerList::Get() == nullptr) return;
    ShowSeriesStandings(false);
    FEPostRaceTimer::Show(kPackage, false);
    if (Online()) {
        FEngHideObject(kPackage, kOnlineHidden);
        // Start has already set the full time. Setting it again here makes the countdown begin
        // when the standings appear, so that time spent opening the package is not taken from the
        // player.
        mCountdown = kCountdownTicks;
        FEPostRaceTimer::SetCaption(kPackage, kCountdownCaption);
        FEPostRaceTimer::Show(kPackage, true);
        PrintCountdown();
    }
}

void SeriesPostRaceStateManager::PrintCountdown() {
    if (mSubState != kSeriesStandings || PlayerList::Get() == nullptr) return;
    char text[TickTime::kDefaultTextSize];
    TickTime::Format(mCountdown, text);
    FEPostRaceTimer::Print(kPackage, text);
}

// Lowers the countdown only when ClockDelta delivers a time step. By the header's 5 seconds for
// 20000 ticks, a step of half a second takes off 2000 ticks and leaves 18000.
void SeriesPostRaceStateManager::Update() {
    float seconds = 0.0f;
    if (DALOnlinePlayService::Get().ClockDelta(seconds)) {
        TickTime::CountDown(mCountdown, seconds);
        PrintCountdown();
    }
    // The expiry test stands outside the clock test, so a countdown that has run out still leaves
    // on a frame without a time step. Offline the counter has no effect, and mHasLeft prevents a
    // second leave.
    if (mCountdown <= 0 && !mHasLeft && Online()) LeaveWithState(kExitLeaveHeat);
}

void SeriesPostRaceStateManager::OnAccept() {
    if (FEScreenInt(kDalOnline) == 0) LeaveWithState(kExitLeaveHeat);
}

void SeriesPostRaceStateManager::NextPlayer() {
    FEPlayScreenSound(kTriggerSound);
    mShownPlayer = GetNextPlayer(mShownPlayer);
}

// --- the split-screen rewards ------------------------------------------------

void SplitPostRaceStateManager::Start() {
    FEPostRaceStateManager::Start();
    SwitchToPackage(kPackage, kSplitRewards);
}

// Needs both the sub-state and a registered screen. Without the screen mScreenReady is left as it
// was and nothing is filled.
void SplitPostRaceStateManager::OnActivate() {
    if (mSubState != kSplitRewards || FEPostRaceRewardsSplit::Get() == nullptr) return;
    mScreenReady = true;
    // The two-player panel goes into the one-player rewards screen, so it
    // prints only while that screen is up too; the split screen shows its
    // package's own content.
    FillRewardsPanel(0, true);
}

void SplitPostRaceStateManager::OnAccept() {
    if (mSubState != kSplitRewards) return;
    LeaveWithState(kExitContinue);
    FEPlayScreenSound(kAcceptSound);
}

void SplitPostRaceStateManager::OnBack() {
    if (mSubState != kSplitRewards) return;
    LeaveWithState(kExitRestart);
    FEPlayScreenSound(kBackSound);
}

// Passes the sound on unchanged for every message, so showing the main group does not alter what
// is heard.
int SplitPostRaceStateManager::OnFEngMsg(uint32_t message, int sound) {
    if (message == kShowMainGroupMessage)
        if (FEPostRaceRewardsSplit* screen = FEPostRaceRewardsSplit::Get()) screen->SetMainGroupVisible(true);
    return sound;
}

// --- the practice results ----------------------------------------------------

void PracticePostRaceStateManager::Start() {
    FEPostRaceStateManager::Start();
    SwitchToPackage(kPackage, kPracticeResults);
}

void PracticePostRaceStateManager::OnActivate() {
    if (mSubState != kPracticeResults || FEPostRacePractice::Get() == nullptr) return;
    mScreenReady = true;
    FillPracticeResults();
}

// The two ids are the first two entries of FEPostRacePractice::kButtons. The third button of that
// screen is not handled here, so selecting it has no effect in this method.
void PracticePostRaceStateManager::OnButtonSelected(uint32_t button) {
    if (mSubState != kPracticeResults) return;
    if (button == kRestartButton) {
        LeaveWithState(kExitRestart);
        FEPlayScreenSound(kAcceptSound);
    } else if (button == kContinueButton) {
        LeaveWithState(kExitContinue);
        FEPlayEventSound(1);
    }
}

void PracticePostRaceStateManager::OnAccept() {
    if (mSubState != kPracticeResults) return;
    const FEPostRacePractice* screen = FEPostRacePractice::Get();
    // With a button focused, accept belongs to OnButtonSelected; going on here would also leave
    // the heat. When the screen is missing, or has no focused button, accept leaves the heat.
    if (screen != nullptr && screen->GetFocused() != nullptr) return;
    LeaveWithState(kExitLeaveHeat);
    FEPlayScreenSound(kAcceptSound);
}

// --- the online race's post-race ---------------------------------------------

void OnlinePostRaceStateManager::Start() {
    FEPostRaceStateManager::Start();
    SwitchToPackage(FEPostRaceRewards::kPackage, kRewards);
}

void OnlinePostRaceStateManager::PrintCountdown() {
    char text[TickTime::kDefaultTextSize];
    TickTime::Format(mCountdown, text);
    FEPostRaceTimer::Print(GetPackageName(), text);
}

// One handler serves three screens. The rewards branch resets the page and refills the countdown
// each time it runs, while the standings and result pages only print the time that is left, so
// moving to them does not extend it.
void OnlinePostRaceStateManager::OnActivate() {
    if (mSubState == kRewards) {
        mScreenReady = true;
        mPage = 0;
        ShowRewards(0);
        mCountdown = kCountdownTicks;
        FEPostRaceTimer::SetCaption(GetPackageName(), kCountdownCaption);
        FEPostRaceTimer::Show(GetPackageName(), true);
        PrintCountdown();
        if (!mUploadChildPushed) {
            // Set before the flow is created, so a failed Create is not tried again when the
            // rewards are activated later.
            mUploadChildPushed = true;
            if (FEStateManager* upload = FEFlows::Create(kUploadFlow, {this, 0})) PushChild(upload, kUpload);
        }
    } else if (mSubState == kStandings) {
        DL_PR_GetStandingsList standings;
        ScreenDataAccess().ExecuteCommand(&standings);
        PrintCountdown();
        if (FePostRaceStats* screen = FePostRaceStats::Get()) {
            screen->ClearData();
            // The standings list carries no rows of its own in this build.
            screen->SetSelection(0, 0);
            screen->RefreshSlots();
        }
    } else if (mSubState == kResultPages) {
        PrintCountdown();
        ShowStats(mPage);
    }
}

// A frame without a time step returns at once, so it neither redraws the time nor checks for
// expiry. There is no sub-state test: the countdown covers the standings and result pages as well
// as the rewards.
void OnlinePostRaceStateManager::Update() {
    float seconds = 0.0f;
    if (!DALOnlinePlayService::Get().ClockDelta(seconds)) return;
    TickTime::CountDown(mCountdown, seconds);
    PrintCountdown();
    // The countdown stays at or below zero on later frames, so both flags are needed to keep the
    // leave from being requested repeatedly.
    if (mCountdown <= 0 && !mHasLeft && !mLeavePending) LeaveWithState(kExitContinue);
}

// Accept ends the flow only from the rewards. From the standings or the result pages it first
// returns to the rewards, so leaving from there takes a second accept.
void OnlinePostRaceStateManager::OnAccept() {
    if (mSubState == kRewards)
        LeaveWithState(kExitContinue);
    else if (mSubState == kStandings || mSubState == kResultPages)
        GoForwardToPackage(FEPostRaceRewards::kPackage, kRewards, 1);
}

void OnlinePostRaceStateManager::OnChildFinished(int) {
    // The test keeps a finishing child from pulling the flow back to the rewards when it is in
    // some other sub-state.
    if (mSubState == kUpload) SetSubState(kRewards);
}

void OnlinePostRaceStateManager::StepPage(bool previous) {
    if (mSubState != kResultPages) return;
    FEPlayScreenSound(previous ? 0x2B6DBA45u : 0x414E5C69u);
    const int next = GetNextPlayer(mPage);
    // When GetNextPlayer gives back the same page there is nothing new to draw. The sound has
    // already played by then, so the press is still heard.
    if (next == mPage) return;
    mPage = next;
    ShowStats(mPage);
}

// --- the flow rows -----------------------------------------------------------

namespace {
// Each instantiation is a plain function that can be stored as a flow row. It passes on only the
// parent from the request and hands the new manager to the caller.
template <class Flow> FEStateManager* Make(const FEFlowRequest& r) {
    return new Flow(r.parent);
}
} // namespace

void RegisterPostRaceFlows() {
    FEFlows::Register(FEFlows::kSeriesPostRace, &Make<SeriesPostRaceStateManager>);
    FEFlows::Register(FEFlows::kSplitPostRace, &Make<SplitPostRaceStateManager>);
    FEFlows::Register(FEFlows::kPracticePostRace, &Make<PracticePostRaceStateManager>);
    FEFlows::Register(FEFlows::kOnlinePostRace, &Make<OnlinePostRaceStateManager>);
}
