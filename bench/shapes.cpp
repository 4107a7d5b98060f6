// Narrow-phase speed of the box and sphere shape tests, with ODE's dCollide
// on the same pairs as the reference (one contact asked for).
#include "core/Matrix.h"
#include "core/Quaternion.h"
#include "physics/shapes/CollisionShape.h"

#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Each benchmark builds a Scene of pairs, turns its poses into one library's shapes and counts the
// pairs that touch. RunShapes does this with CollisionShape and RunOde with ODE geoms; both build
// the Scene from the same seed, so a given sphereFirst value yields identical pairs. Shape
// creation stays outside the timed loop, and one iteration tests all 256 pairs. The touching
// counter lets the two libraries' answers be compared alongside their times.
constexpr int kPairs = 256;

struct Pose {
    Matrix4 orient;
    Vector3 centre, half;
};

// Deterministic scenes: boxes of 0.5 to 2.5 m half extents near each other
// with random orientations, most of them overlapping.
struct Scene {
    std::vector<Pose> first, second;
    explicit Scene(bool sphereFirst) {
        uint32_t seed = 12345;
        auto next = [&seed] {
            // Unsigned arithmetic wraps, as this generator needs. The top 24 bits divided by 2^24
            // give a value from 0 up to but not including 1, which a float holds exactly.
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1u << 24);
        };
        auto pose = [&](Vector3 at, bool sphere) {
            Pose p;
            const float ax = next() - 0.5f, ay = next() - 0.5f, az = next() - 0.5f;
            // The small term keeps the division below from being by zero if all three components
            // come out as 0.
            const float len = std::sqrt(ax * ax + ay * ay + az * az) + 1e-6f;
            const float angle = next() * 6.2831853f;
            const float s = std::sin(angle * 0.5f) / len;
            QuaternionToMatrix(Quaternion{ax * s, ay * s, az * s, std::cos(angle * 0.5f)}, p.orient);
            p.centre = at;
            const float r = 0.5f + 2.0f * next();
            // A sphere repeats r in all three fields, and Geom reads its radius from x. A box
            // draws two more numbers, so box and sphere scenes part ways after the first pose.
            // Braces fix the order of the draws from left to right, which keeps a scene
            // repeatable.
            p.half = sphere ? Vector3{r, r, r} : Vector3{0.5f + 2.0f * next(), 0.5f + 2.0f * next(), r};
            return p;
        };
        for (int i = 0; i < kPairs; ++i) {
            const Vector3 a{100.0f * next(), 2.0f * next(), 100.0f * next()};
            // Each coordinate of b lies within 2 m of a's: a draw of 0.75 gives an offset of +1 m.
            const Vector3 b{a.x + 4.0f * (next() - 0.5f), a.y + 4.0f * (next() - 0.5f),
                            a.z + 4.0f * (next() - 0.5f)};
            first.push_back(pose(a, sphereFirst));
            second.push_back(pose(b, false));
        }
    }
};

std::vector<CollisionShape> Shapes(const std::vector<Pose>& poses, int type) {
    std::vector<CollisionShape> out;
    for (const Pose& p : poses)
        out.emplace_back(p.orient, p.centre, p.half, type, Vector3{0.0f, 0.0f, 0.0f});
    return out;
}

// The geom belongs to no space, so the caller must destroy it, and ODE must be initialised first.
// ODE takes full side lengths for a box, hence the doubled half extents; a sphere needs no
// rotation.
dGeomID Geom(const Pose& p, bool sphere) {
    dGeomID g = sphere ? dCreateSphere(nullptr, p.half.x)
                       : dCreateBox(nullptr, 2 * p.half.x, 2 * p.half.y, 2 * p.half.z);
    dGeomSetPosition(g, p.centre.x, p.centre.y, p.centre.z);
    if (!sphere) {
        // ODE's rotation maps body to world with column vectors: its columns
        // are the box's axes.
        dMatrix3 r;
        for (int row = 0; row < 3; ++row) {
            for (int axis = 0; axis < 3; ++axis)
                r[row * 4 + axis] = p.orient.m[axis][row];
            // dMatrix3 stores three rows of four values, the fourth being padding. So the y
            // component of axis 0, m[0][1], lands in r[4].
            r[row * 4 + 3] = 0;
        }
        dGeomSetRotation(g, r);
    }
    return g;
}

void RunShapes(benchmark::State& state, bool sphereFirst) {
    const Scene scene(sphereFirst);
    std::vector<CollisionShape> a =
        Shapes(scene.first, sphereFirst ? CollisionShape::kSphere : CollisionShape::kBox);
    const std::vector<CollisionShape> b = Shapes(scene.second, CollisionShape::kBox);
    int64_t touching = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i)
            if (CollisionShape::Collide(a[i], b[i], a[i])) ++touching;
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(touching);
    state.SetItemsProcessed(int64_t(state.iterations()) * kPairs);
    // The share of pairs that touch, averaged over iterations: 192 touching pairs out of 256 give
    // 0.75.
    state.counters["touching"] = float(touching) / float(state.iterations()) / kPairs;
}

void RunOde(benchmark::State& state, bool sphereFirst) {
    dInitODE2(0);
    const Scene scene(sphereFirst);
    std::vector<dGeomID> a, b;
    for (int i = 0; i < kPairs; ++i) {
        a.push_back(Geom(scene.first[i], sphereFirst));
        b.push_back(Geom(scene.second[i], false));
    }
    dContactGeom contact;
    int64_t touching = 0;
    for (auto _ : state) {
        // With at most one contact asked for, dCollide returns 0 or 1, so the sum counts touching
        // pairs just as RunShapes does. The single contact is overwritten by each hit.
        for (int i = 0; i < kPairs; ++i)
            touching += dCollide(a[i], b[i], 1, &contact, sizeof(contact));
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(touching);
    state.SetItemsProcessed(int64_t(state.iterations()) * kPairs);
    state.counters["touching"] = float(touching) / float(state.iterations()) / kPairs;
    // The geoms must go before dCloseODE, which ends the library's use.
    for (int i = 0; i < kPairs; ++i) {
        dGeomDestroy(a[i]);
        dGeomDestroy(b[i]);
    }
    dCloseODE();
}

void BM_BoxBox(benchmark::State& state) {
    RunShapes(state, false);
}
void BM_BoxBoxOde(benchmark::State& state) {
    RunOde(state, false);
}
void BM_SphereBox(benchmark::State& state) {
    RunShapes(state, true);
}
void BM_SphereBoxOde(benchmark::State& state) {
    RunOde(state, true);
}

} // namespace

BENCHMARK(BM_BoxBox);
BENCHMARK(BM_BoxBoxOde);
BENCHMARK(BM_SphereBox);
BENCHMARK(BM_SphereBoxOde);
