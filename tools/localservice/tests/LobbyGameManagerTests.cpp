// The local service's lobby with the game's own game manager as the host, over
// a real lobby connection: the created game is listed, a second player's
// enter request reaches the host and the host's answer reaches the player,
// and a reset of the dedicated game is held and applied by the host.
#include "online/matchmaking/gamemanager/GameManager.h"
#include "online/matchmaking/gamemanager/LobbyClient.h"

#include "net/socket/Socket.h"
#include "online/service/LobbyService.h"
#include "online/service/ServiceHub.h"
#include "online/service/TitleParameters.h"
#include "online/service/TransactionManager.h"
#include "online/service/tests/support/LogCapture.h"
#include "online/service/tests/support/ServiceTestServer.h"
#include "tools/localservice/LocalService.h"
#include "tools/localservice/tests/LobbyLine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using localservice::Body;
using localservice::Frame;

// Runs the service and the game's own game manager in one thread, so neither makes progress unless
// the test calls Pump. Each turn of Pump polls the service, idles the manager and then tries the
// test's condition. The manager reports to Events, which turns each callback into a line of text
// for those conditions to look up. The second player is a plain LobbyLine socket, so its frames
// too are answered only while Pump runs.
struct Events final : Zorv::GameManagerListener {
    void OnGameCreated(Zorv::GameManagerHostedGame* game, int32_t code) override {
        // Success reads "created game 0"; a null game gives "none", so a failed creation cannot
        // match it.
        log.push_back(std::string("created ") + (game ? "game " : "none ") + std::to_string(code));
    }
    void OnGameReset(const Zorv::AttributeMap* attributes, const int64_t* ids, int32_t count, const char*,
                     int32_t maxGameSize) override {
        // Size first, then each reserved id, then the hub if there is one: size 4, one id and
        // hub_key 7 give "reset 4 5000000002 hub 7".
        std::string text = "reset " + std::to_string(maxGameSize);
        for (int32_t i = 0; i < count; ++i)
            text += " " + std::to_string(ids[i]);
        char hub[16];
        if (attributes != nullptr && attributes->GetText("hub_key", hub, sizeof hub))
            text += std::string(" hub ") + hub;
        log.push_back(text);
    }
    // Compares whole lines. The log is not cleared, so an event that came before the call counts
    // too.
    bool Has(const std::string& event) const {
        for (const std::string& e : log)
            if (e == event) return true;
        return false;
    }
    std::vector<std::string> log;
};

class LobbyWithGameManager : public ::testing::Test {
protected:
    // The order matters: the service must be up before its port goes into the override, and the
    // lobby connected before anything is sent on it.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(service.Start(localservice::Options(), &error)) << error;
        Zorv::TitleParameters* t = Zorv::TitleParameters::Init("TARMAC-PC", "1.0", "tarmac", 18580, 1);
        t->Server().SetLobbyHostOverride("127.0.0.1", service.LobbyPort());
        ASSERT_EQ(0, Zorv::Init(t));
        hub = Zorv::GetServiceHub();
        ASSERT_TRUE(hub->CreateServiceConnection());
        hub->OpenLobby();
        ASSERT_TRUE(Pump([&] {
            Zorv::TransactionManager* m = hub->Manager(Zorv::HubConnection::Lobby);
            return m != nullptr && m->Status()->Get() == Zorv::kStatusConnected;
        }));
        // The host says who it is, as a login's lobby connection does.
        service.Lobby().RememberKey("hostkey", 5000000001ull, "Host");
        // The key has to be remembered before this request is served; the lobby refuses a key it
        // does not know, and the flag below would then stay false.
        Zorv::Packet identify;
        Zorv::TollbrayService::USER(identify, "", "", "tarmac", "hostkey", "Host");
        bool identified = false;
        // The callback captures nothing, so it finds the flag through the pointer passed beside
        // it.
        ASSERT_EQ(0, hub->Manager(Zorv::HubConnection::Lobby)
                         ->Send(identify,
                                Zorv::TransactionCallback::FromFunction([](Zorv::Packet& answer, void* done) {
                                    *static_cast<bool*>(done) = answer.error == 0;
                                }),
                                &identified, 10000));
        ASSERT_TRUE(Pump([&] { return identified; }));
        // Built only now, once the lobby knows the host; until then Pump skips the idle call.
        manager = std::make_unique<Zorv::GameManager>(&events);
        client = std::make_unique<Zorv::LobbyClient>(*manager);
        manager->SetLobbyChannel(client.get());
        client->Attach(hub->Manager(Zorv::HubConnection::Lobby));
    }
    // Also runs when SetUp stopped half-way, hence the check on client. The client goes before the
    // manager it refers to, and both before the hub is shut down.
    void TearDown() override {
        if (client) client->Detach();
        client.reset();
        manager.reset();
        Zorv::Shutdown();
    }
    bool Pump(const std::function<bool()>& done) {
        return svctest::PumpUntil([&] {
            service.Poll(0);
            if (manager) manager->Idle(NetTimeMs());
            return done();
        });
    }

    svctest::LogCapture log;
    localservice::LocalService service;
    Zorv::ServiceHubImpl* hub = nullptr;
    // Declared before manager, which holds its address, so that it is destroyed after it.
    Events events;
    std::unique_ptr<Zorv::GameManager> manager;
    std::unique_ptr<Zorv::LobbyClient> client;
};

