/*
 * Turns an AI car's desired speed into gas, brake and handbrake, and also shifts gears where the
 * gearbox isn't automatic or the drag logic is in charge. Each Update picks one source for the
 * shared member command, from -1 (brake) to 1 (full gas): staging revs, a rev pattern, the drag
 * logic or a PID speed loop. It then splits command into pedal values. The shift timers, rev
 * pattern position and throttle scale live between calls, so Update must run every tick, and only
 * while IsActive holds. Reset puts that state back to its start.
 */
#include "ai/AIVehicleControlThrottlePid.h"

#include "ai/AIServices.h"
#include "ai/AITables.h"
#include "ai/AIVehicle.h"
#include "ai/IInput.h"
#include "core/Random.h"
#include "game/main/StartupOptions.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "vehicle/performance/DrivetrainUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kRadToDeg = 57.29578f;
// The slip ratio at which every chassis' tyres pull hardest.
constexpr float kOptimalSlip = 0.15f;
// The vehicle record's mass (byte offset).
constexpr uint32_t kMassOffset = 560;

// Registers at static initialisation, under the same key that GetName returns. The prototype hands
// its caller a raw new object.
AIVehicleControlFactory::Prototype sRegister(AI::ClassKey("AIVehicleControlThrottlePid"),
                                             [](AIVehicleControlParams& params) -> AIVehicleControl* {
                                                 return new AIVehicleControlThrottlePid(params);
                                             });

// Copies the first element with memcpy, so the stored bytes need no float alignment. An invalid
// attribute, an element smaller than a float, a null pointer or a non-finite value all read as 0.
float Attribute(const Attrib::Instance& tuning, uint32_t key) {
    const Attrib::Attribute a = tuning.Get(key);
    if (!a.IsValid() || a.mNode->mDefinition->GetElementSize() < sizeof(float)) return 0.0f;
    const void* p = a.GetElementPointer(0);
    if (p == nullptr) return 0.0f;
    float value;
    std::memcpy(&value, p, sizeof value);
    return std::isfinite(value) ? value : 0.0f;
}

// A race of a type within first..last exists.
bool RaceTypeIn(AI::IRaceStatus& race, int first, int last) {
    // The race type is read only once a race with parameters exists. Without one the answer is
    // false, so Update treats the car as not in a drag race.
    if (!race.Exists() || !race.HasRaceParameters()) return false;
    const int type = race.GetRaceType();
    return type >= first && type <= last;
}

} // namespace

// Draws four rev patterns once per object: a throttle of 0.4 plus RandomFloat(0.5f), and low and
// high turning points as fractions of redline. Reset runs first and leaves these tables alone.
AIVehicleControlThrottlePid::AIVehicleControlThrottlePid(AIVehicleControlParams& params)
    : AIVehicleControl(params), pid(4, 4, 0.1f) {
    Reset();
    for (int i = 0; i < 4; ++i) {
        revThrottle[i] = 0.4f + RandomFloat(0.5f);
        revLow[i] = TuningA(kRevLow) + RandomFloat(0.25f);
        revHigh[i] = TuningA(kRevHigh) - RandomFloat(0.4f);
    }
    revIndex = 0;
}

UCrc32 AIVehicleControlThrottlePid::GetName() const {
    return AI::ClassKey("AIVehicleControlThrottlePid");
}

// Update uses vehicle and vehicleAI without checking them, so this test is its precondition.
bool AIVehicleControlThrottlePid::IsActive() const {
    return mParams.vehicle != nullptr && mParams.vehicleAI != nullptr &&
           (mParams.vehicleAI->GetControlRequests() & IVehicleAI::kRequestThrottle) != 0 &&
           !mParams.vehicleAI->IsReverseTimerRunning();
}

// Reads 0 without an owner, as Attribute does for a missing value. A chance that reads 0 makes its
// RandomFloat test fail.
float AIVehicleControlThrottlePid::TuningA(uint32_t key) const {
    return mParams.owner != nullptr ? Attribute(mParams.owner->GetTuningA(), key) : 0.0f;
}

float AIVehicleControlThrottlePid::TuningB(uint32_t key) const {
    return mParams.owner != nullptr ? Attribute(mParams.owner->GetTuningB(), key) : 0.0f;
}

