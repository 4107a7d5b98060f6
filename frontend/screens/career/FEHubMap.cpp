/*
 * Runs the career hub map as a state machine: child flows, packages and dialogs are tied to
 * sub-states, and the callbacks decide what to do from mSubState. Start picks the first child flow
 * or package, OnActivate fills the package that came up, the input callbacks move on from there,
 * and OnChildFinished reads a child's result according to the sub-state it ran under. The flow
 * owns the hub tiers in mTiers while the map screen works through a pointer to them, so the screen
 * has to let go before they change. The hub in focus and mTwoPlayers carry the player's choice
 * into the eligibility check, race-day settings and car select. RegisterHubMap has to run before
 * the flow can be created by name.
 */
#include "frontend/screens/career/FEHubMap.h"

#include "frontend/dal/FECareer.h"
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEFont.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/widgets/FETreeData.h"
#include "frontend/screens/career/FECareerOverview.h"
#include "frontend/screens/career/FEHubMapCarSelect.h"
#include "frontend/screens/career/FEMapScreen.h"
#include "frontend/screens/career/FEMarkerManagement.h"
#include "frontend/screens/career/FERaceDayManage.h"
#include "frontend/screens/career/FERaceDaySettings.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/shell/FEMainMenu.h"

#include "game/events/Events.h"
#include "gameplay/GCareer.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GRaceDayRecord.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace FEHubMapStates;
using namespace FEMapHubFlags;

namespace {

// These three pointers do not own their objects. Constructors set them and destructors clear them,
// so code reaching them through a Get() must allow for null.
FEHubMapStateManager* gHubMap = nullptr;
// A non-zero key here wins over the flow's own selection in HubInFocus; 0 means no override.
uint32_t gHubOverride = 0;
FEMapTreeMenu* gTreeMenu = nullptr;
FEHubNotEligible* gNotEligible = nullptr;

constexpr DALDataId kDalCurrentHub = 14001, kDalMoviePending = 6026, kDalMovieName = 6053,
                    kDalRaceDayHint = 6045, kDalUnlockHint = 6044, kDalSaveDevice = 19003,
                    kDalChallengeHub = 14018, kDalChallengeDay = 14019;
constexpr int kUnlockSaveStat = 14;
constexpr int kMemcardUnlock = 2, kMemcardAfterDelete = 18, kMemcardTree = 23, kMemcardCode = 1;

// Flows of other screens, by their names.
constexpr const char* kShowdownFlow = "FEShowdownKingStateManager";
constexpr const char* kOverviewFlow = FECareerOverviewStateManager::kFlowName;
constexpr const char* kMarkersFlow = FEMarkerManagementStateManager::kFlowName;
constexpr const char* kStatsFlow = "FEPersonalStatsStateManager";
constexpr const char* kCodeEntryFlow = "FECodeEntryStateManager";
constexpr const char* kCarLotFlow = "FECarLotStateManager";
constexpr const char* kCustomizeFlow = "FECustomizeStateManager";
constexpr const char* kRaceDayFlow = FERaceDayStateManager::kFlowName;
constexpr const char* kRaceDaySettingsFlow = FERaceDaySettingsStateManager::kFlowName;

// Dialog texts.
constexpr uint32_t kPlayersHubText = 0x39763E7Fu, kPlayersNewText = 0xD1F1D3BDu, kOnePlayer = 0x5FA7FDFCu,
                   kSplitScreen = 0xD7A787A5u, kCannotCreateText = 0x4D178195u, kRaceDayText = 0xA2E6BFCEu,
                   kRaceDayPlay = 0x6168ADEAu, kRaceDayDelete = 0x0F24F1A1u,
                   kDeleteSharedFormat = 0xA35C786Du, kDeleteText = 0x1A6A6197u, kDeletedText = 0xE6750FBCu,
                   kRaceDayHintText = 0x5959FD16u, kUnlockHintText = 0x330215B9u;

int DalInt(DALDataId id) {
    return FEScreenInt(id, -1, 0);
}
void SetDalInt(DALDataId id, int value) {
    ScreenDataAccess().SetInt(id, value, -1, -1, -1);
}

void CameraMove(const char* name) {
    FECarSelectGarageService::Get().CameraMove(name);
}

FEStateManager* Make(const char* flow, FEStateManager* parent, int entry, int variant = 0,
                     bool flag = false) {
    // Fields not set here keep the request's defaults. Callers test the returned pointer before
    // pushing it, because creation can yield null.
    FEFlowRequest request;
    request.parent = parent;
    request.entryValue = entry;
    request.variant = variant;
    request.flag = flag;
    return FEFlows::Create(flow, request);
}

// The race-day record of a hub the game knows.
bool RaceDayRecord(uint32_t key, Gameplay::GHubRecord& record) {
    // On false the record has not been filled, so callers must test the result before reading it.
    GKelmorathGame* game = GKelmorathGame::Get();
    GHub* hub = game != nullptr ? game->FindHub(key) : nullptr;
    if (hub == nullptr) return false;
    hub->GetHubRecord(record);
    return true;
}
int CurrentHubPlayMode() {
    Gameplay::GHubRecord record;
    // -1 reports that the current hub has no record to read.
    if (!RaceDayRecord(uint32_t(DalInt(kDalCurrentHub)), record)) return -1;
    return int(record.GetPlayMode());
}

void ShowTwoButtons(uint32_t message, uint32_t first, uint32_t second) {
    FEShowDialogButtons(message, 2, first, second, 0, false);
}
void ShowOK(uint32_t message) {
    // A missing translation becomes an empty string, so the dialog still opens and can be
    // confirmed.
    const char* text = GetLocalizedString(message);
    FEShowDialogOK(text != nullptr ? text : "");
}

} // namespace

