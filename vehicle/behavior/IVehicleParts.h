#pragma once
// The interfaces a vehicle finds on the behaviours of its drawing, sound,
// damage, trailer link and effects, by interface id. Their owners (car
// rendering, game audio, damage, trailers, effects) implement them on the
// behaviours they load; a vehicle without such a behaviour has none and
// answers as if nothing were there.
#include "core/UCOM.h"

#include <cstdint>

class IModel;
class IVehicle;

// The drawing of a vehicle (its DRAW behaviour).
class IRenderable : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IRenderable"; }
    explicit IRenderable(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IRenderable>()) {}

    // On screen in the last frame.
    virtual bool IsVisible() const = 0;
    // The connection to the renderer is established.
    virtual bool IsDrawn() const = 0;
    virtual uint32_t GetModelKey() const = 0;
    // The car's model, which also records the causes of what happens to it.
    virtual IModel* GetModel() const = 0;

protected:
    ~IRenderable() override = default;
};

// The sound of a vehicle (its AUDIO behaviour).
class IAudible : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IAudible"; }
    explicit IAudible(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IAudible>()) {}

    // The connection to the sound system is established.
    virtual bool IsSoundReady() const = 0;

protected:
    ~IAudible() override = default;
};

// The damage of a vehicle (its DAMAGE behaviour).
class IDamageable : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IDamageable"; }
    explicit IDamageable(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IDamageable>()) {}

    // Impact shock 0 to 1: a level above 0.2 raises it (never lowers it);
    // an impulse raises it by the velocity change it gives the car.
    virtual void SetShock(float level) = 0;
    virtual void ApplyImpulse(float impulse) = 0;
    virtual float GetShock() const = 0;
    // Repairs everything the vehicle's damage state holds.
    virtual void ResetDamage() = 0;
    virtual float GetHealth() const = 0;
    virtual bool IsDestroyed() const = 0;
    // The wrecked look: every damage zone at its highest level.
    virtual void Destroy() = 0;
    // Ten 3-bit zone levels (zone i at bits 3i to 3i+2; 0 intact, 6
    // destroyed).
    virtual void GetZoneLevels(uint32_t& out) const = 0;

protected:
    ~IDamageable() override = default;
};

// The link of a vehicle to the trailer it pulls (on its rigid body).
class IArticulatedVehicle : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IArticulatedVehicle"; }
    explicit IArticulatedVehicle(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IArticulatedVehicle>()) {}

    // The attached trailer, or null.
    virtual IVehicle* GetTrailer() const = 0;
    // Couples the trailer (a joint at both cars' fifth-wheel mounts) or
    // uncouples it.
    virtual void SetCoupled(bool on) = 0;
    // Puts the coupled trailer behind the tractor, joint on joint; whether
    // the trailer could be placed there.
    virtual bool PlaceTrailer() = 0;
    // Whether the trailer is coupled.
    virtual bool IsCoupled() const = 0;

protected:
    ~IArticulatedVehicle() override = default;
};

// The effects of a vehicle (its EFFECTS behaviour).
class IEffects : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IEffects"; }
    explicit IEffects(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IEffects>()) {}

    // The body left the ground in the last step.
    virtual void OnLeftGround() = 0;

protected:
    ~IEffects() override = default;
};
