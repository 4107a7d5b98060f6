// Runs a second of the rigid-body passes on a flat or tilted track over
// bodies whose specs, contact tuning and starting state all come from the
// input:
//   two specs records (the attribute values of a body's rigidbodyspecs: 33
//   floats for the eleven vectors, the mass scale, sleep speed and gravity,
//   five switch bytes, a shape byte, then three friction arrays of a count
//   byte, taken modulo 5, and that many floats), a contact tuning record of
//   24 floats with a byte choosing a whole or a short layout, a byte
//   choosing which one the cars use, a track tilt byte, and four bodies of
//   a kind byte (prop, explosion, car, ghost car, simple body), a specs byte
//   and 14 floats (position, velocity, spin, half extents, mass, turn), then
//   one force (3 floats) per step and body. Bytes past the end read as zero.
#include "fuzz/InputReader.h"
#include "physics/tests/support/PhysicsFixture.h"
#include "physics/vehicle/RBVehicle.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace PhysicsTest;

class Reader : public InputReader {
public:
    using InputReader::InputReader;
    Vector3 Vector() {
        const float x = Float(), y = Float();
        return Vector3{x, y, Float()};
    }
};

Specs ReadSpecs(Reader& in) {
    Specs s;
    s.objectInertiaScale = in.Vector();
    s.objectRestitution = in.Vector();
    s.bodyInertiaScale = in.Vector();
    s.bodyMassScale = in.Float();
    s.bodyRestitution = in.Vector();
    s.triangleInertiaScale = in.Vector();
    s.triangleRestitution = in.Vector();
    s.angularDrag = in.Vector();
    s.linearDrag = in.Vector();
    s.primitiveOffset = in.Vector();
    s.centerOfMass = in.Vector();
    s.sleepSpeed = in.Float();
    s.gravity = in.Float();
    s.noObjectCollisions = in.Byte();
    s.noBodyCollisions = in.Byte();
    s.noWorldCollisions = in.Byte();
    s.triangleQuery = in.Byte();
    s.immobile = in.Byte();
    s.sphere = (in.Byte() & 1) != 0;
    for (std::vector<float>* friction : {&s.surfaceFriction, &s.bodyFriction, &s.triangleFriction}) {
        friction->resize(in.Byte() % 5);
        for (float& f : *friction)
            f = in.Float();
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    World world;
    world.vault.AddSpecs("a", ReadSpecs(in));
    world.vault.AddSpecs("b", ReadSpecs(in));
    float entries[4][6];
    for (auto& entry : entries)
        for (float& f : entry)
            f = in.Float();
    world.vault.AddContactSpecs("tuning", entries, (in.Byte() & 1) != 0 ? 96 : 72);
    if (!world.vault.Load()) return 0;
    const Attrib::Collection* tuning = Attrib::FindCollection(
        (in.Byte() & 1) != 0 ? kContactClass : Attrib::StringToKey("shortcontactspecs"),
        Attrib::StringToKey("tuning"));
    auto track = MakeTrack(50.0f, float(in.Byte() % 46));

    std::vector<std::unique_ptr<Owner>> owners;
    std::vector<IRigidBody*> bodies;
    for (int i = 0; i < 4; ++i) {
        const uint8_t kind = in.Byte() % 5;
        const char* specs = (in.Byte() & 1) != 0 ? "b" : "a";
        BodySpec spec;
        spec.position = in.Vector();
        spec.velocity = in.Vector();
        spec.spin = in.Vector();
        spec.half = in.Vector();
        spec.mass = in.Float();
        spec.orientation = AxisRotation(Vector3{0.3f, 1.0f, 0.2f}, in.Float());
        spec.hasVelocity = (kind & 1) == 0;
        if (kind == 4) {
            owners.push_back(std::make_unique<Owner>(specs, 2));
            if (SimpleRigidBody* s =
                    LoadSimple(*owners.back(), spec.position, spec.half.x, spec.velocity, spec.mass))
                bodies.push_back(s);
            continue;
        }
        if (kind >= 2) {
            auto car = std::make_unique<CarOwner>(specs);
            car->wheelsOnGround = i;
            car->wrecked = (i & 1) != 0;
            RigidBody* body = LoadBody(*car, spec, kind == 3 ? "RBGhost" : "RBVehicle");
            if (auto* vehicle = dynamic_cast<RBVehicle*>(body)) {
                vehicle->SetContactSpecs(DRIVER_RACER, Attrib::Instance(tuning));
                vehicle->SetContactMass(spec.mass * 0.5f);
            }
            if (body != nullptr) bodies.push_back(body);
            owners.push_back(std::move(car));
            continue;
        }
        owners.push_back(std::make_unique<Owner>(specs, 2 + kind));
        if (RigidBody* body = LoadBody(*owners.back(), spec)) bodies.push_back(body);
    }
    for (int step = 0; step < 60; ++step) {
        for (IRigidBody* body : bodies)
            body->ResolveForce(in.Vector());
        world.Step();
    }
    owners.clear();
    World::CollectGarbage();
    return 0;
}
