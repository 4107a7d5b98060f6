#pragma once
// The one place the end of an online game turns into its consequences: the
// matchmaking hears that the game is lost and, unless the player chose to
// leave, the game switches to its disconnected mode. Other parts end a game
// through it too (the time limit, the game's loss, leaving when the game
// window is deactivated).
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/play/OnlineActiveGame.h"

namespace render {
class OnlineLink;
} // namespace render

class OnlineMonitor final : public Zorv::GameManagerListener, public OnlineGameEndListener {
public:
    // The game-ended notice; other parts call it with -1.
    void OnRemovedFromGame(int32_t reason) override;
    void OnGameEnded(int result) override { OnRemovedFromGame(result); }
};

// The matchmaking's current state hears that the game was lost; installed
// by the matchmaking while it exists.
void SetOnlineMatchmakingGameLost(void (*gameLost)());
// The front end hears that the joined game is gone (after the matchmaking);
// installed by the front end's online flow.
void SetOnlineGameLostReport(void (*report)());

// The application's activation changed: switching away while the player
// is online and the game manager has a game leaves that game at once.
void LeaveOnlineGameOnDeactivate(bool active);

// The online layer as the renderer's window hears of it: the activation
// changes go to LeaveOnlineGameOnDeactivate; no advertising runs (the null
// advertising object). A deactivation heard on the window's thread is
// applied on the game thread by ApplyOnlineDeactivation (the online frame
// step's first call). InstallOnlineRenderLink installs the link as the
// renderer's.
render::OnlineLink& OnlineRenderLink();
void ApplyOnlineDeactivation();
void InstallOnlineRenderLink();
// What deactivation reads: whether the player is online, and the game
// manager's current game and its leaving (the game manager's own, unless
// replaced).
struct OnlineDeactivationHooks {
    bool (*isOnline)();
    bool (*hasGame)();
    void (*leaveGame)();
};
void SetOnlineDeactivationHooks(const OnlineDeactivationHooks* hooks);

OnlineMonitor* GetOnlineMonitor();
void SetOnlineMonitor(OnlineMonitor* monitor);
