/*
 * Tests rigid bodies against trigger volumes and posts the events of the triggers they enter or
 * leave. Update makes two passes: the first scans the grid cells near each active body and hands
 * the triggers it is predicted to reach to OnTriggered, the second rechecks the remembered trigger
 * and body pairs and fires those that no longer pass the test. Both passes end in Fire, which
 * turns the trigger's event record into a posted event. The collision assets hold the set of
 * registered triggers, while grid cells and remembered pairs hold bare addresses, so a trigger has
 * to leave all of these before its memory is freed.
 */
#include "world/collision/WTrigger.h"

#include "core/FastMem.h"
#include "core/Hash.h"
#include "game/events/EventTypeRegistry.h"
#include "game/events/Events.h"
#include "game/sim/Simable.h"
#include "physics/dynamics/RigidBody.h"
#include "physics/shapes/CollisionShape.h"
#include "world/collision/WCollisionAssets.h"
#include "world/collision/WGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// ---- triggers -------------------------------------------------------------------------

namespace {

// Null before Create and after Destroy. Without a manager Fire reports state 0, and OnTriggered
// fires an exit trigger at once because there is nowhere to remember the pair.
WTriggerManager* sTriggerManager = nullptr;

// A simple body is scanned over the cells within this distance at least,
// whatever its radius.
constexpr float kMinSimpleScanRadius = 1.5f;
constexpr uint32_t kArmedAndShape = WTrigger::kArmed;

Vector3 Add(const Vector3& a, const Vector3& b) {
    return Vector3{a.x + b.x, a.y + b.y, a.z + b.z};
}
Vector3 Scaled(const Vector3& v, float s) {
    return Vector3{v.x * s, v.y * s, v.z * s};
}

// Peek keeps a mere lookup from creating the grid. A table without a cell array counts as no
// table, so callers need only one null check.
WGridCellTable* FilledCellTable() {
    WGrid* grid = WGrid::Peek();
    WGridCellTable* table = grid != nullptr ? grid->GetCellTable() : nullptr;
    return table != nullptr && table->cells != nullptr ? table : nullptr;
}

// Compares the address only and never reads through it, so it may be asked about a trigger that
// has already been freed.
bool IsRegistered(const WTrigger* trigger) {
    const WCollisionAssets* assets = WCollisionAssets::Get();
    return assets != nullptr && assets->GetTriggers().count(const_cast<WTrigger*>(trigger)) != 0;
}

// Walks the triggers of list 1 of the cells of the square centre ± r, each
// once per walk: its stamp takes the walk's counter. Static entries come from
// the track's data and count only when they name a registered trigger;
// dynamic ones were entered by the registry.
template <class F> void ForEachTriggerNear(const Vector3& centre, float r, uint16_t counter, F&& f) {
    WGridCellTable* table = FilledCellTable();
    const WCollisionAssets* assets = WCollisionAssets::Get();
    if (table == nullptr || assets == nullptr) return;
    WGridCellList cells;
    table->CellsNear(centre, r, cells);
    const std::set<WTrigger*>& registered = assets->GetTriggers();
    for (uint32_t index : cells) {
        const WGridCellRecord* rec = table->Cell(index);
        if (rec == nullptr) continue;
        const uint32_t* e = rec->Entries(1);
        for (uint32_t i = 0; i < rec->counts[1]; ++i) {
            auto* t = reinterpret_cast<WTrigger*>(static_cast<uintptr_t>(e[i]));
            // The set lookup has to come first: a static entry is just a 32-bit number from the
            // data, and reading its stamp is valid only once it is known to name a registered
            // trigger.
            if (registered.count(t) == 0 || t->stamp == counter) continue;
            t->stamp = counter;
            f(t);
        }
        if (const WGridDynamicNode* head = rec->dynamic) {
            for (const WGridDynamicNode* n = head->next; n != head; n = n->next) {
                if (n->list != 1) continue;
                auto* t = reinterpret_cast<WTrigger*>(static_cast<uintptr_t>(n->value));
                // A trigger wider than one cell is entered in several cells; the stamp left by the
                // first one keeps it from being reported again in this walk.
                if (t->stamp == counter) continue;
                t->stamp = counter;
                f(t);
            }
        }
    }
}

// The object a trigger's event names for a body owner's handle: the owner of
// the object's interfaces, or null without a live object.
UCOM::Object* ObjectOf(HSIMABLE handle) {
    ISimable* simable = ISimable::FindInstance(handle);
    return simable != nullptr ? static_cast<const UCOM::IUnknown*>(simable)->GetOwner() : nullptr;
}

} // namespace

