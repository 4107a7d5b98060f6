/*
 * Runs a race event of one or more heats, from entering the opponents to paying the rewards.
 * SetupEvent fixes the heat count and the ranking direction, and Prepare or a single-heat start
 * enters the opponents. Each heat's results are stored with SetRacerHeatResult, folded into the
 * overall column by Tally, and read by the grid and reward code. An entrant's index is its row in
 * the key list, the results and the rewards alike. Opponents are kept by key and looked up at each
 * use, so Entrant can return null. The service methods at the end pass requests on to the opponent
 * manager and the game.
 */
#include "gameplay/GEvent.h"

#include "attrib/Key.h"
#include "core/Random.h"
#include "game/flow/GameMode.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GActivity.h"
#include "gameplay/GCareer.h"
#include "gameplay/GCharacter.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GManagerBase.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GOpponentManager.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "gameplay/GameplayServices.h"
#include "gameplay/RaceServices.h"
#include "gameplay/ShadowCarRecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <utility>

namespace {

// The single event, owned here: Create makes it and Destroy deletes it. Null means that no event
// exists.
GEvent* gEvent = nullptr;

EventServices& Services() {
    return EventServicesService::Get();
}
RaceWorld& World() {
    return RaceWorldService::Get();
}

bool TypeIn(int type, int first, int last) {
    return type >= first && type <= last;
}

// Events of these race types rank by points (higher is better); all others
// by time or score, lower first.
bool RanksByPoints(int type) {
    // Type -1, used when no race is found, lies in none of the ranges and so ranks lower first.
    // Type 4 ranks by points, type 16 by time or score.
    return TypeIn(type, 3, 5) || TypeIn(type, 9, 14) || TypeIn(type, 19, 21) || TypeIn(type, 23, 31);
}

// The race types whose bonus is the points scored.
bool PaysPoints(int type) {
    // Narrower than RanksByPoints: types 3 to 5 and 12 to 14 rank by points, but their bonus comes
    // from the target comparison in ComputeEventReward.
    return TypeIn(type, 9, 11) || TypeIn(type, 19, 21) || TypeIn(type, 23, 31);
}

float Tuning(uint32_t key, uint32_t index = 0) {
    const Attrib::Instance tuning(GEvent::kTuningClass, Attrib::kDefaultCollectionKey);
    return GameplayAttrib::Read<float>(&tuning, key, index);
}

} // namespace

GEvent* GEvent::Get() {
    return gEvent;
}

// Later calls return the existing event unchanged. When the game boots straight into a race, the
// new event enters its opponents and starts its heat here.
GEvent* GEvent::Create() {
    if (gEvent != nullptr) return gEvent;
    gEvent = new GEvent();
    if (World().IsBootToRace()) gEvent->StartTestEvent();
    return gEvent;
}

// The activity goes first and its pointer is cleared, so links are resolved without it and the
// destructor's own delete finds null. Cleanup needs the event's members and therefore runs before
// the event is deleted.
void GEvent::Destroy() {
    if (gEvent == nullptr) return;
    delete gEvent->mActivity;
    gEvent->mActivity = nullptr;
    if (GManagerBase* data = TheGameplayData()) data->ResolveLinks();
    gEvent->Cleanup();
    delete gEvent;
    gEvent = nullptr;
}

GEvent::GEvent() {
    // The event's own activity over a writable copy of its collection, so
    // that its race list can name the races being run.
    mActivity = new GActivity(Attrib::FindCollection(kGameplayClassKey, kEventCollection));
    // The one list entry is zeroed, so the list names no race until SetupEvent writes a key into
    // it.
    if (mActivity->IsWritable() && mActivity->AddAttribute(kRaceList, 1)) {
        const Attrib::Attribute list = mActivity->Get(kRaceList);
        if (list.IsValid() && list.IsMutable())
            if (void* p = list.GetElementPointer(0)) std::memset(p, 0, sizeof(uint32_t));
        mActivity->AllocateHeapLinks();
    }
}

GEvent::~GEvent() {
    delete mActivity;
}

uint32_t GEvent::GetKey() const {
    return mActivity != nullptr ? mActivity->GetCollectionKey() : 0;
}

// -1 stands for "before the first heat". With three heats AdvanceHeat then steps through 0, 1 and
// 2, and the next call returns false and leaves mHeat at 2. A boot-to-race event is on heat 0 from
// the start.
int GEvent::BootHeat() const {
    return World().IsBootToRace() ? 0 : -1;
}

