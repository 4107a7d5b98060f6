/*
 * Runs the online side of the hub map: it searches for a match on the selected hub, follows the
 * search through dialogs, and draws traffic, crown and friend signs on the nodes. A search starts
 * in StartHubMatch, directly or after a login child; matchmaking events then move the sub-state,
 * and ShowState picks the dialog for it. Received hub data leads on to the car select. Commands
 * that a status event calls for wait in mPending until the next Update. Input or child results not
 * handled here go to the base map manager.
 */
#include "online/play/screens/FEOnlineHubMap.h"

#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALOnline.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/screens/career/FEHubMapCarSelect.h"
#include "frontend/screens/career/FEMapScreen.h"
#include "frontend/screens/career/FERaceDaySettings.h"
#include "frontend/screens/common/FEDialogButtonIndex.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/online/FEOnlineSharing.h"
#include "frontend/screens/online/FEPCOnlineLogin.h"
#include "frontend/screens/shell/FEOnlineMain.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "online/play/ConnectionSys.h"
#include "online/play/ContentTransfers.h"
#include "online/play/OnlineHelpers.h"
#include "online/play/OnlineMatchmaking.h"
#include "online/play/screens/FEOnlineMainMatchmaking.h"

#include <cstring>

namespace {

// The most recently constructed manager; a destructor clears it only when it still points to that
// same object.
FEOnlineHubMapStateManager* gLive = nullptr;

constexpr int kMap = 0, kMapReady = 1, kSettingsNew = 71, kSettingsSaved = 72;
constexpr uint32_t kNodeRaceDay = 0x40, kNodeOpen = 0x20;
constexpr uint32_t kRaceQuestionText = 0x39763E7Fu, kQuestionFirst = 0x5FA7FDFCu, kQuestionSecond = 0xD7A786DCu;
constexpr uint32_t kRaceDayPlayersText = 0xD1F1D3BDu;
// The race-day flow's modes: one player, online play.
constexpr int kRaceDaySolo = 0, kRaceDayOnline = 2;

// The sub-states from which GoTo sets the next one directly: the plain map, and the two under
// which a race day's settings child runs.
bool IsMapState(int subState) {
    return subState == kMap || subState == kSettingsNew || subState == kSettingsSaved;
}

// The entry value travels through to the constructor, where it also chooses the map index.
FEStateManager* MakeHubMap(const FEFlowRequest& r) {
    return new FEOnlineHubMapStateManager(r.parent, r.entryValue);
}

// Reads as 0 if GetInt leaves the value untouched, so an absent setting counts as off.
int ReadInt(int id) {
    int v = 0;
    DALManager::Get().GetInt(DALDataId(id), &v, -1, -1, -1);
    return v;
}

// The hub is a custom race day made for online play.
bool IsMultiplayerRaceDay(uint32_t key) {
    const GKelmorathGame* game = GKelmorathGame::Get();
    // No game, an unknown key and a hub that is not custom all answer false, so the record is read
    // only for a custom hub.
    const GHub* hub = game != nullptr ? game->FindHub(key) : nullptr;
    if (hub == nullptr || !hub->IsCustomHub()) return false;
    Gameplay::GHubRecord record;
    hub->GetHubRecord(record);
    return record.GetPlayMode() == Gameplay::GHubRecord::PLAY_MODE_MULTIPLAYER;
}

} // namespace

// One running top-friend query and the node it is for.
struct FEOnlineHubMapStateManager::FriendQuery {
    // A raw pointer is enough because the owner holds its queries in mFriends and cancels them
    // before it is destroyed.
    FEOnlineHubMapStateManager* owner;
    uint32_t hubKey;
    std::unique_ptr<DALOnlineStats::GetHubTopFriendCommand> command;
    static void Done(void* context, DALOnlineStats::StatsCommand* done) {
        // The query stays in mFriends after it has completed; it is freed by the next
        // CancelFriendQueries, not here, where its own command is still calling.
        auto* q = static_cast<FriendQuery*>(context);
        q->owner->OnTopFriend(q->hubKey, *q->command, done->GetState() != DALOnlineStats::kStateFailed);
    }
};

