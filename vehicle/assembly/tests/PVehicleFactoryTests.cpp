// Vehicles made by the "PVehicle" factory from a vault car with collision
// bounds and a rigid body, on a flat test track: what the factory refuses and
// frees, what each driver class gets, placing a car on the ground, and what a
// deactivated car pauses.
#include "vehicle/assembly/PVehicle.h"

#include "ai/ICause.h"
#include "ai/IInput.h"
#include "attrib/Database.h"
#include "frontend/dal/blueprint/FEBlueprint.h"
#include "game/events/EventSequencer.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "game/main/StartupOptions.h"
#include "game/sim/Activity.h"
#include "game/sim/GarbageNode.h"
#include "game/sim/Model.h"
#include "game/sim/Player.h"
#include "game/sim/Scheduler.h"
#include "physics/BodyBudgets.h"
#include "physics/PhysicsServices.h"
#include "physics/damage/AttachSystem.h"
#include "physics/damage/AttachSystemSD.h"
#include "physics/damage/DamageServices.h"
#include "physics/tests/support/PhysicsFixture.h"
#include "physics/dynamics/Joint.h"
#include "vehicle/assembly/Tractor.h"
#include "vehicle/assembly/VehicleServices.h"
#include "vehicle/assembly/tests/support/ExplosionDoubles.h"
#include "vehicle/behavior/IVehicleCache.h"
#include "vehicle/behavior/IVehicleParts.h"
#include "vehicle/chassis/ChassisHuman.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineServices.h"
#include "vehicle/geometry/tests/support/BoundsPackWriter.h"
#include "vehicle/performance/PerformanceMatching.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "vehicle/performance/tests/support/PerformanceVault.h"
#include "world/collision/WCollisionAssets.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using Physics::kPVehicleClassKey;

constexpr uint32_t kVehicleKey = 0x0E7E0A11u;
constexpr uint32_t kModelKey = 0x7E57CA12u;
constexpr uint32_t kTractorModel = kModelKey + 2, kTrailerModel = kModelKey + 3;
const uint32_t kWord = Attrib::StringToKey("EA::Reflection::UInt32");
const uint32_t kRefType = Attrib::StringToKey("Attrib::RefSpec");
const uint32_t kText = Attrib::StringToKey("EA::Reflection::Text");
constexpr float kDt = 1.0f / 60.0f;
constexpr uint32_t kSurfaceClass = 0xFB111FEFu;

uint32_t Key(const char* name) {
    return Attrib::StringToKey(name);
}

// The cars of a test: pvehicle collections over one base vehicle, each with
// a rigid body ("RBVehicle"), the engine and the CAR class.
struct CarDef {
    const char* name;
    uint32_t modelKey = kModelKey;
    float mass = 1400.0f;
    const char* preset = "";
    const char* engine = "Engine";
    const char* carType = "TESTCAR";
    const char* body = "RBVehicle";
    const char* trailer = nullptr; // the trailer collection a tractor names
};

class Cars {
public:
    explicit Cars(const std::vector<CarDef>& defs) : mVault("pvehicle-factory", false) {
        Attrib::Test::VaultWriter& w = mVault.Writer();
        const uint32_t p = kPVehicleClassKey;
        w.AddClass(p, 28);
        w.Define(p, Physics::kVehicleReferencesKey, kRefType, 12, true);
        w.Define(p, Physics::kRigidBodySpecsRefKey, kRefType, 12);
        w.Define(p, PVehicle::kClassAttributeKey, kWord, 4, true);
        for (const UCrc32& m : {BEHAVIOR_MECHANIC_RIGIDBODY, BEHAVIOR_MECHANIC_ENGINE, BEHAVIOR_MECHANIC_DRAW,
                                BEHAVIOR_MECHANIC_AUDIO})
            w.Define(p, m.GetValue(), kWord, 4, true);
        w.Define(p, PVehicle::kEventSequencerKey, kText, 4);
        w.Define(p, RBTractor::kTrailerKey, kWord, 4);
        const uint32_t car = UCrc32("CAR").GetValue();
        for (const CarDef& d : defs) {
            const uint32_t base = Key(d.name) ^ 0x5A5A5A5Au;
            PerformanceTest::CarSpec spec;
            mVault.AddVehicle(base, spec);
            w.SetLayout(Physics::kVehicleClassKey, base, Physics::VehicleLayout::kMass, d.mass);
            // Wheels 1.3 m ahead of and 1.3 m behind the centre, 1.6 m apart.
            w.SetLayout(Physics::kVehicleClassKey, base, ChassisLayout::kFrontAxle, 1.3f);
            w.SetLayout(Physics::kVehicleClassKey, base, ChassisLayout::kWheelbase, 2.6f);
            w.SetLayout(Physics::kVehicleClassKey, base, HumanLayout::kTrackWidth, 1.6f);
            w.SetLayout(Physics::kVehicleClassKey, base, HumanLayout::kTrackWidth + 4, 1.6f);
            const uint32_t k = Key(d.name);
            w.AddCollection(p, k);
            w.SetLayout(p, k, 0, d.modelKey);
            w.SetLayoutText(p, k, 4, d.carType);
            if (d.preset[0] != '\0') w.SetLayoutText(p, k, 20, d.preset);
            w.SetLayoutText(p, k, 24, d.name);
            const Attrib::RefSpec ref(Physics::kVehicleClassKey, base);
            w.SetArray(p, k, Physics::kVehicleReferencesKey, 12, 1, &ref);
            w.Set(p, k, Physics::kRigidBodySpecsRefKey,
                  Attrib::RefSpec(Physics::kRigidBodySpecsClassKey, Key("car")));
            const uint32_t engine = UCrc32(d.engine).GetValue(), body = UCrc32(d.body).GetValue();
            if (d.trailer != nullptr) w.Set(p, k, RBTractor::kTrailerKey, Key(d.trailer));
            w.SetArray(p, k, PVehicle::kClassAttributeKey, 4, 1, &car);
            w.SetArray(p, k, BEHAVIOR_MECHANIC_RIGIDBODY.GetValue(), 4, 1, &body);
            w.SetArray(p, k, BEHAVIOR_MECHANIC_ENGINE.GetValue(), 4, 1, &engine);
        }
        w.SetText(p, Key("sequenced"), PVehicle::kEventSequencerKey, "PVehicleTestSequence");
        const uint32_t sound = UCrc32("PVehicleTestSound").GetValue();
        w.SetArray(p, Key("noisy"), BEHAVIOR_MECHANIC_AUDIO.GetValue(), 4, 1, &sound);
        // The world's no-surface marker: the surface class's "unknown"
        // collection (the class comes with the rigid bodies' vault).
        w.AddCollection(kSurfaceClass, Key("unknown"), 0, 248);
        mLoaded = mVault.Load();
    }

    static Attrib::Instance Get(const char* name) { return Attrib::Instance(kPVehicleClassKey, Key(name)); }

private:
    PerformanceTest::PerformanceVault mVault;
    std::unique_ptr<Attrib::Test::LoadedVault> mLoaded;
};

// Bounds of a 1.8 x 1.4 x 4.4 m car (and of a flat one).
std::unique_ptr<GeometryTest::PackImage> MakeBounds() {
    GeometryTest::CollectionSpec c;
    c.modelKey = kModelKey;
    GeometryTest::BoundsSpec root;
    root.halfExtents[0] = 900;
    root.halfExtents[1] = 700;
    root.halfExtents[2] = 2200;
    root.nameKey = Key("ROOT");
    c.bounds.push_back(root);
    GeometryTest::CollectionSpec flat = c;
    flat.modelKey = kModelKey + 1;
    flat.bounds[0].halfExtents[1] = 0;
    // A tractor with its fifth wheel 1.5 m behind its centre, and a 12 m
    // trailer whose own fifth-wheel mount sits 5 m ahead of its centre.
    GeometryTest::CollectionSpec tractor = c, trailer = c;
    tractor.modelKey = kTractorModel;
    trailer.modelKey = kTrailerModel;
    trailer.bounds[0].halfExtents[2] = 6000;
    for (GeometryTest::CollectionSpec* m : {&tractor, &trailer}) {
        m->bounds[0].childCount = 1;
        m->bounds[0].firstChild = 1;
        GeometryTest::BoundsSpec mount;
        mount.nameKey = UCrc32("5THWHEEL").GetValue();
        mount.halfExtents[0] = mount.halfExtents[1] = mount.halfExtents[2] = 100;
        m->bounds.push_back(mount);
    }
    tractor.bounds[1].position[2] = -1500;
    trailer.bounds[1].position[2] = 5000;
    auto pack = std::make_unique<GeometryTest::PackImage>(GeometryTest::WritePack({c, flat, tractor, trailer}));
    pack->Load();
    return pack;
}

bool InList(const IVehicle& v, eVehicleList list) {
    for (unsigned i = 0; i < IVehicle::Count(list); ++i)
        if (IVehicle::Get(list, i) == &v) return true;
    return false;
}

uint32_t ListsOf(const IVehicle& v) {
    uint32_t bits = 0;
    for (int l = 0; l < VEHICLE_MAX; ++l)
        if (InList(v, static_cast<eVehicleList>(l))) bits |= 1u << l;
    return bits;
}

class RecordingCameras final : public VehicleCameras {
public:
    void AddTrackedBody(IBody&) override { ++added; }
    void RemoveTrackedBody(IBody&) override { ++removed; }
    int added = 0, removed = 0;
};

