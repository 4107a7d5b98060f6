// The local service's game lobby on the wire: a host creates a game, another
// player lists it and enters, the host's answer reaches the entrant; a reset
// of an idle dedicated game; requests it refuses change nothing.
#include "tools/localservice/Lobby.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using localservice::Body;
using localservice::Frame;
using localservice::KindOf;
using localservice::KindText;

// Drives LocalLobby directly, with no sockets or threads: a request goes into Serve as a frame,
// and whatever the lobby sends is recorded by the sender callback before Serve returns, so no test
// has to wait. A connection is nothing more than the address of one of the int members; their
// values are not used. Ask returns what the asking connection got, and Only also checks that this
// was a single reply with the expected code. Frames for other connections stay in sent, where the
// tests look for what a host or an entrant hears unasked.
struct Wire {
    localservice::LocalLobby lobby;
    // Ask empties only the asking connection's list, so a test clears another's by hand before
    // counting what a request makes the lobby send there.
    std::map<void*, std::vector<Frame>> sent;
    // Ids of the games whose hosts have confirmed a reset, in the order reported.
    std::vector<int32_t> held;
    int host = 0, racer = 0, other = 0; // connection handles, each identified
    int stranger = 0;                   // a connection that never said who it is
    int32_t nextTid = 1;

    Wire() {
        // Both callbacks keep this object's address, and the lobby knows connections by the
        // addresses of its members, so a Wire must stay where it was built.
        lobby.SetSender([this](void* c, const Frame& f) { sent[c].push_back(f); });
        lobby.SetResetHeld([this](int32_t gid) { held.push_back(gid); });
        lobby.RememberKey("hostkey", 5000000001ull, "Host");
        lobby.RememberKey("racerkey", 5000000002ull, "Racer");
        lobby.RememberKey("otherkey", 5000000003ull, "Other");
        // The keys must be remembered first, or these three would be refused.
        Only(host, "USER", Body().Set("LKEY", "hostkey"));
        Only(racer, "USER", Body().Set("LKEY", "racerkey"));
        Only(other, "USER", Body().Set("LKEY", "otherkey"));
        // Drops the replies to the three USER requests, so each test starts with nothing recorded.
        sent.clear();
    }
    // Sends a request; the frames the connection got back.
    std::vector<Frame> Ask(int& connection, const char* kind, Body body) {
        sent[&connection].clear();
        // Every request gets a number of its own, which lets a test tie a record to the reply it
        // belongs to. The body is a copy, so the caller's stays as it was.
        body.Set("TID", int64_t(nextTid++));
        lobby.Serve(&connection, Frame{KindOf(kind), 0x40000000u, body.Text()});
        // Returned as a copy, so later requests do not change what a test has kept.
        return sent[&connection];
    }
    // Expects exactly one frame, of the request's own kind. A request that also makes the lobby
    // send its asker a second frame, such as a host entering its own game, has to go through Ask.
    // With no reply the result is an empty body, and the test goes on with the default values.
    Body Only(int& connection, const char* kind, const Body& body, uint32_t error = 0) {
        const std::vector<Frame> got = Ask(connection, kind, body);
        EXPECT_EQ(1u, got.size()) << kind;
        if (got.empty()) return Body();
        EXPECT_EQ(kind, KindText(got[0].kind));
        EXPECT_EQ(KindText(error), KindText(got[0].code)) << kind << " " << got[0].body;
        return Body::Parse(got[0].body);
    }
    // Both kinds of game are made alike, with two seats and matchmaking_state 1; only a game with
    // HTTYPE "D" is open to a reset. Returns 0 when the reply carries no id.
    int32_t Create(int& connection, const char* httype, const char* gameType) {
        const Body reply = Only(connection, "CGAM",
                                Body()
                                    .Set("LID", 1)
                                    .Set("NAME", "Host's race")
                                    .Set("PORT", 3658)
                                    .Set("HTTYPE", httype)
                                    .Set("TYPE", "G")
                                    .Set("MAX-PLAYERS", 2)
                                    .Set("B-U-game_type", gameType)
                                    .Set("B-U-matchmaking_state", "1")
                                    .Set("B-version", "3_5_0_0")
                                    .Set("JOIN", "O"));
        return int32_t(reply.GetNumber("GID", 0));
    }
};