TEST_F(LobbyWithGameManager, AHostedDedicatedGameIsListedEnteredAndReset) {
    Zorv::AttributeMap64 attributes(4);
    attributes.SetText("matchmaking_state", "0");
    Zorv::HostSettings settings;
    std::strcpy(settings.properties.name, "race host");
    settings.properties.participantCapacity = 8;
    settings.lobbyId = localservice::kLocalLobbyId;
    settings.hostType = true;
    settings.attributes = &attributes;
    std::strcpy(settings.version, "test_protocol");
    Zorv::RosterElement self;
    self.playerId = 1;
    self.userId = 5000000001;
    Zorv::GameManagerHostedGame* game = manager->HostGame(settings, self);
    // The game's id is read only after this event.
    ASSERT_TRUE(Pump([&] { return events.Has("created game 0"); })) << log.Text();
    const int32_t gid = int32_t(game->GetGameId());
    EXPECT_EQ(uint32_t(localservice::kLocalLobbyId), game->GetLobbyId());
    // The rule names the attribute with a "U-" prefix that the host's own map does not have.
    EXPECT_EQ(std::vector<int32_t>{gid}, service.Lobby().Matching({{"U-matchmaking_state", {"0"}}}));

    // A reset for a pool: the host holds the reservation and takes the
    // size and the attributes; the game is then in matchmaking.
    EXPECT_EQ(gid,
              service.Lobby().Reset({{"hub_key", "7"}, {"matchmaking_state", "1"}}, 4, {5000000002}, ""));
    ASSERT_TRUE(Pump([&] { return events.Has("reset 4 5000000002 hub 7"); })) << log.Text();
    // The host's event does not show that the service has heard of the hold, so this is waited for
    // separately.
    ASSERT_TRUE(Pump([&] { return !service.Lobby().Matching({{"U-matchmaking_state", {"1"}}}).empty(); }));
    EXPECT_EQ(0, service.Lobby().Reset({}, 4, {5000000003}, "")) << "no other idle dedicated game";

    // The second player lists the game and asks to enter; the host answers.
    localservicetest::LobbyLine other(service.LobbyPort());
    // The kernel completes the connect on the listening socket, so no Pump is needed before this
    // check.
    ASSERT_TRUE(other.Connected());
    service.Lobby().RememberKey("racerkey", 5000000002ull, "Racer");
    // The list request follows without waiting for this one's answer; it relies on the service
    // taking the frames in order, since a connection that is not identified is refused.
    other.Send("USER", Body().Set("TID", 9).Set("LKEY", "racerkey"));
    other.Send(
        "GLST",
        Body().Set("TID", 1).Set("LID", 1).Set("TYPE", "G").Set("FILTER-ATTR-U-matchmaking_state", "1"));
    ASSERT_TRUE(Pump([&] { return other.Find("GDAT") != nullptr; }));
    const Body listed = Body::Parse(other.Find("GDAT")->body);
    EXPECT_EQ(gid, listed.GetNumber("GID", 0));
    EXPECT_EQ("race host", listed.Get("NAME"));
    // The size from the reset, not the capacity of 8 the game was created with.
    EXPECT_EQ(4, listed.GetNumber("MP", 0));
    EXPECT_EQ("test_protocol", listed.Get("B-version"));
    other.Send("EGAM",
               Body().Set("TID", 2).Set("PORT", 3659).Set("PTYPE", "P").Set("LID", 1).Set("GID", gid));
    // The answer needs both sides: the service passes the request to the host, and the host's
    // reply comes back through the service.
    ASSERT_TRUE(Pump([&] { return other.Find("EGEG") != nullptr; })) << log.Text();
    // Points into the line's own list of frames; another Find could add to that list and move it,
    // so none is made while answer is in use.
    const Frame* answer = other.Find("EGEG");
    EXPECT_EQ(0u, answer->code) << localservice::KindText(answer->code) << " " << answer->body;
    EXPECT_EQ(gid, Body::Parse(answer->body).GetNumber("GID", 0));
    EXPECT_EQ("127.0.0.1", Body::Parse(answer->body).Get("I"));
    // The host knows the entrant by the account its lobby connection named.
    const Zorv::GameManagerPlayer* entrant =
        game->FindPlayer(int32_t(Body::Parse(answer->body).GetNumber("PID", 0)));
    ASSERT_NE(nullptr, entrant);
    EXPECT_EQ(5000000002, int64_t(entrant->userId));
    EXPECT_STREQ("Racer", entrant->userName);
}

} // namespace
