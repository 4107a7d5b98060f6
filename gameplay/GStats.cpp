/*
 * Routes each recorded or requested statistic by its id, either to a process-wide array that
 * changes at once or to the online lists that wait for Submit. Submit takes a reference of its own
 * and starts two parts, updates and retrieval, which finish in either order. Whichever part ends
 * last reports completion and drops that reference. Results exist only between the end of
 * retrieval and the return of OnRetrieved, so a listener must read them there.
 */
#include "gameplay/GStats.h"

#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/RaceServices.h"
#include "online/play/race/OnlinePlayHooks.h"
#include "online/play/stats/OnlineStatUpdateList.h"

#include <algorithm>
#include <cstring>

namespace {

GStatsListener& NullListener() {
    static GStatsListener listener;
    return listener;
}

bool LoggedIn() {
    return OnlineGameService::Get().IsOnlineLoggedIn();
}

constexpr int kRecordStatsItem = 3025;
constexpr int kNoStatsItem = 3027;

} // namespace

GStats::SavableStats& GStats::LocalStore() {
    static SavableStats store;
    return store;
}

// The saved form is 180 bytes: the 4-byte version word, then 44 floats in id order.
bool GStats::SavableStats::Save(uint8_t* out, uint32_t size) const {
    if (out == nullptr || size < kSavedSize) return false;
    std::memcpy(out, &kStoreVersion, 4);
    std::memcpy(out + 4, values, sizeof values);
    return true;
}

bool GStats::SavableStats::Load(const uint8_t* data, uint32_t size) {
    if (data == nullptr || size < kSavedSize) return false;
    int32_t version = 0;
    std::memcpy(&version, data, 4);
    // The version is checked before anything is copied, so a refused load cannot leave the values
    // half replaced. Bytes beyond the saved size are ignored.
    if (version != kStoreVersion) return false;
    std::memcpy(values, data + 4, sizeof values);
    return true;
}

void GStats::SavableStats::Reset() {
    std::fill(std::begin(values), std::end(values), 0.0f);
}

float GStats::GetLocal(int id) {
    // Id 179 maps to slot 0 and id 222 to slot 43.
    return id >= kFirstLocal && id <= kLastLocal ? LocalStore().values[id - kFirstLocal] : 0.0f;
}

// A null listener is swapped for a shared one with empty handlers, so the calls below need no null
// check.
GStats::GStatsImpl::GStatsImpl(GStatsListener* l) : listener(l != nullptr ? l : &NullListener()) {}

GStats::GStatsImpl::~GStatsImpl() {
    delete retriever;
}

float GStats::GStatsImpl::GetResult(const GStatsImpl* impl, int id) {
    if (impl == nullptr) return 0.0f;
    // The binary search relies on the sort in RetrievalFinished; before that the results stand in
    // request order.
    const auto it = std::lower_bound(impl->results.begin(), impl->results.end(), id,
                                     [](const std::pair<int, float>& r, int key) { return r.first < key; });
    return it != impl->results.end() && it->first == id ? it->second : 0.0f;
}

void GStats::GStatsImpl::Release() {
    if (--refCount <= 0) delete this;
}

void GStats::GStatsImpl::CompleteIfDone() {
    if (updateDone && retrievalDone) {
        listener->OnComplete(this);
        // The flags are cleared before Release, which may delete this object.
        updateDone = retrievalDone = 0;
        Release();
    }
}

void GStats::GStatsImpl::UpdateFinished() {
    listener->OnUpdated(this);
    updateDone = 1;
    CompleteIfDone();
}

void GStats::GStatsImpl::RetrievalFinished() {
    // The sort is stable, so when an id was requested twice GetResult finds the earlier entry.
    std::stable_sort(
        results.begin(), results.end(),
        [](const std::pair<int, float>& a, const std::pair<int, float>& b) { return a.first < b.first; });
    listener->OnRetrieved(this);
    // Both lists are emptied before CompleteIfDone, which can delete this object, and so that a
    // later Submit starts afresh.
    results.clear();
    requested.clear();
    retrievalDone = 1;
    CompleteIfDone();
}

void GStats::GStatsImpl::OnStatsRetrieved(RVarRetriever* r) {
    for (int id : requested) {
        const float value =
            id < OnlineStats::kFirstDerived ? r->GetStatValue(0, id, "") : r->GetDerivedStatValue(0, id, "");
        results.emplace_back(id, value);
    }
    // Cleared first because RetrievalFinished may release the last reference, and the destructor
    // would then delete the same retriever again.
    retriever = nullptr;
    delete r;
    RetrievalFinished();
}

