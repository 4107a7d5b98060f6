// The lobby server's messages about a game: requests as sent, notices as
// applied, and the "ECHO" discovery on a manual clock.
#include "online/matchmaking/gamemanager/LobbyMessages.h"
#include "online/service/tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Zorv::GameLobbyLink;
using Zorv::GameManagerHostedGame;
using Zorv::Packet;

// Unpacks a kind into its four letters, high byte first: 0x4543484f becomes "ECHO".
std::string KindOf(uint32_t kind) {
    return {char(kind >> 24), char(kind >> 16), char(kind >> 8), char(kind)};
}

// Takes the place of the lobby connection and never answers, so a test feeds replies and notices
// to the link by hand. Send hands out ids from 1 upwards, while SendOneWay gives none. Both record
// the request in the same lists, which keeps the order across the two.
struct RecordingChannel final : Zorv::LobbyChannel {
    uint32_t Send(Packet& request) override {
        Record(request);
        return ++tid;
    }
    void SendOneWay(Packet& request) override { Record(request); }
    void Record(const Packet& p) {
        char body[1024] = {};
        p.CopyBody(body, sizeof(body));
        sent.push_back(KindOf(p.kind) + " " + body);
        // The START value is added to the kind so that the opening and the closing UBRA of a batch
        // can be told apart as "UBRA1" and "UBRA0". Kinds without that key stay bare.
        kinds.push_back(KindOf(p.kind) +
                        (p.FindValue("START") ? p.FindValue("START")[0] == '1' ? "1" : "0" : ""));
    }
    uint32_t tid = 0;
    std::vector<std::string> sent;
    std::vector<std::string> kinds;
};

// Builds a packet as the lobby would send it. The default ids 7 and 9 are those of the fixture's
// link; a test passes others to address a different game.
Packet Notice(const char* kind, std::initializer_list<std::pair<const char*, const char*>> keys,
              int32_t lid = 7, int32_t gid = 9) {
    Packet p;
    p.kind = Zorv::LobbyKind(kind);
    p.SetNumber("LID", lid);
    p.SetNumber("GID", gid);
    for (const auto& [k, v] : keys)
        p.SetString(k, v);
    return p;
}

// Joins a game and its lobby link without any network. The link is handed to the game in the
// constructor body, when both members already exist.
class Lobby : public ::testing::Test {
protected:
    Lobby() : link(channel, 7, 9) { game.SetLobby(&link); }
    // Makes the fixture's game a hosted one with player 1 as its host. The state is set directly
    // and nothing goes over the channel, so a test can count sent messages from zero.
    void Host() {
        game.Configure(nullptr, 7, 9, 1, 100);
        Zorv::GameProperties properties;
        std::strcpy(properties.name, "race");
        properties.participantCapacity = 4;
        Zorv::RosterElement self;
        self.playerId = 1;
        self.userId = 100;
        game.HostGame(properties, self);
        game.SetGameState(5);
    }

    svctest::LogCapture log;
    RecordingChannel channel;
    GameManagerHostedGame game;
    GameLobbyLink link;
};

