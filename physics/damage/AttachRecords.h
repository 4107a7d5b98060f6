#pragma once
// The records of a car's damage rig. The rig's whole state is one memory
// image of these records (a car's ".damage" file): their sizes and field
// offsets are fixed, pointer fields are 32-bit slots, and the image's loader
// copies the two blocks of the rig object (AttachCore, AttachDefinition) and
// fixes the pointers up in place. Nothing here has a constructor or a
// virtual table, so a record is the bytes of the image.
//
// Matrices are row-vector matrices in the simulation's world space (a point p
// maps to p x M, row 3 is the translation). Mesh points of a part at rest are
// in the car's rest space; a loose part's points move in world space.
#include "core/Matrix.h"
#include "core/Vector.h"

#include <cstddef>
#include <cstdint>

class ISimable;
struct AttachPart;
struct AttachJoint;
struct DamageRequests;

// A growable array of the rig: {elements, count, capacity, owns-storage}. An
// array that owns its storage (built outside an image) may grow and is freed
// with the rig; one whose storage lies in an image may not.
template <class T> struct AttachArray {
    T* data;
    int32_t count;
    int32_t capacity;
    uint8_t owns;
    uint8_t pad[3];

    T* begin() const { return data; }
    T* end() const { return data + (data != nullptr && count > 0 ? count : 0); }
    int32_t Size() const { return data != nullptr && count > 0 ? count : 0; }
    bool Has(int32_t i) const { return data != nullptr && i >= 0 && i < count; }
};
static_assert(sizeof(AttachArray<int>) == 16);

// ---- deformable meshes ---------------------------------------------------------------------

struct DeformPoint {
    Vector3 position;
    Vector3 previous; // where the point was one step ago
    float crumple;    // 0 intact, 1 or more fully crumpled
};
static_assert(sizeof(DeformPoint) == 28);

struct DeformSpring {
    uint8_t a, b;
    uint8_t unused[2];
    float restLength;
};
static_assert(sizeof(DeformSpring) == 8);

struct DeformMesh {
    static constexpr int32_t kSimulated = 3;
    static constexpr int32_t kMaxPoints = 256;

    int32_t state; // rigid placement and step rescale act only in state 3
    uint8_t byte4;
    uint8_t capturePending; // the next CaptureRest makes the current state the rest state
    uint8_t unused6[2];
    float stepLength; // of the last integration or request pass
    uint32_t unused12;
    int32_t stamp; // the renderer's frame number when the points last changed
    uint32_t unused20[2];
    float damping; // share of a point's motion lost per step
    uint32_t unused32[2];
    float verticalAcceleration; // m/s^2 added to every point's y per step
    uint8_t unused44[180];
    int32_t pointCount; // 1 to 256
    int32_t word228;
    DeformPoint* points;
    DeformPoint* restPoints;
    DeformSpring* springs;
    DeformSpring* restSprings;
    int32_t springCount;
    uint8_t* records; // 32-byte records kept with the mesh state
    uint8_t* restRecords;
    int32_t recordCount;

