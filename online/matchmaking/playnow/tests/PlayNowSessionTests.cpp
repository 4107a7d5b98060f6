// A play-now session against a recording port: the start and its reply, a
// held cancel, every Status result with its notice, the result queries one
// at a time, the create step and the debug updates.
#include "online/matchmaking/playnow/PlayNowSession.h"

#include "net/socket/Socket.h"
#include "online/service/Packet.h"
#include "online/service/tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zorv {
namespace {

// Plays the network side of a session. Each request is noted as text in sent, and the callbacks
// are kept so that a test can answer when it chooses. There is a single reply slot, so Reply
// answers the latest request that took a callback.
struct Port final : PlayNowSessionPort {
    int32_t SendStart(const PlayNowOptions&, const TransactionCallback& r, const TransactionCallback& s,
                      const TransactionCallback& u) override {
        sent.push_back("Start");
        reply = r, status = s, update = u;
        return startResult;
    }
    void SendCancel(const PlayNowSessionId& id, const TransactionCallback& r) override {
        sent.push_back("Cancel " + std::to_string(id.id));
        reply = r;
    }
    void CancelTransaction(int32_t id) override { sent.push_back("cancel query " + std::to_string(id)); }
    int32_t QueryGame(int32_t lobbyId, int32_t gameId, const TransactionCallback& r) override {
        sent.push_back("GDAT " + std::to_string(lobbyId) + "/" + std::to_string(gameId));
        reply = r;
        // The id depends on how many requests were noted, this one included: the first query after
        // sent was cleared gets 101.
        return 100 + int32_t(sent.size());
    }
    bool HostsCurrentGame() override { return hosting; }
    void SendProxyCreate(const HostSettings& record, const AttributeMap&, int64_t host) override {
        sent.push_back("proxy " + std::to_string(host) + " " +
                       std::to_string(record.properties.participantCapacity));
    }
    const char* LocalUserName() override { return "Racer"; }

    void Reply(Packet& packet) { reply.Run(packet, nullptr); }
    void Reply(int32_t error = 0) {
        Packet packet;
        packet.error = error;
        Reply(packet);
    }
    std::vector<std::string> sent;
    TransactionCallback reply, status, update;
    // What SendStart returns. A negative value stands for a start that failed at once, with no
    // reply to follow.
    int32_t startResult = 7;
    bool hosting = false;
};

// Turns each notice into one line with its arguments, so that a test can compare the order, the
// number and the content of notices in one step.
struct Recorder final : PlayNowListener {
    void OnPlayNowStarted(int32_t error) override { Add("started " + std::to_string(error)); }
    void OnPlayNowFinished(int32_t error, int32_t result, const AttributeMap* a) override {
        Add("finished " + std::to_string(error) + " " + std::to_string(result) + Attr(a));
    }
    void OnPlayNowStatus(const AttributeMap* a) override { Add("status" + Attr(a)); }
    void OnPlayNowJoinGame(int32_t lobbyId, int32_t gameId, const AttributeMap* a, float fit) override {
        // std::to_string writes a float with six decimals, so a fit of 0.75 appears as 0.750000 in
        // the expected lines.
        Add("join " + std::to_string(lobbyId) + "/" + std::to_string(gameId) + " " + std::to_string(fit) +
            Attr(a));
    }
    void OnPlayNowListServers(int32_t available, const AttributeMap* a) override {
        Add("list " + std::to_string(available) + Attr(a));
    }
    void OnPlayNowCreateGame(const HostSettings& r, const AttributeMap* a, float fit) override {
        char mode[64] = {};
        r.attributes->GetText("mode", mode, sizeof(mode));
        // Reads the second reserved id without checking the count, so a test that expects this
        // notice has to supply at least two reservations.
        Add(std::string("create ") + r.properties.name + " " +
            std::to_string(r.properties.participantCapacity) + " " + std::to_string(r.reserveTimeout) + " " +
            r.region + " " + r.version + " " + std::to_string(r.reservedCount) + ":" +
            std::to_string(r.reserved[1]) + " mode=" + mode + " " + std::to_string(fit) + Attr(a));
    }
    void OnPlayNowDebugMessage(const char* trace) override { Add(std::string("debug ") + trace); }

