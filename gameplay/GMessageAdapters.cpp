/*
 * Routes race-flow messages differently for offline, online and disconnected play. A row of the
 * handler table ties a message kind and port to a thunk, and each adapter's bit mask says which
 * rows it subscribes when its mode is switched on. A delivered message then runs through the thunk
 * into the adapter's virtual handler, which reposts it, answers it on another port or queues a
 * peer message. The current heat is kept by the race-flow peers, while two file-level flags
 * outlive any switch between adapters. CreateMessageAdapters must run before a mode switch has an
 * effect.
 */
#include "gameplay/GMessageAdapters.h"

#include "core/Random.h"
#include "core/String.h"
#include "frontend/dal/blueprint/FEBlueprint.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "game/flow/GameMode.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/Player.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GCareer.h"
#include "gameplay/GHub.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/OnlineRaceMessages.h"
#include "online/play/race/OnlinePlayHooks.h"
#include "online/play/race/OnlineRaceState.h"

#include <cstring>

namespace {

using Hermes::Message;
namespace Ports = Hermes::Ports;

// The finish reason that starts the hurry-up timer, and its length.
constexpr int32_t kHurryUpReason = 6;
constexpr float kHurryUpSeconds = 30.0f;
// Escape reasons with this bit leave for the front end even offline.
constexpr int32_t kEscapeQuitBit = 0x8;
// Drag races draw a handicap in [0, 5).
constexpr float kDragHandicapRange = 5.0f;

// Written by whichever adapter is active and kept across mode switches; false until the first
// message arrives.
bool gEscapeSafe = false;
// The disconnected adapter does not subscribe the hub-entered handler, so under it this keeps the
// value from the last offline or online hub.
int gOnlineHubFlag = 0;

// An unchecked downcast: it is right only because a table row pairs each kind with a handler that
// casts to that same message type. Changing a row's kind means changing the cast in its handler.
template <class M> const M& As(const Message& message) {
    return static_cast<const M&>(message);
}

template <class M> void Post(M& message, Hermes::PortKey port = Ports::kGameplay) {
    message.Post(port);
}

// Turns a member function into the plain function a subscription record needs. The member pointer
// names the base's virtual method, so the call still reaches the derived adapter's override. The
// owner must have been stored as a GIMessageAdapter pointer, as Subscribe does.
template <void (GIMessageAdapter::*Member)(const Message&)>
void Thunk(const Message& message, const Hermes::Handler& record) {
    (static_cast<GIMessageAdapter*>(record.owner)->*Member)(message);
}

// The handlers' (kind, port) pairs and their thunks, by index.
struct HandlerEntry {
    UCrc32 kind;
    Hermes::PortKey port;
    Hermes::Thunk thunk;
};

// Rows are looked up by HandlerIndex, so their order must match the enum exactly. The two blank
// rows fill indices 0 and 1, because the enum starts at 2. MNotifyEscaped has two rows: on the
// gameplay port it ends the online game, on the online hub port it may quit to the front end.
const HandlerEntry kHandlers[GIMessageAdapter::kHandlerEnd] = {
    {UCrc32(), Hermes::PortKey(), nullptr},
    {UCrc32(), Hermes::PortKey(), nullptr},
    {Hermes::MHubCarChanged::kKind, Ports::kFrontend, &Thunk<&GIMessageAdapter::OnFrontendHubCarChanged>},
    {Hermes::MHubCarChanged::kKind, Ports::kGameplay, &Thunk<&GIMessageAdapter::OnGameplayHubCarChanged>},
    {Hermes::MHubEventChanged::kKind, Ports::kFrontend, &Thunk<&GIMessageAdapter::OnFrontendHubEventChanged>},
    {Hermes::MHubEventChanged::kKind, Ports::kGameplay, &Thunk<&GIMessageAdapter::OnGameplayHubEventChanged>},
    {Hermes::MHubEventStart::kKind, Ports::kFrontend, &Thunk<&GIMessageAdapter::OnHubEventStart>},
    {Hermes::MNotifyArbitrationEntered::kKind, Ports::kGameplay,
     &Thunk<&GIMessageAdapter::OnArbitrationEntered>},
    {Hermes::MNotifyMatchupEntered::kKind, Ports::kOnlineHub, &Thunk<&GIMessageAdapter::OnMatchupEntered>},
    {Hermes::MHubActivityStateChanged::kKind, Ports::kFrontend,
     &Thunk<&GIMessageAdapter::OnHubActivityStateChanged>},
    {Hermes::MHubEntered::kKind, Ports::kFrontend, &Thunk<&GIMessageAdapter::OnHubEntered>},
    {Hermes::MNotifyExitArbitration::kKind, Ports::kOnlineHub, &Thunk<&GIMessageAdapter::OnExitArbitration>},
    {Hermes::MNotifyRacerFinished::kKind, Ports::kOnlineHub, &Thunk<&GIMessageAdapter::OnRacerFinished>},
    {Hermes::MRaceStateEnter::kKind, Ports::kGameplay, &Thunk<&GIMessageAdapter::OnRaceStateEnter>},
    {Hermes::MNotifyEventReady::kKind, Ports::kGameplay, &Thunk<&GIMessageAdapter::OnEventReady>},
    {Hermes::MNotifyEscapeSafe::kKind, Ports::kGameplay, &Thunk<&GIMessageAdapter::OnEscapeSafe>},
    {Hermes::MNotifyEscaped::kKind, Ports::kGameplay, &Thunk<&GIMessageAdapter::OnEscaped>},
    {Hermes::MNotifyEscaped::kKind, Ports::kOnlineHub, &Thunk<&GIMessageAdapter::OnEscapedRaceFlow>},
    {Hermes::MNotifySectorTriggerEnter::kKind, Ports::kOnlineHub,
     &Thunk<&GIMessageAdapter::OnSectorTriggerEnter>},
    {Hermes::MNotifyHandicapEntered::kKind, Ports::kGameplay, &Thunk<&GIMessageAdapter::OnHandicapEntered>},
    {Hermes::MNotifyLoadHeat::kKind, Ports::kGameplay, &Thunk<&GIMessageAdapter::OnLoadHeat>},
    {Hermes::MNotifyExitEvent::kKind, Ports::kGameplay, &Thunk<&GIMessageAdapter::OnExitEvent>},
};

// Handler h becomes bit h, so Bits({6, 11}) is 0x40 | 0x800 = 0x840. Uses reads the mask back by
// the same rule, and an index must stay below 32 to fit.
constexpr uint32_t Bits(std::initializer_list<int> handlers) {
    uint32_t bits = 0;
    for (int h : handlers)
        bits |= 1u << h;
    return bits;
}

using H = GIMessageAdapter;
// Every adapter: 6, 11, 15, 16, 17.
constexpr uint32_t kCommonHandlers =
    Bits({H::kHubEventStart, H::kExitArbitration, H::kEscapeSafe, H::kEscaped, H::kEscapedRaceFlow});
// Together with the common set this covers every handler from 2 to 19. Some of them, such as
// kRaceStateEnter, reach the base's empty body offline.
constexpr uint32_t kOfflineHandlers =
    kCommonHandlers | Bits({H::kFrontendHubCarChanged, H::kGameplayHubCarChanged, H::kFrontendHubEventChanged,
                            H::kGameplayHubEventChanged, H::kArbitrationEntered, H::kMatchupEntered,
                            H::kHubActivityStateChanged, H::kHubEntered, H::kRacerFinished,
                            H::kRaceStateEnter, H::kEventReady, H::kSectorTriggerEnter, H::kHandicapEntered});
// Drops the gameplay hub-event handler, whose offline version loads the event at once. The two
// added handlers exist to clear the pending-heat flag.
constexpr uint32_t kOnlineHandlers =
    (kOfflineHandlers & ~Bits({H::kGameplayHubEventChanged})) | Bits({H::kLoadHeat, H::kExitEvent});
constexpr uint32_t kDisconnectedHandlers =
    kCommonHandlers | Bits({H::kArbitrationEntered, H::kMatchupEntered});

// Hands the race back separately, so a caller can tell a missing race from a race that lacks this
// racer.
GRacerInfo* FindRacer(HSIMABLE simable, GRaceStatus*& race) {
    race = GRaceStatus::Get();
    return race != nullptr ? race->GetRacerInfo(simable) : nullptr;
}

// The racer's opponent when it is driven on this machine.
GOpponent* LocalOpponentOf(HSIMABLE simable) {
    GRaceStatus* race = nullptr;
    GRacerInfo* racer = FindRacer(simable, race);
    if (racer == nullptr || racer->opponent == nullptr || !racer->opponent->IsLocal()) return nullptr;
    return racer->opponent;
}

// Shared by the offline step to the next heat and by the online adapter when it shuts down with a
// heat pending.
void PostLoadHeat(int heat, float handicap) {
    Hermes::MNotifyLoadHeat load;
    load.HeatIndex = uint32_t(heat);
    load.Handicap = handicap;
    Post(load);
}

void PostExitEvent() {
    Hermes::MNotifyExitEvent exit;
    Post(exit);
}

} // namespace

