/*
 * Turns LAN messages into bytes with WriteLanMessage and back with ReadLanMessage, to hold both
 * ends of the datagram format together. A table of filled messages goes out through Encode and
 * comes back to a check of its own. Two fixed messages are then compared byte for byte, so that a
 * change made alike in writer and reader still shows. The last part builds or alters bytes by
 * hand, to reach the refusal codes and the limits of the records. No state passes from one test to
 * the next.
 */
#include "online/matchmaking/gamemanager/LanMessages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Zorv::GameManagerPacketBuffer;
using Zorv::LanMessage;

// The failure is not fatal here, because a function that returns a value cannot use ASSERT; the
// bytes written so far go back and the caller's comparison fails as well. The result is a copy, so
// it outlives the packet buffer.
std::vector<uint8_t> Encode(const LanMessage& m) {
    GameManagerPacketBuffer out(4096);
    EXPECT_EQ(0, Zorv::WriteLanMessage(m, out)) << m.type;
    return {out.Data(), out.Data() + out.Length()};
}

// The values are chosen to show damage: -5000000001 does not fit in 32 bits, so a host user id cut
// to half its width would read back as another number, and its sign must survive too.
void FillGame(Zorv::LanGameRecord& g) {
    g.gid = 0x0A000105;
    std::strcpy(g.name, "Night Run");
    g.type = 1;
    g.participantCapacity = 8;
    g.participants = 3;
    g.observerCapacity = 2;
    g.observers = 1;
    g.linkPort = 6002;
    g.connected = 3;
    g.listed = 4;
    std::strcpy(g.hostName, "Racer");
    g.hostUserId = -5000000001ll;
    std::strcpy(g.version, "1.0");
    g.access = 2;
    g.attributes.AddPair("track", "docks");
}

