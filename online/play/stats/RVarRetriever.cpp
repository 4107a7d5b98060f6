/*
 * Keeps a table of values, one row per owner and one column per key, and fills it through the
 * ranking service. Adding a key gives its column a default in every row, Retrieve sends the whole
 * table as one request, and OnAnswer writes the returned entries into matching cells. The index of
 * the last key, -1 when there is none, bounds every key loop. At most one transaction id is held
 * as pending, and outcomes reach the listener if one is set.
 */
#include "online/play/stats/RVarRetriever.h"

#include "core/String.h"
#include "online/play/stats/OnlineRankingRequests.h"

#include <algorithm>
#include <cstring>

RVarRetriever::RVarRetriever(int keyCapacity, IRVarRetrieveListener* listener, int ownerCount,
                             const Zorv::Owner* owners, int period)
    : mListener(listener), mPeriod(period), mKeyCapacity(std::max(keyCapacity, 0)) {
    mKeys.resize(size_t(mKeyCapacity));
    std::memset(mKeys.data(), 0, mKeys.size() * sizeof(Key));
    // At least one owner exists even for a count of 0, because Find and Retrieve use the first one
    // unconditionally.
    const int n = std::max(ownerCount, 1);
    mOwners.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        mOwners[i].id = owners != nullptr && i < ownerCount ? owners[i].id : 0;
        // Every row gets its full key capacity here, so a key's slot number is valid for each
        // owner without later resizing.
        mOwners[i].values.assign(size_t(mKeyCapacity), Value{0.0f, {}});
    }
    if (owners != nullptr && ownerCount > 0) mOwnerType = owners[0].ownerType;
}

RVarRetriever::RVarRetriever(int keyCapacity, IRVarRetrieveListener* listener, uint64_t owner,
                             int32_t ownerType)
    : RVarRetriever(keyCapacity, listener, 1, nullptr) {
    mOwners[0].id = owner;
    mOwnerType = ownerType;
}

RVarRetriever::~RVarRetriever() {
    Cancel();
}

bool RVarRetriever::AddKey(const char* key, float defaultValue) {
    // Restarting only moves the index back: old texts stay in the arrays but lie past the last
    // key, where no search reaches them.
    if (mResultsPresent || mClearOnNextAdd) {
        mCurrentKey = -1;
        mResultsPresent = false;
        mClearOnNextAdd = false;
    }
    if (mCurrentKey + 1 >= mKeyCapacity) return false;
    ++mCurrentKey;
    StrCpyTruncate(mKeys[mCurrentKey].text, key, int(sizeof(mKeys[mCurrentKey].text)));
    for (OwnerData& owner : mOwners) {
        owner.values[mCurrentKey].value = defaultValue;
        owner.values[mCurrentKey].text[0] = '\0';
    }
    return true;
}

const RVarRetriever::Value* RVarRetriever::Find(uint64_t owner, const char* key) const {
    if (mCurrentKey < 0) return nullptr;
    const OwnerData* data = &mOwners[0];
    if (owner != 0)
        for (const OwnerData& o : mOwners)
            if (o.id == owner) data = &o;
    for (int k = 0; k <= mCurrentKey; ++k)
        if (std::strncmp(mKeys[k].text, key, kKeySize) == 0) return &data->values[k];
    return nullptr;
}

void RVarRetriever::Fail() {
    if (mListener != nullptr) mListener->OnStatsFailed(this);
}

void RVarRetriever::Retrieve() {
    OnlineRankingRequests& service = OnlineRankingRequestsService::Get();
    if (mCurrentKey < 0 || !service.IsLoggedIn()) {
        Fail();
        return;
    }
    // The real id is stored, not just sent, since OnAnswer matches entries by owner id and a 0
    // would match no entry naming the user.
    if (mOwners[0].id == 0) mOwners[0].id = service.CurrentUser().id;
    std::vector<Zorv::Owner> owners(mOwners.size());
    for (size_t i = 0; i < mOwners.size(); ++i) {
        owners[i].id = mOwners[i].id;
        owners[i].ownerType = mOwnerType;
    }
    std::vector<const char*> keys(size_t(mCurrentKey + 1));
    for (int k = 0; k <= mCurrentKey; ++k)
        keys[k] = mKeys[k].text;
    const int keyCount = mCurrentKey + 1;
    const uint32_t bytes = OnlineStats::kBytesPerKeyAndOwner * uint32_t(keyCount) * uint32_t(owners.size());
    if (mPending != 0) Cancel();
    int error = 0;
    const uint32_t transaction = service.GetStatsForOwners(*this, owners.data(), int(owners.size()),
                                                           keys.data(), keyCount, mPeriod, bytes, &error);
    if (transaction == 0) {
        Fail();
        return;
    }
    mPending = transaction;
}

void RVarRetriever::Cancel() {
    OnlineRankingRequests& service = OnlineRankingRequestsService::Get();
    if (mPending == 0 || !service.IsLoggedIn()) return;
    service.Cancel(mPending);
    mPending = 0;
}

void RVarRetriever::OnAnswer(int error, const RVarAnswerEntry* entries, int count) {
    // Leaves before mPending is cleared: Retrieve may have cancelled the old request and already
    // stored a new id, which this late answer must not erase.
    if (error == OnlineStats::kCancelled) return;
    mPending = 0;
    if (error != 0) {
        Fail();
        return;
    }
    for (int i = 0; entries != nullptr && i < count; ++i) {
        const RVarAnswerEntry& e = entries[i];
        if (e.key == nullptr) continue;
        // No early exit on a match, so an owner or key listed twice gets the value in each place.
        // Cells without an entry keep what they held.
        for (OwnerData& owner : mOwners) {
            if (owner.id != e.owner) continue;
            for (int k = 0; k <= mCurrentKey; ++k) {
                if (std::strncmp(mKeys[k].text, e.key, kKeySize) != 0) continue;
                owner.values[k].value = e.value;
                StrCpyTruncate(owner.values[k].text, e.text, int(sizeof(owner.values[k].text)));
            }
        }
    }
    mRetrievedKeys = mCurrentKey;
    // Set before the listener is told, so a key added from within its callback already starts a
    // new list.
    mResultsPresent = true;
    if (mListener != nullptr) mListener->OnStatsRetrieved(this);
}
