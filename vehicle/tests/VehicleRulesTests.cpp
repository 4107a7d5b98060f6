/*
 * Checks the decisions made about a vehicle from its driver class, vehicle class and state:
 * behaviours, lists, update rate, collision group, and when it counts as off the world. Most of
 * these are tables of cases run through free functions. The small stateful helpers are stepped in
 * sequence instead, so within such a test each call depends on the ones before it. The last test
 * joins real lists through ListedVehicle; those lists are shared by the whole process, so it
 * measures against the count it finds.
 */
#include "vehicle/VehicleRules.h"

#include "attrib/Instance.h"
#include "vehicle/behavior/Behavior.h"
#include "vehicle/behavior/tests/support/StubVehicle.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace VehicleRules;

// Turns a list number into its bit in the mask that ListsFor returns. The shift is on 32 bits, so
// a list number must stay below 32.
constexpr uint32_t L(eVehicleList list) {
    return 1u << list;
}

// One row per driver class, with 42 standing for a number outside the known ones: it gets the same
// answers as class 9. An inactive vehicle trades its active-racers bit, if it has one, for the
// inactive bit, while a held one counts as active.
TEST(VehicleRules, DriverClassesChooseDriverListsRateAndGroup) {
    struct Case {
        int driverClass;
        const char* ai;
        uint32_t activeLists;
        uint32_t inactiveLists;
        float rate;
        uint32_t group;
    } const kCases[] = {
        {0, "AIVehicleHuman", L(VEHICLE_PLAYERS) | L(VEHICLE_RACERS) | L(VEHICLE_ACTIVE_RACERS),
         L(VEHICLE_PLAYERS) | L(VEHICLE_RACERS) | L(VEHICLE_INACTIVE), 1.0f, 0},
        {1, "AIVehicleTraffic", L(VEHICLE_AI) | L(VEHICLE_TRAFFIC),
         L(VEHICLE_AI) | L(VEHICLE_TRAFFIC) | L(VEHICLE_INACTIVE), 0.25f, 64},
        {2, "AIVehicleCopCar", L(VEHICLE_AI) | L(VEHICLE_COPS),
         L(VEHICLE_AI) | L(VEHICLE_COPS) | L(VEHICLE_INACTIVE), 0.5f, 128},
        {3, "AIVehicleRacecar",
         L(VEHICLE_AI) | L(VEHICLE_AIRACERS) | L(VEHICLE_RACERS) | L(VEHICLE_ACTIVE_RACERS),
         L(VEHICLE_AI) | L(VEHICLE_AIRACERS) | L(VEHICLE_RACERS) | L(VEHICLE_INACTIVE), 0.5f, 0},
        {4, "AIVehicleEmpty", 0, L(VEHICLE_INACTIVE), 0.5f, 64},
        {5, "AIVehicleEmpty", 0, L(VEHICLE_INACTIVE), 0.5f, 64},
        {6, "AIVehicleHuman",
         L(VEHICLE_PLAYERS) | L(VEHICLE_RACERS) | L(VEHICLE_REMOTE) | L(VEHICLE_ACTIVE_RACERS),
         L(VEHICLE_PLAYERS) | L(VEHICLE_RACERS) | L(VEHICLE_REMOTE) | L(VEHICLE_INACTIVE), 0.5f, 0},
        {7, "AIVehicleGhost", L(VEHICLE_RACERS) | L(VEHICLE_REMOTE) | L(VEHICLE_ACTIVE_RACERS),
         L(VEHICLE_RACERS) | L(VEHICLE_REMOTE) | L(VEHICLE_INACTIVE), 0.5f, 0},
        {8, "AIVehicleGhost", L(VEHICLE_GHOSTS), L(VEHICLE_GHOSTS) | L(VEHICLE_INACTIVE), 0.5f, 64},
        {9, "AIVehicleEmpty", 0, L(VEHICLE_INACTIVE), 0.5f, 64},
        {42, "AIVehicleEmpty", 0, L(VEHICLE_INACTIVE), 0.5f, 64},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(AIBehaviorFor(c.driverClass, kClassCar), UCrc32(c.ai)) << c.driverClass;
        EXPECT_EQ(ListsFor(c.driverClass, IVehicle::STATE_ACTIVE, kClassCar), c.activeLists) << c.driverClass;
        EXPECT_EQ(ListsFor(c.driverClass, IVehicle::STATE_HELD, kClassCar), c.activeLists) << c.driverClass;
        EXPECT_EQ(ListsFor(c.driverClass, IVehicle::STATE_INACTIVE, kClassCar), c.inactiveLists)
            << c.driverClass;
        EXPECT_EQ(PostStepRate(c.driverClass), c.rate) << c.driverClass;
        EXPECT_EQ(CollisionGroup(c.driverClass, false), c.group) << c.driverClass;
        // The flag adds 0x20 to the group and leaves the rest alone: traffic goes from 64 to 96.
        EXPECT_EQ(CollisionGroup(c.driverClass, true), c.group + 0x20) << c.driverClass;
    }
    // The vehicle class can override or extend what the driver class says. A chopper gets the
    // helicopter driver where a cop in a car gets AIVehicleCopCar, and a trailer joins one more
    // list besides those of traffic.
    EXPECT_EQ(AIBehaviorFor(2, kClassChopper), UCrc32("AIVehicleHelicopter"));
    EXPECT_EQ(ListsFor(1, IVehicle::STATE_ACTIVE, kClassTrailer),
              L(VEHICLE_AI) | L(VEHICLE_TRAFFIC) | L(VEHICLE_TRAILERS));
}

