#pragma once
// Slip-stream zones: cones behind a car in which a following car drafts.
// Each car keeps a long and a short zone, placed every step from its body's
// position and direction of travel.
#include "core/Vector.h"

class IRigidBody;
class ISimable;

struct DraftZone {
    Vector3 origin{};
    float length = 1.0f;
    float angle = 1.0f; // full opening angle, radians
    Vector3 forward{1.0f, 0.0f, 0.0f};
    Vector3 side{};
    float minDistance = 0.0f;
    float sideRange = 10.0f;
    float sideValue = 0.015707963f;
    float endLength = 0.5f;
    float endValue = 0.015707963f;
    float pushRange = 10.0f;
    float pushValue = 1.4f;
    float backValue = 0.7f;

    // Distance from the origin and signed angle off the axis (negative on the
    // far side of `side`).
    void DistanceAndAngle(const Vector3& point, float& distance, float& angleOut) const;
    bool Contains(float distance, float angleOff) const;
    bool ContainsPoint(const Vector3& point) const;
    // 0 on the axis .. 1 at the rim; 1 outside. The forms taking a distance
    // and angle reuse what DistanceAndAngle gave for the point.
    float AngleFraction(const Vector3& point) const;
    float AngleFraction(float distance, float angleOff) const;
    // 0 at the origin .. 1 at the end; 1 outside.
    float DistanceFraction(const Vector3& point) const;
    float DistanceFraction(float distance, float angleOff) const;
    float DistanceToEdge(const Vector3& point) const;
    // Which way a car at the point is steered or pushed and how strongly;
    // zero outside.
    void Response(const Vector3& point, Vector3& direction, float& value) const;
    void Response(float distance, float angleOff, Vector3& direction, float& value) const;
};

// What places a pair of zones: the body's position, velocity, speed and axes.
struct DraftBody {
    Vector3 position{};
    Vector3 velocity{};
    float speed = 0.0f;
    Vector3 forward{0.0f, 0.0f, 1.0f};
    Vector3 up{0.0f, 1.0f, 0.0f};

    static DraftBody Of(const IRigidBody& body);
};

struct DraftZonePair {
    DraftZonePair();

    DraftZone longZone;
    DraftZone shortZone;
    float longOffset = 10.0f;
    float shortOffset = -2.0f;

    void Update(const DraftBody& body);
    // The same from a car's simulated object: its position, and its rigid
    // body's velocity, speed and axes. Nothing without the object or its body.
    void Update(const ISimable* simable);
};
