// The spike strip behaviour on a strip prop's simple body: which tyres of an
// overlapping car it punctures, and how the strip becomes a prop again once
// nothing overlaps it.
#include "physics/vehicle/SpikeStrip.h"

#include "game/sim/GarbageNode.h"
#include "game/sim/Model.h"
#include "physics/damage/ISpikeable.h"
#include "physics/tests/support/PhysicsFixture.h"
#include "vehicle/behavior/IVehicleParts.h"
#include "vehicle/geometry/CollisionGeometry.h"
#include "world/props/ITriggerableModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

const UCrc32 kStripMechanic{"SPIKESTRIP"};

// The strip's model: a box 4 m wide, 10 cm high and 60 cm deep at the
// origin, whose trigger the test reads back.
class StripModel final : public Sim::Model, public ITriggerableModel {
public:
    StripModel() : Sim::Model(nullptr, &mBounds, 0x5717u, 1) {
        mBounds = CollisionGeometry::Bounds{};
        mBounds.orientation[3] = 0x7FFF;
        mBounds.halfExtents[0] = 2000;
        mBounds.halfExtents[1] = 50;
        mBounds.halfExtents[2] = 300;
    }
    void GetTransform(Matrix4& out) const override { out = Matrix4Identity(); }
    void PlaceTrigger(const Matrix4& matrix, bool armed) override {
        placed.push_back(armed);
        at = matrix;
    }
    std::vector<bool> placed;
    Matrix4 at{};

private:
    CollisionGeometry::Bounds mBounds;
};

class StripOwner final : public PhysicsTest::Owner, public IRenderable {
public:
    explicit StripOwner(IModel* model_) : Owner("default", 2), IRenderable(this), model(model_) {}
    bool IsVisible() const override { return true; }
    bool IsDrawn() const override { return true; }
    uint32_t GetModelKey() const override { return 0x5717u; }
    IModel* GetModel() const override { return model; }
    IModel* model;
};

// A car whose wheel centres all lie at the origin (the fixture's chassis).
class SpikedCar final : public PhysicsTest::CarOwner, public ISpikeable {
public:
    SpikedCar() : CarOwner("default"), ISpikeable(this) {}
    int GetTireState(int i) const override { return i >= 0 && i < 4 ? state[i] : 0; }
    int CountFlatTires() const override { return 0; }
    void Puncture(int i) override {
        punctures.push_back(i);
        if (i >= 0 && i < 4) state[i] = TIRE_PUNCTURED;
    }
    int state[4] = {};
    std::vector<int> punctures;
};

class SpikeStripTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.vault.AddSpecs("default", PhysicsTest::Specs{});
        ASSERT_TRUE(world.vault.Load());
    }
    void TearDown() override {
        car.reset();
        if (strip != nullptr && !strip->IsDead()) strip->Kill();
        PhysicsTest::World::CollectGarbage();
        model->Release();
        UTL::CollectorBase::RunAll();
    }
    // The strip as a smackable object with the behaviour.
    void MakeStrip() {
        strip = new StripOwner(model);
        ASSERT_NE(PhysicsTest::LoadSimple(*strip, Vector3{0, 0, 0}, 2.0f), nullptr);
        behavior =
            static_cast<SpikeStrip*>(strip->LoadBehavior(kStripMechanic, UCrc32("SpikeStrip"), Sim::Param()));
        ASSERT_NE(behavior, nullptr);
    }
    void MakeCar(int wheelsOnGround) {
        car = std::make_unique<SpikedCar>();
        car->wheelsOnGround = wheelsOnGround;
        PhysicsTest::BodySpec spec;
        spec.position = Vector3{0, 0.5f, 0};
        spec.half = Vector3{1.0f, 0.5f, 2.0f};
        ASSERT_NE(PhysicsTest::LoadBody(*car, spec), nullptr);
    }

    PhysicsTest::World world;
    StripModel* model = new StripModel();
    StripOwner* strip = nullptr;
    SpikeStrip* behavior = nullptr;
    std::unique_ptr<SpikedCar> car;
};

TEST_F(SpikeStripTest, PuncturesIntactTyresOnTheGroundOnce) {
    MakeCar(3); // wheel 3 is in the air
    car->state[1] = ISpikeable::TIRE_FLAT;
    MakeStrip();
    EXPECT_EQ(strip->Simple()->GetFlags() & (SpikeStrip::kClearFlags | SpikeStrip::kSetFlags),
              SpikeStrip::kSetFlags);
    world.Step();
    EXPECT_EQ(car->punctures, (std::vector<int>{0, 2}));
    world.Step();
    EXPECT_EQ(car->punctures, (std::vector<int>{0, 2})) << "a punctured tyre is not tested again";
    EXPECT_TRUE(model->placed.empty());
    EXPECT_FALSE(strip->IsDead());

    // The car leaves: the strip's trigger goes back, armed, and it ends.
    car->Body()->SetPosition(Vector3{40, 0.5f, 0});
    world.Step();
    EXPECT_EQ(model->placed, std::vector<bool>{true});
    EXPECT_TRUE(strip->IsDead());
}

TEST_F(SpikeStripTest, AStripThatNothingOverlapsIsAPropAtOnce) {
    MakeStrip();
    world.Step();
    EXPECT_EQ(model->placed, std::vector<bool>{true});
    EXPECT_TRUE(strip->IsDead());
}

} // namespace
