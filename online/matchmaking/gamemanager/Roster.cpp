// The players of a game: how a joiner learns the roster from the host, how
// the other players learn of it, how the peers connect to each other and
// how players leave.
#include "core/String.h"
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/matchmaking/gamemanager/PeerLink.h"
#include "online/matchmaking/gamemanager/Voice.h"
#include "online/service/Allocator.h"
#include "online/service/Debug.h"
#include "online/service/Telemetry.h"

#include <cstring>

namespace Zorv {

namespace {

// The callers return right after this, so a bad packet changes no state. The code printed is 0
// when the packet was read well and only the fit check failed.
void EncodingError(const GameManagerPacketBuffer& reader) {
    DebugPrintf(64, "Packet encoding error! errorCode: %d\n", reader.Error());
}

// The size is fixed, so each destination must hold kKeptTextSize + 1 bytes. A longer source is
// cut, and the clearing leaves no old text behind the terminator.
void CopyText(char* destination, const char* source) {
    std::memset(destination, 0, kKeptTextSize + 1);
    StrCpyTruncate(destination, source, int(kKeptTextSize) + 1);
}

// Kind 2 has a single address, put in both places so that HasAlternate is false and there is
// nothing to switch to. Other kinds carry two, and current = 1 selects the external one.
PeerAddress ToPeerAddress(const RosterAddress& record) {
    PeerAddress address;
    if (record.kind == 2) {
        address.address[0] = address.address[1] = record.address[0];
        address.port[0] = address.port[1] = record.port[0];
    } else {
        for (int i = 0; i < 2; ++i) {
            address.address[i] = record.address[i];
            address.port[i] = record.port[i];
        }
        address.current = 1;
    }
    return address;
}

} // namespace

// Gives 0 for a player with no entry, which CheckMesh takes as no report yet, as opposed to 2 for
// lost and 3 for established.
int8_t LinkStateMap::Get(int32_t playerId) const {
    for (int32_t i = 0; i < count; ++i)
        if (ids[i] == playerId) return states[i];
    return 0;
}

void LinkStateMap::Set(int32_t playerId, int8_t state) {
    for (int32_t i = 0; i < count; ++i) {
        if (ids[i] == playerId) {
            states[i] = state;
            return;
        }
    }
    if (count == kMaxGamePlayers) return;
    ids[count] = playerId;
    states[count++] = state;
}

void GameManagerPlayer::ToElement(RosterElement& element) const {
    element.playerId = playerId;
    element.slotIndex = slotIndex;
    element.voiceSlot = voiceSlot;
    CopyText(element.userName, userName);
    element.userId = userId;
    element.state = int8_t(state);
    element.userValue = userValue;
    element.type = int8_t(type);
    element.address = address;
    element.voiceOn = voiceOn;
    element.playgroupId = playgroupId;
}

// ---------------------------------------------------------------- set-up

void GameManagerHostedGame::Configure(GameListenPort* port, uint32_t lobbyId, uint32_t gameId,
                                      int32_t localPlayerId, int64_t localUserId) {
    port_ = port;
    lobbyId_ = lobbyId;
    gameId_ = gameId;
    localPlayerId_ = localPlayerId;
    localUserId_ = localUserId;
}

// Must run before ApplyElement, whose FitsTables check uses the two counts set here.
void GameManagerHostedGame::SizeTables() {
    const int32_t total = properties_.TotalCapacity();
    // The slot table only grows: a smaller capacity leaves present players
    // in their slots.
    if (total > slotCount_) slotCount_ = total < kMaxPlayers ? total : kMaxPlayers;
    // Only the kinds of player that may talk add places: with 8 participants, 2 observers and
    // voice for participants alone the table gets 8, and with voiceMode 0 none.
    int32_t voice = 0;
    if (properties_.voiceMode != 0) {
        if (properties_.participantVoice) voice += properties_.participantCapacity;
        if (properties_.observerVoice) voice += properties_.observerCapacity;
    }
    voice = voice < kMaxPlayers ? voice : kMaxPlayers;
    // Players beyond a shrunk voice table lose their voice slot.
    for (int32_t i = voice; i < voiceSlotCount_; ++i)
        if (voiceSlots_[i] != nullptr) voiceSlots_[i]->voiceSlot = -1;
    // Changed only after the loop above, which needs the old count to find the players cut off:
    // from 10 down to 8 it visits places 8 and 9.
    voiceSlotCount_ = voice;
    for (int32_t i = slotCount_; i < kMaxPlayers; ++i)
        slots_[i] = nullptr;
    for (int32_t i = voiceSlotCount_; i < kMaxPlayers; ++i)
        voiceSlots_[i] = nullptr;
}

PeerLink* GameManagerHostedGame::MakeLink(const char* connectionId, int64_t userId) {
    if (port_ == nullptr) return nullptr;
    const GameLinkConfig& config = port_->Config();
    return port_->CreateLink(connectionId, userId, 0, kGameLinkPort, nullptr, config.unsafeDelivery);
}

// A link may be closed from inside its own callback: it is disconnected and
// silenced at once and destroyed at the next update.
void GameManagerHostedGame::CloseLink(PeerLink*& link) {
    if (link == nullptr) return;
    // The empty callbacks go in first, so nothing that Disconnect does can reach a game or player
    // that is on its way out.
    link->SetCallbacks(PeerLinkCallbacks());
    link->Disconnect();
    ClosedLink* closed = New<ClosedLink>();
    if (closed != nullptr) {
        closed->link = link;
        closed->next = closed_;
        closed_ = closed;
    }
    // The parameter is a reference, so this clears the owner's own pointer while the link waits to
    // be deleted.
    link = nullptr;
}

// Deletes what CloseLink put aside. UpdateLinks calls it before it updates the links, when no
// callback from those updates is running.
void GameManagerHostedGame::ReapClosedLinks() {
    while (ClosedLink* closed = closed_) {
        closed_ = closed->next;
        delete closed->link; // made by the port with new
        Delete(closed);
    }
}

// Starts the joiner's side; from here events drive it. The link connects and the hello goes out,
// OnHostHello and OnRosterElement build the roster, the ack goes back, and OnJoinComplete ends the
// join. The ticket is kept for the hello, which is sent only once the link is up.
void GameManagerHostedGame::JoinHost(const PeerAddress& host, const char* ticket, int64_t hostUserId) {
    hostUserId_ = hostUserId;
    gameState_ = 4;
    isHost_ = false;
    CopyText(ticket_, ticket);
    OpenHostLink(host);
}

// Also replaces an earlier link: an owned one is closed first, and helloSent_ is reset so that the
// new connection gets its own hello.
void GameManagerHostedGame::OpenHostLink(const PeerAddress& host) {
    helloSent_ = false;
    char id[32];
    // The host builds the same id in OpenPlayerLink from this player's id, and the two ends must
    // agree on it.
    MakeConnectionId(id, lobbyId_, gameId_, uint32_t(localPlayerId_));
    if (ownsHostLink_) CloseLink(hostLink_);
    PeerLink* link = MakeLink(id, hostUserId_);
    if (link == nullptr) return;
    PeerLinkCallbacks callbacks;
    callbacks.connected = OnHostLinkConnected;
    callbacks.connectedContext = this;
    callbacks.failed = OnHostLinkFailed;
    callbacks.failedContext = this;
    callbacks.inactive = OnHostLinkInactive;
    callbacks.inactiveContext = this;
    callbacks.data = OnHostLinkData;
    callbacks.dataContext = this;
    link->SetCallbacks(callbacks);
    hostLink_ = link;
    ownsHostLink_ = true;
    // Connecting comes last, so an event raised by it finds the callbacks and hostLink_ in place.
    // The joiner passes false for listener; the host's end passes true.
    link->Connect(false, &host);
}

// The checks run before the game is set up, and the first that fails decides the code, also kept
// in endRecord_ with reason 5. A nameless game without participant places gives -615, not -611.
int32_t GameManagerHostedGame::HostGame(const GameProperties& properties, const RosterElement& self) {
    int32_t code = 0;
    if (properties.name[0] == '\0')
        code = -615;
    else if (properties.TotalCapacity() > maxPlayers_)
        code = -612;
    else if (properties.participantCapacity == 0)
        code = -611;
    if (code != 0) {
        endRecord_ = {5, code, 0};
        return code;
    }
    isHost_ = true;
    gameState_ = 6;
    properties_ = properties;
    SizeTables();
    GameManagerPlayer* player = ApplyElement(self);
    if (player == nullptr) return -1;
    TakeSlots(player);
    local_ = player;
    host_ = player;
    hostPlayerId_ = player->playerId;
    localPlayerId_ = player->playerId;
    MarkConnected(player);
    return 0;
}

// Gives the lowest free place in each table, and only where the index is still negative; with none
// free it stays negative. Type 0 goes by participant voice, other types by observer voice.
void GameManagerHostedGame::TakeSlots(GameManagerPlayer* player) {
    for (int32_t i = 0; i < slotCount_ && player->slotIndex < 0; ++i) {
        if (slots_[i] == nullptr) {
            slots_[i] = player;
            player->slotIndex = i;
        }
    }
    const bool voice = properties_.voiceMode != 0 &&
                       (player->type == 0 ? properties_.participantVoice : properties_.observerVoice);
    for (int32_t i = 0; voice && i < voiceSlotCount_ && player->voiceSlot < 0; ++i) {
        if (voiceSlots_[i] == nullptr) {
            voiceSlots_[i] = player;
            player->voiceSlot = i;
        }
    }
}

// Returns null for an id already present, a full table or a failed allocation. The owned mark is
// what later lets Destroy close the link and delete the player.
GameManagerPlayer* GameManagerHostedGame::CreatePlayer(int32_t playerId) {
    if (FindPlayer(playerId) != nullptr || playerCount_ == kMaxPlayers) return nullptr;
    GameManagerPlayer* player = New<GameManagerPlayer>();
    if (player == nullptr) return nullptr;
    player->owned = true;
    player->game = this;
    player->playerId = playerId;
    player->receivesLocalVoice = properties_.voiceMode == 2;
    players_[playerCount_++] = player;
    return player;
}

void GameManagerHostedGame::OpenPlayerLink(GameManagerPlayer* player) {
    if (player->link != nullptr) return;
    char id[32];
    // The link to the host is named after the joiner's id on both ends.
    if (isHost_)
        MakeConnectionId(id, lobbyId_, gameId_, uint32_t(player->playerId));
    else
        MakePlayerConnectionId(id, lobbyId_, gameId_, localPlayerId_, player->playerId);
    PeerLink* link = MakeLink(id, player->userId);
    if (link == nullptr) return;
    PeerLinkCallbacks callbacks;
    callbacks.connected = OnPlayerLinkConnected;
    // The context is the player itself, so the link must be silenced before the player is deleted;
    // Destroy does this through CloseLink.
    callbacks.connectedContext = player;
    callbacks.failed = OnPlayerLinkFailed;
    callbacks.failedContext = player;
    callbacks.inactive = OnPlayerLinkInactive;
    callbacks.inactiveContext = player;
    callbacks.data = OnPlayerLinkData;
    callbacks.dataContext = player;
    link->SetCallbacks(callbacks);
    player->link = link;
    const PeerAddress address = ToPeerAddress(player->address);
    // Exactly one end listens. Between clients 3 and 8, machine 3 finds 8 >= 3 and listens, while
    // machine 8 finds 3 >= 8 false and does not. The host listens on every link it opens here.
    link->Connect(isHost_ || player->playerId >= localPlayerId_, &address);
}

// ---------------------------------------------------------------- link events

void GameManagerHostedGame::OnHostLinkConnected(PeerLink*, void* context) {
    auto* game = static_cast<GameManagerHostedGame*>(context);
    if (game->helloSent_) return;
    HelloPacket hello;
    CopyText(hello.ticket, game->ticket_);
    SystemPacket packet(kPacketHello);
    hello.Write(packet);
    game->SendToHostInternal(packet, true, true, true);
    game->helloSent_ = true;
    DebugPrintf(64, "GM: Sent hello to host.\n");
}

// The code is ignored, so a time-out and a drop end alike. Without migration, and outside states 7
// and 8, a local leave is injected, which ends a running game with reason 3 and an unfinished join
// with reason 4.
void GameManagerHostedGame::OnHostLinkFailed(PeerLink*, int32_t, void* context) {
    auto* game = static_cast<GameManagerHostedGame*>(context);
    if (game->endRecord_.reason != 0) return;
    // With migration the lobby may name a new host within the grace.
    if (game->properties_.migration) {
        game->hostLossGrace_ = true;
        game->graceEnd_ = game->now_ + 1500;
        return;
    }
    if (game->gameState_ == 7 || game->gameState_ == 8) return;
    game->InjectLocalLeave();
}

void GameManagerHostedGame::OnHostLinkInactive(PeerLink*, void* context) {
    auto* game = static_cast<GameManagerHostedGame*>(context);
    const int32_t id = game->host_ != nullptr ? game->host_->playerId : -1;
    DebugPrintf(64, "GM: Warning: No activty detected from host (%d).\n", id);
    if (game->properties_.migration) game->lobby_->HostSilent(*game, id);
}

// The sender is given as -1 and not as a player id, since this link carries packets before the
// host's player is known.
void GameManagerHostedGame::OnHostLinkData(PeerLink*, const uint8_t* data, int32_t length, bool system,
                                           bool unsafe, void* context) {
    static_cast<GameManagerHostedGame*>(context)->ReceiveFromLink(-1, data, length, system, unsafe);
}

void GameManagerHostedGame::OnPlayerLinkConnected(PeerLink* link, void* context) {
    auto* player = static_cast<GameManagerPlayer*>(context);
    GameManagerHostedGame* game = player->game;
    // The address that worked replaces the ones tried. Kind 2 uses only the first place, so a
    // roster sent later passes on this single address.
    if (const PeerAddress* resolved = link->GetResolvedAddress()) {
        player->address.kind = 2;
        player->address.address[0] = resolved->Address();
        player->address.port[0] = resolved->Port();
    }
    // The host needs no report of its own links: CheckMesh skips local_ and compares only what the
    // other players have sent.
    if (game->isHost_) return;
    SystemPacket report(kPacketConnectionEstablished, player->playerId);
    if (game->SendToHostInternal(report, true, true, true) == 0)
        DebugPrintf(64, "GM: Peer Mesh connection sent to host for player %d\n", player->playerId);
    else
        DebugPrintf(64, "GM: Error Sending Peer Mesh connection to host for player %d\n", player->playerId);
}

// The host removes the player outright and must return at once, because the player may be deleted
// by then. A client only reports the loss and drops its link; the player stays in its roster until
// a leave is announced.
void GameManagerHostedGame::OnPlayerLinkFailed(PeerLink*, int32_t, void* context) {
    auto* player = static_cast<GameManagerPlayer*>(context);
    GameManagerHostedGame* game = player->game;
    if (game->gameState_ == 7 || game->gameState_ == 8) return;
    if (game->isHost_) {
        game->RemovePlayerWithReason(player, 0, true);
        return;
    }
    SystemPacket report(kPacketConnectionLost, player->playerId);
    game->SendToHostInternal(report, true, true, true);
    game->CloseLink(player->link);
}

void GameManagerHostedGame::OnPlayerLinkInactive(PeerLink*, void* context) {
    DebugPrintf(64, "GM: Warning: No activity received from player %i\n",
                static_cast<GameManagerPlayer*>(context)->playerId);
}

void GameManagerHostedGame::OnPlayerLinkData(PeerLink*, const uint8_t* data, int32_t length, bool system,
                                             bool unsafe, void* context) {
    auto* player = static_cast<GameManagerPlayer*>(context);
    player->game->ReceiveFromLink(player->playerId, data, length, system, unsafe);
}

// ---------------------------------------------------------------- roster

GameManagerPlayer* GameManagerHostedGame::ApplyElement(const RosterElement& element) {
    // An element that does not fit the current tables is refused before a player is made or moved,
    // so a null result means that nothing changed.
    if (!element.FitsTables(slotCount_, voiceSlotCount_)) return nullptr;
    GameManagerPlayer* player = FindPlayer(element.playerId);
    const bool made = player == nullptr;
    if (made) player = CreatePlayer(element.playerId);
    if (player == nullptr) return nullptr;
    // The old places are given up first, and only where the table names this player. Moving from
    // slot 2 to 5 frees 2, unless another player holds it by now.
    if (player->slotIndex >= 0 && player->slotIndex < slotCount_ && slots_[player->slotIndex] == player)
        slots_[player->slotIndex] = nullptr;
    if (player->voiceSlot >= 0 && player->voiceSlot < voiceSlotCount_ &&
        voiceSlots_[player->voiceSlot] == player)
        voiceSlots_[player->voiceSlot] = nullptr;
    player->slotIndex = element.slotIndex;
    player->voiceSlot = element.voiceSlot;
    CopyText(player->userName, element.userName);
    player->userId = element.userId;
    if (player->userValue == 0) player->userValue = element.userValue;
    player->type = element.type;
    player->address = element.address;
    player->voiceOn = element.voiceOn;
    player->playgroupId = element.playgroupId;
    // State 6 is not taken back here, so a late element that still says 4 or 5 does not undo a
    // connected player.
    if (player->state != 6) player->state = element.state;
    if (made) ReadVoiceBlocked(player);
    // A slot holds one player: one that held it before is left without, so
    // no player keeps an index whose table entry names another.
    if (player->slotIndex >= 0) {
        GameManagerPlayer*& held = slots_[player->slotIndex];
        if (held != nullptr && held != player) held->slotIndex = -1;
        held = player;
    }
    if (player->voiceSlot >= 0) {
        GameManagerPlayer*& held = voiceSlots_[player->voiceSlot];
        if (held != nullptr && held != player) held->voiceSlot = -1;
        held = player;
    }
    // The state alone is not enough: MarkConnected also adds the player to the connected list and
    // makes its link ready.
    if (element.state == 6) MarkConnected(player);
    return player;
}

// May run again for the same player without adding a second list entry. On a client the link to
// the host is hostLink_, not the one in the host's player.
void GameManagerHostedGame::MarkConnected(GameManagerPlayer* player) {
    player->state = 6;
    if (isHost_ && voice_ != nullptr)
        voice_->PlayerActive(player->playerId, TunnelClientIdOf(player->userId));
    PeerLink* link = player == host_ && !isHost_ ? hostLink_ : player->link;
    if (link != nullptr) link->SetReady(true);
    for (int32_t i = 0; i < connectedCount_; ++i)
        if (connected_[i] == player) return;
    if (connectedCount_ < kMaxPlayers) connected_[connectedCount_++] = player;
}

void GameManagerHostedGame::SendRoster(GameManagerPlayer* player) {
    if (!isHost_ || player == nullptr || local_ == nullptr) return;
    // The count must follow the same rule as the sending loop below, or the joiner never reaches
    // rosterExpected_ and sends no ack. A host, two connected players and the joiner make 4: one
    // element inside the hello and three on their own.
    int32_t count = 0;
    for (int32_t i = 0; i < playerCount_; ++i) {
        const GameManagerPlayer* p = players_[i];
        if (p == player || p->state == 5 || p->state == 6) ++count;
    }
    HostHelloPacket hello;
    hello.properties = properties_;
    hello.rosterCount = uint16_t(count);
    hello.hasHostElement = true;
    local_->ToElement(hello.host);
    SystemPacket packet(kPacketHostHello);
    hello.Write(packet);
    SendToInternal(player, packet, true, true, true);
    for (int32_t i = 0; i < playerCount_; ++i) {
        const GameManagerPlayer* p = players_[i];
        if (p == local_ || !(p == player || p->state == 5 || p->state == 6)) continue;
        RosterElement element;
        p->ToElement(element);
        SystemPacket roster(kPacketRosterElement);
        element.WriteTo(roster);
        SendToInternal(player, roster, true, true, true);
    }
    DebugPrintf(64, "GM: Sent roster to player %i (%i elements)\n", player->playerId, count);
    // OnRosterAck accepts an ack only in this state, and until then the player is left out of
    // rosters sent to others.
    player->state = 4;
}

// The order matters: the properties set the table sizes, then the counters start over, and then
// the host's element is applied and counts as the first of rosterExpected_.
void GameManagerHostedGame::OnHostHello(GameManagerPacketBuffer& reader) {
    HostHelloPacket hello;
    hello.Read(reader);
    if (reader.Error() != 0 || !hello.Fits(maxPlayers_)) {
        EncodingError(reader);
        return;
    }
    if (isHost_) return;
    properties_ = hello.properties;
    SizeTables();
    rosterExpected_ = hello.rosterCount;
    rosterReceived_ = 0;
    if (hello.hasHostElement) {
        GameManagerPlayer* host = ApplyElement(hello.host);
        if (host != nullptr) {
            host_ = host;
            hostPlayerId_ = host->playerId;
            ++rosterReceived_;
        }
    }
    RefreshPresence();
}

void GameManagerHostedGame::OnRosterElement(GameManagerPacketBuffer& reader) {
    RosterElement element;
    element.ReadFrom(reader);
    if (reader.Error() != 0 || !element.FitsTables(slotCount_, voiceSlotCount_)) {
        EncodingError(reader);
        return;
    }
    if (isHost_) return;
    DebugPrintf(64, "GM: Received roster element.\n");
    GameManagerPlayer* player = ApplyElement(element);
    if (player == nullptr) return;
    if (player->userId == localUserId_ || player->playerId == localPlayerId_)
        local_ = player;
    else
        AddRecentPlayer(player);
    ++rosterReceived_;
    DebugPrintf(96, "GM: Processed roster notice for player id %i (%d of %d).\n", player->playerId,
                rosterReceived_, rosterExpected_);
    // Equality lets the last element trigger the rest just once: with 4 expected, the host's
    // element makes 1 and the third roster element makes 4. An element that ApplyElement refuses
    // is not counted.
    if (rosterReceived_ != rosterExpected_) return;
    if (properties_.meshMode != 0) {
        for (int32_t i = 0; i < playerCount_; ++i) {
            GameManagerPlayer* p = players_[i];
            if (p != local_ && p != host_) OpenPlayerLink(p);
        }
    }
    SystemPacket ack(kPacketRosterAck);
    SendToHostInternal(ack, true, true, true);
    DebugPrintf(64, "GM: Sent roster ack to host.\n");
}

// Takes an ack only from a player in state 4, so a repeated one does nothing. In a mesh game the
// player then waits in state 5 for CheckMesh; otherwise it is connected at once.
void GameManagerHostedGame::OnRosterAck(GameManagerPlayer* sender) {
    if (!isHost_ || sender == nullptr || sender->state != 4) return;
    DebugPrintf(64, "GM: Received roster ack from player %i.\n", sender->playerId);
    if (properties_.meshMode != 0) {
        sender->state = 5;
    } else {
        MarkConnected(sender);
        if (sender->type == 1 && pendingObservers_ > 0) --pendingObservers_;
        lobby_->RefreshPlayerList(*this);
    }
    // Filled in after the state change, so the others receive 5 in a mesh game and 6 otherwise; on
    // 6 ApplyElement marks the player connected straight away.
    JoinAnnouncementPacket announcement;
    announcement.playerId = sender->playerId;
    sender->ToElement(announcement.element);
    SystemPacket packet(kPacketJoinAnnouncement);
    announcement.Write(packet);
    BroadcastInternal(packet, true, true, true);
    DebugPrintf(64, "GM: Sent join announcement for player %i.\n", sender->playerId);
    if (properties_.meshMode != 0) {
        // Comes after the announcement, since it may complete the player at once and send the full
        // mesh packet, and OnFullMesh drops an id it does not know.
        CheckMesh();
        return;
    }
    SendJoinComplete(sender);
    if (gameState_ == 5 && listener_ != nullptr) listener_->OnPlayerJoined(sender->playerId);
}

void GameManagerHostedGame::OnJoinAnnouncement(GameManagerPacketBuffer& reader) {
    JoinAnnouncementPacket announcement;
    announcement.Read(reader);
    if (reader.Error() != 0 || !announcement.element.FitsTables(slotCount_, voiceSlotCount_)) {
        EncodingError(reader);
        return;
    }
    DebugPrintf(64, "GM: Received join for player %i.\n", announcement.playerId);
    if (isHost_ || announcement.playerId == localPlayerId_ || announcement.element.playerId == localPlayerId_)
        return;
    GameManagerPlayer* player = ApplyElement(announcement.element);
    if (player == nullptr) return;
    AddRecentPlayer(player);
    // In a mesh game the listener is not told yet; OnFullMesh does that once the host has
    // completed the player.
    if (properties_.meshMode != 0)
        OpenPlayerLink(player);
    else if (gameState_ == 5 && listener_ != nullptr)
        listener_->OnPlayerJoined(player->playerId);
}

void GameManagerHostedGame::OnFullMesh(GameManagerPacketBuffer& reader) {
    const int32_t id = reader.ReadS32();
    if (reader.Error() != 0) {
        EncodingError(reader);
        return;
    }
    DebugPrintf(64, "GM: Received full mesh for player %i.\n", id);
    GameManagerPlayer* player = FindPlayer(id);
    if (isHost_ || player == nullptr || player == local_) return;
    MarkConnected(player);
    if (gameState_ == 5 && listener_ != nullptr) listener_->OnPlayerJoined(id);
}

void GameManagerHostedGame::OnJoinComplete(GameManagerPacketBuffer& reader) {
    const int32_t id = reader.ReadS32();
    if (reader.Error() != 0) {
        EncodingError(reader);
        return;
    }
    DebugPrintf(64, "GM: Received join complete for player %i.\n", id);
    if (isHost_ || local_ == nullptr || id != local_->playerId) return;
    RefreshPresence();
    MarkConnected(local_);
    // Players that arrived in state 6 were marked connected by ApplyElement before OnRosterElement
    // opened their links, so those links were not made ready then. This pass catches up on them.
    for (int32_t i = 0; i < connectedCount_; ++i) {
        PeerLink* link = connected_[i] == host_ ? hostLink_ : connected_[i]->link;
        if (link != nullptr) link->SetReady(true);
    }
    if (gameState_ == 7 || gameState_ == 8) return;
    TelemetryLogText(uint32_t(NetCode("GMGR")), uint32_t(NetCode("ACTJ")), "");
    gameState_ = 5;
    // The reader goes along because it stands just past the player id, where the host's joinHook_
    // may have added data in SendJoinComplete.
    if (listener_ != nullptr) listener_->OnGameJoined(this, 0, 0, &reader);
}

// ---------------------------------------------------------------- mesh

void GameManagerHostedGame::OnConnectionChange(GameManagerPlayer* sender, bool established,
                                               GameManagerPacketBuffer& reader) {
    const int32_t id = reader.ReadS32();
    if (reader.Error() != 0) {
        EncodingError(reader);
        return;
    }
    if (!isHost_ || sender == nullptr) return;
    GameManagerPlayer* named = FindPlayer(id);
    if (named == nullptr || !named->reserved) {
        DebugPrintf(64, "GM: OnConnectionChangeReceived: Already booted player.\n");
        return;
    }
    // Kept with the named player under the reporter's id: when player 4 reports its link to 8 as
    // established, the map of player 8 holds 3 under id 4.
    named->linkStates.Set(sender->playerId, established ? 3 : 2);
    DebugPrintf(64,
                established ? "GM: Connection established from %i to %i.\n"
                            : "GM: Connection lost from %i to %i.\n",
                sender->playerId, id);
    CheckMesh();
}

// Runs on the host after an ack, a link report or a removal, and completes each player in state 5
// whose links are all settled.
void GameManagerHostedGame::CheckMesh() {
    if (!isHost_) return;
    // Removing a player changes the list: start again after each.
    for (bool again = true; again;) {
        again = false;
        for (int32_t j = 0; j < playerCount_; ++j) {
            GameManagerPlayer* joiner = players_[j];
            if (joiner->state != 5 || !joiner->reserved) continue;
            bool complete = true;
            bool failed = false;
            for (int32_t r = 0; r < playerCount_; ++r) {
                GameManagerPlayer* other = players_[r];
                if (other == joiner || other == local_ || !other->reserved) continue;
                // Of two players in state 5, only the one with the higher id waits for the other,
                // so they do not block each other. With 7 and 9, 7 passes over 9, while 9 needs
                // its link to 7.
                if (other->playerId >= joiner->playerId && other->state == 5) continue;
                // Here a is what the joiner reported about the other player, and b what the other
                // reported about the joiner. Two 3s settle the pair, a single 2 settles it as
                // lost, and the rest means waiting: 3 and 0 waits, 3 and 2 is lost.
                const int8_t a = other->linkStates.Get(joiner->playerId);
                const int8_t b = joiner->linkStates.Get(other->playerId);
                if (a == 3 && b == 3) continue;
                if (a != 2 && b != 2) {
                    complete = false;
                    break;
                }
                // Only meshMode 2 makes a lost link fatal; in another mode the pair counts as
                // settled and the join can still complete.
                if (properties_.meshMode == 2) failed = true;
            }
            if (failed) {
                RemovePlayerWithReason(joiner, 2, true);
                again = true;
                break;
            }
            if (complete) Complete(joiner);
        }
    }
}

void GameManagerHostedGame::SendJoinComplete(GameManagerPlayer* player) {
    SystemPacket complete(kPacketJoinComplete, player->playerId);
    if (joinHook_ != nullptr) joinHook_->Append(complete, player->playerId);
    SendToInternal(player, complete, true, true, true);
}

// The last step of a mesh join. The others mark the player connected on the full mesh packet, the
// joiner itself on the join complete packet that follows.
void GameManagerHostedGame::Complete(GameManagerPlayer* player) {
    MarkConnected(player);
    if (player->type == 1 && pendingObservers_ > 0) --pendingObservers_;
    lobby_->RefreshPlayerList(*this);
    SystemPacket mesh(kPacketFullMesh, player->playerId);
    BroadcastInternal(mesh, true, true, true);
    DebugPrintf(64, "GM: Sent join mesh announcement for player %i.\n", player->playerId);
    SendJoinComplete(player);
    if (gameState_ == 5 && listener_ != nullptr) listener_->OnPlayerJoined(player->playerId);
}

// ---------------------------------------------------------------- leaving

void GameManagerHostedGame::Leave() {
    if (isHost_) {
        // A host hands the game over when it can; without migration the
        // game's owner destroys it.
        if (properties_.migration) LeaveAndTransferHost(-1);
        return;
    }
    if (gameState_ != 3) {
        SystemPacket goodbye(kPacketGoodbye);
        SendToHostInternal(goodbye, true, true, true);
    }
    // With a reason set, a later loss of the host link or an announcement of the local leave no
    // longer changes how the game ended.
    endRecord_.reason = 2;
}

void GameManagerHostedGame::OnGoodbye(GameManagerPlayer* sender) {
    if (!isHost_ || sender == nullptr || sender == local_) return;
    DebugPrintf(64, "GM: Goodbye received from player %i\n", sender->playerId);
    RemovePlayerWithReason(sender, 0, true);
}

// Closes the gap, unlike the slot table, where a freed place stays empty. With A, B and C in 0 to
// 2, taking out B moves C to 1 and its voiceSlot follows. Where the table does not name the
// player, only its index is cleared.
void GameManagerHostedGame::FreeVoiceSlot(GameManagerPlayer* player) {
    const int32_t slot = player->voiceSlot;
    player->voiceSlot = -1;
    if (slot < 0 || slot >= voiceSlotCount_ || voiceSlots_[slot] != player) return;
    for (int32_t i = slot + 1; i < voiceSlotCount_; ++i)
        voiceSlots_[i - 1] = voiceSlots_[i];
    voiceSlots_[voiceSlotCount_ - 1] = nullptr;
    for (int32_t i = 0; i < voiceSlotCount_; ++i)
        if (voiceSlots_[i] != nullptr) voiceSlots_[i]->voiceSlot = i;
}

// Takes a player out of every table; true when it was connected.
void GameManagerHostedGame::TakeOut(GameManagerPlayer* player) {
    // The later entries move down one place, which keeps the list dense and in order. The player
    // itself is not deleted here, so callers can still read it until they call Destroy.
    for (int32_t i = 0; i < connectedCount_; ++i) {
        if (connected_[i] == player) {
            for (int32_t k = i + 1; k < connectedCount_; ++k)
                connected_[k - 1] = connected_[k];
            connected_[--connectedCount_] = nullptr;
            break;
        }
    }
    if (player->slotIndex >= 0 && player->slotIndex < slotCount_ && slots_[player->slotIndex] == player)
        slots_[player->slotIndex] = nullptr;
    player->slotIndex = -1;
    FreeVoiceSlot(player);
    if (voice_ != nullptr) voice_->PlayerLeft(player->playerId);
    RemovePlayer(player);
}

void GameManagerHostedGame::Destroy(GameManagerPlayer* player) {
    if (player->link != nullptr && player->owned) CloseLink(player->link);
    if (player->owned) Delete(player);
}

void GameManagerHostedGame::RemovePlayerWithReason(GameManagerPlayer* player, int8_t reason, bool announce) {
    if (player == nullptr || FindPlayer(player->playerId) != player) return;
    // States up to 4 come before the join announcement, so the others have not been told of such a
    // player and need no leave.
    if (announce && player->state > 4) {
        LeaveAnnouncementPacket leave;
        leave.playerId = player->playerId;
        leave.reason = reason;
        SystemPacket packet(kPacketLeaveAnnouncement);
        leave.Write(packet);
        BroadcastInternalReliable(packet, true, player, true);
        DebugPrintf(64, "GM: Sent leave announcement for player %i.\n", player->playerId);
    }
    player->reserved = false;
    const bool wasConnected = player->state == 6;
    TakeOut(player);
    if (wasConnected && isHost_)
        lobby_->RefreshPlayerList(*this);
    else if (player->type == 1 && pendingObservers_ > 0)
        --pendingObservers_;
    if (gameState_ == 5 && wasConnected && listener_ != nullptr)
        listener_->OnPlayerLeft(player->playerId, reason);
    // Saved because Destroy may delete the player, while the lobby still needs the id.
    const int32_t id = player->playerId;
    Destroy(player);
    if (isHost_) lobby_->PlayerLeft(*this, id);
    // With this player gone, a join that was waiting only for a link to it can complete.
    CheckMesh();
}

// Ends the game by the same path as an announcement from the host, so that OnLeaveAnnouncement
// picks the end reason.
void GameManagerHostedGame::InjectLocalLeave() {
    LeaveAnnouncementPacket leave;
    leave.playerId = localPlayerId_;
    leave.reason = 0;
    SystemPacket packet(kPacketLeaveAnnouncement);
    leave.Write(packet);
    InjectSystemPacket(packet);
}

void GameManagerHostedGame::OnLeaveAnnouncement(GameManagerPacketBuffer& reader) {
    LeaveAnnouncementPacket leave;
    leave.Read(reader);
    if (reader.Error() != 0) {
        EncodingError(reader);
        return;
    }
    DebugPrintf(64, "GM: Received leave announcement for player %i.\n", leave.playerId);
    if (leave.playerId == localPlayerId_) {
        // The first end reason stands, so a leave announced after Leave does not replace its 2.
        if (endRecord_.reason != 0) return;
        // In these states the announced reason is kept under 3; in others the leave counts as a
        // failed join with -604, whatever reason it gave.
        if (gameState_ == 5 || gameState_ == 7 || gameState_ == 8) {
            endRecord_ = {3, leave.reason, 0};
        } else {
            endRecord_ = {4, -604, 0};
        }
        return;
    }
    GameManagerPlayer* player = FindPlayer(leave.playerId);
    if (player == nullptr || isHost_) return;
    // Compared while the player still exists. Migration starts last, when the old host is out of
    // the tables.
    const bool wasHost = player == host_;
    if (wasHost) hostPlayerId_ = player->playerId;
    const bool wasConnected = player->state == 6;
    TakeOut(player);
    if (gameState_ == 5 && wasConnected && listener_ != nullptr)
        listener_->OnPlayerLeft(leave.playerId, leave.reason);
    Destroy(player);
    if (wasHost) StartHostMigration();
}

void GameManagerHostedGame::OnJoinQuery(GameManagerPacketBuffer& reader) {
    JoinQueryResultPacket result;
    result.userId = reader.ReadS64();
    if (reader.Error() != 0) {
        EncodingError(reader);
        return;
    }
    // A query that can be read is answered either way, with 1 when RelationshipCheck returns true
    // and 0 when not.
    result.result = RelationshipCheck(result.userId, false) ? 1 : 0;
    SystemPacket packet(kPacketJoinQueryResult);
    result.Write(packet);
    SendToHostInternal(packet, true, true, true);
}

// ---------------------------------------------------------------- update

void GameManagerHostedGame::UpdateLinks(uint32_t now) {
    ReapClosedLinks();
    ResendBackedUp();
    if (hostLink_ != nullptr) hostLink_->Update(now);
    // A client without mesh opens no links to other players; its traffic runs through hostLink_.
    if (isHost_ || properties_.meshMode != 0) {
        for (int32_t i = 0; i < playerCount_; ++i)
            if (players_[i]->link != nullptr) players_[i]->link->Update(now);
    }
    // Comes last, so system packets that the link updates have just brought in can be handled in
    // the same pass.
    ProcessIncomingSystemPackets();
}

} // namespace Zorv
