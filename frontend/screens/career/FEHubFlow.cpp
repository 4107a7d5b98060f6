/*
 * Runs the hub as one state machine, in which mSubState decides what each input, dialog answer or
 * returning child flow does. Construction reads the hub's facts and subscribes to the gameplay
 * port, Start loads the cars and begins the arrival steps, and OnActivate builds the menu once the
 * hub's package is up. Moving the focus opens the next menu level, and choosing an item then moves
 * the sub-state into it. Car picks wait in mPending until they are flushed. Each way out records
 * mExitResult, from which OnExit settles detuning and starts a chosen event.
 */
#include "frontend/screens/career/FEHubFlow.h"
#include "frontend/screens/career/FEHubRewardScreens.h"
#include "frontend/screens/career/FEHubShadow.h"

#include "frontend/dal/DALGameHubs.h"
#include "frontend/dal/DALHub.h"
#include "frontend/dal/DALPerformance.h"
#include "frontend/dal/DALRaceDay.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/widgets/FETreeData.h"
#include "frontend/screens/common/FEBlueprintSummary.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/common/FEShellServices.h"

#include "core/Hash.h"
#include "core/Timer.h"
#include "game/events/Events.h"
#include "game/hermes/Ports.h"

#include <algorithm>
#include <cstring>

namespace {

// The shadow flow's request: its entry and the practice item that chose it.
FEFlowRequest ShadowRequest(FEStateManager* hub, int entry, int item) {
    FEFlowRequest request;
    request.parent = hub;
    request.entryValue = entry;
    request.variant = item;
    return request;
}

using namespace FEHubStates;

// The manager constructed last. The destructor clears it only if it still points at that object,
// so destroying an older manager after a newer one was built leaves the newer one in place.
FEHubStateManager* gCurrent = nullptr;
// The live hub screen, read through its own accessor.
FEHubScreen* HubScreen() {
    return FEHubScreen::Get();
}

uint32_t RealTicks() {
    return RealTimeTicks;
}
// Source of time for the delayed car selections, shared by all managers. SetClock replaces it, and
// passing null restores RealTicks.
FEHubStateManager::Clock gClock = &RealTicks;

// The hub facts and the event, car and race values.
constexpr DALDataId kDalCustomHub = 14021, kDalNormalHub = 14022, kDalChallengeHub = 14018,
                    kDalHubAttribute = 14020, kDalFlags2 = 14023, kDalTwoPlayers = 14024,
                    kDalOneAtATime = 14017, kDalLocalPlayers = 14026, kDalOnlineOwner = 12005,
                    kDalHubCar = 6002, kDalCarDamageState = 6020, kDalModeCarDamage = 6021,
                    kDalStoredDamage = 6023, kDalCarFlag = 14025, kDalEventCount = 14003, kDalEventId = 14007,
                    kDalEventName = 3047, kDalRaceMode = 3057, kDalRaceKind = 3014, kDalDominated = 14012,
                    kDalRepairMarkers[2] = {6017, 6018}, kDalHubMarkerCount = 14029;

// Root items: id, text, chosen in the menu.
constexpr uint32_t kItemProgress = 2, kItemEvents = 1, kItemCars = 3, kItemRepair = 4, kItemLeaderboards = 22,
                   kItemOptions = 30, kItemSave = 118, kItemQuit = 8, kItemLeave = 9;
constexpr uint32_t kItemCustomise = 13, kItemRace = 14, kItemPractice = 15, kItemPracticeAlone = 16,
                   kItemOwnShadow = 17;
constexpr uint32_t kCustomHubFallbackTitle = 0x2C4C1D7Bu;
// The practice level's items with their texts; those from 18 on are online
// only (a lost login takes them out again).
struct PracticeItem {
    // For the items other than practising alone, this id is also passed to the shadow flow as its
    // request's variant.
    uint32_t id;
    uint32_t text;
};
constexpr PracticeItem kPracticeItems[] = {
    {16, 0x752E8D92u}, {17, 0x1ADBDFCDu}, {18, 0xD5CDFB4Cu}, {19, 0xF70983E3u}, {21, 0xA02E9E65u}};
constexpr bool OnlineOnlyPractice(uint32_t id) {
    return id >= 18;
}
constexpr uint32_t kMenuPromptObject = 0x32048027u;
constexpr uint32_t kShadowPromptObject = 0x257AA2CEu, kSavePromptObject = 0xFD809DD1u,
                   kButton5PromptText = 0xE96EAE20u, kButton5Prompt = 0x0F24F1A1u;
// GetActiveBlueprintNumber's answer for a car without an active blueprint.
constexpr int kNoActiveBlueprint = 3;
// A race day played in split screen is not reported online.
constexpr uint32_t kSplitScreenPlay = 1;

// Flags, counts and damage are asked with 0 as the last argument. Reads of the hub car call
// FEScreenInt directly with -1, the value this flow treats as no car.
int DalInt(DALDataId id, int a = -1) {
    return FEScreenInt(id, a, 0);
}

// GetSize is taken to include 16 bytes ahead of the payload, so word 1 needs a message of at least
// 16 + 4 + 4 = 24 bytes. A shorter message yields 0. The copy avoids relying on the payload's
// alignment.
uint32_t PayloadWord(const Hermes::Message& message, int index) {
    uint32_t word = 0;
    const uint32_t offset = 16u + 4u * uint32_t(index);
    if (message.GetSize() >= offset + 4u) std::memcpy(&word, message.GetPayload() + 4 * index, 4);
    return word;
}

FEShellServices& Services() {
    return FEShellServicesService::Get();
}

// The hub screen's scripts on its objects, when the screen is up.
void RunObjectScript(uint32_t object, const char* script) {
    if (HubScreen() == nullptr) return;
    if (FEObject* o = HubScreen()->FindObject(object)) FEngSetScript(o, FEHashUpper(script), true);
}

} // namespace

FEHubStateManager* FEHubStateManager::Current() {
    return gCurrent;
}

void FEHubStateManager::SetClock(Clock clock) {
    gClock = clock != nullptr ? clock : &RealTicks;
}

