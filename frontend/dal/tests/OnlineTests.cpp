// The online layer: the saved account record, the online hub's clock and
// phase, the players of the online game, and the online commands.
#include "frontend/dal/DALOnline.h"
#include "frontend/dal/tests/DALWorld.h"
#include "gameplay/GOpponentManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace DALTest;

// One player that FakeOnline::GetPlayer reports. When rawName is set it wins over name, and it may
// point at characters without a terminator, which a std::string could not stand for.
struct FakePlayer {
    std::string name, tag;
    uint32_t opponent = 0;
    const char* rawName = nullptr; // a name as a peer sent it, when set
};

// Stands in for the online service. Answers come from plain fields that a test sets, and outgoing
// requests are logged as text in requests, so a test can compare the exact calls, their arguments
// and their order. Leaving the game is counted in left instead.
class FakeOnline final : public NullDALOnlinePlay {
public:
    bool HasOnlineHub() override { return hub; }
    float HubSecondsLeft() override { return seconds; }
    int HubState() override { return state; }
    // Gives null without a hub. Otherwise the pointer belongs to hubPersona and is good until that
    // string changes.
    const char* HubPersonaName() override { return hub ? hubPersona.c_str() : nullptr; }
    bool HubFlag() override { return flag; }
    // Says yes to a single question number, the one in query, so a layer that asks the wrong
    // number reads false.
    bool HubQuery(int n) override { return n == query; }
    bool HubGameQuery() override { return gameQuery; }
    // The delta is written even when the answer is false, so a caller that ignores the answer
    // would subtract it by mistake.
    bool ClockDelta(float& s) override {
        s = delta;
        return synchronised;
    }
    bool HasActiveGame() override { return race; }
    bool IsOnlineRaceActive() override { return race; }
    int32_t GameValue() override { return 31; }
    int PlayerCount() override { return int(players.size()); }
    // There is no range check on i: callers must stay below PlayerCount. The two values differ by
    // player (player 1 gives 1 and 10), so a record filled from the wrong player shows up.
    bool GetPlayer(int i, DALOnlinePlayer& out) override {
        const FakePlayer& p = players[size_t(i)];
        out.personaName = p.rawName != nullptr ? p.rawName : p.name.c_str();
        out.clanTag = p.tag.c_str();
        out.values[0] = i;
        out.values[1] = 10 * i;
        out.ready = 1;
        out.opponentKey = p.opponent;
        return true;
    }
    void LeaveGame() override { ++left; }
    bool StartQuickMatch(uint32_t mode) override {
        requests.push_back("quick " + std::to_string(mode));
        return true;
    }
    bool CancelQuickMatch() override {
        requests.push_back("cancel");
        return true;
    }
    void SetPresence(int v) override { requests.push_back("presence " + std::to_string(v)); }
    void PublishPresence(int m) override { requests.push_back("publish " + std::to_string(m)); }
    bool UploadPhoto(int32_t key, int slot) override {
        requests.push_back("upload " + std::to_string(key) + " " + std::to_string(slot));
        return true;
    }
    bool GetPhotoRequest(DALPhotoRequest& out) override {
        out = photo;
        return true;
    }
    // Logs the version, size and time-out. The data and the callback are ignored, so no completion
    // is reported from here.
    bool SendBlob(const char* version, const void*, uint32_t size, void (*)(void*, int), void*,
                  uint32_t timeout) override {
        requests.push_back(std::string("blob ") + version + " " + std::to_string(size) + " " +
                           std::to_string(timeout));
        return true;
    }

    bool hub = false, race = false, flag = false, gameQuery = false, synchronised = false;
    float seconds = 0.0f, delta = 0.0f;
    int state = 0, query = 0, left = 0;
    std::string hubPersona = "Persona";
    std::vector<FakePlayer> players;
    std::vector<std::string> requests;
    DALPhotoRequest photo;
};

// Installs the fake online service and a ranking service for the length of a test. The tests steer
// them through online and ranking and read the results through Dal() or the commands.
class Online : public World {
protected:
    void SetUp() override {
        World::SetUp();
        // The account record and the stored value are not members of the fixture, so they are
        // reset here to keep one test's writes out of the next.
        GetOnlineUserProfile().Reset();
        DALOnline::ResetStoredValue();
    }
    // Must be declared before onlineInstalled: members are built in order and destroyed in
    // reverse, so the service outlives the holder that refers to it. The same goes for ranking
    // below.
    FakeOnline online;
    DALOnlinePlayService::Scoped onlineInstalled{online};
    Ranking ranking;
    OnlineRankingRequestsService::Scoped rankingInstalled{ranking};
};

