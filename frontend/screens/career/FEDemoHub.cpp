/*
 * Runs the demonstration's hub from its start screen to the start of an event, and supplies the
 * title texts and the map screen. Accept leads to the driving question, the chosen button is saved
 * as the option, and then the event's movie plays or is skipped. Either way OnChildFinished
 * requests the event change, and the kMHubEventLoad message that answers it ends the flow with
 * result 3, on which OnExit starts the event. The sub-state decides what each handler does, so it
 * must be set before the next step is called. Choice, played movies and options flag sit in
 * file-level variables and outlive the flow.
 */
#include "frontend/screens/career/FEDemoHub.h"

#include "frontend/dal/DALGameHubs.h"
#include "frontend/dal/DALHub.h"
#include "frontend/dal/DALServices.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/common/FEShellServices.h"
#include "frontend/screens/shell/FEDemoMain.h"

#include "game/events/Events.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"

#include <cstring>

namespace {

// The order is shared with gMoviePlayed and with FEDemoHubMovie, which picks by index, so all
// three must change together.
constexpr const char* kMovies[3] = {"dlc_fmv01_grip", "dlc_fmv02_drag", "dlc_fmv03_speed"};
int gChoice = 0;
bool gMoviePlayed[3] = {};
bool gOptionsFlag = false;

constexpr uint32_t kSecondDemoHub = 0x5262B260u;
constexpr DALDataId kDalDrivingOption = 5042;
constexpr DALDataId kDalHubCar = 6002;

// A null or unknown name gives -1. Both callers test for it before they index gMoviePlayed.
int MovieIndex(const char* movie) {
    for (int i = 0; i < 3; ++i)
        if (movie != nullptr && std::strcmp(movie, kMovies[i]) == 0) return i;
    return -1;
}

void CopyTitle(char (&out)[DALDemoCommands::GetHubTitleData::kTextSize], uint32_t hash) {
    DALCopyText(out, DALDemoCommands::GetHubTitleData::kTextSize, hash);
}

// The text goes in as an argument, not as the format, so braces in a title are not taken for
// placeholders.
void Print(FEPackage* package, uint32_t object, const char* text) {
    if (package == nullptr) return;
    if (FEObject* o = package->FindObjectByHash(object)) FEPrintfObject(o, "{0:s}", text);
}

uint32_t FirstDemoHub() {
    DALDemoCommands::GetDemoHubs hubs;
    ScreenDataAccess().ExecuteCommand(&hubs);
    return hubs.hubA;
}

// Key 0 stands for no current hub.
uint32_t CurrentHubKey() {
    const GHub* hub = DALGameHubs::CurrentHub();
    return hub != nullptr ? hub->GetCollectionKey() : 0;
}

} // namespace

// --- titles ------------------------------------------------------------------

bool DALDemoCommands::GetHubTitleData::Execute() {
    // Both texts are emptied first, so a failed lookup leaves empty strings and not those of an
    // earlier run.
    mTitle[0] = mSubtitle[0] = '\0';
    const GHub* hub = DALGameHubs::FindHub(mHubKey);
    if (hub == nullptr) return false;
    // Two title pairs exist: any known hub other than kSecondDemoHub gets the first pair.
    const bool second = hub->GetCollectionKey() == kSecondDemoHub;
    CopyTitle(mTitle, second ? 0x420DC9D4u : 0x1A8215BEu);
    CopyTitle(mSubtitle, second ? 0x2719CADAu : 0xAC6C27EBu);
    return true;
}

bool DALDemoCommands::GetCurrentHubTitleData::Execute() {
    mTitle[0] = mSubtitle[0] = '\0';
    const GHub* hub = DALGameHubs::CurrentHub();
    if (hub == nullptr) return false;
    GetHubTitleData titles(hub->GetCollectionKey());
    if (!titles.Execute()) return false;
    // Whole arrays can be copied because both classes size their texts with kTextSize.
    std::memcpy(mTitle, titles.mTitle, sizeof mTitle);
    std::memcpy(mSubtitle, titles.mSubtitle, sizeof mSubtitle);
    return true;
}

