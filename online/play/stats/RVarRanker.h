#pragma once
// Rankings of one online statistic: a ranker asks the ranking service for
// the rows around an owner (kind 2) or for the owners of the player's buddy
// list (kind 0) and keeps up to 2n + 2 rows of 184 bytes; a ranker with
// statistics then retrieves further statistics for every ranked owner. The
// answers arrive on the game thread and go to the listeners. Game thread
// only.
#include "online/play/stats/RVarRetriever.h"
#include "online/play/stats/StatKey.h"

#include <cstdint>
#include <memory>
#include <vector>

// One row of a ranking as the service answers it. The metadata text is a
// small list of "key: value" entries.
struct RVarRankRow {
    static constexpr int32_t kNotRanked = 1001;
    uint32_t links[2]; // used only while rows are being sorted
    char name[32];
    int32_t rank; // 1 first
    float value;
    char text[128];
    uint32_t ownerLow;
    uint32_t ownerHigh;

    uint64_t OwnerId() const { return uint64_t(ownerHigh) << 32 | ownerLow; }
    void SetOwnerId(uint64_t id) {
        ownerLow = uint32_t(id);
        ownerHigh = uint32_t(id >> 32);
    }
    // The first value under "key:" in the metadata text (read within the
    // field, whether terminated or not): as a number, or copied as text cut
    // to size. False when the key is absent (out untouched).
    bool GetMetaDataInt(const char* key, int* out) const;
    bool GetMetaDataString(const char* key, char* out, int size) const;
};
static_assert(sizeof(RVarRankRow) == 184);

class RVarRanker;

class IRVarRankListener {
public:
    virtual ~IRVarRankListener() = default;
    virtual void OnRanked(RVarRanker* ranker) = 0;
    virtual void OnRankFailed(RVarRanker* ranker, int code) = 0;
};

class RVarRanker {
public:
    static constexpr int kKindOwnerList = 0;
    static constexpr int kKindAroundOwner = 2;

    // n rows on each side of the ranked owner: room for 2n + 2 rows.
    RVarRanker(IRVarRankListener* listener, int n);
    ~RVarRanker();
    RVarRanker(const RVarRanker&) = delete;
    RVarRanker& operator=(const RVarRanker&) = delete;

    // Ranks a stored statistic (or, in the second form, a derived one) under
    // the key built from its id and the qualifier: kind 2 around the owner
    // (id 0 the logged-in user), kind 0 among the buddy list's owners; any
    // other kind fails with 2006; not logged in fails with -1 at once. A
    // pending request is cancelled first.
    template <class... A>
    void Request(int period, int kind, int32_t ownerType, uint64_t owner, int index, const char* qualifier,
                 A... args) {
        char key[OnlineStats::kStatKeySize];
        OnlineStats::MakeStatKey(key, OnlineStats::StatId(index), qualifier, args...);
        RequestKey(period, kind, ownerType, owner, key);
    }
    template <class... A>
    void RequestDerived(int period, int kind, int32_t ownerType, uint64_t owner, int index,
                        const char* qualifier, A... args) {
        char key[OnlineStats::kStatKeySize];
        OnlineStats::MakeStatKey(key, OnlineStats::DerivedStatId(index), qualifier, args...);
        RequestKey(period, kind, ownerType, owner, key);
    }
    void RequestKey(int period, int kind, int32_t ownerType, uint64_t owner, const char* key);
    // Cancels a pending request (only while logged in).
    void Cancel();
    // The ranking around an owner comes in three answers. A cancelled
    // transaction tells nothing; another error tells the failure with its
    // code. An answer for a step the ranker is not waiting for is ignored.
    // First the owner's own row (null when the answer holds none, which
    // fails with kNoRankedRow): it goes to row 0 under the logged-in user's
    // id and name, and the window of ranks around it is asked for.
    void OnRankedStatsAnswer(int error, const RVarRankRow* row);
    // Then the window of ranks, merged after row 0, and the leader, placed at
    // the top; after the leader the listener is told.
    void OnTopNAnswer(int error, const RVarRankRow* rows, int count);
    // The buddy ranking's answer: one value per owner and statistic, ranked
    // from the highest (equal values in answer order), a window of the
    // capacity kept around the logged-in user, named by the user manager.
    void OnBuddyAnswer(int error, const RVarAnswerEntry* entries, int count);
    // A ranking answered whole, its rows already in order (as a service that
    // merges the steps itself answers): the rows are kept (at most the
    // capacity) and the listener is told.
    void OnAnswer(int error, const RVarRankRow* rows, int count);

