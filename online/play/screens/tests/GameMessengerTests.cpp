// The game's messenger side against a messenger client driven through an
// in-memory connection: the action masks, the actions and their refusals,
// chat lines against game notices, the chat history, searches, the
// has-played retrieval, joins by invitation and the game notices' texts.
#include "online/play/screens/GameMessenger.h"
#include "online/play/screens/tests/NoticeRecorder.h"

#include "online/play/stats/OnlineRankingRequests.h"
#include "online/play/screens/tests/MessengerRig.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using messengertest::FakeMessengerLink;
using Zorv::CindraUserManager;
using Zorv::Communicator;
using Zorv::MessengerCode;
namespace A = MessengerActions;

using Sink = NoticeRecorder;

struct Screen final : MessengerScreenListener {
    int changed = 0, searches = 0;
    std::vector<int> results;
    void OnMessengerChanged() override { ++changed; }
    void OnSearchFinished() override { ++searches; }
    void OnRequestResult(int r) override { results.push_back(r); }
};

// The ranking service's side of the has-played retrieval: the retriever is
// kept so a test can answer it.
struct Ranking final : OnlineRankingRequests {
    RVarRetriever* asked = nullptr;
    std::vector<uint64_t> owners;
    bool IsLoggedIn() override { return true; }
    uint32_t GetStatsForOwners(RVarRetriever& r, const Zorv::Owner* o, int count, const char* const*, int, int,
                               uint32_t, int*) override {
        asked = &r;
        owners.assign(count, 0);
        for (int i = 0; i < count; ++i)
            owners[i] = o[i].id;
        return ++transactions;
    }
    uint32_t transactions = 0;
};

class GameMessengerTest : public ::testing::Test {
protected:
    void SetUp() override {
        GameMessenger::SetScreenListener(&screen);
        GameMessenger::SetNoticeSink(&sink);
    }
    void TearDown() override {
        GameMessenger::SetScreenListener(nullptr);
        GameMessenger::SetNoticeSink(nullptr);
    }
    // Start-up with the buddies (name, uid, attr: A confirmed, S own
    // request, R theirs) and the blocked users.
    void Online(const std::vector<messengertest::RosterBuddy>& buddies,
                const std::vector<std::string>& blocked = {}) {
        ASSERT_TRUE(messengertest::StartOnline(link, *comm, buddies, blocked));
    }
    int32_t Number(const char* name) { return users->FindUserByName(name)->Number(); }
    MessengerUserInfo Info(const char* name) { return glue->FindUserInfoByNumber(Number(name)); }
    void Chat(const char* from, const char* body, const char* subject = "") {
        link.Notice("RECV", {{"TYPE", "C"}, {"USER", from}, {"SUBJ", subject}, {"BODY", body}, {"TIME", "1"}});
    }

    MessengerRig rig;
    messengertest::FakeMessengerLink& link = rig.link;
    CindraUserManager* users = rig.users;
    Communicator* comm = rig.comm;
    GameMessenger* glue = rig.glue;
    Sink sink;
    Screen screen;
};