FEHubStateManager::FEHubStateManager(FEStateManager* parent, int entryValue)
    : FEStateManager(parent, entryValue) {
    // Filled for both players, because Start loads cars only for the local ones, and -1 is what
    // the rest of the flow tests for an empty slot.
    for (auto& slot : mCars)
        slot[0] = slot[1] = -1;
    FEShellServices& services = Services();
    // Read once, here. OnExit clears the service's flag, so a later hub flow does not count as a
    // restart unless the flag is set again.
    mRestart = services.HubRestartFlag();
    mCustom = DalInt(kDalCustomHub) != 0;
    mNormal = DalInt(kDalNormalHub) != 0;
    mChallenge = DalInt(kDalChallengeHub) != 0;
    mAttribute = DalInt(kDalHubAttribute) != 0;
    mFlags2 = DalInt(kDalFlags2) != 0;
    mTwoPlayers = DalInt(kDalTwoPlayers) != 0;
    mOneAtATime = DalInt(kDalOneAtATime) != 0;
    // The clamp matters because the count bounds loops over arrays with one entry per player.
    mLocalPlayers = std::clamp(FEScreenInt(kDalLocalPlayers, -1, 1), 1, kPlayers);
    mOnline = services.IsOnlineLoggedIn();
    mOnlineOwner = DalInt(kDalOnlineOwner);
    // A flow that begins offline counts as already handled: its menu is built without the online
    // items, so OnConnectionLost has nothing to remove.
    mWentOfflineHandled = !mOnline;
    mRaceDaySelector = mNormal ? 0 : 1;
    using namespace Hermes;
    const Handler handlers[5] = {
        Handler::ForMember<FEHubStateManager, &FEHubStateManager::OnHubEventChanged>(
            this, Kinds::kMHubEventChanged),
        Handler::ForMember<FEHubStateManager, &FEHubStateManager::OnHubEventChangedAcknowledge>(
            this, Kinds::kMHubEventChangedAcknowledge),
        Handler::ForMember<FEHubStateManager, &FEHubStateManager::OnHubCarChanged>(this,
                                                                                   Kinds::kMHubCarChanged),
        Handler::ForMember<FEHubStateManager, &FEHubStateManager::OnHubCarChangedAcknowledge>(
            this, Kinds::kMHubCarChangedAcknowledge),
        Handler::ForMember<FEHubStateManager, &FEHubStateManager::OnHubEventLoad>(this,
                                                                                  Kinds::kMHubEventLoad)};
    // The ids are kept for the destructor. The handlers hold this object's address, so a
    // subscription must not outlive it.
    for (int i = 0; i < 5; ++i)
        mSubscriptions[i] = Handler::Subscribe(handlers[i], Ports::kGameplay);
    gCurrent = this;
}

FEHubStateManager::~FEHubStateManager() {
    for (uint32_t id : mSubscriptions)
        Hermes::Handler::Unsubscribe(id);
    if (gCurrent == this) gCurrent = nullptr;
}

// --- start and the hub menu --------------------------------------------------

void FEHubStateManager::Start() {
    FEShellServices& services = Services();
    Gameplay::GHubRecord raceDay;
    // The record is filled only for a custom hub, and haveRaceDay has to be tested before it is
    // used further down.
    const bool haveRaceDay = mCustom && services.CurrentRaceDay(raceDay);
    if (haveRaceDay && raceDay.GetPlayMode() != kSplitScreenPlay) {
        // The event count is capped at the record's own maximum before it bounds the GetEvent
        // loop. The report is opened with that same number, the events are added, and then it is
        // sent.
        const int events = int(std::min(raceDay.GetNumEvents(), Gameplay::GHubRecord::kMaxEvents));
        services.BeginRaceDayReport(raceDay.GetGUID(), raceDay.GetRaceName(), events);
        for (int i = 0; i < events; ++i)
            services.AddRaceDayReportEvent(raceDay.GetEvent(i).raceKey);
        services.SendRaceDayReport();
    }
    // The cars have to be loaded before any selection below, since SelectCarForEvent takes its car
    // from mCars.
    for (int player = 0; player < mLocalPlayers; ++player) {
        for (int slot = 0; slot < kModeSlots; ++slot)
            mCars[slot][player] = services.HubModeCar(player, mRaceDaySelector, slot);
        mBackupMode[player] = services.HubBackupMode(player, mRaceDaySelector);
        // The car of the mode that the backup stands in for. A backup mode of 2 gives the car in
        // slot 2, and a mode outside the ordinary slots gives -1. BuildModeCarLevel compares with
        // it to decide whether to offer the backup.
        mBackupModeCar[player] = mBackupMode[player] >= 0 && mBackupMode[player] < kBackupSlot
                                     ? mCars[mBackupMode[player]][player]
                                     : -1;
    }
    // A restart clears the damage states and goes by the selected event's mode. Otherwise a stored
    // hub car is kept, and the event decides only when there is none. These are delayed requests,
    // applied by a later FlushCarSelections.
    if (mRestart) {
        services.ClearCarDamageStates();
        for (int player = 0; player < mLocalPlayers; ++player)
            SelectCarForEvent(mSelectedEvent, player, false);
    } else {
        for (int player = 0; player < mLocalPlayers; ++player) {
            const int car = FEScreenInt(kDalHubCar, player, -1);
            if (car == -1)
                SelectCarForEvent(mSelectedEvent, player, false);
            else
                RequestCarSelection(car, player, false);
        }
    }
    // A restarted race day hands out its own repair markers, a flags-2 hub
    // the hub's count.
    auto setRepairMarkers = [this](int markers) {
        for (int player = 0; player < mLocalPlayers; ++player)
            for (DALDataId id : kDalRepairMarkers)
                ScreenDataAccess().SetInt(id, markers, player, -1, -1);
    };
    if (mRestart && haveRaceDay) setRepairMarkers(raceDay.GetRepairMarkers());
    // Comes second on purpose or not, it wins: when a restarted race day is also a flags-2 hub,
    // the hub's count overwrites the markers set just above.
    if (mRestart && mFlags2) setRepairMarkers(DalInt(kDalHubMarkerCount));
    ShowNextHubStep();
}