// Entry values 1 and 2 use map 1 and the rest use map 0. The index selects the traffic and leader
// data, and only map 1 gets the panel and friend tags on activation.
FEOnlineHubMapStateManager::FEOnlineHubMapStateManager(FEStateManager* parent, int entryValue)
    : FEHubMapStateManager(parent, entryValue), mMapIndex(entryValue == 1 || entryValue == 2 ? 1 : 0) {
    gLive = this;
    Listen();
    AttachHubMapListener(mMapIndex, this);
}

// Repeats the cleanup of OnExit, so a manager destroyed without an exit leaves no callbacks
// pointing at it. A newer manager may already have taken gLive, hence the comparison.
FEOnlineHubMapStateManager::~FEOnlineHubMapStateManager() {
    CancelFriendQueries();
    StopListening();
    DetachHubMapListener(mMapIndex);
    if (gLive == this) gLive = nullptr;
}

FEOnlineHubMapStateManager* FEOnlineHubMapStateManager::Get() {
    return gLive;
}

bool FEOnlineHubMapStateManager::LoggedIn() {
    return IsOnlineLoggedIn();
}

uint32_t FEOnlineHubMapStateManager::CustomHubCollection(uint32_t key) {
    return CustomHubCollectionOf(key);
}

// Empty while no user is logged in, so no friend's name can then match it in OnTopFriend.
const char* FEOnlineHubMapStateManager::PersonaName() {
    const Zorv::User* user = ContentTransfer::LoggedInUser();
    return user != nullptr ? user->name : "";
}

void FEOnlineHubMapStateManager::Listen() {
    mListening = ListenToMatchmaking(this);
}

// The flag makes repeated calls harmless: a cancel, the exit and the destructor may each come
// here.
void FEOnlineHubMapStateManager::StopListening() {
    if (!mListening) return;
    StopListeningToMatchmaking(this);
    mListening = false;
}

// A step of the search has two numbers, the state and the state plus one. From the map,
// GoTo(kSearching) sets kSearching; from a dialog already up, GoTo(kCreating) shows kCreating + 1.
// This is why several event handlers test for both.
void FEOnlineHubMapStateManager::GoTo(int subState) {
    if (IsMapState(GetSubState()))
        SetSubState(subState);
    else
        ShowSubState(subState + 1);
}

bool FEOnlineHubMapStateManager::SelectedIsMultiplayer() const {
    const FEMapScreen* map = FEMapScreen::Get();
    const MapHubEntry* node = map != nullptr ? map->GetSelectedHub() : nullptr;
    return node != nullptr && IsMultiplayerRaceDay(node->key);
}

// Without a map screen the flags are 0, which callers read as "not a race day".
uint32_t FEOnlineHubMapStateManager::SelectedFlags() const {
    const FEMapScreen* map = FEMapScreen::Get();
    return map != nullptr ? map->SelectedFlags() : 0;
}

// Returns pointers into the tiers' own entries, leaving out those with key 0 or no flags on the
// map. Callers fetch the list anew each time and do not keep it across a ReloadHubs. The cast is
// needed because GetTiers is not const.
std::vector<MapHubEntry*> FEOnlineHubMapStateManager::HubNodes() const {
    std::vector<MapHubEntry*> nodes;
    const FEMapScreen* map = FEMapScreen::Get();
    if (map == nullptr) return nodes;
    for (MapTierEntry& tier : const_cast<FEOnlineHubMapStateManager*>(this)->GetTiers())
        for (MapHubEntry& node : tier.hubs)
            if (node.key != 0 && map->FlagsOf(&node) != 0) nodes.push_back(&node);
    return nodes;
}

// ------------------------------------------------------------ the race

