#pragma once
// The online race the player is in, as far as the connection controller
// asks: whether its peer game is live.
namespace Zorv {
class GameManager;
}

class ActiveGame {
public:
    // True while the peer game of this race runs.
    bool IsPeerGameLive() const { return peerGameLive_; }
    void SetPeerGameLive(bool live) { peerGameLive_ = live; }

private:
    bool peerGameLive_ = false;
};

// The current online race, or null.
ActiveGame* GetActiveGame();
void SetActiveGame(ActiveGame* game);
