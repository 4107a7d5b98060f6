/*
 * Runs the state of a perpetrator's car: its heat and offence counts, its skill as a driver, and
 * the blame it carries for what it hits. Most decisions are read from the race status service,
 * which may report that no race exists, so the methods test for that before relying on race state.
 * Assigning a racer record recomputes the skill and reloads the tuning. Collisions and explosions
 * stamp this car as the cause on the object hit, together with a time that later contacts can pass
 * on. Construction also advances a file-wide phase that staggers the AI steps of successive cars.
 */
#include "ai/AIPerpVehicle.h"

#include "ai/AIServices.h"
#include "ai/AITables.h"
#include "ai/AITarget.h"
#include "ai/IVehicleCompanions.h"
#include "core/Average.h"
#include "core/FastMem.h"
#include "core/Random.h"
#include "game/sim/SimClock.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// The AI-step offset the next perpetrator takes.
float gPerpPhase = 0.0f;

float Dot(const Vector3& a, const float (&b)[3]) {
    return a.x * b[0] + a.y * b[1] + a.z * b[2];
}

// A missing simable or body yields a default vector, so callers need no null check of their own.
Vector3 VelocityOf(ISimable* simable) {
    const IRigidBody* body = simable != nullptr ? simable->GetRigidBody() : nullptr;
    return body != nullptr ? body->GetLinearVelocity() : Vector3{};
}

} // namespace

float AIPerpVehicle::GetTaskPhase() {
    return gPerpPhase;
}

// Affects only cars constructed afterwards; existing ones keep the phase they were given.
void AIPerpVehicle::ResetTaskPhase() {
    gPerpPhase = 0.0f;
}

AIPerpVehicle::AIPerpVehicle(const BehaviorParams& params)
    : AIVehicle(params, kTaskRate, gPerpPhase, Sim::TASK_MODE_ELAPSED), IPerpetrator(params.owner),
      ICause(params.owner), ICheater(params.owner) {
    // The base class has already taken the current phase, so this sets the next car's. Successive
    // cars get 0, 0.5, 1 and then 0 again.
    gPerpPhase += 0.5f;
    if (gPerpPhase > 1.0f) gPerpPhase = 0.0f;
    SetHeat(1.0f);
    if (ISimable* simable = GetOwnerSimable()) simable->SetCause(ICause::GetInstanceHandle(), 0.0f);
    // Built by placement new in FastMem storage, so the destructor must end its life by hand and
    // free it with the same size and tag.
    mRateTracker = new (FastMemAlloc(sizeof(RateTracker), "RateTracker")) RateTracker(10, 5, 1.0f);
    mRandomSeed = RandomFloat(1.0f);
}

AIPerpVehicle::~AIPerpVehicle() {
    if (mRateTracker != nullptr) {
        mRateTracker->~RateTracker();
        FastMemFree(mRateTracker, sizeof(RateTracker), "RateTracker");
    }
}

void AIPerpVehicle::Update(float dt) {
    AIVehicle::Update(dt);
    // Set again on every update, so the restriction lifts by itself once the race, the target or
    // the marked route is gone.
    if (WRoadNav* nav = GetRoadNav())
        nav->SetRaceRouteOnly(IsRacingWithTarget() && AI::RaceStatusService::Get().IsRaceRouteMarked());
}

// The offset is applied on reading and mSkill stays unchanged, so ComputeSkill can replace the
// base without losing the offset.
float AIPerpVehicle::GetClampedSkill() const {
    return std::clamp(mSkill + mSkillOffset, 0.0f, 1.0f);
}

float AIPerpVehicle::GetRaceDistance() const {
    return mRacerRecord != nullptr ? AI::RaceStatusService::Get().GetRacerDistance(mRacerRecord) : 0.0f;
}

// ---- heat and offences --------------------------------------------------------------