class RecordingTargets final : public VehicleTargets {
public:
    void UpdateTargetsOf(ISimable& vehicle) override { updated.push_back(&vehicle); }
    std::vector<ISimable*> updated;
};

class KnownCarTypes final : public VehicleCarTypes {
public:
    uint32_t GetCarTypeKey(const char* name) override {
        return std::string(name) == "TESTCAR" ? 0x1234u : 0u;
    }
    const char* GetMemoryClass(uint32_t) override { return "Cop"; }
};

class Requester final : public UCOM::Object, public IVehicleCache {
public:
    Requester() : IVehicleCache(this) {}
    uint32_t GetOwnerValue() const override { return 0xBEEFu; }
    const char* GetCacheName() const override { return "Requester"; }
    bool CanRelease(const IVehicle&, const IVehicleCache*) const override { return true; }
    void OnVehicleReleased(const IVehicle&) override {}
};

// A car model: one part (kPart) that can be hidden and spawned as a model of
// its own, and the causes of what happens to the car.
constexpr uint32_t kPart = 0x9A27u;
class TestModel final : public Sim::Model, public ICauseHolder {
public:
    TestModel() : Sim::Model(nullptr, nullptr, 0, 0) {}
    IModel* GetChildPart(uint32_t key) const override {
        return key == kPart ? const_cast<TestModel*>(this) : nullptr;
    }
    IModel* SpawnChildPart(uint32_t key, const Attrib::Instance*) override {
        if (key != kPart) return nullptr;
        ++spawned;
        return new Sim::Model(nullptr, nullptr, key, 0);
    }
    void HidePart(uint32_t key) override { hidden.push_back(key); }
    void ShowPart(uint32_t key) override { shown.push_back(key); }
    void SetCause(HCAUSE, float) override {}
    HCAUSE GetCause() const override { return nullptr; }
    float GetCauseTime() const override { return 0.0f; }
    std::vector<uint32_t> hidden, shown;
    int spawned = 0;
};

// Drawing, damage and sound behaviours whose answers the tests set.
class TestDraw : public Behavior, public IRenderable {
public:
    explicit TestDraw(const BehaviorParams& p) : Behavior(p, 1), IRenderable(p.owner) {}
    static Behavior* Create(const BehaviorParams& p) { return new TestDraw(p); }
    void Reset() override {}
    bool IsVisible() const override { return visible; }
    bool IsDrawn() const override { return drawn; }
    uint32_t GetModelKey() const override { return 0x77u; }
    IModel* GetModel() const override { return const_cast<TestModel*>(&model); }
    bool visible = false, drawn = false;
    TestModel model;
};
class TestDamage : public Behavior, public IDamageable {
public:
    explicit TestDamage(const BehaviorParams& p) : Behavior(p, 1), IDamageable(p.owner) {}
    static Behavior* Create(const BehaviorParams& p) { return new TestDamage(p); }
    void Reset() override {}
    void SetShock(float) override {}
    void ApplyImpulse(float) override {}
    float GetShock() const override { return 0.0f; }
    void ResetDamage() override {}
    float GetHealth() const override { return 1.0f; }
    bool IsDestroyed() const override { return destroyed; }
    void Destroy() override {}
    void GetZoneLevels(uint32_t& out) const override { out = zones; }
    uint32_t zones = 0;
    bool destroyed = false;
};
class TestSound : public Behavior, public IAudible {
public:
    explicit TestSound(const BehaviorParams& p) : Behavior(p, 1), IAudible(p.owner) { ++made; }
    static Behavior* Create(const BehaviorParams& p) { return new TestSound(p); }
    void Reset() override {}
    bool IsSoundReady() const override { return ready; }
    bool ready = false;
    static inline int made = 0;
};
BehaviorFactory::Prototype gTestDraw(UCrc32("PVehicleTestDraw"), &TestDraw::Create);
BehaviorFactory::Prototype gTestDamage(UCrc32("PVehicleTestDamage"), &TestDamage::Create);
BehaviorFactory::Prototype gTestSound(UCrc32("PVehicleTestSound"), &TestSound::Create);

template <class T> T* Loaded(PVehicle& v, const UCrc32& mechanic, const char* name) {
    v.SetBehaviorOverride(mechanic, UCrc32(name));
    v.CommitBehaviorOverrides();
    return static_cast<T*>(v.FindBehavior(mechanic));
}

using AssemblyTest::TestCause;
using AssemblyTest::TestExplosion;

// The game as the chassis sees it, with a cinematic and a dynamometer the
// tests switch.
class SwitchedWorld final : public EngineWorld {
public:
    bool IsCurrentRaceKind7() const override { return false; }
    bool IsInRace() const override { return false; }
    bool IsCurrentRaceDrag() const override { return false; }
    int GetRaceType() const override { return -1; }
    int GetRacerState(const ISimable*) const override { return 0; }
    bool IsInCinematic(const IVehicle&) const override { return false; }
    int GetControlDeviceKind(const IPlayer&) const override { return 5; }
    bool IsDynamometerRunning() const override { return dyno; }
    bool IsCinematicRunning() const override { return cinematic; }
    bool GetPlayerHandlingSetting(const ISimable&, int&) const override { return false; }
    bool dyno = false, cinematic = false;
};

// A rigid-body stand-in that only links a trailer.
class TestHitch : public Behavior, public IArticulatedVehicle {
public:
    explicit TestHitch(const BehaviorParams& p) : Behavior(p, 1), IArticulatedVehicle(p.owner) {}
    static Behavior* Create(const BehaviorParams& p) { return new TestHitch(p); }
    void Reset() override {}
    IVehicle* GetTrailer() const override { return trailer; }
    void SetCoupled(bool) override {}
    bool PlaceTrailer() override { return true; }
    bool IsCoupled() const override { return true; }
    static inline IVehicle* trailer = nullptr;
};
BehaviorFactory::Prototype gTestHitch(UCrc32("PVehicleTestHitch"), &TestHitch::Create);

// A player's entity, and the online play that hears of placed players' cars.
class PlayerEntity : public Sim::Entity, public IPlayer {
public:
    PlayerEntity() : Sim::Entity(1), IPlayer(this, true) {}
};
class RecordingOnline final : public VehicleOnline {
public:
    void OnPlaced(IPlayer& player) override { placed.push_back(&player); }
    std::vector<IPlayer*> placed;
};

// A car configuration that gives every preset car the drift discipline and
// every ride the speed-challenge one.
class FakeCarConfig final : public VehicleCarConfig {
public:
    bool ApplyPreset(const char* name, int, Attrib::Instance&, FEBlueprint& out) override {
        presets.push_back(name);
        out.mBlueprintType = 1;
        return true;
    }
    bool ApplyRide(const RideInfo&, Attrib::Instance&, FEBlueprint& out) override {
        ++rides;
        out.mBlueprintType = 3;
        return true;
    }
    std::vector<std::string> presets;
    int rides = 0;
};

class PVehicleFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.vault.AddSpecs("car", PhysicsTest::Specs{});
        ASSERT_TRUE(world.vault.Load());
        cars = std::make_unique<Cars>(std::vector<CarDef>{
            {"racer"},
            {"flat", kModelKey + 1},
            {"nomodel", 0x0BADu},
            {"nanmass", kModelKey, std::numeric_limits<float>::quiet_NaN()},
            {"infmass", kModelKey, std::numeric_limits<float>::infinity()},
            {"zeromass", kModelKey, 0.0f},
            {"negmass", kModelKey, -5.0f},
            {"preset", kModelKey, 1400.0f, "SOMEPRESET"},
            {"unknownkeys", kModelKey, 1400.0f, "", "NoSuchEngine"},
            {"sequenced"},
            {"noisy"},
            {"typeA", kModelKey, 1400.0f, "", "Engine", "TYPEA"},
            {"typeB", kModelKey, 1400.0f, "", "Engine", "TYPEB"},
            {"typeC", kModelKey, 1400.0f, "", "Engine", "TYPEC"},
            {"shared", kModelKey, 1400.0f, "", "Engine", "SHARED"},
            {"tractor", kTractorModel, 8000.0f, "", "Engine", "TYPEA", "RBTractor", "trailer"},
            {"trailer", kTrailerModel, 6000.0f, "", "Engine", "TYPEB", "RBTrailer"},
            {"lonetractor", kTractorModel, 8000.0f, "", "Engine", "TYPEA", "RBTractor", "nosuchtrailer"},
        });
        bounds = MakeBounds();
        track = PhysicsTest::MakeTrack(100.0f);
    }
    void TearDown() override {
        for (PVehicle* v : made)
            delete v;
        made.clear();
    }

    // A vehicle made by the factory (kept for deletion), or null.
    PVehicle* Make(const char* car, DriverClass driver, uint32_t flags = VehicleParams::kFlagNoPresentation,
                   Vector3 position = Vector3{0.0f, 1.0f, 0.0f}, IVehicleCache* requester = nullptr,
                   const RideInfo* ride = nullptr) {
        VehicleParams params;
        params.driverClass = driver;
        params.attributes = Cars::Get(car);
        params.forward = &forward;
        params.position = &position;
        params.requester = requester;
        params.rideInfo = ride;
        params.flags = flags;
        ISimable* made_ = SimableFactory::CreateInstance(UCrc32("PVehicle"), params);
        auto* v = static_cast<PVehicle*>(made_);
        if (v != nullptr) made.push_back(v);
        return v;
    }

    PhysicsTest::World world;
    std::unique_ptr<Cars> cars;
    std::unique_ptr<GeometryTest::PackImage> bounds;
    std::unique_ptr<WorldTest::Track> track;
    Vector3 forward{0.0f, 0.0f, 1.0f};
    std::vector<PVehicle*> made;
};

