#include "ChassisRig.h"

#include "ai/IHumanAI.h"
#include "ai/IVehicleAI.h"
#include "ai/roadnav/WRoadNav.h"
#include "attrib/Database.h"
#include "core/Quaternion.h"
#include "game/events/Collision.h"
#include "game/events/EventSys.h"
#include "game/sim/Scheduler.h"
#include "physics/damage/IDamagePhysics.h"
#include "vehicle/chassis/ChassisHuman.h"
#include "vehicle/engine/EngineServices.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "vehicle/performance/tests/support/PerformanceVault.h"
#include "world/collision/tests/support/CollisionFixture.h"
#include "world/streaming/tests/support/TrackWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace ChassisRig;

// The keys come in pairs: a vehicle collection and the pvehicle collection whose reference leads
// to it. OnTuningChanged is given the pvehicle, so a variant needs both before a test can switch
// to it.
constexpr uint32_t kOther = 0x5EED0201u;
constexpr uint32_t kPVehicle = 0x5EED0202u;
constexpr uint32_t kRearDrive = 0x5EED0203u;
constexpr uint32_t kPRearDrive = 0x5EED0204u;
constexpr uint32_t kFrontDrive = 0x5EED0205u;
constexpr uint32_t kPFrontDrive = 0x5EED0206u;
constexpr uint32_t kSteerCar = 0x5EED0207u; // steering, rear steer and camber tables
constexpr uint32_t kPSteerCar = 0x5EED0208u;
constexpr uint32_t kRecoveryCar = 0x5EED0209u; // the slide-recovery assist's values
constexpr uint32_t kPRecoveryCar = 0x5EED020Au;
constexpr uint32_t kSurfaceClass = 0xFB111FEFu;
constexpr uint32_t kSurfaceA = 0x5EED0301u;
constexpr uint32_t kSurfaceB = 0x5EED0302u;
// Pounds per inch to newtons per metre. The vault holds springs, anti-roll bars and dampers in the
// imperial unit, and the tests expect the chassis to have converted them.
constexpr float kLbIn = 175.1268f;
constexpr float kInch = 0.0254f;

const UCrc32 kSuspension = BEHAVIOR_MECHANIC_SUSPENSION;
const UCrc32 kSignature("ChassisHuman");

// A body that keeps what the chassis pushes on it and, with a log, notes
// which of its operations the chassis calls in what order.
class PushedBody : public Body {
public:
    using Body::Body;
    struct Push {
        Vector3 force, point;
    };
    // The three force operations are recorded and not passed on to Body, so a pushed body does not
    // pick up speed from them and a test can hold a velocity over many steps. The position and
    // orientation operations below do pass through, since later stages and checks read their
    // results.
    void Resolve(const Vector3& f, const Vector3& t) override {
        Note("resolve");
        resolved.push_back({f, t});
    }
    void ResolveForceAtPoint(const Vector3& f, const Vector3& p) override {
        Note("aero");
        pushes.push_back({f, p});
    }
    void ResolveTorque(const Vector3& t) override {
        Note("torque");
        torques.push_back(t);
    }
    // Turning this off makes the chassis skip its step.
    bool IsModeling() const override { return modeling; }
    void SetCenterOfMass(const Vector3& c) override {
        Note("sync");
        Body::SetCenterOfMass(c);
    }
    void ResetTo(const Matrix4& m, const Vector3& p) override {
        Note("reset");
        Body::ResetTo(m, p);
    }
    void SetQuaternion(const Quaternion& q) override {
        Note("pitch");
        Body::SetQuaternion(q);
    }
    // The log belongs to the test and is only pointed to. That lets body, race and driver write to
    // the same list, which is what makes the order between them visible, and lets const methods
    // add to it. Without a log nothing is noted.
    void Note(const char* what) const {
        if (log != nullptr) log->push_back(what);
    }
    std::vector<Push> pushes;
    std::vector<Push> resolved; // force, torque
    std::vector<Vector3> torques;
    bool modeling = true;
    std::vector<std::string>* log = nullptr;
};

// The two factors differ in direction, so that a test can tell which of them a coefficient went
// through: halved means primary, doubled means secondary.
class Damage : public IDamagePhysics {
public:
    explicit Damage(UCOM::Object* owner) : IDamagePhysics(owner) {}
    float ScalePrimary(float v) const override { return v * 0.5f; }
    float ScaleSecondary(float v) const override { return v * 2.0f; }
    void SetLevel(int) override {}
};

struct HumanRig {
    explicit HumanRig(uint32_t id) : car(Attrib::Instance(), id) {}
    // Creates the chassis through the factory, with or without its record.
    bool Make(bool withRecord = true) {
        // Both parameter objects live only for the duration of this call. Passing the plain one
        // leaves the factory without a suspension record, and it then makes nothing; the cast of a
        // null pointer stays null, so Make returns false.
        SuspensionParams record;
        Sim::Param none;
        BehaviorParams p{withRecord ? static_cast<const Sim::Param*>(&record) : &none, &car, &kSignature,
                         &kSuspension};
        behavior.reset(CreateBehavior(kSignature, p));
        chassis = dynamic_cast<ChassisHuman*>(behavior.get());
        return chassis != nullptr;
    }
    // The value under which the chassis registers for collisions, and which a hit must carry as
    // its owner to reach this car.
    uint32_t Key() const {
        return ISimable::HandleValue(static_cast<const ISimable&>(car).GetInstanceHandle());
    }

    // Order matters here: members are destroyed from the last to the first, so the chassis goes
    // before the engine, controls, body and car it was built on. The raw chassis pointer refers
    // into behavior and is stale once that is reset.
    Car car;
    PushedBody body{&car};
    Controls input{&car};
    Drivetrain engine{&car};
    std::unique_ptr<Behavior> behavior;
    ChassisHuman* chassis = nullptr;
};

class Race : public EngineWorld {
public:
    bool IsCurrentRaceKind7() const override { return false; }
    bool IsInCinematic(const IVehicle&) const override { return false; }
    int GetControlDeviceKind(const IPlayer&) const override { return 5; }
    bool IsDynamometerRunning() const override { return dyno; }
    bool IsCinematicRunning() const override { return false; }
    bool GetPlayerHandlingSetting(const ISimable&, int&) const override { return false; }
    // The three logged queries mark stages of the step and not themselves: the draft push asks for
    // the race, the wheel probe for a drag race and the pitch limit for the race type. Renaming
    // one of these notes means changing the expected order in TheStagesRunInTheirOrder.
    bool IsInRace() const override {
        Note("draft");
        return inRace;
    }
    bool IsCurrentRaceDrag() const override {
        Note("probe");
        return drag;
    }
    int GetRaceType() const override {
        Note("wheelie");
        return type;
    }
    int GetRacerState(const ISimable*) const override { return state; }
    void Note(const char* what) const {
        if (log != nullptr) log->push_back(what);
    }
    bool inRace = false, drag = false, dyno = false;
    int type = -1, state = 0;
    std::vector<std::string>* log = nullptr;
};

class ChassisHumanTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::ResetScheduler();
        EventSys::InitQueues();
        Sim::Collision::ResetListeners();
        // Each +4 offset is the rear axle's value. Front and rear are given different figures
        // wherever a test reads both, so that a mix-up of the axles shows.
        spec.layout = {{ChassisLayout::kRideHeight, 4.0f},
                       {ChassisLayout::kRideHeight + 4, 5.0f},
                       {ChassisLayout::kTravel, 6.0f},
                       {ChassisLayout::kTravel + 4, 7.0f},
                       {ChassisLayout::kSpringRate, 500.0f},
                       {ChassisLayout::kSpringRate + 4, 400.0f},
                       {ChassisLayout::kSpringProgression, 2.0f},
                       {ChassisLayout::kSpringProgression + 4, 3.0f},
                       {HumanLayout::kAntiRoll, 100.0f},
                       {HumanLayout::kAntiRoll + 4, 50.0f},
                       {HumanLayout::kDamperKnee, 10.0f},
                       {HumanLayout::kDamperKnee + 4, 12.0f},
                       {HumanLayout::kDamperSoftening, 0.25f},
                       {HumanLayout::kDamperSoftening + 4, 0.5f},
                       {HumanLayout::kTrackWidth, 1.6f},
                       {HumanLayout::kTrackWidth + 4, 1.58f},
                       {HumanLayout::kHandbrakeTorque, 800.0f},
                       {HumanLayout::kDamperCap, 1.5f},
                       {HumanLayout::kSlipCurveShape, 0.7f},
                       {ChassisLayout::kFrontAxle, 1.3f},
                       {ChassisLayout::kWheelbase, 2.6f},
                       {ChassisLayout::kAeroCoefficient, 0.12f},
                       {ChassisLayout::kHighRideCoefficient, 0.12f},
                       {ChassisLayout::kNoseUpCoefficient, 0.12f},
                       {ChassisLayout::kDownforceBalance, 40.0f}};
        // The tyre law's values, both axles: rated load, tread width,
        // pressure, patch load factor, A0..A2, Cs, C1..C4, friction fall-off.
        const std::pair<uint32_t, float> tyre[] = {{368, 4000.0f}, {248, 0.25f}, {272, 30.0f},   {352, 0.1f},
                                                   {464, 1000.0f}, {456, 20.0f}, {448, 8000.0f}, {376, 15.0f},
                                                   {408, 0.5f},    {400, 1.0f},  {392, 1.5f},    {384, 0.8f},
                                                   {344, 0.1f}};
        // The same value goes to the front slot and to the rear one 4 bytes on.
        for (auto [offset, value] : tyre) {
            spec.layout.push_back({offset, value});
            spec.layout.push_back({offset + 4, value});
        }
        // A 0.32 m tyre: 50 % of 640 mm on a bare hub.
        spec.sectionWidth[0] = spec.sectionWidth[1] = 640.0f;
        spec.aspectRatio[0] = spec.aspectRatio[1] = 50.0f;
        spec.rimSize[0] = spec.rimSize[1] = 0.0f;
        spec.drag = 0.35f;
        spec.frontDriveShare = 0.25f;
        PerformanceTest::PerformanceVault vault("chassishuman");
        auto& w = vault.Writer();
        const uint32_t c = Physics::kVehicleClassKey;
        const uint32_t k = Attrib::kDefaultCollectionKey;
        const uint32_t pair = Attrib::StringToKey("AxlePair");
        // These arrays belong to the chassis' part of the vehicle class. They are defined here,
        // before any SetArray below fills them.
        w.Define(c, HumanKey::kCompressionDamping, pair, 8, true);
        w.Define(c, HumanKey::kReboundDamping, pair, 8, true);
        const uint32_t floats = Attrib::StringToKey("QZ::Reflection::Float");
        w.Define(c, HumanKey::kAxleLocks, floats, 4, true);
        w.Define(c, SteeringKey::kSteeringScale, floats, 4, true);
        w.Define(c, HumanKey::kCamberLeft, pair, 8, true);
        w.Define(c, HumanKey::kCamberRight, pair, 8, true);
        const uint32_t recoveryKeys[] = {HumanKey::kRecoveryArm, HumanKey::kRecoveryRelease,
                                         HumanKey::kRecoveryDuration, HumanKey::kRecoveryStrength};
        for (uint32_t key : recoveryKeys)
            w.Define(c, key, floats, 4, true);
        w.Define(c, HumanKey::kPowerSlideKick, floats, 4, true);
        // A rig is made with an empty attribute instance, and its set-up then reads this default
        // collection. Tests that never change the tuning therefore check the figures of spec.
        vault.AddVehicle(k, spec);
        const float compression[] = {10.0f, 8.0f, 20.0f, 16.0f}; // low (front, rear), high
        w.SetArray(c, k, HumanKey::kCompressionDamping, 8, 2, compression);
        const float rebound[] = {12.0f, 9.0f}; // one pair serves every speed
        w.SetArray(c, k, HumanKey::kReboundDamping, 8, 1, rebound);
        const float locks[] = {0.1f, 0.2f, 0.3f};
        w.SetArray(c, k, HumanKey::kAxleLocks, 4, 3, locks);
        PerformanceTest::CarSpec other = spec;
        // Appended after the 4.0 that spec already holds for the same offset; the later entry is
        // the one that counts, so this car rides at 9 inches in front.
        other.layout.push_back({ChassisLayout::kRideHeight, 9.0f});
        vault.AddVehicle(kOther, other);
        vault.AddPVehicle(kPVehicle, {kOther});
        // The front share sets which wheels are driven: 0 is rear drive, 1 front drive, and 0.25
        // drives all four.
        for (auto [key, pkey, share] : {std::tuple{kRearDrive, kPRearDrive, 0.0f},
                                        {kFrontDrive, kPFrontDrive, 1.0f},
                                        {kSteerCar, kPSteerCar, 0.0f},
                                        {kRecoveryCar, kPRecoveryCar, 0.25f}}) {
            PerformanceTest::CarSpec car = spec;
            car.frontDriveShare = share;
            if (key == kSteerCar) {
                car.layout.push_back({HumanLayout::kCaster, 30.0f});
                car.toe = {{0.0f, 2.0f}}; // toe, rear steer (degrees)
            }
            vault.AddVehicle(key, car);
            vault.AddPVehicle(pkey, {key});
        }
        const float scale[] = {0.8f, 0.4f};        // below 20 mph, above
        const float camberLeft[] = {-1.0f, -2.0f}; // front, rear (degrees)
        const float camberRight[] = {-1.5f, -2.5f};
        w.SetArray(c, kSteerCar, SteeringKey::kSteeringScale, 4, 2, scale);
        w.SetArray(c, kSteerCar, HumanKey::kCamberLeft, 8, 1, camberLeft);
        w.SetArray(c, kSteerCar, HumanKey::kCamberRight, 8, 1, camberRight);
        const float kick = 5000.0f;
        w.SetArray(c, kSteerCar, HumanKey::kPowerSlideKick, 4, 1, &kick);
        const float recovery[] = {30.0f, 10.0f, 0.1f, 1.0f}; // arm, release (degrees), duration, strength
        // Pairs the two arrays by index, so recoveryKeys and recovery have to keep the same order.
        for (int n = 0; n < 4; ++n)
            w.SetArray(c, kRecoveryCar, recoveryKeys[n], 4, 1, &recovery[n]);
        w.AddClass(kSurfaceClass, 248);
        // The two surfaces differ in how long they hold a wheel, 0.5 s against 0.25 s, so a test
        // can tell whose hold is running.
        for (uint32_t s : {kSurfaceA, kSurfaceB}) {
            w.AddCollection(kSurfaceClass, s);
            w.SetLayout(kSurfaceClass, s, WheelContact::kChangeDelayOffset, s == kSurfaceA ? 0.5f : 0.25f);
        }
        mVault = vault.Load();
        ASSERT_NE(mVault, nullptr);
    }
    // Simulation objects are collected while the vault is still loaded, then the vault is
    // released, and the database is swept last. Chassis objects hold attribute instances, so the
    // records should outlive them.
    void TearDown() override {
        PhysicsObject::CollectGarbage();
        Sim::ResetScheduler();
        Sim::Collision::ResetListeners();
        mVault.reset();
        Attrib::Database::Get().CollectGarbage();
    }

    PerformanceTest::CarSpec spec;
    std::unique_ptr<Attrib::Test::LoadedVault> mVault;
};

TEST_F(ChassisHumanTest, TheFactoryMakesItFromItsRecordAndItHearsItsCarsCollisions) {
    ASSERT_NE(BehaviorFactory::Find(kSignature), nullptr);
    HumanRig refused(7);
    EXPECT_FALSE(refused.Make(false));

    HumanRig r(8);
    ASSERT_TRUE(r.Make());
    EXPECT_EQ(Sim::Collision::CountListeners(r.Key()), 1u);
    // Its owner finds it as the owner of its attributes, until it is gone.
    EXPECT_EQ(static_cast<UCOM::Object&>(r.car).QueryInterface<IAttributeable>(),
              static_cast<IAttributeable*>(r.chassis));
    SteeringHuman* steering = r.chassis->GetSteeringModel();
    ASSERT_NE(steering, nullptr);
    EXPECT_EQ(steering->GetKind(), SteeringHuman::kRacing);

    // Hits of kind 1 and 2 reach the steering model; ground contacts do not.
    Sim::Collision::Info hit{};
    // The same hit is delivered twice and only the flags change between the two, so the flag alone
    // accounts for the second one reaching the steering model.
    hit.firstOwner = r.Key();
    hit.firstSpeedChange = 25.0f;
    hit.normal[1] = 1.0f;
    hit.flags = Sim::Collision::Info::kWorldTriangle;
    Sim::Collision::Deliver(hit);
    EXPECT_EQ(steering->GetImpactHold(), 0.0f);
    hit.flags = Sim::Collision::Info::kWorldObject;
    Sim::Collision::Deliver(hit);
    EXPECT_FLOAT_EQ(steering->GetImpactHold(), 0.5f);

    // Destroying the chassis has to take back both registrations, the collision listener and the
    // interface on its owner. Either one left behind would point at a dead object.
    r.behavior.reset();
    EXPECT_EQ(Sim::Collision::CountListeners(r.Key()), 0u);
    EXPECT_EQ(static_cast<UCOM::Object&>(r.car).QueryInterface<IAttributeable>(), nullptr);
}

TEST_F(ChassisHumanTest, TheSteeringModelIsReplacedOnlyWhenTheDrivingModeNeedsAnotherKind) {
    HumanRig r(7);
    ASSERT_TRUE(r.Make());
    SteeringHuman* racing = r.chassis->GetSteeringModel();
    r.chassis->MatchSteeringModel(IVehicle::RACE_MODE_GRIP);
    // Comparing pointers shows that the very same model was kept, with whatever steering state it
    // had. After the loop below the old pointer must not be used, since the model has been
    // replaced.
    EXPECT_EQ(r.chassis->GetSteeringModel(), racing);
    for (auto [mode, kind] : {std::pair{IVehicle::RACE_MODE_DRIFT, SteeringHuman::kDrift},
                              {IVehicle::RACE_MODE_DRAG, SteeringHuman::kDrag},
                              {IVehicle::RACE_MODE_SPEED, SteeringHuman::kSpeedChallenge}}) {
        r.chassis->MatchSteeringModel(mode);
        EXPECT_EQ(r.chassis->GetSteeringModel()->GetKind(), kind);
    }
    // The new model steers with the car's tuning: direct input at rest.
    SteeringInput in;
    in.controlKind = SteeringInput::kDirect;
    in.steering = 0.5f;
    in.dt = 1.0f / 60.0f;
    r.chassis->GetSteeringModel()->Update(in, in.dt);
    // Half input on a 45 degree lock is 22.5 degrees. The chassis reports angles as fractions of a
    // full turn, so the next line expects 22.5 / 360 = 0.0625.
    EXPECT_FLOAT_EQ(r.chassis->GetSteeringModel()->GetAngle(), 22.5f);
    EXPECT_FLOAT_EQ(r.chassis->GetSteeringWheelAngle(), 22.5f * 0.00277778f);
    // The wheel's steering feel is the present model's: its angle against
    // its lock, no counter-steer.
    SteeringInfo feel;
    ASSERT_TRUE(r.chassis->GetSteeringFeel(feel));
    EXPECT_EQ(feel.counterSteerActive, 0);
    EXPECT_FLOAT_EQ(feel.output, 22.5f / 360.0f);
    EXPECT_FLOAT_EQ(feel.displayLock, 45.0f / 360.0f);
    EXPECT_FLOAT_EQ(feel.lockConstant, 0.1250001f);
}

