/*
 * Runs a race of computer drivers on the circuit and measures it frame by frame. RunCircuitRace
 * installs the official's view as the race status, then Race loads the race line and tuning,
 * builds the rig, grids and enters the cars, starts the timer and hands the cars to their drivers.
 * After that each frame steps the rig first and the official second, and reads the cars' positions
 * back into laps, completion, late brakes and overtakes. RacingStatus keeps the racers by number
 * and hands those numbers out in the form of record pointers.
 */
#include "ai/tests/support/CircuitRace.h"

#include "ai/AIStrategy.h"
#include "ai/AITarget.h"
#include "ai/AIVehicle.h"
#include "ai/IPerpetrator.h"
#include "ai/IVehicleAI.h"
#include "ai/roadnav/WRaceLineTable.h"
#include "ai/tests/support/Circuit.h"
#include "ai/tests/support/DriveRig.h"
#include "ai/writers/RaceLineWriter.h"
#include "attrib/tests/support/VaultWriter.h"
#include "core/Chunk.h"
#include "files/bFile.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/SimClock.h"
#include "game/sim/SimSystem.h"
#include "input/SimRandom.h"
#include "platform/fs/Root.h"
#include "vehicle/assembly/PVehicle.h"
#include "vehicle/behavior/IVehicle.h"
#include "world/WorldRaceLine.h"

#include <algorithm>
#include <cmath>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace DriveTest {

float RacingStatus::GetMasterTimerTime() {
    return Sim::GetTime() - mStart;
}

GRacerInfo* RacingStatus::GetRacerInfo(const ISimable* vehicle) {
    const auto it = mRacers.find(vehicle);
    // The record is only a handle here: the racer's number plus one.
    return it != mRacers.end() ? reinterpret_cast<GRacerInfo*>(uintptr_t(it->second + 1)) : nullptr;
}

// Undoes the plus one of GetRacerInfo: record value 1 is racer 0 and 16 is racer 15. A null record
// gives -1, which like any other value out of range becomes 0, so the getters index their arrays
// within bounds.
int RacingStatus::Index(const GRacerInfo* r) {
    const int i = int(reinterpret_cast<uintptr_t>(r)) - 1;
    return i >= 0 && i < kMaxRacers ? i : 0;
}

// A number outside 0 to kMaxRacers - 1 is ignored, and entering the same car again replaces its
// number.
void RacingStatus::Enter(const ISimable* car, int i) {
    if (i >= 0 && i < kMaxRacers) mRacers[car] = i;
}

void RacingStatus::Start() {
    mStart = Sim::GetTime();
}

// The car must be entered before this call, since its record is looked up by its simable. A null
// car or one without a driver is left alone.
void HandToDriver(IVehicle* car, AI::IRaceStatus& race) {
    IVehicleAI* driver = car != nullptr ? car->GetAI() : nullptr;
    if (driver == nullptr) return;
    if (auto* perpetrator = dynamic_cast<IPerpetrator*>(driver))
        perpetrator->SetRacerRecord(race.GetRacerInfo(car->GetSimable()));
    if (AITarget* target = driver->GetTarget())
        target->SetTargetPointDir(Vector3{0.0f, 0.0f, 0.0f}, Vector3{0.0f, 0.0f, 1.0f}, 0);
}

CircuitRaceLine::CircuitRaceLine() {
    std::string pattern = (std::filesystem::temp_directory_path() / "raceline-XXXXXX").string();
    // mkdtemp fills in the six X's in place, so `pattern` holds the real folder name afterwards.
    // Each early return from here on leaves mLoaded false, which is how a caller learns of the
    // failure.
    if (mkdtemp(pattern.data()) == nullptr) return;
    mFolder = pattern;
    std::vector<Vector3> route;
    // Stops short of the full length: At wraps, so a point at Length() would repeat the start
    // point at the loop's closing.
    for (float s = 0.0f; s < Circuit::Length(); s += 4.0f)
        route.push_back(Circuit::At(s).point);
    const RaceLineWriter::Line line = RaceLineWriter::FromRoute(kLayoutKey, route, 1.5f, true);
    mChunk = RaceLineWriter::TableChunk({RaceLineWriter::TableEntry(line)});
    // The destructor passes this same buffer to the unloader, so the chunk must stay a member and
    // keep its address.
    if (LoadChunkWithRegisteredLoader(reinterpret_cast<ChunkHeader*>(mChunk.data())) != 1) return;
    // The name supplied here and the one in the file's path below must agree, or the table looks
    // for another file.
    WRaceLineTable::SetRegionNameSource([](char* out, int n) { std::snprintf(out, size_t(n), "CIRCUIT"); });
    const std::filesystem::path file =
        std::filesystem::path(mFolder) / RaceLineWriter::FilePath("CIRCUIT", kLayoutKey);
    std::filesystem::create_directories(file.parent_path());
    const std::vector<uint8_t> bytes = RaceLineWriter::FileBytes(line);
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk before Load reads it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    mPrevious = bGetDataRoot()->Folder();
    bSetDataFolder(mFolder.c_str());
    mLoaded = WRaceLineTable::Load(kLayoutKey);
    mPoints = route.size();
}