float AIVehicleControlThrottlePid::ApproachRate(float error) {
    return AI::TableG2().GetValue(error);
}

void AIVehicleControlThrottlePid::Reset() {
    command = lastSeek = lastRpm = 0.0f;
    shiftVotes = 0;
    // Negative means ready to shift; a shift sets it to 1 and Update counts it down.
    shiftTimer = -1.0f;
    launchReached = false;
    stageTimer = revTimer = 0.0f;
    // The rev tables stay as drawn; the pattern starts again from its first.
    revIndex = 0;
    revRising = true;
    // In gear DragDrive copies this into command, so -1 brakes until a shift or a fixed throttle
    // value replaces it.
    throttleScale = -1.0f;
    pitch = 0.0f;
    fullThrottleLowGears = earlyShift = false;
    rerollPending = true;
    shiftDelay = 0.0f;
    downshiftsLeft = 1;
    wheelieNitrous = RandomFloat(1.0f) < TuningA(kWheelieNitrousChance);
    pid.period = 0.1f;
    for (int i = 0; i < 3; ++i) {
        pid.learningRate[i] = 5e-6f;
        pid.threshold[i] = 0.01f;
        pid.gainMax[i] = 0.0f;
    }
    pid.gainMin[0] = -0.4f;
    pid.gainMin[1] = -0.6f;
    pid.gainMin[2] = -0.01f;
}

// After the fourth pattern the index wraps to 0, and only that wrap clears revTimer.
void AIVehicleControlThrottlePid::NextRevPattern() {
    if (++revIndex > 3) {
        revIndex = 0;
        revTimer = 0.0f;
    }
    revRising = true;
}

// Holds the pattern's throttle until the revs pass its high mark, then gives no gas until they
// fall below its low mark. With a redline of 8000 and a high of 0.9, the gas drops above 7200 rpm.
// Without an engine both sides compare as 0, so only the timer moves the pattern on.
void AIVehicleControlThrottlePid::RevPattern(float dt) {
    IEngine* engine = mParams.owner != nullptr ? mParams.owner->GetEngine() : nullptr;
    const float rpm = engine != nullptr ? engine->GetRPM() : 0.0f;
    const float redline = engine != nullptr ? engine->GetRedline() : 0.0f;
    const int i = std::clamp(revIndex, 0, 3);
    if (revRising) {
        command = revThrottle[i];
        if (rpm > redline * revHigh[i]) revRising = false;
    } else {
        command = 0.0f;
        if (rpm < redline * revLow[i]) NextRevPattern();
    }
    // Past 5 seconds each call skips at least one pattern until the wrap clears the timer. From
    // index 1, three calls step through 2 and 3 to 0.
    if (revTimer > 5.0f)
        NextRevPattern();
    else
        revTimer += dt;
}

void AIVehicleControlThrottlePid::HoldStagingRevs(float dt) {
    IVehicle* vehicle = mParams.vehicle;
    if (vehicle != nullptr) vehicle->SetAid(0, 0, false);
    // For the first second of staging command keeps its earlier value.
    if (stageTimer < 1.0f) {
        stageTimer += dt;
        return;
    }
    IEngine* engine = mParams.owner != nullptr ? mParams.owner->GetEngine() : nullptr;
    if (vehicle == nullptr || engine == nullptr) {
        command = 0.8f;
        return;
    }
    const float b = mParams.chassis != nullptr ? mParams.chassis->GetLaunchReadiness() : 0.0f;
    const Vector3 range = Physics::Info::LevelToRange(vehicle->GetVehicleAttributes(), b);
    const float idle = engine->GetIdleRPM(), span = engine->GetMaxRPM() - idle;
    // range.y is the centre and range.x the width of a rev band, both as fractions of the span
    // from idle to maximum. With idle 1000, maximum 8000, y 0.6 and x 0.2, the band runs from 4500
    // to 5900 rpm.
    const float low = idle + span * (range.y - range.x * 0.5f),
                high = idle + span * (range.y + range.x * 0.5f);
    const float rpm = engine->GetRPM();
    if (rpm < low && !launchReached) {
        command = 1.0f;
        return;
    }
    launchReached = true;
    // Once the band has been reached, gas stays full below its upper edge and drops to 0.15 above
    // it, unless readiness has met the staging value. The owner can't be null here, as the engine
    // came from it.
    command = b >= mParams.owner->GetStagingValue() || rpm < high ? 1.0f : 0.15f;
}

