/*
 * Builds a small drivable world in memory and runs it frame by frame. The Rig constructor writes
 * and loads the cars' attributes, the controller, the collision bounds and a track, then sets up
 * the input system, starts the simulation and adds the player's car if asked; further cars and a
 * spike strip can follow. Frame feeds input into one simulation step and samples a car. The
 * simulation, the input system and the attribute database are shared by the whole process, so two
 * rigs must not be alive together, and the destructor removes objects before the data they were
 * made from.
 */
#include "ai/tests/support/DriveRig.h"

#include "ai/tests/support/Circuit.h"

#include "ai/AIPerpVehicle.h"
#include "ai/AIVehicleController.h"
#include "ai/roadnav/WRoadNetwork.h"
#include "ai/roadnav/tests/support/RoadNetFixture.h"
#include "ai/roadnav/writers/RoadNetworkWriter.h"

#include "attrib/Database.h"
#include "core/Curve.h"
#include "core/Hash.h"
#include "core/Math.h"
#include "core/Random.h"
#include "core/Timer.h"
#include "game/sim/Activity.h"
#include "game/sim/Model.h"
#include "game/sim/SimSystem.h"
#include "input/ActionQueue.h"
#include "input/InputSystem.h"
#include "input/SteeringWheel.h"
#include "input/dinput/InputLayer.h"
#include "physics/PhysicsServices.h"
#include "physics/RigidBody.h"
#include "physics/SimpleRigidBody.h"
#include "physics/damage/ISpikeable.h"
#include "physics/vehicle/ResetCar.h"
#include "vehicle/assembly/Tractor.h"
#include "vehicle/assembly/VehicleServices.h"
#include "vehicle/assembly/writers/DrivableCarWriter.h"
#include "vehicle/behavior/IVehicleParts.h"
#include "vehicle/behavior/SmackableParams.h"
#include "vehicle/chassis/ChassisHuman.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "vehicle/engine/EngineTuning.h"
#include "vehicle/engine/SteeringHuman.h"
#include "vehicle/performance/Curve.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "world/props/ITriggerableModel.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

