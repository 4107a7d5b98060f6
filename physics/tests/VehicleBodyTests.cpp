// The rigid bodies of cars.
#include "physics/PhysicsServices.h"
#include "physics/tests/support/PhysicsFixture.h"
#include "physics/vehicle/RBVehicle.h"

#include "game/flow/GameMode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

using namespace PhysicsTest;

constexpr float kStep = 1.0f / 60.0f;

class VehicleBodies : public ::testing::Test {
protected:
    void SetUp() override {
        Specs free;
        free.gravity = 0.0f;
        world.vault.AddSpecs("free", free);
        world.vault.AddSpecs("cube", Specs{});
        Specs rigid;
        rigid.triangleInertiaScale = Vector3{1e6f, 1e6f, 1e6f};
        world.vault.AddSpecs("rigid", rigid);
        const float entries[4][6] = {{0.1f, 0, 0, 0, 0, 0},
                                     {0.2f, 0, 0, 0, 0, 0},
                                     {0.3f, 0.5f, -0.25f, 2.0f, 0, 0},
                                     {0.4f, 0, 0, 0, 0, 0}};
        world.vault.AddContactSpecs("racers", entries);
        world.vault.AddContactSpecs("short", entries, 72);
        ASSERT_TRUE(world.vault.Load());
    }
    RBVehicle* Car(CarOwner& owner, const Vector3& at, const char* className = "RBVehicle",
                   const Vector3& velocity = Vector3{}) {
        BodySpec spec;
        spec.position = at;
        spec.velocity = velocity;
        spec.mass = 1500.0f;
        spec.half = Vector3{1.0f, 0.7f, 2.25f};
        return dynamic_cast<RBVehicle*>(LoadBody(owner, spec, className));
    }
    World world;
};

// A teleport asked for before a step is applied after that step's
// integration, once.
TEST_F(VehicleBodies, TeleportOnce) {
    CarOwner owner("free");
    RBVehicle* car = Car(owner, Vector3{}, "RBVehicle", Vector3{6, 0, 0});
    car->SetPositionAfterStep(Vector3{50, 1, 50});
    world.Step();
    EXPECT_EQ(car->GetPosition().x, 50.0f);
    EXPECT_EQ(car->GetPosition().z, 50.0f);
    world.Step();
    EXPECT_FLOAT_EQ(car->GetPosition().x, 50.1f);
}

// An intangible car that keeps touching another stays intangible; it turns
// tangible only after its countdown has run with no refused contact in the
// last second.
TEST_F(VehicleBodies, IntangibilityCountsDownOnlyWhileUntouched) {
    CarOwner a("free"), b("free");
    RBVehicle* ghostly = Car(a, Vector3{});
    RBVehicle* other = Car(b, Vector3{1.5f, 0, 0});
    ghostly->DisableCollisions(4, 1.0f);
    world.Steps(5 * 60);
    EXPECT_EQ(ghostly->GetCollisionsOffKey(), 4u);
    EXPECT_FALSE(other->HasBodyContact()); // refused: neither moved
    EXPECT_EQ(other->GetPosition().x, 1.5f);
    other->SetPosition(Vector3{50, 0, 0});
    world.Steps(110); // one second of grace, then most of the countdown
    EXPECT_EQ(ghostly->GetCollisionsOffKey(), 4u);
    world.Steps(15);
    EXPECT_EQ(ghostly->GetCollisionsOffKey(), 0u);
    EXPECT_EQ(ghostly->GetCollisionsOffTime(), 0.0f);
    // Tangible again: the cars collide.
    other->SetPosition(Vector3{1.5f, 0, 0});
    world.Step();
    EXPECT_TRUE(other->HasBodyContact());
}

// A staging car bounces vertically but keeps its x, z and heading.
TEST_F(VehicleBodies, StagingHoldsTheCarInPlace) {
    CarOwner owner("cube");
    owner.staging = true;
    RBVehicle* car = Car(owner, Vector3{3, 5, 4}, "RBVehicle", Vector3{2, 0, 1});
    car->SetAngularVelocity(Vector3{0.5f, 2.0f, 0});
    // The step it started in turns it once; from then on the yaw is gone.
    world.Step();
    const auto heading = [&] {
        const Vector3 f = car->GetForwardVector();
        return std::atan2(f.x, f.z);
    };
    const float start = heading();
    world.Steps(10);
    EXPECT_EQ(car->GetPosition().x, 3.0f);
    EXPECT_EQ(car->GetPosition().z, 4.0f);
    EXPECT_LT(car->GetPosition().y, 4.9f);
    EXPECT_NEAR(heading(), start, 1e-4f);         // a yawing car turns 0.033 a step
    EXPECT_NE(car->GetAngularVelocity().x, 0.0f); // it still pitches
    // Let go, it moves.
    owner.staging = false;
    car->SetLinearVelocity(Vector3{2, 0, 0});
    world.Step();
    EXPECT_GT(car->GetPosition().x, 3.0f);
}

