// A damage state snapshot restored into the small car's rig, loaded from its
// image: the input is the snapshot (save data kept by gameplay); the corpus
// holds saves of the intact and of a damaged car. The rig is then stepped,
// saved again and reset.
#include "physics/damage/tests/support/PropCar.h"
#include "physics/damage/writers/DamageImageWriter.h"
#include "physics/tests/support/PhysicsFixture.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PhysicsTest::World world;
    if (!DamageTest::LoadFreeSpecs(world)) return 0;
    DamageTest::DamageVault vault;
    static std::vector<uint8_t> image;
    if (image.empty()) image = DamageRig::SmallCarDamageImage();
    std::vector<uint8_t> block = image;
    DamageTest::PropCar car;
    car.modelLimit = 4;
    car.rig = std::make_unique<AttachSystemInPhysics>(&car);
    AttachSystemInPhysics& rig = *car.rig;
    if (!rig.AcceptImage(block.data(), uint32_t(block.size()), "SMALLCAR.damage")) return 0;
    rig.LoadState(data, int32_t(size));
    Matrix4 pose = Matrix4Identity();
    for (int i = 0; i < 4; ++i) {
        pose.m[3][0] += 0.1f;
        rig.Update(&pose, 1.0f / 60.0f, 0);
    }
    const int32_t n = rig.SaveState(nullptr, 0);
    std::vector<uint8_t> again(size_t(n > 0 ? n : 0));
    rig.SaveState(again.data(), n);
    rig.Reset();
    car.rig.reset();
    return 0;
}