// Leaves both outputs untouched when it returns false, so callers set them to 0 first.
bool RaceFlowPeers::GetCurrentHub(uint32_t& key, int32_t& flags) {
    const GHub* hub = CareerSectionPartsService::Get().CurrentHub();
    if (hub == nullptr) return false;
    key = hub->GetCollectionKey();
    flags = GameplayAttrib::Read<int32_t>(static_cast<const Attrib::Instance*>(hub), GHub::kFlags);
    return true;
}

// ---------------------------------------------------------------------------
// The base.

GIMessageAdapter::GIMessageAdapter(uint32_t handlers) : handlers_(handlers) {}

// A subscription record holds a raw pointer to this adapter, so none may outlive it. Handles are
// released directly rather than through Deactivate, so the online adapter's pending heat is not
// advanced on destruction.
GIMessageAdapter::~GIMessageAdapter() {
    for (int h = 0; h < kHandlerEnd; ++h)
        Unsubscribe(h);
}

uint32_t GIMessageAdapter::GetHandle(int handler) const {
    return handler >= 0 && handler < kHandlerEnd ? handles_[handler] : 0;
}

bool GIMessageAdapter::IsActive() const {
    for (uint32_t handle : handles_)
        if (handle != 0) return true;
    return false;
}

void GIMessageAdapter::Subscribe(int handler) {
    // Makes a repeated Activate harmless: a second subscription would overwrite the first handle,
    // and the first could then no longer be removed.
    if (handles_[handler] != 0) return;
    const HandlerEntry& entry = kHandlers[handler];
    Hermes::Handler record;
    record.owner = this;
    record.thunk = entry.thunk;
    record.kind = entry.kind.GetValue();
    record.id = Hermes::TakeSubscriptionId();
    // Racer finishes are heard whatever racer they are addressed to.
    record.acceptAnyTarget = handler == kRacerFinished;
    handles_[handler] = Hermes::Handler::Subscribe(record, entry.port);
}

