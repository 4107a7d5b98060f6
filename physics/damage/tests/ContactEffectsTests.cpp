// The contact effects: the effect tables with their surface walk, the hit
// and slide rules and the slide's tail, the under-car placement and the
// knocked-loose prop, played through the world's effect connections.
#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "physics/damage/ContactEffects.h"
#include "physics/damage/tests/support/PropCar.h"
#include "world/WorldConn.h"
#include "world/tests/support/EffectRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace ContactEffects;
using Sim::Collision::Info;

// The vault stores types, classes, fields and collections under hashed names. The first three keys
// are field types handed to Define, the next three are classes, and the rest are collections
// within those classes.
constexpr uint32_t kRef = Attrib::StringToKey("Attrib::RefSpec");
constexpr uint32_t kFloat = Attrib::StringToKey("QZ::Reflection::Float");
constexpr uint32_t kTableType = Attrib::StringToKey("EffectTableElement");
constexpr uint32_t kOwnerClass = Attrib::StringToKey("fxowner");
constexpr uint32_t kSurfaceClass = Attrib::StringToKey("fxsurface");
constexpr uint32_t kEffectClass = Attrib::StringToKey("fxeffect");
constexpr uint32_t kOwner = Attrib::StringToKey("car");
constexpr uint32_t kRoad = Attrib::StringToKey("road");
constexpr uint32_t kAsphalt = Attrib::StringToKey("asphalt"); // a road
constexpr uint32_t kKerb = Attrib::StringToKey("kerb");       // a road with its own element
constexpr uint32_t kGrass = Attrib::StringToKey("grass");     // unlisted

// Effects by the emitter group each names (the recorder sees the groups).
constexpr uint32_t kDefaultFx = 1, kRoadFx = 2, kKerbFx = 3, kUnderFx = 4, kLooseFx = 5;

// Keeps an effect's collection key apart from the small group number it names: group 3 (kKerbFx)
// lives in collection 0x5003. Table lookups are checked by this key, recorded bursts by the bare
// group.
uint32_t EffectKey(uint32_t group) {
    return 0x5000 + group;
}

