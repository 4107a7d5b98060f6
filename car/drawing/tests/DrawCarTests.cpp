#include "DrawTestCar.h"
#include "TestCarTypes.h"

#include "attrib/tests/support/VaultWriter.h"
#include "car/CarSlotID.h"
#include "car/drawing/CarRenderInfo.h"
#include "car/drawing/DrawVehicle.h"
#include "car/drawing/SimpleRenderConns.h"
#include "car/drawing/VehicleRenderConn.h"
#include "core/Hash.h"
#include "core/Math.h"
#include "frontend/dal/blueprint/FEBlueprint.h"
#include "render/cars/CarLights.h"
#include "vehicle/geometry/CollisionGeometry.h"
#include "vehicle/geometry/ModelTrigger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using DrawTest::TestCar;
using RenderConn::Pkt_Car_Service;

// The parameters hold the addresses of locals, so signature and none must live through the
// CreateBehavior call. The caller owns the result, which is null when the factory refuses the
// owner; callers check the pointer or the cast from it before going on.
std::unique_ptr<Behavior> Load(TestCar& car, const char* name) {
    const UCrc32 signature(name);
    const Sim::Param none{};
    const BehaviorParams params{&none, &car, &signature, &BEHAVIOR_MECHANIC_DRAW};
    return std::unique_ptr<Behavior>(CreateBehavior(signature, params));
}

// The packet a car's connection gets served this frame.
struct Served {
    // What the connection's Service returned. The packet is handed back either way, so a test that
    // cares must look at this first.
    bool ok;
    std::unique_ptr<Pkt_Car_Service> packet;
};
// The packet is made as in view at distance 12, values the wheel test reads back through InView
// and GetViewDistance. The connection may be null: the test without a chassis passes one and
// expects false.
Served Serve(DrawCar& draw) {
    auto packet = std::make_unique<Pkt_Car_Service>(true, 12.0f);
    const bool ok = Sim::Connection::Service(draw.GetRenderConnection(), packet.get());
    return {ok, std::move(packet)};
}

// Turns a light's name into its key and then into its bit in the light masks. A result of 0 would
// make mask checks pass without testing anything, so the lights test first asserts two of its
// bits.
uint32_t LightMask(const char* name) {
    return render::GetCarLightBit(Attrib::StringToKey(name));
}

TEST(DrawBehaviours, FactoriesAndDrawKinds) {
    struct Row {
        const char* name;
        int driverClass;
        int kind;
    };
    // The driver class changes the expected kind only in the DrawRaceCar rows: class 3 gives 2
    // there, but 4, 3 and 6 under the other three names. Classes 0 and 9 share kind 0, and 3 and 2
    // share kind 2.
    const Row rows[] = {{"DrawTraffic", 3, 4}, {"DrawCopCar", 3, 3},  {"DrawNISCar", 3, 6},
                        {"DrawRaceCar", 0, 0}, {"DrawRaceCar", 9, 0}, {"DrawRaceCar", 6, 1},
                        {"DrawRaceCar", 8, 7}, {"DrawRaceCar", 3, 2}, {"DrawRaceCar", 2, 2}};
    // Declared ahead of the cars so that it is destroyed after them and their behaviours. Inside
    // the loop the behaviour likewise goes before the car it was built on.
    const DrawTest::TestCarTypes types;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TestCar car;
        car.driverClass = static_cast<DriverClass>(r.driverClass);
        auto b = Load(car, r.name);
        ASSERT_NE(b, nullptr);
        auto* draw = dynamic_cast<DrawCar*>(b.get());
        ASSERT_NE(draw, nullptr);
        auto* conn = static_cast<CarRenderConn*>(draw->GetRenderConnection());
        ASSERT_NE(conn, nullptr);
        EXPECT_EQ(conn->mDrawKind, r.kind);
        EXPECT_EQ(conn->GetWorldID(), 0x3001u);
        EXPECT_EQ(conn->mCarTypeKey, StringHash("TESTCAR"));
        EXPECT_EQ(conn->mBlueprint, nullptr) << "the vehicle has no blueprint";
        using Models = UTL::Listable<IModel, Sim::kMaxModels>;
        // The new behaviour must be the last entry in the global model list, so nothing else may
        // register a model between Load and this check.
        EXPECT_EQ(Models::Get(Models::Count() - 1), static_cast<IModel*>(draw));
    }
}

