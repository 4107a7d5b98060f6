/*
 * Packs the race flow's progress messages into a bit stream, unpacks them from received bytes, and
 * turns some of them into Hermes posts on the gameplay port. A factory registered for a type id
 * builds a message around the received bytes; ReadFields then fills its fields or refuses the
 * body, and Apply works from those fields. WriteFields and ReadFields of a class must keep the
 * same order and sizes, since nothing in the stream names a field. The file also answers the
 * online race state's questions about racers from the current race status.
 */
#include "gameplay/OnlineRaceMessages.h"

#include "frontend/dal/blueprint/FEBlueprint.h"
#include "game/hermes/ScriptMessages.h"
#include "gameplay/GMessageAdapters.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GRaceStatus.h"
#include "online/play/race/OnlinePlayHooks.h"
#include "online/play/race/OnlineRaceState.h"

#include <cmath>
#include <cstring>

namespace {

// Gate for sector crossings and finishes, which are dropped outside the racing state. Car data
// does not pass through it.
bool Racing() {
    return OnlineRaceState::Get().state == OnlineRaceState::kRacing;
}

// Built from shifts, so the result does not depend on the machine's byte order: the bytes 78 56 34
// 12 give 0x12345678. Widening before the shift keeps a high top byte out of the sign bit of an
// int.
uint32_t LoadLittle32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A fixed-size block: its length field must name exactly its size.
bool ReadBlock(BitStream& stream, void* destination, int size) {
    return stream.ReadBytes16(destination, size) == size;
}

// The race status's racers as the online race state sees them.
class RaceStatusOnlineHost final : public OnlineRaceHost {
public:
    // The race status is fetched anew at each call, so no pointer to it is held between races;
    // without a race there are no racers.
    int RacerCount() override {
        GRaceStatus* race = GRaceStatus::Get();
        return race != nullptr ? race->GetRacerCount() : 0;
    }
    int RacerState(int slot) override {
        GRaceStatus* race = GRaceStatus::Get();
        GRacerInfo* racer = race != nullptr ? race->GetRacerInfoByIndex(slot) : nullptr;
        // 0 also stands for a missing race or an empty slot, so a caller cannot tell these from a
        // racer whose state is 0.
        return racer != nullptr ? racer->state : 0;
    }
    void PostInitiateHandicap(int slot) override {
        GRaceStatus* race = GRaceStatus::Get();
        GRacerInfo* racer = race != nullptr ? race->GetRacerInfoByIndex(slot) : nullptr;
        // The message names the racer by its simable, so a slot without a racer posts nothing.
        if (racer == nullptr) return;
        Hermes::MNotifyInitiateHandicap handicap;
        handicap.Racer = racer->simable;
        handicap.Post(Hermes::Ports::kGameplay);
    }
};

// Gives the registry one plain function per message class. The new object still has its fields at
// their defaults; they hold received values once ReadFields has succeeded.
template <class M> IOnlineMessage* Make(const void* peer, const void* bytes, int length) {
    return new M(peer, bytes, length);
}

} // namespace

// ---------------------------------------------------------------------------
// OLMSG_PlayerCarData

OLMSG_PlayerCarData::OLMSG_PlayerCarData() : IOnlineMessage(OLMSGType_PlayerCarData) {}

OLMSG_PlayerCarData::OLMSG_PlayerCarData(const void* peer, const void* bytes, int length)
    : IOnlineMessage(OLMSGType_PlayerCarData, peer, bytes, length) {}

// Stores the least significant byte first, the order GetCarKey reads back: 0xA1B2C3D4 becomes D4
// C3 B2 A1.
void OLMSG_PlayerCarData::SetCarKey(uint32_t key) {
    for (int i = 0; i < kCarKeySize; ++i)
        carKey[i] = uint8_t(key >> (8 * i));
}

uint32_t OLMSG_PlayerCarData::GetCarKey() const {
    return LoadLittle32(carKey);
}

// The order here is the wire format, so a change must be made in ReadFields too and reach all
// machines of a game. Five words take 20 bytes, the name 2 + n, the key block 2 + 4 and the
// blueprint block 2 + 1,964, which makes 1,994 + n.
void OLMSG_PlayerCarData::WriteFields() {
    BitStream& s = GetStream();
    s.WriteBits(typeId_, 32);
    s.WriteBits(opponentKey, 32);
    s.WriteBits(sessionPlayer, 32);
    s.WriteBits(protocolValue, 32);
    s.WriteBits(carHandle, 32);
    s.WriteString16(playerName);
    s.WriteBytes16(carKey, kCarKeySize);
    s.WriteBytes16(blueprint, kBlueprintSize);
}

