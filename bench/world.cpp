// The world's share of one simulation step on a dense generated track: for
// 20 cars, one collider update each, four wheel ground searches each and one
// 50 m segment test each. Target: under 0.5 ms per step.
#include "world/collision/WCollider.h"
#include "world/collision/WCollisionAssets.h"
#include "world/collision/WCollisionMgr.h"
#include "world/collision/tests/support/CollisionFixture.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace WorldTest;

namespace {

constexpr int kTiles = 16; // 16 x 16 tiles of 64 m
constexpr float kTileSize = 64.0f;
constexpr int kCars = 20;

// The height depends on world x and z, not on the tile, so neighbouring tiles meet at the same
// height along a shared edge. It stays within 0.7 m of zero.
float Bump(float x, float z) {
    return 0.4f * std::sin(x * 0.11f) + 0.3f * std::cos(z * 0.07f);
}

// A tile: 8 strips of 8 quads (16 triangles each) over a 64 m square with
// small bumps, and a wall along two of its edges.
ArticleSpec Tile(float ox, float oz) {
    ArticleSpec a;
    const float cell = kTileSize / 8.0f, half = kTileSize / 2.0f;
    for (int row = 0; row < 8; ++row) {
        StripSpec s;
        const float z0 = -half + float(row) * cell;
        s.centre = Vector3{0, 0, z0 + cell / 2};
        // From its centre the strip reaches 32 m along x and 4 m along z, about 32.2 m to a
        // corner, so a radius of 40 m encloses it, bumps included.
        s.radius = half + cell;
        s.flags = 0;
        for (int col = 0; col <= 8; ++col) {
            const float x = -half + float(col) * cell;
            // Rounds a height to steps of 1/128 m: 0.4 becomes 51/128, about 0.398.
            auto q = [](float v) { return std::round(v * 128.0f) / 128.0f; };
            // Near and far vertices alternate, so nine columns give 18 vertices, which make 16
            // triangles as a strip; extras below holds one entry per triangle.
            s.verts.push_back(Vector3{x, q(Bump(ox + x, oz + z0)), z0});
            s.verts.push_back(Vector3{x, q(Bump(ox + x, oz + z0 + cell)), z0 + cell});
        }
        s.extras.assign(s.verts.size() - 2, 0);
        a.strips.push_back(s);
    }
    // Walls stand on the low-z and low-x edges alone. The neighbouring tiles' walls close the
    // other two sides, so an inner border is not walled twice.
    a.barriers.push_back(Wall(Vector3{-half, -1, -half}, Vector3{half, 3, -half}));
    a.barriers.push_back(Wall(Vector3{-half, -1, -half}, Vector3{-half, 3, half}));
    return a;
}

struct DenseTrack {
    std::unique_ptr<Track> track;
    DenseTrack() {
        GridSpec g;
        g.cellSize = 16.0f;
        // 64 cells of 16 m span 1024 m, the same as 16 tiles of 64 m. A change to kTiles or
        // kTileSize has to be matched here.
        g.rows = g.columns = 64;
        PackSpec p;
        for (int tz = 0; tz < kTiles; ++tz)
            for (int tx = 0; tx < kTiles; ++tx) {
                InstanceSpec s;
                s.position = Vector3{(float(tx) + 0.5f) * kTileSize, 0, (float(tz) + 0.5f) * kTileSize};
                s.half = Vector3{kTileSize / 2, 5, kTileSize / 2};
                s.radius = kTileSize * 0.75f;
                // Read before the push_back below, so an instance's index doubles as its article
                // key, 0 to 255. Each tile needs its own article because its bumps depend on where
                // it lies.
                s.article = uint16_t(p.instances.size());
                p.articles[s.article] = Tile(s.position.x, s.position.z);
                p.instances.push_back(s);
            }
        track = std::make_unique<Track>(g, std::vector<PackSpec>{p});
    }
};

struct Car {
    WCollider* collider;
    WCollisionTri wheels[4]{WCollisionTri(0.025f), WCollisionTri(0.025f), WCollisionTri(0.025f),
                            WCollisionTri(0.025f)};
    Vector3 position;
    float heading;
};

// Argument 0: everything; 1: collider updates and wheel searches; 2: segments.
void BM_WorldShareOfOneStep(benchmark::State& state) {
    const int part = int(state.range(0));
    DenseTrack dense;
    if (!dense.track->loaded) {
        state.SkipWithError("track not loaded");
        return;
    }
    std::vector<Car> cars(kCars);
    for (int i = 0; i < kCars; ++i) {
        Car& c = cars[size_t(i)];
        c.collider = WCollider::Create(uint32_t(0x1000000 + i), 1, WCollider::kAllKinds, 0);
        // Five cars to a row, 40 m apart: car 7 starts at x = 180, z = 140.
        c.position = Vector3{100.0f + 40.0f * float(i % 5), 1.0f, 100.0f + 40.0f * float(i / 5)};
        c.heading = 0.3f * float(i);
    }
    // Distance per step, at 60 steps a second: about 0.67 m.
    const float speed = 40.0f / 60.0f; // 40 m/s
    for (auto _ : state) {
        for (Car& c : cars) {
            const float dx = std::cos(c.heading), dz = std::sin(c.heading);
            c.position.x += dx * speed;
            c.position.z += dz * speed;
            // Half a turn sends a car back before it runs off the 1024 m of tiles.
            if (c.position.x < 40 || c.position.x > 980 || c.position.z < 40 || c.position.z > 980)
                c.heading += 3.14159265f;
            c.heading += 0.002f;
            // The collider is moved to the car first, because the wheel searches below are handed
            // it.
            if (part != 2) c.collider->Update(c.position, 3.0f, true);
            for (int w = 0; w < 4 && part != 2; ++w) {
                // Bit 0 of w picks the side and w < 2 the front axle. With heading 0, wheel 0 lies
                // 1.3 m ahead in x and 0.8 m up in z, and wheel 3 is its mirror image.
                const Vector3 p{c.position.x + (w & 1 ? 0.8f : -0.8f) * dz + (w < 2 ? 1.3f : -1.3f) * dx,
                                0.6f,
                                c.position.z - (w & 1 ? 0.8f : -0.8f) * dx + (w < 2 ? 1.3f : -1.3f) * dz};
                WCollisionPlane plane;
                benchmark::DoNotOptimize(c.wheels[w].FindGroundPlane(p, plane, true, c.collider, true));
            }
            if (part == 1) continue;
            const bVector3 seg[2] = {{c.position.x, 1.5f, c.position.z, 1},
                                     {c.position.x + 50 * dx, 0.5f, c.position.z + 50 * dz, 1}};
            WCollisionInfo info;
            info.Init();
            benchmark::DoNotOptimize(WCollisionMgr(0).CheckHitWorld(seg, info, 3));
        }
    }
    for (Car& c : cars)
        WCollider::Release(c.collider);
}
BENCHMARK(BM_WorldShareOfOneStep)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
