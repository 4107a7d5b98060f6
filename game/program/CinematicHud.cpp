#include "game/program/CinematicHud.h"

#include "core/UCOM.h"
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

} // namespace

void InstallCinematicHud() {
    ERefreshHud::SetAction(&RefreshHuds);
}
