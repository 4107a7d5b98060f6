/*
 * Answers numbered queries about the racers of the running race as a float, an integer or a
 * string. Each getter first passes IsAvailable, then turns selector a into a racer with
 * ResolveRacerRow and switches on the id. In GetFloat and GetInt a first switch holds the ids that
 * can do without a racer, and a second one, behind a null check, holds the rest. The class keeps
 * no state of its own: values come from GRaceStatus, from other sub-layers through DALManager, or
 * from DALRaceTimingService. That service takes the slot the resolver yields, not the row.
 */
#include "frontend/dal/DALRacer.h"

#include "ai/IRacer.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALServices.h"
#include "game/main/StartupOptions.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "gameplay/GEvent.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// The factory uses the non-throwing new, so a failed allocation gives a null layer instead of an
// exception.
const DALSubLayerRegistration gRegistration(
    DALRacer::kSubLayerIndex, []() -> DALInterface* { return new (std::nothrow) DALRacer; },
    DALSubLayerRegistration::kDefault);

// Rounded factors that are chained rather than combined: 50 m/s times 2.23699 is 111.85 mph, and
// that times 1.60931 is about 180.0 km/h. Changing one of them shifts the values that pass through
// the others.
constexpr float kMphPerMs = 2.23699f;
constexpr float kKmhPerMph = 1.60931f;
constexpr float kMsPerKmh = 0.27778f;
constexpr float kMsPerMph = 0.44703f;
constexpr float kFeetPerMetre = 3.2808f;

// The race code the racer ids compare with: the event's id 3013, 0 when the
// event layer does not answer.
int RaceCode() {
    int code = 0;
    if (!DALManager::Get().GetInt(3013, &code, -1, -1, -1)) code = 0;
    return code;
}

// Imperial is the fallback: a failed option query counts the same as a value other than 1.
bool Metric() {
    int units = 0;
    return DALManager::Get().GetInt(5052, &units, -1, -1, -1) && units == 1;
}

float DisplaySpeed(float ms, bool metric) {
    const float mph = ms * kMphPerMs;
    return metric ? mph * kKmhPerMph : mph;
}

float DisplayDistance(float metres, bool metric) {
    return metric ? metres : metres * kFeetPerMetre;
}

int32_t TruncateFloat(float x) {
    return TruncateToInt(x);
}

int RaceType(GRaceStatus* race) {
    return race->GetRaceType();
}

// Decides whether results.points is treated as a sum of speeds that needs unit conversion, and
// whether the trap ids answer.
bool IsSpeedTrap(GRaceStatus* race) {
    const int t = RaceType(race);
    return t >= 3 && t <= 5;
}

bool IsSectorRace(GRaceStatus* race) {
    const int t = RaceType(race);
    return t >= 9 && t <= 11;
}

// SimableOf and HandleOf both pass null through, so a missing player or one without a simable ends
// as a null handle that the resolver can test once.
ISimable* SimableOf(IPlayer* player) {
    return player != nullptr ? player->GetSimable() : nullptr;
}

HSIMABLE HandleOf(ISimable* simable) {
    return simable != nullptr ? simable->GetInstanceHandle() : nullptr;
}

// The count is tested first because n is unsigned and n - 1 would wrap at 0. With one local player
// this is index 0, so rows 0 and 1 can name the same racer.
IPlayer* LastLocalPlayer() {
    const unsigned n = IPlayer::Count(PLAYER_LOCAL);
    return n > 0 ? IPlayer::Get(PLAYER_LOCAL, n - 1) : nullptr;
}

// Compares addresses, not contents, so the pointer must come from this race's own slots; a copy of
// a racer gives -1.
int SlotOf(GRaceStatus* race, const GRacerInfo* racer) {
    for (int i = 0; i < race->GetRacerCount(); ++i)
        if (&race->Slot(i) == racer) return i;
    return -1;
}

// A failed query gives -1 so that callers can tell it from a real count of 0.
int LapCount() {
    int laps = 0;
    return DALManager::Get().GetInt(3006, &laps, -1, -1, -1) ? laps : -1;
}

float LapTime(int slot, int lap) {
    return DALRaceTimingService::Get().GetLapTime(slot, lap);
}