TEST_F(Online, AccountRecordKeepsItsFieldsWithinTheirRoom) {
    OnlineUserProfile& p = GetOnlineUserProfile();
    // Fills the record with a non-zero byte, so the zeros read after ResetAccount must have been
    // written by it.
    std::memset(&p, 'z', sizeof(p));
    DALOnline* layer = static_cast<DALOnline*>(Dal().GetSubLayer(DALOnline::kSubLayerIndex));
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(layer->ResetAccount());
    for (int id : {12000, 12001, 12002, 12003})
        EXPECT_EQ(Int(id), 0) << id;
    EXPECT_EQ(Int(12004), 1);

    const std::string longText(40, 'g');
    // Each row gives an id, the text set and the text read back. 12020 has room for three
    // characters, so "ABCDEFG" reads "ABC". A null read skips the comparison; that row's length is
    // checked after the loop.
    const struct {
        int id;
        const char* text;
        const char* read;
    } texts[] = {{12017, "account", "account"},
                 {12018, "secret", "secret"},
                 {12020, "ABCDEFG", "ABC"},
                 {12021, longText.c_str(), nullptr}};
    // Every text is written before the first is read, so a write that ran over into another of
    // these fields would spoil a later read.
    for (const auto& t : texts)
        ASSERT_TRUE(Dal().SetString(t.id, t.text, 64, -1, -1, -1)) << t.id;
    char out[64];
    for (const auto& t : texts) {
        ASSERT_TRUE(Dal().GetString(t.id, out, sizeof(out), -1, -1, -1)) << t.id;
        if (t.read != nullptr) {
            EXPECT_STREQ(out, t.read) << t.id;
        }
    }
    // out still holds the text of the last row, 12021, where 40 characters were set.
    EXPECT_EQ(std::strlen(out), 20u) << "the 21-byte text holds 20 characters";
    EXPECT_FALSE(Dal().SetString(12017, nullptr, 8, -1, -1, -1));
    // The caller's buffer is never overrun; a field without its terminator
    // (a damaged save) is read only within its room.
    char small[4];
    // Four bytes leave room for three characters and the terminator, so "secret" reads "sec".
    ASSERT_TRUE(Dal().GetString(12018, small, sizeof(small), -1, -1, -1));
    EXPECT_STREQ(small, "sec");
    // Overwrites the terminator too, so just the field's own size can end the read: 32 characters
    // come back although out could take 63.
    std::memset(p.mAccountName, 'q', sizeof(p.mAccountName));
    ASSERT_TRUE(Dal().GetString(12017, out, sizeof(out), -1, -1, -1));
    EXPECT_EQ(std::string(out), std::string(32, 'q'));

    // Flags and the stored integer.
    Dal().SetInt(12002, 7, -1, -1, -1);
    // A flag reads 1 for the non-zero value 7, while the plain integer 12022 below keeps its value
    // and sign.
    EXPECT_EQ(Int(12002), 1);
    Dal().SetInt(12022, -9, -1, -1, -1);
    EXPECT_EQ(Int(12022), -9);
}

TEST_F(Online, DefaultsAndPresenceFollowTheLogin) {
    int v = -1;
    ranking.loggedIn = false;
    ASSERT_TRUE(Dal().GetDefaultInt(12000, &v, -1, -1, -1));
    EXPECT_EQ(v, 0);
    // 12005 has no answer while logged out; the same read gives 4242 after the login below.
    EXPECT_FALSE(Dal().GetInt(12005, &v, -1, -1, -1));
    Dal().SetInt(12003, 1, -1, -1, -1);
    EXPECT_TRUE(online.requests.empty()) << "no presence while logged out";
    ranking.loggedIn = true;
    ASSERT_TRUE(Dal().GetDefaultInt(12000, &v, -1, -1, -1));
    EXPECT_EQ(v, 1);
    EXPECT_EQ(Int(12005), 4242);
    char name[32];
    // online.hub is false here, so the fake's HubPersonaName gives null and this name does not
    // come from the hub.
    ASSERT_TRUE(Dal().GetString(12019, name, sizeof(name), -1, -1, -1));
    EXPECT_STREQ(name, "Persona");
    Dal().SetInt(12003, 0, -1, -1, -1);
    // The list is compared whole: presence is set before it is published, and the reads above sent
    // nothing.
    EXPECT_EQ(online.requests, (std::vector<std::string>{"presence 2", "publish 2"}));
}

