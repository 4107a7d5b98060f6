#pragma once
// A game of the peer-to-peer game manager as every peer holds it: its
// players and links, and the machinery of system packets: the handler table
// by packet type, the queue of received packets and its dispatcher, the send
// paths to the host, to one player and to all, the back-up and re-send of
// packets a link refused, and data relayed through the host.
#include "online/matchmaking/gamemanager/PacketBuffer.h"
#include "online/matchmaking/gamemanager/SystemPackets.h"

#include <cstdint>

namespace Zorv {

class PeerLink;

// What the game's owner hears.
class GameManagerListener {
public:
    virtual ~GameManagerListener() = default;
    // May come from outside the game thread when unsafe is set.
    virtual void OnDataReceived(int32_t playerId, const void* data, int32_t length, bool unsafe) {
        (void)playerId, (void)data, (void)length, (void)unsafe;
    }
    virtual void OnGameStarted() {}
    virtual void OnGameEnding() {}
    virtual void OnVoiceChanged(int32_t playerId, bool on) { (void)playerId, (void)on; }
    virtual void OnHostMigrationFinished() {}
};

class GameManagerPlayer {
public:
    int32_t playerId = 0;
    // 0 to 6; 6 fully connected.
    int32_t state = 5;
    // 0 participant, 1 observer.
    int32_t type = 0;
    bool voiceOn = false;
    bool receivesLocalVoice = false;
    int64_t playgroupId = 0;
    // The player's own link, or none.
    PeerLink* link = nullptr;
};

class GameManagerHostedGame;

// A handler of one packet type, bound to an object or free-standing; the
// reader stands after the type byte.
struct SystemPacketHandler {
    using Bound = void (*)(void* object, int32_t index, GameManagerPlayer* sender,
                           GameManagerPacketBuffer& reader);
    using Free = void (*)(int32_t index, GameManagerPlayer* sender, GameManagerPacketBuffer& reader);
    Bound bound = nullptr;
    void* object = nullptr;
    Free free = nullptr;
};

// Packet types of the relay through the host.
constexpr int32_t kRelayToPlayer = 0x8D;
constexpr int32_t kRelayedFromPlayer = 0x8E;
constexpr int32_t kSystemPacketTypes = 29; // 0x80 to 0x9C
constexpr int32_t kStartRequestIndex = 16;

class GameManagerHostedGame {
public:
    static constexpr int32_t kMaxPlayers = 32;
    static constexpr int32_t kHostDestination = -1;

    explicit GameManagerHostedGame(GameManagerListener* listener = nullptr);
    virtual ~GameManagerHostedGame();
    GameManagerHostedGame(const GameManagerHostedGame&) = delete;
    GameManagerHostedGame& operator=(const GameManagerHostedGame&) = delete;

    // An index above 28 is ignored.
    void RegisterSystemPacketHandler(int32_t index, const SystemPacketHandler& handler);
    void UnregisterSystemPacketHandler(int32_t index);

    // The links' receive entry: system packets are queued under the service
    // layer's lock, game data goes to the listener at once.
    void ReceiveFromLink(int32_t senderId, const uint8_t* bytes, int32_t length, bool system, bool unsafe);
    // A packet the game puts into its own queue (sender −1).
    void InjectSystemPacket(const GameManagerPacketBuffer& packet);
    void ProcessIncomingSystemPackets();
    // Re-sends the packets a link refused, in the order they failed.
    void ResendBackedUp();

    int32_t SendToHostInternal(const GameManagerPacketBuffer& packet, bool reliable, bool system,
                               bool secure);
    // −1 on the host itself.
    int32_t SendToHostRaw(const uint8_t* bytes, int32_t length, bool reliable, bool system, bool secure);
    int32_t SendToInternal(GameManagerPlayer* player, const GameManagerPacketBuffer& packet, bool reliable,
                           bool system, bool secure);
    int32_t BroadcastInternal(const GameManagerPacketBuffer& packet, bool reliable, bool system, bool secure);
    int32_t BroadcastInternalReliable(const GameManagerPacketBuffer& packet, bool system,
                                      GameManagerPlayer* excepted, bool secure);

