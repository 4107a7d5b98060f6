// Voice blocking: each player's voice-blocked flag mirrors the messenger's
// block list for the player's user. The game asks the messenger to change
// the list and changes the flag only when the messenger reports the result.
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/matchmaking/gamemanager/Voice.h"
#include "online/service/Allocator.h"
#include "online/service/ServiceHub.h"
#include "online/service/messenger/Communicator.h"
#include "online/service/messenger/MessengerMessages.h"

namespace Zorv {

namespace {

// Tells OnVoiceBlockResult which event arrived. Only a removal is treated apart; the other two
// take the flag from the entry's mode.
constexpr int32_t kBlockAdded = 0;
constexpr int32_t kBlockRemoved = 1;
constexpr int32_t kBlockModeChanged = 2;

bool BlocksVoice(int32_t mode) {
    return mode == 1 || mode == 2;
}

} // namespace

// Forwards the messenger's three block events to one handler in the game. It holds a plain
// reference to the game, so it has to be unregistered and deleted before the game goes away.
class GameManagerHostedGame::VoiceBlockWatch final : public CommListener {
public:
    explicit VoiceBlockWatch(GameManagerHostedGame& game) : game_(game) {}
    void OnBlockAdded(BlockEntry* entry, int32_t error) override {
        game_.OnVoiceBlockResult(kBlockAdded, entry, error);
    }
    void OnBlockRemoved(BlockEntry* entry, int32_t error) override {
        game_.OnVoiceBlockResult(kBlockRemoved, entry, error);
    }
    void OnBlockModeChanged(BlockEntry* entry, int32_t error) override {
        game_.OnVoiceBlockResult(kBlockModeChanged, entry, error);
    }

private:
    GameManagerHostedGame& game_;
};

// Besides returning the messenger, this registers the watch on first use, so whoever asks for the
// list also starts receiving its results. Null in a LAN game, without a messenger or while it
// isn't online.
Communicator* GameManagerHostedGame::VoiceBlockList() {
    if (lan_) return nullptr;
    ServiceHubImpl* hub = GetServiceHub();
    Communicator* c = hub != nullptr ? hub->GetCommunicator() : nullptr;
    if (c == nullptr || c->GetState() != Communicator::kOnline) return nullptr;
    if (watched_ != c) {
        // This also deletes the old watch, so a new one is made for the new messenger. If that
        // allocation fails, watched_ stays null and the next call tries again.
        StopWatchingBlockList();
        if (blockWatch_ == nullptr) blockWatch_ = New<VoiceBlockWatch>(*this);
        if (blockWatch_ == nullptr) return nullptr;
        c->AddListener(blockWatch_);
        watched_ = c;
    }
    return c;
}

void GameManagerHostedGame::StopWatchingBlockList() {
    // The messenger may be gone already (a logout): only the hub's current
    // one still holds the watch.
    ServiceHubImpl* hub = GetServiceHub();
    if (watched_ != nullptr && hub != nullptr && hub->GetCommunicator() == watched_)
        watched_->RemoveListener(blockWatch_);
    watched_ = nullptr;
    if (blockWatch_ != nullptr) Delete(blockWatch_);
    blockWatch_ = nullptr;
}

GameManagerPlayer* GameManagerHostedGame::FindPlayerByName(const char* name) const {
    if (name == nullptr) return nullptr;
    for (int32_t i = 0; i < playerCount_; ++i)
        if (players_[i] != nullptr && SameMessengerName(players_[i]->userName, name)) return players_[i];
    return nullptr;
}

void GameManagerHostedGame::ReadVoiceBlocked(GameManagerPlayer* player) {
    // Cleared first, so a LAN game, an offline messenger or a player without a name ends up
    // unblocked.
    player->voiceBlocked = false;
    Communicator* c = VoiceBlockList();
    if (c == nullptr || player->userName[0] == 0) return;
    const BlockEntry* entry = c->FindBlock(player->userName);
    player->voiceBlocked = entry != nullptr && BlocksVoice(entry->Mode());
}

void GameManagerHostedGame::OnVoiceBlockResult(int32_t kind, BlockEntry* entry, int32_t error) {
    // A failed request leaves the flag as it was, so it keeps matching the list.
    if (error != 0 || entry == nullptr || lan_) return;
    GameManagerPlayer* player = FindPlayerByName(entry->Name());
    if (player == nullptr) return;
    if (kind == kBlockRemoved)
        player->voiceBlocked = false;
    else
        player->voiceBlocked = BlocksVoice(entry->Mode());
}

// Sends a request only; voiceBlocked changes later, in OnVoiceBlockResult. Blocking adds a missing
// entry with mode 2, or switches one that doesn't block voice to mode 1.
void GameManagerPlayer::SetVoiceBlocked(bool blocked) {
    Communicator* c = game != nullptr ? game->VoiceBlockList() : nullptr;
    if (c == nullptr || blocked == voiceBlocked || userName[0] == 0) return;
    BlockEntry* entry = c->FindBlock(userName);
    if (blocked) {
        if (entry == nullptr)
            c->AddBlock(userName, 2);
        else if (!BlocksVoice(entry->Mode()))
            entry->SetBlockMode(1);
    } else if (entry != nullptr) {
        // Undoes each kind of block differently: an entry in mode 1 stays in the list and moves to
        // mode 3, which BlocksVoice doesn't count, while one in mode 2 is removed altogether.
        if (entry->Mode() == 1)
            entry->SetBlockMode(3);
        else
            c->RemoveBlock(entry);
    }
}

// The first match wins: 3 blocked, 2 voice off, 0 talking, 1 otherwise. Talking is known only on a
// host whose voice has a tunnel, so elsewhere an active speaker also gives 1.
int32_t GameManagerPlayer::GetVoiceState() const {
    if (voiceBlocked) return 3;
    if (!voiceOn) return 2;
    if (game != nullptr && game->IsHost() && game->Voice() != nullptr && game->Voice()->IsTalking(playerId))
        return 0;
    return 1;
}

} // namespace Zorv
