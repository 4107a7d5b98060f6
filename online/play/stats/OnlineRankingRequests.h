#pragma once
// The ranking service's transactions that the statistics objects send, and
// the login state and user they read. Online play installs the service
// layer's ranking service; until then no request can be built (each answers
// no transaction with code -1), which the objects report as their failure.
#include "core/Service.h"
#include "online/service/User.h"

#include <cstdint>

class RVarRetriever;
class RVarRanker;

namespace OnlineStats {

// Every request waits this long for its answer.
constexpr uint32_t kRequestTimeoutMs = 10000;
// Request text room per owner and key of a retrieval and per queued update.
constexpr uint32_t kBytesPerKeyAndOwner = 256;
constexpr uint32_t kBytesPerUpdate = 256;
// The answer code of a cancelled transaction: nothing is reported.
constexpr int kCancelled = -104;
// A ranking of a kind other than 0 (owner list) and 2 (around an owner).
constexpr int kUnsupportedRanking = 2006;
// Told at once when not logged in.
constexpr int kNotLoggedIn = -1;
// The ranking around an owner found no row for that owner.
constexpr int kNoRankedRow = 2007;

// One statistic of one owner in an update transaction.
struct SingleStatUpdate {
    uint32_t flags;
    int32_t kind;
    const char* key;
    float value;
    const char* text;
};
struct OwnerStatUpdateSet {
    Zorv::Owner owner;
    const SingleStatUpdate* updates;
    int32_t count;
};

// An update transaction's end: its error code (0 success).
using UpdateDone = void (*)(void* context, int error);

} // namespace OnlineStats

class OnlineRankingRequests {
public:
    virtual ~OnlineRankingRequests() = default;
    // The service layer is logged in and online play has completed its
    // login.
    virtual bool IsLoggedIn();
    // The logged-in user (id 0 and an empty name without one).
    virtual Zorv::User CurrentUser();

    // Each sends one transaction with the time-out above and answers its id;
    // 0 when the request could not be built, with its code in *error. The
    // answer reaches the requester's OnAnswer on the game thread.
    virtual uint32_t GetStatsForOwners(RVarRetriever& /*retriever*/, const Zorv::Owner* /*owners*/,
                                       int /*ownerCount*/, const char* const* /*keys*/, int /*keyCount*/,
                                       int /*period*/, uint32_t /*bufferBytes*/, int* error) {
        *error = OnlineStats::kNotLoggedIn;
        return 0;
    }
    // The ranked rows around an owner.
    virtual uint32_t RankAroundOwner(RVarRanker& /*ranker*/, const Zorv::Owner& /*owner*/,
                                     const char* /*key*/, int /*period*/, int* error) {
        *error = OnlineStats::kNotLoggedIn;
        return 0;
    }
    // The rows from rank minRank to maxRank of the key (rank order 0, no past
    // periods); the answer reaches the ranker's OnTopNAnswer.
    virtual uint32_t GetTopN(RVarRanker& /*ranker*/, const char* /*key*/, int32_t /*ownerType*/,
                             int /*minRank*/, int /*maxRank*/, int /*period*/, int* error) {
        *error = OnlineStats::kNotLoggedIn;
        return 0;
    }
    // The name the service layer's user manager knows for an owner id
    // (empty when none), written into out cut to size.
    virtual void OwnerName(uint64_t owner, char* out, int size);
    // The ranking among the owners of the player's buddy list (at most 100,
    // then the player).
    virtual uint32_t RankOwnerList(RVarRanker& /*ranker*/, const char* /*key*/, int /*period*/, int* error) {
        *error = OnlineStats::kNotLoggedIn;
        return 0;
    }
    // One update transaction of the sets, which (with their texts) live only
    // during the call; done(context, error) when it ends.
    virtual uint32_t UpdateStats(const OnlineStats::OwnerStatUpdateSet* /*sets*/, int /*count*/,
                                 uint32_t /*bufferBytes*/, OnlineStats::UpdateDone /*done*/,
                                 void* /*context*/, int* error) {
        *error = OnlineStats::kNotLoggedIn;
        return 0;
    }
    // Cancels a pending transaction through the service's transaction
    // manager.
    virtual void Cancel(uint32_t /*transaction*/) {}
};
using OnlineRankingRequestsService = Service<OnlineRankingRequests, OnlineRankingRequests>;