void GIMessageAdapter::Unsubscribe(int handler) {
    if (handles_[handler] == 0) return;
    Hermes::Unsubscribe(handles_[handler]);
    // A cleared handle marks the handler as free, so it is not released twice and Activate can
    // subscribe it again.
    handles_[handler] = 0;
}

void GIMessageAdapter::Activate() {
    // Starts at the first real handler, as the rows before it have neither kind nor thunk.
    for (int h = kFrontendHubCarChanged; h < kHandlerEnd; ++h)
        if (Uses(h)) Subscribe(h);
}

void GIMessageAdapter::Deactivate() {
    for (int h = 0; h < kHandlerEnd; ++h)
        Unsubscribe(h);
}

// Carries the event index from the front-end port to the gameplay port in a fresh message.
void GIMessageAdapter::OnHubEventStart(const Message& message) {
    Hermes::MHubEventStart start;
    start.EventIndex = As<Hermes::MHubEventStart>(message).EventIndex;
    Post(start);
}

// Second step of leaving arbitration: the offline and disconnected adapters post this kind on the
// online hub port, and this handler repeats it on the gameplay port. It does not hear its own
// message, since it listens for this kind on the online hub port only.
void GIMessageAdapter::OnExitArbitration(const Message&) {
    Hermes::MNotifyExitArbitration exit;
    Post(exit);
}

