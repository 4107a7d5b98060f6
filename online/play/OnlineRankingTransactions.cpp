/*
 * Turns statistics and ranking calls into packets for the ranking service and hands the answers
 * back to whoever asked. A request method builds its packet in a local buffer and passes it to
 * Send, which files the step and the requester in waiting_ under the transaction id. The manager's
 * callback lands in OnAnswer, which takes that record out again and picks the reader by its step.
 * Requesters are held as bare pointers, so while the user is logged in a requester must cancel its
 * transaction before it goes away.
 */
#include "online/play/OnlineRankingTransactions.h"

#include "core/String.h"
#include "online/play/stats/RVarRanker.h"
#include "online/play/stats/RVarRetriever.h"
#include "online/service/Packet.h"
#include "online/service/PresenceRanking.h"
#include "online/service/ServiceHub.h"
#include "online/service/TransactionManager.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The ranking service's kind on the service connection.
constexpr uint32_t kRankingKind = 0x72616e6bu; // "rank"
// Request room of each step of a ranking.
constexpr uint32_t kRankingRequestBytes = 2048;
// One hundred buddies plus the logged-in user.
constexpr int kMaxBuddyOwners = 101;

// The owners and statistics of an owner-list answer, with their texts kept
// for the entries that point into them. False when the answer is refused.
struct OwnerAnswer {
    // Must be complete before entries is built and must outlive the requester's call, because the
    // entries point at the texts held here.
    std::vector<Zorv::StatValue> stats;
    std::vector<RVarAnswerEntry> entries;

    // Flattens the answer into one entry per statistic found, so 2 owners with 3 statistics give
    // up to 6 entries. An owner or statistic the reader cannot deliver is skipped; an answer
    // without owners is accepted and leaves entries empty.
    bool Read(const Zorv::Packet& answer) {
        Zorv::OwnerStatsReader reader;
        reader.Begin(answer);
        const int owners = reader.OwnerCount(), perOwner = reader.StatCount();
        // Tested before the reserve, so counts taken from the answer can claim room for at most
        // 128 x 64 = 8192 statistics.
        if (owners < 0 || owners > OnlineRankingAnswers::kMaxOwners || perOwner < 0 ||
            perOwner > OnlineRankingAnswers::kMaxStatsPerOwner)
            return false;
        stats.reserve(size_t(owners) * size_t(perOwner));
        std::vector<uint64_t> ids;
        for (int i = 0; i < owners; ++i) {
            Zorv::StatOwner owner;
            if (!reader.GetOwner(i, owner)) continue;
            for (int j = 0; j < perOwner; ++j) {
                Zorv::StatValue stat;
                if (!reader.GetStat(i, j, stat)) continue;
                // One infinite or not-a-number value refuses the whole answer; entries is still
                // empty here, so no partial list gets out.
                if (!std::isfinite(stat.value)) return false;
                stats.push_back(stat);
                // Grows in step with stats, so ids[k] is the owner of stats[k] even when something
                // before it was skipped.
                ids.push_back(uint64_t(owner.ownerId));
            }
        }
        // Entries are made once stats has its final size: moving its elements afterwards would
        // leave the text pointers dangling.
        for (size_t k = 0; k < stats.size(); ++k)
            entries.push_back({ids[k], stats[k].key, stats[k].value, stats[k].text});
        return true;
    }
};

} // namespace

