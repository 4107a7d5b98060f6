// Explosions made through the "Explosion" factory among test bodies: what
// the factory refuses, how the sphere grows and when it dies, which
// overlapping bodies it pushes, and the cause it takes from its source.
#include "vehicle/assembly/Explosion.h"

#include "attrib/tests/support/VaultWriter.h"
#include "game/sim/GarbageNode.h"
#include "game/sim/Model.h"
#include "physics/SimpleRigidBody.h"
#include "physics/tests/support/PhysicsFixture.h"
#include "vehicle/assembly/writers/ExplosionWriter.h"
#include "vehicle/behavior/IVehicleParts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// The growth test multiplies by this step to predict a radius, so it has to match the time that
// one `world.Step()` advances.
constexpr float kDt = 1.0f / 60.0f;
// The key that ties an explosion to its source: `CausedModel` registers under it, and a target
// given it counts as the source's own.
constexpr uint32_t kSourceKey = 0x5EEDu;

// A body that takes explosions and records them; drawn with a model key.
class Target final : public PhysicsTest::Owner, public IExplodeable, public IRenderable {
public:
    Target(uint32_t modelKey_, int type)
        : Owner("default", type), IExplodeable(this), IRenderable(this), modelKey(modelKey_) {}
    // Keeps one entry per call, so the size of `pushes` tells how many explosion steps reached
    // this body. The step time is dropped because no test reads it.
    bool OnExplosion(const Vector3& direction, const Vector3& point, float, IExplosion* e) override {
        pushes.push_back({direction, point, e});
        return true;
    }
    bool IsVisible() const override { return true; }
    bool IsDrawn() const override { return true; }
    uint32_t GetModelKey() const override { return modelKey; }
    IModel* GetModel() const override { return nullptr; }

    struct Push {
        Vector3 direction, point;
        IExplosion* explosion;
    };
    uint32_t modelKey;
    std::vector<Push> pushes;
};

// A model that records a cause.
class CausedModel final : public Sim::Model {
public:
    CausedModel() : Sim::Model(nullptr, nullptr, kSourceKey, 1) {}
    // A made-up non-null value that the test only compares for equality; no cause object stands
    // behind it.
    HCAUSE__* GetCauseHandle() const override { return reinterpret_cast<HCAUSE__*>(uintptr_t(0x4242)); }
    float GetCauseTime() const override { return 7.5f; }
};

class ExplosionTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.vault.AddSpecs("default", PhysicsTest::Specs{});
        ASSERT_TRUE(world.vault.Load());
    }
    // Looks explosions up by handle because a test may already have killed and collected them; a
    // handle that finds nothing casts to null and is skipped. Living ones are killed before the
    // targets go, and the collection follows while `world` still exists.
    void TearDown() override {
        for (HSIMABLE h : made)
            if (auto* e = dynamic_cast<Explosion*>(ISimable::FindInstance(h)); e != nullptr && !e->IsDead())
                e->Kill();
        targets.clear();
        PhysicsTest::World::CollectGarbage();
        UTL::CollectorBase::RunAll();
    }

    Explosion* Make(float speed, float maxRadius, float initial = 0.0f, uint32_t source = 0,
                    uint8_t hitsSource = 0, Vector3 at = Vector3{}) {
        ExplosionParams p;
        // Points at the by-value parameter, which lives only until `Make` returns, so the factory
        // has to take the position during the call.
        p.position = &at;
        p.expansionSpeed = speed;
        p.maxRadius = maxRadius;
        p.initialRadius = initial;
        p.source = source;
        p.hitsSource = hitsSource;
        p.flags = IExplosion::kAffectsProps | IExplosion::kAffectsVehicles;
        // A refused explosion stays null through the cast, so callers can test the result, and
        // only real ones are recorded.
        auto* e = static_cast<Explosion*>(SimableFactory::CreateInstance(UCrc32("Explosion"), p));
        if (e != nullptr) made.push_back(e->GetInstanceHandle());
        return e;
    }
    // The returned pointer stays valid when later targets make the vector grow, since each target
    // is a separate heap object that the fixture owns.
    Target* AddTarget(Vector3 at, uint32_t modelKey = 0, int type = 2) {
        targets.push_back(std::make_unique<Target>(modelKey, type));
        PhysicsTest::BodySpec spec;
        spec.position = at;
        EXPECT_NE(PhysicsTest::LoadBody(*targets.back(), spec), nullptr);
        return targets.back().get();
    }
    // Takes a pointer that may already dangle: it is compared with what the handles still find and
    // dereferenced only on a match. Pass a non-null pointer, because a handle that finds nothing
    // yields null and would match it.
    bool Alive(const Explosion* e) const {
        for (HSIMABLE h : made)
            if (ISimable::FindInstance(h) == e) return !e->IsDead();
        return false;
    }

    PhysicsTest::World world;
    std::vector<HSIMABLE> made;
    std::vector<std::unique_ptr<Target>> targets;
};

