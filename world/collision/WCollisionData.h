#pragma once
// The stored records of the world collision data, used in place inside the
// loaded chunks. Coordinates are in the simulation frame (y up); the grid lies
// in the x-z plane. Pointer slots are 32 bits wide: the program is an i386
// build, so they hold real addresses once a chunk is attached.
#include "core/Carp.h"
#include "core/Matrix.h"
#include "core/Vector.h"

#include <cstddef>
#include <cstdint>

namespace Attrib {
class Collection;
}

// The surface collections that triangles, barriers and objects refer to.
using SurfaceAttributes = const Attrib::Collection*;

namespace WCollisionIds {
constexpr uint32_t kMainTreeChunk = 0x0003B800u;
constexpr uint32_t kPackChunk = 0x0003B801u;
constexpr uint32_t kRegionTreeChunk = 0x0003B802u;

constexpr uint32_t kTagCDat = CARP::MakeTag('C', 'D', 'a', 't');
constexpr uint32_t kTagCGrd = CARP::MakeTag('C', 'G', 'r', 'd');
constexpr uint32_t kTagCl = CARP::MakeTag('c', 'l', 0, 0);
constexpr uint32_t kTagArti = CARP::MakeTag('A', 'r', 't', 'i');
constexpr uint32_t kTagCGcn = CARP::MakeTag('C', 'G', 'c', 'n');
constexpr uint32_t kTagCi = CARP::MakeTag('c', 'i', ' ', ' ');
constexpr uint32_t kTagCo = CARP::MakeTag('c', 'o', ' ', ' ');
constexpr uint32_t kTagCa = CARP::MakeTag('c', 'a', 0, 0);
constexpr uint32_t kTagSBar = CARP::MakeTag('S', 'B', 'a', 'r');

constexpr uint32_t kNumPacks = 2700; // pack indices 0 .. 2,699
constexpr uint32_t kFirstObjectId = 0x8000;
constexpr float kVertexScale = 0.0078125f; // strip vertices are 1/128 m units
} // namespace WCollisionIds

// The 16-byte header in front of a region tree or a pack.
struct WCollisionChunkHeader {
    uint32_t payloadSize; // bytes from the start of this header
    uint32_t keyOrIndex;  // region key (region tree) or pack index (pack)
    uint32_t flags;       // bit 0: resolved
    uint32_t resolvedAt;  // address of the payload when it was resolved
};
static_assert(sizeof(WCollisionChunkHeader) == 16);

// 'CGrd': the grid header.
struct WGridHeader {
    float originX, originY, originZ, originW;
    float cellSize;
    uint32_t unused;
    uint32_t rows;    // whole grid, along z
    uint32_t columns; // whole grid, along x
};
static_assert(sizeof(WGridHeader) == 32);

// 'cl'+i: a rectangle of the whole grid.
struct WGridRegion {
    uint16_t key;
    uint16_t firstRow;
    uint16_t firstColumn;
    uint16_t columns;
    uint16_t rows;
};
static_assert(sizeof(WGridRegion) == 10);

// A dynamic entry of a cell, and the sentinel in front of a cell's circular
// list (whose value word counts the nodes).
struct WGridDynamicNode {
    WGridDynamicNode* next;
    WGridDynamicNode* prev;
    uint32_t value;
    uint32_t list;
};
static_assert(sizeof(WGridDynamicNode) == 16);

// 'CGcn': one cell record; the static entries follow the 20 fixed bytes.
struct WGridCellRecord {
    WGridDynamicNode* dynamic; // zero in the file
    uint16_t cell;             // row * grid columns + column
    uint16_t regionKey;
    uint8_t counts[4];   // static entries of lists 0..3
    uint16_t offsets[4]; // byte offset of each list, from byte 20

    const uint32_t* Entries(int list) const {
        return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(this) + 20 + offsets[list]);
    }
    uint32_t TotalEntries() const { return uint32_t(counts[0]) + counts[1] + counts[2] + counts[3]; }
    uint32_t Size() const { return 20 + 4 * TotalEntries(); }
};
static_assert(sizeof(WGridCellRecord) == 20);

// A strip bound: a circle around one strip; its centre is also the origin
// of the strip's vertices.
struct WCollisionStripSphere {
    float x, y, z;
    uint16_t radius16;    // radius * 16
    uint16_t stripOffset; // from byte 16 of the article
    float Radius() const { return float(radius16) * (1.0f / 16.0f); }
};
static_assert(sizeof(WCollisionStripSphere) == 16);