// The cumulative time of a slot through lap k; 0 when a lap has no time.
float CumulativeTime(int slot, int lap) {
    if (lap < 0) return 0.0f;
    float sum = 0.0f;
    for (int k = 0; k <= lap; ++k) {
        const float t = LapTime(slot, k);
        // One lap without a time voids the whole sum, because a partial sum would look like a fast
        // run. With laps of 60, 62 and 0, the time through lap 1 is 122 and through lap 2 it is 0.
        if (t == 0.0f) return 0.0f;
        sum += t;
    }
    return sum;
}

// The racer's id-1023 value (points in display units, speed-trap races).
bool TrapPoints(GRaceStatus* race, const GRacerInfo* r, bool metric, float& out) {
    // Points are kept in km/h, so metric returns them as they are, while imperial goes through
    // m/s: 200 becomes 55.56 and then about 124.3. On false, out is left untouched, so callers
    // that ignore the result must set it beforehand.
    if (r == nullptr || !IsSpeedTrap(race) || r->results.points == 0.0f) return false;
    out = metric ? r->results.points : r->results.points * kMsPerKmh * kMphPerMs;
    return true;
}

float HighestTrapSpeed(const GRacerInfo& r) {
    float best = 0.0f;
    for (float s : r.trapSpeeds)
        best = std::max(best, s);
    return best;
}

// The first slot seeds the minimum, which keeps the starting 0 from winning; with no racers the
// result is 0. The racer asked about is among the slots, so the gap of id 1018 is 0 for the
// quickest and positive for slower ones.
float MinRaceTime(GRaceStatus* race) {
    float best = 0.0f;
    for (int i = 0; i < race->GetRacerCount(); ++i) {
        const float t = race->Slot(i).GetRaceTime();
        if (i == 0 || t < best) best = t;
    }
    return best;
}

// The stored count is clamped so that loops over sectorOwners end at kMaxSectors whatever the race
// status holds.
int SectorCount(GRaceStatus* race) {
    return std::clamp(int(race->sectorCount), 0, int(GRaceStatus::kMaxSectors));
}

// A negative slot is counted as slot 0.
int SectorsOwned(GRaceStatus* race, int slot) {
    const int s = slot < 0 ? 0 : slot;
    int owned = 0;
    for (int i = 0; i < SectorCount(race); ++i)
        if (race->sectorOwners[i] == s) ++owned;
    return owned;
}

// Counts the sectors in which no other racer has a strictly higher value. Ties count for both
// sides: with 120, 120 and 90 in a sector, the first two racers each win it. The negated test
// skips values under 0.1 and also NaN.
int SectorWins(GRaceStatus* race, const GRacerInfo& r) {
    int wins = 0;
    for (int s = 0; s < 16; ++s) {
        const float v = r.results.sectorValues[s];
        if (!(v >= 0.1f)) continue;
        bool beaten = false;
        for (int i = 0; i < race->GetRacerCount(); ++i) {
            const GRacerInfo& other = race->Slot(i);
            if (&other != &r && other.results.sectorValues[s] > v) beaten = true;
        }
        if (!beaten) ++wins;
    }
    return wins;
}

} // namespace

