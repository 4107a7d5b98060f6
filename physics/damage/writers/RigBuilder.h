#pragma once
// Damage rigs assembled from records outside an image: the builder takes
// parts, meshes, joints, zones, model entries and mounts, checks every index
// and value as an image's loader would, allocates the records (each owning
// its storage, so the rig frees them) and hands them to a rig that it then
// marks loaded, as the arrival of a damage image does. Also the project's
// small car: a body with 25 zones, two bumpers on two joints each, a hood on
// a latch and two hinges, and a mounted plate. The damage image writer runs
// over such a rig; tarmac-mkdata and the tests share them.
#include "physics/damage/AttachSystem.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DamageRig {

struct MeshSpec {
    std::vector<Vector3> points; // at rest, in the car's rest space
    // Springs between points, their rest lengths taken from the points.
    std::vector<std::array<uint8_t, 2>> springs;
    // Triangles: the skin of a mesh part, and the self anchor of any part.
    std::vector<std::array<uint8_t, 3>> triangles;
    float damping = 0.05f;
    float verticalAcceleration = -9.81f;
};

struct PartSpec {
    std::string name;
    int parent = -1;                  // -1: the root (part 0 only)
    Matrix4 bind = Matrix4Identity(); // the rest frame
    int16_t carSlot = AttachPart::kNoCarSlot;
    uint32_t flags = 0;  // wind-sensitive, following model, mounted
    bool fitted = false; // its model comes from the car's fitted part
    bool hasMesh = false;
    MeshSpec mesh;
    // Mesh parts: the panel a tree part carries, with its zone shapes (one
    // offset per point, or empty for no record of that zone).
    bool meshPart = false;
    int carrier = -1;
    std::array<std::vector<Vector3>, kDamageZones> zoneShapes;
};

struct JointSpec {
    int parent = 0, child = 1;
    Matrix4 frame = Matrix4Identity(); // the joint's frame at rest (car rest space)
    JointLimit limits[3][6] = {};
    float impactRadius = 0.1f;
    float threshold1 = 50.0f, threshold2 = 150.0f, breakThreshold = 400.0f;
    float sensitivity[3] = {1000.0f, 1000.0f, 1000.0f};
    float weakenedMultiplier = 2.0f;
    float windFactor = 0.0f;
    uint8_t translationPoint = 0;
    std::vector<uint8_t> rotationPoints;
    int sensorPoint = -1;
    int linked[2] = {-1, -1};
    int stateSource = -1;
    uint8_t flags = 0; // protected, latch
};

struct MountSpec {
    std::string name, entryName, slotName;
    uint32_t key = 0;
    int part = -1, meshPart = -1, joint = -1;
};

// A fixed limit (all three states can share it) and a free one.
JointLimit FixedLimit();
JointLimit FreeLimit(float softMin, float softMax, float hardMin, float hardMax, float stiffness = 500.0f);
// Every limit of every state fixed (an intact hinge that holds rigidly).
void SetAllFixed(JointSpec& joint);

class RigBuilder {
public:
    int AddPart(const PartSpec& part);
    int AddJoint(const JointSpec& joint);
    void SetZone(int zone, const Vector3 (&corners)[4], const Vector3& normal);
    void AddModelEntry(const std::string& name, const std::string& partName, uint32_t modelKey,
                       uint32_t variant = 0);
    void AddMount(const MountSpec& mount);
    void SetBounds(const Vector3& minimum, const Vector3& maximum);
    // The mesh part whose mesh carries the anchors (default: the root's).
    void SetBodyPart(int part) { mBody = part; }

    PartSpec& Part(int i) { return mParts[size_t(i)]; }
    JointSpec& Joint(int i) { return mJoints[size_t(i)]; }
    int PartCount() const { return int(mParts.size()); }

    // Checks the records and gives them to a rig that has no records yet;
    // false (the rig untouched) with the reason in `error`.
    bool Build(AttachSystemInPhysics& rig, std::string* error = nullptr) const;

private:
    bool Check(std::string& error) const;

    std::vector<PartSpec> mParts;
    std::vector<JointSpec> mJoints;
    DamageZone mZones[kDamageZones] = {};
    struct Entry {
        std::string name, partName;
        uint32_t modelKey, variant;
    };
    std::vector<Entry> mEntries;
    std::vector<MountSpec> mMounts;
    PartBoundsRecord mBounds{{-1.0f, -0.7f, -2.3f}, {1.0f, 0.7f, 2.3f}};
    int mBody = -1;
};

// ---- the small car --------------------------------------------------------------------------

// Half extents of the small car's body box (car rest space, metres).
inline constexpr Vector3 kCarHalf{0.9f, 0.7f, 2.2f};
// Its parts by index.
enum SmallCarPart : int {
    kCar = 0,     // the root
    kCarPanel,    // its mesh part "CAR" with the zones
    kBumperFront, // on two joints
    kBumperFrontPanel,
    kBumperRear,
    kBumperRearPanel,
    kHood, // wind-sensitive: a latch and two hinges
    kHoodPanel,
    kPlate, // mounted
    kSmallCarParts,
};
// Car slots and model names the small car maps.
inline constexpr int kFrontBumperSlot = 18;
inline constexpr int kRearBumperSlot = 20;
inline constexpr int kHoodSlot = 40;
inline constexpr uint32_t kPlateMountKey = 0x6A11E0u;

// The 25 zones of a box of half extents h: zones 0 to 13 on the +x side and
// the centre line, 14 to 24 their mirrors.
void SetBoxZones(RigBuilder& builder, const Vector3& h);
// A regular grid of points on the face of a box (the face with outward normal
// n), rows x columns, with its triangles.
MeshSpec FaceMesh(const Vector3& centre, const Vector3& u, const Vector3& v, int rows, int columns);
// The small car; `meshPoints` points per loose part's mesh (at least 4).
RigBuilder SmallCar();

} // namespace DamageRig