// The constructor builds a small attribute vault, starts the effect connections and puts a
// recorder in place of the installed services. A test then loads an effects behaviour on a prop
// car, delivers a collision report and reads what the recorder received. One owner collection
// holds the effect tables for the whole suite, so changing an element's range changes the expected
// intensities in several tests.
class EffectsTest : public ::testing::Test {
protected:
    EffectsTest() {
        DamageTest::LoadFreeSpecs(world);
        Attrib::Test::VaultWriter w("fxvault");
        w.AddClass(kEffectClass, 0);
        // The trailing true goes with the fields that are later filled through SetArray; the
        // single-valued ones leave it out.
        w.Define(kEffectClass, WorldConn::kEffectIntensityCurve, kFloat, 4, true);
        w.Define(kEffectClass, WorldConn::kEffectParticleRange, kFloat, 4);
        w.Define(kEffectClass, WorldConn::kEffectEmitterGroup, kRef, 12);
        // The tests expect intensities equal to the plain ramp value, such as 0.7 for 7 in a range
        // of 0 to 10, so this curve has to hand its input through unchanged.
        const float identity[4] = {0.0f, 1.0f, 0.0f, 0.0f};
        for (uint32_t g : {kDefaultFx, kRoadFx, kKerbFx, kUnderFx, kLooseFx}) {
            w.AddCollection(kEffectClass, EffectKey(g));
            w.Set(kEffectClass, EffectKey(g), WorldConn::kEffectParticleRange, 1e6f);
            w.Set(kEffectClass, EffectKey(g), WorldConn::kEffectEmitterGroup,
                  Attrib::RefSpec(WorldConn::kEffectEmitterGroup, g));
            w.SetArray(kEffectClass, EffectKey(g), WorldConn::kEffectIntensityCurve, 4, 4, identity);
        }
        w.AddClass(kSurfaceClass, 0);
        w.AddCollection(kSurfaceClass, kRoad);
        // The third argument names the parent. Asphalt has no table element of its own and reaches
        // the road's through this link, while grass has no parent and ends at the default element.
        w.AddCollection(kSurfaceClass, kAsphalt, kRoad);
        w.AddCollection(kSurfaceClass, kKerb, kRoad);
        w.AddCollection(kSurfaceClass, kGrass);
        w.AddClass(kOwnerClass, 0);
        w.AddCollection(kOwnerClass, kOwner);
        // Builds one table row: the surface it answers for, the effect it names, and the range
        // over which the intensity climbs from 0 to 1. The 32 passed to Define and SetArray below
        // is the size of this element and must follow it if it changes.
        auto element = [](uint32_t surface, uint32_t fx, float lo, float hi) {
            return TableElement{0, surface, 0, Attrib::RefSpec(kEffectClass, EffectKey(fx)), lo, hi};
        };
        // The kerb's row stands last, behind its parent's row and the default one, so a search
        // that stopped at the first acceptable row in table order would give the wrong effect for
        // a kerb.
        const TableElement hits[3] = {element(kRoad, kRoadFx, 0, 10),
                                      element(kDefaultSurface, kDefaultFx, 2, 12),
                                      element(kKerb, kKerbFx, 0, 5)};
        // The default row runs from 5 to 5 on purpose. It is an empty range, which the slide test
        // uses to stop a running effect on grass.
        const TableElement slides[2] = {element(kRoad, kRoadFx, 2, 6),
                                        element(kDefaultSurface, kDefaultFx, 5, 5)};
        const TableElement under[1] = {element(kDefaultSurface, kUnderFx, 0, 8)};
        const TableElement loose[1] = {element(kDefaultSurface, kLooseFx, 4, 8)};
        // kBodyHit is left out of this list, and the lookup test relies on that to ask for a kind
        // without a table.
        for (uint32_t kind :
             {kObjectHit, kObjectSlide, kGroundHit, kUnderCarHit, kUnderCarSlide, kKnockedLooseHit})
            w.Define(kOwnerClass, kind, kTableType, 32, true);
        w.SetArray(kOwnerClass, kOwner, kObjectHit, 32, 3, hits);
        w.SetArray(kOwnerClass, kOwner, kGroundHit, 32, 3, hits);
        w.SetArray(kOwnerClass, kOwner, kObjectSlide, 32, 2, slides);
        w.SetArray(kOwnerClass, kOwner, kUnderCarHit, 32, 1, under);
        w.SetArray(kOwnerClass, kOwner, kUnderCarSlide, 32, 1, under);
        w.SetArray(kOwnerClass, kOwner, kKnockedLooseHit, 32, 1, loose);
        vault = std::make_unique<Attrib::Test::LoadedVault>("fxvault", w.Build());
        WorldConn::Init();
        // The recorder is a member and dies with the fixture, so the services that were installed
        // before are kept to be put back.
        previous = WorldConn::InstallWorldEffectServices(&services);
    }
    // Runs before the members are destroyed, so the recorder, the vault and the world still exist
    // while the connections shut down.
    ~EffectsTest() override {
        WorldConn::InstallWorldEffectServices(previous);
        WorldConn::Shutdown();
    }
    // The attributes go on the car before the behaviour is loaded, so that the effect tables are
    // there when it is constructed. A failed load or a behaviour of another type gives null
    // without ending the test, so a caller that uses the pointer has to check it.
    template <class T> T* Load(DamageTest::PropCar& car, const char* name) {
        car.SetAttributes(Attrib::Instance(Attrib::FindCollection(kOwnerClass, kOwner)));
        Behavior* b = car.LoadBehavior(BEHAVIOR_MECHANIC_EFFECTS, UCrc32(name), Sim::Param());
        EXPECT_NE(b, nullptr) << name;
        return dynamic_cast<T*>(b);
    }
    // A report names its surface by the address of the surface's collection, held in a 32-bit
    // word. This depends on addresses fitting in 32 bits.
    static uint32_t Word(uint32_t surface) {
        return uint32_t(uintptr_t(Attrib::FindCollection(kSurfaceClass, surface)));
    }
    // The normal points along +y and the velocity lies on the same axis, so v is exactly the speed
    // along the normal, with its sign. The slide runs along x, at right angles to it, so the two
    // can be set independently. Fields not set here stay zero.
    static Info Report(int kind, uint32_t owner, uint32_t surface, float v, float speedChange, float slide) {
        Info info{};
        info.flags = uint32_t(kind);
        info.firstOwner = owner;
        info.secondSurface = Word(surface);
        info.normal[1] = 1.0f;
        info.normalRelativeVelocity[1] = v;
        info.firstSpeedChange = speedChange;
        info.tangentialRelativeVelocity[0] = slide;
        info.point[0] = 3.0f;
        return info;
    }
    // The group of the continuous effect and its intensity after a world
    // frame (0 when no effect runs).
    float SlideIntensity() {
        WorldConn::ServiceAll(1.0f / 60.0f);
        // The first enabled group answers, so this suits tests that have one continuous effect
        // running.
        for (const auto& g : services.groups)
            if (g->enabled) return g->intensity;
        return 0.0f;
    }