TEST_F(Online, HubClockAndCarSelectPhase) {
    EXPECT_EQ(Float(12008), 120.0f) << "no online race";
    online.race = online.hub = true;
    online.seconds = 40.0f;
    online.delta = 5.0f;
    EXPECT_EQ(Float(12008), 40.0f) << "the clock is not synchronised";
    online.synchronised = true;
    // 40 seconds left less the clock delta of 5. Before the clock was synchronised the same delta
    // was left out.
    EXPECT_EQ(Float(12008), 35.0f);
    // With the delta still 5, -3 would give -8, which reads as 0. NaN compares false with every
    // number, so a plain "below zero" test would let it through.
    for (float bad : {-3.0f, std::nanf("")}) {
        online.seconds = bad;
        EXPECT_EQ(Float(12008), 0.0f);
    }
    // With no delta, the seconds in the table reach the phase test unchanged.
    online.delta = 0.0f;
    // The rows sit on the limits: 31 seconds is still phase 0, exactly 30 starts phase 1 and
    // exactly 10 starts phase 2. At 0 seconds the hub's state decides: 4 gives phase 3, 2 gives
    // phase 0.
    const struct {
        float left;
        int state, phase;
        uint32_t message;
    } cases[] = {{31.0f, 0, 0, 0},
                 {30.0f, 0, 1, DALOnlineCommands::GetOnlineCarSelectMessage::kChooseCar},
                 {10.0f, 0, 2, DALOnlineCommands::GetOnlineCarSelectMessage::kChooseCar},
                 {0.0f, 4, 3, DALOnlineCommands::GetOnlineCarSelectMessage::kTimeUp},
                 {0.0f, 2, 0, 0}};
    for (const auto& c : cases) {
        online.seconds = c.left;
        online.state = c.state;
        DALOnlineCommands::GetOnlineCarSelectMessage message;
        message.Execute();
        EXPECT_EQ(message.mPhase, c.phase) << c.left;
        EXPECT_EQ(message.mMessage, c.message) << c.left;
    }
    online.hub = false;
    DALOnlineCommands::GetOnlineCarSelectMessage none;
    EXPECT_FALSE(none.Execute());
    EXPECT_EQ(none.mMessage, 0u);

    // The hub's queries count only in a live online race.
    online.hub = true;
    online.query = 1;
    EXPECT_EQ(Int(12009), 1);
    online.gameQuery = true;
    EXPECT_EQ(Int(12013), 1) << "the hub's persona is the current one";
    // The fake would still say yes to both queries, so the zeros below come from the missing race
    // alone. The hub itself stays.
    online.race = false;
    EXPECT_EQ(Int(12009), 0);
    EXPECT_EQ(Int(12013), 0);
    EXPECT_EQ(Int(12011), 1);
    EXPECT_EQ(Int(12007), 0);
    int count = -1;
    EXPECT_FALSE(Dal().GetInt(12014, &count, -1, -1, -1));
}

