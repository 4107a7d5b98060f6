/*
 * Moves the record of a followed car to a new frame and derives its velocity, speed and forward
 * acceleration from the change in position.
 */
#include "camera/CameraAnchor.h"

#include "camera/CameraMath.h"
#include "core/FastMem.h"
#include "game/sim/SimSystem.h"

using namespace CameraMath;

CameraAnchor::CameraAnchor() : orientation(Matrix4Identity()) {}

void* CameraAnchor::operator new(std::size_t size) {
    return FastMemAlloc(size, "CameraAnchor");
}

void CameraAnchor::operator delete(void* block, std::size_t size) {
    FastMemFree(block, size, "CameraAnchor");
}

void CameraAnchor::Update(float dt, const Matrix4& frame) {
    if (Sim::IsGamePaused() && !updateWhilePaused) return;
    const bVector3 to = Row(frame, 3);
    const float dist = Length(Sub(position, to));
    orientation = frame;
    orientation.m[3][0] = orientation.m[3][1] = orientation.m[3][2] = 0.0f;
    // A jump of 300 m/s or more (a teleport, a reset) is no motion.
    const bool moving = dt > 0.0f && dist / dt < 300.0f;
    // Moving 1 m in 0.02 s gives 50 m/s; 6 m in that time reaches the limit and keeps the old
    // velocity.
    if (moving) velocity = Scale(Sub(to, position), 1.0f / dt);
    position = to;
    const float before = speed;
    speed = Length(velocity);
    // The change in speed is laid along the car's forward axis, then turned to the world.
    if (moving) forwardAcceleration = Rotate(V((speed - before) / dt, 0.0f, 0.0f), orientation);
}
