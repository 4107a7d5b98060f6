#pragma once
// The service layer's game manager as an object of the online start-up: made
// once the layer runs, put into the hub, fed the lobby server's notices and
// run by the hub's idle pass.
#include "online/play/OnlineStartup.h"

namespace Zorv {
class GameManager;
}

// The one object the start-up's table holds for the game manager.
OnlineObject& GameManagerOnlineObject();
// The manager while it exists.
Zorv::GameManager* OnlineGameManager();