bool OLMSG_PlayerCarData::ReadFields() {
    BitStream& s = GetStream();
    if (!ReadTypeId()) return false;
    // The fixed words are read without a check of their own; the Failed test at the end catches a
    // body that ran out among them.
    opponentKey = s.ReadBits(32);
    sessionPlayer = s.ReadBits(32);
    protocolValue = s.ReadBits(32);
    carHandle = s.ReadBits(32);
    // A name over 31 characters, or a negative length, refuses the message.
    if (s.ReadString16(playerName, kNameSize) < 0) return false;
    if (!ReadBlock(s, carKey, kCarKeySize)) return false;
    if (!ReadBlock(s, blueprint, kBlueprintSize)) return false;
    return !s.Failed();
}

// Takes one of two paths by opponent key. A local human's own car is answered with two posts and
// nothing is stored; for other opponents the car is handed to the peers service, after making the
// opponent if the key is unknown.
void OLMSG_PlayerCarData::Apply() {
    RaceFlowPeers& peers = RaceFlowPeersService::Get();
    GOpponent* opponent = peers.FindOpponent(opponentKey);
    if (opponent != nullptr && opponent->IsLocalHuman()) {
        // The acknowledgement is posted before the change itself, both for player index 0.
        Hermes::MHubCarChangedAcknowledge ack;
        ack.IsSuccessful = 1;
        ack.PlayerIndex = 0;
        ack.Post(Hermes::Ports::kGameplay);
        Hermes::MHubCarChanged changed;
        changed.CarHandle = carHandle;
        changed.PlayerIndex = 0;
        changed.Post(Hermes::Ports::kGameplay);
        return;
    }
    if (opponent == nullptr) {
        // The player is the one the session's relay names; a player the
        // session does not know is ignored.
        OnlineGame& game = OnlineGameService::Get();
        // The new opponent's name comes from the session, not from this message's playerName. The
        // last byte is set to zero after the lookup so the name is terminated even when it fills
        // the buffer.
        char name[kNameSize] = {};
        if (!game.FindSessionPlayer(sessionPlayer, name, kNameSize)) return;
        name[kNameSize - 1] = '\0';
        opponent = peers.CreateRemoteHumanOpponent(name, opponentKey);
        if (opponent == nullptr) return;
        // Recorded after the opponent exists, so a refused creation leaves no key tied to the
        // session player.
        game.RecordOpponentKey(sessionPlayer, opponentKey);
    }
    // Only a remote player's opponent takes a car from the session.
    if (opponent->Offers(GOpponent::kRemote | GOpponent::kHuman)) {
        FEBlueprint car;
        std::memcpy(static_cast<void*>(&car), blueprint, kBlueprintSize);
        peers.SetRemoteCar(*opponent, GetCarKey(), car);
    }
    // Reached also when the opponent was already known or took no car from this message.
    Hermes::MHubPlayersChanged players;
    players.Post(Hermes::Ports::kGameplay);
}

// ---------------------------------------------------------------------------
// OLMSG_RacerReady

OLMSG_RacerReady::OLMSG_RacerReady() : IOnlineMessage(OLMSGType_RacerReady) {}

OLMSG_RacerReady::OLMSG_RacerReady(const void* peer, const void* bytes, int length)
    : IOnlineMessage(OLMSGType_RacerReady, peer, bytes, length) {}

void OLMSG_RacerReady::WriteFields() {
    GetStream().WriteBits(typeId_, 32);
    GetStream().WriteBits(opponentKey, 32);
}

bool OLMSG_RacerReady::ReadFields() {
    if (!ReadTypeId()) return false;
    // Kept for the sender's identification of the racer; Apply does nothing with it.
    opponentKey = GetStream().ReadBits(32);
    return !GetStream().Failed();
}

// ---------------------------------------------------------------------------
// OLMSG_SectorCrossed

OLMSG_SectorCrossed::OLMSG_SectorCrossed() : IOnlineMessage(OLMSGType_SectorCrossed) {}

OLMSG_SectorCrossed::OLMSG_SectorCrossed(const void* peer, const void* bytes, int length)
    : IOnlineMessage(OLMSGType_SectorCrossed, peer, bytes, length) {}

void OLMSG_SectorCrossed::WriteFields() {
    BitStream& s = GetStream();
    s.WriteBits(typeId_, 32);
    s.WriteBits(opponentKey, 32);
    s.WriteBits(uint32_t(sectorTriggerIndex), 32);
    s.WriteFloat(racerTime);
    s.WriteFloat(racerTargetTime);
}