    // One damped Verlet step of length h: springs relaxed once in order, then
    // every point advanced; the change stamp becomes the renderer's frame.
    void Integrate(float h);
    // Moves every point by M (state 3 only): the new motion per step is
    // keepVelocity x the old motion + takeMotion x the displacement.
    void PlaceRigidly(float keepVelocity, float takeMotion, const Matrix4& M);
    // Keeps the point velocities when the step length changes (state 3 only).
    void RescaleStep(float oldStep, float newStep);
    // Mean point velocity; the angular velocity is zero.
    void GetVelocity(Vector3& linear, Vector3& angular) const;
    // With the capture flag set: the current state becomes the rest state.
    void CaptureRest();
    void ResetToRest();
    // Raises the crumple weights of the points inside the queued dents and
    // crushes (positions taken to world space by D); the count of points
    // reached, also added to the counter.
    static int32_t ApplyDamageRequests(const DamageRequests& requests, DeformPoint* points, int32_t n,
                                       int32_t& counter, const Matrix4& D);
    // Frees the six arrays and the record: only for a mesh built outside an
    // image.
    static void Destroy(DeformMesh* mesh);
};
static_assert(sizeof(DeformMesh) == 264);
static_assert(offsetof(DeformMesh, stepLength) == 8 && offsetof(DeformMesh, stamp) == 16);
static_assert(offsetof(DeformMesh, damping) == 28 && offsetof(DeformMesh, verticalAcceleration) == 40);
static_assert(offsetof(DeformMesh, pointCount) == 224 && offsetof(DeformMesh, points) == 232);
static_assert(offsetof(DeformMesh, restPoints) == 236 && offsetof(DeformMesh, springs) == 240);
static_assert(offsetof(DeformMesh, restSprings) == 244 && offsetof(DeformMesh, springCount) == 248);
static_assert(offsetof(DeformMesh, records) == 252 && offsetof(DeformMesh, restRecords) == 256);
static_assert(offsetof(DeformMesh, recordCount) == 260);

// Triangle of a skin: three point indices and a spare byte.
struct SkinTriangle {
    uint8_t v[3];
    uint8_t spare;
};
static_assert(sizeof(SkinTriangle) == 4);

// The triangles of a mesh part and the car damage skin's per-triangle data.
struct PartSkin {
    SkinTriangle* triangles;
    int32_t triangleCount;
    uint32_t unused8;
    uint32_t runtime12;
    Matrix4* matricesA; // one per triangle, 16-byte aligned in the image
    Matrix4* matricesB;
    uint8_t* entries; // 16 bytes per triangle
    uint32_t unused28[10];
    uint32_t runtime68;
    uint32_t unused72[2];
};
static_assert(sizeof(PartSkin) == 80);
static_assert(offsetof(PartSkin, matricesA) == 16 && offsetof(PartSkin, entries) == 24);
static_assert(offsetof(PartSkin, runtime68) == 68);

// One damage zone's full-damage shape of a mesh part.
struct PartZoneDeform {
    uint32_t unused0;
    Vector3* offsets; // one per mesh point
    uint8_t unused8[64];
    uint8_t count; // offsets, the mesh's point count modulo 256
    uint8_t unused73[3];
    float fraction; // applied share 0 to 1
};
static_assert(sizeof(PartZoneDeform) == 80);
static_assert(offsetof(PartZoneDeform, offsets) == 4 && offsetof(PartZoneDeform, count) == 72);
static_assert(offsetof(PartZoneDeform, fraction) == 76);

// A frame bound to a triangle (d = -1) or a quad of a mesh: the origin and the
// tips of the three axes, as barycentric (or bilinear) coordinates and heights
// above the surface.
struct MeshAnchor {
    int16_t a, b, c, d;
    float coords[4][3];
    float heights[4];
};
static_assert(sizeof(MeshAnchor) == 72);

// ---- parts and joints ----------------------------------------------------------------------

// The damage view of a part.
struct PartDamageInfo {
    uint8_t flagsAtImpact;
    uint8_t flags;
    int16_t carSlot; // 0 to 161; 162 none
    float previousLevel;
    float level; // 0 to 3
    Vector3 position;
};
static_assert(sizeof(PartDamageInfo) == 24);

struct AttachPart {
    enum Flags : uint32_t {
        kLoose = 0x1,
        kMatrixInvalid = 0x10,
        kStepped = 0x20,
        kStepCleared = 0x40,
        kMeshPart = 0x200,
        kModelFailed = 0x400,
        kFollowingModel = 0x800,
        kMadeFixed = 0x1000,
        kDetached = 0x2000,
        kLooseBelow = 0x4000,
        kModelPlaced = 0x8000,
        kMounted = 0x10000,
        kReshapePending = 0x20000,
        kMountAttached = 0x40000,
        kWindSensitive = 0x80000,
    };
    enum DamageFlags : uint8_t {
        kJointsReached = 0x01,
        kJointsLetGo = 0x04,
        kLimitHit = 0x08,
        kDamageDetached = 0x20,
    };
    static constexpr int16_t kNoCarSlot = 162;

