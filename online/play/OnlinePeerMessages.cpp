/*
 * Turns peer messages into bit streams and back, and carries out what a received message asks for.
 * One Fields template per message lists its fields once; FieldWriter or FieldReader walks that
 * list, so both directions share one wire order. On receipt, the factory registered for the type
 * id builds the message over the received bytes, ReadFields checks and unpacks it, and Apply then
 * changes the active game, the hub or the race state, or posts a Hermes message. Set-up messages
 * depend on order: hub data is taken only once the game's set-up step has been applied.
 */
#include "online/play/OnlinePeerMessages.h"

#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "online/play/ActiveGame.h"
#include "online/play/OnlineHelpers.h"
#include "online/play/OnlineHub.h"
#include "online/play/OnlineRaceFlow.h"
#include "online/play/race/OnlineRaceState.h"

#include <cmath>
#include <cstring>

namespace {

// Writes the fields in wire order. Counts are clamped to their maximum, so
// the loop that follows never passes its table.
class FieldWriter {
public:
    explicit FieldWriter(BitStream& s) : s_(s) {}
    void U32(uint32_t& v) { s_.WriteBits(v, 32); }
    void F32(float& v) { s_.WriteFloat(v); }
    // Any nonzero byte goes out as a single 1 bit, so a value of 2 arrives as 1.
    void Bit(uint8_t& v) { s_.WriteBits(v != 0 ? 1u : 0u, 1); }
    // Sends at most size - 1 characters and stops at the first terminator: a 32-byte name that
    // fills its whole array goes out as 31 characters. The scan tests the index first, so it stays
    // inside an unterminated array.
    void Text(char* text, int size) {
        int n = 0;
        while (n < size - 1 && text[n] != '\0')
            ++n;
        s_.WriteBytes16(text, n);
    }
    void Bytes(uint8_t* bytes, int size) { s_.WriteBytes16(bytes, size); }
    // The clamp changes the message itself, because the loops in Fields run on the same variable:
    // a count of 10 with a maximum of 8 becomes 8, and eight entries follow it on the wire.
    void Count(uint32_t& n, uint32_t max) {
        if (n > max) n = max;
        U32(n);
    }

private:
    BitStream& s_;
};

// Reads the fields in wire order; the first field that does not fit fails
// the whole message and every later field reads as zero.
class FieldReader {
public:
    explicit FieldReader(BitStream& s) : s_(s) {}
    void U32(uint32_t& v) { v = failed_ ? 0 : s_.ReadBits(32); }
    void F32(float& v) {
        v = failed_ ? 0.0f : s_.ReadFloat();
        // A time or latency that is no finite number would reach the clocks.
        if (!std::isfinite(v)) Fail();
    }
    void Bit(uint8_t& v) { v = failed_ ? 0 : uint8_t(s_.ReadBits(1)); }
    // After a failure the text keeps what it held before. That does no harm, as the message is
    // refused as a whole and its Apply should not see it.
    void Text(char* text, int size) {
        if (failed_ || s_.ReadString16(text, size) < 0) Fail();
    }
    // A block has to arrive at exactly the size of its field; a shorter one is refused too, since
    // it would leave the end of the record unset.
    void Bytes(uint8_t* bytes, int size) {
        if (failed_ || s_.ReadBytes16(bytes, size) != size) Fail();
    }
    // A count over the maximum is set to zero as well as failing the message, because Fields goes
    // on to loop over it at once: 9 entries for a table of 8 gives no pass of the loop instead of
    // a write past the end.
    void Count(uint32_t& n, uint32_t max) {
        U32(n);
        if (n > max) {
            n = 0;
            Fail();
        }
    }
    // Both flags matter: failed_ holds what this reader refused, while the stream's own flag
    // covers plain bit reads, which U32 and Bit do not check themselves.
    bool Ok() const { return !failed_ && !s_.Failed(); }

private:
    void Fail() { failed_ = true; }
    BitStream& s_;
    bool failed_ = false;
};

// The factory form that the message registry stores. It only constructs the message over the
// received bytes; the fields stay at their defaults until ReadFields runs. The caller receives a
// newly allocated object.
template <class M> IOnlineMessage* Make(const void* peer, const void* bytes, int length) {
    return new M(peer, bytes, length);
}

bool InRace() {
    return OnlineRaceState::Get().state == OnlineRaceState::kRacing;
}

void PostPlayersChanged() {
    Hermes::MHubPlayersChanged changed;
    changed.Post(Hermes::Ports::kGameplay);
}

} // namespace