// The one lobby is listed (its record under the list's transaction) and
// counts the players who said who they are; another lobby's count is refused.
TEST(LocalLobby, ItsLobbyIsListedAndItsPlayersCounted) {
    Wire w;
    w.Create(w.host, "A", "1");
    const std::vector<Frame> listed = w.Ask(w.racer, "LLST", Body());
    ASSERT_EQ(2u, listed.size());
    EXPECT_EQ("LLST", KindText(listed[0].kind));
    EXPECT_EQ(1, Body::Parse(listed[0].body).GetNumber("NUM-LOBBIES", 0));
    EXPECT_EQ("LDAT", KindText(listed[1].kind));
    const Body lobby = Body::Parse(listed[1].body);
    EXPECT_EQ(Body::Parse(listed[0].body).Get("TID"), lobby.Get("TID"));
    EXPECT_EQ(1, lobby.GetNumber("LID", 0));
    EXPECT_EQ(1, lobby.GetNumber("NUM-GAMES", 0));
    // Host, racer and other have identified themselves; the stranger is not counted. Leaving out
    // LID gives the same count as naming lobby 1.
    EXPECT_EQ(3, w.Only(w.racer, "PCNT", Body()).GetNumber("COUNT", 0));
    EXPECT_EQ(3, w.Only(w.racer, "PCNT", Body().Set("LID", 1)).GetNumber("COUNT", 0));
    w.Only(w.racer, "PCNT", Body().Set("LID", 7), KindOf("ntfn"));
    w.Only(w.stranger, "LLST", Body(), KindOf("auth"));
}

// Follows one game from its creation to its host's going. The steps build on each other: the host
// takes the first of the two seats and the racer the second, which is what makes the game full for
// the third player.
TEST(LocalLobby, AHostsGameIsListedEnteredAndTheHostsAnswerReachesTheEntrant) {
    Wire w;
    const int32_t gid = w.Create(w.host, "A", "1");
    ASSERT_NE(0, gid);

    // The list: the reply, then the game's record under the same transaction.
    std::vector<Frame> listed = w.Ask(w.racer, "GLST", Body().Set("LID", 1).Set("TYPE", "G"));
    ASSERT_EQ(2u, listed.size());
    EXPECT_EQ(1, Body::Parse(listed[0].body).GetNumber("NUM-GAMES", -1));
    const Body record = Body::Parse(listed[1].body);
    EXPECT_EQ("GDAT", KindText(listed[1].kind));
    EXPECT_EQ(Body::Parse(listed[0].body).Get("TID"), record.Get("TID"));
    EXPECT_EQ(gid, record.GetNumber("GID", 0));
    EXPECT_EQ("Host's race", record.Get("NAME"));
    EXPECT_EQ("Host", record.Get("HN"));
    EXPECT_EQ("1", record.Get("B-U-game_type"));
    EXPECT_EQ("3_5_0_0", record.Get("B-version"));
    // A filter on an attribute leaves it out; so does another type.
    EXPECT_EQ(0, Body::Parse(
                     w.Ask(w.racer, "GLST", Body().Set("LID", 1).Set("FILTER-ATTR-U-game_type", "0"))[0].body)
                     .GetNumber("NUM-GAMES", -1));
    // Only the reply is left when no game fits; a listed game would add a second frame.
    EXPECT_EQ(1u, w.Ask(w.racer, "GLST", Body().Set("LID", 1).Set("TYPE", "P")).size());
    EXPECT_EQ(gid, w.Only(w.racer, "GDAT", Body().Set("LID", 1).Set("GID", gid)).GetNumber("GID", 0));

    // The host enters its own game first and lets itself in.
    std::vector<Frame> own = w.Ask(w.host, "EGAM", Body().Set("LID", 1).Set("GID", gid));
    ASSERT_EQ(2u, own.size()) << "the reply, then its own request";
    const Body self = Body::Parse(own[1].body);
    EXPECT_EQ("EGRQ", KindText(own[1].kind));
    EXPECT_EQ("5000000001", self.Get("UID"));
    // Here the order is the other way round: the grant goes out while the request is being served,
    // before its reply.
    own = w.Ask(w.host, "EGRS",
                Body().Set("LID", 1).Set("GID", gid).Set("ALLOWED", 1).Set("PID", self.GetNumber("PID", 0)));
    ASSERT_EQ(2u, own.size()) << "its grant, then the reply";
    EXPECT_EQ("EGEG", KindText(own[0].kind));

    // Entering: the entrant's reply, and the host hears who asks.
    w.sent[&w.host].clear();
    // The host's list was emptied just before, so the one frame found there next is the result of
    // this request.
    w.Only(w.racer, "EGAM", Body().Set("R-U-skill", "1500").Set("PORT", 3659).Set("LID", 1).Set("GID", gid));
    ASSERT_EQ(1u, w.sent[&w.host].size());
    const Body asks = Body::Parse(w.sent[&w.host][0].body);
    EXPECT_EQ("EGRQ", KindText(w.sent[&w.host][0].kind));
    EXPECT_EQ("5000000002", asks.Get("UID"));
    EXPECT_EQ("Racer", asks.Get("NAME"));
    EXPECT_EQ("1500", asks.Get("R-U-skill"));
    EXPECT_EQ("3659", asks.Get("PORT"));
    const int64_t pid = asks.GetNumber("PID", 0);
    EXPECT_GT(pid, 0);
    // The first entry is still waiting for the host's answer, and it already counts.
    EXPECT_EQ("ingm", KindText(w.Ask(w.racer, "EGAM", Body().Set("LID", 1).Set("GID", gid))[0].code))
        << "one entry per connection";

    // The host's grant reaches the entrant with the host's address.
    w.sent[&w.racer].clear();
    w.Only(w.host, "EGRS", Body().Set("LID", 1).Set("GID", gid).Set("ALLOWED", 1).Set("PID", pid));
    ASSERT_EQ(1u, w.sent[&w.racer].size());
    const Frame grant = w.sent[&w.racer][0];
    EXPECT_EQ("EGEG", KindText(grant.kind));
    EXPECT_EQ(0u, grant.code);
    const Body granted = Body::Parse(grant.body);
    EXPECT_EQ(pid, granted.GetNumber("PID", 0));
    EXPECT_EQ("127.0.0.1", granted.Get("I"));
    EXPECT_EQ(3658, granted.GetNumber("P", 0));
    EXPECT_EQ("5000000001", granted.Get("HUID"));
    // The host checks the entrant's hello by the ticket it heard.
    EXPECT_FALSE(asks.Get("TICKET").empty());
    // Both sides must get the same value, the host in the request and the entrant in the grant.
    EXPECT_EQ(asks.Get("TICKET"), granted.Get("TICKET"));
    // The host and the racer, both let in by now.
    EXPECT_EQ(2, w.Only(w.racer, "GDAT", Body().Set("LID", 1).Set("GID", gid)).GetNumber("AP", 0));

    // A third player finds the two-seat game full; the host's going ends it.
    w.Only(w.other, "EGAM", Body().Set("LID", 1).Set("GID", gid), KindOf("gmfl"));
    w.sent[&w.racer].clear();
    // Stands for the host's connection breaking: the game goes with it, and the player inside is
    // told without having asked.
    w.lobby.Closed(&w.host);
    EXPECT_EQ(0u, w.lobby.GameCount());
    ASSERT_EQ(1u, w.sent[&w.racer].size());
    EXPECT_EQ("GREM", KindText(w.sent[&w.racer][0].kind));
}

