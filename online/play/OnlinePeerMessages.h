#pragma once
// The peer race messages of an online game beyond the race flow's own: the
// host's set-up, hub, event, grid, start, results and exits, the clock
// synchronisation, car states and latency reports. Each packs its fields
// after the 32-bit type id, most significant bit first; a reader refuses a
// body that is cut short, a text or block that does not fit its field, a
// count over its maximum, a time that is no finite number, or a set-up
// message with another protocol value. Apply is what the receiving client
// does.
#include "online/play/race/OnlineMessage.h"
#include "online/play/race/OnlinePlayHooks.h"

#include "core/Service.h"

#include <cstdint>

// Who hears that the hub data of a game was applied: the matchmaking that
// waits for it, or the front end when a custom race day is installed.
class OnlineHubDataNotices {
public:
    virtual ~OnlineHubDataNotices() = default;
    virtual void OnFreestyleHubDataApplied(uint32_t /*hubId*/) {}
    virtual void OnCustomHubDataApplied(int /*hub*/) {}
    // Data id 14001 names the installed hub and the front end is told.
    virtual void OnCustomHubInstalled(uint32_t /*hubKey*/) {}
};
using OnlineHubDataNoticesService = Service<OnlineHubDataNotices, OnlineHubDataNotices>;

// A message of type Type whose fields one template lists for reading and
// writing alike.
template <class Derived, uint32_t Type> class OnlinePeerMessage : public IOnlineMessage {
public:
    static constexpr uint32_t kType = Type;
    OnlinePeerMessage() : IOnlineMessage(Type) {}
    OnlinePeerMessage(const void* peer, const void* bytes, int length)
        : IOnlineMessage(Type, peer, bytes, length) {}
    bool ReadFields() override;
    void WriteFields() override;
    void Apply() override {}
    // A message that must carry the protocol value hides this.
    bool Accept() const { return true; }
};

// 0: the host's set-up for a joining client.
class OLMSG_GameInitInfo final : public OnlinePeerMessage<OLMSG_GameInitInfo, OLMSGType_GameInitInfo> {
public:
    using OnlinePeerMessage::OnlinePeerMessage;
    template <class IO> void Fields(IO& io);
    bool Accept() const { return protocolValue == OLMSG_ProtocolValue; }
    // Registers the local opponent under the key (the active game's set-up
    // step), then asks the host for its clock.
    void Apply() override;
    uint32_t protocolValue = OLMSG_ProtocolValue;
    uint32_t localOpponentKey = 0;
    float unusedValue = 0.0f;
    uint32_t unusedWord = 0;
};

// 1: a custom race day, sent by its creator and echoed by the host.
class OLMSG_CustomHubData final : public OnlinePeerMessage<OLMSG_CustomHubData, OLMSGType_CustomHubData> {
public:
    using OnlinePeerMessage::OnlinePeerMessage;
    template <class IO> void Fields(IO& io);
    bool Accept() const { return protocolValue == OLMSG_ProtocolValue; }
    // At set-up step 4 only: the game kind kept, the race day installed as
    // the custom hub, the front end or the matchmaking told; step 6.
    void Apply() override;
    uint32_t protocolValue = OLMSG_ProtocolValue;
    OnlineCustomRaceDay day;
    uint8_t gameKind = 0;
    uint8_t customOption = 0;
    uint8_t secondOption = 0;
    uint32_t fourthOption = 0;
    uint8_t thirdOption = 0;
    uint32_t lighting = 0;
};

// 2: the hub of a hub quick match, sent by the client and echoed.
class OLMSG_FreestyleHubData final
    : public OnlinePeerMessage<OLMSG_FreestyleHubData, OLMSGType_FreestyleHubData> {
public:
    static constexpr int kMaxRaces = 8;
    using OnlinePeerMessage::OnlinePeerMessage;
    template <class IO> void Fields(IO& io);
    bool Accept() const { return protocolValue == OLMSG_ProtocolValue; }
    // At set-up step 4 only: the game kind kept, the matchmaking told; step 6.
    void Apply() override;
    uint32_t protocolValue = OLMSG_ProtocolValue;
    uint32_t hubId = 0;
    uint32_t raceCount = 0;
    uint32_t laps[kMaxRaces] = {};
    uint32_t raceAttribute[kMaxRaces] = {};
    uint8_t freestyleOption = 0;
    uint32_t lighting = 0;
};

// 3: a game without a hub yet.
class OLMSG_UninitializedHub final
    : public OnlinePeerMessage<OLMSG_UninitializedHub, OLMSGType_UninitializedHub> {
public:
    using OnlinePeerMessage::OnlinePeerMessage;
    template <class IO> void Fields(IO& io) { io.U32(protocolValue); }
    bool Accept() const { return protocolValue == OLMSG_ProtocolValue; }
    uint32_t protocolValue = OLMSG_ProtocolValue;
};

