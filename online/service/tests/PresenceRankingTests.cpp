// The presence and ranking services: every request's keys in order, the
// period ids and texts, the readers of ranking answers with their defaults
// and end rules, and the registration entries that make both services.
#include "online/service/Packet.h"
#include "online/service/PresenceRanking.h"
#include "online/service/ServiceEntries.h"
#include "online/service/ServiceHub.h"
#include "online/service/tests/support/PacketText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using Zorv::Packet;

struct Presence : Zorv::PresenceService {
    Presence() : Zorv::PresenceService(nullptr) {}
};
struct Ranking : Zorv::RankingService {
    Ranking() : Zorv::RankingService(nullptr) {}
};

// One packet serves all the cases. Each case holds a call that encodes a request, the kind the
// packet must carry afterwards and the whole body as text, so a key that is missing, added or out
// of order fails.
TEST(PresenceRanking, RequestsWriteTheirKeysInOrder) {
    Presence presence;
    Ranking ranking;
    char buffer[2048];
    Packet p(buffer, sizeof buffer);
    const int64_t ids[2] = {5, 9000000000LL};
    Zorv::PresenceStatus everything;
    // A show value of 7 has no word of its own and is written as "unknown", while 4 in the plain
    // status is written as "game". The three flag bits turn on the joinable, passive and
    // voiceenabled attributes.
    everything.show = 7;
    everything.flags = 7;
    std::strcpy(everything.status, "racing");
    std::strcpy(everything.prod, "tarmac");
    std::strcpy(everything.sessionId, "s-1");
    std::strcpy(everything.extra, "x");
    // Fields left at their defaults drop out of the body. The titleid attribute is the exception
    // and is written as 0.
    Zorv::PresenceStatus plain;
    plain.show = 4;
    // The second member is a set of period bits: 0x12 has bits 1 and 4, so its pt text is "1,4",
    // and no bits give an empty one. The null text of the second stat is written as an empty t and
    // not left out.
    const Zorv::SingleStatUpdate stats[2] = {{3, 0x12, "wins", 1.5f, "t"}, {0, 0, "laps", 2.0f, nullptr}};
    // Each set gives owner id, owner type, stat count and stats. The second has owner 0, so its o
    // and ot keys are left out although its type is 1, and its count of 1 takes just the first of
    // the two stats.
    const Zorv::OwnerStatUpdateSet sets[2] = {{77, 1, 2, stats}, {0, 1, 1, stats}};
    const char* const keys[2] = {"wins", "laps"};
    // The overloads that take ranked keys write a rank order beside each key and a second count at
    // the end. Plain keys write neither.
    const Zorv::RankedKey ranked[1] = {{"wins", 1}};
    const Zorv::Owner owner{1, 42};
    // Owner holds the type first and the id second, the other way round from the set above: {3, 2}
    // is written as ownerId=2 and ownerType=3.
    const Zorv::Owner owners[2] = {{1, 1}, {3, 2}};
    // The counts don't all stand in the same place: a set's stat count comes before its stats,
    // while the count of sets comes last. Values have four decimals, so 1.5 is "1.5000".
    const std::string statsBody =
        "TXN=UpdateStats\nu.0.o=77\nu.0.ot=1\nu.0.s.[]=2\nu.0.s.0.ut=3\nu.0.s.0.k=wins\n"
        "u.0.s.0.v=1.5000\nu.0.s.0.t=t\nu.0.s.0.pt=\"1,4\"\nu.0.s.1.ut=0\nu.0.s.1.k=laps\n"
        "u.0.s.1.v=2.0000\nu.0.s.1.t=\nu.0.s.1.pt=\nu.1.s.[]=1\nu.1.s.0.ut=3\n"
        "u.1.s.0.k=wins\nu.1.s.0.v=1.5000\nu.1.s.0.t=t\nu.1.s.0.pt=\"1,4\"\nu.[]=2\n";
    struct Case {
        const char* name;
        std::function<void()> encode;
        uint32_t kind;
        std::string body;
    } cases[] = {
        {"subscribe", [&] { presence.PresenceSubscribe(p, ids, 2); }, 0x70726573u,
         "TXN=PresenceSubscribe\nrequests.[]=2\nrequests.0.userId=5\nrequests.1.userId=9000000000\n"},
        {"subscribe to nobody", [&] { presence.PresenceSubscribe(p, nullptr, 0); }, 0x70726573u,
         "TXN=PresenceSubscribe\n"},
        {"unsubscribe", [&] { presence.PresenceUnsubscribe(p, ids, 1); }, 0x70726573u,
         "TXN=PresenceUnsubscribe\nrequests.[]=1\nrequests.0.userId=5\n"},
        {"status with everything", [&] { presence.SetPresenceStatus(p, everything); }, 0x70726573u,
         "TXN=SetPresenceStatus\nstatus.show=unknown\nstatus.status=racing\nstatus.prod=tarmac\n"
         "status.attributes.{extra}=x\nstatus.attributes.{joinable}=true\nstatus.attributes.{passive}=true\n"
         "status.attributes.{sessionid}=s-1\nstatus.attributes.{titleid}=0\n"
         "status.attributes.{voiceenabled}=true\n"},
        {"plain status", [&] { presence.SetPresenceStatus(p, plain); }, 0x70726573u,
         "TXN=SetPresenceStatus\nstatus.show=game\nstatus.attributes.{titleid}=0\n"},
        {"update stats", [&] { ranking.UpdateStats(p, sets, 2); }, 0x72616e6bu, statsBody},
        {"stats of an owner", [&] { ranking.GetStats(p, &owner, keys, 2, 16, 1); }, 0x72616e6bu,
         "TXN=GetStats\nowner=42\nownerType=1\nperiodId=4\nperiodPast=1\nkeys.0=wins\nkeys.1=laps\nkeys.[]="
         "2\n"},
        {"stats of nobody named", [&] { ranking.GetStats(p, nullptr, keys, 1, 3, 0); }, 0x72616e6bu,
         "TXN=GetStats\nperiodId=0\nperiodPast=0\nkeys.0=wins\nkeys.[]=1\n"},
        {"stats for owners", [&] { ranking.GetStatsForOwners(p, owners, 2, keys, 1, 2); }, 0x72616e6bu,
         "TXN=GetStatsForOwners\nowners.[]=2\nowners.0.ownerId=1\nowners.0.ownerType=1\nowners.1.ownerId=2\n"
         "owners.1.ownerType=3\nperiodId=1\nkeys.0=wins\nkeys.[]=1\n"},
        {"ranked stats", [&] { ranking.GetRankedStats(p, &owner, ranked, 1, 64, 2); }, 0x72616e6bu,
         "TXN=GetRankedStats\nowner=42\nownerType=1\nperiodId=6\nperiodPast=2\nkeys.0=wins\nrankOrders.0=1\n"
         "keys.[]=1\nrankOrders.[]=1\n"},
        {"ranked stats by plain keys", [&] { ranking.GetRankedStats(p, nullptr, keys, 1, 1, 0); },
         0x72616e6bu, "TXN=GetRankedStats\nperiodId=0\nperiodPast=0\nkeys.0=wins\nkeys.[]=1\n"},
        {"ranked stats for owners", [&] { ranking.GetRankedStatsForOwners(p, nullptr, 3, ranked, 1, 8); },
         0x72616e6bu,
         "TXN=GetRankedStatsForOwners\nowners.[]=3\nperiodId=3\nkeys.0=wins\nrankOrders.0=1\nkeys.[]=1\n"
         "rankOrders.[]=1\n"},
        {"top N", [&] { ranking.GetTopN(p, "wins", 1, 1, 10, 32, 0, 1); }, 0x72616e6bu,
         "TXN=GetTopN\nkey=wins\nownerType=1\nminRank=1\nmaxRank=10\nperiodId=5\nperiodPast=0\nrankOrder="
         "1\n"},
        {"top N and stats", [&] { ranking.GetTopNAndStats(p, "wins", 2, 1, 5, 4, 1, 0, keys, 1); },
         0x72616e6bu,
         "TXN=GetTopNAndStats\nkey=wins\nownerType=2\nminRank=1\nmaxRank=5\nperiodId=2\nperiodPast=1\n"
         "rankOrder=0\nkeys.0=wins\nkeys.[]=1\n"},
        {"top N and me", [&] { ranking.GetTopNAndMe(p, "wins", 1, 5, 4, 1, 0); }, 0x72616e6bu,
         "TXN=GetTopNAndMe\nkey=wins\nownerType=1\nminRank=1\nmaxRank=5\nperiodId=2\nperiodPast=1\n"
         "rankOrder=0\nincludeUser=1\n"},
        {"date range", [&] { ranking.GetDateRange(p, "wins", 2); }, 0x72616e6bu,
         "TXN=GetDateRange\nkey=wins\nperiodId=1\n"},
    };
    for (const Case& c : cases) {
        // This key must be gone from the body afterwards, which shows that each request clears the
        // packet before it writes. Without that, keys of one request would leak into the next.
        p.SetString("stale", "1");
        c.encode();
        EXPECT_EQ(c.body, svctest::BodyText(p)) << c.name;
        EXPECT_EQ(c.kind, p.kind) << c.name;
        EXPECT_EQ(0, p.error) << c.name;
    }
    // The lookup goes by the TXN text of a message, here an event and an exception and not an
    // answer to one of the requests above.
    EXPECT_STREQ("AsyncPresenceStatusEvent",
                 presence.FindTransaction(svctest::WrapText("TXN=AsyncPresenceStatusEvent\n"))->name);
    EXPECT_STREQ("TransactionException",
                 ranking.FindTransaction(svctest::WrapText("TXN=TransactionException\n"))->name);
}