// Turns a row into a racer by one of three ways: fixed rows in drag races, local players for rows
// 0 and 1, or a search by place. The slot is set to -1 at once, so each early or empty return
// leaves it defined.
GRacerInfo* ResolveRacerRow(GRaceStatus* race, int row, int* slot) {
    if (slot != nullptr) *slot = -1;
    if (race == nullptr) return nullptr;
    const int type = RaceType(race);
    GRaceParameters* parameters = race->GetRaceParameters();
    GRacerInfo* racer = nullptr;
    // Inside this branch only rows 0 and 1 are handled, so the place rows 2 to 9 find nobody in
    // such a race.
    if (type >= 16 && type <= 22 && parameters != nullptr && parameters->GetIntAttrib5C76C761() == 0) {
        if (row == 0) {
            const int index = race->FindRacerIndex(HandleOf(SimableOf(IPlayer::GetFirst(PLAYER_LOCAL))));
            racer = index >= 0 ? race->GetRacerInfoByIndex(index) : nullptr;
        } else if (row == 1) {
            GRacerInfo* second = race->GetRacerInfoByIndex(1);
            // The stored handle is looked up again, so a slot whose simable no longer exists is
            // not reported as a racer.
            racer = second != nullptr && second->simable != nullptr &&
                            ISimable::FindInstance(second->simable) != nullptr
                        ? second
                        : nullptr;
        }
    } else if (row == 0 || row == 1) {
        IPlayer* player = row == 0 ? IPlayer::GetFirst(PLAYER_LOCAL) : LastLocalPlayer();
        const HSIMABLE handle = HandleOf(SimableOf(player));
        racer = handle != nullptr ? race->GetRacerInfo(handle) : nullptr;
    } else if (row >= 2 && row <= 9) {
        // The loop stops at the first match; row 4, for example, looks for place 3.
        for (int i = 0; i < race->GetRacerCount() && racer == nullptr; ++i)
            if (race->Slot(i).place == row - 1) racer = &race->Slot(i);
    }
    if (racer != nullptr && slot != nullptr) *slot = SlotOf(race, racer);
    return racer;
}

// The id plays no part here. Race code 3 lets a call through even when the row names nobody, which
// is why the getters must still test the racer for null after this check.
bool DALRacer::IsAvailable(DALDataId, int a, int, int) {
    GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr) return false;
    if (ResolveRacerRow(race, a) != nullptr) return true;
    return RaceCode() == 3;
}

