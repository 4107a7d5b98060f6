/*
 * Walks the front end through its boot steps, kept as a list of nodes played in the order they
 * were added. Start builds the list and enters a node; OnSubStateChanged turns the node's id into
 * a package, a movie, a child flow or an immediate advance. Time-outs, input, finished children
 * and activated packages then call one of the two advance methods, which move mCurrent before
 * changing the sub state. mSplashTime is shared by the start delay and the idle checks. The splash
 * and language screens publish themselves through global pointers so that the flow can reach them.
 */
#include "frontend/screens/shell/FEBootFlow.h"

#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FENames.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/text/LanguageTable.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/common/FEShellServices.h"
#include "frontend/screens/shell/MoviePlayerXJ.h"

#include "frontend/dal/DALInterface.h"
#include "frontend/dal/EasterEggs.h"

#include "core/BuildRegion.h"
#include "core/Hash.h"
#include "core/Timer.h"
#include "game/events/Events.h"
#include "input/ActionQueue.h"
#include "render/device/RenderServices.h"

#include <cstdio>
#include <cstring>

namespace {

using namespace FEBootStates;

uint32_t RealTime() {
    return RealTimeTicks;
}
// One clock for all boot flows: replacing it through SetClock changes every time-out and delay
// measured here, and passing null brings back the real-time ticks.
FEBootFlowStateManager::Clock gClock = &RealTime;

constexpr int kSplashSoundPauseReason = 4;
constexpr uint32_t kSplashUp = 0x9CA839DCu;
constexpr uint32_t kSplashGone = 0x58CB88C3u;
constexpr uint32_t kSplashAppear = 0x9CDB8E9Au;
constexpr uint32_t kSplashHidden = 0xEB4CF244u;
constexpr int kWidescreenOption = 5065;

// The live screens, set by their constructors. The flow doesn't own them and must expect null
// whenever the screen isn't up.
SplashScreen* gSplash = nullptr;
LanguageSelectScreen* gLanguageSelect = nullptr;

} // namespace

// --- the nodes ---------------------------------------------------------------

bool FEBootFlowState::CanSkip(uint32_t now) const {
    // Without a minimum time the node's own flag decides alone.
    if (minimumSeconds == 0.0f) return skippable;
    const float elapsed = float(int32_t(now - startTime)) / float(FEBootFlowStateManager::kTicksPerSecond);
    // The minimum time can add permission but never take it away. A node with skippable false and
    // a minimum of 7 seconds refuses at 7.0 and allows at 7.5; one with skippable true allows from
    // the start. A timer that isn't running falls back to the flag.
    return startTime != kNotRunning && elapsed > minimumSeconds ? true : skippable;
}

// Reports a time-out once: the true result also stops the timer, so later calls return false until
// the timer is started again. With a time-out of 3, exactly 3.0 seconds is still false. Don't call
// it merely to look, since it changes the node.
bool FEBootFlowState::HasTimedOut(uint32_t now) {
    if (timeOutSeconds == kNoTimeOut || startTime == kNotRunning) return false;
    const float elapsed = float(int32_t(now - startTime)) / float(FEBootFlowStateManager::kTicksPerSecond);
    if (elapsed <= float(timeOutSeconds)) return false;
    startTime = kNotRunning;
    return true;
}

// --- the flow ----------------------------------------------------------------

void FEBootFlowStateManager::SetClock(Clock clock) {
    gClock = clock != nullptr ? clock : &RealTime;
}

uint32_t FEBootFlowStateManager::Now() {
    return gClock();
}

// The signed reading of the difference keeps the result right when the tick counter wraps, and
// gives a negative time when then lies ahead of the clock.
float FEBootFlowStateManager::SecondsSince(uint32_t then) {
    return float(int32_t(Now() - then)) / float(kTicksPerSecond);
}

FEBootFlowStateManager::FEBootFlowStateManager(FEStateManager* parent, int entryValue)
    : FEStateManager(parent, entryValue) {
    FEUnplugAllowList::Add(this);
}

FEBootFlowStateManager::~FEBootFlowStateManager() {
    FEUnplugAllowList::Remove(this);
}