    // Keeps two cases apart: " -" means that no map was passed, and " mood=" means a map without
    // that attribute. Packets name it A-mood, while the map is asked for mood.
    static std::string Attr(const AttributeMap* a) {
        if (a == nullptr) return " -";
        char value[64] = {};
        a->GetText("mood", value, sizeof(value));
        return std::string(" mood=") + value;
    }
    void Add(const std::string& text) { calls.push_back(text); }
    std::vector<std::string> calls;
};

// Joins session, port and recorder. The destructor takes the listener off while the recorder still
// exists, since members are destroyed only after its body has run.
struct PlayNowSessionTest : ::testing::Test {
    PlayNowSessionTest() : session(port) { session.AddListener(&recorder); }
    ~PlayNowSessionTest() override { session.RemoveListener(&recorder); }

    // Brings the session to the point where the server has named it 42, then clears both records
    // so that a test sees only what follows. The previous session must be over, because Start does
    // nothing while one is active.
    void Started() {
        session.Start(options);
        Packet reply;
        reply.SetInt64("id.id", 42);
        reply.SetString("id.partition", "/race/pc");
        port.Reply(reply);
        recorder.calls.clear();
        port.sent.clear();
    }
    // Delivers a status packet. The partition is written /RACE/pc while the start reply said
    // /race/pc, so the session must ignore case when it compares them. Pass another id to play a
    // status for a different session.
    void Status(const std::string& state, const std::vector<std::pair<std::string, std::string>>& props,
                int64_t id = 42) {
        Packet packet;
        packet.SetInt64("id.id", id);
        packet.SetString("id.partition", "/RACE/pc");
        packet.SetString("sessionState", state.c_str());
        for (const auto& [key, value] : props)
            packet.SetString(key.c_str(), value.c_str());
        port.status.Run(packet, nullptr);
    }

    svctest::LogCapture log;
    PlayNowOptions options{PlayNowSessionType::FindServer, "1", 1};
    Port port;
    Recorder recorder;
    // Declared last, so that it is built after the port it is given and destroyed before it.
    PlayNowSession session;
};

// A second Start during the first is ignored. A cancel before the reply cannot name a session, so
// it waits and goes out as soon as the reply brings the id.
TEST_F(PlayNowSessionTest, StartOnceAndHoldACancelUntilTheReply) {
    session.Start(options);
    session.Start(options);
    EXPECT_EQ(port.sent, (std::vector<std::string>{"Start"}));
    session.Cancel();
    EXPECT_EQ(port.sent.size(), 1u); // held: no session id yet
    Packet reply;
    reply.SetInt64("id.id", 42);
    port.Reply(reply);
    EXPECT_EQ(port.sent.back(), "Cancel 42");
    EXPECT_EQ(session.PendingCancel(), PlayNowSession::kNoCancel);
    port.Reply(15002); // counts as success
    // The start is still reported as a success although a cancel was waiting. The cancel's reply
    // then ends the session with error 0 and result 0.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"started 0", "finished 0 0 -"}));
    EXPECT_FALSE(session.Active());
}

// A failed start leaves the session inactive, so the next Start is accepted. Two attempts fail
// inside SendStart and the third through its reply, and all three report the same code.
TEST_F(PlayNowSessionTest, StartFailures) {
    port.startResult = -100; // the request did not fit
    session.Start(options);
    EXPECT_FALSE(session.Active());
    session.Start(options);
    port.startResult = 7;
    session.Start(options);
    port.Reply(int32_t(NetCode("auth")));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"started -602", "started -602", "started -602"}));
    EXPECT_FALSE(session.Active());
}

