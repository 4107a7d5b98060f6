/*
 * Moves system packets and game data between the peers of one game and keeps its table of players.
 * Received game data goes straight to the listener, while system packets are copied into a locked
 * queue until ProcessIncomingSystemPackets hands them to a handler chosen by type. A send goes
 * over the host link, the player's own link or a relay through the host. A system packet that a
 * link refuses is backed up, and later ones to that destination queue behind it until
 * ResendBackedUp gets them out, so both that call and the dispatcher must run regularly.
 */
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/matchmaking/gamemanager/Voice.h"

#include "online/matchmaking/gamemanager/PeerLink.h"
#include "online/service/Allocator.h"
#include "online/service/Debug.h"
#include "online/service/SystemServices.h"

#include <cstring>

namespace Zorv {

// A received system packet, copied whole so that the link's buffer need not outlive the call. The
// first byte is the packet type. A senderId of -1 marks a packet without a sending player, such as
// one the game injected itself.
struct GameManagerHostedGame::Incoming {
    int32_t senderId;
    int32_t length;
    uint8_t bytes[SystemPacket::kSize];
    Incoming* next;
};

// Storage shared by several backed-up packets, packed one after another from the start. The used
// count is the offset of the first free byte, and it does not shrink while a copy is still live.
struct GameManagerHostedGame::Block {
    uint8_t bytes[SystemPacket::kSize];
    int32_t used;
    int32_t live; // copies still pending in this block
    Block* next;
};

// One refused packet waiting to be sent again. The copy points into the block's bytes, so the
// block must outlive this entry; the list order is the order of re-sending.
struct GameManagerHostedGame::Pending {
    int32_t length;
    Block* block;
    uint8_t* copy;
    int32_t destination;
    Pending* next;
};

namespace {

// Holds the service layer's lock for a scope, so that early returns release it too. The dispatcher
// keeps it while handlers run, and a handler that queues or clears packets takes it again on the
// same thread, so the lock has to allow that.
struct ServiceLock {
    ServiceLock() { SystemServices::Get().Lock(); }
    ~ServiceLock() { SystemServices::Get().Unlock(); }
};

} // namespace

namespace {

// One lobby without state serves each game that has none of its own. It lets the game call through
// lobby_ without a null check.
NullHostedGameLobby& NoLobby() {
    static NullHostedGameLobby lobby;
    return lobby;
}

} // namespace

GameManagerHostedGame::GameManagerHostedGame(GameManagerListener* listener)
    : listener_(listener), lobby_(&NoLobby()) {
    SystemPacketHandler relay;
    relay.object = this;
    relay.bound = OnRelayToPlayer;
    // The table is indexed by type less the base: with types starting at 0x80, 0x8D goes to index
    // 13 and 0x8E to 14. Registering copies the handler, which is why the same local can be
    // changed and registered again.
    RegisterSystemPacketHandler(kRelayToPlayer - SystemPacket::kTypeBase, relay);
    relay.bound = OnRelayedFromPlayer;
    RegisterSystemPacketHandler(kRelayedFromPlayer - SystemPacket::kTypeBase, relay);
    // A start request is never sent; one that arrives is only noted. The
    // unnamed type after it does nothing.
    SystemPacketHandler request;
    request.free = [](int32_t, GameManagerPlayer*, GameManagerPacketBuffer&) {
        DebugPrintf(64, "GM: Game Start Request Received\n");
    };
    RegisterSystemPacketHandler(kStartRequestIndex, request);
    // An empty function rather than an empty entry: without a handler the dispatcher would log the
    // packet as not processed.
    request.free = [](int32_t, GameManagerPlayer*, GameManagerPacketBuffer&) {};
    RegisterSystemPacketHandler(kStartRequestIndex + 1, request);
    SystemPacketHandler own;
    own.object = this;
    own.bound = OnGamePacket;
    // These types share one entry point, which tells them apart by index. A type added here also
    // needs a case in OnGamePacket, and a new case there needs its type here.
    for (int32_t index : {kPacketHello,
                          kPacketGoodbye,
                          kPacketHostHello,
                          kPacketRosterElement,
                          kPacketRosterAck,
                          kPacketJoinAnnouncement,
                          kPacketJoinQuery,
                          kPacketJoinQueryResult,
                          kPacketFullMesh,
                          kPacketJoinComplete,
                          kPacketLeaveAnnouncement,
                          kPacketConnectionEstablished,
                          kPacketConnectionLost,
                          kPacketHostPropertyChange,
                          kPacketGameStart,
                          kPacketGameEnd,
                          kPacketVoipChange,
                          kPacketVoipReceiverChange,
                          kPacketHostMigrationFinish,
                          kPacketPlaygroupChange})
        RegisterSystemPacketHandler(index, own);
}

// Tears down in order: presence and the block-list watch first, then voice while the players still
// exist, then the packets, the players and last the links.
GameManagerHostedGame::~GameManagerHostedGame() {
    ClearPresence();
    StopWatchingBlockList();
    if (voice_ != nullptr) Delete(voice_);
    voice_ = nullptr;
    ClearSystemPackets();
    while (playerCount_ > 0) {
        // The player leaves the table before it is destroyed, so a lookup made during Destroy
        // cannot find it. Taking from the end needs no shifting, and the count falls on each pass
        // whatever Destroy does.
        GameManagerPlayer* player = players_[playerCount_ - 1];
        players_[--playerCount_] = nullptr;
        Destroy(player);
    }
    // A host link is closed only if the game owns it; SetHostLink does not raise that flag.
    // Reaping comes after the last CloseLink of the tear-down.
    if (ownsHostLink_) CloseLink(hostLink_);
    ReapClosedLinks();
}

// Passing null goes back to the lobby that agrees to everything, so lobby_ is not null afterwards.
// The lobby is not owned and must outlive its use here.
void GameManagerHostedGame::SetLobby(HostedGameLobby* lobby) {
    lobby_ = lobby != nullptr ? lobby : &NoLobby();
}

// A later registration replaces the earlier one for that type. A bound handler's object is kept as
// a plain pointer, so it must be unregistered before the object goes.
void GameManagerHostedGame::RegisterSystemPacketHandler(int32_t index, const SystemPacketHandler& handler) {
    if (index < 0 || index >= kSystemPacketTypes) return;
    handlers_[index] = handler;
}

// Packets of the type are still taken off the queue afterwards, but the dispatcher logs and drops
// them.
void GameManagerHostedGame::UnregisterSystemPacketHandler(int32_t index) {
    if (index < 0 || index >= kSystemPacketTypes) return;
    handlers_[index] = SystemPacketHandler();
}

// ---------------------------------------------------------------- players

bool GameManagerHostedGame::AddPlayer(GameManagerPlayer* player) {
    // Refuses null, a 33rd player and an id already in the table. Ids must be unique because
    // lookups, relaying and the back-up list name a player by id alone. A refused player is left
    // untouched.
    if (player == nullptr || playerCount_ == kMaxPlayers || FindPlayer(player->playerId) != nullptr)
        return false;
    players_[playerCount_++] = player;
    player->game = this;
    return true;
}

// Closes the gap and keeps the order: taking B from A, B, C leaves A, C. The player object, its
// link and its entries in the connected and slot tables are not touched here and remain the
// caller's business.
void GameManagerHostedGame::RemovePlayer(GameManagerPlayer* player) {
    for (int32_t i = 0; i < playerCount_; ++i) {
        if (players_[i] == player) {
            for (int32_t j = i + 1; j < playerCount_; ++j)
                players_[j - 1] = players_[j];
            players_[--playerCount_] = nullptr;
            break;
        }
    }
    // Done even when the player was not in the table, so that neither pointer can outlast the
    // player.
    if (local_ == player) local_ = nullptr;
    if (host_ == player) host_ = nullptr;
}

GameManagerPlayer* GameManagerHostedGame::FindPlayer(int32_t playerId) const {
    for (int32_t i = 0; i < playerCount_; ++i)
        if (players_[i]->playerId == playerId) return players_[i];
    return nullptr;
}

// ---------------------------------------------------------------- receiving

void GameManagerHostedGame::Queue(int32_t senderId, const uint8_t* bytes, int32_t length) {
    // Allocated and filled before the lock is taken, which keeps the lock short. The caller must
    // have checked that the length is no more than SystemPacket::kSize. If memory runs out the
    // packet is dropped without notice.
    Incoming* entry = New<Incoming>();
    if (entry == nullptr) return;
    entry->senderId = senderId;
    entry->length = length;
    // An empty packet may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (length > 0) std::memcpy(entry->bytes, bytes, size_t(length));
    entry->next = nullptr;
    ServiceLock lock;
    if (queueTail_ != nullptr)
        queueTail_->next = entry;
    else
        queueHead_ = entry;
    queueTail_ = entry;
}

// A system packet waits for the dispatcher, whereas game data reaches the listener before this
// returns, on the caller's thread. The bytes passed to the listener are the caller's own buffer,
// not a copy.
void GameManagerHostedGame::ReceiveFromLink(int32_t senderId, const uint8_t* bytes, int32_t length,
                                            bool system, bool unsafe) {
    if (length < 0) return;
    if (system) {
        // A longer one would overrun the fixed buffer of a queue entry. Game data is not stored,
        // so it has no such limit.
        if (length > SystemPacket::kSize) return;
        Queue(senderId, bytes, length);
        return;
    }
    // A negative id on game data stands for the host. If the host player is not known yet, the
    // negative id is passed on as it is.
    if (senderId < 0 && host_ != nullptr) senderId = host_->playerId;
    if (listener_ != nullptr) listener_->OnDataReceived(senderId, bytes, length, unsafe);
}

void GameManagerHostedGame::InjectSystemPacket(const GameManagerPacketBuffer& packet) {
    // A packet that failed to encode, or is too long for an entry, is dropped without a report to
    // the caller.
    if (packet.Error() != 0 || packet.Length() > SystemPacket::kSize) return;
    Queue(-1, packet.Data(), packet.Length());
}

// The lock is held for the whole walk, so a link queuing from another thread waits until it ends.
// The head is read again on each pass, so packets appended by a handler are still processed in
// this call.
void GameManagerHostedGame::ProcessIncomingSystemPackets() {
    ServiceLock lock;
    while (Incoming* entry = queueHead_) {
        // Taken off first: a handler may append to the queue or empty it.
        queueHead_ = entry->next;
        // Without this, the next Queue would append to an entry that has already been deleted.
        if (queueHead_ == nullptr) queueTail_ = nullptr;
        GameManagerPacketBuffer reader(entry->bytes, entry->length);
        GameManagerPlayer* sender = FindPlayer(entry->senderId);
        // Only -1 may go on without a known player, and its handler then gets a null sender.
        // Another unknown id, for example of a player removed since the packet was queued, makes
        // the packet drop out.
        if (sender == nullptr && entry->senderId != -1) {
            DebugPrintf(
                128,
                "GM: ProcessIncomingSystemPackets: Packet not processed. player = 0x%p, pkt plyr ref =%d\n",
                static_cast<void*>(nullptr), entry->senderId);
        } else {
            // The mask turns types below the base into large indexes, so one comparison catches
            // both ends. With base 0x80, type 0x85 gives 5, while 0x7F gives -1, which becomes 255
            // and is refused.
            const int32_t index = (reader.ReadU8() - SystemPacket::kTypeBase) & 0xFF;
            if (index >= kSystemPacketTypes) {
                DebugPrintf(96,
                            "GM: Dropped packet because of invalid packet type.  Possible fatal error!\n");
            } else {
                // A copy, so a handler may replace or unregister its own type while it runs. A
                // bound function is preferred over a free one when both are set.
                const SystemPacketHandler handler = handlers_[index];
                if (handler.bound != nullptr)
                    handler.bound(handler.object, index, sender, reader);
                else if (handler.free != nullptr)
                    handler.free(index, sender, reader);
                else
                    DebugPrintf(
                        128, "GM: ProcessIncomingSystemPackets: Packet not processed. Something deleted the "
                             "class handling this object\n");
            }
        }
        // Deleted only after the handler returns, since the reader was set up over this entry's
        // bytes.
        Delete(entry);
    }
}

// ---------------------------------------------------------------- sending

int32_t GameManagerHostedGame::SendToHostRaw(const uint8_t* bytes, int32_t length, bool reliable, bool system,
                                             bool secure) {
    // Without a host link nothing is sent: the host itself gets -1, another peer gets 0. A result
    // of 0 therefore does not prove that something went out.
    if (hostLink_ == nullptr) return local_ != nullptr && local_ == host_ ? -1 : 0;
    // Sending at once would let this packet overtake the ones already waiting for the host.
    if (system && HasBackedUp(kHostDestination)) {
        BackUp(bytes, length, kHostDestination);
        return 0;
    }
    const int32_t result = hostLink_->SendData(bytes, length, system, reliable, secure);
    // A refused system packet counts as accepted, so the caller gets 0 and must not send it again.
    // Refused game data is not kept, and the link's result goes back to the caller.
    if (result != 0 && system) {
        BackUp(bytes, length, kHostDestination);
        return 0;
    }
    return result;
}

int32_t GameManagerHostedGame::SendToHostInternal(const GameManagerPacketBuffer& packet, bool reliable,
                                                  bool system, bool secure) {
    if (packet.Error() != 0) {
        DebugPrintf(64, "SendToHostInternal: buf encoding error %d\n", packet.Error());
        return packet.Error();
    }
    // Tested before SendToHostRaw so that the host itself gets 0 here, not the -1 of the raw call.
    if (hostLink_ == nullptr) return 0;
    return SendToHostRaw(packet.Data(), packet.Length(), reliable, system, secure);
}

// Picks the route: the host link for the host, then the player's own link, then a relay through
// the host. A null player and the local player give -1.
int32_t GameManagerHostedGame::SendToPlayer(GameManagerPlayer* player, const uint8_t* bytes, int32_t length,
                                            bool reliable, bool system, bool secure) {
    if (player == nullptr || player == local_) return -1;
    // The host is reached over the host link even if its player entry has a link of its own.
    // Refused packets are then filed under kHostDestination, not under the host's player id.
    if (player == host_ && !isHost_) return SendToHostRaw(bytes, length, reliable, system, secure);
    if (player->link != nullptr) {
        if (system && HasBackedUp(player->playerId)) {
            BackUp(bytes, length, player->playerId);
            return 0;
        }
        const int32_t result = player->link->SendData(bytes, length, system, reliable, secure);
        // Same rule as on the host link, with the player's id as the destination.
        if (result != 0 && system) {
            BackUp(bytes, length, player->playerId);
            return 0;
        }
        return result;
    }
    if (hostLink_ != nullptr) {
        // The target's id and the payload are wrapped in a packet for the host. The wrapper
        // travels as a reliable system packet whatever the caller asked for, so it is backed up if
        // refused. An encoding error from wrapping is returned by SendToHostInternal.
        SystemPacket relay(kRelayToPlayer - SystemPacket::kTypeBase);
        relay.WriteS32(player->playerId);
        relay.WriteBlob(bytes, length);
        return SendToHostInternal(relay, true, true, secure);
    }
    // There is no route to the player, so nothing is sent and no error is reported.
    return 0;
}

int32_t GameManagerHostedGame::SendToInternal(GameManagerPlayer* player,
                                              const GameManagerPacketBuffer& packet, bool reliable,
                                              bool system, bool secure) {
    if (packet.Error() != 0) {
        DebugPrintf(64, "SendToInternal: buf encoding error %d\n", packet.Error());
        return packet.Error();
    }
    return SendToPlayer(player, packet.Data(), packet.Length(), reliable, system, secure);
}

namespace {

// A player in state 6 gets everything, while one in state 4 or 5 is still joining and gets system
// packets only. A broadcast of game data therefore passes over a player in state 5.
bool Receives(const GameManagerPlayer* player, bool system) {
    return player->state == 6 || (system && player->state > 3);
}

} // namespace

int32_t GameManagerHostedGame::BroadcastInternal(const GameManagerPacketBuffer& packet, bool reliable,
                                                 bool system, bool secure) {
    if (packet.Error() != 0) {
        DebugPrintf(64, "BroadcastInternal: buf encoding error %d\n", packet.Error());
        return packet.Error();
    }
    // The results are or-ed: 0 means that no send reported an error, but another value may be a
    // mix. Results 2 and 4 give 6, which neither send returned, so test it only against 0.
    int32_t result = 0;
    for (int32_t i = 0; i < playerCount_; ++i) {
        GameManagerPlayer* p = players_[i];
        if (p != local_ && Receives(p, system))
            result |= SendToPlayer(p, packet.Data(), packet.Length(), reliable, system, secure);
    }
    return result;
}

int32_t GameManagerHostedGame::BroadcastRaw(const uint8_t* bytes, int32_t length, bool reliable, bool system,
                                            bool secure) {
    int32_t result = 0;
    for (int32_t i = 0; i < playerCount_; ++i) {
        GameManagerPlayer* p = players_[i];
        if (p != local_ && Receives(p, system))
            result |= SendToPlayer(p, bytes, length, reliable, system, secure);
    }
    return result;
}

bool GameManagerHostedGame::IsJoinable() const {
    // The join policy 0 refuses every join: the game is not open.
    if (properties_.joinMode == 2 || (!properties_.joinInProgress && properties_.inProgress) ||
        (properties_.joinMode == 1 && !isHost_) || properties_.joinPolicy == 0)
        return false;
    return true;
}

// Returns the first match. AddPlayer keeps player ids unique but not user ids, and a player whose
// user id was never set has 0, so a search for 0 finds such a player.
GameManagerPlayer* GameManagerHostedGame::FindPlayerByUserId(int64_t userId) const {
    for (int32_t i = 0; i < playerCount_; ++i)
        if (players_[i]->userId == userId) return players_[i];
    return nullptr;
}

// Compares pointers, not ids, so the answer follows SetHostPlayer and RemovePlayer at once.
bool GameManagerPlayer::IsHostPlayer() const {
    return game != nullptr && game->GetHostPlayer() == this;
}

bool GameManagerPlayer::IsLocalPlayer() const {
    return game != nullptr && game->GetLocalPlayer() == this;
}

const NetGameLinkStatusBlock* GameManagerPlayer::GetLinkStatus() const {
    return link != nullptr ? link->GetLinkStatus() : nullptr;
}

void GameManagerPlayer::UpdateLink(uint32_t now) {
    if (link != nullptr) link->Update(now);
}

void GameManagerPlayer::SetReceivesLocalVoice(bool receives) {
    if (game != nullptr && game->Properties().voiceMode == 1) receivesLocalVoice = receives;
}

bool GameManagerPlayer::ReceivesLocalVoice() const {
    return IsLocalPlayer() || receivesLocalVoice;
}

// Sent as game data, so a refusal by the player's link comes back to the caller and the data is
// not kept. On the relayed route the wrapper is a system packet and is backed up instead.
int32_t GameManagerPlayer::SendData(const void* data, int32_t length, bool reliable, bool encrypted) {
    if (game == nullptr) return -1;
    return game->SendToRaw(this, static_cast<const uint8_t*>(data), length, reliable, false, encrypted);
}

int32_t GameManagerPlayer::SendPacket(const GameManagerPacketBuffer& packet, bool reliable, bool encrypted) {
    if (game == nullptr) return -1;
    return game->SendToInternal(this, packet, reliable, false, encrypted);
}

const NetGameLinkStatusBlock* GameManagerHostedGame::GetHostLinkStatus() const {
    return hostLink_ != nullptr ? hostLink_->GetLinkStatus() : nullptr;
}

// The excepted player is not left out: it gets the packet too, but as an unreliable send, while
// the others get it reliably.
int32_t GameManagerHostedGame::BroadcastInternalReliable(const GameManagerPacketBuffer& packet, bool system,
                                                         GameManagerPlayer* excepted, bool secure) {
    if (packet.Error() != 0) {
        DebugPrintf(64, "BroadcastInternalReliable: buf encoding error %d\n", packet.Error());
        return packet.Error();
    }
    int32_t result = 0;
    for (int32_t i = 0; i < playerCount_; ++i) {
        GameManagerPlayer* p = players_[i];
        if (p != local_ && Receives(p, system))
            result |= SendToPlayer(p, packet.Data(), packet.Length(), p != excepted, system, secure);
    }
    return result;
}

// ---------------------------------------------------------------- back-up and re-send

void GameManagerHostedGame::BackUp(const uint8_t* bytes, int32_t length, int32_t destination) {
    DebugPrintf(64, "GM: System message failed to send. Backing up.\n");
    // A packet that could not fit even into an empty block is dropped.
    if (length < 0 || length > SystemPacket::kSize) return;
    // Takes the first block with enough room: one with 100 bytes free accepts a packet of 100 but
    // not of 101. A new block has the full size free, so a length that passed the check above
    // fits.
    Block* block = blocks_;
    while (block != nullptr && SystemPacket::kSize - block->used < length)
        block = block->next;
    if (block == nullptr) {
        block = New<Block>();
        if (block == nullptr) return;
        block->used = 0;
        block->live = 0;
        block->next = blocks_;
        blocks_ = block;
    }
    Pending* pending = New<Pending>();
    // The block's counts have not been advanced yet, so a failed allocation loses the packet but
    // leaves the block usable.
    if (pending == nullptr) return;
    pending->length = length;
    pending->block = block;
    pending->copy = block->bytes + block->used;
    // Kept as an id, not a pointer, because the player may be removed before the packet is sent
    // again.
    pending->destination = destination;
    pending->next = nullptr;
    if (length > 0) std::memcpy(pending->copy, bytes, size_t(length));
    block->used += length;
    // Paired with the decrement in Release; the block cannot be reused while the two are out of
    // balance.
    block->live += 1;
    if (pendingTail_ != nullptr)
        pendingTail_->next = pending;
    else
        pendingHead_ = pending;
    pendingTail_ = pending;
}

// The entry must already be out of the list. Space comes back only with the last copy: of three
// 40-byte copies, releasing two leaves used at 120 and releasing the third sets it to 0. The block
// stays allocated for later packets.
void GameManagerHostedGame::Release(Pending* pending) {
    Block* block = pending->block;
    // A block whose copies are all gone is used again from its start.
    if (--block->live == 0) block->used = 0;
    Delete(pending);
}

bool GameManagerHostedGame::HasBackedUp(int32_t destination) const {
    for (const Pending* p = pendingHead_; p != nullptr; p = p->next)
        if (p->destination == destination) return true;
    return false;
}

// Walks the list once and holds back only the destinations that refuse. With H1, P1, H2 waiting
// and the host's link refusing, H1 stays, P1 is sent and removed, and H2 stays without being
// tried.
void GameManagerHostedGame::ResendBackedUp() {
    // The destinations refused again in this walk (the host and every
    // player at most): what follows for them keeps its place.
    int32_t refused[kMaxPlayers + 1];
    int32_t refusedCount = 0;
    auto isRefused = [&](int32_t destination) {
        for (int32_t i = 0; i < refusedCount; ++i)
            if (refused[i] == destination) return true;
        return false;
    };
    // The last entry that was kept, needed to unlink a later one from the singly linked list.
    Pending* previous = nullptr;
    Pending* p = pendingHead_;
    while (p != nullptr) {
        // Read now, because Release deletes the entry.
        Pending* next = p->next;
        // Looked up afresh for each entry, since links and players may have changed since the
        // refusal. The flags of the first attempt were not stored, so a re-send goes out as
        // system, reliable and secure.
        PeerLink* link = nullptr;
        if (p->destination == kHostDestination) {
            link = hostLink_;
        } else if (GameManagerPlayer* player = FindPlayer(p->destination)) {
            link = player->link;
        }
        if (link != nullptr && isRefused(p->destination)) {
            previous = p;
        } else if (link != nullptr && link->SendData(p->copy, p->length, true, true, true) != 0) {
            if (refusedCount < kMaxPlayers + 1) refused[refusedCount++] = p->destination;
            previous = p;
        } else {
            // Reached when the packet was sent, and also when the player or the link is gone: such
            // a packet is discarded, not kept for a link that may open later.
            if (previous != nullptr)
                previous->next = next;
            else
                pendingHead_ = next;
            // When the last entry goes, the tail moves back to the last kept one, or to null if
            // the list is now empty.
            if (pendingTail_ == p) pendingTail_ = previous;
            Release(p);
        }
        p = next;
    }
}

void GameManagerHostedGame::ClearSystemPackets() {
    {
        // Only the receive queue is shared with the links' threads. The back-up lists are used
        // without this lock, so sending, re-sending and clearing have to stay on one thread.
        ServiceLock lock;
        while (Incoming* entry = queueHead_) {
            queueHead_ = entry->next;
            Delete(entry);
        }
        queueTail_ = nullptr;
    }
    while (Pending* p = pendingHead_) {
        pendingHead_ = p->next;
        // Deleted directly, not through Release, because the blocks themselves are deleted next.
        Delete(p);
    }
    pendingTail_ = nullptr;
    while (Block* b = blocks_) {
        blocks_ = b->next;
        Delete(b);
    }
}

int32_t GameManagerHostedGame::PendingCount() const {
    int32_t n = 0;
    for (const Pending* p = pendingHead_; p != nullptr; p = p->next)
        ++n;
    return n;
}

int32_t GameManagerHostedGame::QueuedCount() const {
    int32_t n = 0;
    for (const Incoming* e = queueHead_; e != nullptr; e = e->next)
        ++n;
    return n;
}

// Counts idle blocks too, since Release keeps a block when its last copy goes.
int32_t GameManagerHostedGame::BackupBlockCount() const {
    int32_t n = 0;
    for (const Block* b = blocks_; b != nullptr; b = b->next)
        ++n;
    return n;
}

// ---------------------------------------------------------------- relay through the host

void GameManagerHostedGame::OnRelayToPlayer(void* object, int32_t, GameManagerPlayer* sender,
                                            GameManagerPacketBuffer& reader) {
    // Runs on the host, the middle of the relay. A packet from A that names B as its target is
    // wrapped again as one that names A as its origin, and sent to B.
    auto* game = static_cast<GameManagerHostedGame*>(object);
    const int32_t target = reader.ReadS32();
    uint8_t bytes[SystemPacket::kSize];
    int32_t length = 0;
    reader.ReadBlob(bytes, &length, sizeof(bytes));
    // A packet without a sending player cannot be relayed, because the target has to be told whom
    // it came from.
    if (reader.Error() != 0 || sender == nullptr) {
        DebugPrintf(64, "Packet encoding error! errorCode: %d\n", reader.Error());
        return;
    }
    SystemPacket relayed(kRelayedFromPlayer - SystemPacket::kTypeBase);
    // The id comes from the player the dispatcher found for the link, not from the packet's
    // contents.
    relayed.WriteS32(sender->playerId);
    relayed.WriteBlob(bytes, length);
    // If the target has left, FindPlayer gives null and the send ends with -1; the sender is not
    // told.
    game->SendToInternal(game->FindPlayer(target), relayed, true, true, true);
}

void GameManagerHostedGame::OnRelayedFromPlayer(void* object, int32_t, GameManagerPlayer*,
                                                GameManagerPacketBuffer& reader) {
    auto* game = static_cast<GameManagerHostedGame*>(object);
    const int32_t from = reader.ReadS32();
    uint8_t bytes[SystemPacket::kSize];
    int32_t length = 0;
    reader.ReadBlob(bytes, &length, sizeof(bytes));
    if (reader.Error() != 0) {
        DebugPrintf(64, "Packet encoding error! errorCode: %d\n", reader.Error());
        return;
    }
    // The payload is passed on as game data from the original sender, as if it had come over a
    // direct link. Here the listener is called with the service lock held, because the dispatcher
    // runs its handlers under it.
    game->ReceiveFromLink(from, bytes, length, false, false);
}

// ---------------------------------------------------------------- the game's own packets

namespace {

void EncodingError(const GameManagerPacketBuffer& reader) {
    DebugPrintf(64, "Packet encoding error! errorCode: %d\n", reader.Error());
}

const char* TF(bool flag) {
    return flag ? "T" : "F";
}

} // namespace

int32_t GameManagerHostedGame::CurrentCount(int32_t type) const {
    int32_t n = 0;
    for (int32_t i = 0; i < playerCount_; ++i)
        if (players_[i]->state == 6 && players_[i]->type == type) ++n;
    return n;
}

// Turns the table's plain function pointer into a call on the game. The sender is null for a
// packet with sender -1, so the handlers that take one must expect that. An index without a case
// is ignored without a log line.
void GameManagerHostedGame::OnGamePacket(void* object, int32_t index, GameManagerPlayer* sender,
                                         GameManagerPacketBuffer& reader) {
    auto* game = static_cast<GameManagerHostedGame*>(object);
    switch (index) {
    case kPacketHello:
        game->OnHello(sender, reader);
        break;
    case kPacketGoodbye:
        game->OnGoodbye(sender);
        break;
    case kPacketHostHello:
        game->OnHostHello(reader);
        break;
    case kPacketRosterElement:
        game->OnRosterElement(reader);
        break;
    case kPacketRosterAck:
        game->OnRosterAck(sender);
        break;
    case kPacketJoinAnnouncement:
        game->OnJoinAnnouncement(reader);
        break;
    case kPacketJoinQuery:
        game->OnJoinQuery(reader);
        break;
    case kPacketJoinQueryResult:
        game->OnJoinQueryResult(sender, reader);
        break;
    case kPacketFullMesh:
        game->OnFullMesh(reader);
        break;
    case kPacketJoinComplete:
        game->OnJoinComplete(reader);
        break;
    case kPacketLeaveAnnouncement:
        game->OnLeaveAnnouncement(reader);
        break;
    case kPacketConnectionEstablished:
    case kPacketConnectionLost:
        game->OnConnectionChange(sender, index == kPacketConnectionEstablished, reader);
        break;
    case kPacketHostPropertyChange:
        game->OnHostPropertyChange(reader);
        break;
    case kPacketGameStart:
        DebugPrintf(64, "GM: Game Start Received\n");
        // Set before the listener is called, so that IsStarted already answers true there.
        game->properties_.inProgress = true;
        game->RefreshPresence();
        // During a migration or while leaving, the start is still recorded in the properties; only
        // the listener's call is left out.
        if (game->gameState_ != 8 && !game->leaving_ && game->listener_ != nullptr)
            game->listener_->OnGameStarted();
        break;
    case kPacketGameEnd:
        // Unlike the start, the end is reported to the listener in whatever state the game is.
        game->properties_.inProgress = false;
        game->RefreshPresence();
        if (game->listener_ != nullptr) game->listener_->OnGameEnding();
        break;
    case kPacketVoipChange:
        game->OnVoipChange(reader);
        break;
    case kPacketVoipReceiverChange:
        game->OnVoipReceiverChange(reader);
        break;
    case kPacketHostMigrationFinish:
        DebugPrintf(64, "GM: Received host migration finish packet.\n");
        game->CompactVoiceSlots();
        // The game counts as in play again before the listener hears of it, so
        // IsLeavingOrMigrating is false inside the callback.
        game->gameState_ = 5;
        if (game->listener_ != nullptr) game->listener_->OnHostMigrationFinished();
        break;
    case kPacketPlaygroupChange:
        game->OnPlaygroupChange(reader);
        break;
    default:
        break;
    }
}

void GameManagerHostedGame::OnHostPropertyChange(GameManagerPacketBuffer& reader) {
    HostPropertyChangePacket packet;
    // Starts from the present values, so a field that Read does not fill keeps what it had.
    packet.properties = properties_;
    packet.Read(reader);
    // Nothing is applied unless the whole packet is acceptable. One that decodes well but does not
    // fit the player maximum is logged with error code 0.
    if (reader.Error() != 0 || !packet.Fits(maxPlayers_)) {
        EncodingError(reader);
        return;
    }
    const GameProperties& p = packet.properties;
    // Mesh and voice modes, migration and progress come with the host's
    // hello and stay.
    properties_.rFlag = p.rFlag;
    properties_.joinInProgress = p.joinInProgress;
    properties_.presenceJoinable = p.presenceJoinable;
    properties_.joinMode = p.joinMode;
    properties_.joinPolicy = p.joinPolicy;
    properties_.restrictions = p.restrictions;
    properties_.participantCapacity = p.participantCapacity;
    properties_.participantVoice = p.participantVoice;
    properties_.observerCapacity = p.observerCapacity;
    properties_.observerVoice = p.observerVoice;
    std::memcpy(properties_.name, p.name, sizeof(properties_.name));
    // Must follow the new capacities and voice flags, since the slot tables are sized from the
    // properties.
    SizeTables();
    // Progress is taken from this peer's own state, as the packet does not change it. With a
    // nonzero policy, a running game and joining in progress off, this gives false. The value is
    // used for the log line only.
    const bool joinable = p.joinPolicy != 0 && (!properties_.inProgress || p.joinInProgress);
    DebugPrintf(
        256,
        "GM: Received host property update: GM: R=%s, Prog=%s, Pres=%s, I=%s, Participants=[%i of %i], "
        "Observers=[%i of %i]\n",
        TF(p.rFlag), TF(p.joinInProgress), TF(p.presenceJoinable), TF(joinable), CurrentCount(0),
        int(p.participantCapacity), CurrentCount(1), int(p.observerCapacity));
    // Last, so that the presence shows the new properties.
    RefreshPresence();
}

void GameManagerHostedGame::OnVoipChange(GameManagerPacketBuffer& reader) {
    VoipChangePacket packet;
    packet.Read(reader);
    if (reader.Error() != 0) {
        EncodingError(reader);
        return;
    }
    DebugPrintf(64, "GM: Received voip change (ID=%i, V=%s)\n", packet.playerId,
                packet.voiceOn ? "On" : "Off");
    // An unknown id changes nothing here, but a host still passes the change on below.
    if (GameManagerPlayer* player = FindPlayer(packet.playerId)) {
        player->voiceOn = packet.voiceOn;
        // The listener hears only of other players; the local player's own change is recorded
        // without a call.
        if (player != local_ && listener_ != nullptr)
            listener_->OnVoiceChanged(player->playerId, packet.voiceOn);
    }
    // Only the host repeats the change, so it cannot circle between the peers. The broadcast also
    // goes back to the player it came from.
    if (isHost_) {
        SystemPacket again(kPacketVoipChange);
        packet.Write(again);
        BroadcastInternal(again, true, true, true);
        DebugPrintf(64, "GM: Rebroadcasting voip change\n");
    }
}

void GameManagerHostedGame::OnVoipReceiverChange(GameManagerPacketBuffer& reader) {
    VoipReceiverChangePacket packet;
    packet.Read(reader);
    if (reader.Error() != 0) {
        EncodingError(reader);
        return;
    }
    DebugPrintf(64, "GM: Received voip receiver change\n");
    // Outside voice mode 1 the packet is read and then ignored, the same condition that
    // SetReceivesLocalVoice applies.
    if (properties_.voiceMode != 1) return;
    // Additions come before removals, so an id in both lists ends up not receiving. Ids that are
    // not in the game are skipped.
    for (int32_t i = 0; i < packet.addCount; ++i)
        if (GameManagerPlayer* p = FindPlayer(packet.add[i])) p->receivesLocalVoice = true;
    for (int32_t i = 0; i < packet.removeCount; ++i)
        if (GameManagerPlayer* p = FindPlayer(packet.remove[i])) p->receivesLocalVoice = false;
}

void GameManagerHostedGame::OnPlaygroupChange(GameManagerPacketBuffer& reader) {
    PlaygroupChangePacket packet;
    packet.Read(reader);
    if (reader.Error() != 0) {
        EncodingError(reader);
        return;
    }
    // A player not found here is skipped, but the change is still logged and, if asked for,
    // broadcast.
    if (GameManagerPlayer* player = FindPlayer(packet.playerId)) player->playgroupId = packet.playgroupId;
    DebugPrintf(128, "GM: Received player %d playgroup change to pg: %llx.\n", packet.playerId,
                static_cast<unsigned long long>(packet.playgroupId));
    if (packet.relay) {
        // Cleared before the packet is written again, so the receivers apply the change without
        // broadcasting it in turn. The flag decides who repeats it, not whether this peer is the
        // host.
        packet.relay = false;
        SystemPacket again(kPacketPlaygroupChange);
        packet.Write(again);
        BroadcastInternal(again, true, true, true);
        DebugPrintf(64, "GM: Broadcasting player %d playgroup change.\n", packet.playerId);
    }
}

} // namespace Zorv
