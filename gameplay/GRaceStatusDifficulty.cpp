// The race's tuning values and curves, the computer drivers' skill at the
// race start, the drift score factors of the players' cars and the
// difficulty bias adjusted on race events.
#include "core/Math.h"
#include "core/Random.h"
#include "game/sim/Player.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/RaceServices.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Keys of the two single race values that ReadTuningCurves looks up. A race whose value can't be
// read keeps the one from SetTuningDefaults.
constexpr uint32_t kTuningValueA = 0x4545AB74u;
constexpr uint32_t kTuningValueB = 0x515AA4E4u;

// Out masks of the difficulty scan (each counts with all its bits set).
constexpr uint32_t kKnockedOutMask = 0x1A;
// The four masks share 0x0A and differ in one higher bit (0x10, 0x20, 0x40, 0x80), so a test for
// just some of the bits would mix them up. They also contain kFinishedBit: a racer who is out
// passes the plain finished test too.
constexpr uint32_t kOutA = 0x2A;
constexpr uint32_t kOutB = 0x4A;
constexpr uint32_t kBlocksDifficulty = 0x8A;
constexpr uint32_t kFinishedBit = 0x2;
constexpr uint32_t kNoDifficultyFlag = 0x40F9929Fu;

// The AI tuning attributes of the skill set-up.
constexpr uint32_t kDragExtra = 0xA56CE7B5u;
// Added on top of kDragExtra when the car has no drag skill flag.
constexpr uint32_t kDragExtraUnflagged = 0x493257CBu;
constexpr uint32_t kSpeedExtra = 0xD2424A51u;
constexpr uint32_t kLapExtra = 0x9AE00013u;
constexpr uint32_t kSkillOverrides = 0x373FB6ADu;
constexpr uint32_t kDragBase = 0x32152826u;
constexpr uint32_t kBaseTime = 0x9D60ABC1u;
// Multiplied by the race length in thousands and added to kBaseTime.
constexpr uint32_t kBasePerKm = 0x062E3FD3u;
constexpr uint32_t kSectorReduction = 0xD5F675CCu;
constexpr uint32_t kDrawnSectorScale = 0x3CB32CF4u;

// The skill-range pairs by tier: sector races (types 9..11) for local human
// and other opponents, then every other race.
constexpr uint32_t kSectorHumanRange[4][2] = {{0xD27A4F0Cu, 0xAD26D428u},
                                              {0x0A4A1440u, 0xA7DB62A0u},
                                              {0x8174FDD6u, 0xA78B64D8u},
                                              {0x5CA172C5u, 0xEF9E6940u}};
constexpr uint32_t kSectorOtherRange[4][2] = {{0x5325C372u, 0x7FAED351u},
                                              {0x843E023Cu, 0x4B7EC516u},
                                              {0xB25E1115u, 0x2EF12886u},
                                              {0xFD07A58Eu, 0xBA9ED398u}};
constexpr uint32_t kRaceRange[4][2] = {{0x7C18409Eu, 0x98B727E3u},
                                       {0xDDB044A1u, 0xF724F74Du},
                                       {0x7ACB8C7Fu, 0x9D5EBFABu},
                                       {0x8C4F12A0u, 0x08E32CB4u}};

// A per-car skill override of the AI tuning: the car's key, the race's key
// (0: every race), the range and the extra skill.
struct SkillOverride {
    uint32_t car;
    uint32_t race;
    // lo and hi replace the tier's range as a pair, and only when both are finite and non-zero.
    float lo;
    float hi;
    // Replaces the extra skill of the race type rather than adding to it; 0 keeps that one.
    float extra;
};
// Records are read straight into this struct with its size as the byte count, so the five 4-byte
// fields must stay without padding.
static_assert(sizeof(SkillOverride) == 20);

RaceWorld& World() {
    return RaceWorldService::Get();
}

