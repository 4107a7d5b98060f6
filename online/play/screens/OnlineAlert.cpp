/*
 * Compares two rankings of the local user in one hub and notifies players who are now below.
 * WatchHubRanking fills mInitial, RefreshHubRanking fills mNew once the first has answered, and
 * OnRanked tells the two answers apart by pointer. After a changed rank the rankers swap places,
 * so the next refresh is measured from the latest standing. AlertObject owns the instance that Get
 * returns.
 */
#include "online/play/screens/OnlineAlert.h"

#include "gameplay/GHub.h"
#include "online/play/OnlineHelpers.h"
#include "online/play/OnlineStartup.h"
#include "online/play/screens/GameMessenger.h"
#include "online/play/stats/OnlineRankingRequests.h"

#include <utility>

namespace {

OnlineAlert* gAlert = nullptr;

bool LoggedIn() {
    return OnlineRankingRequestsService::Get().IsLoggedIn();
}

const RVarRankRow* RowOf(const RVarRanker& ranker, uint64_t owner, int* index) {
    for (int i = 0; i < ranker.GetRowCount(); ++i)
        if (ranker.GetRow(i)->OwnerId() == owner) {
            *index = i;
            return ranker.GetRow(i);
        }
    *index = -1;
    return nullptr;
}

} // namespace

OnlineAlert::OnlineAlert()
    : mInitial(std::make_unique<RVarRanker>(this, kSideRows)),
      mNew(std::make_unique<RVarRanker>(this, kSideRows)) {}

OnlineAlert::~OnlineAlert() {
    if (gAlert == this) gAlert = nullptr;
}

OnlineAlert* OnlineAlert::Get() {
    return gAlert;
}

void OnlineAlert::Request(RVarRanker& ranker) const {
    const uint64_t user = OnlineRankingRequestsService::Get().CurrentUser().id;
    if (mWatched->IsCustomHub() && mWatched->GetRaceDay() != nullptr)
        ranker.Request(16, 0, 1, user, kCustomHubStat, "%s", mWatched->GetRaceDay()->record.GetGUID());
    else
        ranker.Request(16, 0, 1, user, kHubStat, "%X", mWatched->GetCollectionKey());
}

void OnlineAlert::WatchHubRanking(const GHub* hub) {
    if (!LoggedIn() || hub == nullptr || hub == mWatched) return;
    // Cleared before the request, so a refresh is ignored until the new hub's base has arrived.
    mInitialDone = false;
    mWatched = hub;
    Request(*mInitial);
}

void OnlineAlert::RefreshHubRanking(bool refresh) {
    if (!LoggedIn() || !refresh || !mInitialDone || mWatched == nullptr) return;
    Request(*mNew);
}

void OnlineAlert::OnRanked(RVarRanker* ranker) {
    if (ranker == mInitial.get()) {
        mInitialDone = true;
        return;
    }
    if (ranker != mNew.get()) return;
    const uint64_t user = OnlineRankingRequestsService::Get().CurrentUser().id;
    int oldIndex = -1, newIndex = -1;
    const RVarRankRow* before = RowOf(*mInitial, user, &oldIndex);
    const RVarRankRow* now = RowOf(*mNew, user, &newIndex);
    if ((before == nullptr && now == nullptr) ||
        (before != nullptr && now != nullptr && before->rank == now->rank))
        return;
    if (mInitialDone && mWatched != nullptr) {
        const int notice = mWatched->IsCustomHub() ? 3 : 2;
        for (int i = now != nullptr ? newIndex + 1 : 0; i < mNew->GetRowCount(); ++i) {
            const RVarRankRow* row = mNew->GetRow(i);
            // The walk goes down from the row after the player's own and relies on rank order.
            // Going from rank 7 to 4, rows 5, 6 and 7 get the notice and row 8 ends the loop;
            // falling from 4 to 7 ends it at row 8 with none sent. Without an earlier rank nothing
            // ends it before the last row.
            if (before != nullptr && before->rank < row->rank) break;
            LogTelemetryEvent(kTelemetryMulti, kTelemetryBeatAlert, "");
            // One byte longer than the field and zeroed, since a name may fill the field with no
            // terminator.
            char name[sizeof row->name + 1] = {};
            for (size_t c = 0; c < sizeof row->name && row->name[c] != '\0'; ++c)
                name[c] = row->name[c];
            (mSend != nullptr ? mSend : &SendHubAlert)(name, notice, mWatched);
        }
    }
    // The new ranking is the base of the next comparison.
    std::swap(mInitial, mNew);
}

namespace {
OnlineAlert::SendHook gTestSend = nullptr;
}

OnlineAlert::SendHook OnlineAlert::SetSendHookForTests(SendHook hook) {
    const SendHook previous = gTestSend;
    gTestSend = hook;
    return previous;
}

bool OnlineAlert::SendHubAlert(const char* player, int notice, const GHub* hub) {
    // The test hook comes before the login check, so tests need no login.
    if (gTestSend != nullptr) return gTestSend(player, notice, hub);
    if (!LoggedIn() || player == nullptr) return false;
    return SendGameNotice(player, notice, hub);
}

namespace {

class AlertObject final : public OnlineObject {
public:
    void Create() override {
        // A repeated Create keeps the existing alert and its base ranking.
        if (gAlert == nullptr) gAlert = new OnlineAlert();
    }
    void Destroy() override {
        delete gAlert;
        gAlert = nullptr;
    }
};

} // namespace

void InstallOnlineAlert() {
    // Static because the registration is given its address and outlasts this call.
    static AlertObject object;
    RegisterOnlineObject(OnlineObjectSlot::HubAlert, &object);
}
