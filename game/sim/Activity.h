#pragma once
// Activities and entities: simulated objects made by name through their
// factories and deleted through deferred deletion.
//
// A Sim::Activity is a running activity of the simulation (a game, the race
// runtime, a manager): it has an interface list, attaches other simulated
// objects, and ends by Release, which moves it to the activity collector; the
// next simulation tick deletes it. Activity classes register a create
// function with ActivityFactory under the UCrc32 of their class name.
//
// A Sim::Entity is attached to one simulated object (a player, a recorder)
// and is released the same way, through the entity collector.
//
// Both come from small-block memory.
#include "core/Factory.h"
#include "core/Hash.h"
#include "game/sim/Attachable.h"
#include "game/sim/GarbageNode.h"
#include "game/sim/SimObject.h"

#include <cstddef>

class ISimable;

namespace Sim {

constexpr unsigned kMaxActivities = 40;
constexpr unsigned kMaxEntities = 12;

class IActivity : public UCOM::IUnknown {
public:
    static const char* IdName() { return "Sim::IActivity"; }
    explicit IActivity(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IActivity>()) {}
    // Ends the activity: it is deleted by the next collection pass.
    virtual void Release() = 0;

protected:
    ~IActivity() override = default;
};

class IEntity : public UCOM::IUnknown {
public:
    static const char* IdName() { return "Sim::IEntity"; }
    explicit IEntity(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IEntity>()) {}
    // Attaches the entity to a simulated object (one at a time; null
    // detaches); whether the attachment changed.
    virtual bool AttachPhysics(ISimable* simable) = 0;
    virtual void DetachPhysics() = 0;
    virtual ISimable* GetSimable() const = 0;
    virtual void Release() = 0;

protected:
    ~IEntity() override = default;
};

using ActivityFactory = UCOM::Factory<Param, IActivity, UCrc32>;
using EntityFactory = UCOM::Factory<Param, IEntity, UCrc32>;

class Activity : public Object,
                 public IActivity,
                 public IAttachable,
                 public UTL::GarbageNode<Activity, kMaxActivities> {
public:
    static constexpr int kCollectorRank = 0; // activities are collected first

    // `extraInterfaces`: room for the derived class's interfaces beyond the
    // activity's own.
    explicit Activity(unsigned extraInterfaces);
    ~Activity() override;

    // Creates an activity by the name key of its class; null when no class
    // has the key or its create function failed.
    static IActivity* Create(UCrc32 name, const Param& param);

    void Release() override;

    // IAttachable: whether the attachment is new (or was there).
    bool Attach(UCOM::IUnknown* object) override;
    bool Detach(UCOM::IUnknown* object) override;
    bool IsAttached(const UCOM::IUnknown* object) const override;
    void OnAttached(IAttachable* other) override;
    void OnDetached(IAttachable* other) override;
    const Attachments* GetAttachments() const override { return &mAttachments; }

    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size);

private:
    Attachments mAttachments;
};

class Entity : public Object, public IEntity, public IAttachable, public UTL::GarbageNode<Entity, kMaxEntities> {
public:
    static constexpr int kCollectorRank = 2; // after activities and models

    explicit Entity(unsigned extraInterfaces);
    ~Entity() override;

    // Creates an entity by the name key of its class; null when no class has
    // the key or its create function failed.
    static IEntity* Create(UCrc32 name, const Param& param);

    // Attaches to one simulated object through its IAttachable; a previous one
    // is detached first.
    bool AttachPhysics(ISimable* simable) override;
    void DetachPhysics() override;
    ISimable* GetSimable() const override { return mSimable; }
    void Release() override;

    bool Attach(UCOM::IUnknown* object) override;
    bool Detach(UCOM::IUnknown* object) override;
    bool IsAttached(const UCOM::IUnknown* object) const override;
    void OnAttached(IAttachable* other) override;
    void OnDetached(IAttachable* other) override;
    const Attachments* GetAttachments() const override { return &mAttachments; }

    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size);

private:
    Attachments mAttachments;
    ISimable* mSimable = nullptr;
};

// Deletes at once every object waiting in a collector.
void FlushDeferredReleases();

} // namespace Sim
