#pragma once
// The fixed rules that shape a physics vehicle from who drives it and what it
// is: which behaviour class each mechanic loads, which vehicle lists it
// joins, how often its post-step runs and its collision group; and the small
// per-step rules of the launch hold and the status flags.
#include "core/Hash.h"
#include "core/Vector.h"
#include "vehicle/behavior/IVehicle.h"

#include <cstdint>

namespace VehicleRules {

// The vehicle classes the rules test.
inline constexpr UCrc32 kClassCar{"CAR"};
inline constexpr UCrc32 kClassChopper{"CHOPPER"};
inline constexpr UCrc32 kClassTrailer{"TRAILER"};

// The driver behaviour of a driver class and vehicle class; "AIVehicleEmpty"
// for a driver class no row names.
UCrc32 AIBehaviorFor(int driverClass, const UCrc32& vehicleClass);

// Lists 1..11 a vehicle belongs to, as bits by list index (list 0 holds
// every vehicle and is not part of it).
uint32_t ListsFor(int driverClass, int activityState, const UCrc32& vehicleClass);

// The rate of the post-step task: every step for the player, a quarter of
// the steps for traffic, half for the others.
float PostStepRate(int driverClass);

// The collision group handed to the rigid body; `eventItemZero` is true
// when the current event's data item 3038 reads 0.
uint32_t CollisionGroup(int driverClass, bool eventItemZero);

// What the behaviour choice looks at.
struct SignatureInputs {
    int driverClass = DRIVER_NONE;
    UCrc32 vehicleClass{};
    bool noPresentation = false;
    bool audioOn = true;
    bool humanPhysics = false;
    bool isPlayer = false;
    // The override stored for the mechanic, when there is one.
    bool hasOverride = false;
    UCrc32 override{};
    // The mechanic's own attribute of the vehicle's attributes (first
    // element), the empty key when absent.
    UCrc32 attribute{};
};

// The behaviour class for a mechanic, by the rules in order; the empty key
// loads nothing.
UCrc32 BehaviorSignature(const UCrc32& mechanic, const SignatureInputs& in);

// Whether a vehicle is off the world. While its suspension runs, the ground
// triangle under it decides: not off unless that triangle has the world's
// no-surface marker, and then off without a chassis (`wheelsOnNoSurface`
// -1) or when more than one wheel stands on the marker. Otherwise it is off
// when no ground was found under it.
bool IsOffWorld(bool suspensionRunning, bool groundOnNoSurface, int wheelsOnNoSurface, bool groundFound);

// The launch hold while a car waits at the line: the engine's launch window
// (start s, width w) and engine speed e give the value to hold.
struct LaunchHold {
    float timer = 0.0f;
    float value = 0.0f;

    // One step: while force-stopped and the timer has run out, the value is
    // recomputed from the window; once released the timer runs down while the
    // gearbox is not shifting, and the hold ends above 26.8218 m/s.
    void Step(float dt, bool forceStopped, bool hasTransmission, bool shifting, float speed,
              float windowStart, float windowWidth, float engineSpeed);
    // Starts the hold for a vehicle with an engine.
    void Start(int driverClass);
    // The value to hold: the value while the timer runs and the car is not
    // force-stopped, else 0.
    float Get(bool forceStopped) const { return timer > 0.0f && !forceStopped ? value : 0.0f; }
    void Clear() { timer = value = 0.0f; }
};

// The status bits the post-step sets: 0..2 unless a cinematic plays, 3..5
// while braking (for other vehicles than the player's, after 0.05 s of it),
// 6..7 while the gearbox reports its flag.
struct PostStepFlags {
    float brakeTimer = 0.0f;
    void Step(float dt, uint32_t& statusFlags, bool inCinematic, bool braking, bool isPlayer,
              bool gearboxFlag);
};

// The speeds a vehicle reports, from its body's linear velocity and axes.
struct Speeds {
    Vector3 localVelocity{};
    float slip = 0.0f;  // turns between heading and motion
    float speed = 0.0f; // signed forward speed, negative backwards
    float absSpeed = 0.0f;
};
Speeds ComputeSpeeds(const Vector3& velocity, const Vector3& right, const Vector3& up,
                     const Vector3& forward);

// Seconds a vehicle has been drawn but off screen, and on screen.
struct ScreenTime {
    float offScreen = 0.0f;
    float onScreen = 0.0f;
    void Step(float dt, bool drawn, bool visible);
};

// The driver's settings that choose the driver-aid preset, remembered to
// notice a change. The first check always counts as one.
struct DriverSettingsWatch {
    int profile = -1;
    int traction = 0;
    int antiLock = 0;
    int stability = 0;
    // Remembers the values; true when any differs from the last ones.
    bool Changed(int newProfile, int newTraction, int newAntiLock, int newStability);
};

} // namespace VehicleRules
