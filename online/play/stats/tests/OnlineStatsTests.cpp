/*
 * Exercises online statistics from the text key of a stat to its retrieval, ranking and upload,
 * with a fake in place of the ranking service. A request ends in a recorded call on the fake and a
 * transaction id; the test then plays the service by calling the answer methods, or the stored
 * upload callback, with rows and codes of its choice. Outcomes are read from the fake's recorded
 * arguments, the listener's counters and the rows the requester kept. No answer comes by itself,
 * so the order of calls in a test is the order of events it checks.
 */
#include "online/play/stats/OnlineRankingRequests.h"
#include "online/play/stats/OnlineStatTable.h"
#include "online/play/stats/OnlineStatUpdateList.h"
#include "online/play/stats/RVarRanker.h"
#include "online/play/stats/RVarRetriever.h"
#include "online/play/stats/StatKey.h"

#include "core/Hash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using OnlineStats::MakeStatKey;

// A ranking service that records what it is asked and answers with the
// transaction ids a test chooses.
class FakeRanking final : public OnlineRankingRequests {
public:
    bool IsLoggedIn() override { return loggedIn; }
    // The id 777 and the name "Me" return in many expectations: a request for owner 0 must reach
    // the service as 777, and the player's own row must be shown as "Me" whatever name the answer
    // gave it.
    Zorv::User CurrentUser() override {
        Zorv::User u;
        u.id = 777;
        std::strcpy(u.name, "Me");
        return u;
    }
    uint32_t GetStatsForOwners(RVarRetriever&, const Zorv::Owner* owners, int ownerCount,
                               const char* const* keys, int keyCount, int period, uint32_t bytes,
                               int* error) override {
        // Owners and keys are copied out of the caller's arrays, so a test can look at them after
        // the request call has returned.
        askedOwners.assign(owners, owners + ownerCount);
        askedKeys.assign(keys, keys + keyCount);
        askedPeriod = period;
        askedBytes = bytes;
        *error = buildError;
        // Ids count up from 1, which leaves 0 to mean that no transaction was started. A refused
        // request does not advance the counter, so a test can also read it as the number of
        // requests accepted.
        return buildError == 0 ? ++transactions : 0;
    }
    uint32_t RankAroundOwner(RVarRanker&, const Zorv::Owner& owner, const char* key, int period,
                             int* error) override {
        rankOwner = owner;
        rankKey = key;
        askedPeriod = period;
        *error = buildError;
        return buildError == 0 ? ++transactions : 0;
    }
    uint32_t GetTopN(RVarRanker&, const char* key, int32_t, int minRank, int maxRank, int,
                     int* error) override {
        // The window is recorded before the error is decided, so a refused one still shows up. The
        // error is separate from buildError so that the first step of a ranking can succeed and
        // only the follow-up request for ranks fail.
        windows.push_back({minRank, maxRank});
        rankKey = key;
        *error = topNError;
        return topNError == 0 ? ++transactions : 0;
    }
    void OwnerName(uint64_t owner, char* out, int size) override {
        // Buddy answers carry owner ids and no names, so the names in those rankings come from
        // here: owner 5 appears as "user5".
        std::snprintf(out, size_t(size), "user%llu", static_cast<unsigned long long>(owner));
    }
    uint32_t RankOwnerList(RVarRanker&, const char* key, int period, int* error) override {
        // The prefix tells this call apart from the other ranking calls, which store the bare key
        // in the same field.
        rankKey = std::string("buddies:") + key;
        askedPeriod = period;
        *error = buildError;
        return buildError == 0 ? ++transactions : 0;
    }
    uint32_t UpdateStats(const OnlineStats::OwnerStatUpdateSet* sets, int count, uint32_t bytes,
                         OnlineStats::UpdateDone d, void* c, int* error) override {
        // Holds only the latest upload. The first update of each set is copied, key text included,
        // because the list under test is emptied once it has been submitted.
        sent.clear();
        for (int i = 0; i < count; ++i)
            sent.push_back({sets[i].owner.id, sets[i].updates->key, sets[i].updates->flags});
        askedBytes = bytes;
        // The callback is kept and not called, so the upload stays pending until the test ends it
        // with done(context, code).
        done = d;
        context = c;
        *error = buildError;
        return buildError == 0 ? ++transactions : 0;
    }
    void Cancel(uint32_t transaction) override { cancelled.push_back(transaction); }