TEST_F(GameMessengerTest, EachUsersActionMask) {
    Online({{"al", 11, "A"}, {"bo", 12, "S"}, {"cy", 13, "R"}, {"dee", 14, "A"}, {"gus", 15, "A"}, {"zed", 16, "A"}},
           {"zed", "troll"});
    link.Notice("PGET", {{"USER", "al"}, {"SHOW", "CHAT"}});
    link.Notice("PGET", {{"USER", "gus"}, {"SHOW", "GAME"}, {"TITL", "Other Racer"}});
    link.Notice("PGET", {{"USER", "zed"}, {"SHOW", "CHAT"}});
    users->AddUserRef(CindraUserManager::kKindSearch, "stranger", 40);
    comm->AddRecentPlayer("dee", 14);
    // Before the has-played answer every user counts as having played; no
    // online race runs, so confirmed buddies may be sent shares.
    const uint32_t played = A::kHasPlayed;
    const uint32_t share = A::kMayShare;
    const struct {
        const char* name;
        uint32_t actions;
        uint8_t online, inGame, isBuddy;
    } rows[] = {
        {"me", A::kHasPlayed, 0, 0, 0}, // the local user: only its own bit
        {"al", A::kBuddy | A::kNotBlocked | A::kMayChat | played | share, 1, 0, 1},
        {"bo", A::kOwnRequest | A::kNotBlocked | played, 0, 0, 0},
        {"cy", A::kTheirRequest | A::kNotBlocked | played, 0, 0, 0},
        {"dee", A::kBuddy | A::kNotBlocked | A::kRecentPlayer | played | share, 0, 0, 1},
        {"gus", A::kBuddy | A::kNotBlocked | A::kMayChat | played | share, 1, 1, 1},
        {"zed", A::kBuddy | A::kBlocked | played | share, 1, 0, 1}, // blocked: no chat, invite or ask
        {"troll", A::kBlocked | played, 0, 0, 0},
        {"stranger", A::kMayAskBuddy | A::kNotBlocked | played, 0, 0, 0},
    };
    for (const auto& row : rows) {
        const MessengerUserInfo info = Info(row.name);
        EXPECT_EQ(row.actions, info.actions) << row.name;
        EXPECT_EQ(row.online, info.online) << row.name;
        EXPECT_EQ(row.inGame, info.inGame) << row.name;
        EXPECT_EQ(row.isBuddy, info.isBuddy) << row.name;
        EXPECT_STREQ(row.name, info.name);
    }
    EXPECT_STREQ("Other Racer", Info("gus").statusText);
    EXPECT_STREQ("", Info("al").statusText);

    // An unread line from al replaces "may chat" by "unread".
    Chat("al", "hi");
    EXPECT_EQ(A::kUnread, Info("al").actions & (A::kUnread | A::kMayChat));
    // Invitations both ways show in the mask.
    link.Notice("GNOT", {{"HOST", "al"}, {"TYPE", "I"}});
    EXPECT_TRUE(Info("al").actions & A::kTheirInvitation);
    EXPECT_TRUE(glue->HasInvitationFrom(Number("al")));
    EXPECT_FALSE(glue->HasInvitationFrom(Number("dee")));

    // List queries and their bounds.
    EXPECT_EQ(6, glue->GetUserCount(MessengerLists::kBuddies));
    EXPECT_EQ(2, glue->GetUserCount(MessengerLists::kBlocked));
    EXPECT_EQ(1, glue->GetUserCount(MessengerLists::kRecent));
    EXPECT_EQ(0, glue->GetUserCount(7));
    EXPECT_STREQ("dee", glue->GetUserInfo(MessengerLists::kRecent, 0).name);
    EXPECT_STREQ("", glue->GetUserInfo(MessengerLists::kBuddies, 6).name);
    EXPECT_STREQ("", glue->GetUserInfo(MessengerLists::kBuddies, -1).name);
    EXPECT_EQ(0u, glue->FindUserInfoByNumber(-5).actions);
}

TEST_F(GameMessengerTest, ActionsAreRefusedUnlessTheirEntryAllowsThem) {
    Online({{"al", 11, "A"}, {"cy", 13, "R"}}, {"troll"});
    const int32_t al = Number("al"), cy = Number("cy"), troll = Number("troll");
    const size_t sent = link.sent.size();
    EXPECT_FALSE(glue->AddBuddy("al"));               // already listed
    EXPECT_FALSE(glue->AnswerBuddyRequest(al, 0));    // not a request from al
    EXPECT_FALSE(glue->RemoveBuddy(troll));           // no buddy by that number
    EXPECT_FALSE(glue->BlockUser("troll", troll));    // already blocked
    EXPECT_FALSE(glue->UnblockUser(al));              // not blocked
    EXPECT_FALSE(glue->RevokeInvitation(al));         // nothing of our own pending
    EXPECT_FALSE(glue->AnswerInvitation(al, 0));      // no invitation from al
    EXPECT_FALSE(glue->SendChat(troll, "x"));         // not a buddy
    EXPECT_FALSE(glue->SendNoticeMessage("nobody", "0", "x"));
    EXPECT_FALSE(glue->ReportPlayer(al, 60));         // not a recent player
    EXPECT_EQ(sent, link.sent.size());

    EXPECT_TRUE(glue->AnswerBuddyRequest(cy, 0));
    EXPECT_NE(nullptr, link.Pending("RRSP"));
    EXPECT_TRUE(glue->AddBuddy("newbie"));
    EXPECT_NE(nullptr, link.Pending("RADM"));
    EXPECT_TRUE(glue->SendChat(al, "ready?"));
    EXPECT_EQ("TYPE=C\nUSER=al\nSUBJ=\nBODY=ready?\nSECS=3600\n", link.Pending("SEND")->body);

    // An invitation is refused while one is pending either way; a revoke
    // only while our own is.
    EXPECT_TRUE(glue->InviteToGame(al));
    link.Answer("GINV", {});
    EXPECT_FALSE(glue->InviteToGame(al));
    EXPECT_TRUE(glue->RevokeInvitation(al));
    link.Answer("GRVK", {});
    link.Notice("GNOT", {{"HOST", "al"}, {"TYPE", "I"}});
    EXPECT_EQ("invited al", sink.Last());
    EXPECT_FALSE(glue->InviteToGame(al));
}