// An attribute of the AI tuning; false (and `out` untouched) when absent.
bool Tuning(uint32_t key, float& out) {
    // Read into a local first, so that a failed or non-finite read can't disturb the caller's
    // default.
    float value = 0.0f;
    const Attrib::Instance tuning(GRacerInfo::kPointsClass, GRacerInfo::kPointsCollection);
    if (!GameplayAttrib::ReadElement(&tuning, key, 0, &value, sizeof value) || !std::isfinite(value))
        return false;
    out = value;
    return true;
}
// Relies on Tuning leaving v alone on failure; an absent attribute thus drops out of the sums
// below.
float TuningOr0(uint32_t key) {
    float v = 0.0f;
    Tuning(key, v);
    return v;
}

unsigned CountSimPlayers() {
    unsigned n = 0;
    for (IPlayer* p = IPlayer::GetFirst(PLAYER_ALL); p != nullptr; p = IPlayer::Next(p, PLAYER_ALL))
        ++n;
    return n;
}

float Clamp1(float a) {
    return std::clamp(a, -1.0f, 1.0f);
}

} // namespace

// Tuning curves.

int GRaceStatus::ParseTuningCurve(const char* text, float* out, int room) {
    // Returns the number of samples written. 0 means nothing was written, which ReadTuningCurves
    // takes as the sign to keep its defaults.
    if (text == nullptr || out == nullptr || room <= 0) return 0;
    std::vector<float> values;
    // Every other character separates numbers, so "1, 2;3" gives three values.
    auto isPart = [](char c) { return c == '-' || c == '.' || (c >= '0' && c <= '9'); };
    const char* p = text;
    while (*p != '\0') {
        while (*p != '\0' && !isPart(*p))
            ++p;
        // Text that ends in separators must not add a trailing zero value.
        if (*p == '\0') break;
        // A leading '-' is skipped: values are taken as positive.
        if (*p == '-') ++p;
        float value = 0.0f, place = 1.0f;
        bool fraction = false;
        for (; *p != '\0' && isPart(*p); ++p) {
            if (*p == '.' && !fraction) {
                fraction = true;
                continue;
            }
            // A '-' or a second '.' inside a number sorts below '0' and counts as the digit 0:
            // "1.2.5" reads as 1.205.
            const int digit = *p < '0' ? 0 : *p > '9' ? 9 : *p - '0';
            if (!fraction) {
                value = value * 10.0f + float(digit);
            } else {
                // For "2.35" place goes to 0.1 and then 0.01, adding 0.3 and 0.05 to 2.
                place *= 0.1f;
                value += float(digit) * place;
            }
        }
        // A number too long for a float counts as the largest one.
        values.push_back(std::isfinite(value) ? value : FLT_MAX);
    }
    const int n = int(values.size());
    if (n == 0) return 0;
    // One value makes a flat curve of two equal samples, or of one if there is no room for more.
    if (n == 1) {
        out[0] = values[0];
        if (room > 1) out[1] = values[0];
        return std::min(2, room);
    }
    if (n <= room) {
        std::copy(values.begin(), values.end(), out);
        return n;
    }
    // Resampled linearly onto `room` samples spread evenly over the values.
    for (int j = 0; j < room; ++j) {
        // With 5 values and room for 3, the samples fall at 0, 2 and 4.
        const float at = float(j) * float(n - 1) / float(room - 1);
        // The last sample falls right on the last value. Holding i at n - 2 keeps i + 1 inside the
        // list, and f becomes 1 there.
        const int i = std::min(int(at), n - 2);
        const float f = at - float(i);
        out[j] = values[size_t(i)] + (values[size_t(i) + 1] - values[size_t(i)]) * f;
    }
    return room;
}