    PhysicsTest::World world;
    std::unique_ptr<Attrib::Test::LoadedVault> vault;
    WorldTest::Recorder services;
    WorldConn::WorldEffectServices* previous = nullptr;
};

TEST_F(EffectsTest, TheTableTakesTheSurfacesOwnElementThenItsParentsThenTheDefault) {
    const Attrib::Collection* owner = Attrib::FindCollection(kOwnerClass, kOwner);
    const struct {
        uint32_t surface;
        uint32_t effect;
        float minimum, maximum;
    } rows[] = {{kKerb, kKerbFx, 0, 5}, {kAsphalt, kRoadFx, 0, 10}, {kGrass, kDefaultFx, 2, 12}};
    // One cache serves the three surfaces in turn, so an entry kept from the previous surface
    // would show up as a wrong effect or range.
    Lookup cache;
    ASSERT_NE(owner, nullptr);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.effect);
        const Attrib::Collection* fx =
            FindEffect(cache, owner, kObjectHit, Attrib::FindCollection(kSurfaceClass, r.surface));
        ASSERT_NE(fx, nullptr);
        EXPECT_EQ(fx->GetKey(), EffectKey(r.effect));
        EXPECT_EQ(cache.minimum, r.minimum);
        EXPECT_EQ(cache.maximum, r.maximum);
    }
    // No table for the kind: no effect.
    EXPECT_EQ(FindEffect(cache, owner, kBodyHit, nullptr), nullptr);
    for (const char* name :
         {"Effects", "EffectsVehicle", "EffectsCar", "EffectsPlayer", "EffectsSmackable", "EffectsFragment"})
        EXPECT_NE(BehaviorFactory::Find(UCrc32(name)), nullptr) << name << " is registered";
    // An empty range gives 0, although 5 lies above it; dividing by the width of the range would
    // be a division by zero. The next line is the plain case: (5 - 2) / (6 - 2) = 0.75.
    EXPECT_EQ(Ramp(5.0f, 2.0f, 2.0f), 0.0f);
    EXPECT_FLOAT_EQ(Ramp(5.0f, 2.0f, 6.0f), 0.75f);
}

