#pragma once
// The queue of online statistic updates: rows are added one at a time and
// sent together in one update transaction of the ranking service. One list
// exists for the process. Game thread only.
#include "online/play/stats/OnlineStatTable.h"
#include "online/play/stats/StatKey.h"

#include <cstdint>

// One queued update (184 bytes).
struct OnlineStatUpdate {
    char key[32];
    float value;
    char text[128];
    int32_t kind; // 0 replace, 1 keep the larger, 2 keep the smaller, 3 add
    uint32_t ownerLow;
    uint32_t ownerHigh; // owner 0: the logged-in user
    int32_t ownerType;
    uint32_t flags; // the period set: 23 for a statistic kept per period, else 1

    uint64_t OwnerId() const { return uint64_t(ownerHigh) << 32 | ownerLow; }
};
static_assert(sizeof(OnlineStatUpdate) == 184);

class OnlineStatUpdateList {
public:
    static constexpr int kCapacity = 40;
    static constexpr uint32_t kPerPeriodSet = 23;
    static constexpr uint32_t kSinglePeriodSet = 1;

    // The callback given to Submit: true when the transaction succeeded.
    using Callback = void (*)(void* context, bool ok);

    // Queues an update of a stored statistic (0-163; others are refused);
    // the text is cut at 127 characters, none is empty. The 40th row sends
    // the list at once.
    template <class... A>
    bool Add(int index, float value, const char* text, int kind, uint64_t owner, int32_t ownerType,
             const char* qualifier, A... args) {
        char key[OnlineStats::kStatKeySize];
        OnlineStats::MakeStatKey(key, OnlineStats::StatId(index), qualifier, args...);
        return AddKey(index, key, value, text, kind, owner, ownerType);
    }
    bool AddKey(int index, const char* key, float value, const char* text, int kind, uint64_t owner,
                int32_t ownerType);

    // Sends every row in one update transaction when logged in (a row of
    // owner 0 for the logged-in user); a request that cannot be built sends
    // nothing. The queue is emptied in every case. When the transaction
    // ends, the callback (when given) hears whether it succeeded, then the
    // global callback is told and forgotten.
    void Submit(Callback callback = nullptr, void* context = nullptr);

    int Count() const { return mCount; }
    const OnlineStatUpdate& Row(int i) const { return mRows[i]; }
    void Clear() { mCount = 0; }

    // Told once when the next transaction ends.
    static void SetGlobalCallback(Callback callback, void* context);

private:
    OnlineStatUpdate mRows[kCapacity] = {};
    int mCount = 0;
};

// The process's list.
OnlineStatUpdateList& TheOnlineStatUpdateList();
