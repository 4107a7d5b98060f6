// The achievement service: every request's keys in order, and the chunked
// list readers with their end rules, defaults and attribute views.
#include "online/service/AchievementService.h"
#include "online/service/Packet.h"
#include "online/service/tests/support/PacketText.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using Zorv::Packet;

// Lets the tests build the service with a null argument. They use it to encode requests and to
// look up a transaction by its text.
struct Achievements : Zorv::AchievementService {
    Achievements() : Zorv::AchievementService(nullptr) {}
};

// Runs each encoder into one shared packet and compares the whole body, so a key that is added,
// lost or moved fails the case.
TEST(AchievementService, RequestsWriteTheirKeysInOrder) {
    Achievements service;
    char buffer[2048];
    Packet p(buffer, sizeof buffer);
    // The two owners have different types. A request for a list of owners writes a single
    // ownerType, and the expected body shows it is the first owner's, 1.
    const Zorv::Owner owners[2] = {{1, 11}, {3, 12}};
    const char* const names[2] = {"FIRST_WIN", "TEN_LAPS"};
    Zorv::AchievementDateRange range;
    // The arguments run month, day, year. The request writes the date alone, so 10:00 on this day
    // comes out as 03/05/2007.
    range.start.SetDateTime(3, 5, 2007, 10, 0, 0);
    range.end.SetDateTime(4, 12, 2007, 0, 0, 0);
    Zorv::AchievementSource source;
    // Too large for 32 bits, so a narrowed id would show in the body. The source type is left at
    // its default, which is written as the text NULL.
    source.sourceId = 5000000000LL;
    struct Case {
        const char* name;
        // Holds the call back until the loop runs it. The lambdas capture by reference, so the
        // packet, owners, names, range and source must live as long as the table.
        std::function<void()> encode;
        // Optional parts drop out as a whole: a null owner writes neither ownerType nor ownerId,
        // and a null range or source leaves no key behind. A list of names is different, as an
        // empty one still writes its count, names.[]=0.
        std::string body;
    } cases[] = {
        {"owner achievements", [&] { service.GetOwnerAchievements(p, owners, 2, names, 1, 20); },
         "TXN=GetOwnerAchievements\nownerIds.[]=2\nownerIds.0=11\nownerIds.1=12\nownerType=1\nnames.[]=1\n"
         "names.0=FIRST_WIN\nchunkSize=20\n"},
        {"no owners", [&] { service.GetOwnerAchievementsByGroup(p, nullptr, 0, nullptr, 0, 5); },
         "TXN=GetOwnerAchievementsByGroup\nownerIds.[]=0\nnames.[]=0\nchunkSize=5\n"},
        {"definitions", [&] { service.GetAchievementDefinitions(p, names, 2, 10); },
         "TXN=GetAchievementDefinitions\nnames.[]=2\nnames.0=FIRST_WIN\nnames.1=TEN_LAPS\nchunkSize=10\n"},
        {"group definitions", [&] { service.GetAchievementGroupDefinitions(p, nullptr, 0, 10); },
         "TXN=GetAchievementGroupDefinitions\nnames.[]=0\nchunkSize=10\n"},
        {"histories in a range", [&] { service.GetAchievementHistories(p, &owners[1], names, 1, &range, 8); },
         "TXN=GetAchievementHistories\nownerType=3\nownerId=12\nnames.[]=1\nnames.0=FIRST_WIN\n"
         "startdate=03/05/2007\nenddate=04/12/2007\nchunkSize=8\n"},
        {"histories without a range",
         [&] { service.GetAchievementHistoriesByGroup(p, nullptr, names, 0, nullptr, 8); },
         "TXN=GetAchievementHistoriesByGroup\nnames.[]=0\nchunkSize=8\n"},
        {"set with a source", [&] { service.SetAchievements(p, &owners[0], names, 1, &source); },
         "TXN=SetAchievements\nownerType=1\nownerId=11\nnames.[]=1\nnames.0=FIRST_WIN\nsourceType=NULL\n"
         "sourceId=5000000000\n"},
        {"set without a source", [&] { service.SetAchievements(p, nullptr, names, 1, nullptr); },
         "TXN=SetAchievements\nnames.[]=1\nnames.0=FIRST_WIN\n"},
        {"unset", [&] { service.UnsetAchievements(p, &owners[0], names, 0, nullptr); },
         "TXN=UnsetAchievements\nownerType=1\nownerId=11\nnames.[]=0\n"},
        {"synch", [&] { service.SynchAchievements(p, nullptr, names, 1); },
         "TXN=SynchAchievements\nnames.[]=1\nnames.0=FIRST_WIN\n"},
        {"evaluate", [&] { service.EvalAchievements(p, &owners[0], names, 0); },
         "TXN=EvalAchievements\nownerType=1\nownerId=11\nnames.[]=0\n"},
        {"evaluate by group", [&] { service.EvalAchievementsByGroup(p, nullptr, nullptr, 0); },
         "TXN=EvalAchievementsByGroup\nnames.[]=0\n"},
    };
    for (const Case& c : cases) {
        // A leftover key from before the call. The exact comparison passes only if the encoder
        // clears the packet before it writes.
        p.SetString("stale", "1");
        c.encode();
        EXPECT_EQ(c.body, svctest::BodyText(p)) << c.name;
        EXPECT_EQ(0x61636869u, p.kind) << c.name;
    }
    // The lookup goes by the TXN text and also knows a name that none of the requests above
    // writes.
    EXPECT_STREQ("AchievementStatusChange",
                 service.FindTransaction(svctest::WrapText("TXN=AchievementStatusChange\n"))->name);
}