TEST_F(ExplosionTest, FactoryRefusesRecordsThatCannotGrowAndStartsAtTheSmallestRadius) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(SimableFactory::CreateInstance(UCrc32("Explosion"), Sim::Param()), nullptr);
    EXPECT_EQ(Make(nan, 5.0f), nullptr);
    EXPECT_EQ(Make(0.0f, 5.0f), nullptr);
    EXPECT_EQ(Make(-3.0f, 5.0f), nullptr);
    EXPECT_EQ(Make(10.0f, inf), nullptr);
    EXPECT_EQ(Make(10.0f, 5.0f, nan), nullptr);
    // None of the refused records may leave an explosion in the list.
    EXPECT_EQ(IExplosion::Count(), 0u);

    const Vector3 at{3.0f, 1.0f, -2.0f};
    Explosion* e = Make(10.0f, 5.0f, 0.0f, 0, 0, at);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetSimableType(), 3);
    ASSERT_EQ(IExplosion::Count(), 1u);
    IExplosion* listed = IExplosion::Get(0);
    EXPECT_EQ(listed, e->GetExplosion());
    EXPECT_EQ(e->Sim::Object::QueryInterface<IExplosion>(), listed);
    // The requested initial radius was 0; the explosion starts at 0.01 instead.
    EXPECT_FLOAT_EQ(listed->GetRadius(), 0.01f);
    EXPECT_EQ(listed->GetPosition().x, 3.0f);
    EXPECT_EQ(listed->GetPosition().z, -2.0f);
    EXPECT_EQ(listed->GetMaxRadius(), 5.0f);
    ASSERT_NE(e->GetSimpleBody(), nullptr);
    // Masked so that every bit of the mode must be set while other flags may be too.
    EXPECT_EQ(static_cast<SimpleRigidBody*>(e->GetRigidBody())->GetFlags() & Explosion::kBodyMode,
              Explosion::kBodyMode);
    e->Kill();
    PhysicsTest::World::CollectGarbage();
    EXPECT_EQ(IExplosion::Count(), 0u);
}

// The vault is local and goes away before `TearDown` runs, so the explosion bound to its
// collection is killed and collected inside the test.
TEST_F(ExplosionTest, BindsTheExplosionClassesDefaultCollection) {
    Attrib::Test::VaultWriter w("explosions");
    ExplosionWriter::AddDefault(w);
    Attrib::Test::LoadedVault vault("explosions", w.Build());
    Explosion* e = Make(10.0f, 5.0f);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetAttributes().GetCollection(),
              Attrib::FindCollection(ExplosionWriter::kClassKey, ExplosionWriter::kDefaultCollection));
    // Without this check the comparison above would also pass if both sides were null.
    EXPECT_NE(e->GetAttributes().GetCollection(), nullptr);
    e->Kill();
    PhysicsTest::World::CollectGarbage();
}

// At 10 per second each step adds 1/6. After 29 steps the radius is 0.01 + 4.833 = 4.843, still
// under 5; the 30th brings it to 5.01 and ends the explosion.
TEST_F(ExplosionTest, GrowsEachStepAndDiesOnTheStepPastItsLargestRadius) {
    Explosion* e = Make(10.0f, 5.0f);
    ASSERT_NE(e, nullptr);
    world.Steps(29);
    ASSERT_TRUE(Alive(e));
    EXPECT_NEAR(e->GetRadius(), 0.01f + 29.0f * 10.0f * kDt, 1e-4f);
    world.Step();
    EXPECT_FALSE(Alive(e));
}

