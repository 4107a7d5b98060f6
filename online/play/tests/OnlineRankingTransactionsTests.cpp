/*
 * Feeds hand-written text answers to the readers in OnlineRankingAnswers and checks what reaches
 * RVarRanker, RVarRetriever and their listeners. In the fixture tests no request leaves the
 * process: Steps is installed as the request service and accepts each one, and the test then plays
 * the answers itself in the order the ranker's steps need. Heard collects the callbacks, which
 * shows that a result arrived and also how often. The last test runs without that service and
 * drives OnlineRankingTransactions directly.
 */
#include "online/play/OnlineRankingTransactions.h"

#include "online/play/stats/RVarRanker.h"
#include "online/play/stats/RVarRetriever.h"
#include "online/service/tests/support/PacketText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Accepts every step and names owners by id, so the answers' reading is all
// that is tested.
class Steps final : public OnlineRankingRequests {
public:
    bool IsLoggedIn() override { return true; }
    // Id 7 matters beyond this class: the tests expect it as the owner of the player's own row,
    // and use it again as an owner in the buddy and retrieval answers.
    Zorv::User CurrentUser() override {
        Zorv::User u;
        u.id = 7;
        std::strcpy(u.name, "Me");
        return u;
    }
    uint32_t GetStatsForOwners(RVarRetriever&, const Zorv::Owner*, int, const char* const*, int, int,
                               uint32_t, int* error) override {
        return Accept(error);
    }
    uint32_t RankAroundOwner(RVarRanker&, const Zorv::Owner&, const char*, int, int* error) override {
        return Accept(error);
    }
    // The requested rank range is kept because it is the one visible sign of what the ranker
    // decided to ask for next.
    uint32_t GetTopN(RVarRanker&, const char*, int32_t, int minRank, int maxRank, int, int* error) override {
        window = {minRank, maxRank};
        return Accept(error);
    }
    uint32_t RankOwnerList(RVarRanker&, const char*, int, int* error) override { return Accept(error); }
    // Names are built from the id, so owner 9 becomes u9 and a test can tell from a row's name
    // which owner it was made for.
    void OwnerName(uint64_t owner, char* out, int size) override {
        std::snprintf(out, size_t(size), "u%llu", static_cast<unsigned long long>(owner));
    }
    // Ids count up from 1, so an accepted step never returns 0, the value the last test expects
    // when nothing was sent.
    uint32_t Accept(int* error) {
        *error = 0;
        return ++transactions;
    }
    uint32_t transactions = 0;
    std::pair<int, int> window;
};

// One object serves as both listeners. Failed rankings keep their codes in order of arrival, while
// a failed retrieval is only counted, as its callback carries no code.
struct Heard final : IRVarRetrieveListener, IRVarRankListener {
    void OnStatsRetrieved(RVarRetriever*) override { ++retrieved; }
    void OnStatsFailed(RVarRetriever*) override { ++failed; }
    void OnRanked(RVarRanker*) override { ++ranked; }
    void OnRankFailed(RVarRanker*, int code) override { codes.push_back(code); }
    int retrieved = 0, failed = 0, ranked = 0;
    std::vector<int> codes;
};

class RankingAnswers : public ::testing::Test {
protected:
    Steps steps;
    // Declared after the fake it refers to, so it is destroyed first and the service never points
    // at a dead object.
    OnlineRankingRequestsService::Scoped installed{steps};
    Heard heard;
};