    struct Sent {
        uint64_t owner;
        std::string key;
        uint32_t flags;
    };
    bool loggedIn = true;
    int buildError = 0;
    int topNError = 0;
    std::vector<std::pair<int, int>> windows;
    uint32_t transactions = 0;
    std::vector<Zorv::Owner> askedOwners;
    std::vector<std::string> askedKeys;
    int askedPeriod = 0;
    uint32_t askedBytes = 0;
    Zorv::Owner rankOwner;
    std::string rankKey;
    std::vector<Sent> sent;
    std::vector<uint32_t> cancelled;
    OnlineStats::UpdateDone done = nullptr;
    void* context = nullptr;
};

// One object serves all three listener interfaces. Most events are only counted, but ranking
// failures keep their codes in order, so a single comparison shows both which failures were
// reported and that none came twice.
struct Listener final : IRVarRetrieveListener, IRVarRankListener, IRVarRankWithStatsListener {
    void OnStatsRetrieved(RVarRetriever*) override { ++retrieved; }
    void OnStatsFailed(RVarRetriever*) override { ++failed; }
    void OnRanked(RVarRanker*) override { ++ranked; }
    void OnRankFailed(RVarRanker*, int code) override { codes.push_back(code); }
    void OnRankedWithStats(RVarRankerWithStats*) override { ++rankedWithStats; }
    void OnRankWithStatsFailed(RVarRankerWithStats*) override { ++failedWithStats; }
    int retrieved = 0, failed = 0, ranked = 0, rankedWithStats = 0, failedWithStats = 0;
    std::vector<int> codes;
};

// Builds the expected key with the same function the code under test relies on. Comparisons
// against it therefore check which stat id and arguments were used; the text format itself is
// pinned by the literal strings in the first test below.
std::string Key(uint32_t id, const char* qualifier, OnlineStats::StatKeyArg a = nullptr,
                OnlineStats::StatKeyArg b = nullptr) {
    char key[OnlineStats::kStatKeySize];
    const OnlineStats::StatKeyArg args[2] = {a, b};
    OnlineStats::BuildStatKey(key, id, qualifier, args, 2);
    return key;
}

TEST(StatKeys, QualifiersTakeTheirArgumentsAsTheyStand) {
    EXPECT_EQ(OnlineStats::StatId(100), StringHash("BEST_CAREER_COMPLETION_PCT"));
    char key[OnlineStats::kStatKeySize];
    // With an empty qualifier the underscore after the eight hexadecimal digits still stands.
    MakeStatKey(key, OnlineStats::StatId(100), "");
    EXPECT_STREQ(key, "F4B8C83D_");
    const struct {
        const char* qualifier;
        OnlineStats::StatKeyArg a, b;
        const char* want;
    } cases[] = {
        {"%s", "GUID123", nullptr, "0000ABCD_GUID123"},
        {"%X", 0x5DD504CFu, nullptr, "0000ABCD_5DD504CF"},
        {"%s_%X", "G1", 3, "0000ABCD_G1_3"},
        {"%X_%X", 0xB1C976EFu, -1, "0000ABCD_B1C976EF_FFFFFFFF"},
        // Outside texts holding format characters are copied, not obeyed.
        {"%s", "%s%n%X", nullptr, "0000ABCD_%s%n%X"},
        {"%s_%X", "100%", 10, "0000ABCD_100%_A"},
        {"%%%s", "a", nullptr, "0000ABCD_%a"},
        // A wrong kind or a missing argument puts nothing.
        {"%X_%s", "text", nullptr, "0000ABCD__"},
        // 31 characters at most.
        {"%s", "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", nullptr, "0000ABCD_0123456789ABCDEFGHIJKL"},
    };
    // The id 0xABCD is padded to eight digits, giving "0000ABCD", then come the underscore and the
    // filled-in qualifier. Numbers print as unsigned 32-bit hexadecimal, which is why -1 becomes
    // FFFFFFFF and 10 becomes A.
    for (const auto& c : cases)
        EXPECT_EQ(Key(0xABCD, c.qualifier, c.a, c.b), c.want) << c.qualifier;
    // The limit covers the whole key: eight digits and the underscore take 9 characters, so 22 of
    // the argument's 36 are kept and the text ends at L.
    EXPECT_EQ(std::strlen(Key(0xABCD, "%s", "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ").c_str()), 31u);
}

