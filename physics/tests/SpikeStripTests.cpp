// The spike strip: the tyres it punctures, the ones it leaves alone, and the
// strip going back to a prop once nothing overlaps it.
#include "core/Matrix.h"
#include "game/sim/Model.h"
#include "physics/SimpleRigidBody.h"
#include "physics/shapes/CollisionShape.h"
#include "physics/tests/support/PhysicsFixture.h"
#include "physics/vehicle/SpikeStrip.h"
#include "vehicle/behavior/IVehicleParts.h"
#include "vehicle/behavior/SmackableParams.h"
#include "vehicle/geometry/CollisionGeometry.h"
#include "vehicle/tests/ChassisRig.h"
#include "world/props/ITriggerableModel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace PhysicsTest;

constexpr float kDt = 1.0f / 60.0f;
const UCrc32 kStripMechanic{"SpikeStripTestMechanic"};

// A car whose wheels stand where the test puts them.
class SpikedCar : public CarOwner {
public:
    SpikedCar() : CarOwner("free") {
        BodySpec spec;
        spec.mass = 1200.0f;
        spec.half = Vector3{0.9f, 0.6f, 2.2f};
        spec.position = Vector3{0.0f, 0.3f, 0.0f};
        LoadBody(*this, spec, "RBVehicle");
    }
    void GetWheelCentrePosition(Vector3& out, int i) const override { out = centres[i]; }
    float GetWheelRadius(int) const override { return 0.3f; }
    bool IsWheelOnGround(int i) const override { return down[i]; }
    Vector3 centres[4] = {};
    bool down[4] = {true, true, true, true};
    ChassisRig::Tyres tyres{this};
};

// The strip's model: its transform, its bounds and its trigger.
class StripModel : public UCOM::Object, public IModel, public ITriggerableModel, public ISmackableModel {
public:
    StripModel() : UCOM::Object(4), IModel(this), ISmackableModel(this) {
        bounds = {};
        bounds.halfExtents[0] = 2000; // 2 m across the road (millimetres)
        bounds.halfExtents[1] = 50;
        bounds.halfExtents[2] = 300;
    }
    void Update(float) override {}
    uint32_t GetModelKey() const override { return 0; }
    uint32_t GetWorldID() const override { return 0; }
    IModel* GetRootModel() override { return this; }
    IModel* GetParentModel() const override { return nullptr; }
    HCAUSE__* GetCauseHandle() const override { return nullptr; }
    float GetCauseTime() const override { return 0.0f; }
    bool IsInactive() const override { return false; }
    void GetLinearVelocity(Vector3& out) const override { out = Vector3{}; }
    void GetAngularVelocity(Vector3& out) const override { out = Vector3{}; }
    void GetTransform(Matrix4& out) const override { out = transform; }
    const Attrib::Instance* GetAttributes() const override { return nullptr; }
    IModel* GetChildPart(uint32_t) const override { return nullptr; }
    IModel* SpawnChildPart(uint32_t, const Attrib::Instance*) override { return nullptr; }
    void Release() override {}
    void HidePart(uint32_t) override {}
    void ShowPart(uint32_t) override {}
    bool IsPartShown(uint32_t) const override { return true; }
    bool InView() const override { return false; }
    uint32_t GetSeenValue() const override { return 0; }
    void PlaceTrigger(const Matrix4& m, bool armed) override { triggers.push_back({m, armed}); }
    EventSequencer::IEngine* GetEventSequencer() override { return nullptr; }
    bool IsVisible() const override { return false; }
    float GetModelDistance() const override { return 0.0f; }
    const CollisionGeometry::Bounds* GetBoundsRecord() const override { return &bounds; }
    void PlaceInWorld(const Matrix4&) override {}
    void ReleaseReplacement() override {}

    struct Placed {
        Matrix4 at;
        bool armed;
    };
    Matrix4 transform = Matrix4Identity();
    CollisionGeometry::Bounds bounds;
    std::vector<Placed> triggers;
};

class StripProp : public Owner, public IRenderable {
public:
    StripProp(IModel* m, const Vector3& at) : Owner("free", 2), IRenderable(this), model(m) {
        body = LoadSimple(*this, at, 0.5f);
        strip = dynamic_cast<SpikeStrip*>(LoadBehavior(kStripMechanic, UCrc32("SpikeStrip"), Sim::Param()));
    }
    bool IsVisible() const override { return false; }
    bool IsDrawn() const override { return true; }
    uint32_t GetModelKey() const override { return 0; }
    IModel* GetModel() const override { return model; }
    IModel* model;
    SimpleRigidBody* body = nullptr;
    SpikeStrip* strip = nullptr;
};