void GRaceStatus::ReadTuningCurves() {
    // Defaults go in first, since each read below overwrites its value only on success.
    SetTuningDefaults();
    GRaceParameters* race = mRaceParameters;
    if (race == nullptr) return;
    const Attrib::Instance* instance = race->GetInstance();
    float value = 0.0f;
    if (GameplayAttrib::ReadElement(instance, kTuningValueA, 0, &value, sizeof value)) tuningValueA = value;
    if (GameplayAttrib::ReadElement(instance, kTuningValueB, 0, &value, sizeof value)) tuningValueB = value;
    // A race without a curve keeps the default samples.
    float samples[kMaxTuningSamples];
    // Parsed into a local buffer, so the member curve and its count change together or not at all.
    int n = ParseTuningCurve(race->GetStringAttrib8069B5A9(), samples, kMaxTuningSamples);
    if (n > 0) {
        std::copy(samples, samples + n, tuningCurveA);
        tuningCurveACount = n;
    }
    n = ParseTuningCurve(race->GetStringAttribA18A07BA(), samples, kMaxTuningSamples);
    if (n > 0) {
        std::copy(samples, samples + n, tuningCurveB);
        tuningCurveBCount = n;
    }
}

// AI skill.

void GRaceStatus::SkillRangeKeys(int raceType, int tier, bool hasHub, bool localHuman, uint32_t& lo,
                                 uint32_t& hi) {
    // Key 0 stands for "no range"; SetupAISkill then leaves that end of the range at 0.
    lo = hi = 0;
    const bool sectors = raceType >= 9 && raceType <= 11;
    // Without a hub the first row applies, and a local human is treated like the other opponents.
    if (!hasHub) {
        tier = 0;
        localHuman = false;
    }
    if (tier < 0 || tier > 3) return;
    // Local humans have a table of their own only in sector races. Type 10 at tier 2 with a local
    // human takes the third row of kSectorHumanRange.
    const uint32_t(*table)[2] = sectors ? (localHuman ? kSectorHumanRange : kSectorOtherRange) : kRaceRange;
    lo = table[tier][0];
    hi = table[tier][1];
}

// Places r1 within r0..r2 and maps that share onto lo..hi. With lo 20, hi 60, extra 5 and ratings
// 100, 250, 300 the share is 0.75 and the result 55. extra is added after the clamp, so the result
// can pass hi.
float GRaceStatus::SkillPercent(float lo, float hi, float extra, float r0, float r1, float r2) {
    const float b = std::min(std::max(r1, r0), r2);
    // A car without a performance range sits at the range's low end.
    const float span = r2 - r0;
    const float c = span != 0.0f && std::isfinite(span) ? (b - r0) / span : 0.0f;
    return lo + (hi - lo) * c + extra;
}

