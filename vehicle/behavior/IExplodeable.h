#pragma once
// Explosions and what they push: an explosion hands each object it reaches
// to that object's IExplodeable with the direction and the point it hits.
#include "core/Listable.h"
#include "core/UCOM.h"
#include "core/Vector.h"
#include "game/sim/Simable.h"

#include <cstdint>

// Every live explosion is on one process-wide list (IExplosion::List), in
// the order they went off.
class IExplosion : public UCOM::IUnknown, public UTL::Listable<IExplosion, 128> {
public:
    static const char* IdName() { return "IExplosion"; }
    explicit IExplosion(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IExplosion>()) {}

    // Its centre (simulation axes).
    virtual Vector3 GetPosition() const = 0;
    // Its sphere's radius now, in metres.
    virtual float GetRadius() const = 0;

    // Bit 0: it moves props; bit 1: it moves vehicles; bit 2: it moves
    // players' vehicles too.
    enum : uint32_t { kAffectsProps = 1u, kAffectsVehicles = 2u, kAffectsPlayers = 4u };
    virtual uint32_t GetFlags() const = 0;
    // The cause that set it off (0 for none).
    virtual HCAUSE GetCause() const = 0;
    // m/s at which its front spreads; also the strength with which it
    // pushes (and shakes the cameras near it).
    virtual float GetExpansionSpeed() const = 0;
    virtual bool HasSecondaryStimulus() const = 0;
    // The time of its cause (when the thing that set it off was caused).
    virtual float GetEventTime() const = 0;
    // The radius beyond which it ends, in metres.
    virtual float GetMaxRadius() const { return 0.0f; }
    // The key of the model that exploded (0 for none).
    virtual uint32_t GetSource() const { return 0; }

protected:
    ~IExplosion() override = default;
};

class IExplodeable : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IExplodeable"; }
    explicit IExplodeable(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IExplodeable>()) {}

    // The explosion reaches the object at `point` along `direction` for this
    // step; false when it is ignored.
    virtual bool OnExplosion(const Vector3& direction, const Vector3& point, float dt,
                             IExplosion* explosion) = 0;

protected:
    ~IExplodeable() override = default;
};