void GEvent::ZeroResults() {
    std::memset(mResults, 0, sizeof(mResults));
    std::memset(mRewards, 0, sizeof(mRewards));
}

// Out-of-range indices give null, so callers may pass -1 or the entrant count as "nobody". Null
// also comes back when the services no longer find the key.
GOpponent* GEvent::Entrant(int i) const {
    if (i < 0 || i >= GetEntrantCount()) return nullptr;
    return Services().FindOpponent(mEntrantKeys[static_cast<size_t>(i)]);
}

int GEvent::FindEntrant(uint32_t key) const {
    const auto it = mResultsByKey.find(key);
    return it == mResultsByKey.end() ? -1 : it->second;
}

// The race being run takes precedence; the event's own key is only looked up when the race status
// has no parameters.
GRaceParameters* GEvent::GridRace() const {
    if (GRaceStatus* status = GRaceStatus::Get())
        if (GRaceParameters* race = status->GetRaceParameters()) return race;
    GRaceDatabase* db = GRaceDatabase::Get();
    return db != nullptr ? db->FindRaceOrAlias(GetKey()) : nullptr;
}

// ---------------------------------------------------------------------------
// Set-up and entrants.

uint32_t GEvent::SetupEvent(uint32_t raceKey, bool singleHeat) {
    // Writes the same race key into one list entry per heat, so the length of the list is the heat
    // count. The return value is the event's key, not the race key passed in. An unknown race
    // leaves the existing list in place.
    GRaceDatabase* db = GRaceDatabase::Get();
    GRaceParameters* race = db != nullptr ? db->FindRace(raceKey) : nullptr;
    if (race != nullptr && mActivity != nullptr) {
        // At least one heat and at most the three the results hold.
        int heats = singleHeat ? 1 : race->GetIntAttribCC46590B();
        // An attribute value of 0 gives one heat and a value of 5 gives three.
        heats = std::clamp(heats, 1, kMaxHeats);
        if (mActivity->IsWritable() && mActivity->AddAttribute(kRaceList, static_cast<uint32_t>(heats))) {
            const Attrib::Attribute list = mActivity->Get(kRaceList);
            for (uint32_t i = 0; list.IsValid() && list.IsMutable() && i < list.GetLength(); ++i)
                if (void* p = list.GetElementPointer(i)) std::memcpy(p, &raceKey, sizeof(raceKey));
            mActivity->AllocateHeapLinks();
        }
        if (GManagerBase* data = TheGameplayData()) data->ResolveLinks();
    }
    const uint32_t eventKey = GetKey();
    GRaceParameters* found = db != nullptr ? db->FindRaceOrAlias(eventKey) : nullptr;
    // The direction comes from the race found under the event's key, after the links were
    // resolved. Tally and RankOverall both depend on it.
    mLowerIsBetter = RanksByPoints(found != nullptr ? found->GetRaceType() : -1) ? 0 : 1;
    // The count is read back from the list rather than taken from heats, so it matches the list
    // even when that could not be changed.
    const uint32_t listed = GameplayAttrib::ListLength(mActivity, kRaceList);
    mHeatCount = static_cast<int32_t>(std::min<uint32_t>(listed, kMaxHeats));
    return eventKey;
}

bool GEvent::AdvanceHeat() {
    if (mHeat >= mHeatCount - 1) return false;
    ++mHeat;
    return true;
}

// Forgets the entrants as well as the results, whereas Reset keeps the entrants so the same field
// can run again. Neither touches mHeatCount.
void GEvent::Clear() {
    mEntrantKeys.clear();
    mResultsByKey.clear();
    mHeat = BootHeat();
    ZeroResults();
}

void GEvent::Reset() {
    mHeat = BootHeat();
    ZeroResults();
}

// The index is taken before the key is appended, which makes it the key's position in mEntrantKeys
// and its row in mResults and mRewards. Both arrays are fixed in size, so an entrant beyond
// kMaxEntrants is refused.
bool GEvent::AddEntrant(GOpponent* opponent) {
    const int i = GetEntrantCount();
    if (opponent == nullptr || i >= kMaxEntrants) return false;
    const uint32_t key = opponent->GetKey();
    mResultsByKey[key] = i;
    mRewardsByKey[key] = i;
    mEntrantKeys.push_back(key);
    return true;
}

