#pragma once
// SpikeStrip, the behaviour of a spike-strip prop that a car has knocked into
// motion: while bodies overlap the strip, every wheel on the ground of every
// overlapping car with puncturable tyres is tested against the strip's box
// and its tyre punctured when they touch. As soon as nothing overlaps it the
// strip puts its model's trigger back where it lies, armed, and ends its
// smackable object, so that it lies as a prop again.
#include "vehicle/behavior/Behavior.h"

#include <cstdint>

class IModel;
class IRigidBody;
class ISimpleBody;
struct CollisionShape;

class SpikeStrip : public Behavior {
public:
    // The simple body stops moving and spinning and testing other simple
    // bodies, and tests the cars as a sphere.
    static constexpr uint32_t kClearFlags = 0x20B;
    static constexpr uint32_t kSetFlags = 0x8001;
    static constexpr float kWheelHalfWidth = 0.15f;

    static Behavior* Create(const BehaviorParams& params);
    explicit SpikeStrip(const BehaviorParams& params);

    void Reset() override {}
    void OnBehaviorChange(const UCrc32& mechanic) override;
    void OnTaskSimulate(float dt) override;

    // Punctures the intact tyres of the body's car whose wheels, on the
    // ground and moving with the body for dt, touch the strip. Bodies whose
    // owner has no puncturable tyres or no chassis are left alone.
    static void TestWheels(const CollisionShape& strip, const IRigidBody& body, float dt);

private:
    void FindBody();
    IModel* FindModel() const;

    ISimpleBody* mBody = nullptr;
};