void FEOnlineHubMapStateManager::StartHubMatch() {
    if (!LoggedIn()) return;
    FEMapScreen* map = FEMapScreen::Get();
    const MapHubEntry* hub = map != nullptr ? map->GetSelectedHub() : nullptr;
    if (hub == nullptr) return;
    // A cancel or a lost connection stops the listening, so it is started again before each
    // search; otherwise a second search from the same screen would get no events.
    Listen();
    const int slot = map->CustomSlot();
    // A node with a custom slot is searched by slot and the race-day settings; other nodes go by
    // hub key. Most settings are reduced to 0 or 1, but 17018 is passed on as a number cut to
    // eight bits.
    if (slot != FEMapHubFlags::kNoCustomSlot) {
        // The state changes before the command runs, so an event raised during Execute moves on
        // from the searching state and is not overwritten by it.
        GoTo(kCustomSearching);
        DALOnlineMatchmakingCommands::StartCustomRaceDayMultiplayerHub(
            uint32_t(ReadInt(17014) != 0), uint32_t(slot), uint32_t(ReadInt(17015) != 0),
            uint32_t(ReadInt(17016) != 0), uint8_t(ReadInt(17018)), uint8_t(ReadInt(17019) != 0))
            .Execute();
        return;
    }
    GoTo(kSearching);
    DALOnlineMatchmakingCommands::StartQuickMatch(hub->key).Execute();
}

// False means that the login flow could not be made, and the callers then return to the map. After
// a pushed login, the kLoginForRace case of OnChildFinished starts the match.
bool FEOnlineHubMapStateManager::RaceOrLogIn() {
    if (LoggedIn()) {
        StartHubMatch();
        return true;
    }
    FEStateManager* login = FEFlows::Create(FEPCOnlineLoginStateManager::kFlowName, {this, 1});
    if (login == nullptr) return false;
    PushChild(login, kLoginForRace);
    return true;
}

// Each command holds a raw pointer to its query as context, so all are cancelled before the
// queries are freed.
void FEOnlineHubMapStateManager::CancelFriendQueries() {
    for (auto& q : mFriends)
        q->command->Cancel();
    mFriends.clear();
}

// Only asks for the cancel: the dialog stays at kCancelling until OnMatchmakingCancelled arrives
// and moves it to kCancelled.
void FEOnlineHubMapStateManager::CancelHubMatch() {
    if (!LoggedIn()) return;
    GoTo(kCancelling);
    DALOnlineMatchmakingCommands::CancelQuickMatch().Execute();
}

// With byKey the value is a custom hub's key and must first be turned into its collection; a
// result of 0 means there is none, and no car select opens.
void FEOnlineHubMapStateManager::StartCarSelect(uint32_t hub, bool byKey) {
    mHub = hub;
    if (byKey) {
        const uint32_t collection = CustomHubCollection(hub);
        if (collection == 0) return;
        mHub = collection;
    }
    // The hub is published before the car select is built. The mode is kCarSelectByKey for a
    // custom hub, otherwise 2 for entry value 1 and 0 for other entries.
    DALManager::Get().SetInt(14001, int(mHub), 1, -1, -1);
    const int mode = byKey ? kCarSelectByKey : GetEntryValue() == 1 ? 2 : 0;
    GoForwardToManager(new FEHubMapCarSelectStateManager(this, mode, mHub, true), kCarSelect, 2);
}

void FEOnlineHubMapStateManager::Update() {
    FEHubMapStateManager::Update();
    // The action is taken and cleared before its command runs, so one queued during Execute
    // survives for the next Update. Action 1 cancels the quick match and 2 continues the search.
    const int action = mPending;
    mPending = 0;
    if (action == 1)
        DALOnlineMatchmakingCommands::CancelQuickMatch().Execute();
    else if (action == 2)
        DALOnlineMatchmakingCommands::ContinueSearchQuickMatchFreestyle().Execute();
}

// ------------------------------------------------------------ matchmaking events

