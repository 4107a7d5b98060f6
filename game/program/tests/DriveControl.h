#pragma once
// The autopilot of the drive writer (DriveWriter.cpp): which of the arrow
// keys a driver holds to follow a closed race line, from the car's place,
// heading and speed. The line is a loop of points in the simulation's ground
// plane (x, z); the car steers towards the point of the line a little ahead
// of its nearest one, and keeps to the speed the line's bend ahead allows.
// With an aim, once the car comes within its reach it leaves the line and
// drives straight at the aim's point at the aim's speed (a drive into a
// wall).
#include "core/Vector.h"

#include <cmath>
#include <vector>

struct DriveKeys {
    bool gas = false, brake = false, left = false, right = false;
};

class DriveControl {
public:
    explicit DriveControl(std::vector<Vector2> line) : mLine(std::move(line)) {}

    // The point to drive at, at `speed` m/s, once the car is within `reach`
    // metres of it.
    void SetAim(Vector2 point, float reach, float speed) {
        mAim = point;
        mAimReach = reach;
        mAimSpeed = speed;
    }
    // The car has left the line for the aim.
    bool IsAiming() const { return mAiming; }

    // The keys for this frame; forward is the car's heading (x, z), speed
    // its forward speed in m/s.
    DriveKeys Step(Vector2 position, Vector2 forward, float speed) {
        DriveKeys keys;
        const size_t n = mLine.size();
        if (n < 3) return keys;
        Nearest(position);
        const float toAimX = mAim.x - position.x, toAimZ = mAim.y - position.y;
        if (mAimReach > 0.0f && toAimX * toAimX + toAimZ * toAimZ < mAimReach * mAimReach) mAiming = true;
        // Steer at the point a speed's look ahead along the line.
        const Vector2 aim =
            mAiming ? mAim : Ahead(mNearest, std::fmin(std::fmax(6.0f + 0.6f * speed, 9.0f), 32.0f));
        const float dx = aim.x - position.x, dz = aim.y - position.y;
        const float length = std::sqrt(dx * dx + dz * dz);
        // The car's turn since the last frame (positive: to the right).
        const float turn = mHaveLast ? forward.y * mLastForward.x - forward.x * mLastForward.y : 0.0f;
        mLastForward = forward;
        mHaveLast = true;
        if (length > 0.0f) {
            // Positive: the aim lies to the right (towards +x from +z). The
            // error a few frames on, at the rate the car turns now, decides:
            // the keys go up before the car swings past its aim.
            const float side = (forward.y * dx - forward.x * dz) / length;
            const float ahead = side - kTurnLead * (-turn);
            keys.right = ahead > kDeadBand;
            keys.left = ahead < -kDeadBand;
        }
        if (mAiming) {
            keys.gas = speed < mAimSpeed;
            keys.brake = speed > mAimSpeed + 2.0f;
            return keys;
        }
        // The fastest speed the tightest bend of the next stretch allows.
        const float limit = BendSpeed(speed);
        keys.gas = speed < limit - 0.5f;
        keys.brake = speed > limit + 2.0f;
        return keys;
    }

private:
    static constexpr float kDeadBand = 0.04f;
    static constexpr float kTurnLead = 12.0f; // frames of the current turn rate looked ahead
    static constexpr float kGrip = 4.0f;      // m/s^2 across the road a bend may take

    void Nearest(Vector2 p) {
        const size_t n = mLine.size();
        size_t best = mNearest;
        float bestD = 1e30f;
        // Near the last one: a loop that passes close to itself keeps its way.
        const size_t window = mStarted ? 40 : n;
        for (size_t k = 0; k < window; ++k) {
            const size_t i = mStarted ? (mNearest + n - 8 + k) % n : k;
            const float dx = mLine[i].x - p.x, dz = mLine[i].y - p.y;
            if (dx * dx + dz * dz < bestD) bestD = dx * dx + dz * dz, best = i;
        }
        mNearest = best;
        mStarted = true;
    }

    Vector2 Ahead(size_t from, float distance) const {
        const size_t n = mLine.size();
        size_t i = from;
        for (int guard = 0; guard < int(n) && distance > 0.0f; ++guard) {
            const Vector2& a = mLine[i];
            const Vector2& b = mLine[(i + 1) % n];
            const float step = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
            if (step >= distance && step > 0.0f) {
                const float t = distance / step;
                return Vector2{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
            }
            distance -= step;
            i = (i + 1) % n;
        }
        return mLine[i];
    }

    float BendSpeed(float speed) const {
        // Over the stretch the car covers in the next few seconds, the
        // sharpest turn per metre between points some metres apart.
        const float reach = std::fmax(40.0f, 3.0f * speed);
        float worst = 0.0f;
        for (float s = 0.0f; s < reach; s += 4.0f) {
            const Vector2 a = Ahead(mNearest, s), b = Ahead(mNearest, s + 6.0f),
                          c = Ahead(mNearest, s + 12.0f);
            const float h1 = std::atan2(b.x - a.x, b.y - a.y), h2 = std::atan2(c.x - b.x, c.y - b.y);
            float turn = std::fabs(h2 - h1);
            if (turn > 3.14159265f) turn = 6.2831853f - turn;
            worst = std::fmax(worst, turn / 6.0f);
        }
        if (worst < 1e-4f) return 60.0f;
        return std::fmin(60.0f, std::sqrt(kGrip / worst));
    }

    std::vector<Vector2> mLine;
    Vector2 mAim{0.0f, 0.0f};
    float mAimReach = 0.0f, mAimSpeed = 0.0f;
    bool mAiming = false;
    Vector2 mLastForward{0.0f, 1.0f};
    bool mHaveLast = false;
    size_t mNearest = 0;
    bool mStarted = false;
};