// Checks the type id, then the fields, then the message's own condition. Accept is not virtual: it
// is called through Derived, so a class that hides it gets its own version, such as the protocol
// value test. It runs only after a complete read and so never judges half-read fields.
template <class Derived, uint32_t Type> bool OnlinePeerMessage<Derived, Type>::ReadFields() {
    if (!ReadTypeId()) return false;
    FieldReader reader(GetStream());
    Derived& self = static_cast<Derived&>(*this);
    self.Fields(reader);
    return reader.Ok() && self.Accept();
}

// Writes the type id as 32 bits ahead of the fields, which is what ReadTypeId takes off first on
// the other side.
template <class Derived, uint32_t Type> void OnlinePeerMessage<Derived, Type>::WriteFields() {
    GetStream().WriteBits(Type, 32);
    FieldWriter writer(GetStream());
    static_cast<Derived&>(*this).Fields(writer);
}

// ---------------------------------------------------------------------------
// Set-up.

template <class IO> void OLMSG_GameInitInfo::Fields(IO& io) {
    io.U32(protocolValue);
    io.U32(localOpponentKey);
    io.F32(unusedValue);
    io.U32(unusedWord);
}

// The opponent key is applied first, which moves the game's set-up along; the clock request
// follows even without an active game. Its sendTime is the local tick count, from which the round
// trip is measured when the answer is applied.
void OLMSG_GameInitInfo::Apply() {
    if (ActiveGame* game = GetActiveGame()) game->ApplyGameInitInfo(localOpponentKey);
    auto* request = new OLMSG_ClockSync();
    if (request == nullptr) return;
    request->sendTime = GetOnlineTicks();
    request->clock = 0.0f;
    QueueOnlineMessage(request);
}

template <class IO> void OLMSG_CustomHubData::Fields(IO& io) {
    // Fills the second word after several keys. Writing sends 0 there; reading stores whatever
    // arrived in this local and drops it, so the fields that follow stay aligned.
    uint32_t zero = 0;
    io.U32(protocolValue);
    io.U32(day.trackKey);
    io.U32(zero);
    io.U32(day.difficulty);
    io.U32(day.repairMarkers);
    io.Count(day.eventCount, OnlineCustomRaceDay::kMaxEvents);
    for (uint32_t i = 0; i < day.eventCount; ++i) {
        OnlineCustomRaceDay::Event& e = day.events[i];
        io.U32(e.raceKey);
        io.U32(zero);
        io.U32(e.laps);
        io.U32(e.third);
    }
    io.Text(day.name, OnlineCustomRaceDay::kNameSize);
    io.U32(day.playMode);
    io.U32(day.isShared);
    io.Bit(day.flag);
    io.Text(day.guid, OnlineCustomRaceDay::kGuidSize);
    for (uint32_t& car : day.presetCars) {
        io.U32(car);
        io.U32(zero);
    }
    io.U32(day.backupCarMode);
    io.Bit(day.isChallenge);
    io.Bit(gameKind);
    io.Bit(customOption);
    io.Bit(secondOption);
    io.U32(fourthOption);
    io.Bit(thirdOption);
    io.U32(lighting);
}

