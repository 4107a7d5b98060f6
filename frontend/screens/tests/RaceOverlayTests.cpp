// The race overlays: each package gets its screen, the screen is reachable
// while it lives, and a spectator overlay owns a leader board whose shown
// flag its set-up leaves as it was.
#include "frontend/screens/race/FERaceOverlays.h"

#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/hud/HudRaceInfo.h"

#include "core/Hash.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

template <class Screen> void ExpectLiveWhileItExists() {
    const ScreenFactoryRow* row = FindScreenFactoryRow(FEHashUpper(Screen::kPackage));
    ASSERT_NE(row, nullptr) << Screen::kPackage;
    ASSERT_NE(row->factory, nullptr) << Screen::kPackage;
    {
        std::unique_ptr<MenuScreen> screen(row->factory({Screen::kPackage, nullptr, 0}));
        ASSERT_NE(dynamic_cast<Screen*>(screen.get()), nullptr) << Screen::kPackage;
        EXPECT_EQ(Screen::Get(), screen.get());
    }
    EXPECT_EQ(Screen::Get(), nullptr) << Screen::kPackage;
}

TEST(RaceOverlays, EachPackageHasItsScreenWhileItIsUp) {
    RegisterRaceOverlays();
    ExpectLiveWhileItExists<FESpectatorOverlay>();
    ExpectLiveWhileItExists<FETutorialIntro>();
    ExpectLiveWhileItExists<FETutorialTry>();
    ExpectLiveWhileItExists<FETutorialPost>();
}

TEST(RaceOverlays, TheSpectatorOverlaysBoardKeepsItsShownFlag) {
    const LeaderBoard probe(FESpectatorOverlay::kPackage, 0);
    FESpectatorOverlay overlay({FESpectatorOverlay::kPackage, nullptr, 0});
    ASSERT_NE(overlay.Board(), nullptr);
    EXPECT_EQ(overlay.Board()->IsShown(), probe.IsShown());
    EXPECT_EQ(overlay.Board()->GetPackageName(), std::string(FESpectatorOverlay::kPackage));
}

} // namespace