// Adds a node at the end of the list and returns it for the caller to mark as package or movie.
// The list owns the node through a pointer of its own, so the addresses held in mCurrent and
// mAttract stay valid while the list grows. A null name is stored as empty, and a long one is cut
// to the node's buffer.
FEBootFlowState* FEBootFlowStateManager::Append(int id, const char* name, int timeOutSeconds, bool skippable,
                                                int displaySubState, float minimumSeconds) {
    auto node = std::make_unique<FEBootFlowState>();
    node->id = id;
    std::snprintf(node->name, sizeof node->name, "%s", name != nullptr ? name : "");
    node->timeOutSeconds = timeOutSeconds;
    node->skippable = skippable;
    node->displaySubState = displaySubState;
    node->minimumSeconds = minimumSeconds;
    mNodes.push_back(std::move(node));
    return mNodes.back().get();
}

// Sets neither the movie nor the package mark, so OnSubStateChanged needs a case of its own for
// such an id, and SkipState leaves it through AdvanceNow.
void FEBootFlowStateManager::AddTimedState(int id, int timeOutSeconds, bool skippable) {
    Append(id, "", timeOutSeconds, skippable, 0, 0.0f);
}

void FEBootFlowStateManager::AddPackageState(int id, const char* package, int timeOutSeconds, bool skippable,
                                             int displaySubState, float minimumSeconds) {
    Append(id, package, timeOutSeconds, skippable, displaySubState, minimumSeconds)->isPackage = true;
}

void FEBootFlowStateManager::AddMovieState(int id, const char* movie, bool skippable, int displaySubState,
                                           float minimumSeconds) {
    AddTimedMovieState(id, movie, FEBootFlowState::kNoTimeOut, skippable, displaySubState, minimumSeconds);
}

void FEBootFlowStateManager::AddTimedMovieState(int id, const char* movie, int timeOutSeconds, bool skippable,
                                                int displaySubState, float minimumSeconds) {
    // A movie without a name adds no node, so the flow passes straight from the step before it to
    // the step after it.
    if (movie == nullptr || movie[0] == '\0') return;
    Append(id, movie, timeOutSeconds, skippable, displaySubState, minimumSeconds)->isMovie = true;
}

uint32_t FEBootFlowStateManager::GetLastInputTime() {
    // Starting from the splash time means the result is never earlier than the splash, even when
    // no device has been touched.
    uint32_t latest = mSplashTime;
    for (ActionQueue* q : ActionQueue::List) {
        if (q == nullptr || !q->IsDeviceConnected()) continue;
        // The queue named "FEng" is left out of the search.
        if (q->GetName() != nullptr && std::strcmp(q->GetName(), "FEng") == 0) continue;
        const uint32_t t = q->GetLastActionTime();
        // A queue that has no action yet is passed over. The signed difference picks the later of
        // two times across a counter wrap: with latest at 100, a time of 250 replaces it and one
        // of 40 does not.
        if (t != ActionQueue::kLiveSinceUnset && int32_t(t - latest) > 0) latest = t;
    }
    return latest;
}

void FEBootFlowStateManager::AdvanceWhenIdle() {
    cFEng* feng = cFEng::Get();
    // While the loading package is up the count starts over on each call, so loading time doesn't
    // use up the idle time.
    if (feng != nullptr && feng->IsPackageLoaded(FEManager::kLoadingPackage)) {
        mSplashTime = Now();
        return;
    }
    if (mSplashTime != FEBootFlowState::kNotRunning && SecondsSince(mSplashTime) > IdleAdvanceSeconds()) {
        // Stopped before the advance, so that one idle period moves the flow on once.
        mSplashTime = FEBootFlowState::kNotRunning;
        AdvanceWithTransition();
    }
}

void FEBootFlowStateManager::SkipState() {
    // Posted even when the current node then refuses to be skipped.
    EMagicBlackCurtain::Post();
    if (mCurrent == nullptr || !mCurrent->CanSkip(Now())) return;
    if (mCurrent->isMovie || mCurrent->isPackage)
        AdvanceWithTransition();
    else
        AdvanceNow();
}

