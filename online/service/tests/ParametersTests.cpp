/*
 * Checks the title's settings object: the text of its full dump, the registrar that holds service
 * entries, and the defaults and limits of single settings. A fixture creates the settings before
 * each test and shuts them down after it, while a log capture collects what they print. Entries
 * made for the tests write their calls to a shared list, from which the order of creation, removal
 * and destruction is read.
 */
#include "online/service/Allocator.h"
#include "online/service/ServiceRegistrar.h"
#include "online/service/TitleParameters.h"
#include "online/service/tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Kept outside the entries, because an entry is deleted by its own Destroy and its record has to
// survive that.
std::vector<std::string> gEntryLog;

// An entry that logs what is done with it.
class LoggingEntry final : public Zorv::ServiceRegistrationEntry {
public:
    explicit LoggingEntry(const char* name) : name_(name) {}
    void Destroy() override {
        // The name is logged first, since Delete ends this object and name_ with it. Delete is the
        // counterpart of the New that the tests create entries with.
        gEntryLog.push_back("destroy " + name_);
        Zorv::Delete(this);
    }
    // The hub is not touched, which lets the tests pass null.
    void Create(Zorv::ServiceHubImpl*) override { gEntryLog.push_back("create " + name_); }
    void DestroyObjects(Zorv::ServiceHubImpl*) override { gEntryLog.push_back("remove " + name_); }
    const char* Name() override { return name_.c_str(); }

private:
    std::string name_;
};

class Parameters : public ::testing::Test {
protected:
    void SetUp() override {
        gEntryLog.clear();
        t = Zorv::TitleParameters::Init("TARMAC-PC", "1.0", "tarmac", 18580, 1);
        // A fatal failure in SetUp keeps the test body from running, so the bodies can use t
        // without checking it.
        ASSERT_NE(nullptr, t);
    }
    void TearDown() override { Zorv::TitleParameters::Shutdown(); }

    // As a member it exists before SetUp runs, so it covers Init as well. Tests that compare the
    // whole text rely on nothing else being logged.
    svctest::LogCapture log;
    Zorv::TitleParameters* t = nullptr;
};