// Letters map to fixed numbers, and digits stand for themselves. Only "w" is tried with both
// flags: it gives 3 when entering and 0 otherwise. An empty text gives 0.
TEST(LobbyReasons, LettersAndNumbers) {
    struct Case {
        const char* text;
        bool enter;
        int32_t number;
    } cases[] = {{"f", false, 0}, {"r", false, 1}, {"c", false, 2},  {"w", true, 3},    {"w", false, 0},
                 {"t", false, 5}, {"q", false, 9}, {"h", false, 10}, {"17", false, 17}, {"", false, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Zorv::LobbyReasonNumber(c.text, c.enter), c.number) << c.text << c.enter;
}

TEST_F(Lobby, EnterReplyQueuesOrFails) {
    // Configured again as player 5, which makes the local side a joiner instead of the host.
    game.Configure(nullptr, 7, 9, 5, 500);
    Packet queued = Notice("EGAM", {{"QPOS", "3"}, {"QLEN", "8"}});
    // The reply carries an error code, yet "queu" is no failure: the game moves to state 3, keeps
    // the queue position and has no end reason.
    queued.error = int32_t(Zorv::LobbyKind("queu"));
    link.OnEnterReply(game, queued);
    EXPECT_EQ(game.GameState(), 3);
    EXPECT_EQ(link.QueuePosition(), 3);
    EXPECT_EQ(game.EndRecord().reason, 0);

    // The host's record without an address fails the join with its reason.
    Packet record = Notice("EGEG", {{"PID", "5"}, {"I", ""}, {"REASON", "t"}});
    record.error = int32_t(Zorv::LobbyKind("jden"));
    // The notice counts as handled because its ids match, even though its effect is to end the
    // join.
    EXPECT_TRUE(link.OnNotice(game, record, 0));
    EXPECT_EQ(game.EndRecord().reason, 4);
    // The 5 is the number that the reason letter "t" translates to.
    EXPECT_EQ(game.EndRecord().extra, 5);
}

// The same KICK ends a game differently depending on its state: in state 5 it gives reason 3
// without a code, in state 4 it is a failed join with reason 4 and code -604.
TEST_F(Lobby, KickOfTheLocalPlayer) {
    struct Case {
        int32_t state;
        int32_t reason;
        int32_t code;
    } cases[] = {{5, 3, 0}, {4, 4, -604}};
    for (const Case& c : cases) {
        // Each case builds its own game and link, so the end record of the first cannot show up in
        // the second.
        GameManagerHostedGame joined;
        GameLobbyLink own(channel, 7, 9);
        joined.Configure(nullptr, 7, 9, 5, 500);
        joined.SetGameState(c.state);
        own.OnNotice(joined, Notice("KICK", {{"PID", "5"}}), 0);
        joined.ProcessIncomingSystemPackets();
        EXPECT_EQ(joined.EndRecord().reason, c.reason);
        EXPECT_EQ(joined.EndRecord().code, c.code);
    }
}

TEST_F(Lobby, JoinRequestIsAnsweredAndTheAnswerConfirmed) {
    Host();
    link.OnNotice(game,
                  Notice("EGRQ", {{"NAME", "rival"},
                                  {"UID", "300"},
                                  {"PID", "3"},
                                  {"TICKET", "tk"},
                                  {"IP", "10.0.0.3"},
                                  {"PORT", "3658"},
                                  {"GROUP.[]", "40"},
                                  {"PTYPE", "P"}}),
                  0);
    ASSERT_EQ(channel.sent.size(), 1u);
    EXPECT_EQ(channel.sent[0], "EGRS LID=7\nGID=9\nALLOWED=1\nPID=3\n");
    EXPECT_EQ(game.FindPlayer(3)->state, 1);
    EXPECT_STREQ(game.FindPlayer(3)->ticket, "tk");
    // The channel's tid is still the id of the latest tracked request, which is what the link
    // needs to match a reply to its request.
    link.OnReply(game, channel.tid, Notice("EGRS", {}));

    // A notice for another game is only logged.
    EXPECT_FALSE(link.OnNotice(game, Notice("KICK", {{"PID", "3"}}, 7, 10), 0));
    EXPECT_TRUE(log.Contains("Game not found in GameManager!"));
    EXPECT_NE(game.FindPlayer(3), nullptr);

    // Both lists of one notice are applied: three users are reserved, 5 is cancelled again, and 2
    // remain.
    link.OnNotice(game, Notice("RSRQ", {{"RESERVE", "4,5,6"}, {"CANCEL", "5"}}), 0);
    EXPECT_EQ(game.LobbyReservationCount(), 2);
    // The list may also be split by semicolons, and an entry that is no number does not stop the
    // rest: 4 and 6 are both released.
    link.OnNotice(game, Notice("RSCL", {{"CANCEL", "4;x;6"}}), 0);
    EXPECT_EQ(game.LobbyReservationCount(), 0);
}

TEST_F(Lobby, UpdateBatchInOrder) {
    Host();
    // A freshly hosted game has no pending changes, and without changes not even the enclosing
    // UBRA pair is sent.
    link.SendUpdates(game);
    EXPECT_TRUE(channel.kinds.empty());
    game.SetName("night race");
    link.SetHmo(1, 4);
    link.SendUpdates(game);
    // The changes go between an opening UBRA with START=1 and a closing one with START=0, the
    // game's before the player's.
    EXPECT_EQ(channel.kinds, (std::vector<std::string>{"UBRA1", "UGAM", "UPLA", "UBRA0"}));
    EXPECT_EQ(channel.sent[1], "UGAM LID=7\nGID=9\nNAME=\"night race\"\nJOIN=O\n");
    EXPECT_EQ(channel.sent[2], "UPLA LID=7\nGID=9\nPID=1\nHMO=4\n");
    channel.kinds.clear();
    // Sending used up the changes, so a second call right after has nothing to send.
    link.SendUpdates(game);
    EXPECT_TRUE(channel.kinds.empty());
}

// Plays both roles that the discovery needs, which is why tests pass it twice. It keeps the TID of
// each datagram, so a resend of the same request can be told from a new one.
struct EchoRecorder final : Zorv::AddressDiscovery::Sender, Zorv::AddressDiscovery::Listener {
    void SendDatagram(Packet& request) override { sends.push_back(request.GetNumber("TID", 0)); }
    void OnExternalAddress(uint32_t address, uint16_t port) override {
        found = address;
        foundPort = port;
    }
    void OnDiscoveryFailed() override { ++failed; }
    std::vector<int32_t> sends;
    uint32_t found = 0;
    uint16_t foundPort = 0;
    int failed = 0;
};

TEST(Echo, FourSendsThenFailureOnTheNinthCheck) {
    EchoRecorder r;
    Zorv::AddressDiscovery discovery(r, r);
    discovery.Start(100, nullptr, nullptr, 1000);
    discovery.Start(100, "again", "s", 1000); // only the first start counts
    discovery.Idle(1000);
    discovery.Idle(1050); // before the gap has passed: not a check
    EXPECT_EQ(r.sends.size(), 1u);
    int checks = 1;
    // The first check was at 1000 and the one at 1050 did not count. Checks two to nine fall on
    // 1100 to 1800, and the ninth reports the failure. The limit of 20 only stops the loop if that
    // never happens.
    for (uint32_t now = 1100; r.failed == 0 && checks < 20; now += 100) {
        discovery.Idle(now);
        ++checks;
    }
    EXPECT_EQ(checks, 9);
    // All four carry id 1: they are repeats of one request, not four requests.
    EXPECT_EQ(r.sends, (std::vector<int32_t>{1, 1, 1, 1}));
    EXPECT_EQ(r.failed, 1);
    EXPECT_FALSE(discovery.Running());

    discovery.Reset();
    discovery.Start(100, nullptr, nullptr, 0);
    // A clock value of 0 is an ordinary time here. This check sends the new run's request, which
    // has id 2 since the reset does not start the ids over.
    discovery.Idle(0);
    // This answer has the id of the run that was given up and lacks a port. It is refused, and the
    // discovery goes on waiting for the real one.
    Packet wrong = Notice("ECHO", {{"TID", "1"}, {"IP", "1.2.3.4"}});
    EXPECT_FALSE(discovery.OnDatagram(wrong));
    Packet answer = Notice("ECHO", {{"TID", "2"}, {"IP", "1.2.3.4"}, {"PORT", "3659"}});
    EXPECT_TRUE(discovery.OnDatagram(answer));
    EXPECT_EQ(r.found, 0x01020304u);
    EXPECT_EQ(r.foundPort, 3659);
}

} // namespace

