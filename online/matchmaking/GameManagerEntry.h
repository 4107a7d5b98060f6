#pragma once
// The registration entry named "GameManager". With each connection it makes
// the play-now service, the play-now manager (a framework component the
// login waits for) and the game manager, in that order, and puts them into
// the hub; when the connection goes it destroys the game manager first. The
// play-now manager's start-up reply starts the game manager; the game
// manager's queued joins look their games up through the play-now manager's
// game browser. While the game manager exists the user manager asks it
// which users play in the current game (their J flag then reads false).
#include "online/service/ServiceRegistrar.h"

namespace Zorv {

class GameManager;
class ServiceHubImpl;

// Null when memory is short.
ServiceRegistrationEntry* CreateGameManagerEntry();

// Starts a game manager with the game-manager parameters, at the address of
// the hub's lobby server and as the hub's logged-in user.
void StartHubGameManager(GameManager& games, ServiceHubImpl& hub);

} // namespace Zorv
