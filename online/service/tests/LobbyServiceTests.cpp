// The lobby server's messages: every request's tags in order with its
// optional tags and letter codes, the forms that are not offered, and the
// records its answers and pushed messages decode into.
#include "online/service/LobbyService.h"
#include "online/service/Packet.h"
#include "online/service/tests/support/PacketText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using Zorv::Packet;
using Zorv::TollbrayService;

// Packs four letters with the first in the highest byte, so "CONN" becomes 0x434F4E4E. The array
// of five is four letters and the terminator, so a literal of another length does not compile. The
// casts through uint8_t keep a char with its top bit set from sign-extending over the bytes beside
// it.
constexpr uint32_t Kind(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}

// Runs a table of encoders against one shared packet and compares the whole body text, so a tag
// that is missing, added or out of order fails. A new request form needs a row here with its exact
// text.
TEST(LobbyRequests, EveryKindWritesItsTagsInOrder) {
    char buffer[4096];
    Packet p(buffer, sizeof buffer);
    Zorv::AttributeMap64 attributes(4);
    attributes.SetText("track", "docks");
    Zorv::LobbyListFilter filter;
    // Only these two filter fields are set. The other flags are still expected in the body as 0,
    // so the filter tags do not depend on a value being set.
    filter.notFull = true;
    filter.minSize = 2;
    Zorv::LobbyFavourites favourites;
    favourites.player = "al";
    // Above the 32-bit range, so a cut to 32 bits anywhere on the way to FAV-PLAYER-UID would show
    // in the text.
    favourites.playerId = 5000000000LL;
    const int64_t group[] = {41, 42};
    Zorv::LobbyEnterBase base;
    base.port = 3658;
    base.internalPort = 6001;
    // Addresses are integers with the first octet in the highest byte: 0x0A, 0x00, 0x00, 0x02 is
    // written as 10.0.0.2.
    base.localAddress = 0x0A000002;
    // The count goes out first as GROUP.[]=2, then one indexed tag for each id, GROUP.0=41 and
    // GROUP.1=42.
    base.groupIds = group;
    base.groupCount = 2;
    base.groupId = 7;
    // Sets neither an internal address nor groups, and its expected body has no R-INT-PORT,
    // R-INT-IP, GROUP or R-GROUPID tags. Player type 1 is written as PTYPE=O, while the default in
    // base gives PTYPE=P.
    Zorv::LobbyEnterBase observer;
    observer.port = 1;
    observer.playerType = 1;
    // Type 2 has no letter, so PTYPE is left out instead of being sent with a made-up value. The
    // port was not set either, yet PORT=0 is still written.
    Zorv::LobbyEnterBase noType;
    noType.playerType = 2;
    const int64_t uids[] = {11, 12};
    // The negative entry shows that the list is written with its signs, as "4,-2,9" in quotes.
    // With a count of 0 the QUEUE tag is dropped, whatever the pointer holds.
    const int32_t queue[] = {4, -2, 9};
    const Zorv::LobbyTextPair pairs[] = {{"car", "gt"}, {"skin", "red"}};
    // One row for each request form. The name is printed on failure, since rows share the same
    // checks.
    struct Case {
        const char* name;
        // The lambdas capture by reference, so the packet, filter, attributes and arrays above
        // must stay alive and unchanged until the loop has run.
        std::function<void()> encode;
        uint32_t kind;
        // Whether an empty or zero value drops its tag differs from tag to tag. An empty platform
        // removes PLAT, but an empty id list still writes UIDS= and an empty favourite still
        // writes FAV-GAME=. In ABUS a player id of 0, a type without a word (7) and an empty
        // reason are each left out. EGRS adds REASON only when entry is refused. HTRS takes the
        // internal port before the external one but writes PORT first, and a local address of 0
        // removes both INT-PORT and INT-IP.
        std::string body;
    } cases[] = {
        {"conn", [&] { TollbrayService::CONN(p, "tarmac", "1.0", "pc", "en_GB", "4.1"); }, Kind("CONN"),
         "PROT=2\nPROD=tarmac\nVERS=1.0\nPLAT=pc\nLOCALE=en_GB\nSDKVERSION=4.1\n"},
        {"conn, no platform", [&] { TollbrayService::CONN(p, "tarmac", "1.0", "", "en", "4"); }, Kind("CONN"),
         "PROT=2\nPROD=tarmac\nVERS=1.0\nLOCALE=en\nSDKVERSION=4\n"},
        {"user", [&] { TollbrayService::USER(p, "c1", "m", "s", "k", "al"); }, Kind("USER"),
         "CID=c1\nMAC=m\nSKU=s\nLKEY=k\nNAME=al\n"},
        {"lobby list", [&] { TollbrayService::RLST(p); }, Kind("RLST"), ""},
        {"lobby list filtered", [&] { TollbrayService::LLST(p, filter, favourites); }, Kind("LLST"),
         "FILTER-FAV-ONLY=0\nFILTER-NOT-FULL=1\nFILTER-NOT-PRIVATE=0\nFILTER-NOT-CLOSED=0\nFILTER-MIN-SIZE="
         "2\n"
         "FAV-PLAYER=al\nFAV-GAME=\nFAV-PLAYER-UID=5000000000\nFAV-GAME-UID=0\n"},
        {"game list, no game id, no type", [&] { TollbrayService::GLST(p, 3, 2, {}, 0, 20, {}); },
         Kind("GLST"),
         "LID=3\nFILTER-FAV-ONLY=0\nFILTER-NOT-FULL=0\nFILTER-NOT-PRIVATE=0\nFILTER-NOT-CLOSED=0\n"
         "FILTER-MIN-SIZE=0\nFAV-PLAYER=\nFAV-GAME=\nCOUNT=20\nFAV-PLAYER-UID=0\nFAV-GAME-UID=0\n"},
        {"game data by user id", [&] { TollbrayService::GdatByUserId(p, 99, 1); }, Kind("GDAT"),
         "UID=99\nTYPE=P\n"},
        {"game data by name", [&] { TollbrayService::GdatByUserName(p, "al", 0); }, Kind("GDAT"),
         "USER=al\nTYPE=G\n"},
        {"game data by game", [&] { TollbrayService::GdatByGame(p, 3, 4); }, Kind("GDAT"), "LID=3\nGID=4\n"},
        {"update capacity", [&] { TollbrayService::UgamCapacity(p, 3, 4, 1, 8, 2, 1); }, Kind("UGAM"),
         "LID=3\nGID=4\nJOIN=W\nMAX-PLAYERS=8\nB-maxObservers=2\nB-numObservers=1\n"},
        {"update details", [&] { TollbrayService::UgamDetails(p, 3, 4, "night", &attributes, 2, "eu"); },
         Kind("UGAM"), "LID=3\nGID=4\nNAME=night\nB-U-track=docks\nJOIN=C\nRT=eu\n"},
        {"update join only", [&] { TollbrayService::UgamDetails(p, 3, 4, nullptr, nullptr, 5, nullptr); },
         Kind("UGAM"), "LID=3\nGID=4\n"},
        {"details", [&] { TollbrayService::UGDE(p, 3, 4, &attributes); }, Kind("UGDE"),
         "LID=3\nGID=4\nD-track=docks\n"},
        {"player", [&] { TollbrayService::UPLA(p, 3, 4, 5, &attributes, 6); }, Kind("UPLA"),
         "LID=3\nGID=4\nPID=5\nHMO=6\nP-track=docks\n"},
        {"batch", [&] { TollbrayService::UBRA(p, 3, 4, true); }, Kind("UBRA"), "LID=3\nGID=4\nSTART=1\n"},
        {"enter by id", [&] { TollbrayService::EgamByUserId(p, 77, 0, base); }, Kind("EGAM"),
         "PORT=3658\nR-INT-PORT=6001\nR-INT-IP=10.0.0.2\nGROUP.[]=2\nGROUP.0=41\nGROUP.1=42\nR-GROUPID=7\n"
         "PTYPE=P\nUID=77\nR-UID=77\nTYPE=G\n"},
        {"enter by name", [&] { TollbrayService::EgamByUserName(p, "al", 1, observer); }, Kind("EGAM"),
         "PORT=1\nPTYPE=O\nUSER=al\nR-USER=al\nTYPE=P\n"},
        {"enter game, no player type", [&] { TollbrayService::EgamByGame(p, 3, 4, noType); }, Kind("EGAM"),
         "PORT=0\nLID=3\nGID=4\n"},
        {"enter cancel", [&] { TollbrayService::ECNL(p, 3, 4); }, Kind("ECNL"), "LID=3\nGID=4\n"},
        {"enter answer yes", [&] { TollbrayService::EGRS(p, 3, 4, true, 5, 9); }, Kind("EGRS"),
         "LID=3\nGID=4\nALLOWED=1\nPID=5\n"},
        {"enter answer no", [&] { TollbrayService::EGRS(p, 3, 4, false, 5, 9); }, Kind("EGRS"),
         "LID=3\nGID=4\nALLOWED=0\nPID=5\nREASON=9\n"},
        {"player entered", [&] { TollbrayService::PENT(p, 3, 4, 5, pairs, 2); }, Kind("PENT"),
         "LID=3\nGID=4\nPID=5\nP-car=gt\nP-skin=red\n"},
        {"player left", [&] { TollbrayService::PLVT(p, 3, 4, 5); }, Kind("PLVT"), "LID=3\nGID=4\nPID=5\n"},
        {"remove by type", [&] { TollbrayService::RgamByType(p, 1); }, Kind("RGAM"), "TYPE=P\n"},
        {"remove game", [&] { TollbrayService::RgamByGame(p, 3, 4); }, Kind("RGAM"), "LID=3\nGID=4\n"},
        {"ping", [&] { TollbrayService::PING(p); }, Kind("PING"), ""},
        {"abuse", [&] { TollbrayService::ABUS(p, 3, 4, 0, 3, "aim"); }, Kind("ABUS"),
         "LID=3\nGID=4\nTYPE=Cheating\nREASON=aim\n"},
        {"abuse, other type", [&] { TollbrayService::ABUS(p, 3, 4, 5, 7, ""); }, Kind("ABUS"),
         "LID=3\nGID=4\nPID=5\n"},
        {"hold", [&] { TollbrayService::RESV(p, 3, 4, uids, 2, 0, 30); }, Kind("RESV"),
         "LID=3\nGID=4\nUIDS=11;12\nTIMO=30\nACTION=HLD\n"},
        {"reservation, other action", [&] { TollbrayService::RESV(p, 3, 4, nullptr, 0, 3, 0); }, Kind("RESV"),
         "LID=3\nGID=4\nUIDS=\nTIMO=0\n"},
        {"player count", [&] { TollbrayService::PCNT(p, 3); }, Kind("PCNT"), "LID=3\n"},
        {"host lost", [&] { TollbrayService::HLST(p, 3, 4, -1); }, Kind("HLST"), "LID=3\nGID=4\nHPID=-1\n"},
        {"host ack", [&] { TollbrayService::HACK(p, 3, 4); }, Kind("HACK"), "LID=3\nGID=4\n"},
        {"host transfer", [&] { TollbrayService::HXFR(p, 3, 4, 5, true); }, Kind("HXFR"),
         "LID=3\nGID=4\nPID=5\nHKEEP=1\n"},
        {"new host", [&] { TollbrayService::HTRS(p, 3, 4, 6001, 3658, 0xC0A80105); }, Kind("HTRS"),
         "LID=3\nGID=4\nPORT=3658\nINT-PORT=6001\nINT-IP=192.168.1.5\n"},
        {"new host, no local address", [&] { TollbrayService::HTRS(p, 3, 4, 6001, 3658, 0); }, Kind("HTRS"),
         "LID=3\nGID=4\nPORT=3658\n"},
        {"queue kick", [&] { TollbrayService::QKCK(p, 3, 4, 5, 2); }, Kind("QKCK"),
         "LID=3\nGID=4\nPID=5\nREASON=2\n"},
        {"dequeue", [&] { TollbrayService::DQEG(p, 3, 4, 5); }, Kind("DQEG"), "LID=3\nGID=4\nPID=5\n"},
        {"queue", [&] { TollbrayService::UQUE(p, 3, 4, queue, 3); }, Kind("UQUE"),
         "LID=3\nGID=4\nQUEUE=\"4,-2,9\"\n"},
        {"queue, empty", [&] { TollbrayService::UQUE(p, 3, 4, queue, 0); }, Kind("UQUE"), "LID=3\nGID=4\n"},
    };
    for (const Case& c : cases) {
        // The packet is shared, so the state and error left by the previous row are wiped.
        // Otherwise the checks below could pass on old values.
        p.requiredState = 0;
        p.error = 0;
        // A leftover field that no expected body contains. Each encoder has to empty the body
        // before it writes, which is the main thing the rows with an empty body, RLST and PING,
        // prove.
        p.SetString("stale", "1");
        c.encode();
        EXPECT_EQ(c.body, svctest::BodyText(p)) << c.name;
        EXPECT_EQ(c.kind, p.kind) << c.name;
        // Every request in the table must mark itself as needing a connection; zero was stored
        // before the call, so the value comes from the encoder.
        EXPECT_EQ(Zorv::kRequiresConnected, p.requiredState) << c.name;
        EXPECT_EQ(0, p.error) << c.name;
    }
}

