// Speed of the cars' damage rigs: one 1/60 s update of eight rigs of 20
// parts, four of them loose with 64-point meshes swinging on their joints;
// and one crush of a wall against a rig whose body mesh has 210 points, with
// its joints hit, its zones raised and the crush pressed into the mesh by the
// next update. Both with the heap allocations they make (none once warm).
#include "game/events/EventSys.h"
#include "physics/damage/RigMath.h"
#include "physics/damage/tests/support/PropCar.h"
#include "physics/damage/tests/support/RigBuilder.h"
#include "physics/tests/support/PhysicsFixture.h"

#include "bench/support/CountedNew.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace DamageTest;
constexpr float kDt = 1.0f / 60.0f;

// A root, its body panel and 18 parts on two joints each; the first `loose`
// parts have 64-point meshes and joints that let them swing. The body panel
// is a grid of rows x columns on each face of the car's box.
RigBuilder Car(int loose, int rows, int columns) {
    RigBuilder b;
    SetBoxZones(b, kCarHalf);
    PartSpec root;
    root.name = "CAR";
    b.AddPart(root);
    PartSpec body;
    body.name = "CAR";
    body.meshPart = true;
    body.carrier = 0;
    body.hasMesh = true;
    const Vector3 h = kCarHalf;
    const struct {
        Vector3 c, u, v;
    } faces[6] = {{{h.x, 0, 0}, {0, h.y, 0}, {0, 0, h.z}}, {{-h.x, 0, 0}, {0, 0, h.z}, {0, h.y, 0}},
                  {{0, h.y, 0}, {0, 0, h.z}, {h.x, 0, 0}}, {{0, -h.y, 0}, {h.x, 0, 0}, {0, 0, h.z}},
                  {{0, 0, h.z}, {h.x, 0, 0}, {0, h.y, 0}}, {{0, 0, -h.z}, {0, h.y, 0}, {h.x, 0, 0}}};
    for (const auto& f : faces) {
        const MeshSpec grid = FaceMesh(f.c, f.u, f.v, rows, columns);
        const uint8_t base = uint8_t(body.mesh.points.size());
        body.mesh.points.insert(body.mesh.points.end(), grid.points.begin(), grid.points.end());
        for (auto t : grid.triangles)
            body.mesh.triangles.push_back({uint8_t(t[0] + base), uint8_t(t[1] + base), uint8_t(t[2] + base)});
    }
    b.AddPart(body);
    const int n = int(body.mesh.points.size());
    for (int z = 0; z < kDamageZones; ++z) {
        std::vector<Vector3> shape(size_t(n), Vector3{0.0f, -0.05f, 0.0f});
        b.Part(1).zoneShapes[size_t(z)] = shape;
    }
    for (int i = 0; i < 18; ++i) {
        PartSpec p;
        p.name = "PART" + std::to_string(i);
        p.parent = 0;
        const float x = -h.x + 0.1f * float(i), z = h.z + 0.05f;
        const Vector3 at{x, -0.3f, z};
        p.bind = Matrix4Identity();
        Rig::SetRow(p.bind, 3, at, 1.0f);
        p.hasMesh = true;
        p.mesh = i < loose ? FaceMesh(at, {0.4f, 0, 0}, {0, 0.2f, 0}, 8, 8)
                           : FaceMesh(at, {0.1f, 0, 0}, {0, 0.1f, 0}, 2, 2);
        b.AddPart(p);
        for (int j = 0; j < 2; ++j) {
            JointSpec joint;
            joint.parent = 0;
            joint.child = 2 + i;
            joint.frame = p.bind;
            joint.frame.m[3][0] += j == 0 ? -0.1f : 0.1f;
            SetAllFixed(joint);
            for (int s = 1; s < 3; ++s)
                for (int a = 0; a < 6; ++a)
                    joint.limits[s][a] = FreeLimit(-0.1f, 0.1f, -0.3f, 0.3f);
            joint.translationPoint = uint8_t(j == 0 ? 0 : p.mesh.points.size() - 1);
            joint.rotationPoints = {uint8_t(p.mesh.points.size() / 2)};
            joint.threshold1 = 20.0f;
            joint.threshold2 = 60.0f;
            joint.breakThreshold = 150.0f;
            b.AddJoint(joint);
        }
    }
    return b;
}