FEBootFlowState* FEBootFlowStateManager::FindAttractState() {
    for (auto& node : mNodes)
        if (node->id == kAttract) return node.get();
    return nullptr;
}

// Does nothing until the attract node has been entered once, as that is when mAttract is set.
// Moving mCurrent back as well makes the next advance go on from the attract node, so the splash
// follows it again.
void FEBootFlowStateManager::ReturnToAttract() {
    if (mAttract == nullptr) return;
    mCurrent = mAttract;
    GoForwardToState(mAttract->id);
}

// Returns null at the last node, and also when mCurrent is null or not in the list; both advance
// methods then stay where they are.
FEBootFlowState* FEBootFlowStateManager::NextNode() const {
    for (auto it = mNodes.begin(); it != mNodes.end(); ++it)
        if (it->get() == mCurrent) {
            ++it;
            return it != mNodes.end() ? it->get() : nullptr;
        }
    return nullptr;
}

void FEBootFlowStateManager::AdvanceWithTransition() {
    UpdateBlackScreen();
    FEBootFlowState* next = NextNode();
    if (next == nullptr) return;
    // Must come before the sub state changes: OnSubStateChanged reads mCurrent for the name to
    // show and for the timer to start.
    mCurrent = next;
    if (next->id == kProfileCheck || next->id == kPressStart || next->id == kLanguage)
        ELoadingScreenOff::Post(10);
    GoForwardToState(next->id);
}

// Takes the same steps as AdvanceWithTransition but enters the node through SetSubState instead of
// GoForwardToState. It serves steps that have nothing of their own on screen to leave, and steps
// passed over at once.
void FEBootFlowStateManager::AdvanceNow() {
    UpdateBlackScreen();
    FEBootFlowState* next = NextNode();
    if (next == nullptr) return;
    mCurrent = next;
    if (next->id == kProfileCheck || next->id == kPressStart || next->id == kLanguage)
        ELoadingScreenOff::Post(10);
    SetSubState(next->id);
}

// Without the black screen's object this has no effect, so both advance methods can call it at any
// step.
void FEBootFlowStateManager::UpdateBlackScreen() {
    if (FEObject* curtain = FEngFindObject(kBlackScreenPackage, kBlackScreenObject))
        FEngSetScript(curtain, mBlackScreenShown ? FENames::kShow : FENames::kHide, true);
}

void FEBootFlowStateManager::Start() {
    FEShellServicesService::Get().ResetUserSettings();
    // The order of these calls is the order of play: press start if the flow uses it, then the
    // derived class's steps, then the exit. Since the exit is added regardless, the list is never
    // empty and front() below is valid.
    if (UsesPressStartState()) AddTimedState(kPressStart, FEBootFlowState::kNoTimeOut, false);
    BuildStateList();
    AddTimedState(kExit, FEBootFlowState::kNoTimeOut, false);
    FEBootFlowState* first = nullptr;
    // Entry value 0 starts at the first node. Value 1 starts at the attract movie, passing over
    // the steps before it, or at the first node if there is no attract movie. Other values build
    // the list but enter nothing.
    if (mEntryValue == 0) {
        first = mNodes.front().get();
    } else if (mEntryValue == 1) {
        first = FindAttractState();
        if (first == nullptr) first = mNodes.front().get();
    }
    if (first == nullptr) return;
    mCurrent = first;
    SetSubState(first->id);
}

