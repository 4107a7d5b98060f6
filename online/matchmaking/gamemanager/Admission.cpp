// The host's game: who may join, the hello check, the properties and their
// announcements, and the start and end of the race.
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/matchmaking/gamemanager/PeerLink.h"
#include "online/service/Debug.h"

#include <cstring>

namespace Zorv {

namespace {

constexpr uint32_t kJoinQueryMs = 1000;

void EncodingError(const GameManagerPacketBuffer& reader) {
    DebugPrintf(64, "Packet encoding error! errorCode: %d\n", reader.Error());
}

// The signed difference keeps working when the millisecond clock wraps: with deadline 0xFFFFFFF0
// and now 5 it is 21, so the deadline has passed. It holds while the two times are less than 2^31
// ms apart.
bool Passed(uint32_t now, uint32_t deadline) {
    return int32_t(now - deadline) >= 0;
}

} // namespace

// A player holds at most one reservation. A repeated id changes nothing, and with kMaxPlayers
// entries a further id is dropped without notice.
void GameManagerHostedGame::AddLobbyReservation(int32_t playerId) {
    for (int32_t i = 0; i < lobbyReservationCount_; ++i)
        if (lobbyReservations_[i] == playerId) return;
    if (lobbyReservationCount_ < kMaxPlayers) lobbyReservations_[lobbyReservationCount_++] = playerId;
}

void GameManagerHostedGame::RemoveLobbyReservation(int32_t playerId) {
    for (int32_t i = 0; i < lobbyReservationCount_; ++i) {
        if (lobbyReservations_[i] == playerId) {
            // The last entry fills the gap, so the order of reservations is not kept.
            lobbyReservations_[i] = lobbyReservations_[--lobbyReservationCount_];
            return;
        }
    }
}

// ---------------------------------------------------------------- admission

int32_t GameManagerHostedGame::DenialCheck(int32_t type, const char* name, int32_t playerId,
                                           bool counted) const {
    // Returns 0 to admit or the reason for the denial. The counted argument says that the asker is
    // already part of pendingObservers_, so one is added back to keep it from blocking itself:
    // with capacity 2, CurrentCount(1) at 1 and the asker as the one pending observer, 2 + 1 - 1 -
    // 1 = 1 admits, where 0 would deny.
    if (type == 1) {
        if (properties_.observerCapacity == 0) {
            DebugPrintf(128, "Denying observer %s (id = %i) because game doesn't support observers\n", name,
                        playerId);
            return 6;
        }
        if (properties_.observerCapacity + (counted ? 1 : 0) - pendingObservers_ - CurrentCount(1) <= 0) {
            DebugPrintf(128, "Denying observer %s (id = %i) because game has no available observer slots\n",
                        name, playerId);
            return 7;
        }
        return 0;
    }
    // Participants are measured here against the state of the race alone, not against
    // participantCapacity.
    if (properties_.inProgress && !properties_.joinInProgress) {
        DebugPrintf(128, "Denying participant %s (id = %i) because game is closed\n", name, playerId);
        return 2;
    }
    return 0;
}

// One matching relationship is enough. Each kind has two bits, and the low one (0x01, 0x02, 0x04)
// counts only when host is true: flags 0x01 and a buddy pass for the host but fail otherwise,
// while 0x08 passes in both cases.
bool GameManagerHostedGame::RelationshipCheck(int64_t userId, bool host) const {
    const uint16_t flags = properties_.restrictions;
    const uint16_t buddy = host ? 0x09 : 0x08;
    const uint16_t recent = host ? 0x12 : 0x10;
    const uint16_t group = host ? 0x24 : 0x20;
    return ((flags & buddy) != 0 && lobby_->IsBuddy(userId)) ||
           ((flags & recent) != 0 && lobby_->IsRecentPlayer(userId)) ||
           ((flags & group) != 0 && lobby_->InGroup(userId));
}

// Builds a player record for the asker, then lets the join policy accept, refuse or postpone.
// Every later step finds the request again through that record, by player id or user id.
void GameManagerHostedGame::OnJoinRequest(const JoinRequest& request, uint32_t now) {
    if (!isHost_) return;
    // The reservation is used up before the denial check, so a request that is then denied has
    // spent it too.
    for (int32_t i = 0; i < lobbyReservationCount_; ++i) {
        if (lobbyReservations_[i] == request.playerId) {
            lobbyReservations_[i] = lobbyReservations_[--lobbyReservationCount_];
            DebugPrintf(64, "GM: Player %d taking tollbray reservation.\n", request.playerId);
            break;
        }
    }
    const int32_t denial = DenialCheck(request.type, request.name, request.playerId, false);
    if (denial != 0) {
        lobby_->AnswerJoinRequest(*this, request.playerId, false, denial);
        return;
    }
    // The host's own join finds its player already there. No second record is made, and
    // AnswerJoinRequest only confirms it to the lobby.
    if (request.userId == localUserId_ && local_ != nullptr) {
        AnswerJoinRequest(local_->playerId, true, 0);
        return;
    }
    GameManagerPlayer* player = CreatePlayer(request.playerId);
    if (player == nullptr) {
        // Refuse needs a player record to work on, so without one the lobby is answered directly.
        lobby_->AnswerJoinRequest(*this, request.playerId, false, -602);
        return;
    }
    player->state = 0;
    std::strncpy(player->userName, request.name != nullptr ? request.name : "", kKeptTextSize);
    player->userId = request.userId;
    player->type = request.type == 1 ? 1 : 0;
    player->address = request.address;
    std::strncpy(player->ticket, request.ticket != nullptr ? request.ticket : "", kKeptTextSize);
    ReadVoiceBlocked(player);
    TakeSlots(player);
    // OnJoinQueryResult and the timeout in Update look only at players with this mark.
    player->reserved = true;
    for (int32_t i = 0; i < playerCount_; ++i)
        if (players_[i] != player) player->linkStates.Set(players_[i]->playerId, 1);
    // Must come before the policy switch: AnswerJoinRequest repeats the denial check with counted
    // set and expects this observer in the sum.
    if (player->type == 1) ++pendingObservers_;

    switch (properties_.joinPolicy) {
    case 0:
        Refuse(player, 2);
        break;
    case 1:
        AnswerJoinRequest(player->playerId, true, 0);
        break;
    case 2:
        if (player->type == 1)
            AnswerJoinRequest(player->playerId, true, 0);
        else
            Refuse(player, 3);
        break;
    case 3: {
        if (player->type == 1 && (properties_.restrictions & 0x40) != 0) {
            AnswerJoinRequest(player->playerId, true, 0);
            break;
        }
        // The asker must pass, and then each member of its group. The loop stops at the first one
        // who fails, and from there the whole group is treated as not passing. Flags in 0x38
        // concern relationships to other players, which this machine cannot judge, so those
        // players are asked before the request is refused.
        bool pass = RelationshipCheck(request.userId, true);
        for (int32_t i = 0; pass && i < request.groupCount; ++i)
            pass = RelationshipCheck(request.groupIds[i], true);
        if (pass)
            AnswerJoinRequest(player->playerId, true, 0);
        else if ((properties_.restrictions & 0x38) != 0)
            AskPlayers(player, now);
        else
            Refuse(player, 4);
        break;
    }
    case 4:
        DebugPrintf(128, "Request from %s id = %i\n", player->userName, player->playerId);
        // Nothing is answered under this policy. The record stays in state 0 until
        // AnswerJoinRequest is called with the listener's decision.
        if (listener_ != nullptr)
            listener_->OnJoinRequest(player->userName, player->userId, player->playerId, player->ticket,
                                     request.groupIds, request.groupCount);
        break;
    default:
        Refuse(player, -602);
        break;
    }
}

void GameManagerHostedGame::Refuse(GameManagerPlayer* player, int32_t reason) {
    AnswerJoinRequest(player->playerId, false, reason);
}

// The common end of every decision, whether it comes at once, from a query or from the listener.
// An id whose player has left in the meantime is ignored.
void GameManagerHostedGame::AnswerJoinRequest(int32_t playerId, bool accept, int32_t reason) {
    GameManagerPlayer* player = FindPlayer(playerId);
    if (player == nullptr) return;
    if (accept) {
        // Time may have passed since the request came in, so the check runs again. A race that has
        // closed by now turns an acceptance into a refusal with the new reason.
        const int32_t denial = DenialCheck(player->type, player->userName, playerId, true);
        if (denial != 0) accept = false, reason = denial;
    }
    if (!accept) {
        lobby_->AnswerJoinRequest(*this, playerId, false, reason);
        RemovePlayerWithReason(player, int8_t(reason), false);
        return;
    }
    if (player == local_) {
        lobby_->AnswerJoinRequest(*this, playerId, true, 0);
        return;
    }
    // State 1 means approved, with no hello yet. It is set before the lobby is asked because
    // OnJoinAnswerConfirmed, called just below when the lobby answers at once, ignores a player in
    // any other state.
    player->state = 1;
    const int32_t code = lobby_->AnswerJoinRequest(*this, playerId, true, 0);
    if (code != kLobbyAnswerLater) OnJoinAnswerConfirmed(playerId, code);
}

// The link to the player is opened only after the lobby has confirmed the answer. The state test
// drops a confirmation for a player who has moved on, and a lobby error removes the player again.
void GameManagerHostedGame::OnJoinAnswerConfirmed(int32_t playerId, int32_t code) {
    GameManagerPlayer* player = FindPlayer(playerId);
    if (player == nullptr || player == local_ || player->state != 1) return;
    if (code != 0) {
        RemovePlayerWithReason(player, 1, false);
        return;
    }
    OpenPlayerLink(player);
}

// Asks the players beyond state 3 whether they know the requester, leaving out the local user and
// the requester. queryCount then holds the answers still due. If nobody could be asked, no answer
// comes and the deadline brings the refusal.
void GameManagerHostedGame::AskPlayers(GameManagerPlayer* requester, uint32_t now) {
    int32_t asked = 0;
    for (int32_t i = 0; i < playerCount_; ++i) {
        GameManagerPlayer* p = players_[i];
        if (p->userId == localUserId_ || p->userId == requester->userId || p->state <= 3) continue;
        SystemPacket query(kPacketJoinQuery);
        query.WriteS64(requester->userId);
        SendToInternal(p, query, true, true, true);
        ++asked;
    }
    requester->queryCount = asked;
    requester->queryDeadline = now + kJoinQueryMs;
    // A deadline of 0 stands for no query. At now = 0xFFFFFC18 the sum wraps to exactly 0, so it
    // is moved on by one millisecond to keep the timeout alive.
    if (requester->queryDeadline == 0) requester->queryDeadline = 1;
}

// The first yes admits the player, while a refusal waits for the last no. With three players
// asked, no, no, yes admits on the third answer, and three times no brings the count to 0 and
// refuses with reason 4.
void GameManagerHostedGame::OnJoinQueryResult(GameManagerPlayer* sender, GameManagerPacketBuffer& reader) {
    JoinQueryResultPacket answer;
    answer.Read(reader);
    if (reader.Error() != 0 || sender == nullptr) {
        EncodingError(reader);
        return;
    }
    if (!isHost_) return;
    GameManagerPlayer* player = nullptr;
    for (int32_t i = 0; i < playerCount_ && player == nullptr; ++i)
        if (players_[i]->reserved && players_[i]->userId == answer.userId) player = players_[i];
    if (player == nullptr) {
        DebugPrintf(128, "OnPlayerJoinQueryResultReceived, user id '%lld' is invalid. From UID:%lld\n",
                    static_cast<long long>(answer.userId), static_cast<long long>(sender->userId));
        return;
    }
    // A closed query has its count at 0, so a late answer takes it to -1. It is set back to 0 and
    // the answer has no effect on the decision.
    if (--player->queryCount < 0) {
        player->queryCount = 0;
        DebugPrintf(128, "OnPlayerJoinQueryResultReceived, but the query already timed out. From UID:%lld\n",
                    static_cast<long long>(sender->userId));
        return;
    }
    if (answer.result == 1) {
        player->queryDeadline = 0;
        player->queryCount = 0;
        AnswerJoinRequest(player->playerId, true, 0);
    } else if (player->queryCount == 0) {
        player->queryDeadline = 0;
        Refuse(player, 4);
    }
}

// ---------------------------------------------------------------- hello

void GameManagerHostedGame::OnHello(GameManagerPlayer* sender, GameManagerPacketBuffer& reader) {
    const int16_t version = reader.ReadS16();
    if (reader.Error() != 0 || sender == nullptr) {
        EncodingError(reader);
        return;
    }
    if (!isHost_) return;
    DebugPrintf(64, "GM: Received hello for player %i.\n", sender->playerId);
    // A different version is only logged, and the hello is processed further.
    if (version != kGameManagerProtocolVersion)
        DebugPrintf(96, "GM: GameManager Protocol Version for player %i does not match!\n", sender->playerId);
    char ticket[kKeptTextSize + 1] = {};
    reader.ReadString(ticket, kKeptTextSize);
    if (reader.Error() != 0) {
        EncodingError(reader);
        return;
    }
    // In states 7 and 8, which StartGame leaves through EndMigration, the player goes straight to
    // state 3 and gets the roster. The lobby is not told of an entry.
    if (gameState_ == 7 || gameState_ == 8) {
        AddRecentPlayer(sender);
        sender->state = 3;
        SendRoster(sender);
        return;
    }
    // A hello counts once, between approval and entry. A second one finds the player in state 2 or
    // later and removes it.
    if (sender->state != 1) {
        DebugPrintf(64, "GM: Player %i dropped, not approved!.\n", sender->playerId);
        RemovePlayerWithReason(sender, 1, false);
        return;
    }
    if (std::strcmp(ticket, sender->ticket) != 0) {
        DebugPrintf(64, "GM: Player %i dropped, ticket mismatch!.\n", sender->playerId);
        RemovePlayerWithReason(sender, 1, false);
        return;
    }
    // Set before the call, because OnPlayerEnterResult accepts only state 2 and may run right
    // below.
    sender->state = 2;
    const int32_t code = lobby_->PlayerEntered(*this, sender->playerId);
    if (code != kLobbyAnswerLater) OnPlayerEnterResult(sender->playerId, code);
}

void GameManagerHostedGame::OnPlayerEnterResult(int32_t playerId, int32_t code) {
    GameManagerPlayer* player = FindPlayer(playerId);
    if (player == nullptr || player->state != 2) return;
    // An error from the lobby removes a remote player, but the local player goes on to state 3
    // regardless.
    if (code != 0 && player != local_) {
        DebugPrintf(64, "GM: Error (%i) on activation, removing player %i\n", code, playerId);
        RemovePlayerWithReason(player, 2, false);
        return;
    }
    player->state = 3;
    AddRecentPlayer(player);
    SendRoster(player);
}

// ---------------------------------------------------------------- properties

void GameManagerHostedGame::SendPropertyChange() {
    if (!isHost_) return;
    HostPropertyChangePacket change;
    change.properties = properties_;
    // Only the copy that is sent is changed. With join policy 0 the others see the game as not
    // joinable through presence, while properties_ keeps the chosen flag for when the policy opens
    // again.
    change.properties.presenceJoinable = properties_.presenceJoinable && properties_.joinPolicy != 0;
    SystemPacket packet(kPacketHostPropertyChange);
    change.Write(packet);
    DebugPrintf(64, "Sending Host Property Change Packet\n");
    BroadcastInternal(packet, true, true, true);
}

void GameManagerHostedGame::SetName(const char* name) {
    if (name == nullptr || std::strncmp(name, properties_.name, kKeptTextSize) == 0) return;
    std::strncpy(properties_.name, name, kKeptTextSize);
    // strncpy writes no terminator when the name fills all kKeptTextSize characters.
    properties_.name[kKeptTextSize] = '\0';
    lobby_->DetailsChanged(*this);
    SendPropertyChange();
}

void GameManagerHostedGame::SetProgFlag(bool allowed) {
    if (properties_.joinInProgress == allowed) return;
    properties_.joinInProgress = allowed;
    RefreshPresence();
    // The flag affects admission only while a race runs, so before the start the lobby's entry
    // need not be refreshed.
    if (properties_.inProgress) lobby_->RefreshGameEntry(*this);
    SendPropertyChange();
}

void GameManagerHostedGame::SetPresenceJoinableFlag(bool joinable) {
    if (properties_.presenceJoinable == joinable) return;
    properties_.presenceJoinable = joinable;
    RefreshPresence();
    SendPropertyChange();
}

void GameManagerHostedGame::SetJoinMode(int8_t mode) {
    if (properties_.joinMode == mode) return;
    properties_.joinMode = mode;
    RefreshPresence();
    SendPropertyChange();
}

void GameManagerHostedGame::SetJoinPolicy(int8_t policy) {
    if (properties_.joinPolicy == policy) return;
    properties_.joinPolicy = policy;
    // The players are not dropped here. The next Update does it, after the links have been served.
    if (policy == 0) dropUnconnected_ = true;
    lobby_->RefreshGameEntry(*this);
    SendPropertyChange();
}

void GameManagerHostedGame::SetJoinRestrictionFlags(uint16_t flags) {
    properties_.restrictions = flags;
    SendPropertyChange();
}

int32_t GameManagerHostedGame::GetOccupied(int32_t kind) const {
    return kind == 0 || kind == 1 ? CurrentCount(kind) : 0;
}

int32_t GameManagerHostedGame::GetCapacity(int32_t kind) const {
    if (kind == 0) return properties_.participantCapacity;
    if (kind == 1) return properties_.observerCapacity;
    return 0;
}

// A request that breaks a rule is ignored without notice: participants cannot be 0, no value may
// fall below the players of that kind, and both kinds together must fit maxPlayers_. With a
// maximum of 12 and capacities 10 and 2, raising the 10 to 11 makes 13 and changes nothing.
void GameManagerHostedGame::SetCapacity(int32_t kind, int32_t value) {
    if (kind != 0 && kind != 1) return;
    if (value == GetCapacity(kind) || (kind == 0 && value == 0) || value < 0 || value > 0xFFFF) return;
    int32_t present = 0;
    for (int32_t i = 0; i < playerCount_; ++i)
        if (players_[i]->type == kind) ++present;
    if (value < present) return;
    const int32_t total = value + GetCapacity(1 - kind);
    if (total > maxPlayers_) return;
    (kind == 0 ? properties_.participantCapacity : properties_.observerCapacity) = uint16_t(value);
    while (playerCount_ > total)
        RemovePlayerWithReason(players_[playerCount_ - 1], 1, true);
    SizeTables();
    RefreshPresence();
    SendPropertyChange();
    lobby_->RefreshPlayerList(*this);
}

void GameManagerHostedGame::ResetCapacities(int32_t participants) {
    if (participants <= 0 || participants > maxPlayers_ || participants > 0xFFFF) return;
    properties_.participantCapacity = uint16_t(participants);
    properties_.observerCapacity = 0;
    // Walks from the newest player back and spares the host. The index is tested again on each
    // round because a removal changes playerCount_.
    for (int32_t i = playerCount_ - 1; i >= 0 && playerCount_ > participants; --i)
        if (i < playerCount_ && players_[i] != host_) RemovePlayerWithReason(players_[i], 1, true);
    SizeTables();
    SendPropertyChange();
}

// With capacity 10, one pending observer, two lobby reservations, one unconnected player and four
// occupied places, 10 - 1 - 2 - 1 - 4 leaves 2. The result is not held at 0 and can be negative.
int32_t GameManagerHostedGame::GetFreeParticipantSlots() const {
    return properties_.participantCapacity - pendingObservers_ - lobbyReservationCount_ -
           GetUnconnectedCount() - GetOccupied(0);
}

void GameManagerHostedGame::DropUnconnectedPlayers() {
    for (int32_t i = playerCount_ - 1; i >= 0; --i) {
        if (i >= playerCount_) continue;
        GameManagerPlayer* p = players_[i];
        if (p != host_ && p->state != 6) RemovePlayerWithReason(p, 0, isHost_);
    }
}

// ---------------------------------------------------------------- start and end

void GameManagerHostedGame::StartGame() {
    if (!isHost_) return;
    if (properties_.inProgress) {
        DebugPrintf(96, "GM: GameManagerHostedGame::StartGame() ignored; game is already in progress...\n");
        return;
    }
    // Set before the players are cleared out and the lobby refreshed, so that DenialCheck already
    // sees a running race.
    properties_.inProgress = true;
    DebugPrintf(64, "GM: GameManagerHostedGame::StartGame() game starting...\n");
    // When nobody may join a running race, players who have not reached state 6 are removed, since
    // they could no longer finish joining.
    if (!properties_.joinInProgress) {
        for (int32_t i = playerCount_ - 1; i >= 0; --i)
            if (i < playerCount_ && players_[i]->state != 6) RemovePlayerWithReason(players_[i], 1, true);
        lobby_->RefreshGameEntry(*this);
    }
    RefreshPresence();
    SystemPacket start(kPacketGameStart);
    BroadcastInternal(start, true, true, true);
    // A start during migration ends the migration instead, and OnGameStarted is not scheduled.
    if (gameState_ == 7 || gameState_ == 8) {
        EndMigration();
        return;
    }
    if (managerError_ != nullptr) *managerError_ = 0;
    // The listener hears of the start in the next Update, not from inside this call.
    startedPending_ = true;
}

void GameManagerHostedGame::EndGame() {
    if (!isHost_) return;
    if (!properties_.inProgress) {
        DebugPrintf(96, "GM: GameManagerHostedGame::EndGame() ignored; game is not in progress...\n");
        return;
    }
    properties_.inProgress = false;
    DebugPrintf(64, "GM: GameManagerHostedGame::EndGame() game ending...\n");
    RefreshPresence();
    SystemPacket end(kPacketGameEnd);
    BroadcastInternal(end, true, true, true);
    if (!properties_.joinInProgress) lobby_->RefreshGameEntry(*this);
    if (listener_ != nullptr) listener_->OnGameEnding();
}

// ---------------------------------------------------------------- update

void GameManagerHostedGame::Update(uint32_t now) {
    now_ = now;
    if (startedPending_) {
        // Cleared before the call, so a StartGame made by the listener can set it again for the
        // following update.
        startedPending_ = false;
        if (listener_ != nullptr) listener_->OnGameStarted();
    }
    if (isHost_) UpdateMigrationWait(now);
    if (isHost_ && (!properties_.inProgress || properties_.joinInProgress)) {
        for (int32_t i = playerCount_ - 1; i >= 0; --i) {
            if (i >= playerCount_) continue;
            GameManagerPlayer* p = players_[i];
            // A query with no yes by its deadline counts as a no. Both query fields are cleared
            // first, so answers still on their way find it closed.
            if (p->reserved && p->queryDeadline != 0 && Passed(now, p->queryDeadline)) {
                p->queryDeadline = 0;
                p->queryCount = 0;
                Refuse(p, 4);
            }
        }
    }
    const int32_t free = GetFreeParticipantSlots();
    if (free != lastFreeSlots_) {
        lastFreeSlots_ = free;
        if (listener_ != nullptr) listener_->OnFreeSlotsChanged(free);
    }
    // Remembered before the link updates, so a policy that turns to 0 while they run is noticed
    // below even if it was not set through SetJoinPolicy.
    const int8_t policy = properties_.joinPolicy;
    UpdateLinks(now);
    UpdateHostLossGrace(now);
    if (dropUnconnected_ || (policy != 0 && properties_.joinPolicy == 0)) {
        dropUnconnected_ = false;
        DropUnconnectedPlayers();
    }
}

} // namespace Zorv