struct Scene {
    Scene() {
        PhysicsTest::Specs free;
        free.gravity = 0.0f;
        world.vault.AddSpecs("free", free);
        world.vault.Load();
    }
    PhysicsTest::World world;
    DamageVault vault;
};

// A car with its rig made from a builder's records.
struct RigCar : PropCar {
    explicit RigCar(const RigBuilder& builder) {
        rig = std::make_unique<AttachSystemInPhysics>(this);
        builder.Build(*rig);
    }
};

void BM_UpdateEightRigs(benchmark::State& state) {
    Scene scene;
    const RigBuilder builder = Car(4, 4, 5);
    std::vector<std::unique_ptr<RigCar>> cars;
    for (int i = 0; i < 8; ++i)
        cars.push_back(std::make_unique<RigCar>(builder));
    Matrix4 pose = Matrix4Identity();
    for (auto& car : cars) {
        car->rig->Update(&pose, kDt, 0);
        for (int p = 2; p < 6; ++p) {
            AttachPart& part = *car->rig->GetPart(p);
            for (int j = 0; j < part.jointCount; ++j)
                part.joints[j]->state = 1;
            car->rig->SetPartLoose(&part, true);
        }
    }
    float z = 0.0f;
    auto step = [&] {
        z += 0.3f;
        pose.m[3][2] = z;
        for (auto& car : cars)
            car->rig->Update(&pose, kDt, 0);
    };
    for (int warm = 0; warm < 120; ++warm)
        step();
    const uint64_t before = CountedAllocations();
    for (auto _ : state) {
        step();
        benchmark::ClobberMemory();
    }
    const uint64_t allocations = CountedAllocations() - before;
    state.counters["allocations_per_update"] =
        benchmark::Counter(double(allocations) / double(state.iterations() > 0 ? state.iterations() : 1));
    state.counters["loose_parts"] = double(cars[0]->rig->Core().looseParts.Size());
}
BENCHMARK(BM_UpdateEightRigs)->Unit(benchmark::kMicrosecond);

void BM_WallCrush(benchmark::State& state) {
    Scene scene;
    RigCar car(Car(0, 5, 7));
    Matrix4 pose = Matrix4Identity();
    car.rig->Update(&pose, kDt, 0);
    Sim::Collision::Info wall{};
    wall.flags = Sim::Collision::Info::kWorldObject;
    wall.normal[2] = -1.0f;
    wall.normalRelativeVelocity[2] = 20.0f;
    wall.firstVelocity[2] = 20.0f;
    wall.point[2] = kCarHalf.z + 0.05f;
    wall.firstOwner = ISimable::HandleValue(car.GetInstanceHandle());
    wall.secondShapeType = 1;
    wall.secondShapeCentre[2] = kCarHalf.z + 0.05f;
    wall.secondShapeHalfExtents[0] = 3.0f;
    wall.secondShapeHalfExtents[1] = 1.0f;
    wall.secondShapeOrientation[3] = 1.0f;
    // The notice classifies the impact, hits the joints and raises the
    // zones; the update that follows presses the queued crush into the body
    // mesh and reshapes it.
    auto crush = [&] {
        car.rig->OnCollision(wall);
        car.rig->Update(&pose, kDt, 0);
    };
    auto undo = [&] {
        car.rig->Reset();
        EventSys::PumpGeneralQueue();
    };
    for (int warm = 0; warm < 4; ++warm) {
        crush();
        undo();
    }
    crush();
    const float level = car.rig->Definition().damageLevel;
    const DeformMesh& body = *car.rig->GetPart(1)->mesh;
    int crumpled = 0;
    for (int32_t i = 0; i < body.pointCount; ++i)
        crumpled += body.points[i].crumple > 0.0f ? 1 : 0;
    undo();
    if (!(level > 0.0f) || crumpled == 0) {
        state.SkipWithError("the wall left the rig undamaged");
        return;
    }
    const uint64_t before = CountedAllocations();
    for (auto _ : state) {
        crush();
        state.PauseTiming();
        undo();
        state.ResumeTiming();
    }
    const uint64_t allocations = CountedAllocations() - before;
    state.counters["allocations_per_crush"] =
        benchmark::Counter(double(allocations) / double(state.iterations() > 0 ? state.iterations() : 1));
    state.counters["body_points"] = double(body.pointCount);
    state.counters["crumpled_points"] = double(crumpled);
}
BENCHMARK(BM_WallCrush)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