TEST_F(Parameters, TheWholeDump) {
    t->Server().SetMessengerHostOverride("msgr.example", 0);
    t->Server().SetLobbyHostOverride("lobby.example", 14301);
    t->Title().SetPlatformOverride(2);
    t->Title().SetMultiSessionCheck(false);
    // 3 sets the two lowest bits, so the first two options print YES and the other three NO.
    t->Framework().options = 3;
    t->Framework().ps3AutoRegisterSysutilCallback = 0;
    static const Zorv::OfflineAward awards[2] = {{"WIN_FIRST", "RACING", 7}, {"BUY_CAR", "GARAGE", 255}};
    t->Achievements().SetOfflineAwards(awards, 2);
    const char* clubNames[] = {"motto", "colour"};
    t->Clubs().SetClubAttributeNames(clubNames, 2);
    t->GameManager().gameListenPort = 1042;
    t->GameManager().SetQueueLengths(64, 64);
    // The numbers are attribute count, key length and value length. The detailed attributes are
    // not set here and print their defaults of 8, 32 and 128.
    t->GameManager().gameBase = {20, 32, 64};
    t->GameManager().player = {2, 32, 64};
    t->GameManager().flags = Zorv::GameManagerParameters::kTunnelingDisabled;
    // Not a type the dump knows, to make it print its error text.
    t->GameManager().demanglerType = 7;
    t->Registrar().RegisterInitTime(Zorv::New<LoggingEntry>("AchievementManager"));
    t->Dump("Logging TitleParameters.");

    // Compared character by character, so a changed tab, label or order in the dump has to be
    // matched here. Port 0 prints as NONE, and ids appear in decimal and hex: 1280507905 is
    // 0x4c530001.
    const std::string expected =
        "\nLogging TitleParameters.\n"
        "---------------------------------------\n"
        "  ServerInfo:\n"
        "\tclientString: \"tarmac\"\n"
        "\tzorvPort: 18580\n"
        "\tenvironment: \"\"\n"
        "\t360ZorvServiceId: 1280507905 (0x4c530001)\n"
        "\tZorvHostOverride: \"\"\n"
        "\tMessengerHostOverride: \"msgr.example\"\n"
        "\tMessengerPortOverride: NONE\n"
        "\tTollbrayHostOverride: \"lobby.example\"\n"
        "\tTollbrayPortOverride: 14301\n"
        "\tSSL: Enabled\n"
        "\n"
        "  TitleInfo:\n"
        "\tclientVersion: \"1.0\"\n"
        "\tSKU: \"TARMAC-PC\"\n"
        "\tplatformOverride: \"PS3\"  (Actual Platform: \"PC\")\n"
        "\t360TitleId: 0 (0x0)\n"
        "\tPS3TitleId: \"\"\n"
        "\tPS3CommunicationId: \"\"\n"
        "\tPS3SPID: \"\"\n"
        "\tPS3ContentMinimumAge: 0\n"
        "\tXb360MultiSessionsCheck: NO\n"
        "\n"
        "  FrameworkParameters:\n"
        "\tOptions: 3  (0x3):\n"
        "\t\tOPTION_TARNWHISK_NO_AUTO_INIT: YES\n"
        "\t\tOPTION_TARNWHISK_NO_AUTO_IDLE: YES\n"
        "\t\tOPTION_XB360_NETWORK_BYPASS_SECURITY: NO\n"
        "\t\tOPTION_XB360_NETWORK_USE_SYSTEM_LINK: NO\n"
        "\t\tOPTION_TARNWHISK_NO_CAPTURE_DEBUG_OUTPUT: NO\n"
        "\t PS3AutoRegisterSystuilCB: NO\n"
        "\t   PS3SysutilCallbackSlot: 3 (IGNORED)\n"
        "\tPacketFragmentationSize: 8096 bytes\n"
        "\tMaxTelemetryEvents: 1024 events\n"
        "\tMaxDefaultSimultaneousTxnCount: 32\n"
        "\tMaxActiveNpIdLookups: "
        "\tNpIdLookupThreadPrio: "
        "\n"
        "  ServiceRegistrar's Registered Services/Managers:\n"
        "\tServices Registered for Init-time:\n"
        "\t\tAchievementManager\n"
        "\tServices Registered for Connect-time:\n"
        "\t\tCore Services (Chunk, Account, CindraUserManager)\n"
        "\n"
        "  AchievementManagerParameters:\n"
        "\tOfflineAwardIds: (2 total)\n"
        "\t  Achievement #0  - (Group: RACING)(Id: WIN_FIRST)(Xbox360Id: 7 [0x7])\n"
        "\t  Achievement #1  - (Group: GARAGE)(Id: BUY_CAR)(Xbox360Id: 255 [0xff])\n"
        "\n"
        "  ClubManagerParameters:\n"
        "\tmaxMyClubCount 1\n"
        "\tclubAttributeCount: 2\n"
        "\t\t0) clubAttribute Name: \"motto\"\n"
        "\t\t1) clubAttribute Name: \"colour\"\n"
        "\tclubMemberAttributeCount: 0\n"
        "\n"
        "  GameManagerParameters:\n"
        "\tgameListenPort 1042\n"
        "\tLanBroadcastPort 9999\n"
        "\tGameNetworkTimeoutMS 10000\n"
        "\tGameReservationTimeoutSecs 60\n"
        "\tMaxGamePlayers 32\n"
        "\tTunneling Disabled: YES\n"
        "\tUnsafe GamePacket Delivery Enabled: NO\n"
        "\tUnsecure Channel Enabled: NO\n"
        "\tDemanglerType: SDK ERROR: unknown type\n"
        "\t360DedicatedServerType: XBOX_360_DEDICATED_SERVER_TYPE_NONE\n"
        "\tNetworkQueueIncomingLength 64\n"
        "\tNetworkQueueOutgoingLength 64\n"
        "\tGameBaseAttribs: maxAttribCount: 20,  maxKeyLen: 32,  maxValueLen: 64\n"
        "\tGameDetailedAttribs: maxAttribCount: 8,  maxKeyLen: 32,  maxValueLen: 128\n"
        "\tPlayerAttribs: maxAttribCount: 2,  maxKeyLen: 32,  maxValueLen: 64\n"
        "---------------------------------------\n";
    EXPECT_EQ(expected, log.Text());
}

