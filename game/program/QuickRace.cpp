#include "game/program/QuickRace.h"

#include "attrib/Key.h"
#include "core/Hash.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/main/Frame.h"
#include "game/main/MainLoop.h"
#include "game/main/StartupOptions.h"
#include "game/program/RaceCar.h"
#include "game/sim/SimClock.h"
#include "game/sim/Simable.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "vehicle/assembly/PVehicle.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "world/streaming/WorldMarkers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The sample circuit's race record: a circuit race (type 6) of the quick
// race's laps on the sample track.
constexpr int8_t kCircuitRaceType = 6;
// The sample track's layout, whose race line the computer racers drive.
constexpr uint32_t kSampleLayoutKey = 0x5A3C1A01u;

// The start/finish line: across the road at the start marker, this wide each
// side of it. A crossing counts as a lap once the racer has been this far
// from the line since its last one (the grid behind the line crosses it at
// the start without counting).
constexpr float kLineHalfWidth = 15.0f;
constexpr float kLapArmDistance = 100.0f;
// How long the race waits for the computer racers once the player is done.
constexpr float kFinishGrace = 60.0f;
// The countdown: the racers wait on the grid this long before the start.
constexpr float kCountdownSeconds = 3.0f;

struct Entry {
    ISimable* car = nullptr;
    bool human = false;
    bool owned = false; // made here
    bool armed = false;
    int laps = 0;
    bool finished = false;
    float lastZ = 0.0f;
    float lapStart = 0.0f;
    std::vector<float> lapTimes;
};

RaceRecord gRecord{};
GRaceParameters* gParameters = nullptr;
bool gMadeStatus = false;
std::vector<Entry> gEntries;
std::vector<int> gFinishOrder;
Vector3 gLine{};
float gStartTime = 0.0f;
float gPlayerDoneAt = -1.0f;
bool gRunning = false;
bool gOnGrid = false;
float gGridSince = 0.0f;
QuickRaceResult gResult;
FrameHook gNextFlowStep = nullptr;

float RaceTime() {
    return Sim::GetTime() - gStartTime;
}

void KeepResult(bool ended) {
    QuickRaceResult r;
    r.ran = true;
    r.ended = ended;
    std::vector<int> order = gFinishOrder;
    std::vector<int> rest;
    for (int i = 0; i < int(gEntries.size()); ++i)
        if (!gEntries[i].finished) rest.push_back(i);
    std::stable_sort(rest.begin(), rest.end(),
                     [](int a, int b) { return gEntries[a].laps > gEntries[b].laps; });
    order.insert(order.end(), rest.begin(), rest.end());
    GRaceStatus* status = GRaceStatus::Get();
    for (int i : order) {
        QuickRaceResult::Racer racer;
        const GRacerInfo* info = status != nullptr ? status->GetRacerInfoByIndex(i) : nullptr;
        racer.name = info != nullptr ? info->GetName() : "";
        racer.human = gEntries[i].human;
        racer.laps = gEntries[i].laps;
        racer.finished = gEntries[i].finished;
        racer.lapTimes = gEntries[i].lapTimes;
        r.order.push_back(std::move(racer));
    }
    gResult = std::move(r);
}

void EndRace() {
    gRunning = false;
    if (GRaceStatus* status = GRaceStatus::Get()) {
        status->StopMasterTimer();
        status->SetRaceActive(false);
    }
    KeepResult(true);
    // A race booted into ends the program with its results.
    if (TheBootToRace.active) RequestQuit();
}

