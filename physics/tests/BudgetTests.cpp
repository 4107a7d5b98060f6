// The population of bodies: the slot budgets, the simulated-body index,
// full pools, the classes the factory knows, and the specs a body binds.
#include "physics/BodyBudgets.h"
#include "physics/tests/support/PhysicsFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace PhysicsTest;

// A prop the simulation may remove.
class DisposableOwner : public Owner, public IDisposable {
public:
    DisposableOwner() : Owner("box", 2), IDisposable(this) {}
    bool IsRequired() const override { return required; }
    bool required = false;
};

class Budgets : public ::testing::Test {
protected:
    void SetUp() override {
        Specs specs;
        specs.gravity = 0.0f;
        world.vault.AddSpecs("box", specs);
        ASSERT_TRUE(world.vault.Load());
    }
    // A sleeping body at x.
    RigidBody* Add(Owner& owner, float x) {
        BodySpec spec;
        // The count is read before the new body exists, so in a growing population each body gets
        // its own row, 3 m beyond the last: the first lies at z = 1000, the third at z = 1006.
        spec.position = Vector3{x, 0, 1000.0f + 3.0f * float(RigidBody::GetCount())};
        spec.hasVelocity = false;
        return LoadBody(owner, spec);
    }
    World world;
};

TEST_F(Budgets, ComplexBodiesStopAtTheLimitAndTheFarthestDisposableGoes) {
    std::vector<std::unique_ptr<Owner>> owners;
    std::vector<DisposableOwner*> disposables;
    for (int i = 0; i < 3; ++i) {
        auto d = std::make_unique<DisposableOwner>();
        disposables.push_back(d.get());
        ASSERT_NE(Add(*d, float(100 * (i + 1))), nullptr);
        owners.push_back(std::move(d));
    }
    disposables[2]->required = true; // the farthest must stay
    // Three bodies are there already, so the loop adds the limit less three. The fillers are plain
    // owners without IDisposable, which leaves the first three as the only candidates for removal.
    while (RigidBody::GetCount() < kComplexBodyLimit) {
        ASSERT_TRUE(RequestComplexBodySlot(Vector3{}, false));
        owners.push_back(std::make_unique<Owner>("box", 2));
        ASSERT_NE(Add(*owners.back(), 0.0f), nullptr);
    }
    // At the limit: refused, nothing removed; with priority up to 128.
    EXPECT_FALSE(RequestComplexBodySlot(Vector3{}, false));
    for (DisposableOwner* d : disposables)
        EXPECT_FALSE(d->IsDead());
    // Priority gets past the limit, and the body added next brings the count to one above it. That
    // step is needed: at the limit itself a refused request kills nothing, as the check before
    // shows.
    EXPECT_TRUE(RequestComplexBodySlot(Vector3{}, true));
    owners.push_back(std::make_unique<Owner>("box", 2));
    ASSERT_NE(Add(*owners.back(), 0.0f), nullptr);
    // Above the limit the farthest disposable body at rest is killed, and the
    // request still fails.
    EXPECT_FALSE(RequestComplexBodySlot(Vector3{}, false));
    // The three stand at x = 100, 200 and 300, with z rising too. The one at 300 is farthest from
    // the requested point but required, so the choice falls on the one at 200, and the nearer one
    // at 100 stays.
    EXPECT_FALSE(disposables[0]->IsDead());
    EXPECT_TRUE(disposables[1]->IsDead());
    EXPECT_FALSE(disposables[2]->IsDead());

    // The pool of 128 is the hard end: the factory answers null.
    while (RigidBody::GetCount() < RigidBody::kMaxBodies) {
        // No slot is requested here, as loading itself works past the limit until the pool is
        // full. The loop watches GetCount instead of counting its own additions, so it ends right
        // whether or not the killed owner's body still holds a place.
        owners.push_back(std::make_unique<Owner>("box", 2));
        ASSERT_NE(Add(*owners.back(), 0.0f), nullptr);
    }
    EXPECT_FALSE(RequestComplexBodySlot(Vector3{}, true));
    Owner extra("box", 2);
    EXPECT_EQ(Add(extra, 0.0f), nullptr);
    EXPECT_EQ(extra.GetRigidBody(), nullptr);
    // The raw pointers in disposables dangle from here on. The owner named extra outlives the
    // clear but never got a body, so the count can still reach zero.
    owners.clear();
    World::CollectGarbage();
    EXPECT_EQ(RigidBody::GetCount(), 0u);
}