void OLMSG_CustomHubData::Apply() {
    ActiveGame* game = GetActiveGame();
    // Hub data counts only at this one step. A copy that comes too early, or again after kReady,
    // is ignored and cannot install the race day twice.
    if (game == nullptr || game->GetSetupStep() != ActiveGame::kSetUpApplied) return;
    game->SetSetupStep(ActiveGame::kApplyingHubData);
    game->SetGameKind(gameKind);
    const uint32_t hubKey = OnlinePeerRaceService::Get().InstallCustomRaceDay(day);
    OnlineHub* hub = GetOnlineHub();
    // A pending install belongs to a race day this player is setting up, so the notice carries the
    // new hub's key; otherwise the notice says only that hub data was applied, with -1 for the
    // hub. The flag is cleared before the notice, so it answers one message only.
    if (hub != nullptr && hub->installPending) {
        hub->installPending = false;
        OnlineHubDataNoticesService::Get().OnCustomHubInstalled(hubKey);
    } else {
        OnlineHubDataNoticesService::Get().OnCustomHubDataApplied(-1);
    }
    // Ready is set last, so whatever the notices above trigger still finds the game at
    // kApplyingHubData.
    game->SetSetupStep(ActiveGame::kReady);
}

template <class IO> void OLMSG_FreestyleHubData::Fields(IO& io) {
    uint32_t zero = 0;
    io.U32(protocolValue);
    io.U32(hubId);
    io.U32(zero);
    io.Count(raceCount, kMaxRaces);
    for (uint32_t i = 0; i < raceCount; ++i) {
        io.U32(laps[i]);
        io.U32(raceAttribute[i]);
    }
    io.Bit(freestyleOption);
    io.U32(lighting);
}

void OLMSG_FreestyleHubData::Apply() {
    ActiveGame* game = GetActiveGame();
    // The same gate as for custom hub data: whichever of the two arrives first at this step moves
    // the game on, and a later one is ignored.
    if (game == nullptr || game->GetSetupStep() != ActiveGame::kSetUpApplied) return;
    game->SetSetupStep(ActiveGame::kApplyingHubData);
    game->SetGameKind(freestyleOption);
    OnlineHubDataNoticesService::Get().OnFreestyleHubDataApplied(hubId);
    game->SetSetupStep(ActiveGame::kReady);
}

// The tick count is taken here, on applying, so time the message spent waiting in a queue counts
// as part of the round trip.
void OLMSG_ClockSync::Apply() {
    ApplyOnlineClockSync(clock, sendTime, GetOnlineTicks());
}

// ---------------------------------------------------------------------------
// Hub.

void OLMSG_Timer::Apply() {
    if (OnlineHub* hub = GetOnlineHub()) hub->room.SetTimer(mode, firstTime, secondTime);
    // Posted even without a hub, so listeners must read the timer from the hub themselves and cope
    // with its absence.
    Hermes::MHubTimerChanged changed;
    changed.Post(Hermes::Ports::kGameplay);
}

void OLMSG_PlayerActivity::Apply() {
    ActiveGame* game = GetActiveGame();
    OnlineGamePlayer* player = game != nullptr ? game->FindPlayerByPlayerId(playerId) : nullptr;
    // Activity for a player the game does not know is dropped without a notice; the message does
    // not add players.
    if (player == nullptr) return;
    player->active = active != 0;
    PostPlayersChanged();
}

void OLMSG_RoomStateChanged::Apply() {
    if (OnlineHub* hub = GetOnlineHub()) hub->SetRoomState(roomState);
}

void OLMSG_LeaderChanged::Apply() {
    OnlineHub* hub = GetOnlineHub();
    if (hub == nullptr) return;
    // The leader travels as a name, so each client works out for itself whether that name is its
    // own racer.
    hub->SetLeader(leader, OnlinePeerRaceService::Get().IsLocalRacerName(leader));
    PostPlayersChanged();
}

void OLMSG_EnterHub::Apply() {
    OnlinePeerRace& race = OnlinePeerRaceService::Get();
    const int kind = race.OpponentKind(opponentKey);
    // Other kinds of opponent do not enter the hub through this message, and an unknown key ends
    // here too if its kind is neither 1 nor 3.
    if (kind != 1 && kind != 3) return;
    race.EnterHub(opponentKey);
    const ActiveGame* game = GetActiveGame();
    // Every client applies the entry, but only the one whose own racer entered restarts its race
    // clock and moves its race state to the hub.
    if (game != nullptr && game->GetLocalOpponentKey() == opponentKey) {
        OnlineRaceState& state = OnlineRaceState::Get();
        state.RestartClock();
        state.SetState(OnlineRaceState::kInHub);
    }
}