CircuitRaceLine::~CircuitRaceLine() {
    UnloadChunkWithRegisteredLoader(reinterpret_cast<ChunkHeader*>(mChunk.data()));
    WRaceLineTable::Unload();
    WRaceLineTable::SetRegionNameSource(nullptr);
    // The former data folder goes back before the temporary one is deleted. It is empty when the
    // constructor gave up before switching folders.
    if (!mPrevious.empty()) bSetDataFolder(mPrevious.c_str());
    std::error_code ignored;
    if (!mFolder.empty()) std::filesystem::remove_all(mFolder, ignored);
}

std::unique_ptr<Attrib::Test::LoadedVault> WriteLateBrakeTuning(float chance) {
    Attrib::Test::VaultWriter w("race-tuning");
    const uint32_t floatType = Attrib::StringToKey("QZ::Reflection::Float");
    for (uint32_t tuningClass : {AIVehicle::kTuningAClass, AIVehicle::kTuningBClass}) {
        w.AddClass(tuningClass, 0);
        w.AddCollection(tuningClass, AIVehicle::kDefaultTuning);
        for (int c = 0; c < 3; ++c)
            w.AddCollection(
                tuningClass,
                (tuningClass == AIVehicle::kTuningAClass ? AIVehicle::kTuningA : AIVehicle::kTuningB)[0][c]);
    }
    // The late-brake chance exists in class B only; class A gets its collections without it.
    w.Define(AIVehicle::kTuningBClass, AITacticTuning::kLateBrakeChance, floatType, 4);
    for (int c = 0; c < 3; ++c)
        w.Set(AIVehicle::kTuningBClass, AIVehicle::kTuningB[0][c], AITacticTuning::kLateBrakeChance, chance);
    return std::make_unique<Attrib::Test::LoadedVault>("race-tuning", w.Build());
}

void CircuitRaceResult::Print() const {
    for (int i = 0; i < kRacers; ++i) {
        std::printf("racer %d (torque x%.3f): laps", i, double(torqueScale[i]));
        // A racer that never crossed the line has -1 laps and prints none.
        for (int lap = 1; lap <= std::max(laps[i], 0); ++lap)
            std::printf(" %.2f", double(LapTime(i, lap)));
        std::printf("; %d late brakes, longest %.1f s\n", lateBrakes[i], double(longestLateBrake[i]));
    }
    std::printf("overtakes: %d\n", overtakes);
}

