#pragma once
// A player's car that drives: a complete car written with the vault and
// bounds-pack writers (every collection the engine, chassis and drivers
// read), a player with settings on controller port 0, a scripted keyboard
// whose gas and brake rows a "controller" collection binds, and a long flat
// track. Each frame the input system reads the keys, the driver drains its
// queue and the simulation runs one 60 Hz step.
#include "ai/AIServices.h"
#include "ai/AIVehicleHumanServices.h"
#include "game/sim/Activity.h"
#include "game/sim/Player.h"
#include "physics/PhysicsServices.h"
#include "physics/tests/support/PhysicsFixture.h"
#include "platform/input/ScriptedInput.h"
#include "platform/wheel/RecordingWheelKit.h"
#include "vehicle/assembly/PVehicle.h"
#include "vehicle/assembly/writers/DrivableCarWriter.h"
#include "vehicle/geometry/tests/support/BoundsPackWriter.h"
#include "vehicle/performance/tests/support/PerformanceVault.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace DriveTest {

// The controls a test presses.
enum Control { kGas, kBrake, kSteerLeft, kSteerRight, kHandbrake, kShiftUp, kShiftDown, kReset };

// How the controller collection binds gas and brake: as pedals (analog) or
// as buttons (press and release).
enum Bindings { kPedals, kButtons };

// The car's figures the drive reads: the drivable car writer's, and the
// computer drivers' line steering.
struct CarFigures : DrivableCarWriter::CarFigures {
    // Its proportional, integral and derivative gains (the vehicle record's
    // words at bytes 488, 492 and 508), its gain curve (points: speed in mph,
    // gain), falling with the speed as the distances it looks ahead grow, and
    // its steering limit (flat).
    float steeringPid[3] = {0.6f, 0.0f, 0.03f};
    std::vector<std::pair<float, float>> steeringGain{{5.0f, 7.3f},  {10.0f, 3.6f},  {20.0f, 1.8f},
                                                      {40.0f, 0.9f}, {80.0f, 0.45f}, {160.0f, 0.23f}};
    float steeringLimit = 1.0f;
    // The player's car is a tractor unit ("RBTractor") pulling a trailer:
    // the same car on a trailer's body ("RBTrailer"), coupled at the two
    // models' fifth-wheel mounts.
    bool tractor = false;
    // The player's car carries a racer's damage ("DamageRacer"), whose
    // tyres can be punctured (a tractor and its trailer always do).
    bool damageable = false;
    // The player's car carries the car reset ("ResetCar").
    bool resettable = false;
};

// The player: an entity with a settings record on a controller port.
class TestPlayer : public Sim::Entity, public IPlayer {
public:
    TestPlayer() : Sim::Entity(1), IPlayer(this, true) {}
    PlayerSettings* GetSettings() const override { return settings; }
    int GetSettingsIndex() const override { return 0; }
    int GetControllerPort() const override { return 0; }

    uint32_t record[19] = {};
    PlayerSettings* settings = reinterpret_cast<PlayerSettings*>(&record);
};

// The front end's data access as the driver reads it: automatic gears, aids
// off, the test's controller configuration.
class TestData : public HumanDriverData, public AI::IDataAccess {
public:
    bool GetInt(int32_t, int32_t, int32_t&) override { return false; }
    bool GetOption(Option option, const PlayerSettings&, int32_t& out) override {
        auto it = options.find(option);
        if (it == options.end()) return false;
        out = it->second;
        return true;
    }
    uint32_t GetControlConfigKey(const PlayerSettings&, int, bool) override;
    void NextCameraView(PlayerSettings&) override {}
    bool UsesDefaultControls(const IPlayer&) override { return false; }
    std::map<int, int32_t> options;
};

// What one step left behind.
struct Sample {
    float speed = 0.0f; // forward, m/s
    Vector3 position{};
    Vector3 velocity{};
    int gear = 0;
    float rpm = 0.0f;
};

// The input devices: the scripted keyboard on port 0, or none (the driver's
// queue then gets only what the input recorder replays).
enum Devices { kKeyboard, kNoDevices };

// The straight's ground: squares of 200 m along +z from z = -100, square i
// in world collision pack i. Loaded with the rig, or left to come and go
// with the track sections that carry the packs (`GroundPack`).
struct Ground {
    int squares = 12;
    bool streamed = false;
    // Instead of the squares: the road course (see CurveCourse), or the
    // closed circuit (Circuit.h).
    bool course = false;
    bool circuit = false;
    // The square whose ground is the world's no-surface marker (-1: none).
    int markerSquare = -1;
};

// The road course: a road 12 m wide with a verge 20 m wide of another
// surface on each side. A 2 km straight along +z from z = -100, a right-hand
// half circle of 150 m radius about (150, 0, 2000), then a straight back
// along -z at x = 300 whose ground drops 2 m at z = 1800.
namespace CurveCourse {
inline constexpr float kCurveStart = 2000.0f;
inline constexpr float kRadius = 150.0f;
inline constexpr float kCentreX = 150.0f;
inline constexpr float kRoadHalfWidth = 6.0f;
inline constexpr float kVergeWidth = 20.0f;
inline constexpr float kDropZ = 1800.0f;
inline constexpr float kDrop = 2.0f;
inline constexpr float kEnd = 1200.0f;
} // namespace CurveCourse