class Spikes : public ::testing::Test {
protected:
    void SetUp() override {
        Specs free;
        free.gravity = 0.0f;
        world.vault.AddSpecs("free", free);
        ASSERT_TRUE(world.vault.Load());
    }
    World world;
};

TEST_F(Spikes, OnlyIntactTyresOfWheelsOnTheGroundThatTouchTheStripArePunctured) {
    const CollisionShape strip(Matrix4Identity(), Vector3{}, Vector3{2.0f, 0.05f, 0.3f}, CollisionShape::kBox,
                               Vector3{});
    SpikedCar car;
    car.centres[0] = Vector3{-0.8f, 0.3f, 0.1f}; // on the strip: punctured
    car.centres[1] = Vector3{0.8f, 0.3f, 0.1f};  // on the strip, but in the air
    car.down[1] = false;
    car.centres[2] = Vector3{-0.8f, 0.3f, -0.1f}; // on the strip, already flat
    car.tyres.state[2] = ISpikeable::TIRE_FLAT;
    car.centres[3] = Vector3{0.8f, 0.3f, 3.0f}; // well clear of it
    SpikeStrip::TestWheels(strip, *car.GetRigidBody(), kDt);
    EXPECT_EQ(car.tyres.state[0], ISpikeable::TIRE_PUNCTURED);
    EXPECT_EQ(car.tyres.state[1], ISpikeable::TIRE_INTACT);
    EXPECT_EQ(car.tyres.state[2], ISpikeable::TIRE_FLAT) << "never tested again";
    EXPECT_EQ(car.tyres.state[3], ISpikeable::TIRE_INTACT);
}

TEST_F(Spikes, TheStripPuncturesOverlappingCarsAndBecomesAPropOnceNothingOverlapsIt) {
    StripModel model;
    model.transform.m[3][0] = 0.0f;
    model.transform.m[3][1] = 0.05f;
    StripProp prop(&model, Vector3{0.0f, 0.05f, 0.0f});
    ASSERT_NE(prop.strip, nullptr);
    EXPECT_FALSE(prop.body->TestsSimpleBodies());
    EXPECT_TRUE(prop.body->TestsComplexBodies());

    SpikedCar car;
    car.centres[0] = Vector3{-0.8f, 0.3f, 0.1f};
    car.centres[1] = car.centres[2] = car.centres[3] = Vector3{0.8f, 0.3f, 5.0f};
    SimpleRigidBody::DoPass(kDt);
    ASSERT_NE(prop.body->GetOverlapRow(), nullptr);
    ASSERT_TRUE(prop.body->GetOverlapRow()->Test(car.GetRigidBody()->GetIndex()));
    prop.strip->OnTaskSimulate(kDt);
    EXPECT_EQ(car.tyres.state[0], ISpikeable::TIRE_PUNCTURED);
    EXPECT_EQ(car.tyres.state[1], ISpikeable::TIRE_INTACT);
    EXPECT_TRUE(model.triggers.empty()) << "still in use";
    EXPECT_FALSE(prop.IsDead());

    // The car drives off: the next step puts the strip back as a prop.
    car.GetRigidBody()->SetPosition(Vector3{0.0f, 0.3f, 40.0f});
    SimpleRigidBody::DoPass(kDt);
    prop.strip->OnTaskSimulate(kDt);
    ASSERT_EQ(model.triggers.size(), 1u);
    EXPECT_TRUE(model.triggers[0].armed);
    EXPECT_EQ(model.triggers[0].at.m[3][1], 0.05f);
    EXPECT_TRUE(prop.IsDead());
}

TEST_F(Spikes, AStripNothingOverlapsReturnsToAPropAtOnce) {
    StripModel model;
    StripProp prop(&model, Vector3{50.0f, 0.0f, 0.0f});
    SimpleRigidBody::DoPass(kDt);
    prop.strip->OnTaskSimulate(kDt);
    ASSERT_EQ(model.triggers.size(), 1u);
    EXPECT_EQ(model.triggers[0].at.m[3][0], 50.0f);
    EXPECT_TRUE(prop.IsDead());
}

} // namespace
