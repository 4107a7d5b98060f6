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

// This joiner is player 5, user 500, in game 0x1a/0x2b, and it runs on real sockets and the real
// clock. The 200 ms link timeout has to pass by itself, so the test polls the game until an end
// reason appears.
TEST(LiveGame, AHostThatNeverAnswersFailsTheJoin) {
    // The inner braces matter: the game and the port are destroyed at the closing brace, before
    // the socket module is stopped.
    SocketModuleStart(0);
    {
        svctest::LogCapture log;
        Zorv::GameLinkConfig config;
        config.useTunnel = false;
        config.timeoutMs = 200;
        Zorv::GameListenPort port(config, 500);
        // Declared after the port, so it is destroyed before it. The game's host link was made by
        // that port, which must therefore outlive the game.
        Zorv::GameManagerHostedGame game;
        game.Configure(&port, 0x1a, 0x2b, 5, 500);
        Zorv::PeerAddress host;
        host.address[0] = host.address[1] = 0x7f000001;
        // The test opens nothing on this loopback port, so the join can only run into the timeout.
        host.port[0] = host.port[1] = 9;
        game.JoinHost(host, "ticket");
        ASSERT_NE(game.HostLink(), nullptr);
        // Five seconds is far beyond the 200 ms timeout. If no end reason ever comes, the loop
        // still stops and the expectations fail instead of the test hanging.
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

#include "online/matchmaking/gamemanager/GameManager.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The lobby server's side of "ECHO": a plain UDP socket that answers each
// request with the address it came from, as the server sees it.
TEST(LiveGame, TheExternalAddressIsLearntThroughTheListeningSocket) {
    // As above, the braces end the manager's life before the socket module stops.
    SocketModuleStart(0);
    {
        svctest::LogCapture log;
        const int server = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at = {};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(0, bind(server, reinterpret_cast<sockaddr*>(&at), sizeof(at)));
        socklen_t atLength = sizeof(at);
        // The bind asked for port 0, which lets the system pick a free one. The address has to be
        // read back to learn which port the manager must be given.
        getsockname(server, reinterpret_cast<sockaddr*>(&at), &atLength);
        // Server and manager share one thread. The 2 ms receive timeout brings recvfrom back when
        // nothing has arrived, so that Idle keeps running and can send the request.
        timeval wait = {0, 2000};
        setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));

        Zorv::GameManager manager;
        manager.SetLobbyAddress(0x7f000001, ntohs(at.sin_port));
        Zorv::GameLinkConfig config;
        config.useTunnel = true;
        manager.Init(config, 0, 500);
        ASSERT_NE(0, manager.GetListenPort());
        // Until the answer the listening port stands for the external one.
        EXPECT_EQ(manager.GetExternalPort(), manager.GetListenPort());
        std::string request;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (manager.GetExternalAddress() == 0 && std::chrono::steady_clock::now() < deadline) {
            manager.Idle(NetTimeMs());
            uint8_t buffer[1500];
            sockaddr_in from = {};
            socklen_t fromLength = sizeof(from);
            const ssize_t n =
                recvfrom(server, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            // A frame is a 12-byte header, the body and a closing zero, so 13 bytes or fewer hold
            // no body. The signed compare also catches the -1 of a receive timeout.
            if (n <= 13) continue;
            // Header and closing zero are cut off: the expected 21-character request comes as 34
            // bytes, and 34 - 13 = 21.
            request.assign(reinterpret_cast<const char*>(buffer + 12), size_t(n - 13));
            // The answer names the request's id and the sender's port.
            const std::string body =
                "TID=1\nIP=10.1.2.3\nPORT=" + std::to_string(ntohs(from.sin_port)) + "\n";
            // The reply header is the kind, four zero bytes and the total length, high byte first.
            // With a five-digit port the body has 29 characters, so the total is 12 + 29 + 1 = 42,
            // sent as 00 00 00 2a.
            std::string frame = "ECHO";
            frame.append(4, '\0');
            const uint32_t total = uint32_t(12 + body.size() + 1);
            for (int shift = 24; shift >= 0; shift -= 8)
                frame.push_back(char(total >> shift));
            frame += body;
            frame.push_back('\0');
            sendto(server, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        }
        // The server echoed the source port it saw. It equals the listening port only if the
        // request left through the listening socket.
        EXPECT_EQ(manager.GetExternalPort(), manager.GetListenPort());
        EXPECT_EQ(manager.GetExternalAddress(), 0x0a010203u);
        EXPECT_EQ(request, "TID=1\nTYPE=1\nUID=500\n");
        EXPECT_FALSE(manager.Discovery().Running());
        manager.Shutdown();
        close(server);
    }
    SocketModuleStop(0);
}

} // namespace
