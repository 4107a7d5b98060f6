#pragma once
// The seven peer messages that carry the race flow's own progress between
// the machines of an online game: a player's car, the event ready, the heat
// loaded, a racer ready on the grid, a racer crossing a sector, a racer
// finishing and a player ready for arbitration. Each packs its body after the
// 32-bit type id, most significant bit first; a reader refuses a body that
// is cut short or whose blocks or name do not have their sizes.
#include "online/play/race/OnlineMessage.h"

#include <cstdint>

// Body: opponent key, session player, protocol value, car handle, the
// player's name, the car's key (4 bytes, least significant first) and its
// blueprint (1,964 bytes). 1,994 + n bytes for a name of n characters.
class OLMSG_PlayerCarData final : public IOnlineMessage {
public:
    static constexpr int kNameSize = 32;
    static constexpr int kCarKeySize = 4;
    static constexpr int kBlueprintSize = 1964;

    OLMSG_PlayerCarData();
    OLMSG_PlayerCarData(const void* peer, const void* bytes, int length);
    bool ReadFields() override;
    void WriteFields() override;
    // A local human's car: the car change is acknowledged and posted on
    // "Gameplay". Otherwise the remote human opponent (made for the session
    // player when the key is new) takes the car, and the hub's players
    // changed.
    void Apply() override;

    void SetCarKey(uint32_t key);
    uint32_t GetCarKey() const;

    uint32_t opponentKey = 0;
    // Left 0 by this system's senders: the host's relayed copy names the
    // sending player in this word.
    uint32_t sessionPlayer = 0;
    uint32_t protocolValue = 0;
    uint32_t carHandle = 0;
    char playerName[kNameSize] = {};
    uint8_t carKey[kCarKeySize] = {};
    uint8_t blueprint[kBlueprintSize] = {};
};

// Bodiless messages: the event ready, the heat loaded, ready for arbitration.
// A receiving machine does nothing with them.
template <uint32_t Type> class OLMSG_NoBody final : public IOnlineMessage {
public:
    OLMSG_NoBody() : IOnlineMessage(Type) {}
    OLMSG_NoBody(const void* peer, const void* bytes, int length)
        : IOnlineMessage(Type, peer, bytes, length) {}
    bool ReadFields() override { return ReadTypeId(); }
    void WriteFields() override { GetStream().WriteBits(Type, 32); }
    void Apply() override {}
};
using OLMSG_EventReady = OLMSG_NoBody<OLMSGType_EventReady>;
using OLMSG_HeatLoaded = OLMSG_NoBody<OLMSGType_HeatLoaded>;
using OLMSG_ReadyForArbitration = OLMSG_NoBody<OLMSGType_ReadyForArbitration>;

// A racer ready on the grid. Nothing is done on receipt.
class OLMSG_RacerReady final : public IOnlineMessage {
public:
    OLMSG_RacerReady();
    OLMSG_RacerReady(const void* peer, const void* bytes, int length);
    bool ReadFields() override;
    void WriteFields() override;
    void Apply() override {}

    uint32_t opponentKey = 0;
};

// A racer crossed a sector trigger. Received while racing, for a known
// opponent that has entered the event, the crossing is posted on "Gameplay"
// as if it were local.
class OLMSG_SectorCrossed final : public IOnlineMessage {
public:
    OLMSG_SectorCrossed();
    OLMSG_SectorCrossed(const void* peer, const void* bytes, int length);
    bool ReadFields() override;
    void WriteFields() override;
    void Apply() override;

    uint32_t opponentKey = 0;
    int32_t sectorTriggerIndex = 0;
    float racerTime = 0.0f;
    float racerTargetTime = 0.0f;
};

// A racer finished; its 112-byte results block (28 words, least significant
// byte first) follows. Received while racing, about a known opponent that is
// not local, the racer's finish is posted on "Gameplay" with the block's
// first word as the reason.
class OLMSG_RacerFinished final : public IOnlineMessage {
public:
    static constexpr int kResultsSize = 112;

    OLMSG_RacerFinished();
    OLMSG_RacerFinished(const void* peer, const void* bytes, int length);
    bool ReadFields() override;
    void WriteFields() override;
    void Apply() override;

    uint32_t GetReason() const;

    uint32_t opponentKey = 0;
    uint8_t racerResults[kResultsSize] = {};
};

static_assert(sizeof(OLMSG_PlayerCarData) <= kOnlineMessageSlotSize);
// The blueprint travels as the bytes of the car's blueprint record.
static_assert(OLMSG_PlayerCarData::kBlueprintSize == 1964);
static_assert(sizeof(OLMSG_RacerFinished) <= kOnlineMessageSlotSize);

// Registers the reading forms of the seven types.
void RegisterOnlineRaceMessages();

// The race status's racers for the online race state's start of the race
// (InstallGameplay installs it).
class OnlineRaceHost;
OnlineRaceHost& RaceStatusOnlineRaceHost();