// A refused form reports through the packet's error field and writes no tags. The caller has to
// look at the error, since the packet object itself stays usable.
TEST(LobbyRequests, FormsThatAreNotOfferedAreRefused) {
    Packet p;
    TollbrayService::GdatNotOffered(p);
    EXPECT_EQ(Zorv::kLobbyFormNotOffered, p.error);
    EXPECT_EQ("", svctest::BodyText(p));
    Zorv::LobbyEnterBase base;
    base.port = 9;
    TollbrayService::EgamNotOffered(p, 0, base);
    EXPECT_EQ(Zorv::kLobbyFormNotOffered, p.error);
    // The kind is still set on a refused request, so the error alone tells it apart from a valid
    // EGAM.
    EXPECT_EQ(Kind("EGAM"), p.kind);
}

// Sets nearly every field so that the full tag order of CGAM is fixed in one string. Fields left
// alone show their defaults, such as DISABLE-AUTO-DEQUEUE=0 and B-numObservers=0.
TEST(LobbyRequests, CreateWritesTheWholeRecord) {
    Zorv::LobbyGameRecord game;
    game.lobbyId = 3;
    game.reserveHost = true;
    game.SetName("night");
    // Numbers become letters on the wire: type 1 is TYPE=P, and join mode 1 further down is
    // JOIN=W.
    game.type = 1;
    game.queueLength = 4;
    game.hostTransfer = true;
    game.internalPort = 6002;
    game.maxPlayers = 8;
    game.maxObservers = 2;
    game.password = true;
    std::strcpy(game.ugid, "u-1");
    std::strcpy(game.secret, "s");
    game.attributes.SetText("track", "docks");
    game.SetVersion("1.2");
    // Each reserved id is written with its place counted from 1, so slot 0 gives 11-1 and slot 1
    // gives 12-2, joined by a semicolon.
    game.reserved[0] = 11;
    game.reserved[1] = 12;
    game.reservedCount = 2;
    game.reserveTimeout = 60;
    game.joinMode = 1;
    // A null text is accepted and sent as an empty RT= tag. This differs from UgamDetails, where a
    // null leaves RT out.
    game.SetRt(nullptr);
    Packet p;
    TollbrayService::CGAM(p, game, 3658, 0x7F000001);
    EXPECT_EQ("LID=3\nRESERVE-HOST=1\nNAME=night\nPORT=3658\nHTTYPE=A\nTYPE=P\nQLEN=4\n"
              "DISABLE-AUTO-DEQUEUE=0\nHXFR=1\nINT-PORT=6002\nINT-IP=127.0.0.1\nMAX-PLAYERS=8\n"
              "B-maxObservers=2\nB-numObservers=0\nPASSWORD=1\nUGID=u-1\nSECRET=s\nB-U-track=docks\n"
              "B-version=1.2\nRESERVE-IDS=11-1;12-2\nRESERVE-TIMEOUT=60\nJOIN=W\nRT=\n",
              svctest::BodyText(p));
    EXPECT_EQ(Kind("CGAM"), p.kind);

    // 199 letters and a terminator, longer than the name field takes. SetName cuts the text to 128
    // characters and keeps it terminated, so strlen is valid on the result.
    char longName[200];
    std::memset(longName, 'n', sizeof longName - 1);
    longName[sizeof longName - 1] = '\0';
    game.SetName(longName);
    EXPECT_EQ(128u, std::strlen(game.name));
}