void FEBootFlowStateManager::OnSubStateChanged() {
    // Runs for whatever sub state was entered, so the current node's timer also starts anew when
    // the sub state is a "shown" one rather than the node's id.
    if (mCurrent != nullptr) mCurrent->StartTimer(Now());
    switch (mSubState) {
    case kAttract:
        mAttract = mCurrent;
        if (mCurrent != nullptr) StartBootMovie(mCurrent->name, kMovieShown, mCurrent->skippable);
        return;
    case kSplash:
        // START is refused until kStartDelaySeconds after this time, and Update also measures the
        // return to the attract movie from it.
        mSplashTime = Now();
        SwitchToPackage(kSplashPackage, kSplashShown);
        return;
    case kExit:
        ExitWithResult(0, true);
        return;
    case kProfileLoad:
        EMagicBlackCurtainOff::Create();
        // The load is passed over when the earlier profile check ended with result 2, or when no
        // memory card flow can be made. The flag is tested first, so no child is pushed when it is
        // set.
        if (mProfileStepSkip || !PushMemcardStep(kAutomaticProfileLoad, kProfileLoadShown)) AdvanceNow();
        return;
    case kBlackScreen:
        SwitchToPackage(kBlackScreenPackage, kBlackScreenShownState);
        return;
    case kProfileCheck:
        if (!PushMemcardStep(kProfileCheckMode, kProfileCheckShown)) AdvanceNow();
        return;
    case kPressStart: {
        cFEngJoyInput* joy = cFEng::JoyInput();
        // A connected device lets the flow pass unseen. Otherwise kNoController makes ShowState
        // raise the dialog, and its button moves the flow on.
        if (joy != nullptr && joy->queue != nullptr && joy->queue->IsDeviceConnected())
            AdvanceNow();
        else
            ShowSubState(kNoController);
        return;
    }
    case kNothing:
        AdvanceNow();
        return;
    default:
        break;
    }
    // Reached by ids without a case above. The node is shown only on entry to its own id; when the
    // sub state is its display state, such as kMovieShown for the bumper, this returns and the
    // movie isn't started a second time.
    if (mCurrent == nullptr || mCurrent->id != mSubState) return;
    if (mCurrent->isMovie && mCurrent->displaySubState != mSubState)
        StartBootMovie(mCurrent->name, mCurrent->displaySubState, mCurrent->skippable);
    else if (mCurrent->isPackage && mCurrent->displaySubState != mSubState)
        SwitchToPackage(mCurrent->name, mCurrent->displaySubState);
}

void FEBootFlowStateManager::Update() {
    // Away from the splash, node time-outs are all that is watched.
    if (mSubState != kSplashShown) {
        if (mCurrent != nullptr && mCurrent->HasTimedOut(Now())) AdvanceWithTransition();
        return;
    }
    const float idle = float(int32_t(Now() - GetLastInputTime())) / float(kTicksPerSecond);
    // The second test counts from mSplashTime alone, so pressing buttons doesn't lengthen the stay
    // on the splash.
    if (idle > float(kSplashIdleSeconds) || SecondsSince(mSplashTime) > float(kSplashIdleSeconds)) {
        ReturnToAttract();
        mSplashTime = FEBootFlowState::kNotRunning;
        return;
    }
    // Uses the same delay as OnStart, so the prompt appears when START begins to be accepted. It
    // is repeated on later updates, which just sets the same object visible again.
    if (mSplashTime != FEBootFlowState::kNotRunning && SecondsSince(mSplashTime) >= float(kStartDelaySeconds))
        if (SplashScreen* splash = SplashScreen::Get()) splash->ShowStart();
}

// False means that no memory card flow could be made and nothing was pushed; callers must then
// advance themselves, or the boot would stop at this step. On true, OnChildFinished carries the
// flow on.
bool FEBootFlowStateManager::PushMemcardStep(int mode, int subState) {
    FEStateManager* card = FEFlows::Create(FEFlows::kMemcard, {this, mode});
    if (card == nullptr) return false;
    PushChild(card, subState);
    return true;
}

void FEBootFlowStateManager::BuildLanguageList() {
    std::vector<uint32_t> ids, texts;
    LanguageSelectScreen::LanguageItems(ids, texts);
    FEOpenMenuLevel(LanguageSelectScreen::Get(), ids, texts, true);
}

void FEBootFlowStateManager::OnActivate() {
    if (mSubState == kBlackScreenShownState) {
        FEGarageCurtain(false);
        // The black screen is a passing step: as soon as its package is active the flow goes on.
        AdvanceNow();
    } else if (mSubState == kLanguageShown) {
        BuildLanguageList();
    }
}

