// Smackable props made through the "Smackable" factory from a test model on
// a flat track: what the factory refuses, the impact and explosion stimuli,
// how a prop comes to rest or dies, and the demotion when the complex bodies
// run out.
#include "vehicle/assembly/Smackable.h"

#include "ai/ICause.h"
#include "game/events/EventSequencer.h"
#include "game/events/Events.h"
#include "game/sim/GarbageNode.h"
#include "game/sim/Model.h"
#include "game/sim/Scheduler.h"
#include "physics/SimpleRigidBody.h"
#include "physics/tests/support/PhysicsFixture.h"
#include "vehicle/assembly/tests/support/ExplosionDoubles.h"
#include "vehicle/assembly/tests/support/PropFixture.h"
#include "vehicle/geometry/CollisionGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using PropTest::kPropModel;
using PropTest::PropDef;
using PropTest::PropModel;
using PropTest::PropVault;

constexpr float kDt = 1.0f / 60.0f;

// The prop sequence: every stimulus a prop sends fires one camera shake.
int gShakes = 0;
const uint32_t kShake[1] = {ECameraShake::kKind.GetValue()};
const void* const kShakeEvents[] = {kShake};
const EventSequencer::HandlerDef kPropHandlers[] = {
    {Smackable::kSpawned, 1, kShakeEvents},     {Smackable::kHitByObject, 1, kShakeEvents},
    {Smackable::kHitByPlayer, 1, kShakeEvents}, {Smackable::kHitByVehicle, 1, kShakeEvents},
    {Smackable::kImpactKind2, 1, kShakeEvents}, {Smackable::kImpactKind3, 1, kShakeEvents},
    {Smackable::kExplosion, 1, kShakeEvents},
};
const EventSequencer::Definition kPropSequence{Attrib::StringToKey("SmackableTestSequence"), 7,
                                               kPropHandlers};

// A model of placed scenery.
class SceneryModel final : public Sim::Model, public IPlaceableScenery {
public:
    explicit SceneryModel(const Attrib::Instance& a)
        : Sim::Model(nullptr, CollisionGeometry::Lookup(kPropModel)->GetRoot(), kPropModel, 1),
          IPlaceableScenery(this), mAttributes(a) {}
    const Attrib::Instance* GetAttributes() const override { return &mAttributes; }

private:
    Attrib::Instance mAttributes;
};

using AssemblyTest::TestCause;
using AssemblyTest::TestExplosion;

class SmackableTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.vault.AddSpecs("default", PhysicsTest::Specs{});
        ASSERT_TRUE(world.vault.Load());
        props = std::make_unique<PropVault>(std::vector<PropDef>{
            {"cone"},
            {"weightless", 0.0f},
            {"forced", 5.0f, 1},
            {"sinker", 5.0f, 0, {1.0f, 0.5f}},
            {"ageing", 5.0f, 0, {0.0f, 0.0f}, 0.5f},
            {"buoyant", 5.0f, 0, {0.0f, 0.0f}, 0.0f, 1},
            {"costly", 5.0f, 0, {0.0f, 0.0f}, 0.0f, 0, 40},
            {"blastable", 5.0f, 0, {0.0f, 0.0f}, 0.0f, 0, 0, 2.0f},
            {"anchored", 5.0f, 0, {0.0f, 0.0f}, 0.0f, 0, 0, 0.0f, 1e6f},
        });
        ASSERT_TRUE(props->Loaded());
        bounds = PropTest::LoadCubeBounds();
        track = PhysicsTest::MakeTrack(100.0f);
        EventSequencer::InitKeywords();
        EventSequencer::RegisterDefinition(&kPropSequence); // once per process
        gShakes = 0;
        ECameraShake::SetAction([](ECameraShake&) { ++gShakes; });
    }
    void TearDown() override {
        // Props the test has not collected yet.
        for (HSIMABLE h : made)
            if (auto* s = dynamic_cast<Smackable*>(ISimable::FindInstance(h)); s != nullptr && !s->IsDead())
                s->Kill();
        PhysicsTest::World::CollectGarbage();
        for (auto& m : models)
            if (!*m.gone && m.model->released == 0) m.model->Release();
        UTL::CollectorBase::RunAll();
        ECameraShake::SetAction(nullptr);
        bounds->Unload();
    }

    PropModel* Model(const char* collection, bool sequenced = false) {
        models.push_back(Held{nullptr, std::make_unique<bool>(false)});
        models.back().model =
            new PropModel(collection, sequenced ? kPropSequence.key : 0, models.back().gone.get());
        return models.back().model;
    }
    bool Gone(const PropModel* model) const {
        for (const Held& m : models)
            if (m.model == model) return *m.gone;
        return false;
    }

    // A prop made through the factory (kept to be killed), or null.
    Smackable* Make(IModel* model, Vector3 at = Vector3{0.0f, 0.25f, 0.0f}, uint32_t kind = 0,
                    uint8_t keepDynamic = 0) {
        SmackableParams params;
        PropTest::FillParams(params, model, at, kind, keepDynamic);
        auto* s = static_cast<Smackable*>(SimableFactory::CreateInstance(UCrc32("Smackable"), params));
        if (s != nullptr) made.push_back(s->GetInstanceHandle());
        return s;
    }

    void Step() {
        world.Step(kDt);
        Sim::RunTaskList(Smackable::Manager::kTaskList, kDt);
    }
    void StepFor(float seconds) {
        for (int i = 0, n = int(seconds / kDt + 0.5f); i < n; ++i)
            Step();
    }

    struct Held {
        PropModel* model;
        std::unique_ptr<bool> gone;
    };
    PhysicsTest::World world;
    std::unique_ptr<PropVault> props;
    std::unique_ptr<GeometryTest::PackImage> bounds;
    std::unique_ptr<WorldTest::Track> track;
    std::vector<Held> models;
    std::vector<HSIMABLE> made;
};

TEST_F(SmackableTest, FactoryRefusesWhatItCannotMakeAndBuildsEachKindOfBody) {
    const unsigned before = ISimable::Count();
    EXPECT_EQ(Make(nullptr), nullptr);
    EXPECT_EQ(Make(Model("weightless")), nullptr);
    EXPECT_EQ(Make(Model("no-such-collection")), nullptr);
    Sim::Model bare(nullptr, nullptr, kPropModel, 0); // no attributes
    EXPECT_EQ(Make(&bare), nullptr);
    const Sim::Param other(UCrc32("PVehicleParams"), this);
    EXPECT_EQ(SimableFactory::CreateInstance(UCrc32("Smackable"), other), nullptr);
    EXPECT_EQ(ISimable::Count(), before);
    EXPECT_EQ(Smackable::Manager::Get(), nullptr); // made with the first prop, not before

    // A prop has a complex body of its own class, its model attached and a
    // spawn stimulus; a forced one a simple body; placed scenery the plain
    // complex body.
    PropModel* cone = Model("cone", true);
    Smackable* a = Make(cone);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(Smackable::Manager::Get(), nullptr);
    EXPECT_EQ(a->GetSimableType(), 2);
    EXPECT_NE(a->GetCollisionBody(), nullptr);
    EXPECT_EQ(RBSmackable::LiveCount(), 1u);
    EXPECT_EQ(a->GetModel(), cone);
    EXPECT_EQ(cone->GetAttachedBody(), a);
    EXPECT_TRUE(a->IsDrawn());
    EXPECT_FLOAT_EQ(a->GetModelDistance(), 12.5f);
    EXPECT_NEAR(a->GetRigidBody()->GetRadius(), std::sqrt(3.0f) * 0.25f, 1e-5f);
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(gShakes, 1);

    Smackable* f = Make(Model("forced"), Vector3{5, 0.25f, 0});
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetCollisionBody(), nullptr);
    EXPECT_NE(f->GetSimpleBody(), nullptr);
    EXPECT_EQ(RBSmackable::LiveCount(), 1u);

    auto* scenery = new SceneryModel(PropVault::Get("cone"));
    Smackable* s = Make(scenery, Vector3{-5, 0.25f, 0});
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->IsPlacedScenery());
    EXPECT_NE(s->GetCollisionBody(), nullptr);
    EXPECT_EQ(RBSmackable::LiveCount(), 1u);
    s->Kill(); // placed scenery outlives its prop
    PhysicsTest::World::CollectGarbage();
    UTL::CollectorBase::RunAll();
    EXPECT_EQ(scenery->GetAttachedBody(), nullptr);
    scenery->Release();
}

