/*
 * Builds the overlay screens by package name and gives the spectator overlay its leader board.
 * RegisterRaceOverlays ties each package to an instance of Make, through which the screen is then
 * constructed.
 */
#include "frontend/screens/race/FERaceOverlays.h"

#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/hud/HudRaceInfo.h"

#include "game/sim/Player.h"

namespace {

template <class Screen> MenuScreen* Make(const ScreenConstructorData& data) {
    return new Screen(data);
}

} // namespace

FESpectatorOverlay::FESpectatorOverlay(const ScreenConstructorData& data) : MenuScreen(data) {
    mBoard = new ("FNG_LeaderBoard") LeaderBoard(mPackageName, 0);
    // Without a local player the board still exists, so the toggles below and the destructor need
    // no test; it is just not filled.
    if (IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL)) {
        mBoard->Reset(player, 0);
        mBoard->Update(player);
    }
    // Flipped twice: the flag ends as it was and every object takes it.
    mBoard->ToggleShown();
    mBoard->ToggleShown();
    Register(this);
}

FESpectatorOverlay::~FESpectatorOverlay() {
    delete mBoard;
}

void RegisterRaceOverlays() {
    RegisterScreenFactory(FESpectatorOverlay::kPackage, &Make<FESpectatorOverlay>);
    RegisterScreenFactory(FETutorialIntro::kPackage, &Make<FETutorialIntro>);
    RegisterScreenFactory(FETutorialTry::kPackage, &Make<FETutorialTry>);
    RegisterScreenFactory(FETutorialPost::kPackage, &Make<FETutorialPost>);
}
