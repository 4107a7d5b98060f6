#pragma once
// The wire forms of the game manager's system packets: the fields after the
// type byte, each packet a record with its writer and reader. A reader that
// meets a damaged field leaves the error in the buffer; the checks against a
// game's tables refuse what would not fit them.
#include "online/matchmaking/gamemanager/PacketBuffer.h"

#include <cstdint>

namespace Zorv {

enum SystemPacketType : int32_t {
    kPacketHello = 0,
    kPacketGoodbye = 1,
    kPacketHostHello = 2,
    kPacketRosterElement = 3,
    kPacketRosterAck = 4,
    kPacketJoinAnnouncement = 5,
    kPacketJoinQuery = 6,
    kPacketJoinQueryResult = 7,
    kPacketFullMesh = 8,
    kPacketJoinComplete = 9,
    kPacketLeaveAnnouncement = 10,
    kPacketConnectionEstablished = 11,
    kPacketConnectionLost = 12,
    kPacketRelayToPlayer = 13,
    kPacketRelayedData = 14,
    kPacketHostPropertyChange = 15,
    kPacketGameStartRequest = 16,
    kPacketUnnamed = 17,
    kPacketGameStart = 18,
    kPacketGameEnd = 19,
    kPacketVoipChange = 20,
    kPacketVoipReceiverChange = 21,
    kPacketHostMigrationFinish = 22,
    kPacketPlaygroupChange = 23,
    kPacketPlayNowHostHandover = 28,
};

constexpr int16_t kGameManagerProtocolVersion = 20;
constexpr int32_t kKeptTextSize = 128;

// A player's network address as the roster carries it: one address (kind 2)
// or an internal and an external one (kind 0).
struct RosterAddress {
    int8_t kind = 2;
    uint32_t address[2] = {};
    uint16_t port[2] = {};
};

// One player as the roster carries it.
struct RosterElement final : PacketObject {
    int32_t playerId = 0;
    int32_t slotIndex = -1;
    int32_t voiceSlot = -1;
    char userName[kKeptTextSize + 1] = {};
    int64_t userId = 0;
    int8_t state = 0;
    uint64_t userValue = 0;
    int8_t type = 0;
    RosterAddress address;
    bool voiceOn = false;
    int64_t playgroupId = 0;

    int32_t WriteTo(GameManagerPacketBuffer& b) const override;
    // An address kind other than 0 or 2 is refused (-1004).
    int32_t ReadFrom(GameManagerPacketBuffer& b) override;
    // The slot and voice slot lie in the game's tables (−1: none).
    bool FitsTables(int32_t slotCount, int32_t voiceSlotCount) const;
};

struct HelloPacket {
    int16_t version = kGameManagerProtocolVersion;
    char ticket[kKeptTextSize + 1] = {};
    void Write(GameManagerPacketBuffer& b) const;
    void Read(GameManagerPacketBuffer& b);
};

// The properties both HostHello and HostPropertyChange carry.
struct GameProperties {
    char name[kKeptTextSize + 1] = {};
    int8_t meshMode = 0;
    int8_t voiceMode = 1;
    int8_t joinPolicy = 1;
    uint16_t restrictions = 0;
    bool inProgress = false;
    bool rFlag = false;
    bool joinInProgress = true;
    bool presenceJoinable = true;
    int8_t joinMode = 0;
    bool migration = false;
    uint16_t participantCapacity = 0;
    bool participantVoice = false;
    uint16_t observerCapacity = 0;
    bool observerVoice = false;

    int32_t TotalCapacity() const { return participantCapacity + observerCapacity; }
};

struct HostHelloPacket {
    int16_t version = kGameManagerProtocolVersion;
    int16_t creationValue = 0;
    GameProperties properties;
    uint16_t rosterCount = 0;
    bool hasHostElement = false;
    RosterElement host;

    void Write(GameManagerPacketBuffer& b) const;
    void Read(GameManagerPacketBuffer& b);
    // Capacities within the configured maximum, the roster within the
    // capacity, the host's element within the tables.
    bool Fits(int32_t maxPlayers) const;
};

struct HostPropertyChangePacket {
    GameProperties properties;
    void Write(GameManagerPacketBuffer& b) const;
    void Read(GameManagerPacketBuffer& b);
    bool Fits(int32_t maxPlayers) const;
};

struct JoinAnnouncementPacket {
    int32_t playerId = 0;
    RosterElement element;
    void Write(GameManagerPacketBuffer& b) const;
    void Read(GameManagerPacketBuffer& b);
};

struct JoinQueryResultPacket {
    int64_t userId = 0;
    uint8_t result = 0;
    void Write(GameManagerPacketBuffer& b) const;
    void Read(GameManagerPacketBuffer& b);
};

struct LeaveAnnouncementPacket {
    int32_t playerId = 0;
    int8_t reason = 0;
    void Write(GameManagerPacketBuffer& b) const;
    void Read(GameManagerPacketBuffer& b);
};

struct VoipChangePacket {
    int32_t playerId = 0;
    bool voiceOn = false;
    void Write(GameManagerPacketBuffer& b) const;
    void Read(GameManagerPacketBuffer& b);
};

struct VoipReceiverChangePacket {
    static constexpr int32_t kMaxIds = 255;
    uint8_t addCount = 0;
    int32_t add[kMaxIds] = {};
    uint8_t removeCount = 0;
    int32_t remove[kMaxIds] = {};
    void Write(GameManagerPacketBuffer& b) const;
    void Read(GameManagerPacketBuffer& b);
};

struct PlaygroupChangePacket {
    int32_t playerId = 0;
    int64_t playgroupId = 0;
    bool relay = false;
    void Write(GameManagerPacketBuffer& b) const;
    void Read(GameManagerPacketBuffer& b);
};

// What the game's host hands the player named as the next host; no peer
// reads it.
struct PlayNowHostHandoverPacket {
    uint16_t totalCapacity = 0;
    const char* resetTag = "";
    const char* version = "";
    uint8_t flag = 0;
    const int64_t* reservedUsers = nullptr;
    uint16_t reservedCount = 0;
    const PacketAttributes* attributes = nullptr;
    const PacketAttributes* playNowAttributes = nullptr;
    void Write(GameManagerPacketBuffer& b) const;
};

// The packets of one player id (FullMesh, JoinComplete,
// ConnectionEstablished, ConnectionLost) and of one user id (JoinQuery)
// are a SystemPacket with its argument and a plain read.

} // namespace Zorv