TEST(PresenceRanking, PeriodIdsAndTexts) {
    const struct {
        // A type with a single bit from 1 to 64 gives the position of that bit, so 16 gives 4.
        // Mixed bits such as 3, no bits and 128 all give 0, the same id as type 1, so an id of 0
        // doesn't prove that the type was valid.
        int32_t type, id;
    } ids[] = {{1, 0}, {2, 1}, {3, 0}, {4, 2}, {8, 3}, {16, 4}, {32, 5}, {64, 6}, {128, 0}, {0, 0}};
    for (const auto& c : ids)
        EXPECT_EQ(Zorv::RankingService::PeriodId(c.type), c.id) << c.type;
    const struct {
        // Bits 0 to 6 are listed in rising order. 0x180 has only bits 7 and 8, so nothing is
        // written for it. The longest text has 13 characters and fits the buffer of 16.
        int32_t bits;
        const char* text;
    } texts[] = {{0x12, "1,4"}, {0, ""}, {0x7F, "0,1,2,3,4,5,6"}, {0x180, ""}};
    for (const auto& c : texts) {
        char text[16];
        Zorv::RankingService::PeriodTypesText(c.bits, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.bits;
    }
}

TEST(PresenceRanking, ReadersKeepToTheirCountsAndDefaults) {
    // The stated count is 3, so entry 3 lies outside it although the text holds its key.
    const Packet list = svctest::WrapText("stats.[]=3\nstats.0.key=wins\nstats.0.value=12.5\nstats.0.rank=4\n"
                                          "stats.1.value=3\nstats.2.key=laps\nstats.2.text=best\n"
                                          "stats.3.key=beyond\n");
    Zorv::StatListReader reader;
    reader.Begin(list);
    Zorv::StatValue stat;
    ASSERT_TRUE(reader.Next(stat));
    EXPECT_STREQ(stat.key, "wins");
    EXPECT_FLOAT_EQ(stat.value, 12.5f);
    EXPECT_EQ(stat.rank, 4);
    // False does not have to mean the end of the list. The reader has moved past the entry without
    // a key, and the next call returns entry 2, so a loop that stops at the first false would miss
    // "laps".
    EXPECT_FALSE(reader.Next(stat)) << "an entry without a key is absent, whatever else it holds";
    ASSERT_TRUE(reader.Next(stat));
    EXPECT_STREQ(stat.key, "laps");
    // The same StatValue held 12.5 and rank 4 before, so zero here means that missing fields are
    // reset and don't keep the last entry's content.
    EXPECT_EQ(stat.value, 0.0f);
    EXPECT_STREQ(stat.text, "best");
    EXPECT_EQ(stat.rank, 0);
    EXPECT_FALSE(reader.Next(stat)) << "past the count";

    const Packet top =
        svctest::WrapText("stats.[]=1\nstats.0.value=99\nstats.0.rank=1\nstats.0.owner=123456789012\n"
                          "stats.0.name=AVeryLongRacerNameThatGoesOnAndOnForever\n");
    // Begin points the reader at another packet and starts again from entry 0, although the first
    // list was read to its end.
    reader.Begin(top);
    Zorv::TopNEntry row;
    ASSERT_TRUE(reader.NextTopN(row));
    EXPECT_EQ(row.owner, 123456789012LL);
    EXPECT_EQ(row.rank, 1);
    // The name in the text has 40 characters and is cut to 31. The owner id above it needs more
    // than 32 bits and comes through whole.
    EXPECT_EQ(std::strlen(row.name), 31u);
    EXPECT_FALSE(reader.NextTopN(row));
    EXPECT_EQ(row.owner, 0) << "cleared before the index is checked";

    // The first owner's stat count serves for every owner.
    const Packet owners = svctest::WrapText(
        "stats.[]=2\nstats.0.ownerId=7\nstats.0.ownerType=1\nstats.0.stats.[]=1\nstats.0.stats.0.key=a\n"
        "stats.1.ownerId=8\nstats.1.stats.[]=2\nstats.1.stats.0.key=b\nstats.1.stats.1.key=c\n"
        "stats.1.stats.0.value=2\n");
    Zorv::OwnerStatsReader byOwner;
    byOwner.Begin(owners);
    // The first owner states one stat and the second states two, and the count is taken from the
    // first.
    EXPECT_EQ(byOwner.StatCount(), 1);
    // The owner's index comes first, then the stat's index within that owner.
    ASSERT_TRUE(byOwner.GetStat(1, 0, stat));
    EXPECT_STREQ(stat.key, "b");
    EXPECT_FLOAT_EQ(stat.value, 2.0f);
    // Key "c" is in the text, but index 1 is not below the shared count of 1, so it can't be
    // reached.
    EXPECT_FALSE(byOwner.GetStat(1, 1, stat));
    EXPECT_FALSE(byOwner.GetStat(2, 0, stat));
    Zorv::StatOwner who;
    ASSERT_TRUE(byOwner.GetOwner(1, who));
    EXPECT_EQ(who.ownerId, 8);
    // The second owner has no type in the text, and the missing field reads as 0.
    EXPECT_EQ(who.ownerType, 0);
    EXPECT_FALSE(byOwner.GetOwner(2, who));
}

TEST(PresenceRanking, TheirEntriesMakeTheServicesAtTheirPositions) {
    Zorv::ServiceHubImpl* hub = Zorv::ServiceHubImpl::Create();
    ASSERT_NE(hub, nullptr);
    // The three entries run one after the other on the same hub, so each pass has to leave its
    // position empty again.
    for (const auto& [name, position] : {std::pair{"PresenceService", 2}, std::pair{"RankingService", 9},
                                         std::pair{"AchievementManager", 26}}) {
        Zorv::ServiceRegistrationEntry* entry = Zorv::CreateServiceEntry(name);
        ASSERT_NE(entry, nullptr) << name;
        entry->Create(hub);
        ASSERT_NE(hub->Accessor(position), nullptr) << name;
        // The content service's kind is none the hub routes.
        const uint32_t kinds[] = {0, 0, 0x70726573u, 0x6664626bu, 0, 0x626c6f62u, 0, 0, 0, 0x72616e6bu};
        // The table of kinds has ten places, and position 26 would read past its end. The
        // achievement entry is therefore checked by position alone.
        if (position < 10) {
            EXPECT_EQ(hub->ServiceForKind(kinds[position]), hub->Accessor(position)) << name;
        }
        // Ends the service but not the entry, which needs its own Destroy. The hub goes last, once
        // no entry uses it.
        entry->DestroyObjects(hub);
        EXPECT_EQ(hub->Accessor(position), nullptr) << name;
        entry->Destroy();
    }
    hub->Destroy();
}

} // namespace
