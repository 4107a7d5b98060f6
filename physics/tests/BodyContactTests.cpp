// Contacts between complex bodies: the solver's outcome, separation of
// overlapping bodies, anchored props and the body-contact reports.
#include "physics/tests/support/PhysicsFixture.h"
#include "physics/tests/support/ReportLog.h"

#include "game/events/EventSequencer.h"
#include "game/events/Events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace PhysicsTest;

class BodyContacts : public ::testing::Test {
protected:
    World world;
};

Specs FreeSphere(float restitution) {
    Specs s;
    s.sphere = true;
    s.gravity = 0.0f;
    s.bodyRestitution = Vector3{restitution, restitution, restitution};
    s.bodyFriction = {};
    return s;
}

Specs FreeBox() {
    Specs s;
    s.gravity = 0.0f;
    return s;
}

// Spheres without gravity meeting head on. Restitution is each body's own,
// so momentum is kept only when both are equal.
TEST_F(BodyContacts, SphereTable) {
    world.vault.AddSpecs("e0", FreeSphere(0.0f));
    world.vault.AddSpecs("e1", FreeSphere(1.0f));
    ASSERT_TRUE(world.vault.Load());
    struct Row {
        float massA, speedA, massB, speedB;
        const char *specsA, *specsB;
        float afterA, afterB;
    };
    const Row rows[] = {
        {1, 5, 1, -5, "e0", "e0", 0, 0}, {1, 5, 1, -5, "e1", "e1", -5, 5}, {1, 4, 3, 0, "e0", "e0", 1, 1},
        {1, 4, 3, 0, "e1", "e1", -2, 2}, {1, 4, 3, 0, "e1", "e0", -2, 1},
    };
    for (const Row& r : rows) {
        Owner a(r.specsA, 2), b(r.specsB, 2);
        BodySpec spec;
        spec.half = Vector3{0.5f, 0.5f, 0.5f};
        spec.mass = r.massA;
        spec.position = Vector3{-0.6f, 0, 0};
        spec.velocity = Vector3{r.speedA, 0, 0};
        RigidBody* A = LoadBody(a, spec);
        spec.mass = r.massB;
        spec.position = Vector3{0.6f, 0, 0};
        spec.velocity = Vector3{r.speedB, 0, 0};
        RigidBody* B = LoadBody(b, spec);
        const float momentum = r.massA * r.speedA + r.massB * r.speedB;
        const float energy = 0.5f * (r.massA * r.speedA * r.speedA + r.massB * r.speedB * r.speedB);
        world.Steps(8);
        const float vA = A->GetLinearVelocity().x, vB = B->GetLinearVelocity().x;
        EXPECT_NEAR(vA, r.afterA, 1e-4f) << r.specsA << r.specsB;
        EXPECT_NEAR(vB, r.afterB, 1e-4f) << r.specsA << r.specsB;
        if (std::string(r.specsA) == r.specsB) {
            EXPECT_NEAR(r.massA * vA + r.massB * vB, momentum, 1e-5f);
            if (std::string(r.specsA) == "e1") {
                EXPECT_NEAR(0.5f * (r.massA * vA * vA + r.massB * vB * vB), energy, 1e-4f);
            }
        }
    }
}

// Overlapping bodies are pushed apart before they are solved: by mass, or,
// between two props, by how fast each came in.
TEST_F(BodyContacts, SeparationByMassAndByApproachSpeed) {
    world.vault.AddSpecs("box", FreeBox());
    ASSERT_TRUE(world.vault.Load());
    {
        // Two explosions' bodies at rest, overlapping 0.1 m: the light one
        // moves three quarters of the depth.
        Owner a("box", 3), b("box", 3);
        BodySpec spec;
        spec.mass = 1.0f;
        RigidBody* A = LoadBody(a, spec);
        spec.mass = 3.0f;
        spec.position = Vector3{0.9f, 0, 0};
        RigidBody* B = LoadBody(b, spec);
        world.Step();
        EXPECT_NEAR(A->GetPosition().x, -0.075f, 1e-5f);
        EXPECT_NEAR(B->GetPosition().x, 0.925f, 1e-5f);
    }
    {
        // Two props of which only one moves: the moving one takes it all.
        Owner a("box", 2), b("box", 2);
        BodySpec spec;
        spec.velocity = Vector3{1, 0, 0};
        RigidBody* A = LoadBody(a, spec);
        spec.velocity = Vector3{};
        spec.position = Vector3{1.0f, 0, 20};
        RigidBody* B = LoadBody(b, spec);
        // Both at rest for the first step, then A runs into B.
        B->SetPosition(Vector3{0.95f, 0, 0});
        const float before = B->GetPosition().x;
        world.Step();
        EXPECT_EQ(B->GetPosition().x, before);
        EXPECT_NEAR(A->GetPosition().x, -0.05f, 1e-5f);
    }
}

