#pragma once
// The online statistics' requests sent as the service layer's ranking
// transactions: retrievals, the three steps of a ranking around an owner,
// buddy rankings and updates. Each answer is read back into the requester
// on the game thread (from inside the service layer's pump); an answer that
// does not fit what was asked (a count past its limit, a value that is not a
// number) is refused as a failure. Answers reach only requesters still
// waiting: a cancelled or forgotten transaction's answer is dropped.
#include "online/play/stats/OnlineRankingRequests.h"

#include <cstdint>
#include <map>

namespace Zorv {
class Packet;
class RankingService;
class TransactionManager;
} // namespace Zorv

class RVarRetriever;
class RVarRanker;

namespace OnlineRankingAnswers {

// The answer's limits: owners and statistics of an owner list, rows of a
// leaderboard.
constexpr int kMaxOwners = 128;
constexpr int kMaxStatsPerOwner = 64;
constexpr int kMaxRows = 1000;
// The failure code of a refused answer.
constexpr int kRefused = 2008;

// The error of an answer: the transaction's, else the service's code.
int ErrorOf(const Zorv::Packet& answer);
// Each reads one answer into its requester: the answer's error or, when the
// answer is refused, kRefused goes to the requester's failure.
void ToRetriever(const Zorv::Packet& answer, RVarRetriever& retriever);
void ToOwnRow(const Zorv::Packet& answer, RVarRanker& ranker);
void ToTopN(const Zorv::Packet& answer, RVarRanker& ranker);
void ToBuddies(const Zorv::Packet& answer, RVarRanker& ranker);

} // namespace OnlineRankingAnswers

// The owners a buddy ranking ranks: the buddies that have played this game
// (in buddy-list order, at most 100), then the logged-in user. Until the
// messenger's buddy list reaches online play it is the logged-in user alone.
int CollectBuddyOwners(Zorv::Owner* owners, int capacity);

class OnlineRankingTransactions final : public OnlineRankingRequests {
public:
    ~OnlineRankingTransactions() override;

    uint32_t GetStatsForOwners(RVarRetriever& retriever, const Zorv::Owner* owners, int ownerCount,
                               const char* const* keys, int keyCount, int period, uint32_t bufferBytes,
                               int* error) override;
    uint32_t RankAroundOwner(RVarRanker& ranker, const Zorv::Owner& owner, const char* key, int period,
                             int* error) override;
    uint32_t GetTopN(RVarRanker& ranker, const char* key, int32_t ownerType, int minRank, int maxRank,
                     int period, int* error) override;
    uint32_t RankOwnerList(RVarRanker& ranker, const char* key, int period, int* error) override;
    uint32_t UpdateStats(const OnlineStats::OwnerStatUpdateSet* sets, int count, uint32_t bufferBytes,
                         OnlineStats::UpdateDone done, void* context, int* error) override;
    void Cancel(uint32_t transaction) override;

    // The answer of a transaction this object sent (the transaction
    // manager's callback).
    void OnAnswer(Zorv::Packet& answer);
    size_t WaitingCount() const { return waiting_.size(); }

private:
    enum class Step { kRetrieve, kOwnRow, kTopN, kBuddies, kUpdate };
    struct Waiting {
        Step step;
        void* requester;
        OnlineStats::UpdateDone done;
        void* context;
    };
    static Zorv::RankingService* Ranking();
    uint32_t Send(Zorv::Packet& request, const Waiting& waiting, int* error);

    std::map<uint32_t, Waiting> waiting_;
};
