/*
 * Fills a vault with the data of a car that can be driven. DefineClasses declares the attributes
 * that AddCar and AddCarPhysics later set. AddCar writes the physics collection through
 * AddCarPhysics, then a pvehicle collection that points to it by key, so the two are joined by the
 * keys in CarNames alone. AddTables and AddControllers bring classes of their own and take nothing
 * from the car. CarFigures carries the tuning, and its constructor supplies the defaults.
 */
#include "vehicle/assembly/writers/DrivableCarWriter.h"

#include "attrib/Key.h"
#include "core/Curve.h"
#include "core/Hash.h"
#include "input/ActionQueue.h"
#include "physics/RigidBody.h"
#include "vehicle/assembly/PVehicle.h"
#include "vehicle/behavior/Behavior.h"
#include "vehicle/chassis/ChassisHuman.h"
#include "vehicle/engine/EngineTuning.h"
#include "vehicle/engine/SteeringHuman.h"
#include "vehicle/performance/Curve.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <cstddef>
#include <iterator>
#include <string>

namespace DrivableCarWriter {

namespace {

uint32_t Key(const char* name) {
    return Attrib::StringToKey(name);
}

// Attribute types are named by the hash of their type name; Define takes this key together with
// the element size: 4 bytes for a word or a float, 12 for a reference.
const uint32_t kWord = Attrib::StringToKey("EA::Reflection::UInt32");
const uint32_t kRef = Attrib::StringToKey("Attrib::RefSpec");
const uint32_t kFloat = Attrib::StringToKey("QZ::Reflection::Float");

// The mechanics whose behaviour the pvehicle collection names.
const UCrc32 kMechanics[] = {BEHAVIOR_MECHANIC_RIGIDBODY, BEHAVIOR_MECHANIC_ENGINE,
                             BEHAVIOR_MECHANIC_SUSPENSION, BEHAVIOR_MECHANIC_AUDIO, BEHAVIOR_MECHANIC_DRAW};

// Lays out one table: the count at byte 0, the floats 0 and 1 at bytes 4 and 8, and the values
// from byte 12. Eleven values fill bytes 12 to 55; the 416-byte layout AddTables declares has room
// for 101, so count must not exceed that.
void Table(Attrib::VaultWriter& w, uint32_t table, const float* values, int32_t count) {
    w.AddCollection(kThrottleTableClassKey, table);
    w.SetLayout(kThrottleTableClassKey, table, 0, count);
    w.SetLayout(kThrottleTableClassKey, table, 4, 0.0f);
    w.SetLayout(kThrottleTableClassKey, table, 8, 1.0f);
    w.SetLayoutBytes(kThrottleTableClassKey, table, 12, values, uint32_t(count) * sizeof(float));
}

} // namespace

// Each entry is a byte offset in the vehicle layout and the float written there. Values given per
// axle sit 4 bytes apart, such as the spring rates of 500 and 450.
CarFigures::CarFigures() {
    // Suspension (ride height and travel in inches, springs in lb/in), the
    // chassis' geometry and the tyre law, both axles alike.
    spec.layout = {{ChassisLayout::kRideHeight, 4.0f},
                   {ChassisLayout::kRideHeight + 4, 4.0f},
                   {ChassisLayout::kTravel, 6.0f},
                   {ChassisLayout::kTravel + 4, 6.0f},
                   {ChassisLayout::kSpringRate, 500.0f},
                   {ChassisLayout::kSpringRate + 4, 450.0f},
                   {ChassisLayout::kSpringProgression, 2.0f},
                   {ChassisLayout::kSpringProgression + 4, 2.0f},
                   {HumanLayout::kAntiRoll, 100.0f},
                   {HumanLayout::kAntiRoll + 4, 50.0f},
                   {HumanLayout::kDamperKnee, 10.0f},
                   {HumanLayout::kDamperKnee + 4, 10.0f},
                   {HumanLayout::kDamperSoftening, 0.25f},
                   {HumanLayout::kDamperSoftening + 4, 0.25f},
                   {HumanLayout::kTrackWidth, 1.6f},
                   {HumanLayout::kTrackWidth + 4, 1.6f},
                   {HumanLayout::kHandbrakeTorque, 800.0f},
                   {HumanLayout::kDamperCap, 1.5f},
                   {HumanLayout::kSlipCurveShape, 0.405f},
                   {ChassisLayout::kFrontAxle, 1.3f},
                   {ChassisLayout::kFrontWeight, 52.0f},
                   {ChassisLayout::kWheelbase, 2.6f},
                   // The centre of mass's height over the ground: without it
                   // the mass sits on the road, below the points the tyres
                   // push at, and the body leans into a turn.
                   {ChassisLayout::kGroundClearance, 18.0f},
                   {ChassisLayout::kAeroCoefficient, 0.12f},
                   {ChassisLayout::kHighRideCoefficient, 0.12f},
                   {ChassisLayout::kNoseUpCoefficient, 0.12f},
                   {ChassisLayout::kDownforceBalance, 40.0f}};
    // The tyre law: rated load, tread width, pressure, patch load factor,
    // A0..A2, Cs, C1..C4, friction fall-off.
    const std::pair<uint32_t, float> tyre[] = {{368, 4000.0f}, {248, 0.25f},  {272, 30.0f},   {352, 0.1f},
                                               {464, 1000.0f}, {456, 20.0f},  {448, 8000.0f}, {376, 5.4f},
                                               {408, 1.42f},   {400, 0.083f}, {392, 0.146f},  {384, 0.8f},
                                               {344, 0.1f}};
    // Each tyre figure goes in twice, once per axle: the rated load of 4000 lands at offsets 368
    // and 372. These entries must be appended after the assignment above, which replaces the whole
    // list.
    for (auto [offset, value] : tyre) {
        spec.layout.push_back({offset, value});
        spec.layout.push_back({offset + 4, value});
    }
    spec.layout.push_back({EngineLayout::kFirstGearUpshiftFactor, 0.9f});
    spec.layout.push_back({EngineLayout::kUpshiftFactor, 0.9f});
    // Every ratio is a size: the gearbox gives reverse its sign.
    spec.gears[0] = 3.0f;
}

// The last argument of Define marks an array attribute. It has to agree with the writing side:
// attributes defined with true are written by SetArray, the others by Set. The 28-byte layout ends
// with the vehicle name at offset 24.
void DefineClasses(Attrib::VaultWriter& w) {
    const uint32_t p = Physics::kPVehicleClassKey;
    w.AddClass(p, 28);
    w.Define(p, Physics::kVehicleReferencesKey, kRef, 12, true);
    w.Define(p, Physics::kRigidBodySpecsRefKey, kRef, 12);
    w.Define(p, PVehicle::kClassAttributeKey, kWord, 4, true);
    for (const UCrc32& m : kMechanics)
        w.Define(p, m.GetValue(), kWord, 4, true);
    const uint32_t v = Physics::kVehicleClassKey;
    // One element holds both axles' damping, two floats in 8 bytes, which is why AddCarPhysics
    // writes a count of 1 and not 2.
    const uint32_t pair = Key("AxlePair");
    w.Define(v, HumanKey::kCompressionDamping, pair, 8, true);
    w.Define(v, HumanKey::kReboundDamping, pair, 8, true);
    w.Define(v, HumanKey::kTractionCurve, CurveTypeKey(), sizeof(Curve), true);
    w.Define(v, EngineKey::kShiftCurves, CurveTypeKey(), sizeof(Curve), true);
    w.Define(v, SteeringKey::kSteeringScale, kFloat, 4, true);
    w.Define(v, SteeringKey::kSteeringSpeed, kFloat, 4, true);
}

void AddCarPhysics(Attrib::VaultWriter& w, uint32_t base, const CarFigures& figures) {
    const uint32_t v = Physics::kVehicleClassKey;
    VehicleWriter::AddVehicle(w, base, figures.spec);
    w.SetArray(v, base, HumanKey::kCompressionDamping, 8, 1, figures.compressionDamping);
    w.SetArray(v, base, HumanKey::kReboundDamping, 8, 1, figures.reboundDamping);
    // When this is off, the attribute is left out of the collection altogether.
    if (figures.tractionCurve) {
        // No points: the curve answers the middle of its output range.
        Curve flat;
        flat.xMin = 0.0f;
        flat.xMax = 1.0f;
        // Equal ends make the middle the same value: a tractionSlip of 1.0 gives 1.0 at any gas.
        flat.yMin = flat.yMax = figures.tractionSlip;
        w.SetArray(v, base, HumanKey::kTractionCurve, sizeof(Curve), 1, &flat);
    }
    // The gearbox's shift curves (up and down, on throttle and on slip):
    // no points, so each lasts its input range, the shift time.
    Curve shifts[4];
    // Only the upper ends are set; the lower ends keep Curve's defaults.
    for (Curve& c : shifts) {
        c.xMax = figures.spec.shiftTime;
        c.yMax = 1.0f;
    }
    w.SetArray(v, base, EngineKey::kShiftCurves, sizeof(Curve), 4, shifts);
    // An empty list leaves its attribute unset instead of writing an array of no elements. The
    // element count is the number of speed bands: the third default scale, 0.5, stands for 22.5 of
    // the 45 degrees, and the third default speed, 0.8, for 144 degrees per second.
    if (!figures.steeringScale.empty())
        w.SetArray(v, base, SteeringKey::kSteeringScale, 4, uint16_t(figures.steeringScale.size()),
                   figures.steeringScale.data());
    if (!figures.steeringSpeed.empty())
        w.SetArray(v, base, SteeringKey::kSteeringSpeed, 4, uint16_t(figures.steeringSpeed.size()),
                   figures.steeringSpeed.data());
}

void AddCar(Attrib::VaultWriter& w, const CarNames& names, const CarFigures& figures) {
    const uint32_t v = Physics::kVehicleClassKey, base = names.vehicle;
    AddCarPhysics(w, base, figures);

    const uint32_t p = Physics::kPVehicleClassKey, car = names.pvehicle;
    w.AddCollection(p, car);
    w.SetLayout(p, car, 0, names.model);
    w.SetLayoutText(p, car, 4, names.carType);
    // The vehicle name: the car type a presented car is drawn as.
    w.SetLayoutText(p, car, 24, names.carType);
    // Element 0 is the car's own physics; then per race mode its stock and
    // its high-end reference.
    const Attrib::RefSpec ref(v, base);
    // Only the key of the high-end collection is stored here. The caller writes that collection
    // itself, for which AddCarPhysics serves.
    if (names.highEnd != 0) {
        const Attrib::RefSpec high(v, names.highEnd);
        // Nine elements are the car's own reference plus four pairs of stock and high-end.
        const Attrib::RefSpec refs[9] = {ref, ref, high, ref, high, ref, high, ref, high};
        w.SetArray(p, car, Physics::kVehicleReferencesKey, 12, 9, refs);
    } else {
        w.SetArray(p, car, Physics::kVehicleReferencesKey, 12, 1, &ref);
    }
    // The specs collection is referred to by the hash of its name and is not written here.
    w.Set(p, car, Physics::kRigidBodySpecsRefKey,
          Attrib::RefSpec(Physics::kRigidBodySpecsClassKey, Key(names.specs)));
    const uint32_t carClass = UCrc32("CAR").GetValue();
    w.SetArray(p, car, PVehicle::kClassAttributeKey, 4, 1, &carClass);
    // The order must match kMechanics, since the loop below pairs the two by index. The audio and
    // draw behaviours arrive as keys already, while the suspension's is a name that is hashed
    // here.
    const uint32_t behaviours[] = {UCrc32("RBVehicle").GetValue(), UCrc32("Engine").GetValue(),
                                   UCrc32(names.suspensionBehaviour).GetValue(), names.audioBehaviour,
                                   names.drawBehaviour};
    // A zero behaviour leaves its mechanic's attribute unset. With the default CarNames, audio and
    // draw are skipped and three attributes are written.
    for (size_t i = 0; i < std::size(kMechanics); ++i)
        if (behaviours[i] != 0) w.SetArray(p, car, kMechanics[i].GetValue(), 4, 1, &behaviours[i]);
}

void AddTables(Attrib::VaultWriter& w) {
    w.AddClass(kThrottleTableClassKey, 416);
    // Entry i is i/10, so the output equals the input: 0.3 gives 0.3.
    const float linear[11] = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f};
    for (uint32_t table : {kThrottleTableDragDrift, kThrottleTableRacingFirst, kThrottleTableRacingSecond})
        Table(w, table, linear, int32_t(std::size(linear)));
    const float none[2] = {0.0f, 0.0f}, full[2] = {1.0f, 1.0f};
    for (uint32_t table :
         {SteeringTables::kDigital, SteeringTables::kDigitalSpeedChallenge, SteeringTables::kDigitalDrift})
        Table(w, table, linear, int32_t(std::size(linear)));
    // Two equal values make a flat table: the input speed contributes 0 throughout and the output
    // rate stays at 1.
    Table(w, SteeringTables::kInputSpeed, none, 2);
    Table(w, SteeringTables::kOutputRate, full, 2);
}

