// Speed of reading a damage image: the image of a rig of 60 parts (15 of them
// with 16-point meshes) and 59 joints is checked, fixed up in place and
// completed into a rig, which is then destroyed. The image is copied into
// its block before each load, as a resource file's block arrives.
#include "physics/damage/tests/support/PropCar.h"
#include "physics/damage/writers/DamageImageWriter.h"
#include "physics/tests/support/PhysicsFixture.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace DamageTest;

RigBuilder SixtyParts() {
    RigBuilder b;
    PartSpec root;
    root.name = "ROOT";
    b.AddPart(root);
    for (int i = 1; i < 60; ++i) {
        PartSpec p;
        p.name = "PART" + std::to_string(i);
        p.parent = 0;
        p.bind = Matrix4Identity();
        p.bind.m[3][0] = 0.05f * float(i);
        if (i % 4 == 0) {
            p.hasMesh = true;
            p.mesh = FaceMesh(Vector3{0.05f * float(i), 0.0f, 0.0f}, Vector3{0.1f, 0.0f, 0.0f},
                              Vector3{0.0f, 0.1f, 0.0f}, 4, 4);
        }
        b.AddPart(p);
        JointSpec j;
        SetAllFixed(j);
        j.parent = 0;
        j.child = i;
        b.AddJoint(j);
    }
    return b;
}

void BM_LoadDamageImage(benchmark::State& state) {
    PhysicsTest::World world;
    if (!LoadFreeSpecs(world)) return state.SkipWithError("no vault");
    DamageVault vault;
    std::vector<uint8_t> image;
    {
        PropCar source;
        source.rig = std::make_unique<AttachSystemInPhysics>(&source);
        if (!SixtyParts().Build(*source.rig)) return state.SkipWithError("rig refused");
        image = DamageRig::WriteDamageImage(*source.rig);
    }
    std::vector<uint8_t> block(image.size());
    PropCar car;
    for (auto _ : state) {
        std::memcpy(block.data(), image.data(), image.size());
        car.rig = std::make_unique<AttachSystemInPhysics>(&car);
        if (!car.rig->AcceptImage(block.data(), uint32_t(block.size()), "bench.damage"))
            return state.SkipWithError("image refused");
        benchmark::DoNotOptimize(car.rig->GetPartCount());
        car.rig.reset();
    }
    state.counters["image_bytes"] = double(image.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}
BENCHMARK(BM_LoadDamageImage)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