void AIPerpVehicle::SetHeat(float heat) {
    // Only the upper end is limited; a low or negative heat is stored as given.
    heat = std::min(heat, kMaxHeat);
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    // Refreshed on every call, even when the heat itself does not change.
    mRacingUnderRules =
        race.Exists() && race.GetState() == 1 && (!race.HasRaceParameters() || !race.IsPursuitRace());
    // Every path below stores the heat; the branches differ in whether they also set
    // mHeatChangedOffRace. Nothing here clears that flag, and once it is set this block is
    // skipped.
    if (mHeatChangedOffRace == 0 && heat != mHeat) {
        if (!race.Exists()) {
            mHeat = heat;
            return;
        }
        if (race.GetState() == 0) {
            mHeatChangedOffRace = 1;
            mHeat = heat;
            return;
        }
    }
    if (race.Exists() && race.GetPlayMode() == 3 && race.HasRaceParameters() && !race.IsFlag8CB01ABF())
        mHeatChangedOffRace = 1;
    mHeat = heat;
}

bool AIPerpVehicle::IsRacingWithTarget() const {
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    return mRacerRecord != nullptr && race.Exists() && race.GetState() == 1 && GetTarget() != nullptr &&
           GetTarget()->IsSet();
}

bool AIPerpVehicle::GetImpactRatio(float* out) const {
    // At or below the threshold the output is still written, as 0, so a caller may use it without
    // checking the result.
    if (mImpactValue > 0.07f) {
        *out = std::min(mImpactValue / mImpactScale, 1.0f);
        return true;
    }
    *out = 0.0f;
    return false;
}

// Gates both offence counters: values added while this is false are dropped, not saved for later.
// RaisePeakValue does not consult it.
bool AIPerpVehicle::OffencesCount() const {
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    if (!race.Exists()) return false;
    return race.GetState() == 0 || (race.HasRaceParameters() && race.IsFlag1C650104());
}

void AIPerpVehicle::AddOffenceB(int value) {
    if (OffencesCount()) mOffenceCountB += value;
}

void AIPerpVehicle::AddOffenceA(int value) {
    if (OffencesCount()) mOffenceCountA += value;
}

void AIPerpVehicle::RaisePeakValue(float value) {
    mPeakValue = std::max(mPeakValue, value);
}

// ---- skill -----------------------------------------------------------------------------

void AIPerpVehicle::SetRacerRecord(GRacerInfo* record) {
    // Must be stored before ComputeSkill, which reads the member for the rating and the tuning
    // columns.
    mRacerRecord = record;
    ComputeSkill();
    if (record != nullptr && AI::RaceStatusService::Get().IsOpponentDetached(record)) {
        DisableTrafficTracking();
        SetAvoidable(false);
    }
}

void AIPerpVehicle::ComputeSkill() {
    mSkill = 0.0f;
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    // Without a race the skill stays 0 and the tuning already loaded is left alone.
    if (!race.Exists()) return;
    const ISimable* simable = GetOwnerSimable();
    const bool player = simable != nullptr && simable->IsPlayer();
    const bool parameters = race.HasRaceParameters();
    if (!player) {
        if (race.GetPlayMode() == 0) {
            // Without race parameters the difficulty reads its default, 0.
            const int difficulty = parameters ? race.GetParameterInt(kDifficultyKey, 0) : 0;
            // Bands are up to 33, 34 to 66, and 67 upwards. A difficulty of 50 gives 0.4, which
            // the race-parameter step below turns into (0.4 + 0.2) * 0.5 = 0.3.
            const int d = difficulty <= 33 ? 0 : difficulty < 67 ? 1 : 2;
            static constexpr float kSkill[3] = {0.15f, 0.4f, 0.8f};
            static constexpr float kTopSkill[3] = {0.15f, 0.4f, 1.0f};
            const bool top = parameters && race.GetParameterBool(kTopSkillKey, false);
            mSkill = top ? kTopSkill[d] : kSkill[d];
        } else if (race.GetPlayMode() == 3) {
            // The career skill follows the racer's rating (or the best
            // racer's), shifted by the race status's value.
            float rating = 0.0f;
            if (mRacerRecord == nullptr || !race.GetRacerRating(mRacerRecord, rating))
                rating = race.GetLargestRacerRating();
            const float base = std::clamp(rating / 100.0f, 0.0f, 1.0f);
            const float shift = race.GetSkillShift();
            // The sign of the shift picks the table and the direction, and its magnitude is the
            // lookup key. With rating 60, shift -0.5 and a table value of 0.4, the result is 0.6 -
            // 0.2 = 0.4.
            const UniformTable& table = shift >= 0.0f ? AI::DriverTable1 : AI::DriverTable2;
            const float derived = base + table.GetValue(std::fabs(shift)) * shift;
            // clamp would pass NaN through, so a result that is not finite becomes 0 first.
            mSkill = std::isfinite(derived) ? std::clamp(derived, 0.0f, 1.0f) : 0.0f;
        }
    }
    // Squeezes a computer driver's skill into 0.1 to 0.5 whenever race parameters exist.
    if (!player && parameters) mSkill = std::clamp(mSkill + 0.2f, 0.0f, 1.0f) * 0.5f;
    // Comes after the squeeze so that 1 survives it, and it applies to players as well.
    if (parameters && race.IsFlag096FDDEB()) mSkill = 1.0f;
    if (mRacerRecord != nullptr) {
        LoadTuning(0, race.GetRacerAttributeInt(mRacerRecord, kTuningColumnKey, 0));
        LoadTuning(1, race.GetRacerAttributeInt(mRacerRecord, kTuningColumn2Key, 0));
    }
}