TEST_F(RankingAnswers, ARankingAroundThePlayerIsReadStepByStep) {
    RVarRanker ranker(&heard, 1);
    ranker.Request(1, RVarRanker::kKindAroundOwner, 1, 0, 73, "");
    OnlineRankingAnswers::ToOwnRow(svctest::WrapText("stats.[]=1\nstats.0.key=k\nstats.0.value=40\n"
                                                     "stats.0.rank=500\nstats.0.text=mine\n"),
                                   ranker);
    // The own row came back with rank 500, so the next request covers one rank to each side, 499
    // to 501.
    EXPECT_EQ(steps.window, std::make_pair(499, 501));
    OnlineRankingAnswers::ToTopN(svctest::WrapText("stats.[]=3\nstats.0.value=50\nstats.0.rank=499\n"
                                                   "stats.0.name=Ann\nstats.0.owner=11\n"
                                                   "stats.1.value=40\nstats.1.rank=500\nstats.1.name=Me\n"
                                                   "stats.2.value=30\nstats.2.rank=501\nstats.2.name=Bob\n"),
                                 ranker);
    // With the neighbours read, the ranker asks for rank 1 alone, which becomes the first of the
    // four rows.
    EXPECT_EQ(steps.window, std::make_pair(1, 1));
    OnlineRankingAnswers::ToTopN(
        svctest::WrapText("stats.[]=1\nstats.0.value=99\nstats.0.rank=1\nstats.0.name=Top\n"), ranker);
    // Three answers lead to one callback, since the listener is told of the finished ranking and
    // not of each step.
    EXPECT_EQ(heard.ranked, 1);
    ASSERT_EQ(ranker.GetRowCount(), 4);
    const char* names[] = {"Top", "Ann", "Me", "Bob"};
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(ranker.GetRow(i)->name, names[i]);
    EXPECT_EQ(ranker.GetRow(1)->OwnerId(), 11u);
    // The window answer gives this row no owner and no text. Its owner is the current user's id,
    // and the text is the one from the own-row answer, so the first answer's details survive the
    // second.
    EXPECT_EQ(ranker.GetRow(2)->OwnerId(), 7u); // the player's own row
    EXPECT_STREQ(ranker.GetRow(2)->text, "mine");
}

TEST_F(RankingAnswers, HostileAnswersAreRefusedAsFailures) {
    struct Case {
        const char* what;
        int step; // 0 own row, 1 window, 2 buddies, 3 retrieval
        const char* body;
        int code;
    };
    // Counts and numbers are checked before use: nan is no usable value, 1e999 is too large for a
    // double, and -4 is no count. An error code sent by the service, such as 31, is passed on
    // unchanged instead of becoming kRefused.
    const Case cases[] = {
        {"no own row", 0, "stats.[]=0\n", OnlineStats::kNoRankedRow},
        {"the service's error", 0, "errorCode=31\n", 31},
        {"an own value that is no number", 0, "stats.[]=1\nstats.0.key=k\nstats.0.value=nan\n",
         OnlineRankingAnswers::kRefused},
        {"more rows than any board", 1, "stats.[]=100000\n", OnlineRankingAnswers::kRefused},
        {"an endless row value", 1, "stats.[]=1\nstats.0.value=1e999\n", OnlineRankingAnswers::kRefused},
        {"more owners than asked for at most", 2, "stats.[]=5000\n", OnlineRankingAnswers::kRefused},
        {"more statistics per owner", 2, "stats.[]=1\nstats.0.stats.[]=99999\n",
         OnlineRankingAnswers::kRefused},
        {"a retrieval past the limits", 3, "stats.[]=1\nstats.0.stats.[]=-4\n", 0},
    };
    for (const Case& c : cases) {
        // The listener is shared by the whole table, so its failures are cleared for each case.
        // The ranked count is left alone, which lets the check after the loop cover all the cases
        // at once.
        heard.codes.clear();
        heard.failed = 0;
        RVarRanker ranker(&heard, 1);
        RVarRetriever retriever(1, &heard, uint64_t(7), 1);
        const Zorv::Packet answer = svctest::WrapText(c.body);
        if (c.step == 3) {
            retriever.AddStat(51, "");
            retriever.Retrieve();
            OnlineRankingAnswers::ToRetriever(answer, retriever);
            EXPECT_EQ(heard.failed, 1) << c.what;
            continue;
        }
        ranker.Request(1, c.step == 2 ? RVarRanker::kKindOwnerList : RVarRanker::kKindAroundOwner, 1, 0, 73,
                       "");
        if (c.step == 1) {
            // An empty own row is handed straight to the ranker to bring it to the window step, so
            // that the answer under test is the first text it reads.
            const RVarRankRow own{};
            ranker.OnRankedStatsAnswer(0, &own);
            OnlineRankingAnswers::ToTopN(answer, ranker);
        } else if (c.step == 2) {
            OnlineRankingAnswers::ToBuddies(answer, ranker);
        } else {
            OnlineRankingAnswers::ToOwnRow(answer, ranker);
        }
        // Comparing the whole vector also proves that the failure was reported exactly once.
        EXPECT_EQ(heard.codes, std::vector<int>{c.code}) << c.what;
    }
    EXPECT_EQ(heard.ranked, 0);
}

