#include "online/play/ActiveGame.h"

namespace {
ActiveGame* gActiveGame = nullptr;
}

ActiveGame* GetActiveGame() {
    return gActiveGame;
}

void SetActiveGame(ActiveGame* game) {
    gActiveGame = game;
}