TEST_F(ChassisHumanTest, SetUpConvertsTheTuning) {
    HumanRig r(7);
    ASSERT_TRUE(r.Make());
    const ChassisHuman& c = *r.chassis;
    // A wheel's centre sits half a tyre width inside the track: (1.6 - 0.64) / 2 = 0.48 in front
    // and 0.47 at the rear. Lengthwise the front axle is at 1.3 and the rear one a wheelbase
    // behind, 1.3 - 2.6 = -1.3.
    const float x0 = (1.6f - 0.64f) / 2.0f, x1 = (1.58f - 0.64f) / 2.0f;
    const Vector3 mounts[4] = {
        {-x0, -0.6f, 1.3f}, {x0, -0.6f, 1.3f}, {-x1, -0.6f, -1.3f}, {x1, -0.6f, -1.3f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(c.GetWheelLocalPosition(i).x, mounts[i].x, 1e-6f) << i;
        EXPECT_FLOAT_EQ(c.GetWheelLocalPosition(i).y, mounts[i].y) << i;
        EXPECT_NEAR(c.GetWheelLocalPosition(i).z, mounts[i].z, 1e-6f) << i;
        EXPECT_NEAR(c.GetWheelRadius(i), 0.32f, 1e-6f) << i;
        const TireState& t = c.GetTireState(i);
        // Brake torques are stored in foot-pounds and used in newton metres: 1500 becomes about
        // 2034 in front, 1000 about 1356 at the rear. The handbrake figure is one value for all
        // four wheels.
        EXPECT_FLOAT_EQ(t.brakeTorque, (i < 2 ? 1500.0f : 1000.0f) * 1.3558f) << i;
        EXPECT_FLOAT_EQ(t.handbrakeTorque, 800.0f * 1.3558f) << i;
        EXPECT_FLOAT_EQ(t.slipShape, 0.7f);
        EXPECT_EQ(t.gear, 1);
        EXPECT_FLOAT_EQ(c.GetTireCoefficients(i).q[TireCoefficients::kMass], 1400.0f);
        EXPECT_EQ(c.GetWheelTraction(i), 1.0f);
        EXPECT_EQ(c.GetStaticWheelCompression(i), 0.0f); // a positive weight argument
    }
    const SuspensionInput& s = c.GetSuspensionInput();
    const SuspensionAxle& front = s.axle[0];
    const SuspensionAxle& rear = s.axle[1];
    EXPECT_FLOAT_EQ(front.rideHeight, 4.0f * kInch);
    EXPECT_FLOAT_EQ(rear.travel, 7.0f * kInch);
    EXPECT_FLOAT_EQ(front.spring, 500.0f * kLbIn);
    EXPECT_FLOAT_EQ(rear.progression, 3.0f);
    EXPECT_FLOAT_EQ(rear.antiRoll, 50.0f * kLbIn);
    EXPECT_FLOAT_EQ(front.knee, 10.0f * kInch);
    // The exponent is one minus the tuned softening: 0.25 gives 0.75 in front, and 0.5 gives 0.5
    // at the rear.
    EXPECT_FLOAT_EQ(front.exponent, 0.75f);
    EXPECT_FLOAT_EQ(rear.exponent, 0.5f);
    EXPECT_FLOAT_EQ(s.damperCap, 1.5f);
    EXPECT_FLOAT_EQ(s.mass, 1400.0f);

    const DriveState& d = c.GetDriveState();
    EXPECT_FLOAT_EQ(d.split, 0.25f);
    EXPECT_FLOAT_EQ(d.slipShape, 0.7f);
    EXPECT_FLOAT_EQ(d.locks[2], 0.3f);
    // Level 2 is what a new chassis starts with; the tuning in this vault does not set it.
    EXPECT_EQ(c.GetStabilityControl(), 2);
    EXPECT_FLOAT_EQ(c.GetStabilityInput().split, 0.25f);

    const AeroInput& a = c.GetAeroInput();
    // The air model mixes the axles: its ride height is the front's 4 inches, while its spare
    // travel is the rear's 7 and not the front's 6.
    EXPECT_FLOAT_EQ(a.rideHeight, 4.0f * kInch);
    EXPECT_FLOAT_EQ(a.spareTravel, 7.0f * kInch);
    EXPECT_FLOAT_EQ(a.drag, 0.35f);
    EXPECT_FLOAT_EQ(a.balance, 40.0f);
}

TEST_F(ChassisHumanTest, DampersSwitchToTheirHighSpeedRatesAbove80MphOnlyWhereTheTuningHasThem) {
    HumanRig r(7);
    ASSERT_TRUE(r.Make());
    struct Case {
        float mph;
        float compression[2], rebound[2];
    } cases[] = {{79.0f, {10.0f, 8.0f}, {12.0f, 9.0f}}, {81.0f, {20.0f, 16.0f}, {12.0f, 9.0f}}};
    for (const Case& k : cases) {
        // The speed is passed in metres per second and negative, so the switch has to go by its
        // size and not its sign. Compression was given two pairs and changes from 10 and 8 to 20
        // and 16; rebound has one pair and must stay as it is.
        r.chassis->SelectDampers(-k.mph / 2.23699f);
        for (int a = 0; a < 2; ++a) {
            EXPECT_FLOAT_EQ(r.chassis->GetSuspensionInput().axle[a].compressionDamping,
                            k.compression[a] * kLbIn)
                << k.mph;
            EXPECT_FLOAT_EQ(r.chassis->GetSuspensionInput().axle[a].reboundDamping, k.rebound[a] * kLbIn)
                << k.mph;
        }
    }
}

TEST_F(ChassisHumanTest, PlainAnswers) {
    HumanRig r(7);
    ASSERT_TRUE(r.Make());
    ChassisHuman& c = *r.chassis;
    c.SetFrontSteer(0, 0.5f);
    c.SetFrontSteer(1, -0.25f);
    // Steer angles are set in radians and read back in turns, a factor of 1 / (2 pi). Rear wheels
    // and indices outside 0 to 3 answer 0, as the loop below checks.
    EXPECT_FLOAT_EQ(c.GetWheelSteer(0), 0.5f * 0.15915494f);
    EXPECT_FLOAT_EQ(c.GetWheelSteer(1), -0.25f * 0.15915494f);
    for (int i : {2, 3, 4, -1})
        EXPECT_EQ(c.GetWheelSteer(i), 0.0f) << i;

    // Levels are clamped to 0 to 4, so 9 becomes 4 and -2 becomes 0.
    for (auto [set, got] : {std::pair{9, 4}, {3, 3}, {-2, 0}}) {
        c.SetStabilityControl(set);
        EXPECT_EQ(c.GetStabilityControl(), got) << set;
    }

    // Rolling without slip at 20 m/s on a radius of 0.32 m means 20 / 0.32 = 62.5 rad/s. Slip and
    // sideways speed are cleared and traction is back at 1, so the next step starts from clean
    // rolling.
    c.MatchSpeed(20.0f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(c.GetWheelAngularVelocity(i), 62.5f, 1e-3f) << i;
        EXPECT_EQ(c.GetWheelSlip(i), 0.0f);
        EXPECT_EQ(c.GetWheelSlipSpeed(i), 0.0f);
        EXPECT_EQ(c.GetWheelLateralSpeed(i), 0.0f);
        EXPECT_EQ(c.GetWheelTraction(i), 1.0f);
        EXPECT_FLOAT_EQ(c.GetTireState(i).spin, c.GetWheelAngularVelocity(i));
    }

    c.SetAssist5(2);
    EXPECT_TRUE(c.IsAssist5());
    EXPECT_FALSE(c.IsAssist1());
    EXPECT_FLOAT_EQ(c.GetSteerLimitLow(), 0.17453f);
    EXPECT_FLOAT_EQ(c.GetSteerLimitHigh(), 0.261795f);
    EXPECT_FLOAT_EQ(c.GetSteerRate(), 0.13f);
    EXPECT_FLOAT_EQ(c.GetAxleRideHeight(3), 5.0f * kInch);
    // The 1.1 is the front figure of the grip pairs that CarSpec fills in by default.
    EXPECT_FLOAT_EQ(c.GetGripAtSpeed(30.0f), 1.1f);

    // Out-of-range wheels read as nothing and writes to them are ignored.
    c.SetWheelDriveSpeed(7, 3.0f);
    c.SetWheelCompressionOverride(-1, 0.2f);
    EXPECT_FALSE(c.HasCompressionOverride());
    EXPECT_EQ(c.GetWheelLoad(9), 0.0f);
}

TEST_F(ChassisHumanTest, BodyDamageScalesTheAirCoefficients) {
    HumanRig r(7);
    ASSERT_TRUE(r.Make());
    EXPECT_FLOAT_EQ(r.chassis->GetDragCoefficient(), 0.35f);
    EXPECT_FLOAT_EQ(r.chassis->GetAeroCoefficient(), 0.12f);
    // The damage part joins the car after the chassis was made, so the chassis has to be told
    // before it uses it. Drag then goes through the secondary factor, 0.35 x 2 = 0.7, and the
    // downforce coefficient through the primary one, 0.12 x 0.5 = 0.06.
    Damage damage(&r.car);
    r.chassis->OnBehaviorChange(BEHAVIOR_MECHANIC_DAMAGEPHYSICS);
    EXPECT_FLOAT_EQ(r.chassis->GetDragCoefficient(), 0.7f);
    EXPECT_FLOAT_EQ(r.chassis->GetAeroCoefficient(), 0.06f);

    // The step's air forces take the scaled drag: on the ground at full gas.
    r.body.velocity = {0.0f, 0.0f, 20.0f};
    Chassis::State s;
    r.chassis->ComputeState(1.0f / 60.0f, s);
    // There is no ground in this fixture, so contact and throttle are written into the state by
    // hand after ComputeState has filled it.
    s.groundFraction = 1.0f;
    s.gas = 1.0f;
    r.chassis->ApplyAeroForces(s, Vector3{0.0f, 0.0f, 50.0f});
    ASSERT_EQ(r.body.pushes.size(), 4u); // drag, wind, downforce, sideslip
    // 0.7 x 20 squared = 280, against the motion; the undamaged 0.35 would have given 140.
    EXPECT_NEAR(r.body.pushes[0].force.z, -0.7f * 20.0f * 20.0f, 1e-3f);
    EXPECT_EQ(r.body.pushes[1].force.z, 0.0f); // no wind was set, whatever the gust says
}

TEST_F(ChassisHumanTest, ATuningChangeRebuildsTheSetUpAndKeepsThePlayersStabilityLevel) {
    HumanRig r(7);
    ASSERT_TRUE(r.Make());
    // Set to something other than the starting level of 2, so that a set-up which fell back to its
    // default would be noticed.
    r.chassis->SetStabilityControl(3);
    r.chassis->OnTuningChanged(PerformanceTest::PVehicle(kPVehicle));
    EXPECT_FLOAT_EQ(r.chassis->GetRideHeight(0), 9.0f * kInch);
    EXPECT_FLOAT_EQ(r.chassis->GetSuspensionInput().axle[0].rideHeight, 9.0f * kInch);
    EXPECT_EQ(r.chassis->GetStabilityControl(), 3);
    // A record without a vehicle reference changes nothing.
    r.chassis->OnTuningChanged(Attrib::Instance());
    EXPECT_FLOAT_EQ(r.chassis->GetRideHeight(0), 9.0f * kInch);
}

TEST_F(ChassisHumanTest, UpsideDownAtRestOnlyWithNoWheelOnTheGround) {
    HumanRig r(7);
    ASSERT_TRUE(r.Make());
    RigidBodyGround ground{{0.0f, 1.0f, 0.0f}, 0.0f, {}, nullptr};
    r.body.ground = &ground;
    // Flipping the up and forward axes is a half turn about the right axis, which puts the body's
    // up axis straight down: a tilt of pi.
    r.body.matrix.m[1][1] = -1.0f; // on its roof
    r.body.matrix.m[2][2] = -1.0f;
    EXPECT_NEAR(r.chassis->GetTiltAngle(), 3.14159265f, 1e-5f);

    SuspensionInput& s = r.chassis->GetSuspensionInput();
    s.up = {0.0f, 1.0f, 0.0f};
    s.dt = 1.0f / 60.0f;
    for (int i = 0; i < 4; ++i) {
        s.groundNormal[i] = {0.0f, 1.0f, 0.0f};
        // A probe value of 0 already counts as touching, and -1 is clear of the ground. One
        // touching wheel is enough for the chassis not to count as lying upside down.
        s.probe[i] = i == 3 ? 0.0f : -1.0f; // one wheel still touches
    }
    r.chassis->RunSuspension();
    EXPECT_TRUE(r.chassis->IsWheelOnGround(3));
    EXPECT_EQ(r.chassis->GetNumWheelsOnGround(), 1);
    EXPECT_FALSE(r.chassis->IsUpsideDownAtRest());
    s.probe[3] = -1.0f;
    r.chassis->RunSuspension();
    EXPECT_TRUE(r.chassis->IsUpsideDownAtRest());
    // Half a metre per second is motion enough for the car not to be at rest, even with every
    // wheel off the ground.
    r.body.velocity = {0.5f, 0.0f, 0.0f};
    EXPECT_FALSE(r.chassis->IsUpsideDownAtRest());
}

// The ground probes on a flat square at height 1 around (50, 50).
class ChassisHumanGround : public ChassisHumanTest {
protected:
    void SetUp() override {
        ChassisHumanTest::SetUp();
        track = std::make_unique<WorldTest::Track>(
            WorldTest::GridSpec{}, std::vector<WorldTest::PackSpec>{TrackTest::FlatGround(0)});
    }
    // Released in the reverse order of SetUp: the track goes first, then the base fixture drops
    // the vault and the listeners.
    void TearDown() override {
        track.reset();
        ChassisHumanTest::TearDown();
    }
    std::unique_ptr<WorldTest::Track> track;
};

TEST_F(ChassisHumanGround, ResetSeatsEveryWheelOnTheGround) {
    HumanRig r(7);
    r.body.position = {50.0f, 1.5f, 50.0f}; // mounts 0.6 below: 0.1 under the ground
    ASSERT_TRUE(r.Make());
    SteeringInput steer;
    // Gives Reset something to clear: without a steered model and wheel, the zeros checked after
    // it would prove nothing.
    steer.steering = 0.5f;
    r.chassis->GetSteeringModel()->Update(steer, 1.0f / 60.0f);
    r.chassis->SetFrontSteer(0, 0.2f);
    ASSERT_NE(r.chassis->GetSteeringModel()->GetAngle(), 0.0f);
    r.chassis->Reset();
    EXPECT_EQ(r.chassis->GetSteeringModel()->GetAngle(), 0.0f);
    EXPECT_EQ(r.chassis->GetWheelSteer(0), 0.0f);
    EXPECT_EQ(r.chassis->GetNumWheelsOnGround(), 4);
    for (int i = 0; i < 4; ++i) {
        // The mounts are at 1.5 - 0.6 = 0.9 and the ground at 1, so each probe reads 0.1. The
        // seeded compression adds the wheel's own ride height to that, which is why the front and
        // rear values differ.
        EXPECT_NEAR(r.chassis->GetWheelProbeCompression(i), 0.1f, 1e-4f) << i;
        EXPECT_NEAR(r.chassis->GetWheelCompression(i), r.chassis->GetRideHeight(i) + 0.1f, 1e-4f) << i;
        EXPECT_NEAR(r.chassis->GetWheelGroundNormal(i).y, 1.0f, 1e-3f);
        EXPECT_NEAR(r.chassis->GetWheelPosition(i).y, 0.9f, 1e-6f);
    }
    Vector3 centre;
    r.chassis->GetWheelCentrePosition(centre, 0);
    EXPECT_NEAR(centre.y, r.chassis->GetWheelPosition(0).y, 1e-6f); // the stub's up row is zero

    // Held high above the ground, a wheel that still finds it below is seeded
    // with the least compression; one that finds no ground is left off it.
    r.body.position.y = 30.0f;
    r.chassis->Reset();
    EXPECT_EQ(r.chassis->GetNumWheelsOnGround(), 4);
    EXPECT_FLOAT_EQ(r.chassis->GetWheelCompression(0), 0.01f);
    // The square of ground does not reach this far, so the probes find nothing.
    r.body.position = {500.0f, 30.0f, 500.0f};
    r.chassis->Reset();
    EXPECT_EQ(r.chassis->GetNumWheelsOnGround(), 0);
}

TEST_F(ChassisHumanGround, TheProbeFollowsTheContactPointAndReachesAsFarAsItCanMove) {
    HumanRig r(7);
    r.body.position = {50.0f, 1.5f, 50.0f};
    ASSERT_TRUE(r.Make());
    r.chassis->Reset();
    Chassis::State s;
    r.chassis->ComputeState(1.0f / 60.0f, s);
    struct Case {
        Vector3 v, w;
        bool still;
        float reach;
    } cases[] = {
        {{3.0f, 0.0f, 4.0f}, {}, false, 5.0f / 60.0f + 0.32f}, // rolling
        {{30.0f, -6.0f, 40.0f}, {}, false, 0.6f},              // fast and falling: half the height
        {{0.0f, -6.0f, 0.0f}, {}, false, 0.32f + 0.1f},        // falling widens it
        {{3.0f, 0.0f, 4.0f}, {0.0f, 1.0f, 0.0f}, true, 0.32f}, // held still
    };
    // The reach is the distance the contact point covers in a step plus the wheel's radius: 5 / 60
    // + 0.32 = 0.403 when rolling. At 50 m/s along the ground the sum would pass 1.1, and 0.6 caps
    // it. A wheel held still uses the bare radius and a zero velocity, even though the body in
    // that case moves and turns.
    for (const Case& k : cases) {
        s.velocity = k.v;
        s.angularVelocity = k.w;
        EXPECT_TRUE(r.chassis->UpdateWheelContact(0, s, k.still));
        const WheelContact& w = r.chassis->GetWheelContact(0);
        EXPECT_NEAR(w.triangle.probeHeight, k.reach, 1e-5f);
        const Vector3& pv = r.chassis->GetWheelVelocity(0);
        EXPECT_EQ(pv.x, k.still ? 0.0f : k.v.x);
        EXPECT_EQ(pv.y, k.still ? 0.0f : k.v.y);
    }
    // Yawing at 1 rad/s: the front-left contact moves by w x r.
    s.velocity = {};
    s.angularVelocity = {0.0f, 1.0f, 0.0f};
    r.chassis->UpdateWheelContact(0, s, false);
    const Vector3& m = r.chassis->GetWheelLocalPosition(0);
    // With a yaw rate of 1 the cross product is (z, 0, -x) of the wheel's mount, so the contact
    // point moves even when the body's centre does not.
    EXPECT_NEAR(r.chassis->GetWheelVelocity(0).x, m.z, 1e-5f);
    EXPECT_NEAR(r.chassis->GetWheelVelocity(0).z, -m.x, 1e-5f);
}

TEST_F(ChassisHumanGround, ADragStartOverrideHoldsTheCompressionUntilTheRaceIsNoDragRace) {
    HumanRig r(7);
    r.body.position = {50.0f, 1.5f, 50.0f};
    ASSERT_TRUE(r.Make());
    r.chassis->Reset();
    Race race;
    race.drag = true;
    // Declared after race, so it is taken down before the race it points to is destroyed.
    EngineWorldService::Scoped installed(race);
    r.chassis->SetWheelCompressionOverride(2, 0.05f);
    ASSERT_TRUE(r.chassis->HasCompressionOverride());
    const Vector3 up{0.0f, 1.0f, 0.0f};
    // While the override holds, the measured 0.1 is ignored: the result comes from the override,
    // and it is also stored as the previous compression, so the damper sees no sudden movement.
    // The probe itself ends the override, in the first call that finds the race is not a drag
    // race.
    EXPECT_NEAR(r.chassis->ProbeCompression(2, up), 0.0f, 1e-4f); // 0.05 - 0.05 x level ground
    EXPECT_FLOAT_EQ(r.chassis->GetSuspensionInput().previous[2], 0.05f);
    EXPECT_FLOAT_EQ(r.chassis->GetOverrideValue(2), 0.05f);
    race.drag = false;
    EXPECT_NEAR(r.chassis->ProbeCompression(2, up), 0.1f, 1e-4f);
    EXPECT_FALSE(r.chassis->HasCompressionOverride());
    EXPECT_EQ(r.chassis->GetOverrideValue(2), 0.0f);
}

TEST_F(ChassisHumanTest, ASurfaceChangeWaitsForTheHoldOfTheSurfaceItLeaves) {
    const Attrib::Collection* a = Attrib::FindCollection(kSurfaceClass, kSurfaceA);
    const Attrib::Collection* b = Attrib::FindCollection(kSurfaceClass, kSurfaceB);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    WheelContact w;
    w.SetSurface(a);
    EXPECT_EQ(w.surface.GetCollection(), a);
    EXPECT_FLOAT_EQ(w.surfaceHold, 0.5f);
    // A -> B -> A within A's hold never shows B, and standing on A renews it.
    w.Tick(0.3f);
    w.SetSurface(b);
    EXPECT_EQ(w.surface.GetCollection(), a);
    w.SetSurface(a);
    EXPECT_FLOAT_EQ(w.surfaceHold, 0.5f);
    w.Tick(0.3f);
    w.SetSurface(b);
    EXPECT_EQ(w.surface.GetCollection(), a);
    w.Tick(0.3f);
    EXPECT_EQ(w.surfaceHold, 0.0f);
    w.SetSurface(b);
    EXPECT_EQ(w.surface.GetCollection(), b);
    EXPECT_FLOAT_EQ(w.surfaceHold, 0.25f);
    w.Reset();
    EXPECT_EQ(w.surfaceHold, 0.0f);
    EXPECT_NE(w.surface.GetCollection(), b);
}

TEST_F(ChassisHumanTest, TheDraftPushActsOnlyOnARacerInStateEightBeforeTheDragRaceTypes) {
    HumanRig r(7);
    ASSERT_TRUE(r.Make());
    Race race;
    EngineWorldService::Scoped installed(race);
    struct Case {
        bool inRace;
        int state, type;
        bool applied;
    } cases[] = {{false, 8, 3, false}, {true, 7, 3, false}, {true, 8, 16, false},
                 {true, 8, 22, false}, {true, 8, 15, true}, {true, 8, 0, true}};
    // Each refused row breaks one condition and meets the others, so a single dropped check would
    // show. Types 15 and 16 stand on the two sides of the limit.
    for (const Case& k : cases) {
        race.inRace = k.inRace;
        race.state = k.state;
        race.type = k.type;
        r.body.resolved.clear();
        EXPECT_EQ(r.chassis->ApplyDraftForce(), k.applied) << k.type << " " << k.state;
        EXPECT_EQ(r.body.resolved.size(), k.applied ? 1u : 0u);
    }
}

TEST_F(ChassisHumanTest, SimplifiedAirForces) {
    HumanRig r(7);
    ASSERT_TRUE(r.Make());
    Chassis::State s;
    r.body.velocity = {0.0f, 0.0f, 20.0f};
    r.chassis->ComputeState(1.0f / 60.0f, s);
    s.groundFraction = 1.0f;
    const float front = 1.3f, rear = -1.3f;

    struct Case {
        float gas;
        float drag;
    } cases[] = {{1.0f, -0.35f * 20.0f * 20.0f}, {0.0f, -2.0f * 0.35f * 20.0f * 20.0f}};
    for (const Case& k : cases) {
        s.gas = k.gas;
        r.body.pushes.clear();
        // With full ground contact the drag is 0.35 x 400 = 140, doubled to 280 off the gas, and
        // the downforce 0.12 x 400 = 48. Of the downforce balance 40 % is measured from the rear
        // axle, which puts it at -1.3 + 0.4 x 2.6 = -0.26.
        r.chassis->SimpleAero(s, front, rear, 10.0f, 1.0f);
        ASSERT_EQ(r.body.pushes.size(), 3u); // drag, downforce, the (zero) sideslip force; no wind
        EXPECT_NEAR(r.body.pushes[0].force.z, k.drag, 1e-3f);
        EXPECT_NEAR(r.body.pushes[0].point.y, -0.1f * (1.0f - k.gas), 1e-6f);
        EXPECT_NEAR(r.body.pushes[1].force.y, -20.0f * 20.0f * 0.12f, 1e-3f);
        EXPECT_NEAR(r.body.pushes[1].point.z, rear + (front - rear) * 0.4f, 1e-5f);
        EXPECT_EQ(r.body.pushes[2].force.x, 0.0f);
    }

    // Wind of strength 10 along +Z at 20 m/s: half strength, times its size and 10.
    r.chassis->SetWind(10.0f, 10.0f, 0.0f);
    r.body.pushes.clear();
    r.chassis->SimpleAero(s, front, rear, 10.0f, 1.0f);
    ASSERT_EQ(r.body.pushes.size(), 4u);
    EXPECT_NEAR(r.body.pushes[3].force.z, 5.0f * 5.0f * 10.0f, 1e-3f);
    EXPECT_NEAR(r.body.pushes[3].point.z, rear + 0.65f * (front - rear), 1e-5f);

    // A frozen chassis pushes nothing at all, not even the zero sideslip force that the earlier
    // calls still recorded.
    r.chassis->SetFrozen(true);
    r.body.pushes.clear();
    r.chassis->SimpleAero(s, front, rear, 10.0f, 1.0f);
    EXPECT_TRUE(r.body.pushes.empty());
}

} // namespace