namespace {

// The host-change requests and the game's own closing: fire and forget.
TEST_F(Lobby, HostChangeRequestsAndClosing) {
    // Hosting sends nothing itself, so the list compared below holds just the five requests made
    // here.
    Host();
    link.ReportSilentHost(-1);
    link.TransferHost(4, true);
    link.ReportNewHost(3658, 6001, 0x0a000002);
    // With an internal address of 0 both INT-PORT and INT-IP are left out, although the internal
    // port was given.
    link.ReportNewHost(3658, 6001, 0);
    // The game ends with reason 1 at once. The channel never answers, so closing cannot depend on
    // a reply.
    link.CloseGame(game);
    EXPECT_EQ(channel.sent, (std::vector<std::string>{
                                "HLST LID=7\nGID=9\nHPID=-1\n",
                                "HXFR LID=7\nGID=9\nPID=4\nHKEEP=1\n",
                                "HTRS LID=7\nGID=9\nPORT=3658\nINT-PORT=6001\nINT-IP=10.0.0.2\n",
                                "HTRS LID=7\nGID=9\nPORT=3658\n",
                                "RGAM LID=7\nGID=9\n",
                            }));
    EXPECT_EQ(game.EndRecord().reason, 1);
}

// Several lobby codes share one result, for example "ngam" and "ntfn". Of the plain numbers only
// -104 is changed, while -102 and -604 pass through, as does the unknown code "zzzz".
TEST(LobbyErrors, TranslationTable) {
    struct Case {
        const char* code;
        int32_t number;
        int32_t result;
    } cases[] = {{"jden", 0, -605},     {"band", 0, -208},     {"auth", 0, -616},
                 {"bsec", 0, -609},     {"long", 0, -608},     {"misc", 0, -601},
                 {"lbfl", 0, -601},     {"ngam", 0, -603},     {"ntfn", 0, -603},
                 {"ingm", 0, -602},     {"told", 0, -602},     {nullptr, -104, -602},
                 {nullptr, -102, -102}, {nullptr, -604, -604}, {"zzzz", 0, int32_t(Zorv::LobbyKind("zzzz"))}};
    for (const Case& c : cases) {
        // A case with letters is packed into an integer the way the lobby sends its codes; a case
        // without them uses its number directly.
        const int32_t code = c.code != nullptr ? int32_t(Zorv::LobbyKind(c.code)) : c.number;
        EXPECT_EQ(Zorv::TranslateLobbyError(code), c.result) << (c.code ? c.code : "number");
    }
}

} // namespace

