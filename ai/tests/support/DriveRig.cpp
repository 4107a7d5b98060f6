#include "ai/tests/support/DriveRig.h"
#include "ai/tests/support/Circuit.h"

#include "ai/AIVehicleController.h"
#include "ai/roadnav/WRoadNetwork.h"
#include "ai/roadnav/tests/support/RoadNetFixture.h"
#include "ai/roadnav/writers/RoadNetworkWriter.h"

#include "attrib/Database.h"
#include "core/Curve.h"
#include "core/Hash.h"
#include "core/Math.h"
#include "core/Timer.h"
#include "game/sim/SimSystem.h"
#include "input/ActionQueue.h"
#include "input/InputSystem.h"
#include "input/SteeringWheel.h"
#include "input/dinput/InputLayer.h"
#include "physics/PhysicsServices.h"
#include "physics/RigidBody.h"
#include "physics/SimpleRigidBody.h"
#include "vehicle/chassis/ChassisHuman.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "vehicle/engine/EngineTuning.h"
#include "vehicle/engine/SteeringHuman.h"
#include "vehicle/performance/Curve.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <cmath>
#include <iterator>
#include <utility>

namespace DriveTest {

namespace {

using Physics::kPVehicleClassKey;

constexpr uint32_t kCarKey = Attrib::StringToKey(Rig::kCarName);
constexpr uint32_t kBaseKey = 0xD21E0002u;
constexpr uint32_t kModelKey = 0xD21E0003u;
constexpr uint32_t kControllerKey = 0xD21E0004u;
// The scan codes of the controls' default keys, by `Control`: up, down,
// left, right, numpad 0, left shift, left control.
constexpr uint32_t kControlKeys[] = {200, 208, 203, 205, 82, 42, 29};
constexpr uint32_t kSurfaceClass = 0xFB111FEFu;
// The surface the physics fixtures give friction multipliers of 1.
constexpr uint32_t kDefaultSurface = 0x90A4D09Au;
constexpr float kSquareHalf = Rig::kSquareSize / 2.0f;

uint32_t Key(const char* name) {
    return Attrib::StringToKey(name);
}

// The controller collection: gas and brake on their rows of the controls,
// either as pedals (analog: the row's value, reported again after every
// flush of the queue) or as buttons (a press and a release, reported only on
// a change from a known state); steering and handbrake as analog rows; the
// gear shifts as presses (a shift action shifts whatever its value).
std::unique_ptr<Attrib::Test::LoadedVault> WriteControllers(Bindings bindings) {
    const uint32_t cls = UCrc32("controller").GetValue();
    const uint32_t bindingType = 0x5A0F1A12u;
    Attrib::Test::VaultWriter w("drive-controllers");
    w.AddClass(cls, 0);
    enum Kind { kPedal, kAnalog, kPress };
    struct Action {
        const char* name;
        const char* channel;
        Kind kind;
    };
    const Action actions[] = {{"GAMEACTION_GAS", "GAME_ACTION_GAS", kPedal},
                              {"GAMEACTION_BRAKE", "GAME_ACTION_BRAKE", kPedal},
                              {"GAMEACTION_STEERLEFT", "GAME_ACTION_STEERLEFT", kAnalog},
                              {"GAMEACTION_STEERRIGHT", "GAME_ACTION_STEERRIGHT", kAnalog},
                              {"GAMEACTION_HANDBRAKE", "GAME_ACTION_HANDBRAKE", kAnalog},
                              {"GAMEACTION_SHIFTUP", "GAME_ACTION_SHIFTUP", kPress},
                              {"GAMEACTION_SHIFTDOWN", "GAME_ACTION_SHIFTDOWN", kPress}};
    for (const Action& a : actions)
        w.Define(cls, Key(a.name), bindingType, sizeof(ActionBindingRecord), true);
    w.AddCollection(cls, kControllerKey);
    for (const Action& a : actions) {
        const ActionBindingRecord analog[1] = {{Key(a.channel), a.channel, kMapAnalog, 0.0f, 0.0f}};
        const ActionBindingRecord button[2] = {{Key(a.channel), a.channel, kMapPress, 0.0f, 0.0f},
                                               {Key(a.channel), a.channel, kMapRelease, 0.0f, 0.0f}};
        const bool asButton = a.kind == kPress || (a.kind == kPedal && bindings == kButtons);
        // A shift binds its press only: a reported release would shift again.
        const uint32_t count = a.kind == kPress ? 1 : (asButton ? 2 : 1);
        w.SetArray(cls, kControllerKey, Key(a.name), sizeof(ActionBindingRecord), count,
                   asButton ? button : analog);
    }
    return std::make_unique<Attrib::Test::LoadedVault>("drive-controllers", w.Build());
}

// Bounds of a 1.8 x 1.4 x 4.4 m car.
std::unique_ptr<GeometryTest::PackImage> WriteBounds() {
    GeometryTest::CollectionSpec c;
    c.modelKey = kModelKey;
    GeometryTest::BoundsSpec root;
    root.halfExtents[0] = 900;
    root.halfExtents[1] = 700;
    root.halfExtents[2] = 2200;
    root.nameKey = Key("ROOT");
    c.bounds.push_back(root);
    auto pack = std::make_unique<GeometryTest::PackImage>(GeometryTest::WritePack({c}));
    pack->Load();
    return pack;
}

// A curve in a collection's layout at `offset`: its points (input, output)
// normalised over their ranges, natural ends; one point gives a flat curve.
void WriteLayoutCurve(Attrib::Test::VaultWriter& w, uint32_t cls, uint32_t collection, uint32_t offset,
                      const std::vector<std::pair<float, float>>& points) {
    Curve curve;
    curve.xMin = points.front().first;
    curve.xMax = points.back().first;
    curve.yMin = curve.yMax = points.front().second;
    for (const auto& p : points) {
        curve.yMin = std::fmin(curve.yMin, p.second);
        curve.yMax = std::fmax(curve.yMax, p.second);
    }
    const size_t n = points.size();
    if (n < 2) {
        w.SetLayoutBytes(cls, collection, offset, &curve, sizeof curve);
        return;
    }
    std::vector<float> x(n), y(n), y2(n);
    for (size_t i = 0; i < n; ++i) {
        x[i] = (points[i].first - curve.xMin) / (curve.xMax - curve.xMin);
        y[i] = curve.yMax != curve.yMin ? (points[i].second - curve.yMin) / (curve.yMax - curve.yMin) : 0.0f;
    }
    SplineSecondDerivatives(x.data(), y.data(), int(n), 1000.0f, 1000.0f, y2.data());
    curve.xCount = curve.yCount = curve.y2Count = uint32_t(n);
    w.SetLayoutBytes(cls, collection, offset, &curve, sizeof curve);
    w.SetLayoutPointer(cls, collection, offset + 16, w.AppendData(x.data(), uint32_t(n * 4)));
    w.SetLayoutPointer(cls, collection, offset + 24, w.AppendData(y.data(), uint32_t(n * 4)));
    w.SetLayoutPointer(cls, collection, offset + 32, w.AppendData(y2.data(), uint32_t(n * 4)));
}

WorldTest::PackSpec Square(int i, int markerSquare = -1) {
    using namespace WorldTest;
    PackSpec pack;
    pack.index = uint32_t(i);
    InstanceSpec square;
    square.position = Vector3{0.0f, 0.0f, float(i) * 2.0f * kSquareHalf};
    square.half = Vector3{kSquareHalf, kSquareHalf, kSquareHalf};
    square.radius = kSquareHalf * 1.5f;
    pack.instances.push_back(square);
    ArticleSpec article;
    article.strips.push_back(FlatQuad(kSquareHalf, 0.0f));
    // The world's no-surface marker on the marked square.
    article.surfaceKeys = {i == markerSquare ? Key("unknown") : kDefaultSurface};
    pack.articles[0] = article;
    return pack;
}

// The course's road network: one road of two 6 m lanes along the centre
// line, in 100 m pieces on the straights and 15-degree curved pieces round
// the half circle.
RoadNetworkWriter::NetworkSpec CourseNetwork() {
    using namespace CurveCourse;
    using namespace RoadNetworkWriter;
    NetworkSpec n;
    ProfileSpec lanes;
    lanes.lanes = {LaneSpec{1, 6.0f, 3.0f}, LaneSpec{1, 6.0f, 3.0f}};
    lanes.split = 1;
    n.profiles.push_back(lanes);
    n.roads.push_back(RoadSpec{});
    auto node = [&](const Vector3& p) {
        n.nodes.push_back(NodeSpec{p, 0});
        return int(n.nodes.size()) - 1;
    };
    int previous = node(Vector3{0.0f, 0.0f, -100.0f});
    for (float z = 0.0f; z <= kCurveStart; z += 100.0f) {
        const int next = node(Vector3{0.0f, 0.0f, z});
        n.segments.push_back(SegmentSpec{previous, next, 0});
        previous = next;
    }
    constexpr int kPieces = 12;
    const float step = kPi / float(kPieces);
    const float handle = 4.0f / 3.0f * std::tan(step / 4.0f) * kRadius;
    for (int i = 0; i < kPieces; ++i) {
        const float a0 = step * float(i), a1 = step * float(i + 1);
        const int next =
            node(Vector3{kCentreX - kRadius * std::cos(a1), 0.0f, kCurveStart + kRadius * std::sin(a1)});
        SegmentSpec s{previous, next, 0, WRoadSegment::kCurved};
        s.handleA = Vector3{handle * std::sin(a0), 0.0f, handle * std::cos(a0)};
        s.handleB = Vector3{-handle * std::sin(a1), 0.0f, -handle * std::cos(a1)};
        n.segments.push_back(s);
        previous = next;
    }
    const float x = kCentreX + kRadius;
    for (float z = kCurveStart - 100.0f; z >= kEnd; z -= 100.0f) {
        const int next = node(Vector3{x, z >= kDropZ ? 0.0f : -kDrop, z});
        n.segments.push_back(SegmentSpec{previous, next, 0});
        previous = next;
    }
    return n;
}

// The road course: each piece an instance whose article holds the two
// verges and the road between them (surface 0 the road, 1 the verge).
std::unique_ptr<WorldTest::Track> WriteCourse() {
    using namespace WorldTest;
    using namespace CurveCourse;
    PackSpec pack;
    auto piece = [&](const Vector3& c0, const Vector3& r0, const Vector3& c1, const Vector3& r1) {
        Circuit::AddRoadPiece(pack, c0, r0, c1, r1, kRoadHalfWidth, kVergeWidth, Rig::kRoadSurface,
                              Rig::kVergeSurface);
    };
    // The first straight, in 100 m pieces, right being +x.
    for (float z = -100.0f; z < kCurveStart; z += 100.0f)
        piece(Vector3{0.0f, 0.0f, z}, Vector3{1.0f, 0.0f, 0.0f}, Vector3{0.0f, 0.0f, z + 100.0f},
              Vector3{1.0f, 0.0f, 0.0f});
    // The half circle in 5-degree pieces; right points at its centre.
    constexpr int kPieces = 36;
    for (int i = 0; i < kPieces; ++i) {
        const float a0 = kPi * float(i) / kPieces, a1 = kPi * float(i + 1) / kPieces;
        auto at = [&](float a) {
            return Vector3{kCentreX - kRadius * std::cos(a), 0.0f, kCurveStart + kRadius * std::sin(a)};
        };
        auto right = [&](float a) { return Vector3{std::cos(a), 0.0f, -std::sin(a)}; };
        piece(at(a0), right(a0), at(a1), right(a1));
    }
    // The straight back, right being -x, and the drop.
    const float x = kCentreX + kRadius;
    for (float z = kCurveStart; z > kEnd; z -= 100.0f) {
        const float y = z > kDropZ ? 0.0f : -kDrop;
        piece(Vector3{x, y, z}, Vector3{-1.0f, 0.0f, 0.0f}, Vector3{x, y, z - 100.0f},
              Vector3{-1.0f, 0.0f, 0.0f});
    }
    GridSpec grid;
    grid.cellSize = 20.0f;
    grid.origin = Vector3{-100.0f, 0.0f, -200.0f};
    grid.columns = 25;
    grid.rows = 120;
    // The road network along the centre line, the cells listing its segments.
    const RoadNetworkWriter::NetworkSpec network = CourseNetwork();
    grid.rootProperties.push_back(RoadNetTest::NetworkProperty(RoadNetworkWriter::Write(network)));
    grid.roadSegments = RoadNetworkWriter::SegmentCells(
        network, RoadNetworkWriter::GridShape{grid.origin, grid.cellSize, grid.rows, grid.columns});
    return std::make_unique<Track>(grid, std::vector<PackSpec>{pack});
}

// A flat straight 200 m wide, one square instance (and pack) per 200 m. A
// streamed ground keeps only the grid and its cells: the packs come with
// the track's sections.
std::unique_ptr<WorldTest::Track> WriteStraight(const Ground& ground) {
    using namespace WorldTest;
    GridSpec grid;
    grid.cellSize = 20.0f;
    grid.columns = uint32_t(2.0f * kSquareHalf / grid.cellSize);
    grid.rows = uint32_t(float(ground.squares) * 2.0f * kSquareHalf / grid.cellSize);
    grid.origin = Vector3{-kSquareHalf, 0.0f, -kSquareHalf};
    std::vector<PackSpec> packs;
    for (int i = 0; i < ground.squares; ++i)
        packs.push_back(Square(i, ground.markerSquare));
    auto track = std::make_unique<Track>(grid, packs);
    if (ground.streamed)
        for (auto& chunk : track->packChunks)
            chunk->Unload();
    return track;
}

} // namespace

const uint32_t Rig::kRoadSurface = kDefaultSurface;
const uint32_t Rig::kVergeSurface = Attrib::StringToKey("verge");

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
    for (auto [offset, value] : tyre) {
        spec.layout.push_back({offset, value});
        spec.layout.push_back({offset + 4, value});
    }
    spec.layout.push_back({EngineLayout::kFirstGearUpshiftFactor, 0.9f});
    spec.layout.push_back({EngineLayout::kUpshiftFactor, 0.9f});
    // Every ratio is a size: the gearbox gives reverse its sign.
    spec.gears[0] = 3.0f;
}

