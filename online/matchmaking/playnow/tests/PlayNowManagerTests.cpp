// The play-now manager's connect steps and readiness rule on a manual clock.
#include "online/matchmaking/playnow/PlayNowManager.h"
#include "online/matchmaking/playnow/PlayNowNetworkFacts.h"

#include "net/socket/Socket.h"
#include "net/socket/tests/support/IgdTestDevice.h"
#include "online/service/Packet.h"
#include "online/service/tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zorv {
namespace {

// One object plays the manager's whole surroundings, including the sides its pinger and game
// browser talk to. Calls of interest go into a single list, so their order across those parts can
// be checked. Nothing answers by itself; the tests pass replies to the manager.
struct Port final : PlayNowManagerPort {
    bool PingSitesOff() override { return pingOff; }
    bool UpnpOff() override { return upnpOff; }
    int32_t GamePort() override { return 6001; }
    int32_t Platform() override { return platform; }
    const char* ClientText() override { return "pc"; }
    void SendHello(const char* client, const char* version) override {
        calls.push_back(std::string("Hello ") + client + " " + version);
    }
    void SetActivityTimeoutMs(uint32_t ms) override { calls.push_back("activity " + std::to_string(ms)); }
    void SendStartupRequest() override { calls.push_back("start-up"); }
    void StartGameManager() override { calls.push_back("game manager"); }
    int32_t SendStart(const PlayNowStartSource& source, const TransactionCallback&,
                      const TransactionCallback&, const TransactionCallback&) override {
        // The properties are written into a real packet to see whether ping results are among
        // them; only that, the firewall type and the group count are recorded.
        Packet packet;
        source.WriteProps(packet, "p.");
        calls.push_back("Start firewall " + std::to_string(source.FirewallType()) + " group " +
                        std::to_string(source.GroupCount()) + " ping " +
                        (packet.FindValue("p.{ping}") != nullptr ? "yes" : "no"));
        return 3;
    }
    void SendCancel(const PlayNowSessionId&, const TransactionCallback&) override {}
    int32_t QueryGame(int32_t, int32_t, const TransactionCallback&) override { return 1; }
    std::vector<PlayNowPlayer> CurrentGameOthers() override { return {{5, false}}; }
    bool HostsCurrentGame() override { return false; }
    void SendProxyCreate(const HostSettings&, const AttributeMap&, int64_t) override {}
    const char* LocalUserName() override { return "Racer"; }
    uint32_t Now() override { return now; }
    // Pinger and browser sides.
    void RequestPingSites(GameBrowserPinger&) override { calls.push_back("GetPingSites"); }
    void LookUp(const char*, int32_t) override {}
    int32_t SendPing(uint32_t) override { return -1; }
    int32_t SendPingText(const char*) override { return -1; }
    bool NextAnswer(uint16_t&, int16_t&) override { return false; }
    void SetGamePing(int32_t, int32_t, int32_t) override {}
    uint32_t Send(Packet&) override { return 1; }
    void SendUnanswered(Packet&) override {}
    void Cancel(uint32_t) override {}
    void ForcedOff(int32_t, const char*) override {}
    int64_t LocalUserId() override { return 0; }
    // The lobby connect's side.
    const char* LobbyUserText() override { return userText; }
    bool HasCurrentUser() override { return hasUser; }
    bool StartLobbyLink() override {
        calls.push_back("lobby link");
        return linkStarts;
    }
    void RegisterLinkLocalUser(const char* text) override {
        calls.push_back(std::string("local user ") + text);
    }
    int32_t FrameworkState() override { return frameworkState; }
    const char* userText = "";
    bool hasUser = false, linkStarts = true;
    int32_t frameworkState = 0;