WTrigger::WTrigger(const Matrix4& matrix, const Vector3& halfSizes, WTriggerEvent* eventRecord,
                   uint32_t creatorFlags) {
    // The copy fills the first bytes of the object with the whole matrix, so the fields are
    // assigned after it; any field lying in that range would otherwise be overwritten.
    std::memcpy(static_cast<void*>(this), &matrix, sizeof(Matrix4));
    // The low byte holds the shape and the creator's bits start at bit 8: creatorFlags 5 becomes
    // 0x500 plus the box shape. ScanBody shifts them down by 8 again to match them with a body's
    // presence mask.
    flags = creatorFlags * 256u + kShapeBox;
    sizeY = 2.0f * halfSizes.y;
    sizeX = 2.0f * halfSizes.x;
    sizeZ = 2.0f * halfSizes.z;
    event = eventRecord;
    stamp = 0;
    pad = 0;
    position[0] = matrix.m[3][0];
    position[1] = matrix.m[3][1];
    position[2] = matrix.m[3][2];
    // Half the box's diagonal, so the sphere around the centre encloses the box in any
    // orientation: half sizes 3, 4, 12 give 13.
    radius = std::sqrt(halfSizes.x * halfSizes.x + halfSizes.y * halfSizes.y + halfSizes.z * halfSizes.z);
}

// The event pointer is zeroed without being freed, so an event the trigger still owns has to go
// through Release first.
void WTrigger::Clear() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

void WTrigger::SetTransform(const Matrix4& matrix, const Vector3& halfSizes) {
    // The old centre and radius are saved before the copy below, because MoveTrigger needs the
    // circle under which the trigger was entered.
    const float oldPosition[3] = {position[0], position[1], position[2]};
    const float oldRadius = radius;
    const uint32_t keptFlags = flags & ~uint32_t(0xFF);
    WTriggerEvent* const keptEvent = event;
    const uint16_t keptStamp = stamp;
    std::memcpy(static_cast<void*>(this), &matrix, sizeof(Matrix4));
    // Replaces the shape byte with the box shape and keeps the creator's bits. The tilted bit is
    // worked out afresh: for a pure rotation, an up axis leaning more than about 2.6 degrees has
    // m[1][1] below 0.999.
    flags = (keptFlags & ~uint32_t(kTilted)) | kShapeBox | (matrix.m[1][1] < 0.999f ? uint32_t(kTilted) : 0u);
    event = keptEvent;
    stamp = keptStamp;
    pad = 0;
    sizeX = 2.0f * halfSizes.x;
    sizeY = 2.0f * halfSizes.y;
    sizeZ = 2.0f * halfSizes.z;
    position[0] = matrix.m[3][0];
    position[1] = matrix.m[3][1];
    position[2] = matrix.m[3][2];
    radius = std::sqrt(halfSizes.x * halfSizes.x + halfSizes.y * halfSizes.y + halfSizes.z * halfSizes.z);
    if (WCollisionAssets* assets = WCollisionAssets::Get()) assets->MoveTrigger(this, oldPosition, oldRadius);
}

// Axes, sizes and radius stay as they are, so the same radius serves for the old and the new
// circle.
void WTrigger::MoveTo(const Vector3& where) {
    const float oldPosition[3] = {position[0], position[1], position[2]};
    position[0] = where.x;
    position[1] = where.y;
    position[2] = where.z;
    if (WCollisionAssets* assets = WCollisionAssets::Get()) assets->MoveTrigger(this, oldPosition, radius);
}

void WTrigger::GetMatrix(Matrix4& out, bool withTranslation, bool lowered) const {
    out = Matrix4Identity();
    const Vector3 x{xAxis[0], xAxis[1], xAxis[2]};
    const Vector3 z{zAxis[0], zAxis[1], zAxis[2]};
    Vector3 y{0.0f, 1.0f, 0.0f};
    // An upright trigger uses the world's up axis; a tilted one rebuilds its up axis from the
    // other two, which gives a unit vector only while those are unit length and perpendicular.
    if ((flags & kTilted) != 0) Vector3Cross(z, x, y);
    const Vector3 rows[3] = {x, y, z};
    for (int r = 0; r < 3; ++r) {
        out.m[r][0] = rows[r].x;
        out.m[r][1] = rows[r].y;
        out.m[r][2] = rows[r].z;
        out.m[r][3] = 0.0f;
    }
    out.m[3][0] = out.m[3][1] = out.m[3][2] = 0.0f;
    out.m[3][3] = 1.0f;
    if (!withTranslation) return;
    Vector3 p = GetPosition();
    // Moves the origin from the centre to the middle of the bottom face, along the trigger's own
    // up axis: with sizeY 4 it goes down by 2.
    if (lowered) p = Add(p, Scaled(y, -0.5f * sizeY));
    out.m[3][0] = p.x;
    out.m[3][1] = p.y;
    out.m[3][2] = p.z;
}