// The arrival steps' packages are dealt with first. After them only kComingUp goes on to build the
// menu, so an activation in another sub-state changes nothing here.
void FEHubStateManager::OnActivate() {
    if (OnArrivalActivate()) return;
    if (mSubState != kComingUp) return;
    // The event focused last becomes the selected one, so that the rebuilt hub carries on from it.
    // A negative highlight means that none was focused.
    if (mHighlight >= 0) mSelectedEvent = mHighlight;
    if (FEHubScreen* screen = HubScreen()) {
        if (mCustom) {
            // A race day shows its own name, unless it is the player's own
            // unshared race day that is no longer among the saved ones.
            Gameplay::GHubRecord raceDay;
            const bool known = Services().CurrentRaceDay(raceDay);
            bool missing = !known;
            if (known && raceDay.GetIsShared() == 0 && raceDay.GetGUID()[0] != '\0') {
                DALRaceDayCommands::DoesUserHaveCustomHub saved(0, raceDay.GetGUID());
                ScreenDataAccess().ExecuteCommand(&saved);
                missing = !saved.mFound;
            }
            if (missing)
                screen->SetTitleHash(kCustomHubFallbackTitle);
            else
                screen->SetTitleText(raceDay.GetRaceName());
        } else if (const uint32_t name = Services().CurrentHubNameHash(); name != 0) {
            screen->SetTitleHash(name);
        }
    }
    if (!mNormal) RunObjectScript(0x3F8644CAu, "HIDE");
    if (!mNormal && mLocalPlayers == 1) {
        RunObjectScript(0xF9B1DAFFu, "SHOW");
        if (HubScreen() != nullptr) HubScreen()->SetCustomLayout(true);
    }
    if (mChallenge) {
        RunObjectScript(0xEAE8B26Du, "HIDE");
        RunObjectScript(0x9A794106u, "HIDE");
    }
    BuildHubMenu();
    if (FEHubScreen* screen = HubScreen()) {
        screen->SetEventRows(BuildEventRows());
        screen->UpdateDamageDisplay(DalInt(kDalCarDamageState, 0), 0);
    }
    if (mOneAtATime) RunObjectScript(0x7BFF347Fu, "HIDE");
    RefreshScoreDisplay();
    Hermes::PostMessage(Hermes::Kinds::kMHubEntered, Hermes::Ports::kFrontend, nullptr, 0);
    // Done last, when the rows, damage and score are in place. The menu branches of
    // OnSelectionChanged and OnItemChosen act only once the sub-state is kMenu.
    SetMenuEnabled(true);
    SetSubState(kMenu);
}

// Collects ids and texts in step, so that equal positions belong together. A custom hub played
// offline, neither normal nor a challenge, gets events, cars, repair, options and leave. Progress,
// save and quit need a normal hub.
void FEHubStateManager::BuildHubMenu() {
    std::vector<uint32_t> ids, texts;
    auto add = [&](bool shown, uint32_t id, uint32_t text) {
        if (!shown) return;
        ids.push_back(id);
        texts.push_back(text);
    };
    add(mNormal && !mOneAtATime, kItemProgress, 0x194E1269u);
    add(true, kItemEvents, 0x2DF74038u);
    add(true, kItemCars, 0x5469B27Cu);
    add(!mChallenge, kItemRepair, 0xA59D8F56u);
    // Online-only: gone once the flow has seen the login go.
    add(mOnline && !mWentOfflineHandled, kItemLeaderboards, 0xCFB4338Bu);
    add(true, kItemOptions, 0x19A8C0AFu);
    add(mNormal, kItemSave, 0xB24DE892u);
    add(mNormal, kItemQuit, 0x71A65268u);
    add(true, kItemLeave, mNormal ? 0x8919FE88u : 0x2DF709C0u);
    OpenLevel(ids, texts, true);
}

// Every level goes through here so that the bookkeeping stays right: mOpenLevel backs FocusedItem
// when there is no screen, mLevelsOpened tells OnSelectionChanged whether a focus change opened
// something, and mRootLevel keeps the hub menu's ids.
void FEHubStateManager::OpenLevel(const std::vector<uint32_t>& ids, const std::vector<uint32_t>& texts,
                                  bool root) {
    mOpenLevel = ids;
    ++mLevelsOpened;
    if (root) mRootLevel = ids;
    FEOpenMenuLevel(HubScreen(), ids, texts, root);
}

// The flag is stored even without a screen, because OnLeft tests it before treating left as back.
void FEHubStateManager::SetMenuEnabled(bool enabled) {
    mMenuEnabled = enabled;
    if (HubScreen() != nullptr) HubScreen()->SetInputEnabled(enabled);
}

// The counterpart of ShowState, which turns input off for a dialog. Returning to the earlier
// sub-state without this would leave the menu deaf.
void FEHubStateManager::EnableAndGoBack() {
    SetMenuEnabled(true);
    GoBackToState(mPreviousSubState);
}

// Answers true once in this object's life and false from then on.
bool FEHubStateManager::TakeFirstEventListVisit() {
    if (mFirstEventVisitTaken) return false;
    mFirstEventVisitTaken = true;
    return true;
}

// --- levels and previews -------------------------------------------------------

void FEHubStateManager::BuildEventLevel(std::vector<uint32_t>& level) {
    // The items are event indices from 0 upwards, not event ids, so each use has to go through
    // kDalEventId first. The limit of 256 matches BuildEventRows.
    const int count = DalInt(kDalEventCount);
    for (int i = 0; i < count && i < 256; ++i)
        level.push_back(uint32_t(i));
}

// Item ids are the car handles themselves, which OnSelectionChanged casts back. Only player 0's
// cars are listed, and empty slots are skipped, so an item's position is not its slot.
void FEHubStateManager::BuildCarLevel() {
    std::vector<uint32_t> ids, texts;
    for (int slot = 0; slot < kModeSlots; ++slot) {
        if (mCars[slot][0] == -1) continue;
        ids.push_back(uint32_t(mCars[slot][0]));
        texts.push_back(Services().HubModeCarName(0, mRaceDaySelector, slot));
    }
    OpenLevel(ids, texts, false);
}

// Setting mCarActionLevel is what lets OnItemChosen go from kCarLevel to kCarAction. The car
// argument is unused, because CustomiseHubCar reads the stored hub car.
void FEHubStateManager::BuildCarActionLevel(int32_t) {
    OpenLevel({kItemCustomise}, {0x9E800967u}, false);
    mCarActionLevel = true;
}

// Maps an event's race mode to a car slot: modes 1 to 4 become slots 0 to 3, so mode 3 uses slot
// 2, and any other mode gives kNoMode. Callers test the result against kModeSlots before indexing,
// so kNoMode must not lie below it.
int FEHubStateManager::ModeSlotOfEvent(int eventIndex) const {
    const int eventId = DalInt(kDalEventId, eventIndex);
    const int mode = DalInt(kDalRaceMode, eventId);
    return mode >= 1 && mode <= 4 ? mode - 1 : kNoMode;
}

// Lists the car for the selected event's mode and, if that is the car the backup stands in for,
// the backup as a second choice. An event without a mode slot gets a single item of -1 with no
// text, which RequestCarSelection ignores.
void FEHubStateManager::BuildModeCarLevel() {
    const int slot = ModeSlotOfEvent(mSelectedEvent);
    std::vector<uint32_t> ids, texts;
    const int32_t car = slot < kModeSlots ? mCars[slot][0] : -1;
    ids.push_back(uint32_t(car));
    texts.push_back(slot < kModeSlots ? Services().HubModeCarName(0, mRaceDaySelector, slot) : 0);
    if (car != -1 && car == mBackupModeCar[0]) {
        ids.push_back(uint32_t(mCars[kBackupSlot][0]));
        texts.push_back(Services().HubModeCarName(0, mRaceDaySelector, kBackupSlot));
    }
    OpenLevel(ids, texts, false);
}

