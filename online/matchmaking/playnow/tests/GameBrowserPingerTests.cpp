// The pinger on a manual clock with a recording ping module: the site list,
// answers, time-outs, the completion rule and game pings.
#include "online/matchmaking/playnow/GameBrowserPinger.h"

#include "net/socket/Socket.h"
#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"
#include "online/service/Telemetry.h"
#include "online/service/TitleParameters.h"
#include "online/service/tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace Zorv {
namespace {

// The socket library's host-name table as the pinger fills it.
struct NameEntry {
    char name[64];
    char alias[32];
    uint32_t replacement;
    uint16_t value1, value2;
};
using NameTable = NameEntry[32];

void ReadNames(NameTable& table) {
    SocketInfo(nullptr, NetCode("xnam"), 0, table, int32_t(sizeof(table)));
}

struct Port final : PingerPort {
    void RequestPingSites(GameBrowserPinger&) override { ++siteRequests; }
    void LookUp(const char* name, int32_t site) override {
        lookups.push_back({name, site});
        ReadNames(namesDuringLookUp);
    }
    NameTable namesDuringLookUp = {};
    int32_t SendPing(uint32_t address) override {
        sent.push_back(std::to_string(address));
        return refuse ? -1 : ++sequence;
    }
    int32_t SendPingText(const char* address) override {
        sent.push_back(address);
        return refuse ? -1 : ++sequence;
    }
    bool NextAnswer(uint16_t& s, int16_t& delay) override {
        if (answers.empty()) return false;
        s = answers.front().first, delay = answers.front().second;
        answers.pop_front();
        return true;
    }
    void SetGamePing(int32_t lobbyId, int32_t gameId, int32_t ping) override {
        games.push_back(std::to_string(lobbyId) + "/" + std::to_string(gameId) + "=" + std::to_string(ping));
    }
    int siteRequests = 0;
    int32_t sequence = 0;
    bool refuse = false;
    std::vector<std::pair<std::string, int32_t>> lookups;
    std::vector<std::string> sent, games;
    std::deque<std::pair<uint16_t, int16_t>> answers;
};

struct Sites {
    int32_t minimum;
    std::vector<std::tuple<std::string, std::string, int32_t>> entries; // name, address, type
};

Packet SiteList(const Sites& sites) {
    Packet p;
    p.SetNumber("minPingSitesToPing", sites.minimum);
    p.SetNumber("pingSite.[]", int32_t(sites.entries.size()));
    for (size_t i = 0; i < sites.entries.size(); ++i) {
        const std::string at = "pingSite." + std::to_string(i) + ".";
        p.SetString((at + "name").c_str(), std::get<0>(sites.entries[i]).c_str());
        p.SetString((at + "addr").c_str(), std::get<1>(sites.entries[i]).c_str());
        p.SetNumber((at + "type").c_str(), std::get<2>(sites.entries[i]));
    }
    return p;
}

struct PingerTest : ::testing::Test {
    static void Done(void* self, bool enough) { static_cast<PingerTest*>(self)->results.push_back(enough); }
    void StartWith(const Sites& sites) {
        pinger.Start(&PingerTest::Done, this, 1000);
        const Packet list = SiteList(sites);
        pinger.OnPingSites(list);
    }
    svctest::LogCapture log;
    Port port;
    GameBrowserPinger pinger{port};
    std::vector<bool> results;
};

const Sites kThree = {2, {{"east", "7f000001", 1}, {"west", "10.0.0.2", 0}, {"north", "north.example", 2}}};

TEST_F(PingerTest, TwoAnswersOfThreeComplete) {
    StartWith(kThree);
    EXPECT_EQ(port.siteRequests, 1);
    EXPECT_EQ(port.sent, (std::vector<std::string>{"2130706433", "10.0.0.2"}));
    ASSERT_EQ(port.lookups.size(), 1u); // the host name is looked up first
    pinger.OnResolved(port.lookups[0].second, 0x0A000003);
    EXPECT_EQ(port.sent.back(), "167772163");
    port.answers = {{2, 30}, {1, 12}, {77, 5}}; // the last matches no ping
    pinger.Update(1100);
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(pinger.GetSite(0)->GetResult(), 12);
    EXPECT_EQ(pinger.GetSite(2)->GetResult(), PingSite::kWaiting);
    EXPECT_TRUE(log.Contains("ping site [7f000001] sequence [1]\n"));
    EXPECT_TRUE(log.Contains("ping site [east] delay [12]\n"));
    pinger.Update(1200);
    EXPECT_EQ(results.size(), 1u); // called once
}

TEST_F(PingerTest, TwoTimeOutsOfThreeFail) {
    StartWith(kThree);
    pinger.OnResolved(port.lookups[0].second, 0x0A000003);
    port.answers = {{3, 40}};
    pinger.Update(6000); // exactly 5,000 ms: not yet timed out
    EXPECT_TRUE(results.empty());
    pinger.Update(6001);
    EXPECT_EQ(results, std::vector<bool>{false});
    EXPECT_EQ(pinger.GetSite(0)->GetResult(), PingSite::kNoAnswer);
    EXPECT_TRUE(log.Contains("ping site [east] timed out\n"));
    EXPECT_EQ(pinger.PendingCount(), 0);
}

TEST_F(PingerTest, SiteListsAndGames) {
    StartWith({0, {{"averyverylongsitename", "1", 1}, {"odd", "x", 7}}});
    EXPECT_EQ(pinger.GetSite(1)->GetResult(), PingSite::kCannotPing); // at once, nothing sent
    EXPECT_EQ(port.sent.size(), 1u);
    pinger.Update(1001);
    EXPECT_EQ(results, std::vector<bool>{true}); // minimum 0
    port.answers = {{1, 9}};
    pinger.Update(1002);
    EXPECT_TRUE(log.Contains("ping site [averyverylongsitename] delay [9]\n"));

    PingGameAddress own;
    own.localHost = true;
    pinger.PingGame(own, 4, 40);
    PingGameAddress shared;
    shared.kind = 3;
    shared.address = 1; // the address of the first site
    pinger.PingGame(shared, 4, 41);
    PingGameAddress remote;
    remote.kind = 1;
    remote.address = 0x0A000009;
    pinger.PingGame(remote, 4, 42);
    EXPECT_EQ(port.sent.back(), "10.0.0.9");
    const size_t sent = port.sent.size();
    pinger.Update(1003);
    EXPECT_EQ(port.sent.size(), sent); // the own game needs no traffic
    EXPECT_EQ(port.games, (std::vector<std::string>{"4/40=1", "4/41=9"}));
    port.answers = {{uint16_t(port.sequence), -1}};
    pinger.Update(1004);
    EXPECT_EQ(port.games.back(), "4/42=-3");

    // An error answer is an empty list: completion with true.
    GameBrowserPinger second(port);
    second.Start(&PingerTest::Done, this, 0);
    Packet error;
    error.error = -102;
    second.OnPingSites(error);
    EXPECT_EQ(results, (std::vector<bool>{true, true}));
    EXPECT_TRUE(log.Contains("GameBrowserPinger: OnGetPingSites error (-102)\n"));
}

// Each site's answer is logged as a usage event: the name cut to nine
// characters and padded to five, then the delay in five places.
TEST_F(PingerTest, SiteAnswersAreLoggedWithTheirNameCut) {
    struct Recorder final : TelemetryManager {
        void Destroy() override {}
        int32_t LogText(uint32_t category, uint32_t event, const char* text) override {
            if (category == uint32_t(NetCode("HDWR")) && event == uint32_t(NetCode("LATE")))
                logged.push_back(text);
            return 0;
        }
        void SetUserOptIn(bool) override {}
        int32_t GetCountryClass() override { return 0; }
        void LogSystemInfo() override {}
        std::vector<std::string> logged;
    } recorder;
    TitleParameters* t = TitleParameters::Init("TARMAC-PC", "1.0", "tarmac", 18580, 1);
    ASSERT_EQ(0, Init(t));
    GetServiceHub()->SetTelemetryManager(&recorder);
    StartWith({2, {{"averyverylongsitename", "1", 1}, {"ab", "2", 1}}});
    port.answers = {{1, 9}, {2, 1234}};
    pinger.Update(1001);
    EXPECT_EQ(recorder.logged, (std::vector<std::string>{"averyvery:    9", "   ab: 1234"}));
    EXPECT_TRUE(log.Contains("ping site [averyverylongsitename] delay [9]\n"));
    GetServiceHub()->SetTelemetryManager(nullptr);
    Shutdown();
}

TEST_F(PingerTest, RefusedPingsAndAFullTable) {
    port.refuse = true;
    StartWith(kThree);
    EXPECT_EQ(pinger.GetSite(0)->GetResult(), PingSite::kCannotPing);
    EXPECT_EQ(pinger.PendingCount(), 0);
    port.refuse = false;
    PingGameAddress remote;
    remote.text = "10.1.1.1";
    for (int i = 0; i < 200; ++i)
        pinger.PingGame(remote, 1, i);
    EXPECT_EQ(pinger.PendingCount(), GameBrowserPinger::kMaxPending);
}

// Around each host-name lookup the name is entered in the socket library's
// table (its own entry, else the first empty one, with itself as alias) and
// its alias cleared once the lookup runs; a full table is left alone.
TEST_F(PingerTest, LookUpsNameTheirHostInTheSocketTable) {
    SocketModuleStart(0);
    NameTable table = {};
    std::strcpy(table[0].name, "other");
    table[0].replacement = 0x0A000001u;
    std::strcpy(table[1].name, "north.example");
    table[1].value1 = 0;
    table[1].value2 = 7;
    SocketControl(nullptr, NetCode("xnam"), 2, table, nullptr);

    StartWith({1, {{"north", "north.example", 2}, {"south", "south.example", 0}}});
    ASSERT_EQ(port.lookups.size(), 2u);
    // During the second lookup: the first name kept its entry, the second
    // took the first empty one.
    EXPECT_STREQ(port.namesDuringLookUp[2].name, "south.example");
    EXPECT_EQ(std::string(port.namesDuringLookUp[2].alias, 13), "south.example");
    NameTable after;
    ReadNames(after);
    EXPECT_STREQ(after[0].name, "other");
    EXPECT_EQ(after[0].replacement, 0x0A000001u);
    for (int i : {1, 2}) {
        EXPECT_EQ(after[i].alias[0], 0) << i;
        EXPECT_EQ(after[i].value2, 0) << i;
    }
    EXPECT_STREQ(after[1].name, "north.example");
    EXPECT_EQ(after[3].name[0], 0);

    // A 64-character name fills its field and is still found again.
    const std::string longName(64, 'n');
    GameBrowserPinger second(port);
    second.Start(&PingerTest::Done, this, 0);
    second.OnPingSites(SiteList({1, {{"long", longName, 2}}}));
    EXPECT_EQ(std::string(port.namesDuringLookUp[3].name, 64), longName);
    ReadNames(after);
    EXPECT_EQ(after[3].alias[0], 0);

    // Full: nothing entered, the lookup still made.
    NameTable full = {};
    for (int i = 0; i < 32; ++i)
        std::snprintf(full[i].name, sizeof(full[i].name), "host%d", i);
    SocketControl(nullptr, NetCode("xnam"), 32, full, nullptr);
    GameBrowserPinger third(port);
    third.Start(&PingerTest::Done, this, 0);
    third.OnPingSites(SiteList({1, {{"east", "east.example", 2}}}));
    EXPECT_EQ(port.lookups.back().first, "east.example");
    ReadNames(after);
    EXPECT_EQ(0, std::memcmp(after, full, sizeof(full)));
    SocketModuleStop(0);
}

} // namespace
} // namespace Zorv