// Gives each action one attribute holding its binding records. The bindings argument changes gas
// and brake only; steering and handbrake stay analog, and shifts and reset stay presses.
void AddControllers(Attrib::VaultWriter& w, uint32_t collection, Bindings bindings) {
    const uint32_t cls = UCrc32("controller").GetValue();
    const uint32_t bindingType = 0x5A0F1A12u;
    w.AddClass(cls, 0);
    enum Kind { kPedal, kAnalog, kPress };
    struct Action {
        const char* name;
        const char* channel;
        Kind kind;
    };
    // The two spellings are not interchangeable: GAMEACTION_ names the attribute, while
    // GAME_ACTION_ names the channel stored in the record, both as a hash and as text.
    const Action actions[] = {{"GAMEACTION_GAS", "GAME_ACTION_GAS", kPedal},
                              {"GAMEACTION_BRAKE", "GAME_ACTION_BRAKE", kPedal},
                              {"GAMEACTION_STEERLEFT", "GAME_ACTION_STEERLEFT", kAnalog},
                              {"GAMEACTION_STEERRIGHT", "GAME_ACTION_STEERRIGHT", kAnalog},
                              {"GAMEACTION_HANDBRAKE", "GAME_ACTION_HANDBRAKE", kAnalog},
                              {"GAMEACTION_SHIFTUP", "GAME_ACTION_SHIFTUP", kPress},
                              {"GAMEACTION_SHIFTDOWN", "GAME_ACTION_SHIFTDOWN", kPress},
                              {"GAMEACTION_RESET", "GAME_ACTION_RESET", kPress}};
    for (const Action& a : actions)
        w.Define(cls, Key(a.name), bindingType, sizeof(ActionBindingRecord), true);
    w.AddCollection(cls, collection);
    for (const Action& a : actions) {
        const ActionBindingRecord analog[1] = {{Key(a.channel), a.channel, kMapAnalog, 0.0f, 0.0f}};
        // The press comes first, so a count of 1 takes the press alone.
        const ActionBindingRecord button[2] = {{Key(a.channel), a.channel, kMapPress, 0.0f, 0.0f},
                                               {Key(a.channel), a.channel, kMapRelease, 0.0f, 0.0f}};
        // With kButtons, gas becomes a press and a release, two records; with kPedals it is one
        // analog record.
        const bool asButton = a.kind == kPress || (a.kind == kPedal && bindings == kButtons);
        // A shift or the reset binds its press only: a reported release would
        // act again.
        const uint32_t count = a.kind == kPress ? 1 : (asButton ? 2 : 1);
        // The channel's name is a text of the vault, found by its pointer.
        w.SetArrayWithTexts(cls, collection, Key(a.name), sizeof(ActionBindingRecord), uint16_t(count),
                            asButton ? button : analog, offsetof(ActionBindingRecord, channelText),
                            std::vector<std::string>(count, a.channel));
    }
}

} // namespace DrivableCarWriter