TEST(LocalLobby, ARefusedEntrantHearsWhyAndLeavesTheGame) {
    Wire w;
    const int32_t gid = w.Create(w.host, "A", "1");
    w.Only(w.racer, "EGAM", Body().Set("LID", 1).Set("GID", gid));
    // The last frame the host got is the racer's request to enter; its PID is what the answer must
    // name.
    const int64_t pid = Body::Parse(w.sent[&w.host].back().body).GetNumber("PID", 0);
    w.sent[&w.racer].clear();
    w.Only(w.host, "EGRS",
           Body().Set("LID", 1).Set("GID", gid).Set("ALLOWED", 0).Set("PID", pid).Set("REASON", 4));
    ASSERT_EQ(1u, w.sent[&w.racer].size());
    EXPECT_EQ("jden", KindText(w.sent[&w.racer][0].code));
    EXPECT_EQ("4", Body::Parse(w.sent[&w.racer][0].body).Get("REASON"));
    // The host did not enter its own game here, so without the racer nobody is left. The default
    // of -1 keeps a missing field from passing as 0.
    EXPECT_EQ(0, w.Only(w.racer, "GDAT", Body().Set("LID", 1).Set("GID", gid)).GetNumber("AP", -1));
}

// Takes one dedicated game through its states: idle, under reset, held for a pool, and free again
// once its host lets go. Reset returns the id of the game it took, or 0 when none will do.
TEST(LocalLobby, AnIdleDedicatedGameIsResetForAPoolAndReportsWhenItsHostHolds) {
    Wire w;
    // Never a candidate for a reset; it is there to show that Reset passes over it and that
    // searches still find it.
    const int32_t open = w.Create(w.host, "A", "1");
    const int32_t dedicated = w.Create(w.other, "D", "1");
    ASSERT_NE(0, dedicated);
    // Only a dedicated game is reset, and only for a pool its version suits.
    w.sent[&w.other].clear();
    EXPECT_EQ(0, w.lobby.Reset({}, 8, {11}, "", {{"version", {"3_6_0_0"}}})) << "another version";
    EXPECT_TRUE(w.sent[&w.other].empty());
    // The game has no hub_key yet. The rule asking for 7 does not stand in the way, as the reset
    // itself brings that value.
    EXPECT_EQ(dedicated, w.lobby.Reset({{"hub_key", "7"}, {"matchmaking_state", "1"}}, 8, {11, 12}, "tag",
                                       {{"version", {"3_5_0_0"}}, {"U-hub_key", {"7"}}}));
    EXPECT_EQ(0, w.lobby.Reset({}, 8, {13}, "")) << "the only dedicated game is taken";
    ASSERT_EQ(1u, w.sent[&w.other].size());
    const Body reset = Body::Parse(w.sent[&w.other][0].body);
    EXPECT_EQ("GRST", KindText(w.sent[&w.other][0].kind));
    EXPECT_EQ(dedicated, reset.GetNumber("GID", 0));
    // The ids go out with commas, while the host's own RESV below lists them with semicolons.
    EXPECT_EQ("11,12", reset.Get("RESERVE-IDS"));
    EXPECT_EQ(8, reset.GetNumber("B-maxGameSize", 0));
    // An attribute of the reset reaches the host under "B-U-", and the size as B-maxGameSize.
    EXPECT_EQ("7", reset.Get("B-U-hub_key"));
    EXPECT_EQ("tag", reset.Get("RT"));
    // Under reset it is not offered to searches; once held, it is.
    const std::vector<localservice::GameRule> hub7 = {{"U-hub_key", {"7"}}, {"version", {"3_5_0_0"}}};
    EXPECT_TRUE(w.lobby.Matching(hub7).empty());
    // A rule lists the values it accepts, and game_type "1" is among them. The dedicated game has
    // the same type, so only its pending reset keeps it out.
    EXPECT_EQ(std::vector<int32_t>{open}, w.lobby.Matching({{"U-game_type", {"0", "1"}}}));
    // The hold is what ends the reset: it calls the held callback and makes the game, with its new
    // attributes, visible to searches.
    w.Only(w.other, "RESV",
           Body()
               .Set("LID", 1)
               .Set("GID", dedicated)
               .Set("UIDS", "11;12")
               .Set("TIMO", 120)
               .Set("ACTION", "HLD"));
    EXPECT_EQ(std::vector<int32_t>{dedicated}, w.held);
    EXPECT_EQ(std::vector<int32_t>{dedicated}, w.lobby.Matching(hub7));
    // The size from the reset has replaced the two seats the game was created with.
    EXPECT_EQ(8, w.Only(w.racer, "GDAT", Body().Set("LID", 1).Set("GID", dedicated)).GetNumber("MP", 0));
    // Held for its pool, it is no other pool's until its host lets go.
    EXPECT_EQ(0, w.lobby.Reset({}, 8, {13}, ""));
    // An empty list of ids with "RAL" gives up the reservation, after which the next reset may
    // take the game.
    w.Only(w.other, "RESV",
           Body().Set("LID", 1).Set("GID", dedicated).Set("UIDS", "").Set("TIMO", 0).Set("ACTION", "RAL"));
    EXPECT_EQ(dedicated, w.lobby.Reset({}, 8, {13}, ""));
}

