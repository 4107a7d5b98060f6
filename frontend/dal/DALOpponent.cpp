/*
 * Answers the frontend's reads about one opponent of the current event and builds the racer list
 * for the pre-race matchup. A read turns its selector into an opponent, asks the event for that
 * opponent's heat result or reward record, and picks a field by id; nothing is cached between
 * calls. The matchup is a command: Execute fills and sorts the entries, and the accessors then
 * answer from them, so it has to run first. The entries point into the race status's own racer
 * slots, and liveness and side are looked up again at each question.
 */
#include "frontend/dal/DALOpponent.h"

#include "core/Format.h"
#include "core/Hash.h"
#include "frontend/dal/DALCommon.h"
#include "frontend/dal/DALGameHubs.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALServices.h"
#include "game/main/StartupOptions.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GCharacter.h"
#include "gameplay/GEvent.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GOpponentManager.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/performance/PerformanceMetrics.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {

// The factory allocates without throwing, so a failed allocation hands back null instead of an
// exception.
const DALSubLayerRegistration gRegistration(
    DALOpponent::kSubLayerIndex, []() -> DALInterface* { return new (std::nothrow) DALOpponent; },
    DALSubLayerRegistration::kDefault);

// The selector is a signed int but the key is unsigned, so a key with its top bit set arrives as a
// negative number and is cast back unchanged.
GOpponent* Opponent(int key) {
    GOpponentManager* manager = GOpponentManager::Get();
    return manager != nullptr ? manager->FindOpponent(uint32_t(key)) : nullptr;
}

// The event's result of a heat (3: the event as a whole); null without an
// event, in a game booted straight into a race, or without a result.
const GHeatResult* HeatResult(GOpponent* opponent, int heat) {
    GEvent* event = GEvent::Get();
    // An unset selector of -1 fails the range test here, so it gives no result rather than
    // reaching the event.
    if (event == nullptr || TheBootToRace.active || heat < 0 || heat > GEvent::kOverall) return nullptr;
    return event->GetRacerHeatResult(opponent, heat);
}

const GEventReward* Standing(GOpponent* opponent) {
    GEvent* event = GEvent::Get();
    return event != nullptr ? event->GetReward(opponent) : nullptr;
}

// The values are compared whole, not as masks: 0xA counts alone or with exactly one of 0x20, 0x40,
// 0x200 or 0x400, while 0x6A does not.
bool NoFinishReason(uint32_t reason) {
    return reason == 0xA || reason == 0x2A || reason == 0x4A || reason == 0x20A || reason == 0x40A;
}

// The prize of a place: the purse's share in whole numbers.
bool PrizeOf(int place, int& out) {
    // Cleared first, so the failing returns below leave a prize of 0.
    out = 0;
    GEvent* event = GEvent::Get();
    GRaceDatabase* db = GRaceDatabase::Get();
    GRaceParameters* race =
        event != nullptr && db != nullptr ? db->FindRaceOrAlias(event->GetKey()) : nullptr;
    if (race == nullptr) return false;
    // The purse loses its fraction before it is shared out, and is held in 64 bits so that
    // multiplying by up to 60 cannot overflow.
    const int64_t purse = DALTruncate(race->GetFloatAttribD8BAA07B());
    const GHub* hub = DALGameHubs::CurrentHub();
    if (hub == nullptr) return false;
    static constexpr int kShares[2][3] = {{60, 30, 10}, {50, 30, 20}};
    const int32_t scheme = GameplayAttrib::Read<int32_t>(hub, DALOpponent::kPrizeScheme);
    if (scheme != 1 && scheme != 2) return false;
    // With a purse of 10000, first place gets 6000 under scheme 1 and 5000 under scheme 2. A place
    // outside 1 to 3 keeps 0 but still counts as answered.
    if (place >= 1 && place <= 3) out = int(purse * kShares[scheme - 1][place - 1] / 100);
    return true;
}

IPlayer* LastLocalPlayer() {
    const unsigned n = IPlayer::Count(PLAYER_LOCAL);
    // The count is unsigned, so without the test n - 1 would wrap to a huge index.
    return n > 0 ? IPlayer::Get(PLAYER_LOCAL, n - 1) : nullptr;
}

