/*
 * MakeVault writes an EngineSpec into a loaded vault, and a Rig then builds the car, its body and
 * controls, the recording chassis and the engine on top of that data. The vault has to be loaded
 * before a Rig is made and has to outlive it, because the engine takes its tuning from the vault.
 * A test changes the public fields of the car, controls or wheels, calls Rig::Step, and reads the
 * result from the engine or from what the chassis recorded. Gears are indices throughout: 0 is
 * reverse, 1 neutral, 2 first.
 */
#pragma once
// A car for the engine tests: the chassis tests' car and controls, a chassis
// whose wheels are plain fields (it records what the engine tells it), the
// engine made through the behaviour factory, and a vault with the engine's
// records (shift curves, throttle tables, nitrous, shift penalty, forced
// induction) on top of the performance figures.
#include "ChassisRig.h"

#include "attrib/Database.h"
#include "game/events/EventSys.h"
#include "vehicle/chassis/Chassis.h"
#include "vehicle/engine/Engine.h"
#include "vehicle/engine/EngineTuning.h"
#include "vehicle/performance/tests/support/PerformanceVault.h"

#include <memory>
#include <vector>

namespace EngineRig {

// Counts the assist calls instead of acting on them, so a test can tell how often the engine
// switched the aids off and back on.
class Car : public ChassisRig::Car {
public:
    using ChassisRig::Car::Car;
    // Set this before a shift when the test wants to see the EPlayerShift event.
    bool player = false;
    int aidsOff = 0;
    int aidsRestored = 0;
    // Only calls with remember false count, so switching every aid off once adds exactly kNumAids.
    void SetAid(int, int, bool remember) override { aidsOff += remember ? 0 : 1; }
    void ReapplyAids() override { ++aidsRestored; }
    bool IsPlayer() const override { return player; }
};

class Controls : public ChassisRig::Controls {
public:
    using ChassisRig::Controls::Controls;
    bool UsesClutch() const override { return manualClutch; }
    bool manualClutch = false;
};

// Wheels as plain fields; what the engine sets is recorded.
class Wheels : public Chassis {
public:
    explicit Wheels(const BehaviorParams& p) : Chassis(p, 0) {}
    // Left empty so that the values a test put into the fields survive a reset.
    void Reset() override {}

    // The mask keeps any index inside the four-element arrays: 5 reads wheel 1 and -1 reads wheel
    // 3. The other indexed accessors do the same.
    float GetWheelTraction(int i) const override { return traction[i & 3]; }
    float GetWheelSlip(int) const override { return 0.0f; }
    float GetLaunchReadiness() const override { return readiness; }
    // Independent of the arrays, which keep four entries. Setting it to 3 is how a test gives the
    // engine a chassis it will not step on.
    int GetNumWheels() const override { return wheels; }
    // Returned by reference, so it has to be a member and not a temporary.
    const Vector3& GetWheelPosition(int) const override { return zero; }
    const Vector3& GetWheelLocalPosition(int) const override { return zero; }
    void GetWheelCentrePosition(Vector3& out, int) const override { out = zero; }
    float GetWheelLoad(int) const override { return 0.0f; }
    float GetWheelProbeCompression(int) const override { return 0.0f; }
    bool IsWheelOnGround(int i) const override { return onGround[i & 3]; }
    float GetWheelCompression(int) const override { return 0.0f; }
    float GetWheelSlipSpeed(int i) const override { return slipSpeed[i & 3]; }
    float GetWheelSkidFactor(int) const override { return 0.0f; }
    float GetWheelLateralSpeed(int) const override { return 0.0f; }
    float GetWheelSlipAngle(int) const override { return 0.0f; }
    const Vector3& GetWheelGroundNormal(int) const override { return zero; }
    const Attrib::Instance& GetWheelSurface(int) const override { return surface; }
    const Vector3& GetWheelVelocity(int) const override { return zero; }
    // Counts the flags of all four entries, whatever `wheels` says.
    int GetNumWheelsOnGround() const override {
        int n = 0;
        for (bool g : onGround)
            n += g ? 1 : 0;
        return n;
    }
    int GetNumWheelsOnListedSurfaces() const override { return 0; }
    float GetWheelAngularVelocity(int i) const override { return spin[i & 3]; }
    // Keeps only the last value written. A wheel the engine never addresses stays at 0, which is
    // how tests see that an axle is not driven.
    void SetWheelDriveSpeed(int i, float speed) override { driveSpeed[i & 3] = speed; }
    void SetWheelSpeedLimit(int i, float speed) override { speedLimit[i & 3] = speed; }
    float GetWheelSteer(int) const override { return 0.0f; }
    float GetSteeringCommand() const override { return 0.0f; }
    float GetWheelDamperOverspeed(int) const override { return 0.0f; }
    float GetWheelLateralForce(int) const override { return 0.0f; }
    float GetWheelRadius(int) const override { return radius; }
    float GetSteeringWheelAngle() const override { return 0.0f; }
    void MatchSpeed(float) override {}
    float GetWheelMaxTraction(int i) const override { return maxTraction[i & 3]; }
    float GetWheelBrakeTorque(int i) const override { return brakeTorque[i & 3]; }
    void SetWheelTractionControl(int i, float cap) override { tractionCap[i & 3] = cap; }
    void SetClutchKick(float amount) override { clutchKick = amount; }

