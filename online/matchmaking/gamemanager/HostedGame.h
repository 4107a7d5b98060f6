#pragma once
// A game of the peer-to-peer game manager as every peer holds it: its
// players and links, and the machinery of system packets: the handler table
// by packet type, the queue of received packets and its dispatcher, the send
// paths to the host, to one player and to all, the back-up and re-send of
// packets a link refused, and data relayed through the host.
#include "online/matchmaking/gamemanager/PacketBuffer.h"
#include "online/matchmaking/gamemanager/SystemPackets.h"

#include <cstdint>

struct NetGameLinkStatusBlock;

namespace Zorv {

class PeerLink;
class GameListenPort;
class AttributeMap;
class GameVoice;
class Communicator;
class BlockEntry;
struct LobbyQueueMember;
struct PeerAddress;
class GameManagerHostedGame;
class GameManagerPacketBuffer;
class GameManagerQueueView;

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
    // A join finished: on success the reader stands after the joined
    // player's id (what the host appended follows); a failure has no game.
    virtual void OnGameJoined(GameManagerHostedGame* game, int32_t code, int32_t extra,
                              GameManagerPacketBuffer* reader) {
        (void)game, (void)code, (void)extra, (void)reader;
    }
    // Hosting finished: the game, or none with the failure code.
    virtual void OnGameCreated(GameManagerHostedGame* game, int32_t code) { (void)game, (void)code; }
    // The local player left normally.
    virtual void OnGameEnded() {}
    virtual void OnRemovedFromGame(int32_t reason) { (void)reason; }
    // The lobby removed a joined game, or it was lost.
    virtual void OnGameLost() {}
    virtual void OnPlayerJoined(int32_t playerId) { (void)playerId; }
    virtual void OnPlayerLeft(int32_t playerId, int32_t reason) { (void)playerId, (void)reason; }
    virtual void OnHostMigrationStarted() {}
    // Under join policy 4: the application answers with AnswerJoinRequest.
    virtual void OnJoinRequest(const char* name, int64_t userId, int32_t playerId, const char* ticket,
                               const int64_t* groupIds, int32_t groupCount) {
        (void)name, (void)userId, (void)playerId, (void)ticket, (void)groupIds, (void)groupCount;
    }
    virtual void OnFreeSlotsChanged(int32_t freeSlots) { (void)freeSlots; }
    // The lobby server's answers and notices about a game.
    virtual void OnQueuePositionChanged(int32_t position, int32_t length) { (void)position, (void)length; }
    virtual void OnHostMigrationResult(int32_t code) { (void)code; }
    virtual void OnReservationsHeld(int32_t code) { (void)code; }
    virtual void OnReservationsReleased(int32_t code) { (void)code; }
    virtual void OnGameReset(const AttributeMap* attributes, const int64_t* userIds, int32_t count,
                             const char* region, int32_t maxGameSize) {
        (void)attributes, (void)userIds, (void)count, (void)region, (void)maxGameSize;
    }
    virtual void OnGameReclaimed() {}
    // A queued join's game was looked up: the view holds its record.
    virtual void OnQueuedGameReady(GameManagerQueueView* view) { (void)view; }
    // A queued game ended: left by the player, or lost.
    virtual void OnQueuedGameLeft(GameManagerQueueView* view) { (void)view; }
    virtual void OnQueuedGameLost(GameManagerQueueView* view) { (void)view; }
    virtual void OnQueueMemberEntered(const LobbyQueueMember* member, const AttributeMap* attributes,
                                      const int64_t* group, int32_t groupCount, int64_t groupId) {
        (void)member, (void)attributes, (void)group, (void)groupCount, (void)groupId;
    }
    virtual void OnQueueMemberLeft(const LobbyQueueMember* member) { (void)member; }
    virtual void OnQueueKickResult(const LobbyQueueMember* member, int32_t code) { (void)member, (void)code; }
    virtual void OnDequeueResult(const LobbyQueueMember* member, int32_t code) { (void)member, (void)code; }
};