// Impacts fire the impact levels 0 to int(intensity x 6) of their stimulus:
// by the share of another object's hit, the closing speed against a world
// object (100 mph for 1) or against the ground (10 m/s for 1).
TEST_F(SmackableTest, ImpactsFireTheLevelsOfTheirIntensity) {
    PhysicsTest::Owner car("default", 1);
    car.player = true;
    Smackable* prop = Make(Model("cone", true));
    ASSERT_NE(prop, nullptr);
    EventSys::PumpGeneralQueue();
    const uint32_t self = ISimable::HandleValue(prop->GetInstanceHandle());
    const uint32_t other = ISimable::HandleValue(car.GetInstanceHandle());
    struct Case {
        int kind;
        float closing;   // m/s
        float share;     // of a hit by another object
        bool propSecond; // the prop is the record's second party
        int shakes;
    } cases[] = {
        {3, 0.99f, 0.0f, false, 0}, // too slow for anything
        {3, 1.0f, 0.0f, false, 1},  // intensity 0.1: the first level only
        {3, 10.0f, 0.0f, false, 7}, // intensity 1.0: all seven
        {3, 50.0f, 0.0f, false, 7}, // clamped
        {2, 44.703f, 0.0f, false, 7},
        {2, 22.0f, 0.0f, false, 3},
        // A player's car: the object, player and vehicle stimuli.
        {1, 5.0f, 44.703f, false, 21},
        {1, 5.0f, 4.5f, true, 3},
        {4, 30.0f, 0.0f, false, 0}, // no such kind
    };
    for (const Case& c : cases) {
        gShakes = 0;
        Sim::Collision::Info info{};
        info.flags = uint32_t(c.kind);
        info.normalRelativeVelocity[1] = c.closing;
        info.normal[1] = 1.0f;
        info.point[0] = 0.5f;
        info.firstOwner = c.propSecond ? other : self;
        info.secondOwner = c.kind == 1 ? (c.propSecond ? self : other) : 0;
        (c.propSecond ? info.secondSpeedChange : info.firstSpeedChange) = c.share;
        prop->OnCollision(info);
        EventSys::PumpGeneralQueue();
        EXPECT_EQ(gShakes, c.shakes) << "kind " << c.kind << " at " << c.closing;
    }
    // Another object that no longer resolves fires nothing.
    gShakes = 0;
    Sim::Collision::Info gone{};
    gone.flags = 1;
    gone.normalRelativeVelocity[0] = 5.0f;
    gone.firstOwner = self;
    gone.secondOwner = 0x7FFF;
    gone.firstSpeedChange = 40.0f;
    prop->OnCollision(gone);
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(gShakes, 0);
}