TEST(StatTable, IdsDefaultsAndPeriods) {
    EXPECT_EQ(OnlineStats::StatId(51), StringHash("SKILL_LEVEL"));
    EXPECT_EQ(OnlineStats::StatDefault(51), 1500.0f);
    EXPECT_EQ(OnlineStats::StatDefault(126), 25.0f);
    // Stored and derived stats share one index range but have separate lookups, and asking the
    // wrong one gives 0: 172 has only a derived id, 163 has no derived id. An index without a
    // name, such as 179, gives null and not an empty string.
    EXPECT_EQ(OnlineStats::StatId(172), 0u);
    EXPECT_EQ(OnlineStats::DerivedStatId(172), StringHash("RANKED_WIN_PERCENTAGE"));
    EXPECT_EQ(OnlineStats::DerivedStatId(163), 0u);
    EXPECT_STREQ(OnlineStats::StatName(178), "OVERALL_CREATOR_WIN_PERCENTAGE");
    EXPECT_EQ(OnlineStats::StatName(179), nullptr);
    EXPECT_TRUE(OnlineStats::IsPerPeriod(73) && OnlineStats::IsPerPeriod(93) &&
                OnlineStats::IsPerPeriod(163));
    EXPECT_FALSE(OnlineStats::IsPerPeriod(72) || OnlineStats::IsPerPeriod(100));
}

class Stats : public ::testing::Test {
protected:
    FakeRanking ranking;
    // Takes a reference to the fake, so it has to be declared after it: members are built in order
    // and destroyed in reverse, and the fake outlives its installation.
    OnlineRankingRequestsService::Scoped installed{ranking};
    Listener listener;
};

TEST_F(Stats, ValuesReadTheDefaultsUntilAnAnswerFillsThem) {
    // The second number is the id used in the lookups. Id 9 is listed twice on purpose, to settle
    // which of two equal entries an answer fills and a lookup reads.
    const Zorv::Owner owners[3] = {{1, 5}, {1, 9}, {1, 9}};
    RVarRetriever r(2, &listener, 3, owners);
    EXPECT_EQ(r.GetStatValue(9, 51, ""), 1500.0f); // no key yet: the default
    EXPECT_TRUE(r.AddStat(51, ""));
    EXPECT_TRUE(r.AddDerivedStat(164, ""));
    EXPECT_FALSE(r.AddStat(100, "")); // beyond the capacity
    EXPECT_FALSE(r.AddStat(164, "")); // a derived index in the stored form
    EXPECT_EQ(r.GetKeyCount(), 2);
    EXPECT_EQ(r.GetStatValue(5, 51, ""), 1500.0f);
    EXPECT_EQ(r.GetStatValue(5, 100, ""), 0.0f); // dropped: its default

    const std::string skill = Key(OnlineStats::StatId(51), "");
    // Answers are matched to stats by key text, so the derived stat needs the key made from its
    // derived id. The stored lookup would not give the id that AddDerivedStat used.
    const std::string disconnects = Key(OnlineStats::DerivedStatId(164), "");
    // An owner not asked for is skipped and the rest still read.
    const RVarAnswerEntry answer[] = {{5, skill.c_str(), 1700.0f, "five"},
                                      {42, skill.c_str(), 1.0f, "stranger"},
                                      {9, skill.c_str(), 1200.0f, "nine"},
                                      {9, disconnects.c_str(), -3.0f, nullptr}};
    r.OnAnswer(0, answer, 4);
    EXPECT_EQ(listener.retrieved, 1);
    EXPECT_EQ(r.GetStatValue(5, 51, ""), 1700.0f);
    EXPECT_EQ(r.GetStatValue(0, 51, ""), 1700.0f);  // owner 0: the first
    EXPECT_EQ(r.GetStatValue(42, 51, ""), 1700.0f); // unknown: the first
    EXPECT_EQ(r.GetStatValue(9, 51, ""), 1200.0f);  // of two equal ids the last
    EXPECT_STREQ(r.GetStatText(9, 51, ""), "nine");
    EXPECT_EQ(r.GetDerivedStatValue(9, 164, ""), -3.0f);
    // A new key after results starts a new list.
    EXPECT_TRUE(r.AddStat(100, ""));
    // Capacity is two, and this same stat was refused earlier while two keys were held. It is
    // accepted now because the results have arrived: the old keys and their values go first, so
    // stat 51 reads its default of 1500 again.
    EXPECT_EQ(r.GetKeyCount(), 1);
    EXPECT_EQ(r.GetStatValue(9, 51, ""), 1500.0f);
}