TEST_F(RankingAnswers, BuddyAndRetrievalAnswersReadEveryOwner) {
    // The key is built by the same function the statistics code offers, so the answer's text
    // follows any change in the key format.
    const std::string skill = [] {
        char key[OnlineStats::kStatKeySize];
        OnlineStats::MakeStatKey(key, OnlineStats::StatId(51), "");
        return std::string(key);
    }();
    // Owners come in the order 9, 42, 7 with the values 1200, 5 and 1900, neither sorted nor in
    // the order they are asked for below. The last two leave out their inner count, and their
    // values must still be read.
    const std::string body =
        "stats.[]=3\nstats.0.ownerId=9\nstats.0.stats.[]=1\nstats.0.stats.0.key=" + skill +
        "\nstats.0.stats.0.value=1200\nstats.1.ownerId=42\nstats.1.stats.0.key=" + skill +
        "\nstats.1.stats.0.value=5\nstats.2.ownerId=7\nstats.2.stats.0.key=" + skill +
        "\nstats.2.stats.0.value=1900\n";
    const Zorv::Packet answer = svctest::WrapText(body.c_str());

    RVarRanker ranker(&heard, 2);
    ranker.Request(16, RVarRanker::kKindOwnerList, 1, 0, 51, "");
    OnlineRankingAnswers::ToBuddies(answer, ranker);
    ASSERT_EQ(ranker.GetRowCount(), 3);
    // Rows are ordered by value, highest first: 1900 for owner 7, 1200 for owner 9, then 5 for
    // owner 42 at rank 3. The answer holds no names, so they come from OwnerName.
    EXPECT_STREQ(ranker.GetRow(0)->name, "u7");
    EXPECT_STREQ(ranker.GetRow(1)->name, "u9");
    EXPECT_EQ(ranker.GetRow(2)->rank, 3);

    // A retrieval of two owners skips the one it did not ask for.
    const Zorv::Owner owners[2] = {{1, 7}, {1, 9}};
    RVarRetriever retriever(1, &heard, 2, owners);
    retriever.AddStat(51, "");
    retriever.Retrieve();
    OnlineRankingAnswers::ToRetriever(answer, retriever);
    EXPECT_EQ(heard.retrieved, 1);
    EXPECT_EQ(retriever.GetStatValue(7, 51, ""), 1900.0f);
    EXPECT_EQ(retriever.GetStatValue(9, 51, ""), 1200.0f);
}

// Uses no fixture, so Steps is not installed here.
TEST(RankingTransactions, WithoutTheServiceNothingIsSentAndStrayAnswersAreDropped) {
    OnlineRankingTransactions transactions;
    Heard heard;
    RVarRanker ranker(&heard, 1);
    int error = 0;
    EXPECT_EQ(transactions.GetTopN(ranker, "k", 1, 1, 1, 1, &error), 0u);
    EXPECT_EQ(error, OnlineStats::kNotLoggedIn);
    Zorv::Owner owners[4];
    EXPECT_EQ(CollectBuddyOwners(owners, 4), 1);
    Zorv::Packet stray = svctest::WrapText("stats.[]=1\n");
    // No transaction is waiting under this id, so the answer must neither leave an entry behind
    // nor reach a listener.
    stray.tid = 5;
    transactions.OnAnswer(stray);
    EXPECT_EQ(transactions.WaitingCount(), 0u);
    EXPECT_EQ(heard.ranked + int(heard.codes.size()), 0);
}

} // namespace