FEHubMissingModes FEHubMissingModesFor(uint32_t hubKey) {
    // A mode counts as missing when the hub needs it and the player has no car for it. With modes
    // 0 and 2 needed and a car for mode 0 alone, just missing[2] is set. If the command fails, the
    // result goes back as constructed, with no mode worked out.
    FEHubMissingModes modes;
    DALHubCommands::GetRequiredCarsToRaceHub required(hubKey);
    if (!ScreenDataAccess().ExecuteCommand(&required)) return modes;
    for (int m = 0; m < 4; ++m)
        modes.missing[m] = required.mNeeded[m] && !required.mHasCars[m];
    return modes;
}

// --- the flow ----------------------------------------------------------------------------

FEHubMapStateManager::FEHubMapStateManager(FEStateManager* parent, int entryValue)
    : FEStateManager(parent, entryValue) {
    gHubMap = this;
    // An override set before construction is lost here, so SetHubOverride has to be called once
    // the flow exists.
    gHubOverride = 0;
    CameraMove(entryValue == 0 ? "FEICECAM_CAM2" : "FEICECAM_CAM8");
    DALHubCommands::CreateHubCars cars;
    ScreenDataAccess().ExecuteCommand(&cars);
}

FEHubMapStateManager::~FEHubMapStateManager() {
    // A map screen that outlives the flow keeps no pointer into its tiers.
    if (FEMapScreen* map = FEMapScreen::Get()) map->ReleaseTiers();
    // The check matters when a newer flow was built before this one is destroyed: the pointer then
    // already names the newer one and must stay.
    if (gHubMap == this) gHubMap = nullptr;
}

FEHubMapStateManager* FEHubMapStateManager::Get() {
    return gHubMap;
}
void FEHubMapStateManager::SetHubOverride(uint32_t key) {
    gHubOverride = key;
}
uint32_t FEHubMapStateManager::GetHubOverride() {
    return gHubOverride;
}
uint32_t FEHubMapStateManager::HubInFocus() const {
    // With no override and mSelectedHub at 0 the result is 0, which the rest of the flow reads as
    // "no hub chosen".
    return gHubOverride != 0 ? gHubOverride : mSelectedHub;
}

void FEHubMapStateManager::Start() {
    // The order of these tests is the priority: direct car select, pending movie, showdown
    // entries, then the map or tree. Start also runs again from OnChildFinished, after a movie and
    // after a race-day flow that ends with 1.
    if (mEntryValue == 2) {
        const uint32_t hub = uint32_t(DalInt(kDalCurrentHub));
        // The current hub travels as the request's variant. This entry shows no map first, which
        // is why its child gets its own sub-state, and its end also ends the flow.
        if (FEStateManager* select = Make(FEHubMapCarSelectStateManager::kFlowName, this, 6, int(hub), true))
            PushChild(select, kCarSelectDirect);
        return;
    }
    // When the movie ends Start comes through here again, so the pending value must read 0 by then
    // for the flow to get past this step. If the movie flow cannot be created, the entry carries
    // on below as though none were pending.
    if (DalInt(kDalMoviePending) != 0) {
        // Zeroing first leaves an empty name if GetString writes nothing, and the forced last byte
        // ends the name inside the buffer whatever was written.
        std::memset(mMovieName, 0, sizeof mMovieName);
        ScreenDataAccess().GetString(kDalMovieName, mMovieName, int(sizeof mMovieName), -1, -1, -1);
        mMovieName[sizeof mMovieName - 1] = '\0';
        FEFlowRequest request;
        request.parent = this;
        request.movie = mMovieName;
        if (FEStateManager* movie = FEFlows::Create(FEFlows::kMovies, request)) {
            PushChild(movie, kMovie);
            return;
        }
    }
    if (mEntryValue == 3 || mEntryValue == 4) {
        SetDalInt(kDalCurrentHub, int(HubInFocus()));
        FEGarageCurtain(true);
        // The sub-state has to be worked out before mEntryValue is cleared on the next line. Once
        // it is 0 the flow behaves like a normal entry: a later Start does not reopen the
        // showdown, and Back on the map leads to the tree.
        const int subState = mEntryValue == 3 ? kShowdownA : kShowdownB;
        mEntryValue = 0;
        PushShowdown(0, HubInFocus(), subState, false);
        return;
    }
    if (mEntryValue == 5) {
        const uint32_t hub = uint32_t(DalInt(kDalCurrentHub));
        mEntryValue = 0;
        PushShowdown(2, hub, kShowdownFinal, false);
        return;
    }
    ShowMapPackage();
}

void FEHubMapStateManager::PushShowdown(int mode, uint32_t hub, int subState, bool forward) {
    // The sub-state passed in decides how OnChildFinished will read the result. If the showdown
    // flow cannot be created, the current state stays as it is.
    FEStateManager* showdown = Make(kShowdownFlow, this, mode, int(hub));
    if (showdown == nullptr) return;
    if (forward)
        GoForwardToManager(showdown, subState, 1);
    else
        PushChild(showdown, subState);
}