// A wrecked computer-driven car standing on most of its wheels stays awake
// for 2 s before the sleep rule applies; an intact one does not sleep while
// a wheel is down.
TEST_F(VehicleBodies, WreckedCarsRestTwoSecondsBeforeSleeping) {
    auto track = MakeTrack();
    CarOwner wreck("rigid"), intact("rigid");
    wreck.wrecked = true;
    wreck.wheelsOnGround = intact.wheelsOnGround = 3;
    RBVehicle* w = Car(wreck, Vector3{-10, 0.7f, 0});
    RBVehicle* i = Car(intact, Vector3{10, 0.7f, 0});
    int asleepAt = -1;
    for (int step = 0; step < 5 * 60; ++step) {
        world.Step();
        if (asleepAt < 0 && w->IsSleeping()) asleepAt = step;
        ASSERT_FALSE(i->IsSleeping());
    }
    EXPECT_GE(asleepAt, 119);
    EXPECT_LE(asleepAt, 130);
    EXPECT_EQ(i->GetWreckRestTime(), 0.0f);
    // Ground contacts count the wheels too.
    EXPECT_EQ(i->GetGroundContactCount(), i->RigidBody::GetGroundContactCount() + 3);
    EXPECT_EQ(i->RigidBody::GetGroundContactCount(), 4);
    EXPECT_TRUE(i->HasGroundContacts());
}

// After a ground contact: no more than 4 m/s upward unless the car already
// rose faster; a roll rate past 7 rad/s is not raised; every solved rate
// stays within pitch and yaw 6 and roll 12.
TEST_F(VehicleBodies, GroundContactsLimitUpwardSpeedAndSpin) {
    CarOwner owner("free");
    RBVehicle* car = Car(owner, Vector3{});
    struct Row {
        float riseBefore, riseSolved, riseAfter;
        Vector3 spinBefore, spinSolved, spinAfter;
    };
    const Row rows[] = {
        {0, 10, 4, {0, 0, 8}, {0, 0, 9}, {0, 0, 8}},
        {6, 10, 6, {0, 0, -8}, {0, 0, -11}, {0, 0, -8}},
        {0, 3, 3, {0, 0, 8}, {0, 0, 7}, {0, 0, 7}},
        {0, 0, 0, {0, 0, 0}, {9, -9, 20}, {6, -6, 12}},
    };
    for (const Row& r : rows) {
        car->SetLinearVelocity(Vector3{0, r.riseBefore, 0});
        car->SetAngularVelocity(r.spinBefore);
        Dynamics::SolverBody s{};
        s.linearVelocity = Vector3{1, r.riseSolved, 2};
        s.angularVelocity = r.spinSolved;
        car->OnTriangleContactSolved(nullptr, 1, Dynamics::Contact{}, s);
        EXPECT_FLOAT_EQ(s.linearVelocity.y, r.riseAfter);
        EXPECT_FLOAT_EQ(s.linearVelocity.x, 1.0f);
        EXPECT_FLOAT_EQ(s.angularVelocity.x, r.spinAfter.x);
        EXPECT_FLOAT_EQ(s.angularVelocity.y, r.spinAfter.y);
        EXPECT_FLOAT_EQ(s.angularVelocity.z, r.spinAfter.z);
    }
}

TEST_F(VehicleBodies, PresenceMasks) {
    CarOwner player("free"), racer("free"), cop("free");
    player.player = true;
    cop.driverClass = DRIVER_COP;
    RBVehicle* p = Car(player, Vector3{0, 0, 0});
    RBVehicle* r = Car(racer, Vector3{20, 0, 0});
    RBVehicle* c = Car(cop, Vector3{40, 0, 0}, "RBCop");
    EXPECT_EQ(p->GetPresenceMask(), 0x64u);
    EXPECT_EQ(r->GetPresenceMask(), 0x68u);
    EXPECT_EQ(c->GetPresenceMask(), 0x20068u);
    r->Hide();
    EXPECT_EQ(r->GetPresenceMask(), 0u);
}