// The id list is shortened to whole ids and the rest is dropped; a half-written number would name
// a different user.
TEST(LobbyRequests, ReservationIdsStopBeforeTheTextReaches256Characters) {
    int64_t ids[20];
    for (int64_t& id : ids)
        id = 1000000000000000000LL; // 19 digits, 20 with the separator
    Packet p;
    TollbrayService::RESV(p, 1, 2, ids, 20, 1, 0);
    // All 20 ids would need 20 * 20 - 1 = 399 characters and a terminator, exactly this size. A
    // shorter result can therefore only come from the encoder's own limit, not from this buffer.
    char uids[400];
    ASSERT_TRUE(p.GetString("UIDS", uids, sizeof uids));
    EXPECT_EQ(12 * 20 - 1, int(std::strlen(uids))); // 12 whole ids; a 13th would reach 259
}

// The key keeps 15 characters of the name, so two long names that agree in those 15 give the same
// name text.
TEST(LobbyLookupKey, NamesAreCutAndCopied) {
    const Zorv::LobbyGameLookupKey byName("a-very-long-user-name", 0, 0, 0, 0);
    EXPECT_STREQ("a-very-long-use", byName.name);
    // A null name is stored as an empty string, so the name can be compared without a null check.
    const Zorv::LobbyGameLookupKey byId(nullptr, 1, 2, 0, 0);
    Zorv::LobbyGameLookupKey copy;
    // Assignment and copy construction are checked apart, as they are separate operations on the
    // type. Both must carry the name and the numbers.
    copy = byId;
    EXPECT_STREQ("", copy.name);
    EXPECT_EQ(2, copy.values[1]);
    const Zorv::LobbyGameLookupKey again(byName);
    EXPECT_STREQ(byName.name, again.name);
}