// Only opponents already in the entered state take part. The manager's order becomes the entry
// order, which later breaks ties in the ranking and serves as the fallback grid.
void GEvent::Prepare() {
    Clear();
    std::vector<GOpponent*> opponents;
    Services().GetOpponents(opponents);
    for (GOpponent* o : opponents)
        if (o != nullptr && o->GetState() == GOpponent::kStateEntered) AddEntrant(o);
}

void GEvent::StartQuickEvent() {
    StartSingleHeat(true);
}

void GEvent::StartTestEvent() {
    StartSingleHeat(false);
}

// One heat with every opponent of the manager entered; a quick event first
// empties the opponent pickers.
void GEvent::StartSingleHeat(bool clearPickers) {
    // The heat starts at 0 of 1, so AdvanceHeat returns false straight away.
    mHeat = 0;
    mHeatCount = 1;
    ZeroResults();
    if (clearPickers) Services().ClearOpponentPickers();
    std::vector<GOpponent*> opponents;
    Services().GetOpponents(opponents);
    for (GOpponent* o : opponents) {
        if (o == nullptr) continue;
        o->SetState(GOpponent::kStateEntered);
        AddEntrant(o);
    }
}

void GEvent::Cleanup() {
    // With no heats and mHeat back at -1, AdvanceHeat refuses at once, since -1 is not below 0 -
    // 1.
    mHeatCount = 0;
    Clear();
    EventServices& services = Services();
    std::vector<GOpponent*> opponents;
    services.GetOpponents(opponents);
    const bool online = World().GetDataValue(kOnlineItem) != 0;
    for (GOpponent* o : opponents) {
        if (o == nullptr) continue;
        // Leaving and artificial opponents are only marked here and destroyed together after the
        // loop, so no pointer in the list goes stale while it is walked. The others stay, and are
        // repaired when the online item is set.
        if (o->GetState() == GOpponent::kStateLeaving || o->IsArtificial())
            o->SetState(GOpponent::kStateRemove);
        else if (online)
            services.Repair(*o);
    }
    services.DestroyMarkedOpponents();
    if (ShadowCarRecords* records = ShadowCarRecords::Get()) {
        records->ClearShadows();
        records->ClearBest();
    }
}

// ---------------------------------------------------------------------------
// Results.

GHeatResult* GEvent::GetRacerHeatResult(const GOpponent* opponent, int i) {
    // Indices below kOverall are heats and kOverall is the combined result. The pointer leads into
    // mResults, so writes through it change the stored result, and Clear and Reset zero what it
    // points to.
    if (opponent == nullptr || i < 0 || i > kOverall) return nullptr;
    const int e = FindEntrant(opponent->GetKey());
    return e < 0 ? nullptr : &mResults[e][i];
}

// Stores into the current heat's column, so it has to come after the heat has begun and before
// Tally reads it. A result given while mHeat is -1 is dropped.
void GEvent::SetRacerHeatResult(const GOpponent* opponent, const GHeatResult& record) {
    if (opponent == nullptr || mHeat < 0 || mHeat >= kMaxHeats) return;
    const int e = FindEntrant(opponent->GetKey());
    if (e >= 0) mResults[e][mHeat] = record;
}

// Looks at overall places only. Freshly zeroed results have place 0, so there is no first place
// until a heat has been tallied.
GHeatResult* GEvent::GetFirstPlaceEntry() {
    for (int e = 0; e < GetEntrantCount(); ++e)
        if (mResults[e][kOverall].place == 1) return &mResults[e][kOverall];
    return nullptr;
}

float GEvent::GetFirstPlaceScore() {
    const GHeatResult* first = GetFirstPlaceEntry();
    return first != nullptr ? first->score : 0.0f;
}

GHeatResult* GEvent::FindPlaceFourOfGroup(int g) {
    for (int e = 0; e < GetEntrantCount(); ++e) {
        GHeatResult& r = mResults[e][kOverall];
        // Only the low byte of group is compared: a value of 0x102 matches g = 2.
        if (r.place == 4 && (r.group & 0xFF) == g) return &r;
    }
    return nullptr;
}