    // Empties the queue, the backup store and the pending list.
    void ClearSystemPackets();

    // Players and links.
    bool AddPlayer(GameManagerPlayer* player);
    void RemovePlayer(GameManagerPlayer* player);
    GameManagerPlayer* FindPlayer(int32_t playerId) const;
    int32_t PlayerCount() const { return playerCount_; }
    GameManagerPlayer* PlayerAt(int32_t i) const {
        return i >= 0 && i < playerCount_ ? players_[i] : nullptr;
    }
    void SetLocalPlayer(GameManagerPlayer* player) { local_ = player; }
    GameManagerPlayer* LocalPlayer() const { return local_; }
    void SetHostPlayer(GameManagerPlayer* player) { host_ = player; }
    GameManagerPlayer* HostPlayer() const { return host_; }
    void SetHostLink(PeerLink* link) { hostLink_ = link; }
    PeerLink* HostLink() const { return hostLink_; }

    // The game's state (5 in game, 8 host migration) and whether this peer
    // hosts it.
    void SetGameState(int32_t state) { gameState_ = state; }
    int32_t GameState() const { return gameState_; }
    void SetIsHost(bool host) { isHost_ = host; }
    bool IsHost() const { return isHost_; }
    void SetLeaving(bool leaving) { leaving_ = leaving; }
    const GameProperties& Properties() const { return properties_; }
    void SetProperties(const GameProperties& properties) { properties_ = properties; }
    // The most players a peer may announce.
    void SetMaxPlayers(int32_t count) { maxPlayers_ = count; }
    // Connected players of a type (0 participants, 1 observers).
    int32_t CurrentCount(int32_t type) const;

    int32_t PendingCount() const;
    int32_t QueuedCount() const;
    int32_t BackupBlockCount() const;

private:
    struct Incoming;
    struct Block;
    struct Pending;

    int32_t SendToPlayer(GameManagerPlayer* player, const uint8_t* bytes, int32_t length, bool reliable,
                         bool system, bool secure);
    void BackUp(const uint8_t* bytes, int32_t length, int32_t destination);
    void Release(Pending* pending);
    void Queue(int32_t senderId, const uint8_t* bytes, int32_t length);
    static void OnRelayToPlayer(void* object, int32_t index, GameManagerPlayer* sender,
                                GameManagerPacketBuffer& reader);
    static void OnRelayedFromPlayer(void* object, int32_t index, GameManagerPlayer* sender,
                                    GameManagerPacketBuffer& reader);
    // The handlers of the game's own packets, by type index.
    static void OnGamePacket(void* object, int32_t index, GameManagerPlayer* sender,
                             GameManagerPacketBuffer& reader);
    void OnHostPropertyChange(GameManagerPacketBuffer& reader);
    void OnVoipChange(GameManagerPacketBuffer& reader);
    void OnVoipReceiverChange(GameManagerPacketBuffer& reader);
    void OnPlaygroupChange(GameManagerPacketBuffer& reader);

    GameManagerListener* listener_;
    SystemPacketHandler handlers_[kSystemPacketTypes] = {};
    Incoming* queueHead_ = nullptr;
    Incoming* queueTail_ = nullptr;
    Block* blocks_ = nullptr;
    Pending* pendingHead_ = nullptr;
    Pending* pendingTail_ = nullptr;
    GameManagerPlayer* players_[kMaxPlayers] = {};
    int32_t playerCount_ = 0;
    GameManagerPlayer* local_ = nullptr;
    GameManagerPlayer* host_ = nullptr;
    PeerLink* hostLink_ = nullptr;
    int32_t gameState_ = 0;
    bool isHost_ = false;
    bool leaving_ = false;
    int32_t maxPlayers_ = 32;
    GameProperties properties_;
};

} // namespace Zorv