// The physics' data access: the automatic car reset on (a car tipped over
// is put back on the road, as in a game session), every other item unread.
class ResetOnData final : public Physics::IDataAccess {
public:
    using Physics::IDataAccess::GetInt;
    bool GetInt(int32_t item, int32_t, int32_t& out) override;
};

class Rig {
public:
    // `player`: whether the player's car is made.
    // `torqueScales`: variants of the car whose engine torque and tyre grip
    // are scaled by each factor, for racers of different speeds (AddRacer's
    // `variant`); a variant carries the reset behaviour too.
    explicit Rig(const CarFigures& figures = CarFigures{}, Bindings bindings = kPedals, bool player = true,
                 const Ground& ground = Ground{}, Devices devices = kKeyboard,
                 const std::vector<float>& torqueScales = {});
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // The name of the car's pvehicle record.
    static constexpr const char* kCarName = "drive_rig_car";

    // The car made and placed at the start of the straight, facing +z;
    // null when the factory refused it.
    PVehicle* Car() const { return mCar; }
    // Makes the player's car when the rig was made without it (once its
    // ground is there to place it on); the car, or null when refused.
    PVehicle* AddPlayerCar();
    // The names of collections and attributes the car's units read that the
    // vault lacks (empty for a complete car).
    std::vector<std::string> Missing() const;
    // The car's vehicle physics collection (engine, gearbox, tyres, chassis).
    static Attrib::Instance VehicleAttributes();
    // The world collision pack of the ground's square i (a pack chunk's
    // payload), and the squares' size.
    static std::vector<uint8_t> GroundPack(int square);
    static constexpr float kSquareSize = 200.0f;
    // The road's surface and the verge's.
    static const uint32_t kRoadSurface;
    static const uint32_t kVergeSurface;

    // A computer racer (driver class 3) of the same car placed at `position`
    // facing `forward`; null when the factory refused it. The rig owns it.
    // `variant` >= 0: that variant of the car instead.
    PVehicle* AddRacer(const Vector3& position, const Vector3& forward, int variant = -1);
    // The name of a pvehicle record of the same car on the simplified
    // chassis.
    static constexpr const char* kSimpleCarName = "drive_rig_simple_car";
    // A car of that pvehicle record with a driver of that class, placed and
    // owned as a racer is; null when the factory refused it.
    PVehicle* AddCar(int driverClass, const char* pvehicle, const Vector3& position, const Vector3& forward);
    // Starts the avoidance step that a game session runs (the avoidable
    // manager): every car then has the cars near it as neighbours, which
    // the drivers' traffic tracking, avoidance and tactics read. Without it
    // the rig's cars never see each other.
    void StartAvoidance();
    // The trailer the player's car pulls (CarFigures::tractor), or null.
    IVehicle* Trailer() const;
    // A spike strip knocked into motion, lying across the road at `at` (a
    // box 4 m across, 0.1 m high, 0.6 m along, with a sphere of 3 m the cars
    // overlap): while a car overlaps it, the tyres of its wheels that roll
    // onto it are punctured; once none does it lies as a prop again and its
    // object goes. False when it was refused.
    bool AddSpikeStrip(const Vector3& at);
    // The player's car's tyres that are no longer intact (0 for a car
    // without damage).
    int PuncturedTyres() const;

    void Press(Control c, bool down);
    // The front end's options the driver reads (transmission, aids).
    TestData& Data() { return mData; }
    // One frame: the input system reads the keys, then the simulation runs
    // one step (the players' input first, then the physics objects). The
    // sample is the player's car's, or the first racer's without a player.
    Sample Frame();

    static constexpr float kDt = 1.0f / 60.0f;

private:
    PVehicle* AddCar(int driverClass, uint32_t pvehicle, const Vector3& position, const Vector3& forward);

    PhysicsTest::World mWorld;
    std::unique_ptr<PerformanceTest::PerformanceVault> mCars;
    std::unique_ptr<Attrib::Test::LoadedVault> mCarsLoaded;
    std::unique_ptr<Attrib::Test::LoadedVault> mControllers;
    std::unique_ptr<GeometryTest::PackImage> mBounds;
    std::unique_ptr<WorldTest::Track> mTrack;
    platform::input::ScriptedInput mInput;
    platform::wheel::RecordingWheelKit mWheel;
    uint32_t mKeyboard = 0;
    TestData mData;
    HumanDriverDataService::Scoped mDataScope{mData};
    AI::DataAccessService::Scoped mAccessScope{mData};
    ResetOnData mPhysicsData;
    Physics::DataAccessService::Scoped mPhysicsDataScope{mPhysicsData};
    std::unique_ptr<TestPlayer> mPlayer;
    Sim::IActivity* mAvoidance = nullptr;
    PVehicle* mCar = nullptr;
    uint32_t mPlayerCarKey = 0;
    std::vector<PVehicle*> mRacers;
    class StripModel;
    class StripProp;
    class PresentedCarTypes;
    std::unique_ptr<PresentedCarTypes> mPresentedTypes;
    std::unique_ptr<StripModel> mStripModel;
    StripProp* mStrip = nullptr; // collected once it goes back to a prop
};

} // namespace DriveTest
