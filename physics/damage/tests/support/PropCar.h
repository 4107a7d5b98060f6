#pragma once
// A car for damage rigs outside the program: a scripted vehicle and chassis
// with a rigid body the small car's size, that makes a prop with a rigid body
// for every part model its rig asks for and keeps its light and glass bits.
#include "physics/damage/AttachSystem.h"
#include "physics/damage/IDamageableVehicle.h"
#include "physics/damage/tests/support/RigBuilder.h"
#include "physics/tests/support/PhysicsFixture.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace DamageTest {

// Loads the world's specs vault with the "free" specs (no gravity) the rig
// cars are made from; false when the vault was refused.
inline bool LoadFreeSpecs(PhysicsTest::World& world) {
    PhysicsTest::Specs free;
    free.gravity = 0.0f;
    world.vault.AddSpecs("free", free);
    return world.vault.Load();
}

class Lights final : public IDamageableVehicle {
public:
    explicit Lights(UCOM::Object* owner) : IDamageableVehicle(owner) {}
    uint32_t lightsA = 0, lightsB = 0, glassA = 0, glassB = 0;
    static void Set(uint32_t& word, uint32_t mask, bool on) { word = on ? word | mask : word & ~mask; }
    bool TestLightBitsA(uint32_t m) const override { return (lightsA & m) != 0; }
    void SetLightBitsA(uint32_t m, bool on) override { Set(lightsA, m, on); }
    bool TestLightBitsB(uint32_t m) const override { return (lightsB & m) != 0; }
    void SetLightBitsB(uint32_t m, bool on) override { Set(lightsB, m, on); }
    bool TestGlassBitsA(uint32_t m) const override { return (glassA & m) != 0; }
    void SetGlassBitsA(uint32_t m, bool on) override { Set(glassA, m, on); }
    bool TestGlassBitsB(uint32_t m) const override { return (glassB & m) != 0; }
    void SetGlassBitsB(uint32_t m, bool on) override { Set(glassB, m, on); }
    void SetAuxValue(float) override {}
};

class PropCar : public PhysicsTest::CarOwner {
public:
    // specs: the rigid-body specs the car's body and the props are made from.
    explicit PropCar(const char* specs = "free", bool withBody = true) : CarOwner(specs), lights(this) {
        if (withBody) {
            PhysicsTest::BodySpec spec;
            spec.mass = 1200.0f;
            spec.half = kCarHalf;
            PhysicsTest::LoadBody(*this, spec);
        }
    }
    // The rig goes first: it kills its part models.
    ~PropCar() override {
        rig.reset();
        models.clear();
    }
    ISimable* BreakOffPart(const PartId& id) override {
        requested.push_back(id);
        if (!makeModels || models.size() >= modelLimit) return nullptr;
        auto prop = std::make_unique<PhysicsTest::Owner>("free", 2);
        PhysicsTest::BodySpec spec;
        spec.mass = 20.0f;
        spec.half = Vector3{0.4f, 0.1f, 0.1f};
        PhysicsTest::LoadBody(*prop, spec);
        models.push_back(std::move(prop));
        return models.back().get();
    }

    Lights lights;
    bool makeModels = true;
    size_t modelLimit = SIZE_MAX;
    std::vector<PartId> requested;
    std::vector<std::unique_ptr<PhysicsTest::Owner>> models;
    std::unique_ptr<AttachSystemInPhysics> rig;
};

} // namespace DamageTest