// 4: a clock request (clock 0) and the host's answer.
class OLMSG_ClockSync final : public OnlinePeerMessage<OLMSG_ClockSync, OLMSGType_ClockSync> {
public:
    using OnlinePeerMessage::OnlinePeerMessage;
    template <class IO> void Fields(IO& io) {
        io.U32(sendTime);
        io.F32(clock);
    }
    // Synchronises the online clock with the host's.
    void Apply() override;
    uint32_t sendTime = 0;
    float clock = 0.0f;
};

// 5: the hub timer.
class OLMSG_Timer final : public OnlinePeerMessage<OLMSG_Timer, OLMSGType_StartTimer> {
public:
    using OnlinePeerMessage::OnlinePeerMessage;
    template <class IO> void Fields(IO& io) {
        io.U32(mode);
        io.F32(firstTime);
        io.F32(secondTime);
    }
    void Apply() override;
    uint32_t mode = 0; // 0 stopped, 1 running, 2 running in its second mode
    float firstTime = 0.0f;
    float secondTime = 0.0f;
};

// 6: a player's activity, relayed by the host.
class OLMSG_PlayerActivity final : public OnlinePeerMessage<OLMSG_PlayerActivity, OLMSGType_PlayerActivity> {
public:
    using OnlinePeerMessage::OnlinePeerMessage;
    template <class IO> void Fields(IO& io) {
        io.Bit(active);
        io.U32(playerId);
    }
    void Apply() override;
    uint8_t active = 0;
    uint32_t playerId = 0;
};

// 7: the hub's room state.
class OLMSG_RoomStateChanged final
    : public OnlinePeerMessage<OLMSG_RoomStateChanged, OLMSGType_RoomStateChanged> {
public:
    using OnlinePeerMessage::OnlinePeerMessage;
    template <class IO> void Fields(IO& io) { io.U32(roomState); }
    void Apply() override;
    uint32_t roomState = 0;
};

// 8: the hub's new leader.
class OLMSG_LeaderChanged final : public OnlinePeerMessage<OLMSG_LeaderChanged, OLMSGType_LeaderChanged> {
public:
    static constexpr int kNameSize = 32;
    using OnlinePeerMessage::OnlinePeerMessage;
    template <class IO> void Fields(IO& io) { io.Text(leader, kNameSize); }
    void Apply() override;
    char leader[kNameSize] = {};
};

// 9: a racer entered the hub.
class OLMSG_EnterHub final : public OnlinePeerMessage<OLMSG_EnterHub, OLMSGType_EnterHub> {
public:
    using OnlinePeerMessage::OnlinePeerMessage;
    template <class IO> void Fields(IO& io) { io.U32(opponentKey); }
    void Apply() override;
    uint32_t opponentKey = 0;
};

// 11: the event the hub leader chose.
class OLMSG_EventSettings final : public OnlinePeerMessage<OLMSG_EventSettings, OLMSGType_EventSettings> {
public:
    using OnlinePeerMessage::OnlinePeerMessage;
    template <class IO> void Fields(IO& io);
    void Apply() override;
    OnlineEventSettings settings;
    uint32_t counter = 0;
};

// 12: a line of the hub's chat.
class OLMSG_HubChatMessage final : public OnlinePeerMessage<OLMSG_HubChatMessage, OLMSGType_HubChatMessage> {
public:
    static constexpr int kLineSize = 256;
    using OnlinePeerMessage::OnlinePeerMessage;
    template <class IO> void Fields(IO& io) { io.Text(line, kLineSize); }
    void Apply() override;
    char line[kLineSize] = {};
};

// 13: an AI racer of the event.
class OLMSG_HostAI final : public OnlinePeerMessage<OLMSG_HostAI, OLMSGType_HostAI> {
public:
    using OnlinePeerMessage::OnlinePeerMessage;
    template <class IO> void Fields(IO& io) {
        io.U32(hostPlayerId);
        io.U32(opponentKey);
        io.U32(carKey);
    }
    void Apply() override;
    uint32_t hostPlayerId = 0;
    uint32_t opponentKey = 0;
    uint32_t carKey = 0;
};

// 14: the event is loaded with these opponents.
class OLMSG_LoadEvent final : public OnlinePeerMessage<OLMSG_LoadEvent, OLMSGType_LoadEvent> {
public:
    static constexpr int kMaxOpponents = 8;
    using OnlinePeerMessage::OnlinePeerMessage;
    template <class IO> void Fields(IO& io) {
        io.Count(count, kMaxOpponents);
        for (uint32_t i = 0; i < count; ++i)
            io.U32(opponentKeys[i]);
    }
    void Apply() override;
    uint32_t count = 0;
    uint32_t opponentKeys[kMaxOpponents] = {};
};

// 16: the starting grid.
class OLMSG_StartingGrid final : public OnlinePeerMessage<OLMSG_StartingGrid, OLMSGType_StartingGrid> {
public:
    static constexpr int kMaxRacers = 8;
    using OnlinePeerMessage::OnlinePeerMessage;
    template <class IO> void Fields(IO& io) {
        io.Count(count, kMaxRacers);
        for (uint32_t i = 0; i < count; ++i) {
            io.U32(opponentKeys[i]);
            io.U32(positions[i]);
        }
    }
    void Apply() override;
    uint32_t count = 0;
    uint32_t opponentKeys[kMaxRacers] = {};
    uint32_t positions[kMaxRacers] = {};
};