// --- what the run remembers --------------------------------------------------

int FEDemoHubMemory::Choice() {
    return gChoice;
}
void FEDemoHubMemory::SetChoice(int choice) {
    gChoice = choice;
}
bool FEDemoHubMemory::MoviePlayed(const char* movie) {
    const int i = MovieIndex(movie);
    return i >= 0 && gMoviePlayed[i];
}
void FEDemoHubMemory::SetMoviePlayed(const char* movie) {
    if (const int i = MovieIndex(movie); i >= 0) gMoviePlayed[i] = true;
}
bool FEDemoHubMemory::OptionsFlag() {
    return gOptionsFlag;
}
void FEDemoHubMemory::SetOptionsFlag(bool on) {
    gOptionsFlag = on;
}
void FEDemoHubMemory::Reset() {
    gChoice = 0;
    gMoviePlayed[0] = gMoviePlayed[1] = gMoviePlayed[2] = false;
    gOptionsFlag = false;
}

// The first demo hub ignores the choice: it gets the speed movie for choice 0 and 1 alike. On
// another hub choice 1 gives drag and any other value grip.
const char* FEDemoHubMovie(uint32_t hubKey, int choice) {
    DALDemoCommands::GetDemoHubs hubs;
    hubs.Execute();
    if (hubKey == hubs.hubA) return kMovies[2];
    return choice == 1 ? kMovies[1] : kMovies[0];
}

// --- screens -----------------------------------------------------------------

FEDemoMapScreen::FEDemoMapScreen(const ScreenConstructorData& data) : MenuScreen(data) {
    DALDemoCommands::GetDemoHubs hubs;
    ScreenDataAccess().ExecuteCommand(&hubs);
    const uint32_t keys[2] = {hubs.hubA, hubs.hubB};
    for (int h = 0; h < 2; ++h) {
        // Hub 0 fills kTitles[0] and [1], hub 1 fills [2] and [3], title before subtitle.
        DALDemoCommands::GetHubTitleData titles(keys[h]);
        ScreenDataAccess().ExecuteCommand(&titles);
        Print(mPackage, kTitles[2 * h], titles.mTitle);
        Print(mPackage, kTitles[2 * h + 1], titles.mSubtitle);
    }
    // The message is a header followed directly by its payload. The 16 added to the size is the
    // four 32-bit words, so it must change if the words do.
    struct {
        Hermes::Message header;
        int32_t words[4];
    } music{Hermes::Message(Hermes::Kinds::kMControlWayreave, sizeof(Hermes::Message) + 16), {1, 0, 9, 0}};
    music.header.Post(Hermes::Ports::kFrontendScreen);
    Register(this);
}

FEDemoHubScreen::FEDemoHubScreen(const ScreenConstructorData& data) : MenuScreen(data) {
    Register(this);
}

// --- the demo hub flow -------------------------------------------------------

FEDemoHubStateManager::FEDemoHubStateManager(FEStateManager* parent) : FEStateManager(parent, 0) {
    // A new flow takes up the choice stored when an event was last started.
    mChoice = FEDemoHubMemory::Choice();
    using Hermes::Handler;
    mEventLoadSubscription =
        Handler::Subscribe(Handler::ForMember<FEDemoHubStateManager, &FEDemoHubStateManager::OnHubEventLoad>(
                               this, Hermes::Kinds::kMHubEventLoad),
                           Hermes::Ports::kGameplay);
}

FEDemoHubStateManager::~FEDemoHubStateManager() {
    // The handler is bound to this object, so it must be gone before the object is.
    Hermes::Handler::Unsubscribe(mEventLoadSubscription);
}