template <class IO> void OLMSG_EventSettings::Fields(IO& io) {
    // Bit works on bytes, so the settings are copied into this array and back again afterwards.
    // When writing, the copy back changes nothing. The array's order is the wire order and must
    // match the assignments below.
    uint8_t flags[6] = {settings.collisions, settings.handicapping, settings.nitrous,
                        settings.isPublic,   settings.aiOpponents,  settings.ranked};
    io.U32(settings.eventIndex);
    // The signed number goes through an unsigned word and back without loss: -1 is sent as
    // 0xFFFFFFFF and is stored as -1 again.
    uint32_t option = uint32_t(settings.minimumPlayers);
    io.U32(option);
    settings.minimumPlayers = int32_t(option);
    for (uint8_t& f : flags)
        io.Bit(f);
    io.U32(counter);
    settings.collisions = flags[0] != 0;
    settings.handicapping = flags[1] != 0;
    settings.nitrous = flags[2] != 0;
    settings.isPublic = flags[3] != 0;
    settings.aiOpponents = flags[4] != 0;
    settings.ranked = flags[5] != 0;
}

void OLMSG_EventSettings::Apply() {
    if (OnlineHub* hub = GetOnlineHub()) {
        // The cast limits the assignment to the settings part of the hub's event, so its other
        // fields survive; the counter is not in that part and is copied on its own.
        static_cast<OnlineEventSettings&>(hub->event) = settings;
        hub->event.counter = counter;
    }
    Hermes::MHubEventChanged changed;
    changed.EventIndex = settings.eventIndex;
    changed.MinPlayers = settings.minimumPlayers;
    changed.Collisions = settings.collisions;
    changed.Handicapping = settings.handicapping;
    changed.NOS = settings.nitrous;
    changed.Public = settings.isPublic;
    changed.AIOpponents = settings.aiOpponents;
    changed.GameRanked = settings.ranked;
    changed.Post(Hermes::Ports::kGameplay);
}

void OLMSG_HubChatMessage::Apply() {
    if (OnlineHub* hub = GetOnlineHub()) hub->AddChatLine(line);
}

// ---------------------------------------------------------------------------
// Event, grid and race.

void OLMSG_HostAI::Apply() {
    const ActiveGame* game = GetActiveGame();
    // True only on the machine that is to run this AI racer. Every client creates the opponent,
    // but without a game, or with another player id, it is created as one hosted elsewhere.
    const bool here = game != nullptr && game->GetLocalPlayerId() == hostPlayerId;
    OnlinePeerRaceService::Get().CreateAiOpponent(opponentKey, carKey, here);
}

void OLMSG_LoadEvent::Apply() {
    const OnlineHub* hub = GetOnlineHub();
    // Without a hub both options are logged as "No".
    const bool ai = hub != nullptr && hub->event.aiOpponents;
    const bool collisions = hub != nullptr && hub->event.collisions;
    LogTelemetryEvent(kTelemetryOnlineStats, kTelemetryAiUsed, "%s", ai ? "Yes" : "No");
    LogTelemetryEvent(kTelemetryOnlineStats, kTelemetryCollisionUsed, "%s", collisions ? "Yes" : "No");
    OnlinePeerRace& race = OnlinePeerRaceService::Get();
    // Only opponents of kind 2 are prepared, and before the load message is posted, so the load
    // finds them ready.
    for (uint32_t i = 0; i < count; ++i)
        if (race.OpponentKind(opponentKeys[i]) == 2) race.PrepareOpponent(opponentKeys[i]);
    Hermes::MHubEventLoad load;
    load.Post(Hermes::Ports::kGameplay);
    OnlineRaceState::Get().SetState(OnlineRaceState::kLoadingEvent);
}

void OLMSG_StartingGrid::Apply() {
    OnlinePeerRace& race = OnlinePeerRaceService::Get();
    for (uint32_t i = 0; i < count; ++i)
        if (race.OpponentKind(opponentKeys[i]) != 0) race.SetGridPosition(opponentKeys[i], positions[i]);
}

