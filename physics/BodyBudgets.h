#pragma once
// The population limits of the simulated bodies: before a complex or simple
// body is made the simulation asks for a slot, so that neither kind exceeds
// its pool of 128. Objects that may be removed to make room answer
// IDisposable.
#include "core/Listable.h"
#include "core/UCOM.h"
#include "core/Vector.h"

class IRigidBody;

// An object the simulation may remove when complex bodies run short.
class IDisposable : public UCOM::IUnknown, public UTL::Listable<IDisposable, 256> {
public:
    static const char* IdName() { return "IDisposable"; }
    explicit IDisposable(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IDisposable>()) {}

    // True for an object that must stay (props answer false).
    virtual bool IsRequired() const = 0;

protected:
    ~IDisposable() override = default;
};

// The limits without and with priority.
inline constexpr unsigned kComplexBodyLimit = 116;
inline constexpr unsigned kSimpleBodyLimit = 96;
inline constexpr unsigned kPriorityBodyLimit = 128;

// True while fewer complex bodies live than the limit. With more than the
// limit alive, the disposable object farthest from the position whose body
// sleeps is killed, and the answer is still false.
bool RequestComplexBodySlot(const Vector3& position, bool priority);
// True while fewer simple bodies live than the limit; removes nothing.
bool RequestSimpleBodySlot(const Vector3& position, bool priority);
// Indices 0..127 are the simple bodies, 128..255 the complex ones; null for
// a free index. (The overlap rows number the other way round.)
IRigidBody* GetSimulatedBody(unsigned index);