// What a hosted game asks of the lobby server and of the local user's
// relationships. An answer the server gives later comes back through the
// game's OnJoinAnswerConfirmed and OnPlayerEnterResult; a call that returns
// kLobbyAnswerLater promises one.
constexpr int32_t kLobbyAnswerLater = 1;
class GameManagerHostedGame;
class HostedGameLobby {
public:
    virtual ~HostedGameLobby() = default;
    // 0 confirmed, an error code, or kLobbyAnswerLater.
    virtual int32_t AnswerJoinRequest(GameManagerHostedGame& game, int32_t playerId, bool allowed,
                                      int32_t reason) = 0;
    virtual int32_t PlayerEntered(GameManagerHostedGame& game, int32_t playerId) = 0;
    virtual void PlayerLeft(GameManagerHostedGame& game, int32_t playerId) = 0;
    virtual void RefreshGameEntry(GameManagerHostedGame& game) = 0;
    virtual void RefreshPlayerList(GameManagerHostedGame& game) = 0;
    virtual void DetailsChanged(GameManagerHostedGame& game) = 0;
    // Relationships of the local user.
    virtual bool IsBuddy(int64_t userId) = 0;
    virtual bool IsRecentPlayer(int64_t userId) = 0;
    virtual bool InGroup(int64_t userId) = 0;
    // Host changes: the host went silent; the host asks for a new host
    // (0 agreed or sent, an error code, or kLobbyAnswerLater with the answer
    // to come through OnTransferHostResult); this peer became the host.
    virtual void HostSilent(GameManagerHostedGame& game, int32_t hostPlayerId) {
        (void)game, (void)hostPlayerId;
    }
    virtual int32_t AskHostTransfer(GameManagerHostedGame& game, int32_t playerId, bool keep, bool answer) {
        (void)game, (void)playerId, (void)keep, (void)answer;
        return 0;
    }
    virtual void NewHostReady(GameManagerHostedGame& game) { (void)game; }
};

// Without a lobby server every answer is yes at once and no one is related.
class NullHostedGameLobby final : public HostedGameLobby {
public:
    int32_t AnswerJoinRequest(GameManagerHostedGame&, int32_t, bool, int32_t) override { return 0; }
    int32_t PlayerEntered(GameManagerHostedGame&, int32_t) override { return 0; }
    void PlayerLeft(GameManagerHostedGame&, int32_t) override {}
    void RefreshGameEntry(GameManagerHostedGame&) override {}
    void RefreshPlayerList(GameManagerHostedGame&) override {}
    void DetailsChanged(GameManagerHostedGame&) override {}
    bool IsBuddy(int64_t) override { return false; }
    bool IsRecentPlayer(int64_t) override { return false; }
    bool InGroup(int64_t) override { return false; }
};

// A join request as the lobby server forwards it.
struct JoinRequest {
    const char* name = "";
    int32_t playerId = 0;
    int64_t userId = 0;
    int32_t type = 0;
    const char* ticket = "";
    const int64_t* groupIds = nullptr;
    int32_t groupCount = 0;
    RosterAddress address;
};

// Appends data to every JoinComplete the host sends.
class JoinCompleteHook {
public:
    virtual ~JoinCompleteHook() = default;
    virtual void Append(GameManagerPacketBuffer& packet, int32_t playerId) = 0;
};

constexpr int32_t kMaxGamePlayers = 32;

// What a game reports to its owner when it ends.
struct GameEndRecord {
    // 0 none; 2 left normally; 3 removed; 4 join failed.
    int32_t reason = 0;
    int32_t code = 0;
    int32_t extra = 0;
};

// The state of one link of the mesh as the host heard it: 1 not yet
// reported, 2 lost, 3 established; absent counts as 0.
struct LinkStateMap {
    int32_t ids[kMaxGamePlayers] = {};
    int8_t states[kMaxGamePlayers] = {};
    int32_t count = 0;
    int8_t Get(int32_t playerId) const;
    void Set(int32_t playerId, int8_t state);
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
    int32_t slotIndex = -1;
    int32_t voiceSlot = -1;
    char userName[kKeptTextSize + 1] = {};
    int64_t userId = 0;
    uint64_t userValue = 0;
    RosterAddress address;
    // The host's join reservation of this player.
    bool reserved = false;
    LinkStateMap linkStates;
    char ticket[kKeptTextSize + 1] = {};
    // A join query: answers outstanding and the deadline (0 none).
    int32_t queryCount = 0;
    uint32_t queryDeadline = 0;
    // Made by the game from the roster or a join, destroyed by it.
    bool owned = false;
    GameManagerHostedGame* game = nullptr;

    // Mirrors the messenger's block list for the player's user: set while
    // the list holds an entry of mode 1 or 2 for the name.
    bool voiceBlocked = false;

    // The roster record of the player.
    void ToElement(RosterElement& element) const;
    // Asks the messenger to block or unblock the user's voice; the flag
    // follows when the messenger reports the result. Nothing in a LAN game
    // or without a messenger online.
    void SetVoiceBlocked(bool blocked);
    // 3 voice blocked, 2 voice off, 0 talking (on a host with voice), else 1.
    int32_t GetVoiceState() const;