void OLMSG_LoadHeat::Apply() {
    // Stored before the load message is posted, so that the heat's loading reads the new value.
    // The heat index below comes from the local race; heatValue is read from the wire but not used
    // here.
    OnlineRaceState::Get().heatRandom = heatRandom;
    Hermes::MNotifyLoadHeat load;
    load.HeatIndex = uint32_t(OnlinePeerRaceService::Get().CurrentHeatNumber());
    load.Post(Hermes::Ports::kGameplay);
}

// OLMSG_HostStep declares Apply without a general body, so each step needs its own specialisation,
// placed before RegisterOnlinePeerMessages first uses the class.
template <> void OLMSG_HostStep<OLMSGType_StartHeat>::Apply() {
    Hermes::MNotifyMatchupEntered entered;
    entered.Post(Hermes::Ports::kGameplay);
}

template <> void OLMSG_HostStep<OLMSGType_ExitRace>::Apply() {
    Hermes::MNotifyRaceFinished finished(1);
    finished.Post(Hermes::Ports::kGameplay);
}

template <> void OLMSG_HostStep<OLMSGType_ExitHeat>::Apply() {
    Hermes::MNotifyExitHeat exit;
    // This step goes to the front end's port, unlike its neighbours, which post to gameplay.
    exit.Post(Hermes::Ports::kFrontend);
}

template <> void OLMSG_HostStep<OLMSGType_ExitEvent>::Apply() {
    Hermes::MNotifyExitEvent exit;
    exit.Post(Hermes::Ports::kGameplay);
}

// Receiving this step does nothing, but the body is needed for the class to link.
template <> void OLMSG_HostStep<OLMSGType_KillRebroadcaster>::Apply() {}

void OLMSG_StartRace::Apply() {
    OnlineRaceState& state = OnlineRaceState::Get();
    // The time is set before the state, so kStartScheduled is never entered with the start time of
    // an earlier race.
    state.SetStartTime(startTime);
    state.SetState(OnlineRaceState::kStartScheduled);
}

// Reads the key alone and leaves the stream standing at the car state, which Apply hands on from
// that position. Nothing may read from the stream in between.
bool OLMSG_CarState::ReadFields() {
    if (!ReadTypeId()) return false;
    FieldReader reader(GetStream());
    Fields(reader);
    return reader.Ok();
}

void OLMSG_CarState::WriteFields() {
    GetStream().WriteBits(kType, 32);
    FieldWriter writer(GetStream());
    Fields(writer);
    OnlinePeerRaceService::Get().WriteCarState(opponentKey, GetStream());
}

void OLMSG_CarState::Apply() {
    // Outside a race, or for a kind other than 3, the rest of the stream is left unread and the
    // state is lost; the next one replaces it.
    if (!InRace()) return;
    OnlinePeerRace& race = OnlinePeerRaceService::Get();
    if (race.OpponentKind(opponentKey) != 3) return;
    race.ReadCarState(opponentKey, GetStream());
}

void OLMSG_HostAIChanged::Apply() {
    const ActiveGame* game = GetActiveGame();
    // The message reaches every client, but only the named new host takes the racer over.
    if (game == nullptr || game->GetLocalPlayerId() != newHostPlayerId) return;
    OnlinePeerRace& race = OnlinePeerRaceService::Get();
    if (race.OpponentKind(opponentKey) != 0) race.TakeOverAiOpponent(opponentKey);
}

void OLMSG_OfficialResults::Apply() {
    OnlinePeerRace& race = OnlinePeerRaceService::Get();
    // Results for unknown opponents, those of kind 0, are skipped. The exit from arbitration is
    // posted whatever the count, so an empty list still lets the flow go on.
    for (uint32_t i = 0; i < count; ++i)
        if (race.OpponentKind(opponentKeys[i]) != 0) race.SetOfficialResult(opponentKeys[i], records[i]);
    Hermes::MNotifyExitArbitration exit;
    exit.Post(Hermes::Ports::kOnlineHub);
}