// True means nitrous is running or has just been asked for. DragDrive then drops the falling nose
// as a reason to shift.
bool AIVehicleControlThrottlePid::TryNitrous() {
    IEngine* engine = mParams.owner != nullptr ? mParams.owner->GetEngine() : nullptr;
    if (engine == nullptr) return false;
    if (mParams.transmission != nullptr && mParams.transmission->GetGear() == 4 && engine->HasNOS() &&
        engine->GetNOSCharge() > 0.0f && !engine->IsNOSEngaged()) {
        if (IInput* input = Input()) input->SetNitrous(true);
        return true;
    }
    return engine->IsNOSEngaged();
}

// Shifts by chance near the shift points, upward only while revs rise and downward only while they
// fall. The shift timer blocks another try for about a second after each one.
void AIVehicleControlThrottlePid::ShiftByRpm() {
    ITransmission* gearbox = mParams.transmission;
    IEngine* engine = mParams.owner != nullptr ? mParams.owner->GetEngine() : nullptr;
    IVehicle* vehicle = mParams.vehicle;
    if (gearbox == nullptr || engine == nullptr || vehicle == nullptr) return;
    if (shiftTimer > 0.0f || gearbox->IsShifting() || gearbox->IsReversing() || vehicle->IsForceStopped() ||
        vehicle->IsStaged())
        return;
    const int g = gearbox->GetGear(), top = gearbox->GetTopGear();
    const float n = engine->GetRPM();
    // The longer the engine stays past the shift point the likelier the
    // shift: a score in percent.
    auto decide = [&](float k, int to) {
        // The votes count ticks spent in the shift zone since the last shift. They and the timer
        // restart whatever Shift returns.
        const float score = 10.0f * k + float(shiftVotes) + 1.0f;
        if (RandomFloat(100.0f) < score) {
            gearbox->Shift(to);
            shiftVotes = 0;
            shiftTimer = 1.0f;
        }
    };
    if (g < top && n > lastRpm) {
        const float up = gearbox->GetShiftPoint(g, g + 1);
        if (n > up - 300.0f) {
            ++shiftVotes;
            const float redline = engine->GetRedline();
            // With a shift point of 7000 and 6900 rpm, k is (6900 - 6700) / 100 = 2. On the first
            // vote the score is 20 + 1 + 1, or 22 percent.
            const float k = n <= up ? std::round((n - (up - 300.0f)) / 100.0f)
                                    : std::round(3.0f - std::round((n - up) / ((redline - up) / 3.0f)));
            // If redline equals the shift point, the division above gives infinity, and k then
            // counts as 0.
            decide(std::isfinite(k) ? k : 0.0f, g + 1);
        }
    } else if (g > 2 && n < lastRpm) {
        // The branch needs a gear above 2, so a downshift here can't end in neutral, which is gear
        // 1.
        const float down = gearbox->GetShiftPoint(g, g - 1);
        if (n < down + 300.0f) {
            ++shiftVotes;
            const float idle = engine->GetIdleRPM();
            const float k = down <= n ? std::round(((down + 300.0f) - n) / 150.0f)
                                      : std::round(2.0f - std::round((down - n) / ((down - idle) * 0.5f)));
            decide(std::isfinite(k) ? k : 0.0f, g - 1);
        }
    }
    lastRpm = n;
}