TEST_F(Stats, RetrievalsFailAtOnceWithoutKeyLoginOrRequest) {
    RVarRetriever none(4, &listener, uint64_t(0), 1);
    none.Retrieve(); // no key
    EXPECT_EQ(listener.failed, 1);
    EXPECT_EQ(ranking.transactions, 0u);

    none.AddStat(146, "");
    ranking.loggedIn = false;
    none.Retrieve();
    EXPECT_EQ(listener.failed, 2);
    none.Cancel(); // nothing pending, not logged in: nothing
    EXPECT_TRUE(ranking.cancelled.empty());

    ranking.loggedIn = true;
    ranking.buildError = -7;
    // The service is reached this time but refuses to build the request. The failure is still
    // reported before Retrieve returns, and no transaction may stay pending, since no answer would
    // ever clear it.
    none.Retrieve();
    EXPECT_EQ(listener.failed, 3);
    EXPECT_EQ(none.GetPendingTransaction(), 0u);

    ranking.buildError = 0;
    // The failed attempts did not drop the key added before them. Adding one more therefore makes
    // two keys in the request, whereas an answer with results would have started a new list.
    none.AddStat(147, "%s_%X", "G", 2);
    none.Retrieve();
    ASSERT_EQ(ranking.askedOwners.size(), 1u);
    EXPECT_EQ(ranking.askedOwners[0].id, 777u); // owner 0: the logged-in user
    EXPECT_EQ(ranking.askedKeys.size(), 2u);
    EXPECT_EQ(ranking.askedBytes, 512u);
    EXPECT_NE(none.GetPendingTransaction(), 0u);
    none.OnAnswer(OnlineStats::kCancelled, nullptr, 0); // nothing told
    EXPECT_EQ(listener.failed, 3);
    EXPECT_EQ(listener.retrieved, 0);
    // The cancelled answer before this one told the listener nothing, but it does not silence the
    // retriever: a following error is still reported as a failure.
    none.OnAnswer(-300, nullptr, 0);
    EXPECT_EQ(listener.failed, 4);
}

TEST_F(Stats, RankingsByKindAndLogin) {
    RVarRanker ranker(&listener, 1);
    // The number given is how many rows to show on each side of the player. Capacity is twice that
    // plus the player and the leader, so 1 gives 4 rows and 2 gives 6.
    EXPECT_EQ(ranker.GetCapacity(), 4);
    ranking.loggedIn = false;
    ranker.Request(16, 0, 1, 0, 73, "%X", 0x1234);
    ranking.loggedIn = true;
    ranker.Request(16, 1, 1, 0, 73, "%X", 0x1234);
    // Both failures arrive inside Request itself: -1 for not being logged in, 2006 for a kind that
    // is not served even after login. Neither leaves a transaction behind, which is why only one
    // cancel is counted further down.
    EXPECT_EQ(listener.codes, (std::vector<int>{-1, 2006}));

    ranker.Request(16, 0, 1, 0, 73, "%X", 0x1234);
    EXPECT_EQ(ranking.rankKey, "buddies:" + Key(OnlineStats::StatId(73), "%X", 0x1234));
    EXPECT_EQ(ranking.askedPeriod, 16);
    ranker.Request(2, 2, 1, 0, 74, "%X_%X", 0x1234, 2);
    EXPECT_EQ(ranking.cancelled.size(), 1u); // the pending one first
    EXPECT_EQ(ranking.rankOwner.id, 777u);
    EXPECT_EQ(ranker.GetKey(), Key(OnlineStats::StatId(74), "%X_%X", 0x1234, 2));

    // Rows beyond the capacity are left out; names and texts stay within
    // their fields.
    RVarRankRow rows[6];
    // Filling every byte leaves the names and texts without a terminator. The copied name must
    // then measure 31 characters, which shows that the ranker cuts and ends it itself. The ranks
    // are overwritten as well, so they are set afterwards.
    std::memset(rows, 'x', sizeof(rows));
    for (int i = 0; i < 6; ++i)
        rows[i].rank = i + 1;
    ranker.OnAnswer(0, rows, 6);
    EXPECT_EQ(listener.ranked, 1);
    ASSERT_EQ(ranker.GetRowCount(), 4);
    EXPECT_EQ(std::strlen(ranker.GetRow(3)->name), 31u);
    EXPECT_EQ(ranker.GetRow(4), nullptr);
}

