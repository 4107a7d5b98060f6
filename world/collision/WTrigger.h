#pragma once
// Trigger volumes and the trigger manager. A trigger is an invisible box,
// sphere or upright cylinder in the world (simulation axes, y up) that fires
// its event when a rigid body enters it. The registry of the loaded track
// (WCollisionAssets) holds the registered triggers and enters each into the
// grid cells its circle covers; the manager scans the active rigid bodies
// once per simulation step against the triggers of the cells around them,
// fires the ones they touch and, for triggers that fire on exit, remembers
// who is inside until they leave.
#include "core/Matrix.h"
#include "core/Vector.h"

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

class IRigidBody;
struct CollisionShape;
struct HSIMABLE__;
using HSIMABLE = HSIMABLE__*;

// The event a trigger sends: {event type, argument}.
struct WTriggerEvent {
    uint32_t type;
    uint32_t argument;
};
static_assert(sizeof(WTriggerEvent) == 8);

// Laid out as a 4x4 matrix whose second row and fourth column carry the
// trigger's own data.
struct WTrigger {
    enum : uint32_t {
        kShapeMask = 0x000000F0,
        kShapeBox = 0x00000010,
        kShapeSphere = 0x00000020,
        kShapeCylinder = 0x00000030,
        kArmed = 0x00000100,
        kOneShot = 0x00000200,
        kPlayerOnly = 0x00008000,
        kCreatorOwned = 0x00010000,
        kDirectional = 0x00080000,
        kTilted = 0x00100000,
        kFireOnExit = 0x00800000,
        kFireInside = 0x04000000,
    };

    float xAxis[3];
    float sizeX;
    uint32_t flags;
    float sizeY;
    WTriggerEvent* event;
    uint16_t stamp;
    uint16_t pad;
    float zAxis[3];
    float sizeZ;
    float position[3];
    float radius;

    // Copies the matrix; flags = creatorFlags * 256 + 0x10 (a box); full
    // sizes from the half sizes; position = the matrix's translation;
    // radius = |half sizes|.
    WTrigger(const Matrix4& matrix, const Vector3& halfSizes, WTriggerEvent* event, uint32_t creatorFlags);

    // Every word zero: no shape, no flags, no event.
    void Clear();

    // Places the trigger anew: keeps its event record and flag bits 8 and
    // up, takes the matrix, sets the tilted flag when the matrix's up row
    // leans (its y below 0.999) and clears it otherwise, makes it a box with
    // sizes twice the half sizes, position the matrix's translation, radius
    // |half sizes|. A registered trigger's cell entries follow it.
    void SetTransform(const Matrix4& matrix, const Vector3& halfSizes);
    // Moves the trigger's centre; a registered trigger's cell entries follow.
    void MoveTo(const Vector3& where);

    // The trigger's axes: row 0 its x axis; row 1 row 2 x row 0 when tilted,
    // else (0, 1, 0); row 2 its z axis. The translation is zero unless asked
    // for: then its position, lowered by half its height along row 1 when
    // `lowered` is set.
    void GetMatrix(Matrix4& out, bool withTranslation, bool lowered) const;
    // True when the vector's component along the z axis is not negative.
    bool FacesAlong(const Vector3& v) const;
    // True, with the record, when the trigger's event has that type.
    bool HasEvent(uint32_t eventType, WTriggerEvent** out) const;
    uint32_t GetShape() const { return flags & kShapeMask; }
    Vector3 GetPosition() const { return Vector3{position[0], position[1], position[2]}; }

    // Sends the trigger's event (when it has one) with its position, the
    // object of the handle and the manager's state word (1 fired by the scan,
    // 2 fired because a remembered body left); then disarms a one-shot
    // trigger.
    static void Fire(WTrigger* trigger, HSIMABLE handle);
    // Frees the event record unless the creator owns the trigger, and forgets
    // the bodies remembered inside it. The caller frees the trigger.
    static void Release(WTrigger* trigger);

    // The inside tests of one body against the trigger, with the prediction
    // of one step of dt: the body's predicted position and its motion in the
    // step take part, so a fast body crossing a thin box within a step still
    // touches it. Shapes other than box, sphere and cylinder are never
    // inside.
    bool TestComplexBody(const IRigidBody& body, float dt) const;
    bool TestSimpleBody(const IRigidBody& body, float dt) const;
    // The body's shape against the trigger's box.
    bool CollidesWithBox(const CollisionShape& body) const;
};
static_assert(sizeof(WTrigger) == 64);

class WTriggerManager {
public:
    // The manager of the loaded track, or null.
    static WTriggerManager* Get();
    static WTriggerManager* Create();
    static void Destroy();

    // Registers a trigger with the loaded world: in the registry's set and,
    // once the cells are filled, in the cells of its circle. Nothing without
    // a loaded world.
    static void Add(WTrigger* trigger);
    // Takes a trigger out of the cells and the set and forgets the bodies
    // remembered inside it; unless its creator owns it (kCreatorOwned) its
    // event record and the trigger are freed.
    static void Remove(WTrigger* trigger);
    // Takes every trigger added from outside out of the registry, as Remove
    // does; the track's own zones stay.
    static void Clear();

    // The per-step scan: every active rigid body against the triggers of the
    // cells around it (state 1), then every remembered body tested again
    // (state 2). Nothing without a manager (no world loaded).
    static void Update(float dt);
    // A positive test of a trigger for a body's owner: exit triggers remember
    // a live owner (and fire at once without one); triggers that fire while a
    // body is inside, and plain ones, fire.
    static void OnTriggered(WTrigger* trigger, HSIMABLE handle);
    // Appends every registered trigger of the cells of the square point ± r
    // whose circle, grown by r, holds the point in x and z; each once.
    // Nothing without a loaded world and a cell table.
    static void FindNear(const Vector3& point, float r, std::vector<WTrigger*>& out);
    // Forgets every remembered body (gameplay's reset).
    static void ClearPending();
    // Forgets the bodies remembered inside one trigger.
    void DropRemembered(const WTrigger* trigger);
    bool IsRemembered(const WTrigger* trigger, HSIMABLE handle) const;
    size_t CountRemembered() const { return mRemembered.size(); }

    // 1 while bodies are scanned, 2 while remembered entries are tested.
    uint32_t GetState() const { return mState; }
    uint16_t GetScanCounter() const { return mScanCounter; }

    // The grid listener: enters every registered trigger again into the
    // cells of its circle (stale entries removed, fresh ones added).
    static void ReinsertAll();

private:
    void ScanBody(IRigidBody& body, float dt);

    uint32_t mState = 0;
    uint16_t mScanCounter = 0;
    // (trigger, body owner) pairs of exit triggers, ordered, no duplicates.
    std::set<std::pair<const WTrigger*, HSIMABLE>> mRemembered;
    // Candidates of one scan, kept to avoid a fresh allocation per body.
    std::vector<WTrigger*> mCandidates;
};
