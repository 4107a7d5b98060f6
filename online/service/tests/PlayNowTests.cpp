// The play-now service: the Start request's body per session type with its
// counted props and the group that plays along, and the hand-off of the
// server's session messages to the two subscriber slots.
#include "online/service/Packet.h"
#include "online/service/PlayNowService.h"
#include "online/service/ServiceEntries.h"
#include "online/service/ServiceHub.h"
#include "online/service/tests/support/PacketText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Zorv::DomainPartition;
using Zorv::Packet;
using Zorv::TransactionCallback;

// Built on a null constructor argument, since writing a Start and dispatching messages is all
// these tests ask of it.
struct PlayNow : Zorv::PlayNowService {
    PlayNow() : Zorv::PlayNowService(nullptr) {}
};

// Answers Start's questions from fields that a test sets before the call; the rest are fixed. Some
// answers are written as they are, such as the pool timeout of 30, and others as words, such as
// firewall type 2, which becomes "simple".
struct Source final : Zorv::PlayNowStartSource {
    int32_t DebugLevel() const override { return debug; }
    int32_t Version() const override { return version; }
    int64_t HostAssignmentId() const override { return host; }
    int32_t SessionType() const override { return session; }
    int32_t MaxPlayers() const override { return maxPlayers; }
    int32_t PoolTimeout() const override { return 30; }
    const char* TargetPlayers() const override { return "2:4"; }
    const char* FitThreshold() const override { return fit; }
    int32_t HostSetupTimeout() const override { return 15; }
    int32_t MaxListedServers() const override { return 12; }
    int32_t FirewallType() const override { return 2; }
    int32_t GroupCount() const override { return int32_t(group.size()); }
    int64_t GroupOwnerId(int32_t index) const override { return group[size_t(index)]; }
    // Returns how many props it wrote, and Start adds that to its own count: with pref.track the
    // find-server count is 7, without it 6. A return value that disagrees with the keys written
    // would make the packet's count wrong.
    int32_t WriteProps(Packet& packet, const char* prefix) const override {
        if (!withProp) return 0;
        packet.SetString((std::string(prefix) + "{pref.track}").c_str(), "docks");
        return 1;
    }
    int32_t debug = 0, version = 1, session = 0, maxPlayers = 4;
    int64_t host = 0;
    const char* fit = "";
    bool withProp = false;
    std::vector<int64_t> group;
};

// Starts from a zeroed struct, so an empty argument leaves that part empty. The copies have no
// bound, so each text must be shorter than its field.
DomainPartition Partition(const char* domain, const char* sub, const char* key) {
    DomainPartition p = {};
    std::strcpy(p.domain, domain);
    std::strcpy(p.subDomain, sub);
    std::strcpy(p.key, key);
    return p;
}

// Shared by the three handlers below, which append in the order they are called. A test clears it
// before the calls it wants to compare.
std::vector<std::string> calls;
void OnStatusA(Packet&, void*) {
    calls.push_back("status A");
}
void OnUpdateA(Packet&, void*) {
    calls.push_back("update A");
}
void OnStatusB(Packet&, void*) {
    calls.push_back("status B");
}

TEST(PlayNowStart, FindServerBodyInOrder) {
    PlayNow service;
    Source source;
    source.host = 5000000000LL;
    source.withProp = true;
    Packet p;
    service.Start(p, source, Partition("race", "pc", "quick"), {}, {});
    // The source offers a maximum of 4 and targets of "2:4", yet a find-server request writes a
    // pool of 1 and "0:1". The closing count of 7 takes in the six props from sessionType to
    // poolTargetPlayers plus pref.track; the debugHostAssignment line is not part of it.
    EXPECT_EQ("TXN=Start\npartition.partition=/race/pc/quick\ndebugLevel=off\nversion=1\n"
              "players.0.props.{debugHostAssignment}=5000000000\nplayers.[]=1\nplayers.0.ownerId=0\n"
              "players.0.ownerType=1\nplayers.0.props.{sessionType}=findServer\nplayers.0.props.{name}=\n"
              "players.0.props.{firewallType}=simple\nplayers.0.props.{poolMaxPlayers}=1\n"
              "players.0.props.{poolTimeout}=30\nplayers.0.props.{poolTargetPlayers}=0:1\n"
              "players.0.props.{pref.track}=docks\nplayers.0.props.{}=7\n",
              svctest::BodyText(p));
    EXPECT_EQ(0, p.error);
}