void FEHubMapStateManager::PushMemcard(int mode, int subState) {
    if (FEStateManager* card = Make(FEFlows::kMemcard, this, mode)) PushChild(card, subState);
}

void FEHubMapStateManager::LoadHubs() {
    FEMapScreen* map = FEMapScreen::Get();
    // The map screen points into mTiers, so it must let go before the clear; otherwise it would be
    // left with pointers to destroyed entries.
    if (map != nullptr) map->ReleaseTiers();
    mTiers.clear();
    DALHubCommands::GetMapHubs hubs(CareerMap());
    ScreenDataAccess().ExecuteCommand(&hubs);
    mTiers = std::move(hubs.mTiers);
    mFirstHub = hubs.mCurrentHub;
    // Cleared for reloads in general; ShowMapPackage sets it again straight afterwards for the one
    // activation that may reuse this fetch.
    mTiersFresh = false;
    if (map == nullptr) return;
    map->LoadTiers(&mTiers, mFirstHub, CareerMap());
}

void FEHubMapStateManager::ShowMapPackage() {
    LoadHubs();
    // The map package about to come up takes these tiers as they are.
    mTiersFresh = true;
    // The command works on mTiers, so it has to come after LoadHubs.
    DALHubCommands::GetNewlyUnlockedHubs news(&mTiers, true);
    ScreenDataAccess().ExecuteCommand(&news);
    // Entry 1 goes to the race-day package whatever the news command found.
    if (mEntryValue == 1) {
        SwitchToPackage(FEMapScreen::kRaceDayPackage, kMap);
        return;
    }
    // The tree comes up when there is neither news nor a hub in focus. For example, with both
    // lists empty and no hub entry, but a focused hub, the career map opens on that hub.
    const bool newsToShow = !news.mFirst.empty() || !news.mSecond.empty() || news.mHubEntry != nullptr;
    if (newsToShow || HubInFocus() != 0)
        SwitchToPackage(FEMapScreen::kCareerPackage, kMap);
    else
        SwitchToPackage(kTreePackage, kTree);
}

void FEHubMapStateManager::SelectAfterActivate() {
    mTwoPlayers = false;
    FEMapScreen* map = FEMapScreen::Get();
    // A focused hub takes precedence over unlock news, so the animation starts when no hub is in
    // focus. Update then waits for the animation to end.
    if (HubInFocus() != 0) {
        if (map != nullptr) map->SelectHubByKey(HubInFocus());
    } else if (map != nullptr && map->HasNews()) {
        map->StartAnimation();
        SetSubState(kUnlockAnimation);
    } else if (map != nullptr) {
        map->SelectHubByKey(0);
        map->SelectDefault(false, false);
    }
    if (mEntryValue == 1 && DalInt(kDalRaceDayHint) == 0) {
        // The mark is stored before the dialog appears, so the hint is not raised again on the
        // next activation. mCameraDonePending holds back ICE_CAMERA_DONE until the sub-state is
        // kMap again, where OnSubStateChanged sends it.
        SetDalInt(kDalRaceDayHint, 1);
        mCameraDonePending = true;
        ShowSubState(kRaceDayHint);
    }
}

void FEHubMapStateManager::OnActivate() {
    // Only the first package after the entry's fetch takes its tiers as they
    // are; every later activation fetches them again.
    const bool fresh = mTiersFresh;
    mTiersFresh = false;
    switch (mSubState) {
    case kMap:
        if (fresh && FEMapScreen::Get() != nullptr) {
            FEMapScreen::Get()->LoadTiers(&mTiers, mFirstHub, CareerMap());
        } else {
            LoadHubs();
        }
        SelectAfterActivate();
        break;
    case kTree: {
        EMagicBlackCurtainOff::Post();
        FEMapTreeMenu* menu = FEMapTreeMenu::Get();
        // A saved tree means the player left through a child or the map. Its levels are rebuilt as
        // they were and the copy is dropped, so a later activation without a new copy starts from
        // the root group.
        if (mSavedTree != nullptr) {
            if (menu != nullptr) menu->BuildLevels(*mSavedTree);
            mSavedTree.reset();
            // This puts the player back in the folder they left: if mTreeSubState is
            // kGarageFolder, the flow goes there instead of staying in kTree.
            if (mTreeSubState != mSubState) SetSubState(mTreeSubState);
        } else {
            mTreeSubState = kTree;
            FETreeNodeList list;
            AddFETreeNodesForGroup(kRootTreeGroup, &list);
            if (menu != nullptr) menu->PushLevelWrapper(&list);
            ClearNodeList(&list);
        }
        if (menu != nullptr) menu->SetTitleHash(kTreeTitle);
        break;
    }
    case kNotEligible:
        if (FEHubNotEligible* screen = FEHubNotEligible::Get())
            screen->Fill(FEHubMissingModesFor(HubInFocus()));
        break;
    case kRaceDayMapAgain:
        // The reload has to come first: it selects the new hub and, through SelectAfterActivate,
        // resets mTwoPlayers. Done after the settings call, it would wipe the split-screen choice
        // made there.
        ReloadHubs();
        OpenMadeRaceDaySettings(CurrentHubPlayMode() == int(Gameplay::GHubRecord::PLAY_MODE_SPLIT) ? 1 : 0,
                                kRaceDaySettingsNew);
        break;
    default:
        break;
    }
}

void FEHubMapStateManager::ReloadHubs() {
    LoadHubs();
    SelectAfterActivate();
}

