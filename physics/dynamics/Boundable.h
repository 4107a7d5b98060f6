#pragma once
// How collision geometry reaches a body: the body answers its bounds
// collection and takes primitives (boxes and spheres) and point clouds
// decoded from it. The geometry code walks the bounds and calls these; the
// body decides what it keeps.
#include "core/Quaternion.h"
#include "core/UCOM.h"
#include "core/Vector.h"

#include <cstdint>

namespace Attrib {
class Collection;
}

namespace CollisionGeometry {

class Collection;

// One decoded bounds record: the part's name key, its placement relative to
// the body (metres), its size, the surface it collides with and its flags.
struct BoundsDescription {
    uint32_t nameKey;
    Vector3 position;
    Vector3 halfExtents;
    float radius; // the largest half extent
    Quaternion orientation;
    const Attrib::Collection* surface;
    uint32_t flags;
};

class IBoundable : public UCOM::IUnknown {
public:
    static const char* IdName() { return "CollisionGeometry::IBoundable"; }
    explicit IBoundable(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IBoundable>()) {}

    // The body's bounds collection, or null.
    virtual const Collection* GetCollection() const = 0;
    // Adds a primitive decoded from a bounds record.
    virtual void AddBounds(const BoundsDescription& bounds) = 0;
    // Adds a block of 16-byte vertices. With `keep` the vertices are used in
    // place (they live as long as the geometry), otherwise the body copies
    // them before the call returns.
    virtual void AddMesh(uint32_t userWord, const bVector3* vertices, unsigned count, uint32_t ownerKey,
                         const Attrib::Collection* surface, bool keep) = 0;

protected:
    ~IBoundable() override = default;
};

} // namespace CollisionGeometry