TEST_F(PVehicleFactoryTest, RefusesWhatItCannotBuildAndLeavesNothingBehind) {
    const unsigned before = ISimable::Count();
    // No collection, no collision geometry, a body without size, masses that
    // are not usable, a preset nobody can apply, and (without noPresentation)
    // a car whose type no one knows.
    for (const char* car :
         {"missing", "nomodel", "flat", "nanmass", "infmass", "zeromass", "negmass", "preset"})
        EXPECT_EQ(Make(car, DRIVER_RACER), nullptr) << car;
    EXPECT_EQ(Make("racer", DRIVER_RACER, 0), nullptr);
    // A record of another type is not a vehicle's.
    const Sim::Param other(UCrc32("SmackableParams"), this);
    EXPECT_EQ(SimableFactory::CreateInstance(UCrc32("PVehicle"), other), nullptr);
    EXPECT_EQ(ISimable::Count(), before);
    EXPECT_EQ(IVehicle::Count(VEHICLE_ALL), 0u);
}

TEST_F(PVehicleFactoryTest, MemoryRequestOfAKnownCarType) {
    KnownCarTypes types;
    VehicleCarTypesService::Scoped scoped(types);
    const Attrib::Instance racer = Cars::Get("racer");
    const CarMemoryRequest human = VehicleManagement::BuildMemoryRequest(racer, true, true, false, 0);
    EXPECT_EQ(human.carType, 0x1234u);
    EXPECT_EQ(human.memory, 6397u * 1024u);
    EXPECT_EQ(human.flags, CarMemoryRequest::kSized | CarMemoryRequest::kCreateFlag0);
    const CarMemoryRequest lite = VehicleManagement::BuildMemoryRequest(racer, false, false, true, 0);
    EXPECT_EQ(lite.memory, 1600u * 1024u);
    EXPECT_EQ(lite.flags, CarMemoryRequest::kSized | CarMemoryRequest::kCreateFlag5);
    EXPECT_EQ(VehicleManagement::BuildMemoryRequest(racer, false, false, false, 0).memory, 1023u * 1024u);
    // Without the car types nothing is sized.
    NullVehicleCarTypes unknown;
    VehicleCarTypesService::Scoped unknownTypes(unknown);
    const CarMemoryRequest refused = VehicleManagement::BuildMemoryRequest(racer, true, true, true, 0);
    EXPECT_EQ(refused.carType, 0u);
    EXPECT_EQ(refused.flags, 0u);
}

TEST_F(PVehicleFactoryTest, DriverClassChoosesBehavioursListsAndRate) {
    struct Row {
        DriverClass driver;
        const char* ai;     // the driver class the rules ask for
        bool fullChassis;   // "ChassisHuman" without a chassis attribute
        uint32_t lists;     // list bits while active
        float postStepRate; // relative to the player's
    };
    const Row rows[] = {
        {DRIVER_HUMAN, "AIVehicleHuman", false, 0x1 | 0x2 | 0x40 | 0x400, 1.0f},
        {DRIVER_TRAFFIC, "AIVehicleTraffic", false, 0x1 | 0x4 | 0x20, 0.25f},
        {DRIVER_COP, "AIVehicleCopCar", false, 0x1 | 0x4 | 0x10, 0.5f},
        {DRIVER_RACER, "AIVehicleRacecar", true, 0x1 | 0x4 | 0x8 | 0x40 | 0x400, 0.5f},
        {DRIVER_NONE, "AIVehicleEmpty", true, 0x1, 0.5f},
        {DRIVER_REMOTE, "AIVehicleHuman", true, 0x1 | 0x2 | 0x40 | 0x80 | 0x400, 0.5f},
        {DRIVER_REMOTE_GHOST, "AIVehicleGhost", true, 0x1 | 0x40 | 0x80 | 0x400, 0.5f},
        {DRIVER_GHOST, "AIVehicleGhost", true, 0x1 | 0x800, 0.5f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ai);
        SCOPED_TRACE(int(r.driver));
        PVehicle* v = Make("racer", r.driver);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->GetBehaviorSignature(BEHAVIOR_MECHANIC_AI), UCrc32(r.ai));
        EXPECT_EQ(v->FindBehavior(BEHAVIOR_MECHANIC_SUSPENSION) != nullptr, r.fullChassis);
        EXPECT_EQ(ListsOf(*v), r.lists);
        const Behavior* body = v->FindBehavior(BEHAVIOR_MECHANIC_RIGIDBODY);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->GetSignature(), UCrc32(r.driver == DRIVER_GHOST ? "RBGhost" : "RBVehicle"));
        EXPECT_NE(v->GetCollisionBody(), nullptr);
        // Without presentation: no drawing; every class but a ghost still
        // carries a damage rig.
        EXPECT_EQ(v->FindBehavior(BEHAVIOR_MECHANIC_DRAW), nullptr);
        EXPECT_EQ(v->GetAttachmentSystem() == nullptr, r.driver == DRIVER_GHOST);

        // The post-step runs at the class's share of the steps.
        int runs = 0;
        for (int i = 0; i < 8; ++i) {
            v->ClearStatusFlags(0xFF);
            Sim::BeginTaskTick();
            Sim::RunTaskList(10, kDt);
            if (v->TestStatusFlags(0x07)) ++runs;
        }
        EXPECT_EQ(runs, int(8 * r.postStepRate));
        delete v;
        made.pop_back();
    }
    // A police helicopter gets no driver at all.
    EXPECT_EQ(VehicleRules::AIBehaviorFor(DRIVER_COP, VehicleRules::kClassChopper),
              UCrc32("AIVehicleHelicopter"));
}

TEST_F(PVehicleFactoryTest, CarGetsTheRigOfTheDamageDetailWhoseDamageFollowsActivity) {
    // The damage detail option chooses the rig: the full one when it is on,
    // the reduced one when it is off; either is registered on the vehicle.
    struct Detail final : Physics::IDamageDetail {
        int32_t value = 2;
        int32_t GetCarDamageDetail() override { return value; }
    } detail;
    Physics::DamageDetailService::Scoped scoped(detail);
    PVehicle v(DRIVER_RACER, Cars::Get("racer"), forward, Vector3{0, 1, 0},
               CollisionGeometry::Lookup(kModelKey), 5u, false);
    auto* full = dynamic_cast<AttachSystemInPhysics*>(v.GetAttachmentSystem());
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(static_cast<const UCOM::Object&>(v).QueryInterface<IAttachmentSystem>(),
              v.GetAttachmentSystem());
    EXPECT_FALSE(full->IsDamageDisabled());
    v.Deactivate();
    EXPECT_TRUE(full->IsDamageDisabled());
    v.Activate();
    EXPECT_FALSE(full->IsDamageDisabled());
    detail.value = 0;
    PVehicle reduced(DRIVER_TRAFFIC, Cars::Get("racer"), forward, Vector3{10, 1, 0},
                     CollisionGeometry::Lookup(kModelKey), 6u, false);
    EXPECT_NE(dynamic_cast<AttachSystemInPhysicsSD*>(reduced.GetAttachmentSystem()), nullptr);
    // A ghost has none.
    PVehicle ghost(DRIVER_GHOST, Cars::Get("racer"), forward, Vector3{5, 1, 0},
                   CollisionGeometry::Lookup(kModelKey), 0u, false);
    EXPECT_EQ(ghost.GetAttachmentSystem(), nullptr);
}

TEST_F(PVehicleFactoryTest, ListZeroFullRefusesAThirteenthVehicle) {
    for (int i = 0; i < 12; ++i)
        ASSERT_NE(
            Make("racer", DRIVER_TRAFFIC, VehicleParams::kFlagNoPresentation, Vector3{float(i * 6), 1, 0}),
            nullptr)
            << i;
    const unsigned simables = ISimable::Count();
    EXPECT_EQ(Make("racer", DRIVER_TRAFFIC, VehicleParams::kFlagNoPresentation, Vector3{-20, 1, 0}), nullptr);
    EXPECT_EQ(ISimable::Count(), simables);
    EXPECT_EQ(IVehicle::Count(VEHICLE_ALL), 12u);
}