namespace DriveTest {

namespace {

using Physics::kPVehicleClassKey;

// Hashed from the name, so that the plain car can also be added by its name. The fixed keys below
// only have to differ from each other and from the variants' keys, which start at 0xD21E1000.
constexpr uint32_t kCarKey = Attrib::StringToKey(Rig::kCarName);
constexpr uint32_t kBaseKey = 0xD21E0002u;
constexpr uint32_t kModelKey = 0xD21E0003u;
constexpr uint32_t kControllerKey = 0xD21E0004u;
constexpr uint32_t kTractorKey = 0xD21E0005u;
constexpr uint32_t kTrailerKey = 0xD21E0006u;
constexpr uint32_t kTractorModelKey = 0xD21E0007u;
constexpr uint32_t kTrailerModelKey = 0xD21E0008u;
constexpr uint32_t kDamageableKey = 0xD21E0009u;
// The scan codes of the controls' default keys, by `Control`: up, down,
// left, right, numpad 0, left shift, left control.
constexpr uint32_t kControlKeys[] = {200, 208, 203, 205, 82, 42, 29, 19};
constexpr uint32_t kSurfaceClass = 0xFB111FEFu;
// The surface the physics fixtures give friction multipliers of 1.
constexpr uint32_t kDefaultSurface = 0x90A4D09Au;
constexpr float kSquareHalf = Rig::kSquareSize / 2.0f;

uint32_t Key(const char* name) {
    return Attrib::StringToKey(name);
}

// The controller collection: gas and brake as pedals or buttons.
std::unique_ptr<Attrib::Test::LoadedVault> WriteControllers(Bindings bindings) {
    Attrib::Test::VaultWriter w("drive-controllers");
    DrivableCarWriter::AddControllers(
        w, kControllerKey, bindings == kButtons ? DrivableCarWriter::kButtons : DrivableCarWriter::kPedals);
    return std::make_unique<Attrib::Test::LoadedVault>("drive-controllers", w.Build());
}

// Bounds of a 1.8 x 1.4 x 4.4 m car; the tractor's are the same with the
// fifth wheel 1.5 m behind the centre, the trailer's a 12 m box with its
// mount 5 m ahead of its centre.
std::unique_ptr<GeometryTest::PackImage> WriteBounds() {
    // Extents and positions are in millimetres, and the extents are halves: 900 stands for a width
    // of 1.8 m.
    GeometryTest::CollectionSpec c;
    c.modelKey = kModelKey;
    GeometryTest::BoundsSpec root;
    root.halfExtents[0] = 900;
    root.halfExtents[1] = 700;
    root.halfExtents[2] = 2200;
    root.nameKey = Key("ROOT");
    c.bounds.push_back(root);
    // Copied after the root box is in place, so both start as the car's box; of the root boxes
    // only the trailer's length is changed afterwards, to 2 x 6 m.
    GeometryTest::CollectionSpec tractor = c, trailer = c;
    tractor.modelKey = kTractorModelKey;
    trailer.modelKey = kTrailerModelKey;
    trailer.bounds[0].halfExtents[2] = 6000;
    for (GeometryTest::CollectionSpec* m : {&tractor, &trailer}) {
        // Children are linked by index. The mount must therefore be the next box added after the
        // root, which makes it number 1.
        m->bounds[0].childCount = 1;
        m->bounds[0].firstChild = 1;
        GeometryTest::BoundsSpec mount;
        mount.nameKey = UCrc32("5THWHEEL").GetValue();
        mount.halfExtents[0] = mount.halfExtents[1] = mount.halfExtents[2] = 100;
        m->bounds.push_back(mount);
    }
    tractor.bounds[1].position[2] = -1500;
    trailer.bounds[1].position[2] = 5000;
    auto pack = std::make_unique<GeometryTest::PackImage>(GeometryTest::WritePack({c, tractor, trailer}));
    pack->Load();
    return pack;
}

// A curve in a collection's layout at `offset`: its points (input, output)
// normalised over their ranges, natural ends; one point gives a flat curve.
void WriteLayoutCurve(Attrib::Test::VaultWriter& w, uint32_t cls, uint32_t collection, uint32_t offset,
                      const std::vector<std::pair<float, float>>& points) {
    // Needs at least one point, and the points in ascending order of input, because the input
    // range is taken from the first and the last. With two or more points those two inputs must
    // differ, since the range is divided by.
    Curve curve;
    curve.xMin = points.front().first;
    curve.xMax = points.back().first;
    curve.yMin = curve.yMax = points.front().second;
    for (const auto& p : points) {
        curve.yMin = std::fmin(curve.yMin, p.second);
        curve.yMax = std::fmax(curve.yMax, p.second);
    }
    const size_t n = points.size();
    // A single point has equal minimum and maximum outputs and needs no tables, so the record
    // alone is written.
    if (n < 2) {
        w.SetLayoutBytes(cls, collection, offset, &curve, sizeof curve);
        return;
    }
    std::vector<float> x(n), y(n), y2(n);
    for (size_t i = 0; i < n; ++i) {
        // Points (0, 2), (50, 4) and (100, 3) become inputs 0, 0.5, 1 and outputs 0, 1, 0.5. Where
        // all outputs are equal the normalised output is 0, which avoids a division by zero.
        x[i] = (points[i].first - curve.xMin) / (curve.xMax - curve.xMin);
        y[i] = curve.yMax != curve.yMin ? (points[i].second - curve.yMin) / (curve.yMax - curve.yMin) : 0.0f;
    }
    SplineSecondDerivatives(x.data(), y.data(), int(n), 1000.0f, 1000.0f, y2.data());
    curve.xCount = curve.yCount = curve.y2Count = uint32_t(n);
    // The record goes in first and its three table pointers after it, at 16, 24 and 32 bytes into
    // the record; in the other order this copy would overwrite them. Those offsets have to follow
    // the layout of Curve.
    w.SetLayoutBytes(cls, collection, offset, &curve, sizeof curve);
    w.SetLayoutPointer(cls, collection, offset + 16, w.AppendData(x.data(), uint32_t(n * 4)));
    w.SetLayoutPointer(cls, collection, offset + 24, w.AppendData(y.data(), uint32_t(n * 4)));
    w.SetLayoutPointer(cls, collection, offset + 32, w.AppendData(y2.data(), uint32_t(n * 4)));
}

// Square i is centred i square sizes along +z, so neighbours meet edge to edge and square 0
// surrounds the origin. The default marker of -1 matches no square, which leaves the whole ground
// on the ordinary surface.
WorldTest::PackSpec Square(int i, int markerSquare = -1) {
    using namespace WorldTest;
    PackSpec pack;
    pack.index = uint32_t(i);
    InstanceSpec square;
    square.position = Vector3{0.0f, 0.0f, float(i) * 2.0f * kSquareHalf};
    square.half = Vector3{kSquareHalf, kSquareHalf, kSquareHalf};
    // The corners of the flat quad lie about 1.414 half sizes from its centre, so 1.5 encloses
    // them.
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
    // Returns the new node's index, which is how segments refer to their ends. Neighbouring
    // segments share a node instead of each adding its own.
    auto node = [&](const Vector3& p) {
        n.nodes.push_back(NodeSpec{p, 0});
        return int(n.nodes.size()) - 1;
    };
    // The road begins 100 m behind the origin, so a car placed at the origin already has road on
    // both sides of it.
    int previous = node(Vector3{0.0f, 0.0f, -100.0f});
    for (float z = 0.0f; z <= kCurveStart; z += 100.0f) {
        const int next = node(Vector3{0.0f, 0.0f, z});
        n.segments.push_back(SegmentSpec{previous, next, 0});
        previous = next;
    }
    constexpr int kPieces = 12;
    const float step = kPi / float(kPieces);
    // The usual handle length for a cubic curve that follows a circular arc, 4/3 tan(angle / 4)
    // times the radius. For 15 degrees that is about 0.0874 of the radius.
    const float handle = 4.0f / 3.0f * std::tan(step / 4.0f) * kRadius;
    for (int i = 0; i < kPieces; ++i) {
        const float a0 = step * float(i), a1 = step * float(i + 1);
        // The angle runs from 0 at the end of the first straight to pi at the start of the way
        // back: x goes from kCentreX - kRadius to kCentreX + kRadius, and z bulges forward in
        // between.
        const int next =
            node(Vector3{kCentreX - kRadius * std::cos(a1), 0.0f, kCurveStart + kRadius * std::sin(a1)});
        SegmentSpec s{previous, next, 0, WRoadSegment::kCurved};
        // The heading at angle a is (sin a, cos a). The first handle points along it from the
        // start node and the second against it from the end node, so adjoining pieces share a
        // tangent and the road has no kink.
        s.handleA = Vector3{handle * std::sin(a0), 0.0f, handle * std::cos(a0)};
        s.handleB = Vector3{-handle * std::sin(a1), 0.0f, -handle * std::cos(a1)};
        n.segments.push_back(s);
        previous = next;
    }
    const float x = kCentreX + kRadius;
    // Starts one piece beyond the curve, because the last curved piece has already made the node
    // at kCurveStart.
    for (float z = kCurveStart - 100.0f; z >= kEnd; z -= 100.0f) {
        // The node at kDropZ keeps height 0 and the next one is lowered, so the road segment
        // between them slopes, while WriteCourse lowers its whole ground piece from kDropZ on in a
        // single step.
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
    // Each piece is given by its two cross-sections. Consecutive pieces must use the same centre
    // point and right vector where they meet, or a gap or overlap opens along the road's edges.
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
        // Each end angle is computed from its index rather than by adding up steps, so the end of
        // one piece and the start of the next come from the same expression.
        const float a0 = kPi * float(i) / kPieces, a1 = kPi * float(i + 1) / kPieces;
        auto at = [&](float a) {
            return Vector3{kCentreX - kRadius * std::cos(a), 0.0f, kCurveStart + kRadius * std::sin(a)};
        };
        // At angle 0 this is +x and at pi it is -x, up to rounding, which matches the right
        // vectors of the two straights the curve joins.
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
    // 25 columns and 120 rows of 20 m cover x from -100 to 400 and z from -200 to 2200. Extending
    // the course beyond that needs a larger grid as well.
    GridSpec grid;
    grid.cellSize = 20.0f;
    grid.origin = Vector3{-100.0f, 0.0f, -200.0f};
    grid.columns = 25;
    grid.rows = 120;
    // The road network along the centre line, the cells listing its segments.
    const RoadNetworkWriter::NetworkSpec network = CourseNetwork();
    grid.rootProperties.push_back(RoadNetTest::NetworkProperty(RoadNetworkWriter::Write(network)));
    // Uses the same network and the same grid figures as the track itself, so that the segments
    // listed in a cell are those that run through it.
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
    // A 200 m square takes 10 columns of 20 m, and each further square adds 10 rows. The origin
    // lies half a square back on both axes because square 0 is centred on the world's origin.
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

// A damageable car (its damage loads only on a presented car) and the
// trailer a tractor spawns are presented cars: the car types and their
// memory know the car's type (as a racing car's, without a budget).
class Rig::PresentedCarTypes final : public VehicleCarTypes, public VehicleCarMemory {
public:
    // Only this one name has a type; any other gets key 0.
    uint32_t GetCarTypeKey(const char* name) override {
        return std::strcmp(name, "TESTCAR") == 0 ? Key("TESTCAR") : 0;
    }
    const char* GetMemoryClass(uint32_t) override { return "Racing"; }
    uint32_t GetMemoryBudget() override { return 0xFFFFFFFFu; }
    int GetCarTypeClass(uint32_t) override { return 0; }
    // These two members install the object as both services for as long as it lives, so creating
    // or destroying it is all the rig has to do.
    VehicleCarTypesService::Scoped types{*this};
    VehicleCarMemoryService::Scoped memory{*this};
};

// The spike strip's model: where it lies, its box and its trigger.
class Rig::StripModel final : public UCOM::Object,
                              public IModel,
                              public ITriggerableModel,
                              public ISmackableModel {
public:
    // The box is 4 m wide, 0.1 m high and 0.6 m long. Only the translation row of the transform is
    // set, so the strip lies across the z axis without any rotation.
    explicit StripModel(const Vector3& at) : UCOM::Object(4), IModel(this), ISmackableModel(this) {
        bounds = {};
        bounds.halfExtents[0] = 2000; // millimetres
        bounds.halfExtents[1] = 50;
        bounds.halfExtents[2] = 300;
        transform.m[3][0] = at.x;
        transform.m[3][1] = at.y;
        transform.m[3][2] = at.z;
    }
    void Update(float) override {}
    uint32_t GetModelKey() const override { return 0; }
    uint32_t GetWorldID() const override { return 0; }
    IModel* GetRootModel() override { return this; }
    IModel* GetParentModel() const override { return nullptr; }
    HCAUSE__* GetCauseHandle() const override { return nullptr; }
    float GetCauseTime() const override { return 0.0f; }
    bool IsInactive() const override { return false; }
    void GetLinearVelocity(Vector3& out) const override { out = Vector3{}; }
    void GetAngularVelocity(Vector3& out) const override { out = Vector3{}; }
    void GetTransform(Matrix4& out) const override { out = transform; }
    const Attrib::Instance* GetAttributes() const override { return nullptr; }
    IModel* GetChildPart(uint32_t) const override { return nullptr; }
    IModel* SpawnChildPart(uint32_t, const Attrib::Instance*) override { return nullptr; }
    void Release() override {}
    void HidePart(uint32_t) override {}
    void ShowPart(uint32_t) override {}
    bool IsPartShown(uint32_t) const override { return true; }
    bool InView() const override { return false; }
    uint32_t GetSeenValue() const override { return 0; }
    void PlaceTrigger(const Matrix4&, bool) override {}
    EventSequencer::IEngine* GetEventSequencer() override { return nullptr; }
    bool IsVisible() const override { return false; }
    float GetModelDistance() const override { return 0.0f; }
    const CollisionGeometry::Bounds* GetBoundsRecord() const override { return &bounds; }
    void PlaceInWorld(const Matrix4&) override {}
    void ReleaseReplacement() override {}

    Matrix4 transform = Matrix4Identity();
    CollisionGeometry::Bounds bounds;
};

// The strip's prop object: a simple body with the strip's behaviour. The
// simulation's collector deletes it once the strip has ended it.
class Rig::StripProp final : public PhysicsTest::Owner, public IRenderable {
public:
    // `slot` is the rig's own pointer to the strip. The constructor fills it and the destructor
    // clears it, so the rig sees null once the simulation has deleted the prop and never holds a
    // stale pointer.
    StripProp(StripModel& m, const Vector3& at, StripProp*& slot)
        : Owner("car", 2), IRenderable(this), model(&m), mSlot(slot) {
        PhysicsTest::LoadSimple(*this, at, 3.0f);
        // Can come back null, which AddSpikeStrip takes as failure.
        strip = LoadBehavior(UCrc32("DriveRigSpikeStrip"), UCrc32("SpikeStrip"), Sim::Param());
        mSlot = this;
    }
    ~StripProp() override { mSlot = nullptr; }
    bool IsVisible() const override { return false; }
    bool IsDrawn() const override { return true; }
    uint32_t GetModelKey() const override { return 0; }
    IModel* GetModel() const override { return model; }

    IModel* model;
    Behavior* strip = nullptr;

private:
    StripProp*& mSlot;
};

const uint32_t Rig::kRoadSurface = kDefaultSurface;
const uint32_t Rig::kVergeSurface = Attrib::StringToKey("verge");

// One controller collection serves all players and settings; whether it uses pedals or buttons was
// decided when the rig wrote it.
uint32_t TestData::GetControlConfigKey(const PlayerSettings&, int, bool) {
    return kControllerKey;
}

// Answers for the automatic reset item alone. For other items it returns false and leaves `out`
// untouched.
bool ResetOnData::GetInt(int32_t item, int32_t, int32_t& out) {
    if (item != ResetCar::kAutomaticResetItem) return false;
    out = 1;
    return true;
}

// The keys of the car's variants.
static uint32_t VariantKey(int i, bool pvehicle) {
    // Two keys per variant, the even one for the vehicle and the odd one for the pvehicle: variant
    // 1 has 0xD21E1002 and 0xD21E1003.
    return 0xD21E1000u + uint32_t(i) * 2u + (pvehicle ? 1u : 0u);
}

// Each entry of `torqueScales` makes one car variant, which AddRacer selects by its index; with an
// empty list there is only the plain car for racers. The steps below depend on their order: data
// is written, then loaded, then the input and the simulation start, and cars come last.
Rig::Rig(const CarFigures& figures, Bindings bindings, bool player, const Ground& ground, Devices devices,
         const std::vector<float>& torqueScales) {
    mWorld.vault.AddSpecs("car", PhysicsTest::Specs{});
    mWorld.vault.Load();

    // The car: a vehicle collection (engine, gearbox, tyres, chassis and the
    // traction-control curve) and the pvehicle collection over it.
    mCars = std::make_unique<PerformanceTest::PerformanceVault>("drive-cars", false);
    Attrib::Test::VaultWriter& w = mCars->Writer();
    DrivableCarWriter::DefineClasses(w);
    DrivableCarWriter::CarNames names;
    names.pvehicle = kCarKey;
    names.vehicle = kBaseKey;
    names.model = kModelKey;
    // How the car is drawn when it is made with a presentation.
    names.drawBehaviour = UCrc32("DrawRaceCar").GetValue();
    // The computer drivers' line-steering gains, in the vehicle's layout.
    DrivableCarWriter::CarFigures car = figures;
    const uint32_t gains[3] = {AIVehicleControlSteeringPid::kGainP, AIVehicleControlSteeringPid::kGainI,
                               AIVehicleControlSteeringPid::kGainD};
    for (int i = 0; i < 3; ++i)
        car.spec.layout.push_back({gains[i], figures.steeringPid[i]});
    DrivableCarWriter::AddCar(w, names, car);
    // The same figures under keys of its own, with only the suspension behaviour exchanged.
    DrivableCarWriter::CarNames simple = names;
    simple.pvehicle = Attrib::StringToKey(kSimpleCarName);
    simple.vehicle = Attrib::StringToKey("drive_rig_simple_vehicle");
    simple.suspensionBehaviour = "ChassisSimple";
    DrivableCarWriter::AddCar(w, simple, car);
    for (size_t i = 0; i < torqueScales.size(); ++i) {
        DrivableCarWriter::CarFigures variant = car;
        // Only the second number of a torque point is scaled, while both numbers of a grip pair
        // are. A variant at 1.06 thus has 6 % more grip along with its 6 % more torque.
        for (auto& point : variant.spec.torque)
            point.second *= torqueScales[i];
        for (auto& grip : variant.spec.bandGrip)
            grip.first *= torqueScales[i], grip.second *= torqueScales[i];
        DrivableCarWriter::CarNames variantNames = names;
        variantNames.pvehicle = VariantKey(int(i), true);
        variantNames.vehicle = VariantKey(int(i), false);
        DrivableCarWriter::AddCar(w, variantNames, variant);
    }
    // The racers' variants carry the reset behaviour that a game's cars do,
    // and the player's car when asked.
    if (!torqueScales.empty() || figures.resettable) {
        const uint32_t reset = UCrc32("ResetCar").GetValue();
        // The attribute has to be defined for the class before a collection can be given a value
        // for it, which is why this comes ahead of both uses.
        w.Define(kPVehicleClassKey, BEHAVIOR_MECHANIC_RESET.GetValue(),
                 Attrib::StringToKey("EA::Reflection::UInt32"), 4, true);
        for (size_t i = 0; i < torqueScales.size(); ++i)
            w.SetArray(kPVehicleClassKey, VariantKey(int(i), true), BEHAVIOR_MECHANIC_RESET.GetValue(), 4, 1,
                       &reset);
        if (figures.resettable)
            w.SetArray(kPVehicleClassKey, kCarKey, BEHAVIOR_MECHANIC_RESET.GetValue(), 4, 1, &reset);
    }
    // The damageable car, the tractor and its trailer: the car with a
    // racer's damage, the latter two with their own models and bodies.
    const uint32_t word = Attrib::StringToKey("EA::Reflection::UInt32");
    w.Define(kPVehicleClassKey, RBTractor::kTrailerKey, word, 4);
    w.Define(kPVehicleClassKey, BEHAVIOR_MECHANIC_DAMAGE.GetValue(), word, 4, true);
    struct Child {
        uint32_t key, model;
        const char* body;
    };
    const Child children[] = {{kDamageableKey, kModelKey, "RBVehicle"},
                              {kTractorKey, kTractorModelKey, "RBTractor"},
                              {kTrailerKey, kTrailerModelKey, "RBTrailer"}};
    const uint32_t damage = UCrc32("DamageRacer").GetValue();
    for (const Child& c : children) {
        // The plain car's collection is the parent, so these three take over whatever is not set
        // here: its engine, tyres and the rest.
        w.AddCollection(kPVehicleClassKey, c.key, kCarKey);
        w.SetLayout(kPVehicleClassKey, c.key, 0, c.model);
        w.SetLayoutText(kPVehicleClassKey, c.key, 4, names.carType);
        w.SetLayoutText(kPVehicleClassKey, c.key, 24, names.carType);
        const uint32_t body = UCrc32(c.body).GetValue();
        w.SetArray(kPVehicleClassKey, c.key, BEHAVIOR_MECHANIC_RIGIDBODY.GetValue(), 4, 1, &body);
        w.SetArray(kPVehicleClassKey, c.key, BEHAVIOR_MECHANIC_DAMAGE.GetValue(), 4, 1, &damage);
    }
    // The tractor names its trailer by collection key, so the trailer's collection must exist
    // under that same key.
    w.Set(kPVehicleClassKey, kTractorKey, RBTractor::kTrailerKey, kTrailerKey);
    // The tractor takes precedence when both figures are set. The presented types are made only
    // for these two cars, and AddPlayerCar reads their absence as the sign that the car has no
    // presentation.
    mPlayerCarKey = figures.tractor ? kTractorKey : (figures.damageable ? kDamageableKey : kCarKey);
    if (mPlayerCarKey != kCarKey) mPresentedTypes = std::make_unique<PresentedCarTypes>();
    DrivableCarWriter::AddTables(w);
    // The computer drivers' steering curves, in the layout of their class.
    const uint32_t curves = AIVehicleControlSteeringPid::kCurveClass;
    // The layout is two curve records back to back, gain first and limit second. Each of the two
    // collections fills only the record it is used for.
    w.AddClass(curves, 2 * sizeof(Curve));
    w.Define(curves, AIVehicleControlSteeringPid::kGainCurve, CurveTypeKey(), sizeof(Curve), false, 0);
    w.Define(curves, AIVehicleControlSteeringPid::kLimitCurve, CurveTypeKey(), sizeof(Curve), false,
             sizeof(Curve));
    w.AddCollection(curves, AIVehicleControlSteeringPid::kGainCollection);
    // The gain curve comes from the caller's points, which must satisfy what WriteLayoutCurve
    // needs: at least one, in ascending order.
    WriteLayoutCurve(w, curves, AIVehicleControlSteeringPid::kGainCollection, 0, figures.steeringGain);
    w.AddCollection(curves, AIVehicleControlSteeringPid::kLimitCollection);
    WriteLayoutCurve(w, curves, AIVehicleControlSteeringPid::kLimitCollection, sizeof(Curve),
                     {{0.0f, figures.steeringLimit}});
    // The world's no-surface marker and the course's verge.
    w.AddCollection(kSurfaceClass, Key("unknown"), 0, 248);
    w.AddCollection(kSurfaceClass, kVergeSurface, 0, 248);
    // Loads what was written through `w`, so additions to the cars' data belong above this line.
    mCarsLoaded = mCars->Load();
    mControllers = WriteControllers(bindings);
    mBounds = WriteBounds();
    // A circuit wins over a course when both are asked for, and the straight is what remains when
    // neither is.
    if (ground.circuit)
        mTrack = Circuit::WriteTrack(kRoadSurface, kVergeSurface);
    else
        mTrack = ground.course ? WriteCourse() : WriteStraight(ground);

    // The keyboard on port 0, read by the input system.
    SetInputLayerPlatform(&mInput, &mInput);
    SetSteeringWheelKitBackend(&mWheel);
    InputSystem::Get().Reset();
    // A fixed starting count, so that the times the input system sees are the same in each run.
    RealTimeTicks = 1000;
    // The keyboard has to be attached before CreateDevices, which makes its devices from what the
    // layer offers at that moment.
    if (devices == kKeyboard) mKeyboard = mInput.AddKeyboard();
    InputSystem::Get().SetEnabled(true);
    InputSystem::Get().CreateDevices();

    // The simulation with its rigid-body passes, run frame by frame.
    Sim::Shutdown();
    Sim::Init(UCrc32(0), Sim::Param{});
    // A race on the circuit runs on its marked route.
    if (ground.circuit) Circuit::MarkRoute();
    // The computer drivers take their step phases in turn from a count the
    // process keeps; every rig starts it afresh, so that a race does not
    // depend on the cars made by the cases before it.
    AIPerpVehicle::ResetTaskPhase();
    // The tactics and mistakes draw from the process-wide generator too.
    ResetRandom();
    // Set after Init and taken out again in the destructor, so the passes run only while this
    // rig's simulation exists.
    Sim::SetHook(Sim::HOOK_SIMPLE_BODY_PASS, &SimpleRigidBody::DoPass);
    Sim::SetHook(Sim::HOOK_COLLISION_PASS, &RigidBody::DoCollisionPass);

    // Automatic gears, no aids.
    mData.options[HumanDriverData::kTransmission] = 0;
    if (player) AddPlayerCar();
}

// Repeated calls do nothing; the one activity is released by the destructor.
void Rig::StartAvoidance() {
    if (mAvoidance == nullptr) mAvoidance = Sim::Activity::Create(UCrc32("AvoidableManager"), Sim::Param());
}

// A rig has one player's car: further calls return the one already made. Returns null when the car
// could not be created, and then no player is made either.
PVehicle* Rig::AddPlayerCar() {
    if (mCar != nullptr) return mCar;
    VehicleParams params;
    params.driverClass = DRIVER_HUMAN;
    params.attributes = Attrib::Instance(kPVehicleClassKey, mPlayerCarKey);
    // The parameters hold pointers to these vectors, so they must stay alive until CreateInstance
    // has returned. The car starts 1 m above the ground and settles onto it.
    const Vector3 forward{0.0f, 0.0f, 1.0f}, position{0.0f, 1.0f, 0.0f};
    params.forward = &forward;
    params.position = &position;
    params.flags = VehicleParams::kFlagPlace;
    if (mPresentedTypes == nullptr) params.flags |= VehicleParams::kFlagNoPresentation;
    mCar = static_cast<PVehicle*>(SimableFactory::CreateInstance(UCrc32("PVehicle"), params));
    if (mCar == nullptr) return nullptr;
    mPlayer = std::make_unique<TestPlayer>();
    // The player is attached only once the car exists, and the destructor undoes the two in the
    // opposite order.
    mPlayer->AttachPhysics(mCar);
    return mCar;
}

// A negative variant means the plain car. Any other must be an index into the constructor's torque
// scales, because only those variants have collections.
PVehicle* Rig::AddRacer(const Vector3& position, const Vector3& forward, int variant) {
    return AddCar(DRIVER_RACER, variant >= 0 ? VariantKey(variant, true) : kCarKey, position, forward);
}

PVehicle* Rig::AddCar(int driverClass, const char* pvehicle, const Vector3& position,
                      const Vector3& forward) {
    return AddCar(driverClass, Attrib::StringToKey(pvehicle), position, forward);
}

PVehicle* Rig::AddCar(int driverClass, uint32_t pvehicle, const Vector3& position, const Vector3& forward) {
    VehicleParams params;
    params.driverClass = static_cast<DriverClass>(driverClass);
    params.attributes = Attrib::Instance(kPVehicleClassKey, pvehicle);
    params.forward = &forward;
    params.position = &position;
    params.flags = VehicleParams::kFlagNoPresentation | VehicleParams::kFlagPlace;
    auto* car = static_cast<PVehicle*>(SimableFactory::CreateInstance(UCrc32("PVehicle"), params));
    // The rig owns the car and deletes it in its destructor, so the caller must not. A failed
    // creation returns null and is not recorded.
    if (car != nullptr) mRacers.push_back(car);
    return car;
}

// Objects go first, then the simulation, then the data. The track, the bounds and the attribute
// vaults are still in place while the cars and the simulation that use them are taken down.
Rig::~Rig() {
    if (mStrip != nullptr) mStrip->Kill();
    for (PVehicle* racer : mRacers)
        delete racer;
    mRacers.clear();
    if (mCar != nullptr) {
        // The player still refers to this car and is itself destroyed only further down, so the
        // link is cut before the car is deleted.
        mCar->DetachEntity();
        delete mCar;
    }
    // The strip and a tractor's trailer, killed with it.
    PhysicsObject::CollectGarbage();
    mPlayer.reset();
    if (mAvoidance != nullptr) mAvoidance->Release();
    Sim::SetHook(Sim::HOOK_SIMPLE_BODY_PASS, nullptr);
    Sim::SetHook(Sim::HOOK_COLLISION_PASS, nullptr);
    Sim::Shutdown();
    InputSystem::Get().Reset();
    SetInputLayerPlatform(nullptr, nullptr);
    SetSteeringWheelKitBackend(nullptr);
    mTrack.reset();
    mBounds.reset();
    // Drops what the database no longer needs before the vaults that hold the data are unloaded.
    Attrib::Database::Get().CollectGarbage();
    mControllers.reset();
    mCarsLoaded.reset();
}

// Null when there is no player's car, when the car is not one that can tow, or when it has no
// trailer at the moment.
IVehicle* Rig::Trailer() const {
    const UCOM::Object* car = mCar;
    const IArticulatedVehicle* hitch = car != nullptr ? car->QueryInterface<IArticulatedVehicle>() : nullptr;
    return hitch != nullptr ? hitch->GetTrailer() : nullptr;
}

// One strip at a time: false while an earlier one still exists. The model is replaced only when no
// prop is left, so no prop can be pointing to the old one.
bool Rig::AddSpikeStrip(const Vector3& at) {
    if (mStrip != nullptr) return false;
    mStripModel = std::make_unique<StripModel>(at);
    // The result of `new` is not stored because the constructor writes it into mStrip itself. The
    // simulation's collector deletes the object later.
    new StripProp(*mStripModel, at, mStrip);
    if (mStrip->strip != nullptr) return true;
    // The failed prop is only marked here, so mStrip stays set, and further calls return false,
    // until the collector has run.
    mStrip->Kill();
    return false;
}

// Counts each of the four tyres that is in any state other than intact. Without a player's car, or
// with one that has no such tyres, the count is 0.
int Rig::PuncturedTyres() const {
    const UCOM::Object* car = mCar;
    const ISpikeable* tyres = car != nullptr ? car->QueryInterface<ISpikeable>() : nullptr;
    if (tyres == nullptr) return 0;
    int count = 0;
    for (int i = 0; i < 4; ++i)
        count += tyres->GetTireState(i) != ISpikeable::TIRE_INTACT ? 1 : 0;
    return count;
}

// The bytes of one square as WriteStraight lays it, for streaming it in later. It takes the
// ordinary surface, since no marker square is passed.
std::vector<uint8_t> Rig::GroundPack(int square) {
    return WorldTest::WritePack(Square(square));
}

// The plain car's vehicle collection. The variants have collections of their own, so their scaled
// torque does not show here.
Attrib::Instance Rig::VehicleAttributes() {
    return Attrib::Instance(Physics::kVehicleClassKey, kBaseKey);
}

// Names what the written car data lacks, so that a failing test can say why a car does not drive.
// An empty list means that all the collections, attributes and tables checked here were found.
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
    // Attributes of a missing collection are listed too: without the pvehicle collection the
    // result holds that entry and its five attributes.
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

// Changes only the state of the simulated key. The game notices at the next Frame, when the input
// system is updated.
void Rig::Press(Control c, bool down) {
    mInput.SetKey(mKeyboard, kControlKeys[c], down);
}

Sample Rig::Frame() {
    // The clock advances first, then the input is read, then the simulation runs, so a key pressed
    // before this call already acts in this frame.
    ++RealTimeTicks;
    InputSystem::Get().Update();
    Sim::RunFrame(1, kDt, kDt);
    Sample s;
    // Samples the player's car, or the first car added when there is no player. Without any car
    // the simulation has still run and the sample keeps its defaults.
    PVehicle* car = mCar != nullptr ? mCar : (mRacers.empty() ? nullptr : mRacers.front());
    if (car == nullptr) return s;
    s.speed = car->GetSpeed();
    s.position = car->GetPosition();
    // A car may lack any of these parts; the matching field then keeps its default.
    if (const IRigidBody* body = car->GetRigidBody()) s.velocity = body->GetLinearVelocity();
    if (const ITransmission* t = car->GetTransmission()) s.gear = t->GetGear();
    if (const IEngine* e = car->GetEngine()) s.rpm = e->GetRPM();
    return s;
}

} // namespace DriveTest