TEST_F(GameMessengerTest, ErrorsBecomeNoticeCodes) {
    const struct {
        int32_t error;
        MessengerNotices::Request request;
        int code;
    } rows[] = {
        {0, MessengerNotices::kGeneral, 0},
        {-401, MessengerNotices::kGeneral, 1},
        {MessengerCode("auth"), MessengerNotices::kGeneral, 2},
        {-403, MessengerNotices::kGeneral, 3},
        {-102, MessengerNotices::kGeneral, 4},
        {-408, MessengerNotices::kGeneral, 5},
        {-112, MessengerNotices::kGeneral, 6},
        {-999, MessengerNotices::kGeneral, 7},
        {MessengerCode("exst"), MessengerNotices::kGeneral, 7},
        {MessengerCode("exst"), MessengerNotices::kBuddyRequest, 8},
        {MessengerCode("blck"), MessengerNotices::kBuddyRequest, 9},
        {MessengerCode("user"), MessengerNotices::kBuddyRequest, 10},
        {MessengerCode("full"), MessengerNotices::kBuddyRequest, 11},
        {-102, MessengerNotices::kBuddyRequest, 4},
        {MessengerCode("exst"), MessengerNotices::kBlock, 12},
        {MessengerCode("user"), MessengerNotices::kBlock, 13},
        {MessengerCode("full"), MessengerNotices::kBlock, 14},
        {MessengerCode("full"), MessengerNotices::kMessage, 15},
        {MessengerCode("rate"), MessengerNotices::kMessage, 16},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.code, MessengerNotices::ForError(row.error, row.request)) << row.error;

    Online({{"al", 11, "A"}});
    glue->SendChat(Number("al"), "spam");
    link.Answer("SEND", {}, MessengerCode("rate"));
    EXPECT_EQ("notice 16", sink.Last());
}

TEST_F(GameMessengerTest, ChatLinesAndGameNotices) {
    Online({{"al", 11, "A"}});
    Chat("al", "hello");
    EXPECT_EQ("chat al", sink.Last());
    Zorv::PooledList<Zorv::MessengerMessage>& messages = comm->FindBuddy("al")->Chat()->Messages();
    EXPECT_TRUE(messages.At(0)->Unread());
    Chat("al", "shared", "0");
    EXPECT_EQ("game notice al 0", sink.Last());
    EXPECT_FALSE(messages.At(0)->Unread());
    Chat("al", "hub", "2|123");
    EXPECT_EQ("game notice al 2|123", sink.Last());
    // Subjects that are no well-formed notice stay chat lines.
    for (const char* subject : {"7", "4", "2|abc", "0|x", "2|", "-1", "hi there", "3"}) {
        Chat("al", "text", subject);
        EXPECT_EQ("chat al", sink.Last()) << subject;
        EXPECT_TRUE(messages.At(0)->Unread()) << subject;
    }
    // A sender without a record is named by its address.
    Chat("stranger@d.net/PC", "psst");
    EXPECT_EQ("chat stranger", sink.Last());
    EXPECT_GT(screen.changed, 0);
}