void FEOnlineHubMapStateManager::OnMatchmakingStatus(int status) {
    // Kept before the state changes, because ShowState turns mStatus into the notice's text.
    // Status 0 is recorded but changes nothing on screen.
    mStatus = status;
    if (status == 0) return;
    if (status == kMatchmakingStatsFailed) {
        // A race day's search needs the statistics only when its first
        // setting asks for them.
        const bool needed = (SelectedFlags() & kNodeRaceDay) != 0 ? ReadInt(17014) != 0 : true;
        // With a race day selected and setting 17014 at 0, the failed statistics do not matter:
        // the search goes on from the next Update and no notice appears. On any other node the
        // search is cancelled and the notice shown.
        if (!needed) {
            mPending = 2;
            return;
        }
        mPending = 1;
    } else if (status == kMatchmakingNoFreestyleMatch) {
        mPending = 1;
    }
    GoTo(kStatusNotice);
}

void FEOnlineHubMapStateManager::OnCreatingGame() {
    GoTo(kCreating);
}

void FEOnlineHubMapStateManager::OnGameJoining() {
    GoTo(kJoining);
}

// A nonzero custom says that the id is a custom hub's key, which StartCarSelect has to convert;
// the cast keeps its bits.
void FEOnlineHubMapStateManager::OnHubDataReceived(int32_t hubId, int custom) {
    StartCarSelect(uint32_t(hubId), custom != 0);
}

// The notice of a finished cancel appears only if the player was waiting for it. After a cancel
// queued by OnMatchmakingStatus the state is kStatusNotice, and that notice stays.
void FEOnlineHubMapStateManager::OnMatchmakingCancelled() {
    StopListening();
    if (GetSubState() == kCancelling || GetSubState() == kCancelling + 1) GoTo(kCancelled);
}

void FEOnlineHubMapStateManager::OnConnectionLost() {
    const int s = GetSubState();
    // A numeric range, so it relies on the order of the state values: from kSearching up to the
    // second number of kCustomSearching. Outside it the event is ignored and the listening goes
    // on.
    if (s < kSearching || s > kCustomSearching + 1) return;
    StopListening();
    ShowSubState(kConnectionLost);
}

// Matters only while joining; it is then reported like a failed join, with mStatus set first
// because the notice takes its text from it.
void FEOnlineHubMapStateManager::OnOnlineGameLost() {
    const int s = GetSubState();
    if (s != kJoining && s != kJoining + 1) return;
    mStatus = kMatchmakingJoinFailed;
    GoTo(kStatusNotice);
}

// ------------------------------------------------------------ the map's signs

void FEOnlineHubMapStateManager::OnTrafficUpdated(int) {
    FEMapScreen* map = FEMapScreen::Get();
    if (map == nullptr) return;
    for (MapHubEntry* node : HubNodes()) {
        // Levels 1 to 3 are shown as they are, and anything else becomes 0: a level of 5 is passed
        // on as 0.
        const int level = GetHubTraffic(mMapIndex, node->key);
        map->ShowTraffic(node, level >= 1 && level <= 3 ? level : 0);
    }
}

// The arguments are ignored and the player's hub value is read afresh, so the activation code can
// call this with an empty name. A value of 0 takes the crown off every listed node.
void FEOnlineHubMapStateManager::OnLeaderChanged(int, const char*) {
    FEMapScreen* map = FEMapScreen::Get();
    if (map == nullptr) return;
    const uint32_t own = GetPlayerHubValue(mMapIndex, "");
    for (MapHubEntry* node : HubNodes())
        map->ShowCrown(node, own != 0 && node->key == own);
}

// The group and the message are handled separately, so a package without the group still gets the
// message. mTrafficShown is what the pad button toggles from.
void FEOnlineHubMapStateManager::ShowTrafficPanel(bool shown) {
    const char* package = GetPackageName();
    if (FEObject* group = FEngFindObject(package, FEHashUpper("TRAFFIC_INDICATOR_GRP")))
        FEngSetScript(group, FEHashUpper(shown ? "SHOW" : "HIDE"), true);
    if (cFEng* eng = cFEng::Get())
        eng->QueuePackageMessage(shown ? 0xA76CAC77u : 0x99B928DEu, package,
                                 FEngFindObject(package, FEHashUpper("CAREER_OVERVIEW_TEXT_4")));
    mTrafficShown = shown;
}

