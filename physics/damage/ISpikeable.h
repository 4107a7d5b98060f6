#pragma once
// A racer's tyres that spike strips can puncture. Tyre index 0..3 in the
// chassis' wheel order; states 0 intact, 1 punctured, 2 flat.
#include "core/Listable.h"
#include "core/UCOM.h"

// Every live one is listed (at most 12).
class ISpikeable : public UCOM::IUnknown, public UTL::Listable<ISpikeable, 12> {
public:
    static const char* IdName() { return "ISpikeable"; }
    explicit ISpikeable(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<ISpikeable>()) {}

    enum TireState : int { TIRE_INTACT = 0, TIRE_PUNCTURED = 1, TIRE_FLAT = 2 };

    // 0 for an index of 4 or more.
    virtual int GetTireState(int index) const = 0;
    virtual int CountFlatTires() const = 0;
    virtual void Puncture(int index) = 0;

protected:
    ~ISpikeable() override = default;
};
