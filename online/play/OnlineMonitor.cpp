/*
 * Takes the player out of an online game when the window is deactivated, and passes on the loss of
 * a game. The render link only raises a flag; ApplyOnlineDeactivation consumes it, leaves the game
 * through the hooks, and OnRemovedFromGame then informs the matchmaking and the report callback.
 */
#include "online/play/OnlineMonitor.h"

#include "game/flow/GameMode.h"
#include "online/matchmaking/gamemanager/GameManager.h"
#include "online/play/OnlineGameManager.h"
#include "online/play/race/OnlineRaceState.h"
#include "render/device/RenderServices.h"

#include <atomic>

namespace {

// Crosses threads, hence atomic. Several deactivations before the next check count as one.
std::atomic<bool> gDeactivated{false};
OnlineMonitor* gMonitor = nullptr;
void (*gMatchmakingGameLost)() = nullptr;
void (*gGameLostReport)() = nullptr;

bool ManagerHasGame() {
    Zorv::GameManager* games = OnlineGameManager();
    return games != nullptr && games->GetCurrentGame() != nullptr;
}

void LeaveManagerGame() {
    Zorv::GameManager* games = OnlineGameManager();
    if (Zorv::GameManagerHostedGame* game = games != nullptr ? games->GetCurrentGame() : nullptr)
        game->Leave();
}

const OnlineDeactivationHooks kGameManagerHooks{&IsOnlineGameMode, &ManagerHasGame, &LeaveManagerGame};
const OnlineDeactivationHooks* gHooks = &kGameManagerHooks;

} // namespace

void OnlineMonitor::OnRemovedFromGame(int32_t) {
    if (gMatchmakingGameLost != nullptr) gMatchmakingGameLost();
    if (gGameLostReport != nullptr) gGameLostReport();
    // Skipped when the player left on purpose or the mode is already disconnected.
    if (!IsOnlineVoluntaryExit() && !IsDisconnectedGameMode()) SetGameModeFlags(kGameMode_Disconnected);
}

void SetOnlineMatchmakingGameLost(void (*gameLost)()) {
    gMatchmakingGameLost = gameLost;
}

void SetOnlineGameLostReport(void (*report)()) {
    gGameLostReport = report;
}

void LeaveOnlineGameOnDeactivate(bool active) {
    if (active) return;
    // Leaving comes before reporting, and without an online game nothing is reported.
    if (!gHooks->isOnline() || !gHooks->hasGame()) return;
    gHooks->leaveGame();
    if (gMonitor != nullptr)
        gMonitor->OnRemovedFromGame(-1);
    else
        OnlineMonitor().OnRemovedFromGame(-1);
}

render::OnlineLink& OnlineRenderLink() {
    class Link final : public render::OnlineLink {
    public:
        DynamicAds& Ads() override { return ads_; }
        // Heard on the thread that pumps the window's messages (the render
        // thread): the game thread leaves the game at its next online step.
        void ActivationChanged(bool active) override {
            // Reactivation does not clear the flag, so even a brief loss of focus leaves the game.
            if (!active) gDeactivated.store(true, std::memory_order_release);
        }

    private:
        NullObjectAds ads_;
    };
    static Link link;
    return link;
}

void ApplyOnlineDeactivation() {
    if (gDeactivated.exchange(false, std::memory_order_acq_rel)) LeaveOnlineGameOnDeactivate(false);
}

void InstallOnlineRenderLink() {
    render::OnlineLinkService::Install(&OnlineRenderLink());
}

void SetOnlineDeactivationHooks(const OnlineDeactivationHooks* hooks) {
    // Null restores the defaults. Only the pointer is kept, so the hooks must outlive their use.
    gHooks = hooks != nullptr ? hooks : &kGameManagerHooks;
}

OnlineMonitor* GetOnlineMonitor() {
    return gMonitor;
}

void SetOnlineMonitor(OnlineMonitor* monitor) {
    gMonitor = monitor;
}