void GIMessageAdapter::OnEscapeSafe(const Message& message) {
    gEscapeSafe = As<Hermes::MNotifyEscapeSafe>(message).IsSafe != 0;
}

void GIMessageAdapter::OnEscaped(const Message&) {
    EndActiveOnlineGame();
}

void GIMessageAdapter::OnEscapedRaceFlow(const Message& message) {
    const int32_t reason = As<Hermes::MNotifyEscaped>(message).Reason;
    // Offline only the quit bit counts: reason 9 has it (9 & 8 = 8) and quits, reason 4 does not
    // and is ignored. In an online game mode any reason quits.
    if ((reason & kEscapeQuitBit) != 0 || IsOnlineGameMode())
        EventSys::Post<EQuitToFE>(EventSys::kGeneralQueue, 3, 0);
}

// Runs for offline and online hubs alike. The map notice depends on the maps being set up and the
// presence update on being logged in, each without regard to the other. The flags must equal
// kCareerHubFlags exactly for the notice to carry 0.
void GIMessageAdapter::HubEntry() {
    uint32_t key = 0;
    int32_t flags = 0;
    if (!RaceFlowPeersService::Get().GetCurrentHub(key, flags)) return;
    OnlineHubMaps& maps = OnlineHubMapsService::Get();
    if (maps.AreHubMapsSetUp()) maps.Notify(flags == GHub::kCareerHubFlags ? 0 : 1, key);
    if (OnlineGameService::Get().IsOnlineLoggedIn()) maps.UpdatePresence(key);
}

// Handles one finish in two separate steps: it may start the hurry-up timer, then checks whether
// the whole race is over. Reason 0 does neither.
void GIMessageAdapter::RacerFinish(const Message& message) {
    const auto& finished = As<Hermes::MNotifyRacerFinished>(message);
    if (finished.Reason == 0) return;
    GRaceStatus* race = nullptr;
    GRacerInfo* racer = FindRacer(finished.Racer, race);
    // The timer needs somebody left to hurry, so it takes an online mode or more than one player,
    // and a human who finished with the hurry-up reason. A computer-driven racer does not start
    // it.
    if ((IsOnlineGameMode() || Sim::CountPlayers() > 1) && finished.Reason == kHurryUpReason &&
        racer != nullptr && racer->GetIsHuman()) {
        Hermes::MStartHurryUpTimer hurry(kHurryUpSeconds);
        Post(hurry);
    }
    if (race == nullptr) return;
    // A human still on the way (states 1 to 8) holds the race open, unless
    // every racer is done.
    bool humanRacing = false;
    for (int i = 0; i < race->GetRacerCount(); ++i) {
        const GRacerInfo& r = race->Slot(i);
        if (r.GetIsHuman() && r.state >= 1 && r.state <= 8) humanRacing = true;
    }
    // Computer-driven racers do not hold the race open: with the only human in state 9 and another
    // racer in state 4, the race is reported finished.
    if (!humanRacing || race->StateCheckAll(10)) {
        Hermes::MNotifyRaceFinished done(0);
        Post(done);
    }
}

