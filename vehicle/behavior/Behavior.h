#pragma once
// Behaviours: the parts a physics object is made of, one per mechanic (its
// rigid body, engine, suspension, damage, drawing, sound, driver, effects,
// reset logic). A behaviour is created by class name through the behaviour
// factory, serves the mechanic its owner asks for, and is stepped by its
// owner once per simulation step in priority order. Whenever a sibling is
// loaded, replaced or unloaded every behaviour of the owner hears of it
// (OnBehaviorChange) and fetches that sibling's interfaces again; nothing
// looks interfaces up per step.
#include "core/Factory.h"
#include "core/Hash.h"
#include "game/sim/SimObject.h"

#include <cstddef>
#include <cstdint>

class IAttachable;
class ISimable;
class IVehicle;
class PhysicsObject;

// The mechanics. The null key means no behaviour.
inline constexpr UCrc32 BEHAVIOR_MECHANIC_RIGIDBODY{"BEHAVIOR_MECHANIC_RIGIDBODY"};
inline constexpr UCrc32 BEHAVIOR_MECHANIC_ENGINE{"BEHAVIOR_MECHANIC_ENGINE"};
inline constexpr UCrc32 BEHAVIOR_MECHANIC_SUSPENSION{"BEHAVIOR_MECHANIC_SUSPENSION"};
inline constexpr UCrc32 BEHAVIOR_MECHANIC_DAMAGE{"BEHAVIOR_MECHANIC_DAMAGE"};
inline constexpr UCrc32 BEHAVIOR_MECHANIC_DAMAGEPHYSICS{"BEHAVIOR_MECHANIC_DAMAGEPHYSICS"};
inline constexpr UCrc32 BEHAVIOR_MECHANIC_DRAW{"BEHAVIOR_MECHANIC_DRAW"};
inline constexpr UCrc32 BEHAVIOR_MECHANIC_AUDIO{"BEHAVIOR_MECHANIC_AUDIO"};
inline constexpr UCrc32 BEHAVIOR_MECHANIC_AI{"BEHAVIOR_MECHANIC_AI"};
inline constexpr UCrc32 BEHAVIOR_MECHANIC_EFFECTS{"BEHAVIOR_MECHANIC_EFFECTS"};
inline constexpr UCrc32 BEHAVIOR_MECHANIC_RESET{"BEHAVIOR_MECHANIC_RESET"};
inline constexpr UCrc32 BEHAVIOR_MECHANIC_DYNOMETER{"BEHAVIOR_MECHANIC_DYNOMETER"};
inline constexpr UCrc32 BEHAVIOR_MECHANIC_INPUT{"BEHAVIOR_MECHANIC_INPUT"}; // nothing loads under it

// The array attribute of an object's attributes that orders its mechanics.
inline constexpr uint32_t kBehaviorOrderKey = 0x104E9D16u; // "BEHAVIOR_ORDER"

// The factory's creation record.
struct BehaviorParams {
    const Sim::Param* params; // the class's specific record, or an empty one
    PhysicsObject* owner;
    const UCrc32* signature; // the key of the class being created
    const UCrc32* mechanic;  // the mechanic it will serve
};

class Behavior;

// The behaviour classes, keyed by the UCrc32 of their class names; the AI
// drivers register in the same family.
using BehaviorFactory = UCOM::Factory<const BehaviorParams&, Behavior, UCrc32>;

class Behavior : public Sim::Object {
public:
    class Container;

    // `extraInterfaces`: room for the subclass's interfaces. The priority is
    // fixed here: the index of the mechanic in the owner's BEHAVIOR_ORDER,
    // the array's length when it is not listed (0 without the attribute).
    Behavior(const BehaviorParams& params, unsigned extraInterfaces);
    ~Behavior() override;

    virtual void Reset() = 0;
    virtual int GetPriority() const { return mPriority; }
    // Something was attached to (detached from) the owner.
    virtual void OnOwnerAttached(IAttachable* object);
    virtual void OnOwnerDetached(IAttachable* object);
    // The per-step update (dt in seconds).
    virtual void OnTaskSimulate(float dt);
    // The behaviour of that mechanic was just loaded, replaced or unloaded on
    // the same owner.
    virtual void OnBehaviorChange(const UCrc32& mechanic);
    virtual void OnPause();
    virtual void OnUnPause();