TEST_F(EffectsTest, HitsSendABurstScaledByTheSpeedChange) {
    DamageTest::PropCar car;
    Effects* fx = Load<Effects>(car, "EffectsCar");
    ASSERT_NE(fx, nullptr);
    const uint32_t self = ISimable::HandleValue(car.GetInstanceHandle());
    // Asphalt uses the road's range of 0 to 10, so 7 gives 0.7. Grass uses 2 to 12, so (7 - 2) /
    // 10 = 0.5. The kerb's 70 is far above 5 and is held at 1. A change of 2 on grass ramps to 0
    // and sends nothing, and the 1 m/s row is refused for its velocity although its speed change
    // would pass.
    const struct {
        const char* name;
        uint32_t surface;
        float v, speedChange;
        uint32_t group; // 0 none
        float intensity;
    } rows[] = {
        {"a road's parent element", kAsphalt, 3.0f, 7.0f, kRoadFx, 0.7f},
        {"the default element", kGrass, 3.0f, 7.0f, kDefaultFx, 0.5f},
        {"full above the maximum", kKerb, 3.0f, 70.0f, kKerbFx, 1.0f},
        {"1 m/s is no hit", kAsphalt, 1.0f, 7.0f, 0, 0.0f},
        {"a change at the minimum", kGrass, 3.0f, 2.0f, 0, 0.0f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        services.oneShots.clear();
        Sim::Collision::Deliver(Report(Info::kWorldObject, self, r.surface, r.v, r.speedChange, 0.0f));
        if (r.group == 0) {
            EXPECT_TRUE(services.oneShots.empty());
            continue;
        }
        ASSERT_EQ(services.oneShots.size(), 1u);
        EXPECT_EQ(services.oneShots[0].key, r.group);
        EXPECT_NEAR(services.oneShots[0].intensity, r.intensity, 1e-5f);
        EXPECT_FLOAT_EQ(services.oneShots[0].matrix.m[3][0], 0.0f); // simulation x 3 is render y -3
        EXPECT_FLOAT_EQ(services.oneShots[0].matrix.m[3][1], -3.0f);
    }
    // Paused, nothing plays; a report with a non-finite velocity neither.
    car.PauseBehavior(BEHAVIOR_MECHANIC_EFFECTS, true);
    Sim::Collision::Deliver(Report(Info::kWorldObject, self, kGrass, 3.0f, 7.0f, 0.0f));
    car.PauseBehavior(BEHAVIOR_MECHANIC_EFFECTS, false);
    // The behaviour runs again here, so the velocity that is not a number is the sole reason for
    // silence.
    Sim::Collision::Deliver(Report(Info::kWorldObject, self, kGrass, std::nanf(""), 7.0f, 0.0f));
    // One check covers both reports: the last row of the table expects no burst and leaves the
    // list empty.
    EXPECT_TRUE(services.oneShots.empty());
}

TEST_F(EffectsTest, SlidesKeepTheContinuousEffectOnUntilTheTailEnds) {
    DamageTest::PropCar car;
    Effects* fx = Load<Effects>(car, "EffectsVehicle");
    ASSERT_NE(fx, nullptr);
    const uint32_t self = ISimable::HandleValue(car.GetInstanceHandle());
    // With the road's slide range of 2 to 6, a slide of 5 gives 0.75 and 60 is held at 1. A slide
    // of 2.01 would ramp to 0.0025, yet 0.1 is expected: a slide that has just started plays at a
    // floor.
    const struct {
        float slide;
        float intensity;
    } rows[] = {{5.0f, 0.75f}, {2.01f, 0.1f}, {60.0f, 1.0f}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.slide);
        // The normal velocity and the speed change are zero, so the report can act through the
        // slide rule alone.
        Sim::Collision::Deliver(Report(Info::kWorldObject, self, kAsphalt, 0.0f, 0.0f, r.slide));
        EXPECT_FALSE(fx->GetSlideEffect().IsStopped());
        EXPECT_NEAR(SlideIntensity(), r.intensity, 1e-5f);
    }
    // 1 m/s changes nothing; the tail runs 0.2 s.
    Sim::Collision::Deliver(Report(Info::kWorldObject, self, kAsphalt, 0.0f, 0.0f, 1.0f));
    // 0.15 s is still inside the tail; the next step brings the total to 0.25 s and past its end.
    fx->OnTaskSimulate(0.15f);
    EXPECT_FALSE(fx->GetSlideEffect().IsStopped());
    fx->OnTaskSimulate(0.1f);
    EXPECT_TRUE(fx->GetSlideEffect().IsStopped());
    EXPECT_EQ(SlideIntensity(), 0.0f);
    // A surface whose range is empty stops it at once; a reset closes it.
    Sim::Collision::Deliver(Report(Info::kWorldObject, self, kAsphalt, 0.0f, 0.0f, 5.0f));
    // The slide of 9 is fast, but grass falls to the 5 to 5 range, which ramps to 0. No simulation
    // step runs before the check, so the tail cannot be what stopped the effect.
    Sim::Collision::Deliver(Report(Info::kWorldObject, self, kGrass, 0.0f, 0.0f, 9.0f));
    EXPECT_TRUE(fx->GetSlideEffect().IsStopped());
    fx->Reset();
    EXPECT_EQ(fx->GetSlideEffect().GetConnection(), nullptr);
}

