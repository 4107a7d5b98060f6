#pragma once
// A grip race on the circuit for the racing tests and benchmarks: a race
// status whose racers are all in the racing state until a test finishes
// them, and the circuit's race line written by the race-line writer and
// loaded through its table chunk and file.
#include "ai/AIServices.h"

class IVehicle;

#include <cstdint>
#include <map>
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
void HandToDriver(IVehicle* car, RacingStatus& race);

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