// The contact tuning for the other car's class: the entry by where the
// contact lies (front or rear, side hit or head-on), then the contact mass,
// the online rule through the data-access item and the centre offset.
TEST_F(VehicleBodies, ContactTuning) {
    CarOwner own("free"), theirs("free");
    theirs.driverClass = DRIVER_RACER;
    RBVehicle* car = Car(own, Vector3{});
    RBVehicle* other = Car(theirs, Vector3{0, 0, 10});
    car->SetContactSpecs(DRIVER_RACER,
                         Attrib::Instance(Physics::kRigidBodySpecsClassKey, 0)); // replaced below
    const Attrib::Instance racers(kContactClass, Attrib::StringToKey("racers"));
    ASSERT_TRUE(racers.IsValid());
    car->SetContactSpecs(DRIVER_RACER, racers);
    const auto prepare = [&](const Vector3& point, const Vector3& normal) {
        Dynamics::SolverBody s;
        Dynamics::SolverBody::FromEntity(*car, s);
        car->PrepareBodyContact(*other, Dynamics::Contact{point, normal, nullptr}, s);
        return s;
    };
    struct Row {
        Vector3 point, normal;
        float restitution;
    };
    const Row rows[] = {
        {{1, 0, -1}, {1, 0, 0}, 0.1f},    // rear, side hit
        {{0, 0, -2}, {0, 0, 1}, 0.2f},    // rear, head-on
        {{1, 0, 1}, {-1, 0, 0.5f}, 0.3f}, // front, side hit
        {{0, 0, 2}, {0, 0, -1}, 0.4f},    // front, head-on
    };
    for (const Row& r : rows)
        EXPECT_FLOAT_EQ(prepare(r.point, r.normal).restitution, r.restitution);
    // The front side entry doubles mass and inertia and shifts the centre.
    Dynamics::SolverBody s = prepare(Vector3{1, 0, 1}, Vector3{-1, 0, 0});
    EXPECT_FLOAT_EQ(s.mass, 3000.0f);
    EXPECT_FLOAT_EQ(s.inertia.x, 2.0f * car->GetInertia().x);
    EXPECT_FLOAT_EQ(s.centerOfMass.y, 0.5f);
    EXPECT_FLOAT_EQ(s.centerOfMass.z, -0.25f);
    // A record shorter than its four entries counts as unbound.
    car->SetContactSpecs(DRIVER_RACER,
                         Attrib::Instance(Attrib::FindCollection(Attrib::StringToKey("shortcontactspecs"),
                                                                 Attrib::StringToKey("short"))));
    EXPECT_EQ(prepare(Vector3{0, 0, 2}, Vector3{0, 0, -1}).restitution, 0.0f);

    // The contact mass stands in for the car's, inertia scaled with it.
    car->SetContactMass(500.0f);
    s = prepare(Vector3{0, 0, 2}, Vector3{0, 0, -1});
    EXPECT_FLOAT_EQ(s.mass, 500.0f);
    EXPECT_FLOAT_EQ(s.inverseMass, 1.0f / 500.0f);
    EXPECT_FLOAT_EQ(s.inertia.y, car->GetInertia().y / 3.0f);
    car->SetContactMass(0.0f);

    // Item 3037 against a player's car: heavier in roll and pitch, a lower
    // centre. Nothing without data access or when the read fails.
    theirs.player = true;
    struct Access final : Physics::IDataAccess {
        bool GetInt(int32_t item, int32_t, int32_t& out) override {
            ++reads;
            out = item == 3037 ? value : 0;
            return answers;
        }
        int value = 1;
        bool answers = true;
        int reads = 0;
    } access;
    const Vector3 I = car->GetInertia();
    EXPECT_FLOAT_EQ(prepare(Vector3{0, 0, 2}, Vector3{0, 0, -1}).inertia.x, I.x);
    {
        Physics::DataAccessService::Scoped scoped(access);
        s = prepare(Vector3{0, 0, 2}, Vector3{0, 0, -1});
        EXPECT_FLOAT_EQ(s.inertia.x, 1.5f * I.x * 1.75f);
        EXPECT_FLOAT_EQ(s.inertia.y, I.y * 1.75f);
        EXPECT_FLOAT_EQ(s.centerOfMass.y, -0.6f * 0.7f);
        access.answers = false;
        EXPECT_FLOAT_EQ(prepare(Vector3{0, 0, 2}, Vector3{0, 0, -1}).inertia.x, I.x);
        EXPECT_GT(access.reads, 0);
    }
    theirs.player = false;

    car->SetContactCenterOffset(Vector3{0, -0.1f, 0.2f});
    s = prepare(Vector3{0, 0, 2}, Vector3{0, 0, -1});
    EXPECT_FLOAT_EQ(s.centerOfMass.y, -0.1f);
    EXPECT_FLOAT_EQ(s.centerOfMass.z, 0.2f);
    // The human-physics flag makes the car immovable in the contact.
    own.humanPhysics = true;
    EXPECT_EQ(prepare(Vector3{0, 0, 2}, Vector3{0, 0, -1}).immovable, 1);
}