    uint32_t unused0;
    uint32_t flags;
    PartDamageInfo damage;
    uint32_t unused32;
    Matrix4 world; // cached; valid while kMatrixInvalid is clear
    Matrix4 previousWorld;
    AttachArray<Vector3> zoneMin; // per mesh point, most negative zone offset
    AttachArray<Vector3> zoneMax; // per mesh point, most positive zone offset
    DeformMesh* mesh;             // null for rigid parts
    uint32_t nameKey;
    MeshAnchor selfAnchor; // the part's frame on its own mesh
    Matrix4 bind;          // the world matrix in the car's rest pose
    uint8_t childCount;
    uint8_t jointCount;
    uint8_t hangingCount;
    uint8_t index;
    Matrix4 local; // relative to the parent
    AttachJoint** joints;
    AttachPart** children;
    AttachJoint** hanging; // joints that hang on this part
    AttachPart* parent;
    // The render model's bounds values (bytes 24 to 29 of its bounds record,
    // 1/1000 units): the model's origin relative to the part's rest frame
    // when the two are placed on each other.
    Vector3 modelOffset;
    AttachPart* partner; // a tree part's mesh part, or a mesh part's carrier
    void* fitted;        // non-null: the model comes from the car's fitted part
    PartSkin* skin;
    AttachArray<PartZoneDeform*> zoneDeforms; // index = damage zone
    ISimable* model;                          // made at run time
};
static_assert(sizeof(AttachPart) == 468);
static_assert(offsetof(AttachPart, flags) == 4 && offsetof(AttachPart, damage) == 8);
static_assert(offsetof(AttachPart, world) == 36 && offsetof(AttachPart, previousWorld) == 100);
static_assert(offsetof(AttachPart, zoneMin) == 164 && offsetof(AttachPart, zoneMax) == 180);
static_assert(offsetof(AttachPart, mesh) == 196 && offsetof(AttachPart, nameKey) == 200);
static_assert(offsetof(AttachPart, selfAnchor) == 204 && offsetof(AttachPart, bind) == 276);
static_assert(offsetof(AttachPart, childCount) == 340 && offsetof(AttachPart, jointCount) == 341);
static_assert(offsetof(AttachPart, hangingCount) == 342 && offsetof(AttachPart, local) == 344);
static_assert(offsetof(AttachPart, joints) == 408 && offsetof(AttachPart, children) == 412);
static_assert(offsetof(AttachPart, hanging) == 416 && offsetof(AttachPart, parent) == 420);
static_assert(offsetof(AttachPart, partner) == 436 && offsetof(AttachPart, fitted) == 440);
static_assert(offsetof(AttachPart, skin) == 444 && offsetof(AttachPart, zoneDeforms) == 448);
static_assert(offsetof(AttachPart, model) == 464);

// Soft and hard bounds of one coordinate; stiffnesses in thousandths.
struct JointLimit {
    float softMin, hardMin, softMinStiffness;
    float softMax, hardMax, softMaxStiffness;

    bool IsFixed() const {
        return hardMin == hardMax ||
               (softMin == softMax && softMinStiffness == 1000.0f && softMaxStiffness == 1000.0f);
    }
};
static_assert(sizeof(JointLimit) == 24);

struct AttachJoint {
    enum Flags : uint8_t {
        kBroken = 0x02,
        kHolding = 0x04,
        kProtected = 0x08,
        kLimitHit = 0x10,
        kWeakened = 0x20,
        kLatch = 0x40,
    };
    static constexpr int kStates = 3;
    static constexpr int kMaxRotationPoints = 5;