// Handles a moved focus: it opens the next level as a preview while the sub-state stays as it is.
// OnItemChosen moves the sub-state afterwards, which is why the levels are built here and not
// there.
void FEHubStateManager::OnSelectionChanged(uintptr_t item) {
    // While an overlay child is up the sub-state is held at -1, and the focus then belongs to the
    // state before it.
    const int state = mSubState == -1 ? mPreviousSubState : mSubState;
    const uint32_t id = uint32_t(item);
    const int levelsBefore = mLevelsOpened;
    switch (state) {
    case kMenu:
        if (id == kItemEvents) {
            std::vector<uint32_t> level, texts;
            BuildEventLevel(level);
            // Two lookups for each text: the index gives the event's id, and the id gives its
            // name.
            for (uint32_t i : level)
                texts.push_back(uint32_t(DalInt(kDalEventName, DalInt(kDalEventId, int(i)))));
            OpenLevel(level, texts, false);
            TakeFirstEventListVisit();
            if (FEHubScreen* screen = HubScreen()) {
                screen->SetEventRows(BuildEventRows());
                screen->MarkRacedEvents();
                if (mOnline && mLocalPlayers == 1) screen->ShowOnlineRecordHeader();
            }
        } else if (id == kItemCars) {
            BuildCarLevel();
        } else if (id == kItemOptions) {
            std::vector<uint32_t> options, labels, ids, texts;
            FEMenuGroupItems(kItemOptions, options, labels);
            // Some of the group's options are not offered in the hub. An id and its label are
            // copied or skipped together, so the two lists stay paired.
            for (size_t i = 0; i < options.size(); ++i) {
                const uint32_t option = options[i];
                if (option == 262 || option == 172 || option == 171 || option == 174 || option == 189 ||
                    option == 178)
                    continue;
                ids.push_back(option);
                texts.push_back(labels[i]);
            }
            OpenLevel(ids, texts, false);
        }
        break;
    case kCarLevel:
        // Requested with a delay, so that running through the list does not apply each car passed.
        // Every further focus replaces the request and restarts its wait.
        RequestCarSelection(int32_t(id), 0, false);
        BuildCarActionLevel(int32_t(id));
        break;
    case kEventList:
        // Only the highlight moves here. mSelectedEvent follows when the event is chosen, on the
        // way back, or at the next activation of the hub.
        mHighlight = int(id);
        FocusEvent(int(id));
        OpenLevel({kItemRace, kItemPractice}, {0x697571A4u, 0x33B88A46u}, false);
        // A race day keeps the event's index, other hubs its id.
        Services().KeepFocusedEvent(mCustom ? int(id) : DalInt(kDalEventId, int(id)));
        break;
    case kRaceCar:
    case kPracticeCar:
        RequestCarSelection(int32_t(id), 0, false);
        break;
    case kRaceOrPractice:
        if (id == kItemRace) {
            BuildModeCarLevel();
        } else if (id == kItemPractice) {
            // The login is asked again because mOnline still holds the answer from construction.
            const bool offline = !mOnline || !Services().IsOnlineLoggedIn();
            const bool kind10 = DalInt(kDalRaceKind, DalInt(kDalEventId, mSelectedEvent)) == 10;
            std::vector<uint32_t> keptIds, keptTexts;
            for (const PracticeItem& item : kPracticeItems) {
                // Offline play leaves items 16 and 17. Race kind 10 leaves item 16 alone, online
                // or not. Otherwise all the practice items are kept.
                if (offline && OnlineOnlyPractice(item.id)) continue;
                if (kind10 && item.id != kItemPracticeAlone) continue;
                keptIds.push_back(item.id);
                keptTexts.push_back(item.text);
            }
            OpenLevel(keptIds, keptTexts, false);
        }
        break;
    case kPractice:
        if (id == kItemPracticeAlone) BuildModeCarLevel();
        break;
    default:
        break;
    }
    // Comes after the switch, because a level opened above changes which item FocusedItem finds
    // innermost.
    RefreshPrompts();
    // An unchanged counter means that this focus opened no level, and the raced marks are then
    // cleared.
    if (mLevelsOpened == levelsBefore)
        if (FEHubScreen* screen = HubScreen()) screen->ClearRacedEvents();
}

uint32_t FEHubStateManager::FocusedItem() const {
    // The innermost open level's focused item; without the screen, the
    // first item of the level opened last.
    if (FEHubScreen* screen = HubScreen())
        if (const FEAnimMenuLevel* level = screen->GetFrontLevel())
            if (const FETreeDataNode* node = level->GetSelectedNode()) return node->mId;
    return mOpenLevel.empty() ? 0 : mOpenLevel.front();
}

// Sets the button prompts from the innermost focused item. It is called after a focus change and
// again when a child flow returns, since both can leave the prompts of another item on screen.
void FEHubStateManager::RefreshPrompts() {
    const uint32_t focused = FocusedItem();
    FEObject* menuPrompt = HubScreen() != nullptr ? HubScreen()->FindObject(kMenuPromptObject) : nullptr;
    if (focused == kItemOwnShadow) {
        RunObjectScript(kShadowPromptObject, "SHOW");
        if (menuPrompt != nullptr) FEngSetVisible(menuPrompt, false);
        RunObjectScript(kMenuPromptObject, "HIDE");
        if (HubScreen() != nullptr)
            if (FEObject* text = HubScreen()->FindObject(kButton5PromptText))
                FEngSetLanguageHash(text, kButton5Prompt);
    } else if (focused == kItemSave) {
        RunObjectScript(kSavePromptObject, "HIDE");
    } else {
        RunObjectScript(kShadowPromptObject, "HIDE");
        if (menuPrompt != nullptr) FEngSetVisible(menuPrompt, false);
        RunObjectScript(kMenuPromptObject, "HIDE");
        RunObjectScript(kSavePromptObject, "HIDE");
    }
}

// --- choices -------------------------------------------------------------------