void GStats::GStatsImpl::OnStatsFailed(RVarRetriever* r) {
    // A failed retrieval answers the defaults.
    OnStatsRetrieved(r);
}

GStats::GStats(GStatsListener* listener, int resultCapacity, int updateCapacity)
    : mImpl(new GStatsImpl(listener)) {
    // The capacity is only a hint, since the vector can still grow. Clamping keeps a negative
    // count from becoming a huge size.
    mImpl->results.reserve(size_t(std::clamp(resultCapacity, 0, 256)));
    (void)updateCapacity;
}

GStats::GStats(const GStats& other) : mImpl(other.mImpl) {
    // A copy joins the same transaction: what either handle records or requests goes out with the
    // next Submit of either.
    mImpl->AddRef();
}

GStats::~GStats() {
    mImpl->Release();
}

void GStats::Record(int id, float value, int operation, const char* suffix) {
    if (id > kLastLocal || id < 0) return;
    // Local counters change immediately, without login or Submit. An operation not listed here,
    // such as kTakeBack, leaves them as they are.
    if (id >= kFirstLocal) {
        float& stored = LocalStore().values[id - kFirstLocal];
        switch (operation) {
        case kSet:
            stored = value;
            break;
        case kRaise:
            stored = std::max(stored, value);
            break;
        case kLower:
            stored = std::min(stored, value);
            break;
        case kAdd:
            stored += value;
            break;
        default:
            break;
        }
        return;
    }
    // Derived statistics cannot be written, and online updates made while logged out are dropped
    // rather than queued.
    if (id >= OnlineStats::kFirstDerived || !LoggedIn()) return;
    TheOnlineStatUpdateList().Add(id, value, nullptr, operation, 0, 0, suffix != nullptr ? suffix : "");
    mImpl->updatePending = 1;
}

void GStats::RequestStat(int id) {
    if (id >= kFirstLocal && id <= kLastLocal) {
        // The value is copied now: if counter 180 holds 5 when requested and is then raised to 6,
        // the listener still gets 5.
        mImpl->results.emplace_back(id, GetLocal(id));
    } else if (id >= 0 && id < kFirstLocal && LoggedIn()) {
        mImpl->requested.push_back(id);
    }
}

namespace {
// The flag is ignored, so the update part counts as finished whatever it says.
void UpdateSent(void* context, bool) {
    static_cast<GStats::GStatsImpl*>(context)->UpdateFinished();
}
} // namespace

void GStats::Submit() {
    GStatsImpl* impl = mImpl;
    // This reference belongs to the transaction and lets the caller destroy its handle before the
    // answers arrive.
    impl->AddRef();
    // Updates that already left with a full list leave nothing to send: the
    // update part is done at once.
    OnlineStatUpdateList& list = TheOnlineStatUpdateList();
    if (impl->updatePending && LoggedIn() && list.Count() > 0) {
        impl->updatePending = 0;
        list.Submit(UpdateSent, impl);
    } else {
        impl->updatePending = 0;
        // With nothing to send, the update part ends without a call to OnUpdated.
        impl->updateDone = 1;
    }
    if (!impl->requested.empty() && LoggedIn()) {
        impl->retriever = new RVarRetriever(int(impl->requested.size()), impl, uint64_t(0), 0);
        for (int id : impl->requested) {
            if (id < OnlineStats::kFirstDerived)
                impl->retriever->AddStat(id, "");
            else
                impl->retriever->AddDerivedStat(id, "");
        }
        impl->retriever->Retrieve();
    } else if (!impl->results.empty()) {
        // Only local values were asked for, so the listener is answered before Submit returns.
        impl->RetrievalFinished();
    } else {
        impl->retrievalDone = 1;
        // If updates are still on their way, UpdateFinished completes the transaction later.
        if (impl->updateDone) {
            impl->listener->OnComplete(impl);
            impl->updateDone = impl->retrievalDone = 0;
            impl->Release();
        }
    }
}

bool CanRecordStats() {
    RaceWorld& world = RaceWorldService::Get();
    if (world.GetDataValue(kRecordStatsItem) == 0 || world.GetDataValue(kNoStatsItem) != 0) return false;
    const GKelmorathGame* game = GKelmorathGame::Get();
    const GHub* hub = game != nullptr ? game->GetCurrentHub() : nullptr;
    // Having no game or no current hub does not block recording.
    return hub == nullptr || !hub->IsPracticeMode();
}
