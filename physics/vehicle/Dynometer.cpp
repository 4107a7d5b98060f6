/*
 * Puts a car through a measured performance test as a state machine. Each Step runs the current
 * state, lets Enter reset what a new state measures, and then adds the distance covered. The
 * samples feed two parallel records: the figures, whose bit mask tells Publish whether there is
 * anything to post, and the milestones, from which FillResults builds the message. The shared test
 * kind is read again on each step and decides when acceleration ends and whether top speed is
 * measured. Steps must come in time order, because elapsed times are differences of the times
 * passed in.
 */
#include "physics/vehicle/Dynometer.h"

#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"

#include <cmath>

namespace Physics {

namespace {

// The order must match figures 1 to 6, since Accelerate records entry i as figure kTimeTo20 + i:
// 100 mph is entry 4 and lands in figure 5.
constexpr float kSpeedMilestones[6] = {20.0f, 40.0f, 60.0f, 80.0f, 100.0f, 150.0f};
// Entry i pairs with mBrakingMarks[i] and figure kStopFrom100 + i, so 60 mph, entry 2, ends up in
// figure 23.
constexpr float kBrakingMarks[5] = {100.0f, 80.0f, 60.0f, 40.0f, 20.0f};

// A speed that is not a number counts as standing still, so that no rule
// compares against it and no figure takes it.
float SafeMph(float speed) {
    return std::isfinite(speed) ? speed * DynoProgramme::kToMph : 0.0f;
}

} // namespace

DynoProgramme::DynoProgramme() {
    ClearAll();
}

// The index is not checked: it must lie in 0 to 26, which also keeps the shift inside the 32-bit
// mask.
void DynoProgramme::Record(int figure, float value) {
    mFigures[figure] = value;
    mMeasured |= 1u << figure;
}

void DynoProgramme::ClearFigures(int first, int last) {
    for (int i = first; i <= last; ++i) {
        mFigures[i] = 0.0f;
        mMeasured &= ~(1u << i);
    }
}

void DynoProgramme::ClearAll() {
    ClearFigures(0, kFigures - 1);
    for (int i = 0; i < 5; ++i) {
        mBrakingMarks[i] = 0.0f;
        mMarked[i] = false;
    }
    for (int i = 0; i < kMilestones; ++i) {
        mMilestones[i] = Sample{};
        mDone[i] = false;
        mStarted[i] = false;
    }
    mDistance = 0.0f;
}

void DynoProgramme::Step(IDynoCar& car, float now, float dt) {
    const float speed = std::isfinite(car.GetSpeed()) ? car.GetSpeed() : 0.0f;
    const State next = RunStep(car, now, SafeMph(speed));
    if (next != mState) Enter(car, next, now);
    // Comes after Enter, so a state that zeroes the distance still counts this step's travel. A
    // product that is not finite is left out, since adding it once would spoil mDistance for the
    // rest of the run.
    const float covered = car.GetSpeed() * dt;
    if (std::isfinite(covered)) mDistance += covered;
}

void DynoProgramme::Enter(IDynoCar& car, State next, float now) {
    mState = next;
    switch (next) {
    case kSettle:
        mRunStart = now;
        break;
    case kAcceleration:
        mRunStart = now;
        // Neutral lets the engine rev while the car is held; Accelerate shifts to first at the
        // launch.
        car.Shift(1);
        ClearFigures(1, 18);
        mDistance = 0.0f;
        break;
    case kTopSpeed:
        // The figure has to start at 0 because TopSpeed uses it as the reference speed to settle
        // around. Clearing mLaunched sends the next pass through the launch again.
        ClearFigures(kTopSpeedFigure, kTimeToTopSpeed);
        mDistance = 0.0f;
        mLaunched = false;
        break;
    case kBraking:
        ClearFigures(kStopFrom100, kStopFrom100 + 4);
        mBraking = false;
        // In reverse or neutral the car could not make the run-up to 80 mph that Brake may need.
        if (car.GetGear() < 2) car.Shift(2);
        break;
    default:
        break;
    }
    mPhaseStart = now;
}

DynoProgramme::State DynoProgramme::RunStep(IDynoCar& car, float now, float speed) {
    car.ClearSteeringAndHandbrake();
    const int kind = GetDynoSettings().testKind;
    switch (mState) {
    case kSetup:
        car.PlaceAtStart();
        car.ResetInput();
        car.Shift(1);
        ClearAll();
        car.SetHold(true);
        mLaunchRPM = car.GetLaunchRPM();
        mTopSpeedRating = car.GetTopSpeedRating();
        if (!std::isfinite(mTopSpeedRating)) mTopSpeedRating = 0.0f;
        return kSettle;
    case kSettle:
        // The negated comparison also keeps waiting if the time difference is not a number. Single
        // runs leave on their first settling step.
        if (kind == DynoSettings::kFullProgramme && !(now - mPhaseStart > 3.0f)) return kSettle;
        return kAcceleration;
    case kAcceleration:
        return Accelerate(car, now, speed);
    case kTopSpeed:
        return TopSpeed(car, now, speed);
    case kBraking:
        return Brake(car, now, speed);
    case kFinish:
        // Must come before the return to set-up, where ClearAll wipes the milestones and the mask.
        Publish();
        car.Stop();
        car.Shift(2);
        if (kind != DynoSettings::kFullProgramme) {
            GetDynoSettings().testRunning = false;
            GetDynoSettings().testKind = DynoSettings::kFullProgramme;
        }
        return kSetup;
    }
    return mState;
}

// Accelerate calls this after storing its samples. The tests here are strict where the records
// accept equality, so the 100 mph or quarter-mile result that ends a run has already been taken.
bool DynoProgramme::AccelerationDone(IDynoCar& car, float now, float speed) {
    const bool quarter = mDistance > kQuarterMile;
    switch (GetDynoSettings().testKind) {
    case 0:
        return speed > 100.0f;
    case 2:
        return quarter;
    case 3:
        if (speed > 150.0f || (now - mPhaseStart >= 25.0f && speed > 100.0f && quarter)) {
            // Straight to the car's rated top speed, with a last sample above
            // it so that the top-speed step waits for one frame.
            if (mTopSpeedRating > 5.0f) {
                // With a rating of 180 mph the car is set to about 80.47 m/s and the last sample
                // to 190. The first top-speed frame at 180 then fails the comparison, and the
                // second compares against 180.
                car.SetSpeed(mTopSpeedRating * kFromMph);
                mLast.speed = mTopSpeedRating + 10.0f;
            }
            return true;
        }
        return false;
    default:
        return speed > 100.0f && quarter;
    }
}

DynoProgramme::State DynoProgramme::Accelerate(IDynoCar& car, float now, float speed) {
    car.SetBrake(0.0f);
    if (!mLaunched) {
        car.SetHold(true);
        car.SetGas(0.75f);
        car.Shift(1);
        // Only a real engine speed launches: one that is not a number never
        // reaches the launch rpm.
        if (car.GetRPM() >= mLaunchRPM) {
            car.SetHold(false);
            car.Shift(2);
            car.SetGas(1.0f);
            mLaunched = true;
            // Acceleration times count from the launch, not from the revving before it. mRunStart
            // keeps the earlier time, which the top-speed and braking samples use.
            mPhaseStart = now;
        }
    } else {
        car.SetGas(1.0f);
        const Sample s{speed, now - mPhaseStart, mDistance, 0.0f};
        // A figure still at 0 counts as not taken, so the first sample at or above a speed is the
        // one kept. One sample may fill several figures.
        for (int i = 0; i < 6; ++i)
            if (!(mFigures[kTimeTo20 + i] > 0.0f) && speed >= kSpeedMilestones[i])
                Record(kTimeTo20 + i, s.elapsed);
        if (!(mFigures[kEighthMileTime] > 0.0f) && mDistance >= kEighthMile) {
            Record(kEighthMileTime, s.elapsed);
            Record(kEighthMileSpeed, speed);
        }
        if (!(mFigures[kQuarterMileTime] > 0.0f) && mDistance >= kQuarterMile) {
            Record(kQuarterMileTime, s.elapsed);
            Record(kQuarterMileSpeed, speed);
        }
        AccelerationMilestones(s);
        mLast = s;
    }
    return AccelerationDone(car, now, speed) ? kTopSpeed : kAcceleration;
}

DynoProgramme::State DynoProgramme::TopSpeed(IDynoCar& car, float now, float speed) {
    const int kind = GetDynoSettings().testKind;
    if (kind != 3 && kind != DynoSettings::kFullProgramme) return kBraking;
    car.SetBrake(0.0f);
    car.SetGas(1.0f);
    const float top = mFigures[kTopSpeedFigure];
    // The speed is steady once it stays between 1 mph below and 0.5 mph above the reference for
    // half a second. With a reference of 120, a reading of 120.4 lets the timer run on, while
    // 120.6 becomes the new reference and restarts it. The reference is stored without Record, so
    // an unsettled speed does not count as measured.
    if (speed > top + 0.5f || speed < top - 1.0f) {
        mFigures[kTopSpeedFigure] = speed;
        mPhaseStart = now;
    } else {
        mMilestones[kMTopSpeed] = Sample{speed, now - mRunStart, mDistance, speed};
        mDone[kMTopSpeed] = true;
        if (now - mPhaseStart >= 0.5f) {
            Record(kTopSpeedFigure, speed);
            Record(kTimeToTopSpeed, now - mRunStart);
            return kBraking;
        }
    }
    // The quick test skips the half second and ends as soon as the speed has not fallen since the
    // last frame.
    if (kind == 3 && mTopSpeedRating > 5.0f && speed >= mLast.speed) {
        Record(kTopSpeedFigure, speed);
        Record(kTimeToTopSpeed, now - mRunStart);
        return kBraking;
    }
    mLast = Sample{speed, now - mRunStart, mDistance, 0.0f};
    return kTopSpeed;
}

DynoProgramme::State DynoProgramme::Brake(IDynoCar& car, float now, float speed) {
    // The single runs hold the car at a set speed; a frame so held has
    // finished its run-up, so braking starts there (otherwise a car held
    // below 80 mph would drive on for ever).
    bool held = false;
    const int kind = GetDynoSettings().testKind;
    // The set speeds are about 62 mph for kind 0, 0.2 mph for kind 2 and 102 mph for kind 3, so
    // kinds 0 and 3 start just above the 60 and 100 mph marks. Each lies below its own threshold,
    // so a car that has taken the speed is not set to it again.
    if (kind == 0 && speed > 65.0f) {
        car.SetSpeed(27.71586f);
        held = true;
    } else if (kind == 2 && speed > 10.0f) {
        car.SetSpeed(0.1f);
        held = true;
    } else if (kind == 3 && speed > 105.0f) {
        car.SetSpeed(45.59706f);
        held = true;
    }
    if (held) speed = SafeMph(car.GetSpeed());
    if (!mBraking) {
        if (speed < 80.0f && !held) {
            car.SetGas(1.0f);
            return kBraking;
        }
        mBraking = true;
        mPhaseStart = now;
    }
    car.SetGas(0.0f);
    // Full braking begins in the same step that marks the distance for the stop from 100 mph;
    // above that the brake is only lightly applied.
    if (speed > 100.0f) {
        car.SetBrake(0.1f);
        mPhaseStart = now;
    } else {
        car.SetBrake(0.99f);
    }
    for (int i = 0; i < 5; ++i)
        if (!mMarked[i] && speed <= kBrakingMarks[i]) {
            mMarked[i] = true;
            mBrakingMarks[i] = mDistance;
        }
    BrakingMilestones(Sample{speed, now - mRunStart, mDistance, 0.0f});
    // The time test keeps the stop from completing in the step that starts the braking. A mark at
    // 500 m and a stand at 540 m give 40 * 3.2808, about 131.2 feet.
    if (speed <= 1.0f && now > mPhaseStart) {
        for (int i = 0; i < 5; ++i)
            if (mMarked[i]) Record(kStopFrom100 + i, (mDistance - mBrakingMarks[i]) * kToFeet);
        return kFinish;
    }
    return kBraking;
}

void DynoProgramme::AccelerationMilestones(const Sample& s) {
    auto once = [this, &s](int id, float value) {
        if (mDone[id]) return;
        mMilestones[id] = Sample{s.speed, s.elapsed, s.distance, value};
        mDone[id] = true;
    };
    if (s.speed >= 100.0f) once(kM0To100, s.elapsed);
    if (s.speed >= 60.0f) once(kM0To60, s.elapsed);
    // The whole start sample is kept so that its time can be subtracted later: 70 mph at 4 s and
    // 150 mph at 13 s give 9 s. A jump from below 70 straight to 150 or more does not start the
    // measurement.
    if (!mStarted[kM70To150] && s.speed >= 70.0f && s.speed < 150.0f) {
        mStarted[kM70To150] = true;
        mMilestones[kM70To150] = s;
    }
    if (mStarted[kM70To150] && !mDone[kM70To150] && s.speed >= 150.0f) {
        mMilestones[kM70To150].value = s.elapsed - mMilestones[kM70To150].elapsed;
        mDone[kM70To150] = true;
    }
    if (s.distance >= kQuarterMile) {
        once(kMQuarterTime, s.elapsed);
        once(kMQuarterSpeed, s.speed);
    }
    if (s.distance >= kSixtyFeet) once(kMSixtyFoot, s.elapsed);
}

void DynoProgramme::BrakingMilestones(const Sample& s) {
    // Each pair starts at its speed and completes when the car stands.
    auto pair = [this, &s](float from, int timeId, int distanceId) {
        if (!mStarted[timeId] && s.speed <= from) {
            mStarted[timeId] = mStarted[distanceId] = true;
            mMilestones[timeId] = mMilestones[distanceId] = s;
        }
        if (mStarted[timeId] && !mDone[timeId] && s.speed <= 1.0f) {
            mMilestones[timeId].value = s.elapsed - mMilestones[timeId].elapsed;
            mMilestones[distanceId].value = s.distance - mMilestones[distanceId].distance;
            mDone[timeId] = mDone[distanceId] = true;
        }
    };
    pair(100.0f, kM100To0Time, kM100To0Distance);
    pair(60.0f, kM60To0Time, kM60To0Distance);
}

void DynoProgramme::FillResults(Hermes::MDynoResults& out) const {
    out.TopSpeed = Value(kMTopSpeed);
    out.Time0To60 = Value(kM0To60);
    out.Time0To100 = Value(kM0To100);
    out.Distance60To0 = Value(kM60To0Distance);
    out.Time100To0 = Value(kM100To0Time);
    out.Time70To150 = mDone[kM70To150] ? mMilestones[kM70To150].value : kUnmeasured70To150;
    out.Time60Ft = Value(kMSixtyFoot);
    out.TimeQuarterMile = Value(kMQuarterTime);
    out.SpeedQuarterMile = Value(kMQuarterSpeed);
}

bool DynoProgramme::Publish() {
    if (mMeasured == 0) return false;
    Hermes::MDynoResults results;
    FillResults(results);
    results.Post(Hermes::Ports::kDyno);
    // With the mask empty, another call posts nothing until a new figure is recorded. The
    // milestones stay readable until the next set-up.
    mMeasured = 0;
    return true;
}

} // namespace Physics