GEventReward* GEvent::GetReward(const GOpponent* opponent) {
    if (opponent == nullptr) return nullptr;
    const auto it = mRewardsByKey.find(opponent->GetKey());
    return it == mRewardsByKey.end() ? nullptr : &mRewards[it->second];
}

// The entrant count stands for "not found", which is why callers test for less than n. If several
// entrants match, the last one is reported.
void GEvent::FindHumanAndLeader(int& human, int& leader) const {
    const int n = GetEntrantCount();
    human = n;
    leader = n;
    for (int e = 0; e < n; ++e) {
        const GOpponent* o = Entrant(e);
        if (o != nullptr && o->IsHuman()) human = e;
        if (mResults[e][kOverall].place == 1) leader = e;
    }
}

// Folds the current heat into the overall column, so it belongs after the heat's results are
// stored and before AdvanceHeat. Heat 0 is copied whole; later heats keep the better value of each
// field, and a heat the entrant is out of does not change the bests.
void GEvent::Tally() {
    const int h = mHeat;
    if (h < 0 || h >= kMaxHeats) return;
    for (int e = 0; e < GetEntrantCount(); ++e) {
        const GHeatResult& heat = mResults[e][h];
        GHeatResult& all = mResults[e][kOverall];
        if (h == 0) {
            all = heat;
        } else if (!IsOut(heat.finishReason)) {
            if (mLowerIsBetter) {
                // Zero means no time yet and must not win the minimum: 0 followed by 62.5 gives
                // 62.5, and 60.1 after that gives 60.1. hadTime is read before raceTime is
                // overwritten, because the points depend on the earlier value.
                const bool hadTime = all.raceTime != 0.0f;
                all.score = all.score == 0.0f ? heat.score : std::min(all.score, heat.score);
                all.raceTime = all.raceTime == 0.0f ? heat.raceTime : std::min(all.raceTime, heat.raceTime);
                all.points = !hadTime ? heat.points : std::min(all.points, heat.points);
            } else {
                all.score = std::max(all.score, heat.score);
                all.raceTime = std::max(all.raceTime, heat.raceTime);
                all.points = std::max(all.points, heat.points);
            }
        }
        // All bits of kTotalled must be set. Being totalled also wipes the bests of earlier heats,
        // so a good first heat does not carry the entrant through.
        if ((heat.finishReason & kTotalled) == kTotalled) {
            all.score = 0.0f;
            all.points = 0.0f;
            all.raceTime = 0.0f;
            all.place = heat.place;
        }
        all.finishReason = heat.finishReason;
        // Heat 2 is the third and last. An entrant out of heats 2 and 1 but not of heat 0 gets the
        // reason of heat 0; one out of all three keeps that of heat 2.
        if (h == 2) {
            // The reason of the last heat the entrant was not out of.
            for (int i = 2; i >= 0; --i) {
                if (!IsOut(mResults[e][i].finishReason)) {
                    all.finishReason = mResults[e][i].finishReason;
                    break;
                }
            }
        }
    }
    // After heat 0 the places copied from the heat stand; from heat 1 on they are worked out anew
    // from the combined scores.
    if (h != 0) RankOverall();
}

void GEvent::RankOverall() {
    const int n = GetEntrantCount();
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    auto rank = [this](int e) {
        const float s = mResults[e][kOverall].score;
        // NaN is replaced because it would break the consistent ordering that the sort requires.
        // With lower scores first, a score of 0 means none was set and gets kNoScoreRank instead
        // of winning.
        if (std::isnan(s)) return mLowerIsBetter ? kNoScoreRank : 0.0f;
        return mLowerIsBetter && s == 0.0f ? kNoScoreRank : s;
    };
    if (mLowerIsBetter)
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return rank(a) < rank(b); });
    else
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return rank(a) > rank(b); });
    // order holds entrant indices, best first. With higher scores first, 300, 450 and 300 give
    // places 2, 1 and 3: the stable sort leaves equal scores in entry order.
    for (int k = 0; k < n; ++k)
        mResults[order[static_cast<size_t>(k)]][kOverall].place = k + 1;
}

// ---------------------------------------------------------------------------
// The grid.

void GEvent::ClearGridSlots() {
    // -1 means no slot, so nothing is left over from the previous grid before the new one is
    // assigned.
    for (int e = 0; e < GetEntrantCount(); ++e)
        if (GOpponent* o = Entrant(e)) o->SetRacerSlot(-1);
}