    // The player as its game's users see it.
    const char* GetName() const { return userName; }
    int64_t GetUserId() const { return userId; }
    int32_t GetId() const { return playerId; }
    int32_t GetSlotIndex() const { return slotIndex; }
    int32_t GetType() const { return type; }
    int64_t GetPlaygroupId() const { return playgroupId; }
    bool IsHostPlayer() const;
    bool IsLocalPlayer() const;
    bool HasLink() const { return link != nullptr; }
    // The status of the player's own link, null without one.
    const NetGameLinkStatusBlock* GetLinkStatus() const;
    void UpdateLink(uint32_t now);
    // Kept only in a game of voice mode 1; the local player always hears
    // itself.
    void SetReceivesLocalVoice(bool receives);
    bool ReceivesLocalVoice() const;
    // Game data to the player, through its link or relayed by the host; -1
    // for the local player or a player outside a game.
    int32_t SendData(const void* data, int32_t length, bool reliable, bool encrypted);
    int32_t SendPacket(const GameManagerPacketBuffer& packet, bool reliable, bool encrypted);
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
    static constexpr int32_t kMaxPlayers = kMaxGamePlayers;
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
    // Re-sends the packets a link refused, in the order they failed; once
    // one to a destination is refused again, the later ones to it wait too.
    void ResendBackedUp();

    int32_t SendToHostInternal(const GameManagerPacketBuffer& packet, bool reliable, bool system,
                               bool secure);
    // −1 on the host itself.
    int32_t SendToHostRaw(const uint8_t* bytes, int32_t length, bool reliable, bool system, bool secure);
    int32_t SendToRaw(GameManagerPlayer* player, const uint8_t* bytes, int32_t length, bool reliable,
                      bool system, bool secure) {
        return SendToPlayer(player, bytes, length, reliable, system, secure);
    }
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

    // ---- roster, joining and mesh

    // Where links are made and the ids their connection ids are made of.
    void Configure(GameListenPort* port, uint32_t lobbyId, uint32_t gameId, int32_t localPlayerId,
                   int64_t localUserId);
    // The joiner's side: game state 4 and the link to the host opened.
    // The host's user id names its end of a tunnel.
    void JoinHost(const PeerAddress& host, const char* ticket, int64_t hostUserId = 0);
    // The host's side: the game's properties checked (−615 no name, −612
    // more players than allowed, −611 no participants; the end record says
    // so) and the host's own player, connected at once; game state 6 until
    // the lobby server confirms the game.
    int32_t HostGame(const GameProperties& properties, const RosterElement& self);
    void SetLobby(HostedGameLobby* lobby);
    // The last error of the manager that holds the game (StartGame clears it).
    void SetManagerError(int32_t* lastError) { managerError_ = lastError; }
    void SetJoinCompleteHook(JoinCompleteHook* hook) { joinHook_ = hook; }
    void AddLobbyReservation(int32_t playerId);

    // ---- admission (host)
    void OnJoinRequest(const JoinRequest& request, uint32_t now);
    void AnswerJoinRequest(int32_t playerId, bool accept, int32_t reason);
    // The lobby server's answers to what the game asked.
    void OnJoinAnswerConfirmed(int32_t playerId, int32_t code);
    void OnPlayerEnterResult(int32_t playerId, int32_t code);
    // 0 allowed, else the denial code.
    int32_t DenialCheck(int32_t type, const char* name, int32_t playerId, bool counted) const;
    bool RelationshipCheck(int64_t userId, bool host) const;
    void OnJoinQueryResult(GameManagerPlayer* sender, GameManagerPacketBuffer& reader);

