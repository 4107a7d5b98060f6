#pragma once
// Routines every chassis model shares: counter-steer and rear-slide
// measures, engine shake, the Ackermann steering geometry, the rest test and
// the centre of mass placed from the tuning.
#include "core/Matrix.h"
#include "core/Vector.h"

#include <cstdint>

// 0..1: how much the front wheels steer against their lateral motion.
float CounterSteer(float forwardSpeed, float bodySpeed, float meanFrontLateralSpeed, float meanFrontSteer);
// 0..1: the rear's lateral speed over the body's speed.
float RearSlide(float forwardSpeed, float bodySpeed, float meanRearLateralSpeed);

struct EngineShakeInput {
    float driveSplit = 0.0f; // front share; a driven front axle never shakes
    float throttle = 0.0f;
    int driverClass = 0;
    int drivingMode = 0;
    float amplitude = 0.0f; // 0 reads as 0.15
    float limit = 0.0f;     // 0 reads as 0.013
    float slip[4] = {};
    float skidFactor[4] = {};
    float forwardSpeed = 0.0f;
    int gear = 1;
};
float EngineShake(const EngineShakeInput& in);

// Front-wheel angles (rad) for a steering angle a (rad), wheelbase L, track T
// and toe d; the headings are (sin, 0, cos) of each angle turned by the body
// matrix.
struct AckermannResult {
    float left = 0.0f;
    float right = 0.0f;
    Vector3 leftHeading{};
    Vector3 rightHeading{};
};
AckermannResult AckermannSteer(float a, float wheelbase, float track, float toe, const Matrix4& body);
// The simplified chassis' form: steering in turns, toe in degrees added to
// the right wheel and taken from the left. Returns the signed input angle.
float AckermannSteerSimple(float turns, float wheelbase, float track, float toeDegrees, const Matrix4& body,
                           AckermannResult& out);

struct RestInput {
    bool staging = false;
    float speed = 0.0f;
    bool allWheelsDown = false;
    float handbrake = 0.0f;
    float brake = 0.0f;
    float gas = 0.0f;
    float angularSpeed = 0.0f;
    bool bodyContact = false;
};
// 1 when the car stands still on its wheels with the brakes on.
int RestTest(const RestInput& in);

// The collision body's centre of mass in body axes from the tuning.
struct CentreOfMassInput {
    float frontWeight = 0.0f; // %
    float a = 0.0f;           // added percentage (4 in drag starts)
    float launchTerm = 0.0f;  // % from the launch weight-transfer table
    bool anyWheelDown = true;
    float groundClearance = 0.0f; // in
    bool counterSteer = false;
    float frontRide = 0.0f; // in
    float rearRide = 0.0f;  // in
    float b = 0.0f;
    float c = 0.0f;
    float d = 0.0f;
    float dimensionY = 0.0f;
    float frontAxle = 0.0f;
    float wheelbase = 0.0f;
};
Vector3 CentreOfMass(const CentreOfMassInput& in);