void FEHubStateManager::LeaderboardsChosen() {
    // A race day has boards only when it is among the player's saved ones,
    // under that saved hub's key.
    const GHub* hub = DALGameHubs::CurrentHub();
    uint32_t key = hub != nullptr ? hub->GetCollectionKey() : 0;
    bool found = true;
    if (mCustom) {
        // Asks by key, with no GUID, and takes the saved hub's key in place of the current one.
        // For a race day that is not saved, found turns false and the method ends in the
        // no-leaderboard dialog.
        DALRaceDayCommands::DoesUserHaveCustomHub saved(key, nullptr);
        ScreenDataAccess().ExecuteCommand(&saved);
        found = saved.mFound;
        key = saved.mFoundHubKey;
    }
    // No current hub in a hub that is not custom: found is still true, so the choice is dropped
    // without a dialog.
    if (key == 0 && found) return;
    // The leaderboard flow is another screen's: a hub without one answers
    // with the no-leaderboard dialog.
    FEFlowRequest request{this, mNormal ? 2 : 3};
    request.variant = int(key);
    FEStateManager* boards =
        key != 0 && found ? FEFlows::Create("FELeaderboardStateManager", request) : nullptr;
    if (boards != nullptr) {
        PushChild(boards, kLeaderboard);
        return;
    }
    ShowSubState(kNoLeaderboard);
}

void FEHubStateManager::CustomiseHubCar() {
    // The hub car must be customisable, have an active blueprint and be in
    // the player car database.
    const int32_t car = FEScreenInt(kDalHubCar, 0, -1);
    DALVehicleCommands::IsCustomizableCar customisable(car);
    ScreenDataAccess().ExecuteCommand(&customisable);
    // Stays -1 for a car that cannot be customised or has no active row, and both end in the
    // kNotCustomisable dialog. The first active row wins.
    int active = -1;
    if (customisable.mResult != 0) {
        DALVehicleCommands::GetBlueprintInfo blueprints(car);
        if (ScreenDataAccess().ExecuteCommand(&blueprints))
            for (size_t i = 0; i < blueprints.mRows.size() && active < 0; ++i)
                if (blueprints.mRows[i].mActive != 0) active = int(i);
    }
    FEPlayerCarDB* db = GetPlayerCarDB();
    const FEPlayerCarEntry* entry = db != nullptr ? db->FindCarByHandle(car) : nullptr;
    const FECustomizationRecord* record = entry != nullptr ? entry->GetCustomization() : nullptr;
    // One check covers every missing link: no database, no entry or no record leaves record null.
    // The range test also protects the mBlueprints index below.
    if (active < 0 || active >= FECustomizationRecord::kNumSlots || record == nullptr) {
        ShowSubState(kNotCustomisable);
        return;
    }
    FEBlueprintSummarySubject subject;
    subject.blueprint = record->mBlueprints[active];
    subject.carKey = entry->mVehicleKey;
    subject.mode = int(entry->GetCarMode());
    subject.carHandle = car;
    subject.slot = active;
    // Its online records are kept under the blueprint's own key.
    subject.blueprint.GetGuidText(subject.sharedKey, int(sizeof(subject.sharedKey)));
    // The title is the name from the mode slot that holds this car. For a hub car found in no slot
    // the subject's title is left as it was.
    for (int slot = 0; slot < kModeSlots; ++slot)
        if (mCars[slot][0] == car) {
            subject.titleHash = Services().HubModeCarName(0, mRaceDaySelector, slot);
            break;
        }
    // OnChildFinished turns input on again when the blueprint flow returns.
    SetMenuEnabled(false);
    PushChild(new FEBlueprintSummaryStateManager(this, subject), kBlueprint);
}

void FEHubStateManager::OnItemChosen(uintptr_t item, int button) {
    const uint32_t id = uint32_t(item);
    // Checked ahead of the sub-state switch, which has no case for this item. Without a login at
    // the start the choice falls through and does nothing.
    if (id == kItemLeaderboards && mOnline) {
        LeaderboardsChosen();
        return;
    }
    switch (mSubState) {
    case kMarkerChoice:
        if (button != 12) break;
        // In this state the item is the marker's place on the screen. The first accept redeems it
        // and the second, in kMarkerShown, closes the step.
        RedeemSelectedMarker(int(item));
        SetSubState(kMarkerShown);
        break;
    case kMarkerShown:
        if (button != 12) break;
        if (FeMarkerSelectionScreen* screen = FeMarkerSelectionScreen::Get()) screen->Finish();
        // Has to come before the move to kNextStep. ShowNextHubStep reads the pending counts
        // again, and one still above 0 would bring up the marker choice once more.
        FEHubRewardHooksService::Get().ClearPendingRewards(mMarkerBlock.kind + 1);
        GoForwardToState(kNextStep);
        break;
    case kRewardCar:
        // Just the two places set by SetUpChallengeCarReward count, and a place holding -1 has no
        // car to give.
        if (item >= 2 || mRewardCars[item] == -1) break;
        FEHubRewardHooksService::Get().RedeemMarker(FEHubRewards::kCarMarker, uint32_t(mRewardCars[item]),
                                                    uint32_t(mRewardMode), 0);
        FEHubRewardHooksService::Get().ClearPendingRewards(3);
        GoForwardToState(kNextStep);
        break;
    case kRepair:
        // Choosing a row spends a free repair. Paying in cash is on button 5.
        RepairHighlightedCar(0);
        break;
    case kMenu:
        switch (id) {
        case kItemProgress:
            SetMenuEnabled(false);
            // The figures are not filled in yet: OnArrivalActivate calls ShowHubProgress when the
            // package is up.
            SwitchToPackage("FEHubProgress.fng", kProgress);
            break;
        case kItemEvents:
            SetSubState(kEventList);
            break;
        case kItemCars:
            SetSubState(kCarLevel);
            break;
        case kItemRepair:
            SetMenuEnabled(false);
            SwitchToPackage("FEHubForcedCarRepair.fng", 61);
            break;
        case kItemOptions:
            if (FEStateManager* options = FEFlows::Create("FEOptionsStateManager", {this, 2}))
                PushChild(options, kOptions);
            break;
        case kItemSave:
            RunObjectScript(kMenuPromptObject, "HIDE");
            if (FEStateManager* save = FEFlows::Create(FEFlows::kMemcard, {this, 28}))
                PushChild(save, kMemcard);
            break;
        case kItemQuit:
            ShowSubState(kQuitCareerHub);
            break;
        case kItemLeave:
            // CanLeaveHub brings up its own dialog when it refuses, so nothing more is needed for
            // that case.
            if (CanLeaveHub()) ShowSubState(kLeaveHub);
            break;
        default:
            break;
        }
        break;
    case kCarLevel:
        if (mCarActionLevel) SetSubState(kCarAction);
        break;
    case kCarAction:
        if (id == kItemCustomise) CustomiseHubCar();
        break;
    case kEventList:
        // The highlight becomes the selection here, before kRaceOrPractice, whose items look up
        // the race kind and car slot of mSelectedEvent.
        mSelectedEvent = int(id);
        SetSubState(kRaceOrPractice);
        break;
    case kRaceOrPractice: {
        if (id != kItemRace && id != kItemPractice) break;
        // Sent for both items, so that choosing the race switches off a practice mode left from an
        // earlier choice.
        DALHubCommands::SetPracticeMode practice(id == kItemPractice);
        ScreenDataAccess().ExecuteCommand(&practice);
        SetSubState(id == kItemRace ? kRaceCar : kPractice);
        break;
    }
    case kRaceCar:
    case kPracticeCar: {
        // Must run before the damage is read. The car just focused may still be waiting out its
        // delay, and the damage would then be that of the car before it.
        FlushCarSelections(true);
        const int damage = DalInt(kDalCarDamageState, 0);
        // Damage 3 stops the start with a one-button dialog. Other damage asks first, and 0 starts
        // at once.
        if (damage == 3)
            ShowSubState(kTotalled);
        else if (damage != 0)
            ShowSubState(kDamaged);
        else
            StartSelectedEvent();
        break;
    }
    case kPractice:
        if (id == kItemPracticeAlone) {
            // Practising alone must not inherit shadows from an earlier choice. OnBack clears them
            // too when the player steps out of the practice levels.
            Services().ClearShadows();
            SetSubState(kPracticeCar);
        } else if (FEStateManager* shadow =
                       FEFlows::Create(FEHubShadowStateManager::kFlowName, ShadowRequest(this, 0, int(id)))) {
            SetMenuEnabled(false);
            PushChild(shadow, kShadow);
        }
        break;
    default:
        break;
    }
}

