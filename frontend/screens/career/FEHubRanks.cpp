// The hub's online ranks: while the rank dialog is up, one request per
// event for the friends and for everybody and one for the hub; the answers
// give the event rows their friends' and the world's best and the hub its
// record holder. A request that fails at once (no login) ends the wait as
// soon as the last one is sent.
#include "frontend/screens/career/FEHubFlow.h"

#include "frontend/dal/DALOnlineStats.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "online/play/stats/OnlineRankingRequests.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

using namespace FEHubStates;

// Data id of the event count, read both when the requests are sent and when the answers are
// applied.
constexpr DALDataId kDalEventCount = 14003;
// Stat ids: the hub's and an event's, each for a career hub and a custom
// race day.
constexpr int kStatHub = 73, kStatEvent = 74, kStatCustomHub = 75, kStatCustomEvent = 76;
constexpr int kScopeFriends = 0, kScopeEverybody = 2;
// Caps the requests as well as the result rows: at 64 events, one friends and one world request
// each plus the hub's make 129.
constexpr int kMaxRankedEvents = 64;

// A ranking row's name within the row's own field, then within ours.
void CopyName(char (&out)[FEHubEventRanks::kTextSize], const RVarRankRow& row) {
    // The precision stops the read at the end of the row's field, so a name that fills it without
    // a terminator is still read within bounds. snprintf then cuts the copy to our buffer and
    // terminates it.
    std::snprintf(out, sizeof out, "%.*s", int(sizeof row.name), row.name);
}

void ScoreText(char (&out)[FEHubEventRanks::kTextSize], int score) {
    FEsprintf(out, "{0:d}", score);
}

} // namespace