TEST_F(PVehicleFactoryTest, PlaceLevelsTheCarOnFlatGroundAtItsRestHeight) {
    RecordingTargets targets;
    VehicleTargetsService::Scoped scoped(targets);
    PVehicle* v = Make("racer", DRIVER_RACER, VehicleParams::kFlagNoPresentation | VehicleParams::kFlagPlace,
                       Vector3{10.0f, 3.0f, -20.0f});
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->GetChassis(), nullptr);
    EXPECT_FALSE(v->IsOffWorld());
    ASSERT_EQ(targets.updated.size(), 1u);
    EXPECT_EQ(targets.updated[0], v->GetSimable());
    Matrix4 t;
    v->GetTransform(t);
    EXPECT_NEAR(t.m[1][1], 1.0f, 1e-5f); // level
    EXPECT_NEAR(t.m[2][2], 1.0f, 1e-5f); // facing +z
    const IChassis& c = *v->GetChassis();
    const float load = v->GetCollisionBody()->GetGravity() * v->GetRigidBody()->GetMass();
    const float rest = 0.7f + c.GetRideHeight(0) - c.GetStaticCompression(0, load);
    EXPECT_NEAR(v->GetPosition().y, rest, 1e-3f);
    EXPECT_NEAR(v->GetPosition().x, 10.0f, 0.05f);
    EXPECT_NEAR(v->GetPosition().z, -20.0f, 0.05f);
    EXPECT_FLOAT_EQ(v->GetSpeed(), 0.0f);

    // Placing faces the car where asked.
    EXPECT_TRUE(v->Place(Vector3{0, 0, 0}, Vector3{1, 0, 0}, false));
    v->GetTransform(t);
    EXPECT_NEAR(t.m[2][0], 1.0f, 1e-5f);
}

TEST_F(PVehicleFactoryTest, PlaceOverAHoleKeepsThePositionAndReportsOffWorld) {
    PVehicle* v = Make("racer", DRIVER_RACER);
    ASSERT_NE(v, nullptr);
    struct Case {
        Vector3 position;
        const char* what;
    };
    // The track ends at x = 100: one wheel over the edge, and wholly off.
    for (const Case& c :
         {Case{{99.5f, 2.0f, 0.0f}, "a wheel over the hole"}, Case{{300.0f, 2.0f, 0.0f}, "no ground"}}) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(v->Place(c.position, forward, true));
        EXPECT_TRUE(v->IsOffWorld());
        EXPECT_NEAR(v->GetPosition().x, c.position.x, 1e-4f);
        EXPECT_NEAR(v->GetPosition().y, c.position.y, 1e-4f);
        EXPECT_TRUE(v->Place(Vector3{0, 0, 0}, forward, true));
        EXPECT_FALSE(v->IsOffWorld());
    }
    // Without a rigid body nothing is placed.
    PVehicle bodiless(DRIVER_RACER, PerformanceTest::Vehicle(0x0BADF00Du), forward, Vector3{}, nullptr, 0u,
                      true);
    EXPECT_FALSE(bodiless.Place(Vector3{}, forward, true));
}

TEST_F(PVehicleFactoryTest, DeactivationPausesAllButTheDriverAndMovesTheLists) {
    RecordingCameras cameras;
    VehicleCamerasService::Scoped scoped(cameras);
    PVehicle* v = Make("racer", DRIVER_RACER);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(cameras.added, 1);
    v->Deactivate();
    EXPECT_EQ(cameras.removed, 1);
    EXPECT_FALSE(v->GetRigidBody()->IsActive());
    for (const UCrc32& m :
         {BEHAVIOR_MECHANIC_RIGIDBODY, BEHAVIOR_MECHANIC_ENGINE, BEHAVIOR_MECHANIC_SUSPENSION})
        EXPECT_TRUE(v->FindBehavior(m)->IsPaused());
    EXPECT_TRUE(InList(*v, VEHICLE_INACTIVE));
    EXPECT_FALSE(InList(*v, VEHICLE_ACTIVE_RACERS));
    // An inactive car reports nothing on the ground and no speedometer.
    v->OnTaskUpdate(kDt);
    EXPECT_EQ(v->GetGroundedWheels(), 0);
    EXPECT_FLOAT_EQ(v->GetSpeedometer(), 0.0f);

    v->Activate();
    EXPECT_TRUE(v->GetRigidBody()->IsActive());
    EXPECT_EQ(cameras.added, 2);
    EXPECT_FALSE(InList(*v, VEHICLE_INACTIVE));
    EXPECT_TRUE(InList(*v, VEHICLE_ACTIVE_RACERS));

    // Held: stays held on Activate, keeps its lists, counts all wheels.
    v->SetActivityState(IVehicle::STATE_HELD);
    v->Activate();
    EXPECT_EQ(v->GetActivityState(), IVehicle::STATE_HELD);
    EXPECT_TRUE(InList(*v, VEHICLE_ACTIVE_RACERS));
    v->OnTaskUpdate(kDt);
    EXPECT_EQ(v->GetGroundedWheels(), v->GetChassis()->GetNumWheels());
}

TEST_F(PVehicleFactoryTest, NamesKeysStateAndPerformance) {
    Requester requester;
    PVehicle* v =
        Make("racer", DRIVER_TRAFFIC, VehicleParams::kFlagNoPresentation, Vector3{0, 1, 0}, &requester);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->GetVehicleName(), "racer");
    EXPECT_EQ(v->GetVehicleKey(), Key("racer"));
    EXPECT_EQ(v->GetOwnerValue(), 0xBEEFu);
    EXPECT_EQ(v->GetCarType(), 0u); // no memory request without presentation
    EXPECT_FALSE(v->GetRequestFlag1());
    EXPECT_FALSE(v->IsLoading());
    EXPECT_FALSE(v->IsDamaged());
    EXPECT_FALSE(v->IsWrecked());
    EXPECT_EQ(v->GetBlueprint(), nullptr);
    Physics::Info::CorrectedPerformance performance;
    EXPECT_TRUE(v->GetPerformance(performance));

    IVehicle::State state{};
    EXPECT_TRUE(v->GetState(state));
    EXPECT_EQ(state.handle, v->GetInstanceHandle());
    EXPECT_FLOAT_EQ(state.linearVelocity[3], 1.0f);
    float position[4];
    ASSERT_TRUE(v->GetContextPosition(position));
    EXPECT_FLOAT_EQ(position[1], v->GetPosition().y);

    // A new blueprint is copied and reloads the car.
    FEBlueprint blueprint;
    blueprint.mBlueprintType = 2;
    v->SetBlueprint(&blueprint);
    ASSERT_NE(v->GetBlueprint(), nullptr);
    EXPECT_NE(v->GetBlueprint(), &blueprint);
    EXPECT_EQ(v->GetBlueprint()->mBlueprintType, 2u);
    EXPECT_NE(v->GetCollisionBody(), nullptr);
    v->SetBlueprint(nullptr);
    EXPECT_EQ(v->GetBlueprint(), nullptr);

    // Parts need a model: without drawing nothing breaks off.
    EXPECT_EQ(v->BreakOffPart(IVehicle::PartId{{1, 2, 3}}), nullptr);
    v->HidePart(IVehicle::PartId{{1, 2, 3}});

    // A killed car answers no state.
    v->Kill();
    EXPECT_FALSE(v->GetState(state));
}

TEST_F(PVehicleFactoryTest, SpeedsAndHeadingFollowTheBody) {
    PVehicle* v = Make("racer", DRIVER_RACER, VehicleParams::kFlagNoPresentation | VehicleParams::kFlagPlace,
                       Vector3{0, 0, 0});
    ASSERT_NE(v, nullptr);
    // High in the air no wheel is down and the air time runs.
    v->GetRigidBody()->SetPosition(Vector3{0, 30, 0});
    world.Steps(3);
    EXPECT_EQ(v->GetGroundedWheels(), 0);
    EXPECT_NEAR(v->GetAirTime(), 3 * kDt, 1e-5f);

    // SetSpeed drives the body along its facing.
    EXPECT_TRUE(v->Place(Vector3{0, 0, 0}, forward, true));
    v->SetSpeed(10.0f);
    EXPECT_NEAR(v->GetSpeed(), 10.0f, 1e-3f);
    EXPECT_NEAR(v->GetHeading().z, 1.0f, 1e-3f);
    v->SetSpeed(-0.5f);
    // Facing and travel cancel: the heading is the facing.
    const Vector3 h = v->GetHeading();
    EXPECT_TRUE(std::isfinite(h.x) && std::isfinite(h.y) && std::isfinite(h.z));
    EXPECT_NEAR(h.z, 1.0f, 1e-3f);
}

TEST_F(PVehicleFactoryTest, UnknownBehaviourClassesLeaveTheirPartOut) {
    PVehicle* v =
        Make("unknownkeys", DRIVER_RACER, VehicleParams::kFlagNoPresentation | VehicleParams::kFlagPlace);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetEngine(), nullptr);
    EXPECT_EQ(v->GetTransmission(), nullptr);
    world.Steps(10);
    EXPECT_TRUE(std::isfinite(v->GetSpeed()));
    EXPECT_FLOAT_EQ(v->GetSpeedometer(), v->GetAbsoluteSpeed());
}

