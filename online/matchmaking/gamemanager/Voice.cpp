/*
 * Turns channel membership into a table of talker-to-listener pairs and passes on only the pairs
 * that appear or vanish. A channel keeps its listeners and, as a subset of them, its talkers;
 * while active it reports each membership or mute change through AddPairs and RemovePairs. Those
 * count how many active channels produce a pair, and Apply hands the first and last occurrence to
 * the voice tunnel, to local player flags or to the talker's machine. A player's tunnel entry must
 * exist before its pairs are added and must outlive their removal.
 */
#include "online/matchmaking/gamemanager/Voice.h"

#include "net/socket/VoiceRelay.h"
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/service/Allocator.h"
#include "online/service/Debug.h"

#include <cstring>

namespace Zorv {

namespace {
// The most listeners one change notes.
constexpr int32_t kMaxChanges = 256;
} // namespace

// ---------------------------------------------------------------- channel

bool VoiceChannel::Has(const int32_t* set, int32_t count, int32_t id) {
    for (int32_t i = 0; i < count; ++i)
        if (set[i] == id) return true;
    return false;
}

void VoiceChannel::Insert(int32_t* set, int32_t& count, int32_t id) {
    if (!Has(set, count, id) && count < kMax) set[count++] = id;
}

void VoiceChannel::Erase(int32_t* set, int32_t& count, int32_t id) {
    for (int32_t i = 0; i < count; ++i) {
        if (set[i] != id) continue;
        for (int32_t k = i + 1; k < count; ++k)
            set[k - 1] = set[k];
        --count;
        return;
    }
}

// Deactivating calls back into the owner, so the owner's pair table, entries and tunnel must still
// exist when a channel is deleted.
VoiceChannel::~VoiceChannel() {
    Deactivate();
}

// An inactive channel keeps its member lists but contributes no pairs, so all of them are added
// here in one pass, one call per talker.
void VoiceChannel::Activate() {
    if (active_) return;
    for (int32_t i = 0; i < talkerCount_; ++i)
        owner_.AddPairs(talkers_[i], listeners_, listenerCount_);
    active_ = true;
}

void VoiceChannel::Deactivate() {
    if (!active_) return;
    for (int32_t i = 0; i < talkerCount_; ++i)
        owner_.RemovePairs(talkers_[i], listeners_, listenerCount_);
    active_ = false;
}

void VoiceChannel::AddMember(int32_t playerId) {
    // Checking the listeners alone also bounds the talkers, since each talker is a listener too: a
    // 33rd member is ignored.
    if (IsMember(playerId) || listenerCount_ == kMax) return;
    if (active_) {
        // The newcomer first gets its pairs as a talker to those present, then each present talker
        // gets the newcomer as a listener. With 1 and 2 in the channel, adding 3 gives 3-1, 3-2,
        // 1-3 and 2-3.
        owner_.AddPairs(playerId, listeners_, listenerCount_);
        for (int32_t i = 0; i < talkerCount_; ++i)
            owner_.AddPairs(talkers_[i], &playerId, 1);
    }
    Insert(listeners_, listenerCount_, playerId);
    Insert(talkers_, talkerCount_, playerId);
}

void VoiceChannel::RemoveMember(int32_t playerId) {
    if (!IsMember(playerId)) return;
    // Read before the lists change: IsMuted is true for anyone missing from the talkers, so after
    // the erase it would report a talking player as muted.
    const bool talking = !IsMuted(playerId);
    Erase(listeners_, listenerCount_, playerId);
    if (talking) Erase(talkers_, talkerCount_, playerId);
    if (!active_) return;
    if (talking) owner_.RemovePairs(playerId, listeners_, listenerCount_);
    for (int32_t i = 0; i < talkerCount_; ++i)
        owner_.RemovePairs(talkers_[i], &playerId, 1);
}

void VoiceChannel::SetName(const char* text) {
    std::strncpy(name_, text != nullptr ? text : "", kNameSize - 1);
    // A name of 31 characters or more fills the copied part without a terminator, so the last byte
    // is set by hand.
    name_[kNameSize - 1] = '\0';
}

void VoiceChannel::Mute(int32_t playerId) {
    if (!IsMember(playerId) || IsMuted(playerId)) return;
    Erase(talkers_, talkerCount_, playerId);
    if (active_) owner_.RemovePairs(playerId, listeners_, listenerCount_);
}

void VoiceChannel::Unmute(int32_t playerId) {
    // The membership test is needed because IsMuted is also true for players outside the channel;
    // without it a stranger could become a talker who isn't a listener.
    if (!IsMember(playerId) || !IsMuted(playerId)) return;
    Insert(talkers_, talkerCount_, playerId);
    if (active_) owner_.AddPairs(playerId, listeners_, listenerCount_);
}

// The newcomer hears the present talkers but gets no pairs as a talker until Unmute.
void VoiceChannel::AddMutedMember(int32_t playerId) {
    if (IsMember(playerId) || listenerCount_ == kMax) return;
    Insert(listeners_, listenerCount_, playerId);
    if (!active_) return;
    for (int32_t i = 0; i < talkerCount_; ++i)
        owner_.AddPairs(talkers_[i], &playerId, 1);
}

void VoiceChannel::MuteAll() {
    // The pairs go while the talker list is still filled; once the count is zero, nothing tells
    // which pairs this channel had added.
    if (active_)
        for (int32_t i = 0; i < talkerCount_; ++i)
            owner_.RemovePairs(talkers_[i], listeners_, listenerCount_);
    talkerCount_ = 0;
}

void VoiceChannel::UnmuteAll() {
    // Unmute changes only the talkers, so walking the listener list here is unaffected, and
    // members already talking are skipped.
    for (int32_t i = 0; i < listenerCount_; ++i)
        Unmute(listeners_[i]);
}

// ---------------------------------------------------------------- voice object

GameVoice::GameVoice(GameManagerHostedGame& game, int32_t mode, int32_t tunnelPort)
    : game_(game), mode_(mode) {
    pairs_ = static_cast<Pair*>(Allocator::Alloc(sizeof(Pair) * kMaxPairs));
    entries_ = static_cast<Entry*>(Allocator::Alloc(sizeof(Entry) * GameManagerHostedGame::kMaxPlayers));
    if (mode_ == 2) {
        tunnel_ = VoiceRelayCreateDefault(tunnelPort);
        if (tunnel_ == nullptr)
            DebugPrintf(64, "Could not create Voip Tunnel!\n");
        else
            VoiceRelayOpenGroup(tunnel_, 0);
    }
    CreateChannel();
}

GameVoice::~GameVoice() {
    // The default channel last.
    while (channelCount_ > 0) {
        // The slot is emptied before the delete because the channel's destructor calls back into
        // this object. The tunnel, pairs and entries are released only after the last channel,
        // since removing pairs uses them.
        VoiceChannel* channel = channels_[--channelCount_];
        channels_[channelCount_] = nullptr;
        Delete(channel);
    }
    if (tunnel_ != nullptr) VoiceRelayDestroy(tunnel_);
    if (pairs_ != nullptr) Allocator::Free(pairs_);
    if (entries_ != nullptr) Allocator::Free(entries_);
}

VoiceChannel* GameVoice::CreateChannel() {
    if (channelCount_ == kMaxChannels) return nullptr;
    VoiceChannel* channel = New<VoiceChannel>(*this);
    if (channel != nullptr) channels_[channelCount_++] = channel;
    return channel;
}

void GameVoice::DestroyChannel(VoiceChannel* channel) {
    // Starting at index 1 protects the default channel. A pointer that isn't in the list changes
    // nothing, and closing the gap keeps the other channels in order.
    for (int32_t i = 1; i < channelCount_; ++i) {
        if (channels_[i] != channel) continue;
        for (int32_t k = i + 1; k < channelCount_; ++k)
            channels_[k - 1] = channels_[k];
        channels_[--channelCount_] = nullptr;
        Delete(channel);
        return;
    }
}

GameVoice::Entry* GameVoice::Find(int32_t playerId) {
    for (int32_t i = 0; i < entryCount_; ++i)
        if (entries_[i].playerId == playerId) return &entries_[i];
    return nullptr;
}

const GameVoice::Entry* GameVoice::FindEntry(int32_t playerId) const {
    return const_cast<GameVoice*>(this)->Find(playerId);
}

void GameVoice::PlayerActive(int32_t playerId, uint32_t voiceId) {
    // A second call for a known player keeps the entry and its first voice id. The entry is made
    // before the channel is joined, because adding pairs in mode 2 looks up both the talker's
    // entry and its targets' entries.
    if (Find(playerId) == nullptr && entries_ != nullptr &&
        entryCount_ < GameManagerHostedGame::kMaxPlayers) {
        Entry& e = entries_[entryCount_++];
        std::memset(&e, 0, sizeof(e));
        e.playerId = playerId;
        e.voiceId = voiceId;
        if (tunnel_ != nullptr) {
            VoiceClient client = {};
            client.clientId = voiceId;
            client.sendMask = 0xFFFFFFFFu;
            VoiceRelayAddClient(tunnel_, &client);
        }
    }
    if (VoiceChannel* channel = GetDefaultChannel()) channel->AddMember(playerId);
}

void GameVoice::PlayerLeft(int32_t playerId) {
    // Channels come first: removing the pairs rewrites the target lists of the remaining talkers
    // while the leaver's entry can still be found.
    for (int32_t i = 0; i < channelCount_; ++i)
        channels_[i]->RemoveMember(playerId);
    for (int32_t i = 0; i < entryCount_; ++i) {
        if (entries_[i].playerId != playerId) continue;
        if (tunnel_ != nullptr)
            if (VoiceClient* client = VoiceRelayFindClient(tunnel_, entries_[i].voiceId))
                VoiceRelayRemoveClient(tunnel_, client);
        // The last entry fills the gap. Order doesn't matter as lookups go by player id, but an
        // Entry pointer obtained earlier may now show another player.
        entries_[i] = entries_[--entryCount_];
        return;
    }
}

bool GameVoice::IsTalking(int32_t playerId) const {
    const Entry* e = FindEntry(playerId);
    if (tunnel_ == nullptr || e == nullptr) return false;
    // The tunnel keeps the talking flag of each client's record.
    if (tunnel_->lockMade != 0) EnterNetCriticalSection(&tunnel_->lock);
    const VoiceClient* client = VoiceRelayFindClient(tunnel_, e->voiceId);
    const bool talking = client != nullptr && (client->flags & 1) != 0;
    if (tunnel_->lockMade != 0) LeaveNetCriticalSection(&tunnel_->lock);
    return talking;
}

int32_t GameVoice::PairCount(int32_t talker, int32_t listener) const {
    for (int32_t i = 0; i < pairCount_; ++i)
        if (pairs_[i].talker == talker && pairs_[i].listener == listener) return pairs_[i].count;
    return 0;
}

void GameVoice::AddPairs(int32_t talker, const int32_t* listeners, int32_t count) {
    if (pairs_ == nullptr) return;
    int32_t added[kMaxChanges];
    int32_t addedCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t l = listeners[i];
        if (l == talker) continue;
        // Sorted by talker, then listener.
        int32_t at = 0;
        // With 1-2, 1-4 and 2-1 in the table, adding 1-3 stops at index 1, and 1-4 and 2-1 move up
        // by one.
        while (at < pairCount_ &&
               (pairs_[at].talker < talker || (pairs_[at].talker == talker && pairs_[at].listener < l)))
            ++at;
        if (at < pairCount_ && pairs_[at].talker == talker && pairs_[at].listener == l) {
            // Another active channel already produces this pair, so only the count rises and
            // nobody is told. Two players sharing two active channels have a count of 2; leaving
            // one channel lowers it to 1 and they still hear each other.
            ++pairs_[at].count;
            continue;
        }
        if (pairCount_ == kMaxPairs) continue;
        // Moves from the end downwards; going upwards would copy the same pair over all that
        // follow.
        for (int32_t k = pairCount_; k > at; --k)
            pairs_[k] = pairs_[k - 1];
        pairs_[at] = {talker, l, 1};
        ++pairCount_;
        if (addedCount < kMaxChanges) added[addedCount++] = l;
    }
    Apply(talker, added, addedCount, nullptr, 0);
}