void FEDemoHubStateManager::OnHubEventLoad(const Hermes::Message&) {
    // Only the answer to this flow's own start counts, and only once.
    if (mExitResult != 0 || mSubState != kMovie) return;
    FERequestedMode::Set(3, mChoice);
    // OnExit reads mExitResult, so it is set before the exit is requested. It also makes a second
    // message fall out at the check above.
    mExitResult = 3;
    ExitWithResult(mExitResult, false);
}

void FEDemoHubStateManager::OnExit() {
    FEShellServicesService::Get().SetHubRestartFlag(false);
    // Leaving by back passes 1 to ExitWithResult but leaves mExitResult at 0, so no event is
    // started then.
    if (mExitResult != 3) return;
    DALHubCommands::StartEvent start{uint32_t(mChoice)};
    ScreenDataAccess().ExecuteCommand(&start);
}

void FEDemoHubStateManager::Start() {
    SwitchToPackage(FEDemoHubScreen::kPackage, kStartScreen);
}

void FEDemoHubStateManager::SetTitles() {
    FEDemoHubScreen* screen = FEDemoHubScreen::Get();
    if (screen == nullptr) return;
    DALDemoCommands::GetCurrentHubTitleData titles;
    ScreenDataAccess().ExecuteCommand(&titles);
    Print(screen->GetPackage(), kTitleObject, titles.mTitle);
    // Choice 1 replaces the subtitle only; the title stays that of the hub.
    Print(screen->GetPackage(), kSubtitleObject,
          mChoice == 1 ? GetLocalizedString(0xD2268137u) : titles.mSubtitle);
}

void FEDemoHubStateManager::OnActivate() {
    if (mSubState == kStartScreen) {
        SetTitles();
        Hermes::PostMessage(Hermes::Kinds::kMHubEntered, Hermes::Ports::kFrontend, nullptr, 0);
    } else if (mSubState == kDrivingOption) {
        if (FEDialogScreen* dialog = FEDialogScreen::Get()) dialog->FocusButton(1);
    }
}

void FEDemoHubStateManager::OnAccept() {
    if (mSubState != kStartScreen) return;
    FEPlayScreenSound(0xAFEF797Du);
    ShowSubState(kDrivingOption);
}

void FEDemoHubStateManager::ShowState() {
    if (mSubState == kDrivingOption)
        FEShowDialogButtons(kDrivingQuestion, 3, kDrivingButtons[0], kDrivingButtons[1], kDrivingButtons[2],
                            false);
}

void FEDemoHubStateManager::OnBack() {
    if (mSubState == kStartScreen) {
        FEPlayScreenSound(0x16E42CABu);
        ExitWithResult(1, false);
    } else if (mSubState == kDrivingOption) {
        GoBackToState(mPreviousSubState);
    }
}

void FEDemoHubStateManager::OnButtonPressed4() {
    if (mSubState != kStartScreen) return;
    // If the flow cannot be created, the start screen simply stays. The controls button works the
    // same way.
    if (FEStateManager* options = FEFlows::Create("FEDemoOptionsStateManager", {this, 0}))
        PushChild(options, kOptions);
}

void FEDemoHubStateManager::OnButtonPressed5() {
    if (mSubState != kStartScreen) return;
    if (FEStateManager* controls = FEFlows::Create("PCFeControllerOptionsStateManager", {this, 0}))
        PushChild(controls, kControls);
}

void FEDemoHubStateManager::OnButtonSelected(uint32_t button) {
    if (mSubState != kDrivingOption) return;
    // The button's index as the driving option; an unknown button is 0.
    const FEDialogScreen* dialog = FEDialogScreen::Get();
    // With the dialog's ids, its second button gives option 1. Without a live dialog the ids of
    // kNormalSet are compared instead.
    int option = 0;
    for (int i = 0; i < 3; ++i)
        if (button == (dialog != nullptr ? dialog->GetButtonId(i) : FEDialogScreen::kNormalSet[i]))
            option = i;
    ScreenDataAccess().SetInt(kDalDrivingOption, option, 0, -1, -1);
    PlayEventMovie();
}