void FEHubStateManager::OnButtonPressed5() {
    // On the repair screen this button pays in cash, where choosing the row uses a free repair.
    if (mSubState == kRepair) {
        RepairHighlightedCar(1);
        return;
    }
    if (mSubState != kPractice || mOpenLevel.empty() || mOpenLevel.front() != kItemOwnShadow) return;
    if (FEStateManager* shadow =
            FEFlows::Create(FEHubShadowStateManager::kFlowName,
                            ShadowRequest(this, 2, FEHubShadowStateManager::kOwnShadow))) {
        SetMenuEnabled(false);
        PushChild(shadow, kShadowOwn);
    }
}

void FEHubStateManager::OnButtonPressed1() {
    FEHubScreen* screen = HubScreen();
    // The compare view exists only for one online player with the panel showing, the same online
    // and one-player condition under which BuildEventRows fills in rank answers.
    if (!mOnline || mLocalPlayers != 1 || screen == nullptr || !screen->IsCompareShown()) return;
    FEPlayEventSound(14);
    screen->ToggleCompareView();
}

// --- cars ----------------------------------------------------------------------

void FEHubStateManager::RequestCarSelection(int32_t car, int player, bool immediately) {
    // Drops the -1 item that BuildModeCarLevel lists for an event without a car, as well as
    // players outside the arrays.
    if (car == -1 || player < 0 || player >= kPlayers) return;
    if (immediately) {
        // A waiting request is cancelled first, or it would replace the car applied here once its
        // delay ran out.
        mPending[player].car = -1;
        ApplyCarSelection(car, player, true);
        return;
    }
    // One request per player: a newer car overwrites the waiting one and starts the delay again.
    mPending[player].car = car;
    mPending[player].since = gClock();
}

// Applies each player's waiting car once its delay has passed, or at once with force. OnItemChosen
// and OnExit force it, because they go on to read values that depend on the hub car.
void FEHubStateManager::FlushCarSelections(bool force) {
    const uint32_t now = gClock();
    for (int player = 0; player < mLocalPlayers; ++player) {
        Pending& pending = mPending[player];
        if (pending.car == -1) continue;
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // it is 0x20, or 32 ticks. The delay has to be exceeded, not just reached.
        if (!force && now - pending.since <= kSelectionDelayTicks) continue;
        const int32_t car = pending.car;
        // Cleared before the car is applied, so that a new request made during ApplyCarSelection
        // is not wiped out.
        pending.car = -1;
        ApplyCarSelection(car, player, false);
    }
}

// The car already current is skipped unless forced, which spares a repeated SelectCar command.
// Otherwise the command runs first, then the stored hub car is updated, and OnCarSelected is told
// last.
void FEHubStateManager::ApplyCarSelection(int32_t car, int player, bool force) {
    if (!force && car == mCurrentCar[player]) return;
    mCurrentCar[player] = car;
    DALHubCommands::SelectCar select(car, player, force);
    ScreenDataAccess().ExecuteCommand(&select);
    ScreenDataAccess().SetInt(kDalHubCar, car, player, -1, -1);
    OnCarSelected(car);
}

// An event whose mode has no car slot leaves the current car as it is, and an empty slot's -1 is
// dropped by RequestCarSelection.
void FEHubStateManager::SelectCarForEvent(int eventIndex, int player, bool immediately) {
    const int slot = ModeSlotOfEvent(eventIndex);
    if (slot < kModeSlots) RequestCarSelection(mCars[slot][player], player, immediately);
}

// Looks at player 0's cars only, and any stored damage other than 0 counts. Hubs that are not
// normal, and challenge hubs, always answer false.
bool FEHubStateManager::HasDamagedHubCar() {
    if (!mNormal || mChallenge) return false;
    for (int slot = 0; slot < kModeSlots; ++slot)
        if (mCars[slot][0] != -1 && DalInt(kDalModeCarDamage, mCars[slot][0]) != 0) return true;
    return false;
}

// --- the port messages ---------------------------------------------------------

void FEHubStateManager::OnHubEventChanged(const Hermes::Message& message) {
    // Word 0 is the event's index. mSelectedEvent is left alone until the hub is activated again
    // or the player goes back.
    mHighlight = int(PayloadWord(message, 0));
}

void FEHubStateManager::OnHubCarChanged(const Hermes::Message& message) {
    // The player is the second payload word. A message too short to hold it counts as player 0.
    const int player = int(PayloadWord(message, 1));
    const int state = DalInt(kDalCarDamageState, player);
    if (FEHubScreen* screen = HubScreen()) screen->UpdateDamageDisplay(state, player);
}

void FEHubStateManager::OnHubEventLoad(const Hermes::Message&) {
    // Ends the flow with kExitEvent, the result that makes OnExit set the detuning, restore the
    // damage and start the event. The message's payload is not used.
    FERequestedMode::Set(3, mSelectedEvent);
    mExitResult = kExitEvent;
    FinishFlow();
}

// --- starting, leaving ---------------------------------------------------------

void FEHubStateManager::StartSelectedEvent() {
    // Asks for the mode, puts up the loading screen and then changes the event, but leaves the
    // flow running. The exit result is set in OnHubEventLoad, when the load message arrives.
    FERequestedMode::Set(3, mSelectedEvent);
    ELoadingScreenOn::Post(3, 4);
    const uint8_t zero[6] = {};
    DALHubCommands::ChangeEvent change(uint32_t(mSelectedEvent), 2, zero);
    ScreenDataAccess().ExecuteCommand(&change);
}