    bool IsPaused() const { return mPaused != 0; }
    PhysicsObject* GetOwnerObject() const { return mOwner; }
    ISimable* GetOwnerSimable() const { return mOwnerSimable; }
    const UCrc32& GetMechanic() const { return mMechanic; }
    const UCrc32& GetSignature() const { return mSignature; }

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

private:
    friend class Container;

    uint8_t mPaused = 0;
    PhysicsObject* mOwner;
    ISimable* mOwnerSimable;
    UCrc32 mMechanic;
    UCrc32 mSignature;
    int32_t mPriority;
};

// A behaviour of a vehicle: it also keeps the owner's IVehicle (null when
// the owner is no vehicle).
class VehicleBehavior : public Behavior {
public:
    VehicleBehavior(const BehaviorParams& params, unsigned extraInterfaces);
    ~VehicleBehavior() override;

    IVehicle* GetVehicle() const { return mVehicle; }

private:
    IVehicle* mVehicle;
};

// Creates the behaviour class registered under the signature; null when no
// class has the key or its create function refuses. The caller owns it.
Behavior* CreateBehavior(const UCrc32& signature, const BehaviorParams& params);

// The behaviours of one object in three collections kept in step: the owning
// list (creation order), the map from mechanic to behaviour, and the priority
// list (ascending priority, equal priorities in load order). The physics
// object files and removes behaviours; Simulate steps them. The priority list
// is one contiguous array that also mirrors each behaviour's paused byte, so
// that a step reads nothing but the array and the behaviours it calls.
class Behavior::Container {
public:
    Container() = default;
    ~Container();
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    // Calls OnTaskSimulate on every behaviour that is not paused, in priority
    // order. A behaviour unloaded during the walk is not touched again, and
    // the walk goes on with the rest.
    void Simulate(float dt) {
        Cursor cursor{0, mCursors};
        mCursors = &cursor;
        while (cursor.next < mPriority.Size()) {
            const Entry e = mPriority[cursor.next++];
            if (__builtin_expect(e.paused == 0, 1)) e.behavior->OnTaskSimulate(dt);
        }
        mCursors = cursor.outer;
    }

    // The behaviour of a mechanic, or null.
    Behavior* FindBehavior(const UCrc32& mechanic) const;
    unsigned GetBehaviorCount() const { return mMap.Size(); }
    // The behaviours in priority order, and in creation order.
    Behavior* GetInPriorityOrder(unsigned i) const {
        return i < mPriority.Size() ? mPriority[i].behavior : nullptr;
    }
    Behavior* GetInCreationOrder(unsigned i) const { return i < mOwning.Size() ? mOwning[i] : nullptr; }

protected:
    // Files a new behaviour under its mechanic (which must be free).
    void File(Behavior* behavior);
    // Takes the mechanic's behaviour out of every collection and returns it
    // (null when none); the caller deletes it.
    Behavior* Withdraw(const UCrc32& mechanic);
    // The lowest mechanic key above `after` (or at least 0 when `first`) that
    // has a behaviour; false when none.
    bool NextMechanic(const UCrc32& after, bool first, UCrc32& out) const;
    // Empties the priority list and the map.
    void ClearOrder();
    // Empties every collection, deleting the behaviours still filed in
    // creation order.
    void DeleteAll();
    // Sets a behaviour's paused byte; whether it changed.
    bool SetPausedFlag(Behavior* behavior, bool paused);

    // Calls f on every behaviour in priority order. A behaviour unloaded
    // during the walk is not visited afterwards, nor is one filed before the
    // walk's place; walks may nest.
    template <class F> void Walk(F f) {
        Cursor cursor{0, mCursors};
        mCursors = &cursor;
        while (cursor.next < mPriority.Size())
            f(mPriority[cursor.next++].behavior);
        mCursors = cursor.outer;
    }

private:
    struct Entry {
        Behavior* behavior;
        uint32_t paused; // the behaviour's paused byte
    };
    struct MapEntry {
        UCrc32 mechanic;
        Behavior* behavior;
    };
    // The place of a running walk: the index it visits next.
    struct Cursor {
        unsigned next;
        Cursor* outer;
    };

    unsigned LowerBound(const UCrc32& mechanic) const;
    int PriorityIndexOf(const Behavior* b) const;
    void RemoveFromPriority(unsigned i);

    UTL::Vector<Behavior*> mOwning;
    UTL::Vector<MapEntry> mMap; // sorted by mechanic key
    UTL::Vector<Entry> mPriority;
    Cursor* mCursors = nullptr; // the running walks, innermost first
};