// Runs the car while the owner's pending flag is set. Each tick either adjusts throttleScale for
// traction or, when there is a reason to shift, waits out a random delay and then shifts. Every
// path past the null check ends in output, which writes command.
void AIVehicleControlThrottlePid::DragDrive(float dt) {
    ITransmission* gearbox = mParams.transmission;
    IEngine* engine = mParams.owner->GetEngine();
    IChassis* chassis = mParams.chassis;
    if (gearbox == nullptr || engine == nullptr) return;
    const bool neutral = gearbox->GetGear() == 1;
    // Reads the gear afresh, because a Shift below may have changed it since neutral was set. In
    // neutral it revs with the handbrake on.
    auto output = [&] {
        if (gearbox->GetGear() == 1) {
            RevPattern(dt);
            handbrake = 1.0f;
        } else {
            command = throttleScale;
        }
    };
    if (mParams.vehicleAI->GetSeekValue() <= 0.0f) {
        throttleScale = -1.0f;
        output();
        return;
    }
    if (gearbox->IsShifting() || !mParams.vehicleAI->UsesRaceLine()) {
        output();
        return;
    }
    // The pitch of the body's forward axis, and how fast it changes.
    const IRigidBody* rigid = mParams.owner->GetRigidBody();
    const Vector3 f = rigid != nullptr ? rigid->GetForwardVector() : Vector3{0.0f, 0.0f, 1.0f};
    // The clamp matters because rounding can push the component just past 1, where asin returns
    // NaN.
    const float theta = std::asin(std::clamp(f.y, -1.0f, 1.0f)) * kRadToDeg;
    const float thetaRate = dt > 0.0f ? (theta - pitch) / dt : 0.0f;
    pitch = theta;
    const float n = engine->GetRPM(), redline = engine->GetRedline();
    const int g = gearbox->GetGear(), top = gearbox->GetTopGear();
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    const bool wheelie = RaceTypeIn(race, 19, 21);
    const bool lifted = chassis != nullptr && !chassis->IsWheelOnGround(0) && !chassis->IsWheelOnGround(1);

    // The nose is falling when pitch is above 15 degrees and dropping faster than 0.4 degrees a
    // second, with revs above 70 percent of redline.
    bool falling = wheelie && theta > 15.0f && thetaRate < -0.4f && n > 0.7f * redline;
    const bool early = earlyShift && n > 0.7f * redline;
    // With both front wheels up in a wheelie race, the shift comes at 83 percent of redline, or at
    // once from neutral. Otherwise the gearbox's own shift point decides.
    const bool up = lifted && wheelie ? (n > 0.83f * redline || g == 1)
                                      : (g != top && n > gearbox->GetShiftPoint(g, g + 1));
    const bool down = g >= 3 && n < 0.5f * gearbox->GetShiftPoint(g, g - 1);
    if (wheelieNitrous && lifted && wheelie && falling && g != 2) falling = !TryNitrous();

    if (!(falling || early || up || down) || shiftTimer >= 0.0f) {
        // Traction: the throttle follows the driven wheels' slip.
        rerollPending = true;
        const bool front = gearbox->GetDriveSplit() > 0.1f;
        const float s1 = chassis != nullptr ? chassis->GetWheelSlip(front ? 0 : 2) : 0.0f;
        const float s2 = chassis != nullptr ? chassis->GetWheelSlip(front ? 1 : 3) : 0.0f;
        // Gas grows by 15 percent a tick while either driven wheel is below the best slip and the
        // nose isn't rising fast: 0.65, 0.75, 0.86, 0.99, then 1. Otherwise it shrinks by 5
        // percent. Scaling keeps the sign, so a negative value turns positive only by an
        // assignment.
        if (lifted && !wheelie)
            throttleScale = 0.5f;
        else if (fullThrottleLowGears && (g == 2 || g == 3) && !wheelie)
            throttleScale = 1.0f;
        else if ((s1 < kOptimalSlip || s2 < kOptimalSlip) && thetaRate < 13.0f)
            throttleScale = std::min(1.15f * throttleScale, 1.0f);
        else if (lifted)
            throttleScale = 0.5f;
        else
            throttleScale = 0.95f * throttleScale;
        output();
        return;
    }
    if (rerollPending) {
        float lo, hi;
        if (neutral) {
            lo = TuningA(kNeutralShiftLow);
            hi = 0.0f;
            const Attrib::Instance& tuning = mParams.owner->GetTuningA();
            const Attrib::Collection* c = tuning.GetCollection();
            // The float sits at byte 16 of the layout, so the layout must hold at least 20 bytes.
            if (c != nullptr && c->GetClass() != nullptr && tuning.GetLayoutPointer() != nullptr &&
                c->GetClass()->GetLayoutSize() >= 20)
                std::memcpy(&hi, static_cast<const uint8_t*>(tuning.GetLayoutPointer()) + 16, sizeof hi);
            if (!std::isfinite(hi)) hi = 0.0f;
        } else if (lifted) {
            lo = TuningA(kLiftedShiftLow);
            hi = TuningA(kLiftedShiftHigh);
        } else {
            lo = TuningA(kShiftLow);
            hi = TuningA(kShiftHigh);
        }
        const float j = lo + RandomFloat(1.0f) * (hi - lo);
        shiftDelay = RandomFloat(j);
        if (neutral) {
            // With j at 0.5, a draw of 0.2 and a scale of 1, the delay is 0.2 + 3 - 0.5 = 2.7.
            // That is below 3, so it is replaced by 2.7 less RandomFloat(0.7f).
            shiftDelay += 3.0f - j * TuningA(kNeutralDelayScale);
            if (shiftDelay < 3.0f) shiftDelay = 2.7f - RandomFloat(0.7f);
        }
        fullThrottleLowGears = RandomFloat(1.0f) < TuningA(kFullThrottleChance);
        earlyShift = RandomFloat(1.0f) < TuningA(kEarlyShiftChance);
        rerollPending = false;
    }
    // Update counts the delay down, and the shift waits until it is negative.
    if (shiftDelay >= 0.0f) {
        output();
        return;
    }
    bool shifted = false;
    // A needed downshift comes first, and top gear allows nothing else. The chance downshift uses
    // up its one try per Reset even if Shift refuses.
    if (down) {
        shifted = gearbox->Shift(g - 1);
    } else if (g >= top) {
    } else if (g > 2 && downshiftsLeft > 0 && RandomFloat(1.0f) < TuningB(kDownshiftChance)) {
        shifted = gearbox->Shift(g - 1);
        --downshiftsLeft;
    } else {
        shifted = gearbox->Shift(g + 1);
    }
    // Only an accepted shift starts the timer, so a refused one can be tried again next tick. The
    // throttle restarts from 0.65 either way.
    if (shifted) shiftTimer = 1.0f;
    throttleScale = 0.65f;
    output();
}