// ---- cause ---------------------------------------------------------------------------

void AIPerpVehicle::OnCollision(const Sim::Collision::Info& record, ISimable* other, ISimable* hit) {
    if (hit == nullptr) return;
    ISimable* self = GetOwnerSimable();
    const float now = Sim::GetTime();
    // When another object passes the hit on, its own cause time is inherited, so the blame dates
    // from the earlier contact instead of starting afresh.
    float t = other == self || other == nullptr ? now : other->GetCauseTime();
    const uint32_t hitHandle = ISimable::HandleValue(hit->GetInstanceHandle());
    if (hit->GetSimableType() == 2) {
        // A prop its own contact ignores is not stamped.
        if ((hitHandle == record.firstOwner && (record.flags & Sim::Collision::Info::kFirstImmovable)) ||
            (hitHandle == record.secondOwner && (record.flags & Sim::Collision::Info::kSecondImmovable)))
            return;
    }
    if (now - t <= kCauseLifetime && hit->GetSimableType() == 1 && other == self && self != nullptr) {
        const bool impact = std::fabs(record.impulse) > 4.0f;
        // Seen along the contact normal (from the second party towards the
        // first), signed so that positive is towards the other car.
        const float g = ISimable::HandleValue(self->GetInstanceHandle()) == record.firstOwner ? 1.0f : -1.0f;
        // With self as first party, normal (1, 0, 0), own x velocity -10 and the other's -4, the
        // closings are 10 and 4, a difference of 6 to compare with kRamSpeed.
        const float ownClosing = -g * Dot(VelocityOf(self), record.normal);
        const float hitClosing = -g * Dot(VelocityOf(hit), record.normal);
        const bool rammed = ownClosing - hitClosing > kRamSpeed;
        ITrafficAI* traffic = nullptr;
        // A claim needs a hard impulse, enough closing speed from this car and a victim that
        // offers ITrafficAI; the interface query runs only after the first two hold.
        if (impact && rammed && hit->QueryInterface(&traffic)) {
            mLastClaimTime = now;
            AI::RaceStatusService::Get().CountInsuranceClaim(mRacerRecord);
        }
        // The car is still named as cause, but with time 0 the stamp looks old rather than fresh.
        if (!rammed) t = 0.0f;
    }
    hit->SetCause(ICause::GetInstanceHandle(), t);
}

void AIPerpVehicle::OnHit(IExplosion* event, ISimable* hit) {
    if (event == nullptr || hit == nullptr) return;
    const float time = event->GetEventTime();
    // Uses the time of the explosion, not of the hit, so an object reached after kCauseLifetime
    // has passed is not blamed on this car.
    if (Sim::GetTime() - time <= kCauseLifetime) hit->SetCause(ICause::GetInstanceHandle(), time);
}