// Every path ends in OnChildFinished with sub-state kMovie, whether the movie plays, was already
// seen or cannot be set up.
void FEDemoHubStateManager::PlayEventMovie() {
    const char* movie = FEDemoHubMovie(CurrentHubKey(), mChoice);
    if (FEDemoHubMemory::MoviePlayed(movie)) {
        // The sub-state comes first because OnChildFinished switches on it, and OnHubEventLoad
        // later accepts the answer only in kMovie.
        SetSubState(kMovie);
        OnChildFinished(0);
        return;
    }
    // The movies flow becomes the child of a loader for kMovieBundle, so the caller gets one
    // manager for both.
    FEFlowRequest request;
    request.parent = this;
    request.bundle = kMovieBundle;
    request.child = FEFlows::kMovies;
    request.movie = movie;
    FEStateManager* bundle = FEFlows::Create(FEFlows::kBundle, request);
    // Marked before the null check, so a movie whose flow could not be created also counts as
    // played for this run.
    FEDemoHubMemory::SetMoviePlayed(movie);
    if (bundle == nullptr) {
        SetSubState(kMovie);
        OnChildFinished(0);
        return;
    }
    GoForwardToManager(bundle, kMovie, 1);
}

void FEDemoHubStateManager::OnChildFinished(int) {
    switch (mSubState) {
    case kOptions:
    case kControls:
        SetSubState(kStartScreen);
        break;
    case kMovie:
        // This flow stores the choice only here. A choice switched by code is forgotten if the
        // player then backs out.
        FEDemoHubMemory::SetChoice(mChoice);
        StartSelectedEvent(mChoice);
        break;
    default:
        break;
    }
}

// Only requests the change. The flow stays in kMovie until OnHubEventLoad receives the answer.
void FEDemoHubStateManager::StartSelectedEvent(int eventIndex) {
    FERequestedMode::Set(3, eventIndex);
    ELoadingScreenOn::Post(3, 4);
    const uint8_t bytes[6] = {};
    DALHubCommands::ChangeEvent change(uint32_t(eventIndex), 0, bytes);
    ScreenDataAccess().ExecuteCommand(&change);
}

void FEDemoHubStateManager::OnCodeActivated(int code) {
    if (code != 1) return;
    FEDemoHubMemory::SetOptionsFlag(!FEDemoHubMemory::OptionsFlag());
    // The options flag above toggles on any hub, but the event switch needs the first demo hub.
    // The test for 0 stops two missing keys from counting as a match.
    if (CurrentHubKey() != FirstDemoHub() || CurrentHubKey() == 0) return;
    DALDemoCommands::GetDemoCars cars;
    ScreenDataAccess().ExecuteCommand(&cars);
    // The car is picked from the old choice, before the flip below. Going from choice 0 to 1 takes
    // carC, and going back to 0 takes carA.
    const uint32_t car = mChoice == 1 ? cars.carA : cars.carC;
    mChoice = mChoice == 1 ? 0 : 1;
    ScreenDataAccess().SetInt(kDalHubCar, int(car), 0, -1, -1);
    SetTitles();
}

// --- rows --------------------------------------------------------------------

namespace {
MenuScreen* MakeDemoMap(const ScreenConstructorData& data) {
    return new FEDemoMapScreen(data);
}
MenuScreen* MakeDemoHub(const ScreenConstructorData& data) {
    return new FEDemoHubScreen(data);
}
} // namespace

// Gives the map package a screen that writes the hub titles, where InstallScreenFlows would fall
// back to a plain menu screen.
void RegisterDemoHubScreens() {
    RegisterScreenFactory(FEDemoMainStateManager::kMapPackage, &MakeDemoMap);
    RegisterScreenFactory(FEDemoHubScreen::kPackage, &MakeDemoHub);
}
