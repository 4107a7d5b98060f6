/*
 * Keeps the players of an online game in a fixed array and holds one pointer to the active game
 * for the rest of the program. That pointer is stored, not owned. The first playerCount_ slots are
 * in use, without gaps; adding, finding and removing rely on that.
 */
#include "online/play/ActiveGame.h"

#include "online/play/OnlineRaceFlow.h"
#include "online/play/race/OnlinePlayHooks.h"

#include <cstring>

namespace {
ActiveGame* gActiveGame = nullptr;
}

int OnlineVoiceStateOf(int32_t voiceStatus) {
    switch (voiceStatus) {
    case 0:
        return kVoiceSpeaking;
    case 1:
        return kVoiceOn;
    case 3:
        return kVoiceMuted;
    default:
        return kVoiceNone;
    }
}

const char* OnlineVoiceStateName(int state) {
    switch (state) {
    case kVoiceOn:
        return "VOIP";
    case kVoiceSpeaking:
        return "Speaking";
    case kVoiceMuted:
        return "MUTED";
    default:
        return "NoVOIP";
    }
}

void OnlineGamePlayer::SetClubTag(const char* tag) {
    std::memset(clubTag, 0, sizeof clubTag);
    if (tag == nullptr) return;
    for (int i = 0; i < kClubTagSize - 1 && tag[i] != '\0'; ++i)
        clubTag[i] = tag[i];
}

// Upper limits are inclusive: 150 gives band 0, 151 gives 1, and above 500 gives 4. NaN fails each
// comparison and also gives 4.
int LatencyBand(float latency) {
    if (latency <= 150.0f) return 0;
    if (latency <= 250.0f) return 1;
    if (latency <= 350.0f) return 2;
    if (latency <= 500.0f) return 3;
    return 4;
}

OnlineGamePlayer* ActiveGame::AddPlayer(uint32_t playerId) {
    if (playerCount_ >= kMaxPlayers) return nullptr;
    OnlineGamePlayer& p = players_[playerCount_++];
    // Clears what a removed player may have left in the slot.
    p = OnlineGamePlayer{};
    p.playerId = playerId;
    return &p;
}

// Moves the kept players down in order: with ids 5, 6, 7, removing 6 puts 7 in the second slot.
// Pointers from AddPlayer or FindPlayerByPlayerId may then show another player.
void ActiveGame::RemovePlayer(uint32_t playerId) {
    int kept = 0;
    for (int i = 0; i < playerCount_; ++i)
        if (players_[i].playerId != playerId) players_[kept++] = players_[i];
    playerCount_ = kept;
}

OnlineGamePlayer* ActiveGame::FindPlayerByPlayerId(uint32_t playerId) {
    for (int i = 0; i < playerCount_; ++i)
        if (players_[i].playerId == playerId) return &players_[i];
    return nullptr;
}

void ActiveGame::ApplyGameInitInfo(uint32_t localOpponentKey) {
    setupStep_ = kApplyingSetUp;
    localOpponentKey_ = localOpponentKey;
    OnlinePeerRaceService::Get().RegisterLocalPlayer(localOpponentKey);
    // There may be no local player in the list; the key is kept in localOpponentKey_ either way.
    if (OnlineGamePlayer* local = GetLocalGamePlayer()) local->opponentKey = localOpponentKey;
    setupStep_ = kSetUpApplied;
}

ActiveGame* GetActiveGame() {
    return gActiveGame;
}

void SetActiveGame(ActiveGame* game) {
    gActiveGame = game;
    // The online clock follows the host of a game; without one it is not
    // synchronised.
    if (game == nullptr) ClearOnlineClockSync();
}
