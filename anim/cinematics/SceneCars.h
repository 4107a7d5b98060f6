#pragma once
// The race cars a cinematic scene drives: one global table of 38 slots
// (racers "car1" to "car30", then "cop1" to "cop8"), each with the body
// track and two steering tracks that move its car, and what the scene asks
// of a car through SceneCarServices (the vehicle side, installed by the
// game; the default reaches the car's own interfaces). Game thread only.
#include "attrib/Key.h"
#include "core/Matrix.h"
#include "core/Vector.h"

#include <cstdint>
#include <string>
#include <vector>

class AnimController;
class IVehicle;
class IVehicleCache;
namespace Sim {
class Activity;
}

namespace NIS {

constexpr int kSceneCarSlots = 38;
constexpr int kRacerSlots = 30;
constexpr float kSceneCarRate = 0.5f;
constexpr float kCarSeatDrop = 0.828980028629303f;
constexpr float kHubRideRaise = 0.035f;
constexpr float kCarStillStep = 0.0005f;
// The driver class of the cars a cinematic makes itself, and of those it
// lets go.
constexpr int kCinematicDriverClass = 5;

struct SceneCarSlot {
    AnimController* body = nullptr;      // "%sZPM_Car%d"
    AnimController* steering = nullptr;  // "%sZPM_CarSteering%d"
    AnimController* steeringB = nullptr; // "%sZPM_CarSteeringB%d"
    IVehicle* vehicle = nullptr;
    int32_t updateCount = 0;
    Vector3 previousPosition{};
    int32_t index = -1;
    float rideOffset = 0.0f;
    Matrix4 pitchCorrection = Matrix4Identity();
};

// The global table; slot i is racer "car<i+1>" below 30, then the cops.
SceneCarSlot* SceneCarTable();
// Clears every slot (its controllers go back to the pool).
void ClearSceneCarTable();
// Clears the slot that holds the car, if any: a car that leaves the
// cinematic (it is detached or dies) is no longer posed or let go. A car
// being destroyed (not `alive`) is not touched, only forgotten.
void ForgetSceneCar(IVehicle* car, bool alive = true);
// "car%d" (1..30), "cop1" and "cop%d" (2..8) for slot 0..37; writes at most
// `size` bytes.
void SceneCarSlotName(int slot, char* out, int size);

// Animation frame to simulation frame: a point (x, y, z) becomes (-y, z, x).
void AnimToSimMatrix(const Matrix4& in, Matrix4& out);

// The cars a scene's "nis" description asks for, car n at index n - 1: the
// preset-ride keys of its scripted cars, then those of its preset cars, and
// per car the name of a career preset ride that replaces its parts in
// career play (empty for none).
constexpr uint32_t kScriptedCarsKey = 0x47FDAE32u;
constexpr uint32_t kPresetCarsKey = 0x9604791Eu; // "PresetCar"
constexpr uint32_t kCareerPresetsKey = 0x8BEE9B53u;
constexpr uint32_t kNoSceneCarKey = Attrib::kDefaultCollectionKey; // "default": no car
constexpr uint32_t kCharacterSceneCarKey = 0x9E3755C2u;            // a hub character's car
constexpr uint32_t kCharacterCarsKey = 0x416A8409u;                // a character's car names
constexpr size_t kHubSceneMinCars = 4;
constexpr uint32_t kSceneCarFlags = 0x42;
struct SceneCarList {
    std::vector<uint32_t> presets;
    size_t scripted = 0; // how many of them are scripted cars
    std::vector<std::string> careerPresets;
};

// What a ride measure reads of a car.
struct RideMeasure {
    bool hasBody = false;
    float gravity = -9.81f; // the collision body's, when it has one
    float mass = 0.0f;
    float height = 0.0f; // the body's dimension, second component
    bool hasWheels = false;
    // Each wheel's ride height less its spring's static compression under
    // the load gravity x mass.
    float drop[4]{};
    bool hasWheelPositions = false; // the drawn car's wheel record, elements 0 and 2
    float wheelX0 = 0.0f, wheelX2 = 0.0f;
};

// The vehicle side of a scene's cars. The default drives a car's rigid body,
// its INISCarControl (the animation-driven flag), IInput and ITransmission.
class SceneCarServices {
public:
    virtual void Measure(IVehicle* car, RideMeasure& out) = 0;
    virtual bool IsAnimationDriven(IVehicle* car) = 0;
    virtual void SetAnimationDriven(IVehicle* car, bool on) = 0;
    virtual void Activate(IVehicle* car) = 0;
    virtual void Deactivate(IVehicle* car) = 0;
    virtual bool HasRigidBody(IVehicle* car) = 0;
    // Speed 0, no linear or angular velocity.
    virtual void Stop(IVehicle* car) = 0;
    virtual void SetOrientation(IVehicle* car, const Matrix4& rotation) = 0;
    // Zero linear and angular velocity, then the position.
    virtual void SetPositionAtRest(IVehicle* car, const Vector3& position) = 0;
    virtual void SetLinearVelocity(IVehicle* car, const Vector3& velocity) = 0;
    virtual Vector3 BodyPosition(IVehicle* car) = 0;
    virtual Vector3 BodyForward(IVehicle* car) = 0;
    // The vehicle's place-on-ground with flags 0.
    virtual void PlaceOnGround(IVehicle* car, const Vector3& position, const Vector3& forward) = 0;
    // The driver's controls (the car's IInput).
    virtual void SetSteering(IVehicle* car, float value) = 0;
    virtual void SetGas(IVehicle* car, float value) = 0;
    virtual void SetBrake(IVehicle* car, float value) = 0;
    virtual void SetHandbrake(IVehicle* car, float value) = 0;
    virtual void SetClutch(IVehicle* car, float value) = 0;
    virtual void SetNitrous(IVehicle* car, bool on) = 0;
    // 0 none, 1 held in neutral, 3 released.
    virtual int GetGearOverride(IVehicle* car) = 0;
    virtual void SetGearOverride(IVehicle* car, int value) = 0;
    virtual void Shift(IVehicle* car, int gear) = 0;
    // Attaches the car to the cinematic; true when the attachment is new.
    virtual bool AttachCar(Sim::Activity& cinematic, IVehicle* car) = 0;
    virtual void DetachCar(Sim::Activity& cinematic, IVehicle* car) = 0;
    // A cinematic takes the car over (speed 0, force-stopped, its damage rig
    // told it is under cinematic control) and hands it back (no longer
    // force-stopped, the rig told the control has ended).
    virtual void TakeOver(IVehicle* car) = 0;
    virtual void GiveBack(IVehicle* car) = 0;
    // Remote control once the scene's sequence stops: the car's rigid body
    // moves by the "RBRemote" behaviour, its cinematic control is let go and
    // its damage repaired.
    virtual void PutUnderRemoteControl(IVehicle* car) = 0;
    // A car the cinematic made goes: driver class 5, then killed.
    virtual void Dismiss(IVehicle* car) = 0;
    // After an intro, a car that is not the player's: its vehicle rigid
    // body is reset where it stands and the car's renderable is found again.
    virtual void ResetAfterIntro(IVehicle* car) = 0;
    // The drawn car shows its own driver model again (the hidden bit of its
    // "DRIVER" part is cleared); nothing for a car without a simulation
    // object or a drawn car.
    virtual void ShowDriverPart(IVehicle* car) = 0;
    // The car list of a scene's description (its "nis" collection key).
    virtual SceneCarList ReadSceneCars(uint32_t sceneKey) = 0;
    // A car the cinematic makes for a list entry: the preset ride's vehicle
    // with the ride's blueprint (or the "pvehicle" of that key), driver
    // class 5, at the origin (the scene places it); with a career preset
    // name its parts are that preset's. Null when it cannot be made.
    virtual IVehicle* MakeSceneCar(uint32_t presetKey, const char* careerPreset, IVehicleCache* owner) = 0;
    // The career's available opponent characters, each as the names of its
    // cars (its preset rides).
    virtual std::vector<std::vector<std::string>> OpponentCharacters() = 0;
    // Simulation frame; false when no ground lies there.
    virtual bool FindGround(const Vector3& point, float* height, Vector3* normal) = 0;

protected:
    ~SceneCarServices() = default;
};
void InstallSceneCarServices(SceneCarServices* services); // null: the default
SceneCarServices& SceneCars();

// The cinematic as the scene asks it: its scene type (0 without one), the
// racer registered under a "car%d"/"cop%d" key, and how many cars it keeps
// active when a scene lets them go.
int CinematicSceneType();
IVehicle* CinematicRacer(uint32_t nameKey);
int CinematicKeptCarCount();

// The ride offset and pitch correction of a measured car; `hub` raises it.
void ComputeRideOffset(const RideMeasure& m, bool hub, float* rideOffset, Matrix4* pitchCorrection);

// The gear override of the clutch track value (above 0.01: 1 with a shift to
// neutral; below: 3; exactly 0.01: unchanged).
void ApplyClutchOverride(IVehicle* car, float clutch);

} // namespace NIS
