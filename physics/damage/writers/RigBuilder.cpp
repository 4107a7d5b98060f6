/*
 * Collects plain specs of parts, joints, zones, mounts and model entries, and turns them into the
 * linked records of an empty rig. The adding methods only store; specs refer to parts and joints
 * by index. Build runs Check over the whole set before it touches the rig, then makes the parts,
 * the tree links, the joints and the core's remaining arrays in that order, and tells the rig
 * last. The second half makes meshes and damage zones for a box-shaped car and puts SmallCar
 * together from them.
 */
#include "physics/damage/writers/RigBuilder.h"

#include "physics/damage/MeshAnchors.h"
#include "physics/damage/RigMath.h"

#include <cmath>
#include <cstring>

using namespace Rig;

namespace DamageRig {

// No play on either side, with a stiffness of 1000 at both ends.
JointLimit FixedLimit() {
    return JointLimit{0.0f, 0.0f, 1000.0f, 0.0f, 0.0f, 1000.0f};
}

// The arguments come soft pair first, while the record groups each side: minimum soft, hard and
// stiffness, then the same for the maximum. One stiffness serves both sides.
JointLimit FreeLimit(float softMin, float softMax, float hardMin, float hardMax, float stiffness) {
    return JointLimit{softMin, hardMin, stiffness, softMax, hardMax, stiffness};
}

// Covers every state of the joint, not just the intact one, so a caller frees chosen states and
// axes afterwards.
void SetAllFixed(JointSpec& joint) {
    for (auto& state : joint.limits)
        for (JointLimit& l : state)
            l = FixedLimit();
}

// The index returned is the part's final place in the rig; parents, carriers, joints and mounts
// name it by that number. Nothing is checked until Build.
int RigBuilder::AddPart(const PartSpec& part) {
    mParts.push_back(part);
    return int(mParts.size()) - 1;
}

int RigBuilder::AddJoint(const JointSpec& joint) {
    mJoints.push_back(joint);
    return int(mJoints.size()) - 1;
}

// A zone number out of range is dropped without a report; a second call for the same zone replaces
// the first.
void RigBuilder::SetZone(int zone, const Vector3 (&corners)[4], const Vector3& normal) {
    if (zone < 0 || zone >= kDamageZones) return;
    for (int i = 0; i < 4; ++i)
        mZones[zone].corners[i] = corners[i];
    mZones[zone].normal = normal;
}

void RigBuilder::AddModelEntry(const std::string& name, const std::string& partName, uint32_t modelKey,
                               uint32_t variant) {
    mEntries.push_back({name, partName, modelKey, variant});
}

void RigBuilder::AddMount(const MountSpec& mount) {
    mMounts.push_back(mount);
}

void RigBuilder::SetBounds(const Vector3& minimum, const Vector3& maximum) {
    mBounds = {minimum, maximum};
}

// ---- checks ---------------------------------------------------------------------------------

namespace {

bool Finite(const Matrix4& m) {
    return IsFinite(m);
}

bool FiniteLimits(const JointSpec& j) {
    for (const auto& state : j.limits)
        for (const JointLimit& l : state)
            for (float v :
                 {l.softMin, l.hardMin, l.softMinStiffness, l.softMax, l.hardMax, l.softMaxStiffness})
                if (!std::isfinite(v)) return false;
    return true;
}

int PointCount(const PartSpec& p) {
    return p.hasMesh ? int(p.mesh.points.size()) : 0;
}

} // namespace

// Stops at the first fault and puts its text in error. On success error is left alone, and Build
// relies on that by testing the string rather than the result.
bool RigBuilder::Check(std::string& error) const {
    auto fail = [&](const std::string& why) {
        error = why;
        return false;
    };
    const int n = int(mParts.size());
    // A part's index is stored in one byte, which the limit of 255 parts respects.
    if (n == 0 || n > 255) return fail("a rig has 1 to 255 parts");
    if (mParts[0].parent != -1 || mParts[0].meshPart) return fail("part 0 is the root");
    for (int i = 0; i < n; ++i) {
        const PartSpec& p = mParts[size_t(i)];
        const std::string at = "part " + std::to_string(i) + ": ";
        if (p.name.size() > 127) return fail(at + "name too long");
        if (!Finite(p.bind)) return fail(at + "bind matrix not finite");
        // Since a parent's index is below its child's, the tree can hold no loop: part 3 may hang
        // from 0, 1 or 2 only.
        if (i > 0 && !p.meshPart && (p.parent < 0 || p.parent >= i || mParts[size_t(p.parent)].meshPart))
            return fail(at + "a tree part's parent comes before it");
        if (p.meshPart && p.parent != -1) return fail(at + "a mesh part is carried, not in the tree");
        if (p.carSlot < 0 || p.carSlot > AttachPart::kNoCarSlot)
            return fail(at + "car slot outside 0 to 162");
        if (p.hasMesh) {
            const MeshSpec& m = p.mesh;
            const int count = int(m.points.size());
            if (count < 1 || count > DeformMesh::kMaxPoints) return fail(at + "a mesh has 1 to 256 points");
            for (const Vector3& v : m.points)
                if (!IsFinite(v)) return fail(at + "mesh point not finite");
            for (const auto& s : m.springs)
                if (s[0] >= count || s[1] >= count) return fail(at + "spring names a point past the mesh");
            if (m.triangles.empty()) return fail(at + "a mesh needs a triangle");
            for (const auto& t : m.triangles)
                if (t[0] >= count || t[1] >= count || t[2] >= count)
                    return fail(at + "triangle names a point past the mesh");
            if (!std::isfinite(m.damping) || !std::isfinite(m.verticalAcceleration) ||
                std::fabs(m.verticalAcceleration) > 1000.0f)
                return fail(at + "mesh tuning out of range");
        }
        if (p.meshPart) {
            if (!p.hasMesh) return fail(at + "a mesh part has a mesh");
            // The carrier may come later in the list than the mesh part, unlike a tree parent,
            // because Build links carriers in a second pass.
            if (p.carrier < 0 || p.carrier >= n || mParts[size_t(p.carrier)].meshPart)
                return fail(at + "a mesh part's carrier is a tree part");
            for (const auto& shape : p.zoneShapes) {
                // One offset per mesh point, or none at all for a zone that does not shape this
                // part.
                if (!shape.empty() && int(shape.size()) != PointCount(p))
                    return fail(at + "a zone shape has one offset per point");
                for (const Vector3& v : shape)
                    if (!IsFinite(v)) return fail(at + "zone offset not finite");
            }
        } else {
            for (const auto& shape : p.zoneShapes)
                if (!shape.empty()) return fail(at + "only mesh parts have zone shapes");
        }
    }
    for (size_t i = 0; i < mJoints.size(); ++i) {
        const JointSpec& j = mJoints[i];
        const std::string at = "joint " + std::to_string(i) + ": ";
        auto treePart = [&](int k) { return k >= 0 && k < n && !mParts[size_t(k)].meshPart; };
        if (!treePart(j.parent) || !treePart(j.child) || j.parent == j.child)
            return fail(at + "joins two tree parts");
        const int count = PointCount(mParts[size_t(j.child)]);
        // A child without a mesh has no points, so its translation point is not tested, and Build
        // does not look that point up either; any rotation point it names is refused.
        if (count > 0 && j.translationPoint >= count) return fail(at + "translation point past the mesh");
        if (j.rotationPoints.size() > size_t(AttachJoint::kMaxRotationPoints))
            return fail(at + "at most five rotation points");
        for (uint8_t r : j.rotationPoints)
            if (r >= count) return fail(at + "rotation point past the mesh");
        if (j.sensorPoint >= count) return fail(at + "sensor point past the mesh");
        // -1 stands for no joint. A link may go forward in the list, but not from a joint to
        // itself.
        for (int l : {j.linked[0], j.linked[1], j.stateSource})
            if (l < -1 || l >= int(mJoints.size()) || l == int(i))
                return fail(at + "links a joint not there");
        if (!Finite(j.frame) || !FiniteLimits(j)) return fail(at + "frame or limits not finite");
        for (float v : {j.impactRadius, j.threshold1, j.threshold2, j.breakThreshold, j.sensitivity[0],
                        j.sensitivity[1], j.sensitivity[2], j.weakenedMultiplier, j.windFactor})
            if (!std::isfinite(v)) return fail(at + "tuning not finite");
    }
    for (const MountSpec& m : mMounts) {
        if (m.name.size() > 127 || m.entryName.size() > 127 || m.slotName.size() > 127)
            return fail("mount name too long");
        if (m.part < -1 || m.part >= n || m.meshPart < -1 || m.meshPart >= n || m.joint < -1 ||
            m.joint >= int(mJoints.size()))
            return fail("mount names a part or joint not there");
    }
    for (const Entry& e : mEntries)
        if (e.name.size() > 127 || e.partName.size() > 127) return fail("model entry name too long");
    // A negative body is allowed: Build then takes the root's partner, the mesh part it carries.
    if (mBody >= n) return fail("no such body part");
    return true;
}

// ---- building -------------------------------------------------------------------------------

namespace {

// Raw storage for records: no constructor runs, and it is given back with FreeRigStorage.
template <class T> T* Alloc(size_t count = 1) {
    return static_cast<T*>(AllocRigStorage(count * sizeof(T)));
}

// Count and capacity are apart so that an array can start empty with room to grow, as the loose
// parts do with (0, n). No capacity means a null data pointer.
template <class T> AttachArray<T> OwnedArray(int32_t count, int32_t capacity) {
    AttachArray<T> a{};
    a.data = capacity > 0 ? Alloc<T>(size_t(capacity)) : nullptr;
    a.count = count;
    a.capacity = capacity;
    a.owns = 1;
    return a;
}

// Current and rest points start equal, and each spring's length is the distance between its two
// points as specified: (0, 0, 0) and (3, 4, 0) give 5. The mesh thus begins undeformed. Spring
// indices are used without a test here, which is sound only after Check.
DeformMesh* MakeMesh(const MeshSpec& spec) {
    auto* mesh = Alloc<DeformMesh>();
    const int n = int(spec.points.size());
    mesh->state = DeformMesh::kSimulated;
    mesh->stepLength = 1.0f / 60.0f;
    mesh->damping = spec.damping;
    mesh->verticalAcceleration = spec.verticalAcceleration;
    mesh->pointCount = n;
    mesh->points = Alloc<DeformPoint>(size_t(n));
    mesh->restPoints = Alloc<DeformPoint>(size_t(n));
    for (int i = 0; i < n; ++i)
        mesh->points[i] = mesh->restPoints[i] =
            DeformPoint{spec.points[size_t(i)], spec.points[size_t(i)], 0.0f};
    mesh->springCount = int32_t(spec.springs.size());
    if (!spec.springs.empty()) {
        mesh->springs = Alloc<DeformSpring>(spec.springs.size());
        mesh->restSprings = Alloc<DeformSpring>(spec.springs.size());
        for (size_t i = 0; i < spec.springs.size(); ++i) {
            const auto& s = spec.springs[i];
            DeformSpring spring{s[0], s[1], {0, 0}, Length(Sub(spec.points[s[0]], spec.points[s[1]]))};
            mesh->springs[i] = mesh->restSprings[i] = spring;
        }
    }
    return mesh;
}

PartSkin* MakeSkin(const MeshSpec& spec) {
    auto* skin = Alloc<PartSkin>();
    skin->triangleCount = int32_t(spec.triangles.size());
    skin->triangles = Alloc<SkinTriangle>(spec.triangles.size());
    for (size_t i = 0; i < spec.triangles.size(); ++i)
        skin->triangles[i] =
            SkinTriangle{{spec.triangles[i][0], spec.triangles[i][1], spec.triangles[i][2]}, 0};
    return skin;
}

// The zero fill and the cut at 127 bytes always leave a terminator in the 128-byte field.
void CopyName(char (&out)[128], const std::string& name) {
    std::memset(out, 0, sizeof out);
    std::memcpy(out, name.data(), name.size() < 127 ? name.size() : 127);
}

} // namespace

// Fills an empty rig with the collected specs. Any refusal comes before the first change, so the
// rig is left as it was when this returns false; error is written only then.
bool RigBuilder::Build(AttachSystemInPhysics& rig, std::string* error) const {
    std::string why;
    if (rig.IsLoaded() || rig.GetPartCount() != 0) why = "the rig has records already";
    if (why.empty()) Check(why);
    if (!why.empty()) {
        if (error != nullptr) *error = why;
        return false;
    }
    const int n = int(mParts.size());
    AttachCore& core = rig.Core();
    AttachDefinition& def = rig.Definition();
    // All part records are made before any is filled, so that pointers between parts can be taken
    // by index.
    core.parts = OwnedArray<AttachPart*>(n, n);
    for (int i = 0; i < n; ++i)
        core.parts.data[i] = Alloc<AttachPart>();
    for (int i = 0; i < n; ++i) {
        const PartSpec& spec = mParts[size_t(i)];
        AttachPart& part = *core.parts.data[i];
        part.flags = spec.flags | AttachPart::kMatrixInvalid | AttachPart::kMadeFixed |
                     (spec.meshPart ? uint32_t(AttachPart::kMeshPart) : 0u);
        part.damage.carSlot = spec.carSlot;
        part.world = part.previousWorld = part.bind = spec.bind;
        part.nameKey = AttachSystemInPhysics::NameKey(spec.name.c_str());
        part.index = uint8_t(i);
        part.parent = spec.parent >= 0 ? core.parts.data[spec.parent] : nullptr;
        // The bind in the parent's frame. The small car's plate sits at z = -h.z - 0.16 and its
        // parent, the rear bumper, at -h.z - 0.05, so its local offset is -0.11 in z.
        part.local =
            part.parent != nullptr ? Mul(spec.bind, Inverse(mParts[size_t(spec.parent)].bind)) : spec.bind;
        part.fitted = spec.fitted ? &part : nullptr;
        if (spec.hasMesh) {
            part.mesh = MakeMesh(spec.mesh);
            // Binding the frame needs triangles, so a skin is made for each part with a mesh. Mesh
            // parts keep it; a tree part's skin is freed again, triangles first because the skin
            // holds the pointer to them.
            PartSkin* skin = MakeSkin(spec.mesh);
            BindFrameToMesh(spec.bind, skin->triangles, skin->triangleCount, part.selfAnchor,
                            part.mesh->points, part.mesh->pointCount, 0.1f);
            if (spec.meshPart) {
                part.skin = skin;
            } else {
                FreeRigStorage(skin->triangles);
                FreeRigStorage(skin);
            }
        }
        if (spec.meshPart) {
            const int points = PointCount(spec);
            part.zoneMin = OwnedArray<Vector3>(points, points);
            part.zoneMax = OwnedArray<Vector3>(points, points);
            // One entry per zone, whether or not the zone has a shape; a zone's record is made
            // only when its shape has offsets.
            part.zoneDeforms = OwnedArray<PartZoneDeform*>(kDamageZones, kDamageZones);
            for (int z = 0; z < kDamageZones; ++z) {
                const auto& shape = spec.zoneShapes[size_t(z)];
                if (shape.empty()) continue;
                auto* record = Alloc<PartZoneDeform>();
                record->offsets = Alloc<Vector3>(shape.size());
                std::memcpy(record->offsets, shape.data(), shape.size() * sizeof(Vector3));
                record->count = uint8_t(shape.size() & 0xFF);
                part.zoneDeforms.data[z] = record;
            }
        }
    }
    // Tree links: children, partners.
    for (int i = 0; i < n; ++i) {
        const PartSpec& spec = mParts[size_t(i)];
        AttachPart& part = *core.parts.data[i];
        if (spec.meshPart) {
            // The link goes both ways. A carrier has room for one partner, so of several mesh
            // parts on the same carrier the last one added is the one it points to.
            AttachPart& carrier = *core.parts.data[spec.carrier];
            part.partner = &carrier;
            carrier.partner = &part;
        }
        // Counted first for the size of the array, then used again as the fill position, which
        // keeps the children in index order.
        int children = 0;
        for (int k = 0; k < n; ++k)
            if (mParts[size_t(k)].parent == i) ++children;
        part.childCount = uint8_t(children);
        if (children > 0) part.children = Alloc<AttachPart*>(size_t(children));
        children = 0;
        for (int k = 0; k < n; ++k)
            if (mParts[size_t(k)].parent == i) part.children[children++] = core.parts.data[k];
    }
    // Joints.
    const int jn = int(mJoints.size());
    // Every joint exists before any is filled, since linked and stateSource may name a joint
    // further on.
    core.joints = OwnedArray<AttachJoint*>(jn, jn);
    for (int i = 0; i < jn; ++i)
        core.joints.data[i] = Alloc<AttachJoint>();
    for (int i = 0; i < jn; ++i) {
        const JointSpec& spec = mJoints[size_t(i)];
        AttachJoint& j = *core.joints.data[i];
        j.mountFrame = j.frame = spec.frame;
        j.inverseFrame = Inverse(spec.frame);
        std::memcpy(j.limits, spec.limits, sizeof j.limits);
        j.impactRadius = spec.impactRadius;
        j.threshold1 = spec.threshold1;
        j.threshold2 = spec.threshold2;
        j.breakThreshold = spec.breakThreshold;
        std::memcpy(j.sensitivity, spec.sensitivity, sizeof j.sensitivity);
        j.weakenedMultiplier = spec.weakenedMultiplier;
        j.windFactor = spec.windFactor;
        j.child = core.parts.data[spec.child];
        j.parent = core.parts.data[spec.parent];
        j.relativeFrame = Mul(spec.frame, Inverse(mParts[size_t(spec.parent)].bind));
        j.translationPoint = spec.translationPoint;
        j.rotationCount = uint8_t(spec.rotationPoints.size());
        const PartSpec& child = mParts[size_t(spec.child)];
        // Rest values are the child's points seen in the joint's frame. For the small car's hinge
        // at x = -0.6, z = 0.7, translation point 0 lies at x = -0.8, z = 0.7, which gives (-0.2,
        // 0, 0); rotation point 6, at z = 2.2, gives (-0.2, 0, 1.5), kept as angles.
        if (child.hasMesh) {
            j.restTranslation = TransformPoint(child.mesh.points[spec.translationPoint], j.inverseFrame);
            for (size_t r = 0; r < spec.rotationPoints.size(); ++r) {
                j.rotationPoints[r] = spec.rotationPoints[r];
                j.restAngles[r] = DirectionToAngles(
                    TransformPoint(child.mesh.points[spec.rotationPoints[r]], j.inverseFrame));
            }
        }
        j.sensorPoint = spec.sensorPoint;
        for (int l = 0; l < 2; ++l)
            j.linked[l] = spec.linked[l] >= 0 ? core.joints.data[spec.linked[l]] : nullptr;
        j.stateSource = spec.stateSource >= 0 ? core.joints.data[spec.stateSource] : nullptr;
        j.flags = spec.flags;
        // The joint's own fields are set by now, but the parts' lists of joints are filled only in
        // the next loop.
        AttachSystemInPhysics::UpdateHolding(j);
    }
    // Each part gets two lists: the joints that hold it, where it is the child, and those that
    // hang others from it, where it is the parent. A first pass over the specs gives the sizes, a
    // second fills the lists in joint order.
    for (int i = 0; i < n; ++i) {
        AttachPart& part = *core.parts.data[i];
        int own = 0, hanging = 0;
        for (const JointSpec& j : mJoints) {
            own += j.child == i;
            hanging += j.parent == i;
        }
        part.jointCount = uint8_t(own);
        part.hangingCount = uint8_t(hanging);
        if (own > 0) part.joints = Alloc<AttachJoint*>(size_t(own));
        if (hanging > 0) part.hanging = Alloc<AttachJoint*>(size_t(hanging));
        own = hanging = 0;
        for (int k = 0; k < jn; ++k) {
            if (mJoints[size_t(k)].child == i) part.joints[own++] = core.joints.data[k];
            if (mJoints[size_t(k)].parent == i) part.hanging[hanging++] = core.joints.data[k];
        }
    }
    core.root = core.parts.data[0];
    // The default reads the partner link, so it has to follow the pass that sets partners.
    core.body = mBody >= 0 ? core.parts.data[mBody] : core.root->partner;
    // Room for every part, so all can come loose without the array growing.
    core.looseParts = OwnedArray<AttachPart*>(0, n);
    core.bounds = Alloc<PartBoundsRecord>();
    *core.bounds = mBounds;
    core.requests = Alloc<DamageRequests>();
    core.requests->dents.owns = core.requests->crushes.owns = 1;
    std::memcpy(core.zones, mZones, sizeof core.zones);
    core.models = OwnedArray<PartModelEntry>(int32_t(mEntries.size()), int32_t(mEntries.size()));
    for (size_t i = 0; i < mEntries.size(); ++i) {
        PartModelEntry& e = core.models.data[i];
        CopyName(e.name, mEntries[i].name);
        CopyName(e.partName, mEntries[i].partName);
        e.modelKey = mEntries[i].modelKey;
        e.variant = mEntries[i].variant;
    }
    core.mounts = OwnedArray<PartMount>(int32_t(mMounts.size()), int32_t(mMounts.size()));
    for (size_t i = 0; i < mMounts.size(); ++i) {
        PartMount& m = core.mounts.data[i];
        CopyName(m.name, mMounts[i].name);
        CopyName(m.entryName, mMounts[i].entryName);
        CopyName(m.slotName, mMounts[i].slotName);
        m.key = mMounts[i].key;
        // The rig has no mesh anchors at this point; their array is made below with a count of 0.
        m.anchors[0] = m.anchors[1] = -1;
        m.part = mMounts[i].part;
        m.meshPart = mMounts[i].meshPart;
        m.joint = mMounts[i].joint;
    }
    core.stateContext = Alloc<AttachStateContext>();
    core.stateContext->owner = &rig;
    def.anchors = OwnedArray<MeshAnchor>(0, 8);
    def.loaded = 1;
    def.active = 1;
    // Comes last, when all records are linked and the definition is marked loaded and active.
    rig.OnImageArrived();
    return true;
}

// ---- the small car --------------------------------------------------------------------------

MeshSpec FaceMesh(const Vector3& centre, const Vector3& u, const Vector3& v, int rows, int columns) {
    // A grid of rows along u and columns along v, with point (i, j) at index i * columns + j. Four
    // rows give steps of -1, -1/3, 1/3 and 1 times u. A single row or column stays on the centre
    // line and yields no triangles. Indices are bytes, so rows times columns must not pass 256.
    MeshSpec m;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            const float a = rows > 1 ? 2.0f * float(i) / float(rows - 1) - 1.0f : 0.0f;
            const float b = columns > 1 ? 2.0f * float(j) / float(columns - 1) - 1.0f : 0.0f;
            m.points.push_back(Add(centre, Add(Scale(u, a), Scale(v, b))));
        }
    auto at = [&](int i, int j) { return uint8_t(i * columns + j); };
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            // Springs run along both grid directions and across both diagonals of each cell;
            // looking only ahead gives each pair once.
            if (j + 1 < columns) m.springs.push_back({at(i, j), at(i, j + 1)});
            if (i + 1 < rows) m.springs.push_back({at(i, j), at(i + 1, j)});
            if (i + 1 < rows && j + 1 < columns) {
                m.springs.push_back({at(i, j), at(i + 1, j + 1)});
                m.springs.push_back({at(i + 1, j), at(i, j + 1)});
                // Both triangles wind the same way, with the normal along u cross v, so swapping u
                // and v turns the face over. The body shell's faces are ordered by this to point
                // outwards.
                m.triangles.push_back({at(i, j), at(i + 1, j), at(i, j + 1)});
                m.triangles.push_back({at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
            }
        }
    return m;
}

namespace {

// Lays the damage zones over a box of half extents h centred on the origin. The second pass
// repeats the first with x mirrored and the paired zones' other numbers.
void BoxZones(const Vector3& h, DamageZone (&out)[kDamageZones]) {
    // A rectangle on a face: its centre, its two half axes and the face's
    // outward normal.
    auto rect = [&](int zone, const Vector3& c, const Vector3& a, const Vector3& b, const Vector3& n) {
        out[zone] =
            DamageZone{{Sub(Sub(c, a), b), Sub(Add(c, a), b), Add(Add(c, a), b), Add(Sub(c, a), b)}, n};
    };
    // Sides and roof are cut along z into three equal lengths: with h.z = 3, third is 1 and the
    // pieces centred on 2, 0 and -2 each reach 1 either way.
    const float third = h.z / 3.0f;
    for (int side = 0; side < 2; ++side) {
        const float s = side == 0 ? 1.0f : -1.0f;
        // The zone numbers of this side: 0 to 13 on +x, their mirrors on -x.
        const int z[14] = {side ? 14 : 0,
                           side ? 15 : 1,
                           side ? 16 : 2,
                           3,
                           side ? 17 : 4,
                           side ? 18 : 5,
                           side ? 19 : 6,
                           7,
                           side ? 20 : 8,
                           side ? 21 : 9,
                           side ? 22 : 10,
                           side ? 23 : 11,
                           12,
                           side ? 24 : 13};
        const Vector3 X{s, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
        rect(z[0], {s * h.x, 0, 2 * third}, Scale(Z, third), Scale(Y, h.y * 0.8f), X);
        // A half extent of 0.33 round a centre at 0.66 covers 0.33 to 0.99 of the half width,
        // which leaves the middle, -0.33 to 0.33, to zone 3.
        rect(z[1], {s * h.x * 0.66f, h.y * 0.5f, h.z}, Scale(X, h.x * 0.33f), Scale(Y, h.y * 0.5f), Z);
        rect(z[2], {s * h.x * 0.66f, -h.y * 0.5f, h.z}, Scale(X, h.x * 0.33f), Scale(Y, h.y * 0.5f), Z);
        rect(z[4], {s * h.x, 0, -2 * third}, Scale(Z, third), Scale(Y, h.y * 0.8f), X);
        rect(z[5], {s * h.x * 0.66f, h.y * 0.5f, -h.z}, Scale(X, h.x * 0.33f), Scale(Y, h.y * 0.5f),
             Scale(Z, -1.0f));
        rect(z[6], {s * h.x * 0.66f, -h.y * 0.5f, -h.z}, Scale(X, h.x * 0.33f), Scale(Y, h.y * 0.5f),
             Scale(Z, -1.0f));
        rect(z[8], {s * h.x, h.y * 0.4f, 0}, Scale(Z, third), Scale(Y, h.y * 0.4f), X);
        rect(z[9], {s * h.x, -h.y * 0.4f, 0}, Scale(Z, third), Scale(Y, h.y * 0.4f), X);
        rect(z[10], {s * h.x * 0.5f, h.y, 2 * third}, Scale(X, h.x * 0.5f), Scale(Z, third), Y);
        rect(z[11], {s * h.x * 0.5f, h.y, -2 * third}, Scale(X, h.x * 0.5f), Scale(Z, third), Y);
        rect(z[13], {s * h.x * 0.5f, -h.y, 0}, Scale(X, h.x * 0.5f), Scale(Z, h.z), Scale(Y, -1.0f));
        // Zones 3, 7 and 12 lie across the middle and have no mirror, so the first side alone
        // writes them.
        if (side == 0) {
            rect(z[3], {0, 0, h.z}, Scale(X, h.x * 0.33f), Scale(Y, h.y), Z);
            rect(z[7], {0, 0, -h.z}, Scale(X, h.x * 0.33f), Scale(Y, h.y), Scale(Z, -1.0f));
            rect(z[12], {0, h.y, 0}, Scale(X, h.x), Scale(Z, third), Y);
        }
    }
}

} // namespace

void SetBoxZones(RigBuilder& builder, const Vector3& h) {
    DamageZone zones[kDamageZones];
    BoxZones(h, zones);
    for (int z = 0; z < kDamageZones; ++z)
        builder.SetZone(z, zones[z].corners, zones[z].normal);
}

namespace {

Matrix4 Translation(const Vector3& t) {
    Matrix4 m = Matrix4Identity();
    SetRow(m, 3, t, 1.0f);
    return m;
}

// A box of eight points around a centre, with springs between every pair.
MeshSpec BoxMesh(const Vector3& c, const Vector3& h) {
    MeshSpec m;
    // The bits of the index choose the signs of x, y and z: point 5 has bits 1 and 4, hence +x,
    // -y, +z.
    for (int i = 0; i < 8; ++i)
        m.points.push_back(
            {c.x + (i & 1 ? h.x : -h.x), c.y + (i & 2 ? h.y : -h.y), c.z + (i & 4 ? h.z : -h.z)});
    for (uint8_t a = 0; a < 8; ++a)
        for (uint8_t b = uint8_t(a + 1); b < 8; ++b)
            m.springs.push_back({a, b});
    m.triangles = {{0, 1, 2}, {1, 3, 2}, {4, 6, 5}, {5, 6, 7}, {0, 4, 1}, {1, 4, 5},
                   {2, 3, 6}, {3, 7, 6}, {0, 2, 4}, {2, 6, 4}, {1, 5, 3}, {3, 5, 7}};
    return m;
}

// The zone shape of a panel for one zone: points near the zone's centre
// pushed in against its normal, by up to `depth`.
std::vector<Vector3> ZoneShape(const MeshSpec& mesh, const DamageZone& zone, float depth) {
    Vector3 c{0, 0, 0};
    for (const Vector3& p : zone.corners)
        c = Add(c, p);
    c = Scale(c, 0.25f);
    std::vector<Vector3> shape;
    bool any = false;
    for (const Vector3& p : mesh.points) {
        const float d = Length(Sub(p, c));
        // The push fades in a straight line from full at the centre to none at 0.9 away: at
        // distance 0.45 with depth 0.15 the point moves 0.075 inwards.
        const float w = d < 0.9f ? 1.0f - d / 0.9f : 0.0f;
        any = any || w > 0.0f;
        shape.push_back(Scale(zone.normal, -depth * w));
    }
    // With no point in reach the shape is emptied rather than left as zeros, so Build makes no
    // record for the zone.
    if (!any) shape.clear();
    return shape;
}

// Intact: every limit fixed; loose (state 1) and dangling (state 2): the
// point may move a little and turn freely about the joint.
void BumperLimits(JointSpec& j) {
    SetAllFixed(j);
    for (int s = 1; s < 3; ++s) {
        // The hard limits are three times the soft ones: 0.05 and 0.15 in state 1, 0.15 and 0.45
        // in state 2.
        const float give = s == 1 ? 0.05f : 0.15f;
        for (int a = 0; a < 3; ++a)
            j.limits[s][a] = FreeLimit(-give, give, -3 * give, 3 * give);
        for (int a = 3; a < 6; ++a)
            j.limits[s][a] = FreeLimit(-0.6f, 0.6f, -1.2f, 1.2f, 100.0f);
    }
}

// The first of equally near points wins, because only a smaller distance replaces the best. An
// empty mesh gives 0.
int Nearest(const MeshSpec& m, const Vector3& p) {
    int best = 0;
    float bestD = 1e30f;
    for (size_t i = 0; i < m.points.size(); ++i) {
        const float d = Length(Sub(m.points[i], p));
        if (d < bestD) bestD = d, best = int(i);
    }
    return best;
}

} // namespace

// Parts must be added in the order of the kCar, kCarPanel and following constants, as links
// further down use those constants instead of returned indices. A part inserted in the middle
// would shift every later one.
RigBuilder SmallCar() {
    RigBuilder b;
    const Vector3 h = kCarHalf;
    SetBoxZones(b, h);
    b.SetBounds(Scale(h, -1.0f), h);
    DamageZone zones[kDamageZones];
    BoxZones(h, zones);

    PartSpec car;
    car.name = "CAR";
    b.AddPart(car); // kCar
    PartSpec carPanel;
    carPanel.name = "CAR";
    carPanel.meshPart = true;
    carPanel.carrier = kCar;
    carPanel.hasMesh = true;
    // The body shell: a grid on each of the six faces.
    const struct {
        Vector3 c, u, v;
    } faces[6] = {{{h.x, 0, 0}, {0, h.y, 0}, {0, 0, h.z}}, {{-h.x, 0, 0}, {0, 0, h.z}, {0, h.y, 0}},
                  {{0, h.y, 0}, {0, 0, h.z}, {h.x, 0, 0}}, {{0, -h.y, 0}, {h.x, 0, 0}, {0, 0, h.z}},
                  {{0, 0, h.z}, {h.x, 0, 0}, {0, h.y, 0}}, {{0, 0, -h.z}, {0, h.y, 0}, {h.x, 0, 0}}};
    for (const auto& f : faces) {
        MeshSpec grid = FaceMesh(f.c, f.u, f.v, 4, 5);
        // Each face's grid numbers its points from 0, so its triangles are moved on by the points
        // already there: 0, 20, 40 and so on up to 100, for 120 points in all. The grids' springs
        // are not taken over.
        const uint8_t base = uint8_t(carPanel.mesh.points.size());
        for (const Vector3& p : grid.points)
            carPanel.mesh.points.push_back(p);
        for (auto t : grid.triangles)
            carPanel.mesh.triangles.push_back(
                {uint8_t(t[0] + base), uint8_t(t[1] + base), uint8_t(t[2] + base)});
    }
    for (int z = 0; z < kDamageZones; ++z)
        carPanel.zoneShapes[size_t(z)] = ZoneShape(carPanel.mesh, zones[z], 0.15f);
    b.AddPart(carPanel); // kCarPanel

    // Adds a bumper as a tree part with a box mesh, then its panel with a flat grid, then two
    // joints to the car at x = -0.7 and 0.7. The zone shapes go on the panel, since Check refuses
    // them on a tree part.
    auto bumper = [&](const char* name, float z, int16_t slot) {
        PartSpec p;
        p.name = name;
        p.parent = kCar;
        p.carSlot = slot;
        p.bind = Translation({0, -0.3f, z});
        p.hasMesh = true;
        p.mesh = BoxMesh({0, -0.3f, z}, {0.8f, 0.15f, 0.1f});
        const int tree = b.AddPart(p);
        PartSpec panel;
        panel.name = name;
        panel.meshPart = true;
        panel.carrier = tree;
        panel.hasMesh = true;
        panel.mesh = FaceMesh({0, -0.3f, z}, {0.8f, 0, 0}, {0, 0.15f, 0}, 3, 5);
        for (int zone = 0; zone < kDamageZones; ++zone)
            panel.zoneShapes[size_t(zone)] = ZoneShape(panel.mesh, zones[zone], 0.1f);
        b.AddPart(panel);
        for (float x : {-0.7f, 0.7f}) {
            JointSpec j;
            j.parent = kCar;
            j.child = tree;
            j.frame = Translation({x, -0.3f, z});
            BumperLimits(j);
            j.translationPoint = uint8_t(Nearest(p.mesh, {x, -0.3f, z}));
            // The rotation point is sought at the other end of the bumper, so that a turn about
            // the joint moves it far.
            j.rotationPoints = {uint8_t(Nearest(p.mesh, {-x, -0.3f, z}))};
            j.threshold1 = 20.0f;
            j.threshold2 = 60.0f;
            j.breakThreshold = 150.0f;
            b.AddJoint(j);
        }
        return tree;
    };
    bumper("BUMPER_FRONT", h.z + 0.05f, kFrontBumperSlot); // kBumperFront, kBumperFrontPanel
    bumper("BUMPER_REAR", -h.z - 0.05f, kRearBumperSlot);  // kBumperRear, kBumperRearPanel

    // The hood: hinged at its rear edge, held by a latch at its front edge;
    // once the latch lets go it opens in the head wind.
    PartSpec hood;
    hood.name = "HOOD";
    hood.parent = kCar;
    hood.carSlot = kHoodSlot;
    hood.flags = AttachPart::kWindSensitive;
    hood.bind = Translation({0, h.y, 1.45f});
    hood.hasMesh = true;
    // The grid runs from z = 0.7 to 2.2, so the hinges and the latch sit on its rear and front
    // edges.
    hood.mesh = FaceMesh({0, h.y, 1.45f}, {0, 0, 0.75f}, {0.8f, 0, 0}, 3, 3);
    b.AddPart(hood); // kHood
    PartSpec hoodPanel;
    hoodPanel.name = "HOOD";
    hoodPanel.meshPart = true;
    hoodPanel.carrier = kHood;
    hoodPanel.hasMesh = true;
    hoodPanel.mesh = FaceMesh({0, h.y, 1.45f}, {0, 0, 0.75f}, {0.8f, 0, 0}, 3, 3);
    b.AddPart(hoodPanel); // kHoodPanel
    for (float x : {-0.6f, 0.6f}) {
        JointSpec hinge;
        hinge.parent = kCar;
        hinge.child = kHood;
        hinge.frame = Translation({x, h.y, 0.7f});
        SetAllFixed(hinge);
        // Loose: the hood turns up about the hinge line (pitch) but stays on it.
        for (int s = 1; s < 3; ++s)
            hinge.limits[s][4] = FreeLimit(-0.05f, 1.6f, -0.1f, 1.7f, 50.0f);
        hinge.translationPoint = uint8_t(Nearest(hood.mesh, {x, h.y, 0.7f}));
        hinge.rotationPoints = {uint8_t(Nearest(hood.mesh, {x, h.y, 2.2f}))};
        hinge.threshold1 = 40.0f;
        hinge.threshold2 = 120.0f;
        hinge.breakThreshold = 300.0f;
        b.AddJoint(hinge);
    }
    JointSpec latch;
    latch.parent = kCar;
    latch.child = kHood;
    latch.frame = Translation({0, h.y, 2.2f});
    // Unlike the hinges, the latch gets no free limits in the later states.
    SetAllFixed(latch);
    latch.translationPoint = uint8_t(Nearest(hood.mesh, {0, h.y, 2.2f}));
    latch.flags = AttachJoint::kLatch;
    // Below the hinges' 40, 120 and 300, which makes the latch the weaker hold on the hood.
    latch.threshold1 = 10.0f;
    latch.threshold2 = 20.0f;
    latch.breakThreshold = 30.0f;
    b.AddJoint(latch);

    // The licence plate, mounted on the rear bumper's panel.
    PartSpec plate;
    plate.name = "PLATE";
    plate.parent = kBumperRear;
    plate.flags = AttachPart::kMounted;
    // The rear bumper's box ends at -h.z - 0.15, so the plate lies 0.01 behind it.
    plate.bind = Translation({0, -0.3f, -h.z - 0.16f});
    plate.hasMesh = true;
    plate.mesh = FaceMesh({0, -0.3f, -h.z - 0.16f}, {0.25f, 0, 0}, {0, 0.07f, 0}, 2, 2);
    b.AddPart(plate); // kPlate
    JointSpec plateJoint;
    plateJoint.parent = kBumperRear;
    plateJoint.child = kPlate;
    plateJoint.frame = plate.bind;
    SetAllFixed(plateJoint);
    // The mount names its joint by index, so the plate's joint has to be added first.
    const int plateJointIndex = b.AddJoint(plateJoint);
    MountSpec mount;
    mount.name = "PLATE";
    mount.entryName = "PLATE";
    mount.slotName = "LICENSE_PLATE";
    mount.key = kPlateMountKey;
    mount.part = kPlate;
    mount.meshPart = kBumperRearPanel;
    mount.joint = plateJointIndex;
    b.AddMount(mount);

    b.AddModelEntry("BUMPER_FRONT", "BUMPER_FRONT", 0xB0F);
    b.AddModelEntry("BUMPER_REAR", "BUMPER_REAR", 0xB0E);
    b.AddModelEntry("HOOD", "HOOD", 0x400D);
    b.AddModelEntry("PLATE", "PLATE", 0x91A7E);
    // The same part Build would choose by default, the mesh part carried by the root.
    b.SetBodyPart(kCarPanel);
    return b;
}

} // namespace DamageRig
