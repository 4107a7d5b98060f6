#pragma once
// How other drivers see a car they may have to steer around. A driver keeps
// the car's avoidable flag and avoidance radius; the avoidance shape is a
// circle at the car's body that widens with speed.
#include "ai/avoidable/AIAvoidable.h"
#include "ai/avoidable/IAvoidable.h"
#include "core/Vector.h"

// A driver's answer to both: avoidable while its flag is set, its radius is
// positive and its vehicle is active; the circle is the body's position with
// radius max(avoidance radius, 2 x the body's speed).
class AIDriverAvoidance : public AI::IAvoidable, public AIAvoidable {
public:
    explicit AIDriverAvoidance(UCOM::Object* owner) : AI::IAvoidable(owner) {}
    ~AIDriverAvoidance() override = default;

    void SetAvoidable(bool avoidable) override { mAvoidable = avoidable; }
    bool IsAvoidable() const override;
    bool GetAvoidShape(Vector3& position, float& radius) const override;

    void SetAvoidRadius(float radius) { mAvoidRadius = radius; }
    float GetAvoidRadius() const { return mAvoidRadius; }

private:
    bool mAvoidable = true;
    float mAvoidRadius = 20.0f;
};