namespace {

// Runs the race on the rig; false, with the result's error, when it cannot.
bool Race(RaceOfficial& official, CircuitRaceResult& result, float seconds) {
    constexpr int kRacers = CircuitRaceResult::kRacers;
    constexpr int kLaps = CircuitRaceResult::kLaps;
    // Declared before the rig and so destroyed after it: the race line and the tuning stay loaded
    // until the cars are gone.
    CircuitRaceLine line;
    if (!line.IsLoaded() || WorldRaceLine::Get().GetPoints(2).size() != line.Points()) {
        result.error = "the circuit's race line did not load";
        return false;
    }
    auto tuning = WriteLateBrakeTuning(1.0f);
    Ground ground;
    ground.circuit = true;
    // Engine torque spread +-6 %, slowest first on the grid.
    std::vector<float> scales;
    for (int i = 0; i < kRacers; ++i) {
        // Racer 0 gets 0.94, racer 7 gets 1.06, and each step between is about 0.017.
        scales.push_back(0.94f + 0.12f * float(i) / float(kRacers - 1));
        result.torqueScale[i] = scales.back();
    }
    Rig rig(Circuit::RacerCar(), kPedals, false, ground, kNoDevices, scales);
    // The cars see each other.
    rig.StartAvoidance();
    std::vector<PVehicle*> cars;
    for (int i = 0; i < kRacers; ++i) {
        // Two staggered columns in rows 9 m apart: racer 0 stands at z = -2, racer 1 at -6.5,
        // racer 2 at -11 and racer 7 at -33.5.
        const float x = (i % 2 == 0) ? -3.0f : 3.0f;
        const float z = -2.0f - 9.0f * float(i / 2) - (i % 2 == 0 ? 0.0f : 4.5f);
        PVehicle* car = rig.AddRacer(Vector3{x, 1.0f, z}, Vector3{0.0f, 0.0f, 1.0f}, i);
        if (car == nullptr || !official.Enter(car, i)) {
            result.error = "a racer could not be made or entered";
            return false;
        }
        cars.push_back(car);
    }
    official.Start();
    for (PVehicle* car : cars) {
        Hermes::MNotifyRacerStarted started(car->GetInstanceHandle());
        started.Send(Hermes::Ports::kGameplay);
        HandToDriver(car, official.DriversView());
    }

    const float length = Circuit::Length();
    int* laps = result.laps;
    bool finished[kRacers] = {};
    float previous[kRacers], lateBrake[kRacers] = {};
    // The grid lies behind the line, so the first crossing only raises the count from -1 to 0 and
    // starts the timing of lap 1.
    std::fill(laps, laps + kRacers, -1);
    for (int i = 0; i < kRacers; ++i)
        previous[i] = Circuit::Locate(cars[i]->GetPosition()).distance;
    // Metres raced since the line. On a 2500 m lap a car on the grid is located at 2498, which
    // becomes -2; without that step it would rank almost a lap ahead.
    auto progress = [&](int i) {
        float at = Circuit::Locate(cars[i]->GetPosition()).distance;
        if (laps[i] < 0 && at > length - 200.0f) at -= length; // still behind the line
        return float(std::max(laps[i], 0)) * length + at;
    };
    auto rank = [&](int* out) {
        for (int i = 0; i < kRacers; ++i)
            out[i] = i;
        std::sort(out, out + kRacers, [&](int a, int b) { return progress(a) > progress(b); });
    };
    int order[kRacers];
    rank(order);
    int done = 0;
    for (int step = 0; done < kRacers && float(step) * Rig::kDt < seconds; ++step) {
        rig.Frame();
        official.Step(Rig::kDt);
        for (int i = 0; i < kRacers; ++i) {
            const Vector3 p = cars[i]->GetPosition();
            if (!(std::isfinite(p.x) && std::isfinite(p.z))) {
                result.error = "a car left the finite world";
                return false;
            }
            // Taken before finished racers are skipped, so each sample holds all eight cars, 32
            // floats, in the same order.
            if (step % 60 == 0) result.dump.insert(result.dump.end(), {p.x, p.y, p.z, cars[i]->GetSpeed()});
            if (finished[i]) continue;
            const float at = Circuit::Locate(p).distance;
            // The distance falls from near the lap's length to near zero at the line. Both windows
            // are far wider than one frame's travel, so a crossing is not missed.
            if (previous[i] > length - 100.0f && at < 100.0f) {
                ++laps[i];
                result.lapStart[i][laps[i]] = official.MasterTime();
                // The last crossing fills the last slot of lapStart; the racer is skipped from the
                // next frame on, so the index cannot run past it.
                if (laps[i] == kLaps) {
                    official.Finish(i);
                    finished[i] = true;
                    ++done;
                }
            }
            previous[i] = at;
            // With one lap done and 1250 m into the next of 2500 m, this is 3750 / 7500, or 50
            // percent. The clamp holds cars on the grid at 0.
            official.SetCompletion(i, 100.0f * std::clamp(progress(i) / (kLaps * length), 0.0f, 1.0f));
            // Late braking: the mistake running, and for how long.
            const auto* driver = dynamic_cast<const AIVehicle*>(cars[i]->GetAI());
            const AIMistakeContainer* mistakes = driver != nullptr ? driver->GetMistakeContainer() : nullptr;
            if (mistakes != nullptr && mistakes->current != nullptr && mistakes->current->Code() == 'L') {
                // A zero duration means no late brake was running in the frame before, so each one
                // is counted once, at its first frame.
                if (lateBrake[i] == 0.0f) ++result.lateBrakes[i];
                lateBrake[i] += Rig::kDt;
                result.longestLateBrake[i] = std::max(result.longestLateBrake[i], lateBrake[i]);
            } else {
                lateBrake[i] = 0.0f;
            }
        }
        // Overtakes: a racer moving ahead of one that was ahead of it,
        // counted once the field has spread out.
        if (step % 30 == 0) {
            int now[kRacers];
            rank(now);
            if (official.MasterTime() > 10.0f) {
                int before[kRacers], after[kRacers];
                for (int k = 0; k < kRacers; ++k)
                    before[order[k]] = k, after[now[k]] = k;
                // Of two racers that swap places only the gaining one passes the test, so a swap
                // counts once. Passing a finished car does not count.
                for (int a = 0; a < kRacers; ++a)
                    for (int b = 0; b < kRacers; ++b)
                        if (before[a] > before[b] && after[a] < after[b] && !finished[b]) ++result.overtakes;
            }
            // Kept up to date during the first ten seconds too, so the first comparison that
            // counts looks back only 30 frames.
            std::copy(now, now + kRacers, order);
        }
    }
    return true;
}

} // namespace

void RunCircuitRace(RaceOfficial& official, CircuitRaceResult& result, float seconds) {
    AI::RaceStatusService::Scoped installed(official.DriversView());
    // The simulation's generator, reset when the rig starts the simulation.
    InstallSimRandom();
    Race(official, result, seconds);
    // Race has returned, so its rig has already shut the simulation down when the generator is
    // taken away.
    Sim::InstallRandom(nullptr, nullptr);
}

} // namespace DriveTest