TEST(PlayNowStart, CountsAndRefusals) {
    struct Case {
        const char* name;
        int32_t session, version, maxPlayers;
        std::vector<int64_t> group;
        int32_t count; // -1: refused
        // The requester plus the group: two members give 3.
        int32_t players;
    } cases[] = {
        {"list servers", 3, 1, 4, {}, 8, 1},
        {"list servers with fit threshold", 3, 0, 4, {}, 9, 1},
        {"assign host", 1, 1, 4, {}, 7, 1},
        {"reset server with fit threshold", 2, 0, 4, {}, 8, 1},
        {"assign host, no players", 1, 1, 0, {}, -1, 1},
        {"assign host with a group", 1, 1, 4, {71, 72}, 7, 3},
        {"pool below the group", 1, 1, 2, {71, 72}, -1, 3},
        {"find server ignores the pool maximum", 0, 1, 0, {71}, 6, 2},
    };
    // Service, source and packet are new for each case, so no key, error or subscription carries
    // over.
    for (const Case& c : cases) {
        PlayNow service;
        Source source;
        source.session = c.session;
        source.version = c.version;
        source.maxPlayers = c.maxPlayers;
        source.group = c.group;
        Packet p;
        service.Start(p, source, Partition("race", "", ""), {}, {});
        EXPECT_EQ(c.players, p.GetNumber("players.[]", 0)) << c.name;
        // A pool smaller than the number of players is refused: 0 is below the lone requester, and
        // 2 is below a requester with two members. By then the player list has been written, so
        // its count is checked for refused cases too, but the pool size has not.
        if (c.count < 0) {
            EXPECT_EQ(-103, p.error) << c.name;
            EXPECT_EQ(nullptr, p.FindValue("players.0.props.{poolMaxPlayers}")) << c.name;
        } else {
            EXPECT_EQ(0, p.error) << c.name;
            EXPECT_EQ(c.count, p.GetNumber("players.0.props.{}", 0)) << c.name;
        }
        // Index 0 belongs to the requester, so group member i is found at i + 1: owner 71 under
        // players.1 and owner 72 under players.2.
        for (size_t i = 0; i < c.group.size(); ++i) {
            const std::string prefix = "players." + std::to_string(i + 1) + ".";
            EXPECT_EQ(c.group[i], p.GetInt64((prefix + "ownerId").c_str(), 0)) << c.name;
            EXPECT_EQ(1, p.GetNumber((prefix + "ownerType").c_str(), 0)) << c.name;
        }
    }
    Source levels;
    levels.debug = 3;
    PlayNow service;
    Packet p;
    service.Start(p, levels, Partition("a", "", ""), {}, {});
    char text[8];
    ASSERT_TRUE(p.GetString("debugLevel", text, sizeof text));
    EXPECT_STREQ("low", text);
    // Level 4 has no word. The key is still written, with an empty text, and the buffer that held
    // "low" has to be overwritten for the check to pass.
    levels.debug = 4;
    service.Start(p, levels, Partition("a", "", ""), {}, {});
    ASSERT_TRUE(p.GetString("debugLevel", text, sizeof text));
    EXPECT_STREQ("", text);
}

// With a null updateType the key is left out altogether, which is how the status messages below
// are built.
Packet Message(const char* partition, const char* updateType) {
    Packet p;
    p.SetString("id.partition", partition);
    if (updateType != nullptr) p.SetString("updateType", updateType);
    return p;
}

TEST(PlayNowDispatch, SlotsByPartitionIgnoringCase) {
    PlayNow service;
    Source source;
    Packet p;
    calls.clear();
    service.Start(p, source, Partition("race", "pc", "a"), TransactionCallback::FromFunction(OnStatusA),
                  TransactionCallback::FromFunction(OnUpdateA));
    service.Start(p, source, Partition("race", "pc", "b"), TransactionCallback::FromFunction(OnStatusB), {});
    // Both slots are held: a third partition is written but not subscribed.
    service.Start(p, source, Partition("race", "pc", "c"), TransactionCallback::FromFunction(OnStatusB), {});
    EXPECT_EQ(0, p.error);

    Packet status = Message("/RACE/Pc/A", nullptr);
    // The flag picks the callback: true goes to the slot's status callback, false to its update
    // callback.
    service.Dispatch(status, true);
    Packet debug = Message("/race/pc/a", "debug");
    service.Dispatch(debug, false);
    Packet other = Message("/race/pc/a", "players");
    service.Dispatch(other, false);
    Packet third = Message("/race/pc/c", nullptr);
    service.Dispatch(third, true);
    Packet second = Message("/race/pc/b", nullptr);
    service.Dispatch(second, true);
    // Two messages were sent with false, but the list holds a single update, so the updateType
    // decides whether an update is passed on. The message for partition c adds nothing, as that
    // partition never got a slot.
    EXPECT_EQ((std::vector<std::string>{"status A", "update A", "status B"}), calls);

    // A cancelled partition frees its slot for the next session.
    service.Unsubscribe(Partition("RACE", "PC", "A"));
    // The slot was taken as "race", "pc", "a" and is given back under capitals, so cancelling
    // ignores case as dispatching does.
    EXPECT_FALSE(service.Slot(0).status.IsSet());
    service.Start(p, source, Partition("race", "pc", "d"), TransactionCallback::FromFunction(OnStatusB), {});
    // The new partition goes into the freed slot 0, while partition b keeps the other one.
    EXPECT_STREQ("d", service.Slot(0).partition.key);
    // Subscribing an equal partition again replaces its callbacks in place.
    service.Subscribe(Partition("race", "PC", "B"), TransactionCallback::FromFunction(OnStatusA), {});
    calls.clear();
    // The same message that reached status B before now reaches status A, and only once, so the
    // second subscription did not take a further slot.
    service.Dispatch(second, true);
    EXPECT_EQ((std::vector<std::string>{"status A"}), calls);
}

} // namespace

namespace {

TEST(PlayNowService, TheGameManagerEntryMakesItAtItsPosition) {
    Zorv::ServiceHubImpl* hub = Zorv::ServiceHubImpl::Create();
    ASSERT_NE(hub, nullptr);
    Zorv::ServiceRegistrationEntry* entry = Zorv::CreateServiceEntry("GameManager");
    ASSERT_NE(entry, nullptr);
    // The entry is found by name and puts the service into the hub. The hub then returns the same
    // object by position and by kind.
    entry->Create(hub);
    ASSERT_NE(hub->Accessor(31), nullptr);
    EXPECT_EQ(hub->ServiceForKind(0x706e6f77u), hub->Accessor(31)); // "pnow"
    // Empties the position in the hub but leaves the entry itself, which is ended by its own
    // Destroy before the hub goes.
    entry->DestroyObjects(hub);
    EXPECT_EQ(hub->Accessor(31), nullptr);
    entry->Destroy();
    hub->Destroy();
}

} // namespace