// Every type, written and read back: each field the type carries survives,
// and every shorter prefix of the bytes is refused rather than half read.
TEST(LanMessages, EveryTypeReadsBackWholeAndNoPrefixReads) {
    // Plain function pointers are enough because none of the lambdas captures anything. The check
    // sees the message that was read, not the one that was filled.
    struct Case {
        const char* name;
        void (*fill)(LanMessage&);
        void (*check)(const LanMessage&);
    };
    const Case cases[] = {
        {"game query",
         [](LanMessage& m) {
             // 0xBEEF has its top bit set, so it comes back as 48879 only when the TID is handled
             // as unsigned 16 bits.
             m.type = Zorv::kLanGameQuery, m.tid = 0xBEEF, m.gameType = 1, m.notFull = true;
             m.minimumSize = -3, m.favouriteCount = 2;
             std::strcpy(m.favourites[0], "Night"), std::strcpy(m.favourites[1], "Drift");
             m.filters.AddPair("mode", "circuit");
         },
         [](const LanMessage& m) {
             EXPECT_EQ(0xBEEF, m.tid);
             EXPECT_EQ(1, m.gameType);
             EXPECT_TRUE(m.notFull);
             // The fill leaves this flag alone while setting notFull, so the two flags cannot be
             // swapped or merged unnoticed.
             EXPECT_FALSE(m.notPrivate);
             EXPECT_EQ(-3, m.minimumSize);
             ASSERT_EQ(2, m.favouriteCount);
             // Looking at the second name also shows that the reader moved past the first by the
             // right length.
             EXPECT_STREQ("Drift", m.favourites[1]);
             EXPECT_STREQ("circuit", m.filters.Find("mode"));
         }},
        {"game info", [](LanMessage& m) { m.type = Zorv::kLanGameInfo, m.tid = 7, FillGame(m.game); },
         [](const LanMessage& m) {
             EXPECT_EQ(7, m.tid);
             // FillGame sets the gid of the game record alone, so this expects the reader to put
             // the record's id in the message's own gid as well.
             EXPECT_EQ(0x0A000105, m.gid);
             EXPECT_STREQ("Night Run", m.game.name);
             EXPECT_EQ(6002, m.game.linkPort);
             EXPECT_EQ(4, m.game.listed);
             EXPECT_EQ(-5000000001ll, m.game.hostUserId);
             EXPECT_EQ(2, m.game.access);
             EXPECT_STREQ("docks", m.game.attributes.Find("track"));
         }},
        {"game data request",
         [](LanMessage& m) { m.type = Zorv::kLanGameDataRequest, m.tid = -9, m.gid = 513; },
         [](const LanMessage& m) {
             EXPECT_EQ(-9, m.tid);
             EXPECT_EQ(513, m.gid);
         }},
        {"game data",
         [](LanMessage& m) {
             m.type = Zorv::kLanGameData, m.tid = 11, m.found = true;
             FillGame(m.game);
             m.details.AddPair("weather", "rain");
             m.playerCount = 2;
             // Player 0 keeps its defaults. The values sit in player 1, so they read back right
             // only if the whole of player 0, empty attributes included, was consumed first.
             m.players[1].id = 4, m.players[1].userId = 77, std::strcpy(m.players[1].name, "Other");
             m.players[1].attributes.AddPair("car", "coupe");
         },
         [](const LanMessage& m) {
             EXPECT_TRUE(m.found);
             EXPECT_EQ(0x0A000105, m.gid);
             EXPECT_STREQ("rain", m.details.Find("weather"));
             ASSERT_EQ(2, m.playerCount);
             EXPECT_EQ(4, m.players[1].id);
             EXPECT_EQ(77, m.players[1].userId);
             EXPECT_STREQ("Other", m.players[1].name);
             EXPECT_STREQ("coupe", m.players[1].attributes.Find("car"));
         }},
        {"game data, not found",
         [](LanMessage& m) { m.type = Zorv::kLanGameData, m.tid = 12, m.found = false; },
         [](const LanMessage& m) {
             EXPECT_EQ(12, m.tid);
             EXPECT_FALSE(m.found);
             EXPECT_EQ(0, m.playerCount);
         }},
        {"enter request",
         [](LanMessage& m) {
             m.type = Zorv::kLanEnterRequest, m.tid = 3, m.gid = 600, m.userId = 42, m.observer = true;
             std::strcpy(m.name, "Joiner");
             m.entrant.AddPair("car", "van");
         },
         [](const LanMessage& m) {
             EXPECT_EQ(600, m.gid);
             EXPECT_STREQ("Joiner", m.name);
             EXPECT_EQ(42, m.userId);
             EXPECT_TRUE(m.observer);
             EXPECT_STREQ("van", m.entrant.Find("car"));
         }},
        {"enter result",
         [](LanMessage& m) { m.type = Zorv::kLanEnterResult, m.tid = 3, m.result = -1, m.gid = 600; },
         [](const LanMessage& m) {
             EXPECT_EQ(-1, m.result);
             EXPECT_EQ(600, m.gid);
         }},
        {"enter grant",
         [](LanMessage& m) {
             // 0xFFFFFFF0 lies above the signed 32-bit range, so the player id has to stay
             // unsigned through the codec.
             m.type = Zorv::kLanEnterGrant, m.gid = 600, m.allowed = true, m.playerId = 0xFFFFFFF0u;
             m.port = 3659, m.hostUserId = 5000000001ll;
         },
         [](const LanMessage& m) {
             EXPECT_TRUE(m.allowed);
             EXPECT_EQ(0xFFFFFFF0u, m.playerId);
             EXPECT_EQ(3659, m.port);
             EXPECT_EQ(5000000001ll, m.hostUserId);
         }},
        {"enter refusal", [](LanMessage& m) { m.type = Zorv::kLanEnterGrant, m.gid = 600, m.reason = 2; },
         [](const LanMessage& m) {
             EXPECT_FALSE(m.allowed);
             EXPECT_EQ(2, m.reason);
         }},
        {"cancel enter", [](LanMessage& m) { m.type = Zorv::kLanCancelEnter, m.gid = -600; },
         [](const LanMessage& m) { EXPECT_EQ(-600, m.gid); }},
        {"game removed", [](LanMessage& m) { m.type = Zorv::kLanGameRemoved, m.gid = 601; },
         [](const LanMessage& m) { EXPECT_EQ(601, m.gid); }},
        {"host lost", [](LanMessage& m) { m.type = Zorv::kLanHostLost, m.gid = 602, m.hostPlayerId = 1; },
         [](const LanMessage& m) {
             EXPECT_EQ(602, m.gid);
             EXPECT_EQ(1u, m.hostPlayerId);
         }},
        {"host acknowledge", [](LanMessage& m) { m.type = Zorv::kLanHostAcknowledge, m.gid = 603; },
         [](const LanMessage& m) { EXPECT_EQ(603, m.gid); }},
        {"host transfer start",
         [](LanMessage& m) {
             m.type = Zorv::kLanHostTransferStart, m.gid = 604, m.hostPlayerId = 3, m.keep = true;
         },
         [](const LanMessage& m) {
             EXPECT_EQ(3u, m.hostPlayerId);
             EXPECT_TRUE(m.keep);
         }},
        {"host transfer finish",
         [](LanMessage& m) {
             // The old and the new game id travel in one message, so they get different values to
             // show a swap.
             m.type = Zorv::kLanHostTransferFinish, m.gid = 604, m.newGid = 0x0B000201, m.port = 3660;
             m.hostUserId = -1;
         },
         [](const LanMessage& m) {
             EXPECT_EQ(604, m.gid);
             EXPECT_EQ(0x0B000201, m.newGid);
             EXPECT_EQ(3660, m.port);
             EXPECT_EQ(-1, m.hostUserId);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sender and receiver are new for each case, so a field that passes its check cannot be
        // left over from the case before.
        auto sent = std::make_unique<LanMessage>();
        c.fill(*sent);
        const std::vector<uint8_t> bytes = Encode(*sent);
        // The first byte is the type added to 0x80: type 2, the game data request, starts with
        // 0x82.
        ASSERT_EQ(0x80 + sent->type, bytes[0]);
        auto got = std::make_unique<LanMessage>();
        ASSERT_EQ(0, Zorv::ReadLanMessage(bytes.data(), int32_t(bytes.size()), *got));
        EXPECT_EQ(sent->type, got->type);
        c.check(*got);
        // The loop begins with no bytes at all and stops one byte short of the whole message, the
        // one length that must read. A new target each time keeps one cut read from helping the
        // next.
        for (size_t n = 0; n < bytes.size(); ++n) {
            auto cut = std::make_unique<LanMessage>();
            EXPECT_NE(0, Zorv::ReadLanMessage(bytes.data(), int32_t(n), *cut)) << "prefix of " << n;
        }
    }
}

TEST(LanMessages, NumbersTravelInTheGameManagersCodec) {
    LanMessage m;
    m.type = Zorv::kLanGameDataRequest, m.tid = -1, m.gid = 0x01020304;
    // Signed 32-bit numbers travel with 0x80000000 added, high byte first: -1 becomes 7F FF FF FF
    // and 0x01020304 becomes 81 02 03 04.
    EXPECT_EQ((std::vector<uint8_t>{0x82, 0x7F, 0xFF, 0xFF, 0xFF, 0x81, 0x02, 0x03, 0x04}), Encode(m));
    LanMessage q;
    // Zero shows the two kinds of number apart: signed fields write it as 0x80 followed by zeros,
    // unsigned ones as plain zeros. The name count is an unsigned 16-bit zero, the pair count a
    // signed byte and so 0x80.
    q.type = Zorv::kLanGameQuery, q.tid = 0x1234, q.gameType = 0, q.minimumSize = 0;
    // u16 TID as it is, signed byte and 32-bit size offset, no names, no pairs.
    EXPECT_EQ((std::vector<uint8_t>{0x80, 0x12, 0x34, 0x80, 0, 0, 0x80, 0, 0, 0, 0, 0, 0x80}), Encode(q));
}

// Datagrams come from anyone on the network: what cannot be a message is
// refused, and what is larger than the records keeps within them.
TEST(LanMessages, HostileMessagesAreRefusedOrKeptWithinTheirRecords) {
    auto m = std::make_unique<LanMessage>();
    // One below the base of 0x80, so taking the base away would leave type -1.
    const uint8_t belowBase[] = {0x7F, 0, 0, 0, 0};
    EXPECT_EQ(Zorv::kLanUnknownType, Zorv::ReadLanMessage(belowBase, 5, *m));
    // 0x8D less 0x80 is 13, one past the last type.
    const uint8_t pastLast[] = {0x8D, 0, 0, 0, 0};
    EXPECT_EQ(Zorv::kLanUnknownType, Zorv::ReadLanMessage(pastLast, 5, *m));
    EXPECT_EQ(13, m->type) << "the type is kept for the log";
    // An empty read has to be refused before the type byte is looked at, since there is no memory
    // behind the pointer.
    EXPECT_NE(0, Zorv::ReadLanMessage(nullptr, 0, *m));

    // A string whose length runs far past the data.
    const uint8_t longName[] = {0x84, 0x80, 0, 0, 1, 0x80, 0, 0, 2, 0x7F, 0xFF, 0xFF, 0xFF, 'a'};
    EXPECT_EQ(Zorv::kPacketOverrun, Zorv::ReadLanMessage(longName, sizeof longName, *m));

    // 33 players is more than any game holds.
    LanMessage data;
    // With no players the message ends in the player count, which is what lets the next lines
    // change the count by position.
    data.type = Zorv::kLanGameData, data.found = true;
    std::vector<uint8_t> bytes = Encode(data);
    // The count is two bytes, high byte first. This makes sure the high byte is zero, so that
    // writing 33 to the last byte gives 0x0021 and not some larger number. A field added after the
    // count would break this step.
    ASSERT_EQ(0, bytes[bytes.size() - 2]);
    bytes[bytes.size() - 1] = 33;
    EXPECT_EQ(Zorv::kLanTooManyPlayers, Zorv::ReadLanMessage(bytes.data(), int32_t(bytes.size()), *m));

    // 20 favourite names and 20 filter pairs of 100 characters: 8 names and
    // 16 pairs are kept, each cut to 63 characters, and the message reads.
    GameManagerPacketBuffer out(8192);
    // A query laid out by hand in the order of the 13-byte one above: type, TID, signed game type,
    // two plain bytes, 32-bit minimum size, then names and pairs.
    out.WriteU8(0x80);
    out.WriteU16(1);
    out.WriteS8(0);
    out.WriteU8(0);
    out.WriteU8(0);
    out.WriteS32(0);
    // Every pair gets this same key, so the count checked below also shows that equal keys are
    // stored as separate pairs.
    const std::string longText(100, 'x');
    out.WriteU16(20);
    for (int i = 0; i < 20; ++i)
        out.WriteString(("n" + std::to_string(i)).c_str());
    out.WriteS8(20);
    for (int i = 0; i < 20; ++i)
        out.WriteString(longText.c_str()), out.WriteString("v");
    // An overfull buffer would leave a broken message and make the read fail for the wrong reason.
    ASSERT_EQ(0, out.Error());
    ASSERT_EQ(0, Zorv::ReadLanMessage(out.Data(), out.Length(), *m));
    // The names past the limit still have to be read and dropped. If the reader stopped after n7,
    // it would take the text of n8 for the pair count and the filters below would come out wrong.
    EXPECT_EQ(Zorv::kLanMaxFavourites, m->favouriteCount);
    EXPECT_STREQ("n7", m->favourites[7]);
    EXPECT_EQ(Zorv::LanAttributes::kMaxPairs, m->filters.count);
    // Index 15 is the last pair kept, so the cut to 63 characters applies up to the end of the
    // record.
    EXPECT_EQ(63u, std::strlen(m->filters.keys[15]));
}

} // namespace