void FEBootFlowStateManager::OnAccept() {
    // On the language list the choice arrives through OnItemChosen, so accept must not skip the
    // step as well.
    if (mSubState == kLanguageShown) return;
    if (mSubState == kSplashShown) {
        OnStart();
        return;
    }
    SkipState();
}

void FEBootFlowStateManager::OnStart() {
    if (mSubState != kSplashShown) {
        SkipState();
        return;
    }
    // Ignored until the prompt is due, and also once the splash timer has been stopped.
    if (mSplashTime == FEBootFlowState::kNotRunning || SecondsSince(mSplashTime) < float(kStartDelaySeconds))
        return;
    FEShellServices& shell = FEShellServicesService::Get();
    shell.ResetSaveRecords();
    FEPlayEventSound(1);
    // Cleared before AdvanceNow, because that call runs UpdateBlackScreen, which picks the show or
    // hide script from this flag.
    mBlackScreenShown = false;
    AdvanceNow();
    shell.SendWayreaveToEvent();
}

void FEBootFlowStateManager::OnButtonSelected(uint32_t) {
    if (mSubState == kNoController) AdvanceWithTransition();
}

void FEBootFlowStateManager::OnMovieStarted() {
    // The splash's background movie plays in a loop.
    if (mSubState == kSplashShown) LoopFEMovie();
}

void FEBootFlowStateManager::OnMovieSkipped() {
    // The splash's own movie is mere background, so skipping it must not leave the splash.
    if (mSubState != kSplashShown) AdvanceWithTransition();
}

void FEBootFlowStateManager::OnItemChosen(uintptr_t item, int) {
    if (mSubState != kLanguageShown) return;
    // The item is read as a language id, the value LanguageItems puts in its ids list.
    SetLanguage(static_cast<int>(item));
    AdvanceWithTransition();
}

void FEBootFlowStateManager::OnChildFinished(int result) {
    // Remembered for the later kProfileLoad step, which then passes without pushing a child.
    // Whatever the result, the flow moves on.
    if (mSubState == kProfileCheckShown && result == 2) mProfileStepSkip = true;
    AdvanceNow();
}

void FEBootFlowStateManager::ShowState() {
    if (mSubState == kNoController) FEShowDialogOK(GetLocalizedString(kNoControllerText));
}

// --- the demonstration's boot flow -------------------------------------------

FEDemoBootFlowStateManager::FEDemoBootFlowStateManager(FEStateManager* parent, int entryValue)
    : FEBootFlowStateManager(parent, entryValue) {
    FEGarageCurtain(true);
}

void FEDemoBootFlowStateManager::Start() {
    FEBootFlowStateManager::Start();
}

void FEDemoBootFlowStateManager::BuildStateList() {
    // The notices last 3 seconds each and can't be skipped before that; the rating page appears in
    // region 0 alone.
    AddTimedState(kNotice, 3, false);
    if (GetBuildRegion() == 0) AddTimedState(kRating, 3, false);
    AddTimedState(kCarLegal, 3, false);
    // Needs no time-out, because OnActivate advances as soon as this page is active.
    AddTimedState(kMusicLegal, FEBootFlowState::kNoTimeOut, false);
    // Not skippable at first, but CanSkip allows it once more than 7 seconds have passed.
    AddMovieState(kBumper, "QZ_Bumper", false, kMovieShown, 7.0f);
    AddMovieState(kAttract, "DLC_Attract", true, kMovieShown, 0.0f);
    AddTimedState(kSplash, FEBootFlowState::kNoTimeOut, false);
    // START on the splash then loads the saved profile and career, so that
    // the player's options and career are in force from the first menu.
    if (FEShellServicesService::Get().LoadsProfileAtBoot())
        AddTimedState(kProfileLoad, FEBootFlowState::kNoTimeOut, false);
}