TEST_F(Online, PlayerRecordsShowTagsOfTwoOrMoreAndStayBounded) {
    CreateOpponentManager();
    // Registers an AI opponent under key 77, the key "Rival" carries below; that match sets
    // isAIOpponent.
    GOpponentManager::Get()->CreateLocalAIOpponent(0, 77, 0);
    static const char unterminated[40] = {
        'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X',
        'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X'};
    online.hub = true;
    online.players = {{"Persona", "A", 0, nullptr},
                      {"Rival", "AB", 77, nullptr},
                      {"", "", 0, unterminated},
                      {std::string(30, 'n'), "TAGS", 0, nullptr}};
    // Six more make ten players, two above the eight that the command reports.
    for (int i = 0; i < 6; ++i)
        online.players.push_back({"extra", "", 0, nullptr});
    DALOnlineCommands::GetOnlinePlayersInfoCommand info;
    ASSERT_TRUE(info.Execute());
    EXPECT_EQ(info.mCount, 8);
    EXPECT_STREQ(info.mPlayers[0].displayName, "Persona") << "a one-letter tag is left out";
    EXPECT_EQ(info.mPlayers[0].isMe, 1);
    EXPECT_STREQ(info.mPlayers[1].displayName, "<AB>Rival");
    EXPECT_EQ(info.mPlayers[1].isAIOpponent, 1);
    EXPECT_EQ(info.mPlayers[1].values[1], 10);
    EXPECT_EQ(std::string(info.mPlayers[2].displayName), std::string(31, 'X'));
    // "<TAGS>" and 30 letters make 36 characters; 31 fit, so the tag stays whole and the name
    // loses its last five.
    EXPECT_EQ(std::strlen(info.mPlayers[3].displayName), 31u) << "cut to the record";
    EXPECT_EQ(std::string(info.mPlayers[3].displayName, 6), "<TAGS>");
    DestroyOpponentManager();
}

TEST_F(Online, CommandsAskOnlyWhileLoggedInOrInARace) {
    ranking.loggedIn = false;
    EXPECT_FALSE(DALOnlineMatchmakingCommands::StartQuickMatch(3).Execute());
    EXPECT_TRUE(online.requests.empty());
    ranking.loggedIn = true;
    EXPECT_TRUE(DALOnlineMatchmakingCommands::StartQuickMatch(3).Execute());
    EXPECT_TRUE(DALOnlineMatchmakingCommands::CancelQuickMatch().Execute());
    EXPECT_FALSE(DALOnlineMatchmakingCommands::ContinueSearchQuickMatchFreestyle().Execute())
        << "matchmaking not started for it";
    EXPECT_EQ(online.requests, (std::vector<std::string>{"quick 3", "cancel"}));

    CreateOpponentManager();
    // One opponent, so that the count of 0 after Execute shows the list was emptied, even with no
    // live game.
    GOpponentManager::Get()->CreateOpponent("p", 5);
    DALOnlineCommands::LeaveOnlineRaceCommand leave;
    leave.Execute();
    EXPECT_EQ(GOpponentManager::Get()->CountOpponents(), 0);
    EXPECT_EQ(online.left, 0) << "no live game to leave";
    online.race = true;
    leave.Execute();
    EXPECT_EQ(online.left, 1);
    DestroyOpponentManager();

    online.requests.clear();
    DALUploadPhoto none(-1);
    EXPECT_FALSE(none.Execute());
    EXPECT_EQ(none.mResult, 3);
    DALUploadPhoto unknown(1234);
    ASSERT_TRUE(unknown.Execute());
    EXPECT_EQ(online.requests.back(), "upload 1234 3") << "a car not found uses slot 3";

    // The overwrite reports a packet error at once, else sends with the
    // time-out.
    static int reported = 0;
    online.photo.errorCode = -7;
    // The callback captures nothing and can still write reported, because that is a static local.
    online.photo.done = [](void*, int code) { reported = code; };
    // Execute answers true here although the packet carries an error; the error travels through
    // the callback.
    ASSERT_TRUE(DALOverwritePhoto().Execute());
    EXPECT_EQ(reported, -7);
    online.photo.errorCode = 0;
    online.photo.size = 12;
    ASSERT_TRUE(DALOverwritePhoto().Execute());
    EXPECT_EQ(online.requests.back(), "blob 1.0 12 30000");

    RequestCrashMode crash;
    crash.Execute();
    EXPECT_EQ(crash.mResult, 1);
}

// Needs no fixture, as the text key depends on the index alone. 0xA900F925 is the default: -1 gets
// it, and so do 9 and 12 on either side of 11, which has its own text.
TEST(OnlineNotices, IndexesAndTheDefault) {
    const struct {
        int index;
        uint32_t key;
    } cases[] = {{0, 0x1A014D25},  {8, 0x4E2DE705},  {9, 0xA900F925},
                 {11, 0x994144F0}, {12, 0xA900F925}, {-1, 0xA900F925}};
    for (const auto& c : cases)
        EXPECT_EQ(OnlineNoticeText(c.index), c.key) << c.index;
}

} // namespace