    // Turns all four wheels alike. To turn one axle only, write to `spin` directly, with 0 and 1
    // at the front and 2 and 3 at the rear.
    void SetSpin(float w) {
        for (float& s : spin)
            s = w;
    }

    int wheels = 4;
    // Half of 18 inches is 0.2286 m, and the side wall adds 0.4 x 0.245 = 0.098 m. It has to agree
    // with the tyre in the vault, because speeds are worked out from this field.
    float radius = 0.3266f;
    float readiness = 0.0f;
    bool onGround[4] = {true, true, true, true};
    float traction[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float spin[4] = {};
    float slipSpeed[4] = {};
    float maxTraction[4] = {};
    float brakeTorque[4] = {};
    float driveSpeed[4] = {};
    float speedLimit[4] = {};
    // Starts at -1 because 0 is a value the engine writes when traction control goes off, so an
    // untouched wheel can be told from a cleared one.
    float tractionCap[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    // Starts at -1 for the same reason: the engine writes 0 when a kick has ended.
    float clutchKick = -1.0f;
    Vector3 zero{};
    Attrib::Instance surface;
};

// A curve without points: the value `value` over `duration` seconds.
inline Curve FlatCurve(float value, float duration) {
    // Equal yMin and yMax leave nothing to interpolate, and xMax doubles as the length of the
    // shift that uses the curve.
    Curve c;
    c.xMin = 0.0f;
    c.xMax = duration;
    c.yMin = c.yMax = value;
    return c;
}

struct EngineSpec {
    PerformanceTest::CarSpec car;
    float maxRpm = 7500.0f;
    float launchSlip = 0.0f;
    float firstGearUpshiftFactor = 0.9f;
    float upshiftFactor = 0.9f;
    float flywheel = 10.0f;
    // Upshift throttle, upshift clutch slip, then the same pair for a downshift. An upshift
    // therefore lasts 0.5 s with the throttle at 0.6 and the clutch at 1 - 0.3 = 0.7.
    Curve shift[4] = {FlatCurve(0.6f, 0.5f), FlatCurve(0.3f, 0.5f), FlatCurve(0.8f, 0.3f),
                      FlatCurve(0.3f, 0.3f)};
    // An empty list leaves the attribute defined in the vault but without values.
    std::vector<float> neutralBraking;
    std::vector<float> perfectWidth;
    // Nitrous: boost, cool-down, value, bottles, burn time; none when burn 0.
    float nosBoost = 0.0f, nosCooldown = 0.0f, nosValue = 0.0f, nosBurn = 0.0f;
    uint8_t nosBottles = 0;
    // Shift penalty: below, largest, above.
    float penalty[3] = {};
    // Forced induction (type 0: none).
    ForcedInductionParams induction;
    // The throttle tables' values over gas 0..1.
    std::vector<float> table{0.0f, 1.0f};
    // A straight torque curve (rpm, lb ft at both ends) in place of the
    // car's spline, so figures along it are exact; unused when rpm0 = rpm1.
    float torqueLine[4] = {};
};

// Five forward gears (3.0 .. 0.85, final drive 3.5, 0.9 efficiency), idle
// 1000 and red line 7000 rpm, no engine braking; the tyre of 0.3266 m
// radius the performance vault builds (245/40 R18).
inline EngineSpec FiveSpeedCar() {
    EngineSpec s;
    // Seven slots: reverse, neutral and five forward gears, so the top gear is 6. With the final
    // drive, first gear has a total ratio of 3.0 x 3.5 = 10.5, the figure many tests use.
    s.car.gears = {-3.0f, 0.0f, 3.0f, 2.0f, 1.5f, 1.1f, 0.85f};
    s.car.efficiency = std::vector<float>(7, 0.9f);
    s.car.finalDrive = 3.5f;
    s.car.minRpm = 1000.0f;
    s.car.redLine = 7000.0f;
    s.car.engineBraking.clear();
    return s;
}

// Each key is used in two places, in the reference on the vehicle and for the collection it points
// to, and both have to match.
inline constexpr uint32_t kNosKey = 0x0E7E0001u;
inline constexpr uint32_t kPenaltyKey = 0x0E7E0002u;
inline constexpr uint32_t kInductionKey = 0x0E7E0003u;

// The car as the default "vehicle" collection, with its records.
inline std::unique_ptr<Attrib::Test::LoadedVault> MakeVault(const EngineSpec& s,
                                                            const char* name = "engine") {
    PerformanceTest::PerformanceVault vault(name);
    // A copy, because the engine's own figures are appended to its layout list before it is
    // written.
    PerformanceTest::CarSpec car = s.car;
    car.layout.push_back({EngineLayout::kMaxRpm, s.maxRpm});
    car.layout.push_back({EngineLayout::kLaunchSlip, s.launchSlip});
    car.layout.push_back({EngineLayout::kFirstGearUpshiftFactor, s.firstGearUpshiftFactor});
    car.layout.push_back({EngineLayout::kUpshiftFactor, s.upshiftFactor});
    car.layout.push_back({Physics::VehicleLayout::kFlywheel, s.flywheel});
    // Compared with exactly 0, so a negative burn time still gives the car a nitrous record.
    if (s.nosBurn != 0.0f) car.nos = kNosKey;
    const bool line = s.torqueLine[0] != s.torqueLine[2];
    if (line) car.torque.clear();
    // Creates the collection that all the later writes to (v, d) address, so it comes first.
    vault.AddVehicle(Attrib::kDefaultCollectionKey, car);

    Attrib::Test::VaultWriter& w = vault.Writer();
    const uint32_t v = Physics::kVehicleClassKey, d = Attrib::kDefaultCollectionKey;
    if (line) {
        Curve c;
        // The points are stored as fractions of the ranges. A falling line {1000, 300, 7000, 200}
        // gives x 1000..7000, y 200..300 and the fractions y = {1, 0}; a rising one gives {0, 1}.
        c.xMin = s.torqueLine[0];
        c.xMax = s.torqueLine[2];
        const bool rising = s.torqueLine[3] >= s.torqueLine[1];
        c.yMin = rising ? s.torqueLine[1] : s.torqueLine[3];
        c.yMax = rising ? s.torqueLine[3] : s.torqueLine[1];
        c.xCount = c.yCount = c.y2Count = 2;
        const float x[2] = {0.0f, 1.0f}, y[2] = {rising ? 0.0f : 1.0f, rising ? 1.0f : 0.0f}, y2[2] = {};
        // The whole struct goes in first. The three array pointers inside it are set afterwards,
        // since writing the struct later would overwrite them.
        w.SetLayoutBytes(v, d, Physics::VehicleLayout::kTorqueCurve, &c, sizeof c);
        c.Clear();
        w.SetLayoutPointer(v, d, Physics::VehicleLayout::kTorqueCurve + 16, w.AppendData(x, 8));
        w.SetLayoutPointer(v, d, Physics::VehicleLayout::kTorqueCurve + 24, w.AppendData(y, 8));
        w.SetLayoutPointer(v, d, Physics::VehicleLayout::kTorqueCurve + 32, w.AppendData(y2, 8));
    }
    const uint32_t f = Attrib::StringToKey("QZ::Reflection::Float");
    const uint32_t ref = Attrib::StringToKey("Attrib::RefSpec");
    // Each attribute is defined with its type and size before a value is set for it.
    w.Define(v, EngineKey::kShiftCurves, CurveTypeKey(), sizeof(Curve), true);
    w.SetArray(v, d, EngineKey::kShiftCurves, sizeof(Curve), 4, s.shift);
    // Defined even when the list is empty; only the values are skipped then.
    w.Define(v, EngineKey::kNeutralBraking, f, 4, true);
    if (!s.neutralBraking.empty())
        w.SetArray(v, d, EngineKey::kNeutralBraking, 4, uint16_t(s.neutralBraking.size()),
                   s.neutralBraking.data());
    w.Define(v, EngineKey::kPerfectShiftWidth, f, 4, true);
    if (!s.perfectWidth.empty())
        w.SetArray(v, d, EngineKey::kPerfectShiftWidth, 4, uint16_t(s.perfectWidth.size()),
                   s.perfectWidth.data());
    w.Define(v, EngineKey::kShiftPenaltyRef, ref, 12);
    w.Set(v, d, EngineKey::kShiftPenaltyRef, Attrib::RefSpec(kShiftPenaltyClassKey, kPenaltyKey));
    const Attrib::RefSpec induction(kInductionClassKey, kInductionKey);
    // This reference sits in the fixed layout and takes 8 bytes, while the penalty reference above
    // is a separate attribute of 12.
    w.SetLayoutBytes(v, d, EngineLayout::kInductionRef, &induction, 8);

    // The same test as for car.nos, so the reference and its record exist together or not at all.
    if (s.nosBurn != 0.0f) {
        w.AddCollection(Physics::kNosClassKey, kNosKey);
        w.SetLayout(Physics::kNosClassKey, kNosKey, NitrousLayout::kBoost, s.nosBoost);
        w.SetLayout(Physics::kNosClassKey, kNosKey, NitrousLayout::kCooldown, s.nosCooldown);
        w.SetLayout(Physics::kNosClassKey, kNosKey, NitrousLayout::kValue, s.nosValue);
        w.SetLayout(Physics::kNosClassKey, kNosKey, NitrousLayout::kBottles, s.nosBottles);
        w.SetLayout(Physics::kNosClassKey, kNosKey, NitrousLayout::kBurnTime, s.nosBurn);
    }
    w.AddClass(kShiftPenaltyClassKey, kShiftPenaltyLayoutSize);
    w.AddCollection(kShiftPenaltyClassKey, kPenaltyKey);
    // The order in the array is the order in the record: per rpm below, largest, per rpm above.
    w.SetLayoutBytes(kShiftPenaltyClassKey, kPenaltyKey, 0, s.penalty, sizeof s.penalty);
    w.AddClass(kInductionClassKey, kInductionLayoutSize);
    w.AddCollection(kInductionClassKey, kInductionKey);
    const ForcedInductionParams& p = s.induction;
    w.SetLayout(kInductionClassKey, kInductionKey, 0, p.type);
    w.SetLayout(kInductionClassKey, kInductionKey, 4, p.maxBoost);
    w.SetLayout(kInductionClassKey, kInductionKey, 8, p.spoolTime);
    w.SetLayout(kInductionClassKey, kInductionKey, 12, p.throttleLimited);
    // A byte at offset 13 next to the one at 12; the next float starts at 16 to stay aligned.
    w.SetLayout(kInductionClassKey, kInductionKey, 13, p.blowOffValve);
    w.SetLayout(kInductionClassKey, kInductionKey, 16, p.lowRpmFraction);
    w.SetLayout(kInductionClassKey, kInductionKey, 20, p.throttleLow);
    w.SetLayout(kInductionClassKey, kInductionKey, 24, p.throttleHigh);
    // A count and two range ends take 12 bytes, which leaves room for (416 - 12) / 4 = 101 values,
    // so `table` must not be longer.
    w.AddClass(kThrottleTableClassKey, 416);
    // All three collections get the same table, so the throttle response does not depend on which
    // of them a driving mode picks.
    for (uint32_t key : {kThrottleTableDragDrift, kThrottleTableRacingFirst, kThrottleTableRacingSecond}) {
        w.AddCollection(kThrottleTableClassKey, key);
        const int32_t count = int32_t(s.table.size());
        w.SetLayout(kThrottleTableClassKey, key, 0, count);
        w.SetLayout(kThrottleTableClassKey, key, 4, 0.0f);
        w.SetLayout(kThrottleTableClassKey, key, 8, 1.0f);
        if (!s.table.empty())
            w.SetLayoutBytes(kThrottleTableClassKey, key, 12, s.table.data(), uint32_t(s.table.size() * 4));
    }
    return vault.Load();
}

// One car on the rig: its parts, a chassis and the engine.
struct Rig {
    // The car, body and controls are members and exist before this body runs, so the chassis and
    // engine are attached to a complete car.
    explicit Rig(uint32_t worldId = 0x0E7E0100u) : car(Attrib::Instance(), worldId) {
        // Static because BehaviorParams takes the addresses of these names, which then stay valid
        // after the constructor returns.
        static const UCrc32 suspension = BEHAVIOR_MECHANIC_SUSPENSION;
        static const UCrc32 engineMechanic = BEHAVIOR_MECHANIC_ENGINE;
        static const UCrc32 engineClass("Engine");
        BehaviorParams cp{nullptr, &car, &suspension, &suspension};
        // The chassis is made before the engine so that it is already on the car when the engine
        // is created.
        wheels.reset(new Wheels(cp));
        BehaviorParams ep{nullptr, &car, &engineClass, &engineMechanic};
        // The cast relies on the name "Engine" being registered for the Engine class; the factory
        // itself returns the base type.
        engine.reset(static_cast<Engine*>(CreateBehavior(engineClass, ep)));
    }
    // Calls the engine's task directly. The simulation clock does not move, so a test that depends
    // on it has to advance it too.
    void Step(int steps = 1, float dt = 1.0f / 60.0f) {
        for (int i = 0; i < steps; ++i)
            engine->OnTaskSimulate(dt);
    }

    // The order matters: members are destroyed in reverse, so the engine goes first, then the
    // chassis, and the car they point to goes last.
    Car car;
    ChassisRig::Body body{&car};
    Controls input{&car};
    std::unique_ptr<Wheels> wheels;
    std::unique_ptr<Engine> engine;
};

} // namespace EngineRig