// The rules are tried in order and the first that applies decides, so several cases set up two
// rules at once to show which one wins. When none applies, the vehicle's own attribute is the
// answer.
TEST(VehicleRules, BehaviourSignaturesFollowTheRulesInOrder) {
    const UCrc32 kOwn("OwnAttribute");
    const UCrc32 kOverride("Override");
    // Each case starts from the own attribute, so an expected kOwn means that no earlier rule
    // claimed the mechanic.
    auto inputs = [&](int driverClass, UCrc32 vehicleClass) {
        SignatureInputs in;
        in.driverClass = driverClass;
        in.vehicleClass = vehicleClass;
        in.attribute = kOwn;
        return in;
    };
    struct Case {
        const char* name;
        UCrc32 mechanic;
        SignatureInputs in;
        UCrc32 expected;
    };
    // Both the missing presentation and an override are set. Drawing gets the empty signature in
    // spite of the override, while the engine, which is no presentation, still gets the override.
    SignatureInputs noPresentation = inputs(3, kClassCar);
    noPresentation.noPresentation = true;
    noPresentation.hasOverride = true;
    noPresentation.override = kOverride;
    SignatureInputs audioOff = inputs(0, kClassCar);
    audioOff.audioOn = false;
    SignatureInputs overridden = inputs(3, kClassCar);
    overridden.hasOverride = true;
    overridden.override = kOverride;
    // Driver class 1 keeps its own chassis in a car, as a later row shows, so the ChassisHuman
    // expected here can only come from the humanPhysics flag.
    SignatureInputs human = inputs(1, kClassCar);
    human.humanPhysics = true;
    SignatureInputs humanChopper = inputs(2, kClassChopper);
    humanChopper.humanPhysics = true;
    SignatureInputs playerTraffic = inputs(1, kClassCar);
    playerTraffic.isPlayer = true;
    const Case kCases[] = {
        {"no presentation beats overrides", BEHAVIOR_MECHANIC_DRAW, noPresentation, UCrc32()},
        {"no presentation keeps physics", BEHAVIOR_MECHANIC_ENGINE, noPresentation, kOverride},
        {"sound switched off", BEHAVIOR_MECHANIC_AUDIO, audioOff, UCrc32()},
        {"ghosts are silent", BEHAVIOR_MECHANIC_AUDIO, inputs(8, kClassCar), UCrc32()},
        {"an override", BEHAVIOR_MECHANIC_SUSPENSION, overridden, kOverride},
        {"human physics chassis", BEHAVIOR_MECHANIC_SUSPENSION, human, UCrc32("ChassisHuman")},
        {"human physics engine", BEHAVIOR_MECHANIC_ENGINE, human, UCrc32("Engine")},
        {"human physics reset", BEHAVIOR_MECHANIC_RESET, human, UCrc32()},
        {"human physics chopper keeps its own", BEHAVIOR_MECHANIC_SUSPENSION, humanChopper, kOwn},
        {"human physics chopper reset", BEHAVIOR_MECHANIC_RESET, humanChopper, UCrc32()},
        {"ghost body", BEHAVIOR_MECHANIC_RIGIDBODY, inputs(8, kClassCar), UCrc32("RBGhost")},
        {"racer car chassis", BEHAVIOR_MECHANIC_SUSPENSION, inputs(3, kClassCar), UCrc32("ChassisHuman")},
        {"traffic car chassis", BEHAVIOR_MECHANIC_SUSPENSION, inputs(1, kClassCar), kOwn},
        {"racer truck chassis", BEHAVIOR_MECHANIC_SUSPENSION, inputs(3, UCrc32("TRAILER")), kOwn},
        {"car damage physics", BEHAVIOR_MECHANIC_DAMAGEPHYSICS, inputs(1, kClassCar),
         UCrc32("DamagePhysics")},
        {"cop chopper driver", BEHAVIOR_MECHANIC_AI, inputs(2, kClassChopper), UCrc32("AIVehicleHelicopter")},
        {"player effects", BEHAVIOR_MECHANIC_EFFECTS, inputs(0, kClassCar), UCrc32("EffectsPlayer")},
        {"a player's traffic car", BEHAVIOR_MECHANIC_EFFECTS, playerTraffic, UCrc32("EffectsPlayer")},
        {"the attribute", BEHAVIOR_MECHANIC_EFFECTS, inputs(1, kClassCar), kOwn},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(BehaviorSignature(c.mechanic, c.in), c.expected) << c.name;
}

// With a running suspension the marker decides: both the body and at least two wheels must be on
// it, or the body alone when there is no chassis. Without one the marker is ignored and the
// vehicle is off only if no ground was found.
TEST(VehicleRules, OffWorldByTheNoSurfaceMarkerOrByMissingGround) {
    struct Case {
        bool suspension, groundOnNone;
        int wheelsOnNone; // -1: no chassis
        bool groundFound, off;
    } const kCases[] = {
        {true, false, 4, false, false}, // ground of its own: the height query is not asked
        {true, true, -1, true, true},   // on the marker without a chassis
        {true, true, 1, true, false},   // one wheel on it is not enough
        {true, true, 2, true, true},
        {false, true, 4, true, false}, // without a running suspension only the height counts
        {false, false, 0, false, true},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(VehicleRules::IsOffWorld(c.suspension, c.groundOnNone, c.wheelsOnNone, c.groundFound),
                  c.off)
            << c.suspension << c.groundOnNone << c.wheelsOnNone << c.groundFound;
}

// The value grows from 0.5 at the bottom of the window: 4500 is 500 of 2000 above 4000, a quarter,
// giving 0.5 + 0.5 * 0.25 = 0.625. At 5000 it is half way in and gives 0.75.
TEST(VehicleRules, LaunchHoldTakesItsValueInTheWindowAndEndsAboveSixtyMph) {
    LaunchHold hold;
    // Held at the line: engine speed 0.25 of the way into the window.
    hold.Step(1.0f / 60, true, true, false, 0.0f, 4000.0f, 2000.0f, 4500.0f);
    EXPECT_FLOAT_EQ(hold.value, 0.625f);
    EXPECT_EQ(hold.Get(true), 0.0f) << "force-stopped";
    hold.Step(1.0f / 60, true, true, false, 0.0f, 4000.0f, 2000.0f, 3900.0f);
    EXPECT_EQ(hold.value, 0.0f) << "below the window";
    hold.Step(1.0f / 60, true, true, false, 0.0f, 4000.0f, 2000.0f, 5000.0f);

    // Starting with another driver class clears the value, so the hold must be stepped again
    // before the player's start can turn it into a running timer.
    hold.Start(DRIVER_RACER);
    EXPECT_EQ(hold.timer, 0.0f);
    EXPECT_EQ(hold.value, 0.0f) << "only the player keeps a hold";
    hold.Step(1.0f / 60, true, true, false, 0.0f, 4000.0f, 2000.0f, 5000.0f);
    hold.Start(DRIVER_HUMAN);
    EXPECT_EQ(hold.timer, 4.5f);
    EXPECT_FLOAT_EQ(hold.Get(false), 0.75f);

    // Released: the timer runs while not shifting; exactly 60 mph keeps it.
    hold.Step(0.5f, false, true, true, 26.8218f, 0, 0, 0);
    EXPECT_EQ(hold.timer, 4.5f);
    hold.Step(0.5f, false, true, false, 26.8218f, 0, 0, 0);
    EXPECT_EQ(hold.timer, 4.0f);
    // The step lasts 0 seconds, so the timer cannot have run down by itself: the speed, just above
    // 60 mph, ends the hold.
    hold.Step(0.0f, false, true, false, 26.83f, 0, 0, 0);
    EXPECT_EQ(hold.timer, 0.0f);
    EXPECT_EQ(hold.Get(false), 0.0f);

    LaunchHold runOut{0.1f, 0.8f};
    // The step is longer than the time left, and the hold must end rather than go on with a
    // negative timer.
    runOut.Step(0.2f, false, true, false, 5.0f, 0, 0, 0);
    EXPECT_EQ(runOut.value, 0.0f);
    LaunchHold noGearbox{1.0f, 0.8f};
    // Nothing runs when the third argument is false: the timer keeps its 1.0 even at 50 m/s, a
    // speed that would otherwise end the hold.
    noGearbox.Step(0.5f, false, false, false, 50.0f, 0, 0, 0);
    EXPECT_EQ(noGearbox.timer, 1.0f);
}

// The flags move in groups: 0x38 goes with braking and 0xC0 with the last argument. The player
// gets the braking bits in the first step; for the other vehicle they wait until brakeTimer has
// passed 0.05 s.
TEST(VehicleRules, PostStepFlagsMarkBrakingAtOnceForThePlayerAndAfterAMomentForOthers) {
    PostStepFlags player, other;
    uint32_t p = 0, o = 0;
    player.Step(1.0f / 60, p, false, true, true, true);
    other.Step(1.0f / 30, o, false, true, false, false);
    EXPECT_EQ(p, 0xFFu);
    EXPECT_EQ(o, 0x07u);
    // One step of 1/30 s is about 0.033 s and too short; the second brings the timer to about
    // 0.067 s and adds 0x38 to 0x07.
    other.Step(1.0f / 30, o, false, true, false, false);
    EXPECT_EQ(o, 0x3Fu) << "braking past 0.05 s";
    // Letting go of the brake takes 0x38 away at once and resets the timer, so the next braking
    // has to wait again. With 0xC0 added, 0x3F becomes 0xC7.
    other.Step(1.0f / 30, o, true, false, false, true);
    EXPECT_EQ(o, 0xC7u);
    EXPECT_EQ(other.brakeTimer, 0.0f);
    uint32_t quiet = 0;
    PostStepFlags inCinematic;
    inCinematic.Step(1.0f / 60, quiet, true, false, true, false);
    EXPECT_EQ(quiet, 0u);
}

} // namespace

namespace {

using namespace VehicleRules;

// Speed takes its sign from the facing: 12 m/s against forward reads -12. Equal parts sideways and
// forward are 45 degrees, an eighth of a turn, hence 0.125.
TEST(VehicleRules, SpeedsAreSignedByTheFacingAndSlipIsInTurns) {
    const Vector3 right{1, 0, 0}, up{0, 1, 0}, forward{0, 0, 1};
    Speeds s = ComputeSpeeds(Vector3{0, 0, -12}, right, up, forward);
    EXPECT_FLOAT_EQ(s.speed, -12.0f);
    EXPECT_FLOAT_EQ(s.absSpeed, 12.0f);
    // Measured from the forward axis this motion would be half a turn away, so slip has to be
    // taken from the line of the car and not from its direction.
    EXPECT_FLOAT_EQ(s.slip, 0.0f) << "reversing straight is no slip";
    s = ComputeSpeeds(Vector3{5, 0, 5}, right, up, forward);
    EXPECT_FLOAT_EQ(s.slip, 0.125f);
    EXPECT_FLOAT_EQ(s.localVelocity.x, 5.0f);
    // At rest there is no direction of travel, and slip must come out as 0 and not as NaN.
    s = ComputeSpeeds(Vector3{0, 0, 0}, right, up, forward);
    EXPECT_EQ(s.speed, 0.0f);
    EXPECT_EQ(s.slip, 0.0f);
}

// Only one of the two times runs at a moment: going off screen clears the time on screen, and not
// being drawn clears both. The settings watch reports a change once, then compares with what it
// last saw.
TEST(VehicleRules, ScreenTimeAndSettingsWatch) {
    ScreenTime t;
    t.Step(0.5f, true, true);
    t.Step(0.5f, true, true);
    EXPECT_EQ(t.onScreen, 1.0f);
    t.Step(0.25f, true, false);
    EXPECT_EQ(t.onScreen, 0.0f);
    EXPECT_EQ(t.offScreen, 0.25f);
    t.Step(0.25f, false, true);
    EXPECT_EQ(t.offScreen + t.onScreen, 0.0f) << "not drawn";

    DriverSettingsWatch w;
    // All zeros still count as a change on the first call, so a driver with default settings gets
    // them applied once.
    EXPECT_TRUE(w.Changed(0, 0, 0, 0)) << "the first look";
    EXPECT_FALSE(w.Changed(0, 0, 0, 0));
    EXPECT_TRUE(w.Changed(0, 0, 1, 0));
    EXPECT_FALSE(w.Changed(0, 0, 1, 0));
    EXPECT_TRUE(w.Changed(2, 0, 1, 0));
}

} // namespace

namespace {

using namespace VehicleRules;

// A vehicle that joins the lists as a physics vehicle does.
class ListedVehicle : public StubVehicle {
public:
    // The member initialiser of joined runs before this body, so the result of JoinAllVehicles is
    // what remains. A refusal does not stop the construction; the test reads it from joined.
    explicit ListedVehicle(UCOM::Object* owner) : StubVehicle(owner) { joined = JoinAllVehicles(); }
    ISimable* GetSimable() override { return nullptr; }
    const ISimable* GetSimable() const override { return nullptr; }
    const Vector3& GetPosition() const override { return mPosition; }
    const Attrib::Instance& GetVehicleAttributes() const override { return mAttributes; }
    // Replaces the earlier memberships with those of the new class and state. The mask has no bit
    // for VEHICLE_ALL, yet a vehicle stays in that list.
    void Assign(int driverClass, int state) { JoinLists(ListsFor(driverClass, state, kClassCar)); }

    bool joined = false;

private:
    Vector3 mPosition{};
    Attrib::Instance mAttributes;
};

TEST(VehicleLists, MembershipFollowsTheDriverAndActivityAndAFullListRefusesANewVehicle) {
    UCOM::Object a;
    {
        // The inner scope destroys the vehicle before the ghost list is counted, while its owner,
        // declared outside, is still alive.
        ListedVehicle racer(&a);
        ASSERT_TRUE(racer.joined);
        racer.Assign(DRIVER_RACER, IVehicle::STATE_ACTIVE);
        for (eVehicleList l :
             {VEHICLE_ALL, VEHICLE_AI, VEHICLE_AIRACERS, VEHICLE_RACERS, VEHICLE_ACTIVE_RACERS})
            EXPECT_TRUE(racer.IsInList(l)) << l;
        EXPECT_FALSE(racer.IsInList(VEHICLE_INACTIVE));
        racer.Assign(DRIVER_RACER, IVehicle::STATE_INACTIVE);
        EXPECT_TRUE(racer.IsInList(VEHICLE_INACTIVE));
        EXPECT_FALSE(racer.IsInList(VEHICLE_ACTIVE_RACERS));
        racer.Assign(DRIVER_GHOST, IVehicle::STATE_ACTIVE);
        for (int l = VEHICLE_PLAYERS; l < VEHICLE_GHOSTS; ++l)
            EXPECT_FALSE(racer.IsInList(static_cast<eVehicleList>(l))) << l;
        EXPECT_TRUE(racer.IsInList(VEHICLE_GHOSTS));
    }
    EXPECT_EQ(IVehicle::Count(VEHICLE_GHOSTS), 0u) << "a destroyed vehicle leaves every list";

    // Owners are declared before the vehicles, so if the test is left early the vehicles are
    // destroyed first and never outlive their owners.
    std::vector<std::unique_ptr<UCOM::Object>> owners;
    std::vector<std::unique_ptr<ListedVehicle>> vehicles;
    const unsigned before = IVehicle::Count(VEHICLE_ALL);
    // Fills up to thirteen in total, whatever was there before: with an empty list thirteen are
    // made, and with two present only eleven.
    for (unsigned i = before; i < 13; ++i) {
        owners.push_back(std::make_unique<UCOM::Object>());
        vehicles.push_back(std::make_unique<ListedVehicle>(owners.back().get()));
    }
    EXPECT_TRUE(vehicles.front()->joined);
    EXPECT_FALSE(vehicles.back()->joined) << "the thirteenth vehicle";
    vehicles.clear();
    // The refused vehicle is destroyed along with the others and must not take a place away that
    // it never had.
    EXPECT_EQ(IVehicle::Count(VEHICLE_ALL), before);
}

} // namespace
