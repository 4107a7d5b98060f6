#pragma once
// Writes a complete drivable car into a vault being built: its vehicle
// physics collection (engine, gearbox, tyres, chassis, dampers, the
// traction-control and shift curves, the steering bands), the pvehicle
// collection over it (model key, car type name, driver, rigid-body specs,
// vehicle class and the behaviours of its mechanics), the engine's throttle
// and the player's steering tables, and the "controller" collection that
// binds the driving actions. Shared by the driving tests and tarmac-mkdata
// (no test framework); whoever links it links the attribute library, its
// writer and the vehicle writer too.
#include "attrib/writers/VaultWriter.h"
#include "vehicle/performance/writers/VehicleWriter.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace DrivableCarWriter {

// The car's figures the drive reads; the rest are the vehicle writer's
// defaults.
struct CarFigures {
    CarFigures();
    VehicleWriter::CarSpec spec;
    float compressionDamping[2] = {10.0f, 8.0f}; // lb/in/s, front and rear
    float reboundDamping[2] = {12.0f, 9.0f};
    // The traction-control limit over gas, as a share of the tyre's traction
    // (flat: full traction at any gas).
    float tractionSlip = 1.0f;
    bool tractionCurve = true;
    // The steering lock of the computer drivers and of the player's keys, a
    // share of 45 degrees (of the lock for the keys) per 20-mph band.
    std::vector<float> steeringScale{1.0f, 0.7f, 0.5f, 0.4f, 0.3f, 0.25f};
    // How fast the player's steering moves the wheels, a share of 180
    // degrees per second per 20-mph band.
    std::vector<float> steeringSpeed{1.0f, 1.0f, 0.8f, 0.6f, 0.5f, 0.4f};
};

// The keys and names of one car.
struct CarNames {
    uint32_t pvehicle = 0;                            // the pvehicle collection
    uint32_t vehicle = 0;                             // its vehicle physics collection
    uint32_t model = 0;                               // the model key its collision geometry is found by
    const char* carType = "TESTCAR";                  // the car type name of the pvehicle layout
    const char* specs = "car";                        // the rigid-body specs collection it refers to
    uint32_t audioBehaviour = 0;                      // the audio mechanic's behaviour, 0: none
    uint32_t drawBehaviour = 0;                       // the drawing mechanic's behaviour, 0: none
    const char* suspensionBehaviour = "ChassisHuman"; // the suspension mechanic's behaviour
    // The high-end reference of every race mode, the car's own physics being
    // the stock one; 0: the car references its own physics only.
    uint32_t highEnd = 0;
};

// The pvehicle class with the car's attributes (layout of 28 bytes: model
// key, car type name, vehicle name) and the vehicle attributes the drive
// reads beyond the vehicle writer's; the vehicle class itself comes from
// VehicleWriter::DefineVehicleClasses (without its pvehicle class).
void DefineClasses(Attrib::VaultWriter& w);
// The vehicle and pvehicle collections of one car.
void AddCar(Attrib::VaultWriter& w, const CarNames& names, const CarFigures& figures);
// A vehicle physics collection alone, with what AddCar gives the car's own.
void AddCarPhysics(Attrib::VaultWriter& w, uint32_t vehicle, const CarFigures& figures);
// The engine's throttle response tables (gas passes straight through) and
// the player's steering tables (a key's share of the lock passes straight
// through, the wheels move at the steering speed), with their class.
void AddTables(Attrib::VaultWriter& w);

// How the controller collection binds gas and brake: as pedals (analog) or
// as buttons (press and release).
enum Bindings { kPedals, kButtons };
// The "controller" class and a collection of it: gas and brake on their
// rows of the controls, steering and handbrake as analog rows, the gear
// shifts and the car reset as presses.
void AddControllers(Attrib::VaultWriter& w, uint32_t collection, Bindings bindings);

} // namespace DrivableCarWriter
