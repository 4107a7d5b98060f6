#pragma once
// Collision listeners. Every contact the rigid bodies resolve is reported once
// as a Sim::Collision::Info carried by an ECollision event in the general
// queue; when processed, the event hands the record to every listener
// registered under the owner named in word 15 and then under the owner named
// in word 19 (each listener hears a record once). Registrations form one list
// of {listener, key, name} entries; a (listener, key) pair is held once.
// Listeners may add and remove registrations while a record is delivered.
#include "core/Hash.h"
#include "game/events/EventSys.h"

#include <cstdint>

struct HSIMABLE__;
using HSIMABLE = HSIMABLE__*;

namespace Sim {
namespace Collision {

// The collision report: 56 32-bit words.
struct Info {
    enum Kind : int {
        kBodyAgainstBody = 1,
        kWorldObject = 2,   // world object, moving surface or barrier
        kWorldTriangle = 3, // the ground
    };
    enum : uint32_t {
        kKindMask = 0x7,
        kFirstImmovable = 0x8,
        kFirstKnockedLoose = 0x10,
        kSecondImmovable = 0x20,
        kSecondKnockedLoose = 0x40,
        kSliding = 0x80,
    };

    float point[3];                      // 0
    uint32_t firstSurface;               // 3
    float normal[3];                     // 4, from the second party towards the first
    uint32_t flags;                      // 7
    float normalRelativeVelocity[3];     // 8
    float impulse;                       // 11
    float firstLocalPoint[3];            // 12
    uint32_t firstOwner;                 // 15, HSIMABLE of the first party's owner
    float secondLocalPoint[3];           // 16
    uint32_t secondOwner;                // 19, 0 for world contacts
    float firstVelocity[3];              // 20
    float firstSpeedChange;              // 23
    float secondVelocity[3];             // 24
    float secondSpeedChange;             // 27
    float tangentialRelativeVelocity[3]; // 28
    uint32_t secondSurface;              // 31
    float firstShapeCentre[3];           // 32
    uint32_t firstPrimitiveId;           // 35
    float firstShapeOrientation[4];      // 36
    float firstShapeHalfExtents[3];      // 40
    uint32_t firstShapeType;             // 43, 0 when no shape data follows
    float secondShapeCentre[3];          // 44
    uint32_t secondPrimitiveId;          // 47, 0 for a barrier
    float secondShapeOrientation[4];     // 48
    float secondShapeHalfExtents[3];     // 52
    uint32_t secondShapeType;            // 55

    // The contact kind: the low three bits of the flags, read as a signed
    // 3-bit number.
    int GetKind() const { return static_cast<int>(flags << 29) >> 29; }
    // Kinds 2 and 3 are contacts with the world.
    bool IsWorldContact() const { return GetKind() == kWorldObject || GetKind() == kWorldTriangle; }
};
static_assert(sizeof(Info) == 56 * 4, "a collision report is 56 words");

class IListener {
public:
    virtual void OnCollision(const Info& info) = 0;

protected:
    ~IListener() = default;
};

// Registers the listener for the reports of the body owned by `key` (an owner
// handle), under a name for diagnostics. Nothing is added when the pair is
// already registered (true) or for a null listener or key 0 (false).
bool AddListener(IListener* listener, uint32_t key, const char* name);
bool AddListener(IListener* listener, HSIMABLE owner, const char* name);
// Removes every entry of the listener.
void RemoveListener(IListener* listener);
// Removes the listener's entries under that key only.
void RemoveListener(IListener* listener, uint32_t key);
// Removes every entry under that key, whatever its listener (an object that
// goes takes its key's registrations with it).
void RemoveListenersForKey(uint32_t key);

// Registration by object: the object's key comes from the resolver that the
// owner of the simulated objects installs (an object's key is its handle).
// Without a resolver, or for an object whose key is 0, nothing is added.
using ObjectKeyResolver = uint32_t (*)(const void* object);
void SetObjectKeyResolver(ObjectKeyResolver resolver);
bool AddListenerForObject(IListener* listener, const void* object, const char* name);
void RemoveListenerForObject(IListener* listener, const void* object);
// Removes the listener from the list under all its keys.
void RemoveGlobalListener(IListener* listener);

// Hands the record to the listeners of its owners (what ECollision does).
// Returns the number of listeners called.
int Deliver(const Info& info);
// Number of entries of a key (0 = all entries).
uint32_t CountListeners(uint32_t key = 0);
// Drops every registration (shutdown and tests).
void ResetListeners();

} // namespace Collision
} // namespace Sim

// The event that carries a collision report to the listeners.
class ECollision : public EventSys::Event {
public:
    static constexpr UCrc32 kKind{"ECollision"};
    explicit ECollision(const Sim::Collision::Info& info) : Event(kKind.GetValue()), mInfo(info) {}
    void Process() override { Sim::Collision::Deliver(mInfo); }
    const Sim::Collision::Info& GetInfo() const { return mInfo; }

    // Builds the event in the general queue; null when the queue is full.
    static ECollision* Post(const Sim::Collision::Info& info) {
        return EventSys::Post<ECollision>(EventSys::kGeneralQueue, info);
    }

private:
    Sim::Collision::Info mInfo;
};