// Shows the notice pages itself and leaves the other sub states to the base. The page cases return
// early, so the base doesn't start the node's timer on them; the "shown" states reach the base,
// which starts it, and the 3 seconds therefore count from the page being shown.
void FEDemoBootFlowStateManager::OnSubStateChanged() {
    EMagicBlackCurtain::Post();
    switch (mSubState) {
    case kCarLegal:
        SwitchToPackage("DEMO_CAR_LEGAL.fng", kCarLegalShown);
        return;
    case kNotice:
        SwitchToPackage("DEMO_NOTICE.fng", kNoticeShown);
        return;
    case kRating:
        SwitchToPackage("DEMO_ESRB.fng", kRatingShown);
        return;
    case kMusicLegal:
        SwitchToPackage("DEMO_MUSIC_LEGAL.fng", kMusicLegalShown);
        return;
    case kExit:
        // Drawn before the base ends the flow with its exit result.
        FEGarageCurtain(true);
        break;
    default:
        break;
    }
    FEBootFlowStateManager::OnSubStateChanged();
}

void FEDemoBootFlowStateManager::OnActivate() {
    FEGarageCurtain(false);
    switch (mSubState) {
    case kSplashShown:
        FEBootFlowStateManager::OnActivate();
        // The splash takes the bonus codes' action sequences.
        EasterEggs::Get().StartSequenceWatch();
        // Tells the destructor that a sequence watch is still running and has to be stopped.
        mWatchingCodes = true;
        break;
    case kCarLegalShown:
    case kNoticeShown:
    case kRatingShown:
        // The loading screen is taken down once a notice page is active, not when it is asked for,
        // so that the page is there to replace it.
        ELoadingScreenOff::Post(10);
        mSplashTime = Now();
        break;
    case kMusicLegalShown:
        AdvanceWithTransition();
        break;
    default:
        FEBootFlowStateManager::OnActivate();
        break;
    }
}

// Covers a flow destroyed while the splash was still watching; after OnPop has stopped the watch
// the flag is false and nothing is stopped twice.
FEDemoBootFlowStateManager::~FEDemoBootFlowStateManager() {
    if (mWatchingCodes) EasterEggs::Get().StopSequenceWatch();
}

void FEDemoBootFlowStateManager::OnPop() {
    if (mSubState != kSplashShown) return;
    EasterEggs::Get().StopSequenceWatch();
    mWatchingCodes = false;
}

void FEDemoBootFlowStateManager::Update() {
    FEBootFlowStateManager::Update();
    // Tested after the base update, which may itself have just left the splash for the attract
    // movie.
    if (mSubState == kSplashShown) EasterEggs::Get().PollSequences();
}

// --- the splash screen -------------------------------------------------------

SplashScreen* SplashScreen::Get() {
    return gSplash;
}

SplashScreen::SplashScreen(const ScreenConstructorData& data) : MenuScreen(data) {
    EMagicBlackCurtainOff::Create();
    if (cFEng* feng = cFEng::Get()) {
        feng->QueuePackageMessage(kSplashUp, nullptr, nullptr);
        feng->QueuePackageMessage(FEHashUpper("PC"), nullptr, nullptr);
    }
    gSplash = this;
    render::SoundPausesService::Get().SetPauseReason(true, kSplashSoundPauseReason, "SplashScreen");
    FEPackage* p = mPackage;
    auto find = [p](uint32_t hash) { return p != nullptr ? p->FindObjectByHash(hash) : nullptr; };
    int wide = 0;
    ScreenDataAccess().GetInt(kWidescreenOption, &wide, -1, -1, -1);
    if (FEObject* movie = find(FEHashUpper("movie")))
        FEngSetScript(movie, FEHashUpper(wide != 0 ? "WS_LETTERBOX_MOVIE" : "STANDARD_LETTERBOX"), true);
    FEObject* hd = find(FEHashUpper("HD_GROUP"));
    if (hd != nullptr) {
        FEngSetVisible(hd, false);
        FEngSetScript(hd, FENames::kHide, true);
    }
    FEObject* rating = find(FEHashUpper("XENON_ESRB"));
    if (rating != nullptr) {
        const bool region0 = GetBuildRegion() == 0;
        // Visibility set here is provisional: both this object and the HD group are made invisible
        // again further down, whatever the region.
        FEngSetVisible(rating, region0);
        FEngSetScript(rating, region0 ? FENames::kShow : FENames::kHide, true);
    }
    FEObject* start = find(FEHashUpper("START_CLICK"));
    if (start != nullptr) FEngSetLanguageHash(start, kStartText);
    if (FEObject* appear = find(kSplashAppear)) FEngSetScript(appear, FEHashUpper("APPEAR"), true);
    if (hd != nullptr) FEngSetVisible(hd, false);
    if (rating != nullptr) FEngSetVisible(rating, false);
    char version[16];
    std::snprintf(version, sizeof version, "%d.%d", 1, 0);
    if (FEObject* text = find(kVersionObject))
        FEPrintfObject(text, "{0:s}", static_cast<const char*>(version));
    // Hidden until the flow's Update calls ShowStart after the start delay.
    if (start != nullptr) FEngSetVisible(start, false);
    // The background movie object restarts its movie when told the name.
    if (FEObject* movie = find(FEHashUpper("MOVIE"))) {
        SetFEMovieName(movie, "FE_BG");
        FEngSetScript(movie, FENames::kHide, true);
    }
    if (FEObject* hidden = find(kSplashHidden)) FEngSetScript(hidden, FENames::kHide, true);
}

