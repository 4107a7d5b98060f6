// The Start request a set of options makes: the records in order and their count.
#include "online/matchmaking/playnow/PlayNowStart.h"

#include "online/service/Packet.h"
#include "online/service/tests/support/LogCapture.h"
#include "online/service/tests/support/PacketText.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Zorv {
namespace {

// The null argument is enough here: Start fills the packet without a connection, and the tests
// read nothing but that packet.
struct Service : PlayNowService {
    Service() : PlayNowService(nullptr) {}
};

// The packet belongs to the caller, so a test can still look up single values and the error after
// the text has been returned.
std::string StartBody(const PlayNowStartRecords& records, Packet& packet) {
    Service service;
    DomainPartition partition = {};
    std::strcpy(partition.domain, "race");
    service.Start(packet, records, partition, {}, {});
    return svctest::BodyText(packet);
}

TEST(PlayNowStartRecords, ResetServerBodyInOrder) {
    PlayNowOptions options(PlayNowSessionType::ResetServer, "2.1", 1);
    options.SetPoolMaxPlayers(4);
    options.AddPlayerCountThreshold(0, 4);
    options.AddPlayerCountThreshold(20, 2);
    const char* const tracks[] = {"city", "coast"};
    // track is added first but mode comes first in the expected text, so the records do not follow
    // the order of these calls. The last argument decides the filterToGame record: "B-track" comes
    // out as U-B-track, while the empty text of mode gives no such record.
    options.AddFilter("track", tracks, 2, "B-track")->AddValue("coast");
    options.AddFilter("mode", tracks, 2, "")->AddValue("city");
    const char* const labels[] = {"go", "slow"};
    PlayNowStringPreference* pace =
        options.AddStringPreference("pace", 3, labels, 2, nullptr, 0, "pace", 1, 1);
    // The one call fills both cells off the diagonal: go against slow and slow against go both
    // read 0.125. The diagonal is not set here and reads 1, which makes the table 1;0.125|0.125;1.
    pace->SetFitValue("go", "slow", 0.125f, true);
    pace->AddValue("go");
    pace->AddValue("slow");
    pace->AddFitThreshold(0, 2);
    PlayNowIntegerPreference* rank = options.AddIntegerPreference("rank", 4, 10, "", 0);
    rank->SetValue(7);
    const PlayNowPlayer friendOne{91, false};
    // The friend's own value goes out under the friend's index, players.1 with 12, beside the 7 of
    // players.0.
    rank->SetValueForPlayer(&friendOne, 12);

    PlayNowStartRecords records(options, 1, {friendOne}, {{"east", 40}, {"west", -3}});
    Packet packet;
    const std::string body = StartBody(records, packet);
    EXPECT_EQ(packet.error, 0);
    // Cutting at this key compares the whole rest of the body, so an extra, missing or moved
    // record after it fails the test. If the key is absent, find returns npos and substr throws
    // std::out_of_range, which also ends in a failure.
    const std::string props = body.substr(body.find("players.0.props.{hostSetupTimeout}"));
    EXPECT_EQ(props, "players.0.props.{hostSetupTimeout}=60\n"
                     "players.0.props.{ping}=east:40|west:-3\n"
                     "players.0.props.{filter-version}=2.1\n"
                     "players.0.props.{filterToGame-version}=version\n"
                     "players.0.props.{filter-mode}=city\n"
                     "players.0.props.{filter-track}=coast\n"
                     "players.0.props.{filterToGame-track}=U-B-track\n"
                     "players.0.props.{pref-pace}=go|slow\n"
                     "players.0.props.{prefVotingMethod-pace}=lottery\n"
                     "players.0.props.{fitValues-pace}=\"go,slow\"\n"
                     "players.0.props.{fitTable-pace}=1;0.125|0.125;1\n"
                     "players.0.props.{fitWeight-pace}=3\n"
                     "players.0.props.{fitThresholds-pace}=0:2\n"
                     "players.0.props.{prefToGame-pace}=U-pace\n"
                     "players.0.props.{prefToGameOps-pace}=matchunusedserver\n"
                     "players.0.props.{pref-rank}=7\n"
                     "players.0.props.{aggrPref-rank}=1\n"
                     "players.1.props.{pref-rank}=12\n"
                     "players.0.props.{fitScale-rank}=10\n"
                     "players.0.props.{fitWeight-rank}=4\n"
                     "players.0.props.{fitThresholds-rank}=0:0\n"
                     "players.0.props.{}=24\n" // 7 + ping 1 + filters 5 + 7 + 4
                     "players.1.ownerId=91\n"
                     "players.1.ownerType=1\n");
    EXPECT_NE(body.find("players.0.props.{poolTargetPlayers}=0:4|20:2\n"), std::string::npos);
    EXPECT_NE(body.find("players.0.props.{firewallType}=none\n"), std::string::npos);
    EXPECT_NE(body.find("players.[]=2\n"), std::string::npos);
}

TEST(PlayNowStartRecords, CountsPerSessionAndVersion) {
    struct Case {
        const char* what;
        int32_t session;
        uint32_t version;
        int32_t count;
    } cases[] = {
        // 6 (+1 version 0, +2 list servers) + 2 + 2 filters + 5 + 1 preference.
        {"find server, version 0", PlayNowSessionType::FindServer, 0, 7 + 4 + 6},
        {"list servers, version 1", PlayNowSessionType::ListServers, 1, 8 + 4 + 7},
    };
    for (const Case& c : cases) {
        // A fresh capture in each round keeps the message logged by the first case from satisfying
        // the check in the second.
        svctest::LogCapture log;
        PlayNowOptions options(c.session, "1", c.version);
        const char* const values[] = {"a", "b"};
        options.AddFilter("f", values, 2, "");
        options.AddFilter("g", values, 2, "");
        // No AddValue follows, so the preference has choices but no value: the message is logged,
        // yet the request is still made.
        options.AddStringPreference("s", 1, values, 2, nullptr, 0, "B-s", 0, 0);
        PlayNowStartRecords records(options, 0, {}, {});
        Packet packet;
        const std::string body = StartBody(records, packet);
        EXPECT_EQ(packet.GetNumber("players.0.props.{}", 0), c.count) << c.what << "\n" << body;
        EXPECT_EQ(packet.FindValue("players.0.props.{ping}"), nullptr) << c.what;
        EXPECT_TRUE(log.Contains("A String Preference must have at least 1 value!")) << c.what;
    }
}

TEST(PlayNowStartRecords, FitValuesAndLongPingLists) {
    // 0.1f is not exactly 0.1, so the text has to be the short form and not all digits of the
    // stored value; negative zero loses its sign.
    const std::pair<float, const char*> fits[] = {{1.0f, "1"},   {0.5f, "0.5"}, {0.125f, "0.125"},
                                                  {0.1f, "0.1"}, {-1.0f, "-1"}, {-0.0f, "0"}};
    for (const auto& [value, text] : fits)
        EXPECT_EQ(PlayNowStartRecords::FitText(value), text);

    PlayNowOptions options(PlayNowSessionType::FindServer, "1", 1);
    std::vector<PlayNowPingResult> pings;
    // Unshortened, the list would have 10 entries of 9 characters, 90 of 10 and 20 of 11, plus 119
    // bars: 1,329 characters, well over the 1,023 allowed below.
    for (int i = 0; i < 120; ++i)
        pings.push_back({"site" + std::to_string(i), 100});
    PlayNowStartRecords records(options, 0, {}, pings);
    Packet packet;
    StartBody(records, packet);
    char ping[2048] = {};
    ASSERT_TRUE(packet.GetString("players.0.props.{ping}", ping, sizeof(ping)));
    EXPECT_LT(std::strlen(ping), 1024u);
    // The first two entries with their bars are exactly 20 characters; the list is shortened at
    // its end, not its start.
    EXPECT_EQ(std::strncmp(ping, "site0:100|site1:100|", 20), 0);
}

} // namespace
} // namespace Zorv