// Converts a ranking value to a whole score, dropping the fraction: 12.9 gives 12. NaN has to be
// tested first because it fails both comparisons below. The limits use >= and <= since
// float(INT_MAX) rounds up to 2147483648, which no longer fits an int, and casting an out-of-range
// float is undefined.
int FEHubStateManager::RankScore(float value) {
    if (std::isnan(value)) return 0;
    if (value >= float(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (value <= float(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return int(value);
}

// Marks every request cancelled, including those already answered, so RankRequestEnded ignores a
// late callback and ApplyRankAnswers skips the rows. The rankers themselves are told only while
// logged in.
void FEHubStateManager::CancelRankRequests() {
    const bool loggedIn = OnlineRankingRequestsService::Get().IsLoggedIn();
    for (auto& request : mRanks) {
        if (loggedIn && request->ranker != nullptr) request->ranker->Cancel();
        request->state = FEHubRankRequest::kCancelled;
    }
}

void FEHubStateManager::SendRankRequests() {
    if (!mOnline) return;
    CancelRankRequests();
    mRanks.clear();
    mRanksDone = false;
    FEHubRewardHooks& hooks = FEHubRewardHooksService::Get();
    char guid[21] = {};
    // The race day path needs both the custom flag and a GUID; if the GUID can't be had, the hub
    // key and the career stats are used instead.
    const bool custom = mCustom && hooks.RaceDayGuid(guid);
    const uint32_t hubKey = custom ? 0 : hooks.HubKey();
    const int events = std::clamp(FEScreenInt(kDalEventCount, -1, 0), 0, kMaxRankedEvents);
    auto add = [&](int kind, int index, int scope, int stat) {
        auto request = std::make_unique<FEHubRankRequest>();
        request->kind = kind;
        request->eventIndex = index;
        request->scope = scope;
        request->stat = stat;
        // Room for 16 rows: seven on each side and two more.
        request->ranker = std::make_unique<RVarRanker>(static_cast<IRVarRankListener*>(this), 7);
        mRanks.push_back(std::move(request));
    };
    // The list holds the friends requests by event, then the world requests, then the hub: three
    // events give seven entries.
    for (int scope : {kScopeFriends, kScopeEverybody})
        for (int j = 0; j < events; ++j)
            add(0, j, scope, custom ? kStatCustomEvent : kStatEvent);
    add(1, 0, kScopeFriends, custom ? kStatCustomHub : kStatHub);
    // Sending starts only after the whole list exists. A request that ends inside its own Request
    // call then still finds the later ones in kNew, which keeps RankRequestEnded from finishing
    // the wait early.
    for (size_t i = 0; i < mRanks.size(); ++i) {
        FEHubRankRequest& r = *mRanks[i];
        // Set before the call, because a request may end during it; set afterwards, it would
        // overwrite the final state.
        r.state = FEHubRankRequest::kSent;
        RVarRanker& ranker = *r.ranker;
        const int32_t owner = DALOnlineStats::kUserOwnerType;
        if (r.kind == 0) {
            // The formatted string is the ranking's key, with the event index in hex: hub key
            // 0x1234ABCD and event 10 give "1234ABCD_A".
            if (custom)
                ranker.Request(FEHubRankRequest::kRows, r.scope, owner, 0, r.stat, "%s_%X", guid,
                               uint32_t(r.eventIndex));
            else
                ranker.Request(FEHubRankRequest::kRows, r.scope, owner, 0, r.stat, "%X_%X", hubKey,
                               uint32_t(r.eventIndex));
        } else if (custom) {
            ranker.Request(FEHubRankRequest::kRows, r.scope, owner, 0, r.stat, "%s", guid);
        } else {
            ranker.Request(FEHubRankRequest::kRows, r.scope, owner, 0, r.stat, "%X", hubKey);
        }
    }
    mRanksIssued = true;
}

// Records how one request ended, then looks over the whole list for requests still unsent or
// pending. Answered, failed and cancelled ones all count as finished, so a failure can't hold up
// the dialog.
void FEHubStateManager::RankRequestEnded(RVarRanker* ranker, int state) {
    bool open = false;
    for (auto& request : mRanks) {
        if (request->ranker.get() == ranker && request->state != FEHubRankRequest::kCancelled)
            request->state = state;
        if (request->state == FEHubRankRequest::kNew || request->state == FEHubRankRequest::kSent)
            open = true;
    }
    // mRanksDone lets the flow step forward once per send; SendRankRequests clears it again.
    if (open || mRanksDone) return;
    mRanksDone = true;
    GoForwardToState(kNextStep);
}

void FEHubStateManager::ApplyRankAnswers() {
    if (!mOnline || mLocalPlayers != 1) return;
    // The count is read anew here, not remembered from the send, so an event index has to be
    // checked against the rows below.
    const int events = std::clamp(FEScreenInt(kDalEventCount, -1, 0), 0, kMaxRankedEvents);
    mEventRanks.assign(size_t(events), FEHubEventRanks{});
    const uint64_t self = FEHubRewardHooksService::Get().OwnOwnerId();
    for (const auto& request : mRanks) {
        if (request->state != FEHubRankRequest::kAnswered || request->ranker == nullptr) continue;
        const RVarRanker& ranker = *request->ranker;
        // Row 0 is taken as the best entry. An answer without rows leaves its event's flags unset.
        const RVarRankRow* first = ranker.GetRow(0);
        if (first == nullptr) continue;
        const RVarRankRow* own = nullptr;
        // An owner id of 0 means the player is unknown, so no row is taken as their own.
        for (int i = 0; self != 0 && i < ranker.GetRowCount(); ++i)
            if (ranker.GetRow(i)->OwnerId() == self) own = ranker.GetRow(i);
        if (request->kind == 1) {
            mHubOnlineBest = RankScore(first->value);
            std::snprintf(mHubHolder, sizeof mHubHolder, "%.*s", int(sizeof first->name), first->name);
            if (own != nullptr) mOwnOnlineHubScore = RankScore(own->value);
            continue;
        }
        // An event index beyond the rows stops the pass.
        if (request->eventIndex < 0 || request->eventIndex >= int(mEventRanks.size())) break;
        FEHubEventRanks& row = mEventRanks[size_t(request->eventIndex)];
        // The player's own event score comes from the friends answer alone; the world answer fills
        // just the best score and name.
        if (request->scope == kScopeFriends) {
            row.friends = true;
            row.friendsBest = RankScore(first->value);
            ScoreText(row.friendsBestScore, row.friendsBest);
            CopyName(row.friendsBestName, *first);
            if (own != nullptr) row.ownOnlineScore = RankScore(own->value);
        } else {
            row.world = true;
            ScoreText(row.worldBestScore, RankScore(first->value));
            CopyName(row.worldBestName, *first);
        }
    }
}