    uint32_t unused0[3];
    Matrix4 mountFrame;
    Matrix4 frame; // world space, recomputed every step while the joint holds
    Matrix4 inverseFrame;
    JointLimit limits[kStates][6]; // per state: translations x, y, z, then yaw, pitch, twist
    uint8_t unused636[24];
    float impactRadius;
    float threshold1; // damage that makes state 1
    float threshold2; // damage that makes state 2
    float breakThreshold;
    float sensitivity[kStates]; // limit-report sensitivity of the sensor point
    uint8_t unused688[8];
    float weakenedMultiplier;
    float windFactor;
    AttachPart* child;
    Vector3 restTranslation; // of the translation point, in the joint frame
    Vector3 restAngles[kMaxRotationPoints];
    uint8_t rotationPoints[kMaxRotationPoints];
    uint8_t translationPoint; // also the wind point
    uint8_t rotationCount;
    uint8_t unused787;
    AttachPart* parent;
    Matrix4 relativeFrame; // relative to the parent; row 3 is the joint's position on it
    uint8_t unused856[72];
    void* relocated928;
    AttachJoint* linked[2]; // break with this one
    int32_t sensorPoint;
    AttachJoint* stateSource; // a joint whose state this one copies
    uint32_t unused948;
    float cleared952;
    float damage; // accumulated, 0 to 1000
    uint8_t flags;
    int8_t state; // 0, 1 or 2
    uint8_t unused962[2];
    int32_t serial; // of the last impact that reached the joint
    uint32_t unused968;
};
static_assert(sizeof(AttachJoint) == 972);
static_assert(offsetof(AttachJoint, mountFrame) == 12 && offsetof(AttachJoint, frame) == 76);
static_assert(offsetof(AttachJoint, inverseFrame) == 140 && offsetof(AttachJoint, limits) == 204);
static_assert(offsetof(AttachJoint, impactRadius) == 660 && offsetof(AttachJoint, threshold1) == 664);
static_assert(offsetof(AttachJoint, threshold2) == 668 && offsetof(AttachJoint, breakThreshold) == 672);
static_assert(offsetof(AttachJoint, sensitivity) == 676 && offsetof(AttachJoint, weakenedMultiplier) == 696);
static_assert(offsetof(AttachJoint, windFactor) == 700 && offsetof(AttachJoint, child) == 704);
static_assert(offsetof(AttachJoint, restTranslation) == 708 && offsetof(AttachJoint, restAngles) == 720);
static_assert(offsetof(AttachJoint, rotationPoints) == 780 && offsetof(AttachJoint, translationPoint) == 785);
static_assert(offsetof(AttachJoint, rotationCount) == 786 && offsetof(AttachJoint, parent) == 788);
static_assert(offsetof(AttachJoint, relativeFrame) == 792 && offsetof(AttachJoint, relocated928) == 928);
static_assert(offsetof(AttachJoint, linked) == 932 && offsetof(AttachJoint, sensorPoint) == 940);
static_assert(offsetof(AttachJoint, stateSource) == 944 && offsetof(AttachJoint, cleared952) == 952);
static_assert(offsetof(AttachJoint, damage) == 956 && offsetof(AttachJoint, flags) == 960);
static_assert(offsetof(AttachJoint, state) == 961 && offsetof(AttachJoint, serial) == 964);

// ---- models, mounts and zones --------------------------------------------------------------

struct PartModelEntry {
    char name[128];
    char partName[128]; // the tree part it belongs to
    uint32_t modelKey;
    uint32_t variant;
    void* relocated264;
};
static_assert(sizeof(PartModelEntry) == 268);
static_assert(offsetof(PartModelEntry, modelKey) == 256 && offsetof(PartModelEntry, relocated264) == 264);

