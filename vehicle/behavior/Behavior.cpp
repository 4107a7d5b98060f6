/*
 * Builds an object's behaviours and keeps them in step order. A behaviour takes its priority from
 * the owner's attributes while it is constructed, and the container's File then enters it in the
 * owning list, the key-sorted map and the priority list. Lookups go through the map, steps and
 * walks through the priority list, and deletion through the owning list. Filing and withdrawing
 * can happen in the middle of a walk, so changes to the priority list also correct the running
 * walks' cursors.
 */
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
        // The first match wins: with entries A, B, A, mechanic A gets 0, B gets 1 and an unlisted
        // one gets 3, behind the listed ones.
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

// The destructor is virtual, so a delete through a Behavior pointer passes the size of the full
// derived object, the same size the allocation was given.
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

// Binary search for the first key not below the mechanic's. With keys 10, 20, 30, a search for 20
// gives 1, for 25 gives 2 and for 40 gives 3, which is past the end, so callers check the range
// before they read.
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

int Behavior::Container::PriorityIndexOf(const Behavior* b) const {
    for (unsigned i = 0; i < mPriority.Size(); ++i)
        if (mPriority[i].behavior == b) return int(i);
    return -1;
}

// Later entries move down one place, so a cursor beyond the gap must follow or its walk would skip
// a behaviour. With next at 3, removing index 1 or the running entry 2 makes it 2; removing index
// 3 leaves it, and the walk meets the entry that moved in.
void Behavior::Container::RemoveFromPriority(unsigned i) {
    mPriority.EraseAt(i);
    for (Cursor* c = mCursors; c != nullptr; c = c->outer)
        if (i < c->next) --c->next;
}

Behavior* Behavior::Container::FindBehavior(const UCrc32& mechanic) const {
    const unsigned i = LowerBound(mechanic);
    return i < mMap.Size() && mMap[i].mechanic == mechanic ? mMap[i].behavior : nullptr;
}

void Behavior::Container::File(Behavior* behavior) {
    mOwning.PushBack(behavior);
    mMap.Insert(LowerBound(behavior->mMechanic), MapEntry{behavior->mMechanic, behavior});
    // Before the first behaviour of a greater priority, so equal priorities
    // keep their order of loading. A running walk does not visit a behaviour
    // filed before its place. The priority is the class's own answer, so a
    // class may rank itself apart from the owner's behaviour order.
    unsigned at = 0;
    const int priority = behavior->GetPriority();
    while (at < mPriority.Size() && mPriority[at].behavior->GetPriority() <= priority)
        ++at;
    mPriority.Insert(at, Entry{behavior, behavior->mPaused});
    // With next at 2, an insertion at 2 moves next to 3: the entry due next is still visited and
    // the new one is passed over. An insertion at 3 leaves next alone, and the walk reaches it.
    for (Cursor* c = mCursors; c != nullptr; c = c->outer)
        if (at <= c->next) ++c->next;
}

Behavior* Behavior::Container::Withdraw(const UCrc32& mechanic) {
    const unsigned i = LowerBound(mechanic);
    if (i >= mMap.Size() || !(mMap[i].mechanic == mechanic)) return nullptr;
    Behavior* b = mMap[i].behavior;
    mMap.EraseAt(i);
    if (const int p = PriorityIndexOf(b); p >= 0) RemoveFromPriority(unsigned(p));
    for (unsigned k = 0; k < mOwning.Size(); ++k) {
        if (mOwning[k] == b) {
            mOwning.EraseAt(k);
            break;
        }
    }
    return b;
}

// The map is sorted, so the first entry that passes is the lowest. Continuing from a key rather
// than an index lets the caller load or unload between calls. `first` admits key 0, which the
// strict comparison would skip; `out` is unchanged on false.
bool Behavior::Container::NextMechanic(const UCrc32& after, bool first, UCrc32& out) const {
    for (const MapEntry& e : mMap) {
        if (e.behavior != nullptr && (first || e.mechanic.GetValue() > after.GetValue())) {
            out = e.mechanic;
            return true;
        }
    }
    return false;
}

// Emptying through RemoveFromPriority brings the running walks' cursors down to 0, so those walks
// end. The behaviours stay in the owning list.
void Behavior::Container::ClearOrder() {
    while (mPriority.Size() != 0)
        RemoveFromPriority(mPriority.Size() - 1);
    mPriority.ReleaseBuffer();
    mMap.ReleaseBuffer();
}

// The order and map go first, so a destructor that looks for a sibling finds none. Each pointer
// leaves the owning list before its delete, and the size is read again each time round.
void Behavior::Container::DeleteAll() {
    ClearOrder();
    while (mOwning.Size() != 0) {
        Behavior* b = mOwning[0];
        mOwning.EraseAt(0);
        delete b;
    }
    mOwning.ReleaseBuffer();
}

bool Behavior::Container::SetPausedFlag(Behavior* behavior, bool paused) {
    const uint8_t flag = paused ? 1 : 0;
    if (behavior == nullptr || behavior->mPaused == flag) return false;
    behavior->mPaused = flag;
    // Simulate tests this copy, so it must change with the behaviour's own byte. A behaviour not
    // yet filed has no entry; File copies the byte later.
    if (const int p = PriorityIndexOf(behavior); p >= 0) mPriority[unsigned(p)].paused = flag;
    return true;
}