// Compares addresses, not contents: the connection must carry the very pointer the vehicle gives
// out. The blueprint is declared before the behaviour, so it outlives the connection that refers
// to it.
TEST(DrawBehaviours, TheConnectionIsOpenedWithTheVehiclesBlueprint) {
    const DrawTest::TestCarTypes types;
    TestCar car;
    FEBlueprint blueprint{};
    car.blueprint = &blueprint;
    auto b = Load(car, "DrawRaceCar");
    auto* draw = dynamic_cast<DrawCar*>(b.get());
    ASSERT_NE(draw, nullptr);
    auto* conn = static_cast<CarRenderConn*>(draw->GetRenderConnection());
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(conn->mBlueprint, &blueprint);
}

// Two different refusals. A vehicle without a chassis still gets its behaviour, only with a null
// connection, and IsDrawn must cope with that. An owner that is no vehicle gets no behaviour at
// all.
TEST(DrawBehaviours, NoChassisNoConnectionNoVehicleNoRaceCar) {
    TestCar car(false);
    auto b = Load(car, "DrawRaceCar");
    auto* draw = dynamic_cast<DrawCar*>(b.get());
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->GetRenderConnection(), nullptr);
    EXPECT_FALSE(draw->IsDrawn());
    EXPECT_FALSE(Serve(*draw).ok);

    // The least a physics object needs to be constructible. It goes in with the same signature and
    // mechanic that work for a TestCar, so the null result can only come from the owner.
    struct NotAVehicle : PhysicsObject {
        NotAVehicle() : PhysicsObject(Attrib::Instance(), 1, 7, 0) {}
        void OnTaskUpdate(float) override {}
        ICauseHolder* GetCauseHolder() override { return nullptr; }
        const ICauseHolder* GetCauseHolder() const override { return nullptr; }
    } prop;
    const UCrc32 signature("DrawRaceCar");
    const Sim::Param none{};
    const BehaviorParams params{&none, &prop, &signature, &BEHAVIOR_MECHANIC_DRAW};
    EXPECT_EQ(CreateBehavior(signature, params), nullptr);
}

// Member order matters: destruction runs backwards, so the behaviour goes before the car and the
// car before its types. The draw pointer is borrowed from behaviour and must not be deleted. A
// failed ASSERT in SetUp keeps the test body from running, so tests may use draw unchecked.
class ServicePacket : public ::testing::Test {
protected:
    void SetUp() override {
        behaviour = Load(car, "DrawRaceCar");
        draw = dynamic_cast<DrawRaceCar*>(behaviour.get());
        ASSERT_NE(draw, nullptr);
        ASSERT_NE(draw->GetRenderConnection(), nullptr);
    }
    const DrawTest::TestCarTypes types;
    TestCar car;
    std::unique_ptr<Behavior> behaviour;
    DrawRaceCar* draw = nullptr;
};

TEST_F(ServicePacket, WheelsGoToTheirSlotsWithTheRearPairSwapped) {
    auto& ch = *car.chassis;
    // Every wheel gets its own load, radius and spin, so a value landing in the wrong slot shows.
    // Wheel 3, for instance, carries load 4000 and must turn up in slot 2.
    for (int i = 0; i < 4; ++i) {
        ch.load[i] = 1000.0f * (i + 1);
        ch.radius[i] = 0.3f + 0.01f * i;
        ch.spin[i] = 10.0f * (i + 1);
        ch.compression[i] = 0.05f;
        ch.rideHeight[i] = 0.1f;
    }
    ch.onGround[3] = false;
    // Steering is set in turns and served in radians with the sign flipped: 0.125 becomes -0.785.
    // The 0.75 on the next line is cut to 0.5 first and comes out as -3.1415927.
    ch.steer[0] = 0.125f; // an eighth of a turn
    ch.steer[1] = 0.75f;  // clamped to half a turn
    // The excess is the size of the slip less the target: 0.4 - 0.1 = 0.3. The negative sign here
    // shows that the magnitude is what counts.
    ch.slip[1] = -0.4f;
    ch.target[1] = 0.1f;
    ch.lateral[0] = -2.5f;
    // The bit masks use packet slots, not wheel numbers, so a flat tyre on wheel 2 sets bit 3, and
    // the damage to wheel 3 below sets bit 2.
    car.tyres.state[2] = ISpikeable::TIRE_FLAT;
    car.wheelDamage.state[3] = 1;
    const Served s = Serve(*draw);
    ASSERT_TRUE(s.ok);
    const Pkt_Car_Service& p = *s.packet;
    // Packet slot of wheel i: 0, 1, 3, 2.
    const int slotOf[4] = {0, 1, 3, 2};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const int u = slotOf[i];
        EXPECT_EQ(p.mWheels.load[u], 1000.0f * (i + 1));
        EXPECT_FLOAT_EQ(p.mWheels.groundSpeed[u], (0.3f + 0.01f * i) * 10.0f * (i + 1));
        // Travel is radius plus compression less ride height; for wheel 1 that is 0.31 + 0.05 -
        // 0.1 = 0.26. Ground speed above is radius times spin, 0.31 * 20 = 6.2 for the same wheel.
        EXPECT_FLOAT_EQ(p.mWheels.travel[u], 0.3f + 0.01f * i + 0.05f - 0.1f);
    }
    EXPECT_FLOAT_EQ(p.mWheels.steering[0], -0.125f * kTwoPi);
    EXPECT_FLOAT_EQ(p.mWheels.steering[1], -3.1415927f);
    EXPECT_EQ(p.mWheels.steering[2], 0.0f); // rear wheels keep no angle
    EXPECT_EQ(p.mContactBits, 0xB);         // wheel 3 (slot 2) is off the ground
    EXPECT_FLOAT_EQ(p.mWheels.slipExcess[1], 0.3f);
    EXPECT_FLOAT_EQ(p.mWheels.lateralSlip[0], 2.5f);
    EXPECT_EQ(p.mFlatTyreBits, 1u << 3);
    EXPECT_EQ(p.mWheelDamageBits, 1u << 2);
    EXPECT_EQ(p.mInView, 1);
    EXPECT_TRUE(draw->InView());
    EXPECT_EQ(draw->GetViewDistance(), 12.0f);
}