bool DALRacer::GetFloat(DALDataId id, float* out, int a, int b, int c) {
    if (out == nullptr || !IsAvailable(id, a, b, c)) return false;
    GRaceStatus* race = GRaceStatus::Get();
    int slot = -1;
    GRacerInfo* r = ResolveRacerRow(race, a, &slot);
    const bool metric = Metric();
    // These ids are settled before the null check on r, so with race code 3 they can be reached
    // without a racer. An id that reads r here has to test it itself.
    switch (id) {
    // Adds up the times of all racers, so the row only matters for availability.
    case 1009: {
        float sum = 0.0f;
        for (int i = 0; i < race->GetRacerCount(); ++i)
            sum += race->Slot(i).GetRaceTime();
        *out = sum;
        return true;
    }
    case 1010:
        *out = race->GetMasterTimerTime();
        return true;
    // These succeed with 0 even without a racer, unlike ids 1034 and 1053 below, which need one.
    case 1029:
    case 1030:
    case 1031:
    case 1032:
    case 1035:
    case 1036:
    case 1037:
    case 1040:
    case 1041:
    case 1042:
        *out = 0.0f;
        return true;
    case 1097:
        if (TheBootToRace.active || GEvent::Get() == nullptr) return false;
        *out = GEvent::Get()->GetFirstPlaceScore();
        return true;
    // What this id returns depends on the race code: codes 26 to 28 give the time of id 1007, 32
    // to 40 the points cut to a whole number, and 1, 2 and 9 the top speed. Other codes are
    // refused.
    case 1022: {
        const int code = RaceCode();
        if (code >= 26 && code <= 28) return r != nullptr && GetFloat(1007, out, a, b, c);
        if (code >= 32 && code <= 40) {
            if (r == nullptr) {
                *out = 0.0f;
                return false;
            }
            *out = float(TruncateFloat(r->results.points));
            return true;
        }
        // Going to display units and back with rounded factors leaves a tiny difference from the
        // raw value of id 1020: 50 m/s becomes 111.85 mph and returns as about 50.0001.
        if ((code == 1 || code == 2 || code == 9) && r != nullptr) {
            // The displayed top speed turned back into metres per second.
            const float shown = DisplaySpeed(r->results.topSpeed, metric);
            *out = metric ? shown * kMsPerKmh : shown * kMsPerMph;
            return true;
        }
        return false;
    }
    default:
        break;
    }
    // Below this point r is not null, so the remaining ids read it without a further test.
    if (r == nullptr) return false;
    switch (id) {
    case 1000:
        *out = DisplaySpeed(r->results.topSpeed, metric);
        return true;
    case 1001:
    case 1044: {
        // A race time of 0 gives an average of 0 instead of a division by zero. With 1800 m in 60
        // s, id 1044 returns 30 m/s and id 1001 about 108 km/h or 67.1 mph.
        const float t = r->GetRaceTime();
        const float average = t != 0.0f ? r->distanceDriven / t : 0.0f;
        *out = id == 1001 ? DisplaySpeed(average, metric) : average;
        return true;
    }
    // A finished racer reads exactly 100, whatever completion was last stored.
    case 1002:
        *out = r->TestFinishReason(kFinished) ? 100.0f : r->completion;
        return true;
    case 1003: {
        const GRacerInfo* other = ResolveRacerRow(race, b);
        float length = 0.0f;
        if (other == nullptr || !DALManager::Get().GetFloat(3000, &length, -1, -1, -1)) return false;
        *out = (r->completion - other->completion) * length;
        return true;
    }
    // Compares when both racers passed the last whole percent that both have reached. At 45.7 and
    // 43.2 percent, entry 43 is used; times of 80.0 and 82.5 there give -2.5, so a negative result
    // means row a was earlier. Below 1 percent there is no entry to compare, and the call fails
    // with 0 written.
    case 1004: {
        const GRacerInfo* other = ResolveRacerRow(race, b);
        if (other == nullptr) return false;
        const float ca = std::floor(r->completion), cb = std::floor(other->completion);
        if (!(ca >= 1.0f) || !(cb >= 1.0f)) {
            *out = 0.0f;
            return false;
        }
        // A finished racer reads 100: the table's last entry is 99.
        const int at = std::clamp(int(std::min(ca, cb)), 0, GRacerInfo::kCompletionSlots - 1);
        *out = r->completionTimes[at] - other->completionTimes[at];
        return true;
    }
    case 1005: {
        const GRacerInfo* other = ResolveRacerRow(race, b);
        if (other == nullptr) return false;
        *out = r->results.points - other->results.points;
        return true;
    }
    case 1006:
        *out = IsSpeedTrap(race) && !metric ? r->results.points * kMsPerKmh * kMphPerMs : r->results.points;
        return true;
    // Counts down when the race has a time limit and up when it has none; id 1011 gives the
    // countdown alone and fails without a limit.
    case 1007:
        *out = race->GetTimeLimit() > 0.0f ? race->GetTimeRemaining() : r->GetRaceTime();
        return true;
    case 1008:
        *out = r->GetRaceTime();
        return true;
    case 1011:
        if (!(race->GetTimeLimit() > 0.0f)) {
            *out = 0.0f;
            return false;
        }
        *out = race->GetTimeRemaining();
        return true;
    // A time of 0 means the lap is unset, so it is written but reported as false.
    case 1012: {
        const float t = LapTime(slot, b);
        *out = t;
        return t != 0.0f;
    }
    // Measures split b against the leader, or against second place when the racer is the leader.
    // Positive means this racer was quicker: 30.0 for the reference and 31.5 for the racer give
    // -1.5. Both splits must be set, and places 1 and 2 must both be filled.
    case 1013: {
        if (b < 0 || b > 3) return false;
        const GRacerInfo* first = ResolveRacerRow(race, 2);
        const GRacerInfo* second = ResolveRacerRow(race, 3);
        if (first == nullptr || second == nullptr) return false;
        const GRacerInfo* reference = first == r ? second : first;
        const float theirs = reference->splitTimes[b], own = r->splitTimes[b];
        if (!(theirs > 0.0f) || !(own > 0.0f)) return false;
        *out = theirs - own;
        return true;
    }
    // Indices 0 to 3 are the stored splits and 4 stands for the race time itself; id 1072 numbers
    // the matching places the same way.
    case 1014:
        if (b == 4) {
            *out = r->GetRaceTime();
            return true;
        }
        if (b < 0 || b > 3) return false;
        *out = r->splitTimes[b];
        return *out != 0.0f;
    // For ids 1015 to 1017, -1 marks a missing time. It is still written to out, so callers must
    // go by the return value.
    case 1015:
        *out = r->lastLapTime;
        return r->lastLapTime != -1.0f;
    case 1016:
        *out = r->results.bestLapTime;
        return r->results.bestLapTime != -1.0f;
    case 1017:
        *out = r->lapTimer.GetTime();
        return *out != -1.0f;
    case 1018:
        *out = r->GetRaceTime() - MinRaceTime(race);
        return true;
    // Lap 0 seeds the search. Later laps without a time read 0 and are passed over by the t > 0
    // test: 61, 59 and 0 give 59.
    case 1019: {
        float best = LapTime(slot, 0);
        const int laps = race->GetRaceParameters() != nullptr ? race->GetRaceParameters()->GetNumLaps() : 0;
        for (int k = 1; k < laps; ++k) {
            const float t = LapTime(slot, k);
            if (t > 0.0f && t < best) best = t;
        }
        *out = best;
        return true;
    }
    case 1020:
    case 1043:
        *out = r->results.topSpeed;
        return true;
    // A trap speed of 0 counts as no entry, so the call is refused instead of showing a speed of
    // 0.
    case 1021:
        if (!IsSpeedTrap(race) || b < 0 || b >= GRacerInfo::kTrapSlots || r->trapSpeeds[b] == 0.0f)
            return false;
        *out = DisplaySpeed(r->trapSpeeds[b], metric);
        return true;
    case 1023:
        return TrapPoints(race, r, metric, *out);
    case 1024:
        if (!IsSpeedTrap(race) || r->results.points == 0.0f) return false;
        *out = r->results.points * kMsPerKmh;
        return true;
    // Both ids take the racer's highest trap speed: 1025 in display units, 1026 in raw m/s.
    // Outside speed-trap races best stays 0, which refuses the call.
    case 1025:
    case 1026: {
        const float best = IsSpeedTrap(race) ? HighestTrapSpeed(*r) : 0.0f;
        if (best == 0.0f) return false;
        *out = id == 1025 ? DisplaySpeed(best, metric) : best;
        return true;
    }
    case 1027: {
        float points = 0.0f;
        const int laps = LapCount();
        if (!TrapPoints(race, r, metric, points) || laps < 0) return false;
        *out = points / float(laps);
        return true;
    }
    case 1028: {
        if (!IsSpeedTrap(race)) return false;
        float own = 0.0f;
        // The result can be ignored because own stays 0 on failure. As best starts from own, the
        // difference is 0 or negative, never positive.
        TrapPoints(race, r, metric, own);
        float best = own;
        for (int i = 0; i < race->GetRacerCount(); ++i) {
            if (i == a) continue;
            float v = 0.0f;
            TrapPoints(race, ResolveRacerRow(race, i), metric, v);
            best = std::max(best, v);
        }
        *out = own - best;
        return true;
    }
    case 1033:
        *out = r->GetMaxSectorValue();
        return true;
    case 1034:
    case 1053:
        *out = 0.0f;
        return true;
    case 1045:
        *out = r->launchTime;
        return true;
    case 1046:
        *out = r->time60Ft;
        return true;
    case 1047:
        *out = r->time0To100;
        return true;
    case 1048:
        *out = r->time0To60;
        return true;
    // Only race type 35 answers, and an entry of 0 counts as empty.
    case 1049:
        if (RaceType(race) != 35 || b < 0 || b >= GRacerInfo::kBonusLogSize || r->bonusLog[b] == 0.0f)
            return false;
        *out = r->bonusLog[b];
        return true;
    case 1050:
        *out = r->results.engineTotal;
        return true;
    // Ids 1051 and 1052 write the value even when it is 0 but then return false, so 0 means
    // nothing was measured.
    case 1051:
        *out = r->playerViewTime;
        return r->playerViewTime != 0.0f;
    case 1052:
        *out = r->longestAirTime;
        return r->longestAirTime != 0.0f;
    // The four ids differ when the racer has no drift scorer: 1087 still succeeds with 0, while
    // the others fail. Distances arrive in metres, so a currentLength of 30 reads 30 in metric and
    // about 98.4 feet in imperial.
    case 1087:
    case 1088:
    case 1093:
    case 1094: {
        DALDriftScore drift;
        const bool scorer = DALRaceTimingService::Get().GetDriftScore(slot, drift);
        if (id == 1087) {
            *out = scorer && drift.hasCurrentRecord ? DisplayDistance(drift.recordDistance, metric) : 0.0f;
            return true;
        }
        if (!scorer) return false;
        if (id == 1088) {
            if (!drift.hasCurrentSection) return false;
            *out = drift.sectionValue;
            return true;
        }
        *out = id == 1093 ? DisplayDistance(drift.currentLength, metric) : drift.total;
        return true;
    }
    case 1096:
        *out = r->results.wheelieDistance;
        return true;
    default:
        return false;
    }
}