uint32_t TestData::GetControlConfigKey(const PlayerSettings&, int, bool) {
    return kControllerKey;
}

Rig::Rig(const CarFigures& figures, Bindings bindings, bool player, const Ground& ground, Devices devices) {
    mWorld.vault.AddSpecs("car", PhysicsTest::Specs{});
    mWorld.vault.Load();

    // The car: a vehicle collection (engine, gearbox, tyres, chassis and the
    // traction-control curve) and the pvehicle collection over it.
    mCars = std::make_unique<PerformanceTest::PerformanceVault>("drive-cars", false);
    Attrib::Test::VaultWriter& w = mCars->Writer();
    const uint32_t word = Key("EA::Reflection::UInt32");
    const uint32_t refType = Key("Attrib::RefSpec");
    const uint32_t text = Key("EA::Reflection::Text");
    (void)text;
    const uint32_t p = kPVehicleClassKey;
    w.AddClass(p, 28);
    w.Define(p, Physics::kVehicleReferencesKey, refType, 12, true);
    w.Define(p, Physics::kRigidBodySpecsRefKey, refType, 12);
    w.Define(p, PVehicle::kClassAttributeKey, word, 4, true);
    for (const UCrc32& m : {BEHAVIOR_MECHANIC_RIGIDBODY, BEHAVIOR_MECHANIC_ENGINE,
                            BEHAVIOR_MECHANIC_SUSPENSION, BEHAVIOR_MECHANIC_DRAW})
        w.Define(p, m.GetValue(), word, 4, true);
    PerformanceTest::CarSpec spec = figures.spec;
    const uint32_t gains[3] = {AIVehicleControlSteeringPid::kGainP, AIVehicleControlSteeringPid::kGainI,
                               AIVehicleControlSteeringPid::kGainD};
    for (int i = 0; i < 3; ++i)
        spec.layout.push_back({gains[i], figures.steeringPid[i]});
    mCars->AddVehicle(kBaseKey, spec);
    const uint32_t v = Physics::kVehicleClassKey;
    const uint32_t pair = Key("AxlePair");
    w.Define(v, HumanKey::kCompressionDamping, pair, 8, true);
    w.Define(v, HumanKey::kReboundDamping, pair, 8, true);
    w.SetArray(v, kBaseKey, HumanKey::kCompressionDamping, 8, 1, figures.compressionDamping);
    w.SetArray(v, kBaseKey, HumanKey::kReboundDamping, 8, 1, figures.reboundDamping);
    if (figures.tractionCurve) {
        // No points: the curve answers the middle of its output range.
        Curve flat;
        flat.xMin = 0.0f;
        flat.xMax = 1.0f;
        flat.yMin = flat.yMax = figures.tractionSlip;
        w.Define(v, HumanKey::kTractionCurve, CurveTypeKey(), sizeof(Curve), true);
        w.SetArray(v, kBaseKey, HumanKey::kTractionCurve, sizeof(Curve), 1, &flat);
    }
    // The gearbox's shift curves (up and down, on throttle and on slip):
    // no points, so each lasts its input range, the shift time.
    Curve shifts[4];
    for (Curve& c : shifts) {
        c.xMax = figures.spec.shiftTime;
        c.yMax = 1.0f;
    }
    w.Define(v, EngineKey::kShiftCurves, CurveTypeKey(), sizeof(Curve), true);
    w.SetArray(v, kBaseKey, EngineKey::kShiftCurves, sizeof(Curve), 4, shifts);
    // The computer drivers' steering lock over 45 degrees, per 20-mph band.
    w.Define(v, SteeringKey::kSteeringScale, Key("QZ::Reflection::Float"), 4, true);
    if (!figures.steeringScale.empty())
        w.SetArray(v, kBaseKey, SteeringKey::kSteeringScale, 4, uint32_t(figures.steeringScale.size()),
                   figures.steeringScale.data());
    w.AddCollection(p, kCarKey);
    w.SetLayout(p, kCarKey, 0, kModelKey);
    w.SetLayoutText(p, kCarKey, 4, "TESTCAR");
    // The vehicle name: the car type a presented car is drawn as.
    w.SetLayoutText(p, kCarKey, 24, "TESTCAR");
    const Attrib::RefSpec ref(v, kBaseKey);
    w.SetArray(p, kCarKey, Physics::kVehicleReferencesKey, 12, 1, &ref);
    w.Set(p, kCarKey, Physics::kRigidBodySpecsRefKey,
          Attrib::RefSpec(Physics::kRigidBodySpecsClassKey, Key("car")));
    const uint32_t car = UCrc32("CAR").GetValue(), body = UCrc32("RBVehicle").GetValue(),
                   engine = UCrc32("Engine").GetValue(), chassis = UCrc32("ChassisHuman").GetValue();
    w.SetArray(p, kCarKey, PVehicle::kClassAttributeKey, 4, 1, &car);
    w.SetArray(p, kCarKey, BEHAVIOR_MECHANIC_RIGIDBODY.GetValue(), 4, 1, &body);
    w.SetArray(p, kCarKey, BEHAVIOR_MECHANIC_ENGINE.GetValue(), 4, 1, &engine);
    w.SetArray(p, kCarKey, BEHAVIOR_MECHANIC_SUSPENSION.GetValue(), 4, 1, &chassis);
    // How the car is drawn when it is made with a presentation.
    const uint32_t draw = UCrc32("DrawRaceCar").GetValue();
    w.SetArray(p, kCarKey, BEHAVIOR_MECHANIC_DRAW.GetValue(), 4, 1, &draw);
    // The engine's throttle response tables: gas passes straight through.
    w.AddClass(kThrottleTableClassKey, 416);
    const float linear[11] = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f};
    for (uint32_t table : {kThrottleTableDragDrift, kThrottleTableRacingFirst, kThrottleTableRacingSecond}) {
        w.AddCollection(kThrottleTableClassKey, table);
        w.SetLayout(kThrottleTableClassKey, table, 0, int32_t(std::size(linear)));
        w.SetLayout(kThrottleTableClassKey, table, 4, 0.0f);
        w.SetLayout(kThrottleTableClassKey, table, 8, 1.0f);
        w.SetLayoutBytes(kThrottleTableClassKey, table, 12, linear, sizeof linear);
    }
    // The player's steering: a key's share of the lock passes straight
    // through, steering at a steady input speed moves the wheels at the
    // steering speed (a share of 180 degrees per second per 20-mph band).
    const float none[2] = {0.0f, 0.0f}, full[2] = {1.0f, 1.0f};
    const std::pair<uint32_t, const float*> steeringTables[] = {
        {SteeringTables::kDigital, linear},
        {SteeringTables::kDigitalSpeedChallenge, linear},
        {SteeringTables::kDigitalDrift, linear},
        {SteeringTables::kInputSpeed, none},
        {SteeringTables::kOutputRate, full}};
    for (const auto& [table, values] : steeringTables) {
        const int32_t count = values == linear ? int32_t(std::size(linear)) : 2;
        w.AddCollection(kThrottleTableClassKey, table);
        w.SetLayout(kThrottleTableClassKey, table, 0, count);
        w.SetLayout(kThrottleTableClassKey, table, 4, 0.0f);
        w.SetLayout(kThrottleTableClassKey, table, 8, 1.0f);
        w.SetLayoutBytes(kThrottleTableClassKey, table, 12, values, uint32_t(count) * sizeof(float));
    }
    w.Define(v, SteeringKey::kSteeringSpeed, Key("QZ::Reflection::Float"), 4, true);
    if (!figures.steeringSpeed.empty())
        w.SetArray(v, kBaseKey, SteeringKey::kSteeringSpeed, 4, uint32_t(figures.steeringSpeed.size()),
                   figures.steeringSpeed.data());
    // The computer drivers' steering curves, in the layout of their class.
    const uint32_t curves = AIVehicleControlSteeringPid::kCurveClass;
    w.AddClass(curves, 2 * sizeof(Curve));
    w.Define(curves, AIVehicleControlSteeringPid::kGainCurve, CurveTypeKey(), sizeof(Curve), false, 0);
    w.Define(curves, AIVehicleControlSteeringPid::kLimitCurve, CurveTypeKey(), sizeof(Curve), false,
             sizeof(Curve));
    w.AddCollection(curves, AIVehicleControlSteeringPid::kGainCollection);
    WriteLayoutCurve(w, curves, AIVehicleControlSteeringPid::kGainCollection, 0, figures.steeringGain);
    w.AddCollection(curves, AIVehicleControlSteeringPid::kLimitCollection);
    WriteLayoutCurve(w, curves, AIVehicleControlSteeringPid::kLimitCollection, sizeof(Curve),
                     {{0.0f, figures.steeringLimit}});
    // The world's no-surface marker and the course's verge.
    w.AddCollection(kSurfaceClass, Key("unknown"), 0, 248);
    w.AddCollection(kSurfaceClass, kVergeSurface, 0, 248);
    mCarsLoaded = mCars->Load();
    mControllers = WriteControllers(bindings);
    mBounds = WriteBounds();
    if (ground.circuit)
        mTrack = Circuit::WriteTrack(kRoadSurface, kVergeSurface);
    else
        mTrack = ground.course ? WriteCourse() : WriteStraight(ground);

    // The keyboard on port 0, read by the input system.
    SetInputLayerPlatform(&mInput, &mInput);
    SetSteeringWheelKitBackend(&mWheel);
    InputSystem::Get().Reset();
    RealTimeTicks = 1000;
    if (devices == kKeyboard) mKeyboard = mInput.AddKeyboard();
    InputSystem::Get().SetEnabled(true);
    InputSystem::Get().CreateDevices();

    // The simulation with its rigid-body passes, run frame by frame.
    Sim::Shutdown();
    Sim::Init(UCrc32(0), Sim::Param{});
    Sim::SetHook(Sim::HOOK_SIMPLE_BODY_PASS, &SimpleRigidBody::DoPass);
    Sim::SetHook(Sim::HOOK_COLLISION_PASS, &RigidBody::DoCollisionPass);

    // Automatic gears, no aids.
    mData.options[HumanDriverData::kTransmission] = 0;
    if (player) AddPlayerCar();
}

