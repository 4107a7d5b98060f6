// A game on real links: a joiner whose host goes silent, and the link made
// by the listening port destroyed with the game.
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/matchmaking/gamemanager/PeerLink.h"

#include "net/socket/Socket.h"
#include "online/service/tests/support/LogCapture.h"
#include "platform/sys/Clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(LiveGame, AHostThatNeverAnswersFailsTheJoin) {
    SocketModuleStart(0);
    {
        svctest::LogCapture log;
        Zorv::GameLinkConfig config;
        config.useTunnel = false;
        config.timeoutMs = 200;
        Zorv::GameListenPort port(config, 500);
        Zorv::GameManagerHostedGame game;
        game.Configure(&port, 0x1a, 0x2b, 5, 500);
        Zorv::PeerAddress host;
        host.address[0] = host.address[1] = 0x7f000001;
        host.port[0] = host.port[1] = 9;
        game.JoinHost(host, "ticket");
        ASSERT_NE(game.HostLink(), nullptr);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (game.EndRecord().reason == 0 && std::chrono::steady_clock::now() < deadline) {
            game.Update(NetTimeMs());
            platform::sys::RealClock::Instance().Sleep(2);
        }
        EXPECT_EQ(game.EndRecord().reason, 4);
        EXPECT_EQ(game.EndRecord().code, -604);
        game.Update(NetTimeMs()); // the closed link goes
    }
    SocketModuleStop(0);
}

} // namespace