void FEHubMapStateManager::OpenMadeRaceDaySettings(int mode, int settingsState) {
    if (!IsEligible()) {
        SwitchToPackage(kNotEligiblePackage, kNotEligibleAfterEdit);
        return;
    }
    // This sets the flag and does not clear it; mode 0 relies on the reset done by the reload just
    // before.
    if (mode == 1) mTwoPlayers = true;
    if (FEStateManager* settings = Make(kRaceDaySettingsFlow, this, mode)) PushChild(settings, settingsState);
}

int FEHubMapStateManager::MadeRaceDayMapState(uint32_t hubKey) const {
    // A multiplayer race day gives -1, which tells the caller to open no settings. Any other play
    // mode, and also a hub without a record, gives kRaceDayMapAgain.
    Gameplay::GHubRecord record;
    if (RaceDayRecord(hubKey, record) && record.GetPlayMode() == Gameplay::GHubRecord::PLAY_MODE_MULTIPLAYER)
        return -1;
    return kRaceDayMapAgain;
}

void FEHubMapStateManager::Update() {
    if (mSubState != kUnlockAnimation) return;
    FEMapScreen* map = FEMapScreen::Get();
    // The state is held until the map's animation reaches its end step; without a map screen
    // nothing moves on.
    if (map == nullptr || map->AnimationStep() < FEMapScreen::kAnimationEnd) return;
    FEStats* stats = GetFEStats();
    // A non-zero stat means the unlock save was already started once, so the flow goes straight
    // back to the map. The stat is raised before the save is pushed, so it is already set while
    // that save runs.
    if (stats != nullptr && stats->GetStat(kUnlockSaveStat) != 0.0f) {
        SetSubState(kMap);
        return;
    }
    if (stats != nullptr) stats->SetStat(kUnlockSaveStat, 1.0f);
    PushMemcard(kMemcardUnlock, kUnlockSave);
}

void FEHubMapStateManager::OnSubStateChanged() {
    switch (mSubState) {
    case kMap:
        if (mCameraDonePending) {
            mCameraDonePending = false;
            if (cFEng* feng = cFEng::Get())
                feng->QueuePackageMessage(FEHashUpper("ICE_CAMERA_DONE"), nullptr, nullptr);
        }
        break;
    case kDeleteSave:
        // The hook has to be set before the memory-card flow is created on the next line.
        FEHubMapSaveHooksService::Get().SetDoNotDefaultData(true);
        PushMemcard(kMemcardAfterDelete, kDeleteSaving);
        break;
    case kShowRaceDayQuestion:
    case kShowDeleteQuestion:
    case kShowDeletedNotice:
        // The dialog state is reached by adding one, so in the enum each of these three states
        // must be followed directly by its dialog. Inserting a state between them would open the
        // wrong one.
        ShowSubState(mSubState + 1);
        break;
    default:
        break;
    }
}

void FEHubMapStateManager::SetTreeInput(bool enabled) {
    if (FEMapTreeMenu* menu = FEMapTreeMenu::Get()) menu->SetInputEnabled(enabled);
}

void FEHubMapStateManager::ShowState() {
    // Tree input is off while a dialog is up; OnButtonSelected turns it on again at its end.
    SetTreeInput(false);
    switch (mSubState) {
    case kPlayersForHub:
        ShowTwoButtons(kPlayersHubText, kOnePlayer, kSplitScreen);
        break;
    case kPlayersForNewRaceDay:
        ShowTwoButtons(kPlayersNewText, kOnePlayer, kSplitScreen);
        break;
    case kCannotCreate:
        ShowOK(kCannotCreateText);
        break;
    case kRaceDayQuestion:
        ShowTwoButtons(kRaceDayText, kRaceDayPlay, kRaceDayDelete);
        break;
    case kDeleteQuestion: {
        Gameplay::GHubRecord record;
        if (RaceDayRecord(HubInFocus(), record) && record.GetIsShared() != 0) {
            char name[Gameplay::GHubRecord::kRaceNameSize + 1] = {};
            // The precision stops the read after kRaceNameSize characters, so a name that fills
            // its whole field needs no terminator. The extra byte in the buffer leaves room for
            // the one written here.
            std::snprintf(name, sizeof name, "%.*s", int(Gameplay::GHubRecord::kRaceNameSize),
                          record.GetRaceName());
            char text[512];
            FELocalizedSprintf(text, kDeleteSharedFormat, static_cast<const char*>(name));
            // Keeps the text terminated even if the localized format and the name together fill
            // all 512 bytes.
            text[511] = '\0';
            FEShowDialogChoice(text);
        } else {
            const char* text = GetLocalizedString(kDeleteText);
            FEShowDialogChoice(text != nullptr ? text : "");
        }
        break;
    }
    case kDeletedNotice:
        ShowOK(kDeletedText);
        break;
    case kRaceDayHint:
        ShowOK(kRaceDayHintText);
        break;
    case kUnlockHint:
        ShowOK(kUnlockHintText);
        break;
    default:
        break;
    }
}

void FEHubMapStateManager::ShowCreateRaceDayChoice() {
    ShowSubState(kPlayersForNewRaceDay);
}

void FEHubMapStateManager::OpenRaceDaySettings(int subState, int countdown, bool forward) {
    // Variant 1 asks for the two-player settings, 0 for one player. The same flag later picks the
    // car-select entry.
    FEStateManager* settings = Make(kRaceDaySettingsFlow, this, mTwoPlayers ? 1 : 0);
    if (settings == nullptr) return;
    if (forward)
        GoForwardToManager(settings, subState, countdown);
    else
        PushChild(settings, subState);
}

