#pragma once
// Trigger volumes and the trigger manager, as far as the collision registry
// uses them: the trigger record and its constructor, and the manager that
// the registry makes and destroys, whose re-insertion listener enters every
// registered trigger into the cells of its circle.
#include "core/Matrix.h"
#include "core/Vector.h"

#include <cstdint>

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

    // Places the trigger anew: keeps its event record and flag bits 8 and
    // up, takes the matrix, sets the tilted flag when the matrix's up row
    // leans (its y below 0.999) and clears it otherwise, makes it a box with
    // sizes twice the half sizes, position the matrix's translation, radius
    // |half sizes|. A registered trigger's cell entries follow it.
    void SetTransform(const Matrix4& matrix, const Vector3& halfSizes);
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
    // Takes a trigger out of the cells and the set; unless its creator owns
    // it (kCreatorOwned) its event record and the trigger are freed.
    static void Remove(WTrigger* trigger);
    // Takes every trigger added from outside out of the registry, as Remove
    // does; the track's own zones stay.
    static void Clear();

    // 1 while bodies are scanned, 2 while remembered entries are tested.
    uint32_t GetState() const { return mState; }
    uint16_t GetScanCounter() const { return mScanCounter; }

    // The grid listener: enters every registered trigger again into the
    // cells of its circle (stale entries removed, fresh ones added).
    static void ReinsertAll();

private:
    uint32_t mState = 0;
    uint16_t mScanCounter = 0;
};