// 17: the heat is loaded; every client draws the same random value.
class OLMSG_LoadHeat final : public OnlinePeerMessage<OLMSG_LoadHeat, OLMSGType_LoadHeat> {
public:
    using OnlinePeerMessage::OnlinePeerMessage;
    template <class IO> void Fields(IO& io) {
        io.U32(heatValue);
        io.F32(heatRandom);
    }
    void Apply() override;
    uint32_t heatValue = 0;
    float heatRandom = 0.0f;
};

// 19, 26, 29, 30, 36: the host's bodiless steps.
template <uint32_t Type> class OLMSG_HostStep final : public OnlinePeerMessage<OLMSG_HostStep<Type>, Type> {
public:
    using OnlinePeerMessage<OLMSG_HostStep<Type>, Type>::OnlinePeerMessage;
    template <class IO> void Fields(IO&) {}
    void Apply() override;
};
using OLMSG_StartHeat = OLMSG_HostStep<OLMSGType_StartHeat>;
using OLMSG_ExitRace = OLMSG_HostStep<OLMSGType_ExitRace>;
using OLMSG_ExitHeat = OLMSG_HostStep<OLMSGType_ExitHeat>;
using OLMSG_ExitEvent = OLMSG_HostStep<OLMSGType_ExitEvent>;
using OLMSG_KillRebroadcaster = OLMSG_HostStep<OLMSGType_KillRebroadcaster>;

// 21: the synchronised start time.
class OLMSG_StartRace final : public OnlinePeerMessage<OLMSG_StartRace, OLMSGType_StartRace> {
public:
    using OnlinePeerMessage::OnlinePeerMessage;
    template <class IO> void Fields(IO& io) { io.F32(startTime); }
    void Apply() override;
    float startTime = 0.0f;
};

// 22: a racer's car state, sent every 1/15 s and relayed unreliably. The
// car state itself is the race runtime's: written by its recorder after the
// key, read by its car-state player.
class OLMSG_CarState final : public OnlinePeerMessage<OLMSG_CarState, OLMSGType_CarState> {
public:
    OLMSG_CarState() { SetReliable(false); }
    OLMSG_CarState(const void* peer, const void* bytes, int length) : OnlinePeerMessage(peer, bytes, length) {
        SetReliable(false);
    }
    template <class IO> void Fields(IO& io) { io.U32(opponentKey); }
    bool ReadFields() override;
    void WriteFields() override;
    // In race only, for an opponent of kind 3.
    void Apply() override;
    uint32_t opponentKey = 0;
};

// 24: an AI racer moves to another machine.
class OLMSG_HostAIChanged final : public OnlinePeerMessage<OLMSG_HostAIChanged, OLMSGType_HostAIChanged> {
public:
    using OnlinePeerMessage::OnlinePeerMessage;
    template <class IO> void Fields(IO& io) {
        io.U32(newHostPlayerId);
        io.U32(opponentKey);
        io.U32(unusedWord);
    }
    void Apply() override;
    uint32_t newHostPlayerId = 0;
    uint32_t opponentKey = 0;
    uint32_t unusedWord = 0;
};

// 28: the official results of the race.
class OLMSG_OfficialResults final
    : public OnlinePeerMessage<OLMSG_OfficialResults, OLMSGType_OfficialResults> {
public:
    static constexpr int kMaxRacers = 8;
    static constexpr int kRecordSize = 112;
    using OnlinePeerMessage::OnlinePeerMessage;
    template <class IO> void Fields(IO& io) {
        io.Count(count, kMaxRacers);
        for (uint32_t i = 0; i < count; ++i) {
            io.U32(opponentKeys[i]);
            io.Bytes(records[i], kRecordSize);
        }
    }
    void Apply() override;
    uint32_t count = 0;
    uint32_t opponentKeys[kMaxRacers] = {};
    uint8_t records[kMaxRacers][kRecordSize] = {};
};

// 34: a player's link latency, relayed by the host.
class OLMSG_LatencyInfo final : public OnlinePeerMessage<OLMSG_LatencyInfo, OLMSGType_LatencyInfo> {
public:
    using OnlinePeerMessage::OnlinePeerMessage;
    template <class IO> void Fields(IO& io) {
        io.U32(playerId);
        io.F32(latency);
    }
    void Apply() override;
    uint32_t playerId = 0;
    float latency = 0.0f;
};

static_assert(sizeof(OLMSG_OfficialResults) <= kOnlineMessageSlotSize);
static_assert(sizeof(OLMSG_CustomHubData) <= kOnlineMessageSlotSize);

// Registers the reading forms of the messages above.
void RegisterOnlinePeerMessages();

// When latency reports go out: the first at once, later ones after more
// than 2 s, or after more than 0.5 s when the latency moved by more than 10.
// Times are ticks of 1/4000 s.
class LatencyReportRule {
public:
    bool ShouldSend(float latency, uint32_t ticks);

private:
    bool sent_ = false;
    float lastLatency_ = 0.0f;
    uint32_t lastTicks_ = 0;
};
