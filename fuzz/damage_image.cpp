// The damage image loader over any bytes: the input is a damage image file
// (the corpus holds the small car's image as the writer makes it and a few
// damaged copies). A rig that takes it is stepped, hit and snapshot, and
// destroyed without freeing anything inside the image.
#include "physics/damage/tests/support/PropCar.h"
#include "physics/tests/support/PhysicsFixture.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PhysicsTest::World world;
    if (!DamageTest::LoadFreeSpecs(world)) return 0;
    DamageTest::DamageVault vault;
    // The image block: a copy the rig may fix up in place, 16-byte aligned
    // as the damage pool gives it.
    std::vector<uint32_t> block((size + 15) / 4 + 4, 0);
    std::memcpy(block.data(), data, size);
    DamageTest::PropCar car;
    car.modelLimit = 4;
    car.rig = std::make_unique<AttachSystemInPhysics>(&car);
    AttachSystemInPhysics& rig = *car.rig;
    if (!rig.AcceptImage(block.data(), uint32_t(size), "fuzz.damage")) return 0;
    Matrix4 pose = Matrix4Identity();
    for (int i = 0; i < 4; ++i) {
        pose.m[3][2] += 0.1f;
        rig.Update(&pose, 1.0f / 60.0f, 0);
    }
    const int32_t n = rig.SaveState(nullptr, 0);
    if (n > 0 && n < (1 << 22)) {
        std::vector<uint8_t> state(static_cast<size_t>(n));
        rig.SaveState(state.data(), n);
        rig.LoadState(state.data(), n);
    }
    rig.Reset();
    rig.Update(&pose, 1.0f / 60.0f, 0);
    car.rig.reset();
    return 0;
}