// A body knocked into an anchored prop: above the anchor's strength the prop
// gives way, wakes, loses its anchor and its owner's sequencer hears the
// knock once; below it the prop holds and the report says it was immovable.
TEST_F(BodyContacts, AnchoredPropsBreakLooseOrHold) {
    world.vault.AddSpecs("box", FreeBox());
    ASSERT_TRUE(world.vault.Load());
    EventSequencer::InitKeywords();
    static int knocks = 0;
    static const uint32_t kShake[1] = {ECameraShake::kKind.GetValue()};
    static const void* const kEvents[] = {kShake};
    static const EventSequencer::HandlerDef kHandlers[] = {{0xC91B90D9u, 1, kEvents}};
    static const EventSequencer::Definition kProp{UCrc32("AnchoredProp").GetValue(), 1, kHandlers};
    EventSequencer::RegisterDefinition(&kProp);
    ECameraShake::SetAction([](ECameraShake&) { ++knocks; });

    for (float strength : {10.0f, 1e9f}) {
        knocks = 0;
        Owner hitter("box", 3), prop("box", 2);
        struct Context final : EventSequencer::IContext {
            void* GetContextInterface() override { return this; }
        } context;
        prop.sequencer = EventSequencer::CreateEngine(&context, kProp.key, 0.0f, 1.0f);
        ASSERT_NE(prop.sequencer, nullptr);
        BodySpec spec;
        spec.position = Vector3{-1.5f, 0, -0.2f};
        spec.velocity = Vector3{10, 0, 0};
        spec.mass = 50.0f;
        RigidBody* A = LoadBody(hitter, spec);
        spec.mass = 100.0f;
        spec.position = Vector3{0, 0, 0};
        spec.velocity = Vector3{};
        spec.hasVelocity = false; // asleep
        RigidBody* B = LoadBody(prop, spec);
        B->SetAnchored(true, strength);
        ReportLog log(prop);
        world.Steps(10);
        const auto hits = log.OfKind(Sim::Collision::Info::kBodyAgainstBody);
        ASSERT_FALSE(hits.empty());
        const bool propFirst = hits[0].firstOwner == Handle(prop);
        if (strength < 100.0f) {
            EXPECT_FALSE(B->IsAnchored());
            EXPECT_FALSE(B->IsSleeping());
            EXPECT_GT(B->GetPosition().x, 0.1f);
            EXPECT_EQ(knocks, 1);
            EXPECT_NE(hits[0].flags & (propFirst ? 0x10u : 0x40u), 0u);
        } else {
            EXPECT_TRUE(B->IsAnchored());
            EXPECT_EQ(B->GetPosition().x, 0.0f);
            EXPECT_EQ(knocks, 0);
            EXPECT_NE(hits[0].flags & (propFirst ? 0x8u : 0x20u), 0u);
            // The speed change of the immovable party is reported with the
            // other's inverse mass: both words use the hitter's.
            EXPECT_LT(A->GetLinearVelocity().x, 1.0f);
            EXPECT_GT(hits[0].impulse, 0.0f);
            EXPECT_NEAR(hits[0].firstSpeedChange, hits[0].impulse / 50.0f, 1e-4f);
            EXPECT_NEAR(hits[0].secondSpeedChange, hits[0].impulse / 50.0f, 1e-4f);
        }
        EventSequencer::DeleteEngine(prop.sequencer);
        prop.sequencer = nullptr;
    }
    ECameraShake::SetAction(nullptr);
}

// A body-contact report carries both owners, both shapes with their
// primitive ids, the velocities before and the speed changes.
TEST_F(BodyContacts, TheReportOfABodyContact) {
    world.vault.AddSpecs("box", FreeBox());
    world.vault.AddSpecs("sphere", FreeSphere(0.0f));
    ASSERT_TRUE(world.vault.Load());
    Owner a("box", 3), b("sphere", 3);
    BodySpec spec;
    spec.mass = 2.0f;
    spec.position = Vector3{-0.99f, 0, 0};
    spec.velocity = Vector3{3, 0, 0};
    RigidBody* A = LoadBody(a, spec);
    spec.mass = 1.0f;
    spec.position = Vector3{0, 0, 0};
    spec.velocity = Vector3{};
    RigidBody* B = LoadBody(b, spec);
    ReportLog logA(a), logB(b);
    world.Step();
    ASSERT_EQ(logA.reports.size(), 1u);
    ASSERT_EQ(logB.reports.size(), 1u);
    const Sim::Collision::Info& r = logA.reports[0];
    EXPECT_EQ(r.GetKind(), Sim::Collision::Info::kBodyAgainstBody);
    const bool boxFirst = r.firstOwner == Handle(a);
    EXPECT_EQ(boxFirst ? r.secondOwner : r.firstOwner, Handle(b));
    EXPECT_EQ(boxFirst ? r.firstShapeType : r.secondShapeType, 1u);
    EXPECT_EQ(boxFirst ? r.secondShapeType : r.firstShapeType, 2u);
    EXPECT_EQ(boxFirst ? r.firstPrimitiveId : r.secondPrimitiveId, A->GetFirstPrimitive()->id);
    EXPECT_EQ(boxFirst ? r.secondPrimitiveId : r.firstPrimitiveId, B->GetFirstPrimitive()->id);
    EXPECT_FLOAT_EQ(boxFirst ? r.firstVelocity[0] : r.secondVelocity[0], 3.0f);
    // Impulse 2 kg * 3 m/s * 1/3 ... shared by the speed changes by mass.
    EXPECT_NEAR(r.impulse, 2.0f, 1e-3f);
    EXPECT_NEAR(boxFirst ? r.firstSpeedChange : r.secondSpeedChange, 1.0f, 1e-3f);
    EXPECT_NEAR(boxFirst ? r.secondSpeedChange : r.firstSpeedChange, 2.0f, 1e-3f);
    EXPECT_TRUE(A->HasBodyContact());
    EXPECT_TRUE(B->HasBodyContact());
}

} // namespace