TEST_F(GameMessengerTest, ChatHistoryShowsTheNewestLinesOldestFirst) {
    Online({{"al", 11, "A"}});
    const int32_t al = Number("al");
    EXPECT_STREQ("", glue->GetChatHistory(Number("me"), 10)); // no buddy
    for (int i = 0; i < 12; ++i) {
        Chat("al", ("line" + std::to_string(i)).c_str());
        if (i == 5) Chat("al", "notice", "1");
    }
    glue->SendChat(al, "mine");
    link.Answer("SEND", {});
    // List places 0-9: "mine", line11..line4 (the notice at place 7 counts
    // but is not shown); every chat line is read afterwards.
    std::string expected;
    for (int i = 4; i < 12; ++i)
        expected += "<al> line" + std::to_string(i) + "\n";
    expected += "<me> mine\n";
    EXPECT_EQ(expected, glue->GetChatHistory(al, 10));
    comm->FindBuddy("al")->Chat()->Messages().ForEach(
        [](Zorv::MessengerMessage* m) { EXPECT_FALSE(m->Unread()) << m->Body(); });

    // Lines that do not fit whole end the text (at most 1,299 characters):
    // of six lines of 261 characters the oldest four fit.
    for (int i = 0; i < 6; ++i)
        Chat("al", (std::to_string(i) + std::string(254, 'x')).c_str());
    const std::string history = glue->GetChatHistory(al, 6);
    ASSERT_EQ(4u * 261u, history.size());
    EXPECT_EQ("<al> 0", history.substr(0, 6));
    EXPECT_EQ("<al> 3", history.substr(3 * 261, 6));
    EXPECT_EQ('\n', history.back());
}

TEST_F(GameMessengerTest, SearchKeepsOthersAndReportsFailures) {
    Online({});
    glue->SearchUsers("a");
    link.Answer("USCH", {{"SIZE", "3"}});
    link.Notice("USER", {{"USER", "a1"}, {"UID", "21"}});
    link.Notice("USER", {{"USER", "me"}, {"UID", "100"}});
    link.Notice("USER", {{"USER", "a2"}, {"UID", "22"}});
    EXPECT_EQ(1, screen.searches);
    ASSERT_EQ(2, glue->GetUserCount(MessengerLists::kSearch));
    EXPECT_STREQ("a1", glue->GetUserInfo(MessengerLists::kSearch, 0).name);
    EXPECT_STREQ("a2", glue->GetUserInfo(MessengerLists::kSearch, 1).name);
    // The stored record answers once the registry forgot the user.
    EXPECT_STREQ("a2", glue->FindUserInfoByName("a2").name);
    EXPECT_STREQ("", glue->FindUserInfoByName("A2").name);

    glue->SearchUsers("b");
    link.Answer("USCH", {}, MessengerCode("netw"));
    EXPECT_EQ(0, glue->GetUserCount(MessengerLists::kSearch));
    EXPECT_EQ("notice 1", sink.Last());
    EXPECT_EQ(2, screen.searches);
}

TEST_F(GameMessengerTest, HasPlayedRetrieval) {
    Ranking ranking;
    OnlineRankingRequestsService::Scoped installed{ranking};
    // No buddy with an id: nothing asked, everyone keeps having played.
    glue->StartPlayedRetrieval();
    EXPECT_EQ(nullptr, ranking.asked);
    EXPECT_TRUE(glue->IsInPlayedList(5));

    Online({{"al", 11, "A"}, {"bo", 12, "A"}, {"cy", 13, "A"}});
    glue->StartPlayedRetrieval();
    ASSERT_NE(nullptr, ranking.asked);
    EXPECT_EQ((std::vector<uint64_t>{11, 12, 13}), ranking.owners);
    // A restart while pending replaces the pending one.
    RVarRetriever* first = ranking.asked;
    glue->StartPlayedRetrieval();
    EXPECT_NE(first, ranking.asked);
    EXPECT_EQ(3, glue->PlayedRequested());
    EXPECT_TRUE(Info("bo").hasPlayed);

    const std::string key = ranking.asked->GetKey(0);
    const RVarAnswerEntry answer[] = {{11, key.c_str(), 1.0f, ""}, {12, key.c_str(), 0.0f, ""}};
    ranking.asked->OnAnswer(0, answer, 2);
    EXPECT_FALSE(glue->PlayedPending());
    EXPECT_TRUE(glue->IsInPlayedList(11));
    EXPECT_FALSE(glue->IsInPlayedList(12));
    EXPECT_FALSE(glue->IsInPlayedList(13));
    EXPECT_EQ(A::kBuddy | A::kNotBlocked, Info("bo").actions);
    Zorv::Owner owners[101];
    ASSERT_EQ(2, glue->CollectBuddyOwners(owners, 101));
    EXPECT_EQ(11u, owners[0].id);
    EXPECT_EQ(100u, owners[1].id); // the local user last
    EXPECT_EQ(1, glue->CollectBuddyOwners(owners, 1));

    // A failure counts as nobody having played.
    glue->StartPlayedRetrieval();
    ranking.asked->OnAnswer(-1, nullptr, 0);
    EXPECT_FALSE(glue->IsInPlayedList(11));
}

