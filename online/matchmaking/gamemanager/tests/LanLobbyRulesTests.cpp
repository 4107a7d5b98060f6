/*
 * Checks the rules of the LAN lobby that need no network: how a collected game is written for the
 * browser, which games answer a query, who is asked to be the next host, and whose removal notice
 * counts. Most tests are tables in which a row differs from a valid starting point by very little,
 * so a failing row points to a single rule. The functions get their input as plain values and no
 * manager or game is built.
 */
#include "online/matchmaking/gamemanager/LanLobbyRules.h"
#include "online/matchmaking/gamemanager/LobbyMessages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using Zorv::LanMessage;
using Zorv::LanQueryCandidate;
using Zorv::LanTransferPlayer;

TEST(LanLobbyRules, ACollectedGameBecomesTheBrowsersGameData) {
    Zorv::LanGameRecord g;
    // The id comes out in decimal: 0x0A000105 is 167772160 + 261 = 167772421.
    g.gid = 0x0A000105;
    std::strcpy(g.name, "Night Run");
    g.type = 1;
    g.participantCapacity = 8, g.participants = 3, g.observerCapacity = 2, g.observers = 1;
    // "JP" is listed less connected: 5 - 3 gives the expected 2 players still joining.
    g.linkPort = 6001, g.connected = 3, g.listed = 5;
    std::strcpy(g.hostName, "Racer");
    g.hostUserId = 5000000001ll;
    std::strcpy(g.version, "1.0");
    g.access = 1;
    // The game's own attributes are written with "B-U-" in front, which keeps them apart from
    // fields such as "B-version".
    g.attributes.AddPair("track", "docks");
    char buffer[1024];
    Zorv::Packet out(buffer, sizeof buffer);
    Zorv::WriteLanGameData(g, 77, out);
    EXPECT_EQ(Zorv::LobbyKind("GDAT"), out.kind);
    const std::pair<const char*, const char*> expected[] = {
        {"TID", "77"},
        {"LID", "-2"},
        {"GID", "167772421"},
        {"N", "Night Run"},
        {"TYPE", "P"},
        {"MP", "8"},
        {"AP", "3"},
        {"JP", "2"},
        {"B-maxObservers", "2"},
        {"B-numObservers", "1"},
        {"HN", "Racer"},
        {"HU", "5000000001"},
        {"B-version", "1.0"},
        {"J", "W"},
        {"B-U-track", "docks"},
    };
    for (const auto& [key, value] : expected) {
        char got[128] = {};
        EXPECT_TRUE(out.GetString(key, got, sizeof got)) << key;
        EXPECT_STREQ(value, got) << key;
    }

    // Another type has no "TYPE"; more connected than listed never gives a
    // negative count; closed is "C", anything else open.
    struct Case {
        int8_t type, access;
        uint16_t connected, listed;
        const char* typeText; // null: absent
        const char* join;
        int32_t joining;
    };
    // Listed less connected stops at 0: 4 - 1 gives 3, while 1 - 4 gives 0 and not -3. Types 2 and
    // -1 are written without a "TYPE", and access 7 falls back to "O".
    const Case cases[] = {
        {0, 2, 1, 4, "G", "C", 3},
        {2, 0, 4, 1, nullptr, "O", 0},
        {-1, 7, 0, 0, nullptr, "O", 0},
    };
    for (const Case& c : cases) {
        g.type = c.type, g.access = c.access, g.connected = c.connected, g.listed = c.listed;
        // Each row starts a new packet over the same buffer, and the packet checked above is no
        // longer read.
        Zorv::Packet p(buffer, sizeof buffer);
        Zorv::WriteLanGameData(g, 1, p);
        char text[16] = {};
        EXPECT_EQ(c.typeText != nullptr, p.GetString("TYPE", text, sizeof text)) << int(c.type);
        if (c.typeText != nullptr) {
            EXPECT_STREQ(c.typeText, text);
        }
        ASSERT_TRUE(p.GetString("J", text, sizeof text));
        EXPECT_STREQ(c.join, text);
        // The default of -99 tells a missing field from a real count of 0.
        EXPECT_EQ(c.joining, p.GetNumber("JP", -99));
    }
}

