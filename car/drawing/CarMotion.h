#pragma once
// The drawn car's motion between simulation steps: the front wheels steer
// towards the simulated angle at a limited rate, the wheels spin (with the
// anti-strobe rule), steer and follow the suspension, flat tyres jolt the
// body, the body rolls and pitches with the car's acceleration, kicks at a
// gear change and rocks with the engine, and the body matrix takes all of
// it while the wheels stay where the simulation put them. Computed every
// frame by the car render connection from its service packet. Game thread.
#include "core/Matrix.h"
#include "core/Vector.h"

#include <cstdint>

namespace CarMotion {

// The body-motion words of the car's render attributes (layout words 4 to
// 22; missing ones read 0).
struct BodyAttributes {
    float accelPitch = 0, accelRange = 0, accelRate = 0; // degrees, g, degrees/s
    float maxRoll = 0, rollRange = 0, rollRate = 0;
    float brakePitch = 0, brakeRange = 0, brakeRate = 0;
    float minClearance = 0;                   // inches
    float rideHeight = 0, rideHeightFull = 0; // inches
    float staticPitch = 0;                    // degrees
    float idleRockFrequency = 0, maxEngineRock = 0;
    // From the layout (at least 92 bytes) or all 0.
    static BodyAttributes FromLayout(const void* layout, uint32_t size);
};

// The vehicle attributes the motion reads (degrees unless stated).
struct VehicleAttributes {
    float maxSteer = 0, steerRate = 0;
    float kickReturnRate = 0, kickAngle = 0;
    float engineRockRate = 0, engineRev = 0;
    float idleRockPerSpeed = 0, idleRockBase = 0;
    float spinShake = 0;
};

struct State {
    float steerAngle[2] = {};
    float roll = 0, pitch = 0;
    float bumpRoll = 0, bumpPitch = 0, bumpHeave = 0;
    float spinShakeRoll = 0, spinShakePitch = 0, spinShakeHeave = 0;
    float wobbleRoll = 0, wobblePitch = 0, wobbleHeave = 0;
    float throttle = 0, throttleRate = 0;
    float shiftKick = 0;
    float engineRock = 0, idleRock = 0, nisPitch = 0;
    float clock = 0;
    float wheelAngle[4] = {};
    float wheelHeight[4] = {};
    float smokeHeat[4] = {};
    Vector3 previousVelocity{};
    Vector3 acceleration{};
    // Jolt and shake terms start from 0 every frame.
    void ResetFrameTerms();
};

// The clock wrapped into [0, 10).
void AdvanceClock(State& s, float dt);
// The car's acceleration from its velocity change (dt > 0).
void TrackAcceleration(State& s, const Vector3& velocity, float dt);

// Each front wheel's angle moves towards its target by at most rate x dt
// and is held within the maximum.
void Steer(State& s, const VehicleAttributes& a, const float target[2], float dt);

// One wheel's inputs for its pose.
struct WheelInput {
    float radius, restOffset;
    Vector3 offset; // the wheel's place in the body (x forward, y left)
    float groundSpeed, travel;
    bool flat;
};
// The wheel's spin step with the anti-strobe limit L (0: none) at the car's
// speed.
float SpinStep(float groundSpeed, float radius, float dt, float limit, float speed);
// The three spin-shake terms of the frame (gate 30): false when the shake
// amplitude or the pitch scale is not positive.
bool SpinShakeTerms(const State& s, const VehicleAttributes& a, float pitchScale, float out[3]);
// Poses wheel i: wheel, caliper and tyre matrices (car space) from its spin,
// steering and height; the flat-tyre jolt when `nearGate` (30) allows it,
// and for a rear wheel the spin shake of its excess slip (gate 80, `shake`
// the frame's terms or null); x0 is the first wheel's longitudinal offset.
void PoseWheel(State& s, int i, const WheelInput& w, float dt, float limit, float speed, bool nearGate,
               const float* shake, bool midGate, float excessSlip, float x0, Matrix4* wheel, Matrix4* caliper,
               Matrix4* tyre);

// Roll and pitch targets from the acceleration seen along the body's axes
// and their rate-limited approach.
void RollAndPitch(State& s, const BodyAttributes& b, const Matrix4& render, float rollScale, float pitchScale,
                  float bodyLean, float speed, float dt);

// The gear-change kick (shiftPhase runs to 0), the throttle, the cinematic
// pitch and the engine and idle rock. `nearGate` is gate 30.
void KickAndRock(State& s, const BodyAttributes& b, const VehicleAttributes& a, float* shiftPhase, int gear,
                 float speed, float longitudinalAcceleration, float enginePower, float engineSpeed,
                 const float nis[3], float dt, bool nearGate);

// The roll damping factor of the rear wheels' lateral slips.
float RollDamping(float lateralSlip2, float lateralSlip3);
// The body matrix: the render matrix rolled, pitched, lifted by the heave
// terms and the ride height, and the twelve wheel matrices kept in place in
// the world (then lowered when the clearance rule lifts the body).
void BodyMatrix(const State& s, const BodyAttributes& b, float damping, float rideHeightMorph,
                const float wheelRadius[4], Matrix4& render, Matrix4 wheels[12]);

// Tyre heat from longitudinal slip, held within [0, 10].
float TyreHeat(float heat, float longitudinalSlip, float dt);

} // namespace CarMotion
