/*
 * Runs scenery props and the parts that come off them. CreateSceneryProp builds a model from an
 * instance record and Reset arms its trigger box at the record's placement. Opening a render
 * connection disarms the box, and once connected the sequencer starts and the static copy is
 * hidden; Release then leaves a scenery prop hidden until the next Reset. Transforms and
 * velocities come from the attached body while there is one. Animated props follow an animator
 * through a keyed handle, which is deleted when both record and animator have let go. The
 * counters, handle map and animation list are shared by the whole file without locking.
 */
#include "world/props/PropModels.h"

#include "core/Console.h"
#include "core/Quaternion.h"
#include "game/sim/SimClock.h"
#include "game/sim/Simable.h"
#include "vehicle/geometry/CollisionGeometry.h"
#include "vehicle/geometry/ModelTrigger.h"
#include "world/WorldServices.h"
#include "world/collision/WTrigger.h"
#include "world/streaming/Scenery.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace Props {

namespace {

constexpr uint32_t kRootPartKey = 0x9756DF79u; // "ROOT"
constexpr uint32_t kWorldIdBit = 0x04000000u;

int gModels = 0;
int gSceneryModels = 0;
int gAvoidables = 0;
// Kept in creation order, which is the order First and Next walk. The function-local static is
// built on first use, so it does not depend on the order of static initialisation.
std::vector<Animation*>& Animations() {
    static std::vector<Animation*> list;
    return list;
}

// A part of the shared model set a prop uses as its part table: name key,
// a word, its model's name hash, a word, its child count and first child.
struct PartEntry {
    uint32_t nameKey;
    uint32_t word;
    uint32_t modelName;
    uint16_t word12;
    uint8_t childCount;
    // An index into the same table; the children lie in one run from here, childCount long.
    uint8_t firstChild;
};
// Entries are read in place over the table's own bytes, so any other size would make each index
// past 0 land in the wrong spot.
static_assert(sizeof(PartEntry) == 16);

// Answers null for a missing table or an index outside it, so callers can step through a child
// range without checking it first.
const PartEntry* PartAt(const SceneryModelSet* table, int index) {
    if (table == nullptr || index < 0 || index >= table->count) return nullptr;
    return reinterpret_cast<const PartEntry*>(const_cast<SceneryModelSet*>(table)->Entries()) + index;
}

// Multiplies a row vector by the upper 3x3 only. The translation row is left out, so the result is
// an offset and not a position.
Vector3 Rotate(const Matrix4& m, const Vector3& v) {
    return Vector3{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
                   v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                   v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

} // namespace

// ---- animation handles -------------------------------------------------------------------

namespace {
std::map<uint32_t, AnimHandle*>& Handles() {
    static std::map<uint32_t, AnimHandle*> handles;
    return handles;
}
} // namespace

// Finds or makes the handle for a key and ties whichever of record and animator is given to it.
// Key 0 means no handle, and a full map refuses new keys while known ones are still answered. The
// record's own handle field is not written here; that is left to the caller.
AnimHandle* GetAnimHandle(uint32_t key, InstanceRecord* instance, IAnimator* animator) {
    if (key == 0) return nullptr;
    auto it = Handles().find(key);
    AnimHandle* h;
    if (it != Handles().end()) {
        h = it->second;
    } else {
        if (int(Handles().size()) >= AnimHandle::kMaxHandles) return nullptr;
        h = new AnimHandle(key);
        Handles().emplace(key, h);
    }
    // A key ties one instance: while another record holds the handle, a
    // second record with the same key gets none (the holder itself, moved
    // with its chunk, is taken again).
    if (instance != nullptr && instance->handle != h && h->mInstance != nullptr && h->mInstance != instance)
        return nullptr;
    // Both writes come after the refusal above, so a refused record leaves the present holder and
    // animator as they were.
    if (animator != nullptr) h->mAnimator = animator;
    if (instance != nullptr) h->mInstance = instance;
    return h;
}

AnimHandle* RegisterAnimator(uint32_t key, IAnimator* animator) {
    return GetAnimHandle(key, nullptr, animator);
}

namespace {
class PropsAnimatorLink final : public AnimatorLink {
public:
    // The previous animator must be read before RegisterAnimator overwrites it, or it could not be
    // told that it lost the handle. A node that attaches again to its own handle gets no such
    // notice.
    AnimHandle* Attach(uint32_t key, IAnimator* node) override {
        if (key == 0 || node == nullptr) return nullptr;
        AnimHandle* before = FindAnimHandle(key);
        IAnimator* previous = before != nullptr ? before->GetAnimator() : nullptr;
        AnimHandle* h = RegisterAnimator(key, node);
        if (h != nullptr && previous != nullptr && previous != node) previous->OnHandleReleased(h);
        return h;
    }
    // Acts only while the node is still the handle's animator, so a late detach from a node that
    // was replaced does not cut off its successor. The handle may be deleted by this call.
    void Detach(AnimHandle* handle, IAnimator* node) override {
        if (handle != nullptr && handle->GetAnimator() == node) handle->OnAnimatorReleased();
    }
};
} // namespace

AnimatorLink& TheAnimatorLink() {
    static PropsAnimatorLink link;
    return link;
}

AnimHandle* FindAnimHandle(uint32_t key) {
    auto it = Handles().find(key);
    return it != Handles().end() ? it->second : nullptr;
}

int AnimHandle::Count() {
    return int(Handles().size());
}

// The key leaves the map before the animator is told, so a lookup made from that callback does not
// find the dying handle. The two release methods below delete with the animator already null and
// so skip the callback.
AnimHandle::~AnimHandle() {
    Handles().erase(mKey);
    if (mAnimator != nullptr) mAnimator->OnHandleReleased(this);
}

// Deletes the handle if no record holds it, so the caller must not touch it afterwards. With a
// record still tied it stays, ready for another animator under the same key.
void AnimHandle::OnAnimatorReleased() {
    mAnimator = nullptr;
    if (mInstance == nullptr) delete this;
}

// The counterpart for the record's side. The record's field is cleared only if it still points
// here, so a handle it has taken since is kept. This too may delete the object.
void AnimHandle::ForgetInstance() {
    if (mInstance != nullptr && mInstance->handle == this) mInstance->handle = nullptr;
    mInstance = nullptr;
    if (mAnimator == nullptr) delete this;
}

// Events reach the sequencer of the prop linked to the record. If there is no prop or its
// sequencer is not running, they are dropped and not kept for later.
void AnimHandle::FireEvents(const uint32_t* values, int count) {
    if (values == nullptr || count <= 0 || mInstance == nullptr || mInstance->prop == nullptr) return;
    EventSequencer::IEngine* engine = mInstance->prop->GetSequencer();
    if (engine == nullptr) return;
    for (int i = 0; i < count; ++i)
        engine->Fire(values[i], Sim::GetTime());
}

// ---- the base model ------------------------------------------------------------------------

BaseModel::BaseModel(BaseModel* parent, const CollisionGeometry::Bounds* bounds, uint32_t partKey,
                     const Attrib::Instance& attributes, const SceneryModelSet* partTable, uint16_t partIndex,
                     uint32_t modelName, unsigned extraInterfaces)
    : Sim::Model(parent, bounds, partKey, 3 + extraInterfaces), AI::IAvoidable(this),
      mAttributes(attributes.GetCollection()), mPartTable(partTable), mModelName(modelName),
      mPartIndex(partIndex), mPropBounds(bounds), mBody(this, this) {
    ++gModels;
}

BaseModel::~BaseModel() {
    // The children go first: they may point at this model's part table.
    DestroyChildren();
    StopSequencer();
    SetCameraTracking(false);
    // The avoidance record points at this model and at its body member, so it has to go before
    // either does.
    delete mAvoidable;
    mAvoidable = nullptr;
    ModelTrigger::Destroy(mTrigger);
    mTrigger = nullptr;
    --gModels;
}

int BaseModel::CountModels() {
    return gModels;
}

// An absent attribute reads as false.
bool BaseModel::ReadFlag(uint32_t key) const {
    const auto* p = static_cast<const uint8_t*>(mAttributes.GetAttributePointer(key, 0));
    return p != nullptr && *p != 0;
}

// An absent, infinite or NaN value reads as 0, which for the out-of-view time means that no
// countdown runs.
float BaseModel::ReadFloat(uint32_t key) const {
    const auto* p = static_cast<const float*>(mAttributes.GetAttributePointer(key, 0));
    return p != nullptr && std::isfinite(*p) ? *p : 0.0f;
}

Vector3 BaseModel::HalfExtents() const {
    return mPropBounds != nullptr ? mPropBounds->GetHalfExtents() : Vector3{0, 0, 0};
}

// The low 32 bits of the instance handle with one marker bit set: 0x12 becomes 0x04000012.
uint32_t BaseModel::GetWorldID() const {
    return uint32_t(reinterpret_cast<uintptr_t>(GetInstanceHandle())) | kWorldIdBit;
}

void BaseModel::GetLinearVelocity(Vector3& out) const {
    if (ISimable* body = GetAttachedBody()) {
        body->GetLinearVelocity(out);
        return;
    }
    out = Vector3{0, 0, 0};
}

void BaseModel::GetAngularVelocity(Vector3& out) const {
    if (ISimable* body = GetAttachedBody()) {
        body->GetAngularVelocity(out);
        return;
    }
    out = Vector3{0, 0, 0};
}

// The attached body decides first, then the trigger box, whether armed or not. A model with
// neither answers the identity, which puts it at the world's origin.
void BaseModel::GetTransform(Matrix4& out) const {
    if (ISimable* body = GetAttachedBody()) {
        body->GetTransform(out);
        return;
    }
    if (mTrigger != nullptr) {
        mTrigger->GetTrigger()->GetMatrix(out, true, false);
        return;
    }
    out = Matrix4Identity();
}

bool BaseModel::GetContextPosition(float position[4]) {
    Matrix4 m;
    GetTransform(m);
    position[0] = m.m[3][0];
    position[1] = m.m[3][1];
    position[2] = m.m[3][2];
    position[3] = 1.0f;
    return true;
}

// A running sequencer is kept, so a sequence started in Reset does not begin again when the render
// connection opens. Key 0 means the model has no sequence.
void BaseModel::StartSequencer() {
    if (mSequencer != nullptr) return;
    uint32_t key = 0;
    std::memcpy(&key,
                static_cast<const uint8_t*>(mAttributes.GetLayoutPointer()) + SmackableKeys::kSequenceOffset,
                sizeof key);
    if (key != 0) mSequencer = EventSequencer::CreateEngine(this, key, Sim::GetTime());
}

void BaseModel::StopSequencer() {
    EventSequencer::DeleteEngine(mSequencer);
    mSequencer = nullptr;
}

// Returning early when nothing changes keeps each add paired with one remove, so the destructor
// and the disconnect can both switch tracking off.
void BaseModel::SetCameraTracking(bool on) {
    if (on == IsTracked()) return;
    if (on) {
        WorldCameras().AddTrackedBody(&mBody);
        mFlags |= kTracked;
    } else {
        WorldCameras().RemoveTrackedBody(&mBody);
        mFlags &= uint16_t(~kTracked);
    }
}

// Mode 0 deletes the box and ignores the other arguments, so Reset may pass a matrix that
// GetPlacement did not fill. Any other mode moves the existing box or makes one, then sets its
// armed state.
void BaseModel::SetTrigger(int mode, bool armed, const Matrix4& matrix) {
    if (mode == 0) {
        ModelTrigger::Destroy(mTrigger);
        mTrigger = nullptr;
        return;
    }
    const Vector3 half = HalfExtents();
    if (mTrigger == nullptr) {
        const uint32_t handle = uint32_t(reinterpret_cast<uintptr_t>(GetInstanceHandle()));
        mTrigger = ModelTrigger::Create(handle, matrix, half, 0);
    } else {
        mTrigger->SetTransform(matrix, half);
    }
    if (armed)
        mTrigger->Enable();
    else
        mTrigger->Disable();
}

// Disarming the box and choosing the avoidance body happen on each call, even when the connection
// is already open; in that case the answer is true and nothing is opened again.
bool BaseModel::OpenPropConnection() {
    if (mTrigger != nullptr) mTrigger->Disable();
    // The model's own body is put back first, so it is what drivers see if no body is attached.
    ResetAvoidableBody();
    // While it flies, drivers see the smackable's body.
    if (ISimable* body = GetAttachedBody(); body != nullptr && mAvoidable != nullptr) {
        const UCOM::Object* owner = static_cast<const UCOM::IUnknown*>(body)->GetOwner();
        if (owner != nullptr) mAvoidable->SetAvoidableBody(owner->QueryInterface<IBody>());
    }
    if (GetRenderConnection() != nullptr) return true;
    PropRenderFields open;
    open.modelKey = mModelName;
    open.worldId = GetWorldID();
    open.bounds = mPropBounds;
    open.partTable = mPartTable;
    open.partIndex = mPartIndex;
    open.exclusionMask = GetExclusionMask();
    open.values[0] = GetRenderValue(0);
    open.values[1] = GetRenderValue(1);
    return WorldCarRenderer().OpenPropRenderConnection(*this, open) && GetRenderConnection() != nullptr;
}

void BaseModel::ResetAvoidableBody() {
    if (mAvoidable != nullptr) mAvoidable->SetAvoidableBody(&mBody);
}

// Loads the countdown that UpdateOutOfViewTimer runs. It starts only here, so a model without a
// connection does not time out.
void BaseModel::OnRenderConnected() {
    StartSequencer();
    mOutOfViewTimer = ReadFloat(SmackableKeys::kOutOfViewTime);
}

// Name and size are checked before any field is touched. The value field goes both ways: it brings
// in the renderer's value and takes back the mask of visible parts, so it must be read before it
// is written.
bool BaseModel::ServeRenderPacket(Sim::Packet* packet) {
    if (packet == nullptr || !(packet->PacketName() == UCrc32("Pkt_Smackable_Service")) ||
        packet->Size() < sizeof(SmackableServicePacket))
        return false;
    // The packet is the connection's own class of that layout: its bytes are
    // read and written, not the class.
    auto* bytes = reinterpret_cast<unsigned char*>(packet);
    uint8_t seen;
    uint32_t value;
    std::memcpy(&seen, bytes + SmackableServicePacket::kInViewAt, 1);
    std::memcpy(&value, bytes + SmackableServicePacket::kValueAt, 4);
    SetSeen(seen != 0, value);
    std::memcpy(bytes + SmackableServicePacket::kValueAt, &mVisibleParts, 4);
    return true;
}

// Setting the timer to 0 switches the countdown off, as only a positive value counts down.
void BaseModel::OnRenderDisconnected() {
    if (mTrigger != nullptr) mTrigger->Disable();
    mOutOfViewTimer = 0.0f;
    SetCameraTracking(false);
}

// Counts down only while the model is unseen; being seen refills the timer. With a time of 1.0 and
// steps of 0.4 it goes 0.6, 0.2, then below zero, and the third unseen step releases the model.
// True tells the caller that this call did so.
bool BaseModel::UpdateOutOfViewTimer(float dt) {
    if (!(mOutOfViewTimer > 0.0f)) return false;
    if (WasSeen()) {
        mOutOfViewTimer = ReadFloat(SmackableKeys::kOutOfViewTime);
        return false;
    }
    mOutOfViewTimer -= dt;
    if (mOutOfViewTimer >= 0.0f) return false;
    // Zeroed ahead of Release, so the countdown is already off during whatever Release sets going.
    mOutOfViewTimer = 0.0f;
    Release();
    return true;
}

void BaseModel::Update(float dt) {
    UpdateOutOfViewTimer(dt);
}

void BaseModel::Release() {
    MarkDead();
    Sim::Model::Release();
}

// The index given back counts from the first child, not from the table's start, and doubles as the
// bit number in the visibility mask; hence the limit of 32. With firstChild 5, a match at table
// entry 7 gives index 2 and mask bit 0x4.
bool BaseModel::FindChildEntry(uint32_t partKey, int* index) const {
    const PartEntry* self = PartAt(mPartTable, mPartIndex);
    if (self == nullptr) return false;
    for (int i = 0; i < self->childCount && i < 32; ++i) {
        const int child = self->firstChild + i;
        const PartEntry* e = PartAt(mPartTable, child);
        if (e != nullptr && e->nameKey == partKey) {
            *index = i;
            return true;
        }
    }
    return false;
}

// An unknown key leaves the mask alone. The renderer learns of a change at its next
// ServeRenderPacket.
void BaseModel::HidePart(uint32_t partKey) {
    int i;
    if (FindChildEntry(partKey, &i)) mVisibleParts &= ~(1u << i);
}

void BaseModel::ShowPart(uint32_t partKey) {
    int i;
    if (FindChildEntry(partKey, &i)) mVisibleParts |= 1u << i;
}

bool BaseModel::IsPartShown(uint32_t partKey) const {
    int i;
    return FindChildEntry(partKey, &i) && (mVisibleParts & (1u << i)) != 0;
}

// Makes a model for one child part, with this model as parent. It refuses when there is no part
// table, the model is dead, the model list is full or the key is not a direct child. The part is
// returned even if its render connection did not open.
IModel* BaseModel::SpawnChildPart(uint32_t partKey, const Attrib::Instance* attributes) {
    if (mPartTable == nullptr || mDead || IModel::Listable::Count() >= Sim::kMaxModels) return nullptr;
    int i;
    if (!FindChildEntry(partKey, &i)) return nullptr;
    const PartEntry* self = PartAt(mPartTable, mPartIndex);
    // The relative index is turned back into a table index, which the new part keeps as its own
    // entry; its children are then found through the same shared table.
    const int childIndex = self->firstChild + i;
    const PartEntry* child = PartAt(mPartTable, childIndex);
    const CollisionGeometry::Bounds* childBounds =
        mPropBounds != nullptr ? mPropBounds->FindChild(partKey) : nullptr;
    // The caller's attributes win if they have a collection. Otherwise the surface of the child's
    // bounds picks one from the smackable class, and with no bounds the part gets an empty
    // instance.
    Attrib::Instance chosen;
    if (attributes != nullptr && attributes->GetCollection() != nullptr)
        chosen.ChangeCollection(attributes->GetCollection());
    else if (childBounds != nullptr)
        chosen = Attrib::Instance(kSmackableClass, childBounds->surface);
    auto* part =
        new BaseModel(this, childBounds, partKey, chosen, mPartTable, uint16_t(childIndex), child->modelName);
    part->OpenPropConnection();
    return part;
}

void BaseModel::SetAvoidable(bool avoidable) {
    if (avoidable && mAvoidable == nullptr) {
        mAvoidable = new Avoidable(this);
    } else if (!avoidable && mAvoidable != nullptr) {
        delete mAvoidable;
        mAvoidable = nullptr;
    }
}

bool BaseModel::IsAvoidable() const {
    return mAvoidable != nullptr && AvoidableNow();
}

// The radius is the ground-plane length of the turned half extents, with height left out. Unturned
// extents of (3, 1, 4) give 5, and a turn about y does not change that.
bool BaseModel::GetAvoidableBounds(Vector3& position, float& radius) const {
    if (!IsAvoidable()) return false;
    Matrix4 m;
    GetTransform(m);
    position = Vector3{m.m[3][0], m.m[3][1], m.m[3][2]};
    const Vector3 turned = Rotate(m, HalfExtents());
    radius = std::sqrt(turned.x * turned.x + turned.z * turned.z);
    return true;
}

// ---- avoidance records ------------------------------------------------------------------

BaseModel::Avoidable::Avoidable(BaseModel* owner) : AIAvoidable(owner->GetBody()), mOwner(owner) {
    ++gAvoidables;
}

BaseModel::Avoidable::~Avoidable() {
    --gAvoidables;
}

bool BaseModel::Avoidable::GetAvoidShape(Vector3& position, float& radius) const {
    return mOwner->GetAvoidableBounds(position, radius);
}

int BaseModel::Avoidable::Count() {
    return gAvoidables;
}

// ---- scenery models -------------------------------------------------------------------------

Scenery::Scenery(InstanceRecord* record, const CollisionGeometry::Bounds* bounds,
                 const Attrib::Instance& attributes, const SceneryModelSet* partTable, uint32_t modelName)
    : BaseModel(nullptr, bounds, kRootPartKey, attributes, partTable, 0, modelName), mRecord(record) {
    ++gSceneryModels;
    if (ReadFlag(SmackableKeys::kAIAvoidable)) SetAvoidable(true);
    if (ReadFlag(SmackableKeys::kCameraAvoidable)) SetCameraTracking(true);
}

Scenery::~Scenery() {
    // The link is cleared only if it still names this prop, so one that has taken its place in the
    // record stays linked.
    if (mRecord != nullptr && mRecord->prop == this) mRecord->prop = nullptr;
    --gSceneryModels;
}

int CountSceneryModels() {
    return gSceneryModels;
}

// For an animated record the visible copy is the animator's node; otherwise it is the scenery
// instance entry, where either of the two flags hides it.
bool Scenery::IsStaticCopyShown() const {
    if ((mRecord->flags & kAnimated) != 0) {
        const AnimHandle* h = mRecord->handle;
        return h != nullptr && h->GetAnimator() != nullptr && h->GetAnimator()->IsNodeShown();
    }
    const SceneryInstanceEntry* e = GetSceneryInstanceEntry(mRecord->instanceEntry);
    return e != nullptr && (e->flags & (kSceneryStaticHidden | kSceneryDisabled)) == 0;
}

void Scenery::ShowStaticCopy(bool shown) {
    if ((mRecord->flags & kAnimated) != 0) {
        if (mRecord->handle != nullptr && mRecord->handle->GetAnimator() != nullptr)
            mRecord->handle->GetAnimator()->ShowNode(shown);
        return;
    }
    // The first mask keeps every bit but the hidden one, and the second sets that bit again when
    // hiding. An entry that is disabled therefore stays so.
    if (SceneryInstanceEntry* e = GetSceneryInstanceEntry(mRecord->instanceEntry))
        e->SetFlags(uint16_t(~kSceneryStaticHidden), shown ? uint16_t(0) : uint16_t(kSceneryStaticHidden));
}

// The box is centred on the bounds' own position, turned with the prop and added to the record's
// position. With no rotation, a record at (10, 0, 5) and bounds at (0, 2, 0) give (10, 2, 5).
// Without bounds the output is left untouched.
bool Scenery::GetPlacement(Matrix4& out) const {
    if (GetPropBounds() == nullptr) return false;
    const Quaternion q{mRecord->orientation[0], mRecord->orientation[1], mRecord->orientation[2],
                       mRecord->orientation[3]};
    QuaternionToMatrix(q, out);
    const Vector3 pivot = Rotate(out, GetPropBounds()->GetPosition());
    out.m[3][0] = mRecord->position[0] + pivot.x;
    out.m[3][1] = mRecord->position[1] + pivot.y;
    out.m[3][2] = mRecord->position[2] + pivot.z;
    out.m[3][3] = 1.0f;
    return true;
}

uint32_t Scenery::GetAnimationKey() const {
    return (mRecord->flags & kAnimated) != 0 ? mRecord->animationKey : 0xFFFFFFFFu;
}

// Brings the prop back to its record's placement, whatever state it was in. Teardown has to come
// first: OnRenderDisconnected disarms the trigger and stops camera tracking, so doing it later
// would undo the set-up below.
void Scenery::Reset() {
    DestroyChildren();
    ReleaseRenderConnection();
    DetachBody();
    StopSequencer();
    ShowStaticCopy(true);
    mOpenings = 0;
    Matrix4 placement;
    const bool placed = GetPlacement(placement);
    const bool noTrigger = ReadFlag(SmackableKeys::kNoTrigger);
    if (!noTrigger && placed)
        SetTrigger(1, true, placement);
    else
        SetTrigger(0, false, placement);
    // A prop with no trigger runs its sequence from the reset on. The others wait for the render
    // connection unless their attributes ask for an early start.
    if (noTrigger || ReadFlag(SmackableKeys::kStartSequencer)) StartSequencer();
    if (ReadFlag(SmackableKeys::kCameraAvoidable)) SetCameraTracking(true);
    SetAvoidable(ReadFlag(SmackableKeys::kAIAvoidable));
    ResetAvoidableBody();
}

bool Scenery::OpenPropConnection() {
    if (!BaseModel::OpenPropConnection()) return false;
    ++mOpenings;
    return true;
}

void Scenery::OnRenderConnected() {
    BaseModel::OnRenderConnected();
    // Hidden only now that a connection exists, so the static copy stays in view if opening one
    // fails.
    ShowStaticCopy(false);
}

// Unlike the base version, this neither marks the model dead nor calls Sim::Model::Release, so the
// same object can be reset later. It is also what the out-of-view countdown ends in for scenery.
void Scenery::Release() {
    // Gone until the next reset, its static copy staying hidden.
    ReleaseRenderConnection();
    DetachBody();
    // Disarmed and not destroyed, so GetTransform still has a box to answer from.
    if (GetTrigger() != nullptr) GetTrigger()->Disable();
    ShowStaticCopy(false);
}

// Sets the prop off without a hit, by firing its own trigger. It does nothing once the prop is
// connected, has a body or is live. SetTrigger makes a box if there is none, because Fire works on
// one, and the box is disarmed afterwards.
void Scenery::SpawnNow() {
    if (GetRenderConnection() != nullptr || GetAttachedBody() != nullptr || IsLive()) return;
    Matrix4 m;
    GetTransform(m);
    SetTrigger(1, true, m);
    WTrigger::Fire(GetTrigger()->GetTrigger(), nullptr);
    GetTrigger()->Disable();
}

// ---- animated scenery -----------------------------------------------------------------------

Animation::Animation(InstanceRecord* record, const CollisionGeometry::Bounds* bounds,
                     const Attrib::Instance& attributes, const SceneryModelSet* partTable, uint32_t modelName)
    : Scenery(record, bounds, attributes, partTable, modelName) {
    Animations().push_back(this);
    Matrix4 m;
    // Only the velocities are wanted here, so that they can be answered before the first Step; the
    // matrix is dropped.
    if (record->handle != nullptr && record->handle->GetAnimator() != nullptr)
        record->handle->GetAnimator()->GetAnimatedTransform(m, mLinear, mAngular);
}

Animation::~Animation() {
    std::erase(Animations(), this);
}

Animation* Animation::First() {
    return Animations().empty() ? nullptr : Animations().front();
}

// Looks itself up in the list, so a prop no longer listed has no successor. A walk that deletes
// props must fetch Next before the delete.
Animation* Animation::Next() const {
    auto it = std::find(Animations().begin(), Animations().end(), this);
    return it == Animations().end() || it + 1 == Animations().end() ? nullptr : *(it + 1);
}

// The animator's last sampled velocity holds until a body is attached; from then on the body's own
// is used.
void Animation::GetLinearVelocity(Vector3& out) const {
    if (GetAttachedBody() != nullptr)
        Scenery::GetLinearVelocity(out);
    else
        out = mLinear;
}

void Animation::GetAngularVelocity(Vector3& out) const {
    if (GetAttachedBody() != nullptr)
        Scenery::GetAngularVelocity(out);
    else
        out = mAngular;
}

// Copies the animator's pose into the record while the prop is still in place. Once it is live or
// connected the copying stops, so the record keeps the last animated pose, and that is where Reset
// puts the prop back.
void Animation::Step() {
    InstanceRecord* record = GetRecord();
    if (record == nullptr || IsLive() || GetRenderConnection() != nullptr) return;
    AnimHandle* h = record->handle;
    if (h == nullptr || h->GetAnimator() == nullptr) return;
    Matrix4 m;
    Vector3 linear, angular;
    // Sampled into locals, so a failed sample leaves the record and the velocities at their last
    // good values.
    if (!h->GetAnimator()->GetAnimatedTransform(m, linear, angular)) return;
    Quaternion q;
    MatrixToQuaternion(m, q);
    record->orientation[0] = q.x;
    record->orientation[1] = q.y;
    record->orientation[2] = q.z;
    record->orientation[3] = q.w;
    record->position[0] = m.m[3][0];
    record->position[1] = m.m[3][1];
    record->position[2] = m.m[3][2];
    mLinear = linear;
    mAngular = angular;
    // Moves the box directly, since SetTrigger would also have to be told whether to arm it.
    if (GetTrigger() != nullptr) GetTrigger()->SetTransform(m, HalfExtents());
}

// ---- creation -------------------------------------------------------------------------------

Scenery* CreateSceneryProp(InstanceRecord* record, const Attrib::Instance& attributes) {
    // Null comes back for a missing record or collection, a full scenery count, or bounds that are
    // absent or have no size. The record's prop link is not set here, though FireEvents reaches
    // the prop through it.
    if (record == nullptr || gSceneryModels >= kMaxSceneryModels || attributes.GetCollection() == nullptr)
        return nullptr;
    const CollisionGeometry::Collection* collection = CollisionGeometry::Lookup(record->boundsKey);
    const CollisionGeometry::Bounds* bounds = collection != nullptr ? collection->GetRoot() : nullptr;
    if (bounds == nullptr) return nullptr;
    const Vector3 half = bounds->GetHalfExtents();
    // Written as a negated comparison so that NaN extents are refused along with zero ones. A flat
    // box of (1, 0, 2) passes.
    if (!(half.x * half.x + half.y * half.y + half.z * half.z > 0.0f)) return nullptr;
    // The model name and part table of the instance's scenery model.
    uint32_t modelName = 0x0C7395A8u;
    const SceneryModelSet* partTable = nullptr;
    if (const SceneryInstanceEntry* e = GetSceneryInstanceEntry(record->instanceEntry)) {
        // If any of these lookups fails, the fallback model name and the null part table stand,
        // and the prop is still made, but without parts to spawn.
        if (const SceneryInstance* si = GetSceneryInstance(e->section, e->instance)) {
            const ScenerySectionHeader* h = GetScenerySection(e->section);
            if (h != nullptr && si->modelIndex >= 0 && si->modelIndex < h->modelCount) {
                const SceneryModelInfo& m = h->models[si->modelIndex];
                // The first non-zero key wins: {0, 0x20, 0x30} gives 0x20, and all zeros keep the
                // fallback.
                for (uint32_t key : m.modelKeys)
                    if (key != 0) {
                        modelName = key;
                        break;
                    }
                partTable = m.sharedSet;
            }
        }
    }
    Scenery* prop;
    if ((record->flags & kAnimated) != 0)
        prop = new Animation(record, bounds, attributes, partTable, modelName);
    else
        prop = new Scenery(record, bounds, attributes, partTable, modelName);
    // Called once the object is complete, because virtual calls made inside the Scenery
    // constructor would not reach the overrides in Animation.
    prop->Reset();
    return prop;
}

} // namespace Props