TEST_F(PVehicleFactoryTest, DrawingSoundAndDamageAnswerThroughTheirBehaviours) {
    PVehicle v(DRIVER_TRAFFIC, Cars::Get("racer"), forward, Vector3{0, 1, 0},
               CollisionGeometry::Lookup(kModelKey), 0u, false);
    EXPECT_FALSE(v.IsLoading());
    auto* draw = Loaded<TestDraw>(v, BEHAVIOR_MECHANIC_DRAW, "PVehicleTestDraw");
    auto* damage = Loaded<TestDamage>(v, BEHAVIOR_MECHANIC_DAMAGE, "PVehicleTestDamage");
    auto* sound = Loaded<TestSound>(v, BEHAVIOR_MECHANIC_AUDIO, "PVehicleTestSound");
    ASSERT_NE(draw, nullptr);
    ASSERT_NE(damage, nullptr);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(v.GetRenderable(), draw);

    // Loading until both the drawing and the sound are connected.
    EXPECT_TRUE(v.IsLoading());
    draw->drawn = true;
    EXPECT_TRUE(v.IsLoading());
    sound->ready = true;
    EXPECT_FALSE(v.IsLoading());

    // Screen time: drawn and visible, then drawn off screen.
    draw->visible = true;
    v.OnTaskUpdate(kDt);
    v.OnTaskUpdate(kDt);
    EXPECT_NEAR(v.GetOnScreenTime(), 2 * kDt, 1e-6f);
    draw->visible = false;
    v.OnTaskUpdate(kDt);
    EXPECT_FLOAT_EQ(v.GetOnScreenTime(), 0.0f);
    EXPECT_NEAR(v.GetOffScreenTime(), kDt, 1e-6f);

    EXPECT_FALSE(v.IsDamaged());
    damage->zones = 0x8;
    EXPECT_TRUE(v.IsDamaged());
    EXPECT_FALSE(v.IsWrecked());
    damage->destroyed = true;
    EXPECT_TRUE(v.IsWrecked());

    // The model records causes and holds the parts.
    EXPECT_EQ(v.GetCauseHolder(), static_cast<ICauseHolder*>(&draw->model));
    IVehicle::State state{};
    ASSERT_TRUE(v.GetState(state));
    EXPECT_EQ(state.modelKey, 0x77u);
    v.HidePart(IVehicle::PartId{{kPart, 0, 0}});
    v.HidePart(IVehicle::PartId{{kPart + 1, 0, 0}}); // not a part of the model
    EXPECT_EQ(draw->model.hidden, std::vector<uint32_t>{kPart});
    v.ShowPart(IVehicle::PartId{{kPart, 0, 0}});
    EXPECT_EQ(draw->model.shown, std::vector<uint32_t>{kPart});
    // The spawned part has no prop attributes, so no prop is made: the part
    // is let go and nothing breaks off.
    EXPECT_EQ(v.BreakOffPart(IVehicle::PartId{{kPart, 0, 0}}), nullptr);
    EXPECT_EQ(draw->model.spawned, 1);
    EXPECT_EQ(v.BreakOffPart(IVehicle::PartId{{kPart + 1, 0, 0}}), nullptr);
    UTL::CollectorBase::RunAll();

    // Becoming a human's car reloads the sound afresh.
    const int sounds = TestSound::made;
    v.SetDriverClass(DRIVER_HUMAN);
    EXPECT_EQ(TestSound::made, sounds + 1);
    EXPECT_NE(v.FindBehavior(BEHAVIOR_MECHANIC_AUDIO), nullptr);
    // Killing a car lets its drawing and sound go at once.
    v.Kill();
    EXPECT_EQ(v.FindBehavior(BEHAVIOR_MECHANIC_DRAW), nullptr);
    EXPECT_EQ(v.FindBehavior(BEHAVIOR_MECHANIC_AUDIO), nullptr);
    EXPECT_EQ(v.GetRenderable(), nullptr);
}

TEST_F(PVehicleFactoryTest, ExplosionsPushAffectedVehiclesAndStampTheirCause) {
    PVehicle* v =
        Make("racer", DRIVER_TRAFFIC, VehicleParams::kFlagNoPresentation | VehicleParams::kFlagPlace);
    ASSERT_NE(v, nullptr);
    TestCause cause;
    TestExplosion explosion(IExplosion::kAffectsVehicles);
    explosion.cause = cause.GetInstanceHandle();
    const Vector3 up{0, 1, 0};
    const Vector3 point = v->GetPosition();

    explosion.flags = IExplosion::kAffectsPlayers; // not vehicles
    EXPECT_FALSE(v->OnExplosion(up, point, kDt, &explosion));
    EXPECT_TRUE(cause.hits.empty());
    EXPECT_FALSE(v->OnExplosion(up, point, kDt, nullptr));

    explosion.flags = IExplosion::kAffectsVehicles;
    EXPECT_TRUE(v->OnExplosion(up, point, kDt, &explosion));
    ASSERT_EQ(cause.hits.size(), 1u);
    EXPECT_EQ(cause.hits[0], v->GetSimable());
    // The push for this step: up to 10 x 800 / mass m/s at the point.
    EXPECT_NEAR(v->GetCollisionBody()->GetForce().y, 10.0f * 800.0f / 1400.0f * 1400.0f / kDt, 1.0f);
}

TEST_F(PVehicleFactoryTest, OffWorldOverTheNoSurfaceMarkerOrWithoutGround) {
    // Without suspension the height under the car decides.
    PVehicle* traffic =
        Make("racer", DRIVER_TRAFFIC, VehicleParams::kFlagNoPresentation | VehicleParams::kFlagPlace);
    ASSERT_NE(traffic, nullptr);
    ASSERT_EQ(traffic->FindBehavior(BEHAVIOR_MECHANIC_SUSPENSION), nullptr);
    traffic->OnTaskUpdate(kDt);
    EXPECT_FALSE(traffic->IsOffWorld());
    traffic->GetRigidBody()->SetPosition(Vector3{300, 1, 0});
    traffic->OnTaskUpdate(kDt);
    EXPECT_TRUE(traffic->IsOffWorld());

    // With suspension the ground triangle's surface decides: the marker puts
    // a car without a chassis off the world; the full chassis' wheels are
    // not on it, so the racer stays.
    ASSERT_NE(NoSurfaceInstance().GetCollection(), nullptr);
    PVehicle* racer = Make("racer", DRIVER_RACER, VehicleParams::kFlagNoPresentation, Vector3{10, 1, 0});
    ASSERT_NE(racer, nullptr);
    racer->GetGroundTriangle().surface = NoSurfaceInstance().GetCollection();
    racer->OnTaskUpdate(kDt);
    EXPECT_FALSE(racer->IsOffWorld());
    traffic->GetRigidBody()->SetPosition(Vector3{0, 1, 0});
    traffic->SetBehaviorOverride(BEHAVIOR_MECHANIC_SUSPENSION, UCrc32("PVehicleTestDamage"));
    traffic->CommitBehaviorOverrides();
    ASSERT_EQ(traffic->GetChassis(), nullptr);
    traffic->OnTaskUpdate(kDt);
    EXPECT_FALSE(traffic->IsOffWorld());
    traffic->GetGroundTriangle().surface = NoSurfaceInstance().GetCollection();
    traffic->OnTaskUpdate(kDt);
    EXPECT_TRUE(traffic->IsOffWorld());
}

TEST_F(PVehicleFactoryTest, PostStepLeavesTheFirstStatusBitsAloneInACinematic) {
    PVehicle* v = Make("racer", DRIVER_HUMAN);
    ASSERT_NE(v, nullptr);
    SwitchedWorld cinematic;
    cinematic.cinematic = true;
    {
        EngineWorldService::Scoped scoped(cinematic);
        v->PostStep(kDt);
        EXPECT_FALSE(v->TestStatusFlags(0x07));
    }
    v->PostStep(kDt);
    EXPECT_TRUE(v->TestStatusFlags(0x07));
}

TEST_F(PVehicleFactoryTest, BootRaceAidsGoToTheHumansCarWhenItsRaceModeIsSet) {
    PVehicle* v = Make("racer", DRIVER_HUMAN);
    ASSERT_NE(v, nullptr);
    v->SetHumanPhysics(true); // the full chassis at the next reload
    struct Restore {
        ~Restore() { ResetStartupOptions(); }
    } restore;
    TheGameSwitches.bootToRace = true;
    const int32_t aids[6] = {1, 2, -1, 7, 5, 9}; // types 0, 1, 2, 3, 7, 8; -1 keeps
    std::copy(std::begin(aids), std::end(aids), TheGameSwitches.driverAids);
    v->SetRaceMode(IVehicle::RACE_MODE_GRIP);
    ASSERT_NE(v->GetChassis(), nullptr);
    EXPECT_EQ(v->GetAidDefault(0), 1);
    EXPECT_EQ(v->GetAidDefault(1), 2);
    EXPECT_EQ(v->GetAidDefault(3), 7);
    EXPECT_EQ(v->GetAidDefault(7), 5);
    EXPECT_EQ(v->GetAidDefault(8), 9);
    // Remembered: re-applying restores them.
    v->SetAid(3, 0, false);
    v->ReapplyAid(3);
    EXPECT_EQ(v->GetAidDefault(3), 7);
    // A racer's car is left alone.
    PVehicle* racer = Make("racer", DRIVER_RACER, VehicleParams::kFlagNoPresentation, Vector3{8, 1, 0});
    ASSERT_NE(racer, nullptr);
    const int before = racer->GetAidDefault(3);
    racer->SetRaceMode(IVehicle::RACE_MODE_DRAG);
    EXPECT_EQ(racer->GetAidDefault(3), before);
}