void AIVehicleControlThrottlePid::Update(float dt) {
    IInput* input = Input();
    AIVehicle* owner = mParams.owner;
    IVehicle* vehicle = mParams.vehicle;
    ITransmission* gearbox = mParams.transmission;
    IChassis* chassis = mParams.chassis;
    if (input == nullptr || owner == nullptr) return;
    float gas = 0.0f, brake = 0.0f;
    handbrake = 0.0f;
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    const bool drag = RaceTypeIn(race, 16, 22);
    const float desired = mParams.vehicleAI->GetSeekValue();

    // With the pending flag set DragDrive does its own shifting, so the two never compete.
    if (!input->IsAutomaticTransmission() && !owner->GetPendingFlag()) ShiftByRpm();

    const GRacerInfo* racer = race.GetRacerInfo(mParams.simable);
    const int state = racer != nullptr ? race.GetRacerState(racer) : -1;
    if (vehicle->IsStaged()) {
        HoldStagingRevs(dt);
    } else if (drag && (state == 6 || state == 5 || state == 3)) {
        if (state == 6)
            RevPattern(dt);
        else
            command = 0.0f;
        handbrake = 1.0f;
    } else if (vehicle->IsForceStopped()) {
        if (vehicle->GetRaceMode() == IVehicle::RACE_MODE_DRAG) {
            command = 0.0f;
            // Clearing these makes the next staging wait its second and build its revs again.
            launchReached = false;
            stageTimer = 0.0f;
        } else {
            command = 0.8f;
        }
    } else if (!owner->IsReversingFlag() && owner->IsHardTurn()) {
        command = 1.0f;
        handbrake = 1.0f;
    } else if (owner->GetPendingFlag()) {
        DragDrive(dt);
    } else {
        // The speed loop.
        const float s = desired, v = vehicle->GetSpeed();
        float ff = 0.0f;
        const IRigidBody* body = owner->GetRigidBody();
        if (v > s && chassis != nullptr && gearbox != nullptr && owner->GetPhysicsAttributes().IsValid() &&
            body != nullptr) {
            // What the drivetrain, the air and the slope take when the gas
            // comes off: the braking that is already there.
            const float radius = chassis->GetWheelRadius(gearbox->GetDriveSplit() > 0.1f ? 0 : 2);
            const float mass = VehicleRecordFloat(*owner, kMassOffset);
            const float sinPitch = std::clamp(body->GetForwardVector().y, -1.0f, 1.0f);
            const float force =
                std::max(0.0f, std::fabs(gearbox->GetDriveTorque()) / radius +
                                   chassis->GetDragCoefficient() * v * v + mass * 9.8f * sinPitch);
            // A quarter of the speed these forces take in one step is added to the target. At 2
            // m/s² and a dt of 0.1 that is 0.05. It may not lift the target above the current
            // speed, and a zero mass or radius ends as 0.
            ff = 0.25f * dt * force / mass;
            if (!std::isfinite(ff)) ff = 0.0f;
            if (s + ff > v) ff = v - s;
        }
        if (s == 0.0f) {
            command = -1.0f;
        } else if (gearbox != nullptr && gearbox->IsReversing()) {
            command = v > 1.0f ? -1.0f : (s > v ? 0.8f : -0.3f);
        } else if (v < -1.0f) {
            command = -1.0f;
        } else if (std::isfinite(s) && std::isfinite(v)) {
            // A jump of the desired speed enters no rate sample.
            const int kind = std::fabs(s - lastSeek) <= 1.0f ? 0 : 1;
            pid.Update(kind, std::fabs(s + ff), v, ApproachRate(v - s), dt);
            // Below a speed of 10 fixed gains replace the learned ones before the output is read.
            if (v < 10.0f) {
                pid.gain[0] = -1.0f;
                pid.gain[1] = pid.gain[2] = 0.0f;
            }
            // The output is added to the last command, so the clamp further down also stops it
            // from building up without limit.
            command += pid.GetOutput();
            if (v < 5.0f && v < s) command = 1.0f;
        }
    }

    lastSeek = desired;
    if (!std::isfinite(command)) command = 0.0f;
    command = std::clamp(command, -1.0f, 1.0f);
    // A full -1 gives a brake of 0.8, and a positive command gives none.
    brake = std::clamp(-command, 0.0f, 0.8f);
    const bool started = mParams.vehicleAI->IsLaneChangeAllowed();
    if (!started && drag) {
        gas = std::clamp(command, 0.0f, 1.0f);
    } else if (!started && !TheGameSwitches.bootToRace) {
        // On the line: in neutral, brake on, revving by the pattern.
        if (gearbox != nullptr && gearbox->GetGear() != 1) gearbox->Shift(1);
        // Overwrites whatever the branches above chose for command.
        RevPattern(dt);
        brake = 1.0f;
        gas = command;
    } else if (drag) {
        gas = std::clamp(command, 0.0f, 1.0f);
    } else {
        if (gearbox != nullptr && gearbox->GetGear() == 1 && !gearbox->IsShifting()) gearbox->Shift(2);
        const float cap = std::fabs(vehicle->GetSlip()) < 0.05f || vehicle->GetSpeed() < 5.0f ? 1.0f : 0.5f;
        // A landing timer of 1 gives about 0.85, leaving 15 percent of the gas. From about 1.39 on
        // the gas is cut fully.
        const float landing =
            std::min(1.2f * std::sqrt(0.5f * std::max(owner->GetLandingTimer(), 0.0f)), 1.0f);
        gas = std::min(std::max(command, 0.0f), cap) * (1.0f - landing);
        if (vehicle->GetSpeed() > 4.1667f && chassis != nullptr) {
            // Less gas the more the front wheels are turned.
            const float steer = std::fabs((chassis->GetWheelSteer(0) + chassis->GetWheelSteer(1)) * 0.5f);
            // The cut starts at a steer of about 0.008, reaches half near 0.067 and is complete at
            // 0.125.
            gas *= 1.0f - std::clamp((steer - 0.00833334f) / 0.1166667f, 0.0f, 1.0f);
        }
    }
    if (!std::isfinite(gas)) gas = 0.0f;
    input->SetGas(gas);
    input->SetBrake(brake);
    input->SetHandbrake(handbrake);
    // Both timers run down here whichever branch was taken, after the shift logic has read them.
    shiftTimer -= dt;
    shiftDelay -= dt;
}
