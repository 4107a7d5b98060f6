#pragma once
// The navigator's trail as its readers see it: one sample of the drivable
// corridor and the ring the samples sit in. Plain records, so that the line
// solver reads them without the rest of the navigator.
#include "core/Vector.h"

#include <cmath>
#include <cstdint>

// One trail sample (64 bytes): the corridor's two edges, the direction of
// travel, where on the network it lies.
struct WRoadNavCookie {
    float leftX, leftZ;
    float rightX, rightZ;
    float forwardX, forwardZ; // unit, perpendicular to the edge line
    float distance;           // from the previous sample's centre; 0 for the first
    float curvature;
    float leftOffset, rightOffset; // lateral coordinates of the edges from the centre
    float spare[2];
    float centreX, centreY, centreZ;
    uint16_t parameter; // t x 65535
    uint16_t location;  // bit 15 direction, bits 0-14 segment

    Vector3 Centre() const { return Vector3{centreX, centreY, centreZ}; }
    Vector3 Left() const { return Vector3{leftX, centreY, leftZ}; }
    Vector3 Right() const { return Vector3{rightX, centreY, rightZ}; }
    Vector3 Forward() const { return Vector3{forwardX, 0.0f, forwardZ}; }
    int Segment() const { return location & 0x7FFF; }
    int Direction() const { return location >> 15; }
    float Parameter() const { return float(parameter) / 65535.0f; }
    // The forward direction (x, z), made unit when it has a length.
    void SetForward(float x, float z) {
        const float length = std::hypot(x, z);
        forwardX = length > 0.0f ? x / length : x;
        forwardZ = length > 0.0f ? z / length : z;
    }
    // The lateral coordinate of a point (x, z) along (forward.z, -forward.x).
    float Lateral(float x, float z) const { return forwardZ * (x - centreX) - forwardX * (z - centreZ); }
};
static_assert(sizeof(WRoadNavCookie) == 64);

// The trail's ring: a header, then `capacity` samples.
struct WRoadNavCookieRing {
    int32_t count;
    int32_t head; // newest sample, -1 when empty
    int32_t capacity;
    int32_t spare;

    WRoadNavCookie* Slots() { return reinterpret_cast<WRoadNavCookie*>(this + 1); }
    const WRoadNavCookie* Slots() const { return reinterpret_cast<const WRoadNavCookie*>(this + 1); }
    void Clear() {
        count = 0;
        head = -1;
    }
    bool IsFull() const { return count >= capacity; }
    // Sample i of the trail, 0 the oldest; null out of range.
    const WRoadNavCookie* Get(int i) const {
        if (i < 0 || i >= count || capacity <= 0) return nullptr;
        return &Slots()[count < capacity ? i : (head + 1 + i) % capacity];
    }
    const WRoadNavCookie* Newest() const { return count > 0 ? &Slots()[head] : nullptr; }
    void Push(const WRoadNavCookie& sample) {
        if (capacity <= 0) return;
        head = (head + 1) % capacity;
        Slots()[head] = sample;
        if (count < capacity) ++count;
    }
};
static_assert(sizeof(WRoadNavCookieRing) == 16);