// Old queries go first, so a late answer cannot mark a node after the reset. The tags are hidden
// even when no queries will follow, which clears them for a logged-out player.
void FEOnlineHubMapStateManager::RefreshTopFriends() {
    CancelFriendQueries();
    FEMapScreen* map = FEMapScreen::Get();
    if (map == nullptr) return;
    const bool shown = mMapIndex == 1 && LoggedIn();
    for (MapHubEntry* node : HubNodes()) {
        map->ShowFriendsTag(node, false);
        // The cap ends the queries, not the loop: nodes past kMaxFriendQueries still get their old
        // tag hidden.
        if (!shown || mFriends.size() >= size_t(kMaxFriendQueries)) continue;
        auto q = std::make_unique<FriendQuery>();
        q->owner = this;
        q->hubKey = node->key;
        // The context pointer stays valid while mFriends grows, because the vector moves the
        // unique_ptr and not the query itself.
        q->command = std::make_unique<DALOnlineStats::GetHubTopFriendCommand>(node->key, &FriendQuery::Done, q.get());
        FriendQuery* running = q.get();
        // The query is stored before it runs, so it is already owned if the command completes
        // within Execute.
        mFriends.push_back(std::move(q));
        running->command->Execute();
    }
}

// A failed query, an empty name or the player's own name hides the tag. The node is found again by
// key, so the query never holds a pointer to a map entry.
void FEOnlineHubMapStateManager::OnTopFriend(uint32_t hubKey, const DALOnlineStats::GetHubTopFriendCommand& command,
                                             bool ok) {
    FEMapScreen* map = FEMapScreen::Get();
    if (map == nullptr) return;
    const char* persona = PersonaName();
    const char* name = ok ? command.GetFirstName() : nullptr;
    const bool marked = name != nullptr && name[0] != '\0' && (persona == nullptr || std::strcmp(name, persona) != 0);
    for (MapHubEntry* node : HubNodes())
        if (node->key == hubKey) map->ShowFriendsTag(node, marked);
}

// ------------------------------------------------------------ input and dialogs

void FEOnlineHubMapStateManager::ShowState() {
    using K = FEOnlineDialog;
    // Only the text of the finished cancel depends on this: a race day on the map of entry value 1
    // has its own wording.
    const bool raceDayCancel = GetEntryValue() == 1 && (SelectedFlags() & kNodeRaceDay) != 0;
    switch (GetSubState()) {
    case kSearching:
        return FEShowOnlineDialog(K::kCancel, 0x8F56DEE0u, nullptr);
    case kCreating:
        return FEShowOnlineDialog(K::kCancel, 0x66F64538u, nullptr);
    case kCustomSearching:
        return FEShowOnlineDialog(K::kCancel, 0x66F64536u, nullptr);
    case kJoining:
        return FEShowOnlineDialog(K::kNone, 0xAD08561Au, nullptr);
    case kCancelling:
        return FEShowOnlineDialog(K::kNone, 0xE93A693Cu, nullptr);
    case kCancelled:
        return FEShowOnlineDialog(K::kOK, raceDayCancel ? 0x66F6453Cu : 0xAD77783Bu, nullptr);
    case kStatusNotice:
        return FEShowOnlineDialog(K::kOK, FEOnlineMainMatchmaking::StatusText(mStatus), nullptr);
    case kConnectionLost:
        return FEShowOnlineDialog(K::kOK, 0xC29CA9A4u, nullptr);
    case kRaceQuestion:
        return FEShowDialogButtons(kRaceQuestionText, 2, kQuestionFirst, kQuestionSecond, 0, false);
    case kRaceDayPlayers:
        return FEShowDialogButtons(kRaceDayPlayersText, 2, kQuestionFirst, kQuestionSecond, 0, false);
    default:
        return FEHubMapStateManager::ShowState();
    }
}

