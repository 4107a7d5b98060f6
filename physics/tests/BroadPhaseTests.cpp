// The broad phase: which pairs of bodies reach the primitive tests.
#include "physics/tests/support/PhysicsFixture.h"

#include "core/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace {

using namespace PhysicsTest;

// A body that records each pair it is asked about and tests none.
class ProbeBody : public RigidBody {
public:
    using RigidBody::RigidBody;
    static std::vector<std::pair<const RigidBody*, const RigidBody*>>& Asked() {
        static std::vector<std::pair<const RigidBody*, const RigidBody*>> asked;
        return asked;
    }
    bool ShouldTestPair(const RigidBody& other) const override {
        Asked().emplace_back(this, &other);
        return false;
    }
    static Behavior* Make(const BehaviorParams& p) {
        const RBComplexParams* r = p.params->Fetch<RBComplexParams>(RBComplexParams::kType);
        return r != nullptr ? new ProbeBody(p, *r) : nullptr;
    }
};
BehaviorFactory::Prototype gProbeBody(UCrc32("TestProbeBody"), &ProbeBody::Make);

class BroadPhase : public ::testing::Test {
protected:
    void SetUp() override {
        Specs specs;
        specs.gravity = 0.0f;
        world.vault.AddSpecs("free", specs);
        ASSERT_TRUE(world.vault.Load());
        ProbeBody::Asked().clear();
    }
    World world;
};

// On seeded random scenes of moving bodies, the pairs that reach the pair
// test are exactly the pairs whose bounding spheres overlap, each once.
TEST_F(BroadPhase, FindsTheBruteForcePairsEachOnce) {
    uint32_t seed = 2024;
    std::vector<std::unique_ptr<Owner>> owners;
    std::vector<RigidBody*> bodies;
    for (int i = 0; i < 40; ++i) {
        owners.push_back(std::make_unique<Owner>("free", 2));
        BodySpec spec;
        spec.position = Vector3{RandomFloatWithState(30.0f, seed), 0, RandomFloatWithState(30.0f, seed)};
        spec.half = Vector3{0.3f + RandomFloatWithState(1.2f, seed), 0.3f + RandomFloatWithState(1.2f, seed),
                            0.3f + RandomFloatWithState(1.2f, seed)};
        spec.velocity =
            Vector3{RandomFloatWithState(10.0f, seed) - 5.0f, 0, RandomFloatWithState(10.0f, seed) - 5.0f};
        bodies.push_back(LoadBody(*owners.back(), spec, "TestProbeBody"));
        ASSERT_NE(bodies.back(), nullptr);
    }
    int pairsSeen = 0;
    for (int pass = 0; pass < 30; ++pass) {
        ProbeBody::Asked().clear();
        world.Step();
        std::set<std::pair<const RigidBody*, const RigidBody*>> found;
        for (auto [a, b] : ProbeBody::Asked()) {
            if (a > b) std::swap(a, b);
            EXPECT_TRUE(found.insert({a, b}).second) << "pair found twice in pass " << pass;
        }
        std::set<std::pair<const RigidBody*, const RigidBody*>> expected;
        for (size_t i = 0; i < bodies.size(); ++i) {
            for (size_t j = i + 1; j < bodies.size(); ++j) {
                const RigidBody *a = bodies[i], *b = bodies[j];
                const float reach = a->GetBoundingRadius() + b->GetBoundingRadius();
                if (Vector3DistanceSquared(a->GetPosition(), b->GetPosition()) <= reach * reach)
                    expected.insert({std::min(a, b), std::max(a, b)});
            }
        }
        EXPECT_EQ(found, expected) << "pass " << pass;
        pairsSeen += int(found.size());
    }
    EXPECT_GT(pairsSeen, 30); // the scenes do hold pairs
}

// The pair test's distance limit is at least 1 m: bodies whose radii sum to
// 0.5 are still tested 0.9 m apart, not 1.1 m apart.
TEST_F(BroadPhase, TheDistanceLimitIsAtLeastOneMetre) {
    Owner a("free", 2), b("free", 2), c("free", 2);
    BodySpec spec;
    const float h = 0.25f / std::sqrt(3.0f);
    spec.half = Vector3{h, h, h};
    RigidBody* A = LoadBody(a, spec, "TestProbeBody");
    spec.position = Vector3{0.9f, 0, 0};
    RigidBody* B = LoadBody(b, spec, "TestProbeBody");
    spec.position = Vector3{0, 0, 1.1f};
    RigidBody* C = LoadBody(c, spec, "TestProbeBody");
    ASSERT_NEAR(A->GetBoundingRadius() + B->GetBoundingRadius(), 0.5f, 1e-6f);
    RigidBody::CollidePair(A, B);
    EXPECT_EQ(ProbeBody::Asked().size(), 1u);
    RigidBody::CollidePair(A, C);
    EXPECT_EQ(ProbeBody::Asked().size(), 1u);
}

// The sweep runs on the axis with fewer overlapping intervals; on a tie it
// runs on Z. The pair is found from the body whose minimum comes first.
TEST_F(BroadPhase, TheSweepTakesTheLessCrowdedAxisAndZOnATie) {
    Owner a("free", 2), b("free", 2), c("free", 2);
    BodySpec spec;
    spec.position = Vector3{0, 0, 1};
    RigidBody* A = LoadBody(a, spec, "TestProbeBody");
    spec.position = Vector3{0.5f, 0, 0};
    RigidBody* B = LoadBody(b, spec, "TestProbeBody");
    world.Steps(2);
    // Two bodies overlap on both axes: a tie, so Z, where B comes first.
    ASSERT_FALSE(ProbeBody::Asked().empty());
    EXPECT_EQ(ProbeBody::Asked().back().first, B);
    // A third body beside them on Z only makes X the less crowded axis.
    spec.position = Vector3{50, 0, 0.5f};
    LoadBody(c, spec, "TestProbeBody");
    world.Steps(2);
    ProbeBody::Asked().clear();
    world.Step();
    ASSERT_EQ(ProbeBody::Asked().size(), 1u);
    EXPECT_EQ(ProbeBody::Asked()[0].first, A);
}

// Two bodies that are both exclusive never collide; an exclusive body and a
// plain one do.
TEST_F(BroadPhase, ExclusiveBodiesSkipEachOther) {
    Owner a("free", 2), b("free", 2), c("free", 2), d("free", 2);
    BodySpec spec;
    RigidBody* A = LoadBody(a, spec);
    spec.position = Vector3{0.9f, 0, 0};
    RigidBody* B = LoadBody(b, spec);
    spec.position = Vector3{0, 0, 20};
    RigidBody* C = LoadBody(c, spec);
    spec.position = Vector3{0.9f, 0, 20};
    RigidBody* D = LoadBody(d, spec);
    A->SetExclusive(true);
    B->SetExclusive(true);
    C->SetExclusive(true);
    world.Step();
    EXPECT_FALSE(A->HasBodyContact());
    EXPECT_FALSE(B->HasBodyContact());
    EXPECT_TRUE(C->HasBodyContact());
    EXPECT_TRUE(D->HasBodyContact());
}

} // namespace