void GRaceStatus::SetupAISkill() {
    GRaceParameters* race = mRaceParameters;
    const int type = GetRaceType();
    // These race types give the drivers no time to beat: the target is zeroed and none of the
    // skill steps below run.
    if (IsRaceTypeIn(19, 21) || IsRaceTypeIn(23, 31)) {
        for (uint32_t key : opponentKeys)
            if (GRacerInfo* r = GetRacerInfoByOpponentId(key); r != nullptr && r->opponent != nullptr)
                r->opponent->SetTargetTime(0.0f);
        return;
    }
    int tier = 0;
    const bool hasHub = World().GetCurrentHubTier(tier);
    // At least 1, because the base time is divided by it below.
    const int laps = std::max(1, int(lapCount));
    // In these types the target is the time of a single lap instead of the whole race.
    const bool lapTarget = IsRaceTypeIn(12, 14);
    const uint32_t raceKey = race != nullptr ? race->GetCollectionKey() : 0u;

    // The per-car overrides (records checked against the array's element
    // size before use).
    std::vector<SkillOverride> overrides;
    {
        const Attrib::Instance tuning(GRacerInfo::kPointsClass, GRacerInfo::kPointsCollection);
        if (tuning.IsValid()) {
            const Attrib::Attribute a = tuning.Get(kSkillOverrides);
            if (a.IsValid() && a.mNode->mDefinition->mElementSize >= sizeof(SkillOverride)) {
                // An attribute that isn't an array holds a single record.
                const uint32_t n = a.mNode->mDefinition->IsArray() ? a.GetLength() : 1u;
                for (uint32_t i = 0; i < n && i < 256; ++i) {
                    SkillOverride o{};
                    if (GameplayAttrib::ReadElement(&tuning, kSkillOverrides, i, &o, sizeof o))
                        overrides.push_back(o);
                }
            }
        }
    }

    for (uint32_t key : opponentKeys) {
        GRacerInfo* racer = GetRacerInfoByOpponentId(key);
        if (racer == nullptr || racer->opponent == nullptr) continue;
        GOpponent* opponent = racer->opponent;
        // Has to come before the sector reduction at the end of the loop, which is subtracted from
        // sectorTargetTimes in place.
        racer->ComputeSectorTargetTimes();
        // The whole race is one first lap plus laps - 1 further laps: with 70 and 60 over 3 laps
        // the target is 190. A lap target would be just 60.
        float target = lapTarget ? racer->referenceLapTime : racer->referenceFirstLapTime;
        if (!lapTarget && laps > 1) target += racer->referenceLapTime * float(laps - 1);

        uint32_t loKey = 0, hiKey = 0;
        SkillRangeKeys(type, tier, hasHub, opponent->IsLocalHuman(), loKey, hiKey);
        float lo = 0.0f, hi = 0.0f;
        if (loKey != 0) Tuning(loKey, lo);
        if (hiKey != 0) Tuning(hiKey, hi);
        float extra = 0.0f;
        // Of these types 19 to 21 have already returned above, which leaves 16 to 18 and 22.
        if (IsRaceTypeIn(16, 22)) {
            extra = TuningOr0(kDragExtra);
            if (!World().CarHasDragSkillFlag(key)) extra += TuningOr0(kDragExtraUnflagged);
        } else if (IsRaceTypeIn(0, 5)) {
            extra = TuningOr0(kSpeedExtra);
        } else if (lapTarget) {
            extra = TuningOr0(kLapExtra);
        }
        const char* car = opponent->GetCarName();
        // A car without a name gets key 0, which the loop below never matches to an override.
        const uint32_t carKey = car != nullptr && car[0] != '\0' ? Attrib::StringToKey(car) : 0u;
        // The first matching record wins, so a record for one race must stand before the same
        // car's record for every race.
        for (const SkillOverride& o : overrides) {
            if (carKey == 0 || o.car != carKey || (o.race != 0 && o.race != raceKey)) continue;
            if (o.lo != 0.0f && o.hi != 0.0f && std::isfinite(o.lo) && std::isfinite(o.hi)) {
                lo = o.lo;
                hi = o.hi;
            }
            if (o.extra != 0.0f && std::isfinite(o.extra)) extra = o.extra;
            break;
        }
        const float s = SkillPercent(lo, hi, extra, opponent->GetPerformanceRating(0),
                                     opponent->GetPerformanceRating(1), opponent->GetPerformanceRating(2));
        float base = 0.0f;
        if (IsRaceTypeIn(16, 22)) {
            base = TuningOr0(kDragBase);
        } else {
            // The base is the time that 100 percent skill takes off. With a base time of 10, 4 per
            // km and a length of 5000 it is 30.
            base = TuningOr0(kBaseTime) + TuningOr0(kBasePerKm) * raceLength / 1000.0f;
            // Scaled down to one lap, as the target covers one lap here.
            if (lapTarget) base /= float(laps);
        }
        // A higher skill means a shorter target: base 30 at 50 percent turns 190 into 175.
        opponent->SetTargetTime(target - base * s / 100.0f);

        if (IsRaceTypeIn(9, 11)) {
            const float reduction = TuningOr0(kSectorReduction) * s / 100.0f;
            // -1 matches no sector, so a local human gets the full reduction in each one.
            int drawn[2] = {-1, -1};
            if (!opponent->IsLocalHuman()) {
                drawn[0] = int(RandomInt(4));
                // The two draws are independent and may pick the same sector, leaving only one
                // drawn.
                drawn[1] = int(RandomInt(4));
            }
            // A percentage; when the attribute is absent it is 0 and the drawn sectors keep their
            // times.
            const float scale = TuningOr0(kDrawnSectorScale) / 100.0f;
            for (int i = 0; i < GRacerInfo::kSectorTargets && i < 4; ++i) {
                // A sector without a positive target time stays as it is.
                if (!(racer->sectorTargetTimes[i] > 0.0f)) continue;
                const bool isDrawn = i == drawn[0] || i == drawn[1];
                racer->sectorTargetTimes[i] -= isDrawn ? reduction * scale : reduction;
            }
        }
    }
}