void GameVoice::RemovePairs(int32_t talker, const int32_t* listeners, int32_t count) {
    if (pairs_ == nullptr) return;
    int32_t removed[kMaxChanges];
    int32_t removedCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t l = listeners[i];
        if (l == talker) continue;
        for (int32_t at = 0; at < pairCount_; ++at) {
            if (pairs_[at].talker != talker || pairs_[at].listener != l) continue;
            // Only the last channel to give up a pair removes it and reports the change. A pair
            // that isn't in the table is passed over.
            if (--pairs_[at].count == 0) {
                for (int32_t k = at + 1; k < pairCount_; ++k)
                    pairs_[k - 1] = pairs_[k];
                --pairCount_;
                if (removedCount < kMaxChanges) removed[removedCount++] = l;
            }
            break;
        }
    }
    Apply(talker, nullptr, 0, removed, removedCount);
}

// Carries out one talker's change in one of three ways: mode 2 edits the talker's entry and the
// tunnel record, the local player's changes become flags on the listeners, and another talker is
// sent a packet. The table is already updated when this runs.
void GameVoice::Apply(int32_t talker, const int32_t* added, int32_t addedCount, const int32_t* removed,
                      int32_t removedCount) {
    if (addedCount == 0 && removedCount == 0) return;
    if (mode_ == 2) {
        Entry* e = Find(talker);
        if (e == nullptr) return;
        for (int32_t i = 0; i < addedCount; ++i)
            if (e->targetCount < kMaxTargets) e->targets[e->targetCount++] = added[i];
        for (int32_t i = 0; i < removedCount; ++i) {
            for (int32_t t = 0; t < e->targetCount; ++t) {
                if (e->targets[t] != removed[i]) continue;
                // Closing the gap keeps the targets in the order they were added, which matters
                // because UpdateTunnel takes them from the front until its list is full.
                for (int32_t k = t + 1; k < e->targetCount; ++k)
                    e->targets[k - 1] = e->targets[k];
                e->targets[--e->targetCount] = 0;
                break;
            }
        }
        UpdateTunnel(*e);
        return;
    }
    // The local player's machine is this one, so the change is noted directly on each listener's
    // player record instead of being sent.
    if (talker == game_.LocalPlayerId()) {
        for (int32_t i = 0; i < addedCount; ++i)
            if (GameManagerPlayer* p = game_.FindPlayer(added[i])) p->receivesLocalVoice = true;
        for (int32_t i = 0; i < removedCount; ++i)
            if (GameManagerPlayer* p = game_.FindPlayer(removed[i])) p->receivesLocalVoice = false;
        return;
    }
    VoipReceiverChangePacket change;
    for (int32_t i = 0; i < addedCount && change.addCount < VoipReceiverChangePacket::kMaxIds; ++i)
        change.add[change.addCount++] = added[i];
    for (int32_t i = 0; i < removedCount && change.removeCount < VoipReceiverChangePacket::kMaxIds; ++i)
        change.remove[change.removeCount++] = removed[i];
    SystemPacket packet(kPacketVoipReceiverChange);
    change.Write(packet);
    if (GameManagerPlayer* p = game_.FindPlayer(talker)) game_.SendToInternal(p, packet, true, true, true);
}

void GameVoice::UpdateTunnel(const Entry& entry) {
    if (tunnel_ == nullptr) return;
    // The relay's record lists the voice ids of the talker's targets; its
    // socket callback reads the records under the relay's lock.
    if (tunnel_->lockMade != 0) EnterNetCriticalSection(&tunnel_->lock);
    VoiceClient* client = VoiceRelayFindClient(tunnel_, entry.voiceId);
    if (client == nullptr) {
        // The early return must release the lock too, or the relay's socket callback would wait
        // for it.
        if (tunnel_->lockMade != 0) LeaveNetCriticalSection(&tunnel_->lock);
        return;
    }
    // The peer list is rebuilt from the entry rather than patched. Targets without an entry are
    // skipped and use no slot, so the limit of 32 counts the peers written, not the targets
    // examined.
    client->peerCount = 0;
    for (int32_t i = 0; i < entry.targetCount && client->peerCount < 32; ++i)
        if (const Entry* target = FindEntry(entry.targets[i]))
            client->peers[client->peerCount++] = target->voiceId;
    VoiceRelayUpdateMask(tunnel_, client);
    if (tunnel_->lockMade != 0) LeaveNetCriticalSection(&tunnel_->lock);
}

} // namespace Zorv