bool OLMSG_SectorCrossed::ReadFields() {
    BitStream& s = GetStream();
    if (!ReadTypeId()) return false;
    opponentKey = s.ReadBits(32);
    // The index travels as its 32 raw bits and the cast restores the sign: -1 is sent as
    // 0xFFFFFFFF and read as -1.
    sectorTriggerIndex = int32_t(s.ReadBits(32));
    racerTime = s.ReadFloat();
    racerTargetTime = s.ReadFloat();
    // Times from another machine that are no finite number are refused here,
    // so none reaches the race's sector timing.
    return !s.Failed() && std::isfinite(racerTime) && std::isfinite(racerTargetTime);
}

void OLMSG_SectorCrossed::Apply() {
    if (!Racing()) return;
    // A key that names no opponent of this machine is ignored.
    GOpponent* opponent = RaceFlowPeersService::Get().FindOpponent(opponentKey);
    // A known opponent in any state but 3 has its crossing dropped.
    if (opponent == nullptr || opponent->GetState() != 3) return;
    Hermes::MNotifySectorTriggerEnter entered;
    entered.SectorTriggerIndex = sectorTriggerIndex;
    // The crossing is identified by the opponent key itself, with no lookup of the racer's slot or
    // vehicle.
    entered.OpponentId = opponentKey;
    entered.RacerTime = racerTime;
    entered.RacerTargetTime = racerTargetTime;
    entered.Post(Hermes::Ports::kGameplay);
}

// ---------------------------------------------------------------------------
// OLMSG_RacerFinished

OLMSG_RacerFinished::OLMSG_RacerFinished() : IOnlineMessage(OLMSGType_RacerFinished) {}

OLMSG_RacerFinished::OLMSG_RacerFinished(const void* peer, const void* bytes, int length)
    : IOnlineMessage(OLMSGType_RacerFinished, peer, bytes, length) {}

// Decodes the first four of the 112 result bytes; Apply uses no other part of the block.
uint32_t OLMSG_RacerFinished::GetReason() const {
    return LoadLittle32(racerResults);
}

void OLMSG_RacerFinished::WriteFields() {
    BitStream& s = GetStream();
    s.WriteBits(typeId_, 32);
    s.WriteBits(opponentKey, 32);
    s.WriteBytes16(racerResults, kResultsSize);
}

bool OLMSG_RacerFinished::ReadFields() {
    BitStream& s = GetStream();
    if (!ReadTypeId()) return false;
    opponentKey = s.ReadBits(32);
    if (!ReadBlock(s, racerResults, kResultsSize)) return false;
    return !s.Failed();
}

// Follows the key to an opponent, its racer slot and that slot's racer to reach the simable the
// notification needs. A missing link anywhere drops the message, and a local opponent's finish is
// not taken from a peer.
void OLMSG_RacerFinished::Apply() {
    if (!Racing()) return;
    GOpponent* opponent = RaceFlowPeersService::Get().FindOpponent(opponentKey);
    if (opponent == nullptr || opponent->IsLocal()) return;
    GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr) return;
    GRacerInfo* racer = race->GetRacerInfoByIndex(opponent->GetRacerSlot());
    if (racer == nullptr) return;
    Hermes::MNotifyRacerFinished finished(racer->simable, int32_t(GetReason()));
    finished.Post(Hermes::Ports::kGameplay);
}

// ---------------------------------------------------------------------------

OnlineRaceHost& RaceStatusOnlineRaceHost() {
    // Made on the first call and kept until the program ends, so the reference can be held. It has
    // no data of its own.
    static RaceStatusOnlineHost host;
    return host;
}

// Pairs each id with the class whose constructors pass that same id to the base. A new message
// type needs its line here before received bytes can be turned into it.
void RegisterOnlineRaceMessages() {
    RegisterOnlineMessageType(OLMSGType_PlayerCarData, &Make<OLMSG_PlayerCarData>);
    RegisterOnlineMessageType(OLMSGType_EventReady, &Make<OLMSG_EventReady>);
    RegisterOnlineMessageType(OLMSGType_HeatLoaded, &Make<OLMSG_HeatLoaded>);
    RegisterOnlineMessageType(OLMSGType_RacerReady, &Make<OLMSG_RacerReady>);
    RegisterOnlineMessageType(OLMSGType_SectorCrossed, &Make<OLMSG_SectorCrossed>);
    RegisterOnlineMessageType(OLMSGType_RacerFinished, &Make<OLMSG_RacerFinished>);
    RegisterOnlineMessageType(OLMSGType_ReadyForArbitration, &Make<OLMSG_ReadyForArbitration>);
}