RVarRankRow Row(const char* name, int rank, float value) {
    RVarRankRow row{};
    std::snprintf(row.name, sizeof(row.name), "%s", name);
    row.rank = rank;
    row.value = value;
    return row;
}

// Joins name and rank, as in "Ann/3", so one comparison checks order, names and ranks together.
// Ranks can leave gaps, so the position in the list would not be enough.
std::vector<std::string> Names(const RVarRanker& ranker) {
    std::vector<std::string> names;
    for (int i = 0; i < ranker.GetRowCount(); ++i)
        names.push_back(std::string(ranker.GetRow(i)->name) + "/" + std::to_string(ranker.GetRow(i)->rank));
    return names;
}

TEST_F(Stats, TheOwnRowChoosesTheWindowOfRanks) {
    struct Case {
        int n, rank;
        float value;
        int lowest, highest;
    };
    // With n 2 the window runs two ranks either way: rank 5 asks for 3 to 7. It never starts above
    // rank 2, because the leader is asked for separately, so rank 3 is shifted to 2 to 6. It ends
    // at 1000 at the latest: rank 999 would reach 1001 and gets 995 to 1000. A zero value or a
    // rank beyond 1000 counts as unranked and gets the top window, 2 to 6.
    const Case cases[] = {
        {2, 5, 10.0f, 3, 7},       {2, 999, 10.0f, 995, 1000}, {2, 998, 10.0f, 996, 1000},
        {2, 997, 10.0f, 995, 999}, {2, 3, 10.0f, 2, 6},        {2, 4, 10.0f, 2, 6},
        {2, 5, 0.0f, 2, 6},        {2, 1200, 10.0f, 2, 6},     {0, 1, 10.0f, 2, 2},
    };
    for (const Case& c : cases) {
        RVarRanker ranker(&listener, c.n);
        ranking.windows.clear();
        ranker.Request(1, RVarRanker::kKindAroundOwner, 1, 0, 73, "");
        RVarRankRow own = Row("ignored", c.rank, c.value);
        std::strcpy(own.text, "t: x");
        // The own row is the first of three answers. The window is requested from inside this
        // call, so it can be checked on the next line.
        ranker.OnRankedStatsAnswer(0, &own);
        ASSERT_EQ(ranking.windows.size(), 1u) << c.rank;
        EXPECT_EQ(ranking.windows[0], std::make_pair(c.lowest, c.highest)) << c.n << " " << c.rank;
    }
    // A zero value is shown unranked under the player's own name; a leader
    // answer that ranks nobody leaves it so.
    RVarRanker ranker(&listener, 2);
    ranker.Request(1, RVarRanker::kKindAroundOwner, 1, 0, 73, "");
    const RVarRankRow zero = Row("someone", 5, 0.0f);
    ranker.OnRankedStatsAnswer(0, &zero);
    // The same method takes the window and then the leader; the ranker tells them apart by the
    // step it has reached. An empty window is no failure and still leads on to the leader request.
    ranker.OnTopNAnswer(0, nullptr, 0);
    const RVarRankRow nobody = Row("Top", 1, 0.0f);
    ranker.OnTopNAnswer(0, &nobody, 1);
    EXPECT_EQ(listener.ranked, 1);
    // Rank 1001 is one past the last rank a window may ask for, and it marks the player as
    // unranked.
    EXPECT_EQ(Names(ranker), (std::vector<std::string>{"Me/1001"}));
    EXPECT_EQ(ranker.GetRow(0)->OwnerId(), 777u);
}

