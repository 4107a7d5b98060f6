/*
 * Decides, from a vehicle's driver class, vehicle class and state, which behaviors, lists,
 * collision group and step rate it gets, and tracks a few per-vehicle values over time. The
 * decisions are functions without state; BehaviorSignature calls AIBehaviorFor for the AI
 * mechanic. LaunchHold, PostStepFlags, ScreenTime and DriverSettingsWatch remember values between
 * calls, so each vehicle or driver followed needs its own instance. Several rules compare driver
 * classes as bare numbers, so renumbering that enum would change their results.
 */
#include "vehicle/VehicleRules.h"

#include "vehicle/behavior/Behavior.h"

#include <cmath>

namespace VehicleRules {

namespace {

// Stands for any vehicle class in the table below.
constexpr UCrc32 kAny{};

// One rule of the AI table. Because the first match wins, a row for a specific vehicle class must
// stand above the kAny row of the same driver class, as the helicopter row does above the cop car
// row.
struct AIRow {
    int driverClass;
    UCrc32 vehicleClass;
    UCrc32 behavior;
};

// Searched top to bottom for the first match.
constexpr AIRow kAITable[] = {
    {4, kAny, UCrc32("AIVehicleEmpty")},   {9, kAny, UCrc32("AIVehicleEmpty")},
    {5, kAny, UCrc32("AIVehicleEmpty")},   {3, kAny, UCrc32("AIVehicleRacecar")},
    {1, kAny, UCrc32("AIVehicleTraffic")}, {2, kClassChopper, UCrc32("AIVehicleHelicopter")},
    {2, kAny, UCrc32("AIVehicleCopCar")},  {0, kAny, UCrc32("AIVehicleHuman")},
    {8, kAny, UCrc32("AIVehicleGhost")},   {6, kAny, UCrc32("AIVehicleHuman")},
    {7, kAny, UCrc32("AIVehicleGhost")},
};

// The list's number is its bit position, so it must stay below 32.
constexpr uint32_t Bit(eVehicleList list) {
    return 1u << list;
}

} // namespace

UCrc32 AIBehaviorFor(int driverClass, const UCrc32& vehicleClass) {
    for (const AIRow& row : kAITable)
        if (row.driverClass == driverClass && (row.vehicleClass == kAny || row.vehicleClass == vehicleClass))
            return row.behavior;
    // A driver class found in no row gets the first row's behavior, AIVehicleEmpty, so that row
    // should stay on top.
    return kAITable[0].behavior;
}

// The driver class gives the base lists, then activity and the trailer class add theirs. An active
// human ends up in players, racers and active racers; an inactive one swaps active racers for
// inactive. An unlisted driver class can still be in the inactive and trailer lists.
uint32_t ListsFor(int driverClass, int activityState, const UCrc32& vehicleClass) {
    const bool active = activityState != IVehicle::STATE_INACTIVE;
    uint32_t lists = 0;
    switch (driverClass) {
    case DRIVER_HUMAN:
        lists = Bit(VEHICLE_PLAYERS) | Bit(VEHICLE_RACERS);
        break;
    case DRIVER_TRAFFIC:
        lists = Bit(VEHICLE_AI) | Bit(VEHICLE_TRAFFIC);
        break;
    case DRIVER_COP:
        lists = Bit(VEHICLE_AI) | Bit(VEHICLE_COPS);
        break;
    case DRIVER_RACER:
        lists = Bit(VEHICLE_AI) | Bit(VEHICLE_AIRACERS) | Bit(VEHICLE_RACERS);
        break;
    case DRIVER_REMOTE:
        lists = Bit(VEHICLE_PLAYERS) | Bit(VEHICLE_RACERS) | Bit(VEHICLE_REMOTE);
        break;
    case DRIVER_REMOTE_GHOST:
        lists = Bit(VEHICLE_RACERS) | Bit(VEHICLE_REMOTE);
        break;
    case DRIVER_GHOST:
        lists = Bit(VEHICLE_GHOSTS);
        break;
    default:
        break;
    }
    // DRIVER_GHOST is left out on purpose of the rule: a ghost never joins the active racers,
    // though a remote ghost does.
    const bool racer = driverClass == DRIVER_HUMAN || driverClass == DRIVER_RACER ||
                       driverClass == DRIVER_REMOTE || driverClass == DRIVER_REMOTE_GHOST;
    if (racer && active) lists |= Bit(VEHICLE_ACTIVE_RACERS);
    if (!active) lists |= Bit(VEHICLE_INACTIVE);
    if (vehicleClass == kClassTrailer) lists |= Bit(VEHICLE_TRAILERS);
    return lists;
}

float PostStepRate(int driverClass) {
    if (driverClass == DRIVER_HUMAN) return 1.0f;
    if (driverClass == DRIVER_TRAFFIC) return 0.25f;
    return 0.5f;
}

// Without running suspension only the ground search counts. Otherwise the ground must be on no
// surface, and a single wheel on no surface is tolerated: counts 0 and 1 give false, 2 or more and
// negative counts give true.
bool IsOffWorld(bool suspensionRunning, bool groundOnNoSurface, int wheelsOnNoSurface, bool groundFound) {
    if (!suspensionRunning) return !groundFound;
    if (!groundOnNoSurface) return false;
    return wheelsOnNoSurface < 0 || wheelsOnNoSurface > 1;
}

uint32_t CollisionGroup(int driverClass, bool eventItemZero) {
    uint32_t group = 64;
    if (driverClass == DRIVER_HUMAN || driverClass == DRIVER_RACER || driverClass == DRIVER_REMOTE ||
        driverClass == DRIVER_REMOTE_GHOST)
        group = 0;
    else if (driverClass == DRIVER_COP)
        group = 128;
    // The bases 0, 64 and 128 lie far enough apart that adding 32 gives no clash: a cop gets 128
    // or 160.
    return eventItemZero ? group + 0x20 : group;
}

// The order of the checks is the precedence: suppressed mechanics first, then the override, human
// physics, the class-specific rules, and last the vehicle's own attribute.
UCrc32 BehaviorSignature(const UCrc32& mechanic, const SignatureInputs& in) {
    const UCrc32 none{};
    if (in.noPresentation && (mechanic == BEHAVIOR_MECHANIC_AUDIO || mechanic == BEHAVIOR_MECHANIC_DRAW ||
                              mechanic == BEHAVIOR_MECHANIC_EFFECTS || mechanic == BEHAVIOR_MECHANIC_DAMAGE))
        return none;
    if (mechanic == BEHAVIOR_MECHANIC_AUDIO && (!in.audioOn || in.driverClass == DRIVER_GHOST)) return none;
    // Placed after the suppressions, so an override cannot bring back audio for a ghost, yet it
    // does win over every rule below.
    if (in.hasOverride) return in.override;
    if (in.humanPhysics) {
        if (in.vehicleClass != kClassChopper) {
            if (mechanic == BEHAVIOR_MECHANIC_SUSPENSION) return UCrc32("ChassisHuman");
            if (mechanic == BEHAVIOR_MECHANIC_ENGINE) return UCrc32("Engine");
        }
        // Outside the chopper test, so human physics drops the reset behavior for choppers too.
        if (mechanic == BEHAVIOR_MECHANIC_RESET) return none;
    }
    if (mechanic == BEHAVIOR_MECHANIC_RIGIDBODY && in.driverClass == DRIVER_GHOST) return UCrc32("RBGhost");
    // Cars of driver classes 3 to 8 get the human chassis even without the human physics flag.
    if (mechanic == BEHAVIOR_MECHANIC_SUSPENSION && in.vehicleClass == kClassCar && in.driverClass >= 3 &&
        in.driverClass <= 8)
        return UCrc32("ChassisHuman");
    if (mechanic == BEHAVIOR_MECHANIC_DAMAGEPHYSICS && in.vehicleClass == kClassCar)
        return UCrc32("DamagePhysics");
    if (mechanic == BEHAVIOR_MECHANIC_AI) return AIBehaviorFor(in.driverClass, in.vehicleClass);
    if (mechanic == BEHAVIOR_MECHANIC_EFFECTS && (in.driverClass == DRIVER_HUMAN || in.isPlayer))
        return UCrc32("EffectsPlayer");
    return in.attribute;
}

// While the vehicle is held, the engine speed is graded into value; after Start sets the timer,
// later steps count it down until time or speed ends the hold.
void LaunchHold::Step(float dt, bool forceStopped, bool hasTransmission, bool shifting, float speed,
                      float windowStart, float windowWidth, float engineSpeed) {
    if (forceStopped) {
        // A running timer freezes value, so being held again does not grade it anew.
        if (timer <= 0.0f) {
            value = 0.0f;
            const float over = engineSpeed - windowStart;
            // Both ends of the window are excluded. With start 4000, width 1000 and engine speed
            // 4500, over is 500 and value becomes 0.75; outside the window it stays 0.
            if (windowStart > 0.0f && windowWidth > 0.0f && over > 0.0f && over < windowWidth)
                value = 0.5f + 0.5f * over / windowWidth;
        }
        return;
    }
    if (!(timer > 0.0f) || !hasTransmission) return;
    // Shifting pauses the countdown, but the speed limit below still applies during a shift.
    if (!shifting) {
        timer -= dt;
        if (timer <= 0.0f) Clear();
    }
    if (speed > 26.8218f) Clear();
}

// A start during a running hold is ignored, so the 4.5 is not renewed. A human whose value is 0
// gets no hold, and other drivers have theirs cleared.
void LaunchHold::Start(int driverClass) {
    if (timer > 0.0f) return;
    if (driverClass != DRIVER_HUMAN)
        Clear();
    else if (value > 0.0f)
        timer = 4.5f;
}

void PostStepFlags::Step(float dt, uint32_t& statusFlags, bool inCinematic, bool braking, bool isPlayer,
                         bool gearboxFlag) {
    // These bits are only ever set here; a cinematic leaves them as they were.
    if (!inCinematic) statusFlags |= 0x7u;
    bool brakeBits = braking;
    if (!isPlayer) {
        brakeTimer = braking ? brakeTimer + dt : 0.0f;
        // Braking must last over 0.05 without a break. With dt 0.02 the bits come on at the third
        // step, at 0.06, and one step without braking resets the timer. A player's braking shows
        // at once.
        brakeBits = brakeTimer > 0.05f;
    }
    statusFlags = brakeBits ? statusFlags | 0x38u : statusFlags & ~0x38u;
    statusFlags = gearboxFlag ? statusFlags | 0xC0u : statusFlags & ~0xC0u;
}

// The axes are expected to be unit length and perpendicular, since plain dot products project the
// velocity on them.
Speeds ComputeSpeeds(const Vector3& velocity, const Vector3& right, const Vector3& up,
                     const Vector3& forward) {
    Speeds s;
    s.localVelocity =
        Vector3{Vector3Dot(velocity, right), Vector3Dot(velocity, up), Vector3Dot(velocity, forward)};
    // Slip is a fraction of a full turn, and equal sideways and forward speed gives 0.125. Taking
    // the absolute forward speed keeps it within a quarter turn either way, even in reverse.
    s.slip = std::atan2(s.localVelocity.x, std::fabs(s.localVelocity.z)) / 6.2831855f;
    s.speed = Vector3Length(velocity);
    // Speed has the full length, sideways and vertical motion included, and borrows only its sign
    // from the forward part: a local velocity of (3, 0, -4) gives -5.
    if (s.localVelocity.z < 0.0f) s.speed = -s.speed;
    s.absSpeed = std::fabs(s.speed);
    return s;
}

// Each timer measures an unbroken stretch, so growing one resets the other, and a vehicle that is
// not drawn has neither.
void ScreenTime::Step(float dt, bool drawn, bool visible) {
    if (drawn && visible) {
        offScreen = 0.0f;
        onScreen += dt;
    } else if (drawn) {
        offScreen += dt;
        onScreen = 0.0f;
    } else {
        offScreen = onScreen = 0.0f;
    }
}

// The comparison must come before the stores. A change is therefore reported once, and the next
// call with the same values returns false.
bool DriverSettingsWatch::Changed(int newProfile, int newTraction, int newAntiLock, int newStability) {
    const bool changed = newProfile != profile || newTraction != traction || newAntiLock != antiLock ||
                         newStability != stability;
    profile = newProfile;
    traction = newTraction;
    antiLock = newAntiLock;
    stability = newStability;
    return changed;
}

} // namespace VehicleRules