// Resolves the racer's stored handle anew at each call instead of keeping a simable pointer.
ISimable* Live(const GRacerInfo* racer) {
    return racer != nullptr && racer->simable != nullptr ? ISimable::FindInstance(racer->simable) : nullptr;
}

HSIMABLE HandleOf(IPlayer* player) {
    ISimable* simable = player != nullptr ? player->GetSimable() : nullptr;
    return simable != nullptr ? simable->GetInstanceHandle() : nullptr;
}

// The racer of the first (or last) local player.
const GRacerInfo* LocalRacer(GRaceStatus& race, bool last) {
    const HSIMABLE handle = HandleOf(last ? LastLocalPlayer() : IPlayer::GetFirst(PLAYER_LOCAL));
    return handle != nullptr ? race.GetRacerInfo(handle) : nullptr;
}

// The short name of the car a vehicle's attribute record names.
uint32_t CarShortName(IVehicle& vehicle) {
    const char* name = vehicle.GetVehicleName();
    char text[128];
    DALFormat(text, sizeof(text), "CARNAME_{0:s}_SHORT", name != nullptr ? name : "");
    // The hash of the built name is the label key. It is used only when the texts contain it;
    // otherwise the car gets kNoLabel.
    const uint32_t key = StringHash(text);
    return DALTextsService::Get().HasText(key) ? key : DALRacerCommands::PreRaceMatchupInfo::kNoLabel;
}

} // namespace

int OpponentKind(const GOpponent* opponent) {
    if (opponent == nullptr) return 0;
    // The first match wins, so the order of these tests decides the kind of an opponent that would
    // pass more than one.
    if (opponent->Offers(GOpponent::kLocal | GOpponent::kHuman)) return 1;
    if (opponent->Offers(GOpponent::kLocal | GOpponent::kArtificial)) return 2;
    if (opponent->Offers(GOpponent::kRemote | GOpponent::kHuman)) return 3;
    if (opponent->Offers(GOpponent::kRemote | GOpponent::kArtificial)) return 4;
    return 0;
}

int RacerDriverSide(const GRacerInfo& racer) {
    const GIArtificalOpponent* ai = QueryOpponent<GIArtificalOpponent>(racer.opponent);
    const GCharacter* character = ai != nullptr ? ai->GetCharacter() : nullptr;
    // Without an artificial-opponent interface or a character the side is 0, which GetSide does
    // not treat as a rival.
    if (character == nullptr) return 0;
    return GameplayAttrib::Read<int32_t>(character, DALRacerCommands::PreRaceMatchupInfo::kSideAttribute);
}

// --- the sub-layer -----------------------------------------------------------

bool DALOpponent::IsAvailable(DALDataId, int a, int, int) {
    // The getters below test this first and then look the opponent up again without a null check
    // of their own.
    return Opponent(a) != nullptr;
}

bool DALOpponent::GetFloat(DALDataId id, float* out, int a, int b, int c) {
    if (out == nullptr || !IsAvailable(id, a, b, c) || id != 18000) return false;
    const GHeatResult* result = HeatResult(Opponent(a), b);
    if (result == nullptr) return false;
    *out = result->score;
    return true;
}