TEST_F(PVehicleFactoryTest, EventSequenceNamedByTheAttributesLivesWithTheVehicle) {
    static const EventSequencer::Definition kSequence{Key("PVehicleTestSequence"), 0, nullptr};
    EventSequencer::InitKeywords();
    EventSequencer::RegisterDefinition(&kSequence); // once per process; later calls are refused
    const uint32_t engines = EventSequencer::CountEngines();
    PVehicle* v = Make("sequenced", DRIVER_TRAFFIC);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->GetEventSequencer(), nullptr);
    EXPECT_EQ(v->GetEventSequencer()->GetKey(), Key("PVehicleTestSequence"));
    EXPECT_EQ(EventSequencer::CountEngines(), engines + 1);
    EXPECT_EQ(Make("racer", DRIVER_TRAFFIC, VehicleParams::kFlagNoPresentation, Vector3{8, 1, 0})
                  ->GetEventSequencer(),
              nullptr);
    // An explosion is a stimulus of the sequence (it has no handler here).
    TestExplosion explosion(IExplosion::kAffectsVehicles);
    EXPECT_TRUE(v->OnExplosion(Vector3{0, 1, 0}, v->GetPosition(), kDt, &explosion));
    delete v;
    made.erase(made.begin());
    EXPECT_EQ(EventSequencer::CountEngines(), engines);
}

TEST_F(PVehicleFactoryTest, TheTrailerFollowsTheActivityAndTheLoading) {
    PVehicle trailer(DRIVER_NONE, Cars::Get("racer"), forward, Vector3{0, 1, -8},
                     CollisionGeometry::Lookup(kModelKey), 0u, false);
    PVehicle truck(DRIVER_TRAFFIC, Cars::Get("racer"), forward, Vector3{0, 1, 0},
                   CollisionGeometry::Lookup(kModelKey), 0u, false);
    TestHitch::trailer = &trailer;
    truck.SetBehaviorOverride(BEHAVIOR_MECHANIC_RIGIDBODY, UCrc32("PVehicleTestHitch"));
    truck.CommitBehaviorOverrides();
    truck.Deactivate();
    EXPECT_FALSE(trailer.IsActive());
    // The state is passed on even when the truck's does not change.
    trailer.Activate();
    truck.Deactivate();
    EXPECT_FALSE(trailer.IsActive());
    truck.SetActivityState(IVehicle::STATE_HELD);
    EXPECT_EQ(trailer.GetActivityState(), IVehicle::STATE_HELD);

    EXPECT_FALSE(truck.IsLoading());
    auto* draw = Loaded<TestDraw>(trailer, BEHAVIOR_MECHANIC_DRAW, "PVehicleTestDraw");
    ASSERT_NE(draw, nullptr);
    EXPECT_TRUE(truck.IsLoading()); // the trailer is not drawn yet
    draw->drawn = true;
    EXPECT_FALSE(truck.IsLoading());
    TestHitch::trailer = nullptr;
}

TEST_F(PVehicleFactoryTest, ThePlayersCarIsPlacedOnAndOffTheDynamometer) {
    RecordingOnline online;
    VehicleOnlineService::Scoped scopedOnline(online);
    RecordingTargets targets;
    VehicleTargetsService::Scoped scopedTargets(targets);
    SwitchedWorld game;
    EngineWorldService::Scoped scopedGame(game);
    PVehicle* v = Make("racer", DRIVER_HUMAN, VehicleParams::kFlagNoPresentation, Vector3{5, 2, 5});
    ASSERT_NE(v, nullptr);
    // Not a player's car yet: the switch is not looked at.
    game.dyno = true;
    v->OnTaskUpdate(kDt);
    EXPECT_TRUE(targets.updated.empty());

    auto player = std::make_unique<PlayerEntity>();
    ASSERT_TRUE(player->AttachPhysics(v));
    ASSERT_TRUE(v->IsPlayer());
    v->OnTaskUpdate(kDt); // on: placed where it stands
    ASSERT_EQ(targets.updated.size(), 1u);
    const Behavior* dyno = v->FindBehavior(BEHAVIOR_MECHANIC_DYNOMETER);
    ASSERT_NE(dyno, nullptr);
    EXPECT_EQ(dyno->GetSignature(), UCrc32("Dynometer"));
    ASSERT_EQ(online.placed.size(), 1u);
    EXPECT_EQ(online.placed[0], static_cast<IPlayer*>(player.get()));
    EXPECT_FALSE(v->IsOffWorld());
    v->OnTaskUpdate(kDt); // unchanged: nothing more
    EXPECT_EQ(targets.updated.size(), 1u);
    game.dyno = false;
    v->OnTaskUpdate(kDt); // off: put back at its start, then placed where it stands
    EXPECT_EQ(targets.updated.size(), 3u);
    EXPECT_EQ(v->FindBehavior(BEHAVIOR_MECHANIC_DYNOMETER), nullptr);
    v->DetachEntity();
}

// Without a race world installed, the switch is the shared dyno record's
// running flag that the dyno screen sets.
TEST_F(PVehicleFactoryTest, WithoutARaceWorldTheSharedDynoRecordSwitchesTheDynamometer) {
    PVehicle* v = Make("racer", DRIVER_HUMAN, VehicleParams::kFlagNoPresentation, Vector3{5, 2, 5});
    ASSERT_NE(v, nullptr);
    auto player = std::make_unique<PlayerEntity>();
    ASSERT_TRUE(player->AttachPhysics(v));
    v->OnTaskUpdate(kDt);
    EXPECT_EQ(v->FindBehavior(BEHAVIOR_MECHANIC_DYNOMETER), nullptr);
    Physics::GetDynoSettings().testRunning = true;
    v->OnTaskUpdate(kDt);
    EXPECT_NE(v->FindBehavior(BEHAVIOR_MECHANIC_DYNOMETER), nullptr);
    Physics::GetDynoSettings().testRunning = false;
    v->OnTaskUpdate(kDt);
    EXPECT_EQ(v->FindBehavior(BEHAVIOR_MECHANIC_DYNOMETER), nullptr);
    v->DetachEntity();
}

TEST_F(PVehicleFactoryTest, APresetCarOrARideGivesTheVehicleItsBlueprint) {
    FakeCarConfig config;
    VehicleCarConfigService::Scoped scoped(config);
    PVehicle* preset = Make("preset", DRIVER_RACER);
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(config.presets, std::vector<std::string>{"SOMEPRESET"});
    ASSERT_NE(preset->GetBlueprint(), nullptr);
    EXPECT_EQ(preset->GetBlueprint()->mBlueprintType, 1u);
    Physics::Info::CorrectedPerformance performance;
    ASSERT_TRUE(preset->GetPerformance(performance));
    EXPECT_EQ(performance.mode, 1); // measured in the blueprint's discipline

    // A ride counts only for a car that names no preset; the fake never reads
    // the record.
    const uint8_t record[16] = {};
    const auto* ride = reinterpret_cast<const RideInfo*>(record);
    PVehicle* ridden =
        Make("racer", DRIVER_RACER, VehicleParams::kFlagNoPresentation, Vector3{8, 1, 0}, nullptr, ride);
    ASSERT_NE(ridden, nullptr);
    EXPECT_EQ(config.rides, 1);
    EXPECT_EQ(ridden->GetBlueprint()->mBlueprintType, 3u);
    // Without either the vehicle has no blueprint.
    PVehicle* plain = Make("racer", DRIVER_RACER, VehicleParams::kFlagNoPresentation, Vector3{16, 1, 0});
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetBlueprint(), nullptr);
}

TEST_F(PVehicleFactoryTest, NoRoomForAnotherComplexBodyRefusesTheVehicle) {
    std::vector<std::unique_ptr<PhysicsTest::Owner>> bodies;
    while (RigidBody::GetCount() < kPriorityBodyLimit) {
        bodies.push_back(std::make_unique<PhysicsTest::Owner>("car", 2));
        PhysicsTest::BodySpec spec;
        spec.position = Vector3{float(bodies.size()), 50.0f, 0.0f};
        ASSERT_NE(PhysicsTest::LoadBody(*bodies.back(), spec), nullptr);
    }
    const unsigned simables = ISimable::Count();
    EXPECT_EQ(Make("racer", DRIVER_RACER), nullptr);
    EXPECT_EQ(ISimable::Count(), simables);
    EXPECT_EQ(IVehicle::Count(VEHICLE_ALL), 0u);
    bodies.pop_back();
    EXPECT_NE(Make("racer", DRIVER_RACER), nullptr);
}

bool SoundOff() {
    return false;
}

TEST_F(PVehicleFactoryTest, NoSoundBehaviourWhileTheGamesSoundIsOffOrForAGhost) {
    PVehicle v(DRIVER_RACER, Cars::Get("noisy"), forward, Vector3{0, 1, 0},
               CollisionGeometry::Lookup(kModelKey), 0u, false);
    EXPECT_NE(v.FindBehavior(BEHAVIOR_MECHANIC_AUDIO), nullptr);
    EXPECT_EQ(v.GetBehaviorSignature(BEHAVIOR_MECHANIC_AUDIO), UCrc32("PVehicleTestSound"));
    VehicleAudioOver<&SoundOff> off;
    {
        VehicleAudioService::Scoped scoped(off);
        EXPECT_EQ(v.GetBehaviorSignature(BEHAVIOR_MECHANIC_AUDIO), UCrc32());
    }
    v.SetDriverClass(DRIVER_GHOST);
    EXPECT_EQ(v.GetBehaviorSignature(BEHAVIOR_MECHANIC_AUDIO), UCrc32());
    EXPECT_EQ(v.FindBehavior(BEHAVIOR_MECHANIC_AUDIO), nullptr);
}

} // namespace

// ---- vehicle management -------------------------------------------------------------

