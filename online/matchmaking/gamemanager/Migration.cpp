// Host migration: a game whose host announced migration survives the loss
// of its host. Every peer tears its links down, the lobby server names the
// new host, the others reconnect to it, and the new host re-admits those
// that come back within the reconnect time.
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/matchmaking/gamemanager/PeerLink.h"
#include "online/matchmaking/gamemanager/Voice.h"
#include "online/service/Allocator.h"
#include "online/service/Debug.h"

namespace Zorv {

namespace {

// How long a new host waits for the others to return, in milliseconds; NewHostSetUp adds it to the
// clock and UpdateMigrationWait acts on the result.
constexpr uint32_t kReconnectMs = 10000;

// Reads the unsigned difference as signed, so it holds across a wrap of the clock: now 0xFFFFFFF0
// against deadline 0x10 differs by -32, which is not yet passed. The two times must lie less than
// 2^31 ms apart.
bool Passed(uint32_t now, uint32_t deadline) {
    return int32_t(now - deadline) >= 0;
}

} // namespace

// Without the migration property the loss of the host ends the game for this peer.
void GameManagerHostedGame::StartHostMigration() {
    if (!properties_.migration) {
        InjectLocalLeave();
        return;
    }
    ResetForMigration();
}

// Keeps the roster but drops what hung on the old host: links, slots and the connected list. State
// 8 marks it as done, so OnHostTransferStart and OnHostTransferFinish run it only if it has not
// happened yet.
void GameManagerHostedGame::ResetForMigration() {
    gameState_ = 8;
    hostLossGrace_ = false;
    for (int32_t i = 0; i < playerCount_; ++i) {
        GameManagerPlayer* p = players_[i];
        if (p->owned) CloseLink(p->link);
        p->state = 3;
        p->slotIndex = -1;
        p->voiceSlot = -1;
    }
    if (ownsHostLink_) CloseLink(hostLink_);
    hostLink_ = nullptr;
    ownsHostLink_ = false;
    // The id is saved before the pointer is cleared; with no host_ the last known hostPlayerId_
    // stands. It becomes previousHostId_, by which the old host's player is found and removed
    // later.
    if (host_ != nullptr) hostPlayerId_ = host_->playerId;
    host_ = nullptr;
    previousHostId_ = hostPlayerId_;
    rosterExpected_ = rosterReceived_ = 0;
    helloSent_ = false;
    for (int32_t i = 0; i < connectedCount_; ++i)
        connected_[i] = nullptr;
    connectedCount_ = 0;
    for (int32_t i = 0; i < kMaxPlayers; ++i)
        slots_[i] = voiceSlots_[i] = nullptr;
    SizeTables();
    ClearSystemPackets();
    if (listener_ != nullptr) listener_->OnHostMigrationStarted();
}

// Names the new host only. If that is this peer it takes the role now, but its players are set up
// in OnHostTransferFinish.
void GameManagerHostedGame::OnHostTransferStart(int32_t newHostId) {
    if (gameState_ != 8) ResetForMigration();
    if (newHostId == localPlayerId_) {
        BecomeHost();
    } else if (isHost_) {
        // The handing-over host keeps playing as an ordinary peer.
        isHost_ = false;
        for (int32_t i = 0; i < playerCount_; ++i)
            players_[i]->reserved = false;
        if (voice_ != nullptr) Delete(voice_);
        // StartVoice creates the voice object only while this is null, so clearing it lets this
        // peer start one again if it becomes host later.
        voice_ = nullptr;
    }
}

void GameManagerHostedGame::BecomeHost() {
    isHost_ = true;
    host_ = local_;
    hostPlayerId_ = localPlayerId_;
    lobby_->NewHostReady(*this);
}

void GameManagerHostedGame::OnHostTransferFinish(int32_t newHostId, const PeerAddress& host, bool keep) {
    if (gameState_ != 8) ResetForMigration();
    if (newHostId == localPlayerId_) {
        // Covers a finish that arrives without a start having made this peer the host.
        if (!isHost_) BecomeHost();
        NewHostSetUp(keep);
        return;
    }
    // The previous host's player goes everywhere unless the lobby keeps it.
    if (!keep) {
        if (GameManagerPlayer* previous = FindPlayer(previousHostId_);
            previous != nullptr && previous != local_)
            RemovePlayerWithReason(previous, 0, false);
    }
    hostPlayerId_ = newHostId;
    if (const GameManagerPlayer* next = FindPlayer(newHostId)) hostUserId_ = next->userId;
    ticket_[0] = '\0';
    OpenHostLink(host);
}

void GameManagerHostedGame::StartVoice() {
    if (!isHost_ || voice_ != nullptr || properties_.voiceMode == 0) return;
    voice_ = New<GameVoice>(*this, properties_.voiceMode, kVoicePort);
    if (voice_ == nullptr) return;
    // These players connected before the voice object existed, so they are reported to it here.
    for (int32_t i = 0; i < connectedCount_; ++i)
        voice_->PlayerActive(connected_[i]->playerId, TunnelClientIdOf(connected_[i]->userId));
}

void GameManagerHostedGame::NewHostSetUp(bool keep) {
    if (!keep) {
        // Looked up by previousHostId_, because BecomeHost has already put the local id into
        // hostPlayerId_. Removing the player first keeps it from taking slots below.
        if (GameManagerPlayer* previous = FindPlayer(previousHostId_);
            previous != nullptr && previous != local_)
            RemovePlayerWithReason(previous, 0, false);
    }
    hostPlayerId_ = localPlayerId_;
    pendingObservers_ = 0;
    // All players get their state, slots and link map before the second loop opens the first link,
    // so no link is opened while a later player still has the state 3 and slot -1 of the reset.
    for (int32_t i = 0; i < playerCount_; ++i) {
        GameManagerPlayer* p = players_[i];
        if (p->type == 1) ++pendingObservers_;
        p->state = 1;
        TakeSlots(p);
        p->reserved = true;
        p->ticket[0] = '\0';
        p->linkStates = LinkStateMap();
        for (int32_t k = 0; k < playerCount_; ++k)
            p->linkStates.Set(players_[k]->playerId, 1);
    }
    for (int32_t i = 0; i < playerCount_; ++i) {
        GameManagerPlayer* p = players_[i];
        if (p == local_) {
            MarkConnected(p);
            // The local player is already here, so it does not count among those of type 1 still
            // to come back.
            if (p->type == 1 && pendingObservers_ > 0) --pendingObservers_;
        } else {
            OpenPlayerLink(p);
        }
    }
    StartVoice();
    reconnectDeadline_ = now_ + kReconnectMs;
    // Zero means that no wait is running, so a sum that wraps to it is moved on by one: 4294957296
    // + 10000 gives 0 and becomes 1.
    if (reconnectDeadline_ == 0) reconnectDeadline_ = 1;
}

// A migration that has begun cancels the grace. Otherwise its end makes this peer leave, unless
// the end record already holds a reason.
void GameManagerHostedGame::UpdateHostLossGrace(uint32_t now) {
    if (!hostLossGrace_) return;
    if (gameState_ == 7 || gameState_ == 8) {
        hostLossGrace_ = false;
        return;
    }
    if (!Passed(now, graceEnd_)) return;
    hostLossGrace_ = false;
    if (endRecord_.reason == 0) InjectLocalLeave();
}

void GameManagerHostedGame::UpdateMigrationWait(uint32_t now) {
    if (!isHost_ || reconnectDeadline_ == 0 || (gameState_ != 7 && gameState_ != 8)) return;
    if (connectedCount_ < playerCount_ && !Passed(now, reconnectDeadline_)) return;
    // Walking down keeps the indexes still to be visited valid when a removal shrinks the list,
    // and the bound test covers a call that takes out more than one player.
    for (int32_t i = playerCount_ - 1; i >= 0; --i) {
        if (i >= playerCount_ || players_[i]->state == 6) continue;
        // Announced even though the player never got back into the roster.
        LeaveAnnouncementPacket leave;
        leave.playerId = players_[i]->playerId;
        leave.reason = 0;
        SystemPacket packet(kPacketLeaveAnnouncement);
        leave.Write(packet);
        // Sent before the removal, while players_[i] is still the leaving player.
        BroadcastInternalReliable(packet, true, players_[i], true);
        RemovePlayerWithReason(players_[i], 0, false);
    }
    pendingObservers_ = 0;
    reconnectDeadline_ = 0;
    if (properties_.inProgress) {
        DebugPrintf(64, "GM: 'restarting' game after host migration...\n");
        // A game that was under way is started again instead of going through EndMigration. The
        // flag is cleared first, so StartGame finds a game not yet in progress.
        properties_.inProgress = false;
        StartGame();
        return;
    }
    EndMigration();
}

void GameManagerHostedGame::EndMigration() {
    gameState_ = 5;
    lobby_->RefreshPlayerList(*this);
    for (int32_t i = playerCount_ - 1; i >= 0; --i)
        if (i < playerCount_ && players_[i]->state <= 2) RemovePlayerWithReason(players_[i], 1, false);
    // Runs after the removals so that the gaps they leave are closed too.
    CompactVoiceSlots();
    DebugPrintf(64, "GM: Sent host migration finish packet.\n");
    SystemPacket finish(kPacketHostMigrationFinish);
    BroadcastInternal(finish, true, true, true);
    if (listener_ != nullptr) listener_->OnHostMigrationFinished();
}

// Packs the slots in place and in order: A, null, B, null, C becomes A, B, C, null, null with
// slots 0, 1 and 2. The old entry is cleared before the new one is written, or a player whose
// place does not change would be erased.
void GameManagerHostedGame::CompactVoiceSlots() {
    int32_t to = 0;
    for (int32_t i = 0; i < voiceSlotCount_; ++i) {
        GameManagerPlayer* p = voiceSlots_[i];
        if (p == nullptr) continue;
        voiceSlots_[i] = nullptr;
        voiceSlots_[to] = p;
        p->voiceSlot = to++;
    }
}

// Refusals go to the listener and the caller: -614 without migration, -613 for a null player or
// one of type 1. After that the return is 0, and a failure reported by the lobby reaches the
// listener through OnTransferHostResult.
int32_t GameManagerHostedGame::TransferHost(GameManagerPlayer* player) {
    int32_t code = 0;
    if (!properties_.migration)
        code = -614;
    else if (player == nullptr || player->type == 1)
        code = -613;
    if (code != 0) {
        if (listener_ != nullptr) listener_->OnHostMigrationResult(code);
        return code;
    }
    gameState_ = 7;
    const int32_t sent = lobby_->AskHostTransfer(*this, player->playerId, true, true);
    if (sent != kLobbyAnswerLater) OnTransferHostResult(sent);
    return 0;
}

void GameManagerHostedGame::OnTransferHostResult(int32_t code) {
    // An answer counts only while the request is open; once a reset has set state 8 it is ignored.
    if (gameState_ != 7) return;
    if (code != 0) {
        gameState_ = 5;
        if (listener_ != nullptr) listener_->OnHostMigrationResult(code);
        return;
    }
    ResetForMigration();
}

void GameManagerHostedGame::LeaveAndTransferHost(int32_t playerId) {
    if (!isHost_ || !properties_.migration) return;
    const GameManagerPlayer* named = FindPlayer(playerId);
    // An unsuitable choice does not stop the leave; the request then goes out with -1, naming no
    // player.
    if (named == nullptr || named == local_ || named->type == 1) playerId = -1;
    gameState_ = 7;
    lobby_->AskHostTransfer(*this, playerId, false, false);
    RemovePlayerWithReason(local_, 0, true);
    // Both pointers are cleared because the player they stood for has just been removed from the
    // game.
    local_ = nullptr;
    host_ = nullptr;
    SetEndRecord({2, 0, 0});
}

} // namespace Zorv
