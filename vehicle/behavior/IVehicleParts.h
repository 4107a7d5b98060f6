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

    // How damaged the vehicle is; above 0 once anything was damaged.
    virtual float GetDamage() const = 0;
    virtual bool IsDestroyed() const = 0;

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
    // Whether the trailer is still hitched after the vehicle was placed.
    virtual bool IsHitched() const = 0;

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