    // ---- properties (host)
    void SetName(const char* name);
    void SetProgFlag(bool allowed);
    void SetPresenceJoinableFlag(bool joinable);
    void SetJoinMode(int8_t mode);
    void SetJoinPolicy(int8_t policy);
    void SetJoinRestrictionFlags(uint16_t flags);
    void SetCapacity(int32_t kind, int32_t value);
    // A lobby reset: participants and no observers, within the configured
    // maximum (anything else is ignored).
    void ResetCapacities(int32_t participants);
    void SetLobbyIds(uint32_t lobbyId, uint32_t gameId) { lobbyId_ = lobbyId, gameId_ = gameId; }
    void SendPropertyChange();
    int32_t GetOccupied(int32_t kind) const;
    int32_t GetCapacity(int32_t kind) const;
    int32_t GetUnconnectedCount() const { return playerCount_ - connectedCount_; }
    int32_t GetFreeParticipantSlots() const;
    void DropUnconnectedPlayers();
    void StartGame();
    void EndGame();
    bool IsStarted() const { return properties_.inProgress; }
    // The host sends the roster to a player whose hello was accepted.
    void SendRoster(GameManagerPlayer* player);
    // A joined peer leaves normally.
    void Leave();
    // The host removes a player.
    void RemovePlayerWithReason(GameManagerPlayer* player, int8_t reason, bool announce);
    // The host's join-query deadlines, the free-slot report, then re-sends,
    // links and system packets, in that order.
    void Update(uint32_t now);
    // The host is gone: with migration the game is torn down to wait for
    // the new host, without it the game ends.
    void StartHostMigration();

    // ---- host migration
    // −614 without migration, −613 for an observer (both told to the
    // listener); else state 7 and the lobby asked to make the player host.
    int32_t TransferHost(GameManagerPlayer* player);
    void OnTransferHostResult(int32_t code);
    // The host leaves naming its successor (−1: the lobby chooses).
    void LeaveAndTransferHost(int32_t playerId);
    // The lobby's host-transfer notices.
    void OnHostTransferStart(int32_t newHostId);
    void OnHostTransferFinish(int32_t newHostId, const PeerAddress& host, bool keep);
    uint32_t ReconnectDeadline() const { return reconnectDeadline_; }

    // ---- voice blocking
    void SetLanGame(bool lan) { lan_ = lan; }
    bool IsLanGame() const { return lan_; }
    // The messenger whose block list the players' voice-blocked flags
    // mirror: null in a LAN game, without a messenger or while it is not
    // online. The game listens to the list's results from then on.
    Communicator* VoiceBlockList();
    // A new player's flag, from the block list.
    void ReadVoiceBlocked(GameManagerPlayer* player);
    // A block-list result: 0 added, 1 removed, 2 mode changed.
    void OnVoiceBlockResult(int32_t kind, BlockEntry* entry, int32_t error);
    GameManagerPlayer* FindPlayerByName(const char* name) const;

    // ---- presence and recent players (online games with the messenger)
    // A LAN game: marked so, or in the LAN lobby.
    bool InLan() const;
    // The messenger of an online game: none in a LAN game, without a
    // messenger or while it is not online.
    Communicator* OnlineMessenger() const;
    // The local presence shows the game: chat becomes in-game, joinable
    // follows the game's presence-joinable value (never for an observer),
    // and the presence is sent.
    void RefreshPresence();
    // The game goes: an in-game presence is chat again, not joinable.
    void ClearPresence();
    // A player met in the game joins the messenger's recent players unless
    // it is a buddy.
    void AddRecentPlayer(const GameManagerPlayer* player);
    // What HostPropertyChange carries as joinable through presence.
    bool PresenceJoinable() const { return properties_.presenceJoinable && properties_.joinPolicy != 0; }

    // ---- voice (host)
    // Made when hosting completes, or by a new host, for a game with voice;
    // every connected player joins the default channel.
    void StartVoice();
    GameVoice* Voice() const { return voice_; }
    bool InHostLossGrace() const { return hostLossGrace_; }
    // The local leave announcement, put into the game's own queue.
    void InjectLocalLeave();

