#pragma once
// The record of the car a camera follows. A camera action owns one, fills it
// from the followed car each frame and moves it with Update; the action's
// movers only read it. Coordinates are the renderer's (z up).
#include "attrib/Instance.h"
#include "core/Matrix.h"
#include "core/Vector.h"

#include <cstdint>

struct CameraAnchor {
    CameraAnchor();

    // Moves the anchor to the frame (its translation is the car's base
    // point): nothing while the game is paused unless updateWhilePaused; a
    // jump of 300 m/s or more keeps the old velocity and acceleration; the
    // frame's orientation keeps the fourth component of its translation row.
    void Update(float dt, const Matrix4& frame);

    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size);

    uint32_t worldId = 0;
    int32_t vehicleClass = 0; // 1, 2 or 3 from the car's attribute 0x247E0956, else 0
    bVector3 dimensions{};
    bVector3 position{};
    Matrix4 orientation; // rows forward, side, up; translation row zeroed
    bVector3 forwardAcceleration{};
    bVector3 velocity{};
    float speed = 0.0f;
    float topSpeed = 0.0f;
    float engineRpm = 0.0f;
    int32_t wheelCount = 0;
    bool wheelsOnGround = false;
    Attrib::Instance contactAttributes; // the road surface's collection
    float wheelSum = 0.0f;
    float slipAngle = 0.0f; // turns
    float driftSmall = 0.0f;
    float driftLarge = 0.0f;
    float steering = 0.0f;
    float impactA = 0.0f; // collisions with world objects
    float impactB = 0.0f; // with the ground
    float impactC = 0.0f; // with other bodies
    float engineValue = 0.0f;
    bool nitrous = false;
    bool braking = false;
    bool handbrake = false;
    bool lookFlagA = false;
    bool altCamera = false;
    bool lookFlagB = false;
    bool nearRevLimit = false;
    bool vehicleFlag = false;
    bool updateWhilePaused = false;
    bool gearChanged = false;
    bool resetFlag = false;
    int32_t gear = 0;
    float chassisValue = 0.0f;
};