PVehicle* Rig::AddPlayerCar() {
    if (mCar != nullptr) return mCar;
    VehicleParams params;
    params.driverClass = DRIVER_HUMAN;
    params.attributes = Attrib::Instance(kPVehicleClassKey, kCarKey);
    const Vector3 forward{0.0f, 0.0f, 1.0f}, position{0.0f, 1.0f, 0.0f};
    params.forward = &forward;
    params.position = &position;
    params.flags = VehicleParams::kFlagNoPresentation | VehicleParams::kFlagPlace;
    mCar = static_cast<PVehicle*>(SimableFactory::CreateInstance(UCrc32("PVehicle"), params));
    if (mCar == nullptr) return nullptr;
    mPlayer = std::make_unique<TestPlayer>();
    mPlayer->AttachPhysics(mCar);
    return mCar;
}

PVehicle* Rig::AddRacer(const Vector3& position, const Vector3& forward) {
    VehicleParams params;
    params.driverClass = DRIVER_RACER;
    params.attributes = Attrib::Instance(kPVehicleClassKey, kCarKey);
    params.forward = &forward;
    params.position = &position;
    params.flags = VehicleParams::kFlagNoPresentation | VehicleParams::kFlagPlace;
    auto* car = static_cast<PVehicle*>(SimableFactory::CreateInstance(UCrc32("PVehicle"), params));
    if (car != nullptr) mRacers.push_back(car);
    return car;
}

