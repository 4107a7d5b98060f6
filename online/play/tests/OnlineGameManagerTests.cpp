#include "online/play/OnlineGameManager.h"

#include "game/main/Frame.h"
#include "game/main/GameMain.h"
#include "online/matchmaking/gamemanager/GameManager.h"
#include "online/matchmaking/playnow/GameBrowser.h"
#include "online/matchmaking/playnow/PlayNowManager.h"
#include "online/play/ConnectionSys.h"
#include "online/play/OnlineHubMaps.h"
#include "online/play/OnlineStartup.h"
#include "online/service/ServiceHub.h"
#include "online/service/TitleParameters.h"
#include "online/service/framework/Framework.h"

#include <gtest/gtest.h>

namespace {

class OnlineGameManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousInit = SetInitHook(InitStep::Online, nullptr);
        previousFrame = SetFrameHook(FrameStep::Online, nullptr);
        InstallOnline();
    }
    void TearDown() override {
        ShutdownOnline();
        SetInitHook(InitStep::Online, previousInit);
        SetFrameHook(FrameStep::Online, previousFrame);
    }
    InitHook previousInit = nullptr;
    FrameHook previousFrame = nullptr;
};

// The start-up registers the game manager's entry: each connection makes the
// game manager and the play-now manager (the login waits for the latter),
// the logged-in game finder searches through the play-now manager's game
// browser, and the connection's end takes them away before the logout's
// objects go.
TEST_F(OnlineGameManagerTest, EachConnectionMakesTheManagersAndTheFinderUsesItsBrowser) {
    InitOnline();
    ASSERT_NE(nullptr, GetConnectionSys());
    EXPECT_EQ(nullptr, OnlineGameManager()) << "nothing before a connection";
    EXPECT_EQ(nullptr, OnlineGameBrowser());

    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    Zorv::ServiceRegistrar& registrar = Zorv::TitleParameters::Get()->Registrar();
    for (int round = 0; round < 2; ++round) {
        registrar.StartConnectTime(hub);
        Zorv::GameManager* games = OnlineGameManager();
        ASSERT_NE(nullptr, games);
        EXPECT_EQ(hub->GetGameManager(), games);
        Zorv::PlayNowManager* playNow = hub->GetPlayNowManager();
        ASSERT_NE(nullptr, playNow);
        EXPECT_EQ(&playNow->Browser(), OnlineGameBrowser());
        // Not ready until its start-up is done.
        EXPECT_NE(3, playNow->LoginStatus());

        OnOnlineLoggedIn();
        ASSERT_NE(nullptr, GetOnlineGameFinder());
        registrar.StopConnectTime(hub);
        EXPECT_EQ(nullptr, OnlineGameManager());
        EXPECT_EQ(nullptr, OnlineGameBrowser());
        OnOnlineLoggedOut(); // the finder lets go of no freed browser
        EXPECT_EQ(nullptr, GetOnlineGameFinder());
    }
}

} // namespace