SplashScreen::~SplashScreen() {
    if (cFEng* feng = cFEng::Get()) feng->QueuePackageMessage(kSplashGone, nullptr, nullptr);
    // Clears the pointer only if it still names this screen, so a newer splash built before this
    // one is destroyed stays reachable.
    if (gSplash == this) gSplash = nullptr;
    render::SoundPausesService::Get().SetPauseReason(false, kSplashSoundPauseReason, "SplashScreen");
}

void SplashScreen::ShowStart() {
    // Without a package, or without the START_CLICK object in it, nothing is shown.
    if (mPackage == nullptr) return;
    if (FEObject* start = mPackage->FindObjectByHash(FEHashUpper("START_CLICK"))) FEngSetVisible(start, true);
}

MenuScreen* CreateSplashScreen(const ScreenConstructorData& data) {
    return new SplashScreen(data);
}

// --- the language select -----------------------------------------------------

LanguageSelectScreen* LanguageSelectScreen::Get() {
    return gLanguageSelect;
}

LanguageSelectScreen::LanguageSelectScreen(const ScreenConstructorData& data) : FEAnimMenu(data) {
    FEUnplugAllowList::Add(this);
    gLanguageSelect = this;
    if (FEObject* hidden = FindObject(kHiddenObject)) FEngSetVisible(hidden, false);
    FEGarageCurtain(false);
    EMagicBlackCurtain::Post();
}

LanguageSelectScreen::~LanguageSelectScreen() {
    FEGarageCurtain(true);
    EMagicBlackCurtain::Post();
    if (gLanguageSelect == this) gLanguageSelect = nullptr;
    FEUnplugAllowList::Remove(this);
}

// Appends to both lists in step, so that ids[i] belongs to texts[i]; it doesn't clear them first.
// An id without a language row is left out of both. A row named "FRENCH" gives the text hash of
// "LANG_FRENCH_NO_TRANSLATION".
void LanguageSelectScreen::LanguageItems(std::vector<uint32_t>& ids, std::vector<uint32_t>& texts) {
    auto add = [&](int32_t id) {
        const FELanguageRow* row = FindLanguageRow(id);
        if (row == nullptr) return;
        char label[96];
        std::snprintf(label, sizeof label, "LANG_%s_NO_TRANSLATION", row->name != nullptr ? row->name : "");
        ids.push_back(uint32_t(id));
        texts.push_back(FEHashUpper(label));
    };
    const int32_t current = GetCurrentLanguageId();
    // The current language leads the list and is then left out of the rest: with 2 current and 1,
    // 2, 3 selectable, the order is 2, 1, 3. It is listed even if it isn't among the selectable
    // ones.
    add(current);
    for (int32_t id : kSelectable)
        if (id != current) add(id);
}

MenuScreen* CreateLanguageSelectScreen(const ScreenConstructorData& data) {
    return new LanguageSelectScreen(data);
}