struct PartMount {
    char name[128];
    uint32_t key;
    uint8_t unused132[128];
    char entryName[128]; // the name of its PartModelEntry
    char slotName[128];  // reported to the vehicle
    int32_t anchors[2];  // in the rig's anchor list, -1 none
    int32_t part;        // mounted part
    int32_t meshPart;    // the part whose mesh carries the two anchors
    int32_t joint;
};
static_assert(sizeof(PartMount) == 536);
static_assert(offsetof(PartMount, key) == 128 && offsetof(PartMount, entryName) == 260);
static_assert(offsetof(PartMount, slotName) == 388 && offsetof(PartMount, anchors) == 516);
static_assert(offsetof(PartMount, part) == 524 && offsetof(PartMount, meshPart) == 528);
static_assert(offsetof(PartMount, joint) == 532);

struct DamageZone {
    Vector3 corners[4]; // car frame
    Vector3 normal;     // outward, car frame
};
static_assert(sizeof(DamageZone) == 60);

struct DentRequest {
    Vector3 centre;
    float radius;
    int32_t kind; // 1
    float strength;
};
static_assert(sizeof(DentRequest) == 24);

struct CrushRequest {
    Vector3 centre;
    Matrix4 orientation; // translation 0
    Matrix4 inverseOrientation;
    Vector3 size; // full size
    float hardness;
    float strength;
};
static_assert(sizeof(CrushRequest) == 160);
static_assert(offsetof(CrushRequest, inverseOrientation) == 76 && offsetof(CrushRequest, size) == 140);

// The dents and crushes an impact queued for the next rig step. A list takes
// a request while it has room or owns its storage (may grow).
struct DamageRequests {
    uint8_t unused0[132];
    AttachArray<DentRequest> dents;
    uint32_t unused148;
    AttachArray<CrushRequest> crushes;
    uint32_t unused168;
};
static_assert(sizeof(DamageRequests) == 172);
static_assert(offsetof(DamageRequests, dents) == 132 && offsetof(DamageRequests, crushes) == 152);

struct PartBoundsRecord {
    Vector3 minimum, maximum;
};
static_assert(sizeof(PartBoundsRecord) == 24);

class AttachSystemInPhysics;

// The state serialiser's context: mode 1 writes a snapshot into the buffer,
// mode 2 reads one from it.
struct AttachStateContext {
    AttachSystemInPhysics* owner;
    uint8_t* buffer;
    int32_t size;
    int32_t length;
    int32_t mode;
};
static_assert(sizeof(AttachStateContext) == 20);

// ---- the rig's two image blocks ------------------------------------------------------------

constexpr int kDamageZones = 25;
constexpr int kCarSlotMapSize = 150;
constexpr int kMaxChangedParts = 31;

// The core block: the rig object's bytes 4 to 1659 (offsets in the comments
// are the object's, the block starting at its byte 4).
struct AttachCore {
    uint32_t cleared4, cleared8;
    float rigTime; // 12: seconds of rig stepping since the last reset
    uint8_t collisionsIgnored;
    uint8_t cleared17;
    uint8_t reshapePending; // 18: some mesh part's zone offsets changed
    uint8_t unused19;
    int32_t detachCooldown; // 20: rig steps
    uint8_t partsChanged;   // 24
    uint8_t tornOff;        // 25: a part was torn off by the head wind
    uint8_t cleared26;
    uint8_t unused27;
    Vector3 ownerVelocity; // 28
    uint32_t unused40;
    AttachArray<AttachPart*> looseParts; // 44, in the order they became loose
    AttachArray<AttachPart*> parts;      // 60, index = part index
    AttachArray<AttachJoint*> joints;    // 76
    AttachPart* root;                    // 92: follows the owner
    AttachPart* body;                    // 96: its mesh carries the anchors
    PartBoundsRecord* bounds;            // 100
    DamageRequests* requests;            // 104
    DamageZone zones[kDamageZones];      // 108
    AttachArray<PartModelEntry> models;  // 1608
    AttachArray<uint8_t*> extraRecords;  // 1624: 332-byte records the rig only carries
    AttachArray<PartMount> mounts;       // 1640
    AttachStateContext* stateContext;    // 1656
};
static_assert(sizeof(AttachCore) == 1656);
static_assert(offsetof(AttachCore, rigTime) == 12 - 4 && offsetof(AttachCore, detachCooldown) == 20 - 4);
static_assert(offsetof(AttachCore, partsChanged) == 24 - 4 && offsetof(AttachCore, ownerVelocity) == 28 - 4);
static_assert(offsetof(AttachCore, looseParts) == 44 - 4 && offsetof(AttachCore, parts) == 60 - 4);
static_assert(offsetof(AttachCore, joints) == 76 - 4 && offsetof(AttachCore, root) == 92 - 4);
static_assert(offsetof(AttachCore, bounds) == 100 - 4 && offsetof(AttachCore, requests) == 104 - 4);
static_assert(offsetof(AttachCore, zones) == 108 - 4 && offsetof(AttachCore, models) == 1608 - 4);
static_assert(offsetof(AttachCore, extraRecords) == 1624 - 4 && offsetof(AttachCore, mounts) == 1640 - 4);
static_assert(offsetof(AttachCore, stateContext) == 1656 - 4);