TEST_F(ExplosionTest, PushesOverlappingBodiesAwayFromItsCentre) {
    Target* near = AddTarget(Vector3{1.2f, 0.0f, 0.0f});
    Target* behind = AddTarget(Vector3{-1.2f, 0.0f, 0.0f});
    Target* far = AddTarget(Vector3{20.0f, 0.0f, 0.0f});
    Explosion* e = Make(10.0f, 5.0f, 1.0f);
    ASSERT_NE(e, nullptr);
    world.Step();
    ASSERT_EQ(near->pushes.size(), 1u);
    ASSERT_EQ(behind->pushes.size(), 1u);
    EXPECT_TRUE(far->pushes.empty());
    EXPECT_GT(near->pushes[0].direction.x, 0.9f);
    EXPECT_LT(behind->pushes[0].direction.x, -0.9f);
    EXPECT_EQ(near->pushes[0].explosion, e->GetExplosion());
    // Grown past 1.2 + 0.5 the far box is still out of reach.
    world.Steps(5);
    // One push from the first step and one from each of the five that followed.
    EXPECT_EQ(near->pushes.size(), 6u);
    EXPECT_TRUE(far->pushes.empty());
}

// The first step takes the radius from 1 to about 1.167, already past 1.05, so the push and the
// death fall in the same step.
TEST_F(ExplosionTest, AnExplosionPastItsLargestRadiusAtOnceStillPushesOnce) {
    Target* near = AddTarget(Vector3{1.2f, 0.0f, 0.0f});
    Explosion* e = Make(10.0f, 1.05f, 1.0f);
    ASSERT_NE(e, nullptr);
    world.Step();
    EXPECT_EQ(near->pushes.size(), 1u);
    EXPECT_FALSE(Alive(e));
    world.Step();
    EXPECT_EQ(near->pushes.size(), 1u);
}

TEST_F(ExplosionTest, TheSourcesOwnModelIsPushedOnlyWhenItHitsTheSource) {
    Target* own = AddTarget(Vector3{1.2f, 0.0f, 0.0f}, kSourceKey);
    Target* other = AddTarget(Vector3{-1.2f, 0.0f, 0.0f}, 0x77u);
    ASSERT_NE(Make(10.0f, 5.0f, 1.0f, kSourceKey, 0), nullptr);
    world.Step();
    EXPECT_TRUE(own->pushes.empty());
    EXPECT_EQ(other->pushes.size(), 1u);
    ASSERT_NE(Make(10.0f, 5.0f, 1.0f, kSourceKey, 1), nullptr);
    world.Step();
    // The first explosion is still growing and still spares its source, so this single push comes
    // from the second one.
    EXPECT_EQ(own->pushes.size(), 1u);
}

TEST_F(ExplosionTest, TakesItsCauseFromTheSourceModel) {
    // Has to exist before `Make`, which finds the cause through the source key.
    auto* model = new CausedModel();
    Explosion* e = Make(10.0f, 5.0f, 0.0f, kSourceKey);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetCause(), reinterpret_cast<HCAUSE>(uintptr_t(0x4242)));
    EXPECT_EQ(e->GetExplosion()->GetCause(), e->GetCause());
    EXPECT_EQ(e->GetExplosion()->GetEventTime(), 7.5f);
    EXPECT_EQ(e->GetCauseHolder(), nullptr);
    e->SetCause(nullptr, 1.0f);
    EXPECT_EQ(e->GetCause(), nullptr);
    EXPECT_EQ(e->GetCauseTime(), 1.0f);
    // Made with source 0 while the model is still alive, which shows that a cause comes only
    // through a matching source.
    Explosion* plain = Make(10.0f, 5.0f);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetCause(), nullptr);
    model->Release();
}

} // namespace