bool WTrigger::FacesAlong(const Vector3& v) const {
    // Zero counts as facing, so a body at rest or moving straight across the axis passes a
    // directional trigger.
    return v.x * zAxis[0] + v.y * zAxis[1] + v.z * zAxis[2] >= 0.0f;
}

bool WTrigger::HasEvent(uint32_t eventType, WTriggerEvent** out) const {
    if (event == nullptr || event->type != eventType) return false;
    // The output is written only on a match; on failure the caller's pointer keeps its old value.
    if (out != nullptr) *out = event;
    return true;
}

void WTrigger::Fire(WTrigger* trigger, HSIMABLE handle) {
    if (trigger == nullptr) return;
    if (const WTriggerEvent* record = trigger->event) {
        // Update sets the state to 1 for the body scan and 2 for the pass over remembered pairs,
        // so the posted event can tell the two apart.
        const uint32_t state = sTriggerManager != nullptr ? sTriggerManager->GetState() : 0u;
        if (record->type == ESpawnSmackable::kKind.GetValue()) {
            // The prop's model asks to be knocked over at the trigger's place.
            Matrix4 m;
            trigger->GetMatrix(m, true, false);
            float transform[16];
            std::memcpy(transform, &m, sizeof transform);
            ESpawnSmackable::Post(record->argument, transform, ISimable::FindInstance(handle));
        } else {
            // Every other kind is built through the event-type registry from
            // {kind, state, argument} and the trigger's context.
            const uint32_t descriptor[3] = {record->type, state, record->argument};
            EventSequencer::DynamicContext context{};
            context.position[0] = trigger->position[0];
            context.position[1] = trigger->position[1];
            context.position[2] = trigger->position[2];
            context.position[3] = 1.0f;
            context.trigger = trigger;
            context.other = ObjectOf(handle);
            context.stamp = state;
            PostEvent(descriptor, &context);
        }
    }
    // Runs even when the trigger has no event. Only the armed bit goes: the trigger stays
    // registered, and ScanBody skips it until something arms it again.
    if ((trigger->flags & kOneShot) != 0) trigger->flags &= ~uint32_t(kArmed);
}

void WTrigger::Release(WTrigger* trigger) {
    if (trigger == nullptr) return;
    // A creator-owned event is left alone. Otherwise the pointer is cleared after the free, so a
    // second call frees nothing and a later Fire posts nothing. The trigger's own memory is not
    // freed here; Remove does that.
    if ((trigger->flags & kCreatorOwned) == 0 && trigger->event != nullptr) {
        FastMemFree(trigger->event, sizeof(WTriggerEvent), "WTriggerEvent");
        trigger->event = nullptr;
    }
    if (sTriggerManager != nullptr) sTriggerManager->DropRemembered(trigger);
}

namespace {

// A body one step ahead: where it will be, how far that is from the
// trigger's centre, the reach of the test and whether it moves the way a
// directional trigger wants.
struct Prediction {
    float r, bigR, dx, dy, dz;
    Vector3 predicted, step;
    bool directionOk;
};

Prediction Predict(const WTrigger& t, const IRigidBody& body, float dt) {
    Prediction p;
    const Vector3& v = body.GetLinearVelocity();
    p.r = body.GetRadius();
    // The reach grows by the distance travelled in the step, on top of the predicted position:
    // trigger radius 5, body radius 1 and speed 30 over 0.1 s give 9.
    p.bigR = t.radius + p.r + body.GetSpeed() * dt;
    p.step = Scaled(v, dt);
    p.predicted = Add(body.GetPosition(), p.step);
    p.dx = p.predicted.x - t.position[0];
    p.dy = p.predicted.y - t.position[1];
    p.dz = p.predicted.z - t.position[2];
    p.directionOk = (t.flags & WTrigger::kDirectional) == 0 || t.FacesAlong(v);
    return p;
}

} // namespace

