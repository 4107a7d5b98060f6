#pragma once
// Something a driver drives at or after: a point with a direction, or a
// vehicle it follows. A driver keeps two.
#include "core/Vector.h"

class ISimable;

class AITarget {
public:
    explicit AITarget(ISimable* owner) : mOwner(owner) {}

    bool IsValid() const { return mValid; }
    void SetPoint(const Vector3& position, const Vector3& direction) {
        mPosition = position;
        mDirection = direction;
        mValid = true;
    }
    void Clear() { mValid = false; }
    const Vector3& GetPosition() const { return mPosition; }
    const Vector3& GetDirection() const { return mDirection; }
    ISimable* GetOwner() const { return mOwner; }

private:
    ISimable* mOwner;
    Vector3 mPosition{};
    Vector3 mDirection{0.0f, 0.0f, 1.0f};
    bool mValid = false;
};