    // With both switched off, readiness depends on the hello and start-up replies alone. Tests
    // that need ping sites or the router check switch them on before building the manager.
    bool pingOff = true, upnpOff = true;
    int32_t platform = 0;
    uint32_t now = 1000;
    std::vector<std::string> calls;
};

// Builds a server reply. An activity of 0 leaves the timeout field out altogether.
Packet Answer(int32_t error, int32_t activity = 0) {
    Packet p;
    if (activity != 0) p.SetNumber("activityTimeoutSecs", activity);
    p.error = error;
    return p;
}

// Walks the login in order: hello, its reply, the start-up request, its reply, and then the game
// manager. A successful hello is not enough; the status stays at connecting until the start-up
// reply is in.
TEST(PlayNowManager, ReadyOnceTheStartUpRequestSucceeded) {
    svctest::LogCapture log;
    Port port;
    PlayNowManager manager(port);
    EXPECT_EQ(manager.LoginStatus(), PlayNowManager::kIdle);
    manager.LoginPhaseBegins();
    manager.Poll(1000);
    EXPECT_EQ(manager.LoginStatus(), PlayNowManager::kConnecting);
    // The reply gives the timeout in seconds and the port takes milliseconds, so 90 is recorded as
    // 90000.
    manager.OnHelloReply(Answer(0, 90));
    manager.Poll(1010);
    EXPECT_EQ(manager.LoginStatus(), PlayNowManager::kConnecting);
    manager.OnStartupReply(Answer(0));
    manager.Poll(1020);
    EXPECT_EQ(manager.LoginStatus(), PlayNowManager::kReady);
    EXPECT_EQ(port.calls, (std::vector<std::string>{"Hello pc 3.5.5.0.12", "activity 90000", "start-up",
                                                    "game manager"}));
    manager.StartPlayNow(PlayNowOptions(PlayNowSessionType::FindServer, "1", 1));
    // Ping sites are off in this run, so the start request carries no ping properties.
    EXPECT_EQ(port.calls.back(), "Start firewall 0 group 1 ping no");
}

// The first failure decides the reported error, whether it comes from the pinger or from a reply.
// Later errors must not replace it, or the cause would be lost.
TEST(PlayNowManager, FailuresKeepTheFirstErrorAndThePingersOwn) {
    svctest::LogCapture log;
    Port port;
    port.pingOff = false;
    port.platform = 2;
    PlayNowManager manager(port);
    manager.Connect();
    // The ping sites are requested before the hello goes out. On platform 2 the hello names "QZ"
    // instead of the port's client text.
    EXPECT_EQ(port.calls, (std::vector<std::string>{"GetPingSites", "Hello QZ 3.5.5.0.12"}));
    Packet sites;
    sites.SetNumber("minPingSitesToPing", 1);
    // "[]" holds the length of the list, whose entries are then numbered from 0. One site is
    // needed and the only one cannot be pinged, so the minimum is out of reach.
    sites.SetNumber("pingSite.[]", 1);
    sites.SetString("pingSite.0.name", "east");
    sites.SetString("pingSite.0.addr", "x");
    sites.SetNumber("pingSite.0.type", 7); // cannot be pinged: too many failed
    manager.Pinger()->OnPingSites(sites);
    // The pinger's failure reaches the login status through Poll. The error reply further down
    // fails the second manager without one.
    manager.Poll(1100);
    EXPECT_EQ(manager.LoginStatus(), PlayNowManager::kFailed);
    EXPECT_EQ(manager.LoginErrorCode(), PlayNowManager::kPingSitesFailed);
    manager.OnHelloReply(Answer(-102));
    EXPECT_EQ(manager.LoginErrorCode(), PlayNowManager::kPingSitesFailed);

    Port other;
    PlayNowManager second(other);
    second.Connect();
    second.OnHelloReply(Answer(-102));
    second.OnStartupReply(Answer(-7)); // a later error is not recorded
    EXPECT_EQ(second.LoginStatus(), PlayNowManager::kFailed);
    EXPECT_EQ(second.LoginErrorCode(), -102);
}

// The lobby connect of a connection without a login: the framework's user
// text decides, a link that cannot start fails it, and the framework reads
// the lobby state and error through the component's second phase.
TEST(PlayNowManager, LobbyConnect) {
    // Each row gives what the framework reports, then the expected state, error and calls. The
    // calls show how far the connect got: the first two rows stop before the link, the fourth at
    // it.
    struct Case {
        const char* text;
        bool hasUser, linkStarts;
        int32_t frameworkState;
        int32_t state, error;
        std::vector<std::string> calls;
    } cases[] = {
        {nullptr, true, true, 0, PlayNowManager::kFailed, -211, {}},
        {"", false, true, 0, PlayNowManager::kFailed, -211, {}},
        {"", true, true, 0, PlayNowManager::kReady, 0, {"lobby link", "game manager"}},
        {"racer", false, false, 0, PlayNowManager::kFailed, -211, {"lobby link"}},
        {"racer",
         false,
         true,
         0,
         PlayNowManager::kReady,
         0,
         {"lobby link", "local user racer", "game manager"}},
        {"racer", true, true, 5, PlayNowManager::kReady, 0, {"lobby link"}},
    };
    for (const Case& c : cases) {
        Port port;
        port.userText = c.text, port.hasUser = c.hasUser, port.linkStarts = c.linkStarts;
        port.frameworkState = c.frameworkState;
        PlayNowManager manager(port);
        // The lobby connect is driven through the base class, as the framework would do it.
        ManagedComponent& component = manager;
        EXPECT_EQ(component.LocalConnectStatus(), 0); // done until a lobby connect
        component.LocalConnectBegins();
        // The outcome is there as soon as the connect has begun; no Poll is needed.
        EXPECT_EQ(component.LocalConnectStatus(), c.state) << (c.text != nullptr ? c.text : "no text");
        EXPECT_EQ(component.LocalConnectErrorCode(), c.error);
        EXPECT_EQ(port.calls, c.calls);
    }
}

// Passed to the socket code as an untyped pointer, so the order and sizes of the fields have to
// match what its "xmap" control reads.
struct AddressMapEntry {
    uint32_t match, mask, replacement;
    uint16_t portCondition, replacementPort;
};

// A router that never answers must hold up the login only for a limited time and must not fail it.
// Multicast discovery is redirected to a local test device, so no real router is involved.
TEST(PlayNowManager, ASilentRouterDelaysReadinessToItsDeadline) {
    svctest::LogCapture log;
    SocketModuleStart(0);
    SocketControl(nullptr, NetCode("ladr"), int32_t(0x7F000001), nullptr, nullptr);
    {
        igdtest::IgdTestDevice silent; // never serviced: no answer
        ASSERT_TRUE(silent.Ready());
        const AddressMapEntry map[] = {{0xEFFFFFFA, 0xFFFFFFFF, 0x7F000001, 1900, silent.SsdpPort()}};
        ASSERT_EQ(0, SocketControl(nullptr, NetCode("xmap"), 1, const_cast<AddressMapEntry*>(map), nullptr));
        Port port;
        port.upnpOff = false;
        PlayNowManager manager(port);
        manager.Connect();
        manager.OnHelloReply(Answer(0));
        manager.OnStartupReply(Answer(0));
        // Both replies are in, so just the router check holds readiness back. The clock read 1000
        // at Connect and the check ends at 5000, 4000 ms later; at 4999 the manager must still be
        // connecting.
        manager.Poll(4999);
        EXPECT_EQ(manager.LoginStatus(), PlayNowManager::kConnecting);
        manager.Poll(5000); // the detector gives up
        manager.Poll(5001);
        EXPECT_EQ(manager.LoginStatus(), PlayNowManager::kReady);
        // Giving up leaves the firewall type at 0 and the login succeeds all the same.
        EXPECT_EQ(manager.FirewallType(), 0);
        EXPECT_TRUE(log.Contains("UpnpFirewallDetector: Trying to open port 6001...\n"));
        // The telemetry manager's network query reads the same test: a port
        // the router never opened is an unknown network, as is no manager.
        PlayNowNetworkFacts facts;
        EXPECT_EQ(facts.NatType(&manager), 0);
        EXPECT_EQ(facts.NatType(nullptr), 0);
    }
    // Comes after the inner block, so the manager and the test device are gone before the socket
    // module stops.
    SocketModuleStop(0);
}

} // namespace
} // namespace Zorv