void FEOnlineHubMapStateManager::OnButtonSelected(uint32_t button) {
    switch (GetSubState()) {
    case kSearching:
    case kCreating:
    case kCustomSearching:
        return CancelHubMatch();
    case kCancelling:
    case kCancelled:
    case kStatusNotice:
    case kConnectionLost:
        return GoBackToState(kMap);
    case FEHubMapStates::kRaceDayQuestion:
        // A multiplayer race day plays online: its settings first.
        if (FEDialogButtonIndex(button) == 0 && SelectedIsMultiplayer()) {
            // If the settings flow cannot be made, the answer falls through to the map's own
            // handling below.
            if (FEStateManager* settings = FEFlows::Create(FERaceDaySettingsStateManager::kFlowName, {this, 2}))
                return GoForwardToManager(settings, kSettingsSaved, 1);
        }
        return FEHubMapStateManager::OnButtonSelected(button);
    case kRaceQuestion:
        // The first answer races the hub offline: the map's own players
        // question.
        if (FEDialogButtonIndex(button) != 1) return ShowSubState(FEHubMapStates::kPlayersForHub);
        if (!RaceOrLogIn()) GoBackToState(kMap);
        return;
    case kRaceDayPlayers:
        // The second button, index 1, opens the online flow and the other the solo one; a flow
        // that does not open leads back to the map.
        if (!OpenRaceDayFlow(FEDialogButtonIndex(button) == 1 ? kRaceDayOnline : kRaceDaySolo))
            GoBackToState(kMap);
        return;
    default:
        return FEHubMapStateManager::OnButtonSelected(button);
    }
}

// Only shows the question; the answer arrives in OnButtonSelected under the same sub-state.
void FEOnlineHubMapStateManager::ShowCreateRaceDayChoice() {
    ShowSubState(kRaceDayPlayers);
}

// During a search, back means cancel, and the screen has to wait for the service's answer; the
// notices and questions close at once.
void FEOnlineHubMapStateManager::OnBack() {
    switch (GetSubState()) {
    case kSearching:
    case kCreating:
    case kCustomSearching:
        return CancelHubMatch();
    case kCancelling:
    case kCancelled:
    case kStatusNotice:
    case kRaceQuestion:
    case kRaceDayPlayers:
        return GoBackToState(kMap);
    case kTreeChildBack:
        // Goes to the ready state and not to kMap, so OnScreenReady's check for that state can
        // apply.
        return SetSubState(kMapReady);
    default:
        return FEHubMapStateManager::OnBack();
    }
}

void FEOnlineHubMapStateManager::OnAccept() {
    // Only the map opened with entry value 1 asks the online question; other entries and
    // sub-states keep the base handling.
    if (GetSubState() != kMap || GetEntryValue() != 1) return FEHubMapStateManager::OnAccept();
    const uint32_t flags = SelectedFlags();
    // A race-day node keeps the map's own race-day handling.
    if ((flags & kNodeRaceDay) != 0) return FEHubMapStateManager::OnAccept();
    FEPlayEventSound(1);
    // Eligibility is checked before the question, so a player who may not race this hub sees the
    // notice and never reaches the login or the search.
    if (IsEligible()) return ShowSubState(kRaceQuestion);
    SwitchToPackage(kNotEligiblePackage, FEHubMapStates::kNotEligible);
}

void FEOnlineHubMapStateManager::OnPadButtonPressed(int button) {
    // The panel toggle exists on map 1 only; on map 0 the same button goes to the base manager.
    if (GetSubState() == kMap && button == 0 && mMapIndex == 1) {
        PlayFESoundByName("SOUND_COMMON_EXP_TREE_DRAW");
        return ShowTrafficPanel(!mTrafficShown);
    }
    // Needs a selected hub, otherwise the base manager gets the button. Once the sound has played
    // the press counts as used, even if no leaderboard flow could be made.
    if (GetSubState() == kMap && button == 1 && FEMapScreen::Get() != nullptr &&
        FEMapScreen::Get()->GetSelectedHub() != nullptr) {
        FEPlayEventSound(10);
        if (FEStateManager* board = FEFlows::Create(FEOnlineMainStateManager::kLeaderboardFlow,
                                                    {this, GetEntryValue() != 0 ? 1 : 0}))
            return PushChild(board, kLeaderboard);
        return;
    }
    FEHubMapStateManager::OnPadButtonPressed(button);
}

