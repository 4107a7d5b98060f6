#pragma once
// Air forces on a car: drag, ride-height downforce, the sideslip yaw force,
// wind gusts, the box and rotational drag of a car in the air, and the values
// of the slip-stream model.
#include "core/Matrix.h"
#include "core/Vector.h"

#include <cstdint>

struct AeroInput {
    Matrix4 matrix{}; // rows right, up, forward, position
    Vector3 velocity{};
    Vector3 angularVelocity{};
    Vector3 localVelocity{};
    Vector3 localAngularVelocity{};
    Vector3 centreOfMass{}; // body axes
    Vector3 wind{};         // wind force
    Vector3 dimension{};
    float drag = 0.0f;          // kd
    float base = 0.0f;          // k0
    float highRide = 0.0f;      // kh
    float noseUp = 0.0f;        // kn
    float sideslip = 0.0f;      // ks
    float balance = 0.0f;       // downforce balance, % from the rear axle
    float highThreshold = 0.0f; // % of ride height
    float lowThreshold = 0.0f;
    float frontAxle = 0.0f; // body Z
    float wheelbase = 0.0f;
    float draft = 0.0f;
    float drafted = 0.0f;
    float rideGap = 0.0f;      // smaller axle mean
    float rideGapRatio = 0.0f; // front over rear
    float spareTravel = 0.0f;
    float rideHeight = 0.0f; // smaller of the two
    float gas = 0.0f;
    float speed = 0.0f;
    float slipAngle = 0.0f; // turns
    float groundFraction = 0.0f;
    float dt = 0.0f;
    int16_t drivingMode = 0;
    float timer = 0.0f;
};

struct AeroOutput {
    Vector3 dragForce{}, dragPoint{};
    Vector3 windForce{}, windPoint{};
    Vector3 downforce{}, downforcePoint{};
    Vector3 yawForce{}, yawPoint{};
    float timer = 0.0f;
    Vector3 angularDrag{}; // torque, world axes
};

// The downforce coefficient of the ride-height rule (before the speed
// challenge's blend); `timer` is set to 0.4 near the nose-up value.
float DownforceCoefficient(const AeroInput& in, float& timer);

void AeroForces(const AeroInput& in, AeroOutput& out);

// Slip-stream value of one contact inside another car's zone.
float DraftValue(float lateralFraction, float distanceFraction, float otherSpeed);
// Strength of the push from the car ahead: circuit-style races push harder.
float DraftPushScale(int raceType);

// The wind of a chassis: gusts every 2 s along a heading.
struct ChassisWind {
    float minimum = 0.0f;
    float maximum = 0.0f;
    Vector3 direction{};
    float timer = 0.0f;
    Vector3 force{};

    void Set(float minimum, float maximum, float headingDegrees);
    // The force for this step; `random01` draws a new gust strength.
    const Vector3& Update(float speed, float dt, float (*random01)());
};