TEST_F(ServicePacket, DriftSteeringNeedsDriftModeSlipAndSpeed) {
    struct Row {
        int mode;
        float input, slip, speed;
        bool drift;
    };
    // The first two rows drift, one to each side; each later row spoils a single condition of the
    // first. Slip must have the sign of the input, 0.05 is enough where 0.04 is not, a speed of 1
    // is too low, and grip mode never drifts.
    const Row rows[] = {
        {IVehicle::RACE_MODE_DRIFT, 0.8f, 0.05f, 10.0f, true},
        {IVehicle::RACE_MODE_DRIFT, -0.8f, -0.05f, 10.0f, true},
        {IVehicle::RACE_MODE_DRIFT, 0.8f, -0.05f, 10.0f, false},
        {IVehicle::RACE_MODE_DRIFT, 0.8f, 0.04f, 10.0f, false},
        {IVehicle::RACE_MODE_DRIFT, 0.8f, 0.05f, 1.0f, false},
        {IVehicle::RACE_MODE_GRIP, 0.8f, 0.05f, 10.0f, false},
    };
    car.chassis->steer[0] = 0.1f;
    for (const Row& r : rows) {
        car.raceMode = r.mode;
        car.input.steering = r.input;
        car.slipTurns = r.slip;
        car.speed = r.speed;
        const Served s = Serve(*draw);
        EXPECT_EQ(draw->IsDrifting(), r.drift) << r.input << " " << r.slip << " " << r.speed;
        // While drifting the angle comes from the input and not from the wheel: 0.8 gives 0.3 * pi
        // / 2 = 0.471, and -0.8 gives -1.3 * pi / 2 = -2.042. Otherwise the chassis angle of 0.1
        // turns is used, 0.628. The packet holds the negated value.
        const float t = r.drift ? (r.input - 0.5f) * 3.1415927f * 0.5f : 0.1f * kTwoPi;
        EXPECT_FLOAT_EQ(s.packet->mWheels.steering[0], -t);
    }
}

