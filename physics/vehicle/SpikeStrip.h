#pragma once
// The spike strip: the behaviour of a knocked-over spike-strip prop. While
// cars overlap the strip's simple body it tests each intact tyre on the
// ground against the strip's box and punctures those that touch it; on the
// first step nothing overlaps, it puts the prop's trigger back, armed, where
// the strip lies and ends the object, which is a prop again.
#include "vehicle/behavior/Behavior.h"

#include <cstdint>

class IRigidBody;
class ISimpleBody;
struct CollisionShape;

class SpikeStrip : public Behavior {
public:
    // The simple body's flags: it neither moves nor turns nor tests other
    // simple bodies, and tests the cars as a sphere.
    static constexpr uint32_t kClearFlags = 0x20B;
    static constexpr uint32_t kSetFlags = 0x8001;
    // Half the width of a tyre's box across the wheel.
    static constexpr float kTyreHalfWidth = 0.15f;

    // The factory entry "SpikeStrip".
    static Behavior* Create(const BehaviorParams& params);

    explicit SpikeStrip(const BehaviorParams& params);
    ~SpikeStrip() override = default;

    void Reset() override {}
    void OnBehaviorChange(const UCrc32& mechanic) override;
    void OnTaskSimulate(float dt) override;

    ISimpleBody* GetSimpleBody() const { return mSimpleBody; }

private:
    void FindSimpleBody();
    // Punctures the tyres of the body's car that touch the strip.
    static void TestWheels(const CollisionShape& strip, IRigidBody& body, float dt);

    ISimpleBody* mSimpleBody = nullptr;
};