TEST_F(Budgets, SimpleBodiesStopAtTheLimitAndNothingIsRemoved) {
    std::vector<std::unique_ptr<Owner>> owners;
    while (SimpleRigidBody::GetCount() < kSimpleBodyLimit) {
        ASSERT_TRUE(RequestSimpleBodySlot(Vector3{}, false));
        owners.push_back(std::make_unique<Owner>("box", 2));
        ASSERT_NE(LoadSimple(*owners.back(), Vector3{float(owners.size()), 0, 0}, 0.1f), nullptr);
    }
    EXPECT_FALSE(RequestSimpleBodySlot(Vector3{}, false));
    while (SimpleRigidBody::GetCount() < SimpleRigidBody::kMaxBodies) {
        ASSERT_TRUE(RequestSimpleBodySlot(Vector3{}, true));
        owners.push_back(std::make_unique<Owner>("box", 2));
        ASSERT_NE(LoadSimple(*owners.back(), Vector3{}, 0.1f), nullptr);
    }
    EXPECT_FALSE(RequestSimpleBodySlot(Vector3{}, true));
    for (const auto& o : owners)
        EXPECT_FALSE(o->IsDead());
    Owner extra("box", 2);
    EXPECT_EQ(LoadSimple(extra, Vector3{}, 0.1f), nullptr);
}

// Indices 0..127 answer simple bodies and 128..255 complex ones.
TEST_F(Budgets, SimulatedBodiesByIndex) {
    Owner a("box", 2), b("box", 2), c("box", 2);
    RigidBody* complex = Add(a, 0.0f);
    SimpleRigidBody* simple = LoadSimple(b, Vector3{}, 0.5f);
    SimpleRigidBody* second = LoadSimple(c, Vector3{}, 0.5f);
    EXPECT_EQ(GetSimulatedBody(simple->GetIndex()), simple);
    EXPECT_EQ(GetSimulatedBody(second->GetIndex()), second);
    EXPECT_EQ(GetSimulatedBody(128 + complex->GetIndex()), complex);
    // One complex body exists, so the slot after it is empty. The same goes for the slot after the
    // second simple body, and 256 lies past both ranges; each of these answers null instead of a
    // neighbour's body.
    EXPECT_EQ(GetSimulatedBody(128 + complex->GetIndex() + 1), nullptr);
    EXPECT_EQ(GetSimulatedBody(second->GetIndex() + 1), nullptr);
    EXPECT_EQ(GetSimulatedBody(256), nullptr);
}

TEST(BodyClasses, TheFactoryKnowsTheBodyClassesAndRefusesOtherRecords) {
    World world;
    world.vault.AddSpecs("box", Specs{});
    ASSERT_TRUE(world.vault.Load());
    for (const char* name : {"RigidBody", "SimpleRigidBody", "RBVehicle", "RBCop", "RBGhost"})
        EXPECT_NE(BehaviorFactory::Find(UCrc32(name)), nullptr) << name;
    // A record of the other kind, or none, is refused.
    CarOwner car("box");
    RBSimpleParams simple;
    // SimpleRigidBody is left out because the simple record is the right one for it; the check
    // after the loop hands it the complex record instead. Sim::Param() carries no record at all,
    // and that is refused too.
    for (const char* name : {"RigidBody", "RBVehicle", "RBCop", "RBGhost"}) {
        EXPECT_EQ(car.LoadBehavior(BEHAVIOR_MECHANIC_RIGIDBODY, UCrc32(name), simple), nullptr) << name;
        EXPECT_EQ(car.LoadBehavior(BEHAVIOR_MECHANIC_RIGIDBODY, UCrc32(name), Sim::Param()), nullptr) << name;
    }
    RBComplexParams complex;
    EXPECT_EQ(car.LoadBehavior(BEHAVIOR_MECHANIC_RIGIDBODY, UCrc32("SimpleRigidBody"), complex), nullptr);
}

// Specs come from the owner's reference, else the "default" collection; the
// friction arrays may have any length.
TEST(BodySpecs, MissingSpecsFallBackToDefaultAndFrictionArraysOfAnyLength) {
    World world;
    Specs fallback;
    fallback.gravity = -5.0f;
    world.vault.AddSpecs("default", fallback);
    world.vault.AddOwnerWithoutSpecs("orphan");
    struct Row {
        const char* name;
        std::vector<float> values;
        float statik, kinetic;
    };
    const std::vector<Row> rows = {
        {"none", {}, 0.0f, 0.0f},
        {"one", {0.7f}, 0.7f, 0.0f},
        {"two", {0.7f, 0.4f}, 0.7f, 0.4f},
        {"five", {0.3f, 0.2f, 9.0f, 9.0f, 9.0f}, 0.3f, 0.2f},
    };
    for (const Row& r : rows) {
        Specs s;
        // The first value is static friction and the second kinetic. A missing one reads 0, as in
        // "one", which gives 0.7 and 0; values past the second are ignored, as the 9s in "five"
        // show.
        s.bodyFriction = r.values;
        world.vault.AddSpecs(r.name, s);
    }
    ASSERT_TRUE(world.vault.Load());
    Owner orphan("orphan", 2);
    RigidBody* body = LoadBody(orphan, BodySpec{});
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->GetGravity(), -5.0f);
    for (const Row& r : rows) {
        Owner owner(r.name, 2);
        BodySpec spec;
        spec.position = Vector3{0, 50, 0};
        const RigidBody* b = LoadBody(owner, spec);
        EXPECT_EQ(b->GetBodyFriction().statik, r.statik) << r.name;
        EXPECT_EQ(b->GetBodyFriction().kinetic, r.kinetic) << r.name;
    }
}

} // namespace
