#pragma once
// The service layer's game manager and the play-now manager's game browser
// as online play reaches them: both live in the hub from the start of each
// connection to its end (the "GameManager" registration entry makes them).

namespace Zorv {
class GameBrowser;
class GameManager;
} // namespace Zorv

// The manager while it exists.
Zorv::GameManager* OnlineGameManager();
// The game browser of the hub's play-now manager, while it exists.
Zorv::GameBrowser* OnlineGameBrowser();
