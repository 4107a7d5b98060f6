/*
 * Queues statistic updates in a fixed array and sends them as one transaction. AddKey fills rows
 * and submits when the array is full; Submit builds the request and empties the queue; UpdateEnded
 * later reports the result through the slot taken for that transaction. The slots and the global
 * callback are shared by the whole process.
 */
#include "online/play/stats/OnlineStatUpdateList.h"

#include "online/play/stats/OnlineRankingRequests.h"

#include <cstring>
#include <vector>

namespace {

OnlineStatUpdateList::Callback gGlobalCallback = nullptr;
void* gGlobalContext = nullptr;

// What an update transaction keeps until it ends: Submit's callback. A
// transaction that never ends holds its slot; when every slot is held a new
// transaction goes without Submit's callback.
struct PendingUpdate {
    OnlineStatUpdateList::Callback callback;
    void* context;
    bool used;
};
PendingUpdate gPending[8] = {};

PendingUpdate* TakeSlot(OnlineStatUpdateList::Callback callback, void* context) {
    for (PendingUpdate& p : gPending)
        if (!p.used) {
            p = {callback, context, true};
            return &p;
        }
    return nullptr;
}

void UpdateEnded(void* context, int error) {
    if (auto* pending = static_cast<PendingUpdate*>(context)) {
        // The slot is copied and freed before the call, so a callback that submits again can take
        // it.
        const PendingUpdate taken = *pending;
        pending->used = false;
        if (taken.callback != nullptr) taken.callback(taken.context, error == 0);
    }
    OnlineStatUpdateList::Callback global = gGlobalCallback;
    void* globalContext = gGlobalContext;
    // Cleared before the call, so a callback can install its successor without losing it.
    gGlobalCallback = nullptr;
    gGlobalContext = nullptr;
    if (global != nullptr) global(globalContext, error == 0);
}

template <size_t N> void CopyBounded(char (&field)[N], const char* text) {
    size_t i = 0;
    if (text != nullptr)
        for (; i + 1 < N && text[i] != '\0'; ++i)
            field[i] = text[i];
    // Zeroes the rest of the field, since rows are reused and would keep bytes of an earlier
    // update. A 32-byte key holds at most 31 characters.
    std::memset(field + i, 0, N - i);
}

} // namespace

void OnlineStatUpdateList::SetGlobalCallback(Callback callback, void* context) {
    gGlobalCallback = callback;
    gGlobalContext = context;
}

bool OnlineStatUpdateList::AddKey(int index, const char* key, float value, const char* text, int kind,
                                  uint64_t owner, int32_t ownerType) {
    if (index < 0 || index >= OnlineStats::kFirstDerived) return false;
    if (mCount >= kCapacity) Submit();
    OnlineStatUpdate& row = mRows[mCount++];
    CopyBounded(row.key, key);
    row.value = value;
    CopyBounded(row.text, text);
    row.kind = kind;
    row.ownerLow = uint32_t(owner);
    row.ownerHigh = uint32_t(owner >> 32);
    row.ownerType = ownerType;
    row.flags = OnlineStats::IsPerPeriod(index) ? kPerPeriodSet : kSinglePeriodSet;
    // A send started from here has no callback of its own; only the global one hears of it.
    if (mCount == kCapacity) Submit();
    return true;
}

void OnlineStatUpdateList::Submit(Callback callback, void* context) {
    OnlineRankingRequests& service = OnlineRankingRequestsService::Get();
    const int n = mCount;
    if (n > 0 && service.IsLoggedIn()) {
        const uint64_t user = service.CurrentUser().id;
        std::vector<OnlineStats::SingleStatUpdate> updates(static_cast<size_t>(n));
        std::vector<OnlineStats::OwnerStatUpdateSet> sets(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            const OnlineStatUpdate& row = mRows[i];
            updates[i] = {row.flags, row.kind, row.key, row.value, row.text};
            sets[i].owner.id = row.OwnerId() != 0 ? row.OwnerId() : user;
            sets[i].owner.ownerType = row.ownerType;
            // Both vectors have their full size from the start, so these pointers stay valid
            // through the call.
            sets[i].updates = &updates[i];
            sets[i].count = 1;
        }
        PendingUpdate* pending = TakeSlot(callback, context);
        int error = 0;
        const uint32_t transaction = service.UpdateStats(
            sets.data(), n, OnlineStats::kBytesPerUpdate * uint32_t(n), &UpdateEnded, pending, &error);
        // No transaction was started, so the slot is given back without calling its callback.
        if (transaction == 0 && pending != nullptr) pending->used = false;
    }
    // Comes after the request because the updates point at the key and text inside mRows. Rows
    // that could not be sent are dropped here too.
    mCount = 0;
}

OnlineStatUpdateList& TheOnlineStatUpdateList() {
    static OnlineStatUpdateList list;
    return list;
}