bool WTrigger::CollidesWithBox(const CollisionShape& body) const {
    Matrix4 rotation;
    // The rotation is taken without translation because the centre is passed to the shape
    // separately. The stored sizes are full lengths, hence the halving.
    GetMatrix(rotation, false, false);
    const CollisionShape box(rotation, GetPosition(), Vector3{0.5f * sizeX, 0.5f * sizeY, 0.5f * sizeZ},
                             CollisionShape::kBox, Vector3{0.0f, 0.0f, 0.0f});
    // Collide takes a third shape; this copy serves as that argument and is dropped, since only
    // the yes or no matters here.
    CollisionShape result = body;
    return CollisionShape::Collide(body, box, result);
}

// Tests the body as an oriented box against a box trigger, but as a sphere of its radius against
// the other shapes. A shape other than the three known ones never matches.
bool WTrigger::TestComplexBody(const IRigidBody& body, float dt) const {
    const Prediction p = Predict(*this, body, dt);
    const uint32_t shape = GetShape();
    if (shape == kShapeSphere)
        return p.dx * p.dx + p.dy * p.dy + p.dz * p.dz <= p.bigR * p.bigR && p.directionOk;
    if (shape != kShapeBox && shape != kShapeCylinder) return false;
    // A cheap circle check on the ground plane comes before the costly box test. Written as a
    // negated comparison, it also rejects a NaN distance.
    if (!(p.dx * p.dx + p.dz * p.dz <= p.bigR * p.bigR) || !p.directionOk) return false;
    // The height spans have to overlap, with the lower edge included and the upper one not. A
    // cylinder centred at y 10 with sizeY 4 covers 8 to 12: a body of radius 1 counts at y 7 but
    // not at y 13.
    if (shape == kShapeCylinder)
        return p.predicted.y + p.r >= position[1] - 0.5f * sizeY &&
               position[1] + 0.5f * sizeY > p.predicted.y - p.r;
    return CollidesWithBox(
        CollisionShape(body.GetMatrix4(), p.predicted, body.GetExtents(), CollisionShape::kBox, p.step));
}

// Treats the body as a sphere throughout, so its orientation plays no part. The distance
// comparisons are strict: at a reach of 9, a distance of exactly 9 is outside here but inside in
// TestComplexBody.
bool WTrigger::TestSimpleBody(const IRigidBody& body, float dt) const {
    const Prediction p = Predict(*this, body, dt);
    switch (GetShape()) {
    case kShapeBox:
        return p.directionOk &&
               CollidesWithBox(CollisionShape(Matrix4Identity(), p.predicted, Vector3{p.r, p.r, p.r},
                                              CollisionShape::kSphere, p.step));
    case kShapeSphere:
        return p.bigR * p.bigR > p.dx * p.dx + p.dy * p.dy + p.dz * p.dz && p.directionOk;
    case kShapeCylinder:
        return p.bigR * p.bigR > p.dx * p.dx + p.dz * p.dz && p.directionOk &&
               p.predicted.y + p.r >= position[1] - 0.5f * sizeY &&
               position[1] + 0.5f * sizeY > p.predicted.y - p.r;
    default:
        return false;
    }
}

// ---- the manager ------------------------------------------------------------------------

void WTriggerManager::Add(WTrigger* trigger) {
    if (WCollisionAssets* assets = WCollisionAssets::Get(); assets != nullptr && trigger != nullptr)
        assets->AddTrigger(trigger);
}

// Unregisters the trigger and drops its remembered pairs while it is still alive, then frees it.
// Unless it is creator-owned, the trigger and its event must have come from FastMem with these
// sizes, and the pointer is dead after the call.
void WTriggerManager::Remove(WTrigger* trigger) {
    if (trigger == nullptr) return;
    if (WCollisionAssets* assets = WCollisionAssets::Get()) assets->RemoveTrigger(trigger);
    if (sTriggerManager != nullptr) sTriggerManager->DropRemembered(trigger);
    if ((trigger->flags & WTrigger::kCreatorOwned) != 0) return;
    FastMemFree(trigger->event, sizeof(WTriggerEvent), "WTriggerEvent");
    trigger->~WTrigger();
    FastMemFree(trigger, sizeof(WTrigger), "WTrigger");
}