void GEvent::AssignGridInEntryOrder() {
    for (int e = 0; e < GetEntrantCount(); ++e)
        if (GOpponent* o = Entrant(e)) o->SetRacerSlot(e);
}

// Online games use the entry order and nothing else. Offline, one of the rules below gives out the
// slots, and PlaceLocalPlayers has to come last because it swaps slots that are already assigned.
void GEvent::AssignGridPositions() {
    if (IsOnlineGameMode()) {
        AssignGridInEntryOrder();
        return;
    }
    ClearGridSlots();
    GRaceParameters* race = GridRace();
    const int type = race != nullptr ? race->GetRaceType() : -1;
    // A race of types 16 to 31 with the multiplayer item at 1 ends up in entry order, since the
    // performance grid accepts only types 0 to 15.
    const bool heatRule = World().GetDataValue(kMultiplayerItem) != 1 && TypeIn(type, 16, 31);
    if (heatRule)
        AssignHeatGrid();
    else if (!AssignPerformanceGrid())
        AssignGridInEntryOrder();
    PlaceLocalPlayers();
}

// The leader comes from the heats tallied so far. With three heats the pairing applies at mHeat 2.
// In a single-heat event no place has been tallied yet, so there is no leader and the grid is
// drawn.
void GEvent::AssignHeatGrid() {
    const int n = GetEntrantCount();
    int human = n, leader = n;
    FindHumanAndLeader(human, leader);
    // On the last heat the human starts on pole beside the leader; a grid
    // without a human entrant or a leader has no such pair and is drawn.
    if (!World().IsBootToRace() && mHeatCount == mHeat + 1 && human < n && leader < n && leader != human) {
        if (GOpponent* o = Entrant(human)) o->SetRacerSlot(0);
        if (GOpponent* o = Entrant(leader)) o->SetRacerSlot(1);
        // The others follow from slot 2 in entry order. An entrant whose opponent is gone still
        // uses up a number, so its slot stays empty.
        int next = 2;
        for (int e = 0; e < n; ++e) {
            if (e == human || e == leader) continue;
            if (GOpponent* o = Entrant(e)) o->SetRacerSlot(next);
            ++next;
        }
        return;
    }
    GRaceParameters* race = GridRace();
    // For types 23 to 31 the draw also moves the human to pole.
    AssignRandomGrid(TypeIn(race != nullptr ? race->GetRaceType() : -1, 23, 31));
}

void GEvent::AssignRandomGrid(bool humanOnPole) {
    // Entrants are never added past the grid's size.
    const int n = std::min(GetEntrantCount(), kMaxEntrants);
    int slots[kMaxEntrants] = {};
    for (int e = 0; e < n; ++e)
        slots[e] = e;
    // Fisher-Yates shuffle over slots[e], the slot of entrant e. It relies on RandomInt staying
    // below its argument, so that j never passes i.
    for (int i = 1; i < n; ++i) {
        const int j = static_cast<int>(RandomInt(static_cast<unsigned>(i + 1)));
        std::swap(slots[i], slots[j]);
    }
    int human = n, leader = n;
    FindHumanAndLeader(human, leader);
    // Without a human entrant the grid is only shuffled.
    if (human < n) {
        // Finds the entrant holding a slot, or -1 when the slot is past the end of the grid.
        auto holder = [&](int slot) {
            for (int e = 0; e < n; ++e)
                if (slots[e] == slot) return e;
            return -1;
        };
        if (humanOnPole && slots[human] != 0) {
            const int pole = holder(0);
            if (pole >= 0) std::swap(slots[human], slots[pole]);
        }
        // Slots pair up as 0 and 1, 2 and 3, and so on: a human in slot 3 has slot 2 beside it.
        // With five entrants, slot 4 has no partner.
        const int s = slots[human];
        const int partner = holder(s % 2 == 0 ? s + 1 : s - 1);
        const GOpponent* beside = partner >= 0 ? Entrant(partner) : nullptr;
        if (beside != nullptr && beside->GetDamageState() == 4) {
            // The human never starts beside a totalled car while another is
            // available.
            for (int e = 0; e < n; ++e) {
                if (e == human || e == partner) continue;
                const GOpponent* o = Entrant(e);
                if (o != nullptr && o->GetDamageState() != 4) {
                    // The first entrant in entry order that is not totalled changes slots with the
                    // partner. The human's own slot, and so a pole given above, stays as it is.
                    std::swap(slots[e], slots[partner]);
                    break;
                }
            }
        }
    }
    for (int e = 0; e < n; ++e)
        if (GOpponent* o = Entrant(e)) o->SetRacerSlot(slots[e]);
}

