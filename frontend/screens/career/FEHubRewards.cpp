/*
 * Carries out the default reward operations on the marker manager and the current hub, then shapes
 * the marker choice and the score bar with pure functions. The hooks that need the manager or the
 * hub look it up at each call and give a neutral result when it is absent. The functions in
 * FEHubRewards read no game state: the facts and the random source come in as arguments and the
 * result goes back by value.
 */
#include "frontend/screens/career/FEHubRewards.h"

#include "frontend/dal/DALInterface.h"
#include "frontend/dal/FECareer.h"
#include "frontend/engine/framework/MenuScreen.h"

#include "gameplay/AttribRead.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"
#include "online/play/stats/OnlineRankingRequests.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr DALDataId kDalCash = 6005;
constexpr uint32_t kChallengeCarKindKey = 0xE9467937u;

// The pinned marker lives in the marker record's five saved words.
enum PinnedWord { kPinType, kPinValue, kPinExtra, kPinPlace, kPinPicture };

} // namespace

void FEHubRewardHooks::RedeemMarker(uint32_t type, uint32_t value, uint32_t, int) {
    using namespace FEHubRewards;
    FEMarkerManager* markers = GetFEMarkerManager();
    switch (int(type)) {
    case kCashMarker:
        ScreenDataAccess().AddInt(kDalCash, int(value), -1, -1, -1);
        break;
    case kRepairMarker:
    case kTotalRepairMarker:
    case kFreeCarMarker:
        // The cap is tested before adding, so a player holding 24 of a type gets the 25th and one
        // holding 25 gets nothing more. The marker's value plays no part here; only cash uses it.
        if (markers != nullptr && markers->CountMarkersOfType(int32_t(type)) < kCountedMarkerCap)
            markers->AddMarker(int32_t(type));
        break;
    default:
        break;
    }
}

void FEHubRewardHooks::ClearPendingRewards(int kind) {
    FEMarkerManager* markers = GetFEMarkerManager();
    // Index 0 is refused along with anything past the end of mRewards, so a bad kind changes
    // nothing.
    if (markers == nullptr || kind < 1 || kind >= FEMarkerManager::kRewardLists) return;
    markers->mRewards[kind] = {};
}

FEHubPinnedMarker FEHubRewardHooks::GetPinnedMarker() {
    FEHubPinnedMarker pinned;
    if (const FEMarkerManager* markers = GetFEMarkerManager()) {
        const uint32_t* w = markers->mWords;
        pinned = {w[kPinType], w[kPinValue], w[kPinExtra], int32_t(w[kPinPlace]), w[kPinPicture]};
    }
    // Without a manager this is the default marker, whose type 0 and place -1 make Valid() false.
    // A record of five zero words is also invalid, because its type is 0.
    return pinned;
}

void FEHubRewardHooks::SetPinnedMarker(const FEHubPinnedMarker& m) {
    if (FEMarkerManager* markers = GetFEMarkerManager()) {
        // The order must match PinnedWord, since GetPinnedMarker reads the same words back through
        // that enum.
        const uint32_t words[5] = {m.type, m.value, m.extra, uint32_t(m.place), m.picture};
        std::memcpy(markers->mWords, words, sizeof(words));
    }
}

bool FEHubRewardHooks::IsHubCompleted() {
    GKelmorathGame* game = GKelmorathGame::Get();
    const GHub* hub = game != nullptr ? game->GetCurrentHub() : nullptr;
    // This flag is a precondition: without it none of the three conditions below can complete the
    // hub.
    if (hub == nullptr || !hub->IsFlag40()) return false;
    return GameplayAttrib::Read<int32_t>(hub, GHub::kFlag650BE38E) != 0 || hub->IsChallengeHub() ||
           hub->IsFlag69DB2C6D();
}

int FEHubRewardHooks::HubRecordTarget() {
    GKelmorathGame* game = GKelmorathGame::Get();
    const GHub* hub = game != nullptr ? game->GetCurrentHub() : nullptr;
    return hub != nullptr ? int(hub->GetWinPointsTarget()) : 0;
}

int FEHubRewardHooks::ChallengeCarKind() {
    GKelmorathGame* game = GKelmorathGame::Get();
    const GHub* hub = game != nullptr ? game->GetCurrentHub() : nullptr;
    return hub != nullptr ? GameplayAttrib::Read<int32_t>(hub, kChallengeCarKindKey) : -1;
}

uint32_t FEHubRewardHooks::HubKey() {
    GKelmorathGame* game = GKelmorathGame::Get();
    const GHub* hub = game != nullptr ? game->GetCurrentHub() : nullptr;
    return hub != nullptr ? hub->GetCollectionKey() : 0;
}

bool FEHubRewardHooks::RaceDayGuid(char (&guid)[21]) {
    // Emptied before the first return, so the caller has a terminated string even when the result
    // is false. The copy below takes at most 20 characters, which with the terminator fills the 21
    // bytes.
    guid[0] = '\0';
    GKelmorathGame* game = GKelmorathGame::Get();
    GHub* hub = game != nullptr ? game->GetCurrentHub() : nullptr;
    if (hub == nullptr) return false;
    Gameplay::GHubRecord record;
    hub->GetHubRecord(record);
    std::snprintf(guid, sizeof guid, "%.20s", record.GetGUID());
    return guid[0] != '\0';
}