void WTriggerManager::Clear() {
    WCollisionAssets* assets = WCollisionAssets::Get();
    if (assets == nullptr) return;
    // Remove changes the set, so the walk goes over a copy. The track's own
    // zones belong to the registry and stay.
    const std::set<WTrigger*> triggers = assets->GetTriggers();
    const std::vector<WTrigger*>& own = assets->GetOwnTriggers();
    for (WTrigger* t : triggers)
        if (std::find(own.begin(), own.end(), t) == own.end()) Remove(t);
}

WTriggerManager* WTriggerManager::Get() {
    return sTriggerManager;
}

WTriggerManager* WTriggerManager::Create() {
    if (sTriggerManager == nullptr) {
        void* block = FastMemAlloc(sizeof(WTriggerManager), "WTriggerManager");
        sTriggerManager = new (block) WTriggerManager();
    }
    return sTriggerManager;
}

void WTriggerManager::Destroy() {
    if (sTriggerManager == nullptr) return;
    sTriggerManager->~WTriggerManager();
    FastMemFree(sTriggerManager, sizeof(WTriggerManager));
    sTriggerManager = nullptr;
}

void WTriggerManager::ScanBody(IRigidBody& body, float dt) {
    // Raised before any early return, so each body gets a new value and stamps left by the
    // previous body do not hide triggers from this one.
    ++mScanCounter;
    const uint32_t mask = body.GetPresenceMask();
    if (mask == 0) return;
    const bool simple = body.IsSimple();
    float scanRadius = body.GetRadius();
    if (simple) scanRadius = std::max(scanRadius, kMinSimpleScanRadius);
    // The grid lies in the x-z plane, so only those coordinates and the radius have to be finite
    // to give a usable range of cells.
    if (!std::isfinite(scanRadius) || !std::isfinite(body.GetPosition().x) ||
        !std::isfinite(body.GetPosition().z))
        return;
    ISimable* owner = body.GetOwner();
    const bool playerOwned = owner != nullptr && owner->IsOwnedByPlayer();
    const HSIMABLE handle = owner != nullptr ? owner->GetInstanceHandle() : nullptr;
    // The candidates are gathered first: firing may add or remove triggers,
    // and so change the cell lists being walked.
    mCandidates.clear();
    ForEachTriggerNear(body.GetPosition(), scanRadius, mScanCounter, [&](WTrigger* t) {
        // At least one bit must be shared: creator bits 5 match a presence mask of 4 but not one
        // of 2.
        if ((t->flags & kArmedAndShape) == 0 || ((t->flags >> 8) & mask) == 0) return;
        // Only simple bodies are held to the player-only bit; a simple body without an owner
        // counts as not player-owned.
        if (simple && !playerOwned && (t->flags & WTrigger::kPlayerOnly) != 0) return;
        mCandidates.push_back(t);
    });
    // A scan started from within a firing would clear and refill mCandidates, so the loop runs
    // over its own copy.
    const std::vector<WTrigger*> candidates = mCandidates;
    for (WTrigger* t : candidates) {
        // A trigger taken out by an earlier firing of this scan is gone.
        if (!IsRegistered(t) || (t->flags & WTrigger::kArmed) == 0) continue;
        const bool inside = simple ? t->TestSimpleBody(body, dt) : t->TestComplexBody(body, dt);
        if (inside) OnTriggered(t, handle);
    }
}