// Returns false before touching a slot when there is no race, its flag is set, or its type lies
// outside 0 to 15; the caller then falls back to the entry order.
bool GEvent::AssignPerformanceGrid() {
    GRaceParameters* race = GridRace();
    if (race == nullptr || race->IsFlag8CB01ABF() || !TypeIn(race->GetRaceType(), 0, 15)) return false;
    const int n = GetEntrantCount();
    float rating[kMaxEntrants] = {};
    GOpponent* opponents[kMaxEntrants] = {};
    for (int e = 0; e < n; ++e) {
        opponents[e] = Entrant(e);
        const float r = opponents[e] != nullptr ? Services().PerformanceRating(*opponents[e], 0) : 0.0f;
        // NaN becomes 0 to keep the sort's ordering consistent. Missing opponents also rate 0 and
        // so sort with the weakest.
        rating[e] = std::isnan(r) ? 0.0f : r;
    }
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return rating[a] < rating[b]; });

    bool taken[kMaxEntrants] = {};
    int slotOf[kMaxEntrants];
    std::fill(slotOf, slotOf + kMaxEntrants, -1);
    auto isLocalHuman = [&](int e) { return opponents[e] != nullptr && opponents[e]->IsLocalHuman(); };
    // Local players first: the weakest cars start at the front, but a local
    // player never in the first two places of a grid of four or more.
    for (int k = 0; k < n; ++k) {
        const int e = order[static_cast<size_t>(k)];
        if (!isLocalHuman(e)) continue;
        // In a grid of six, a local player with the weakest car wants slot 2 instead of 0. If
        // another local player wants slot 2 as well, the search below moves that one on to 3.
        int wanted = k;
        if (k <= 1 && n >= 4) wanted = std::min(k + 2, n - 1);
        int slot = wanted;
        for (int s = wanted; s < kMaxEntrants; ++s) {
            if (s < n && !taken[s]) {
                slot = s;
                break;
            }
        }
        taken[slot] = true;
        slotOf[e] = slot;
    }
    // The rest fill the free slots from the front, weakest first. With a local player in slot 2 of
    // six, they take 0, 1, 3, 4 and 5.
    for (int k = 0; k < n; ++k) {
        const int e = order[static_cast<size_t>(k)];
        if (isLocalHuman(e)) continue;
        for (int s = 0; s < n; ++s) {
            if (!taken[s]) {
                taken[s] = true;
                slotOf[e] = s;
                break;
            }
        }
    }
    for (int e = 0; e < n; ++e)
        if (opponents[e] != nullptr) opponents[e]->SetRacerSlot(slotOf[e]);
    return true;
}

