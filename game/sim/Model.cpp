/*
 * Gives world models their shared behaviour: a parent and child tree, one render connection,
 * attachments and deferred deletion. A parent owns its children and deletes them with itself,
 * while each child removes its own entry from the parent's list. Opening and closing the
 * connection keeps a global count in step and calls the derived class's hooks.
 */
#include "game/sim/Model.h"

#include "core/FastMem.h"
#include "core/Matrix.h"
#include "game/sim/Connection.h"
#include "game/sim/Simable.h"

namespace Sim {
namespace {
unsigned sRenderConnections = 0;
} // namespace

// The model's own interfaces: IAttachable and IModel.
Model::Model(Model* parent, const void* bounds, uint32_t partKey, unsigned interfaceCapacity)
    : Object(2 + interfaceCapacity), IAttachable(this), IModel(this), mParent(parent), mBounds(bounds),
      mPartKey(partKey), mAttachments(this) {
    if (mParent != nullptr) mParent->mChildren.PushBack(this);
}

Model::~Model() {
    // Children go first, while the list they unlink themselves from still exists.
    DestroyChildren();
    if (mRenderConnection != nullptr) {
        // OnRenderDisconnected is not called here: the derived part is already destroyed, so its
        // override could not run.
        delete mRenderConnection;
        mRenderConnection = nullptr;
        --sRenderConnections;
    }
    mAttachments.DetachAll();
    if (mParent != nullptr) {
        for (unsigned i = 0; i < mParent->mChildren.Size(); ++i) {
            if (mParent->mChildren[i] == this) {
                mParent->mChildren.EraseAt(i);
                break;
            }
        }
    }
}

bool Model::OnService(Connection* connection, Packet* packet) {
    // Packets from any other connection are refused, as are those arriving before
    // OpenRenderConnection has stored the new one.
    if (connection == nullptr || connection != mRenderConnection) return false;
    return ServeRenderPacket(packet);
}

bool Model::ServeRenderPacket(Packet*) {
    return false;
}

bool Model::OpenRenderConnection(const Packet& packet, uint32_t value) {
    if (mRenderConnection != nullptr) return true;
    mRenderConnection = Connection::CreateForPacket(this, packet, value);
    if (mRenderConnection == nullptr) return false;
    ++sRenderConnections;
    OnRenderConnected();
    return true;
}

void Model::ReleaseRenderConnection() {
    if (mRenderConnection == nullptr) return;
    delete mRenderConnection;
    // The pointer and count are updated before the hook, so OnRenderDisconnected already sees the
    // model as inactive.
    mRenderConnection = nullptr;
    --sRenderConnections;
    OnRenderDisconnected();
    SetSeen(false, 0);
}

unsigned Model::CountRenderConnections() {
    return sRenderConnections;
}

void Model::DetachBody() {
    // mBody is not cleared here; OnDetached does that.
    if (mBody != nullptr) mAttachments.Detach(mBody);
}

void Model::DestroyChildren() {
    while (!mChildren.IsEmpty())
        delete mChildren[mChildren.Size() - 1]; // the child unlinks itself
}

IModel* Model::GetRootModel() {
    Model* m = this;
    while (m->mParent != nullptr)
        m = m->mParent;
    return m;
}

void Model::GetLinearVelocity(Vector3& out) const {
    out = Vector3{0.0f, 0.0f, 0.0f};
}

void Model::GetAngularVelocity(Vector3& out) const {
    out = Vector3{0.0f, 0.0f, 0.0f};
}

void Model::GetTransform(Matrix4& out) const {
    out = Matrix4Identity();
}

// Searches direct children only, and the first match wins when keys repeat.
IModel* Model::GetChildPart(uint32_t partKey) const {
    for (Model* child : mChildren)
        if (child->mPartKey == partKey) return child;
    return nullptr;
}

void Model::Release() {
    // A second call changes nothing, because the collector accepts a live object once. If a parent
    // deletes a released child first, the child's destructor takes it out of the collector's
    // lists.
    ReleaseGC();
}

bool Model::Attach(UCOM::IUnknown* object) {
    return mAttachments.Attach(object);
}

bool Model::Detach(UCOM::IUnknown* object) {
    return mAttachments.Detach(object);
}

bool Model::IsAttached(const UCOM::IUnknown* object) const {
    return mAttachments.IsAttached(object);
}

void Model::OnAttached(IAttachable* other) {
    // Only the first partner with an ISimable is kept; later ones do not replace it.
    if (mBody == nullptr && other != nullptr && other->GetOwner() != nullptr)
        mBody = other->GetOwner()->QueryInterface<ISimable>();
}

void Model::OnDetached(IAttachable* other) {
    // Owners are compared because the partner and the body are different interfaces of one object.
    if (mBody != nullptr && other != nullptr && other->GetOwner() == static_cast<const UCOM::IUnknown*>(mBody)->GetOwner()) mBody = nullptr;
}

void Model::UpdateAll(float dt) {
    // Updating may release or create models: walk by index and re-read the
    // count each time.
    for (unsigned i = 0; i < IModel::Listable::Count(); ++i) {
        IModel* m = IModel::Listable::Get(i);
        if (m != nullptr) m->Update(dt);
    }
}

void* Model::operator new(std::size_t size) {
    return FastMemAlloc(size, "Sim::Model");
}

// The size must match the allocation; the virtual destructor makes it that of the most derived
// class.
void Model::operator delete(void* block, std::size_t size) {
    FastMemFree(block, size, "Sim::Model");
}

} // namespace Sim
