#include "ai/tests/support/CircuitRace.h"

#include "ai/AITarget.h"
#include "ai/IPerpetrator.h"
#include "ai/IVehicleAI.h"
#include "ai/roadnav/WRaceLineTable.h"
#include "ai/tests/support/Circuit.h"
#include "ai/writers/RaceLineWriter.h"
#include "core/Chunk.h"
#include "files/bFile.h"
#include "game/sim/SimClock.h"
#include "platform/fs/Root.h"
#include "vehicle/behavior/IVehicle.h"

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

int RacingStatus::Index(const GRacerInfo* r) {
    const int i = int(reinterpret_cast<uintptr_t>(r)) - 1;
    return i >= 0 && i < kMaxRacers ? i : 0;
}

void RacingStatus::Enter(const ISimable* car, int i) {
    if (i >= 0 && i < kMaxRacers) mRacers[car] = i;
}

void RacingStatus::Start() {
    mStart = Sim::GetTime();
}

void HandToDriver(IVehicle* car, RacingStatus& race) {
    IVehicleAI* driver = car != nullptr ? car->GetAI() : nullptr;
    if (driver == nullptr) return;
    if (auto* perpetrator = dynamic_cast<IPerpetrator*>(driver))
        perpetrator->SetRacerRecord(race.GetRacerInfo(car->GetSimable()));
    if (AITarget* target = driver->GetTarget())
        target->SetTargetPointDir(Vector3{0.0f, 0.0f, 0.0f}, Vector3{0.0f, 0.0f, 1.0f}, 0);
}

CircuitRaceLine::CircuitRaceLine() {
    std::string pattern = (std::filesystem::temp_directory_path() / "raceline-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    mFolder = pattern;
    std::vector<Vector3> route;
    for (float s = 0.0f; s < Circuit::Length(); s += 4.0f)
        route.push_back(Circuit::At(s).point);
    const RaceLineWriter::Line line = RaceLineWriter::FromRoute(kLayoutKey, route, 1.5f, true);
    mChunk = RaceLineWriter::TableChunk({RaceLineWriter::TableEntry(line)});
    if (LoadChunkWithRegisteredLoader(reinterpret_cast<ChunkHeader*>(mChunk.data())) != 1) return;
    WRaceLineTable::SetRegionNameSource([](char* out, int n) { std::snprintf(out, size_t(n), "CIRCUIT"); });
    const std::filesystem::path file =
        std::filesystem::path(mFolder) / RaceLineWriter::FilePath("CIRCUIT", kLayoutKey);
    std::filesystem::create_directories(file.parent_path());
    const std::vector<uint8_t> bytes = RaceLineWriter::FileBytes(line);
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
    if (!mPrevious.empty()) bSetDataFolder(mPrevious.c_str());
    std::error_code ignored;
    if (!mFolder.empty()) std::filesystem::remove_all(mFolder, ignored);
}

} // namespace DriveTest