void WTriggerManager::Update(float dt) {
    WTriggerManager* manager = sTriggerManager;
    if (manager == nullptr) return;
    manager->mState = 1;
    // The body list may change while events fire: the walk takes a copy and
    // skips bodies that have gone meanwhile.
    std::vector<IRigidBody*> bodies;
    bodies.reserve(IRigidBody::Count());
    for (IRigidBody* body : IRigidBody::List)
        bodies.push_back(body);
    for (IRigidBody* body : bodies) {
        bool live = false;
        // The pointer is only compared with the current list; the body is not touched until it has
        // been found there.
        for (IRigidBody* b : IRigidBody::List)
            if (b == body) {
                live = true;
                break;
            }
        if (live && body->IsActive()) manager->ScanBody(*body, dt);
    }
    manager->mState = 2;
    // Pairs added by the scan above are included, so a body can enter and be tested for leaving in
    // the same Update.
    const std::vector<std::pair<const WTrigger*, HSIMABLE>> remembered(manager->mRemembered.begin(),
                                                                       manager->mRemembered.end());
    for (const auto& entry : remembered) {
        // Remove and Release drop a trigger's pairs, so this check also keeps the loop from using
        // a trigger freed since the copy was made.
        if (manager->mRemembered.count(entry) == 0) continue; // dropped by an earlier firing
        ISimable* simable = ISimable::FindInstance(entry.second);
        IRigidBody* body = simable != nullptr ? simable->GetRigidBody() : nullptr;
        // A body that no longer exists is forgotten without an exit event.
        if (body == nullptr) {
            manager->mRemembered.erase(entry);
            continue;
        }
        auto* trigger = const_cast<WTrigger*>(entry.first);
        // The same tests as on entry, direction included: a body that turns against a directional
        // trigger counts as having left, even if it is still within the volume. The armed bit is
        // not asked for, so a one-shot trigger that already fired inside still gets its exit
        // event.
        const bool inside =
            body->IsSimple() ? trigger->TestSimpleBody(*body, dt) : trigger->TestComplexBody(*body, dt);
        if (inside) continue;
        // The pair goes before the firing, so code run by the event no longer finds it remembered.
        // The entry itself lives in the local copy and stays valid.
        manager->mRemembered.erase(entry);
        WTrigger::Fire(trigger, entry.second);
    }
}

void WTriggerManager::OnTriggered(WTrigger* trigger, HSIMABLE handle) {
    if (trigger == nullptr) return;
    const bool onExit = (trigger->flags & WTrigger::kFireOnExit) != 0;
    const bool inside = (trigger->flags & WTrigger::kFireInside) != 0;
    // Entering only notes the pair, and noting it again on later steps changes nothing; Update
    // fires it once the body is out. Without a live object there would be nothing to follow, so
    // the trigger fires now.
    if (onExit) {
        if (sTriggerManager != nullptr && ISimable::FindInstance(handle) != nullptr)
            sTriggerManager->mRemembered.insert({trigger, handle});
        else
            WTrigger::Fire(trigger, handle);
    }
    // With neither bit set, the trigger fires on every scan that finds the body inside while it
    // stays armed. With only the exit bit, this line is skipped.
    if (inside || !onExit) WTrigger::Fire(trigger, handle);
}

// Appends to the output without clearing it, and includes triggers that are not armed. Height is
// ignored, and circles that merely touch do not count: radius 5 and r 2 at a distance of 7 is left
// out.
void WTriggerManager::FindNear(const Vector3& point, float r, std::vector<WTrigger*>& out) {
    if (sTriggerManager == nullptr || !std::isfinite(r) || !std::isfinite(point.x) || !std::isfinite(point.z))
        return;
    const uint16_t counter = ++sTriggerManager->mScanCounter;
    ForEachTriggerNear(point, r, counter, [&](WTrigger* t) {
        const float dx = t->position[0] - point.x, dz = t->position[2] - point.z;
        const float reach = t->radius + r;
        if (reach * reach > dx * dx + dz * dz) out.push_back(t);
    });
}

void WTriggerManager::ClearPending() {
    // The pairs are forgotten without firing their exit events.
    if (sTriggerManager != nullptr) sTriggerManager->mRemembered.clear();
}

void WTriggerManager::DropRemembered(const WTrigger* trigger) {
    // Pairs are ordered by trigger and then by handle, and the null handle sorts first, so this
    // lands on the trigger's first pair and its others follow directly.
    auto it = mRemembered.lower_bound({trigger, nullptr});
    while (it != mRemembered.end() && it->first == trigger)
        it = mRemembered.erase(it);
}

bool WTriggerManager::IsRemembered(const WTrigger* trigger, HSIMABLE handle) const {
    return mRemembered.count({trigger, handle}) != 0;
}

void WTriggerManager::ReinsertAll() {
    WCollisionAssets* assets = WCollisionAssets::Get();
    WGridCellTable* table = FilledCellTable();
    if (assets == nullptr || table == nullptr) return;
    for (WTrigger* t : assets->GetTriggers()) {
        const WGridCircle c = WGridCircle{t->position[0], t->position[1], t->position[2], t->radius};
        // With the same circle as old and new, MoveEntry removes the trigger's dynamic entries
        // before adding them back, so repeated calls leave no duplicates. The address is stored as
        // 32 bits, the form ForEachTriggerNear casts back to a pointer.
        table->MoveEntry(&c, &c, 1, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(t)));
    }
}
