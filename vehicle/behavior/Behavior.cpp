#include "vehicle/behavior/Behavior.h"

#include "attrib/Instance.h"
#include "core/FastMem.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"

#include <cstring>

namespace {

// The priority of a mechanic in an object's attributes: the index of its
// first entry in BEHAVIOR_ORDER (an entry that cannot be read counts as the
// null key), the array's length when it is not listed.
int32_t PriorityOf(const ISimable* owner, const UCrc32& mechanic) {
    if (owner == nullptr) return 0;
    const Attrib::Attribute order = owner->GetAttributes().Get(kBehaviorOrderKey);
    const uint32_t length = order.GetLength();
    const bool readable = order.IsValid() && order.mNode->mDefinition->GetElementSize() >= sizeof(uint32_t);
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t key = 0;
        if (const void* p = readable ? order.GetElementPointer(i) : nullptr) std::memcpy(&key, p, sizeof key);
        if (key == mechanic.GetValue()) return static_cast<int32_t>(i);
    }
    return static_cast<int32_t>(length);
}

} // namespace

// ---- Behavior -------------------------------------------------------------------------

Behavior::Behavior(const BehaviorParams& params, unsigned extraInterfaces)
    : Sim::Object(extraInterfaces + 1), mOwner(params.owner),
      mOwnerSimable(params.owner != nullptr ? static_cast<ISimable*>(params.owner) : nullptr),
      mMechanic(params.mechanic != nullptr ? *params.mechanic : UCrc32()),
      mSignature(params.signature != nullptr ? *params.signature : UCrc32()),
      mPriority(PriorityOf(mOwnerSimable, mMechanic)) {}

Behavior::~Behavior() = default;

void Behavior::OnOwnerAttached(IAttachable*) {}
void Behavior::OnOwnerDetached(IAttachable*) {}
void Behavior::OnTaskSimulate(float) {}
void Behavior::OnBehaviorChange(const UCrc32&) {}
void Behavior::OnPause() {}
void Behavior::OnUnPause() {}

void* Behavior::operator new(size_t size) {
    return FastMemAlloc(size, "Behavior");
}

void Behavior::operator delete(void* block, size_t size) {
    FastMemFree(block, size, "Behavior");
}

VehicleBehavior::VehicleBehavior(const BehaviorParams& params, unsigned extraInterfaces)
    : Behavior(params, extraInterfaces),
      mVehicle(params.owner != nullptr
                   ? static_cast<const UCOM::Object*>(params.owner)->QueryInterface<IVehicle>()
                   : nullptr) {}

VehicleBehavior::~VehicleBehavior() = default;

Behavior* CreateBehavior(const UCrc32& signature, const BehaviorParams& params) {
    return BehaviorFactory::CreateInstance(signature, params);
}

// ---- Behavior::Container ---------------------------------------------------------------

Behavior::Container::~Container() {
    DeleteAll();
}

Behavior::Container::Node* Behavior::Container::NewNode(Behavior* b) {
    Node* n = static_cast<Node*>(FastMemAlloc(sizeof(Node), "Behavior::Container::Node"));
    n->next = nullptr;
    n->previous = nullptr;
    n->behavior = b;
    return n;
}

void Behavior::Container::FreeNode(Node* n) {
    FastMemFree(n, sizeof(Node), "Behavior::Container::Node");
}

void Behavior::Container::Unlink(List& list, Node* n) {
    for (Cursor* c = mCursors; c != nullptr; c = c->outer)
        if (c->next == n) c->next = n->next;
    if (n->previous != nullptr)
        n->previous->next = n->next;
    else
        list.first = n->next;
    if (n->next != nullptr)
        n->next->previous = n->previous;
    else
        list.last = n->previous;
    FreeNode(n);
}

Behavior::Container::Node* Behavior::Container::FindNode(const List& list, const Behavior* b) {
    for (Node* n = list.first; n != nullptr; n = n->next)
        if (n->behavior == b) return n;
    return nullptr;
}

unsigned Behavior::Container::LowerBound(const UCrc32& mechanic) const {
    unsigned lo = 0, hi = mMap.Size();
    while (lo < hi) {
        const unsigned mid = lo + (hi - lo) / 2;
        if (mMap[mid].mechanic.GetValue() < mechanic.GetValue())
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

Behavior* Behavior::Container::FindBehavior(const UCrc32& mechanic) const {
    const unsigned i = LowerBound(mechanic);
    return i < mMap.Size() && mMap[i].mechanic == mechanic ? mMap[i].behavior : nullptr;
}

Behavior* Behavior::Container::GetInPriorityOrder(unsigned i) const {
    Node* n = mPriority.first;
    for (; n != nullptr && i > 0; --i)
        n = n->next;
    return n != nullptr ? n->behavior : nullptr;
}

Behavior* Behavior::Container::GetInCreationOrder(unsigned i) const {
    Node* n = mOwning.first;
    for (; n != nullptr && i > 0; --i)
        n = n->next;
    return n != nullptr ? n->behavior : nullptr;
}

void Behavior::Container::File(Behavior* behavior) {
    // Owning list: creation order.
    Node* owned = NewNode(behavior);
    owned->previous = mOwning.last;
    if (mOwning.last != nullptr)
        mOwning.last->next = owned;
    else
        mOwning.first = owned;
    mOwning.last = owned;

    mMap.Insert(LowerBound(behavior->mMechanic), MapEntry{behavior->mMechanic, behavior});

    // Priority list: before the first behaviour of a greater priority, so
    // equal priorities keep their order of loading.
    Node* n = NewNode(behavior);
    Node* at = mPriority.first;
    while (at != nullptr && at->behavior->mPriority <= behavior->mPriority)
        at = at->next;
    n->next = at;
    n->previous = at != nullptr ? at->previous : mPriority.last;
    if (n->previous != nullptr)
        n->previous->next = n;
    else
        mPriority.first = n;
    if (at != nullptr)
        at->previous = n;
    else
        mPriority.last = n;
}

Behavior* Behavior::Container::Withdraw(const UCrc32& mechanic) {
    const unsigned i = LowerBound(mechanic);
    if (i >= mMap.Size() || !(mMap[i].mechanic == mechanic)) return nullptr;
    Behavior* b = mMap[i].behavior;
    mMap.EraseAt(i);
    if (Node* n = FindNode(mPriority, b)) Unlink(mPriority, n);
    if (Node* n = FindNode(mOwning, b)) Unlink(mOwning, n);
    return b;
}

bool Behavior::Container::NextMechanic(const UCrc32& after, bool first, UCrc32& out) const {
    for (const MapEntry& e : mMap) {
        if (e.behavior != nullptr && (first || e.mechanic.GetValue() > after.GetValue())) {
            out = e.mechanic;
            return true;
        }
    }
    return false;
}

void Behavior::Container::ClearOrder() {
    while (mPriority.first != nullptr)
        Unlink(mPriority, mPriority.first);
    mMap.ReleaseBuffer();
}

void Behavior::Container::DeleteAll() {
    ClearOrder();
    while (mOwning.first != nullptr) {
        Behavior* b = mOwning.first->behavior;
        Unlink(mOwning, mOwning.first);
        delete b;
    }
}

bool Behavior::Container::SetPausedFlag(Behavior* behavior, bool paused) {
    const uint8_t flag = paused ? 1 : 0;
    if (behavior == nullptr || behavior->mPaused == flag) return false;
    behavior->mPaused = flag;
    return true;
}