    // The game's view for the game itself: its mesh and host properties as
    // the host hello gave them, its players and its sends.
    int32_t GetMeshMode() const { return properties_.meshMode; }
    bool UsesPeerMesh() const { return properties_.meshMode != 0; }
    bool AllowsHostMigration() const { return properties_.migration; }
    bool GetRFlag() const { return properties_.rFlag; }
    // Joining after the start is allowed.
    bool GetProgFlag() const { return properties_.joinInProgress; }
    // Joinable through presence, while joining is still open.
    bool GetPresFlag() const {
        return properties_.presenceJoinable && (properties_.joinInProgress || !properties_.inProgress);
    }
    // Closed, started without joining in progress, waiting on a machine
    // that is not the host, or refusing every join: not joinable.
    bool IsJoinable() const;
    bool IsLeavingOrMigrating() const { return gameState_ == 7 || gameState_ == 8; }
    GameManagerPlayer* GetHostPlayer() const { return host_; }
    GameManagerPlayer* GetLocalPlayer() const { return local_; }
    // The index-th connected player, in the order they became connected.
    GameManagerPlayer* GetPlayer(int32_t index) const { return ConnectedAt(index); }
    int32_t GetPlayerCount() const { return connectedCount_; }
    GameManagerPlayer* FindPlayerById(int32_t playerId) const { return FindPlayer(playerId); }
    GameManagerPlayer* FindPlayerByUserId(int64_t userId) const;
    // 0 outside the slot table.
    GameManagerPlayer* GetPlayerInSlot(int32_t index) const { return SlotAt(index); }
    int32_t GetTotalCapacity() const { return properties_.TotalCapacity(); }
    bool IsLinkReady() const { return true; }
    // The host hello's voice mode while the game has voice (some kind of
    // player with voice, so voice slots), else 0.
    int32_t GetVoiceMode() const { return voiceSlotCount_ > 0 ? properties_.voiceMode : 0; }
    // The status of the link to the host, null without one.
    const NetGameLinkStatusBlock* GetHostLinkStatus() const;
    // Game data (not system packets) to the host or to every other player
    // in the game.
    int32_t SendToHost(const void* data, int32_t length, bool reliable, bool encrypted) {
        return SendToHostRaw(static_cast<const uint8_t*>(data), length, reliable, false, encrypted);
    }
    int32_t SendToHostPacket(const GameManagerPacketBuffer& packet, bool reliable, bool encrypted) {
        return SendToHostInternal(packet, reliable, false, encrypted);
    }
    int32_t Broadcast(const void* data, int32_t length, bool reliable, bool encrypted) {
        return BroadcastRaw(static_cast<const uint8_t*>(data), length, reliable, false, encrypted);
    }
    int32_t BroadcastPacket(const GameManagerPacketBuffer& packet, bool reliable, bool encrypted) {
        return BroadcastInternal(packet, reliable, false, encrypted);
    }
    // To every other player in state 6 (above 3 for system data); the
    // results or-ed.
    int32_t BroadcastRaw(const uint8_t* bytes, int32_t length, bool reliable, bool system, bool secure);

    const GameEndRecord& EndRecord() const { return endRecord_; }
    // Only the first end recorded stays.
    void SetEndRecord(const GameEndRecord& record) {
        if (endRecord_.reason == 0) endRecord_ = record;
    }
    int32_t LocalPlayerId() const { return localPlayerId_; }
    uint32_t GetLobbyId() const { return lobbyId_; }
    uint32_t GetGameId() const { return gameId_; }
    GameManagerListener* Listener() const { return listener_; }
    void SetLocalPlayerId(int32_t id) { localPlayerId_ = id; }
    void RemoveLobbyReservation(int32_t playerId);
    int32_t LobbyReservationCount() const { return lobbyReservationCount_; }
    int32_t ConnectedCount() const { return connectedCount_; }
    GameManagerPlayer* ConnectedAt(int32_t i) const {
        return i >= 0 && i < connectedCount_ ? connected_[i] : nullptr;
    }
    int32_t SlotCount() const { return slotCount_; }
    GameManagerPlayer* SlotAt(int32_t i) const { return i >= 0 && i < slotCount_ ? slots_[i] : nullptr; }
    int32_t VoiceSlotCount() const { return voiceSlotCount_; }
    GameManagerPlayer* VoiceSlotAt(int32_t i) const {
        return i >= 0 && i < voiceSlotCount_ ? voiceSlots_[i] : nullptr;
    }
    int32_t HostPlayerId() const { return hostPlayerId_; }
    int32_t RosterExpected() const { return rosterExpected_; }
    int32_t RosterReceived() const { return rosterReceived_; }
    // Sizes the slot and voice-slot tables to the properties.
    void SizeTables();
    // Frees a player's voice slot, closing the gap.
    void FreeVoiceSlot(GameManagerPlayer* player);
    void MarkConnected(GameManagerPlayer* player);
    // The host's check of every joining player's links.
    void CheckMesh();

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
    // Whether a system packet to the destination waits to be sent again: a
    // new one to it then waits behind it, so that they arrive in order.
    bool HasBackedUp(int32_t destination) const;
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
    void OnHello(GameManagerPlayer* sender, GameManagerPacketBuffer& reader);
    void OnGoodbye(GameManagerPlayer* sender);
    void OnHostHello(GameManagerPacketBuffer& reader);
    void OnRosterElement(GameManagerPacketBuffer& reader);
    void OnRosterAck(GameManagerPlayer* sender);
    void OnJoinAnnouncement(GameManagerPacketBuffer& reader);
    void OnFullMesh(GameManagerPacketBuffer& reader);
    void OnJoinComplete(GameManagerPacketBuffer& reader);
    void OnLeaveAnnouncement(GameManagerPacketBuffer& reader);
    void OnConnectionChange(GameManagerPlayer* sender, bool established, GameManagerPacketBuffer& reader);
    void OnJoinQuery(GameManagerPacketBuffer& reader);