Rig::~Rig() {
    for (PVehicle* racer : mRacers)
        delete racer;
    mRacers.clear();
    if (mCar != nullptr) {
        mCar->DetachEntity();
        delete mCar;
    }
    mPlayer.reset();
    Sim::SetHook(Sim::HOOK_SIMPLE_BODY_PASS, nullptr);
    Sim::SetHook(Sim::HOOK_COLLISION_PASS, nullptr);
    Sim::Shutdown();
    InputSystem::Get().Reset();
    SetInputLayerPlatform(nullptr, nullptr);
    SetSteeringWheelKitBackend(nullptr);
    mTrack.reset();
    mBounds.reset();
    Attrib::Database::Get().CollectGarbage();
    mControllers.reset();
    mCarsLoaded.reset();
}

std::vector<uint8_t> Rig::GroundPack(int square) {
    return WorldTest::WritePack(Square(square));
}

Attrib::Instance Rig::VehicleAttributes() {
    return Attrib::Instance(Physics::kVehicleClassKey, kBaseKey);
}

std::vector<std::string> Rig::Missing() const {
    std::vector<std::string> missing;
    const Attrib::Instance base(Physics::kVehicleClassKey, kBaseKey);
    const Attrib::Instance car(kPVehicleClassKey, kCarKey);
    struct Need {
        const Attrib::Instance* where;
        uint32_t key;
        const char* name;
    };
    const Need needs[] = {
        {&car, Physics::kVehicleReferencesKey, "pvehicle: vehicle references"},
        {&car, Physics::kRigidBodySpecsRefKey, "pvehicle: rigid body specs"},
        {&car, BEHAVIOR_MECHANIC_RIGIDBODY.GetValue(), "pvehicle: rigid body behaviour"},
        {&car, BEHAVIOR_MECHANIC_ENGINE.GetValue(), "pvehicle: engine behaviour"},
        {&car, BEHAVIOR_MECHANIC_SUSPENSION.GetValue(), "pvehicle: chassis behaviour"},
        {&base, Physics::VehicleKey::kGearRatio, "vehicle: gear ratios"},
        {&base, Physics::VehicleKey::kGearEfficiency, "vehicle: gear efficiency"},
        {&base, Physics::VehicleKey::kEngineBraking, "vehicle: engine braking"},
        {&base, Physics::VehicleKey::kSpeedBandGrip, "vehicle: speed band grip"},
        {&base, HumanKey::kTractionCurve, "vehicle: traction-control curve"},
        {&base, HumanKey::kCompressionDamping, "vehicle: compression damping"},
        {&base, EngineKey::kShiftCurves, "vehicle: shift curves"},
        {&base, SteeringKey::kSteeringScale, "vehicle: steering scale"},
        {&base, SteeringKey::kSteeringSpeed, "vehicle: steering speed"},
        {&base, HumanKey::kReboundDamping, "vehicle: rebound damping"},
    };
    if (!base.IsValid()) missing.push_back("vehicle collection");
    if (!car.IsValid()) missing.push_back("pvehicle collection");
    for (const Need& n : needs)
        if (!n.where->IsValid() || !n.where->Get(n.key).IsValid()) missing.push_back(n.name);
    const std::pair<uint32_t, const char*> tables[] = {
        {kThrottleTableDragDrift, "throttle table: drag and drift"},
        {kThrottleTableRacingFirst, "throttle table: first gear"},
        {kThrottleTableRacingSecond, "throttle table: second gear"},
        {SteeringTables::kDigital, "steering table: keys"},
        {SteeringTables::kDigitalSpeedChallenge, "steering table: keys in a speed challenge"},
        {SteeringTables::kDigitalDrift, "steering table: keys drifting"},
        {SteeringTables::kInputSpeed, "steering table: input speed"},
        {SteeringTables::kOutputRate, "steering table: output rate"}};
    for (const auto& [table, name] : tables)
        if (!Attrib::Instance(kThrottleTableClassKey, table).IsValid()) missing.push_back(name);
    if (!Attrib::Instance(UCrc32("controller").GetValue(), kControllerKey).IsValid())
        missing.push_back("controller collection");
    return missing;
}

void Rig::Press(Control c, bool down) {
    mInput.SetKey(mKeyboard, kControlKeys[c], down);
}

Sample Rig::Frame() {
    ++RealTimeTicks;
    InputSystem::Get().Update();
    Sim::RunFrame(1, kDt, kDt);
    Sample s;
    PVehicle* car = mCar != nullptr ? mCar : (mRacers.empty() ? nullptr : mRacers.front());
    if (car == nullptr) return s;
    s.speed = car->GetSpeed();
    s.position = car->GetPosition();
    if (const IRigidBody* body = car->GetRigidBody()) s.velocity = body->GetLinearVelocity();
    if (const ITransmission* t = car->GetTransmission()) s.gear = t->GetGear();
    if (const IEngine* e = car->GetEngine()) s.rpm = e->GetRPM();
    return s;
}

} // namespace DriveTest