namespace {

// Tuning comes from vaults: records of random values (zeros, negatives, huge
// ones) must leave the chassis' set-up, answers and step pieces finite.
class ChassisHumanRandomTuning : public ::testing::Test {
protected:
    void TearDown() override {
        PhysicsObject::CollectGarbage();
        Sim::Collision::ResetListeners();
        Attrib::Database::Get().CollectGarbage();
    }
};

bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

TEST_F(ChassisHumanRandomTuning, SetUpAnswersAndStepPiecesStayFinite) {
    // The extremes cover the usual ways to leave the finite range: zeros for divisions, negatives
    // for roots and powers, and values close to the largest float that overflow as soon as they
    // are multiplied. About a third of the draws come from this list.
    static const float kPicks[] = {0.0f, -1.0f, 1.0f, 1e-7f, -1e30f, 1e30f, 0.5f, 100.0f, -3.0f, 3.4e38f};
    // Fixed seeds make a failure repeatable, and the checks print the seed that caused it.
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        std::mt19937 rng(seed);
        const auto draw = [&] {
            return rng() % 3 == 0 ? kPicks[rng() % 10]
                                  : std::uniform_real_distribution<float>(-2000, 2000)(rng);
        };
        PerformanceTest::CarSpec spec;
        // Fills a long run of the layout with random floats, one every 4 bytes, without regard to
        // which figure each of them is.
        for (uint32_t offset = 244; offset < 652; offset += 4)
            spec.layout.push_back({offset, draw()});
        spec.sectionWidth[0] = draw();
        spec.rimSize[1] = draw();
        spec.bandGrip = {{draw(), draw()}};
        PerformanceTest::PerformanceVault vault("chassisrandom");
        auto& w = vault.Writer();
        const uint32_t c = Physics::kVehicleClassKey;
        const uint32_t k = Attrib::kDefaultCollectionKey;
        w.Define(c, HumanKey::kCompressionDamping, Attrib::StringToKey("AxlePair"), 8, true);
        w.Define(c, HumanKey::kAxleLocks, Attrib::StringToKey("QZ::Reflection::Float"), 4, true);
        vault.AddVehicle(k, spec);
        const float damping[] = {draw(), draw(), draw(), draw()};
        // Uses one or two of the pairs, so both the single-rate and the two-rate dampers occur.
        // The locks below vary from no entries to all three.
        w.SetArray(c, k, HumanKey::kCompressionDamping, 8, uint16_t(1 + rng() % 2), damping);
        const float locks[] = {draw(), draw(), draw()};
        w.SetArray(c, k, HumanKey::kAxleLocks, 4, uint16_t(rng() % 4), locks);
        auto loaded = vault.Load();
        ASSERT_NE(loaded, nullptr);
        {
            // The inner scope ends the rig before the vault it reads from is released below.
            HumanRig r(7);
            r.body.velocity = {draw(), draw(), draw()};
            r.body.spin = {draw() * 1e-3f, draw() * 1e-3f, draw() * 1e-3f};
            ASSERT_TRUE(r.Make());
            ChassisHuman& ch = *r.chassis;
            ch.Reset();
            ch.SetWind(draw(), draw(), draw());
            for (int step = 0; step < 600; ++step) {
                Chassis::State s;
                ch.ComputeState(1.0f / 60.0f, s);
                ch.SelectDampers(s.speed);
                SuspensionInput& in = ch.GetSuspensionInput();
                in.up = {0.0f, 1.0f, 0.0f};
                in.dt = s.dt;
                for (int i = 0; i < 4; ++i) {
                    ch.UpdateWheelContact(i, s, step % 7 == 0);
                    ch.ProbeCompression(i, in.up);
                    // Replaces the probed value, so that wheels leave the ground and land again at
                    // random and the suspension runs through both states.
                    in.probe[i] = std::uniform_real_distribution<float>(-0.2f, 0.2f)(rng);
                }
                ch.RunSuspension();
                ch.ApplyAeroForces(s, Vector3{});
                ch.SimpleAero(s, 1.3f, -1.3f, 10.0f, 1.0f);
                ch.TickSurfaceHolds(s.dt);
                // The three inputs repeat with periods of 3, 5 and 7 steps, so that over the run
                // they meet in many combinations. Steering covers -1 to 1.
                r.input.gas = float(step % 3) * 0.5f;
                r.input.brake = step % 5 == 0 ? 1.0f : 0.0f;
                r.input.steering = float(step % 7) / 3.0f - 1.0f;
                ch.OnTaskSimulate(s.dt);
            }
            for (int i = 0; i < 4; ++i) {
                EXPECT_TRUE(std::isfinite(ch.GetWheelRadius(i))) << seed;
                EXPECT_TRUE(std::isfinite(ch.GetWheelCompression(i))) << seed;
                EXPECT_TRUE(std::isfinite(ch.GetStaticCompression(i, -1e4f))) << seed;
                EXPECT_TRUE(Finite(ch.GetWheelLocalPosition(i))) << seed;
                EXPECT_TRUE(std::isfinite(ch.GetTireState(i).brakeTorque)) << seed;
                for (int k = 0; k < TireCoefficients::kCount; ++k)
                    EXPECT_TRUE(std::isfinite(ch.GetTireCoefficients(i).q[k]))
                        << seed << " " << i << " " << k;
            }
            // Nothing clears the pushes during the run, so this looks at every force from all the
            // steps. The assertion ends the test at the first bad one.
            for (const PushedBody::Push& p : r.body.pushes)
                ASSERT_TRUE(Finite(p.force) && Finite(p.point)) << seed;
            EXPECT_TRUE(std::isfinite(ch.GetAeroInput().spareTravel)) << seed;
            EXPECT_TRUE(std::isfinite(ch.GetGripAtSpeed(50.0f))) << seed;
        }
        loaded.reset();
        Attrib::Database::Get().CollectGarbage();
    }
}

} // namespace

