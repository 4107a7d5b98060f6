#pragma once
// Damage-dependent handling: body damage scales the human chassis' handling
// values (the primary factor four of them, the secondary factor the drag).
// At damage level 0 values pass unchanged.
#include "core/UCOM.h"

class IDamagePhysics : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IDamagePhysics"; }
    explicit IDamagePhysics(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IDamagePhysics>()) {}

    virtual float ScalePrimary(float value) const = 0;
    virtual float ScaleSecondary(float value) const = 0;
    virtual void SetLevel(int level) = 0;

protected:
    ~IDamagePhysics() override = default;
};