TEST_F(Parameters, RegistrarKeepsOneEntryPerNameAndRunsInOrder) {
    Zorv::ServiceRegistrar& r = t->Registrar();
    // A new registrar already lists the core services for connect time; without this call the dump
    // would not show NONE for both lists.
    r.Clear();
    r.Dump();
    EXPECT_EQ(
        "  ServiceRegistrar's Registered Services/Managers:\n\tServices Registered for Init-time:\n\t\tNONE\n"
        "\tServices Registered for Connect-time:\n\t\tNONE\n",
        log.Text());
    r.RegisterConnectTime(Zorv::New<LoggingEntry>("BlobService"));
    r.RegisterConnectTime(Zorv::New<LoggingEntry>("BlobService"));
    r.RegisterConnectTime(Zorv::New<LoggingEntry>("RankingService"));
    // The same name is accepted here, since duplicates are looked for within one list and not
    // across both.
    r.RegisterInitTime(Zorv::New<LoggingEntry>("BlobService"));
    EXPECT_EQ(std::vector<std::string>{"destroy BlobService"}, gEntryLog)
        << "the second is destroyed at once";
    gEntryLog.clear();
    r.StartConnectTime(nullptr);
    // Stopping runs the entries in reverse, so RankingService, created last, is removed first.
    // They stay registered: no destroy line appears.
    r.StopConnectTime(nullptr);
    r.StartInitTime(nullptr);
    EXPECT_EQ((std::vector<std::string>{"create BlobService", "create RankingService",
                                        "remove RankingService", "remove BlobService", "create BlobService"}),
              gEntryLog);
}

TEST_F(Parameters, EnvironmentsAndDefaults) {
    struct Case {
        int32_t environment;
        const char* name;
        int32_t id;
    };
    // An empty name does not mean there is no id: environment 1 has no name but shares its id with
    // 0 and 6. 4 and 5 have names but id 0, and 9 gets neither.
    const Case cases[] = {{0, "stest", 0x4C530001},    {1, "", 0x4C530001}, {2, "zorv-alpha", 0x4C530002},
                          {3, "zorv-dev", 0x4C530003}, {4, "alpha", 0},     {5, "beta", 0},
                          {6, "scert", 0x4C530001},    {9, "", 0}};
    for (const Case& c : cases) {
        t->Server().SetEnvironment(c.environment);
        EXPECT_STREQ(c.name, Zorv::ServerInfo::EnvironmentName(c.environment)) << c.environment;
        EXPECT_EQ(c.id, t->Server().GetXb360ServiceId()) << c.environment;
    }
    EXPECT_EQ(8096u, Zorv::TitleParameters::PacketFragmentationSize());
    EXPECT_EQ(32, Zorv::TitleParameters::MaxDefaultSimultaneousTxnCount());
    // Init was given port 18580, so 443 can only come from the override.
    t->Server().SetServiceHostOverride("svc.example", 443);
    EXPECT_EQ(443, t->Server().GetServicePort()) << "the override sets the port too";

    // Club names are copies cut to 64 characters; a new set replaces the old.
    const std::string longName(80, 'n');
    const char* names[] = {longName.c_str()};
    t->Clubs().SetClubMemberAttributeNames(names, 1);
    EXPECT_EQ(std::string(64, 'n'), t->Clubs().GetClubMemberAttributeName(0));
    // With null the count of 3 is ignored and the list becomes empty, which clears the name set
    // just before.
    t->Clubs().SetClubMemberAttributeNames(nullptr, 3);
    EXPECT_EQ(0, t->Clubs().GetClubMemberAttributeCount());
}

} // namespace