// ---------------------------------------------------------------------------
// Offline.

GOfflineMessageAdapter::GOfflineMessageAdapter() : GIMessageAdapter(kOfflineHandlers) {}

// No peer has to confirm the car offline, so the change is acknowledged as successful at once and
// then passed on to gameplay. The forward goes to the other port, so it does not come back to this
// handler.
void GOfflineMessageAdapter::OnFrontendHubCarChanged(const Message& message) {
    const auto& changed = As<Hermes::MHubCarChanged>(message);
    Hermes::MHubCarChangedAcknowledge ack;
    ack.IsSuccessful = 1;
    ack.PlayerIndex = changed.PlayerIndex;
    Post(ack);
    Hermes::MHubCarChanged forward;
    forward.CarHandle = changed.CarHandle;
    forward.PlayerIndex = changed.PlayerIndex;
    Post(forward);
}

// Acknowledges the change and sends the full message, settings included, to the gameplay port,
// where this same adapter picks it up in OnGameplayHubEventChanged and asks for the load.
void GOfflineMessageAdapter::OnFrontendHubEventChanged(const Message& message) {
    Hermes::MHubEventChangedAcknowledge ack;
    Post(ack);
    Hermes::MHubEventChanged forward = As<Hermes::MHubEventChanged>(message);
    Post(forward);
}

void GOfflineMessageAdapter::OnGameplayHubEventChanged(const Message&) {
    RaceFlowPeers& peers = RaceFlowPeersService::Get();
    // The opponents' state is set before the load request is posted; empty slots are skipped.
    for (int i = 0; i < peers.OpponentCount(); ++i)
        if (GOpponent* opponent = peers.OpponentAt(i)) opponent->SetState(3);
    Hermes::MHubEventLoad load;
    Post(load);
}

// With nobody to wait for, entering arbitration is answered with leaving it. The answer goes to
// the online hub port, where OnExitArbitration hears it and tells gameplay.
void GOfflineMessageAdapter::OnArbitrationEntered(const Message&) {
    Hermes::MNotifyExitArbitration exit;
    Post(exit, Ports::kOnlineHub);
}

void GOfflineMessageAdapter::OnMatchupEntered(const Message&) {
    Hermes::MNotifyMatchupEntered matchup;
    Post(matchup);
}

void GOfflineMessageAdapter::OnHubEntered(const Message&) {
    HubEntry();
    gOnlineHubFlag = 0;
}

void GOfflineMessageAdapter::OnRacerFinished(const Message& message) {
    RacerFinish(message);
}

// Chooses what follows a finished heat: the next heat or the end of the event. Without a current
// hub or an event nothing is posted.
void GOfflineMessageAdapter::OnEventReady(const Message& message) {
    RaceFlowPeers& peers = RaceFlowPeersService::Get();
    uint32_t hubKey = 0;
    int32_t hubFlags = 0;
    if (!peers.GetCurrentHub(hubKey, hubFlags)) return;
    GRaceStatus* race = GRaceStatus::Get();
    const int type = race != nullptr ? race->GetRaceType() : -1;
    // Types 16 to 22, both included, count as drag. Without a race the type is -1, which falls
    // outside the range and gives no handicap.
    const float handicap = type >= 16 && type <= 22 ? RandomFloat(kDragHandicapRange) : 0.0f;
    if (!peers.HasEvent()) return;
    const int heat = peers.GetCurrentHeat();
    // Heats count from 0. With three heats, heat 0 leads to 1 and 1 to 2, while at heat 2 the test
    // 2 >= 2 ends the event. A count of 0 or 1 ends it after the first heat.
    if (heat >= peers.GetHeatCount() - 1) {
        PostExitEvent();
        return;
    }
    peers.SetCurrentHeat(heat + 1);
    // A destroyed vehicle ends the event even with heats left; the heat index has already moved on
    // by then.
    if (As<Hermes::MNotifyEventReady>(message).VehicleDestroyed != 0)
        PostExitEvent();
    else
        PostLoadHeat(heat + 1, handicap);
}