TEST_F(Stats, TheWindowAndTheLeaderMergeAroundThePlayer) {
    RVarRanker ranker(&listener, 2);
    ranker.Request(4, RVarRanker::kKindAroundOwner, 1, 0, 73, "");
    const RVarRankRow own = Row("x", 5, 50.0f);
    ranker.OnRankedStatsAnswer(0, &own);
    // The six places go to the leader, two rows above, the player and two below. "Gone" is dropped
    // for its zero value, "Me" is already held from the first answer and not added again, and
    // "Eve" falls outside the two rows below.
    const RVarRankRow window[] = {Row("Ann", 3, 70.0f), Row("Bob", 4, 60.0f), Row("Gone", 4, 0.0f),
                                  Row("Me", 5, 50.0f),  Row("Cy", 6, 40.0f),  Row("Dee", 7, 30.0f),
                                  Row("Eve", 8, 20.0f)};
    ranker.OnTopNAnswer(0, window, 7);
    EXPECT_EQ(ranking.windows.back(), std::make_pair(1, 1));
    EXPECT_EQ(listener.ranked, 0);
    const RVarRankRow leader = Row("Top", 1, 99.0f);
    ranker.OnTopNAnswer(0, &leader, 1);
    EXPECT_EQ(listener.ranked, 1);
    EXPECT_EQ(Names(ranker), (std::vector<std::string>{"Top/1", "Ann/3", "Bob/4", "Me/5", "Cy/6", "Dee/7"}));
    // A late answer of a finished step changes nothing.
    ranker.OnTopNAnswer(0, window, 7);
    EXPECT_EQ(listener.ranked, 1);

    // The player as the leader is not doubled; a player sharing rank 1
    // keeps row 0 and the other leader follows one rank down.
    const RVarRankRow first = Row("x", 1, 99.0f);
    const RVarRankRow next[] = {Row("Ann", 2, 70.0f), Row("Bob", 3, 60.0f), Row("Cy", 4, 50.0f),
                                Row("Dee", 5, 40.0f), Row("Eve", 6, 30.0f)};
    struct Case {
        const char* leader;
        std::vector<std::string> rows;
    };
    // When the leader is someone else, Zed is moved from rank 1 to 2 and stands beside Ann, who
    // keeps her own 2. That takes one more of the six places, so Eve drops off the end.
    const Case cases[] = {
        {"Me", {"Me/1", "Ann/2", "Bob/3", "Cy/4", "Dee/5", "Eve/6"}},
        {"Zed", {"Me/1", "Zed/2", "Ann/2", "Bob/3", "Cy/4", "Dee/5"}},
    };
    for (const Case& c : cases) {
        // The same ranker is used again; a new request must forget the rows and the step of the
        // last one, or the earlier names would show up here.
        ranker.Request(4, RVarRanker::kKindAroundOwner, 1, 0, 73, "");
        ranker.OnRankedStatsAnswer(0, &first);
        EXPECT_EQ(ranking.windows.back(), std::make_pair(2, 6));
        ranker.OnTopNAnswer(0, next, 5);
        const RVarRankRow top = Row(c.leader, 1, 99.0f);
        ranker.OnTopNAnswer(0, &top, 1);
        EXPECT_EQ(Names(ranker), c.rows) << c.leader;
    }
}

TEST_F(Stats, RankingStepsReportTheirFailuresOnce) {
    RVarRanker ranker(&listener, 1);
    const RVarRankRow own = Row("x", 5, 5.0f);
    // Cancelled: nothing; an error: its code; no own row: its own code; a
    // window that cannot be asked for: the request's code.
    ranker.Request(1, RVarRanker::kKindAroundOwner, 1, 0, 73, "");
    // A cancelled answer does not end the step: the -21 given next is still reported. That error
    // does end it, so the good row after it is ignored.
    ranker.OnRankedStatsAnswer(OnlineStats::kCancelled, nullptr);
    EXPECT_TRUE(listener.codes.empty());
    ranker.OnRankedStatsAnswer(-21, nullptr);
    ranker.OnRankedStatsAnswer(0, &own); // no longer waited for
    ranker.Request(1, RVarRanker::kKindAroundOwner, 1, 0, 73, "");
    ranker.OnRankedStatsAnswer(0, nullptr);
    ranking.topNError = -30;
    ranker.Request(1, RVarRanker::kKindAroundOwner, 1, 0, 73, "");
    // The own row is fine here, but the window request it triggers is refused. The -30 therefore
    // reaches the listener out of this call, with no further answer needed.
    ranker.OnRankedStatsAnswer(0, &own);
    ranking.topNError = 0;
    ranker.Request(1, RVarRanker::kKindAroundOwner, 1, 0, 73, "");
    ranker.OnTopNAnswer(0, &own, 1); // a window before the own row: ignored
    ranker.OnRankedStatsAnswer(0, &own);
    ranker.OnTopNAnswer(-40, nullptr, 0);
    ranker.OnBuddyAnswer(0, nullptr, 0); // not a buddy ranking
    EXPECT_EQ(listener.codes, (std::vector<int>{-21, OnlineStats::kNoRankedRow, -30, -40}));
    EXPECT_EQ(listener.ranked, 0);
    EXPECT_EQ(ranker.GetPendingTransaction(), 0u);
}