TEST_F(ServicePacket, LightsZonesAndHiddenParts) {
    const uint32_t lhead = LightMask("LIGHT_LHEAD");
    const uint32_t rbrake = LightMask("LIGHT_RBRAKE");
    const uint32_t copred = LightMask("LIGHT_COPRED");
    ASSERT_NE(lhead, 0u);
    ASSERT_NE(rbrake, 0u);
    // Three lights are on, but the broken one is taken out, which leaves lhead and copred in
    // mLightsOn. The cracked light stays on and is also reported in mLightsSecond.
    car.lightsOn = lhead | rbrake | copred;
    car.lights.broken = rbrake; // broken wins over switched on
    car.lights.cracked = lhead;
    car.lights.zonesA = 0x4;
    car.lights.zonesB = 0x20 | 0x40; // 0x40 is no zone bit
    // The slot name keys are set up before the key of part 60 is asked for, since HidePart below
    // is given that key and the packet must map it back to bit 60.
    InitCarSlotNameKeys();
    const uint32_t hood = GetCarPartModelNameKey(60);
    draw->HidePart(hood);
    draw->HidePart(0xDEAD); // not a part model: no bit
    const Served s = Serve(*draw);
    const Pkt_Car_Service& p = *s.packet;
    EXPECT_EQ(p.mBrokenLights, rbrake);
    EXPECT_EQ(p.mLightsOn, lhead | copred);
    EXPECT_EQ(p.mLightsSecond, lhead);
    EXPECT_EQ(p.mZoneA, 0x4u);
    EXPECT_EQ(p.mZoneB, 0x20u);
    EXPECT_TRUE(p.IsPartHiddenBit(60));
    // Bit 60 lies in word 1 at position 28. The other three words must be 0 and word 1 must match
    // exactly, which also proves that the unknown key 0xDEAD left no bit behind.
    EXPECT_EQ(p.mPartHidden[0] | p.mPartHidden[2] | p.mPartHidden[3], 0u);
    EXPECT_EQ(p.mPartHidden[1], 1u << (60 - 32));
    EXPECT_EQ(p.mRollScale, 1.0f);
    EXPECT_EQ(p.mDriverClass, DRIVER_RACER);
}

TEST_F(ServicePacket, EngineValuesAndFullThrottle) {
    struct Row {
        int gear;
        bool staged;
        float throttle;
        const char* goal;
        float rpm, power;
        bool full;
        float speed, normPower; // -1: left at 0
    };
    // The expected speeds fit a line from 1000 to 7000 rpm: (4000 - 1000) / 6000 = 0.5, 2500 gives
    // 0.25, and 8000 is capped at 1. The powers fit 50 to 250: 150 gives 0.5, 100 gives 0.25, and
    // 10 is held at 0. Gear 3 unstaged gets neither value yet still counts as full throttle, while
    // the touge goal suppresses only the full throttle flag.
    const Row rows[] = {
        {1, false, 1.0f, "AIGoalRacer", 4000.0f, 150.0f, true, 0.5f, 0.5f},
        {0, false, 0.5f, nullptr, 8000.0f, 10.0f, false, 1.0f, 0.0f},
        {2, true, 1.0f, nullptr, 2500.0f, 100.0f, true, 0.25f, 0.25f},
        {3, false, 1.0f, nullptr, 4000.0f, 150.0f, true, -1.0f, -1.0f},
        {1, false, 1.0f, "AIGoalTougeRace", 4000.0f, 150.0f, false, 0.5f, 0.5f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.gear);
        car.gearbox.gear = r.gear;
        car.staged = r.staged;
        car.engine.throttle = r.throttle;
        car.engine.rpm = r.rpm;
        car.engine.power = r.power;
        // The car is shared by all rows, so the AI of the row before is dropped; otherwise its
        // goal would still apply to rows that name none.
        car.ai.reset();
        if (r.goal != nullptr) {
            car.ai = std::make_unique<DrawTest::TestAI>(&car);
            car.ai->goal = UCrc32(r.goal);
        }
        const Served s = Serve(*draw);
        EXPECT_EQ(s.packet->mGear, r.gear);
        EXPECT_EQ(s.packet->mFullThrottle, r.full ? 1 : 0);
        EXPECT_FLOAT_EQ(s.packet->mEngineSpeed, r.speed < 0 ? 0.0f : r.speed);
        EXPECT_FLOAT_EQ(s.packet->mEnginePower, r.normPower < 0 ? 0.0f : r.normPower);
    }
    car.engineDamage.blown = true;
    EXPECT_EQ(Serve(*draw).packet->mEngineDamage, 1);
}

TEST_F(ServicePacket, ReleasedOrInactiveCarsServeNothing) {
    ASSERT_TRUE(Serve(*draw).ok);
    EXPECT_TRUE(draw->InView());
    // Inactivity can be undone: service fails and also clears the in-view flag left by the earlier
    // success, but it works again once the car is active.
    car.active = false;
    EXPECT_TRUE(draw->IsInactive());
    EXPECT_FALSE(Serve(*draw).ok);
    EXPECT_FALSE(draw->InView());
    car.active = true;
    ASSERT_TRUE(Serve(*draw).ok);
    draw->Deactivate(); // releases it for good
    // Setting the car active again rules out the inactive flag as the cause, so the refusal that
    // follows comes from the release itself.
    car.active = true;
    EXPECT_FALSE(Serve(*draw).ok);
    EXPECT_FALSE(draw->InView());
}