TEST_F(GameMessengerTest, AJoinByInvitationReportsItsOutcome) {
    Online({{"al", 11, "A"}});
    glue->OnGameJoined(nullptr, 0, 0, nullptr); // not joining: nothing
    EXPECT_TRUE(screen.results.empty());
    const struct {
        int32_t code, extra;
        int result;
    } rows[] = {{0, 0, 23}, {-605, 0, 21}, {-605, 2, 22}, {-605, 1, 23}, {-604, 0, 20}, {-603, 0, 20}, {-1, 0, 23}};
    for (const auto& row : rows) {
        link.Notice("GNOT", {{"HOST", "al"}, {"TYPE", "I"}});
        ASSERT_TRUE(glue->AnswerInvitation(Number("al"), 0));
        EXPECT_TRUE(glue->Joining());
        link.Answer("GRSP", {});
        glue->OnGameJoined(nullptr, row.code, row.extra, nullptr);
        EXPECT_FALSE(glue->Joining());
        ASSERT_FALSE(screen.results.empty());
        EXPECT_EQ(row.result, screen.results.back()) << row.code << " " << row.extra;
    }
    link.Notice("GNOT", {{"HOST", "al"}, {"TYPE", "I"}});
    ASSERT_TRUE(glue->AnswerInvitation(Number("al"), 1));
    EXPECT_FALSE(glue->Joining());
}

TEST(GameNotices, CodesAndSentences) {
    char out[GameMessenger::kNoticeSize];
    EXPECT_TRUE(GameNotices::Format(out, sizeof out, 0, nullptr));
    EXPECT_STREQ("0", out);
    EXPECT_TRUE(GameNotices::Format(out, sizeof out, 1, nullptr));
    EXPECT_STREQ("1", out);
    EXPECT_FALSE(GameNotices::Format(out, sizeof out, 2, nullptr)); // needs a hub
    EXPECT_FALSE(GameNotices::Format(out, sizeof out, 3, nullptr));
    EXPECT_FALSE(GameNotices::Format(out, sizeof out, 4, nullptr));
    EXPECT_STREQ("", out);

    const struct {
        const char* code;
        int number;
    } rows[] = {{"0", 0},       {"1", 1},   {"2|77", 2},         {"3|Sunday Cup", 3}, {"3|", 3},
                {"2|4294967296", -1}, {"2|x", -1}, {"2|", -1}, {"2", -1},           {"0|x", -1},
                {"4", -1},      {"10", -1}, {"", -1},            {"|1", -1},          {" 1", -1}};
    for (const auto& row : rows)
        EXPECT_EQ(row.number, GameNotices::Number(row.code)) << row.code;

    // A hub the game does not know leaves the out text as it was; a
    // race-day name is the text after the bar.
    std::snprintf(out, sizeof out, "before");
    EXPECT_EQ(2, GameNotices::Expand(out, sizeof out, "2|12345", "al"));
    EXPECT_STREQ("before", out);
    EXPECT_EQ(-1, GameNotices::Expand(out, sizeof out, "9", "al"));
    EXPECT_STREQ("before", out);
    EXPECT_EQ(3, GameNotices::Expand(out, sizeof out, "3|Sunday Cup", "al"));
    EXPECT_EQ(0, GameNotices::Expand(out, sizeof out, "0", "al"));
}

} // namespace