bool DALRacer::GetInt(DALDataId id, int* out, int a, int b, int c) {
    if (out == nullptr || !IsAvailable(id, a, b, c)) return false;
    GRaceStatus* race = GRaceStatus::Get();
    int slot = -1;
    GRacerInfo* r = ResolveRacerRow(race, a, &slot);
    // As in GetFloat, this first switch may run with r null, and the cases that read r test it
    // themselves.
    switch (id) {
    case 1058:
        *out = 0;
        return false;
    case 1076:
    case 1104:
        *out = 0;
        return true;
    // Unlike the ids that use LapCount, this one succeeds even when the lap query is not answered.
    case 1085: {
        int laps = 0;
        DALManager::Get().GetInt(3006, &laps, -1, -1, -1);
        *out = laps;
        return true;
    }
    case 1098:
        return false;
    case 1113:
        *out = -1;
        return true;
    case 1081:
    case 1083:
        if (r == nullptr) {
            *out = 0;
            return false;
        }
        *out = r->place;
        return true;
    // Two kinds of absence are kept apart: no racer gives -1 and false, a racer without a drift
    // scorer gives 0 and true.
    case 1092: {
        if (r == nullptr) {
            *out = -1;
            return false;
        }
        DALDriftScore drift;
        *out = DALRaceTimingService::Get().GetDriftScore(slot, drift) ? drift.recordsCount : 0;
        return true;
    }
    case 1105:
        *out = 0;
        return r != nullptr;
    default:
        break;
    }
    if (r == nullptr) return false;
    const uint32_t reason = r->results.finishReason;
    switch (id) {
    case 1038: {
        *out = 0;
        if (!IsSectorRace(race)) return false;
        // The share is multiplied by 100 before the whole-number division, which would otherwise
        // drop to 0: 3 of 8 sectors give 300 / 8 = 37.
        const unsigned n = unsigned(SectorCount(race));
        if (n == 0) return false; // no sector owners
        *out = int(unsigned(SectorsOwned(race, slot)) * 100u / n);
        return true;
    }
    case 1039:
    case 1110:
        *out = SectorsOwned(race, slot);
        return true;
    case 1054:
        *out = r->place;
        return true;
    // A progress count whose meaning follows the race type: traps passed plus one for finishing,
    // just 0 or 1 for the finish in type 35, and otherwise completed laps. Ids 1056 and 1091 build
    // on it.
    case 1055: {
        const int finished = r->TestFinishReason(kFinished) ? 1 : 0;
        if (IsSpeedTrap(race))
            *out = r->trapCount + finished;
        else if (RaceType(race) == 35)
            *out = finished;
        else
            *out = r->results.lapsCompleted;
        return true;
    }
    // Turns the count of id 1055 into the number of the lap under way. With 3 laps, 1 completed
    // gives 2, and 3 completed stays 3. In practice one is added without the cap, and race codes 5
    // and 10 keep the plain count.
    case 1056: {
        int v = 0;
        if (!GetInt(1055, &v, a, b, c)) return false;
        *out = v;
        int practice = 0;
        // Sub-layer 3 has to exist before its practice value is asked for; without it the call
        // fails, though out already holds the raw count.
        if (!DALManager::Get().IsReady() || DALManager::Get().GetSubLayer(3) == nullptr) return false;
        if (DALManager::Get().GetInt(3050, &practice, -1, -1, -1) && practice != 0) {
            *out = v + 1;
            return true;
        }
        const int laps = LapCount();
        if (laps < 0) return false;
        const int code = RaceCode();
        if (v < laps && code != 5 && code != 10) v += 1;
        *out = std::min(laps, v);
        return true;
    }
    case 1057:
        return DALManager::Get().GetInt(6002, out, a, -1, -1);
    case 1059:
        *out = r->TestFinishReason(0x2A) ? 1 : 0;
        return true;
    case 1060:
        *out = r->TestFinishReason(0x8A) ? 1 : 0;
        return true;
    case 1061:
        *out = r->TestFinishReason(0x1A) ? 1 : 0;
        return true;
    case 1062:
        *out = r->TestFinishReason(0x2) ? 1 : 0;
        return true;
    case 1065:
        *out = r->TestFinishReason(0xA) ? 1 : 0;
        return true;
    // Here a racer whose simable is gone fails the call, so a true result with 0 means a live
    // racer that did not meet the test.
    case 1066: {
        if (r->simable == nullptr || ISimable::FindInstance(r->simable) == nullptr) {
            *out = 0;
            return false;
        }
        *out = r->GetIsLocalPlayer() && r->TestFinishReason(0x20A) ? 1 : 0;
        return true;
    }
    // Ids 1067 and 1068 compare the whole reason for equality, so a reason with one further bit
    // set reads 0.
    case 1067:
        *out = reason == 0x40A ? 1 : 0;
        return true;
    case 1068:
        *out = reason == 0x4A ? 1 : 0;
        return true;
    case 1069:
        *out = r->TestFinishReason(0x102) ? 1 : 0;
        return true;
    case 1070:
    case 1111:
        *out = 0;
        return true;
    // The place at trap b, or the place after lap b worked out from cumulative times.
    case 1071: {
        int place = 0;
        if (IsSpeedTrap(race)) {
            place = b >= 0 && b < GRacerInfo::kTrapSlots ? r->trapPlaces[b] : 0;
        } else {
            const float own = CumulativeTime(slot, b);
            if (own > 0.0f) {
                place = 1;
                // The place is one more than the number of racers with a smaller sum, so equal
                // sums share a place. Racers without a full set of laps have 0 and are left out:
                // an own time of 122 against 120, 125 and 0 gives place 2.
                for (int i = 0; i < race->GetRacerCount(); ++i) {
                    if (i == slot) continue;
                    const float t = CumulativeTime(i, b);
                    if (t > 0.0f && t < own) ++place;
                }
            }
        }
        *out = place;
        return place != 0;
    }
    case 1072: {
        if (b < 0 || b > 4) return false;
        *out = b == 4 ? r->place : r->splitPlaces[b];
        return *out != 0;
    }
    case 1073:
    case 1078:
    case 1079:
    case 1109:
        *out = TruncateFloat(r->results.points);
        return true;
    // The same value as id 1073, but only for row 0.
    case 1074:
        if (a != 0) return false;
        *out = TruncateFloat(r->results.points);
        return true;
    case 1075:
    case 1077: {
        if (a != 0) return false;
        DALDriftScore drift;
        const bool scorer = DALRaceTimingService::Get().GetDriftScore(slot, drift);
        // Without a scorer, or while it is idle, 1075 answers 1 and succeeds; 1077 needs a scorer
        // but answers even when it is idle.
        if (id == 1075) {
            *out = !scorer || drift.idle ? 1 : drift.runningScore;
            return true;
        }
        if (!scorer) return false;
        *out = drift.multiplier;
        return true;
    }
    // The selectors differ: 1080 takes the lap in b and asks for the whole lap with part -1, while
    // 1082 takes the part in b and the lap in c. For 1082 a c below 1 means lap 0, so b = 2 and c
    // = -1 ask for part 2 of lap 0. A lap without a record gives 0 and still succeeds.
    case 1080:
    case 1082: {
        const int laps = LapCount();
        const int lap = id == 1080 ? b : (c < 1 ? 0 : c);
        if (laps < 0 || lap > laps) return false;
        DALDriftScore drift;
        const bool scorer = DALRaceTimingService::Get().GetDriftScore(slot, drift);
        if (id == 1082 && scorer && b > drift.partCount) return false;
        int score = 0;
        if (!DALRaceTimingService::Get().GetDriftLapScore(slot, lap, id == 1080 ? -1 : b, score)) score = 0;
        *out = score;
        return true;
    }
    case 1084:
        if (!IsSpeedTrap(race) || b < 0 || b >= GRacerInfo::kTrapSlots) return false;
        *out = r->trapPlaces[b];
        return *out > 0;
    // Id 1086 succeeds with 0 when there is no scorer or no current record; 1089 and 1090 fail
    // without a scorer.
    case 1086:
    case 1089:
    case 1090: {
        DALDriftScore drift;
        const bool scorer = DALRaceTimingService::Get().GetDriftScore(slot, drift);
        if (id == 1086) {
            *out = scorer && drift.hasCurrentRecord ? drift.recordCount : 0;
            return true;
        }
        if (!scorer) return false;
        *out = id == 1089 ? drift.state : drift.bestLapScore;
        return true;
    }
    // The score of the last completed lap: a count of 3 from id 1055 means lap index 2. The test
    // for 0 keeps the index from becoming -1 before the first lap is done.
    case 1091: {
        int laps = 0;
        int score = 0;
        if (!GetInt(1055, &laps, a, b, c) || laps == 0 ||
            !DALRaceTimingService::Get().GetDriftLapScore(slot, laps - 1, -1, score)) {
            *out = -1;
            return false;
        }
        *out = score;
        return true;
    }
    case 1095:
        return false; // the drivers report no lane index
    // Reads 1 only if all conditions hold together: the 3025 query answers non-zero, the race type
    // is 0, and a local player's racer has finishedReversing set. The simable and the player are
    // checked step by step, so a missing one gives 0, not a failed call.
    case 1106: {
        int won = 0;
        const bool answered = DALManager::Get().GetInt(3025, &won, -1, -1, -1);
        ISimable* simable = r->simable != nullptr ? ISimable::FindInstance(r->simable) : nullptr;
        IPlayer* player = simable != nullptr && simable->IsPlayer() ? simable->GetPlayer() : nullptr;
        *out = answered && won != 0 && RaceType(race) == 0 && player != nullptr && player->IsLocal() &&
                       r->finishedReversing != 0
                   ? 1
                   : 0;
        return true;
    }
    case 1107: {
        ISimable* simable = r->simable != nullptr ? ISimable::FindInstance(r->simable) : nullptr;
        IRacer* racer = nullptr;
        // The pointer starts as null and stays so when the simable offers no IRacer, which then
        // reads as 0.
        if (simable != nullptr) static_cast<const UCOM::IUnknown*>(simable)->QueryInterface(&racer);
        *out = racer != nullptr && racer->IsSlowStarter() ? 1 : 0;
        return true;
    }
    // The sense is inverted: 1 means flag 0x100 is not set.
    case 1108:
        *out = r->TestFlags(0x100) ? 0 : 1;
        return true;
    case 1112:
        *out = TruncateFloat(r->results.bestSector);
        return true;
    case 1114:
    case 1115:
        *out = SectorWins(race, *r);
        return true;
    default:
        return false;
    }
}

bool DALRacer::GetString(DALDataId id, char* buffer, int size, int a, int b, int c) {
    if (buffer == nullptr || size <= 0 || !IsAvailable(id, a, b, c)) return false;
    GRaceStatus* race = GRaceStatus::Get();
    GRacerInfo* r = ResolveRacerRow(race, a);
    // No string id can do without a racer, so the check stands before the switch.
    if (r == nullptr) return false;
    switch (id) {
    case 1116: {
        // The extra zeroed byte ends a name that fills its whole field without a terminator.
        char name[sizeof(r->name) + 1] = {};
        std::copy(std::begin(r->name), std::end(r->name), name);
        return DALCopyString(buffer, size, name);
    }
    case 1117:
        if (race->GetPlayMode() != 3) return true;
        return DALManager::Get().GetString(6052, buffer, size, a, b, c);
    case 1118:
        return DALCopyString(buffer, size, "BLUEPRINT1 (FAKE)");
    case 1120:
        return DALCopyString(buffer, size, "GAMEPLAY TO DO(FAKE)");
    default:
        return false;
    }
}
