#pragma once
// ISimable: the interface by which the rest of the system reaches a simulated
// physical object (a vehicle, a prop, an explosion) without holding its
// class. Every ISimable takes a handle (HSIMABLE) at construction: the next
// value of a global serial counter, first 1, never reused while the process
// runs. Handles are kept with their objects in one table sorted by handle
// (at most kMaxSimables live); FindInstance answers null for 0, for a handle
// never given and for the handle of a destroyed object. An object made while
// the table is full keeps its handle but is left out of the table (with a
// diagnostic), so it cannot be found; the budgets of the callers keep the
// number of live objects within the table.
//
// The operations are listed in the order of the object's table; the physics
// objects implement them.
#include "core/Factory.h"
#include "core/Hash.h"
#include "core/Listable.h"
#include "core/UCOM.h"
#include "core/Vector.h"

#include <cstdint>

struct HSIMABLE__;
using HSIMABLE = HSIMABLE__*;
struct HCAUSE__;
using HCAUSE = HCAUSE__*;

class IPlayer;
class IRigidBody;
struct WCollisionTri;
struct Matrix4;
namespace Attrib {
class Instance;
}
namespace EventSequencer {
class IEngine;
}
namespace Sim {
class Attachments;
class IEntity;
class Param;
} // namespace Sim

// The object that records who caused what happens to a simulated object.
class ICauseHolder {
public:
    virtual ~ICauseHolder() = default;
    virtual void SetCause(HCAUSE cause, float time) = 0;
    virtual HCAUSE GetCause() const = 0;
    virtual float GetCauseTime() const = 0;
};

constexpr unsigned kMaxSimables = 256;
// The world id of a simulated object is its handle with this bit, unless its
// creator gives a non-zero id.
constexpr uint32_t kSimableWorldIdBit = 0x1000000;

class ISimable : public UCOM::IUnknown, public UTL::Instanceable<HSIMABLE, ISimable, kMaxSimables> {
public:
    static const char* IdName() { return "ISimable"; }
    explicit ISimable(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<ISimable>()) {}

    // The handle as a number (0 for none).
    static uint32_t HandleValue(HSIMABLE h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)); }
    // The world id for a creator-given id (0 = derive it from the handle).
    uint32_t MakeWorldID(uint32_t given) const {
        return given != 0 ? given : (HandleValue(GetInstanceHandle()) | kSimableWorldIdBit);
    }

    virtual int GetSimableType() const = 0;
    virtual void Kill() = 0;
    virtual bool Attach(UCOM::IUnknown* object) = 0;
    virtual bool Detach(UCOM::IUnknown* object) = 0;
    virtual const Sim::Attachments* GetAttachments() const = 0;
    virtual bool AttachEntity(Sim::IEntity* entity) = 0;
    virtual void DetachEntity() = 0;
    virtual IPlayer* GetPlayer() const = 0;
    virtual bool IsPlayer() const = 0;
    virtual bool IsOwnedByPlayer() const = 0;
    virtual Sim::IEntity* GetEntity() const = 0;
    virtual void DebugRigidBody() = 0;
    virtual HSIMABLE GetOwnerHandle() const = 0;
    virtual ISimable* GetOwner() const = 0;
    virtual bool IsOwnedBy(const ISimable* simable) const = 0;
    virtual void SetOwner(const ISimable* simable) = 0;
    virtual const Attrib::Instance& GetAttributes() const = 0;
    // The cache of the world triangle below the object.
    virtual WCollisionTri& GetGroundTriangle() = 0;
    virtual const WCollisionTri& GetGroundTriangle() const = 0;
    virtual IRigidBody* GetRigidBody() = 0;
    virtual const IRigidBody* GetRigidBody() const = 0;
    virtual bool IsRigidBodySimple() const = 0;
    virtual bool IsRigidBodyComplex() const = 0;
    virtual const Vector3& GetPosition() const = 0;
    virtual void GetTransform(Matrix4& out) const = 0;
    virtual void GetLinearVelocity(Vector3& out) const = 0;
    virtual void GetAngularVelocity(Vector3& out) const = 0;
    virtual uint32_t GetWorldID() const = 0;
    virtual EventSequencer::IEngine* GetEventSequencer() = 0;
    virtual EventSequencer::IEngine* ProcessStimulus(uint32_t key) = 0;
    virtual ICauseHolder* GetCauseHolder() = 0;
    virtual const ICauseHolder* GetCauseHolder() const = 0;
    virtual void SetCause(HCAUSE cause, float time) = 0;
    virtual HCAUSE GetCause() const = 0;
    virtual float GetCauseTime() const = 0;

protected:
    ~ISimable() override = default;
};

// Simulated objects made by class name ("PVehicle", "Smackable") from their
// creation records; null for an unregistered name or a refused record.
using SimableFactory = UCOM::Factory<const Sim::Param&, ISimable, UCrc32>;