namespace OnlineRankingAnswers {

int ErrorOf(const Zorv::Packet& answer) {
    return answer.error != 0 ? answer.error : answer.GetErrorCode();
}

// Each path calls the retriever once. The entries die with the local OwnerAnswer, so the retriever
// must take what it needs before OnAnswer returns.
void ToRetriever(const Zorv::Packet& answer, RVarRetriever& retriever) {
    if (const int error = ErrorOf(answer)) return retriever.OnAnswer(error, nullptr, 0);
    OwnerAnswer read;
    if (!read.Read(answer)) return retriever.OnAnswer(kRefused, nullptr, 0);
    retriever.OnAnswer(0, read.entries.data(), int(read.entries.size()));
}

void ToOwnRow(const Zorv::Packet& answer, RVarRanker& ranker) {
    if (const int error = ErrorOf(answer)) return ranker.OnRankedStatsAnswer(error, nullptr);
    Zorv::StatListReader reader;
    reader.Begin(answer);
    Zorv::StatValue stat;
    // An empty list, or a first statistic that cannot be read, counts as success without a row:
    // the ranker must accept error 0 together with a null pointer.
    if (reader.Count() <= 0 || !reader.Get(0, stat)) return ranker.OnRankedStatsAnswer(0, nullptr);
    if (!std::isfinite(stat.value)) return ranker.OnRankedStatsAnswer(kRefused, nullptr);
    RVarRankRow row{};
    row.value = stat.value;
    row.rank = stat.rank;
    // Cut to the size of the row's array, so a longer text from the service cannot run past it.
    StrCpyTruncate(row.text, stat.text, int(sizeof(row.text)));
    ranker.OnRankedStatsAnswer(0, &row);
}

void ToTopN(const Zorv::Packet& answer, RVarRanker& ranker) {
    if (const int error = ErrorOf(answer)) return ranker.OnTopNAnswer(error, nullptr, 0);
    Zorv::StatListReader reader;
    reader.Begin(answer);
    // 1000 rows pass, 1001 are refused before one is read. A count of 0 skips the loop and gives
    // the ranker a successful empty list.
    if (reader.Count() > kMaxRows) return ranker.OnTopNAnswer(kRefused, nullptr, 0);
    std::vector<RVarRankRow> rows;
    for (int i = 0; i < reader.Count(); ++i) {
        Zorv::TopNEntry entry;
        // Unreadable rows are left out, so an index in rows does not tell the rank; row.rank
        // carries the service's own number.
        if (!reader.GetTopN(i, entry)) continue;
        if (!std::isfinite(entry.value)) return ranker.OnTopNAnswer(kRefused, nullptr, 0);
        RVarRankRow row{};
        StrCpyTruncate(row.name, entry.name, int(sizeof(row.name)));
        row.rank = entry.rank;
        row.value = entry.value;
        StrCpyTruncate(row.text, entry.text, int(sizeof(row.text)));
        row.SetOwnerId(uint64_t(entry.owner));
        rows.push_back(row);
    }
    ranker.OnTopNAnswer(0, rows.data(), int(rows.size()));
}

// Reads with the same limits as ToRetriever. The entries carry id, key, value and text but no
// rank, in the order of the answer.
void ToBuddies(const Zorv::Packet& answer, RVarRanker& ranker) {
    if (const int error = ErrorOf(answer)) return ranker.OnBuddyAnswer(error, nullptr, 0);
    OwnerAnswer read;
    if (!read.Read(answer)) return ranker.OnBuddyAnswer(kRefused, nullptr, 0);
    ranker.OnBuddyAnswer(0, read.entries.data(), int(read.entries.size()));
}

} // namespace OnlineRankingAnswers

// Returns how many owners were written; a null array or one without room gives 0 and is left
// untouched.
int CollectBuddyOwners(Zorv::Owner* owners, int capacity) {
    if (owners == nullptr || capacity <= 0) return 0;
    owners[0].id = OnlineRankingRequestsService::Get().CurrentUser().id;
    owners[0].ownerType = 1;
    return 1;
}

OnlineRankingTransactions::~OnlineRankingTransactions() {
    if (waiting_.empty()) return;
    Zorv::RankingService* ranking = Ranking();
    Zorv::TransactionManager* manager = ranking != nullptr ? ranking->GetTransactionManager() : nullptr;
    std::map<uint32_t, Waiting> waiting;
    // Emptied before the cancels: a callback arriving from inside Cancel then finds no record in
    // OnAnswer, and the loop walks a map nothing else can change.
    waiting.swap(waiting_);
    if (manager != nullptr)
        for (const auto& w : waiting)
            manager->Cancel(w.first);
}

// Looked up afresh for each use, since the hub may be absent; callers must handle null. The cast
// relies on the hub keeping a RankingService under this kind.
Zorv::RankingService* OnlineRankingTransactions::Ranking() {
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    return hub != nullptr ? static_cast<Zorv::RankingService*>(hub->ServiceForKind(kRankingKind)) : nullptr;
}

