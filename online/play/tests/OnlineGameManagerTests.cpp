#include "online/play/OnlineGameManager.h"

#include "game/main/Frame.h"
#include "game/main/GameMain.h"
#include "online/matchmaking/gamemanager/GameManager.h"
#include "online/matchmaking/gamemanager/LobbyMessages.h"
#include "online/play/ConnectionSys.h"
#include "online/play/OnlineStartup.h"
#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"
#include "online/service/TransactionManager.h"
#include "online/service/tests/support/PacketText.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// A notice as the lobby server pushes it.
void Push(Zorv::TransactionManager* lobby, const char* kind, int32_t lid, int32_t gid) {
    Zorv::Packet notice;
    notice.SetNumber("LID", lid);
    notice.SetNumber("GID", gid);
    svctest::Deliver(lobby, Zorv::LobbyKind(kind), 0, svctest::BodyText(notice));
}

class OnlineGameManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The program's install puts the manager into the start-up's table.
        previousInit = SetInitHook(InitStep::Online, nullptr);
        previousFrame = SetFrameHook(FrameStep::Online, nullptr);
        InstallOnline();
    }
    void TearDown() override {
        ShutdownOnline();
        RegisterOnlineObject(OnlineObjectSlot::GameManager, nullptr);
        SetInitHook(InitStep::Online, previousInit);
        SetFrameHook(FrameStep::Online, previousFrame);
    }
    InitHook previousInit = nullptr;
    FrameHook previousFrame = nullptr;
};

TEST_F(OnlineGameManagerTest, StartUpMakesItOnceAndTheLobbyNoticesReachIt) {
    OnlineObject* slot = RegisterOnlineObject(OnlineObjectSlot::GameManager, nullptr);
    EXPECT_EQ(&GameManagerOnlineObject(), slot);
    RegisterOnlineObject(OnlineObjectSlot::GameManager, slot);
    EXPECT_EQ(nullptr, OnlineGameManager());

    InitOnline();
    ASSERT_NE(nullptr, GetConnectionSys());
    Zorv::GameManager* manager = OnlineGameManager();
    ASSERT_NE(nullptr, manager);
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    EXPECT_EQ(manager, hub->GetGameManager());
    EXPECT_NE(nullptr, hub->GetLanLobbyMaker()) << "the hub's LAN mode answers from the manager's games";
    // Neither a second start-up nor a login makes another.
    InitOnline();
    OnOnlineLoggedIn();
    OnOnlineLoggedOut();
    EXPECT_EQ(manager, OnlineGameManager());

    // The lobby connection exists only while logged in; the manager takes
    // its notices from the next idle on.
    ASSERT_TRUE(hub->CreateLobbyConnection());
    UpdateOnline();
    Zorv::TransactionManager* lobby = hub->Manager(Zorv::HubConnection::Lobby);
    Zorv::GameManagerHostedGame* game = manager->JoinGame(7, 9, 1);
    ASSERT_NE(nullptr, game);

    Push(lobby, "GREM", 7, 10); // another game
    EXPECT_EQ(0, game->EndRecord().reason);
    Push(lobby, "GREM", 7, 9);
    EXPECT_EQ(1, game->EndRecord().reason);
    UpdateOnline(); // the manager's idle removes the ended game
    EXPECT_EQ(0, manager->GameCount());

    // Gone again, the manager leaves the hub and the lobby's handler table:
    // every entry is free for others, and a notice reaches nobody.
    GameManagerOnlineObject().Destroy();
    EXPECT_EQ(nullptr, OnlineGameManager());
    EXPECT_EQ(nullptr, hub->GetGameManager());
    EXPECT_EQ(nullptr, hub->GetLanLobbyMaker());
    Push(lobby, "GREM", 7, 9);
    static char names[Zorv::TransactionManager::kHandlerCount][16];
    for (int32_t i = 0; i < Zorv::TransactionManager::kHandlerCount; ++i) {
        std::snprintf(names[i], sizeof(names[i]), "p%d", int(i));
        EXPECT_NE(nullptr, lobby->RegisterHandlerFunction(
                               {"test", names[i], 0}, [](Zorv::Packet&, void*) {}, nullptr))
            << i;
    }
    UpdateOnline(); // no longer in the idle list
}

TEST_F(OnlineGameManagerTest, ShutdownReleasesIt) {
    InitOnline();
    ASSERT_NE(nullptr, OnlineGameManager());
    OnlineGameManager()->JoinGame(7, 9, 1);
    ShutdownOnline();
    EXPECT_EQ(nullptr, OnlineGameManager());
    // A start-up after it makes a fresh one.
    InitOnline();
    EXPECT_NE(nullptr, OnlineGameManager());
}

} // namespace

#include "online/service/TitleParameters.h"
#include "online/service/Transport.h"
#include "online/service/tests/support/ServiceTestServer.h"

namespace {

// The manager starts (its listening port open) once the lobby connection is
// up, and not before.
TEST_F(OnlineGameManagerTest, StartsWithTheLobbyConnection) {
    svctest::FramedServer lobby(svctest::TidMode::BodyTid);
    ASSERT_TRUE(lobby.Start());
    InitOnline();
    Zorv::GameManager* manager = OnlineGameManager();
    ASSERT_NE(nullptr, manager);
    Zorv::TitleParameters::Get()->Server().SetLobbyHostOverride("127.0.0.1", lobby.Port());
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    ASSERT_TRUE(hub->CreateServiceConnection());
    UpdateOnline();
    EXPECT_FALSE(manager->Initialized());
    hub->OpenLobby();
    EXPECT_TRUE(svctest::PumpUntil([&] {
        UpdateOnline();
        return manager->Initialized();
    }));
    EXPECT_NE(0, manager->GetListenPort());
}

} // namespace
