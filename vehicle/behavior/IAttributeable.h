#pragma once
// An owner of attributes, told when the attributes it was made from change.
// The vehicle parts that carry it read their attributes once, when they are
// made, and ignore the notice.
#include "core/UCOM.h"

class IAttributeable : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IAttributeable"; }
    explicit IAttributeable(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IAttributeable>()) {}

    virtual void OnAttributesChanged() = 0;

protected:
    ~IAttributeable() override = default;
};