bool FEHubMapStateManager::OpenRaceDayFlow(int mode) {
    // The slot comes from the map's selection; with no map screen kNoCustomSlot is sent instead.
    // False tells the caller that no flow was opened.
    const FEMapScreen* map = FEMapScreen::Get();
    FEStateManager* manage =
        Make(kRaceDayFlow, this, mode, map != nullptr ? map->CustomSlot() : kNoCustomSlot);
    if (manage == nullptr) return false;
    GoForwardToManager(manage, kRaceDayManage, mPushCount);
    return true;
}

void FEHubMapStateManager::OnButtonSelected(uint32_t button) {
    // The second button of a two-button dialog; any other is the first.
    const int id = FEIsConfirmButton(button) ? 1 : 0;
    FEMapScreen* map = FEMapScreen::Get();
    switch (mSubState) {
    case kPlayersForHub:
        // The first button does not write the flag, so one player depends on the false left by
        // SelectAfterActivate or by a cancelled child in OnChildFinished.
        if (id == 1) mTwoPlayers = true;
        PushCarSelect(2);
        break;
    case kPlayersForNewRaceDay:
        if (id == 1) mTwoPlayers = true;
        OpenRaceDayFlow(id);
        break;
    case kRaceDayQuestion:
        if (id == 0) {
            Gameplay::GHubRecord record;
            // A hub without a record, or a multiplayer one, opens no settings.
            if (!RaceDayRecord(HubInFocus(), record) ||
                record.GetPlayMode() == Gameplay::GHubRecord::PLAY_MODE_MULTIPLAYER)
                break;
            // A saved race day already has its play mode, so the player count is taken from the
            // record and not asked for again.
            mTwoPlayers = record.GetPlayMode() == Gameplay::GHubRecord::PLAY_MODE_SPLIT;
            OpenRaceDaySettings(kRaceDaySettingsSaved, 1, true);
        } else {
            GoBackToState(kShowDeleteQuestion);
        }
        break;
    case kDeleteQuestion:
        // In this dialog the first button is the refusal and leads back to the race-day question;
        // the second one deletes.
        if (id == 0) {
            GoBackToState(kShowRaceDayQuestion);
        } else {
            if (map != nullptr && map->GetSelectedHub() != nullptr) {
                DALHubCommands::DeleteCustomMapHub remove(*map->GetSelectedHub());
                if (!ScreenDataAccess().ExecuteCommand(&remove)) {
                    // Nothing was deleted: no notice and no save.
                    GoBackToState(kMap);
                    break;
                }
                // The tiers are not fetched again at this point, so the map is brought up to date
                // by hand: crown off, panel buttons off, info panel refilled.
                map->ShowCrown(map->GetSelectedHub(), false);
                map->ShowPanelButtons(false);
                map->RefillInfoPanel();
            }
            GoForwardToState(kShowDeletedNotice);
        }
        break;
    case kDeletedNotice:
        // The save follows the notice: kDeleteSave makes OnSubStateChanged push the memory card
        // under kDeleteSaving, and when that ends OnChildFinished returns to kMap.
        GoForwardToState(kDeleteSave);
        break;
    case kCannotCreate:
    case kRaceDayHint:
    case kUnlockHint:
        GoBackToState(kMap);
        break;
    default:
        break;
    }
    SetTreeInput(true);
}

void FEHubMapStateManager::HideTreeObjects() {
    for (uint32_t hash : kTreeObjects)
        if (FEObject* o = FEngFindObject(kTreePackage, hash)) {
            FEngSetVisible(o, false);
            FEngSetScript(o, FEHashUpper("HIDE"), true);
        }
}

bool FEHubMapStateManager::LeavesForRace(int subState, int result) {
    // The same number means different things here: car select leaves for a race with 1, the
    // showdown with 0. These pairs match the cases in OnChildFinished that end the flow with
    // result 1, so change both together.
    return ((subState == kCarSelect || subState == kCarSelectDirect) && result == 1) ||
           ((subState == kShowdownA || subState == kShowdownB) && result == 0);
}