// A packed strip vertex; the extra words carry the strip's count, flags and
// the per-triangle surface and flags.
struct WCollisionPackedVert {
    int16_t x, y, z;
    uint16_t extra;
};
static_assert(sizeof(WCollisionPackedVert) == 8);

// A vertical wall between two points, in instance coordinates.
struct WCollisionBarrier {
    float x0, y0, z0;
    uint8_t surface;
    uint8_t flags; // 0x10: accepted from both sides; 0xC0: grouped geometry
    uint16_t unused;
    float x1, y1, z1;
    float invLength; // 1 / horizontal length
};
static_assert(sizeof(WCollisionBarrier) == 32);

// 'ca'+i: the geometry placed by instances.
struct WCollisionArticle {
    uint16_t numStrips;
    uint16_t barrierOffset; // from byte 16
    uint16_t numBarriers;
    uint16_t surfaceOffset; // from the barrier table
    uint8_t surfacesBound;
    uint8_t numSurfaces;
    uint8_t unused[6];

    const uint8_t* Base() const { return reinterpret_cast<const uint8_t*>(this); }
    const WCollisionStripSphere* Strips() const {
        return reinterpret_cast<const WCollisionStripSphere*>(Base() + 16);
    }
    const WCollisionPackedVert* StripVerts(const WCollisionStripSphere& s) const {
        return reinterpret_cast<const WCollisionPackedVert*>(Base() + 16 + s.stripOffset);
    }
    const WCollisionBarrier* Barriers() const {
        return reinterpret_cast<const WCollisionBarrier*>(Base() + 16 + barrierOffset);
    }
    SurfaceAttributes* Surfaces() {
        return reinterpret_cast<SurfaceAttributes*>(const_cast<uint8_t*>(Base()) + 16 + barrierOffset +
                                                    surfaceOffset);
    }
    const SurfaceAttributes* Surfaces() const {
        return reinterpret_cast<const SurfaceAttributes*>(Base() + 16 + barrierOffset + surfaceOffset);
    }
    // The surface of a stored index; the default surface past the table.
    SurfaceAttributes Surface(unsigned index) const;
};
static_assert(sizeof(WCollisionArticle) == 16);

// 'ci': one placement of an article.
struct WCollisionInstance {
    enum : uint16_t { kRotated = 0x0003, kBarrierFlagBit = 0x0002, kGrouped = 0x00C0 };

    float row0[3];
    float halfX;
    uint16_t stamp;
    uint16_t flags;
    float halfY;
    uint16_t groupId;
    uint16_t articleIndex;
    WCollisionArticle* article;
    float row2[3];
    float halfZ;
    float translation[3];
    float radius;

    bool IsRotated() const { return (flags & kRotated) != 0; }
    // The second row of the world-to-instance transform.
    Vector3 Row1() const;
    // World point -> instance coordinates.
    Vector3 ToLocal(const Vector3& p) const;
    // Instance coordinates -> world point.
    Vector3 ToWorld(const Vector3& s) const;
    // The instance's world centre.
    Vector3 Centre() const { return ToWorld(Vector3{0.0f, 0.0f, 0.0f}); }
    // Present for queries: its scenery group is on and it has an article.
    bool IsPresent() const;
};
static_assert(sizeof(WCollisionInstance) == 64);
static_assert(offsetof(WCollisionInstance, article) == 28);
static_assert(offsetof(WCollisionInstance, translation) == 48);

// A collision box (static, made at track load, or a moving prop's).
struct WCollisionObject {
    enum : uint16_t { kRunTime = 0x0001, kAlwaysSet = 0x0040 };

    float base[3]; // centre of the bottom face
    float radius;  // sqrt(hx^2 + hz^2)
    float half[3];
    float one;
    uint8_t ignored;
    uint8_t pad0;
    uint16_t flags;
    uint32_t zero;
    uint32_t id;
    SurfaceAttributes surface;
    Matrix4 matrix;

    Vector3 Centre() const {
        return Vector3{base[0] + half[1] * matrix.m[1][0], base[1] + half[1] * matrix.m[1][1],
                       base[2] + half[1] * matrix.m[1][2]};
    }
};
static_assert(sizeof(WCollisionObject) == 112);
static_assert(offsetof(WCollisionObject, surface) == 44);
static_assert(offsetof(WCollisionObject, matrix) == 48);

// One attached pack.
struct WCollisionPack {
    uint32_t index;
    uint32_t numInstances;
    WCollisionInstance* instances;
    uint32_t numObjects;
    WCollisionObject* objects;
    uint8_t* payload;
};