TEST_F(SmackableTest, ExplosionsPushOnlyPropsThatRespondAndStampTheCause) {
    Smackable* inert = Make(Model("cone", true));
    Smackable* blastable = Make(Model("blastable", true), Vector3{6, 0.25f, 0});
    ASSERT_NE(inert, nullptr);
    ASSERT_NE(blastable, nullptr);
    TestCause cause;
    TestExplosion explosion(IExplosion::kAffectsProps);
    explosion.cause = cause.GetInstanceHandle();
    EventSys::PumpGeneralQueue();
    gShakes = 0;
    const Vector3 up{0, 1, 0};
    EXPECT_FALSE(inert->OnExplosion(up, inert->GetPosition(), kDt, &explosion));
    explosion.flags = IExplosion::kAffectsVehicles;
    EXPECT_FALSE(blastable->OnExplosion(up, blastable->GetPosition(), kDt, &explosion));
    explosion.flags = IExplosion::kAffectsProps;
    EXPECT_TRUE(blastable->OnExplosion(up, blastable->GetPosition(), kDt, &explosion));
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(gShakes, 1);
    EXPECT_EQ(cause.hits, std::vector<ISimable*>{static_cast<ISimable*>(blastable)});
    Step();
    EXPECT_GT(blastable->GetRigidBody()->GetLinearVelocity().y, 1.0f);
}