// Plays one status for each case against a fresh session and checks the single notice it causes.
// In a finished notice the second number is the result: 1 for no match, 2 for no server and 3 for
// a server error.
TEST_F(PlayNowSessionTest, StatusResults) {
    struct Case {
        const char* what;
        std::string state;
        std::vector<std::pair<std::string, std::string>> props;
        std::string notice;
        // States or results that are not known leave the session running and cause a plain status
        // notice.
        bool active;
    } cases[] = {
        {"no match",
         "COMPLETE",
         {{"props.{resultType}", "NOMATCH"}, {"props.{A-mood}", "calm"}},
         "finished 0 1 mood=calm",
         false},
        {"no server", "COMPLETE", {{"props.{resultType}", "NOSERVER"}}, "finished 0 2 mood=", false},
        {"server error", "ERROR", {{"props.{reasonString}", "bad options"}}, "finished 0 3 -", false},
        {"a new session", "NEW", {{"props.{A-mood}", "keen"}}, "status mood=keen", true},
        {"an unknown state", "PAUSED", {}, "status mood=", true},
        {"an unknown result", "COMPLETE", {{"props.{resultType}", "ODD"}}, "status mood=", true},
        {"active with a result", "ACTIVE", {{"props.{resultType}", "JOIN"}}, "status mood=", true},
        {"an empty list",
         "COMPLETE",
         {{"props.{resultType}", "LIST"}, {"props.{games}.[]", "0"}, {"props.{availableServerCount}", "3"}},
         "list 3 -",
         false},
        {"a negative game count",
         "COMPLETE",
         {{"props.{resultType}", "JOIN"}, {"props.{games}.[]", "-4"}},
         "finished 0 2 -",
         false},
    };
    for (const Case& c : cases) {
        Started();
        Status(c.state, c.props);
        // Compares the whole list, so an extra notice fails as well. It has to come before Cancel,
        // which adds a notice of its own.
        EXPECT_EQ(recorder.calls, std::vector<std::string>{c.notice}) << c.what;
        EXPECT_EQ(session.Active(), c.active) << c.what;
        if (session.Active()) {
            session.Cancel(); // sent, or at once for a session whose id a final status cleared
            // If no cancel was sent, the reply slot still holds the callback of the start, and
            // running it would play the start reply again.
            if (!port.sent.empty() && port.sent.back() == "Cancel 42") port.Reply();
        }
        EXPECT_FALSE(session.Active()) << c.what;
    }
    EXPECT_TRUE(log.Contains("\nPlayNow Server's Error ReasonString: bad options\n\n"));

    Started();
    // Neither packet may cause a notice: the first carries another session's id, and the second
    // has the right id but the state CANCELLED.
    Status("COMPLETE", {{"props.{resultType}", "NOMATCH"}}, 41); // another session
    Status("CANCELLED", {});
    EXPECT_TRUE(recorder.calls.empty());
}

// The games of a result are looked up one by one, the next query going out when the last is
// answered, and the listener hears nothing until the final one is done.
TEST_F(PlayNowSessionTest, JoinQueriesGamesOneAtATime) {
    Started();
    // The third game has no fit entry on purpose. The first entry must stay the result type,
    // because the list run below changes it by position.
    const std::vector<std::pair<std::string, std::string>> games = {
        {"props.{resultType}", "JOIN"}, {"props.{games}.[]", "3"},     {"props.{A-mood}", "bold"},
        {"props.{games}.0.lid", "1"},   {"props.{games}.0.gid", "10"}, {"props.{games}.0.fit", "0.5"},
        {"props.{games}.1.lid", "1"},   {"props.{games}.1.gid", "11"}, {"props.{games}.1.fit", "0.25"},
        {"props.{games}.2.lid", "2"},   {"props.{games}.2.gid", "12"}};
    Status("COMPLETE", games);
    EXPECT_EQ(port.sent, (std::vector<std::string>{"GDAT 1/10"}));
    port.Reply();
    port.Reply(int32_t(NetCode("ngam"))); // the second game is gone
    EXPECT_EQ(port.sent.back(), "GDAT 2/12");
    port.Reply();
    // Two of the three queries succeeded, yet the search ends with result 2 and no join notice.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"finished 0 2 -"}));

    Started();
    auto withAverage = games;
    withAverage.push_back({"props.{avgFit}", "0.75"});
    Status("COMPLETE", withAverage);
    for (int i = 0; i < 3; ++i)
        port.Reply();
    // The join names the first game, 1/10, and carries the average fit of the packet, not that
    // game's own 0.5.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"join 1/10 0.750000 mood=bold"}));
    ASSERT_EQ(session.ResultGames().size(), 3u);
    // Once the packet has an average, the game without a fit of its own holds 0.75 too.
    EXPECT_EQ(session.ResultGames()[2].fit, 0.75f);

    Started();
    auto list = games;
    list[0].second = "LIST";
    Status("COMPLETE", list);
    for (int i = 0; i < 3; ++i)
        port.Reply();
    // The packet has no availableServerCount, so the number reported is 0.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"list 0 mood=bold"}));
    EXPECT_EQ(session.ResultGames()[1].fit, 0.25f); // each game's own fit

    Started();
    Status("COMPLETE", games);
    // The final status has already been taken, so no cancel goes to the server. The running query
    // is stopped instead; its id is 101, as it was the first request noted after Started, and the
    // session ends at once.
    session.Cancel(0);
    EXPECT_EQ(port.sent.back(), "cancel query 101");
    port.Reply(); // the cancelled query's late answer changes nothing
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"finished 0 0 -"}));
    EXPECT_TRUE(session.ResultGames().empty());
}

