// A car recording file is outside data. A recording the header check
// refuses must leave the replay making, preparing and driving nothing; one it
// takes is played to its end over stand-in cars with every driven value a
// finite number, and afterwards every car it made is killed and every car it
// drove let go.
//
// Input: the file as it stands.
#include "anim/cinematics/CarReplay.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace NIS;

namespace {

struct Car {
    bool prepared = false, driven = false, released = false, killed = false, made = false;
};

// A vehicle pointer in this harness is really the address of a Car, cast in VehicleAt or
// CreateCar. It can be handed back here, but calling an IVehicle method through it would be
// undefined.
Car* CarOf(IVehicle* v) {
    return reinterpret_cast<Car*>(v);
}

bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Stands in for the game's cars: three listed ones that exist from the start, plus those the
// replay creates. The calls mostly just set flags on the Car, which the checks after Stop read to
// see what the replay did and whether it cleaned up.
class Vehicles final : public CarReplayVehicles {
public:
    Car listed[3];
    // Held by pointer so that a Car's address, already given out as an IVehicle, stays valid when
    // the vector grows.
    std::vector<std::unique_ptr<Car>> made;

    int VehicleCount() override { return 3; }
    IVehicle* VehicleAt(int i) override { return reinterpret_cast<IVehicle*>(&listed[i]); }
    bool ReadBody(IVehicle*, Quaternion&, Vector3&) override { return false; }
    bool ReadControls(IVehicle*, CarControls&) override { return false; }
    IVehicle* CreateCar(uint32_t, int, uint32_t) override {
        made.push_back(std::make_unique<Car>());
        made.back()->made = true;
        return reinterpret_cast<IVehicle*>(made.back().get());
    }
    // Marks the car but keeps its memory, so a later call with the same pointer and the final
    // check can still read it.
    void KillCar(IVehicle* v) override { CarOf(v)->killed = true; }
    std::vector<uint32_t> SceneCarKeys(const char*) override { return {}; }
    void PrepareCar(IVehicle* v) override { CarOf(v)->prepared = true; }
    void DriveBody(IVehicle* v, const Quaternion& q, const Vector3& p, const Vector3& vel, bool) override {
        if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w) ||
            !Finite(p) || !Finite(vel))
            std::abort();
        CarOf(v)->driven = true;
    }
    void DriveControls(IVehicle* v, const CarControls& c) override {
        if (!std::isfinite(c.steering) || !std::isfinite(c.gas) || !std::isfinite(c.brake) ||
            !std::isfinite(c.clutch) || !std::isfinite(c.handbrake))
            std::abort();
        CarOf(v)->driven = true;
    }
    void HoldGearbox(IVehicle*) override {}
    // Shift has no effect, so the gear reads 2 however often the replay shifts.
    int GetGear(IVehicle*) override { return 2; }
    void Shift(IVehicle*, int) override {}
    void ReleaseCar(IVehicle* v) override { CarOf(v)->released = true; }
};

// Time moves only when the loop below advances it, which makes a run depend on the input and not
// on the machine's speed.
class Clock final : public AnimCarReplay::Clock {
public:
    float now = 10.0f;
    float Now() override { return now; }
    bool SimulationRunning() override { return true; }
    bool CinematicExists() override { return true; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The process id keeps fuzzers running side by side from overwriting each other's file. The
    // name is reused within a process, and opening with "wb" empties it for each input.
    static const std::string path = "/tmp/car_anim_record_fuzz_" + std::to_string(getpid()) + ".raw";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    if (!written) return 0;

    CarRecordingHeader header;
    uint32_t frames = 0;
    // Runs the header check on the same bytes the replay will read from disk; its verdict decides
    // below whether touching a car was allowed.
    const bool taken = ReadCarRecordingHeader(data, size, header, frames);

    Vehicles vehicles;
    CarReplayVehiclesService::Scoped installed(vehicles);
    Clock clock;
    {
        // Declared in an inner block so that the replay is destroyed before the clock and vehicles
        // it uses.
        AnimCarReplay replay;
        replay.SetClock(&clock);
        replay.SetFilePath(path);
        replay.SetMemorySwitch(true);
        replay.SetRecordingDisabled(true);
        const float length = replay.Length();
        // Must hold for a refused file as well, since `taken` is not consulted here.
        if (!std::isfinite(length) || length < 0.0f) std::abort();
        replay.MarkPlaying();
        // One step a frame, to the end (a long recording is cut short).
        for (int step = 0; step < 400 && replay.IsPlaying(); ++step) {
            // Serviced before the clock moves, so the first step sees time 10. At 1/30 s a step,
            // 400 steps cover about 13.3 s.
            replay.Service(1.0f / 30.0f);
            clock.now += 1.0f / 30.0f;
        }
        // Also ends a recording the step limit cut short. The checks follow while the replay still
        // exists, so Stop itself must have killed and released the cars, not the destructor.
        replay.Stop();
        const bool anyMade = !vehicles.made.empty();
        bool anyTouched = anyMade;
        for (const Car& c : vehicles.listed)
            anyTouched = anyTouched || c.prepared || c.driven;
        // A header that passes but reports zero frames is held to the same rule as a refused one.
        if ((!taken || frames == 0) && anyTouched) std::abort();
        for (const auto& c : vehicles.made)
            if (!c->killed) std::abort();
        for (const Car& c : vehicles.listed)
            if (c.prepared && !c.released) std::abort();
    }
    std::remove(path.c_str());
    return 0;
}