// Reads several lists through one reader. Lists differ in the key that ends them: owner
// achievements need an owner id, while definitions and histories stop at an entry without a name.
TEST(AchievementService, ListsEndWhereTheirKeyIsMissing) {
    // The second achievement has no owner id: the list ends there, though a
    // third follows.
    const Packet owned = svctest::WrapText(
        "nextChunkFlag=1\nachievements.0.name=FIRST_WIN\nachievements.0.ownerId=11\nachievements.0.count=2\n"
        "achievements.0.date=\"MAR-05-2007 10:20:30\"\nachievements.0.groupName=RACE\n"
        "achievements.1.name=X\nachievements.2.name=Y\nachievements.2.ownerId=12\n");
    Zorv::ChunkedListReader reader;
    reader.Begin(owned);
    // The answer comes from nextChunkFlag=1 in the packet, before any entry has been read.
    EXPECT_TRUE(reader.MoreChunks());
    Zorv::OwnerAchievementInGroup achievement;
    ASSERT_TRUE(reader.NextOwnerAchievementInGroup(achievement));
    EXPECT_STREQ(achievement.name, "FIRST_WIN");
    EXPECT_TRUE(achievement.valid);
    EXPECT_EQ(achievement.count, 2);
    EXPECT_EQ(achievement.date.month, 3);
    EXPECT_EQ(achievement.date.second, 30);
    EXPECT_STREQ(achievement.groupName, "RACE");
    EXPECT_FALSE(reader.NextOwnerAchievementInGroup(achievement));
    // The failed read also clears the flag in the caller's record, so a record used again does not
    // pass for a fresh entry.
    EXPECT_FALSE(achievement.valid);

    // Definitions and group definitions share this packet. Their prefixes differ, achiDefs and
    // achiGrpDefs, so the reader method picks the list.
    const Packet definitions = svctest::WrapText(
        "achiDefs.0.name=FIRST_WIN\nachiDefs.0.groupName=RACE\nachiDefs.0.pos=3\n"
        "achiDefs.0.attribs.{points}=10\nachiDefs.0.attribs.{icon}=cup\nachiDefs.1.name=TEN_LAPS\n"
        "achiGrpDefs.0.name=RACE\nachiGrpDefs.0.attribs.{order}=1\n");
    reader.Begin(definitions);
    EXPECT_FALSE(reader.MoreChunks()) << "no chunk flag";
    Zorv::AchievementDefinition definition;
    ASSERT_TRUE(reader.NextDefinition(definition));
    EXPECT_EQ(definition.pos, 3);
    EXPECT_EQ(definition.attributes.Count(), 2);
    EXPECT_EQ(definition.attributes.GetInt("points", 0), 10);
    ASSERT_TRUE(reader.NextDefinition(definition));
    // The same record is filled again. The entry for TEN_LAPS has no position and no attributes,
    // so it must show the default -1 and a count of 0, not the 3 and 2 of the entry before.
    EXPECT_EQ(definition.pos, -1);
    EXPECT_EQ(definition.attributes.Count(), 0);
    EXPECT_FALSE(reader.NextDefinition(definition));
    // Reaching the end empties the name as well.
    EXPECT_STREQ(definition.name, "");
    // Beginning again on the same packet starts over at entry 0, which the group list needs after
    // the definitions have moved the reader on.
    reader.Begin(definitions);
    char group[32];
    Zorv::PacketAttributeView groupAttributes;
    ASSERT_TRUE(reader.NextGroupDefinition(group, sizeof group, groupAttributes));
    EXPECT_STREQ(group, "RACE");
    EXPECT_EQ(groupAttributes.GetInt("order", 0), 1);
    EXPECT_FALSE(reader.NextGroupDefinition(group, sizeof group, groupAttributes));

    // Entry 0 lacks its owner id, source id and expiry date to bring out the defaults. Entry 1 has
    // an owner id but no name, and that ends the list.
    const Packet histories = svctest::WrapText(
        "histories.0.name=FIRST_WIN\nhistories.0.typeId=4\nhistories.0.date=\"JAN-02-2008 00:00:00\"\n"
        "histories.0.sourceType=RACE\nhistories.1.ownerId=5\n"
        "changes.0.name=TEN_LAPS\nchanges.0.typeId=2\n");
    reader.Begin(histories);
    Zorv::AchievementHistoryTyped history;
    ASSERT_TRUE(reader.NextHistoryTyped(history));
    // An id that the packet does not carry reads as -1, not 0.
    EXPECT_EQ(history.ownerId, -1);
    EXPECT_EQ(history.sourceId, -1);
    EXPECT_EQ(history.typeId, 4);
    EXPECT_EQ(history.date.year, 2008);
    EXPECT_EQ(history.expireDate.year, 1970) << "a missing date parses the empty text";
    EXPECT_STREQ(history.sourceType, "RACE");
    EXPECT_FALSE(reader.NextHistoryTyped(history));
    // The changes are a third list in the same form, again read from entry 0 under their own
    // prefix.
    reader.Begin(histories);
    Zorv::AchievementChange change;
    ASSERT_TRUE(reader.NextChange(change));
    EXPECT_EQ(change.typeId, 2);
    EXPECT_FALSE(reader.NextChange(change));
}

} // namespace
