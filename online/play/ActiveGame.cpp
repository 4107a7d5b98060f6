#include "online/play/ActiveGame.h"

#include "online/play/OnlineRaceFlow.h"
#include "online/play/race/OnlinePlayHooks.h"

namespace {
ActiveGame* gActiveGame = nullptr;
}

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
    p = OnlineGamePlayer{};
    p.playerId = playerId;
    return &p;
}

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