    int GetRowCount() const { return mRowCount; }
    int GetCapacity() const { return int(mRows.size()); }
    int GetSideRows() const { return mSide; }
    const RVarRankRow* GetRow(int i) const { return i >= 0 && i < mRowCount ? &mRows[i] : nullptr; }
    // The row whose name is the text (compared within the field); null when
    // none.
    const RVarRankRow* FindRowByName(const char* name) const;
    const char* GetKey() const { return mKey; }
    int GetPeriod() const { return mPeriod; }
    int32_t GetOwnerType() const { return mOwnerType; }
    uint32_t GetPendingTransaction() const { return mPending; }

private:
    enum class Step { kIdle, kOwnRow, kWindow, kLeader, kBuddies };
    void Fail(int code);
    // Handles an answer's error; true when the answer's rows are to be read.
    bool Answered(int error);
    void Ask(Step step, uint32_t transaction, int error);
    void MergeWindow(const RVarRankRow* rows, int count);
    void MergeLeader(const RVarRankRow* rows, int count);
    void Name(RVarRankRow& row, uint64_t owner);

    uint32_t mPending = 0;
    Step mStep = Step::kIdle;
    int mSide;
    char mKey[OnlineStats::kStatKeySize] = {};
    int mRowCount = 0;
    int mPeriod = 1;
    int32_t mOwnerType = 1;
    IRVarRankListener* mListener;
    std::vector<RVarRankRow> mRows;
};

class RVarRankerWithStats;

class IRVarRankWithStatsListener {
public:
    virtual ~IRVarRankWithStatsListener() = default;
    virtual void OnRankedWithStats(RVarRankerWithStats* ranker) = 0;
    virtual void OnRankWithStatsFailed(RVarRankerWithStats* ranker) = 0;
};

// A ranking whose ranked owners then have further statistics retrieved:
// one retriever (one owner of type 1, key capacity k) per row.
class RVarRankerWithStats : private IRVarRankListener, private IRVarRetrieveListener {
public:
    RVarRankerWithStats(IRVarRankWithStatsListener* listener, int n, int keyCapacity);
    ~RVarRankerWithStats() override;

    // A statistic to retrieve for every ranked owner: every retriever gets
    // the key (its old keys are dropped first when this starts a new list).
    template <class... A> void AddStat(int index, const char* qualifier, A... args) {
        for (auto& r : mRetrievers) {
            if (!mWithStats) r->SetClearOnNextAdd();
            r->AddStat(index, qualifier, args...);
        }
        mWithStats = true;
    }
    // Requests the ranking; the period is kept for the retrievals.
    template <class... A>
    void Request(int period, int kind, int32_t ownerType, uint64_t owner, int index, const char* qualifier,
                 A... args) {
        mPeriod = period;
        mRanker.Request(period, kind, ownerType, owner, index, qualifier, args...);
    }
    template <class... A>
    void RequestDerived(int period, int kind, int32_t ownerType, uint64_t owner, int index,
                        const char* qualifier, A... args) {
        mPeriod = period;
        mRanker.RequestDerived(period, kind, ownerType, owner, index, qualifier, args...);
    }

    RVarRanker& GetRanker() { return mRanker; }
    const RVarRanker& GetRanker() const { return mRanker; }
    // The retriever of ranked row i; null past the capacity.
    const RVarRetriever* GetRetriever(int i) const {
        return i >= 0 && i < int(mRetrievers.size()) ? mRetrievers[i].get() : nullptr;
    }
    RVarRetriever* GetRetriever(int i) {
        return i >= 0 && i < int(mRetrievers.size()) ? mRetrievers[i].get() : nullptr;
    }
    int GetPeriod() const { return mPeriod; }

private:
    void OnRanked(RVarRanker* ranker) override;
    void OnRankFailed(RVarRanker* ranker, int code) override;
    void OnStatsRetrieved(RVarRetriever* retriever) override;
    void OnStatsFailed(RVarRetriever* retriever) override;

    int mPeriod = 1;
    int mFinished = 0;
    IRVarRankWithStatsListener* mListener;
    RVarRanker mRanker;
    std::vector<std::unique_ptr<RVarRetriever>> mRetrievers;
    bool mWithStats = false;
};
