#pragma once
// The player's GPS: the destination the route display leads to. There is at
// most one; requests made while none exists are dropped.
#include "core/Vector.h"

class Gps {
public:
    static Gps* Get();
    static Gps* Create();
    static void Destroy();

    // A route request towards a point (value and mode as the caller gives).
    void RequestRoute(const Vector3& point, float value, int mode);
    bool HasDestination() const { return mHasDestination; }
    const Vector3& GetDestination() const { return mDestination; }
    float GetValue() const { return mValue; }
    int GetMode() const { return mMode; }

    // Clears the destination when a GPS exists.
    static void ClearDestination();

private:
    Vector3 mDestination{};
    float mValue = 0.0f;
    int mMode = 0;
    bool mHasDestination = false;
};