void OLMSG_LatencyInfo::Apply() {
    ActiveGame* game = GetActiveGame();
    OnlineGamePlayer* player = game != nullptr ? game->FindPlayerByPlayerId(playerId) : nullptr;
    if (player == nullptr) return;
    player->latency = latency;
    // The band is derived here from the same latency, so the two fields always change together.
    player->latencyBand = LatencyBand(latency);
}

// ---------------------------------------------------------------------------

bool LatencyReportRule::ShouldSend(float latency, uint32_t ticks) {
    const float since = float(ticks - lastTicks_) / 4000.0f;
    const bool due = !sent_ || since > 2.0f || (std::fabs(latency - lastLatency_) > 10.0f && since > 0.5f);
    if (!due) return false;
    sent_ = true;
    lastLatency_ = latency;
    lastTicks_ = ticks;
    return true;
}

// Ties each type id to its factory. A new message class needs a line here, or its type has no
// reading form.
void RegisterOnlinePeerMessages() {
    RegisterOnlineMessageType(OLMSGType_GameInitInfo, &Make<OLMSG_GameInitInfo>);
    RegisterOnlineMessageType(OLMSGType_CustomHubData, &Make<OLMSG_CustomHubData>);
    RegisterOnlineMessageType(OLMSGType_FreestyleHubData, &Make<OLMSG_FreestyleHubData>);
    RegisterOnlineMessageType(OLMSGType_UninitializedHub, &Make<OLMSG_UninitializedHub>);
    RegisterOnlineMessageType(OLMSGType_ClockSync, &Make<OLMSG_ClockSync>);
    RegisterOnlineMessageType(OLMSGType_StartTimer, &Make<OLMSG_Timer>);
    RegisterOnlineMessageType(OLMSGType_PlayerActivity, &Make<OLMSG_PlayerActivity>);
    RegisterOnlineMessageType(OLMSGType_RoomStateChanged, &Make<OLMSG_RoomStateChanged>);
    RegisterOnlineMessageType(OLMSGType_LeaderChanged, &Make<OLMSG_LeaderChanged>);
    RegisterOnlineMessageType(OLMSGType_EnterHub, &Make<OLMSG_EnterHub>);
    RegisterOnlineMessageType(OLMSGType_EventSettings, &Make<OLMSG_EventSettings>);
    RegisterOnlineMessageType(OLMSGType_HubChatMessage, &Make<OLMSG_HubChatMessage>);
    RegisterOnlineMessageType(OLMSGType_HostAI, &Make<OLMSG_HostAI>);
    RegisterOnlineMessageType(OLMSGType_LoadEvent, &Make<OLMSG_LoadEvent>);
    RegisterOnlineMessageType(OLMSGType_StartingGrid, &Make<OLMSG_StartingGrid>);
    RegisterOnlineMessageType(OLMSGType_LoadHeat, &Make<OLMSG_LoadHeat>);
    RegisterOnlineMessageType(OLMSGType_StartHeat, &Make<OLMSG_StartHeat>);
    RegisterOnlineMessageType(OLMSGType_StartRace, &Make<OLMSG_StartRace>);
    RegisterOnlineMessageType(OLMSGType_CarState, &Make<OLMSG_CarState>);
    RegisterOnlineMessageType(OLMSGType_HostAIChanged, &Make<OLMSG_HostAIChanged>);
    RegisterOnlineMessageType(OLMSGType_ExitRace, &Make<OLMSG_ExitRace>);
    RegisterOnlineMessageType(OLMSGType_OfficialResults, &Make<OLMSG_OfficialResults>);
    RegisterOnlineMessageType(OLMSGType_ExitHeat, &Make<OLMSG_ExitHeat>);
    RegisterOnlineMessageType(OLMSGType_ExitEvent, &Make<OLMSG_ExitEvent>);
    RegisterOnlineMessageType(OLMSGType_LatencyInfo, &Make<OLMSG_LatencyInfo>);
    RegisterOnlineMessageType(OLMSGType_KillRebroadcaster, &Make<OLMSG_KillRebroadcaster>);
}