void GEvent::PlaceLocalPlayers() {
    if (IsOnlineGameMode()) return;
    GRaceParameters* race = GridRace();
    if (race == nullptr) return;
    // The race can name a grid slot for the first local player; -1 means that it names none. The
    // entrant count is checked for zero before n - 1 is used as a limit.
    int a = race->GetIntAttrib05E907A7();
    const int n = GetEntrantCount();
    if (a == -1 || n == 0) return;
    int players[2] = {-1, -1};
    for (int e = 0; e < n; ++e) {
        const GOpponent* o = Entrant(e);
        if (o == nullptr || !o->IsLocalHuman()) continue;
        const int number = o->GetPlayerNumber();
        if (number >= 0 && number < 2) players[number] = e;
    }
    a = std::min(a, n - 1);
    // The second player goes one slot behind the first, or one ahead when the first is last: with
    // four entrants a value of 7 becomes slots 3 and 2. With a single entrant the second slot is
    // -1 and is skipped below.
    const int wanted[2] = {a, a == n - 1 ? a - 1 : a + 1};
    for (int p = 0; p < 2; ++p) {
        GOpponent* player = Entrant(players[p]);
        if (player == nullptr || wanted[p] < 0) continue;
        for (int e = 0; e < n; ++e) {
            GOpponent* o = Entrant(e);
            // The current holder takes the player's old slot, so the move is an exchange and the
            // other slots keep their owners.
            if (o == nullptr || o == player || o->GetRacerSlot() != wanted[p]) continue;
            o->SetRacerSlot(player->GetRacerSlot());
            player->SetRacerSlot(wanted[p]);
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Rewards.

void GEvent::ComputeEventReward(GOpponent* opponent, GEventReward& reward, const GHeatResult& overall,
                                GRaceParameters* race) {
    reward = GEventReward{};
    const int type = race != nullptr ? race->GetRaceType() : -1;
    const bool out = IsOut(overall.finishReason);
    // Places count from 1; no place reads no reward.
    if (overall.place >= 1)
        reward.placeReward = TruncateToInt(Tuning(kPlaceRewards, static_cast<uint32_t>(overall.place - 1)));
    if (PaysPoints(type)) {
        reward.bonus = TruncateToInt(overall.points);
    } else if (!out && opponent != nullptr) {
        // Beating the target pays a share of kTimeBonus: 90 against a target of 100 gives d = 0.9
        // and a tenth of the bonus. Meeting the target exactly pays nothing, and a target of 0 is
        // skipped, which also avoids the division.
        const float target = opponent->GetTargetTime();
        if (target > 0.0f) {
            const float achieved = TypeIn(type, 12, 14) ? overall.score : overall.raceTime;
            const float d = achieved / target;
            if (d < 1.0f) reward.bonus = TruncateToInt((1.0f - d) * Tuning(kTimeBonus));
        }
    }
    const float base = Tuning(kBaseReward);
    reward.baseReward = TruncateToInt(base);
    if (opponent != nullptr && Services().HasDamageMeter()) {
        // Only damage taken since the start counts, as a fraction of kDamageSpan. Up to a third
        // costs nothing, from there to two thirds the base reward shrinks evenly, and beyond that
        // it is gone; a fraction of 0.5 costs about half. A share above 0.95 counts as the whole.
        float f = (opponent->GetDamage() - opponent->GetStartDamage()) / kDamageSpan;
        f = std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
        constexpr float kThird = 1.0f / 3.0f;
        if (f > 0.01f) {
            if (f > 2.0f * kThird) {
                reward.baseReward = 0;
            } else if (f > kThird) {
                float share = (f - kThird) / kThird;
                if (share > 0.95f) share = 1.0f;
                reward.baseReward -= TruncateToInt(base * std::min(share, 1.0f));
            }
        }
    }
    // In races of kind 7 the place reward depends on earning a bonus, so the bonus must be final
    // by now.
    if (RaceTypeToRaceKind(type) == 7 && reward.bonus == 0) reward.placeReward = 0;
    // Comes last, so an entrant who is out gets nothing whatever was worked out above.
    if (out) reward = GEventReward{};
}

// Reads the overall results, so the last heat has to be tallied first. A reward is stored for each
// entrant, while hub points go only to local players.
void GEvent::BestowRewards() {
    if (World().IsBootToRace()) return;
    GRaceDatabase* db = GRaceDatabase::Get();
    GRaceParameters* race = db != nullptr ? db->FindRaceOrAlias(GetKey()) : nullptr;
    GHub* hub = CareerSectionPartsService::Get().CurrentHub();
    bool localWon = false;
    for (int e = 0; e < GetEntrantCount(); ++e) {
        // Practice mode leaves the method altogether, which skips the rival's car too.
        if (hub != nullptr && hub->IsPracticeMode()) return;
        GOpponent* o = Entrant(e);
        const GHeatResult& overall = mResults[e][kOverall];
        GEventReward& reward = mRewards[e];
        ComputeEventReward(o, reward, overall, race);
        if (o == nullptr || !o->IsLocalHuman()) continue;
        // Added in 64 bits so that the three parts cannot overflow the sum.
        const int64_t points = int64_t(reward.placeReward) + reward.baseReward + reward.bonus;
        if (hub != nullptr && race != nullptr)
            hub->AwardEventPoints(o->GetPlayerNumber(), race->GetCollectionKey(),
                                  static_cast<uint32_t>(points), overall.place);
        if (overall.place == 1) localWon = true;
    }
    // Stands after the loop so that the car is awarded at most once per event.
    if (localWon && race != nullptr && race->IsFlag22B910A8()) AwardRivalCar(race);
}

// Gives a car for each artificial entrant whose character is a rival: the first on its list that
// fits the race's column and is known to the career. With no match that rival gives none.
void GEvent::AwardRivalCar(GRaceParameters* race) {
    // The race's class column; the class value given with the car is 2 for
    // races of no listed mode.
    int column = 0, classValue = 2;
    switch (race != nullptr ? GetRaceMode(race) : 0) {
    case 1:
        column = classValue = 0;
        break;
    case 2:
        column = classValue = 3;
        break;
    case 3:
        column = classValue = 2;
        break;
    case 4:
        column = classValue = 1;
        break;
    default:
        break;
    }
    EventServices& services = Services();
    GameplayWorld& world = GameplayWorldService::Get();
    for (int e = 0; e < GetEntrantCount(); ++e) {
        const GOpponent* o = Entrant(e);
        if (o == nullptr || !o->IsArtificial()) continue;
        const GCharacter* character = FindCharacterByKey(services.CharacterKey(*o));
        if (character == nullptr ||
            GameplayAttrib::Read<int32_t>(character, GCharacterKeys::kOpponentType) != kOpponentRival)
            continue;
        const uint32_t cars = GameplayAttrib::ListLength(character, GCharacterKeys::kCarList);
        for (uint32_t i = 0; i < cars; ++i) {
            const uint32_t preset = GameplayAttrib::Read<uint32_t>(character, GCharacterKeys::kCarList, i);
            if (world.PresetRideDiscipline(preset) == column && services.IsCareerCarKnown(preset)) {
                services.GiveCareerCar(preset, classValue);
                // Ends only the search through this rival's cars; the outer loop goes on to the
                // next entrant.
                break;
            }
        }
    }
}

// Like the other methods of this class, it looks the manager up on each call and copes with there
// being none, here by returning null.
GOpponent* OpponentManagerEventServices::FindOpponent(uint32_t key) {
    GOpponentManager* manager = GOpponentManager::Get();
    return manager != nullptr ? manager->FindOpponent(key) : nullptr;
}

// The caller gets a copy of the list, emptied first, so without a manager it is empty. The
// pointers hold only as long as the manager keeps the opponents.
void OpponentManagerEventServices::GetOpponents(std::vector<GOpponent*>& out) {
    out.clear();
    GOpponentManager* manager = GOpponentManager::Get();
    if (manager == nullptr) return;
    for (GOpponentManager::Iterator it = manager->Begin(); it.Get() != nullptr; it.Next())
        out.push_back(it.Get());
}

void OpponentManagerEventServices::DestroyMarkedOpponents() {
    if (GOpponentManager* manager = GOpponentManager::Get()) manager->DestroyMarkedOpponents();
}

void OpponentManagerEventServices::ClearOpponentPickers() {
    GOpponentManager* manager = GOpponentManager::Get();
    if (manager == nullptr) return;
    // The online picker loses only its character list, while the offline picker is cleared through
    // its own method.
    manager->OnlinePicker().characters.clear();
    manager->OfflinePicker().Clear();
}

float OpponentManagerEventServices::PerformanceRating(GOpponent& opponent, int kind) {
    return opponent.GetPerformanceRating(kind);
}

void OpponentManagerEventServices::Repair(GOpponent& opponent) {
    opponent.Repair();
}

// 0 means that the opponent offers no artificial-opponent interface and so has no character key.
uint32_t OpponentManagerEventServices::CharacterKey(const GOpponent& opponent) {
    const GIArtificalOpponent* ai = QueryOpponent<GIArtificalOpponent>(&opponent);
    return ai != nullptr ? ai->GetCharacterKey() : 0;
}

// Without a game the answer is false, and ComputeEventReward then leaves the base reward uncut by
// damage.
bool OpponentManagerEventServices::HasDamageMeter() {
    const GKelmorathGame* game = GKelmorathGame::Get();
    return game != nullptr && game->HasDamageMeter();
}

// Without a game no car counts as known, so AwardRivalCar gives nothing.
bool OpponentManagerEventServices::IsCareerCarKnown(uint32_t presetKey) {
    const GKelmorathGame* game = GKelmorathGame::Get();
    return game != nullptr && game->IsCareerCarKnown(presetKey);
}

void OpponentManagerEventServices::GiveCareerCar(uint32_t presetKey, int classValue) {
    if (GKelmorathGame* game = GKelmorathGame::Get()) game->GiveCareerCar(presetKey, classValue);
}