// Sends the same game description twice: as a create, which goes to the listener, and as a proxy
// create, which goes to the port.
TEST_F(PlayNowSessionTest, CreateAndProxyCreate) {
    const std::vector<std::pair<std::string, std::string>> create = {{"props.{maxGameSize}", "6"},
                                                                     {"props.{resetTag}", "rt-9"},
                                                                     {"props.{reservation}.[]", "2"},
                                                                     {"props.{reservation}.0.id", "5"},
                                                                     {"props.{reservation}.1.id", "77"},
                                                                     {"props.{attrib}.[]", "4"},
                                                                     {"props.{attrib}.0.name", "version"},
                                                                     {"props.{attrib}.0.value", "3.1"},
                                                                     {"props.{attrib}.1.name", "U-mode"},
                                                                     {"props.{attrib}.1.value", "drift"},
                                                                     {"props.{attrib}.2.name", "bad name"},
                                                                     {"props.{attrib}.2.value", "x"},
                                                                     {"props.{attrib}.3.name", ""},
                                                                     {"props.{attrib}.3.value", "y"},
                                                                     {"props.{avgFit}", "0.5"},
                                                                     {"props.{A-mood}", "glad"}};
    Started();
    auto plain = create;
    plain.push_back({"props.{resultType}", "CREATE"});
    Status("COMPLETE", plain);
    // Most of the line comes from the packet: 6 players, region rt-9 from the reset tag, version
    // 3.1, two reservations of which the second is 77, and U-mode read as mode. Racer comes from
    // the port, and the 120 is not in the packet either, so the session supplies it.
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"create Racer 6 120 rt-9 3.1 2:77 mode=drift 0.500000 mood=glad"}));
    EXPECT_FALSE(session.Active());

    Started();
    auto proxy = create;
    proxy.push_back({"props.{resultType}", "CREATE_PROXY"});
    // The host id is larger than 32 bits can hold, so it must stay 64 bits wide all the way to the
    // port.
    proxy.push_back({"props.{newHostId}", "9000000000"});
    Status("ACTIVE", proxy); // not hosting: nothing
    port.hosting = true;
    Status("ACTIVE", proxy);
    // Two statuses were sent but only one request is noted, the one that arrived while hosting was
    // true.
    EXPECT_EQ(port.sent, (std::vector<std::string>{"proxy 9000000000 6"}));
    EXPECT_TRUE(recorder.calls.empty());
    // The state is still ACTIVE, so a proxy create does not end the search.
    EXPECT_TRUE(session.Active());
}

// Debug text arrives through the update callback, not the status one, and goes both to the
// listener and to the log.
TEST_F(PlayNowSessionTest, DebugUpdates) {
    Started();
    Packet update;
    update.SetString("updateType", "debug");
    update.SetString("debugTrace", "pool 3 of 4");
    port.update.Run(update, nullptr);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"debug pool 3 of 4"}));
    EXPECT_TRUE(log.Contains("\n\tPlayNowDebugMessage: pool 3 of 4\n\n"));
}

// Several codes share one result, so the original code has to be handed back separately. Codes
// without a translation pass through, among them 15002: when the session counts it as a success
// after a cancel, that is not done by this mapping.
TEST(PlayNowLobbyErrors, Translation) {
    const std::pair<int32_t, int32_t> table[] = {{int32_t(NetCode("ntfn")), -303},
                                                 {int32_t(NetCode("ngam")), -303},
                                                 {int32_t(NetCode("prot")), -602},
                                                 {int32_t(NetCode("auth")), -602},
                                                 {-104, -602},
                                                 {-109, -602},
                                                 {int32_t(NetCode("misc")), -601},
                                                 {int32_t(NetCode("band")), -208},
                                                 {15002, 15002},
                                                 {15003, 15003},
                                                 {-102, -102},
                                                 {0, 0}};
    for (const auto& [code, mapped] : table) {
        // Starts at 1, which is not among the tested codes, so a call that left raw alone would be
        // noticed.
        int32_t raw = 1;
        EXPECT_EQ(MapLobbyError(code, &raw), mapped) << code;
        EXPECT_EQ(raw, code);
    }
}

} // namespace
} // namespace Zorv