void FEHubMapStateManager::OnChildFinished(int result) {
    HideTreeObjects();
    switch (mSubState) {
    case kMovie:
        Start();
        break;
    case kOverview:
    case kTreeChild:
    case kCustomiseFromTree:
    case kCodeSave:
        // Hubs are fetched again because the child may have changed what is unlocked, and the
        // choice between map and tree is made afresh. If the tree comes up, OnActivate restores
        // the saved levels.
        ShowMapPackage();
        break;
    case kCustomiseFromMap:
        // No fresh mark is set on this path, so OnActivate fetches the hubs again when the package
        // comes up.
        SwitchToPackage(FEMapScreen::kCareerPackage, kMap);
        break;
    case kCarSelect:
        if (result == 1)
            ExitWithResult(1, true);
        else
            ShowMapPackage();
        break;
    case kCarSelectDirect:
        // Any result other than 1 ends the flow with 0, since there is no map to go back to.
        ExitWithResult(result == 1 ? 1 : 0, true);
        break;
    case kRaceDayManage:
        // 0 returns to the question about players, 1 starts the flow over, and 2 means a race day
        // was made whose hub key is in kDalCurrentHub.
        if (result == 0) {
            mTwoPlayers = false;
            ShowCreateRaceDayChoice();
        } else if (result == 1) {
            Start();
        } else if (result == 2) {
            const uint32_t made = uint32_t(DalInt(kDalCurrentHub));
            const int state = MadeRaceDayMapState(made);
            if (state >= 0) {
                // Selecting the new hub before the switch lets the reload in OnActivate find it
                // and focus it. A state of -1 skips both steps.
                mSelectedHub = made;
                SwitchToPackage(FEMapScreen::kRaceDayPackage, state);
            }
        }
        break;
    case kRaceDaySettingsNew:
    case kRaceDaySettingsSaved:
        if (result == 0) {
            mTwoPlayers = false;
            // Cancelling leads back to where the settings came from: the map for a newly made race
            // day, the question dialog for a saved one.
            if (mSubState == kRaceDaySettingsNew)
                SetSubState(kMap);
            else
                ShowSubState(kRaceDayQuestion);
        } else if (result == 1) {
            PushCarSelect(1);
        }
        break;
    case kDeleteSaving:
        SetSubState(kMap);
        break;
    case kShowdownA:
    case kShowdownB:
        if (result == 0)
            ExitWithResult(1, true);
        else if (result == 1)
            SwitchToPackage(FEMapScreen::kCareerPackage, kMap);
        break;
    case kShowdownFinal:
        if (GCareer* career = GCareer::Get()) {
            // Stats are cleared and hub-key capture is turned off before the save is pushed.
            // Capture is turned on again under kShowdownSaved, so the two calls bracket the save
            // and must stay paired.
            career->ClearStats();
            career->SetCaptureHubKey(false);
        }
        PushMemcard(kMemcardAfterDelete, kShowdownSaved);
        break;
    case kShowdownSaved:
        if (GCareer* career = GCareer::Get()) career->SetCaptureHubKey(true);
        SwitchToPackage(FEMapScreen::kCareerPackage, kMap);
        break;
    case kUnlockSave:
        // The hint is shown once; afterwards the stored value sends the flow straight to the map.
        if (DalInt(kDalUnlockHint) != 0) {
            SetSubState(kMap);
        } else {
            SetDalInt(kDalUnlockHint, 1);
            ShowSubState(kUnlockHint);
        }
        break;
    case kTreeSave:
        SetSubState(kTree);
        HideTreeObjects();
        break;
    case kCodeEntry:
        // An accepted code is saved first, and the map or tree is chosen after that save ends;
        // other results skip the save.
        if (result == 1)
            PushMemcard(kMemcardCode, kCodeSave);
        else
            ShowMapPackage();
        break;
    default:
        break;
    }
}

void FEHubMapStateManager::OnExit() {
    // A non-zero result means leaving for a race, and then the garage camera is not moved back.
    if (mResult != 0) return;
    CameraMove(mEntryValue == 0 ? "FEICECAM_CAM2BCK" : "FEICECAM_CAM8BCK");
}

bool FEHubMapStateManager::IsEligible() const {
    // Race-day entries and hubs flagged kChallenge skip the check of owned cars; other hubs need a
    // car for each required mode.
    if (mEntryValue == 1) return true;
    if (FEMapScreen* map = FEMapScreen::Get())
        if ((map->SelectedFlags() & kChallenge) != 0) return true;
    return !FEHubMissingModesFor(HubInFocus()).Any();
}

void FEHubMapStateManager::PushCarSelect(int countdown) {
    if (!IsEligible()) {
        SwitchToPackage(kNotEligiblePackage, kNotEligible);
        return;
    }
    // The DAL must name the hub before car select is created, as later steps read the current hub
    // from there.
    SetDalInt(kDalCurrentHub, int(HubInFocus()));
    // Two players count just for race days: entry 1 gives 3 with mTwoPlayers set and 1 without,
    // while other entries give 0 whatever the flag says.
    const int entry = mEntryValue != 1 ? 0 : mTwoPlayers ? 3 : 1;
    if (DalInt(kDalChallengeHub) != 0 && DalInt(kDalChallengeDay) == 0) FEGarageCurtain(true);
    if (FEStateManager* select =
            Make(FEHubMapCarSelectStateManager::kFlowName, this, entry, int(HubInFocus())))
        GoForwardToManager(select, kCarSelect, countdown);
}

void FEHubMapStateManager::EnterTreeChild(FEStateManager* child, int subState) {
    if (child == nullptr) return;
    // The copy has to be taken while the tree menu still exists, because OnActivate rebuilds the
    // levels from it. A child that could not be created changes nothing.
    if (FEMapTreeMenu* menu = FEMapTreeMenu::Get()) mSavedTree = menu->CopyItems();
    GoForwardToManager(child, subState, 1);
}

void FEHubMapStateManager::OnItemChosen(uintptr_t item, int) {
    switch (uint32_t(item)) {
    case 45:
        // Pairs with the CAM3BCK move that OnBack plays on the way from the map to the tree. The
        // tree is saved here as for a child, so Back finds it as it was.
        CameraMove("FEICECAM_CAM3");
        if (FEMapTreeMenu* menu = FEMapTreeMenu::Get()) mSavedTree = menu->CopyItems();
        GoForwardToPackage(FEMapScreen::kCareerPackage, kMap, 1);
        break;
    case 46:
        EnterTreeChild(Make(kOverviewFlow, this, 0), kOverview);
        break;
    case 47:
        SetSubState(kGarageFolder);
        break;
    case 48:
        EnterTreeChild(Make(kMarkersFlow, this, 0), kTreeChild);
        break;
    case 35:
        EnterTreeChild(Make(kStatsFlow, this, 0), kTreeChild);
        break;
    case 32:
        EnterTreeChild(Make(kCodeEntryFlow, this, 0), kCodeEntry);
        break;
    case 118:
        // Saving takes no copy of the tree; when the card flow ends, kTreeSave simply returns to
        // kTree.
        PushMemcard(kMemcardTree, kTreeSave);
        break;
    case 49:
        EnterTreeChild(Make(kCarLotFlow, this, 0), kTreeChild);
        break;
    case 50:
        EnterTreeChild(Make(kCustomizeFlow, this, 0), kCustomiseFromTree);
        break;
    default:
        break;
    }
}