void GOfflineMessageAdapter::OnSectorTriggerEnter(const Message& message) {
    Hermes::MNotifySectorTriggerEnter forward = As<Hermes::MNotifySectorTriggerEnter>(message);
    Post(forward);
}

// Offline the racer's handicap starts directly, with no readiness report in between.
void GOfflineMessageAdapter::OnHandicapEntered(const Message& message) {
    Hermes::MNotifyInitiateHandicap handicap;
    handicap.Racer = As<Hermes::MNotifyHandicapEntered>(message).Racer;
    Post(handicap);
}

// ---------------------------------------------------------------------------
// Online.

GOnlineMessageAdapter::GOnlineMessageAdapter() : GIMessageAdapter(kOnlineHandlers) {}

void GOnlineMessageAdapter::Activate() {
    pendingHeat_ = false;
    GIMessageAdapter::Activate();
}

// Leaving online play must not strand a race between heats. If a heat was still awaited, this
// machine ends the old one, chooses the next and posts the load itself.
void GOnlineMessageAdapter::Deactivate() {
    // These two go first so that the load posted below is not heard by this adapter's own
    // OnLoadHeat.
    Unsubscribe(kLoadHeat);
    Unsubscribe(kExitEvent);
    if (pendingHeat_) {
        pendingHeat_ = false;
        RaceFlowPeers& peers = RaceFlowPeersService::Get();
        // EndHeat takes no index, so it runs before the current heat is moved on.
        peers.EndHeat();
        int heat = peers.GetCurrentHeat();
        // With three heats, index 1 becomes 2; at index 2 it stays, and 2 is what gets posted.
        if (heat < peers.GetHeatCount() - 1) peers.SetCurrentHeat(++heat);
        PostLoadHeat(heat, 0.0f);
    }
    GIMessageAdapter::Deactivate();
}

// Sends the chosen car to the other players instead of acknowledging or forwarding it. Only the
// local human whose player number matches the message is reported.
void GOnlineMessageAdapter::OnFrontendHubCarChanged(const Message& message) {
    const auto& changed = As<Hermes::MHubCarChanged>(message);
    RaceFlowPeers& peers = RaceFlowPeersService::Get();
    for (int i = 0; i < peers.OpponentCount(); ++i) {
        GOpponent* opponent = peers.OpponentAt(i);
        if (opponent == nullptr || !opponent->IsLocalHuman() ||
            opponent->GetPlayerNumber() != changed.PlayerIndex)
            continue;
        auto* data = new OLMSG_PlayerCarData();
        if (data == nullptr) return;
        uint32_t carKey = 0;
        FEBlueprint blueprint;
        // A handle without an entry in the player car database sends nothing.
        if (!peers.GetPlayerCar(changed.CarHandle, carKey, blueprint)) {
            // The message is not queued on this path, so it has to be released here.
            FreeOnlineMessage(data);
            continue;
        }
        // Copies the blueprint as raw bytes, so kBlueprintSize must not exceed the size of
        // FEBlueprint, and both ends must agree on its layout.
        std::memcpy(data->blueprint, static_cast<const void*>(&blueprint),
                    OLMSG_PlayerCarData::kBlueprintSize);
        data->opponentKey = opponent->GetKey();
        data->protocolValue = GetOnlineProtocolValue();
        data->carHandle = changed.CarHandle;
        StrCpyTruncate(data->playerName, opponent->GetName(), OLMSG_PlayerCarData::kNameSize);
        data->SetCarKey(carKey);
        QueueOnlineMessage(data);
    }
}