// Sends requests that must each fail with one error, then checks that the number of games and the
// game's record are as before.
TEST(LocalLobby, RefusedAndUnreadableRequestsGetAnErrorAndChangeNothing) {
    Wire w;
    const int32_t gid = w.Create(w.host, "A", "1");
    // Reads the game's record as text for comparison. Each request has a new TID, so two readings
    // would differ in their first line, which is cut off; without a line break, npos + 1 wraps to
    // 0 and the whole text is kept.
    const auto record = [&] {
        Body fields = w.Only(w.racer, "GDAT", Body().Set("LID", 1).Set("GID", gid));
        std::string text = fields.Text();
        return text.substr(text.find('\n') + 1); // without its "TID"
    };
    const std::string before = record();
    struct Case {
        // A pointer, because the connection's address is its identity; a copied int would be a
        // stranger to the lobby.
        int* connection;
        const char* kind;
        Body body;
        const char* error;
    };
    const std::string g = std::to_string(gid);
    // All run against the same Wire, one after the other, so a case must not disturb those after
    // it. The racer's failed USER comes first, and the racer's later cases still get errors other
    // than "auth", so a wrong key does not undo an earlier identification.
    const Case cases[] = {
        {&w.racer, "USER", Body().Set("LKEY", "guessed"), "auth"},
        // A connection that has not identified itself may only greet and ping.
        {&w.stranger, "USER", Body().Set("LKEY", "guessed"), "auth"},
        {&w.stranger, "CGAM", Body().Set("NAME", "x").Set("PORT", 1).Set("HTTYPE", "A").Set("MAX-PLAYERS", 4),
         "auth"},
        {&w.stranger, "GLST", Body().Set("LID", 1).Set("TYPE", "G"), "auth"},
        {&w.stranger, "GDAT", Body().Set("LID", 1).Set("GID", g), "auth"},
        {&w.stranger, "EGAM", Body().Set("LID", 1).Set("GID", g).Set("PORT", 3659), "auth"},
        {&w.stranger, "RGAM", Body(), "auth"},
        {&w.racer, "CGAM",
         Body().Set("NAME", "x").Set("PORT", 1).Set("HTTYPE", "A").Set("MAX-PLAYERS", "lots"), "bpar"},
        {&w.racer, "CGAM",
         Body().Set("NAME", "x").Set("PORT", 70000).Set("HTTYPE", "A").Set("MAX-PLAYERS", 4), "bpar"},
        {&w.racer, "CGAM", Body().Set("NAME", "x").Set("PORT", 1).Set("HTTYPE", "Q").Set("MAX-PLAYERS", 4),
         "bpar"},
        {&w.racer, "CGAM", Body().Set("NAME", "x").Set("PORT", 1).Set("HTTYPE", "A").Set("MAX-PLAYERS", 0),
         "bpar"},
        {&w.racer, "GLST", Body().Set("LID", "one"), "bpar"},
        {&w.racer, "GLST", Body().Set("LID", 9), "ntfn"},
        {&w.racer, "GDAT", Body().Set("LID", 1).Set("GID", 99999), "ngam"},
        {&w.racer, "GDAT", Body().Set("LID", 2).Set("GID", g), "ngam"},
        {&w.racer, "EGAM", Body().Set("USER", "Host").Set("TYPE", "G"), "bpar"},
        {&w.racer, "EGAM", Body().Set("LID", 1).Set("GID", 99999), "ngam"},
        {&w.racer, "EGAM", Body().Set("LID", 1).Set("GID", g).Set("PORT", -3), "bpar"},
        // Only the host changes or answers for its game.
        {&w.racer, "RGAM", Body().Set("LID", 1).Set("GID", g), "auth"},
        {&w.racer, "UGAM", Body().Set("LID", 1).Set("GID", g).Set("NAME", "mine now"), "auth"},
        {&w.racer, "EGRS", Body().Set("LID", 1).Set("GID", g).Set("ALLOWED", 1).Set("PID", 1), "auth"},
        {&w.racer, "RESV", Body().Set("LID", 1).Set("GID", g).Set("UIDS", "1").Set("ACTION", "HLD"), "auth"},
        {&w.host, "EGRS", Body().Set("LID", 1).Set("GID", g).Set("ALLOWED", 1).Set("PID", 42), "ntfn"},
        {&w.host, "UGAM", Body().Set("LID", 1).Set("GID", g).Set("JOIN", "X"), "bpar"},
        {&w.host, "RESV", Body().Set("LID", 1).Set("GID", g).Set("UIDS", "1;x").Set("ACTION", "HLD"), "bpar"},
        {&w.host, "RESV", Body().Set("LID", 1).Set("GID", g).Set("UIDS", "1").Set("ACTION", "GRAB"), "bpar"},
        {&w.racer, "ECNL", Body().Set("LID", 1).Set("GID", g), "ntfn"},
        {&w.racer, "ZZZZ", Body(), "prot"},
    };
    for (const Case& c : cases) {
        const std::vector<Frame> got = w.Ask(*c.connection, c.kind, c.body);
        // Stops at the first request with no reply or more than one, since got[0] is read next.
        ASSERT_EQ(1u, got.size()) << c.kind << " " << c.body.Text();
        EXPECT_EQ(c.error, KindText(got[0].code)) << c.kind << " " << c.body.Text();
    }
    // No refused CGAM left a game behind, and the racer's RGAM did not remove the host's.
    EXPECT_EQ(1u, w.lobby.GameCount());
    // Had the racer's UGAM been applied, the name would now read "mine now".
    EXPECT_EQ(before, record());
}

} // namespace