// Returns the transaction id with *error 0, or 0 with *error set. The error pointer must be valid,
// as every path writes through it.
uint32_t OnlineRankingTransactions::Send(Zorv::Packet& request, const Waiting& waiting, int* error) {
    Zorv::RankingService* ranking = Ranking();
    Zorv::TransactionManager* manager = ranking != nullptr ? ranking->GetTransactionManager() : nullptr;
    if (manager == nullptr) {
        *error = OnlineStats::kNotLoggedIn;
        return 0;
    }
    // A request refused here is told through the error alone: the manager's
    // later call of the callback names no transaction of this object.
    const int32_t code =
        manager->Send(request, Zorv::TransactionCallback::FromFunction([](Zorv::Packet& answer, void* self) {
                          static_cast<OnlineRankingTransactions*>(self)->OnAnswer(answer);
                      }),
                      this, OnlineStats::kRequestTimeoutMs);
    // 0 means "no transaction" to callers, so a zero id is a failure even when the code is 0; it
    // is then reported as kTxnEncodeError, since error 0 would read as success.
    if (code != 0 || request.tid == 0) {
        *error = code != 0 ? code : Zorv::kTxnEncodeError;
        return 0;
    }
    *error = 0;
    // Filed only after the manager accepted the request; from here on OnAnswer, Cancel and the
    // destructor can find it.
    waiting_[request.tid] = waiting;
    return request.tid;
}

uint32_t OnlineRankingTransactions::GetStatsForOwners(RVarRetriever& retriever, const Zorv::Owner* owners,
                                                      int ownerCount, const char* const* keys, int keyCount,
                                                      int period, uint32_t bufferBytes, int* error) {
    Zorv::RankingService* ranking = Ranking();
    if (ranking == nullptr) {
        *error = OnlineStats::kNotLoggedIn;
        return 0;
    }
    // The packet writes into this local buffer, which is freed on return, so nothing may refer to
    // the request's bytes after Send.
    std::vector<char> buffer(bufferBytes);
    Zorv::Packet request(buffer.data(), bufferBytes);
    ranking->GetStatsForOwners(request, owners, ownerCount, keys, keyCount, period);
    return Send(request, {Step::kRetrieve, &retriever, nullptr, nullptr}, error);
}

uint32_t OnlineRankingTransactions::RankAroundOwner(RVarRanker& ranker, const Zorv::Owner& owner,
                                                    const char* key, int period, int* error) {
    Zorv::RankingService* ranking = Ranking();
    if (ranking == nullptr) {
        *error = OnlineStats::kNotLoggedIn;
        return 0;
    }
    std::vector<char> buffer(kRankingRequestBytes);
    Zorv::Packet request(buffer.data(), kRankingRequestBytes);
    const char* keys[1] = {key};
    ranking->GetRankedStats(request, &owner, keys, 1, period, 0);
    // The step fixes how OnAnswer casts the untyped requester: kOwnRow must go with an RVarRanker,
    // as kRetrieve must with an RVarRetriever.
    return Send(request, {Step::kOwnRow, &ranker, nullptr, nullptr}, error);
}

uint32_t OnlineRankingTransactions::GetTopN(RVarRanker& ranker, const char* key, int32_t ownerType,
                                            int minRank, int maxRank, int period, int* error) {
    Zorv::RankingService* ranking = Ranking();
    if (ranking == nullptr) {
        *error = OnlineStats::kNotLoggedIn;
        return 0;
    }
    std::vector<char> buffer(kRankingRequestBytes);
    Zorv::Packet request(buffer.data(), kRankingRequestBytes);
    ranking->GetTopN(request, key, ownerType, minRank, maxRank, period, 0, 0);
    return Send(request, {Step::kTopN, &ranker, nullptr, nullptr}, error);
}

uint32_t OnlineRankingTransactions::RankOwnerList(RVarRanker& ranker, const char* key, int period,
                                                  int* error) {
    Zorv::RankingService* ranking = Ranking();
    if (ranking == nullptr) {
        *error = OnlineStats::kNotLoggedIn;
        return 0;
    }
    Zorv::Owner owners[kMaxBuddyOwners];
    const int count = CollectBuddyOwners(owners, kMaxBuddyOwners);
    // The room grows with the owners for the single key asked: 3 owners get 3 x
    // kBytesPerKeyAndOwner. An empty list still gets one share, so the buffer is never sized zero.
    const uint32_t bytes = OnlineStats::kBytesPerKeyAndOwner * uint32_t(count > 0 ? count : 1);
    std::vector<char> buffer(bytes);
    Zorv::Packet request(buffer.data(), bytes);
    const char* keys[1] = {key};
    ranking->GetStatsForOwners(request, owners, count, keys, 1, period);
    return Send(request, {Step::kBuddies, &ranker, nullptr, nullptr}, error);
}