// Turns the front end's choices into one settings record for the online hub; any nonzero field
// becomes true. Without an online hub the change is dropped.
void GOnlineMessageAdapter::OnFrontendHubEventChanged(const Message& message) {
    OnlineGame& game = OnlineGameService::Get();
    if (!game.HasOnlineHub()) return;
    const auto& changed = As<Hermes::MHubEventChanged>(message);
    OnlineEventSettings settings;
    settings.eventIndex = changed.EventIndex;
    settings.minimumPlayers = changed.MinPlayers;
    settings.collisions = changed.Collisions != 0;
    settings.handicapping = changed.Handicapping != 0;
    settings.nitrous = changed.NOS != 0;
    settings.isPublic = changed.Public != 0;
    settings.aiOpponents = changed.AIOpponents != 0;
    settings.ranked = changed.GameRanked != 0;
    game.SendEventSettings(settings);
}

// Only reports readiness. Unlike the offline version it does not post the exit from arbitration
// itself.
void GOnlineMessageAdapter::OnArbitrationEntered(const Message&) {
    QueueOnlineMessage(new OLMSG_ReadyForArbitration());
}

void GOnlineMessageAdapter::OnMatchupEntered(const Message&) {
    QueueOnlineMessage(new OLMSG_HeatLoaded());
}

void GOnlineMessageAdapter::OnHubActivityStateChanged(const Message& message) {
    OnlineGame& game = OnlineGameService::Get();
    if (game.HasOnlineHub())
        game.SendPlayerActivity(As<Hermes::MHubActivityStateChanged>(message).IsActive != 0);
}

void GOnlineMessageAdapter::OnHubEntered(const Message&) {
    HubEntry();
    RaceFlowPeers& peers = RaceFlowPeersService::Get();
    OnlineGame& game = OnlineGameService::Get();
    for (int i = 0; i < peers.OpponentCount(); ++i) {
        GOpponent* opponent = peers.OpponentAt(i);
        if (opponent == nullptr || !opponent->IsLocalHuman()) continue;
        // The hub does not depend on the opponent, so one failed test ends the loop. The flag
        // below is set even then.
        if (!game.HasOnlineHub()) break;
        game.SendEnterHub(opponent->GetKey());
    }
    gOnlineHubFlag = 1;
}

// Does the shared finish handling first, then reports the result to the other players. Only racers
// with a local opponent are reported, so a remote racer's finish is not sent out again from here.
void GOnlineMessageAdapter::OnRacerFinished(const Message& message) {
    RacerFinish(message);
    const auto& finished = As<Hermes::MNotifyRacerFinished>(message);
    if (finished.Reason == 0 || !IsOnlineGameMode()) return;
    GRaceStatus* race = nullptr;
    GRacerInfo* racer = FindRacer(finished.Racer, race);
    if (racer == nullptr || racer->opponent == nullptr || !racer->opponent->IsLocal()) return;
    auto* report = new OLMSG_RacerFinished();
    if (report == nullptr) return;
    report->opponentKey = racer->opponent->GetKey();
    std::memcpy(report->racerResults, &racer->results, OLMSG_RacerFinished::kResultsSize);
    QueueOnlineMessage(report);
}

void GOnlineMessageAdapter::OnEventReady(const Message&) {
    QueueOnlineMessage(new OLMSG_EventReady());
    // Marks that a next heat or an exit is awaited. OnLoadHeat or OnExitEvent clears the mark; if
    // neither comes before the mode changes, Deactivate acts on it.
    if (OnlineRaceState::Get().state == OnlineRaceState::kLoadingEvent) pendingHeat_ = true;
}

// Sends the crossing and its times to the other players, where the offline version passes the
// message to gameplay.
void GOnlineMessageAdapter::OnSectorTriggerEnter(const Message& message) {
    const auto& entered = As<Hermes::MNotifySectorTriggerEnter>(message);
    auto* crossed = new OLMSG_SectorCrossed();
    if (crossed == nullptr) return;
    crossed->opponentKey = entered.OpponentId;
    crossed->sectorTriggerIndex = entered.SectorTriggerIndex;
    crossed->racerTime = entered.RacerTime;
    crossed->racerTargetTime = entered.RacerTargetTime;
    QueueOnlineMessage(crossed);
}