TEST_F(ServicePacket, HidingTwiceNeedsTwoShows) {
    const uint32_t key = 0x1234;
    // A show without a matching hide must not be stored as credit, or the first hide below would
    // be cancelled by it.
    draw->ShowPart(key); // absent: nothing
    EXPECT_TRUE(draw->IsPartShown(key));
    draw->HidePart(key);
    draw->HidePart(key);
    draw->ShowPart(key);
    EXPECT_FALSE(draw->IsPartShown(key));
    draw->ShowPart(key);
    EXPECT_TRUE(draw->IsPartShown(key));
    draw->HidePart(key);
    // Drops whatever hides are outstanding, so no matching ShowPart is needed afterwards.
    draw->ResetAttachments();
    EXPECT_TRUE(draw->IsPartShown(key));
}

TEST_F(ServicePacket, ConnectionIsDrawnOnceServicedAndClosedOnRelease) {
    auto* conn = static_cast<CarRenderConn*>(draw->GetRenderConnection());
    EXPECT_FALSE(draw->IsDrawn());
    conn->Update(0.0f);
    EXPECT_FALSE(draw->IsDrawn()) << "no drawable car yet";
    // Update alone does not make the car drawn; it needs a loaded CarRenderInfo first. The object
    // is created here and handed over, and the test does not delete it.
    conn->OnLoaded(new CarRenderInfo(conn->mRide));
    conn->Update(0.0f);
    EXPECT_TRUE(draw->IsDrawn());
    EXPECT_EQ(VehicleRenderConn::FindByWorldID(0x3001), conn);
    // Release closes the connection, so conn must not be used from here on. The checks go through
    // the behaviour and the world ID lookup instead.
    draw->Release();
    EXPECT_EQ(draw->GetRenderConnection(), nullptr);
    EXPECT_EQ(VehicleRenderConn::FindByWorldID(0x3001), nullptr);
}

// A bounds collection of a root and one child part, and the part's
// smackable attributes with a lifetime.
struct PartWorld {
    // This key does two jobs: it names the child in the bounds tree and it is the key of an
    // attribute collection without a lifetime of its own. The lifetime is set only under
    // kModelKey, so spawning with that key is what gives a part a clock.
    static constexpr uint32_t kPartKey = 0x51DE;
    static constexpr uint32_t kModelKey = 0x7700;
    // Room for a 16-byte header and two 48-byte records, which are written and read in place. The
    // records point back into this array, so a PartWorld must not be moved, and it has to outlive
    // the cars that use its bounds.
    alignas(16) uint8_t bytes[16 + 2 * 48] = {};
    std::unique_ptr<Attrib::Test::LoadedVault> vault;

    explicit PartWorld(float lifetime, const char* sequence = nullptr) {
        const uint32_t header[4] = {0x99, 2, 1, 0};
        std::memcpy(bytes, header, sizeof(header));
        auto* records = reinterpret_cast<CollisionGeometry::Bounds*>(bytes + 16);
        // Links the tree by index: the root has one child, found at record 1, and the child's -1
        // says it has none.
        records[0].childCount = 1;
        records[0].firstChild = 1;
        records[0].collection = Collection();
        records[1].firstChild = -1;
        records[1].nameKey = kPartKey;
        records[1].halfExtents[0] = 500;
        records[1].collection = Collection();
        Attrib::VaultWriter w("drawparts");
        w.AddClass(DrawVehicle::kSmackableClassKey, 0);
        w.Define(DrawVehicle::kSmackableClassKey, DrawVehicle::Part::kLifetimeKey,
                 Attrib::StringToKey("QZ::Reflection::Float"), 4);
        w.AddCollection(DrawVehicle::kSmackableClassKey, kModelKey);
        w.AddCollection(DrawVehicle::kSmackableClassKey, kPartKey);
        w.Set(DrawVehicle::kSmackableClassKey, kModelKey, DrawVehicle::Part::kLifetimeKey, lifetime);
        // The sequence field is defined in every case, but a value is set only when a name was
        // passed, so without one the parts have no sequence to start.
        w.Define(DrawVehicle::kSmackableClassKey, DrawVehicle::Part::kEventSequenceKey,
                 Attrib::StringToKey("EA::Reflection::Text"), 4);
        if (sequence != nullptr)
            w.SetText(DrawVehicle::kSmackableClassKey, kModelKey, DrawVehicle::Part::kEventSequenceKey,
                      sequence);
        vault = std::make_unique<Attrib::Test::LoadedVault>("drawparts", w.Build());
    }
    CollisionGeometry::Collection* Collection() {
        return reinterpret_cast<CollisionGeometry::Collection*>(bytes);
    }
};

