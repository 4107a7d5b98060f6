// A small car's damage rig under a series of impacts and updates, all of
// them from the input:
//   the tuning: the zone curve's span and top, its three stages, the light,
//   crack and shatter thresholds (8 floats); the shared damage tuning (a
//   roll-crush byte, its hardness, the light and heavy mass bounds: 3
//   floats); the bumpers' joints (three thresholds, the impact radius and
//   the state-1 and state-2 limits' give: 6 floats) and the meshes' damping,
//   vertical acceleration and zone depth (3 floats); a rig the builder
//   refuses ends the run;
//   then up to 64 events of a byte each: an impact (its kind byte, the other
//   party's shape byte, normal, normal relative velocity, both velocities,
//   point, shape centre, half extents and orientation: 25 floats), an update
//   (time step and the car's translation and turn: 5 floats), a reset, a
//   snap, a part detached or made loose (a part byte). Bytes past the end
//   read as zero.
#include "fuzz/InputReader.h"
#include "physics/damage/DamageServices.h"
#include "physics/damage/RigMath.h"
#include "physics/damage/tests/support/PropCar.h"
#include "physics/damage/tests/support/RigBuilder.h"
#include "physics/tests/support/PhysicsFixture.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace DamageTest;

class Reader : public InputReader {
public:
    using InputReader::InputReader;
    bool AtEnd() const { return Done(); }
    Vector3 Vector() {
        const float x = Float(), y = Float();
        return Vector3{x, y, Float()};
    }
};

class Slots final : public Physics::IDamageCarData {
public:
    int GetCarSlotAttachPoint(int slot) override { return slot == kFrontBumperSlot ? 1 : -1; }
    const char* GetAttachPointName(int point) override { return point == 1 ? "BUMPER_FRONT" : nullptr; }
    bool HasFittedPart(const FEBlueprint&, int, uint32_t) override { return false; }
    const char* GetCarTypeName(uint32_t) override { return nullptr; }
};

void Put(float out[], const Vector3& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    PhysicsTest::World world;
    PhysicsTest::Specs free;
    free.gravity = 0.0f;
    world.vault.AddSpecs("free", free);
    if (!world.vault.Load()) return 0;
    ZoneTuning zones;
    zones.curveSpan = in.Float();
    zones.curveTop = in.Float();
    for (float& s : zones.stages)
        s = in.Float();
    zones.lightThreshold = in.Float();
    zones.crackThreshold = in.Float();
    zones.shatterThreshold = in.Float();
    DamageTuningSpec damage;
    damage.rollCrushes = in.Byte();
    damage.rollHardness = in.Float();
    damage.lightMass = in.Float();
    damage.heavyMass = in.Float();
    DamageVault vault(zones, damage);
    Slots slots;
    Physics::DamageCarDataService::Scoped slotsInstalled(slots);

    RigBuilder builder = SmallCar();
    const float thresholds[3] = {in.Float(), in.Float(), in.Float()};
    const float radius = in.Float(), give1 = in.Float(), give2 = in.Float();
    const float damping = in.Float(), lift = in.Float(), depth = in.Float();
    for (int j = 0; j < 4; ++j) {
        JointSpec& joint = builder.Joint(j);
        joint.threshold1 = thresholds[0];
        joint.threshold2 = thresholds[1];
        joint.breakThreshold = thresholds[2];
        joint.impactRadius = radius;
        for (int a = 0; a < 3; ++a) {
            joint.limits[1][a] = FreeLimit(-give1, give1, -2.0f * give1, 2.0f * give1);
            joint.limits[2][a] = FreeLimit(-give2, give2, -2.0f * give2, 2.0f * give2);
        }
    }
    for (int p = 0; p < builder.PartCount(); ++p) {
        PartSpec& part = builder.Part(p);
        part.mesh.damping = damping;
        part.mesh.verticalAcceleration = lift;
        for (auto& shape : part.zoneShapes)
            for (Vector3& o : shape)
                o = Rig::Scale(o, depth);
    }

    PropCar car;
    car.modelLimit = 8;
    car.rig = std::make_unique<AttachSystemInPhysics>(&car);
    if (!builder.Build(*car.rig)) return 0;
    AttachSystemInPhysics& rig = *car.rig;
    Matrix4 pose = Matrix4Identity();
    for (int event = 0; event < 64 && !in.AtEnd(); ++event) {
        switch (in.Byte() % 6) {
        case 0: {
            Sim::Collision::Info info{};
            info.flags = uint32_t(1 + in.Byte() % 3);
            const uint32_t shape = in.Byte() % 3;
            Put(info.normal, in.Vector());
            Put(info.normalRelativeVelocity, in.Vector());
            Put(info.firstVelocity, in.Vector());
            Put(info.secondVelocity, in.Vector());
            Put(info.point, in.Vector());
            Put(info.secondShapeCentre, in.Vector());
            Put(info.secondShapeHalfExtents, in.Vector());
            for (float& q : info.secondShapeOrientation)
                q = in.Float();
            info.secondShapeType = shape;
            info.firstOwner = ISimable::HandleValue(car.GetInstanceHandle());
            rig.OnCollision(info);
            break;
        }
        case 1: {
            const float dt = in.Float();
            const Vector3 at = in.Vector();
            pose = PhysicsTest::AxisRotation(Vector3{0.0f, 1.0f, 0.0f}, in.Float());
            Rig::SetRow(pose, 3, at, 1.0f);
            if (IRigidBody* body = car.GetRigidBody()) {
                if (Rig::IsFinite(pose)) body->SetOrientation(pose);
                if (Rig::IsFinite(at)) body->SetPosition(at);
            }
            rig.Update(&pose, dt, 0);
            break;
        }
        case 2:
            rig.Reset();
            break;
        case 3:
            rig.SnapToOwner();
            break;
        case 4:
            rig.DetachPart(rig.GetPart(in.Byte() % kSmallCarParts));
            break;
        default:
            rig.SetPartLoose(rig.GetPart(in.Byte() % kSmallCarParts), (in.Byte() & 1) != 0);
            break;
        }
    }
    car.rig.reset();
    car.models.clear();
    PhysicsTest::World::CollectGarbage();
    return 0;
}