int FEHubRewardHooks::EventPlace(uint32_t raceKey) {
    GKelmorathGame* game = GKelmorathGame::Get();
    const GHub* hub = game != nullptr ? game->GetCurrentHub() : nullptr;
    GRaceDatabase* races = GRaceDatabase::Get();
    GRaceParameters* race = races != nullptr ? races->FindRace(raceKey) : nullptr;
    // The hub records places by event ID hash, not by race key, so the race has to be found in the
    // database first.
    return hub != nullptr && race != nullptr ? hub->FindPlace(race->GetEventIDHash()) : 0;
}

uint64_t FEHubRewardHooks::OwnOwnerId() {
    OnlineRankingRequests& online = OnlineRankingRequestsService::Get();
    return online.IsLoggedIn() ? online.CurrentUser().id : 0;
}

namespace FEHubRewards {

FEHubMarkerBlock BuildMarkerBlock(int kind, int cash, const FEHubMarker* entries, int count,
                                  const int32_t hubCars[5], const FEHubPinnedMarker& pinned,
                                  unsigned (*draw)(unsigned)) {
    constexpr int kPlaces = FEHubMarkerBlock::kPlaces;
    FEHubMarkerBlock block;
    block.kind = kind;
    block.cash = cash;
    // Null entries or a negative count give no markers, and a count above five is cut to five.
    count = entries != nullptr ? std::clamp(count, 0, kPlaces) : 0;
    for (int i = 0; i < count; ++i) {
        const FEHubMarker& m = entries[i];
        if (m.type == uint32_t(kPartMarker)) {
            const int32_t car = int32_t(m.extra);
            // The -1 test comes first because unused hub cars are also -1, so the search would
            // match a marker without a car. Skipping leaves a default marker of type 0 at place i;
            // later markers do not move up.
            if (car == -1 || std::find(hubCars, hubCars + kPlaces, car) == hubCars + kPlaces) continue;
        }
        block.markers[i] = m;
    }
    int pinnedPlace = -1;
    if (pinned.Valid()) {
        pinnedPlace = pinned.place;
        // The pinned marker goes into the last place and is then swapped into its own. With
        // markers A B C D and pinned P at place 1, the result is A P C D B. A fifth entry would be
        // overwritten.
        block.markers[kPlaces - 1] = {pinned.type, pinned.value, pinned.extra};
        std::swap(block.markers[kPlaces - 1], block.markers[pinnedPlace]);
    }
    // Without a random source the markers keep the order built so far.
    if (draw == nullptr) return block;
    for (int i = 0; i < kPlaces; ++i) {
        if (i == pinnedPlace) continue;
        int q = int(draw(kPlaces) % kPlaces);
        // With a pinned place there are four others to land on; the draw
        // repeats until it misses the pinned place.
        for (int guard = 0; q == pinnedPlace && guard < 1000; ++guard)
            q = int(draw(kPlaces) % kPlaces);
        // Reached only if the repeats ran out; swapping place i with itself keeps the pinned
        // marker where it is.
        if (q == pinnedPlace) q = i;
        std::swap(block.markers[i], block.markers[q]);
    }
    return block;
}

ScoreBar ScoreBarFor(HubKind kind, int score, int win, int dominate, bool wonThisVisit,
                     bool dominatedThisVisit, int record) {
    switch (kind) {
    case HubKind::Career: {
        // A score must exceed a mark to pass it. With win 100 and dominate 200, a score of 200
        // still counts as won (3 or 4) and 201 as dominated (1 or 2).
        int end = 0;
        if (score > dominate)
            end = dominatedThisVisit ? 1 : 2;
        else if (score > win)
            end = wonThisVisit ? 3 : 4;
        return {score, win, dominate, end};
    }
    case HubKind::NoWinGoal:
        return {score, 0, dominate, score > dominate ? (dominatedThisVisit ? 1 : 2) : 0};
    case HubKind::Other:
    default:
        // With a record of 500, a score of 300 gives a bar of 300 out of 500 and no end state,
        // while 500 equals the record and gives a full bar with end state 1.
        if (score < record) return {score, 0, record, 0};
        if (score <= 0) return {score, 0, score, 0};
        return {score, 0, score, 1};
    }
}

int ChallengeSlotOfKind(int kind) {
    switch (kind) {
    case 1:
        return 0;
    case 2:
        return 3;
    case 3:
        return 2;
    case 4:
        return 1;
    default:
        return -1;
    }
}

int ChallengeDisplayMode(int slot) {
    // Slot 0 and the -1 of an unknown kind both give mode 0, so the result of ChallengeSlotOfKind
    // can be passed in unchecked.
    return slot >= 1 && slot <= 3 ? slot : 0;
}

} // namespace FEHubRewards