TEST_F(Stats, BuddiesRankByValueAroundThePlayer) {
    // The key "k" is not the key requested below, and the rows still appear: buddy answers are
    // ranked without matching their key.
    auto entry = [](uint64_t owner, float value) { return RVarAnswerEntry{owner, "k", value, "t"}; };
    struct Case {
        const char* what;
        std::vector<RVarAnswerEntry> answer;
        std::vector<std::string> rows;
    };
    // With n 1 the rows are the leader and three around the player. As fifth of six, the player
    // gets ranks 4 to 6, so 2 and 3 are missing; as third, ranks 2 to 4. Equal values still get
    // different ranks, here 2 and 3.
    const Case cases[] = {
        {"equal values keep the answer's order; zero values are left out",
         {entry(5, 10.0f), entry(777, 30.0f), entry(6, 0.0f), entry(7, 10.0f)},
         {"user777/1", "user5/2", "user7/3"}},
        {"a long list keeps the player's end",
         {entry(1, 60.0f), entry(2, 50.0f), entry(3, 50.0f), entry(4, 40.0f), entry(777, 30.0f),
          entry(8, 20.0f)},
         {"user1/1", "user4/4", "user777/5", "user8/6"}},
        {"a player near the top starts the window n above it",
         {entry(1, 60.0f), entry(2, 50.0f), entry(777, 45.0f), entry(4, 40.0f), entry(5, 30.0f),
          entry(8, 20.0f)},
         {"user1/1", "user2/2", "user777/3", "user4/4"}},
        {"nothing ranked", {entry(777, 0.0f)}, {}},
    };
    for (const Case& c : cases) {
        RVarRanker ranker(&listener, 1);
        ranker.Request(16, RVarRanker::kKindOwnerList, 1, 0, 73, "");
        ranker.OnBuddyAnswer(0, c.answer.data(), int(c.answer.size()));
        EXPECT_EQ(Names(ranker), c.rows) << c.what;
    }
    // All four cases report success, the one without rows too: an empty ranking is a result and
    // not a failure.
    EXPECT_EQ(listener.ranked, 4);
}

TEST(RankRows, MetadataIsReadAsAKeyValueList) {
    RVarRankRow row{};
    std::strcpy(row.text, "c: 0x1234 t: \"Blue car\" e1: 5 S: -7");
    int v = 99;
    char text[8];
    EXPECT_TRUE(row.GetMetaDataInt("c", &v));
    EXPECT_EQ(v, 0x1234);
    EXPECT_TRUE(row.GetMetaDataInt("S", &v));
    EXPECT_EQ(v, -7);
    EXPECT_TRUE(row.GetMetaDataString("t", text, sizeof(text)));
    EXPECT_STREQ(text, "Blue ca"); // cut to the buffer
    v = 99;
    EXPECT_FALSE(row.GetMetaDataInt("missing", &v));
    EXPECT_EQ(v, 99);
    // A text that fills its field without a terminator is read within it.
    std::memset(row.text, 'k', sizeof(row.text));
    // Six bytes are copied without a terminator, and the blank after the 8 ends the number before
    // the run of k begins.
    std::memcpy(row.text, "e2: 8 ", 6);
    EXPECT_TRUE(row.GetMetaDataInt("e2", &v));
    EXPECT_EQ(v, 8);
}

TEST_F(Stats, RankingWithStatsRetrievesForEveryRankedOwner) {
    RVarRankerWithStats board(&listener, 1, 3);
    board.AddStat(77, "%X_%X", 0xAA, 1);
    board.AddStat(78, "%X_%X", 0xAA, 1);
    board.Request(4, 2, 1, 0, 74, "%X_%X", 0xAA, 1);
    RVarRankRow rows[2] = {};
    rows[0].SetOwnerId(11);
    rows[1].SetOwnerId(12);
    // The ranking alone does not finish the job. It starts one retriever for each ranked row, with
    // that row's owner, and the board reports only when the last of them has answered; an empty
    // answer counts too.
    board.GetRanker().OnAnswer(0, rows, 2);
    EXPECT_EQ(listener.rankedWithStats, 0);
    EXPECT_EQ(ranking.askedPeriod, 4); // the stored period
    ASSERT_EQ(board.GetRetriever(1)->GetOwnerId(0), 12u);
    EXPECT_EQ(board.GetRetriever(1)->GetKeyCount(), 2);
    board.GetRetriever(0)->OnAnswer(0, nullptr, 0);
    EXPECT_EQ(listener.rankedWithStats, 0);
    board.GetRetriever(1)->OnAnswer(0, nullptr, 0);
    EXPECT_EQ(listener.rankedWithStats, 1);
    // Without new statistics the next ranking reports at once; the keys stay.
    board.Request(4, 2, 1, 0, 74, "%X_%X", 0xAA, 1);
    board.GetRanker().OnAnswer(0, rows, 2);
    EXPECT_EQ(listener.rankedWithStats, 2);
    EXPECT_EQ(board.GetRetriever(0)->GetKeyCount(), 2);
    board.GetRanker().OnAnswer(5, nullptr, 0);
    EXPECT_EQ(listener.failedWithStats, 1);
}