namespace {

// Keeps results and starts apart, so a test can see that the migration was both accepted and
// begun.
struct MigrationEvents final : Zorv::GameManagerListener {
    void OnHostMigrationResult(int32_t code) override { results.push_back(code); }
    void OnHostMigrationStarted() override { ++started; }
    std::vector<int32_t> results;
    int started = 0;
};

// The host-transfer notices: a joining game fails; a joined game with
// migration is torn down and, on the finish, takes the new game id and
// connects to the new host.
TEST(LobbyTransfer, StartAndFinishNotices) {
    svctest::LogCapture log;
    RecordingChannel channel;
    struct Case {
        int32_t state;
        int32_t endReason;
    } cases[] = {{4, 4}, {5, 0}};
    for (const Case& c : cases) {
        MigrationEvents events;
        GameManagerHostedGame game(&events);
        GameLobbyLink link(channel, 7, 9);
        game.SetLobby(&link);
        game.Configure(nullptr, 7, 9, 5, 500);
        Zorv::GameProperties properties;
        properties.migration = true;
        game.SetProperties(properties);
        game.SetGameState(c.state);
        // The start notice names the coming host but no new game id yet: NGID is 0 here and
        // becomes 12 in the finish notice.
        link.OnNotice(game, Notice("HTSN", {{"HPID", "8"}, {"NGID", "0"}}), 0);
        EXPECT_EQ(game.EndRecord().reason, c.endReason);
        if (c.endReason != 0) {
            EXPECT_EQ(game.EndRecord().code, -605);
            EXPECT_EQ(game.EndRecord().extra, 3);
            // A game still joining has failed at this point, so the finish notice applies only to
            // the joined case.
            continue;
        }
        EXPECT_EQ(game.GameState(), 8);
        EXPECT_EQ(events.results, std::vector<int32_t>{0});
        EXPECT_EQ(events.started, 1);
        link.OnNotice(game, Notice("HTFN", {{"HPID", "8"}, {"NGID", "12"}, {"I", "10.0.0.8"}, {"P", "3658"}}),
                      0);
        EXPECT_EQ(game.GetGameId(), 12u);
        // Game and link each keep the id, and both must move from 9 to 12. If the link kept the
        // old one, it would refuse the notices that follow.
        EXPECT_EQ(link.GameId(), 12);
        EXPECT_EQ(game.HostPlayerId(), 8);
        // The next notice names the new game id.
        EXPECT_TRUE(link.OnNotice(game, Notice("RCLM", {}, 7, 12), 0));
    }
}

} // namespace

namespace {

// A host leaving a game with migration hands it to the lobby's choice and
// leaves normally; without migration leaving is the manager's business.
TEST_F(Lobby, AHostThatLeavesHandsTheGameOver) {
    Host();
    // Without migration the call leaves no trace: no message to the lobby and no end reason.
    game.Leave();
    EXPECT_EQ(game.EndRecord().reason, 0);
    EXPECT_TRUE(channel.sent.empty());

    // The properties are copied, changed and set back, so name and capacity stay as Host set them.
    Zorv::GameProperties properties = game.Properties();
    properties.migration = true;
    game.SetProperties(properties);
    game.Leave();
    ASSERT_FALSE(channel.sent.empty());
    // Player -1 names no successor, which leaves the choice to the lobby. HKEEP=0 tells this
    // request from a handover where the host stays in the game.
    EXPECT_EQ(channel.sent[0], "HXFR LID=7\nGID=9\nPID=-1\nHKEEP=0\n");
    EXPECT_EQ(game.EndRecord().reason, 2);
    EXPECT_EQ(game.GameState(), 7);
    // The local player is off the roster as soon as Leave returns, without any answer from the
    // lobby.
    EXPECT_EQ(game.FindPlayer(1), nullptr);
}

} // namespace
