#pragma once
// The driver behaviour of a human player's car.
#include "core/UCOM.h"

class IHumanAI : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IHumanAI"; }
    explicit IHumanAI(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IHumanAI>()) {}

    // True while the AI has not taken the player's car over.
    virtual bool IsPlayerDriving() const = 0;

protected:
    ~IHumanAI() override = default;
};