// The definition block: the rig object's bytes 1728 to 2663.
struct AttachDefinition {
    uint32_t cleared1728, cleared1732;
    uint8_t unused1736[16];
    uint8_t firstUpdateDone; // 1752
    uint8_t loaded;          // 1753: only through the loaded image
    uint8_t active;          // 1754: forced to 0 past the live limit
    uint8_t unused1755;
    Matrix4 rootFrame;               // 1756: of the last update
    float rigClock;                  // 1820
    float stepLength;                // 1824
    float damageLevel;               // 1828: overall, 0 to 3
    float zoneImpacts[kDamageZones]; // 1832: of the current impact
    float zoneLevels[kDamageZones];  // 1932: 0 to 3
    int32_t impactSerial;            // 2032
    uint32_t cleared2036;
    uint32_t unused2040;
    AttachArray<MeshAnchor> anchors;     // 2044
    int32_t serial;                      // 2060: NextSerial
    int32_t carSlotMap[kCarSlotMapSize]; // 2064: -2 unresolved, -1 none
};
static_assert(sizeof(AttachDefinition) == 936);
static_assert(offsetof(AttachDefinition, firstUpdateDone) == 1752 - 1728);
static_assert(offsetof(AttachDefinition, loaded) == 1753 - 1728 &&
              offsetof(AttachDefinition, active) == 1754 - 1728);
static_assert(offsetof(AttachDefinition, rootFrame) == 1756 - 1728);
static_assert(offsetof(AttachDefinition, rigClock) == 1820 - 1728);
static_assert(offsetof(AttachDefinition, stepLength) == 1824 - 1728);
static_assert(offsetof(AttachDefinition, damageLevel) == 1828 - 1728);
static_assert(offsetof(AttachDefinition, zoneImpacts) == 1832 - 1728);
static_assert(offsetof(AttachDefinition, zoneLevels) == 1932 - 1728);
static_assert(offsetof(AttachDefinition, impactSerial) == 2032 - 1728);
static_assert(offsetof(AttachDefinition, anchors) == 2044 - 1728);
static_assert(offsetof(AttachDefinition, serial) == 2060 - 1728);
static_assert(offsetof(AttachDefinition, carSlotMap) == 2064 - 1728);

// The damage tunings the rigs read: the shared damage tuning (collection
// "default") and the damage-zone tuning with its 32-byte stage records.
constexpr uint32_t kDamageTuningClass = 0x6121627Bu;
constexpr uint32_t kZoneTuningClass = 0xA8179450u;
constexpr uint32_t kZoneStagesKey = 0xC56E139Du;
// Its zone curves (a level by speed, one a zone).
constexpr uint32_t kZoneCurveKey = 0x8CD503AFu;

// Storage of records built outside an image (zero-filled; null when the heap
// has no room), and its release.
void* AllocRigStorage(size_t bytes);
void FreeRigStorage(void* block);