void FEHubMapStateManager::OnSelectionChanged(uintptr_t item) {
    // Moving onto the garage group opens its level as a preview; the sub-state changes to
    // kGarageFolder later, when the item is chosen.
    if (mSubState == kTree && uint32_t(item) == kGarageTreeGroup) {
        FETreeNodeList list;
        AddFETreeNodesForGroup(kGarageTreeGroup, &list);
        if (FEMapTreeMenu* menu = FEMapTreeMenu::Get()) menu->OpenLevel(&list);
        ClearNodeList(&list);
    }
    HideTreeObjects();
    // Remembered so that OnActivate can return to the same folder after a child.
    mTreeSubState = mSubState;
}

void FEHubMapStateManager::OnAccept() {
    switch (mSubState) {
    case kMap: {
        FEMapScreen* map = FEMapScreen::Get();
        // The tests below run from special to general and their order matters. Flags of 0, from no
        // map or no selection, match none of them, so Accept does nothing.
        const uint32_t flags = map != nullptr ? map->SelectedFlags() : 0;
        if ((flags & kRaceDay) != 0) {
            FEPlayEventSound(1);
            // On a race-day marker, locked leads to making a new one and unlocked to the
            // play-or-delete question. With kRaceDay and kLocked set and kDalSaveDevice at 0, the
            // player gets the cannot-create dialog instead.
            if ((flags & kLocked) != 0) {
                if (DalInt(kDalSaveDevice) != 0)
                    ShowCreateRaceDayChoice();
                else
                    ShowSubState(kCannotCreate);
            } else {
                ShowSubState(kRaceDayQuestion);
            }
        } else if ((flags & kGarage) != 0) {
            if (FEStateManager* customise = Make(kCustomizeFlow, this, 0, 1))
                GoForwardToManager(customise, kCustomiseFromMap, 1);
        } else if (flags != 0 && mEntryValue == 1) {
            FEPlayEventSound(1);
            ShowSubState(kPlayersForHub);
        } else if ((flags & kShowdown) != 0 && (flags & (kWon | kDominated)) == 0) {
            FEPlayEventSound(1);
            // This path does not go through PushCarSelect, so it needs its own eligibility check
            // and has to store the current hub itself.
            if (!IsEligible()) {
                SwitchToPackage(kNotEligiblePackage, kNotEligible);
                break;
            }
            SetDalInt(kDalCurrentHub, int(HubInFocus()));
            FEGarageCurtain(true);
            PushShowdown(0, HubInFocus(), kShowdownA, true);
        } else if (flags != 0 && (flags & kLocked) == 0) {
            // Won or dominated showdowns end up here too: kShowdown with kWon and without kLocked
            // fails the test above and goes to car select like a normal hub.
            FEPlayEventSound(1);
            PushCarSelect(1);
        }
        break;
    }
    case kNotEligible:
    case kNotEligibleAfterEdit:
    case kRaceDayHint:
    case kUnlockHint:
        FEPlayEventSound(1);
        GoBackToState(kMap);
        break;
    default:
        break;
    }
}

void FEHubMapStateManager::OnBack() {
    switch (mSubState) {
    case kMap:
        // Both values must be cleared, as HubInFocus would otherwise still report a hub and
        // ShowMapPackage would choose the map over the tree.
        mSelectedHub = 0;
        gHubOverride = 0;
        FEPlayEventSound(2);
        if (mEntryValue == 0) {
            CameraMove("FEICECAM_CAM3BCK");
            GoBackToPackage(kTreePackage, kTree, 1);
        } else {
            ExitWithResult(0, true);
        }
        break;
    case kTree:
        ExitWithResult(0, true);
        break;
    case kGarageFolder:
        SetSubState(kTree);
        break;
    case kNotEligible:
    case kNotEligibleAfterEdit:
    case kPlayersForHub:
    case kPlayersForNewRaceDay:
    case kCannotCreate:
    case kRaceDayQuestion:
    case kRaceDayHint:
    case kUnlockHint:
        FEPlayEventSound(2);
        GoBackToState(kMap);
        break;
    case kDeleteQuestion:
        FEPlayEventSound(2);
        GoBackToState(kShowRaceDayQuestion);
        break;
    case kDeletedNotice:
        // The hub is already deleted by now, so Back cannot skip the save and takes the same step
        // as the OK button.
        GoForwardToState(kDeleteSave);
        break;
    default:
        break;
    }
}

void FEHubMapStateManager::OnLeft(uint32_t) {
    if (mSubState == kGarageFolder) SetSubState(kTree);
}