// Reports readiness for racers with a local opponent only; for others nothing is sent.
void GOnlineMessageAdapter::OnHandicapEntered(const Message& message) {
    GOpponent* opponent = LocalOpponentOf(As<Hermes::MNotifyHandicapEntered>(message).Racer);
    if (opponent == nullptr) return;
    auto* ready = new OLMSG_RacerReady();
    if (ready == nullptr) return;
    ready->opponentKey = opponent->GetKey();
    QueueOnlineMessage(ready);
}

// The next heat has been announced, so Deactivate has nothing left to advance.
void GOnlineMessageAdapter::OnLoadHeat(const Message&) {
    pendingHeat_ = false;
}

void GOnlineMessageAdapter::OnExitEvent(const Message&) {
    pendingHeat_ = false;
}

// ---------------------------------------------------------------------------
// Disconnected.

GDisconnectMessageAdapter::GDisconnectMessageAdapter() : GIMessageAdapter(kDisconnectedHandlers) {}

// Answers itself as the offline adapter does, so the flow goes on without waiting for a peer.
void GDisconnectMessageAdapter::OnArbitrationEntered(const Message&) {
    Hermes::MNotifyExitArbitration exit;
    Post(exit, Ports::kOnlineHub);
}

void GDisconnectMessageAdapter::OnMatchupEntered(const Message&) {
    Hermes::MNotifyMatchupEntered matchup;
    Post(matchup);
}

void PostGridReady() {
    Hermes::MNotifyMatchupEntered matchup;
    Post(matchup, Ports::kOnlineHub);
    PostRacersReady();
}

void PostRacersReady() {
    GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr) return;
    for (int i = 0; i < race->GetRacerCount(); ++i) {
        GRacerInfo* racer = race->GetRacerInfoByIndex(i);
        // Skips racers not standing on the grid and those without a local opponent, so calling
        // this early posts nothing for them.
        if (racer == nullptr || racer->state != kRacerStateOnGrid || racer->opponent == nullptr ||
            !racer->opponent->IsLocal())
            continue;
        Hermes::MNotifyHandicapEntered handicap;
        handicap.Racer = racer->simable;
        Post(handicap);
    }
}

// ---------------------------------------------------------------------------
// The three adapters and the game-mode switch.

namespace {

// Indexed by mode, in the order GetMessageAdapter documents; null until CreateMessageAdapters has
// run.
GIMessageAdapter* gAdapters[3] = {};

// The switch table holds plain functions that take only the on/off value, so the mode is fixed at
// compile time, one function per mode. A missing adapter is skipped.
template <int Mode> void Switch(bool on) {
    if (GIMessageAdapter* adapter = gAdapters[Mode]) {
        if (on)
            adapter->Activate();
        else
            adapter->Deactivate();
    }
}

const GameModeAdapters kSwitch = {{&Switch<0>, &Switch<1>, &Switch<2>}};

} // namespace

void CreateMessageAdapters() {
    if (gAdapters[0] != nullptr) return;
    gAdapters[0] = new GOfflineMessageAdapter();
    gAdapters[1] = new GOnlineMessageAdapter();
    gAdapters[2] = new GDisconnectMessageAdapter();
    // Comes last, so the adapters already exist whenever the switch calls them. The table is
    // static, so its address stays valid.
    SetGameModeAdapters(&kSwitch);
}

GIMessageAdapter* GetMessageAdapter(int mode) {
    return mode >= 0 && mode < 3 ? gAdapters[mode] : nullptr;
}

bool GetEscapeSafeFlag() {
    return gEscapeSafe;
}

int GetOnlineHubFlag() {
    return gOnlineHubFlag;
}
