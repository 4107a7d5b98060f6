#include "game/program/CinematicHud.h"

#include "anim/cinematics/CinematicEffects.h"
#include "core/UCOM.h"
#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/hud/HudInterfaces.h"
#include "game/events/Events.h"
#include "game/sim/Player.h"

namespace {

// Every local player's HUD resets its widgets, which posts MNotifyHudLoaded
// on "Gameplay"; a HUD whose widgets are not made yet says nothing (it posts
// the same message once its bundle has loaded).
void RefreshHuds(ERefreshHud&) {
    for (IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL); player != nullptr;
         player = IPlayer::Next(player, PLAYER_LOCAL)) {
        UCOM::Object* owner = player->GetHudOwner();
        IHud* hud = owner != nullptr ? owner->QueryInterface<IHud>() : nullptr;
        if (hud != nullptr && hud->AreWidgetsCreated()) hud->ResetWidgets(player);
    }
}

// The cinematic camera's effects with the front end's overlay packages: an
// overlay is pushed with the controller mask 0x67 once the loading screen is
// told to go (kind 10), and unloaded once loaded. Without a front end no
// package is pushed.
class CinematicEffectsWithOverlays final : public NIS::GameCinematicEffects {
public:
    void PushOverlay(const char* name) override {
        cFEng* fe = cFEng::Get();
        if (fe != nullptr && fe->GetEngine() != nullptr)
            fe->GetEngine()->QueuePushPackage(name, kOverlayMask);
    }
    bool IsOverlayLoaded(const char* name) override {
        cFEng* fe = cFEng::Get();
        return fe == nullptr || fe->IsPackageLoaded(name);
    }
    void PopOverlay(const char* name) override {
        if (cFEng* fe = cFEng::Get()) fe->UnloadPackage(name);
    }
    void PostLoadingScreenOff() override { ELoadingScreenOff::Post(10); }

private:
    static constexpr uint32_t kOverlayMask = 0x67;
};

} // namespace

void InstallCinematicOverlays() {
    static CinematicEffectsWithOverlays effects;
    CinematicEffectsService::Install(&effects);
}

void InstallCinematicHud() {
    ERefreshHud::SetAction(&RefreshHuds);
}