// More than a query: for a normal hub that is not yet dominated it also opens the kMustDominate
// dialog. Other hubs can be left at any time.
bool FEHubStateManager::CanLeaveHub() {
    if (!mNormal) return true;
    if (DalInt(kDalDominated) != 0) return true;
    ShowSubState(kMustDominate);
    return false;
}

// With a damaged car the flow ends as kExitDamaged and requests no mode. OnExit then leaves the
// detuning alone, unlike after kExitLeave.
void FEHubStateManager::LeaveHub() {
    if (HasDamagedHubCar()) {
        mExitResult = kExitDamaged;
    } else {
        FERequestedMode::Set(2);
        mExitResult = kExitLeave;
    }
    FinishFlow();
}

// A result of 0 means that no way out was recorded, and the base class finishes the flow in its
// own way.
void FEHubStateManager::Finish() {
    if (mExitResult == 0) {
        FEStateManager::Finish();
        return;
    }
    ExitWithResult(mExitResult, false);
}

// A car without an active blueprint answers kNoActiveBlueprint, which callers must rule out before
// using the number as a slot.
int FEHubStateManager::ActiveBlueprintOf(int32_t car) {
    DALVehicleCommands::GetActiveBlueprintNumber active(car);
    ScreenDataAccess().ExecuteCommand(&active);
    return active.mSlot;
}

void FEHubStateManager::RestoreCarDamage(int player) {
    float damage = 0.0f;
    // When no damage value is stored, the vehicle keeps what it has and is not reset to 0.
    if (ScreenDataAccess().GetFloat(kDalStoredDamage, &damage, player, -1, -1))
        Services().SetPlayerVehicleDamage(player, damage);
}

void FEHubStateManager::OnExit() {
    // Applies a car still waiting out its delay, so that the stored hub car read below is the
    // player's last pick.
    FlushCarSelections(true);
    Services().SetHubRestartFlag(false);
    // The requests are cancelled before their list is emptied, so none is left open without its
    // entry.
    CancelRankRequests();
    mRanks.clear();
    if (mNormal && !mChallenge)
        for (int slot = 0; slot < kModeSlots; ++slot)
            if (mCars[slot][0] != -1) ScreenDataAccess().SetInt(kDalCarFlag, 0, mCars[slot][0], -1, -1);
    const bool detunes = mNormal && !mOneAtATime;
    switch (mExitResult) {
    case kExitEvent: {
        // The hub car's active blueprint sets the race's detuning.
        const int32_t car = FEScreenInt(kDalHubCar, 0, -1);
        if (detunes && car != -1) {
            const int blueprint = ActiveBlueprintOf(car);
            if (blueprint != kNoActiveBlueprint) {
                DALVehicleCommands::GetPerformanceDetuning detuning(car, blueprint);
                ScreenDataAccess().ExecuteCommand(&detuning);
                Services().SetRaceDetuning(detuning.mPercent);
            }
        }
        // Each local player's stored damage is put back on the vehicle before StartEvent is sent.
        for (int player = 0; player < mLocalPlayers; ++player)
            RestoreCarDamage(player);
        DALHubCommands::StartEvent start{uint32_t(mSelectedEvent)};
        ScreenDataAccess().ExecuteCommand(&start);
        break;
    }
    case kExitLeave:
    case kExitQuit:
    case kExitComplete:
        // On leaving, quitting or completing the hub, the detuning of every mode car with an
        // active blueprint is reset. Exits with a damaged car or without a result reach the
        // default and change none.
        if (!detunes) break;
        for (int slot = 0; slot < kModeSlots; ++slot) {
            const int32_t car = mCars[slot][0];
            if (car == -1) continue;
            const int blueprint = ActiveBlueprintOf(car);
            if (blueprint == kNoActiveBlueprint) continue;
            DALVehicleCommands::ResetPerformanceDetuning reset(car, blueprint);
            ScreenDataAccess().ExecuteCommand(&reset);
        }
        break;
    default:
        break;
    }
}

// --- dialogs, back and children ------------------------------------------------

void FEHubStateManager::ShowState() {
    // Input stays off while a dialog is up. Each answer that returns to the menu has to turn it on
    // again, which EnableAndGoBack does.
    SetMenuEnabled(false);
    switch (mSubState) {
    case kNoLeaderboard:
        FEShowDialogButtons(0x10A0CF1Du, 1, 0x13950307u, 0, 0, true);
        break;
    case kTotalled:
        FEShowDialogButtons(0x5C8F03FFu, 1, 0x417B2601u, 0, 0, true);
        break;
    case kDamaged:
        FEShowDialogButtons(0x1DA52CC2u, 2, 0xCFEF68CAu, 0xD8E7E79Eu, 0, true);
        break;
    case kNotCustomisable:
        FEShowDialogButtons(0xDA175BDFu, 1, 0x417B2601u, 0, 0, true);
        break;
    case kMustDominate:
        FEShowDialogButtons(0x26999559u, 2, 0x136AD633u, 0x13950307u, 0, true);
        break;
    case kQuitCareerHub:
        FEShowDialogButtons(0x7644C555u, 2, 0x136AD633u, 0x13950307u, 0, true);
        break;
    case kLeaveHub:
        FEShowDialogButtons(0x6CF795E4u, 2, 0x136AD633u, 0x13950307u, 0, true);
        break;
    case kWonLeave:
        FEShowDialogButtons(0x109FBF38u, 2, 0x263A6E19u, 0x8E323261u, 0, true);
        break;
    case kDominatedLeave:
        FEShowDialogButtons(0x58C610E4u, 2, 0x263A6E19u, 0x8E323261u, 0, true);
        break;
    case kRankWait:
        FEShowDialogButtons(0x54C50F0Au, 1, 0x136AD633u, 0, 0, true);
        // The requests go out with the wait dialog rather than at the flow's start, so a player
        // who never gets this dialog sends none from here.
        SendRankRequests();
        break;
    default:
        break;
    }
}