void CountLaps() {
    GRaceStatus* status = GRaceStatus::Get();
    for (int i = 0; i < int(gEntries.size()); ++i) {
        Entry& e = gEntries[i];
        if (e.finished || e.car == nullptr) continue;
        const Vector3& p = e.car->GetPosition();
        if (!std::isfinite(p.x) || !std::isfinite(p.z)) continue;
        const float dx = p.x - gLine.x, dz = p.z - gLine.z;
        if (std::sqrt(dx * dx + dz * dz) > kLapArmDistance) e.armed = true;
        const bool crossed = e.lastZ < gLine.z && p.z >= gLine.z && std::fabs(dx) <= kLineHalfWidth;
        e.lastZ = p.z;
        if (!crossed || !e.armed) continue;
        e.armed = false;
        const float now = RaceTime();
        const float lap = now - e.lapStart;
        e.lapStart = now;
        if (status != nullptr && e.laps < GRaceStatus::kMaxLapRows) status->SetLapTime(e.laps, i, lap);
        e.lapTimes.push_back(lap);
        ++e.laps;
        if (GRacerInfo* info = status != nullptr ? status->GetRacerInfoByIndex(i) : nullptr) {
            info->lastLapTime = lap;
            if (info->results.bestLapTime <= 0.0f || lap < info->results.bestLapTime)
                info->results.bestLapTime = lap;
        }
        if (e.laps >= kQuickRaceLaps) {
            e.finished = true;
            gFinishOrder.push_back(i);
            if (GRacerInfo* info = status != nullptr ? status->GetRacerInfoByIndex(i) : nullptr) {
                info->results.finalRaceTime = now;
                info->place = int(gFinishOrder.size());
            }
            if (e.human && gPlayerDoneAt < 0.0f) gPlayerDoneAt = now;
        }
    }
}

// The countdown's end: every racer races, the clock runs.
void StartRacing() {
    gOnGrid = false;
    GRaceStatus* status = GRaceStatus::Get();
    if (status == nullptr) return;
    for (int i = 0; i < status->GetRacerCount(); ++i)
        status->Slot(i).state = kRacerStateRacing;
    status->SetRaceActive(true);
    status->StartMasterTimer();
    gStartTime = Sim::GetTime();
    gRunning = true;
    for (Entry& e : gEntries) {
        e.lastZ = e.car->GetPosition().z;
        if (!e.human) {
            Hermes::MNotifyRacerStarted started(e.car->GetInstanceHandle());
            started.Send(Hermes::Ports::kGameplay);
        }
    }
    KeepResult(false);
}

void FlowStep(const FrameContext& frame) {
    if (gNextFlowStep != nullptr) gNextFlowStep(frame);
    if (gOnGrid && Sim::GetTime() - gGridSince >= kCountdownSeconds) StartRacing();
    if (!gRunning) return;
    CountLaps();
    bool allDone = true;
    for (const Entry& e : gEntries)
        allDone = allDone && e.finished;
    KeepResult(false);
    if (gPlayerDoneAt >= 0.0f && (allDone || RaceTime() - gPlayerDoneAt >= kFinishGrace)) EndRace();
}

ISimable* MakeOpponent(const Vector3& position, const Vector3& forward) {
    VehicleParams params;
    params.driverClass = DRIVER_RACER;
    params.attributes = Attrib::Instance(Physics::kPVehicleClassKey, Attrib::StringToKey(kBootRaceCar));
    params.position = &position;
    params.forward = &forward;
    params.flags = VehicleParams::kFlagPlace;
    return SimableFactory::CreateInstance(UCrc32("PVehicle"), params);
}

} // namespace

void StopQuickRace() {
    if (gRunning) KeepResult(false);
    gRunning = false;
    gOnGrid = false;
    for (Entry& e : gEntries)
        if (e.owned && e.car != nullptr) e.car->Kill();
    gEntries.clear();
    gFinishOrder.clear();
    if (GRaceStatus* status = GRaceStatus::Get()) {
        status->SetRaceActive(false);
        if (status->GetRaceParameters() == gParameters) status->SetRaceParameters(nullptr);
        status->ClearRacers();
    }
    if (gMadeStatus) GRaceStatus::DestroyInstance();
    gMadeStatus = false;
    delete gParameters;
    gParameters = nullptr;
    gPlayerDoneAt = -1.0f;
}

