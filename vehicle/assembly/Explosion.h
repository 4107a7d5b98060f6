#pragma once
// Explosions: a short-lived physics object whose only body is a growing
// simple sphere. Every step it pushes each vehicle and prop its sphere
// overlaps (through their IExplodeable), then grows; it dies on the step that
// would take it past its largest radius. It is made by name ("Explosion")
// through the simable factory from an ExplosionParams record and is on the
// process-wide list of live explosions while it lives.
#include "core/Hash.h"
#include "core/Vector.h"
#include "game/sim/SimObject.h"
#include "vehicle/behavior/IExplodeable.h"
#include "vehicle/behavior/PhysicsObject.h"

#include <cstdint>

class ISimpleBody;
class IRigidBody;

struct ExplosionParams : Sim::Param {
    static constexpr UCrc32 kType{"ExplosionParams"};
    ExplosionParams() : Sim::Param(kType, this) {}
    ExplosionParams(const ExplosionParams&) = delete;
    ExplosionParams& operator=(const ExplosionParams&) = delete;

    const Vector3* position = nullptr; // the centre; null for the origin
    float expansionSpeed = 0.0f;       // m/s the radius grows by; also the push's strength
    float maxRadius = 0.0f;            // growing beyond it ends the explosion
    float initialRadius = 0.0f;        // 0.01 at least
    uint32_t source = 0;               // key of the model that exploded (0: none)
    uint8_t hitsSource = 0;            // 0: objects drawn with the source's model are left alone
    uint8_t secondaryStimulus = 0;     // the pushed objects send their second stimulus too
    uint32_t flags = 0;                // IExplosion::kAffectsProps ...
};

// The explosion's IExplosion is a member that answers for it: both faces
// have a GetPosition of their own (the simable's reference, the
// explosion's value).
class Explosion : public PhysicsObject {
public:
    // The simulated-object type of explosions.
    static constexpr int kSimableType = 3;
    // The smallest radius an explosion starts at.
    static constexpr float kMinRadius = 0.01f;
    // The collision mode of its body: present, a sphere against complex
    // bodies, blind to bodies of its own owner type.
    static constexpr uint32_t kBodyMode = 0xC100u;

    // The simable factory entry "Explosion": null for a record of another
    // type, a non-finite or non-growing record, or no room for a simple body.
    static ISimable* Create(const Sim::Param& params);

    explicit Explosion(const ExplosionParams& params);
    ~Explosion() override;

    // Pushes what the sphere overlaps, then grows (or dies).
    void OnTaskUpdate(float dt) override;
    void OnBehaviorChange(const UCrc32& mechanic) override;

    // ---- ISimable: the cause is its own.
    ICauseHolder* GetCauseHolder() override { return nullptr; }
    const ICauseHolder* GetCauseHolder() const override { return nullptr; }
    void SetCause(HCAUSE cause, float time) override {
        mCause = cause;
        mCauseTime = time;
    }
    HCAUSE GetCause() const override { return mCause; }
    float GetCauseTime() const override { return mCauseTime; }

    // The body's radius now (0 without one).
    float GetRadius() const;
    uint32_t GetFlags() const { return mFlags; }
    float GetExpansionSpeed() const { return mExpansionSpeed; }
    float GetMaxRadius() const { return mMaxRadius; }
    bool HasSecondaryStimulus() const { return mSecondaryStimulus != 0; }
    uint32_t GetSource() const { return mSource; }
    bool HitsSource() const { return mHitsSource != 0; }

    ISimpleBody* GetSimpleBody() const { return mSimpleBody; }
    IExplosion* GetExplosion() { return &mFace; }
    const IExplosion* GetExplosion() const { return &mFace; }

private:
    class Face final : public IExplosion {
    public:
        explicit Face(Explosion& e) : IExplosion(&e), mExplosion(e) {}
        ~Face() override = default;
        Vector3 GetPosition() const override { return mExplosion.PhysicsObject::GetPosition(); }
        float GetRadius() const override { return mExplosion.GetRadius(); }
        uint32_t GetFlags() const override { return mExplosion.mFlags; }
        HCAUSE GetCause() const override { return mExplosion.mCause; }
        float GetExpansionSpeed() const override { return mExplosion.mExpansionSpeed; }
        bool HasSecondaryStimulus() const override { return mExplosion.mSecondaryStimulus != 0; }
        float GetEventTime() const override { return mExplosion.mCauseTime; }
        float GetMaxRadius() const override { return mExplosion.mMaxRadius; }
        uint32_t GetSource() const override { return mExplosion.mSource; }

    private:
        Explosion& mExplosion;
    };

    // Pushes one overlapping body; whether its owner took the push.
    bool Push(IRigidBody& body, float dt);

    float mExpansionSpeed = 0.0f;
    float mMaxRadius = 0.0f;
    uint32_t mSource = 0;
    uint8_t mHitsSource = 0;
    uint8_t mSecondaryStimulus = 0;
    uint32_t mFlags = 0;
    ISimpleBody* mSimpleBody = nullptr;
    HCAUSE mCause = nullptr;
    float mCauseTime = 0.0f;
    Face mFace; // last: it joins the list once the rest is built
};
