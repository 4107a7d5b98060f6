#pragma once
// The identity under which a driver's car is recorded as the cause of what it
// hits. Every live cause has a handle in one process-wide table (at most 12
// causes, sorted by handle, handles counted from 1 and never reused); the
// script binding and the explosion code find a cause by its handle.
#include "core/Listable.h"
#include "core/UCOM.h"
#include "game/sim/Simable.h"

class IExplosion;
namespace Sim {
namespace Collision {
struct Info;
}
} // namespace Sim

class ICause : public UCOM::IUnknown, public UTL::Instanceable<HCAUSE, ICause, 12> {
public:
    static const char* IdName() { return "ICause"; }
    explicit ICause(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<ICause>()) {}

    // The live cause with that handle; null when there is none.
    static ICause* FindByHandle(HCAUSE handle) { return FindInstance(handle); }

    // A collision of this driver's car: `other` is the other party, `hit` the
    // object that may be stamped with this cause.
    virtual void OnCollision(const Sim::Collision::Info& record, ISimable* other, ISimable* hit) = 0;
    // Something this cause set off (an explosion) reached `hit`.
    virtual void OnHit(IExplosion* event, ISimable* hit) = 0;

protected:
    ~ICause() override = default;
};
