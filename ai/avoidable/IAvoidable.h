#pragma once
// Whether other drivers steer around an object. A driver answers it for its
// car (avoidable while its flag is set, its avoidance radius is positive and
// its vehicle is active); a prop for itself (while it stands).
#include "core/UCOM.h"

namespace AI {

class IAvoidable : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IAvoidable"; }
    explicit IAvoidable(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IAvoidable>()) {}

    virtual void SetAvoidable(bool avoidable) = 0;
    virtual bool IsAvoidable() const = 0;

protected:
    ~IAvoidable() override = default;
};

} // namespace AI