namespace {

// A player's driver noting what the chassis' step asks of it.
class Driver : public PlayerDriver {
public:
    using PlayerDriver::PlayerDriver;
    bool IsPlayerControlled() const override {
        Note("player");
        return player;
    }
    float GetLaneOffset() const override {
        Note("lane");
        return lane;
    }
    WRoadNav* GetRoadNav() const override { return nav; }
    // The last thing the step asks of the driver, counted as well as logged.
    void OnChassisStep(const Attrib::Instance&, bool, float, float) override {
        Note("drift");
        ++drifts;
    }
    void Note(const char* what) const {
        if (log != nullptr) log->push_back(what);
    }
    float lane = 0.0f;
    WRoadNav* nav = nullptr;
    int drifts = 0;
    std::vector<std::string>* log = nullptr;
};

constexpr float kDt = 1.0f / 60.0f;

// Whether `order` appears in the log in that order (other entries between).
::testing::AssertionResult InOrder(const std::vector<std::string>& log,
                                   const std::vector<std::string>& order) {
    // Each wanted entry uses up one log entry, so four "aero" in a row need four separate pushes.
    // Entries in between are skipped: a log of a, b, a satisfies the order a, a. Extra calls
    // therefore do not fail a test, only missing or misplaced ones do.
    size_t at = 0;
    for (const std::string& want : order) {
        while (at < log.size() && log[at] != want)
            ++at;
        if (at == log.size()) return ::testing::AssertionFailure() << "missing or out of order: " << want;
        ++at;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(ChassisHumanGround, WithoutModellingTheStepChangesNothing) {
    HumanRig r(7);
    r.body.position = {50.0f, 1.5f, 50.0f};
    r.body.velocity = {0.0f, 0.0f, 10.0f};
    std::vector<std::string> log;
    r.body.log = &log;
    r.body.modeling = false;
    ASSERT_TRUE(r.Make());
    r.chassis->Reset();
    r.input.gas = 1.0f;
    r.chassis->OnTaskSimulate(kDt);
    // Nothing was logged, so not even the centre of mass was set, and the stored speed and
    // throttle below are still those of a new chassis.
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(r.body.resolved.empty());
    EXPECT_EQ(r.chassis->GetPreviousSpeed(), 0.0f);
    EXPECT_EQ(r.chassis->GetLastState().speed, 0.0f);
    EXPECT_EQ(r.chassis->GetTireState(2).gas, 0.0f);

    // The same rig with the same inputs now runs its step, which shows that the flag alone had
    // stopped it.
    r.body.modeling = true;
    r.chassis->OnTaskSimulate(kDt);
    EXPECT_FLOAT_EQ(r.chassis->GetPreviousSpeed(), 10.0f);
    EXPECT_EQ(r.chassis->GetTireState(2).gas, 1.0f);
    EXPECT_FALSE(r.body.resolved.empty());
}

TEST_F(ChassisHumanGround, TheStagesRunInTheirOrder) {
    HumanRig r(7);
    r.body.position = {50.0f, 1.5f, 50.0f};
    r.body.velocity = {0.0f, 0.0f, 20.0f};
    // Nose up 20 degrees, so that the launch's pitch limit acts.
    const float c = std::cos(0.349066f), sn = std::sin(0.349066f);
    r.body.matrix.m[1][1] = c;
    r.body.matrix.m[1][2] = sn;
    r.body.matrix.m[2][1] = -sn;
    r.body.matrix.m[2][2] = c;
    std::vector<std::string> log;
    Driver driver(&r.car);
    driver.lane = 0.5f;
    WRoadNavWithCookies nav;
    nav.position = {50.0f, 1.0f, 50.0f};
    nav.forward = {0.0f, 0.0f, 1.0f};
    nav.currentSample = TrailSample({50.0f, 1.0f, 50.0f}, {46.0f, 1.0f, 50.0f}, {54.0f, 1.0f, 50.0f});
    driver.nav = &nav;
    ASSERT_TRUE(r.Make());
    r.chassis->OnTuningChanged(PerformanceTest::PVehicle(kPRearDrive));
    r.car.OnBehaviorChange(BEHAVIOR_MECHANIC_RIGIDBODY); // the staging base is the body's transform
    r.chassis->Reset();
    r.chassis->SetHandlingSetting(3);
    // The settings from here on wake stages that would otherwise pass silently. This override
    // makes the wheel probe ask whether the race is a drag race; the staged flag brings in the
    // launch; a race in state 8 with a type below 16 allows the draft push.
    r.chassis->SetWheelCompressionOverride(0, 0.05f);
    r.car.raceMode = IVehicle::RACE_MODE_DRIFT;
    r.car.staged = true;
    Race race;
    race.inRace = true;
    race.state = 8;
    race.type = 3;
    race.dyno = true;
    EngineWorldService::Scoped installedRace(race);
    // Attached only after Make and Reset, so the log holds the calls of the one step and nothing
    // from the preparation.
    r.body.log = race.log = driver.log = &log;

    r.chassis->OnTaskSimulate(kDt);
    // The first "resolve" carries the wheels' forces, and the four "aero" are drag, wind,
    // downforce and sideslip. The "resolve" after "draft" is the draft push. "reset" and "pitch"
    // come last of the body's changes, once all forces are in.
    EXPECT_TRUE(InOrder(log, {"sync", "lane", "player", "probe", "wheelie", "resolve", "aero", "aero", "aero",
                              "aero", "torque", "draft", "resolve", "reset", "pitch", "player", "drift"}));
    EXPECT_EQ(driver.drifts, 1);
}

TEST_F(ChassisHumanTest, BrakeAndHandbrakeFractions) {
    struct Case {
        uint32_t tuning; // pvehicle, 0 for the four-wheel-drive default
        float gas, brake, handbrake;
        Vector3 velocity;
        float front, rear, frontHandbrake, rearHandbrake;
    };
    const float mph = 2.0f * 2.23699f / 20.0f; // the burnout's brake at 2 m/s
    // The burnout frees the driven wheels while the others are braked in full. It needs nearly
    // full gas and less than 10 mph: 4.6 m/s is 10.3 mph and already too fast. A handbrake pull of
    // 0.6 in a slide gains 0.5. The row with a velocity of (17, 32) moves at 36.2 m/s, about 81
    // mph, and gets no such gain.
    const Case cases[] = {
        {kPRearDrive, 1.0f, 1.0f, 0.0f, {0.0f, 0.0f, 2.0f}, 1.0f, mph, 0.0f, 0.0f},      // burnout: rear free
        {kPFrontDrive, 1.0f, 1.0f, 0.0f, {0.0f, 0.0f, 2.0f}, mph, 1.0f, 0.0f, 0.0f},     // front-driven
        {0, 1.0f, 1.0f, 0.0f, {0.0f, 0.0f, 2.0f}, mph, mph, 0.0f, 0.0f},                 // both driven
        {kPRearDrive, 1.0f, 1.0f, 0.0f, {0.0f, 0.0f, 4.6f}, 1.0f, 1.0f, 0.0f, 0.0f},     // above 10 mph
        {kPRearDrive, 0.7f, 1.0f, 0.0f, {0.0f, 0.0f, 2.0f}, 1.0f, 1.0f, 0.0f, 0.0f},     // not enough gas
        {kPRearDrive, 0.0f, 0.0f, 0.6f, {10.0f, 0.0f, 20.0f}, 0.0f, 0.0f, 0.0f, 1.1f},   // sliding: bonus
        {kPRearDrive, 0.0f, 0.0f, 0.6f, {17.0f, 0.0f, 32.0f}, 0.0f, 0.0f, 0.0f, 0.6f},   // above 80 mph
        {kPRearDrive, 0.0f, 0.0f, 0.6f, {0.0f, 0.0f, 20.0f}, 0.0f, 0.0f, 0.0f, 0.6f},    // not sliding
        {kPRearDrive, 0.0f, 0.0f, 0.15f, {10.0f, 0.0f, 20.0f}, 0.0f, 0.0f, 0.0f, 0.15f}, // light pull
    };
    for (const Case& k : cases) {
        // A fresh rig for every row, so that no wheel speed or timer carries over from the row
        // before.
        HumanRig r(7);
        ASSERT_TRUE(r.Make());
        if (k.tuning != 0) r.chassis->OnTuningChanged(PerformanceTest::PVehicle(k.tuning));
        r.chassis->SetStabilityControl(0);
        r.input.gas = k.gas;
        r.input.brake = k.brake;
        r.input.handbrake = k.handbrake;
        r.body.velocity = k.velocity;
        r.chassis->OnTaskSimulate(kDt);
        const ChassisHuman& ch = *r.chassis;
        for (int i = 0; i < 4; ++i) {
            const bool front = i < 2;
            EXPECT_NEAR(ch.GetTireState(i).brakeFraction, front ? k.front : k.rear, 1e-5f)
                << k.tuning << " " << i;
            EXPECT_NEAR(ch.GetTireState(i).handbrakeFraction, front ? k.frontHandbrake : k.rearHandbrake,
                        1e-6f)
                << k.velocity.z << " " << i;
        }
    }
}

TEST_F(ChassisHumanGround, ABrakedCarOnASlopeDoesNotCreepAndAStoppedOneIsParked) {
    HumanRig r(7);
    r.body.position = {50.0f, 1.5f, 50.0f};
    // Only the body is told of the slope; the wheel probes still find the level square of the
    // fixture, so all four wheels stay in contact.
    const float tilt = 0.174533f; // the body stands on a 10-degree slope
    const RigidBodyGround slope{{0.0f, std::cos(tilt), std::sin(tilt)}, 0.0f, {}, nullptr};
    r.body.ground = &slope;
    ASSERT_TRUE(r.Make());
    r.chassis->Reset();
    ASSERT_EQ(r.chassis->GetNumWheelsOnGround(), 4);
    r.input.brake = 0.5f;
    const Vector3 creep{0.03f, 0.0f, 0.03f};
    r.body.velocity = creep;
    for (int step = 0; step < 120; ++step) {
        const Vector3 before = r.body.velocity;
        r.chassis->OnTaskSimulate(kDt);
        ASSERT_TRUE(r.chassis->IsSlopeHeld()) << step;
        // Only the springs push: no tyre force along the ground, and the
        // body's motion dies away.
        ASSERT_FALSE(r.body.resolved.empty());
        EXPECT_EQ(r.body.resolved.back().force.x, 0.0f) << step;
        EXPECT_EQ(r.body.resolved.back().force.z, 0.0f) << step;
        EXPECT_GT(r.body.resolved.back().force.y, 0.0f) << step;
        // A held car loses one part in sixty of its speed each step. Over the 120 steps that
        // leaves about 0.13 of the creep, below the 0.2 allowed after the loop.
        EXPECT_FLOAT_EQ(r.body.velocity.x, before.x * (1.0f - kDt)) << step;
    }
    EXPECT_LT(r.body.velocity.z, creep.z * 0.2f);

    // Gas beyond the slope's share releases the hold.
    r.input.gas = 0.2f;
    r.chassis->OnTaskSimulate(kDt);
    EXPECT_FALSE(r.chassis->IsSlopeHeld());

    // A hard brake with no gas and slow wheels stops the car outright.
    r.input.gas = 0.0f;
    r.input.brake = 1.0f;
    r.body.velocity = {0.02f, 0.0f, 0.02f};
    r.chassis->OnTaskSimulate(kDt);
    EXPECT_EQ(r.body.velocity.x, 0.0f);
    EXPECT_EQ(r.body.velocity.z, 0.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r.chassis->GetWheelAngularVelocity(i), 0.0f) << i;
}

TEST_F(ChassisHumanGround, ALandingHalvesTheRollAndPitchRatesOnce) {
    HumanRig r(7);
    r.body.position = {500.0f, 30.0f, 500.0f}; // over no ground: every wheel in the air
    ASSERT_TRUE(r.Make());
    r.chassis->Reset();
    r.body.velocity = {0.0f, 0.0f, 10.0f};
    // This step in the air is needed: a landing is a change from no wheel on the ground to some,
    // so the chassis must first have seen none.
    r.chassis->OnTaskSimulate(kDt);
    ASSERT_EQ(r.chassis->GetNumWheelsOnGround(), 0);

    // Down on the ground: the step that finds the wheels on it halves roll
    // and pitch and leaves the yaw.
    r.body.position = {50.0f, 1.5f, 50.0f};
    r.body.spin = {1.0f, 0.4f, -0.8f};
    r.chassis->OnTaskSimulate(kDt);
    ASSERT_GT(r.chassis->GetNumWheelsOnGround(), 0);
    EXPECT_FLOAT_EQ(r.body.spin.x, 0.5f);
    EXPECT_FLOAT_EQ(r.body.spin.y, 0.4f);
    EXPECT_FLOAT_EQ(r.body.spin.z, -0.4f);

    // Already on the ground the next step does not halve them again.
    r.body.spin = {1.0f, 0.4f, -0.8f};
    // The rates are set back to the same values, so only the missing change of contact explains
    // why they stay whole this time.
    r.chassis->OnTaskSimulate(kDt);
    EXPECT_FLOAT_EQ(r.body.spin.x, 1.0f);
    EXPECT_FLOAT_EQ(r.body.spin.z, -0.8f);
}

TEST(ChassisHumanSideTrip, ChancePerStepOnRoughGround) {
    // The figure fits -0.1 x ln(1 - roughness / 100): a tenth of ln 2 at 50. Just short of 100
    // that would exceed 1, so the last check shows the cap.
    EXPECT_NEAR(SideTripChance(50.0f), 0.0693f, 1e-4f);
    EXPECT_EQ(SideTripChance(0.0f), 0.0f);
    EXPECT_EQ(SideTripChance(99.99995f), 1.0f);

    // Broadside at 60 degrees on roughness 50, from the moment the timer has
    // passed 0.1 s: the share of steps that trip.
    std::mt19937 rng(2026);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    SideTripInput in;
    in.groundSpeed = 10.0f;
    in.slipAngle = 60.0f / 360.0f;
    in.roughness = 50.0f;
    in.dt = kDt;
    int trips = 0;
    const int trials = 100000;
    for (int n = 0; n < trials; ++n) {
        // Set back for every trial: at 0.1 the step's own dt carries it past the quiet time, and
        // only the random draw decides. With 100,000 trials the spread of the share is about
        // 0.0008, well inside the tolerance of 0.003.
        float timer = 0.1f;
        trips += SideTripStep(timer, in, [&] { return uniform(rng); }) ? 1 : 0;
    }
    EXPECT_NEAR(float(trips) / float(trials), 0.0693f, 0.003f);

    struct Case {
        float timer, speed, slip;
        bool drift, jolt;
        bool trips;
        float timerAfter;
    } cases[] = {
        {0.0f, 10.0f, 0.17f, false, true, false, kDt},        // the first 0.1 s never trips
        {0.2f, 10.0f, 0.17f, false, true, true, 1.0f},        // a jolt trips
        {1.0f, 10.0f, 0.17f, false, false, true, 1.0f},       // a second of sliding trips
        {1.0f, 10.0f, 0.17f, true, false, false, 1.0f + kDt}, // but not in drift mode
        {0.5f, 2.9f, 0.17f, false, true, false, 0.0f},        // too slow: the slide is over
        {0.5f, 10.0f, -0.13f, false, true, false, 0.0f},      // not broadside
    };
    for (const Case& k : cases) {
        in.groundSpeed = k.speed;
        in.slipAngle = k.slip;
        in.drift = k.drift;
        in.jolt = k.jolt;
        // Roughness 0 makes the random trip impossible, so the rows show the other rules alone.
        // The slips of 0.17 and -0.13 turns are 61 and -47 degrees.
        in.roughness = 0.0f;
        float timer = k.timer;
        // A trip leaves the timer at 1, and a slide that has ended puts it back to 0. In every
        // other case it grows by one dt.
        EXPECT_EQ(SideTripStep(timer, in, [] { return 0.5f; }), k.trips) << k.timer << " " << k.speed;
        EXPECT_FLOAT_EQ(timer, k.timerAfter) << k.timer << " " << k.speed;
    }
}

TEST_F(ChassisHumanTest, ATripShiftsTheCentreOfMassToTheSideTheCarSlidesTo) {
    for (float side : {1.0f, -1.0f}) {
        HumanRig r(7);
        ASSERT_TRUE(r.Make());
        r.chassis->SetJoltOverride(true);
        r.body.velocity = {side * 8.66f, 0.0f, 5.0f}; // 60 degrees of slip
        // Eight steps are 0.133 s, long enough to pass the quiet 0.1 s, trip by the forced jolt
        // and run once more, so that the offset has reached the body.
        for (int step = 0; step < 8; ++step)
            r.chassis->OnTaskSimulate(kDt);
        const float* offsets = r.chassis->GetRolloverOffsets();
        EXPECT_FLOAT_EQ(offsets[0], 2.0f * 0.6f);
        EXPECT_FLOAT_EQ(offsets[1], side * 2.0f * 0.9f);
        EXPECT_EQ(offsets[2], 0.0f);
        EXPECT_EQ(r.chassis->GetTripTimer(), 1.0f);
        // The steps after a trip move the centre of mass across by the offset;
        // once the slide is over it comes back.
        EXPECT_FLOAT_EQ(r.body.centre.x, side * 2.0f * 0.9f);
        r.body.velocity = {};
        r.chassis->OnTaskSimulate(kDt);
        EXPECT_EQ(r.chassis->GetRolloverOffsets()[1], 0.0f);
        EXPECT_EQ(r.chassis->GetTripTimer(), 0.0f);
        // The centre of mass is set at the start of a step from the offsets the previous one left.
        // The first step at rest clears them, and only this second one brings the body's centre
        // back.
        r.chassis->OnTaskSimulate(kDt);
        EXPECT_EQ(r.body.centre.x, 0.0f);
    }
}

TEST_F(ChassisHumanGround, ThePlayersSteeringLockIsTheOnePullingHardest) {
    HumanRig r(7);
    r.body.position = {50.0f, 1.5f, 50.0f};
    r.body.velocity = {0.0f, 0.0f, 20.0f};
    Driver driver(&r.car);
    ASSERT_TRUE(r.Make());
    r.chassis->Reset();
    for (int step = 0; step < 3; ++step)
        r.chassis->OnTaskSimulate(kDt);
    const float lock = r.chassis->GetSteeringModel()->GetLock();
    EXPECT_GT(lock, 0.0f);
    EXPECT_LT(lock, 45.0f); // past the tyres' peak at full lock
    // The search steps by 4.5 degrees from the last lock, 45 at first.
    EXPECT_NEAR(std::fmod(45.0f - lock + 1e-3f, 4.5f), 1e-3f, 2e-3f) << lock;
    Chassis::State s;
    r.chassis->ComputeState(kDt, s);
    // Searching again from the lock already found must give the same one, or the steering would
    // wander from step to step.
    EXPECT_FLOAT_EQ(r.chassis->OptimalSteerLock(s), lock);

    // Standing still, in reverse or driven by the AI: 45.
    s.speed = 0.05f;
    EXPECT_EQ(r.chassis->OptimalSteerLock(s), 45.0f);
    // Gear 0 is reverse. The lock goes back to the full 45 even though the car still moves forward
    // at 20 m/s.
    r.engine.gear = 0;
    r.chassis->OnTaskSimulate(kDt);
    EXPECT_EQ(r.chassis->GetSteeringModel()->GetLock(), 45.0f);
    r.engine.gear = 2;
    driver.player = false;
    r.chassis->OnTaskSimulate(kDt);
    EXPECT_EQ(r.chassis->GetSteeringModel()->GetLock(), 45.0f);

    // Lifted off the ground the front tyres carry nothing: 45.
    driver.player = true;
    // High above the ground square the front tyres have no load, so no lock pulls harder than
    // another and the full one is used.
    r.body.position = {50.0f, 30.0f, 50.0f};
    for (int step = 0; step < 3; ++step)
        r.chassis->OnTaskSimulate(kDt);
    EXPECT_EQ(r.chassis->GetTireState(0).load, 0.0f);
    EXPECT_EQ(r.chassis->GetSteeringModel()->GetLock(), 45.0f);
}

} // namespace

namespace {

TEST_F(ChassisHumanTest, WithoutAPlayerTheWheelsSteerByTheTuningsLockAndTheRearAndCamberFollow) {
    HumanRig r(7);
    ASSERT_TRUE(r.Make());
    r.chassis->OnTuningChanged(PerformanceTest::PVehicle(kPSteerCar));
    r.input.steering = 0.5f;
    struct Case {
        int mode;
        float speed;
        float degrees; // the left front wheel's angle
    } cases[] = {
        {IVehicle::RACE_MODE_GRIP, 5.0f, 0.8f * 45.0f * 0.5f},  // first band's scale
        {IVehicle::RACE_MODE_GRIP, 20.0f, 0.4f * 45.0f * 0.5f}, // beyond the last band
        {IVehicle::RACE_MODE_DRAG, 20.0f, 45.0f * 0.5f},        // drag: the full lock
    };
    const float rad = 0.017453f;
    for (const Case& k : cases) {
        r.car.raceMode = k.mode;
        r.body.velocity = {0.0f, 0.0f, k.speed};
        // 5 m/s is 11 mph and falls in the first band: 0.8 x 45 x 0.5 = 18 degrees. 20 m/s is 45
        // mph, past the band's end, and gives 9. A drag race ignores the table and gives 22.5.
        r.chassis->OnTaskSimulate(kDt);
        const ChassisHuman& ch = *r.chassis;
        EXPECT_NEAR(ch.GetWheelSteer(0), k.degrees / 360.0f, 1e-5f) << k.degrees;
        // The inner wheel of a right turn turns less.
        EXPECT_GT(ch.GetWheelSteer(1), 0.0f);
        EXPECT_LT(ch.GetWheelSteer(1), ch.GetWheelSteer(0));
        // The rear wheels toe by the rear steer, the right one mirrored.
        EXPECT_NEAR(ch.GetWheelHeading(2).x, std::sin(2.0f * rad), 1e-5f);
        EXPECT_NEAR(ch.GetWheelHeading(3).x, -std::sin(2.0f * rad), 1e-5f);
        EXPECT_NEAR(ch.GetWheelHeading(3).z, std::cos(2.0f * rad), 1e-5f);
        // Camber: the caster's steering term on the fronts, the tables on all.
        const float steer = k.degrees * rad;
        // Caster leans a steered wheel. For a steer of 18 degrees, 0.5 x 0.309 = 0.155, and its
        // arccosine less 90 is -8.9 degrees. The table's -1 is added to that for the left front
        // wheel.
        const float term = std::acos(std::sin(30.0f * rad) * std::sin(steer)) * 57.29578f - 90.0f;
        EXPECT_NEAR(ch.GetTireState(0).camber, (term - 1.0f) * rad, 1e-4f) << k.degrees;
        EXPECT_NEAR(ch.GetTireState(2).camber, -2.0f * rad, 1e-6f);
        // The right side's table value is -2.5 and arrives with its sign turned, because the wheel
        // is mirrored.
        EXPECT_NEAR(ch.GetTireState(3).camber, 2.5f * rad, 1e-6f);
    }
}

TEST_F(ChassisHumanTest, TheSlideRecoveryAssistIsArmedForEveryCarAtOnce) {
    // The assist's state is shared by all chassis, so one left armed by an earlier test would
    // change this one. It is cleared again at the end for the same reason.
    ChassisHuman::ResetSlideRecovery();
    HumanRig a(7), b(8);
    Driver driverA(&a.car), driverB(&b.car);
    ASSERT_TRUE(a.Make());
    ASSERT_TRUE(b.Make());
    for (HumanRig* r : {&a, &b})
        r->chassis->OnTuningChanged(PerformanceTest::PVehicle(kPRecoveryCar));
    const float rad = 0.017453f;
    // Runs one step with the car moving at 20 m/s at the given angle to its heading, and returns
    // the torque of the last resolve. In that list the second vector is the torque and not a
    // point.
    const auto slide = [&](HumanRig& r, float degrees) {
        r.body.velocity = {20.0f * std::sin(degrees * rad), 0.0f, 20.0f * std::cos(degrees * rad)};
        r.chassis->OnTaskSimulate(kDt);
        return r.body.resolved.back().point; // the torque
    };
    // A small slide alone arms nothing (and in the air no tyre turns the car).
    const Vector3 plain = slide(b, 5.0f);
    EXPECT_FALSE(ChassisHuman::GetSlideRecovery().armed);
    // Another car sliding past 30 degrees arms it for all.
    slide(a, 40.0f);
    EXPECT_TRUE(ChassisHuman::GetSlideRecovery().armed);
    EXPECT_FALSE(ChassisHuman::GetSlideRecovery().running);
    // Now the small slide is a recovery: yaw torque toward the slip.
    const Vector3 assisted = slide(b, 5.0f);
    EXPECT_TRUE(ChassisHuman::GetSlideRecovery().running);
    const float r = 20.0f / 50.0f;
    // At 20 m/s the strength is blended 0.6 to 0.4 between its two ends: 3 million plus 140
    // million. Times the slip of 5 / 360 turns and one step, that is about 33,100. The unassisted
    // torque is subtracted to leave the assist alone.
    const float expected = kDt * (5.0f / 360.0f) * ((1.0f - r) * 5000000.0f + r * 350000000.0f);
    EXPECT_NEAR(assisted.y - plain.y, expected, expected * 1e-3f);
    // It lasts its 0.1 s, then disarms.
    for (int step = 0; step < 7; ++step)
        slide(b, 5.0f);
    EXPECT_FALSE(ChassisHuman::GetSlideRecovery().armed);
    EXPECT_FALSE(ChassisHuman::GetSlideRecovery().running);
    // A rear-driven car neither arms nor takes it.
    a.chassis->OnTuningChanged(PerformanceTest::PVehicle(kPRearDrive));
    slide(a, 40.0f);
    EXPECT_FALSE(ChassisHuman::GetSlideRecovery().armed);
    ChassisHuman::ResetSlideRecovery();
}

TEST_F(ChassisHumanGround, DragStagingBuildsTheLaunchReadinessWithTheRevsAndFacesThePathAfter) {
    HumanRig r(7);
    r.body.position = {50.0f, 1.5f, 50.0f};
    Driver driver(&r.car);
    WRoadNavWithCookies nav;
    nav.position = {50.0f, 1.0f, 50.0f};
    nav.forward = {0.0f, 0.0f, 1.0f};
    nav.currentSample = TrailSample({50.0f, 1.0f, 50.0f}, {46.0f, 1.0f, 50.0f}, {54.0f, 1.0f, 50.0f});
    // The path ahead runs from (50, 50) to (60, 60).
    nav.trail->Push(TrailSample({50.0f, 1.0f, 50.0f}, {50.0f, 1.0f, 50.0f}, {50.0f, 1.0f, 50.0f}));
    nav.trail->Push(TrailSample({60.0f, 1.0f, 60.0f}, {60.0f, 1.0f, 60.0f}, {60.0f, 1.0f, 60.0f}));
    driver.nav = &nav;
    std::vector<std::string> log;
    ASSERT_TRUE(r.Make());
    r.chassis->OnTuningChanged(PerformanceTest::PVehicle(kPRearDrive));
    // Tells the car that its body is there. Staging measures from the body's transform, so this
    // has to happen before the first staged step.
    r.car.OnBehaviorChange(BEHAVIOR_MECHANIC_RIGIDBODY);
    r.chassis->Reset();
    r.body.log = &log;
    r.car.staged = true;
    r.engine.idle = 1000.0f;
    r.engine.redline = 7000.0f;

    // Revs inside the window (5,740 to 6,460 rpm at readiness 0) build it up.
    r.engine.rpm = 6000.0f;
    for (int step = 0; step < 10; ++step)
        r.chassis->OnTaskSimulate(kDt);
    // Each of the ten steps in the window adds 0.0085.
    EXPECT_NEAR(r.chassis->GetLaunchReadiness(), 0.085f, 1e-5f);
    EXPECT_EQ(r.chassis->GetLaunchPitch(), 0.0f);
    EXPECT_TRUE(r.chassis->HasStagingBase());

    // Over it the readiness drops and the body pitches toward 5 degrees,
    // turned about its front wheels and held still.
    r.engine.rpm = 6900.0f;
    r.body.spin = {0.0f, 0.2f, 0.0f};
    log.clear();
    r.chassis->OnTaskSimulate(kDt);
    EXPECT_NEAR(r.chassis->GetLaunchReadiness(), 0.083f, 1e-5f);
    // One step covers 2 x dt of the 5 degrees, a sixth of a degree, so the body leans back
    // gradually and does not jump.
    EXPECT_NEAR(r.chassis->GetLaunchPitch(), 2.0f * kDt * 5.0f, 1e-6f);
    EXPECT_TRUE(InOrder(log, {"reset"}));
    EXPECT_NEAR(std::abs(r.body.matrix.m[2][1]), std::sin(2.0f * kDt * 5.0f * 0.017453f), 1e-6f);
    EXPECT_NEAR(r.body.matrix.m[2][0], 0.0f, 1e-6f); // a pitch, not a turn
    EXPECT_EQ(r.body.spin.y, 0.0f);

    // Two seconds at idle lock it; revs change nothing after.
    r.engine.rpm = 900.0f;
    // Two seconds are 120 steps, and one more takes the timer past them. The idle revs do not cost
    // any readiness: it is still 0.083 afterwards.
    for (int step = 0; step < 121; ++step)
        r.chassis->OnTaskSimulate(kDt);
    EXPECT_TRUE(r.chassis->IsLaunchReadinessLocked());
    r.engine.rpm = 6000.0f;
    r.chassis->OnTaskSimulate(kDt);
    EXPECT_NEAR(r.chassis->GetLaunchReadiness(), 0.083f, 1e-5f);

    // Released, the car faces along its path and the base is forgotten.
    r.car.staged = false;
    r.chassis->OnTaskSimulate(kDt);
    EXPECT_FALSE(r.chassis->HasStagingBase());
    // The path climbs equally in x and z, so the car turns by 45 degrees and both parts of its
    // forward axis are 0.707. Its up axis is vertical again, which shows that the launch pitch is
    // gone too.
    EXPECT_NEAR(r.body.matrix.m[2][0], 0.7071068f, 1e-5f);
    EXPECT_NEAR(r.body.matrix.m[2][2], 0.7071068f, 1e-5f);
    EXPECT_NEAR(r.body.matrix.m[1][1], 1.0f, 1e-5f);
}

} // namespace

namespace {

TEST_F(ChassisHumanGround, APowerSlideKicksTheTailTheWayTheDriverSteersAndHoldsThatSideForASecond) {
    HumanRig r(7);
    r.body.position = {50.0f, 1.5f, 50.0f};
    r.body.velocity = {0.0f, 0.0f, 5.0f};
    ASSERT_TRUE(r.Make());
    r.chassis->OnTuningChanged(PerformanceTest::PVehicle(kPSteerCar)); // rear-driven, kick 5,000
    r.chassis->Reset();
    r.input.gas = 1.0f;
    // The rear wheels spin far faster than the car rolls.
    const auto spin = [&](float steering) {
        r.input.steering = steering;
        r.body.torques.clear();
        // Set anew before every step, as the step itself changes the wheel speeds. 100 rad/s on a
        // 0.32 m wheel is 32 m/s against a car moving at 5, far above the slip a kick needs.
        r.chassis->SetWheelDriveSpeed(2, 100.0f);
        r.chassis->SetWheelDriveSpeed(3, 100.0f);
        r.chassis->OnTaskSimulate(kDt);
        ASSERT_GT(r.chassis->GetWheelSlip(2), 1.5f);
    };
    spin(0.5f);
    ASSERT_FALSE(r.body.torques.empty());
    EXPECT_EQ(r.body.torques.back().y, 5000.0f); // about the body's up axis, toward the steer
    // The same side again kicks again; the other side waits out the second.
    spin(0.5f);
    EXPECT_EQ(r.body.torques.back().y, 5000.0f);
    int waited = 0;
    // The count is limited to 90 so that a kick which never comes ends the loop. While it waits,
    // no kick to the old side may appear either, since the driver no longer steers that way.
    for (; waited < 90; ++waited) {
        spin(-0.5f);
        if (r.body.torques.back().y == -5000.0f) break;
        EXPECT_NE(r.body.torques.back().y, 5000.0f) << waited;
    }
    // The second was started by the kick before the loop, so some 58 to 60 further steps use it
    // up; the margin allows for rounding in the timer.
    EXPECT_GE(waited, 58);
    EXPECT_LE(waited, 60);
    // Off the gas nothing kicks.
    r.input.gas = 0.5f;
    // The wheels still spin from the last step, and only half throttle remains; the torques that
    // are still pushed must not be the kick.
    r.body.torques.clear();
    r.chassis->OnTaskSimulate(kDt);
    EXPECT_NE(std::abs(r.body.torques.back().y), 5000.0f);
}

} // namespace

namespace {

TEST_F(ChassisHumanGround, ALaunchHoldsTheNoseWithinTenDegreesOfTheGroundAndReversingWithinFourAndAHalf) {
    struct Case {
        float along; // speed along the body's forward axis
        float limitDegrees;
    } cases[] = {{5.0f, 10.0f}, {-5.0f, 4.5f}};
    const float rad = 0.017453f;
    for (const Case& k : cases) {
        HumanRig r(7);
        r.body.position = {50.0f, 1.5f, 50.0f};
        // Nose up 20 degrees.
        const float c = std::cos(20.0f * rad), sn = std::sin(20.0f * rad);
        r.body.matrix.m[1][1] = c;
        r.body.matrix.m[1][2] = -sn;
        r.body.matrix.m[2][1] = sn;
        r.body.matrix.m[2][2] = c;
        // The velocity lies along the tilted forward axis, so its sign alone decides whether the
        // car counts as reversing.
        r.body.velocity = {0.0f, k.along * sn, k.along * c};
        ASSERT_TRUE(r.Make());
        r.chassis->Reset();
        ASSERT_GT(r.chassis->GetNumWheelsOnGround(), 0);
        r.car.raceMode = IVehicle::RACE_MODE_DRAG;
        r.chassis->OnTaskSimulate(kDt);
        EXPECT_EQ(r.chassis->IsReversing(), k.along < 0.0f);
        // The limit is applied through the body's quaternion, so the result is read from there and
        // turned into a matrix, not taken from body.matrix.
        Matrix4 m;
        QuaternionToMatrix(r.body.orientation, m);
        // The third row is the forward axis, and its upward part is the sine of the nose angle:
        // from 20 degrees it comes down to 0.174 when going forward and 0.078 in reverse.
        EXPECT_NEAR(m.m[2][1], std::sin(k.limitDegrees * rad), 1e-4f) << k.along;
        EXPECT_NEAR(m.m[2][2], std::cos(k.limitDegrees * rad), 1e-4f) << k.along;
        EXPECT_NEAR(m.m[1][1], std::cos(k.limitDegrees * rad), 1e-4f) << k.along;
        EXPECT_NEAR(m.m[0][0], 1.0f, 1e-4f) << k.along; // the right axis stays
    }
}

} // namespace