// Copies the caller's updates into the service layer's own types, one set per owner. The outcome
// goes to done with its context rather than to a requester object.
uint32_t OnlineRankingTransactions::UpdateStats(const OnlineStats::OwnerStatUpdateSet* sets, int count,
                                                uint32_t bufferBytes, OnlineStats::UpdateDone done,
                                                void* context, int* error) {
    Zorv::RankingService* ranking = Ranking();
    if (ranking == nullptr || sets == nullptr || count <= 0) {
        *error = OnlineStats::kNotLoggedIn;
        return 0;
    }
    // Keeps the converted updates alive until the packet is built, because the sets in out only
    // point to them.
    std::vector<std::vector<Zorv::SingleStatUpdate>> updates(static_cast<size_t>(count));
    std::vector<Zorv::OwnerStatUpdateSet> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < sets[i].count; ++j) {
            const OnlineStats::SingleStatUpdate& in = sets[i].updates[j];
            Zorv::SingleStatUpdate u;
            u.updateType = in.kind;
            u.periodTypes = int32_t(in.flags);
            u.key = in.key;
            u.value = in.value;
            u.text = in.text;
            updates[size_t(i)].push_back(u);
        }
        out[size_t(i)].ownerId = int64_t(sets[i].owner.id);
        out[size_t(i)].ownerType = sets[i].owner.ownerType;
        out[size_t(i)].count = int32_t(updates[size_t(i)].size());
        // Taken after the inner loop, when this owner's vector has stopped growing; an earlier
        // pointer could be invalidated by push_back.
        out[size_t(i)].updates = updates[size_t(i)].data();
    }
    std::vector<char> buffer(bufferBytes);
    Zorv::Packet request(buffer.data(), bufferBytes);
    ranking->UpdateStats(request, out.data(), count);
    return Send(request, {Step::kUpdate, nullptr, done, context}, error);
}

void OnlineRankingTransactions::Cancel(uint32_t transaction) {
    // An id that was already answered, cancelled or never sent stops here, so cancelling twice
    // does no harm. Erasing before the manager's cancel also makes a callback from inside it find
    // nothing.
    if (waiting_.erase(transaction) == 0) return;
    Zorv::RankingService* ranking = Ranking();
    if (Zorv::TransactionManager* manager = ranking != nullptr ? ranking->GetTransactionManager() : nullptr)
        manager->Cancel(transaction);
}

void OnlineRankingTransactions::OnAnswer(Zorv::Packet& answer) {
    const auto found = waiting_.find(answer.tid);
    // Covers answers to cancelled transactions and to requests refused inside Send, neither of
    // which has a record.
    if (found == waiting_.end()) return;
    // After a logout the requesters no longer cancel their transactions and
    // may be gone: what is still waiting is forgotten.
    if (!IsLoggedIn()) {
        // Drops every record, not just this one, without calling any requester or done callback.
        waiting_.clear();
        return;
    }
    // Taken off first: the requester may send its next step from inside.
    const Waiting w = found->second;
    waiting_.erase(found);
    // The record's step, not the packet's content, decides the reader, so a new step needs a case
    // here with the cast that matches its Send.
    switch (w.step) {
    case Step::kRetrieve:
        OnlineRankingAnswers::ToRetriever(answer, *static_cast<RVarRetriever*>(w.requester));
        break;
    case Step::kOwnRow:
        OnlineRankingAnswers::ToOwnRow(answer, *static_cast<RVarRanker*>(w.requester));
        break;
    case Step::kTopN:
        OnlineRankingAnswers::ToTopN(answer, *static_cast<RVarRanker*>(w.requester));
        break;
    case Step::kBuddies:
        OnlineRankingAnswers::ToBuddies(answer, *static_cast<RVarRanker*>(w.requester));
        break;
    case Step::kUpdate:
        // The callback is optional and receives just the error code, 0 for success; nothing else
        // of an update's answer is read.
        if (w.done != nullptr) w.done(w.context, OnlineRankingAnswers::ErrorOf(answer));
        break;
    }
}
