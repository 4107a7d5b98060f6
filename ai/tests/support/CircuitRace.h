#pragma once
// A grip race on the circuit for the racing tests and benchmarks: a race
// status whose racers are all in the racing state until a test finishes
// them, and the circuit's race line written by the race-line writer and
// loaded through its table chunk and file.
#include "ai/AIServices.h"

class IVehicle;
class PVehicle;
namespace Attrib::Test {
class LoadedVault;
}

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace DriveTest {

class RacingStatus final : public AI::NoRaceStatus {
public:
    static constexpr int kMaxRacers = 16;

    bool Exists() override { return true; }
    int GetState() override { return 1; }
    bool HasRaceParameters() override { return true; }
    int GetRaceType() override { return 6; }
    int RaceTypeToRaceMode(int) override { return 1; }
    int RaceTypeToRaceKind(int) override { return 0; }
    bool IsFlag6A9A6F5B() override { return true; } // laps: the line is a loop
    float GetMasterTimerTime() override;
    GRacerInfo* GetRacerInfo(const ISimable* vehicle) override;
    float GetRacerCompletion(const GRacerInfo* r) override { return completion[Index(r)]; }
    uint32_t GetRacerFinishReasons(const GRacerInfo* r) override { return finished[Index(r)] ? 0x2u : 0u; }
    int GetRacerState(const GRacerInfo* r) override { return finished[Index(r)] ? 10 : 8; }
    // The rig marks the circuit's road as the race route.
    bool IsRaceRouteMarked() override { return routeMarked; }

    // Enters a car as racer i (below kMaxRacers).
    void Enter(const ISimable* car, int i);
    // Starts the master timer now.
    void Start();

    float completion[kMaxRacers] = {};
    bool finished[kMaxRacers] = {};
    bool routeMarked = true;

private:
    static int Index(const GRacerInfo* r);
    std::map<const ISimable*, int> mRacers;
    float mStart = 0.0f;
};

// Hands a racer entered in the race to its driver as a race status does:
// the driver's racer record, and its next goal, the start line (the origin,
// heading +z).
void HandToDriver(IVehicle* car, AI::IRaceStatus& race);

// The drivers' tunings A and B, tuning B's late-brake chance set for every
// car class (at 1 each roll of the mistakes brakes late).
std::unique_ptr<Attrib::Test::LoadedVault> WriteLateBrakeTuning(float chance);

// What the race runner asks of the race status it runs the race for: the
// drivers' view of it, entering a car as racer i, the start, a step after
// each frame, the master timer, each racer's completion and its finish.
class RaceOfficial {
public:
    virtual ~RaceOfficial() = default;
    virtual AI::IRaceStatus& DriversView() = 0;
    virtual bool Enter(PVehicle* car, int i) = 0;
    virtual void Start() = 0;
    virtual void Step(float /*dt*/) {}
    virtual float MasterTime() = 0;
    virtual void SetCompletion(int /*i*/, float /*percent*/) {}
    virtual void Finish(int i) = 0;
};

// A race of eight computer racers on the circuit: the race line loaded
// through its table chunk and file, the cars seeing each other and braking
// late (tuning B's chance 1), engine torque spread +-6 %, gridded slowest
// first. The runner counts each racer's crossings of the start line (the
// grid lies behind it), takes lap times from the master timer and has the
// official finish a racer after three laps.
struct CircuitRaceResult {
    static constexpr int kRacers = 8;
    static constexpr int kLaps = 3;
    const char* error = nullptr; // set when the race could not be run
    float torqueScale[kRacers] = {};
    int laps[kRacers] = {};
    float lapStart[kRacers][kLaps + 1] = {};
    int lateBrakes[kRacers] = {};
    float longestLateBrake[kRacers] = {};
    int overtakes = 0;
    // Every car's position and speed each second.
    std::vector<float> dump;
    float LapTime(int racer, int lap) const { return lapStart[racer][lap] - lapStart[racer][lap - 1]; }
    // Lap times and late brakes per racer, and the overtakes.
    void Print() const;
};
// Runs until every racer has finished or `seconds` of the race have gone.
void RunCircuitRace(RaceOfficial& official, CircuitRaceResult& result, float seconds = 420.0f);

// The circuit's race line, loaded for the object's lifetime: its centre line
// every 4 m with the corridor 1.5 m to each side, its file in a data folder
// of its own (the previous one is back afterwards).
class CircuitRaceLine {
public:
    static constexpr uint32_t kLayoutKey = 0x5A4C0001u;
    CircuitRaceLine();
    ~CircuitRaceLine();
    CircuitRaceLine(const CircuitRaceLine&) = delete;
    CircuitRaceLine& operator=(const CircuitRaceLine&) = delete;
    bool IsLoaded() const { return mLoaded; }
    size_t Points() const { return mPoints; }

private:
    std::string mFolder;
    std::string mPrevious; // the data folder before

    std::vector<uint8_t> mChunk;
    bool mLoaded = false;
    size_t mPoints = 0;
};

} // namespace DriveTest