namespace {

// Four car types of the "Cop" memory class (1023 KB); "SHARED" shares one
// model between its cars.
class ManagedCarTypes final : public VehicleCarTypes, public VehicleCarMemory {
public:
    uint32_t GetCarTypeKey(const char* name) override {
        for (const char* known : {"TYPEA", "TYPEB", "TYPEC", "SHARED"})
            if (std::string(name) == known) return Key(known);
        return 0;
    }
    const char* GetMemoryClass(uint32_t) override { return "Cop"; }
    uint32_t GetMemoryBudget() override { return budget; }
    int GetCarTypeClass(uint32_t carType) override { return carType == Key("SHARED") ? 1 : 0; }
    uint32_t budget = 0xFFFFFFFFu;
};
constexpr uint32_t kCopMemory = 1023u * 1024u;

// A vehicle holder: it keeps the vehicles it protects and forgets those
// released.
class Holder final : public UCOM::Object, public IVehicleCache {
public:
    Holder(uint32_t owner, std::vector<PVehicle*>& made) : IVehicleCache(this), mOwner(owner), mMade(made) {}
    uint32_t GetOwnerValue() const override { return mOwner; }
    const char* GetCacheName() const override { return "Holder"; }
    bool CanRelease(const IVehicle& v, const IVehicleCache*) const override {
        return std::find(keep.begin(), keep.end(), &v) == keep.end() && !keepAll;
    }
    void OnVehicleReleased(const IVehicle& v) override {
        released.push_back(&v);
        releasedTypes.push_back(v.GetCarType());
        mMade.erase(std::remove(mMade.begin(), mMade.end(), &v), mMade.end());
    }
    // The released vehicles (gone: compare only) and their car types.
    std::vector<const IVehicle*> keep, released;
    std::vector<uint32_t> releasedTypes;
    bool keepAll = false;

private:
    uint32_t mOwner;
    std::vector<PVehicle*>& mMade;
};


class VehicleManagementTest : public PVehicleFactoryTest {
protected:
    PVehicle* Presented(const char* car, int i) {
        return Make(car, DRIVER_TRAFFIC, 0, Vector3{float(i) * 6.0f, 1.0f, 0.0f}, &requester);
    }
    unsigned CountOf(const char* carType) const {
        unsigned n = 0;
        for (unsigned i = 0; i < IVehicle::Count(VEHICLE_ALL); ++i)
            if (IVehicle::Get(VEHICLE_ALL, i)->GetCarType() == Key(carType)) ++n;
        return n;
    }