TEST_F(EffectsTest, ACarOnItsWheelsPlaysGroundEffectsUnderItsFront) {
    DamageTest::PropCar car;
    Load<Effects>(car, "EffectsPlayer");
    const uint32_t self = ISimable::HandleValue(car.GetInstanceHandle());
    car.wheelsOnGround = 4;
    // The speed change of 1 is below the default hit row's minimum of 2, so the ordinary table
    // would stay silent. A burst here has to come from the under-car table, which goes by the
    // normal velocity.
    Info ground = Report(Info::kWorldTriangle, self, kGrass, -4.0f, 1.0f, 0.0f);
    Sim::Collision::Deliver(ground);
    ASSERT_EQ(services.oneShots.size(), 1u);
    EXPECT_EQ(services.oneShots[0].key, kUnderFx);
    EXPECT_FLOAT_EQ(services.oneShots[0].intensity, 0.5f); // -(v · n) = 4 of 8
    // Under the car: down by the half height, back by 0.75 of the half length.
    const float x = -0.75f * DamageTest::kCarHalf.z;
    EXPECT_NEAR(services.oneShots[0].matrix.m[3][0], x, 1e-5f);
    EXPECT_NEAR(services.oneShots[0].matrix.m[3][2], -DamageTest::kCarHalf.y, 1e-5f);
    // Two wheels down: the ordinary ground table at the report's point.
    services.oneShots.clear();
    car.wheelsOnGround = 2;
    // The ordinary table goes by the speed change, so it is raised from 1 to 7 to land inside the
    // default row's range of 2 to 12.
    ground.firstSpeedChange = 7.0f;
    Sim::Collision::Deliver(ground);
    ASSERT_EQ(services.oneShots.size(), 1u);
    EXPECT_EQ(services.oneShots[0].key, kDefaultFx);
}

TEST_F(EffectsTest, AKnockedLoosePropFallsBackToItsOrdinaryEffects) {
    DamageTest::PropCar prop;
    Load<Effects>(prop, "EffectsSmackable");
    const uint32_t self = ISimable::HandleValue(prop.GetInstanceHandle());
    // The knocked-loose row runs from 4 to 8 and goes by the velocity: 6 lies inside it, 3 falls
    // below it. The speed change of 7 used for both rows would satisfy the ordinary table in
    // either case.
    const struct {
        float v;
        uint32_t group;
    } rows[] = {{6.0f, kLooseFx}, {3.0f, kDefaultFx}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.v);
        services.oneShots.clear();
        Info hit = Report(Info::kWorldObject, self, kGrass, r.v, 7.0f, 0.0f);
        hit.flags |= Info::kFirstKnockedLoose;
        Sim::Collision::Deliver(hit);
        // Exactly one burst: the knocked-loose effect replaces the ordinary one and does not play
        // on top of it.
        ASSERT_EQ(services.oneShots.size(), 1u);
        EXPECT_EQ(services.oneShots[0].key, r.group);
    }
}

} // namespace