// Coming to rest: an anchored prop that held goes back into the world where
// it lies (or, off the ground, lets its replacement go); a prop that sinks
// goes down and dies; one that keeps moving stays.
TEST_F(SmackableTest, APropAtRestHandsItsModelBackSinksOrStays) {
    struct Case {
        const char* collection;
        Vector3 at;
        uint32_t kind;
        uint8_t keepDynamic;
        bool dies;
        int placed, replacements, released;
    } cases[] = {
        {"anchored", {0, 0.25f, 0}, 1, 0, true, 1, 0, 0},
        {"anchored", {150, 5, 0}, 1, 0, true, 0, 1, 0},
        {"anchored", {0, 0.25f, 0}, 1, 1, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        PropModel* model = Model(c.collection);
        Smackable* prop = Make(model, c.at, c.kind, c.keepDynamic);
        ASSERT_NE(prop, nullptr);
        ASSERT_TRUE(prop->GetCollisionBody()->IsAnchored());
        StepFor(1.0f);
        EXPECT_EQ(prop->IsDead(), c.dies) << c.collection << " at x " << c.at.x;
        EXPECT_EQ(model->placed, c.placed);
        EXPECT_EQ(model->replacementsReleased, c.replacements);
        EXPECT_EQ(model->released, c.released);
        if (c.placed != 0) {
            EXPECT_NEAR(model->placedAt.y, c.at.y, 1e-3f);
        }
        if (!prop->IsDead()) prop->Kill();
    }

    // A sinking prop leaves the tests, goes down at its speed and dies with
    // its model when the time is up.
    PropModel* model = Model("sinker");
    Smackable* sinker = Make(model, Vector3{0, 0.3f, 0});
    ASSERT_NE(sinker, nullptr);
    float lowest = 1.0f;
    int sinkingSteps = 0;
    for (int i = 0; i < 600 && !sinker->IsDead(); ++i) {
        Step();
        if (!sinker->IsSinking()) continue;
        ++sinkingSteps;
        lowest = std::fmin(lowest, sinker->GetRigidBody()->GetPosition().y);
    }
    EXPECT_TRUE(sinker->IsDead());
    EXPECT_NEAR(sinkingSteps, 60, 1); // one second
    EXPECT_NEAR(lowest, 0.25f - 0.5f, 0.02f);
    EXPECT_EQ(model->released, 1);
}

TEST_F(SmackableTest, APropBelowTheGroundForThreeSecondsDies) {
    for (const char* collection : {"cone", "buoyant"}) {
        PropModel* model = Model(collection);
        Smackable* prop = Make(model, Vector3{150, 0.25f, 0});
        ASSERT_NE(prop, nullptr);
        StepFor(2.8f);
        EXPECT_FALSE(prop->IsDead()) << collection;
        StepFor(0.6f);
        const bool never = std::string(collection) == "buoyant";
        EXPECT_EQ(prop->IsDead(), !never) << collection;
        EXPECT_EQ(model->released, never ? 0 : 1);
        if (!prop->IsDead()) prop->Kill();
    }
}

TEST_F(SmackableTest, DetachingTheModelKillsThePropAndKeepsTheModel) {
    PropModel* model = Model("cone");
    Smackable* prop = Make(model);
    ASSERT_NE(prop, nullptr);
    model->Detach(static_cast<ISimable*>(prop));
    EXPECT_TRUE(prop->IsDead());
    EXPECT_EQ(prop->GetModel(), nullptr);
    EXPECT_EQ(model->released, 0);
    PhysicsTest::World::CollectGarbage();
    UTL::CollectorBase::RunAll();
    EXPECT_FALSE(Gone(model));
    EXPECT_EQ(model->GetAttachedBody(), nullptr);
}

TEST_F(SmackableTest, AnAgeingPropTurnsSimple) {
    Smackable* prop = Make(Model("ageing"), Vector3{0, 3, 0});
    ASSERT_NE(prop, nullptr);
    StepFor(0.4f);
    EXPECT_NE(prop->GetCollisionBody(), nullptr);
    StepFor(0.2f);
    EXPECT_EQ(prop->GetCollisionBody(), nullptr);
    EXPECT_NE(prop->GetSimpleBody(), nullptr);
    EXPECT_EQ(RBSmackable::LiveCount(), 0u);
    // The simple body is pulled down by the prop.
    const float y = prop->GetRigidBody()->GetPosition().y;
    StepFor(0.2f);
    EXPECT_LT(prop->GetRigidBody()->GetPosition().y, y - 0.05f);
}

// With every complex body an RBSmackable, another prop demotes the first one
// in disposal order: the highest priority, equal ones by the lower handle.
TEST_F(SmackableTest, WhenTheComplexBodiesRunOutThePropFirstInOrderIsDemoted) {
    for (int costly : {-1, 37}) {
        std::vector<Smackable*> line;
        for (int i = 0; i < int(kComplexBodyLimit); ++i) {
            PropModel* model = Model(i == costly ? "costly" : "cone");
            Smackable* p =
                Make(model, Vector3{float(i % 12) * 6.0f - 33.0f, 0.25f, float(i / 12) * 6.0f - 33.0f});
            ASSERT_NE(p, nullptr) << i;
            line.push_back(p);
        }
        EXPECT_EQ(Make(Model("cone"), Vector3{90, 0.25f, 90}), nullptr); // the complex budget is spent
        // Bodies made outside the factory fill the rest of the complex pool.
        std::vector<std::unique_ptr<PhysicsTest::Owner>> others;
        for (unsigned i = RBSmackable::LiveCount(); i < RigidBody::kMaxBodies; ++i) {
            others.push_back(std::make_unique<PhysicsTest::Owner>("default", 2));
            PhysicsTest::BodySpec spec;
            spec.position = Vector3{-90.0f + 3.0f * float(others.size()), 0.5f, 90.0f};
            ASSERT_NE(PhysicsTest::LoadBody(*others.back(), spec, "RBSmackable"), nullptr);
        }
        ASSERT_EQ(RBSmackable::LiveCount(), RigidBody::kMaxBodies);
        EXPECT_EQ(Make(Model("cone"), Vector3{90, 0.25f, 90}), nullptr);
        EXPECT_EQ(RBSmackable::LiveCount(), RigidBody::kMaxBodies - 1);
        const Smackable* demoted =
            costly >= 0
                ? line[costly]
                : *std::min_element(line.begin(), line.end(), [](const Smackable* a, const Smackable* b) {
                      return ISimable::HandleValue(a->GetInstanceHandle()) <
                             ISimable::HandleValue(b->GetInstanceHandle());
                  });
        for (Smackable* p : line)
            EXPECT_EQ(p->GetSimpleBody() != nullptr, p == demoted);
        // The manager's own pass demotes nothing at or under 128.
        EXPECT_FALSE(Smackable::Manager::DemoteOne(true));
        for (Smackable* p : line)
            p->Kill();
        others.clear();
        PhysicsTest::World::CollectGarbage();
    }
}

} // namespace