// For a multiplayer race day this returns the sub-state that OnActivate recognises and passes to
// ActivateRaceDayMap.
int FEOnlineHubMapStateManager::MadeRaceDayMapState(uint32_t hubKey) const {
    return IsMultiplayerRaceDay(hubKey) ? int(kRaceDayMapOnline)
                                        : FEHubMapStateManager::MadeRaceDayMapState(hubKey);
}

// The hubs are reloaded first so that the signs are drawn on the new entries. The settings open
// last, under kSettingsNew, and leaving them with result 0 therefore returns to the map.
void FEOnlineHubMapStateManager::ActivateRaceDayMap() {
    ReloadHubs();
    OnTrafficUpdated(mMapIndex);
    OnLeaderChanged(mMapIndex, "");
    RefreshTopFriends();
    OpenMadeRaceDaySettings(kRaceDayOnline, kSettingsNew);
}

void FEOnlineHubMapStateManager::OnActivate() {
    FEHubMapStateManager::OnActivate();
    // This state has its own full refresh, so it must be caught before the test for kMap returns.
    if (GetSubState() == kRaceDayMapOnline) return ActivateRaceDayMap();
    if (GetSubState() != kMap) return;
    if (mMapIndex == 1) {
        ShowTrafficPanel(true);
        OnTrafficUpdated(mMapIndex);
        OnLeaderChanged(mMapIndex, "");
        RefreshTopFriends();
    }
}

void FEOnlineHubMapStateManager::OnScreenReady() {
    // When a login is offered, the base handling is put off: the finished child sets kMapReady
    // again, whatever its result.
    if (GetSubState() == kMapReady && !LoggedIn() && OfferMenuLogin(this, 0, kAutomaticLogin)) return;
    FEHubMapStateManager::OnScreenReady();
}

void FEOnlineHubMapStateManager::OnChildFinished(int result) {
    switch (GetSubState()) {
    case kCarSelect:
        // Result 1 closes the map with result 2. With any other result the joined race is left
        // first, so the player does not stay in it while back on the map.
        if (result == 1) return ExitWithResult(2, false);
        DALOnlineCommands::LeaveOnlineRaceCommand().Execute();
        return SetSubState(kMap);
    case kLeaderboard:
        return SetSubState(kMap);
    case kAutomaticLogin:
        return SetSubState(kMapReady);
    case kLoginForRace:
        // The login state decides, not the child's result: a login flow that ended without a login
        // returns to the map.
        if (LoggedIn()) return StartHubMatch();
        return SetSubState(kMap);
    case kSettingsNew:
    case kSettingsSaved:
        // Result 0 steps back to where the settings were opened from: the map for a newly made
        // race day, the race-day question for a saved one. Other results go on to the eligibility
        // check and the race.
        if (result == 0) return GetSubState() == kSettingsNew ? SetSubState(kMap)
                                                              : ShowSubState(FEHubMapStates::kRaceDayQuestion);
        if (!IsEligible()) return SwitchToPackage(kNotEligiblePackage, FEHubMapStates::kNotEligible);
        if (!RaceOrLogIn()) SetSubState(kMap);
        return;
    default:
        return FEHubMapStateManager::OnChildFinished(result);
    }
}

// The callbacks are cut before the base class exits, so no matchmaking, traffic or friend answer
// reaches a map that is closing.
void FEOnlineHubMapStateManager::OnExit() {
    CancelFriendQueries();
    StopListening();
    DetachHubMapListener(mMapIndex);
    FEHubMapStateManager::OnExit();
}

// Must run before the flow is asked for by name, as FEFlows finds the factory through this
// registration.
void RegisterOnlineHubMap() {
    FEFlows::Register(FEMainStateManager::kOnlineHubMap, &MakeHubMap);
}