void FEHubMapStateManager::OnButtonPressed4() {
    FEMapScreen* map = FEMapScreen::Get();
    // Locked hubs have no panel to toggle; the sound is also held back for them.
    if (mSubState != kMap || map == nullptr || (map->SelectedFlags() & kLocked) != 0) return;
    FEPlayEventSound(11);
    map->ToggleInfoPanel();
}

void FEHubMapStateManager::OnLeftTriggerPressed() {
    FEMapScreen* map = FEMapScreen::Get();
    if (mSubState != kMap || map == nullptr) return;
    // Info mode 2 with a selected hub pages through races; in other cases the trigger moves
    // between tiers. OnRightTriggerPressed applies the same test, so keep the two alike.
    if (mSelectedHub != 0 && map->InfoMode() == 2)
        map->PreviousRace();
    else
        map->PreviousTier();
}

void FEHubMapStateManager::OnRightTriggerPressed() {
    FEMapScreen* map = FEMapScreen::Get();
    if (mSubState != kMap || map == nullptr) return;
    if (mSelectedHub != 0 && map->InfoMode() == 2)
        map->NextRace();
    else
        map->NextTier();
}

// --- the tree menu -----------------------------------------------------------------------

FEMapTreeMenu::FEMapTreeMenu(const ScreenConstructorData& data) : FEAnimMenu(data) {
    // The newest menu takes the pointer, and the destructor clears it just when it still names
    // that menu, so overlapping lifetimes are handled.
    gTreeMenu = this;
}
FEMapTreeMenu::~FEMapTreeMenu() {
    if (gTreeMenu == this) gTreeMenu = nullptr;
}
FEMapTreeMenu* FEMapTreeMenu::Get() {
    return gTreeMenu;
}

// --- the not-eligible screen -------------------------------------------------------------

FEHubNotEligible::FEHubNotEligible(const ScreenConstructorData& data) : MenuScreen(data) {
    gNotEligible = this;
}
FEHubNotEligible::~FEHubNotEligible() {
    if (gNotEligible == this) gNotEligible = nullptr;
}
FEHubNotEligible* FEHubNotEligible::Get() {
    return gNotEligible;
}

void FEHubNotEligible::Fill(const FEHubMissingModes& modes) {
    static constexpr const char* kIcons[4] = {"MODE_ICON_GRIP", "MODE_ICON_DRIFT", "MODE_ICON_DRAG",
                                              "MODE_ICON_SPEED"};
    const char* p = GetPackageName();
    // Missing modes fill the slots from 1 without gaps. If modes 1 and 3 are missing, MODE_1_DATA
    // gets kModeTexts[1], MODE_2_DATA gets kModeTexts[3], and the icons of modes 0 and 2 run
    // ELIGIBLE.
    int slot = 1;
    for (int m = 0; m < 4; ++m) {
        if (modes.missing[m]) {
            char name[24];
            std::snprintf(name, sizeof name, "MODE_%d_DATA", slot++);
            if (FEObject* o = FEngFindObject(p, FEHashUpper(name))) {
                FEngSetLanguageHash(o, kModeTexts[m]);
                FEngSetScript(o, FEHashUpper("SHOW"), true);
            }
        } else if (FEObject* icon = FEngFindObject(p, FEHashUpper(kIcons[m]))) {
            FEngSetScript(icon, FEHashUpper("ELIGIBLE"), true);
        }
    }
    int lines = 0;
    // The type test has to come before the cast, since only a string object has the text, leading
    // and width read below.
    if (FEObject* o = FEngFindObject(p, kText); o != nullptr && o->type == FEObjType_String) {
        const FEString* text = static_cast<const FEString*>(o);
        if (const FEFont* font = FindFont(o->handle); font != nullptr && text->GetText() != nullptr)
            lines = LineCount(font, text->GetText(), text->leading, 0, text->maxWidth, true);
    }
    // Keeps the message within SET_2 to SET_4. Text that could not be measured leaves 0 lines and
    // sends SET_2; seven lines would send SET_4.
    lines = std::clamp(lines, 2, 4);
    char message[16];
    std::snprintf(message, sizeof message, "SET_%d", lines);
    if (cFEng* feng = cFEng::Get()) feng->QueuePackageMessage(FEHashUpper(message), p, nullptr);
}

// --- registration ------------------------------------------------------------------------

namespace {
FEStateManager* MakeHubMap(const FEFlowRequest& r) {
    // Of the request, just the parent and entry value are used; variant, flag and movie are
    // ignored.
    return new FEHubMapStateManager(r.parent, r.entryValue);
}
MenuScreen* MakeTreeMenu(const ScreenConstructorData& data) {
    return new FEMapTreeMenu(data);
}
MenuScreen* MakeNotEligible(const ScreenConstructorData& data) {
    return new FEHubNotEligible(data);
}
} // namespace

void RegisterHubMap() {
    // The same factory can answer two names. The lookup below keeps a flow already registered
    // under the online name, so that flow must be registered before this runs to be left in place.
    FEFlows::Register(FEHubMapStateManager::kFlowName, &MakeHubMap);
    // The main menu opens the map by the online map's name; until that flow
    // has its own row the base map answers it.
    if (FEFlows::Find(FEMainStateManager::kOnlineHubMap) == nullptr)
        FEFlows::Register(FEMainStateManager::kOnlineHubMap, &MakeHubMap);
    RegisterScreenFactory(FEHubMapStateManager::kTreePackage, &MakeTreeMenu);
    RegisterScreenFactory(FEHubMapStateManager::kNotEligiblePackage, &MakeNotEligible);
    RegisterMapScreens();
}