void GRaceStatus::SetupDriftScoreFactors() {
    const bool drift = IsRaceTypeIn(23, 31);
    RacerVehicles& vehicles = RacerVehiclesService::Get();
    for (int i = 0; i < mRacerCount; ++i) {
        GRacerInfo& r = mRacers[i];
        // Set before the checks, so that a racer skipped below ends up with the neutral factor and
        // not one from an earlier race.
        r.speedRatingFactor = 1.0f;
        if (!drift || r.simable == nullptr || !vehicles.IsPlayer(r.simable) || r.opponent == nullptr)
            continue;
        float lo = 0.0f, hi = 0.0f;
        if (!World().GetCarDriftFactorRange(r.opponent->GetKey(), lo, hi)) continue;
        const GOpponent* o = r.opponent;
        // Moves from lo to hi with the car's middle rating between its lowest and highest, the
        // same three ratings that SkillPercent uses.
        r.speedRatingFactor =
            lo + (hi - lo) * RampFloat(o->GetPerformanceRating(1), o->GetPerformanceRating(0),
                                       o->GetPerformanceRating(2));
    }
}

// Dynamic difficulty.

void GRaceStatus::UpdateDynamicDifficulty(int kind, HSIMABLE simable) {
    // The bias moves at most once until difficultyAdjusted is cleared. The early returns here and
    // below leave the flag at 0, so a later event can still make the adjustment.
    if (difficultyAdjusted != 0 || mPlayMode != 3 || mRacerCount < 2 || CountSimPlayers() > 1 ||
        mRaceActive != 1)
        return;
    if (mRaceParameters != nullptr && mRaceParameters->IsFlag40F9929F()) return;
    const float length = raceLength;
    if (!(length > 0.0f)) return;

    const GRacerInfo* humanWinner = nullptr;
    const GRacerInfo* aiWinner = nullptr;
    const GRacerInfo* knockedOutHuman = nullptr;
    for (int i = 0; i < mRacerCount; ++i) {
        const GRacerInfo& r = mRacers[i];
        const bool human = r.GetIsHuman();
        // One human with this reason calls off the adjustment for the whole race.
        if (human && r.TestFinishReason(kBlocksDifficulty)) return;
        const bool finished = (r.results.finishReason & kFinishedBit) != 0;
        if (finished && r.place == 1) (human ? humanWinner : aiWinner) = &r;
        if (human && GetRaceType() == 33 && r.TestFinishReason(kKnockedOutMask)) knockedOutHuman = &r;
    }

    // Worked on in a local and stored only at the end, so a return on the way leaves the bias as
    // it was.
    float a = difficultyBias;
    // Finds the best completion of the humans and of the computer drivers among those still
    // counted; a side with nobody left gets 0.
    auto leaders = [&](bool allOutMasks, float& h, float& ai) {
        h = ai = 0.0f;
        for (int i = 0; i < mRacerCount; ++i) {
            const GRacerInfo& r = mRacers[i];
            if (r.TestFinishReason(kKnockedOutMask)) continue;
            if (allOutMasks && (r.TestFinishReason(kOutA) || r.TestFinishReason(kOutB))) continue;
            float& best = r.GetIsHuman() ? h : ai;
            best = std::max(best, r.completion);
        }
    };
    // Lowers the bias only while a computer driver leads. Completion is a percentage, so 60
    // against 50 in a race of 4000 is a gap of 400. The factor h * 0.01 makes the same gap weigh
    // more late in the race.
    auto behind = [&](float h, float ai) {
        if (ai > h && h > 0.0f)
            a = Clamp1(a - 0.4f * RampFloat((ai - h) * 0.01f * length, 0.0f, 300.0f) * h * 0.01f);
    };

    if (kind == 0 || kind == 1) {
        // These two kinds concern a single car, and only the player's counts.
        if (simable == nullptr || !RacerVehiclesService::Get().IsPlayer(simable)) return;
        float h = 0.0f, ai = 0.0f;
        leaders(false, h, ai);
        behind(h, ai);
    } else if (kind == 5) {
        float h = 0.0f, ai = 0.0f;
        leaders(true, h, ai);
        behind(h, ai);
    } else if (GetRaceType() == 34) {
        float p = 0.0f, q = 0.0f;
        for (int i = 0; i < mRacerCount; ++i) {
            const GRacerInfo& r = mRacers[i];
            // Points are compared only once everyone has finished; until then the adjustment stays
            // open.
            if ((r.results.finishReason & kFinishedBit) == 0) return;
            if (r.GetIsHuman())
                p = r.results.points;
            else
                q = std::max(q, r.results.points);
        }
        const float m = std::max(p, q);
        if (!(m > 0.0f) || !(q > 0.0f) || !(p > 0.0f)) return;
        // The margin relative to the better score: 1000 against 900 gives 0.1. A win has to pass
        // 0.05 before it raises the bias, while a defeat counts from 0.
        const float f = (p - q) / m;
        if (f > 0.0f)
            a = Clamp1(a + 0.2f * RampFloat(f, 0.05f, 0.2f));
        else
            a = Clamp1(a - 0.2f * RampFloat(-f, 0.0f, 0.2f));
    } else if (humanWinner != nullptr) {
        // Completion of the closest pursuer still driving.
        float best = 0.0f;
        for (int i = 0; i < mRacerCount; ++i) {
            const GRacerInfo& r = mRacers[i];
            if (&r == humanWinner || (r.results.finishReason & kFinishedBit) != 0) continue;
            if (r.TestFinishReason(kOutA) || r.TestFinishReason(kOutB)) continue;
            best = std::max(best, r.completion);
        }
        // Distance the pursuer still had to go: at 90 percent of 5000 it is 500, inside the 200 to
        // 600 ramp. With no pursuer best stays 0 and the bias is unchanged, but the adjustment is
        // still used up.
        const float g = (100.0f - best) * length * 0.01f;
        if (g > 0.0f && best > 0.0f) a = Clamp1(a + 0.4f * RampFloat(g, 200.0f, 600.0f));
    } else if (aiWinner != nullptr) {
        bool any = false;
        for (int i = 0; i < mRacerCount; ++i) {
            const GRacerInfo& r = mRacers[i];
            if (!r.GetIsHuman() || (r.results.finishReason & kFinishedBit) != 0) continue;
            const float c = r.completion;
            const float g = (100.0f - c) * length * 0.01f;
            if (!(g > 0.0f)) continue;
            // The fixed 0.1 applies however narrow the defeat, and the ramp adds to it with the
            // distance left. Scaling by completion softens the drop for a human who had barely
            // started.
            a = Clamp1(a + c * 0.01f * (-0.3f * RampFloat(g, 0.0f, 300.0f) - 0.1f));
            any = true;
        }
        if (!any) return;
    } else if (knockedOutHuman != nullptr) {
        const float laps = float(std::max(1, int(lapCount)));
        const float c = knockedOutHuman->completion;
        // Measures to the end of the current lap, not of the race: at 50 percent of 6000 over 3
        // laps, 3000 remain and the lap has 1000 left.
        const float g = FModPositive((100.0f - c) * length * 0.01f, length / laps);
        if (!(g > 0.0f)) return;
        a = Clamp1(a + c * 0.01f * (-0.3f * RampFloat(g, 0.0f, 300.0f) - 0.1f));
    } else {
        return;
    }
    // Also reached when the bias didn't change, as when the human is ahead in behind().
    difficultyAdjusted = 1;
    difficultyBias = Clamp1(a);
    // Member and world value are written together so that they agree.
    World().SetDataFloat(kDifficultyBiasValue, difficultyBias);
}