    ManagedCarTypes types;
    VehicleCarTypesService::Scoped typesScope{types};
    VehicleCarMemoryService::Scoped memoryScope{types};
    Holder requester{1, made};
};

TEST_F(VehicleManagementTest, AThirteenthVehicleDeletesOneOfTheMostCommonCarType) {
    const char* fleet[12] = {"typeA", "typeB", "typeA", "typeC", "typeA", "typeB",
                             "typeA", "typeC", "typeB", "typeA", "typeC", "typeB"};
    for (int i = 0; i < 12; ++i)
        ASSERT_NE(Presented(fleet[i], i), nullptr) << i;
    const IVehicle* firstA = IVehicle::Get(VEHICLE_ALL, 0);
    ASSERT_NE(Presented("typeC", 12), nullptr);
    EXPECT_EQ(IVehicle::Count(VEHICLE_ALL), 12u);
    EXPECT_EQ(CountOf("TYPEA"), 4u);
    EXPECT_EQ(CountOf("TYPEC"), 4u);
    ASSERT_EQ(requester.released.size(), 1u);
    EXPECT_EQ(requester.released[0], firstA) << "the first of the type, in chain order";
}

TEST_F(VehicleManagementTest, ProtectedVehiclesAreKeptAndARefusalDeletesNothing) {
    for (int i = 0; i < 12; ++i)
        ASSERT_NE(Presented(i % 2 == 0 ? "typeA" : "typeB", i), nullptr);
    // Another owner's holder keeps every car: no room, nothing deleted.
    Holder other(2, made);
    other.keepAll = true;
    EXPECT_EQ(Presented("typeC", 12), nullptr);
    EXPECT_EQ(IVehicle::Count(VEHICLE_ALL), 12u);
    EXPECT_TRUE(requester.released.empty());
    // A holder of the requester's own owner is not asked.
    Holder same(1, made);
    same.keepAll = true;
    other.keepAll = false;
    other.keep = {IVehicle::Get(VEHICLE_ALL, 0), IVehicle::Get(VEHICLE_ALL, 2)};
    ASSERT_NE(Presented("typeC", 12), nullptr);
    // Two type A cars kept leave four of A and six of B to choose from: one
    // of the most common type goes.
    ASSERT_EQ(other.released.size(), 1u);
    EXPECT_EQ(other.releasedTypes[0], Key("TYPEB"));
    // Without a requester nothing is made room for.
    EXPECT_EQ(Make("typeC", DRIVER_TRAFFIC, 0, Vector3{-30, 1, 0}, nullptr), nullptr);
}

// The program's caches (race status, ghost cars, a tractor's trailer link)
// keep no owner value: a requester without one must still ask them, or a
// coupled trailer or a racer's car is deleted to make room.
TEST_F(VehicleManagementTest, CachesWithoutOwnerValuesStillVetoEachOthersRequests) {
    for (int i = 0; i < 12; ++i)
        ASSERT_NE(Presented("typeA", i), nullptr);
    Holder asking(0, made), keeper(0, made);
    keeper.keepAll = true;
    EXPECT_EQ(Make("typeB", DRIVER_TRAFFIC, 0, Vector3{-30, 1, 0}, &asking), nullptr);
    EXPECT_EQ(IVehicle::Count(VEHICLE_ALL), 12u);
    EXPECT_TRUE(asking.released.empty());
    keeper.keepAll = false;
    const IVehicle* kept = IVehicle::Get(VEHICLE_ALL, 0);
    keeper.keep = {kept};
    ASSERT_NE(Make("typeB", DRIVER_TRAFFIC, 0, Vector3{-30, 1, 0}, &asking), nullptr);
    ASSERT_EQ(keeper.released.size(), 1u);
    EXPECT_NE(keeper.released[0], kept);
}

TEST_F(VehicleManagementTest, DeadVehiclesGoFirst) {
    for (int i = 0; i < 12; ++i)
        ASSERT_NE(Presented("typeA", i), nullptr);
    PVehicle* dead = made[5];
    const HSIMABLE handle = dead->GetInstanceHandle();
    dead->Kill();
    made.erase(made.begin() + 5);
    ASSERT_NE(Presented("typeB", 12), nullptr);
    EXPECT_TRUE(requester.released.empty()) << "the dead one made the room";
    EXPECT_EQ(IVehicle::Count(VEHICLE_ALL), 12u);
    // Deleted at once, not left for the collector.
    EXPECT_EQ(ISimable::FindInstance(handle), nullptr);
    EXPECT_EQ(CountOf("TYPEA"), 11u);
}

TEST_F(VehicleManagementTest, MemoryIsFreedFromTheRarestCarTypeAndSharedModelsCountOnce) {
    types.budget = 3 * kCopMemory;
    ASSERT_NE(Presented("typeA", 0), nullptr);
    ASSERT_NE(Presented("typeA", 1), nullptr);
    ASSERT_NE(Presented("typeB", 2), nullptr);
    EXPECT_EQ(VehicleManagement::MemoryInUse(), 3 * kCopMemory);
    // A fourth model does not fit: the car type with the fewest vehicles
    // makes room.
    ASSERT_NE(Presented("typeC", 3), nullptr);
    ASSERT_EQ(requester.released.size(), 1u);
    EXPECT_EQ(requester.releasedTypes[0], Key("TYPEB"));
    EXPECT_EQ(VehicleManagement::MemoryInUse(), 3 * kCopMemory);

    // Cars of a shared model: the model counts once and a second car of it
    // asks for nothing.
    for (PVehicle* v : made)
        delete v;
    made.clear();
    requester.released.clear();
    types.budget = 2 * kCopMemory;
    ASSERT_NE(Presented("shared", 0), nullptr);
    ASSERT_NE(Presented("typeA", 1), nullptr);
    ASSERT_NE(Presented("shared", 2), nullptr);
    EXPECT_TRUE(requester.released.empty());
    EXPECT_EQ(VehicleManagement::MemoryInUse(), 2 * kCopMemory);
    // Vehicles without a car model hold no memory.
    ASSERT_NE(Make("typeB", DRIVER_TRAFFIC, VehicleParams::kFlagNoPresentation, Vector3{30, 1, 0}), nullptr);
    EXPECT_EQ(VehicleManagement::MemoryInUse(), 2 * kCopMemory);
}

// ---- tractor and trailer

std::vector<HSIMABLE> gDetached;

class TractorTest : public PVehicleFactoryTest {
protected:
    void SetUp() override {
        PVehicleFactoryTest::SetUp();
        gDetached.clear();
        EJointDetached::SetAction([](EJointDetached& e) { gDetached.push_back(e.mHandle); });
    }
    void TearDown() override {
        EJointDetached::SetAction(nullptr);
        PVehicleFactoryTest::TearDown();
        Sim::FlushDeferredReleases();
    }
    // The trailer is a presented vehicle: its car type must be known.
    ManagedCarTypes types;
    VehicleCarTypesService::Scoped typesScope{types};
    VehicleCarMemoryService::Scoped memoryScope{types};
    // The tractor's body and its articulation.
    static RBTractor* Body(PVehicle* v) {
        return static_cast<RBTractor*>(static_cast<UCOM::Object*>(v)->QueryInterface<IArticulatedVehicle>());
    }
    static RigidBody* BodyOf(IVehicle* v) {
        return static_cast<RigidBody*>(v->UCOM::IUnknown::GetOwner()->QueryInterface<CollisionGeometry::IBoundable>());
    }
};

TEST_F(TractorTest, ATractorSpawnsAndCouplesItsTrailerBehindIt) {
    PVehicle* tractor = Make("tractor", DRIVER_RACER, VehicleParams::kFlagNoPresentation, Vector3{0.0f, 1.0f, 30.0f});
    ASSERT_NE(tractor, nullptr);
    RBTractor* hitch = Body(tractor);
    ASSERT_NE(hitch, nullptr);
    IVehicle* trailer = hitch->GetTrailer();
    ASSERT_NE(trailer, nullptr);
    EXPECT_EQ(trailer->GetDriverClass(), DRIVER_NONE);
    EXPECT_TRUE(hitch->IsCoupled());
    EXPECT_NE(hitch->GetCouplingTask(), nullptr);
    RigidBody* trailerBody = BodyOf(trailer);
    ASSERT_NE(trailerBody, nullptr);
    EXPECT_TRUE(Dynamics::Articulation::Joint::AreJointed(hitch, trailerBody));
    EXPECT_FLOAT_EQ(hitch->GetOwnAnchor().z, -1.5f);
    EXPECT_FLOAT_EQ(hitch->GetTrailerAnchor().z, 5.0f);
    // Placed joint on joint: 6.5 m behind the tractor, facing the same way.
    EXPECT_NEAR(trailerBody->GetPosition().z, 30.0f - 6.5f, 1e-3f);
    EXPECT_NEAR(trailerBody->GetForwardVector().z, 1.0f, 1e-4f);

    // Coupling again changes nothing; the pair never tests against each other.
    const unsigned joints = Dynamics::Articulation::Joint::Count();
    hitch->SetCoupled(true);
    EXPECT_EQ(Dynamics::Articulation::Joint::Count(), joints);
    EXPECT_FALSE(hitch->ShouldTestPair(*trailerBody));
    // The trailer is kept from being released while it hangs on; others may go.
    EXPECT_FALSE(hitch->CanRelease(*trailer, nullptr));
    EXPECT_TRUE(hitch->CanRelease(*tractor, nullptr));
    EXPECT_STREQ(hitch->GetCacheName(), "RBTractor");
    EXPECT_TRUE(gDetached.empty());

    // A tractor whose trailer collection does not exist stays alone.
    PVehicle* lone = Make("lonetractor", DRIVER_RACER, VehicleParams::kFlagNoPresentation, Vector3{40.0f, 1.0f, 0.0f});
    ASSERT_NE(lone, nullptr);
    EXPECT_EQ(Body(lone)->GetTrailer(), nullptr);
    EXPECT_FALSE(Body(lone)->IsCoupled());
}

// A driver's controls put on a car of the test: brake and handbrake.
class Pedals final : public IInput {
public:
    explicit Pedals(UCOM::Object* owner) : IInput(owner) {}
    void ClearInput() override { brake = handbrake = 0.0f; }
    float GetBrake() const override { return brake; }
    float GetGas() const override { return 0.0f; }
    float GetSteering() const override { return 0.0f; }
    bool QueryFalse5() const override { return false; }
    float GetOversteer() const override { return 0.0f; }
    bool IsNitrousOn() const override { return false; }
    float GetHandbrake() const override { return handbrake; }
    float GetClutch() const override { return 0.0f; }
    void SetSteering(float) override {}
    void SetOversteer(float) override {}
    void SetGas(float) override {}
    void SetBrake(float v) override { brake = v; }
    void SetNitrous(bool) override {}
    void SetHandbrake(float v) override { handbrake = v; }
    void IgnoredSetter(uint32_t) override {}
    void SetClutch(float) override {}
    bool IsLookingBack() const override { return false; }
    bool IsPullingBack() const override { return false; }
    float GetCameraRotation() const override { return 0.0f; }
    bool HasCameraInput() const override { return false; }
    bool IsAutomaticTransmission() const override { return true; }
    bool UsesClutch() const override { return false; }
    int GetTractionControl() const override { return 0; }
    int GetStabilityControl() const override { return 0; }
    int GetAntiLockBrakes() const override { return 0; }
    int GetInputProfile() const override { return 0; }
    float brake = 0.0f, handbrake = 0.0f;
};

// While coupled the trailer brakes with the tractor and is intangible with
// it; uncoupled, its brakes are let go and it keeps its own intangibility.
TEST_F(TractorTest, TheCoupledTrailerBrakesAndGoesIntangibleWithTheTractor) {
    PVehicle* tractor =
        Make("tractor", DRIVER_RACER, VehicleParams::kFlagNoPresentation, Vector3{0.0f, 1.0f, 30.0f});
    ASSERT_NE(tractor, nullptr);
    RBTractor* hitch = Body(tractor);
    ASSERT_TRUE(hitch->IsCoupled());
    UCOM::Object* trailerObject = hitch->GetTrailer()->UCOM::IUnknown::GetOwner();
    IRBVehicle* trailerBody = trailerObject->QueryInterface<IRBVehicle>();
    ASSERT_NE(trailerBody, nullptr);
    // The drivers' controls, as their driver behaviours register them.
    Pedals own(tractor), theirs(trailerObject);
    hitch->OnBehaviorChange(BEHAVIOR_MECHANIC_INPUT);

    own.brake = 0.6f;
    own.handbrake = 1.0f;
    hitch->UpdateCoupling(0.1f);
    EXPECT_FLOAT_EQ(theirs.brake, 0.6f);
    EXPECT_FLOAT_EQ(theirs.handbrake, 1.0f);

    hitch->DisableCollisions(77u, 3.0f);
    EXPECT_EQ(trailerBody->GetCollisionsOffKey(), 77u);

    hitch->SetCoupled(false);
    EXPECT_FLOAT_EQ(theirs.brake, 0.0f);
    EXPECT_FLOAT_EQ(theirs.handbrake, 0.0f);
    hitch->DisableCollisions(0u, 0.0f);
    EXPECT_EQ(trailerBody->GetCollisionsOffKey(), 77u)
        << "an uncoupled trailer is not the tractor's to change";
}

TEST_F(TractorTest, TheCombinationUncouplesWhenItsUpVectorsPartOrItIsOffItsWheelsOverTwoSeconds) {
    PVehicle* tractor = Make("tractor", DRIVER_RACER, VehicleParams::kFlagNoPresentation, Vector3{0.0f, 1.0f, 30.0f});
    ASSERT_NE(tractor, nullptr);
    RBTractor* hitch = Body(tractor);
    ASSERT_TRUE(hitch->IsCoupled());
    RigidBody* trailerBody = BodyOf(hitch->GetTrailer());
    const HSIMABLE tractorHandle = tractor->GetInstanceHandle();
    const HSIMABLE trailerHandle = hitch->GetTrailer()->GetSimable()->GetInstanceHandle();

    // Rolled 20 degrees each way: both upright enough, but their up vectors
    // agree by only cos 40 (0.77 < 0.8): uncoupled at the next task run.
    hitch->SetOrientation(PhysicsTest::AxisRotation(Vector3{0, 0, 1}, 20.0f / 360.0f));
    trailerBody->SetOrientation(PhysicsTest::AxisRotation(Vector3{0, 0, 1}, -20.0f / 360.0f));
    hitch->UpdateCoupling(1.0f / 6.0f);
    EventSys::PumpGeneralQueue();
    EXPECT_FALSE(hitch->IsCoupled());
    EXPECT_FALSE(Dynamics::Articulation::Joint::AreJointed(hitch, trailerBody));
    EXPECT_EQ(gDetached, (std::vector<HSIMABLE>{tractorHandle, trailerHandle}));
    EXPECT_EQ(hitch->GetCouplingTask(), nullptr);
    // Uncoupling an uncoupled pair posts nothing.
    hitch->SetCoupled(false);
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(gDetached.size(), 2u);

    // A reset tractor picks its trailer up again, behind it.
    hitch->SetOrientation(Matrix4Identity());
    trailerBody->SetOrientation(Matrix4Identity());
    hitch->ResetTo(Matrix4Identity(), Vector3{0.0f, 1.0f, 60.0f});
    EXPECT_TRUE(hitch->IsCoupled());
    EXPECT_NEAR(trailerBody->GetPosition().z, 60.0f - 6.5f, 1e-3f);
    EXPECT_FLOAT_EQ(hitch->GetUncoupleTimer(), 0.0f);

    // These cars have no wheels down: at a sixth of a second per run, 12 runs
    // (1.9999998 s) keep the pair coupled, the 13th uncouples it.
    for (int run = 0; run < 12; ++run)
        hitch->UpdateCoupling(1.0f / 6.0f);
    EXPECT_TRUE(hitch->IsCoupled()) << hitch->GetUncoupleTimer();
    hitch->UpdateCoupling(1.0f / 6.0f);
    EXPECT_FALSE(hitch->IsCoupled());
}

} // namespace