    GameManagerPlayer* ApplyElement(const RosterElement& element);
    void OpenPlayerLink(GameManagerPlayer* player);
    // The first free slot and, when its kind has voice, voice slot.
    void TakeSlots(GameManagerPlayer* player);
    PeerLink* MakeLink(const char* connectionId, int64_t userId);
    void CloseLink(PeerLink*& link);
    void ReapClosedLinks();
    struct ClosedLink {
        PeerLink* link;
        ClosedLink* next;
    };
    void Complete(GameManagerPlayer* player);
    void SendJoinComplete(GameManagerPlayer* player);
    GameManagerPlayer* CreatePlayer(int32_t playerId);
    void Refuse(GameManagerPlayer* player, int32_t reason);
    void AskPlayers(GameManagerPlayer* requester, uint32_t now);
    void UpdateLinks(uint32_t now);
    void TakeOut(GameManagerPlayer* player);
    void Destroy(GameManagerPlayer* player);
    static void OnPlayerLinkConnected(PeerLink* link, void* context);
    static void OnPlayerLinkFailed(PeerLink* link, int32_t code, void* context);
    static void OnPlayerLinkInactive(PeerLink* link, void* context);
    static void OnPlayerLinkData(PeerLink* link, const uint8_t* data, int32_t length, bool system,
                                 bool unsafe, void* context);
    static void OnHostLinkConnected(PeerLink* link, void* context);
    static void OnHostLinkInactive(PeerLink* link, void* context);
    void OpenHostLink(const PeerAddress& host);
    void ResetForMigration();
    void BecomeHost();
    void NewHostSetUp(bool keep);
    // The new host's wait for the players to reconnect.
    void UpdateMigrationWait(uint32_t now);
    // The end of a host-loss grace: the local leave unless a migration began.
    void UpdateHostLossGrace(uint32_t now);
    void EndMigration();
    void CompactVoiceSlots();
    static void OnHostLinkFailed(PeerLink* link, int32_t code, void* context);
    static void OnHostLinkData(PeerLink* link, const uint8_t* data, int32_t length, bool system, bool unsafe,
                               void* context);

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
    int32_t* managerError_ = nullptr;
    int32_t maxPlayers_ = 32;
    GameProperties properties_;

    GameListenPort* port_ = nullptr;
    uint32_t lobbyId_ = 0;
    uint32_t gameId_ = 0;
    int32_t localPlayerId_ = 0;
    int64_t localUserId_ = 0;
    char ticket_[kKeptTextSize + 1] = {};
    bool helloSent_ = false;
    int64_t hostUserId_ = 0;
    bool ownsHostLink_ = false;
    int32_t hostPlayerId_ = -1;
    int32_t rosterExpected_ = 0;
    int32_t rosterReceived_ = 0;
    GameManagerPlayer* connected_[kMaxPlayers] = {};
    int32_t connectedCount_ = 0;
    GameManagerPlayer* slots_[kMaxPlayers] = {};
    int32_t slotCount_ = 0;
    GameManagerPlayer* voiceSlots_[kMaxPlayers] = {};
    int32_t voiceSlotCount_ = 0;
    GameEndRecord endRecord_;
    HostedGameLobby* lobby_;
    JoinCompleteHook* joinHook_ = nullptr;
    int32_t pendingObservers_ = 0;
    int32_t lobbyReservations_[kMaxPlayers] = {};
    int32_t lobbyReservationCount_ = 0;
    int32_t lastFreeSlots_ = -1;
    bool startedPending_ = false;
    bool dropUnconnected_ = false;
    ClosedLink* closed_ = nullptr;
    uint32_t now_ = 0;
    bool hostLossGrace_ = false;
    uint32_t graceEnd_ = 0;
    uint32_t reconnectDeadline_ = 0;
    // The host that went away, while a migration runs.
    int32_t previousHostId_ = -1;
    GameVoice* voice_ = nullptr;
    bool lan_ = false;
    class VoiceBlockWatch;
    VoiceBlockWatch* blockWatch_ = nullptr;
    Communicator* watched_ = nullptr;
    void StopWatchingBlockList();
};

} // namespace Zorv
