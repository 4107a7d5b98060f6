#pragma once
// The registration entry named "GameManager". With each connection it makes
// the play-now service, the play-now manager (a framework component the
// login waits for) and the game manager, in that order, and puts them into
// the hub; when the connection goes it destroys the game manager first. The
// play-now manager's start-up reply starts the game manager; the game
// manager's queued joins look their games up through the play-now manager's
// game browser.
#include "online/service/ServiceRegistrar.h"

namespace Zorv {

// Null when memory is short.
ServiceRegistrationEntry* CreateGameManagerEntry();

} // namespace Zorv