// Which pairs a car tests: none with contacts off; not other cars with the
// race rule off; online, not racers far apart in the race.
TEST_F(VehicleBodies, WhichPairsACarTests) {
    CarOwner a("free"), b("free");
    Owner prop("free", 2);
    RBVehicle* car = Car(a, Vector3{});
    RBVehicle* other = Car(b, Vector3{0, 0, 10});
    BodySpec spec;
    RigidBody* box = LoadBody(prop, spec);
    EXPECT_TRUE(car->ShouldTestPair(*other));
    car->EnableVehicleContacts(false);
    EXPECT_FALSE(car->ShouldTestPair(*box));
    car->EnableVehicleContacts(true);
    car->SetRaceContactRule(false);
    EXPECT_FALSE(car->ShouldTestPair(*other));
    EXPECT_TRUE(car->ShouldTestPair(*box));
    car->SetRaceContactRule(true);

    struct Race final : Physics::IRaceStatus {
        bool GetRacerProgress(const ISimable& vehicle, float& progress) override {
            const auto it = progressOf.find(&vehicle);
            if (it == progressOf.end()) return false;
            progress = it->second;
            return true;
        }
        std::map<const ISimable*, float> progressOf;
    } race;
    race.progressOf[&a] = 10.0f;
    race.progressOf[&b] = 15.0f;
    Physics::RaceStatusService::Scoped scoped(race);
    EXPECT_TRUE(car->ShouldTestPair(*other)); // offline
    SetGameModeFlags(kGameMode_Online);
    EXPECT_FALSE(car->ShouldTestPair(*other));
    race.progressOf[&b] = 14.9f;
    EXPECT_TRUE(car->ShouldTestPair(*other));
    race.progressOf.erase(&b); // not racing
    race.progressOf[&a] = -100.0f;
    EXPECT_TRUE(car->ShouldTestPair(*other));
    SetGameModeFlags(kGameMode_Offline);

    // A car made with the race contact bit of its mask skips other cars.
    CarOwner c("free");
    BodySpec masked;
    masked.position = Vector3{0, 0, 30};
    masked.exclusionMask = 0x20;
    auto* quiet = dynamic_cast<RBVehicle*>(LoadBody(c, masked, "RBVehicle"));
    EXPECT_FALSE(quiet->ShouldTestPair(*car));
}

// Slow traffic tests world objects only on some steps; a car on all its
// wheels leaves the ground to its tyres.
TEST_F(VehicleBodies, WorldTestsOfTrafficAndCarsOnTheirWheels) {
    CarOwner traffic("free");
    traffic.driverClass = DRIVER_TRAFFIC;
    RBVehicle* car = Car(traffic, Vector3{}, "RBVehicle");
    std::map<float, int> wanted;
    for (float speed : {1.0f, 10.0f, 20.0f}) {
        car->SetLinearVelocity(Vector3{speed, 0, 0});
        for (int i = 0; i < 8; ++i) {
            car->OnTaskSimulate(kStep);
            wanted[speed] += car->WantsObjectCollisions() ? 1 : 0;
        }
    }
    EXPECT_EQ(wanted[1.0f], 2);
    EXPECT_EQ(wanted[10.0f], 4);
    EXPECT_EQ(wanted[20.0f], 8);

    traffic.wheelsOnGround = 4;
    EXPECT_FALSE(car->WantsWorldCollisions());
    traffic.wheelsOnGround = 3;
    EXPECT_TRUE(car->WantsWorldCollisions());
    traffic.wheelsOnGround = 4;
    traffic.player = true;
    EXPECT_TRUE(car->WantsWorldCollisions());
}

// A ghost is present to nothing and collides with no body, but drives on
// the ground.
TEST_F(VehicleBodies, GhostsTouchNothingButTheGround) {
    auto track = MakeTrack();
    CarOwner ghost("cube"), car("cube");
    RBVehicle* g = Car(ghost, Vector3{0, 0.69f, 0}, "RBGhost");
    RBVehicle* c = Car(car, Vector3{1.0f, 0.69f, 0});
    ASSERT_NE(g, nullptr);
    g->DisableCollisions(3, 5.0f);
    EXPECT_EQ(g->GetCollisionsOffKey(), 0u);
    g->Show();
    EXPECT_FALSE(g->IsPresent());
    EXPECT_EQ(g->GetPresenceMask(), 0u);
    world.Steps(30);
    EXPECT_FALSE(g->HasBodyContact());
    EXPECT_FALSE(c->HasBodyContact());
    EXPECT_NEAR(g->GetPosition().y, 0.7f, 0.02f);
    EXPECT_NEAR(c->GetPosition().x, 1.0f, 1e-3f);
}

} // namespace