// The limit is tested before the new part is counted: with 96 alive one more is accepted, which
// makes 97, and only then is a spawn refused. The fillers are built directly, since only their
// number matters.
TEST(DrawVehicleParts, SpawnsUpToTheLiveLimit) {
    PartWorld world(2.0f);
    ASSERT_NE(world.vault->Get(), nullptr);
    TestCar car(true, 0x3002, world.Collection());
    auto b = Load(car, "DrawTraffic");
    auto* draw = dynamic_cast<DrawCar*>(b.get());
    ASSERT_NE(draw, nullptr);
    ASSERT_NE(draw->GetBounds(), nullptr);
    EXPECT_EQ(draw->SpawnPart(1, 0xBAD, 0), nullptr);                   // no such child
    EXPECT_EQ(draw->SpawnPart(1, PartWorld::kPartKey, 0xBAD), nullptr); // no attributes
    // Taken before the first spawn because the count covers all parts in the process. After the
    // deletions it must be back at this value.
    const unsigned before = DrawVehicle::Part::LiveCount();
    IModel* first = draw->SpawnPart(5, PartWorld::kPartKey, 0); // the child's own key
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetModelKey(), PartWorld::kPartKey);
    EXPECT_EQ(first->GetRootModel(), static_cast<IModel*>(draw));
    std::vector<DrawVehicle::Part*> filler;
    while (DrawVehicle::Part::LiveCount() < 96)
        filler.push_back(new DrawVehicle::Part(nullptr, nullptr, 0, nullptr, 0, 1));
    IModel* at96 = draw->SpawnPart(5, PartWorld::kPartKey, PartWorld::kModelKey);
    ASSERT_NE(at96, nullptr); // 96 alive: accepted
    EXPECT_EQ(DrawVehicle::Part::LiveCount(), 97u);
    EXPECT_EQ(draw->SpawnPart(5, PartWorld::kPartKey, PartWorld::kModelKey), nullptr); // 97 alive: refused
    for (DrawVehicle::Part* p : filler)
        delete p;
    delete static_cast<DrawVehicle::Part*>(first);
    delete static_cast<DrawVehicle::Part*>(at96);
    EXPECT_EQ(DrawVehicle::Part::LiveCount(), before);
}

TEST(DrawVehicleParts, LifetimeRunsOnlyWhileUnseen) {
    // Held by pointer so that its vault can be dropped before the second PartWorld defines the
    // same class and collection keys.
    auto world = std::make_unique<PartWorld>(2.0f);
    TestCar car(true, 0x3003, world->Collection());
    auto b = Load(car, "DrawTraffic");
    auto* draw = dynamic_cast<DrawCar*>(b.get());
    auto* part =
        static_cast<DrawVehicle::Part*>(draw->SpawnPart(5, PartWorld::kPartKey, PartWorld::kModelKey));
    ASSERT_NE(part, nullptr);
    // Activation opens the fragment connection and arms the clock. The lifetime of 2 seconds comes
    // from the attributes under kModelKey.
    part->OnActivate();
    ASSERT_NE(part->GetRenderConnection(), nullptr); // a fragment connection
    auto* fragment = dynamic_cast<VehicleFragmentConn*>(part->GetRenderConnection());
    ASSERT_NE(fragment, nullptr);
    EXPECT_EQ(fragment->mVehicleWorldId, 0x3003u);
    EXPECT_EQ(fragment->mBoundsWord, PartWorld::kPartKey);
    EXPECT_TRUE(part->IsLifetimeArmed());
    // Leaves 1.5 seconds on the clock. Had being seen not reset it, the next update of the same
    // length would reach 3.0 and release the part.
    part->Update(1.5f);
    RenderConn::Pkt_VehicleFragment_Service seen(true, 4.0f);
    ASSERT_TRUE(fragment->Service(&seen));
    EXPECT_TRUE(part->InView());
    EXPECT_EQ(part->GetViewDistance(), 4.0f);
    part->Update(1.5f); // in view: the clock restarts
    EXPECT_EQ(part->GetElapsed(), 0.0f);
    RenderConn::Pkt_VehicleFragment_Service unseen(false, 4.0f);
    fragment->Service(&unseen);
    part->Update(1.5f);
    EXPECT_FALSE(part->IsReleased());
    part->Update(0.6f); // 2.1 s unseen: past its lifetime
    EXPECT_TRUE(part->IsReleased());
    delete part;
    world.reset();

    // A lifetime of 0 means no limit, not immediate expiry: the clock is never armed, and even
    // 1000 seconds do not release the part.
    PartWorld forever(0.0f);
    TestCar other(true, 0x3004, forever.Collection());
    auto b2 = Load(other, "DrawTraffic");
    auto* keep = static_cast<DrawVehicle::Part*>(
        dynamic_cast<DrawCar*>(b2.get())->SpawnPart(5, PartWorld::kPartKey, PartWorld::kModelKey));
    ASSERT_NE(keep, nullptr);
    keep->OnActivate();
    EXPECT_FALSE(keep->IsLifetimeArmed());
    keep->Update(1000.0f);
    EXPECT_FALSE(keep->IsReleased());
    delete keep;
}

} // namespace

