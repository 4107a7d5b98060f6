/*
 * Turns plain specs into vault data: the fixed fields are packed into one RigidBodySpecs and
 * written as a block, while the friction lists go in as separate arrays. DefineClasses comes
 * before AddSpecs, which adds collections to the class defined there and points them at its
 * default surface.
 */
#include "physics/writers/RigidBodySpecsWriter.h"

#include "attrib/Key.h"
#include "physics/RigidBody.h"
#include "physics/dynamics/RigidBodySpecs.h"

namespace RigidBodySpecsWriter {

namespace {

constexpr uint32_t kFloat = Attrib::StringToKey("QZ::Reflection::Float");

uint32_t Key(const char* name) {
    return Attrib::StringToKey(name);
}

Vector4 V4(const Vector3& v) {
    return Vector4{v.x, v.y, v.z, 0.0f};
}

} // namespace

void DefineClasses(Attrib::VaultWriter& w) {
    using namespace Physics;
    // The class layout has the size of the struct, so AddSpecs can write a whole RigidBodySpecs at
    // offset 0.
    w.AddClass(kRigidBodySpecsClassKey, sizeof(RigidBodySpecs));
    // The final true marks these as arrays, to be filled with SetArray; the surface multipliers
    // below are single floats filled with Set.
    for (uint32_t key : {kSurfaceFrictionKey, kBodyFrictionKey, kTriangleFrictionKey})
        w.Define(kRigidBodySpecsClassKey, key, kFloat, 4, true);
    w.AddClass(kSurfaceClass, 248);
    w.Define(kSurfaceClass, kContactFrictionScaleKey, kFloat, 4);
    w.Define(kSurfaceClass, kGroundFrictionScaleKey, kFloat, 4);
    w.AddCollection(kSurfaceClass, kDefaultSurface);
    w.Set(kSurfaceClass, kDefaultSurface, kContactFrictionScaleKey, 1.0f);
    w.Set(kSurfaceClass, kDefaultSurface, kGroundFrictionScaleKey, 1.0f);
}

void AddSpecs(Attrib::VaultWriter& w, const char* name, const Specs& s) {
    using namespace Physics;
    const uint32_t c = kRigidBodySpecsClassKey, k = Key(name);
    w.AddCollection(c, k);
    // Value-initialised, so a field not assigned below does not reach the vault with an
    // indeterminate value.
    RigidBodySpecs l{};
    l.objectInertiaScale = V4(s.objectInertiaScale);
    l.objectRestitution = V4(s.objectRestitution);
    l.bodyInertiaScale = s.bodyInertiaScale;
    l.bodyMassScale = s.bodyMassScale;
    l.bodyRestitution = V4(s.bodyRestitution);
    l.triangleInertiaScale = V4(s.triangleInertiaScale);
    l.triangleRestitution = V4(s.triangleRestitution);
    l.angularDrag = V4(s.angularDrag);
    l.linearDrag = V4(s.linearDrag);
    l.primitiveOffset = V4(s.primitiveOffset);
    l.centerOfMass = V4(s.centerOfMass);
    l.shape = s.sphere ? RigidBody::kSphereShapeKey : Key("BOX");
    // A reference by key, which resolves to the collection that DefineClasses adds.
    l.surface = kDefaultSurface;
    l.sleepSpeed = s.sleepSpeed;
    l.noObjectCollisions = s.noObjectCollisions;
    l.noBodyCollisions = s.noBodyCollisions;
    l.noWorldCollisions = s.noWorldCollisions;
    l.triangleQuery = s.triangleQuery;
    l.immobile = s.immobile;
    l.gravity = s.gravity;
    // The bytes are copied as they lie in memory, so the struct's field order and padding are part
    // of the vault's format.
    w.SetLayoutBytes(c, k, 0, &l, sizeof l);
    const auto array = [&](uint32_t key, const std::vector<float>& values) {
        // An empty list writes no array for that key. The count is held in 16 bits, so a list may
        // have at most 65,535 values; the default pair is stored as a count of 2 with 4 bytes
        // each.
        if (!values.empty()) w.SetArray(c, k, key, 4, uint16_t(values.size()), values.data());
    };
    array(kSurfaceFrictionKey, s.surfaceFriction);
    array(kBodyFrictionKey, s.bodyFriction);
    array(kTriangleFrictionKey, s.triangleFriction);
}

} // namespace RigidBodySpecsWriter
