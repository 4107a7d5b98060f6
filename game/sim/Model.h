#pragma once
// Simulated world models: props, car parts and other things the world draws
// that the simulation may move. Every model has a handle (HMODEL, serial
// from 1, never reused) in one table of at most kMaxModels (IModel::
// FindInstance), is in the global model list (the simulation's model task
// updates every model once per step with the elapsed time), and is deleted
// through the model collector after Release.
//
// A model draws itself through a render connection that it opens for an
// open packet; the connection's service passes the service packet to the
// model, which records whether it was seen in the last frame and a value.
#include "core/Hash.h"
#include "core/Listable.h"
#include "core/UCOM.h"
#include "core/UtlVector.h"
#include "core/Vector.h"
#include "game/sim/Attachable.h"
#include "game/sim/GarbageNode.h"
#include "game/sim/SimObject.h"

#include <cstddef>
#include <cstdint>

struct HMODEL__;
using HMODEL = HMODEL__*;
struct HCAUSE__;
struct Matrix4;
class ISimable;
namespace Attrib {
class Instance;
}

namespace Sim {
class Packet;
constexpr unsigned kMaxModels = 2296;
} // namespace Sim

class IModel : public UCOM::IUnknown,
               public UTL::Instanceable<HMODEL, IModel, Sim::kMaxModels>,
               public UTL::Listable<IModel, Sim::kMaxModels> {
public:
    static const char* IdName() { return "IModel"; }
    explicit IModel(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IModel>()) {}

    virtual void Update(float dt) = 0;
    virtual uint32_t GetModelKey() const = 0;
    virtual uint32_t GetWorldID() const = 0;
    virtual IModel* GetRootModel() = 0;
    virtual IModel* GetParentModel() const = 0;
    virtual HCAUSE__* GetCauseHandle() const = 0;
    virtual float GetCauseTime() const = 0;
    // True while the model has nothing drawn of its own.
    virtual bool IsInactive() const = 0;
    virtual void GetLinearVelocity(Vector3& out) const = 0;
    virtual void GetAngularVelocity(Vector3& out) const = 0;
    virtual void GetTransform(Matrix4& out) const = 0;
    virtual const Attrib::Instance* GetAttributes() const = 0;
    // The child part with that part name key, or null.
    virtual IModel* GetChildPart(uint32_t partKey) const = 0;
    virtual IModel* SpawnChildPart(uint32_t partKey, const Attrib::Instance* attributes) = 0;
    // Ends the model: it is deleted by the next collection pass.
    virtual void Release() = 0;
    virtual void HidePart(uint32_t partKey) = 0;
    virtual void ShowPart(uint32_t partKey) = 0;
    virtual bool IsPartShown(uint32_t partKey) const = 0;
    virtual bool InView() const = 0;
    virtual uint32_t GetSeenValue() const = 0;

protected:
    ~IModel() override = default;
};

namespace Sim {

class Connection;

class Model : public Object, public IAttachable, public IModel, public UTL::GarbageNode<Model, kMaxModels> {
public:
    static constexpr int kCollectorRank = 1; // after activities, before entities

    // `parent`: the model this one is a part of (or null); `bounds`: the
    // model's collision bounds record (kept, not owned); `partKey`: its part
    // name key; `interfaceCapacity`: room for the derived class's interfaces.
    Model(Model* parent, const void* bounds, uint32_t partKey, unsigned interfaceCapacity);
    ~Model() override;

    // Hands a service packet of the render connection to ServeRenderPacket.
    bool OnService(Connection* connection, Packet* packet) override;

    // Primary operations a model class overrides.
    virtual void OnActivate() {}
    virtual void OnReset() {}
    virtual void OnRenderConnected() {}
    // Fills or reads the render connection's service packet; the model then
    // records its seen flag and value with SetSeen.
    virtual bool ServeRenderPacket(Packet* packet);
    virtual void OnRenderDisconnected() {}

    // Opens the render connection for an open packet (nothing when one is
    // open); counted once, then OnRenderConnected. False when no connection
    // could be made.
    bool OpenRenderConnection(const Packet& packet, uint32_t value);
    // Closes it, then OnRenderDisconnected and clears the seen flag and value.
    void ReleaseRenderConnection();
    Connection* GetRenderConnection() const { return mRenderConnection; }
    // Render connections opened by models and not yet released.
    static unsigned CountRenderConnections();

    // The simulated body attached to the model (the first attached partner
    // that is an ISimable), or null; DetachBody lets it go.
    ISimable* GetAttachedBody() const { return mBody; }
    void DetachBody();

    // Deletes the child parts now.
    void DestroyChildren();
    Model* GetParent() const { return mParent; }
    unsigned CountChildren() const { return mChildren.Size(); }
    Model* GetChild(unsigned i) const { return i < mChildren.Size() ? mChildren[i] : nullptr; }
    const void* GetBounds() const { return mBounds; }
    uint32_t GetPartKey() const { return mPartKey; }

    bool WasSeen() const { return mSeen; }

    // IModel defaults.
    void Update(float) override {}
    uint32_t GetModelKey() const override { return mPartKey; }
    uint32_t GetWorldID() const override { return 0; }
    IModel* GetRootModel() override;
    IModel* GetParentModel() const override { return mParent; }
    HCAUSE__* GetCauseHandle() const override { return nullptr; }
    float GetCauseTime() const override { return 0.0f; }
    bool IsInactive() const override { return mRenderConnection == nullptr; }
    void GetLinearVelocity(Vector3& out) const override;
    void GetAngularVelocity(Vector3& out) const override;
    void GetTransform(Matrix4& out) const override;
    const Attrib::Instance* GetAttributes() const override { return nullptr; }
    IModel* GetChildPart(uint32_t partKey) const override;
    IModel* SpawnChildPart(uint32_t, const Attrib::Instance*) override { return nullptr; }
    void Release() override;
    void HidePart(uint32_t) override {}
    void ShowPart(uint32_t) override {}
    bool IsPartShown(uint32_t) const override { return false; }
    bool InView() const override { return mSeen; }
    uint32_t GetSeenValue() const override { return mSeenValue; }

    // IAttachable.
    bool Attach(UCOM::IUnknown* object) override;
    bool Detach(UCOM::IUnknown* object) override;
    bool IsAttached(const UCOM::IUnknown* object) const override;
    void OnAttached(IAttachable* other) override;
    void OnDetached(IAttachable* other) override;
    const Attachments* GetAttachments() const override { return &mAttachments; }

    // Runs Update (dt) on every model, in list order; the simulation's model
    // task.
    static void UpdateAll(float dt);

    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size);

protected:
    void SetSeen(bool seen, uint32_t value) {
        mSeen = seen;
        mSeenValue = value;
    }

private:
    Model* mParent;
    const void* mBounds;
    uint32_t mPartKey;
    UTL::Vector<Model*> mChildren;
    Attachments mAttachments;
    ISimable* mBody = nullptr;
    Connection* mRenderConnection = nullptr;
    bool mSeen = false;
    uint32_t mSeenValue = 0;
};

} // namespace Sim