namespace {

TEST(DrawVehicleParts, AttachedPartsAreFoundAndVisitedUntilAttachmentsReset) {
    PartWorld world(1.0f);
    TestCar car(true, 0x3005, world.Collection());
    auto b = Load(car, "DrawTraffic");
    auto* draw = dynamic_cast<DrawCar*>(b.get());
    auto* part =
        static_cast<DrawVehicle::Part*>(draw->SpawnPart(5, PartWorld::kPartKey, PartWorld::kModelKey));
    ASSERT_NE(part, nullptr);
    ASSERT_TRUE(draw->Attach(static_cast<IModel*>(part)));
    EXPECT_TRUE(draw->IsAttached(static_cast<IModel*>(part)));
    // Children are looked up by the model key the part was spawned with, not by the child's name
    // in the bounds tree.
    EXPECT_EQ(draw->FindChild(PartWorld::kModelKey), static_cast<IModel*>(part));
    EXPECT_EQ(draw->GetChildPart(PartWorld::kModelKey), static_cast<IModel*>(part));
    EXPECT_EQ(draw->FindChild(0), nullptr); // the null key finds nothing
    int visits = 0;
    draw->VisitChildren([&](IModel* m) {
        EXPECT_EQ(m, static_cast<IModel*>(part));
        ++visits;
        return true;
    });
    EXPECT_EQ(visits, 1);
    EXPECT_EQ(part->SpawnChildPart(PartWorld::kPartKey, nullptr), nullptr); // parts spawn nothing
    EXPECT_FALSE(part->IsPartShown(1));
    // Resetting only detaches the part. It is not destroyed, so the test still has to delete it.
    draw->ResetAttachments();
    EXPECT_FALSE(draw->IsAttached(static_cast<IModel*>(part)));
    EXPECT_EQ(draw->FindChild(PartWorld::kModelKey), nullptr);
    delete part;
}

} // namespace

namespace {

TEST(DrawVehicleEffects, OneEffectPerKeyUntilStopped) {
    PartWorld world(1.0f);
    TestCar car(true, 0x3006, world.Collection());
    auto b = Load(car, "DrawTraffic");
    auto* draw = dynamic_cast<DrawCar*>(b.get());
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->GetEventSequencer(), car.GetEventSequencer()); // the owner's
    // An invented address that is only stored and compared. Nothing on this path may read through
    // it.
    const auto* sparks = reinterpret_cast<const Attrib::Collection*>(0x5000);
    const Vector3 at{1, 2, 3}, towards{0, 0, 1};
    draw->PlayEffect(0, sparks, at, towards, false); // the null key is ignored
    EXPECT_EQ(draw->GetEffects().Count(), 0u);
    draw->PlayEffect(0xE1, sparks, at, towards, false);
    const DrawVehicle::Effect* first = draw->GetEffects().Find(0xE1);
    ASSERT_NE(first, nullptr);
    // The same key with another collection pointer or flag does not add an entry; the equal
    // address shows that the existing effect was reused.
    draw->PlayEffect(0xE1, sparks, at, towards, true); // fired again, not made again
    EXPECT_EQ(draw->GetEffects().Find(0xE1), first);
    EXPECT_EQ(first->GetOwnerWorldId(), 0x3006u);
    EXPECT_EQ(first->GetEffectCollection(), sparks);
    EXPECT_FALSE(first->IsStopped());
    draw->PlayEffect(0xE2, sparks, at, towards, false);
    EXPECT_EQ(draw->GetEffects().Count(), 2u);
    // Stopping takes the effect out of the list, so first must not be used after this call.
    draw->StopEffect(0xE1);
    draw->StopEffect(0xE9); // not playing: nothing
    EXPECT_EQ(draw->GetEffects().Find(0xE1), nullptr);
    EXPECT_EQ(draw->GetEffects().Count(), 1u);
    draw->StopAllEffects();
    EXPECT_EQ(draw->GetEffects().Count(), 0u);
}

