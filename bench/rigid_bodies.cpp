// Speed of a whole rigid-body pass on a street scene: 12 car-sized bodies
// (2 x 1.4 x 4.5 m, 1,500 kg) driving at 20-30 m/s in four lanes, two pairs
// of them bumper to bumper, and 50 props of 0.5 m (half of them asleep) on a
// flat track. The reference is ODE's step on the same scene: a
// sweep-and-prune space, a trimesh ground, up to four contacts a pair and
// the quick-step solver with 16 iterations. Each iteration runs one scene of
// two seconds; the "pass" counter is the time of one 1/60 s pass.
#include "core/Random.h"
#include "physics/tests/support/PhysicsFixture.h"

#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <memory>
#include <vector>

namespace {

using namespace PhysicsTest;

constexpr int kSteps = 120;
constexpr float kStep = 1.0f / 60.0f;
constexpr float kHalf = 100.0f; // the track's half size

struct Box {
    Vector3 position, velocity, half;
    float mass;
    bool asleep;
};

// The same bodies for both engines.
std::vector<Box> Scene() {
    std::vector<Box> boxes;
    uint32_t seed = 4242;
    const float lanes[] = {-6.0f, -2.0f, 2.0f, 6.0f};
    for (int i = 0; i < 12; ++i) {
        const int lane = i % 4, place = i / 4;
        // In lanes 0 and 1 the second car sits against the first one's bumper.
        const float z = -80.0f + (place == 1 && lane < 2 ? 4.5f : 12.0f * float(place));
        const float speed = 20.0f + RandomFloatWithState(10.0f, seed);
        boxes.push_back(Box{Vector3{lanes[lane], 0.7f, z}, Vector3{0, 0, speed}, Vector3{1.0f, 0.7f, 2.25f},
                            1500.0f, false});
    }
    for (int i = 0; i < 50; ++i) {
        const Vector3 at{-9.0f + 2.0f * float(i % 10), 0.25f, -50.0f + 6.0f * float(i / 10)};
        boxes.push_back(Box{at, Vector3{}, Vector3{0.25f, 0.25f, 0.25f}, 20.0f, (i % 2) == 0});
    }
    return boxes;
}

// A prop counts as hit when it ends the scene 0.1 m or more from its start.
bool Moved(const Vector3& now, const Vector3& start) {
    const float dx = now.x - start.x, dy = now.y - start.y, dz = now.z - start.z;
    return dx * dx + dy * dy + dz * dz > 0.01f;
}

void BM_RigidBodyPass(benchmark::State& state) {
    World world;
    world.vault.AddSpecs("body", Specs{});
    if (!world.vault.Load()) {
        state.SkipWithError("the specs vault was refused");
        return;
    }
    auto track = MakeTrack(kHalf);
    const std::vector<Box> scene = Scene();
    int64_t moved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<Owner>> owners;
        for (const Box& b : scene) {
            owners.push_back(std::make_unique<Owner>("body", 2));
            BodySpec spec;
            spec.position = b.position;
            spec.velocity = b.velocity;
            spec.half = b.half;
            spec.mass = b.mass;
            spec.hasVelocity = !b.asleep;
            LoadBody(*owners.back(), spec);
        }
        state.ResumeTiming();
        world.Steps(kSteps, kStep);
        state.PauseTiming();
        for (size_t i = 12; i < scene.size(); ++i)
            if (Moved(owners[i]->Body()->GetPosition(), scene[i].position)) ++moved;
        owners.clear();
        World::CollectGarbage();
        state.ResumeTiming();
    }
    state.counters["props_hit"] = double(moved) / double(state.iterations());
    state.counters["pass"] = benchmark::Counter(double(state.iterations()) * kSteps,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct Ode {
    dWorldID world;
    dSpaceID space;
    dJointGroupID contacts;
};

void NearCallback(void* data, dGeomID g1, dGeomID g2) {
    const Ode& ode = *static_cast<Ode*>(data);
    dBodyID b1 = dGeomGetBody(g1), b2 = dGeomGetBody(g2);
    if (b1 == nullptr && b2 == nullptr) return;
    dContact contact[4];
    const int n = dCollide(g1, g2, 4, &contact[0].geom, sizeof(dContact));
    for (int i = 0; i < n; ++i) {
        contact[i].surface.mode = dContactApprox1;
        contact[i].surface.mu = 0.6;
        dJointID j = dJointCreateContact(ode.world, ode.contacts, &contact[i]);
        dJointAttach(j, b1, b2);
    }
}

void BM_RigidBodyPassOde(benchmark::State& state) {
    dInitODE2(0);
    Ode ode;
    ode.world = dWorldCreate();
    dWorldSetGravity(ode.world, 0, -9.81, 0);
    dWorldSetQuickStepNumIterations(ode.world, 16);
    ode.space = dSweepAndPruneSpaceCreate(nullptr, dSAP_AXES_XZY);
    ode.contacts = dJointGroupCreate(0);
    // The flat track: one quad of two triangles, as ours.
    static const float vertices[4][3] = {
        {-kHalf, 0, -kHalf}, {kHalf, 0, -kHalf}, {kHalf, 0, kHalf}, {-kHalf, 0, kHalf}};
    static const dTriIndex indices[6] = {0, 2, 1, 0, 3, 2};
    dTriMeshDataID mesh = dGeomTriMeshDataCreate();
    dGeomTriMeshDataBuildSingle(mesh, vertices, 3 * sizeof(float), 4, indices, 6, 3 * sizeof(dTriIndex));
    dGeomID ground = dCreateTriMesh(ode.space, mesh, nullptr, nullptr, nullptr);
    const std::vector<Box> scene = Scene();
    int64_t moved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<dBodyID> bodies;
        for (const Box& b : scene) {
            dBodyID body = dBodyCreate(ode.world);
            dMass mass;
            dMassSetBoxTotal(&mass, b.mass, 2 * b.half.x, 2 * b.half.y, 2 * b.half.z);
            dBodySetMass(body, &mass);
            dBodySetPosition(body, b.position.x, b.position.y, b.position.z);
            dBodySetLinearVel(body, b.velocity.x, b.velocity.y, b.velocity.z);
            dGeomID geom = dCreateBox(ode.space, 2 * b.half.x, 2 * b.half.y, 2 * b.half.z);
            dGeomSetBody(geom, body);
            if (b.asleep) dBodyDisable(body);
            bodies.push_back(body);
        }
        state.ResumeTiming();
        for (int step = 0; step < kSteps; ++step) {
            dSpaceCollide(ode.space, &ode, &NearCallback);
            dWorldQuickStep(ode.world, kStep);
            dJointGroupEmpty(ode.contacts);
        }
        state.PauseTiming();
        for (size_t i = 12; i < scene.size(); ++i) {
            const dReal* p = dBodyGetPosition(bodies[i]);
            if (Moved(Vector3{float(p[0]), float(p[1]), float(p[2])}, scene[i].position)) ++moved;
        }
        for (dBodyID body : bodies) {
            dGeomDestroy(dBodyGetFirstGeom(body));
            dBodyDestroy(body);
        }
        state.ResumeTiming();
    }
    state.counters["props_hit"] = double(moved) / double(state.iterations());
    state.counters["pass"] = benchmark::Counter(double(state.iterations()) * kSteps,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    dGeomDestroy(ground);
    dGeomTriMeshDataDestroy(mesh);
    dJointGroupDestroy(ode.contacts);
    dSpaceDestroy(ode.space);
    dWorldDestroy(ode.world);
    dCloseODE();
}

} // namespace

BENCHMARK(BM_RigidBodyPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RigidBodyPassOde)->Unit(benchmark::kMillisecond);
