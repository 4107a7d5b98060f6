#include "online/play/ActiveGame.h"

#include "online/play/OnlineRaceFlow.h"

namespace {
ActiveGame* gActiveGame = nullptr;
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