TEST(DrawVehicleParts, ActivationStartsTheSequenceAndDeactivationEndsItAndTheEffects) {
    EventSequencer::InitKeywords();
    // Static because it is registered by address and must stay valid after the test returns. Its
    // key is the hash of the very text given to PartWorld below, which is how the part finds its
    // sequence.
    static const EventSequencer::Definition sequence{Attrib::StringToKey("DrawPartSequence"), 0, nullptr};
    EventSequencer::RegisterDefinition(&sequence);
    PartWorld world(1.0f, "DrawPartSequence");
    TestCar car(true, 0x3007, world.Collection());
    auto b = Load(car, "DrawTraffic");
    auto* part = static_cast<DrawVehicle::Part*>(
        dynamic_cast<DrawCar*>(b.get())->SpawnPart(5, PartWorld::kPartKey, PartWorld::kModelKey));
    ASSERT_NE(part, nullptr);
    // Counted after the car and the part exist, so any engines they already brought are in the
    // baseline and the difference of 1 belongs to the activation.
    const uint32_t engines = EventSequencer::CountEngines();
    part->OnActivate();
    ASSERT_NE(part->GetSequencer(), nullptr);
    EXPECT_EQ(part->GetSequencer()->GetKey(), Attrib::StringToKey("DrawPartSequence"));
    EXPECT_EQ(EventSequencer::CountEngines(), engines + 1);
    part->OnActivate(); // a running sequence is kept
    EXPECT_EQ(EventSequencer::CountEngines(), engines + 1);
    part->PlayEffect(0xE1, nullptr, Vector3{0, 0, 0}, Vector3{0, 0, 0}, false);
    EXPECT_EQ(part->GetEffects().Count(), 1u);
    // One call undoes all that activation and play set up: the sequence engine, the effects and
    // the render connection. The part object itself stays and is deleted below.
    part->Deactivate();
    EXPECT_EQ(part->GetSequencer(), nullptr);
    EXPECT_EQ(EventSequencer::CountEngines(), engines);
    EXPECT_EQ(part->GetEffects().Count(), 0u);
    EXPECT_EQ(part->GetRenderConnection(), nullptr);
    delete part;
}

TEST(DrawVehicleParts, TriggerPlacementGivesThePartsTransform) {
    PartWorld world(1.0f);
    TestCar car(true, 0x3008, world.Collection());
    auto b = Load(car, "DrawTraffic");
    auto* part = static_cast<DrawVehicle::Part*>(
        dynamic_cast<DrawCar*>(b.get())->SpawnPart(5, PartWorld::kPartKey, PartWorld::kModelKey));
    ASSERT_NE(part, nullptr);
    Matrix4 placed = Matrix4RotationY(0.25f);
    placed.m[3][0] = 1.0f, placed.m[3][1] = 2.0f, placed.m[3][2] = 3.0f;
    // The trigger is created even when it is to be disabled, and the part's transform is read from
    // it all the same. Only the first three columns are compared, with a small tolerance.
    part->PlaceTrigger(placed, false);
    ASSERT_NE(part->GetTrigger(), nullptr);
    EXPECT_FALSE(part->GetTrigger()->IsEnabled());
    Matrix4 out;
    part->GetTransform(out);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out.m[r][c], placed.m[r][c], 1e-5f) << r << "," << c;
    ModelTrigger* trigger = part->GetTrigger();
    part->PlaceTrigger(placed, true); // moved and kept armed
    EXPECT_EQ(part->GetTrigger(), trigger);
    EXPECT_TRUE(trigger->IsEnabled());
    delete part;

    // A part without a box has no trigger; its transform is the identity.
    DrawVehicle::Part bare(nullptr, nullptr, 0, nullptr, 0, 1);
    bare.PlaceTrigger(placed, true);
    EXPECT_EQ(bare.GetTrigger(), nullptr);
    // The matrix still holds the earlier placement, with 1 in m[3][0], so the 0 expected there
    // shows that the identity was really written.
    bare.GetTransform(out);
    EXPECT_EQ(out.m[3][0], 0.0f);
    EXPECT_EQ(out.m[0][0], 1.0f);
}

} // namespace
