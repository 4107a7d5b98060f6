#pragma once
// A retrieval of online statistics: the values of a list of stat keys for a
// list of owners, fetched in one request of the ranking service. Keys are
// added by statistic index and qualifier; every owner's value of a new key
// starts at the statistic's default, so reading before (or without) an
// answer gives the defaults. The answer arrives on the game thread and goes
// to the listener. Game thread only.
#include "online/play/stats/OnlineStatTable.h"
#include "online/play/stats/StatKey.h"
#include "online/service/User.h"

#include <cstdint>
#include <vector>

class RVarRetriever;

class IRVarRetrieveListener {
public:
    virtual ~IRVarRetrieveListener() = default;
    virtual void OnStatsRetrieved(RVarRetriever* retriever) = 0;
    virtual void OnStatsFailed(RVarRetriever* /*retriever*/) {}
};

// One statistic of one owner in the ranking service's answer.
struct RVarAnswerEntry {
    uint64_t owner;
    const char* key;
    float value;
    const char* text;
};

class RVarRetriever {
public:
    static constexpr int kKeySize = OnlineStats::kStatKeySize;
    static constexpr int kTextSize = 128;

    struct Value {
        float value;
        char text[kTextSize];
    };

    // Room for keyCapacity keys; the owners (at least one: a retriever with
    // none gets one owner of id 0) all of one owner type. Owner id 0 stands
    // for the logged-in user.
    RVarRetriever(int keyCapacity, IRVarRetrieveListener* listener, int ownerCount, const Zorv::Owner* owners,
                  int period = 1);
    RVarRetriever(int keyCapacity, IRVarRetrieveListener* listener, uint64_t owner, int32_t ownerType);
    // Cancels a pending request.
    ~RVarRetriever();
    RVarRetriever(const RVarRetriever&) = delete;
    RVarRetriever& operator=(const RVarRetriever&) = delete;

    // Adds the key of a stored statistic (0-163) or, in the second form, a
    // derived one (164-178, default 0). When results are present (or the
    // clear flag was set), the key list starts again first. False, with
    // nothing added, beyond the capacity or for an index of the other table.
    template <class... A> bool AddStat(int index, const char* qualifier, A... args) {
        char key[kKeySize];
        OnlineStats::MakeStatKey(key, OnlineStats::StatId(index), qualifier, args...);
        return index >= 0 && index < OnlineStats::kFirstDerived &&
               AddKey(key, OnlineStats::StatDefault(index));
    }
    template <class... A> bool AddDerivedStat(int index, const char* qualifier, A... args) {
        char key[kKeySize];
        OnlineStats::MakeStatKey(key, OnlineStats::DerivedStatId(index), qualifier, args...);
        return index >= OnlineStats::kFirstDerived && index <= OnlineStats::kLastDerived && AddKey(key, 0.0f);
    }

    // The owner's value of the key: owner id 0, or one not in the list, reads
    // the first owner (of equal ids the last wins); an absent key (or none
    // added) reads the statistic's default, or 0 for a derived one.
    template <class... A>
    float GetStatValue(uint64_t owner, int index, const char* qualifier, A... args) const {
        char key[kKeySize];
        OnlineStats::MakeStatKey(key, OnlineStats::StatId(index), qualifier, args...);
        const Value* v = Find(owner, key);
        return v != nullptr ? v->value : OnlineStats::StatDefault(index);
    }
    template <class... A>
    float GetDerivedStatValue(uint64_t owner, int index, const char* qualifier, A... args) const {
        char key[kKeySize];
        OnlineStats::MakeStatKey(key, OnlineStats::DerivedStatId(index), qualifier, args...);
        const Value* v = Find(owner, key);
        return v != nullptr ? v->value : 0.0f;
    }
    // The owner's text of the key; empty when absent.
    template <class... A>
    const char* GetStatText(uint64_t owner, int index, const char* qualifier, A... args) const {
        char key[kKeySize];
        OnlineStats::MakeStatKey(key, OnlineStats::StatId(index), qualifier, args...);
        const Value* v = Find(owner, key);
        return v != nullptr ? v->text : "";
    }

    // Sends the request for every owner and key: without a key, when not
    // logged in or when the request cannot be built the listener's failure
    // operation is told at once. An owner id of 0 becomes the logged-in
    // user's first.
    void Retrieve();
    // Cancels a pending request (only while logged in).
    void Cancel();
    // The ranking service's answer: a cancelled transaction tells nothing,
    // another error tells the failure; otherwise the values of the owners
    // and keys asked for are stored (entries for others are skipped) and the
    // listener is told.
    void OnAnswer(int error, const RVarAnswerEntry* entries, int count);

    // The next key added empties the key list first.
    void SetClearOnNextAdd() { mClearOnNextAdd = true; }
    int GetKeyCount() const { return mCurrentKey + 1; }
    const char* GetKey(int i) const { return i >= 0 && i <= mCurrentKey ? mKeys[i].text : ""; }
    int GetOwnerCount() const { return int(mOwners.size()); }
    uint64_t GetOwnerId(int i) const { return i >= 0 && i < GetOwnerCount() ? mOwners[i].id : 0; }
    void SetOwnerId(int i, uint64_t id) {
        if (i >= 0 && i < GetOwnerCount()) mOwners[i].id = id;
    }
    int32_t GetOwnerType() const { return mOwnerType; }
    void SetPeriod(int period) { mPeriod = period; }
    int GetPeriod() const { return mPeriod; }
    uint32_t GetPendingTransaction() const { return mPending; }
    bool HasResults() const { return mResultsPresent; }
    void SetListener(IRVarRetrieveListener* listener) { mListener = listener; }

private:
    struct Key {
        char text[kKeySize];
    };
    struct OwnerData {
        uint64_t id;
        std::vector<Value> values; // key capacity entries
    };
    bool AddKey(const char* key, float defaultValue);
    const Value* Find(uint64_t owner, const char* key) const;
    void Fail();

    uint32_t mPending = 0;
    IRVarRetrieveListener* mListener;
    std::vector<OwnerData> mOwners;
    std::vector<Key> mKeys;
    int32_t mOwnerType = 1;
    int mPeriod = 1;
    int mKeyCapacity;
    int mRetrievedKeys = -1;
    int mCurrentKey = -1;
    bool mResultsPresent = false;
    bool mClearOnNextAdd = false;
};
