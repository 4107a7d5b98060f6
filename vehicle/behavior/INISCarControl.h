#pragma once
// The control of a car while an in-game cinematic drives it: three values
// the drawn car follows (body motion of the scripted car).
#include "core/UCOM.h"

class INISCarControl : public UCOM::IUnknown {
public:
    static const char* IdName() { return "INISCarControl"; }
    explicit INISCarControl(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<INISCarControl>()) {}

    virtual void GetControlValues(float out[3]) const = 0;

protected:
    ~INISCarControl() override = default;
};