// Maps one-letter codes and plain decimal numbers to reason numbers. Unknown text, empty text and
// null give 0, which is also the value of "f", so 0 alone does not prove that a code was
// recognised. A longer word such as "wait" is not read by its first letter.
TEST(LobbyCodes, ReasonsAndJoinModes) {
    struct Case {
        const char* text;
        // Passed on as the second argument. The "w" row sets it and expects 3; the enter record
        // further down reads the same letter as 0.
        bool queue;
        int32_t number;
    } cases[] = {{"c", false, 2},   {"f", false, 0},  {"h", false, 10}, {"q", false, 9},
                 {"r", false, 1},   {"t", false, 5},  {"w", true, 3},   {"wait", false, 0},
                 {"17", false, 17}, {"zz", false, 0}, {"", false, 0},   {nullptr, true, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(c.number, Zorv::LobbyReasonCode(c.text, c.queue)) << (c.text ? c.text : "null") << c.queue;
    EXPECT_EQ(2, Zorv::LobbyJoinMode("C"));
    // Unlike the reason codes, a join mode may be a whole word: "Wait" gives 1 just as W does in
    // the records below. Null and O both give 0.
    EXPECT_EQ(1, Zorv::LobbyJoinMode("Wait"));
    EXPECT_EQ(0, Zorv::LobbyJoinMode("O"));
    EXPECT_EQ(0, Zorv::LobbyJoinMode(nullptr));
}

TEST(LobbyRecords, GameDataAndPlatforms) {
    // The pair "B-U-=skip" has nothing after its prefix, so it must not become an attribute with
    // an empty name. B-maxObservers and B-version start with B- but not B-U-, so they stay out of
    // the map too, which leaves a count of 1.
    const char* text = "LID=3\nGID=4\nB-U-track=docks\nB-U-=skip\nN=night\nTYPE=P\nI=10.1.2.3\nP=3658\nPW=1\n"
                       "MP=8\nB-maxObservers=2\nHN=host\nHU=5000000000\nB-version=1.2\nPL=XBOX\nJ=C\n";
    Packet packet = svctest::WrapText(text);
    Zorv::LobbyGame game;
    game.Decode(packet);
    EXPECT_EQ(3, game.lid);
    EXPECT_EQ(4, game.gid);
    EXPECT_STREQ("night", game.name);
    EXPECT_TRUE(game.pType);
    EXPECT_EQ(3658, game.p);
    EXPECT_TRUE(game.pw);
    EXPECT_EQ(8, game.mp);
    EXPECT_EQ(5000000000LL, game.hu);
    EXPECT_STREQ("1.2", game.version);
    EXPECT_STREQ("10.1.2.3", game.platformId);
    EXPECT_EQ(2, game.joinMode);
    EXPECT_EQ(1, game.attributes.Count());
    char value[32];
    EXPECT_TRUE(game.attributes.GetText("track", value, sizeof value));
    EXPECT_STREQ("docks", value);

    // Decodes into the same record to show that old values are cleared: the platform id and join
    // mode go back to empty and 0. The platform match is case-sensitive, so "xbox" fills in no id,
    // and TYPE=PG does not count as P.
    Packet lower = svctest::WrapText("I=10.1.2.3\nPL=xbox\nTYPE=PG\n");
    game.Decode(lower);
    EXPECT_STREQ("", game.platformId);
    EXPECT_FALSE(game.pType);
    EXPECT_EQ(0, game.joinMode);
}

TEST(LobbyRecords, HostAddressesByPlatform) {
    Zorv::LobbyHostAddress host;
    Packet pc = svctest::WrapText("HUID=9\nI=10.0.0.1\nPL=PC\nP=3658\nINT-IP=192.168.0.2\nINT-PORT=6001\n");
    host.Decode(pc);
    EXPECT_STREQ("pc", host.pl);
    EXPECT_EQ(0x0A000001u, host.external.address);
    EXPECT_EQ(3658, host.external.port);
    EXPECT_EQ(0xC0A80002u, host.internal.address);
    EXPECT_EQ(6001, host.internal.port);
    Packet console =
        svctest::WrapText("I=123456789012\nPL=XboX360\nP=1\nINT-IP=192.168.0.2\nINT-PORT=6001\n");
    host.Decode(console);
    EXPECT_STREQ("xbox360", host.pl);
    EXPECT_EQ(123456789012LL, host.platformId);
    EXPECT_EQ(0u, host.internal.address);
    EXPECT_EQ(0, host.internalPort);

    Zorv::LobbyEnterGame enter;
    // The key is cut to its first 16 characters, dropping XYZ.
    Packet entered =
        svctest::WrapText("I=10.0.0.1\nP=2\nPID=4\nTICKET=t\nUGID=u\nEKEY=0123456789abcdefXYZ\nREASON=w\n");
    enter.Decode(entered);
    EXPECT_EQ(4, enter.pid);
    EXPECT_STREQ("0123456789abcdef", enter.ekey);
    // The letter w counts as a reason only for a queue, so an enter record reads it as 0 while the
    // queue status below reads 3.
    EXPECT_EQ(0, enter.reason);
    Zorv::LobbyQueueStatus queued;
    Packet status = svctest::WrapText("REASON=w\nQPOS=2\nQLEN=5\n");
    queued.Decode(status);
    EXPECT_EQ(3, queued.reason);
    EXPECT_EQ(2, queued.position);
    EXPECT_EQ(5, queued.length);
}

TEST(LobbyRecords, EnterRequestWithGroupAndAddresses) {
    // The GROUP.[] count says how many slots there are, and GROUP.1 is left out on purpose. A
    // missing slot reads as 0 and does not shift the later ones, so slot 2 still gives 43.
    Packet packet = svctest::WrapText("NAME=al\nUID=77\nPID=5\nTICKET=t\nIP=10.0.0.9\nPORT=3658\n"
                                      "R-INT-IP=192.168.0.9\nR-INT-PORT=6001\nR-U-car=gt\nGROUP.[]=3\n"
                                      "R-GROUPID=8\nPTYPE=Observer\nGROUP.0=41\nGROUP.2=43\n");
    Zorv::LobbyEnterRequest request;
    request.Decode(packet);
    EXPECT_STREQ("al", request.name);
    EXPECT_EQ(77, request.uid);
    EXPECT_EQ(0x0A000009u, request.external.address);
    EXPECT_TRUE(request.hasInternal);
    EXPECT_EQ(6001, request.internal.port);
    EXPECT_EQ(3, request.groupCount);
    EXPECT_EQ(41, request.GetGroup(0));
    EXPECT_EQ(0, request.GetGroup(1));
    EXPECT_EQ(43, request.GetGroup(2));
    EXPECT_EQ(8, request.groupId);
    // The whole word Observer is accepted, although EGAM itself sends the single letter O.
    EXPECT_TRUE(request.oType);
    // Only R-U-car becomes an attribute. R-INT-IP, R-INT-PORT and R-GROUPID share the R- prefix
    // but go to fields of their own.
    EXPECT_EQ(1, request.attributes.Count());
    // A negative count is treated as no groups, so it can never be used as a size. The internal
    // address flag from the first decode is cleared as well.
    Packet bare = svctest::WrapText("GROUP.[]=-4\n");
    request.Decode(bare);
    EXPECT_FALSE(request.hasInternal);
    EXPECT_EQ(0, request.groupCount);
}

TEST(LobbyRecords, Lists) {
    Zorv::LobbyReservation reservation;
    // The two lists of this record use different separators: commas in RESERVE and semicolons in
    // CANCEL. The quotes belong to the packet text and not to the values.
    Packet packet = svctest::WrapText("LID=1\nGID=2\nRESERVE=\"4,5,6\"\nCANCEL=\"7;8\"\n");
    reservation.Decode(packet);
    // Stops the test on a wrong count, before the lines below index past the end of the list.
    ASSERT_EQ(3, reservation.reserveCount);
    EXPECT_EQ(6, reservation.reserve[2]);
    ASSERT_EQ(2, reservation.cancelCount);
    EXPECT_EQ(8, reservation.cancel[1]);
    // The record holds its lists until Release, which also sets the pointer to null.
    reservation.Release();
    EXPECT_EQ(nullptr, reservation.reserve);

    Zorv::LobbyReservationCancel cancel;
    // This record does not split at commas: "4,5" gives one entry with the value 4.
    Packet commas = svctest::WrapText("CANCEL=\"4,5\"\n");
    cancel.Decode(commas);
    ASSERT_EQ(1, cancel.cancelCount);
    EXPECT_EQ(4, cancel.cancel[0]);
    Packet none = svctest::WrapText("LID=1\n");
    // Decoded again without a Release between. A packet without CANCEL must leave a count of 0 and
    // not the entry from before.
    cancel.Decode(none);
    EXPECT_EQ(0, cancel.cancelCount);
    cancel.Release();

    Zorv::LobbyGameReset reset;
    // Here the ids are separated by commas, and the first one needs 64 bits.
    Packet resetPacket = svctest::WrapText("RT=eu\nB-maxGameSize=6\nRESERVE-IDS=\"5000000000,12\"\n");
    reset.Decode(resetPacket);
    ASSERT_EQ(2, reset.reserveCount);
    EXPECT_EQ(5000000000LL, reset.reserveIds[0]);
    EXPECT_EQ(6, reset.maxGameSize);
    reset.Release();

    Zorv::LobbyQueueEntry entry;
    // Group ids may be negative, so -1 has to come through as a value and not as the end of the
    // list.
    Packet queued = svctest::WrapText("PID=5\nUID=6\nNAME=al\nGROUP=\"-1,3\"\n");
    entry.Decode(queued);
    ASSERT_EQ(2, entry.groupCount);
    EXPECT_EQ(-1, entry.group[0]);
    EXPECT_EQ(3, entry.group[1]);
    entry.Release();
}

TEST(LobbyRecords, SmallRecords) {
    // The UGID has 40 characters and the record keeps 36.
    Packet create = svctest::WrapText("LID=1\nGID=2\nMAX-PLAYERS=8\nSECRET=s\nUGID="
                                      "0123456789012345678901234567890123456789\nJOIN=W\nEKEY=k\n");
    Zorv::LobbyCreateAnswer answer;
    answer.Decode(create);
    EXPECT_EQ(8, answer.maxPlayers);
    EXPECT_EQ(36u, std::strlen(answer.ugid));
    EXPECT_EQ(1, answer.joinMode);
    Packet transfer = svctest::WrapText("HPID=3\nSECRET=x\nUGID=g\n");
    Zorv::LobbyHostTransfer host;
    host.Decode(transfer);
    EXPECT_EQ(3, host.hpid);
    // PID starts with P but lacks the dash, so only the two P- tags are counted as attributes.
    Packet player = svctest::WrapText("PID=4\nNAME=al\nUID=9\nP-car=gt\nP-skin=red\n");
    Zorv::LobbyPlayer lobbyPlayer;
    lobbyPlayer.Decode(player);
    EXPECT_EQ(2, lobbyPlayer.attributes.Count());
    Packet details = svctest::WrapText("UGID=g\nD-info=x\n");
    Zorv::LobbyGameDetails gameDetails;
    gameDetails.Decode(details);
    EXPECT_EQ(1, gameDetails.details.Count());
    Zorv::LobbyPlayerRef ref;
    Packet kick = svctest::WrapText("LID=1\nPID=7\n");
    ref.Decode(kick);
    EXPECT_EQ(7, ref.pid);
}

} // namespace