void StartQuickRace(ISimable* playerCar) {
    if (playerCar == nullptr || gRunning || gOnGrid) return;
    GRaceStatus* status = GRaceStatus::Get();
    if (status == nullptr) {
        status = GRaceStatus::CreateInstance();
        gMadeStatus = status != nullptr;
    }
    if (status == nullptr) {
        std::fprintf(stderr, "tarmac: warning: the race has no race status\n");
        return;
    }
    // The parameters pack their collection into the record they are given
    // (here none, so every field 0) and read the record from then on: the
    // race's own figures go in after they are made, or the layout's key is
    // lost and no race line is loaded.
    gRecord = RaceRecord{};
    gParameters = new GRaceParameters(0, &gRecord);
    gRecord.numLaps = kQuickRaceLaps;
    gRecord.raceType = kCircuitRaceType;
    gRecord.trackLayoutKey = kSampleLayoutKey;
    std::strncpy(gRecord.eventID, "QUICK", sizeof gRecord.eventID - 1);
    status->SetRaceParameters(gParameters);
    status->lapCount = kQuickRaceLaps;

    // The line across the road at the player's start; the grid: one racer
    // beside the player, two in the row behind.
    gLine = playerCar->GetPosition();
    const Vector3 forward{0.0f, 0.0f, 1.0f};
    const Vector3 grid[kQuickRaceOpponents] = {{gLine.x + 6.0f, gLine.y, gLine.z},
                                               {gLine.x, gLine.y, gLine.z - 8.0f},
                                               {gLine.x + 6.0f, gLine.y, gLine.z - 8.0f}};
    Entry player;
    player.car = playerCar;
    player.human = true;
    gEntries.push_back(player);
    // The hub's race has the quick race's opponents; a race booted into the
    // ones its boot options ask for.
    const int opponents = std::clamp(TheBootToRace.active ? TheBootToRace.opponentCount : kQuickRaceOpponents,
                                     0, kQuickRaceOpponents);
    for (int k = 0; k < opponents; ++k) {
        const Vector3& at = grid[k];
        Entry opponent;
        opponent.car = MakeOpponent(at, forward);
        opponent.owned = true;
        if (opponent.car == nullptr) {
            std::fprintf(stderr, "tarmac: warning: a computer racer could not be made\n");
            continue;
        }
        gEntries.push_back(opponent);
    }
    int n = 0;
    for (Entry& e : gEntries) {
        GRacerInfo* info = status->AddRacer(e.car->GetInstanceHandle());
        if (info == nullptr) continue;
        if (e.human)
            std::snprintf(info->name, sizeof info->name, "%s", kBootRaceCar);
        else
            std::snprintf(info->name, sizeof info->name, "RACER %d", n);
        ++n;
        info->state = kRacerStateOnGrid;
    }
    // Every driver reads the layout's race line again.
    status->SetupAIRaceLine();
    gGridSince = Sim::GetTime();
    gOnGrid = true;
    KeepResult(false);
}

void InstallQuickRace() {
    gNextFlowStep = SetFrameHook(FrameStep::GameFlow, &FlowStep);
}

QuickRaceResult LastQuickRaceResult() {
    return gResult;
}

std::string FormatQuickRaceSummary(const QuickRaceResult& result) {
    if (!result.ran) return "tarmac: no race";
    std::string out = "tarmac: race finish order:";
    char buf[64];
    int place = 1, computers = 0, computersDone = 0;
    const QuickRaceResult::Racer* player = nullptr;
    for (const auto& r : result.order) {
        std::snprintf(buf, sizeof buf, "%s %d %s (%d %s)", place == 1 ? "" : ",", place, r.name.c_str(),
                      r.laps, r.laps == 1 ? "lap" : "laps");
        out += buf;
        ++place;
        if (r.human) {
            player = &r;
        } else {
            ++computers;
            if (r.finished) ++computersDone;
        }
    }
    out += result.ended ? "" : " (race not over)";
    out += "\ntarmac: player's lap times:";
    if (player != nullptr)
        for (float t : player->lapTimes) {
            std::snprintf(buf, sizeof buf, " %.2f", t);
            out += buf;
        }
    std::snprintf(buf, sizeof buf, "\ntarmac: computer racers finished %d of %d", computersDone, computers);
    out += buf;
    return out;
}