// Ids 18001 to 18005 leave *out untouched when they fail; 18006 to 18008 write 0 or their value
// even when they return false.
bool DALOpponent::GetInt(DALDataId id, int* out, int a, int b, int c) {
    if (out == nullptr || !IsAvailable(id, a, b, c)) return false;
    GOpponent* opponent = Opponent(a);
    switch (id) {
    // Asks the event directly for the overall result (heat 3) instead of using HeatResult, so the
    // place is not withheld in a game booted straight into a race.
    case 18001: {
        const GHeatResult* result =
            GEvent::Get() != nullptr ? GEvent::Get()->GetRacerHeatResult(opponent, 3) : nullptr;
        if (result == nullptr) return false;
        *out = result->place;
        return true;
    }
    case 18002:
    case 18003:
    case 18004:
    case 18005: {
        const GEventReward* standing = Standing(opponent);
        if (standing == nullptr) return false;
        // The order matters: ids 18003, 18004 and 18005 index this array as 0, 1 and 2, and 18002
        // is the sum of the three.
        const int32_t counters[3] = {standing->placeReward, standing->baseReward, standing->bonus};
        if (id != 18002) {
            *out = counters[id - 18003];
            return true;
        }
        // The sum is kept in range.
        const int64_t sum = int64_t(counters[0]) + counters[1] + counters[2];
        *out = int(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
        return true;
    }
    case 18006: {
        const GHeatResult* result = HeatResult(opponent, b);
        if (result == nullptr) {
            *out = 0;
            return false;
        }
        *out = int(result->finishReason);
        return true;
    }
    case 18007: {
        int place = 0;
        // Without an overall result the place becomes 0, which earns a prize of 0; whether the id
        // is answered then depends on PrizeOf alone.
        if (!GetInt(18001, &place, a, -1, -1)) place = 0;
        int prize = 0;
        const bool answered = PrizeOf(place, prize);
        *out = prize;
        return answered;
    }
    case 18008: {
        GOpponentManager* manager = GOpponentManager::Get();
        if (manager == nullptr || !manager->AreAIOpponentsEnabled()) {
            *out = 0;
            return true;
        }
        const bool ai = QueryOpponent<GILocalArtificalOpponent>(opponent) != nullptr;
        *out = ai ? 1 : 0;
        return ai;
    }
    default:
        return false;
    }
}

bool DALOpponent::GetString(DALDataId id, char* buffer, int size, int a, int b, int c) {
    if (buffer == nullptr || size <= 0 || !IsAvailable(id, a, b, c)) return false;
    GOpponent* opponent = Opponent(a);
    switch (id) {
    case 18009:
        return DALCopyString(buffer, size, opponent->GetName());
    case 18010: {
        const GHeatResult* result = HeatResult(opponent, b);
        // A text is written just for the no-finish reasons. Other reasons, or no result, put
        // "ERROR" in the buffer and return false.
        if (result != nullptr && NoFinishReason(result->finishReason))
            return DALCopyText(buffer, size, kNoFinishText);
        DALCopyString(buffer, size, "ERROR");
        return false;
    }
    default:
        return false;
    }
}

// --- the pre-race matchup ----------------------------------------------------

namespace DALRacerCommands {

bool PreRaceMatchupInfo::Execute() {
    // Clears what an earlier run left, so a failing run shows no old racers. mLayout keeps its
    // former value on that path.
    for (Entry& e : mEntries)
        e = Entry();
    mCount = 0;
    GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr || race->GetRaceParameters() == nullptr) return false;
    switch (race->GetRaceKind()) {
    case 1:
    case 2:
        mLayout = 3;
        break;
    case 6:
    case 7:
        mLayout = 2;
        break;
    case 8:
    case 9:
    case 10:
        mLayout = 1;
        break;
    default:
        mLayout = 0;
        break;
    }
    // Racers beyond the eighth slot are left out of the matchup.
    mCount = std::min(race->GetRacerCount(), kEntries);
    float playerRating = 0.0f;
    for (int i = 0; i < mCount; ++i) {
        Entry& e = mEntries[i];
        e.racer = &race->Slot(i);
        ISimable* simable = Live(e.racer);
        IVehicle* vehicle = nullptr;
        // The pointer stays null without a simable, and the entry then keeps its defaults: no
        // label, rating 0, not valid.
        if (simable != nullptr) static_cast<const UCOM::IUnknown*>(simable)->QueryInterface(&vehicle);
        if (vehicle != nullptr && vehicle->GetVehicleAttributes().IsValid()) {
            e.carName = CarShortName(*vehicle);
            Physics::Info::CorrectedPerformance performance;
            // A failed performance read leaves the rating at 0, yet the entry still becomes valid
            // because its car is known.
            if (vehicle->GetPerformance(performance)) e.rating = performance.values[Physics::HORSEPOWER];
            e.valid = 1;
        }
        // With several players the one in the highest slot sets this value; with none it stays 0.
        if (simable != nullptr && simable->IsPlayer()) playerRating = e.rating;
    }
    const GHub* hub = DALGameHubs::CurrentHub();
    // In a challenge hub the entries share the player's rating, so the strict comparisons in the
    // sorts below leave them in slot order.
    if (hub != nullptr && hub->IsChallengeHub() && mCount > 0)
        for (int i = 0; i < mCount; ++i)
            mEntries[i].rating = playerRating;

    auto group = [](const Entry& e) { return e.racer != nullptr ? e.racer->group : 0; };
    switch (mMode) {
    // Ratings 150, 300, 300 in slots A, B, C become B, A, C after the first pass and B, C, A after
    // the second.
    case 0:
        // A later entry moves up only on a strictly larger rating: equal
        // ratings keep their slot order.
        for (int pass = 0; pass < mCount; ++pass)
            for (int j = mCount - 1; j > 0; --j)
                if (mEntries[j].rating > mEntries[j - 1].rating) std::swap(mEntries[j], mEntries[j - 1]);
        break;
    // Puts the entry whose opponent has racer slot i at position i by swapping. Slots 2, 0, 1
    // become 0, 2, 1 and then 0, 1, 2; a position without a match keeps what it holds.
    case 1:
        for (int i = 0; i < mCount; ++i) {
            int found = -1;
            for (int j = 0; j < mCount; ++j) {
                const GRacerInfo* r = mEntries[j].racer;
                if (r != nullptr && r->opponent != nullptr && r->opponent->GetRacerSlot() == i) found = j;
            }
            if (found >= 0) std::swap(mEntries[i], mEntries[found]);
        }
        break;
    // Two steps: group 0 goes to the front in slot order, then the others are sorted by falling
    // rating. Groups 1, 0, 2, 0 in A, B, C, D become B, D, A, C before that sort.
    case 2: {
        int front = 0;
        for (int j = 0; j < mCount; ++j)
            if (group(mEntries[j]) == 0) {
                // Moved up in slot order: the ones passed over shift back.
                const Entry moved = mEntries[j];
                for (int k = j; k > front; --k)
                    mEntries[k] = mEntries[k - 1];
                mEntries[front++] = moved;
            }
        // Both neighbours must be outside group 0 to be swapped, which keeps the front block
        // untouched.
        for (int pass = 0; pass < mCount; ++pass)
            for (int j = mCount - 1; j > 0; --j)
                if (group(mEntries[j]) != 0 && group(mEntries[j - 1]) != 0 &&
                    mEntries[j].rating > mEntries[j - 1].rating)
                    std::swap(mEntries[j], mEntries[j - 1]);
        break;
    }
    default:
        break;
    }
    return true;
}

const char* PreRaceMatchupInfo::GetName(int i) const {
    return i >= 0 && i < kEntries && mEntries[i].racer != nullptr ? mEntries[i].racer->GetName() : nullptr;
}

const char* PreRaceMatchupInfo::GetCarName(int i) const {
    if (i < 0 || i >= kEntries || mEntries[i].racer == nullptr) return nullptr;
    return DALTextsService::Get().GetText(mEntries[i].carName);
}

float PreRaceMatchupInfo::GetRating(int i) const {
    return i >= 0 && i < kEntries ? mEntries[i].rating : 0.0f;
}

bool PreRaceMatchupInfo::IsValid(int i) const {
    return i >= 0 && i < kEntries && mEntries[i].valid != 0;
}

bool PreRaceMatchupInfo::IsPlayer(int i) const {
    if (i < 0 || i >= kEntries) return false;
    // Looked up at call time, so the answer can differ from what Execute saw if the simable has
    // gone since.
    ISimable* simable = Live(mEntries[i].racer);
    return simable != nullptr && simable->IsPlayer();
}

int PreRaceMatchupInfo::GetSide(int i) const {
    if (i < 0 || i >= kEntries || mEntries[i].racer == nullptr) return 0;
    GRaceStatus* race = GRaceStatus::Get();
    const GRacerInfo* racer = mEntries[i].racer;
    // Tested before the last local player: with a single local player both lookups name the same
    // racer, and it must come out as 1.
    if (race != nullptr && LocalRacer(*race, false) == racer) return 1;
    if (race != nullptr && LocalRacer(*race, true) == racer) return 2;
    const int side = RacerDriverSide(*racer);
    // Driver sides 2 and 3 both become side 3; other values become 0.
    return side == 2 || side == 3 ? 3 : 0;
}

} // namespace DALRacerCommands