// The context is the vector to write to, so one function can serve both the callback of a single
// upload and the global one. The vector has to live until the transaction is done.
void Heard(void* context, bool ok) {
    static_cast<std::vector<int>*>(context)->push_back(ok ? 1 : 0);
}

TEST_F(Stats, SubmitSendsEveryRowOnceAndEmptiesTheList) {
    OnlineStatUpdateList list;
    list.Submit(); // empty: nothing
    EXPECT_EQ(ranking.transactions, 0u);
    EXPECT_FALSE(list.Add(164, 1.0f, nullptr, 0, 0, 1, "")); // derived: read only
    EXPECT_TRUE(list.Add(103, 500.0f, "a text", 3, 0, 1, ""));
    EXPECT_TRUE(list.Add(74, 9.0f, nullptr, 1, 55, 1, "%X_%X", 0x10, 2));
    EXPECT_EQ(list.Row(1).flags, 23u);
    EXPECT_EQ(list.Row(0).flags, 1u);

    ranking.loggedIn = false; // offline: the rows are dropped, nothing is sent
    list.Submit();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(ranking.transactions, 0u);

    ranking.loggedIn = true;
    list.Add(103, 500.0f, "a text", 3, 0, 1, "");
    list.Add(74, 9.0f, nullptr, 1, 55, 1, "%X_%X", 0x10, 2);
    std::vector<int> heard, global;
    OnlineStatUpdateList::SetGlobalCallback(&Heard, &global);
    // The list is empty as soon as the request is accepted, before the upload is done. The row
    // added with owner 0 goes out as 777, and the one with 55 keeps its owner.
    list.Submit(&Heard, &heard);
    EXPECT_EQ(list.Count(), 0);
    ASSERT_EQ(ranking.sent.size(), 2u);
    EXPECT_EQ(ranking.sent[0].owner, 777u);
    EXPECT_EQ(ranking.sent[1].owner, 55u);
    EXPECT_EQ(ranking.sent[1].key, Key(OnlineStats::StatId(74), "%X_%X", 0x10, 2));
    EXPECT_EQ(ranking.askedBytes, 512u);
    ranking.done(ranking.context, 0);
    EXPECT_EQ(heard, std::vector<int>{1});
    EXPECT_EQ(global, std::vector<int>{1});

    // The global callback is told once; a failed transaction reports false.
    list.Add(103, 1.0f, nullptr, 3, 0, 1, "");
    list.Submit(&Heard, &heard);
    ranking.done(ranking.context, -5);
    EXPECT_EQ(heard, (std::vector<int>{1, 0}));
    EXPECT_EQ(global, std::vector<int>{1});

    // A request that cannot be built sends nothing and still empties.
    ranking.buildError = -9;
    list.Add(103, 1.0f, nullptr, 3, 0, 1, "");
    // The callback is not called when the request cannot be built, so the count of heard results
    // stays at 2; the caller learns nothing of the loss from it.
    list.Submit(&Heard, &heard);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(Stats, TheFortiethRowSendsTheList) {
    OnlineStatUpdateList list;
    for (int i = 0; i < 39; ++i)
        list.Add(103, float(i), nullptr, 3, 0, 1, "");
    EXPECT_EQ(ranking.transactions, 0u);
    // Adding the fortieth row sends all forty from inside Add, with no Submit, and the list starts
    // again from zero.
    list.Add(103, 39.0f, nullptr, 3, 0, 1, "");
    EXPECT_EQ(ranking.transactions, 1u);
    EXPECT_EQ(ranking.sent.size(), 40u);
    EXPECT_EQ(list.Count(), 0);
    ranking.done(ranking.context, 0);
}

} // namespace
