#pragma once
// Screens of packages that come up over a race without a flow of their own:
// a spectator overlay, which owns a leader board for the first local
// player, and the three tutorial screens. Each keeps a pointer to its one
// live instance. Game thread only.
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/screens/race/FERegisteredScreen.h"

class LeaderBoard;

class FESpectatorOverlay final : public MenuScreen, public FERegisteredScreen<FESpectatorOverlay> {
public:
    static constexpr const char* kPackage = "SpectatorOverlay.fng";
    explicit FESpectatorOverlay(const ScreenConstructorData& data);
    ~FESpectatorOverlay() override;
    LeaderBoard* Board() const { return mBoard; }

private:
    LeaderBoard* mBoard = nullptr;
};

class FETutorialIntro final : public MenuScreen, public FERegisteredScreen<FETutorialIntro> {
public:
    static constexpr const char* kPackage = "Tutorial_Intro.fng";
    explicit FETutorialIntro(const ScreenConstructorData& data) : MenuScreen(data) { Register(this); }
};

class FETutorialTry final : public MenuScreen, public FERegisteredScreen<FETutorialTry> {
public:
    static constexpr const char* kPackage = "Tutorial_Try.fng";
    explicit FETutorialTry(const ScreenConstructorData& data) : MenuScreen(data) { Register(this); }
};

class FETutorialPost final : public MenuScreen, public FERegisteredScreen<FETutorialPost> {
public:
    static constexpr const char* kPackage = "TutorialEndstate.fng";
    explicit FETutorialPost(const ScreenConstructorData& data) : MenuScreen(data) { Register(this); }
};

// The four screens' factories.
void RegisterRaceOverlays();