void FEHubStateManager::OnButtonSelected(uint32_t button) {
    // True for the confirming button of a two-button dialog. One-button dialogs ignore it and
    // simply go back.
    const bool second = FEIsConfirmButton(button);
    switch (mSubState) {
    case kNoLeaderboard:
    case kTotalled:
    case kNotCustomisable:
        EnableAndGoBack();
        break;
    case kDamaged:
        if (second)
            StartSelectedEvent();
        else
            EnableAndGoBack();
        break;
    case kMustDominate:
    case kLeaveHub:
        // Confirming leaves the hub in both cases, so the must-dominate dialog is a warning and
        // not a bar.
        if (second) {
            LeaveHub();
        } else {
            EnableAndGoBack();
        }
        break;
    case kWonLeave:
    case kDominatedLeave:
        // Declining continues the arrival steps. ShowNextHubStep has already marked the question
        // as shown, so it does not come up again.
        if (second)
            LeaveHub();
        else
            GoForwardToState(kNextStep);
        break;
    case kRankWait:
        // Giving up the wait cancels whatever has not answered.
        if (mRanksIssued) CancelRankRequests();
        // mRanksDone lets the wait end once only. OnConnectionLost checks the same flag before it
        // moves to kNextStep.
        if (!mRanksDone) {
            mRanksDone = true;
            GoForwardToState(kNextStep);
        }
        break;
    case kQuitCareerHub:
        if (second) {
            mExitResult = kExitQuit;
            FinishFlow();
        } else {
            EnableAndGoBack();
        }
        break;
    default:
        break;
    }
}

void FEHubStateManager::OnBack() {
    switch (mSubState) {
    case kNotCustomisable:
    case kMustDominate:
    case kQuitCareerHub:
    case kLeaveHub:
        EnableAndGoBack();
        break;
    case kCarLevel:
    case kEventList:
        // Keeps the event focused last as the selected one when its list, or the car list, is
        // closed.
        if (mHighlight >= 0) mSelectedEvent = mHighlight;
        SetSubState(kMenu);
        break;
    case kCarAction:
        SetSubState(kCarLevel);
        break;
    case kRaceOrPractice:
        SetSubState(kEventList);
        break;
    case kRaceCar:
        SetSubState(kRaceOrPractice);
        break;
    case kPractice:
        Services().ClearShadows();
        SetSubState(kRaceOrPractice);
        break;
    case kPracticeCar:
        Services().ClearShadows();
        SetSubState(kPractice);
        break;
    // Two-player hubs cannot back out of this state. With entry value 1 there is no menu to return
    // to, so back leaves the hub, and otherwise the menu is opened for input again.
    case 62:
        if (mTwoPlayers) break;
        if (mEntryValue == 1) {
            FERequestedMode::Set(2);
            mExitResult = kExitLeave;
            FinishFlow();
        } else {
            SetMenuEnabled(true);
            GoBackToState(kMenu);
        }
        break;
    case kProgress:
        FEPlayEventSound(2);
        SetMenuEnabled(true);
        GoBackToState(mPreviousSubState);
        break;
    default:
        break;
    }
}

void FEHubStateManager::OnLeft(uint32_t) {
    // Left works as back only while the menu takes input and no dialog is open, so it cannot
    // dismiss a dialog.
    if (HubScreen() != nullptr && mMenuEnabled && FEDialogScreen::Get() == nullptr) OnBack();
}

void FEHubStateManager::OnChildFinished(int result) {
    RefreshPrompts();
    switch (mSubState) {
    case kOptions:
        if (result == 0) SetSubState(kMenu);
        break;
    case kBlueprint:
        SetMenuEnabled(true);
        SetSubState(kCarAction);
        break;
    case kLeaderboard:
        SetSubState(kMenu);
        break;
    case kMemcard:
    case 52:
        SetMenuEnabled(true);
        SetSubState(kMenu);
        // Replays the focus on the current item, so that its preview level and prompts are rebuilt
        // after the child has covered the screen.
        if (const uint32_t focused = FocusedItem(); focused != 0) OnSelectionChanged(focused);
        break;
    case kShadow:
        SetMenuEnabled(true);
        // Result 0 goes on to choosing a car by way of kPracticeCarOpening, while 1 and 2 return
        // to the practice items.
        if (result == 0)
            SetSubState(kPracticeCarOpening);
        else if (result == 1 || result == 2)
            SetSubState(kPractice);
        break;
    case kShadowOwn:
        SetMenuEnabled(true);
        SetSubState(kPractice);
        break;
    default:
        break;
    }
    // The login can go while a child flow is in front. It is checked last, when the sub-state has
    // been restored, because OnConnectionLost decides by that state.
    if (!Services().IsOnlineLoggedIn()) OnConnectionLost();
}

void FEHubStateManager::OnSubStateChanged() {
    if (mPreviousSubState == kEventList && mSubState != kEventList) LeaveEventList();
    // kNextStep and kPracticeCarOpening are passing states: entering one does its work at once and
    // moves on. The first lets every arrival step end in the same way, whatever comes next.
    if (mSubState == kNextStep) {
        ShowNextHubStep();
    } else if (mSubState == kPracticeCarOpening) {
        BuildModeCarLevel();
        if (HubScreen() != nullptr) HubScreen()->QueueMessage(0x406415E3u, -1);
        SetSubState(kPracticeCar);
    }
}

void FEHubStateManager::OnEvent(int event) {
    if (event == 2 && mSubState == 18) GoBackToState(kNextStep);
}

// May be called repeatedly. The online items are removed on the first call only, while the rank
// wait is checked each time.
void FEHubStateManager::OnConnectionLost() {
    if (!mWentOfflineHandled) {
        mWentOfflineHandled = true;
        // The online-only items, by their texts (and ids where the flow keeps them).
        if (FEAnimMenu* menu = HubScreen()) {
            for (uint32_t text : {0xCFB4338Bu, 0x7F060FFDu})
                menu->RemoveItemsByText(text);
            for (const PracticeItem& item : kPracticeItems)
                if (OnlineOnlyPractice(item.id)) menu->RemoveItemsByText(item.text);
        }
        // The flow's id lists are pruned along with the menu, because FocusedItem falls back on
        // mOpenLevel. Of the practice ids, 17 stays and 19 goes.
        for (std::vector<uint32_t>* level : {&mRootLevel, &mOpenLevel})
            level->erase(std::remove_if(level->begin(), level->end(),
                                        [](uint32_t id) {
                                            if (id == kItemLeaderboards) return true;
                                            for (const PracticeItem& item : kPracticeItems)
                                                if (item.id == id) return OnlineOnlyPractice(id);
                                            return false;
                                        }),
                         level->end());
    }
    // An overlay child returns while the flow's sub-state is held at -1.
    const bool waiting = mSubState == kRankWait || (mSubState == -1 && mPreviousSubState == kRankWait);
    // Outside the rank wait, or before any request was sent, there is nothing to cut short.
    // Otherwise the open requests are cancelled and the arrival steps continue, so the player is
    // not left waiting for answers.
    if (!waiting || !mRanksIssued) return;
    CancelRankRequests();
    if (mRanksDone) return;
    mRanksDone = true;
    GoForwardToState(kNextStep);
}