TEST(LanLobbyRules, AGameQueryFindsOnlyTheGamesItsFiltersAllow) {
    Zorv::LanAttributes attributes;
    attributes.AddPair("mode", "circuit");
    // This game passes a plain query, so each row's change is the only reason for a different
    // result.
    LanQueryCandidate base;
    base.onLan = true, base.state = 5, base.type = 0, base.listed = 3, base.totalCapacity = 8;
    base.joinStatus = 0, base.name = "Friday Night Run", base.attributes = &attributes;
    struct Case {
        const char* name;
        // Rows change the query, the game or both. The lambdas capture nothing, so they convert to
        // plain function pointers.
        void (*change)(LanMessage&, LanQueryCandidate&);
        bool found;
    };
    // The limits are tried on both sides: with room for 8, a game listing 8 is full and one
    // listing 7 isn't; with 3 listed, a minimum of 3 passes and 4 fails. A full game is still
    // found if the query doesn't ask for room.
    const Case cases[] = {
        {"plain query", [](LanMessage&, LanQueryCandidate&) {}, true},
        {"not on the LAN", [](LanMessage&, LanQueryCandidate& g) { g.onLan = false; }, false},
        {"not in game", [](LanMessage&, LanQueryCandidate& g) { g.state = 4; }, false},
        {"another type", [](LanMessage& q, LanQueryCandidate&) { q.gameType = 1; }, false},
        {"full, not-full asked", [](LanMessage& q, LanQueryCandidate& g) { q.notFull = true, g.listed = 8; },
         false},
        {"full, not asked", [](LanMessage&, LanQueryCandidate& g) { g.listed = 8; }, true},
        {"room left, not-full asked",
         [](LanMessage& q, LanQueryCandidate& g) { q.notFull = true, g.listed = 7; }, true},
        {"private, not-private asked",
         [](LanMessage& q, LanQueryCandidate& g) { q.notPrivate = true, g.joinStatus = 2; }, false},
        {"waiting, not-private asked",
         [](LanMessage& q, LanQueryCandidate& g) { q.notPrivate = true, g.joinStatus = 1; }, true},
        {"below the minimum size", [](LanMessage& q, LanQueryCandidate&) { q.minimumSize = 4; }, false},
        {"at the minimum size", [](LanMessage& q, LanQueryCandidate&) { q.minimumSize = 3; }, true},
        {"a favourite part of the name",
         [](LanMessage& q, LanQueryCandidate&) {
             // One matching favourite is enough: "Drift" isn't in "Friday Night Run", but "Night"
             // is, as a part of the name.
             q.favouriteCount = 2, std::strcpy(q.favourites[0], "Drift"),
             std::strcpy(q.favourites[1], "Night");
         },
         true},
        {"favourites compare case",
         [](LanMessage& q, LanQueryCandidate&) {
             q.favouriteCount = 1, std::strcpy(q.favourites[0], "night");
         },
         false},
        {"a filter equal", [](LanMessage& q, LanQueryCandidate&) { q.filters.AddPair("mode", "circuit"); },
         true},
        {"a filter different", [](LanMessage& q, LanQueryCandidate&) { q.filters.AddPair("mode", "sprint"); },
         false},
        {"a filter the game lacks",
         [](LanMessage& q, LanQueryCandidate&) { q.filters.AddPair("track", "docks"); }, false},
        {"an empty filter the game lacks",
         [](LanMessage& q, LanQueryCandidate&) { q.filters.AddPair("track", ""); }, true},
    };
    for (const Case& c : cases) {
        // A new message and a fresh copy of the game for each row, so that a filter set by one row
        // can't affect the next.
        auto query = std::make_unique<LanMessage>();
        query->type = Zorv::kLanGameQuery;
        LanQueryCandidate game = base;
        c.change(*query, game);
        EXPECT_EQ(c.found, Zorv::LanQueryAccepts(*query, game)) << c.name;
    }
}

TEST(LanLobbyRules, TheNextHostIsTheNamedPlayerThenTheLowestParticipantAbove) {
    // Host 0, observer 1, participants 2, 3 and 5.
    const LanTransferPlayer players[] = {{5, false}, {0, false}, {3, false}, {1, true}, {2, false}};
    struct Case {
        const char* name;
        // Previous is the player asked last, or -1 before anyone was asked. The caller passes each
        // result back in to go on to the next.
        int32_t named, previous, expected;
    };
    // With 3 named, the calls give 3, then 2, then 5, then -1: the named player goes first and is
    // skipped on the way up. Observer 1 is passed over in the search and returned only when named.
    // Host 0 is not returned even when named. The list is unsorted, so the lowest id has to be
    // searched for.
    const Case cases[] = {
        {"the named player first", 3, -1, 3},
        {"the named one did not answer: from the lowest, skipping it", 3, 3, 2},
        {"then upwards past the named one", 3, 2, 5},
        {"none left", 3, 5, -1},
        {"none named: the lowest participant", -1, -1, 2},
        {"none named, then the next", -1, 2, 3},
        {"a named observer is asked first", 1, -1, 1},
        {"the host named: never the host", 0, -1, 2},
        {"a named player not in the game", 9, -1, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Zorv::NextLanHostCandidate(players, 5, c.named, c.previous, 0)) << c.name;
    // A count of 0 gives -1, the same answer as when all candidates have been asked.
    EXPECT_EQ(-1, Zorv::NextLanHostCandidate(players, 0, -1, -1, 0));
}

TEST(LanLobbyRules, AGamesRemovalIsTakenOnlyFromItsHost) {
    // A game's id holds its host's LAN id in the upper 24 bits: 0x0A000105 without its last byte
    // is 0x0A0001, so only that sender is accepted.
    struct Case {
        uint32_t sender;
        int32_t gid;
        bool host;
    };
    // 0xFFFFFF01 is negative as an int32_t. A plain signed shift would fill the top with ones and
    // give 0xFFFFFFFF, which no longer equals the sender 0xFFFFFF.
    const Case cases[] = {
        {0x0A0001u, 0x0A000105, true},
        {0x0A0002u, 0x0A000105, false},
        {0x000000u, 0x00000005, true},
        {0xFFFFFFu, int32_t(0xFFFFFF01u), true}, // a LAN id with its top bit set
        {0x7FFFFFu, int32_t(0xFFFFFF01u), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.host, Zorv::LanSentByGameHost(c.sender, c.gid)) << std::hex << c.sender << " " << c.gid;
}

} // namespace
