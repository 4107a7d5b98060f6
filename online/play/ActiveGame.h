#pragma once
// The online race the player is in: whether its peer game is live, its
// players as the peer messages name them, the set-up steps the host's first
// messages drive, the game kind and the local player's opponent key.
#include <cstdint>

namespace Zorv {
class GameManager;
}

// What the player list shows of a player's voice.
enum OnlineVoiceState : int { kVoiceNone = 0, kVoiceOn = 1, kVoiceSpeaking = 2, kVoiceMuted = 3 };
// The list's state of the game manager's voice status of a player (0
// talking, 1 voice on, 3 blocked, anything else no voice).
int OnlineVoiceStateOf(int32_t voiceStatus);
// The list's names of the voice states ("NoVOIP", "VOIP", "Speaking",
// "MUTED"); "NoVOIP" outside them.
const char* OnlineVoiceStateName(int state);

// One player of the peer game.
struct OnlineGamePlayer {
    static constexpr uint32_t kNoOpponent = 0xFFFFFFFFu;
    static constexpr int kClubTagSize = 4; // three characters and the terminator
    uint32_t playerId = 0;                 // the game manager's id of the player
    bool active = false;                   // from the player's activity messages
    int latencyBand = 0;
    float latency = 0.0f;
    // Empty until a club notice with a tag names the player.
    char clubTag[kClubTagSize] = {};
    int voiceState = kVoiceNone;
    uint32_t opponentKey = kNoOpponent;

    // Keeps at most three characters of the tag.
    void SetClubTag(const char* tag);
};

// Latency bands: up to 150 gives 0, 250 gives 1, 350 gives 2, 500 gives 3,
// above 500 gives 4.
int LatencyBand(float latency);

class ActiveGame {
public:
    // Set-up steps: created, applying the game set-up, set-up applied,
    // applying hub data, ready.
    enum Step : int { kCreated = 1, kApplyingSetUp = 2, kSetUpApplied = 4, kApplyingHubData = 5, kReady = 6 };
    static constexpr int kMaxPlayers = 16;

    // True while the peer game of this race runs.
    bool IsPeerGameLive() const { return peerGameLive_; }
    void SetPeerGameLive(bool live) { peerGameLive_ = live; }

    int GetSetupStep() const { return setupStep_; }
    void SetSetupStep(int step) { setupStep_ = step; }
    // The game kind of the request (0 or 1) the hub data carried.
    uint8_t GetGameKind() const { return gameKind_; }
    void SetGameKind(uint8_t kind) { gameKind_ = kind; }
    uint32_t GetLocalOpponentKey() const { return localOpponentKey_; }
    // The game manager's id of this machine's player.
    uint32_t GetLocalPlayerId() const { return localPlayerId_; }
    void SetLocalPlayerId(uint32_t id) { localPlayerId_ = id; }

    // Players in join order; a new one (null when the table is full).
    OnlineGamePlayer* AddPlayer(uint32_t playerId);
    void RemovePlayer(uint32_t playerId);
    OnlineGamePlayer* FindPlayerByPlayerId(uint32_t playerId);
    OnlineGamePlayer* GetLocalGamePlayer() { return FindPlayerByPlayerId(localPlayerId_); }
    int GetPlayerCount() const { return playerCount_; }
    OnlineGamePlayer* GetPlayer(int index) {
        return index >= 0 && index < playerCount_ ? &players_[index] : nullptr;
    }

    // The host's game set-up: step 2, the local opponent registered under
    // the key (and recorded in the local player), step 4.
    void ApplyGameInitInfo(uint32_t localOpponentKey);

private:
    bool peerGameLive_ = false;
    int setupStep_ = kCreated;
    uint8_t gameKind_ = 0;
    uint32_t localOpponentKey_ = OnlineGamePlayer::kNoOpponent;
    uint32_t localPlayerId_ = 0;
    int playerCount_ = 0;
    OnlineGamePlayer players_[kMaxPlayers];
};

// The current online race, or null.
ActiveGame* GetActiveGame();
void SetActiveGame(ActiveGame* game);
